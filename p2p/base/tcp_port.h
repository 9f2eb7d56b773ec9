// The TCP port kind (ICE-TCP, RFC 6544): a passive candidate on a listening
// socket when listening is allowed, an active candidate (port 9) otherwise.
// Every packet on a connection's stream is framed by a 16-bit length
// (RFC 4571).
#pragma once

#include <list>
#include <memory>
#include <string>

#include "p2p/base/connection.h"
#include "p2p/base/port.h"

namespace rtc {
class AsyncPacketSocket;
}

namespace cricket {

class TCPConnection;

class TCPPort : public Port {
 public:
  static TCPPort* Create(rtc::Thread* thread, rtc::PacketSocketFactory* factory,
                         const rtc::Network* network, uint16_t min_port, uint16_t max_port,
                         const std::string& username, const std::string& password,
                         bool allow_listen);
  ~TCPPort() override;

  bool SupportsProtocol(const std::string& protocol) const override {
    return protocol == TCP_PROTOCOL_NAME || protocol == SSLTCP_PROTOCOL_NAME;
  }
  ProtocolType GetProtocol() const override { return PROTO_TCP; }
  void PrepareAddress() override;
  Connection* CreateConnection(const Candidate& address, CandidateOrigin origin) override;
  int SetOption(rtc::Socket::Option opt, int value) override;
  int GetOption(rtc::Socket::Option opt, int* value) override;
  int GetError() override { return error_; }
  int SendTo(const void* data, size_t size, const rtc::SocketAddress& addr,
             const rtc::PacketOptions& options, bool payload) override;
  void OnSentPacket(rtc::AsyncPacketSocket* socket, const rtc::SentPacket& sent) override;
  void OnMessage(rtc::Message* msg) override;

  bool listening() const { return listen_socket_ != nullptr; }
  size_t incoming_count() const { return incoming_.size(); }

 private:
  friend class TCPConnection;
  struct Incoming {
    rtc::SocketAddress addr;
    std::unique_ptr<rtc::AsyncPacketSocket> socket;
  };

  TCPPort(rtc::Thread* thread, rtc::PacketSocketFactory* factory, const rtc::Network* network,
          uint16_t min_port, uint16_t max_port, const std::string& username,
          const std::string& password, bool allow_listen);
  void TryCreateServerSocket();
  // The socket a packet to `addr` leaves on, or null.
  rtc::AsyncPacketSocket* GetSocketFor(const rtc::SocketAddress& addr);
  std::unique_ptr<rtc::AsyncPacketSocket> TakeIncoming(const rtc::SocketAddress& addr);
  void OnNewConnection(rtc::AsyncPacketSocket* listener, rtc::AsyncPacketSocket* socket);
  void OnIncomingRead(rtc::AsyncPacketSocket* socket, const char* data, size_t size,
                      const rtc::SocketAddress& remote_addr, const int64_t& packet_time_us);
  void OnIncomingClose(rtc::AsyncPacketSocket* socket, int error);
  void OnSocketSentPacket(rtc::AsyncPacketSocket* socket, const rtc::SentPacket& sent);
  void OnSocketReadyToSend(rtc::AsyncPacketSocket* socket);

  bool allow_listen_;
  std::unique_ptr<rtc::AsyncPacketSocket> listen_socket_;
  std::list<Incoming> incoming_;
  // Closed incoming sockets wait here until the next turn of the thread:
  // they are still raising their signal when they close.
  std::list<std::unique_ptr<rtc::AsyncPacketSocket>> closed_;
  int error_ = 0;
};

// A connection on one TCP stream: outgoing (connects to a passive remote
// candidate) or made from a stream the port accepted.
class TCPConnection : public ProxyConnection {
 public:
  // `socket` is an accepted stream, or null to connect out.
  TCPConnection(TCPPort* port, const Candidate& remote,
                std::unique_ptr<rtc::AsyncPacketSocket> socket);
  ~TCPConnection() override;

  int GetError() override;
  rtc::AsyncPacketSocket* socket() const { return socket_.get(); }
  bool outgoing() const { return outgoing_; }

 private:
  void Attach();
  void OnConnect(rtc::AsyncPacketSocket* socket);
  void OnClose(rtc::AsyncPacketSocket* socket, int error);
  void OnRead(rtc::AsyncPacketSocket* socket, const char* data, size_t size,
              const rtc::SocketAddress& remote_addr, const int64_t& packet_time_us);
  void OnReady(rtc::AsyncPacketSocket* socket);

  TCPPort* tcp_port_;
  std::unique_ptr<rtc::AsyncPacketSocket> socket_;
  bool outgoing_;
  int error_ = 0;
};

}  // namespace cricket
