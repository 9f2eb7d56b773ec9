#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_rtp_format.h"

#include <algorithm>

#include "src/vexa/nodes/network/rtp_packet/rtp_format/rtp_format_h264.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/rtp_format_quillvc1.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/rtp_format_video_generic.h"

namespace vexa {

std::vector<int> SplitAboutEqually(int payload_len, const PayloadSizeLimits& limits) {
  std::vector<int> sizes;
  if (payload_len < 0) return sizes;
  const int64_t max = limits.max_payload_len;
  const int64_t first = limits.first_packet_reduction_len;
  const int64_t last = limits.last_packet_reduction_len;
  const int64_t length = payload_len;
  if (limits.split_packet_len == 0 && max >= length + limits.single_packet_reduction_len) {
    sizes.push_back(payload_len);
    return sizes;
  }
  if (max - first < 1 || max - last < 1) return sizes;
  const int64_t total = length + first + last;
  int64_t count = (total + max - 1) / max;
  if (limits.split_packet_len != 0) {
    const uint64_t by_unit = static_cast<uint64_t>(length) / limits.split_packet_len;
    const int64_t wanted = std::max<int64_t>(count, limits.min_packet_count);
    count = std::max<int64_t>(2, std::min<uint64_t>(static_cast<uint64_t>(wanted), by_unit));
  }
  if (count == 1) count = 2;
  if (length < count) return sizes;
  int64_t per_packet = total / count;
  const int64_t larger = total % count;
  int64_t remaining = length;
  int64_t left = count;
  bool first_piece = true;
  while (remaining > 0) {
    if (left == larger) ++per_packet;
    int64_t piece = per_packet;
    if (first_piece) piece = per_packet > first + 1 ? per_packet - first : 1;
    piece = std::min(piece, remaining);
    if (left == 2 && piece == remaining) --piece;
    sizes.push_back(static_cast<int>(piece));
    remaining -= piece;
    --left;
    first_piece = false;
  }
  return sizes;
}

std::vector<Fragment> FragmentsOf(const uint8_t* data, size_t size,
                                  const std::vector<NalUnitSpan>& nal_units, size_t min_length) {
  std::vector<Fragment> fragments;
  if (data == nullptr) return fragments;
  for (const NalUnitSpan& unit : nal_units) {
    if (unit.offset > size || unit.length > size - unit.offset || unit.length < min_length) {
      continue;
    }
    fragments.push_back({data + unit.offset, unit.length});
  }
  return fragments;
}

std::unique_ptr<VXNetRtpPacketizer> VXNetRtpPacketizer::Create(const VXEncodedFrameView& frame,
                                                               const PayloadSizeLimits& limits) {
  if (!frame.encrypted) {
    if (frame.codec == 0) {
      return std::make_unique<VXNetRtpPacketizerH264>(
          FragmentsOf(frame.data, frame.size, frame.nal_units, 1), limits);
    }
    if (frame.codec == 1 || frame.codec == 5) {
      return std::make_unique<VXNetRtpPacketizerQuillVC1>(frame.data, frame.size, limits,
                                                          frame.nal_units);
    }
  }
  return std::make_unique<VXNetRtpPacketizerGeneric>(frame.data, frame.size, limits,
                                                     frame.frame_type);
}

std::unique_ptr<VXNetRtpDepacketizer> VXNetRtpDepacketizer::Create(uint8_t kind) {
  switch (kind) {
    case 0: return std::make_unique<RtpDepacketizerH264>();
    case 1: return std::make_unique<VXNetRtpDepacketizerQuillVC1>();
    default: return std::make_unique<VXNetRtpDepacketizerGeneric>();
  }
}

}  // namespace vexa
