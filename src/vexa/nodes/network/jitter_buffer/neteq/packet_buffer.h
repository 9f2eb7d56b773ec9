#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/neteq/tick_timer.h"

namespace vexa {

class StatisticsCalculator;

// One audio frame, or a redundant copy of earlier audio, waiting for decode.
struct BufferedPacket {
  struct Priority {
    int32_t redundancy_level = 0;       // 0 normal, 1 FEC-recovered, 2 redundant copy
    int32_t retransmission_level = 0;   // 1 retransmitted copy
  };

  bool IsDtx() const { return !payload.empty() && payload.size() <= 2; }

  uint32_t timestamp = 0;
  uint16_t sequence_number = 0;
  uint8_t payload_type = 0;
  std::vector<uint8_t> payload;
  Priority priority;
  std::unique_ptr<TickTimer::Stopwatch> wait_timer;
  uint8_t voice_activity = 0;
  int16_t session_id = 0;
  int16_t session_id_extra = 0;
  uint64_t decode_timestamp = 0;
  uint64_t arrival_time = 0;
  uint32_t codec_id = 10001;
  uint32_t frame_role = 2;  // 2 primary, 1 padding frame copy, 0 redundant copy
  std::string header_text;
};

// True when a is played before b: by timestamp, then sequence number, then
// priority (lower levels first).
bool AudioPacketBefore(const BufferedPacket& a, const BufferedPacket& b);

// Received audio packets of one stream between arrival and decoding, in
// playout order, with duplicate, redundancy and overflow rules. Distinct from
// the video packet buffer. Not synchronised: the audio jitter-buffer node
// calls it under its lock; the tick timer is the node's and outlives it.
class PacketBuffer {
 public:
  enum ReturnCode : int32_t {
    kOk = 0,
    kFlushed = 1,
    kNotFound = 2,
    kBufferEmpty = 3,
    kInvalidPacket = 4,
    kInvalidPointer = 5,
    kDuplicatePacket = 6,
    kLightFlushed = 7,
  };
  using PacketList = std::list<BufferedPacket>;

  static constexpr size_t kMaxRecentKeys = 200;

  PacketBuffer(uint64_t max_packets, const TickTimer* tick_timer, bool remove_duplicates,
               int32_t max_span_ms);
  virtual ~PacketBuffer();

  // full: drop everything and forget the keys (true); otherwise drop only the
  // front packet (false).
  virtual bool Flush(bool full);
  virtual bool IsEmpty() const { return packets_.empty(); }
  virtual int32_t InsertPacket(BufferedPacket&& packet, StatisticsCalculator* stats);
  virtual int32_t InsertPacketList(PacketList* list, std::optional<uint8_t>* current_payload_type,
                                   std::optional<uint8_t>* current_cng_payload_type,
                                   StatisticsCalculator* stats);
  virtual int32_t FirstTimestamp(uint32_t* out) const;
  virtual int32_t FirstTimestampAtLeast(uint32_t limit, uint32_t* out) const;
  virtual const BufferedPacket* PeekFirstPacket() const;
  virtual std::optional<BufferedPacket> TakeFirstPacket();
  virtual int32_t DropFirstPacket(StatisticsCalculator* stats);
  virtual void DropOldPackets(uint32_t limit, uint32_t horizon, StatisticsCalculator* stats);
  virtual void DropAllOldPackets(uint32_t limit, StatisticsCalculator* stats);
  virtual void DropPacketsWithPayloadType(uint8_t payload_type, StatisticsCalculator* stats);
  virtual uint64_t PacketCount() const { return packets_.size(); }
  virtual uint64_t SampleCount(uint64_t samples_per_packet) const {
    return packets_.size() * samples_per_packet;
  }
  virtual uint64_t SpanSamples(int32_t last_decoded_length, int32_t sample_rate_hz) const;
  virtual uint64_t SamplesWithDtxWait(int32_t last_decoded_length, int32_t sample_rate_hz,
                                      uint64_t base) const;
  virtual bool ContainsDtxPacket() const;

  int32_t SpanMs() const;
  int32_t LateRun() const { return late_run_; }
  bool FindTimestampByPayloadTail(const uint8_t* tail, const int32_t* size, uint32_t* out) const;

  const PacketList& packets() const { return packets_; }
  size_t recent_key_count() const { return recent_keys_.size(); }
  uint32_t last_discard_limit() const { return last_discard_limit_; }
  uint64_t max_packets() const { return max_packets_; }
  void set_max_packets(uint64_t max_packets) { max_packets_ = max_packets; }

  // Written directly by the node.
  bool remove_duplicates;
  int32_t late_margin = 0;
  int32_t sample_rate_hz = 48000;
  int32_t last_decoded_length = 960;

 private:
  uint64_t DtxWaitSamples(const BufferedPacket& packet, int32_t sample_rate_hz) const;
  static void CountDiscarded(const BufferedPacket& packet, StatisticsCalculator* stats);

  uint64_t max_packets_;
  PacketList packets_;
  const TickTimer* tick_timer_;
  std::list<std::pair<uint32_t, uint16_t>> recent_keys_;
  uint32_t last_discard_limit_ = 0;
  int32_t late_run_ = 0;
  const int32_t max_span_ms_;
};

}  // namespace vexa
