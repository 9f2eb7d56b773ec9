#include "p2p/base/udp_port.h"

#include "p2p/base/connection.h"
#include "p2p/base/packet_socket_factory.h"
#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/thread.h"

namespace cricket {

// A binding request to a STUN server for the server-reflexive address.
class StunBindingRequest : public StunRequest {
 public:
  StunBindingRequest(UDPPort* port, const rtc::SocketAddress& server)
      : StunRequest(std::make_unique<StunMessage>(STUN_BINDING_REQUEST)),
        port_(port),
        server_(server) {}

  void Prepare(StunMessage* request) override { request->AddFingerprint(); }
  void OnResponse(StunMessage* response) override {
    const StunAddressAttribute* addr = response->GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
    if (!addr) addr = response->GetAddress(STUN_ATTR_MAPPED_ADDRESS);
    if (!addr) {
      RTC_LOG(LS_ERROR) << "Binding response missing mapped address.";
      port_->OnStunBindingOrResolveRequestFailed(server_);
      return;
    }
    port_->OnStunBindingRequestSucceeded(server_, addr->GetAddress());
    // Keep the NAT binding alive.
    port_->SendStunBindingRequest(server_, port_->stun_keepalive_delay());
  }
  void OnErrorResponse(StunMessage* response) override {
    RTC_LOG(LS_ERROR) << "Bad allocate response error code " << response->GetErrorCodeValue();
    port_->OnStunBindingOrResolveRequestFailed(server_);
  }
  void OnTimeout() override {
    RTC_LOG(LS_ERROR) << "Binding request timed out from " << MaskedAddress(server_);
    port_->OnStunBindingOrResolveRequestFailed(server_);
  }
  const rtc::SocketAddress& server() const { return server_; }

 private:
  UDPPort* port_;
  rtc::SocketAddress server_;
};

UDPPort* UDPPort::Create(rtc::Thread* thread, rtc::PacketSocketFactory* factory,
                         const rtc::Network* network, rtc::AsyncPacketSocket* socket,
                         const std::string& username, const std::string& password,
                         bool emit_local_for_anyaddress) {
  auto* port = new UDPPort(thread, factory, network, socket, username, password,
                           emit_local_for_anyaddress);
  if (!port->Init()) {
    delete port;
    return nullptr;
  }
  return port;
}

UDPPort* UDPPort::Create(rtc::Thread* thread, rtc::PacketSocketFactory* factory,
                         const rtc::Network* network, uint16_t min_port, uint16_t max_port,
                         const std::string& username, const std::string& password,
                         bool emit_local_for_anyaddress) {
  auto* port = new UDPPort(thread, factory, network, min_port, max_port, username, password,
                           emit_local_for_anyaddress);
  if (!port->Init()) {
    delete port;
    return nullptr;
  }
  return port;
}

UDPPort::UDPPort(rtc::Thread* thread, rtc::PacketSocketFactory* factory,
                 const rtc::Network* network, rtc::AsyncPacketSocket* socket,
                 const std::string& username, const std::string& password,
                 bool emit_local_for_anyaddress)
    : Port(thread, LOCAL_PORT_TYPE, factory, network, username, password),
      requests_(thread),
      socket_(socket),
      emit_local_for_anyaddress_(emit_local_for_anyaddress) {}

UDPPort::UDPPort(rtc::Thread* thread, rtc::PacketSocketFactory* factory,
                 const rtc::Network* network, uint16_t min_port, uint16_t max_port,
                 const std::string& username, const std::string& password,
                 bool emit_local_for_anyaddress)
    : Port(thread, LOCAL_PORT_TYPE, factory, network, min_port, max_port, username, password),
      requests_(thread),
      socket_(nullptr),
      emit_local_for_anyaddress_(emit_local_for_anyaddress) {}

bool UDPPort::Init() {
  if (!socket_) {
    owned_socket_.reset(socket_factory()->CreateUdpSocket(
        rtc::SocketAddress(Network()->GetBestIP(), 0), min_port(), max_port()));
    if (!owned_socket_) {
      RTC_LOG(LS_WARNING) << ToString() << ": UDP socket creation failed";
      return false;
    }
    socket_ = owned_socket_.get();
    socket_->SignalReadPacket.connect(this, &UDPPort::OnReadPacket);
  }
  socket_->SignalSentPacket.connect(this, &UDPPort::OnSocketSentPacket);
  socket_->SignalReadyToSend.connect(this, &UDPPort::OnReadyToSend);
  requests_.SignalSendPacket.connect(this, &UDPPort::OnSendStunPacket);
  return true;
}

UDPPort::~UDPPort() {
  requests_.Clear();
  if (socket_ && !owned_socket_) {
    socket_->SignalSentPacket.disconnect(this);
    socket_->SignalReadyToSend.disconnect(this);
  }
}

rtc::SocketAddress UDPPort::GetLocalAddress() const { return socket_->GetLocalAddress(); }

void UDPPort::PrepareAddress() {
  if (socket_->GetState() == rtc::AsyncPacketSocket::STATE_BOUND) OnLocalAddressReady();
}

void UDPPort::OnLocalAddressReady() {
  rtc::SocketAddress addr = socket_->GetLocalAddress();
  if (!stun_only_ && (!IPIsAny(addr.ipaddr()) || emit_local_for_anyaddress_)) {
    AddAddress(addr, addr, rtc::SocketAddress(), UDP_PROTOCOL_NAME, "", "", LOCAL_PORT_TYPE,
               ICE_TYPE_PREFERENCE_HOST, 0, server_addresses_.empty());
  }
  ready_ = true;
  for (const rtc::SocketAddress& server : server_addresses_) {
    if (server.IsUnresolvedIP()) {
      // Servers are given as addresses; names are not looked up here.
      OnStunBindingOrResolveRequestFailed(server);
      continue;
    }
    SendStunBindingRequest(server, 0);
  }
  if (server_addresses_.empty() && Candidates().empty()) MaybeSetPortCompleteOrError();
}

void UDPPort::SendStunBindingRequest(const rtc::SocketAddress& server, int delay_ms) {
  if (server.family() != GetLocalAddress().family()) {
    OnStunBindingOrResolveRequestFailed(server);
    return;
  }
  requests_.Send(new StunBindingRequest(this, server), delay_ms);
}

void UDPPort::OnSendStunPacket(const void* data, size_t size, StunRequest* request) {
  auto* req = static_cast<StunBindingRequest*>(request);
  rtc::PacketOptions options(StunDscpValue());
  options.info_signaled_after_sent.packet_type = rtc::PacketType::kStunMessage;
  if (socket_->SendTo(data, size, req->server(), options) < 0) {
    RTC_LOG(LS_ERROR) << ToString() << ": UDP send of size " << size << " failed, error "
                      << socket_->GetError();
  }
}

void UDPPort::OnStunBindingRequestSucceeded(const rtc::SocketAddress& server,
                                            const rtc::SocketAddress& mapped) {
  if (bind_request_succeeded_servers_.count(server)) return;
  bind_request_succeeded_servers_.insert(server);
  rtc::SocketAddress local = GetLocalAddress();
  bool duplicate = false;
  for (const Candidate& c : Candidates()) {
    if (c.address() == mapped) duplicate = true;
  }
  if (!duplicate) {
    AddAddress(mapped, local, local, UDP_PROTOCOL_NAME, "", "", STUN_PORT_TYPE,
               ICE_TYPE_PREFERENCE_SRFLX, 0, "stun:" + server.ToString(), false);
  }
  MaybeSetPortCompleteOrError();
}

void UDPPort::OnStunBindingOrResolveRequestFailed(const rtc::SocketAddress& server) {
  if (bind_request_failed_servers_.count(server)) return;
  bind_request_failed_servers_.insert(server);
  MaybeSetPortCompleteOrError();
}

void UDPPort::MaybeSetPortCompleteOrError() {
  if (!ready_) return;
  size_t done = bind_request_succeeded_servers_.size() + bind_request_failed_servers_.size();
  if (done < server_addresses_.size()) return;
  if (server_addresses_.empty() && !Candidates().empty()) return;  // completed by AddAddress
  if (Candidates().empty()) {
    SignalPortError(this);
  } else {
    SignalPortComplete(this);
  }
}

Connection* UDPPort::CreateConnection(const Candidate& address, CandidateOrigin) {
  if (!SupportsProtocol(address.protocol()) || !IsCompatibleAddress(address.address()))
    return nullptr;
  if (Candidates().empty()) return nullptr;
  auto* conn = new ProxyConnection(this, 0, address);
  AddOrReplaceConnection(conn);
  return conn;
}

int UDPPort::SendTo(const void* data, size_t size, const rtc::SocketAddress& addr,
                    const rtc::PacketOptions& options, bool) {
  int sent = socket_->SendTo(data, size, addr, options);
  if (sent < 0) {
    error_ = socket_->GetError();
    RTC_LOG(LS_VERBOSE) << ToString() << ": UDP send of " << size << " bytes failed with error "
                        << error_;
  }
  return sent;
}

int UDPPort::SetOption(rtc::Socket::Option opt, int value) { return socket_->SetOption(opt, value); }

int UDPPort::GetOption(rtc::Socket::Option opt, int* value) { return socket_->GetOption(opt, value); }

bool UDPPort::HandleIncomingPacket(rtc::AsyncPacketSocket* socket, const char* data, size_t size,
                                   const rtc::SocketAddress& remote_addr,
                                   int64_t packet_time_us) {
  OnReadPacket(socket, data, size, remote_addr, packet_time_us);
  return true;
}

bool UDPPort::CanHandleIncomingPacketsFrom(const rtc::SocketAddress&) const { return true; }

void UDPPort::OnReadPacket(rtc::AsyncPacketSocket*, const char* data, size_t size,
                           const rtc::SocketAddress& remote_addr, const int64_t& packet_time_us) {
  if (server_addresses_.count(remote_addr)) {
    requests_.CheckResponse(data, size);
    return;
  }
  if (Connection* conn = GetConnection(remote_addr)) {
    conn->OnReadPacket(data, size, packet_time_us);
  } else {
    Port::OnReadPacket(data, size, remote_addr, PROTO_UDP);
  }
}

void UDPPort::OnSocketSentPacket(rtc::AsyncPacketSocket* socket, const rtc::SentPacket& sent) {
  OnSentPacket(socket, sent);
}

void UDPPort::OnSentPacket(rtc::AsyncPacketSocket*, const rtc::SentPacket& sent) {
  SignalSentPacket(sent);
}

void UDPPort::OnReadyToSend(rtc::AsyncPacketSocket*) { Port::OnReadyToSend(); }

}  // namespace cricket
