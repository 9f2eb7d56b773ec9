#include "src/vexa/base/sync_channel.h"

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

}  // namespace vedodado
