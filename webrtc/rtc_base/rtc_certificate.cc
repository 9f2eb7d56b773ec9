#include "webrtc/rtc_base/rtc_certificate.h"

#include <utility>

#include "webrtc/rtc_base/ref_counted_object.h"

namespace rtc {

scoped_refptr<RTCCertificate> RTCCertificate::Create(std::unique_ptr<SSLIdentity> identity) {
  if (!identity) return nullptr;
  return scoped_refptr<RTCCertificate>(
      new RefCountedObject<RTCCertificate>(std::move(identity)));
}

scoped_refptr<RTCCertificate> RTCCertificate::FromPEM(const RTCCertificatePEM& pem) {
  return Create(SSLIdentity::CreateFromPEMStrings(pem.private_key(), pem.certificate()));
}

RTCCertificate::RTCCertificate(std::unique_ptr<SSLIdentity> identity)
    : identity_(std::move(identity)) {}

RTCCertificate::~RTCCertificate() = default;

uint64_t RTCCertificate::Expires() const {
  int64_t seconds = identity_->certificate().CertificateExpirationTime();
  return seconds > 0 ? static_cast<uint64_t>(seconds) * 1000 : 0;
}

RTCCertificatePEM RTCCertificate::ToPEM() const {
  return RTCCertificatePEM(identity_->PrivateKeyToPEMString(),
                           identity_->certificate().ToPEMString());
}

bool RTCCertificate::operator==(const RTCCertificate& other) const {
  return *identity_ == *other.identity_;
}

}  // namespace rtc
