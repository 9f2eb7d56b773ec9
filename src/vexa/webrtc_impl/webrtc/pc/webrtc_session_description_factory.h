#pragma once

// Turns requests for offers and answers into complete session descriptions
// and reports each result to its observer, always later, through the
// signaling thread's queue. Holds every request back until the DTLS
// certificate is there.

#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <string>

#include "src/vexa/webrtc_impl/webrtc/pc/jsep_session_description.h"
#include "src/vexa/webrtc_impl/webrtc/pc/media_session.h"
#include "src/vexa/webrtc_impl/webrtc/pc/sdp_state_provider.h"
#include "src/vexa/webrtc_impl/webrtc/pc/transport_description_factory.h"
#include "webrtc/api/scoped_refptr.h"
#include "webrtc/rtc_base/message_handler.h"
#include "webrtc/rtc_base/rtc_certificate.h"
#include "webrtc/rtc_base/rtc_certificate_generator.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"
#include "webrtc/rtc_base/thread.h"

namespace webrtc {

// Handed to the certificate generator; turns its answer into two events.
class WebRtcCertificateGeneratorCallback : public rtc::RTCCertificateGeneratorCallback,
                                           public sigslot::has_slots<> {
 public:
  void OnSuccess(const rtc::scoped_refptr<rtc::RTCCertificate>& certificate) override {
    SignalCertificateReady(certificate);
  }
  void OnFailure() override { SignalRequestFailed(); }

  sigslot::signal1<const rtc::scoped_refptr<rtc::RTCCertificate>&> SignalCertificateReady;
  sigslot::signal0<> SignalRequestFailed;
};

class WebRtcSessionDescriptionFactory : public rtc::MessageHandler,
                                        public sigslot::has_slots<sigslot::single_threaded> {
 public:
  using CertificateReadyCallback =
      std::function<void(const rtc::scoped_refptr<rtc::RTCCertificate>&)>;

  enum CertificateRequestState {
    CERTIFICATE_NOT_NEEDED = 0,
    CERTIFICATE_WAITING = 1,
    CERTIFICATE_SUCCEEDED = 2,
    CERTIFICATE_FAILED = 3,
  };

  WebRtcSessionDescriptionFactory(rtc::Thread* signaling_thread,
                                  const SdpStateProvider* state_provider,
                                  const std::string& session_id,
                                  std::unique_ptr<rtc::RTCCertificateGeneratorInterface> generator,
                                  const rtc::scoped_refptr<rtc::RTCCertificate>& certificate,
                                  CertificateReadyCallback on_certificate_ready);
  ~WebRtcSessionDescriptionFactory() override;

  void CreateOffer(CreateSessionDescriptionObserver* observer,
                   const PeerConnectionInterface::RTCOfferAnswerOptions& options,
                   const cricket::NegotiationOptions& negotiation);
  void CreateAnswer(CreateSessionDescriptionObserver* observer,
                    const cricket::NegotiationOptions& negotiation);

  void SetSdesPolicy(cricket::SecurePolicy policy) { builder_.set_sdes_policy(policy); }
  cricket::SecurePolicy SdesPolicy() const { return builder_.sdes_policy(); }
  void set_enable_encrypted_rtp_header_extensions(bool v) {
    builder_.set_enable_encrypted_header_extensions(v);
  }
  void set_is_unified_plan(bool v) { builder_.set_unified_plan(v); }

  CertificateRequestState certificate_request_state() const { return certificate_state_; }
  uint64_t session_version() const { return session_version_; }

  void OnMessage(rtc::Message* msg) override;

  // True when no two senders of all sections share a track id.
  static bool SenderTrackIdsUnique(const cricket::NegotiationOptions& options);

 private:
  enum RequestType { kOffer = 0, kAnswer = 1 };
  struct CreateRequest {
    RequestType type;
    rtc::scoped_refptr<CreateSessionDescriptionObserver> observer;
    cricket::NegotiationOptions options;
  };

  void InstallCertificate(const rtc::scoped_refptr<rtc::RTCCertificate>& certificate);
  void OnCertificateFailure();
  void MakeOffer(CreateRequest request);
  void MakeAnswer(CreateRequest request);
  void FailQueuedRequests(const std::string& reason);
  void PostFailed(CreateSessionDescriptionObserver* observer, const std::string& text);
  void PostSucceeded(CreateSessionDescriptionObserver* observer,
                     std::unique_ptr<SessionDescriptionInterface> description);

  std::queue<CreateRequest> requests_;
  rtc::Thread* const signaling_thread_;
  cricket::TransportDescriptionFactory transport_factory_;
  cricket::SessionDescriptionBuilder builder_;
  uint64_t session_version_ = 2;
  std::unique_ptr<rtc::RTCCertificateGeneratorInterface> generator_;
  const SdpStateProvider* const state_provider_;
  const std::string session_id_;
  CertificateRequestState certificate_state_ = CERTIFICATE_NOT_NEEDED;
  CertificateReadyCallback on_certificate_ready_;
  rtc::scoped_refptr<rtc::RefCountedObject<WebRtcCertificateGeneratorCallback>> callback_;
  // False once destruction began: the certificate-ready callback may destroy
  // the factory.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace webrtc
