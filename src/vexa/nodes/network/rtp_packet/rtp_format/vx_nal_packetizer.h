#pragma once

// The planning shared by the NAL-unit payload formats: whole units, units
// aggregated into one packet, and units fragmented over several packets.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "src/vexa/base/vx_buffer.h"

#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_rtp_format.h"

namespace vexa {

struct PacketUnit {
  Fragment source_fragment;
  bool first_fragment = false;
  bool last_fragment = false;
  bool aggregated = false;
  uint16_t header = 0;  // NAL header: first byte, or both bytes of a two-byte header
};

// Room for the rebuilt start of a fragmented unit.
constexpr size_t kDepacketizerBufferCapacity = 1500;

// Records a parsed unit; past the tenth it warns and keeps nothing.
void KeepNaluInfo(RTPVideoHeaderH264& header, const NaluInfo& nalu);
// Starts of the units of an aggregate: walks the 16-bit size fields from
// `first` (the byte after the aggregate header); false on a size beyond
// `length`.
bool AggregateUnitStarts(const uint8_t* data, size_t length, size_t first,
                         std::vector<size_t>& starts);

class VXNalUnitPacketizer : public VXNetRtpPacketizer {
 public:
  size_t NumPackets() const override { return num_packets_left_; }
  bool NextPacket(VXNetRtpPacketToSend* packet) override;

 protected:
  struct Format {
    size_t nal_header_size;      // 1 or 2
    int32_t fragment_overhead;   // payload bytes before each fragment
    int32_t aggregate_first_extra;  // room counted after the first aggregated unit
    bool two_thirds_split_threshold;
  };

  VXNalUnitPacketizer(const Format& format, const PayloadSizeLimits& limits);
  // Plans every packet; on failure no packet is produced.
  void Plan(const std::vector<Fragment>& fragments, bool single_nal_unit_mode);

  virtual uint16_t HeaderOf(const Fragment& fragment) const = 0;
  // Writes an aggregate of the queued units up to the one marked last.
  virtual bool WriteAggregate(VXNetRtpPacketToSend* packet) = 0;
  virtual void WriteFragmentHeader(uint8_t* out, const PacketUnit& unit) const = 0;

  bool PlanFragmented(size_t i);
  bool PlanAggregate(size_t* i);
  int64_t Capacity(size_t i) const;

  // Copies the queued aggregate units into `out` (after `header_bytes`),
  // each behind its 16-bit size; answers the bytes written, 0 when they do
  // not fit `room`. `f_bits` collects bit 0x80 of every unit's first byte.
  size_t DrainAggregate(uint8_t* out, size_t room, size_t header_bytes, uint8_t* f_bits);

  const Format format_;
  PayloadSizeLimits limits_;
  size_t num_packets_left_ = 0;
  size_t fragment_count_ = 0;
  const std::vector<Fragment>* fragments_ = nullptr;
  std::deque<PacketUnit> packets_;
};

// The parts the NAL-unit depacketizers share: the payload window handed on
// and the buffer that holds a fragmented unit's rebuilt start.
class VXNalUnitDepacketizer : public VXNetRtpDepacketizer {
 protected:
  // Resets the window to the whole payload; false (logged) when it is empty.
  bool BeginParse(const uint8_t* data, size_t size);
  // Copies the bytes after the payload header's first byte into the rebuild
  // buffer; false (logged) when they do not fit.
  bool CopyFragmentStart(const uint8_t* data, size_t size);
  // The fields every fragment reading sets.
  static void SetFragmentFields(ParsedPayload* parsed, RTPVideoHeaderH264& header, int32_t codec,
                                uint8_t type, bool start, bool key, const NaluInfo& nalu);
  // The fields every aggregate or single unit reading starts with.
  static void SetWholeUnitFields(ParsedPayload* parsed, int32_t codec);
  // Start offsets of the units of an aggregate (after its `header_bytes`) or
  // of one whole unit, followed by the end mark (length + 2); false (logged)
  // for a truncated aggregate or sizes beyond it.
  bool UnitStarts(const uint8_t* data, bool aggregate, size_t header_bytes,
                  std::vector<size_t>& starts) const;
  // Points the result at the window, in the rebuild buffer when there is one.
  void SetPayload(ParsedPayload* parsed, const uint8_t* data) const;

  size_t offset_ = 0;
  size_t length_ = 0;
  std::unique_ptr<VXByteMemory> modified_buffer_;
};

}  // namespace vexa
