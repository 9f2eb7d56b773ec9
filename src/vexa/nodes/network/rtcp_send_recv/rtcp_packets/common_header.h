#pragma once

// The 4-byte RTCP common header and the two feedback bases
// (transport-layer and payload-specific).

#include <cstddef>
#include <cstdint>

#include "src/vexa/nodes/network/rtcp/vx_rtcp_packet.h"
#include "src/vexa/nodes/network/vx_net_byte_order.h"

namespace vexa {
// Packet types the engine dispatches on.
enum RtcpPacketType : uint8_t {
  kRtcpSenderReport = 200,
  kRtcpReceiverReport = 201,
  kRtcpSdes = 202,
  kRtcpBye = 203,
  kRtcpApp = 204,
  kRtcpRtpfb = 205,
  kRtcpPsfb = 206,
  kRtcpXr = 207,
  kRtcpNetQuality = 216,
};

// The fit rule every Create starts with: flushes the buffer through
// `callback` until `length` more bytes fit; false when even an empty buffer
// is too small.
bool RtcpFitRule(uint8_t* buffer, size_t* index, size_t max_length, size_t length,
                 const RtcpPacket::PacketReadyCallback& callback);

// One parsed header; `payload` points into the caller's buffer.
class CommonHeader {
 public:
  static constexpr size_t kHeaderSizeBytes = 4;

  // False (with a warning) when `data` does not start with a whole, valid
  // RTCP packet.
  bool Parse(const uint8_t* data, size_t size);

  uint8_t type() const { return packet_type_; }
  uint8_t fmt() const { return count_or_format_; }
  uint8_t count() const { return count_or_format_; }
  uint8_t padding_size() const { return padding_size_; }
  size_t payload_size_bytes() const { return payload_size_; }
  const uint8_t* payload() const { return payload_; }
  // Bytes this packet occupies, header and padding included.
  size_t packet_size() const { return kHeaderSizeBytes + payload_size_ + padding_size_; }
  const uint8_t* NextPacket() const { return payload_ + payload_size_ + padding_size_; }

 private:
  uint8_t packet_type_ = 0;
  uint8_t count_or_format_ = 0;
  uint8_t padding_size_ = 0;
  uint32_t payload_size_ = 0;
  const uint8_t* payload_ = nullptr;
};

// Transport-layer (205) and payload-specific (206) feedback: both payloads
// start with the sender SSRC and the media SSRC.
class RtcpFeedbackBase : public RtcpPacket {
 public:
  static constexpr size_t kCommonFeedbackLength = 8;

  uint32_t sender_ssrc() const { return sender_ssrc_; }
  uint32_t media_ssrc() const { return media_ssrc_; }
  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  void SetMediaSsrc(uint32_t ssrc) { media_ssrc_ = ssrc; }

 protected:
  // Neither checks sizes: callers check first.
  void ParseCommonFeedback(const uint8_t* payload);
  void CreateCommonFeedback(uint8_t* payload) const;

  uint32_t sender_ssrc_ = 0;
  uint32_t media_ssrc_ = 0;
};

class Rtpfb : public RtcpFeedbackBase {
 public:
  static constexpr uint8_t kPacketType = kRtcpRtpfb;
};

class Psfb : public RtcpFeedbackBase {
 public:
  static constexpr uint8_t kPacketType = kRtcpPsfb;
};

}  // namespace vexa
