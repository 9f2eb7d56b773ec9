// The relay port kind: an allocation on a TURN server (RFC 8656) with
// long-term credentials, whose relayed address is the port's candidate.
// Peers are reached through permissions and channel bindings; data goes in
// Send indications until a channel is bound, then as ChannelData.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "p2p/base/port.h"
#include "webrtc/p2p/base/stun_request.h"

namespace rtc {
class SSLCertificateVerifier;
}  // namespace rtc

namespace rtc {
class AsyncPacketSocket;
class AsyncResolverInterface;
}

namespace cricket {

// One TURN server address with the transport used to reach it.
struct ProtocolAddress {
  rtc::SocketAddress address;
  ProtocolType proto = PROTO_UDP;
  ProtocolAddress() = default;
  ProtocolAddress(const rtc::SocketAddress& a, ProtocolType p) : address(a), proto(p) {}
};

// Long-term credentials of a TURN server. The password is never logged.
struct RelayCredentials {
  std::string username;
  std::string password;
};

class TurnEntry;

class TurnPort : public Port {
 public:
  enum PortState {
    STATE_CONNECTING,    // TCP/TLS connection to the server under way
    STATE_CONNECTED,     // Allocate request in flight
    STATE_READY,         // allocated
    STATE_RECEIVEONLY,   // refresh failed; no new sends
    STATE_DISCONNECTED,  // allocation failed or the server closed
  };

  // Allocation lifetime asked for, seconds.
  static constexpr int kDefaultLifetimeSec = 600;
  // Permissions last 300 s at the server; refreshed after this.
  static constexpr int kPermissionRefreshMs = 240 * 1000;
  // Channel bindings last 600 s; refreshed (with their permission) after this.
  static constexpr int kChannelRefreshMs = 240 * 1000;
  // Retries of an Allocate after 401 or 438 before the port gives up.
  static constexpr int kMaxAuthRetries = 2;
  static constexpr uint16_t kMinChannelNumber = 0x4000;
  static constexpr uint16_t kMaxChannelNumber = 0x7FFF;

  // UDP on a socket shared with the network's other ports (not owned).
  static TurnPort* Create(rtc::Thread* thread, rtc::PacketSocketFactory* factory,
                          const rtc::Network* network, rtc::AsyncPacketSocket* socket,
                          const std::string& username, const std::string& password,
                          const ProtocolAddress& server, const RelayCredentials& credentials,
                          int server_priority);
  // On a socket of its own (UDP in the port range, or TCP/TLS to the server).
  static TurnPort* Create(rtc::Thread* thread, rtc::PacketSocketFactory* factory,
                          const rtc::Network* network, uint16_t min_port, uint16_t max_port,
                          const std::string& username, const std::string& password,
                          const ProtocolAddress& server, const RelayCredentials& credentials,
                          int server_priority);
  // The release of a live allocation (Refresh with LIFETIME 0, retried once
  // after a stale nonce) outlives the port until its answer or this time-out.
  static constexpr int kReleaseTimeoutMs = 3000;
  // Releases the allocation when it is live.
  ~TurnPort() override;
  // For the owner of a shared socket, in place of deleting it: releases of
  // allocations made on the socket keep it until they end.
  static void DisposeSharedSocket(std::unique_ptr<rtc::AsyncPacketSocket> socket);

  const ProtocolAddress& server_address() const { return server_; }
  // For a TLS server: asked when the trust store refuses it (not owned).
  void set_tls_cert_verifier(rtc::SSLCertificateVerifier* verifier) {
    tls_cert_verifier_ = verifier;
  }
  PortState state() const { return state_; }
  const std::string& realm() const { return realm_; }
  const std::string& nonce() const { return nonce_; }
  // When an allocation granted for `lifetime_sec` (> 0) is refreshed.
  static int RefreshDelayMs(int lifetime_sec);
  // Shortens the lifetime asked for (tests and small deployments).
  void set_requested_lifetime(int seconds) { requested_lifetime_ = seconds; }
  const rtc::SocketAddress& relayed_address() const { return relayed_address_; }
  const rtc::SocketAddress& mapped_address() const { return mapped_address_; }
  // Permission/channel state of one peer; test hooks read these.
  bool HasPermission(const rtc::SocketAddress& peer) const;
  uint16_t ChannelNumberOf(const rtc::SocketAddress& peer) const;
  int refresh_count() const { return refresh_count_; }
  int last_error_code() const { return last_error_code_; }

  bool SupportsProtocol(const std::string& protocol) const override {
    return protocol == UDP_PROTOCOL_NAME;
  }
  ProtocolType GetProtocol() const override { return server_.proto; }
  void PrepareAddress() override;
  Connection* CreateConnection(const Candidate& remote, CandidateOrigin origin) override;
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
  void HandleConnectionDestroyed(Connection* conn) override;
  void OnMessage(rtc::Message* msg) override;

  // Used by the requests and entries.
  void SendRequest(StunRequest* request, int delay_ms);
  void AddRequestAuthInfo(StunMessage* msg) const;
  void OnAllocateSuccess(const rtc::SocketAddress& relayed, const rtc::SocketAddress& mapped,
                         int lifetime_sec);
  void OnAllocateError(StunMessage* response);
  void OnAllocateTimeout(const std::string& id);
  void OnRefreshSuccess(int lifetime_sec);
  // `response` is null after a time-out.
  void OnRefreshError(StunMessage* response);
  // 438 handling shared by every request: takes the new nonce; true when the
  // request should be sent again.
  bool UpdateNonce(StunMessage* response);
  int Send(const void* data, size_t size, const rtc::PacketOptions& options);
  void OnEntryFailed(TurnEntry* entry);
  TurnEntry* FindEntryForRequest(const rtc::SocketAddress& peer) const;

 private:
  TurnPort(rtc::Thread* thread, rtc::PacketSocketFactory* factory, const rtc::Network* network,
           rtc::AsyncPacketSocket* socket, const std::string& username,
           const std::string& password, const ProtocolAddress& server,
           const RelayCredentials& credentials, int server_priority);
  TurnPort(rtc::Thread* thread, rtc::PacketSocketFactory* factory, const rtc::Network* network,
           uint16_t min_port, uint16_t max_port, const std::string& username,
           const std::string& password, const ProtocolAddress& server,
           const RelayCredentials& credentials, int server_priority);

  bool CreateSocket();
  void OnResolveResult(rtc::AsyncResolverInterface* resolver);
  // Connects to the (resolved) server and starts the allocation.
  void Connect();
  void SendAllocate();
  void ScheduleRefresh(int lifetime_sec);
  void Fail(const std::string& reason);
  void OnSocketConnect(rtc::AsyncPacketSocket* socket);
  void OnSocketClose(rtc::AsyncPacketSocket* socket, int error);
  void OnReadPacket(rtc::AsyncPacketSocket* socket, const char* data, size_t size,
                    const rtc::SocketAddress& remote_addr, const int64_t& packet_time_us);
  void OnSocketSentPacket(rtc::AsyncPacketSocket* socket, const rtc::SentPacket& sent);
  void OnSocketReadyToSend(rtc::AsyncPacketSocket* socket);
  void OnSendStunPacket(const void* data, size_t size, StunRequest* request);
  bool HandleStunFromServer(const char* data, size_t size, int64_t packet_time_us);
  void HandleDataIndication(const StunMessage& msg, int64_t packet_time_us);
  void HandleChannelData(const char* data, size_t size, int64_t packet_time_us);
  void DispatchPacket(const char* data, size_t size, const rtc::SocketAddress& peer,
                      int64_t packet_time_us);
  TurnEntry* FindEntry(const rtc::SocketAddress& peer) const;
  TurnEntry* FindEntry(uint16_t channel) const;
  void ReleaseAllocation();
  std::string Key() const;

  ProtocolAddress server_;
  rtc::SSLCertificateVerifier* tls_cert_verifier_ = nullptr;
  RelayCredentials credentials_;
  int server_priority_;
  StunRequestManager requests_;
  rtc::AsyncResolverInterface* resolver_ = nullptr;
  rtc::AsyncPacketSocket* socket_ = nullptr;
  std::unique_ptr<rtc::AsyncPacketSocket> owned_socket_;
  PortState state_ = STATE_CONNECTING;
  std::string realm_;
  std::string nonce_;
  int auth_retries_ = 0;
  int requested_lifetime_ = kDefaultLifetimeSec;
  rtc::SocketAddress relayed_address_;
  rtc::SocketAddress mapped_address_;
  std::vector<std::unique_ptr<TurnEntry>> entries_;
  uint16_t next_channel_ = kMinChannelNumber;
  int error_ = 0;
  int refresh_count_ = 0;
  int last_error_code_ = 0;
};

}  // namespace cricket
