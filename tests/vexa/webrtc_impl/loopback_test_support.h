// Shared pieces of the loopback transport tests: a port allocator that
// gathers host UDP candidates on 127.0.0.1 only, and a fixture that runs the
// test thread's messages until a condition holds or a deadline passes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "gtest/gtest.h"
#include "p2p/client/basic_port_allocator.h"
#include "tests/fakes/fake_network_manager.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace corvane_test {

// Gives `nm` the loopback interface and returns an allocator over it: UDP
// host candidates on one shared socket, no TCP, STUN or relay.
inline std::unique_ptr<cricket::BasicPortAllocator> MakeLoopbackPortAllocator(
    FakeNetworkManager* nm) {
  nm->AddInterface("lo", "127.0.0.1", rtc::ADAPTER_TYPE_LOOPBACK);
  auto allocator = std::make_unique<cricket::BasicPortAllocator>(nm);
  allocator->AllowLoopbackNetworksForTesting();
  allocator->set_flags(cricket::PORTALLOCATOR_DISABLE_TCP | cricket::PORTALLOCATOR_DISABLE_RELAY |
                       cricket::PORTALLOCATOR_DISABLE_STUN |
                       cricket::PORTALLOCATOR_ENABLE_SHARED_SOCKET);
  return allocator;
}

class LoopbackThreadTest : public ::testing::Test {
 protected:
  static constexpr int kLoopbackWaitMs = 15000;

  // Runs the thread's messages until `done` holds; false after the deadline.
  bool WaitFor(const std::function<bool()>& done) {
    const int64_t deadline = rtc::TimeMillis() + kLoopbackWaitMs;
    while (!done()) {
      if (rtc::TimeMillis() > deadline) return false;
      thread_.ProcessMessages(5);
    }
    return true;
  }

  rtc::AutoThread thread_;
};

}  // namespace corvane_test
