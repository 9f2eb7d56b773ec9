#include "rtc/util/wlan_monitor/wlan_monitor_impl.h"

#include <mutex>
#include <utility>

#include "platform/wireless_link.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {

namespace {
constexpr char kWlanMonitorImplTag[] = "WlanMonitor";
}

bool IsValidWifiSignalLevel(int32_t dbm) {
  return static_cast<uint32_t>(dbm + 100) < 71u;
}
bool IsWifiBand24GHz(uint32_t mhz) { return mhz - 2412u < 73u; }
bool IsWifiBand5GHz(uint32_t mhz) { return mhz - 5160u < 706u; }

WlanMonitorImpl::WlanMonitorImpl()
    : WlanMonitorImpl(platform::SystemRoot{}, []() { return platform::OpenGenericNetlink(); }) {}

WlanMonitorImpl::WlanMonitorImpl(platform::SystemRoot root, TransportFactory transports)
    : root_(std::move(root)), transports_(std::move(transports)) {}

WlanMonitorImpl::~WlanMonitorImpl() = default;

int32_t WlanMonitorImpl::GetFrequencyBand() {
  platform::WirelessLink link;
  std::string error;
  if (!platform::FindConnectedWireless(root_, &link, &error)) {
    VD_LOG_FN(kLogInfo, kWlanMonitorImplTag, "vedodado::WlanMonitorImpl::GetFrequencyBand")
        << "GetWlanConnectionInfo rror:" << error;
    return kWifiBandUnknown;
  }
  std::unique_ptr<platform::NetlinkTransport> transport = transports_ ? transports_() : nullptr;
  const uint32_t mhz = platform::ReadInterfaceFrequencyMhz(transport.get(), link.interface_name);
  if (mhz == 0) {
    VD_LOG_FN(kLogInfo, kWlanMonitorImplTag, "vedodado::WlanMonitorImpl::GetFrequencyBand")
        << "WlanGetNetworkBssList error, can't get bss list";
    return kWifiBandUnknown;
  }
  if (IsWifiBand5GHz(mhz)) return kWifiBand5GHz;
  if (IsWifiBand24GHz(mhz)) return kWifiBand24GHz;
  return kWifiBandUnknown;
}

int32_t WlanMonitorImpl::GetSignalStrength() {
  platform::WirelessLink link;
  if (!platform::FindConnectedWireless(root_, &link, nullptr)) return 0;
  return IsValidWifiSignalLevel(link.level_dbm) ? link.level_dbm : 0;
}

std::shared_ptr<WlanMonitorInterface> GetWlanMonitor(const std::shared_ptr<EngineContext>& context) {
  if (!context) return nullptr;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (auto existing = context->GetComponentAs<WlanMonitorInterface>(kComponentWlanMonitor)) {
    return existing;
  }
  std::shared_ptr<WlanMonitorInterface> monitor = std::make_shared<WlanMonitorImpl>();
  context->SetComponent<WlanMonitorInterface>(kComponentWlanMonitor, monitor);
  return monitor;
}

}  // namespace vedodado
