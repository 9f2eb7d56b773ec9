#pragma once

// The media engine's RTP packet. The wire bytes live in the memories of one
// engine buffer (0 header, 1 payload, 2 padding); the parsed header fields and
// the table of present header extensions live in its VXRtpMeta. Memories are
// shared between a packet and its copies and made exclusive before a write.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/base/vx_buffer.h"

namespace vexa {

struct FrameMarkingInfo;
struct VXNetRtpHeader;

// A span of extension bytes inside a packet's header memory.
template <class T>
struct VXByteView {
  T* data = nullptr;
  size_t size = 0;
  bool empty() const { return data == nullptr || size == 0; }
};
using VXExtensionView = VXByteView<uint8_t>;
using VXConstExtensionView = VXByteView<const uint8_t>;

using VXRtpExtensionMap = std::vector<VXRtpMeta::ExtensionMapping>;

// Why a received datagram was refused.
enum class VXRtpParseError : uint8_t {
  kNone = 0,
  kTooShort,
  kBadVersion,
  kCsrcBeyondEnd,
  kExtensionHeaderBeyondEnd,
  kExtensionBeyondEnd,
  kUnknownProfile,
  kZeroPadding,
  kPaddingBeyondEnd,
  kOutOfMemory,
  kDroppedPacket,
  kCount,
};

// Refused datagrams by reason, for the receive path's statistics.
struct VXRtpDropCounters {
  std::array<uint64_t, static_cast<size_t>(VXRtpParseError::kCount)> by_reason{};
  void count(VXRtpParseError error) { ++by_reason[static_cast<size_t>(error)]; }
  uint64_t operator[](VXRtpParseError error) const {
    return by_reason[static_cast<size_t>(error)];
  }
};

// Logs "out of memory in rtp-packt" through one process-wide rate limiter:
// occurrences 0..15, then every 16th up to 32, then every 32nd.
void LogRtpPacketOutOfMemory();
// The rate rule of the line above, for occurrence n (from 0).
bool RtpOutOfMemoryOccurrenceLogged(uint64_t n);

class VXNetRtpPacket {
 public:
  static constexpr size_t kDefaultCapacity = 1450;
  static constexpr size_t kHeaderMemoryCapacity = 200;
  static constexpr size_t kFixedHeaderSize = 12;
  static constexpr uint16_t kOneByteProfile = 0xBEDE;
  static constexpr uint16_t kTwoByteProfile = 0x1000;
  static constexpr size_t kMaxCsrcs = 15;

  VXNetRtpPacket();
  explicit VXNetRtpPacket(const VXRtpExtensionMap& extensions,
                          size_t capacity = kDefaultCapacity);
  // Takes over a buffer of the RTP kind (anything else gives a dropped packet).
  explicit VXNetRtpPacket(std::unique_ptr<VXBuffer> buffer);
  VXNetRtpPacket(const VXNetRtpPacket&) = delete;
  VXNetRtpPacket& operator=(const VXNetRtpPacket&) = delete;
  ~VXNetRtpPacket();

  bool dropped() const { return buffer_ == nullptr; }
  const VXBuffer* buffer() const { return buffer_.get(); }
  VXBuffer* buffer() { return buffer_.get(); }
  std::unique_ptr<VXBuffer> Release() { return std::move(buffer_); }
  const VXRtpMeta* meta() const { return buffer_ ? buffer_->rtp_meta() : nullptr; }
  VXRtpMeta* meta() { return buffer_ ? buffer_->rtp_meta() : nullptr; }

  // Shares the memories of `other` and copies its meta record.
  void CopyFrom(const VXNetRtpPacket& other);

  // Fixed header.
  uint8_t PayloadType() const;
  uint16_t SequenceNumber() const;
  uint32_t Timestamp() const;
  uint32_t Ssrc() const;
  bool Marker() const;
  void SetPayloadType(uint8_t pt);
  void SetSequenceNumber(uint16_t seq);
  void SetTimestamp(uint32_t ts);
  void SetSsrc(uint32_t ssrc);
  void SetMarker(bool marker);
  std::vector<uint32_t> Csrcs() const;
  // Called before any extension is added; at most 15 values (more: false).
  bool SetCsrcs(const std::vector<uint32_t>& csrcs);

  // Header extensions.
  int IdOf(int32_t type) const;
  VXConstExtensionView FindExtension(int32_t type) const;
  VXExtensionView AllocateExtension(int32_t type, size_t length);
  bool GetMid(std::string& mid) const;
  bool GetRepairedRsid(std::string& rsid) const;
  bool GetRsid(std::string& rsid) const;
  bool GetFrameMarking(FrameMarkingInfo& info) const;
  bool GetFrameMarkingExtension(FrameMarkingInfo& info) const;
  bool GetFrameDescriptor(FrameMarkingInfo& info) const;

  // Payload and padding.
  uint8_t* SetPayloadSize(size_t size);
  uint8_t* AllocatePayload(size_t size);
  size_t payload_size() const;
  const uint8_t* payload() const;
  size_t padding_size() const;
  size_t header_size() const;
  size_t capacity() const;
  // Header + payload + padding.
  size_t size() const;
  size_t FreeCapacity() const;
  bool SetPadding(size_t padding);
  const VXByteMemory* HeaderMemory() const;
  const VXByteMemory* PayloadMemory() const;
  const VXByteMemory* PaddingMemory() const;
  VXByteMemory* WritableHeaderMemory();
  VXByteMemory* WritablePayloadMemory();
  // Grows the header memory by `extra` bytes behind its end (copying it
  // when it lacks room; the payload and padding stay); the new bytes or null.
  uint8_t* ExtendHeader(size_t extra);
  // Puts `memory` in the payload slot, showing `size` bytes from `offset`.
  void SetPayloadMemory(std::shared_ptr<VXByteMemory> memory, size_t offset, size_t size);
  uint8_t HeaderAt(size_t offset) const;
  bool SetHeaderAt(size_t offset, uint8_t value);
  // Writes header, payload and padding back to back; `capacity` is the room
  // at `destination`. Answers the bytes written, 0 when they do not fit.
  size_t CopyTo(uint8_t* destination, size_t capacity) const;
  std::vector<uint8_t> Serialize() const;

  // The received-header record of the jitter buffers: fixed header fields,
  // CSRCs, sizes and every well-formed extension value (defined with the
  // extensions).
  void FillHeader(VXNetRtpHeader& header) const;

  // Fills this packet from a received datagram; the extension map is kept.
  // On refusal `error` (when given) says why.
  bool Parse(const uint8_t* data, size_t length, VXRtpParseError* error = nullptr);

 private:
  VXByteMemory* header_memory() const;
  VXByteMemory* memory(size_t index) const;
  // Replaces a shared memory by a private deep copy; null when it is gone.
  VXByteMemory* MakeExclusive(size_t index);
  // Puts `memory` at `index` (appended when the slot does not exist yet).
  void ReplaceMemory(size_t index, VXMemoryRef memory);
  void Drop();
  size_t Cc() const;
  VXExtensionView AllocateById(uint8_t id, size_t length);
  bool RegrowHeader(size_t size);
  void WriteBlockLength();

  std::unique_ptr<VXBuffer> buffer_;
};

using VXNetRtpPacketToSend = VXNetRtpPacket;
using VXNetRtpPacketReceived = VXNetRtpPacket;

}  // namespace vexa
