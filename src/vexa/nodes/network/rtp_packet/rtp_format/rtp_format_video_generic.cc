#include "src/vexa/nodes/network/rtp_packet/rtp_format/rtp_format_video_generic.h"

#include <cstring>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

VXNetRtpPacketizerGeneric::VXNetRtpPacketizerGeneric(const uint8_t* data, size_t size,
                                                     PayloadSizeLimits limits, int32_t frame_type)
    : remaining_data_(data), remaining_size_(data ? size : 0) {
  header_[0] = frame_type == 1 ? (kGenericFirstPacketBit | kGenericKeyFrameBit)
                               : kGenericFirstPacketBit;
  limits.max_payload_len -= static_cast<int32_t>(header_size_);
  if (remaining_size_ <= static_cast<size_t>(INT32_MAX)) {
    payload_sizes_ = SplitAboutEqually(static_cast<int>(remaining_size_), limits);
  }
}

bool VXNetRtpPacketizerGeneric::NextPacket(VXNetRtpPacketToSend* packet) {
  if (current_packet_ >= payload_sizes_.size() || packet == nullptr) return false;
  const size_t size = static_cast<size_t>(payload_sizes_[current_packet_]);
  if (size > remaining_size_) return false;
  uint8_t* out = packet->AllocatePayload(header_size_ + size);
  if (out == nullptr) return false;
  std::memcpy(out, header_.data(), header_size_);
  if (size != 0) std::memcpy(out + header_size_, remaining_data_, size);
  header_[0] &= static_cast<uint8_t>(~kGenericFirstPacketBit);
  remaining_data_ += size;
  remaining_size_ -= size;
  ++current_packet_;
  packet->SetMarker(remaining_size_ == 0);
  return true;
}

bool VXNetRtpDepacketizerGeneric::Parse(ParsedPayload* parsed, const uint8_t* data, size_t size) {
  if (parsed == nullptr || data == nullptr || size == 0) {
    RTC_LOG(LS_WARNING) << "Empty payload.";
    return false;
  }
  const uint8_t b = data[0];
  parsed->video.codec = kRtpVideoGeneric;
  parsed->video.width = 0;
  parsed->video.height = 0;
  parsed->frame_type = (b & kGenericKeyFrameBit) ? 1 : 2;
  parsed->video.is_first_packet_in_frame = (b & kGenericFirstPacketBit) != 0;
  if (b & kGenericExtendedHeaderBit) {
    if (size < 3) {
      RTC_LOG(LS_WARNING) << "Too short payload for generic header.";
      return false;
    }
    auto descriptor = std::make_shared<VXVideoFrameDescriptor>();
    descriptor->frame_number = static_cast<uint16_t>(((data[1] << 8) & 0x7FFF) | data[2]);
    parsed->video.generic_descriptor = std::move(descriptor);
    parsed->payload = data + 3;
    parsed->payload_length = size - 3;
  } else {
    parsed->payload = data + 1;
    parsed->payload_length = size - 1;
  }
  return true;
}

}  // namespace vexa
