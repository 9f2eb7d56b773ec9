// What the probe channel tells its owner (the network probe manager).
#pragma once

#include <cstdint>
#include <string>

namespace vedodado {

struct AccessNodesInfo;

class NetworkProbeConnectionObserver {
 public:
  virtual ~NetworkProbeConnectionObserver() = default;
  virtual void OnProbeConnecting() {}
  virtual void OnProbeReconnecting() {}
  virtual void OnProbeConnected(const std::string& connection_id) = 0;
  virtual void OnProbeReconnected(const std::string& connection_id) {
    OnProbeConnected(connection_id);
  }
  virtual void OnProbeDisconnected(int32_t reason) = 0;
  virtual void OnProbeConnectionFailed() {}
  virtual void OnProbeMessage(const std::string& type, const std::string& payload) = 0;
  virtual void OnCurrChannelNodeChange(const AccessNodesInfo& info) = 0;
};

}  // namespace vedodado
