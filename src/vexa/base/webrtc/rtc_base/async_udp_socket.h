// The engine's datagram packet socket. Besides plain sending and receiving
// it frames datagrams for a SOCKS5 UDP relay once the relay address is set,
// and reports send and receive failures (thinned per error code) and broken
// relay datagrams to the TransportEventSink.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/async_socket.h"

namespace rtc {

class SocketFactory;

class AsyncUDPSocket : public AsyncPacketSocket {
 public:
  // Binds `socket` to `bind_address` and wraps it; null (socket destroyed)
  // when the bind fails.
  static AsyncUDPSocket* Create(AsyncSocket* socket, const SocketAddress& bind_address);
  // The same with a datagram socket of the address's family from `factory`.
  static AsyncUDPSocket* Create(SocketFactory* factory, const SocketAddress& bind_address);

  // Wraps an already bound datagram socket and takes ownership of it.
  explicit AsyncUDPSocket(AsyncSocket* socket);
  ~AsyncUDPSocket() override;

  // The SOCKS5 relay's address; nil turns framing off.
  void SetSocks5UdpBindAddress(const SocketAddress& address);
  const SocketAddress& socks5_udp_bind_address() const { return udp_bind_address_; }

  SocketAddress GetLocalAddress() const override;
  SocketAddress GetRemoteAddress() const override;
  // Sends on the connected socket, never framed.
  int Send(const void* pv, size_t cb, const PacketOptions& options) override;
  // Framed for the relay while a relay address is set. The result is the
  // wrapped socket's (with a relay: the framed size).
  int SendTo(const void* pv, size_t cb, const SocketAddress& addr,
             const PacketOptions& options) override;
  int Close() override;
  State GetState() const override;
  int GetOption(Socket::Option opt, int* value) override;
  int SetOption(Socket::Option opt, int value) override;
  int GetError() const override;
  void SetError(int error) override;

  // Hands a relay problem to TransportEventSink::OnSocks5ProxyStats.
  void ReportSocks5State(int code);

 private:
  void OnReadEvent(AsyncSocket* socket);
  void OnWriteEvent(AsyncSocket* socket);
  // Returns false when the datagram in the buffer must be dropped.
  bool Unwrap(size_t* len, SocketAddress* remote);
  void CountFailure(bool send, int error, const SocketAddress& remote);
  SentPacket MakeSentPacket(const PacketOptions& options, size_t size) const;

  std::unique_ptr<AsyncSocket> socket_;
  std::unique_ptr<char[]> buf_;
  size_t size_ = 0;
  SocketAddress udp_bind_address_;
  std::map<int, int64_t> send_errors_;
  std::map<int, int64_t> recv_errors_;
  int64_t created_ms_ = 0;
  bool foreign_sender_logged_ = false;
  // Cleared by the destructor: a SignalSentPacket handler may destroy the
  // socket.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace rtc
