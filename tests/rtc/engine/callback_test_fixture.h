// A live engine context with an EventHandlerManager, recording handlers and
// a capture of the log hub, for the callback delivery tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtc/engine/quill_rtc_handler_manager.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/rtc/engine/recording_handlers.h"

namespace vedodado {
namespace testing_support {

// Collects the log hub's lines while it lives.
class LogCapture {
 public:
  LogCapture() {
    SetLogCallback([this](int32_t level, const std::string& tag, const SourceLocation&,
                          const std::string& function, const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back({level, tag, function, text});
    });
  }
  ~LogCapture() { SetLogCallback({}); }

  struct Line {
    int32_t level;
    std::string tag;
    std::string function;
    std::string text;
  };
  std::vector<Line> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool Contains(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Line& line : lines_) {
      if (line.text == text) return true;
    }
    return false;
  }
  int CountContaining(const std::string& piece) {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const Line& line : lines_) count += line.text.find(piece) != std::string::npos;
    return count;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<Line> lines_;
};

// Waits (polling, generous limit) until the predicate holds.
template <typename Predicate>
bool WaitUntil(Predicate predicate, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A one-shot gate a callback can wait on.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

class CallbackDeliveryTest : public ::testing::Test {
 protected:
  static constexpr const char* kRoom = "room-1";

  void SetUp() override {
    SetMinLogLevel(kLogInfo);
    context_ = std::make_shared<EngineContext>();
    context_->Init();
    manager_ = std::make_shared<EventHandlerManager>(context_);
    calls_.set_expected_queue(manager_->callback_queue()->Id());
  }

  void TearDown() override {
    if (manager_) manager_->UnsubscribeEvents();
    manager_.reset();
    context_->Shutdown();
    ContextRegistry::Instance().Remove(context_->handle());
    EXPECT_EQ(calls_.calls_off_queue(), 0) << "a handler ran off \"rtc_callback_queue\"";
  }

  // The video engine: the engine's video handler and a room handler for kRoom.
  void UseVideoEngine() {
    manager_->SetVideoHandler(&video_);
    manager_->SubscribeEvents();
    PostRoomHandlerUpdate(context_, kRoom, &room_);
  }
  // The older engine: one engine handler for everything.
  void UseOlderEngine() {
    manager_->SetEngineHandler(&engine_);
    manager_->SubscribeEvents();
  }

  // Posts an event of `type` whose first argument is the callback id.
  BusEvent NewCallbackEvent(uint32_t type, int32_t id) {
    BusEvent event(type, VD_FROM_HERE);
    event.AddArg("callback_name", MakeBusArg(CallbackId{id}));
    return event;
  }

  // Runs everything queued so far, then hands over the calls made.
  std::vector<std::string> Drain() {
    manager_->callback_queue()->PostTaskAndWait(VD_FROM_HERE, [] {});
    return calls_.Take();
  }

  CallLog calls_;
  RecordingVideoHandler video_{&calls_};
  RecordingRoomHandler room_{&calls_};
  RecordingEngineHandler engine_{&calls_};
  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<EventHandlerManager> manager_;
};

}  // namespace testing_support
}  // namespace vedodado
