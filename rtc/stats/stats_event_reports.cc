#include "rtc/stats/stats_event_reports.h"

#include <mutex>

namespace vedodado {
namespace {

template <typename SinkFn>
struct StatsSinkSlot {
  std::mutex mutex;
  SinkFn sink;
  void Set(SinkFn s) {
    std::lock_guard<std::mutex> lock(mutex);
    sink = std::move(s);
  }
  bool SetIfUnset(SinkFn s) {
    std::lock_guard<std::mutex> lock(mutex);
    if (sink) return false;
    sink = std::move(s);
    return true;
  }
  SinkFn Get() {
    std::lock_guard<std::mutex> lock(mutex);
    return sink;
  }
};

StatsSinkSlot<MediaStatisticsSink>& MediaSlot() {
  static auto* slot = new StatsSinkSlot<MediaStatisticsSink>();
  return *slot;
}
StatsSinkSlot<TaskStatisticsSink>& TaskSlot() {
  static auto* slot = new StatsSinkSlot<TaskStatisticsSink>();
  return *slot;
}
StatsSinkSlot<MessageStatisticsSink>& MessageSlot() {
  static auto* slot = new StatsSinkSlot<MessageStatisticsSink>();
  return *slot;
}

StatsSinkSlot<FirstFrameSink>& FirstFrameSlot() {
  static auto* slot = new StatsSinkSlot<FirstFrameSink>();
  return *slot;
}

}  // namespace

void SetFirstFrameSink(FirstFrameSink sink) { FirstFrameSlot().Set(std::move(sink)); }
bool SetFirstFrameSinkIfUnset(FirstFrameSink sink) {
  return FirstFrameSlot().SetIfUnset(std::move(sink));
}

void ReportRtcFirstFrame(const std::shared_ptr<EngineContext>& context, FirstFrameEvent event,
                         const std::string& key, const FirstFrameInfo& info) {
  if (FirstFrameSink sink = FirstFrameSlot().Get()) sink(context, event, key, info);
}

void SetMediaStatisticsSink(MediaStatisticsSink sink) { MediaSlot().Set(std::move(sink)); }
void SetTaskStatisticsSink(TaskStatisticsSink sink) { TaskSlot().Set(std::move(sink)); }
void SetMessageStatisticsSink(MessageStatisticsSink sink) { MessageSlot().Set(std::move(sink)); }
bool SetMediaStatisticsSinkIfUnset(MediaStatisticsSink sink) {
  return MediaSlot().SetIfUnset(std::move(sink));
}
bool SetTaskStatisticsSinkIfUnset(TaskStatisticsSink sink) {
  return TaskSlot().SetIfUnset(std::move(sink));
}
bool SetMessageStatisticsSinkIfUnset(MessageStatisticsSink sink) {
  return MessageSlot().SetIfUnset(std::move(sink));
}

void ReportRtcMediaStatistics(const std::shared_ptr<EngineContext>& context,
                              const MediaStatisticsReport& report) {
  if (MediaStatisticsSink sink = MediaSlot().Get()) sink(context, report);
}

void ReportRtcTaskStatistics(const std::shared_ptr<EngineContext>& context,
                             const TaskStatisticsReport& report) {
  if (TaskStatisticsSink sink = TaskSlot().Get()) sink(context, report);
}

void ReportRtcMessageStatistics(const std::shared_ptr<EngineContext>& context,
                                const MessageStatisticsReport& report) {
  if (MessageStatisticsSink sink = MessageSlot().Get()) sink(context, report);
}

}  // namespace vedodado
