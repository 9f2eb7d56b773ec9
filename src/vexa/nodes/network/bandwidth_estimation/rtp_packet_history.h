#pragma once

// The RTP packets one outgoing stream handed to the send path, kept by
// sequence number so that the send-side congestion controller can send them
// when the pacer asks, retransmit them on NACK, reuse them as padding and drop
// them once acknowledged. Bounded: at most kMaxCapacity entries. One lock per
// history; every operation may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/core/vx_window_stats.h"
#include "src/vexa/nodes/network/bandwidth_estimation/send_side_congestion_config.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"

namespace vexa {

enum class HistoryMode : int32_t { kOff = 0, kKeep = 1, kKeepAndCull = 2 };

// A by-value snapshot of one stored packet.
struct PacketState {
  uint16_t rtp_sequence_number = 0;
  std::optional<int64_t> send_time_ms;
  int64_t first_send_ms = 0;
  int64_t capture_time_ms = 0;
  uint32_t ssrc = 0;
  uint64_t packet_size = 0;
  uint64_t times_retransmitted = 0;
  int32_t meta_category = 0;  // 3 key frame, else 4
  int32_t pacer_priority = 4;
  int32_t packet_category = 3;
  bool acked = false;
  int64_t frame_id = -1;
};

class RtpPacketHistory {
 public:
  static constexpr size_t kMaxCapacity = 2000;
  static constexpr int64_t kMinPacketDurationMs = 1000;
  static constexpr int64_t kMaxPaddingAgeMs = 200;
  static constexpr size_t kMinPaddingPacketSize = 300;

  RtpPacketHistory(const VXClock* clock, const CongestionControlConfig& config);
  ~RtpPacketHistory();
  RtpPacketHistory(const RtpPacketHistory&) = delete;
  RtpPacketHistory& operator=(const RtpPacketHistory&) = delete;

  void set_store_status(HistoryMode mode, size_t number_to_store, bool cull_on_ack);
  HistoryMode get_store_mode();
  size_t number_to_store();
  void set_rtt(int64_t rtt_ms);
  void apply_config(const CongestionControlConfig& config);

  void put_packet(std::unique_ptr<VXNetRtpPacket> packet, int32_t allow_retransmission,
                  std::optional<int64_t> send_time_ms, int32_t pacer_priority,
                  int32_t packet_category);
  std::unique_ptr<VXNetRtpPacket> get_packet_and_mark_sent(uint16_t sequence_number,
                                                           bool retransmission,
                                                           bool skip_timing_check);
  // Runs `visit` on the stored packet under the lock (nothing when absent).
  template <class Visit>
  bool peek_packet(uint16_t sequence_number, Visit visit) {
    std::lock_guard<std::mutex> guard(lock_);
    if (mode_ == HistoryMode::kOff) return false;
    auto it = packets_.find(sequence_number);
    if (it == packets_.end() || !it->second.packet) return false;
    visit(*it->second.packet);
    return true;
  }
  std::optional<PacketState> get_packet_state(uint16_t sequence_number);
  void get_all_packet_states(std::vector<PacketState>* states);
  std::unique_ptr<VXNetRtpPacket> get_best_fitting_packet(size_t size, bool skip_freshness_check);
  void mark_acked(uint16_t sequence_number);
  void remove_packet(uint16_t sequence_number);
  void drop_acknowledged_frames(uint16_t frame);
  // Largest resend span (ms) and retransmission count of the packets removed
  // within the window; 0 each when none.
  void get_retransmit_stats(int64_t window_ms, int32_t* resend_span_ms, int32_t* resend_count);

  size_t size();

 private:
  struct StoredPacket {
    std::optional<int64_t> send_time_ms;
    int64_t first_send_ms = 0;
    uint64_t times_retransmitted = 0;
    int32_t allow_retransmission = 0;
    int32_t pacer_priority = 4;
    int32_t packet_category = 3;
    bool acked = false;
    int64_t frame_id = -1;
    int64_t capture_time_ms = 0;
    std::unique_ptr<VXNetRtpPacket> packet;
  };
  using PacketMap = std::map<uint16_t, StoredPacket>;

  // A sample window on the history's clock.
  class ClockedSampleWindow : public VXSampleWindow {
   public:
    ClockedSampleWindow(const VXClock* clock, uint32_t capacity)
        : VXSampleWindow(capacity), clock_(clock) {
      set_base_ms(clock->now() / 1000000);
    }
    int64_t now_ms() const override { return clock_->now() / 1000000; }

   private:
    const VXClock* clock_;
  };

  int64_t NowMs() const { return clock_->now() / 1000000; }
  void ReadConfig(const CongestionControlConfig& config);
  void CullOldPackets(int64_t now_ms);
  std::unique_ptr<VXNetRtpPacket> RemoveEntry(PacketMap::iterator it);
  bool VerifyResendTiming(const StoredPacket& entry, int64_t now_ms) const;
  static PacketState StateOf(uint16_t sequence_number, const StoredPacket& entry);

  const VXClock* const clock_;
  std::mutex lock_;
  size_t number_to_store_ = 0;
  HistoryMode mode_ = HistoryMode::kOff;
  int64_t rtt_ms_ = -1;
  PacketMap packets_;
  std::map<int64_t, uint16_t> size_index_;
  std::optional<uint16_t> oldest_seq_;
  int32_t max_retransmissions_ = 12;
  int32_t retransmit_window_ms_ = 1000;
  float resend_rtt_factor_ = 0.8f;
  int64_t cull_delay_ms_ = 3000;
  bool drop_acked_ = false;
  uint16_t last_put_seq_ = 0;
  int32_t audio_gap_threshold_ms_ = -1;
  ClockedSampleWindow resend_span_window_;
  ClockedSampleWindow resend_count_window_;
  bool cull_on_ack_ = false;
  int32_t frame_keep_ = 0;
  int64_t last_frame_id_ = -1;
  int64_t last_capture_ms_ = -1;
};

class PacedSenderInterface;
class VXRateLimiter;

// Sends the recent, unacknowledged packets of one audio stream again before
// anybody asks for them, as often as the allocation allows, and answers
// whether a NACKed audio packet may still be resent. No lock of its own: the
// send-side controller calls it under its lock. Times are ms.
class AudioForwardRetransmitter {
 public:
  // What the bandwidth allocation wants of the stream.
  struct Rate {
    uint64_t resends = 0;
    int32_t copies = 0;
    uint32_t allow_delay_ms = 0;
  };

  AudioForwardRetransmitter(PacedSenderInterface* pacer, RtpPacketHistory* history,
                            int64_t capture_offset_ms, VXRateLimiter* rate_limiter,
                            const AudioForwardRetransmitSettings& settings, uint64_t stream_key);

  void apply_settings(const AudioForwardRetransmitSettings& settings);
  void update_rate(const Rate& rate, uint64_t cap, int64_t now_ms);
  void set_rtt(int64_t rtt_ms) { rtt_ms_ = rtt_ms; }
  // Queues the due resends in the pacer; the bytes queued.
  int64_t resend_sweep(int64_t now_ms);
  bool may_resend(int64_t first_send_ms, int64_t now_ms) const;
  int32_t resend_copies() const { return copies_; }
  int64_t active_since_ms() const { return active_since_ms_; }

 private:
  int64_t rtt_ms_ = 0;
  int16_t high_rtt_ms_;
  int32_t resend_spacing_ms_ = 15;
  int32_t max_age_ms_ = 300;
  int64_t rtt_cap_ms_ = 80;
  RtpPacketHistory* history_;
  PacedSenderInterface* pacer_;
  VXRateLimiter* rate_limiter_;
  int64_t capture_offset_ms_;
  int32_t copies_ = 0;
  uint64_t max_resends_ = 0;
  int64_t active_since_ms_ = 0;
  uint64_t stream_key_;
  int64_t allow_delay_ms_;
};

}  // namespace vexa
