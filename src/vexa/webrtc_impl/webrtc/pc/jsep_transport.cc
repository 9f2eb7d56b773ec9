#include "src/vexa/webrtc_impl/webrtc/pc/jsep_transport.h"

#include <openssl/crypto.h>

#include <string_view>
#include <utility>

#include "p2p/base/ice_transport_internal.h"
#include "rtc/util/base64.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/ref_counted_object.h"
#include "webrtc/rtc_base/srtp_crypto_suite.h"
#include "webrtc/rtc_base/ssl_fingerprint.h"

namespace webrtc {

DtlsTransport::DtlsTransport(std::shared_ptr<cricket::DtlsTransportInternal> internal)
    : owner_thread_(rtc::Thread::Current()), internal_(std::move(internal)) {
  if (internal_) internal_->SignalDtlsStateChanged.connect(this, &DtlsTransport::OnInternalState);
}

DtlsTransport::~DtlsTransport() {
  if (internal_) internal_->SignalDtlsStateChanged.disconnect(this);
}

DtlsTransportState DtlsTransport::CurrentState() const {
  if (!internal_) return DtlsTransportState::kClosed;
  switch (internal_->get_dtls_state()) {
    case cricket::DtlsState::kNew:
      return DtlsTransportState::kNew;
    case cricket::DtlsState::kConnecting:
      return DtlsTransportState::kConnecting;
    case cricket::DtlsState::kConnected:
      return DtlsTransportState::kConnected;
    case cricket::DtlsState::kClosed:
      return DtlsTransportState::kClosed;
    case cricket::DtlsState::kFailed:
      return DtlsTransportState::kFailed;
  }
  return DtlsTransportState::kClosed;
}

void DtlsTransport::Notify() {
  if (observer_) observer_->OnStateChange(Information());
}

void DtlsTransport::OnInternalState(cricket::DtlsTransportInternal* /*transport*/,
                                    cricket::DtlsState /*state*/) {
  Notify();
}

void DtlsTransport::Clear() {
  if (!internal_) return;
  const bool was_closed = internal_->get_dtls_state() == cricket::DtlsState::kClosed;
  internal_->SignalDtlsStateChanged.disconnect(this);
  internal_.reset();
  if (!was_closed) Notify();
}

void DtlsTransport::ReplaceDtlsTransportInternal(
    std::shared_ptr<cricket::DtlsTransportInternal> next) {
  if (next == internal_) return;
  auto replace = [this, &next] {
    if (internal_) {
      const bool was_closed = internal_->get_dtls_state() == cricket::DtlsState::kClosed;
      internal_->SignalDtlsStateChanged.disconnect(this);
      internal_.reset();
      if (!was_closed) Notify();
    }
    internal_ = next;
    if (internal_) {
      internal_->SignalDtlsStateChanged.connect(this, &DtlsTransport::OnInternalState);
    }
    RTC_LOG(LS_INFO) << "DtlsTransport::ReplaceDtlsTransportInternal invoked";
  };
  if (owner_thread_ == nullptr || owner_thread_->IsCurrent()) {
    replace();
  } else {
    owner_thread_->Invoke<void>(RTC_FROM_HERE, replace);
  }
}

}  // namespace webrtc

namespace cricket {
namespace {

constexpr size_t kJsepIceUfragMinLength = 4;
constexpr size_t kJsepIcePwdMinLength = 22;
constexpr size_t kJsepIceMaxLength = 256;

bool JsepIceCredentialsValid(const TransportDescription& d) {
  if (d.ice_ufrag.empty() && d.ice_pwd.empty()) return true;
  return d.ice_ufrag.size() >= kJsepIceUfragMinLength &&
         d.ice_ufrag.size() <= kJsepIceMaxLength && d.ice_pwd.size() >= kJsepIcePwdMinLength &&
         d.ice_pwd.size() <= kJsepIceMaxLength;
}

IceParameters JsepIceParameters(const TransportDescription& d) {
  return IceParameters(d.ice_ufrag, d.ice_pwd, d.HasOption(ICE_OPTION_RENOMINATION));
}

// "inline:" + strict Base64 of the suite's key and salt.
bool JsepParseSdesKey(const CryptoParams& params, int* suite, std::vector<uint8_t>* key) {
  *suite = rtc::SrtpCryptoSuiteFromName(params.cipher_suite);
  int key_len = 0;
  int salt_len = 0;
  if (*suite == rtc::kSrtpInvalidCryptoSuite ||
      !rtc::GetSrtpKeyAndSaltLengths(*suite, &key_len, &salt_len)) {
    return false;
  }
  constexpr std::string_view kPrefix = "inline:";
  if (params.key_params.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  const std::string_view text = std::string_view(params.key_params).substr(kPrefix.size());
  std::string decoded = vedodado::Base64DecodeStrict(text);
  const bool ok = decoded.size() == static_cast<size_t>(key_len + salt_len) &&
                  vedodado::Base64Encode(decoded) == text;
  if (ok) key->assign(decoded.begin(), decoded.end());
  OPENSSL_cleanse(decoded.data(), decoded.size());
  return ok;
}

webrtc::RTCError JsepError(webrtc::RTCErrorType type, const std::string& message) {
  return webrtc::RTCError(type, message);
}

}  // namespace

// ---- rtcp-mux ----

bool RtcpMuxFilter::ExpectAnswer(ContentSource source) const {
  return (state_ == kSentOffer && source == ContentSource::kRemote) ||
         (state_ == kReceivedOffer && source == ContentSource::kLocal) ||
         (state_ == kSentPrAnswer && source == ContentSource::kLocal) ||
         (state_ == kReceivedPrAnswer && source == ContentSource::kRemote) ||
         (state_ == kProvisionallyActive && pranswer_local_ == (source == ContentSource::kLocal));
}

bool RtcpMuxFilter::SetOffer(bool offer_enable, ContentSource source) {
  if (state_ == kActive) return offer_enable;
  const bool local = source == ContentSource::kLocal;
  if (state_ == kInit || (state_ == kSentOffer && local) || (state_ == kReceivedOffer && !local)) {
    offer_enable_ = offer_enable;
    state_ = local ? kSentOffer : kReceivedOffer;
    return true;
  }
  return false;
}

bool RtcpMuxFilter::SetProvisionalAnswer(bool answer_enable, ContentSource source) {
  if (state_ == kActive) return answer_enable;
  if (!ExpectAnswer(source)) return false;
  const bool local = source == ContentSource::kLocal;
  if (offer_enable_ && answer_enable) {
    state_ = kProvisionallyActive;
    pranswer_local_ = local;
    return true;
  }
  if (offer_enable_) {
    // Back to the offer: an answer may still enable it.
    state_ = local ? kReceivedOffer : kSentOffer;
    return true;
  }
  return !answer_enable;
}

bool RtcpMuxFilter::SetAnswer(bool answer_enable, ContentSource source) {
  if (state_ == kActive) return answer_enable;
  if (!ExpectAnswer(source)) return false;
  if (offer_enable_ && answer_enable) {
    state_ = kActive;
    return true;
  }
  if (!offer_enable_ && answer_enable) return false;
  state_ = kInit;
  return true;
}

// ---- SDES ----

SrtpFilter::SrtpFilter() = default;

SrtpFilter::~SrtpFilter() { ClearKeys(); }

void SrtpFilter::ClearKeys() {
  OPENSSL_cleanse(send_key_.data(), send_key_.size());
  OPENSSL_cleanse(recv_key_.data(), recv_key_.size());
  send_key_.clear();
  recv_key_.clear();
  send_cipher_suite_.reset();
  recv_cipher_suite_.reset();
  applied_send_params_.reset();
  applied_recv_params_.reset();
}

bool SrtpFilter::Process(const std::vector<CryptoParams>& cryptos, webrtc::SdpType type,
                         ContentSource source) {
  switch (type) {
    case webrtc::SdpType::kOffer:
      return SetOffer(cryptos, source);
    case webrtc::SdpType::kPrAnswer:
      return SetAnswer(cryptos, source, false);
    case webrtc::SdpType::kAnswer:
      return SetAnswer(cryptos, source, true);
    case webrtc::SdpType::kRollback:
      break;
  }
  return false;
}

bool SrtpFilter::SetOffer(const std::vector<CryptoParams>& offer, ContentSource source) {
  const bool local = source == ContentSource::kLocal;
  const bool same_side_again =
      ((state_ == kSentOffer || state_ == kSentUpdatedOffer) && local) ||
      ((state_ == kReceivedOffer || state_ == kReceivedUpdatedOffer) && !local);
  if (state_ != kInit && state_ != kActive && !same_side_again) {
    RTC_LOG(LS_WARNING) << "Wrong state to update SRTP offer";
    return false;
  }
  const bool update = state_ == kActive || state_ == kSentUpdatedOffer ||
                      state_ == kReceivedUpdatedOffer;
  offer_params_ = offer;
  if (update) {
    state_ = local ? kSentUpdatedOffer : kReceivedUpdatedOffer;
  } else {
    state_ = local ? kSentOffer : kReceivedOffer;
  }
  return true;
}

bool SrtpFilter::ExpectAnswer(ContentSource source) const {
  const bool local = source == ContentSource::kLocal;
  switch (state_) {
    case kSentOffer:
    case kSentUpdatedOffer:
    case kReceivedPrAnswer:
    case kReceivedPrAnswerNoCrypto:
      return !local;
    case kReceivedOffer:
    case kReceivedUpdatedOffer:
    case kSentPrAnswer:
    case kSentPrAnswerNoCrypto:
      return local;
    default:
      return false;
  }
}

bool SrtpFilter::SetAnswer(const std::vector<CryptoParams>& answer, ContentSource source,
                           bool final) {
  if (!ExpectAnswer(source)) {
    RTC_LOG(LS_ERROR) << "Invalid state for SRTP answer";
    return false;
  }
  const bool local = source == ContentSource::kLocal;
  if (answer.empty()) {
    if (final) {
      ClearKeys();
      offer_params_.clear();
      state_ = kInit;
    } else {
      state_ = local ? kSentPrAnswerNoCrypto : kReceivedPrAnswerNoCrypto;
    }
    return true;
  }
  if (answer.size() != 1) return false;
  const CryptoParams* offered = nullptr;
  for (const CryptoParams& o : offer_params_) {
    if (o.tag == answer[0].tag && o.cipher_suite == answer[0].cipher_suite) offered = &o;
  }
  if (offered == nullptr) return false;
  const CryptoParams& send = local ? answer[0] : *offered;
  const CryptoParams& recv = local ? *offered : answer[0];
  if (!ApplyParams(send, recv)) return false;
  if (final) {
    offer_params_.clear();
    state_ = kActive;
  } else {
    state_ = local ? kSentPrAnswer : kReceivedPrAnswer;
  }
  return true;
}

bool SrtpFilter::ApplyParams(const CryptoParams& send, const CryptoParams& recv) {
  if (applied_send_params_ && applied_recv_params_ && *applied_send_params_ == send &&
      *applied_recv_params_ == recv) {
    return true;
  }
  int send_suite = 0;
  int recv_suite = 0;
  std::vector<uint8_t> send_key;
  std::vector<uint8_t> recv_key;
  const bool ok = JsepParseSdesKey(send, &send_suite, &send_key) &&
                  JsepParseSdesKey(recv, &recv_suite, &recv_key);
  if (!ok) {
    OPENSSL_cleanse(send_key.data(), send_key.size());
    OPENSSL_cleanse(recv_key.data(), recv_key.size());
    return false;
  }
  ClearKeys();
  send_cipher_suite_ = send_suite;
  recv_cipher_suite_ = recv_suite;
  send_key_ = std::move(send_key);
  recv_key_ = std::move(recv_key);
  applied_send_params_ = send;
  applied_recv_params_ = recv;
  return true;
}

// ---- transport description ----

JsepTransportDescription::JsepTransportDescription(const JsepTransportDescription& other) =
    default;
JsepTransportDescription& JsepTransportDescription::operator=(
    const JsepTransportDescription& other) = default;

// ---- the stack ----

JsepTransport::JsepTransport(const std::string& mid,
                             const rtc::scoped_refptr<rtc::RTCCertificate>& local_certificate,
                             std::unique_ptr<webrtc::RtpTransport> unencrypted_rtp_transport,
                             std::unique_ptr<webrtc::SrtpTransport> sdes_transport,
                             std::unique_ptr<webrtc::DtlsSrtpTransport> dtls_srtp_transport,
                             std::shared_ptr<DtlsTransportInternal> rtp_dtls_transport,
                             std::shared_ptr<DtlsTransportInternal> rtcp_dtls_transport)
    : mid_(mid), local_certificate_(local_certificate) {
  rtp_dtls_transport_ = rtc::make_ref_counted<webrtc::DtlsTransport>(std::move(rtp_dtls_transport));
  if (rtcp_dtls_transport) {
    rtcp_dtls_transport_ =
        rtc::make_ref_counted<webrtc::DtlsTransport>(std::move(rtcp_dtls_transport));
  }
  if (unencrypted_rtp_transport) {
    unencrypted_rtp_transport_ = std::move(unencrypted_rtp_transport);
  } else if (sdes_transport) {
    sdes_transport_ = std::move(sdes_transport);
  } else {
    dtls_srtp_transport_ = std::move(dtls_srtp_transport);
  }
}

JsepTransport::~JsepTransport() {
  // The RTP-level transport lets go of the DTLS transports before those may go.
  if (dtls_srtp_transport_) {
    dtls_srtp_transport_->SetDtlsTransports(nullptr, nullptr);
  } else if (webrtc::RtpTransport* rtp = rtp_transport()) {
    rtp->SetRtcpPacketTransport(nullptr);
    rtp->SetRtpPacketTransport(nullptr);
  }
  if (rtp_dtls_transport_) rtp_dtls_transport_->Clear();
  if (rtcp_dtls_transport_) rtcp_dtls_transport_->Clear();
}

webrtc::RtpTransport* JsepTransport::rtp_transport() const {
  if (dtls_srtp_transport_) return dtls_srtp_transport_.get();
  if (sdes_transport_) return sdes_transport_.get();
  return unencrypted_rtp_transport_.get();
}

webrtc::RTCError JsepTransport::ApplyLocalTransportDescription(
    const JsepTransportDescription& description, webrtc::SdpType type) {
  if (!JsepIceCredentialsValid(description.transport_desc)) {
    return JsepError(webrtc::RTCErrorType::INVALID_PARAMETER,
                     "Invalid ice-ufrag or ice-pwd length.");
  }
  if (!SetRtcpMux(description.rtcp_mux_enabled, type, ContentSource::kLocal)) {
    return JsepError(webrtc::RTCErrorType::INVALID_PARAMETER, "Failed to setup RTCP mux.");
  }
  if (sdes_transport_) {
    if (!rtp_dtls_transport()->HasSrtpKeys() &&
        !SetSdes(description.cryptos, description.encrypted_header_extension_ids, type,
                 ContentSource::kLocal)) {
      return JsepError(webrtc::RTCErrorType::INVALID_PARAMETER,
                       "Failed to setup SDES crypto parameters.");
    }
  } else if (dtls_srtp_transport_) {
    dtls_srtp_transport_->UpdateRecvEncryptedHeaderExtensionIds(
        description.encrypted_header_extension_ids);
  }
  const bool ice_restarting =
      local_description_ &&
      (local_description_->transport_desc.ice_ufrag != description.transport_desc.ice_ufrag ||
       local_description_->transport_desc.ice_pwd != description.transport_desc.ice_pwd);
  local_description_ = std::make_unique<JsepTransportDescription>(description);
  if (description.transport_desc.identity_fingerprint) {
    webrtc::RTCError error = VerifyLocalFingerprint(*description.transport_desc.identity_fingerprint);
    if (!error.ok()) {
      local_description_.reset();
      return error;
    }
  } else {
    local_certificate_ = nullptr;
  }
  const IceParameters ice = JsepIceParameters(description.transport_desc);
  rtp_dtls_transport()->get_ice_transport()->SetIceParameters(ice);
  if (rtcp_dtls_transport()) rtcp_dtls_transport()->get_ice_transport()->SetIceParameters(ice);
  if (type == webrtc::SdpType::kPrAnswer || type == webrtc::SdpType::kAnswer) {
    webrtc::RTCError error = NegotiateDtlsParameters(type);
    if (!error.ok()) {
      local_description_.reset();
      return error;
    }
  }
  if (needs_ice_restart_ && ice_restarting) {
    needs_ice_restart_ = false;
    RTC_LOG(LS_VERBOSE) << "needs-ice-restart flag cleared for transport " << mid_;
  }
  return webrtc::RTCError::OK();
}

webrtc::RTCError JsepTransport::ApplyRemoteTransportDescription(
    const JsepTransportDescription& description, webrtc::SdpType type) {
  if (!JsepIceCredentialsValid(description.transport_desc)) {
    remote_description_.reset();
    return JsepError(webrtc::RTCErrorType::INVALID_PARAMETER,
                     "Invalid ice-ufrag or ice-pwd length.");
  }
  if (!SetRtcpMux(description.rtcp_mux_enabled, type, ContentSource::kRemote)) {
    return JsepError(webrtc::RTCErrorType::INVALID_PARAMETER, "Failed to setup RTCP mux.");
  }
  if (sdes_transport_) {
    if (!rtp_dtls_transport()->HasSrtpKeys()) {
      if (!SetSdes(description.cryptos, description.encrypted_header_extension_ids, type,
                   ContentSource::kRemote)) {
        return JsepError(webrtc::RTCErrorType::INVALID_PARAMETER,
                         "Failed to setup SDES crypto parameters.");
      }
      sdes_transport_->CacheRtpAbsSendTimeHeaderExtension(description.rtp_abs_sendtime_extn_id);
    }
  } else if (dtls_srtp_transport_) {
    dtls_srtp_transport_->UpdateSendEncryptedHeaderExtensionIds(
        description.encrypted_header_extension_ids);
    dtls_srtp_transport_->CacheRtpAbsSendTimeHeaderExtension(description.rtp_abs_sendtime_extn_id);
  }
  remote_description_ = std::make_unique<JsepTransportDescription>(description);
  const IceParameters ice = JsepIceParameters(description.transport_desc);
  for (DtlsTransportInternal* dtls : {rtp_dtls_transport(), rtcp_dtls_transport()}) {
    if (!dtls) continue;
    dtls->get_ice_transport()->SetRemoteIceParameters(ice);
    dtls->get_ice_transport()->SetRemoteIceMode(description.transport_desc.ice_mode);
  }
  if (type == webrtc::SdpType::kPrAnswer || type == webrtc::SdpType::kAnswer) {
    webrtc::RTCError error = NegotiateDtlsParameters(webrtc::SdpType::kOffer);
    if (!error.ok()) {
      remote_description_.reset();
      return error;
    }
  }
  return webrtc::RTCError::OK();
}

bool JsepTransport::SetRtcpMux(bool enable, webrtc::SdpType type, ContentSource source) {
  bool ok = false;
  switch (type) {
    case webrtc::SdpType::kOffer:
      ok = rtcp_mux_negotiator_.SetOffer(enable, source);
      break;
    case webrtc::SdpType::kPrAnswer:
      ok = rtcp_mux_negotiator_.SetProvisionalAnswer(enable, source);
      break;
    case webrtc::SdpType::kAnswer:
      ok = rtcp_mux_negotiator_.SetAnswer(enable, source);
      if (ok && rtcp_mux_negotiator_.IsActive()) ActivateRtcpMux();
      break;
    case webrtc::SdpType::kRollback:
      break;
  }
  if (!ok) return false;
  rtp_transport()->SetRtcpMuxEnabled(rtcp_mux_negotiator_.IsActive());
  return true;
}

void JsepTransport::ActivateRtcpMux() {
  if (unencrypted_rtp_transport_) {
    unencrypted_rtp_transport_->SetRtcpPacketTransport(nullptr);
  } else if (sdes_transport_) {
    sdes_transport_->SetRtcpPacketTransport(nullptr);
  } else if (dtls_srtp_transport_) {
    dtls_srtp_transport_->SetDtlsTransports(rtp_dtls_transport(), nullptr);
  }
  rtcp_dtls_transport_ = nullptr;
  SignalRtcpMuxActive();
}

bool JsepTransport::SetSdes(const std::vector<CryptoParams>& cryptos,
                            const std::vector<int>& extension_ids, webrtc::SdpType type,
                            ContentSource source) {
  if (!sdes_negotiator_.Process(cryptos, type, source)) return false;
  (source == ContentSource::kRemote ? send_extension_ids_ : recv_extension_ids_) = extension_ids;
  if (type == webrtc::SdpType::kOffer) return true;
  if (sdes_negotiator_.send_cipher_suite() && sdes_negotiator_.recv_cipher_suite()) {
    const std::vector<uint8_t>& send_key = sdes_negotiator_.send_key();
    const std::vector<uint8_t>& recv_key = sdes_negotiator_.recv_key();
    return sdes_transport_->SetRtpParams(
        *sdes_negotiator_.send_cipher_suite(), send_key.data(),
        static_cast<int>(send_key.size()), send_extension_ids_.value_or(std::vector<int>()),
        *sdes_negotiator_.recv_cipher_suite(), recv_key.data(),
        static_cast<int>(recv_key.size()), recv_extension_ids_.value_or(std::vector<int>()));
  }
  RTC_LOG(LS_INFO) << "No crypto keys are provided for SDES.";
  if (type == webrtc::SdpType::kAnswer) sdes_transport_->ResetParams();
  return true;
}

webrtc::RTCError JsepTransport::NegotiateDtlsParameters(webrtc::SdpType local_type) {
  if (!local_description_ || !remote_description_) {
    return JsepError(webrtc::RTCErrorType::INVALID_STATE,
                     "Applying an answer transport description without applying any offer.");
  }
  const rtc::SSLFingerprint* local_fp =
      local_description_->transport_desc.identity_fingerprint.get();
  const rtc::SSLFingerprint* remote_fp =
      remote_description_->transport_desc.identity_fingerprint.get();
  std::optional<rtc::SSLRole> role;
  std::unique_ptr<rtc::SSLFingerprint> remote_copy;
  if (local_fp && remote_fp) {
    remote_copy = std::make_unique<rtc::SSLFingerprint>(*remote_fp);
    webrtc::RTCError error =
        ChooseDtlsRole(local_type, local_description_->transport_desc.connection_role,
                       remote_description_->transport_desc.connection_role, &role);
    if (!error.ok()) return error;
  } else if (local_fp && local_type == webrtc::SdpType::kAnswer) {
    return JsepError(webrtc::RTCErrorType::INVALID_PARAMETER,
                     "Local fingerprint supplied when caller didn't offer DTLS.");
  }
  webrtc::RTCError error =
      ApplyNegotiatedDtlsParameters(rtp_dtls_transport(), role, remote_copy.get());
  if (!error.ok()) return error;
  if (rtcp_dtls_transport()) {
    return ApplyNegotiatedDtlsParameters(rtcp_dtls_transport(), role, remote_copy.get());
  }
  return webrtc::RTCError::OK();
}

webrtc::RTCError JsepTransport::ChooseDtlsRole(webrtc::SdpType local_type,
                                               ConnectionRole local_role,
                                               ConnectionRole remote_role,
                                               std::optional<rtc::SSLRole>* role) {
  if (local_type == webrtc::SdpType::kOffer) {
    if (local_role != CONNECTIONROLE_ACTPASS) {
      return JsepError(webrtc::RTCErrorType::INVALID_PARAMETER,
                       "Offerer must use actpass value for setup attribute.");
    }
    if (remote_role == CONNECTIONROLE_PASSIVE) {
      *role = rtc::SSL_CLIENT;
    } else if (remote_role == CONNECTIONROLE_ACTIVE || remote_role == CONNECTIONROLE_NONE) {
      *role = rtc::SSL_SERVER;
    } else {
      return JsepError(webrtc::RTCErrorType::INVALID_PARAMETER,
                       "Answerer must use either active or passive value for setup attribute.");
    }
    return webrtc::RTCError::OK();
  }
  if (remote_role != CONNECTIONROLE_ACTPASS && remote_role != CONNECTIONROLE_NONE) {
    const std::optional<rtc::SSLRole> current = GetDtlsRole();
    if (!current || (*current == rtc::SSL_CLIENT && remote_role == CONNECTIONROLE_ACTIVE) ||
        (*current == rtc::SSL_SERVER && remote_role == CONNECTIONROLE_PASSIVE)) {
      return JsepError(webrtc::RTCErrorType::INVALID_PARAMETER,
                       "Offerer must use actpass value or current negotiated role for setup "
                       "attribute.");
    }
  }
  if (local_role == CONNECTIONROLE_ACTIVE) {
    *role = rtc::SSL_CLIENT;
  } else if (local_role == CONNECTIONROLE_PASSIVE) {
    *role = rtc::SSL_SERVER;
  } else {
    return JsepError(webrtc::RTCErrorType::INVALID_PARAMETER,
                     "Answerer must use either active or passive value for setup attribute.");
  }
  return webrtc::RTCError::OK();
}

webrtc::RTCError JsepTransport::ApplyNegotiatedDtlsParameters(
    DtlsTransportInternal* transport, std::optional<rtc::SSLRole> role,
    const rtc::SSLFingerprint* fingerprint) {
  if (role && !transport->set_dtls_role(*role)) {
    return JsepError(webrtc::RTCErrorType::INVALID_PARAMETER,
                     "Failed to set SSL role for the transport.");
  }
  // Without fingerprints a transport the owner switched DTLS off for (SDES,
  // plain RTP) stays as it is; one that runs DTLS refuses to go on unverified.
  if (!fingerprint && transport->is_dtls_inactive()) return webrtc::RTCError::OK();
  const bool ok = fingerprint
                      ? transport->set_remote_fingerprint(fingerprint->algorithm,
                                                          fingerprint->digest.cdata(),
                                                          fingerprint->digest.size())
                      : transport->set_remote_fingerprint("", nullptr, 0);
  if (!ok) {
    return JsepError(webrtc::RTCErrorType::INVALID_PARAMETER,
                     "Failed to apply remote fingerprint.");
  }
  return webrtc::RTCError::OK();
}

webrtc::RTCError JsepTransport::VerifyLocalFingerprint(
    const rtc::SSLFingerprint& fingerprint) const {
  if (!local_certificate_) {
    return JsepError(webrtc::RTCErrorType::INVALID_PARAMETER,
                     "Fingerprint provided but no identity available.");
  }
  std::unique_ptr<rtc::SSLFingerprint> computed =
      rtc::SSLFingerprint::Create(fingerprint.algorithm, local_certificate_->GetSSLCertificate());
  if (computed && *computed == fingerprint) return webrtc::RTCError::OK();
  return JsepError(webrtc::RTCErrorType::INVALID_PARAMETER,
                   "Local fingerprint does not match identity. Expected: " +
                       (computed ? computed->ToString() : std::string()) +
                       " Got: " + fingerprint.ToString());
}

webrtc::RTCError JsepTransport::AddRemoteCandidates(const std::vector<Candidate>& candidates) {
  if (!local_description_ || !remote_description_) {
    return JsepError(webrtc::RTCErrorType::INVALID_STATE,
                     mid_ +
                         " is not ready to use the remote candidate because the local or remote "
                         "description is not set.");
  }
  for (const Candidate& candidate : candidates) {
    DtlsTransportInternal* transport =
        candidate.component() == 1 ? rtp_dtls_transport() : rtcp_dtls_transport();
    if (transport == nullptr) {
      return JsepError(webrtc::RTCErrorType::INVALID_PARAMETER,
                       "Candidate has an unknown component: " + candidate.ToString() +
                           " for mid " + mid_);
    }
    transport->get_ice_transport()->AddRemoteCandidate(candidate);
  }
  return webrtc::RTCError::OK();
}

std::optional<rtc::SSLRole> JsepTransport::GetDtlsRole() const {
  rtc::SSLRole role;
  if (rtp_dtls_transport() == nullptr || !rtp_dtls_transport()->get_dtls_role(&role)) {
    return std::nullopt;
  }
  return role;
}

void JsepTransport::SetActiveResetSrtpParams(bool active_reset) {
  if (!dtls_srtp_transport_) return;
  RTC_LOG(LS_INFO) << "Setting active_reset_srtp_params of DtlsSrtpTransport to: "
                   << (active_reset ? 1 : 0);
  dtls_srtp_transport_->SetActiveResetSrtpParams(active_reset);
}

void JsepTransport::SetNeedsIceRestartFlag() {
  if (needs_ice_restart_) return;
  needs_ice_restart_ = true;
  RTC_LOG(LS_VERBOSE) << "needs-ice-restart flag set for transport " << mid_;
}

void JsepTransport::SwitchDtlsTransport(std::shared_ptr<DtlsTransportInternal> transport) {
  if (rtp_dtls_transport_) rtp_dtls_transport_->ReplaceDtlsTransportInternal(transport);
  if (rtcp_dtls_transport_) rtcp_dtls_transport_->ReplaceDtlsTransportInternal(transport);
}

bool JsepTransport::GetStats(TransportStats* stats) {
  stats->transport_name = mid_;
  stats->channel_stats.clear();
  bool ok = GetTransportStats(rtp_dtls_transport(), stats);
  if (rtcp_dtls_transport()) ok = GetTransportStats(rtcp_dtls_transport(), stats) && ok;
  return ok;
}

bool JsepTransport::GetTransportStats(DtlsTransportInternal* transport, TransportStats* stats) {
  if (transport == nullptr) return false;
  TransportChannelStats entry;
  entry.component = rtcp_dtls_transport() != nullptr && transport == rtcp_dtls_transport() ? 2 : 1;
  transport->GetSrtpCryptoSuite(&entry.srtp_crypto_suite);
  transport->get_ssl_cipher_suite(&entry.ssl_cipher_suite);
  entry.dtls_state = static_cast<int>(transport->get_dtls_state());
  entry.dtls_client_hellos = static_cast<int>(transport->client_hello_count());
  entry.dtls_server_hellos = static_cast<int>(transport->server_hello_count());
  entry.dtls_client_key_exchanges = static_cast<int>(transport->client_key_exchange_count());
  entry.dtls_server_key_exchanges = static_cast<int>(transport->server_key_exchange_count());
  entry.session_tickets = static_cast<int>(transport->session_ticket_count());
  if (!transport->get_ice_transport()->GetStats(&entry.connection_infos,
                                                &entry.candidate_stats)) {
    return false;
  }
  stats->channel_stats.push_back(std::move(entry));
  return true;
}

void JsepTransport::OnMediaTransportStateChanged(int state) {
  media_transport_state_ = state;
  SignalMediaTransportStateChanged();
}

}  // namespace cricket
