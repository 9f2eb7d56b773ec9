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

#ifndef CORVANE_SOURCE_DIR
#error "CORVANE_SOURCE_DIR is needed to find the test service"
#endif
#ifndef ROOM_E2E_CLIENT
#error "ROOM_E2E_CLIENT names the client program"
#endif

namespace vedodado {
namespace {

using testing::ChildProcess;

Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return {};
  return value;
}

// A plain HTTP POST to the service's admin endpoint; answers the status code.
int AdminPost(int port, const std::string& path, const std::string& body) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  const std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                              "Content-Type: application/json\r\nConnection: close\r\n" +
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                              body;
  if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return -1;
  }
  std::string answer;
  char buffer[1024];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) answer.append(buffer, static_cast<size_t>(n));
  close(fd);
  int code = -1;
  if (std::sscanf(answer.c_str(), "HTTP/%*s %d", &code) != 1) return -1;
  return code;
}

class RoomEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.Start({"/usr/bin/python3",
                                std::string(CORVANE_SOURCE_DIR) + "/tests/service/service.py",
                                "--lifetime", "150", "--trace", trace_}));
    info_ = ParseJson(service_.WaitForLine("{", true, std::chrono::seconds(30)));
    ASSERT_TRUE(info_.isObject()) << "the service printed no port line";
    ASSERT_GT(info_["http_port"].asInt(), 0);
    ASSERT_GT(info_["https_port"].asInt(), 0);
  }
  void TearDown() override {
    service_.Terminate();
    // A failed run keeps the service's trace for a look.
    if (HasFailure()) return;
    std::remove(trace_.c_str());
    for (const auto& log : logs_) std::remove(log.c_str());
  }

  // Frames of the type the service received from the user's channels,
  // counted in its trace.
  int ReceivedFrames(const std::string& type) {
    std::ifstream in(trace_);
    int count = 0;
    std::string line;
    while (std::getline(in, line)) {
      const Json::Value entry = ParseJson(line);
      if (entry["dir"].asString() == "in" && entry["type"].asString() == type) ++count;
    }
    return count;
  }

  // Starts a client for the user in the room; its log goes next to the test.
  std::unique_ptr<ChildProcess> StartClient(const std::string& room, const std::string& user) {
    auto client = std::make_unique<ChildProcess>();
    const std::string log = "room_e2e_" + user + "_" + std::to_string(getpid()) + ".log";
    logs_.push_back(log);
    EXPECT_TRUE(client->Start({ROOM_E2E_CLIENT, info_["http_port"].asString(),
                               info_["https_port"].asString(), room, user},
                              {"SSL_CERT_FILE=" + info_["ca_file"].asString()}, log));
    return client;
  }

  int Admin(const std::string& path, const std::string& body) {
    return AdminPost(info_["admin_port"].asInt(), path, body);
  }

  ChildProcess service_;
  Json::Value info_;
  std::vector<std::string> logs_;
  std::string trace_ = "room_e2e_trace_" + std::to_string(getpid()) + ".jsonl";
};

// Prints what a client said when one of its waits failed.
std::string Transcript(ChildProcess& client) {
  std::string out;
  for (const auto& line : client.Lines()) out += "  " + line + "\n";
  return out;
}

TEST_F(RoomEndToEndTest, TwoClientsJoinExchangeMessagesAndSeeTheLeave) {
  auto alice = StartClient("e2e-room", "alice");
  ASSERT_EQ("state alice 0", alice->WaitForLine("state alice 0")) << Transcript(*alice);
  auto bob = StartClient("e2e-room", "bob");
  ASSERT_EQ("state bob 0", bob->WaitForLine("state bob 0")) << Transcript(*bob);

  // Each sees the other: bob in the join answer, alice through the push.
  EXPECT_EQ("joined alice", bob->WaitForLine("joined alice")) << Transcript(*bob);
  EXPECT_EQ("joined bob", alice->WaitForLine("joined bob")) << Transcript(*alice);

  struct Message {
    ChildProcess* from;
    ChildProcess* to;
    std::string command;
    std::string expected;
  };
  // User messages go through the messaging manager, which this engine does
  // not have yet; only room messages travel end to end.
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

  ASSERT_TRUE(bob->Send("leave"));
  EXPECT_EQ("left", bob->WaitForLine("left")) << Transcript(*bob);
  EXPECT_FALSE(alice->WaitForLine("leave bob", true).empty()) << Transcript(*alice);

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

}  // namespace
}  // namespace vedodado
