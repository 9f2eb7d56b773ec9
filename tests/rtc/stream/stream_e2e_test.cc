// Push streams and public-stream playing end to end: client processes, each
// the real engine on its own session multiplexer (only the media manager is
// a double), talk to the local test service on 127.0.0.1. The service
// answers the start requests with session descriptions it writes itself,
// which the clients' peer connections take; the stop requests end the push
// or the play on its side; every start result of a play reaches the
// application's callback; and the audio a client pushes reaches the players
// of its stream byte for byte.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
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
    frames_ = "stream_e2e_frames_" + std::to_string(getpid()) + ".txt";
  }
  void TearDown() override {
    for (auto& client : clients_) client->Terminate();
    if (service_) service_->Terminate();
    if (HasFailure()) return;
    std::remove(frames_.c_str());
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

  // Asks for the client's "mux <ids> <remote> <ssrc lines>" line until one
  // satisfies the predicate; that line, or the last one seen.
  template <typename Pred>
  std::string WaitForMux(ChildProcess* client, Pred pred) {
    std::string line;
    for (int i = 0; i < 300; ++i) {
      const size_t from = client->LineCount();
      EXPECT_TRUE(client->Send("mux"));
      line = client->WaitForLineFrom(from, "mux ", true);
      const std::vector<std::string> fields = Fields(line);
      if (fields.size() == 4 && pred(fields[1], fields[2] == "1", std::stoi(fields[3]))) {
        return line;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return line;
  }
  static std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= line.size()) {
      const size_t space = line.find(' ', pos);
      out.push_back(line.substr(pos, space == std::string::npos ? std::string::npos : space - pos));
      if (space == std::string::npos) break;
      pos = space + 1;
    }
    return out;
  }
  // Pushes `id` and waits until the client's peer connection holds the
  // service's answer for it.
  void PushAndWaitForAnswer(ChildProcess* client, const std::string& id) {
    const size_t from = client->LineCount();
    ASSERT_TRUE(client->Send("push " + id + " token-" + id));
    ASSERT_EQ(client->WaitForLineFrom(from, "pushcall ", true), "pushcall 0")
        << Transcript(*client);
    const std::string mux = WaitForMux(
        client, [&](const std::string& ids, bool remote, int) { return ids == id && remote; });
    ASSERT_EQ(mux, "mux " + id + " 1 0") << Transcript(*client);
  }
  // The "aeso" payloads the client printed from line `from` on.
  static std::vector<std::string> Pulled(ChildProcess* client, size_t from) {
    std::vector<std::string> out;
    const std::vector<std::string> lines = client->Lines();
    for (size_t i = from; i < lines.size(); ++i) {
      if (lines[i].rfind("aeso ", 0) == 0) out.push_back(lines[i].substr(5));
    }
    return out;
  }
  // RTP packets on the channel `conn`, received or sent by the service.
  int64_t RtpCount(const std::string& conn, const std::string& direction) {
    int64_t total = 0;
    const Json::Value media = AdminJson(info_["admin_port"].asInt(), "GET", "/admin/sfu/media", "");
    for (const Json::Value& leg : media["legs"]) {
      if (leg["conn"].asString() != conn) continue;
      for (const std::string& ssrc : leg[direction].getMemberNames()) {
        total += leg[direction][ssrc]["rtp"].asInt64();
      }
    }
    return total;
  }

  std::unique_ptr<ChildProcess> service_;
  std::vector<std::unique_ptr<ChildProcess>> clients_;
  std::string frames_;
};

TEST_F(StreamEndToEndTest, PushIsAnsweredOnTheSessionMultiplexerAndStopEndsIt) {
  ChildProcess* alice = StartClient("alice");
  PushAndWaitForAnswer(alice, "live-1");
  ASSERT_TRUE(WaitForStreams([](const Json::Value& s) { return s["pushers"].isMember("live-1"); }));
  EXPECT_EQ(Count("startPushStream 200"), 1);
  // The service keeps the push's SSRCs, named in the offer under the stream id.
  const Json::Value sfu = AdminJson(info_["admin_port"].asInt(), "GET", "/admin/sfu", "");
  ASSERT_TRUE(sfu["publications"].isMember("live-1")) << sfu.toStyledString();
  EXPECT_FALSE(sfu["publications"]["live-1"]["ssrc_lines"]["audio"].empty())
      << sfu.toStyledString();

  ASSERT_TRUE(alice->Send("stoppush"));
  ASSERT_TRUE(WaitForStreams(
      [](const Json::Value& s) { return s["counts"]["stopPushStream 200"].asInt() == 1; }))
      << Transcript(*alice);
  EXPECT_FALSE(Streams()["pushers"].isMember("live-1"));
  EXPECT_EQ(WaitForMux(alice, [](const std::string& ids, bool, int) { return ids == "-"; })
                .rfind("mux - ", 0),
            0u)
      << Transcript(*alice);
  // A second stop has no push to end and sends nothing; a new push runs on
  // the same peer connection.
  ASSERT_TRUE(alice->Send("stoppush"));
  PushAndWaitForAnswer(alice, "live-2");
  ASSERT_TRUE(WaitForStreams([](const Json::Value& s) { return s["pushers"].isMember("live-2"); }));
  EXPECT_EQ(Count("stopPushStream 200"), 1);
  EXPECT_EQ(Count("stopPushStream 404"), 0);
}

TEST_F(StreamEndToEndTest, PushServerErrorsAreResentUntilAnswered) {
  ASSERT_FALSE(AdminJson(info_["admin_port"].asInt(), "POST", "/admin/next_ack",
                         R"({"type":"startPushStream","codes":[503,503]})")
                   .isNull());
  ChildProcess* alice = StartClient("alice");
  PushAndWaitForAnswer(alice, "live-1");
  EXPECT_EQ(Count("startPushStream 503"), 2);
  EXPECT_EQ(Count("startPushStream 200"), 1);
}

TEST_F(StreamEndToEndTest, PushOfTheSameIdByAnotherClientEndsTheFirst) {
  ChildProcess* alice = StartClient("alice");
  ChildProcess* bob = StartClient("bob");
  PushAndWaitForAnswer(alice, "live-1");
  const Json::Value first = Streams()["pushers"]["live-1"];
  PushAndWaitForAnswer(bob, "live-1");
  EXPECT_NE(Streams()["pushers"]["live-1"], first);
  // Alice's publisher stops at the service's notice and leaves her
  // multiplexer, then her stream manager ends the push in a task of its
  // own: no stop request goes out, and she may push again.
  EXPECT_EQ(WaitForMux(alice, [](const std::string& ids, bool, int) { return ids == "-"; })
                .rfind("mux - ", 0),
            0u)
      << Transcript(*alice);
  PushAndWaitForAnswer(alice, "live-3");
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
  // An announced stream has no pusher: the answer names no SSRC.
  EXPECT_EQ(WaitForMux(bob, [](const std::string& ids, bool remote, int) {
              return ids == "public-1" && remote;
            }),
            "mux public-1 1 0")
      << Transcript(*bob);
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

TEST_F(StreamEndToEndTest, PushedAudioReachesThePlayerByteForByte) {
  ChildProcess* alice = StartClient("alice");
  ChildProcess* bob = StartClient("bob");
  PushAndWaitForAnswer(alice, "live-1");
  ASSERT_TRUE(bob->Send("play live-1"));
  ASSERT_EQ(bob->WaitForLine("playresult live-1", true), "playresult live-1 200")
      << Transcript(*bob);
  // The player's answer carries the pusher's SSRCs.
  const std::string mux = WaitForMux(
      bob, [](const std::string& ids, bool remote, int ssrcs) {
        return ids == "live-1" && remote && ssrcs > 0;
      });
  ASSERT_EQ(mux.rfind("mux live-1 1 ", 0), 0u) << mux << Transcript(*bob);
  ASSERT_NE(mux, "mux live-1 1 0");
  const Json::Value book = Streams();
  const std::string pusher_conn = book["pushers"]["live-1"].asString();
  ASSERT_FALSE(pusher_conn.empty());
  ASSERT_EQ(book["plays"].size(), 1u) << book.toStyledString();
  const std::string player_conn = book["plays"][0]["conn"].asString();
  ASSERT_FALSE(player_conn.empty());

  const std::vector<std::string> sent = testing::E2eAudioTestPayloads(40);
  {
    std::ofstream out(frames_);
    for (const std::string& p : sent) out << p << "\n";
  }
  const size_t bob_from = bob->LineCount();
  const size_t alice_from = alice->LineCount();
  ASSERT_TRUE(alice->Send("feed " + frames_));
  const std::string fed = alice->WaitForLineFrom(alice_from, "fed ", true);
  ASSERT_EQ(fed.rfind("fed " + std::to_string(sent.size()) + " ", 0), 0u) << Transcript(*alice);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Pulled(bob, bob_from).size() < sent.size() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(Pulled(bob, bob_from), sent)
      << Transcript(*bob)
      << AdminJson(info_["admin_port"].asInt(), "GET", "/admin/sfu/media", "").toStyledString();
  const std::vector<std::string> lines = bob->Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "firstpacket"), lines.end()) << Transcript(*bob);
  // Both legs of the service counted the packets.
  EXPECT_GE(RtpCount(pusher_conn, "received"), static_cast<int64_t>(sent.size()));
  EXPECT_GE(RtpCount(player_conn, "sent"), static_cast<int64_t>(sent.size()));

  // A stopped push forwards nothing more.
  ASSERT_TRUE(alice->Send("stoppush"));
  ASSERT_TRUE(WaitForStreams(
      [](const Json::Value& s) { return s["counts"]["stopPushStream 200"].asInt() == 1; }));
  EXPECT_FALSE(AdminJson(info_["admin_port"].asInt(), "GET", "/admin/sfu", "")["publications"]
                   .isMember("live-1"));
}

}  // namespace
}  // namespace vedodado
