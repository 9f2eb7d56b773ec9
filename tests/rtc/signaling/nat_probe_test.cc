// The NAT prober against real STUN servers on loopback: the mapping probe
// against coturn's turnserver answering on 127.0.0.1 and 127.0.0.2 and two
// ports, cross-checked with coturn's turnutils_natdiscovery, and the
// filtering probe against a small server that honours REPLY-FROM and can
// be told to withhold the answers a filtering NAT would drop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "p2p/base/basic_packet_socket_factory.h"
#include "rtc/signaling/p2p/nat_probe/basic_nat_prober.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "tests/fakes/child_process.h"
#include "tests/fakes/fake_network_manager.h"
#include "tests/fakes/reply_from_stun_server.h"
#include "webrtc/api/transport/stun.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {
namespace {

using nat_probe::NatProbeConfig;
using nat_probe::NatProbeResult;

// One Binding Request over a plain socket; true when answered in time.
bool NatTestStunAnswers(const std::string& ip, uint16_t port, int timeout_ms) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
  cricket::StunMessage request(cricket::STUN_BINDING_REQUEST);
  const std::string bytes = request.Write();
  sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  pollfd p{fd, POLLIN, 0};
  const bool answered = poll(&p, 1, timeout_ms) == 1;
  close(fd);
  return answered;
}

class ProbeResults : public nat_probe::NatProberObserver {
 public:
  void OnMappingProbeSuccess(const NatProbeResult& result) override {
    std::lock_guard<std::mutex> lock(mu_);
    mapping_.push_back(result);
    cv_.notify_all();
  }
  void OnFilterProbeSuccess(const NatProbeResult& result) override {
    std::lock_guard<std::mutex> lock(mu_);
    filter_.push_back(result);
    cv_.notify_all();
  }
  void OnProbeError(const std::string& reason) override {
    std::lock_guard<std::mutex> lock(mu_);
    errors_.push_back(reason);
    cv_.notify_all();
  }
  bool WaitBoth(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return !mapping_.empty() && !filter_.empty(); });
  }
  bool WaitError(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return !errors_.empty(); });
  }
  std::vector<NatProbeResult> mapping() {
    std::lock_guard<std::mutex> lock(mu_);
    return mapping_;
  }
  std::vector<NatProbeResult> filter() {
    std::lock_guard<std::mutex> lock(mu_);
    return filter_;
  }
  std::vector<std::string> errors() {
    std::lock_guard<std::mutex> lock(mu_);
    return errors_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<NatProbeResult> mapping_;
  std::vector<NatProbeResult> filter_;
  std::vector<std::string> errors_;
};

// The prober on its own queue and network thread, as the session runs it.
class ProberRig {
 public:
  explicit ProberRig(rtc::NetworkManager* networks = nullptr)
      : queue_(std::make_shared<TaskQueue>(-1, "nat_probe_test_queue")),
        network_(rtc::Thread::CreateWithSocketServer()) {
    queue_->Start();
    network_->Start();
    factory_ = std::make_unique<rtc::BasicPacketSocketFactory>(network_.get());
    queue_->PostTaskAndWait(VD_FROM_HERE, [&] {
      prober_ = nat_probe::NatProberFactory().Create(queue_, network_.get(), networks,
                                                     factory_.get());
    });
  }
  ~ProberRig() {
    queue_->PostTaskAndWait(VD_FROM_HERE, [&] { prober_.reset(); });
    queue_->Stop();
    network_->Invoke<void>(RTC_FROM_HERE, [&] { factory_.reset(); });
    network_->Stop();
  }
  void Start(const NatProbeConfig& config, nat_probe::NatProberObserver* observer) {
    queue_->PostTaskAndWait(VD_FROM_HERE, [&] {
      prober_->SetConfig(config);
      prober_->SetObserver(observer);
      prober_->Start();
    });
  }
  void Stop() {
    queue_->PostTaskAndWait(VD_FROM_HERE, [&] { prober_->Stop(); });
  }
  nat_probe::BasicNatProber* prober() {
    return static_cast<nat_probe::BasicNatProber*>(prober_.get());
  }
  rtc::Thread* network() { return network_.get(); }
  const std::shared_ptr<TaskQueue>& queue() { return queue_; }

 private:
  std::shared_ptr<TaskQueue> queue_;
  std::unique_ptr<rtc::Thread> network_;
  std::unique_ptr<rtc::BasicPacketSocketFactory> factory_;
  std::unique_ptr<nat_probe::NatProber> prober_;
};

NatProbeConfig NatTestConfig(uint16_t port, int32_t timeout_ms, uint16_t local_port = 0) {
  NatProbeConfig config;
  config.server.ips[0] = "127.0.0.1";
  config.server.ips[1] = "127.0.0.2";
  config.server.ports[0] = port;
  config.server.ports[1] = static_cast<uint16_t>(port + 1);
  config.min_port = local_port;
  config.max_port = local_port;
  config.unused = 2;
  config.probe_timeout_ms = timeout_ms;
  return config;
}

TEST(NatFilterProbeTest, ClassifiesWhichChangedAddressesMayAnswer) {
  struct Case {
    const char* name;
    corvane_test::ReplyFromStunServer::Options options;
    int32_t expected;
  };
  const Case kCases[] = {
      {"any sender", {true, true, true}, nat_probe::kNatEndpointIndependent},
      {"same ip only", {true, false, true}, nat_probe::kNatAddressDependent},
      {"same ip and port only", {true, false, false}, nat_probe::kNatAddressPortDependent},
      {"no answer", {false, false, false}, nat_probe::kNatUnknown},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const uint16_t port = corvane_test::FreeUdpPortPair();
    corvane_test::ReplyFromStunServer server(port, c.options);
    ASSERT_TRUE(server.ok());
    ProbeResults results;
    ProberRig rig;
    rig.Start(NatTestConfig(port, 1500), &results);
    ASSERT_TRUE(results.WaitBoth(std::chrono::seconds(10)));
    ASSERT_EQ(1u, results.filter().size());
    EXPECT_EQ(c.expected, results.filter()[0].type);
    EXPECT_NE(0, results.filter()[0].local_address.port());
    // Both change requests went out (the request manager may resend them).
    if (c.options.answer_plain) EXPECT_GE(server.change_requests(), 2);
    rig.Stop();
    EXPECT_FALSE(rig.prober()->initialized());
    EXPECT_EQ(0u, rig.prober()->socket_count());
  }
}

TEST(NatMappingProbeTest, MappedAddressThatIsLocalMeansNoNat) {
  const uint16_t port = corvane_test::FreeUdpPortPair();
  corvane_test::ReplyFromStunServer server(port, {});
  ASSERT_TRUE(server.ok());
  corvane_test::FakeNetworkManager networks;
  networks.AddInterface("lo", "127.0.0.1", rtc::ADAPTER_TYPE_LOOPBACK);
  networks.UpdateNetworksOnce();
  ProbeResults results;
  ProberRig rig(&networks);
  // One local port: both probes share the one socket.
  const uint16_t local = corvane_test::FreeUdpPortPair();
  rig.Start(NatTestConfig(port, 3000, local), &results);
  ASSERT_TRUE(results.WaitBoth(std::chrono::seconds(10)));
  EXPECT_EQ(nat_probe::kNatNone, results.mapping()[0].type);
  EXPECT_EQ(nat_probe::kNatNone, results.filter()[0].type);
  EXPECT_EQ(local, results.mapping()[0].local_address.port());
  EXPECT_EQ(local, results.filter()[0].local_address.port());
  EXPECT_EQ(0, server.change_requests());
}

TEST(NatProberTest, SocketFailureIsReportedAndLeavesTheProberStopped) {
  // Hold the only local port so the probe socket cannot bind.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const uint16_t taken = ntohs(addr.sin_port);
  ProbeResults results;
  ProberRig rig;
  NatProbeConfig config = NatTestConfig(corvane_test::FreeUdpPortPair(), 1000, taken);
  rig.Start(config, &results);
  ASSERT_TRUE(results.WaitError(std::chrono::seconds(5)));
  EXPECT_EQ(std::vector<std::string>{"Create socket failed"}, results.errors());
  EXPECT_FALSE(rig.prober()->initialized());
  EXPECT_EQ(0u, rig.prober()->socket_count());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(results.mapping().empty());
  close(fd);
}

// ----- against coturn -------------------------------------------------------------------

bool NatTestHaveCoturn() {
  return access("/usr/bin/turnserver", X_OK) == 0 &&
         access("/usr/bin/turnutils_natdiscovery", X_OK) == 0;
}

// The mapping class turnutils_natdiscovery reports, in the prober's terms.
std::optional<int32_t> NatDiscoveryMapping(uint16_t port) {
  const std::string command = "/usr/bin/turnutils_natdiscovery -m -p " + std::to_string(port) +
                              " 127.0.0.1 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
  pclose(pipe);
  if (output.find("Endpoint Independent Mapping") != std::string::npos) {
    return nat_probe::kNatEndpointIndependent;
  }
  if (output.find("Address Dependent Mapping") != std::string::npos) {
    return nat_probe::kNatAddressDependent;
  }
  if (output.find("Address and Port Dependent Mapping") != std::string::npos) {
    return nat_probe::kNatAddressPortDependent;
  }
  if (output.find("No NAT") != std::string::npos) return nat_probe::kNatNone;
  return std::nullopt;
}

TEST(NatMappingProbeTest, AgreesWithCoturnNatDiscovery) {
  if (!NatTestHaveCoturn()) {
    GTEST_SKIP() << "coturn (turnserver, turnutils_natdiscovery) is not installed: "
                    "scripts/install-deps installs it";
  }
  const uint16_t port = corvane_test::FreeUdpPortPair();
  ASSERT_NE(0, port);
  vedodado::testing::ChildProcess turn;
  ASSERT_TRUE(turn.Start({"/usr/bin/turnserver", "-n", "-S", "-z", "--no-cli", "--no-tls",
                          "--no-dtls", "-L", "127.0.0.1", "-L", "127.0.0.2", "-p",
                          std::to_string(port), "--alt-listening-port", std::to_string(port + 1),
                          "--log-file", "stdout", "--simple-log", "--no-software-attribute"}));
  bool ready = false;
  for (int i = 0; i < 100 && !ready; ++i) {
    ready = NatTestStunAnswers("127.0.0.2", static_cast<uint16_t>(port + 1), 100);
  }
  ASSERT_TRUE(ready) << "turnserver did not answer on 127.0.0.2:" << port + 1;

  ProbeResults results;
  ProberRig rig;
  rig.Start(NatTestConfig(port, 3000), &results);
  ASSERT_TRUE(results.WaitBoth(std::chrono::seconds(10)));
  const int32_t ours = results.mapping()[0].type;
  EXPECT_EQ(nat_probe::kNatEndpointIndependent, ours);
  const std::optional<int32_t> theirs = NatDiscoveryMapping(port);
  ASSERT_TRUE(theirs.has_value()) << "turnutils_natdiscovery gave no mapping class";
  EXPECT_EQ(*theirs, ours);
  turn.Terminate();
}

}  // namespace
}  // namespace vedodado
