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
    RTCError verified = VerifyCandidates(candidates);
    if (!verified.ok()) return verified;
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
  // Destroying the stacks calls nothing back into the controller.
  for (const auto& [name, transport] : name_to_transport_) {
    for (cricket::DtlsTransportInternal* d :
         {transport->rtp_dtls_transport(), transport->rtcp_dtls_transport()}) {
      if (d) d->SignalTransportDestroyed.disconnect(this);
    }
  }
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
  // Plain RTP and SDES keys are the owner's choice (never the peer's): their
  // DTLS transports carry packets without DTLS.
  auto without_dtls = [&] {
    for (cricket::DtlsTransportInternal* d : {rtp_dtls.get(), rtcp_dtls.get()}) {
      if (d && !d->is_dtls_inactive()) d->set_dtls_inactive(true);
    }
  };
  if (config_.disable_encryption && !keys) {
    without_dtls();
    RTC_LOG(LS_WARNING) << "Media of " << name << " is sent without encryption (plain RTP)";
    plain = CreateUnencryptedRtpTransport(rtcp_mux_required, rtp_dtls.get(), rtcp_dtls.get());
  } else if (has_cryptos || keys) {
    if (!keys) without_dtls();
    sdes = CreateSdesTransport(rtcp_mux_required, rtp_dtls.get(), rtcp_dtls.get());
  } else if (config_.pre_ice_transport_factory && rtp_dtls->is_dtls_inactive()) {
    // A pre-connected link that its owner runs without DTLS and without keys:
    // the access answer chose neither SRTP nor SDES.
    RTC_LOG(LS_WARNING) << "Media of " << name << " is sent without encryption (plain RTP)";
    plain = CreateUnencryptedRtpTransport(rtcp_mux_required, rtp_dtls.get(), rtcp_dtls.get());
  } else {
    dtls_srtp = CreateDtlsSrtpTransport(rtcp_mux_required, rtp_dtls.get(), rtcp_dtls.get());
  }
  auto stack = std::make_unique<cricket::JsepTransport>(name, certificate_, std::move(plain),
                                                        std::move(sdes), std::move(dtls_srtp),
                                                        rtp_dtls, rtcp_dtls);
  cricket::JsepTransport* raw = stack.get();
  raw->SignalRtcpMuxActive.connect(this, &JsepTransportController::UpdateAggregateStates_n);
  raw->SignalMediaTransportStateChanged.connect(
      this, &JsepTransportController::OnMediaTransportStateChanged_n);
  SetTransportForMid(name, raw);
  name_to_transport_[name] = std::move(stack);
  UpdateAggregateStates_n();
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
  ConnectDtlsTransportEvents(dtls.get());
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
  transport->SignalDtlsStateChange.connect(this, &JsepTransportController::OnDtlsSrtpState);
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
  UpdateAggregateStates_n();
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

// ---- applying descriptions ----

RTCError JsepTransportController::SetLocalDescription(
    SdpType type, const cricket::SessionDescription* description) {
  return OnNetwork<RTCError>("webrtc::JsepTransportController::SetLocalDescription", [&] {
    if (!config_.pre_ice_transport_factory && !initial_offerer_) {
      initial_offerer_ = type == SdpType::kOffer;
      SetIceRole_n(type == SdpType::kOffer ? cricket::ICEROLE_CONTROLLING
                                           : cricket::ICEROLE_CONTROLLED);
    }
    return ApplyDescription_n(true, type, description);
  });
}

RTCError JsepTransportController::SetRemoteDescription(
    SdpType type, const cricket::SessionDescription* description) {
  return OnNetwork<RTCError>("webrtc::JsepTransportController::SetRemoteDescription", [&] {
    return ApplyDescription_n(false, type, description);
  });
}

RTCError JsepTransportController::ApplyDescription_n(
    bool local, SdpType type, const cricket::SessionDescription* description) {
  if (description == nullptr) {
    return RTCError(RTCErrorType::INVALID_PARAMETER, "The description is nullptr.");
  }
  (local ? local_desc_ : remote_desc_) = description;
  RTCError error = ValidateBundleGroup(local, type, description);
  if (!error.ok()) return error;
  std::vector<int> merged_ids;
  if (bundle_group_) merged_ids = MergeEncryptedExtensionIdsForBundle(description);

  for (const cricket::ContentInfo& content : description->contents()) {
    if (content.rejected) continue;
    if (IsBundled(content.name) && bundle_group_->FirstContentName() &&
        content.name != *bundle_group_->FirstContentName()) {
      continue;
    }
    error = MaybeCreateJsepTransport(content);
    if (!error.ok()) return error;
  }

  const auto& contents = description->contents();
  const auto& infos = description->transport_infos();
  for (size_t i = 0; i < contents.size(); ++i) {
    const cricket::ContentInfo& content = contents[i];
    if (content.rejected) {
      HandleRejectedContent(content);
      continue;
    }
    const std::string* tag = bundle_group_ ? bundle_group_->FirstContentName() : nullptr;
    const bool is_tag = tag != nullptr && content.name == *tag;
    if (IsBundled(content.name) && !is_tag) {
      if (!HandleBundledContent(content)) {
        return RTCError(RTCErrorType::INVALID_PARAMETER,
                        "Failed to process the bundled m= section.");
      }
      continue;
    }
    error = ValidateContent(content);
    if (!error.ok()) return error;
    if (i >= infos.size()) {
      return RTCError(RTCErrorType::INVALID_PARAMETER,
                      "The m= section:" + content.name + " has no transport info.");
    }
    const std::vector<int> ids =
        is_tag && IsBundled(content.name) ? merged_ids : GetEncryptedHeaderExtensionIds(content);
    const int abs_send_time_id = GetRtpAbsSendTimeHeaderExtensionId(content);
    cricket::JsepTransport* transport = GetJsepTransportForMid(content.name);
    if (transport == nullptr) {
      return RTCError(RTCErrorType::INTERNAL_ERROR,
                      "No transport for the m= section:" + content.name);
    }
    if (!config_.pre_ice_transport_factory) {
      SetIceRole_n(DetermineIceRole(transport, infos[i], type, local));
    }
    cricket::JsepTransportDescription jsep;
    const cricket::MediaContentDescription* media = content.media_description();
    jsep.rtcp_mux_enabled = content.type == cricket::MediaProtocolType::kSctp ||
                            (media != nullptr && media->rtcp_mux());
    if (media) jsep.cryptos = media->cryptos();
    jsep.encrypted_header_extension_ids = ids;
    jsep.rtp_abs_sendtime_extn_id = abs_send_time_id;
    jsep.transport_desc = infos[i].description;
    error = local ? transport->ApplyLocalTransportDescription(jsep, type)
                  : transport->ApplyRemoteTransportDescription(jsep, type);
    if (!error.ok()) {
      const std::string message = "Failed to apply the description for " + content.name + ": " +
                                  error.message();
      RTC_LOG(LS_ERROR) << message << " (INVALID_PARAMETER)";
      return RTCError(RTCErrorType::INVALID_PARAMETER, message);
    }
  }
  return RTCError::OK();
}

RTCError JsepTransportController::ValidateBundleGroup(
    bool local, SdpType type, const cricket::SessionDescription* description) {
  const cricket::ContentGroup* new_group = description->GetGroupByName(cricket::GROUP_TYPE_BUNDLE);
  if (new_group) {
    for (const std::string& mid : new_group->content_names()) {
      if (description->GetContentByName(mid) == nullptr) {
        return RTCError(RTCErrorType::INVALID_PARAMETER,
                        "The BUNDLE group contains MID:" + mid + " matching no m= section.");
      }
    }
  }
  if (type == SdpType::kAnswer) {
    const cricket::SessionDescription* offer = local ? remote_desc_ : local_desc_;
    const cricket::ContentGroup* offered =
        offer ? offer->GetGroupByName(cricket::GROUP_TYPE_BUNDLE) : nullptr;
    if (new_group) {
      for (const std::string& mid : new_group->content_names()) {
        if (offered == nullptr || !offered->HasContentName(mid)) {
          return RTCError(RTCErrorType::INVALID_PARAMETER,
                          "The BUNDLE group in answer contains a MID that was not in the "
                          "offered group.");
        }
      }
    }
    if (bundle_group_) {
      for (const std::string& mid : bundle_group_->content_names()) {
        if (new_group && new_group->HasContentName(mid)) continue;
        const cricket::ContentInfo* content = description->GetContentByName(mid);
        if (content == nullptr || !content->rejected) {
          return RTCError(RTCErrorType::INVALID_PARAMETER,
                          "Answer cannot remove m= section  " + mid +
                              " from already-established BUNDLE group.");
        }
      }
    }
  }
  if (config_.bundle_policy == 1 && new_group == nullptr) {
    return RTCError(RTCErrorType::INVALID_PARAMETER,
                    "max-bundle is used but no bundle group found.");
  }
  const bool adopt = config_.bundle_policy == 1 ||
                     (type == SdpType::kAnswer && local_desc_ && remote_desc_ &&
                      local_desc_->HasGroup(cricket::GROUP_TYPE_BUNDLE) &&
                      remote_desc_->HasGroup(cricket::GROUP_TYPE_BUNDLE));
  if (adopt && new_group) bundle_group_ = *new_group;
  if (bundle_group_ && bundle_group_->FirstContentName()) {
    const cricket::ContentInfo* tag =
        description->GetContentByName(*bundle_group_->FirstContentName());
    if (tag == nullptr) {
      return RTCError(RTCErrorType::INVALID_PARAMETER,
                      "An m= section associated with the BUNDLE-tag doesn't exist.");
    }
    if (tag->rejected) {
      for (const std::string& mid : bundle_group_->content_names()) {
        const cricket::ContentInfo* content = description->GetContentByName(mid);
        if (content == nullptr || !content->rejected) {
          return RTCError(RTCErrorType::INVALID_PARAMETER,
                          "The m= section:" + mid + " should be rejected.");
        }
      }
    }
  }
  return RTCError::OK();
}

std::vector<int> JsepTransportController::MergeEncryptedExtensionIdsForBundle(
    const cricket::SessionDescription* description) const {
  std::vector<int> merged;
  for (const cricket::ContentInfo& content : description->contents()) {
    if (!IsBundled(content.name)) continue;
    for (int id : GetEncryptedHeaderExtensionIds(content)) {
      if (std::find(merged.begin(), merged.end(), id) == merged.end()) merged.push_back(id);
    }
  }
  return merged;
}

RTCError JsepTransportController::ValidateContent(const cricket::ContentInfo& content) const {
  const cricket::MediaContentDescription* media = content.media_description();
  if (config_.rtcp_mux_policy == kRtcpMuxPolicyRequire &&
      content.type == cricket::MediaProtocolType::kRtp && media != nullptr &&
      !media->rtcp_mux()) {
    return RTCError(RTCErrorType::INVALID_PARAMETER,
                    "The m= section:" + content.name +
                        " is invalid. RTCP-MUX is not enabled when it is required.");
  }
  return RTCError::OK();
}

bool JsepTransportController::IsBundled(const std::string& mid) const {
  return bundle_group_ && bundle_group_->HasContentName(mid);
}

void JsepTransportController::HandleRejectedContent(const cricket::ContentInfo& content) {
  RemoveTransportForMid(content.name);
  if (bundle_group_ && bundle_group_->FirstContentName() &&
      *bundle_group_->FirstContentName() == content.name) {
    for (const std::string& mid : bundle_group_->content_names()) RemoveTransportForMid(mid);
    bundle_group_.reset();
  } else if (bundle_group_ && bundle_group_->HasContentName(content.name)) {
    bundle_group_->RemoveContentName(content.name);
    if (!bundle_group_->FirstContentName()) bundle_group_.reset();
  }
  MaybeDestroyJsepTransport(content.name);
}

bool JsepTransportController::HandleBundledContent(const cricket::ContentInfo& content) {
  cricket::JsepTransport* tag = GetJsepTransportByName(*bundle_group_->FirstContentName());
  if (tag == nullptr || !SetTransportForMid(content.name, tag)) return false;
  MaybeDestroyJsepTransport(content.name);
  return true;
}

cricket::IceRole JsepTransportController::DetermineIceRole(cricket::JsepTransport* transport,
                                                           const cricket::TransportInfo& info,
                                                           SdpType type, bool local) const {
  cricket::IceRole role = ice_role_;
  const cricket::TransportDescription& td = info.description;
  if (local) {
    const cricket::JsepTransportDescription* remote = transport->remote_description();
    const cricket::JsepTransportDescription* previous = transport->local_description();
    if (remote && remote->transport_desc.ice_mode == cricket::ICEMODE_LITE &&
        role == cricket::ICEROLE_CONTROLLED && td.ice_mode == cricket::ICEMODE_FULL) {
      role = cricket::ICEROLE_CONTROLLING;
    }
    if (config_.redetermine_role_on_ice_restart && previous &&
        (previous->transport_desc.ice_ufrag != td.ice_ufrag ||
         previous->transport_desc.ice_pwd != td.ice_pwd) &&
        (!remote || remote->transport_desc.ice_mode != cricket::ICEMODE_LITE)) {
      role = type == SdpType::kOffer ? cricket::ICEROLE_CONTROLLING : cricket::ICEROLE_CONTROLLED;
    }
  } else {
    const cricket::JsepTransportDescription* mine = transport->local_description();
    if (role == cricket::ICEROLE_CONTROLLED && td.ice_mode == cricket::ICEMODE_LITE) {
      role = cricket::ICEROLE_CONTROLLING;
    }
    if (mine && mine->transport_desc.ice_mode == cricket::ICEMODE_LITE &&
        role == cricket::ICEROLE_CONTROLLING && td.ice_mode == cricket::ICEMODE_FULL) {
      role = cricket::ICEROLE_CONTROLLED;
    }
  }
  return role;
}

void JsepTransportController::SetIceRole_n(cricket::IceRole role) {
  ice_role_ = role;
  for (cricket::DtlsTransportInternal* dtls : GetDtlsTransports()) {
    dtls->get_ice_transport()->SetIceRole(role);
  }
}

RTCError JsepTransportController::VerifyCandidates(
    const std::vector<cricket::Candidate>& candidates) const {
  for (const cricket::Candidate& c : candidates) {
    const rtc::SocketAddress& address = c.address();
    if (address.IsNil() || address.IsAnyIP()) {
      return RTCError(RTCErrorType::INVALID_PARAMETER, "candidate has address of zero");
    }
    if (c.protocol() == "tcp" && (c.tcptype() == "active" || address.port() == 0)) continue;
    if (address.port() < 1024) {
      if (address.port() != 80 && address.port() != 443) {
        return RTCError(RTCErrorType::INVALID_PARAMETER,
                        "candidate has port below 1024, but not 80 or 443");
      }
      if (address.IsPrivateIP()) {
        return RTCError(RTCErrorType::INVALID_PARAMETER,
                        "candidate has port of 80 or 443 with private IP address");
      }
    }
  }
  return RTCError::OK();
}

RTCError JsepTransportController::RemoveRemoteCandidates(
    const std::vector<cricket::Candidate>& candidates) {
  return OnNetwork<RTCError>("webrtc::JsepTransportController::RemoveRemoteCandidates", [&] {
    RTCError verified = VerifyCandidates(candidates);
    if (!verified.ok()) return verified;
    std::map<std::string, std::vector<cricket::Candidate>> by_name;
    for (const cricket::Candidate& c : candidates) {
      if (c.transport_name().empty()) {
        RTC_LOG(LS_ERROR) << "Not removing candidate because it does not have a transport name "
                             "set: "
                          << c.ToSensitiveString();
        continue;
      }
      by_name[c.transport_name()].push_back(c);
    }
    for (const auto& [name, list] : by_name) {
      cricket::JsepTransport* t = GetJsepTransportByName(name);
      if (t == nullptr) {
        RTC_LOG(LS_WARNING) << "Not removing candidate because the JsepTransport doesn't exist.";
        continue;
      }
      for (const cricket::Candidate& c : list) {
        cricket::DtlsTransportInternal* d =
            c.component() == 1 ? t->rtp_dtls_transport() : t->rtcp_dtls_transport();
        if (d) d->get_ice_transport()->RemoveRemoteCandidate(c);
      }
    }
    return RTCError::OK();
  });
}

// ---- configuration ----

void JsepTransportController::SetIceConfig(const cricket::IceConfig& config) {
  OnNetwork<void>("webrtc::JsepTransportController::SetIceConfig", [&] {
    ice_config_ = config;
    for (cricket::DtlsTransportInternal* dtls : GetDtlsTransports()) {
      dtls->get_ice_transport()->SetIceConfig(config);
    }
  });
}

bool JsepTransportController::SetLocalCertificate(
    const rtc::scoped_refptr<rtc::RTCCertificate>& certificate) {
  return OnNetwork<bool>("webrtc::JsepTransportController::SetLocalCertificate", [&] {
    if (certificate_ || !certificate) return false;
    certificate_ = certificate;
    for (const auto& [name, transport] : name_to_transport_) {
      transport->SetLocalCertificate(certificate);
    }
    for (cricket::DtlsTransportInternal* dtls : GetDtlsTransports()) {
      dtls->set_local_certificate(certificate);
    }
    return true;
  });
}

void JsepTransportController::SetActiveResetSrtpParams(bool active_reset) {
  OnNetwork<void>("webrtc::JsepTransportController::SetActiveResetSrtpParams", [&] {
    RTC_LOG(LS_INFO) << "Updating the active_reset_srtp_params for JsepTransportController: "
                     << (active_reset ? 1 : 0);
    config_.active_reset_srtp_params = active_reset;
    for (const auto& [name, transport] : name_to_transport_) {
      transport->SetActiveResetSrtpParams(active_reset);
    }
  });
}

bool JsepTransportController::NeedsIceRestart(const std::string& transport_name) const {
  cricket::JsepTransport* t = GetJsepTransportByName(transport_name);
  return t != nullptr && t->needs_ice_restart();
}

void JsepTransportController::SetNeedsIceRestartFlag() {
  for (const auto& [name, transport] : name_to_transport_) transport->SetNeedsIceRestartFlag();
}

void JsepTransportController::SetConnId(const std::string& conn_id) {
  OnNetwork<void>("webrtc::JsepTransportController::SetConnId",
                  [&] { config_.conn_id = conn_id; });
}

void JsepTransportController::SetRtpTransportsEnabled(bool enabled) {
  OnNetwork<void>("webrtc::JsepTransportController::SetRtpTransportsEnabled", [&] {
    for (const auto& [name, transport] : name_to_transport_) {
      transport->rtp_transport()->set_transport_enabled(enabled);
    }
  });
}

void JsepTransportController::set_rtp_transport_config(bool cache_until_ready,
                                                       bool read_stream_start) {
  OnNetwork<void>("webrtc::JsepTransportController::set_rtp_transport_config", [&] {
    config_.rtp_transport_config.cache_until_ready = cache_until_ready;
    config_.rtp_transport_config.read_stream_start = read_stream_start;
    for (const auto& [name, transport] : name_to_transport_) {
      ConfigureRtpTransport(transport->rtp_transport());
    }
  });
}

// ---- transport events ----

template <class F>
void JsepTransportController::PostToSignaling(F&& f) {
  if (signaling_thread_ == nullptr) {
    f();
    return;
  }
  invoker_.AsyncInvoke<void>(RTC_FROM_HERE, signaling_thread_, std::forward<F>(f));
}

void JsepTransportController::ConnectDtlsTransportEvents(cricket::DtlsTransportInternal* dtls) {
  dtls->set_bound_to_controller(true);
  if (!dtls->SignalSwitchDtlsTransport.is_empty()) return;
  dtls->SignalSwitchDtlsTransport.connect(this, &JsepTransportController::OnSwitchDtlsTransport);
  dtls->SignalTransportSwitched.connect(this, &JsepTransportController::OnRtpTransportSwitched);
  dtls->SignalTransportDestroyed.connect(this, &JsepTransportController::OnTransportDestroyed_n);
  dtls->SignalWritableState.connect(this, &JsepTransportController::OnTransportWritableState_n);
  dtls->SignalReceivingState.connect(this, &JsepTransportController::OnTransportReceivingState_n);
  dtls->handshake_error_event.connect(this, &JsepTransportController::OnDtlsHandshakeError);
  cricket::IceTransportInternal* ice = dtls->get_ice_transport();
  ice->SignalGatheringState.connect(this, &JsepTransportController::OnTransportGatheringState_n);
  ice->SignalCandidateGathered.connect(this,
                                       &JsepTransportController::OnTransportCandidateGathered_n);
  ice->SignalCandidatesRemoved.connect(this,
                                       &JsepTransportController::OnTransportCandidatesRemoved_n);
  ice->SignalRoleConflict.connect(this, &JsepTransportController::OnTransportRoleConflict_n);
  ice->SignalStateChanged.connect(this, &JsepTransportController::OnTransportStateChanged_n);
  ice->SignalIceTransportStateChanged.connect(this,
                                              &JsepTransportController::OnTransportStateChanged_n);
  ice->SignalIceMediaStateChanged.connect(
      this, &JsepTransportController::OnTransportIceMediaStateChanged_n);
}

void JsepTransportController::OnDtlsSrtpState(cricket::DtlsTransportInternal* /*transport*/,
                                              cricket::DtlsState /*state*/) {
  UpdateAggregateStates_n();
}

void JsepTransportController::OnTransportWritableState_n(rtc::PacketTransportInternal* transport) {
  RTC_LOG(LS_INFO) << " Transport " << transport->transport_name() << " writability changed to "
                   << (transport->writable() ? 1 : 0) << ".";
  UpdateAggregateStates_n();
}

void JsepTransportController::OnTransportReceivingState_n(rtc::PacketTransportInternal*) {
  UpdateAggregateStates_n();
}

void JsepTransportController::OnDtlsHandshakeError(rtc::SSLHandshakeError error) {
  SignalDtlsHandshakeError(static_cast<int>(error));
}

void JsepTransportController::OnSwitchDtlsTransport(
    cricket::DtlsTransportInternal* old_transport,
    const std::shared_ptr<cricket::DtlsTransportInternal>& next) {
  cricket::JsepTransport* stack = GetJsepTransportByName(old_transport->transport_name());
  if (stack == nullptr) {
    RTC_LOG(LS_ERROR) << "OnSwitchDtlsTransport can not find: "
                      << old_transport->transport_name();
    return;
  }
  RtpTransport* rtp = stack->rtp_transport();
  if (rtp->rtp_packet_transport() == next.get()) {
    RTC_LOG(LS_WARNING)
        << "OnSwitchDtlsTransport: new transport is the same as the original one, ignore it!";
    return;
  }
  old_transport->set_bound_to_controller(false);
  rtp->SetRtpPacketTransport(next.get());
  stack->SwitchDtlsTransport(next);
  ConnectDtlsTransportEvents(next.get());
  auto* srtp = dynamic_cast<SrtpTransport*>(rtp);
  int suite = 0;
  std::vector<uint8_t> send_key;
  std::vector<uint8_t> recv_key;
  if (srtp && next->HasSrtpKeys() && next->GetSrtpKeys(&suite, &send_key, &recv_key)) {
    RTC_LOG(LS_INFO) << "OnSwitchDtlsTransport: took over the send key";
    RTC_LOG(LS_INFO) << "OnSwitchDtlsTransport: took over the receive key";
    srtp->ResetParamsWithoutNotify();
    srtp->SetRtpParams(suite, send_key.data(), static_cast<int>(send_key.size()), {}, suite,
                       recv_key.data(), static_cast<int>(recv_key.size()), {});
  }
  OPENSSL_cleanse(send_key.data(), send_key.size());
  OPENSSL_cleanse(recv_key.data(), recv_key.size());
}

void JsepTransportController::OnMediaTransportStateChanged_n() {
  SignalMediaTransportStateChanged();
  UpdateAggregateStates_n();
}

int JsepTransportController::GetMediaTransportState(const std::string& mid) const {
  const cricket::JsepTransport* stack = GetJsepTransportForMid(mid);
  return stack ? stack->media_transport_state() : 0;
}

void JsepTransportController::OnRtpTransportSwitched(int type) {
  transport_switched_to_p2p_ = type == 1;
  RTC_LOG(LS_INFO) << "OnRtpTransportSwitched: Transport switched to "
                   << (transport_switched_to_p2p_ ? "p2p" : "sfu");
  const bool p2p = transport_switched_to_p2p_;
  PostToSignaling([this, p2p] { SignalRtpTransportSwitched(p2p); });
}

void JsepTransportController::OnTransportDestroyed_n(rtc::PacketTransportInternal* transport) {
  if (transport == nullptr) return;
  cricket::JsepTransport* stack = GetJsepTransportByName(transport->transport_name());
  if (stack == nullptr) return;
  RtpTransport* rtp = stack->rtp_transport();
  if (rtp->rtp_packet_transport() == transport) {
    rtp->SetRtpPacketTransport(nullptr);
    RTC_LOG(LS_INFO) << "JsepTransportController set rtp packet transport to nullptr";
  } else {
    RTC_LOG(LS_INFO) << "JsepTransportController::OnTransportDestroyed_n unmatched";
  }
}

void JsepTransportController::OnTransportGatheringState_n(cricket::IceTransportInternal*) {
  UpdateAggregateStates_n();
}

void JsepTransportController::OnTransportCandidateGathered_n(
    cricket::IceTransportInternal* transport, const cricket::Candidate& candidate) {
  if (candidate.type() == "prflx") return;
  const std::string name = transport->transport_name();
  std::vector<cricket::Candidate> list = {candidate};
  PostToSignaling([this, name, list] { SignalIceCandidatesGathered(name, list); });
}

void JsepTransportController::OnTransportCandidatesRemoved_n(
    cricket::IceTransportInternal*, const cricket::Candidates& candidates) {
  std::vector<cricket::Candidate> list = candidates;
  PostToSignaling([this, list] { SignalIceCandidatesRemoved(list); });
}

void JsepTransportController::OnTransportRoleConflict_n(cricket::IceTransportInternal*) {
  const cricket::IceRole reversed = ice_role_ == cricket::ICEROLE_CONTROLLING
                                        ? cricket::ICEROLE_CONTROLLED
                                        : cricket::ICEROLE_CONTROLLING;
  RTC_LOG(LS_INFO) << "Got role conflict; switching to "
                   << (reversed == cricket::ICEROLE_CONTROLLING ? "controlling" : "controlled")
                   << " role.";
  SetIceRole_n(reversed);
}

void JsepTransportController::OnTransportStateChanged_n(cricket::IceTransportInternal* transport) {
  if (transport_switched_to_p2p_) {
    RTC_LOG(LS_INFO) << "P2P transport state changed, skip updating aggregate state!";
    return;
  }
  RTC_LOG(LS_INFO) << transport->transport_name() << " Transport " << transport->component()
                   << " state changed. Check if state is complete.";
  UpdateAggregateStates_n();
}

void JsepTransportController::OnTransportIceMediaStateChanged_n(cricket::IceTransportInternal*,
                                                                int a, int b) {
  PostToSignaling([this, a, b] { SignalIceMediaState(a, b); });
}

void JsepTransportController::UpdateAggregateStates_n() {
  const std::vector<cricket::DtlsTransportInternal*> all = GetDtlsTransports();
  const size_t n = all.size();
  bool any_failed = false;
  bool any_gathering = false;
  bool all_connected = n > 0;
  bool all_completed = n > 0;
  bool all_done_gathering = n > 0;
  int ice_counts[7] = {0, 0, 0, 0, 0, 0, 0};
  int dtls_counts[5] = {0, 0, 0, 0, 0};
  for (cricket::DtlsTransportInternal* d : all) {
    cricket::IceTransportInternal* i = d->get_ice_transport();
    any_failed = any_failed || i->GetState() == cricket::IceTransportState::STATE_FAILED ||
                 d->get_dtls_state() == cricket::DtlsState::kFailed;
    all_connected = all_connected && d->is_strongly_writable();
    all_completed = all_completed && d->is_strongly_writable() &&
                    i->GetState() == cricket::IceTransportState::STATE_COMPLETED &&
                    i->GetIceRole() == cricket::ICEROLE_CONTROLLING &&
                    i->gathering_state() == cricket::kIceGatheringComplete;
    any_gathering = any_gathering || i->gathering_state() != cricket::kIceGatheringNew;
    all_done_gathering = all_done_gathering && i->gathering_state() == cricket::kIceGatheringComplete;
    ++dtls_counts[static_cast<int>(d->get_dtls_state())];
    ++ice_counts[static_cast<int>(i->GetIceTransportState())];
  }
  const int total = static_cast<int>(n);
  // Legacy: 0 connecting, 1 failed, 2 connected, 3 completed.
  const int legacy = any_failed ? 1 : all_completed ? 3 : all_connected ? 2 : 0;
  if (legacy != ice_connection_state_) {
    ice_connection_state_ = legacy;
    PostToSignaling([this, legacy] { SignalIceConnectionState(legacy); });
  }
  // Standardized: 0 new, 1 checking, 2 connected, 3 completed, 4 failed, 5 disconnected.
  const int& i_new = ice_counts[0];
  const int& i_checking = ice_counts[1];
  const int& i_connected = ice_counts[2];
  const int& i_completed = ice_counts[3];
  const int& i_failed = ice_counts[4];
  const int& i_disconnected = ice_counts[5];
  const int& i_closed = ice_counts[6];
  int standard;
  if (i_failed > 0) {
    standard = 4;
  } else if (i_disconnected > 0) {
    standard = 5;
  } else if (i_new + i_closed == total) {
    standard = 0;
  } else if (i_new + i_checking > 0) {
    standard = 1;
  } else if (i_completed + i_closed == total) {
    standard = 3;
  } else if (i_connected + i_completed + i_closed == total) {
    standard = 2;
  } else {
    standard = 0;
  }
  if (standard != standardized_ice_connection_state_) {
    standardized_ice_connection_state_ = standard;
    PostToSignaling([this, standard] { SignalStandardizedIceConnectionState(standard); });
  }
  // Peer connection: 0 new, 1 connecting, 2 connected, 3 disconnected, 4 failed.
  const int& d_new = dtls_counts[0];
  const int& d_connecting = dtls_counts[1];
  const int& d_connected = dtls_counts[2];
  const int& d_closed = dtls_counts[3];
  const int& d_failed = dtls_counts[4];
  const int t = 2 * total;
  int combined;
  if (i_failed + d_failed > 0) {
    combined = 4;
  } else if (i_disconnected > 0) {
    combined = 3;
  } else if (i_new + d_new + i_closed + d_closed == t) {
    combined = 0;
  } else if (i_new + d_new + d_connecting + i_checking > 0) {
    combined = 1;
  } else if (i_connected + d_connected + i_completed + i_closed + d_closed == t) {
    combined = 2;
  } else {
    combined = 0;
  }
  if (combined != combined_connection_state_) {
    combined_connection_state_ = combined;
    PostToSignaling([this, combined] { SignalConnectionState(combined); });
  }
  const int gathering = all_done_gathering ? 2 : any_gathering ? 1 : 0;
  if (gathering != ice_gathering_state_) {
    ice_gathering_state_ = gathering;
    PostToSignaling([this, gathering] { SignalIceGatheringState(gathering); });
  }
}

}  // namespace webrtc
