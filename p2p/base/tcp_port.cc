#include "p2p/base/tcp_port.h"

#include "p2p/base/packet_socket_factory.h"
#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/socket_errors.h"
#include "webrtc/rtc_base/thread.h"

namespace cricket {
namespace {
// The port active candidates carry (RFC 6544 section 4.5: the discard port).
constexpr int kActiveCandidatePort = 9;
enum { MSG_DELETE_CLOSED = 100 };
}  // namespace

TCPPort* TCPPort::Create(rtc::Thread* thread, rtc::PacketSocketFactory* factory,
                         const rtc::Network* network, uint16_t min_port, uint16_t max_port,
                         const std::string& username, const std::string& password,
                         bool allow_listen) {
  return new TCPPort(thread, factory, network, min_port, max_port, username, password,
                     allow_listen);
}

TCPPort::TCPPort(rtc::Thread* thread, rtc::PacketSocketFactory* factory,
                 const rtc::Network* network, uint16_t min_port, uint16_t max_port,
                 const std::string& username, const std::string& password, bool allow_listen)
    : Port(thread, LOCAL_PORT_TYPE, factory, network, min_port, max_port, username, password),
      allow_listen_(allow_listen) {
  if (allow_listen_) TryCreateServerSocket();
}

TCPPort::~TCPPort() {
  // Connections own their streams; the base deletes them before the
  // incoming list goes, which is all the port's own sockets.
  thread()->Clear(this, MSG_DELETE_CLOSED);
}

void TCPPort::TryCreateServerSocket() {
  listen_socket_.reset(socket_factory()->CreateServerTcpSocket(
      rtc::SocketAddress(Network()->GetBestIP(), 0), min_port(), max_port(), 0));
  if (!listen_socket_) {
    RTC_LOG(LS_WARNING) << ToString() << ": TCP server socket creation failed; continuing "
                                         "anyway.";
    return;
  }
  listen_socket_->SignalNewConnection.connect(this, &TCPPort::OnNewConnection);
}

void TCPPort::PrepareAddress() {
  if (listen_socket_) {
    rtc::SocketAddress addr = listen_socket_->GetLocalAddress();
    AddAddress(addr, addr, rtc::SocketAddress(), TCP_PROTOCOL_NAME, "", TCPTYPE_PASSIVE_STR,
               LOCAL_PORT_TYPE, ICE_TYPE_PREFERENCE_HOST_TCP, 0, true);
    return;
  }
  RTC_LOG(LS_INFO) << ToString() << ": Not listening due to firewall restrictions.";
  // An active candidate only connects out; its port is a placeholder.
  rtc::SocketAddress addr(Network()->GetBestIP(), kActiveCandidatePort);
  AddAddress(addr, addr, rtc::SocketAddress(), TCP_PROTOCOL_NAME, "", TCPTYPE_ACTIVE_STR,
             LOCAL_PORT_TYPE, ICE_TYPE_PREFERENCE_HOST_TCP, 0, true);
}

Connection* TCPPort::CreateConnection(const Candidate& address, CandidateOrigin origin) {
  if (!SupportsProtocol(address.protocol())) return nullptr;
  if (address.protocol() == SSLTCP_PROTOCOL_NAME) return nullptr;  // no pseudo-TLS framing
  if (!IsCompatibleAddress(address.address())) return nullptr;
  if (Candidates().empty()) return nullptr;
  std::unique_ptr<rtc::AsyncPacketSocket> accepted;
  if (origin == ORIGIN_THIS_PORT) accepted = TakeIncoming(address.address());
  if (!accepted) {
    // An active remote candidate connects to us; there is nothing to dial.
    if (address.tcptype() == TCPTYPE_ACTIVE_STR) return nullptr;
    if (address.tcptype().empty() && address.address().port() == 0) return nullptr;
  }
  auto* conn = new TCPConnection(this, address, std::move(accepted));
  if (!conn->socket()) {
    delete conn;
    return nullptr;
  }
  AddOrReplaceConnection(conn);
  return conn;
}

std::unique_ptr<rtc::AsyncPacketSocket> TCPPort::TakeIncoming(const rtc::SocketAddress& addr) {
  for (auto it = incoming_.begin(); it != incoming_.end(); ++it) {
    if (it->addr != addr) continue;
    std::unique_ptr<rtc::AsyncPacketSocket> socket = std::move(it->socket);
    socket->SignalReadPacket.disconnect(this);
    socket->SignalClose.disconnect(this);
    socket->SignalSentPacket.disconnect(this);
    socket->SignalReadyToSend.disconnect(this);
    incoming_.erase(it);
    return socket;
  }
  return nullptr;
}

rtc::AsyncPacketSocket* TCPPort::GetSocketFor(const rtc::SocketAddress& addr) {
  auto it = connections().find(addr);
  if (it != connections().end()) return static_cast<TCPConnection*>(it->second)->socket();
  for (Incoming& in : incoming_) {
    if (in.addr == addr) return in.socket.get();
  }
  return nullptr;
}

int TCPPort::SendTo(const void* data, size_t size, const rtc::SocketAddress& addr,
                    const rtc::PacketOptions& options, bool payload) {
  rtc::AsyncPacketSocket* socket = GetSocketFor(addr);
  if (!socket) {
    RTC_LOG(LS_ERROR) << ToString() << ": Attempted to send to an unknown destination: "
                      << MaskedAddress(addr);
    error_ = rtc::SOCKET_EHOSTUNREACH;
    return -1;
  }
  if (socket->GetState() != rtc::AsyncPacketSocket::STATE_CONNECTED) {
    // Checks wait for the stream; data has nowhere to go yet.
    error_ = rtc::SOCKET_ENOTCONN;
    return -1;
  }
  rtc::PacketOptions modified(options);
  CopyPortInformationToPacketInfo(&modified.info_signaled_after_sent);
  int sent = socket->Send(data, size, modified);
  if (sent < 0) {
    error_ = socket->GetError();
    RTC_LOG(LS_VERBOSE) << ToString() << ": TCP send of " << size << " bytes failed with error "
                        << error_ << (payload ? " (payload)" : "");
  }
  return sent;
}

int TCPPort::SetOption(rtc::Socket::Option opt, int value) {
  int result = 0;
  for (const auto& kv : connections()) {
    rtc::AsyncPacketSocket* s = static_cast<TCPConnection*>(kv.second)->socket();
    if (s && s->SetOption(opt, value) < 0) result = -1;
  }
  return result;
}

int TCPPort::GetOption(rtc::Socket::Option opt, int* value) {
  if (listen_socket_) return listen_socket_->GetOption(opt, value);
  for (const auto& kv : connections()) {
    rtc::AsyncPacketSocket* s = static_cast<TCPConnection*>(kv.second)->socket();
    if (s) return s->GetOption(opt, value);
  }
  return -1;
}

void TCPPort::OnNewConnection(rtc::AsyncPacketSocket*, rtc::AsyncPacketSocket* socket) {
  Incoming in{socket->GetRemoteAddress(), std::unique_ptr<rtc::AsyncPacketSocket>(socket)};
  socket->SignalReadPacket.connect(this, &TCPPort::OnIncomingRead);
  socket->SignalClose.connect(this, &TCPPort::OnIncomingClose);
  socket->SignalSentPacket.connect(this, &TCPPort::OnSocketSentPacket);
  socket->SignalReadyToSend.connect(this, &TCPPort::OnSocketReadyToSend);
  RTC_LOG(LS_VERBOSE) << ToString() << ": Accepted connection from "
                      << MaskedAddress(in.addr);
  incoming_.push_back(std::move(in));
}

void TCPPort::OnIncomingRead(rtc::AsyncPacketSocket*, const char* data, size_t size,
                             const rtc::SocketAddress& remote_addr, const int64_t&) {
  // Until a connection adopts the stream only checks are answered.
  Port::OnReadPacket(data, size, remote_addr, PROTO_TCP);
}

void TCPPort::OnIncomingClose(rtc::AsyncPacketSocket* socket, int) {
  for (auto it = incoming_.begin(); it != incoming_.end(); ++it) {
    if (it->socket.get() != socket) continue;
    socket->SignalReadPacket.disconnect(this);
    socket->SignalClose.disconnect(this);
    closed_.push_back(std::move(it->socket));
    incoming_.erase(it);
    thread()->Post(RTC_FROM_HERE, this, MSG_DELETE_CLOSED);
    return;
  }
}

void TCPPort::OnMessage(rtc::Message* msg) {
  if (msg->message_id == MSG_DELETE_CLOSED) {
    closed_.clear();
    return;
  }
  Port::OnMessage(msg);
}

void TCPPort::OnSocketSentPacket(rtc::AsyncPacketSocket* socket, const rtc::SentPacket& sent) {
  OnSentPacket(socket, sent);
}

void TCPPort::OnSentPacket(rtc::AsyncPacketSocket*, const rtc::SentPacket& sent) {
  SignalSentPacket(sent);
}

void TCPPort::OnSocketReadyToSend(rtc::AsyncPacketSocket*) { Port::OnReadyToSend(); }

TCPConnection::TCPConnection(TCPPort* port, const Candidate& remote,
                             std::unique_ptr<rtc::AsyncPacketSocket> socket)
    : ProxyConnection(port, 0, remote),
      tcp_port_(port),
      socket_(std::move(socket)),
      outgoing_(socket_ == nullptr) {
  if (outgoing_) {
    rtc::SocketAddress local(port->Network()->GetBestIP(), 0);
    socket_.reset(port->socket_factory()->CreateClientTcpSocket(
        local, remote.address(), port->proxy(), port->user_agent(), 0));
    if (!socket_) {
      RTC_LOG(LS_WARNING) << ToString() << ": Failed to create connection to "
                          << MaskedAddress(remote.address());
      return;
    }
    RTC_LOG(LS_VERBOSE) << ToString() << ": Connecting from "
                        << MaskedAddress(socket_->GetLocalAddress()) << " to "
                        << MaskedAddress(remote.address());
    set_connected(socket_->GetState() == rtc::AsyncPacketSocket::STATE_CONNECTED);
  }
  Attach();
}

TCPConnection::~TCPConnection() = default;

void TCPConnection::Attach() {
  socket_->SignalConnect.connect(this, &TCPConnection::OnConnect);
  socket_->SignalClose.connect(this, &TCPConnection::OnClose);
  socket_->SignalReadPacket.connect(this, &TCPConnection::OnRead);
  socket_->SignalReadyToSend.connect(this, &TCPConnection::OnReady);
  socket_->SignalSentPacket.connect(tcp_port_, &TCPPort::OnSocketSentPacket);
}

int TCPConnection::GetError() {
  int e = ProxyConnection::GetError();
  return e ? e : error_;
}

void TCPConnection::OnConnect(rtc::AsyncPacketSocket*) {
  RTC_LOG(LS_VERBOSE) << ToString() << ": Connection established to "
                      << MaskedAddress(remote_candidate().address());
  set_connected(true);
  OnReadyToSend();
}

void TCPConnection::OnClose(rtc::AsyncPacketSocket*, int error) {
  RTC_LOG(LS_INFO) << ToString() << ": Connection closed with error " << error;
  error_ = error ? error : rtc::SOCKET_ENOTCONN;
  set_connected(false);
  // A stream does not come back: the pair fails. The socket lives on with
  // the connection, which goes on the next turn of the thread.
  FailAndDestroy();
}

void TCPConnection::OnRead(rtc::AsyncPacketSocket*, const char* data, size_t size,
                           const rtc::SocketAddress&, const int64_t& packet_time_us) {
  OnReadPacket(data, size, packet_time_us);
}

void TCPConnection::OnReady(rtc::AsyncPacketSocket*) { OnReadyToSend(); }

}  // namespace cricket
