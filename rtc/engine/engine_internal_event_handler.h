// EngineInternalEventHandler: the engine's receiver of its internal reports
// (system usage, the texts of two signaling events, stream events). It
// implements the application's two internal interfaces as a proxy: every
// report, from any thread, is forwarded on its own queue
// "rtc_internal_callback_thread" to the application's object installed at
// that moment. The last configuration and media-server texts are replayed to
// an object installed later.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "corvane/rtc_engine_internal_event_handler.h"
#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class BusEvent;
class EngineContext;
class TaskQueue;

class EngineInternalEventHandler : public IEngineInternalEventHandler,
                                   public IEngineInternalStreamEventHandler,
                                   public LifeGuard {
 public:
  // Starts the queue, listens for the signaling events and registers with
  // the statistics cache. `handler` may be null.
  EngineInternalEventHandler(std::shared_ptr<EngineContext> context,
                             IEngineInternalEventHandler* handler);
  // Stops the queue (letting the running report finish) and retires the
  // guard; reports still queued or made later do nothing.
  ~EngineInternalEventHandler() override;

  // Install the application's objects (null removes); return once
  // installed. A new event handler receives the last texts of signals 6 and 7.
  void SetHandler(IEngineInternalEventHandler* handler);
  void SetStreamHandler(IEngineInternalStreamEventHandler* handler);

  // Reports, forwarded on the internal callback queue.
  void OnIceMux(bool enabled) override;
  void OnSystemUsage(double app_cpu_usage, double total_cpu_usage, double memory_usage) override;
  void OnMediaServerAddress(const char* address) override;
  void OnConfigReceived(const char* config) override;
  void OnInternalText(const char* text) override;
  void OnStreamEvent(const char* text, int32_t value) override;

  const std::shared_ptr<TaskQueue>& queue() const { return queue_; }

 private:
  void OnSignalingEvent(const BusEvent& event);
  void Forward(std::function<void(EngineInternalEventHandler*)> report);

  // Read and written on the internal callback queue only.
  IEngineInternalEventHandler* handler_ = nullptr;
  IEngineInternalStreamEventHandler* stream_handler_ = nullptr;
  std::shared_ptr<TaskQueue> queue_;
  std::mutex texts_mutex_;
  std::string config_text_;
  std::string server_address_text_;
  std::shared_ptr<EngineContext> context_;
};

// An engine's release of its internal handler: the statistics cache stops
// reporting to it, the application's objects are removed, then it goes.
void ReleaseEngineInternalEventHandler(const std::shared_ptr<EngineContext>& context,
                                       std::unique_ptr<EngineInternalEventHandler>& handler);

}  // namespace vedodado
