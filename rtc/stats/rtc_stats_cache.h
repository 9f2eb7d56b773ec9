// EngineStatsCache: the statistics cache of one engine. The statistics
// report controller owns it and, at every tick on "rtc_worker_queue", hands
// it the current streams, the engine's statistics report and asks for the
// system statistics. One cycle turns the report into per-stream report
// records (audio before video, in stream-key order), device-load and
// performance-controller readings, tells the rooms (StatsListener) about
// qualities, summaries, transport sums and stream values, and records the
// media statistics events. Its own queue "rtc_task_statistics_queue" runs
// the task-queue statistics every 5000 ms and the message statistics every
// 10000 ms.
//
// Threads: stream map, report list and listeners are touched only on
// "rtc_worker_queue"; the device load and the controller state are guarded
// by lock_; the task pass holds a process-wide pass mutex, then lock_.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "rtc/engine/stats_report_sources.h"
#include "rtc/stats/stats_event_reports.h"
#include "rtc/stats/stream_stats_records.h"
#include "rtc/stats/stream_stats_report.h"
#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/quill_basic_timer.h"

namespace vedodado {

class TaskQueue;
struct TaskStatsSnapshot;
struct TaskRecord;

// What the cache reads of the engine's settings; the maker fills it.
struct StatsCacheSettings {
  // Local opt-in (engine setting 31) without which no server configuration
  // can make the deadlock watch end the process.
  bool allow_deadlock_abort = false;
  // The server's log configuration: "enable_abort_deadlock",
  // "abort_after_deadlock_times".
  bool server_abort_deadlock = false;
  int32_t server_abort_times = 0;
  std::function<std::string()> media_server_ip;
  std::function<std::string()> room_user_key;
  // Starts the two timers of the statistics queue (tests drive the passes
  // themselves).
  bool start_timers = true;
};

class EngineStatsCache : public RTCStatsCache, public AliveGuard {
 public:
  EngineStatsCache(std::shared_ptr<EngineContext> context, StatsCacheSettings settings);
  ~EngineStatsCache() override;

  // RTCStatsCache (the controller's view).
  void AddRoom(RTCRoom* room) override;
  void RemoveRoom(RTCRoom* room) override;
  void OnStatsReport(const StatsReportRef& report) override { ReportStats(report); }
  void SetRoomSetting(uint32_t first, uint32_t second) override;
  void UpdateStreamInfos(const StreamInfoMap& infos, uint32_t interval_ms, bool connected,
                         bool has_network) override;
  void SetStatsDataChannel(std::shared_ptr<StatsDataChannel> channel) override;
  void ReportSysStats() override;
  void SetDeadlockAssert(bool enabled, uint32_t count) override {
    SetAbortOnDeadlock(enabled, static_cast<int32_t>(count));
  }
  void SetPersistentValue(const std::string& key, const std::string& value) override {
    PersistValueAsync(key, value);
  }
  void SetInternalEventHandler(IEngineInternalEventHandler* handler) override;

  // Any thread: rooms come and go on their callers' threads.
  void AddStatsListener(StatsListener* listener) override;
  void RemoveStatsListener(StatsListener* listener) override;
  void SetStatsMode(int32_t mode) { stats_mode_ = mode; }
  // The stream update with the cache's own stream descriptions.
  void UpdateStreamStatsInfos(const std::map<std::string, StreamStatsDescription>& streams,
                              int32_t interval_ms, bool flag_a, bool flag_b);
  void ReportStats(const StatsReportRef& report);
  void SetAbortOnDeadlock(bool enable, int32_t times);
  void PersistValueAsync(const std::string& key, const std::string& value);
  // One task-queue statistics pass and one message statistics pass.
  void TaskReports();
  void ReportDataChannelStats();

  // Inspection.
  const StreamStatsInfoMap& stream_infos() const { return stream_infos_; }
  const std::vector<std::pair<std::string, StreamStatsReport>>& stream_reports() const {
    return stream_reports_;
  }
  DeviceLoadStats device_load() const;
  PerfControllerState perf_state() const;
  bool abort_on_deadlock() const;
  int32_t abort_threshold() const;
  int32_t stats_mode() const { return stats_mode_; }
  // Summary of one stream (false when the media-stream id is unknown).
  bool GetStreamSummary(const std::string& media_stream_id, StreamStatsSummary& summary) const;
  bool GetStreamQuality(const std::string& media_stream_id, StreamQualityEntry& entry) const;

  static TaskReport MakeTaskReport(const std::string& queue_name, const TaskStatsSnapshot& snap);
  static TaskTimingRecord MakeTimingRecord(const std::string& queue_name, const TaskRecord& task);

 private:
  void CollectStreamReports(const StatsReportRef& report);
  void ReadDeviceLoad(const webrtc::RTCStatsReport& report);
  void ReadPerfControllerState(const webrtc::RTCStatsReport& report);
  void ReportMediaStats();
  void ReadTransportStats(const StatsReportRef& report);
  void NotifyStreamStates();
  int32_t EstimateStreamQuality(const std::string& media_stream_id) const;

  std::shared_ptr<EngineContext> context_;
  StatsCacheSettings settings_;
  int32_t stats_mode_ = 0;
  StreamStatsInfoMap stream_infos_;
  std::vector<StatsListener*> listeners_;  // under listeners_mutex_
  std::vector<std::pair<std::string, StreamStatsReport>> stream_reports_;
  std::shared_ptr<StatsDataChannel> data_channel_;
  mutable std::mutex lock_;
  DeviceLoadStats device_load_;
  PerfControllerState perf_state_;
  bool abort_on_deadlock_ = false;
  int32_t abort_threshold_ = 2147483647;
  IEngineInternalEventHandler* sys_observer_ = nullptr;  // not owned
  std::shared_ptr<TaskQueue> queue_;
  Timer task_timer_;
  Timer data_channel_timer_;
  // Guards listeners_; held while the listeners are called.
  std::mutex listeners_mutex_;
};

// Converts the controller's stream table into the cache's descriptions.
StreamStatsDescription StreamDescriptionOf(const std::string& key, const StreamInfoRecord& record);

}  // namespace vedodado
