#pragma once

// Generic NACK, picture loss indication (with the engine's extended form
// carrying a value in its padding), full intra request and REMB.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/common_header.h"

namespace vexa {

class Nack : public Rtpfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 1;
  struct PackedNack {
    uint16_t first_pid = 0;
    uint16_t bitmask = 0;
  };

  // Packs the ids (ascending, wrapping) into PID/BLP items; one call per object.
  void SetPacketIds(std::vector<uint16_t> ids);
  void SetPacketIds(const uint16_t* ids, size_t count);
  const std::vector<uint16_t>& packet_ids() const { return packet_ids_; }
  const std::vector<PackedNack>& packed() const { return packed_; }

  bool Parse(const CommonHeader& header);
  size_t BlockLength() const override { return 12 + 4 * packed_.size(); }
  // Splits a long list over several packets, each filling the room left.
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

 private:
  std::vector<PackedNack> packed_;
  std::vector<uint16_t> packet_ids_;
};

class Pli : public Psfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 1;

  void SetExtended(bool extended) { extended_ = extended; }
  void SetExtensionValue(uint32_t value) { extension_value_ = value; }
  bool extended() const { return extended_; }
  uint32_t extension_value() const { return extension_value_; }

  bool Parse(const CommonHeader& header);
  size_t BlockLength() const override { return extended_ ? 20 : 12; }
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

 private:
  bool extended_ = false;
  uint32_t extension_value_ = 0;
};

class Fir : public Psfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 4;
  struct Request {
    uint32_t ssrc = 0;
    uint8_t seq_nr = 0;
  };

  std::vector<Request>& requests() { return requests_; }
  const std::vector<Request>& requests() const { return requests_; }

  bool Parse(const CommonHeader& header);
  size_t BlockLength() const override { return 12 + 8 * requests_.size(); }
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

 private:
  std::vector<Request> requests_;
};

class Remb : public Psfb {
 public:
  static constexpr uint8_t kFeedbackMessageType = 15;

  bool SetSsrcs(std::vector<uint32_t> ssrcs);
  void SetBitrateBps(uint64_t bps) { bitrate_bps_ = bps; }
  uint64_t bitrate_bps() const { return bitrate_bps_; }
  const std::vector<uint32_t>& ssrcs() const { return ssrcs_; }

  bool Parse(const CommonHeader& header);
  size_t BlockLength() const override { return 20 + 4 * ssrcs_.size(); }
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

 private:
  uint64_t bitrate_bps_ = 0;
  std::vector<uint32_t> ssrcs_;
};

}  // namespace vexa
