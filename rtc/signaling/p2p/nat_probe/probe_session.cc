#include "rtc/signaling/p2p/nat_probe/probe_session.h"
#include "rtc/signaling/p2p/nat_probe/probe_requests.h"

#include <openssl/rand.h>

#include <sstream>

#include "src/vexa/base/quill_basic_log.h"
#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {
namespace nat_probe {

const char kProbeOrigin[] = "rtc_nat_probe";

const char* NatBehaviorName(int32_t type) {
  switch (type) {
    case kNatNone:
      return "None";
    case kNatEndpointIndependent:
      return "EndpointIndependent";
    case kNatAddressDependent:
      return "AddressDependent";
    case kNatAddressPortDependent:
      return "AddressPortDependent";
    default:
      return "Unknown";
  }
}

int32_t NatBehaviorReportCode(int32_t type) {
  switch (type) {
    case kNatNone:
      return 4;
    case kNatEndpointIndependent:
      return 1;
    case kNatAddressDependent:
      return 2;
    case kNatAddressPortDependent:
      return 3;
    default:
      return 0;
  }
}

bool NatProbeConfig::Valid() const {
  return !server.ips[0].empty() && !server.ips[1].empty() && server.ports[0] != 0 &&
         server.ports[1] != 0 && probe_timeout_ms != 0;
}

std::string NatProbeConfig::ToString() const {
  std::ostringstream out;
  out << "NatProbeConfig: {Probe server info: {IPs: [" << server.ips[0] << "," << server.ips[1]
      << "], Ports: [" << server.ports[0] << "," << server.ports[1] << "]}, port range: ["
      << min_port << "," << max_port << "], probe timeout: " << probe_timeout_ms << "}";
  return out.str();
}

std::string MakeProbeSessionId() {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  unsigned char bytes[12] = {};
  if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
    for (unsigned char& b : bytes) b = 0;
  }
  std::string id;
  for (unsigned char b : bytes) id.push_back(kAlphabet[b & 63]);
  return id;
}

NatProbeSession::NatProbeSession(rtc::Thread* network_thread, rtc::AsyncPacketSocket* socket,
                                 NatProbeServerInfo server,
                                 const std::vector<rtc::IPAddress>* local_addresses)
    : network_thread_(network_thread),
      socket_(socket),
      server_(std::move(server)),
      local_addresses_(local_addresses),
      session_id_(MakeProbeSessionId()) {
  network_thread_->Invoke<void>(RTC_FROM_HERE, [this] {
    requests_ = std::make_unique<cricket::StunRequestManager>(network_thread_);
    requests_->SignalSendPacket.connect(this, &NatProbeSession::OnSendPacket);
    if (socket_ != nullptr) socket_->SignalReadPacket.connect(this, &NatProbeSession::OnReadPacket);
  });
}

NatProbeSession::~NatProbeSession() {
  network_thread_->Invoke<void>(RTC_FROM_HERE, [this] {
    if (socket_ != nullptr) socket_->SignalReadPacket.disconnect(this);
    requests_.reset();
  });
}

void NatProbeSession::Clean() {
  network_thread_->Invoke<void>(RTC_FROM_HERE, [this] {
    if (requests_) requests_->Clear();
  });
}

void NatProbeSession::SendRequest(cricket::StunRequest* request) {
  network_thread_->Invoke<void>(RTC_FROM_HERE, [this, request] {
    if (requests_) {
      requests_->Send(request, 0);
    } else {
      delete request;
    }
  });
}

void NatProbeSession::OnSendPacket(const void* data, size_t size, cricket::StunRequest* request) {
  if (socket_ == nullptr || request == nullptr) return;
  const auto* probe = dynamic_cast<const ProbeRequestBase*>(request);
  if (probe == nullptr) return;
  rtc::PacketOptions options;
  const int result = socket_->SendTo(data, size, probe->target(), options);
  if (result < 0) {
    VD_LOG_TAG(kLogError, "Conn") << session_id_ << " failed to send probe packet! error: "
                                  << socket_->GetError();
  }
}

void NatProbeSession::OnReadPacket(rtc::AsyncPacketSocket* socket, const char* data, size_t size,
                                   const rtc::SocketAddress& remote, const int64_t&) {
  const std::string ip = remote.ipaddr().ToString();
  const bool known_ip = ip == server_.ips[0] || ip == server_.ips[1];
  const bool known_port = remote.port() == server_.ports[0] || remote.port() == server_.ports[1];
  if (known_ip && known_port) {
    if (requests_) requests_->CheckResponse(data, size);
    return;
  }
  VD_LOG_TAG(kLogWarning, "Conn") << session_id_ << " recv incoming packet from unknown address ["
                                  << remote.ToString() << "], local addr: "
                                  << (socket ? socket->GetLocalAddress().ToString() : "");
}

bool NatProbeSession::IsLocalAddress(const rtc::IPAddress& ip) const {
  if (local_addresses_ == nullptr) return false;
  for (const rtc::IPAddress& local : *local_addresses_) {
    if (local == ip) return true;
  }
  return false;
}

rtc::SocketAddress NatProbeSession::LocalAddress() const {
  if (socket_ == nullptr) return rtc::SocketAddress();
  return network_thread_->Invoke<rtc::SocketAddress>(
      RTC_FROM_HERE, [this] { return socket_->GetLocalAddress(); });
}

}  // namespace nat_probe
}  // namespace vedodado
