// Runs every KCP conversation of one connection manager on the worker queue
// "kcp_worker_thread", driven by one periodic update tick. Each conversation
// has an output function that carries its datagrams away and a receive
// function that takes its complete messages; both are called on the worker.
// Input and Send only post to the worker; CreateKcp and DestroyKcp wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class TaskQueue;
namespace kcp {
class KcpControlBlock;
}

struct KcpSessionConfig {
  int32_t update_interval = 0;  // ms; 0 or less: 20
  int32_t mtu = 0;              // bytes; 0 or less: 1192
};

struct KcpConversationConfig {
  uint32_t conv_id = 0;
  bool reliable = true;
  bool ordered = true;
  int32_t rcv_timeout = 100;
  int32_t max_trans = 10;
};

// Opaque: the address of the conversation; never dereferenced by callers.
using KcpHandle = const kcp::KcpControlBlock*;
// (acknowledged, smoothed RTT ms, RTO ms): false once when the message's
// last fragment first leaves, true once when the send buffer has passed it.
using KcpSendCallback = std::function<void(bool, int32_t, int32_t)>;
using KcpDataFunction = std::function<void(const uint8_t*, int32_t)>;

struct KcpConversationStats {
  uint32_t snd_una = 0;
  uint32_t snd_nxt = 0;
  uint32_t rcv_nxt = 0;
};

class KcpSession : public OwnerGuard {
 public:
  static constexpr int32_t kDefaultInterval = 20;
  static constexpr int32_t kDefaultMtu = 1192;
  static constexpr int32_t kReceiveBufferSize = 65536;

  explicit KcpSession(const KcpSessionConfig& config);
  ~KcpSession() override;

  KcpHandle CreateKcp(KcpDataFunction output, KcpDataFunction receive,
                      const KcpConversationConfig& config);
  void DestroyKcp(KcpHandle handle);
  // Takes the buffer; freed when the task ends or at once when stopped.
  void Input(KcpHandle handle, std::unique_ptr<uint8_t[]> data, int32_t size);
  void Send(KcpHandle handle, std::unique_ptr<uint8_t[]> data, int32_t size,
            KcpSendCallback callback);
  int32_t GetMtu() const { return mtu_; }
  int32_t GetUpdateInterval() const { return interval_; }
  // Read on the worker; zeros for an unknown handle.
  KcpConversationStats GetStats(KcpHandle handle);

 private:
  struct PendingCallback {
    bool notified = false;
    KcpSendCallback callback;
  };
  struct Entry {
    std::unique_ptr<kcp::KcpControlBlock> kcp;
    KcpDataFunction output;
    KcpDataFunction receive;
    std::map<int32_t, PendingCallback> pending;
    KcpConversationConfig config;
  };

  void Start();
  void ScheduleTick();
  void OnUpdateTick();
  void OnKcpOutput(KcpHandle handle, const uint8_t* data, int32_t size);
  void Drain(KcpHandle handle);

  std::unordered_map<KcpHandle, Entry> conversations_;
  std::shared_ptr<TaskQueue> queue_;
  std::unique_ptr<uint8_t[]> receive_buffer_;
  int32_t interval_;
  int32_t mtu_;
  std::atomic<bool> running_{false};
};

}  // namespace vedodado
