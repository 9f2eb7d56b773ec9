#include "tests/fakes/turn_server.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <set>

#include "webrtc/rtc_base/time_utils.h"

namespace corvane_test {

using cricket::StunMessage;

struct TurnServer::Allocation : public sigslot::has_slots<> {
  rtc::SocketAddress client;
  rtc::AsyncPacketSocket* control = nullptr;  // the client's UDP or TCP socket
  std::unique_ptr<rtc::AsyncPacketSocket> relay;
  std::set<rtc::IPAddress> permissions;
  std::map<uint16_t, rtc::SocketAddress> channels;
  TurnServer* server = nullptr;
  int64_t expires_ms = 0;

  void OnRead(rtc::AsyncPacketSocket*, const char* data, size_t size,
              const rtc::SocketAddress& from, const int64_t&) {
    server->OnRelayPacket(this, data, size, from);
  }
};

namespace {

uint16_t Get16(const char* p) {
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  return static_cast<uint16_t>((u[0] << 8) | u[1]);
}

const cricket::StunByteStringAttribute* Bytes(const StunMessage& m, uint16_t type) {
  return m.GetByteString(type);
}

}  // namespace

TurnServer::TurnServer(rtc::Thread* thread, const std::string& ip, Options options)
    : factory_(thread), options_(std::move(options)) {
  rtc::IPFromString(ip, &ip_);
  socket_.reset(factory_.CreateUdpSocket(rtc::SocketAddress(ip_, 0), 0, 0));
  if (socket_) {
    socket_->SignalReadPacket.connect(this, &TurnServer::OnPacket);
    tcp_listener_.reset(factory_.CreateServerTcpSocket(
        rtc::SocketAddress(ip_, 0), 0, 0, rtc::PacketSocketFactory::OPT_STUN));
    if (tcp_listener_) {
      tcp_listener_->SignalNewConnection.connect(this, &TurnServer::OnNewTcpConnection);
    }
  }
  RotateNonce();
}

TurnServer::~TurnServer() = default;

void TurnServer::RotateNonce() {
  nonce_ = "nonce-" + std::to_string(++nonce_serial_);
  nonce_issued_ms_ = rtc::TimeMillis();
}

int TurnServer::active_allocations() const {
  const int64_t now = rtc::TimeMillis();
  return static_cast<int>(std::count_if(allocations_.begin(), allocations_.end(),
                                        [now](const auto& kv) { return kv.second->expires_ms > now; }));
}

void TurnServer::ExpireAllocations() {
  const int64_t now = rtc::TimeMillis();
  for (auto it = allocations_.begin(); it != allocations_.end();) {
    it = it->second->expires_ms <= now ? allocations_.erase(it) : std::next(it);
  }
}

// MD5(username ":" realm ":" password), computed here without the product's
// helper so a wrong key on either side shows.
std::string TurnServer::Key() const {
  std::string input = options_.username + ":" + options_.realm + ":" + options_.password;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(input.data(), input.size(), digest, &len, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), len);
}

void TurnServer::SendTo(const std::string& bytes, const rtc::SocketAddress& to) {
  rtc::AsyncPacketSocket* s = current_ ? current_ : socket_.get();
  s->SendTo(bytes.data(), bytes.size(), to, rtc::PacketOptions());
}

void TurnServer::OnNewTcpConnection(rtc::AsyncPacketSocket*, rtc::AsyncPacketSocket* socket) {
  socket->SignalReadPacket.connect(this, &TurnServer::OnPacket);
  socket->SignalClose.connect(this, &TurnServer::OnTcpClose);
  tcp_connections_.emplace_back(socket);
}

// An allocation made over TCP ends with its connection.
void TurnServer::OnTcpClose(rtc::AsyncPacketSocket* socket, int) {
  for (auto it = allocations_.begin(); it != allocations_.end();) {
    it = it->second->control == socket ? allocations_.erase(it) : std::next(it);
  }
}

void TurnServer::SendSigned(StunMessage* msg, const rtc::SocketAddress& to) {
  msg->AddMessageIntegrity(Key());
  SendTo(msg->Write(), to);
}

void TurnServer::SendError(const StunMessage& req, const rtc::SocketAddress& to, int code,
                           bool with_auth_challenge) {
  StunMessage resp(static_cast<uint16_t>(req.type() | 0x0110), req.transaction_id());
  resp.AddAttribute(std::make_unique<cricket::StunErrorCodeAttribute>(
      cricket::STUN_ATTR_ERROR_CODE, code, "error"));
  if (with_auth_challenge) {
    resp.AddAttribute(
        std::make_unique<cricket::StunByteStringAttribute>(cricket::STUN_ATTR_REALM, options_.realm));
    resp.AddAttribute(
        std::make_unique<cricket::StunByteStringAttribute>(cricket::STUN_ATTR_NONCE, nonce_));
  }
  SendTo(resp.Write(), to);
}

bool TurnServer::Authenticate(const StunMessage& req, const uint8_t* raw, size_t size,
                              const rtc::SocketAddress& from) {
  const auto* user = Bytes(req, cricket::STUN_ATTR_USERNAME);
  const auto* realm = Bytes(req, cricket::STUN_ATTR_REALM);
  const auto* nonce = Bytes(req, cricket::STUN_ATTR_NONCE);
  if (!user || !realm || !nonce || !req.GetAttribute(cricket::STUN_ATTR_MESSAGE_INTEGRITY)) {
    SendError(req, from, cricket::STUN_ERROR_UNAUTHORIZED, true);
    return false;
  }
  if (options_.nonce_lifetime_ms > 0 &&
      rtc::TimeMillis() - nonce_issued_ms_ >= options_.nonce_lifetime_ms) {
    RotateNonce();
  }
  if (nonce->GetString() != nonce_) {
    SendError(req, from, cricket::STUN_ERROR_STALE_NONCE, true);
    return false;
  }
  if (user->GetString() != options_.username || realm->GetString() != options_.realm ||
      !StunMessage::ValidateMessageIntegrity(raw, size, Key())) {
    ++bad_integrity_;
    SendError(req, from, cricket::STUN_ERROR_UNAUTHORIZED, true);
    return false;
  }
  return true;
}

void TurnServer::OnPacket(rtc::AsyncPacketSocket* socket, const char* data, size_t size,
                          const rtc::SocketAddress& from, const int64_t&) {
  current_ = socket;
  ExpireAllocations();
  if (size >= 4 && (static_cast<uint8_t>(data[0]) & 0xC0) == 0x40) {
    HandleChannelData(data, size, from);
    return;
  }
  const auto* raw = reinterpret_cast<const uint8_t*>(data);
  StunMessage msg;
  if (!msg.Read(raw, size)) return;
  switch (msg.type()) {
    case cricket::STUN_BINDING_REQUEST: {
      StunMessage resp(cricket::STUN_BINDING_RESPONSE, msg.transaction_id());
      resp.AddAttribute(std::make_unique<cricket::StunXorAddressAttribute>(
          cricket::STUN_ATTR_XOR_MAPPED_ADDRESS, from));
      SendTo(resp.Write(), from);
      return;
    }
    case cricket::TURN_ALLOCATE_REQUEST:
      ++allocate_requests_;
      if (Authenticate(msg, raw, size, from)) HandleAllocate(msg, from);
      return;
    case cricket::TURN_REFRESH_REQUEST:
      if (Authenticate(msg, raw, size, from)) HandleRefresh(msg, from);
      return;
    case cricket::TURN_CREATE_PERMISSION_REQUEST:
    case cricket::TURN_CHANNEL_BIND_REQUEST:
      if (Authenticate(msg, raw, size, from)) HandlePermissionOrBind(msg, from);
      return;
    case cricket::TURN_SEND_INDICATION:
      HandleSendIndication(msg, from);
      return;
    default:
      return;
  }
}

void TurnServer::HandleAllocate(const StunMessage& req, const rtc::SocketAddress& from) {
  if (!options_.allocate_errors.empty()) {
    int code = options_.allocate_errors.front();
    options_.allocate_errors.pop_front();
    if (code == cricket::STUN_ERROR_STALE_NONCE) RotateNonce();
    SendError(req, from, code, code == cricket::STUN_ERROR_STALE_NONCE);
    return;
  }
  if (allocations_.count(from)) {
    SendError(req, from, cricket::STUN_ERROR_ALLOCATION_MISMATCH, false);
    return;
  }
  if (options_.allocation_quota > 0 &&
      static_cast<int>(allocations_.size()) >= options_.allocation_quota) {
    SendError(req, from, cricket::STUN_ERROR_ALLOCATION_QUOTA_REACHED, false);
    return;
  }
  const auto* transport = req.GetUInt32(cricket::STUN_ATTR_REQUESTED_TRANSPORT);
  if (!transport || (transport->value() >> 24) != 17) {
    SendError(req, from, cricket::STUN_ERROR_UNSUPPORTED_PROTOCOL, false);
    return;
  }
  auto alloc = std::make_unique<Allocation>();
  alloc->client = from;
  alloc->control = current_;
  alloc->server = this;
  alloc->relay.reset(factory_.CreateUdpSocket(rtc::SocketAddress(ip_, 0), 0, 0));
  if (!alloc->relay) {
    SendError(req, from, cricket::STUN_ERROR_INSUFFICIENT_CAPACITY, false);
    return;
  }
  alloc->relay->SignalReadPacket.connect(alloc.get(), &Allocation::OnRead);
  alloc->expires_ms = rtc::TimeMillis() + options_.lifetime_sec * int64_t{1000};
  allocation_times_ms_.push_back(rtc::TimeMillis());
  rtc::SocketAddress relayed = alloc->relay->GetLocalAddress();
  allocations_[from] = std::move(alloc);
  ++allocations_made_;
  StunMessage resp(cricket::TURN_ALLOCATE_RESPONSE, req.transaction_id());
  resp.AddAttribute(std::make_unique<cricket::StunXorAddressAttribute>(
      cricket::STUN_ATTR_XOR_RELAYED_ADDRESS, relayed));
  resp.AddAttribute(std::make_unique<cricket::StunXorAddressAttribute>(
      cricket::STUN_ATTR_XOR_MAPPED_ADDRESS, from));
  resp.AddAttribute(std::make_unique<cricket::StunUInt32Attribute>(cricket::STUN_ATTR_LIFETIME,
                                                                   options_.lifetime_sec));
  SendSigned(&resp, from);
}

void TurnServer::HandleRefresh(const StunMessage& req, const rtc::SocketAddress& from) {
  auto it = allocations_.find(from);
  if (it == allocations_.end()) {
    ++mismatches_;
    SendError(req, from, cricket::STUN_ERROR_ALLOCATION_MISMATCH, false);
    return;
  }
  const auto* lifetime = req.GetUInt32(cricket::STUN_ATTR_LIFETIME);
  uint32_t granted = lifetime ? lifetime->value() : options_.lifetime_sec;
  if (granted == 0) {
    ++releases_;
    allocations_.erase(it);
  } else {
    ++refreshes_;
    granted = options_.lifetime_sec;
    it->second->expires_ms = rtc::TimeMillis() + granted * int64_t{1000};
    refresh_times_ms_.push_back(rtc::TimeMillis());
  }
  StunMessage resp(cricket::TURN_REFRESH_RESPONSE, req.transaction_id());
  resp.AddAttribute(
      std::make_unique<cricket::StunUInt32Attribute>(cricket::STUN_ATTR_LIFETIME, granted));
  if (options_.unsigned_refresh) {
    SendTo(resp.Write(), from);
    return;
  }
  SendSigned(&resp, from);
}

void TurnServer::HandlePermissionOrBind(const StunMessage& req, const rtc::SocketAddress& from) {
  auto it = allocations_.find(from);
  const auto* peer = req.GetAddress(cricket::STUN_ATTR_XOR_PEER_ADDRESS);
  if (it == allocations_.end() || !peer) {
    SendError(req, from, it == allocations_.end() ? cricket::STUN_ERROR_ALLOCATION_MISMATCH
                                                  : cricket::STUN_ERROR_BAD_REQUEST,
              false);
    return;
  }
  Allocation* alloc = it->second.get();
  if (req.type() == cricket::TURN_CHANNEL_BIND_REQUEST) {
    const auto* number = req.GetUInt32(cricket::STUN_ATTR_CHANNEL_NUMBER);
    uint16_t channel = number ? static_cast<uint16_t>(number->value() >> 16) : 0;
    if (channel < 0x4000 || channel > 0x7FFF) {
      SendError(req, from, cricket::STUN_ERROR_BAD_REQUEST, false);
      return;
    }
    alloc->channels[channel] = peer->GetAddress();
    ++channel_binds_;
  }
  alloc->permissions.insert(peer->GetAddress().ipaddr());
  StunMessage resp(static_cast<uint16_t>(req.type() | 0x0100), req.transaction_id());
  SendSigned(&resp, from);
}

void TurnServer::HandleSendIndication(const StunMessage& msg, const rtc::SocketAddress& from) {
  auto it = allocations_.find(from);
  const auto* peer = msg.GetAddress(cricket::STUN_ATTR_XOR_PEER_ADDRESS);
  const auto* data = Bytes(msg, cricket::STUN_ATTR_DATA);
  if (it == allocations_.end() || !peer || !data) return;
  if (!it->second->permissions.count(peer->GetAddress().ipaddr())) return;
  ++relayed_to_peers_;
  it->second->relay->SendTo(data->GetString().data(), data->GetString().size(),
                            peer->GetAddress(), rtc::PacketOptions());
}

void TurnServer::HandleChannelData(const char* data, size_t size, const rtc::SocketAddress& from) {
  auto it = allocations_.find(from);
  if (it == allocations_.end()) return;
  uint16_t channel = Get16(data);
  size_t len = Get16(data + 2);
  if (len > size - 4) return;
  auto ch = it->second->channels.find(channel);
  if (ch == it->second->channels.end()) return;
  ++relayed_to_peers_;
  it->second->relay->SendTo(data + 4, len, ch->second, rtc::PacketOptions());
}

void TurnServer::OnRelayPacket(Allocation* alloc, const char* data, size_t size,
                               const rtc::SocketAddress& from) {
  if (!alloc->permissions.count(from.ipaddr())) return;
  ++relayed_to_clients_;
  for (const auto& ch : alloc->channels) {
    if (ch.second == from) {
      std::string out(4, '\0');
      out[0] = static_cast<char>(ch.first >> 8);
      out[1] = static_cast<char>(ch.first & 0xFF);
      out[2] = static_cast<char>(size >> 8);
      out[3] = static_cast<char>(size & 0xFF);
      out.append(data, size);
      current_ = alloc->control;
      SendTo(out, alloc->client);
      return;
    }
  }
  StunMessage ind(cricket::TURN_DATA_INDICATION);
  ind.AddAttribute(
      std::make_unique<cricket::StunXorAddressAttribute>(cricket::STUN_ATTR_XOR_PEER_ADDRESS, from));
  ind.AddAttribute(std::make_unique<cricket::StunByteStringAttribute>(
      cricket::STUN_ATTR_DATA, std::string(data, size)));
  current_ = alloc->control;
  SendTo(ind.Write(), alloc->client);
}

}  // namespace corvane_test
