#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "src/vexa/base/task_monitor.h"

namespace vedodado {
namespace {

#if defined(CORVANE_TEST_HOOKS)

std::atomic<int64_t> g_now{1000000};
int64_t FakeClock() { return g_now.load(); }

class TaskMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { SetWallClockForTesting(&FakeClock); }
  void TearDown() override { SetWallClockForTesting(nullptr); }

  // Starts a task that waited `delay` ms and ran `run` ms.
  TaskRecord RunTask(TaskMonitor& monitor, int64_t delay, int64_t run, int line) {
    TaskRecord record{g_now.load(), 0, 0, SourceLocation("task.cc", line)};
    monitor.OnTaskPosted();
    g_now += delay;
    monitor.OnTaskStarted(record);
    g_now += run;
    monitor.OnTaskFinished(record);
    return record;
  }
};

TEST_F(TaskMonitorTest, PeriodStatisticsKeepTheFirstOfEqualMaxima) {
  auto monitor = std::make_shared<TaskMonitor>(5, "q");
  RunTask(*monitor, 5, 1, 10);
  RunTask(*monitor, 9, 3, 11);
  RunTask(*monitor, 9, 3, 12);
  TaskStatsSnapshot s = monitor->TakeSnapshot();
  EXPECT_EQ(s.period_posted, 3);
  EXPECT_EQ(s.period_started, 3);
  EXPECT_EQ(s.period_finished, 3);
  EXPECT_EQ(s.period_delay.sum, 23);
  EXPECT_EQ(s.period_delay.max, 9);
  EXPECT_EQ(s.period_delay.max_record.location.Line(), 11);
  EXPECT_EQ(s.period_delay.last_record.location.Line(), 12);
  EXPECT_EQ(s.period_run.sum, 7);
  EXPECT_EQ(s.period_run.max, 3);
  EXPECT_EQ(s.period_run.max_record.location.Line(), 11);
  EXPECT_EQ(s.period_run.max_record.finish - s.period_run.max_record.start, 3);
  EXPECT_EQ(s.total_posted, 0);  // totals as they stood before this snapshot
}

TEST_F(TaskMonitorTest, ZeroDelaysLeaveTheMaxRecordCleared) {
  auto monitor = std::make_shared<TaskMonitor>(6, "q");
  RunTask(*monitor, 0, 0, 20);
  RunTask(*monitor, 0, 0, 21);
  TaskStatsSnapshot s = monitor->TakeSnapshot();
  EXPECT_EQ(s.period_delay.max, 0);
  EXPECT_EQ(s.period_delay.max_record.post, 0);
  EXPECT_STREQ(s.period_delay.max_record.location.File(), "");
  EXPECT_EQ(s.period_delay.max_record.location.Line(), 0);
  EXPECT_EQ(s.period_delay.last_record.location.Line(), 21);
}

TEST_F(TaskMonitorTest, SnapshotsFoldPeriodsIntoTotals) {
  auto monitor = std::make_shared<TaskMonitor>(7, "q");
  RunTask(*monitor, 4, 2, 30);
  RunTask(*monitor, 6, 8, 31);
  monitor->OnTaskPosted();  // still queued
  monitor->TakeSnapshot();
  TaskStatsSnapshot idle = monitor->TakeSnapshot();
  EXPECT_EQ(idle.period_posted, 0);
  EXPECT_EQ(idle.period_started, 0);
  EXPECT_EQ(idle.period_delay.sum, 0);
  EXPECT_EQ(idle.total_posted, 3);
  EXPECT_EQ(idle.total_started, 2);
  EXPECT_EQ(idle.total_finished, 2);
  EXPECT_EQ(idle.total_delay.sum, 10);
  EXPECT_EQ(idle.total_run.sum, 10);
  EXPECT_EQ(idle.total_delay.max, 0);
  EXPECT_EQ(idle.total_run.max, 0);
  RunTask(*monitor, 1, 1, 32);
  monitor->FoldPeriod();
  TaskStatsSnapshot after_fold = monitor->TakeSnapshot();
  EXPECT_EQ(after_fold.period_started, 0);
  EXPECT_EQ(after_fold.total_started, 3);
  EXPECT_EQ(after_fold.total_delay.sum, 11);
  // The current task survives snapshots.
  EXPECT_EQ(monitor->CurrentTask().location.Line(), 32);
}

#endif  // CORVANE_TEST_HOOKS

TEST(TaskMonitorRegistryTest, RegisterFindAndUnregister) {
  const int64_t id = 0x7e570001;
  auto first = std::make_shared<TaskMonitor>(id, "first");
  auto second = std::make_shared<TaskMonitor>(id, "second");
  EXPECT_TRUE(TaskMonitor::Find(id).expired());
  first->Register("");
  EXPECT_EQ(first->Name(), "first");
  second->Register("renamed");
  EXPECT_EQ(second->Name(), "renamed");
  EXPECT_EQ(TaskMonitor::Find(id).lock(), second);  // the second replaced the first
  EXPECT_EQ(TaskMonitor::AllMonitors().count(id), 1u);
  TaskMonitor::Unregister(id);
  EXPECT_TRUE(TaskMonitor::Find(id).expired());
  EXPECT_EQ(TaskMonitor::AllMonitors().count(id), 0u);

  {
    MonitorRegistration registration(first, "thread name");
    EXPECT_EQ(TaskMonitor::Find(id).lock(), first);
    EXPECT_EQ(first->Name(), "thread name");
  }
  EXPECT_TRUE(TaskMonitor::Find(id).expired());

  // The registry never keeps a monitor alive.
  auto transient = std::make_shared<TaskMonitor>(id + 1, "t");
  transient->Register("");
  transient.reset();
  EXPECT_TRUE(TaskMonitor::Find(id + 1).expired());
  TaskMonitor::Unregister(id + 1);

  // A registration that ends unregisters only its own monitor: a newer one
  // entered under the same id (a new queue at a reused address) stays.
  {
    auto older = std::make_unique<MonitorRegistration>(first, "");
    MonitorRegistration newer(second, "");
    older.reset();
    EXPECT_EQ(TaskMonitor::Find(id).lock(), second);
  }
  EXPECT_TRUE(TaskMonitor::Find(id).expired());

  TaskMonitor unowned(id + 2, "unowned");
  EXPECT_THROW(unowned.Register(""), std::bad_weak_ptr);
}

}  // namespace
}  // namespace vedodado
