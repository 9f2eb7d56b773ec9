// ICMP echo measurements to a few server hosts: per host `count` probes, one
// at a time, each answered or lost after its time-out, then one result with
// the probes. Task state lives on the worker queue
// "icmp_pinger_worker_thread"; replies are read on "icmp_pinger_io_thread".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/icmp_socket.h"

namespace vedodado {

class EngineContext;
class TaskQueue;

struct PingTask {
  std::string host;  // host name or dotted IPv4 address
  uint32_t count = 0;
  uint32_t interval = 0;  // ms between the end of one probe and the next
  uint32_t timeout = 0;   // ms until an unanswered probe is lost
};

struct PingProbe {
  int64_t rtt_ms = 0;
  int32_t lost = 0;  // 0 answered, 1 lost
};

class ICMPPinger {
 public:
  struct PingTaskResult {
    std::string host;
    std::string ip;
    int32_t status = 0;  // 0 done, 1 running already, 2 limit, 3 invalid, 4 unresolved, 5 socket
    std::vector<PingProbe> probes;
  };
  using ResultCallback = std::function<void(const PingTaskResult&)>;

  // The socket comes from `factory`; empty means the system's ICMP datagram
  // socket.
  explicit ICMPPinger(platform::IcmpSocketFactory factory = {});
  ~ICMPPinger();
  ICMPPinger(const ICMPPinger&) = delete;
  ICMPPinger& operator=(const ICMPPinger&) = delete;

  void SetMaxTaskCount(uint32_t count);
  // Posts the task; the callback runs once on the worker thread, unless the
  // pinger is destroyed first.
  void StartPingTask(const PingTask& task, ResultCallback callback);

  uint16_t identifier() const { return identifier_; }

  // The 20-byte echo request and the test a received datagram must pass.
  static void BuildEchoRequest(uint16_t identifier, uint16_t sequence, int64_t send_ms,
                               uint8_t out[20]);
  // True when the datagram (IPv4 header included) answers one of this
  // identifier's probes; gives its sequence number and send time.
  static bool ParseEchoReply(const uint8_t* data, size_t size, uint16_t identifier,
                             uint16_t* sequence, int64_t* send_ms);
  static uint16_t Checksum(const uint8_t* data, size_t size);

 private:
  struct TaskState {
    PingTask task;
    ResultCallback callback;
    std::string ip;
    uint32_t address = 0;  // network byte order
    int64_t timeout_task_id = 0;
    std::vector<PingProbe> probes;
  };

  void RunStart(const PingTask& task, const ResultCallback& callback);
  void SendEchoRequest(TaskState& state);
  void OnProbeTimeout(uint16_t sequence, int64_t send_ms);
  void OnProbeResult(uint16_t sequence, int32_t lost, int64_t rtt_ms);
  bool StartReceiver();
  void StopReceiver();
  void ReceiveLoop();

  const platform::IcmpSocketFactory factory_;
  std::unique_ptr<platform::IcmpSocket> socket_;
  uint32_t max_tasks_ = 0xffffffffu;
  const uint16_t identifier_;
  std::atomic<bool> receiving_{false};
  std::shared_ptr<TaskQueue> worker_;
  std::shared_ptr<TaskQueue> receiver_;
  std::map<std::string, TaskState> tasks_;
  std::vector<uint8_t> send_buffer_;
  std::vector<uint8_t> receive_buffer_;
  std::map<uint16_t, std::string> pending_;
};

// Pings the hosts an owner hands it and reports each result (event 15).
class StreamServerPingManager {
 public:
  explicit StreamServerPingManager(std::shared_ptr<EngineContext> context,
                                   platform::IcmpSocketFactory factory = {});
  ~StreamServerPingManager();
  StreamServerPingManager(const StreamServerPingManager&) = delete;
  StreamServerPingManager& operator=(const StreamServerPingManager&) = delete;

  // Starts a task (5 probes, 1000 ms apart, 1000 ms time-out) for each of
  // the first five hosts; the number started.
  int StartIcmpPing(const std::vector<std::string>& hosts);
  void OnPingResult(const ICMPPinger::PingTaskResult& result);

 private:
  std::unique_ptr<ICMPPinger> pinger_;
  std::shared_ptr<EngineContext> context_;
  platform::IcmpSocketFactory factory_;
};

}  // namespace vedodado
