// Two client processes, each the real engine with a media manager double,
// join one room through the local test service on 127.0.0.1. One publishes:
// its publisher sends its peer connection's offer and the service's answer
// is set on it; the other hears of the stream, subscribes and gets its own
// answer; the stream is withdrawn, published and subscribed again, and goes
// when its user leaves.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/child_process.h"
#include "tests/rtc/room/e2e_service_support.h"

#ifndef ROOM_STREAM_E2E_CLIENT
#error "ROOM_STREAM_E2E_CLIENT names the client program"
#endif

namespace vedodado {
namespace {

using testing::AdminJson;
using testing::ChildProcess;
using testing::StartLocalService;
using testing::Transcript;

class RoomStreamEndToEndTest : public testing::LocalServiceTest {
 protected:
  RoomStreamEndToEndTest() : LocalServiceTest("room_stream_e2e") {}
  void SetUp() override {
    service_ = std::make_unique<ChildProcess>();
    info_ = StartLocalService(*service_, {"--trace", trace_, "--state-dir", state_dir_});
    ASSERT_TRUE(info_.isObject()) << "the service printed no port line";
  }
  void TearDown() override {
    for (auto& client : clients_) client->Terminate();
    if (service_) service_->Terminate();
    if (HasFailure()) return;
    RemoveServiceFiles();
  }

  ChildProcess* StartClient(const std::string& user) {
    auto client = std::make_unique<ChildProcess>();
    const std::string log = "room_stream_e2e_" + user + "_" + std::to_string(getpid()) + ".log";
    logs_.push_back(log);
    EXPECT_TRUE(testing::StartServiceClient(*client, ROOM_STREAM_E2E_CLIENT, info_,
                                            {"room-s", user}, log));
    EXPECT_EQ(client->WaitForLine("state " + user + " 0"), "state " + user + " 0")
        << Transcript(*client);
    clients_.push_back(std::move(client));
    return clients_.back().get();
  }

  Json::Value Sfu() { return AdminJson(info_["admin_port"].asInt(), "GET", "/admin/sfu", ""); }
  // Waits until the service's stream book satisfies the predicate.
  template <typename Pred>
  bool WaitForSfu(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    while (std::chrono::steady_clock::now() < end) {
      if (pred(Sfu())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // The acknowledgements of requests of that type the service sent, in order.
  std::vector<Json::Value> AcksSent(const std::string& type) {
    std::vector<Json::Value> out;
    for (const Json::Value& entry : testing::ServiceTrace(trace_)) {
      if (entry["dir"].asString() == "out" && entry["type"].asString() == type + "-res") {
        out.push_back(entry["payload"]);
      }
    }
    return out;
  }
  // Waits for the client's "mux" line that shows an answer set.
  bool WaitForAnswerSet(ChildProcess* client) {
    for (int i = 0; i < 100; ++i) {
      const size_t from = client->LineCount();
      EXPECT_TRUE(client->Send("mux"));
      const std::string line = client->WaitForLineFrom(from, "mux ", true);
      if (line.size() > 2 && line.back() == '1' && line != "mux 0 1") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::unique_ptr<ChildProcess> service_;
  std::vector<std::unique_ptr<ChildProcess>> clients_;
};

TEST_F(RoomStreamEndToEndTest, PublishSubscribeWithdrawAndLeave) {
  ChildProcess* alice = StartClient("alice");
  ChildProcess* bob = StartClient("bob");
  ASSERT_EQ(bob->WaitForLine("joined alice"), "joined alice") << Transcript(*bob);

  // Alice publishes: the service answers her offer with its own description.
  ASSERT_TRUE(alice->Send("publish"));
  ASSERT_EQ(alice->WaitForLine("published alice"), "published alice") << Transcript(*alice);
  ASSERT_TRUE(WaitForSfu([](const Json::Value& s) { return s["publications"].size() == 1; }));
  const std::string stream_id = Sfu()["publications"].getMemberNames().front();
  EXPECT_EQ(Sfu()["publications"][stream_id]["user"].asString(), "alice");
  std::vector<Json::Value> published = AcksSent("publish");
  ASSERT_FALSE(published.empty());
  const Json::Value& answer = published.back()["relayMessage"];
  EXPECT_EQ(answer["type"].asString(), "answer");
  EXPECT_NE(answer["sdp"].asString().find("a=setup:passive"), std::string::npos);
  EXPECT_TRUE(WaitForAnswerSet(alice)) << Transcript(*alice);
  // The offer sends the stream's factory-made audio track (video goes in
  // only with a send-track observer, which the double's tracks are not): the
  // request names its SSRC and the service keeps its lines.
  EXPECT_FALSE(Sfu()["publications"][stream_id]["ssrc_lines"]["audio"].empty());
  const std::vector<Json::Value> publishes = testing::ReceivedFrames(trace_, "publish");
  ASSERT_FALSE(publishes.empty());
  EXPECT_GT(publishes.back()["payload"]["attributes"]["sourceSSRCs"]["audio"].asUInt(), 0u);

  // Bob hears of it, subscribes and gets his answer under "message".
  ASSERT_EQ(bob->WaitForLine("streamadd alice"), "streamadd alice") << Transcript(*bob);
  ASSERT_TRUE(bob->Send("subscribe alice"));
  ASSERT_EQ(bob->WaitForLine("subscribed 0 alice"), "subscribed 0 alice") << Transcript(*bob);
  // A refused answer restarts the negotiation under the same event session,
  // so the subscription may have been answered more than once.
  std::vector<Json::Value> subscribed = AcksSent("subscribe");
  ASSERT_FALSE(subscribed.empty());
  for (const Json::Value& ack : subscribed) {
    EXPECT_EQ(ack["code"].asInt(), 200);
    EXPECT_EQ(ack["streamId"].asString(), stream_id);
    EXPECT_EQ(ack["message"]["type"].asString(), "answer");
    // Bob's answer carries the lines of Alice's stream.
    EXPECT_NE(ack["message"]["sdp"].asString().find("msid:"), std::string::npos);
  }
  EXPECT_EQ(Sfu()["subscriptions"].size(), 1u);
  EXPECT_TRUE(WaitForAnswerSet(bob)) << Transcript(*bob);

  // Withdrawn: Bob sees it go; published again, he subscribes again.
  ASSERT_TRUE(alice->Send("unpublish"));
  ASSERT_EQ(bob->WaitForLine("streamremove alice"), "streamremove alice") << Transcript(*bob);
  ASSERT_TRUE(WaitForSfu([](const Json::Value& s) { return s["publications"].empty(); }));
  const size_t bob_lines = bob->LineCount();
  ASSERT_TRUE(alice->Send("publish"));
  ASSERT_EQ(bob->WaitForLineFrom(bob_lines, "streamadd alice"), "streamadd alice")
      << Transcript(*bob);
  ASSERT_TRUE(bob->Send("subscribe alice"));
  ASSERT_EQ(bob->WaitForLineFrom(bob_lines, "subscribed 0 alice"), "subscribed 0 alice")
      << Transcript(*bob);
  ASSERT_TRUE(WaitForSfu([](const Json::Value& s) { return s["publications"].size() == 1; }));
  const std::string second_id = Sfu()["publications"].getMemberNames().front();
  EXPECT_NE(second_id, stream_id);
  const std::vector<Json::Value> resubscribed = AcksSent("subscribe");
  ASSERT_GT(resubscribed.size(), subscribed.size());
  EXPECT_EQ(resubscribed.back()["code"].asInt(), 200);
  EXPECT_EQ(resubscribed.back()["streamId"].asString(), second_id);

  // Alice leaves: Bob sees her stream removed.
  const size_t before_leave = bob->LineCount();
  ASSERT_TRUE(alice->Send("leave"));
  ASSERT_EQ(bob->WaitForLineFrom(before_leave, "streamremove alice"), "streamremove alice")
      << Transcript(*bob);
  EXPECT_TRUE(WaitForSfu([](const Json::Value& s) { return s["publications"].empty(); }));
}

}  // namespace
}  // namespace vedodado
