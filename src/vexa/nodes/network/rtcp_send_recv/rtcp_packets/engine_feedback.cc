#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/engine_feedback.h"

#include <algorithm>
#include <cstring>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

bool FirstRtpFb::Parse(const CommonHeader& header) {
  if (header.payload_size_bytes() < 12) {
    RTC_LOG(LS_WARNING) << "Packet is too small to be a valid first rtp feedback packet";
    return false;
  }
  const uint8_t* p = header.payload();
  ParseCommonFeedback(p);
  reserved8_ = p[8];
  is_video_ = p[9];
  reserved16_ = GetBE16(p + 10);
  return true;
}

bool FirstRtpFb::Create(uint8_t* buffer, size_t* index, size_t max_length,
                        const PacketReadyCallback& callback) const {
  if (!RtcpFitRule(buffer, index, max_length, BlockLength(), callback)) return false;
  CreateHeader(kFeedbackMessageType, kPacketType, HeaderLength(), buffer, index);
  uint8_t* p = buffer + *index;
  CreateCommonFeedback(p);
  p[8] = 0;
  p[9] = is_video_;
  PutBE16(p + 10, 0);
  *index += 12;
  return true;
}

namespace {
constexpr uint8_t kMlosTag[4] = {'M', 'L', 'O', 'S'};
constexpr uint8_t kPlosTag[4] = {'P', 'L', 'O', 'S'};
}  // namespace

bool Mlos::Parse(const CommonHeader& header) {
  const size_t size = header.payload_size_bytes();
  if (size != 16) {
    RTC_LOG(LS_WARNING) << "Payload length for MLOS is not correct: " << size;
    return false;
  }
  const uint8_t* p = header.payload();
  if (std::memcmp(p + 8, kMlosTag, 4) != 0) return false;
  ParseCommonFeedback(p);
  max_loss_ = GetBE32(p + 12);
  return true;
}

bool Mlos::Create(uint8_t* buffer, size_t* index, size_t max_length,
                  const PacketReadyCallback& callback) const {
  if (!RtcpFitRule(buffer, index, max_length, BlockLength(), callback)) return false;
  CreateHeader(kFeedbackMessageType, kPacketType, HeaderLength(), buffer, index);
  uint8_t* p = buffer + *index;
  CreateCommonFeedback(p);
  std::memcpy(p + 8, kMlosTag, 4);
  PutBE32(p + 12, max_loss_);
  *index += 16;
  return true;
}

bool PktLoss::Parse(const CommonHeader& header) {
  const size_t size = header.payload_size_bytes();
  if (size != 20) {
    RTC_LOG(LS_WARNING) << "Payload length for PLOS is not correct: " << size;
    return false;
  }
  const uint8_t* p = header.payload();
  if (std::memcmp(p + 8, kPlosTag, 4) != 0) return false;
  ParseCommonFeedback(p);
  if ((p[12] & 0x0F) < 2) return true;
  plos_value1_ = p[13];
  plos_value2_ = p[14];
  plos_value3_ = p[15];
  plos_value4_ = GetBE16(p + 16);
  plos_value5_ = GetBE16(p + 18);
  return true;
}

bool PktLoss::Create(uint8_t* buffer, size_t* index, size_t max_length,
                     const PacketReadyCallback& callback) const {
  if (!RtcpFitRule(buffer, index, max_length, BlockLength(), callback)) return false;
  CreateHeader(kFeedbackMessageType, kPacketType, HeaderLength(), buffer, index);
  uint8_t* p = buffer + *index;
  CreateCommonFeedback(p);
  std::memcpy(p + 8, kPlosTag, 4);
  p[12] = 0x22;
  p[13] = plos_value1_;
  p[14] = plos_value2_;
  p[15] = plos_value3_;
  PutBE16(p + 16, plos_value4_);
  PutBE16(p + 18, plos_value5_);
  *index += 20;
  return true;
}

bool FrameAck::SetAckList(const std::vector<uint16_t>& list) {
  if (list.empty()) {
    RTC_LOG(LS_WARNING) << "add list is empty";
    return false;
  }
  for (uint16_t v : list) ack_list_.push_back(v & 0xFFF);
  std::sort(ack_list_.begin(), ack_list_.end());
  ack_list_.erase(std::unique(ack_list_.begin(), ack_list_.end()), ack_list_.end());
  if (ack_list_.size() > kMaxAcks) ack_list_.erase(ack_list_.begin(), ack_list_.end() - kMaxAcks);
  return true;
}

void FrameAck::AddAck(uint16_t value) {
  ack_list_.push_back(value & 0xFFF);
  if (ack_list_.size() > kMaxAcks) ack_list_.erase(ack_list_.begin());
}

size_t FrameAck::BlockLength() const {
  size_t n = 12;
  if (!ack_list_.empty()) {
    uint16_t base = ack_list_[0];
    size_t groups = 1;
    size_t bitmap = 0;
    for (uint16_t e : ack_list_) {
      // 16-bit distance: a list that is not ascending still gets a bounded size.
      const uint16_t d = static_cast<uint16_t>(e - base);
      if (d > 16) {
        n += bitmap;
        ++groups;
        base = e;
        bitmap = 0;
      } else {
        bitmap = std::max<size_t>(bitmap, (d + 7) / 8);
      }
    }
    n += bitmap + 3 * groups;
  }
  n += has_last_rtp_seq_ ? 5 : 2;
  return (n + 3) / 4 * 4;
}

bool FrameAck::Create(uint8_t* buffer, size_t* index, size_t max_length,
                      const PacketReadyCallback& callback) const {
  if (ack_list_.empty()) RTC_LOG(LS_WARNING) << "ack list is empty";
  const size_t length = BlockLength();
  if (*index + length > max_length) {
    if (!OnBufferFull(buffer, index, callback)) return false;
    if (*index + length > max_length) return false;
  }
  uint8_t* const start = buffer + *index;
  std::memset(start, 0, length);
  size_t at = *index;
  CreateHeader(kFeedbackMessageType, kPacketType, HeaderLength(), buffer, &at);
  CreateCommonFeedback(buffer + at);
  uint8_t* p = buffer + at + kCommonFeedbackLength;
  if (!ack_list_.empty()) {
    uint8_t* head = p;
    uint16_t base = ack_list_[0];
    PutBE16(head + 1, base);
    size_t bitmap = 0;
    for (size_t i = 1; i < ack_list_.size(); ++i) {
      const uint16_t d = static_cast<uint16_t>(ack_list_[i] - base);
      if (d > 16) {
        *head = static_cast<uint8_t>(0x10 | (2 + bitmap));
        head += 3 + bitmap;
        base = ack_list_[i];
        PutBE16(head + 1, base);
        bitmap = 0;
      } else if (d > 0) {
        head[3 + (d - 1) / 8] |= static_cast<uint8_t>(1u << ((d - 1) % 8));
        bitmap = std::max(bitmap, static_cast<size_t>((d + 7) / 8));
      }
    }
    *head = static_cast<uint8_t>(0x10 | (2 + bitmap));
    p = head + 3 + bitmap;
  }
  *p++ = 0x21;
  *p++ = static_cast<uint8_t>((ack_state_ << 6) | (state_flag2_ ? 4 : 0) | (state_flag1_ ? 2 : 0) |
                              (state_flag0_ ? 1 : 0));
  if (has_last_rtp_seq_) {
    *p++ = 0x42;
    PutBE16(p, last_rtp_seq_);
  }
  *index += length;
  return true;
}

bool FrameAck::Parse(const CommonHeader& header) {
  const size_t size = header.payload_size_bytes();
  if (size <= 8) {
    RTC_LOG(LS_WARNING) << "Payload length for FrameAck is not correct: " << size;
    return false;
  }
  const uint8_t* payload = header.payload();
  ParseCommonFeedback(payload);
  const uint8_t* p = payload + 8;
  const uint8_t* const end = payload + size;
  bool state_seen = false;
  while (p < end) {
    const uint8_t type = *p >> 4;
    const size_t len = *p & 0x0F;
    ++p;
    switch (type) {
      case 0:
        return state_seen;
      case 1: {
        if (len < 2 || p + len >= end) {
          RTC_LOG(LS_WARNING) << "Payload length for FrameAck list is not correct";
          return false;
        }
        const uint16_t base = GetBE16(p);
        AddAck(base);
        for (size_t m = 0; m + 2 < len; ++m) {
          for (int j = 0; j < 8; ++j) {
            if (p[2 + m] & (1u << j)) AddAck(static_cast<uint16_t>(base + 8 * m + j + 1));
          }
        }
        p += len;
        break;
      }
      case 2:
        if (p >= end || len != 1) {
          RTC_LOG(LS_WARNING) << "Payload length for FrameAck state is not correct";
          return false;
        }
        ack_state_ = *p >> 6;
        state_flag2_ = (*p & 4) != 0;
        state_flag1_ = (*p & 2) != 0;
        state_flag0_ = (*p & 1) != 0;
        state_seen = true;
        ++p;
        break;
      case 3:
        return false;
      case 4:
        if (end - p < 2 || len != 2) {
          RTC_LOG(LS_WARNING) << "Payload length for FrameAck last rtp seq is not correct";
          return false;
        }
        has_last_rtp_seq_ = true;
        last_rtp_seq_ = GetBE16(p);
        p += 2;
        break;
      default:
        break;
    }
  }
  return state_seen;
}

namespace {

int32_t QosDecode9(uint32_t x) {
  if (x < 200) return static_cast<int32_t>(10 * x);
  if (x < 300) return static_cast<int32_t>(50 * x) - 8000;
  if (x < 400) return static_cast<int32_t>(200 * x) - 53000;
  return static_cast<int32_t>(800 * x) - 293000;
}

int32_t QosDecode8(uint32_t x) {
  if (x == 0) return 0;
  if (x < 100) return static_cast<int32_t>(10 * x);
  return static_cast<int32_t>(50 * x) - 4000;
}

uint16_t QosLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool QoSFeedbackPub::Parse(const CommonHeader& header) {
  const size_t size = header.payload_size_bytes();
  if (size < 5) return false;
  // Feedback parts need 8 bytes; shorter payloads read as zero beyond their end.
  uint8_t body[24] = {};
  std::memcpy(body, header.payload(), std::min<size_t>(size, sizeof(body)));
  ParseCommonFeedback(body);
  info_ = VXNetQoSFeedbackInfo();
  info_.sender_ssrc = static_cast<int32_t>(sender_ssrc_);
  info_.media_ssrc = static_cast<int32_t>(media_ssrc_);
  const uint16_t first = QosLe16(body + 8);
  info_.qos_value1 = QosDecode9(first & 0x1FF);
  info_.qos_value2 = first >> 9;
  info_.qos_value3 = QosDecode8(body[10]);
  info_.qos_value4 = QosDecode8(body[11]);
  info_.qos_value5 = QosLe16(body + 12) * 10;
  info_.qos_value6 = QosLe16(body + 14) * 10;
  info_.qos_value7 = QosLe16(body + 16) * 10;
  info_.qos_value8 = QosLe16(body + 18) * 10;
  info_.media_target_bitrate_kbps = static_cast<int32_t>(
      body[20] | (body[21] << 8) | (body[22] << 16) | (static_cast<uint32_t>(body[23]) << 24));
  return true;
}

}  // namespace vexa
