#include "src/vexa/base/webrtc/rtc_base/socket_adapters.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

#include "src/vexa/base/webrtc/rtc_base/socks5_wire.h"
#include "src/vexa/base/webrtc/rtc_base/transport_event_sink.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/time_utils.h"

namespace rtc {
namespace {

constexpr size_t kSocketAdaptersBufferSize = 2048;
constexpr size_t kAuthBufferReserve = 4096;

const char* CommandLogName(int command) {
  switch (command) {
    case SOCKS5_CMD_CONNECT:
      return "CONNECT";
    case SOCKS5_CMD_BIND:
      return "BIND";
    case SOCKS5_CMD_UDP_ASSOCIATE:
      return "UDP ASSOCIATE";
    default:
      return "";
  }
}

}  // namespace

const char* Socks5CommandReportName(int command) {
  switch (command) {
    case SOCKS5_CMD_CONNECT:
      return "CONNECT";
    case SOCKS5_CMD_BIND:
      return "BIND";
    case SOCKS5_CMD_UDP_ASSOCIATE:
      return "UDP_ASSOCIATE";
    default:
      return "";
  }
}

AsyncSocks5ProxySocket::AsyncSocks5ProxySocket(AsyncSocket* socket,
                                               const SocketAddress& proxy,
                                               const std::string& user,
                                               const std::string& password,
                                               Socks5Command command)
    : BufferedReadAdapter(socket, kSocketAdaptersBufferSize),
      proxy_(proxy),
      user_(user),
      password_(password),
      command_(command) {}

AsyncSocks5ProxySocket::~AsyncSocks5ProxySocket() {
  *alive_ = false;
  if (state_ < kTunnel && !final_state_reported_) ReportState(kSocks5ConnectionLost);
  socks5::SecureWipe(password_);
}

int AsyncSocks5ProxySocket::Connect(const SocketAddress& addr) {
  dest_ = addr;
  state_ = kConnecting;
  connect_start_ms_ = TimeMillis();
  ReportState(kSocks5ConnectStarted);
  BufferInput(true);
  const int ret = BufferedReadAdapter::Connect(proxy_);
  RTC_LOG(LS_INFO) << "Socks5 proxy tcp connect start" << proxy_;
  if (ret != 0) {
    Close();
    ReportState(kSocks5TcpConnectFailed);
    RTC_LOG(LS_WARNING) << "Socks5 proxy tcp connect fail, ret " << ret
                        << ", proxy address: " << proxy_;
  }
  return ret;
}

SocketAddress AsyncSocks5ProxySocket::GetRemoteAddress() const { return dest_; }

int AsyncSocks5ProxySocket::Close() {
  RTC_LOG(LS_INFO) << "Close socks5 proxy socket";
  state_ = kClosed;
  dest_.Clear();
  return BufferedReadAdapter::Close();
}

Socket::ConnState AsyncSocks5ProxySocket::GetState() const {
  if (state_ == kTunnel) return CS_CONNECTED;
  if (state_ == kClosed) return CS_CLOSED;
  return CS_CONNECTING;
}

void AsyncSocks5ProxySocket::ReportState(int code) {
  if (code >= kSocks5TunnelUp) final_state_reported_ = true;
  SendReport(MakeReportContext(), code);
}

AsyncSocks5ProxySocket::ReportContext AsyncSocks5ProxySocket::MakeReportContext() const {
  ReportContext context;
  context.proxy = proxy_.ToString();
  context.local = GetLocalAddress().ToString();
  context.remote = dest_.ToString();
  context.command = Socks5CommandReportName(command_);
  context.connect_start_ms = connect_start_ms_;
  return context;
}

void AsyncSocks5ProxySocket::SendReport(const ReportContext& context, int code) {
  RTC_LOG(LS_INFO) << "Socks5, send connect event, connect state:" << code;
  auto sink = GetTransportEventSink()->Acquire();
  if (!sink) return;
  sink->OnSocks5ProxyStats(context.proxy, context.local, context.remote, context.command, code,
                           TimeMillis() - context.connect_start_ms);
}

void AsyncSocks5ProxySocket::OnConnectEvent(AsyncSocket* /*socket*/) { SendHello(); }

void AsyncSocks5ProxySocket::OnCloseEvent(AsyncSocket* /*socket*/, int err) {
  // A clean close by the proxy is a lost connection too: during the
  // handshake it would otherwise leave us waiting forever, and once the
  // tunnel is up it ends the relay. Nobody else would learn of either.
  if (err == 0 && state_ == kClosed) return;
  Close();
  if (err != 0) {
    RTC_LOG(LS_WARNING) << "Socks5 OnCloseEvent (" << SocketErrorText(err) << ")";
  } else {
    RTC_LOG(LS_WARNING) << "Socks5 OnCloseEvent (closed by proxy)";
  }
  ReportState(kSocks5ConnectionLost);
}

void AsyncSocks5ProxySocket::SendHello() {
  const std::vector<uint8_t> hello = socks5::BuildGreeting(!user_.empty());
  DirectSend(hello.data(), hello.size());
  RTC_LOG(LS_INFO) << "send hello to proxy server " << proxy_;
  state_ = kHelloSent;
  ReportState(kSocks5HelloSent);
}

bool AsyncSocks5ProxySocket::SendAuth() {
  socks5::ZeroingBuffer request(kAuthBufferReserve);
  if (!socks5::BuildAuthRequest(user_, password_, &request)) {
    request.Clear();
    const bool alive = Fail(0, kSocks5CredentialsMissing);
    RTC_LOG(LS_ERROR) << "Socks5 user or password longer than 255 bytes";
    return alive;
  }
  DirectSend(request.data(), request.size());
  request.Clear();
  RTC_LOG(LS_INFO) << "send auth to proxy server " << proxy_ << ", user: " << user_;
  state_ = kAuthSent;
  ReportState(kSocks5AuthSent);
  return true;
}

bool AsyncSocks5ProxySocket::SendCommand() {
  socks5::RequestAddress dst;
  uint8_t cmd = 0;
  switch (command_) {
    case SOCKS5_CMD_CONNECT:
      cmd = socks5::kCmdConnect;
      dst.port = dest_.port();
      if (dest_.IsUnresolvedIP()) {
        dst.atyp = socks5::kAtypDomain;
        dst.host = dest_.hostname();
      } else if (dest_.family() == AF_INET6) {
        dst.atyp = socks5::kAtypIpv6;
        const in6_addr a = dest_.ipaddr().ipv6_address();
        std::memcpy(dst.addr, &a, 16);
      } else if (dest_.family() == AF_INET) {
        dst.atyp = socks5::kAtypIpv4;
        const in_addr a = dest_.ipaddr().ipv4_address();
        std::memcpy(dst.addr, &a, 4);
      } else {
        dst.atyp = 0;  // no destination: refused below
      }
      break;
    case SOCKS5_CMD_BIND:
      RTC_LOG(LS_ERROR) << "not supported cmd: " << static_cast<int>(SOCKS5_CMD_BIND);
      return Fail(0, 0);
    case SOCKS5_CMD_UDP_ASSOCIATE:
      // The relay learns our address from our first datagram.
      cmd = socks5::kCmdUdpAssociate;
      dst.atyp = GetLocalAddress().family() == AF_INET6 ? socks5::kAtypIpv6 : socks5::kAtypIpv4;
      break;
    default:
      RTC_LOG(LS_ERROR) << "invalid socks cmd: " << static_cast<int>(command_);
      return Fail(0, 0);
  }
  std::vector<uint8_t> request;
  if (!socks5::BuildCommandRequest(cmd, dst, &request)) {
    RTC_LOG(LS_ERROR) << "Socks5 invalid destination: " << dest_;
    return Fail(0, 0);
  }
  DirectSend(request.data(), request.size());
  RTC_LOG(LS_INFO) << "send cmd [" << CommandLogName(command_) << "] to proxy server " << proxy_;
  state_ = kCommandSent;
  ReportState(kSocks5CommandSent);
  return true;
}

bool AsyncSocks5ProxySocket::Fail(int error, int report_code) {
  RTC_LOG(LS_ERROR) << "socks5 proxy socket error: " << error;
  state_ = kClosed;
  BufferInput(false);
  Close();
  SetError(SOCKET_EACCES);
  const ReportContext context = MakeReportContext();
  const std::shared_ptr<bool> alive = alive_;
  SignalCloseEvent(this, error);
  if (!*alive) {
    // A close handler destroyed the adapter: the report still goes out.
    if (report_code != 0) SendReport(context, report_code);
    return false;
  }
  if (report_code != 0) ReportState(report_code);
  return true;
}

void AsyncSocks5ProxySocket::ProcessInput(char* data, size_t* len) {
  // `data` and `len` belong to the adapter: once a handler has destroyed it,
  // neither is touched.
  bool alive = true;
  switch (state_) {
    case kHelloSent:
      alive = ProcessHelloReply(data, len);
      break;
    case kAuthSent:
      alive = ProcessAuthReply(data, len);
      break;
    case kCommandSent:
      alive = ProcessCommandReply(data, len);
      break;
    default:
      break;
  }
  if (!alive) return;
  // What is left after a failure is the rest of a broken handshake, never
  // user data.
  if (state_ == kClosed) *len = 0;
}

bool AsyncSocks5ProxySocket::ProcessHelloReply(char* data, size_t* len) {
  socks5::TwoByteReply reply;
  if (!socks5::ParseTwoByteReply(reinterpret_cast<const uint8_t*>(data), *len, &reply)) {
    RTC_LOG(LS_ERROR) << "Socks5 hello ack illegal format";
    ReportState(kSocks5BadReply);
    return true;
  }
  if (reply.version != socks5::kVersion) {
    const bool alive = Fail(0, kSocks5BadReply);
    RTC_LOG(LS_ERROR) << "Socks5 hello ack error version:" << static_cast<int>(reply.version);
    return alive;
  }
  if (reply.value == socks5::kMethodNoAuth) {
    if (!SendCommand()) return false;
    ConsumeInput(data, len, 2);
  } else if (reply.value == socks5::kMethodUserPassword) {
    if (user_.empty() || password_.empty()) {
      const bool alive = Fail(0, kSocks5CredentialsMissing);
      RTC_LOG(LS_ERROR) << "Socks5 user or password is null";
      return alive;
    }
    if (!SendAuth()) return false;
    ConsumeInput(data, len, 2);
  } else {
    const bool alive = Fail(0, kSocks5BadReply);
    RTC_LOG(LS_ERROR) << "Socks5 hello ack error method:" << static_cast<int>(reply.value);
    return alive;
  }
  return true;
}

bool AsyncSocks5ProxySocket::ProcessAuthReply(char* data, size_t* len) {
  socks5::TwoByteReply reply;
  if (!socks5::ParseTwoByteReply(reinterpret_cast<const uint8_t*>(data), *len, &reply)) {
    ReportState(kSocks5BadReply);
    RTC_LOG(LS_ERROR) << "Socks5 auth ack illegal format";
    return true;
  }
  if (reply.version == socks5::kAuthVersion && reply.value == 0) {
    if (!SendCommand()) return false;
    ConsumeInput(data, len, 2);
    return true;
  }
  const bool alive = Fail(SOCKET_EACCES, kSocks5AuthRefused);
  RTC_LOG(LS_ERROR) << "Socks5 auth ack fail status:" << static_cast<int>(reply.value)
                    << ", ver:" << static_cast<int>(reply.version);
  return alive;
}

bool AsyncSocks5ProxySocket::ProcessCommandReply(char* data, size_t* len) {
  socks5::CommandReply reply;
  switch (socks5::ParseCommandReply(reinterpret_cast<const uint8_t*>(data), *len, &reply)) {
    case socks5::CommandReplyStatus::kShortHeader:
      RTC_LOG(LS_ERROR) << "Socks5 connect ack illegal format";
      ReportState(kSocks5BadReply);
      return true;
    case socks5::CommandReplyStatus::kRejected:
      ReportState(kSocks5BadReply);
      RTC_LOG(LS_ERROR) << "Socks5 connect ack fail rep:" << static_cast<int>(reply.rep)
                        << ", ver:" << static_cast<int>(reply.version);
      return Fail(0, 0);
    case socks5::CommandReplyStatus::kIpv4Incomplete:
      ReportState(kSocks5BadReply);
      RTC_LOG(LS_ERROR) << "Socks5 connect ack addr illegal format";
      return true;
    case socks5::CommandReplyStatus::kAddressIncomplete:
      ReportState(kSocks5BadReply);
      RTC_LOG(LS_ERROR) << "Socks5 connect ack illegal addr or port";
      return true;
    case socks5::CommandReplyStatus::kBadAddressType: {
      const bool alive = Fail(0, kSocks5BadReply);
      RTC_LOG(LS_ERROR) << "Socks5 connect ack invalid atype: " << static_cast<int>(reply.atyp);
      return alive;
    }
    case socks5::CommandReplyStatus::kOk:
      break;
  }
  SocketAddress bound;
  if (reply.atyp == socks5::kAtypIpv4) {
    in_addr a;
    std::memcpy(&a, reply.addr, 4);
    bound = SocketAddress(IPAddress(a), reply.port);
    RTC_LOG(LS_INFO) << "Socks5 udp bind success, addr: " << bound;
  } else if (reply.atyp == socks5::kAtypDomain) {
    RTC_LOG(LS_VERBOSE) << "Bound on " << reply.host << ":" << reply.port;
    bound = SocketAddress(reply.host, reply.port);
  } else {
    RTC_LOG(LS_VERBOSE) << "Bound on <IPV6>:" << reply.port;
    in6_addr a;
    std::memcpy(&a, reply.addr, 16);
    bound = SocketAddress(IPAddress(a), reply.port);
  }
  return EnterTunnel(bound, data, len, reply.consumed);
}

bool AsyncSocks5ProxySocket::EnterTunnel(const SocketAddress& bound,
                                         char* data,
                                         size_t* len,
                                         size_t consumed) {
  state_ = kTunnel;
  bound_ = bound;
  ConsumeInput(data, len, consumed);
  BufferInput(false);
  const ReportContext context = MakeReportContext();
  const std::shared_ptr<bool> alive = alive_;
  SignalSocks5Bound(this, bound);
  if (!*alive) {
    SendReport(context, kSocks5TunnelUp);
    return false;
  }
  ReportState(kSocks5TunnelUp);
  return true;
}

}  // namespace rtc
