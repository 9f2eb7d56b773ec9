// Feeds arbitrary bytes to the parsers of an HTTP proxy's CONNECT answer:
// status line, Digest challenges and Content-Length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "p2p/base/async_http_connect_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t header = 0;
  int code = cricket::ParseHttpConnectResponse(reinterpret_cast<const char*>(data), size, &header);
  if (code > 0 && (header > size || header < 16 || code > 999)) std::abort();
  const char* text = reinterpret_cast<const char*>(data);
  auto challenge = cricket::ParseProxyDigestChallenge(text, size);
  if (challenge && (challenge->realm.empty() || challenge->nonce.empty())) std::abort();
  if (challenge) {
    cricket::MakeDigestAuthorization(*challenge, "user", "password", "CONNECT", "h:1", "c");
  }
  cricket::ProxyOffersBasic(text, size);
  cricket::ParseContentLength(text, size);
  return 0;
}
