#pragma once

// Walks a received compound RTCP packet: every block is parsed by the class
// its packet type and format name; a block that fails its parse is dropped
// and counted, and the walk goes on with the next block. A header that
// cannot be read ends the walk (the next block cannot be found).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/common_header.h"

namespace vexa {

struct RtcpParsedBlock {
  uint8_t packet_type = 0;
  uint8_t count_or_format = 0;
  std::unique_ptr<RtcpPacket> packet;
};

struct RtcpCompoundResult {
  std::vector<RtcpParsedBlock> blocks;  // parsed blocks in wire order
  int dropped_blocks = 0;               // blocks whose parse failed
  int unknown_blocks = 0;               // well-formed blocks of types the engine does not read
  bool header_error = false;            // the walk stopped at an unreadable header
};

RtcpCompoundResult ReadRtcpCompound(const uint8_t* data, size_t size);

}  // namespace vexa
