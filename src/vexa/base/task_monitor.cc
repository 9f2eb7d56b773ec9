#include "src/vexa/base/task_monitor.h"

#include <chrono>

namespace vedodado {

#if defined(CORVANE_TEST_HOOKS)
namespace {
std::atomic<int64_t (*)()> g_test_clock{nullptr};
}  // namespace

void SetWallClockForTesting(int64_t (*clock)()) { g_test_clock.store(clock); }
#endif

int64_t WallClockMs() {
#if defined(CORVANE_TEST_HOOKS)
  if (auto clock = g_test_clock.load(std::memory_order_relaxed)) return clock();
#endif
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

TaskMonitor::Registry& RegistryMap() {
  static auto* map = new TaskMonitor::Registry();
  return *map;
}

}  // namespace

std::mutex& TaskMonitor::RegistryMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

TaskMonitor::TaskMonitor(int64_t id, std::string name) : id_(id), name_(std::move(name)) {}

void TaskMonitor::OnTaskPosted() { period_posted_.fetch_add(1, std::memory_order_relaxed); }

void TaskMonitor::OnTaskStarted(TaskRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  StartedLocked(record, WallClockMs());
}

void TaskMonitor::OnTaskFinished(TaskRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  FinishedLocked(record, WallClockMs());
}

void TaskMonitor::OnTaskSwitch(TaskRecord& finished, TaskRecord& next) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t now = WallClockMs();
  FinishedLocked(finished, now);
  StartedLocked(next, now);
}

void TaskMonitor::StartedLocked(TaskRecord& record, int64_t now) {
  ++period_started_;
  record.start = now;
  const int64_t delay = record.start - record.post;
  period_delay_.sum += delay;
  if (delay > period_delay_.max) {
    period_delay_.max = delay;
    period_delay_.max_record = record;
  }
  period_delay_.last_record = record;
  current_ = record;
}

void TaskMonitor::FinishedLocked(TaskRecord& record, int64_t now) {
  ++period_finished_;
  record.finish = now;
  const int64_t run = record.finish - record.start;
  period_run_.sum += run;
  if (run > period_run_.max) {
    period_run_.max = run;
    period_run_.max_record = record;
  }
  period_run_.last_record = record;
}

void TaskMonitor::FoldLocked(int32_t posted) {
  total_posted_ += posted;
  total_started_ += period_started_;
  total_finished_ += period_finished_;
  total_delay_.sum += period_delay_.sum;
  total_run_.sum += period_run_.sum;
  period_started_ = period_finished_ = 0;
  period_delay_ = TaskStats();
  period_run_ = TaskStats();
}

TaskStatsSnapshot TaskMonitor::TakeSnapshot() {
  std::lock_guard<std::mutex> lock(mutex_);
  TaskStatsSnapshot s;
  // Taken once: posts made meanwhile belong to the next period.
  s.period_posted = period_posted_.exchange(0, std::memory_order_relaxed);
  s.period_started = period_started_;
  s.period_finished = period_finished_;
  s.period_delay = period_delay_;
  s.period_run = period_run_;
  s.total_posted = total_posted_;
  s.total_started = total_started_;
  s.total_finished = total_finished_;
  s.total_delay = total_delay_;
  s.total_run = total_run_;
  FoldLocked(s.period_posted);
  return s;
}

void TaskMonitor::FoldPeriod() {
  std::lock_guard<std::mutex> lock(mutex_);
  FoldLocked(period_posted_.exchange(0, std::memory_order_relaxed));
}

TaskRecord TaskMonitor::CurrentTask() {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

void TaskMonitor::Register(const std::string& name) {
  if (!name.empty()) name_ = name;
  std::weak_ptr<TaskMonitor> self = shared_from_this();  // throws bad_weak_ptr when unowned
  RegisterAs(id_, std::move(self));
}

void TaskMonitor::RegisterAs(int64_t id, std::weak_ptr<TaskMonitor> monitor) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  RegistryMap()[id] = std::move(monitor);
}

void TaskMonitor::Unregister(int64_t id) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  RegistryMap().erase(id);
}

std::weak_ptr<TaskMonitor> TaskMonitor::FindLocked(int64_t id) {
  auto& map = RegistryMap();
  auto it = map.find(id);
  return it == map.end() ? std::weak_ptr<TaskMonitor>() : it->second;
}

std::weak_ptr<TaskMonitor> TaskMonitor::Find(int64_t id) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  return FindLocked(id);
}

TaskMonitor::Registry TaskMonitor::AllMonitors() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  return RegistryMap();
}

MonitorRegistration::MonitorRegistration(std::shared_ptr<TaskMonitor> monitor,
                                         const std::string& name)
    : monitor_(std::move(monitor)) {
  if (monitor_) monitor_->Register(name);
}

MonitorRegistration::~MonitorRegistration() {
  if (!monitor_) return;
  // Only our own entry: a monitor registered later under the same id (a new
  // queue at the address of a destroyed one) stays.
  std::lock_guard<std::mutex> lock(TaskMonitor::RegistryMutex());
  auto& map = RegistryMap();
  auto it = map.find(monitor_->Id());
  if (it == map.end()) return;
  const std::weak_ptr<TaskMonitor>& entry = it->second;
  const std::weak_ptr<TaskMonitor> mine = monitor_;
  if (!entry.owner_before(mine) && !mine.owner_before(entry)) map.erase(it);
}

}  // namespace vedodado
