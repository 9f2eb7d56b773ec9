#include "rtc/util/icmp_pinger/icmp_pinger.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <utility>

#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/vx_clock.h"
#include "webrtc/rtc_base/socket_errors.h"

namespace vedodado {

namespace {

constexpr size_t kEchoSize = 20;
constexpr size_t kReceiveSize = 1024;
constexpr int kReceiveWaitMs = 20;
constexpr int64_t kNanosPerMs = 1000000;

std::atomic<uint16_t>& SequenceCounter() {
  static std::atomic<uint16_t> counter{0};
  return counter;
}

uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void WriteBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

int64_t NowMs() { return vexa::SteadyTimeMillis(); }

}  // namespace

// ----- wire format ----------------------------------------------------------------

uint16_t ICMPPinger::Checksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < size; i += 2) sum += static_cast<uint32_t>((data[i] << 8) | data[i + 1]);
  if (i < size) sum += static_cast<uint32_t>(data[i]);  // odd byte: zero high byte
  while (sum >> 16) sum = (sum & 0xffffu) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

void ICMPPinger::BuildEchoRequest(uint16_t identifier, uint16_t sequence, int64_t send_ms,
                                  uint8_t out[20]) {
  std::memset(out, 0, kEchoSize);
  out[0] = 8;
  out[1] = 0;
  WriteBe16(out + 4, identifier);
  WriteBe16(out + 6, sequence);
  // Send time in host (little-endian) order, as the reply hands it back.
  std::memcpy(out + 8, &send_ms, sizeof(send_ms));
  WriteBe16(out + 16, identifier);
  WriteBe16(out + 18, sequence);
  WriteBe16(out + 2, Checksum(out, kEchoSize));
}

bool ICMPPinger::ParseEchoReply(const uint8_t* data, size_t size, uint16_t identifier,
                                uint16_t* sequence, int64_t* send_ms) {
  if (size < 28) return false;
  if ((data[0] >> 4) != 4 || data[9] != IPPROTO_ICMP) return false;
  const size_t header = static_cast<size_t>(data[0] & 0x0f) * 4;
  if (size < header + 8 || size - header < kEchoSize) return false;
  const uint8_t* icmp = data + header;
  if (icmp[0] != 0) return false;
  if (ReadBe16(icmp + 4) != identifier || ReadBe16(icmp + 16) != identifier) return false;
  if (ReadBe16(icmp + 18) != ReadBe16(icmp + 6)) return false;
  *sequence = ReadBe16(icmp + 6);
  std::memcpy(send_ms, icmp + 8, sizeof(*send_ms));
  return true;
}

// ----- ICMPPinger ---------------------------------------------------------------

ICMPPinger::ICMPPinger(platform::IcmpSocketFactory factory)
    : factory_(factory ? std::move(factory) : platform::IcmpSocketFactory(
                                                  &platform::CreateIcmpDatagramSocket)),
      identifier_(static_cast<uint16_t>(NowMs() % 10000)),
      worker_(std::make_shared<TaskQueue>(-1, "icmp_pinger_worker_thread")) {
  worker_->Start();
}

ICMPPinger::~ICMPPinger() {
  // A running worker task finishes; pending and delayed ones are dropped
  // with their callbacks.
  worker_->StopNoWait();
  worker_->Stop(true);
  StopReceiver();
  tasks_.clear();
  pending_.clear();
}

void ICMPPinger::SetMaxTaskCount(uint32_t count) { max_tasks_ = count; }

void ICMPPinger::StartPingTask(const PingTask& task, ResultCallback callback) {
  worker_->PostTask(VD_FROM_HERE, [this, task, callback = std::move(callback)] {
    RunStart(task, callback);
  });
}

void ICMPPinger::RunStart(const PingTask& task, const ResultCallback& callback) {
  if (!callback) return;
  PingTaskResult result;
  result.host = task.host;
  uint32_t address = 0;
  if (tasks_.size() >= max_tasks_) {
    result.status = 2;
  } else if (task.host.empty() || task.count == 0 || task.timeout == 0) {
    result.status = 3;
  } else if (tasks_.count(task.host) != 0) {
    result.status = 1;
  } else {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(task.host.c_str(), nullptr, &hints, &found) != 0 || !found ||
        found->ai_family != AF_INET) {
      result.status = 4;
    } else {
      address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
      if (address == INADDR_BROADCAST) result.status = 4;
    }
    if (found) freeaddrinfo(found);
    if (result.status == 0 && !socket_) {
      std::unique_ptr<platform::IcmpSocket> socket = factory_();
      if (!socket || !socket->Open(identifier_)) {
        const int error = socket ? socket->error() : 0;
        VD_LOG(kLogWarning) << "icmp ping socket refused, hosts are reported unreachable"
                            << " (an unprivileged ICMP socket needs the user's group in "
                               "net.ipv4.ping_group_range), host: "
                            << task.host << ", error: " << error << " "
                            << rtc::SocketErrorText(rtc::SocketErrorFromErrno(error));
        result.status = 5;
      } else {
        socket_ = std::move(socket);
      }
    }
  }
  if (result.status != 0) {
    callback(result);
    return;
  }
  TaskState& state = tasks_[task.host];
  state.task = task;
  state.callback = callback;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof(text));
  state.ip = text;
  state.address = address;
  state.timeout_task_id = TaskQueue::NewTaskId();
  if (!receiving_.load()) StartReceiver();
  SendEchoRequest(state);
}

void ICMPPinger::SendEchoRequest(TaskState& state) {
  const int64_t send_ms = NowMs();
  const uint16_t sequence = static_cast<uint16_t>(SequenceCounter().fetch_add(1) + 1);
  BuildEchoRequest(identifier_, sequence, send_ms, send_buffer_.data());
  pending_[sequence] = state.task.host;
  if (socket_) socket_->SendTo(send_buffer_.data(), kEchoSize, state.address);
  worker_->PostDelayedTask(
      VD_FROM_HERE, static_cast<int64_t>(state.task.timeout) * kNanosPerMs,
      [this, sequence, send_ms] { OnProbeTimeout(sequence, send_ms); }, state.timeout_task_id);
}

void ICMPPinger::OnProbeTimeout(uint16_t sequence, int64_t send_ms) {
  OnProbeResult(sequence, 1, NowMs() - send_ms);
}

void ICMPPinger::OnProbeResult(uint16_t sequence, int32_t lost, int64_t rtt_ms) {
  const auto pending = pending_.find(sequence);
  if (pending == pending_.end()) return;
  const std::string host = pending->second;
  pending_.erase(pending);
  const auto it = tasks_.find(host);
  if (it != tasks_.end()) {
    TaskState& state = it->second;
    worker_->CancelTask(state.timeout_task_id);
    state.probes.push_back(PingProbe{rtt_ms, lost});
    if (state.probes.size() < state.task.count) {
      worker_->PostDelayedTask(
          VD_FROM_HERE, static_cast<int64_t>(state.task.interval) * kNanosPerMs,
          [this, host] {
            const auto again = tasks_.find(host);
            if (again != tasks_.end()) SendEchoRequest(again->second);
          },
          -1);
    } else {
      PingTaskResult result;
      result.host = host;
      result.ip = state.ip;
      result.status = 0;
      result.probes = state.probes;
      ResultCallback callback = std::move(state.callback);
      tasks_.erase(it);
      callback(result);
    }
  }
  if (tasks_.empty()) StopReceiver();
}

bool ICMPPinger::StartReceiver() {
  if (receiving_.load()) return true;
  receiving_.store(true);
  send_buffer_.assign(kEchoSize, 0);
  receive_buffer_.assign(kReceiveSize, 0);
  receiver_ = std::make_shared<TaskQueue>(-1, "icmp_pinger_io_thread");
  receiver_->Start();
  receiver_->PostTask(VD_FROM_HERE, [this] { ReceiveLoop(); });
  return false;
}

void ICMPPinger::StopReceiver() {
  if (!receiving_.load()) return;
  receiving_.store(false);
  if (receiver_) {
    receiver_->StopNoWait();
    receiver_->Stop(true);
    receiver_.reset();
  }
  send_buffer_.clear();
  receive_buffer_.clear();
  if (socket_) socket_->Close();
  socket_.reset();
}

void ICMPPinger::ReceiveLoop() {
  while (receiving_.load()) {
    const int n = socket_->Receive(receive_buffer_.data(), receive_buffer_.size(), kReceiveWaitMs);
    if (n <= 0) continue;
    uint16_t sequence = 0;
    int64_t send_ms = 0;
    if (!ParseEchoReply(receive_buffer_.data(), static_cast<size_t>(n), identifier_, &sequence,
                        &send_ms)) {
      continue;
    }
    const int64_t rtt = NowMs() - send_ms;
    worker_->PostTask(VD_FROM_HERE, [this, sequence, rtt] { OnProbeResult(sequence, 0, rtt); });
  }
}

// ----- StreamServerPingManager -----------------------------------------------------

StreamServerPingManager::StreamServerPingManager(std::shared_ptr<EngineContext> context,
                                                 platform::IcmpSocketFactory factory)
    : context_(std::move(context)), factory_(std::move(factory)) {}

StreamServerPingManager::~StreamServerPingManager() {
  pinger_.reset();
  context_.reset();
}

int StreamServerPingManager::StartIcmpPing(const std::vector<std::string>& hosts) {
  if (hosts.empty()) return 0;
  if (!pinger_) {
    pinger_ = std::make_unique<ICMPPinger>(factory_);
    pinger_->SetMaxTaskCount(10);
  }
  int started = 0;
  for (const std::string& host : hosts) {
    if (started == 5) break;
    PingTask task;
    task.host = host;
    task.count = 5;
    task.interval = 1000;
    task.timeout = 1000;
    pinger_->StartPingTask(task, [this](const ICMPPinger::PingTaskResult& result) {
      OnPingResult(result);
    });
    ++started;
  }
  return started;
}

void StreamServerPingManager::OnPingResult(const ICMPPinger::PingTaskResult& result) {
  int32_t code = 0;
  int32_t mean = 0;
  float loss = 0.0f;
  switch (result.status) {
    case 1:
      return;
    case 0: {
      int32_t answered = 0;
      int32_t sum = 0;
      for (const PingProbe& probe : result.probes) {
        if (probe.lost == 0) {
          ++answered;
          sum = static_cast<int32_t>(static_cast<uint32_t>(sum) +
                                     static_cast<uint32_t>(probe.rtt_ms));
        }
      }
      const int32_t lost = static_cast<int32_t>(result.probes.size()) - answered;
      code = answered <= lost ? 1 : 0;
      mean = answered > 0 ? sum / answered : 0;
      loss = result.probes.empty() ? 0.0f
                                   : static_cast<float>(lost) /
                                         static_cast<float>(result.probes.size());
      break;
    }
    case 2:
      code = 3;
      break;
    case 3:
      code = 4;
      break;
    case 4:
      code = 2;
      break;
    default:
      code = 5;
      break;
  }
  ReportRtcIcmpPingEvent(context_, code, result.host, result.ip, mean, loss);
}

}  // namespace vedodado
