#include "p2p/base/dtls_transport.h"

#include <json/value.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include <openssl/crypto.h>

#include "src/vexa/base/webrtc/rtc_base/transport_event_sink.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/srtp_crypto_suite.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace cricket {

namespace {

constexpr size_t kDtlsRecordHeaderLen = 13;
constexpr size_t kMinClientHelloLen = 18;
constexpr size_t kMinRtpPacketLen = 12;
constexpr size_t kMaxDtlsPacketLen = 2048;
constexpr int32_t kMediaKindMessage = 4;
constexpr int kMinHandshakeTimeoutMs = 50;
constexpr int kMaxHandshakeTimeoutMs = 3000;

const uint8_t* Bytes(const char* data) { return reinterpret_cast<const uint8_t*>(data); }

bool IsDtlsPacket(const char* data, size_t len) {
  return len >= kDtlsRecordHeaderLen && Bytes(data)[0] > 19 && Bytes(data)[0] < 64;
}

bool IsDtlsClientHelloPacket(const char* data, size_t len) {
  return len >= kMinClientHelloLen && Bytes(data)[0] == 22 && Bytes(data)[13] == 1;
}

bool IsRtpPacket(const char* data, size_t len) {
  return len >= kMinRtpPacketLen && (Bytes(data)[0] & 0xC0) == 0x80;
}

// Deletes `object` from a later message of the current thread (inline when
// there is none): it is still on the stack of the caller.
template <class T>
void DeleteSoon(std::unique_ptr<T> object) {
  if (!object) return;
  rtc::Thread* thread = rtc::Thread::Current();
  if (!thread) return;  // leaked rather than freed under a running caller
  thread->PostTask([doomed = std::move(object)]() mutable { doomed.reset(); });
}

void AddCounters(Json::Value* body, const HandshakeCounters& c) {
  (*body)["chello_cnt"] = c.client_hello;
  (*body)["shello_cnt"] = c.server_hello_done;
  (*body)["ckey_cnt"] = c.client_key_exchange;
  (*body)["skey_cnt"] = c.server_key_exchange;
  (*body)["ticket_cnt"] = c.new_session_ticket;
}

}  // namespace

// ---------------------------------------------------------------------------
// StreamInterfaceChannel

StreamInterfaceChannel::StreamInterfaceChannel(IceTransportInternal* ice_transport)
    : ice_transport_(ice_transport) {
  packet_.reserve(kMaxDtlsPacketLen);
}

StreamInterfaceChannel::~StreamInterfaceChannel() = default;

bool StreamInterfaceChannel::OnPacketReceived(const char* data, size_t size) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != rtc::SS_OPEN || has_packet_) return false;
    packet_.assign(Bytes(data), Bytes(data) + size);
    has_packet_ = true;
  }
  SignalEvent(this, rtc::SE_READ, 0);
  return true;
}

void StreamInterfaceChannel::Detach() {
  ice_transport_ = nullptr;
  Close();
}

rtc::StreamState StreamInterfaceChannel::GetState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

rtc::StreamResult StreamInterfaceChannel::Read(void* buffer, size_t buffer_len, size_t* read,
                                               int* /*error*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == rtc::SS_CLOSED) return rtc::SR_EOS;
  if (state_ == rtc::SS_OPENING || !has_packet_) return rtc::SR_BLOCK;
  const size_t n = std::min(buffer_len, packet_.size());
  if (n > 0) memcpy(buffer, packet_.data(), n);
  if (read) *read = n;
  packet_.clear();
  has_packet_ = false;
  return rtc::SR_SUCCESS;
}

rtc::StreamResult StreamInterfaceChannel::Write(const void* data, size_t data_len,
                                                size_t* written, int* /*error*/) {
  if (!ice_transport_) return rtc::SR_EOS;
  rtc::PacketOptions options;
  options.media_kind = kMediaKindMessage;
  ice_transport_->SendPacket(static_cast<const char*>(data), data_len, options, 0);
  // DTLS retransmits what is lost; a failed send is just a lost datagram.
  if (written) *written = data_len;
  return rtc::SR_SUCCESS;
}

void StreamInterfaceChannel::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  packet_.clear();
  has_packet_ = false;
  state_ = rtc::SS_CLOSED;
}

// ---------------------------------------------------------------------------
// HandshakeCounters

void HandshakeCounters::Count(uint8_t handshake_type) {
  switch (handshake_type) {
    case 0: ++hello_request; break;
    case 1: ++client_hello; break;
    case 2: ++server_hello; break;
    case 3: ++hello_verify_request; break;
    case 4: ++new_session_ticket; break;
    case 11: ++certificate; break;
    case 12: ++server_key_exchange; break;
    case 13: ++certificate_request; break;
    case 14: ++server_hello_done; break;
    case 15: ++certificate_verify; break;
    case 16: ++client_key_exchange; break;
    case 20: ++finished; break;
    default: ++other; break;
  }
}

// ---------------------------------------------------------------------------
// DtlsTransport

// Marks a call from the ICE transport or the adapter; tells whether this
// transport still exists after it raised a signal.
class DtlsTransport::CallbackScope {
 public:
  explicit CallbackScope(DtlsTransport* transport)
      : transport_(transport), alive_(transport->alive_) {
    ++transport_->callback_depth_;
  }
  ~CallbackScope() {
    if (alive()) --transport_->callback_depth_;
  }
  bool alive() const { return !alive_.expired(); }

 private:
  DtlsTransport* transport_;
  std::weak_ptr<int> alive_;
};

DtlsTransport::DtlsTransport(std::unique_ptr<IceTransportInternal> ice_transport,
                             const webrtc::CryptoOptions& crypto_options)
    : transport_name_(ice_transport->transport_name()),
      component_(ice_transport->component()),
      ice_transport_(std::move(ice_transport)),
      srtp_ciphers_(crypto_options.GetSupportedDtlsSrtpCryptoSuites()),
      crypto_options_(crypto_options) {
  connect_to_ice_transport();
}

DtlsTransport::~DtlsTransport() {
  RTC_LOG(LS_INFO) << "DtlsTransport destructor";
  if (!destroyed_notice_sent_) {
    destroyed_notice_sent_ = true;
    destroyed_event(this);
    SignalTransportDestroyed(this);
  }
  wipe_dtls_srtp_keys();
  OPENSSL_cleanse(sdes_send_key_.data(), sdes_send_key_.size());
  OPENSSL_cleanse(sdes_recv_key_.data(), sdes_recv_key_.size());
  alive_.reset();
  if (downward_) downward_->Detach();
  downward_ = nullptr;
  if (callback_depth_ > 0) {
    // The ICE transport or the adapter is raising the signal that led here.
    if (dtls_) {
      dtls_->SignalEvent.disconnect(this);
      dtls_->SignalSSLHandshakeError.disconnect(this);
    }
    DeleteSoon(std::move(dtls_));
    if (ice_transport_) ice_transport_->SignalReadPacket.disconnect(this);
    DeleteSoon(std::move(ice_transport_));
  }
  dtls_.reset();
  local_certificate_ = nullptr;
  ice_transport_.reset();
}

std::string DtlsTransport::to_string() const {
  std::string s = "DtlsTransport[" + transport_name_ + "|" + std::to_string(component_) + "|";
  s += receiving_ ? "R" : "_";
  s += writable_ ? "W" : "_";
  s += "]";
  return s;
}

int DtlsTransport::HandshakeTimeoutForRtt(int rtt_ms) {
  const int64_t doubled = 2 * static_cast<int64_t>(rtt_ms);
  return static_cast<int>(
      std::clamp<int64_t>(doubled, kMinHandshakeTimeoutMs, kMaxHandshakeTimeoutMs));
}

void DtlsTransport::connect_to_ice_transport() {
  ice_transport_->SignalWritableState.connect(this, &DtlsTransport::on_ice_writable_state);
  ice_transport_->SignalReadPacket.connect(this, &DtlsTransport::on_ice_read_packet);
  ice_transport_->SignalSentPacket.connect(this, &DtlsTransport::on_ice_sent_packet);
  ice_transport_->SignalReadyToSend.connect(this, &DtlsTransport::on_ice_ready_to_send);
  ice_transport_->SignalReceivingState.connect(this, &DtlsTransport::on_ice_receiving_state);
  ice_transport_->SignalNetworkRouteChanged.connect(this, &DtlsTransport::on_ice_network_route);
}

int DtlsTransport::SendPacket(const char* data, size_t size, const rtc::PacketOptions& options,
                              int flags) {
  if (dtls_inactive_) {
    if (dtls_state_ == DtlsState::kFailed) return -1;
    return ice_transport_->SendPacket(data, size, options, 0);
  }
  // Without DTLS set up nothing is sent: never plain packets.
  if (!dtls_active_ || dtls_state_ != DtlsState::kConnected || !dtls_) return -1;
  if (flags & PF_SRTP_BYPASS) {
    if (!IsRtpPacket(data, size)) return -1;
    return ice_transport_->SendPacket(data, size, options, 0);
  }
  size_t written = 0;
  int error = 0;
  return dtls_->Write(data, size, &written, &error) == rtc::SR_SUCCESS
             ? static_cast<int>(size)
             : -1;
}

int DtlsTransport::SetOption(rtc::Socket::Option opt, int value) {
  return ice_transport_->SetOption(opt, value);
}

bool DtlsTransport::GetOption(rtc::Socket::Option opt, int* value) {
  return ice_transport_->GetOption(opt, value);
}

int DtlsTransport::GetError() { return ice_transport_->GetError(); }

std::optional<rtc::NetworkRoute> DtlsTransport::network_route() const {
  return ice_transport_->network_route();
}

bool DtlsTransport::is_strongly_writable() const {
  return writable_ && ice_transport_->strong_writable();
}

bool DtlsTransport::get_dtls_role(rtc::SSLRole* role) const {
  if (!dtls_role_) return false;
  *role = *dtls_role_;
  return true;
}

bool DtlsTransport::set_dtls_role(rtc::SSLRole role) {
  if (dtls_) {
    if (!dtls_role_ || *dtls_role_ != role) {
      RTC_LOG(LS_ERROR) << "SSL Role can't be reversed after the session is setup.";
      return false;
    }
    return true;
  }
  dtls_role_ = role;
  return true;
}

bool DtlsTransport::get_srtp_crypto_suite(int* cipher) {
  if (dtls_state_ != DtlsState::kConnected || !dtls_) return false;
  return dtls_->GetDtlsSrtpCryptoSuite(cipher);
}

bool DtlsTransport::get_ssl_cipher_suite(int* cipher) {
  if (dtls_state_ != DtlsState::kConnected || !dtls_) return false;
  return dtls_->GetSslCipherSuite(cipher);
}

rtc::scoped_refptr<rtc::RTCCertificate> DtlsTransport::get_local_certificate() const {
  return local_certificate_;
}

bool DtlsTransport::set_local_certificate(
    const rtc::scoped_refptr<rtc::RTCCertificate>& certificate) {
  if (dtls_active_) {
    if (certificate == local_certificate_ ||
        (certificate && local_certificate_ && *certificate == *local_certificate_)) {
      RTC_LOG(LS_INFO) << to_string() << ": Ignoring identical DTLS identity";
      return true;
    }
    RTC_LOG(LS_ERROR) << to_string() << ": Can't change DTLS local identity in this state";
    return false;
  }
  if (certificate && dtls_inactive_) {
    RTC_LOG(LS_ERROR) << to_string() << ": DTLS was switched off by the owner; certificate refused";
    return false;
  }
  if (certificate) {
    local_certificate_ = certificate;
    dtls_active_ = true;
    return true;
  }
  // No identity, no DTLS, and no plain packets either.
  RTC_LOG(LS_ERROR) << to_string() << ": NULL DTLS identity supplied.";
  fail_closed("no local certificate");
  return false;
}

std::unique_ptr<rtc::SSLCertChain> DtlsTransport::get_remote_cert_chain() const {
  return dtls_ ? dtls_->GetPeerSSLCertChain() : nullptr;
}

bool DtlsTransport::export_keying_material(const std::string& label, const uint8_t* context,
                                           size_t context_len, bool use_context,
                                           uint8_t* result, size_t result_len) {
  return dtls_ ? dtls_->ExportKeyingMaterial(label, context, context_len, use_context, result,
                                             result_len)
               : false;
}

bool DtlsTransport::set_remote_fingerprint(const std::string& digest_alg, const uint8_t* digest,
                                           size_t digest_len) {
  std::vector<uint8_t> value;
  if (digest && digest_len > 0) value.assign(digest, digest + digest_len);

  if (dtls_active_ && value == remote_fingerprint_value_ && !digest_alg.empty()) {
    RTC_LOG(LS_INFO) << to_string() << ": Ignoring identical remote DTLS fingerprint";
    return true;
  }
  if (digest_alg.empty()) {
    // A peer without a fingerprint cannot be verified: fail, never fall
    // back to plain packets.
    RTC_LOG(LS_ERROR) << to_string() << ": Other side didn't support DTLS.";
    fail_closed("remote fingerprint missing");
    return false;
  }
  if (!dtls_active_) {
    RTC_LOG(LS_ERROR) << to_string() << ": Can't set DTLS remote settings in this state.";
    fail_closed("no local certificate");
    return false;
  }

  const bool changed = !remote_fingerprint_algorithm_.empty();
  remote_fingerprint_value_ = std::move(value);
  remote_fingerprint_algorithm_ = digest_alg;

  if (dtls_ && !changed) {
    rtc::SSLPeerCertificateDigestError error = rtc::SSLPeerCertificateDigestError::NONE;
    if (dtls_->SetPeerCertificateDigest(remote_fingerprint_algorithm_,
                                        remote_fingerprint_value_.data(),
                                        remote_fingerprint_value_.size(), &error)) {
      return true;  // may have opened the adapter; touch nothing more
    }
    RTC_LOG(LS_ERROR) << to_string() << ": Couldn't set DTLS certificate digest.";
    set_dtls_state(DtlsState::kFailed, "set certificate digest failed");
    return error == rtc::SSLPeerCertificateDigestError::VERIFICATION_FAILED;
  }

  std::weak_ptr<int> alive = alive_;
  if (dtls_ && changed) {
    if (downward_) downward_->Detach();
    downward_ = nullptr;
    dtls_->SignalEvent.disconnect(this);
    dtls_->SignalSSLHandshakeError.disconnect(this);
    if (callback_depth_ > 0) {
      DeleteSoon(std::move(dtls_));
    } else {
      dtls_.reset();
    }
    set_dtls_state(DtlsState::kNew, "normal");
    if (alive.expired()) return false;
    set_writable(false);
    if (alive.expired()) return false;
  }

  if (!setup_dtls()) {
    if (!alive.expired()) set_dtls_state(DtlsState::kFailed, "setup dtls failed");
    return false;
  }
  return true;
}

bool DtlsTransport::set_ssl_max_protocol_version(rtc::SSLProtocolVersion version) {
  if (dtls_active_) {
    RTC_LOG(LS_ERROR) << "Not changing max. protocol version while DTLS is negotiating";
    return false;
  }
  ssl_max_version_ = version;
  return true;
}

bool DtlsTransport::set_dtls_inactive(bool inactive) {
  if (inactive == dtls_inactive_) return true;
  if (!inactive && sdes_mode_) return false;
  if (dtls_active_ || dtls_) {
    RTC_LOG(LS_ERROR) << to_string() << ": DTLS mode can't change once a certificate is set";
    return false;
  }
  dtls_inactive_ = inactive;
  RTC_LOG(LS_INFO) << to_string() << ": DTLS " << (inactive ? "inactive" : "expected")
                   << " by the owner's choice";
  if (dtls_state_ == DtlsState::kFailed) return true;
  std::weak_ptr<int> alive = alive_;
  set_writable(inactive && ice_transport_->writable());
  if (alive.expired()) return true;
  const bool receiving = ice_transport_->receiving();
  if (receiving != receiving_) {
    receiving_ = receiving;
    SignalReceivingState(this);
  }
  return true;
}

bool DtlsTransport::set_sdes_mode(bool enabled) {
  if (enabled == sdes_mode_) return true;
  if (enabled) {
    if (!set_dtls_inactive(true)) return false;
    sdes_mode_ = true;
    return true;
  }
  sdes_mode_ = false;
  sdes_crypto_suite_ = 0;
  sdes_send_key_.clear();
  sdes_recv_key_.clear();
  return true;
}

bool DtlsTransport::set_sdes_keys(int crypto_suite, const std::vector<uint8_t>& send_key,
                                  const std::vector<uint8_t>& recv_key) {
  if (!sdes_mode_) return false;
  sdes_crypto_suite_ = crypto_suite;
  sdes_send_key_ = send_key;
  sdes_recv_key_ = recv_key;
  return true;
}

bool DtlsTransport::get_sdes_keys(int* crypto_suite, std::vector<uint8_t>* send_key,
                                  std::vector<uint8_t>* recv_key) const {
  if (!sdes_mode_ || sdes_send_key_.empty()) return false;
  *crypto_suite = sdes_crypto_suite_;
  *send_key = sdes_send_key_;
  *recv_key = sdes_recv_key_;
  return true;
}

void DtlsTransport::cache_srtp_keys(int crypto_suite, const std::vector<uint8_t>& send_key,
                                    const std::vector<uint8_t>& recv_key) {
  if (!srtp_key_cache_enabled_) return;
  cached_crypto_suite_ = crypto_suite;
  cached_send_key_ = send_key;
  cached_recv_key_ = recv_key;
}

bool DtlsTransport::get_cached_srtp_keys(int* crypto_suite, std::vector<uint8_t>* send_key,
                                         std::vector<uint8_t>* recv_key) const {
  if (!srtp_key_cache_enabled_) return false;
  *crypto_suite = cached_crypto_suite_;
  *send_key = cached_send_key_;
  *recv_key = cached_recv_key_;
  return true;
}

bool DtlsTransport::HasSrtpKeys() const {
  if (sdes_mode_) return !sdes_send_key_.empty() && !sdes_recv_key_.empty();
  return dtls_srtp_suite_ != 0;
}

bool DtlsTransport::GetSrtpKeys(int* crypto_suite, std::vector<uint8_t>* send_key,
                                std::vector<uint8_t>* recv_key) const {
  if (!HasSrtpKeys()) return false;
  if (sdes_mode_) return get_sdes_keys(crypto_suite, send_key, recv_key);
  *crypto_suite = dtls_srtp_suite_;
  *send_key = dtls_srtp_send_key_;
  *recv_key = dtls_srtp_recv_key_;
  return true;
}

// RFC 5764 4.2: client write key, server write key, client write salt,
// server write salt.
void DtlsTransport::derive_dtls_srtp_keys() {
  wipe_dtls_srtp_keys();
  int suite = 0;
  int key_len = 0;
  int salt_len = 0;
  if (!dtls_ || !dtls_role_ || !dtls_->GetDtlsSrtpCryptoSuite(&suite) ||
      !rtc::GetSrtpKeyAndSaltLengths(suite, &key_len, &salt_len)) {
    return;
  }
  std::vector<uint8_t> material(2 * static_cast<size_t>(key_len + salt_len));
  if (!dtls_->ExportKeyingMaterial(rtc::kDtlsSrtpExporterLabel, nullptr, 0, false,
                                   material.data(), material.size())) {
    RTC_LOG(LS_ERROR) << to_string() << ": DTLS-SRTP key export failed";
    OPENSSL_cleanse(material.data(), material.size());
    return;
  }
  const uint8_t* client_key = material.data();
  const uint8_t* server_key = client_key + key_len;
  const uint8_t* client_salt = server_key + key_len;
  const uint8_t* server_salt = client_salt + salt_len;
  std::vector<uint8_t> client(client_key, client_key + key_len);
  client.insert(client.end(), client_salt, client_salt + salt_len);
  std::vector<uint8_t> server(server_key, server_key + key_len);
  server.insert(server.end(), server_salt, server_salt + salt_len);
  OPENSSL_cleanse(material.data(), material.size());
  const bool is_client = *dtls_role_ == rtc::SSL_CLIENT;
  dtls_srtp_send_key_ = is_client ? std::move(client) : std::move(server);
  dtls_srtp_recv_key_ = is_client ? std::move(server) : std::move(client);
  dtls_srtp_suite_ = suite;
}

void DtlsTransport::wipe_dtls_srtp_keys() {
  OPENSSL_cleanse(dtls_srtp_send_key_.data(), dtls_srtp_send_key_.size());
  OPENSSL_cleanse(dtls_srtp_recv_key_.data(), dtls_srtp_recv_key_.size());
  dtls_srtp_send_key_.clear();
  dtls_srtp_recv_key_.clear();
  dtls_srtp_suite_ = 0;
}

void DtlsTransport::notify_transport_switch(DtlsTransportInternal* successor) {
  transport_switch_event(this, successor);
}

void DtlsTransport::notify_rtp_transport_switched(int mode) {
  if (mode == 1) writable_notices_muted_ = true;
  rtp_transport_switched_event(mode);
}

bool DtlsTransport::setup_dtls() {
  auto channel = std::make_unique<StreamInterfaceChannel>(ice_transport_.get());
  StreamInterfaceChannel* channel_ptr = channel.get();
  if (dtls_) {
    if (downward_) downward_->Detach();
    dtls_->SignalEvent.disconnect(this);
    dtls_->SignalSSLHandshakeError.disconnect(this);
    if (callback_depth_ > 0) {
      DeleteSoon(std::move(dtls_));
    } else {
      dtls_.reset();
    }
  }
  downward_ = nullptr;
  dtls_ = rtc::SSLStreamAdapter::Create(std::move(channel));
  if (!dtls_) {
    RTC_LOG(LS_ERROR) << to_string() << ": Failed to create DTLS adapter.";
    return false;
  }
  downward_ = channel_ptr;

  dtls_->SetIdentity(local_certificate_->identity()->Clone());
  dtls_->SetMode(rtc::SSL_MODE_DTLS);
  if (!dtls_->SetMaxProtocolVersion(ssl_max_version_)) {
    RTC_LOG(LS_ERROR) << to_string() << ": Unsupported max. protocol version "
                      << ssl_max_version_;
    return false;
  }
  dtls_->SetServerRole(dtls_role_ && *dtls_role_ == rtc::SSL_SERVER ? rtc::SSL_SERVER
                                                                    : rtc::SSL_CLIENT);
  dtls_->SignalEvent.connect(this, &DtlsTransport::on_dtls_event);
  dtls_->SignalSSLHandshakeError.connect(this, &DtlsTransport::on_dtls_handshake_error);

  if (!remote_fingerprint_algorithm_.empty()) {
    rtc::SSLPeerCertificateDigestError error = rtc::SSLPeerCertificateDigestError::NONE;
    if (!dtls_->SetPeerCertificateDigest(remote_fingerprint_algorithm_,
                                         remote_fingerprint_value_.data(),
                                         remote_fingerprint_value_.size(), &error)) {
      RTC_LOG(LS_ERROR) << to_string() << ": Couldn't set DTLS certificate digest.";
      return false;
    }
  }
  if (srtp_ciphers_.empty()) {
    RTC_LOG(LS_INFO) << to_string() << ": Not using DTLS-SRTP.";
  } else if (!dtls_->SetDtlsSrtpCryptoSuites(srtp_ciphers_)) {
    RTC_LOG(LS_ERROR) << to_string() << ": Couldn't set DTLS-SRTP ciphers.";
    return false;
  }
  RTC_LOG(LS_INFO) << to_string() << ": DTLS setup complete.";
  maybe_start_dtls();
  return true;
}

void DtlsTransport::maybe_start_dtls() {
  if (!dtls_ || !ice_transport_->writable()) return;
  configure_handshake_timeout();
  if (dtls_->StartSSL() != 0) {
    RTC_LOG(LS_ERROR) << to_string() << ": Couldn't start DTLS handshake";
    set_dtls_state(DtlsState::kFailed, "start ssl failed");
    return;
  }
  RTC_LOG(LS_INFO) << to_string() << ": DtlsTransport: Started DTLS handshake";
  std::weak_ptr<int> alive = alive_;
  set_dtls_state(DtlsState::kConnecting, "normal");
  if (alive.expired() || cached_client_hello_.empty()) return;

  std::vector<uint8_t> hello = std::move(cached_client_hello_);
  cached_client_hello_.clear();
  if (dtls_role_ && *dtls_role_ == rtc::SSL_SERVER) {
    RTC_LOG(LS_INFO) << to_string() << ": Handling cached DTLS ClientHello packet.";
    if (!handle_dtls_packet(reinterpret_cast<const char*>(hello.data()), hello.size())) {
      RTC_LOG(LS_ERROR) << to_string() << ": Failed to handle DTLS packet.";
    }
  } else {
    RTC_LOG(LS_WARNING) << to_string()
                        << ": Discarding cached DTLS ClientHello packet because we don't "
                           "have the server role.";
  }
}

void DtlsTransport::configure_handshake_timeout() {
  std::optional<int> rtt = ice_transport_->GetRttEstimate();
  if (rtt) {
    const int timeout = HandshakeTimeoutForRtt(*rtt);
    RTC_LOG(LS_INFO) << to_string() << ": configuring DTLS handshake timeout " << timeout
                     << " based on ICE RTT " << *rtt;
    dtls_->SetInitialRetransmissionTimeout(timeout);
  } else {
    RTC_LOG(LS_INFO) << to_string()
                     << ": no RTT estimate - using default DTLS handshake timeout";
  }
}

void DtlsTransport::on_ice_read_packet(rtc::PacketTransportInternal* /*transport*/,
                                       const char* data, size_t size,
                                       const int64_t& packet_time_us, int /*flags*/) {
  CallbackScope scope(this);
  if (dtls_inactive_) {
    if (dtls_state_ != DtlsState::kFailed) SignalReadPacket(this, data, size, packet_time_us, 0);
    return;
  }
  // Before a certificate is set DTLS is not active: the packet is treated as
  // one that came before set-up, never passed on in the clear.
  switch (dtls_state_) {
    case DtlsState::kNew:
      if (dtls_) {
        RTC_LOG(LS_INFO) << to_string() << ": Packet received before DTLS started.";
      } else {
        RTC_LOG(LS_WARNING) << to_string()
                            << ": Packet received before we know if we are doing DTLS or not.";
      }
      if (IsDtlsClientHelloPacket(data, size)) {
        RTC_LOG(LS_INFO) << to_string()
                         << ": Caching DTLS ClientHello packet until DTLS is started.";
        cached_client_hello_.assign(Bytes(data), Bytes(data) + size);
        if (!dtls_ && local_certificate_) {
          set_dtls_role(rtc::SSL_SERVER);
          if (!setup_dtls() && scope.alive()) {
            set_dtls_state(DtlsState::kFailed, "setup dtls failed");
          }
        }
      } else {
        RTC_LOG(LS_INFO) << to_string() << ": Not a DTLS ClientHello packet; dropping.";
      }
      break;
    case DtlsState::kConnecting:
    case DtlsState::kConnected:
      if (IsDtlsPacket(data, size)) {
        if (!handle_dtls_packet(data, size)) {
          RTC_LOG(LS_ERROR) << to_string() << ": Failed to handle DTLS packet.";
        }
      } else if (dtls_state_ == DtlsState::kConnected) {
        if (IsRtpPacket(data, size)) {
          SignalReadPacket(this, data, size, packet_time_us, PF_SRTP_BYPASS);
        } else {
          RTC_LOG(LS_ERROR) << to_string() << ": Received unexpected non-DTLS packet.";
        }
      } else {
        RTC_LOG(LS_ERROR) << to_string() << ": Received non-DTLS packet before DTLS complete.";
      }
      break;
    case DtlsState::kClosed:
    case DtlsState::kFailed:
      break;
  }
}

bool DtlsTransport::handle_dtls_packet(const char* data, size_t size) {
  if (!count_handshake_records(Bytes(data), size)) return false;
  const int event = next_handshake_event();
  if (event != 0) report_handshake_event(event);
  if (!downward_) return false;
  // Raises the adapter's read; touch nothing after it.
  return downward_->OnPacketReceived(data, size);
}

bool DtlsTransport::count_handshake_records(const uint8_t* data, size_t size) {
  size_t pos = 0;
  while (pos < size) {
    const size_t remaining = size - pos;
    if (remaining < kDtlsRecordHeaderLen) {
      ++counters_.short_header;
      return false;
    }
    // The first body byte, whatever the content type. A record that ends at
    // its header has none and is not counted by type.
    if (remaining > kDtlsRecordHeaderLen) counters_.Count(data[pos + kDtlsRecordHeaderLen]);
    const size_t length = static_cast<size_t>(data[pos + 11]) << 8 | data[pos + 12];
    if (length + kDtlsRecordHeaderLen > remaining) {
      ++counters_.length_overrun;
      return false;
    }
    pos += kDtlsRecordHeaderLen + length;
  }
  return true;
}

int DtlsTransport::next_handshake_event() {
  if (counters_.client_hello == 1 && !counters_.client_hello_reported) {
    counters_.client_hello_reported = true;
    return rtc::kTransportEventDtlsClientHello;
  }
  if (counters_.server_hello_done == 1 && !counters_.server_hello_reported) {
    counters_.server_hello_reported = true;
    return rtc::kTransportEventDtlsServerHello;
  }
  if (counters_.client_key_exchange == 1 && !counters_.client_key_exchange_reported) {
    counters_.client_key_exchange_reported = true;
    return rtc::kTransportEventDtlsClientKeyExchange;
  }
  if (counters_.new_session_ticket == 1 && !counters_.session_ticket_reported) {
    counters_.session_ticket_reported = true;
    return rtc::kTransportEventDtlsSessionTicket;
  }
  return 0;
}

void DtlsTransport::report_handshake_event(int event_type) {
  Json::Value body(Json::objectValue);
  if (dtls_role_) body["dtls_role"] = SslRoleName(*dtls_role_);
  rtc::ReportTransportEvent(rtc::GetTransportEventSink(), static_cast<uint32_t>(event_type),
                            body);
}

void DtlsTransport::on_dtls_event(rtc::StreamInterface* /*stream*/, int events, int error) {
  CallbackScope scope(this);
  if (events & rtc::SE_OPEN) {
    RTC_LOG(LS_INFO) << to_string() << ": DTLS handshake complete.";
    if (dtls_->GetState() == rtc::SS_OPEN) {
      derive_dtls_srtp_keys();
      set_dtls_state(DtlsState::kConnected, "normal");
      if (!scope.alive()) return;
      set_writable(true);
      if (!scope.alive()) return;
    }
  }
  if (events & rtc::SE_READ) {
    char buffer[kMaxDtlsPacketLen];
    for (;;) {
      size_t read = 0;
      int read_error = 0;
      const rtc::StreamResult result = dtls_->Read(buffer, sizeof(buffer), &read, &read_error);
      if (result == rtc::SR_SUCCESS) {
        const int64_t now_us = rtc::TimeMicros();
        SignalReadPacket(this, buffer, read, now_us, 0);
        if (!scope.alive()) return;
        continue;
      }
      if (result == rtc::SR_EOS) {
        RTC_LOG(LS_INFO) << to_string() << ": DTLS transport closed";
        set_writable(false);
        if (!scope.alive()) return;
        set_dtls_state(DtlsState::kClosed, "remote close");
        if (!scope.alive()) return;
      } else if (result == rtc::SR_ERROR) {
        RTC_LOG(LS_INFO) << to_string() << ": DTLS transport error, code=" << read_error;
        set_writable(false);
        if (!scope.alive()) return;
        set_dtls_state(DtlsState::kFailed, "transport error=" + std::to_string(read_error));
        if (!scope.alive()) return;
      }
      break;
    }
  }
  if (events & rtc::SE_CLOSE) {
    set_writable(false);
    if (!scope.alive()) return;
    if (error == 0) {
      RTC_LOG(LS_INFO) << to_string() << ": DTLS transport closed";
      set_dtls_state(DtlsState::kClosed, "local close");
    } else {
      RTC_LOG(LS_INFO) << to_string() << ": DTLS transport error, code=" << error;
      set_dtls_state(DtlsState::kFailed, "transport error=" + std::to_string(error));
    }
  }
}

void DtlsTransport::on_dtls_handshake_error(rtc::SSLHandshakeError kind, int code) {
  CallbackScope scope(this);
  handshake_error_event(kind);
  if (!scope.alive()) return;
  Json::Value body(Json::objectValue);
  if (dtls_role_) body["dtls_role"] = SslRoleName(*dtls_role_);
  body["cur_state"] = DtlsStateName(dtls_state_);
  body["err_code"] = code;
  AddCounters(&body, counters_);
  rtc::ReportTransportEvent(rtc::GetTransportEventSink(), rtc::kTransportEventDtlsHandshakeError,
                            body);
}

void DtlsTransport::set_dtls_state(DtlsState state, const std::string& reason) {
  if (state == dtls_state_) return;
  RTC_LOG(LS_INFO) << to_string() << ": set_dtls_state from:" << static_cast<int>(dtls_state_)
                   << " to " << static_cast<int>(state);
  Json::Value body(Json::objectValue);
  if (dtls_role_) body["dtls_role"] = SslRoleName(*dtls_role_);
  body["cur_state"] = DtlsStateName(state);
  body["prev_state"] = DtlsStateName(dtls_state_);
  AddCounters(&body, counters_);
  body["reason"] = reason;
  rtc::ReportTransportEvent(rtc::GetTransportEventSink(), rtc::kTransportEventDtlsStateChange,
                            body);
  dtls_state_ = state;
  if (state != DtlsState::kConnected) wipe_dtls_srtp_keys();
  dtls_state_event(this, state);
}

void DtlsTransport::set_writable(bool writable) {
  if (writable_ == writable) return;
  RTC_LOG(LS_INFO) << to_string() << ": set_writable to: " << (writable ? 1 : 0);
  writable_ = writable;
  if (writable) {
    std::weak_ptr<int> alive = alive_;
    SignalReadyToSend(this);
    if (alive.expired()) return;
  }
  if (!writable_notices_muted_) SignalWritableState(this);
}

void DtlsTransport::fail_closed(const std::string& reason) {
  std::weak_ptr<int> alive = alive_;
  set_writable(false);
  if (alive.expired()) return;
  set_dtls_state(DtlsState::kFailed, reason);
}

void DtlsTransport::on_ice_writable_state(rtc::PacketTransportInternal* /*transport*/) {
  CallbackScope scope(this);
  RTC_LOG(LS_INFO) << to_string() << ": ice_transport writable state changed to "
                   << ice_transport_->writable();
  if (dtls_inactive_) {
    if (dtls_state_ != DtlsState::kFailed) set_writable(ice_transport_->writable());
    return;
  }
  // Without DTLS this transport never becomes writable unless its owner
  // switched DTLS off: it would carry packets in the clear.
  if (!dtls_active_) return;
  switch (dtls_state_) {
    case DtlsState::kNew:
      maybe_start_dtls();
      break;
    case DtlsState::kConnected:
      set_writable(ice_transport_->writable());
      break;
    default:
      break;
  }
}

void DtlsTransport::on_ice_receiving_state(rtc::PacketTransportInternal* /*transport*/) {
  CallbackScope scope(this);
  const bool receiving = ice_transport_->receiving();
  RTC_LOG(LS_INFO) << to_string() << ": ice_transport receiving state changed to "
                   << receiving;
  if ((!dtls_active_ || dtls_state_ == DtlsState::kConnected) && receiving != receiving_) {
    receiving_ = receiving;
    SignalReceivingState(this);
  }
}

void DtlsTransport::on_ice_ready_to_send(rtc::PacketTransportInternal* /*transport*/) {
  CallbackScope scope(this);
  if (writable_) SignalReadyToSend(this);
}

void DtlsTransport::on_ice_sent_packet(rtc::PacketTransportInternal* /*transport*/,
                                       const rtc::SentPacket& sent_packet) {
  CallbackScope scope(this);
  SignalSentPacket(this, sent_packet);
}

void DtlsTransport::on_ice_network_route(std::optional<rtc::NetworkRoute> route) {
  CallbackScope scope(this);
  SignalNetworkRouteChanged(route);
}

// ---------------------------------------------------------------------------
// NoOpDtlsTransport

NoOpDtlsTransport::NoOpDtlsTransport(IceTransportInternal* ice_transport,
                                     const webrtc::CryptoOptions& crypto_options)
    : ice_transport_(ice_transport), crypto_options_(crypto_options) {}

NoOpDtlsTransport::~NoOpDtlsTransport() = default;

const std::string& NoOpDtlsTransport::transport_name() const {
  return ice_transport_->transport_name();
}
bool NoOpDtlsTransport::writable() const { return ice_transport_->writable(); }
bool NoOpDtlsTransport::receiving() const { return ice_transport_->receiving(); }
int NoOpDtlsTransport::SendPacket(const char*, size_t, const rtc::PacketOptions&, int) {
  return 0;
}
int NoOpDtlsTransport::SetOption(rtc::Socket::Option opt, int value) {
  return ice_transport_->SetOption(opt, value);
}
bool NoOpDtlsTransport::GetOption(rtc::Socket::Option opt, int* value) {
  return ice_transport_->GetOption(opt, value);
}
int NoOpDtlsTransport::GetError() { return ice_transport_->GetError(); }
bool NoOpDtlsTransport::is_strongly_writable() const { return ice_transport_->strong_writable(); }

}  // namespace cricket
