// The connection manager end to end against the local test service
// (tests/service): access over the plain debug host of test builds, a real
// ICE channel with its KCP data channel to the service's node on 127.0.0.1,
// the connectivity check, and a request answered by the service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>
#include <string>
#include <thread>

#include "rtc/signaling/config_stores.h"
#include "rtc/signaling/connection_events.h"
#include "rtc/signaling/ice_connection_manager.h"
#include "rtc/signaling/kcp/rtm_transport.h"
#include "rtc/signaling/signaling_context.h"
#include "rtc/util/http_client/async_http_client.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "webrtc/rtc_base/thread.h"

#ifndef CORVANE_SOURCE_DIR
#error "CORVANE_SOURCE_DIR is needed to find the test service"
#endif

namespace vedodado {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Runs the service for at most a minute and reads its port line.
class ServiceProcess {
 public:
  bool Start() {
    int out[2];
    if (pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      const std::string script = std::string(CORVANE_SOURCE_DIR) + "/tests/service/service.py";
      execl("/usr/bin/python3", "python3", script.c_str(), "--lifetime", "60", nullptr);
      _exit(127);
    }
    close(out[1]);
    std::string line;
    const int64_t end = NowMs() + 20000;
    while (NowMs() < end && line.find('\n') == std::string::npos) {
      pollfd fd{out[0], POLLIN, 0};
      if (poll(&fd, 1, 200) <= 0) continue;
      char buffer[512];
      const ssize_t n = read(out[0], buffer, sizeof(buffer));
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(line.data(), line.data() + line.size(), &info_, &errors) &&
           info_.isObject();
  }
  ~ServiceProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const Json::Value& info() const { return info_; }

 private:
  pid_t pid_ = -1;
  Json::Value info_;
};

class Observer : public ConnectionManagerObserver {
 public:
  void OnConnecting() override {}
  void OnReconnecting() override {}
  void OnConnected(const std::string& id) override { connected_id = id; }
  void OnReconnected(const std::string&) override {}
  void OnDisconnected(uint32_t) override {}
  void OnConnectionFailed() override {}
  void OnP2PStopped() override {}
  void OnP2PEnabled() override {}
  void OnP2PDisabled() override {}
  void OnNetworkInfo(const std::string& address) override { server = address; }
  void OnSignalingMessage(const std::string&, const std::string&, int32_t) override {}
  void OnPush(const std::shared_ptr<RtmMessage>&) override {}
  void RequestConfig() override {}
  void OnInterruptStateChanged(bool) override {}
  std::string connected_id;
  std::string server;
};

TEST(ConnectionEndToEndTest, ConnectsThroughTheServiceAndGetsAnAnswer) {
  ServiceProcess service;
  ASSERT_TRUE(service.Start());
  const int http_port = service.info()["http_port"].asInt();
  ASSERT_GT(http_port, 0);

  auto queue = std::make_shared<TaskQueue>(-1, "rtc_signaling_queue");
  queue->Start();
  std::shared_ptr<rtc::Thread> network(rtc::Thread::CreateWithSocketServer().release());
  network->Start();
  SignalingContext context;
  context.SetAppId("e2e-app");
  context.SetDebugAccessHost("127.0.0.1:" + std::to_string(http_port));
  ConfigInfoStore store("e2e_config_info");
  HttpClientFactory http;
  Observer observer;
  ICEConnectionManager::AllowLoopbackForTesting(true);
  std::mutex reports_mu;
  std::vector<ConnectionReport> reports;
  SetConnectionReportSink([&](const std::shared_ptr<EngineContext>&, const ConnectionReport& r) {
    std::lock_guard<std::mutex> lock(reports_mu);
    reports.push_back(r);
  });
  auto find_report = [&](const std::string& operation, const std::string& arg,
                         const std::string& part) {
    std::lock_guard<std::mutex> lock(reports_mu);
    for (const auto& r : reports) {
      if (r.operation == operation && r.Arg(arg).find(part) != std::string::npos) return true;
    }
    return false;
  };

  ConnectionManagerDeps deps;
  deps.signaling_context = &context;
  deps.config_info_store = &store;
  deps.signaling_queue = queue;
  deps.network_thread = network;
  deps.http_client_factory = &http;
  std::unique_ptr<ICEConnectionManager> manager;
  queue->PostTaskAndWait(VD_FROM_HERE, [&] {
    manager = std::make_unique<ICEConnectionManager>(deps);
    manager->SetObserver(&observer);
    manager->Start();
  });
  auto read = [&](auto get) {
    decltype(get()) value{};
    queue->PostTaskAndWait(VD_FROM_HERE, [&] { value = get(); });
    return value;
  };
  const int64_t end = NowMs() + 30000;
  while (NowMs() < end && !read([&] { return manager->connected(); })) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(read([&] { return manager->connected(); }));
  EXPECT_EQ("127.0.0.1", read([&] { return observer.server; }));
  EXPECT_FALSE(read([&] { return observer.connected_id; }).empty());

  // Any other request is acknowledged by the service with code 200.
  std::string answer;
  queue->PostTaskAndWait(VD_FROM_HERE, [&] {
    manager->SendSignalingMsg("someRequest", "{\"messageId\":\"m1\"}",
                              [&answer](const std::string& payload) { answer = payload; }, 0,
                              nullptr);
  });
  const int64_t answer_end = NowMs() + 10000;
  while (NowMs() < answer_end && read([&] { return answer; }).empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(std::string::npos, read([&] { return answer; }).find("200"));

  // The transport statistics name the selected UDP pair.
  const int64_t stats_end = NowMs() + 10000;
  while (NowMs() < stats_end &&
         !find_report("ReportRtcTransportStatistics", "candidate_pairs", "\"best_connection\":true")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(
      find_report("ReportRtcTransportStatistics", "candidate_pairs", "\"best_connection\":true"));
  EXPECT_TRUE(find_report("ReportRtcTransportStatistics", "candidates", "\"protocol\":\"udp\""));
  EXPECT_TRUE(find_report("SetCommonField24", "value", "1"));

  queue->PostTaskAndWait(VD_FROM_HERE, [&] { manager.reset(); });
  SetConnectionReportSink(nullptr);
  ICEConnectionManager::AllowLoopbackForTesting(false);
  queue->Stop();
  network->Stop();
}

}  // namespace
}  // namespace vedodado
