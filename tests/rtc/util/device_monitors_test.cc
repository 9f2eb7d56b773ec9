#include "rtc/util/device_monitors.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/route_link.h"
#include "tests/fakes/fake_netlink.h"
#include "tests/fakes/scoped_temp_dir.h"

namespace vedodado {
namespace {

using test::FakeLink;
using test::FakeNetlinkSocket;
using test::FakeNetlinkWorld;
using test::FakeRoute;

constexpr uint32_t kUp = IFF_UP | IFF_RUNNING;

struct Report {
  int type;
  std::string text;
};

class Reports {
 public:
  NetReachabilityMonitor::Callback Sink() {
    return [this](int type, const char* text) {
      std::lock_guard<std::mutex> lock(mutex_);
      reports_.push_back({type, text});
      cv_.notify_all();
    };
  }
  // Waits until `count` reports arrived; false after a generous limit.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&]() { return reports_.size() >= count; });
  }
  std::vector<Report> Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Report> reports_;
};

class NetReachabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world_ = std::make_shared<FakeNetlinkWorld>();
    std::filesystem::create_directories(sysfs_.path() + "/sys/class/net/wlan0/wireless");
    std::filesystem::create_directories(sysfs_.path() + "/sys/class/net/eth0");
  }
  std::unique_ptr<NetReachabilityMonitor> Make() {
    return NetReachabilityMonitor::CreateWith(std::make_unique<FakeNetlinkSocket>(world_, true),
                                              std::make_unique<FakeNetlinkSocket>(world_, false),
                                              sysfs_.path());
  }
  std::shared_ptr<FakeNetlinkWorld> world_;
  corvane_test::ScopedTempDir sysfs_;
};

const FakeLink kLoopback{1, ARPHRD_LOOPBACK, kUp | IFF_LOOPBACK, "lo"};
const FakeLink kEth{2, ARPHRD_ETHER, kUp, "eth0"};
const FakeLink kWlan{3, ARPHRD_ETHER, kUp, "wlan0"};
const FakeLink kTun{4, ARPHRD_NONE, kUp, "tun0"};

// The route to the Internet decides the kind; route and link events that
// change it are reported once, with the adapter matched last.
TEST_F(NetReachabilityTest, ReportsTheLinkKindOfTheDefaultRouteAsItChanges) {
  world_->Set({kLoopback, kEth, kWlan}, {{2, 100}, {3, 600}});
  Reports reports;
  auto monitor = Make();
  monitor->SetCallback(reports.Sink());
  ASSERT_TRUE(reports.WaitFor(1));

  struct Step {
    std::vector<FakeLink> links;
    std::vector<FakeRoute> routes;
    int type;
    const char* text;
  };
  const std::vector<Step> steps = {
      // Wi-Fi takes the lower metric.
      {{kLoopback, kEth, kWlan}, {{2, 700}, {3, 600}}, 2, "system_type:71"},
      // The cable is gone and no route is left: none, still the last adapter.
      {{kLoopback, kEth, kWlan}, {}, 0, "system_type:71"},
      // Only an IPv6 default route over the wire.
      {{kLoopback, kEth}, {{2, 1024, AF_INET6}}, 1, "system_type:6"},
      // A tunnel: other, with the kernel's link type.
      {{kLoopback, kTun}, {{4, 0}}, -1, "system_type:65534"},
      // The route's interface is down: none.
      {{kLoopback, {2, ARPHRD_ETHER, IFF_UP, "eth0"}}, {{2, 0}}, 0, "system_type:65534"},
      // Back up: wired.
      {{kLoopback, kEth}, {{2, 0}}, 1, "system_type:6"},
  };
  size_t expected = 1;
  for (const Step& step : steps) {
    world_->Set(step.links, step.routes);
    world_->PushEvent();
    ++expected;
    ASSERT_TRUE(reports.WaitFor(expected)) << step.text;
    const Report last = reports.Get().back();
    EXPECT_EQ(last.type, step.type) << step.text;
    EXPECT_EQ(last.text, step.text);
  }
  const std::vector<Report> all = reports.Get();
  EXPECT_EQ(all.front().type, 1);
  EXPECT_EQ(all.front().text, "system_type:6");
  EXPECT_EQ(all.size(), steps.size() + 1);
  EXPECT_EQ(monitor->GetNetworkType(), 1);
}

// Events that leave the type as it was are not reported: a switch between
// two Wi-Fi links gives nothing, the next real change one report.
TEST_F(NetReachabilityTest, UnchangedTypeIsNotReported) {
  const FakeLink wlan1{5, ARPHRD_ETHER, kUp, "wlan1"};
  std::filesystem::create_directories(sysfs_.path() + "/sys/class/net/wlan1/phy80211");
  world_->Set({kWlan, wlan1}, {{3, 0}});
  Reports reports;
  auto monitor = Make();
  monitor->SetCallback(reports.Sink());
  ASSERT_TRUE(reports.WaitFor(1));
  world_->Set({kWlan, wlan1}, {{5, 0}});
  world_->PushEvent();
  world_->PushEvent();
  world_->Set({kWlan, wlan1, kEth}, {{2, 0}});
  world_->PushEvent();
  ASSERT_TRUE(reports.WaitFor(2));
  const std::vector<Report> all = reports.Get();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].type, 2);
  EXPECT_EQ(all[1].type, 1);
}

// A monitor may be destroyed from inside its own callback.
TEST_F(NetReachabilityTest, CallbackMayDestroyTheMonitor) {
  world_->Set({kEth}, {{2, 0}});
  std::unique_ptr<NetReachabilityMonitor> monitor = Make();
  std::mutex mutex;
  std::condition_variable cv;
  int calls = 0;
  bool destroyed = false;
  monitor->SetCallback([&](int, const char*) {
    std::lock_guard<std::mutex> lock(mutex);
    if (++calls == 2) {
      monitor.reset();
      destroyed = true;
      cv.notify_all();
    }
  });
  world_->Set({kWlan}, {{3, 0}});
  world_->PushEvent();
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&]() { return destroyed; }));
}

// Kernel-shaped buffers cut short or with lying lengths yield nothing past
// the last whole message.
TEST(RouteNetlinkParseTest, TruncatedAndLyingLengthsStopTheWalk) {
  std::vector<uint8_t> good = test::MakeRoute(1, 7, 5);
  std::vector<uint8_t> link = test::MakeLink(1, 7, ARPHRD_ETHER, kUp, "eth7");
  struct Case {
    std::vector<uint8_t> bytes;
    size_t routes;
    size_t links;
  };
  std::vector<uint8_t> lying = good;
  lying[0] = 0xFF;  // nlmsg_len beyond the buffer
  std::vector<uint8_t> two = good;
  two.insert(two.end(), good.begin(), good.end());
  const std::vector<Case> cases = {
      {good, 1, 0},
      {std::vector<uint8_t>(good.begin(), good.end() - 4), 0, 0},
      {lying, 0, 0},
      {two, 2, 0},
      {link, 0, 1},
      {std::vector<uint8_t>(link.begin(), link.begin() + 20), 0, 0},
      {{}, 0, 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<platform::DefaultRoute> routes;
    std::vector<platform::LinkRecord> links;
    platform::ParseDefaultRoutes(cases[i].bytes.data(), cases[i].bytes.size(), &routes);
    platform::ParseLinks(cases[i].bytes.data(), cases[i].bytes.size(), &links);
    EXPECT_EQ(routes.size(), cases[i].routes) << i;
    EXPECT_EQ(links.size(), cases[i].links) << i;
  }
  std::vector<platform::LinkRecord> links;
  platform::ParseLinks(link.data(), link.size(), &links);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].name, "eth7");
  EXPECT_EQ(links[0].ifindex, 7);
}

// The live monitor starts and stops cleanly, again and again, and its first
// report is a valid type.
TEST(NetReachabilityLiveTest, StartsAndStopsCleanly) {
  for (int i = 0; i < 20; ++i) {
    auto monitor = NetReachabilityMonitor::Create();
    int type = 99;
    std::string text;
    monitor->SetCallback([&](int t, const char* s) {
      type = t;
      text = s;
    });
    EXPECT_TRUE(type >= -1 && type <= 2) << type;
    EXPECT_EQ(text.rfind("system_type:", 0), 0u) << text;
  }
}

TEST(DeviceStatusMonitorTest, FollowsSuspendAndResume) {
  auto monitor = DeviceStatusMonitor::Create();
  std::vector<int> states;
  monitor->SetCallback([&](int state) { states.push_back(state); });
  DeviceStatusMonitor::OnPowerEvent(DeviceStatusMonitor::kPowerEventSuspend);
  DeviceStatusMonitor::OnPowerEvent(18);  // automatic resume alone: nothing
  monitor->SetCallback([&](int state) { states.push_back(10 + state); });
  DeviceStatusMonitor::OnPowerEvent(DeviceStatusMonitor::kPowerEventResume);
  monitor->SetCallback(nullptr);
  DeviceStatusMonitor::OnPowerEvent(DeviceStatusMonitor::kPowerEventSuspend);
  DeviceStatusMonitor::OnPowerEvent(DeviceStatusMonitor::kPowerEventResume);
  EXPECT_EQ(states, (std::vector<int>{2, 1, 11, 12}));
}

TEST(DeviceStatusMonitorTest, CreateAndDestroyLoop) {
  for (int i = 0; i < 10; ++i) {
    auto monitor = DeviceStatusMonitor::Create();
    int state = 0;
    monitor->SetCallback([&](int s) { state = s; });
    EXPECT_EQ(state, DeviceStatusMonitor::kAwake);
    monitor->SetCallback(nullptr);
  }
}

}  // namespace
}  // namespace vedodado
