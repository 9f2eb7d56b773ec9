// Packet socket over a stream: every packet is framed by a 16-bit length in
// network byte order (RFC 4571).
#pragma once

#include <memory>
#include <string>

#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/async_socket.h"

namespace rtc {

class AsyncTCPSocket : public AsyncPacketSocket {
 public:
  // Takes `socket`; `listen` makes it a listening socket whose accepted
  // connections arrive through SignalNewConnection.
  AsyncTCPSocket(AsyncSocket* socket, bool listen);
  ~AsyncTCPSocket() override;

  SocketAddress GetLocalAddress() const override;
  SocketAddress GetRemoteAddress() const override;
  int Send(const void* pv, size_t cb, const PacketOptions& options) override;
  int SendTo(const void* pv, size_t cb, const SocketAddress& addr,
             const PacketOptions& options) override;
  int Close() override;
  State GetState() const override;
  int GetOption(Socket::Option opt, int* value) override;
  int SetOption(Socket::Option opt, int value) override;
  int GetError() const override;
  void SetError(int error) override;

  static constexpr size_t kMaxPacketSize = 65535;

 protected:
  // Framing of the stream. Appends one framed packet to `out`; false
  // refuses the packet (with the socket error set).
  virtual bool AppendFrame(const char* data, size_t size, std::string* out);
  // Looks at the start of the received bytes: 0 while a frame is
  // incomplete, else the frame's total length with its packet at `*offset`,
  // `*length` bytes long. -1 when the bytes cannot start a frame.
  virtual long NextFrame(const char* data, size_t size, size_t* offset, size_t* length);
  // The socket for a connection the listening socket accepted.
  virtual AsyncTCPSocket* CreateAccepted(AsyncSocket* socket);

 private:
  void OnConnectEvent(AsyncSocket* socket);
  void OnReadEvent(AsyncSocket* socket);
  void OnWriteEvent(AsyncSocket* socket);
  void OnCloseEvent(AsyncSocket* socket, int error);
  void FlushOutBuffer();

  std::unique_ptr<AsyncSocket> socket_;
  bool listen_;
  std::string inbuf_;
  std::string outbuf_;
  // Expires with the socket: read handlers may delete it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace rtc
