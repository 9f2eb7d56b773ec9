#pragma once

// The session-description object model: contents (media sections) with their
// media descriptions, transport descriptions, content groups, stream records,
// RID and simulcast records and SDES crypto records. Plain values; a session
// description copies deeply through Clone.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "p2p/base/ice_transport_internal.h"
#include "src/vexa/base/webrtc/media/base/codec.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rtp_extension.h"
#include "webrtc/api/media_types.h"
#include "webrtc/api/rtp_transceiver_direction.h"
#include "webrtc/rtc_base/socket_address.h"
#include "webrtc/rtc_base/ssl_fingerprint.h"

namespace webrtc {


inline bool DirectionSends(RtpTransceiverDirection d) {
  return d == RtpTransceiverDirection::kSendRecv || d == RtpTransceiverDirection::kSendOnly;
}
inline bool DirectionReceives(RtpTransceiverDirection d) {
  return d == RtpTransceiverDirection::kSendRecv || d == RtpTransceiverDirection::kRecvOnly;
}
RtpTransceiverDirection DirectionFromSendRecv(bool send, bool recv);

}  // namespace webrtc

namespace cricket {

// SDES crypto attribute (RFC 4568). `key_params` carries key material and is
// never logged.
struct CryptoParams {
  int tag = 0;
  std::string cipher_suite;
  std::string key_params;
  std::string session_params;
  bool operator==(const CryptoParams&) const = default;
};

extern const char kSimSsrcGroupSemantics[];     // "SIM"
extern const char kFidSsrcGroupSemantics[];     // "FID"
extern const char kFecFrSsrcGroupSemantics[];   // "FEC-FR"

struct SsrcGroup {
  SsrcGroup() = default;
  SsrcGroup(std::string semantics, std::vector<uint32_t> ssrcs)
      : semantics(std::move(semantics)), ssrcs(std::move(ssrcs)) {}
  bool has_semantics(const std::string& s) const { return semantics == s && !ssrcs.empty(); }
  bool operator==(const SsrcGroup&) const = default;

  std::string semantics;
  std::vector<uint32_t> ssrcs;
};

enum class RidDirection { kSend, kReceive };

// One a=rid line (RFC 8851): id, direction, payload types and restrictions.
struct RidDescription {
  RidDescription() = default;
  RidDescription(std::string rid, RidDirection direction)
      : rid(std::move(rid)), direction(direction) {}
  bool operator==(const RidDescription&) const = default;

  std::string rid;
  RidDirection direction = RidDirection::kSend;
  std::vector<int> payload_types;
  std::map<std::string, std::string> restrictions;
};

struct SimulcastLayer {
  SimulcastLayer() = default;
  SimulcastLayer(std::string rid, bool is_paused) : rid(std::move(rid)), is_paused(is_paused) {}
  bool operator==(const SimulcastLayer&) const = default;

  std::string rid;
  bool is_paused = false;
};

// Layers in priority order; each entry is a list of alternatives.
class SimulcastLayerList {
 public:
  void AddLayer(const SimulcastLayer& layer) { list_.push_back({layer}); }
  void AddLayerWithAlternatives(const std::vector<SimulcastLayer>& layers) {
    list_.push_back(layers);
  }
  bool empty() const { return list_.empty(); }
  size_t size() const { return list_.size(); }
  const std::vector<SimulcastLayer>& operator[](size_t i) const { return list_[i]; }
  std::vector<std::vector<SimulcastLayer>>::const_iterator begin() const { return list_.begin(); }
  std::vector<std::vector<SimulcastLayer>>::const_iterator end() const { return list_.end(); }
  std::vector<std::vector<SimulcastLayer>>& mutable_list() { return list_; }
  // Alternatives flattened, in order.
  std::vector<SimulcastLayer> GetAllLayers() const;
  bool operator==(const SimulcastLayerList&) const = default;

 private:
  std::vector<std::vector<SimulcastLayer>> list_;
};

// a=simulcast (RFC 8853).
struct SimulcastDescription {
  bool empty() const { return send_layers.empty() && receive_layers.empty(); }
  bool operator==(const SimulcastDescription&) const = default;

  SimulcastLayerList send_layers;
  SimulcastLayerList receive_layers;
};

// One track of a media section: SSRCs (RFC 5576) or RIDs.
struct StreamParams {
  bool has_ssrcs() const { return !ssrcs.empty(); }
  uint32_t first_ssrc() const { return ssrcs.empty() ? 0 : ssrcs[0]; }
  bool has_ssrc(uint32_t ssrc) const;
  void add_ssrc(uint32_t ssrc) { ssrcs.push_back(ssrc); }
  const SsrcGroup* get_ssrc_group(const std::string& semantics) const;
  bool has_rids() const { return !rids.empty(); }
  std::string first_stream_id() const { return stream_ids.empty() ? std::string() : stream_ids[0]; }
  bool operator==(const StreamParams&) const = default;

  std::string groupid;
  std::string id;
  std::vector<uint32_t> ssrcs;
  std::vector<SsrcGroup> ssrc_groups;
  std::string cname;
  std::vector<std::string> stream_ids;
  std::vector<RidDescription> rids;
  // RFC 4796 content value of the track: 0 none, 1 main, 2 slides, 3 speaker,
  // 4 sl, 5 alt.
  uint32_t content_type = 0;
};
using StreamParamsVec = std::vector<StreamParams>;

enum ConnectionRole {
  CONNECTIONROLE_NONE = 0,
  CONNECTIONROLE_ACTIVE,
  CONNECTIONROLE_PASSIVE,
  CONNECTIONROLE_ACTPASS,
  CONNECTIONROLE_HOLDCONN,
};
// "active", "passive", "actpass", "holdconn"; empty for none.
const char* ConnectionRoleToText(ConnectionRole role);

extern const char ICE_OPTION_TRICKLE[];       // "trickle"
extern const char ICE_OPTION_RENOMINATION[];  // "renomination"

// ICE credentials, options and DTLS identity of one content. `ice_pwd` is
// never logged.
struct TransportDescription {
  TransportDescription() = default;
  TransportDescription(const TransportDescription& other);
  TransportDescription& operator=(const TransportDescription& other);
  bool HasOption(const std::string& option) const;
  bool operator==(const TransportDescription& other) const;

  std::vector<std::string> transport_options;
  std::string ice_ufrag;
  std::string ice_pwd;
  IceMode ice_mode = ICEMODE_FULL;
  ConnectionRole connection_role = CONNECTIONROLE_NONE;
  std::unique_ptr<rtc::SSLFingerprint> identity_fingerprint;
};

struct TransportInfo {
  TransportInfo() = default;
  TransportInfo(std::string content_name, TransportDescription description)
      : content_name(std::move(content_name)), description(std::move(description)) {}
  bool operator==(const TransportInfo&) const = default;

  std::string content_name;
  TransportDescription description;
};

enum class MediaProtocolType { kRtp, kSctp };

// Extmap-allow-mixed (RFC 8285) of a content.
enum ExtmapAllowMixed { kNo = 0, kSession = 1, kMedia = 2 };

constexpr int kAutoBandwidth = -1;

// FEC scheme of a section.
enum FecType { kFecNone = -1, kFecUlp = 0, kFecReedSolomon = 1 };

class MediaContentDescription {
 public:
  virtual ~MediaContentDescription() = default;
  virtual MediaType type() const = 0;
  virtual std::unique_ptr<MediaContentDescription> Clone() const = 0;
  // Same kind and every member equal, codecs included.
  virtual bool Equals(const MediaContentDescription& other) const;

  const std::string& protocol() const { return protocol_; }
  void set_protocol(const std::string& protocol) { protocol_ = protocol; }
  webrtc::RtpTransceiverDirection direction() const { return direction_; }
  void set_direction(webrtc::RtpTransceiverDirection d) { direction_ = d; }
  bool rtcp_mux() const { return rtcp_mux_; }
  void set_rtcp_mux(bool mux) { rtcp_mux_ = mux; }
  bool rtcp_reduced_size() const { return rtcp_reduced_size_; }
  void set_rtcp_reduced_size(bool v) { rtcp_reduced_size_ = v; }
  int bandwidth() const { return bandwidth_; }
  void set_bandwidth(int bandwidth) { bandwidth_ = bandwidth; }
  bool conference_mode() const { return conference_mode_; }
  void set_conference_mode(bool v) { conference_mode_ = v; }
  const rtc::SocketAddress& connection_address() const { return connection_address_; }
  void set_connection_address(const rtc::SocketAddress& a) { connection_address_ = a; }

  const std::vector<CryptoParams>& cryptos() const { return cryptos_; }
  void AddCrypto(const CryptoParams& params) { cryptos_.push_back(params); }
  void set_cryptos(const std::vector<CryptoParams>& cryptos) { cryptos_ = cryptos; }

  const std::vector<webrtc::RtpExtension>& rtp_header_extensions() const { return extensions_; }
  void set_rtp_header_extensions(const std::vector<webrtc::RtpExtension>& e) {
    extensions_ = e;
    extensions_set_ = true;
  }
  void AddRtpHeaderExtension(const webrtc::RtpExtension& e) {
    extensions_.push_back(e);
    extensions_set_ = true;
  }
  bool rtp_header_extensions_set() const { return extensions_set_; }

  ExtmapAllowMixed extmap_allow_mixed_enum() const { return extmap_allow_mixed_; }
  // Never lowers session level to media level.
  void set_extmap_allow_mixed_enum(ExtmapAllowMixed v) {
    if (v == kMedia && extmap_allow_mixed_ == kSession) return;
    extmap_allow_mixed_ = v;
  }
  void force_extmap_allow_mixed_enum(ExtmapAllowMixed v) { extmap_allow_mixed_ = v; }

  const StreamParamsVec& streams() const { return send_streams_; }
  StreamParamsVec& mutable_streams() { return send_streams_; }
  void AddStream(const StreamParams& stream) { send_streams_.push_back(stream); }
  const std::optional<StreamParams>& receive_stream() const { return receive_stream_; }
  void set_receive_stream(const StreamParams& s) { receive_stream_ = s; }

  const SimulcastDescription& simulcast_description() const { return simulcast_; }
  void set_simulcast_description(const SimulcastDescription& s) { simulcast_ = s; }
  bool HasSimulcast() const { return !simulcast_.empty(); }

  int fec_type() const { return fec_type_; }
  void set_fec_type(int v) { fec_type_ = v; }
  int rsfec_version() const { return rsfec_version_; }
  void set_rsfec_version(int v) { rsfec_version_ = v; }
  int content_role() const { return content_role_; }
  void set_content_role(int v) { content_role_ = v; }

  // Codec list access independent of the kind.
  virtual bool has_codecs() const = 0;

 protected:
  MediaContentDescription() = default;
  MediaContentDescription(const MediaContentDescription&) = default;

 private:
  std::string protocol_;
  rtc::SocketAddress connection_address_;
  int bandwidth_ = kAutoBandwidth;
  webrtc::RtpTransceiverDirection direction_ = webrtc::RtpTransceiverDirection::kSendRecv;
  bool rtcp_mux_ = false;
  bool rtcp_reduced_size_ = false;
  bool conference_mode_ = false;
  std::vector<CryptoParams> cryptos_;
  std::vector<webrtc::RtpExtension> extensions_;
  bool extensions_set_ = false;
  ExtmapAllowMixed extmap_allow_mixed_ = kNo;
  StreamParamsVec send_streams_;
  std::optional<StreamParams> receive_stream_;
  SimulcastDescription simulcast_;
  int fec_type_ = kFecReedSolomon;
  int rsfec_version_ = -1;
  int content_role_ = 0;
};

template <class C>
class MediaContentDescriptionImpl : public MediaContentDescription {
 public:
  using CodecType = C;
  const std::vector<C>& codecs() const { return codecs_; }
  std::vector<C>& mutable_codecs() { return codecs_; }
  void set_codecs(const std::vector<C>& codecs) { codecs_ = codecs; }
  void AddCodec(const C& codec) { codecs_.push_back(codec); }
  void AddCodecs(const std::vector<C>& codecs) {
    codecs_.insert(codecs_.end(), codecs.begin(), codecs.end());
  }
  bool HasCodec(int id) const {
    for (const C& c : codecs_) {
      if (c.id == id) return true;
    }
    return false;
  }
  bool has_codecs() const override { return !codecs_.empty(); }
  bool Equals(const MediaContentDescription& other) const override {
    if (!MediaContentDescription::Equals(other)) return false;
    return codecs_ == static_cast<const MediaContentDescriptionImpl<C>&>(other).codecs_;
  }

 private:
  std::vector<C> codecs_;
};

class AudioContentDescription : public MediaContentDescriptionImpl<AudioCodec> {
 public:
  MediaType type() const override { return MEDIA_TYPE_AUDIO; }
  std::unique_ptr<MediaContentDescription> Clone() const override {
    return std::make_unique<AudioContentDescription>(*this);
  }
};

class VideoContentDescription : public MediaContentDescriptionImpl<VideoCodec> {
 public:
  MediaType type() const override { return MEDIA_TYPE_VIDEO; }
  std::unique_ptr<MediaContentDescription> Clone() const override {
    return std::make_unique<VideoContentDescription>(*this);
  }
};

class DataContentDescription : public MediaContentDescriptionImpl<DataCodec> {
 public:
  MediaType type() const override { return MEDIA_TYPE_DATA; }
  std::unique_ptr<MediaContentDescription> Clone() const override {
    return std::make_unique<DataContentDescription>(*this);
  }
  bool Equals(const MediaContentDescription& other) const override;
  bool use_sctpmap() const { return use_sctpmap_; }
  void set_use_sctpmap(bool v) { use_sctpmap_ = v; }

 private:
  bool use_sctpmap_ = true;
};

// One m= section.
struct ContentInfo {
  ContentInfo() = default;
  ContentInfo(const ContentInfo& other);
  ContentInfo& operator=(const ContentInfo& other);
  ContentInfo(ContentInfo&&) = default;
  ContentInfo& operator=(ContentInfo&&) = default;
  bool operator==(const ContentInfo& other) const;

  const MediaContentDescription* media_description() const { return description.get(); }
  MediaContentDescription* media_description() { return description.get(); }

  std::string name;  // the MID
  MediaProtocolType type = MediaProtocolType::kRtp;
  bool rejected = false;
  bool bundle_only = false;
  std::unique_ptr<MediaContentDescription> description;
};
using ContentInfos = std::vector<ContentInfo>;

extern const char GROUP_TYPE_BUNDLE[];  // "BUNDLE"

// a=group (RFC 5888): semantics and content names without repeats.
class ContentGroup {
 public:
  explicit ContentGroup(std::string semantics) : semantics_(std::move(semantics)) {}
  const std::string& semantics() const { return semantics_; }
  const std::vector<std::string>& content_names() const { return names_; }
  const std::string* FirstContentName() const { return names_.empty() ? nullptr : &names_[0]; }
  bool HasContentName(const std::string& name) const;
  void AddContentName(const std::string& name);
  bool RemoveContentName(const std::string& name);
  bool operator==(const ContentGroup&) const = default;

 private:
  std::string semantics_;
  std::vector<std::string> names_;
};
using ContentGroups = std::vector<ContentGroup>;

// Msid signalling bits.
constexpr int kMsidSignalingNotUsed = 0;
constexpr int kMsidSignalingMediaSection = 1;
constexpr int kMsidSignalingSsrcAttribute = 2;

class SessionDescription {
 public:
  SessionDescription() = default;
  SessionDescription(const SessionDescription&) = default;
  SessionDescription& operator=(const SessionDescription&) = default;

  std::unique_ptr<SessionDescription> Clone() const;

  const ContentInfos& contents() const { return contents_; }
  ContentInfos& contents() { return contents_; }
  const ContentInfo* GetContentByName(const std::string& name) const;
  ContentInfo* GetContentByName(const std::string& name);
  const MediaContentDescription* GetContentDescriptionByName(const std::string& name) const;
  // Takes the description; a session-level extmap-allow-mixed flag gives the
  // content the session mode.
  void AddContent(const std::string& name, MediaProtocolType type, bool rejected,
                  bool bundle_only, std::unique_ptr<MediaContentDescription> description);
  void AddContent(const std::string& name, MediaProtocolType type, bool rejected,
                  std::unique_ptr<MediaContentDescription> description) {
    AddContent(name, type, rejected, false, std::move(description));
  }

  const std::vector<TransportInfo>& transport_infos() const { return transport_infos_; }
  std::vector<TransportInfo>& transport_infos() { return transport_infos_; }
  void AddTransportInfo(const TransportInfo& info) { transport_infos_.push_back(info); }
  const TransportInfo* GetTransportInfoByName(const std::string& name) const;
  TransportInfo* GetTransportInfoByName(const std::string& name);
  const TransportDescription* GetTransportDescriptionByName(const std::string& name) const;

  const ContentGroups& groups() const { return groups_; }
  const ContentGroup* GetGroupByName(const std::string& semantics) const;
  bool HasGroup(const std::string& semantics) const { return GetGroupByName(semantics) != nullptr; }
  void AddGroup(const ContentGroup& group) { groups_.push_back(group); }
  void RemoveGroupByName(const std::string& semantics);

  bool msid_supported() const { return msid_supported_; }
  void set_msid_supported(bool v) { msid_supported_ = v; }
  int msid_signaling() const { return msid_signaling_; }
  void set_msid_signaling(int v) { msid_signaling_ = v; }
  bool extmap_allow_mixed() const { return extmap_allow_mixed_; }
  // Also sets every content: session level when set, none when cleared;
  // a media-level content keeps its mode.
  void set_extmap_allow_mixed(bool v);
  void set_extmap_allow_mixed_flag_only(bool v) { extmap_allow_mixed_ = v; }

  bool operator==(const SessionDescription& other) const;

 private:
  ContentInfos contents_;
  std::vector<TransportInfo> transport_infos_;
  ContentGroups groups_;
  bool msid_supported_ = true;
  int msid_signaling_ = kMsidSignalingSsrcAttribute;
  bool extmap_allow_mixed_ = false;
};

// First content whose media description has this type; null when none.
const ContentInfo* FirstContentOfType(const SessionDescription* sdesc, MediaType type);
const MediaContentDescription* FirstDescriptionOfType(const SessionDescription* sdesc,
                                                      MediaType type);
inline const ContentInfo* GetFirstAudioContent(const SessionDescription* s) {
  return FirstContentOfType(s, MEDIA_TYPE_AUDIO);
}
inline const ContentInfo* GetFirstVideoContent(const SessionDescription* s) {
  return FirstContentOfType(s, MEDIA_TYPE_VIDEO);
}
inline const ContentInfo* GetFirstDataContent(const SessionDescription* s) {
  return FirstContentOfType(s, MEDIA_TYPE_DATA);
}

// Media protocol names.
extern const char kMediaProtocolAvpf[];         // "RTP/AVPF"
extern const char kMediaProtocolSavpf[];        // "RTP/SAVPF"
extern const char kMediaProtocolDtlsSavpf[];    // "UDP/TLS/RTP/SAVPF"
extern const char kMediaProtocolSctp[];         // "SCTP"
extern const char kMediaProtocolDtlsSctp[];     // "DTLS/SCTP"
extern const char kMediaProtocolUdpDtlsSctp[];  // "UDP/DTLS/SCTP"
extern const char kMediaProtocolTcpDtlsSctp[];  // "TCP/DTLS/SCTP"

bool IsDtlsRtpProtocol(const std::string& protocol);
bool IsPlainRtpProtocol(const std::string& protocol);
bool IsDtlsSctpProtocol(const std::string& protocol);
bool IsPlainSctpProtocol(const std::string& protocol);
// Empty, or contains "RTP/".
bool IsRtpLikeProtocol(const std::string& protocol);
// Contains "DTLS/SCTP" or "SCTP".
bool IsSctpLikeProtocol(const std::string& protocol);

extern const char kGoogleSctpDataCodecName[];  // "google-sctp-data"
extern const char kGoogleRtpDataCodecName[];   // "google-data"
extern const char kCodecParamPort[];           // "x-google-port"
extern const char kComfortNoiseCodecName[];    // "CN"
extern const char kFlexfecCodecName[];         // "flexfec-03"
constexpr int kGoogleSctpDataCodecPlType = 108;
constexpr int kDefaultSctpPort = 5000;

}  // namespace cricket
