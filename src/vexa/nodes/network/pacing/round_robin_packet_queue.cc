#include "src/vexa/nodes/network/pacing/round_robin_packet_queue.h"

#include <algorithm>

namespace vexa {

RoundRobinPacketQueue::RoundRobinPacketQueue(int64_t start_time_ms)
    : time_last_updated_ms_(start_time_ms) {}

// Heap comparator: true when `a` leaves after `b`.
bool RoundRobinPacketQueue::LeavesLater(const Packet& a, const Packet& b) {
  if (a.priority != b.priority) return a.priority > b.priority;
  if (a.retransmission != b.retransmission) return b.retransmission;
  return a.enqueue_order > b.enqueue_order;
}

void RoundRobinPacketQueue::push(const Packet& incoming) {
  Packet packet = incoming;
  auto [it, created] = streams_.try_emplace(packet.stream_key);
  Stream& stream = it->second;
  if (created) stream.key = packet.stream_key;
  if (!stream.priority_entry) {
    stream.priority_entry =
        stream_priorities_.emplace(PriorityKey(packet.priority, stream.bytes), stream.key);
  } else if (packet.priority < (*stream.priority_entry)->first.first) {
    stream_priorities_.erase(*stream.priority_entry);
    stream.priority_entry =
        stream_priorities_.emplace(PriorityKey(packet.priority, stream.bytes), stream.key);
  }
  packet.enqueue_time_entry = enqueue_times_.insert(packet.enqueue_time_ms);
  update_queue_time(packet.enqueue_time_ms);
  packet.enqueue_time_ms -= pause_time_sum_ms_;
  stream.heap.push_back(packet);
  std::push_heap(stream.heap.begin(), stream.heap.end(), LeavesLater);
  size_packets_ += 1;
  size_bytes_ += packet.size;
}

const RoundRobinPacketQueue::Packet& RoundRobinPacketQueue::begin_pop() {
  Stream& stream = streams_.at(stream_priorities_.begin()->second);
  popped_stream_ = &stream;
  std::pop_heap(stream.heap.begin(), stream.heap.end(), LeavesLater);
  popped_packet_ = stream.heap.back();
  stream.heap.pop_back();
  return *popped_packet_;
}

void RoundRobinPacketQueue::cancel_pop() {
  if (!popped_packet_ || popped_stream_ == nullptr) return;
  popped_stream_->heap.push_back(*popped_packet_);
  std::push_heap(popped_stream_->heap.begin(), popped_stream_->heap.end(), LeavesLater);
  popped_packet_.reset();
  popped_stream_ = nullptr;
}

void RoundRobinPacketQueue::finish_pop() {
  if (!popped_packet_ || popped_stream_ == nullptr) return;
  Stream& stream = *popped_stream_;
  const Packet& packet = *popped_packet_;
  if (stream.priority_entry) {
    stream_priorities_.erase(*stream.priority_entry);
    stream.priority_entry.reset();
  }
  queue_time_sum_ms_ -= time_last_updated_ms_ - packet.enqueue_time_ms - pause_time_sum_ms_;
  enqueue_times_.erase(packet.enqueue_time_entry);
  stream.bytes = std::max(stream.bytes + packet.size,
                          max_bytes_ > kMaxLeadingBytes ? max_bytes_ - kMaxLeadingBytes : 0);
  max_bytes_ = std::max(max_bytes_, stream.bytes);
  size_bytes_ -= packet.size;
  size_packets_ -= 1;
  if (!stream.heap.empty()) {
    stream.priority_entry = stream_priorities_.emplace(
        PriorityKey(stream.heap.front().priority, stream.bytes), stream.key);
  }
  popped_packet_.reset();
  popped_stream_ = nullptr;
}

int64_t RoundRobinPacketQueue::oldest_enqueue_time_ms() const {
  return enqueue_times_.empty() ? 0 : *enqueue_times_.begin();
}

int64_t RoundRobinPacketQueue::average_queue_time_ms() const {
  if (size_packets_ == 0) return 0;
  return static_cast<int64_t>(static_cast<uint64_t>(queue_time_sum_ms_) / size_packets_);
}

void RoundRobinPacketQueue::update_queue_time(int64_t now_ms) {
  if (now_ms == time_last_updated_ms_) return;
  const int64_t delta = now_ms - time_last_updated_ms_;
  if (paused_) {
    pause_time_sum_ms_ += delta;
  } else {
    queue_time_sum_ms_ += delta * static_cast<int64_t>(size_packets_);
  }
  time_last_updated_ms_ = now_ms;
}

void RoundRobinPacketQueue::set_pause_state(bool paused, int64_t now_ms) {
  if (paused == paused_) return;
  update_queue_time(now_ms);
  paused_ = paused;
}

uint64_t RoundRobinPacketQueue::stream_bytes(uint64_t key) const {
  auto it = streams_.find(key);
  return it == streams_.end() ? 0 : it->second.bytes;
}

}  // namespace vexa
