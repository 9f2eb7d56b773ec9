// A small engine for the stream-layer tests: a context with its worker
// queue, bus, settings and room configuration manager, the doubles of the
// media manager (19) and the session multiplexer (30), and the real stream
// manager (32) made and started by its component hooks. It records the
// signaling requests and the callbacks posted on the bus, the signaling
// and stream reports, and runs delayed resends on a fake clock.
#pragma once

#include <json/json.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "rtc/engine/vedodado_config.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/signaling/signaling_message.h"
#include "rtc/stream/rtc_stream_manager.h"
#include "rtc/stream/stream_event_reports.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/manual_vx_clock.h"
#include "tests/fakes/stream_media_doubles.h"

namespace vedodado::testing {

class StreamReportRecorder : public stream_reports::StreamReportSink {
 public:
  void OnFirstFrame(const std::shared_ptr<EngineContext>&, const std::string& key,
                    const stream_reports::FirstFrameRecord& record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    first_frames.push_back(record);
    first_frame_keys.push_back(key);
  }
  std::vector<stream_reports::FirstFrameRecord> first_frames;
  std::vector<std::string> first_frame_keys;

 private:
  std::mutex mutex_;
};

class StreamTestEngine {
 public:
  using Request = std::shared_ptr<signaling::SignalingRequestBase>;

  StreamTestEngine() {
    context_ = std::make_shared<EngineContext>();
    context_->SetAppId("app-1");
    context_->Init();
    VedodAdoConfig::Create(context_);
    GetEngineConfig(context_)->SetAppId("app-1");
    reports_ = std::make_shared<StreamReportRecorder>();
    stream_reports::SetStreamReportSink(reports_);
    SetSignalingReportSink([this](const std::shared_ptr<EngineContext>&,
                                  const SignalingReport& report) {
      std::lock_guard<std::mutex> lock(mutex_);
      signaling_reports_.push_back(report);
    });
    SubscribeEvent(
        kBusEventSignalingRequest,
        [this](const BusEvent& event) {
          auto request = GetArg<Request>(event, "request_obj");
          std::lock_guard<std::mutex> lock(mutex_);
          if (request) requests_.push_back(*request);
        },
        "stream_test_requests", context_);
    SubscribeEvent(
        kBusEventRoomJoin,
        [this](const BusEvent&) {
          std::lock_guard<std::mutex> lock(mutex_);
          ++join_events_;
        },
        "stream_test_join", context_);
    SubscribeEvent(
        kBusEventRoomError,
        [this](const BusEvent& event) {
          // The callback id is kept as its int32 value, named by its text.
          std::shared_ptr<BusArg> name = FindBusArg(event, "callback_name");
          auto id = name ? name->Value<int32_t>() : nullptr;
          auto stream = GetArg<std::string>(event, "public_stream_id");
          auto code = GetArg<int32_t>(event, "error_code");
          std::lock_guard<std::mutex> lock(mutex_);
          if (id && stream && code) {
            callbacks_.push_back({*id, name->Text(), *stream, *code});
          }
        },
        "stream_test_callbacks", context_);
    RunOnWorker([this] {
      CreateRoomConfigManager(context_);
      StartupRoomConfigManager(context_);
      context_->SetComponent<StreamMediaManager>(kComponentMediaManager, media_);
      context_->SetComponent<StreamSessionMux>(kComponentSessionMux, mux_);
      CreateRtcStreamManager(context_);
      StartRtcStreamManager(context_);
    });
    manager_ = GetRtcStreamManager(context_);
  }

  ~StreamTestEngine() {
    manager_.reset();
    RunOnWorker([this] {
      StopRtcStreamManager(context_);
      DestroyRtcStreamManager(context_);
      DestroyRoomConfigManager(context_);
    });
    delayed_.clear();
    context_->Shutdown();
    VedodAdoConfig::Destroy(context_);
    ContextRegistry::Instance().Remove(context_->handle());
    stream_reports::SetStreamReportSink(nullptr);
    SetSignalingReportSink(nullptr);
  }

  void RunOnWorker(std::function<void()> task) {
    RunOnQueueAndWait(context_->GetWorkerQueue(), VD_FROM_HERE, std::move(task));
  }
  void Flush() { RunOnWorker([] {}); }

  // Signaling connection events as the signaling manager posts them.
  void Connection(int32_t sig_name, const std::string& connection_id = "") {
    PostConnection(sig_name, connection_id);
    Flush();
  }
  // Dispatches the connection event; the listeners' tasks run later on the
  // worker queue.
  void PostConnection(int32_t sig_name, const std::string& connection_id = "") {
    BusEvent event(kBusEventConnectionState, VD_FROM_HERE);
    event.AddArg("sig_name", MakeBusArg(sig_name));
    if (!connection_id.empty()) event.AddArg("conn_id", MakeBusArg(std::string(connection_id)));
    event.Post(context_);
  }

  // An acknowledgement of the request, read by the catalogue from the JSON.
  void Ack(int ack_type, const std::string& json, const Request& request) {
    std::shared_ptr<signaling::SignalingAckBase> ack = signaling::CreateAck(ack_type);
    Json::Value root;
    signaling::ParseJson(json, root);
    ack->FromJson(root);
    BusEvent event(kBusEventSignalingAck, VD_FROM_HERE);
    event.AddArg("ack_name", MakeBusArg(std::move(ack))).AddArg("request_obj", MakeBusArg(request));
    event.Post(context_);
    Flush();
  }
  void Push(const std::string& name, const std::string& json) {
    std::shared_ptr<signaling::SignalingEventBase> push = signaling::CreatePush(name);
    Json::Value root;
    signaling::ParseJson(json, root);
    push->FromJson(root);
    BusEvent event(kBusEventSignalingPush, VD_FROM_HERE);
    event.AddArg("push_name", MakeBusArg(std::move(push)))
        .AddArg("channel_type", MakeBusArg(int32_t{0}));
    event.Post(context_);
    Flush();
  }

  // Routes a stream object's delayed resends onto the fake clock.
  void UseFakeClock(RtcBaseStream* stream) {
    stream->SetDelayedPoster([this](int64_t delay_ns, std::function<void()> task) {
      std::lock_guard<std::mutex> lock(mutex_);
      delayed_.push_back({clock_.ms.load() + delay_ns / 1000000, std::move(task)});
    });
  }
  // Moves the clock and runs the resends that became due, on the worker.
  void Advance(int64_t ms) {
    clock_.ms += ms;
    std::vector<std::function<void()>> due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = std::stable_partition(delayed_.begin(), delayed_.end(),
                                      [&](const auto& d) { return d.first > clock_.ms.load(); });
      for (auto d = it; d != delayed_.end(); ++d) due.push_back(std::move(d->second));
      delayed_.erase(it, delayed_.end());
    }
    for (auto& task : due) RunOnWorker(task);
  }
  // Due times (ms from now) of the resends still waiting.
  std::vector<int64_t> PendingDelays() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int64_t> out;
    for (const auto& d : delayed_) out.push_back(d.first - clock_.ms.load());
    return out;
  }

  std::vector<Request> Requests(const std::string& name = "") {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Request> out;
    for (const Request& r : requests_) {
      if (name.empty() || r->GetName() == name) out.push_back(r);
    }
    return out;
  }
  template <typename T>
  std::shared_ptr<T> LastRequest(const std::string& name) {
    std::vector<Request> all = Requests(name);
    return all.empty() ? nullptr : std::dynamic_pointer_cast<T>(all.back());
  }
  int join_events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return join_events_;
  }
  struct Callback {
    int32_t id;
    std::string name;
    std::string stream_id;
    int32_t code;
  };
  std::vector<Callback> callbacks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return callbacks_;
  }
  std::vector<SignalingReport> signaling_reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return signaling_reports_;
  }

  const std::shared_ptr<EngineContext>& context() const { return context_; }
  const std::shared_ptr<RtcStreamManager>& manager() const { return manager_; }
  void DropManagerReference() { manager_.reset(); }
  FakeStreamMediaManager& media() { return *media_; }
  FakeStreamSessionMux& mux() { return *mux_; }
  StreamReportRecorder& reports() { return *reports_; }

 private:
  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<RtcStreamManager> manager_;
  std::shared_ptr<FakeStreamMediaManager> media_ = std::make_shared<FakeStreamMediaManager>();
  std::shared_ptr<FakeStreamSessionMux> mux_ = std::make_shared<FakeStreamSessionMux>();
  std::shared_ptr<StreamReportRecorder> reports_;
  corvane_test::ManualVXClock clock_{0};
  std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<std::pair<int64_t, std::function<void()>>> delayed_;
  std::vector<Callback> callbacks_;
  std::vector<SignalingReport> signaling_reports_;
  int join_events_ = 0;
};

}  // namespace vedodado::testing
