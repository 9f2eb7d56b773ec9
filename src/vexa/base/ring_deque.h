// A double-ended queue on fixed-size chunks of slots: pushes and pops at
// either end move elements, never the ones already queued, and a chunk left
// empty is kept for reuse, so a steady flow allocates nothing and a backlog
// grows by one small chunk at a time. A popped or cleared slot is reset to a
// default value at once, so what it held (a closure's captures) is released
// then, not when the slot is reused.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace vedodado {

template <typename T>
class RingDeque {
 public:
  RingDeque() = default;
  RingDeque(const RingDeque&) = delete;
  RingDeque& operator=(const RingDeque&) = delete;

  struct Chunk;
  using ChunkHandle = std::unique_ptr<Chunk>;

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }

  // For callers that push under a lock: whether the next push at that end
  // needs a chunk the deque has not got, which the caller can then make
  // with NewChunk outside the lock and hand over with GiveChunk.
  bool NeedsChunk(bool front) const {
    if (!spare_.empty()) return false;
    if (chunks_.empty()) return true;
    return front ? head_ == 0 : tail_ == kChunkSlots;
  }
  static ChunkHandle NewChunk() { return std::make_unique<Chunk>(); }
  void GiveChunk(ChunkHandle chunk) { KeepChunk(std::move(chunk)); }

  // How many empty chunks the deque keeps for reuse (8 by default). A
  // consumer that drains a list swapped in from its producers keeps more,
  // to hand them back with GiveSparesTo.
  void set_spare_limit(size_t limit) { spare_limit_ = limit; }
  size_t spare_chunks() const { return spare_.size(); }
  // Moves this deque's empty chunks to `other`, up to its limit; the rest
  // are freed.
  void GiveSparesTo(RingDeque& other) {
    for (auto& chunk : spare_) other.KeepChunk(std::move(chunk));
    spare_.clear();
  }
  // Frees the empty chunks beyond the first `keep`.
  void TrimSpares(size_t keep) {
    if (spare_.size() > keep) spare_.resize(keep);
  }

  void push_back(T value) {
    if (chunks_.empty()) {
      chunks_.push_back(TakeChunk());
      head_ = tail_ = 0;
    } else if (tail_ == kChunkSlots) {
      chunks_.push_back(TakeChunk());
      tail_ = 0;
    }
    chunks_.back()->slots[tail_++] = std::move(value);
    ++size_;
  }
  void push_front(T value) {
    if (chunks_.empty()) {
      chunks_.push_back(TakeChunk());
      head_ = tail_ = kChunkSlots;
    } else if (head_ == 0) {
      chunks_.push_front(TakeChunk());
      head_ = kChunkSlots;
    }
    chunks_.front()->slots[--head_] = std::move(value);
    ++size_;
  }
  // The first element. The deque must not be empty.
  T& front() { return chunks_.front()->slots[head_]; }
  // Moves the first element into `out`. The deque must not be empty.
  void pop_front(T* out) {
    T& slot = chunks_.front()->slots[head_];
    *out = std::move(slot);
    slot = T();
    ++head_;
    --size_;
    if (size_ == 0) {
      ReleaseChunks();
    } else if (head_ == kChunkSlots) {
      KeepChunk(std::move(chunks_.front()));
      chunks_.pop_front();
      head_ = 0;
    }
  }
  void clear() {
    T dropped;
    while (size_ > 0) pop_front(&dropped);
  }
  void swap(RingDeque& other) noexcept {
    chunks_.swap(other.chunks_);
    spare_.swap(other.spare_);
    std::swap(head_, other.head_);
    std::swap(tail_, other.tail_);
    std::swap(size_, other.size_);
  }

 private:
  // About a page of slots: small enough for the allocator's own heap.
  static constexpr size_t kChunkSlots = 64;
  // Empty chunks kept for reuse unless set_spare_limit says otherwise.
  static constexpr size_t kSpareChunks = 8;

  std::unique_ptr<Chunk> TakeChunk() {
    if (spare_.empty()) return NewChunk();
    std::unique_ptr<Chunk> chunk = std::move(spare_.back());
    spare_.pop_back();
    return chunk;
  }
  void KeepChunk(std::unique_ptr<Chunk> chunk) {
    if (spare_.size() < spare_limit_) spare_.push_back(std::move(chunk));
  }
  void ReleaseChunks() {
    for (auto& chunk : chunks_) KeepChunk(std::move(chunk));
    chunks_.clear();
    head_ = tail_ = 0;
  }

  // One chunk: its elements are [head_, tail_). More: the first holds
  // [head_, end), the last [0, tail_), those between are full.
  std::deque<std::unique_ptr<Chunk>> chunks_;
  std::vector<std::unique_ptr<Chunk>> spare_;
  size_t head_ = 0;
  size_t tail_ = 0;
  size_t size_ = 0;
  // Not swapped: it belongs to the deque's role, not to its contents.
  size_t spare_limit_ = kSpareChunks;
};

template <typename T>
struct RingDeque<T>::Chunk {
  T slots[kChunkSlots];
};

}  // namespace vedodado
