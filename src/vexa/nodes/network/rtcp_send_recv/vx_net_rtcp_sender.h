#pragma once

// The RTCP sender of one SSRC of one sub-pipeline: a set of pending packet
// types, filled by periodic timing and by requests, turned into compound
// packets of at most 1450 bytes.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/reports.h"

namespace vexa {

class RtcpPacket;
class TransportFeedback;

// Receive statistics as the report block needs them.
struct VXNetRtcpStatsSnapshot {
  uint16_t highest_sequence = 0;
  uint8_t fraction_lost = 0;
  int32_t cumulative_lost = 0;
  uint32_t mlos = 0;
};

// One SSRC's bitrate range in bits per second, as the send side reports it.
struct VXNetStreamBitrateInfo {
  int32_t max_bitrate_bps = 0;
  int32_t min_bitrate_bps = 0;
};

// What the sender reads about its stream. The owner (the send node) fills it
// from the engine's records and keeps it alive while the sender lives; the
// sender reads the plain fields under its own mutex.
struct VXNetRtcpStreamInfo {
  // Track.
  bool is_send = false;
  bool rrtr_enabled = false;
  bool system_info_enabled = false;
  bool frame_ack_enabled = false;
  std::vector<uint32_t> ssrcs;
  std::vector<uint32_t> secondary_ssrcs;
  uint32_t media_ssrc = 0;
  uint32_t media_type = 2;  // 1 audio, 2 video
  uint32_t local_ssrc = 0;
  std::vector<uint32_t> csrcs;
  std::string cname;
  uint32_t audio_clock_rate = 48000;
  uint32_t rtp_timestamp_offset = 0;
  bool sr_uses_capture_time = false;
  std::vector<uint32_t> last_rtp_timestamps;
  std::vector<int64_t> last_capture_times_ms;
  std::vector<int64_t> capture_ntp_times_ms;
  int64_t last_sr_arrival_us = 0;
  uint32_t last_sr_compact_ntp = 0;
  // Takes a snapshot and starts a new loss interval; none: all zero.
  std::function<VXNetRtcpStatsSnapshot()> receive_statistics;

  // Pipeline.
  std::vector<uint32_t> packets_sent;
  std::vector<uint32_t> octets_sent;
  std::vector<int32_t> ssrc_send_counts;
  double receive_rate_bps = 0;
  int64_t jitter_ms_q4 = 0;
  float net_feedback_rate1 = 0;
  float net_feedback_rate2 = 0;
  // Mean of the network quality accumulator (ends its interval); none: 0.
  std::function<int64_t()> nqr_mean;
  uint32_t sent_pli_count = 0;
  uint32_t sent_fir_count = 0;
  uint32_t sent_nack_count = 0;
  uint32_t sent_nack_numbers = 0;
  uint32_t last_nack_list_size = 0;

  // Other records; absent when the engine has none for the stream.
  std::optional<float> mlos_rate;       // audio jitter buffer
  std::optional<uint32_t> pli_value;    // video receive record
  uint32_t quality_figure = 0;          // network table
  uint32_t local_quality = 0;
  uint8_t arrival_loss_percent = 0;
  double process_cpu_usage = 0;
  double system_cpu_usage = 0;
  double process_memory_mb = 0;

  // Engine settings.
  bool net_quality_enabled = true;
  bool xr_stream_bitrate_enabled = false;
  bool xr_target_bitrate_enabled = false;  // nothing in the engine turns it on
  bool idle_switch_a = false;
  bool idle_switch_b = false;
  bool fir_allowed = false;
  uint16_t audio_report_interval_ms = 5000;
  uint16_t video_report_interval_ms = 1000;
  int32_t channel_profile = 0;

  // The stream's video decode record, read at each report when the stream
  // has one: decoder kind, frames decoded per second over the last 2 s and
  // picture size in pixels.
  struct DecodeFigures {
    std::string decoder_name;
    int frames = 0;
    int64_t pixels = 0;
  };
  std::function<DecodeFigures()> video_decode;
};

// A number no other sender of the process had, for telling a sender from a
// later one at the same address.
inline uint64_t NextRtcpSenderInstanceId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

class VXNetRtcpSender {
 public:
  // Pending packet type identifiers.
  static constexpr uint32_t kSr = 0x2;
  static constexpr uint32_t kRr = 0x4;
  static constexpr uint32_t kBye = 0x10;
  static constexpr uint32_t kPli = 0x20;
  static constexpr uint32_t kNack = 0x40;
  static constexpr uint32_t kFir = 0x80;
  static constexpr uint32_t kNetFeedback = 0x1000;
  static constexpr uint32_t kRemb = 0x10000;
  static constexpr uint32_t kXrRrtr = 0x40000;
  static constexpr uint32_t kXrDlrr = 0x80000;
  static constexpr uint32_t kXrTargetBitrate = 0x200000;
  static constexpr uint32_t kXrStreamBitrate = 0x4000000;
  static constexpr uint32_t kXr = 0x42C0000;
  static constexpr uint32_t kFirstRtpFb = 0x800000;
  static constexpr uint32_t kNetQuality = 0x1000000;
  static constexpr uint32_t kFrameAck = 0x2000000;

  static constexpr size_t kMaxDatagram = 1450;
  static constexpr size_t kMaxNackPerPacket = 230;
  static constexpr size_t kMaxDlrrPerXr = 50;

  using PostTask = std::function<void(std::function<void()> task, uint32_t delay_ms)>;
  using SendCallback = std::function<void(std::vector<uint8_t> datagram)>;

  VXNetRtcpSender(uint32_t pipeline_id, const VXClock* clock, VXNetRtcpStreamInfo* stream,
                  PostTask post_task, int32_t ssrc_index);
  virtual ~VXNetRtcpSender();
  VXNetRtcpSender(const VXNetRtcpSender&) = delete;
  VXNetRtcpSender& operator=(const VXNetRtcpSender&) = delete;

  void set_send_callback(SendCallback callback);
  void start();
  void on_timer();
  void send_sender_report();
  void send_first_rtp_feedback();
  void request_key_frame(bool prefer_fir);
  void send_nack(const std::vector<uint16_t>& sequence_numbers, bool secondary);
  void send_remb(uint64_t bitrate_bps, const std::vector<uint32_t>& ssrcs);
  void stop_remb();
  void send_net_feedback();
  void send_frame_ack(const std::vector<uint16_t>& frame_ids, bool flag0, bool flag2,
                      int32_t state, std::optional<uint16_t> last_rtp_seq);
  void send_stream_bitrate(const std::map<uint32_t, VXNetStreamBitrateInfo>& bitrates);
  // Sending side with the target-bitrate switch on: an XR target-bitrate
  // report at once; a target of 0 is reported for at most 5 s.
  void send_target_bitrate(int32_t target, int32_t second, int32_t third);
  void send_transport_feedback(std::unique_ptr<TransportFeedback> feedback,
                               bool with_system_info);
  void send_bye();
  // Appends a receiver reference time to answer with DLRR; keeps at most 51.
  void add_dlrr_item(uint32_t ssrc, uint32_t last_rr, uint32_t arrival);
  void reset();
  // The receiver's report block; the caller holds the sender's mutex or
  // owns the sender exclusively.
  ReportBlock report_block();

  uint16_t report_interval_ms() const { return report_interval_ms_; }
  bool is_send() const { return is_send_; }
  bool frame_ack_enabled() const { return frame_ack_enabled_; }
  bool system_info_enabled() const { return system_info_enabled_; }
  uint64_t instance_id() const { return instance_id_; }
  void set_fir_allowed(bool allowed);

 private:
  struct Dlrr {
    uint32_t ssrc;
    uint32_t last_rr;
    uint32_t arrival;
  };
  using PacketList = std::vector<std::unique_ptr<RtcpPacket>>;

  uint32_t next_interval_ms();
  void set_flag(uint32_t type);
  void consume_flag(uint32_t type);
  std::vector<std::vector<uint8_t>> build_compound(bool periodic);
  void build_and_send(bool periodic);
  void deliver(std::vector<std::vector<uint8_t>> datagrams);
  void build_type(uint32_t type, PacketList& out);
  void build_sr(PacketList& out);
  void build_rr(PacketList& out);
  void build_sdes(PacketList& out);
  void build_nack(PacketList& out, std::deque<uint16_t>& list, uint32_t media_ssrc);
  void build_xr(PacketList& out);
  void build_net_feedback(PacketList& out);
  uint32_t own_ssrc() const;
  uint32_t first_ssrc() const;
  uint32_t rtp_rate() const;
  int64_t now_ns() const { return clock_->now(); }

  const uint64_t instance_id_ = NextRtcpSenderInstanceId();
  const uint32_t pipeline_id_;
  const int32_t ssrc_index_;
  const VXClock* const clock_;
  VXNetRtcpStreamInfo* const stream_;
  std::mutex mutex_;
  PostTask post_task_;
  SendCallback send_callback_;

  uint16_t report_interval_ms_ = 1000;
  int64_t next_report_time_ns_ = 0;
  double interval_factor_min_ = 0.5;
  double interval_factor_max_ = 1.5;
  std::mt19937 random_;

  std::set<uint32_t> pending_;
  std::deque<uint16_t> nack_list_;
  std::deque<uint16_t> secondary_nack_list_;
  std::deque<Dlrr> dlrr_items_;
  uint64_t remb_bitrate_bps_ = 0;
  std::vector<uint32_t> remb_ssrcs_;
  std::map<uint32_t, VXNetStreamBitrateInfo> stream_bitrates_;
  bool stream_bitrate_pending_ = false;
  int32_t target_bitrates_[3] = {-1, -1, -1};
  int64_t zero_target_since_ms_ = 0;
  bool target_bitrate_pending_ = false;
  std::vector<uint16_t> frame_ack_ids_;
  bool frame_ack_flag0_ = false;
  bool frame_ack_flag2_ = false;
  int32_t frame_ack_state_ = 0;
  std::optional<uint16_t> frame_ack_last_rtp_seq_;
  uint16_t fir_sequence_ = 0;
  uint8_t pef_sequence_ = 0;
  uint8_t sys_sequence_ = 0;
  uint8_t net_sequence_ = 0;
  uint8_t last_net_values_[3] = {0, 0, 0};

  uint32_t last_rtp_timestamp_ = 0;
  int32_t last_capture_time_ms_ = 0;

  VXNetRtcpStatsSnapshot stats_snapshot_;
  int64_t stats_refresh_time_ns_ = 0;
  int64_t extended_highest_seq_ = -1;

  const bool is_send_;
  const bool rrtr_enabled_;
  const bool system_info_enabled_;
  const bool frame_ack_enabled_;
  const bool net_quality_enabled_;
  const bool xr_stream_bitrate_enabled_;
  const bool xr_target_bitrate_enabled_;
  const bool idle_switch_a_;
  const bool idle_switch_b_;
  bool fir_allowed_;
};

}  // namespace vexa
