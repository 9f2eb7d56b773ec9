// Audio between two engines through the local test service on 127.0.0.1:
// two client processes join one room; one publishes audio whose encoded
// frames enter its engine's external audio input, the other subscribes, and
// the frames its engine's external output pulls are compared with those
// sent. The service forwards the SRTP packets by SSRC and counts them per
// leg.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/child_process.h"
#include "tests/rtc/room/e2e_service_support.h"

#ifndef ROOM_MEDIA_E2E_CLIENT
#error "ROOM_MEDIA_E2E_CLIENT names the client program"
#endif

namespace vedodado {
namespace {

using testing::AdminJson;
using testing::ChildProcess;
using testing::StartLocalService;
using testing::Transcript;

class RoomMediaEndToEndTest : public testing::LocalServiceTest {
 protected:
  RoomMediaEndToEndTest() : LocalServiceTest("room_media_e2e") {}
  void SetUp() override {
    service_ = std::make_unique<ChildProcess>();
    info_ = StartLocalService(*service_, {"--trace", trace_, "--state-dir", state_dir_});
    ASSERT_TRUE(info_.isObject()) << "the service printed no port line";
    frames_ = "room_media_e2e_frames_" + std::to_string(getpid()) + ".txt";
  }
  void TearDown() override {
    for (auto& client : clients_) client->Terminate();
    if (service_) service_->Terminate();
    if (HasFailure()) return;
    std::remove(frames_.c_str());
    RemoveServiceFiles();
  }

  Json::Value Admin(const std::string& method, const std::string& path, const std::string& body) {
    return AdminJson(info_["admin_port"].asInt(), method, path, body);
  }
  void UseKeys(bool sdes) {
    ASSERT_FALSE(Admin("POST", "/admin/scenario",
                       std::string(R"({"iceConfig":{"srtp":true,"sdes":)") +
                           (sdes ? "true" : "false") +
                           R"(,"transportTCP":false,"tcpOnly":false}})")
                     .isNull());
  }
  ChildProcess* StartClient(const std::string& user) {
    auto client = std::make_unique<ChildProcess>();
    const std::string log = "room_media_e2e_" + user + "_" + std::to_string(getpid()) + ".log";
    logs_.push_back(log);
    EXPECT_TRUE(testing::StartServiceClient(*client, ROOM_MEDIA_E2E_CLIENT, info_,
                                            {"room-m", user}, log));
    EXPECT_EQ(client->WaitForLine("transport 0"), "transport 0") << Transcript(*client);
    EXPECT_EQ(client->WaitForLine("state " + user + " 0"), "state " + user + " 0")
        << Transcript(*client);
    clients_.push_back(std::move(client));
    return clients_.back().get();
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
  // The "aeso" payloads the client printed from line `from` on.
  static std::vector<std::string> Pulled(ChildProcess* client, size_t from = 0) {
    std::vector<std::string> out;
    const std::vector<std::string> lines = client->Lines();
    for (size_t i = from; i < lines.size(); ++i) {
      if (lines[i].rfind("aeso ", 0) == 0) out.push_back(lines[i].substr(5));
    }
    return out;
  }
  // The "firstpacket" lines (the subscribed stream's first remote audio
  // packet, as the stream layer hears it) from line `from` on.
  static size_t FirstPackets(ChildProcess* client, size_t from = 0) {
    const std::vector<std::string> lines = client->Lines();
    const auto begin = lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size()));
    return static_cast<size_t>(std::count(begin, lines.end(), std::string("firstpacket")));
  }
  bool WaitForPulled(ChildProcess* client, size_t from, size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      if (Pulled(client, from).size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // RTP packets per leg: the user's channel, received or sent.
  int64_t RtpCount(const std::string& user, const std::string& direction) {
    int64_t total = 0;
    const Json::Value media = Admin("GET", "/admin/sfu/media", "");
    for (const Json::Value& leg : media["legs"]) {
      if (leg["user"].asString() != user) continue;
      for (const std::string& ssrc : leg[direction].getMemberNames()) {
        total += leg[direction][ssrc]["rtp"].asInt64();
      }
    }
    return total;
  }
  std::string LegKeys(const std::string& user) {
    const Json::Value media = Admin("GET", "/admin/sfu/media", "");
    for (const Json::Value& leg : media["legs"]) {
      if (leg["user"].asString() == user) return leg["keys"].asString();
    }
    return std::string();
  }
  void WriteFrames(const std::vector<std::string>& payloads) {
    std::ofstream out(frames_);
    for (const std::string& p : payloads) out << p << "\n";
  }

  // Both join, Alice publishes, Bob subscribes: both answers are set.
  void JoinPublishSubscribe(ChildProcess* alice, ChildProcess* bob) {
    ASSERT_EQ(bob->WaitForLine("joined alice"), "joined alice") << Transcript(*bob);
    ASSERT_TRUE(alice->Send("publish"));
    ASSERT_EQ(alice->WaitForLine("published alice"), "published alice") << Transcript(*alice);
    ASSERT_TRUE(WaitForAnswerSet(alice)) << Transcript(*alice);
    ASSERT_EQ(bob->WaitForLine("streamadd alice"), "streamadd alice") << Transcript(*bob);
    const size_t from = bob->LineCount();
    ASSERT_TRUE(bob->Send("subscribe alice"));
    ASSERT_EQ(bob->WaitForLineFrom(from, "subscribed 0 alice"), "subscribed 0 alice")
        << Transcript(*bob);
    ASSERT_TRUE(WaitForAnswerSet(bob)) << Transcript(*bob);
  }

  // Alice feeds the file; Bob's external output gives back every payload,
  // byte for byte, in order.
  void FeedAndCompare(ChildProcess* alice, ChildProcess* bob, const std::vector<std::string>& sent) {
    WriteFrames(sent);
    const size_t bob_from = bob->LineCount();
    const size_t alice_from = alice->LineCount();
    ASSERT_TRUE(alice->Send("feed " + frames_));
    const std::string fed = alice->WaitForLineFrom(alice_from, "fed ", true);
    ASSERT_EQ(fed.rfind("fed " + std::to_string(sent.size()) + " ", 0), 0u) << Transcript(*alice);
    ASSERT_TRUE(WaitForPulled(bob, bob_from, sent.size()))
        << Transcript(*bob) << Admin("GET", "/admin/sfu/media", "").toStyledString();
    const std::vector<std::string> pulled = Pulled(bob, bob_from);
    EXPECT_EQ(pulled, sent) << "frames pulled, by their index in the file: " << IndexesOf(pulled, sent);
  }
  static std::string IndexesOf(const std::vector<std::string>& pulled,
                               const std::vector<std::string>& sent) {
    std::string out;
    for (const std::string& p : pulled) {
      const auto it = std::find(sent.begin(), sent.end(), p);
      out += (it == sent.end() ? std::string("?") : std::to_string(it - sent.begin())) + " ";
    }
    return out;
  }

  std::unique_ptr<ChildProcess> service_;
  std::vector<std::unique_ptr<ChildProcess>> clients_;
  std::string frames_;
};

TEST_F(RoomMediaEndToEndTest, PublishedAudioReachesTheSubscriberByteForByte) {
  UseKeys(/*sdes=*/false);
  ChildProcess* alice = StartClient("alice");
  ChildProcess* bob = StartClient("bob");
  JoinPublishSubscribe(alice, bob);

  const std::vector<std::string> sent = testing::E2eAudioTestPayloads(50);
  const size_t bob_from = bob->LineCount();
  FeedAndCompare(alice, bob, sent);
  // Bob reported the first remote audio packet, once; Alice received none.
  EXPECT_EQ(bob->WaitForLineFrom(bob_from, "firstpacket"), "firstpacket") << Transcript(*bob);
  EXPECT_EQ(FirstPackets(bob, bob_from), 1u) << Transcript(*bob);
  EXPECT_EQ(FirstPackets(alice), 0u) << Transcript(*alice);
  // Both legs of the service counted the stream's packets, on DTLS-SRTP keys.
  EXPECT_EQ(LegKeys("alice"), "dtls-srtp");
  EXPECT_EQ(LegKeys("bob"), "dtls-srtp");
  EXPECT_GE(RtpCount("alice", "received"), static_cast<int64_t>(sent.size()));
  EXPECT_GE(RtpCount("bob", "sent"), static_cast<int64_t>(sent.size()));
}

TEST_F(RoomMediaEndToEndTest, WithSdesKeysTheSameAudioArrives) {
  UseKeys(/*sdes=*/true);
  ChildProcess* alice = StartClient("alice");
  ChildProcess* bob = StartClient("bob");
  JoinPublishSubscribe(alice, bob);
  const std::vector<std::string> sent = testing::E2eAudioTestPayloads(30);
  FeedAndCompare(alice, bob, sent);
  EXPECT_EQ(LegKeys("alice"), "sdes");
  EXPECT_EQ(LegKeys("bob"), "sdes");
  EXPECT_GE(RtpCount("bob", "sent"), static_cast<int64_t>(sent.size()));
}

TEST_F(RoomMediaEndToEndTest, RepublishedAndResubscribedAudioFlowsAgainAndLeavingRemovesIt) {
  UseKeys(/*sdes=*/false);
  ChildProcess* alice = StartClient("alice");
  ChildProcess* bob = StartClient("bob");
  JoinPublishSubscribe(alice, bob);
  FeedAndCompare(alice, bob, testing::E2eAudioTestPayloads(30));
  ASSERT_EQ(bob->WaitForLine("firstpacket"), "firstpacket") << Transcript(*bob);

  // Withdrawn, published again and subscribed again: the new stream's audio
  // arrives as well.
  ASSERT_TRUE(alice->Send("unpublish"));
  ASSERT_EQ(bob->WaitForLine("streamremove alice"), "streamremove alice") << Transcript(*bob);
  const size_t bob_lines = bob->LineCount();
  ASSERT_TRUE(alice->Send("publish"));
  ASSERT_EQ(bob->WaitForLineFrom(bob_lines, "streamadd alice"), "streamadd alice")
      << Transcript(*bob);
  ASSERT_TRUE(bob->Send("subscribe alice"));
  ASSERT_EQ(bob->WaitForLineFrom(bob_lines, "subscribed 0 alice"), "subscribed 0 alice")
      << Transcript(*bob);
  ASSERT_TRUE(WaitForAnswerSet(bob)) << Transcript(*bob);
  std::vector<std::string> second = testing::E2eAudioTestPayloads(60);
  second.erase(second.begin(), second.begin() + 30);
  FeedAndCompare(alice, bob, second);
  // The new subscription reports its own first packet.
  EXPECT_EQ(bob->WaitForLineFrom(bob_lines, "firstpacket"), "firstpacket") << Transcript(*bob);

  // Alice leaves: Bob sees her stream removed.
  const size_t before_leave = bob->LineCount();
  ASSERT_TRUE(alice->Send("leave"));
  EXPECT_EQ(bob->WaitForLineFrom(before_leave, "streamremove alice"), "streamremove alice")
      << Transcript(*bob);
}

TEST_F(RoomMediaEndToEndTest, ADroppedChannelRecoversAndTheAudioResumes) {
  UseKeys(/*sdes=*/false);
  ChildProcess* alice = StartClient("alice");
  ChildProcess* bob = StartClient("bob");
  JoinPublishSubscribe(alice, bob);
  FeedAndCompare(alice, bob, testing::E2eAudioTestPayloads(30));

  // The service drops Alice's channel; her engine connects again, rejoins
  // and publishes anew, and Bob subscribes to the new stream.
  const size_t bob_lines = bob->LineCount();
  ASSERT_EQ(Admin("POST", "/admin/drop_channel", R"({"user":"alice"})")["dropped"].asInt(), 1);
  ASSERT_EQ(bob->WaitForLineFrom(bob_lines, "streamadd alice"), "streamadd alice")
      << Transcript(*bob) << Transcript(*alice);
  ASSERT_TRUE(WaitForAnswerSet(alice)) << Transcript(*alice);
  ASSERT_TRUE(bob->Send("subscribe alice"));
  ASSERT_EQ(bob->WaitForLineFrom(bob_lines, "subscribed 0 alice"), "subscribed 0 alice")
      << Transcript(*bob);
  ASSERT_TRUE(WaitForAnswerSet(bob)) << Transcript(*bob);
  std::vector<std::string> after = testing::E2eAudioTestPayloads(60);
  after.erase(after.begin(), after.begin() + 30);
  FeedAndCompare(alice, bob, after);
}

}  // namespace
}  // namespace vedodado
