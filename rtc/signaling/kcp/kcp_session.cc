#include "rtc/signaling/kcp/kcp_session.h"

#include <chrono>
#include <vector>

#include "rtc/signaling/kcp/kcp_protocol.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {
namespace {

uint32_t SteadyTimeMs() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

KcpSession::KcpSession(const KcpSessionConfig& config)
    : interval_(config.update_interval > 0 ? config.update_interval : kDefaultInterval),
      mtu_(config.mtu > 0 ? config.mtu : kDefaultMtu) {
  Start();
}

KcpSession::~KcpSession() {
  Invalidate();
  if (running_.exchange(false)) {
    queue_->Stop(true);
    queue_.reset();
    receive_buffer_.reset();
  }
}

void KcpSession::Start() {
  if (running_.exchange(true)) return;
  receive_buffer_ = std::make_unique<uint8_t[]>(kReceiveBufferSize);
  queue_ = std::make_shared<TaskQueue>(-1, "kcp_worker_thread");
  queue_->Start();
  ScheduleTick();
}

void KcpSession::ScheduleTick() {
  queue_->PostDelayedTask(VD_FROM_HERE, static_cast<int64_t>(interval_) * 1000000,
                          MakeGuardedTask(this, [this] { OnUpdateTick(); }), -1);
}

KcpHandle KcpSession::CreateKcp(KcpDataFunction output, KcpDataFunction receive,
                                const KcpConversationConfig& config) {
  KcpHandle handle = nullptr;
  if (!running_) return handle;
  queue_->PostTaskAndWait(VD_FROM_HERE, [&] {
    auto block = std::make_unique<kcp::KcpControlBlock>(
        config.conv_id, config.reliable, config.ordered, nullptr);
    KcpHandle key = block.get();
    block->SetOutput(
        [this, key](const uint8_t* data, int32_t size) { OnKcpOutput(key, data, size); });
    block->SetNoDelay(1, 10, 2, 1);
    block->SetWindow(4096, 4096);
    block->SetMtu(mtu_);
    block->SetRcvTimeout(config.rcv_timeout);
    block->SetMaxTrans(config.max_trans);
    Entry entry;
    entry.kcp = std::move(block);
    entry.output = std::move(output);
    entry.receive = std::move(receive);
    entry.config = config;
    conversations_.emplace(key, std::move(entry));
    handle = key;
  });
  return handle;
}

void KcpSession::DestroyKcp(KcpHandle handle) {
  if (!running_) return;
  queue_->PostTaskAndWait(VD_FROM_HERE, [this, handle] { conversations_.erase(handle); });
}

void KcpSession::Input(KcpHandle handle, std::unique_ptr<uint8_t[]> data, int32_t size) {
  if (!running_ || !queue_) return;
  auto shared = std::make_shared<std::unique_ptr<uint8_t[]>>(std::move(data));
  queue_->PostTask(VD_FROM_HERE, MakeGuardedTask(this, [this, handle, shared, size] {
                     auto it = conversations_.find(handle);
                     if (it == conversations_.end() || size < 0) return;
                     it->second.kcp->Input(shared->get(), static_cast<size_t>(size));
                     it->second.kcp->Flush();
                     Drain(handle);
                   }));
}

void KcpSession::Drain(KcpHandle handle) {
  for (;;) {
    auto it = conversations_.find(handle);
    if (it == conversations_.end()) return;
    const int32_t size = it->second.kcp->PeekSize();
    if (size < 0) return;
    std::unique_ptr<uint8_t[]> own;
    uint8_t* target = receive_buffer_.get();
    if (size > kReceiveBufferSize) {
      own = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
      target = own.get();
    }
    const int32_t got = it->second.kcp->Recv(target, size);
    if (got < 0) return;
    // The receive function may destroy the conversation; copy it first.
    KcpDataFunction receive = it->second.receive;
    if (receive) receive(target, got);
  }
}

void KcpSession::Send(KcpHandle handle, std::unique_ptr<uint8_t[]> data, int32_t size,
                      KcpSendCallback callback) {
  if (!running_ || !queue_) return;
  auto shared = std::make_shared<std::unique_ptr<uint8_t[]>>(std::move(data));
  queue_->PostTask(VD_FROM_HERE,
                   MakeGuardedTask(this, [this, handle, shared, size, callback = std::move(callback)] {
                     auto it = conversations_.find(handle);
                     if (it == conversations_.end()) return;
                     Entry& entry = it->second;
                     entry.kcp->Send(shared->get(), size);
                     if (callback) {
                       const int32_t key = static_cast<int32_t>(
                           entry.kcp->snd_nxt() + static_cast<uint32_t>(entry.kcp->waiting_send()) - 1);
                       entry.pending[key] = PendingCallback{false, callback};
                     }
                     entry.kcp->Flush();
                   }));
}

void KcpSession::OnKcpOutput(KcpHandle handle, const uint8_t* data, int32_t size) {
  auto it = conversations_.find(handle);
  if (it == conversations_.end()) return;
  Entry& entry = it->second;
  const int32_t snd_nxt = static_cast<int32_t>(entry.kcp->snd_nxt());
  std::vector<KcpSendCallback> sent;
  for (auto& [key, pending] : entry.pending) {
    if (key - snd_nxt < 0 && !pending.notified) {
      pending.notified = true;
      sent.push_back(pending.callback);
    }
  }
  const int32_t srtt = entry.kcp->srtt();
  const int32_t rto = entry.kcp->rto();
  KcpDataFunction output = entry.output;
  for (const KcpSendCallback& callback : sent) callback(false, srtt, rto);
  if (output) output(data, size);
}

void KcpSession::OnUpdateTick() {
  const uint32_t now = SteadyTimeMs();
  std::vector<KcpHandle> handles;
  for (auto& [handle, entry] : conversations_) handles.push_back(handle);
  for (KcpHandle handle : handles) {
    auto it = conversations_.find(handle);
    if (it == conversations_.end()) continue;
    it->second.kcp->Update(now);
    Drain(handle);
    it = conversations_.find(handle);
    if (it == conversations_.end()) continue;
    Entry& entry = it->second;
    const int32_t una = static_cast<int32_t>(entry.kcp->snd_una());
    std::vector<KcpSendCallback> done;
    for (auto p = entry.pending.begin(); p != entry.pending.end();) {
      if (p->first - una < 0) {
        done.push_back(std::move(p->second.callback));
        p = entry.pending.erase(p);
      } else {
        ++p;
      }
    }
    const int32_t srtt = entry.kcp->srtt();
    const int32_t rto = entry.kcp->rto();
    for (const KcpSendCallback& callback : done) callback(true, srtt, rto);
  }
  if (running_) ScheduleTick();
}

KcpConversationStats KcpSession::GetStats(KcpHandle handle) {
  KcpConversationStats stats;
  if (!running_) return stats;
  queue_->PostTaskAndWait(VD_FROM_HERE, [&] {
    auto it = conversations_.find(handle);
    if (it == conversations_.end()) return;
    stats = {it->second.kcp->snd_una(), it->second.kcp->snd_nxt(), it->second.kcp->rcv_nxt()};
  });
  return stats;
}

}  // namespace vedodado
