#include "rtc/engine/engine_machine_monitors.h"

#include <memory>

#include <gtest/gtest.h>

#include "rtc/util/device_monitors.h"
#include "rtc/util/stop_watch.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/log_capture.h"

namespace vedodado {
namespace {

class MachineMonitorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = std::make_shared<EngineContext>();
    context_->Init();
  }
  void TearDown() override {
    context_->Shutdown();
    ContextRegistry::Instance().Remove(context_->handle());
  }
  // Lets the worker queue run what was posted so far.
  void Drain() { RunOnQueueAndWait(context_->GetWorkerQueue(), VD_FROM_HERE, []() {}); }
  std::shared_ptr<EngineContext> context_;
};

// Starting reports the current network type and the awake state through
// the worker queue, and logs both stop-watch phases.
TEST_F(MachineMonitorsTest, StartReportsTheCurrentStateOnTheWorker) {
  testing::LogCapture logs(kLogInfo);
  auto monitors = std::make_unique<EngineMachineMonitors>(context_);
  RunOnQueueAndWait(context_->GetWorkerQueue(), VD_FROM_HERE, [&]() {
    StopWatchLogger watch;
    monitors->Start(&watch);
  });
  Drain();
  EXPECT_GE(monitors->common_network_type(), 0);
  EXPECT_LE(monitors->common_network_type(), 3);
  EXPECT_EQ(monitors->device_status(), DeviceStatusMonitor::kAwake);
  EXPECT_EQ(logs.Matching("StopWatch, init net reachability").size(), 1u);
  EXPECT_EQ(logs.Matching("StopWatch, init device status monitor").size(), 1u);
  EXPECT_EQ(logs.Matching("network type changed: ").size(), 1u);

  DeviceStatusMonitor::OnPowerEvent(DeviceStatusMonitor::kPowerEventSuspend);
  Drain();
  EXPECT_EQ(monitors->device_status(), DeviceStatusMonitor::kSleep);
  DeviceStatusMonitor::OnPowerEvent(DeviceStatusMonitor::kPowerEventResume);
  monitors.reset();  // the posted report finds the monitors gone
  Drain();
}

TEST_F(MachineMonitorsTest, NetworkTypesBecomeEventLogValues) {
  EngineMachineMonitors monitors(context_);
  const struct {
    int32_t type;
    int32_t common;
    const char* name;
  } cases[] = {{-1, 0, "UNKNOWN"}, {0, 1, "DISCONNECTED"}, {1, 2, "LAN"}, {2, 3, "WIFI"}};
  for (const auto& c : cases) {
    testing::LogCapture logs(kLogInfo);
    monitors.SetNetworkType(c.type, "system_type:6");
    EXPECT_EQ(monitors.common_network_type(), c.common);
    // The band is read for Wi-Fi only.
    if (c.type == 2) {
      EXPECT_TRUE(monitors.wifi_band() >= 0 && monitors.wifi_band() <= 2);
    } else {
      EXPECT_EQ(monitors.wifi_band(), 0);
    }
    const auto lines = logs.Matching("network type changed: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, std::string("network type changed: ") + c.name +
                                 ", extra_info: system_type:6");
  }
}

}  // namespace
}  // namespace vedodado
