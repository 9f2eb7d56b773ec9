#include "src/vexa/webrtc_impl/webrtc/pc/transport_description_factory.h"

#include "webrtc/api/transport/stun.h"
#include "webrtc/rtc_base/logging.h"

namespace cricket {

IceParameters IceCredentialsIterator::CreateRandomIceCredentials() {
  return IceParameters(CreateRandomIceString(kIceUfragLength),
                       CreateRandomIceString(kIcePwdLength), false);
}

IceParameters IceCredentialsIterator::GetIceCredentials() {
  if (pooled_.empty()) return CreateRandomIceCredentials();
  IceParameters credentials = pooled_.front();
  pooled_.pop_front();
  return credentials;
}

namespace {

void SetIceCredentialsAndOptions(const TransportOptions& options,
                                 const TransportDescription* current,
                                 IceCredentialsIterator* credentials, TransportDescription* out) {
  if (current == nullptr || options.ice_restart) {
    const IceParameters ice = credentials->GetIceCredentials();
    out->ice_ufrag = ice.ufrag;
    out->ice_pwd = ice.pwd;
  } else {
    out->ice_ufrag = current->ice_ufrag;
    out->ice_pwd = current->ice_pwd;
  }
  out->transport_options.push_back(ICE_OPTION_TRICKLE);
  if (options.enable_ice_renomination) out->transport_options.push_back(ICE_OPTION_RENOMINATION);
}

}  // namespace

bool TransportDescriptionFactory::SetSecurityInfo(TransportDescription* description,
                                                  ConnectionRole role) const {
  if (!certificate_) {
    RTC_LOG(LS_ERROR) << "Cannot create identity digest with no certificate";
    return false;
  }
  description->identity_fingerprint = rtc::SSLFingerprint::CreateFromCertificate(*certificate_);
  if (!description->identity_fingerprint) return false;
  description->connection_role = role;
  return true;
}

std::unique_ptr<TransportDescription> TransportDescriptionFactory::CreateOffer(
    const TransportOptions& options, const TransportDescription* current,
    IceCredentialsIterator* credentials) const {
  auto desc = std::make_unique<TransportDescription>();
  SetIceCredentialsAndOptions(options, current, credentials, desc.get());
  if (secure_ != SEC_DISABLED && !SetSecurityInfo(desc.get(), CONNECTIONROLE_ACTPASS)) {
    return nullptr;
  }
  return desc;
}

std::unique_ptr<TransportDescription> TransportDescriptionFactory::CreateAnswer(
    const TransportDescription* offer, const TransportOptions& options,
    bool require_transport_attributes, const TransportDescription* current,
    IceCredentialsIterator* credentials) const {
  if (offer == nullptr) {
    RTC_LOG(LS_WARNING) << "Failed to create TransportDescription answer because offer is NULL";
    return nullptr;
  }
  auto desc = std::make_unique<TransportDescription>();
  SetIceCredentialsAndOptions(options, current, credentials, desc.get());
  if (offer->identity_fingerprint) {
    if (secure_ != SEC_DISABLED) {
      const ConnectionRole role =
          options.prefer_passive_role ? CONNECTIONROLE_PASSIVE : CONNECTIONROLE_ACTIVE;
      if (!SetSecurityInfo(desc.get(), role)) return nullptr;
    } else if (require_transport_attributes) {
      RTC_LOG(LS_WARNING) << "Failed to create TransportDescription answer because of "
                             "incompatible security settings";
      return nullptr;
    }
  } else if (secure_ == SEC_REQUIRED) {
    RTC_LOG(LS_WARNING)
        << "Failed to create TransportDescription answer because of incompatible security "
           "settings";
    return nullptr;
  }
  return desc;
}

}  // namespace cricket
