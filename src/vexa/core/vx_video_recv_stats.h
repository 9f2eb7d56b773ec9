#pragma once

// Receive-side records of one received video stream, kept in the stream's
// video-receive record of the global context. The video jitter-buffer node
// and its frame buffer write them; the statistics report and audio/video
// synchronisation read them.
//
// Threads: written on the pushing (network) thread and the decode thread,
// read on the statistics thread. Single values are atomics; the trackers and
// accumulators, which are not locked themselves, sit behind the mutex named
// beside them.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "src/vexa/core/vx_recv_stats.h"
#include "src/vexa/core/vx_stall_counter.h"
#include "src/vexa/core/vx_window_stats.h"

namespace vexa {

// Five interval buckets: below 20, 200, 500 and 1000 ms, and 1000 ms or more.
class VXIntervalBuckets {
 public:
  static constexpr int kBuckets = 5;
  static int BucketOf(int64_t interval_ms) {
    if (interval_ms < 20) return 0;
    if (interval_ms < 200) return 1;
    if (interval_ms < 500) return 2;
    if (interval_ms < 1000) return 3;
    return 4;
  }
  void count(int64_t interval_ms) { buckets_[BucketOf(interval_ms)].fetch_add(1); }
  int64_t bucket(int index) const {
    return index >= 0 && index < kBuckets ? buckets_[index].load() : 0;
  }

 private:
  std::array<std::atomic<int64_t>, kBuckets> buckets_{};
};

// Network-side figures of the stream (`video_recv_network_static`).
struct VXVideoRecvNetworkStatic {
  // The NACK timer of the jitter buffer runs (set at creation, cleared after
  // a long silence, set again by the next packet).
  std::atomic<bool> nack_timer_running{false};
  // Round-trip time (ms) and the alternative one the node uses when its flag
  // is set; written by the RTCP side.
  std::atomic<int64_t> rtt_ms{0};
  std::atomic<int64_t> alt_rtt_ms{0};
  std::atomic<bool> use_alt_rtt{false};
  // Interarrival jitter in RTP units.
  std::atomic<int32_t> interarrival_jitter{0};
  // Receive-statistics trackers of all, media and stored packets, under
  // `trackers_mutex`.
  std::mutex trackers_mutex;
  VXResidualLossRing all_packets;
  VXResidualLossRing media_packets;
  VXResidualLossRing stored_packets;
  // Loss of the stream in percent (written by the receive statistics).
  std::atomic<int32_t> loss_percent{0};

  // Retransmission statistics of the NACK module. The accumulators and
  // trackers are under `nack_mutex`.
  std::mutex nack_mutex;
  VXHistogramWindow nack_elapsed_histogram{3000, 1000, 10};
  VXIntervalSum nack_elapsed_average;
  VXIntervalMax nack_retries_max;  // retries × 1000
  VXIntervalSum nack_retries_average;
  VXIntervalSum late_retransmit_average;
  std::atomic<int32_t> nack_holes_requested{0};
  std::atomic<int32_t> nack_duplicate_retransmissions{0};
  std::atomic<int32_t> nack_entries_cleared{0};
  std::atomic<int64_t> retransmissions{0};
  std::atomic<int64_t> late_retransmissions{0};
  std::atomic<int64_t> nack_callbacks{0};

  // Frame descriptor of the newest frame start: frame number (mod 4095),
  // the descriptor's sequence number and the RTP timestamp.
  std::atomic<int32_t> descriptor_frame_number{0};
  std::atomic<int32_t> descriptor_sequence_number{0};
  std::atomic<uint32_t> descriptor_rtp_timestamp{0};
  // The frame delay estimator's eight report values.
  std::array<std::atomic<int64_t>, 8> frame_delay_report{};
  // Frames assembled, with retransmitted packets, with FEC-recovered
  // packets, with both, the last three together, and lost frames.
  VXRateCounter frames_assembled{100, 20};
  VXRateCounter frames_with_rtx{100, 20};
  VXRateCounter frames_with_fec{100, 20};
  VXRateCounter frames_with_both{100, 20};
  VXRateCounter frames_recovered{100, 20};
  VXRateCounter frames_lost{100, 20};
  // Bits of the frames handed to the decoder.
  VXRateCounter received_bits{100, 20};

  // Frame buffer figures.
  std::atomic<int64_t> insert_invalid_count{0};
  std::atomic<int64_t> insert_late_count{0};
  std::atomic<int64_t> insert_undecodable_count{0};
  std::atomic<int64_t> insert_full_count{0};
  std::atomic<int64_t> insert_dropped_count{0};
  std::atomic<int64_t> release_dropped_count{0};
  std::array<std::atomic<int64_t>, 4> skip_reason_counts{};  // reasons 1, 2, 4, 8
  VXIntervalBuckets insert_interval_histogram;
  VXIntervalBuckets output_interval_histogram;
  // Under `frame_buffer_mutex`.
  std::mutex frame_buffer_mutex;
  VXIntervalMax release_call_gap_max;
  VXIntervalMin release_call_gap_min;
  VXIntervalSum release_call_gap_average;
  VXIntervalSum ltr_gap_count;
  VXIntervalSum ltr_ack_count;
  VXIntervalSum ltr_repeat_count;
  std::atomic<uint16_t> last_acked_picture_id{0};
  std::atomic<int32_t> flexible_normal_count{0};
  std::atomic<int32_t> flexible_accelerate_count{0};
  std::atomic<int32_t> flexible_decelerate_count{0};
  std::atomic<int32_t> buffered_duration_ms{0};
  std::atomic<int32_t> target_delay_ms{0};
};

// The stream's network context (`video_recv_network_context_`).
struct VXVideoRecvNetworkContext {
  // 0 none, 1 or 2 (2: audience).
  std::atomic<int32_t> role{0};
  // Loss fraction of the last snapshot, 1/255 units.
  std::atomic<int32_t> loss_fraction{0};
  std::atomic<bool> ntp_estimate_valid{false};
  std::atomic<int64_t> ntp_estimate_ms{0};
  // The last continuous sequence number (-1 none), written by the node.
  std::atomic<int32_t> last_continuous_seq{-1};
};

// Frame statistics of the stream (`video_receive_track_statistics_group`).
struct VXVideoReceiveTrackStatistics {
  // Distinct frame timestamps received, and their rate.
  std::atomic<int64_t> received_frame_timestamps{0};
  VXRateCounter frame_timestamp_rate{100, 20};
  // Frames the packet buffers assembled; the frame buffer reads the rate.
  std::atomic<int64_t> assembled_frames{0};
  VXRateCounter assembled_frame_rate{100, 20};
  // Frames handed to the frame buffer; the frame buffer reads the rate.
  std::atomic<int64_t> complete_frames{0};
  VXRateCounter complete_frame_rate{100, 20};
  std::atomic<int64_t> complete_key_frames{0};
  std::atomic<int64_t> complete_delta_frames{0};
  std::atomic<int64_t> descriptor_kind_frames{0};
  // Packet-buffer occupancy summed over the stream indexes at the last
  // assembled frame, and the signed key/delta balance.
  std::atomic<int64_t> used_slots{0};
  std::atomic<int64_t> key_timestamps{0};
  std::atomic<int64_t> delta_timestamps{0};
  std::atomic<int64_t> frame_kind_balance{0};
  // The timing's five values and the jitter filter's five at the last
  // complete frame.
  std::array<std::atomic<int64_t>, 5> timings{};
  std::array<std::atomic<int64_t>, 5> jitter_filter{};
  // Samplers under `samples_mutex`: first packet to assembled frame (µs),
  // frame buffer size, layer (temporal id + 1) of released frames, and the
  // arrival-to-playout delay (µs) quick synchronisation reads.
  std::mutex samples_mutex;
  VXSampleWindow assembly_delay_us{150};
  VXSampleWindow frame_buffer_size{150};
  VXSampleWindow released_layers{150};
  VXSampleWindow playout_delay_us{150};
  // Stall counters: all six note packets; 0 counts complete frames at
  // 500 ms, 4 at the stream's stall threshold (1500 ms for screen content).
  static constexpr int kStallCounters = 6;
  VXStallCounter stalls[kStallCounters] = {VXStallCounter(500), VXStallCounter(500),
                                           VXStallCounter(500), VXStallCounter(500),
                                           VXStallCounter(500), VXStallCounter(500)};
  // Synchronisation figures of the last run (ms): audio current delay,
  // video sync delay, relative delay, audio and video NTP estimates, the
  // cross-device flag and both targets.
  std::atomic<int32_t> sync_audio_current_delay{0};
  std::atomic<int32_t> sync_video_delay{0};
  std::atomic<int32_t> sync_relative_delay{0};
  std::atomic<int64_t> sync_audio_ntp_ms{0};
  std::atomic<int64_t> sync_video_ntp_ms{0};
  std::atomic<bool> sync_cross_device{false};
  std::atomic<int32_t> sync_audio_target{0};
  std::atomic<int32_t> sync_video_target{0};
};

}  // namespace vexa
