// RTP/RTCP classification and header readers over raw bytes.
#include <cstdint>
#include <vector>

#include "gtest/gtest.h"
#include "webrtc/media/base/rtp_utils.h"

namespace cricket {
namespace {

struct ClassifyCase {
  const char* name;
  std::vector<uint8_t> bytes;
  RtpPacketType type;
};

TEST(RtpUtilsTest, ClassifiesByRfc5761) {
  std::vector<uint8_t> rtp(12, 0);
  rtp[0] = 0x80;
  rtp[1] = 96;
  std::vector<uint8_t> rtp_marker = rtp;
  rtp_marker[1] = 0x80 | 111;
  std::vector<uint8_t> sr = {0x80, 200, 0, 6};
  std::vector<uint8_t> rr_marker_bit = {0x81, 201 | 0x00};
  std::vector<uint8_t> pt_63 = rtp;
  pt_63[1] = 63;
  std::vector<uint8_t> pt_96_with_marker = rtp;
  pt_96_with_marker[1] = 0x80 | 96;
  std::vector<uint8_t> pt_95 = rtp;
  pt_95[1] = 95;
  std::vector<uint8_t> version1 = rtp;
  version1[0] = 0x40;
  const ClassifyCase cases[] = {
      {"rtp", rtp, RtpPacketType::kRtp},
      {"rtp with marker", rtp_marker, RtpPacketType::kRtp},
      {"sender report", sr, RtpPacketType::kRtcp},
      {"two-byte rtcp", rr_marker_bit, RtpPacketType::kRtcp},
      {"payload type 63", pt_63, RtpPacketType::kRtp},
      {"marker + 96", pt_96_with_marker, RtpPacketType::kRtp},
      {"payload type 95 reads as rtcp", pt_95, RtpPacketType::kRtcp},
      {"version 1", version1, RtpPacketType::kUnknown},
      {"short rtp", std::vector<uint8_t>(rtp.begin(), rtp.begin() + 11), RtpPacketType::kUnknown},
      {"one byte", {0x80}, RtpPacketType::kUnknown},
      {"empty", {}, RtpPacketType::kUnknown},
  };
  for (const ClassifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InferRtpPacketType(c.bytes.data(), c.bytes.size()), c.type);
  }
  EXPECT_EQ(InferRtpPacketType(nullptr, 12), RtpPacketType::kUnknown);
}

TEST(RtpUtilsTest, ReadersCheckLengthAndReadBigEndian) {
  const std::vector<uint8_t> rtp = {0x80, 0xe0, 0xfe, 0xdc, 0x01, 0x02, 0x03, 0x04,
                                    0x89, 0xab, 0xcd, 0xef};
  int seq = -1;
  uint32_t ssrc = 0;
  uint32_t ts = 0;
  int pt = -1;
  ASSERT_TRUE(GetRtpSeqNum(rtp.data(), rtp.size(), &seq));
  ASSERT_TRUE(GetRtpSsrc(rtp.data(), rtp.size(), &ssrc));
  ASSERT_TRUE(GetRtpTimestamp(rtp.data(), rtp.size(), &ts));
  ASSERT_TRUE(GetRtpPayloadType(rtp.data(), rtp.size(), &pt));
  EXPECT_EQ(seq, 0xfedc);
  EXPECT_EQ(ssrc, 0x89abcdefu);
  EXPECT_EQ(ts, 0x01020304u);
  EXPECT_EQ(pt, 0x60);
  seq = -1;
  EXPECT_FALSE(GetRtpSeqNum(rtp.data(), 11, &seq));
  EXPECT_EQ(seq, -1);
  EXPECT_FALSE(GetRtpSsrc(rtp.data(), 11, &ssrc));

  const std::vector<uint8_t> rtcp = {0x81, 201, 0x00, 0x07, 0x12, 0x34, 0x56, 0x78};
  int type = -1;
  ASSERT_TRUE(GetRtcpType(rtcp.data(), rtcp.size(), &type));
  EXPECT_EQ(type, 201);
  ASSERT_TRUE(GetRtcpSsrc(rtcp.data(), rtcp.size(), &ssrc));
  EXPECT_EQ(ssrc, 0x12345678u);
  type = -1;
  EXPECT_FALSE(GetRtcpType(rtcp.data(), 3, &type));
  EXPECT_EQ(type, -1);
  EXPECT_FALSE(GetRtcpSsrc(rtcp.data(), 7, &ssrc));
}

}  // namespace
}  // namespace cricket
