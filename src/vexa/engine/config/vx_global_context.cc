#include "src/vexa/engine/config/vx_global_context.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "src/vexa/base/vx_thread_pool.h"
#include "src/vexa/core/network/rtcp_send_recv/vx_remote_ntp_time_estimator.h"
#include "src/vexa/engine/config/vx_global_context_records.h"
#include "src/vexa/engine/config/vx_media_settings.h"

namespace vexa {
namespace {

template <typename T>
T* FindRecord(const std::unordered_map<int32_t, std::unique_ptr<T>>& table, int32_t id) {
  auto it = table.find(id);
  return it == table.end() ? nullptr : it->second.get();
}

// Keeps an existing record; builds one only for a new id.
template <typename T, typename... Args>
T* EmplaceRecord(std::unordered_map<int32_t, std::unique_ptr<T>>& table, int32_t id,
                 Args&&... args) {
  auto it = table.find(id);
  if (it != table.end()) return it->second.get();
  return table.emplace(id, std::make_unique<T>(std::forward<Args>(args)...)).first->second.get();
}

// Every entry, old and new, becomes `fill`.
template <typename T>
void Refill(std::vector<T>& list, size_t size, T fill) {
  list.assign(size, fill);
}

}  // namespace

VXVideoSendInfo::VXVideoSendInfo(uint64_t layers, uint64_t capacity)
    : layer_count(static_cast<int32_t>(layers)),
      capacity(static_cast<int32_t>(std::max(layers, capacity))),
      encoding_params(static_cast<size_t>(std::max(layers, capacity))),
      encoding_values(static_cast<size_t>(std::max(layers, capacity)), 0),
      encode_engine_cfg_index_map(static_cast<size_t>(layers), 0),
      encode_params(static_cast<size_t>(layers)),
      layer_upper_bounds(static_cast<size_t>(layers), 2147483647),
      layer_flags_on(static_cast<size_t>(layers), 1),
      layer_flags_off(static_cast<size_t>(layers), 0) {
  const auto entries = static_cast<size_t>(std::max(layers, capacity));
  video_subscriber_hist.assign(entries, 0);
  fir_times_ms.assign(static_cast<size_t>(layers), 0);
  pli_times_ms.assign(static_cast<size_t>(layers), 0);
  video_kbps_hist.assign(entries, 0);
  video_fps_hist.assign(entries, 0);
  pacer_layers.resize(static_cast<size_t>(layers));
  pacer_feedback_kbps.assign(static_cast<size_t>(layers), 0);
  pacer_flagged.assign(static_cast<size_t>(layers), 0);
  pacer_flag_time_ms.assign(static_cast<size_t>(layers), 0);
  pacer_flag_since_ms.assign(static_cast<size_t>(layers), 0);
  send_states.assign(static_cast<size_t>(layers), 0);
  flagged_send_states.assign(static_cast<size_t>(layers), 0);
}

VXVideoEncodeInfo::VXVideoEncodeInfo(uint64_t layers)
    : layer_encode_usage(static_cast<size_t>(layers), 0),
      layer_target_bitrate(static_cast<size_t>(layers)),
      last_sequence_numbers(static_cast<size_t>(layers)),
      last_rtp_timestamps(static_cast<size_t>(layers)),
      layer_encoder_frames(static_cast<size_t>(layers)),
      layer_converted_frames(static_cast<size_t>(layers)),
      layer_delivered_frames(static_cast<size_t>(layers)),
      layer_handled_frames(static_cast<size_t>(layers)) {
  for (uint64_t i = 0; i < layers; ++i) {
    layer_input_frames.push_back(std::make_unique<VXRateCounter>(100, 20));
    layer_send_delay.emplace_back(150);
  }
  layer_encode_time_ms.assign(static_cast<size_t>(layers), -1);
  layer_encode_to_capture_ms.assign(static_cast<size_t>(layers), 0);
  layer_encode_to_send_ms.assign(static_cast<size_t>(layers), 0);
  layer_send_figures.resize(static_cast<size_t>(layers));
}

VXGlobalContext::VXGlobalContext(int32_t engine_value)
    : settings_(std::make_unique<VXMediaSettings>()), engine_value_(engine_value) {
  // The two flags are cleared as the last step of construction.
  enable_screen_cast_p2p.exchange(false);
  is_p2p_connected.exchange(false);
}

VXGlobalContext::~VXGlobalContext() = default;

std::optional<float> VXGlobalContext::device_score() const {
  std::lock_guard<std::mutex> lock(small_mutex_);
  return device_score_;
}

void VXGlobalContext::set_device_score(std::optional<float> score) {
  std::lock_guard<std::mutex> lock(small_mutex_);
  device_score_ = score;
}

VXPerfSamples VXGlobalContext::perf_samples() const {
  std::lock_guard<std::mutex> lock(small_mutex_);
  return perf_samples_;
}

void VXGlobalContext::set_perf_samples(const VXPerfSamples& samples) {
  std::lock_guard<std::mutex> lock(small_mutex_);
  perf_samples_ = samples;
}

VXUnitStates VXGlobalContext::unit_states() const {
  std::lock_guard<std::mutex> lock(small_mutex_);
  return unit_states_;
}

void VXGlobalContext::set_unit_states(const VXUnitStates& states) {
  std::lock_guard<std::mutex> lock(small_mutex_);
  unit_states_ = states;
}

int32_t VXGlobalContext::WorkerPoolSize(uint32_t hardware_threads, float max_thread_percent,
                                        int32_t min_thread_cnt, int32_t max_thread_cnt) {
  const double scaled = static_cast<double>(hardware_threads) * max_thread_percent / 100.0 + 0.5;
  const auto rounded = static_cast<int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
  return std::min(std::max(rounded, min_thread_cnt), max_thread_cnt);
}

std::shared_ptr<VXThreadPool> VXGlobalContext::shared_worker_pool() {
  std::lock_guard<std::mutex> lock(small_mutex_);
  if (!worker_pool_) {
    const VXThreadPoolSettings& s = settings_->thread_pool;
    const int32_t size = WorkerPoolSize(std::thread::hardware_concurrency(),
                                        s.max_thread_percent, s.min_thread_cnt, s.max_thread_cnt);
    worker_pool_ = std::make_shared<VXThreadPool>(std::max(size, 1));
  }
  return worker_pool_;
}

// ---------------------------------------------------------------- lookups

#define VX_GC_FIND(Type, name, table)                       \
  Type* VXGlobalContext::name(int32_t id) const {           \
    std::shared_lock<vedodado::RWGuard> lock(tables_guard_); \
    return FindRecord(table, id);                           \
  }
VX_GC_FIND(VXTrackStreamInfo, find_track_info, track_table_)
VX_GC_FIND(VXPipelineInfo, find_pipeline_info, pipeline_table_)
VX_GC_FIND(VXAudioSendInfo, find_audio_send_info, audio_send_table_)
VX_GC_FIND(VXAudioRecvInfo, find_audio_recv_info, audio_recv_table_)
VX_GC_FIND(VXAudioEncodeInfo, find_audio_encode_info, audio_encode_table_)
VX_GC_FIND(VXAudioRecvStats, find_audio_recv_stats, audio_recv_stats_table_)
VX_GC_FIND(VXVideoSendInfo, find_video_send_info, video_send_table_)
VX_GC_FIND(VXVideoRecvInfo, find_video_recv_info, video_recv_table_)
VX_GC_FIND(VXVideoEncodeInfo, find_video_encode_info, video_encode_table_)
VX_GC_FIND(VXVideoDecodeInfo, find_video_decode_info, video_decode_table_)
#undef VX_GC_FIND

#define VX_GC_IDS(name, ids)                                 \
  std::set<int32_t> VXGlobalContext::name() const {          \
    std::shared_lock<vedodado::RWGuard> lock(tables_guard_); \
    return ids;                                              \
  }
VX_GC_IDS(video_send_ids, video_send_ids_)
VX_GC_IDS(video_recv_ids, video_recv_ids_)
VX_GC_IDS(audio_send_ids, audio_send_ids_)
VX_GC_IDS(audio_recv_ids, audio_recv_ids_)
#undef VX_GC_IDS

int32_t VXGlobalContext::audio_recv_count() const {
  std::shared_lock<vedodado::RWGuard> lock(tables_guard_);
  return static_cast<int32_t>(audio_recv_table_.size());
}

// ----------------------------------------------------------- registration

void VXGlobalContext::add_track_info_locked(int32_t id, uint64_t layers) {
  VXTrackStreamInfo* info = EmplaceRecord(track_table_, id);
  const size_t n = static_cast<size_t>(layers);
  Refill<int32_t>(info->media_ssrcs, n, 0);
  info->layer_ints_b.resize(n, 0);
  Refill<uint8_t>(info->layer_bytes_a, n, 0);
  info->sized_marker = 0;
  Refill<int64_t>(info->layer_times_a, n, 0);
  info->layer_ints_c.resize(n, 0);
  info->layer_times_b.resize(n, 0);
  info->layer_bytes_b.resize(n, 255);
  for (size_t i = 0; i < n; ++i) {
    info->windows_b.emplace_back(100);
    info->windows_a.emplace_back(100);
  }
  info->reset_after_sizing = 0;
}

void VXGlobalContext::add_pipeline_info_locked(int32_t id, bool sending, int32_t layers) {
  VXPipelineInfo* info = EmplaceRecord(pipeline_table_, id, sending);
  if (!sending) return;
  const size_t n = static_cast<size_t>(std::max(layers, 0));
  info->layer_ints_a.resize(n, 0);
  info->layer_ints_b.resize(n, 0);
  for (auto& group : info->groups) {
    group.values.resize(n, 0);
    group.shorts.resize(n, 0);
    group.marks.resize(n, -1);
  }
  for (auto& list : info->further) list.resize(n, 0);
  info->reset_mark = -1;
  for (int32_t& counter : info->counters) counter = 0;
  info->layer_stalls_a.reserve(n);
  info->layer_stalls_b.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    info->layer_stalls_a.emplace_back(500);
    info->layer_stalls_b.emplace_back(500);
  }
  info->layer_times.resize(n, -1);
  info->send_layers.resize(n);
}

void VXGlobalContext::add_track_info(int32_t id, uint64_t layers) {
  std::lock_guard<vedodado::RWGuard> lock(tables_guard_);
  add_track_info_locked(id, layers);
}

void VXGlobalContext::add_pipeline_info(int32_t id, bool sending, int32_t layers) {
  std::lock_guard<vedodado::RWGuard> lock(tables_guard_);
  add_pipeline_info_locked(id, sending, layers);
}

void VXGlobalContext::add_audio_send_stream(int32_t id) {
  std::lock_guard<vedodado::RWGuard> lock(tables_guard_);
  EmplaceRecord(audio_send_table_, id);
  EmplaceRecord(audio_encode_table_, id);
  audio_send_ids_.insert(id);
  add_track_info_locked(id, 1);
  add_pipeline_info_locked(id, true, 1);
}

void VXGlobalContext::add_audio_recv_stream(int32_t id) {
  std::lock_guard<vedodado::RWGuard> lock(tables_guard_);
  EmplaceRecord(audio_recv_table_, id);
  EmplaceRecord(audio_recv_stats_table_, id);
  audio_recv_ids_.insert(id);
  add_track_info_locked(id, 1);
  add_pipeline_info_locked(id, false, 1);
}

void VXGlobalContext::add_video_send_stream(int32_t id, uint64_t layers, uint64_t capacity) {
  std::lock_guard<vedodado::RWGuard> lock(tables_guard_);
  EmplaceRecord(video_send_table_, id, layers, capacity);
  EmplaceRecord(video_encode_table_, id, layers);
  video_send_ids_.insert(id);
  add_track_info_locked(id, layers);
  add_pipeline_info_locked(id, true, static_cast<int32_t>(layers));
}

void VXGlobalContext::add_video_recv_stream(int32_t id, bool active) {
  std::lock_guard<vedodado::RWGuard> lock(tables_guard_);
  EmplaceRecord(video_recv_table_, id);
  if (active) EmplaceRecord(video_decode_table_, id);
  video_recv_ids_.insert(id);
  add_track_info_locked(id, 1);
  if (active) add_pipeline_info_locked(id, false, 1);
}

void VXGlobalContext::remove_stream(int32_t kind, int32_t id) {
  std::lock_guard<vedodado::RWGuard> lock(tables_guard_);
  track_table_.erase(id);
  pipeline_table_.erase(id);
  switch (kind) {
    case kVXAudioSendKind:
      audio_send_table_.erase(id);
      audio_encode_table_.erase(id);
      audio_send_ids_.erase(id);
      break;
    case kVXAudioRecvKind:
      audio_recv_table_.erase(id);
      audio_recv_stats_table_.erase(id);
      audio_recv_ids_.erase(id);
      break;
    case kVXVideoSendKind:
      video_send_table_.erase(id);
      video_encode_table_.erase(id);
      video_send_ids_.erase(id);
      break;
    case kVXVideoRecvKind:
      video_recv_table_.erase(id);
      video_decode_table_.erase(id);
      video_recv_ids_.erase(id);
      break;
    default:
      break;
  }
}

void VXGlobalContext::add_video_decode_info(int32_t id) {
  std::lock_guard<vedodado::RWGuard> lock(tables_guard_);
  EmplaceRecord(video_decode_table_, id);
}

void VXGlobalContext::remove_video_decode_info(int32_t id) {
  std::lock_guard<vedodado::RWGuard> lock(tables_guard_);
  video_decode_table_.erase(id);
}

void VXGlobalContext::remove_pipeline_info(int32_t id) {
  std::lock_guard<vedodado::RWGuard> lock(tables_guard_);
  pipeline_table_.erase(id);
}

void VXGlobalContext::park_video_recv_stream(int32_t id) {
  std::lock_guard<vedodado::RWGuard> lock(tables_guard_);
  video_decode_table_.erase(id);
  pipeline_table_.erase(id);
}

void VXGlobalContext::activate_video_recv_stream(int32_t id) {
  std::lock_guard<vedodado::RWGuard> lock(tables_guard_);
  EmplaceRecord(video_decode_table_, id);
  add_pipeline_info_locked(id, false, 1);
}

// ----------------------------------------------------------- codec changes

void VXGlobalContext::change_audio_codec(int32_t codec) {
  settings_->audio_send.audio_codec = codec;
  settings_->audio_send.audio_codec_present = true;
  std::shared_lock<vedodado::RWGuard> lock(tables_guard_);
  for (int32_t id : audio_send_ids_) {
    if (VXAudioSendInfo* info = FindRecord(audio_send_table_, id)) info->codec_changed = true;
  }
}

void VXGlobalContext::change_video_codec(uint8_t codec) {
  settings_->video_send.camera_codec = codec;
  settings_->video_send.video_codec_present = true;
}

void VXGlobalContext::change_screen_codec(uint8_t codec) {
  settings_->video_send.screen_codec = codec;
  settings_->video_send.video_codec_present = true;
}

void VXGlobalContext::set_network_configure(std::shared_ptr<const VnmConfigure> configure) {
  std::lock_guard<std::mutex> lock(small_mutex_);
  network_configure_ = std::move(configure);
}

std::shared_ptr<const VnmConfigure> VXGlobalContext::network_configure() const {
  std::lock_guard<std::mutex> lock(small_mutex_);
  return network_configure_;
}

}  // namespace vexa
