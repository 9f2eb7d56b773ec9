#include <gtest/gtest.h>

#include <set>

#include "tests/vexa/webrtc_impl/sdp_test_support.h"

namespace {

using cricket::MediaSectionOptions;
using cricket::NegotiationOptions;
using webrtc::RtpTransceiverDirection;
using webrtc::SdpType;

NegotiationOptions JoinOptions() {
  NegotiationOptions options;
  options.bundle = true;
  options.cname = "cnameX";
  options.ice_credential_pool = sdp_test::FixedCredentials();
  options.sections.emplace_back(cricket::MEDIA_TYPE_AUDIO, "audio",
                                RtpTransceiverDirection::kSendRecv, false);
  options.sections.emplace_back(cricket::MEDIA_TYPE_VIDEO, "video",
                                RtpTransceiverDirection::kSendRecv, false);
  return options;
}

NegotiationOptions PublishOptions() {
  NegotiationOptions options = JoinOptions();
  options.sections[0].AddAudioSectionSender("mic-audio", {"s1"});
  options.sections[1].AddVideoSectionSender("cam-video", {"s1"}, {}, {}, 2);
  return options;
}

// Hand-checked: session lines with the engine's pli-relay and extension
// words, BUNDLE of both sections sharing the first section's credentials,
// engine extension ids above 14 as the engine lists them, and the
// Reed-Solomon FEC markers after the last section. {FP} is the digest of the
// test's generated certificate.
const char kJoinOffer[] =
    "v=0\r\n"
    "o=- 1234567890 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=pli-relay\r\n"
    "a=vexa-exts:rscp\r\n"
    "a=group:BUNDLE audio video\r\n"
    "a=msid-semantic: WMS\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 8\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtcp:9 IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:ufA1\r\n"
    "a=ice-pwd:pwdA1pwdA1pwdA1pwdA1pwdA\r\n"
    "a=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 {FP}\r\n"
    "a=setup:actpass\r\n"
    "a=mid:audio\r\n"
    "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
    "a=extmap:13 urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id\r\n"
    "a=extmap:20 urn:vexa:stream-start-info\r\n"
    "a=extmap:28 urn:vexa:vela\r\n"
    "a=extmap:18 http://www.webrtc.org/experiments/rtp-hdrext/decoding-timestamp\r\n"
    "a=extmap:40 urn:vexa:stream-sync-info\r\n"
    "a=extmap:5 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
    "a=extmap:58 urn:vexa:stream-event-session-id\r\n"
    "a=sendrecv\r\n"
    "a=rtcp-mux\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=rtcp-fb:111 transport-cc\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 100 101 102 103 116 117\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtcp:9 IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:ufA1\r\n"
    "a=ice-pwd:pwdA1pwdA1pwdA1pwdA1pwdA\r\n"
    "a=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 {FP}\r\n"
    "a=setup:actpass\r\n"
    "a=mid:video\r\n"
    "a=extmap:2 urn:ietf:params:rtp-hdrext:toffset\r\n"
    "a=extmap:3 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\r\n"
    "a=extmap:4 urn:3gpp:video-orientation\r\n"
    "a=extmap:10 http://tools.ietf.org/html/draft-ietf-avtext-framemarking-07\r\n"
    "a=extmap:5 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
    "a=extmap:6 http://www.webrtc.org/experiments/rtp-hdrext/playout-delay\r\n"
    "a=extmap:7 http://www.webrtc.org/experiments/rtp-hdrext/video-content-type\r\n"
    "a=extmap:8 http://www.webrtc.org/experiments/rtp-hdrext/video-timing\r\n"
    "a=extmap:18 http://www.webrtc.org/experiments/rtp-hdrext/decoding-timestamp\r\n"
    "a=extmap:19 uri:webrtc:rtc:rtp-hdrext:video:CompositionTime\r\n"
    "a=extmap:12 http://www.webrtc.org/experiments/rtp-hdrext/color-space\r\n"
    "a=extmap:13 urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id\r\n"
    "a=extmap:20 urn:vexa:stream-start-info\r\n"
    "a=extmap:23 uri:webrtc:rtc:rtp-hdrext:video:reference-frame-timestamp\r\n"
    "a=extmap:21 uri:webrtc:rtc:rtp-hdrext:video:frame-seq-range\r\n"
    "a=extmap:22 uri:webrtc:rtc:rtp-hdrext:video:frame-type\r\n"
    "a=extmap:59 urn:vexa:frame-descriptor-01\r\n"
    "a=extmap:58 urn:vexa:stream-event-session-id\r\n"
    "a=sendrecv\r\n"
    "a=rtcp-mux\r\n"
    "a=rtcp-rsize\r\n"
    "a=rtpmap:100 H264/90000\r\n"
    "a=rtcp-fb:100 goog-remb\r\n"
    "a=rtcp-fb:100 transport-cc\r\n"
    "a=rtcp-fb:100 ccm fir\r\n"
    "a=rtcp-fb:100 nack\r\n"
    "a=rtcp-fb:100 nack pli\r\n"
    "a=fmtp:100 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
    "a=rtpmap:101 rtx/90000\r\n"
    "a=fmtp:101 apt=100\r\n"
    "a=rtpmap:102 QuillVC1/90000\r\n"
    "a=rtcp-fb:102 goog-remb\r\n"
    "a=rtcp-fb:102 transport-cc\r\n"
    "a=rtcp-fb:102 ccm fir\r\n"
    "a=rtcp-fb:102 nack\r\n"
    "a=rtcp-fb:102 nack pli\r\n"
    "a=fmtp:102 interop-constraints=B00000000000;level-id=93;packetization-mode=1;profile-id=1\r\n"
    "a=rtpmap:103 rtx/90000\r\n"
    "a=fmtp:103 apt=102\r\n"
    "a=rtpmap:116 red/90000\r\n"
    "a=rtpmap:117 hxfec/90000\r\n"
    "a=hxfec-type:rsfec\r\n"
    "a=rsfec-version:1\r\n";

const char kPublishOffer[] =
    "v=0\r\n"
    "o=- 1234567890 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=pli-relay\r\n"
    "a=vexa-exts:rscp\r\n"
    "a=group:BUNDLE audio video\r\n"
    "a=msid-semantic: WMS s1\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 8\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtcp:9 IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:ufA1\r\n"
    "a=ice-pwd:pwdA1pwdA1pwdA1pwdA1pwdA\r\n"
    "a=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 {FP}\r\n"
    "a=setup:actpass\r\n"
    "a=mid:audio\r\n"
    "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
    "a=extmap:13 urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id\r\n"
    "a=extmap:20 urn:vexa:stream-start-info\r\n"
    "a=extmap:28 urn:vexa:vela\r\n"
    "a=extmap:18 http://www.webrtc.org/experiments/rtp-hdrext/decoding-timestamp\r\n"
    "a=extmap:40 urn:vexa:stream-sync-info\r\n"
    "a=extmap:5 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
    "a=extmap:58 urn:vexa:stream-event-session-id\r\n"
    "a=sendrecv\r\n"
    "a=rtcp-mux\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=rtcp-fb:111 transport-cc\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=ssrc:1001 cname:cnameX\r\n"
    "a=ssrc:1001 msid:s1 mic-audio\r\n"
    "a=ssrc:1001 mslabel:s1\r\n"
    "a=ssrc:1001 label:mic-audio\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 100 101 102 103 116 117\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtcp:9 IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:ufA1\r\n"
    "a=ice-pwd:pwdA1pwdA1pwdA1pwdA1pwdA\r\n"
    "a=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 {FP}\r\n"
    "a=setup:actpass\r\n"
    "a=mid:video\r\n"
    "a=extmap:2 urn:ietf:params:rtp-hdrext:toffset\r\n"
    "a=extmap:3 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\r\n"
    "a=extmap:4 urn:3gpp:video-orientation\r\n"
    "a=extmap:10 http://tools.ietf.org/html/draft-ietf-avtext-framemarking-07\r\n"
    "a=extmap:5 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
    "a=extmap:6 http://www.webrtc.org/experiments/rtp-hdrext/playout-delay\r\n"
    "a=extmap:7 http://www.webrtc.org/experiments/rtp-hdrext/video-content-type\r\n"
    "a=extmap:8 http://www.webrtc.org/experiments/rtp-hdrext/video-timing\r\n"
    "a=extmap:18 http://www.webrtc.org/experiments/rtp-hdrext/decoding-timestamp\r\n"
    "a=extmap:19 uri:webrtc:rtc:rtp-hdrext:video:CompositionTime\r\n"
    "a=extmap:12 http://www.webrtc.org/experiments/rtp-hdrext/color-space\r\n"
    "a=extmap:13 urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id\r\n"
    "a=extmap:20 urn:vexa:stream-start-info\r\n"
    "a=extmap:23 uri:webrtc:rtc:rtp-hdrext:video:reference-frame-timestamp\r\n"
    "a=extmap:21 uri:webrtc:rtc:rtp-hdrext:video:frame-seq-range\r\n"
    "a=extmap:22 uri:webrtc:rtc:rtp-hdrext:video:frame-type\r\n"
    "a=extmap:59 urn:vexa:frame-descriptor-01\r\n"
    "a=extmap:58 urn:vexa:stream-event-session-id\r\n"
    "a=sendrecv\r\n"
    "a=rtcp-mux\r\n"
    "a=rtcp-rsize\r\n"
    "a=rtpmap:100 H264/90000\r\n"
    "a=rtcp-fb:100 goog-remb\r\n"
    "a=rtcp-fb:100 transport-cc\r\n"
    "a=rtcp-fb:100 ccm fir\r\n"
    "a=rtcp-fb:100 nack\r\n"
    "a=rtcp-fb:100 nack pli\r\n"
    "a=fmtp:100 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
    "a=rtpmap:101 rtx/90000\r\n"
    "a=fmtp:101 apt=100\r\n"
    "a=rtpmap:102 QuillVC1/90000\r\n"
    "a=rtcp-fb:102 goog-remb\r\n"
    "a=rtcp-fb:102 transport-cc\r\n"
    "a=rtcp-fb:102 ccm fir\r\n"
    "a=rtcp-fb:102 nack\r\n"
    "a=rtcp-fb:102 nack pli\r\n"
    "a=fmtp:102 interop-constraints=B00000000000;level-id=93;packetization-mode=1;profile-id=1\r\n"
    "a=rtpmap:103 rtx/90000\r\n"
    "a=fmtp:103 apt=102\r\n"
    "a=rtpmap:116 red/90000\r\n"
    "a=rtpmap:117 hxfec/90000\r\n"
    "a=ssrc-group:SIM 1002 1003\r\n"
    "a=ssrc-group:FID 1002 1004\r\n"
    "a=ssrc-group:FID 1003 1005\r\n"
    "a=ssrc:1002 cname:cnameX\r\n"
    "a=ssrc:1002 msid:s1 cam-video\r\n"
    "a=ssrc:1002 mslabel:s1\r\n"
    "a=ssrc:1002 label:cam-video\r\n"
    "a=ssrc:1003 cname:cnameX\r\n"
    "a=ssrc:1003 msid:s1 cam-video\r\n"
    "a=ssrc:1003 mslabel:s1\r\n"
    "a=ssrc:1003 label:cam-video\r\n"
    "a=ssrc:1004 cname:cnameX\r\n"
    "a=ssrc:1004 msid:s1 cam-video\r\n"
    "a=ssrc:1004 mslabel:s1\r\n"
    "a=ssrc:1004 label:cam-video\r\n"
    "a=ssrc:1005 cname:cnameX\r\n"
    "a=ssrc:1005 msid:s1 cam-video\r\n"
    "a=ssrc:1005 mslabel:s1\r\n"
    "a=ssrc:1005 label:cam-video\r\n"
    "a=hxfec-type:rsfec\r\n"
    "a=rsfec-version:1\r\n";

std::string WithFingerprint(const std::string& golden, const cricket::SessionDescription& desc) {
  const cricket::TransportDescription* t = desc.GetTransportDescriptionByName("audio");
  EXPECT_TRUE(t != nullptr && t->identity_fingerprint);
  if (t == nullptr || !t->identity_fingerprint) return golden;
  return sdp_test::ReplaceAll(golden, "{FP}", t->identity_fingerprint->GetRfc4572Fingerprint());
}

TEST(SdpOfferGolden, StreamlessJoinOfferIsWrittenByteForByte) {
  sdp_test::BuilderFixture f;
  auto offer = f.builder.CreateOffer(JoinOptions(), nullptr);
  ASSERT_TRUE(offer);
  const std::string expected = WithFingerprint(kJoinOffer, *offer);
  auto jdesc = sdp_test::Wrap(std::move(offer), SdpType::kOffer);
  EXPECT_EQ(webrtc::WriteSdpText(*jdesc), expected);
}

TEST(SdpOfferGolden, PlanBPublishOfferIsWrittenByteForByte) {
  sdp_test::BuilderFixture f;
  auto offer = f.builder.CreateOffer(PublishOptions(), nullptr);
  ASSERT_TRUE(offer);

  // The builder's stream layout before the SSRCs are pinned for the text:
  // two distinct primaries in a SIM group, each with its own RTX in a FID.
  const cricket::StreamParams& video = offer->contents()[1].media_description()->streams().at(0);
  ASSERT_EQ(video.ssrcs.size(), 4u);
  EXPECT_EQ(std::set<uint32_t>(video.ssrcs.begin(), video.ssrcs.end()).size(), 4u);
  EXPECT_EQ(std::count(video.ssrcs.begin(), video.ssrcs.end(), 0u), 0);
  ASSERT_EQ(video.ssrc_groups.size(), 3u);
  EXPECT_EQ(video.ssrc_groups[0], cricket::SsrcGroup("SIM", {video.ssrcs[0], video.ssrcs[1]}));
  EXPECT_EQ(video.ssrc_groups[1], cricket::SsrcGroup("FID", {video.ssrcs[0], video.ssrcs[2]}));
  EXPECT_EQ(video.ssrc_groups[2], cricket::SsrcGroup("FID", {video.ssrcs[1], video.ssrcs[3]}));
  const cricket::StreamParams& audio = offer->contents()[0].media_description()->streams().at(0);
  ASSERT_EQ(audio.ssrcs.size(), 1u);
  EXPECT_FALSE(video.has_ssrc(audio.ssrcs[0]));

  sdp_test::PinSsrcs(offer.get());
  const std::string expected = WithFingerprint(kPublishOffer, *offer);
  auto jdesc = sdp_test::Wrap(std::move(offer), SdpType::kOffer);
  EXPECT_EQ(webrtc::WriteSdpText(*jdesc), expected);
}

// What reading back cannot restore: the connection address is read as
// written (0.0.0.0 with the m= port), the FEC version marker ("1") lands on
// video sections, the msid signalling bits are those the text shows (none
// without tracks), a track's content type reads back as the section's content
// role (and only for main and slides), a track without SSRCs has no line
// carrying its CNAME, and an SCTP section's port comes back as the port
// pseudo-codec without RTCP mux. Everything else must come back equal.
void ExpectReadsBackEqual(const webrtc::JsepSessionDescription& original) {
  const std::string text = webrtc::WriteSdpText(original);
  webrtc::SdpReadError error;
  auto read = sdp_test::Read(text, original.GetType(), &error);
  ASSERT_TRUE(read) << error.description << " at " << error.line;
  auto expected = original.Clone();
  ASSERT_EQ(expected->description()->contents().size(), read->description()->contents().size());
  for (size_t i = 0; i < read->description()->contents().size(); ++i) {
    auto* mine = expected->description()->contents()[i].media_description();
    const auto* theirs = read->description()->contents()[i].media_description();
    mine->set_connection_address(theirs->connection_address());
    mine->set_rsfec_version(theirs->rsfec_version());
    for (size_t t = 0; t < mine->streams().size() && t < theirs->streams().size(); ++t) {
      mine->mutable_streams()[t].content_type = theirs->streams()[t].content_type;
      if (!mine->streams()[t].has_ssrcs()) mine->mutable_streams()[t].cname = theirs->streams()[t].cname;
    }
    mine->set_content_role(theirs->content_role());
    if (mine->type() == cricket::MEDIA_TYPE_DATA && cricket::IsSctpLikeProtocol(mine->protocol())) {
      static_cast<cricket::DataContentDescription*>(mine)->set_codecs(
          static_cast<const cricket::DataContentDescription*>(theirs)->codecs());
      mine->set_rtcp_mux(theirs->rtcp_mux());
    }
    EXPECT_TRUE(expected->description()->contents()[i] == read->description()->contents()[i])
        << "section " << i;
  }
  EXPECT_TRUE(expected->description()->transport_infos() ==
              read->description()->transport_infos());
  EXPECT_TRUE(expected->description()->groups() == read->description()->groups());
  expected->description()->set_msid_signaling(read->description()->msid_signaling());
  EXPECT_TRUE(*expected == *read) << text << "\n--- read back as ---\n" << webrtc::WriteSdpText(*read);
  EXPECT_EQ(webrtc::WriteSdpText(*read), text);
}

struct RoundTripCase {
  const char* name;
  bool dtls;
  bool unified_plan;
  NegotiationOptions (*options)();
};

NegotiationOptions WithDataAndMixed() {
  NegotiationOptions options = PublishOptions();
  options.mixed_extmap = true;
  options.data_channel_kind = cricket::DataChannelKind::kSctp;
  options.sections.emplace_back(cricket::MEDIA_TYPE_DATA, "data",
                                RtpTransceiverDirection::kSendRecv, false);
  return options;
}

NegotiationOptions WithSimulcastRids() {
  NegotiationOptions options = JoinOptions();
  std::vector<cricket::RidDescription> rids = {{"hi", cricket::RidDirection::kSend},
                                               {"lo", cricket::RidDirection::kSend}};
  cricket::SimulcastLayerList layers;
  layers.AddLayer({"hi", false});
  layers.AddLayer({"lo", true});
  options.sections[1].AddVideoSectionSender("cam-video", {"s1"}, rids, layers, 1);
  options.sections[1].wanted_rids = {{"r0", cricket::RidDirection::kReceive}};
  options.sections[1].wanted_layers.AddLayer({"r0", false});
  return options;
}

NegotiationOptions WithStoppedAndContent() {
  NegotiationOptions options = PublishOptions();
  options.sections[0].stopped = true;
  options.sections[1].senders[0].content_type = 3;
  options.sections[1].direction = RtpTransceiverDirection::kSendOnly;
  return options;
}

TEST(SdpRoundTrip, EveryOfferTheBuilderMakesReadsBackEqual) {
  const RoundTripCase cases[] = {
      {"join", true, false, JoinOptions},
      {"publish", true, false, PublishOptions},
      {"publish with SDES", false, false, PublishOptions},
      {"publish unified plan", true, true, PublishOptions},
      {"data section and mixed extmap", true, false, WithDataAndMixed},
      {"simulcast RIDs", true, true, WithSimulcastRids},
      {"stopped section, send-only video", false, false, WithStoppedAndContent},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    sdp_test::BuilderFixture f(c.dtls);
    f.builder.set_unified_plan(c.unified_plan);
    auto offer = f.builder.CreateOffer(c.options(), nullptr);
    ASSERT_TRUE(offer);
    ExpectReadsBackEqual(*sdp_test::Wrap(std::move(offer), SdpType::kOffer));
  }
}

TEST(SdpRoundTrip, CloneIsDeepAndEqual) {
  sdp_test::BuilderFixture f(false);
  auto jdesc = sdp_test::Wrap(f.builder.CreateOffer(PublishOptions(), nullptr), SdpType::kOffer);
  auto clone = jdesc->Clone();
  EXPECT_TRUE(*clone == *jdesc);
  // A change to the clone leaves the original as it was.
  clone->description()->contents()[0].media_description()->set_cryptos({});
  clone->description()->transport_infos()[0].description.ice_pwd = "changed";
  EXPECT_FALSE(*clone == *jdesc);
  EXPECT_FALSE(jdesc->description()->contents()[0].media_description()->cryptos().empty());
  EXPECT_EQ(jdesc->description()->transport_infos()[0].description.ice_pwd,
            "pwdA1pwdA1pwdA1pwdA1pwdA");
}

TEST(SdpRoundTrip, TheLogFormMasksIcePasswordsAndSdesKeys) {
  sdp_test::BuilderFixture f(false);
  auto jdesc = sdp_test::Wrap(f.builder.CreateOffer(PublishOptions(), nullptr), SdpType::kOffer);
  const std::string text = webrtc::WriteSdpText(*jdesc);
  const std::string logged = webrtc::WriteSdpTextForLog(*jdesc);
  const std::string key = jdesc->description()->contents()[0].media_description()->cryptos()[0].key_params;
  ASSERT_NE(text.find(key), std::string::npos);
  EXPECT_EQ(logged.find(key.substr(7)), std::string::npos);
  EXPECT_EQ(logged.find("pwdA1pwdA1"), std::string::npos);
  EXPECT_NE(logged.find("a=ice-pwd:***"), std::string::npos);
  EXPECT_NE(logged.find("a=mid:video"), std::string::npos);
}

// The local service answers an offer by mirroring it: setup roles swapped to
// passive/active and send-only/receive-only swapped.
std::string MirrorAnswer(const std::string& offer) {
  std::string answer;
  size_t start = 0;
  while (start < offer.size()) {
    size_t end = offer.find("\r\n", start);
    if (end == std::string::npos) end = offer.size();
    std::string line = offer.substr(start, end - start);
    if (line.rfind("a=setup:", 0) == 0) {
      line = (line == "a=setup:actpass" || line == "a=setup:active") ? "a=setup:passive"
                                                                      : "a=setup:active";
    } else if (line == "a=sendonly") {
      line = "a=recvonly";
    } else if (line == "a=recvonly") {
      line = "a=sendonly";
    }
    answer += line + "\r\n";
    start = end + 2;
  }
  return answer;
}

TEST(SdpRoundTrip, TheServiceMirroredAnswerReadsBack) {
  sdp_test::BuilderFixture f;
  NegotiationOptions options = PublishOptions();
  options.sections[1].direction = RtpTransceiverDirection::kSendOnly;
  auto offer = sdp_test::Wrap(f.builder.CreateOffer(options, nullptr), SdpType::kOffer);
  const std::string answer_text = MirrorAnswer(webrtc::WriteSdpText(*offer));
  webrtc::SdpReadError error;
  auto answer = sdp_test::Read(answer_text, SdpType::kAnswer, &error);
  ASSERT_TRUE(answer) << error.description << " at " << error.line;
  const cricket::SessionDescription& desc = *answer->description();
  ASSERT_EQ(desc.contents().size(), 2u);
  EXPECT_EQ(desc.GetTransportDescriptionByName("video")->connection_role,
            cricket::CONNECTIONROLE_PASSIVE);
  EXPECT_EQ(desc.contents()[1].media_description()->direction(),
            RtpTransceiverDirection::kRecvOnly);
  EXPECT_EQ(desc.contents()[1].media_description()->fec_type(), cricket::kFecReedSolomon);
  EXPECT_EQ(desc.contents()[1].media_description()->rsfec_version(), 1);
  ASSERT_NE(desc.GetGroupByName("BUNDLE"), nullptr);
  EXPECT_EQ(desc.GetGroupByName("BUNDLE")->content_names(),
            (std::vector<std::string>{"audio", "video"}));
  EXPECT_EQ(webrtc::WriteSdpText(*answer), answer_text);
}

}  // namespace
