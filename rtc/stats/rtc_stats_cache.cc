#include "rtc/stats/rtc_stats_cache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>
#include <unordered_map>

#include <json/json.h>

#include "corvane/rtc_engine_internal_event_handler.h"
#include "rtc/stats/stream_stats_parser.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/task_monitor.h"
#include "webrtc/api/stats/rtc_stats.h"
#include "webrtc/api/stats/rtc_stats_report.h"

namespace vedodado {
namespace {

using webrtc::RTCStatsMemberInterface;

constexpr char kStatsQueueName[] = "rtc_task_statistics_queue";
constexpr int32_t kTaskPassPeriodMs = 5000;
constexpr int32_t kMessagePassPeriodMs = 10000;
constexpr int32_t kDeadlockErrorCode = 9991;
constexpr int32_t kOnSysStatsCallback = 76;

const webrtc::RTCStats* StatsCacheFirstOfType(const webrtc::RTCStatsReport& report,
                                              std::string_view type) {
  for (const webrtc::RTCStats& stats : report) {
    if (type == stats.type()) return &stats;
  }
  return nullptr;
}

std::map<std::string_view, const RTCStatsMemberInterface*> StatsCacheMembers(
    const webrtc::RTCStats& stats) {
  std::map<std::string_view, const RTCStatsMemberInterface*> map;
  for (const RTCStatsMemberInterface* m : stats.Members()) {
    if (m->is_defined()) map[m->name()] = m;
  }
  return map;
}

// The member's value as T, 0 when absent or of another type.
template <typename T>
T StatsCacheValue(const std::map<std::string_view, const RTCStatsMemberInterface*>& map,
                  std::string_view key) {
  auto it = map.find(key);
  if (it == map.end()) return T{};
  const RTCStatsMemberInterface* m = it->second;
  if (m->type() != webrtc::RTCStatsMemberKind<T>::kType) return T{};
  return static_cast<const webrtc::RTCStatsMember<T>*>(m)->value();
}

std::shared_ptr<BusArg> StatsCacheDoubleArg(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", v);
  return MakeBusArgWithText(v, text);
}

double StatsCacheUsage(float v) { return std::isnan(v) ? 0.0 : static_cast<double>(v); }

// Adds a float to a 32-bit sum: as float, truncated toward zero.
void StatsCacheAddFloat(uint32_t& sum, float x) {
  const float total = static_cast<float>(static_cast<int32_t>(sum)) + x;
  if (std::isnan(total)) return;
  sum = static_cast<uint32_t>(static_cast<int64_t>(std::trunc(total)));
}

int32_t StatsCacheLevel(int32_t v) { return std::clamp(v, 0, 5); }
int32_t StatsCacheQualityLevel(uint32_t v) { return v >= 1 && v <= 5 ? static_cast<int32_t>(v) : 0; }

uint64_t StatsCachePair(const StreamStatsInfo& info, int first) {
  return static_cast<uint64_t>(info.B1(first)) | (static_cast<uint64_t>(info.B1(first + 1)) << 32);
}

// Process-wide state of the task passes.
struct StatsCacheDeadlockCounter {
  uint32_t last_finished = 0;
  int32_t lasting_times = 0;
};
std::mutex& StatsCachePassMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}
std::map<int64_t, StatsCacheDeadlockCounter>& StatsCacheDeadlocks() {
  static auto* map = new std::map<int64_t, StatsCacheDeadlockCounter>();
  return *map;
}

}  // namespace

StreamStatsDescription StreamDescriptionOf(const std::string& key, const StreamInfoRecord& r) {
  StreamStatsDescription d;
  d.texts = {r.room_id, r.local_user_id, key, r.stream_id, r.user_id, r.session_id};
  d.direction = r.is_local ? 0 : 1;
  d.flags[0] = r.summary_flag;
  d.flags[1] = r.media_stats;
  d.flags[2] = r.has_audio;
  d.flags[3] = r.has_video;
  d.later_texts = {r.rtc_vid, r.rtc_session_id, r.publication_id};
  d.sync_audio_user_id = r.sync_audio_user_id;
  return d;
}

EngineStatsCache::EngineStatsCache(std::shared_ptr<EngineContext> context,
                                   StatsCacheSettings settings)
    : context_(std::move(context)), settings_(std::move(settings)) {
  if (settings_.allow_deadlock_abort && settings_.server_abort_deadlock) {
    abort_on_deadlock_ = true;
    abort_threshold_ = std::min(std::max(settings_.server_abort_times, 1), abort_threshold_);
  }
  queue_ = std::make_shared<TaskQueue>(-1, kStatsQueueName);
  queue_->Start();
  task_timer_.SetTaskQueue(queue_);
  data_channel_timer_.SetTaskQueue(queue_);
  if (settings_.start_timers) {
    task_timer_.Start([this] { TaskReports(); }, kTaskPassPeriodMs, false);
    data_channel_timer_.Start([this] { ReportDataChannelStats(); }, kMessagePassPeriodMs, false);
  }
}

EngineStatsCache::~EngineStatsCache() {
  ReportDataChannelStats();
  task_timer_.Stop();
  data_channel_timer_.Stop();
  queue_->StopNoWait();
  queue_->Stop(true);
  Invalidate();
}

void EngineStatsCache::AddRoom(RTCRoom* /*room*/) {
  // Rooms take part through AddStatsListener (their room statistics).
}

void EngineStatsCache::RemoveRoom(RTCRoom* /*room*/) {}

void EngineStatsCache::SetRoomSetting(uint32_t first, uint32_t /*second*/) {
  SetStatsMode(static_cast<int32_t>(first));
}

void EngineStatsCache::SetInternalEventHandler(IEngineInternalEventHandler* handler) {
  sys_observer_ = handler;
}

void EngineStatsCache::AddStatsListener(StatsListener* listener) {
  std::lock_guard<std::mutex> lock(listeners_mutex_);
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void EngineStatsCache::RemoveStatsListener(StatsListener* listener) {
  std::lock_guard<std::mutex> lock(listeners_mutex_);
  auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  if (it != listeners_.end()) listeners_.erase(it);
}

void EngineStatsCache::SetStatsDataChannel(std::shared_ptr<StatsDataChannel> channel) {
  data_channel_ = std::move(channel);
}

void EngineStatsCache::SetAbortOnDeadlock(bool enable, int32_t times) {
  std::lock_guard<std::mutex> lock(lock_);
  // A server's request needs the local opt-in.
  abort_on_deadlock_ = enable && settings_.allow_deadlock_abort;
  abort_threshold_ = std::min(std::max(times, 1), abort_threshold_);
}

bool EngineStatsCache::abort_on_deadlock() const {
  std::lock_guard<std::mutex> lock(lock_);
  return abort_on_deadlock_;
}

int32_t EngineStatsCache::abort_threshold() const {
  std::lock_guard<std::mutex> lock(lock_);
  return abort_threshold_;
}

DeviceLoadStats EngineStatsCache::device_load() const {
  std::lock_guard<std::mutex> lock(lock_);
  return device_load_;
}

PerfControllerState EngineStatsCache::perf_state() const {
  std::lock_guard<std::mutex> lock(lock_);
  return perf_state_;
}

void EngineStatsCache::UpdateStreamInfos(const StreamInfoMap& infos, uint32_t interval_ms,
                                         bool connected, bool has_network) {
  std::map<std::string, StreamStatsDescription> streams;
  for (const auto& [key, record] : infos) streams.emplace(key, StreamDescriptionOf(key, record));
  UpdateStreamStatsInfos(streams, static_cast<int32_t>(interval_ms), connected, has_network);
}

void EngineStatsCache::UpdateStreamStatsInfos(
    const std::map<std::string, StreamStatsDescription>& streams, int32_t interval_ms,
    bool flag_a, bool flag_b) {
  for (auto it = stream_infos_.begin(); it != stream_infos_.end();) {
    auto found = streams.find(it->first);
    if (found == streams.end()) {
      it = stream_infos_.erase(it);
      continue;
    }
    StreamStatsInfo& info = it->second;
    info.interval = interval_ms;
    info.flag_a = flag_a;
    info.flag_b = flag_b;
    // Identity of the first insertion stays: texts 1-5, the direction, the
    // first flag and the last two later texts.
    StreamStatsDescription refreshed = found->second;
    for (size_t i = 0; i < 5; ++i) refreshed.texts[i] = info.description.texts[i];
    refreshed.direction = info.description.direction;
    refreshed.flags[0] = info.description.flags[0];
    refreshed.later_texts[1] = info.description.later_texts[1];
    refreshed.later_texts[2] = info.description.later_texts[2];
    info.description = std::move(refreshed);
    ++it;
  }
  for (const auto& [key, description] : streams) {
    if (stream_infos_.count(key)) continue;
    StreamStatsInfo info;
    info.description = description;
    info.interval = interval_ms;
    info.flag_a = flag_a;
    info.flag_b = flag_b;
    stream_infos_.emplace(key, std::move(info));
  }
}

void EngineStatsCache::ReportStats(const StatsReportRef& report) {
  if (report) {
    CollectStreamReports(report);
    ReadDeviceLoad(*report);
    ReadPerfControllerState(*report);
    ReportMediaStats();
  }
  ReadTransportStats(report);
  NotifyStreamStates();
}

bool EngineStatsCache::GetStreamQuality(const std::string& media_stream_id,
                                        StreamQualityEntry& e) const {
  auto it = stream_infos_.find(media_stream_id);
  if (it == stream_infos_.end()) return false;
  namespace b = stream_block;
  const StreamStatsInfo& info = it->second;
  e.stream_id = info.description.texts[3];
  e.audio_fraction_lost = info.B2f(b::kAudioFractionLost);
  e.video_fraction_lost = info.B2f(b::kVideoFractionLost);
  e.audio_rtt = info.B1i(b::kAudioRtt);
  e.video_rtt = info.B1i(b::kVideoRtt);
  e.audio_bandwidth = static_cast<int32_t>(info.B1f(b::kAudioBandwidth));
  e.video_bandwidth = static_cast<int32_t>(info.B1f(b::kVideoBandwidth));
  e.audio_network_quality = StatsCacheLevel(info.B2i(b::kAudioNetwork));
  e.video_network_quality = StatsCacheLevel(info.B2i(b::kVideoNetwork));
  e.audio_local_tx_quality = info.B2i(b::kAudioLocalTx);
  e.video_local_tx_quality = info.B2i(b::kVideoLocalTx);
  e.audio_remote_tx_qoe = StatsCacheLevel(info.B2i(b::kAudioRemoteTxQoe));
  e.audio_remote_rx = StatsCacheLevel(info.B2i(b::kAudioRemoteRx));
  e.video_remote_tx_qoe = StatsCacheLevel(info.B2i(b::kVideoRemoteTxQoe));
  e.video_remote_rx = StatsCacheLevel(info.B2i(b::kVideoRemoteRx));
  e.first_flag = info.description.flags[0];
  e.local_tx_bwe_kbps = info.B2f(b::kTxBweKbps);
  e.local_tx_bwe_status = info.B2f(b::kTxBweStatus);
  e.local_rx_bwe_kbps = info.B2f(b::kRxBweKbps);
  e.local_rx_bwe_status = info.B2f(b::kRxBweStatus);
  return true;
}

void EngineStatsCache::CollectStreamReports(const StatsReportRef& report) {
  stream_reports_.clear();
  if (!report) return;
  std::map<std::string, std::vector<StreamQualityEntry>> quality_lists;
  for (auto& [key, info] : stream_infos_) {
    StreamStatsReport audio, video;
    const std::string media_stream_id = info.description.texts[2];
    if (StreamStatsParser::IntegrateAudioStreamStatsReport(*report, audio, info))
      stream_reports_.emplace_back(media_stream_id, std::move(audio));
    if (StreamStatsParser::IntegrateVideoStreamStatsReport(*report, video, info))
      stream_reports_.emplace_back(media_stream_id, std::move(video));
    StreamQualityEntry entry;
    if (GetStreamQuality(media_stream_id, entry))
      quality_lists[info.description.texts[0]].push_back(std::move(entry));
  }
  std::unordered_map<std::string, int32_t> first_levels, second_levels;
  std::unique_lock<std::mutex> listeners_lock(listeners_mutex_);
  for (StatsListener* listener : listeners_) {
    for (const auto& [room_key, list] : quality_lists) {
      if (!listener->OnQualityList(room_key, list)) continue;
      int32_t first = 0, second = 0;
      listener->GetNetworkQualityLevels(room_key, first, second);
      first_levels[room_key] = first;
      second_levels[room_key] = second;
      break;
    }
    listener->OnStreamInfos(stream_infos_);
  }
  listeners_lock.unlock();
  for (auto& [media_stream_id, stream_report] : stream_reports_) {
    auto it = stream_infos_.find(media_stream_id);
    if (it == stream_infos_.end()) continue;
    const std::string& room_key = it->second.description.texts[0];
    auto first = first_levels.find(room_key);
    auto second = second_levels.find(room_key);
    if (first == first_levels.end() && second == second_levels.end()) continue;
    stream_report.Set(kMemberTxNetworkLevel, first != first_levels.end() ? first->second : 0);
    stream_report.Set(kMemberRxNetworkLevel, second != second_levels.end() ? second->second : 0);
  }
}

void EngineStatsCache::ReadDeviceLoad(const webrtc::RTCStatsReport& report) {
  const webrtc::RTCStats* stats = StatsCacheFirstOfType(report, "performance");
  if (!stats) return;
  const auto map = StatsCacheMembers(*stats);
  auto f = [&](const char* key) {
    return MakeStatsOptional(static_cast<float>(StatsCacheValue<double>(map, key)));
  };
  auto d = [&](const char* key) { return MakeStatsOptional(StatsCacheValue<double>(map, key)); };
  auto u32 = [&](const char* key) { return MakeStatsOptional(StatsCacheValue<uint32_t>(map, key)); };
  auto i32 = [&](const char* key) { return MakeStatsOptional(StatsCacheValue<int32_t>(map, key)); };
  auto u64 = [&](const char* key) { return MakeStatsOptional(StatsCacheValue<uint64_t>(map, key)); };
  std::lock_guard<std::mutex> lock(lock_);
  DeviceLoadStats& l = device_load_;
  l.cpu_app_usage = f("cpu_app_usage");
  l.cpu_total_usage = f("cpu_total_usage");
  l.device_time_cpu_app_usage = d("device_time_cpu_app_usage");
  l.device_time_cpu_total_usage = d("device_time_cpu_total_usage");
  l.app_memory_usage = f("app_memory_usage");
  l.cpu_cores = u32("cpu_cores");
  l.thread_count = u32("thread_count");
  l.charge_status = i32("charge_status");
  l.battery_level = i32("battery_level");
  l.battery_save_status = i32("battery_save_status");
  l.battery_temperature = i32("battery_temperature");
  l.full_memory = u64("full_memory");
  l.total_memory_usage = u64("total_memory_usage");
  l.free_memory = u64("free_memory");
  l.app_memory_ratio = f("app_memory_ratio");
  l.total_memory_ratio = f("total_memory_ratio");
  l.thermal_state = i32("thermal_state");
  l.gpu_app_usage = f("gpu_app_usage");
  l.gpu_total_usage = f("gpu_total_usage");
  l.screen_brightness = i32("screen_brightness");
  l.cpu_cur_frequency = MakeStatsOptional(StatsCacheValue<int64_t>(map, "cpu_cur_frequency"));
  l.bad_alloc_count = u32("bad_alloc_count");
}

void EngineStatsCache::ReadPerfControllerState(const webrtc::RTCStatsReport& report) {
  const webrtc::RTCStats* stats = StatsCacheFirstOfType(report, "perf_controller");
  if (!stats) return;
  const auto map = StatsCacheMembers(*stats);
  std::lock_guard<std::mutex> lock(lock_);
  perf_state_.unit_limit_state = MakeStatsOptional(StatsCacheValue<int64_t>(map, "unit_limit_state"));
  perf_state_.unit_global_state =
      MakeStatsOptional(StatsCacheValue<int64_t>(map, "unit_global_state"));
  perf_state_.unit_local_state = MakeStatsOptional(StatsCacheValue<int64_t>(map, "unit_local_state"));
}

void EngineStatsCache::ReportMediaStats() {
  DeviceLoadStats load;
  PerfControllerState perf;
  {
    std::lock_guard<std::mutex> lock(lock_);
    load = device_load_;
    perf = perf_state_;
  }
  for (const auto& [media_stream_id, stream_report] : stream_reports_) {
    auto it = stream_infos_.find(media_stream_id);
    if (it == stream_infos_.end() || !it->second.description.flags[1]) continue;
    MediaStatisticsReport event;
    event.stream = stream_report;
    event.device_load = load;
    event.perf_state = perf;
    event.cpu_app_usage = StatsOptionalOr(load.cpu_app_usage, 0.0f);
    event.cpu_total_usage = StatsOptionalOr(load.cpu_total_usage, 0.0f);
    event.app_memory_usage = StatsOptionalOr(load.app_memory_usage, 0.0f);
    if (settings_.media_server_ip) event.media_server_ip = settings_.media_server_ip();
    ReportRtcMediaStatistics(context_, event);
  }
}

void EngineStatsCache::ReadTransportStats(const StatsReportRef& report) {
  uint32_t tx_rate = 0, rx_rate = 0;
  if (const webrtc::RTCStats* transport = report ? StatsCacheFirstOfType(*report, "transport") : nullptr) {
    bool tx_found = false, rx_found = false;
    for (const RTCStatsMemberInterface* m : transport->Members()) {
      if (!m->is_defined() || m->type() != RTCStatsMemberInterface::kUint32) continue;
      const uint32_t v = static_cast<const webrtc::RTCStatsMember<uint32_t>*>(m)->value();
      if (std::string_view(m->name()) == "tx_cellular_kbitrate") {
        tx_rate = v;
        tx_found = true;
      } else if (std::string_view(m->name()) == "rx_cellular_kbitrate") {
        rx_rate = v;
        rx_found = true;
      }
      if (tx_found && rx_found) break;
    }
  }
  std::map<std::string, TransportStats> sums;
  std::lock_guard<std::mutex> listeners_lock(listeners_mutex_);
  for (const auto& [key, info] : stream_infos_) {
    StreamStatsSummary summary;
    const StreamStatsDescription& d = info.description;
    if (GetStreamSummary(d.texts[2], summary)) {
      for (StatsListener* listener : listeners_) listener->OnStreamSummary(d.texts[0], summary);
    }
    TransportStats& t = sums[d.texts[0]];
    const bool flag = d.flags[0];
    const bool counts = (d.mode & 1) != 0;
    if (d.direction == 1) {
      if (counts) StatsCacheAddFloat(t.p[0], info.B1f(2));
      StatsCacheAddFloat(flag ? t.p[4] : t.p[2], info.B1f(3));
      if (counts) t.p[6] += info.B1(29) / 1000;
      (flag ? t.p[10] : t.p[8]) += info.B1(28) / 1000;
      t.q[1] += StatsCachePair(info, 12) + StatsCachePair(info, 14);
      if (counts && info.B1(18) != 0) t.r[0] += info.B1(18), t.r[1] += 1;
      if (info.B1(19) != 0) t.r[0] += info.B1(19), t.r[1] += 1;
      if (info.B1f(3) != 0.0f || std::isnan(info.B1f(3)))
        t.set_rf(4, static_cast<float>(info.trailing_double_2));
      if (counts && (info.B1f(2) != 0.0f || std::isnan(info.B1f(2)))) {
        t.set_rf(6, static_cast<float>(static_cast<double>(t.rf(6)) + info.trailing_double_2));
        t.r[7] += 1;
      }
      if (t.r[9] == 0) t.r[9] = info.trailing_value_1;
    } else {
      StatsCacheAddFloat(t.p[1], info.B1f(2));
      StatsCacheAddFloat(flag ? t.p[5] : t.p[3], info.B1f(3));
      t.p[7] += info.B1(27) / 1000;
      (flag ? t.p[11] : t.p[9]) += info.B1(26) / 1000;
      t.q[0] += StatsCachePair(info, 12) + StatsCachePair(info, 14);
      if (info.B1(19) != 0) t.r[0] += info.B1(19), t.r[1] += 1;
      if (info.B1(18) != 0) t.r[0] += info.B1(18), t.r[1] += 1;
      if (info.B1f(3) != 0.0f || std::isnan(info.B1f(3)))
        t.set_rf(3, static_cast<float>(info.trailing_double_1));
      if (info.B1f(2) != 0.0f || std::isnan(info.B1f(2))) {
        t.set_rf(5, static_cast<float>(static_cast<double>(t.rf(5)) + info.trailing_double_1));
        t.r[6] += 1;
      }
      if (t.r[8] == 0) t.r[8] = info.trailing_value_1;
    }
  }
  for (const auto& [room_key, stats] : sums) {
    TransportStats copy = stats;
    copy.r[10] = tx_rate;
    copy.r[11] = rx_rate;
    for (StatsListener* listener : listeners_) listener->OnTransportStats(room_key, copy);
  }
}

bool EngineStatsCache::GetStreamSummary(const std::string& media_stream_id,
                                        StreamStatsSummary& s) const {
  auto it = stream_infos_.find(media_stream_id);
  if (it == stream_infos_.end()) return false;
  const StreamStatsInfo& i = it->second;
  const StreamStatsDescription& d = i.description;
  auto f2i = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); };
  s.Set(1, static_cast<uint32_t>(i.interval));
  s.Set(3, f2i(i.B1f(2)));
  s.Set(5, i.B1(18));
  if (d.direction == 1) {
    s.Set(30, i.B1(20));
    s.Set(42, i.B2(6));
    s.Set(12, i.B1(21));
    s.Set(7, i.B1(24));
    s.Set(9, i.B1(23));
    s.Set(39, i.B2(20));
    s.Set(40, i.B1(25));
    s.Set(11, i.B1(25));
    s.Set(41, i.B2(23));
    s.Set(26, i.B2(9));
    s.Set(27, i.B2(11));
    s.Set(28, i.B2(13));
    s.Set(29, i.B2(14));
    s.Set(47, StatsCacheQualityLevel(i.B2(25) != 0 ? i.B2(25) : i.B2(28)));
    s.Set(48, StatsCacheQualityLevel(i.B2(26) != 0 ? i.B2(26) : i.B2(29)));
    s.Set(50, i.B2(44));
    s.Set(15, i.B1(29));
    s.Set(4, f2i(i.B1f(3)));
    s.Set(6, i.B1(19));
    s.Set(43, i.B2(7));
    s.Set(23, i.B1(34));
    s.Set(24, i.B1(35));
    s.Set(25, d.flags[0] ? 1 : 0);
    s.Set(31, static_cast<uint32_t>(d.value_c));
    s.Set(22, i.B1(36));
    s.Set(13, i.B1(22));
    s.Set(8, static_cast<uint32_t>(d.value_b));
    s.Set(10, static_cast<uint32_t>(d.value_a));
    s.Set(36, i.B1(42));
    s.Set(52, i.B2(46));
    s.Set(14, i.B1(28));
    s.second_codec = i.second_codec;
  } else {
    s.Set(42, i.B2(6));
    s.Set(37, static_cast<uint32_t>(static_cast<int32_t>(static_cast<float>(i.B2i(15)))));
    s.Set(38, static_cast<uint32_t>(static_cast<int32_t>(static_cast<float>(i.B2i(16)))));
    s.Set(11, i.B1(25));
    s.Set(49, i.B2(43));
    s.Set(17, i.B1(27));
    s.Set(4, f2i(i.B1f(3)));
    s.Set(6, i.B1(19));
    s.Set(43, i.B2(7));
    s.Set(18, i.B1(30));
    s.Set(19, i.B1(31));
    s.Set(20, i.B1(32));
    s.Set(21, i.B1(33) / 1000);
    for (int n = 0; n < 4; ++n) s.Set(32 + n, i.B1(37 + n));
    s.Set(25, d.flags[0] ? 1 : 0);
    s.first_codec = i.first_codec;
    s.Set(51, i.B2(45));
    s.Set(16, i.B1(26));
  }
  s.user_text = d.texts[3];
  s.Set(44, static_cast<uint32_t>(EstimateStreamQuality(media_stream_id)));
  return true;
}

int32_t EngineStatsCache::EstimateStreamQuality(const std::string& media_stream_id) const {
  if (stats_mode_ != 2 && stats_mode_ != 3) return 5;
  auto it = stream_infos_.find(media_stream_id);
  if (it == stream_infos_.end()) return 0;
  const StreamStatsInfo& i = it->second;
  if (i.description.direction == 0) {
    const uint32_t rtt = i.B1(18);
    if (rtt <= 200) return 1;
    if (rtt <= 800) return 2;
    if (rtt <= 1500) return 3;
    if (rtt <= 2500) return 4;
    return 5;
  }
  if (i.description.direction == 1) {
    const uint32_t rate = i.B1(25) != 0 ? i.B1(25) : 44100;
    const uint32_t divisor = rate * 2000u;
    const double r = static_cast<double>(i.B2(19)) * 1000.0 / static_cast<double>(divisor);
    if (r <= 0.01) return 1;
    if (r <= 0.1) return 2;
    if (r <= 0.2) return 3;
    if (r <= 0.3) return 4;
    return 5;
  }
  return 0;
}

void EngineStatsCache::NotifyStreamStates() {
  std::lock_guard<std::mutex> listeners_lock(listeners_mutex_);
  for (const auto& [key, info] : stream_infos_) {
    const StreamStatsDescription& d = info.description;
    if (d.direction == 1) {
      for (StatsListener* l : listeners_) l->OnRemoteStreamValue(d.texts[0], d.texts[3], info.B2(8));
    } else if (d.direction == 0 && info.B1(17) != 0) {
      for (StatsListener* l : listeners_) l->OnLocalStreamValue(d.texts[0], d.texts[2], info.B1(17));
    }
  }
}

void EngineStatsCache::ReportSysStats() {
  uint32_t cores;
  float app, total, memory, memory_ratio, total_ratio;
  uint64_t full, used, free_memory;
  {
    std::lock_guard<std::mutex> lock(lock_);
    const DeviceLoadStats& l = device_load_;
    cores = StatsOptionalOr(l.cpu_cores, 0u);
    app = StatsOptionalOr(l.cpu_app_usage, 0.0f);
    total = StatsOptionalOr(l.cpu_total_usage, 0.0f);
    memory = StatsOptionalOr(l.app_memory_usage, 0.0f);
    full = StatsOptionalOr(l.full_memory, uint64_t{0});
    used = StatsOptionalOr(l.total_memory_usage, uint64_t{0});
    free_memory = StatsOptionalOr(l.free_memory, uint64_t{0});
    memory_ratio = StatsOptionalOr(l.app_memory_ratio, 0.0f);
    total_ratio = StatsOptionalOr(l.total_memory_ratio, 0.0f);
  }
  const double app_usage = StatsCacheUsage(app);
  const double total_usage = StatsCacheUsage(total);
  const double memory_usage = StatsCacheUsage(memory);
  if (sys_observer_) sys_observer_->OnSystemUsage(app_usage, total_usage, memory_usage);
  BusEvent event(kBusEventEngineCallback, VD_FROM_HERE);
  event.AddArg("callback_name", MakeBusArg(CallbackId{kOnSysStatsCallback}))
      .AddArg("cpu_cores", MakeBusArg(cores))
      .AddArg("cpu_app_usage", StatsCacheDoubleArg(app_usage))
      .AddArg("cpu_total_usage", StatsCacheDoubleArg(total_usage))
      .AddArg("memory_usage", StatsCacheDoubleArg(memory_usage))
      .AddArg("full_memory", MakeBusArg(full))
      .AddArg("total_memoroy_usage", MakeBusArg(used))
      .AddArg("free_memory", MakeBusArg(free_memory))
      .AddArg("memory_ratio", StatsCacheDoubleArg(static_cast<double>(memory_ratio)))
      .AddArg("total_memory_raito", StatsCacheDoubleArg(static_cast<double>(total_ratio)));
  if (context_) event.Post(context_);
}

void EngineStatsCache::PersistValueAsync(const std::string& key, const std::string& value) {
  std::weak_ptr<TaskQueue> queue = queue_;
  std::shared_ptr<TaskQueue> live = queue.lock();
  if (!live) return;
  const Handle owner = GetHandle();
  live->PostTask(VD_FROM_HERE, [owner, key, value] {
    Ref ref = owner.Lock();
    if (!ref) return;
    basic::PersistentCache::SetValue(key, value, 0, -1.0);
  });
}

TaskTimingRecord EngineStatsCache::MakeTimingRecord(const std::string& queue_name,
                                                    const TaskRecord& task) {
  TaskTimingRecord r;
  r.queue_name = MakeStatsOptional(queue_name);
  r.wait_time = MakeStatsOptional<int64_t>(task.start != 0 ? task.start - task.post : 0);
  r.run_time = MakeStatsOptional<int64_t>(task.finish != 0 ? task.finish - task.start : 0);
  r.location = MakeStatsOptional(task.location.ToString());
  r.post_time = MakeStatsOptional(task.post);
  r.start_time = MakeStatsOptional(task.start);
  r.end_time = MakeStatsOptional(task.finish);
  return r;
}

TaskReport EngineStatsCache::MakeTaskReport(const std::string& queue_name,
                                            const TaskStatsSnapshot& snap) {
  TaskReport r;
  r.queue_name = MakeStatsOptional(queue_name);
  r.longest_wait_task = MakeStatsOptional(MakeTimingRecord(queue_name, snap.period_delay.max_record));
  r.longest_run_task = MakeStatsOptional(MakeTimingRecord(queue_name, snap.period_run.max_record));
  r.wait_time_sum = MakeStatsOptional(static_cast<int32_t>(snap.period_delay.sum));
  r.run_time_sum = MakeStatsOptional(static_cast<int32_t>(snap.period_run.sum));
  const uint32_t started = static_cast<uint32_t>(snap.period_started);
  const uint32_t finished = static_cast<uint32_t>(snap.period_finished);
  r.wait_time_avg = MakeStatsOptional(
      started ? static_cast<double>(snap.period_delay.sum) / static_cast<double>(started) : 0.0);
  r.run_time_avg = MakeStatsOptional(
      finished ? static_cast<double>(snap.period_run.sum) / static_cast<double>(finished) : 0.0);
  r.posted_before = MakeStatsOptional(snap.total_posted);
  r.started_before = MakeStatsOptional(snap.total_started);
  r.finished_before = MakeStatsOptional(snap.total_finished);
  r.posted_total = MakeStatsOptional(snap.total_posted + snap.period_posted);
  r.started_total = MakeStatsOptional(snap.total_started + snap.period_started);
  r.finished_total = MakeStatsOptional(snap.total_finished + snap.period_finished);
  return r;
}

void EngineStatsCache::TaskReports() {
  std::lock_guard<std::mutex> pass(StatsCachePassMutex());
  TaskStatisticsReport event;
  std::string wait_queue, run_queue;
  TaskRecord wait_task, run_task;
  auto& deadlocks = StatsCacheDeadlocks();
  const TaskMonitor::Registry monitors = TaskMonitor::AllMonitors();
  for (const auto& [id, weak] : monitors) {
    std::shared_ptr<TaskMonitor> monitor = weak.lock();
    if (!monitor) continue;
    const std::string name = monitor->Name();
    if (name == kStatsQueueName) continue;
    const TaskStatsSnapshot snap = monitor->TakeSnapshot();
    const uint32_t started =
        static_cast<uint32_t>(snap.period_started) + static_cast<uint32_t>(snap.total_started);
    const uint32_t finished =
        static_cast<uint32_t>(snap.period_finished) + static_cast<uint32_t>(snap.total_finished);
    auto found = deadlocks.find(id);
    if (found == deadlocks.end()) {
      deadlocks[id] = StatsCacheDeadlockCounter{finished, 0};
    } else {
      StatsCacheDeadlockCounter& counter = found->second;
      if (started > finished && finished == counter.last_finished) {
        ++counter.lasting_times;
        if (counter.lasting_times >= 2) {
          const TaskRecord running = monitor->CurrentTask();
          Json::Value error;
          error["error_type"] = "deadlock warning";
          error["taskqueue_id"] = static_cast<Json::Int64>(id);
          error["taskqueue_name"] = name;
          error["task_info"] = running.location.ToString();
          error["lasting_times"] = static_cast<Json::UInt>(counter.lasting_times);
          bool abort_now;
          {
            std::lock_guard<std::mutex> lock(lock_);
            abort_now = abort_on_deadlock_ && counter.lasting_times > abort_threshold_;
          }
          if (abort_now) std::abort();
          LogMessage(kLogError, VD_FROM_HERE, "vedodado::RTCStatsCache::TaskReports", "RtcUtil")
              << "rtc deadlock warning, error_type: deadlock warning, taskqueue_id: " << id
              << ", taskqueue_name: " << name << ", deadlock_from: " << running.location.ToString()
              << ", lasting_times: " << counter.lasting_times;
          Json::StreamWriterBuilder writer;
          writer["indentation"] = "";
          ReportRtcError(context_, settings_.room_user_key ? settings_.room_user_key() : "",
                         Json::writeString(writer, error), kDeadlockErrorCode);
        }
      } else {
        counter.lasting_times = 0;
      }
      counter.last_finished = finished;
    }
    event.reports.push_back(MakeTaskReport(name, snap));
    if (snap.period_delay.max > event.longest_wait_ms) {
      event.longest_wait_ms = snap.period_delay.max;
      wait_queue = name;
      wait_task = snap.period_delay.max_record;
    }
    if (snap.period_run.max > event.longest_run_ms) {
      event.longest_run_ms = snap.period_run.max;
      run_queue = name;
      run_task = snap.period_run.max_record;
    }
  }
  for (auto it = deadlocks.begin(); it != deadlocks.end();) {
    it = monitors.count(it->first) ? std::next(it) : deadlocks.erase(it);
  }
  event.longest_wait = MakeTimingRecord(wait_queue, wait_task);
  event.longest_run = MakeTimingRecord(run_queue, run_task);
  if (settings_.media_server_ip) event.text = settings_.media_server_ip();
  std::lock_guard<std::mutex> lock(lock_);
  event.cpu_app_usage = StatsOptionalOr(device_load_.cpu_app_usage, 0.0f);
  event.cpu_total_usage = StatsOptionalOr(device_load_.cpu_total_usage, 0.0f);
  event.app_memory_usage = StatsOptionalOr(device_load_.app_memory_usage, 0.0f);
  ReportRtcTaskStatistics(context_, event);
}

void EngineStatsCache::ReportDataChannelStats() {
  if (!data_channel_) return;
  MessageStatisticsReport event;
  data_channel_->GetDocObject(event.users, event.rooms);
  if (event.users.empty() && event.rooms.empty()) return;
  if (settings_.media_server_ip) event.media_server_ip = settings_.media_server_ip();
  ReportRtcMessageStatistics(context_, event);
}

}  // namespace vedodado
