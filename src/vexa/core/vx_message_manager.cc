#include "src/vexa/core/vx_message_manager.h"

#include <shared_mutex>
#include <utility>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "src/vexa/core/vx_node.h"
#include "webrtc/rtc_base/logging.h"

namespace vexa {

VXMessageManager::VXMessageManager() = default;
VXMessageManager::~VXMessageManager() = default;

int32_t VXMessageManager::subscribe(VXMessageHandler* handler, const VXMessageFilter& filter) {
  std::lock_guard<vedodado::RWGuard> lock(lock_);
  Entries& entries = table_[filter];
  auto [it, added] = entries.try_emplace(handler, nullptr);
  if (!added) {
    RTC_LOG(LS_WARNING) << "handler(" << (handler ? handler->handler_name() : std::string())
                        << ") subscribe error: filter already exists, message_filter:"
                        << filter.to_string();
    return 6;
  }
  it->second = std::make_unique<std::mutex>();
  return 0;
}

int32_t VXMessageManager::unsubscribe(VXMessageHandler* handler, const VXMessageFilter& filter) {
  std::lock_guard<vedodado::RWGuard> lock(lock_);
  auto found = table_.find(filter);
  if (found == table_.end()) return 7;
  auto entry = found->second.find(handler);
  if (entry == found->second.end()) return 7;
  std::unique_ptr<std::mutex> entry_lock = std::move(entry->second);
  entry_lock->lock();  // waits for a delivery in progress
  found->second.erase(entry);
  if (found->second.empty()) table_.erase(found);
  entry_lock->unlock();
  return 0;
}

void VXMessageManager::unsubscribe_all(VXMessageHandler* handler) {
  std::lock_guard<vedodado::RWGuard> lock(lock_);
  for (auto it = table_.begin(); it != table_.end();) {
    auto entry = it->second.find(handler);
    if (entry != it->second.end()) {
      std::unique_ptr<std::mutex> entry_lock = std::move(entry->second);
      entry_lock->lock();
      it->second.erase(entry);
      entry_lock->unlock();
    }
    it = it->second.empty() ? table_.erase(it) : std::next(it);
  }
}

int32_t VXMessageManager::dispatch(const VXMessage& message) {
  std::vector<std::pair<VXMessageHandler*, std::mutex*>> targets;
  {
    std::shared_lock<vedodado::RWGuard> lock(lock_);
    if (table_.empty()) return 3;
    for (const auto& [filter, entries] : table_) {
      if (!filter.match(message)) continue;
      for (const auto& [handler, entry_lock] : entries) {
        entry_lock->lock();
        targets.emplace_back(handler, entry_lock.get());
      }
    }
  }
  if (targets.empty()) return 4;
  VXSystemClock clock;
  for (auto& [handler, entry_lock] : targets) {
    const int64_t start_ms = clock.now() / 1000000;
    handler->handle_message(message);
    const int64_t end_ms = clock.now() / 1000000;
    RTC_LOG(LS_VERBOSE) << "handler(" << handler->handler_name()
                        << ") has a message_handler, msg_type:" << message.type()
                        << ", cost:" << (end_ms - start_ms);
    entry_lock->unlock();
  }
  if (targets.size() > 1) {
    RTC_LOG(LS_VERBOSE) << "node(" << (message.sender() ? message.sender()->name() : std::string())
                        << ") has more message_handler, msg_type:" << message.type()
                        << ", count:" << targets.size();
  }
  return 0;
}

size_t VXMessageManager::subscription_count() const {
  std::shared_lock<vedodado::RWGuard> lock(lock_);
  size_t count = 0;
  for (const auto& [filter, entries] : table_) count += entries.size();
  return count;
}

size_t VXMessageManager::filter_count() const {
  std::shared_lock<vedodado::RWGuard> lock(lock_);
  return table_.size();
}

}  // namespace vexa
