// A short ICMP traceroute through the local network towards an access node:
// TTL 1, 2, … up to a maximum, a few probes per TTL, ending when an answer
// comes from outside the private IPv4 ranges, when the first three probes of
// a TTL are lost, or when told to stop. Each run has a thread of its own and
// reports its start and its end (with the hops as JSON) to the event
// reporter. Runs start at construction, on Start, and when the room reports
// a send-side network quality at or above the threshold (bus event 0x10028).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "rtc/signaling/net_detect/icmp_echo.h"
#include "rtc/signaling/signaling_client_config.h"
#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class BusEvent;
class EngineContext;

// The "lanNetDetectInfo" section of the signaling configuration.
using LanNetDetectInfo = SignalingClientConfig::LanNetDetect;

// What the connection manager holds of a detector.
class NetDetectorInterface {
 public:
  virtual ~NetDetectorInterface() = default;
  virtual void Start() = 0;
};

struct TracerouteHop {
  float last_rtt = 0.0f;
  float min_rtt = 0.0f;
  float avg_rtt = 0.0f;
  float max_rtt = 0.0f;
  float loss_rate = 0.0f;
  uint32_t sent_packets = 0;
  int32_t index = 0;
  std::string ip = "*";
};

// "0.50" for 0.5: fixed notation with two decimals.
std::string FormatFixed2(float value);

class LANTracerouteDetector : public OwnerGuard, public NetDetectorInterface {
 public:
  LANTracerouteDetector(std::shared_ptr<EngineContext> context, const LanNetDetectInfo& config,
                        const std::string& target);
  // With another echo routine (tests, other backings).
  LANTracerouteDetector(std::shared_ptr<EngineContext> context, const LanNetDetectInfo& config,
                        const std::string& target, IcmpEchoFunction echo);
  ~LANTracerouteDetector() override;

  void Start() override;
  void OnNetTxQosQuality(const BusEvent& event);
  bool IsRunning() const { return running_.load(); }

 private:
  void RunTraceroute();
  void LogDetectBegin(const std::string& config_id);
  void LogDetectEnd(const std::string& config_id, int32_t code, const std::string& reason,
                    const std::string& result, int64_t elapsed_ms);

  std::shared_ptr<EngineContext> context_;
  LanNetDetectInfo config_;
  std::string target_;
  IcmpEchoFunction echo_;
  std::string listener_name_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace vedodado
