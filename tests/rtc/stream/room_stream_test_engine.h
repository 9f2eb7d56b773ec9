// An engine for the tests of the rooms' stream objects: a context with its
// worker queue and room configuration manager, the real peer-connection
// factory wrapper over a scripted factory, the real session multiplexer
// (30), a media manager double (19) that registers each local media stream
// with the multiplexer, and the real stream manager (32), whose start-up
// makes the rooms' stream layer. Signaling requests posted on the bus are
// recorded; resends run on a scheduler the test releases.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "rtc/engine/room_event_sink.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/media/pc_factory_wrapper.h"
#include "rtc/media/pc_session_mux.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/stream/rtc_stream_manager.h"
#include "rtc/stream/stream_negotiation.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/mux_registering_media_manager.h"
#include "tests/fakes/stream_media_doubles.h"
#include "tests/rtc/media/session_mux_doubles.h"

namespace vedodado::testing {

// Keeps the resends until the test runs or drops them.
class HeldRetryScheduler : public StreamRetryScheduler {
 public:
  int64_t PostDelayed(int64_t delay_ns, std::function<void()> task) override {
    const int64_t id = next_id_++;
    pending[id] = {delay_ns / 1000000, std::move(task)};
    posted_delays_ms.push_back(delay_ns / 1000000);
    return id;
  }
  void Cancel(int64_t id) override {
    if (pending.erase(id) != 0) ++cancelled;
  }
  // Takes the oldest waiting resend.
  std::function<void()> TakeOldest() {
    if (pending.empty()) return nullptr;
    std::function<void()> task = std::move(pending.begin()->second.second);
    pending.erase(pending.begin());
    return task;
  }

  std::map<int64_t, std::pair<int64_t, std::function<void()>>> pending;
  std::vector<int64_t> posted_delays_ms;
  int cancelled = 0;

 private:
  int64_t next_id_ = 1;
};

// What the room's event sink hears, one line per call.
class RecordingRoomEvents : public RoomEventSink {
 public:
  void OnStreamStateChanged(const char*, const char* user_id, int32_t state,
                            const char*) override {
    Add("state " + std::string(user_id) + " " + std::to_string(state));
  }
  void onRoomWarning(int32_t code) override { Add("warning " + std::to_string(code)); }
  void OnError(int32_t code) override { Add("error " + std::to_string(code)); }
  void onStreamPublishSuccess(const char* user_id, bool screen) override {
    Add("published " + std::string(user_id) + (screen ? " screen" : ""));
  }
  void onStreamSubscribed(int32_t state, const char* user_id, const SubscribeInfo& info) override {
    Add("subscribed " + std::to_string(state) + " " + user_id + " a" +
        std::to_string(info.sub_audio) + "v" + std::to_string(info.sub_video));
  }
  void onSubscribe(const char* user_id, bool) override { Add("subscribe " + std::string(user_id)); }
  void onUnSubscribe(const char* user_id, bool) override {
    Add("unsubscribe " + std::string(user_id));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
  }

 private:
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class RecordingOwner : public PublisherOwner, public SubscriberOwner {
 public:
  void DropMainPublisher() override { drops.push_back("main"); }
  void DropScreenPublisher() override { drops.push_back("screen"); }
  void OnSubscribeRefused(const std::string& id) override { drops.push_back("refused " + id); }
  std::vector<std::string> drops;
};

class RoomStreamTestEngine {
 public:
  using Request = std::shared_ptr<signaling::SignalingRequestBase>;

  RoomStreamTestEngine() {
    context_ = std::make_shared<EngineContext>();
    context_->Init();
    VedodAdoConfig::Create(context_);
    media_ = std::make_shared<MuxRegisteringMediaManager>(context_);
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
        "room_stream_test_requests", context_);
    auto wrapper = std::make_shared<PeerConnectionFactoryWrapper>(context_);
    factory_ = rtc::scoped_refptr<mux_test::ScriptedPcFactory>(
        new rtc::RefCountedObject<mux_test::ScriptedPcFactory>());
    wrapper->SetFactory(factory_.get());
    context_->SetComponent<PeerConnectionFactoryWrapper>(kComponentPeerConnectionFactory, wrapper);
    RunOnWorker([this] {
      CreateRoomConfigManager(context_);
      StartupRoomConfigManager(context_);
      context_->SetComponent<StreamMediaManager>(kComponentMediaManager, media_);
      CreatePCSessionMux(context_);
      GetPCSessionMux(context_)->Start();
      CreateRtcStreamManager(context_);
      StartRtcStreamManager(context_);
    });
    // The join offer of the new peer connection.
    pc()->SucceedOffer(mux_test::OfferText("1"));
    Flush();
  }

  ~RoomStreamTestEngine() {
    RunOnWorker([this] {
      StopRtcStreamManager(context_);
      DestroyRtcStreamManager(context_);
      StopPCSessionMux(context_);
      DestroyPCSessionMux(context_);
      DestroyRoomConfigManager(context_);
    });
    context_->Shutdown();
    VedodAdoConfig::Destroy(context_);
    ContextRegistry::Instance().Remove(context_->handle());
    SetSignalingReportSink(nullptr);
  }

  void RunOnWorker(std::function<void()> task) {
    RunOnQueueAndWait(context_->GetWorkerQueue(), VD_FROM_HERE, std::move(task));
  }
  // Lets the closures the multiplexer's adapters posted run.
  void Flush() {
    RunOnWorker([] {});
    RunOnWorker([] {});
    RunOnWorker([] {});
  }
  // Answers the oldest offer the peer connection was asked for.
  bool AnswerOffer(const std::string& text) {
    const bool answered = pc()->SucceedOffer(text);
    Flush();
    return answered;
  }

  // An acknowledgement read by the catalogue from its JSON text.
  template <typename Ack>
  static std::shared_ptr<Ack> ReadAck(int ack_type, const std::string& json) {
    std::shared_ptr<signaling::SignalingAckBase> ack = signaling::CreateAck(ack_type);
    Json::Value root;
    signaling::ParseJson(json, root);
    ack->FromJson(root);
    return std::dynamic_pointer_cast<Ack>(ack);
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
  std::vector<SignalingReport> signaling_reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return signaling_reports_;
  }

  mux_test::ScriptedPeerConnection* pc() { return factory_->last(); }
  const std::shared_ptr<EngineContext>& context() const { return context_; }
  std::shared_ptr<RoomStreamLayer> layer() { return GetRoomStreamLayer(context_); }
  std::shared_ptr<PCSessionMux> mux() { return GetPCSessionMux(context_); }
  MuxRegisteringMediaManager& media() { return *media_; }

 private:
  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<MuxRegisteringMediaManager> media_;
  rtc::scoped_refptr<mux_test::ScriptedPcFactory> factory_;
  std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<SignalingReport> signaling_reports_;
};

}  // namespace vedodado::testing
