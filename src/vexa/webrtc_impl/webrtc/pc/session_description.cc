#include "src/vexa/webrtc_impl/webrtc/pc/session_description.h"

#include <algorithm>

namespace webrtc {

RtpTransceiverDirection DirectionFromSendRecv(bool send, bool recv) {
  if (send && recv) return RtpTransceiverDirection::kSendRecv;
  if (send) return RtpTransceiverDirection::kSendOnly;
  if (recv) return RtpTransceiverDirection::kRecvOnly;
  return RtpTransceiverDirection::kInactive;
}

}  // namespace webrtc

namespace cricket {

const char kSimSsrcGroupSemantics[] = "SIM";
const char kFidSsrcGroupSemantics[] = "FID";
const char kFecFrSsrcGroupSemantics[] = "FEC-FR";
const char ICE_OPTION_TRICKLE[] = "trickle";
const char ICE_OPTION_RENOMINATION[] = "renomination";
const char GROUP_TYPE_BUNDLE[] = "BUNDLE";

const char kMediaProtocolAvpf[] = "RTP/AVPF";
const char kMediaProtocolSavpf[] = "RTP/SAVPF";
const char kMediaProtocolDtlsSavpf[] = "UDP/TLS/RTP/SAVPF";
const char kMediaProtocolSctp[] = "SCTP";
const char kMediaProtocolDtlsSctp[] = "DTLS/SCTP";
const char kMediaProtocolUdpDtlsSctp[] = "UDP/DTLS/SCTP";
const char kMediaProtocolTcpDtlsSctp[] = "TCP/DTLS/SCTP";

const char kGoogleSctpDataCodecName[] = "google-sctp-data";
const char kGoogleRtpDataCodecName[] = "google-data";
const char kCodecParamPort[] = "x-google-port";
const char kComfortNoiseCodecName[] = "CN";
const char kFlexfecCodecName[] = "flexfec-03";

std::vector<SimulcastLayer> SimulcastLayerList::GetAllLayers() const {
  std::vector<SimulcastLayer> all;
  for (const auto& alternatives : list_) all.insert(all.end(), alternatives.begin(), alternatives.end());
  return all;
}

bool StreamParams::has_ssrc(uint32_t ssrc) const {
  return std::find(ssrcs.begin(), ssrcs.end(), ssrc) != ssrcs.end();
}

const SsrcGroup* StreamParams::get_ssrc_group(const std::string& semantics) const {
  for (const SsrcGroup& group : ssrc_groups) {
    if (group.has_semantics(semantics)) return &group;
  }
  return nullptr;
}

const char* ConnectionRoleToText(ConnectionRole role) {
  switch (role) {
    case CONNECTIONROLE_ACTIVE: return "active";
    case CONNECTIONROLE_PASSIVE: return "passive";
    case CONNECTIONROLE_ACTPASS: return "actpass";
    case CONNECTIONROLE_HOLDCONN: return "holdconn";
    case CONNECTIONROLE_NONE: break;
  }
  return "";
}

TransportDescription::TransportDescription(const TransportDescription& other)
    : transport_options(other.transport_options),
      ice_ufrag(other.ice_ufrag),
      ice_pwd(other.ice_pwd),
      ice_mode(other.ice_mode),
      connection_role(other.connection_role),
      identity_fingerprint(other.identity_fingerprint
                               ? std::make_unique<rtc::SSLFingerprint>(*other.identity_fingerprint)
                               : nullptr) {}

TransportDescription& TransportDescription::operator=(const TransportDescription& other) {
  if (this == &other) return *this;
  TransportDescription copy(other);
  transport_options = std::move(copy.transport_options);
  ice_ufrag = std::move(copy.ice_ufrag);
  ice_pwd = std::move(copy.ice_pwd);
  ice_mode = copy.ice_mode;
  connection_role = copy.connection_role;
  identity_fingerprint = std::move(copy.identity_fingerprint);
  return *this;
}

bool TransportDescription::HasOption(const std::string& option) const {
  return std::find(transport_options.begin(), transport_options.end(), option) !=
         transport_options.end();
}

bool TransportDescription::operator==(const TransportDescription& other) const {
  if (transport_options != other.transport_options || ice_ufrag != other.ice_ufrag ||
      ice_pwd != other.ice_pwd || ice_mode != other.ice_mode ||
      connection_role != other.connection_role) {
    return false;
  }
  if (!identity_fingerprint || !other.identity_fingerprint) {
    return !identity_fingerprint && !other.identity_fingerprint;
  }
  return *identity_fingerprint == *other.identity_fingerprint;
}

bool MediaContentDescription::Equals(const MediaContentDescription& o) const {
  return type() == o.type() && protocol_ == o.protocol_ &&
         connection_address_ == o.connection_address_ &&
         connection_address_.port() == o.connection_address_.port() &&
         bandwidth_ == o.bandwidth_ && direction_ == o.direction_ && rtcp_mux_ == o.rtcp_mux_ &&
         rtcp_reduced_size_ == o.rtcp_reduced_size_ && conference_mode_ == o.conference_mode_ &&
         cryptos_ == o.cryptos_ && extensions_ == o.extensions_ &&
         extmap_allow_mixed_ == o.extmap_allow_mixed_ && send_streams_ == o.send_streams_ &&
         receive_stream_ == o.receive_stream_ && simulcast_ == o.simulcast_ &&
         fec_type_ == o.fec_type_ && rsfec_version_ == o.rsfec_version_ &&
         content_role_ == o.content_role_;
}

bool DataContentDescription::Equals(const MediaContentDescription& other) const {
  return MediaContentDescriptionImpl<DataCodec>::Equals(other) &&
         use_sctpmap_ == static_cast<const DataContentDescription&>(other).use_sctpmap_;
}

ContentInfo::ContentInfo(const ContentInfo& other)
    : name(other.name),
      type(other.type),
      rejected(other.rejected),
      bundle_only(other.bundle_only),
      description(other.description ? other.description->Clone() : nullptr) {}

ContentInfo& ContentInfo::operator=(const ContentInfo& other) {
  if (this != &other) *this = ContentInfo(other);
  return *this;
}

bool ContentInfo::operator==(const ContentInfo& other) const {
  if (name != other.name || type != other.type || rejected != other.rejected ||
      bundle_only != other.bundle_only) {
    return false;
  }
  if (!description || !other.description) return !description && !other.description;
  return description->Equals(*other.description);
}

bool ContentGroup::HasContentName(const std::string& name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

void ContentGroup::AddContentName(const std::string& name) {
  if (!HasContentName(name)) names_.push_back(name);
}

bool ContentGroup::RemoveContentName(const std::string& name) {
  auto it = std::find(names_.begin(), names_.end(), name);
  if (it == names_.end()) return false;
  names_.erase(it);
  return true;
}

std::unique_ptr<SessionDescription> SessionDescription::Clone() const {
  return std::make_unique<SessionDescription>(*this);
}

const ContentInfo* SessionDescription::GetContentByName(const std::string& name) const {
  for (const ContentInfo& content : contents_) {
    if (content.name == name) return &content;
  }
  return nullptr;
}

ContentInfo* SessionDescription::GetContentByName(const std::string& name) {
  for (ContentInfo& content : contents_) {
    if (content.name == name) return &content;
  }
  return nullptr;
}

const MediaContentDescription* SessionDescription::GetContentDescriptionByName(
    const std::string& name) const {
  const ContentInfo* content = GetContentByName(name);
  return content ? content->media_description() : nullptr;
}

void SessionDescription::AddContent(const std::string& name, MediaProtocolType type,
                                    bool rejected, bool bundle_only,
                                    std::unique_ptr<MediaContentDescription> description) {
  ContentInfo content;
  content.name = name;
  content.type = type;
  content.rejected = rejected;
  content.bundle_only = bundle_only;
  content.description = std::move(description);
  if (extmap_allow_mixed_ && content.description) {
    content.description->set_extmap_allow_mixed_enum(kSession);
  }
  contents_.push_back(std::move(content));
}

const TransportInfo* SessionDescription::GetTransportInfoByName(const std::string& name) const {
  for (const TransportInfo& info : transport_infos_) {
    if (info.content_name == name) return &info;
  }
  return nullptr;
}

TransportInfo* SessionDescription::GetTransportInfoByName(const std::string& name) {
  for (TransportInfo& info : transport_infos_) {
    if (info.content_name == name) return &info;
  }
  return nullptr;
}

const TransportDescription* SessionDescription::GetTransportDescriptionByName(
    const std::string& name) const {
  const TransportInfo* info = GetTransportInfoByName(name);
  return info ? &info->description : nullptr;
}

const ContentGroup* SessionDescription::GetGroupByName(const std::string& semantics) const {
  for (const ContentGroup& group : groups_) {
    if (group.semantics() == semantics) return &group;
  }
  return nullptr;
}

void SessionDescription::RemoveGroupByName(const std::string& semantics) {
  groups_.erase(std::remove_if(groups_.begin(), groups_.end(),
                               [&](const ContentGroup& g) { return g.semantics() == semantics; }),
                groups_.end());
}

void SessionDescription::set_extmap_allow_mixed(bool v) {
  extmap_allow_mixed_ = v;
  for (ContentInfo& content : contents_) {
    MediaContentDescription* media = content.media_description();
    if (media == nullptr || media->extmap_allow_mixed_enum() == kMedia) continue;
    media->force_extmap_allow_mixed_enum(v ? kSession : kNo);
  }
}

bool SessionDescription::operator==(const SessionDescription& other) const {
  return contents_ == other.contents_ && transport_infos_ == other.transport_infos_ &&
         groups_ == other.groups_ && msid_supported_ == other.msid_supported_ &&
         msid_signaling_ == other.msid_signaling_ &&
         extmap_allow_mixed_ == other.extmap_allow_mixed_;
}

const ContentInfo* FirstContentOfType(const SessionDescription* sdesc, MediaType type) {
  if (sdesc == nullptr) return nullptr;
  for (const ContentInfo& content : sdesc->contents()) {
    if (content.media_description() && content.media_description()->type() == type) {
      return &content;
    }
  }
  return nullptr;
}

const MediaContentDescription* FirstDescriptionOfType(const SessionDescription* sdesc,
                                                      MediaType type) {
  const ContentInfo* content = FirstContentOfType(sdesc, type);
  return content ? content->media_description() : nullptr;
}

namespace {
bool OneOf(const std::string& p, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (p == n) return true;
  }
  return false;
}
}  // namespace

bool IsDtlsRtpProtocol(const std::string& p) {
  return OneOf(p, {"UDP/TLS/RTP/SAVPF", "TCP/TLS/RTP/SAVPF", "UDP/TLS/RTP/SAVP",
                   "TCP/TLS/RTP/SAVP"});
}
bool IsPlainRtpProtocol(const std::string& p) {
  return OneOf(p, {"RTP/SAVPF", "RTP/AVPF", "RTP/SAVP", "RTP/AVP"});
}
bool IsDtlsSctpProtocol(const std::string& p) {
  return OneOf(p, {kMediaProtocolDtlsSctp, kMediaProtocolUdpDtlsSctp, kMediaProtocolTcpDtlsSctp});
}
bool IsPlainSctpProtocol(const std::string& p) { return p == kMediaProtocolSctp; }
bool IsRtpLikeProtocol(const std::string& p) {
  return p.empty() || p.find("RTP/") != std::string::npos;
}
bool IsSctpLikeProtocol(const std::string& p) {
  return p.find("DTLS/SCTP") != std::string::npos || p.find("SCTP") != std::string::npos;
}

}  // namespace cricket
