#include "src/vexa/base/sync_channel.h"

#include <chrono>

namespace vedodado {

std::shared_ptr<SyncChannel> SyncChannel::Create() {
  auto channel = std::make_shared<SyncChannel>();
  std::lock_guard<std::mutex> lock(channel->mutex_);
  channel->open_ = true;
  return channel;
}

void SyncChannel::Notify() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return;
  values_.push_back(true);
  cond_.notify_one();
}

void SyncChannel::Notify(std::shared_ptr<SyncChannel>& holder) {
  std::shared_ptr<SyncChannel> channel = std::move(holder);
  if (channel) channel->Notify();
}

void SyncChannel::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  open_ = false;
  cond_.notify_all();
}

int32_t SyncChannel::Wait(const std::shared_ptr<SyncChannel>& channel, bool* value,
                          std::function<bool()> stop) {
  std::function<bool()> predicate = std::move(stop);
  if (!channel) return kClosed;
  SyncChannel& ch = *channel;
  std::unique_lock<std::mutex> lock(ch.mutex_);
  auto take = [&]() {
    bool v = ch.values_.front();
    ch.values_.pop_front();
    if (value) *value = v;
  };
  if (!ch.open_) {
    if (ch.values_.empty()) return kClosed;
    take();
    return kReceived;
  }
  bool stopped = false;
  for (;;) {
    stopped = predicate ? predicate() : false;
    if (!ch.open_ || stopped || !ch.values_.empty()) break;
    ch.cond_.wait(lock);
  }
  if (stopped) return kStopped;
  if (!ch.values_.empty()) {
    take();
    return kReceived;
  }
  return kClosed;
}

int32_t SyncChannel::WaitFor(const std::shared_ptr<SyncChannel>& channel, int64_t timeout_ns,
                             bool* value, std::function<bool()> stop) {
  if (!channel) return kClosed;
  SyncChannel& ch = *channel;
  std::unique_lock<std::mutex> lock(ch.mutex_);
  if (ch.open_) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeout_ns > 0 ? timeout_ns : 0);
    bool stopped = false;
    for (;;) {
      stopped = stop ? stop() : false;
      if (!ch.open_ || stopped || !ch.values_.empty()) break;
      if (ch.cond_.wait_until(lock, deadline) == std::cv_status::timeout) {
        stopped = stop ? stop() : false;
        if (ch.open_ && !stopped && ch.values_.empty()) return kTimedOut;
        break;
      }
    }
    if (stopped) return kStopped;
  }
  if (ch.values_.empty()) return kClosed;
  if (value) *value = ch.values_.front();
  ch.values_.pop_front();
  return kReceived;
}

}  // namespace vedodado
