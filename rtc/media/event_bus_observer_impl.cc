#include "rtc/media/event_bus_observer_impl.h"

#include <mutex>
#include <utility>
#include <vector>

#include "rtc/engine/log_report.h"
#include "rtc/util/logsdk/event_reporter.h"
#include "rtc/util/logsdk/src/log_transfer.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {
namespace {

constexpr int32_t kSocks5ProxyStatsCallback = 81;

// Observers by engine, in creation order; reports go to the last one.
class BusObserverRegistry {
 public:
  static BusObserverRegistry& Instance() {
    static auto* registry = new BusObserverRegistry();
    return *registry;
  }

  void Add(std::shared_ptr<EventBusObserverImpl> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.push_back(std::move(observer));
  }
  std::shared_ptr<EventBusObserverImpl> Remove(uint64_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = observers_.begin(); it != observers_.end(); ++it) {
      if ((*it)->engine_handle() == handle) {
        std::shared_ptr<EventBusObserverImpl> removed = std::move(*it);
        observers_.erase(it);
        return removed;
      }
    }
    return nullptr;
  }
  std::shared_ptr<EventBusObserverImpl> Current() {
    std::lock_guard<std::mutex> lock(mutex_);
    return observers_.empty() ? nullptr : observers_.back();
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<EventBusObserverImpl>> observers_;
};

// The sink installed in the process-wide slot once; never destroyed.
class ForwardingBusSink : public rtc::TransportEventSink {
 public:
  void OnEngineEvent(const std::string& name, const std::string& json) override {
    if (auto observer = CurrentEventBusObserver()) observer->OnEngineEvent(name, json);
  }
  void OnTransportEvent(const std::string& name, const std::string& json) override {
    if (auto observer = CurrentEventBusObserver()) observer->OnTransportEvent(name, json);
  }
  void OnBandwidthStateChangeEvent(int32_t state) override {
    if (auto observer = CurrentEventBusObserver()) observer->OnBandwidthStateChangeEvent(state);
  }
  void OnSocks5ProxyStats(const std::string& proxy_addr, const std::string& local_addr,
                          const std::string& remote_addr, const std::string& command,
                          int32_t code, int64_t elapsed_ms) override {
    if (auto observer = CurrentEventBusObserver()) {
      observer->OnSocks5ProxyStats(proxy_addr, local_addr, remote_addr, command, code,
                                   elapsed_ms);
    }
  }
};

// Installed again by every new observer, in case the slot was set to
// another sink in between.
void InstallForwardingBusSink() {
  static auto* sink = new ForwardingBusSink();
  rtc::TransportEventSinkSlot* slot = rtc::GetTransportEventSink();
  bool installed = false;
  {
    auto lease = slot->Acquire();
    installed = lease.get() == sink;
  }
  if (!installed) rtc::SetTransportEventSink(sink);
}

}  // namespace

Socks5StateCodes MapSocks5State(int32_t state) {
  switch (state) {
    case 2:
      return {2, 0};
    case 3:
      return {3, 0};
    case 4:
      return {4, 0};
    case 5:
      return {5, 1};
    case 128:
      return {6, 2};
    case 130:
      return {7, 3};
    case 131:
      return {8, 4};
    case 134:
      return {9, 5};
    case 135:
      return {10, 6};
    case 132:
      return {11, 7};
    default:
      return {1, 0};
  }
}

EventBusObserverImpl::EventBusObserverImpl(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)), handle_(context_ ? context_->handle() : 0) {}

EventBusObserverImpl::~EventBusObserverImpl() {
  context_.reset();
  Invalidate();
}

void EventBusObserverImpl::OnEngineEvent(const std::string&, const std::string&) {}

void EventBusObserverImpl::OnTransportEvent(const std::string&, const std::string&) {}

void EventBusObserverImpl::OnBandwidthStateChangeEvent(int32_t state) {
  VD_LOG_FN(kLogInfo, kLogTagDefault, "vedodado::EventBusObserverImpl::OnBandwidthStateChangeEvent")
      << "OnBandwidthStateChangeEvent: " << state;
  std::shared_ptr<LogReport> report = context_ ? GetLogReport(context_) : nullptr;
  if (state == 3) {
    if (!report) return;
    PostTraceSwitch(std::move(report), state, false);
    trace_stopped_ = true;
    return;
  }
  if (trace_stopped_ && report) {
    PostTraceSwitch(std::move(report), state, true);
    trace_stopped_ = false;
  }
  LogTransferSetBandwidthState(state);
}

void EventBusObserverImpl::PostTraceSwitch(std::shared_ptr<LogReport> report, int32_t state,
                                           bool on) {
  std::shared_ptr<TaskQueue> queue = context_ ? context_->GetWorkerQueue().lock() : nullptr;
  if (!queue) return;
  const OwnerToken token = GetHandle();
  queue->PostTask(VD_FROM_HERE, [token, report = std::move(report), state, on] {
    const OwnerAccess access = token.Lock();
    if (!access) return;
    if (on) {
      VD_LOG(kLogInfo) << "OnBandwidthStateChangeEvent: " << state << " restart trace";
      report->SetUploadEnabled(true);
      return;
    }
    VD_LOG(kLogInfo) << "OnBandwidthStateChangeEvent: " << state << " stop trace begin";
    report->SetUploadEnabled(false);
    VD_LOG(kLogInfo) << "OnBandwidthStateChangeEvent: " << state << " stop trace end";
  });
}

void EventBusObserverImpl::OnSocks5ProxyStats(const std::string& proxy_addr,
                                              const std::string& local_addr,
                                              const std::string& remote_addr,
                                              const std::string& command, int32_t code,
                                              int64_t /*elapsed_ms*/) {
  const Socks5StateCodes codes = MapSocks5State(code);
  if (!context_) return;
  if (std::shared_ptr<EventReporter> reporter = GetEventReporter(context_)) {
    reporter->ReportRtcUdpProxy(proxy_addr, codes.report_state);
  }
  BusEvent event(kBusEventRoomError, VD_FROM_HERE);
  event.AddArg("callback_name", MakeBusArg(CallbackId{kSocks5ProxyStatsCallback}))
      .AddArg("cmd", MakeBusArg(command))
      .AddArg("proxy_address", MakeBusArg(proxy_addr))
      .AddArg("local_address", MakeBusArg(local_addr))
      .AddArg("remote_address", MakeBusArg(remote_addr))
      .AddArg("code", MakeBusArg(codes.public_code));
  event.Post(*context_);
}

void CreateEventBusObserver(const std::shared_ptr<EngineContext>& context) {
  if (!context || context->HasComponent(kComponentBusCallbackObserver)) return;
  auto observer = std::make_shared<EventBusObserverImpl>(context);
  context->SetComponent(kComponentBusCallbackObserver, observer);
  BusObserverRegistry::Instance().Add(std::move(observer));
  InstallForwardingBusSink();
}

void DestroyEventBusObserver(const std::shared_ptr<EngineContext>& context) {
  if (!context) return;
  std::shared_ptr<EventBusObserverImpl> removed =
      BusObserverRegistry::Instance().Remove(context->handle());
  context->RemoveComponent(kComponentBusCallbackObserver);
  // The last reference may be a report still running on a network thread;
  // the observer goes when that report ends.
  removed.reset();
}

std::shared_ptr<EventBusObserverImpl> GetEventBusObserver(
    const std::shared_ptr<EngineContext>& context) {
  return context ? context->GetComponentAs<EventBusObserverImpl>(kComponentBusCallbackObserver)
                 : nullptr;
}

std::shared_ptr<EventBusObserverImpl> CurrentEventBusObserver() {
  return BusObserverRegistry::Instance().Current();
}

}  // namespace vedodado
