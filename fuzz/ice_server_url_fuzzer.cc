// Feeds arbitrary text to the ICE server URL parser. A parsed URL has a
// known scheme, a non-empty host and a port in 1-65535, and a failure leaves
// the output alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "webrtc/pc/ice_server_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  webrtc::IceServerUrl url;
  url.port = -7;
  const webrtc::RTCError error = webrtc::ParseIceServerUrl(text, &url);
  if (error.ok()) {
    if (url.host.empty() || url.port < 1 || url.port > 65535) std::abort();
    if (url.host.size() >= size) std::abort();
  } else if (url.port != -7 || !url.host.empty() ||
             error.type() != webrtc::RTCErrorType::SYNTAX_ERROR) {
    std::abort();
  }
  return 0;
}
