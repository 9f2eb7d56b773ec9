// EngineCore: what the video engine and the older engine share. It owns the
// four kits and the echo test made for the engine's context, posts the
// start-up task, runs the shutdown steps on the worker queue, installs the
// internal event handlers and guards the calls refused during an echo test.
// CreatePublicEngine and DestroyPublicEngine are the factory road both
// engine kinds take.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "rtc/engine/engine_lifecycle.h"
#include "rtc/engine/quill_rtc_engine_factory.h"
#include "rtc/engine/quill_rtc_handler_manager.h"
#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {

class AudioKitImplBase;
class EngineInternalEventHandler;
class EngineKitImplBase;
class EngineMachineMonitors;
class IEngineInternalEventHandler;
class IEngineInternalStreamEventHandler;
class RtmKitImplBase;
class VideoKitImplBase;
class VXEchoTestProcessor;
struct CloudProxyConfiguration;

// Warning raised by the calls refused while an echo test runs.
inline constexpr int32_t kWarningInEchoTest = -2017;
inline constexpr int32_t kCallbackWarning = 2;

class EngineCore : public IEngineLifecycle, public OwnerGuard {
 public:
  EngineCore(const EngineCore&) = delete;
  EngineCore& operator=(const EngineCore&) = delete;

  // IEngineLifecycle: posts the start-up task (runs only while the engine
  // lives): the machine monitors, whose network type reaches the engine kit,
  // and the stream failure reports.
  void Startup() override;

  // Internal handlers, installed on the worker queue while the caller waits.
  void SetEngineInternalEventHandler(IEngineInternalEventHandler* handler);
  void SetEngineInternalStreamEventHandler(IEngineInternalStreamEventHandler* handler);

  // True while an echo test runs; then logs the refusal and raises the
  // warning -2017.
  bool checkInEchoTesting();

  const std::string& app_id() const { return app_id_; }
  const std::shared_ptr<EngineContext>& context() const { return context_; }
  const std::shared_ptr<VXEchoTestProcessor>& echo_test() const { return echo_test_; }
  // The kits, for the handle-taking exports that forward to them.
  EngineKitImplBase* engine_kit() const { return engine_kit_.get(); }
  AudioKitImplBase* audio_kit() const { return audio_kit_.get(); }
  VideoKitImplBase* video_kit() const { return video_kit_.get(); }
  // Made by the start-up task; read it on the worker queue.
  const EngineMachineMonitors* machine_monitors() const { return machine_monitors_.get(); }

 protected:
  // `log_class` prefixes the engine's log lines ("vedodado::Name::").
  EngineCore(std::string app_id, std::shared_ptr<EngineContext> context, const char* log_class);
  // The engine's own destructor invalidates first; this one releases the
  // monitors, then the echo test and the kits.
  ~EngineCore() override;

  // The shutdown steps on the destroying thread while the engine is still
  // registered: the feedback client forgets its rooms, `release_rooms` runs,
  // then on the worker queue the internal handler is released, every room of
  // the engine is told that the engine goes (bus event 0x10027, "api_name"
  // 1), unfinished stream failures are reported and the network monitor
  // stops.
  void RunShutdownSteps(const std::function<void()>& release_rooms);

  // Either engine's cloud-proxy start: nothing without proxies.
  void StartCloudProxies(const CloudProxyConfiguration& configuration);

  void LogApi(LogLevel level, const char* method, const std::string& text) const;

  std::shared_ptr<EngineContext> context_;
  std::string app_id_;
  std::unique_ptr<EngineKitImplBase> engine_kit_;
  std::unique_ptr<AudioKitImplBase> audio_kit_;
  std::unique_ptr<VideoKitImplBase> video_kit_;
  std::unique_ptr<RtmKitImplBase> rtm_kit_;
  std::shared_ptr<VXEchoTestProcessor> echo_test_;

 private:
  const char* log_class_;
  // Made on the first internal-handler call, released by the shutdown steps;
  // touched on the worker queue only.
  std::unique_ptr<EngineInternalEventHandler> internal_handler_;
  std::unique_ptr<EngineMachineMonitors> machine_monitors_;
};

// Makes an engine through the factory: the application's handler (owned by
// the application, never deleted) and the handler manager are installed
// first; then the engine is built, registered as component 0 and started.
template <typename Engine, typename Handler>
Engine* CreatePublicEngine(const char* app_id, const char* caller_name, const char* parameters,
                           Handler* handler, void (EventHandlerManager::*set_handler)(Handler*)) {
  const std::string app(app_id);
  auto pre_creator = [handler, set_handler](const std::shared_ptr<EngineContext>& context) {
    context->SetComponent<Handler>(kComponentEventHandlerHolder,
                                   std::shared_ptr<Handler>(handler, [](Handler*) {}));
    auto manager = std::make_shared<EventHandlerManager>(context);
    ((*manager).*set_handler)(handler);
    manager->SubscribeEvents();
    context->SetComponent<EventHandlerManager>(kComponentEventHandlerManager, std::move(manager));
  };
  auto creator = [app](const std::shared_ptr<EngineContext>& context) -> void* {
    auto engine = std::make_shared<Engine>(app, context);
    Engine* raw = engine.get();
    context->SetComponent<Engine>(kComponentEngine, std::move(engine));
    raw->Startup();
    return raw;
  };
  return static_cast<Engine*>(RTCEngineFactory::CreateEngine(
      app_id, caller_name, parameters, std::move(pre_creator), std::move(creator)));
}

// Takes an engine down through the factory: its shutdown steps first, the
// handler manager's subscriptions last.
template <typename Engine>
void DestroyPublicEngine(Engine* engine, const char* caller_name) {
  RTCEngineFactory::DestroyEngine(
      engine, caller_name,
      [engine](const std::shared_ptr<EngineContext>&) { engine->Shutdown(); },
      [](const std::shared_ptr<EngineContext>& context) {
        if (auto manager =
                context->GetComponentAs<EventHandlerManager>(kComponentEventHandlerManager)) {
          manager->UnsubscribeEvents();
        }
      });
}

}  // namespace vedodado
