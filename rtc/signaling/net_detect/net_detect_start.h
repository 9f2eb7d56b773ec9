// The connection manager's network detection: the factory that makes the
// detectors, the detectors made from the signaling configuration at the
// manager's construction, and the start of a detection pass when the
// signaling connection gets into trouble (a channel's ICE disconnected, or
// the connection interrupted). The detectors report on their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtc/signaling/net_detect/http_detector.h"
#include "rtc/signaling/net_detect/lan_traceroute_detector.h"

namespace vedodado {

class EngineContext;
class SignalingContext;
class TaskQueue;
struct SignalingClientConfig;

class NetDetectorFactory {
 public:
  virtual ~NetDetectorFactory() = default;
  virtual std::unique_ptr<HttpDetector> CreateHttpDetector(std::shared_ptr<EngineContext> context,
                                                           std::shared_ptr<TaskQueue> queue,
                                                           HttpClientFactory* http_factory,
                                                           HttpIoService* factory_arg,
                                                           uint32_t interval_ms);
  virtual std::unique_ptr<NetDetectorInterface> CreateLanTracerouteDetector(
      std::shared_ptr<EngineContext> context, const LanNetDetectInfo& config,
      const std::string& target);
};

// What the access cache knows that detection needs.
struct NetDetectCacheView {
  // The node information holds at least one node.
  bool has_nodes = false;
  // The first address of the first node's public addresses; empty when it
  // has none.
  std::string first_node_ip;
  // The host of the first cached dispatch domain; empty when none is cached.
  std::string first_dispatch_host;
};

class AccessCache;
// The view of what the access cache holds now.
NetDetectCacheView NetDetectCacheViewOf(const AccessCache& cache);

inline constexpr uint32_t kNetDetectTimeoutMs = 6000;

class NetDetection {
 public:
  NetDetection(std::shared_ptr<EngineContext> context, std::shared_ptr<TaskQueue> queue,
               HttpClientFactory* http_factory, HttpIoService* factory_arg,
               std::unique_ptr<NetDetectorFactory> factory = nullptr);
  ~NetDetection();

  // Makes (or drops) the two detectors as the configuration says. The LAN
  // detector starts its first run at once.
  void CreateNetDetectors(const SignalingClientConfig& config, const NetDetectCacheView& cache);
  // Starts the LAN detector and an HTTPS pass over the configured URLs and
  // the dispatch service's ping URL. Runs on the queue.
  void MaybeStartNetDetect(const SignalingClientConfig& config, const NetDetectCacheView& cache,
                           const SignalingContext& signaling);

  HttpDetector* http_detector() const { return http_detector_.get(); }
  NetDetectorInterface* lan_detector() const { return lan_detector_.get(); }

 private:
  std::shared_ptr<EngineContext> context_;
  std::shared_ptr<TaskQueue> queue_;
  HttpClientFactory* http_factory_;
  HttpIoService* factory_arg_;
  std::unique_ptr<NetDetectorFactory> factory_;
  std::unique_ptr<HttpDetector> http_detector_;
  std::unique_ptr<NetDetectorInterface> lan_detector_;
};

}  // namespace vedodado
