#include "rtc/engine/startup_tables.h"

namespace vedodado {
namespace {

constexpr std::string_view kNetworkTypeNames[] = {
    "NetworkTypeUnknown",  "NetworkTypeDisconnected", "NetworkTypeLAN",
    "NetworkTypeWIFI",     "NetworkTypeMobile2G",     "NetworkTypeMobile3G",
    "NetworkTypeMobile4G", "NetworkTypeMobile5G",
};  // types -1 .. 6

constexpr std::string_view kRestartReasonNames[] = {
    "unknown", "ice_failed", "network_changed", "select_timeout", "peer_request", "start_failed",
};

constexpr std::string_view kStopReasonNames[] = {
    "user_cancel",      "start_p2p",      "stop_p2p",    "ice_failed",
    "peer_leave",       "wrong_encryption", "select_timeout", "bad_network",
    "network_changed",  "start_failed",   "peer_restart", "unknown",
};

constexpr std::string_view kControlStatusNames[] = {
    "kControlMessagerStatusInited", "kControlMessagerStatusIdle", "kControlMessagerStatusExecute"};

template <size_t N>
std::optional<std::string_view> At(const std::string_view (&table)[N], int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(N)) return std::nullopt;
  return table[index];
}

}  // namespace

std::optional<std::string_view> NetworkTypeName(int32_t type) {
  return At(kNetworkTypeNames, static_cast<int64_t>(type) + 1);
}

std::string_view P2PRestartReasonName(int32_t reason) {
  return At(kRestartReasonNames, reason).value_or("unknown");
}

std::string_view P2PStopReasonName(int32_t reason) {
  return At(kStopReasonNames, reason).value_or("unknown");
}

std::optional<std::string_view> TranscodingControlStatusName(int32_t status) {
  return At(kControlStatusNames, status);
}

void TranscodingRegistry::Set(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[key] = value;
}

std::optional<std::string> TranscodingRegistry::Find(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

bool TranscodingRegistry::Erase(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.erase(key) > 0;
}

size_t TranscodingRegistry::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

TranscodingRegistry& ServerTranscodingRegistry() {
  static auto* registry = new TranscodingRegistry();
  return *registry;
}

TranscodingRegistry& LocalTranscodingRegistry() {
  static auto* registry = new TranscodingRegistry();
  return *registry;
}

}  // namespace vedodado
