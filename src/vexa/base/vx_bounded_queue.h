#pragma once

// Bounded queues of owned objects with a choice of what a push does when the
// queue is full:
//   0  wait for room (the single-thread form never waits and grows instead)
//   1  destroy the oldest object, then append
//   2  refuse (destroy) the new object
//   other modes refuse every object.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace vexa {

enum VXQueueFullMode : int32_t {
  kVXQueueWait = 0,
  kVXQueueDropOldest = 1,
  kVXQueueRefuseNewest = 2,
};

// Thread-safe form: any number of producers and consumers; one mutex and one
// condition variable. Destruction stops the queue and waits until every
// thread blocked in it has left.
template <class T>
class VXBlockingQueue {
 public:
  using Item = std::unique_ptr<T>;

  VXBlockingQueue(uint64_t max_size, int32_t mode) : max_size_(max_size), mode_(mode) {}
  VXBlockingQueue(const VXBlockingQueue&) = delete;
  VXBlockingQueue& operator=(const VXBlockingQueue&) = delete;

  ~VXBlockingQueue() {
    std::unique_lock<std::mutex> lock(mutex_);
    running_ = false;
    items_.clear();
    cv_.notify_all();
    cv_.wait(lock, [this] { return waiting_ == 0; });
  }

  // 0 appended, 1 appended after destroying the oldest, -1 not kept. An item
  // that is not kept is destroyed before the call returns.
  int32_t push(Item item) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_) {
      lock.unlock();
      return -1;
    }
    switch (mode_) {
      case kVXQueueWait: {
        if (items_.size() >= max_size_) {
          ++waiting_;
          cv_.wait(lock, [this] { return !running_ || items_.size() < max_size_; });
          --waiting_;
        }
        if (running_) items_.push_back(std::move(item));
        cv_.notify_all();
        lock.unlock();
        return 0;  // `item`, when not appended, goes at scope exit
      }
      case kVXQueueDropOldest: {
        int32_t result = 0;
        if (items_.size() >= max_size_ && !items_.empty()) {
          items_.pop_front();
          result = 1;
        }
        items_.push_back(std::move(item));
        cv_.notify_all();
        return result;
      }
      case kVXQueueRefuseNewest:
        if (items_.size() < max_size_) {
          items_.push_back(std::move(item));
          cv_.notify_all();
          return 0;
        }
        lock.unlock();
        return -1;
      default:
        lock.unlock();
        return -1;
    }
  }

  // The oldest item without waiting; null when stopped or empty.
  Item try_pop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || items_.empty()) return nullptr;
    Item item = std::move(items_.front());
    items_.pop_front();
    cv_.notify_all();
    return item;
  }

  // The oldest item, waiting while running and empty; null once stopped.
  Item pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!wait_for_item(lock)) return nullptr;
    Item item = std::move(items_.front());
    items_.pop_front();
    cv_.notify_all();
    return item;
  }

  // Like pop, but the item stays queued; the pointer is valid until the item
  // is taken, cleared or stopped.
  T* wait_front() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!wait_for_item(lock)) return nullptr;
    cv_.notify_all();
    return items_.front().get();
  }

  T* front() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || items_.empty()) return nullptr;
    return items_.front().get();
  }

  uint64_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }

  bool is_running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
  }

  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.clear();
    cv_.notify_all();
  }

  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    items_.clear();
    cv_.notify_all();
  }

  uint64_t max_size() const { return max_size_; }
  int32_t mode() const { return mode_; }
  // Threads blocked in push (mode 0), pop or wait_front right now.
  uint64_t waiting_threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
  }

 private:
  // Waits while running and empty. Wake-ups are signalled with the lock held,
  // so the destructor never releases the condition variable under a signal.
  bool wait_for_item(std::unique_lock<std::mutex>& lock) {
    if (!running_) return false;
    if (items_.empty()) {
      ++waiting_;
      cv_.wait(lock, [this] { return !running_ || !items_.empty(); });
      --waiting_;
      if (!running_) {
        cv_.notify_all();
        return false;
      }
    }
    return true;
  }

  const uint64_t max_size_;
  const int32_t mode_;
  std::deque<Item> items_;
  bool running_ = true;
  uint64_t waiting_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
};

// Single-thread form: no lock; mode 0 never waits and lets the queue grow
// past its maximum size.
template <class T>
class VXBoundedQueue {
 public:
  using Item = std::unique_ptr<T>;

  VXBoundedQueue() : VXBoundedQueue(0, 0) {}
  VXBoundedQueue(uint64_t max_size, int32_t mode) : max_size_(max_size), mode_(mode) {}

  int32_t push(Item item) {
    switch (mode_) {
      case kVXQueueWait:
        items_.push_back(std::move(item));
        return 0;
      case kVXQueueDropOldest: {
        int32_t result = 0;
        if (items_.size() >= max_size_ && !items_.empty()) {
          items_.pop_front();
          result = 1;
        }
        items_.push_back(std::move(item));
        return result;
      }
      case kVXQueueRefuseNewest:
        if (items_.size() < max_size_) {
          items_.push_back(std::move(item));
          return 0;
        }
        return -1;
      default:
        return -1;
    }
  }

  Item pop() {
    if (items_.empty()) return nullptr;
    Item item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

  T* front() const { return items_.empty() ? nullptr : items_.front().get(); }
  T* back() const { return items_.empty() ? nullptr : items_.back().get(); }
  uint64_t size() const { return items_.size(); }

 private:
  uint64_t max_size_;
  int32_t mode_;
  std::deque<Item> items_;
};

}  // namespace vexa
