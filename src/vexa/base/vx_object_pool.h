#pragma once

// A bounded pool of shared objects. An object is free when the pool holds the
// only reference to it; acquiring shares that reference, and the object turns
// free again by itself when every user has let go. Objects are created on
// demand up to max_count and kept until the pool goes.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vexa {

template <class T>
class VXObjectPool {
 public:
  // Creates one object; null when it cannot. Runs under the pool's lock.
  using Factory = std::function<std::unique_ptr<T>()>;

  VXObjectPool(size_t max_count, Factory factory)
      : max_count_(max_count), factory_(std::move(factory)) {}
  VXObjectPool(const VXObjectPool&) = delete;
  VXObjectPool& operator=(const VXObjectPool&) = delete;
  virtual ~VXObjectPool() = default;

  // The oldest free object, else a new one while fewer than max_count exist;
  // empty when neither can be had.
  std::shared_ptr<T> acquire() {
    std::lock_guard<std::mutex> lock(lock_);
    for (const auto& entry : entries_) {
      if (entry.use_count() == 1) {
        // Pairs with the release of the last user's reference, so its writes
        // to the object are visible to the next user.
        std::atomic_thread_fence(std::memory_order_acquire);
        return entry;
      }
    }
    if (count_ < max_count_) {
      std::shared_ptr<T> created = make_one();
      if (created) return created;
    }
    return nullptr;
  }

  size_t max_count() const { return max_count_; }
  size_t count() const {
    std::lock_guard<std::mutex> lock(lock_);
    return count_;
  }

 protected:
  // Creates `initial` objects (failures are skipped, not retried); not
  // limited by max_count. Derived pools call it once their fields are set.
  void create_initial(size_t initial) {
    std::lock_guard<std::mutex> lock(lock_);
    for (size_t i = 0; i < initial; ++i) make_one();
  }

 private:
  std::shared_ptr<T> make_one() {
    std::unique_ptr<T> object = factory_ ? factory_() : nullptr;
    if (!object) return nullptr;
    entries_.emplace_back(std::move(object));
    ++count_;
    return entries_.back();
  }

  const size_t max_count_;
  size_t count_ = 0;
  mutable std::mutex lock_;
  Factory factory_;
  std::vector<std::shared_ptr<T>> entries_;  // creation order; released first
};

}  // namespace vexa
