// A signaling service double on the engine's event bus: it takes the
// requests the engine posts (event 0x1000C), answers them by script with
// acknowledgements read by the catalogue (0x1000D, with the very request
// object), and injects pushes (0x1000F) — the bus contract of the signaling
// manager. Answers go out from the worker queue, after the request's sender
// has returned.
#pragma once

#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/signaling/signaling_message.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado::testing {

class ScriptedSignaling {
 public:
  using Request = std::shared_ptr<signaling::SignalingRequestBase>;

  explicit ScriptedSignaling(std::shared_ptr<EngineContext> context)
      : context_(std::move(context)), name_(ListenerNameOf(this)) {
    SubscribeEvent(
        kBusEventSignalingRequest,
        [this](const BusEvent& event) { OnRequest(event); }, name_, context_);
  }
  ~ScriptedSignaling() { UnsubscribeEvent(kBusEventSignalingRequest, name_, context_); }
  ScriptedSignaling(const ScriptedSignaling&) = delete;
  ScriptedSignaling& operator=(const ScriptedSignaling&) = delete;

  // Answers the next request of that name with the payload; the last answer
  // scripted for a name stays for every later request when `sticky`.
  void Answer(const std::string& request_name, const std::string& payload, bool sticky = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[request_name].push_back({payload, sticky});
  }

  // Reads the payload into the push class of the name and posts it.
  bool Push(const std::string& name, const std::string& payload) {
    std::shared_ptr<signaling::SignalingEventBase> push = signaling::CreatePush(name);
    if (!push) return false;
    push->FromJson(Parse(payload));
    BusEvent event(kBusEventSignalingPush, VD_FROM_HERE);
    event.AddArg("push_name", MakeBusArg(std::move(push)))
        .AddArg("channel_type", MakeBusArg(int32_t{0}));
    event.Post(context_);
    return true;
  }

  std::vector<Request> Requests(const std::string& name = "") {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Request> out;
    for (const Request& r : requests_) {
      if (name.empty() || r->GetName() == name) out.push_back(r);
    }
    return out;
  }
  // Waits until `count` requests of the name were taken.
  bool WaitForRequests(const std::string& name, size_t count,
                       std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, wait, [&] {
      size_t n = 0;
      for (const Request& r : requests_) n += r->GetName() == name ? 1 : 0;
      return n >= count;
    });
  }
  std::vector<int64_t> RequestTimesMs(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int64_t> out;
    for (size_t i = 0; i < requests_.size(); ++i) {
      if (requests_[i]->GetName() == name) out.push_back(times_ms_[i]);
    }
    return out;
  }

  static Json::Value Parse(const std::string& text) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    return root;
  }

 private:
  struct Step {
    std::string payload;
    bool sticky;
  };

  void OnRequest(const BusEvent& event) {
    auto request = GetArg<Request>(event, "request_obj");
    if (!request || !*request) return;
    Request sent = *request;
    std::string payload;
    bool answer = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(sent);
      times_ms_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
      auto it = scripts_.find(sent->GetName());
      if (it != scripts_.end() && !it->second.empty()) {
        payload = it->second.front().payload;
        answer = true;
        if (!it->second.front().sticky || it->second.size() > 1) it->second.pop_front();
      }
      cond_.notify_all();
    }
    if (!answer) return;
    std::shared_ptr<signaling::SignalingAckBase> ack =
        signaling::CreateAck(signaling::AckTypeOfRequest(sent->GetType()));
    if (!ack) return;
    ack->FromJson(Parse(payload));
    std::shared_ptr<EngineContext> context = context_;
    std::shared_ptr<TaskQueue> worker = context->GetWorkerQueue().lock();
    if (!worker) return;
    worker->PostTask(VD_FROM_HERE, [context, ack, sent] {
      BusEvent reply(kBusEventSignalingAck, VD_FROM_HERE);
      reply.AddArg("ack_name", MakeBusArg(ack)).AddArg("request_obj", MakeBusArg(sent));
      reply.Post(context);
    });
  }

  std::shared_ptr<EngineContext> context_;
  std::string name_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::map<std::string, std::deque<Step>> scripts_;
  std::vector<Request> requests_;
  std::vector<int64_t> times_ms_;
};

}  // namespace vedodado::testing
