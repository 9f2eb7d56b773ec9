#include "p2p/base/port.h"

#include <zlib.h>

#include <cstdio>
#include <sstream>
#include <strings.h>

#include "p2p/base/connection.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace cricket {
namespace {

enum { MSG_DESTROY_IF_DEAD = 0 };

const char* const kProtoNames[] = {"udp", "tcp", "ssltcp", "tls"};

bool IsLinkLocalIP(const rtc::IPAddress& ip) {
  if (ip.family() == AF_INET) return (ip.v4AddressAsHostOrderInteger() >> 16) == 0xA9FE;
  if (ip.family() == AF_INET6) {
    in6_addr a = ip.ipv6_address();
    return a.s6_addr[0] == 0xFE && (a.s6_addr[1] & 0xC0) == 0x80;
  }
  return false;
}

// Precedence of an address for the local preference (RFC 6724 table).
int IPAddressPrecedence(const rtc::IPAddress& ip) {
  if (ip.family() == AF_INET) return 30;
  if (ip.family() == AF_INET6) {
    in6_addr a = ip.ipv6_address();
    if (IN6_IS_ADDR_LOOPBACK(&a)) return 60;
    if ((a.s6_addr[0] & 0xFE) == 0xFC) return 3;
    if (a.s6_addr[0] == 0x20 && a.s6_addr[1] == 0x02) return 30;
    if (a.s6_addr[0] == 0x20 && a.s6_addr[1] == 0x01 && a.s6_addr[2] == 0 && a.s6_addr[3] == 0)
      return 5;
    if (IN6_IS_ADDR_V4MAPPED(&a)) return 30;
    return 40;
  }
  return 0;
}

}  // namespace

const char* ProtoToString(ProtocolType proto) {
  int i = static_cast<int>(proto);
  return i >= 0 && i < 4 ? kProtoNames[i] : "";
}

bool StringToProto(const std::string& value, ProtocolType* proto) {
  for (int i = 0; i < 4; ++i) {
    if (strcasecmp(kProtoNames[i], value.c_str()) == 0) {
      *proto = static_cast<ProtocolType>(i);
      return true;
    }
  }
  return false;
}

std::string MaskedAddress(const rtc::SocketAddress& address) {
  const rtc::IPAddress& ip = address.ipaddr();
  std::string host;
  if (ip.family() == AF_INET) {
    std::string text = ip.ToString();
    size_t dot = text.rfind('.');
    host = text.substr(0, dot) + ".x";
  } else if (ip.family() == AF_INET6) {
    in6_addr a = ip.ipv6_address();
    char buf[64];
    snprintf(buf, sizeof(buf), "[%x:%x:%x:x:x:x:x:x]", (a.s6_addr[0] << 8) | a.s6_addr[1],
             (a.s6_addr[2] << 8) | a.s6_addr[3], (a.s6_addr[4] << 8) | a.s6_addr[5]);
    host = buf;
  } else {
    host = address.hostname();
  }
  return host + ":" + std::to_string(address.port());
}

Port::Port(rtc::Thread* thread, const std::string& type, rtc::PacketSocketFactory* factory,
           const rtc::Network* network, const std::string& username_fragment,
           const std::string& password)
    : thread_(thread),
      factory_(factory),
      type_(type),
      network_(network),
      ice_username_fragment_(username_fragment),
      password_(password),
      shared_socket_(true) {
  Construct();
}

Port::Port(rtc::Thread* thread, const std::string& type, rtc::PacketSocketFactory* factory,
           const rtc::Network* network, uint16_t min_port, uint16_t max_port,
           const std::string& username_fragment, const std::string& password)
    : thread_(thread),
      factory_(factory),
      type_(type),
      network_(network),
      min_port_(min_port),
      max_port_(max_port),
      ice_username_fragment_(username_fragment),
      password_(password),
      shared_socket_(false) {
  Construct();
}

void Port::Construct() {
  if (ice_username_fragment_.empty()) {
    ice_username_fragment_ = CreateRandomIceString(16);
    password_ = CreateRandomIceString(24);
  }
  const_cast<rtc::Network*>(network_)->SignalTypeChanged.connect(this,
                                                                 &Port::OnNetworkTypeChanged);
  network_cost_ = network_->GetCost();
  PostDeadCheck(timeout_delay_);
  RTC_LOG(LS_INFO) << ToString() << ": Port created with network cost " << network_cost_;
}

Port::~Port() {
  // Connections still filed go at once, without their destroyed signal.
  std::map<rtc::SocketAddress, Connection*> conns;
  conns.swap(connections_);
  for (auto& kv : conns) {
    kv.second->SignalDestroyed.disconnect(this);
    delete kv.second;
  }
  std::set<Connection*> replaced;
  replaced.swap(replaced_);
  for (Connection* conn : replaced) {
    conn->SignalDestroyed.disconnect(this);
    delete conn;
  }
  const_cast<rtc::Network*>(network_)->SignalTypeChanged.disconnect(this);
}

void Port::SetIceTiebreaker(uint64_t tiebreaker) {
  if (tiebreaker_ != tiebreaker) RTC_LOG(LS_INFO) << "SetIceTiebreaker to " << tiebreaker;
  tiebreaker_ = tiebreaker;
}

Connection* Port::GetConnection(const rtc::SocketAddress& remote_addr) {
  auto it = connections_.find(remote_addr);
  return it == connections_.end() ? nullptr : it->second;
}

std::string Port::ComputeFoundation(const std::string& type, const std::string& protocol,
                                    const std::string& relay_protocol,
                                    const rtc::SocketAddress& base_address) {
  std::string input = type + base_address.ipaddr().ToString() + protocol + relay_protocol;
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size()));
  return std::to_string(static_cast<uint32_t>(crc));
}

void Port::AddAddress(const rtc::SocketAddress& address, const rtc::SocketAddress& base_address,
                      const rtc::SocketAddress& related_address, const std::string& protocol,
                      const std::string& relay_protocol, const std::string& tcptype,
                      const std::string& type, uint32_t type_preference,
                      uint32_t relay_preference, bool is_final) {
  AddAddress(address, base_address, related_address, protocol, relay_protocol, tcptype, type,
             type_preference, relay_preference, "", is_final);
}

void Port::AddAddress(const rtc::SocketAddress& address, const rtc::SocketAddress& base_address,
                      const rtc::SocketAddress& related_address, const std::string& protocol,
                      const std::string& relay_protocol, const std::string& tcptype,
                      const std::string& type, uint32_t type_preference,
                      uint32_t relay_preference, const std::string& url, bool is_final) {
  std::string foundation = ComputeFoundation(type, protocol, relay_protocol, base_address);
  Candidate c(component_, protocol, address, 0, username_fragment(), password_, type,
              generation_, foundation, network_->id(), network_cost_);
  uint32_t local_preference =
      ((static_cast<uint32_t>(network_->preference()) << 8) |
       static_cast<uint32_t>(IPAddressPrecedence(address.ipaddr()))) +
      relay_preference;
  c.set_priority((type_preference << 24) | ((local_preference & 0xFFFF) << 8) |
                 static_cast<uint32_t>(256 - component_));
  c.set_relay_protocol(relay_protocol);
  c.set_tcptype(tcptype);
  c.set_network_name(network_->name());
  c.set_network_type(network_->type());
  c.set_url(url);
  c.set_related_address(related_address);
  // Host names are never published through an mDNS responder here: the
  // network manager offers none, so the candidate is committed as it is.
  FinishAddingAddress(c, is_final);
}

void Port::FinishAddingAddress(const Candidate& c, bool is_final) {
  candidates_.push_back(c);
  SignalCandidateReady(this, c);
  AfterAddressAdded(is_final);
}

void Port::AfterAddressAdded(bool is_final) {
  if (is_final) SignalPortComplete(this);
}

size_t Port::AddPrflxCandidate(const Candidate& local) {
  candidates_.push_back(local);
  return candidates_.size() - 1;
}

void Port::AddOrReplaceConnection(Connection* conn) {
  auto ret = connections_.insert(std::make_pair(conn->remote_candidate().address(), conn));
  if (!ret.second && ret.first->second != conn) {
    RTC_LOG(LS_WARNING) << ToString()
                        << ": A new connection was created on an existing remote address. New "
                           "remote candidate: "
                        << conn->remote_candidate().ToSensitiveString();
    Connection* old = ret.first->second;
    old->SignalDestroyed.disconnect(this);
    old->SignalDestroyed.connect(this, &Port::OnReplacedConnectionDestroyed);
    replaced_.insert(old);
    ret.first->second = conn;
    old->Destroy();
  }
  conn->SignalDestroyed.connect(this, &Port::OnConnectionDestroyed);
  SignalConnectionCreated(this, conn);
}

void Port::OnReadPacket(const char* data, size_t size, const rtc::SocketAddress& addr,
                        ProtocolType proto) {
  if (enable_port_packets_) {
    SignalReadPacket(this, data, size, addr);
    return;
  }
  std::unique_ptr<StunMessage> msg;
  std::string remote_username;
  if (!GetStunMessage(data, size, addr, &msg, &remote_username)) {
    RTC_LOG(LS_ERROR) << ToString() << ": Received non-STUN packet from unknown address: "
                      << MaskedAddress(addr);
    return;
  }
  if (!msg) return;
  if (msg->type() == STUN_BINDING_REQUEST) {
    RTC_LOG(LS_INFO) << "Received STUN ping id=" << msg->TransactionIdHex()
                     << " from unknown address " << MaskedAddress(addr);
    // The transport may create a connection for the address meanwhile.
    SignalUnknownAddress(this, addr, proto, msg.get(), remote_username, false);
    if (!MaybeIceRoleConflict(addr, msg.get(), remote_username)) {
      RTC_LOG(LS_INFO) << "Received conflicting role from the peer.";
    }
  } else if (msg->type() == STUN_BINDING_RESPONSE) {
    // Late responses of pairs already gone: dropped silently.
  } else {
    RTC_LOG(LS_ERROR) << ToString() << ": Received unexpected STUN message type: " << msg->type()
                      << " from unknown address: " << MaskedAddress(addr);
  }
}

bool Port::GetStunMessage(const char* data, size_t size, const rtc::SocketAddress& addr,
                          std::unique_ptr<StunMessage>* out_msg, std::string* out_username) {
  out_msg->reset();
  out_username->clear();
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  if (!StunMessage::ValidateFingerprint(bytes, size)) return false;
  auto msg = std::make_unique<StunMessage>();
  if (!msg->Read(bytes, size) || msg->length() + kStunHeaderSize != size) return false;

  if (msg->type() == STUN_BINDING_REQUEST) {
    if (!msg->GetByteString(STUN_ATTR_USERNAME) ||
        !msg->GetByteString(STUN_ATTR_MESSAGE_INTEGRITY)) {
      RTC_LOG(LS_ERROR) << ToString() << ": Received STUN request without username/M-I from: "
                        << MaskedAddress(addr);
      SendBindingErrorResponse(msg.get(), addr, STUN_ERROR_BAD_REQUEST,
                               STUN_ERROR_REASON_BAD_REQUEST);
      return true;
    }
    std::string local_ufrag, remote_ufrag;
    if (!ParseStunUsername(msg.get(), &local_ufrag, &remote_ufrag) ||
        local_ufrag != username_fragment()) {
      RTC_LOG(LS_ERROR) << ToString() << ": Received STUN request with bad local username "
                        << local_ufrag << " from " << MaskedAddress(addr);
      SendBindingErrorResponse(msg.get(), addr, STUN_ERROR_UNAUTHORIZED,
                               STUN_ERROR_REASON_UNAUTHORIZED);
      return true;
    }
    if (!StunMessage::ValidateMessageIntegrity(bytes, size, password_)) {
      RTC_LOG(LS_ERROR) << ToString() << ": Received STUN request with bad M-I from "
                        << MaskedAddress(addr);
      SendBindingErrorResponse(msg.get(), addr, STUN_ERROR_UNAUTHORIZED,
                               STUN_ERROR_REASON_UNAUTHORIZED);
      return true;
    }
    *out_username = remote_ufrag;
  } else if (msg->type() == STUN_BINDING_RESPONSE ||
             msg->type() == STUN_BINDING_ERROR_RESPONSE) {
    if (msg->type() == STUN_BINDING_ERROR_RESPONSE) {
      const StunErrorCodeAttribute* error = msg->GetErrorCode();
      if (!error) {
        RTC_LOG(LS_ERROR) << ToString() << ": Received STUN binding error without a error code from "
                          << MaskedAddress(addr);
        return true;
      }
      RTC_LOG(LS_ERROR) << ToString() << ": Received STUN binding error: class="
                        << error->eclass() << " number=" << error->number() << " reason='"
                        << error->reason() << "' from " << MaskedAddress(addr);
    }
  } else if (msg->type() == STUN_BINDING_INDICATION) {
    RTC_LOG(LS_VERBOSE) << ToString() << ": Received STUN binding indication: from "
                        << MaskedAddress(addr);
  } else {
    RTC_LOG(LS_ERROR) << ToString() << ": Received STUN packet with invalid type ("
                      << msg->type() << ") from " << MaskedAddress(addr);
    return true;
  }
  *out_msg = std::move(msg);
  return true;
}

bool Port::ParseStunUsername(const StunMessage* stun_msg, std::string* local_ufrag,
                             std::string* remote_ufrag) const {
  local_ufrag->clear();
  remote_ufrag->clear();
  const StunByteStringAttribute* attr = stun_msg->GetByteString(STUN_ATTR_USERNAME);
  if (!attr) return false;
  const std::string& username = attr->GetString();
  size_t colon = username.find(':');
  if (colon == std::string::npos) return false;
  *local_ufrag = username.substr(0, colon);
  *remote_ufrag = username.substr(colon + 1);
  return true;
}

bool Port::MaybeIceRoleConflict(const rtc::SocketAddress& addr, StunMessage* stun_msg,
                                const std::string& remote_ufrag) {
  IceRole remote_role = ICEROLE_UNKNOWN;
  uint64_t remote_tiebreaker = 0;
  if (const StunUInt64Attribute* c = stun_msg->GetUInt64(STUN_ATTR_ICE_CONTROLLING)) {
    remote_role = ICEROLE_CONTROLLING;
    remote_tiebreaker = c->value();
  }
  if (const StunUInt64Attribute* c = stun_msg->GetUInt64(STUN_ATTR_ICE_CONTROLLED)) {
    remote_role = ICEROLE_CONTROLLED;
    remote_tiebreaker = c->value();
  }
  // Our own check looped back.
  if (remote_role == ICEROLE_CONTROLLING && remote_ufrag == username_fragment() &&
      remote_tiebreaker == IceTiebreaker()) {
    return true;
  }
  if (ice_role_ == ICEROLE_CONTROLLING && remote_role == ICEROLE_CONTROLLING) {
    if (remote_tiebreaker >= tiebreaker_) {
      RTC_LOG(LS_INFO) << "SignalRoleConflict ICEROLE_CONTROLLING remote_tiebreaker:"
                       << remote_tiebreaker << ", tiebreaker_:" << tiebreaker_;
      SignalRoleConflict(this);
      return true;
    }
    RTC_LOG(LS_INFO) << "SendBindingErrorResponse ICEROLE_CONTROLLING remote_tiebreaker:"
                     << remote_tiebreaker << ", tiebreaker_:" << tiebreaker_;
    SendBindingErrorResponse(stun_msg, addr, STUN_ERROR_ROLE_CONFLICT,
                             STUN_ERROR_REASON_ROLE_CONFLICT);
    return false;
  }
  if (ice_role_ == ICEROLE_CONTROLLED && remote_role == ICEROLE_CONTROLLED) {
    if (remote_tiebreaker < tiebreaker_) {
      RTC_LOG(LS_INFO) << "SignalRoleConflict ICEROLE_CONTROLLED remote_tiebreaker:"
                       << remote_tiebreaker << ", tiebreaker_:" << tiebreaker_;
      SignalRoleConflict(this);
      return true;
    }
    SendBindingErrorResponse(stun_msg, addr, STUN_ERROR_ROLE_CONFLICT,
                             STUN_ERROR_REASON_ROLE_CONFLICT);
    return false;
  }
  return true;
}

void Port::SendBindingResponse(StunMessage* request, const rtc::SocketAddress& addr) {
  if (!request->GetByteString(STUN_ATTR_USERNAME)) return;
  StunMessage response(STUN_BINDING_RESPONSE, request->transaction_id());
  if (const StunUInt32Attribute* rc = request->GetUInt32(STUN_ATTR_RETRANSMIT_COUNT)) {
    response.AddAttribute(
        std::make_unique<StunUInt32Attribute>(STUN_ATTR_RETRANSMIT_COUNT, rc->value()));
    if (rc->value() > 5) {
      RTC_LOG(LS_WARNING) << ToString() << ": Received a remote ping with high retransmit count: "
                          << rc->value();
    }
  }
  response.AddAttribute(
      std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_MAPPED_ADDRESS, addr));
  SendStunResponse(&response, request, addr, false, std::string());
}

void Port::SendBindingErrorResponse(StunMessage* request, const rtc::SocketAddress& addr,
                                    int error_code, const std::string& reason) {
  StunMessage response(STUN_BINDING_ERROR_RESPONSE, request->transaction_id());
  response.AddAttribute(
      std::make_unique<StunErrorCodeAttribute>(STUN_ATTR_ERROR_CODE, error_code, reason));
  SendStunResponse(&response, request, addr, true, reason);
}

void Port::SendStunResponse(StunMessage* response, StunMessage* request,
                            const rtc::SocketAddress& addr, bool is_error,
                            const std::string& reason) {
  Connection* conn = GetConnection(addr);
  if (conn && conn->standby_link() && !conn->selected()) {
    response->AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_STANDBY_LINK, ""));
  }
  int code = response->GetErrorCodeValue();
  if (!is_error || (code != STUN_ERROR_BAD_REQUEST && code != STUN_ERROR_UNAUTHORIZED)) {
    response->AddMessageIntegrity(password_);
  }
  response->AddFingerprint();
  std::string bytes = response->Write();
  rtc::PacketOptions options(StunDscpValue());
  options.info_signaled_after_sent.packet_type = rtc::PacketType::kIceConnectivityCheckResponse;
  int err = SendTo(bytes.data(), bytes.size(), addr, options, false);
  if (is_error) {
    RTC_LOG(LS_INFO) << ToString() << ": Sending STUN binding error: reason=" << reason
                     << " to " << MaskedAddress(addr);
    return;
  }
  if (err < 0) {
    RTC_LOG(LS_ERROR) << ToString() << ": Failed to send STUN ping response, to="
                      << MaskedAddress(addr) << ", err=" << err
                      << ", id=" << request->TransactionIdHex();
    return;
  }
  RTC_LOG(LS_VERBOSE) << ToString() << ": Sent STUN ping response, to=" << MaskedAddress(addr)
                      << ", id=" << request->TransactionIdHex();
  conn = GetConnection(addr);
  if (conn) conn->mutable_stats()->sent_ping_responses++;
}

bool Port::IsCompatibleAddress(const rtc::SocketAddress& addr) {
  rtc::IPAddress ip = network_->GetBestIP();
  const rtc::SocketAddress& proxy = proxy_.address;
  bool has_proxy = !proxy.IsNil();
  int proxy_family = proxy.ipaddr().family();
  if (addr.family() != ip.family()) {
    if (!has_proxy) return false;
    if (proxy_family == AF_INET && ip.family() == AF_INET6) return false;
    if (proxy_family == AF_INET6 && ip.family() == AF_INET) return false;
  }
  if (has_proxy && !proxy_.auto_fallback) {
    if (proxy_family == AF_INET) return ip.family() != AF_INET6;
    if (proxy_family == AF_INET6 && ip.family() == AF_INET) return false;
  }
  if (ip.family() == AF_INET6) {
    if (IsLinkLocalIP(addr.ipaddr()) == IsLinkLocalIP(ip)) return true;
    if (!has_proxy) return false;
    if (proxy.IsUnresolvedIP()) return true;
    return IsLinkLocalIP(proxy.ipaddr()) == IsLinkLocalIP(ip);
  }
  return true;
}

std::string Port::CreateStunUsername(const std::string& remote_username) const {
  return remote_username + ":" + username_fragment();
}

void Port::CopyPortInformationToPacketInfo(rtc::PacketInfo* info) const {
  info->protocol = static_cast<int>(GetProtocol()) + 1;
  info->network_id = network_->id();
}

void Port::OnReadyToSend() {
  for (auto& kv : connections_) kv.second->OnReadyToSend();
}

void Port::UpdateNetworkCost() {
  uint16_t cost = network_->GetCost();
  if (cost == network_cost_) return;
  RTC_LOG(LS_INFO) << "Network cost changed from " << network_cost_ << " to " << cost
                   << ". Number of candidates created: " << candidates_.size()
                   << ". Number of connections created: " << connections_.size();
  network_cost_ = cost;
  for (Candidate& c : candidates_) c.set_network_cost(cost);
  for (auto& kv : connections_) kv.second->OnPortNetworkCostChanged();
}

void Port::OnNetworkTypeChanged(const rtc::Network*) { UpdateNetworkCost(); }

std::string Port::ToString() const {
  std::ostringstream os;
  os << "Port[" << std::hex << static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this))
     << std::dec << ":" << content_name_ << ":" << component_ << ":" << generation_ << ":"
     << type_ << ":" << network_->ToString() << "]";
  return os.str();
}

void Port::SetIceParameters(int component, const std::string& username_fragment,
                            const std::string& password) {
  component_ = component;
  ice_username_fragment_ = username_fragment;
  password_ = password;
  for (Candidate& c : candidates_) {
    c.set_component(component);
    c.set_username(username_fragment);
    c.set_password(password);
  }
}

void Port::KeepAliveUntilPruned() {
  if (state_ == State::INIT) state_ = State::KEEP_ALIVE_UNTIL_PRUNED;
}

void Port::Prune() {
  state_ = State::PRUNED;
  PostDeadCheck(0);
}

void Port::PostDeadCheck(int delay_ms) {
  thread_->PostDelayed(RTC_FROM_HERE, delay_ms, this, MSG_DESTROY_IF_DEAD);
}

void Port::OnMessage(rtc::Message* msg) {
  if (msg->message_id == MSG_DESTROY_IF_DEAD) CheckDead();
}

void Port::CheckDead() {
  bool dead = (state_ == State::INIT || state_ == State::PRUNED) && connections_.empty() &&
              rtc::TimeMillis() - last_time_all_connections_removed_ >= timeout_delay_;
  if (dead) Destroy();
}

void Port::OnReplacedConnectionDestroyed(Connection* conn) { replaced_.erase(conn); }

void Port::OnConnectionDestroyed(Connection* conn) {
  auto it = connections_.find(conn->remote_candidate().address());
  if (it != connections_.end() && it->second == conn) connections_.erase(it);
  HandleConnectionDestroyed(conn);
  if (connections_.empty()) {
    last_time_all_connections_removed_ = rtc::TimeMillis();
    if (destroy_on_last_connection_) {
      Destroy();
    } else {
      PostDeadCheck(timeout_delay_);
    }
  }
}

void Port::Destroy() {
  RTC_LOG(LS_INFO) << ToString() << ": Port deleted";
  SignalDestroyed(this);
  delete this;
}

}  // namespace cricket
