// Track and RTP stream records of the local and remote audio streams.
#include <cmath>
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

// Members of a local audio track record that take the snapshot field of
// their own name; the first column says whether the field is the stream's
// own or its capture part's.
#define VX_LOCAL_AUDIO_TRACK_COPIED(X) \
  X(stream, down_stream_num) X(capture, recordSampleRate) X(capture, recordChannels) \
  X(capture, audioLevel) X(capture, audioLevelRight) X(capture, totalAudioEnergy) \
  X(capture, aecEnabled) X(capture, agcEnabled) X(capture, nsEnabled) X(capture, loudnormEnabled) \
  X(capture, aec_type_switched) X(capture, quality_score) X(capture, record_started) \
  X(capture, echoReturnLoss) X(capture, echoReturnLossEnhancement) X(capture, echoDelayMedianMs) \
  X(capture, residualEchoLikelihood) X(capture, residualEchoLikelihoodRecentMax) \
  X(capture, divergent_filter_fraction) X(stream, encInputSampleRate) X(stream, encInputChannels) \
  X(stream, encFrameLength) X(stream, encoderSampleRate) X(stream, encoderChannels) \
  X(stream, encTargetBitratebps) X(stream, encDtxCnt) X(stream, encFecOffset) X(capture, aecMode) \
  X(capture, ansMode) X(capture, denoiseDb) X(capture, agcDb) X(stream, encInputMute) \
  X(stream, encInputLevel) X(stream, encInputDuration) X(stream, encInputEnergy) \
  X(stream, enc_input_gain) X(stream, input_stream_state) X(stream, impact_device) \
  X(stream, input_sink_rtf) X(stream, input_sink_frame_rate) X(stream, mix_source) \
  X(stream, mix_out_level) X(capture, record_frame_rate) \
  X(capture, prep_nolinear_process_suppression) X(capture, prep_sample_rate) \
  X(capture, prep_channel_number) X(capture, prep_vad_enable) X(capture, prep_vad_enable_process) \
  X(capture, prep_vad_level) X(capture, prep_vad_process_rate) X(capture, prep_vad_process_power_rate) \
  X(capture, prep_aec_rtf) X(capture, prep_ans_rtf) X(capture, prep_agc_rtf) \
  X(capture, vocal_loudnorm_rtf) X(capture, prep_vad_rtf) X(capture, rudo_ns_model_state) \
  X(stream, enc_rtf) X(stream, enc_inband_fec_rate) X(stream, enc_inband_fec_lossrate) \
  X(capture, select_mic) X(capture, select_mic_input_level) X(capture, select_mic_output_level) \
  X(capture, aec_channel_mode) X(capture, prep_front_aec_enable) X(capture, prep_front_aec_mode) \
  X(capture, prep_front_aec_level) X(capture, prep_front_aec_delay_ms) X(capture, prep_aec_scene) \
  X(capture, prep_front_filter_input_level) X(capture, prep_front_filter_rtf) \
  X(capture, prep_front_filter_output_level) X(capture, prep_back_filter_input_level) \
  X(capture, prep_back_filter_rtf) X(capture, prep_back_filter_output_level) \
  X(capture, aec_input_level) X(capture, aec_output_level) X(capture, ans_output_level) \
  X(capture, agc_output_level) X(capture, vocal_loudnorm_input_level) \
  X(capture, vocal_loudnorm_output_level) X(capture, mic_noise_level) X(capture, mic_noise_level_ns) \
  X(capture, mic_speech_level) X(capture, mic_snr) X(stream, screen_user_volume) \
  X(stream, screen_level) X(stream, screen_total_energy) X(stream, screen_total_duration) \
  X(capture, prep_channel_select) X(capture, mic_volume) X(capture, mic_mute) \
  X(stream, adm_share_capture_started) X(stream, adm_share_capture_duration) \
  X(stream, screen_input_level) X(capture, aagc_volume) X(capture, rnnoise_level) \
  X(capture, playback_level) X(capture, echo_check_enable) X(capture, mic_anr_enable) \
  X(capture, mic_ainr_type) X(capture, declipper_count) X(capture, declipper_time) \
  X(capture, prep_hs_enable) X(capture, prep_hs_status_total) X(capture, prep_hs_suppress_enable) \
  X(capture, prep_hs_suppress_status_total) X(capture, mic_aagc_type) X(capture, mic_dagc_type) \
  X(capture, aec_delay_estimate) X(capture, diagnose_delay) X(capture, aec_delay_change) \
  X(capture, diagnose_delay_change) X(capture, delay_diff) X(capture, nlp_db) \
  X(capture, echo_delay_used) X(capture, ref_duration) X(capture, ref_miss_num) \
  X(capture, audioLayer) X(stream, codecName) X(stream, input_stream_name) \
  X(capture, audio_router) X(capture, audio_device_mode)

#define VX_REMOTE_AUDIO_TRACK_COPIED(X) \
  X(down_stream_num) X(audioLevel) X(audioLevelRight) X(play_started) X(totalAudioEnergy) \
  X(playoutSampleRate) X(playoutChannels) X(post_enable_eq) X(post_enable_drc) X(post_sample_rate) \
  X(post_channel_num) X(post_filter_input_level) X(post_filter_output_level) X(post_filter_rtf) \
  X(premix_filter_rtf) X(premix_filter_input_level) X(premix_filter_output_level) \
  X(headset_monitor_gain) X(play_out_gain) X(decodingMutedOutput) X(recvAudioLevel) \
  X(recvAudioEnergy) X(recvAudioDuration) X(decSampleRate) X(decChannels) X(decFrameLength) \
  X(decOutputSample) X(jbTargetLevel) X(audioJbMinDelay) X(delayEstimateMs) \
  X(jitterBufferEmittedCount) X(jitterBufferFlushes) X(accelerateRate) X(preemptiveExpandRate) \
  X(delayedPacketOutageSamples) X(decodingNormalCount) X(decodingPlcCount) X(expandRate) \
  X(speechExpandRate) X(decodingCng) X(decodingPlcCng) X(concealedSamples) X(concealmentEvents) \
  X(totalSamplesReceived) X(decDtxCnt) X(post_delay) X(avgJitterBufferDelayMs) X(fecDecodedRate) \
  X(fecDiscardedRate) X(rtxDecodedRate) X(rtxDiscardedRate) X(playout_frame_rate) X(decoder_rtf) \
  X(decodingInbandfecCount) X(aux_level) X(aux_duration) X(velaDec1StreamCnt) X(velaDec2StreamCnt) \
  X(speaker_sys_volume) X(speaker_app_volume) X(speaker_mute) X(jb_base_delay) \
  X(jb_max_peak_delay) X(jb_disorder_delay) X(jb_pkt_lost_ratio) X(jb_pkt_late_ratio) \
  X(jb_overflows) X(jb_starvation_cnt) X(local_long_term_mute) X(ducking_rtf) \
  X(ducking_aux_input_level) X(ducking_aux_output_level) X(ducking_speech_input_level) \
  X(ducking_speech_output_level) X(playback_post_enable) X(playback_downmix_enable) \
  X(playback_post_input_level) X(playback_post_output_level) X(audioLayer) X(codecName)

#define VX_OUTBOUND_AUDIO_COPIED(X) \
  X(packetsSent) X(retransmitBitratebps) X(transmitBitratebps) X(bytesSent) X(rtt) X(sendBwe) \
  X(fecBitratebps) X(uplink_lostrate) X(bandwidth) X(fractionLost) X(local_tx_quality) \
  X(send_qoe_level) X(network_quality) X(encryption_time_spend) X(nackCount) X(allocated_bitrate) \
  X(downlink_media_br) X(max_rtx_duration) X(max_rtx_times) X(pacer_queue_delay) \
  X(sei_bitrate_bps) X(stream_sync_info_count) X(input_media_bitrate)

#define VX_INBOUND_AUDIO_COPIED(X) \
  X(jitterBufferMS) X(bandwidth) X(packetsReceived) X(fractionLost) X(consecutiveLostMax) \
  X(consecutiveLostTimes) X(nackListSize) X(bytesReceived) X(totalRttMS) X(rttms) \
  X(recvFecBitratebps) X(recvRetransmitBitratebps) X(recvMediaBitratebps) X(e2eDelayMS) \
  X(downlinkMediaBr) X(downlink_lostrate) X(retrans_cost_delay_infor) \
  X(retrans_recovered_packets_infor) X(retrans_request_times_infor) X(retrans_fec_lossrate_infor) \
  X(fec_group_packets_infor) X(fec_cost_delay_infor) X(fec_fail_group_packets_infor) \
  X(fec_fail_group_nums) X(fec_recovered_reasons_infor) X(mlos) X(retrans_fec_mix_recovered_frames) \
  X(damaged_frames_recovered_infor) X(jitterbuffer_out_bitrate) X(fec_group_recovered_infor) \
  X(retrans_failed_infor) X(encryption_time_spend) X(packet_trigger) X(remote_rx_quality) \
  X(remote_tx_quality) X(remote_tx_qoe_quality) X(local_rx_quality) X(recv_qoe_level) \
  X(network_quality) X(audioStallTime) X(audioStallCount) X(nackCount) X(cap_to_enc_elapse) \
  X(stuck_times) X(active_length) X(stuck_length) X(nack_recovered) X(playback_count) X(dtx_ms) \
  X(residual_loss_pr) X(receive_stream_sync_info_count)

// clang-format on

#define VX_AUDIO_STATS_COPY_FROM(source, name) AssignStatsValue(stats->name, source.name);
#define VX_AUDIO_STATS_COPY(name) AssignStatsValue(stats->name, s.name);
#define VX_AUDIO_STATS_COPY_TRANSPORT(name) AssignStatsValue(stats->name, transport.name);

namespace webrtc {

uint32_t PackDecimalTriple(uint32_t a, uint32_t b, uint32_t c) {
  return ((a / 10) % 999) * 10000 + ((b / 10) % 99) * 100 + (c / 10) % 99;
}

namespace {

std::unique_ptr<RTCMediaStreamTrackStats> LocalAudioTrackRecord(
    const StreamInfoEntry& entry, const vexa::AudioSendStreamSnapshot& s, int64_t timestamp_us) {
  auto stats = std::make_unique<RTCMediaStreamTrackStats>(TrackStatsId("sender", entry.track_id),
                                                          timestamp_us, "audio");
  const vexa::AudioSendStreamSnapshot& stream = s;
  const vexa::AudioCaptureSnapshot& capture = s.capture;
  stats->trackIdentifier = entry.sender_id;
  stats->is_share = entry.is_screen;
  stats->volume = static_cast<double>(capture.volume) * 255.0 / 32767.0;
  stats->aec_type_switch_enable = capture.aec_type_switch_enable;
  stats->aec_type_switch_enable_2 = capture.aec_type_switch_enable;
  AssignStatsValue(stats->agcMode_2, capture.agcMode);
  AssignStatsValue(stats->totalSamplesDuration, capture.totalSamplesDuration);
  AssignStatsValue(stats->record_volume, static_cast<int32_t>(capture.record_volume));
  VX_LOCAL_AUDIO_TRACK_COPIED(VX_AUDIO_STATS_COPY_FROM)
  return stats;
}

std::unique_ptr<RTCMediaStreamTrackStats> RemoteAudioTrackRecord(
    const StreamInfoEntry& entry, const vexa::AudioReceiveStreamSnapshot& s, int64_t timestamp_us) {
  auto stats = std::make_unique<RTCMediaStreamTrackStats>(
      TrackStatsId("receiver", entry.track_id), timestamp_us, "audio");
  stats->trackIdentifier = entry.sender_id;
  stats->is_share = entry.is_screen;
  stats->volume = static_cast<double>(static_cast<int32_t>(
      static_cast<int64_t>(s.volume) * 255 / 32767));
  AssignStatsValue(stats->totalSamplesDuration, s.totalSamplesDuration);
  AssignStatsValue(stats->decDuration, static_cast<int64_t>(s.decDuration));
  AssignStatsValue(stats->playback_volume, static_cast<int32_t>(s.playback_volume));
  const uint64_t rate = s.decSampleRate;
  AssignStatsValue(stats->conceal_ms, rate == 0 ? 0 : s.concealedSamples * 1000 / rate);
  AssignStatsValue(stats->accelerate_ms, rate == 0 ? 0 : s.accelerated_samples * 1000 / rate);
  AssignStatsValue(stats->preemptive_ms, rate == 0 ? 0 : s.preemptive_samples * 1000 / rate);
  VX_REMOTE_AUDIO_TRACK_COPIED(VX_AUDIO_STATS_COPY)
  return stats;
}

std::unique_ptr<RTCOutboundRTPStreamStats> OutboundAudioRecord(
    const StreamInfoEntry& entry, const vexa::AudioSendStreamSnapshot& s,
    const vexa::TransportStatsSnapshot& transport, int64_t timestamp_us) {
  auto stats = std::make_unique<RTCOutboundRTPStreamStats>(
      "RTCOutboundRTPAudioStream_" + std::to_string(entry.ssrc), timestamp_us);
  stats->isRemote = false;
  stats->mediaType = "audio";
  stats->kind = "audio";
  stats->ssrc = entry.ssrc;
  stats->trackId = TrackStatsId("sender", entry.track_id);
  AssignStatsValue(stats->mediaBitratebps, s.mediaBitratebps);
  AssignStatsValue(stats->mediaBitratebps_2, s.mediaBitratebps);
  AssignStatsValue(stats->totalBandwidth, static_cast<int64_t>(s.totalBandwidth));
  AssignStatsValue(stats->gcc_send_bitrate, s.bandwidth);
  AssignStatsValue(stats->net_jitter, static_cast<double>(s.net_jitter));
  AssignStatsValue(stats->sent_bitrate,
                   static_cast<uint32_t>(s.fecBitratebps) + static_cast<uint32_t>(s.mediaBitratebps) +
                       static_cast<uint32_t>(s.retransmitBitratebps));
  AssignStatsValue(stats->sendside_total_delay,
                   static_cast<uint32_t>(std::ceil(s.enc_rtf) + static_cast<double>(s.send_delay_a) +
                                         static_cast<double>(s.send_delay_b)));
  AssignStatsValue(stats->bwa_input, PackDecimalTriple(s.bwa_input_a, s.bwa_input_b, s.bwa_input_c));
  AssignStatsValue(stats->bwa_result,
                   PackDecimalQuad(s.bwa_result_a, s.bwa_result_b, s.bwa_result_c, s.bwa_result_d));
  AssignStatsValue(stats->fraction_net_loss_ratio, transport.send_net_loss_percent / 100.0);
  AssignStatsValue(stats->residual_loss_ratio, transport.send_residual_loss_percent / 100.0);
  AssignStatsValue(stats->qos_qdelay_jitter, transport.send_qdelay_jitter);
  VX_OUTBOUND_TRANSPORT_COPIED(VX_AUDIO_STATS_COPY_TRANSPORT)
  VX_OUTBOUND_AUDIO_COPIED(VX_AUDIO_STATS_COPY)
  return stats;
}

std::unique_ptr<RTCInboundRTPStreamStats> InboundAudioRecord(
    const StreamInfoEntry& entry, const vexa::AudioReceiveStreamSnapshot& s,
    const vexa::TransportStatsSnapshot& transport, int64_t timestamp_us) {
  auto stats = std::make_unique<RTCInboundRTPStreamStats>(
      "RTCInboundRTPAudioStream_" + std::to_string(entry.ssrc), timestamp_us);
  stats->isRemote = true;
  stats->mediaType = "audio";
  stats->kind = "audio";
  stats->ssrc = entry.ssrc;
  stats->trackId = TrackStatsId("receiver", entry.track_id);
  // Milliseconds to seconds, in single precision.
  stats->jitter = static_cast<double>(static_cast<float>(s.jitter) / 1000.0f);
  AssignStatsValue(stats->totalBandwidth, static_cast<int64_t>(s.totalBandwidth));
  AssignStatsValue(stats->gcc_recv_bitrate, static_cast<int64_t>(s.totalBandwidth));
  AssignStatsValue(stats->longTimeLostRate, static_cast<int32_t>(s.longTimeLostRate));
  AssignStatsValue(stats->recv_bitrate, static_cast<uint32_t>(s.recvFecBitratebps) +
                                            static_cast<uint32_t>(s.recvRetransmitBitratebps) +
                                            static_cast<uint32_t>(s.recvMediaBitratebps));
  AssignStatsValue(stats->recvside_total_delay,
                   static_cast<uint32_t>(std::ceil(s.decoder_rtf) + static_cast<double>(s.recv_delay_a)));
  stats->stall_start_time = s.stall_start_time;
  stats->stall_segment_duration = s.stall_segment_duration;
  AssignStatsValue(stats->fraction_net_loss_ratio, transport.recv_net_loss_percent / 100.0);
  AssignStatsValue(stats->downlinkSendSideBwe, transport.downlink_send_side_bwe_kbps * 1000u);
  AssignStatsValue(stats->qos_qdelay_jitter, transport.recv_qdelay_jitter);
  VX_INBOUND_TRANSPORT_COPIED(VX_AUDIO_STATS_COPY_TRANSPORT)
  VX_INBOUND_AUDIO_COPIED(VX_AUDIO_STATS_COPY)
  return stats;
}

}  // namespace

void ProduceLocalAudioTrackStats(const vexa::VXReportManager& store,
                                 const std::vector<StreamInfoEntry>& entries,
                                 int64_t timestamp_us, StreamStatsList* out) {
  for (const StreamInfoEntry& entry : entries) {
    vexa::AudioSendStreamSnapshot snapshot;
    if (!store.GetAudioSendSnapshot(entry.track_id, &snapshot)) continue;
    out->push_back(LocalAudioTrackRecord(entry, snapshot, timestamp_us));
  }
}

void ProduceRemoteAudioTrackStats(const vexa::VXReportManager& store,
                                  const std::vector<StreamInfoEntry>& entries,
                                  int64_t timestamp_us, StreamStatsList* out) {
  for (const StreamInfoEntry& entry : entries) {
    vexa::AudioReceiveStreamSnapshot snapshot;
    store.GetAudioRecvSnapshot(entry.track_id, &snapshot);
    out->push_back(RemoteAudioTrackRecord(entry, snapshot, timestamp_us));
  }
}

void ProduceOutboundAudioStreamStats(const vexa::VXReportManager& store,
                                     const std::vector<StreamInfoEntry>& entries,
                                     int64_t timestamp_us, StreamStatsList* out) {
  if (entries.empty()) return;
  const vexa::TransportStatsSnapshot transport = store.GetTransportSnapshot();
  for (const StreamInfoEntry& entry : entries) {
    vexa::AudioSendStreamSnapshot snapshot;
    if (!store.GetAudioSendSnapshot(entry.track_id, &snapshot)) continue;
    out->push_back(OutboundAudioRecord(entry, snapshot, transport, timestamp_us));
  }
}

void ProduceInboundAudioStreamStats(const vexa::VXReportManager& store,
                                    const std::vector<StreamInfoEntry>& entries,
                                    int64_t timestamp_us, StreamStatsList* out) {
  if (entries.empty()) return;
  const vexa::TransportStatsSnapshot transport = store.GetTransportSnapshot();
  for (const StreamInfoEntry& entry : entries) {
    vexa::AudioReceiveStreamSnapshot snapshot;
    store.GetAudioRecvSnapshot(entry.track_id, &snapshot);
    out->push_back(InboundAudioRecord(entry, snapshot, transport, timestamp_us));
  }
}

}  // namespace webrtc

#undef VX_AUDIO_STATS_COPY_FROM
#undef VX_AUDIO_STATS_COPY
#undef VX_AUDIO_STATS_COPY_TRANSPORT
#undef VX_LOCAL_AUDIO_TRACK_COPIED
#undef VX_REMOTE_AUDIO_TRACK_COPIED
#undef VX_OUTBOUND_AUDIO_COPIED
#undef VX_INBOUND_AUDIO_COPIED
