// Per-track records of the global context (vx_global_context.h). Each record
// is created by its table when the engine registers a track and lives at a
// fixed address until the track is removed (or, for the decode and pipeline
// records of a video receive track, parked). Nodes look a record up once and
// keep the pointer while their pipeline lives. Fields written on one thread
// and read on another are atomics or sit behind the record's own mutex.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/base/vx_video_codec_info.h"
#include "src/vexa/base/webrtc/media/base/codec.h"
#include "src/vexa/core/network/rtcp_send_recv/vx_remote_ntp_time_estimator.h"
#include "src/vexa/core/vx_recv_loss.h"
#include "src/vexa/core/vx_recv_stats.h"
#include "src/vexa/core/vx_stall_counter.h"
#include "src/vexa/core/vx_video_recv_stats.h"
#include "src/vexa/core/vx_window_stats.h"


namespace vexa {

class VXVideoDecControlInterface;
class VXLayerOveruseSource;
class VXRemoteNtpTimeEstimator;

// A counter and its guard, for values two threads update.
struct VXGuardedCounterPair {
  int64_t count = 1;
  uint32_t value = 765;
  std::mutex mutex;
};

// A negotiated RTP codec: payload type, name and format parameters.
struct VXRtpCodecEntry {
  uint8_t payload_type = 0;
  std::string name;
  std::map<std::string, std::string> parameters;
};

// FEC parameters of a send stream, written by the protection logic and read
// by the FEC generator node, both under `mutex`.
struct VXSendFecParams {
  struct Values {
    int32_t fec_rate = 0;
    int32_t secondary_level = 0;
    int32_t third_value = 0;
    int32_t frames_per_group = 1;
    uint32_t min_fec_packets = 0;
    int32_t fec_cap = 765;
  };
  std::mutex mutex;
  Values normal;
  Values key_frame;
};

// Track table: the track's stream description.
struct VXTrackStreamInfo {
  // Send-side FEC as negotiated: media-section numbering of fec_type (-1
  // none, 0 ULP, 1 Reed-Solomon), one repair SSRC per layer. Written before
  // the send pipeline plays.
  int32_t media_type = 0;  // 1 audio, 2 video
  int32_t fec_type = -1;
  uint8_t red_payload_type = 0xFF;
  uint8_t fec_payload_type = 0xFF;
  std::vector<uint32_t> fec_ssrcs;
  std::vector<VXRtpMeta::ExtensionMapping> rtp_extensions;
  std::atomic<int32_t> fec_overhead{0};
  // Receive side: FEC mode (0 RS-FEC with repair-stream NACK, 1 RS-FEC
  // without it when a repair payload type is known), the media SSRC the
  // repair stream protects and the retransmission maps (media to RTX).
  int32_t fec_mode = 0;
  uint32_t media_ssrc = 0;
  std::map<uint32_t, uint32_t> rtx_ssrcs;
  std::map<uint8_t, uint8_t> rtx_payload_types;
  // Per-layer lists, sized by VXGlobalContext::add_track_info.
  std::vector<int32_t> media_ssrcs;
  std::vector<int32_t> layer_ints_b;
  std::vector<uint8_t> layer_bytes_a;
  int32_t sized_marker = 0;
  std::vector<int64_t> layer_times_a;
  std::vector<int32_t> layer_ints_c;
  std::vector<int64_t> layer_times_b;
  std::vector<uint8_t> layer_bytes_b;  // new entries 255
  std::vector<VXSampleWindow> windows_a;
  std::vector<VXSampleWindow> windows_b;
  int64_t reset_after_sizing = 0;
  // Filled by the engine after registration; the direction is also written
  // by the peer connection on its signaling thread.
  std::atomic<int32_t> stream_direction{0};
  std::string stream_id;
  bool screen = false;
  // Sending side, filled by the engine from the negotiated session before
  // the track's pipelines play (with media_type and rtp_extensions above).
  std::vector<uint32_t> csrcs;
  std::string mid;
  std::string rid;
  std::vector<uint8_t> payload_types;
  uint32_t timestamp_offset = 0;
  int32_t extra_packet_overhead = 0;  // bytes per packet beyond RTP, 0 none
  // The negotiated description, copied in by the description adaptors when
  // the track is created and on each new remote description (with
  // media_type, fec_ssrcs, rtp_extensions, payload_types, red and FEC
  // payload types and the RTX maps above).
  std::vector<uint32_t> primary_ssrcs;
  uint32_t ssrc = 0;  // main SSRC of a receive track
  bool is_send = false;  // sent by this engine (no receive sink)
  int32_t fec_groups_off = 1;  // 0 when FEC SSRCs come from "FEC-FR" groups
  std::string cname;
  std::string description_id;
  bool use_transport_cc = false;
  bool fb_nack = false;
  bool fb_transport_cc = false;
  bool fb_rrtr = false;
  bool fb_sys_feedback = false;
  bool fb_frame_ack = false;
  // Further SSRCs and payload types routed to the track's receive pipeline.
  std::set<uint32_t> further_ssrcs;
  std::set<uint8_t> further_payload_types;
  // RTCP: the SSRCs the track's RTCP senders speak for (one sender each),
  // the first secondary SSRC (media SSRC of the secondary NACK list), the
  // local SSRC (0 = not configured) and the last sender report received
  // (written by the RTCP receive node).
  std::vector<uint32_t> ssrcs;
  std::vector<uint32_t> secondary_ssrcs;
  uint32_t local_ssrc = 0;
  std::atomic<int64_t> last_sr_arrival_us{0};
  std::atomic<uint32_t> last_sr_compact_ntp{0};
  // Receive side: the last sequence number the video jitter buffer decoded
  // (0 = none), which bounds what the FEC receiver still keeps.
  std::atomic<uint32_t> last_decoded_sequence{0};
  // The track info's m-line flag, stored when the engine creates the track.
  bool mline_flag = false;
  // Maps the far end's RTP time stamps to local time; fed by the video sender
  // reports the RTCP receive node handles.
  std::shared_ptr<VXRemoteNtpTimeEstimator> remote_ntp_estimator =
      std::make_shared<VXRemoteNtpTimeEstimator>(std::make_shared<VXSystemClock>());
  // Guards the per-layer figures the packetizer writes for each stream
  // index and other nodes read: the RTP time stamp (layer_ints_c), encode
  // time in ms (layer_times_a), payload type (layer_bytes_b), 100 × packets
  // per frame (windows_a) and the interval between frames in ms (windows_b).
  std::mutex packetizer_mutex;
  // The engine's stable-remote-NTP-offset switch, copied when the RTCP
  // receive node links the track.
  std::atomic<uint8_t> use_stable_remote_ntp_offset{0};
  // Three stream flags and a stream mode a probe stream sets; no node reads
  // them yet.
  uint8_t stream_flag_a = 0;
  uint8_t stream_flag_b = 0;
  uint8_t stream_flag_c = 0;
  int32_t stream_mode = 0;
  // The stream's traffic samples outside the per-layer windows, read by the
  // send-side congestion node as its second traffic figure (sum of the last
  // second); guarded by packetizer_mutex.
  VXSampleWindow traffic_window{100};
};

// Receive statistics of one received stream, kept by the packet recovery
// node for every packet that arrives (retransmissions once restored).
struct VXStreamReceiveStats {
  VXRateCounter total_rate{100, 20};
  VXRateCounter fec_rate{100, 20};
  VXRateCounter media_rate{100, 20};
  VXRateCounter rtx_rate{100, 20};
  std::atomic<int32_t> fec_packets{0};
  std::atomic<int32_t> media_packets{0};
  std::atomic<int32_t> rtx_packets{0};
  std::atomic<int32_t> total_packets{0};
  std::atomic<int64_t> total_size{0};
  std::atomic<uint32_t> last_media_ssrc{0};
  // Sequence statistics of the media packets (locks itself).
  VXSeqStats tracker;
  // Gaps between released packets (ms) and the interarrival jitter of the
  // media packets, under `mutex`.
  std::mutex mutex;
  VXIntervalMax gap_max;
  VXIntervalMin gap_min;
  VXIntervalSum gap_average;
  VXJitterEstimator jitter;
};

// What the send-side congestion-control node counts for one simulcast layer
// of a sending track (index 0 media, 1 FEC, 2 retransmission in the per-type
// lists).
struct VXSendLayerStats {
  uint64_t packets = 0;
  uint64_t bytes = 0;
  uint64_t type_packets[3] = {0, 0, 0};
  uint16_t max_sequence_step[3] = {0, 0, 0};
  int32_t last_sequence[3] = {-1, -1, -1};  // -1 none
  int64_t last_capture_ns = 0;
  std::shared_ptr<VXStallCounter> stall;  // frames by capture time
  // The statistics tick's send figures: media and retransmission, FEC,
  // media only, and the fifth sum of the session observer.
  int32_t send_figures[4] = {0, 0, 0, 0};
  // Bits sent per packet type (media, FEC, retransmission), made at the
  // layer's first packet of that type.
  std::shared_ptr<VXRateCounter> type_rates[3];
};

// Pipeline table (stored 32-byte aligned): the network pipeline's per-track
// state. A sending track's per-layer lists are sized to its layer count.
struct alignas(32) VXPipelineInfo {
  explicit VXPipelineInfo(bool sending) : sending(sending) {}
  const bool sending;
  std::vector<int32_t> layer_ints_a;
  std::vector<int32_t> layer_ints_b;
  struct Group {
    std::vector<int32_t> values;
    std::vector<int16_t> shorts;
    std::vector<int32_t> marks;  // new entries -1
  } groups[3];
  std::vector<int32_t> further[5];
  int64_t reset_mark = 0;  // -1 once sized
  int32_t counters[4] = {0, 0, 0, 0};
  std::vector<int64_t> layer_times;  // new entries -1
  std::unique_ptr<VXRateCounter> send_rate = std::make_unique<VXRateCounter>(100, 20);
  // RS-FEC receive statistics, written by the packet recovery node.
  struct FecRecvStats {
    std::atomic<uint32_t> last_k{0};
    std::atomic<uint32_t> last_m{0};
    std::atomic<uint32_t> groups_opened{0};
    std::atomic<uint32_t> groups_recovered{0};
    std::atomic<uint32_t> groups_fec_only{0};
    std::atomic<uint32_t> groups_rtx_only{0};
    std::atomic<uint32_t> groups_media_only{0};
    std::atomic<uint32_t> groups_mixed{0};
    std::atomic<uint32_t> groups_expired{0};
    std::atomic<int64_t> recovery_delay_ms{0};
    std::atomic<uint64_t> recovered_packets{0};
    // The last group that expired unrecovered: its shape and what arrived.
    std::atomic<uint32_t> expired_k{0};
    std::atomic<uint32_t> expired_m{0};
    std::atomic<uint32_t> expired_media_received{0};
    std::atomic<uint32_t> expired_fec_received{0};
    // Recovery delays (ms) other than 0, under `recovery_delay_mutex`.
    std::mutex recovery_delay_mutex;
    VXSampleWindow recovery_delay_window{150};
  } fec_recv;
  // RTCP receive figures, written by the RTCP receive node.
  std::atomic<int64_t> first_rtcp_time_ms{-1};
  std::atomic<uint32_t> rtt_ms{0};
  std::atomic<uint32_t> jitter_ms{0};
  std::atomic<float> loss_ratio_f{0};
  std::atomic<double> loss_ratio{0};
  std::atomic<uint32_t> nack_packets{0};
  std::atomic<uint32_t> fir_requests{0};
  std::atomic<uint32_t> pli_requests{0};
  std::atomic<uint32_t> nacked_numbers{0};
  std::atomic<uint32_t> new_nack_requests{0};
  std::atomic<int64_t> xr_rtt_ms{0};
  std::atomic<int64_t> xr_rtt_adjusted_ms{0};
  std::atomic<uint32_t> rnqr_value1{0};
  std::atomic<uint32_t> rnqr_value2{0};
  std::atomic<uint32_t> rnqr_value3{0};
  std::atomic<bool> remote_video_decreased{false};
  std::atomic<bool> local_decreased{false};
  std::atomic<uint32_t> qos_block[10] = {};
  // End-to-end delay samples (ms) of a received stream, added by the node
  // that hands its frames on; read by the statistics under `e2e_mutex`.
  std::mutex e2e_mutex;
  VXSampleWindow e2e_delay{150};
  // Receive side: the stream's receive statistics and the session's tracker.
  VXStreamReceiveStats recv_stats;
  VXSeqStats session_tracker;
  // Guards send_layers and send_delay.
  std::mutex send_stats_mutex;
  // Send-side counters per layer, sized with the record for a sending track.
  std::vector<VXSendLayerStats> send_layers;
  // Audio capture-to-send delays (µs) of the media packets sent.
  VXSampleWindow send_delay{150};
  // Send rate (bps) bandwidth allocation gave the track at the last statistics tick.
  std::atomic<int32_t> allocated_send_bps{0};
  // Packetizer figures of a sending track, under send_stats_mutex: encoder
  // delays (µs) of the frames packetized, bytes the packetization added to
  // each frame (payload total less frame size), and the bits of
  // stream-sync data sent with the packets that carried it.
  VXSampleWindow encode_delay{150};
  VXSampleWindow packetization_overhead{150};
  std::unique_ptr<VXRateCounter> sync_info_rate = std::make_unique<VXRateCounter>(100, 20);
  std::atomic<uint32_t> sync_info_packets{0};
  // A sending track's two stall counters (500 ms) per layer.
  std::vector<VXStallCounter> layer_stalls_a;
  std::vector<VXStallCounter> layer_stalls_b;
  // Receive side, kept by the nodes that measure them: the downlink
  // queue-delay jitter and a forced value replacing it (0 none), the
  // original receive bandwidth and its override (a non-zero override wins), and an
  // 18-slot frame histogram the report reads and clears.
  std::atomic<int32_t> downlink_qdelay_jitter{0};
  std::atomic<int32_t> forced_downlink_qdelay_jitter{0};
  std::atomic<int32_t> original_bandwidth[2] = {};
  std::atomic<uint32_t> frame_histogram[18] = {};
  // The network detector's last result for the sub-pipeline, under
  // send_stats_mutex: measured bitrate (kbps), loss, round-trip time and
  // jitter (ms), and quality score (1 good … 5 bad).
  int32_t probe_bitrate_kbps = 0;
  float probe_loss = 0;
  int32_t probe_rtt_ms = 0;
  int32_t probe_jitter_ms = 0;
  int32_t probe_score = 0;
  // A received audio stream's receive-statistics trackers of all, media and
  // stored packets, fed by its jitter buffer; under `recv_trackers_mutex`.
  std::mutex recv_trackers_mutex;
  VXResidualLossRing recv_all_packets;
  VXResidualLossRing recv_media_packets;
  VXResidualLossRing recv_stored_packets;
  // Milliseconds the encryption node spent encrypting or decrypting.
  std::atomic<int64_t> encryption_time_spend{0};
  // Network feedback figures (fractions in [0, 1]) and the network quality
  // accumulator (under send_stats_mutex) the RTCP sender reports.
  std::atomic<float> net_feedback_rate1{0};
  std::atomic<float> net_feedback_rate2{0};
  VXIntervalSum nqr_accumulator;
  // First value of bandwidth allocation's first send-statistics block.
  std::atomic<int32_t> allocation_block_value{0};
  // Total bitrate (bps) bandwidth allocation gave the track at the last tick.
  std::atomic<int32_t> allocation_total_bps{0};
};

// Decoder-side description of one received audio payload type.
struct VXAudioCodecInfo {
  uint32_t codec_type = 10001;
  uint32_t sample_rate = 48000;
  uint32_t channels = 1;
  uint32_t aac_trans_type = 0;  // 3 LATM configuration in band, 4 out of band
  uint32_t aac_aot = 2;         // AAC audio object type
  std::map<std::string, std::string> params;
  bool flag = false;
};

// Audio-send table: the send track's audio encoder state. In the encoder
// parameters, value_1 is the AAC transport variant, value_2 the AAC object
// type, mode_nonzero the stereo flag, frame_ms the packet duration and the
// three integers from inbandfecMode on the further encoder settings that
// configuration overrides write; params_applied is the flag byte they clear,
// bitrate_c and bitrate_d the further bitrates.
struct VXAudioSendInfo {
  struct EncParams {
    int32_t enc_codec_type = 10001;
    bool mode_nonzero = false;
    int32_t value_1 = 1;
    int32_t value_2 = 2;
    int32_t enc_sample_rate = 48000;
    int32_t sample_rate_b = 48000;
    int32_t sample_rate_c = 48000;
    int32_t enc_channel_num = 1;
    int32_t frame_ms = 20;
    int64_t frame_samples = 960;
    int32_t bitrate = 32000;
    bool inband_fec = false;
    uint8_t spare = 0;
    bool dtx = false;
    int32_t value_20 = 20;
    uint8_t flag_a = 1;
    uint8_t flag_b = 1;
    int64_t value_5 = 5;
    int32_t value_1b = 1;
    int32_t bitrate_b = 57600;
    int32_t inbandfecMode = 0;
    int32_t value_3 = 3;
    int32_t value_1c = 1;
  } audio_enc_params;
  bool params_applied = false;
  uint8_t payload_type = 0;
  int32_t bitrate_c = 32000;
  int32_t bitrate_d = 32000;
  uint8_t marker = 255;
  VXGuardedCounterPair counters_a;
  VXGuardedCounterPair counters_b;
  // Set by "changecodec"; the audio send pipeline clears it and re-selects.
  std::atomic<bool> codec_changed{false};
  std::atomic<bool> muted{false};
  std::vector<std::string> offered_codecs;
  VXSendFecParams fec;
  // Negotiated send codecs, in the session's order.
  std::vector<cricket::AudioCodec> codecs;
  // RTCP: the RTP clock rate and the far end's reported losses.
  std::atomic<uint32_t> clock_rate{48000};
  std::atomic<uint32_t> loss_percent{0};
  std::atomic<uint32_t> max_loss{0};
  // Send rate (bps) bandwidth allocation gave the track at the last statistics tick.
  std::atomic<int32_t> allocated_send_bps{0};
  // Encoder options the audio send pipeline hands its input stream.
  int32_t aac_aot = -1;
  int32_t aac_trans_type = 5;
  int32_t loss_rate = -1;  // negative: unset
  int32_t option_value = 0;
  bool option_flag = false;
  // The send pipeline's state as the last report saw it: playing, and muted.
  std::atomic<bool> pipeline_active{false};
  std::atomic<bool> pipeline_muted{false};
  // Bandwidth allocation's two send-statistics blocks for the stream, each
  // written under `allocation_mutex` by the send-side congestion node.
  std::mutex allocation_mutex;
  int32_t allocation_blocks[2][6] = {};
};

// Audio-encode table: the audio encoder's targets.
// A sent stream's figures from the send-side congestion controller, written
// at each statistics tick: the retransmission span (ms) and count of its
// packet history over 2000 ms (without figures for the stream: the pacer's
// average and expected queue time, ms), and its frame statistics (pauses,
// paused ms, average NACK resend delay ms, unacknowledged frames and
// packets, paused-resend and forward-resend bps).
struct VXSendStreamFigures {
  int64_t history_figures[2] = {0, 0};
  uint32_t frame_stats[7] = {0, 0, 0, 0, 0, 0, 0};
};

struct VXAudioEncodeInfo {
  bool flag = true;
  int32_t codec_id = 10001;
  int32_t value_100 = 100;
  std::atomic<int32_t> target_bitrate{0};
  // Guards stream_figures.
  std::mutex send_figures_mutex;
  // By SSRC.
  std::map<uint32_t, VXSendStreamFigures> stream_figures;
  // The sub-pipeline's resilience figures from bandwidth allocation, written
  // after `target_bitrate` under `send_figures_mutex`.
  std::array<int32_t, 8> allocation_figures{};
};

// Audio-receive table.
struct VXAudioRecvInfo {
  std::atomic<double> volume{1.0};
  std::atomic<bool> silent{false};
  std::atomic<bool> pre_created{false};
  // Negotiated receive codecs and the decoder table by payload type.
  std::vector<cricket::AudioCodec> codecs;
  std::map<uint8_t, VXAudioCodecInfo> decoder_codecs;
  // The last sender report received.
  std::atomic<uint32_t> sr_ntp_seconds{0};
  std::atomic<uint32_t> sr_ntp_fraction{0};
  std::atomic<uint32_t> sr_rtp_timestamp{0};
  // Receive timing that the audio jitter buffer publishes about every 100 ms
  // and audio/video synchronisation reads, and the delays synchronisation
  // writes back for the jitter buffer to apply; all under `jb_mutex`.
  std::mutex jb_mutex;
  int64_t last_arrival_ms = -1;
  int64_t last_rtp_timestamp = -1;
  int64_t last_pts_ms = -1;
  int64_t last_pts_arrival_ms = -1;
  int32_t current_delay_ms = 0;
  int32_t min_delay_ms = 0;
  int32_t base_min_delay_ms = 0;
  int64_t audio_gap_ms = 0;
  // The audio stream's NTP estimate (the remote NTP time estimator's result),
  // written by the audio jitter buffer with its publication.
  std::atomic<bool> ntp_estimate_valid{false};
  std::atomic<int64_t> ntp_estimate_ms{0};
  // Loss fraction (0 to 255) of the stream's last receive-report interval,
  // copied by the audio jitter buffer with its publication; read by
  // audio/video synchronisation.
  std::atomic<int32_t> loss_fraction{0};
};

// Second audio-receive table: the jitter buffer's statistics.
struct VXAudioRecvStats {
  std::mutex mutex;
  float loss_fraction = 0;
  int64_t packets = 0;
  int64_t concealed = 0;
  // Loss of the received stream (interval 500 ms, window 1000 ms), fed by the
  // audio jitter buffer once per media packet; used under `mutex`.
  VXRecvLossEstimator loss_estimator{500, 1000};
  // Written by the audio jitter buffer, all under `mutex`: concealment
  // (expand) decisions; the lifetime, operations and network figures of its
  // last publication (message 11; the network figures restart with each);
  // and its levels at every pull (ms, the packet duration in samples).
  int64_t expand_count = 0;
  uint64_t total_samples_received = 0;
  uint64_t delayed_packet_outage_samples = 0;
  uint64_t jitter_buffer_delay_ms = 0;
  uint64_t jitter_buffer_emitted_count = 0;
  uint64_t concealed_samples = 0;
  float concealed_ratio = 0;
  uint64_t preemptive_samples = 0;
  uint64_t accelerate_samples = 0;
  uint64_t full_flushes = 0;
  uint64_t light_flushes = 0;
  uint16_t current_buffer_size_ms = 0;
  uint16_t preferred_buffer_size_ms = 0;
  uint16_t jitter_peaks_found = 0;
  float expand_rate = 0;
  float speech_expand_rate = 0;
  float preemptive_rate = 0;
  float accelerate_rate = 0;
  float late_discard_rate = 0;
  int32_t mean_waiting_time_ms = -1;
  int32_t median_waiting_time_ms = -1;
  int32_t min_waiting_time_ms = -1;
  int32_t max_waiting_time_ms = -1;
  std::vector<int64_t> stall_starts;
  std::vector<int32_t> stall_durations;
  bool local_mute_long_term = false;
  int32_t base_target_delay_ms = 0;
  int32_t current_buffer_ms = 0;
  int32_t target_ms = 0;
  int32_t base_target_ms = 0;
  int32_t peak_height_ms = 0;
  int32_t reorder_ms = 0;
  int32_t minimum_delay_ms = 0;
  int32_t packet_duration_samples = 0;
  int64_t audio_gap_ms = 0;
};

// Bitrate range of one simulcast layer, bits per second.
struct VXLayerBitrateRange {
  int32_t min_bps = 0;
  int32_t max_bps = 0;
};

// Video-send table.
struct VXVideoSendInfo {
  VXVideoSendInfo(uint64_t layers, uint64_t capacity);
  const int32_t layer_count;
  const int32_t capacity;
  // One entry per encoding; the last value is the layer the encoding serves.
  std::vector<std::vector<int32_t>> encoding_params;
  std::vector<int32_t> encoding_values;
  // Per layer.
  std::vector<int32_t> encode_engine_cfg_index_map;
  std::vector<std::vector<int32_t>> encode_params;
  std::vector<int32_t> layer_upper_bounds;  // 2147483647
  std::vector<uint8_t> layer_flags_on;      // 1
  std::vector<uint8_t> layer_flags_off;     // 0
  std::atomic<int32_t> active_stream_mask{-1};
  std::atomic<int32_t> perf_active_streams{-1};
  int32_t positive_value_a = -1;
  int32_t positive_value_b = -1;
  VXGuardedCounterPair counters;
  std::atomic<bool> muted{false};
  int32_t content_type = 0;
  std::atomic<int64_t> adapt_request{0};
  // Negotiated send codecs, in the session's order.
  std::vector<VXRtpCodecEntry> codecs;
  // 1: the content type goes out as a header extension.
  int32_t content_type_mode = 0;
  // Playout-delay limits in ms; either below 0 sends none.
  int32_t playout_min_ms = -1;
  int32_t playout_max_ms = -1;
  // Forced packet split, written by other threads: split unit in the low 32
  // bits, minimum packet count in the high 32 bits; 0 or less is off.
  std::atomic<int64_t> forced_split{0};
  // On-demand state from the far end's receive-side reports, written on the
  // reliable message node's worker: the last subvideo bitmask and, per video
  // index (capacity entries), subscribers, kbps and fps.
  int32_t on_demand_bitmask = 0;
  std::vector<int32_t> video_subscriber_hist;
  std::vector<int32_t> video_kbps_hist;
  std::vector<int32_t> video_fps_hist;
  VXSendFecParams fec;
  // The engine's frame-descriptor extension negotiated with id 59, at
  // creation and on a later description.
  bool frame_descriptor_at_create = false;
  bool frame_descriptor_on_update = false;
  // Layer settings as the RTP parameters set them: encode_params holds 14
  // settings per layer, this copy is taken after every update; encoding k's
  // layer is the last value of encoding_params[k] and encoding_values[k].
  std::vector<std::vector<int32_t>> layer_settings_copy;
  int32_t internal_content_type = 0;  // what the encoder path uses
  uint8_t content_type_forced = 0;    // 1 once forced to camera
  int32_t stream_mode = 0;
  // What the capture performance manager reads, kept by the video sending
  // side: per-layer state, the encoder configurations the layers point to
  // (encode_engine_cfg_index_map), one overuse source per layer, a stream
  // flag (no active layer while 0) and a flag that suppresses the screen's
  // highest-level check. The manager answers through adapt_request.
  struct PerfLayerState {
    int32_t target_bitrate = 0;
    int32_t target_fps = 0;
    int32_t resolution_a = 0;  // the layer's pixels are a x b
    int32_t resolution_b = 0;
    bool encode_enabled = false;
  };
  struct EncoderConfig {
    int32_t max_encode_bitrate = 0;
    int32_t frame_rate = 0;
  };
  std::vector<PerfLayerState> perf_layers;
  std::vector<EncoderConfig> encoder_configs;
  std::vector<std::shared_ptr<VXLayerOveruseSource>> overuse_sources;
  int32_t stream_flag = 0;
  uint8_t suppress_highest_level_check = 0;
  // Key-frame requests per simulcast layer (ms, node clock) and the last
  // stream count state, written by the RTCP receive node under `rtcp_mutex`.
  std::mutex rtcp_mutex;
  std::vector<int64_t> fir_times_ms;
  std::vector<int64_t> pli_times_ms;
  std::atomic<uint32_t> last_stream_state{0};
  // Encoded-frame callbacks of the application: enabled, and active.
  std::atomic<bool> enc_callback_enabled{false};
  std::atomic<bool> enc_callback_active{false};
  // Bitrate range (bps) per simulcast layer, for the send side's reports.
  std::vector<VXLayerBitrateRange> layer_bitrates;
  // The stream's bitrate range (bps) the send side hands to bandwidth allocation.
  int32_t min_bitrate_bps = 0;
  int32_t max_bitrate_bps = 0;
  // Screen content mode (1: the long stall threshold of the send statistics).
  int32_t content_mode = 0;
  // Send rate (bps) bandwidth allocation gave the track at the last statistics tick.
  std::atomic<int32_t> allocated_send_bps{0};
  // Time (ms) of that statistics tick.
  std::atomic<int64_t> allocation_time_ms{0};
  // Kept for the encode nodes: the encode pipeline's shared encode context,
  // and the source kind (1: screen) that chooses its PSNR switch.
  std::shared_ptr<void> encode_context;
  int32_t source_kind = 0;
  // Pacing per simulcast layer, read and written by the send-side
  // congestion-control node: whether the layer sends (its pacer queries
  // answer "disabled" while 0), its pacing rate in bps, and the last figure
  // the pacer reported for it.
  struct PacerLayer {
    uint8_t enabled = 1;
    int32_t pacing_bps = 0;
    int64_t pacer_figure = 0;
  };
  std::vector<PacerLayer> pacer_layers;
  // Per layer: the feedback-control rate of the pacer, kbps.
  std::vector<int32_t> pacer_feedback_kbps;
  // Per layer: 1 once the pacer flagged the layer; the time (ms) of its last
  // flag, and the start of the flagged period (each flag restarts both).
  std::vector<uint8_t> pacer_flagged;
  std::vector<int64_t> pacer_flag_time_ms;
  std::vector<int64_t> pacer_flag_since_ms;
  // Per layer: the last send state the pacer reported, and the last one it
  // reported with its flag set.
  std::vector<int64_t> send_states;
  std::vector<int64_t> flagged_send_states;
  // Bandwidth allocation's two send-statistics blocks for the stream, each
  // written under `allocation_mutex` by the send-side congestion node.
  std::mutex allocation_mutex;
  int32_t allocation_blocks[2][6] = {};
};

// Video-encode table.
struct VXVideoEncodeInfo {
  explicit VXVideoEncodeInfo(uint64_t layers);
  std::unique_ptr<VXRateCounter> encoded_frames = std::make_unique<VXRateCounter>(100, 50);
  std::vector<std::unique_ptr<VXRateCounter>> layer_input_frames;
  std::string target_codec = "unknown";
  std::vector<int32_t> layer_encode_usage;
  VXSampleWindow encode_delay{150};
  std::vector<std::atomic<int32_t>> layer_target_bitrate;
  // Per layer: the last packet the packetizer sent.
  std::vector<std::atomic<uint16_t>> last_sequence_numbers;
  std::vector<std::atomic<uint32_t>> last_rtp_timestamps;
  std::atomic<bool> attached{false};
  // Per layer: frames the encoder produced, and of those the ones converted
  // for, delivered to and handled by the application's encoded output.
  std::vector<std::atomic<int64_t>> layer_encoder_frames;
  std::vector<std::atomic<int32_t>> layer_converted_frames;
  std::vector<std::atomic<int32_t>> layer_delivered_frames;
  std::vector<std::atomic<int32_t>> layer_handled_frames;
  // Encoder target (bps) bandwidth allocation gave the track at the last statistics tick.
  std::atomic<int32_t> allocated_target_bps{0};
  // Guards the per-layer send timing below.
  std::mutex send_timing_mutex;
  // Per layer: encoder time stamp (ms) of the last packet pushed to the send side, -1 none.
  std::vector<int64_t> layer_encode_time_ms;
  // Per layer: capture-to-send delays (µs) of the media packets sent.
  std::vector<VXSampleWindow> layer_send_delay;
  // Per layer: encoder time stamp minus capture time (ms) of the last packet sent.
  std::vector<int64_t> layer_encode_to_capture_ms;
  // Per layer: send time minus encoder time stamp (ms) of the last packet sent.
  std::vector<int64_t> layer_encode_to_send_ms;
  // Per layer, under `send_timing_mutex`: the congestion controller's figures.
  std::vector<VXSendStreamFigures> layer_send_figures;
  // The sub-pipeline's resilience figures from bandwidth allocation, written
  // after `allocated_target_bps` under `send_timing_mutex`.
  std::array<int32_t, 8> allocation_figures{};
};

// Video-receive table.
struct VXVideoRecvInfo {
  using Codec = VXRtpCodecEntry;
  VXVideoCodecInfo codec_info;
  std::vector<Codec> codecs;
  // The decode pipeline's decode-side object, replaced at its construction.
  std::shared_ptr<void> decode_context;
  std::shared_ptr<VXVideoDecControlInterface> decoder_controller;
  std::atomic<bool> pre_created{false};
  std::atomic<int32_t> process_option_a{0};
  std::atomic<int32_t> process_option_b{0};
  // The last sender report received.
  std::atomic<uint32_t> sr_ntp_seconds{0};
  std::atomic<uint32_t> sr_ntp_fraction{0};
  std::atomic<uint32_t> sr_rtp_timestamp{0};
  // Written by the video jitter buffer: the stream's network figures, its
  // network context and its frame statistics (vx_video_recv_stats.h).
  VXVideoRecvNetworkStatic network_static;
  VXVideoRecvNetworkContext network_context;
  VXVideoReceiveTrackStatistics track_statistics;
  // Receive-side synchronisation state (the video receive subpipeline
  // context), written by the video jitter buffer under `sync_mutex`, except
  // the atomics: screen content, the newest packet's RTP timestamp, receive,
  // capture and second receive times, the sync delay, loss fraction (1/255)
  // and percent, the NTP estimate, the video target delay and the largest
  // stream-sync SEI capture time with its RTP timestamp.
  std::atomic<bool> screen_content{false};
  std::mutex sync_mutex;
  int64_t latest_rtp_timestamp = -1;
  int64_t latest_receive_ms = -1;
  int64_t latest_capture_ms = 0;
  int64_t latest_second_receive_ms = -1;
  int32_t video_sync_delay_ms = 0;
  int32_t video_loss_fraction = 0;
  int32_t video_loss_percent = 0;
  bool ntp_estimate_valid = false;
  int64_t ntp_estimate_ms = 0;
  int32_t video_target_delay_ms = 0;
  int64_t sei_ntp_ms = 0;
  uint32_t sei_rtp_timestamp = 0;
  // The value an extended PLI for this stream carries; 0 makes the RTCP
  // sender ask for a key frame with FIR where FIR is allowed.
  std::atomic<uint32_t> pli_value{0};
};

// Video-decode table.
struct VXVideoDecodeInfo {
  VXSampleWindow decode_elapse{60};
  std::unique_ptr<VXRateCounter> frames_to_decoder = std::make_unique<VXRateCounter>(100, 20);
  std::unique_ptr<VXRateCounter> decoded_frames = std::make_unique<VXRateCounter>(100, 20);
  std::unique_ptr<VXRateCounter> decode_errors = std::make_unique<VXRateCounter>(100, 20);
  std::unique_ptr<VXRateCounter> received_frames = std::make_unique<VXRateCounter>(100, 20);
  VXSampleWindow post_decode_elapse{150};
  std::atomic<int32_t> cached_frames{0};
  std::atomic<int32_t> decode_usage{0};
  // Frames in and out, key frames with their size, and the key-frame
  // requests sent for the stream.
  std::atomic<uint64_t> input_frame_count{0};
  std::atomic<uint64_t> output_frame_count{0};
  std::atomic<uint64_t> key_frame_count{0};
  std::atomic<int32_t> width{0};
  std::atomic<int32_t> height{0};
  std::atomic<uint32_t> key_frame_requests{0};
  // Decode-side stall counters: two and four at 500 ms, then one each at
  // 200, 300 and 400 ms.
  VXStallCounter stalls_a[2] = {VXStallCounter(500), VXStallCounter(500)};
  VXStallCounter stalls_b[4] = {VXStallCounter(500), VXStallCounter(500), VXStallCounter(500),
                                VXStallCounter(500)};
  VXStallCounter stalls_by_threshold[3] = {VXStallCounter(200), VXStallCounter(300),
                                           VXStallCounter(400)};
  // Loss of the received stream (interval 500 ms, window 1000 ms), fed by the
  // video jitter buffer once per media packet; used under `loss_mutex`.
  std::mutex loss_mutex;
  VXRecvLossEstimator loss_estimator{500, 1000};

  void set_decoder_name(const std::string& name) {
    std::lock_guard<std::mutex> lock(name_mutex_);
    decoder_name_ = name;
  }
  std::string decoder_name() const {
    std::lock_guard<std::mutex> lock(name_mutex_);
    return decoder_name_;
  }

 private:
  mutable std::mutex name_mutex_;
  std::string decoder_name_;
};

}  // namespace vexa
