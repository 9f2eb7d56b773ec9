#include "src/vexa/nodes/network/jitter_buffer/neteq/packet_buffer.h"

#include <algorithm>
#include <cstring>

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/serial_order.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/statistics_calculator.h"

namespace vexa {

bool AudioPacketBefore(const BufferedPacket& a, const BufferedPacket& b) {
  if (a.timestamp != b.timestamp) {
    return static_cast<uint32_t>(b.timestamp - a.timestamp) < 0x7FFFFFFFu;
  }
  if (a.sequence_number != b.sequence_number) {
    return static_cast<uint16_t>(b.sequence_number - a.sequence_number) < 0x7FFF;
  }
  if (a.priority.redundancy_level != b.priority.redundancy_level) {
    return a.priority.redundancy_level < b.priority.redundancy_level;
  }
  return a.priority.retransmission_level < b.priority.retransmission_level;
}

PacketBuffer::PacketBuffer(uint64_t max_packets, const TickTimer* tick_timer,
                           bool remove_duplicates_flag, int32_t max_span_ms)
    : remove_duplicates(remove_duplicates_flag),
      max_packets_(max_packets),
      tick_timer_(tick_timer),
      max_span_ms_(max_span_ms) {}

PacketBuffer::~PacketBuffer() = default;

void PacketBuffer::CountDiscarded(const BufferedPacket& packet, StatisticsCalculator* stats) {
  if (stats == nullptr) return;
  if (packet.priority.redundancy_level > 0) {
    stats->CountSecondaryDiscarded(1);
  } else {
    stats->CountPrimaryDiscarded(1);
  }
}

bool PacketBuffer::Flush(bool full) {
  if (full) {
    packets_.clear();
    recent_keys_.clear();
    return true;
  }
  if (packets_.empty()) return false;
  VD_LOGD << "light flush, only clear seq: " << packets_.front().sequence_number;
  packets_.pop_front();
  return false;
}

int32_t PacketBuffer::InsertPacket(BufferedPacket&& packet, StatisticsCalculator* stats) {
  if (packet.payload.empty()) {
    VD_LOGD << "InsertPacket invalid packet";
    return kInvalidPacket;
  }
  packet.wait_timer = tick_timer_ != nullptr ? tick_timer_->GetNewStopwatch() : nullptr;
  // A refused duplicate must not cost a stored packet: test it before the
  // overflow flush.
  if (remove_duplicates) {
    const std::pair<uint32_t, uint16_t> key{packet.timestamp, packet.sequence_number};
    if (std::find(recent_keys_.rbegin(), recent_keys_.rend(), key) != recent_keys_.rend()) {
      return kDuplicatePacket;
    }
    if (packet.priority.redundancy_level == 0 || packet.priority.redundancy_level == 1) {
      recent_keys_.push_back(key);
      if (recent_keys_.size() > kMaxRecentKeys) recent_keys_.pop_front();
    }
  }
  int32_t code = kOk;
  bool overflow = packets_.size() >= max_packets_;
  if (!overflow && max_span_ms_ > 0 && !packets_.empty() && sample_rate_hz > 0) {
    const uint64_t span_ms = SpanSamples(last_decoded_length, sample_rate_hz) * 1000 /
                             static_cast<uint64_t>(sample_rate_hz);
    overflow = span_ms > static_cast<uint64_t>(max_span_ms_);
  }
  if (overflow) {
    Flush(false);
    VD_LOGD << "Packet buffer flushed";
    if (stats != nullptr) stats->CountLightFlush();
    code = kLightFlushed;
  }
  // Insertion point: right after the last stored packet that does not come
  // after the new one.
  auto it = packets_.end();
  while (it != packets_.begin()) {
    auto prev = std::prev(it);
    if (!AudioPacketBefore(packet, *prev)) break;
    it = prev;
  }
  if (it != packets_.begin()) {
    const BufferedPacket& before = *std::prev(it);
    if (before.timestamp == packet.timestamp && packet.priority.redundancy_level == 2) {
      if (stats != nullptr) stats->CountSecondaryDiscarded(1);
      return code;
    }
    if (before.timestamp == packet.timestamp && before.sequence_number == packet.sequence_number) {
      CountDiscarded(packet, stats);
      return code;
    }
  }
  if (it != packets_.end() && it->timestamp == packet.timestamp &&
      it->priority.redundancy_level == 2) {
    if (stats != nullptr) stats->CountSecondaryDiscarded(1);
    it = packets_.erase(it);
  }
  if (it != packets_.end() && it->timestamp == packet.timestamp &&
      it->sequence_number == packet.sequence_number) {
    CountDiscarded(*it, stats);
    it = packets_.erase(it);
  }
  if (stats != nullptr) stats->CountInsertedPackets(1);
  const uint32_t timestamp = packet.timestamp;
  packets_.insert(it, std::move(packet));
  if (late_margin > 0) {
    if (AudioTsNewer(last_discard_limit_, timestamp + static_cast<uint32_t>(late_margin))) {
      ++late_run_;
    } else {
      late_run_ = 0;
    }
  }
  return code;
}

int32_t PacketBuffer::InsertPacketList(PacketList* list,
                                       std::optional<uint8_t>* current_payload_type,
                                       std::optional<uint8_t>* /*current_cng_payload_type*/,
                                       StatisticsCalculator* stats) {
  if (list == nullptr) return kInvalidPointer;
  bool flushed = false;
  bool all_duplicates = true;
  while (!list->empty()) {
    BufferedPacket packet = std::move(list->front());
    list->pop_front();
    if (current_payload_type != nullptr) *current_payload_type = packet.payload_type;
    const int32_t code = InsertPacket(std::move(packet), stats);
    if (code == kOk) {
      all_duplicates = false;
    } else if (code == kDuplicatePacket) {
    } else if (code == kFlushed) {
      flushed = true;
      all_duplicates = false;
    } else {
      list->clear();
      return code;
    }
  }
  if (flushed) return kFlushed;
  return all_duplicates ? kDuplicatePacket : kOk;
}

int32_t PacketBuffer::FirstTimestamp(uint32_t* out) const {
  if (packets_.empty()) return kBufferEmpty;
  if (out == nullptr) return kInvalidPointer;
  *out = packets_.front().timestamp;
  return kOk;
}

int32_t PacketBuffer::FirstTimestampAtLeast(uint32_t limit, uint32_t* out) const {
  if (packets_.empty()) return kBufferEmpty;
  if (out == nullptr) return kInvalidPointer;
  for (const BufferedPacket& p : packets_) {
    if (p.timestamp >= limit) {
      *out = p.timestamp;
      return kOk;
    }
  }
  return kNotFound;
}

const BufferedPacket* PacketBuffer::PeekFirstPacket() const {
  return packets_.empty() ? nullptr : &packets_.front();
}

std::optional<BufferedPacket> PacketBuffer::TakeFirstPacket() {
  if (packets_.empty()) return std::nullopt;
  std::optional<BufferedPacket> out(std::move(packets_.front()));
  packets_.pop_front();
  return out;
}

int32_t PacketBuffer::DropFirstPacket(StatisticsCalculator* stats) {
  if (packets_.empty()) return kBufferEmpty;
  CountDiscarded(packets_.front(), stats);
  packets_.pop_front();
  return kOk;
}

void PacketBuffer::DropOldPackets(uint32_t limit, uint32_t horizon, StatisticsCalculator* stats) {
  last_discard_limit_ = limit;
  for (auto it = packets_.begin(); it != packets_.end();) {
    const uint32_t t = it->timestamp;
    const bool obsolete =
        AudioTsNewer(limit, t) && (horizon == 0 || AudioTsNewer(t, limit - horizon));
    if (!obsolete) {
      ++it;
      continue;
    }
    if (stats != nullptr) stats->CountExpiredPackets(1);
    CountDiscarded(*it, stats);
    it = packets_.erase(it);
  }
}

void PacketBuffer::DropAllOldPackets(uint32_t limit, StatisticsCalculator* stats) {
  DropOldPackets(limit, 0, stats);
}

void PacketBuffer::DropPacketsWithPayloadType(uint8_t payload_type, StatisticsCalculator* stats) {
  for (auto it = packets_.begin(); it != packets_.end();) {
    if (it->payload_type != payload_type) {
      ++it;
      continue;
    }
    CountDiscarded(*it, stats);
    it = packets_.erase(it);
  }
}

uint64_t PacketBuffer::DtxWaitSamples(const BufferedPacket& packet, int32_t rate_hz) const {
  if (packet.wait_timer == nullptr || rate_hz <= 0) return 0;
  const int64_t elapsed = packet.wait_timer->ElapsedMs();
  if (elapsed <= 0) return 0;
  return static_cast<uint64_t>(elapsed) * static_cast<uint64_t>(rate_hz / 1000);
}

uint64_t PacketBuffer::SpanSamples(int32_t decoded_length, int32_t rate_hz) const {
  if (packets_.empty()) return 0;
  const BufferedPacket& back = packets_.back();
  uint64_t d = static_cast<uint64_t>(std::max(decoded_length, 0));
  if (back.IsDtx()) d = std::max(d, DtxWaitSamples(back, rate_hz));
  return static_cast<uint32_t>(back.timestamp - packets_.front().timestamp) + d;
}

uint64_t PacketBuffer::SamplesWithDtxWait(int32_t decoded_length, int32_t rate_hz,
                                          uint64_t base) const {
  if (packets_.empty()) return 0;
  const BufferedPacket& back = packets_.back();
  const uint64_t d = static_cast<uint64_t>(std::max(decoded_length, 0));
  if (!back.IsDtx()) return base;
  const uint64_t wait = DtxWaitSamples(back, rate_hz);
  return wait > d ? base + (wait - d) : base;
}

bool PacketBuffer::ContainsDtxPacket() const {
  return std::any_of(packets_.begin(), packets_.end(),
                     [](const BufferedPacket& p) { return p.payload.size() <= 2; });
}

int32_t PacketBuffer::SpanMs() const {
  if (packets_.empty() || sample_rate_hz <= 0) return 0;
  return static_cast<int32_t>(SpanSamples(last_decoded_length, sample_rate_hz) * 1000 /
                              static_cast<uint64_t>(sample_rate_hz));
}

bool PacketBuffer::FindTimestampByPayloadTail(const uint8_t* tail, const int32_t* size,
                                              uint32_t* out) const {
  if (size == nullptr || *size <= 0 || out == nullptr || tail == nullptr) return false;
  const size_t want = static_cast<size_t>(*size);
  const size_t n = std::min<size_t>(want, 20);
  for (auto it = packets_.rbegin(); it != packets_.rend(); ++it) {
    if (it->payload.size() != want) continue;
    if (std::memcmp(it->payload.data() + want - n, tail, n) == 0) {
      *out = it->timestamp;
      return true;
    }
  }
  return false;
}

}  // namespace vexa
