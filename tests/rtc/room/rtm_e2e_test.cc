// Real-time messaging end to end: client processes, each the real video
// engine, talk through the local test service on 127.0.0.1. A user message
// sent in a room reaches the other member with its receipt; outside rooms the
// clients log in, ask for each other's online status, exchange messages with
// receipts and send server messages; a second login of the same user logs
// the first out; scripted login acknowledgements give their results.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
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

using testing::AdminRequest;
using testing::ChildProcess;
using testing::Transcript;
using testing::ParseJson;
using testing::StartLocalService;

class RtmEndToEndTest : public testing::LocalServiceTest {
 protected:
  RtmEndToEndTest() : LocalServiceTest("rtm_e2e") {}
  void SetUp() override {
    service_ = std::make_unique<ChildProcess>();
    info_ = StartLocalService(*service_, {"--trace", trace_, "--state-dir", state_dir_});
    ASSERT_TRUE(info_.isObject()) << "the service printed no port line";
  }
  void TearDown() override {
    service_->Terminate();
    if (HasFailure()) return;
    RemoveServiceFiles();
  }

  std::unique_ptr<ChildProcess> StartClient(const std::string& room, const std::string& user) {
    auto client = std::make_unique<ChildProcess>();
    const std::string log =
        "rtm_e2e_" + user + "_" + std::to_string(++clients_) + "_" + std::to_string(getpid()) + ".log";
    logs_.push_back(log);
    EXPECT_TRUE(testing::StartServiceClient(*client, ROOM_E2E_CLIENT, info_, {room, user}, log));
    return client;
  }

  // Starts a client outside rooms and logs it in.
  std::unique_ptr<ChildProcess> LoggedInClient(const std::string& user) {
    auto client = StartClient("-", user);
    EXPECT_TRUE(client->Send("login tok-" + user));
    EXPECT_EQ("loginrc 0", client->WaitForLine("loginrc 0")) << Transcript(*client);
    EXPECT_EQ("login " + user + " 0", client->WaitForLine("login " + user + " 0"))
        << Transcript(*client);
    return client;
  }

  Json::Value RtmState() {
    std::string body;
    if (AdminRequest(info_["admin_port"].asInt(), "GET", "/admin/rtm", "", &body) != 200) return {};
    return ParseJson(body);
  }

  // Frames of the type the service received, in order.
  std::vector<Json::Value> Received(const std::string& type) {
    return testing::ReceivedFrames(trace_, type);
  }

  static void Quit(ChildProcess& client) {
    ASSERT_TRUE(client.Send("quit"));
    EXPECT_EQ("done", client.WaitForLine("done")) << Transcript(client);
    EXPECT_EQ(0, client.Stop(std::chrono::seconds(60)));
  }

  std::unique_ptr<ChildProcess> service_;
  int clients_ = 0;
};

TEST_F(RtmEndToEndTest, RoomUserMessageReachesTheOtherMemberWithItsReceipt) {
  auto alice = StartClient("rtm-room", "alice");
  ASSERT_EQ("state alice 0", alice->WaitForLine("state alice 0")) << Transcript(*alice);
  auto bob = StartClient("rtm-room", "bob");
  ASSERT_EQ("state bob 0", bob->WaitForLine("state bob 0")) << Transcript(*bob);
  ASSERT_EQ("joined bob", alice->WaitForLine("joined bob")) << Transcript(*alice);

  ASSERT_TRUE(alice->Send("user bob hi-bob"));
  EXPECT_EQ("usermsg alice hi-bob", bob->WaitForLine("usermsg alice hi-bob")) << Transcript(*bob);
  EXPECT_EQ("userresult 0", alice->WaitForLine("userresult 0")) << Transcript(*alice);
  // To someone not in the room: the service's receipt refuses it.
  ASSERT_TRUE(bob->Send("user carol hi-carol"));
  EXPECT_EQ("userresult 404", bob->WaitForLine("userresult 404")) << Transcript(*bob);

  // The message went out as the room's "p2p" record, and the receiver
  // answered it with its own receipt.
  bool sent = false;
  bool answered = false;
  for (const Json::Value& entry : Received("p2p")) {
    const Json::Value& p = entry["payload"];
    if (p["dir"].asInt() == 0 && p["msg"].asString() == "hi-bob") {
      sent = true;
      EXPECT_EQ("rtm-room", p["room"].asString());
      EXPECT_EQ(2, p["ver"].asInt());
    }
    if (p["dir"].asInt() == 1 && p["to"].asString() == "bob" && p["from"].asString() == "alice") {
      answered = true;
    }
  }
  EXPECT_TRUE(sent);
  EXPECT_TRUE(answered);
  Quit(*alice);
  Quit(*bob);
}

TEST_F(RtmEndToEndTest, MessagesOutsideRoomsAfterLogin) {
  auto alice = LoggedInClient("alice");
  auto bob = LoggedInClient("bob");

  struct Step {
    ChildProcess* client;
    std::string command;
    ChildProcess* listener;
    std::string expected;
  };
  const std::vector<Step> steps = {
      {bob.get(), "status alice", bob.get(), "status alice 1"},
      {bob.get(), "status carol", bob.get(), "status carol 0"},
      {alice.get(), "msg bob hello-bob", bob.get(), "rtmmsg alice hello-bob"},
      {alice.get(), "", alice.get(), "rtmresult 0"},
      {bob.get(), "msg alice hello-alice", alice.get(), "rtmmsg bob hello-alice"},
      {bob.get(), "", bob.get(), "rtmresult 0"},
      {alice.get(), "msg carol nobody-home", alice.get(), "rtmresult 404"},
      // Server messages need the server parameters first.
      {alice.get(), "server early", alice.get(), "serverresult 106 "},
      {alice.get(), "params sig-SECRET-77 https://app.example/rtm", alice.get(), "params 200"},
      {alice.get(), "server ping", alice.get(), "serverresult 0 echo:ping"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command + " -> " + s.expected);
    if (!s.command.empty()) ASSERT_TRUE(s.client->Send(s.command));
    EXPECT_EQ(s.expected, s.listener->WaitForLine(s.expected)) << Transcript(*s.listener);
  }

  // The login carried the token as a bearer credential; neither it nor the
  // server signature reached the engines' logs.
  const std::vector<Json::Value> logins = Received("login");
  ASSERT_EQ(2u, logins.size());
  EXPECT_EQ("Bearer ***", logins[0]["payload"]["Token"].asString());
  for (const std::string& log : logs_) {
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::string::npos, text.find("tok-alice")) << log;
    EXPECT_EQ(std::string::npos, text.find("sig-SECRET-77")) << log;
  }
  Quit(*alice);
  Quit(*bob);
}

TEST_F(RtmEndToEndTest, SecondLoginOfTheSameUserLogsTheFirstOut) {
  auto first = LoggedInClient("erin");
  auto second = LoggedInClient("erin");
  EXPECT_EQ("logout", first->WaitForLine("logout")) << Transcript(*first);
  // The first engine told the service it logged out; the second stays.
  for (int i = 0; i < 100 && Received("logout").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(1u, Received("logout").size());
  const Json::Value state = RtmState();
  ASSERT_TRUE(state.isObject());
  ASSERT_EQ(1u, state["users"].size());
  EXPECT_EQ("erin", state["users"][0].asString());
  // Messages now reach the second.
  auto frank = LoggedInClient("frank");
  ASSERT_TRUE(frank->Send("msg erin after-kick"));
  EXPECT_EQ("rtmmsg frank after-kick", second->WaitForLine("rtmmsg frank after-kick"))
      << Transcript(*second);
  for (const auto& line : first->Lines()) EXPECT_EQ(std::string::npos, line.find("after-kick"));
  for (ChildProcess* c : {first.get(), second.get(), frank.get()}) Quit(*c);
}

TEST_F(RtmEndToEndTest, ScriptedLoginAcknowledgements) {
  struct Case {
    const char* user;
    const char* codes;
    const char* expected;
    size_t logins;  // login requests the service receives for the user
  };
  const Case cases[] = {
      {"gina", "[503, 502]", "login gina 0", 3},
      {"hank", "[701]", "login hank -1000", 1},
      {"ivan", "[503, 708]", "login ivan -1002", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    ASSERT_EQ(200, Admin("/admin/next_ack",
                         std::string("{\"type\":\"login\",\"codes\":") + c.codes + "}"));
    auto client = StartClient("-", c.user);
    ASSERT_TRUE(client->Send(std::string("login tok-") + c.user));
    EXPECT_EQ(c.expected, client->WaitForLine(c.expected)) << Transcript(*client);
    size_t logins = 0;
    for (const Json::Value& entry : Received("login")) {
      logins += entry["payload"]["params"]["userId"].asString() == c.user;
    }
    EXPECT_EQ(c.logins, logins);
    Quit(*client);
  }
}

// A network probe runs over its own channel to the node: the node's results
// (downlink) and the engine's own uplink measurement reach the application
// until the probe is stopped.
TEST_F(RtmEndToEndTest, NetworkProbeAnsweredWithItsResultReported) {
  auto client = StartClient("-", "judy");
  ASSERT_TRUE(client->Send("probe"));
  EXPECT_EQ("probestart 0", client->WaitForLine("probestart 0")) << Transcript(*client);
  // A second start while the first runs is refused.
  ASSERT_TRUE(client->Send("probe"));
  EXPECT_EQ("probestart 3", client->WaitForLine("probestart 3")) << Transcript(*client);
  EXPECT_EQ("probe 1 1", client->WaitForLine("probe 1 1")) << Transcript(*client);
  // The media engine's probe pipeline sends probe packets over the probe
  // channel and the service acknowledges them: the uplink is reported with
  // what the send side measured (a round trip of at least 1 ms, where the
  // reports before the first measurement carry 0).
  std::string measured;
  for (int i = 0; i < 300 && measured.empty(); ++i) {
    for (const std::string& line : client->Lines()) {
      std::istringstream fields(line);
      std::string tag;
      int type = -1, quality = 0, rtt = 0;
      if (fields >> tag >> type >> quality >> rtt && tag == "probemeasure" && type == 0 &&
          rtt > 0) {
        measured = line;
        EXPECT_GE(quality, 1) << line;
        EXPECT_LE(quality, 5) << line;
      }
    }
    if (measured.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(measured.empty()) << Transcript(*client);
  const Json::Value far_end =
      testing::AdminJson(info_["admin_port"].asInt(), "POST", "/admin/uplink_probe", "{}");
  EXPECT_GT(far_end["packets"].asInt(), 0);
  EXPECT_GT(far_end["feedback"].asInt(), 0);
  {
    std::ifstream log(logs_.back());
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, text.find("[probe] probe pipeline started"));
    EXPECT_NE(std::string::npos, text.find("pipeline_probe:result ---callback , network_score:"));
  }

  const std::vector<Json::Value> starts = Received("startNetworkProbe");
  ASSERT_EQ(1u, starts.size());
  EXPECT_TRUE(starts[0]["payload"]["uplink"].asBool());
  EXPECT_EQ(500, starts[0]["payload"]["downlinkBitrate"].asInt());
  EXPECT_EQ("e2e-app", starts[0]["payload"]["appId"].asString());
  // The probe has its own channel, not the signaling one.
  const std::vector<Json::Value> checks = Received("CheckConnectivity");
  bool other_channel = false;
  for (const Json::Value& check : checks) other_channel |= check["conn"] != starts[0]["conn"];
  EXPECT_TRUE(other_channel || checks.empty());

  ASSERT_TRUE(client->Send("stopprobe"));
  EXPECT_EQ("probestopped 0", client->WaitForLine("probestopped 0")) << Transcript(*client);
  for (int i = 0; i < 100 && Received("stopNetworkProbe").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(1u, Received("stopNetworkProbe").size());
  EXPECT_EQ(starts[0]["conn"], Received("stopNetworkProbe")[0]["conn"]);
  Quit(*client);
}

}  // namespace
}  // namespace vedodado
