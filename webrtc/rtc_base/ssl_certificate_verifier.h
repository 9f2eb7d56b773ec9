#pragma once

#include "webrtc/rtc_base/ssl_certificate.h"

namespace rtc {

// Verifies a peer's certificate in place of the system store (TURN over
// TLS with a custom trust decision).
class SSLCertificateVerifier {
 public:
  virtual ~SSLCertificateVerifier() = default;
  virtual bool Verify(const SSLCertificate& certificate) = 0;
};

}  // namespace rtc
