#include <gtest/gtest.h>

#include "src/vexa/webrtc_impl/webrtc/pc/rtp_extension.h"

namespace {

using webrtc::RtpExtension;

TEST(RtpExtensionUris, MembershipTable) {
  struct Case {
    std::string uri;
    bool audio, video, encryptable;
  };
  const Case cases[] = {
      {RtpExtension::kVelaUri, true, false, false},
      {RtpExtension::kStreamSyncInfoUri, true, false, false},
      {RtpExtension::kVideoTimingUri, false, true, false},
      {RtpExtension::kGenericFrameDescriptorUri, false, true, false},
      {RtpExtension::kColorSpaceUri, false, true, false},
      {RtpExtension::kAudioLevelUri, true, false, true},
      {RtpExtension::kStreamEventSessionIdUri, true, true, true},
      {RtpExtension::kFrameDescriptorUri, false, true, true},
      {RtpExtension::kEncryptHeaderExtensionsUri, false, false, false},
      {"URN:IETF:PARAMS:RTP-HDREXT:TOFFSET", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(webrtc::IsAudioExtensionUri(c.uri), c.audio);
    EXPECT_EQ(webrtc::IsVideoExtensionUri(c.uri), c.video);
    EXPECT_EQ(webrtc::IsEncryptableExtensionUri(c.uri), c.encryptable);
  }
  // The W/T/F URI forms.
  EXPECT_EQ(std::string(RtpExtension::kAbsSendTimeUri),
            "http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time");
  EXPECT_EQ(std::string(RtpExtension::kTransportSequenceNumberUri),
            "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01");
}

TEST(RtpExtensionUris, ListSizesAndEngineDefaultsBelongToTheirLists) {
  for (const RtpExtension& e : webrtc::EngineAudioHeaderExtensions()) {
    EXPECT_TRUE(webrtc::IsAudioExtensionUri(e.uri)) << e.uri;
    EXPECT_FALSE(e.encrypt);
  }
  for (const RtpExtension& e : webrtc::EngineVideoHeaderExtensions()) {
    EXPECT_TRUE(webrtc::IsVideoExtensionUri(e.uri)) << e.uri;
  }
  EXPECT_EQ(webrtc::EngineAudioHeaderExtensions().size(), 8u);
  EXPECT_EQ(webrtc::EngineVideoHeaderExtensions().size(), 18u);
}

TEST(RtpExtensionText, ToText) {
  EXPECT_EQ(RtpExtension("urn:ietf:params:rtp-hdrext:sdes:mid", 3).ToText(),
            "{uri: urn:ietf:params:rtp-hdrext:sdes:mid, id: 3}");
  EXPECT_EQ(RtpExtension("urn:ietf:params:rtp-hdrext:sdes:mid", 3, true).ToText(),
            "{uri: urn:ietf:params:rtp-hdrext:sdes:mid, id: 3, encrypt}");
}

TEST(RtpExtensionLists, DropRedundantPlainExtensionsTable) {
  const std::string a = "urn:a";
  const std::string b = "urn:b";
  struct Case {
    std::vector<RtpExtension> in, out;
  };
  const Case cases[] = {
      {{{a, 1}, {a, 2, true}}, {{a, 2, true}}},
      {{{a, 1}, {b, 2}, {a, 3}}, {{b, 2}, {a, 3}}},
      {{{a, 2, true}, {a, 1}}, {{a, 2, true}}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(webrtc::DropRedundantPlainExtensions(c.in), c.out);
  const std::vector<RtpExtension> list = {{a, 1}, {a, 2, true}};
  ASSERT_NE(webrtc::FindExtensionByUri(list, a), nullptr);
  EXPECT_FALSE(webrtc::FindExtensionByUri(list, a)->encrypt);
  EXPECT_EQ(webrtc::FindExtensionByUri(list, b), nullptr);
}

}  // namespace
