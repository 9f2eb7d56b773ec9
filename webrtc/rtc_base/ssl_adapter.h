// rtc::SSLAdapter: TLS (1.2 or later, OpenSSL 3) on the client side of a
// stream socket. The peer is always verified: its chain against the system
// trust store (SSL_CERT_FILE / SSL_CERT_DIR name other roots) and its name or
// IP address against the certificate; a certificate verifier given by the
// user may accept a peer the store refuses. The adapter reports itself connected
// only once the handshake has succeeded; a failed handshake closes it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "webrtc/rtc_base/async_socket.h"
#include "webrtc/rtc_base/ssl_certificate_verifier.h"

namespace rtc {

class SSLAdapter : public AsyncSocketAdapter {
 public:
  // Takes ownership of `socket`.
  explicit SSLAdapter(AsyncSocket* socket);
  ~SSLAdapter() override;

  void SetAlpnProtocols(const std::vector<std::string>& protocols) { alpn_ = protocols; }
  // OpenSSL group names ("P-256", "X25519", ...).
  void SetEllipticCurves(const std::vector<std::string>& curves) { curves_ = curves; }
  // Asked about the peer's certificate when the trust store refuses its
  // chain or name; its yes accepts the peer. Not owned; null: none.
  void SetCertVerifier(SSLCertificateVerifier* verifier) { cert_verifier_ = verifier; }
  // Starts TLS towards `hostname` (a DNS name or an IP address text): at once
  // when the socket is connected, else when it connects. Non-zero on failure.
  int StartSSL(const std::string& hostname);

  int Send(const void* pv, size_t cb) override;
  int SendTo(const void* pv, size_t cb, const SocketAddress& addr) override;
  int Recv(void* pv, size_t cb, int64_t* timestamp) override;
  int RecvFrom(void* pv, size_t cb, SocketAddress* paddr, int64_t* timestamp) override;
  int Close() override;
  ConnState GetState() const override;

 protected:
  void OnConnectEvent(AsyncSocket* socket) override;
  void OnReadEvent(AsyncSocket* socket) override;
  void OnWriteEvent(AsyncSocket* socket) override;
  void OnCloseEvent(AsyncSocket* socket, int err) override;

 private:
  enum class State { kNone, kWait, kConnecting, kConnected, kError };

  int BeginHandshake();
  void ContinueHandshake();
  // Reads what the socket has into the TLS input; false when it closed.
  bool PullFromSocket();
  // Writes pending TLS output to the socket.
  void FlushToSocket();
  void Fail(int error);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  State state_ = State::kNone;
  std::string hostname_;
  std::vector<std::string> alpn_;
  std::vector<std::string> curves_;
  std::string pending_out_;
  SSLCertificateVerifier* cert_verifier_ = nullptr;
};

}  // namespace rtc
