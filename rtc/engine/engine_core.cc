#include "rtc/engine/engine_core.h"

#include <vector>

#include "corvane/rtc_video_defines.h"
#include "rtc/engine/echo_test_processor.h"
#include "rtc/engine/engine_internal_event_handler.h"
#include "rtc/engine/engine_machine_monitors.h"
#include "rtc/engine/feedback_client.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/stats/rtc_log_room_stats.h"
#include "rtc/util/stop_watch.h"
#include "src/vadadudizevi/impl/core/audio/audio_kit_impl_base.h"
#include "src/vadadudizevi/impl/core/engine/engine_kit_impl_base.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vadadudizevi/impl/core/rtm/rtm_kit_impl_base.h"
#include "src/vadadudizevi/impl/core/video/video_kit_impl_base.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {

EngineCore::EngineCore(std::string app_id, std::shared_ptr<EngineContext> context,
                       const char* log_class)
    : context_(std::move(context)), app_id_(std::move(app_id)), log_class_(log_class) {
  engine_kit_ = std::make_unique<EngineKitImplBase>(context_, app_id_);
  audio_kit_ = std::make_unique<AudioKitImplBase>(context_);
  video_kit_ = std::make_unique<VideoKitImplBase>(context_);
  rtm_kit_ = std::make_unique<RtmKitImplBase>(context_);
  echo_test_ = std::make_shared<VXEchoTestProcessor>(context_);
}

EngineCore::~EngineCore() {
  Invalidate();
  machine_monitors_.reset();
  echo_test_.reset();
  rtm_kit_.reset();
  video_kit_.reset();
  audio_kit_.reset();
  engine_kit_.reset();
}

void EngineCore::LogApi(LogLevel level, const char* method, const std::string& text) const {
  LogMessage(level, VD_FROM_HERE, std::string(log_class_) + method, kLogTagApiCall) << text;
}

void EngineCore::Startup() {
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE).Post([this]() {
    StopWatchLogger watch;
    machine_monitors_ = std::make_unique<EngineMachineMonitors>(context_);
    // The kit may go before the monitors: reached only while it lives.
    machine_monitors_->SetNetworkTypeListener(
        [kit = engine_kit_->GetHandle()](int32_t type, const std::string& extra_info) {
          AliveGuard::Ref ref = kit.Lock();
          if (ref) ref.As<EngineKitImplBase>()->SetNetworkType(type, extra_info.c_str());
        });
    machine_monitors_->Start(&watch);
    watch.LogSinceLastPhase("room manager startup");
    StartStreamFailureReports(context_);
  });
}

void EngineCore::RunShutdownSteps(const std::function<void()>& release_rooms) {
  if (std::shared_ptr<RoomStatsManager> room_stats = RoomStatsManager::FromContext(context_).lock()) {
    room_stats->Clear();
  }
  if (std::shared_ptr<FeedbackClient> feedback = GetFeedbackClient(context_)) {
    feedback->ClearRoomInfos();
  }
  if (release_rooms) release_rooms();
  std::shared_ptr<EngineContext> context = context_;
  RunOnQueueAndWait(context->GetWorkerQueue(), VD_FROM_HERE, [this, context]() {
    RunOnQueueAndWait(context->GetWorkerQueue(), VD_FROM_HERE,
                      [this]() { ReleaseEngineInternalEventHandler(context_, internal_handler_); });
    BusEvent(kBusEventRoomControl, VD_FROM_HERE)
        .AddArg("api_name", MakeBusArg(int32_t{1}))
        .Post(context);
    ReportPendingStreamFailures(context);
    if (machine_monitors_) machine_monitors_->StopNetworkMonitor();
  });
  LogApi(kLogInfo, "Shutdown", "EngineShutdown");
}

void EngineCore::SetEngineInternalEventHandler(IEngineInternalEventHandler* handler) {
  RunOnQueueAndWait(context_->GetWorkerQueue(), VD_FROM_HERE, [this, handler]() {
    if (internal_handler_) {
      internal_handler_->SetHandler(handler);
    } else {
      internal_handler_ = std::make_unique<EngineInternalEventHandler>(context_, handler);
    }
  });
}

void EngineCore::SetEngineInternalStreamEventHandler(IEngineInternalStreamEventHandler* handler) {
  RunOnQueueAndWait(context_->GetWorkerQueue(), VD_FROM_HERE, [this, handler]() {
    if (!internal_handler_) {
      internal_handler_ = std::make_unique<EngineInternalEventHandler>(context_, nullptr);
    }
    internal_handler_->SetStreamHandler(handler);
  });
}

bool EngineCore::checkInEchoTesting() {
  if (!echo_test_ || !echo_test_->IsInTesting()) return false;
  LogApi(kLogWarning, "checkInEchoTesting", "there is a room in echo testing.");
  BusEvent(kBusEventRoomError, VD_FROM_HERE)
      .AddArg("callback_name", MakeBusArg(CallbackId{kCallbackWarning}))
      .AddArg("warn", MakeBusArg(kWarningInEchoTest))
      .Post(context_);
  return true;
}

void EngineCore::StartCloudProxies(const CloudProxyConfiguration& configuration) {
  if (configuration.cloud_proxy_count < 1 || !configuration.cloud_proxies) return;
  std::vector<CloudProxyAddress> proxies;
  for (int32_t i = 0; i < configuration.cloud_proxy_count; ++i) {
    const CloudProxyInfo& info = configuration.cloud_proxies[i];
    proxies.push_back({info.cloud_proxy_ip ? info.cloud_proxy_ip : "", info.cloud_proxy_port});
  }
  engine_kit_->StartCloudProxy(proxies, true);
}

}  // namespace vedodado
