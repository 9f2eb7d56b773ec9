#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "src/vexa/base/vx_clock.h"

namespace vexa {

// Missing RTP sequence numbers of one received audio stream: which to request
// again, when each would be played, and what became of requested ones.
// Not synchronised: the owner calls it under its own lock.
class NackTracker {
 public:
  struct NackEntry {
    int64_t time_to_play_ms = 0;
    uint32_t estimated_timestamp = 0;
    bool is_missing = false;
    int64_t added_ms = 0;
    uint64_t nack_count = 0;
    int64_t last_nack_ms = 0;
    bool recovered = false;
  };
  // (ms since the gap was seen, requests for it, duplicate retransmissions,
  //  numbers requested, abandoned entries)
  using RecoveredCallback = std::function<void(int64_t, uint32_t, uint32_t, uint32_t, uint32_t)>;
  using LateRecoveryCallback = std::function<void(int64_t)>;

  // Packet kinds of the receive path.
  static constexpr int32_t kKindRetransmitted = 6;

  static std::unique_ptr<NackTracker> Create(const VXClock& clock, uint32_t nack_threshold_packets,
                                             int32_t max_nack_request_times);

  void SetSampleRate(uint32_t sample_rate_hz);
  void SetMaxListSize(uint64_t size);
  void OnPacketReceived(uint16_t sequence_number, uint32_t timestamp, int32_t kind);
  void OnPacketDecoded(uint16_t sequence_number, uint32_t timestamp);
  // Numbers to request now, oldest first.
  std::vector<uint16_t> BuildNackList(int64_t rtt_ms, int64_t jitter_ms);
  void Reset();
  bool GapAddedWithin(int64_t window_ms) const;
  void SetRecoveredCallback(RecoveredCallback callback) { recovered_callback_ = std::move(callback); }
  void SetLateRecoveryCallback(LateRecoveryCallback callback) {
    late_recovery_callback_ = std::move(callback);
  }

  // Listed numbers, oldest first, with their entries.
  std::vector<std::pair<uint16_t, NackEntry>> List() const;
  bool InHistory(uint16_t sequence_number) const;
  uint32_t samples_per_packet() const { return samples_per_packet_; }
  uint32_t sample_rate_hz() const { return sample_rate_hz_; }
  int32_t duplicate_retransmissions() const { return duplicate_retransmissions_; }
  uint32_t nacked_sequence_count() const { return nacked_sequence_count_; }
  int32_t abandoned_entries() const { return abandoned_entries_; }

 private:
  NackTracker(const VXClock& clock, uint32_t nack_threshold_packets,
              int32_t max_nack_request_times);

  int64_t NowMs() const { return clock_.now() / 1000000; }
  // Sequence numbers are kept unwrapped (64-bit) so that both maps have a
  // total order across the 16-bit wrap.
  int64_t Unwrap(uint16_t sequence_number) const;
  int64_t TimeToPlay(uint32_t estimated_timestamp) const;
  void ApplySizeLimit();

  const VXClock& clock_;
  const uint32_t nack_threshold_packets_;
  const int32_t max_nack_request_times_;
  uint16_t seq_last_received_ = 0;
  uint32_t ts_last_received_ = 0;
  bool any_received_ = false;
  uint16_t seq_last_decoded_ = 0;
  uint32_t ts_last_decoded_ = 0;
  bool any_decoded_ = false;
  uint32_t sample_rate_hz_ = 48000;
  uint32_t samples_per_packet_ = 960;
  std::map<int64_t, NackEntry> nack_list_;
  std::map<int64_t, NackEntry> nack_history_;
  uint64_t max_nack_list_size_ = 500;
  RecoveredCallback recovered_callback_;
  LateRecoveryCallback late_recovery_callback_;
  int32_t duplicate_retransmissions_ = 0;
  uint32_t nacked_sequence_count_ = 0;
  int32_t abandoned_entries_ = 0;
  int64_t last_gap_ms_ = 0;
  // Unwrapping anchor: survives Reset so that history keys stay comparable.
  bool anchored_ = false;
  uint16_t anchor_seq_ = 0;
  int64_t anchor_unwrapped_ = 0;
};

}  // namespace vexa
