#pragma once

// Receive-side NACK generator of one RTP stream: told every arriving
// sequence number, it lists the missing ones, requests them through a
// `NackSender` when due (by sequence progress or by time, with resend
// intervals and a retry limit), asks the `KeyFrameRequestSender` for a key
// frame when its list overflows, and keeps the reordering statistics that set
// how long a gap waits before its first request.
//
// Thread: any. One re-entrant lock guards the state. `IncomingPacket` calls
// the senders and the callbacks while holding it; `Process` releases it
// before `SendNack`. Lock order for owners: take the owner's NACK lock, then
// call in; never call in while holding a lock that the senders take.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/base/vx_net_histogram.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_jitter_buffer_callbacks.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_seq_num_util.h"

namespace vexa {

struct NackEntry {
  uint16_t seq_num = 0;
  uint16_t send_at_seq_num = 0;
  int64_t created_at_ms = 0;
  int64_t sent_at_ms = -1;
  int32_t retries = 0;
  bool filled = false;
  bool advanced = false;
};

class VXNetNackModule {
 public:
  // Packet kinds.
  static constexpr int kKindPadding = 0;
  static constexpr int kKindRecovered = 2;
  static constexpr int kKindMedia = 3;
  static constexpr int kKindFecRecovered = 4;
  static constexpr int kKindRetransmitted = 5;

  using RetransmissionCallback =
      std::function<void(int64_t elapsed_ms, uint32_t retries, uint32_t duplicates,
                         uint32_t holes_requested, uint32_t entries_cleared)>;
  using LateRetransmissionCallback = std::function<void(int64_t elapsed_ms)>;

  // `key_frame_request_sender` may be null.
  VXNetNackModule(const VXClock* clock, NackSender* nack_sender,
                  KeyFrameRequestSender* key_frame_request_sender);

  // Returns the requests already sent for `seq` when it fills a listed hole.
  int IncomingPacket(uint16_t seq, bool is_keyframe, int kind, int frame_first_seq = -1,
                     int frame_last_seq = -1);
  void AddRecoveredPackets(uint16_t first, uint16_t count);
  void ForgetUpTo(uint16_t seq);
  void Reset();
  void Process();
  void ProcessScheduled();
  int64_t MsUntilNextProcess();

  void SetRtt(int64_t rtt_ms);
  void SetJitter(int64_t jitter_ms);
  uint16_t NewestSeqNum();
  int NackListSize();
  std::vector<NackEntry> NackList();
  void SetRetransmissionCallback(RetransmissionCallback callback);
  void SetLateRetransmissionCallback(LateRetransmissionCallback callback);

  void SetMaxRetries(int32_t v);
  void SetMinResendIntervalMs(int64_t v);
  void SetMaxPacketAge(uint16_t v) { max_packet_age_ = v; }
  void SetMaxNackListSize(size_t v) { max_nack_list_size_ = v; }
  void SetMaxReorderingSeqNum(int32_t v);
  void SetAdvancedNack(bool on) { advanced_nack_ = on; }
  void SetScreenShareMode(bool on) { screen_share_ = on; }
  void SetReorderStatsEnabled(bool on) { reorder_stats_enabled_ = on; }
  void SetMaxListAgeMs(int64_t v);
  int64_t max_list_age_ms() const { return max_list_age_ms_; }
  int32_t max_retries() const { return max_retries_; }
  int64_t min_resend_interval_ms() const { return min_resend_interval_ms_; }
  uint16_t max_packet_age() const { return max_packet_age_; }
  size_t max_nack_list_size() const { return max_nack_list_size_; }

  uint32_t holes_requested();
  uint32_t duplicate_retransmissions();
  uint32_t entries_cleared();
  size_t HistorySize();

 private:
  using SeqSet = std::set<uint16_t, video_coding::DescendingSeqNumComp<uint16_t>>;
  enum Mode { kBySeq = 0, kByTime = 1, kBoth = 2 };

  int64_t NowMs() const { return clock_->now() / 1000000; }
  void AddMissingRange(uint16_t start, uint16_t end, bool advanced, int64_t now);
  std::vector<uint16_t> CollectDueNacks(Mode mode, int64_t now);
  void UpdateReorderStats(uint16_t seq, int64_t now);
  int PacketsToWait(float share, int64_t now) const;
  void ForgetUpToLocked(uint16_t seq);
  int FillHole(uint16_t seq, int kind, int64_t now);

  const VXClock* clock_;
  NackSender* const nack_sender_;
  KeyFrameRequestSender* const key_frame_request_sender_;
  std::recursive_mutex lock_;
  std::map<uint16_t, NackEntry, video_coding::DescendingSeqNumComp<uint16_t>> nack_list_;
  SeqSet keyframe_list_;
  SeqSet recovered_list_;
  std::map<uint16_t, NackEntry, video_coding::DescendingSeqNumComp<uint16_t>> history_;
  VXNetHistogram reorder_histogram_{5, 128};
  bool initialized_ = false;
  int64_t rtt_ms_ = 80;
  int64_t jitter_ms_ = 0;
  uint16_t newest_seq_num_ = 0;
  uint16_t lowest_seen_ = 0;
  int64_t first_packet_time_ms_ = 0;
  bool backfill_open_ = false;
  uint16_t last_in_order_seq_ = 0;
  int32_t frame_last_seq_ = -1;
  int64_t last_in_order_time_ms_ = 0;
  uint16_t tail_handled_ = 0;
  int64_t next_process_time_ms_ = -1;
  const int64_t first_request_delay_ms_ = 20;
  RetransmissionCallback retransmission_callback_;
  LateRetransmissionCallback late_retransmission_callback_;
  uint32_t holes_requested_ = 0;
  uint32_t duplicate_retransmissions_ = 0;
  uint32_t entries_cleared_ = 0;
  int32_t big_jump_run_ = 0;
  int64_t last_reorder_sample_ms_ = 0;
  int32_t removal_count_ = 0;
  int64_t last_removal_log_ms_ = 0;

  int32_t max_retries_ = 15;
  int64_t min_resend_interval_ms_ = 0;
  uint16_t max_packet_age_ = 2000;
  size_t max_nack_list_size_ = 1000;
  int32_t max_reordering_seq_num_ = 200;
  bool advanced_nack_ = false;
  bool screen_share_ = false;
  bool reorder_stats_enabled_ = true;
  int64_t max_list_age_ms_ = 3000;
};

}  // namespace vexa
