#include "rtc/signaling/access_info.h"

#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include "rtc/signaling/signaling_json.h"

namespace vedodado {
namespace {

using signaling::JsonMember;
using signaling::MaskQuotedValues;
using signaling::ReadBool;
using signaling::ReadInt32;
using signaling::ReadInt64;
using signaling::ReadString;
using signaling::ReadUInt32;

constexpr char kMask[] = "***";

const Json::Value& EmptyObject() {
  static const Json::Value empty(Json::objectValue);
  return empty;
}

// Array elements that are not objects read as empty objects.
const Json::Value& AsObject(const Json::Value& value) {
  return value.isObject() ? value : EmptyObject();
}

void ReadIntList(const Json::Value& object, const char* key, std::vector<int32_t>& out) {
  const Json::Value& list = JsonMember(object, key);
  if (!list.isArray()) return;
  for (const Json::Value& element : list) {
    Json::Value holder(Json::objectValue);
    holder["v"] = element;
    int32_t value = 0;
    if (ReadInt32(holder, "v", value)) out.push_back(value);
  }
}

Json::Value IntArray(const std::vector<int32_t>& values) {
  Json::Value list(Json::arrayValue);
  for (int32_t v : values) list.append(v);
  return list;
}

void ReadNodeList(const Json::Value& object, std::vector<AccessNodeInfo>& out) {
  const Json::Value& list = JsonMember(object, "nodes");
  if (!list.isArray()) return;
  for (const Json::Value& element : list) {
    AccessNodeInfo node;
    node.FromJson(AsObject(element));
    if (!node.public_ips.empty()) out.push_back(std::move(node));
  }
}

template <typename Record>
bool ParseObjectThen(const std::string& text, Record&& read) {
  Json::Value root;
  if (!signaling::ParseJson(text, root) || !root.isObject()) return false;
  return read(root);
}

bool ReadDomainList(const Json::Value& value, const char* key, AccessDomainList& record) {
  if (!value.isObject()) return false;
  const Json::Value& list = JsonMember(value, key);
  if (list.isArray()) {
    for (const Json::Value& element : list) {
      AccessDomain domain;
      domain.FromJson(AsObject(element));
      record.domains.push_back(std::move(domain));
    }
  }
  ReadInt64(value, "updateTs", record.update_ts);
  return true;
}

std::string DomainListText(const AccessDomainList& record, const char* key) {
  Json::Value root(Json::objectValue);
  Json::Value list(Json::arrayValue);
  for (const AccessDomain& domain : record.domains) list.append(domain.ToJson());
  root[key] = std::move(list);
  root["updateTs"] = Json::Int64(record.update_ts);
  return signaling::CompactText(root);
}

// strtol-like: leading white space and a sign, digits up to the first
// other character, saturating at the 32-bit bounds; no digits give 0.
int32_t ParsePort(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void MaskMember(Json::Value& object, const char* key) {
  if (object.isObject() && object.isMember(key) && object[key].isString()) object[key] = kMask;
}

// For answers that do not parse: the string after each secret key.
std::string MaskRawSecrets(std::string text) {
  return MaskQuotedValues(std::move(text),
                          {"certFingerprint", "msgKey", "msgKey256", "clientIcePwd",
                           "clientIceUfrag", "serverIcePwd", "serverIceUfrag", "token"});
}

}  // namespace

void NodeAddress::FromJson(const Json::Value& value) {
  ReadString(value, "ip", ip);
  ReadInt32(value, "generation", generation);
  ReadIntList(value, "udpPorts", udp_ports);
  ReadIntList(value, "tcpPorts", tcp_ports);
  ReadUInt32(value, "priority", priority);
}

Json::Value NodeAddress::ToJson() const {
  Json::Value v(Json::objectValue);
  v["generation"] = generation;
  v["ip"] = ip;
  v["priority"] = Json::UInt(priority);
  v["tcpPorts"] = IntArray(tcp_ports);
  v["udpPorts"] = IntArray(udp_ports);
  return v;
}

void IceParams::FromJson(const Json::Value& value) {
  ReadString(value, "clientIceUfrag", client_ice_ufrag);
  ReadString(value, "clientIcePwd", client_ice_pwd);
  ReadString(value, "serverIceUfrag", server_ice_ufrag);
  ReadString(value, "serverIcePwd", server_ice_pwd);
}

void AccessNodeInfo::FromJson(const Json::Value& value) {
  const Json::Value& ips = JsonMember(value, "publicIPs");
  if (ips.isArray()) {
    for (const Json::Value& element : ips) {
      NodeAddress address;
      address.FromJson(AsObject(element));
      public_ips.push_back(std::move(address));
    }
  }
  ReadString(value, "mediaID", media_id);
  ReadString(value, "certFingerprint", cert_fingerprint);
  ReadString(value, "msgKey", msg_key);
  ReadString(value, "msgKey256", msg_key256);
  const Json::Value& params = JsonMember(value, "iceParams");
  if (params.isObject()) ice_params.FromJson(params);
  const Json::Value& config = JsonMember(value, "iceConfig");
  if (config.isObject()) {
    ReadBool(config, "transportTCP", transport_tcp);
    ReadBool(config, "srtp", srtp);
    ReadBool(config, "sdes", sdes);
    ReadBool(config, "tcpOnly", tcp_only);
  }
}

Json::Value AccessNodeInfo::ToJson() const {
  Json::Value v(Json::objectValue);
  v["certFingerprint"] = cert_fingerprint;
  Json::Value config(Json::objectValue);
  config["sdes"] = sdes;
  config["srtp"] = srtp;
  config["tcpOnly"] = tcp_only;
  config["transportTCP"] = transport_tcp;
  v["iceConfig"] = std::move(config);
  Json::Value params(Json::objectValue);
  params["clientIcePwd"] = ice_params.client_ice_pwd;
  params["clientIceUfrag"] = ice_params.client_ice_ufrag;
  params["serverIcePwd"] = ice_params.server_ice_pwd;
  params["serverIceUfrag"] = ice_params.server_ice_ufrag;
  v["iceParams"] = std::move(params);
  v["mediaID"] = media_id;
  v["msgKey"] = msg_key;
  v["msgKey256"] = msg_key256;
  Json::Value ips(Json::arrayValue);
  for (const NodeAddress& address : public_ips) ips.append(address.ToJson());
  v["publicIPs"] = std::move(ips);
  return v;
}

std::string AccessNodeInfo::AddressKey() const {
  std::vector<std::string> ips;
  for (const NodeAddress& address : public_ips) ips.push_back(address.ip);
  std::sort(ips.begin(), ips.end());
  std::string key;
  for (const std::string& ip : ips) key += ip;
  return key;
}

bool AccessNodesInfo::FromJson(const Json::Value& value) {
  if (!value.isObject()) return false;
  ReadNodeList(value, nodes);
  ReadInt32(value, "ttl", ttl);
  signaling::ReadStringList(value, "pingList", ping_list);
  ReadInt64(value, "updateTs", update_ts);
  return true;
}

bool AccessNodesInfo::FromText(const std::string& text) {
  return ParseObjectThen(text, [this](const Json::Value& root) { return FromJson(root); });
}

std::string AccessNodesInfo::ToText() const {
  Json::Value root(Json::objectValue);
  Json::Value list(Json::arrayValue);
  for (const AccessNodeInfo& node : nodes) list.append(node.ToJson());
  root["nodes"] = std::move(list);
  root["pingList"] = signaling::StringArray(ping_list);
  root["ttl"] = ttl;
  root["updateTs"] = Json::Int64(update_ts);
  return signaling::CompactText(root);
}

void AccessDomain::FromJson(const Json::Value& value) {
  ReadString(value, "host", host);
  ReadString(value, "path", path);
  signaling::ReadStringList(value, "dnsResult", dns_result);
  const Json::Value& list = JsonMember(value, "protocols");
  if (list.isArray()) {
    for (const Json::Value& element : list) {
      if (!element.isString()) continue;
      const std::string name = element.asString();
      if (name == "quic") protocols.push_back(AccessProtocol::kQuic);
      if (name == "https") protocols.push_back(AccessProtocol::kHttps);
    }
  }
  if (protocols.empty()) protocols.push_back(AccessProtocol::kHttps);
}

Json::Value AccessDomain::ToJson() const {
  Json::Value v(Json::objectValue);
  v["dnsResult"] = signaling::StringArray(dns_result);
  v["host"] = host;
  v["path"] = path;
  if (!protocols.empty()) {
    Json::Value list(Json::arrayValue);
    for (AccessProtocol p : protocols) list.append(p == AccessProtocol::kQuic ? "quic" : "https");
    v["protocols"] = std::move(list);
  }
  return v;
}

bool AccessDomainList::ReadDispatchDomains(const Json::Value& value) {
  return ReadDomainList(value, "dispatchDomains", *this);
}
bool AccessDomainList::ReadReportDomains(const Json::Value& value) {
  return ReadDomainList(value, "reportDomains", *this);
}
bool AccessDomainList::ReadDispatchDomainsText(const std::string& text) {
  return ParseObjectThen(text, [this](const Json::Value& root) { return ReadDispatchDomains(root); });
}
bool AccessDomainList::ReadReportDomainsText(const std::string& text) {
  return ParseObjectThen(text, [this](const Json::Value& root) { return ReadReportDomains(root); });
}
std::string AccessDomainList::DispatchDomainsToText() const {
  return DomainListText(*this, "dispatchDomains");
}
std::string AccessDomainList::ReportDomainsToText() const {
  return DomainListText(*this, "reportDomains");
}

void ProxyNode::FromJson(const Json::Value& value) {
  ReadString(value, "ip", ip);
  ReadInt32(value, "port", port);
  ReadString(value, "token", token);
  ReadString(value, "msgKey", msg_key);
}

bool ProxyNodeList::FromJson(const Json::Value& value) {
  if (!value.isObject()) return false;
  const Json::Value& list = JsonMember(value, "proxyNodes");
  if (list.isArray()) {
    for (const Json::Value& element : list) {
      ProxyNode node;
      node.FromJson(AsObject(element));
      nodes.push_back(std::move(node));
    }
  }
  ReadInt64(value, "updateTs", update_ts);
  return true;
}

bool ProxyNodeList::FromText(const std::string& text) {
  return ParseObjectThen(text, [this](const Json::Value& root) { return FromJson(root); });
}

std::string ProxyNodeList::ToText() const {
  Json::Value root(Json::objectValue);
  Json::Value list(Json::arrayValue);
  for (const ProxyNode& node : nodes) {
    Json::Value v(Json::objectValue);
    v["ip"] = node.ip;
    v["msgKey"] = node.msg_key;
    v["port"] = node.port;
    v["token"] = node.token;
    list.append(std::move(v));
  }
  root["proxyNodes"] = std::move(list);
  root["updateTs"] = Json::Int64(update_ts);
  return signaling::CompactText(root);
}

void StunServerList::ReadEntries(const Json::Value& array, std::vector<StunServer>& out) {
  if (!array.isArray()) return;
  for (const Json::Value& element : array) {
    if (!element.isString()) continue;
    const std::string text = element.asString();
    const size_t colon = text.find(':');
    if (text.empty() || colon == std::string::npos) continue;
    out.push_back({text.substr(0, colon), ParsePort(text.substr(colon + 1))});
  }
}

bool StunServerList::FromJson(const Json::Value& value) {
  if (!value.isObject()) return false;
  ReadEntries(JsonMember(value, "stunServers"), servers);
  ReadInt64(value, "updateTs", update_ts);
  return true;
}

bool StunServerList::FromText(const std::string& text) {
  return ParseObjectThen(text, [this](const Json::Value& root) { return FromJson(root); });
}

std::string StunServerList::ToText() const {
  Json::Value root(Json::objectValue);
  Json::Value list(Json::arrayValue);
  for (const StunServer& s : servers) list.append(s.host + ":" + std::to_string(s.port));
  root["stunServers"] = std::move(list);
  root["updateTs"] = Json::Int64(update_ts);
  return signaling::CompactText(root);
}

bool NodeChangeInfo::FromJson(const Json::Value& value) {
  ReadNodeList(value, nodes);
  const Json::Value& reason = JsonMember(value, "reason");
  if (reason.isObject()) {
    ReadString(reason, "serverStatus", server_status);
    signaling::ReadStringList(reason, "detail", detail);
  }
  ReadInt32(value, "ttl", ttl);
  return true;
}

bool NodeChangeInfo::FromText(const std::string& message) {
  return ParseObjectThen(message, [this](const Json::Value& root) { return FromJson(root); });
}

std::string MaskAccessAnswerText(const std::string& text) {
  Json::Value root;
  if (!signaling::ParseJson(text, root) || !root.isObject()) return MaskRawSecrets(text);
  if (root.isMember("nodes") && root["nodes"].isArray()) {
    for (Json::Value& node : root["nodes"]) {
      MaskMember(node, "certFingerprint");
      MaskMember(node, "msgKey");
      MaskMember(node, "msgKey256");
      if (node.isObject() && node.isMember("iceParams") && node["iceParams"].isObject()) {
        Json::Value& params = node["iceParams"];
        MaskMember(params, "clientIcePwd");
        MaskMember(params, "clientIceUfrag");
        MaskMember(params, "serverIcePwd");
        MaskMember(params, "serverIceUfrag");
      }
    }
  }
  if (root.isMember("proxyNodes") && root["proxyNodes"].isArray()) {
    for (Json::Value& node : root["proxyNodes"]) {
      MaskMember(node, "msgKey");
      MaskMember(node, "token");
    }
  }
  return signaling::CompactText(root);
}

}  // namespace vedodado
