#pragma once

// Codec-neutral RTP payload formats: the packetizer and depacketizer
// interfaces, the limits every packetizer receives, the record every
// depacketizer fills, the splitting rule and the factories.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/vexa/nodes/network/rtp_packet/vx_net_rtp_packet.h"

namespace vexa {

struct PayloadSizeLimits {
  int32_t max_payload_len = 1200;
  int32_t first_packet_reduction_len = 0;
  int32_t last_packet_reduction_len = 0;
  int32_t single_packet_reduction_len = 0;
  int32_t min_packet_count = 1;
  uint64_t split_packet_len = 0;
  int32_t packetization_mode = 0;
};

// Piece sizes, in packet order, that add up to `payload_len`; empty when the
// payload cannot be split under the limits.
std::vector<int> SplitAboutEqually(int payload_len, const PayloadSizeLimits& limits);

struct NaluInfo {
  uint8_t type = 0;
  int32_t vps_id = -1;
  int32_t sps_id = -1;
  int32_t pps_id = -1;
  uint8_t format_tag = 0;
};

constexpr size_t kMaxNalusPerPacket = 10;

struct RTPVideoHeaderH264 {
  uint8_t nalu_type = 0;
  int32_t packetization_type = 0;  // 0 single NAL unit, 1 aggregate, 2 fragment
  std::array<NaluInfo, kMaxNalusPerPacket> nalus{};
  size_t nalus_length = 0;
};
struct RTPVideoHeaderQuillVC1 : RTPVideoHeaderH264 {};

struct VXVideoFrameDescriptor {
  uint16_t frame_number = 0;
};

enum VXRtpVideoCodec : int32_t {
  kRtpVideoGeneric = 0,
  kRtpVideoH264 = 3,
  kRtpVideoQuillVC1 = 4,
};

struct RTPVideoHeader {
  uint16_t width = 0;
  uint16_t height = 0;
  bool is_first_packet_in_frame = false;
  int32_t codec = kRtpVideoGeneric;
  std::shared_ptr<RTPVideoHeaderH264> h264_header;
  std::shared_ptr<RTPVideoHeaderQuillVC1> quillvc1_header;
  std::shared_ptr<VXVideoFrameDescriptor> generic_descriptor;
};

struct ParsedPayload {
  RTPVideoHeader video;
  const uint8_t* payload = nullptr;
  size_t payload_length = 0;
  int32_t frame_type = 0;  // 1 key frame, 2 delta frame
};

// One NAL unit of a frame: its header byte(s) and body, no start code.
struct Fragment {
  const uint8_t* data = nullptr;
  size_t length = 0;
};

// A NAL unit table entry of an encoded frame.
struct NalUnitSpan {
  size_t offset = 0;
  size_t length = 0;
};

// What packetizer selection needs of an encoded video frame.
struct VXEncodedFrameView {
  int32_t codec = 0;  // 0 H.264, 1 and 5 QuillVC1, others generic
  bool encrypted = false;
  int32_t frame_type = 0;  // 1 key frame
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::vector<NalUnitSpan> nal_units;
};

class VXNetRtpPacketizer {
 public:
  virtual ~VXNetRtpPacketizer() = default;
  virtual size_t NumPackets() const = 0;
  // Writes the next payload and the marker bit; false when none is left.
  virtual bool NextPacket(VXNetRtpPacketToSend* packet) = 0;

  static std::unique_ptr<VXNetRtpPacketizer> Create(const VXEncodedFrameView& frame,
                                                    const PayloadSizeLimits& limits);
};

class VXNetRtpDepacketizer {
 public:
  virtual ~VXNetRtpDepacketizer() = default;
  virtual bool Parse(ParsedPayload* parsed, const uint8_t* data, size_t size) = 0;

  // 0 H.264, 1 QuillVC1, anything else the generic format.
  static std::unique_ptr<VXNetRtpDepacketizer> Create(uint8_t kind);
};

// Fragments of a frame from its NAL unit table; entries that do not lie
// inside the frame, or are shorter than a NAL header, are left out.
std::vector<Fragment> FragmentsOf(const uint8_t* data, size_t size,
                                  const std::vector<NalUnitSpan>& nal_units,
                                  size_t min_length);

}  // namespace vexa
