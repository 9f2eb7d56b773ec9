// KCP datagrams into each kind of conversation, then draining what completes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtc/signaling/kcp/kcp_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 3;
  const uint32_t conv = mode == 0 ? 0 : (mode == 1 ? 13 : 11);
  vedodado::kcp::KcpControlBlock block(conv, mode == 0, mode != 2, [](const uint8_t*, int32_t) {});
  block.SetNoDelay(1, 10, 2, 1);
  block.Update(0);
  block.Input(data + 1, size - 1);
  block.Update(20000);
  std::vector<uint8_t> buffer;
  for (int32_t n; (n = block.PeekSize()) >= 0;) {
    buffer.resize(static_cast<size_t>(n) + 1);
    if (block.Recv(buffer.data(), static_cast<int32_t>(buffer.size())) < 0) break;
  }
  return 0;
}
