#include "src/vexa/base/webrtc/rtc_base/async_udp_socket.h"

#include <json/value.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <new>

#include "src/vexa/base/webrtc/rtc_base/socket_adapters.h"
#include "src/vexa/base/webrtc/rtc_base/socks5_wire.h"
#include "src/vexa/base/webrtc/rtc_base/transport_event_sink.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/socket_factory.h"
#include "webrtc/rtc_base/time_utils.h"

namespace rtc {
namespace {

constexpr size_t kAsyncUdpSocketBufferSize = 65536;
constexpr size_t kFallbackBufferSize = 16384;

// Failures that find 1, 10, 100, 1001, 2001, ... failures of their code
// (this one included) are reported.
bool ShouldReport(int64_t count) {
  return count == 1 || count == 10 || count == 100 || count % 1000 == 1;
}

}  // namespace

AsyncUDPSocket* AsyncUDPSocket::Create(AsyncSocket* socket, const SocketAddress& bind_address) {
  if (socket == nullptr) return nullptr;
  if (socket->Bind(bind_address) < 0) {
    RTC_LOG(LS_ERROR) << "Bind() failed with error: " << socket->GetError();
    delete socket;
    return nullptr;
  }
  return new AsyncUDPSocket(socket);
}

AsyncUDPSocket* AsyncUDPSocket::Create(SocketFactory* factory, const SocketAddress& bind_address) {
  if (factory == nullptr) return nullptr;
  return Create(factory->CreateAsyncSocket(bind_address.family(), SOCK_DGRAM), bind_address);
}

AsyncUDPSocket::AsyncUDPSocket(AsyncSocket* socket)
    : socket_(socket), created_ms_(TimeMillis()) {
  buf_.reset(new (std::nothrow) char[kAsyncUdpSocketBufferSize]);
  size_ = kAsyncUdpSocketBufferSize;
  if (!buf_) {
    buf_.reset(new (std::nothrow) char[kFallbackBufferSize]);
    size_ = buf_ ? kFallbackBufferSize : 0;
  }
  socket_->SignalReadEvent.connect(this, &AsyncUDPSocket::OnReadEvent);
  socket_->SignalWriteEvent.connect(this, &AsyncUDPSocket::OnWriteEvent);
}

AsyncUDPSocket::~AsyncUDPSocket() { *alive_ = false; }

void AsyncUDPSocket::SetSocks5UdpBindAddress(const SocketAddress& address) {
  udp_bind_address_ = address;
  foreign_sender_logged_ = false;
}

SocketAddress AsyncUDPSocket::GetLocalAddress() const { return socket_->GetLocalAddress(); }
SocketAddress AsyncUDPSocket::GetRemoteAddress() const { return socket_->GetRemoteAddress(); }

SentPacket AsyncUDPSocket::MakeSentPacket(const PacketOptions& options, size_t size) const {
  SentPacket sent(options.packet_id, TimeMillis());
  sent.info.included_in_feedback = options.info_signaled_after_sent.included_in_feedback;
  sent.info.included_in_allocation = options.info_signaled_after_sent.included_in_allocation;
  sent.info.packet_type = options.info_signaled_after_sent.packet_type;
  sent.info.protocol = options.info_signaled_after_sent.protocol;
  sent.info.network_id = options.info_signaled_after_sent.network_id;
  CopySocketInformationToPacketInfo(size, *this, /*is_connectionless=*/true, &sent.info);
  return sent;
}

int AsyncUDPSocket::Send(const void* pv, size_t cb, const PacketOptions& options) {
  const SentPacket sent = MakeSentPacket(options, cb);
  const int ret = socket_->Send(pv, cb);
  SignalSentPacket(this, sent);
  return ret;
}

int AsyncUDPSocket::SendTo(const void* pv,
                           size_t cb,
                           const SocketAddress& addr,
                           const PacketOptions& options) {
  if (udp_bind_address_.IsNil()) {
    const SentPacket sent = MakeSentPacket(options, cb);
    const int ret = socket_->SendTo(pv, cb, addr);
    const int error = ret < 0 ? socket_->GetError() : 0;
    const std::shared_ptr<bool> alive = alive_;
    SignalSentPacket(this, sent);
    if (ret < 0 && *alive) CountFailure(/*send=*/true, error, addr);
    return ret;
  }

  // The relay needs the real destination's address in the header; a name
  // without an address cannot be framed.
  const int family = addr.family();
  if (family != AF_INET && family != AF_INET6) {
    RTC_LOG(LS_ERROR) << "Socks5 udp frame needs an IP destination, got: " << addr;
    socket_->SetError(SOCKET_EAFNOSUPPORT);
    return -1;
  }
  const bool ipv4 = family == AF_INET;
  const size_t header = ipv4 ? socks5::kUdpHeaderIpv4 : socks5::kUdpHeaderIpv6;
  std::unique_ptr<uint8_t[]> framed(new (std::nothrow) uint8_t[header + cb]);
  if (!framed) {
    socket_->SetError(SOCKET_ENOBUFS);
    return -1;
  }
  uint8_t ip[16];
  if (ipv4) {
    const in_addr a = addr.ipaddr().ipv4_address();
    std::memcpy(ip, &a, 4);
  } else {
    const in6_addr a = addr.ipaddr().ipv6_address();
    std::memcpy(ip, &a, 16);
  }
  socks5::WriteUdpHeader(ipv4, ip, addr.port(), framed.get());
  if (cb > 0) std::memcpy(framed.get() + header, pv, cb);

  const SentPacket sent = MakeSentPacket(options, header + cb);
  const int ret = socket_->SendTo(framed.get(), header + cb, udp_bind_address_);
  framed.reset();
  const int error = ret < 0 ? socket_->GetError() : 0;
  const std::shared_ptr<bool> alive = alive_;
  SignalSentPacket(this, sent);
  if (ret < 0 && *alive) CountFailure(/*send=*/true, error, addr);
  return ret;
}

int AsyncUDPSocket::Close() { return socket_->Close(); }
AsyncPacketSocket::State AsyncUDPSocket::GetState() const { return STATE_BOUND; }
int AsyncUDPSocket::GetOption(Socket::Option opt, int* value) {
  return socket_->GetOption(opt, value);
}
int AsyncUDPSocket::SetOption(Socket::Option opt, int value) {
  return socket_->SetOption(opt, value);
}
int AsyncUDPSocket::GetError() const { return socket_->GetError(); }
void AsyncUDPSocket::SetError(int error) { socket_->SetError(error); }

void AsyncUDPSocket::OnReadEvent(AsyncSocket* socket) {
  char drain[1];
  char* buf = size_ > 0 ? buf_.get() : drain;
  const size_t size = size_ > 0 ? size_ : sizeof(drain);
  SocketAddress remote;
  int64_t timestamp = -1;
  const int len = socket->RecvFrom(buf, size, &remote, &timestamp);
  if (len < 0) {
    const SocketAddress local = socket->GetLocalAddress();
    const int error = socket->GetError();
    RTC_LOG(LS_INFO) << "AsyncUDPSocket[" << local.ToSensitiveString()
                     << "] receive failed with error: " << error;
    CountFailure(/*send=*/false, error, remote);
    return;
  }
  if (size_ == 0) return;  // no buffer: datagram drained and dropped

  size_t length = static_cast<size_t>(len);
  if (!udp_bind_address_.IsNil()) {
    if (remote != udp_bind_address_) {
      // While the relay is in use only its datagrams are ours; anything else
      // would reach the user with a forged or unexpected sender.
      if (!foreign_sender_logged_) {
        RTC_LOG(LS_WARNING) << "Received data not originating from udp bind addr! remote addr: "
                            << remote.ToSensitiveString()
                            << ", udp bind addr: " << udp_bind_address_.ToSensitiveString();
        foreign_sender_logged_ = true;
      }
      return;
    }
    if (!Unwrap(&length, &remote)) return;
  }
  const int64_t packet_time = timestamp >= 0 ? timestamp : TimeMicros();
  SignalReadPacket(this, buf_.get(), length, remote, packet_time);
}

bool AsyncUDPSocket::Unwrap(size_t* len, SocketAddress* remote) {
  socks5::UdpHeader header;
  const auto status =
      socks5::ParseUdpHeader(reinterpret_cast<const uint8_t*>(buf_.get()), *len, &header);
  if (status != socks5::UdpHeaderStatus::kOk) {
    ReportSocks5State(kSocks5BadUdpPacket);
    switch (status) {
      case socks5::UdpHeaderStatus::kTooShort:
        RTC_LOG(LS_ERROR) << "too short udp packet for socks5 protocol, len: " << *len;
        break;
      case socks5::UdpHeaderStatus::kIllegalFormat:
        RTC_LOG(LS_ERROR) << "socks5 received udp packet illegal format";
        break;
      case socks5::UdpHeaderStatus::kBadRsv:
        RTC_LOG(LS_ERROR) << "socks5 received udp packet with invalid rsv: " << header.rsv;
        break;
      case socks5::UdpHeaderStatus::kIllegalIpv4:
        RTC_LOG(LS_ERROR) << "Socks5 received udp packet illegal addr";
        break;
      case socks5::UdpHeaderStatus::kTooShortIpv6:
        RTC_LOG(LS_ERROR) << "too short udp packet for socks5 protocol ipv6, len: " << *len;
        break;
      case socks5::UdpHeaderStatus::kIllegalIpv6:
        RTC_LOG(LS_ERROR) << "Socks5 received udp packet with illegal format";
        break;
      case socks5::UdpHeaderStatus::kBadAddressType:
        RTC_LOG(LS_ERROR) << "Socks5 invalid udp atyp: " << static_cast<int>(header.atyp);
        break;
      case socks5::UdpHeaderStatus::kIllegalPort:
        RTC_LOG(LS_ERROR) << "Socks5 received udp packet illegal port";
        break;
      case socks5::UdpHeaderStatus::kOk:
        break;
    }
    return false;
  }
  if (header.atyp == socks5::kAtypIpv4) {
    in_addr a;
    std::memcpy(&a, header.addr, 4);
    *remote = SocketAddress(IPAddress(a), header.port);
  } else {
    in6_addr a;
    std::memcpy(&a, header.addr, 16);
    *remote = SocketAddress(IPAddress(a), header.port);
  }
  *len -= header.header_size;
  if (*len > 0) std::memmove(buf_.get(), buf_.get() + header.header_size, *len);
  return true;
}

void AsyncUDPSocket::CountFailure(bool send, int error, const SocketAddress& remote) {
  auto& counts = send ? send_errors_ : recv_errors_;
  const int64_t count = ++counts[error];
  if (!ShouldReport(count)) return;
  Json::Value body(Json::objectValue);
  body["local_addr"] = socket_->GetLocalAddress().ToSensitiveString();
  body["remote_addr"] = remote.ToString();
  body["error_code"] = error;
  body["error_cnt"] = static_cast<Json::Int64>(count);
  body["reason"] = SocketErrorText(error);
  ReportTransportEvent(GetTransportEventSink(),
                       send ? kTransportEventSocketSendError : kTransportEventSocketRecvError,
                       body);
}

void AsyncUDPSocket::ReportSocks5State(int code) {
  RTC_LOG(LS_INFO) << "Socks5 proxy state: " << code;
  auto sink = GetTransportEventSink()->Acquire();
  if (!sink) return;
  sink->OnSocks5ProxyStats(udp_bind_address_.ToString(), GetLocalAddress().ToString(),
                           GetRemoteAddress().ToString(), "UDP_PACKET", code,
                           TimeMillis() - created_ms_);
}

void AsyncUDPSocket::OnWriteEvent(AsyncSocket* /*socket*/) { SignalReadyToSend(this); }

}  // namespace rtc
