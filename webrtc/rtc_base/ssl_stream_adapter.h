#pragma once

// rtc::SSLStreamAdapter: DTLS 1.2 (RFC 6347) over a datagram stream, on
// OpenSSL 3.
//
// The adapter owns the stream below it and is itself a stream: once the
// handshake is done and the peer is verified, Read/Write carry application
// data. Each Write of the lower stream is one datagram and each Read of it
// must return one whole datagram.
//
// Set-up, before StartSSL: SetIdentity, SetMode(SSL_MODE_DTLS), optionally
// SetServerRole, SetMaxProtocolVersion, SetDtlsSrtpCryptoSuites,
// SetInitialRetransmissionTimeout and SetPeerCertificateDigest.
//
// Peer verification: the peer must present a certificate, and it counts
// only by its digest. A digest given before the handshake is checked when
// the certificate arrives (a mismatch aborts the handshake). When the
// handshake completes before a digest is known the stream stays opening —
// nothing can be read or written — until SetPeerCertificateDigest: a match
// opens it (SE_OPEN | SE_READ | SE_WRITE), a mismatch answers
// VERIFICATION_FAILED and ends the adapter in error.
//
// Threads: the adapter is used on one rtc::Thread, the one current when it
// is created. The handshake's retransmission timer runs as a delayed
// message of that thread; nothing blocks.
//
// Events: SE_OPEN when the connection is verified and open; SE_READ when
// application data may be waiting; SE_CLOSE with an error code when the
// handshake or the connection fails (after SignalSSLHandshakeError for a
// failed handshake). A handler may destroy the adapter.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "webrtc/rtc_base/ssl_certificate.h"
#include "webrtc/rtc_base/ssl_identity.h"
#include "webrtc/rtc_base/stream.h"
#include "webrtc/rtc_base/third_party/sigslot/sigslot.h"

namespace rtc {

enum SSLRole { SSL_CLIENT = 0, SSL_SERVER = 1 };
enum SSLMode { SSL_MODE_TLS = 0, SSL_MODE_DTLS = 1 };

enum SSLProtocolVersion {
  SSL_PROTOCOL_NOT_GIVEN = -1,
  SSL_PROTOCOL_TLS_10 = 0,
  SSL_PROTOCOL_TLS_11 = 1,
  SSL_PROTOCOL_TLS_12 = 2,
  SSL_PROTOCOL_DTLS_10 = SSL_PROTOCOL_TLS_11,
  SSL_PROTOCOL_DTLS_12 = SSL_PROTOCOL_TLS_12,
};

enum class SSLPeerCertificateDigestError {
  NONE = 0,
  UNKNOWN_ALGORITHM = 1,
  INVALID_LENGTH = 2,
  VERIFICATION_FAILED = 3,
};

enum class SSLHandshakeError {
  UNKNOWN = 0,
  INCOMPATIBLE_CIPHERSUITE = 1,
};

// The RFC 5764 exporter label of DTLS-SRTP keying material.
extern const char kDtlsSrtpExporterLabel[];  // "EXTRACTOR-dtls_srtp"

// The handshake's first retransmission time-out when none is set.
constexpr int kDefaultDtlsInitialRetransmissionTimeoutMs = 1000;
// Later time-outs double up to this.
constexpr int kMaxDtlsRetransmissionTimeoutMs = 60000;

class SSLStreamAdapter : public StreamInterface, public sigslot::has_slots<> {
 public:
  // Null when `stream` is null.
  static std::unique_ptr<SSLStreamAdapter> Create(std::unique_ptr<StreamInterface> stream);

  ~SSLStreamAdapter() override = default;

  virtual void SetIdentity(std::unique_ptr<SSLIdentity> identity) = 0;
  virtual const SSLIdentity* GetIdentity() const = 0;
  virtual void SetServerRole(SSLRole role) = 0;
  // Only SSL_MODE_DTLS is supported; StartSSL refuses TLS mode.
  virtual void SetMode(SSLMode mode) = 0;
  // DTLS 1.2 is the only version negotiated; a maximum below it is refused.
  virtual bool SetMaxProtocolVersion(SSLProtocolVersion version) = 0;
  // First retransmission time-out of the handshake, clamped to 1..60000 ms.
  virtual void SetInitialRetransmissionTimeout(int timeout_ms) = 0;
  // DTLS-SRTP protection profiles to offer (rtc::kSrtp* numbers). False for
  // an unknown profile or once started.
  virtual bool SetDtlsSrtpCryptoSuites(const std::vector<int>& crypto_suites) = 0;

  // Starts the handshake (at once when the lower stream is open, else on
  // its SE_OPEN). 0 on success, else an error code.
  virtual int StartSSL() = 0;

  // Sets the expected digest of the peer's certificate (see the header
  // comment). False with `error` telling why.
  virtual bool SetPeerCertificateDigest(std::string_view digest_alg,
                                        const uint8_t* digest_val,
                                        size_t digest_len,
                                        SSLPeerCertificateDigestError* error) = 0;

  // The certificates the peer presented, leaf first; null before it did.
  virtual std::unique_ptr<SSLCertChain> GetPeerSSLCertChain() const = 0;

  // Answer only while open.
  virtual bool GetSslCipherSuite(int* cipher_suite) = 0;
  virtual bool GetDtlsSrtpCryptoSuite(int* crypto_suite) = 0;
  // RFC 5705 keying-material exporter.
  virtual bool ExportKeyingMaterial(std::string_view label, const uint8_t* context,
                                    size_t context_len, bool use_context,
                                    uint8_t* result, size_t result_len) = 0;

  // Raised when the handshake fails: the kind, and the low 12 bits of the
  // TLS library's first queued error.
  sigslot::signal2<SSLHandshakeError, int> SignalSSLHandshakeError;

 protected:
  SSLStreamAdapter() = default;
};

}  // namespace rtc
