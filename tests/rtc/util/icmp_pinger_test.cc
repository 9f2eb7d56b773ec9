#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/util/icmp_pinger/icmp_pinger.h"
#include "rtc/util/rtc_event_reports.h"
#include "tests/fakes/fake_icmp_socket.h"
#include "tests/fakes/log_capture.h"

namespace vedodado {
namespace {

constexpr int kWaitMs = 20000;

class Results {
 public:
  ICMPPinger::ResultCallback Callback() {
    return [this](const ICMPPinger::PingTaskResult& result) {
      std::lock_guard<std::mutex> lock(mu_);
      results_.push_back(result);
      cv_.notify_all();
    };
  }
  bool Wait(size_t count, int timeout_ms = kWaitMs) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                        [&] { return results_.size() >= count; });
  }
  std::map<std::string, ICMPPinger::PingTaskResult> ByHost() {
    std::lock_guard<std::mutex> lock(mu_);
    std::map<std::string, ICMPPinger::PingTaskResult> out;
    for (const auto& r : results_) out[r.host] = r;
    return out;
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mu_);
    return results_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<ICMPPinger::PingTaskResult> results_;
};

PingTask Task(const std::string& host, uint32_t count, uint32_t interval, uint32_t timeout) {
  PingTask t;
  t.host = host;
  t.count = count;
  t.interval = interval;
  t.timeout = timeout;
  return t;
}

std::vector<uint8_t> Reply(uint16_t identifier, uint16_t sequence) {
  uint8_t request[20];
  ICMPPinger::BuildEchoRequest(identifier, sequence, 1234, request);
  return fakes::FakeIcmpNetwork::ReplyTo(std::vector<uint8_t>(request, request + 20),
                                         htonl(INADDR_LOOPBACK));
}

TEST(IcmpWireTest, EchoRequestLayoutAndReplyAcceptance) {
  uint8_t request[20];
  ICMPPinger::BuildEchoRequest(4321, 77, 0x0102030405060708LL, request);
  EXPECT_EQ(request[0], 8);
  EXPECT_EQ(request[1], 0);
  EXPECT_EQ(ICMPPinger::Checksum(request, 20), 0);  // the checksum field completes the sum
  EXPECT_EQ((request[4] << 8) | request[5], 4321);
  EXPECT_EQ((request[6] << 8) | request[7], 77);
  EXPECT_EQ(request[8], 0x08);  // send time, little-endian
  EXPECT_EQ((request[16] << 8) | request[17], 4321);
  EXPECT_EQ((request[18] << 8) | request[19], 77);

  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> edit;
    bool accepted;
  } cases[] = {
      {"echo reply", [](std::vector<uint8_t>&) {}, true},
      {"IP options", [](std::vector<uint8_t>& d) {
         d[0] = 0x46;
         d.insert(d.begin() + 20, 4, 0);
       }, true},
      {"short", [](std::vector<uint8_t>& d) { d.resize(27); }, false},
      {"not IPv4", [](std::vector<uint8_t>& d) { d[0] = 0x65; }, false},
      {"not ICMP", [](std::vector<uint8_t>& d) { d[9] = 17; }, false},
      {"echo request", [](std::vector<uint8_t>& d) { d[20] = 8; }, false},
      {"other identifier", [](std::vector<uint8_t>& d) { d[24] ^= 1; }, false},
      {"other inner identifier", [](std::vector<uint8_t>& d) { d[36] ^= 1; }, false},
      {"sequence copies differ", [](std::vector<uint8_t>& d) { d[39] ^= 1; }, false},
      {"header longer than the datagram", [](std::vector<uint8_t>& d) { d[0] = 0x4f; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> datagram = Reply(4321, 77);
    c.edit(datagram);
    uint16_t sequence = 0;
    int64_t send_ms = 0;
    EXPECT_EQ(ICMPPinger::ParseEchoReply(datagram.data(), datagram.size(), 4321, &sequence,
                                         &send_ms),
              c.accepted);
    if (c.accepted) {
      EXPECT_EQ(sequence, 77);
      EXPECT_EQ(send_ms, 1234);
    }
  }
}

class IcmpPingerTest : public ::testing::Test {
 protected:
  std::shared_ptr<fakes::FakeIcmpNetwork> net_ = std::make_shared<fakes::FakeIcmpNetwork>();
};

TEST_F(IcmpPingerTest, AnsweredLostAndLateProbes) {
  // Request 0 answered at once, 1 dropped, 2 answered after its time-out.
  net_->SetPolicy([](size_t n, const fakes::FakeIcmpNetwork::Sent&) {
    return n == 0 ? 0 : n == 1 ? -1 : 400;
  });
  ICMPPinger pinger(net_->Factory());
  EXPECT_LT(pinger.identifier(), 10000);
  Results results;
  pinger.StartPingTask(Task("127.0.0.1", 3, 0, 150), results.Callback());
  ASSERT_TRUE(results.Wait(1));
  const auto result = results.ByHost().at("127.0.0.1");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.ip, "127.0.0.1");
  ASSERT_EQ(result.probes.size(), 3u);
  EXPECT_EQ(result.probes[0].lost, 0);
  EXPECT_EQ(result.probes[1].lost, 1);
  EXPECT_EQ(result.probes[2].lost, 1);
  EXPECT_GE(result.probes[1].rtt_ms, 150);
  // Sequence numbers follow one another; every request names this pinger.
  const auto sent = net_->sent();
  ASSERT_EQ(sent.size(), 3u);
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].address, htonl(INADDR_LOOPBACK));
    EXPECT_EQ((sent[i].bytes[4] << 8) | sent[i].bytes[5], pinger.identifier());
    if (i > 0) {
      EXPECT_EQ(static_cast<uint16_t>(((sent[i].bytes[6] << 8) | sent[i].bytes[7]) -
                                      ((sent[i - 1].bytes[6] << 8) | sent[i - 1].bytes[7])),
                1);
    }
  }
}

TEST_F(IcmpPingerTest, ForeignDatagramsAreIgnoredAndTheSocketFollowsTheTasks) {
  ICMPPinger pinger(net_->Factory());
  net_->SetPolicy([&](size_t, const fakes::FakeIcmpNetwork::Sent& sent) {
    // Another pinger's reply and a request arrive before each answer.
    const uint16_t sequence = static_cast<uint16_t>((sent.bytes[6] << 8) | sent.bytes[7]);
    net_->Inject(Reply(static_cast<uint16_t>(pinger.identifier() + 1), sequence));
    std::vector<uint8_t> echo = Reply(pinger.identifier(), sequence);
    echo[20] = 8;
    net_->Inject(echo);
    return 5;
  });
  for (int round = 1; round <= 2; ++round) {
    Results results;
    pinger.StartPingTask(Task("127.0.0.1", 2, 1, 2000), results.Callback());
    ASSERT_TRUE(results.Wait(1));
    const auto result = results.ByHost().at("127.0.0.1");
    ASSERT_EQ(result.probes.size(), 2u);
    EXPECT_EQ(result.probes[0].lost + result.probes[1].lost, 0);
    // A task opens the socket only while none is open: the second round's
    // opening shows that the first round's last result closed it.
    EXPECT_EQ(net_->opens(), round);
  }
}

TEST_F(IcmpPingerTest, RefusedTasks) {
  vedodado::testing::LogCapture logs(kLogDebug);
  net_->SetPolicy([](size_t, const fakes::FakeIcmpNetwork::Sent&) { return -1; });
  {
    ICMPPinger pinger(net_->Factory());
    pinger.SetMaxTaskCount(2);
    Results results;
    pinger.StartPingTask(Task("127.0.0.1", 1, 0, 3000), results.Callback());
    pinger.StartPingTask(Task("127.0.0.1", 1, 0, 3000), results.Callback());  // running: 1
    pinger.StartPingTask(Task("", 1, 0, 100), results.Callback());            // 3
    pinger.StartPingTask(Task("127.0.0.2", 0, 0, 100), results.Callback());   // 3
    pinger.StartPingTask(Task("127.0.0.3", 1, 0, 0), results.Callback());     // 3
    pinger.StartPingTask(Task("nonexistent.invalid", 1, 0, 100), results.Callback());  // 4
    pinger.StartPingTask(Task("255.255.255.255", 1, 0, 100), results.Callback());      // 4
    pinger.StartPingTask(Task("127.0.0.4", 1, 0, 3000), results.Callback());  // second task
    pinger.StartPingTask(Task("127.0.0.5", 1, 0, 3000), results.Callback());  // limit: 2
    pinger.StartPingTask(Task("127.0.0.6", 1, 0, 3000), nullptr);             // no-op
    ASSERT_TRUE(results.Wait(7));
    const auto by_host = results.ByHost();
    EXPECT_EQ(by_host.at("127.0.0.1").status, 1);
    EXPECT_EQ(by_host.at("").status, 3);
    EXPECT_EQ(by_host.at("127.0.0.2").status, 3);
    EXPECT_EQ(by_host.at("127.0.0.3").status, 3);
    EXPECT_EQ(by_host.at("nonexistent.invalid").status, 4);
    EXPECT_EQ(by_host.at("nonexistent.invalid").ip, "");
    EXPECT_EQ(by_host.at("255.255.255.255").status, 4);
    EXPECT_EQ(by_host.at("127.0.0.5").status, 2);
    EXPECT_EQ(by_host.count("127.0.0.6"), 0u);
    // Destroying the pinger while two tasks wait drops them without a call.
  }
  EXPECT_EQ(net_->open_sockets(), 0);

  net_->RefuseOpen(EACCES);
  ICMPPinger refused(net_->Factory());
  Results results;
  refused.StartPingTask(Task("127.0.0.1", 1, 0, 100), results.Callback());
  ASSERT_TRUE(results.Wait(1));
  EXPECT_EQ(results.ByHost().at("127.0.0.1").status, 5);
  EXPECT_EQ(logs.Matching("ping_group_range").size(), 1u);
}

TEST_F(IcmpPingerTest, SystemSocketAnswersOrIsRefusedCleanly) {
  vedodado::testing::LogCapture logs(kLogDebug);
  ICMPPinger pinger;
  Results results;
  pinger.StartPingTask(Task("127.0.0.1", 2, 0, 2000), results.Callback());
  ASSERT_TRUE(results.Wait(1));
  const auto result = results.ByHost().at("127.0.0.1");
  // Whether the kernel grants this process ICMP datagram sockets depends on
  // net.ipv4.ping_group_range: ask it the same way.
  const int probe = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  if (probe < 0) {
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(logs.Matching("ping_group_range").size(), 1u);
  } else {
    close(probe);
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(result.probes.size(), 2u);
    EXPECT_EQ(result.probes[0].lost + result.probes[1].lost, 0);
  }
}

TEST(StreamServerPingManagerTest, ResultsBecomeReports) {
  std::mutex mu;
  std::vector<IcmpPingReport> reports;
  SetIcmpPingSink([&](const std::shared_ptr<EngineContext>&, const IcmpPingReport& report) {
    std::lock_guard<std::mutex> lock(mu);
    reports.push_back(report);
  });
  StreamServerPingManager manager(nullptr);
  auto probes = [](std::vector<std::pair<int64_t, int32_t>> list) {
    std::vector<PingProbe> out;
    for (auto [rtt, lost] : list) out.push_back(PingProbe{rtt, lost});
    return out;
  };
  struct Case {
    const char* name;
    int32_t status;
    std::vector<PingProbe> probes;
    int32_t code;
    int32_t rtt;
    float loss;
  } cases[] = {
      {"all answered", 0, probes({{10, 0}, {11, 0}, {12, 0}, {13, 0}, {15, 0}}), 0, 12, 0.0f},
      {"three of five", 0, probes({{10, 0}, {1000, 1}, {20, 0}, {1000, 1}, {31, 0}}), 0, 20, 0.4f},
      {"two of five", 0, probes({{10, 0}, {1000, 1}, {20, 0}, {1000, 1}, {1000, 1}}), 1, 15, 0.6f},
      {"all lost", 0, probes({{1000, 1}, {1000, 1}}), 1, 0, 1.0f},
      {"limit", 2, {}, 3, 0, 0.0f},
      {"invalid", 3, {}, 4, 0, 0.0f},
      {"unresolved", 4, {}, 2, 0, 0.0f},
      {"no socket", 5, {}, 5, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ICMPPinger::PingTaskResult result;
    result.host = "h";
    result.ip = c.status == 0 ? "192.0.2.1" : "";
    result.status = c.status;
    result.probes = c.probes;
    manager.OnPingResult(result);
    std::lock_guard<std::mutex> lock(mu);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().result_code, c.code);
    EXPECT_EQ(reports.back().rtt_ms, c.rtt);
    EXPECT_FLOAT_EQ(reports.back().loss_rate, c.loss);
    EXPECT_EQ(reports.back().ip, result.ip);
  }
  const size_t before = reports.size();
  ICMPPinger::PingTaskResult running;
  running.status = 1;
  manager.OnPingResult(running);
  EXPECT_EQ(reports.size(), before);  // a running task is not reported
  SetIcmpPingSink(nullptr);
}

TEST(StreamServerPingManagerTest, StartsAtMostFiveTasks) {
  auto net = std::make_shared<fakes::FakeIcmpNetwork>();
  net->SetPolicy([](size_t, const fakes::FakeIcmpNetwork::Sent&) { return -1; });
  std::mutex mu;
  std::condition_variable cv;
  std::vector<IcmpPingReport> reports;
  SetIcmpPingSink([&](const std::shared_ptr<EngineContext>&, const IcmpPingReport& report) {
    std::lock_guard<std::mutex> lock(mu);
    reports.push_back(report);
    cv.notify_all();
  });
  {
    StreamServerPingManager manager(nullptr, net->Factory());
    EXPECT_EQ(manager.StartIcmpPing({}), 0);
    EXPECT_EQ(net->opens(), 0);
    EXPECT_EQ(manager.StartIcmpPing({"127.0.0.1", "127.0.0.1", "", "127.0.0.2", "127.0.0.3",
                                     "127.0.0.4", "127.0.0.5"}),
              5);
    // The duplicate is not reported, the empty host is (code 4); the other
    // three wait on their probes until the manager goes.
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                            [&] { return !reports.empty(); }));
    EXPECT_EQ(reports.front().result_code, 4);
    EXPECT_EQ(reports.front().host, "");
    lock.unlock();
    ASSERT_TRUE(net->WaitForSent(3, kWaitMs));
  }
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(reports.size(), 1u);
  // Hosts 127.0.0.1, .2 and .3 were probed; 127.0.0.4 and .5 never started.
  std::set<uint32_t> addresses;
  for (const auto& s : net->sent()) addresses.insert(ntohl(s.address));
  EXPECT_EQ(addresses, (std::set<uint32_t>{0x7f000001, 0x7f000002, 0x7f000003}));
  SetIcmpPingSink(nullptr);
}

}  // namespace
}  // namespace vedodado
