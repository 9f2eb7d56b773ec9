#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/transport_feedback.h"

#include <algorithm>
#include <cstring>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

bool TransportFeedback::PendingChunk::CanAdd(uint8_t symbol) const {
  if (count < 7) return true;
  if (count < 14 && !has_large_delta && symbol != 2) return true;
  if (count < 8191 && all_same && symbol == delta_sizes[0]) return true;
  return false;
}

void TransportFeedback::PendingChunk::Add(uint8_t symbol) {
  if (count < 14) delta_sizes[count] = symbol;
  ++count;
  all_same = all_same && symbol == delta_sizes[0];
  has_large_delta = has_large_delta || symbol == 2;
}

void TransportFeedback::PendingChunk::Clear() {
  count = 0;
  all_same = true;
  has_large_delta = false;
}

uint16_t TransportFeedback::PendingChunk::Emit() {
  if (all_same) {
    const uint16_t chunk = static_cast<uint16_t>((delta_sizes[0] << 13) | count);
    Clear();
    return chunk;
  }
  if (count == 14) {
    uint16_t chunk = 0x8000;
    for (size_t i = 0; i < 14; ++i) chunk |= static_cast<uint16_t>((delta_sizes[i] & 1) << (13 - i));
    Clear();
    return chunk;
  }
  uint16_t chunk = 0xC000;
  for (size_t i = 0; i < 7; ++i) chunk |= static_cast<uint16_t>(delta_sizes[i] << (12 - 2 * i));
  const size_t left = count - 7;
  uint8_t rest[7] = {};
  for (size_t i = 0; i < left; ++i) rest[i] = delta_sizes[7 + i];
  Clear();
  for (size_t i = 0; i < left; ++i) Add(rest[i]);
  return chunk;
}

uint16_t TransportFeedback::PendingChunk::EncodeLast() const {
  if (all_same) return static_cast<uint16_t>((delta_sizes[0] << 13) | count);
  if (count <= 7) {
    uint16_t chunk = 0xC000;
    for (size_t i = 0; i < count; ++i)
      chunk |= static_cast<uint16_t>(delta_sizes[i] << (12 - 2 * i));
    return chunk;
  }
  uint16_t chunk = 0x8000;
  for (size_t i = 0; i < count; ++i)
    chunk |= static_cast<uint16_t>((delta_sizes[i] & 1) << (13 - i));
  return chunk;
}

void TransportFeedback::PendingChunk::Decode(uint16_t chunk, size_t max_count) {
  if ((chunk & 0x8000) == 0) {
    count = std::min<size_t>(chunk & 0x1FFF, max_count);
    const uint8_t symbol = (chunk >> 13) & 3;
    all_same = true;
    has_large_delta = symbol >= 2;
    for (size_t i = 0; i < std::min<size_t>(count, 14); ++i) delta_sizes[i] = symbol;
  } else if ((chunk & 0x4000) == 0) {
    count = std::min<size_t>(14, max_count);
    for (size_t i = 0; i < count; ++i) delta_sizes[i] = (chunk >> (13 - i)) & 1;
    all_same = false;
    has_large_delta = false;
  } else {
    count = std::min<size_t>(7, max_count);
    for (size_t i = 0; i < count; ++i) delta_sizes[i] = (chunk >> (12 - 2 * i)) & 3;
    all_same = false;
    has_large_delta = true;
  }
}

void TransportFeedback::SetBase(uint16_t base_sequence, int64_t reference_time_us) {
  base_sequence_ = base_sequence;
  base_time_ticks_ =
      static_cast<int32_t>((reference_time_us % kTimeWrapPeriodUs) / kBaseTimeTickUs);
  last_timestamp_us_ = GetBaseTimeUs();
}

bool TransportFeedback::AddDeltaSize(uint8_t symbol) {
  if (status_count_ == 0xFFFF) return false;
  const size_t extra = pending_.count == 0 ? 2 : 0;
  if (serialized_size_ + symbol + extra > kMaxSizeBytes) return false;
  if (pending_.CanAdd(symbol)) {
    serialized_size_ += extra;
    pending_.Add(symbol);
    ++status_count_;
    return true;
  }
  if (serialized_size_ + symbol + 2 > kMaxSizeBytes) return false;
  encoded_chunks_.push_back(pending_.Emit());
  serialized_size_ += 2;
  pending_.Add(symbol);
  ++status_count_;
  return true;
}

bool TransportFeedback::AddReceivedPacket(uint16_t sequence_number, int64_t timestamp_us) {
  int64_t delta = (timestamp_us - last_timestamp_us_) % kTimeWrapPeriodUs;
  if (delta > kTimeWrapPeriodUs / 2) delta -= kTimeWrapPeriodUs;
  delta += delta >= 0 ? kDeltaTickUs / 2 : -kDeltaTickUs / 2;
  const int64_t ticks = delta / kDeltaTickUs;
  if (ticks < INT16_MIN || ticks > INT16_MAX) {
    RTC_LOG(LS_WARNING) << "Delta value too large ( >= 2^16 ticks )";
    return false;
  }
  const uint16_t next = static_cast<uint16_t>(base_sequence_ + status_count_);
  if (sequence_number != next) {
    const uint16_t last = static_cast<uint16_t>(next - 1);
    const uint16_t diff = static_cast<uint16_t>(sequence_number - last);
    const bool newer = (diff >= 1 && diff <= 0x7FFF) || (diff == 0x8000 && sequence_number > last);
    if (!newer) return false;
    for (uint16_t s = next; s != sequence_number; ++s) {
      if (!AddDeltaSize(0)) return false;
    }
  }
  const uint8_t symbol = (ticks >= 0 && ticks <= 255) ? 1 : 2;
  if (!AddDeltaSize(symbol)) return false;
  received_packets_.push_back({sequence_number, static_cast<int16_t>(ticks), symbol == 2});
  last_timestamp_us_ += ticks * kDeltaTickUs;
  serialized_size_ += symbol;
  return true;
}

bool TransportFeedback::Create(uint8_t* buffer, size_t* index, size_t max_length,
                               const PacketReadyCallback& callback) const {
  if (status_count_ == 0) return false;
  if (!RtcpFitRule(buffer, index, max_length, BlockLength(), callback)) return false;
  CreateHeader(kFeedbackMessageType, kPacketType, HeaderLength(), buffer, index);
  uint8_t* p = buffer + *index;
  CreateCommonFeedback(p);
  PutBE16(p + 8, base_sequence_);
  PutBE16(p + 10, status_count_);
  PutBE24(p + 12, static_cast<uint32_t>(base_time_ticks_) & 0xFFFFFF);
  p[15] = feedback_sequence_;
  p += 16;
  for (uint16_t chunk : encoded_chunks_) {
    PutBE16(p, chunk);
    p += 2;
  }
  if (pending_.count > 0) {
    PutBE16(p, pending_.EncodeLast());
    p += 2;
  }
  for (const ReceivedPacket& packet : received_packets_) {
    if (!packet.large_delta) {
      *p++ = static_cast<uint8_t>(packet.delta_ticks);
    } else {
      PutBE16(p, static_cast<uint16_t>(packet.delta_ticks));
      p += 2;
    }
  }
  *index = static_cast<size_t>(p - buffer);
  while (*index % 4 != 0) buffer[(*index)++] = 0;
  return true;
}

void TransportFeedback::Clear() {
  status_count_ = 0;
  last_timestamp_us_ = GetBaseTimeUs();
  received_packets_.clear();
  encoded_chunks_.clear();
  pending_.Clear();
  serialized_size_ = 20;
}

bool TransportFeedback::Parse(const CommonHeader& header) {
  const size_t size = header.payload_size_bytes();
  if (size < 18) {
    RTC_LOG(LS_WARNING) << "Buffer too small (" << size
                        << " bytes) to fit a FeedbackPacket. Minimum size = " << 18;
    return false;
  }
  const uint8_t* const payload = header.payload();
  ParseCommonFeedback(payload);
  base_sequence_ = GetBE16(payload + 8);
  const uint16_t count = GetBE16(payload + 10);
  uint32_t ticks = GetBE24(payload + 12);
  if (ticks & 0x800000) ticks |= 0xFF000000u;
  base_time_ticks_ = static_cast<int32_t>(ticks);
  feedback_sequence_ = payload[15];
  Clear();
  if (count == 0) {
    RTC_LOG(LS_WARNING) << "Empty feedback messages not allowed.";
    return false;
  }
  std::vector<uint8_t> symbols;
  symbols.reserve(count);
  size_t index = 16;
  while (symbols.size() < count) {
    if (index + 2 > size) {
      RTC_LOG(LS_WARNING) << "Buffer overflow while parsing packet.";
      Clear();
      return false;
    }
    const uint16_t chunk = GetBE16(payload + index);
    encoded_chunks_.push_back(chunk);
    pending_.Decode(chunk, count - symbols.size());
    if (pending_.all_same) {
      symbols.insert(symbols.end(), pending_.count, pending_.delta_sizes[0]);
    } else {
      symbols.insert(symbols.end(), pending_.delta_sizes,
                     pending_.delta_sizes + std::min<size_t>(pending_.count, 14));
    }
    index += 2;
  }
  encoded_chunks_.pop_back();
  status_count_ = count;
  uint16_t sequence = base_sequence_;
  for (uint8_t symbol : symbols) {
    if (index + symbol > size) {
      RTC_LOG(LS_WARNING) << "Buffer overflow while parsing packet.";
      Clear();
      return false;
    }
    if (symbol == 3) {
      Clear();
      RTC_LOG(LS_WARNING) << "Invalid delta_size for seq_no " << sequence;
      return false;
    }
    if (symbol != 0) {
      const int16_t delta = symbol == 1 ? static_cast<int16_t>(payload[index])
                                        : static_cast<int16_t>(GetBE16(payload + index));
      received_packets_.push_back({sequence, delta, symbol == 2});
      last_timestamp_us_ += delta * kDeltaTickUs;
      index += symbol;
    }
    ++sequence;
  }
  serialized_size_ = 4 + index;
  return true;
}

std::unique_ptr<TransportFeedback> TransportFeedback::ParseFrom(const uint8_t* data,
                                                                size_t length) {
  CommonHeader header;
  if (!header.Parse(data, length)) return nullptr;
  if (header.type() != kPacketType || header.fmt() != kFeedbackMessageType) return nullptr;
  auto feedback = std::make_unique<TransportFeedback>();
  if (!feedback->Parse(header)) return nullptr;
  return feedback;
}

}  // namespace vexa
