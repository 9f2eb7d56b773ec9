#include "webrtc/media/base/rtp_utils.h"

namespace cricket {
namespace {

uint32_t RtpUtilsReadBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

bool IsRtcpPacket(const uint8_t* data, size_t len) {
  if (data == nullptr || len < 2) return false;
  const uint8_t type = data[1] & 0x7F;
  return type >= 64 && type < 96;
}

bool IsRtpPacket(const uint8_t* data, size_t len) {
  return data != nullptr && len >= kMinRtpPacketLen && (data[0] & 0xC0) == 0x80;
}

RtpPacketType InferRtpPacketType(const uint8_t* data, size_t len) {
  if (IsRtcpPacket(data, len)) return RtpPacketType::kRtcp;
  if (IsRtpPacket(data, len)) return RtpPacketType::kRtp;
  return RtpPacketType::kUnknown;
}

bool GetRtpSeqNum(const uint8_t* data, size_t len, int* seq_num) {
  if (data == nullptr || len < kMinRtpPacketLen) return false;
  *seq_num = data[2] << 8 | data[3];
  return true;
}

bool GetRtpSsrc(const uint8_t* data, size_t len, uint32_t* ssrc) {
  if (data == nullptr || len < kMinRtpPacketLen) return false;
  *ssrc = RtpUtilsReadBe32(data + 8);
  return true;
}

bool GetRtpTimestamp(const uint8_t* data, size_t len, uint32_t* timestamp) {
  if (data == nullptr || len < kMinRtpPacketLen) return false;
  *timestamp = RtpUtilsReadBe32(data + 4);
  return true;
}

bool GetRtpPayloadType(const uint8_t* data, size_t len, int* payload_type) {
  if (data == nullptr || len < kMinRtpPacketLen) return false;
  *payload_type = data[1] & 0x7F;
  return true;
}

bool GetRtcpType(const uint8_t* data, size_t len, int* type) {
  if (data == nullptr || len < kMinRtcpPacketLen) return false;
  *type = data[1];
  return true;
}

bool GetRtcpSsrc(const uint8_t* data, size_t len, uint32_t* ssrc) {
  if (data == nullptr || len < 8) return false;
  *ssrc = RtpUtilsReadBe32(data + 4);
  return true;
}

}  // namespace cricket
