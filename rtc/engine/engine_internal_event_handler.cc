#include "rtc/engine/engine_internal_event_handler.h"

#include <utility>

#include "rtc/engine/quill_rtc_stats_report_controller.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {
namespace {

constexpr char kEngineInternalEventHandlerQueueName[] = "rtc_internal_callback_thread";
constexpr int32_t kSignalConfigReceived = 6;
constexpr int32_t kSignalMediaServerAddress = 7;

}  // namespace

EngineInternalEventHandler::EngineInternalEventHandler(std::shared_ptr<EngineContext> context,
                                                       IEngineInternalEventHandler* handler)
    : queue_(std::make_shared<TaskQueue>(-1, kEngineInternalEventHandlerQueueName)), context_(std::move(context)) {
  const AliveGuard::Handle self = GetHandle();
  SubscribeEvent(
      kBusEventConnectionState,
      [self](const BusEvent& event) {
        AliveGuard::Ref locked = self.Lock();
        if (locked) locked.As<EngineInternalEventHandler>()->OnSignalingEvent(event);
      },
      ListenerNameOf(this), context_);
  queue_->SetEngineContext(context_->handle());
  handler_ = handler;
  queue_->Start();
  if (auto controller = GetStreamStatsReportController(context_)) {
    if (std::shared_ptr<RTCStatsCache> cache = controller->GetStatsCache().lock()) {
      cache->SetInternalEventHandler(this);
    }
  }
}

EngineInternalEventHandler::~EngineInternalEventHandler() {
  queue_->Stop(false);
  Invalidate();
}

void EngineInternalEventHandler::Forward(std::function<void(EngineInternalEventHandler*)> report) {
  // The application's object is read when the report runs, not now.
  queue_->PostTask(VD_FROM_HERE,
                   MakeGuardedTask(this, [this, report = std::move(report)] { report(this); }));
}

void EngineInternalEventHandler::OnIceMux(bool enabled) {
  Forward([enabled](EngineInternalEventHandler* self) {
    if (self->handler_) self->handler_->OnIceMux(enabled);
  });
}

void EngineInternalEventHandler::OnSystemUsage(double app_cpu_usage, double total_cpu_usage,
                                               double memory_usage) {
  Forward([=](EngineInternalEventHandler* self) {
    if (self->handler_) self->handler_->OnSystemUsage(app_cpu_usage, total_cpu_usage, memory_usage);
  });
}

void EngineInternalEventHandler::OnMediaServerAddress(const char* address) {
  Forward([text = std::string(address ? address : "")](EngineInternalEventHandler* self) {
    if (self->handler_) self->handler_->OnMediaServerAddress(text.c_str());
  });
}

void EngineInternalEventHandler::OnConfigReceived(const char* config) {
  Forward([text = std::string(config ? config : "")](EngineInternalEventHandler* self) {
    if (self->handler_) self->handler_->OnConfigReceived(text.c_str());
  });
}

void EngineInternalEventHandler::OnInternalText(const char* text) {
  Forward([copy = std::string(text ? text : "")](EngineInternalEventHandler* self) {
    if (self->handler_) self->handler_->OnInternalText(copy.c_str());
  });
}

void EngineInternalEventHandler::OnStreamEvent(const char* text, int32_t value) {
  Forward([copy = std::string(text ? text : ""), value](EngineInternalEventHandler* self) {
    if (self->stream_handler_) self->stream_handler_->OnStreamEvent(copy.c_str(), value);
  });
}

void EngineInternalEventHandler::OnSignalingEvent(const BusEvent& event) {
  std::shared_ptr<int32_t> signal = GetArg<int32_t>(event, "sig_name");
  if (!signal || (*signal != kSignalConfigReceived && *signal != kSignalMediaServerAddress)) {
    return;
  }
  std::shared_ptr<TaskQueue> worker = context_->GetWorkerQueue().lock();
  if (!worker) return;
  const int32_t kind = *signal;
  auto copy = std::make_shared<const BusEvent>(event);
  worker->PostTask(VD_FROM_HERE, MakeGuardedTask(this, [this, kind, copy] {
                     std::shared_ptr<std::string> text = GetArg<std::string>(*copy, "network");
                     if (!text) return;
                     {
                       std::lock_guard<std::mutex> lock(texts_mutex_);
                       (kind == kSignalConfigReceived ? config_text_ : server_address_text_) =
                           *text;
                     }
                     if (kind == kSignalConfigReceived) {
                       OnConfigReceived(text->c_str());
                     } else {
                       OnMediaServerAddress(text->c_str());
                     }
                   }));
}

void EngineInternalEventHandler::SetHandler(IEngineInternalEventHandler* handler) {
  RunOnQueueAndWait(queue_, VD_FROM_HERE, [this, handler] {
    handler_ = handler;
    std::string config;
    std::string address;
    {
      std::lock_guard<std::mutex> lock(texts_mutex_);
      config = config_text_;
      address = server_address_text_;
    }
    // Replayed through the queue, after this step, in this order.
    if (!config.empty()) OnConfigReceived(config.c_str());
    if (!address.empty()) OnMediaServerAddress(address.c_str());
  });
}

void EngineInternalEventHandler::SetStreamHandler(IEngineInternalStreamEventHandler* handler) {
  RunOnQueueAndWait(queue_, VD_FROM_HERE, [this, handler] { stream_handler_ = handler; });
}

void ReleaseEngineInternalEventHandler(const std::shared_ptr<EngineContext>& context,
                                       std::unique_ptr<EngineInternalEventHandler>& handler) {
  if (!handler) return;
  if (std::shared_ptr<StreamStatsReportController> controller =
          GetStreamStatsReportController(context)) {
    if (std::shared_ptr<RTCStatsCache> cache = controller->GetStatsCache().lock()) {
      cache->SetInternalEventHandler(nullptr);
    }
  }
  handler->SetHandler(nullptr);
  handler->SetStreamHandler(nullptr);
  handler.reset();
}

}  // namespace vedodado
