// Feeds arbitrary bytes to the SOCKS5 reply and UDP relay header parsers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "src/vexa/base/webrtc/rtc_base/socks5_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rtc::socks5;

  TwoByteReply two;
  if (ParseTwoByteReply(data, size, &two) != (size >= 2)) std::abort();

  CommandReply reply;
  if (ParseCommandReply(data, size, &reply) == CommandReplyStatus::kOk) {
    if (reply.consumed > size || reply.consumed < 7) std::abort();
    if (reply.atyp == kAtypDomain && reply.consumed != 7 + reply.host.size()) std::abort();
  }

  UdpHeader header;
  if (ParseUdpHeader(data, size, &header) == UdpHeaderStatus::kOk) {
    if (header.header_size > size || header.rsv != 0) std::abort();
    // Re-framing what was parsed reproduces the header bytes.
    uint8_t out[kUdpHeaderIpv6];
    const size_t n = WriteUdpHeader(header.atyp == kAtypIpv4, header.addr, header.port, out);
    if (n != header.header_size) std::abort();
    for (size_t i = 0; i < n; ++i) {
      if (i == 2) continue;  // FRAG is written as 0
      if (out[i] != data[i]) std::abort();
    }
  }
  return 0;
}
