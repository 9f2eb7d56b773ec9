// EventBusObserverImpl (component 28): the public layer's side of the
// network code's process-wide event sink. A congested uplink (bandwidth state
// 3) switches its engine's log upload off on the worker queue until the next
// other state switches it on again; the other states also set the log SDK's
// upload pacing. It raises SOCKS5 proxy steps as the engine callback "OnSocks5ProxyStats" on its
// engine's bus.
//
// Threads: the sink operations run on the network threads that report (the
// congestion controller's, the proxy sockets'); the observer takes no lock of
// its own; the trace-stopped flag assumes bandwidth states do not overlap.
// The upload switches run on "rtc_worker_queue" under the observer's owner
// guard, so a switch posted before the observer goes does nothing. The
// process-wide slot holds one forwarding sink that hands each
// report to the observer of the engine created last among those still alive,
// holding a shared reference for the call: destroying one engine's observer
// takes only that engine's entry away, and never frees an observer a network
// thread is still calling.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/webrtc/rtc_base/transport_event_sink.h"

namespace vedodado {

class EngineContext;
class LogReport;

// Report state and public code of a SOCKS5 connect state.
struct Socks5StateCodes {
  int32_t report_state;
  int32_t public_code;
};
Socks5StateCodes MapSocks5State(int32_t state);

class EventBusObserverImpl : public rtc::TransportEventSink, public OwnerGuard {
 public:
  explicit EventBusObserverImpl(std::shared_ptr<EngineContext> context);
  ~EventBusObserverImpl() override;
  EventBusObserverImpl(const EventBusObserverImpl&) = delete;
  EventBusObserverImpl& operator=(const EventBusObserverImpl&) = delete;

  void OnEngineEvent(const std::string& name, const std::string& json) override;
  void OnTransportEvent(const std::string& name, const std::string& json) override;
  void OnBandwidthStateChangeEvent(int32_t state) override;
  void OnSocks5ProxyStats(const std::string& proxy_addr, const std::string& local_addr,
                          const std::string& remote_addr, const std::string& command,
                          int32_t code, int64_t elapsed_ms) override;

  uint64_t engine_handle() const { return handle_; }
  bool trace_stopped() const { return trace_stopped_; }

 private:
  void PostTraceSwitch(std::shared_ptr<LogReport> report, int32_t state, bool on);

  std::shared_ptr<EngineContext> context_;
  uint64_t handle_ = 0;
  bool trace_stopped_ = false;
};

// Component 28 of an engine context, and its entry among the observers the
// process-wide sink forwards to.
void CreateEventBusObserver(const std::shared_ptr<EngineContext>& context);
void DestroyEventBusObserver(const std::shared_ptr<EngineContext>& context);
std::shared_ptr<EventBusObserverImpl> GetEventBusObserver(
    const std::shared_ptr<EngineContext>& context);
// The observer reports currently go to; empty when no engine has one.
std::shared_ptr<EventBusObserverImpl> CurrentEventBusObserver();

}  // namespace vedodado
