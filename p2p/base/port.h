// The base of every ICE port: one local transport endpoint on one network.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "p2p/base/ice_transport_internal.h"
#include "webrtc/api/candidate.h"
#include "webrtc/api/transport/stun.h"
#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/message_handler.h"
#include "webrtc/rtc_base/network.h"
#include "webrtc/rtc_base/proxy_info.h"
#include "webrtc/rtc_base/socket.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace rtc {
class PacketSocketFactory;
class Thread;
}  // namespace rtc

namespace cricket {

class Connection;

enum ProtocolType { PROTO_UDP = 0, PROTO_TCP = 1, PROTO_SSLTCP = 2, PROTO_TLS = 3 };
const char* ProtoToString(ProtocolType proto);
// Case-insensitive.
bool StringToProto(const std::string& value, ProtocolType* proto);

// Where a remote candidate came from when a port makes a pair for it.
enum CandidateOrigin { ORIGIN_THIS_PORT = 0, ORIGIN_OTHER_PORT = 1, ORIGIN_MESSAGE = 2 };

// Type preferences (RFC 8445 recommends these for host, prflx, srflx, relay).
enum IcePriorityValue : uint32_t {
  ICE_TYPE_PREFERENCE_RELAY_TLS = 0,
  ICE_TYPE_PREFERENCE_RELAY_TCP = 1,
  ICE_TYPE_PREFERENCE_RELAY_UDP = 2,
  ICE_TYPE_PREFERENCE_PRFLX_TCP = 80,
  ICE_TYPE_PREFERENCE_HOST_TCP = 90,
  ICE_TYPE_PREFERENCE_SRFLX = 100,
  ICE_TYPE_PREFERENCE_PRFLX = 110,
  ICE_TYPE_PREFERENCE_HOST = 126,
};

// The log form of an address: IPv4 with ".x" for the last number, IPv6 cut
// to its first three groups; host names unchanged.
std::string MaskedAddress(const rtc::SocketAddress& address);

class Port : public rtc::MessageHandler, public sigslot::has_slots<> {
 public:
  enum class State { INIT = 0, KEEP_ALIVE_UNTIL_PRUNED = 1, PRUNED = 2 };

  // Idle time after which a port without connections destroys itself.
  static constexpr int kPortTimeoutDelayMs = 44750;

  Port(rtc::Thread* thread, const std::string& type, rtc::PacketSocketFactory* factory,
       const rtc::Network* network, const std::string& username_fragment,
       const std::string& password);
  Port(rtc::Thread* thread, const std::string& type, rtc::PacketSocketFactory* factory,
       const rtc::Network* network, uint16_t min_port, uint16_t max_port,
       const std::string& username_fragment, const std::string& password);
  // Deletes connections still filed, at once and without their signals.
  ~Port() override;

  virtual const std::string& Type() const { return type_; }
  virtual const rtc::Network* Network() const { return network_; }
  virtual void SetIceRole(IceRole role) { ice_role_ = role; }
  virtual IceRole GetIceRole() const { return ice_role_; }
  virtual void SetIceTiebreaker(uint64_t tiebreaker);
  virtual uint64_t IceTiebreaker() const { return tiebreaker_; }
  virtual bool UsesSharedSocket() const { return shared_socket_; }
  virtual bool SupportsProtocol(const std::string& protocol) const = 0;
  // Starts gathering the port's addresses.
  virtual void PrepareAddress() = 0;
  virtual Connection* GetConnection(const rtc::SocketAddress& remote_addr);
  virtual Connection* CreateConnection(const Candidate& remote_candidate,
                                       CandidateOrigin origin) = 0;
  virtual int SetOption(rtc::Socket::Option opt, int value) = 0;
  virtual int GetOption(rtc::Socket::Option opt, int* value) = 0;
  virtual int GetError() = 0;
  virtual ProtocolType GetProtocol() const = 0;
  virtual const std::vector<Candidate>& Candidates() const { return candidates_; }
  // Bytes sent or a negative error.
  virtual int SendTo(const void* data, size_t size, const rtc::SocketAddress& addr,
                     const rtc::PacketOptions& options, bool payload) = 0;
  virtual void SendBindingResponse(StunMessage* request, const rtc::SocketAddress& addr);
  virtual void SendBindingErrorResponse(StunMessage* request, const rtc::SocketAddress& addr,
                                        int error_code, const std::string& reason);
  virtual void EnablePortPackets() { enable_port_packets_ = true; }
  virtual std::string ToString() const;
  virtual bool HandleIncomingPacket(rtc::AsyncPacketSocket*, const char*, size_t,
                                    const rtc::SocketAddress&, int64_t) {
    return false;
  }
  virtual bool CanHandleIncomingPacketsFrom(const rtc::SocketAddress&) const { return false; }
  virtual void OnSentPacket(rtc::AsyncPacketSocket* socket, const rtc::SentPacket& sent) = 0;
  virtual void UpdateNetworkCost();
  virtual void AfterAddressAdded(bool is_final);
  virtual int StunDscpValue() const { return -1; }
  virtual void HandleConnectionDestroyed(Connection*) {}

  // Makes a local candidate and adds it.
  void AddAddress(const rtc::SocketAddress& address, const rtc::SocketAddress& base_address,
                  const rtc::SocketAddress& related_address, const std::string& protocol,
                  const std::string& relay_protocol, const std::string& tcptype,
                  const std::string& type, uint32_t type_preference, uint32_t relay_preference,
                  const std::string& url, bool is_final);
  void AddAddress(const rtc::SocketAddress& address, const rtc::SocketAddress& base_address,
                  const rtc::SocketAddress& related_address, const std::string& protocol,
                  const std::string& relay_protocol, const std::string& tcptype,
                  const std::string& type, uint32_t type_preference, uint32_t relay_preference,
                  bool is_final);
  // Appends a candidate a connection learnt; its index.
  size_t AddPrflxCandidate(const Candidate& local);

  // Called by the port kinds right after they create a connection.
  void AddOrReplaceConnection(Connection* conn);
  // A packet from an address without a connection.
  void OnReadPacket(const char* data, size_t size, const rtc::SocketAddress& addr,
                    ProtocolType proto);
  // Classifies and validates STUN; see the .cc. The message is set only when
  // the caller is to handle it.
  bool GetStunMessage(const char* data, size_t size, const rtc::SocketAddress& addr,
                      std::unique_ptr<StunMessage>* out_msg, std::string* out_username);
  bool ParseStunUsername(const StunMessage* stun_msg, std::string* local_ufrag,
                         std::string* remote_ufrag) const;
  // True when the request may proceed.
  bool MaybeIceRoleConflict(const rtc::SocketAddress& addr, StunMessage* stun_msg,
                            const std::string& remote_ufrag);
  bool IsCompatibleAddress(const rtc::SocketAddress& addr);
  std::string CreateStunUsername(const std::string& remote_username) const;
  void CopyPortInformationToPacketInfo(rtc::PacketInfo* info) const;
  // A readiness notice of the port kind's socket.
  void OnReadyToSend();

  static std::string ComputeFoundation(const std::string& type, const std::string& protocol,
                                       const std::string& relay_protocol,
                                       const rtc::SocketAddress& base_address);

  void SetIceParameters(int component, const std::string& username_fragment,
                        const std::string& password);
  const std::string& username_fragment() const { return ice_username_fragment_; }
  const std::string& password() const { return password_; }

  void KeepAliveUntilPruned();
  void Prune();
  // Logs, raises SignalDestroyed and deletes the port.
  void Destroy();

  rtc::Thread* thread() const { return thread_; }
  rtc::PacketSocketFactory* socket_factory() const { return factory_; }
  const std::string& content_name() const { return content_name_; }
  void set_content_name(const std::string& name) { content_name_ = name; }
  int component() const { return component_; }
  void set_component(int component) { component_ = component; }
  uint32_t generation() const { return generation_; }
  void set_generation(uint32_t generation) { generation_ = generation; }
  bool send_retransmit_count_attribute() const { return send_retransmit_count_attribute_; }
  void set_send_retransmit_count_attribute(bool enable) {
    send_retransmit_count_attribute_ = enable;
  }
  uint16_t min_port() const { return min_port_; }
  uint16_t max_port() const { return max_port_; }
  const std::string& user_agent() const { return user_agent_; }
  const rtc::ProxyInfo& proxy() const { return proxy_; }
  void set_proxy(const std::string& user_agent, const rtc::ProxyInfo& proxy) {
    user_agent_ = user_agent;
    proxy_ = proxy;
  }
  uint16_t network_cost() const { return network_cost_; }
  bool destroy_on_last_connection() const { return destroy_on_last_connection_; }
  void set_destroy_on_last_connection(bool v) { destroy_on_last_connection_ = v; }
  State state() const { return state_; }
  const std::map<rtc::SocketAddress, Connection*>& connections() const { return connections_; }

  void OnMessage(rtc::Message* msg) override;

  sigslot::signal6<Port*, const rtc::SocketAddress&, ProtocolType, StunMessage*,
                   const std::string&, bool>
      SignalUnknownAddress;
  sigslot::signal1<Port*> SignalDestroyed;
  sigslot::signal1<Port*> SignalRoleConflict;
  sigslot::signal4<Port*, const char*, size_t, const rtc::SocketAddress&> SignalReadPacket;
  sigslot::signal1<const rtc::SentPacket&> SignalSentPacket;
  sigslot::signal2<Port*, const Candidate&> SignalCandidateReady;
  sigslot::signal1<Port*> SignalPortComplete;
  sigslot::signal1<Port*> SignalPortError;
  sigslot::signal2<Port*, Connection*> SignalConnectionCreated;

 protected:
  void set_type(const std::string& type) { type_ = type; }
  void FinishAddingAddress(const Candidate& c, bool is_final);
  void OnConnectionDestroyed(Connection* conn);
  // Sends a STUN response (success or error) built by the caller.
  void SendStunResponse(StunMessage* response, StunMessage* request,
                        const rtc::SocketAddress& addr, bool is_error,
                        const std::string& reason);
  void PostDeadCheck(int delay_ms);

 private:
  void Construct();
  void OnNetworkTypeChanged(const rtc::Network* network);
  void CheckDead();
  void OnReplacedConnectionDestroyed(Connection* conn);

  rtc::Thread* thread_;
  rtc::PacketSocketFactory* factory_;
  std::string type_;
  bool send_retransmit_count_attribute_ = false;
  const rtc::Network* network_;
  uint16_t min_port_ = 0;
  uint16_t max_port_ = 0;
  std::string content_name_;
  int component_ = ICE_CANDIDATE_COMPONENT_DEFAULT;
  uint32_t generation_ = 0;
  std::string ice_username_fragment_;
  std::string password_;
  std::vector<Candidate> candidates_;
  std::map<rtc::SocketAddress, Connection*> connections_;
  // Connections another one replaced on their address, waiting for their
  // deferred delete: a port that goes first takes them along, so that
  // nothing of theirs (a check still to be sent) runs on a freed port.
  std::set<Connection*> replaced_;
  int timeout_delay_ = kPortTimeoutDelayMs;
  bool enable_port_packets_ = false;
  IceRole ice_role_ = ICEROLE_UNKNOWN;
  uint64_t tiebreaker_ = 0;
  bool shared_socket_;
  std::string user_agent_;
  rtc::ProxyInfo proxy_;
  uint16_t network_cost_ = 0;
  State state_ = State::INIT;
  int64_t last_time_all_connections_removed_ = 0;
  bool destroy_on_last_connection_ = false;
};

}  // namespace cricket
