#include "rtc/signaling/net_detect/http_detector.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/log_capture.h"
#include "tests/rtc/signaling/net_detect_test_support.h"

using vedodado::testing::FakeHttpFactory;
using vedodado::testing::FakeRequest;

namespace vedodado {
namespace {

class HttpDetectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue_ = std::make_shared<TaskQueue>(-1, "rtc_signaling_queue");
    queue_->Start();
  }
  void TearDown() override {
    OnQueue([this] { detector_.reset(); });
    queue_->Stop();
  }
  void Make(uint32_t interval_ms) {
    OnQueue([&] {
      detector_ = std::make_unique<HttpDetector>(nullptr, queue_, &factory_, nullptr, interval_ms);
    });
  }
  void OnQueue(std::function<void()> task) { queue_->PostTaskAndWait(VD_FROM_HERE, std::move(task)); }
  bool StartPass(const std::vector<std::string>& urls,
                 const std::optional<ProxyInfo>& proxy = std::nullopt) {
    bool started = false;
    OnQueue([&] { started = detector_->Start(6000, urls, proxy); });
    return started;
  }
  // Calls a client callback from a thread of its own.
  static void FromClientThread(std::function<void()> call) { std::thread(std::move(call)).join(); }
  size_t Pending() {
    size_t n = 0;
    OnQueue([&] { n = detector_->PendingRequests(); });
    return n;
  }

  testing::NetDetectReportRecorder recorder_;
  FakeHttpFactory factory_;
  std::shared_ptr<TaskQueue> queue_;
  std::unique_ptr<HttpDetector> detector_;
};

TEST(HttpDetectorHostTest, HostIsTheTextAfterHttpsUpToTheFirstSlash) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {
      {"https://h.example/dispatch/v1/Ping", "h.example"},
      {"https://h.example", "h.example"},
      {"https://10.0.0.1:8443/a/b", "10.0.0.1:8443"},
      {"http://h.example/x", "http:"},
      {"h.example/x", "h.example"},
      {"https:/", "https:"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HttpDetector::HostFromUrl(c.url), c.host) << c.url;
}

TEST_F(HttpDetectorTest, PassReportsEveryRequestAndItsPhasesAndResult) {
  Make(300000);
  ASSERT_TRUE(StartPass({"https://a.example/dispatch/v1/Ping", "https://b.example"}));
  auto requests = factory_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_TRUE(recorder_.WaitFor(2));
  auto stage1 = recorder_.Stage(1);
  ASSERT_EQ(stage1.size(), 2u);
  // One group, requests issued in config id order.
  EXPECT_EQ(stage1[0].group_config_id, stage1[1].group_config_id);
  EXPECT_EQ(stage1[0].group_config_id.size(), 32u);
  EXPECT_LT(stage1[0].config_id, stage1[1].config_id);
  for (const auto& r : stage1) {
    EXPECT_EQ(r.detect_method, 1);
    EXPECT_EQ(r.code, 0);
  }
  std::shared_ptr<FakeRequest> ping;
  std::shared_ptr<FakeRequest> bare;
  for (auto& r : requests) (r->host == "a.example" ? ping : bare) = r;
  ASSERT_TRUE(ping && bare);
  EXPECT_EQ(ping->url, "https://a.example/dispatch/v1/Ping");
  EXPECT_EQ(bare->host, "b.example");
  EXPECT_EQ(ping->timeout_ms, 6000);
  EXPECT_FALSE(ping->proxy_set);

  FromClientThread([&] {
    ping->phase(ping->url, IHttpClient::kDnsResolved, 12, "");
    ping->phase(ping->url, IHttpClient::kTcpConnected, 40, "");
    ping->phase(ping->url, IHttpClient::kTlsHandshaked, 95, "");
    ping->phase(ping->url, IHttpClient::kQuicConnected, 7, "");
    ping->phase(ping->url, IHttpClient::kServerResponse, 130, "");
    ping->result(200, "pong");
  });
  FromClientThread([&] { bare->result(404, "Not Found"); });
  ASSERT_TRUE(recorder_.WaitFor(4));
  auto stage2 = recorder_.Stage(2);
  ASSERT_EQ(stage2.size(), 2u);
  const NetDetectReport& ok = stage2[0].host == "a.example" ? stage2[0] : stage2[1];
  const NetDetectReport& missing = stage2[0].host == "a.example" ? stage2[1] : stage2[0];
  EXPECT_EQ(ok.code, 200);
  EXPECT_EQ(ok.reason, "Http Detect Succeed!");
  EXPECT_EQ(ok.message,
            "{\"dns_resolved\":12,\"server_response\":130,\"tcp_connected\":40,"
            "\"tls_handshaked\":95}\n");
  EXPECT_GE(ok.elapsed_ms, 0);
  EXPECT_EQ(missing.code, 404);
  EXPECT_EQ(missing.reason, "Not Found");
  EXPECT_EQ(missing.message, "null\n");
  EXPECT_EQ(Pending(), 0u);
}

TEST_F(HttpDetectorTest, PassesAreRefusedInsideTheIntervalAndWithoutUrls) {
  Make(300000);
  EXPECT_FALSE(StartPass({}));
  ASSERT_TRUE(StartPass({"https://a.example"}));
  EXPECT_FALSE(StartPass({"https://b.example"}));
  EXPECT_EQ(factory_.Requests().size(), 1u);
  EXPECT_EQ(Pending(), 1u);
}

TEST_F(HttpDetectorTest, UnansweredRequestIsIssuedAgainWithTheNextPass) {
  Make(0);
  ASSERT_TRUE(StartPass({"https://a.example"}));
  ASSERT_TRUE(StartPass({"https://b.example"}));
  auto requests = factory_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]->gets, 2);
  EXPECT_EQ(requests[1]->gets, 1);
  ASSERT_TRUE(recorder_.WaitFor(3));
  auto stage1 = recorder_.Stage(1);
  ASSERT_EQ(stage1.size(), 3u);
  EXPECT_NE(stage1[0].group_config_id, stage1[1].group_config_id);
  EXPECT_EQ(stage1[1].group_config_id, stage1[2].group_config_id);
}

TEST_F(HttpDetectorTest, ProxyReachesEveryClient) {
  Make(0);
  ProxyInfo proxy;
  proxy.host = "proxy.example";
  proxy.port = 3128;
  proxy.type = 3;
  ASSERT_TRUE(StartPass({"https://a.example", "https://b.example"}, proxy));
  for (auto& r : factory_.Requests()) {
    EXPECT_TRUE(r->proxy_set);
    EXPECT_EQ(r->proxy.host, "proxy.example");
  }
}

TEST_F(HttpDetectorTest, LateCallbacksForAnsweredRequestsAreLoggedAndDropped) {
  vedodado::testing::LogCapture log;
  Make(0);
  ASSERT_TRUE(StartPass({"https://a.example"}));
  auto request = factory_.Requests().at(0);
  auto result = request->result;
  auto phase = request->phase;
  FromClientThread([&] { result(200, ""); });
  ASSERT_TRUE(recorder_.WaitFor(2));
  FromClientThread([&] {
    result(200, "");
    phase("u", IHttpClient::kDnsResolved, 1, "");
  });
  OnQueue([] {});
  EXPECT_EQ(log.Matching("Net detect result callback, detect_method: HTTPS, no configure id: ").size(),
            1u);
  EXPECT_EQ(log.Matching("Net detect phase callback, detect_method: HTTPS, no configure id: ").size(),
            1u);
  EXPECT_EQ(recorder_.Reports().size(), 2u);
}

TEST_F(HttpDetectorTest, CallbacksAfterDestructionDoNothing) {
  Make(0);
  ASSERT_TRUE(StartPass({"https://a.example"}));
  auto request = factory_.Requests().at(0);
  auto result = request->result;
  OnQueue([this] { detector_.reset(); });
  FromClientThread([&] { result(200, "late"); });
  OnQueue([] {});
  EXPECT_TRUE(recorder_.Stage(2).empty());
}

}  // namespace
}  // namespace vedodado
