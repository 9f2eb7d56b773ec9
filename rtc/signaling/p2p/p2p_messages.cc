#include "rtc/signaling/p2p/p2p_messages.h"

#include <json/json.h>

#include <cstdlib>
#include <sstream>

#include "rtc/engine/startup_tables.h"
#include "rtc/signaling/signaling_json.h"
#include "rtc/util/rtc_room_utils.h"
#include "webrtc/rtc_base/socket_address.h"

namespace vedodado {
namespace {

const char* P2PMsgNameAt(const char* const* names, size_t count, int32_t value,
                         const char* fallback) {
  if (value < 0 || static_cast<size_t>(value) >= count) return fallback;
  return names[value];
}

// Decimal text of at most ten digits into `out`; false otherwise.
bool P2PMsgParseNumber(const std::string& text, uint64_t& out) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  out = value;
  return true;
}

std::vector<std::string> P2PMsgSplit(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(sep, start);
    if (at == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// Compact JSON text without the closing line feed.
std::string P2PMsgText(const Json::Value& value) {
  std::string text = signaling::CompactText(value);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

Json::Value P2PMsgStrings(const std::vector<std::string>& texts) {
  Json::Value list(Json::arrayValue);
  for (const std::string& text : texts) list.append(text);
  return list;
}

}  // namespace

const char* P2PStateName(int32_t state) {
  static const char* const kNames[] = {"unknown",  "new",     "checking", "connected", "failed",
                                       "selected", "closing", "closed",   "unselected"};
  if (state < 1) return "unknown";
  return P2PMsgNameAt(kNames, 9, state, "unknown");
}

const char* P2PSignalingTypeName(int32_t type) {
  static const char* const kNames[] = {"startP2P",
                                       "stopP2P",
                                       "sendIceParam",
                                       "recvIceParam",
                                       "sendChangeToSFU",
                                       "recvChangeToSFU",
                                       "sendTryRestartP2P",
                                       "recvTryRestartP2P",
                                       "controllingSendPing",
                                       "controlledRecvPing",
                                       "controllingRecvPong",
                                       "controlledSendPong",
                                       "controllingSendNotifyChange",
                                       "controlledRecvNotifyChange",
                                       "sendConnectivityCheck",
                                       "recvConnectivityCheck",
                                       "P2PSuccess",
                                       "P2PFail",
                                       "P2PStop",
                                       "IceFailed",
                                       "controllingSendStartNetworkProbe",
                                       "controlledRecvStartNetworkProbe"};
  return P2PMsgNameAt(kNames, 22, type, "unknown");
}

int32_t P2PDirectSendName(int32_t kind) {
  static const int32_t kTypes[] = {kP2PSigControllingSendPing, kP2PSigControlledSendPong,
                                   kP2PSigControllingSendNotifyChange,
                                   kP2PSigSendConnectivityCheck,
                                   kP2PSigControllingSendStartNetworkProbe};
  return kind >= 0 && kind < 5 ? kTypes[kind] : -1;
}

int32_t P2PDirectRecvName(int32_t kind) {
  static const int32_t kTypes[] = {kP2PSigControlledRecvPing, kP2PSigControllingRecvPong,
                                   kP2PSigControlledRecvNotifyChange,
                                   kP2PSigRecvConnectivityCheck,
                                   kP2PSigControlledRecvStartNetworkProbe};
  return kind >= 0 && kind < 5 ? kTypes[kind] : -1;
}

int32_t P2PControlSendName(int32_t kind) {
  static const int32_t kTypes[] = {kP2PSigSendIceParam, kP2PSigSendChangeToSfu,
                                   kP2PSigSendTryRestart};
  return kind >= 0 && kind < 3 ? kTypes[kind] : -1;
}

int32_t P2PControlRecvName(int32_t kind) {
  static const int32_t kTypes[] = {kP2PSigRecvIceParam, kP2PSigRecvChangeToSfu,
                                   kP2PSigRecvTryRestart};
  return kind >= 0 && kind < 3 ? kTypes[kind] : -1;
}

// ----- candidate text ---------------------------------------------------------------

std::string CandidateToText(const cricket::Candidate& c) {
  std::ostringstream out;
  out << "Cand[" << c.transport_name() << ":" << c.foundation() << ":" << c.component() << ":"
      << c.protocol() << ":" << c.priority() << ":" << c.address().HostAsURIString() << ":"
      << c.address().port() << ":" << c.type() << ":"
      << c.related_address().HostAsURIString() << ":" << c.related_address().port() << ":"
      << c.username() << ":" << c.password() << ":" << c.network_id() << ":" << c.network_cost()
      << ":" << c.generation() << "]";
  return out.str();
}

cricket::Candidate ParseCandidateText(const std::string& text) {
  const size_t open = text.find('[');
  const size_t close = text.rfind(']');
  if (open == std::string::npos || close == std::string::npos || close <= open) {
    return cricket::Candidate();
  }
  std::string inner = text.substr(open + 1, close - open - 1);
  std::string ipv6;
  const size_t open6 = inner.find('[');
  const size_t close6 = inner.rfind(']');
  if (open6 != std::string::npos && close6 != std::string::npos && close6 > open6) {
    ipv6 = inner.substr(open6 + 1, close6 - open6 - 1);
    inner.replace(open6, close6 - open6 + 1, "0.0.0.0");
  }
  const std::vector<std::string> f = P2PMsgSplit(inner, ':');
  if (f.size() < 15) return cricket::Candidate();
  uint64_t port = 0, component = 0, priority = 0, generation = 0;
  if (!P2PMsgParseNumber(f[6], port) || port > 65535 || !P2PMsgParseNumber(f[2], component) ||
      !P2PMsgParseNumber(f[4], priority) || priority > 0xFFFFFFFFull ||
      !P2PMsgParseNumber(f[14], generation) || generation > 0xFFFFFFFFull || f[3].empty()) {
    return cricket::Candidate();
  }
  cricket::Candidate c;
  rtc::SocketAddress address(ipv6.empty() ? f[5] : ipv6, static_cast<int>(port));
  c.set_address(address);
  c.set_component(static_cast<int>(component));
  c.set_protocol(f[3]);
  c.set_priority(static_cast<uint32_t>(priority));
  c.set_type(f[7]);
  c.set_username(f[10]);
  c.set_password(f[11]);
  c.set_generation(static_cast<uint32_t>(generation));
  c.set_foundation(f[1]);
  c.set_network_id(0);
  c.set_network_cost(0);
  return c;
}

std::string MaskCandidateText(const std::string& text) {
  // The password is followed by network id, network cost and generation,
  // which hold no ":".
  const size_t close = text.rfind(']');
  if (close == std::string::npos) return text;
  size_t at = close;
  for (int i = 0; i < 3; ++i) {
    if (at == 0) return text;
    at = text.rfind(':', at - 1);
    if (at == std::string::npos) return text;
  }
  const size_t end = at;  // ":" after the password
  const size_t begin = text.rfind(':', end - 1);
  if (begin == std::string::npos) return text;
  return text.substr(0, begin + 1) + "***" + text.substr(end);
}

std::string MaskCandidatesInText(const std::string& text) {
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t start = text.find("Cand[", pos);
    if (start == std::string::npos) break;
    // A candidate text ends at the "]" closing it; an IPv6 address adds one
    // bracketed pair inside.
    size_t end = text.find(']', start);
    const size_t inner_open = text.find('[', start + 5);
    if (end != std::string::npos && inner_open != std::string::npos && inner_open < end) {
      end = text.find(']', end + 1);
    }
    if (end == std::string::npos) break;
    out += text.substr(pos, start - pos);
    out += MaskCandidateText(text.substr(start, end - start + 1));
    pos = end + 1;
  }
  out += text.substr(pos);
  return out;
}

std::string ReplaceBracketedAddress(const std::string& text) {
  const size_t open = text.rfind('[');
  const size_t close = text.find(']');
  if (open == std::string::npos || close == std::string::npos || close < open) return text;
  std::string copy = text;
  copy.replace(open, close - open + 1, "0.0.0.0");
  return copy;
}

std::string P2PLinkStats::ToString() const {
  std::ostringstream out;
  out << "[ rtt: " << rtt << ", lost: " << lost << ", quality: " << quality << " ]";
  return out.str();
}

// ----- direct messages ----------------------------------------------------------------

std::string WriteDirectMessage(const P2PDirectMessage& m) {
  Json::Value v(Json::objectValue);
  v["userId"] = m.user_id;
  v["appId"] = m.app_id;
  v["messageType"] = m.type;
  v["p2pSessionId"] = m.p2p_session_id;
  v["p2pConnectionId"] = m.p2p_connection_id;
  v["p2pIceRole"] = m.ice_role;
  v["p2pVersion"] = 3u;
  v["p2pMessageId"] = m.message_id.empty() ? GenerateRandomId() : m.message_id;
  v["p2pEnableSdes"] = m.enable_sdes;
  v["p2pEnableSmoothSwitch"] = m.enable_smooth_switch;
  v["switchP2pByNetworkQuality"] = m.switch_p2p_by_quality;
  v["switchSfuByNetworkQuality"] = m.switch_sfu_by_quality;
  if (m.type == kP2PDirectLinkQuality) {
    v["sfuRtt"] = m.sfu.rtt;
    v["p2pRtt"] = m.p2p.rtt;
    v["sfuLost"] = m.sfu.lost;
    v["p2pLost"] = m.p2p.lost;
    v["sfuQuality"] = static_cast<uint32_t>(m.sfu.quality < 0 ? 0 : m.sfu.quality);
    v["p2pQuality"] = static_cast<uint32_t>(m.p2p.quality < 0 ? 0 : m.p2p.quality);
  }
  return P2PMsgText(v);
}

bool ReadDirectMessage(const std::string& text, P2PDirectMessage& out) {
  Json::Value v;
  if (!signaling::ParseJson(text, v) || !v.isObject()) return false;
  int32_t type = -1;
  if (!signaling::ReadInt32(v, "messageType", type) || type < 0 || type > 4) return false;
  out = P2PDirectMessage();
  out.type = type;
  signaling::ReadString(v, "userId", out.user_id);
  signaling::ReadString(v, "appId", out.app_id);
  signaling::ReadString(v, "p2pSessionId", out.p2p_session_id);
  signaling::ReadString(v, "p2pConnectionId", out.p2p_connection_id);
  signaling::ReadUInt32(v, "p2pIceRole", out.ice_role);
  signaling::ReadString(v, "p2pMessageId", out.message_id);
  signaling::ReadBool(v, "p2pEnableSdes", out.enable_sdes);
  signaling::ReadBool(v, "p2pEnableSmoothSwitch", out.enable_smooth_switch);
  signaling::ReadBool(v, "switchP2pByNetworkQuality", out.switch_p2p_by_quality);
  signaling::ReadBool(v, "switchSfuByNetworkQuality", out.switch_sfu_by_quality);
  if (type == kP2PDirectLinkQuality) {
    uint32_t value = 0;
    signaling::ReadUInt32(v, "sfuRtt", out.sfu.rtt);
    signaling::ReadUInt32(v, "p2pRtt", out.p2p.rtt);
    signaling::ReadDouble(v, "sfuLost", out.sfu.lost);
    signaling::ReadDouble(v, "p2pLost", out.p2p.lost);
    if (signaling::ReadUInt32(v, "sfuQuality", value)) out.sfu.quality = static_cast<int32_t>(value);
    if (signaling::ReadUInt32(v, "p2pQuality", value)) out.p2p.quality = static_cast<int32_t>(value);
  }
  return true;
}

// ----- control messages ---------------------------------------------------------------

std::string WriteControlMessage(const P2PControlMessage& m) {
  Json::Value v(Json::objectValue);
  v["userId"] = m.user_id;
  v["appId"] = m.app_id;
  v["messageType"] = m.message_type;
  v["roomId"] = m.room_id;
  v["eventSessionId"] = m.event_session_id.empty() ? GenerateRandomId() : m.event_session_id;
  if (!m.peer_user_ids.empty()) v["peerUserIdList"] = P2PMsgStrings(m.peer_user_ids);
  v["p2pSessionId"] = m.p2p_session_id;
  v["p2pConnectionId"] = m.p2p_connection_id;
  v["p2pVersion"] = m.version;
  v["p2pEnableSdes"] = m.enable_sdes;
  v["EnableSmoothOnNetworkChange"] = m.smooth_on_network_change;
  v["p2pEnableSmoothSwitch"] = m.enable_smooth_switch;
  v["switchP2pByNetworkQuality"] = m.switch_p2p_by_quality;
  v["switchSfuByNetworkQuality"] = m.switch_sfu_by_quality;
  if (!m.candidates.empty()) v["candidate"] = P2PMsgStrings(m.candidates);
  if (!m.cert_fingerprint.empty()) v["certFingerprint"] = m.cert_fingerprint;
  return P2PMsgText(v);
}

void ReadControlMessage(const Json::Value& v, P2PControlMessage& out) {
  out = P2PControlMessage();
  if (!v.isObject()) return;
  out.text = P2PMsgText(v);
  signaling::ReadString(v, "userId", out.user_id);
  signaling::ReadString(v, "appId", out.app_id);
  signaling::ReadInt32(v, "messageType", out.message_type);
  signaling::ReadString(v, "roomId", out.room_id);
  signaling::ReadString(v, "eventSessionId", out.event_session_id);
  signaling::ReadStringList(v, "peerUserIdList", out.peer_user_ids);
  signaling::ReadString(v, "p2pSessionId", out.p2p_session_id);
  signaling::ReadString(v, "p2pConnectionId", out.p2p_connection_id);
  signaling::ReadUInt32(v, "p2pVersion", out.version);
  signaling::ReadBool(v, "p2pEnableSdes", out.enable_sdes);
  signaling::ReadBool(v, "EnableSmoothOnNetworkChange", out.smooth_on_network_change);
  signaling::ReadBool(v, "p2pEnableSmoothSwitch", out.enable_smooth_switch);
  signaling::ReadBool(v, "switchP2pByNetworkQuality", out.switch_p2p_by_quality);
  signaling::ReadBool(v, "switchSfuByNetworkQuality", out.switch_sfu_by_quality);
  signaling::ReadStringList(v, "candidate", out.candidates);
  signaling::ReadString(v, "certFingerprint", out.cert_fingerprint);
  signaling::ReadString(v, "fromUserId", out.from_user_id);
}

void ReadConnectionOrder(const Json::Value& v, P2PConnectionOrder& out) {
  out = P2PConnectionOrder();
  if (!v.isObject()) return;
  out.text = P2PMsgText(v);
  std::string type;
  signaling::ReadString(v, "type", type);
  out.order = type == "StartP2P" ? 1 : type == "StopP2P" ? 2 : 0;
  signaling::ReadString(v, "sessionId", out.session_id);
  signaling::ReadString(v, "messageId", out.message_id);
  signaling::ReadString(v, "roomId", out.room_id);
  const Json::Value& body = signaling::JsonMember(v, "body");
  if (!body.isObject()) return;
  signaling::ReadString(body, "roomId", out.room_id);
  signaling::ReadString(body, "userId", out.user_id);
  signaling::ReadString(body, "peerUserId", out.peer_user_id);
  signaling::ReadString(body, "p2pSessionId", out.p2p_session_id);
}

std::string WriteReportMessage(const std::string& user_id, const std::string& app_id,
                               const std::string& room_id, const std::string& status,
                               const std::string& detail) {
  Json::Value v(Json::objectValue);
  v["userId"] = user_id;
  v["appId"] = app_id;
  v["eventSessionId"] = GenerateRandomId();
  v["roomId"] = room_id;
  v["type"] = status;
  Json::Value body(Json::objectValue);
  body["message"] = detail;
  v["body"] = body;
  return P2PMsgText(v);
}

namespace {
Json::Value P2PMsgReportCommon(const P2PReportCommon& c) {
  Json::Value v(Json::objectValue);
  v["reconnect_times"] = c.reconnect_times;
  v["reconnect_reason"] = std::string(P2PRestartReasonName(c.reconnect_reason));
  v["stop_reason"] = std::string(P2PStopReasonName(c.stop_reason));
  v["p2p_session_id"] = c.p2p_session_id;
  v["rtc_session_id"] = c.rtc_session_id;
  return v;
}
}  // namespace

std::string WriteStatusReport(const P2PReportCommon& common, const std::string& probe_info) {
  Json::Value v = P2PMsgReportCommon(common);
  v["network_probe_info"] = probe_info;
  return P2PMsgText(v);
}

std::string WriteClosedReport(const P2PReportCommon& common, uint64_t selected_time,
                              bool support_ipv6, bool ipv6_connection, bool ipv4_connection) {
  Json::Value v = P2PMsgReportCommon(common);
  v["selected_time"] = static_cast<Json::UInt64>(selected_time);
  v["support_ipv6"] = static_cast<Json::UInt64>(support_ipv6 ? 1 : 0);
  v["p2p_ipv6_connection"] = static_cast<Json::UInt64>(ipv6_connection ? 1 : 0);
  v["p2p_ipv4_connection"] = static_cast<Json::UInt64>(ipv4_connection ? 1 : 0);
  return P2PMsgText(v);
}

int32_t RemoteCandidateTypeCode(const std::string& type) {
  if (type == "local") return 1;
  if (type == "stun") return 2;
  if (type == "prflx") return 3;
  return 4;
}

}  // namespace vedodado
