// The UDP port kind: a host candidate on a UDP socket and, with STUN
// servers, the server-reflexive candidates they report.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "p2p/base/port.h"
#include "webrtc/p2p/base/stun_request.h"

namespace rtc {
class AsyncPacketSocket;
}

namespace cricket {

using ServerAddresses = std::set<rtc::SocketAddress>;

class UDPPort : public Port {
 public:
  // On a socket shared with other ports of the network (not owned).
  static UDPPort* Create(rtc::Thread* thread, rtc::PacketSocketFactory* factory,
                         const rtc::Network* network, rtc::AsyncPacketSocket* socket,
                         const std::string& username, const std::string& password,
                         bool emit_local_for_anyaddress);
  // On a socket of its own in the port range.
  static UDPPort* Create(rtc::Thread* thread, rtc::PacketSocketFactory* factory,
                         const rtc::Network* network, uint16_t min_port, uint16_t max_port,
                         const std::string& username, const std::string& password,
                         bool emit_local_for_anyaddress);
  ~UDPPort() override;

  void set_server_addresses(const ServerAddresses& addresses) { server_addresses_ = addresses; }
  const ServerAddresses& server_addresses() const { return server_addresses_; }
  void set_stun_keepalive_delay(int delay_ms) { stun_keepalive_delay_ = delay_ms; }
  // Gathers only server-reflexive candidates (a STUN port of its own socket).
  void set_stun_only() {
    stun_only_ = true;
    set_type(STUN_PORT_TYPE);
  }
  int stun_keepalive_delay() const { return stun_keepalive_delay_; }
  rtc::SocketAddress GetLocalAddress() const;

  bool SupportsProtocol(const std::string& protocol) const override {
    return protocol == UDP_PROTOCOL_NAME;
  }
  ProtocolType GetProtocol() const override { return PROTO_UDP; }
  void PrepareAddress() override;
  Connection* CreateConnection(const Candidate& address, CandidateOrigin origin) override;
  int SetOption(rtc::Socket::Option opt, int value) override;
  int GetOption(rtc::Socket::Option opt, int* value) override;
  int GetError() override { return error_; }
  int SendTo(const void* data, size_t size, const rtc::SocketAddress& addr,
             const rtc::PacketOptions& options, bool payload) override;
  bool HandleIncomingPacket(rtc::AsyncPacketSocket* socket, const char* data, size_t size,
                            const rtc::SocketAddress& remote_addr,
                            int64_t packet_time_us) override;
  bool CanHandleIncomingPacketsFrom(const rtc::SocketAddress& addr) const override;
  void OnSentPacket(rtc::AsyncPacketSocket* socket, const rtc::SentPacket& sent) override;

 private:
  friend class StunBindingRequest;
  UDPPort(rtc::Thread* thread, rtc::PacketSocketFactory* factory, const rtc::Network* network,
          rtc::AsyncPacketSocket* socket, const std::string& username,
          const std::string& password, bool emit_local_for_anyaddress);
  UDPPort(rtc::Thread* thread, rtc::PacketSocketFactory* factory, const rtc::Network* network,
          uint16_t min_port, uint16_t max_port, const std::string& username,
          const std::string& password, bool emit_local_for_anyaddress);
  bool Init();
  void OnReadPacket(rtc::AsyncPacketSocket* socket, const char* data, size_t size,
                    const rtc::SocketAddress& remote_addr, const int64_t& packet_time_us);
  void OnSocketSentPacket(rtc::AsyncPacketSocket* socket, const rtc::SentPacket& sent);
  void OnReadyToSend(rtc::AsyncPacketSocket* socket);
  void OnLocalAddressReady();
  void SendStunBindingRequest(const rtc::SocketAddress& server, int delay_ms);
  void OnSendStunPacket(const void* data, size_t size, StunRequest* request);
  void OnStunBindingRequestSucceeded(const rtc::SocketAddress& server,
                                     const rtc::SocketAddress& mapped);
  void OnStunBindingOrResolveRequestFailed(const rtc::SocketAddress& server);
  void MaybeSetPortCompleteOrError();

  StunRequestManager requests_;
  rtc::AsyncPacketSocket* socket_;
  std::unique_ptr<rtc::AsyncPacketSocket> owned_socket_;
  int error_ = 0;
  ServerAddresses server_addresses_;
  ServerAddresses bind_request_succeeded_servers_;
  ServerAddresses bind_request_failed_servers_;
  int stun_keepalive_delay_ = 10000;
  bool ready_ = false;
  bool emit_local_for_anyaddress_;
  bool stun_only_ = false;
};

}  // namespace cricket
