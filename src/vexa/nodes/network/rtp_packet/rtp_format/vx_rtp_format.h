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

// Frame descriptor of a packet, from the frame-descriptor or the
// frame-marking extension.
struct VXVideoFrameDescriptor {
  uint16_t frame_number = 0;  // 12-bit, or the frame-marking number
  bool start_of_frame = false;
  bool end_of_frame = false;
  bool from_frame_marking = false;
  bool has_simulcast_index = false;
  uint8_t simulcast_index = 0;  // simulcast or spatial index
  uint8_t temporal_id = 255;    // 255 when absent
  // 0 delta by model, 1 dependency list, 2 one dependency distance,
  // 4 key frame, 5 key frame with model; others invalid.
  uint8_t frame_type = 0;
  uint8_t temporal_layer_mode = 0;  // frame marking, 0..3
  std::vector<std::vector<uint8_t>> model;
  std::vector<uint8_t> dependencies;
  int64_t dependency_distance = 0;
  bool has_sequence_number = false;
  uint16_t sequence_number = 0;
  bool bit6_flag = false;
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
  // Receive-side fields, completed from the header extensions.
  uint8_t simulcast_index = 0;
  bool is_last_packet_in_frame = false;
  int32_t rotation = 0;
  int32_t content_type = 5;
  int32_t playout_delay_min_ms = -1;
  int32_t playout_delay_max_ms = -1;
  // Encode start, encode finish, packetization finish, pacer exit, network
  // timestamp, second network timestamp; ms after the frame's NTP time.
  std::array<uint16_t, 6> timing_deltas_ms{};
  uint8_t timing_flags = 255;  // 255: no timing
  int32_t frame_first_seq = -1;
  int32_t frame_last_seq = -1;
  int64_t reference_frame_timestamp = -1;
  int32_t composition_time_ms = 0;
  uint16_t stream_event_session_id = 0;
  uint16_t local_stream_event_session_id = 0;
  uint32_t extra_value = 0;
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
