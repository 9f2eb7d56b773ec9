// The periodic report of the media engine's report manager: the stream and
// session lines of the four kinds and the transport line, from the stored
// snapshots of the listed streams.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/config/vx_global_context_blocks.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/engine/vx_report_lines.h"
#include "src/vexa/engine/vx_report_quality.h"
#include "src/vexa/engine/vx_report_manager.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

// Keeps the snapshots of the listed streams only (defaults for a stream
// without one) and answers them in list order. Caller holds the mutex.
template <typename Snapshot>
std::vector<Snapshot> ReportCycleTakeListed(std::unordered_map<uint32_t, Snapshot>& table,
                                            const std::vector<VXReportStream>& streams) {
  std::unordered_map<uint32_t, Snapshot> kept;
  kept.max_load_factor(1.0f);
  std::vector<Snapshot> listed;
  listed.reserve(streams.size());
  for (const VXReportStream& stream : streams) {
    auto it = table.find(stream.id);
    Snapshot snapshot = it != table.end() ? it->second : Snapshot();
    listed.push_back(snapshot);
    kept[stream.id] = std::move(snapshot);
  }
  table.swap(kept);
  return listed;
}

// The records of one report, keyed by stream id. Caller holds the mutex.
template <typename Record>
void ReportCycleStoreRecords(std::unordered_map<uint32_t, Record>& table,
                             const std::vector<VXReportStream>& streams,
                             const std::vector<Record>& records) {
  std::unordered_map<uint32_t, Record> fresh;
  fresh.max_load_factor(1.0f);
  for (size_t i = 0; i < streams.size() && i < records.size(); ++i) {
    fresh[streams[i].id] = records[i];
  }
  table.swap(fresh);
}

template <typename Record>
bool ReportCycleCopyRecord(std::mutex& mutex, const std::unordered_map<uint32_t, Record>& table,
                           const VXReportStream& stream, Record* out) {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = table.find(stream.id);
  if (it == table.end() || out == nullptr) return false;
  *out = it->second;
  return true;
}

// A sending pipeline's figures that rate its stream: the larger of its two
// loss fractions and its round trip (zeros without a pipeline record).
struct ReportCycleSendFigures {
  float loss = 0;
  int32_t rtt_ms = 0;
};
ReportCycleSendFigures ReportCycleSendFiguresOf(const VXGlobalContext* context, uint32_t id) {
  ReportCycleSendFigures out;
  VXPipelineInfo* pipeline = context->find_pipeline_info(static_cast<int32_t>(id));
  if (pipeline == nullptr) return out;
  out.loss = std::max(static_cast<float>(pipeline->loss_ratio.load()),
                      pipeline->loss_ratio_f.load());
  out.rtt_ms = static_cast<int32_t>(pipeline->rtt_ms.load());
  return out;
}

// The rating kept in a stream's snapshot for the statistics producers:
// level, verdict and netMOS.
template <typename Snapshot>
void ReportCycleKeepSendQuality(Snapshot& snapshot, const VXStreamQuality& quality) {
  snapshot.local_tx_quality = quality.level;
  snapshot.send_qoe_level = quality.verdict;
  snapshot.network_quality = quality.adjusted;
}
void ReportCycleKeepReceiveQuality(ReceiveQualitySnapshot& snapshot,
                                   const VXStreamQuality& quality, const VXRemoteQuality& remote) {
  snapshot.local_rx_quality = quality.level;
  snapshot.recv_qoe_level = quality.verdict;
  snapshot.network_quality = quality.adjusted;
  snapshot.remote_rx_quality = remote.remote_rx;
  snapshot.remote_tx_quality = remote.remote_tx;
  snapshot.remote_tx_qoe_quality = remote.remote_tx_qoe;
}

// The congestion controller's frame statistics of each layer of a video
// send stream: pauses, paused ms, resend period, unacknowledged frames and
// packets, paused-resend and forward-resend rates.
void ReportCycleLayerFrameInfo(const VXGlobalContext* context, uint32_t id,
                               VXVideoSendStreamStats* record) {
  VXVideoEncodeInfo* encode = context->find_video_encode_info(static_cast<int32_t>(id));
  if (encode == nullptr) return;
  std::lock_guard<std::mutex> lock(encode->send_timing_mutex);
  const size_t layers = std::min(record->layers.size(), encode->layer_send_figures.size());
  for (size_t i = 0; i < layers; ++i) {
    const VXSendStreamFigures& figures = encode->layer_send_figures[i];
    std::copy(std::begin(figures.frame_stats), std::end(figures.frame_stats),
              std::begin(record->layers[i].frame_info));
  }
}

// The pacer's expected and average queue times (ms) as the send side's
// controller exported them at its last tick; both 0 before the first.
struct ReportCyclePacerQueue {
  uint32_t expected = 0;
  uint32_t average = 0;
};
ReportCyclePacerQueue ReportCyclePacerQueueOf(const VXGlobalContext* context) {
  const VXNetworkStateRecord& network = context->network_state();
  auto clamp = [](int64_t ms) {
    return static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, std::numeric_limits<uint32_t>::max()));
  };
  ReportCyclePacerQueue out;
  out.expected = clamp(network.pacer_expected_queue_ms.load());
  out.average = clamp(network.pacer_queue_ms.load());
  return out;
}

bool ReportCycleHasTraffic(uint32_t media, uint32_t retransmission, uint32_t fec) {
  return media != 0 || retransmission != 0 || fec != 0;
}

}  // namespace

void VXReportManager::update_report(const std::vector<VXReportStream>& audio_send,
                                    const std::vector<VXReportStream>& audio_recv,
                                    const std::vector<VXReportStream>& video_send,
                                    const std::vector<VXReportStream>& video_recv_listed,
                                    const VXGlobalContext* given) {
  if (context_ == nullptr) context_ = given;
  if (context_ == nullptr) return;
  const VXGlobalContext* context = context_;
  apply_quality_settings();
  // The report-severity switch is off by default and no setting turns it on.
  const bool info_severity = false;
  bool all_tx_muted = context->all_audio_send_silent.load();
  const bool is_p2p = context->is_p2p_connected.load();
  const double cpu_total_usage = context->perf_samples().cpu_total_usage;
  TransportStatsSnapshot transport;
  {
    std::lock_guard<std::mutex> lock(transport_mutex_);
    fill_transport(&transport_);
    transport = transport_;
  }
  active_audio_recv_streams_ = 0;
  active_video_recv_streams_ = 0;
  active_send_streams_ = 0;
  audio_camera_quality_ = audio_screen_quality_ = 0;
  video_camera_quality_ = video_screen_quality_ = 0;
  dn_qdly_jitter_ = 0;
  rx_ori_bw_ = 0;
  const int32_t quality_mode = context->network_quality_mode.load();
  const float residual_loss = static_cast<float>(transport.send_residual_loss_percent) / 100.0f;
  const ReportCyclePacerQueue pacer_queue = ReportCyclePacerQueueOf(context);

  VXTransportReport meta;
  meta.req = transport.gcc_request_bitrate;
  meta.avail = transport.gcc_available_bandwidth;
  meta.ack = transport.gcc_ack_bitrate;
  meta.snd = sent_bitrate();
  meta.netdroppkt = context->dropped_unknown_packets.load();
  meta.rcv = transport.rtcp_recv_bitrate;
  meta.rtcpsnd = transport.rtcp_send_bitrate;
  meta.rtcprcv = transport.rtcp_recv_bitrate;
  meta.padcfg = transport.padding_bitrate_cfg_bps;
  meta.drop = transport.pacer_drop_rate_bps;
  meta.minreq = transport.gcc_min_req_bitrate;
  meta.is_p2p = transport.is_p2p;
  meta.up_qdly_jitter = transport.send_qdelay_jitter;

  {
    std::lock_guard<std::mutex> lock(audio_send_mutex_);
    for (const VXReportStream& stream : audio_send) {
      fill_audio_send_stream(stream.id, &audio_send_[stream.id]);
    }
    const std::vector<AudioSendStreamSnapshot> snapshots =
        ReportCycleTakeListed(audio_send_, audio_send);
    std::vector<VXAudioSendStreamStats> records;
    records.reserve(snapshots.size());
    bool all_silent = true;
    for (size_t i = 0; i < audio_send.size(); ++i) {
      const VXReportStream& stream = audio_send[i];
      if (VXAudioSendInfo* info = context->find_audio_send_info(static_cast<int32_t>(stream.id))) {
        info->pipeline_active.store(stream.pipeline_active);
        info->pipeline_muted.store(stream.pipeline_muted);
      }
      if (stream.has_pipeline && stream.pipeline_active && !stream.pipeline_muted) {
        all_silent = false;
      }
      records.push_back(AudioSendStatsFromSnapshot(snapshots[i]));
      fill_audio_send_record(stream.id, &records.back());
      records.back().exp_queue = pacer_queue.expected;
      records.back().avg_queue = pacer_queue.average;
      // The send side's state is the engine's: its pacer drop rate and its
      // available bandwidth are every sent stream's.
      records.back().pacer_drop = transport.pacer_drop_rate_bps;
      records.back().avail = transport.gcc_available_bandwidth;
      const ReportCycleSendFigures figures = ReportCycleSendFiguresOf(context, stream.id);
      const VXStreamQuality quality =
          RateSentStream(evaluator_, quality_mode, true, stream.share, figures.loss,
                         figures.rtt_ms, residual_loss, 1.0f, static_cast<float>(cpu_total_usage));
      records.back().net_mos = quality.adjusted;
      ReportCycleKeepSendQuality(audio_send_[stream.id], quality);
      (stream.share ? audio_screen_quality_ : audio_camera_quality_) = quality.adjusted;
      if (ReportCycleHasTraffic(records.back().media, records.back().retransmission,
                                records.back().fec)) {
        ++active_send_streams_;
      }
      meta.pad += records.back().padding;
      EmitReportLine(info_severity, AudioSendStreamLine(audio_send[i], records.back()));
    }
    ReportCycleStoreRecords(audio_send_records_, audio_send, records);
    if (!audio_send.empty()) context->all_audio_send_silent.store(all_silent);
    all_tx_muted = context->all_audio_send_silent.load();
    for (size_t i = 0; i < audio_send.size(); ++i) {
      const VXAudioSendStreamStats& r = records[i];
      if (!ReportCycleHasTraffic(r.media, r.retransmission, r.fec)) continue;
      EmitReportLine(info_severity,
                     SendSessionLine(false,
                                     BuildAudioSendSession(audio_send[i], r, snapshots[i], transport),
                                     all_tx_muted));
    }
  }

  {
    std::lock_guard<std::mutex> lock(audio_recv_mutex_);
    for (const VXReportStream& stream : audio_recv) {
      fill_audio_receive_stream(stream.id, &audio_recv_[stream.id]);
    }
    const std::vector<AudioReceiveStreamSnapshot> snapshots =
        ReportCycleTakeListed(audio_recv_, audio_recv);
    std::vector<VXAudioRecvStreamStats> records;
    records.reserve(snapshots.size());
    std::unordered_map<uint32_t, StallTotals> stall_totals;
    for (size_t i = 0; i < audio_recv.size(); ++i) {
      records.push_back(AudioRecvStatsFromSnapshot(snapshots[i]));
      fill_audio_receive_record(audio_recv[i].id, &records.back());
      VXAudioRecvStreamStats& record = records.back();
      record.stream_count = static_cast<uint32_t>(audio_recv.size());
      // The stall figures of the period: running totals less the previous
      // report's (the totals themselves in a stream's first report).
      const StallTotals previous = audio_recv_stall_totals_[audio_recv[i].id];
      record.stuck_count = record.stuck_count_total - previous.stuck_count;
      record.stuck_length = record.stuck_length_total - previous.stuck_length;
      record.active_length = record.active_length_total - previous.active_length;
      stall_totals[audio_recv[i].id] = {static_cast<uint32_t>(record.stuck_count_total),
                                        static_cast<uint32_t>(record.stuck_length_total),
                                        static_cast<uint32_t>(record.active_length_total)};
      const float stuck_ratio =
          ReportStallRate(static_cast<uint32_t>(record.stuck_length),
                          static_cast<uint32_t>(record.active_length));
      const VXPipelineInfo* pipeline =
          context->find_pipeline_info(static_cast<int32_t>(audio_recv[i].id));
      VXRemoteQuality remote;
      const VXStreamQuality quality = RateReceivedStreamWithRemote(
          evaluator_, quality_mode, true, audio_recv[i].share,
          context->network_preset_level.load(), previous_p2p_,
          pipeline != nullptr ? pipeline->rnqr_value1.load() : 0u,
          pipeline != nullptr ? pipeline->rnqr_value2.load() : 0u,
          static_cast<int32_t>(record.e2e_delay), stuck_ratio, &remote);
      record.net_mos = quality.adjusted;
      ReportCycleKeepReceiveQuality(audio_recv_[audio_recv[i].id], quality, remote);
      take_receive_pipeline_counters(audio_recv[i].id);
      const VXAudioRecvStreamStats& r = records.back();
      meta.rcv += r.media + r.retransmission + r.fec;
      EmitReportLine(info_severity, AudioRecvStreamLine(audio_recv[i], r));
      if (ReportCycleHasTraffic(r.media, r.retransmission, r.fec)) ++active_audio_recv_streams_;
    }
    audio_recv_stall_totals_.swap(stall_totals);
    ReportCycleStoreRecords(audio_recv_records_, audio_recv, records);
    std::vector<VXRecvSessionStats> sessions;
    BuildAudioRecvSession(sessions, audio_recv, records, false, transport);
    BuildAudioRecvSession(sessions, audio_recv, records, true, transport);
    for (const VXRecvSessionStats& session : sessions) {
      EmitReportLine(info_severity, RecvSessionLine(false, session));
    }
  }

  {
    std::lock_guard<std::mutex> lock(video_send_mutex_);
    for (const VXReportStream& stream : video_send) {
      fill_video_send_stream(stream.id, &video_send_[stream.id]);
    }
    const std::vector<VideoSendStreamSnapshot> snapshots =
        ReportCycleTakeListed(video_send_, video_send);
    std::vector<VXVideoSendStreamStats> records;
    records.reserve(snapshots.size());
    const float bandwidth_ratio =
        ReportBandwidthRatio(meta.avail, previous_request_bps_);
    for (size_t i = 0; i < video_send.size(); ++i) {
      records.push_back(VideoSendStatsFromSnapshot(snapshots[i]));
      const ReportCycleSendFigures figures = ReportCycleSendFiguresOf(context, video_send[i].id);
      const VXStreamQuality quality = RateSentStream(
          evaluator_, quality_mode, false, video_send[i].share, figures.loss, figures.rtt_ms,
          residual_loss, bandwidth_ratio, static_cast<float>(cpu_total_usage));
      records.back().net_mos = quality.adjusted;
      ReportCycleKeepSendQuality(video_send_[video_send[i].id], quality);
      ReportCycleLayerFrameInfo(context, video_send[i].id, &records.back());
      for (VXVideoSendLayerStats& layer : records.back().layers) {
        layer.pacer[2] = pacer_queue.expected;
        layer.pacer[3] = pacer_queue.average;
        layer.pacer[9] = transport.pacer_drop_rate_bps;
      }
      (video_send[i].share ? video_screen_quality_ : video_camera_quality_) = quality.adjusted;
      for (const VXVideoSendLayerStats& layer : records.back().layers) {
        meta.pad += layer.rates[12];
        if (ReportCycleHasTraffic(layer.rates[10], layer.rates[11], layer.rates[9])) {
          ++active_send_streams_;
        }
      }
      for (const VXReportLine& line :
           VideoSendStreamLines(video_send[i], records.back(), is_p2p, cpu_total_usage)) {
        EmitReportLine(info_severity || line.always_info, line.text);
      }
    }
    ReportCycleStoreRecords(video_send_records_, video_send, records);
    for (size_t i = 0; i < video_send.size(); ++i) {
      bool traffic = false;
      const VXSendSessionStats session =
          BuildVideoSendSession(video_send[i], records[i], snapshots[i], transport, &traffic);
      if (traffic) EmitReportLine(info_severity, SendSessionLine(true, session, all_tx_muted));
    }
  }

  {
    std::lock_guard<std::mutex> lock(video_recv_mutex_);
    // Streams whose statistics are gone (parked) leave the report.
    std::vector<VXReportStream> video_recv;
    video_recv.reserve(video_recv_listed.size());
    for (const VXReportStream& stream : video_recv_listed) {
      if (fill_video_receive_stream(stream.id, &video_recv_[stream.id])) {
        video_recv.push_back(stream);
      } else {
        video_recv_.erase(stream.id);
      }
    }
    const std::vector<VideoReceiveStreamSnapshot> snapshots =
        ReportCycleTakeListed(video_recv_, video_recv);
    std::vector<VXVideoRecvStreamStats> records;
    records.reserve(snapshots.size());
    std::unordered_map<uint32_t, FecGroupTotals> fec_totals;
    for (size_t i = 0; i < video_recv.size(); ++i) {
      records.push_back(VideoRecvStatsFromSnapshot(snapshots[i]));
      VXRemoteQuality remote;
      fill_video_receive_record(video_recv[i], snapshots[i], &records.back(), &fec_totals,
                                &remote);
      const VXVideoRecvStreamStats& rated = records.back();
      ReportCycleKeepReceiveQuality(video_recv_[video_recv[i].id],
                                    {rated.net_level, rated.net_verdict, rated.net_mos}, remote);
      const VXVideoRecvStreamStats& r = records.back();
      meta.rcv += r.media + r.retransmission + r.fec;
      EmitReportLine(info_severity,
                     VideoRecvStreamLine(video_recv[i], r, is_p2p, cpu_total_usage));
      if (ReportCycleHasTraffic(r.media, r.retransmission, r.fec)) ++active_video_recv_streams_;
    }
    video_recv_fec_totals_.swap(fec_totals);
    ReportCycleStoreRecords(video_recv_records_, video_recv, records);
    std::vector<VXRecvSessionStats> sessions;
    BuildVideoRecvSession(sessions, video_recv, records, false, transport);
    BuildVideoRecvSession(sessions, video_recv, records, true, transport);
    for (const VXRecvSessionStats& session : sessions) {
      EmitReportLine(info_severity, RecvSessionLine(true, session));
    }
  }

  write_reference_quality();
  meta.dn_qdly_jitter = dn_qdly_jitter_;
  update_bandwidth_levels(&meta);
  {
    std::lock_guard<std::mutex> lock(transport_mutex_);
    transport_.recv_qdelay_jitter = dn_qdly_jitter_;
  }
  previous_request_bps_ = meta.req;
  previous_p2p_ = transport.is_p2p;
  EmitReportLine(info_severity, MetaLine(meta, rx_ori_bw_));
}

void VXReportManager::write_reference_quality() {
  if (context_->reference_quality_fixed.load()) return;
  int32_t quality = 0;
  if (audio_camera_quality_ > 0) {
    quality = audio_camera_quality_;
  } else if (video_screen_quality_ > 0) {
    quality = video_screen_quality_;
  } else if (video_camera_quality_ > 0) {
    quality = video_camera_quality_;
  }
  context_->reference_quality.store(quality);
}

void VXReportManager::apply_quality_settings() {
  const VXNetworkSettings& net = context_->settings().network;
  NetQualityConfig& config = evaluator_.config();
  config.enabled = net.enable_net_quality_report ? 1 : 0;
  config.bw_ratio_factor = net.enable_bw_ratio_factor ? 1 : 0;
  config.qoe_related = net.enable_qoe_related ? 1 : 0;
  config.cpu_usage = net.enable_cpu_usage ? 1 : 0;
  config.audio_dtx = net.enable_audio_dtx ? 1 : 0;
  config.rtt_threshold = net.qos_rtt;
  config.screen_rtt_threshold = net.qos_screen_rtt;
  config.loss_threshold = net.qos_loss;
  config.screen_loss_threshold = net.qos_screen_loss;
  config.bw_ratio_threshold = net.qos_bw_ratio;
  config.rloss_threshold = net.qoe_rloss;
  config.screen_rloss_threshold = net.qoe_screen_rloss;
  config.video_stuck_threshold = net.qoe_video_stuck_ratio;
  config.audio_stuck_threshold = net.qoe_audio_stuck_ratio;
  config.screen_stuck_threshold = net.qoe_screen_stuck_ratio;
  config.e2e_delay_threshold = net.qoe_e2edly;
  config.screen_e2e_delay_threshold = net.qoe_e2edly_sharevideo;
  config.cpu_threshold = net.cpu_usage_threshold;
  config.bw_exlow_threshold = net.bw_extreme_low_thresh;
  config.bw_low_threshold = net.bw_low_thresh;
  config.addition = net.bw_low_addtion;
}

void VXReportManager::update_bandwidth_levels(VXTransportReport* meta) {
  if (reported_once_) {
    if (context_->bandwidth_control_set.load()) {
      NetQualityConfig& config = evaluator_.config();
      config.bw_low_threshold = context_->bwc_low_threshold_kbps.load();
      config.bw_exlow_threshold = context_->bwc_ex_low_threshold_kbps.load();
      config.addition = context_->bwc_addition_threshold_kbps.load();
    }
    RTC_LOG(LS_INFO) << "bw_low_threshold:" << evaluator_.config().bw_low_threshold
                     << ",bw_exlow_threshold:" << evaluator_.config().bw_exlow_threshold
                     << ",addition:" << evaluator_.config().addition;
  }
  reported_once_ = true;
  const int32_t send_kbps = static_cast<int32_t>(context_->send_side_estimate_bps.load() / 1000);
  evaluator_.update_bandwidth_levels(
      static_cast<int32_t>(active_send_streams_), send_kbps,
      static_cast<int32_t>(active_audio_recv_streams_ + active_video_recv_streams_), rx_ori_bw_);
  meta->txbwstat = evaluator_.bandwidth_state1();
  meta->txbw = evaluator_.filtered_value1();
  meta->rxbwstat = evaluator_.bandwidth_state2();
  meta->rxbw = evaluator_.filtered_value2();
  std::lock_guard<std::mutex> lock(transport_mutex_);
  transport_.local_tx_bwe_status = meta->txbwstat;
  transport_.local_tx_bwe_kbps = meta->txbw;
  transport_.local_rx_bwe_status = meta->rxbwstat;
  transport_.local_rx_bwe_kbps = meta->rxbw;
}

bool VXReportManager::get_audio_send_stats(const VXReportStream& stream,
                                           VXAudioSendStreamStats* out) const {
  return ReportCycleCopyRecord(audio_send_mutex_, audio_send_records_, stream, out);
}

bool VXReportManager::get_audio_recv_stats(const VXReportStream& stream,
                                           VXAudioRecvStreamStats* out) const {
  return ReportCycleCopyRecord(audio_recv_mutex_, audio_recv_records_, stream, out);
}

bool VXReportManager::get_video_send_stats(const VXReportStream& stream,
                                           VXVideoSendStreamStats* out) const {
  return ReportCycleCopyRecord(video_send_mutex_, video_send_records_, stream, out);
}

bool VXReportManager::get_video_recv_stats(const VXReportStream& stream,
                                           VXVideoRecvStreamStats* out) const {
  return ReportCycleCopyRecord(video_recv_mutex_, video_recv_records_, stream, out);
}

}  // namespace vexa
