// Two client processes, each the real engine with a double of the session
// multiplexer, join one room through the local test service on 127.0.0.1:
// both reach the joined state, see each other, exchange room messages, and
// one sees the other leave. A table of faults scripted through
// the service's admin endpoint follows.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/child_process.h"
#include "tests/rtc/room/e2e_service_support.h"

#ifndef ROOM_E2E_CLIENT
#error "ROOM_E2E_CLIENT names the client program"
#endif

namespace vedodado {
namespace {

using testing::ChildProcess;
using testing::Transcript;
using testing::ParseJson;
using testing::StartLocalService;

class RoomEndToEndTest : public testing::LocalServiceTest {
 protected:
  RoomEndToEndTest() : LocalServiceTest("room_e2e") {}
  void SetUp() override {
    info_ = StartService({});
    ASSERT_TRUE(info_.isObject()) << "the service printed no port line";
    ASSERT_GT(info_["http_port"].asInt(), 0);
    ASSERT_GT(info_["https_port"].asInt(), 0);
  }
  void TearDown() override {
    for (auto& service : services_) service->Terminate();
    // A failed run keeps the service's trace and the clients' logs for a look.
    if (HasFailure()) return;
    RemoveServiceFiles();
  }

  // Starts the service (two node sockets, the trace and the state directory
  // of this test) with the extra arguments; answers its port line.
  Json::Value StartService(const std::vector<std::string>& extra) {
    auto service = std::make_unique<ChildProcess>();
    std::vector<std::string> args = {"--nodes", "2", "--trace", trace_, "--state-dir", state_dir_};
    args.insert(args.end(), extra.begin(), extra.end());
    Json::Value info = StartLocalService(*service, args);
    services_.push_back(std::move(service));
    return info;
  }

  std::vector<Json::Value> Trace() { return testing::ServiceTrace(trace_); }

  // Frames of the type the service received from the user's channels,
  // counted in its trace.
  int ReceivedFrames(const std::string& type) {
    return static_cast<int>(testing::ReceivedFrames(trace_, type).size());
  }

  // Join requests ("joinRoom" or "reconnected") the service received from
  // the user, in order.
  std::vector<Json::Value> JoinsOf(const std::string& user) {
    std::vector<Json::Value> joins;
    for (const Json::Value& entry : Trace()) {
      const std::string type = entry["type"].asString();
      if (entry["dir"].asString() == "in" && (type == "joinRoom" || type == "reconnected") &&
          entry["payload"]["params"]["userId"].asString() == user) {
        joins.push_back(entry);
      }
    }
    return joins;
  }

  // Waits (as long as the limit, ending as soon as it holds) until the user
  // has sent more than `count` join requests; answers the last one.
  Json::Value WaitForJoinAfter(const std::string& user, size_t count,
                               std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::vector<Json::Value> joins = JoinsOf(user);
      if (joins.size() > count) return joins.back();
      if (std::chrono::steady_clock::now() > end) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  // Starts a client for the user in the room; its log goes next to the test.
  std::unique_ptr<ChildProcess> StartClient(const std::string& room, const std::string& user) {
    auto client = std::make_unique<ChildProcess>();
    const std::string log = "room_e2e_" + user + "_" + std::to_string(getpid()) + ".log";
    logs_.push_back(log);
    EXPECT_TRUE(testing::StartServiceClient(*client, ROOM_E2E_CLIENT, info_, {room, user}, log));
    return client;
  }

  std::vector<std::unique_ptr<ChildProcess>> services_;
};

TEST_F(RoomEndToEndTest, TwoClientsJoinExchangeMessagesAndSeeTheLeave) {
  auto alice = StartClient("e2e-room", "alice");
  ASSERT_EQ("state alice 0", alice->WaitForLine("state alice 0")) << Transcript(*alice);
  auto bob = StartClient("e2e-room", "bob");
  ASSERT_EQ("state bob 0", bob->WaitForLine("state bob 0")) << Transcript(*bob);

  // Each sees the other: bob in the join answer, alice through the push.
  EXPECT_EQ("joined alice", bob->WaitForLine("joined alice")) << Transcript(*bob);
  EXPECT_EQ("joined bob", alice->WaitForLine("joined bob")) << Transcript(*alice);

  // Each join carried the offer the engine made itself: a bundled audio and
  // video session without transport credentials.
  for (const char* user : {"alice", "bob"}) {
    const std::vector<Json::Value> joins = JoinsOf(user);
    ASSERT_FALSE(joins.empty()) << user;
    const std::string sdp = joins.front()["payload"]["sdpInfo"]["sdp"].asString();
    EXPECT_NE(sdp.find("m=audio"), std::string::npos) << user << ": " << sdp;
    EXPECT_NE(sdp.find("m=video"), std::string::npos) << user << ": " << sdp;
    EXPECT_NE(sdp.find("a=group:BUNDLE"), std::string::npos) << user << ": " << sdp;
    EXPECT_EQ(sdp.find("a=ice-pwd"), std::string::npos) << user << ": " << sdp;
  }

  struct Message {
    ChildProcess* from;
    ChildProcess* to;
    std::string command;
    std::string expected;
  };
  const std::vector<Message> messages = {
      {alice.get(), bob.get(), "room hello-from-alice", "roommsg alice hello-from-alice"},
      {bob.get(), alice.get(), "room hello-from-bob", "roommsg bob hello-from-bob"},
  };
  for (const auto& m : messages) {
    ASSERT_TRUE(m.from->Send(m.command));
    EXPECT_EQ(m.expected, m.to->WaitForLine(m.expected)) << m.command << "\n" << Transcript(*m.to);
  }
  // The senders learn that their room messages went out (the service's
  // acknowledgement code).
  for (ChildProcess* sender : {alice.get(), bob.get()}) {
    EXPECT_EQ("roomresult 200", sender->WaitForLine("roomresult 200")) << Transcript(*sender);
  }

  // User messages pushed by the service as the messaging path delivers them
  // (the message to its receiver, the delivery receipt to its sender): the
  // rooms' own receive path turns them into callbacks.
  struct Relay {
    const char* target;   // the user the service pushes to
    const char* payload;  // the "p2p" push
    ChildProcess* client;
    const char* expected;
  };
  const Relay relays[] = {
      {"bob",
       R"({"ver":2,"id":7,"dir":0,"type":0,"err":0,"binary":false,"time":1,"s2e_time":0,)"
       R"("s2s_time":0,"app":"e2e-app","room":"e2e-room","from":"alice","to":"bob","msg":"hi-bob"})",
       bob.get(), "usermsg alice hi-bob"},
      {"alice",
       R"({"ver":2,"id":8,"dir":0,"type":0,"err":0,"binary":false,"time":1,"s2e_time":0,)"
       R"("s2s_time":0,"app":"e2e-app","room":"e2e-room","from":"bob","to":"alice","msg":"hi-alice"})",
       alice.get(), "usermsg bob hi-alice"},
      // A message for someone else is not this user's.
      {"alice",
       R"({"ver":2,"id":9,"dir":0,"type":0,"err":0,"binary":false,"time":1,"s2e_time":0,)"
       R"("s2s_time":0,"app":"e2e-app","room":"e2e-room","from":"bob","to":"carol","msg":"not-yours"})",
       nullptr, nullptr},
      // Receipts: delivered, and refused by the service with its code.
      {"alice",
       R"({"ver":2,"id":7,"dir":1,"type":0,"err":0,"binary":false,"time":1,"s2e_time":0,)"
       R"("s2s_time":0,"app":"e2e-app","room":"e2e-room","from":"alice","to":"bob","msg":""})",
       alice.get(), "userresult 0"},
      {"bob",
       R"({"ver":2,"id":8,"dir":1,"type":0,"err":404,"binary":false,"time":1,"s2e_time":0,)"
       R"("s2s_time":0,"app":"e2e-app","room":"e2e-room","from":"bob","to":"nobody","msg":""})",
       bob.get(), "userresult 404"},
  };
  for (const Relay& r : relays) {
    ASSERT_EQ(200, Admin("/admin/push", std::string(R"({"room":"e2e-room","user":")") + r.target +
                                            R"(","type":"p2p","payload":)" + r.payload + "}"));
    if (r.client) {
      EXPECT_EQ(r.expected, r.client->WaitForLine(r.expected)) << Transcript(*r.client);
    }
  }

  ASSERT_TRUE(bob->Send("leave"));
  EXPECT_EQ("left", bob->WaitForLine("left")) << Transcript(*bob);
  EXPECT_FALSE(alice->WaitForLine("leave bob", true).empty()) << Transcript(*alice);
  // The message for carol came before the last receipt and was not shown.
  for (const auto& line : alice->Lines()) EXPECT_EQ(std::string::npos, line.find("not-yours"));

  for (ChildProcess* client : {alice.get(), bob.get()}) {
    ASSERT_TRUE(client->Send("quit"));
    EXPECT_EQ("done", client->WaitForLine("done")) << Transcript(*client);
    EXPECT_EQ(0, client->Stop(std::chrono::seconds(60)));
  }
}

TEST_F(RoomEndToEndTest, JoinFaultsScriptedByTheService) {
  struct Case {
    const char* name;
    const char* ack_codes;      // joinRoom acknowledgement codes set before the join
    const char* expected;       // the room state line the client must print
    const char* request;        // a request type the service must then receive
    int min_requests;
  };
  const Case cases[] = {
      {"server error then joined", "[503]", "state u1 0", "joinRoom", 2},
      {"refused by the service", "[701]", "state u2 -1000", "joinRoom", 1},
  };
  int room = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string user = "u" + std::to_string(++room);
    if (*c.ack_codes) {
      ASSERT_EQ(200, Admin("/admin/next_ack",
                           std::string("{\"type\":\"joinRoom\",\"codes\":") + c.ack_codes + "}"));
    }
    const int before = ReceivedFrames(c.request);
    auto client = StartClient("fault-room-" + user, user);
    ASSERT_EQ(c.expected, client->WaitForLine(c.expected)) << Transcript(*client);
    for (int i = 0; i < 200 && ReceivedFrames(c.request) - before < c.min_requests; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_LE(c.min_requests, ReceivedFrames(c.request) - before) << c.request;
    ASSERT_TRUE(client->Send("quit"));
    EXPECT_EQ(0, client->Stop(std::chrono::seconds(60))) << Transcript(*client);
  }
}

// Carol's channel is dropped by the service, then moved to the second node
// socket by a "nodeChange" push; each time her engine opens a new channel and
// rejoins with "reconnected". Meanwhile alice and bob sit idle in another
// room for at least 30 s: their channels are neither interrupted nor
// reconnected.
TEST_F(RoomEndToEndTest, ChannelFaultsReconnectWhileIdleMembersStayUp) {
  auto alice = StartClient("calm-room", "alice");
  ASSERT_EQ("state alice 0", alice->WaitForLine("state alice 0")) << Transcript(*alice);
  auto bob = StartClient("calm-room", "bob");
  ASSERT_EQ("state bob 0", bob->WaitForLine("state bob 0")) << Transcript(*bob);
  ASSERT_EQ("joined bob", alice->WaitForLine("joined bob")) << Transcript(*alice);
  const auto idle_since = std::chrono::steady_clock::now();
  const size_t alice_from = alice->LineCount();
  const size_t bob_from = bob->LineCount();
  const size_t calm_joins = JoinsOf("alice").size() + JoinsOf("bob").size();

  auto carol = StartClient("storm-room", "carol");
  ASSERT_EQ("state carol 0", carol->WaitForLine("state carol 0")) << Transcript(*carol);
  struct Fault {
    const char* name;
    const char* path;
    const char* body;
    int node;  // node socket of the channel carol rejoins on
  };
  const Fault faults[] = {
      {"channel dropped", "/admin/drop_channel", R"({"user":"carol"})", 0},
      {"node change", "/admin/node_change", R"({"user":"carol","node":1})", 1},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    const std::vector<Json::Value> before = JoinsOf("carol");
    ASSERT_FALSE(before.empty());
    const size_t from = carol->LineCount();
    ASSERT_EQ(200, Admin(f.path, f.body));
    const Json::Value rejoin = WaitForJoinAfter("carol", before.size());
    ASSERT_TRUE(rejoin.isObject()) << Transcript(*carol);
    EXPECT_EQ("reconnected", rejoin["type"].asString());
    EXPECT_NE(before.back()["conn"].asString(), rejoin["conn"].asString());
    EXPECT_EQ(f.node, rejoin["node"].asInt());
    EXPECT_EQ("state carol 0", carol->WaitForLineFrom(from, "state carol 0")) << Transcript(*carol);
    EXPECT_EQ("conn 5", carol->WaitForLineFrom(from, "conn 5")) << Transcript(*carol);
  }

  // The idle stretch under test: at least 30 s since alice and bob last did
  // anything.
  std::this_thread::sleep_until(idle_since + std::chrono::seconds(30));
  for (ChildProcess* idle : {alice.get(), bob.get()}) {
    const std::vector<std::string> lines = idle->Lines();
    for (size_t i = idle == alice.get() ? alice_from : bob_from; i < lines.size(); ++i) {
      EXPECT_NE("interrupt 1", lines[i]);
      EXPECT_NE(0u, lines[i].rfind("conn ", 0)) << lines[i];
    }
  }
  EXPECT_EQ(calm_joins, JoinsOf("alice").size() + JoinsOf("bob").size());

  for (ChildProcess* client : {alice.get(), bob.get(), carol.get()}) {
    ASSERT_TRUE(client->Send("quit"));
    EXPECT_EQ(0, client->Stop(std::chrono::seconds(60))) << Transcript(*client);
  }
}

// The service goes away: the engine reports the lost connection and keeps
// trying; the service comes back on the same ports (and with the same CA),
// and the engine reconnects and rejoins.
TEST_F(RoomEndToEndTest, ServiceStoppedThenRestartedOnTheSamePorts) {
  auto dave = StartClient("restart-room", "dave");
  ASSERT_EQ("state dave 0", dave->WaitForLine("state dave 0")) << Transcript(*dave);
  const size_t from = dave->LineCount();
  const size_t joins = JoinsOf("dave").size();

  services_.back()->Terminate();
  EXPECT_EQ("conn 1", dave->WaitForLineFrom(from, "conn 1", false, std::chrono::seconds(60)))
      << Transcript(*dave);
  EXPECT_EQ("conn 4", dave->WaitForLineFrom(from, "conn 4", false, std::chrono::seconds(60)))
      << Transcript(*dave);

  const Json::Value again =
      StartService({"--node-port", info_["node_port"].asString(), "--https-port",
                    info_["https_port"].asString(), "--http-port", info_["http_port"].asString(),
                    "--admin-port", info_["admin_port"].asString()});
  ASSERT_TRUE(again.isObject()) << "the service did not come back on its ports";
  EXPECT_EQ(info_["ca_file"], again["ca_file"]);

  const Json::Value rejoin = WaitForJoinAfter("dave", joins);
  ASSERT_TRUE(rejoin.isObject()) << Transcript(*dave);
  EXPECT_EQ("reconnected", rejoin["type"].asString());
  EXPECT_EQ("conn 5", dave->WaitForLineFrom(from, "conn 5")) << Transcript(*dave);
  EXPECT_EQ("state dave 0", dave->WaitForLineFrom(from, "state dave 0")) << Transcript(*dave);

  ASSERT_TRUE(dave->Send("quit"));
  EXPECT_EQ(0, dave->Stop(std::chrono::seconds(60))) << Transcript(*dave);
}

}  // namespace
}  // namespace vedodado
