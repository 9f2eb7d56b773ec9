// The records of a get-access answer: access nodes with their addresses,
// ICE credentials and message keys, dispatch and report domains, KCP proxy
// nodes and STUN servers, and the "nodeChange" push. Each part is read on
// its own from the answer object and written back as the compact JSON text
// that the access cache stores; a record survives a write and a read.
//
// Readers never throw: a member of the wrong JSON kind leaves its field at
// the default. Message keys, proxy tokens and ICE passwords live in these
// records; their texts go to a log only through MaskAccessAnswerText.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace vedodado {

struct NodeAddress {
  std::string ip;
  std::vector<int32_t> udp_ports;
  std::vector<int32_t> tcp_ports;
  int32_t generation = 0;
  uint32_t priority = 0;

  void FromJson(const Json::Value& value);
  Json::Value ToJson() const;
  bool operator==(const NodeAddress&) const = default;
};

struct IceParams {
  std::string client_ice_ufrag;
  std::string client_ice_pwd;
  std::string server_ice_ufrag;
  std::string server_ice_pwd;

  void FromJson(const Json::Value& value);
  bool operator==(const IceParams&) const = default;
};

struct AccessNodeInfo {
  std::vector<NodeAddress> public_ips;
  std::string media_id;
  std::string cert_fingerprint;
  IceParams ice_params;
  bool srtp = false;
  bool transport_tcp = false;
  bool sdes = false;
  bool tcp_only = false;
  std::string msg_key;
  std::string msg_key256;

  void FromJson(const Json::Value& value);
  Json::Value ToJson() const;
  // The node's identity: the ip texts of its addresses, sorted byte-wise and
  // joined without separator.
  std::string AddressKey() const;
  bool operator==(const AccessNodeInfo&) const = default;
};

struct AccessNodesInfo {
  int32_t ttl = 0;
  std::vector<AccessNodeInfo> nodes;
  std::vector<std::string> ping_list;
  int64_t update_ts = 0;  // whole seconds since 1970

  // False (record untouched) when the value is not an object.
  bool FromJson(const Json::Value& value);
  // False when the text does not parse or its root is not an object.
  bool FromText(const std::string& text);
  std::string ToText() const;
  bool operator==(const AccessNodesInfo&) const = default;
};

enum class AccessProtocol : int32_t { kHttps = 0, kQuic = 1 };

struct AccessDomain {
  std::string host;
  std::vector<std::string> dns_result;
  std::string path;
  std::vector<AccessProtocol> protocols;  // never empty after reading

  void FromJson(const Json::Value& value);
  Json::Value ToJson() const;
  bool operator==(const AccessDomain&) const = default;
};

// Dispatch domains ("dispatchDomains") and report domains ("reportDomains").
struct AccessDomainList {
  std::vector<AccessDomain> domains;
  int64_t update_ts = 0;

  bool ReadDispatchDomains(const Json::Value& value);
  bool ReadReportDomains(const Json::Value& value);
  bool ReadDispatchDomainsText(const std::string& text);
  bool ReadReportDomainsText(const std::string& text);
  std::string DispatchDomainsToText() const;
  std::string ReportDomainsToText() const;
  bool operator==(const AccessDomainList&) const = default;
};

struct ProxyNode {
  std::string ip;
  int32_t port = 0;
  std::string token;
  std::string msg_key;

  void FromJson(const Json::Value& value);
  bool operator==(const ProxyNode&) const = default;
};

struct ProxyNodeList {
  std::vector<ProxyNode> nodes;
  int64_t update_ts = 0;

  bool FromJson(const Json::Value& value);
  bool FromText(const std::string& text);
  std::string ToText() const;
  bool operator==(const ProxyNodeList&) const = default;
};

struct StunServer {
  std::string host;
  int32_t port = 0;
  bool operator==(const StunServer&) const = default;
};

struct StunServerList {
  std::vector<StunServer> servers;
  int64_t update_ts = 0;

  bool FromJson(const Json::Value& value);
  bool FromText(const std::string& text);
  std::string ToText() const;
  // Appends the "host:port" strings of the array (split at the first colon).
  static void ReadEntries(const Json::Value& array, std::vector<StunServer>& out);
  bool operator==(const StunServerList&) const = default;
};

// The "nodeChange" push.
struct NodeChangeInfo {
  std::string server_status;
  std::vector<std::string> detail;
  std::vector<AccessNodeInfo> nodes;
  int32_t ttl = 0;
  std::string text;  // the whole received message; set by the receiver

  bool FromJson(const Json::Value& value);  // always true
  bool FromText(const std::string& text);   // false unless an object parses
};

// The answer text with every node's certificate fingerprint, message keys
// and ICE credentials and every proxy node's token and message key replaced
// by "***" (only where present as strings). A text that is not a JSON
// object comes back unchanged.
std::string MaskAccessAnswerText(const std::string& text);

}  // namespace vedodado
