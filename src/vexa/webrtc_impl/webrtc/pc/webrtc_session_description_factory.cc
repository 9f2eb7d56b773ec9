#include "src/vexa/webrtc_impl/webrtc/pc/webrtc_session_description_factory.h"

#include <algorithm>

#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/ref_counted_object.h"

namespace webrtc {
namespace {

enum FactoryMessage : uint32_t {
  kMsgCreateSucceeded = 0,
  kMsgCreateFailed = 1,
  kMsgUseConstructorCertificate = 2,
};

struct CreateSessionDescriptionMsg : public rtc::MessageData {
  explicit CreateSessionDescriptionMsg(CreateSessionDescriptionObserver* observer)
      : observer(observer) {}
  rtc::scoped_refptr<CreateSessionDescriptionObserver> observer;
  std::unique_ptr<SessionDescriptionInterface> description;
  RTCError error;
};

using CertificateMsg = rtc::TypedMessageData<rtc::scoped_refptr<rtc::RTCCertificate>>;

const char* RequestName(int type) { return type == 0 ? "CreateOffer" : "CreateAnswer"; }

// Copies the candidates of the source description's section `mid` that the
// new description does not hold yet.
void AddLocalCandidates(const SessionDescriptionInterface* source, const std::string& mid,
                        SessionDescriptionInterface* target) {
  if (source == nullptr || source->description() == nullptr) return;
  const auto& contents = source->description()->contents();
  for (size_t i = 0; i < contents.size(); ++i) {
    if (contents[i].name != mid) continue;
    const IceCandidateCollection* from = source->candidates(i);
    const IceCandidateCollection* to = target->candidates(i);
    if (from == nullptr || to == nullptr) return;
    for (size_t c = 0; c < from->count(); ++c) {
      const IceCandidateInterface* candidate = from->at(c);
      bool held = false;
      for (size_t t = 0; t < to->count(); ++t) {
        held = held || to->at(t)->candidate().IsEquivalent(candidate->candidate());
      }
      if (!held) target->AddCandidate(candidate);
    }
    return;
  }
}

}  // namespace

WebRtcSessionDescriptionFactory::WebRtcSessionDescriptionFactory(
    rtc::Thread* signaling_thread, const SdpStateProvider* state_provider,
    const std::string& session_id,
    std::unique_ptr<rtc::RTCCertificateGeneratorInterface> generator,
    const rtc::scoped_refptr<rtc::RTCCertificate>& certificate,
    CertificateReadyCallback on_certificate_ready)
    : signaling_thread_(signaling_thread),
      builder_(&transport_factory_),
      generator_(std::move(generator)),
      state_provider_(state_provider),
      session_id_(session_id),
      on_certificate_ready_(std::move(on_certificate_ready)) {
  builder_.SetAudioCodecLists(state_provider_->SupportedAudioCodecs(),
                              state_provider_->SupportedAudioCodecs());
  builder_.set_audio_header_extensions(state_provider_->AudioHeaderExtensions());
  builder_.set_video_codecs(state_provider_->SupportedVideoCodecs());
  builder_.set_video_header_extensions(state_provider_->VideoHeaderExtensions());
  builder_.set_h264_limits(state_provider_->IsChannelProfileSeven());

  const bool dtls = generator_ != nullptr || certificate != nullptr;
  builder_.set_sdes_policy(dtls ? cricket::SEC_DISABLED : cricket::SEC_REQUIRED);
  if (!dtls) {
    RTC_LOG(LS_VERBOSE) << "DTLS-SRTP disabled.";
    return;
  }
  certificate_state_ = CERTIFICATE_WAITING;
  if (certificate) {
    RTC_LOG(LS_VERBOSE) << "DTLS-SRTP enabled; has certificate parameter.";
    signaling_thread_->Post(
        RTC_FROM_HERE_WITH_FUNCTION(
            "webrtc::WebRtcSessionDescriptionFactory::WebRtcSessionDescriptionFactory"),
        this, kMsgUseConstructorCertificate, new CertificateMsg(certificate));
    return;
  }
  callback_ = rtc::make_ref_counted<WebRtcCertificateGeneratorCallback>();
  callback_->SignalRequestFailed.connect(this,
                                         &WebRtcSessionDescriptionFactory::OnCertificateFailure);
  callback_->SignalCertificateReady.connect(this,
                                            &WebRtcSessionDescriptionFactory::InstallCertificate);
  RTC_LOG(LS_VERBOSE) << "DTLS-SRTP enabled; sending DTLS identity request (key type: " << 1
                      << ").";
  generator_->GenerateCertificateAsync(std::nullopt, callback_);
}

WebRtcSessionDescriptionFactory::~WebRtcSessionDescriptionFactory() {
  *alive_ = false;
  FailQueuedRequests(" failed because the session was shut down");
  // Results already posted reach their observers now; a constructor
  // certificate not installed yet is dropped.
  rtc::MessageList pending;
  signaling_thread_->Clear(this, rtc::MQID_ANY, &pending);
  for (rtc::Message& msg : pending) {
    if (msg.message_id == kMsgUseConstructorCertificate) {
      delete msg.pdata;
      continue;
    }
    OnMessage(&msg);
  }
}

bool WebRtcSessionDescriptionFactory::SenderTrackIdsUnique(
    const cricket::NegotiationOptions& options) {
  std::vector<std::string> ids;
  for (const auto& section : options.sections) {
    for (const auto& sender : section.senders) ids.push_back(sender.track_id);
  }
  std::sort(ids.begin(), ids.end());
  return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
}

void WebRtcSessionDescriptionFactory::CreateOffer(
    CreateSessionDescriptionObserver* observer,
    const PeerConnectionInterface::RTCOfferAnswerOptions& /*options*/,
    const cricket::NegotiationOptions& negotiation) {
  std::string error = "CreateOffer";
  if (certificate_state_ == CERTIFICATE_FAILED) {
    error += " failed because DTLS identity request failed";
  } else if (!SenderTrackIdsUnique(negotiation)) {
    error += " called with invalid session options";
  } else {
    CreateRequest request{kOffer, rtc::scoped_refptr<CreateSessionDescriptionObserver>(observer),
                          negotiation};
    if (certificate_state_ == CERTIFICATE_WAITING) {
      requests_.push(std::move(request));
    } else {
      MakeOffer(std::move(request));
    }
    return;
  }
  RTC_LOG(LS_ERROR) << error;
  PostFailed(observer, error);
}

void WebRtcSessionDescriptionFactory::CreateAnswer(CreateSessionDescriptionObserver* observer,
                                                   const cricket::NegotiationOptions& negotiation) {
  std::string error = "CreateAnswer";
  const SessionDescriptionInterface* remote = state_provider_->remote_description();
  if (certificate_state_ == CERTIFICATE_FAILED) {
    error += " failed because DTLS identity request failed";
  } else if (remote == nullptr) {
    error += " can't be called before SetRemoteDescription.";
  } else if (remote->GetType() != SdpType::kOffer) {
    error += " failed because remote_description is not an offer.";
  } else if (!SenderTrackIdsUnique(negotiation)) {
    error += " called with invalid session options.";
  } else {
    CreateRequest request{kAnswer,
                          rtc::scoped_refptr<CreateSessionDescriptionObserver>(observer),
                          negotiation};
    if (certificate_state_ == CERTIFICATE_WAITING) {
      requests_.push(std::move(request));
    } else {
      MakeAnswer(std::move(request));
    }
    return;
  }
  RTC_LOG(LS_ERROR) << error;
  PostFailed(observer, error);
}

void WebRtcSessionDescriptionFactory::MakeOffer(CreateRequest request) {
  const SessionDescriptionInterface* local = state_provider_->local_description();
  if (local != nullptr) {
    for (auto& section : request.options.sections) {
      if (state_provider_->IceRestartNeeded(section.mid)) {
        section.transport.new_ice_credentials = true;
      }
    }
  }
  std::unique_ptr<cricket::SessionDescription> built =
      builder_.CreateOffer(request.options, local ? local->description() : nullptr);
  if (!built) {
    PostFailed(request.observer.get(), "Failed to initialize the offer.");
    return;
  }
  auto offer = std::make_unique<JsepSessionDescription>(SdpType::kOffer);
  offer->Initialize(std::move(built), session_id_, std::to_string(session_version_++));
  if (local != nullptr) {
    for (const auto& section : request.options.sections) {
      if (!section.transport.new_ice_credentials) {
        AddLocalCandidates(local, section.mid, offer.get());
      }
    }
  }
  PostSucceeded(request.observer.get(), std::move(offer));
}

void WebRtcSessionDescriptionFactory::MakeAnswer(CreateRequest request) {
  const SessionDescriptionInterface* remote = state_provider_->remote_description();
  const SessionDescriptionInterface* local = state_provider_->local_description();
  if (remote != nullptr) {
    for (auto& section : request.options.sections) {
      section.transport.new_ice_credentials = state_provider_->IsIceRestartPending(section.mid);
      if (std::optional<rtc::SSLRole> role = state_provider_->DtlsRoleOfMid(section.mid)) {
        section.transport.passive_dtls_role = *role == rtc::SSL_SERVER;
      }
    }
  }
  std::unique_ptr<cricket::SessionDescription> built =
      builder_.CreateAnswer(remote ? remote->description() : nullptr, request.options,
                            local ? local->description() : nullptr);
  if (!built) {
    PostFailed(request.observer.get(), "Failed to initialize the answer.");
    return;
  }
  auto answer = std::make_unique<JsepSessionDescription>(SdpType::kAnswer);
  answer->Initialize(std::move(built), session_id_, std::to_string(session_version_++));
  if (local != nullptr) {
    for (const auto& section : request.options.sections) {
      if (!section.transport.new_ice_credentials) {
        AddLocalCandidates(local, section.mid, answer.get());
      }
    }
  }
  PostSucceeded(request.observer.get(), std::move(answer));
}

void WebRtcSessionDescriptionFactory::InstallCertificate(
    const rtc::scoped_refptr<rtc::RTCCertificate>& certificate) {
  RTC_LOG(LS_VERBOSE) << "Setting new certificate.";
  // The transport factory is secured before anything else runs: the
  // certificate callback blocks on the network thread, and a request that
  // reaches this thread meanwhile is still queued (the state stays waiting),
  // so no description is made without the certificate.
  transport_factory_.set_certificate(certificate);
  transport_factory_.set_secure(cricket::SEC_ENABLED);
  if (on_certificate_ready_) {
    const std::shared_ptr<bool> alive = alive_;
    on_certificate_ready_(certificate);
    if (!*alive) return;
  }
  certificate_state_ = CERTIFICATE_SUCCEEDED;
  while (!requests_.empty()) {
    CreateRequest request = std::move(requests_.front());
    requests_.pop();
    if (request.type == kOffer) {
      MakeOffer(std::move(request));
    } else {
      MakeAnswer(std::move(request));
    }
  }
}

void WebRtcSessionDescriptionFactory::OnCertificateFailure() {
  RTC_LOG(LS_ERROR) << "Asynchronous certificate generation request failed.";
  certificate_state_ = CERTIFICATE_FAILED;
  FailQueuedRequests(" failed because DTLS identity request failed");
}

void WebRtcSessionDescriptionFactory::FailQueuedRequests(const std::string& reason) {
  while (!requests_.empty()) {
    CreateRequest request = std::move(requests_.front());
    requests_.pop();
    PostFailed(request.observer.get(), std::string(RequestName(request.type)) + reason);
  }
}

void WebRtcSessionDescriptionFactory::PostFailed(CreateSessionDescriptionObserver* observer,
                                                 const std::string& text) {
  auto* msg = new CreateSessionDescriptionMsg(observer);
  msg->error = RTCError(RTCErrorType::INTERNAL_ERROR, text);
  signaling_thread_->Post(
      RTC_FROM_HERE_WITH_FUNCTION(
          "webrtc::WebRtcSessionDescriptionFactory::PostCreateSessionDescriptionFailed"),
      this, kMsgCreateFailed, msg);
  RTC_LOG(LS_ERROR) << "Create SDP failed: " << text;
}

void WebRtcSessionDescriptionFactory::PostSucceeded(
    CreateSessionDescriptionObserver* observer,
    std::unique_ptr<SessionDescriptionInterface> description) {
  auto* msg = new CreateSessionDescriptionMsg(observer);
  msg->description = std::move(description);
  signaling_thread_->Post(
      RTC_FROM_HERE_WITH_FUNCTION(
          "webrtc::WebRtcSessionDescriptionFactory::PostCreateSessionDescriptionSucceeded"),
      this, kMsgCreateSucceeded, msg);
}

void WebRtcSessionDescriptionFactory::OnMessage(rtc::Message* msg) {
  switch (msg->message_id) {
    case kMsgCreateSucceeded: {
      std::unique_ptr<CreateSessionDescriptionMsg> data(
          static_cast<CreateSessionDescriptionMsg*>(msg->pdata));
      data->observer->OnSuccess(data->description.release());
      break;
    }
    case kMsgCreateFailed: {
      std::unique_ptr<CreateSessionDescriptionMsg> data(
          static_cast<CreateSessionDescriptionMsg*>(msg->pdata));
      data->observer->OnFailure(data->error);
      break;
    }
    case kMsgUseConstructorCertificate: {
      std::unique_ptr<CertificateMsg> data(static_cast<CertificateMsg*>(msg->pdata));
      RTC_LOG(LS_INFO) << "Using certificate supplied to the constructor.";
      InstallCertificate(data->data());
      break;
    }
    default:
      delete msg->pdata;
      break;
  }
  msg->pdata = nullptr;
}

}  // namespace webrtc
