// The media engine's global context: one per engine, created before any
// pipeline and destroyed after the last. Every pipeline reaches it through
// VXPipeline::global_context.
//
// Settings. The engine-wide settings blocks (vx_media_settings.h) are plain
// values written by the apply step on the engine's thread and read by nodes
// without a lock (a node sees a change at its next read).
//
// Tables. Ten tables of per-track records keyed by the track id, and four
// ordered id sets, one per track kind. One reader/writer guard covers all of
// them: registration, removal, park and re-activation take it exclusively,
// every lookup takes it shared. A lookup hands out the record's address,
// which stays fixed until that record is erased (the engine erases a track's
// records only after releasing its pipelines); no iterator or reference into
// a table or id set outlives the guard, so the id sets are returned as copies.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "src/vexa/base/rw_guard.h"
#include "src/vexa/core/vx_window_stats.h"

namespace vexa {

struct VXMediaSettings;
struct VnmConfigure;
struct VXTrackStreamInfo;
struct VXPipelineInfo;
struct VXAudioSendInfo;
struct VXAudioRecvInfo;
struct VXAudioEncodeInfo;
struct VXAudioRecvStats;
struct VXVideoSendInfo;
struct VXVideoRecvInfo;
struct VXVideoEncodeInfo;
struct VXVideoDecodeInfo;
class VXThreadPool;
class VXResourceManagerFactory;
class VXHwDeviceContext;
struct VXPipelineStats;
struct VXNetworkStateRecord;
struct VXTransportSummary;
struct VXEngineMeasurements;
struct VXNodeRuntimeFlags;
struct VXEngineCodecLists;

// Track kinds of remove_stream.
inline constexpr int32_t kVXAudioSendKind = 0;
inline constexpr int32_t kVXAudioRecvKind = 1;
inline constexpr int32_t kVXVideoSendKind = 2;
inline constexpr int32_t kVXVideoRecvKind = 3;

// Fixed ids of the probe pipeline's audio streams.
inline constexpr int32_t kVXProbeAudioSendId = 43981;
inline constexpr int32_t kVXProbeAudioRecvId = 43982;

// Performance samples the collector writes and the report and controllers
// read, with the values a fresh context holds.
struct VXPerfSamples {
  double cpu_app_usage = 0;
  double cpu_total_usage = 0;
  double device_time_cpu_app_usage = 0;
  double device_time_cpu_total_usage = 0;
  double app_memory_usage = 0;
  int32_t cpu_cores = 0;
  int32_t thread_count = 0;
  int32_t charge_status = -1;
  int32_t thermal_state = 4;
  int32_t battery_level = -1;
  int32_t battery_save_status = -1;
  int32_t battery_temperature = -1;
  uint64_t full_memory = 0;  // MiB
  uint64_t total_memory_usage = 0;
  uint64_t free_memory = 0;
  double app_memory_ratio = 0;
  double total_memory_ratio = 0;
  double gpu_app_usage = -1.0;
  double gpu_total_usage = -1.0;
  int32_t screen_brightness = -1;
  int64_t cpu_cur_frequency = -1;
};

// The performance controllers' published unit states.
struct VXUnitStates {
  uint64_t unit_limit_state = 0;
  uint64_t unit_global_state = 0;
  uint64_t unit_local_state = 0;
  bool valid = false;
};

class VXGlobalContext {
 public:
  explicit VXGlobalContext(int32_t engine_value = 0);
  ~VXGlobalContext();
  VXGlobalContext(const VXGlobalContext&) = delete;
  VXGlobalContext& operator=(const VXGlobalContext&) = delete;

  // ---- settings (no lock; see the header comment)
  VXMediaSettings& settings() { return *settings_; }
  const VXMediaSettings& settings() const { return *settings_; }
  int32_t engine_value() const { return engine_value_; }
  int32_t ice_inactive_timeout() const { return ice_inactive_timeout_.load(); }
  void set_ice_inactive_timeout(int32_t ms) { ice_inactive_timeout_.store(ms); }
  std::optional<float> device_score() const;
  void set_device_score(std::optional<float> score);
  bool enable_rtc_downloader() const { return enable_rtc_downloader_.load(); }
  void set_enable_rtc_downloader(bool on) { enable_rtc_downloader_.store(on); }

  std::atomic<uint32_t> dropped_unknown_packets{0};
  std::atomic<uint16_t> jitter_buffer_minimum_delay{0};
  std::atomic<bool> sink_option{false};
  std::atomic<bool> enable_screen_cast_p2p{false};
  std::atomic<bool> is_p2p_connected{false};
  // Set from the global flag of a video send track's RTP parameters.
  std::atomic<bool> video_send_global_flag{false};
  // RTP packets the packetizers could not allocate.
  std::atomic<uint32_t> packet_build_failures{0};
  // Latest running counts of received packets that failed to unprotect.
  std::atomic<int32_t> rtcp_unprotect_failures{0};
  std::atomic<int32_t> rtp_unprotect_failures{0};
  // RTCP buffers the RTCP send node could not allocate.
  std::atomic<uint32_t> buffer_alloc_failures{0};
  // Key-frame requests may use FIR; a PLI or FIR stamps only the requested
  // simulcast layer.
  std::atomic<bool> fir_enabled{false};
  std::atomic<bool> per_layer_key_frame{false};

  // Performance samples and unit states: whole snapshots under their own
  // lock, written by the statistics thread, read anywhere.
  VXPerfSamples perf_samples() const;
  void set_perf_samples(const VXPerfSamples& samples);
  VXUnitStates unit_states() const;
  void set_unit_states(const VXUnitStates& states);

  // The shared worker pool, created by the first request with
  // min(max(round(hardware threads × max_thread_percent / 100),
  // min_thread_cnt), max_thread_cnt) threads. A failed creation is retried
  // by the next request.
  std::shared_ptr<VXThreadPool> shared_worker_pool();
  static int32_t WorkerPoolSize(uint32_t hardware_threads, float max_thread_percent,
                                int32_t min_thread_cnt, int32_t max_thread_cnt);

  // ---- lookups (shared side of the guard); null for an unknown id
  VXTrackStreamInfo* find_track_info(int32_t id) const;
  VXPipelineInfo* find_pipeline_info(int32_t id) const;
  VXAudioSendInfo* find_audio_send_info(int32_t id) const;
  VXAudioRecvInfo* find_audio_recv_info(int32_t id) const;
  VXAudioEncodeInfo* find_audio_encode_info(int32_t id) const;
  VXAudioRecvStats* find_audio_recv_stats(int32_t id) const;
  VXVideoSendInfo* find_video_send_info(int32_t id) const;
  VXVideoRecvInfo* find_video_recv_info(int32_t id) const;
  VXVideoEncodeInfo* find_video_encode_info(int32_t id) const;
  VXVideoDecodeInfo* find_video_decode_info(int32_t id) const;
  // Copies, ascending.
  std::set<int32_t> video_send_ids() const;
  std::set<int32_t> video_recv_ids() const;
  std::set<int32_t> audio_send_ids() const;
  std::set<int32_t> audio_recv_ids() const;
  int32_t audio_recv_count() const;

  // The network section of the last configuration applied, for the nodes
  // that read configuration values no settings block holds (the send-side
  // congestion controller); null before the first.
  void set_network_configure(std::shared_ptr<const VnmConfigure> configure);
  std::shared_ptr<const VnmConfigure> network_configure() const;

  // ---- registration (exclusive side). Creating a record for an id that
  // already has one keeps the existing record.
  void add_audio_send_stream(int32_t id);
  void add_audio_recv_stream(int32_t id);
  void add_video_send_stream(int32_t id, uint64_t layers, uint64_t capacity);
  void add_video_recv_stream(int32_t id, bool active);
  // Kinds 0..3; any other kind erases only the track and pipeline records.
  void remove_stream(int32_t kind, int32_t id);
  void add_track_info(int32_t id, uint64_t layers);
  void add_pipeline_info(int32_t id, bool sending, int32_t layers);
  void add_video_decode_info(int32_t id);
  void remove_video_decode_info(int32_t id);
  void remove_pipeline_info(int32_t id);
  // Park and re-activate a video receive track: the decode and pipeline
  // records go and come back fresh; the others stay.
  void park_video_recv_stream(int32_t id);
  void activate_video_recv_stream(int32_t id);

  // ---- codec changes ("changecodec")
  void change_audio_codec(int32_t codec);
  void change_video_codec(uint8_t codec);
  void change_screen_codec(uint8_t codec);

  // Shared between the congestion-control nodes: the send side's current
  // estimate and the last receive-side estimate before clamping (bps).
  std::atomic<uint32_t> send_side_estimate_bps{0};
  std::atomic<uint32_t> remote_estimated_bitrate_bps{0};

 private:
  template <typename T>
  using Table = std::unordered_map<int32_t, std::unique_ptr<T>>;

  void add_track_info_locked(int32_t id, uint64_t layers);
  void add_pipeline_info_locked(int32_t id, bool sending, int32_t layers);

  const std::unique_ptr<VXMediaSettings> settings_;
  const int32_t engine_value_;
  std::atomic<int32_t> ice_inactive_timeout_{0};
  std::atomic<bool> enable_rtc_downloader_{false};
  mutable std::mutex small_mutex_;  // device score, samples, unit states, worker pool
  std::optional<float> device_score_;
  VXPerfSamples perf_samples_;
  VXUnitStates unit_states_;
  std::shared_ptr<VXThreadPool> worker_pool_;
  std::shared_ptr<const VnmConfigure> network_configure_;

  // The one guard of every table and id set below.
  mutable vedodado::RWGuard tables_guard_;
  Table<VXTrackStreamInfo> track_table_;
  Table<VXPipelineInfo> pipeline_table_;
  Table<VXAudioSendInfo> audio_send_table_;
  Table<VXAudioRecvInfo> audio_recv_table_;
  Table<VXAudioEncodeInfo> audio_encode_table_;
  Table<VXAudioRecvStats> audio_recv_stats_table_;
  Table<VXVideoSendInfo> video_send_table_;
  Table<VXVideoRecvInfo> video_recv_table_;
  Table<VXVideoEncodeInfo> video_encode_table_;
  Table<VXVideoDecodeInfo> video_decode_table_;
  std::set<int32_t> video_send_ids_;
  std::set<int32_t> video_recv_ids_;
  std::set<int32_t> audio_send_ids_;
  std::set<int32_t> audio_recv_ids_;

 public:
  // ---- engine settings, written by the media engine's operations
  // Channel profile and client role (set_channel_profile_client_role; the
  // engine options' non-zero profile at construction).
  std::atomic<int32_t> channel_profile{0};
  std::atomic<int32_t> client_role{0};
  // Minimum jitter-buffer delay the application asked for, 0 = none.
  std::atomic<uint32_t> client_min_jb_delay_ms{0};
  // Bandwidth-control thresholds in kbps and whether they were given.
  std::atomic<int32_t> bwc_low_threshold_kbps{0};
  std::atomic<int32_t> bwc_ex_low_threshold_kbps{0};
  std::atomic<int32_t> bwc_addition_threshold_kbps{0};
  std::atomic<bool> bandwidth_control_set{false};
  // The pair of set_context_pair and whether it was given.
  std::atomic<int32_t> context_pair_first{0};
  std::atomic<int32_t> context_pair_second{0};
  std::atomic<bool> context_pair_set{false};
  // Forces the engine's file log on at start.
  std::atomic<bool> log_file_enabled{false};
  // Engine options copied at construction (read-only afterwards).
  std::array<uint8_t, 4> context_block{};
  bool context_flag = false;
  std::string config_string_a;
  std::string model_config;
  int32_t model_env = 0;
  // M-line mode of audio send streams: the override when set, else the default.
  int32_t mline_mode_default = 0;
  int32_t mline_mode_override = 0;
  bool mline_mode_override_set = false;
  // The engine's local codec lists, filled once at start.
  std::shared_ptr<VXEngineCodecLists> codec_lists;
  // The pull-stream engine offers its fixed codec pair (engine options).
  bool use_predefined_codec = false;
  // Set by the first application of a media-engine configuration; the nodes
  // ignore configuration updates until then.
  std::atomic<bool> config_present{false};
  // The local network quality the far end reports (lnqr), which stays put
  // while `local_quality_locked` is set.
  std::atomic<uint32_t> local_quality{0};
  std::atomic<bool> local_quality_locked{false};
  // The peer connection's ICE connection state (closed until it reports).
  std::atomic<int32_t> ice_connection_state{6};
  // The reorder threshold new sequence statistics start with (no
  // configuration key sets it; the statistics' own default).
  std::atomic<int32_t> seq_stats_reorder_threshold{50};
  // Guards pacer_queue_window.
  std::mutex pacer_queue_mutex;
  // The pacer's queue figure at each packet sent.
  VXSampleWindow pacer_queue_window{150};
  // Audio send bitrate range (bps) of the send side's reports; 0 = not set (58000).
  std::atomic<int32_t> audio_min_bitrate_bps{0};
  std::atomic<int32_t> audio_max_bitrate_bps{0};

  // ---- runtime blocks (vx_global_context_blocks.h); no configuration key
  // fills them. Each lives as long as the context.
  VXPipelineStats& pipeline_stats() const { return *pipeline_stats_; }
  VXNetworkStateRecord& network_state() const { return *network_state_; }
  VXTransportSummary& transport_summary() const { return *transport_summary_; }
  VXEngineMeasurements& measurements() const { return *measurements_; }
  VXNodeRuntimeFlags& node_flags() const { return *node_flags_; }
  // The resource-manager factory that makes the model downloaders, copied
  // from the engine options at construction; null: no model downloads.
  std::shared_ptr<VXResourceManagerFactory> model_downloader_provider;
  // The engine's shared hardware-device object, handed to new video send
  // pipelines when set. Written on the engine's thread before tracks exist.
  std::shared_ptr<VXHwDeviceContext> hw_device_context;
  // The integer the engine's performance task hands to audio-engine value 40.
  std::atomic<int32_t> audio_engine_value{0};

 private:
  const std::unique_ptr<VXPipelineStats> pipeline_stats_;
  const std::unique_ptr<VXNetworkStateRecord> network_state_;
  const std::unique_ptr<VXTransportSummary> transport_summary_;
  const std::unique_ptr<VXEngineMeasurements> measurements_;
  const std::unique_ptr<VXNodeRuntimeFlags> node_flags_;

 public:
  // The pipeline block's engine-wide rates under their earlier names.
  std::unique_ptr<VXRateCounter>& rtcp_recv_rate;
  std::unique_ptr<VXRateCounter>& rtcp_send_rate;
  std::unique_ptr<VXRateCounter>& engine_receive_rate;
  std::unique_ptr<VXRateCounter>& engine_send_rate;
  // Network-quality mode of the transport: modes 2 and 3 have every
  // stream's network quality rated ("netMOS"), any other rates it 5; the
  // preset level is what received streams are rated from.
  std::atomic<int32_t> network_quality_mode{0};
  std::atomic<int32_t> network_preset_level{0};
  // Reference quality the report writes each cycle unless it is fixed, and
  // the report's flag that every audio send stream was silent
  // ("allTxMute"): outputs of the report, which reads the context as const.
  mutable std::atomic<int32_t> reference_quality{0};
  std::atomic<bool> reference_quality_fixed{false};
  mutable std::atomic<bool> all_audio_send_silent{false};
  // Set by the probe pipeline to 100 when it builds its receive stream.
  std::atomic<int32_t> probe_stream_setting{0};
  // Chooses an audio send track's codec again from the codecs offered for it
  // (the record's list) after a "changecodec" request; false when none fits.
  // Installed by the media engine, empty without one.
  std::function<bool(VXAudioSendInfo&, VXTrackStreamInfo&)> audio_codec_selector;
  // System figures the engine's performance task writes and the RTCP
  // senders report: CPU time of this process and of the whole machine
  // (fractions of the machine's CPU time) and the process's memory in MiB.
  std::atomic<double> process_cpu_usage{0};
  std::atomic<double> system_cpu_usage{0};
  std::atomic<double> process_memory_mb{0};
};

}  // namespace vexa
