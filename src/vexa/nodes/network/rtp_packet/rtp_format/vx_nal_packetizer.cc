#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_nal_packetizer.h"

#include <cstring>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

void KeepNaluInfo(RTPVideoHeaderH264& header, const NaluInfo& nalu) {
  if (header.nalus_length == kMaxNalusPerPacket) {
    RTC_LOG(LS_WARNING) << "Received packet containing more than " << kMaxNalusPerPacket
                        << " NAL units. Will not keep track sps and pps ids for all of them.";
    return;
  }
  header.nalus[header.nalus_length++] = nalu;
}

// Starts of the units of an aggregate: walks the size fields from `first`
// (the byte after the aggregate header); false on a size beyond the end.
bool AggregateUnitStarts(const uint8_t* data, size_t length, size_t first,
                         std::vector<size_t>& starts) {
  size_t remaining = length - first;
  size_t at = first;
  while (remaining > 0) {
    if (remaining < 2) return false;
    const size_t unit = static_cast<size_t>((data[at] << 8) | data[at + 1]);
    remaining -= 2;
    if (unit > remaining) return false;
    starts.push_back(at + 2);
    remaining -= unit;
    at += 2 + unit;
  }
  return true;
}


VXNalUnitPacketizer::VXNalUnitPacketizer(const Format& format, const PayloadSizeLimits& limits)
    : format_(format), limits_(limits) {}

int64_t VXNalUnitPacketizer::Capacity(size_t i) const {
  int64_t capacity = limits_.max_payload_len;
  if (fragment_count_ == 1) {
    capacity -= limits_.single_packet_reduction_len;
  } else if (i == 0) {
    capacity -= limits_.first_packet_reduction_len;
  } else if (i == fragment_count_ - 1) {
    capacity -= limits_.last_packet_reduction_len;
  }
  return capacity;
}

void VXNalUnitPacketizer::Plan(const std::vector<Fragment>& fragments, bool single_nal_unit_mode) {
  fragments_ = &fragments;
  fragment_count_ = fragments.size();
  bool ok = true;
  size_t i = 0;
  while (ok && i < fragment_count_) {
    const int64_t length = static_cast<int64_t>(fragments[i].length);
    if (single_nal_unit_mode) {
      const int64_t left = Capacity(i);
      if (left < length) {
        RTC_LOG(LS_ERROR) << "Failed to fit a fragment to packet in SingleNalu packetization "
                             "mode. Payload size left "
                          << left << ", fragment length " << length << ", packet capacity "
                          << limits_.max_payload_len;
        ok = false;
        break;
      }
      packets_.push_back({fragments[i], true, true, false, HeaderOf(fragments[i])});
      ++num_packets_left_;
      ++i;
      continue;
    }
    int64_t threshold = Capacity(i);
    if (format_.two_thirds_split_threshold && limits_.split_packet_len != 0) {
      const uint64_t two_thirds = 2 * limits_.split_packet_len / 3;
      if (static_cast<int64_t>(std::min<uint64_t>(two_thirds, INT64_MAX)) < threshold) {
        threshold = static_cast<int64_t>(two_thirds);
      }
    }
    if (length < threshold) {
      ok = PlanAggregate(&i);
    } else {
      ok = PlanFragmented(i);
      ++i;
    }
  }
  if (!ok) {
    packets_.clear();
    num_packets_left_ = 0;
  }
}

bool VXNalUnitPacketizer::PlanFragmented(size_t i) {
  const Fragment& fragment = (*fragments_)[i];
  if (fragment.length < format_.nal_header_size) return false;
  PayloadSizeLimits limits = limits_;
  limits.max_payload_len -= format_.fragment_overhead;
  if (fragment_count_ != 1) {
    limits.single_packet_reduction_len = i == fragment_count_ - 1 ? limits_.last_packet_reduction_len
                                         : i == 0 ? limits_.first_packet_reduction_len
                                                  : 0;
  }
  if (i != 0) limits.first_packet_reduction_len = 0;
  if (i != fragment_count_ - 1) limits.last_packet_reduction_len = 0;
  const size_t body = fragment.length - format_.nal_header_size;
  if (body > static_cast<size_t>(INT32_MAX)) return false;
  const std::vector<int> sizes = SplitAboutEqually(static_cast<int>(body), limits);
  if (sizes.empty()) return false;
  const uint8_t* at = fragment.data + format_.nal_header_size;
  for (size_t k = 0; k < sizes.size(); ++k) {
    PacketUnit unit;
    unit.source_fragment = {at, static_cast<size_t>(sizes[k])};
    unit.first_fragment = k == 0;
    unit.last_fragment = k + 1 == sizes.size();
    unit.header = HeaderOf(fragment);
    packets_.push_back(unit);
    at += sizes[k];
  }
  num_packets_left_ += sizes.size();
  return true;
}

bool VXNalUnitPacketizer::PlanAggregate(size_t* index) {
  size_t i = *index;
  int64_t left = limits_.max_payload_len;
  if (fragment_count_ == 1) {
    left -= limits_.single_packet_reduction_len;
  } else if (i == 0) {
    left -= limits_.first_packet_reduction_len;
  }
  ++num_packets_left_;
  int64_t extra = 0;
  size_t count = 0;
  while (true) {
    const Fragment& fragment = (*fragments_)[i];
    int64_t needed = static_cast<int64_t>(fragment.length) + extra;
    if (fragment_count_ != 1 && i == fragment_count_ - 1) needed += limits_.last_packet_reduction_len;
    if (left < needed) break;
    packets_.push_back({fragment, count == 0, false, true, HeaderOf(fragment)});
    ++i;
    if (i == fragment_count_) {
      ++count;
      break;
    }
    left -= static_cast<int64_t>(fragment.length) + extra;
    extra = count == 0 ? format_.aggregate_first_extra : 2;
    ++count;
  }
  if (count == 0) return false;
  packets_.back().last_fragment = true;
  *index = i;
  return true;
}

size_t VXNalUnitPacketizer::DrainAggregate(uint8_t* out, size_t room, size_t header_bytes,
                                           uint8_t* f_bits) {
  size_t at = header_bytes;
  bool last = false;
  while (!last && !packets_.empty()) {
    const PacketUnit unit = packets_.front();
    packets_.pop_front();
    last = unit.last_fragment;
    const size_t length = unit.source_fragment.length;
    if (length > 0xFFFF || at + 2 + length > room) return 0;
    out[at] = static_cast<uint8_t>(length >> 8);
    out[at + 1] = static_cast<uint8_t>(length);
    std::memcpy(out + at + 2, unit.source_fragment.data, length);
    if (length != 0) *f_bits |= unit.source_fragment.data[0] & 0x80;
    at += 2 + length;
  }
  return at;
}

bool VXNalUnitPacketizer::NextPacket(VXNetRtpPacketToSend* packet) {
  if (packets_.empty() || packet == nullptr || packet->dropped()) return false;
  const PacketUnit& front = packets_.front();
  if (front.first_fragment && front.last_fragment) {
    uint8_t* out = packet->AllocatePayload(front.source_fragment.length);
    if (out == nullptr) return false;
    std::memcpy(out, front.source_fragment.data, front.source_fragment.length);
    packets_.pop_front();
  } else if (front.aggregated) {
    if (!WriteAggregate(packet)) {
      packets_.clear();
      num_packets_left_ = 0;
      return false;
    }
  } else {
    const size_t overhead = static_cast<size_t>(format_.fragment_overhead);
    uint8_t* out = packet->AllocatePayload(front.source_fragment.length + overhead);
    if (out == nullptr) return false;
    WriteFragmentHeader(out, front);
    std::memcpy(out + overhead, front.source_fragment.data, front.source_fragment.length);
    packets_.pop_front();
  }
  packet->SetMarker(packets_.empty());
  --num_packets_left_;
  return true;
}

bool VXNalUnitDepacketizer::BeginParse(const uint8_t* data, size_t size) {
  offset_ = 0;
  length_ = size;
  modified_buffer_.reset();
  if (data == nullptr || size == 0) {
    RTC_LOG(LS_ERROR) << "Empty payload.";
    return false;
  }
  return true;
}

bool VXNalUnitDepacketizer::CopyFragmentStart(const uint8_t* data, size_t size) {
  modified_buffer_ = std::make_unique<VXByteMemory>(kDepacketizerBufferCapacity);
  if (modified_buffer_->data() == nullptr || !modified_buffer_->append(data + 1, size - 1)) {
    RTC_LOG(LS_ERROR) << "FU-A append_memory error";
    modified_buffer_.reset();
    return false;
  }
  return true;
}

void VXNalUnitDepacketizer::SetFragmentFields(ParsedPayload* parsed, RTPVideoHeaderH264& header,
                                              int32_t codec, uint8_t type, bool start, bool key,
                                              const NaluInfo& nalu) {
  parsed->frame_type = key ? 1 : 2;
  parsed->video.width = 0;
  parsed->video.height = 0;
  parsed->video.codec = codec;
  parsed->video.is_first_packet_in_frame = start;
  header.packetization_type = 2;
  header.nalu_type = type;
  if (start) {
    header.nalus[0] = nalu;
    header.nalus_length = 1;
  }
}

void VXNalUnitDepacketizer::SetWholeUnitFields(ParsedPayload* parsed, int32_t codec) {
  parsed->video.width = 0;
  parsed->video.height = 0;
  parsed->video.codec = codec;
  parsed->video.is_first_packet_in_frame = true;
}

bool VXNalUnitDepacketizer::UnitStarts(const uint8_t* data, bool aggregate, size_t header_bytes,
                                       std::vector<size_t>& starts) const {
  if (aggregate) {
    if (length_ <= header_bytes + 2) {
      RTC_LOG(LS_ERROR) << "StapA header truncated.";
      return false;
    }
    if (!AggregateUnitStarts(data, length_, header_bytes, starts)) {
      RTC_LOG(LS_ERROR) << "StapA packet with incorrect NALU packet lengths.";
      return false;
    }
  } else {
    starts.push_back(0);
  }
  starts.push_back(length_ + 2);
  return true;
}

void VXNalUnitDepacketizer::SetPayload(ParsedPayload* parsed, const uint8_t* data) const {
  parsed->payload = (modified_buffer_ ? modified_buffer_->data() : data) + offset_;
  parsed->payload_length = length_;
}

}  // namespace vexa
