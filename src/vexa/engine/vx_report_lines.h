// The text report lines of the media engine's periodic statistics report:
// the audio stream lines ("STAT_ATX_STRM", "STAT_ARX_STRM"), the session
// lines of the four kinds and the transport line ("STAT_META"), with the
// records they print and the audio receive session build. Formatting is
// pure; EmitReportLine hands a line to the media library's log at debug
// severity, or at info when the report-severity switch is on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/vexa/engine/vx_stats_snapshots.h"

namespace vexa {

// One entry of the engine's stream lists.
struct VXReportStream {
  uint32_t id = 0;
  std::string stream_name;
  std::string sender_id;
  uint32_t ssrc = 0;
  bool share = false;
  // Audio send streams: whether the track has its send pipeline, whether
  // that pipeline plays and whether the track is muted.
  bool has_pipeline = false;
  bool pipeline_active = false;
  bool pipeline_muted = false;
};

struct VXRecvSessionStats {
  bool share = false;
  uint32_t fec = 0, retransmission = 0, media = 0;
  int32_t trans = 1;
  uint32_t max = 0;
  uint32_t total = 0;
  uint32_t rtt = 0, jitter = 0;
  double loss = 0, rloss = 0;
  uint32_t fec_recovered = 0, nack_recovered = 0;
  uint32_t srtp_errors = 0, srtcp_errors = 0;
};

struct VXSendSessionStats {
  bool share = false;
  uint32_t fec = 0, retransmission = 0, media = 0, pad = 0;
  int32_t trans = 1;
  uint32_t max = 0, total = 0;
  uint32_t rtt = 0, jitter = 0;
  double loss = 0, rloss = 0;
  uint32_t avail = 0, down = 0;
  int32_t qdelay = 0, relat_delay = 0;
  uint32_t cap_w = 0, cap_h = 0, cap_fps = 0;
  uint32_t bwa_input_media = 0;
  int32_t bwa[7] = {0, 0, 0, 0, 0, 0, 0};  // hundredths
};

struct VXTransportReport {
  uint32_t req = 0, avail = 0, ack = 0, snd = 0, rcv = 0, rtcpsnd = 0, rtcprcv = 0, padcfg = 0,
           pad = 0, drop = 0, minreq = 0, netdroppkt = 0;
  bool is_p2p = false;
  int32_t txbw = 0, txbwstat = 0, rxbw = 0, rxbwstat = 0;
  int32_t up_qdly_jitter = 0, dn_qdly_jitter = 0;
};

// The figures the audio receive stream line and session read.
struct VXAudioRecvStreamStats {
  uint32_t stream_count = 0;
  std::string codec;
  int32_t jb_target = 0, jb_base = 0, jb_peak = 0, jb_disorder = 0;
  uint32_t jb_buffer = 0;
  uint64_t jb_flush = 0, jb_overflow = 0;
  float pkt_lost = 0, pkt_late = 0;
  uint8_t local_lt_mute = 0;
  uint64_t plc_events = 0, plc_ms = 0, accelerate_ms = 0, preemptive_ms = 0;
  uint32_t play = 0;
  int32_t net_mos = 5;
  uint64_t stuck_count = 0, stuck_length = 0, active_length = 0;
  uint64_t dtx_ms = 0;
  int64_t con_dtx_time = 0;
  double level = 127.0;
  uint32_t pkt = 0;
  uint32_t media = 0, fec = 0, retransmission = 0, total = 0;
  int64_t e2e_delay = 0;
  uint32_t nacks = 0, jitter = 0, rtt = 0, residual_loss = 0;
  uint32_t fec_recovered = 0, nack_recovered = 0;
  uint32_t rtx_recovery_a = 0, rtx_recovery_b = 0;
  // The snapshot's running stall totals; the three figures above are their
  // change since the previous report.
  uint64_t stuck_count_total = 0, stuck_length_total = 0, active_length_total = 0;
};

// The figures the audio send stream line reads.
struct VXAudioSendStreamStats {
  uint32_t recv_stream_count = 0;
  std::string codec = "null";
  uint32_t target = 0, encoder = 0, frame_ms = 0;
  int32_t net_mos = 5;
  uint32_t media = 0, retransmission = 0, fec = 0, padding = 0, total = 0;
  uint32_t pkt = 0;
  uint16_t seq_gap_media = 0, seq_gap_fec = 0, seq_gap_rtx = 0;
  uint32_t nacks = 0, rtt = 0, jitter = 0;
  uint32_t exp_queue = 0, avg_queue = 0;
  uint32_t pin_rtp = 0, pin_media = 0, pacer_drop = 0;
  uint32_t avail = 0, down = 0;
};

// The figures the video receive stream line reads.
struct VXVideoRecvStreamStats {
  int32_t net_mos = 5;
  uint32_t total = 0, media = 0, retransmission = 0, fec = 0;
  std::string codec;
  uint32_t stuck_count = 0, stuck_length = 0, active_length = 0;
  uint32_t jitter = 0, jb_jitter = 0, fec_recovered = 0, nack_recovered = 0;
  uint32_t height = 0, width = 0, received_fps = 0, render_fps = 0;
  double decode_in = 0;
  uint32_t decode_out = 0, fir_sent = 0, pli_sent = 0, key_frames_received = 0,
           decode_in_frame_count = 0;
  int32_t qp = 0, sync_relative = 0, sync_audio = 0, sync_video = 0;
  int64_t sync_offset_audio = 0, sync_offset_video = 0;
  uint8_t sync_diff_dev = 0;
  int64_t e2e_delay = 0;
  uint32_t playout_delay = 0, decode_delay = 0, network_receive_delay = 0, jb_target = 0,
           jb_buffer = 0, pkt = 0, nacks = 0, rtx_recovery_a = 0, rtx_recovery_b = 0;
  uint32_t jb_key_frames_in = 0, jb_key_frames_out = 0, jb_delta_frames_in = 0,
           jb_delta_frames_out = 0, frames_dropped_by_frame_buffer = 0, frame_buffer_list_count = 0,
           frame_buffer_in_interval = 0, frame_buffer_out_interval = 0,
           next_frame_invoke_interval = 0;
  double fraction_lost = 0;
  uint64_t rtt = 0;
  uint32_t fec_rate_word = 0, retrans_fec_loss_rate = 0, fec_group_recover = 0, fec_cost_delay = 0,
           mlos = 0, render_stall_500 = 0;
  std::string model_info;
  uint32_t sp_node_state = 0, sp_node_speed = 0;
  uint64_t strategy_status = 0;
  int32_t mos_metric = 0;
  uint32_t mos_node_state = 0;
  int32_t mos_speed = 0;
  uint8_t abnormal_code = 0;
  int32_t temporal_layers = 0;
  uint32_t delay_complete = 0, delay_relative = 0, delay_decode = 0, delay_trend = 0;
  uint32_t residual_loss = 0;  // hundredths of a percent, for the session
  // Network-quality level and verdict beside netMOS, and the frame
  // histogram folded into decimal digits (slot i at 10^i, each at most 9).
  int32_t net_level = 5, net_verdict = 0;
  uint64_t frame_histogram = 0;
};

// One encoder layer of a video send stream.
struct VXVideoSendLayerStats {
  std::string codec;
  uint32_t target_fps = 0, target_bitrate = 0;
  uint32_t encoded_width = 0, encoded_height = 0, target_width = 0, target_height = 0;
  uint32_t output_bitrate = 0;
  int32_t bitrate_adapter_fps = 0;
  uint32_t encode_usage = 0, encode_elapse = 0;
  int32_t rc_quality_mode = 0;
  uint32_t frame_rates[5] = {};      // [2] encode input, [3] sent
  uint32_t encoder_counters[16] = {};  // key requests, keys, deltas, sizes, QPs
  uint32_t drop_counters[6] = {};
  uint32_t requests_filtered_by_interval = 0, requests_filtered_by_pacer = 0;
  uint32_t pre_encode_elapse = 0, network_elapse = 0;
  uint32_t ssrc = 0;
  uint32_t pacer[12] = {};
  uint32_t rates[16] = {};  // [1] packets, [9] fec, [10] media, [11] rtx, [12] pad, [15] total
  uint32_t frame_info[7] = {};
  uint32_t psnr_key = 0, psnr_delta = 0;
};

// The figures the video send lines and session read.
struct VXVideoSendStreamStats {
  int32_t net_mos = 5;
  uint32_t padding = 0, nacks = 0;
  uint32_t psnr_iframe_sr = 0, psnr_pframe_sr = 0, psnr_iframe_bicubic = 0,
           psnr_pframe_bicubic = 0;
  uint32_t on_demand = 0, perf_active = 0, active_simulcast = 0;
  std::string content;
  uint32_t duplicate_frame_drops = 0;
  uint64_t strategy_status = 0;
  double fraction_lost = 0;
  uint32_t rtt = 0, net_jitter = 0;
  uint64_t qos_feedback_receivers = 0;
  uint32_t net_estimated_capacity = 0, original_input_fps = 0, fec_rate = 0;
  uint32_t send_bwe = 0, tcc_bandwidth = 0, target_send_bandwidth = 0, target_media_bitrate = 0,
           target_protection_bitrate = 0;
  std::vector<VXVideoSendLayerStats> layers;
};

// The records from the engine's stream snapshots. Figures that the
// snapshots do not carry keep their defaults; the concealment times are
// the sample counts over the decoder's sample rate (left 0 without one).
VXAudioRecvStreamStats AudioRecvStatsFromSnapshot(const AudioReceiveStreamSnapshot& snapshot);
VXAudioSendStreamStats AudioSendStatsFromSnapshot(const AudioSendStreamSnapshot& snapshot);
VXVideoRecvStreamStats VideoRecvStatsFromSnapshot(const VideoReceiveStreamSnapshot& snapshot);
// One layer per encoder layer of the snapshot.
VXVideoSendStreamStats VideoSendStatsFromSnapshot(const VideoSendStreamSnapshot& snapshot);

// "1" or "0", as a text stream writes a bool.
std::string BoolToText(bool value);

// The lines; an empty text when a stream line is skipped (no traffic).
std::string AudioRecvStreamLine(const VXReportStream& stream, const VXAudioRecvStreamStats& s);
std::string AudioSendStreamLine(const VXReportStream& stream, const VXAudioSendStreamStats& s);
// "++-+STAT_VRX_STRM": with the engine's peer-to-peer flag and total CPU
// usage.
std::string VideoRecvStreamLine(const VXReportStream& stream, const VXVideoRecvStreamStats& s,
                                bool is_p2p, double cpu_total_usage);
// The lines of one video send stream: "track_id:" (always info severity),
// "+++on_demand: " with the encoder summary, then one "STAT_VTX_STRM" per
// layer that carried traffic.
struct VXReportLine {
  std::string text;
  bool always_info = false;
};
std::vector<VXReportLine> VideoSendStreamLines(const VXReportStream& stream,
                                               const VXVideoSendStreamStats& s, bool is_p2p,
                                               double cpu_total_usage);
// The session of one video send stream, summed over the layers with
// traffic; `has_traffic` turns false when no layer carried any.
VXSendSessionStats BuildVideoSendSession(const VXReportStream& stream,
                                         const VXVideoSendStreamStats& s,
                                         const VideoSendStreamSnapshot& snapshot,
                                         const TransportStatsSnapshot& transport,
                                         bool* has_traffic);
std::string RecvSessionLine(bool video, const VXRecvSessionStats& s);
std::string SendSessionLine(bool video, const VXSendSessionStats& s, bool all_tx_muted);
std::string MetaLine(const VXTransportReport& r, int32_t rx_ori_bw);

// Appends the receive session of one share class when one of its streams
// carried traffic. `records` holds the records of `streams`, in order.
void BuildAudioRecvSession(std::vector<VXRecvSessionStats>& out,
                           const std::vector<VXReportStream>& streams,
                           const std::vector<VXAudioRecvStreamStats>& records, bool share,
                           const TransportStatsSnapshot& transport);

// The video receive sessions, built as the audio ones.
void BuildVideoRecvSession(std::vector<VXRecvSessionStats>& out,
                           const std::vector<VXReportStream>& streams,
                           const std::vector<VXVideoRecvStreamStats>& records, bool share,
                           const TransportStatsSnapshot& transport);

// The session of one audio send stream: retransmission less padding (not
// below 0), max three times the target, the transport's send loss figures.
// The bandwidth-allocation figures of `snapshot` are kept in hundredths.
VXSendSessionStats BuildAudioSendSession(const VXReportStream& stream,
                                         const VXAudioSendStreamStats& s,
                                         const AudioSendStreamSnapshot& snapshot,
                                         const TransportStatsSnapshot& transport);

// "[Engine][D]" or "[Engine][I]" ahead of the line, into the media
// library's log; nothing for an empty line.
void EmitReportLine(bool info_severity, const std::string& line);

}  // namespace vexa
