#pragma once

// Classification and header readers of RTP and RTCP packets over raw bytes.
// Pure functions: every reader checks the length before it reads and
// answers false (output untouched) on a packet too short for the field.

#include <cstddef>
#include <cstdint>

namespace cricket {

enum class RtpPacketType { kRtp, kRtcp, kUnknown };

constexpr size_t kMinRtpPacketLen = 12;
constexpr size_t kMinRtcpPacketLen = 4;

// RFC 5761 demultiplexing: at least 2 bytes, and the second byte without its
// marker bit lies in 64..95 (RTCP packet types 192..223).
bool IsRtcpPacket(const uint8_t* data, size_t len);
// At least the fixed header, version 2.
bool IsRtpPacket(const uint8_t* data, size_t len);
// RTCP first (a sender report also has version 2), then RTP.
RtpPacketType InferRtpPacketType(const uint8_t* data, size_t len);

bool GetRtpSeqNum(const uint8_t* data, size_t len, int* seq_num);
bool GetRtpSsrc(const uint8_t* data, size_t len, uint32_t* ssrc);
bool GetRtpTimestamp(const uint8_t* data, size_t len, uint32_t* timestamp);
bool GetRtpPayloadType(const uint8_t* data, size_t len, int* payload_type);
// The packet type of the first RTCP packet (second byte).
bool GetRtcpType(const uint8_t* data, size_t len, int* type);
// The sender SSRC of the first RTCP packet (bytes 4..7); SDES carries it in
// its first chunk at the same place.
bool GetRtcpSsrc(const uint8_t* data, size_t len, uint32_t* ssrc);

}  // namespace cricket
