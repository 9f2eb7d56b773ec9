#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/app.h"

#include <algorithm>
#include <cstring>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

void App::SetData(const uint8_t* data, size_t length) {
  length -= length % 4;
  data_.assign(data, data + length);
}

bool App::Parse(const CommonHeader& header) {
  const size_t size = header.payload_size_bytes();
  if (size < 8) {
    RTC_LOG(LS_WARNING) << "Packet is too small to be a valid APP packet";
    return false;
  }
  if (size % 4 != 0) {
    RTC_LOG(LS_WARNING) << "Packet payload must be 32 bits aligned to make a valid APP packet";
    return false;
  }
  const uint8_t* p = header.payload();
  sub_type_ = header.count();
  ssrc_ = GetBE32(p);
  name_ = GetBE32(p + 4);
  data_.assign(p + 8, p + size);
  return true;
}

bool App::Create(uint8_t* buffer, size_t* index, size_t max_length,
                 const PacketReadyCallback& callback) const {
  if (!RtcpFitRule(buffer, index, max_length, BlockLength(), callback)) return false;
  CreateHeader(sub_type_, kPacketType, HeaderLength(), buffer, index);
  PutBE32(buffer + *index, ssrc_);
  PutBE32(buffer + *index + 4, name_);
  if (!data_.empty()) std::memcpy(buffer + *index + 8, data_.data(), data_.size());
  *index += 8 + data_.size();
  return true;
}

bool SwitchNotity::Parse(const CommonHeader& header) {
  if (!App::Parse(header)) return false;
  for (int i = 0; i < 4; ++i) name_chars_[i] = static_cast<uint8_t>(name_ >> (24 - 8 * i));
  return true;
}

void SwitchNotity::RebuildName() {
  name_ = (static_cast<uint32_t>(name_chars_[0]) << 24) |
          (static_cast<uint32_t>(name_chars_[1]) << 16) |
          (static_cast<uint32_t>(name_chars_[2]) << 8) | name_chars_[3];
}

void SwitchNotity::SetNamePrefix(char c0, char c1, char c2) {
  name_chars_[0] = static_cast<uint8_t>(c0);
  name_chars_[1] = static_cast<uint8_t>(c1);
  name_chars_[2] = static_cast<uint8_t>(c2);
  RebuildName();
}

void SwitchNotity::SetReportId(uint8_t id) {
  name_chars_[3] = id;
  RebuildName();
}

bool SwitchNotity::ParseReport(const CommonHeader& header, const char* what, const char* prefix,
                               uint8_t sub_type, size_t length_multiple) {
  if (!SwitchNotity::Parse(header)) return false;
  if (data_.size() % length_multiple != 0) {
    RTC_LOG(LS_ERROR) << "receive " << what << " packet with error length " << data_.size();
    return false;
  }
  if (std::memcmp(name_chars_.data(), prefix, 3) != 0) {
    RTC_LOG(LS_ERROR) << "receive " << what << " packet with error type "
                      << std::string(name_chars_.begin(), name_chars_.begin() + 3);
    return false;
  }
  if (sub_type_ != sub_type) {
    RTC_LOG(LS_ERROR) << "receive " << what << " packet with error sub_type "
                      << static_cast<int>(sub_type_);
    return false;
  }
  return true;
}

SwitchNotityACK::SwitchNotityACK(uint32_t ssrc, uint8_t sub_type, uint8_t report_id) {
  SetSsrc(ssrc);
  SetSubType(sub_type);
  SetNamePrefix('A', 'C', 'K');
  SetReportId(report_id);
}

bool StreamChangeNotify::Parse(const CommonHeader& header) {
  if (!ParseReport(header, "feedbackStreamChange", "SSC", 2, 8)) return false;
  for (size_t off = 0; off + 8 <= data_.size(); off += 8) {
    const uint8_t* p = data_.data() + off;
    Entry e;
    e.ssrc = GetBE32(p);
    e.change_id = p[4];
    e.bit7_flag = p[5] >> 7;
    e.bits6_4_value = (p[5] >> 4) & 7;
    e.bit3_flag = (p[5] >> 3) & 1;
    e.bits2_0_value = p[5] & 7;
    e.reason = std::min<uint8_t>(p[6], 5);
    entries_.push_back(e);
  }
  return true;
}

bool StreamCountNotify::Parse(const CommonHeader& header) {
  if (!ParseReport(header, "feedbackStreamCount", "SCP", 3, 4)) return false;
  if (data_.size() < 4) return true;
  const uint16_t w = GetBE16(data_.data());
  const int n = w >> 13;
  count_code_ = static_cast<uint8_t>(n);
  count_mask_ = static_cast<uint8_t>((w >> (12 - n)) & ((1u << (n + 1)) - 1));
  has_values_ = (w >> 4) & 1;
  values_.clear();
  if (!has_values_) return true;
  for (size_t off = 2; off + 2 <= data_.size() && values_.size() < static_cast<size_t>(n + 1);
       off += 2) {
    values_.push_back(GetBE16(data_.data() + off));
  }
  return true;
}

void PerformanceNotify::SetSequence(uint8_t sequence) {
  SetNamePrefix('P', 'E', 'F');
  SetReportId(sequence);
  SetSubType(4);
}

void PerformanceNotify::AddDecoderItem(const std::string& decoder_name, int frames,
                                       int64_t pixels) {
  Item item;
  item.decoder_kind = decoder_name == "FFmpeg" ? 1 : (decoder_name == "Quillvc1Dec" ? 2 : 0);
  if (frames <= 0) {
    item.frames_code = 1;
  } else if (frames <= 100) {
    item.frames_code = static_cast<uint8_t>(frames);
  } else if (frames > 1600) {
    item.frames_code = 250;
  } else {
    item.frames_code = static_cast<uint8_t>((frames - 100) / 10 + 100);
  }
  const int64_t kilo = pixels / 1000;
  item.kilo_pixels = kilo > 0 ? static_cast<uint16_t>(std::min<int64_t>(kilo, 65535)) : 1;
  items_.push_back(item);
}

namespace {

template <typename Item, typename Write>
bool CreateItemsApp(const App& app, const std::vector<Item>& items, uint8_t* buffer, size_t* index,
                    size_t max_length, const RtcpPacket::PacketReadyCallback& callback,
                    Write write) {
  if (!RtcpFitRule(buffer, index, max_length, 12 + 4 * items.size(), callback)) return false;
  RtcpPacket::CreateHeader(app.sub_type(), App::kPacketType, (8 + 4 * items.size()) / 4, buffer,
                           index);
  PutBE32(buffer + *index, app.ssrc());
  PutBE32(buffer + *index + 4, app.name());
  *index += 8;
  for (const Item& item : items) {
    write(item, buffer + *index);
    *index += 4;
  }
  return true;
}

}  // namespace

bool PerformanceNotify::Create(uint8_t* buffer, size_t* index, size_t max_length,
                               const PacketReadyCallback& callback) const {
  return CreateItemsApp(*this, items_, buffer, index, max_length, callback,
                        [](const Item& item, uint8_t* p) {
                          p[0] = static_cast<uint8_t>(item.decoder_kind);
                          p[1] = item.frames_code;
                          PutBE16(p + 2, item.kilo_pixels);
                        });
}

bool PerformanceNotify::Parse(const CommonHeader& header) {
  if (!ParseReport(header, "PerformanceNotify", "PEF", 4, 4)) return false;
  for (size_t off = 0; off + 4 <= data_.size(); off += 4) {
    const uint8_t* p = data_.data() + off;
    items_.push_back({p[0], p[1], GetBE16(p + 2)});
  }
  return true;
}

void SystemInfoFeedback::SetSequence(uint8_t sequence) {
  SetNamePrefix('S', 'Y', 'S');
  SetReportId(sequence);
  SetSubType(8);
}

void SystemInfoFeedback::AddItem(uint16_t key, uint16_t value) {
  if (key != 0) items_.push_back({key, value});
}

bool SystemInfoFeedback::Create(uint8_t* buffer, size_t* index, size_t max_length,
                                const PacketReadyCallback& callback) const {
  return CreateItemsApp(*this, items_, buffer, index, max_length, callback,
                        [](const Item& item, uint8_t* p) {
                          PutBE16(p, item.key);
                          PutBE16(p + 2, item.value);
                        });
}

bool SystemInfoFeedback::Parse(const CommonHeader& header) {
  if (!ParseReport(header, "SystemInfoFeedback", "SYS", 8, 4)) return false;
  for (size_t off = 0; off + 4 <= data_.size(); off += 4) {
    items_.push_back({GetBE16(data_.data() + off), GetBE16(data_.data() + off + 2)});
  }
  return true;
}

void NetFeedback::SetValues(uint8_t a, uint8_t b, uint8_t c) {
  net_value1_ = a;
  net_value2_ = b;
  net_value3_ = c;
  data_ = {0x13, a, b, c};
}

void NetFeedback::SetSequence(uint8_t sequence, uint8_t sub_type) {
  sequence_ = sequence;
  name_ = 0x4E455400u | sequence;
  SetSubType(sub_type);
}

bool NetFeedback::Parse(const CommonHeader& header) {
  if (!App::Parse(header)) return false;
  sequence_ = static_cast<uint8_t>(name_);
  if (data_.size() < 4) {
    RTC_LOG(LS_WARNING) << "received uncorrect net feedback. size: " << data_.size();
    return false;
  }
  const uint8_t head = data_[0];
  if ((head >> 4) != 1) return false;
  const size_t len = head & 0x0F;
  if (len >= data_.size() || len < 3) {
    RTC_LOG(LS_WARNING) << "received uncorrect net feedback. size: " << data_.size();
    return false;
  }
  net_value1_ = data_[1];
  net_value2_ = data_[2];
  net_value3_ = data_[3];
  return true;
}

}  // namespace vexa
