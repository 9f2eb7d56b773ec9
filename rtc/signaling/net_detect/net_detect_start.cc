#include "rtc/signaling/net_detect/net_detect_start.h"

#include <optional>
#include <utility>

#include "rtc/signaling/access_cache.h"
#include "rtc/signaling/signaling_client_config.h"
#include "rtc/signaling/signaling_context.h"
#include "rtc/signaling/signaling_manager_http.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

constexpr char kNetDetectStartConnTag[] = "Conn";
constexpr char kPingPath[] = "/dispatch/v1/Ping";

}  // namespace

NetDetectCacheView NetDetectCacheViewOf(const AccessCache& cache) {
  NetDetectCacheView view;
  const AccessNodesInfo& nodes = cache.GetNodes();
  view.has_nodes = !nodes.nodes.empty();
  if (view.has_nodes && !nodes.nodes.front().public_ips.empty()) {
    view.first_node_ip = nodes.nodes.front().public_ips.front().ip;
  }
  const AccessDomainList& domains = cache.GetDispatchDomains();
  if (!domains.domains.empty()) view.first_dispatch_host = domains.domains.front().host;
  return view;
}

std::unique_ptr<HttpDetector> NetDetectorFactory::CreateHttpDetector(
    std::shared_ptr<EngineContext> context, std::shared_ptr<TaskQueue> queue,
    HttpClientFactory* http_factory, HttpIoService* factory_arg, uint32_t interval_ms) {
  return std::make_unique<HttpDetector>(std::move(context), std::move(queue), http_factory,
                                        factory_arg, interval_ms);
}

std::unique_ptr<NetDetectorInterface> NetDetectorFactory::CreateLanTracerouteDetector(
    std::shared_ptr<EngineContext> context, const LanNetDetectInfo& config,
    const std::string& target) {
  return std::make_unique<LANTracerouteDetector>(std::move(context), config, target);
}

NetDetection::NetDetection(std::shared_ptr<EngineContext> context, std::shared_ptr<TaskQueue> queue,
                           HttpClientFactory* http_factory, HttpIoService* factory_arg,
                           std::unique_ptr<NetDetectorFactory> factory)
    : context_(std::move(context)),
      queue_(std::move(queue)),
      http_factory_(http_factory),
      factory_arg_(factory_arg),
      factory_(factory ? std::move(factory) : std::make_unique<NetDetectorFactory>()) {}

NetDetection::~NetDetection() {
  lan_detector_.reset();
  http_detector_.reset();
}

void NetDetection::CreateNetDetectors(const SignalingClientConfig& config,
                                      const NetDetectCacheView& cache) {
  http_detector_.reset();
  if (config.net_detect_info.enable_net_detect) {
    http_detector_ = factory_->CreateHttpDetector(
        context_, queue_, http_factory_, factory_arg_,
        static_cast<uint32_t>(config.net_detect_info.net_detect_interval));
  }
  lan_detector_.reset();
  if (config.lan_net_detect_info.enable_net_detect && cache.has_nodes) {
    lan_detector_ =
        factory_->CreateLanTracerouteDetector(context_, config.lan_net_detect_info, cache.first_node_ip);
  }
}

void NetDetection::MaybeStartNetDetect(const SignalingClientConfig& config,
                                       const NetDetectCacheView& cache,
                                       const SignalingContext& signaling) {
  if (lan_detector_) lan_detector_->Start();
  if (!http_detector_) return;
  std::vector<std::string> urls = config.net_detect_info.net_detect_hosts;
  if (!cache.first_dispatch_host.empty()) {
    urls.push_back("https://" + cache.first_dispatch_host + kPingPath);
  } else {
    const HostList hosts = signaling.GetAccessHosts();
    if (!hosts.empty()) urls.push_back("https://" + hosts.front() + kPingPath);
  }
  // The "http" entry first, then the "https" one; never the SOCKS5 entry.
  std::shared_ptr<SignalingProxyInfo> proxy = signaling.GetProxyInfo(kSignalingProxyHttp);
  if (!proxy) proxy = signaling.GetProxyInfo(kSignalingProxyHttps);
  std::optional<ProxyInfo> setting;
  if (proxy) setting = ToHttpProxy(*proxy);
  if (!http_detector_->Start(kNetDetectTimeoutMs, urls, setting)) {
    LogMessage(kLogInfo, VD_FROM_HERE, "vedodado::ICEConnectionManager::MaybeStartNetDetect",
               kNetDetectStartConnTag)
        << "Net detect start failed.";
  }
}

}  // namespace vedodado
