// Received compound RTCP packets: no crash or out-of-bounds read, every
// block is accounted for, and what a parse keeps serialises within its own
// announced length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/compound_reader.h"
#include "src/vexa/nodes/network/rtcp_send_recv/rtcp_packets/transport_feedback.h"
#include "webrtc/rtc_base/logging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtc::LogMessage::LogToDebug(rtc::LS_NONE);
  const vexa::RtcpCompoundResult result = vexa::ReadRtcpCompound(data, size);
  // Each block takes at least its 4-byte header.
  const size_t blocks = result.blocks.size() + result.dropped_blocks + result.unknown_blocks;
  if (blocks * 4 > size) __builtin_trap();
  for (const vexa::RtcpParsedBlock& block : result.blocks) {
    const size_t length = block.packet->BlockLength();
    if (length > (size_t{1} << 20)) __builtin_trap();
    std::vector<uint8_t> buffer(length + 16, 0xA5);
    size_t index = 0;
    size_t flushed = 0;
    if (block.packet->Create(buffer.data(), &index, length, [&](const uint8_t*, size_t n) {
          flushed += n;
        })) {
      // A Create that succeeds never writes beyond the room it was given.
      if (index > length) __builtin_trap();
      for (size_t i = length; i < buffer.size(); ++i)
        if (buffer[i] != 0xA5) __builtin_trap();
    }
  }
  auto feedback = vexa::TransportFeedback::ParseFrom(data, size);
  if (feedback) {
    const std::vector<uint8_t> again = feedback->Build();
    auto reparsed = vexa::TransportFeedback::ParseFrom(again.data(), again.size());
    if (!reparsed) __builtin_trap();
    if (reparsed->GetReceivedPackets().size() != feedback->GetReceivedPackets().size())
      __builtin_trap();
  }
  return 0;
}
