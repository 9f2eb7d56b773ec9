// A small engine for signaling manager tests: a context with its worker
// queue, bus and settings registry, a signaling manager built with the
// connection double, and helpers to run work on its queue and to collect
// bus events.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/engine/vedodado_config.h"
#include "rtc/signaling/config_stores.h"
#include "rtc/signaling/signaling_manager.h"
#include "rtc/signaling/signaling_manager_http.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/fake_ice_connection_manager.h"

namespace vedodado::testing {

// Copies of the events of some types, in posting order.
class BusRecorder {
 public:
  BusRecorder(const std::shared_ptr<EngineContext>& context, std::vector<uint32_t> types)
      : context_(context), types_(std::move(types)) {
    for (uint32_t type : types_) {
      SubscribeEvent(
          type,
          [this](const BusEvent& event) {
            {
              std::lock_guard<std::mutex> lock(mu_);
              events_.push_back(event);
            }
            cv_.notify_all();
          },
          "signaling_test_recorder", context_);
    }
  }
  ~BusRecorder() {
    for (uint32_t type : types_) UnsubscribeEvent(type, "signaling_test_recorder", context_);
  }
  std::vector<BusEvent> Events(uint32_t type) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<BusEvent> out;
    for (const BusEvent& e : events_) {
      if (e.type() == type) out.push_back(e);
    }
    return out;
  }
  bool WaitFor(uint32_t type, size_t count, int timeout_ms = 5000) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      size_t n = 0;
      for (const BusEvent& e : events_) n += e.type() == type ? 1 : 0;
      return n >= count;
    });
  }

 private:
  std::shared_ptr<EngineContext> context_;
  std::vector<uint32_t> types_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<BusEvent> events_;
};

class SignalingEngine {
 public:
  explicit SignalingEngine(const std::string& app_id = "app") {
    basic::PersistentCache::ClearMemoryForTesting();
    context_ = std::make_shared<EngineContext>();
    context_->SetAppId(app_id);
    context_->Init();
    VedodAdoConfig::Create(context_);
  }
  ~SignalingEngine() {
    if (manager_) {
      manager_->Stop();
      manager_->Shutdown();
      manager_.reset();
    }
    context_->Shutdown();
    VedodAdoConfig::Destroy(context_);
    ContextRegistry::Instance().Remove(context_->handle());
    basic::PersistentCache::ClearMemoryForTesting();
  }

  // Makes and initialises the manager with the connection double (or with
  // no connection layer).
  SignalingManager& Make(bool with_connection_layer = true) {
    std::unique_ptr<ConnectionManagerFactory> factory;
    if (with_connection_layer) factory = std::make_unique<fakes::FakeConnectionFactory>(state_);
    manager_ = std::make_shared<SignalingManager>(context_, nullptr, std::move(factory), nullptr,
                                                  nullptr);
    // As the component manager does right after making it.
    manager_->InitSignalingManager();
    return *manager_;
  }
  // Startup, then waits for the start task.
  void Start() {
    manager_->Startup();
    OnQueue([] {});
  }
  void OnQueue(std::function<void()> work) {
    manager_->GetSignalingQueue()->PostTaskAndWait(VD_FROM_HERE, std::move(work));
  }
  void Post(uint32_t type, const std::string& name, std::shared_ptr<BusArg> arg) {
    BusEvent event(type, VD_FROM_HERE);
    event.AddArg(name, std::move(arg));
    event.Post(context_);
  }
  std::shared_ptr<VedodAdoConfig> Config() { return GetEngineConfig(context_); }

  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<fakes::FakeConnectionState> state_ = std::make_shared<fakes::FakeConnectionState>();
  std::shared_ptr<SignalingManager> manager_;
};

}  // namespace vedodado::testing
