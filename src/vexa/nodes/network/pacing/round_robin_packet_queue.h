#pragma once

// The paced sender's queue of packet descriptors. Streams (by 64-bit key)
// are served by priority class, then fewest bytes sent (round robin by
// bytes); inside a stream by priority, retransmissions first, then enqueue
// order. Keeps the waiting counts and the time packets waited while not
// paused. No lock of its own: used under the pacer's lock.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vexa {

class RoundRobinPacketQueue {
 public:
  struct Packet {
    virtual ~Packet() = default;
    int32_t priority = 0;
    uint64_t stream_key = 0;
    uint16_t sequence_number = 0;
    int64_t capture_time_ms = 0;
    int64_t enqueue_time_ms = 0;
    uint64_t size = 0;
    bool retransmission = false;
    uint64_t enqueue_order = 0;
    bool media = true;
    int32_t media_kind = 0;
    std::array<uint8_t, 12> frame_info{};
    std::multiset<int64_t>::iterator enqueue_time_entry;
  };

  explicit RoundRobinPacketQueue(int64_t start_time_ms);

  void push(const Packet& packet);
  // Only on a non-empty queue; paired with cancel_pop or finish_pop.
  const Packet& begin_pop();
  void cancel_pop();
  void finish_pop();

  bool empty() const { return stream_priorities_.empty() && !popped_packet_; }
  uint64_t size_in_packets() const { return size_packets_; }
  uint64_t size_in_bytes() const { return size_bytes_; }
  int64_t oldest_enqueue_time_ms() const;
  int64_t average_queue_time_ms() const;
  void update_queue_time(int64_t now_ms);
  void set_pause_state(bool paused, int64_t now_ms);
  // Byte count of a stream for fair sharing; 0 for an unknown one.
  uint64_t stream_bytes(uint64_t key) const;

 private:
  using PriorityKey = std::pair<int32_t, uint64_t>;
  using PriorityMap = std::multimap<PriorityKey, uint64_t>;

  struct Stream {
    virtual ~Stream() = default;
    uint64_t bytes = 0;
    uint64_t key = 0;
    std::vector<Packet> heap;  // std::push_heap order: most urgent at front
    std::optional<PriorityMap::iterator> priority_entry;
  };

  static bool LeavesLater(const Packet& a, const Packet& b);

  int64_t time_last_updated_ms_;
  std::optional<Packet> popped_packet_;
  Stream* popped_stream_ = nullptr;
  bool paused_ = false;
  uint64_t size_packets_ = 0;
  uint64_t size_bytes_ = 0;
  uint64_t max_bytes_ = kMaxLeadingBytes;
  int64_t queue_time_sum_ms_ = 0;
  int64_t pause_time_sum_ms_ = 0;
  PriorityMap stream_priorities_;
  std::map<uint64_t, Stream> streams_;
  std::multiset<int64_t> enqueue_times_;

 public:
  static constexpr uint64_t kMaxLeadingBytes = 1400;
};

}  // namespace vexa
