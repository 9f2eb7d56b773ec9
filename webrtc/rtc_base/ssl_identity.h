#pragma once

// rtc::SSLIdentity: a private key and its self-signed certificate, the
// identity a DTLS endpoint presents. Keys are ECDSA on NIST P-256, generated
// at run time from OpenSSL's default random generator (the one RAND_bytes
// draws from); the certificate's serial number comes from RAND_bytes and it
// is signed with ECDSA-SHA256. Remote peers are recognised by the digest of
// their certificate (SSLFingerprint), not by a CA chain.

#include <openssl/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "webrtc/rtc_base/ssl_certificate.h"

namespace rtc {

class SSLIdentity {
 public:
  // Validity of a generated certificate: from one day back (clock skew) to
  // this many seconds ahead.
  static constexpr int64_t kDefaultLifetimeSeconds = 30 * 24 * 60 * 60;

  // A fresh ECDSA P-256 key and certificate with subject CN=`common_name`.
  // Null when key generation, the random generator or signing fails.
  static std::unique_ptr<SSLIdentity> Create(std::string_view common_name);
  static std::unique_ptr<SSLIdentity> Create(std::string_view common_name,
                                             int64_t lifetime_seconds);
  // An identity from PEM texts (a PKCS#8 or traditional private key and the
  // certificate); null when either does not parse or they do not match.
  static std::unique_ptr<SSLIdentity> CreateFromPEMStrings(
      std::string_view private_key, std::string_view certificate);

  // Takes one reference to each (the caller keeps its own).
  SSLIdentity(EVP_PKEY* key, std::unique_ptr<SSLCertificate> certificate);
  SSLIdentity(const SSLIdentity&) = delete;
  SSLIdentity& operator=(const SSLIdentity&) = delete;
  ~SSLIdentity();

  std::unique_ptr<SSLIdentity> Clone() const;

  const SSLCertificate& certificate() const { return *certificate_; }
  // PEM of the private key (PKCS#8). Holds the secret: never log it.
  std::string PrivateKeyToPEMString() const;
  std::string PublicKeyToPEMString() const;

  EVP_PKEY* pkey() const { return key_; }

  bool operator==(const SSLIdentity& other) const;

 private:
  EVP_PKEY* key_;
  std::unique_ptr<SSLCertificate> certificate_;
};

}  // namespace rtc
