// The records of the statistics cache: the per-stream information the cache
// keeps between cycles (StreamStatsInfo with its stream description), the
// device load, the per-room transport sums, the quality entries and the
// per-stream summaries handed to the rooms. Owned and touched on
// "rtc_worker_queue", except DeviceLoadStats, which the cache guards.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vedodado {

// An optional statistics value: empty when not measured; setting makes a
// new shared value, copies share.
template <typename T>
using StatsOptional = std::shared_ptr<const T>;
template <typename T>
StatsOptional<T> MakeStatsOptional(T value) {
  return std::make_shared<const T>(value);
}
template <typename T>
T StatsOptionalOr(const StatsOptional<T>& v, T fallback) {
  return v ? *v : fallback;
}

// Capture statistics of a local video track.
struct StreamCaptureStats {
  int32_t sei_cnt = 0, avgc_cost = 0, strm_idx = 0, src_type = 0, mute = 0, cap_state = 0;
  int64_t cap_cnt = 0;
  int32_t cap_fps = 0, cap_w = 0, cap_h = 0;
  int64_t cap_drop_cnt = 0;
  int32_t cap_drop_fps = 0, capture_value_1 = 0, capture_value_2 = 0, rnd_fps = 0, snk_fps = 0,
          obs_fps = 0, enc_fps = 0;
  int64_t enc_cnt = 0;
  int32_t crop_cost = 0, crop_mode = 0, effect_cost = 0, watermark_cost = 0;
  std::vector<int32_t> watermark_info, processed_frame_size;
  int32_t processed_frame_rotation = 0, obs_cost = 0, rnd_cost = 0, snk_cost = 0, excap_cost = 0,
          custom_filter_fps = 0, custom_filter_elapse = 0;
  std::vector<int32_t> cap_sim_fps, to_vexa_sim_fps;
  int32_t frame_mirror_type = 0, capture_value_3 = 0;
  int64_t capture_value_4 = 0;
  float video_hdr_inluma = 0, video_hdr_outluma = 0;
  int32_t video_hdr_speed = 0, video_hdr_state = 0;
  std::string video_hdr_model_info;
};

// Rendering statistics of a remote video track.
struct StreamRenderStats {
  int32_t stall_500_time = 0, stall_500_count = 0, stall_200_time = 0, stall_200_count = 0,
          stall_100_time = 0, stall_100_count = 0;
  int32_t render_value_1 = 0, render_value_2 = 0, render_value_3 = 0, render_value_4 = 0;
  int32_t sei_cnt = 0, avg_rnd_cost = 0, strm_idx = 0, rmt_mute = 0, rmt_state = 0, mute = 0,
          rnd_fps = 0, snk_fps = 0, obs_fps = 0, dec_cnt = 0, dec_fps = 0, rnd_w = 0, rnd_h = 0,
          rnd_cost = 0, obs_cost = 0, snk_cost = 0, dec2rnd_cost = 0, stats_elapse_ms = 0,
          ex_rnd_cost = 0, encoded_frame_from_vexa_fps = 0, encoded_frame_observer_fps = 0;
};

struct StreamAuxEntry {
  std::string name;
  std::string address;
  std::array<int64_t, 21> values{};  // aux_value_1 .. aux_value_21
};

// The stream description the cache keeps per stream. Texts: 1 room key,
// 2 local user, 3 media-stream id, 4 stream id, 5 stream's user, 6 peer
// connection session; later texts: rtc vid, rtc session id, one more.
struct StreamStatsDescription {
  std::array<std::string, 6> texts;
  int32_t direction = 0;  // 1 remote (subscribed), 0 local (published)
  // 1: the summary flag; 2: report this stream's media statistics; 3 and 4:
  // the stream's audio and its video are sent or received.
  std::array<bool, 4> flags{false, false, true, true};
  int32_t value_a = 0;  // first and second of the description's value block
  int32_t value_b = 0;
  int32_t value_c = 0;  // the value before the last three texts
  std::array<std::string, 3> later_texts;
  int32_t mode = 3;  // bit 0: a remote stream counts into the receive sums
  StreamCaptureStats capture_stats;
  StreamRenderStats render_stats;
  std::array<int32_t, 5> audio_values{};
  std::vector<StreamAuxEntry> aux_streams;
  bool video_accumulate_enabled = false;
  // stream_extra_1 .. stream_extra_6.
  std::array<int64_t, 6> stream_extra{};
  // A received stream: the user whose audio it is synchronised with.
  std::string sync_audio_user_id;
};

// Per-stream entry of the cache's stream information map.
struct StreamStatsInfo {
  int32_t interval = 0;
  // Working values of the parser, numbered from 1 as the sums and summaries
  // read them; floats are stored as their bits.
  std::array<uint32_t, 42> block1{};
  std::string first_codec = "H264";
  std::string second_codec = "H264";
  std::array<uint32_t, 46> block2{};
  StreamStatsDescription description;
  bool flag_a = false;
  bool flag_b = false;
  // Trailing working values.
  uint32_t trailing_value_1 = 0;
  uint64_t audio_bytes = 0, video_bytes = 0, audio_bytes_delta = 0, video_bytes_delta = 0;
  float audio_uplink_loss_rate = 0, video_uplink_loss_rate = 0;
  uint32_t audio_net_jitter = 0, video_net_jitter = 0;
  uint32_t audio_sent_bitrate = 0, video_sent_bitrate = 0;
  int32_t enc_target_framerate = 0, target_media_bitrate = 0, enc_bitrate_kbps = 0;
  uint32_t framerate_sent = 0;
  int32_t qos_qdelay_jitter = 0;
  double fraction_net_loss_ratio = 0;
  uint32_t gcc_available_bandwidth = 0;
  // Share of time in rendering stalls of at least 500 ms. The time is 64-bit
  // so that it does not wrap in a long session.
  uint32_t video_accumulated_value_ms = 0;
  uint64_t video_accumulated_time_ms = 0;
  uint32_t video_accumulated_ratio_percent = 0;
  double trailing_double_1 = 0;
  double trailing_double_2 = 0;
  // End-to-end delay and capture-to-encode time the received stream's
  // inbound object reported in this parse; the track objects of the same
  // parse sum them into the end-to-end total.
  uint32_t audio_e2e_delay = 0, video_e2e_delay = 0;
  int32_t audio_cap_to_enc_elapse = 0, video_cap_to_enc_elapse = 0;

  uint32_t B1(int n) const { return block1[static_cast<size_t>(n - 1)]; }
  uint32_t B2(int n) const { return block2[static_cast<size_t>(n - 1)]; }
  void SetB1(int n, uint32_t v) { block1[static_cast<size_t>(n - 1)] = v; }
  void SetB2(int n, uint32_t v) { block2[static_cast<size_t>(n - 1)] = v; }
  float B1f(int n) const { return AsFloat(B1(n)); }
  float B2f(int n) const { return AsFloat(B2(n)); }
  void SetB1f(int n, float v) { SetB1(n, AsBits(v)); }
  void SetB2f(int n, float v) { SetB2(n, AsBits(v)); }
  int32_t B1i(int n) const { return static_cast<int32_t>(B1(n)); }
  int32_t B2i(int n) const { return static_cast<int32_t>(B2(n)); }

  static float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  static uint32_t AsBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
  }
};

// Named positions of the working blocks.
namespace stream_block {
inline constexpr int kAudioBandwidth = 2;      // block 1, float
inline constexpr int kVideoBandwidth = 3;      // block 1, float
inline constexpr int kAudioRtt = 18;           // block 1
inline constexpr int kVideoRtt = 19;           // block 1
inline constexpr int kAudioFractionLost = 6;   // block 2, float
inline constexpr int kVideoFractionLost = 7;   // block 2, float
inline constexpr int kAudioRemoteRx = 25;      // block 2
inline constexpr int kAudioRemoteTx = 26;
inline constexpr int kAudioRemoteTxQoe = 27;
inline constexpr int kVideoRemoteRx = 28;
inline constexpr int kVideoRemoteTxQoe = 30;
inline constexpr int kAudioLocalTx = 32;
inline constexpr int kVideoLocalTx = 34;
inline constexpr int kAudioNetwork = 35;
inline constexpr int kVideoNetwork = 36;
inline constexpr int kTxBweKbps = 37;          // floats 37..40
inline constexpr int kTxBweStatus = 38;
inline constexpr int kRxBweKbps = 39;
inline constexpr int kRxBweStatus = 40;
}  // namespace stream_block

using StreamStatsInfoMap = std::map<std::string, StreamStatsInfo>;

// Device load, read from the "performance" statistics object.
struct DeviceLoadStats {
  StatsOptional<float> cpu_app_usage, cpu_total_usage, app_memory_usage;
  StatsOptional<uint32_t> cpu_cores, thread_count;
  StatsOptional<int32_t> charge_status, battery_save_status, battery_level, battery_temperature;
  StatsOptional<uint64_t> full_memory, total_memory_usage, free_memory;
  StatsOptional<float> app_memory_ratio, total_memory_ratio;
  StatsOptional<int32_t> thermal_state;
  StatsOptional<double> device_time_cpu_app_usage, device_time_cpu_total_usage;
  StatsOptional<int32_t> unkeyed_state;  // never set
  StatsOptional<float> gpu_app_usage, gpu_total_usage;
  StatsOptional<int32_t> screen_brightness;
  StatsOptional<int64_t> cpu_cur_frequency;
  StatsOptional<uint32_t> bad_alloc_count;
};

struct PerfControllerState {
  StatsOptional<int64_t> unit_limit_state, unit_global_state, unit_local_state;
};

// Per-room sums of one cycle. r[2] and r[3] (r3, r4) hold floats.
struct TransportStats {
  std::string text;
  std::array<uint32_t, 12> p{};
  std::array<uint64_t, 2> q{};
  std::array<uint32_t, 12> r{StreamStatsInfo::AsBits(0), StreamStatsInfo::AsBits(0),
                             StreamStatsInfo::AsBits(-1.0f), StreamStatsInfo::AsBits(-1.0f)};
  TransportStats() {
    r[0] = 0;
    r[1] = 0;
  }
  float rf(int n) const { return StreamStatsInfo::AsFloat(r[static_cast<size_t>(n - 1)]); }
  void set_rf(int n, float v) { r[static_cast<size_t>(n - 1)] = StreamStatsInfo::AsBits(v); }
};

struct StreamQualityEntry {
  std::string stream_id;
  double audio_fraction_lost = 0, video_fraction_lost = 0;
  int32_t audio_rtt = 0, video_rtt = 0;
  int32_t audio_bandwidth = 0, video_bandwidth = 0;
  int32_t audio_network_quality = 0, video_network_quality = 0;
  int32_t audio_local_tx_quality = 0, video_local_tx_quality = 0;
  int32_t audio_remote_tx_qoe = 0, audio_remote_rx = 0;
  int32_t video_remote_tx_qoe = 0, video_remote_rx = 0;
  bool first_flag = false;
  float local_tx_bwe_kbps = 0, local_tx_bwe_status = 0, local_rx_bwe_kbps = 0,
        local_rx_bwe_status = 0;
};

// Per-stream summary handed to the rooms; s[1..52].
struct StreamStatsSummary {
  std::string user_text;
  int32_t kind = 2;
  std::array<uint32_t, 52> s{};
  std::string first_codec = "H264";
  std::string second_codec = "H264";
  uint32_t S(int n) const { return s[static_cast<size_t>(n - 1)]; }
  void Set(int n, uint32_t v) { s[static_cast<size_t>(n - 1)] = v; }
};

// The rooms, as the statistics cache tells them about their streams. All
// calls come on "rtc_worker_queue"; a listener must not add or remove
// listeners from inside them.
class StatsListener {
 public:
  virtual ~StatsListener() = default;
  virtual void OnStreamSummary(const std::string& room_key, const StreamStatsSummary& summary) = 0;
  virtual void OnTransportStats(const std::string& room_key, const TransportStats& stats) = 0;
  virtual bool OnQualityList(const std::string& room_key,
                             const std::vector<StreamQualityEntry>& list) = 0;
  virtual void OnStreamInfos(const StreamStatsInfoMap& infos) = 0;
  virtual void OnRemoteStreamValue(const std::string& room_key, const std::string& stream_id,
                                   uint32_t value) = 0;
  virtual void OnLocalStreamValue(const std::string& room_key, const std::string& media_stream_id,
                                  uint32_t value) = 0;
  virtual void GetNetworkQualityLevels(const std::string& room_key, int32_t& first,
                                       int32_t& second) = 0;
};

}  // namespace vedodado
