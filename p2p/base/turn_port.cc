#include "p2p/base/turn_port.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "p2p/base/connection.h"
#include "p2p/base/packet_socket_factory.h"
#include "webrtc/rtc_base/async_packet_socket.h"
#include "webrtc/rtc_base/async_resolver.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/socket_errors.h"
#include "webrtc/rtc_base/thread.h"

namespace cricket {
namespace {

enum { MSG_ALLOCATION_REFRESH = 100, MSG_CHANNEL_REFRESH = 101 };

constexpr uint32_t kRequestedTransportUdp = 17u << 24;
constexpr size_t kChannelDataHeaderSize = 4;

uint16_t Get16(const char* p) {
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  return static_cast<uint16_t>((u[0] << 8) | u[1]);
}

uint32_t RelayTypePreference(ProtocolType proto) {
  switch (proto) {
    case PROTO_UDP:
      return ICE_TYPE_PREFERENCE_RELAY_UDP;
    case PROTO_TCP:
      return ICE_TYPE_PREFERENCE_RELAY_TCP;
    default:
      return ICE_TYPE_PREFERENCE_RELAY_TLS;
  }
}

const char* RelayScheme(ProtocolType proto) {
  return proto == PROTO_TLS || proto == PROTO_SSLTCP ? "turns:" : "turn:";
}

}  // namespace

// One peer reached through the allocation: its permission and channel.
class TurnEntry : public rtc::MessageHandler {
 public:
  enum State { STATE_BINDING, STATE_BOUND, STATE_FAILED };

  TurnEntry(TurnPort* port, uint16_t channel, const rtc::SocketAddress& peer)
      : port_(port), channel_(channel), peer_(peer) {}
  ~TurnEntry() override { port_->thread()->Clear(this); }

  const rtc::SocketAddress& peer() const { return peer_; }
  uint16_t channel() const { return channel_; }
  State state() const { return state_; }
  bool has_permission() const { return state_ == STATE_BOUND; }

  void SendChannelBind(int delay_ms);
  void OnChannelBindSuccess() {
    if (state_ != STATE_BOUND) {
      RTC_LOG(LS_INFO) << port_->ToString() << ": Channel " << channel_ << " bound to "
                       << MaskedAddress(peer_);
    }
    state_ = STATE_BOUND;
    port_->thread()->Clear(this, MSG_CHANNEL_REFRESH);
    port_->thread()->PostDelayed(RTC_FROM_HERE, TurnPort::kChannelRefreshMs, this,
                                 MSG_CHANNEL_REFRESH);
  }
  void OnChannelBindFailed(int code) {
    RTC_LOG(LS_WARNING) << port_->ToString() << ": Channel bind to " << MaskedAddress(peer_)
                        << " failed, code " << code;
    state_ = STATE_FAILED;
    port_->OnEntryFailed(this);
  }

  // Wraps `data` for the server: ChannelData once bound, else a Send
  // indication.
  int Send(const void* data, size_t size, const rtc::PacketOptions& options) {
    std::string out;
    if (state_ == STATE_BOUND) {
      if (size > 0xFFFF) return -1;
      out.resize(kChannelDataHeaderSize);
      out[0] = static_cast<char>(channel_ >> 8);
      out[1] = static_cast<char>(channel_ & 0xFF);
      out[2] = static_cast<char>(size >> 8);
      out[3] = static_cast<char>(size & 0xFF);
      out.append(static_cast<const char*>(data), size);
    } else {
      StunMessage msg(TURN_SEND_INDICATION);
      msg.AddAttribute(std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_PEER_ADDRESS, peer_));
      msg.AddAttribute(std::make_unique<StunByteStringAttribute>(
          STUN_ATTR_DATA, std::string(static_cast<const char*>(data), size)));
      msg.Write(&out);
    }
    int sent = port_->Send(out.data(), out.size(), options);
    return sent < 0 ? sent : static_cast<int>(size);
  }

  void OnMessage(rtc::Message* msg) override {
    if (msg->message_id == MSG_CHANNEL_REFRESH && state_ == STATE_BOUND) SendChannelBind(0);
  }

 private:
  TurnPort* port_;
  uint16_t channel_;
  rtc::SocketAddress peer_;
  State state_ = STATE_BINDING;
};

namespace {

class TurnAllocateRequest : public StunRequest {
 public:
  explicit TurnAllocateRequest(TurnPort* port, int lifetime_sec)
      : StunRequest(std::make_unique<StunMessage>(TURN_ALLOCATE_REQUEST)),
        port_(port),
        lifetime_sec_(lifetime_sec) {}

  void Prepare(StunMessage* request) override {
    request->AddAttribute(
        std::make_unique<StunUInt32Attribute>(STUN_ATTR_REQUESTED_TRANSPORT, kRequestedTransportUdp));
    request->AddAttribute(
        std::make_unique<StunUInt32Attribute>(STUN_ATTR_LIFETIME, lifetime_sec_));
    port_->AddRequestAuthInfo(request);
  }
  void OnSent() override {
    RTC_LOG(LS_INFO) << port_->ToString() << ": TURN allocate request sent, id=" << IdHex();
    StunRequest::OnSent();
  }
  void OnResponse(StunMessage* response) override {
    const StunAddressAttribute* relayed = response->GetAddress(STUN_ATTR_XOR_RELAYED_ADDRESS);
    const StunAddressAttribute* mapped = response->GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
    const StunUInt32Attribute* lifetime = response->GetUInt32(STUN_ATTR_LIFETIME);
    if (!relayed || !mapped || !lifetime || relayed->GetAddress().IsNil()) {
      RTC_LOG(LS_WARNING) << port_->ToString()
                          << ": TURN allocate response lacks an address or lifetime";
      port_->OnAllocateError(response);
      return;
    }
    port_->OnAllocateSuccess(relayed->GetAddress(), mapped->GetAddress(),
                             static_cast<int>(lifetime->value()));
  }
  void OnErrorResponse(StunMessage* response) override { port_->OnAllocateError(response); }
  void OnTimeout() override { port_->OnAllocateTimeout(IdHex()); }

 private:
  std::string IdHex() const { return msg()->TransactionIdHex(); }
  TurnPort* port_;
  int lifetime_sec_;
};

class TurnRefreshRequest : public StunRequest {
 public:
  TurnRefreshRequest(TurnPort* port, int lifetime_sec)
      : StunRequest(std::make_unique<StunMessage>(TURN_REFRESH_REQUEST)),
        port_(port),
        lifetime_sec_(lifetime_sec) {}

  void Prepare(StunMessage* request) override {
    request->AddAttribute(
        std::make_unique<StunUInt32Attribute>(STUN_ATTR_LIFETIME, lifetime_sec_));
    port_->AddRequestAuthInfo(request);
  }
  void OnResponse(StunMessage* response) override {
    const StunUInt32Attribute* lifetime = response->GetUInt32(STUN_ATTR_LIFETIME);
    port_->OnRefreshSuccess(lifetime ? static_cast<int>(lifetime->value()) : lifetime_sec_);
  }
  void OnErrorResponse(StunMessage* response) override {
    if (response->GetErrorCodeValue() == STUN_ERROR_STALE_NONCE && port_->UpdateNonce(response)) {
      port_->SendRequest(new TurnRefreshRequest(port_, lifetime_sec_), 0);
      return;
    }
    port_->OnRefreshError(response);
  }
  void OnTimeout() override {
    RTC_LOG(LS_WARNING) << port_->ToString() << ": TURN refresh request timeout";
    port_->OnRefreshError(nullptr);
  }

 private:
  TurnPort* port_;
  int lifetime_sec_;
};

class TurnChannelBindRequest : public StunRequest {
 public:
  TurnChannelBindRequest(TurnPort* port, uint16_t channel, const rtc::SocketAddress& peer)
      : StunRequest(std::make_unique<StunMessage>(TURN_CHANNEL_BIND_REQUEST)),
        port_(port),
        channel_(channel),
        peer_(peer) {}

  void Prepare(StunMessage* request) override {
    request->AddAttribute(std::make_unique<StunUInt32Attribute>(
        STUN_ATTR_CHANNEL_NUMBER, static_cast<uint32_t>(channel_) << 16));
    request->AddAttribute(
        std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_PEER_ADDRESS, peer_));
    port_->AddRequestAuthInfo(request);
  }
  // The entry is looked up again: it may have gone with its connection.
  void OnResponse(StunMessage*) override {
    if (TurnEntry* entry = Entry()) entry->OnChannelBindSuccess();
  }
  void OnErrorResponse(StunMessage* response) override {
    if (response->GetErrorCodeValue() == STUN_ERROR_STALE_NONCE && port_->UpdateNonce(response)) {
      if (Entry()) port_->SendRequest(new TurnChannelBindRequest(port_, channel_, peer_), 0);
      return;
    }
    if (TurnEntry* entry = Entry()) entry->OnChannelBindFailed(response->GetErrorCodeValue());
  }
  void OnTimeout() override {
    if (TurnEntry* entry = Entry()) entry->OnChannelBindFailed(0);
  }

 private:
  TurnEntry* Entry() const {
    TurnEntry* entry = port_->FindEntryForRequest(peer_);
    return entry && entry->channel() == channel_ ? entry : nullptr;
  }
  TurnPort* port_;
  uint16_t channel_;
  rtc::SocketAddress peer_;
};

}  // namespace

void TurnEntry::SendChannelBind(int delay_ms) {
  port_->SendRequest(new TurnChannelBindRequest(port_, channel_, peer_), delay_ms);
}

// ---- port ----

TurnPort* TurnPort::Create(rtc::Thread* thread, rtc::PacketSocketFactory* factory,
                           const rtc::Network* network, rtc::AsyncPacketSocket* socket,
                           const std::string& username, const std::string& password,
                           const ProtocolAddress& server, const RelayCredentials& credentials,
                           int server_priority) {
  if (!socket || server.proto != PROTO_UDP) return nullptr;
  return new TurnPort(thread, factory, network, socket, username, password, server, credentials,
                      server_priority);
}

TurnPort* TurnPort::Create(rtc::Thread* thread, rtc::PacketSocketFactory* factory,
                           const rtc::Network* network, uint16_t min_port, uint16_t max_port,
                           const std::string& username, const std::string& password,
                           const ProtocolAddress& server, const RelayCredentials& credentials,
                           int server_priority) {
  return new TurnPort(thread, factory, network, min_port, max_port, username, password, server,
                      credentials, server_priority);
}

TurnPort::TurnPort(rtc::Thread* thread, rtc::PacketSocketFactory* factory,
                   const rtc::Network* network, rtc::AsyncPacketSocket* socket,
                   const std::string& username, const std::string& password,
                   const ProtocolAddress& server, const RelayCredentials& credentials,
                   int server_priority)
    : Port(thread, RELAY_PORT_TYPE, factory, network, username, password),
      server_(server),
      credentials_(credentials),
      server_priority_(server_priority),
      requests_(thread),
      socket_(socket) {
  requests_.SignalSendPacket.connect(this, &TurnPort::OnSendStunPacket);
}

TurnPort::TurnPort(rtc::Thread* thread, rtc::PacketSocketFactory* factory,
                   const rtc::Network* network, uint16_t min_port, uint16_t max_port,
                   const std::string& username, const std::string& password,
                   const ProtocolAddress& server, const RelayCredentials& credentials,
                   int server_priority)
    : Port(thread, RELAY_PORT_TYPE, factory, network, min_port, max_port, username, password),
      server_(server),
      credentials_(credentials),
      server_priority_(server_priority),
      requests_(thread) {
  requests_.SignalSendPacket.connect(this, &TurnPort::OnSendStunPacket);
}

TurnPort::~TurnPort() {
  if (resolver_) resolver_->Destroy(false);
  ReleaseAllocation();
  requests_.Clear();
  entries_.clear();
  if (socket_ && !owned_socket_) {
    socket_->SignalSentPacket.disconnect(this);
    socket_->SignalReadyToSend.disconnect(this);
  }
}

namespace {

class TurnAllocationRelease;

// Releases listening on a socket they do not own, by socket.
std::mutex g_shared_release_mutex;
std::multimap<rtc::AsyncPacketSocket*, TurnAllocationRelease*>& SharedReleases() {
  static auto* releases = new std::multimap<rtc::AsyncPacketSocket*, TurnAllocationRelease*>();
  return *releases;
}

// Deletes an allocation whose port is going: the LIFETIME 0 Refresh, sent
// once more with the new nonce when the server answers 438. It keeps the
// port's own socket, or listens on the shared one while that lives, until
// the answer or the time-out; the delayed task that owns it ends it.
class TurnAllocationRelease : public sigslot::has_slots<> {
 public:
  TurnAllocationRelease(rtc::Thread* thread, std::string name, const ProtocolAddress& server,
                        std::string username, std::string key, std::string realm,
                        std::string nonce, std::shared_ptr<rtc::AsyncPacketSocket> owned)
      : thread_(thread),
        name_(std::move(name)),
        server_(server),
        username_(std::move(username)),
        key_(std::move(key)),
        realm_(std::move(realm)),
        nonce_(std::move(nonce)),
        owned_(std::move(owned)) {}

  ~TurnAllocationRelease() override { Unregister(); }

  // Sends the first Refresh on `socket` and listens for the answer.
  void Start(rtc::AsyncPacketSocket* socket) {
    socket->SignalReadPacket.connect(this, &TurnAllocationRelease::OnReadPacket);
    socket->SignalClose.connect(this, &TurnAllocationRelease::OnClose);
    if (!owned_) {
      shared_ = socket;
      std::lock_guard<std::mutex> lock(g_shared_release_mutex);
      SharedReleases().emplace(socket, this);
    }
    Send(socket);
  }

  // The shared socket's owner lets go of it: keep it until the answer.
  static void Adopt(const std::shared_ptr<rtc::AsyncPacketSocket>& socket) {
    std::lock_guard<std::mutex> lock(g_shared_release_mutex);
    auto range = SharedReleases().equal_range(socket.get());
    for (auto it = range.first; it != range.second; ++it) it->second->owned_ = socket;
  }

 private:
  void Send(rtc::AsyncPacketSocket* socket) {
    StunMessage msg(TURN_REFRESH_REQUEST);
    msg.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_LIFETIME, 0));
    msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, username_));
    msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_REALM, realm_));
    msg.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_NONCE, nonce_));
    msg.AddMessageIntegrity(key_);
    transaction_id_ = msg.transaction_id();
    std::string bytes = msg.Write();
    rtc::PacketOptions options;
    options.info_signaled_after_sent.packet_type = rtc::PacketType::kTurnMessage;
    socket->SendTo(bytes.data(), bytes.size(), server_.address, options);
  }

  void OnReadPacket(rtc::AsyncPacketSocket* socket, const char* data, size_t size,
                    const rtc::SocketAddress& remote, const int64_t&) {
    if (server_.proto == PROTO_UDP && remote != server_.address) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    StunMessage msg;
    if (!IsStunPacket(bytes, size) || !msg.Read(bytes, size) ||
        msg.transaction_id() != transaction_id_) {
      return;
    }
    if (msg.type() == TURN_REFRESH_ERROR_RESPONSE &&
        msg.GetErrorCodeValue() == STUN_ERROR_STALE_NONCE && !retried_) {
      const StunByteStringAttribute* nonce = msg.GetByteString(STUN_ATTR_NONCE);
      if (nonce && !nonce->GetString().empty() && nonce->GetString() != nonce_) {
        retried_ = true;
        nonce_ = nonce->GetString();
        RTC_LOG(LS_INFO) << name_ << ": TURN release retried with the new nonce";
        Send(socket);
        return;
      }
    }
    if (msg.type() == TURN_REFRESH_RESPONSE) {
      RTC_LOG(LS_INFO) << name_ << ": TURN allocation released";
    } else {
      RTC_LOG(LS_WARNING) << name_ << ": TURN release refused, code " << msg.GetErrorCodeValue();
    }
    Finish();
  }

  void OnClose(rtc::AsyncPacketSocket*, int) { Finish(); }

  // The socket may be the one raising the signal: it goes in a task of its own.
  void Finish() {
    Unregister();
    disconnect_all();
    if (owned_) thread_->PostTask([socket = std::move(owned_)] {});
  }

  void Unregister() {
    if (!shared_) return;
    std::lock_guard<std::mutex> lock(g_shared_release_mutex);
    auto range = SharedReleases().equal_range(shared_);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == this) {
        SharedReleases().erase(it);
        break;
      }
    }
    shared_ = nullptr;
  }

  rtc::Thread* thread_;
  std::string name_;
  ProtocolAddress server_;
  std::string username_;
  std::string key_;  // never logged
  std::string realm_;
  std::string nonce_;
  std::shared_ptr<rtc::AsyncPacketSocket> owned_;
  rtc::AsyncPacketSocket* shared_ = nullptr;  // registered, not owned
  std::string transaction_id_;
  bool retried_ = false;
};

}  // namespace

void TurnPort::DisposeSharedSocket(std::unique_ptr<rtc::AsyncPacketSocket> socket) {
  if (!socket) return;
  std::shared_ptr<rtc::AsyncPacketSocket> shared(std::move(socket));
  TurnAllocationRelease::Adopt(shared);
}

void TurnPort::ReleaseAllocation() {
  if (!socket_ || (state_ != STATE_READY && state_ != STATE_RECEIVEONLY)) return;
  state_ = STATE_DISCONNECTED;
  if (realm_.empty() || nonce_.empty()) return;
  // The port lets go of its socket; the release takes it over.
  rtc::AsyncPacketSocket* socket = socket_;
  socket->SignalReadPacket.disconnect(this);
  socket->SignalConnect.disconnect(this);
  socket->SignalClose.disconnect(this);
  socket->SignalSentPacket.disconnect(this);
  socket->SignalReadyToSend.disconnect(this);
  if (owned_socket_) socket_ = nullptr;
  auto release = std::make_unique<TurnAllocationRelease>(
      thread(), ToString(), server_, credentials_.username, Key(), realm_, nonce_,
      std::move(owned_socket_));
  release->Start(socket);
  thread()->PostDelayedTask([release = std::move(release)] {}, kReleaseTimeoutMs);
}

std::string TurnPort::Key() const {
  return StunMessage::MakeLongTermKey(credentials_.username, realm_, credentials_.password);
}

void TurnPort::AddRequestAuthInfo(StunMessage* msg) const {
  // The first Allocate goes without credentials; the server's 401 names the
  // realm and nonce.
  if (realm_.empty() || nonce_.empty()) return;
  msg->AddAttribute(
      std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, credentials_.username));
  msg->AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_REALM, realm_));
  msg->AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_NONCE, nonce_));
  msg->AddMessageIntegrity(Key());
}

bool TurnPort::UpdateNonce(StunMessage* response) {
  const StunByteStringAttribute* nonce = response->GetByteString(STUN_ATTR_NONCE);
  if (!nonce || nonce->GetString().empty() || nonce->GetString() == nonce_) return false;
  if (const StunByteStringAttribute* realm = response->GetByteString(STUN_ATTR_REALM)) {
    if (!realm->GetString().empty()) realm_ = realm->GetString();
  }
  nonce_ = nonce->GetString();
  RTC_LOG(LS_INFO) << ToString() << ": TURN nonce updated";
  return true;
}

bool TurnPort::CreateSocket() {
  if (socket_) return true;
  rtc::SocketAddress local(Network()->GetBestIP(), 0);
  if (server_.proto == PROTO_UDP) {
    owned_socket_.reset(socket_factory()->CreateUdpSocket(local, min_port(), max_port()));
  } else {
    rtc::PacketSocketTcpOptions tcp_options;
    tcp_options.opts = rtc::PacketSocketFactory::OPT_STUN;
    if (server_.proto == PROTO_TLS) tcp_options.opts |= rtc::PacketSocketFactory::OPT_TLS;
    if (server_.proto == PROTO_SSLTCP) tcp_options.opts |= rtc::PacketSocketFactory::OPT_SSLTCP;
    tcp_options.tls_cert_verifier = tls_cert_verifier_;
    owned_socket_.reset(socket_factory()->CreateClientTcpSocket(local, server_.address, proxy(),
                                                                user_agent(), tcp_options));
  }
  if (!owned_socket_) return false;
  socket_ = owned_socket_.get();
  socket_->SignalReadPacket.connect(this, &TurnPort::OnReadPacket);
  if (server_.proto != PROTO_UDP) {
    socket_->SignalConnect.connect(this, &TurnPort::OnSocketConnect);
    socket_->SignalClose.connect(this, &TurnPort::OnSocketClose);
  }
  return true;
}

void TurnPort::PrepareAddress() {
  if (server_.address.IsUnresolvedIP()) {
    resolver_ = socket_factory()->CreateAsyncResolver();
    if (!resolver_) {
      Fail("TURN server address cannot be resolved");
      return;
    }
    resolver_->SignalDone.connect(this, &TurnPort::OnResolveResult);
    resolver_->Start(server_.address);
    return;
  }
  Connect();
}

void TurnPort::OnResolveResult(rtc::AsyncResolverInterface* resolver) {
  if (resolver != resolver_) return;
  rtc::SocketAddress resolved;
  bool ok = resolver->GetError() == 0 &&
            resolver->GetResolvedAddress(Network()->GetBestIP().family(), &resolved);
  // The resolver goes once its signal has returned.
  resolver_ = nullptr;
  thread()->PostTask([resolver] { resolver->Destroy(false); });
  if (!ok) {
    Fail("TURN server address resolution failed");
    return;
  }
  // The host name stays for TLS.
  server_.address.SetResolvedIP(resolved.ipaddr());
  Connect();
}

void TurnPort::Connect() {
  if (server_.address.family() != Network()->GetBestIP().family()) {
    Fail("TURN server and local address families differ");
    return;
  }
  if (!CreateSocket()) {
    Fail("TURN socket creation failed");
    return;
  }
  // On a shared socket the UDP port already reports what the socket sent.
  if (owned_socket_) socket_->SignalSentPacket.connect(this, &TurnPort::OnSocketSentPacket);
  socket_->SignalReadyToSend.connect(this, &TurnPort::OnSocketReadyToSend);
  RTC_LOG(LS_INFO) << ToString() << ": Trying to connect to TURN server via "
                   << ProtoToString(server_.proto) << " @ " << MaskedAddress(server_.address);
  if (server_.proto == PROTO_UDP || socket_->GetState() == rtc::AsyncPacketSocket::STATE_CONNECTED) {
    state_ = STATE_CONNECTED;
    SendAllocate();
  }
}

void TurnPort::OnSocketConnect(rtc::AsyncPacketSocket*) {
  if (state_ != STATE_CONNECTING) return;
  state_ = STATE_CONNECTED;
  SendAllocate();
}

void TurnPort::OnSocketClose(rtc::AsyncPacketSocket*, int error) {
  RTC_LOG(LS_WARNING) << ToString() << ": TURN server connection closed, error " << error;
  error_ = error;
  bool was_ready = state_ == STATE_READY || state_ == STATE_RECEIVEONLY;
  state_ = STATE_DISCONNECTED;
  if (!was_ready) {
    Fail("TURN server connection closed");
    return;
  }
  std::vector<Connection*> conns;
  for (const auto& kv : connections()) conns.push_back(kv.second);
  for (Connection* c : conns) c->FailAndPrune();
}

void TurnPort::SendAllocate() {
  requests_.Send(new TurnAllocateRequest(this, requested_lifetime_), 0);
}

void TurnPort::SendRequest(StunRequest* request, int delay_ms) { requests_.Send(request, delay_ms); }

void TurnPort::OnSendStunPacket(const void* data, size_t size, StunRequest*) {
  rtc::PacketOptions options(StunDscpValue());
  options.info_signaled_after_sent.packet_type = rtc::PacketType::kTurnMessage;
  CopyPortInformationToPacketInfo(&options.info_signaled_after_sent);
  if (socket_->SendTo(data, size, server_.address, options) < 0) {
    error_ = socket_->GetError();
    RTC_LOG(LS_WARNING) << ToString() << ": TURN send of " << size << " bytes failed, error "
                        << error_;
  }
}

void TurnPort::OnAllocateSuccess(const rtc::SocketAddress& relayed,
                                 const rtc::SocketAddress& mapped, int lifetime_sec) {
  if (state_ != STATE_CONNECTED) return;
  state_ = STATE_READY;
  relayed_address_ = relayed;
  mapped_address_ = mapped;
  RTC_LOG(LS_INFO) << ToString() << ": TURN allocated " << MaskedAddress(relayed)
                   << ", lifetime " << lifetime_sec << " s";
  ScheduleRefresh(lifetime_sec);
  rtc::SocketAddress base = socket_->GetLocalAddress();
  std::string url = RelayScheme(server_.proto) + server_.address.ToString() +
                    "?transport=" + ProtoToString(server_.proto);
  AddAddress(relayed, base, mapped, UDP_PROTOCOL_NAME, ProtoToString(server_.proto), "",
             RELAY_PORT_TYPE, RelayTypePreference(server_.proto), server_priority_, url, true);
}

void TurnPort::OnAllocateError(StunMessage* response) {
  if (state_ != STATE_CONNECTED) return;
  int code = response->GetErrorCodeValue();
  last_error_code_ = code;
  if ((code == STUN_ERROR_UNAUTHORIZED || code == STUN_ERROR_STALE_NONCE) &&
      auth_retries_ < kMaxAuthRetries) {
    // 401 without a realm cannot be answered; 401 with the nonce we already
    // used means the credentials are wrong.
    const StunByteStringAttribute* realm = response->GetByteString(STUN_ATTR_REALM);
    bool had_credentials = !realm_.empty() && !nonce_.empty();
    if (code == STUN_ERROR_UNAUTHORIZED && (!realm || realm->GetString().empty())) {
      Fail("TURN 401 without a realm");
      return;
    }
    if (code == STUN_ERROR_UNAUTHORIZED && had_credentials && realm->GetString() == realm_ &&
        response->GetByteString(STUN_ATTR_NONCE) &&
        response->GetByteString(STUN_ATTR_NONCE)->GetString() == nonce_) {
      Fail("TURN credentials refused");
      return;
    }
    if (realm && !realm->GetString().empty()) realm_ = realm->GetString();
    if (!UpdateNonce(response) && code == STUN_ERROR_STALE_NONCE) {
      Fail("TURN 438 without a new nonce");
      return;
    }
    ++auth_retries_;
    SendAllocate();
    return;
  }
  Fail("TURN allocate request failed with code " + std::to_string(code));
}

void TurnPort::OnAllocateTimeout(const std::string& id) {
  RTC_LOG(LS_WARNING) << ToString() << ": TURN allocate request " << id << " timeout";
  Fail("TURN allocate request timed out");
}

void TurnPort::Fail(const std::string& reason) {
  RTC_LOG(LS_WARNING) << ToString() << ": " << reason;
  state_ = STATE_DISCONNECTED;
  thread()->Clear(this, MSG_ALLOCATION_REFRESH);
  SignalPortError(this);
}

int TurnPort::RefreshDelayMs(int lifetime_sec) {
  // A minute before expiry, or half-way for short lifetimes.
  int delay_ms = lifetime_sec > 120 ? (lifetime_sec - 60) * 1000 : lifetime_sec * 500;
  return std::max(delay_ms, 1);
}

void TurnPort::ScheduleRefresh(int lifetime_sec) {
  thread()->Clear(this, MSG_ALLOCATION_REFRESH);
  if (lifetime_sec <= 0) return;
  thread()->PostDelayed(RTC_FROM_HERE, RefreshDelayMs(lifetime_sec), this,
                        MSG_ALLOCATION_REFRESH);
}

void TurnPort::OnRefreshSuccess(int lifetime_sec) {
  if (state_ != STATE_READY) return;
  ++refresh_count_;
  RTC_LOG(LS_VERBOSE) << ToString() << ": TURN refresh succeeded, lifetime " << lifetime_sec;
  ScheduleRefresh(lifetime_sec);
}

void TurnPort::OnRefreshError(StunMessage* response) {
  last_error_code_ = response ? response->GetErrorCodeValue() : 0;
  RTC_LOG(LS_WARNING) << ToString() << ": TURN refresh failed, code " << last_error_code_;
  if (state_ != STATE_READY) return;
  // The allocation is gone or going: the pairs through it fail.
  state_ = STATE_RECEIVEONLY;
  std::vector<Connection*> conns;
  for (const auto& kv : connections()) conns.push_back(kv.second);
  for (Connection* c : conns) c->FailAndPrune();
}

void TurnPort::OnMessage(rtc::Message* msg) {
  if (msg->message_id == MSG_ALLOCATION_REFRESH) {
    if (state_ == STATE_READY) SendRequest(new TurnRefreshRequest(this, requested_lifetime_), 0);
    return;
  }
  Port::OnMessage(msg);
}

Connection* TurnPort::CreateConnection(const Candidate& remote, CandidateOrigin) {
  if (state_ != STATE_READY || !SupportsProtocol(remote.protocol())) return nullptr;
  if (remote.address().IsUnresolvedIP() ||
      remote.address().family() != relayed_address_.family())
    return nullptr;
  if (Candidates().empty()) return nullptr;
  if (!FindEntry(remote.address())) {
    if (next_channel_ > kMaxChannelNumber) return nullptr;
    auto entry = std::make_unique<TurnEntry>(this, next_channel_++, remote.address());
    TurnEntry* raw = entry.get();
    entries_.push_back(std::move(entry));
    raw->SendChannelBind(0);
  }
  auto* conn = new ProxyConnection(this, 0, remote);
  AddOrReplaceConnection(conn);
  return conn;
}

void TurnPort::HandleConnectionDestroyed(Connection* conn) {
  const rtc::SocketAddress& peer = conn->remote_candidate().address();
  if (GetConnection(peer)) return;
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const std::unique_ptr<TurnEntry>& e) {
                                  return e->peer() == peer;
                                }),
                 entries_.end());
}

void TurnPort::OnEntryFailed(TurnEntry* entry) {
  if (Connection* conn = GetConnection(entry->peer())) conn->FailAndPrune();
}

TurnEntry* TurnPort::FindEntry(const rtc::SocketAddress& peer) const {
  for (const auto& e : entries_) {
    if (e->peer() == peer) return e.get();
  }
  return nullptr;
}

TurnEntry* TurnPort::FindEntryForRequest(const rtc::SocketAddress& peer) const {
  return FindEntry(peer);
}

// A channel this port asked for may carry data before its bind response
// arrives.
TurnEntry* TurnPort::FindEntry(uint16_t channel) const {
  for (const auto& e : entries_) {
    if (e->channel() == channel && e->state() != TurnEntry::STATE_FAILED) return e.get();
  }
  return nullptr;
}

bool TurnPort::HasPermission(const rtc::SocketAddress& peer) const {
  TurnEntry* e = FindEntry(peer);
  return e && e->has_permission();
}

uint16_t TurnPort::ChannelNumberOf(const rtc::SocketAddress& peer) const {
  TurnEntry* e = FindEntry(peer);
  return e && e->state() == TurnEntry::STATE_BOUND ? e->channel() : 0;
}

int TurnPort::SendTo(const void* data, size_t size, const rtc::SocketAddress& addr,
                     const rtc::PacketOptions& options, bool) {
  if (state_ != STATE_READY) {
    error_ = rtc::SOCKET_ENOTCONN;
    return -1;
  }
  TurnEntry* entry = FindEntry(addr);
  if (!entry || entry->state() == TurnEntry::STATE_FAILED) {
    error_ = rtc::SOCKET_EHOSTUNREACH;
    return -1;
  }
  return entry->Send(data, size, options);
}

int TurnPort::Send(const void* data, size_t size, const rtc::PacketOptions& options) {
  rtc::PacketOptions modified(options);
  CopyPortInformationToPacketInfo(&modified.info_signaled_after_sent);
  int sent = socket_->SendTo(data, size, server_.address, modified);
  if (sent < 0) error_ = socket_->GetError();
  return sent;
}

int TurnPort::SetOption(rtc::Socket::Option opt, int value) {
  return socket_ ? socket_->SetOption(opt, value) : -1;
}

int TurnPort::GetOption(rtc::Socket::Option opt, int* value) {
  return socket_ ? socket_->GetOption(opt, value) : -1;
}

bool TurnPort::CanHandleIncomingPacketsFrom(const rtc::SocketAddress& addr) const {
  return addr == server_.address;
}

bool TurnPort::HandleIncomingPacket(rtc::AsyncPacketSocket*, const char* data, size_t size,
                                    const rtc::SocketAddress& remote_addr,
                                    int64_t packet_time_us) {
  if (remote_addr != server_.address) return false;
  if (size >= kChannelDataHeaderSize && (static_cast<uint8_t>(data[0]) & 0xC0) == 0x40) {
    HandleChannelData(data, size, packet_time_us);
    return true;
  }
  return HandleStunFromServer(data, size, packet_time_us);
}

void TurnPort::OnReadPacket(rtc::AsyncPacketSocket* socket, const char* data, size_t size,
                            const rtc::SocketAddress& remote_addr, const int64_t& packet_time_us) {
  // A stream to the server carries nothing else; a datagram must come from it.
  rtc::SocketAddress from = server_.proto == PROTO_UDP ? remote_addr : server_.address;
  if (!HandleIncomingPacket(socket, data, size, from, packet_time_us)) {
    RTC_LOG(LS_VERBOSE) << ToString() << ": Dropped a packet the TURN port does not expect";
  }
}

bool TurnPort::HandleStunFromServer(const char* data, size_t size, int64_t packet_time_us) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  if (!IsStunPacket(bytes, size)) return false;
  StunMessage msg;
  if (!msg.Read(bytes, size)) return false;
  if (msg.type() == TURN_DATA_INDICATION) {
    HandleDataIndication(msg, packet_time_us);
    return true;
  }
  if (!msg.IsSuccessResponse() && !msg.IsErrorResponse()) return false;
  // Binding responses from this server belong to the UDP port on the same
  // socket.
  if (msg.type() == STUN_BINDING_RESPONSE || msg.type() == STUN_BINDING_ERROR_RESPONSE)
    return false;
  if (msg.IsSuccessResponse() && !realm_.empty() &&
      !StunMessage::ValidateMessageIntegrity(bytes, size, Key())) {
    RTC_LOG(LS_WARNING) << ToString() << ": TURN response without valid MESSAGE-INTEGRITY, dropped";
    return true;
  }
  if (!requests_.CheckResponse(&msg)) {
    RTC_LOG(LS_VERBOSE) << ToString() << ": TURN response for no pending request, id="
                        << msg.TransactionIdHex();
  }
  return true;
}

void TurnPort::HandleDataIndication(const StunMessage& msg, int64_t packet_time_us) {
  const StunAddressAttribute* peer = msg.GetAddress(STUN_ATTR_XOR_PEER_ADDRESS);
  const StunByteStringAttribute* payload = msg.GetByteString(STUN_ATTR_DATA);
  if (!peer || !payload) {
    RTC_LOG(LS_WARNING) << ToString() << ": Data indication without peer address or data";
    return;
  }
  // Only peers this port asked the server to admit.
  bool known = false;
  for (const auto& e : entries_) {
    if (e->peer().ipaddr() == peer->GetAddress().ipaddr()) known = true;
  }
  if (!known) {
    RTC_LOG(LS_WARNING) << ToString() << ": Data indication from a peer without permission "
                        << MaskedAddress(peer->GetAddress());
    return;
  }
  DispatchPacket(payload->GetString().data(), payload->GetString().size(), peer->GetAddress(),
                 packet_time_us);
}

void TurnPort::HandleChannelData(const char* data, size_t size, int64_t packet_time_us) {
  uint16_t channel = Get16(data);
  size_t length = Get16(data + 2);
  if (length > size - kChannelDataHeaderSize) {
    RTC_LOG(LS_WARNING) << ToString() << ": ChannelData longer than its packet, dropped";
    return;
  }
  TurnEntry* entry = FindEntry(channel);
  if (!entry) {
    RTC_LOG(LS_WARNING) << ToString() << ": ChannelData on unbound channel " << channel;
    return;
  }
  DispatchPacket(data + kChannelDataHeaderSize, length, entry->peer(), packet_time_us);
}

void TurnPort::DispatchPacket(const char* data, size_t size, const rtc::SocketAddress& peer,
                              int64_t packet_time_us) {
  if (Connection* conn = GetConnection(peer)) {
    conn->OnReadPacket(data, size, packet_time_us);
  } else {
    Port::OnReadPacket(data, size, peer, PROTO_UDP);
  }
}

void TurnPort::OnSocketSentPacket(rtc::AsyncPacketSocket* socket, const rtc::SentPacket& sent) {
  OnSentPacket(socket, sent);
}

void TurnPort::OnSentPacket(rtc::AsyncPacketSocket*, const rtc::SentPacket& sent) {
  SignalSentPacket(sent);
}

void TurnPort::OnSocketReadyToSend(rtc::AsyncPacketSocket*) {
  if (state_ == STATE_READY) Port::OnReadyToSend();
}

}  // namespace cricket
