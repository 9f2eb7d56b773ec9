#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/common_header.h"

#include "webrtc/rtc_base/logging.h"

namespace vexa {

bool CommonHeader::Parse(const uint8_t* data, size_t size) {
  constexpr uint8_t kVersion = 2;
  if (size < kHeaderSizeBytes) {
    RTC_LOG(LS_WARNING) << "Too little data (" << size << " byte" << (size != 1 ? "s" : "")
                        << ") remaining in buffer to parse RTCP header (4 bytes).";
    return false;
  }
  const uint8_t version = data[0] >> 6;
  if (version != kVersion) {
    RTC_LOG(LS_WARNING) << "Invalid RTCP header: Version must be " << static_cast<int>(kVersion)
                        << " but was " << static_cast<int>(version);
    return false;
  }
  const bool has_padding = (data[0] & 0x20) != 0;
  count_or_format_ = data[0] & 0x1F;
  packet_type_ = data[1];
  payload_size_ = static_cast<uint32_t>(GetBE16(data + 2)) * 4;
  padding_size_ = 0;
  payload_ = data + kHeaderSizeBytes;
  if (size < payload_size_ + kHeaderSizeBytes) {
    RTC_LOG(LS_WARNING) << "Buffer too small (" << size
                        << " bytes) to fit an RtcpPacket with a header and " << payload_size_
                        << " bytes.";
    return false;
  }
  if (has_padding) {
    if (payload_size_ == 0) {
      RTC_LOG(LS_WARNING) << "Invalid RTCP header: Padding bit set but 0 payload size specified.";
      return false;
    }
    padding_size_ = payload_[payload_size_ - 1];
    if (padding_size_ == 0) {
      RTC_LOG(LS_WARNING) << "Invalid RTCP header: Padding bit set but 0 padding size specified.";
      return false;
    }
    if (padding_size_ > payload_size_) {
      RTC_LOG(LS_WARNING) << "Invalid RTCP header: Too many padding bytes ("
                          << static_cast<int>(padding_size_) << ") for a packet payload size of "
                          << payload_size_ << " bytes.";
      return false;
    }
    payload_size_ -= padding_size_;
  }
  return true;
}

bool RtcpFitRule(uint8_t* buffer, size_t* index, size_t max_length, size_t length,
                 const RtcpPacket::PacketReadyCallback& callback) {
  while (*index + length > max_length) {
    if (!RtcpPacket::OnBufferFull(buffer, index, callback)) return false;
  }
  return true;
}

void RtcpFeedbackBase::ParseCommonFeedback(const uint8_t* payload) {
  sender_ssrc_ = GetBE32(payload);
  media_ssrc_ = GetBE32(payload + 4);
}

void RtcpFeedbackBase::CreateCommonFeedback(uint8_t* payload) const {
  PutBE32(payload, sender_ssrc_);
  PutBE32(payload + 4, media_ssrc_);
}

}  // namespace vexa
