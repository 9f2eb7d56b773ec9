#include "src/vexa/engine/webrtc/pc/certificate_generator.h"

#include <memory>
#include <utility>

#include "webrtc/rtc_base/ssl_identity.h"

namespace rtc {

RTCCertificateGenerator::RTCCertificateGenerator(Thread* signaling_thread, Thread* network_thread)
    : signaling_thread_(signaling_thread), network_thread_(network_thread) {}

RTCCertificateGenerator::~RTCCertificateGenerator() = default;

void RTCCertificateGenerator::GenerateCertificateAsync(
    const std::optional<uint64_t>& expires_ms,
    const scoped_refptr<RTCCertificateGeneratorCallback>& callback) {
  Thread* const signaling = signaling_thread_;
  std::optional<uint64_t> expires = expires_ms;
  scoped_refptr<RTCCertificateGeneratorCallback> cb = callback;
  network_thread_->PostTask([signaling, expires, cb]() mutable {
    std::unique_ptr<SSLIdentity> identity =
        expires ? SSLIdentity::Create("WebRTC", static_cast<int64_t>(*expires / 1000))
                : SSLIdentity::Create("WebRTC");
    scoped_refptr<RTCCertificate> certificate =
        identity ? RTCCertificate::Create(std::move(identity)) : nullptr;
    signaling->PostTask([cb, certificate]() {
      if (certificate) {
        cb->OnSuccess(certificate);
      } else {
        cb->OnFailure();
      }
    });
  });
}

}  // namespace rtc
