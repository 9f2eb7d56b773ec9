#include "rtc/util/device_monitors.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/route_link.h"
#include "platform/sleep_signal.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {

namespace {

int NetworkTypeOf(const platform::RouteLink& link) {
  switch (link.kind) {
    case platform::LinkKind::kNone:
      return 0;
    case platform::LinkKind::kWired:
      return 1;
    case platform::LinkKind::kWifi:
      return 2;
    case platform::LinkKind::kOther:
      return -1;
  }
  return 0;
}

// Shared with the watcher's callback, so a callback that destroys the
// monitor leaves this state (and its locked mutex) alive until it returns.
struct NetState {
  std::mutex mutex;
  NetReachabilityMonitor::Callback callback;
  int last_type = -1;
  uint32_t adapter_type = 0;

  // Caller holds the mutex.
  int Take(const platform::RouteLink& link) {
    if (link.adapter_type != 0) adapter_type = link.adapter_type;
    return NetworkTypeOf(link);
  }
  std::string Text() const { return "system_type:" + std::to_string(adapter_type); }
};

class NetReachabilityMonitorImpl : public NetReachabilityMonitor {
 public:
  NetReachabilityMonitorImpl(std::unique_ptr<platform::NetlinkTransport> events,
                             std::unique_ptr<platform::NetlinkTransport> requests,
                             const std::string& sysfs_root)
      : state_(std::make_shared<NetState>()) {
    std::shared_ptr<NetState> state = state_;
    auto reader = std::make_unique<platform::RouteLinkReader>(std::move(requests), sysfs_root);
    watcher_ = std::make_unique<platform::RouteLinkWatcher>(
        std::move(events), std::move(reader), [state](const platform::RouteLink& link) {
          Callback callback;
          std::string text;
          int type = 0;
          {
            std::lock_guard<std::mutex> lock(state->mutex);
            type = state->Take(link);
            if (type == state->last_type) return;
            state->last_type = type;
            callback = state->callback;
            text = state->Text();
          }
          // Outside the lock: the callback may destroy the monitor.
          if (callback) callback(type, text.c_str());
        });
  }

  ~NetReachabilityMonitorImpl() override {
    watcher_.reset();
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->callback = nullptr;
  }

  void SetCallback(Callback callback) override {
    if (!callback) return;
    const platform::RouteLink link = watcher_->Current();
    int type = 0;
    std::string text;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->callback = callback;
      type = state_->Take(link);
      state_->last_type = type;
      text = state_->Text();
    }
    callback(type, text.c_str());
  }

  int GetNetworkType() override {
    const platform::RouteLink link = watcher_->Current();
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->Take(link);
  }

 private:
  std::shared_ptr<NetState> state_;
  std::unique_ptr<platform::RouteLinkWatcher> watcher_;
};

// Process-wide power state: one callback slot and the suspended flag.
struct PowerState {
  std::mutex mutex;
  DeviceStatusMonitor::Callback callback;
  std::atomic<bool> suspended{false};
};

PowerState& Power() {
  static PowerState* state = new PowerState();  // lives until the process ends
  return *state;
}

class DeviceStatusMonitorImpl : public DeviceStatusMonitor {
 public:
  DeviceStatusMonitorImpl() {
    std::string why;
    watcher_ = platform::SleepSignalWatcher::Create(
        [](bool going_to_sleep) {
          OnPowerEvent(going_to_sleep ? kPowerEventSuspend : kPowerEventResume);
        },
        &why);
    if (!watcher_) {
      VD_LOG(kLogInfo) << "device status monitor: no suspend/resume signal (" << why
                       << "), the state stays awake";
    }
  }

  void SetCallback(Callback callback) override {
    PowerState& power = Power();
    std::unique_lock<std::mutex> lock(power.mutex);
    power.callback = callback;
    lock.unlock();
    if (callback) callback(power.suspended.load() ? kSleep : kAwake);
  }

 private:
  std::unique_ptr<platform::SleepSignalWatcher> watcher_;
};

}  // namespace

std::unique_ptr<NetReachabilityMonitor> NetReachabilityMonitor::Create() {
  return CreateWith(platform::OpenRouteNetlink(platform::RouteWatchGroups()),
                    platform::OpenRouteNetlink(0), std::string());
}

std::unique_ptr<NetReachabilityMonitor> NetReachabilityMonitor::CreateWith(
    std::unique_ptr<platform::NetlinkTransport> events,
    std::unique_ptr<platform::NetlinkTransport> requests, const std::string& sysfs_root) {
  return std::make_unique<NetReachabilityMonitorImpl>(std::move(events), std::move(requests),
                                                      sysfs_root);
}

std::unique_ptr<DeviceStatusMonitor> DeviceStatusMonitor::Create() {
  return std::make_unique<DeviceStatusMonitorImpl>();
}

void DeviceStatusMonitor::OnPowerEvent(int event) {
  PowerState& power = Power();
  int state = 0;
  if (event == kPowerEventSuspend) {
    power.suspended.store(true);
    state = kSleep;
  } else if (event == kPowerEventResume) {
    power.suspended.store(false);
    state = kAwake;
  } else {
    return;
  }
  Callback callback;
  {
    std::lock_guard<std::mutex> lock(power.mutex);
    callback = power.callback;
  }
  if (callback) callback(state);
}

}  // namespace vedodado
