#include "webrtc/api/candidate.h"

#include <sstream>

namespace cricket {

const char LOCAL_PORT_TYPE[] = "local";
const char STUN_PORT_TYPE[] = "stun";
const char PRFLX_PORT_TYPE[] = "prflx";
const char RELAY_PORT_TYPE[] = "relay";
const char UDP_PROTOCOL_NAME[] = "udp";
const char TCP_PROTOCOL_NAME[] = "tcp";
const char SSLTCP_PROTOCOL_NAME[] = "ssltcp";
const char TLS_PROTOCOL_NAME[] = "tls";
const char TCPTYPE_ACTIVE_STR[] = "active";
const char TCPTYPE_PASSIVE_STR[] = "passive";
const char TCPTYPE_SIMOPEN_STR[] = "so";

Candidate::Candidate() = default;
Candidate::Candidate(int component, const std::string& protocol,
                     const rtc::SocketAddress& address, uint32_t priority,
                     const std::string& username, const std::string& password,
                     const std::string& type, uint32_t generation,
                     const std::string& foundation, uint16_t network_id,
                     uint16_t network_cost)
    : component_(component),
      protocol_(protocol),
      address_(address),
      priority_(priority),
      username_(username),
      password_(password),
      type_(type),
      generation_(generation),
      foundation_(foundation),
      network_id_(network_id),
      network_cost_(network_cost) {}
Candidate::Candidate(const Candidate&) = default;
Candidate& Candidate::operator=(const Candidate&) = default;
Candidate::~Candidate() = default;

bool Candidate::IsEquivalent(const Candidate& c) const {
  return component_ == c.component_ && protocol_ == c.protocol_ &&
         address_ == c.address_ && username_ == c.username_ &&
         password_ == c.password_ && type_ == c.type_ &&
         generation_ == c.generation_ && foundation_ == c.foundation_ &&
         related_address_ == c.related_address_ && network_id_ == c.network_id_;
}

bool Candidate::MatchesForRemoval(const Candidate& c) const {
  return component_ == c.component_ && protocol_ == c.protocol_ &&
         address_ == c.address_;
}

Candidate Candidate::ToSanitizedCopy(bool use_hostname_address,
                                     bool filter_related_address) const {
  Candidate copy(*this);
  if (use_hostname_address) {
    rtc::SocketAddress hostname_only(address_.hostname(), address_.port());
    copy.set_address(hostname_only);
  }
  if (filter_related_address) copy.set_related_address(rtc::SocketAddress());
  return copy;
}

std::string Candidate::ToStringInternal(bool sensitive) const {
  std::ostringstream os;
  std::string address =
      sensitive ? address_.ToSensitiveString() : address_.ToString();
  std::string related = related_address_.IsNil()
                            ? std::string()
                            : (sensitive ? related_address_.ToSensitiveString()
                                         : related_address_.ToString());
  os << "Cand[" << transport_name_ << ":" << foundation_ << ":" << component_
     << ":" << protocol_ << ":" << priority_ << ":" << address << ":" << type_
     << ":" << related << ":" << username_ << ":" << network_id_ << ":"
     << network_cost_ << ":" << generation_ << "]";
  return os.str();
}

std::string Candidate::ToString() const { return ToStringInternal(false); }
std::string Candidate::ToSensitiveString() const { return ToStringInternal(true); }

uint32_t Candidate::GetPriority(uint32_t type_preference,
                                int network_adapter_preference,
                                int relay_preference) const {
  // RFC 8445 5.1.2.1: (2^24)*type + (2^8)*local + (256 - component).
  int addr_pref = address_.family() == AF_INET6 ? 2 : 1;
  int local_preference =
      ((network_adapter_preference << 8) | (addr_pref << 4)) + relay_preference;
  return (type_preference << 24) |
         (static_cast<uint32_t>(local_preference & 0xFFFF) << 8) |
         static_cast<uint32_t>((256 - component_) & 0xFF);
}

bool Candidate::operator==(const Candidate& o) const {
  return id_ == o.id_ && IsEquivalent(o) && priority_ == o.priority_ &&
         relay_protocol_ == o.relay_protocol_ && network_name_ == o.network_name_ &&
         network_type_ == o.network_type_ && tcptype_ == o.tcptype_ &&
         transport_name_ == o.transport_name_ && network_cost_ == o.network_cost_ &&
         url_ == o.url_;
}

}  // namespace cricket
