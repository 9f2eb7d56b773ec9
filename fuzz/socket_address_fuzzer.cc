// Address texts come from outside (proxy settings, candidates): parsing must
// never read out of bounds, and what parses must print back to an equal
// address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "webrtc/rtc_base/ip_address.h"
#include "webrtc/rtc_base/socket_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  rtc::IPAddress ip;
  if (rtc::IPFromString(text, &ip)) {
    rtc::IPAddress again;
    if (!rtc::IPFromString(ip.ToString(), &again) || !(again == ip)) std::abort();
    (void)ip.ToSensitiveString();
    (void)ip.Normalized();
  }

  rtc::SocketAddress addr;
  if (addr.FromString(text)) {
    rtc::SocketAddress again;
    if (!again.FromString(addr.ToString()) || again != addr) std::abort();
    (void)addr.ToSensitiveString();
    sockaddr_storage storage;
    const size_t len = addr.ToSockAddrStorage(&storage);
    if (len > 0) {
      rtc::SocketAddress back;
      if (!back.FromSockAddr(reinterpret_cast<const sockaddr*>(&storage), len)) std::abort();
      if (back.port() != addr.port()) std::abort();
    }
  } else if (!addr.IsNil()) {
    std::abort();  // a failed parse leaves the address untouched
  }
  return 0;
}
