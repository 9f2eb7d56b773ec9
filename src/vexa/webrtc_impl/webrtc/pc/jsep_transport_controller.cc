#include "src/vexa/webrtc_impl/webrtc/pc/jsep_transport_controller.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <set>
#include <utility>

#include "p2p/base/dtls_transport.h"
#include "p2p/base/p2p_transport_channel.h"
#include "webrtc/api/transport/stun.h"
#include "webrtc/rtc_base/location.h"
#include "webrtc/rtc_base/logging.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_extension.h"

namespace webrtc {

JsepTransportController::JsepTransportController(rtc::Thread* signaling_thread,
                                                 rtc::Thread* network_thread,
                                                 cricket::PortAllocator* port_allocator,
                                                 rtc::AsyncResolverFactory* async_resolver_factory,
                                                 Config config)
    : signaling_thread_(signaling_thread),
      network_thread_(network_thread),
      port_allocator_(port_allocator),
      async_resolver_factory_(async_resolver_factory),
      config_(std::move(config)),
      ice_tiebreaker_(cricket::CreateRandomUint64()) {}

JsepTransportController::~JsepTransportController() {
  OnNetwork<void>("webrtc::JsepTransportController::~JsepTransportController",
                  [this] { DestroyAllJsepTransports_n(); });
}

template <class R, class F>
R JsepTransportController::OnNetwork(const char* name, F&& f) const {
  if (network_thread_ == nullptr || network_thread_->IsCurrent()) return f();
  return network_thread_->Invoke<R>(rtc::Location(name, __FILE__), std::forward<F>(f));
}

vexa::VXNetRtpTransportInternal* JsepTransportController::GetRtpTransport(
    const std::string& mid) const {
  cricket::JsepTransport* t = GetJsepTransportForMid(mid);
  return t ? t->rtp_transport() : nullptr;
}

cricket::DtlsTransportInternal* JsepTransportController::GetDtlsTransport(
    const std::string& mid) const {
  cricket::JsepTransport* t = GetJsepTransportForMid(mid);
  return t ? t->rtp_dtls_transport() : nullptr;
}

rtc::scoped_refptr<DtlsTransport> JsepTransportController::LookupDtlsTransportByMid(
    const std::string& mid) const {
  cricket::JsepTransport* t = GetJsepTransportForMid(mid);
  return t ? t->RtpDtlsTransport() : nullptr;
}

std::optional<rtc::SSLRole> JsepTransportController::GetDtlsRole(const std::string& mid) const {
  return OnNetwork<std::optional<rtc::SSLRole>>(
      "webrtc::JsepTransportController::GetDtlsRole", [&]() -> std::optional<rtc::SSLRole> {
        cricket::JsepTransport* t = GetJsepTransportForMid(mid);
        return t ? t->GetDtlsRole() : std::nullopt;
      });
}

rtc::scoped_refptr<rtc::RTCCertificate> JsepTransportController::GetLocalCertificate(
    const std::string& transport_name) const {
  return OnNetwork<rtc::scoped_refptr<rtc::RTCCertificate>>(
      "webrtc::JsepTransportController::GetLocalCertificate",
      [&]() -> rtc::scoped_refptr<rtc::RTCCertificate> {
        cricket::JsepTransport* t = GetJsepTransportByName(transport_name);
        return t ? t->GetLocalCertificate() : nullptr;
      });
}

std::unique_ptr<rtc::SSLCertChain> JsepTransportController::GetRemoteSSLCertChain(
    const std::string& transport_name) const {
  return OnNetwork<std::unique_ptr<rtc::SSLCertChain>>(
      "webrtc::JsepTransportController::GetRemoteSSLCertChain",
      [&]() -> std::unique_ptr<rtc::SSLCertChain> {
        cricket::JsepTransport* t = GetJsepTransportByName(transport_name);
        if (!t || !t->rtp_dtls_transport()) return nullptr;
        return t->rtp_dtls_transport()->get_remote_cert_chain();
      });
}

bool JsepTransportController::GetStats(const std::string& transport_name,
                                       cricket::TransportStats* stats) {
  return OnNetwork<bool>("webrtc::JsepTransportController::GetStats", [&] {
    cricket::JsepTransport* t = GetJsepTransportByName(transport_name);
    return t != nullptr && t->GetStats(stats);
  });
}

RTCError JsepTransportController::AddRemoteCandidates(
    const std::string& transport_name, const std::vector<cricket::Candidate>& candidates) {
  return OnNetwork<RTCError>("webrtc::JsepTransportController::AddRemoteCandidates", [&] {
    cricket::JsepTransport* t = GetJsepTransportByName(transport_name);
    if (t == nullptr) {
      RTC_LOG(LS_WARNING)
          << "Not adding candidate because the JsepTransport doesn't exist. Ignore it.";
      return RTCError::OK();
    }
    return t->AddRemoteCandidates(candidates);
  });
}

void JsepTransportController::MaybeStartGathering() {
  OnNetwork<void>("webrtc::JsepTransportController::MaybeStartGathering", [&] {
    for (cricket::DtlsTransportInternal* dtls : GetDtlsTransports()) {
      dtls->get_ice_transport()->MaybeStartGathering();
    }
  });
}

void JsepTransportController::DestroyAllTransports() {
  OnNetwork<void>("webrtc::JsepTransportController::DestroyAllTransports",
                  [this] { DestroyAllJsepTransports_n(); });
}

void JsepTransportController::DestroyAllJsepTransports_n() {
  // Every name and every MID hears that its transports are gone, and the MID
  // table is emptied with the stacks: no MID may point at a destroyed stack.
  std::set<std::string> told;
  for (const auto& [name, transport] : name_to_transport_) {
    if (config_.transport_observer) {
      config_.transport_observer->OnTransportChanged(name, nullptr, nullptr, nullptr);
    }
    told.insert(name);
  }
  for (const auto& [mid, transport] : mid_to_transport_) {
    if (told.count(mid) == 0 && config_.transport_observer) {
      config_.transport_observer->OnTransportChanged(mid, nullptr, nullptr, nullptr);
    }
  }
  mid_to_transport_.clear();
  name_to_transport_.clear();
  reliable_message_observer_.reset();
}

RTCError JsepTransportController::MaybeCreateJsepTransport(const cricket::ContentInfo& content) {
  const std::string& name = content.name;
  if (GetJsepTransportByName(name) != nullptr) return RTCError::OK();
  const cricket::MediaContentDescription* media = content.media_description();
  const bool has_cryptos = media != nullptr && !media->cryptos().empty();
  if (certificate_ && has_cryptos) {
    return RTCError(RTCErrorType::INVALID_PARAMETER,
                    "SDES and DTLS-SRTP cannot be enabled at the same time.");
  }
  std::shared_ptr<cricket::DtlsTransportInternal> rtp_dtls =
      CreateDtlsTransport(CreateIceTransport(name, false));
  if (!rtp_dtls) {
    return RTCError(RTCErrorType::INTERNAL_ERROR, "external transport is nullptr");
  }
  if (config_.pre_ice_transport_factory) {
    reliable_message_observer_ = std::make_shared<vexa::VXReliableMessageObserver>(
        config_.pre_ice_transport_factory->GetReliableMessageSource());
  } else {
    reliable_message_observer_.reset();
  }
  std::shared_ptr<cricket::DtlsTransportInternal> rtcp_dtls;
  if (config_.rtcp_mux_policy == kRtcpMuxPolicyNegotiate &&
      content.type == cricket::MediaProtocolType::kRtp &&
      (media == nullptr || media->type() != cricket::MEDIA_TYPE_DATA)) {
    rtcp_dtls = CreateDtlsTransport(CreateIceTransport(name, true));
  }
  const bool rtcp_mux_required = rtcp_dtls == nullptr;
  const bool keys = rtp_dtls->HasSrtpKeys();
  std::unique_ptr<RtpTransport> plain;
  std::unique_ptr<SrtpTransport> sdes;
  std::unique_ptr<DtlsSrtpTransport> dtls_srtp;
  if (config_.disable_encryption && !keys) {
    plain = CreateUnencryptedRtpTransport(rtcp_mux_required, rtp_dtls.get(), rtcp_dtls.get());
  } else if (has_cryptos || keys) {
    sdes = CreateSdesTransport(rtcp_mux_required, rtp_dtls.get(), rtcp_dtls.get());
  } else {
    dtls_srtp = CreateDtlsSrtpTransport(rtcp_mux_required, rtp_dtls.get(), rtcp_dtls.get());
  }
  auto stack = std::make_unique<cricket::JsepTransport>(name, certificate_, std::move(plain),
                                                        std::move(sdes), std::move(dtls_srtp),
                                                        rtp_dtls, rtcp_dtls);
  cricket::JsepTransport* raw = stack.get();
  SetTransportForMid(name, raw);
  name_to_transport_[name] = std::move(stack);
  return RTCError::OK();
}

std::unique_ptr<cricket::IceTransportInternal> JsepTransportController::CreateIceTransport(
    const std::string& name, bool rtcp) {
  const int component = rtcp ? 2 : 1;
  if (config_.pre_ice_transport_factory) {
    return config_.pre_ice_transport_factory->CreateIceTransport(name, component);
  }
  return std::make_unique<cricket::P2PTransportChannel>(name, component, port_allocator_,
                                                        async_resolver_factory_);
}

std::shared_ptr<cricket::DtlsTransportInternal> JsepTransportController::CreateDtlsTransport(
    std::unique_ptr<cricket::IceTransportInternal> ice) {
  if (!ice) return nullptr;
  std::shared_ptr<cricket::DtlsTransportInternal> dtls;
  PreIceTransportFactory* factory = config_.pre_ice_transport_factory;
  if (factory) {
    dtls = factory->CreateDtlsTransport(std::move(ice), config_.crypto_options, config_.conn_id);
    if (!dtls) return nullptr;
  } else {
    dtls = std::make_shared<cricket::DtlsTransport>(std::move(ice), config_.crypto_options);
  }
  cricket::IceTransportInternal* ice_transport = dtls->get_ice_transport();
  if (ice_transport->GetIceRole() == cricket::ICEROLE_UNKNOWN) {
    ice_transport->SetIceRole(factory ? factory->GetIceRole() : ice_role_);
  }
  dtls->set_ssl_max_protocol_version(config_.ssl_max_version);
  ice_transport->SetIceTiebreaker(ice_tiebreaker_);
  if (factory) {
    RTC_LOG(LS_WARNING) << "try to set ice config when use pre ice, ignore the config";
  } else {
    ice_transport->SetIceConfig(ice_config_);
    if (certificate_) dtls->set_local_certificate(certificate_);
  }
  dtls->set_bound_to_controller(true);
  return dtls;
}

void JsepTransportController::ConfigureRtpTransport(RtpTransport* transport) {
  transport->set_stream_creator(this);
  transport->set_rtp_transport_config(config_.rtp_transport_config.cache_until_ready,
                                      config_.rtp_transport_config.read_stream_start,
                                      config_.rtp_transport_config.notify_active_stream);
}

std::unique_ptr<RtpTransport> JsepTransportController::CreateUnencryptedRtpTransport(
    bool rtcp_mux_required, cricket::DtlsTransportInternal* rtp,
    cricket::DtlsTransportInternal* rtcp) {
  auto transport = std::make_unique<RtpTransport>(rtcp_mux_required);
  transport->SetRtpPacketTransport(rtp);
  if (rtcp) transport->SetRtcpPacketTransport(rtcp);
  RTC_LOG(LS_INFO) << "CreateUnencryptedRtpTransport, writable: " << (rtp->writable() ? 1 : 0);
  ConfigureRtpTransport(transport.get());
  return transport;
}

std::unique_ptr<SrtpTransport> JsepTransportController::CreateSdesTransport(
    bool rtcp_mux_required, cricket::DtlsTransportInternal* rtp,
    cricket::DtlsTransportInternal* rtcp) {
  auto transport = std::make_unique<SrtpTransport>(rtcp_mux_required);
  transport->SetRtpPacketTransport(rtp);
  if (rtcp) transport->SetRtcpPacketTransport(rtcp);
  if (config_.enable_external_auth) transport->EnableExternalAuth();
  RTC_LOG(LS_INFO) << "CreateSdesTransport, writable: " << (rtp->writable() ? 1 : 0);
  ConfigureRtpTransport(transport.get());
  int suite = 0;
  std::vector<uint8_t> send_key;
  std::vector<uint8_t> recv_key;
  if (rtp->HasSrtpKeys() && rtp->GetSrtpKeys(&suite, &send_key, &recv_key)) {
    transport->SetRtpParams(suite, send_key.data(), static_cast<int>(send_key.size()), {}, suite,
                            recv_key.data(), static_cast<int>(recv_key.size()), {});
  }
  OPENSSL_cleanse(send_key.data(), send_key.size());
  OPENSSL_cleanse(recv_key.data(), recv_key.size());
  return transport;
}

std::unique_ptr<DtlsSrtpTransport> JsepTransportController::CreateDtlsSrtpTransport(
    bool rtcp_mux_required, cricket::DtlsTransportInternal* rtp,
    cricket::DtlsTransportInternal* rtcp) {
  auto transport = std::make_unique<DtlsSrtpTransport>(rtcp_mux_required);
  if (config_.enable_external_auth) transport->EnableExternalAuth();
  transport->SetDtlsTransports(rtp, rtcp);
  transport->SetActiveResetSrtpParams(config_.active_reset_srtp_params);
  RTC_LOG(LS_INFO) << "CreateDtlsSrtpTransport, writable: " << (rtp->writable() ? 1 : 0);
  ConfigureRtpTransport(transport.get());
  return transport;
}

bool JsepTransportController::SetTransportForMid(const std::string& mid,
                                                 cricket::JsepTransport* transport) {
  auto it = mid_to_transport_.find(mid);
  if (it != mid_to_transport_.end() && it->second == transport) return true;
  mid_to_transport_[mid] = transport;
  if (!config_.transport_observer) return true;
  return config_.transport_observer->OnTransportChanged(mid, transport->rtp_transport(),
                                                        transport->rtp_dtls_transport(), nullptr);
}

void JsepTransportController::RemoveTransportForMid(const std::string& mid) {
  if (config_.transport_observer) {
    config_.transport_observer->OnTransportChanged(mid, nullptr, nullptr, nullptr);
  }
  mid_to_transport_.erase(mid);
}

void JsepTransportController::MaybeDestroyJsepTransport(const std::string& name) {
  auto it = name_to_transport_.find(name);
  if (it == name_to_transport_.end()) return;
  for (const auto& [mid, transport] : mid_to_transport_) {
    if (transport == it->second.get()) return;
  }
  name_to_transport_.erase(it);
}

cricket::JsepTransport* JsepTransportController::GetJsepTransportByName(
    const std::string& name) const {
  auto it = name_to_transport_.find(name);
  return it == name_to_transport_.end() ? nullptr : it->second.get();
}

cricket::JsepTransport* JsepTransportController::GetJsepTransportForMid(
    const std::string& mid) const {
  auto it = mid_to_transport_.find(mid);
  return it == mid_to_transport_.end() ? nullptr : it->second;
}

std::vector<cricket::DtlsTransportInternal*> JsepTransportController::GetDtlsTransports() const {
  std::vector<cricket::DtlsTransportInternal*> out;
  for (const auto& [name, transport] : name_to_transport_) {
    if (transport->rtp_dtls_transport()) out.push_back(transport->rtp_dtls_transport());
    if (transport->rtcp_dtls_transport()) out.push_back(transport->rtcp_dtls_transport());
  }
  return out;
}

std::vector<int> JsepTransportController::GetEncryptedHeaderExtensionIds(
    const cricket::ContentInfo& content) const {
  std::vector<int> ids;
  const cricket::MediaContentDescription* media = content.media_description();
  if (!config_.crypto_options.srtp.enable_encrypted_rtp_header_extensions || !media) return ids;
  for (const RtpExtension& extension : media->rtp_header_extensions()) {
    if (!extension.encrypt) continue;
    if (std::find(ids.begin(), ids.end(), extension.id) == ids.end()) ids.push_back(extension.id);
  }
  return ids;
}

int JsepTransportController::GetRtpAbsSendTimeHeaderExtensionId(
    const cricket::ContentInfo& content) const {
  const cricket::MediaContentDescription* media = content.media_description();
  if (!config_.enable_external_auth || !media) return -1;
  const RtpExtension* extension =
      FindExtensionByUri(media->rtp_header_extensions(), RtpExtension::kAbsSendTimeUri);
  return extension ? extension->id : -1;
}

void JsepTransportController::create_receive_stream_n(
    const std::vector<vexa::VXStreamStartRecord>& records) {
  if (config_.transport_observer) config_.transport_observer->create_receive_stream_n(records);
}

void JsepTransportController::on_packet_active_stream_n(uint32_t ssrc) {
  if (config_.transport_observer) config_.transport_observer->on_packet_active_stream_n(ssrc);
}

}  // namespace webrtc
