#include "src/vexa/webrtc_impl/webrtc/pc/sdp_reader.h"

#include <absl/strings/match.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include "src/vexa/webrtc_impl/webrtc/pc/rid_simulcast.h"
#include "src/vexa/webrtc_impl/webrtc/pc/sdp_fields.h"
#include "webrtc/api/transport/stun.h"
#include "webrtc/rtc_base/logging.h"

namespace webrtc {
namespace {

using cricket::AudioCodec;
using cricket::AudioContentDescription;
using cricket::DataCodec;
using cricket::DataContentDescription;
using cricket::MediaContentDescription;
using cricket::RidDescription;
using cricket::SessionDescription;
using cricket::SimulcastDescription;
using cricket::SsrcGroup;
using cricket::StreamParams;
using cricket::TransportDescription;
using cricket::VideoCodec;
using cricket::VideoContentDescription;

using Fields = std::vector<std::string_view>;

// ------------------------------------------------------------ failures

// The line as it may appear in logs and error records: crypto lines up to
// their suite, ICE passwords as the attribute name, candidates up to "pwd".
std::string RedactedLine(std::string_view line) {
  if (cricket::SdpStartsWith(line, "a=crypto")) {
    size_t blank = line.find(' ');
    if (blank != std::string_view::npos) blank = line.find(' ', blank + 1);
    return std::string(line.substr(0, blank));
  }
  if (cricket::SdpStartsWith(line, "a=ice-pwd")) return "a=ice-pwd";
  const size_t pwd = line.find(" pwd ");
  if (pwd != std::string_view::npos && line.find("candidate") != std::string_view::npos) {
    return std::string(line.substr(0, pwd + 4));
  }
  return std::string(line);
}

bool Fail(std::string_view line, const std::string& description, SdpReadError* error) {
  const std::string safe = RedactedLine(line);
  RTC_LOG(LS_ERROR) << "Failed to parse: \"" << safe << "\". Reason: " << description;
  if (error != nullptr) {
    error->line = safe;
    error->description = description;
  }
  return false;
}

bool FailFieldCount(std::string_view line, int count, SdpReadError* error) {
  return Fail(line, "Expects " + std::to_string(count) + " fields.", error);
}

bool FailMinFieldCount(std::string_view line, int count, SdpReadError* error) {
  return Fail(line, "Expects at least " + std::to_string(count) + " fields.", error);
}

bool FailBadNumber(std::string_view line, std::string_view field, SdpReadError* error) {
  return Fail(line, "Invalid value: " + std::string(field) + ".", error);
}

// A failure that by design leaves the error record untouched.
bool FailSilently(const char* what) {
  RTC_LOG(LS_ERROR) << what;
  return false;
}

// The line at `pos`, up to its "\n" and without the "\r" before it.
std::string_view LineAt(std::string_view text, size_t pos) {
  if (pos >= text.size()) return {};
  size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(pos, end - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool FailExpectLine(std::string_view text, size_t pos, char type, std::string_view value,
                    SdpReadError* error) {
  return Fail(LineAt(text, pos),
              std::string("Expect line: ") + type + "=" + std::string(value), error);
}

// ------------------------------------------------------------- splitting


// Cuts at the first `c`, skipping further copies directly after it.
bool SplitFirst(std::string_view text, char c, std::string_view* first, std::string_view* second) {
  const size_t at = text.find(c);
  if (at == std::string_view::npos) return false;
  *first = text.substr(0, at);
  size_t rest = at + 1;
  while (rest < text.size() && text[rest] == c) ++rest;
  *second = text.substr(rest);
  return true;
}

// The value after "<...attribute>:"; the missing-value form on failure.
bool GetValue(std::string_view part, std::string_view attribute, std::string_view* value,
              SdpReadError* error) {
  std::string_view leading;
  if (!SplitFirst(part, ':', &leading, value) || !cricket::SdpEndsWith(leading, attribute)) {
    return Fail(part, "Failed to get the value of attribute: " + std::string(attribute), error);
  }
  return true;
}

// --------------------------------------------------------------- numbers

bool ReadInt64(std::string_view field, int64_t* out) {
  if (field.empty() || !((field[0] >= '0' && field[0] <= '9') || field[0] == '-')) return false;
  const char* end = field.data() + field.size();
  const auto result = std::from_chars(field.data(), end, *out, 10);
  return result.ec == std::errc() && result.ptr == end;
}

bool ReadInt32(std::string_view field, int* out) {
  int64_t v = 0;
  if (!ReadInt64(field, &v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

bool ReadUint32(std::string_view field, uint32_t* out) {
  int64_t v = 0;
  if (!ReadInt64(field, &v) || v < 0 || v > std::numeric_limits<uint32_t>::max()) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

bool ReadUint16(std::string_view field, uint16_t* out) {
  int64_t v = 0;
  if (!ReadInt64(field, &v) || v < 0 || v > 0xffff) return false;
  *out = static_cast<uint16_t>(v);
  return true;
}

bool ReadInt32Field(std::string_view line, std::string_view field, int* out, SdpReadError* e) {
  return ReadInt32(field, out) || FailBadNumber(line, field, e);
}

bool ReadUint32Field(std::string_view line, std::string_view field, uint32_t* out,
                     SdpReadError* e) {
  return ReadUint32(field, out) || FailBadNumber(line, field, e);
}

// A payload type in 0..127; out of range fails without an error record.
bool ReadPayloadType(std::string_view line, std::string_view field, int* out, SdpReadError* e) {
  if (!ReadInt32Field(line, field, out, e)) return false;
  if (*out < 0 || *out > 127) return FailSilently("Payload type out of range.");
  return true;
}

// ----------------------------------------------------------------- lines

bool IsValidLine(std::string_view line) {
  if (line.size() < 3) return false;
  if (line[0] < 'a' || line[0] > 'z' || line[1] != '=') return false;
  return line[2] != ' ' || line[0] == 's';
}

// Reads the line at `pos`; false (position kept) when there is no "\n" or
// the line is not valid.
bool GetLine(std::string_view text, size_t* pos, std::string_view* line) {
  if (*pos >= text.size()) return false;
  const size_t nl = text.find('\n', *pos);
  if (nl == std::string_view::npos) return false;
  std::string_view candidate = text.substr(*pos, nl - *pos);
  if (!candidate.empty() && candidate.back() == '\r') candidate.remove_suffix(1);
  if (!IsValidLine(candidate)) return false;
  *line = candidate;
  *pos = nl + 1;
  return true;
}

bool IsLineType(std::string_view text, size_t pos, char type) {
  return pos + 1 < text.size() && text[pos] == type && text[pos + 1] == '=';
}

bool GetLineWithType(std::string_view text, size_t* pos, char type, std::string_view* line) {
  return IsLineType(text, *pos, type) && GetLine(text, pos, line);
}

// The attribute name of an a= line: up to the first ":" or blank.
std::string_view AttributeName(std::string_view line) {
  if (!cricket::SdpStartsWith(line, "a=")) return {};
  const std::string_view rest = line.substr(2);
  return rest.substr(0, rest.find_first_of(": "));
}

bool HasAttribute(std::string_view line, std::string_view attribute) {
  if (!cricket::SdpStartsWith(line, "a=") || line.substr(2).substr(0, attribute.size()) != attribute) {
    return false;
  }
  const size_t end = 2 + attribute.size();
  return line.size() == end || line[end] == ':' || line[end] == ' ';
}

// ------------------------------------------------------ connection data

bool ParseConnectionData(std::string_view line, rtc::SocketAddress* addr, SdpReadError* e) {
  std::string_view before, rest;
  if (!SplitFirst(line, '=', &before, &rest)) {
    return Fail(line, "Failed to parse the network type.", e);
  }
  std::string_view network, remainder;
  if (!SplitFirst(rest, ' ', &network, &remainder) || network != "IN") {
    return Fail(line,
                "Failed to parse the connection data. The network type is not currently "
                "supported.",
                e);
  }
  std::string_view address_type, address;
  if (!SplitFirst(remainder, ' ', &address_type, &address)) {
    return Fail(line, "Failed to parse the address type.", e);
  }
  if (address.find('/') != std::string_view::npos) {
    return Fail(line, "Failed to parse the connection data. Multicast is not currently supported.",
                e);
  }
  rtc::IPAddress ip;
  const std::string address_text(address);
  if (rtc::IPFromString(address_text, &ip)) {
    if ((ip.family() == AF_INET && address_type != "IP4") ||
        (ip.family() == AF_INET6 && address_type != "IP6")) {
      *addr = rtc::SocketAddress();
      return Fail(line, "Failed to parse the connection data. The address type is mismatching.",
                  e);
    }
    addr->SetIP(ip);
  } else {
    addr->SetIP(address_text);
  }
  return true;
}

// ------------------------------------------------------------ candidates

bool ParseCandidateLine(std::string_view text, cricket::Candidate* out, SdpReadError* e,
                        bool raw) {
  std::string_view line = text;
  {
    size_t pos = 0;
    std::string_view first;
    if (GetLine(text, &pos, &first)) {
      if (pos < text.size()) return Fail(first, "Expect one line only", e);
      line = first;
    }
  }
  std::string_view body = line;
  if (cricket::SdpStartsWith(body, "a=")) body.remove_prefix(2);
  std::string_view head, value;
  if (!SplitFirst(body, ':', &head, &value) || head != "candidate") {
    return Fail(line, raw ? "Expect line: candidate:<candidate-str>" : "Expect line: a=candidate",
                e);
  }
  const Fields f = cricket::SplitSdpFields(value, ' ');
  if (f.size() < 8 || f[6] != "typ") return FailMinFieldCount(line, 8, e);
  int component = 0;
  uint32_t priority = 0;
  int port = 0;
  if (!ReadInt32Field(line, f[1], &component, e)) return false;
  if (!ReadUint32Field(line, f[3], &priority, e)) return false;
  if (!ReadInt32Field(line, f[5], &port, e)) return false;
  if (port < 0 || port > 65535) return Fail(line, "Invalid port number.", e);
  const std::string protocol = cricket::SdpAsciiLower(f[2]);
  if (protocol != "udp" && protocol != "tcp" && protocol != "ssltcp") {
    return Fail(line, "Unsupported transport type.", e);
  }
  std::string type;
  if (f[7] == "host") type = cricket::LOCAL_PORT_TYPE;
  else if (f[7] == "srflx") type = cricket::STUN_PORT_TYPE;
  else if (f[7] == "relay") type = cricket::RELAY_PORT_TYPE;
  else if (f[7] == "prflx") type = cricket::PRFLX_PORT_TYPE;
  else return Fail(line, "Unsupported candidate type.", e);

  size_t i = 8;
  rtc::SocketAddress related;
  std::string tcptype;
  if (f.size() >= i + 2 && f[i] == "raddr") {
    rtc::IPAddress ip;
    if (rtc::IPFromString(std::string(f[i + 1]), &ip)) related.SetIP(ip);
    else related.SetIP(std::string(f[i + 1]));
    i += 2;
  }
  if (f.size() >= i + 2 && f[i] == "rport") {
    int rport = 0;
    if (!ReadInt32Field(line, f[i + 1], &rport, e)) return false;
    if (rport < 0 || rport > 65535) return Fail(line, "Invalid port number.", e);
    related.SetPort(rport);
    i += 2;
  }
  if (f.size() >= i + 2 && f[i] == "tcptype") {
    tcptype = std::string(f[i + 1]);
    if (tcptype != "active" && tcptype != "passive" && tcptype != "so") {
      return Fail(line, "Invalid TCP candidate type.", e);
    }
    if (protocol != "tcp") return Fail(line, "Invalid non-TCP candidate", e);
    i += 2;
  }
  uint32_t generation = 0;
  std::string ufrag, pwd;
  uint16_t network_id = 0, network_cost = 0;
  for (; i + 1 < f.size(); i += 2) {
    const std::string_view name = f[i];
    const std::string_view v = f[i + 1];
    if (name == "generation") {
      if (!ReadUint32Field(line, v, &generation, e)) return false;
    } else if (name == "ufrag") {
      ufrag = std::string(v);
    } else if (name == "pwd") {
      pwd = std::string(v);
    } else if (name == "network-id") {
      if (!ReadUint16(v, &network_id)) return FailBadNumber(line, v, e);
    } else if (name == "network-cost") {
      if (!ReadUint16(v, &network_cost)) return FailBadNumber(line, v, e);
      network_cost = std::min<uint16_t>(network_cost, 999);
    }
  }
  rtc::SocketAddress address;
  rtc::IPAddress ip;
  if (rtc::IPFromString(std::string(f[4]), &ip)) address.SetIP(ip);
  else address.SetIP(std::string(f[4]));
  address.SetPort(port);
  cricket::Candidate c(component, protocol, address, priority, ufrag, pwd, type, generation,
                       std::string(f[0]), network_id, network_cost);
  c.set_related_address(related);
  c.set_tcptype(tcptype);
  *out = c;
  return true;
}

// ------------------------------------------------------- attribute readers

bool ParseExtmap(std::string_view line, RtpExtension* out, SdpReadError* e) {
  const Fields f = cricket::SplitSdpFields(line.substr(2), ' ');
  if (f.size() < 2) return FailMinFieldCount(line, 2, e);
  std::string_view value;
  if (!GetValue(f[0], "extmap", &value, e)) return false;
  const std::string_view id_text = cricket::SplitSdpFields(value, '/')[0];
  int id = 0;
  if (!ReadInt32Field(line, id_text, &id, e)) return false;
  std::string_view uri = f[1];
  bool encrypt = false;
  if (uri == RtpExtension::kEncryptHeaderExtensionsUri) {
    if (f.size() < 3) return FailMinFieldCount(line, 3, e);
    uri = f[2];
    if (uri == RtpExtension::kEncryptHeaderExtensionsUri) {
      return Fail(line, "Recursive encrypted header.", e);
    }
    encrypt = true;
  }
  *out = RtpExtension(std::string(uri), id, encrypt);
  return true;
}

bool ParseFingerprint(std::string_view line, std::unique_ptr<rtc::SSLFingerprint>* out,
                      SdpReadError* e) {
  if (!HasAttribute(line, "fingerprint")) return Fail(line, "Expect line: a=fingerprint", e);
  const Fields f = cricket::SplitSdpFields(line.substr(2), ' ');
  if (f.size() != 2) return FailFieldCount(line, 2, e);
  std::string_view algorithm;
  if (!GetValue(f[0], "fingerprint", &algorithm, e)) return false;
  auto fingerprint = rtc::SSLFingerprint::CreateUniqueFromRfc4572(
      cricket::SdpAsciiLower(algorithm), f[1]);
  if (!fingerprint) return Fail(line, "Failed to create fingerprint from the digest.", e);
  *out = std::move(fingerprint);
  return true;
}

bool ParseSetup(std::string_view line, cricket::ConnectionRole* role, SdpReadError* e) {
  const Fields f = cricket::SplitSdpFields(line.substr(2), ':');
  if (f.size() != 2) return FailFieldCount(line, 2, e);
  const std::string v = cricket::SdpAsciiLower(f[1]);
  if (v == "active") *role = cricket::CONNECTIONROLE_ACTIVE;
  else if (v == "passive") *role = cricket::CONNECTIONROLE_PASSIVE;
  else if (v == "actpass") *role = cricket::CONNECTIONROLE_ACTPASS;
  else if (v == "holdconn") *role = cricket::CONNECTIONROLE_HOLDCONN;
  else return Fail(line, "Invalid attribute value.", e);
  return true;
}

bool ParseGroup(std::string_view line, SessionDescription* desc, SdpReadError* e) {
  const Fields f = cricket::SplitSdpFields(line.substr(2), ' ');
  std::string_view semantics;
  if (!GetValue(f[0], "group", &semantics, e)) return false;
  cricket::ContentGroup group{std::string(semantics)};
  for (size_t i = 1; i < f.size(); ++i) group.AddContentName(std::string(f[i]));
  desc->AddGroup(group);
  return true;
}

bool ParseIceOptions(std::string_view line, std::vector<std::string>* options, SdpReadError* e) {
  std::string_view value;
  if (!GetValue(line, "ice-options", &value, e)) return false;
  for (std::string_view word : cricket::SplitSdpFields(value, ' ')) options->emplace_back(word);
  return true;
}

bool ParseCrypto(std::string_view line, MediaContentDescription* media, SdpReadError* e) {
  const Fields f = cricket::SplitSdpFields(line.substr(2), ' ');
  if (f.size() < 3) return FailMinFieldCount(line, 3, e);
  std::string_view tag_text;
  if (!GetValue(f[0], "crypto", &tag_text, e)) return false;
  cricket::CryptoParams crypto;
  if (!ReadInt32Field(line, tag_text, &crypto.tag, e)) return false;
  crypto.cipher_suite = std::string(f[1]);
  crypto.key_params = std::string(f[2]);
  if (f.size() > 3) crypto.session_params = std::string(f[3]);
  media->AddCrypto(crypto);
  return true;
}

// Applies `change` to the codec of payload type `pt` (a new one with only the
// id when missing), replacing it in place or appending it.
template <class C, class F>
void UpdateCodec(cricket::MediaContentDescriptionImpl<C>* media, int pt, F change) {
  for (C& codec : media->mutable_codecs()) {
    if (codec.id == pt) {
      change(codec);
      return;
    }
  }
  C codec;
  codec.id = pt;
  change(codec);
  media->AddCodec(codec);
}

template <class F>
void UpdateAudioOrVideoCodec(MediaContentDescription* media, int pt, F change) {
  if (media->type() == cricket::MEDIA_TYPE_AUDIO) {
    UpdateCodec(static_cast<AudioContentDescription*>(media), pt, change);
  } else if (media->type() == cricket::MEDIA_TYPE_VIDEO) {
    UpdateCodec(static_cast<VideoContentDescription*>(media), pt, change);
  }
}

std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\n";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(blanks);
  return s.substr(first, last - first + 1);
}

bool ParseFmtp(std::string_view line, MediaContentDescription* media, SdpReadError* e) {
  if (media->type() != cricket::MEDIA_TYPE_AUDIO && media->type() != cricket::MEDIA_TYPE_VIDEO) {
    return true;
  }
  std::string_view payload_part, params_text;
  if (!SplitFirst(line.substr(2), ' ', &payload_part, &params_text)) {
    return FailMinFieldCount(line, 2, e);
  }
  std::string_view pt_text;
  if (!GetValue(payload_part, "fmtp", &pt_text, e)) return false;
  int pt = 0;
  if (!ReadPayloadType(payload_part, pt_text, &pt, e)) return false;
  std::map<std::string, std::string> params;
  for (std::string_view piece : cricket::SplitSdpFields(params_text, ';')) {
    if (piece.find('=') == std::string_view::npos) continue;
    std::string_view name, value;
    SplitFirst(Trim(piece), '=', &name, &value);
    params[std::string(name)] = std::string(value);
  }
  UpdateAudioOrVideoCodec(media, pt, [&](cricket::Codec& codec) {
    for (const auto& [name, value] : params) codec.SetParam(name, value);
  });
  return true;
}

bool ParseRtcpFb(std::string_view line, MediaContentDescription* media, SdpReadError* e) {
  if (media->type() != cricket::MEDIA_TYPE_AUDIO && media->type() != cricket::MEDIA_TYPE_VIDEO) {
    return true;
  }
  const Fields f = cricket::SplitSdpFields(line, ' ');
  if (f.size() < 2) return Fail(line, "Failed to get the value of attribute: rtcp-fb", e);
  std::string_view pt_text;
  if (!GetValue(f[0], "rtcp-fb", &pt_text, e)) return false;
  int pt = -1;
  if (pt_text != "*" && !ReadPayloadType(line, pt_text, &pt, e)) return false;
  std::string param;
  for (size_t i = 2; i < f.size(); ++i) param += f[i];
  const cricket::FeedbackParam feedback{std::string(f[1]), param};
  UpdateAudioOrVideoCodec(media, pt,
                          [&](cricket::Codec& codec) { codec.AddFeedbackParam(feedback); });
  return true;
}

bool ParseRtpmap(std::string_view line, const std::vector<int>& payload_types,
                 MediaContentDescription* media, SdpReadError* e) {
  const Fields f = cricket::SplitSdpFields(line.substr(2), ' ');
  if (f.size() < 2) return FailMinFieldCount(line, 2, e);
  std::string_view pt_text;
  if (!GetValue(f[0], "rtpmap", &pt_text, e)) return false;
  int pt = 0;
  if (!ReadPayloadType(line, pt_text, &pt, e)) return false;
  if (std::find(payload_types.begin(), payload_types.end(), pt) == payload_types.end()) {
    RTC_LOG(LS_WARNING) << "Ignore rtpmap line that did not appear in the <fmt> of the m-line: "
                        << line;
    return true;
  }
  const Fields parts = cricket::SplitSdpFields(f[1], '/');
  if (parts.size() < 2 || parts.size() > 3) {
    return Fail(line,
                "Expected format \"<encoding name>/<clock rate>[/<encodingparameters>]\".", e);
  }
  const std::string name(parts[0]);
  int clockrate = 0;
  if (!ReadInt32Field(line, parts[1], &clockrate, e)) return false;
  if (media->type() == cricket::MEDIA_TYPE_VIDEO) {
    UpdateCodec(static_cast<VideoContentDescription*>(media), pt,
                [&](VideoCodec& codec) { codec.name = name; });
  } else if (media->type() == cricket::MEDIA_TYPE_AUDIO) {
    uint32_t channels = 1;
    if (parts.size() == 3 && !ReadUint32Field(line, parts[2], &channels, e)) return false;
    UpdateCodec(static_cast<AudioContentDescription*>(media), pt, [&](AudioCodec& codec) {
      codec.name = name;
      codec.clockrate = clockrate;
      codec.bitrate = 0;
      codec.channels = channels;
    });
  } else {
    static_cast<DataContentDescription*>(media)->AddCodec(DataCodec(pt, name));
  }
  return true;
}

bool AddSctpDataCodec(DataContentDescription* data, int port) {
  for (const DataCodec& codec : data->codecs()) {
    if (absl::EqualsIgnoreCase(codec.name, cricket::kGoogleSctpDataCodecName)) {
      return FailSilently("Can't have multiple sctp port attributes.");
    }
  }
  RTC_LOG(LS_INFO) << "AddSctpDataCodec: Got SCTP Port Number " << port;
  DataCodec codec(cricket::kGoogleSctpDataCodecPlType, cricket::kGoogleSctpDataCodecName);
  codec.SetParam(cricket::kCodecParamPort, port);
  data->AddCodec(codec);
  return true;
}

bool ParseSctpPort(std::string_view line, DataContentDescription* data, SdpReadError* e) {
  Fields f = cricket::SplitSdpFields(line.substr(2), ':');
  if (f.size() < 2) f = cricket::SplitSdpFields(line.substr(2), ' ');
  if (f.size() < 2) return FailMinFieldCount(line, 2, e);
  int port = 0;
  if (!ReadInt32(f[1], &port)) return Fail(line, "Invalid sctp port value.", e);
  return AddSctpDataCodec(data, port);
}

struct SsrcInfo {
  uint32_t ssrc = 0;
  std::string cname, stream_id, track_id, label, mslabel;
};

bool ParseSsrc(std::string_view line, std::vector<SsrcInfo>* infos, int* msid_bits,
               SdpReadError* e) {
  std::string_view ssrc_part, rest;
  if (!SplitFirst(line.substr(2), ' ', &ssrc_part, &rest)) return FailFieldCount(line, 2, e);
  std::string_view ssrc_text;
  if (!GetValue(ssrc_part, "ssrc", &ssrc_text, e)) return false;
  uint32_t ssrc = 0;
  if (!ReadUint32Field(line, ssrc_text, &ssrc, e)) return false;
  std::string_view name, value;
  if (!SplitFirst(rest, ':', &name, &value)) {
    return Fail(line,
                "Failed to get the ssrc attribute value from " + std::string(rest) +
                    ". Expected format <attribute>:<value>.",
                e);
  }
  auto it = std::find_if(infos->begin(), infos->end(),
                         [ssrc](const SsrcInfo& i) { return i.ssrc == ssrc; });
  if (it == infos->end()) {
    infos->push_back(SsrcInfo{ssrc, {}, {}, {}, {}, {}});
    it = infos->end() - 1;
  }
  if (name == "cname") {
    it->cname = std::string(value);
  } else if (name == "msid") {
    const Fields ids = cricket::SplitSdpFields(value, ' ');
    if (ids.size() > 2) {
      return Fail(line, "Expected format \"msid:<identifier>[ <appdata>]\".", e);
    }
    it->stream_id = std::string(ids[0]);
    if (ids.size() == 2) it->track_id = std::string(ids[1]);
    *msid_bits |= cricket::kMsidSignalingSsrcAttribute;
  } else if (name == "mslabel") {
    it->mslabel = std::string(value);
  } else if (name == "label") {
    it->label = std::string(value);
  }
  return true;
}

bool ParseSsrcGroup(std::string_view line, std::vector<SsrcGroup>* groups, SdpReadError* e) {
  const Fields f = cricket::SplitSdpFields(line.substr(2), ' ');
  if (f.size() < 2) return FailMinFieldCount(line, 2, e);
  std::string_view semantics;
  if (!GetValue(f[0], "ssrc-group", &semantics, e)) return false;
  SsrcGroup group;
  group.semantics = std::string(semantics);
  for (size_t i = 1; i < f.size(); ++i) {
    uint32_t ssrc = 0;
    if (!ReadUint32Field(line, f[i], &ssrc, e)) return false;
    group.ssrcs.push_back(ssrc);
  }
  groups->push_back(group);
  return true;
}

// ----------------------------------------------------------- section body

struct SectionState {
  TransportDescription transport;
  std::string name;
  bool bundle_only = false;
  std::vector<cricket::Candidate> candidates;
  std::vector<SsrcInfo> ssrc_infos;
  std::vector<SsrcGroup> ssrc_groups;
  std::vector<std::string> msid_stream_ids;
  std::string msid_track_id;
  std::string ptime, maxptime;
  std::vector<RidDescription> rids;
  SimulcastDescription simulcast;
  int msid_bits = 0;
  bool has_connection = false;
  rtc::SocketAddress connection;
};

struct StaticPayload {
  const char* name;
  int clockrate;
  size_t channels;
};

// RFC 3551, table 4.
constexpr StaticPayload kStaticPayloadAudioCodecs[] = {
    {"PCMU", 8000, 1},  {"reserved", 0, 0},  {"reserved", 0, 0}, {"GSM", 8000, 1},
    {"G723", 8000, 1},  {"DVI4", 8000, 1},   {"DVI4", 16000, 1}, {"LPC", 8000, 1},
    {"PCMA", 8000, 1},  {"G722", 8000, 1},   {"L16", 44100, 2},  {"L16", 44100, 1},
    {"QCELP", 8000, 1}, {"CN", 8000, 1},     {"MPA", 90000, 1},  {"G728", 8000, 1},
    {"DVI4", 11025, 1}, {"DVI4", 22050, 1},  {"G729", 8000, 1},
};

bool ParseContent(std::string_view line, MediaContentDescription* media, SdpReadError* e) {
  std::string_view value;
  if (!GetValue(line, "content", &value, e)) return true;  // reading goes on
  if (!value.empty()) RTC_LOG(LS_INFO) << "get MediaContent Content_value: " << value;
  static constexpr const char* kRoles[] = {"main", "slides", "speaker", "sl", "alt"};
  for (int i = 0; i < 5; ++i) {
    if (value == kRoles[i]) media->set_content_role(i + 1);
  }
  return true;
}

bool ParseMsid(std::string_view line, SectionState* s, SdpReadError* e) {
  std::string_view msid_part, track_id;
  if (!SplitFirst(line.substr(2), ' ', &msid_part, &track_id)) return FailFieldCount(line, 2, e);
  if (track_id.empty()) return Fail(line, "Missing track ID in msid attribute.", e);
  if (!s->msid_track_id.empty() && s->msid_track_id != track_id) {
    return Fail(line, "Two different track IDs in msid attribute in one m= section", e);
  }
  s->msid_track_id = std::string(track_id);
  std::string_view stream_id;
  if (!GetValue(msid_part, "msid", &stream_id, e)) return false;
  if (stream_id.empty()) return Fail(line, "Missing stream ID in msid attribute.", e);
  if (stream_id != "-") s->msid_stream_ids.emplace_back(stream_id);
  s->msid_bits |= cricket::kMsidSignalingMediaSection;
  return true;
}

bool ParseSectionAttribute(std::string_view line, bool is_rtp, bool is_sctp,
                           const std::vector<int>& payload_types, MediaContentDescription* media,
                           SectionState* s, SdpReadError* e) {
  std::string_view value;
  const std::string_view name = AttributeName(line);
  if (name == "mid") {
    if (!GetValue(line, "mid", &value, e)) return false;
    s->name = std::string(value);
  } else if (name == "bundle-only") {
    s->bundle_only = true;
  } else if (name == "candidate") {
    cricket::Candidate c;
    if (!ParseCandidateLine(line, &c, e, false)) return false;
    c.set_username("");
    c.set_password("");
    s->candidates.push_back(c);
  } else if (name == "ice-ufrag") {
    if (!GetValue(line, "ice-ufrag", &value, e)) return false;
    s->transport.ice_ufrag = std::string(value);
  } else if (name == "ice-pwd") {
    if (!GetValue(line, "ice-pwd", &value, e)) return false;
    s->transport.ice_pwd = std::string(value);
  } else if (name == "ice-options") {
    if (!ParseIceOptions(line, &s->transport.transport_options, e)) return false;
  } else if (name == "fmtp") {
    if (!ParseFmtp(line, media, e)) return false;
  } else if (name == "fingerprint") {
    if (!ParseFingerprint(line, &s->transport.identity_fingerprint, e)) return false;
  } else if (name == "setup") {
    if (!ParseSetup(line, &s->transport.connection_role, e)) return false;
  } else if (is_sctp && name == "sctp-port") {
    if (media->type() != cricket::MEDIA_TYPE_DATA) {
      return Fail(line, "sctp-port attribute found in non-data media description.", e);
    }
    if (!ParseSctpPort(line, static_cast<DataContentDescription*>(media), e)) return false;
  } else if (!is_rtp) {
    RTC_LOG(LS_INFO) << "Ignored line: " << RedactedLine(line);
  } else if (name == "rtcp-mux") {
    media->set_rtcp_mux(true);
  } else if (name == "rtcp-rsize") {
    media->set_rtcp_reduced_size(true);
  } else if (name == "ssrc-group") {
    if (!ParseSsrcGroup(line, &s->ssrc_groups, e)) return false;
  } else if (name == "ssrc") {
    if (!ParseSsrc(line, &s->ssrc_infos, &s->msid_bits, e)) return false;
  } else if (name == "crypto") {
    if (!ParseCrypto(line, media, e)) return false;
  } else if (name == "rtpmap") {
    if (!ParseRtpmap(line, payload_types, media, e)) return false;
  } else if (name == "maxptime") {
    if (!GetValue(line, "maxptime", &value, e)) return false;
    s->maxptime = std::string(value);
  } else if (name == "rtcp-fb") {
    if (!ParseRtcpFb(line, media, e)) return false;
  } else if (name == "ptime") {
    if (!GetValue(line, "ptime", &value, e)) return false;
    s->ptime = std::string(value);
  } else if (name == "sendonly") {
    media->set_direction(RtpTransceiverDirection::kSendOnly);
  } else if (name == "recvonly") {
    media->set_direction(RtpTransceiverDirection::kRecvOnly);
  } else if (name == "inactive") {
    media->set_direction(RtpTransceiverDirection::kInactive);
  } else if (name == "sendrecv") {
    media->set_direction(RtpTransceiverDirection::kSendRecv);
  } else if (name == "extmap-allow-mixed") {
    media->set_extmap_allow_mixed_enum(cricket::kMedia);
  } else if (name == "extmap") {
    RtpExtension extension;
    if (!ParseExtmap(line, &extension, e)) return false;
    media->AddRtpHeaderExtension(extension);
  } else if (name == "x-google-flag") {
    if (!GetValue(line, "x-google-flag", &value, e)) return false;
    if (value == "conference") media->set_conference_mode(true);
  } else if (name == "msid") {
    if (!ParseMsid(line, s, e)) return false;
  } else if (name == "rid") {
    if (line.size() <= 6) {
      RTC_LOG(LS_INFO) << "Ignoring empty RID attribute: " << line;
      return true;
    }
    RidDescription rid;
    std::string message;
    if (!cricket::ReadRidValue(line.substr(6), &rid, &message)) {
      RTC_LOG(LS_WARNING) << "Ignoring malformed RID line: '" << line << "'. Error: " << message;
      return true;
    }
    s->rids.push_back(rid);
  } else if (name == "simulcast") {
    if (line.size() <= 12) return Fail(line, "Simulcast attribute is empty.", e);
    if (!s->simulcast.empty()) return Fail(line, "Multiple Simulcast attributes specified.", e);
    std::string message;
    if (!cricket::ReadSimulcastValue(line.substr(12), &s->simulcast, &message)) {
      return Fail(line, "Malformed simulcast line: " + message, e);
    }
  } else if (name == "content") {
    return ParseContent(line, media, e);
  } else {
    RTC_LOG(LS_INFO) << "Ignored line: " << RedactedLine(line);
  }
  return true;
}

// Drops repeated RIDs and payload types missing from the m= line.
void CleanRids(const std::vector<int>& payload_types, std::vector<RidDescription>* rids) {
  std::map<std::string, int> seen;
  for (const RidDescription& rid : *rids) ++seen[rid.rid];
  std::vector<RidDescription> kept;
  for (RidDescription rid : *rids) {
    if (seen[rid.rid] > 1) continue;
    if (!rid.payload_types.empty()) {
      std::vector<int> pts;
      for (int pt : rid.payload_types) {
        if (std::find(payload_types.begin(), payload_types.end(), pt) != payload_types.end()) {
          pts.push_back(pt);
        }
      }
      if (pts.empty()) continue;
      rid.payload_types = pts;
    }
    kept.push_back(rid);
  }
  rids->swap(kept);
}

cricket::SimulcastLayerList CleanLayers(const cricket::SimulcastLayerList& list,
                                        const std::vector<std::string>& drop,
                                        const std::vector<RidDescription>& rids) {
  cricket::SimulcastLayerList out;
  for (const auto& alternatives : list) {
    std::vector<cricket::SimulcastLayer> kept;
    for (const cricket::SimulcastLayer& layer : alternatives) {
      if (std::find(drop.begin(), drop.end(), layer.rid) != drop.end()) continue;
      const bool described = std::any_of(rids.begin(), rids.end(), [&](const RidDescription& r) {
        return r.rid == layer.rid;
      });
      if (described) kept.push_back(layer);
    }
    if (!kept.empty()) out.AddLayerWithAlternatives(kept);
  }
  return out;
}

std::vector<RidDescription> RidsOfLayers(const cricket::SimulcastLayerList& list,
                                         const std::vector<RidDescription>& rids) {
  std::vector<RidDescription> out;
  for (const cricket::SimulcastLayer& layer : list.GetAllLayers()) {
    for (const RidDescription& rid : rids) {
      if (rid.rid == layer.rid) {
        out.push_back(rid);
        break;
      }
    }
  }
  return out;
}

std::vector<StreamParams> TracksFromSsrcInfos(const SectionState& s) {
  std::vector<StreamParams> tracks;
  for (const SsrcInfo& info : s.ssrc_infos) {
    if (info.cname.empty()) continue;
    std::vector<std::string> stream_ids;
    std::string track_id;
    if (s.msid_bits & cricket::kMsidSignalingMediaSection) {
      stream_ids = s.msid_stream_ids;
      track_id = s.msid_track_id;
    } else if (s.msid_bits & cricket::kMsidSignalingSsrcAttribute) {
      stream_ids = {info.stream_id};
      track_id = info.track_id;
    } else if (!info.mslabel.empty()) {
      stream_ids = {info.mslabel};
      track_id = info.label;
    } else {
      stream_ids = {"default"};
    }
    if (track_id.empty()) track_id = cricket::CreateRandomIceString(8);
    auto it = std::find_if(tracks.begin(), tracks.end(),
                           [&](const StreamParams& t) { return t.id == track_id; });
    if (it == tracks.end()) {
      tracks.emplace_back();
      it = tracks.end() - 1;
    }
    it->add_ssrc(info.ssrc);
    it->cname = info.cname;
    it->stream_ids = stream_ids;
    it->id = track_id;
  }
  return tracks;
}

template <class C>
bool FinishCodecs(cricket::MediaContentDescriptionImpl<C>* media) {
  auto& codecs = media->mutable_codecs();
  auto wildcard = std::find_if(codecs.begin(), codecs.end(), [](const C& c) { return c.id == -1; });
  if (wildcard != codecs.end()) {
    const cricket::FeedbackParams feedback = wildcard->feedback_params;
    codecs.erase(wildcard);
    for (C& codec : codecs) {
      for (const cricket::FeedbackParam& p : feedback.params()) codec.AddFeedbackParam(p);
    }
  }
  for (const C& codec : codecs) {
    if (codec.name.empty()) return false;
  }
  return true;
}

template <class C>
void SortCodecs(cricket::MediaContentDescriptionImpl<C>* media, const std::vector<int>& pts) {
  std::map<int, int> rank;
  for (size_t i = 0; i < pts.size(); ++i) {
    rank[pts[i]] = static_cast<int>(pts.size() + 1 - i);
  }
  auto rank_of = [&](const C& c) {
    auto it = rank.find(c.id);
    return it == rank.end() ? 0 : it->second;
  };
  std::stable_sort(media->mutable_codecs().begin(), media->mutable_codecs().end(),
                   [&](const C& a, const C& b) { return rank_of(a) > rank_of(b); });
}

bool ParseMediaSectionBody(std::string_view text, size_t* pos, cricket::MediaType media_type,
                           const std::string& protocol, const std::vector<int>& payload_types,
                           std::unique_ptr<MediaContentDescription>* out, SectionState* s,
                           SdpReadError* e) {
  const bool is_rtp = cricket::IsRtpLikeProtocol(protocol);
  const bool is_sctp = cricket::IsSctpLikeProtocol(protocol);
  std::unique_ptr<MediaContentDescription> media;
  if (media_type == cricket::MEDIA_TYPE_AUDIO) {
    auto audio = std::make_unique<AudioContentDescription>();
    for (int pt : payload_types) {
      if (pt > 18 || audio->HasCodec(pt)) continue;
      const StaticPayload& p = kStaticPayloadAudioCodecs[pt];
      audio->AddCodec(AudioCodec(pt, p.name, p.clockrate, 0, p.channels));
    }
    media = std::move(audio);
  } else if (media_type == cricket::MEDIA_TYPE_VIDEO) {
    media = std::make_unique<VideoContentDescription>();
  } else {
    media = std::make_unique<DataContentDescription>();
  }
  while (!IsLineType(text, *pos, 'm')) {
    std::string_view line;
    if (!GetLine(text, pos, &line)) {
      if (*pos >= text.size()) break;
      return Fail(LineAt(text, *pos), "Invalid SDP line.", e);
    }
    if (line[0] == 'b') {
      if (!cricket::SdpStartsWith(line, "b=AS:")) continue;
      int bandwidth = 0;
      if (!ReadInt32Field(line, line.substr(5), &bandwidth, e)) return false;
      if (bandwidth == -1) {
        RTC_LOG(LS_WARNING)
            << "Ignoring \"b=AS:-1\"; will be treated as \"no bandwidth limit\".";
        continue;
      }
      if (bandwidth < 0) return Fail(line, "b=AS value can't be negative.", e);
      if (media_type == cricket::MEDIA_TYPE_DATA && is_rtp && bandwidth > 30) {
        return Fail(line, "RTP-based data channels may not send more than 30kbps.", e);
      }
      media->set_bandwidth(std::min(bandwidth, 2147483) * 1000);
    } else if (line[0] == 'c') {
      if (!ParseConnectionData(line, &s->connection, e)) return false;
      s->has_connection = true;
    } else if (line[0] != 'a') {
      RTC_LOG(LS_VERBOSE) << "Ignored line: " << line;
    } else if (!ParseSectionAttribute(line, is_rtp, is_sctp, payload_types, media.get(), s, e)) {
      return false;
    }
  }

  CleanRids(payload_types, &s->rids);
  std::vector<RidDescription> send_rids;
  std::vector<RidDescription> receive_rids;
  if (s->simulcast.empty()) {
    send_rids = s->rids;
  } else {
    std::vector<std::string> both;
    for (const auto& send : s->simulcast.send_layers.GetAllLayers()) {
      for (const auto& recv : s->simulcast.receive_layers.GetAllLayers()) {
        if (send.rid == recv.rid) both.push_back(send.rid);
      }
    }
    SimulcastDescription cleaned;
    cleaned.send_layers = CleanLayers(s->simulcast.send_layers, both, s->rids);
    cleaned.receive_layers = CleanLayers(s->simulcast.receive_layers, both, s->rids);
    send_rids = RidsOfLayers(cleaned.send_layers, s->rids);
    receive_rids = RidsOfLayers(cleaned.receive_layers, s->rids);
    media->set_simulcast_description(cleaned);
  }

  std::vector<StreamParams> tracks;
  if (!s->ssrc_infos.empty()) {
    tracks = TracksFromSsrcInfos(*s);
  } else if (media_type != cricket::MEDIA_TYPE_DATA &&
             (s->msid_bits & cricket::kMsidSignalingMediaSection) && !s->msid_track_id.empty() &&
             !s->msid_stream_ids.empty()) {
    StreamParams track;
    track.id = s->msid_track_id;
    track.stream_ids = s->msid_stream_ids;
    track.rids = send_rids;
    tracks.push_back(track);
  }
  if (!receive_rids.empty()) {
    StreamParams receive;
    receive.rids = receive_rids;
    media->set_receive_stream(receive);
  }
  for (const SsrcGroup& group : s->ssrc_groups) {
    if (group.ssrcs.empty()) continue;
    for (StreamParams& track : tracks) {
      if (track.has_ssrc(group.ssrcs[0])) track.ssrc_groups.push_back(group);
    }
  }
  for (const StreamParams& track : tracks) media->AddStream(track);

  if (media_type == cricket::MEDIA_TYPE_AUDIO) {
    auto* audio = static_cast<AudioContentDescription*>(media.get());
    if (!FinishCodecs(audio)) {
      return Fail("", "Failed to parse audio codecs correctly.", e);
    }
    for (AudioCodec& codec : audio->mutable_codecs()) {
      if (!s->maxptime.empty()) codec.SetParam("maxptime", s->maxptime);
      if (!s->ptime.empty()) codec.SetParam("ptime", s->ptime);
    }
    SortCodecs(audio, payload_types);
  } else if (media_type == cricket::MEDIA_TYPE_VIDEO) {
    auto* video = static_cast<VideoContentDescription*>(media.get());
    if (!FinishCodecs(video)) {
      return Fail("", "Failed to parse video codecs correctly.", e);
    }
    SortCodecs(video, payload_types);
  } else {
    SortCodecs(static_cast<DataContentDescription*>(media.get()), payload_types);
  }
  *out = std::move(media);
  return true;
}

// ---------------------------------------------------------- session level

struct SessionState {
  TransportDescription transport;
  bool has_connection = false;
  rtc::SocketAddress connection;
  std::vector<RtpExtension> extensions;
  std::string session_id;
  std::string session_version;
};

bool ParseSessionLevel(std::string_view text, size_t* pos, SessionDescription* desc,
                       SessionState* st, SdpReadError* e) {
  std::string_view line;
  desc->set_msid_supported(false);
  desc->set_extmap_allow_mixed_flag_only(false);
  if (!GetLineWithType(text, pos, 'v', &line)) return FailExpectLine(text, *pos, 'v', "", e);
  if (!GetLineWithType(text, pos, 'o', &line)) return FailExpectLine(text, *pos, 'o', "", e);
  const Fields origin = cricket::SplitSdpFields(line.substr(2), ' ');
  if (origin.size() != 6) return FailFieldCount(line, 6, e);
  st->session_id = std::string(origin[1]);
  st->session_version = std::string(origin[2]);
  if (!GetLineWithType(text, pos, 's', &line)) return FailExpectLine(text, *pos, 's', "", e);
  for (char type : {'i', 'u', 'e', 'p'}) GetLineWithType(text, pos, type, &line);
  if (GetLineWithType(text, pos, 'c', &line)) {
    if (!ParseConnectionData(line, &st->connection, e)) return false;
    st->has_connection = true;
  }
  while (GetLineWithType(text, pos, 'b', &line)) {
  }
  if (!GetLineWithType(text, pos, 't', &line)) return FailExpectLine(text, *pos, 't', "", e);
  do {
    while (GetLineWithType(text, pos, 'r', &line)) {
    }
  } while (GetLineWithType(text, pos, 't', &line));
  GetLineWithType(text, pos, 'z', &line);
  GetLineWithType(text, pos, 'k', &line);

  std::string_view value;
  bool have_fingerprint = false;
  while (GetLineWithType(text, pos, 'a', &line)) {
    const std::string_view name = AttributeName(line);
    if (name == "group") {
      if (!ParseGroup(line, desc, e)) return false;
    } else if (name == "ice-ufrag") {
      if (!GetValue(line, "ice-ufrag", &value, e)) return false;
      st->transport.ice_ufrag = std::string(value);
    } else if (name == "ice-pwd") {
      if (!GetValue(line, "ice-pwd", &value, e)) return false;
      st->transport.ice_pwd = std::string(value);
    } else if (name == "ice-lite") {
      st->transport.ice_mode = cricket::ICEMODE_LITE;
    } else if (name == "ice-options") {
      if (!ParseIceOptions(line, &st->transport.transport_options, e)) return false;
    } else if (name == "fingerprint") {
      if (have_fingerprint) {
        return Fail(line, "Can't have multiple fingerprint attributes at the same level.", e);
      }
      if (!ParseFingerprint(line, &st->transport.identity_fingerprint, e)) return false;
      have_fingerprint = true;
    } else if (name == "setup") {
      if (!ParseSetup(line, &st->transport.connection_role, e)) return false;
    } else if (name == "msid-semantic") {
      if (!GetValue(line, "msid-semantic", &value, e)) return false;
      desc->set_msid_supported(cricket::SdpContainsIgnoreCase(value, "WMS"));
    } else if (name == "extmap-allow-mixed") {
      desc->set_extmap_allow_mixed_flag_only(true);
    } else if (name == "extmap") {
      RtpExtension extension;
      if (!ParseExtmap(line, &extension, e)) return false;
      st->extensions.push_back(extension);
    }
  }
  return true;
}

// ---------------------------------------------------------- media sections

bool ParseMediaSections(std::string_view text, size_t* pos, const SessionState& session,
                        SessionDescription* desc,
                        std::vector<std::unique_ptr<JsepIceCandidate>>* candidates,
                        SdpReadError* e) {
  int fec_type = cricket::kFecNone;
  int rsfec_version = -1;
  if (text.find("hxfec-type:rsfec") != std::string_view::npos) {
    fec_type = cricket::kFecReedSolomon;
    const size_t at = text.find("rsfec-version:");
    if (at != std::string_view::npos) {
      const size_t digit = at + 14;
      rsfec_version =
          digit < text.size() && text[digit] >= '0' && text[digit] <= '9' ? text[digit] - '0' : 0;
    }
  } else if (text.find("hxfec-type:ulpfec") != std::string_view::npos) {
    fec_type = cricket::kFecUlp;
  }

  int mline_index = -1;
  int msid_signaling = 0;
  std::string_view line;
  while (GetLineWithType(text, pos, 'm', &line)) {
    ++mline_index;
    const Fields f = cricket::SplitSdpFields(line.substr(2), ' ');
    if (f.size() < 4) return FailMinFieldCount(line, 4, e);
    const bool port_rejected = f[1] == "0";
    int port = 0;
    if (!ReadInt32(f[1], &port) || port < 0 || port > 65535) {
      return Fail(line, "The port number is invalid", e);
    }
    const std::string protocol(f[2]);
    const bool is_rtp = cricket::IsRtpLikeProtocol(protocol);
    const bool is_sctp = cricket::IsSctpLikeProtocol(protocol);
    std::vector<int> payload_types;
    if (is_rtp) {
      for (size_t i = 3; i < f.size(); ++i) {
        if (i == f.size() - 1 && f[i].empty()) break;
        int pt = 0;
        if (!ReadPayloadType(line, f[i], &pt, e)) return false;
        payload_types.push_back(pt);
      }
    }
    cricket::MediaType media_type;
    if (f[0] == "video") {
      media_type = cricket::MEDIA_TYPE_VIDEO;
    } else if (f[0] == "audio") {
      media_type = cricket::MEDIA_TYPE_AUDIO;
    } else if (f[0] == "application") {
      media_type = cricket::MEDIA_TYPE_DATA;
    } else {
      RTC_LOG(LS_WARNING) << "Unsupported media type: " << line;
      continue;
    }
    SectionState s;
    s.transport = session.transport;
    std::unique_ptr<MediaContentDescription> media;
    if (!ParseMediaSectionBody(text, pos, media_type, protocol, payload_types, &media, &s, e)) {
      return false;
    }
    if (media_type == cricket::MEDIA_TYPE_DATA && is_sctp) {
      auto* data = static_cast<DataContentDescription*>(media.get());
      int sctp_port = 0;
      if (ReadInt32(f[3], &sctp_port)) {
        if (!AddSctpDataCodec(data, sctp_port)) return false;
      } else if (f[3] == "webrtc-datachannel") {
        data->set_use_sctpmap(false);
      }
    }
    if (media_type != cricket::MEDIA_TYPE_DATA) {
      media->set_fec_type(fec_type);
      if (media_type == cricket::MEDIA_TYPE_VIDEO) media->set_rsfec_version(rsfec_version);
    }
    msid_signaling |= s.msid_bits;
    bool bundle_only = false;
    bool rejected = port_rejected;
    if (s.bundle_only) {
      if (!port_rejected) {
        RTC_LOG(LS_WARNING) << "a=bundle-only attribute observed with a nonzero port; this usage "
                               "is unspecified so the attribute is being ignored.";
      } else {
        bundle_only = true;
        rejected = false;
      }
    }
    if (is_rtp) {
      if (!session.extensions.empty() && media->rtp_header_extensions_set()) {
        return Fail("", "The a=extmap MUST be either all session level or all media level.", e);
      }
      for (const RtpExtension& ext : session.extensions) media->AddRtpHeaderExtension(ext);
    }
    media->set_protocol(protocol);
    rtc::SocketAddress address = s.has_connection         ? s.connection
                                 : session.has_connection ? session.connection
                                                          : rtc::SocketAddress();
    address.SetPort(port);
    media->set_connection_address(address);
    for (cricket::Candidate& c : s.candidates) {
      c.set_username(s.transport.ice_ufrag);
      c.set_password(s.transport.ice_pwd);
      candidates->push_back(std::make_unique<JsepIceCandidate>(s.name, mline_index, c));
    }
    desc->AddContent(s.name,
                     is_sctp ? cricket::MediaProtocolType::kSctp : cricket::MediaProtocolType::kRtp,
                     rejected, bundle_only, std::move(media));
    desc->AddTransportInfo(cricket::TransportInfo(s.name, s.transport));
  }
  desc->set_msid_signaling(msid_signaling);
  if (mline_index == -1 && *pos < text.size()) {
    return Fail(LineAt(text, *pos), "Expects m line.", e);
  }
  return true;
}

}  // namespace

bool ParseSdpText(std::string_view text, JsepSessionDescription* jdesc, SdpReadError* error) {
  if (jdesc == nullptr) return false;
  auto desc = std::make_unique<SessionDescription>();
  SessionState session;
  std::vector<std::unique_ptr<JsepIceCandidate>> candidates;
  size_t pos = 0;
  if (!ParseSessionLevel(text, &pos, desc.get(), &session, error) ||
      !ParseMediaSections(text, &pos, session, desc.get(), &candidates, error)) {
    return false;
  }
  jdesc->Initialize(std::move(desc), session.session_id, session.session_version);
  for (const auto& candidate : candidates) jdesc->AddCandidate(candidate.get());
  return true;
}

bool ParseSdpCandidate(std::string_view text, cricket::Candidate* candidate, SdpReadError* error) {
  return candidate != nullptr && ParseCandidateLine(text, candidate, error, true);
}

bool ParseSdpCandidate(std::string_view text, const std::string& transport_name,
                       cricket::Candidate* candidate, SdpReadError* error) {
  if (!ParseSdpCandidate(text, candidate, error)) return false;
  candidate->set_transport_name(transport_name);
  return true;
}

}  // namespace webrtc
