#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/extended_reports.h"

#include "webrtc/rtc_base/logging.h"

namespace vexa {

bool Dlrr::Parse(const uint8_t* body, uint16_t words) {
  if (words % 3 != 0) {
    RTC_LOG(LS_WARNING) << "Invalid size for dlrr block.";
    return false;
  }
  const size_t n = words / 3;
  items_.resize(n);
  for (size_t k = 0; k < n; ++k) {
    items_[k].ssrc = GetBE32(body + 12 * k);
    items_[k].last_rr = GetBE32(body + 12 * k + 4);
    items_[k].delay_since_last_rr = GetBE32(body + 12 * k + 8);
  }
  return true;
}

void ExtendedReports::SetRrtr(uint64_t ntp) {
  if (rrtr_) RTC_LOG(LS_WARNING) << "Rrtr already set, overwriting.";
  rrtr_ = ntp;
}

bool ExtendedReports::AddDlrrItem(const DlrrItem& item) {
  if (dlrr_.items().size() >= kMaxDlrrItems) {
    RTC_LOG(LS_WARNING) << "Reached maximum number of DLRR items.";
    return false;
  }
  dlrr_.items().push_back(item);
  return true;
}

void ExtendedReports::SetTargetBitrate(const TargetBitrate& bitrate) {
  if (target_bitrate_) RTC_LOG(LS_WARNING) << "TargetBitrate already set, overwriting.";
  target_bitrate_ = bitrate;
}

void ExtendedReports::SetStreamBitrate(const StreamBitrate& bitrate) {
  if (stream_bitrate_) RTC_LOG(LS_WARNING) << "StreamBitrate already set, overwriting.";
  stream_bitrate_ = bitrate;
}

size_t ExtendedReports::BlockLength() const {
  size_t length = 8;
  if (rrtr_) length += 12;
  if (!dlrr_.items().empty()) length += 4 + 12 * dlrr_.items().size();
  if (target_bitrate_) length += 4 + 4 * target_bitrate_->items().size();
  if (stream_bitrate_) length += 4 + 8 * stream_bitrate_->items().size();
  return length;
}

namespace {
void PutXrBlockHeader(uint8_t* p, uint8_t type, size_t words) {
  p[0] = type;
  p[1] = 0;
  PutBE16(p + 2, static_cast<uint16_t>(words));
}
}  // namespace

bool ExtendedReports::Create(uint8_t* buffer, size_t* index, size_t max_length,
                             const PacketReadyCallback& callback) const {
  if (!RtcpFitRule(buffer, index, max_length, BlockLength(), callback)) return false;
  CreateHeader(0, kPacketType, HeaderLength(), buffer, index);
  uint8_t* p = buffer + *index;
  PutBE32(p, sender_ssrc_);
  p += 4;
  if (rrtr_) {
    PutXrBlockHeader(p, 4, 2);
    PutBE64(p + 4, *rrtr_);
    p += 12;
  }
  if (!dlrr_.items().empty()) {
    PutXrBlockHeader(p, Dlrr::kBlockType, 3 * dlrr_.items().size());
    p += 4;
    for (const DlrrItem& item : dlrr_.items()) {
      PutBE32(p, item.ssrc);
      PutBE32(p + 4, item.last_rr);
      PutBE32(p + 8, item.delay_since_last_rr);
      p += 12;
    }
  }
  if (target_bitrate_) {
    PutXrBlockHeader(p, 42, target_bitrate_->items().size());
    p += 4;
    for (const TargetBitrate::Item& item : target_bitrate_->items()) {
      p[0] = static_cast<uint8_t>((item.spatial_layer << 4) | (item.temporal_layer & 0x0F));
      PutBE24(p + 1, item.target_bitrate_kbps & 0xFFFFFF);
      p += 4;
    }
  }
  if (stream_bitrate_) {
    PutXrBlockHeader(p, 43, 2 * stream_bitrate_->items().size());
    p += 4;
    for (const StreamBitrate::Item& item : stream_bitrate_->items()) {
      PutBE32(p, item.stream_id);
      PutBE16(p + 4, item.bitrate_kbps);
      PutBE16(p + 6, item.stream_value);
      p += 8;
    }
  }
  *index = static_cast<size_t>(p - buffer);
  return true;
}

bool ExtendedReports::Parse(const CommonHeader& header) {
  const size_t size = header.payload_size_bytes();
  if (size < 4) {
    RTC_LOG(LS_WARNING) << "Packet is too small to be an ExtendedReports packet.";
    return false;
  }
  const uint8_t* const payload = header.payload();
  sender_ssrc_ = GetBE32(payload);
  rrtr_.reset();
  dlrr_.items().clear();
  target_bitrate_.reset();
  size_t offset = 4;
  while (size - offset >= 4) {
    const uint8_t type = payload[offset];
    const uint16_t words = GetBE16(payload + offset + 2);
    const size_t block_size = 4 + 4 * static_cast<size_t>(words);
    if (block_size > size - offset) {
      RTC_LOG(LS_WARNING) << "Report block in extended report packet is too big.";
      return false;
    }
    const uint8_t* body = payload + offset + 4;
    switch (type) {
      case 4:
        if (words != 2) {
          RTC_LOG(LS_WARNING) << "Incorrect rrtr block size " << words << " Should be " << 2;
        } else if (rrtr_) {
          RTC_LOG(LS_WARNING) << "Two rrtr blocks found in same Extended Report packet";
        } else {
          rrtr_ = GetBE64(body);
        }
        break;
      case Dlrr::kBlockType:
        if (dlrr_.items().empty()) {
          dlrr_.Parse(body, words);
        } else {
          RTC_LOG(LS_WARNING) << "Two Dlrr blocks found in same Extended Report packet";
        }
        break;
      case 42: {
        TargetBitrate bitrate;
        for (size_t k = 0; k < words; ++k) {
          const uint8_t* item = body + 4 * k;
          bitrate.AddItem(item[0] >> 4, item[0] & 0x0F, GetBE24(item + 1));
        }
        target_bitrate_ = bitrate;
        break;
      }
      default:
        RTC_LOG(LS_WARNING) << "Unknown extended report block type " << static_cast<int>(type);
        break;
    }
    offset += block_size;
  }
  return true;
}

void NetQualityReports::SetRnqr(const Rnqr& rnqr) {
  if (rnqr_) RTC_LOG(LS_WARNING) << "rnqr already set.";
  rnqr_ = rnqr;
}

void NetQualityReports::SetLnqr(const Lnqr& lnqr) {
  if (lnqr_) RTC_LOG(LS_WARNING) << "lnqr already set.";
  lnqr_ = lnqr;
}

bool NetQualityReports::Create(uint8_t* buffer, size_t* index, size_t max_length,
                               const PacketReadyCallback& callback) const {
  if (!RtcpFitRule(buffer, index, max_length, BlockLength(), callback)) return false;
  CreateHeader(0, kPacketType, HeaderLength(), buffer, index);
  uint8_t* p = buffer + *index;
  PutBE32(p, sender_ssrc_);
  p += 4;
  if (rnqr_) {
    const uint8_t bytes[6] = {1, 2, rnqr_->rnqr_value1, rnqr_->rnqr_value2, 3, 2};
    for (uint8_t b : bytes) *p++ = b;
    PutBE16(p, rnqr_->rnqr_value3);
    p += 2;
  }
  if (lnqr_) {
    const uint8_t bytes[4] = {2, 2, lnqr_->lnqr_value1, lnqr_->lnqr_value2};
    for (uint8_t b : bytes) *p++ = b;
  }
  *index = static_cast<size_t>(p - buffer);
  return true;
}

bool NetQualityReports::Parse(const CommonHeader& header) {
  const size_t size = header.payload_size_bytes();
  if (size < 4) {
    RTC_LOG(LS_WARNING) << "Packet is too small to be an NetQualityReports packet.";
    return false;
  }
  const uint8_t* const payload = header.payload();
  sender_ssrc_ = GetBE32(payload);
  size_t offset = 4;
  while (size - offset >= 2) {
    const uint8_t type = payload[offset];
    const size_t length = payload[offset + 1];
    if (2 + length > size - offset) {
      RTC_LOG(LS_WARNING) << "Report block in extended report packet is too big.";
      return false;
    }
    const uint8_t* value = payload + offset + 2;
    switch (type) {
      case 1:
      case 3:
        if (length != 2) {
          RTC_LOG(LS_WARNING) << "Incorrect rnqr block size " << length << " Should be " << 2;
          break;
        }
        if (!rnqr_) rnqr_ = Rnqr{};
        if (type == 1) {
          rnqr_->rnqr_value1 = value[0];
          rnqr_->rnqr_value2 = value[1];
        } else {
          rnqr_->rnqr_value3 = GetBE16(value);
        }
        break;
      case 2:
        if (length != 2) {
          RTC_LOG(LS_WARNING) << "Incorrect lnqr block size " << length << " Should be " << 2;
          break;
        }
        lnqr_ = Lnqr{value[0], value[1]};
        break;
      default:
        RTC_LOG(LS_WARNING) << "Unknown net report block type " << static_cast<int>(type);
        break;
    }
    offset += 2 + length;
  }
  return true;
}

}  // namespace vexa
