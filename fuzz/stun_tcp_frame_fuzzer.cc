// Splits arbitrary bytes into STUN/ChannelData frames as a TCP stream would
// deliver them, and checks every frame lies inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "p2p/base/async_stun_tcp_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* p = reinterpret_cast<const char*>(data);
  size_t pos = 0;
  while (pos < size) {
    size_t packet = 0;
    long total = cricket::StunTcpFrameLength(p + pos, size - pos, &packet);
    if (total <= 0) break;
    if (static_cast<size_t>(total) > size - pos || packet > static_cast<size_t>(total) ||
        packet < 4)
      std::abort();
    pos += static_cast<size_t>(total);
  }
  return 0;
}
