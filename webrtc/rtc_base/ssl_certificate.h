#pragma once

// X.509 certificates for DTLS identities.
//
// rtc::SSLCertificate owns one reference to an OpenSSL X509. It is
// immutable once made; copies go through Clone(). rtc::SSLCertChain is an
// ordered list of them, leaf first.

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rtc {

class SSLCertificate {
 public:
  // Takes a new reference to `x509` (the caller keeps its own).
  explicit SSLCertificate(X509* x509);
  SSLCertificate(const SSLCertificate&) = delete;
  SSLCertificate& operator=(const SSLCertificate&) = delete;
  ~SSLCertificate();

  // One certificate from PEM text; null when the text holds none.
  static std::unique_ptr<SSLCertificate> FromPEMString(std::string_view pem);
  // One certificate from DER bytes that hold exactly one certificate.
  static std::unique_ptr<SSLCertificate> FromDER(const uint8_t* der,
                                                 size_t length);

  std::unique_ptr<SSLCertificate> Clone() const;
  std::string ToPEMString() const;
  std::vector<uint8_t> ToDER() const;

  // Name ("sha-256", ...) of the digest the certificate's signature uses;
  // false when it is not one we name.
  bool GetSignatureDigestAlgorithm(std::string* algorithm) const;
  // Digest of the DER encoding. False for an unknown algorithm or a buffer
  // smaller than the digest.
  bool ComputeDigest(std::string_view algorithm, uint8_t* digest, size_t size,
                     size_t* length) const;
  // notAfter in seconds since the epoch; -1 when it cannot be read.
  int64_t CertificateExpirationTime() const;

  X509* x509() const { return x509_; }
  bool operator==(const SSLCertificate& other) const;
  bool operator!=(const SSLCertificate& other) const { return !(*this == other); }

 private:
  X509* x509_;
};

class SSLCertChain {
 public:
  explicit SSLCertChain(std::vector<std::unique_ptr<SSLCertificate>> certs);
  explicit SSLCertChain(std::unique_ptr<SSLCertificate> leaf);
  SSLCertChain(const SSLCertChain&) = delete;
  SSLCertChain& operator=(const SSLCertChain&) = delete;
  ~SSLCertChain();

  size_t GetSize() const { return certs_.size(); }
  const SSLCertificate& Get(size_t pos) const { return *certs_[pos]; }
  std::unique_ptr<SSLCertChain> Clone() const;

 private:
  std::vector<std::unique_ptr<SSLCertificate>> certs_;
};

}  // namespace rtc
