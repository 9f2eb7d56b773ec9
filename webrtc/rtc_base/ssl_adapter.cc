#include "webrtc/rtc_base/ssl_adapter.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "webrtc/rtc_base/ip_address.h"
#include "webrtc/rtc_base/logging.h"
#include "webrtc/rtc_base/socket_errors.h"
#include "webrtc/rtc_base/ssl_certificate.h"

namespace rtc {
namespace {

// More unsent TLS output than this makes Send() report would-block.
constexpr size_t kMaxPendingOut = 256 * 1024;

std::string OpenSslErrors() {
  std::string text;
  unsigned long e;
  while ((e = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof(buf));
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text;
}

// Index of the SSL object's slot that holds the adapter's verifier.
int SslAdapterVerifierIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// The store's refusal goes to the user's verifier with the peer's own
// certificate; its answer stands for the whole chain.
int SslAdapterVerifyCallback(int preverify_ok, X509_STORE_CTX* store) {
  if (preverify_ok) return 1;
  auto* ssl = static_cast<SSL*>(
      X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* verifier =
      ssl ? static_cast<SSLCertificateVerifier*>(SSL_get_ex_data(ssl, SslAdapterVerifierIndex()))
          : nullptr;
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  if (!verifier || !leaf) return 0;
  SSLCertificate certificate(leaf);
  if (!verifier->Verify(certificate)) {
    RTC_LOG(LS_WARNING) << "TLS: the certificate verifier refused the peer";
    return 0;
  }
  X509_STORE_CTX_set_error(store, X509_V_OK);
  return 1;
}

}  // namespace

struct SSLAdapter::Impl {
  ~Impl() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
  }
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  BIO* rbio = nullptr;  // owned by ssl
  BIO* wbio = nullptr;  // owned by ssl
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

SSLAdapter::SSLAdapter(AsyncSocket* socket) : AsyncSocketAdapter(socket), impl_(new Impl) {}

SSLAdapter::~SSLAdapter() { *impl_->alive = false; }

int SSLAdapter::StartSSL(const std::string& hostname) {
  if (state_ != State::kNone || hostname.empty()) return -1;
  hostname_ = hostname;
  if (AsyncSocketAdapter::GetState() == CS_CONNECTED) return BeginHandshake();
  state_ = State::kWait;
  return 0;
}

int SSLAdapter::BeginHandshake() {
  Impl& s = *impl_;
  s.ctx = SSL_CTX_new(TLS_client_method());
  if (!s.ctx) return -1;
  SSL_CTX_set_min_proto_version(s.ctx, TLS1_2_VERSION);
  SSL_CTX_set_default_verify_paths(s.ctx);
  SSL_CTX_set_verify(s.ctx, SSL_VERIFY_PEER, cert_verifier_ ? SslAdapterVerifyCallback : nullptr);
  if (!curves_.empty()) {
    std::string list;
    for (const std::string& c : curves_) list += (list.empty() ? "" : ":") + c;
    if (SSL_CTX_set1_groups_list(s.ctx, list.c_str()) != 1) {
      RTC_LOG(LS_ERROR) << "TLS: unknown elliptic curves " << list;
      return -1;
    }
  }
  s.ssl = SSL_new(s.ctx);
  if (!s.ssl) return -1;
  if (cert_verifier_ && SSL_set_ex_data(s.ssl, SslAdapterVerifierIndex(), cert_verifier_) != 1) {
    return -1;
  }
  s.rbio = BIO_new(BIO_s_mem());
  s.wbio = BIO_new(BIO_s_mem());
  if (!s.rbio || !s.wbio) {
    BIO_free(s.rbio);
    BIO_free(s.wbio);
    s.rbio = s.wbio = nullptr;
    return -1;
  }
  SSL_set_bio(s.ssl, s.rbio, s.wbio);
  SSL_set_connect_state(s.ssl);
  IPAddress ip;
  if (IPFromString(hostname_, &ip)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s.ssl), hostname_.c_str()) != 1) return -1;
  } else {
    SSL_set_tlsext_host_name(s.ssl, hostname_.c_str());
    if (SSL_set1_host(s.ssl, hostname_.c_str()) != 1) return -1;
  }
  if (!alpn_.empty()) {
    std::string wire;
    for (const std::string& p : alpn_) {
      if (p.empty() || p.size() > 255) return -1;
      wire.push_back(static_cast<char>(p.size()));
      wire += p;
    }
    if (SSL_set_alpn_protos(s.ssl, reinterpret_cast<const unsigned char*>(wire.data()),
                            static_cast<unsigned>(wire.size())) != 0)
      return -1;
  }
  state_ = State::kConnecting;
  ContinueHandshake();
  return 0;
}

void SSLAdapter::ContinueHandshake() {
  int r = SSL_do_handshake(impl_->ssl);
  FlushToSocket();
  if (r == 1) {
    state_ = State::kConnected;
    std::shared_ptr<bool> alive = impl_->alive;
    SignalConnectEvent(this);
    // Application data that came with the last handshake flight.
    if (*alive && state_ == State::kConnected && BIO_ctrl_pending(impl_->rbio) > 0)
      SignalReadEvent(this);
    return;
  }
  int err = SSL_get_error(impl_->ssl, r);
  if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return;
  long verify = SSL_get_verify_result(impl_->ssl);
  RTC_LOG(LS_ERROR) << "TLS handshake with " << hostname_ << " failed: " << OpenSslErrors()
                    << (verify != X509_V_OK
                            ? std::string(", certificate: ") + X509_verify_cert_error_string(verify)
                            : std::string());
  Fail(SOCKET_ECONNABORTED);
}

bool SSLAdapter::PullFromSocket() {
  char buf[4096];
  for (;;) {
    int64_t ts = -1;
    int n = AsyncSocketAdapter::Recv(buf, sizeof(buf), &ts);
    if (n > 0) {
      BIO_write(impl_->rbio, buf, n);
      continue;
    }
    if (n == 0) return false;
    return IsBlockingError(AsyncSocketAdapter::GetError());
  }
}

void SSLAdapter::FlushToSocket() {
  if (impl_->wbio) {
    char buf[4096];
    int n;
    while ((n = BIO_read(impl_->wbio, buf, sizeof(buf))) > 0) pending_out_.append(buf, n);
  }
  while (!pending_out_.empty()) {
    int n = AsyncSocketAdapter::Send(pending_out_.data(), pending_out_.size());
    if (n <= 0) break;
    pending_out_.erase(0, static_cast<size_t>(n));
  }
}

void SSLAdapter::Fail(int error) {
  state_ = State::kError;
  AsyncSocketAdapter::Close();
  SetError(error);
  SignalCloseEvent(this, error);
}

int SSLAdapter::Send(const void* pv, size_t cb) {
  if (state_ == State::kNone) return AsyncSocketAdapter::Send(pv, cb);
  if (state_ != State::kConnected) {
    SetError(SOCKET_ENOTCONN);
    return -1;
  }
  if (pending_out_.size() > kMaxPendingOut) {
    SetError(SOCKET_EWOULDBLOCK);
    return -1;
  }
  if (cb == 0) return 0;
  int n = SSL_write(impl_->ssl, pv, static_cast<int>(cb));
  if (n <= 0) {
    RTC_LOG(LS_ERROR) << "TLS write failed: " << OpenSslErrors();
    SetError(SOCKET_ECONNABORTED);
    return -1;
  }
  FlushToSocket();
  return n;
}

int SSLAdapter::SendTo(const void* pv, size_t cb, const SocketAddress&) { return Send(pv, cb); }

int SSLAdapter::Recv(void* pv, size_t cb, int64_t* timestamp) {
  if (state_ == State::kNone) return AsyncSocketAdapter::Recv(pv, cb, timestamp);
  if (timestamp) *timestamp = -1;
  if (state_ != State::kConnected) {
    SetError(state_ == State::kError ? SOCKET_ENOTCONN : SOCKET_EWOULDBLOCK);
    return -1;
  }
  if (cb == 0) return 0;
  int n = SSL_read(impl_->ssl, pv, static_cast<int>(cb > 0x7FFFFFFF ? 0x7FFFFFFF : cb));
  FlushToSocket();
  if (n > 0) return n;
  int err = SSL_get_error(impl_->ssl, n);
  if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
    SetError(SOCKET_EWOULDBLOCK);
    return -1;
  }
  if (err == SSL_ERROR_ZERO_RETURN) return 0;
  RTC_LOG(LS_ERROR) << "TLS read failed: " << OpenSslErrors();
  SetError(SOCKET_ECONNRESET);
  return -1;
}

int SSLAdapter::RecvFrom(void* pv, size_t cb, SocketAddress* paddr, int64_t* timestamp) {
  if (paddr) *paddr = GetRemoteAddress();
  return Recv(pv, cb, timestamp);
}

int SSLAdapter::Close() {
  if (state_ == State::kConnected && impl_->ssl) {
    SSL_shutdown(impl_->ssl);
    FlushToSocket();
  }
  if (state_ != State::kNone) state_ = State::kError;
  return AsyncSocketAdapter::Close();
}

Socket::ConnState SSLAdapter::GetState() const {
  switch (state_) {
    case State::kNone:
      return AsyncSocketAdapter::GetState();
    case State::kConnected:
      return CS_CONNECTED;
    case State::kWait:
    case State::kConnecting:
      return AsyncSocketAdapter::GetState() == CS_CLOSED ? CS_CLOSED : CS_CONNECTING;
    default:
      return CS_CLOSED;
  }
}

void SSLAdapter::OnConnectEvent(AsyncSocket* socket) {
  if (state_ == State::kNone) {
    AsyncSocketAdapter::OnConnectEvent(socket);
    return;
  }
  if (state_ != State::kWait) return;
  if (BeginHandshake() != 0) {
    RTC_LOG(LS_ERROR) << "TLS set-up failed: " << OpenSslErrors();
    Fail(SOCKET_ECONNABORTED);
  }
}

void SSLAdapter::OnReadEvent(AsyncSocket* socket) {
  switch (state_) {
    case State::kNone:
      AsyncSocketAdapter::OnReadEvent(socket);
      return;
    case State::kConnecting:
      if (!PullFromSocket()) {
        Fail(SOCKET_ECONNRESET);
        return;
      }
      ContinueHandshake();
      return;
    case State::kConnected: {
      bool open = PullFromSocket();
      std::shared_ptr<bool> alive = impl_->alive;
      SignalReadEvent(this);
      if (!open && *alive && state_ == State::kConnected) {
        state_ = State::kError;
        SignalCloseEvent(this, 0);
      }
      return;
    }
    default:
      return;
  }
}

void SSLAdapter::OnWriteEvent(AsyncSocket* socket) {
  if (state_ == State::kNone) {
    AsyncSocketAdapter::OnWriteEvent(socket);
    return;
  }
  FlushToSocket();
  if (state_ == State::kConnected && pending_out_.empty()) SignalWriteEvent(this);
}

void SSLAdapter::OnCloseEvent(AsyncSocket* socket, int err) {
  if (state_ == State::kNone) {
    AsyncSocketAdapter::OnCloseEvent(socket, err);
    return;
  }
  if (state_ == State::kError) return;
  state_ = State::kError;
  SignalCloseEvent(this, err);
}

}  // namespace rtc
