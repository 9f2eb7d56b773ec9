#pragma once

#include <cstdint>
#include <string>

#include "webrtc/rtc_base/adapter_type.h"
#include "webrtc/rtc_base/socket_address.h"

namespace cricket {

// Candidate types as they appear in candidates and statistics.
extern const char LOCAL_PORT_TYPE[];  // "local"
extern const char STUN_PORT_TYPE[];   // "stun"
extern const char PRFLX_PORT_TYPE[];  // "prflx"
extern const char RELAY_PORT_TYPE[];  // "relay"

// Transport protocol names.
extern const char UDP_PROTOCOL_NAME[];  // "udp"
extern const char TCP_PROTOCOL_NAME[];  // "tcp"
extern const char SSLTCP_PROTOCOL_NAME[];  // "ssltcp"
extern const char TLS_PROTOCOL_NAME[];  // "tls"

// TCP candidate types (RFC 6544).
extern const char TCPTYPE_ACTIVE_STR[];
extern const char TCPTYPE_PASSIVE_STR[];
extern const char TCPTYPE_SIMOPEN_STR[];

// One ICE candidate: a transport address on which a peer may be reached.
class Candidate {
 public:
  Candidate();
  Candidate(int component, const std::string& protocol,
            const rtc::SocketAddress& address, uint32_t priority,
            const std::string& username, const std::string& password,
            const std::string& type, uint32_t generation,
            const std::string& foundation, uint16_t network_id = 0,
            uint16_t network_cost = 0);
  Candidate(const Candidate&);
  Candidate& operator=(const Candidate&);
  ~Candidate();

  const std::string& id() const { return id_; }
  void set_id(const std::string& id) { id_ = id; }
  int component() const { return component_; }
  void set_component(int component) { component_ = component; }
  const std::string& protocol() const { return protocol_; }
  void set_protocol(const std::string& protocol) { protocol_ = protocol; }
  // The protocol towards the relay server ("udp", "tcp", "tls"), for relay
  // candidates.
  const std::string& relay_protocol() const { return relay_protocol_; }
  void set_relay_protocol(const std::string& p) { relay_protocol_ = p; }
  const rtc::SocketAddress& address() const { return address_; }
  void set_address(const rtc::SocketAddress& address) { address_ = address; }
  uint32_t priority() const { return priority_; }
  void set_priority(uint32_t priority) { priority_ = priority; }
  const std::string& username() const { return username_; }
  void set_username(const std::string& username) { username_ = username; }
  // Never logged.
  const std::string& password() const { return password_; }
  void set_password(const std::string& password) { password_ = password; }
  const std::string& type() const { return type_; }
  void set_type(const std::string& type) { type_ = type; }
  const std::string& network_name() const { return network_name_; }
  void set_network_name(const std::string& n) { network_name_ = n; }
  rtc::AdapterType network_type() const { return network_type_; }
  void set_network_type(rtc::AdapterType t) { network_type_ = t; }
  uint32_t generation() const { return generation_; }
  void set_generation(uint32_t generation) { generation_ = generation; }
  const std::string& foundation() const { return foundation_; }
  void set_foundation(const std::string& f) { foundation_ = f; }
  const rtc::SocketAddress& related_address() const { return related_address_; }
  void set_related_address(const rtc::SocketAddress& a) { related_address_ = a; }
  const std::string& tcptype() const { return tcptype_; }
  void set_tcptype(const std::string& t) { tcptype_ = t; }
  const std::string& transport_name() const { return transport_name_; }
  void set_transport_name(const std::string& n) { transport_name_ = n; }
  uint16_t network_id() const { return network_id_; }
  void set_network_id(uint16_t id) { network_id_ = id; }
  uint16_t network_cost() const { return network_cost_; }
  void set_network_cost(uint16_t cost) { network_cost_ = cost; }
  const std::string& url() const { return url_; }
  void set_url(const std::string& url) { url_ = url; }

  // Same address, protocol, type, component, generation, foundation,
  // network and credentials (the id is not compared).
  bool IsEquivalent(const Candidate& c) const;
  // True when `c` names this candidate for removal: same component,
  // protocol and address.
  bool MatchesForRemoval(const Candidate& c) const;
  // A copy carrying only what identifies it for removal.
  Candidate ToSanitizedCopy(bool use_hostname_address,
                            bool filter_related_address) const;

  // "Cand[" ... "]" with the address in full; only for tests and
  // diagnostics that must not reach logs.
  std::string ToString() const;
  // The same with addresses in their log-safe form.
  std::string ToSensitiveString() const;

  // RFC 8445 priority: type preference, local preference and component.
  uint32_t GetPriority(uint32_t type_preference, int network_adapter_preference,
                       int relay_preference) const;

  bool operator==(const Candidate& o) const;
  bool operator!=(const Candidate& o) const { return !(*this == o); }

 private:
  std::string ToStringInternal(bool sensitive) const;

  std::string id_;
  int component_ = 0;
  std::string protocol_;
  std::string relay_protocol_;
  rtc::SocketAddress address_;
  uint32_t priority_ = 0;
  std::string username_;
  std::string password_;
  std::string type_;
  std::string network_name_;
  rtc::AdapterType network_type_ = rtc::ADAPTER_TYPE_UNKNOWN;
  uint32_t generation_ = 0;
  std::string foundation_;
  rtc::SocketAddress related_address_;
  std::string tcptype_;
  std::string transport_name_;
  uint16_t network_id_ = 0;
  uint16_t network_cost_ = 0;
  std::string url_;
};

}  // namespace cricket
