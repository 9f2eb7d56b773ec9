#pragma once

// RTCCertificateGenerator: makes DTLS certificates for the peer
// connections of a factory. The key and certificate are made on the network
// thread; the callback is answered on the signaling thread.

#include <cstdint>
#include <optional>

#include "webrtc/rtc_base/rtc_certificate_generator.h"
#include "webrtc/rtc_base/thread.h"

namespace rtc {

class RTCCertificateGenerator : public RTCCertificateGeneratorInterface {
 public:
  RTCCertificateGenerator(Thread* signaling_thread, Thread* network_thread);
  ~RTCCertificateGenerator() override;

  void GenerateCertificateAsync(
      const std::optional<uint64_t>& expires_ms,
      const scoped_refptr<RTCCertificateGeneratorCallback>& callback) override;

 private:
  Thread* const signaling_thread_;
  Thread* const network_thread_;
};

}  // namespace rtc
