// Per-queue task statistics (counts, queueing delays, run times, the current
// task) in a process-wide registry that statistics readers walk.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "src/vexa/base/source_location.h"

namespace vedodado {

// Times are wall-clock milliseconds since 1970.
struct TaskRecord {
  int64_t post = 0;
  int64_t start = 0;
  int64_t finish = 0;
  SourceLocation location;
};

// Statistics of one kind of duration, in milliseconds.
struct TaskStats {
  int64_t sum = 0;
  int64_t max = 0;
  TaskRecord max_record;
  TaskRecord last_record;
};

struct TaskStatsSnapshot {
  int32_t period_posted = 0;
  int32_t period_started = 0;
  int32_t period_finished = 0;
  TaskStats period_delay;
  TaskStats period_run;
  // Totals of the earlier periods, as they stood before this snapshot.
  int32_t total_posted = 0;
  int32_t total_started = 0;
  int32_t total_finished = 0;
  TaskStats total_delay;  // only the sum accumulates
  TaskStats total_run;    // only the sum accumulates
};

int64_t WallClockMs();

#if defined(CORVANE_TEST_HOOKS)
// Replaces the wall clock of the task statistics; null restores it.
void SetWallClockForTesting(int64_t (*clock)());
#endif

class TaskMonitor : public std::enable_shared_from_this<TaskMonitor> {
 public:
  using Registry = std::map<int64_t, std::weak_ptr<TaskMonitor>>;

  TaskMonitor(int64_t id, std::string name);
  TaskMonitor(const TaskMonitor&) = delete;
  TaskMonitor& operator=(const TaskMonitor&) = delete;

  void OnTaskPosted();
  // Stamps record.start and counts the queueing delay (start - post).
  void OnTaskStarted(TaskRecord& record);
  // Stamps record.finish and counts the run time (finish - start).
  void OnTaskFinished(TaskRecord& record);
  // OnTaskFinished of one task and OnTaskStarted of the next in one update
  // with one clock reading (a worker going straight from one to the next).
  void OnTaskSwitch(TaskRecord& finished, TaskRecord& next);
  // Copies the period and the totals, folds the period into the totals and
  // starts a new period. The current task stays.
  TaskStatsSnapshot TakeSnapshot();
  void FoldPeriod();
  TaskRecord CurrentTask();

  int64_t Id() const { return id_; }
  const std::string& Name() const { return name_; }
  // Handle of the engine the queue belongs to (0 = none); set before the
  // monitor's thread starts, never dereferenced.
  void SetEngineContext(uint64_t handle) { engine_context_.store(handle, std::memory_order_relaxed); }
  uint64_t EngineContext() const { return engine_context_.load(std::memory_order_relaxed); }

  // Takes the name when non-empty, then enters the monitor under its id
  // (replacing an entry with the same id). Needs shared ownership.
  void Register(const std::string& name);
  static void RegisterAs(int64_t id, std::weak_ptr<TaskMonitor> monitor);
  static void Unregister(int64_t id);
  static std::weak_ptr<TaskMonitor> Find(int64_t id);
  // For callers that hold RegistryMutex().
  static std::weak_ptr<TaskMonitor> FindLocked(int64_t id);
  static Registry AllMonitors();
  static std::mutex& RegistryMutex();

 private:
  void FoldLocked(int32_t posted);
  void StartedLocked(TaskRecord& record, int64_t now);
  void FinishedLocked(TaskRecord& record, int64_t now);

  const int64_t id_;
  std::string name_;
  std::atomic<uint64_t> engine_context_{0};
  std::mutex mutex_;
  // Bumped by posting threads without the mutex; taken by the fold.
  // On a line of its own: posting threads bump it while the worker updates
  // the fields around it.
  alignas(64) std::atomic<int32_t> period_posted_{0};
  alignas(64) int32_t period_started_ = 0;
  int32_t period_finished_ = 0;
  TaskStats period_delay_;
  TaskStats period_run_;
  int32_t total_posted_ = 0;
  int32_t total_started_ = 0;
  int32_t total_finished_ = 0;
  TaskStats total_delay_;
  TaskStats total_run_;
  TaskRecord current_;
};

// Registers a monitor for the life of a thread.
class MonitorRegistration {
 public:
  MonitorRegistration(std::shared_ptr<TaskMonitor> monitor, const std::string& name);
  ~MonitorRegistration();
  MonitorRegistration(const MonitorRegistration&) = delete;
  MonitorRegistration& operator=(const MonitorRegistration&) = delete;

 private:
  std::shared_ptr<TaskMonitor> monitor_;
};

}  // namespace vedodado
