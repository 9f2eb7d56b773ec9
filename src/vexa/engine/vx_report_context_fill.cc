// The report cycle's reading of the global context: the network figures
// that the nodes of a track's pipelines keep in its records (packets, bytes
// and bitrates by packet kind, round trip, jitter, loss, requests) go into
// the track's snapshot. A stream whose nodes have counted nothing yet keeps
// the figures it holds, so figures stored from elsewhere (the audio engine,
// the encoder) are not wiped by an idle network path.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>

#include "src/vexa/core/vx_window_stats.h"
#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_blocks.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/vx_report_manager.h"
#include "src/vexa/engine/vx_report_quality.h"

namespace vexa {
namespace {

// Bitrates are read over the last two seconds.
constexpr int64_t kReportRateWindowMs = 2000;

int32_t ReportFillRate(VXRateCounter& counter) {
  const double bps = counter.rate(kReportRateWindowMs);
  return static_cast<int32_t>(std::clamp(bps, 0.0, 2147483647.0));
}

int32_t ReportFillRate(const std::shared_ptr<VXRateCounter>& counter) {
  return counter ? ReportFillRate(*counter) : 0;
}

uint32_t ReportFillCount(int64_t value) {
  return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, UINT32_MAX));
}

// What the receive path counted for a stream, in the fields both receive
// snapshots share.
struct ReportFillReceived {
  int32_t media = 0, fec = 0, retransmission = 0;
  uint32_t packets = 0, media_packets = 0, fec_packets = 0, rtx_packets = 0;
  uint64_t bytes = 0;
  uint32_t jitter = 0;
  double fraction_lost = 0;
  uint32_t rtt = 0;
  uint32_t e2e_delay = 0;
};

bool ReportFillReadReceived(VXPipelineInfo& pipeline, ReportFillReceived* out) {
  VXStreamReceiveStats& stats = pipeline.recv_stats;
  if (stats.total_packets.load() <= 0) return false;
  out->media = ReportFillRate(stats.media_rate);
  out->fec = ReportFillRate(stats.fec_rate);
  out->retransmission = ReportFillRate(stats.rtx_rate);
  out->packets = ReportFillCount(stats.total_packets.load());
  out->media_packets = ReportFillCount(stats.media_packets.load());
  out->fec_packets = ReportFillCount(stats.fec_packets.load());
  out->rtx_packets = ReportFillCount(stats.rtx_packets.load());
  out->bytes = static_cast<uint64_t>(std::max<int64_t>(stats.total_size.load(), 0));
  {
    std::lock_guard<std::mutex> lock(stats.mutex);
    out->jitter = ReportFillCount(stats.jitter.jitter_ms());
  }
  // A peek leaves the interval of the RTCP receiver reports running.
  out->fraction_lost = stats.tracker.peek().fraction_lost / 255.0;
  out->rtt = pipeline.rtt_ms.load();
  {
    std::lock_guard<std::mutex> lock(pipeline.e2e_mutex);
    out->e2e_delay = ReportFillCount(pipeline.e2e_delay.average_within(kReportRateWindowMs));
  }
  return true;
}

// Totals over a sending track's layers; false when nothing was sent.
bool ReportFillAnySent(VXPipelineInfo& pipeline) {
  std::lock_guard<std::mutex> lock(pipeline.send_stats_mutex);
  for (const VXSendLayerStats& layer : pipeline.send_layers) {
    if (layer.packets != 0) return true;
  }
  return false;
}

}  // namespace

void VXReportManager::fill_audio_send_stream(uint32_t id, AudioSendStreamSnapshot* out) {
  VXPipelineInfo* pipeline = context_->find_pipeline_info(static_cast<int32_t>(id));
  if (pipeline == nullptr || !ReportFillAnySent(*pipeline)) return;
  {
    std::lock_guard<std::mutex> lock(pipeline->send_stats_mutex);
    if (pipeline->send_layers.empty()) return;
    const VXSendLayerStats& layer = pipeline->send_layers[0];
    out->mediaBitratebps = ReportFillRate(layer.type_rates[0]);
    out->fecBitratebps = ReportFillRate(layer.type_rates[1]);
    out->retransmitBitratebps = ReportFillRate(layer.type_rates[2]);
    out->packetsSent = ReportFillCount(static_cast<int64_t>(layer.packets));
    out->bytesSent = ReportFillCount(static_cast<int64_t>(layer.bytes));
  }
  out->transmitBitratebps = ReportFillRate(*pipeline->send_rate);
  out->rtt = pipeline->rtt_ms.load();
  out->net_jitter = pipeline->jitter_ms.load();
  out->fractionLost = pipeline->loss_ratio.load();
  out->nackCount = pipeline->nack_packets.load();
  out->stream_sync_info_count = pipeline->sync_info_packets.load();
}

void VXReportManager::fill_audio_receive_stream(uint32_t id, AudioReceiveStreamSnapshot* out) {
  VXPipelineInfo* pipeline = context_->find_pipeline_info(static_cast<int32_t>(id));
  ReportFillReceived received;
  if (pipeline == nullptr || !ReportFillReadReceived(*pipeline, &received)) return;
  out->recvMediaBitratebps = received.media;
  out->recvFecBitratebps = received.fec;
  out->recvRetransmitBitratebps = received.retransmission;
  out->packetsReceived = received.packets;
  out->bytesReceived = received.bytes;
  out->jitter = received.jitter;
  out->fractionLost = received.fraction_lost;
  out->rttms = received.rtt;
  out->e2eDelayMS = received.e2e_delay;
  // Packets that came back through retransmission.
  out->nack_recovered = received.rtx_packets;
}

void VXReportManager::fill_video_send_stream(uint32_t id, VideoSendStreamSnapshot* out) {
  VXPipelineInfo* pipeline = context_->find_pipeline_info(static_cast<int32_t>(id));
  if (pipeline == nullptr || !ReportFillAnySent(*pipeline)) return;
  {
    std::lock_guard<std::mutex> lock(pipeline->send_stats_mutex);
    const size_t count = pipeline->send_layers.size();
    if (out->send_layers.size() < count) out->send_layers.resize(count);
    for (size_t i = 0; i < count; ++i) {
      const VXSendLayerStats& layer = pipeline->send_layers[i];
      VideoSendLayer& sent = out->send_layers[i];
      sent.mediaBitratebps = static_cast<uint32_t>(ReportFillRate(layer.type_rates[0]));
      sent.fecBitratebps = static_cast<uint32_t>(ReportFillRate(layer.type_rates[1]));
      sent.retransmitBitratebps = static_cast<uint32_t>(ReportFillRate(layer.type_rates[2]));
      sent.bytesSent = ReportFillCount(static_cast<int64_t>(layer.bytes));
      sent.sendRtpPackets = ReportFillCount(static_cast<int64_t>(layer.packets));
      sent.packetsMediaSent = ReportFillCount(static_cast<int64_t>(layer.type_packets[0]));
      sent.packetsFecSent = ReportFillCount(static_cast<int64_t>(layer.type_packets[1]));
      sent.packetsRetransmitSent = ReportFillCount(static_cast<int64_t>(layer.type_packets[2]));
    }
  }
  out->rtt = pipeline->rtt_ms.load();
  out->net_jitter = pipeline->jitter_ms.load();
  out->fractionLost = pipeline->loss_ratio.load();
  out->nackCount = pipeline->nack_packets.load();
  out->firCount = pipeline->fir_requests.load();
  out->pliCount = pipeline->pli_requests.load();
}

bool VXReportManager::fill_video_receive_stream(uint32_t id, VideoReceiveStreamSnapshot* out) {
  VXPipelineInfo* pipeline = context_->find_pipeline_info(static_cast<int32_t>(id));
  if (pipeline == nullptr) return false;
  ReportFillReceived received;
  if (!ReportFillReadReceived(*pipeline, &received)) return true;
  out->recvMediaBitratebps = received.media;
  out->recvFecBitratebps = received.fec;
  out->recvRetransmitBitratebps = received.retransmission;
  out->packetsReceived = received.packets;
  out->packetsMediaReceived = received.media_packets;
  out->packetsFecReceived = received.fec_packets;
  out->packetsRetransmitReceived = received.rtx_packets;
  out->bytesReceived = received.bytes;
  out->jitter = received.jitter;
  out->fractionLost = received.fraction_lost;
  out->rttms = received.rtt;
  out->e2eDelayMS = received.e2e_delay;
  out->fec_recovered =
      ReportFillCount(static_cast<int64_t>(pipeline->fec_recv.recovered_packets.load()));
  if (VXVideoDecodeInfo* decode = context_->find_video_decode_info(static_cast<int32_t>(id))) {
    out->framesDecoded = ReportFillCount(static_cast<int64_t>(decode->output_frame_count.load()));
    out->dec_input_frames = ReportFillCount(static_cast<int64_t>(decode->input_frame_count.load()));
    out->frameWidth = ReportFillCount(decode->width.load());
    out->frameHeight = ReportFillCount(decode->height.load());
    out->framerateDecoded = ReportFillCount(ReportFillRate(*decode->decoded_frames));
    out->framerateRcvd = ReportFillRate(*decode->received_frames);
    out->pliCount = decode->key_frame_requests.load();
    const std::string decoder = decode->decoder_name();
    if (!decoder.empty()) out->codecImplementationName = decoder;
  }
  return true;
}

void VXReportManager::fill_audio_send_record(uint32_t id, VXAudioSendStreamStats* record) {
  VXPipelineInfo* pipeline = context_->find_pipeline_info(static_cast<int32_t>(id));
  if (pipeline == nullptr) return;
  std::lock_guard<std::mutex> lock(pipeline->send_stats_mutex);
  if (pipeline->send_layers.empty() || pipeline->send_layers[0].packets == 0) return;
  const VXSendLayerStats& layer = pipeline->send_layers[0];
  record->seq_gap_media = layer.max_sequence_step[0];
  record->seq_gap_fec = layer.max_sequence_step[1];
  record->seq_gap_rtx = layer.max_sequence_step[2];
}

void VXReportManager::fill_audio_receive_record(uint32_t id, VXAudioRecvStreamStats* record) {
  VXPipelineInfo* pipeline = context_->find_pipeline_info(static_cast<int32_t>(id));
  if (pipeline == nullptr || pipeline->recv_stats.total_packets.load() <= 0) return;
  record->fec_recovered =
      ReportFillCount(static_cast<int64_t>(pipeline->fec_recv.recovered_packets.load()));
}

void VXReportManager::fill_transport(TransportStatsSnapshot* out) {
  // Counters that have never counted leave the stored figure.
  if (context_->rtcp_send_rate->total() != 0) {
    out->rtcp_send_bitrate = static_cast<uint32_t>(ReportFillRate(*context_->rtcp_send_rate));
  }
  if (context_->rtcp_recv_rate->total() != 0) {
    out->rtcp_recv_bitrate = static_cast<uint32_t>(ReportFillRate(*context_->rtcp_recv_rate));
  }
  // The send side's estimate is the available bitrate.
  if (context_->send_side_estimate_bps.load() != 0) {
    out->gcc_available_bandwidth = context_->send_side_estimate_bps.load();
  }
  out->is_p2p = out->is_p2p || context_->is_p2p_connected.load();
  out->srtp_unprotect_errors = std::max<uint32_t>(
      out->srtp_unprotect_errors, ReportFillCount(context_->rtp_unprotect_failures.load()));
  out->srtcp_unprotect_errors = std::max<uint32_t>(
      out->srtcp_unprotect_errors, ReportFillCount(context_->rtcp_unprotect_failures.load()));
  // The send side's exported controller state, while it is valid.
  const VXNetworkStateRecord& network = context_->network_state();
  if (network.state_valid.load()) {
    out->gcc_request_bitrate = network.requested_bitrate_bps.load();
    out->gcc_min_req_bitrate = network.min_requested_bitrate_bps.load();
    out->gcc_ack_bitrate = network.acked_bitrate_bps.load();
    out->gcc_overuse_report = network.overuse_report.load();
    out->gcc_passratio_report = network.passratio_report.load();
    out->probe_count = network.probe_count.load();
    out->probe_success_count = network.probe_success_count.load();
    out->send_net_loss_percent = network.send_loss_percent.load();
    out->send_residual_loss_percent = network.send_residual_loss_percent.load();
    out->padding_bitrate_cfg_bps = network.padding_config_bps.load();
    out->padding_bitrate_out_bps = network.padding_sent_bps.load();
    out->pacer_drop_rate_bps = network.pacer_drop_bps.load();
    out->send_qdelay_jitter = network.queue_delay_jitter_ms.load();
  }
  // The receive side's figures, once it has written them.
  const VXTransportSummary& summary = context_->transport_summary();
  if (summary.valid.load()) {
    out->recv_net_loss_percent = summary.recv_loss_percent.load();
    out->recv_qdelay_jitter = summary.recv_queue_delay_jitter_ms.load();
    out->downlink_send_side_bwe_kbps = summary.downlink_send_side_bwe_kbps.load();
  }
  if (const uint32_t stall = context_->measurements().reported_stall_threshold_ms.load()) {
    out->video_stall_threshold = stall;
  }
}

void VXReportManager::take_receive_pipeline_counters(uint32_t id) {
  VXPipelineInfo* pipeline = context_->find_pipeline_info(static_cast<int32_t>(id));
  if (pipeline == nullptr) return;
  dn_qdly_jitter_ = std::max(dn_qdly_jitter_, pipeline->downlink_qdelay_jitter.load());
  const int32_t forced = pipeline->forced_downlink_qdelay_jitter.load();
  if (forced != 0) dn_qdly_jitter_ = forced;
  // The receive figure, then its override: a later non-zero figure wins.
  for (const std::atomic<int32_t>& bandwidth : pipeline->original_bandwidth) {
    const int32_t value = bandwidth.load();
    if (value != 0) rx_ori_bw_ = value;
  }
}

void VXReportManager::fill_video_receive_record(
    const VXReportStream& stream, const VideoReceiveStreamSnapshot& snapshot,
    VXVideoRecvStreamStats* record, std::unordered_map<uint32_t, FecGroupTotals>* fec_totals,
    VXRemoteQuality* remote) {
  const int32_t id = static_cast<int32_t>(stream.id);
  // The jitter buffer's stall counters are taken once per report: the
  // camera counter (complete frames, 500 ms) rates the stream, the entry's
  // own kind is printed (screen: the counter at the stall threshold).
  uint32_t camera_count = 0, period_ms = 0;
  if (VXVideoRecvInfo* info = context_->find_video_recv_info(id)) {
    VXStallCounter* stalls = info->track_statistics.stalls;
    const int32_t camera = stalls[0].take_stats();
    const int32_t screen = stalls[4].take_stats();
    period_ms = stalls[0].elapsed_since_last_call();
    const int32_t shown = stream.share ? screen : camera;
    record->stuck_count = static_cast<uint32_t>(shown % 1000);
    record->stuck_length = static_cast<uint32_t>(shown / 1000);
    record->active_length = period_ms;
    camera_count = static_cast<uint32_t>(camera % 1000);
  }
  VXPipelineInfo* pipeline = context_->find_pipeline_info(id);
  const VXStreamQuality quality = RateReceivedStreamWithRemote(
      evaluator_, context_->network_quality_mode.load(), false, stream.share,
      context_->network_preset_level.load(), previous_p2p_,
      pipeline != nullptr ? pipeline->rnqr_value1.load() : 0u,
      pipeline != nullptr ? pipeline->rnqr_value2.load() : 0u,
      static_cast<int32_t>(snapshot.e2eDelayMS), ReportStallRate(camera_count, period_ms), remote);
  record->net_level = quality.level;
  record->net_verdict = quality.verdict;
  record->net_mos = quality.adjusted;
  const FecGroupTotals before = video_recv_fec_totals_[stream.id];
  FecGroupTotals now = before;
  if (VXVideoRecvInfo* info = context_->find_video_recv_info(id)) {
    // The frame buffer's figures, as the jitter buffer keeps them.
    VXVideoRecvNetworkStatic& network = info->network_static;
    int64_t in_deltas[5], out_deltas[5];
    for (int i = 0; i < VXIntervalBuckets::kBuckets; ++i) {
      now.in_buckets[i] = network.insert_interval_histogram.bucket(i);
      now.out_buckets[i] = network.output_interval_histogram.bucket(i);
      in_deltas[i] = now.in_buckets[i] - before.in_buckets[i];
      out_deltas[i] = now.out_buckets[i] - before.out_buckets[i];
    }
    {
      // Retransmission requests of the NACK module: delays (ms) and retries.
      std::lock_guard<std::mutex> lock(network.nack_mutex);
      const int64_t average_delay = network.nack_elapsed_average.average();
      record->rtx_recovery_b = PackPercentileAverage(
          static_cast<uint32_t>(std::max(network.nack_elapsed_histogram.percentile(0.9f, 2000), 0)),
          static_cast<uint32_t>(std::max<int64_t>(average_delay, 0)));
      record->rtx_recovery_a = PackRetransmissionTimes(
          network.nack_retries_max.read(), network.nack_retries_average.average(),
          network.nack_timer_running.load());
    }
    record->frame_buffer_in_interval = PackIntervalBuckets(in_deltas);
    record->frame_buffer_out_interval = PackIntervalBuckets(out_deltas);
    {
      std::lock_guard<std::mutex> lock(network.frame_buffer_mutex);
      const int32_t gaps = network.release_call_gap_average.samples();
      record->next_frame_invoke_interval =
          PackReleaseGaps(network.release_call_gap_max.read(), network.release_call_gap_min.read(),
                          network.release_call_gap_average.average(), gaps);
    }
    VXVideoReceiveTrackStatistics& statistics = info->track_statistics;
    std::lock_guard<std::mutex> lock(statistics.samples_mutex);
    record->frame_buffer_list_count =
        static_cast<uint32_t>(std::max<int64_t>(statistics.frame_buffer_size.sum_within(2000), 0));
  }
  if (pipeline != nullptr) {
    record->frame_histogram = FoldDecimalHistogram(pipeline->frame_histogram);
    now.opened = pipeline->fec_recv.groups_opened.load();
    now.recovered = pipeline->fec_recv.groups_recovered.load();
    record->fec_group_recover =
        PackRecoveredGroups(now.recovered - before.recovered, now.opened - before.opened);
    take_receive_pipeline_counters(stream.id);
  }
  (*fec_totals)[stream.id] = now;
}

uint32_t VXReportManager::sent_bitrate() const {
  if (context_ == nullptr || context_->engine_send_rate->total() == 0) return 0;
  return static_cast<uint32_t>(ReportFillRate(*context_->engine_send_rate));
}

}  // namespace vexa
