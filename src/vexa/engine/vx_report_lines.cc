#include "src/vexa/engine/vx_report_lines.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "webrtc/rtc_base/logging.h"

namespace vexa {
namespace {

// Appends label and value with the printf format of the value.
class ReportLineText {
 public:
  explicit ReportLineText(const char* tag) : text_(tag) {}
  ReportLineText& Share(bool share) {
    if (share) text_ += "_SHARE";
    return *this;
  }
  ReportLineText& U(const char* label, uint32_t v) { return Put(label, "%u", v); }
  ReportLineText& Kbps(const char* label, uint32_t bps) { return U(label, bps / 1000); }
  ReportLineText& D(const char* label, int32_t v) { return Put(label, "%d", v); }
  ReportLineText& LLU(const char* label, uint64_t v) {
    return Put(label, "%llu", static_cast<unsigned long long>(v));
  }
  ReportLineText& LLD(const char* label, int64_t v) {
    return Put(label, "%lld", static_cast<long long>(v));
  }
  ReportLineText& G(const char* label, double v) { return Put(label, "%g", v); }
  ReportLineText& S(const char* label, const std::string& v) {
    text_ += label;
    text_ += v;
    return *this;
  }
  ReportLineText& L(const char* label) {
    text_ += label;
    return *this;
  }
  std::string Take() { return std::move(text_); }

 private:
  template <typename T>
  ReportLineText& Put(const char* label, const char* format, T v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    text_ += label;
    text_ += buffer;
    return *this;
  }
  std::string text_;
};

}  // namespace

VXAudioRecvStreamStats AudioRecvStatsFromSnapshot(const AudioReceiveStreamSnapshot& a) {
  VXAudioRecvStreamStats s;
  s.codec = a.codecName;
  s.jb_target = a.jbTargetLevel;
  s.jb_base = static_cast<int32_t>(a.jb_base_delay);
  s.jb_peak = static_cast<int32_t>(a.jb_max_peak_delay);
  s.jb_disorder = static_cast<int32_t>(a.jb_disorder_delay);
  s.jb_buffer = a.jitterBufferMS;
  s.jb_flush = a.jitterBufferFlushes;
  s.jb_overflow = a.jb_overflows;
  s.pkt_lost = a.jb_pkt_lost_ratio;
  s.pkt_late = a.jb_pkt_late_ratio;
  s.local_lt_mute = a.local_long_term_mute ? 1 : 0;
  s.plc_events = a.concealmentEvents;
  if (a.decSampleRate != 0) {
    s.plc_ms = a.concealedSamples * 1000 / a.decSampleRate;
    s.accelerate_ms = a.accelerated_samples * 1000 / a.decSampleRate;
    s.preemptive_ms = a.preemptive_samples * 1000 / a.decSampleRate;
  }
  s.play = a.playback_count;
  s.stuck_count = a.stuck_times;
  s.stuck_length = a.stuck_length;
  s.active_length = a.active_length;
  s.stuck_count_total = a.stuck_times;
  s.stuck_length_total = a.stuck_length;
  s.active_length_total = a.active_length;
  s.dtx_ms = a.dtx_ms;
  s.level = a.recvAudioLevel;
  s.pkt = a.packetsReceived;
  s.media = static_cast<uint32_t>(a.recvMediaBitratebps);
  s.fec = static_cast<uint32_t>(a.recvFecBitratebps);
  s.retransmission = static_cast<uint32_t>(a.recvRetransmitBitratebps);
  s.total = s.media + s.retransmission + s.fec;
  s.e2e_delay = a.e2eDelayMS;
  s.nacks = a.nackCount;
  s.jitter = a.jitter;
  s.rtt = a.rttms;
  s.residual_loss = a.residual_loss_pr;
  s.nack_recovered = a.nack_recovered;
  return s;
}

VXAudioSendStreamStats AudioSendStatsFromSnapshot(const AudioSendStreamSnapshot& a) {
  VXAudioSendStreamStats s;
  s.codec = a.codecName;
  s.target = static_cast<uint32_t>(a.encTargetBitratebps);
  s.frame_ms = static_cast<uint32_t>(a.encFrameLength);
  s.media = static_cast<uint32_t>(a.mediaBitratebps);
  s.retransmission = static_cast<uint32_t>(a.retransmitBitratebps);
  s.fec = static_cast<uint32_t>(a.fecBitratebps);
  s.total = s.media + s.fec + s.retransmission;
  s.pkt = a.packetsSent;
  s.nacks = a.nackCount;
  s.rtt = a.rtt;
  s.jitter = a.net_jitter;
  s.down = a.down_stream_num;
  return s;
}

VXVideoRecvStreamStats VideoRecvStatsFromSnapshot(const VideoReceiveStreamSnapshot& v) {
  VXVideoRecvStreamStats s;
  s.media = static_cast<uint32_t>(v.recvMediaBitratebps);
  s.fec = static_cast<uint32_t>(v.recvFecBitratebps);
  s.retransmission = static_cast<uint32_t>(v.recvRetransmitBitratebps);
  s.total = s.media + s.retransmission + s.fec;
  s.codec = v.codecName;
  s.jitter = v.jitter;
  s.fec_recovered = v.fec_recovered;
  s.height = v.frameHeight;
  s.width = v.frameWidth;
  s.received_fps = static_cast<uint32_t>(v.framerateRcvd);
  s.render_fps = v.framerateOutput;
  s.decode_out = v.framerateDecoded;
  s.fir_sent = v.firCount;
  s.pli_sent = v.pliCount;
  s.e2e_delay = v.e2eDelayMS;
  s.decode_delay = v.decodeMS;
  s.jb_target = v.jb_target_delay;
  s.jb_buffer = v.jitterBufferMS;
  s.pkt = v.packetsReceived;
  s.nacks = v.nackCount;
  s.fraction_lost = v.fractionLost;
  s.rtt = v.rttms;
  s.mlos = v.mlos;
  s.render_stall_500 = v.render_stall_500;
  s.model_info = v.model_info;
  s.abnormal_code = v.video_abnormal_code;
  s.temporal_layers = v.temporal_layer_nums;
  s.residual_loss = v.residual_loss_pr;
  return s;
}

std::string AudioRecvStreamLine(const VXReportStream& stream, const VXAudioRecvStreamStats& s) {
  if (s.media == 0 && s.fec == 0 && s.total == 0) return std::string();
  return ReportLineText("STAT_ARX_STRM")
      .Share(stream.share)
      .D(", netMOS: ", s.net_mos)
      .U(", ssrc: ", stream.ssrc)
      .Kbps(", br: { rtp/m/r/f: ", s.total)
      .Kbps("/", s.media)
      .Kbps("/", s.retransmission)
      .Kbps("/", s.fec)
      .S(" }, codec: ", s.codec)
      .LLU(", stuckCnt: ", s.stuck_count)
      .LLU(", stuckLen: ", s.stuck_length)
      .LLU(", activLen: ", s.active_length)
      .U(", jitter: ", s.jitter)
      .U(", fecRcvr/nackRcvr: ", s.fec_recovered)
      .U("/", s.nack_recovered)
      .U(", level: ", static_cast<uint32_t>(s.level))
      .U(", jb: { Dly: { Buff: ", s.jb_buffer)
      .D(", Tar: ", s.jb_target)
      .D(", Base: ", s.jb_base)
      .D(", Peak: ", s.jb_peak)
      .D(", Disorder: ", s.jb_disorder)
      .G(" }, PktLost/PktLate: ", static_cast<double>(s.pkt_lost))
      .G("/", static_cast<double>(s.pkt_late))
      .LLU(", Flush/Overflow: ", s.jb_flush)
      .LLU("/", s.jb_overflow)
      .LLU(" }, plcEvts:", s.plc_events)
      .LLU(", plcMs: ", s.plc_ms)
      .LLU(", accMs: ", s.accelerate_ms)
      .LLU(", prmptMs: ", s.preemptive_ms)
      .LLD(", e2eDly: ", s.e2e_delay)
      .U(", pkt: ", s.pkt)
      .U(", play: ", s.play)
      .LLU(", dtxMs: ", s.dtx_ms)
      .U(", nacks: ", s.nacks)
      .U(", rtxRcvrTimes: ", s.rtx_recovery_a % 1000)
      .U(", rtxRcvrDur: ", s.rtx_recovery_b % 10000)
      .LLD(", conDtxTime: ", s.con_dtx_time)
      .D(", localLTMute: ", s.local_lt_mute)
      .Take();
}

std::string AudioSendStreamLine(const VXReportStream& stream, const VXAudioSendStreamStats& s) {
  if (s.media == 0 && s.retransmission == 0 && s.fec == 0) return std::string();
  return ReportLineText("STAT_ATX_STRM")
      .Share(stream.share)
      .D(", netMOS: ", s.net_mos)
      .U(", ssrc: ", stream.ssrc)
      .Kbps(", br: { rtp/m/r/f: ", s.total)
      .Kbps("/", s.media)
      .Kbps("/", s.retransmission)
      .Kbps("/", s.fec)
      .Kbps(", tar: ", s.target)
      .Kbps(", enc: ", s.encoder)
      .Kbps(", pinRtp/pinM: ", s.pin_rtp)
      .Kbps("/", s.pin_media)
      .Kbps(", pdrop: ", s.pacer_drop)
      .Kbps(", pad: ", s.padding)
      .S(" }, codec: ", s.codec)
      .U(", frameMs: ", s.frame_ms)
      .U(", pkt: ", s.pkt)
      .U(", exp_q/avg_q: ", s.exp_queue)
      .U("/", s.avg_queue)
      .U(", nacks: ", s.nacks)
      .D(", seqgap: { m/f/r: ", s.seq_gap_media)
      .D("/", s.seq_gap_fec)
      .D("/", s.seq_gap_rtx)
      .L(" }")
      .Take();
}

std::string BoolToText(bool value) { return value ? "1" : "0"; }

std::string VideoRecvStreamLine(const VXReportStream& stream, const VXVideoRecvStreamStats& s,
                                bool is_p2p, double cpu_total_usage) {
  if (s.media == 0 && s.retransmission == 0 && s.fec == 0) return std::string();
  return ReportLineText("++-+STAT_VRX_STRM")
      .Share(stream.share)
      .D(", netMOS:", s.net_mos)
      .U(", ssrc:", stream.ssrc)
      .U(", sub_id:", stream.id)
      .S(", stream_id:", stream.stream_name)
      .S(", send_id:", stream.sender_id)
      .S(", is_p2p:", BoolToText(is_p2p))
      .G(", cpu_total_usage: ", cpu_total_usage)
      .Kbps(", br:{ rtp/m/r/f:", s.total)
      .Kbps("/", s.media)
      .Kbps("/", s.retransmission)
      .Kbps("/", s.fec)
      .S(" }, codec:", s.codec)
      .U(", stuckCnt:", s.stuck_count)
      .U(", stuckLen:", s.stuck_length)
      .U(", activLen:", s.active_length)
      .U(", jitter:", s.jitter)
      .U(", jbJitter:", s.jb_jitter)
      .U(", fecRcvr/nackRcvr:", s.fec_recovered)
      .U("/", s.nack_recovered)
      .U(", rxH/rxW:", s.height)
      .U("/", s.width)
      .U(", Fps:{ rx:", s.received_fps)
      .U(", render:", s.render_fps)
      .U(", decIn/decOut:", static_cast<uint32_t>(s.decode_in))
      .U("/", s.decode_out)
      .U(" }, reqKeys/rxKeys:", s.pli_sent + s.fir_sent)
      .U("/", s.key_frames_received)
      .U(", dec_in_frame_cnt:", s.decode_in_frame_count)
      .U(", snd_pli/fir:", s.pli_sent)
      .U("/", s.fir_sent)
      .D(", QP:", s.qp)
      .D(", Dly:{ sync:{ Relat/A/V/OffsetA/OffsetV/OffsetVA/DiffDev:", s.sync_relative)
      .D("/", s.sync_audio)
      .D("/", s.sync_video)
      .LLD("/", s.sync_offset_audio)
      .LLD("/", s.sync_offset_video)
      .LLD("/", s.sync_offset_video - s.sync_offset_audio)
      .D("/", s.sync_diff_dev)
      .LLD(" }, e2e:", s.e2e_delay)
      .U(", pb/dec/net_recv:", s.playout_delay)
      .U("/", s.decode_delay)
      .U("/", s.network_receive_delay)
      .U(", jbTar/jbBuff:", s.jb_target)
      .U("/", s.jb_buffer)
      .U(" }, pkt:", s.pkt)
      .U(", nacks:", s.nacks)
      .U(", rtxRcvrTimes:", s.rtx_recovery_a % 1000)
      .U(", rtxRcvrDur:", s.rtx_recovery_b % 10000)
      .U(", jb_iframes(in/out):", s.jb_key_frames_in)
      .U("/", s.jb_key_frames_out)
      .U(", jb_pframes(in/out):", s.jb_delta_frames_in)
      .U("/", s.jb_delta_frames_out)
      .U(", frames_drop_by_frmbuf:", s.frames_dropped_by_frame_buffer)
      .U(", frmbuf(list_nums/in_interval/out_interval):", s.frame_buffer_list_count)
      .U("/", s.frame_buffer_in_interval)
      .U("/", s.frame_buffer_out_interval)
      .U(", nextframe_invoke_interval:", s.next_frame_invoke_interval)
      .G(", fraction_lost:", s.fraction_lost)
      .LLU(", rtt:", s.rtt)
      .U(", fec_rate:", s.fec_rate_word % 1000)
      .U(", retrans_fec_lossrate:", s.retrans_fec_loss_rate)
      .U(", fec_group_recover:", s.fec_group_recover)
      .U(", fec_cost_delay_infor:", s.fec_cost_delay)
      .U(", mlos:", s.mlos)
      .U(", render_stall_500(elapse/count):", s.render_stall_500 / 1000)
      .U("/", s.render_stall_500 % 1000)
      .S(" model_info:", s.model_info)
      .U(", video_sp_node(state/speed):", s.sp_node_state)
      .U("/", s.sp_node_speed)
      .LLU(", video_strategy_status_recv:", s.strategy_status)
      .D(", video_mos(metric/node_state/speed):", s.mos_metric)
      .U("/", s.mos_node_state)
      .D("/", s.mos_speed)
      .D(", video_abnormal_code:", s.abnormal_code)
      .D("temporal_layer_num: ", s.temporal_layers)
      .U(", delay complete/relative/dec/trend: ", s.delay_complete % 10000)
      .U("/", s.delay_relative % 10000)
      .U("/", s.delay_decode % 10000)
      .U("/", s.delay_trend % 10000)
      .G(", stall/incomplete ratio:", s.delay_complete / 1000000.0)
      .G("/", s.delay_relative / 1000000.0)
      .Take();
}

VXVideoSendStreamStats VideoSendStatsFromSnapshot(const VideoSendStreamSnapshot& v) {
  VXVideoSendStreamStats s;
  s.padding = v.padding_sent_bps;
  s.nacks = v.nackCount;
  s.psnr_iframe_sr = v.iframe_sr_psnr;
  s.psnr_pframe_sr = v.pframe_sr_psnr;
  s.psnr_iframe_bicubic = v.iframe_bicubic_psnr;
  s.psnr_pframe_bicubic = v.pframe_bicubic_psnr;
  s.on_demand = v.on_demand_streams;
  s.perf_active = v.perf_active_streams;
  s.active_simulcast = v.active_sim_streams;
  s.content = v.content_type;
  s.duplicate_frame_drops = v.screen_duplicate_framedrop_count;
  s.strategy_status = v.video_strategy_status_send;
  s.fraction_lost = v.fractionLost;
  s.rtt = v.rtt;
  s.net_jitter = v.net_jitter;
  s.qos_feedback_receivers = v.receiver_count_based_on_qos_feedback;
  s.net_estimated_capacity = static_cast<uint32_t>(v.netEstCapacity);
  s.original_input_fps = v.orignal_input_framerate;
  s.fec_rate = static_cast<uint32_t>(v.fecRate);
  s.send_bwe = static_cast<uint32_t>(v.sendBwe);
  s.tcc_bandwidth = static_cast<uint32_t>(v.gccNewBitratebps);
  s.target_send_bandwidth = static_cast<uint32_t>(v.targetTransmitBitratebps);
  s.target_media_bitrate = static_cast<uint32_t>(v.targetMediaBitratebps);
  s.target_protection_bitrate = static_cast<uint32_t>(v.targetProtectionBitratebps);
  // A layer the network side sent without an encoder record still reports
  // its send figures.
  const size_t count = std::max(v.encoder_layers.size(), v.send_layers.size());
  s.layers.resize(count);
  const VideoSendEncoderLayer no_encoder;
  for (size_t i = 0; i < count; ++i) {
    VXVideoSendLayerStats& l = s.layers[i];
    const VideoSendEncoderLayer& e = i < v.encoder_layers.size() ? v.encoder_layers[i] : no_encoder;
    l.codec = e.codecImplementationName;
    l.target_fps = static_cast<uint32_t>(e.encTargetFramerate);
    l.target_bitrate = static_cast<uint32_t>(e.targetEncBitratebps);
    l.encoded_width = e.frameWidth;
    l.encoded_height = e.frameHeight;
    l.target_width = e.encCfgWidth;
    l.target_height = e.encCfgHeight;
    l.output_bitrate = static_cast<uint32_t>(e.encBitratebps);
    l.bitrate_adapter_fps = static_cast<int32_t>(e.bitrate_adapt_fps);
    l.encode_usage = static_cast<uint32_t>(e.encodeUsage);
    l.encode_elapse = e.avgEncodeMS;
    l.rc_quality_mode = static_cast<int32_t>(e.sim_rcquality_mode);
    if (i < v.rate_layers.size()) {
      l.frame_rates[2] = static_cast<uint32_t>(v.rate_layers[i].encInputFrameRate);
      l.frame_rates[3] = v.rate_layers[i].framerateSent;
    }
    if (i < v.gop_layers.size()) {
      const VideoSendGopLayer& g = v.gop_layers[i];
      l.encoder_counters[0] = g.sim_requested_key_frames;
      l.encoder_counters[1] = g.encIFrameNums;
      l.encoder_counters[2] = g.encPFrameNums;
      l.encoder_counters[6] = g.encIFrameMax;
      l.encoder_counters[7] = g.encIFrameMin;
      l.encoder_counters[8] = g.encPFrameMax;
      l.encoder_counters[9] = g.encPFrameMin;
      l.encoder_counters[10] = g.sim_enc_iframe_qp;
      l.encoder_counters[11] = g.sim_enc_pframe_qp;
    }
    if (i < v.drop_layers.size()) {
      const VideoSendDropLayer& d = v.drop_layers[i];
      l.drop_counters[0] = d.framesDroppedByCapturer;
      l.drop_counters[1] = d.framesDroppedByEncoderQueue;
      l.drop_counters[2] = d.framesDroppedByEncoder;
      l.drop_counters[3] = d.frames_dropped_by_enc_disabled;
      l.drop_counters[4] = d.framesDroppedByRateLimiter;
      l.drop_counters[5] = d.frames_dropped_due_to_pacer;
    }
    if (i < v.delay_layers.size()) {
      l.pre_encode_elapse = v.delay_layers[i].preEncDelay;
      l.network_elapse = v.delay_layers[i].netSendDelay;
    }
    if (i < v.send_layers.size()) {
      const VideoSendLayer& r = v.send_layers[i];
      l.rates[1] = r.sendRtpPackets;
      l.rates[9] = r.fecBitratebps;
      l.rates[10] = r.mediaBitratebps;
      l.rates[11] = r.retransmitBitratebps;
      l.rates[15] = r.mediaBitratebps + r.retransmitBitratebps + r.fecBitratebps;
    }
    if (i < v.iframe_psnr.size()) l.psnr_key = static_cast<uint32_t>(v.iframe_psnr[i]);
    if (i < v.pframe_psnr.size()) l.psnr_delta = static_cast<uint32_t>(v.pframe_psnr[i]);
  }
  return s;
}

namespace {

bool VideoSendLayerHasTraffic(const VXVideoSendLayerStats& l) {
  return l.rates[10] != 0 || l.rates[9] != 0 || l.rates[11] != 0;
}

// The per-layer encoder summary of the "+++on_demand: " line.
std::string VideoSendEncoderSummary(const VXVideoSendStreamStats& s) {
  std::string text;
  char number[24];
  auto u = [&](const char* label, auto value_of) {
    text += label;
    for (const VXVideoSendLayerStats& l : s.layers) {
      std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(value_of(l)));
      text += number;
      text += ';';
    }
  };
  auto d = [&](const char* label, auto value_of) {
    text += label;
    for (const VXVideoSendLayerStats& l : s.layers) {
      std::snprintf(number, sizeof number, "%d", static_cast<int>(value_of(l)));
      text += number;
      text += ';';
    }
  };
  text += " encoder: ";
  for (const VXVideoSendLayerStats& l : s.layers) {
    text += l.codec;
    text += ';';
  }
  using L = VXVideoSendLayerStats;
  u(" target_width: ", [](const L& l) { return l.target_width; });
  u(" target_height: ", [](const L& l) { return l.target_height; });
  u(" target_kbps: ", [](const L& l) { return l.target_bitrate / 1000; });
  u(" output_kbps: ", [](const L& l) { return l.output_bitrate / 1000; });
  u(" target_fps: ", [](const L& l) { return l.target_fps; });
  u(" output_fps: ", [](const L& l) { return l.frame_rates[3]; });
  u(" enc_elapse: ", [](const L& l) { return l.encode_elapse; });
  u(" iframe_max_size: ", [](const L& l) { return l.encoder_counters[6]; });
  u(" iframe_min_size: ", [](const L& l) { return l.encoder_counters[7]; });
  u(" pframe_max_size: ", [](const L& l) { return l.encoder_counters[8]; });
  u(" pframe_min_size: ", [](const L& l) { return l.encoder_counters[9]; });
  u(" pframe_count: ", [](const L& l) { return l.encoder_counters[2]; });
  u(" iframe_count: ", [](const L& l) { return l.encoder_counters[1]; });
  u(" request_filtered_by_interval: ", [](const L& l) { return l.requests_filtered_by_interval; });
  u(" request_filtered_by_pacer: ", [](const L& l) { return l.requests_filtered_by_pacer; });
  u(" iframe_request_count: ", [](const L& l) { return l.encoder_counters[0]; });
  u(" pframe_QP: ", [](const L& l) { return l.encoder_counters[11]; });
  u(" Iframe_QP: ", [](const L& l) { return l.encoder_counters[10]; });
  d(" br_adp_fps: ", [](const L& l) { return l.bitrate_adapter_fps; });
  u(" encode_usage: ", [](const L& l) { return l.encode_usage; });
  d(" rcquality_mode: ", [](const L& l) { return l.rc_quality_mode; });
  text += " framedrop_count:{";
  u(" capture: ", [](const L& l) { return l.drop_counters[0]; });
  u(" encode_queue: ", [](const L& l) { return l.drop_counters[1]; });
  u(" encode_disabled: ", [](const L& l) { return l.drop_counters[3]; });
  u(" encoder: ", [](const L& l) { return l.drop_counters[2]; });
  u(" bitrate_adjuser: ", [](const L& l) { return l.drop_counters[4]; });
  u(" pacer_oversize: ", [](const L& l) { return l.drop_counters[5]; });
  text += "};;";
  return text;
}

}  // namespace

std::vector<VXReportLine> VideoSendStreamLines(const VXReportStream& stream,
                                               const VXVideoSendStreamStats& s, bool is_p2p,
                                               double cpu_total_usage) {
  std::vector<VXReportLine> lines;
  lines.push_back({ReportLineText("track_id:")
                       .U("", stream.id)
                       .S(" type:VideoSend stream_id:", stream.stream_name)
                       .S(" send_id:", stream.sender_id)
                       .U(" ssrc:", stream.ssrc)
                       .Take(),
                   true});
  // A stream without encoder layers prints zeros for the layer-0 figures.
  const VXVideoSendLayerStats none;
  const VXVideoSendLayerStats& first = s.layers.empty() ? none : s.layers[0];
  lines.push_back({ReportLineText("+++on_demand: ")
                       .U("", s.on_demand)
                       .U(" perf_active: ", s.perf_active)
                       .U(" active_sim: ", s.active_simulcast)
                       .S(" content:", s.content)
                       .S(" is_p2p:", BoolToText(is_p2p))
                       .G(", cpu_total_usage: ", cpu_total_usage)
                       .S(" sim{", VideoSendEncoderSummary(s))
                       .L("}")
                       .U(" duplicate_frame_drop_count: ", s.duplicate_frame_drops)
                       .U(" elapse(pre_enc/enc/net):", first.pre_encode_elapse)
                       .U("/", first.encode_elapse)
                       .U("/", first.network_elapse)
                       .U(" psnr(iframe/pframe/iframe_sr/pframe_sr/iframe_bicubic/pframe_bicubic):",
                          first.psnr_key)
                       .U("/", first.psnr_delta)
                       .U("/", s.psnr_iframe_sr)
                       .U("/", s.psnr_pframe_sr)
                       .U("/", s.psnr_iframe_bicubic)
                       .U("/", s.psnr_pframe_bicubic)
                       .LLU(" video_strategy_status_send:", s.strategy_status)
                       .G(" fraction_lost:", s.fraction_lost)
                       .U(" rtt:", s.rtt)
                       .U(" net_jitter:", s.net_jitter)
                       .LLU(" receiver_count_based_on_qos_feedback:", s.qos_feedback_receivers)
                       .U(" net_est_capacity:", s.net_estimated_capacity)
                       .U(" orignal_input_framerate:", s.original_input_fps)
                       .U(" encode_input_framerate:", first.frame_rates[2])
                       .U(" framerate_sent:", first.frame_rates[3])
                       .U(" media_bitrate:", first.rates[10])
                       .U(" fec_bitrate:", first.rates[9])
                       .U(" retran_bitrate:", first.rates[11])
                       .U(" fec_rate:", s.fec_rate)
                       .U(" sendBwe:", s.send_bwe)
                       .U(" tcc_bandwidth: ", s.tcc_bandwidth)
                       .U(" target_send_bandwidth: ", s.target_send_bandwidth)
                       .U(" target_media_bitrate: ", s.target_media_bitrate)
                       .U(" target_protection_bitrate: ", s.target_protection_bitrate)
                       .Take(),
                   false});
  for (const VXVideoSendLayerStats& l : s.layers) {
    if (!VideoSendLayerHasTraffic(l)) continue;
    lines.push_back({ReportLineText("STAT_VTX_STRM")
                         .Share(stream.share)
                         .D(", netMOS: ", s.net_mos)
                         .U(", ssrc: ", l.ssrc)
                         .Kbps(", br: { rtp/m/r/f: ", l.rates[15])
                         .Kbps("/", l.rates[10])
                         .Kbps("/", l.rates[11])
                         .Kbps("/", l.rates[9])
                         .Kbps(", enc: ", l.output_bitrate)
                         .Kbps(", pdrop: ", l.pacer[9])
                         .Kbps(", pad: ", s.padding)
                         .S(" }, codec: ", l.codec)
                         .U(", txFps: ", l.frame_rates[3])
                         .U(", txH/txW: ", l.encoded_height)
                         .U("/", l.encoded_width)
                         .U(", keys: { tx/req/preq/pdrop: ", l.encoder_counters[1])
                         .U("/", l.encoder_counters[0])
                         .U("/", l.pacer[0])
                         .U("/", l.pacer[11])
                         .U(" }, pkt: ", l.rates[1])
                         .U(", encMs: ", l.encode_elapse)
                         .U(", exp_q/avg_q: ", l.pacer[2])
                         .U("/", l.pacer[3])
                         .U(", avg_max/min: ", l.pacer[4])
                         .U("/", l.pacer[5])
                         .U(", exp_max/min: ", l.pacer[6])
                         .U("/", l.pacer[7])
                         .U(", dropframe: ", l.pacer[10])
                         .U(", framePacing: ", l.pacer[8])
                         .U(", PSNR: { i/p/pSR/pBic: ", l.psnr_key)
                         .U("/", l.psnr_delta)
                         .U("/", s.psnr_pframe_sr)
                         .U("/", s.psnr_pframe_bicubic)
                         .U(" }, iQP/pQP: ", l.encoder_counters[10])
                         .U("/", l.encoder_counters[11])
                         .U(", nacks: ", s.nacks)
                         .U(", frameInfo: { pauseCnt/Ms: ", l.frame_info[0])
                         .U("/", l.frame_info[1])
                         .U(" unackFrame/Pkt: ", l.frame_info[3])
                         .U("/", l.frame_info[4])
                         .U(" pause/free: ", l.frame_info[5])
                         .U("/", l.frame_info[6])
                         .U(" resendPeriod:", l.frame_info[2])
                         .L(" }")
                         .D(", seqgap: { m/f/r: ", static_cast<uint16_t>(l.rates[3] & 0xFFFF))
                         .D("/", static_cast<uint16_t>(l.rates[7] & 0xFFFF))
                         .D("/", static_cast<uint16_t>(l.rates[5] & 0xFFFF))
                         .U(" }, fb_limit_cnt: ", l.pacer[1])
                         .Take(),
                     false});
  }
  return lines;
}

VXSendSessionStats BuildVideoSendSession(const VXReportStream& stream,
                                         const VXVideoSendStreamStats& s,
                                         const VideoSendStreamSnapshot& snapshot,
                                         const TransportStatsSnapshot& transport,
                                         bool* has_traffic) {
  VXSendSessionStats session;
  session.share = stream.share;
  bool traffic = false;
  for (const VXVideoSendLayerStats& l : s.layers) {
    if (!VideoSendLayerHasTraffic(l)) continue;
    traffic = true;
    const uint32_t pad = l.rates[12];
    session.fec += l.rates[9];
    session.media += l.rates[10];
    session.retransmission += l.rates[11] > pad ? l.rates[11] - pad : 0;
    session.pad += pad;
  }
  if (has_traffic != nullptr) *has_traffic = traffic;
  session.max = 0;
  session.total = session.media + session.fec + session.pad + session.retransmission;
  session.rtt = s.rtt;
  session.jitter = s.net_jitter;
  session.loss = transport.send_net_loss_percent / 100.0;
  session.rloss = transport.send_residual_loss_percent / 100.0;
  session.avail = transport.gcc_available_bandwidth;
  session.down = snapshot.down_stream_num;
  session.qdelay = static_cast<int32_t>(transport.smoothed_delay);
  session.cap_w = snapshot.capWidth;
  session.cap_h = snapshot.capHeight;
  session.cap_fps = snapshot.orignal_input_framerate;
  session.bwa_input_media = snapshot.input_media_bitrate;
  for (int i = 0; i < 3; ++i) {
    session.bwa[i] = static_cast<int32_t>(snapshot.bwa_input[i] * 100.0f);
    session.bwa[3 + i] = static_cast<int32_t>(snapshot.bwa_result[i] * 100.0f);
  }
  session.bwa[6] = static_cast<int32_t>(snapshot.bwa_result[3] * 100.0f);
  return session;
}

std::string RecvSessionLine(bool video, const VXRecvSessionStats& s) {
  return ReportLineText(video ? "STAT_VRX_SESS" : "STAT_ARX_SESS")
      .Share(s.share)
      .Kbps(", br: { rtp/m/r/f: ", s.total)
      .Kbps("/", s.media)
      .Kbps("/", s.retransmission)
      .Kbps("/", s.fec)
      .Kbps(", max: ", s.max)
      .D(" }, trans: ", s.trans)
      .U(", rtt: ", s.rtt)
      .U(", jitter: ", s.jitter)
      .G(", loss/rloss: ", s.loss)
      .G("/", s.rloss)
      .U(", fecRcvr/nackRcvr: ", s.fec_recovered)
      .U("/", s.nack_recovered)
      .U(", srtpErr/srtcpErr: ", s.srtp_errors)
      .U("/", s.srtcp_errors)
      .Take();
}

std::string SendSessionLine(bool video, const VXSendSessionStats& s, bool all_tx_muted) {
  ReportLineText line(video ? "STAT_VTX_SESS" : "STAT_ATX_SESS");
  line.Share(s.share)
      .Kbps(", br: { rtp/m/r/f: ", s.total)
      .Kbps("/", s.media)
      .Kbps("/", s.retransmission)
      .Kbps("/", s.fec)
      .Kbps(", max: ", s.max)
      .Kbps(", avail: ", s.avail)
      .U(", down: ", s.down)
      .Kbps(", pad: ", s.pad)
      .D(" }, trans: ", s.trans)
      .U(", rtt: ", s.rtt)
      .U(", jitter: ", s.jitter)
      .G(", loss/rloss: ", s.loss)
      .G("/", s.rloss)
      .D(", Qdelay/relatDelay: ", s.qdelay)
      .D("/", s.relat_delay);
  if (video) {
    line.U(", capW/capH: ", s.cap_w).U("/", s.cap_h).U(", capFps: ", s.cap_fps);
  } else {
    line.D(", allTxMute:", all_tx_muted ? 1 : 0);
  }
  return line.Kbps(", bwa: { in_m/p/r/f: ", s.bwa_input_media)
      .G("/", s.bwa[0] / 100.0)
      .G("/", s.bwa[1] / 100.0)
      .G("/", s.bwa[2] / 100.0)
      .G(" target_p/r/f: ", s.bwa[3] / 100.0)
      .G("/", s.bwa[4] / 100.0)
      .G("/", s.bwa[5] / 100.0)
      .G(" ratio_enc/fec: ", s.bwa[6] / 100.0)
      .L(" }")
      .Take();
}

std::string MetaLine(const VXTransportReport& r, int32_t rx_ori_bw) {
  return ReportLineText("STAT_META")
      .Kbps(", br: { req: ", r.req)
      .Kbps(", avail: ", r.avail)
      .Kbps(", ack: ", r.ack)
      .Kbps(", snd: ", r.snd)
      .Kbps(", rcv: ", r.rcv)
      .Kbps(", rtcpsnd: ", r.rtcpsnd)
      .Kbps(", rtcprcv: ", r.rtcprcv)
      .Kbps(", padcfg: ", r.padcfg)
      .Kbps(", pad: ", r.pad)
      .Kbps(", drop: ", r.drop)
      .Kbps(", minreq: ", r.minreq)
      .U(" }, netdroppkt: ", r.netdroppkt)
      .D(", is_p2p: ", r.is_p2p ? 1 : 0)
      .D(", txbwstat:", r.txbwstat)
      .D(", txbw:", r.txbw)
      .D(", rxbwstat:", r.rxbwstat)
      .D(", rxbw:", r.rxbw)
      .D(", rxoribw:", rx_ori_bw)
      .D(", up_qdly_jitter:", r.up_qdly_jitter)
      .D(", dn_qdly_jitter:", r.dn_qdly_jitter)
      .Take();
}

namespace {

template <typename Record>
void BuildRecvSessionOf(std::vector<VXRecvSessionStats>& out,
                        const std::vector<VXReportStream>& streams,
                        const std::vector<Record>& records, bool share,
                        const TransportStatsSnapshot& transport) {
  VXRecvSessionStats session;
  session.share = share;
  uint64_t residual = 0;
  uint32_t count = 0;
  for (size_t i = 0; i < streams.size() && i < records.size(); ++i) {
    const Record& r = records[i];
    if (streams[i].share != share) continue;
    if (r.media == 0 && r.fec == 0 && r.retransmission == 0) continue;
    session.fec += r.fec;
    session.retransmission += r.retransmission;
    session.media += r.media;
    session.fec_recovered += r.fec_recovered;
    session.nack_recovered += r.nack_recovered;
    residual += r.residual_loss;
    session.rtt = std::max(session.rtt, static_cast<uint32_t>(r.rtt));
    session.jitter = std::max(session.jitter, r.jitter);
    ++count;
  }
  if (count == 0) return;
  session.total = session.media + session.retransmission + session.fec;
  session.loss = transport.recv_net_loss_percent / 100.0;
  session.rloss = static_cast<double>(residual) / (count * 100.0);
  session.srtp_errors = transport.srtp_unprotect_errors;
  session.srtcp_errors = transport.srtcp_unprotect_errors;
  out.push_back(session);
}

}  // namespace

void BuildAudioRecvSession(std::vector<VXRecvSessionStats>& out,
                           const std::vector<VXReportStream>& streams,
                           const std::vector<VXAudioRecvStreamStats>& records, bool share,
                           const TransportStatsSnapshot& transport) {
  BuildRecvSessionOf(out, streams, records, share, transport);
}

void BuildVideoRecvSession(std::vector<VXRecvSessionStats>& out,
                           const std::vector<VXReportStream>& streams,
                           const std::vector<VXVideoRecvStreamStats>& records, bool share,
                           const TransportStatsSnapshot& transport) {
  BuildRecvSessionOf(out, streams, records, share, transport);
}

VXSendSessionStats BuildAudioSendSession(const VXReportStream& stream,
                                         const VXAudioSendStreamStats& s,
                                         const AudioSendStreamSnapshot& snapshot,
                                         const TransportStatsSnapshot& transport) {
  VXSendSessionStats session;
  session.share = stream.share;
  session.fec = s.fec;
  session.retransmission = s.retransmission > s.padding ? s.retransmission - s.padding : 0;
  session.media = s.media;
  session.pad = s.padding;
  session.max = 3 * s.target;
  session.total = s.media + s.fec + s.retransmission;
  session.rtt = s.rtt;
  session.jitter = s.jitter;
  session.loss = transport.send_net_loss_percent / 100.0;
  session.rloss = transport.send_residual_loss_percent / 100.0;
  session.avail = s.avail;
  session.down = s.down;
  session.qdelay = static_cast<int32_t>(transport.smoothed_delay);
  session.bwa_input_media = snapshot.input_media_bitrate;
  const uint32_t figures[7] = {snapshot.bwa_input_a,  snapshot.bwa_input_b,
                               snapshot.bwa_input_c,  snapshot.bwa_result_a,
                               snapshot.bwa_result_b, snapshot.bwa_result_c,
                               snapshot.bwa_result_d};
  for (int i = 0; i < 7; ++i) session.bwa[i] = static_cast<int32_t>(figures[i] * 100);
  return session;
}

void EmitReportLine(bool info_severity, const std::string& line) {
  if (line.empty()) return;
  if (info_severity) {
    RTC_LOG(LS_INFO) << "[Engine][I]" << line;
  } else {
    RTC_LOG(LS_VERBOSE) << "[Engine][D]" << line;
  }
}

}  // namespace vexa
