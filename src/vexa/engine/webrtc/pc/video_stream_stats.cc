// Track and RTP stream records of the local and remote video streams. A
// local stream may be sent as several simulcast layers: its records describe
// the active layer (the first flagged one, else layer 0) and carry per-layer
// lists.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/vexa/engine/vx_report_manager.h"
#include "src/vexa/engine/vx_stats_snapshots.h"
#include "src/vexa/engine/webrtc/pc/rtc_stats_collector.h"
#include "src/vexa/engine/webrtc/pc/stream_stats_producers.h"
#include "webrtc/api/stats/rtcstats_objects.h"

// clang-format off

#define VX_REMOTE_VIDEO_TRACK_COPIED(X) \
  X(down_stream_num) X(decInputIFrames) X(decFramesFailedCount) X(decFramesDetailedFailedCount) \
  X(pre_dec_stall_500) X(pre_dec_stall) X(post_dec_stall_500) X(post_dec_stall) \
  X(temporal_layer_nums) X(video_decoder_cache_frame_count) X(decode_usage) X(post_decode_elapse) \
  X(video_super_resolution_node_state) X(video_super_resolution_node_speed) \
  X(video_strategy_status_recv) X(video_mos_metric) X(video_mos_node_state) X(video_mos_speed) \
  X(video_abnormal_code) X(frameWidth) X(frameHeight) X(render_stall_200) X(render_stall_300) \
  X(render_stall_400) X(render_stall_500) X(render_stall) X(boot_enc_state) X(iframesJbInput) \
  X(pframesJbInput) X(iframesJitterbufferOut) X(pframesJitterbufferOut) X(received_sp_count) \
  X(videoJbMinDelay) X(playoutDelayMs) X(netRecvDelay) X(sync_relative_delay_ms) \
  X(sync_audio_delay_ms) X(sync_video_delay_ms) X(sync_min_audio_delay_ms) \
  X(sync_min_video_delay_ms) X(jb_target_delay) X(active_length) X(codecImplementationName) \
  X(codecName) X(model_info)

#define VX_INBOUND_VIDEO_COPIED(X) \
  X(rembBandwidthBps) X(recvRetransmitBitratebps) X(recvFecBitratebps) X(recvMediaBitratebps) \
  X(jitterbuffer_out_bitrate) X(packetsReceived) X(packetsMediaReceived) X(packetsFecReceived) \
  X(packetsRetransmitReceived) X(pliCount) X(firCount) X(jitterBufferMS) X(intervalPacketsInsert) \
  X(frameListNums) X(packetBufferNums) X(nackListSize) X(nackCount) X(framesDecoded) \
  X(framerateDecoded) X(framerateOutput) X(dec_bitrate_bps) X(intervalFramesRendered) \
  X(renderDelayMS) X(net_recv_stall_500) X(net_recv_stall) X(bytesReceived) X(downlink_lostrate) \
  X(currentDelayMS) X(decodeMS) X(totalRttMS) X(rttms) X(bandwidth) X(fractionLost) \
  X(consecutiveLostMax) X(consecutiveLostTimes) X(downlinkMediaBr) X(downlinkLossRate) \
  X(downlinkRtt) X(downlinkJitter) X(downlinkCapacity) X(downlinkLossBwe) X(downlinkTccBwe) \
  X(retrans_cost_delay_infor) X(retrans_recovered_packets_infor) X(retrans_request_times_infor) \
  X(retrans_fec_lossrate_infor) X(fec_group_packets_infor) X(fec_cost_delay_infor) \
  X(fec_fail_group_packets_infor) X(fec_fail_group_nums) X(fec_recovered_reasons_infor) X(mlos) \
  X(retrans_fec_mix_recovered_frames) X(damaged_frames_recovered_infor) \
  X(fec_group_recovered_infor) X(frames_dropped_by_framebuffer) X(nextframe_invoke_interval) \
  X(recv_rtp_interval) X(frame_buffer_in_interval) X(frame_buffer_out_interval) X(e2eDelayMS) \
  X(retrans_failed_infor) X(encryption_time_spend) X(packet_trigger) X(remote_rx_quality) \
  X(remote_tx_quality) X(remote_tx_qoe_quality) X(local_rx_quality) X(recv_qoe_level) \
  X(network_quality) X(remote_video_decreased) X(local_downlink_decreased) X(cap_to_enc_elapse) \
  X(post_proc_elapse) X(residual_loss_pr) X(fec_recovered) X(jb_kf_theta0_inv) X(jb_kf_theta1) \
  X(jb_kf_est_noise) X(jb_kf_max_fs) X(jb_kf_avg_fs) X(frame_complete_delay) \
  X(frame_relative_delay) X(frame_decode_delay) X(frame_trend_delay)

#define VX_OUTBOUND_VIDEO_COPIED(X) \
  X(sendBwe) X(gccDelayBaseBitratebps) X(gccBweIncomingbps) X(gccNewBitratebps) X(probing_bps) \
  X(targetTransmitBitratebps) X(targetMediaBitratebps) X(sendQueueSize) X(sendQueueMax) \
  X(packetizationBitratebps) X(uplink_lostrate) X(nackCount) X(firCount) X(pliCount) X(rtt) \
  X(fractionLost) X(local_tx_quality) X(send_qoe_level) X(network_quality) X(net_jitter) \
  X(fecRate) X(fecArrayMax) X(fecArrayMin) X(receiver_count_based_on_qos_feedback) \
  X(netEstCapacity) X(netEstRtt) X(netEstLossRate) X(netEstJitter) X(netEstSceneType) \
  X(bandwidth) X(remb_request_bitrate) X(encryption_time_spend) X(bandwidth_adjust_infor) \
  X(bandwidth_stable_durations_infor) X(padding_sent_bps) X(active_prober_bandwidth) \
  X(active_prober_use_infor) X(uplink_loss_infor) X(active_prober_sample_infor) \
  X(active_prober_rate_infor) X(active_prober_sharp_down) X(allocated_bitrate) \
  X(downlink_media_br) X(input_media_bitrate) X(targetProtectionBitratebps) \
  X(targetPacketizationBitratebps)

// Outbound members from the active layer's entry of a per-layer list:
// X(layer list, member).
#define VX_OUTBOUND_VIDEO_ACTIVE_LAYER(X) \
  X(drop_layers, framesDroppedByCapturer) X(drop_layers, framesDroppedByEncoderQueue) \
  X(drop_layers, framesDroppedByEncoder) X(drop_layers, frames_dropped_by_enc_disabled) \
  X(drop_layers, framesDroppedByRateLimiter) X(drop_layers, frames_dropped_due_to_pacer) \
  X(encoder_layers, encQueueSize) X(encoder_layers, encTargetFramerate) \
  X(encoder_layers, targetEncBitratebps) X(encoder_layers, encBitratebps) \
  X(encoder_layers, sei_bitrate_bps) X(encoder_layers, encodeUsage) \
  X(encoder_layers, avgEncodeMS) X(rate_layers, framerateInput) \
  X(rate_layers, encInputFrameRate) X(rate_layers, framerateSent)

// Outbound sums over every entry of send_layers.
#define VX_OUTBOUND_VIDEO_LAYER_SUMS(X) \
  X(bytesSent) X(sendRtpPackets) X(packetsMediaSent) X(packetsRetransmitSent) X(packetsFecSent) \
  X(fecBitratebps) X(mediaBitratebps) X(retransmitBitratebps)

#define VX_LOCAL_VIDEO_TRACK_COPIED(X) \
  X(down_stream_num) X(orignal_input_framerate) X(capWidth) X(capHeight) X(cap_stall_200) \
  X(cap_stall_300) X(cap_stall_400) X(cap_stall_500) X(cap_stall) X(capFrameNums) \
  X(screen_duplicate_framedrop_count) X(iframe_sr_psnr) X(pframe_sr_psnr) X(iframe_bicubic_psnr) \
  X(pframe_bicubic_psnr) X(video_strategy_status_send) X(active_sim_streams) X(on_demand_streams) \
  X(perf_active_streams) X(encode_score) X(overall_score) X(content_type) X(video_callbak_event)

// Local track members from the active layer's encoder entry.
#define VX_LOCAL_VIDEO_TRACK_ENCODER(X) \
  X(encInputFrameNums) X(frameWidth) X(frameHeight) X(encCfgWidth) X(encCfgHeight) X(roomCodec) \
  X(gear_pos) X(codecImplementationName) X(encoderReconfiguredTimes) X(roi_status) \
  X(bitrate_adapt_fps) X(pre_enc_stall_500) X(post_enc_stall_500) X(enccallback_before_nums) \
  X(enccallback_nums) X(enccallback_after_nums) X(enccallback_enable_nums)

// Local track members from the active layer's GOP and delay entries.
#define VX_LOCAL_VIDEO_TRACK_GOP(X) \
  X(encIFrameNums) X(encPFrameNums) X(sp_count) X(sp_max_size) X(enc_gop_size) X(encIFrameMax) \
  X(encIFrameMin) X(encPFrameMax) X(encPFrameMin) X(encode_err_count)
#define VX_LOCAL_VIDEO_TRACK_DELAY(X) X(preEncDelay) X(netSendDelay)

// Local track members copied when the snapshot holds decoder figures.
#define VX_LOCAL_VIDEO_TRACK_DECODE(X) \
  X(decoder_name) X(decInputIFrames) X(video_decoder_cache_frame_count) \
  X(decFramesDetailedFailedCount) X(video_dec_bitrate) X(pre_dec_stall_500) X(post_dec_stall_500) \
  X(decode_elapse)

// clang-format on

#define VX_VIDEO_STATS_COPY(name) AssignStatsValue(stats->name, s.name);
#define VX_VIDEO_STATS_COPY_TRANSPORT(name) AssignStatsValue(stats->name, transport.name);
#define VX_VIDEO_STATS_COPY_ACTIVE(list, name) \
  if (active < s.list.size()) AssignStatsValue(stats->name, s.list[active].name);
#define VX_VIDEO_STATS_COPY_LAYER(name) AssignStatsValue(stats->name, layer->name);
#define VX_VIDEO_STATS_DECLARE_SUM(name) uint32_t name##_sum = 0;
#define VX_VIDEO_STATS_ADD_SUM(name) name##_sum += layer.name;
#define VX_VIDEO_STATS_STORE_SUM(name) AssignStatsValue(stats->name, name##_sum);

namespace webrtc {

namespace {

// The first flagged layer; 0 when none is.
size_t VideoStatsActiveLayer(const std::vector<bool>& flags) {
  for (size_t i = 0; i < flags.size(); ++i) {
    if (flags[i]) return i;
  }
  return 0;
}

// The entry of layer `i`, or a zero entry when the list is shorter (a
// snapshot keeps one entry per layer in every list; this only guards it).
template <typename T>
const T& VideoStatsLayerOrZero(const std::vector<T>& list, size_t i) {
  static const T kZero{};
  return i < list.size() ? list[i] : kZero;
}

template <typename T>
uint32_t VideoStatsLargest(const std::vector<T>& list, uint32_t T::*field) {
  uint32_t largest = 0;
  for (const T& item : list) largest = std::max(largest, item.*field);
  return largest;
}

template <typename Array>
std::vector<uint32_t> VideoStatsList(const Array& values) {
  return std::vector<uint32_t>(values.begin(), values.end());
}

std::unique_ptr<RTCMediaStreamTrackStats> RemoteVideoTrackRecord(
    const StreamInfoEntry& entry, const vexa::VideoReceiveStreamSnapshot& s, int64_t timestamp_us) {
  auto stats = std::make_unique<RTCMediaStreamTrackStats>(
      TrackStatsId("receiver", entry.track_id), timestamp_us, "video");
  stats->trackIdentifier = entry.sender_id;
  stats->is_share = entry.is_screen;
  AssignStatsValue(stats->decInputPFrames, s.dec_input_frames - s.decInputIFrames);
  AssignStatsValue(stats->videoTakeDelay, s.netRecvDelay - s.video_take_start);
  AssignStatsValue(stats->video_dec_bitrate, s.jitterbuffer_out_bitrate);
  const uint32_t stuck = entry.is_screen ? s.stuck_screen : s.render_stall_300;
  AssignStatsValue(stats->stuck_times, stuck % 1000);
  AssignStatsValue(stats->stuck_length, stuck / 1000);
  stats->video_dec_pixelformat = std::vector<uint32_t>{s.video_dec_pixelformat};
  stats->video_dec_memorytype = std::vector<uint32_t>{s.video_dec_memorytype};
  stats->sync_ntp_offset_ms = std::vector<int64_t>{s.sync_ntp_offset_first, s.sync_ntp_offset_second};
  VX_REMOTE_VIDEO_TRACK_COPIED(VX_VIDEO_STATS_COPY)
  return stats;
}

std::unique_ptr<RTCInboundRTPStreamStats> InboundVideoRecord(
    const StreamInfoEntry& entry, const vexa::VideoReceiveStreamSnapshot& s,
    const vexa::TransportStatsSnapshot& transport, int64_t timestamp_us) {
  auto stats = std::make_unique<RTCInboundRTPStreamStats>(
      "RTCInboundRTPVideoStream_" + std::to_string(entry.ssrc), timestamp_us);
  stats->isRemote = true;
  stats->mediaType = "video";
  stats->kind = "video";
  stats->ssrc = entry.ssrc;
  stats->trackId = TrackStatsId("receiver", entry.track_id);
  AssignStatsValue(stats->framerateRcvd, static_cast<int64_t>(s.framerateRcvd));
  AssignStatsValue(stats->intervalFramesSeen, static_cast<int64_t>(s.framerateRcvd));
  AssignStatsValue(stats->framerateDecoderInput, static_cast<int64_t>(s.framerateDecoderInput));
  // Unscaled, unlike the audio record's seconds.
  AssignStatsValue(stats->jitter, s.jitter);
  AssignStatsValue(stats->longTimeLostRate, static_cast<int32_t>(s.longTimeLostRate));
  AssignStatsValue(stats->totalBandwidth, static_cast<int64_t>(s.totalBandwidth));
  AssignStatsValue(stats->gcc_recv_bitrate, static_cast<int64_t>(s.totalBandwidth));
  AssignStatsValue(stats->recovered_fec_packets, s.fec_recovered);
  AssignStatsValue(stats->recv_bitrate, static_cast<uint32_t>(s.recvMediaBitratebps) +
                                            static_cast<uint32_t>(s.recvFecBitratebps) +
                                            static_cast<uint32_t>(s.recvRetransmitBitratebps));
  const auto& [ltr_a, ltr_b, ltr_c, ltr_d] = s.rev_ltr_info;
  stats->rev_ltr_info = std::vector<uint32_t>{ltr_a, ltr_b, ltr_c, ltr_d};
  const auto& [rtp_a, rtp_b, rtp_ticks] = s.rev_rtp_info;
  stats->rev_rtp_info = std::vector<uint32_t>{rtp_a, rtp_b, rtp_ticks / 90};
  stats->frame_interval_changes = VideoStatsList(s.frame_interval_changes);
  AssignStatsValue(stats->fraction_net_loss_ratio, transport.recv_net_loss_percent / 100.0);
  AssignStatsValue(stats->downlinkSendSideBwe, transport.downlink_send_side_bwe_kbps * 1000u);
  AssignStatsValue(stats->qos_qdelay_jitter, transport.recv_qdelay_jitter);
  VX_INBOUND_TRANSPORT_COPIED(VX_VIDEO_STATS_COPY_TRANSPORT)
  AssignStatsValue(stats->video_stall_threshold, transport.video_stall_threshold);
  VX_INBOUND_VIDEO_COPIED(VX_VIDEO_STATS_COPY)
  return stats;
}

std::unique_ptr<RTCOutboundRTPStreamStats> OutboundVideoRecord(
    const StreamInfoEntry& entry, const vexa::VideoSendStreamSnapshot& s,
    const vexa::TransportStatsSnapshot& transport, int64_t timestamp_us) {
  auto stats = std::make_unique<RTCOutboundRTPStreamStats>(
      "RTCOutboundRTPVideoStream_" + std::to_string(entry.ssrc), timestamp_us);
  const size_t active = VideoStatsActiveLayer(s.active_layers);
  stats->isRemote = false;
  stats->mediaType = "video";
  stats->kind = "video";
  stats->ssrc = entry.ssrc;
  stats->trackId = TrackStatsId("sender", entry.track_id);
  VX_OUTBOUND_VIDEO_ACTIVE_LAYER(VX_VIDEO_STATS_COPY_ACTIVE)
  std::vector<uint32_t> by_capturer, by_encoder_queue, by_encoder, by_enc_disabled, by_rate_limiter,
      by_pacer;
  for (const vexa::VideoSendDropLayer& layer : s.drop_layers) {
    by_capturer.push_back(layer.framesDroppedByCapturer);
    by_encoder_queue.push_back(layer.framesDroppedByEncoderQueue);
    by_encoder.push_back(layer.framesDroppedByEncoder);
    by_enc_disabled.push_back(layer.frames_dropped_by_enc_disabled);
    by_rate_limiter.push_back(layer.framesDroppedByRateLimiter);
    by_pacer.push_back(layer.frames_dropped_due_to_pacer);
  }
  stats->frames_dropby_capturer = std::move(by_capturer);
  stats->frames_dropby_encoder_queue = std::move(by_encoder_queue);
  stats->frames_dropby_encoder = std::move(by_encoder);
  stats->frames_dropby_enc_disabled = std::move(by_enc_disabled);
  stats->frames_dropby_rate_limiter = std::move(by_rate_limiter);
  stats->frames_drop_feedback_by_pacer = std::move(by_pacer);
  if (active < s.gop_layers.size()) AssignStatsValue(stats->lastGop, s.gop_layers[active].enc_gop_size);
  if (active < s.api_quality_modes.size()) AssignStatsValue(stats->apiQualityMode, s.api_quality_modes[active]);
  if (active < s.push_buffer_times.size()) {
    AssignStatsValue(stats->pushStreamBufferTime, s.push_buffer_times[active]);
  }
  if (active < s.push_send_delays.size()) {
    AssignStatsValue(stats->pushPacketSendDelay, s.push_send_delays[active]);
  }
  // The send layers: sums over all, the stall of the active one (else
  // layer 0's) and the stall list.
  std::vector<uint32_t> net_send_stall;
  if (!s.send_layers.empty()) {
    VX_OUTBOUND_VIDEO_LAYER_SUMS(VX_VIDEO_STATS_DECLARE_SUM)
    for (const vexa::VideoSendLayer& layer : s.send_layers) {
      VX_OUTBOUND_VIDEO_LAYER_SUMS(VX_VIDEO_STATS_ADD_SUM)
      net_send_stall.push_back(layer.net_send_stall);
    }
    VX_OUTBOUND_VIDEO_LAYER_SUMS(VX_VIDEO_STATS_STORE_SUM)
    const vexa::VideoSendLayer& stall_layer =
        active < s.send_layers.size() ? s.send_layers[active] : s.send_layers[0];
    AssignStatsValue(stats->net_send_stall_500, stall_layer.net_send_stall_500);
    if (active < s.send_layers.size()) {
      const vexa::VideoSendLayer& layer = s.send_layers[active];
      AssignStatsValue(stats->sent_bitrate,
                       layer.retransmitBitratebps + layer.mediaBitratebps + layer.fecBitratebps);
    }
  }
  stats->net_send_stall = std::move(net_send_stall);
  uint32_t max_rtx_duration = 0;
  for (uint32_t v : s.rtx_durations) max_rtx_duration = std::max(max_rtx_duration, v);
  uint32_t max_rtx_times = 0;
  for (uint32_t v : s.rtx_times) max_rtx_times = std::max(max_rtx_times, v);
  AssignStatsValue(stats->max_rtx_duration, max_rtx_duration);
  AssignStatsValue(stats->max_rtx_times, max_rtx_times);
  AssignStatsValue(stats->pacer_queue_delay,
                   VideoStatsLargest(s.pacer_queues, &vexa::VideoSendPacerQueue::delay));
  AssignStatsValue(stats->totalBandwidth, static_cast<int64_t>(s.totalBandwidth));
  AssignStatsValue(stats->gcc_send_bitrate, s.bandwidth);
  AssignStatsValue(stats->bwa_input,
                   PackDecimalTriple(static_cast<uint32_t>(s.bwa_input[0]),
                                     static_cast<uint32_t>(s.bwa_input[1]),
                                     static_cast<uint32_t>(s.bwa_input[2])));
  AssignStatsValue(stats->bwa_result,
                   PackDecimalQuad(static_cast<uint32_t>(s.bwa_result[0]),
                                   static_cast<uint32_t>(s.bwa_result[1]),
                                   static_cast<uint32_t>(s.bwa_result[2]),
                                   static_cast<uint32_t>(s.bwa_result[3])));
  AssignStatsValue(stats->fraction_net_loss_ratio, transport.send_net_loss_percent / 100.0);
  AssignStatsValue(stats->residual_loss_ratio, transport.send_residual_loss_percent / 100.0);
  AssignStatsValue(stats->qos_qdelay_jitter, transport.send_qdelay_jitter);
  VX_OUTBOUND_TRANSPORT_COPIED(VX_VIDEO_STATS_COPY_TRANSPORT)
  AssignStatsValue(stats->video_stall_threshold, transport.video_stall_threshold);
  VX_OUTBOUND_VIDEO_COPIED(VX_VIDEO_STATS_COPY)
  return stats;
}

// The per-layer lists of the local track record, position i from layer i.
struct VideoStatsLayerLists {
  std::vector<uint32_t> sim_enc_width, sim_enc_height, sim_enc_target_framerate, sim_iframe_psnr,
      sim_pframe_psnr, sim_enc_iframe_qp, sim_enc_pframe_qp, sim_packets_sent, sim_fec_bitrate,
      sim_rtx_bitrate, sim_media_bitrate, sim_request_height, sim_request_width,
      sim_transmitted_key_frames, sim_requested_key_frames;
  std::vector<int32_t> sim_enc_bps, sim_enc_framerate, sim_enc_target_bps, sim_cfg_encode_bps,
      sim_cfg_analysis_enc_bps, sim_hash_framerate, sim_rcquality_mode;
  std::vector<double> sim_enc_qp_variance;
};

void FillLocalVideoLayers(const vexa::VideoSendStreamSnapshot& s, RTCMediaStreamTrackStats* stats) {
  const size_t layers = std::min(s.encoder_layers.size(), s.rate_layers.size());
  VideoStatsLayerLists lists;
  auto zeros = [layers](auto& list) { list.assign(layers, {}); };
  zeros(lists.sim_enc_width); zeros(lists.sim_enc_height); zeros(lists.sim_enc_target_framerate);
  zeros(lists.sim_iframe_psnr); zeros(lists.sim_pframe_psnr); zeros(lists.sim_enc_iframe_qp);
  zeros(lists.sim_enc_pframe_qp); zeros(lists.sim_packets_sent); zeros(lists.sim_fec_bitrate);
  zeros(lists.sim_rtx_bitrate); zeros(lists.sim_media_bitrate); zeros(lists.sim_request_height);
  zeros(lists.sim_request_width); zeros(lists.sim_transmitted_key_frames);
  zeros(lists.sim_requested_key_frames); zeros(lists.sim_enc_bps); zeros(lists.sim_enc_framerate);
  zeros(lists.sim_enc_target_bps); zeros(lists.sim_cfg_encode_bps);
  zeros(lists.sim_cfg_analysis_enc_bps); zeros(lists.sim_hash_framerate);
  zeros(lists.sim_rcquality_mode); zeros(lists.sim_enc_qp_variance);
  std::string streams, resolutions, codecs, implementations;
  bool any_active = false;
  int32_t temporal_code = 0;
  for (size_t i = 0; i < layers; ++i) {
    const vexa::VideoSendEncoderLayer& enc = s.encoder_layers[i];
    const vexa::VideoSendRateLayer& rate = s.rate_layers[i];
    const uint32_t w = enc.encCfgWidth;
    const uint32_t h = enc.encCfgHeight;
    if (i > 0) resolutions += '+';
    resolutions += std::to_string(w) + "x" + std::to_string(h);
    if (w * h == 0) continue;
    if (i < s.active_layers.size() && s.active_layers[i]) {
      if (any_active) {
        streams += '+';
        codecs += '+';
        implementations += '+';
      }
      any_active = true;
      streams += std::to_string(w) + "x" + std::to_string(h);
      codecs += VideoStatsLayerOrZero(s.codec_names, i);
      implementations += enc.codecImplementationName;
    }
    temporal_code = static_cast<int32_t>(static_cast<double>(temporal_code) +
                                         static_cast<double>(enc.temporal_layer_nums) *
                                             std::pow(10.0, static_cast<double>(i)));
    const vexa::VideoSendGopLayer& gop = VideoStatsLayerOrZero(s.gop_layers, i);
    const vexa::VideoSendLayer& send = VideoStatsLayerOrZero(s.send_layers, i);
    lists.sim_enc_width[i] = enc.frameWidth;
    lists.sim_enc_height[i] = enc.frameHeight;
    lists.sim_enc_bps[i] = enc.encBitratebps;
    lists.sim_enc_framerate[i] = static_cast<int32_t>(rate.framerateSent);
    lists.sim_enc_target_bps[i] = enc.targetEncBitratebps;
    lists.sim_enc_target_framerate[i] = static_cast<uint32_t>(enc.encTargetFramerate);
    lists.sim_cfg_encode_bps[i] = static_cast<int32_t>(enc.sim_cfg_encode_bps);
    lists.sim_cfg_analysis_enc_bps[i] = static_cast<int32_t>(enc.sim_cfg_analysis_enc_bps);
    lists.sim_hash_framerate[i] = static_cast<int32_t>(rate.sim_hash_framerate);
    lists.sim_iframe_psnr[i] = static_cast<uint32_t>(VideoStatsLayerOrZero(s.iframe_psnr, i));
    lists.sim_pframe_psnr[i] = static_cast<uint32_t>(VideoStatsLayerOrZero(s.pframe_psnr, i));
    lists.sim_enc_iframe_qp[i] = gop.sim_enc_iframe_qp;
    lists.sim_enc_pframe_qp[i] = gop.sim_enc_pframe_qp;
    lists.sim_enc_qp_variance[i] = gop.sim_enc_qp_variance;
    lists.sim_packets_sent[i] = send.sendRtpPackets;
    lists.sim_fec_bitrate[i] = send.fecBitratebps;
    lists.sim_rtx_bitrate[i] = send.retransmitBitratebps - send.rtx_bitrate_base;
    lists.sim_media_bitrate[i] = send.mediaBitratebps;
    lists.sim_request_height[i] = enc.encCfgHeight;
    lists.sim_request_width[i] = enc.encCfgWidth;
    lists.sim_transmitted_key_frames[i] = gop.encIFrameNums;
    lists.sim_requested_key_frames[i] = gop.sim_requested_key_frames;
    lists.sim_rcquality_mode[i] = static_cast<int32_t>(enc.sim_rcquality_mode);
  }
  stats->simulcast_resolution = std::move(resolutions);
  stats->simulcastStreams = std::move(streams);
  stats->temporal_layer_nums = temporal_code;
  stats->sim_enc_width = std::move(lists.sim_enc_width);
  stats->sim_enc_height = std::move(lists.sim_enc_height);
  stats->sim_enc_bps = std::move(lists.sim_enc_bps);
  stats->sim_enc_framerate = std::move(lists.sim_enc_framerate);
  stats->sim_enc_target_bps = std::move(lists.sim_enc_target_bps);
  stats->sim_enc_target_framerate = std::move(lists.sim_enc_target_framerate);
  stats->sim_cfg_encode_bps = std::move(lists.sim_cfg_encode_bps);
  stats->sim_cfg_analysis_enc_bps = std::move(lists.sim_cfg_analysis_enc_bps);
  stats->sim_hash_framerate = std::move(lists.sim_hash_framerate);
  stats->sim_iframe_psnr = std::move(lists.sim_iframe_psnr);
  stats->sim_pframe_psnr = std::move(lists.sim_pframe_psnr);
  stats->sim_enc_iframe_qp = std::move(lists.sim_enc_iframe_qp);
  stats->sim_enc_pframe_qp = std::move(lists.sim_enc_pframe_qp);
  stats->sim_enc_qp_variance = std::move(lists.sim_enc_qp_variance);
  stats->sim_packets_sent = std::move(lists.sim_packets_sent);
  stats->sim_fec_bitrate = std::move(lists.sim_fec_bitrate);
  stats->sim_rtx_bitrate = std::move(lists.sim_rtx_bitrate);
  stats->sim_media_bitrate = std::move(lists.sim_media_bitrate);
  stats->sim_request_height = std::move(lists.sim_request_height);
  stats->sim_request_width = std::move(lists.sim_request_width);
  stats->sim_transmitted_key_frames = std::move(lists.sim_transmitted_key_frames);
  stats->sim_requested_key_frames = std::move(lists.sim_requested_key_frames);
  stats->sim_rcquality_mode = std::move(lists.sim_rcquality_mode);
  if (layers > 1) {
    stats->codecName = std::move(codecs);
    stats->codecImplementationName = std::move(implementations);
  }
  // Configuration text, pre- and post-encoder stalls of every layer.
  std::string config;
  std::vector<uint32_t> pre_stall, post_stall;
  for (size_t i = 0; i < layers; ++i) {
    const vexa::VideoSendEncoderLayer& enc = s.encoder_layers[i];
    const std::array<uint32_t, 5>& p = enc.externalCfgParams;
    if (i > 0) config += '+';
    config += std::to_string(p[0]) + "x" + std::to_string(p[1]) + "x" + std::to_string(p[3]) +
              "x" + std::to_string(p[2] / 1000) + "x" + std::to_string(p[4]);
    pre_stall.push_back(enc.pre_enc_stall);
    post_stall.push_back(enc.post_enc_stall);
  }
  stats->externalCfgParams = std::move(config);
  stats->pre_enc_stall = std::move(pre_stall);
  stats->post_enc_stall = std::move(post_stall);
}

std::unique_ptr<RTCMediaStreamTrackStats> LocalVideoTrackRecord(
    const StreamInfoEntry& entry, const vexa::VideoSendStreamSnapshot& s, int64_t timestamp_us) {
  auto stats = std::make_unique<RTCMediaStreamTrackStats>(TrackStatsId("sender", entry.track_id),
                                                          timestamp_us, "video");
  const size_t active = VideoStatsActiveLayer(s.active_layers);
  stats->trackIdentifier = entry.sender_id;
  stats->is_share = entry.is_screen;
  VX_LOCAL_VIDEO_TRACK_COPIED(VX_VIDEO_STATS_COPY)
  if (active < s.encoder_layers.size()) {
    const vexa::VideoSendEncoderLayer* layer = &s.encoder_layers[active];
    VX_LOCAL_VIDEO_TRACK_ENCODER(VX_VIDEO_STATS_COPY_LAYER)
    if (active < s.codec_names.size()) stats->codecName = s.codec_names[active];
    stats->adaptiveref_enable_info = VideoStatsList(layer->adaptiveref_enable_info);
    stats->adaptiveref_ltr_frames = std::vector<uint32_t>{layer->adaptiveref_ltr_frames};
    stats->adaptiveref_ltr_info = VideoStatsList(layer->adaptiveref_ltr_info);
    stats->adaptiveref_list_info = std::vector<uint32_t>{layer->adaptiveref_list_info};
    stats->adaptiveref_mark_info = VideoStatsList(layer->adaptiveref_mark_info);
    stats->send_ltr_info = VideoStatsList(layer->send_ltr_info);
    std::vector<uint32_t> ltr_ext = VideoStatsList(layer->send_ltr_info_ext);
    ltr_ext.back() /= 90;
    stats->send_ltr_info_ext = std::move(ltr_ext);
    stats->encode_parse_stream = std::vector<uint32_t>{s.encoder_layers[0].encode_parse_stream};
  }
  FillLocalVideoLayers(s, stats.get());
  if (active < s.gop_layers.size()) {
    const vexa::VideoSendGopLayer* layer = &s.gop_layers[active];
    VX_LOCAL_VIDEO_TRACK_GOP(VX_VIDEO_STATS_COPY_LAYER)
  }
  if (active < s.delay_layers.size()) {
    const vexa::VideoSendDelayLayer* layer = &s.delay_layers[active];
    VX_LOCAL_VIDEO_TRACK_DELAY(VX_VIDEO_STATS_COPY_LAYER)
  }
  if (s.has_decode_info) {
    VX_LOCAL_VIDEO_TRACK_DECODE(VX_VIDEO_STATS_COPY)
    AssignStatsValue(stats->decInputPFrames, s.dec_input_frames - s.decInputIFrames);
    // The send snapshot keeps no pixel format or memory type of a decoder.
  }
  return stats;
}

}  // namespace

void ProduceLocalVideoTrackStats(const vexa::VXReportManager& store,
                                 const std::vector<StreamInfoEntry>& entries,
                                 int64_t timestamp_us, StreamStatsList* out) {
  for (const StreamInfoEntry& entry : entries) {
    vexa::VideoSendStreamSnapshot snapshot;
    store.GetVideoSendSnapshot(entry.track_id, &snapshot);
    out->push_back(LocalVideoTrackRecord(entry, snapshot, timestamp_us));
  }
}

void ProduceRemoteVideoTrackStats(const vexa::VXReportManager& store,
                                  const std::vector<StreamInfoEntry>& entries,
                                  int64_t timestamp_us, StreamStatsList* out) {
  for (const StreamInfoEntry& entry : entries) {
    vexa::VideoReceiveStreamSnapshot snapshot;
    if (!store.GetVideoRecvSnapshot(entry.track_id, &snapshot)) continue;
    out->push_back(RemoteVideoTrackRecord(entry, snapshot, timestamp_us));
  }
}

void ProduceOutboundVideoStreamStats(const vexa::VXReportManager& store,
                                     const std::vector<StreamInfoEntry>& entries,
                                     int64_t timestamp_us, StreamStatsList* out) {
  if (entries.empty()) return;
  const vexa::TransportStatsSnapshot transport = store.GetTransportSnapshot();
  for (const StreamInfoEntry& entry : entries) {
    vexa::VideoSendStreamSnapshot snapshot;
    store.GetVideoSendSnapshot(entry.track_id, &snapshot);
    out->push_back(OutboundVideoRecord(entry, snapshot, transport, timestamp_us));
  }
}

void ProduceInboundVideoStreamStats(const vexa::VXReportManager& store,
                                    const std::vector<StreamInfoEntry>& entries,
                                    int64_t timestamp_us, StreamStatsList* out) {
  if (entries.empty()) return;
  const vexa::TransportStatsSnapshot transport = store.GetTransportSnapshot();
  for (const StreamInfoEntry& entry : entries) {
    vexa::VideoReceiveStreamSnapshot snapshot;
    if (!store.GetVideoRecvSnapshot(entry.track_id, &snapshot)) continue;
    out->push_back(InboundVideoRecord(entry, snapshot, transport, timestamp_us));
  }
}

}  // namespace webrtc

#undef VX_VIDEO_STATS_COPY
#undef VX_VIDEO_STATS_COPY_TRANSPORT
#undef VX_VIDEO_STATS_COPY_ACTIVE
#undef VX_VIDEO_STATS_COPY_LAYER
#undef VX_VIDEO_STATS_DECLARE_SUM
#undef VX_VIDEO_STATS_ADD_SUM
#undef VX_VIDEO_STATS_STORE_SUM
#undef VX_REMOTE_VIDEO_TRACK_COPIED
#undef VX_INBOUND_VIDEO_COPIED
#undef VX_OUTBOUND_VIDEO_COPIED
#undef VX_OUTBOUND_VIDEO_ACTIVE_LAYER
#undef VX_OUTBOUND_VIDEO_LAYER_SUMS
#undef VX_LOCAL_VIDEO_TRACK_COPIED
#undef VX_LOCAL_VIDEO_TRACK_ENCODER
#undef VX_LOCAL_VIDEO_TRACK_GOP
#undef VX_LOCAL_VIDEO_TRACK_DELAY
#undef VX_LOCAL_VIDEO_TRACK_DECODE
