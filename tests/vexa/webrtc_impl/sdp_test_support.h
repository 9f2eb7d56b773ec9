#pragma once

// Engine codec lists, a base answering the media-list queries with them, a
// builder wired like the description factory wires it, and helpers that pin
// the random parts of a description for text checks.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/webrtc_impl/webrtc/pc/jsep_session_description.h"
#include "src/vexa/webrtc_impl/webrtc/pc/media_session.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_extension.h"
#include "src/vexa/webrtc_impl/webrtc/pc/sdp_reader.h"
#include "src/vexa/webrtc_impl/webrtc/pc/sdp_writer.h"
#include "webrtc/rtc_base/rtc_certificate.h"
#include "webrtc/rtc_base/ssl_identity.h"

namespace sdp_test {

inline std::vector<cricket::AudioCodec> EngineAudioCodecs() {
  cricket::AudioCodec opus(111, "opus", 48000, 0, 2);
  opus.SetParam("minptime", "10");
  opus.SetParam("useinbandfec", "1");
  opus.AddFeedbackParam(cricket::FeedbackParam("transport-cc"));
  cricket::AudioCodec pcma(8, "PCMA", 8000, 0, 1);
  return {opus, pcma};
}

inline std::vector<cricket::VideoCodec> EngineVideoCodecs() {
  cricket::VideoCodec h264(100, "H264");
  h264.SetParam("profile-level-id", "42e01f");
  h264.SetParam("level-asymmetry-allowed", "1");
  for (const auto& [id, param] : std::vector<std::pair<std::string, std::string>>{
           {"goog-remb", ""}, {"transport-cc", ""}, {"ccm", "fir"}, {"nack", ""}, {"nack", "pli"}}) {
    h264.AddFeedbackParam(cricket::FeedbackParam(id, param));
  }
  cricket::VideoCodec quill(102, "QuillVC1");
  quill.SetParam("profile-id", "1");
  quill.SetParam("level-id", "93");
  quill.SetParam("interop-constraints", "B00000000000");
  quill.feedback_params = h264.feedback_params;
  return {h264, cricket::VideoCodec::CreateRtxCodec(101, 100), quill,
          cricket::VideoCodec::CreateRtxCodec(103, 102), cricket::VideoCodec(116, "red"),
          cricket::VideoCodec(117, "hxfec")};
}

// Answers the codec and header-extension queries of `Interface` (a
// description state provider or a peer connection's services) with the
// engine's lists.
template <typename Interface>
class EngineMediaLists : public Interface {
 public:
  std::vector<cricket::AudioCodec> SupportedAudioCodecs() const override {
    return EngineAudioCodecs();
  }
  std::vector<cricket::AudioCodec> SupportedAudioReceiveCodecs() const override {
    return EngineAudioCodecs();
  }
  std::vector<webrtc::RtpExtension> AudioHeaderExtensions() const override {
    return webrtc::EngineAudioHeaderExtensions();
  }
  std::vector<cricket::VideoCodec> SupportedVideoCodecs() const override {
    return EngineVideoCodecs();
  }
  std::vector<webrtc::RtpExtension> VideoHeaderExtensions() const override {
    return webrtc::EngineVideoHeaderExtensions();
  }
};

// A builder filled the way the description factory fills it.
struct BuilderFixture {
  explicit BuilderFixture(bool dtls = true) : builder(&transport_factory) {
    builder.SetAudioCodecLists(EngineAudioCodecs(), EngineAudioCodecs());
    builder.set_audio_header_extensions(webrtc::EngineAudioHeaderExtensions());
    builder.set_video_codecs(EngineVideoCodecs());
    builder.set_video_header_extensions(webrtc::EngineVideoHeaderExtensions());
    if (dtls) {
      certificate = rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("sdp-test"));
      transport_factory.set_certificate(certificate);
      transport_factory.set_secure(cricket::SEC_ENABLED);
      builder.set_sdes_policy(cricket::SEC_DISABLED);
    } else {
      builder.set_sdes_policy(cricket::SEC_REQUIRED);
    }
  }

  rtc::scoped_refptr<rtc::RTCCertificate> certificate;
  cricket::TransportDescriptionFactory transport_factory;
  cricket::SessionDescriptionBuilder builder;
};

inline std::vector<cricket::IceParameters> FixedCredentials() {
  return {cricket::IceParameters("ufA1", "pwdA1pwdA1pwdA1pwdA1pwdA", false),
          cricket::IceParameters("ufB2", "pwdB2pwdB2pwdB2pwdB2pwdB", false),
          cricket::IceParameters("ufC3", "pwdC3pwdC3pwdC3pwdC3pwdC", false)};
}

// Replaces the random SSRCs by 1001, 1002, ... in order of first appearance,
// in every track and SSRC group; returns the mapping used.
inline std::map<uint32_t, uint32_t> PinSsrcs(cricket::SessionDescription* desc) {
  std::map<uint32_t, uint32_t> mapping;
  uint32_t next = 1001;
  for (cricket::ContentInfo& content : desc->contents()) {
    for (cricket::StreamParams& track : content.media_description()->mutable_streams()) {
      for (uint32_t& ssrc : track.ssrcs) {
        auto [it, added] = mapping.emplace(ssrc, next);
        if (added) ++next;
        ssrc = it->second;
      }
      for (cricket::SsrcGroup& group : track.ssrc_groups) {
        for (uint32_t& ssrc : group.ssrcs) ssrc = mapping.at(ssrc);
      }
    }
  }
  return mapping;
}

inline std::unique_ptr<webrtc::JsepSessionDescription> Wrap(
    std::unique_ptr<cricket::SessionDescription> desc, webrtc::SdpType type,
    const std::string& id = "1234567890", const std::string& version = "2") {
  auto jdesc = std::make_unique<webrtc::JsepSessionDescription>(type);
  jdesc->Initialize(std::move(desc), id, version);
  return jdesc;
}

inline std::unique_ptr<webrtc::JsepSessionDescription> Read(const std::string& text,
                                                            webrtc::SdpType type,
                                                            webrtc::SdpReadError* error = nullptr) {
  auto jdesc = std::make_unique<webrtc::JsepSessionDescription>(type);
  webrtc::SdpReadError ignored;
  if (!webrtc::ParseSdpText(text, jdesc.get(), error ? error : &ignored)) return nullptr;
  return jdesc;
}

// Replaces every occurrence of `from` in `text`.
inline std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace sdp_test
