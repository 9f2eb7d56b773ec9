#pragma once

// Asynchronous making of DTLS certificates (ECDSA P-256, as SSLIdentity
// makes them).

#include <cstdint>
#include <optional>

#include "webrtc/api/scoped_refptr.h"
#include "webrtc/rtc_base/ref_count.h"
#include "webrtc/rtc_base/rtc_certificate.h"

namespace rtc {

class RTCCertificateGeneratorCallback : public RefCountInterface {
 public:
  virtual void OnSuccess(const scoped_refptr<RTCCertificate>& certificate) = 0;
  virtual void OnFailure() = 0;

 protected:
  ~RTCCertificateGeneratorCallback() override = default;
};

class RTCCertificateGeneratorInterface {
 public:
  virtual ~RTCCertificateGeneratorInterface() = default;
  // Makes a certificate valid for `expires_ms` (a default lifetime when
  // absent) and answers `callback` on the caller's thread.
  virtual void GenerateCertificateAsync(
      const std::optional<uint64_t>& expires_ms,
      const scoped_refptr<RTCCertificateGeneratorCallback>& callback) = 0;
};

}  // namespace rtc
