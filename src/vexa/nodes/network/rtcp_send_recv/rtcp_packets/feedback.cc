#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/feedback.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

void Nack::SetPacketIds(std::vector<uint16_t> ids) {
  packet_ids_ = std::move(ids);
  size_t i = 0;
  while (i < packet_ids_.size()) {
    PackedNack item;
    item.first_pid = packet_ids_[i++];
    while (i < packet_ids_.size()) {
      const uint16_t d = static_cast<uint16_t>(packet_ids_[i] - item.first_pid - 1);
      if (d > 15) break;
      item.bitmask = static_cast<uint16_t>(item.bitmask | (1u << d));
      ++i;
    }
    packed_.push_back(item);
  }
}

void Nack::SetPacketIds(const uint16_t* ids, size_t count) {
  SetPacketIds(std::vector<uint16_t>(ids, ids + count));
}

bool Nack::Parse(const CommonHeader& header) {
  const size_t size = header.payload_size_bytes();
  if (size < 12) {
    RTC_LOG(LS_WARNING) << "Payload length " << size << " is too small for a Nack.";
    return false;
  }
  const uint8_t* p = header.payload();
  ParseCommonFeedback(p);
  const size_t items = (size - kCommonFeedbackLength) / 4;
  packed_.resize(items);
  packet_ids_.clear();
  for (size_t k = 0; k < items; ++k) {
    const uint8_t* item = p + kCommonFeedbackLength + 4 * k;
    packed_[k].first_pid = GetBE16(item);
    packed_[k].bitmask = GetBE16(item + 2);
    packet_ids_.push_back(packed_[k].first_pid);
    for (int bit = 0; bit < 16; ++bit) {
      if (packed_[k].bitmask & (1u << bit)) {
        packet_ids_.push_back(static_cast<uint16_t>(packed_[k].first_pid + 1 + bit));
      }
    }
  }
  return true;
}

bool Nack::Create(uint8_t* buffer, size_t* index, size_t max_length,
                  const PacketReadyCallback& callback) const {
  size_t next = 0;
  while (next < packed_.size()) {
    const size_t room = max_length > *index ? max_length - *index : 0;
    if (room < 16) {
      if (!OnBufferFull(buffer, index, callback)) return false;
      continue;
    }
    const size_t n = std::min(packed_.size() - next, (room - 12) / 4);
    CreateHeader(kFeedbackMessageType, kPacketType, n + 2, buffer, index);
    CreateCommonFeedback(buffer + *index);
    *index += kCommonFeedbackLength;
    for (size_t k = 0; k < n; ++k, ++next) {
      PutBE16(buffer + *index, packed_[next].first_pid);
      PutBE16(buffer + *index + 2, packed_[next].bitmask);
      *index += 4;
    }
  }
  return true;
}

bool Pli::Parse(const CommonHeader& header) {
  if (header.payload_size_bytes() < 8) {
    RTC_LOG(LS_WARNING) << "Packet is too small to be a valid PLI packet";
    return false;
  }
  ParseCommonFeedback(header.payload());
  // The padding follows the payload inside the packet CommonHeader checked.
  if (header.padding_size() == 8) {
    extension_value_ = GetBE32(header.payload() + header.payload_size_bytes());
  }
  return true;
}

bool Pli::Create(uint8_t* buffer, size_t* index, size_t max_length,
                 const PacketReadyCallback& callback) const {
  if (!RtcpFitRule(buffer, index, max_length, BlockLength(), callback)) return false;
  const size_t start = *index;
  CreateHeader(kFeedbackMessageType, kPacketType, HeaderLength(), buffer, index);
  CreateCommonFeedback(buffer + *index);
  *index += kCommonFeedbackLength;
  if (extended_) {
    buffer[start] |= 0x20;
    PutBE16(buffer + start + 2, 4);
    PutBE32(buffer + *index, extension_value_);
    const uint8_t tail[4] = {0, 0, 0, 8};
    std::memcpy(buffer + *index + 4, tail, 4);
    *index += 8;
  }
  return true;
}

bool Fir::Parse(const CommonHeader& header) {
  const size_t size = header.payload_size_bytes();
  if (size < 16) {
    RTC_LOG(LS_WARNING) << "Packet is too small to be a valid FIR packet.";
    return false;
  }
  if (size % 8 != 0) {
    RTC_LOG(LS_WARNING) << "Invalid size for a valid FIR packet.";
    return false;
  }
  const uint8_t* p = header.payload();
  ParseCommonFeedback(p);
  const size_t n = (size - 8) / 8;
  requests_.resize(n);
  for (size_t k = 0; k < n; ++k) {
    requests_[k].ssrc = GetBE32(p + 8 + 8 * k);
    requests_[k].seq_nr = p[8 + 8 * k + 4];
  }
  return true;
}

bool Fir::Create(uint8_t* buffer, size_t* index, size_t max_length,
                 const PacketReadyCallback& callback) const {
  if (!RtcpFitRule(buffer, index, max_length, BlockLength(), callback)) return false;
  CreateHeader(kFeedbackMessageType, kPacketType, HeaderLength(), buffer, index);
  CreateCommonFeedback(buffer + *index);
  *index += kCommonFeedbackLength;
  for (const Request& request : requests_) {
    uint8_t* p = buffer + *index;
    PutBE32(p, request.ssrc);
    p[4] = request.seq_nr;
    p[5] = p[6] = p[7] = 0;
    *index += 8;
  }
  return true;
}

namespace {
constexpr uint8_t kRembName[4] = {'R', 'E', 'M', 'B'};
}  // namespace

bool Remb::SetSsrcs(std::vector<uint32_t> ssrcs) {
  if (ssrcs.size() > 255) {
    RTC_LOG(LS_WARNING) << "Not enough space for all given SSRCs.";
    return false;
  }
  ssrcs_ = std::move(ssrcs);
  return true;
}

bool Remb::Parse(const CommonHeader& header) {
  const size_t size = header.payload_size_bytes();
  const uint8_t* p = header.payload();
  if (size < 16) {
    RTC_LOG(LS_WARNING) << "Payload length " << size << " is too small for Remb packet.";
    return false;
  }
  if (std::memcmp(p + 8, kRembName, 4) != 0) return false;
  const size_t n = p[12];
  if (size != 16 + 4 * n) {
    RTC_LOG(LS_WARNING) << "Payload size " << size << " does not match " << n << " ssrcs.";
    return false;
  }
  ParseCommonFeedback(p);
  const uint8_t exponent = p[13] >> 2;
  const uint64_t mantissa = (static_cast<uint32_t>(p[13] & 3) << 16) | GetBE16(p + 14);
  const uint64_t bitrate = mantissa << exponent;
  if ((bitrate >> exponent) != mantissa) {
    RTC_LOG(LS_ERROR) << "Invalid remb bitrate value: " << mantissa << "*2^"
                      << static_cast<int>(exponent);
    return false;
  }
  bitrate_bps_ = bitrate;
  ssrcs_.resize(n);
  for (size_t k = 0; k < n; ++k) ssrcs_[k] = GetBE32(p + 16 + 4 * k);
  return true;
}

bool Remb::Create(uint8_t* buffer, size_t* index, size_t max_length,
                  const PacketReadyCallback& callback) const {
  if (!RtcpFitRule(buffer, index, max_length, BlockLength(), callback)) return false;
  CreateHeader(kFeedbackMessageType, kPacketType, HeaderLength(), buffer, index);
  uint8_t* p = buffer + *index;
  CreateCommonFeedback(p);
  std::memcpy(p + 8, kRembName, 4);
  p[12] = static_cast<uint8_t>(ssrcs_.size());
  uint64_t mantissa = bitrate_bps_;
  uint8_t exponent = 0;
  while (mantissa > 0x3FFFF) {
    mantissa >>= 1;
    ++exponent;
  }
  p[13] = static_cast<uint8_t>((exponent << 2) | (mantissa >> 16));
  PutBE16(p + 14, static_cast<uint16_t>(mantissa));
  *index += 16;
  for (uint32_t ssrc : ssrcs_) {
    PutBE32(buffer + *index, ssrc);
    *index += 4;
  }
  return true;
}

}  // namespace vexa
