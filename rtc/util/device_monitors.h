// Observers of the machine that every engine starts:
// NetReachabilityMonitor tells which kind of link reaches the Internet
// (0 none, 1 wired, 2 Wi-Fi, -1 other) whenever that changes;
// DeviceStatusMonitor tells whether the system is going to sleep (1) or is
// awake (2).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {
class NetlinkTransport;
}

namespace vedodado {

class NetReachabilityMonitor {
 public:
  // (network type, "system_type:" + the adapter type last matched)
  using Callback = std::function<void(int, const char*)>;

  virtual ~NetReachabilityMonitor() = default;
  // Stores the callback and calls it at once with the current type; an empty
  // callback is ignored. Later calls come from the monitor's thread, only
  // when the type changes.
  virtual void SetCallback(Callback callback) = 0;
  virtual int GetNetworkType() = 0;

  // On the live system (rtnetlink, /sys).
  static std::unique_ptr<NetReachabilityMonitor> Create();
  // On given route sockets and sysfs root (tests); a null events transport
  // makes a monitor that never calls back after SetCallback.
  static std::unique_ptr<NetReachabilityMonitor> CreateWith(
      std::unique_ptr<platform::NetlinkTransport> events,
      std::unique_ptr<platform::NetlinkTransport> requests, const std::string& sysfs_root);
};

class DeviceStatusMonitor {
 public:
  using Callback = std::function<void(int)>;
  static constexpr int kSleep = 1;
  static constexpr int kAwake = 2;

  virtual ~DeviceStatusMonitor() = default;
  // Replaces the process-wide callback and calls the given one once with the
  // current state; an empty callback empties the slot and is not called.
  virtual void SetCallback(Callback callback) = 0;

  // Listens for the system's suspend and resume while it lives. Where the
  // system offers no such signal the monitor only answers the state.
  static std::unique_ptr<DeviceStatusMonitor> Create();

  // The notification routine: power event 4 (suspending) sets the
  // process-wide suspended flag and reports 1, 7 (resumed) clears it and
  // reports 2; other events change nothing.
  static void OnPowerEvent(int event);
  static constexpr int kPowerEventSuspend = 4;
  static constexpr int kPowerEventResume = 7;
};

}  // namespace vedodado
