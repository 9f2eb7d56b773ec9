#include "src/vexa/webrtc_impl/webrtc/pc/sdp_writer.h"

#include <absl/strings/match.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <set>

#include "rtc/signaling/signaling_json.h"
#include "src/vexa/webrtc_impl/webrtc/pc/rid_simulcast.h"
#include "webrtc/rtc_base/logging.h"

namespace webrtc {
namespace {

using cricket::AudioContentDescription;
using cricket::Candidate;
using cricket::ContentInfo;
using cricket::DataContentDescription;
using cricket::MediaContentDescription;
using cricket::SessionDescription;
using cricket::StreamParams;
using cricket::TransportDescription;
using cricket::VideoContentDescription;

constexpr char kCrlf[] = "\r\n";

void AddLine(std::string& out, const std::string& line) {
  out += line;
  out += kCrlf;
}

std::string AddressText(const rtc::SocketAddress& address) {
  if (!rtc::IPIsUnspec(address.ipaddr())) return address.ipaddr().ToString();
  return address.hostname();
}

// No host and no IP; the port alone does not make an address.
bool AddressIsNil(const rtc::SocketAddress& address) {
  return address.hostname().empty() && rtc::IPIsUnspec(address.ipaddr());
}

const char* CandidateTypeText(const std::string& type) {
  if (type == cricket::LOCAL_PORT_TYPE) return "host";
  if (type == cricket::STUN_PORT_TYPE) return "srflx";
  if (type == cricket::RELAY_PORT_TYPE) return "relay";
  if (type == cricket::PRFLX_PORT_TYPE) return "prflx";
  return nullptr;
}

// "candidate:..." fields; empty when the type cannot be written.
std::string CandidateValue(const Candidate& c, bool with_ufrag) {
  const char* type = CandidateTypeText(c.type());
  if (type == nullptr) return std::string();
  std::string text = "candidate:" + c.foundation() + " " + std::to_string(c.component()) + " " +
                     c.protocol() + " " + std::to_string(c.priority()) + " " +
                     AddressText(c.address()) + " " + std::to_string(c.address().port()) +
                     " typ " + type + " ";
  if (!c.related_address().IsNil()) {
    text += "raddr " + AddressText(c.related_address()) + " rport " +
            std::to_string(c.related_address().port()) + " ";
  }
  // An empty TCP type would make a line no reader accepts.
  if (c.protocol() == cricket::TCP_PROTOCOL_NAME && !c.tcptype().empty()) {
    text += "tcptype " + c.tcptype() + " ";
  }
  text += "generation " + std::to_string(c.generation());
  if (with_ufrag && !c.username().empty()) text += " ufrag " + c.username();
  if (c.network_id() > 0) text += " network-id " + std::to_string(c.network_id());
  if (c.network_cost() > 0) text += " network-cost " + std::to_string(c.network_cost());
  return text;
}

bool ParseIntParam(const cricket::Codec& codec, const char* name, int* out) {
  return codec.GetParam(name, out);
}

int SctpPort(const DataContentDescription& data) {
  for (const cricket::DataCodec& codec : data.codecs()) {
    if (!absl::EqualsIgnoreCase(codec.name, cricket::kGoogleSctpDataCodecName)) continue;
    int port = 0;
    if (codec.GetParam(cricket::kCodecParamPort, &port)) return port;
  }
  return cricket::kDefaultSctpPort;
}

void RtcpDefaultDestination(const JsepCandidateCollection* candidates, std::string* port,
                            std::string* address, std::string* type) {
  *port = "9";
  *address = "0.0.0.0";
  *type = "IP4";
  if (candidates == nullptr) return;
  int current_rank = 0;
  int current_family = AF_INET;
  for (size_t i = 0; i < candidates->count(); ++i) {
    const Candidate& c = candidates->at(i)->candidate();
    if (c.component() != 2 || c.protocol() != cricket::UDP_PROTOCOL_NAME) continue;
    int rank = 0;
    if (c.type() == cricket::LOCAL_PORT_TYPE) rank = 1;
    else if (c.type() == cricket::STUN_PORT_TYPE) rank = 2;
    else if (c.type() == cricket::RELAY_PORT_TYPE) rank = 3;
    const int family = c.address().family();
    if (rank <= current_rank && family == current_family) continue;
    if (family == AF_INET6 && current_family == AF_INET) continue;
    current_rank = rank;
    current_family = family;
    *port = std::to_string(c.address().port());
    *address = AddressText(c.address());
    *type = family == AF_INET6 ? "IP6" : "IP4";
  }
}

template <class C>
void WriteFeedbackAndFmtp(std::string& out, const C& codec) {
  const std::string pt = codec.id == -1 ? std::string("*") : std::to_string(codec.id);
  for (const cricket::FeedbackParam& fb : codec.feedback_params.params()) {
    std::string line = "a=rtcp-fb:" + pt + " " + fb.id();
    if (!fb.param().empty()) line += " " + fb.param();
    AddLine(out, line);
  }
  std::string fmtp;
  for (const auto& [key, value] : codec.params) {
    if (key == "ptime" || key == "maxptime") continue;
    if (!fmtp.empty()) fmtp += ';';
    fmtp += key + "=" + value;
  }
  if (!fmtp.empty()) AddLine(out, "a=fmtp:" + std::to_string(codec.id) + " " + fmtp);
}

void WriteCodecLines(std::string& out, const MediaContentDescription& media) {
  if (media.type() == cricket::MEDIA_TYPE_VIDEO) {
    for (const cricket::VideoCodec& codec :
         static_cast<const VideoContentDescription&>(media).codecs()) {
      if (codec.id != -1) {
        AddLine(out, "a=rtpmap:" + std::to_string(codec.id) + " " + codec.name + "/90000");
      }
      WriteFeedbackAndFmtp(out, codec);
    }
  } else if (media.type() == cricket::MEDIA_TYPE_AUDIO) {
    std::optional<int> minptime;
    std::vector<int> ptimes;
    std::vector<int> maxptimes;
    for (const cricket::AudioCodec& codec :
         static_cast<const AudioContentDescription&>(media).codecs()) {
      std::string line = "a=rtpmap:" + std::to_string(codec.id) + " " + codec.name + "/" +
                         std::to_string(codec.clockrate);
      if (codec.channels != 1) line += "/" + std::to_string(codec.channels);
      AddLine(out, line);
      WriteFeedbackAndFmtp(out, codec);
      int value = 0;
      if (ParseIntParam(codec, "minptime", &value)) {
        minptime = minptime ? std::max(*minptime, value) : value;
      }
      if (ParseIntParam(codec, "ptime", &value)) ptimes.push_back(value);
      if (ParseIntParam(codec, "maxptime", &value)) maxptimes.push_back(value);
    }
    std::optional<int> smallest_max;
    if (!maxptimes.empty()) {
      smallest_max = *std::min_element(maxptimes.begin(), maxptimes.end());
      AddLine(out, "a=maxptime:" + std::to_string(*smallest_max));
    }
    if (!ptimes.empty()) {
      int ptime = *std::min_element(ptimes.begin(), ptimes.end());
      if (smallest_max) ptime = std::min(ptime, *smallest_max);
      if (minptime) ptime = std::max(ptime, *minptime);
      AddLine(out, "a=ptime:" + std::to_string(ptime));
    }
  } else {
    for (const cricket::DataCodec& codec :
         static_cast<const DataContentDescription&>(media).codecs()) {
      AddLine(out, "a=rtpmap:" + std::to_string(codec.id) + " " + codec.name + "/" +
                       std::to_string(codec.clockrate));
    }
  }
}

void WriteRtpAttributes(std::string& out, const MediaContentDescription& media,
                        int msid_signaling) {
  if (media.extmap_allow_mixed_enum() == cricket::kMedia) AddLine(out, "a=extmap-allow-mixed");
  for (const RtpExtension& e : media.rtp_header_extensions()) {
    std::string line = "a=extmap:" + std::to_string(e.id) + " ";
    if (e.encrypt) line += std::string(RtpExtension::kEncryptHeaderExtensionsUri) + " ";
    AddLine(out, line + e.uri);
  }
  switch (media.direction()) {
    case RtpTransceiverDirection::kSendOnly: AddLine(out, "a=sendonly"); break;
    case RtpTransceiverDirection::kRecvOnly: AddLine(out, "a=recvonly"); break;
    case RtpTransceiverDirection::kInactive: AddLine(out, "a=inactive"); break;
    default: AddLine(out, "a=sendrecv"); break;
  }
  if (msid_signaling & cricket::kMsidSignalingMediaSection) {
    if (media.streams().size() == 1) {
      const StreamParams& track = media.streams()[0];
      if (track.stream_ids.empty()) {
        AddLine(out, "a=msid:- " + track.id);
      } else {
        // An empty stream id would make a line no reader accepts; "-"
        // stands for no stream.
        for (const std::string& stream_id : track.stream_ids) {
          AddLine(out, "a=msid:" + (stream_id.empty() ? std::string("-") : stream_id) + " " +
                           track.id);
        }
      }
    } else if (media.streams().size() > 1) {
      RTC_LOG(LS_WARNING) << "Trying to serialize Unified Plan SDP with more than one track in "
                             "a media section. Omitting 'a=msid'.";
    }
  }
  if (media.rtcp_mux()) AddLine(out, "a=rtcp-mux");
  if (media.rtcp_reduced_size()) AddLine(out, "a=rtcp-rsize");
  if (media.conference_mode()) AddLine(out, "a=x-google-flag:conference");
  for (const cricket::CryptoParams& crypto : media.cryptos()) {
    AddLine(out, WriteCryptoAttribute(crypto));
  }
  WriteCodecLines(out, media);
  for (const StreamParams& track : media.streams()) {
    for (const cricket::SsrcGroup& group : track.ssrc_groups) {
      if (group.ssrcs.empty()) continue;
      std::string line = "a=ssrc-group:" + group.semantics;
      for (uint32_t ssrc : group.ssrcs) line += " " + std::to_string(ssrc);
      AddLine(out, line);
    }
    const std::string stream = track.stream_ids.empty() ? std::string("-") : track.stream_ids[0];
    // "msid:" takes at most two blank-separated ids: ids with blanks (which
    // other lines can carry) would make a line no reader accepts.
    const bool msid_fits =
        stream.find(' ') == std::string::npos && track.id.find(' ') == std::string::npos;
    for (uint32_t ssrc : track.ssrcs) {
      const std::string prefix = "a=ssrc:" + std::to_string(ssrc) + " ";
      AddLine(out, prefix + "cname:" + track.cname);
      if (msid_signaling & cricket::kMsidSignalingSsrcAttribute) {
        if (msid_fits) AddLine(out, prefix + "msid:" + stream + " " + track.id);
        AddLine(out, prefix + "mslabel:" + stream);
        AddLine(out, prefix + "label:" + track.id);
      }
    }
    for (const cricket::RidDescription& rid : track.rids) {
      AddLine(out, "a=rid:" + cricket::WriteRidValue(rid));
    }
    RTC_LOG(LS_INFO) << "contentType = " << track.content_type;
    if (track.content_type == 1) AddLine(out, "a=content:main");
    else if (track.content_type == 2) AddLine(out, "a=content:slides");
  }
  if (media.receive_stream()) {
    for (const cricket::RidDescription& rid : media.receive_stream()->rids) {
      AddLine(out, "a=rid:" + cricket::WriteRidValue(rid));
    }
  }
  if (media.HasSimulcast()) {
    AddLine(out, "a=simulcast:" + cricket::WriteSimulcastValue(media.simulcast_description()));
  }
}

void WriteMediaSection(std::string& out, const ContentInfo& content,
                       const SessionDescription& desc, const JsepCandidateCollection* candidates) {
  const MediaContentDescription* media = content.media_description();
  if (media == nullptr) return;
  const std::string& protocol = media->protocol();
  const bool is_rtp = cricket::IsRtpLikeProtocol(protocol);
  const bool is_sctp = cricket::IsSctpLikeProtocol(protocol);
  const char* kind = media->type() == cricket::MEDIA_TYPE_AUDIO   ? "audio"
                     : media->type() == cricket::MEDIA_TYPE_VIDEO ? "video"
                                                                  : "application";
  std::string formats;
  if (media->type() == cricket::MEDIA_TYPE_AUDIO) {
    for (const auto& c : static_cast<const AudioContentDescription*>(media)->codecs()) {
      formats += " " + std::to_string(c.id);
    }
  } else if (media->type() == cricket::MEDIA_TYPE_VIDEO) {
    for (const auto& c : static_cast<const VideoContentDescription*>(media)->codecs()) {
      formats += " " + std::to_string(c.id);
    }
  } else {
    const auto* data = static_cast<const DataContentDescription*>(media);
    if (is_sctp) {
      formats = data->use_sctpmap() ? " " + std::to_string(SctpPort(*data)) : " webrtc-datachannel";
    } else {
      for (const auto& c : data->codecs()) formats += " " + std::to_string(c.id);
    }
  }
  if (formats.empty()) formats = " 0";
  const rtc::SocketAddress& address = media->connection_address();
  std::string port = "9";
  if (content.rejected || content.bundle_only) {
    port = "0";
  } else if (!AddressIsNil(address)) {
    port = std::to_string(address.port());
  }
  AddLine(out, std::string("m=") + kind + " " + port + " " + protocol + formats);
  if (AddressIsNil(address)) {
    AddLine(out, "c=IN IP4 0.0.0.0");
  } else {
    AddLine(out, std::string("c=IN ") + (address.family() == AF_INET ? "IP4 " : "IP6 ") +
                     AddressText(address));
  }
  if (media->bandwidth() >= 1000) {
    AddLine(out, "b=AS:" + std::to_string(media->bandwidth() / 1000));
  }
  if (content.bundle_only) AddLine(out, "a=bundle-only");
  if (is_rtp) {
    std::string rtcp_port, rtcp_address, rtcp_type;
    RtcpDefaultDestination(candidates, &rtcp_port, &rtcp_address, &rtcp_type);
    AddLine(out, "a=rtcp:" + rtcp_port + " IN " + rtcp_type + " " + rtcp_address);
  }
  if (candidates != nullptr) {
    for (size_t i = 0; i < candidates->count(); ++i) {
      const std::string value = CandidateValue(candidates->at(i)->candidate(), false);
      if (!value.empty()) AddLine(out, "a=" + value);
    }
  }
  if (const TransportDescription* t = desc.GetTransportDescriptionByName(content.name)) {
    if (!t->ice_ufrag.empty()) AddLine(out, "a=ice-ufrag:" + t->ice_ufrag);
    if (!t->ice_pwd.empty()) AddLine(out, "a=ice-pwd:" + t->ice_pwd);
    if (!t->transport_options.empty()) {
      std::string line = "a=ice-options:";
      for (size_t i = 0; i < t->transport_options.size(); ++i) {
        if (i > 0) line += ' ';
        line += t->transport_options[i];
      }
      AddLine(out, line);
    }
    if (t->identity_fingerprint) {
      AddLine(out, "a=fingerprint:" + t->identity_fingerprint->algorithm + " " +
                       t->identity_fingerprint->GetRfc4572Fingerprint());
      if (t->connection_role != cricket::CONNECTIONROLE_NONE) {
        AddLine(out, std::string("a=setup:") + cricket::ConnectionRoleToText(t->connection_role));
      }
    }
  }
  AddLine(out, "a=mid:" + content.name);
  if (is_sctp && media->type() == cricket::MEDIA_TYPE_DATA) {
    const auto* data = static_cast<const DataContentDescription*>(media);
    const std::string sctp_port = std::to_string(SctpPort(*data));
    AddLine(out, data->use_sctpmap() ? "a=sctpmap:" + sctp_port + " webrtc-datachannel 1024"
                                     : "a=sctp-port:" + sctp_port);
  } else if (is_rtp) {
    WriteRtpAttributes(out, *media, desc.msid_signaling());
  }
}

}  // namespace

std::string WriteCryptoAttribute(const cricket::CryptoParams& crypto) {
  std::string line = "a=crypto:" + std::to_string(crypto.tag) + " " + crypto.cipher_suite + " " +
                     crypto.key_params;
  if (!crypto.session_params.empty()) line += " " + crypto.session_params;
  return line;
}

std::string WriteSdpTextForLog(const JsepSessionDescription& jdesc) {
  return vedodado::signaling::MaskCredentialsText(WriteSdpText(jdesc));
}

std::string WriteSdpCandidate(const cricket::Candidate& candidate) {
  return CandidateValue(candidate, true);
}

std::string WriteSdpText(const JsepSessionDescription& jdesc) {
  const SessionDescription* desc = jdesc.description();
  if (desc == nullptr) return std::string();
  std::string out;
  out.reserve(2048);
  AddLine(out, "v=0");
  const std::string id = jdesc.session_id().empty() ? "0" : jdesc.session_id();
  const std::string version = jdesc.session_version().empty() ? "0" : jdesc.session_version();
  AddLine(out, "o=- " + id + " " + version + " IN IP4 127.0.0.1");
  AddLine(out, "s=-");
  AddLine(out, "t=0 0");
  AddLine(out, "a=pli-relay");
  AddLine(out, "a=vexa-exts:rscp");
  if (const cricket::ContentGroup* bundle = desc->GetGroupByName(cricket::GROUP_TYPE_BUNDLE)) {
    std::string line = "a=group:BUNDLE";
    for (const std::string& name : bundle->content_names()) line += " " + name;
    AddLine(out, line);
  }
  if (desc->extmap_allow_mixed()) AddLine(out, "a=extmap-allow-mixed");
  std::set<std::string> stream_ids;
  for (cricket::MediaType type : {cricket::MEDIA_TYPE_AUDIO, cricket::MEDIA_TYPE_VIDEO}) {
    if (const MediaContentDescription* media = cricket::FirstDescriptionOfType(desc, type)) {
      for (const StreamParams& track : media->streams()) {
        stream_ids.insert(track.stream_ids.begin(), track.stream_ids.end());
      }
    }
  }
  std::string semantic = "a=msid-semantic: WMS";
  for (const std::string& s : stream_ids) semantic += " " + s;
  AddLine(out, semantic);
  for (const cricket::TransportInfo& info : desc->transport_infos()) {
    if (info.description.ice_mode == cricket::ICEMODE_LITE) {
      AddLine(out, "a=ice-lite");
      break;
    }
  }
  bool rsfec = false;
  for (size_t i = 0; i < desc->contents().size(); ++i) {
    const ContentInfo& content = desc->contents()[i];
    WriteMediaSection(out, content, *desc, jdesc.candidates(i));
    if (content.media_description() &&
        content.media_description()->fec_type() == cricket::kFecReedSolomon) {
      rsfec = true;
    }
  }
  if (rsfec) {
    AddLine(out, "a=hxfec-type:rsfec");
    AddLine(out, "a=rsfec-version:1");
  }
  return out;
}

}  // namespace webrtc
