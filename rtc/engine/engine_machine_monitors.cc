#include "rtc/engine/engine_machine_monitors.h"

#include <utility>

#include "rtc/util/device_monitors.h"
#include "rtc/util/stop_watch.h"
#include "rtc/util/wlan_monitor/wlan_monitor_impl.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {

namespace {

// Posts the task to the worker queue; it runs only while `owner` lives.
void PostGuarded(const std::shared_ptr<EngineContext>& context, const AliveGuard* owner,
                 std::function<void(EngineMachineMonitors*)> task) {
  std::shared_ptr<TaskQueue> queue = context ? context->GetWorkerQueue().lock() : nullptr;
  if (!queue) return;
  AliveGuard::Handle handle = owner->GetHandle();
  queue->PostTask(VD_FROM_HERE, [handle, task = std::move(task)]() {
    AliveGuard::Ref ref = handle.Lock();
    if (ref) task(ref.As<EngineMachineMonitors>());
  });
}

}  // namespace

EngineMachineMonitors::EngineMachineMonitors(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)) {}

EngineMachineMonitors::~EngineMachineMonitors() {
  Invalidate();
  // The monitors stop their threads; reports already posted find this
  // object gone.
  net_monitor_.reset();
  device_monitor_.reset();
}

void EngineMachineMonitors::Start(StopWatchLogger* watch) {
  std::shared_ptr<EngineContext> context = context_;
  const AliveGuard* self = this;
  net_monitor_ = NetReachabilityMonitor::Create();
  net_monitor_->SetCallback([context, self](int type, const char* text) {
    std::string extra = text ? text : "";
    PostGuarded(context, self, [type, extra](EngineMachineMonitors* monitors) {
      monitors->SetNetworkType(type, extra);
    });
  });
  if (watch) watch->LogSinceLastPhase("init net reachability");
  device_monitor_ = DeviceStatusMonitor::Create();
  device_monitor_->SetCallback([context, self](int state) {
    PostGuarded(context, self,
                [state](EngineMachineMonitors* monitors) { monitors->SetDeviceStatus(state); });
  });
  if (watch) watch->LogSinceLastPhase("init device status monitor");
}

void EngineMachineMonitors::StopNetworkMonitor() { net_monitor_.reset(); }

const char* EngineMachineMonitors::NetworkTypeName(int32_t type) {
  switch (type) {
    case 0:
      return "DISCONNECTED";
    case 1:
      return "LAN";
    case 2:
      return "WIFI";
    default:
      return "UNKNOWN";
  }
}

void EngineMachineMonitors::SetNetworkType(int32_t type, const std::string& extra_info) {
  VD_LOG(kLogInfo) << "network type changed: " << NetworkTypeName(type)
                   << ", extra_info: " << extra_info;
  common_network_type_.store(type + 1);
  int32_t band = kWifiBandUnknown;
  if (type == 2) {
    if (std::shared_ptr<WlanMonitorInterface> wlan = GetWlanMonitor(context_)) {
      band = wlan->GetFrequencyBand();
    }
  }
  wifi_band_.store(band);
  if (network_type_listener_) network_type_listener_(type, extra_info);
}

void EngineMachineMonitors::SetDeviceStatus(int32_t state) { device_status_.store(state); }

}  // namespace vedodado
