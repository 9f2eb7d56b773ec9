#pragma once

// Extended reports (RRTR, DLRR and the engine's target and stream bitrate
// blocks) and the engine's network quality reports (packet type 216).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/common_header.h"

namespace vexa {

struct DlrrItem {
  uint32_t ssrc = 0;
  uint32_t last_rr = 0;
  uint32_t delay_since_last_rr = 0;
};

class Dlrr {
 public:
  static constexpr uint8_t kBlockType = 5;
  // Reads a block body of `words` 32-bit words into an empty list.
  bool Parse(const uint8_t* body, uint16_t words);
  std::vector<DlrrItem>& items() { return items_; }
  const std::vector<DlrrItem>& items() const { return items_; }

 private:
  std::vector<DlrrItem> items_;
};

class TargetBitrate {
 public:
  struct Item {
    uint8_t spatial_layer = 0;
    uint8_t temporal_layer = 0;
    uint32_t target_bitrate_kbps = 0;
  };
  void AddItem(uint8_t spatial, uint8_t temporal, uint32_t kbps) {
    items_.push_back({spatial, temporal, kbps});
  }
  const std::vector<Item>& items() const { return items_; }

 private:
  std::vector<Item> items_;
};

class StreamBitrate {
 public:
  struct Item {
    uint32_t stream_id = 0;
    uint16_t bitrate_kbps = 0;
    uint16_t stream_value = 0;
  };
  void AddItem(uint32_t id, uint16_t kbps, uint16_t value) { items_.push_back({id, kbps, value}); }
  const std::vector<Item>& items() const { return items_; }

 private:
  std::vector<Item> items_;
};

class ExtendedReports : public RtcpPacket {
 public:
  static constexpr uint8_t kPacketType = kRtcpXr;
  static constexpr size_t kMaxDlrrItems = 50;

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  void SetRrtr(uint64_t ntp);
  bool AddDlrrItem(const DlrrItem& item);
  void SetTargetBitrate(const TargetBitrate& bitrate);
  void SetStreamBitrate(const StreamBitrate& bitrate);

  uint32_t sender_ssrc() const { return sender_ssrc_; }
  const std::optional<uint64_t>& rrtr() const { return rrtr_; }
  const Dlrr& dlrr() const { return dlrr_; }
  const std::optional<TargetBitrate>& target_bitrate() const { return target_bitrate_; }
  const std::optional<StreamBitrate>& stream_bitrate() const { return stream_bitrate_; }

  bool Parse(const CommonHeader& header);
  size_t BlockLength() const override;
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

 private:
  uint32_t sender_ssrc_ = 0;
  std::optional<uint64_t> rrtr_;
  Dlrr dlrr_;
  std::optional<TargetBitrate> target_bitrate_;
  std::optional<StreamBitrate> stream_bitrate_;
};

class NetQualityReports : public RtcpPacket {
 public:
  static constexpr uint8_t kPacketType = kRtcpNetQuality;
  struct Rnqr {
    uint8_t rnqr_value1 = 0;
    uint8_t rnqr_value2 = 0;
    uint16_t rnqr_value3 = 0;
  };
  struct Lnqr {
    uint8_t lnqr_value1 = 0;
    uint8_t lnqr_value2 = 0;
  };

  void SetSenderSsrc(uint32_t ssrc) { sender_ssrc_ = ssrc; }
  void SetRnqr(const Rnqr& rnqr);
  void SetLnqr(const Lnqr& lnqr);
  uint32_t sender_ssrc() const { return sender_ssrc_; }
  const std::optional<Rnqr>& rnqr() const { return rnqr_; }
  const std::optional<Lnqr>& lnqr() const { return lnqr_; }

  bool Parse(const CommonHeader& header);
  size_t BlockLength() const override { return 8 + (rnqr_ ? 8 : 0) + (lnqr_ ? 4 : 0); }
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

 private:
  uint32_t sender_ssrc_ = 0;
  std::optional<Rnqr> rnqr_;
  std::optional<Lnqr> lnqr_;
};

}  // namespace vexa
