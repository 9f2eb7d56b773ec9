#pragma once

// Send half of the RS-FEC: keeps the media packets of the open group, wraps
// every media packet in the one-byte redundancy header, closes groups on the
// frame, size and flush triggers and builds the repair RTP packets.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/nodes/network/fec/rs_forward_error_correction.h"
#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"

namespace vexa {

struct FecParameters {
  int32_t fec_rate = 0;         // repair packets per media packet, 1/256 units, 0..765
  int32_t secondary_level = 0;  // only tested against 0
  int32_t third_value = 0;      // kept, not used
  int32_t frames_per_group = 1; // 0 or less: no frame trigger
  uint32_t min_fec_packets = 0; // packed minimum repair counts
  int32_t fec_cap = 765;        // upper bound of the repair count, 1/255 of the media count
};

class VXNetFecGenerator {
 public:
  virtual ~VXNetFecGenerator() = default;
  // Records the packet and hands it back RED-wrapped; false leaves the
  // buffer as it came.
  virtual bool AddMediaPacket(std::unique_ptr<VXBuffer>& buffer) = 0;
  virtual void GenerateFecPackets(bool flush) = 0;
  virtual std::vector<std::unique_ptr<VXBuffer>> TakeFecPackets() = 0;
  virtual void SetRedPayloadType(uint8_t payload_type) = 0;
  virtual void SetFecPayloadType(uint8_t payload_type) = 0;
  virtual size_t MinHeaderLength() const = 0;
  virtual void SetMaxFecFactor(int32_t factor) = 0;
  virtual void SetFecParameters(const FecParameters& params) = 0;
  virtual size_t FecOverhead() const = 0;
  virtual int Reset() = 0;
  virtual uint64_t SetGroupSize(uint64_t size) = 0;
};

class VXNetRsFecGenerator : public VXNetFecGenerator {
 public:
  static constexpr size_t kMaxPacketSize = 1450;
  static constexpr uint64_t kDefaultGroupSize = 8;

  VXNetRsFecGenerator();
  VXNetRsFecGenerator(std::unique_ptr<RsForwardErrorCorrection> fec, VXRtpExtensionMap extensions,
                      uint32_t repair_ssrc, bool transport_sequence);
  ~VXNetRsFecGenerator() override;

  bool AddMediaPacket(std::unique_ptr<VXBuffer>& buffer) override;
  void GenerateFecPackets(bool flush) override;
  std::vector<std::unique_ptr<VXBuffer>> TakeFecPackets() override;
  void SetRedPayloadType(uint8_t payload_type) override { red_payload_type_ = payload_type; }
  void SetFecPayloadType(uint8_t payload_type) override { fec_payload_type_ = payload_type; }
  size_t MinHeaderLength() const override { return RsForwardErrorCorrection::MinHeaderLength(); }
  void SetMaxFecFactor(int32_t factor) override;
  void SetFecParameters(const FecParameters& params) override;
  size_t FecOverhead() const override {
    return (fec_ ? fec_->header_writer().HeaderLength() : RsForwardErrorCorrection::kMinHeaderLength) +
           2;
  }
  int Reset() override;
  uint64_t SetGroupSize(uint64_t size) override;

  const FecParameters& parameters() const { return params_; }
  size_t open_group_size() const { return media_.size(); }

 private:
  void LogMemoryError();

  std::unique_ptr<RsForwardErrorCorrection> fec_;
  bool transport_sequence_ = true;
  uint16_t repair_sequence_ = 0;
  RsForwardErrorCorrection::MediaPackets media_;
  std::vector<std::unique_ptr<VXBuffer>> repair_packets_;
  VXRtpMeta last_meta_;
  uint16_t last_meta_id_ = 0;
  uint16_t last_meta_sub_id_ = 0;
  uint32_t repair_ssrc_ = 0xFFFFFFFF;
  FecParameters params_;
  uint64_t group_size_ = kDefaultGroupSize;
  int32_t frames_ = 0;
  uint8_t red_payload_type_ = 0xFF;
  uint8_t fec_payload_type_ = 0xFF;
  size_t last_header_size_ = 0;
  VXRtpExtensionMap extensions_;
  int32_t memory_errors_ = 0;
};

}  // namespace vexa
