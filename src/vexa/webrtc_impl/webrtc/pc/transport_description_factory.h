#pragma once

// Makes the ICE/DTLS transport description of each section of an offer or
// answer. ICE credentials come from the cryptographic random source (or the
// pool gathered ahead) and are never logged.

#include <deque>
#include <memory>
#include <vector>

#include "p2p/base/ice_transport_internal.h"
#include "src/vexa/webrtc_impl/webrtc/pc/session_description.h"
#include "webrtc/api/scoped_refptr.h"
#include "webrtc/rtc_base/rtc_certificate.h"

namespace cricket {

// Security policy of DTLS (transport factory) and of SDES (description
// builder).
enum SecurePolicy { SEC_DISABLED = 0, SEC_ENABLED = 1, SEC_REQUIRED = 2 };
using SdesPolicy = SecurePolicy;

constexpr size_t kIceUfragLength = 4;
constexpr size_t kIcePwdLength = 24;

// Hands out the pooled credentials first, then fresh random ones.
class IceCredentialsIterator {
 public:
  explicit IceCredentialsIterator(const std::vector<IceParameters>& pooled)
      : pooled_(pooled.begin(), pooled.end()) {}
  IceParameters GetIceCredentials();
  static IceParameters CreateRandomIceCredentials();

 private:
  std::deque<IceParameters> pooled_;
};

struct TransportOptions {
  bool ice_restart = false;
  bool prefer_passive_role = false;
  bool enable_ice_renomination = false;
};

class TransportDescriptionFactory {
 public:
  SecurePolicy secure() const { return secure_; }
  void set_secure(SecurePolicy policy) { secure_ = policy; }
  const rtc::scoped_refptr<rtc::RTCCertificate>& certificate() const { return certificate_; }
  void set_certificate(const rtc::scoped_refptr<rtc::RTCCertificate>& c) { certificate_ = c; }

  // Null when DTLS is on and no fingerprint can be made.
  std::unique_ptr<TransportDescription> CreateOffer(const TransportOptions& options,
                                                    const TransportDescription* current,
                                                    IceCredentialsIterator* credentials) const;
  // Null when there is no offer or the security settings do not fit.
  std::unique_ptr<TransportDescription> CreateAnswer(const TransportDescription* offer,
                                                     const TransportOptions& options,
                                                     bool require_transport_attributes,
                                                     const TransportDescription* current,
                                                     IceCredentialsIterator* credentials) const;

 private:
  bool SetSecurityInfo(TransportDescription* description, ConnectionRole role) const;

  SecurePolicy secure_ = SEC_DISABLED;
  rtc::scoped_refptr<rtc::RTCCertificate> certificate_;
};

}  // namespace cricket
