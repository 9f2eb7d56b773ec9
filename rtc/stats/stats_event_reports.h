// Entry points through which the statistics cache records its events in the
// event log: media statistics (event 44), task statistics (42) and message
// statistics (45). The event reporter installs the sinks; until one is
// installed a report goes nowhere. Errors (46) go through ReportRtcError.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rtc/stats/stats_data_channel.h"
#include "rtc/stats/stream_stats_records.h"
#include "rtc/stats/stream_stats_report.h"

namespace vedodado {

class EngineContext;

// One task's timing (the longest-running or the longest-waiting task).
struct TaskTimingRecord {
  StatsOptional<std::string> queue_name;
  StatsOptional<int64_t> wait_time, run_time;
  StatsOptional<std::string> location;
  StatsOptional<int64_t> post_time, start_time, end_time;
};

// One queue's task statistics for one pass.
struct TaskReport {
  StatsOptional<std::string> queue_name;
  StatsOptional<int32_t> wait_time_sum, run_time_sum;
  StatsOptional<double> wait_time_avg, run_time_avg;
  StatsOptional<int32_t> posted_before, posted_total, started_before, started_total,
      finished_before, finished_total;
  StatsOptional<TaskTimingRecord> longest_run_task, longest_wait_task;
};

struct MediaStatisticsReport {
  StreamStatsReport stream;
  DeviceLoadStats device_load;
  PerfControllerState perf_state;
  float cpu_app_usage = 0, cpu_total_usage = 0, app_memory_usage = 0;
  std::string media_server_ip;
};

struct TaskStatisticsReport {
  std::vector<TaskReport> reports;
  TaskTimingRecord longest_run, longest_wait;
  float cpu_app_usage = 0, cpu_total_usage = 0, app_memory_usage = 0;
  int64_t longest_wait_ms = -1, longest_run_ms = -1;
  std::string text;
};

struct MessageStatisticsReport {
  std::vector<DcUserMessage> users;
  std::vector<DcRoomMessage> rooms;
  std::string media_server_ip;
};

// A first-frame record; every member optional.
struct FirstFrameInfo {
  StatsOptional<int32_t> stage, media_type;
  StatsOptional<uint32_t> event_session_id;
  StatsOptional<int32_t> event_session_cycle, begin_reason;
  StatsOptional<uint32_t> remote_event_session_id;
  StatsOptional<int64_t> begin_time_ms;
  StatsOptional<bool> success;
  StatsOptional<int32_t> stop_reason;
  StatsOptional<std::string> stream_user_id, remote_rtc_session_id;
  StatsOptional<int32_t> remote_offset_ms;
  StatsOptional<uint32_t> stop_detail;
  StatsOptional<std::string> pc_session_id, capture_session_id;
  StatsOptional<int32_t> source_type;
};

// Which first-frame event a record goes to.
enum class FirstFrameEvent : int32_t {
  kFirstFrame,
  kFirstFrameEncoded,
  kEncodeFirstFrame,
  kSendFirstPacket,
  kRecvFirstPacket,
  kRecvFirstFrame,
  kDecodeFirstFrame,
};

using FirstFrameSink = std::function<void(const std::shared_ptr<EngineContext>&, FirstFrameEvent,
                                          const std::string& key, const FirstFrameInfo&)>;
void SetFirstFrameSink(FirstFrameSink sink);
bool SetFirstFrameSinkIfUnset(FirstFrameSink sink);
void ReportRtcFirstFrame(const std::shared_ptr<EngineContext>& context, FirstFrameEvent event,
                         const std::string& key, const FirstFrameInfo& info);

using MediaStatisticsSink =
    std::function<void(const std::shared_ptr<EngineContext>&, const MediaStatisticsReport&)>;
using TaskStatisticsSink =
    std::function<void(const std::shared_ptr<EngineContext>&, const TaskStatisticsReport&)>;
using MessageStatisticsSink =
    std::function<void(const std::shared_ptr<EngineContext>&, const MessageStatisticsReport&)>;

void SetMediaStatisticsSink(MediaStatisticsSink sink);
void SetTaskStatisticsSink(TaskStatisticsSink sink);
void SetMessageStatisticsSink(MessageStatisticsSink sink);
// Install unless a sink is already there (a test's recorder); true when
// installed.
bool SetMediaStatisticsSinkIfUnset(MediaStatisticsSink sink);
bool SetTaskStatisticsSinkIfUnset(TaskStatisticsSink sink);
bool SetMessageStatisticsSinkIfUnset(MessageStatisticsSink sink);

void ReportRtcMediaStatistics(const std::shared_ptr<EngineContext>& context,
                              const MediaStatisticsReport& report);
void ReportRtcTaskStatistics(const std::shared_ptr<EngineContext>& context,
                             const TaskStatisticsReport& report);
void ReportRtcMessageStatistics(const std::shared_ptr<EngineContext>& context,
                                const MessageStatisticsReport& report);

}  // namespace vedodado
