// Received RTM payloads into both receive modes, then draining them.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "rtc/signaling/kcp/rtm_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  int64_t now = 0;
  vedodado::RtmTransport transport(data[0] % 2 + 1, nullptr, false, data[0] % 2 == 0,
                                   [&now] { return now; });
  transport.SetRcvTimeout(10);
  transport.Input(data + 1, static_cast<int32_t>(size - 1));
  now = 20000;
  transport.Input(data + 1, static_cast<int32_t>(size - 1));
  while (transport.PeekSize() >= 0) {
    if (transport.Recv(std::make_shared<vedodado::RtmMessage>()) < 0) break;
  }
  return 0;
}
