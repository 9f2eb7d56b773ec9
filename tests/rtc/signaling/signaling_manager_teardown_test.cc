// The connection manager's end when the engine stops while requests are on
// their way: a sender keeps posting requests on the bus (each send reads the
// round-trip estimate through a copy of the connection manager) while
// another thread stops, shuts down and destroys the signaling manager. The
// connection manager is deleted on the signaling queue, before that queue
// stops, whichever thread lets go of it last.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rtc/signaling/ice_connection_manager.h"
#include "rtc/signaling/signaling_requests.h"
#include "src/vexa/base/bus_event_types.h"
#include "tests/rtc/signaling/signaling_test_support.h"

namespace vedodado::testing {
namespace {

struct Watch {
  std::mutex mu;
  int created = 0;
  std::vector<bool> deleted_on_queue;
  std::vector<bool> queue_running_at_delete;
  std::atomic<bool> stopped{false};
  std::atomic<int> estimates{0};
};

// The real connection manager; it notes where it is deleted, and a
// round-trip query that meets the engine stopping takes a while longer, as
// one waiting for a busy queue does.
class WatchedConnectionManager : public ICEConnectionManager {
 public:
  WatchedConnectionManager(const ConnectionManagerDeps& deps, std::shared_ptr<Watch> watch)
      : ICEConnectionManager(deps), queue_(deps.signaling_queue), watch_(std::move(watch)) {
    std::lock_guard<std::mutex> lock(watch_->mu);
    ++watch_->created;
  }
  ~WatchedConnectionManager() override {
    std::lock_guard<std::mutex> lock(watch_->mu);
    watch_->deleted_on_queue.push_back(queue_->IsCurrent());
    watch_->queue_running_at_delete.push_back(queue_->IsRunning());
  }
  int32_t Stop() override {
    watch_->stopped.store(true);
    return ICEConnectionManager::Stop();
  }
  int32_t GetRttEstimate() override {
    ++watch_->estimates;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (!watch_->stopped.load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (watch_->stopped.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ICEConnectionManager::GetRttEstimate();
  }

 private:
  std::shared_ptr<TaskQueue> queue_;
  std::shared_ptr<Watch> watch_;
};

class WatchedFactory : public ConnectionManagerFactory {
 public:
  explicit WatchedFactory(std::shared_ptr<Watch> watch) : watch_(std::move(watch)) {}
  std::unique_ptr<ConnectionManagerInterface> Create(const ConnectionManagerDeps& deps) override {
    return std::make_unique<WatchedConnectionManager>(deps, watch_);
  }

 private:
  std::shared_ptr<Watch> watch_;
};

TEST(SignalingManagerTeardown, ConnectionManagerIsDeletedOnTheQueueWhileASenderHoldsIt) {
  for (int round = 0; round < 3; ++round) {
    auto watch = std::make_shared<Watch>();
    SignalingEngine engine("teardown" + std::to_string(round));
    engine.manager_ = std::make_shared<SignalingManager>(
        engine.context_, nullptr, std::make_unique<WatchedFactory>(watch), nullptr, nullptr);
    engine.manager_->InitSignalingManager();
    engine.Start();
    ASSERT_TRUE(engine.manager_->IsStarted());

    std::atomic<bool> done{false};
    std::atomic<int> posted{0};
    std::thread sender([&] {
      while (!done.load()) {
        auto request = std::make_shared<signaling::LeaveRoomRequest>();
        request->roomId = "room";
        BusEvent event(kBusEventSignalingRequest, VD_FROM_HERE);
        event.AddArg("request_obj",
                     MakeBusArg(std::shared_ptr<signaling::SignalingRequestBase>(request)));
        event.Post(engine.context_);
        ++posted;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    // Once the sender is inside a send, another thread ends the manager.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (watch->estimates.load() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(watch->estimates.load(), 0) << round;
    std::thread stopper([&engine] {
      engine.manager_->Stop();
      engine.manager_->Shutdown();
      engine.manager_.reset();
    });
    stopper.join();
    done.store(true);
    sender.join();

    std::lock_guard<std::mutex> lock(watch->mu);
    EXPECT_EQ(1, watch->created) << round;
    EXPECT_EQ(std::vector<bool>{true}, watch->deleted_on_queue) << round;
    EXPECT_EQ(std::vector<bool>{true}, watch->queue_running_at_delete) << round;
    EXPECT_GT(posted.load(), 0);
  }
}

}  // namespace
}  // namespace vedodado::testing
