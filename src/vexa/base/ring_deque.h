// A double-ended queue on one growable ring of slots: pushes and pops at
// either end move elements without allocating once the ring is large enough.
// A popped or cleared slot is reset to a default value at once, so what it
// held (a closure's captures) is released then, not when the slot is reused.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace vedodado {

template <typename T>
class RingDeque {
 public:
  RingDeque() = default;
  RingDeque(const RingDeque&) = delete;
  RingDeque& operator=(const RingDeque&) = delete;

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }

  void push_back(T value) {
    Reserve();
    slots_[(head_ + size_) & (slots_.size() - 1)] = std::move(value);
    ++size_;
  }
  void push_front(T value) {
    Reserve();
    head_ = (head_ + slots_.size() - 1) & (slots_.size() - 1);
    slots_[head_] = std::move(value);
    ++size_;
  }
  // Moves the first element into `out`. The deque must not be empty.
  void pop_front(T* out) {
    T& slot = slots_[head_];
    *out = std::move(slot);
    slot = T();
    head_ = (head_ + 1) & (slots_.size() - 1);
    --size_;
  }
  void clear() {
    for (size_t i = 0; i < size_; ++i) slots_[(head_ + i) & (slots_.size() - 1)] = T();
    head_ = 0;
    size_ = 0;
  }
  void swap(RingDeque& other) noexcept {
    slots_.swap(other.slots_);
    std::swap(head_, other.head_);
    std::swap(size_, other.size_);
  }

 private:
  void Reserve() {
    if (size_ < slots_.size()) return;
    std::vector<T> grown(slots_.empty() ? 16 : slots_.size() * 2);
    for (size_t i = 0; i < size_; ++i) grown[i] = std::move(slots_[(head_ + i) & (slots_.size() - 1)]);
    slots_.swap(grown);
    head_ = 0;
  }

  std::vector<T> slots_;  // a power of two of them, or none
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace vedodado
