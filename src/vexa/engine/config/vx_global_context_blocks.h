// Engine-wide runtime blocks of the global context (vx_global_context.h):
// state that the nodes and the engine write and read and that no
// configuration key fills. Every block lives as long as the context, at a
// fixed address, so nodes may keep pointers into it.
//
// Threads: scalars are atomics (any thread); the statistics objects lock
// themselves (VXRateCounter, VXClampedDelta, VXSeqWindowLoss); the sample
// windows, value history and texts sit behind the mutex of their block.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "src/vexa/core/vx_recv_stats.h"
#include "src/vexa/core/vx_window_stats.h"

namespace vexa {

// Engine-wide statistics counters. Each delta counter hands out the growth
// since its previous read, clamped to [0, its limit].
struct VXEngineCounters {
  static constexpr int32_t kLeadingLimits[2] = {999, 999};
  static constexpr int32_t kMiddleLimits[5] = {9999, 9999, 999999999, 999999999, 9999};
  static constexpr int32_t kTrailingLimits[6] = {40, 99, 99, 99, 99, 99};
  static constexpr size_t kHistorySlots = 10;

  VXClampedDelta leading[2] = {{999, 0, 0}, {999, 0, 0}};
  std::atomic<int64_t> totals[3] = {};
  VXClampedDelta middle[5] = {
      {9999, 0, 0}, {9999, 0, 0}, {999999999, 0, 0}, {999999999, 0, 0}, {9999, 0, 0}};
  VXClampedDelta trailing[6] = {{40, 0, 0}, {99, 0, 0}, {99, 0, 0},
                                {99, 0, 0}, {99, 0, 0}, {99, 0, 0}};

  // The two sample windows (capacity 200) and the value history, under
  // `mutex`.
  mutable std::mutex mutex;
  VXSampleWindow window_a{200};
  VXSampleWindow window_b{200};
  // The last ten values pushed, oldest overwritten first.
  std::array<int64_t, kHistorySlots> history{};
  size_t history_next = 0;
  size_t history_count = 0;

  // Appends to the value history (takes `mutex`).
  void push_history(int64_t value);
  // The held values, oldest first (takes `mutex`).
  std::array<int64_t, kHistorySlots> history_in_order(size_t* count) const;
};

// The pipeline block: engine-wide rates and counters of the network nodes.
struct VXPipelineStats {
  VXPipelineStats();
  VXPipelineStats(const VXPipelineStats&) = delete;
  VXPipelineStats& operator=(const VXPipelineStats&) = delete;

  // Engine-wide bit rates, 100 ms buckets x 20, in this order: RTP packets
  // the send-side congestion node sends, RTP packets the receive pipelines
  // release, RTCP packets the RTCP send node sends, RTCP datagrams the RTCP
  // receive node takes.
  std::unique_ptr<VXRateCounter> send_rate;
  std::unique_ptr<VXRateCounter> receive_rate;
  std::unique_ptr<VXRateCounter> rtcp_send_rate;
  std::unique_ptr<VXRateCounter> rtcp_recv_rate;
  VXEngineCounters engine_counters;
  // Transport-wide sequence numbers of arriving packets (window 300, guard
  // 20): the receive-side congestion node feeds it, the RTCP senders put its
  // loss percentage into their network feedback.
  std::unique_ptr<VXSeqWindowLoss> arrival_history;
  // Network-quality figure the RTCP senders report (reset to 0 when a sender
  // with network-quality reports starts).
  std::atomic<uint32_t> quality_figure{0};
};

// Transport state block A, the network-state record: the send side's
// controller state as the send-side congestion node exports it at each
// statistics tick, read by the engine's report.
struct VXNetworkStateRecord {
  VXNetworkStateRecord();
  VXNetworkStateRecord(const VXNetworkStateRecord&) = delete;
  VXNetworkStateRecord& operator=(const VXNetworkStateRecord&) = delete;

  // False while the controller's last state was not valid.
  std::atomic<bool> state_valid{false};
  // Bit rates (bps).
  std::atomic<uint32_t> requested_bitrate_bps{0};
  std::atomic<uint32_t> min_requested_bitrate_bps{0};
  std::atomic<uint32_t> available_bitrate_bps{0};
  std::atomic<uint32_t> acked_bitrate_bps{0};
  std::atomic<uint32_t> padding_config_bps{0};
  std::atomic<uint32_t> padding_sent_bps{0};
  std::atomic<uint32_t> pacer_drop_bps{0};
  // Loss and residual loss of the uplink in hundredths.
  std::atomic<uint32_t> send_loss_percent{0};
  std::atomic<uint32_t> send_residual_loss_percent{0};
  // Uplink delays (ms) and the round-trip time (ms).
  std::atomic<int32_t> queue_delay_ms{0};
  std::atomic<int32_t> relative_delay_ms{0};
  std::atomic<int32_t> queue_delay_jitter_ms{0};
  std::atomic<int64_t> rtt_ms{0};
  // Delay-based detector reports and probes.
  std::atomic<uint64_t> overuse_report{0};
  std::atomic<uint64_t> passratio_report{0};
  std::atomic<uint32_t> probe_count{0};
  std::atomic<uint32_t> probe_success_count{0};
  // Pacer statistics: queue time (ms), queued packets, expected queue time (ms).
  std::atomic<int64_t> pacer_queue_ms{0};
  std::atomic<int64_t> pacer_queued_packets{0};
  std::atomic<int64_t> pacer_expected_queue_ms{0};
  // The QoS feedback observer's latest figure.
  std::atomic<int64_t> qos_feedback_figure{0};
  // Time (ms) of the last export.
  std::atomic<int64_t> last_update_ms{0};
  // Engine-wide rate of the network state (500 ms buckets x 4).
  std::unique_ptr<VXRateCounter> engine_rate;

  void set_connection_type(const std::string& text);
  std::string connection_type() const;

  // The controller's component estimates (bps) and its delay detector state.
  std::atomic<int32_t> delay_based_bps{0};
  std::atomic<int32_t> loss_based_bps{0};
  std::atomic<int32_t> receiver_estimate_bps{0};
  std::atomic<int32_t> prober_target_bps{0};
  std::atomic<int32_t> delay_detector_state{0};
  // The remote quality figure × 100.
  std::atomic<uint32_t> remote_loss_percent{0};
  // Totals over the exports.
  std::atomic<int64_t> loss_decrease_count{0};
  std::atomic<int64_t> estimate_decrease_count{0};
  // The pacer's queue size (bytes) at the last export.
  std::atomic<int64_t> pacer_queue_bytes{0};
  // Round-trip times in 1..999999 ms, one per export; guarded by rtt_window_mutex.
  std::mutex rtt_window_mutex;
  VXSampleWindow rtt_window{150};
  // Video send rates (bps) bandwidth allocation gave, one per statistics
  // tick and video sub-pipeline; guarded by video_send_rate_mutex.
  std::mutex video_send_rate_mutex;
  VXSampleWindow video_send_rate_history{150};

 private:
  mutable std::mutex mutex_;
  std::string connection_type_;
};

// Transport state block B, the transport summary: the receive side's
// figures and the summary counter the report takes and resets each cycle.
struct VXTransportSummary {
  VXTransportSummary();
  VXTransportSummary(const VXTransportSummary&) = delete;
  VXTransportSummary& operator=(const VXTransportSummary&) = delete;

  // Downlink loss in hundredths and downlink queue-delay jitter (ms).
  std::atomic<uint32_t> recv_loss_percent{0};
  std::atomic<int32_t> recv_queue_delay_jitter_ms{0};
  // Local bandwidth estimates (kbps) with their classifier states.
  std::atomic<int32_t> local_tx_bwe_kbps{0};
  std::atomic<int32_t> local_tx_bwe_status{0};
  std::atomic<int32_t> local_rx_bwe_kbps{0};
  std::atomic<int32_t> local_rx_bwe_status{0};
  std::atomic<uint32_t> downlink_send_side_bwe_kbps{0};
  // Time (ms) the receive side last wrote the block, 0 never.
  std::atomic<int64_t> last_update_ms{0};
  std::atomic<bool> valid{false};
  // Engine-wide rate of the transport summary (500 ms buckets x 4).
  std::unique_ptr<VXRateCounter> engine_rate;

  void count_event() { events_.fetch_add(1); }
  // The count since the previous take, reset in one exchange.
  uint32_t take_events() { return events_.exchange(0); }

  void set_text(const std::string& text);
  std::string text() const;

 private:
  std::atomic<uint32_t> events_{0};
  mutable std::mutex mutex_;
  std::string text_;
};

// Engine-wide measurements the nodes write and read.
struct VXEngineMeasurements {
  // The video stall threshold (ms) last applied by a node that records
  // frames on a stall counter; the engine's statistics read it.
  std::atomic<uint32_t> reported_stall_threshold_ms{0};
  // Round-trip time (ms) the key-frame decisions use.
  std::atomic<int64_t> round_trip_ms{0};
  // Time (ms) of the last report cycle, 0 none.
  std::atomic<int64_t> last_report_ms{0};
  // Send bandwidth and received original bandwidth (kbps) the report hands
  // to the network-quality evaluator.
  std::atomic<double> send_bandwidth_kbps{0};
  std::atomic<double> recv_bandwidth_kbps{0};
};

// Runtime flags of the nodes that follow the statistics switches.
struct VXNodeRuntimeFlags {
  // Local audio is muted; the audio jitter buffers time the mute.
  std::atomic<bool> local_mute{false};

  // Remote audio streams by track id with their muted flags.
  void set_remote_audio_muted(int32_t id, bool muted);
  void erase_remote_audio(int32_t id);
  std::map<int32_t, bool> remote_audio_muted() const;

 private:
  mutable std::mutex mutex_;
  std::map<int32_t, bool> remote_audio_muted_;
};

}  // namespace vexa
