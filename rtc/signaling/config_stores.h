// The two persistent stores of the signaling manager: the signaling client
// configuration ("config_info") and the custom configuration hosts
// ("config_host"), and the factory that makes them. Each store is used from
// one thread at a time by its owner.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rtc/signaling/signaling_client_config.h"

namespace vedodado {

class ConfigInfoStore {
 public:
  explicit ConfigInfoStore(std::string key) : key_(std::move(key)) {}
  virtual ~ConfigInfoStore() = default;

  // Parses the cached text into the record; true when the text was not empty.
  virtual bool Load();
  virtual SignalingClientConfig& Get() { return config_; }
  // Copies the record in and caches its JSON form.
  virtual void Set(const SignalingClientConfig& config);
  // In memory only.
  void ForceQuicGetAccess() { config_.enable_http_quic = true; }
  void ForceKcpGetAccess() { config_.edge_get_access = true; }
  void ForceNetworkDetect() { config_.enable_network_detect = true; }
  void ForceKcpDataChannel() { config_.data_channel_type = 1; }

  const std::string& key() const { return key_; }

 private:
  std::string key_;
  SignalingClientConfig config_;
};

// Stored form: {"configHostlist":[host, ...]}.
// The configuration provider of the connection layer: Get answers the
// current record, read anew at every use.
using SignalingClientConfigStore = ConfigInfoStore;

class ConfigHostStore {
 public:
  explicit ConfigHostStore(std::string key) : key_(std::move(key)) {}
  virtual ~ConfigHostStore() = default;

  // Refills the list from the cache; true when the cached text was not empty.
  virtual bool Load();
  virtual const std::vector<std::string>& Hosts() const { return hosts_; }
  // Replaces the list and writes it through to the cache.
  virtual void SetHosts(const std::vector<std::string>& hosts);
  virtual bool HasHosts() const { return !hosts_.empty(); }
  virtual void Clear() { SetHosts({}); }

  const std::string& key() const { return key_; }

 private:
  void Write();

  std::string key_;
  std::vector<std::string> hosts_;
};

class ConfigStoreFactory {
 public:
  virtual ~ConfigStoreFactory() = default;
  virtual std::unique_ptr<ConfigInfoStore> CreateConfigInfoStore(const std::string& key);
  virtual std::unique_ptr<ConfigHostStore> CreateConfigHostStore(const std::string& key);
};

// Process-wide switches that force configuration fields on whenever the
// cached configuration is loaded. Network detection starts on, the others
// off; nothing clears them.
struct DefaultSwitches {
  bool quic_get_access = false;
  bool kcp_get_access = false;
  bool network_detect = true;
  bool kcp_data_channel = false;
};
void SetDefaultEnableQuicGetAccess();
void SetDefaultEnableKcpGetAccess();
void SetDefaultEnableNetworkDetect();
void SetDefaultEnableKcpDataChannel();
DefaultSwitches GetDefaultSwitches();

}  // namespace vedodado
