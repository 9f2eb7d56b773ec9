#pragma once

// rtc::RTCCertificate: a shared, immutable SSLIdentity. Transports hold it
// by scoped_refptr so one identity can serve every transport of a session.

#include <cstdint>
#include <memory>
#include <string>

#include "webrtc/api/scoped_refptr.h"
#include "webrtc/rtc_base/ref_count.h"
#include "webrtc/rtc_base/ssl_identity.h"

namespace rtc {

// PEM texts of an identity. The private key is a secret: never log it.
class RTCCertificatePEM {
 public:
  RTCCertificatePEM(std::string private_key, std::string certificate)
      : private_key_(std::move(private_key)), certificate_(std::move(certificate)) {}
  const std::string& private_key() const { return private_key_; }
  const std::string& certificate() const { return certificate_; }

 private:
  std::string private_key_;
  std::string certificate_;
};

class RTCCertificate : public RefCountInterface {
 public:
  // Null when `identity` is null.
  static scoped_refptr<RTCCertificate> Create(std::unique_ptr<SSLIdentity> identity);
  // Null when the texts do not make an identity.
  static scoped_refptr<RTCCertificate> FromPEM(const RTCCertificatePEM& pem);

  RTCCertificate(const RTCCertificate&) = delete;
  RTCCertificate& operator=(const RTCCertificate&) = delete;

  // notAfter of the certificate in milliseconds since the epoch (0 when
  // unreadable).
  uint64_t Expires() const;
  bool HasExpired(uint64_t now_ms) const { return now_ms > Expires(); }

  const SSLIdentity* identity() const { return identity_.get(); }
  const SSLCertificate& GetSSLCertificate() const { return identity_->certificate(); }
  RTCCertificatePEM ToPEM() const;

  bool operator==(const RTCCertificate& other) const;
  bool operator!=(const RTCCertificate& other) const { return !(*this == other); }

 protected:
  explicit RTCCertificate(std::unique_ptr<SSLIdentity> identity);
  ~RTCCertificate() override;

 private:
  const std::unique_ptr<SSLIdentity> identity_;
};

}  // namespace rtc
