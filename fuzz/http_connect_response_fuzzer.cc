// Feeds arbitrary bytes to the parser of an HTTP proxy's CONNECT answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "p2p/base/async_http_connect_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t header = 0;
  int code = cricket::ParseHttpConnectResponse(reinterpret_cast<const char*>(data), size, &header);
  if (code > 0 && (header > size || header < 16 || code > 999)) std::abort();
  return 0;
}
