// The wireless link's frequency band and signal level (engine component 41).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/system_info.h"

namespace platform {
class NetlinkTransport;
}

namespace vedodado {

class EngineContext;

// 0 unknown, 1 2.4 GHz, 2 5 GHz (the event log's Wi-Fi frequency values).
constexpr int32_t kWifiBandUnknown = 0;
constexpr int32_t kWifiBand24GHz = 1;
constexpr int32_t kWifiBand5GHz = 2;

bool IsValidWifiSignalLevel(int32_t dbm);  // -100 .. -30
bool IsWifiBand24GHz(uint32_t mhz);        // 2412 .. 2484
bool IsWifiBand5GHz(uint32_t mhz);         // 5160 .. 5865

class WlanMonitorInterface {
 public:
  virtual ~WlanMonitorInterface() = default;
  virtual int32_t GetFrequencyBand() = 0;
  // dBm from -100 to -30, else 0.
  virtual int32_t GetSignalStrength() = 0;
};

class WlanMonitorImpl : public WlanMonitorInterface {
 public:
  // Opens generic-netlink sockets as it needs them, one per question.
  using TransportFactory = std::function<std::unique_ptr<platform::NetlinkTransport>()>;

  WlanMonitorImpl();
  // Reads under `root` and asks nl80211 through `transports` (tests).
  WlanMonitorImpl(platform::SystemRoot root, TransportFactory transports);
  ~WlanMonitorImpl() override;

  int32_t GetFrequencyBand() override;
  int32_t GetSignalStrength() override;

 private:
  platform::SystemRoot root_;
  TransportFactory transports_;
};

// The engine's monitor, made and registered on first use; null without a
// context.
std::shared_ptr<WlanMonitorInterface> GetWlanMonitor(const std::shared_ptr<EngineContext>& context);

}  // namespace vedodado
