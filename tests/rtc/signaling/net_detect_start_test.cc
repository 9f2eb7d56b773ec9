#include "rtc/signaling/net_detect/net_detect_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "rtc/signaling/access_cache.h"
#include "rtc/signaling/signaling_client_config.h"
#include "rtc/signaling/signaling_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/log_capture.h"
#include "tests/rtc/signaling/net_detect_test_support.h"

namespace vedodado {
namespace {

using testing::FakeHttpFactory;

struct LanRecord {
  int starts = 0;
};

class CountingLanDetector : public NetDetectorInterface {
 public:
  explicit CountingLanDetector(std::shared_ptr<LanRecord> record) : record_(std::move(record)) {}
  void Start() override { ++record_->starts; }

 private:
  std::shared_ptr<LanRecord> record_;
};

// Makes real HTTPS detectors and records the LAN detectors it is asked for.
class RecordingFactory : public NetDetectorFactory {
 public:
  std::unique_ptr<NetDetectorInterface> CreateLanTracerouteDetector(
      std::shared_ptr<EngineContext>, const LanNetDetectInfo& config,
      const std::string& target) override {
    lan_configs.push_back(config);
    targets.push_back(target);
    return std::make_unique<CountingLanDetector>(lan);
  }
  std::vector<LanNetDetectInfo> lan_configs;
  std::vector<std::string> targets;
  std::shared_ptr<LanRecord> lan = std::make_shared<LanRecord>();
};

class NetDetectStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue_ = std::make_shared<TaskQueue>(-1, "rtc_signaling_queue");
    queue_->Start();
    auto factory = std::make_unique<RecordingFactory>();
    factory_ = factory.get();
    OnQueue([&] {
      detection_ = std::make_unique<NetDetection>(nullptr, queue_, &http_, nullptr,
                                                  std::move(factory));
    });
  }
  void TearDown() override {
    OnQueue([this] { detection_.reset(); });
    queue_->Stop();
  }
  void OnQueue(std::function<void()> task) { queue_->PostTaskAndWait(VD_FROM_HERE, std::move(task)); }
  void Create(const NetDetectCacheView& cache) {
    OnQueue([&] { detection_->CreateNetDetectors(config_, cache); });
  }
  void Detect(const NetDetectCacheView& cache) {
    OnQueue([&] { detection_->MaybeStartNetDetect(config_, cache, signaling_); });
  }
  std::vector<std::string> Urls() {
    std::vector<std::string> urls;
    for (auto& r : http_.Requests()) urls.push_back(r->url);
    std::sort(urls.begin(), urls.end());
    return urls;
  }

  testing::NetDetectReportRecorder recorder_;
  SignalingClientConfig config_;
  SignalingContext signaling_;
  FakeHttpFactory http_;
  RecordingFactory* factory_ = nullptr;
  std::shared_ptr<TaskQueue> queue_;
  std::unique_ptr<NetDetection> detection_;
};

TEST_F(NetDetectStartTest, DisconnectionPingsTheFirstDispatchDomainOncePerInterval) {
  vedodado::testing::LogCapture log;
  NetDetectCacheView cache;
  cache.first_dispatch_host = "dispatch.example";
  signaling_.SetCustomAccessHosts({"access.example"});
  Create(cache);
  ASSERT_NE(detection_->http_detector(), nullptr);
  EXPECT_EQ(detection_->lan_detector(), nullptr);
  Detect(cache);
  ASSERT_EQ(Urls(), std::vector<std::string>{"https://dispatch.example/dispatch/v1/Ping"});
  EXPECT_EQ(http_.Requests()[0]->timeout_ms, 6000);
  EXPECT_EQ(http_.Requests()[0]->host, "dispatch.example");
  EXPECT_TRUE(log.Matching("Net detect start failed.").empty());
  Detect(cache);
  EXPECT_EQ(http_.Requests().size(), 1u);
  EXPECT_EQ(log.Matching("Net detect start failed.").size(), 1u);
}

TEST_F(NetDetectStartTest, ConfiguredUrlsAndTheFirstAccessHost) {
  config_.net_detect_info.net_detect_hosts = {"https://one.example/a", "https://two.example/b"};
  signaling_.SetCustomAccessHosts({"first.example", "second.example"});
  Create({});
  Detect({});
  EXPECT_EQ(Urls(), (std::vector<std::string>{"https://first.example/dispatch/v1/Ping",
                                              "https://one.example/a", "https://two.example/b"}));
}

TEST_F(NetDetectStartTest, NothingToRequestIsLogged) {
  vedodado::testing::LogCapture log;
  Create({});
  Detect({});
  EXPECT_TRUE(http_.Requests().empty());
  EXPECT_EQ(log.Matching("Net detect start failed.").size(), 1u);
}

TEST_F(NetDetectStartTest, HttpProxyIsPreferredOverHttps) {
  auto https = std::make_shared<SignalingProxyInfo>();
  https->type = kSignalingProxyHttps;
  https->host = "https-proxy.example";
  auto http = std::make_shared<SignalingProxyInfo>();
  http->type = kSignalingProxyHttp;
  http->host = "http-proxy.example";
  auto socks5 = std::make_shared<SignalingProxyInfo>();
  socks5->type = kSignalingProxySocks5;
  socks5->host = "socks5-proxy.example";
  signaling_.SetProxyInfo(socks5);
  signaling_.SetProxyInfo(https);
  signaling_.SetProxyInfo(http);
  signaling_.SetCustomAccessHosts({"access.example"});
  Create({});
  Detect({});
  ASSERT_EQ(http_.Requests().size(), 1u);
  EXPECT_TRUE(http_.Requests()[0]->proxy_set);
  EXPECT_EQ(http_.Requests()[0]->proxy.host, "http-proxy.example");
  // Without the "http" entry the "https" one is used, never the SOCKS5 one.
  signaling_.RemoveProxyInfo(kSignalingProxyHttp);
  Create({});
  Detect({});
  ASSERT_EQ(http_.Requests().size(), 2u);
  EXPECT_EQ(http_.Requests()[1]->proxy.host, "https-proxy.example");
}

TEST_F(NetDetectStartTest, DetectorsFollowTheConfigurationAndTheCachedNodes) {
  config_.net_detect_info.enable_net_detect = false;
  config_.lan_net_detect_info.enable_net_detect = true;
  config_.lan_net_detect_info.net_detect_max_ttl = 5;
  Create({});
  EXPECT_EQ(detection_->http_detector(), nullptr);
  EXPECT_EQ(detection_->lan_detector(), nullptr);
  EXPECT_TRUE(factory_->targets.empty());

  NetDetectCacheView cache;
  cache.has_nodes = true;
  cache.first_node_ip = "10.20.30.40";
  Create(cache);
  ASSERT_NE(detection_->lan_detector(), nullptr);
  ASSERT_EQ(factory_->targets, std::vector<std::string>{"10.20.30.40"});
  EXPECT_EQ(factory_->lan_configs[0].net_detect_max_ttl, 5);
  EXPECT_TRUE(factory_->lan_configs[0].enable_net_detect);
  Detect(cache);
  EXPECT_EQ(factory_->lan->starts, 1);
  EXPECT_TRUE(http_.Requests().empty());
}

TEST(NetDetectCacheViewTest, FirstNodeAddressAndFirstDispatchDomain) {
  AccessCache cache("net_detect_view");
  NetDetectCacheView empty = NetDetectCacheViewOf(cache);
  EXPECT_FALSE(empty.has_nodes);
  EXPECT_EQ(empty.first_node_ip, "");
  EXPECT_EQ(empty.first_dispatch_host, "");

  AccessNodesInfo nodes;
  AccessNodeInfo without_address;
  AccessNodeInfo with_address;
  with_address.public_ips.resize(2);
  with_address.public_ips[0].ip = "10.1.1.1";
  with_address.public_ips[1].ip = "10.1.1.2";
  nodes.nodes = {without_address, with_address};
  cache.SaveNodes(nodes);
  AccessDomainList domains;
  domains.domains.resize(2);
  domains.domains[0].host = "first.example";
  domains.domains[1].host = "second.example";
  cache.SaveDispatchDomains(domains);
  NetDetectCacheView view = NetDetectCacheViewOf(cache);
  EXPECT_TRUE(view.has_nodes);
  EXPECT_EQ(view.first_node_ip, "");  // the first node has no address
  EXPECT_EQ(view.first_dispatch_host, "first.example");
  std::swap(nodes.nodes[0], nodes.nodes[1]);
  cache.SaveNodes(nodes);
  EXPECT_EQ(NetDetectCacheViewOf(cache).first_node_ip, "10.1.1.1");
}

}  // namespace
}  // namespace vedodado
