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
