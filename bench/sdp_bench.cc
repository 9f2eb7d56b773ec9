// Cost of writing and reading one session description of 2 and of 20 media
// sections (audio and video in turn, each with codecs, the engine's header
// extensions and one track with SSRC groups), as an offer is built.
#include <benchmark/benchmark.h>

#include "src/vexa/webrtc_impl/webrtc/pc/media_session.h"
#include "src/vexa/webrtc_impl/webrtc/pc/sdp_reader.h"
#include "src/vexa/webrtc_impl/webrtc/pc/sdp_writer.h"
#include "webrtc/rtc_base/ssl_identity.h"

namespace {

std::unique_ptr<webrtc::JsepSessionDescription> MakeOffer(int sections) {
  cricket::TransportDescriptionFactory transport;
  transport.set_certificate(rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("bench")));
  transport.set_secure(cricket::SEC_ENABLED);
  cricket::SessionDescriptionBuilder builder(&transport);
  cricket::AudioCodec opus(111, "opus", 48000, 0, 2);
  opus.SetParam("minptime", "10");
  opus.SetParam("useinbandfec", "1");
  opus.AddFeedbackParam(cricket::FeedbackParam("transport-cc"));
  builder.SetAudioCodecLists({opus, cricket::AudioCodec(8, "PCMA", 8000, 0, 1)},
                             {opus, cricket::AudioCodec(8, "PCMA", 8000, 0, 1)});
  cricket::VideoCodec h264(100, "H264");
  h264.SetParam("profile-level-id", "42e01f");
  h264.AddFeedbackParam(cricket::FeedbackParam("nack"));
  h264.AddFeedbackParam(cricket::FeedbackParam("nack", "pli"));
  cricket::VideoCodec quill(102, "QuillVC1");
  quill.SetParam("profile-id", "1");
  quill.SetParam("level-id", "93");
  builder.set_video_codecs({h264, cricket::VideoCodec::CreateRtxCodec(101, 100), quill,
                            cricket::VideoCodec::CreateRtxCodec(103, 102),
                            cricket::VideoCodec(116, "red"), cricket::VideoCodec(117, "hxfec")});
  builder.set_audio_header_extensions(webrtc::EngineAudioHeaderExtensions());
  builder.set_video_header_extensions(webrtc::EngineVideoHeaderExtensions());
  cricket::NegotiationOptions options;
  options.bundle = true;
  for (int i = 0; i < sections; ++i) {
    const bool audio = i % 2 == 0;
    options.sections.emplace_back(audio ? cricket::MEDIA_TYPE_AUDIO : cricket::MEDIA_TYPE_VIDEO,
                                  std::to_string(i), webrtc::RtpTransceiverDirection::kSendRecv,
                                  false);
    if (audio) {
      options.sections.back().AddAudioSectionSender("a" + std::to_string(i), {"s"});
    } else {
      options.sections.back().AddVideoSectionSender("v" + std::to_string(i), {"s"}, {}, {}, 2);
    }
  }
  auto jdesc = std::make_unique<webrtc::JsepSessionDescription>(webrtc::SdpType::kOffer);
  jdesc->Initialize(builder.CreateOffer(options, nullptr), "4242", "2");
  return jdesc;
}

void BM_WriteSdp(benchmark::State& state) {
  auto offer = MakeOffer(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = webrtc::WriteSdpText(*offer);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteSdp)->Arg(2)->Arg(20)->ArgName("sections");

void BM_ReadSdp(benchmark::State& state) {
  const std::string text = webrtc::WriteSdpText(*MakeOffer(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    webrtc::JsepSessionDescription jdesc(webrtc::SdpType::kAnswer);
    webrtc::SdpReadError error;
    if (!webrtc::ParseSdpText(text, &jdesc, &error)) state.SkipWithError("text does not read");
    benchmark::DoNotOptimize(jdesc);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadSdp)->Arg(2)->Arg(20)->ArgName("sections");

}  // namespace
BENCHMARK_MAIN();
