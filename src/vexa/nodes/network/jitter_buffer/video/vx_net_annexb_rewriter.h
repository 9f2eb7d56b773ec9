#pragma once

// Annex B rewriting shared by the parameter-set trackers: rebuilds a received
// packet's payload with a 4-byte start code before each NAL unit (aggregation
// packets split), optionally behind stored parameter sets.
//
// Thread: pure functions; the trackers call them from their packet-input path.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_packet_buffer.h"
#include "src/vexa/nodes/network/rtp_packet/rtp_format/vx_rtp_format.h"

namespace vexa {

// Result of a packet fix-up.
enum VXNetFixResult : int32_t {
  kFixInsert = 0,             // insert the packet into the packet buffer
  kFixDrop = 1,               // drop it
  kFixRequestKeyFrame = 2,    // drop it and request a key frame
};

// A stored PPS: the SPS it references and, when supplied out of band, the NAL
// unit with its header bytes.
struct VXNetPpsInfo {
  int32_t sps_id = -1;
  size_t size = 0;
  std::unique_ptr<uint8_t[]> data;
};

// A parameter set to put in front of the payload (NAL unit with its header
// bytes) and the entry the codec header gets for it.
struct VXNetAnnexBUnit {
  const uint8_t* data = nullptr;
  size_t size = 0;
  NaluInfo nalu;
};

// Replaces `packet`'s payload by its Annex B form with `prefix` in front,
// each unit behind a start code. An aggregation packet's units follow its
// `aggregate_header` bytes, each behind a 2-byte length. kFixDrop when a
// length runs past the payload or the buffer cannot be had (the packet is
// left as it was). Otherwise the prefix units' entries are appended to
// `header`'s NAL unit list when they all fit (`overflow_warning` is logged
// when not) and the result is kFixInsert.
VXNetFixResult VXNetRewriteAnnexB(VXNetVCMPacket* packet, RTPVideoHeaderH264* header,
                                  size_t aggregate_header,
                                  std::span<const VXNetAnnexBUnit> prefix,
                                  const char* overflow_warning);

// Heap copy of a NAL unit for the parameter-set maps.
std::unique_ptr<uint8_t[]> VXNetCopyNalUnit(const std::vector<uint8_t>& unit);

}  // namespace vexa
