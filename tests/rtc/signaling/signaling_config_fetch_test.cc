// The configuration fetch against loopback HTTPS servers with a test
// certificate authority: every host is asked, the first answer that parses
// is stored and cached, bad answers are logged and ignored, and the stored
// configuration is what the next start loads.
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rtc/signaling/signaling_json.h"
#include "src/vexa/base/bus_event_types.h"
#include "tests/fakes/http_test_server.h"
#include "tests/fakes/log_capture.h"
#include "tests/fakes/scoped_temp_dir.h"
#include "tests/fakes/test_pki.h"
#include "tests/rtc/signaling/signaling_test_support.h"

namespace vedodado::testing {
namespace {

using fakes::HttpReply;
using fakes::HttpTestServer;

template <typename Pred>
bool WaitUntil(Pred pred, int timeout_ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

std::string BodyOf(const std::string& request) {
  const size_t split = request.find("\r\n\r\n");
  return split == std::string::npos ? std::string() : request.substr(split + 4);
}

class ConfigFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.valid());
    ASSERT_TRUE(pki_.valid());
    const std::string ca_file = dir_.path() + "/ca.pem";
    ASSERT_TRUE(pki_.WriteCaFile(ca_file));
    setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
    setenv("SSL_CERT_DIR", dir_.path().c_str(), 1);
    cert_ = pki_.Issue({"localhost"}, {"127.0.0.1"});
  }

  std::unique_ptr<HttpTestServer> Serve(HttpTestServer::Handler handler) {
    HttpTestServer::Options options;
    options.tls = true;
    options.cert_pem = cert_.cert_pem;
    options.key_pem = cert_.key_pem;
    auto server = std::make_unique<HttpTestServer>(options, std::move(handler));
    EXPECT_TRUE(server->Start());
    return server;
  }
  static std::string HostOf(const HttpTestServer& server) {
    return "127.0.0.1:" + std::to_string(server.port());
  }
  size_t Responses() { return log_.Matching("Get config response, url: https://").size(); }

  corvane_test::ScopedTempDir dir_;
  fakes::TestPki pki_;
  fakes::TestCertificate cert_;
  LogCapture log_;
};

TEST_F(ConfigFetchTest, FirstParsableAnswerWinsAndTheNextStartLoadsIt) {
  std::atomic<bool> applied{false};
  auto refused = Serve([](const std::string&) { return HttpTestServer::Ok("{}", 500); });
  auto garbled = Serve([](const std::string&) { return HttpTestServer::Ok("not json"); });
  auto good = Serve([](const std::string&) {
    return HttpTestServer::Ok(R"({"ice":{"media_timeout":7777},"multi_link":{"audio":true}})");
  });
  // Answers only once the good answer has been applied.
  auto late = Serve([&applied](const std::string&) {
    WaitUntil([&] { return applied.load(); });
    return HttpTestServer::Ok(R"({"ice":{"media_timeout":1111}})");
  });

  SignalingEngine engine;
  SignalingManager& manager = engine.Make();
  BusRecorder bus(engine.context_, {kBusEventConnectionState});
  const std::vector<std::string> hosts = {HostOf(*refused), HostOf(*garbled), HostOf(*good),
                                          HostOf(*late)};
  ASSERT_EQ(0, manager.SetCustomConfigHosts(hosts));
  engine.Start();
  // The connection layer asks for a fetch at each of its starts.
  engine.OnQueue([&] { manager.RequestConfig(); });
  ASSERT_TRUE(bus.WaitFor(kBusEventConnectionState, 1));
  applied = true;
  ASSERT_TRUE(WaitUntil([&] { return Responses() == 4; }));
  engine.OnQueue([] {});

  std::vector<BusEvent> signals = bus.Events(kBusEventConnectionState);
  ASSERT_EQ(1u, signals.size()) << "only the first good answer is applied";
  EXPECT_EQ(6, *GetArg<int32_t>(signals[0], "sig_name"));
  EXPECT_EQ(HostOf(*good), *GetArg<std::string>(signals[0], "network"));
  EXPECT_EQ(7777, manager.GetSignalingClientConfig()->ice.media_timeout);
  const std::string cached = basic::PersistentCache::GetValue("app_product_default_config_info");
  EXPECT_NE(std::string::npos, cached.find("\"media_timeout\":7777")) << cached;
  {
    std::lock_guard<std::mutex> lock(engine.state_->mu);
    ASSERT_EQ(1u, engine.state_->multi_link.size());
    EXPECT_TRUE(engine.state_->multi_link[0].audio.has_value);
    EXPECT_TRUE(engine.state_->multi_link[0].audio.value);
    EXPECT_FALSE(engine.state_->multi_link[0].video.has_value);
    EXPECT_EQ(3, engine.state_->multi_link[0].origin);
  }
  EXPECT_EQ(1u, log_.Matching(", code: 500, message: {}").size());
  EXPECT_EQ(1u, log_.Matching(", code: 200, message: not json").size());
  EXPECT_FALSE(log_.Matching("Get config phase, url: https://" + HostOf(*good) +
                             "/decision/v1/multi, phase: tls handshaked")
                   .empty());

  // Each host got one POST with its own config id and the request body.
  std::set<std::string> ids;
  for (const auto* server : {refused.get(), garbled.get(), good.get(), late.get()}) {
    const std::vector<std::string> requests = server->requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(0u, requests[0].rfind("POST /decision/v1/multi ", 0)) << requests[0];
    Json::Value body;
    ASSERT_TRUE(signaling::ParseJson(BodyOf(requests[0]), body));
    EXPECT_EQ(9u, body.size());
    EXPECT_EQ(15u, body["keys"].size());
    EXPECT_EQ("clientTimeoutConfig", body["keys"][0].asString());
    EXPECT_EQ("multi_link", body["keys"][14].asString());
    EXPECT_EQ("linux", body["deviceType"].asString());
    EXPECT_EQ("app", body["appID"].asString());
    EXPECT_EQ(32u, body["configID"].asString().size());
    ids.insert(body["configID"].asString());
  }
  EXPECT_EQ(4u, ids.size());

  // The stored configuration is what the next start loads.
  manager.Stop();
  engine.Start();
  EXPECT_EQ(7777, manager.GetSignalingClientConfig()->ice.media_timeout);
  EXPECT_EQ(7777, engine.state_->store->Get().ice.media_timeout);
}

TEST_F(ConfigFetchTest, UntrustedServerIsRefused) {
  fakes::TestPki stranger("Stranger Root");
  HttpTestServer::Options options;
  options.tls = true;
  fakes::TestCertificate cert = stranger.Issue({"localhost"}, {"127.0.0.1"});
  options.cert_pem = cert.cert_pem;
  options.key_pem = cert.key_pem;
  HttpTestServer server(options, [](const std::string&) { return HttpTestServer::Ok("{}"); });
  ASSERT_TRUE(server.Start());
  SignalingEngine engine;
  SignalingManager& manager = engine.Make();
  BusRecorder bus(engine.context_, {kBusEventConnectionState});
  manager.SetCustomConfigHosts({HostOf(server)});
  engine.Start();
  engine.OnQueue([&] { manager.RequestConfig(); });
  ASSERT_TRUE(WaitUntil([&] { return Responses() == 1; }));
  engine.OnQueue([] {});
  EXPECT_TRUE(bus.Events(kBusEventConnectionState).empty());
  EXPECT_TRUE(server.requests().empty()) << "nothing is sent to an unverified peer";
}

TEST_F(ConfigFetchTest, StopCancelsFetchesInFlight) {
  auto silent = Serve([](const std::string&) {
    HttpReply reply;
    reply.silent = true;
    return reply;
  });
  SignalingEngine engine;
  SignalingManager& manager = engine.Make();
  manager.SetCustomConfigHosts({HostOf(*silent)});
  engine.Start();
  engine.OnQueue([&] { manager.RequestConfig(); });
  ASSERT_TRUE(silent->WaitForRequests(1, 10000));
  // A fetch in flight is never doubled.
  engine.OnQueue([&] { manager.RequestConfig(); });
  manager.Stop();
  EXPECT_EQ(1u, log_.Matching(", code: -1, message: user_cancel").size());
  EXPECT_EQ(1u, silent->requests().size());
}

TEST_F(ConfigFetchTest, FetchTimeOutComesFromTheStoredConfigurationWithinBounds) {
  struct Case {
    int32_t stored;
    uint32_t expected;
  };
  for (const Case& c : {Case{2999, 6000}, Case{3000, 3000}, Case{30000, 30000},
                        Case{30001, 6000}}) {
    SignalingEngine engine;
    SignalingManager& manager = engine.Make();
    basic::PersistentCache::SetValue(
        "app_product_default_config_info",
        "{\"clientTimeoutConfig\":{\"get_config_timeout\":" + std::to_string(c.stored) + "}}", 0,
        -1);
    engine.Start();
    engine.OnQueue([&] { manager.RequestConfig(); });  // no hosts: nothing is sent
    EXPECT_EQ(c.expected, manager.GetConfigFetchTimeoutMs()) << c.stored;
  }
  EXPECT_TRUE(log_.Matching("Get config request").empty());
}

TEST_F(ConfigFetchTest, NotFoundLineLeavesOutTheBody) {
  auto missing = Serve([](const std::string&) { return HttpTestServer::Ok("secret page", 404); });
  SignalingEngine engine;
  SignalingManager& manager = engine.Make();
  manager.SetCustomConfigHosts({HostOf(*missing)});
  engine.Start();
  engine.OnQueue([&] { manager.RequestConfig(); });
  ASSERT_TRUE(WaitUntil([&] { return Responses() == 1; }));
  std::vector<CapturedLine> lines = log_.Matching("Get config response, url: https://");
  const std::string& text = lines[0].text;
  EXPECT_NE(std::string::npos, text.find(", code: 404"));
  EXPECT_EQ(std::string::npos, text.find("secret page"));
  EXPECT_EQ(std::string::npos, text.find("message"));
}

}  // namespace
}  // namespace vedodado::testing
