#pragma once

// APP packets (type 204) and the engine's messages carried in them: the sub
// type sits in the count field, the four-character name after the SSRC
// (three letters naming the message, then a sequence or report id).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/common_header.h"

namespace vexa {

class App : public RtcpPacket {
 public:
  static constexpr uint8_t kPacketType = kRtcpApp;

  void SetSubType(uint8_t sub_type) { sub_type_ = sub_type & 0x1F; }
  void SetSsrc(uint32_t ssrc) { ssrc_ = ssrc; }
  void SetName(uint32_t name) { name_ = name; }
  // The length is cut to a multiple of 4.
  void SetData(const uint8_t* data, size_t length);

  uint8_t sub_type() const { return sub_type_; }
  uint32_t ssrc() const { return ssrc_; }
  uint32_t name() const { return name_; }
  const std::vector<uint8_t>& data() const { return data_; }

  bool Parse(const CommonHeader& header);
  size_t BlockLength() const override { return 12 + data_.size(); }
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

 protected:
  uint8_t sub_type_ = 0;
  uint32_t ssrc_ = 0;
  uint32_t name_ = 0;
  std::vector<uint8_t> data_;
};

// Keeps the name also as four characters; the fourth starts as 255.
class SwitchNotity : public App {
 public:
  SwitchNotity() { RebuildName(); }
  bool Parse(const CommonHeader& header);
  void SetNamePrefix(char c0, char c1, char c2);
  void SetReportId(uint8_t id);
  const std::array<uint8_t, 4>& name_chars() const { return name_chars_; }

 protected:
  // SwitchNotity::Parse, then the length rule, the name prefix and the sub
  // type of one report kind; failures log an error naming `what`.
  bool ParseReport(const CommonHeader& header, const char* what, const char* prefix,
                   uint8_t sub_type, size_t length_multiple);
  void RebuildName();

  std::array<uint8_t, 4> name_chars_ = {0, 0, 0, 255};
};

class SwitchNotityACK : public SwitchNotity {
 public:
  // An acknowledgement of report `report_id` of sub type `sub_type`.
  SwitchNotityACK(uint32_t ssrc, uint8_t sub_type, uint8_t report_id);
};

class StreamChangeNotify : public SwitchNotity {
 public:
  struct Entry {
    uint32_t ssrc = 0;
    uint8_t change_id = 0;
    uint8_t bit7_flag = 0;
    uint8_t bits6_4_value = 0;
    uint8_t bit3_flag = 0;
    uint8_t bits2_0_value = 0;
    uint8_t reason = 0;
  };
  bool Parse(const CommonHeader& header);
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

class StreamCountNotify : public SwitchNotity {
 public:
  bool Parse(const CommonHeader& header);
  uint8_t count_code() const { return count_code_; }
  uint8_t count_mask() const { return count_mask_; }
  uint8_t has_values() const { return has_values_; }
  const std::vector<uint16_t>& values() const { return values_; }

 private:
  uint8_t count_code_ = 0;
  uint8_t count_mask_ = 0;
  uint8_t has_values_ = 0;
  std::vector<uint16_t> values_;
};

class PerformanceNotify : public SwitchNotity {
 public:
  struct Item {
    int decoder_kind = 0;
    uint8_t frames_code = 0;
    uint16_t kilo_pixels = 0;
  };
  void SetSequence(uint8_t sequence);
  void AddDecoderItem(const std::string& decoder_name, int frames, int64_t pixels);
  const std::vector<Item>& items() const { return items_; }

  bool Parse(const CommonHeader& header);
  size_t BlockLength() const override { return 12 + 4 * items_.size(); }
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

 private:
  std::vector<Item> items_;
};

class SystemInfoFeedback : public SwitchNotity {
 public:
  struct Item {
    uint16_t key = 0;
    uint16_t value = 0;
  };
  void SetSequence(uint8_t sequence);
  void AddItem(uint16_t key, uint16_t value);
  const std::vector<Item>& items() const { return items_; }

  bool Parse(const CommonHeader& header);
  size_t BlockLength() const override { return 12 + 4 * items_.size(); }
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

 private:
  std::vector<Item> items_;
};

class NetFeedback : public App {
 public:
  void SetValues(uint8_t a, uint8_t b, uint8_t c);
  void SetSequence(uint8_t sequence, uint8_t sub_type);
  bool Parse(const CommonHeader& header);

  uint8_t sequence() const { return sequence_; }
  uint8_t net_value1() const { return net_value1_; }
  uint8_t net_value2() const { return net_value2_; }
  uint8_t net_value3() const { return net_value3_; }

 private:
  uint8_t sequence_ = 255;
  uint8_t net_value1_ = 255;
  uint8_t net_value2_ = 255;
  uint8_t net_value3_ = 255;
};

}  // namespace vexa
