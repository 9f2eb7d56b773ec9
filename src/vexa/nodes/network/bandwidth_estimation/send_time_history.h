#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "src/vexa/nodes/network/bandwidth_estimation/bwe_types.h"

namespace vexa {

// Unwraps 16-bit sequence numbers into a 64-bit count that never goes below 0.
class SequenceNumberUnwrapper {
 public:
  int64_t unwrap(uint16_t seq, bool store = true);
  int64_t last() const { return last_; }

 private:
  int64_t last_ = -1;
};

struct DeliverySnapshot {
  uint16_t sequence_number = 0;
  int64_t arrival_time_ms = -1;
  int64_t send_time_ms = 0;
};

struct SnapshotSizes {
  uint32_t received = 0;
  uint32_t lost = 0;
  uint32_t no_feedback = 0;
};

// Every packet that carried a transport-wide sequence number, bounded by age.
class SendTimeHistory {
 public:
  explicit SendTimeHistory(int64_t age_limit_ms) : age_limit_ms_(age_limit_ms) {}

  void add_record(const SentPacketRecord& record, int64_t now_ms);
  void remove_old(int64_t now_ms);
  void add_untracked(uint64_t size, int64_t send_ms);
  bool mark_sent(uint16_t seq, int64_t send_ms, uint16_t snap_seq, int64_t snap_send_ms,
                 int64_t snap_arrival_ms);
  std::optional<SentPacketRecord> get_record(uint16_t seq);
  bool complete_feedback(SentPacketRecord* record, bool remove);
  uint64_t outstanding_size(uint16_t local_net_id, uint16_t remote_net_id) const;
  std::optional<int64_t> last_acked_send_time() const;
  DeliverySnapshot delivery_snapshot(uint16_t seq);
  SnapshotSizes sizes_since_snapshot(uint16_t current, uint16_t snapshot);
  void clear();

  void set_age_limit_ms(int64_t ms) { age_limit_ms_ = ms; }
  size_t size() const { return records_.size(); }

 private:
  void update_acked(int64_t unwrapped);
  void add_in_flight(const SentPacketRecord& record);
  void remove_in_flight(const SentPacketRecord& record);

  int64_t age_limit_ms_;
  uint64_t untracked_size_ = 0;
  int64_t last_send_ms_ = -1;
  int64_t last_untracked_send_ms_ = -1;
  SequenceNumberUnwrapper unwrapper_;
  std::map<int64_t, SentPacketRecord> records_;
  std::optional<int64_t> last_acked_seq_;
  std::map<std::pair<uint16_t, uint16_t>, uint64_t> in_flight_per_route_;
};

}  // namespace vexa
