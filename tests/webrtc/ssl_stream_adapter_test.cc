#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "webrtc/rtc_base/message_digest.h"
#include "webrtc/rtc_base/srtp_crypto_suite.h"
#include "webrtc/rtc_base/ssl_fingerprint.h"
#include "webrtc/rtc_base/ssl_identity.h"
#include "webrtc/rtc_base/ssl_stream_adapter.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace rtc {
namespace {

constexpr int kTimeoutMs = 10000;

// One end of an in-memory datagram link. Writes arrive at the peer as a
// posted message of the thread, one datagram per write, like a socket.
class FakeDatagramStream : public StreamInterface {
 public:
  using Filter = std::function<bool(const std::vector<uint8_t>&)>;

  FakeDatagramStream(Thread* thread, std::shared_ptr<int> in_flight)
      : thread_(thread), in_flight_(std::move(in_flight)) {}
  ~FakeDatagramStream() override { *alive_ = false; }

  void set_peer(FakeDatagramStream* peer) { peer_ = peer; }
  // Datagrams for which `drop` answers true are lost.
  void set_drop(Filter drop) { drop_ = std::move(drop); }

  StreamState GetState() const override { return state_; }
  StreamResult Read(void* buffer, size_t len, size_t* read, int*) override {
    if (state_ == SS_CLOSED) return SR_EOS;
    if (queue_.empty()) return SR_BLOCK;
    std::vector<uint8_t>& front = queue_.front();
    const size_t n = std::min(len, front.size());
    memcpy(buffer, front.data(), n);
    *read = n;
    queue_.pop_front();
    return SR_SUCCESS;
  }
  StreamResult Write(const void* data, size_t len, size_t* written, int*) override {
    if (state_ == SS_CLOSED) return SR_EOS;
    std::vector<uint8_t> packet(static_cast<const uint8_t*>(data),
                                static_cast<const uint8_t*>(data) + len);
    sent_.push_back(packet);
    *written = len;
    if (drop_ && drop_(packet)) return SR_SUCCESS;
    if (!peer_) return SR_SUCCESS;
    std::weak_ptr<bool> peer_alive = peer_->alive_;
    FakeDatagramStream* peer = peer_;
    ++*in_flight_;
    std::shared_ptr<int> in_flight = in_flight_;
    thread_->PostTask([peer_alive, peer, packet, in_flight] {
      --*in_flight;
      if (!peer_alive.expired()) peer->Deliver(packet);
    });
    return SR_SUCCESS;
  }
  void Close() override {
    state_ = SS_CLOSED;
    queue_.clear();
  }

  void Deliver(const std::vector<uint8_t>& packet) {
    if (state_ == SS_CLOSED) return;
    queue_.push_back(packet);
    SignalEvent(this, SE_READ, 0);
  }

  const std::vector<std::vector<uint8_t>>& sent() const { return sent_; }

 private:
  Thread* thread_;
  std::shared_ptr<int> in_flight_;
  FakeDatagramStream* peer_ = nullptr;
  Filter drop_;
  StreamState state_ = SS_OPEN;
  std::deque<std::vector<uint8_t>> queue_;
  std::vector<std::vector<uint8_t>> sent_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

bool IsClientHello(const std::vector<uint8_t>& p) {
  return p.size() > 13 && p[0] == 22 && p[13] == 1;
}

// What one adapter reported.
struct Endpoint : public sigslot::has_slots<> {
  std::unique_ptr<SSLStreamAdapter> adapter;
  FakeDatagramStream* stream = nullptr;  // owned by the adapter
  std::unique_ptr<SSLIdentity> identity_copy;
  bool opened = false;
  bool closed = false;
  int close_error = 0;
  std::vector<int> handshake_errors;
  std::string received;

  void OnEvent(StreamInterface*, int events, int error) {
    if (events & SE_OPEN) opened = true;
    if (events & SE_READ) {
      char buf[2048];
      size_t n = 0;
      int err = 0;
      while (adapter && adapter->Read(buf, sizeof(buf), &n, &err) == SR_SUCCESS) {
        received.append(buf, n);
      }
    }
    if (events & SE_CLOSE) {
      closed = true;
      close_error = error;
    }
  }
  void OnHandshakeError(SSLHandshakeError kind, int code) {
    handshake_errors.push_back(static_cast<int>(kind) * 100000 + code);
  }
};

class SSLStreamAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in_flight_ = std::make_shared<int>(0);
    Make(&client_);
    Make(&server_);
    client_.stream->set_peer(server_.stream);
    server_.stream->set_peer(client_.stream);
    server_.adapter->SetServerRole(SSL_SERVER);
  }

  void Make(Endpoint* ep) {
    auto stream = std::make_unique<FakeDatagramStream>(&thread_, in_flight_);
    ep->stream = stream.get();
    ep->adapter = SSLStreamAdapter::Create(std::move(stream));
    auto identity = SSLIdentity::Create("endpoint");
    ASSERT_TRUE(identity);
    ep->identity_copy = identity->Clone();
    ep->adapter->SetIdentity(std::move(identity));
    ep->adapter->SetMode(SSL_MODE_DTLS);
    ep->adapter->SignalEvent.connect(ep, &Endpoint::OnEvent);
    ep->adapter->SignalSSLHandshakeError.connect(ep, &Endpoint::OnHandshakeError);
  }

  // Tells `ep` to expect `peer`'s certificate (or a corrupted digest of it).
  bool ExpectPeer(Endpoint* ep, const Endpoint& peer, bool corrupt = false,
                  SSLPeerCertificateDigestError* error = nullptr) {
    auto fp = SSLFingerprint::Create(DIGEST_SHA_256, peer.identity_copy->certificate());
    std::vector<uint8_t> digest(fp->digest.data(), fp->digest.data() + fp->digest.size());
    if (corrupt) digest[5] ^= 0x40;
    SSLPeerCertificateDigestError ignored;
    return ep->adapter->SetPeerCertificateDigest(DIGEST_SHA_256, digest.data(), digest.size(),
                                                 error ? error : &ignored);
  }

  template <class Pred>
  bool WaitFor(Pred pred, int timeout_ms = kTimeoutMs) {
    const int64_t end = TimeMillis() + timeout_ms;
    while (!pred()) {
      if (TimeMillis() > end) return false;
      thread_.ProcessMessages(5);
    }
    return true;
  }
  // Every datagram sent so far has arrived and been handled.
  bool Drain() { return WaitFor([&] { return *in_flight_ == 0; }); }

  void Start() {
    ASSERT_EQ(server_.adapter->StartSSL(), 0);
    ASSERT_EQ(client_.adapter->StartSSL(), 0);
  }

  bool Send(Endpoint* from, const std::string& text) {
    size_t written = 0;
    int error = 0;
    return from->adapter->Write(text.data(), text.size(), &written, &error) == SR_SUCCESS &&
           written == text.size();
  }

  AutoThread thread_;
  std::shared_ptr<int> in_flight_;
  Endpoint client_;
  Endpoint server_;
};

TEST_F(SSLStreamAdapterTest, HandshakeExchangesDataAndExportsIdenticalKeys) {
  const std::vector<int> suites = {kSrtpAeadAes128Gcm, kSrtpAes128CmSha1_80};
  ASSERT_TRUE(client_.adapter->SetDtlsSrtpCryptoSuites(suites));
  ASSERT_TRUE(server_.adapter->SetDtlsSrtpCryptoSuites({kSrtpAes128CmSha1_80}));
  ASSERT_TRUE(ExpectPeer(&client_, server_));
  ASSERT_TRUE(ExpectPeer(&server_, client_));
  Start();
  ASSERT_TRUE(WaitFor([&] { return client_.opened && server_.opened; }));
  EXPECT_EQ(client_.adapter->GetState(), SS_OPEN);
  EXPECT_TRUE(client_.handshake_errors.empty());

  ASSERT_TRUE(Send(&client_, "hello server"));
  ASSERT_TRUE(Send(&server_, "hello client"));
  ASSERT_TRUE(WaitFor([&] { return !client_.received.empty() && !server_.received.empty(); }));
  EXPECT_EQ(server_.received, "hello server");
  EXPECT_EQ(client_.received, "hello client");
  // Application data never crosses the link in the clear.
  for (const auto& packet : client_.stream->sent()) {
    std::string bytes(packet.begin(), packet.end());
    EXPECT_EQ(bytes.find("hello server"), std::string::npos);
  }

  int client_srtp = 0;
  int server_srtp = 0;
  ASSERT_TRUE(client_.adapter->GetDtlsSrtpCryptoSuite(&client_srtp));
  ASSERT_TRUE(server_.adapter->GetDtlsSrtpCryptoSuite(&server_srtp));
  EXPECT_EQ(client_srtp, kSrtpAes128CmSha1_80);
  EXPECT_EQ(server_srtp, kSrtpAes128CmSha1_80);
  int client_cipher = 0;
  int server_cipher = 0;
  ASSERT_TRUE(client_.adapter->GetSslCipherSuite(&client_cipher));
  ASSERT_TRUE(server_.adapter->GetSslCipherSuite(&server_cipher));
  EXPECT_EQ(client_cipher, server_cipher);
  EXPECT_NE(client_cipher, 0);

  // RFC 5764: 2 * (16-byte key + 14-byte salt).
  uint8_t client_keys[60];
  uint8_t server_keys[60];
  ASSERT_TRUE(client_.adapter->ExportKeyingMaterial(kDtlsSrtpExporterLabel, nullptr, 0, false,
                                                    client_keys, sizeof(client_keys)));
  ASSERT_TRUE(server_.adapter->ExportKeyingMaterial(kDtlsSrtpExporterLabel, nullptr, 0, false,
                                                    server_keys, sizeof(server_keys)));
  EXPECT_EQ(0, memcmp(client_keys, server_keys, sizeof(client_keys)));
  uint8_t other_label[60];
  ASSERT_TRUE(client_.adapter->ExportKeyingMaterial("EXPERIMENTAL-other", nullptr, 0, false,
                                                    other_label, sizeof(other_label)));
  EXPECT_NE(0, memcmp(client_keys, other_label, sizeof(client_keys)));

  auto chain = client_.adapter->GetPeerSSLCertChain();
  ASSERT_TRUE(chain);
  ASSERT_EQ(chain->GetSize(), 1u);
  EXPECT_TRUE(chain->Get(0) == server_.identity_copy->certificate());
}

// A wrong digest on either side aborts the handshake: nothing opens, the
// checking side reports a handshake error and both ends close with an error.
TEST_F(SSLStreamAdapterTest, WrongDigestFailsTheHandshakeOnEitherSide) {
  for (bool client_is_wrong : {true, false}) {
    SCOPED_TRACE(client_is_wrong ? "client holds the wrong digest" : "server holds it");
    client_ = Endpoint();
    server_ = Endpoint();
    SetUp();
    ASSERT_TRUE(ExpectPeer(&client_, server_, /*corrupt=*/client_is_wrong));
    ASSERT_TRUE(ExpectPeer(&server_, client_, /*corrupt=*/!client_is_wrong));
    Start();
    Endpoint& wrong = client_is_wrong ? client_ : server_;
    Endpoint& other = client_is_wrong ? server_ : client_;
    ASSERT_TRUE(WaitFor([&] { return wrong.closed && other.closed; }));
    EXPECT_FALSE(client_.opened);
    EXPECT_FALSE(server_.opened);
    EXPECT_EQ(wrong.handshake_errors.size(), 1u);
    EXPECT_NE(wrong.close_error, 0);
    EXPECT_NE(other.close_error, 0);
    EXPECT_EQ(client_.adapter->GetState(), SS_CLOSED);
    size_t written = 0;
    int error = 0;
    EXPECT_EQ(client_.adapter->Write("x", 1, &written, &error), SR_ERROR);
    uint8_t keys[60];
    EXPECT_FALSE(client_.adapter->ExportKeyingMaterial(kDtlsSrtpExporterLabel, nullptr, 0,
                                                       false, keys, sizeof(keys)));
  }
}

// Without a digest the handshake may finish, but the stream stays shut
// until the digest comes and matches.
TEST_F(SSLStreamAdapterTest, PeerWithoutDigestStaysClosedUntilVerified) {
  for (bool matches : {true, false}) {
    SCOPED_TRACE(matches ? "digest matches" : "digest is wrong");
    client_ = Endpoint();
    server_ = Endpoint();
    SetUp();
    ASSERT_TRUE(ExpectPeer(&client_, server_));
    Start();
    ASSERT_TRUE(WaitFor([&] { return client_.opened; }));
    ASSERT_TRUE(Send(&client_, "early"));
    ASSERT_TRUE(Drain());
    EXPECT_FALSE(server_.opened);
    EXPECT_EQ(server_.adapter->GetState(), SS_OPENING);
    char buf[64];
    size_t n = 0;
    int err = 0;
    EXPECT_EQ(server_.adapter->Read(buf, sizeof(buf), &n, &err), SR_BLOCK);
    EXPECT_EQ(server_.adapter->Write("x", 1, &n, &err), SR_BLOCK);
    int suite = 0;
    EXPECT_FALSE(server_.adapter->GetSslCipherSuite(&suite));
    ASSERT_TRUE(server_.adapter->GetPeerSSLCertChain());

    SSLPeerCertificateDigestError error = SSLPeerCertificateDigestError::NONE;
    const bool accepted = ExpectPeer(&server_, client_, /*corrupt=*/!matches, &error);
    if (matches) {
      EXPECT_TRUE(accepted);
      EXPECT_TRUE(server_.opened);
      EXPECT_EQ(server_.received, "early");
    } else {
      EXPECT_FALSE(accepted);
      EXPECT_EQ(error, SSLPeerCertificateDigestError::VERIFICATION_FAILED);
      EXPECT_FALSE(server_.opened);
      EXPECT_EQ(server_.adapter->GetState(), SS_CLOSED);
      EXPECT_TRUE(server_.received.empty());
      EXPECT_EQ(server_.adapter->Read(buf, sizeof(buf), &n, &err), SR_ERROR);
    }
  }
}

TEST_F(SSLStreamAdapterTest, MalformedDigestsAreRefused) {
  const uint8_t digest[64] = {};
  struct Case {
    const char* alg;
    size_t length;
    SSLPeerCertificateDigestError error;
  };
  const Case cases[] = {
      {"", 32, SSLPeerCertificateDigestError::UNKNOWN_ALGORITHM},
      {"md5", 16, SSLPeerCertificateDigestError::UNKNOWN_ALGORITHM},
      {"sha-256", 31, SSLPeerCertificateDigestError::INVALID_LENGTH},
      {"sha-256", 20, SSLPeerCertificateDigestError::INVALID_LENGTH},
      {"sha-1", 32, SSLPeerCertificateDigestError::INVALID_LENGTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.alg) + "/" + std::to_string(c.length));
    SSLPeerCertificateDigestError error = SSLPeerCertificateDigestError::NONE;
    EXPECT_FALSE(client_.adapter->SetPeerCertificateDigest(c.alg, digest, c.length, &error));
    EXPECT_EQ(error, c.error);
  }
}

// The first flight is lost; the retransmission timer, run by the thread,
// sends it again and the handshake completes.
TEST_F(SSLStreamAdapterTest, LostFlightIsRetransmittedByTheThreadTimer) {
  int dropped = 0;
  client_.stream->set_drop([&](const std::vector<uint8_t>& p) {
    if (IsClientHello(p) && dropped == 0) {
      ++dropped;
      return true;
    }
    return false;
  });
  client_.adapter->SetInitialRetransmissionTimeout(50);
  ASSERT_TRUE(ExpectPeer(&client_, server_));
  ASSERT_TRUE(ExpectPeer(&server_, client_));
  const int64_t start = TimeMillis();
  Start();
  EXPECT_LT(TimeMillis() - start, 1000) << "StartSSL must not block";
  ASSERT_TRUE(WaitFor([&] { return client_.opened && server_.opened; }));
  EXPECT_EQ(dropped, 1);
  const auto hellos = std::count_if(client_.stream->sent().begin(), client_.stream->sent().end(),
                                    IsClientHello);
  EXPECT_GE(hellos, 2);
}

TEST_F(SSLStreamAdapterTest, CloseSendsCloseNotifyAndThePeerSeesEndOfStream) {
  ASSERT_TRUE(ExpectPeer(&client_, server_));
  ASSERT_TRUE(ExpectPeer(&server_, client_));
  Start();
  ASSERT_TRUE(WaitFor([&] { return client_.opened && server_.opened; }));
  client_.adapter->Close();
  EXPECT_EQ(client_.adapter->GetState(), SS_CLOSED);
  ASSERT_TRUE(Drain());
  char buf[16];
  size_t n = 0;
  int err = 0;
  EXPECT_EQ(server_.adapter->Read(buf, sizeof(buf), &n, &err), SR_EOS);
}

// A peer that offers no cipher we accept gets the handshake refused with
// the kind "incompatible cipher suite". The peer is a plain OpenSSL DTLS
// client over memory BIOs.
TEST_F(SSLStreamAdapterTest, NoSharedCipherIsReportedAsIncompatible) {
  SSL_CTX* ctx = SSL_CTX_new(DTLS_client_method());
  ASSERT_TRUE(ctx);
  SSL_CTX_set_max_proto_version(ctx, DTLS1_2_VERSION);
  ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "AES128-SHA"), 1);  // no ECDHE
  SSL* ssl = SSL_new(ctx);
  BIO* rbio = BIO_new(BIO_s_mem());
  BIO* wbio = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, rbio, wbio);
  SSL_set_connect_state(ssl);
  EXPECT_EQ(SSL_get_error(ssl, SSL_do_handshake(ssl)), SSL_ERROR_WANT_READ);
  char* hello = nullptr;
  const long hello_len = BIO_get_mem_data(wbio, &hello);
  ASSERT_GT(hello_len, 13);
  const std::vector<uint8_t> client_hello(hello, hello + hello_len);

  ASSERT_TRUE(ExpectPeer(&server_, client_));
  ASSERT_EQ(server_.adapter->StartSSL(), 0);
  server_.stream->Deliver(client_hello);
  EXPECT_TRUE(server_.closed);
  EXPECT_NE(server_.close_error, 0);
  ASSERT_EQ(server_.handshake_errors.size(), 1u);
  EXPECT_EQ(server_.handshake_errors[0] / 100000,
            static_cast<int>(SSLHandshakeError::INCOMPATIBLE_CIPHERSUITE));
  EXPECT_EQ(server_.handshake_errors[0] % 100000, SSL_R_NO_SHARED_CIPHER & 0xFFF);
  SSL_free(ssl);
  SSL_CTX_free(ctx);
}

TEST_F(SSLStreamAdapterTest, RefusesUnsupportedSetUp) {
  EXPECT_FALSE(client_.adapter->SetMaxProtocolVersion(SSL_PROTOCOL_DTLS_10));
  EXPECT_TRUE(client_.adapter->SetMaxProtocolVersion(SSL_PROTOCOL_DTLS_12));
  EXPECT_FALSE(client_.adapter->SetDtlsSrtpCryptoSuites({kSrtpAes128CmSha1_80, 0x1234}));

  auto no_identity = SSLStreamAdapter::Create(
      std::make_unique<FakeDatagramStream>(&thread_, in_flight_));
  no_identity->SetMode(SSL_MODE_DTLS);
  EXPECT_NE(no_identity->StartSSL(), 0);

  auto tls = SSLStreamAdapter::Create(std::make_unique<FakeDatagramStream>(&thread_, in_flight_));
  tls->SetIdentity(SSLIdentity::Create("tls"));
  EXPECT_NE(tls->StartSSL(), 0);

  EXPECT_FALSE(SSLStreamAdapter::Create(nullptr));
}

}  // namespace
}  // namespace rtc
