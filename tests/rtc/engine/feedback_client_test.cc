#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtc/engine/feedback_client.h"
#include "rtc/engine/quill_rtc_component_manager.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "rtc/util/rtc_event_reports.h"
#include "tests/fakes/http_test_server.h"
#include "tests/rtc/engine/config_test_support.h"

namespace vedodado {
namespace {

using fakes::HttpReply;
using fakes::HttpTestServer;

bool WaitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

Json::Value BodyOf(const std::string& request) {
  const size_t at = request.find("\r\n\r\n");
  Json::Value root;
  Json::Reader reader;
  reader.parse(request.substr(at + 4), root);
  return root;
}

class FeedbackClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = test::MakeTestEngine("app");
    SetInvokeStatusSink([this](const std::shared_ptr<EngineContext>&,
                               const InvokeStatusReport& report) {
      std::lock_guard<std::mutex> lock(mu_);
      reports_.push_back(report);
    });
  }
  void TearDown() override {
    SetInvokeStatusSink(nullptr);
    test::DestroyTestEngine(engine_);
  }
  std::vector<InvokeStatusReport> Reports() {
    std::lock_guard<std::mutex> lock(mu_);
    return reports_;
  }
  std::unique_ptr<HttpTestServer> Serve(HttpTestServer::Handler handler) {
    auto server = std::make_unique<HttpTestServer>(HttpTestServer::Options{}, std::move(handler));
    EXPECT_TRUE(server->Start());
    basic::PersistentCache::SetValue("appengine_feedback_url", server->BaseUrl() + "/feedback", 0,
                                     -1.0);
    return server;
  }

  test::ScopedCacheSandbox sandbox_;
  test::TestEngine engine_;
  std::mutex mu_;
  std::vector<InvokeStatusReport> reports_;
};

TEST_F(FeedbackClientTest, ComponentManagerMakesAndReleasesComponent17) {
  ComponentManager::CreateComponents(engine_.context);
  std::shared_ptr<FeedbackClient> client = GetFeedbackClient(engine_.context);
  ASSERT_TRUE(client);
  CreateFeedbackClient(engine_.context);  // present already: the same one stays
  EXPECT_EQ(GetFeedbackClient(engine_.context), client);
  client.reset();
  ComponentManager::StopComponents(engine_.context);
  ComponentManager::DestroyComponents(engine_.context);
  EXPECT_FALSE(GetFeedbackClient(engine_.context));
}

TEST_F(FeedbackClientTest, ReportIsPostedAsOneJsonDocument) {
  auto server = Serve([](const std::string&) { return HttpTestServer::Ok("{\"ok\":1}"); });
  CreateFeedbackClient(engine_.context);
  std::shared_ptr<FeedbackClient> client = GetFeedbackClient(engine_.context);
  ASSERT_TRUE(client);
  client->SetBusinessId("biz");
  auto room = [](const char* r, const char* u, const char* s) {
    auto e = std::make_shared<RoomInfoEntry>();
    e->room_id = std::make_shared<std::string>(r);
    e->user_id = std::make_shared<std::string>(u);
    e->session_id = std::make_shared<std::string>(s);
    return e;
  };
  const int32_t types[] = {1, 4};
  // No rooms yet.
  ASSERT_EQ(client->FeedBack(types, 2, "choppy", "NetworkTypeWIFI"), 0);
  client->AddRoomInfo(room("r1", "u1", "s1"));
  client->AddRoomInfo(room("r2", "u2", "s2"));
  client->AddRoomInfo(room("r1", "u1", "s1"));  // same session: ignored
  ASSERT_EQ(client->FeedBack(nullptr, 0, "two rooms", "NetworkTypeWIFI"), 0);
  client->RemoveRoomInfo("s1");
  ASSERT_EQ(client->FeedBack(types, 1, "", "NetworkTypeWIFI"), 0);
  ASSERT_TRUE(server->WaitForRequests(3, 20000));
  ASSERT_TRUE(WaitUntil([&] { return client->PendingRequests() == 0; }));

  std::vector<Json::Value> datas;
  for (const std::string& request : server->requests()) {
    EXPECT_EQ(request.rfind("POST /feedback HTTP/1.0\r\n", 0), 0u);
    EXPECT_NE(request.find("Content-Type: application/json\r\n"), std::string::npos);
    const Json::Value root = BodyOf(request);
    EXPECT_EQ(root["version"].asString(), "1");
    EXPECT_EQ(root["header"]["product_line"].asString(), "rtc");
    EXPECT_EQ(root["header"]["project_key"].asString(), "RtcEngine");
    ASSERT_EQ(root["data"].size(), 1u);
    datas.push_back(root["data"][0]);
  }
  // Requests may arrive in any order; pick them by description.
  auto find = [&](const std::string& desc) {
    for (const Json::Value& d : datas) {
      if (d["problem_desc"].asString() == desc) return d;
    }
    return Json::Value();
  };
  const Json::Value first = find("choppy");
  EXPECT_EQ(first["type"].asInt(), 5);
  EXPECT_EQ(first["event_key"].asString(), "rtc_rate");
  EXPECT_EQ(first["room_info_lists"].asString(), "null\n");
  EXPECT_EQ(first["network_type"].asString(), "NetworkTypeWIFI");
  EXPECT_EQ(first["sdk_version"].asString(), "3.45.114");
  EXPECT_EQ(first["app_id"].asString(), "app");
  EXPECT_EQ(first["device_id"].asString(), engine_.config->GetCachedRtcSid());
  EXPECT_EQ(first["os_type"].asString(), "linux");
  EXPECT_EQ(first["business_id"].asString(), "biz");
  EXPECT_GT(first["timestamp"].asInt64(), 1600000000000LL);

  const Json::Value second = find("two rooms");
  EXPECT_EQ(second["type"].asInt(), 0);
  Json::Value rooms;
  Json::Reader().parse(second["room_info_lists"].asString(), rooms);
  ASSERT_EQ(rooms.size(), 2u);
  EXPECT_EQ(rooms[0]["roomid"].asString(), "r1");
  EXPECT_EQ(rooms[1]["rtc_session_id"].asString(), "s2");

  const Json::Value third = find("");
  EXPECT_EQ(third["type"].asInt(), 1);
  Json::Reader().parse(third["room_info_lists"].asString(), rooms);
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_EQ(rooms[0]["user_id"].asString(), "u2");

  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 3u);
  for (const auto& report : reports) {
    EXPECT_EQ(report.code, 0);
    EXPECT_EQ(report.message, "{\"ok\":1}");
    EXPECT_EQ(report.api_name, "FeedbackClient::FeedbackCallBack");
  }
}

TEST_F(FeedbackClientTest, RefusalsAndFailures) {
  CreateFeedbackClient(engine_.context);
  std::shared_ptr<FeedbackClient> client = GetFeedbackClient(engine_.context);
  const int32_t types[] = {2};
  EXPECT_EQ(client->FeedBack(types, 1, "x", "n"), -1);  // no URL cached
  auto server = Serve([](const std::string&) { return HttpTestServer::Ok("later", 503); });
  EXPECT_EQ(client->FeedBack(nullptr, 0, "", "n"), -3);
  EXPECT_EQ(client->FeedBack(types, 0, "", "n"), -3);
  ASSERT_EQ(client->FeedBack(types, 1, "", "n"), 0);
  ASSERT_TRUE(WaitUntil([&] { return !Reports().empty(); }));
  EXPECT_EQ(Reports().front().code, 503);
  EXPECT_EQ(Reports().front().message, "later");
  ASSERT_TRUE(WaitUntil([&] { return client->PendingRequests() == 0; }));
  EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(FeedbackClientTest, DestroyingTheClientAbandonsRequestsInFlight) {
  auto server = Serve([](const std::string&) {
    HttpReply reply;
    reply.silent = true;
    return reply;
  });
  auto client = std::make_shared<FeedbackClient>(engine_.context);
  client->SetAppId("app");
  ASSERT_EQ(client->FeedBack(nullptr, 0, "stuck", "n"), 0);
  ASSERT_TRUE(server->WaitForRequests(1, 20000));
  EXPECT_EQ(client->PendingRequests(), 1u);
  const auto start = std::chrono::steady_clock::now();
  client.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_TRUE(Reports().empty());
}

}  // namespace
}  // namespace vedodado
