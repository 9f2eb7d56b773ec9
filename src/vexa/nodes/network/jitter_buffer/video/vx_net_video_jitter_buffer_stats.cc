// Statistics of the video jitter-buffer node: the stream's records in the
// global context (network figures, network context, frame statistics), the
// NACK module's retransmission callbacks and the frame delay estimator's
// figures. Lock use follows the node's header.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/vx_clock.h"
#include "src/vexa/core/vx_pipeline.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_blocks.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_buffer2.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_delay_estimator.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_object.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_jitter_estimator.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_packet_buffer.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_vcm_timing.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_video_jitter_buffer_node.h"
#include "src/vexa/nodes/network/jitter_buffer/vx_net_nack_module.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"
#include "src/vexa/nodes/network/rtp_packet/vx_rtp_header_extensions.h"

namespace vexa {

bool VXNetVideoJitterBufferNode::find_statistics_records() {
  VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
  recv_info_ =
      context ? context->find_video_recv_info(static_cast<int32_t>(pipeline_id_)) : nullptr;
  decode_info_ =
      context ? context->find_video_decode_info(static_cast<int32_t>(pipeline_id_)) : nullptr;
  if (recv_info_ != nullptr) return true;
  // The four records live in the stream's video-receive record: all are
  // missing together.
  VD_LOGE << "Get video_receive_track_statistics_group nullptr ";
  VD_LOGE << "Get video_recv_subpipeline_context nullptr ";
  VD_LOGE << "Get video_recv_network_static nullptr ";
  VD_LOGE << "Get video_recv_network_context_ nullptr ";
  return false;
}

void VXNetVideoJitterBufferNode::install_nack_statistics() {
  VXVideoRecvInfo* record = recv_info_;
  if (record == nullptr || nack_module_ == nullptr) return;
  VXVideoRecvNetworkStatic* stats = &record->network_static;
  nack_module_->SetRetransmissionCallback([stats](int64_t elapsed_ms, uint32_t retries,
                                                  uint32_t duplicates, uint32_t holes_requested,
                                                  uint32_t entries_cleared) {
    stats->nack_elapsed_histogram.add(static_cast<uint32_t>(std::max<int64_t>(elapsed_ms, 0)));
    {
      std::lock_guard<std::mutex> lock(stats->nack_mutex);
      stats->nack_elapsed_average.update(elapsed_ms);
      stats->nack_retries_max.update(static_cast<int64_t>(retries) * 1000);
      stats->nack_retries_average.update(static_cast<int64_t>(retries) * 1000);
    }
    stats->nack_holes_requested.store(static_cast<int32_t>(holes_requested));
    stats->nack_duplicate_retransmissions.store(static_cast<int32_t>(duplicates));
    stats->nack_entries_cleared.store(static_cast<int32_t>(entries_cleared));
    stats->retransmissions.fetch_add(1);
    stats->nack_callbacks.fetch_add(1);
  });
  nack_module_->SetLateRetransmissionCallback([stats](int64_t elapsed_ms) {
    {
      std::lock_guard<std::mutex> lock(stats->nack_mutex);
      stats->late_retransmit_average.update(elapsed_ms);
    }
    stats->late_retransmissions.fetch_add(1);
  });
}

int64_t VXNetVideoJitterBufferNode::stream_rtt_ms() {
  if (recv_info_ == nullptr) return 100;
  const VXVideoRecvNetworkStatic& stats = recv_info_->network_static;
  if (stats.use_alt_rtt.load()) {
    const int64_t alt = stats.alt_rtt_ms.load();
    return alt == 0 ? 10 : alt;
  }
  const int64_t rtt = stats.rtt_ms.load();
  return rtt == 0 ? 100 : rtt;
}

void VXNetVideoJitterBufferNode::note_packet_statistics(uint16_t seq_num, uint32_t rtp_timestamp,
                                                        int32_t origin, bool stored,
                                                        int64_t now) {
  if (recv_info_ == nullptr) return;
  VXVideoRecvNetworkStatic& stats = recv_info_->network_static;
  std::lock_guard<std::mutex> lock(stats.trackers_mutex);
  if (origin == 4) {
    stats.all_packets.update(seq_num, rtp_timestamp, now, 90);
    stats.media_packets.update(seq_num, rtp_timestamp, now, 90);
    stats.stored_packets.update(seq_num, rtp_timestamp, now, 90);
  } else if (origin == 5) {
    if (stored) stats.stored_packets.update(seq_num, rtp_timestamp, now, 90);
  } else if (stored) {
    stats.media_packets.update(seq_num, rtp_timestamp, now, 90);
    stats.stored_packets.update(seq_num, rtp_timestamp, now, 90);
  }
}

// Under packet_buffer_lock_ (the packet buffer calls back after releasing
// its own lock, still inside the node's insertion).
void VXNetVideoJitterBufferNode::note_assembled_frame(
    const video_coding::VXNetRtpFrameObject& frame, int64_t now) {
  if (recv_info_ == nullptr) return;
  VXVideoReceiveTrackStatistics& group = recv_info_->track_statistics;
  VXVideoRecvNetworkStatic& stats = recv_info_->network_static;
  const int64_t first_packet_ms = frame.FirstPacketReceivedTime();
  if (first_packet_ms > 0) {
    std::lock_guard<std::mutex> lock(group.samples_mutex);
    group.assembly_delay_us.add(static_cast<int32_t>(
        std::clamp<int64_t>((now - first_packet_ms) * 1000, 0, INT32_MAX)));
  }
  group.assembled_frames.fetch_add(1);
  group.assembled_frame_rate.update(1);
  int64_t used = 0;
  uint64_t keys = 0;
  uint64_t deltas = 0;
  video_coding::PacketBufferStats totals;
  for (const auto& buffer : packet_buffers_) {
    if (buffer == nullptr) continue;
    used += static_cast<int64_t>(buffer->UsedSlots());
    uint64_t key = 0;
    uint64_t delta = 0;
    buffer->GetTimestampCounts(&key, &delta);
    keys += key;
    deltas += delta;
    video_coding::PacketBufferStats one;
    buffer->GetStats(&one);
    totals.frames_assembled += one.frames_assembled;
    totals.frames_with_origin6 += one.frames_with_origin6;
    totals.frames_with_origin5 += one.frames_with_origin5;
    totals.frames_with_both += one.frames_with_both;
    totals.lost_frames += one.lost_frames;
  }
  group.used_slots.store(used);
  group.key_timestamps.store(static_cast<int64_t>(keys));
  group.delta_timestamps.store(static_cast<int64_t>(deltas));
  if (deltas == 0 && keys != 0) {
    frame_kind_balance_ = static_cast<int64_t>(keys);
  } else if (keys == 0 && deltas != 0) {
    frame_kind_balance_ = -static_cast<int64_t>(deltas);
  }
  group.frame_kind_balance.store(frame_kind_balance_);
  if (active_frame_delay_estimator() != nullptr) {
    frame_delay_estimator_->OnFrameAssembled(frame.rtp_timestamp_, now);
    apply_frame_delay_estimate(now);
    const VXNetFrameDelayEstimator::Stats report = frame_delay_estimator_->ReadStats();
    const int values[8] = {report.latency_term,     report.assembly_term,
                           report.decode_term,      report.trend_term,
                           report.late_count,       report.incompleteness_pct,
                           report.oldest_incomplete_age_ms, report.trend_code};
    for (size_t i = 0; i < stats.frame_delay_report.size(); ++i) {
      stats.frame_delay_report[i].store(values[i]);
    }
  }
  stats.frames_assembled.update(totals.frames_assembled);
  stats.frames_with_rtx.update(totals.frames_with_origin6);
  stats.frames_with_fec.update(totals.frames_with_origin5);
  stats.frames_with_both.update(totals.frames_with_both);
  stats.frames_recovered.update(static_cast<uint64_t>(totals.frames_with_origin6) +
                                totals.frames_with_origin5 + totals.frames_with_both);
  stats.frames_lost.update(static_cast<uint64_t>(std::max(totals.lost_frames, 0)));
}

void VXNetVideoJitterBufferNode::note_complete_frame() {
  if (recv_info_ == nullptr) return;
  VXVideoReceiveTrackStatistics& group = recv_info_->track_statistics;
  int timings[7] = {0, 0, 0, 0, 0, 0, 0};
  if (timing_ && timing_->ReadTimings(&timings[0], &timings[1], &timings[2], &timings[3],
                                      &timings[4], &timings[5], &timings[6])) {
    // Decode, current delay, target, jitter delay and render delay.
    const int picked[5] = {timings[1], timings[2], timings[3], timings[4], timings[6]};
    for (size_t i = 0; i < group.timings.size(); ++i) group.timings[i].store(picked[i]);
  }
  int32_t filter[5] = {0, 0, 0, 0, 0};
  bool have_filter = false;
  with_jitter_estimator([&](VXNetVCMJitterEstimator* estimator) {
    estimator->get_filter_state(&filter[0], &filter[1], &filter[2], &filter[3], &filter[4]);
    have_filter = true;
  });
  if (have_filter) {
    for (size_t i = 0; i < group.jitter_filter.size(); ++i) group.jitter_filter[i].store(filter[i]);
  }
  group.complete_frames.fetch_add(1);
  group.complete_frame_rate.update(1);
  group.complete_key_frames.store(complete_key_frames_);
  group.complete_delta_frames.store(complete_delta_frames_);
  group.descriptor_kind_frames.store(descriptor_kind_count_);
  {
    std::lock_guard<std::mutex> lock(group.samples_mutex);
    group.frame_buffer_size.add(static_cast<int32_t>(frame_buffer_->Size()));
  }
  group.stalls[0].on_frame();
  const int32_t threshold = video_stall_threshold_ms();
  VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
  if (context != nullptr && !is_screen_content_) {
    context->measurements().reported_stall_threshold_ms.store(static_cast<uint32_t>(threshold));
  }
  group.stalls[4].set_threshold(threshold);
  group.stalls[4].on_frame();
}

void VXNetVideoJitterBufferNode::feed_sequence_window(const VXNetRtpPacket& packet, int64_t now) {
  if (recv_info_ == nullptr || decode_info_ == nullptr) return;
  uint32_t composition = 0;
  if (!GetRtpExtension<CompositionTimeExtension>(packet, composition)) composition = 0;
  const int64_t rtt = recv_info_->network_static.rtt_ms.load();
  std::lock_guard<std::mutex> lock(decode_info_->loss_mutex);
  decode_info_->loss_estimator.update(static_cast<uint32_t>(std::max<int64_t>(rtt, 0)),
                                      packet.SequenceNumber(), packet.Timestamp() - composition,
                                      90, now);
}

int32_t VXNetVideoJitterBufferNode::video_stall_threshold_ms() {
  if (is_screen_content_) return 1500;
  VXGlobalContext* context = pipeline() ? pipeline()->global_context() : nullptr;
  return context ? static_cast<int32_t>(context->settings().network.video_stall_threshold) : 500;
}

void VXNetVideoJitterBufferNode::apply_jitter_parameter_set(int set) {
  const int i = set == 1 ? 1 : 0;
  with_jitter_estimator([&](VXNetVCMJitterEstimator* estimator) {
    estimator->set_low_delay_jitter_up_alpha(0.96f);
    estimator->set_low_delay_noise_std_devs(settings_.low_delay_noise_std_devs[i]);
    estimator->set_low_delay_adaptive_range(150.0f, 400.0f);
    estimator->set_low_delay_max_peek_add_ms(200.0f);
    estimator->set_low_jitter_update_interval_ms(settings_.low_jitter_update_interval_ms[i]);
    estimator->set_max_jitter_by_frame_bps_var_ms(settings_.max_jitter_by_frame_bps_var_ms[i]);
    estimator->set_stall_count_timeout_ms(settings_.stall_count_timeout_ms[i]);
  });
  if (timing_) timing_->SetExtrapolationLimitMs(settings_.limit_extrapolate_localtime_ms[i]);
}

void VXNetVideoJitterBufferNode::configure_frame_delay_estimator(int64_t now) {
  // A set with the estimator off leaves it as it is: not fed, not consulted.
  if (!content_settings_.enable_frame_delay_estimator || frame_delay_estimator_ == nullptr) return;
  frame_delay_estimator_->Reset(now);
  frame_delay_estimator_->Configure(
      VideoFrameDelayEstimatorSettings(content_settings_, settings_.stall_threshold_));
}

VXNetFrameDelayEstimator* VXNetVideoJitterBufferNode::active_frame_delay_estimator() {
  return content_settings_.enable_frame_delay_estimator ? frame_delay_estimator_.get() : nullptr;
}

// Under packet_buffer_lock_: the estimator's delay goes to the timing, its
// frame interval and wait bound to the frame buffer.
void VXNetVideoJitterBufferNode::apply_frame_delay_estimate(int64_t now) {
  if (active_frame_delay_estimator() == nullptr) return;
  const int64_t delay = frame_delay_estimator_->EstimateDelayMs(now);
  if (timing_) timing_->SetFixedTargetDelayMs(static_cast<int>(delay));
  if (frame_buffer_) {
    frame_buffer_->SetFrameIntervalMs(frame_delay_estimator_->FrameIntervalMs());
    frame_buffer_->SetMaxFrameIntervalMs(frame_delay_estimator_->WaitBoundMs());
  }
}

}  // namespace vexa
