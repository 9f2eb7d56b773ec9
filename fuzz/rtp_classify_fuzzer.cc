// RTP/RTCP classification and header readers over arbitrary bytes: every
// reader checks the length, and a packet is never both RTP and RTCP.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "webrtc/media/base/rtp_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so the sanitizer sees overreads.
  const std::vector<uint8_t> bytes(data, data + size);
  const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
  const cricket::RtpPacketType type = cricket::InferRtpPacketType(p, size);
  const bool rtp = cricket::IsRtpPacket(p, size);
  const bool rtcp = cricket::IsRtcpPacket(p, size);
  if (type == cricket::RtpPacketType::kRtcp && !rtcp) __builtin_trap();
  if (type == cricket::RtpPacketType::kRtp && (!rtp || rtcp)) __builtin_trap();
  int seq = 0;
  uint32_t ssrc = 0;
  uint32_t ts = 0;
  int pt = 0;
  int rtcp_type = 0;
  if (cricket::GetRtpSeqNum(p, size, &seq) != (size >= cricket::kMinRtpPacketLen)) __builtin_trap();
  cricket::GetRtpSsrc(p, size, &ssrc);
  cricket::GetRtpTimestamp(p, size, &ts);
  cricket::GetRtpPayloadType(p, size, &pt);
  cricket::GetRtcpType(p, size, &rtcp_type);
  cricket::GetRtcpSsrc(p, size, &ssrc);
  return 0;
}
