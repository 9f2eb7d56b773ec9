#include "p2p/base/regathering_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "p2p/client/basic_port_allocator.h"
#include "tests/fakes/fake_network_manager.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace cricket {
namespace {

// A real allocator session on 127.0.0.1 whose regathering the controller
// drives; the session's own signal tells what it did.
class RegatheringControllerTest : public ::testing::Test, public sigslot::has_slots<> {
 protected:
  void SetUp() override {
    nm_.AddInterface("lo", "127.0.0.1", rtc::ADAPTER_TYPE_LOOPBACK);
    allocator_ = std::make_unique<BasicPortAllocator>(&nm_);
    allocator_->AllowLoopbackNetworksForTesting();
    allocator_->set_flags(PORTALLOCATOR_DISABLE_TCP | PORTALLOCATOR_DISABLE_RELAY |
                          PORTALLOCATOR_DISABLE_STUN);
    session_ = allocator_->CreateSession("audio", 1, CreateRandomIceString(16),
                                         CreateRandomIceString(24));
    session_->SignalIceRegathering.connect(this, &RegatheringControllerTest::OnRegathering);
    session_->StartGettingPorts();
    ASSERT_TRUE(WaitFor([this] { return session_->CandidatesAllocationDone(); }, 10000));
  }

  void OnRegathering(PortAllocatorSession*, IceRegatheringReason reason) {
    reasons_.push_back(reason);
  }

  bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
    int64_t deadline = rtc::TimeMillis() + timeout_ms;
    while (!done()) {
      if (rtc::TimeMillis() > deadline) return false;
      thread_.ProcessMessages(5);
    }
    return true;
  }
  // Runs the thread for `ms` whatever happens.
  void Run(int ms) {
    int64_t end = rtc::TimeMillis() + ms;
    while (rtc::TimeMillis() < end) thread_.ProcessMessages(5);
  }
  int Count(IceRegatheringReason reason) const {
    int n = 0;
    for (IceRegatheringReason r : reasons_) n += r == reason;
    return n;
  }

  rtc::AutoThread thread_;
  corvane_test::FakeNetworkManager nm_;
  std::unique_ptr<BasicPortAllocator> allocator_;
  std::unique_ptr<PortAllocatorSession> session_;
  std::vector<IceRegatheringReason> reasons_;
};

TEST_F(RegatheringControllerTest, RegathersRepeatedlyOnAClearedSession) {
  session_->ClearGettingPorts();
  BasicRegatheringController::Config config;
  config.regather_on_failed_networks_interval = 40;
  config.regather_on_all_networks_interval_range = std::make_pair(20, 60);
  BasicRegatheringController controller(config, &thread_);
  controller.set_allocator_session(session_.get());
  Run(150);
  EXPECT_TRUE(reasons_.empty()) << "regathered before Start";
  controller.Start();
  ASSERT_TRUE(WaitFor(
      [this] {
        return Count(IceRegatheringReason::NETWORK_FAILURE) >= 2 &&
               Count(IceRegatheringReason::OCCASIONAL_REFRESH) >= 2;
      },
      10000));
}

TEST_F(RegatheringControllerTest, LeavesRunningStoppedAndAbsentSessionsAlone) {
  BasicRegatheringController::Config config;
  config.regather_on_failed_networks_interval = 20;
  config.regather_on_all_networks_interval_range = std::make_pair(10, 20);
  struct Case {
    const char* name;
    std::function<void()> prepare;
    bool attach;
  };
  const Case cases[] = {
      {"still gathering", [] {}, true},
      {"stopped", [this] { session_->StopGettingPorts(); }, true},
      {"no session", [this] { session_->ClearGettingPorts(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    BasicRegatheringController controller(config, &thread_);
    if (c.attach) controller.set_allocator_session(session_.get());
    controller.Start();
    Run(200);
    EXPECT_TRUE(reasons_.empty());
  }
}

TEST_F(RegatheringControllerTest, NewSettingsRearmAndAGoneControllerIsSilent) {
  session_->ClearGettingPorts();
  BasicRegatheringController::Config config;
  config.regather_on_failed_networks_interval = 600000;
  auto controller = std::make_unique<BasicRegatheringController>(config, &thread_);
  controller->set_allocator_session(session_.get());
  controller->Start();
  Run(100);
  EXPECT_TRUE(reasons_.empty());
  // A shorter interval takes effect at once rather than after the old one.
  config.regather_on_failed_networks_interval = 20;
  controller->SetConfig(config);
  ASSERT_TRUE(WaitFor([this] { return Count(IceRegatheringReason::NETWORK_FAILURE) >= 1; }, 5000));
  EXPECT_EQ(Count(IceRegatheringReason::OCCASIONAL_REFRESH), 0);
  // Its pending timers die with it.
  controller.reset();
  reasons_.clear();
  Run(200);
  EXPECT_TRUE(reasons_.empty());
}

}  // namespace
}  // namespace cricket
