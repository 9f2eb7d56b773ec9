// Push streams and public-stream playing end to end: client processes, each
// the real engine with doubles of the media manager and the session
// multiplexer, talk to the local test service on 127.0.0.1. The service
// answers the start requests with an answer SDP that reaches the client's
// multiplexer, the stop requests end the push or the play on its side, and
// every start result of a play reaches the application's callback.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/child_process.h"
#include "tests/rtc/room/e2e_service_support.h"

#ifndef STREAM_E2E_CLIENT
#error "STREAM_E2E_CLIENT names the client program"
#endif

namespace vedodado {
namespace {

using testing::AdminJson;
using testing::ChildProcess;
using testing::StartLocalService;
using testing::Transcript;

class StreamEndToEndTest : public testing::LocalServiceTest {
 protected:
  StreamEndToEndTest() : LocalServiceTest("stream_e2e") {}
  void SetUp() override {
    service_ = std::make_unique<ChildProcess>();
    info_ = StartLocalService(*service_, {"--state-dir", state_dir_});
    ASSERT_TRUE(info_.isObject()) << "the service printed no port line";
  }
  void TearDown() override {
    for (auto& client : clients_) client->Terminate();
    if (service_) service_->Terminate();
    if (HasFailure()) return;
    RemoveServiceFiles();
  }

  ChildProcess* StartClient(const std::string& name) {
    auto client = std::make_unique<ChildProcess>();
    const std::string log = "stream_e2e_" + name + "_" + std::to_string(getpid()) + ".log";
    logs_.push_back(log);
    EXPECT_TRUE(testing::StartServiceClient(*client, STREAM_E2E_CLIENT, info_, {}, log));
    EXPECT_EQ(client->WaitForLine("ready"), "ready") << Transcript(*client);
    clients_.push_back(std::move(client));
    return clients_.back().get();
  }

  Json::Value Streams() {
    return AdminJson(info_["admin_port"].asInt(), "GET", "/admin/streams", "");
  }
  // Waits until the service's stream book satisfies the predicate.
  template <typename Pred>
  bool WaitForStreams(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      if (pred(Streams())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  int Count(const std::string& key) { return Streams()["counts"][key].asInt(); }

  std::unique_ptr<ChildProcess> service_;
  std::vector<std::unique_ptr<ChildProcess>> clients_;
};

TEST_F(StreamEndToEndTest, PushStartIsAnsweredAndStopEndsIt) {
  ChildProcess* alice = StartClient("alice");
  ASSERT_TRUE(alice->Send("push live-1 alice-token"));
  EXPECT_EQ(alice->WaitForLine("pushcall 0"), "pushcall 0") << Transcript(*alice);
  // The service's answer mirrors the client's offer and reaches its
  // multiplexer.
  EXPECT_EQ(alice->WaitForLine("answer live-1 v=0 offer 1"), "answer live-1 v=0 offer 1")
      << Transcript(*alice);
  ASSERT_TRUE(WaitForStreams([](const Json::Value& s) { return s["pushers"].isMember("live-1"); }));
  EXPECT_EQ(Count("startPushStream 200"), 1);

  ASSERT_TRUE(alice->Send("stoppush"));
  ASSERT_TRUE(WaitForStreams(
      [](const Json::Value& s) { return s["counts"]["stopPushStream 200"].asInt() == 1; }))
      << Transcript(*alice);
  EXPECT_FALSE(Streams()["pushers"].isMember("live-1"));
  // A second stop has no push to end and sends nothing.
  ASSERT_TRUE(alice->Send("stoppush"));
  ASSERT_TRUE(alice->Send("push live-2 t"));
  ASSERT_TRUE(WaitForStreams([](const Json::Value& s) { return s["pushers"].isMember("live-2"); }));
  EXPECT_EQ(Count("stopPushStream 200"), 1);
  EXPECT_EQ(Count("stopPushStream 404"), 0);
}

TEST_F(StreamEndToEndTest, PushServerErrorsAreResentUntilAnswered) {
  ASSERT_FALSE(AdminJson(info_["admin_port"].asInt(), "POST", "/admin/next_ack",
                         R"({"type":"startPushStream","codes":[503,503]})")
                   .isNull());
  ChildProcess* alice = StartClient("alice");
  ASSERT_TRUE(alice->Send("push live-1 t"));
  EXPECT_EQ(alice->WaitForLine("answer live-1 v=0 offer 1"), "answer live-1 v=0 offer 1")
      << Transcript(*alice);
  EXPECT_EQ(Count("startPushStream 503"), 2);
  EXPECT_EQ(Count("startPushStream 200"), 1);
}

TEST_F(StreamEndToEndTest, PushOfTheSameIdByAnotherClientEndsTheFirst) {
  ChildProcess* alice = StartClient("alice");
  ChildProcess* bob = StartClient("bob");
  ASSERT_TRUE(alice->Send("push live-1 t"));
  ASSERT_EQ(alice->WaitForLine("answer live-1", true), "answer live-1 v=0 offer 1")
      << Transcript(*alice);
  Json::Value first = Streams()["pushers"]["live-1"];
  ASSERT_TRUE(bob->Send("push live-1 t"));
  ASSERT_EQ(bob->WaitForLine("answer live-1", true), "answer live-1 v=0 offer 1")
      << Transcript(*bob);
  EXPECT_NE(Streams()["pushers"]["live-1"], first);
  // Alice's publisher stops at the service's notice, then her stream
  // manager ends the push in a task of its own (the publisher, told to drop
  // its parameters, stops once more): no stop request goes out, and she may
  // push again.
  std::vector<std::string> lines;
  for (int i = 0; i < 600; ++i) {
    lines = alice->Lines();
    if (std::count(lines.begin(), lines.end(), "unpublish live-1") == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(std::count(lines.begin(), lines.end(), "unpublish live-1"), 2)
      << Transcript(*alice);
  ASSERT_TRUE(alice->Send("push live-3 t"));
  ASSERT_TRUE(WaitForStreams([](const Json::Value& s) { return s["pushers"].isMember("live-3"); }))
      << Transcript(*alice);
  EXPECT_EQ(Count("stopPushStream 200") + Count("stopPushStream 404"), 0);
}

TEST_F(StreamEndToEndTest, PublicStreamPlayIsAnsweredAndReportedToTheApplication) {
  ASSERT_FALSE(AdminJson(info_["admin_port"].asInt(), "POST", "/admin/public_stream",
                         R"({"streamId":"public-1"})")
                   .isNull());
  ChildProcess* bob = StartClient("bob");
  ASSERT_TRUE(bob->Send("play public-1"));
  EXPECT_EQ(bob->WaitForLine("playresult public-1", true), "playresult public-1 200")
      << Transcript(*bob);
  EXPECT_EQ(bob->WaitForLine("answer public-1", true), "answer public-1 v=0 offer 1");
  ASSERT_TRUE(WaitForStreams([](const Json::Value& s) { return s["plays"].size() == 1; }));
  const Json::Value play = Streams()["plays"][0];
  EXPECT_EQ(play["streamId"].asString(), "public-1");
  EXPECT_TRUE(play["config"]["enableMediaType"]["audio"].isBool());

  ASSERT_TRUE(bob->Send("play nowhere"));
  EXPECT_EQ(bob->WaitForLine("playresult nowhere", true), "playresult nowhere 404")
      << Transcript(*bob);

  ASSERT_TRUE(bob->Send("stopplay public-1"));
  ASSERT_TRUE(WaitForStreams([](const Json::Value& s) { return s["plays"].size() == 0; }))
      << Transcript(*bob);
  EXPECT_EQ(Count("stopPullStream 200"), 1);
}

}  // namespace
}  // namespace vedodado
