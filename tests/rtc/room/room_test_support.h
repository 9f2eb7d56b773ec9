// A small engine for the room tests: a context with its worker queue and
// event bus, the settings registry, the callback manager and the room
// configuration manager, plus recorders for the signaling requests posted on
// the bus, for the application's room callbacks and for room states.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/rtc_room_event_handler.h"
#include "corvane/rtc_video_event_handler.h"
#include "rtc/engine/quill_rtc_handler_manager.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/media/rtc_room.h"
#include "rtc/media/rtc_room_requests.h"
#include "rtc/room/quill_rtc_room.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado::testing {

inline constexpr auto kCallbackWait = std::chrono::seconds(20);

// The core room behind a public room; empty once it is released.
inline std::shared_ptr<RTCRoom> CoreOf(RtcRoomProxy* room) { return room->GetCoreRoom().lock(); }

// Lines recorded from any thread, taken in the order they came.
class LineJournal {
 public:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(lines_mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(lines_mutex_);
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
  }

 private:
  std::mutex lines_mutex_;
  std::vector<std::string> lines_;
};

// Waits until a predicate over recorded values holds.
class Waitable {
 public:
  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, kCallbackWait, pred);
  }

 protected:
  std::mutex mutex_;
  std::condition_variable cond_;
};

class RecordingRoomHandler : public IRTCRoomEventHandler, public Waitable {
 public:
  struct State {
    std::string room_id;
    std::string user_id;
    int state;
    std::string extra_info;
  };
  void OnRoomStateChanged(const char* room_id, const char* uid, int state,
                          const char* extra_info) override {
    std::lock_guard<std::mutex> lock(mutex_);
    states_.push_back({room_id ? room_id : "", uid ? uid : "", state, extra_info ? extra_info : ""});
    cond_.notify_all();
  }
  void OnUserMessageSendResult(int64_t msgid, int error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    user_results_.emplace_back(msgid, error);
    cond_.notify_all();
  }
  void OnRoomMessageSendResult(int64_t msgid, int error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    room_results_.emplace_back(msgid, error);
    cond_.notify_all();
  }
  bool WaitForStates(size_t count) {
    return WaitFor([&] { return states_.size() >= count; });
  }
  bool WaitForResults(size_t user, size_t room) {
    return WaitFor([&] { return user_results_.size() >= user && room_results_.size() >= room; });
  }
  std::vector<State> states() {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }
  std::vector<std::pair<int64_t, int>> user_results() {
    std::lock_guard<std::mutex> lock(mutex_);
    return user_results_;
  }
  std::vector<std::pair<int64_t, int>> room_results() {
    std::lock_guard<std::mutex> lock(mutex_);
    return room_results_;
  }

 private:
  std::vector<State> states_;
  std::vector<std::pair<int64_t, int>> user_results_;
  std::vector<std::pair<int64_t, int>> room_results_;
};

// Room states as the core room reports them.
class StateRecorder : public RoomStateObserver {
 public:
  void OnStateChanged(const std::string&, const std::string&, int32_t state) override {
    std::lock_guard<std::mutex> lock(mutex_);
    states_.push_back(state);
  }
  void OnSessionChanged(const std::string&, const std::string&) override {}
  std::vector<int32_t> states() {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }

 private:
  std::mutex mutex_;
  std::vector<int32_t> states_;
};

class RoomTestEngine {
 public:
  explicit RoomTestEngine(const std::string& app_id = "app-1") {
    context_ = std::make_shared<EngineContext>();
    context_->SetAppId(app_id);
    context_->Init();
    VedodAdoConfig::Create(context_);
    GetEngineConfig(context_)->SetAppId(app_id);
    handlers_ = std::make_shared<EventHandlerManager>(context_);
    // Room handlers receive their callbacks in an engine of the video kind.
    handlers_->SetVideoHandler(&video_handler_);
    handlers_->SubscribeEvents();
    RunOnWorker([this] { CreateRoomConfigManager(context_); });
    manager_ = GetRoomConfigManager(context_);
    SubscribeEvent(
        kBusEventSignalingRequest,
        [this](const BusEvent& event) {
          auto request = GetArg<std::shared_ptr<signaling::SignalingRequestBase>>(event, kRequestObjectArg);
          std::lock_guard<std::mutex> lock(mutex_);
          if (request) requests_.push_back(*request);
        },
        "room_test_requests", context_);
    SubscribeEvent(
        kBusEventRoomError,
        [this](const BusEvent& event) {
          std::lock_guard<std::mutex> lock(mutex_);
          room_errors_.push_back(event);
        },
        "room_test_errors", context_);
  }

  ~RoomTestEngine() { Shutdown(); }

  // The engine's teardown: component 23 goes on the worker queue, then the
  // callbacks, the worker queue and the bus.
  void Shutdown() {
    if (!context_) return;
    manager_.reset();
    RunOnWorker([this] { DestroyRoomConfigManager(context_); });
    DestroyRoomConfigManager(context_);
    handlers_->UnsubscribeEvents();
    context_->Shutdown();
    VedodAdoConfig::Destroy(context_);
    ContextRegistry::Instance().Remove(context_->handle());
    handlers_.reset();
    context_.reset();
  }

  void RunOnWorker(std::function<void()> task) {
    RunOnQueueAndWait(context_->GetWorkerQueue(), VD_FROM_HERE, std::move(task));
  }
  // Returns once everything posted so far has run.
  void Flush() { RunOnWorker([] {}); }

  RtcRoomProxy* CreateRoom(const std::string& room_id, bool common = true) {
    return manager_->CreateRoom(room_id, 1, common);
  }

  // As the signaling manager and the session multiplexer would: the offer
  // made in advance is ready and signaling connects.
  void ConnectSignaling(const std::string& connection_id = "conn-1") {
    manager_->OnSdpOfferCreateInAdvance(0, "v=0 offer", connection_id);
    BusEvent event(kBusEventConnectionState, VD_FROM_HERE);
    event.AddArg("sig_name", MakeBusArg(int32_t{2}))
        .AddArg("conn_id", MakeBusArg(std::string(connection_id)));
    event.Post(context_);
    Flush();
  }

  std::vector<std::shared_ptr<signaling::SignalingRequestBase>> Requests(const std::string& name = "") {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<signaling::SignalingRequestBase>> out;
    for (auto& request : requests_) {
      if (name.empty() || request->GetName() == name) out.push_back(request);
    }
    return out;
  }
  std::vector<BusEvent> RoomErrors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return room_errors_;
  }

  const std::shared_ptr<EngineContext>& context() const { return context_; }
  const std::shared_ptr<RoomConfigManager>& manager() const { return manager_; }
  std::shared_ptr<TaskQueue> worker() { return context_->GetWorkerQueue().lock(); }

  // Holds the worker queue until the returned promise is set; returns once
  // the worker is held.
  std::promise<void> BlockWorker() {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    auto entered = std::make_shared<std::promise<void>>();
    std::future<void> held = entered->get_future();
    worker()->PostTask(VD_FROM_HERE, [opened, entered] {
      entered->set_value();
      opened.wait();
    });
    held.wait();
    return gate;
  }

 private:
  IRTCVideoEventHandler video_handler_;
  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<EventHandlerManager> handlers_;
  std::shared_ptr<RoomConfigManager> manager_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<signaling::SignalingRequestBase>> requests_;
  std::vector<BusEvent> room_errors_;
};

}  // namespace vedodado::testing
