// Feeds arbitrary bytes to the multi-link header parser and runs the parsed
// sequence numbers through the duplicate window.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "p2p/base/multi_link_redundancy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cricket;
  uint16_t seq = 0;
  bool ok = ParseMultiLinkHeader(data, size, &seq);
  if (ok != (size >= 4 && data[0] == kMultiLinkMarker)) std::abort();
  MultiLinkDuplicateWindow window;
  // Every 2-byte group is a sequence number; a number just accepted must be
  // reported as a duplicate the second time.
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint16_t s = static_cast<uint16_t>((data[i] << 8) | data[i + 1]);
    uint16_t step = 0;
    MultiLinkDuplicateWindow::Result r = window.Accept(s, &step);
    if (r != MultiLinkDuplicateWindow::Result::kDuplicate &&
        window.Accept(s, &step) != MultiLinkDuplicateWindow::Result::kDuplicate)
      std::abort();
  }
  return 0;
}
