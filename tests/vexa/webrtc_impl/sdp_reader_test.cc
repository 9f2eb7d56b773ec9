#include <gtest/gtest.h>

#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/webrtc_impl/sdp_test_support.h"

namespace {

using webrtc::SdpReadError;
using webrtc::SdpType;

const char kSession[] = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
const char kAudio[] = "m=audio 9 RTP/AVPF 111\r\na=rtpmap:111 opus/48000/2\r\n";
const char kVideo[] = "m=video 9 RTP/AVPF 100\r\na=rtpmap:100 H264/90000\r\n";
const char kSctp[] = "m=application 9 DTLS/SCTP 5000\r\n";

std::string S(const std::string& rest) { return kSession + rest; }

struct ErrorCase {
  const char* name;
  std::string text;
  std::string description;
  std::string line;
};

TEST(SdpReaderErrors, EveryErrorTextWithItsLine) {
  const std::string cand = "a=candidate:1 1 udp 5 1.2.3.4 9 typ host";
  const ErrorCase cases[] = {
      {"no v=", "o=- 1 2 IN IP4 127.0.0.1\r\n", "Expect line: v=", "o=- 1 2 IN IP4 127.0.0.1"},
      {"o= with a trailing blank", "v=0\r\no=- 1 2 IN IP4 127.0.0.1 \r\ns=-\r\nt=0 0\r\n",
       "Expects 6 fields.", "o=- 1 2 IN IP4 127.0.0.1 "},
      {"empty s=", "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=\r\nt=0 0\r\n", "Expect line: s=", "s="},
      {"no t=", "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nm=audio 9 RTP/AVP 0\r\n",
       "Expect line: t=", "m=audio 9 RTP/AVP 0"},
      {"multicast", "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 224.2.1.1/127\r\nt=0 0\r\n",
       "Failed to parse the connection data. Multicast is not currently supported.",
       "c=IN IP4 224.2.1.1/127"},
      {"address type mismatch", S(std::string(kAudio) + "c=IN IP4 ::1\r\n"),
       "Failed to parse the connection data. The address type is mismatching.", "c=IN IP4 ::1"},
      {"network type", S(std::string(kAudio) + "c=XX IP4 1.2.3.4\r\n"),
       "Failed to parse the connection data. The network type is not currently supported.",
       "c=XX IP4 1.2.3.4"},
      {"no address", S(std::string(kAudio) + "c=IN IP4\r\n"), "Failed to parse the address type.",
       "c=IN IP4"},
      {"two session fingerprints",
       S("a=fingerprint:sha-1 00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00\r\n"
         "a=fingerprint:sha-1 00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00\r\n"),
       "Can't have multiple fingerprint attributes at the same level.",
       "a=fingerprint:sha-1 00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:00"},
      {"short m=", S("m=audio 9 RTP/AVP\r\n"), "Expects at least 4 fields.", "m=audio 9 RTP/AVP"},
      {"port", S("m=audio 70000 RTP/AVP 0\r\n"), "The port number is invalid",
       "m=audio 70000 RTP/AVP 0"},
      {"port count", S("m=audio 9/2 RTP/AVP 0\r\n"), "The port number is invalid",
       "m=audio 9/2 RTP/AVP 0"},
      {"empty format between two blanks", S("m=audio 9 RTP/AVP 111  103\r\n"), "Invalid value: .",
       "m=audio 9 RTP/AVP 111  103"},
      {"invalid line in a body", S(std::string(kAudio) + "a= x\r\n"), "Invalid SDP line.", "a= x"},
      {"last line without line end", S(std::string(kAudio) + "a=rtcp-mux"), "Invalid SDP line.",
       "a=rtcp-mux"},
      {"negative b=AS", S(std::string(kAudio) + "b=AS:-5\r\n"), "b=AS value can't be negative.",
       "b=AS:-5"},
      {"b=AS not a number", S(std::string(kAudio) + "b=AS:x\r\n"), "Invalid value: x.", "b=AS:x"},
      {"RTP data above 30 kbps", S("m=application 9 RTP/AVPF 107\r\nb=AS:31\r\n"),
       "RTP-based data channels may not send more than 30kbps.", "b=AS:31"},
      {"extmap at both levels",
       S("a=extmap:1 urn:a\r\n" + std::string(kAudio) + "a=extmap:2 urn:b\r\n"),
       "The a=extmap MUST be either all session level or all media level.", ""},
      {"no m= after the session", S("i=late\r\n"), "Expects m line.", "i=late"},
      {"fmtp without rtpmap", S("m=video 9 RTP/AVPF 100\r\na=fmtp:100 x=1\r\n"),
       "Failed to parse video codecs correctly.", ""},
      {"rtcp-fb without rtpmap", S("m=audio 9 RTP/AVPF 110\r\na=rtcp-fb:110 nack\r\n"),
       "Failed to parse audio codecs correctly.", ""},
      {"empty simulcast", S(std::string(kVideo) + "a=simulcast:\r\n"),
       "Simulcast attribute is empty.", "a=simulcast:"},
      {"two simulcasts", S(std::string(kVideo) + "a=simulcast:send a\r\na=simulcast:send b\r\n"),
       "Multiple Simulcast attributes specified.", "a=simulcast:send b"},
      {"malformed simulcast", S(std::string(kVideo) + "a=simulcast:sideways a\r\n"),
       "Malformed simulcast line: Invalid or repeated simulcast direction.",
       "a=simulcast:sideways a"},
      {"sctp-port outside data", S("m=audio 9 DTLS/SCTP 5000\r\na=sctp-port:5000\r\n"),
       "sctp-port attribute found in non-data media description.", "a=sctp-port:5000"},
      {"sctp-port value", S("m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=sctp-port:x\r\n"),
       "Invalid sctp port value.", "a=sctp-port:x"},
      {"rtpmap format", S("m=audio 9 RTP/AVPF 111\r\na=rtpmap:111 opus\r\n"),
       "Expected format \"<encoding name>/<clock rate>[/<encodingparameters>]\".",
       "a=rtpmap:111 opus"},
      {"crypto fields", S(std::string(kAudio) + "a=crypto:1 AES_CM_128_HMAC_SHA1_80\r\n"),
       "Expects at least 3 fields.", "a=crypto:1 AES_CM_128_HMAC_SHA1_80"},
      {"crypto tag (key kept out)",
       S(std::string(kAudio) + "a=crypto:x AES_CM_128_HMAC_SHA1_80 inline:SECRETKEY\r\n"),
       "Invalid value: x.", "a=crypto:x AES_CM_128_HMAC_SHA1_80"},
      {"ice-pwd without value (password kept out)", S(std::string(kAudio) + "a=ice-pwd\r\n"),
       "Failed to get the value of attribute: ice-pwd", "a=ice-pwd"},
      {"setup value", S(std::string(kAudio) + "a=setup:sideways\r\n"), "Invalid attribute value.",
       "a=setup:sideways"},
      {"setup with a second colon", S(std::string(kAudio) + "a=setup:active:x\r\n"),
       "Expects 2 fields.", "a=setup:active:x"},
      {"recursive encrypted extension",
       S(std::string(kAudio) +
         "a=extmap:1 urn:ietf:params:rtp-hdrext:encrypt urn:ietf:params:rtp-hdrext:encrypt\r\n"),
       "Recursive encrypted header.",
       "a=extmap:1 urn:ietf:params:rtp-hdrext:encrypt urn:ietf:params:rtp-hdrext:encrypt"},
      {"encrypted extension without URI",
       S(std::string(kAudio) + "a=extmap:1 urn:ietf:params:rtp-hdrext:encrypt\r\n"),
       "Expects at least 3 fields.", "a=extmap:1 urn:ietf:params:rtp-hdrext:encrypt"},
      {"extmap id", S(std::string(kAudio) + "a=extmap:x urn:a\r\n"), "Invalid value: x.",
       "a=extmap:x urn:a"},
      {"fingerprint digest", S(std::string(kAudio) + "a=fingerprint:sha-256 00:11\r\n"),
       "Failed to create fingerprint from the digest.", "a=fingerprint:sha-256 00:11"},
      {"msid without track", S(std::string(kAudio) + "a=msid:s1 \r\n"),
       "Missing track ID in msid attribute.", "a=msid:s1 "},
      {"msid without blank", S(std::string(kAudio) + "a=msid:s1\r\n"), "Expects 2 fields.",
       "a=msid:s1"},
      {"two msid tracks", S(std::string(kAudio) + "a=msid:s1 t1\r\na=msid:s2 t2\r\n"),
       "Two different track IDs in msid attribute in one m= section", "a=msid:s2 t2"},
      {"msid without stream", S(std::string(kAudio) + "a=msid: t1\r\n"),
       "Missing stream ID in msid attribute.", "a=msid: t1"},
      {"ssrc without attribute value", S(std::string(kAudio) + "a=ssrc:1 foo\r\n"),
       "Failed to get the ssrc attribute value from foo. Expected format <attribute>:<value>.",
       "a=ssrc:1 foo"},
      {"ssrc msid with three fields", S(std::string(kAudio) + "a=ssrc:1 msid:a b c\r\n"),
       "Expected format \"msid:<identifier>[ <appdata>]\".", "a=ssrc:1 msid:a b c"},
      {"ssrc number", S(std::string(kAudio) + "a=ssrc:-1 cname:x\r\n"), "Invalid value: -1.",
       "a=ssrc:-1 cname:x"},
      {"ssrc-group number", S(std::string(kAudio) + "a=ssrc-group:FID 1 x\r\n"),
       "Invalid value: x.", "a=ssrc-group:FID 1 x"},
      {"group without value", S("a=group\r\n"), "Failed to get the value of attribute: group",
       "group"},
      {"candidate fields", S(std::string(kAudio) + "a=candidate:1 1 udp 5 1.2.3.4 9 host\r\n"),
       "Expects at least 8 fields.", "a=candidate:1 1 udp 5 1.2.3.4 9 host"},
      {"candidate type", S(std::string(kAudio) + "a=candidate:1 1 udp 5 1.2.3.4 9 typ lan\r\n"),
       "Unsupported candidate type.", "a=candidate:1 1 udp 5 1.2.3.4 9 typ lan"},
      {"candidate transport tls", S(std::string(kAudio) + "a=candidate:1 1 tls 5 1.2.3.4 9 typ host\r\n"),
       "Unsupported transport type.", "a=candidate:1 1 tls 5 1.2.3.4 9 typ host"},
      {"candidate port", S(std::string(kAudio) + "a=candidate:1 1 udp 5 1.2.3.4 65536 typ host\r\n"),
       "Invalid port number.", "a=candidate:1 1 udp 5 1.2.3.4 65536 typ host"},
      {"candidate tcptype",
       S(std::string(kAudio) + "a=candidate:1 1 tcp 5 1.2.3.4 9 typ host tcptype up\r\n"),
       "Invalid TCP candidate type.", "a=candidate:1 1 tcp 5 1.2.3.4 9 typ host tcptype up"},
      {"tcptype on udp", S(std::string(kAudio) + cand + " tcptype active\r\n"),
       "Invalid non-TCP candidate", cand + " tcptype active"},
      {"candidate generation (password kept out)",
       S(std::string(kAudio) + cand + " pwd SECRETPW generation x\r\n"), "Invalid value: x.",
       cand + " pwd"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    corvane_test::RtcLogCapture log;
    SdpReadError error;
    webrtc::JsepSessionDescription jdesc(SdpType::kAnswer);
    EXPECT_FALSE(webrtc::ParseSdpText(c.text, &jdesc, &error));
    EXPECT_EQ(jdesc.description(), nullptr);
    EXPECT_EQ(error.description, c.description);
    EXPECT_EQ(error.line, c.line);
    EXPECT_TRUE(log.Contains("Failed to parse: \"" + c.line + "\". Reason: " + c.description));
    EXPECT_FALSE(log.Contains("SECRET"));
  }
}

TEST(SdpReaderErrors, FailuresThatLeaveTheRecordUntouched) {
  const std::string cases[] = {
      S("m=audio 9 RTP/AVP 128\r\n"),
      S(std::string(kAudio) + "a=fmtp:200 x=1\r\n"),
      S(std::string(kAudio) + "a=rtcp-fb:128 nack\r\n"),
      S("m=audio 9 RTP/AVPF 111\r\na=rtpmap:300 opus/48000\r\n"),
      S(std::string(kSctp) + "a=sctp-port:5000\r\n"),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    SdpReadError error{"untouched", "untouched"};
    webrtc::JsepSessionDescription jdesc(SdpType::kOffer);
    EXPECT_FALSE(webrtc::ParseSdpText(text, &jdesc, &error));
    EXPECT_EQ(error.line, "untouched");
    EXPECT_EQ(error.description, "untouched");
  }
}

const cricket::MediaContentDescription* Section(const webrtc::JsepSessionDescription& j,
                                                size_t i) {
  return j.description()->contents().at(i).media_description();
}

TEST(SdpReader, SectionLevelEdgeCases) {
  // Last m= line without line end after a section is left out.
  auto j = sdp_test::Read(S(std::string(kAudio) + "m=video 9 RTP/AVPF 100"), SdpType::kOffer);
  ASSERT_TRUE(j);
  EXPECT_EQ(j->description()->contents().size(), 1u);
  // s= with one blank is a line; session lines alone make a description.
  j = sdp_test::Read("v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns= \r\nt=0 0\r\n", SdpType::kOffer);
  ASSERT_TRUE(j);
  EXPECT_TRUE(j->description()->contents().empty());
  // A trailing blank after the formats.
  j = sdp_test::Read(S("m=audio 9 RTP/AVPF 111 \r\na=rtpmap:111 opus/48000/2\r\n"),
                     SdpType::kOffer);
  ASSERT_TRUE(j);
  EXPECT_EQ(static_cast<const cricket::AudioContentDescription*>(Section(*j, 0))->codecs().size(),
            1u);
}

TEST(SdpReader, PortAndBundleOnlyTable) {
  struct Case {
    const char* port;
    bool bundle_only_line;
    bool rejected;
    bool bundle_only;
  };
  const Case cases[] = {{"0", false, true, false},
                        {"00", false, false, false},
                        {"0", true, false, true},
                        {"9", true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.port) + (c.bundle_only_line ? " bundle-only" : ""));
    std::string text = S(std::string("m=audio ") + c.port + " RTP/AVPF 0\r\n" +
                         (c.bundle_only_line ? "a=bundle-only\r\n" : ""));
    auto j = sdp_test::Read(text, SdpType::kOffer);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->description()->contents()[0].rejected, c.rejected);
    EXPECT_EQ(j->description()->contents()[0].bundle_only, c.bundle_only);
  }
}

TEST(SdpReader, FecMarkerTable) {
  struct Case {
    const char* name;
    std::string extra;
    int audio_fec;
    int video_fec;
    int video_version;
  };
  const Case cases[] = {
      {"none", "", -1, -1, -1},
      {"rsfec with version", "a=hxfec-type:rsfec\r\na=rsfec-version:12\r\n", 1, 1, 1},
      {"rsfec inside another value", "a=x-note:hxfec-type:rsfec\r\n", 1, 1, -1},
      {"ulpfec", "a=hxfec-type:ulpfec\r\n", 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SdpReadError error;
    auto j = sdp_test::Read(S(std::string(kAudio) + kVideo + kSctp + c.extra), SdpType::kOffer,
                            &error);
    ASSERT_TRUE(j) << error.description << " " << error.line;
    EXPECT_EQ(Section(*j, 0)->fec_type(), c.audio_fec);
    EXPECT_EQ(Section(*j, 1)->fec_type(), c.video_fec);
    EXPECT_EQ(Section(*j, 1)->rsfec_version(), c.video_version);
    EXPECT_EQ(Section(*j, 2)->fec_type(), 1);  // data keeps its default
  }
  // "rsfec-version:" at the very end of the text reads as 0.
  auto j = sdp_test::Read(
      S(std::string(kVideo) + "a=hxfec-type:rsfec\r\n") + "m=audio 9 RTP/AVP 0 rsfec-version:",
      SdpType::kOffer);
  ASSERT_TRUE(j);
  EXPECT_EQ(Section(*j, 0)->rsfec_version(), 0);
}

TEST(SdpReader, CodecsFromStaticTypesRtpmapWildcardAndOrder) {
  auto j = sdp_test::Read(S("m=audio 9 RTP/AVPF 0 8\r\n"), SdpType::kOffer);
  ASSERT_TRUE(j);
  auto codecs = static_cast<const cricket::AudioContentDescription*>(Section(*j, 0))->codecs();
  ASSERT_EQ(codecs.size(), 2u);
  EXPECT_EQ(codecs[0], cricket::AudioCodec(0, "PCMU", 8000, 0, 1));
  EXPECT_EQ(codecs[1], cricket::AudioCodec(8, "PCMA", 8000, 0, 1));

  j = sdp_test::Read(S("m=audio 9 RTP/AVPF 0 8\r\na=rtpmap:0 other/16000\r\n"
                       "a=rtcp-fb:* nack\r\na=ptime:20\r\n"),
                     SdpType::kOffer);
  ASSERT_TRUE(j);
  codecs = static_cast<const cricket::AudioContentDescription*>(Section(*j, 0))->codecs();
  ASSERT_EQ(codecs.size(), 2u);
  EXPECT_EQ(codecs[0].name, "other");
  EXPECT_EQ(codecs[0].clockrate, 16000);
  for (const auto& c : codecs) {
    EXPECT_TRUE(c.HasNack());
    EXPECT_EQ(c.params.at("ptime"), "20");
  }

  // Order follows the m= line, whatever the order of the rtpmap lines.
  j = sdp_test::Read(S("m=video 9 RTP/AVPF 98 96 97\r\na=rtpmap:96 A/90000\r\n"
                       "a=rtpmap:97 B/90000\r\na=rtpmap:98 C/90000\r\n"),
                     SdpType::kOffer);
  ASSERT_TRUE(j);
  const auto& video = static_cast<const cricket::VideoContentDescription*>(Section(*j, 0))->codecs();
  ASSERT_EQ(video.size(), 3u);
  EXPECT_EQ(video[0].name, "C");
  EXPECT_EQ(video[1].name, "A");
  EXPECT_EQ(video[2].name, "B");
}

TEST(SdpReader, TracksRidsAndContentRole) {
  // An a=ssrc msid line without cname makes no track; a=msid "-" none either.
  auto j = sdp_test::Read(S(std::string(kAudio) + "a=ssrc:5 msid:s t\r\n"), SdpType::kOffer);
  ASSERT_TRUE(j);
  EXPECT_TRUE(Section(*j, 0)->streams().empty());
  EXPECT_EQ(j->description()->msid_signaling(), cricket::kMsidSignalingSsrcAttribute);
  j = sdp_test::Read(S(std::string(kAudio) + "a=msid:- t\r\n"), SdpType::kOffer);
  ASSERT_TRUE(j);
  EXPECT_TRUE(Section(*j, 0)->streams().empty());
  EXPECT_EQ(j->description()->msid_signaling(), cricket::kMsidSignalingMediaSection);

  // Repeated RIDs go away, both of them; the others are send RIDs.
  j = sdp_test::Read(S(std::string(kVideo) + "a=msid:s t\r\na=rid:a send\r\na=rid:b send\r\n"
                                             "a=rid:a recv\r\na=content:slides\r\n"),
                     SdpType::kOffer);
  ASSERT_TRUE(j);
  ASSERT_EQ(Section(*j, 0)->streams().size(), 1u);
  const auto& track = Section(*j, 0)->streams()[0];
  EXPECT_EQ(track.id, "t");
  EXPECT_EQ(track.stream_ids, std::vector<std::string>{"s"});
  ASSERT_EQ(track.rids.size(), 1u);
  EXPECT_EQ(track.rids[0].rid, "b");
  EXPECT_EQ(Section(*j, 0)->content_role(), 2);

  // An unknown or listed content value leaves the role alone.
  j = sdp_test::Read(S(std::string(kVideo) + "a=content:slides,main\r\n"), SdpType::kOffer);
  ASSERT_TRUE(j);
  EXPECT_EQ(Section(*j, 0)->content_role(), 0);
}

TEST(SdpReader, SessionExtensionsGoToRtpSectionsOnly) {
  auto j = sdp_test::Read(S("a=extmap:3 urn:x\r\n" + std::string(kAudio) + kSctp),
                          SdpType::kOffer);
  ASSERT_TRUE(j);
  EXPECT_EQ(Section(*j, 0)->rtp_header_extensions(),
            (std::vector<webrtc::RtpExtension>{{"urn:x", 3}}));
  EXPECT_TRUE(Section(*j, 1)->rtp_header_extensions().empty());
  // No range check on ids; a direction after "/" is dropped.
  j = sdp_test::Read(S(std::string(kAudio) + "a=extmap:300/sendonly urn:y\r\n"), SdpType::kOffer);
  ASSERT_TRUE(j);
  EXPECT_EQ(Section(*j, 0)->rtp_header_extensions()[0].id, 300);
}

TEST(SdpReader, CandidateTable) {
  struct Case {
    const char* text;
    bool ok;
    std::string related;  // "" when none
    uint16_t cost;
    const char* protocol;
  };
  const Case cases[] = {
      {"candidate:1 1 UDP 5 1.2.3.4 9 typ srflx raddr 10.0.0.1 rport 7 generation 2", true,
       "10.0.0.1:7", 0, "udp"},
      {"a=candidate:1 1 udp 5 1.2.3.4 9 typ host rport 7 raddr 10.0.0.1", true, ":7", 0, "udp"},
      {"candidate:1 1 TCP 5 1.2.3.4 9 typ host tcptype passive network-cost 5000", true, "", 999,
       "tcp"},
      {"a=candidate:1 1 udp 5 1.2.3.4 9 typ host generation 3\r\n", true, "", 0, "udp"},
      {"candidate:1 1 udp 5 1.2.3.4 9 typ host generation 3\r\n", false, "", 0, "udp"},
      {"candidate:1 1 udp 5 1.2.3.4 9 typ host\nextra", false, "", 0, "udp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    cricket::Candidate candidate;
    SdpReadError error;
    ASSERT_EQ(webrtc::ParseSdpCandidate(c.text, &candidate, &error), c.ok) << error.description;
    if (!c.ok) continue;
    EXPECT_EQ(candidate.protocol(), c.protocol);
    EXPECT_EQ(candidate.network_cost(), c.cost);
    const auto& related = candidate.related_address();
    EXPECT_EQ(related.IsNil() ? std::string() : related.ToString(), c.related);
  }
}

TEST(SdpReader, CandidatesOfASectionTakeItsCredentialsAndRoundTrip) {
  const std::string text = S("a=msid-semantic: WMS\r\n" + std::string(kAudio) +
                             "c=IN IP4 0.0.0.0\r\n" +
                             "a=candidate:1 2 udp 5 1.2.3.4 9 typ host generation 0\r\n"
                             "a=candidate:2 2 udp 4 5.6.7.8 10 typ srflx raddr 1.2.3.4 rport 9 "
                             "generation 0 network-id 3 network-cost 10\r\n"
                             "a=ice-ufrag:uf\r\na=ice-pwd:pw\r\na=mid:audio\r\n");
  auto j = sdp_test::Read(text, SdpType::kOffer);
  ASSERT_TRUE(j);
  ASSERT_EQ(j->candidates(0)->count(), 2u);
  const cricket::Candidate& c = j->candidates(0)->at(1)->candidate();
  EXPECT_EQ(c.username(), "uf");
  EXPECT_EQ(c.password(), "pw");
  EXPECT_EQ(j->candidates(0)->at(1)->sdp_mid(), "audio");
  const std::string written = webrtc::WriteSdpText(*j);
  // The RTCP default destination is the server-reflexive RTCP candidate.
  EXPECT_NE(written.find("a=rtcp:10 IN IP4 5.6.7.8\r\n"), std::string::npos);
  auto again = sdp_test::Read(written, SdpType::kOffer);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again->description() == *j->description());
  EXPECT_TRUE(*again->candidates(0) == *j->candidates(0));
  EXPECT_TRUE(*again == *j);
  EXPECT_EQ(webrtc::WriteSdpCandidate(c),
            "candidate:2 2 udp 4 5.6.7.8 10 typ srflx raddr 1.2.3.4 rport 9 generation 0 ufrag uf "
            "network-id 3 network-cost 10");
}

TEST(SdpReader, EngineSessionLinesAreSkippedSilentlyButLoggedInSections) {
  corvane_test::RtcLogCapture log;
  auto j = sdp_test::Read(S("a=pli-relay\r\na=vexa-exts:rscp\r\n" + std::string(kAudio) +
                            "a=pli-relay\r\n"),
                          SdpType::kOffer);
  ASSERT_TRUE(j);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "Ignored line: a=pli-relay"), 1);
  EXPECT_FALSE(log.Contains("Ignored line: a=vexa-exts"));
}

}  // namespace

namespace {

// A section read without any c= line has no address, only the m= port; it is
// written as the unspecified address (not as an empty IPv6 one) with port 9.
TEST(SdpWriter, SectionWithoutAddressIsWrittenAsTheUnspecifiedOne) {
  auto j = sdp_test::Read(S("m=audio 5004 RTP/AVPF 0\r\n"), SdpType::kOffer);
  ASSERT_TRUE(j);
  const std::string text = webrtc::WriteSdpText(*j);
  EXPECT_NE(text.find("m=audio 9 RTP/AVPF 0\r\nc=IN IP4 0.0.0.0\r\n"), std::string::npos) << text;
  ASSERT_TRUE(sdp_test::Read(text, SdpType::kOffer));
}

// A TCP candidate whose TCP type is unknown is written without "tcptype", so
// the line reads back.
TEST(SdpWriter, TcpCandidateWithoutTypeReadsBack) {
  cricket::Candidate c(1, "tcp", rtc::SocketAddress("1.2.3.4", 9), 5, "", "", "local", 0, "f");
  const std::string text = webrtc::WriteSdpCandidate(c);
  EXPECT_EQ(text, "candidate:f 1 tcp 5 1.2.3.4 9 typ host generation 0");
  cricket::Candidate back;
  SdpReadError error;
  EXPECT_TRUE(webrtc::ParseSdpCandidate(text, &back, &error)) << error.description;
  c.set_tcptype("passive");
  EXPECT_EQ(webrtc::WriteSdpCandidate(c),
            "candidate:f 1 tcp 5 1.2.3.4 9 typ host tcptype passive generation 0");
}

}  // namespace

namespace {

// A track id read from an a=msid line may hold blanks; the a=ssrc msid line
// cannot carry it, so it is left out and the text still reads.
TEST(SdpWriter, IdsWithBlanksLeaveOutTheSsrcMsidLine) {
  auto j = sdp_test::Read(S(std::string(kAudio) + "a=msid:s t x\r\na=ssrc:5 cname:c\r\n"),
                          SdpType::kOffer);
  ASSERT_TRUE(j);
  ASSERT_EQ(Section(*j, 0)->streams().at(0).id, "t x");
  j->description()->set_msid_signaling(cricket::kMsidSignalingSsrcAttribute);
  const std::string text = webrtc::WriteSdpText(*j);
  EXPECT_EQ(text.find("a=ssrc:5 msid:"), std::string::npos);
  EXPECT_NE(text.find("a=ssrc:5 label:t x\r\n"), std::string::npos);
  SdpReadError error;
  EXPECT_TRUE(sdp_test::Read(text, SdpType::kOffer, &error)) << error.description;
}

// An empty stream id (an a=ssrc msid value may give one) is written as "-"
// in a=msid, which reads.
TEST(SdpWriter, EmptyStreamIdIsWrittenAsNoStreamInMsid) {
  auto j = sdp_test::Read(S(std::string(kAudio) + "a=ssrc:5 msid: t\r\na=ssrc:5 cname:c\r\n"),
                          SdpType::kOffer);
  ASSERT_TRUE(j);
  ASSERT_EQ(Section(*j, 0)->streams().at(0).stream_ids, std::vector<std::string>{""});
  j->description()->set_msid_signaling(cricket::kMsidSignalingMediaSection);
  const std::string text = webrtc::WriteSdpText(*j);
  EXPECT_NE(text.find("a=msid:- t\r\n"), std::string::npos) << text;
  SdpReadError error;
  EXPECT_TRUE(sdp_test::Read(text, SdpType::kOffer, &error)) << error.description;
}

}  // namespace
