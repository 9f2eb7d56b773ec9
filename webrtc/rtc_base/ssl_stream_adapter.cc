#include "webrtc/rtc_base/ssl_stream_adapter.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/srtp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/time.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/message_digest.h"
#include "webrtc/rtc_base/message_handler.h"
#include "webrtc/rtc_base/srtp_crypto_suite.h"
#include "webrtc/rtc_base/thread.h"

namespace rtc {

const char kDtlsSrtpExporterLabel[] = "EXTRACTOR-dtls_srtp";

namespace {

// Largest datagram a handshake flight is cut into.
constexpr long kDtlsMtu = 1200;

constexpr char kCipherList[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305:"
    "ECDHE-ECDSA-AES128-SHA:ECDHE-RSA-AES128-SHA:"
    "ECDHE-ECDSA-AES256-SHA:ECDHE-RSA-AES256-SHA";
constexpr char kGroupList[] = "X25519:P-256:P-384";

// Error codes of failures that are ours, not the TLS library's.
constexpr int kErrorGeneric = -1;
constexpr int kErrorPeerVerification = -2;
constexpr int kErrorRetransmissionLimit = -3;

const char* SrtpProfileName(int crypto_suite) {
  switch (crypto_suite) {
    case kSrtpAes128CmSha1_80:
      return "SRTP_AES128_CM_SHA1_80";
    case kSrtpAes128CmSha1_32:
      return "SRTP_AES128_CM_SHA1_32";
    case kSrtpAeadAes128Gcm:
      return "SRTP_AEAD_AES_128_GCM";
    case kSrtpAeadAes256Gcm:
      return "SRTP_AEAD_AES_256_GCM";
    default:
      return nullptr;
  }
}

// The low 12 bits of the first queued TLS error, or `fallback` when the
// queue is empty.
int QueuedErrorCode(int fallback) {
  unsigned long err = ERR_peek_error();
  if (err == 0) return fallback;
  int code = static_cast<int>(err & 0xFFF);
  return code != 0 ? code : fallback;
}

// A BIO over an rtc::StreamInterface (not owned): one BIO write is one
// stream write (one datagram), one read one stream read.
int StreamBioWrite(BIO* bio, const char* in, int inl) {
  if (!in || inl < 0) return -1;
  auto* stream = static_cast<StreamInterface*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (!stream) return -1;
  size_t written = 0;
  int error = 0;
  StreamResult result = stream->Write(in, static_cast<size_t>(inl), &written, &error);
  if (result == SR_SUCCESS) return static_cast<int>(written);
  if (result == SR_BLOCK) BIO_set_retry_write(bio);
  return -1;
}

int StreamBioRead(BIO* bio, char* out, int outl) {
  if (!out || outl < 0) return -1;
  auto* stream = static_cast<StreamInterface*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (!stream) return -1;
  size_t read = 0;
  int error = 0;
  StreamResult result = stream->Read(out, static_cast<size_t>(outl), &read, &error);
  if (result == SR_SUCCESS) return static_cast<int>(read);
  if (result == SR_EOS) return 0;
  if (result == SR_BLOCK) BIO_set_retry_read(bio);
  return -1;
}

int StreamBioPuts(BIO* bio, const char* str) {
  size_t len = std::strlen(str);
  return StreamBioWrite(bio, str, static_cast<int>(std::min<size_t>(len, INT_MAX)));
}

long StreamBioCtrl(BIO* bio, int cmd, long /*num*/, void* /*ptr*/) {
  switch (cmd) {
    case BIO_CTRL_EOF: {
      auto* stream = static_cast<StreamInterface*>(BIO_get_data(bio));
      return stream && stream->GetState() == SS_CLOSED ? 1 : 0;
    }
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      // Pending counts, MTU queries (the MTU is set on the SSL object) and
      // datagram timers (run by the adapter) all answer 0.
      return 0;
  }
}

int StreamBioCreate(BIO* bio) {
  BIO_set_data(bio, nullptr);
  BIO_set_init(bio, 1);
  return 1;
}

int StreamBioDestroy(BIO* bio) {
  if (!bio) return 0;
  BIO_set_data(bio, nullptr);
  return 1;
}

BIO_METHOD* StreamBioMethod() {
  // Made once; lives for the process.
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK,
                                 "rtc stream");
    if (!m) return m;
    BIO_meth_set_write(m, StreamBioWrite);
    BIO_meth_set_read(m, StreamBioRead);
    BIO_meth_set_puts(m, StreamBioPuts);
    BIO_meth_set_ctrl(m, StreamBioCtrl);
    BIO_meth_set_create(m, StreamBioCreate);
    BIO_meth_set_destroy(m, StreamBioDestroy);
    return m;
  }();
  return method;
}

class OpenSSLStreamAdapter final : public SSLStreamAdapter, private MessageHandler {
 public:
  explicit OpenSSLStreamAdapter(std::unique_ptr<StreamInterface> stream)
      : stream_(std::move(stream)), thread_(Thread::Current()) {
    stream_->SignalEvent.connect(this, &OpenSSLStreamAdapter::OnStreamEvent);
  }

  ~OpenSSLStreamAdapter() override {
    *alive_ = false;
    Cleanup();
  }

  void SetIdentity(std::unique_ptr<SSLIdentity> identity) override {
    identity_ = std::move(identity);
  }
  const SSLIdentity* GetIdentity() const override { return identity_.get(); }
  void SetServerRole(SSLRole role) override { role_ = role; }
  void SetMode(SSLMode mode) override { mode_ = mode; }

  bool SetMaxProtocolVersion(SSLProtocolVersion version) override {
    if (state_ != kNone) return false;
    if (version != SSL_PROTOCOL_NOT_GIVEN && version < SSL_PROTOCOL_DTLS_12) {
      RTC_LOG(LS_WARNING) << "DTLS versions below 1.2 are not supported";
      return false;
    }
    return true;
  }

  void SetInitialRetransmissionTimeout(int timeout_ms) override {
    initial_timeout_ms_ = std::clamp(timeout_ms, 1, kMaxDtlsRetransmissionTimeoutMs);
  }

  bool SetDtlsSrtpCryptoSuites(const std::vector<int>& crypto_suites) override {
    if (state_ != kNone) return false;
    std::string profiles;
    for (int suite : crypto_suites) {
      const char* name = SrtpProfileName(suite);
      if (!name) {
        RTC_LOG(LS_ERROR) << "Unknown DTLS-SRTP crypto suite " << suite;
        return false;
      }
      if (!profiles.empty()) profiles += ':';
      profiles += name;
    }
    srtp_profiles_ = std::move(profiles);
    return true;
  }

  int StartSSL() override {
    if (state_ != kNone) return kErrorGeneric;
    if (mode_ != SSL_MODE_DTLS) {
      RTC_LOG(LS_ERROR) << "Only DTLS mode is supported";
      return kErrorGeneric;
    }
    if (!identity_) {
      RTC_LOG(LS_ERROR) << "Cannot start DTLS without an identity";
      return kErrorGeneric;
    }
    if (!thread_) {
      RTC_LOG(LS_ERROR) << "DTLS needs an rtc::Thread for its retransmission timer";
      return kErrorGeneric;
    }
    if (stream_->GetState() == SS_CLOSED) return kErrorGeneric;
    state_ = kWait;
    if (stream_->GetState() == SS_OPEN) {
      int err = BeginSSL();
      if (err != 0) {
        Error(err);
        return err;
      }
    }
    return 0;
  }

  bool SetPeerCertificateDigest(std::string_view digest_alg, const uint8_t* digest_val,
                                size_t digest_len,
                                SSLPeerCertificateDigestError* error) override {
    if (error) *error = SSLPeerCertificateDigestError::NONE;
    const size_t expected = DigestLength(digest_alg);
    if (expected == 0) {
      if (error) *error = SSLPeerCertificateDigestError::UNKNOWN_ALGORITHM;
      return false;
    }
    if (!digest_val || digest_len != expected) {
      if (error) *error = SSLPeerCertificateDigestError::INVALID_LENGTH;
      return false;
    }
    peer_digest_alg_ = CanonicalDigestName(digest_alg);
    peer_digest_.assign(digest_val, digest_val + digest_len);
    peer_verified_ = false;
    if (!peer_chain_) return true;  // checked when the certificate arrives

    if (!VerifyPeerCertificate()) {
      RTC_LOG(LS_WARNING) << "Peer certificate does not match the expected digest";
      if (error) *error = SSLPeerCertificateDigestError::VERIFICATION_FAILED;
      Error(kErrorPeerVerification);
      return false;
    }
    if (state_ == kConnecting && handshake_done_) {
      // The handshake finished while we waited for the digest.
      OnOpened();
    }
    return true;
  }

  std::unique_ptr<SSLCertChain> GetPeerSSLCertChain() const override {
    return peer_chain_ ? peer_chain_->Clone() : nullptr;
  }

  bool GetSslCipherSuite(int* cipher_suite) override {
    if (state_ != kConnected || !ssl_) return false;
    const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl_);
    if (!cipher) return false;
    *cipher_suite = static_cast<int>(SSL_CIPHER_get_protocol_id(cipher));
    return true;
  }

  bool GetDtlsSrtpCryptoSuite(int* crypto_suite) override {
    if (state_ != kConnected || !ssl_) return false;
    const SRTP_PROTECTION_PROFILE* profile = SSL_get_selected_srtp_profile(ssl_);
    if (!profile) return false;
    *crypto_suite = static_cast<int>(profile->id);
    return true;
  }

  bool ExportKeyingMaterial(std::string_view label, const uint8_t* context,
                            size_t context_len, bool use_context, uint8_t* result,
                            size_t result_len) override {
    if (state_ != kConnected || !ssl_ || !result) return false;
    if (use_context && !context && context_len > 0) return false;
    return SSL_export_keying_material(ssl_, result, result_len, label.data(),
                                      label.size(), context, context_len,
                                      use_context ? 1 : 0) == 1;
  }

  StreamState GetState() const override {
    switch (state_) {
      case kConnected:
        return SS_OPEN;
      case kError:
      case kClosed:
        return SS_CLOSED;
      default:
        return SS_OPENING;
    }
  }

  // What Read and Write answer before the stream is connected; false once it is.
  bool NotConnected(int* error, StreamResult* result) const {
    switch (state_) {
      case kNone:
      case kWait:
      case kConnecting:
        *result = SR_BLOCK;
        return true;
      case kClosed:
        *result = SR_EOS;
        return true;
      case kError:
        if (error) *error = ssl_error_code_;
        *result = SR_ERROR;
        return true;
      case kConnected:
        break;
    }
    return false;
  }

  StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override {
    StreamResult early;
    if (NotConnected(error, &early)) return early;
    if (buffer_len == 0) {
      if (read) *read = 0;
      return SR_SUCCESS;
    }
    ERR_clear_error();
    const int len = static_cast<int>(std::min<size_t>(buffer_len, INT_MAX));
    const int code = SSL_read(ssl_, buffer, len);
    switch (SSL_get_error(ssl_, code)) {
      case SSL_ERROR_NONE:
        if (read) *read = static_cast<size_t>(code);
        return SR_SUCCESS;
      case SSL_ERROR_WANT_READ:
        ArmTimer();
        return SR_BLOCK;
      case SSL_ERROR_WANT_WRITE:
        return SR_BLOCK;
      case SSL_ERROR_ZERO_RETURN:
        Cleanup();
        state_ = kClosed;
        return SR_EOS;
      default: {
        int err = QueuedErrorCode(kErrorGeneric);
        Error(err);
        if (error) *error = err;
        return SR_ERROR;
      }
    }
  }

  StreamResult Write(const void* data, size_t data_len, size_t* written,
                     int* error) override {
    StreamResult early;
    if (NotConnected(error, &early)) return early;
    if (data_len == 0) {
      if (written) *written = 0;
      return SR_SUCCESS;
    }
    if (data_len > static_cast<size_t>(INT_MAX)) {
      if (error) *error = kErrorGeneric;
      return SR_ERROR;
    }
    ERR_clear_error();
    const int code = SSL_write(ssl_, data, static_cast<int>(data_len));
    switch (SSL_get_error(ssl_, code)) {
      case SSL_ERROR_NONE:
        if (written) *written = static_cast<size_t>(code);
        return SR_SUCCESS;
      case SSL_ERROR_WANT_READ:
      case SSL_ERROR_WANT_WRITE:
        return SR_BLOCK;
      default: {
        // A record too large for one datagram fails only this write.
        if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_EXCEEDS_MAX_FRAGMENT_SIZE) {
          ERR_clear_error();
          if (error) *error = kErrorGeneric;
          return SR_ERROR;
        }
        int err = QueuedErrorCode(kErrorGeneric);
        Error(err);
        if (error) *error = err;
        return SR_ERROR;
      }
    }
  }

  void Close() override {
    if (state_ == kConnected && ssl_) {
      ERR_clear_error();
      SSL_shutdown(ssl_);  // sends close_notify
    }
    Cleanup();
    if (state_ != kError) state_ = kClosed;
    stream_->Close();
  }

 private:
  enum State { kNone, kWait, kConnecting, kConnected, kError, kClosed };
  enum { MSG_TIMEOUT = 1 };

  static unsigned int TimerCallback(SSL* ssl, unsigned int previous_us) {
    auto* self = static_cast<OpenSSLStreamAdapter*>(SSL_get_app_data(ssl));
    if (previous_us == 0) {
      return static_cast<unsigned int>(self->initial_timeout_ms_) * 1000u;
    }
    const unsigned int max_us = kMaxDtlsRetransmissionTimeoutMs * 1000u;
    return previous_us >= max_us / 2 ? max_us : previous_us * 2;
  }

  static int CertVerifyCallback(X509_STORE_CTX* store, void* arg) {
    auto* self = static_cast<OpenSSLStreamAdapter*>(arg);
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (!leaf) return 0;
    std::vector<std::unique_ptr<SSLCertificate>> certs;
    certs.push_back(std::make_unique<SSLCertificate>(leaf));
    if (STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(store)) {
      for (int i = 0; i < sk_X509_num(untrusted); ++i) {
        X509* cert = sk_X509_value(untrusted, i);
        if (X509_cmp(cert, leaf) != 0) certs.push_back(std::make_unique<SSLCertificate>(cert));
      }
    }
    self->peer_chain_ = std::make_unique<SSLCertChain>(std::move(certs));
    self->peer_verified_ = false;
    if (self->peer_digest_.empty()) {
      // Verified once the digest is known; the stream stays closed to
      // application data until then.
      X509_STORE_CTX_set_error(store, X509_V_OK);
      return 1;
    }
    if (!self->VerifyPeerCertificate()) {
      RTC_LOG(LS_WARNING) << "Peer certificate does not match the expected digest";
      X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
      return 0;
    }
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }

  bool VerifyPeerCertificate() {
    if (!peer_chain_ || peer_chain_->GetSize() == 0 || peer_digest_.empty()) return false;
    uint8_t digest[kMaxDigestLength];
    size_t length = 0;
    if (!peer_chain_->Get(0).ComputeDigest(peer_digest_alg_, digest, sizeof(digest),
                                           &length) ||
        length != peer_digest_.size() ||
        CRYPTO_memcmp(digest, peer_digest_.data(), length) != 0) {
      peer_verified_ = false;
      return false;
    }
    peer_verified_ = true;
    return true;
  }

  int BeginSSL() {
    ctx_ = SSL_CTX_new(DTLS_method());
    if (!ctx_) return QueuedErrorCode(kErrorGeneric);
    SSL_CTX_set_min_proto_version(ctx_, DTLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx_, DTLS1_2_VERSION);
    SSL_CTX_set_options(ctx_, SSL_OP_NO_TICKET | SSL_OP_NO_QUERY_MTU |
                                  SSL_OP_NO_RENEGOTIATION);
    if (SSL_CTX_use_certificate(ctx_, identity_->certificate().x509()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx_, identity_->pkey()) != 1 ||
        SSL_CTX_check_private_key(ctx_) != 1 ||
        SSL_CTX_set_cipher_list(ctx_, kCipherList) != 1 ||
        SSL_CTX_set1_groups_list(ctx_, kGroupList) != 1) {
      RTC_LOG(LS_ERROR) << "Failed to configure the DTLS context";
      return QueuedErrorCode(kErrorGeneric);
    }
    if (!srtp_profiles_.empty() &&
        SSL_CTX_set_tlsext_use_srtp(ctx_, srtp_profiles_.c_str()) != 0) {
      RTC_LOG(LS_ERROR) << "Failed to set the DTLS-SRTP profiles";
      return QueuedErrorCode(kErrorGeneric);
    }
    // Every peer must present a certificate; it is judged by its digest.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx_, &CertVerifyCallback, this);

    ssl_ = SSL_new(ctx_);
    BIO* bio = BIO_new(StreamBioMethod());
    if (!ssl_ || !bio) {
      BIO_free(bio);
      return QueuedErrorCode(kErrorGeneric);
    }
    BIO_set_data(bio, stream_.get());
    SSL_set_bio(ssl_, bio, bio);
    SSL_set_app_data(ssl_, this);
    SSL_set_mtu(ssl_, kDtlsMtu);
    DTLS_set_timer_cb(ssl_, &TimerCallback);
    if (role_ == SSL_SERVER) {
      SSL_set_accept_state(ssl_);
    } else {
      SSL_set_connect_state(ssl_);
    }
    state_ = kConnecting;
    return ContinueSSL();
  }

  // One handshake step. 0 to go on (possibly with the handshake done),
  // else the error code; the adapter is not yet put in error then.
  int ContinueSSL() {
    ERR_clear_error();
    const int code = SSL_do_handshake(ssl_);
    switch (SSL_get_error(ssl_, code)) {
      case SSL_ERROR_NONE:
        handshake_done_ = true;
        ArmTimer();
        if (!peer_chain_) return kErrorPeerVerification;
        return 0;
      case SSL_ERROR_WANT_READ:
        ArmTimer();
        return 0;
      case SSL_ERROR_WANT_WRITE:
        return 0;
      default: {
        unsigned long err = ERR_peek_error();
        handshake_error_kind_ = (ERR_GET_LIB(err) == ERR_LIB_SSL &&
                                 ERR_GET_REASON(err) == SSL_R_NO_SHARED_CIPHER)
                                    ? SSLHandshakeError::INCOMPATIBLE_CIPHERSUITE
                                    : SSLHandshakeError::UNKNOWN;
        return QueuedErrorCode(kErrorGeneric);
      }
    }
  }

  // A handshake step with its outcome signalled.
  void HandshakeStep() {
    const int err = ContinueSSL();
    if (err != 0) {
      HandshakeFailed(err);
      return;
    }
    if (handshake_done_ && peer_verified_) OnOpened();
    // A finished handshake with no digest yet waits in kConnecting.
  }

  void HandshakeFailed(int err) {
    RTC_LOG(LS_WARNING) << "DTLS handshake failed, error " << err;
    const SSLHandshakeError kind = handshake_error_kind_;
    std::weak_ptr<bool> alive = alive_;
    Error(err);
    SignalSSLHandshakeError(kind, err);
    if (alive.expired()) return;
    SignalEvent(this, SE_CLOSE, err);
  }

  void OnOpened() {
    state_ = kConnected;
    SignalEvent(this, SE_OPEN | SE_READ | SE_WRITE, 0);
  }

  void OnStreamEvent(StreamInterface* /*stream*/, int events, int err) {
    std::weak_ptr<bool> alive = alive_;
    if ((events & SE_OPEN) && state_ == kWait) {
      const int begin_err = BeginSSL();
      if (begin_err != 0) {
        HandshakeFailed(begin_err);
        return;
      }
      if (handshake_done_ && peer_verified_) OnOpened();
      if (alive.expired()) return;
    }
    int up_events = 0;
    if (events & (SE_READ | SE_WRITE)) {
      if (state_ == kConnecting) {
        HandshakeStep();
        if (alive.expired()) return;
      } else if (state_ == kConnected) {
        up_events |= events & (SE_READ | SE_WRITE);
      }
      // Before the handshake nothing passes; data stays below.
    }
    if (events & SE_CLOSE) {
      Cleanup();
      if (err != 0) {
        state_ = kError;
        ssl_error_code_ = err;
      } else if (state_ != kError) {
        state_ = kClosed;
      }
      up_events |= SE_CLOSE;
    }
    if (up_events != 0) SignalEvent(this, up_events, (up_events & SE_CLOSE) ? err : 0);
  }

  void OnMessage(Message* msg) override {
    if (msg->message_id != MSG_TIMEOUT || !ssl_) return;
    ERR_clear_error();
    if (DTLSv1_handle_timeout(ssl_) < 0) {
      const int err = QueuedErrorCode(kErrorRetransmissionLimit);
      if (state_ == kConnecting) {
        HandshakeFailed(err);
      } else {
        std::weak_ptr<bool> alive = alive_;
        Error(err);
        if (!alive.expired()) SignalEvent(this, SE_CLOSE, err);
      }
      return;
    }
    if (state_ == kConnecting && !handshake_done_) {
      HandshakeStep();
    } else {
      ArmTimer();
    }
  }

  void ArmTimer() {
    if (!ssl_ || !thread_) return;
    thread_->Clear(this, MSG_TIMEOUT);
    struct timeval tv {};
    if (DTLSv1_get_timeout(ssl_, &tv) == 1) {
      const int64_t ms =
          static_cast<int64_t>(tv.tv_sec) * 1000 + (tv.tv_usec + 999) / 1000;
      thread_->PostDelayed(RTC_FROM_HERE,
                           static_cast<int>(std::clamp<int64_t>(ms, 1, INT_MAX)),
                           this, MSG_TIMEOUT);
    }
  }

  void Error(int err) {
    state_ = kError;
    ssl_error_code_ = err;
    Cleanup();
  }

  void Cleanup() {
    if (thread_) thread_->Clear(this, MSG_TIMEOUT);
    if (ssl_) {
      SSL_free(ssl_);  // frees the BIO too
      ssl_ = nullptr;
    }
    if (ctx_) {
      SSL_CTX_free(ctx_);
      ctx_ = nullptr;
    }
  }

  std::unique_ptr<StreamInterface> stream_;
  Thread* const thread_;
  State state_ = kNone;
  SSLRole role_ = SSL_CLIENT;
  SSLMode mode_ = SSL_MODE_TLS;
  int ssl_error_code_ = 0;
  int initial_timeout_ms_ = kDefaultDtlsInitialRetransmissionTimeoutMs;
  std::unique_ptr<SSLIdentity> identity_;
  std::string srtp_profiles_;
  std::string peer_digest_alg_;
  std::vector<uint8_t> peer_digest_;
  std::unique_ptr<SSLCertChain> peer_chain_;
  bool peer_verified_ = false;
  bool handshake_done_ = false;
  SSLHandshakeError handshake_error_kind_ = SSLHandshakeError::UNKNOWN;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<SSLStreamAdapter> SSLStreamAdapter::Create(
    std::unique_ptr<StreamInterface> stream) {
  if (!stream) return nullptr;
  return std::make_unique<OpenSSLStreamAdapter>(std::move(stream));
}

}  // namespace rtc
