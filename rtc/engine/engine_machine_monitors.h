// The machine observers an engine keeps while it lives: the network-type
// monitor and the power-state monitor. Their reports move to the engine's
// worker queue, where the engine keeps the values of its event-log common
// part: network type + 1 (0 unknown, 1 disconnected, 2 LAN, 3 Wi-Fi), the
// Wi-Fi band (for Wi-Fi only) and the device status (1 sleep, 2 awake).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class DeviceStatusMonitor;
class EngineContext;
class NetReachabilityMonitor;
class StopWatchLogger;

class EngineMachineMonitors : public AliveGuard {
 public:
  explicit EngineMachineMonitors(std::shared_ptr<EngineContext> context);
  ~EngineMachineMonitors() override;

  // Creates both monitors (stop-watch phases "init net reachability" and
  // "init device status monitor"). Runs on the worker queue.
  void Start(StopWatchLogger* watch);
  // The engine's shutdown ends the network-type monitor; the power-state
  // monitor goes with this object. Runs on the worker queue.
  void StopNetworkMonitor();
  bool has_network_monitor() const { return net_monitor_ != nullptr; }
  bool has_device_monitor() const { return device_monitor_ != nullptr; }

  // Worker queue: names the type ("DISCONNECTED", "LAN", "WIFI", "UNKNOWN"
  // for a negative type), logs it with the adapter text and keeps the
  // event-log values.
  void SetNetworkType(int32_t type, const std::string& extra_info);
  void SetDeviceStatus(int32_t state);

  // Told every network type after the monitors' own bookkeeping (the engine
  // kit). Set before Start.
  using NetworkTypeListener = std::function<void(int32_t type, const std::string& extra_info)>;
  void SetNetworkTypeListener(NetworkTypeListener listener) {
    network_type_listener_ = std::move(listener);
  }

  int32_t common_network_type() const { return common_network_type_.load(); }
  int32_t wifi_band() const { return wifi_band_.load(); }
  int32_t device_status() const { return device_status_.load(); }

  static const char* NetworkTypeName(int32_t type);

 private:
  NetworkTypeListener network_type_listener_;
  std::shared_ptr<EngineContext> context_;
  std::unique_ptr<NetReachabilityMonitor> net_monitor_;
  std::unique_ptr<DeviceStatusMonitor> device_monitor_;
  std::atomic<int32_t> common_network_type_{0};
  std::atomic<int32_t> wifi_band_{0};
  std::atomic<int32_t> device_status_{0};
};

}  // namespace vedodado
