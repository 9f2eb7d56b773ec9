#pragma once

// Transport-wide congestion control feedback (RTPFB format 15): arrival
// statuses packed into run-length and status-vector chunks, then the
// receive deltas in 250 us ticks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/common_header.h"

namespace vexa {

class TransportFeedback : public Rtpfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 15;
  static constexpr int64_t kDeltaTickUs = 250;
  static constexpr int64_t kBaseTimeTickUs = 64000;
  static constexpr int64_t kTimeWrapPeriodUs = (int64_t{1} << 24) * kBaseTimeTickUs;
  static constexpr size_t kMaxSizeBytes = (size_t{1} << 16) * 4;

  struct ReceivedPacket {
    uint16_t sequence_number = 0;
    int16_t delta_ticks = 0;
    // Status 2: the delta goes on the wire in two bytes, whatever its value.
    bool large_delta = false;
    int64_t delta_us() const { return int64_t{delta_ticks} * kDeltaTickUs; }
  };

  void SetBase(uint16_t base_sequence, int64_t reference_time_us);
  void SetFeedbackSequence(uint8_t sequence) { feedback_sequence_ = sequence; }
  // False when the packet does not fit this message; start a new one then.
  bool AddReceivedPacket(uint16_t sequence_number, int64_t timestamp_us);

  uint16_t GetBaseSequence() const { return base_sequence_; }
  int64_t GetBaseTimeUs() const { return int64_t{base_time_ticks_} * kBaseTimeTickUs; }
  uint16_t status_count() const { return status_count_; }
  uint8_t feedback_sequence() const { return feedback_sequence_; }
  const std::vector<ReceivedPacket>& GetReceivedPackets() const { return received_packets_; }
  const std::vector<uint16_t>& encoded_chunks() const { return encoded_chunks_; }

  bool Parse(const CommonHeader& header);
  // The first RTCP packet of the bytes when it is valid transport feedback.
  static std::unique_ptr<TransportFeedback> ParseFrom(const uint8_t* data, size_t length);

  size_t BlockLength() const override { return (serialized_size_ + 3) & ~size_t{3}; }
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

 private:
  struct PendingChunk {
    uint8_t delta_sizes[14] = {};
    size_t count = 0;
    bool all_same = true;
    bool has_large_delta = false;

    bool CanAdd(uint8_t symbol) const;
    void Add(uint8_t symbol);
    uint16_t Emit();
    uint16_t EncodeLast() const;
    void Decode(uint16_t chunk, size_t max_count);
    void Clear();
  };

  bool AddDeltaSize(uint8_t symbol);
  void Clear();

  uint16_t base_sequence_ = 0;
  uint16_t status_count_ = 0;
  int32_t base_time_ticks_ = 0;
  uint8_t feedback_sequence_ = 0;
  int64_t last_timestamp_us_ = 0;
  std::vector<ReceivedPacket> received_packets_;
  std::vector<uint16_t> encoded_chunks_;
  PendingChunk pending_;
  size_t serialized_size_ = 20;
};

}  // namespace vexa
