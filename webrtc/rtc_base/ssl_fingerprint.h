#pragma once

// rtc::SSLFingerprint: a digest algorithm name and the digest of a
// certificate, as exchanged in session descriptions (RFC 4572 / RFC 8122
// "a=fingerprint:sha-256 AB:CD:...").

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "webrtc/rtc_base/copy_on_write_buffer.h"

namespace rtc {

class RTCCertificate;
class SSLCertificate;

struct SSLFingerprint {
  // Digest of `cert` with `algorithm`; null for an unknown algorithm.
  static std::unique_ptr<SSLFingerprint> Create(std::string_view algorithm,
                                                const SSLCertificate& cert);
  // Digest with the algorithm of the certificate's own signature.
  static std::unique_ptr<SSLFingerprint> CreateFromCertificate(const RTCCertificate& cert);
  // Parses "AB:CD:..." (hex pairs, either case, colon-separated). Null when
  // the algorithm is unknown or the text is not exactly one digest of it.
  static std::unique_ptr<SSLFingerprint> CreateUniqueFromRfc4572(
      std::string_view algorithm, std::string_view fingerprint);

  SSLFingerprint(std::string_view algorithm, const uint8_t* digest, size_t length);

  // Upper-case hex pairs joined by ':'.
  std::string GetRfc4572Fingerprint() const;
  // "algorithm AB:CD:...".
  std::string ToString() const;

  bool operator==(const SSLFingerprint& other) const;

  std::string algorithm;
  CopyOnWriteBuffer digest;
};

}  // namespace rtc
