#include "rtc/signaling/config_stores.h"

#include <json/json.h>

#include <atomic>

#include "rtc/signaling/signaling_json.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"

namespace vedodado {
namespace {

std::atomic<bool> g_quic_get_access{false};
std::atomic<bool> g_kcp_get_access{false};
std::atomic<bool> g_network_detect{true};
std::atomic<bool> g_kcp_data_channel{false};

constexpr char kHostListKey[] = "configHostlist";

}  // namespace

bool ConfigInfoStore::Load() {
  const std::string text = basic::PersistentCache::GetValue(key_);
  SignalingClientConfig::Parse(config_, text);
  return !text.empty();
}

void ConfigInfoStore::Set(const SignalingClientConfig& config) {
  config_ = config;
  basic::PersistentCache::SetValue(key_, SignalingClientConfig::ToJson(config_), 0, -1);
}

bool ConfigHostStore::Load() {
  const std::string text = basic::PersistentCache::GetValue(key_);
  hosts_.clear();
  Json::Value root;
  if (signaling::ParseJson(text, root) && root.isObject()) {
    signaling::ReadStringList(root, kHostListKey, hosts_);
  }
  return !text.empty();
}

void ConfigHostStore::SetHosts(const std::vector<std::string>& hosts) {
  hosts_ = hosts;
  Write();
}

void ConfigHostStore::Write() {
  Json::Value root(Json::objectValue);
  Json::Value list(Json::arrayValue);
  for (const std::string& host : hosts_) list.append(host);
  root[kHostListKey] = std::move(list);
  basic::PersistentCache::SetValue(key_, signaling::CompactText(root), 0, -1);
}

std::unique_ptr<ConfigInfoStore> ConfigStoreFactory::CreateConfigInfoStore(const std::string& key) {
  return std::make_unique<ConfigInfoStore>(key);
}

std::unique_ptr<ConfigHostStore> ConfigStoreFactory::CreateConfigHostStore(const std::string& key) {
  return std::make_unique<ConfigHostStore>(key);
}

void SetDefaultEnableQuicGetAccess() { g_quic_get_access = true; }
void SetDefaultEnableKcpGetAccess() { g_kcp_get_access = true; }
void SetDefaultEnableNetworkDetect() { g_network_detect = true; }
void SetDefaultEnableKcpDataChannel() { g_kcp_data_channel = true; }

DefaultSwitches GetDefaultSwitches() {
  DefaultSwitches s;
  s.quic_get_access = g_quic_get_access;
  s.kcp_get_access = g_kcp_get_access;
  s.network_detect = g_network_detect;
  s.kcp_data_channel = g_kcp_data_channel;
  return s;
}

}  // namespace vedodado
