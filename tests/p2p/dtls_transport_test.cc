#include "p2p/base/dtls_transport.h"

#include <json/reader.h>
#include <json/value.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "src/vexa/base/webrtc/rtc_base/transport_event_sink.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/p2p/in_memory_ice_transport.h"
#include "webrtc/rtc_base/message_digest.h"
#include "webrtc/rtc_base/srtp_crypto_suite.h"
#include "webrtc/rtc_base/ssl_fingerprint.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/time_utils.h"

namespace cricket {
namespace {

using corvane_test::InMemoryIceTransport;
using corvane_test::RtcLogCapture;

constexpr int kTimeoutMs = 10000;

struct Report {
  std::string name;
  Json::Value body;
};

// Collects transport events while installed.
class EventRecorder : public rtc::TransportEventSink {
 public:
  EventRecorder() { rtc::SetTransportEventSink(this); }
  ~EventRecorder() override { rtc::SetTransportEventSink(nullptr); }

  void OnEngineEvent(const std::string&, const std::string&) override {}
  void OnTransportEvent(const std::string& name, const std::string& json) override {
    Json::Value body;
    std::string errors;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    reader->parse(json.data(), json.data() + json.size(), &body, &errors);
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back({name, body});
  }
  void OnBandwidthStateChangeEvent(int32_t) override {}
  void OnSocks5ProxyStats(const std::string&, const std::string&, const std::string&,
                          const std::string&, int32_t, int64_t) override {}

  std::vector<Report> Named(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Report> out;
    for (const Report& r : reports_) {
      if (r.name == name) out.push_back(r);
    }
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Report> reports_;
};

// What one DtlsTransport raised.
struct Listener : public sigslot::has_slots<> {
  std::vector<DtlsState> states;
  std::vector<std::pair<std::string, int>> packets;  // (data, flags)
  int writable_events = 0;
  int ready_events = 0;
  std::vector<rtc::SSLHandshakeError> handshake_errors;

  void Attach(DtlsTransport* t) {
    t->dtls_state_event.connect(this, &Listener::OnState);
    t->SignalReadPacket.connect(this, &Listener::OnPacket);
    t->SignalWritableState.connect(this, &Listener::OnWritable);
    t->SignalReadyToSend.connect(this, &Listener::OnReady);
    t->handshake_error_event.connect(this, &Listener::OnHandshakeError);
  }
  void OnState(DtlsTransportInternal*, DtlsState s) { states.push_back(s); }
  void OnPacket(rtc::PacketTransportInternal*, const char* data, size_t size, const int64_t&,
                int flags) {
    packets.emplace_back(std::string(data, size), flags);
  }
  void OnWritable(rtc::PacketTransportInternal*) { ++writable_events; }
  void OnReady(rtc::PacketTransportInternal*) { ++ready_events; }
  void OnHandshakeError(rtc::SSLHandshakeError e) { handshake_errors.push_back(e); }
};

std::vector<uint8_t> RtpPacket() {
  std::vector<uint8_t> p(40, 0x5A);
  p[0] = 0x80;
  p[1] = 111;
  return p;
}

std::string AsString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

class DtlsTransportTest : public ::testing::Test {
 protected:
  struct Side {
    InMemoryIceTransport* ice = nullptr;  // owned by `dtls`
    std::unique_ptr<DtlsTransport> dtls;
    rtc::scoped_refptr<rtc::RTCCertificate> cert;
    Listener listener;
  };

  void SetUp() override { Build(webrtc::CryptoOptions()); }

  void Build(const webrtc::CryptoOptions& options) {
    auto in_flight = std::make_shared<int>(0);
    auto ice_a = std::make_unique<InMemoryIceTransport>("audio", 1, &thread_, in_flight);
    auto ice_b = std::make_unique<InMemoryIceTransport>("audio", 1, &thread_, in_flight);
    InMemoryIceTransport::Link(ice_a.get(), ice_b.get());
    in_flight_ = in_flight;
    a_.ice = ice_a.get();
    b_.ice = ice_b.get();
    a_.dtls = std::make_unique<DtlsTransport>(std::move(ice_a), options);
    b_.dtls = std::make_unique<DtlsTransport>(std::move(ice_b), options);
    for (Side* s : {&a_, &b_}) {
      s->cert = rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("dtls"));
      ASSERT_TRUE(s->cert);
      s->listener.Attach(s->dtls.get());
    }
  }

  // `of`'s fingerprint as `at` learns it from the session description.
  static bool GiveFingerprint(Side* at, const Side& of, bool corrupt = false) {
    auto fp = rtc::SSLFingerprint::CreateFromCertificate(*of.cert);
    std::vector<uint8_t> digest(fp->digest.data(), fp->digest.data() + fp->digest.size());
    if (corrupt) digest[0] ^= 0x01;
    return at->dtls->set_remote_fingerprint(fp->algorithm, digest.data(), digest.size());
  }

  void Configure(rtc::SSLRole a_role, rtc::SSLRole b_role) {
    ASSERT_TRUE(a_.dtls->set_local_certificate(a_.cert));
    ASSERT_TRUE(b_.dtls->set_local_certificate(b_.cert));
    ASSERT_TRUE(a_.dtls->set_dtls_role(a_role));
    ASSERT_TRUE(b_.dtls->set_dtls_role(b_role));
  }

  template <class Pred>
  bool WaitFor(Pred pred) {
    const int64_t end = rtc::TimeMillis() + kTimeoutMs;
    while (!pred()) {
      if (rtc::TimeMillis() > end) return false;
      thread_.ProcessMessages(5);
    }
    return true;
  }
  bool Drain() { return WaitFor([&] { return *in_flight_ == 0; }); }
  bool BothConnected() {
    return WaitFor([&] {
      return a_.dtls->get_dtls_state() == DtlsState::kConnected &&
             b_.dtls->get_dtls_state() == DtlsState::kConnected;
    });
  }

  int Send(Side* s, const std::string& text, int flags = 0) {
    return s->dtls->SendPacket(text.data(), text.size(), rtc::PacketOptions(), flags);
  }

  rtc::AutoThread thread_;
  EventRecorder events_;
  std::shared_ptr<int> in_flight_;
  Side a_;
  Side b_;
};

// Two transports, client and server, handshake, carry data both ways and
// derive the same SRTP keying material; the offered suites follow the
// crypto options.
TEST_F(DtlsTransportTest, HandshakeCarriesDataAndExportsIdenticalSrtpKeys) {
  struct Case {
    bool gcm;
    int expected_suite;
  };
  for (const Case& c : {Case{false, rtc::kSrtpAes128CmSha1_80},
                        Case{true, rtc::kSrtpAeadAes256Gcm}}) {
    SCOPED_TRACE(c.gcm ? "gcm" : "default");
    webrtc::CryptoOptions options;
    options.srtp.enable_gcm_crypto_suites = c.gcm;
    a_ = Side();
    b_ = Side();
    events_.Clear();
    Build(options);
    Configure(rtc::SSL_CLIENT, rtc::SSL_SERVER);
    ASSERT_TRUE(GiveFingerprint(&a_, b_));
    ASSERT_TRUE(GiveFingerprint(&b_, a_));
    EXPECT_EQ(a_.dtls->get_dtls_state(), DtlsState::kNew) << "waits for a writable ICE";
    b_.ice->SetWritable(true);
    a_.ice->SetWritable(true);
    ASSERT_TRUE(BothConnected());
    EXPECT_TRUE(a_.dtls->writable());
    EXPECT_TRUE(b_.dtls->writable());
    const std::vector<DtlsState> expected_states = {DtlsState::kConnecting,
                                                    DtlsState::kConnected};
    EXPECT_EQ(a_.listener.states, expected_states);
    EXPECT_EQ(b_.listener.states, expected_states);

    ASSERT_EQ(Send(&a_, "to the server"), 13);
    ASSERT_EQ(Send(&b_, "to the client"), 13);
    ASSERT_TRUE(WaitFor([&] {
      return !a_.listener.packets.empty() && !b_.listener.packets.empty();
    }));
    EXPECT_EQ(b_.listener.packets[0], std::make_pair(std::string("to the server"), 0));
    EXPECT_EQ(a_.listener.packets[0], std::make_pair(std::string("to the client"), 0));
    for (const auto& sent : a_.ice->sent()) {
      EXPECT_EQ(sent.media_kind, 4) << "DTLS records go out as messages";
      EXPECT_EQ(AsString(sent.data).find("to the server"), std::string::npos);
    }

    int suite_a = 0;
    int suite_b = 0;
    ASSERT_TRUE(a_.dtls->get_srtp_crypto_suite(&suite_a));
    ASSERT_TRUE(b_.dtls->get_srtp_crypto_suite(&suite_b));
    EXPECT_EQ(suite_a, c.expected_suite);
    EXPECT_EQ(suite_b, c.expected_suite);
    int key_len = 0;
    int salt_len = 0;
    ASSERT_TRUE(rtc::GetSrtpKeyAndSaltLengths(suite_a, &key_len, &salt_len));
    std::vector<uint8_t> keys_a(2 * (key_len + salt_len));
    std::vector<uint8_t> keys_b(keys_a.size());
    ASSERT_TRUE(a_.dtls->export_keying_material(rtc::kDtlsSrtpExporterLabel, nullptr, 0, false,
                                                keys_a.data(), keys_a.size()));
    ASSERT_TRUE(b_.dtls->export_keying_material(rtc::kDtlsSrtpExporterLabel, nullptr, 0, false,
                                                keys_b.data(), keys_b.size()));
    EXPECT_EQ(keys_a, keys_b);
    EXPECT_NE(keys_a, std::vector<uint8_t>(keys_a.size(), 0));
    // The transports split the material themselves: the client writes with
    // the client key and salt, the server with the server's (RFC 5764 4.2).
    const size_t kl = static_cast<size_t>(key_len);
    const size_t sl = static_cast<size_t>(salt_len);
    std::vector<uint8_t> client_key(keys_a.begin(), keys_a.begin() + kl);
    client_key.insert(client_key.end(), keys_a.begin() + 2 * kl, keys_a.begin() + 2 * kl + sl);
    std::vector<uint8_t> server_key(keys_a.begin() + kl, keys_a.begin() + 2 * kl);
    server_key.insert(server_key.end(), keys_a.begin() + 2 * kl + sl, keys_a.end());
    ASSERT_TRUE(a_.dtls->HasSrtpKeys());
    ASSERT_TRUE(b_.dtls->HasSrtpKeys());
    int key_suite_a = 0;
    int key_suite_b = 0;
    std::vector<uint8_t> a_send, a_recv, b_send, b_recv;
    ASSERT_TRUE(a_.dtls->GetSrtpKeys(&key_suite_a, &a_send, &a_recv));
    ASSERT_TRUE(b_.dtls->GetSrtpKeys(&key_suite_b, &b_send, &b_recv));
    EXPECT_EQ(key_suite_a, c.expected_suite);
    EXPECT_EQ(key_suite_b, c.expected_suite);
    EXPECT_EQ(a_send, client_key);
    EXPECT_EQ(a_recv, server_key);
    EXPECT_EQ(b_send, server_key);
    EXPECT_EQ(b_recv, client_key);
    int via_part_name = 0;
    EXPECT_TRUE(a_.dtls->GetSrtpCryptoSuite(&via_part_name));
    EXPECT_EQ(via_part_name, c.expected_suite);
    // The counters as the statistics read them.
    EXPECT_EQ(b_.dtls->client_hello_count(), b_.dtls->handshake_counters().client_hello);
    EXPECT_GE(b_.dtls->client_hello_count(), 1u);
    EXPECT_GE(b_.dtls->client_key_exchange_count(), 1u);
    EXPECT_GE(a_.dtls->server_hello_count(), 1u);
    EXPECT_EQ(a_.dtls->server_key_exchange_count(),
              a_.dtls->handshake_counters().server_key_exchange);
    EXPECT_EQ(a_.dtls->session_ticket_count(), a_.dtls->handshake_counters().new_session_ticket);

    auto chain = a_.dtls->get_remote_cert_chain();
    ASSERT_TRUE(chain);
    EXPECT_TRUE(chain->Get(0) == b_.cert->GetSSLCertificate());

    // SRTP passes beside DTLS, unchanged; anything else may not.
    const std::vector<uint8_t> rtp = RtpPacket();
    ASSERT_EQ(a_.dtls->SendPacket(reinterpret_cast<const char*>(rtp.data()), rtp.size(),
                                  rtc::PacketOptions(), PF_SRTP_BYPASS),
              static_cast<int>(rtp.size()));
    EXPECT_EQ(a_.ice->sent().back().data, rtp);
    EXPECT_EQ(Send(&a_, "not rtp", PF_SRTP_BYPASS), -1);
    ASSERT_TRUE(WaitFor([&] { return b_.listener.packets.size() == 2; }));
    EXPECT_EQ(b_.listener.packets[1], std::make_pair(AsString(rtp), PF_SRTP_BYPASS));

    // Reports: each side's state changes, and the first sightings.
    const auto changes = events_.Named("dtls_state_change");
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes.back().body["cur_state"].asString(), "connected");
    EXPECT_EQ(changes.back().body["prev_state"].asString(), "connecting");
    EXPECT_EQ(changes.back().body["reason"].asString(), "normal");
    // First sightings. Encrypted records count by their first body byte,
    // which is random, so only the plaintext flights give fixed answers: the
    // server's first packet is the ClientHello alone and the client's first
    // is the server's plaintext flight. Each kind is reported at most once
    // per side.
    auto by_role = [&](const char* name, const char* role) {
      size_t n = 0;
      for (const auto& e : events_.Named(name)) n += e.body["dtls_role"].asString() == role;
      return n;
    };
    for (const char* name : {"dtls_client_hello", "dtls_server_hello", "dtls_ckey_exchange"}) {
      SCOPED_TRACE(name);
      EXPECT_LE(by_role(name, "ssl_server"), 1u);
      EXPECT_LE(by_role(name, "ssl_client"), 1u);
    }
    EXPECT_EQ(by_role("dtls_client_hello", "ssl_server"), 1u);
    EXPECT_EQ(by_role("dtls_server_hello", "ssl_client"), 1u);
    // The client counts the server's ChangeCipherSpec (body byte 1) as a
    // ClientHello; the server has seen the ClientKeyExchange.
    EXPECT_GE(a_.dtls->handshake_counters().client_hello, 1u);
    EXPECT_GE(a_.dtls->handshake_counters().server_hello_done, 1u);
    EXPECT_GE(b_.dtls->handshake_counters().client_hello, 1u);
    EXPECT_GE(b_.dtls->handshake_counters().client_key_exchange, 1u);
  }
}

// A wrong fingerprint on either side ends both transports without ever
// carrying a packet; the checking side reports the handshake error.
TEST_F(DtlsTransportTest, WrongFingerprintFailsClosed) {
  for (bool client_wrong : {true, false}) {
    SCOPED_TRACE(client_wrong ? "client has the wrong fingerprint" : "server has it");
    a_ = Side();
    b_ = Side();
    events_.Clear();
    Build(webrtc::CryptoOptions());
    Configure(rtc::SSL_CLIENT, rtc::SSL_SERVER);
    ASSERT_TRUE(GiveFingerprint(&a_, b_, /*corrupt=*/client_wrong));
    ASSERT_TRUE(GiveFingerprint(&b_, a_, /*corrupt=*/!client_wrong));
    a_.ice->SetWritable(true);
    b_.ice->SetWritable(true);
    Side& wrong = client_wrong ? a_ : b_;
    Side& other = client_wrong ? b_ : a_;
    ASSERT_TRUE(WaitFor([&] {
      return wrong.dtls->get_dtls_state() == DtlsState::kFailed &&
             other.dtls->get_dtls_state() >= DtlsState::kClosed;
    }));
    EXPECT_FALSE(a_.dtls->writable());
    EXPECT_FALSE(b_.dtls->writable());
    EXPECT_EQ(wrong.listener.handshake_errors.size(), 1u);
    EXPECT_EQ(Send(&a_, "secret"), -1);
    EXPECT_EQ(Send(&b_, "secret"), -1);
    uint8_t keys[60];
    EXPECT_FALSE(a_.dtls->export_keying_material(rtc::kDtlsSrtpExporterLabel, nullptr, 0, false,
                                                 keys, sizeof(keys)));
    // Nothing reaches the application, not even SRTP-looking packets.
    other.ice->SetWritable(true);
    const std::vector<uint8_t> rtp = RtpPacket();
    wrong.ice->ReceiveNow(rtp);
    EXPECT_TRUE(a_.listener.packets.empty());
    EXPECT_TRUE(b_.listener.packets.empty());

    const auto errors = events_.Named("dtls_handshake_error");
    ASSERT_GE(errors.size(), 1u);
    EXPECT_TRUE(errors[0].body.isMember("err_code"));
    EXPECT_EQ(errors[0].body["cur_state"].asString(), "connecting");
    bool saw_failed = false;
    for (const auto& r : events_.Named("dtls_state_change")) {
      if (r.body["cur_state"].asString() == "failed") {
        saw_failed = true;
        EXPECT_EQ(r.body["reason"].asString().rfind("transport error=", 0), 0u);
      }
    }
    EXPECT_TRUE(saw_failed);
  }
}

// Configurations that leave DTLS unusable end in state failed, with a
// report, and never turn into a plain pass-through.
TEST_F(DtlsTransportTest, UnusableConfigurationsFailClosed) {
  struct Case {
    const char* name;
    bool with_certificate;
    const char* algorithm;
    size_t digest_len;
    const char* reason;
  };
  const Case cases[] = {
      {"empty algorithm", true, "", 32, "remote fingerprint missing"},
      {"unknown algorithm", true, "md5", 16, "setup dtls failed"},
      {"digest of the wrong length", true, "sha-256", 20, "setup dtls failed"},
      {"no local certificate", false, "sha-256", 32, "no local certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a_ = Side();
    b_ = Side();
    events_.Clear();
    Build(webrtc::CryptoOptions());
    if (c.with_certificate) {
      ASSERT_TRUE(a_.dtls->set_local_certificate(a_.cert));
    }
    std::vector<uint8_t> digest(c.digest_len, 0xAB);
    EXPECT_FALSE(a_.dtls->set_remote_fingerprint(c.algorithm, digest.data(), digest.size()));
    EXPECT_EQ(a_.dtls->get_dtls_state(), DtlsState::kFailed);
    const auto changes = events_.Named("dtls_state_change");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].body["cur_state"].asString(), "failed");
    EXPECT_EQ(changes[0].body["reason"].asString(), c.reason);

    a_.ice->SetWritable(true);
    EXPECT_FALSE(a_.dtls->writable());
    EXPECT_EQ(Send(&a_, "plain"), -1);
    a_.ice->ReceiveNow(RtpPacket());
    EXPECT_TRUE(a_.listener.packets.empty());
    EXPECT_TRUE(a_.ice->sent().empty()) << "nothing left in the clear";
  }
}

TEST_F(DtlsTransportTest, NullCertificateFailsAndNothingPassesBeforeSetUp) {
  // Before any set-up the transport neither sends nor delivers.
  a_.ice->SetWritable(true);
  EXPECT_FALSE(a_.dtls->writable());
  EXPECT_EQ(Send(&a_, "plain"), -1);
  a_.ice->ReceiveNow(RtpPacket());
  EXPECT_TRUE(a_.listener.packets.empty());
  EXPECT_EQ(a_.dtls->get_dtls_state(), DtlsState::kNew);

  EXPECT_FALSE(a_.dtls->set_local_certificate(nullptr));
  EXPECT_EQ(a_.dtls->get_dtls_state(), DtlsState::kFailed);
  ASSERT_EQ(events_.Named("dtls_state_change").size(), 1u);
  EXPECT_EQ(events_.Named("dtls_state_change")[0].body["reason"].asString(),
            "no local certificate");
}

// A ClientHello that comes before this side is set up is kept, makes it the
// DTLS server and is answered once the handshake starts.
TEST_F(DtlsTransportTest, EarlyClientHelloIsCachedAndMakesTheServer) {
  RtcLogCapture log(rtc::LS_INFO);
  ASSERT_TRUE(a_.dtls->set_local_certificate(a_.cert));
  ASSERT_TRUE(b_.dtls->set_local_certificate(b_.cert));
  ASSERT_TRUE(b_.dtls->set_dtls_role(rtc::SSL_CLIENT));
  ASSERT_TRUE(GiveFingerprint(&b_, a_));
  b_.ice->set_rtt(1500);      // no retransmission within 3 s
  b_.ice->SetWritable(true);  // b sends its ClientHello at once
  ASSERT_TRUE(Drain());

  EXPECT_EQ(log.Count(rtc::LS_INFO, "Caching DTLS ClientHello packet until DTLS is started."), 1);
  rtc::SSLRole role = rtc::SSL_CLIENT;
  ASSERT_TRUE(a_.dtls->get_dtls_role(&role));
  EXPECT_EQ(role, rtc::SSL_SERVER);
  EXPECT_EQ(a_.dtls->get_dtls_state(), DtlsState::kNew) << "its ICE is not writable yet";
  EXPECT_FALSE(a_.dtls->set_dtls_role(rtc::SSL_CLIENT)) << "the role is fixed now";

  a_.ice->SetWritable(true);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "Handling cached DTLS ClientHello packet."), 1);
  // The handshake completes on b; a withholds the connection until it
  // knows whom it talks to.
  ASSERT_TRUE(WaitFor([&] { return b_.dtls->get_dtls_state() == DtlsState::kConnected; }));
  ASSERT_TRUE(Drain());
  EXPECT_EQ(a_.dtls->get_dtls_state(), DtlsState::kConnecting);
  EXPECT_EQ(Send(&a_, "too early"), -1);

  ASSERT_TRUE(GiveFingerprint(&a_, b_));
  ASSERT_TRUE(BothConnected());
  ASSERT_EQ(Send(&b_, "hello"), 5);
  ASSERT_TRUE(WaitFor([&] { return !a_.listener.packets.empty(); }));
  EXPECT_EQ(a_.listener.packets[0].first, "hello");
}

TEST_F(DtlsTransportTest, EarlyClientHelloWithoutServerRoleIsDiscarded) {
  RtcLogCapture log(rtc::LS_INFO);
  Configure(rtc::SSL_CLIENT, rtc::SSL_CLIENT);
  ASSERT_TRUE(GiveFingerprint(&a_, b_));
  ASSERT_TRUE(GiveFingerprint(&b_, a_));
  b_.ice->set_rtt(1500);  // no retransmission within 3 s
  b_.ice->SetWritable(true);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(log.Count(rtc::LS_INFO, "Caching DTLS ClientHello packet until DTLS is started."), 1);
  a_.ice->SetWritable(true);
  EXPECT_EQ(log.Count(rtc::LS_WARNING,
                      "Discarding cached DTLS ClientHello packet because we don't have the "
                      "server role."),
            1);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "Handling cached DTLS ClientHello packet."), 0);
}

// Received records are counted by their first body byte; malformed packets
// are dropped. The records here carry a version and epoch the TLS library
// discards, so only the counting shows.
TEST_F(DtlsTransportTest, CountsHandshakeRecordsAndDropsMalformedPackets) {
  auto record = [](uint8_t content_type, std::vector<uint8_t> body, int stated_len = -1) {
    std::vector<uint8_t> r = {content_type, 0x00, 0x00, 0x00, 0x05, 0, 0, 0, 0, 0, 0};
    const size_t len = stated_len >= 0 ? static_cast<size_t>(stated_len) : body.size();
    r.push_back(static_cast<uint8_t>(len >> 8));
    r.push_back(static_cast<uint8_t>(len & 0xFF));
    r.insert(r.end(), body.begin(), body.end());
    return r;
  };
  auto concat = [](std::vector<uint8_t> x, const std::vector<uint8_t>& y) {
    x.insert(x.end(), y.begin(), y.end());
    return x;
  };
  const std::vector<uint8_t> client_hello = record(22, {1, 0, 0, 0, 0, 0});
  const std::vector<uint8_t> server_hello_done = record(22, {14, 0, 0, 0});
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> packets;
    uint32_t client_hello, server_hello_done, other, overrun, short_header;
    std::vector<std::string> events;
    int failures;  // "Failed to handle DTLS packet." lines
  };
  const Case cases[] = {
      {"ChangeCipherSpec counts as a ClientHello", {record(20, {1})}, 1, 0, 0, 0, 0,
       {"dtls_client_hello"}, 0},
      {"second record runs past the end",
       {concat(record(22, {16, 0}), record(22, {14, 0, 0}, 40))}, 0, 1, 0, 1, 0, {}, 1},
      {"two ClientHellos in one packet", {concat(client_hello, client_hello), client_hello}, 3,
       0, 0, 0, 0, {}, 0},
      {"ClientHello and ServerHelloDone: one event per packet",
       {concat(client_hello, server_hello_done), record(23, {0x77})}, 1, 1, 1, 0, 0,
       {"dtls_client_hello", "dtls_server_hello"}, 0},
      {"header cut short", {concat(record(22, {11, 0}), {22, 0, 0, 0, 5})}, 0, 0, 0, 0, 1, {}, 1},
      {"record that ends at its header", {record(22, {})}, 0, 0, 0, 0, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a_ = Side();
    b_ = Side();
    Build(webrtc::CryptoOptions());
    ASSERT_TRUE(a_.dtls->set_local_certificate(a_.cert));
    ASSERT_TRUE(a_.dtls->set_dtls_role(rtc::SSL_SERVER));
    ASSERT_TRUE(GiveFingerprint(&a_, b_));
    a_.ice->SetWritable(true);
    ASSERT_EQ(a_.dtls->get_dtls_state(), DtlsState::kConnecting);
    events_.Clear();
    RtcLogCapture log(rtc::LS_INFO);
    for (const auto& p : c.packets) a_.ice->ReceiveNow(p);
    const HandshakeCounters& n = a_.dtls->handshake_counters();
    EXPECT_EQ(n.client_hello, c.client_hello);
    EXPECT_EQ(n.server_hello_done, c.server_hello_done);
    EXPECT_EQ(n.other, c.other);
    EXPECT_EQ(n.length_overrun, c.overrun);
    EXPECT_EQ(n.short_header, c.short_header);
    std::vector<std::string> names;
    for (const char* name : {"dtls_client_hello", "dtls_server_hello", "dtls_ckey_exchange",
                             "dtls_session_ticket"}) {
      for (size_t i = 0; i < events_.Named(name).size(); ++i) names.push_back(name);
    }
    EXPECT_EQ(names, c.events);
    EXPECT_EQ(log.Count(rtc::LS_ERROR, "Failed to handle DTLS packet."), c.failures);
    EXPECT_EQ(a_.dtls->get_dtls_state(), DtlsState::kConnecting) << "the library ignored them";
  }
}

TEST_F(DtlsTransportTest, HandshakeTimeoutFollowsTheIceRoundTrip) {
  const std::pair<int, int> table[] = {{10, 50}, {25, 50}, {400, 800}, {1500, 3000},
                                       {2000, 3000}, {0, 50}};
  for (const auto& [rtt, timeout] : table) {
    EXPECT_EQ(DtlsTransport::HandshakeTimeoutForRtt(rtt), timeout) << "rtt " << rtt;
  }
  RtcLogCapture log(rtc::LS_INFO);
  a_.ice->set_rtt(400);
  Configure(rtc::SSL_CLIENT, rtc::SSL_SERVER);
  ASSERT_TRUE(GiveFingerprint(&a_, b_));
  ASSERT_TRUE(GiveFingerprint(&b_, a_));
  a_.ice->SetWritable(true);
  b_.ice->SetWritable(true);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "configuring DTLS handshake timeout 800 based on ICE RTT 400"),
            1);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "no RTT estimate - using default DTLS handshake timeout"), 1);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "DtlsTransport[audio|1|__]: DTLS setup complete."), 2);
}

// A lost flight is sent again by the adapter's timer, run by the thread.
TEST_F(DtlsTransportTest, LostFirstFlightIsRetransmitted) {
  int dropped = 0;
  a_.ice->set_drop([&](const std::vector<uint8_t>& p) {
    if (dropped == 0 && p.size() > 13 && p[0] == 22 && p[13] == 1) {
      ++dropped;
      return true;
    }
    return false;
  });
  a_.ice->set_rtt(10);  // first retransmission after 50 ms
  Configure(rtc::SSL_CLIENT, rtc::SSL_SERVER);
  ASSERT_TRUE(GiveFingerprint(&a_, b_));
  ASSERT_TRUE(GiveFingerprint(&b_, a_));
  a_.ice->SetWritable(true);
  b_.ice->SetWritable(true);
  ASSERT_TRUE(BothConnected());
  EXPECT_EQ(dropped, 1);
}

TEST_F(DtlsTransportTest, ModeOneMutesWritableNoticesButNotReadyToSend) {
  Configure(rtc::SSL_CLIENT, rtc::SSL_SERVER);
  ASSERT_TRUE(GiveFingerprint(&a_, b_));
  ASSERT_TRUE(GiveFingerprint(&b_, a_));
  std::vector<int> modes;
  struct ModeListener : sigslot::has_slots<> {
    std::vector<int>* modes;
    void On(int m) { modes->push_back(m); }
  } mode_listener;
  mode_listener.modes = &modes;
  a_.dtls->rtp_transport_switched_event.connect(&mode_listener, &ModeListener::On);
  a_.dtls->notify_rtp_transport_switched(1);
  a_.ice->SetWritable(true);
  b_.ice->SetWritable(true);
  ASSERT_TRUE(BothConnected());
  EXPECT_EQ(modes, std::vector<int>{1});
  EXPECT_TRUE(a_.dtls->writable());
  EXPECT_GE(a_.listener.ready_events, 1);
  EXPECT_EQ(a_.listener.writable_events, 0);
  EXPECT_EQ(b_.listener.writable_events, 1);
}

TEST_F(DtlsTransportTest, SettersRefuseChangesOnceDtlsIsActive) {
  EXPECT_TRUE(a_.dtls->set_ssl_max_protocol_version(rtc::SSL_PROTOCOL_DTLS_12));
  ASSERT_TRUE(a_.dtls->set_local_certificate(a_.cert));
  EXPECT_TRUE(a_.dtls->is_dtls_active());
  EXPECT_TRUE(a_.dtls->set_local_certificate(a_.cert)) << "identical";
  EXPECT_FALSE(a_.dtls->set_local_certificate(b_.cert));
  EXPECT_EQ(a_.dtls->get_local_certificate(), a_.cert);
  EXPECT_FALSE(a_.dtls->set_ssl_max_protocol_version(rtc::SSL_PROTOCOL_DTLS_12));
  rtc::SSLRole role;
  EXPECT_FALSE(a_.dtls->get_dtls_role(&role));
  EXPECT_TRUE(a_.dtls->set_dtls_role(rtc::SSL_SERVER));
  EXPECT_TRUE(a_.dtls->set_dtls_role(rtc::SSL_CLIENT)) << "free before set-up";
  ASSERT_TRUE(GiveFingerprint(&a_, b_));
  EXPECT_TRUE(GiveFingerprint(&a_, b_)) << "identical fingerprint ignored";
  EXPECT_FALSE(a_.dtls->set_dtls_role(rtc::SSL_SERVER));
  EXPECT_TRUE(a_.dtls->set_dtls_role(rtc::SSL_CLIENT));
  EXPECT_EQ(a_.dtls->to_string(), "DtlsTransport[audio|1|__]");
  int suite = 0;
  EXPECT_FALSE(a_.dtls->get_srtp_crypto_suite(&suite)) << "not connected";

  EXPECT_EQ(a_.dtls->SetOption(rtc::Socket::OPT_RCVBUF, 4321), 0);
  EXPECT_EQ(a_.ice->last_option_value(), 4321);
}

TEST_F(DtlsTransportTest, SrtpKeyCacheAndSwitchNotices) {
  const std::vector<uint8_t> send = {1, 2, 3};
  const std::vector<uint8_t> recv = {4, 5};
  int suite = -1;
  std::vector<uint8_t> s;
  std::vector<uint8_t> r;
  a_.dtls->cache_srtp_keys(rtc::kSrtpAes128CmSha1_80, send, recv);
  EXPECT_FALSE(a_.dtls->get_cached_srtp_keys(&suite, &s, &r)) << "cache off";
  a_.dtls->set_srtp_key_cache_enabled(true);
  ASSERT_TRUE(a_.dtls->get_cached_srtp_keys(&suite, &s, &r));
  EXPECT_EQ(suite, 0) << "keys given while off were not kept";
  a_.dtls->cache_srtp_keys(rtc::kSrtpAes128CmSha1_80, send, recv);
  ASSERT_TRUE(a_.dtls->get_cached_srtp_keys(&suite, &s, &r));
  EXPECT_EQ(suite, rtc::kSrtpAes128CmSha1_80);
  EXPECT_EQ(s, send);
  EXPECT_EQ(r, recv);

  struct SwitchListener : sigslot::has_slots<> {
    DtlsTransportInternal* from = nullptr;
    DtlsTransportInternal* to = nullptr;
    void On(DtlsTransportInternal* f, DtlsTransportInternal* t) {
      from = f;
      to = t;
    }
  } listener;
  a_.dtls->transport_switch_event.connect(&listener, &SwitchListener::On);
  a_.dtls->notify_transport_switch(b_.dtls.get());
  EXPECT_EQ(listener.from, a_.dtls.get());
  EXPECT_EQ(listener.to, b_.dtls.get());
  EXPECT_FALSE(a_.dtls->is_in_use());
  a_.dtls->set_in_use(true);
  EXPECT_TRUE(a_.dtls->is_in_use());
}

// Keys held by the transport: none before a handshake or SDES, SDES keys as
// given, and none once the transport has failed. The destroyed notice
// reaches packet-transport listeners too.
TEST_F(DtlsTransportTest, SrtpKeysComeFromSdesOrTheHandshakeOnly) {
  int suite = -7;
  std::vector<uint8_t> send = {9};
  std::vector<uint8_t> recv = {9};
  EXPECT_FALSE(a_.dtls->HasSrtpKeys());
  EXPECT_FALSE(a_.dtls->GetSrtpKeys(&suite, &send, &recv));
  EXPECT_EQ(suite, -7);
  EXPECT_EQ(send, std::vector<uint8_t>{9});
  EXPECT_FALSE(a_.dtls->GetSrtpCryptoSuite(&suite)) << "not connected";

  const std::vector<uint8_t> k1(30, 0x11);
  const std::vector<uint8_t> k2(30, 0x22);
  ASSERT_TRUE(b_.dtls->SetSdesKeys(rtc::kSrtpAes128CmSha1_80, k1, k2));
  EXPECT_TRUE(b_.dtls->is_dtls_inactive());
  ASSERT_TRUE(b_.dtls->HasSrtpKeys());
  ASSERT_TRUE(b_.dtls->GetSrtpKeys(&suite, &send, &recv));
  EXPECT_EQ(suite, rtc::kSrtpAes128CmSha1_80);
  EXPECT_EQ(send, k1);
  EXPECT_EQ(recv, k2);

  // A transport with a certificate refuses SDES keys.
  ASSERT_TRUE(a_.dtls->set_local_certificate(a_.cert));
  EXPECT_FALSE(a_.dtls->SetSdesKeys(rtc::kSrtpAes128CmSha1_80, k1, k2));
  EXPECT_FALSE(a_.dtls->HasSrtpKeys());

  EXPECT_FALSE(a_.dtls->bound_to_controller());
  a_.dtls->set_bound_to_controller(true);
  EXPECT_TRUE(a_.dtls->bound_to_controller());

  struct Gone : sigslot::has_slots<> {
    std::vector<rtc::PacketTransportInternal*> seen;
    std::vector<int> switched;
    void OnGone(rtc::PacketTransportInternal* t) { seen.push_back(t); }
    void OnSwitched(int type) { switched.push_back(type); }
  } gone;
  b_.dtls->SignalTransportDestroyed.connect(&gone, &Gone::OnGone);
  b_.dtls->SignalTransportSwitched.connect(&gone, &Gone::OnSwitched);
  b_.dtls->notify_rtp_transport_switched(1);
  EXPECT_EQ(gone.switched, std::vector<int>{1});
  rtc::PacketTransportInternal* const raw = b_.dtls.get();
  b_.dtls.reset();
  EXPECT_EQ(gone.seen, std::vector<rtc::PacketTransportInternal*>{raw});
}

TEST(StreamInterfaceChannelTest, QueuesOnePacketAndWritesMessages) {
  rtc::AutoThread thread;
  InMemoryIceTransport ice("data", 1, &thread);
  StreamInterfaceChannel channel(&ice);
  int read_events = 0;
  struct Counter : sigslot::has_slots<> {
    int* n;
    void On(rtc::StreamInterface*, int events, int) {
      if (events & rtc::SE_READ) ++*n;
    }
  } counter;
  counter.n = &read_events;
  channel.SignalEvent.connect(&counter, &Counter::On);

  EXPECT_TRUE(channel.OnPacketReceived("first", 5));
  EXPECT_FALSE(channel.OnPacketReceived("second", 6)) << "queue of one";
  EXPECT_EQ(read_events, 1);
  char buf[3];
  size_t n = 0;
  int err = 0;
  ASSERT_EQ(channel.Read(buf, sizeof(buf), &n, &err), rtc::SR_SUCCESS);
  EXPECT_EQ(std::string(buf, n), "fir") << "a datagram is cut to the buffer";
  EXPECT_EQ(channel.Read(buf, sizeof(buf), &n, &err), rtc::SR_BLOCK);
  EXPECT_TRUE(channel.OnPacketReceived("second", 6));

  // Writes go out as messages and count as written even when the ICE
  // transport cannot send (DTLS retransmits).
  EXPECT_EQ(channel.Write("rec", 3, &n, &err), rtc::SR_SUCCESS);
  EXPECT_EQ(n, 3u);
  EXPECT_TRUE(ice.sent().empty());
  ice.SetWritable(true);
  EXPECT_EQ(channel.Write("rec", 3, &n, &err), rtc::SR_SUCCESS);
  ASSERT_EQ(ice.sent().size(), 1u);
  EXPECT_EQ(ice.sent()[0].media_kind, 4);
  EXPECT_EQ(ice.sent()[0].flags, 0);

  channel.Close();
  EXPECT_EQ(channel.Read(buf, sizeof(buf), &n, &err), rtc::SR_EOS);
  EXPECT_FALSE(channel.OnPacketReceived("late", 4));
}

TEST(NoOpDtlsTransportTest, ReportsConnectedAndCarriesNothing) {
  rtc::AutoThread thread;
  InMemoryIceTransport ice("video", 1, &thread);
  NoOpDtlsTransport noop(&ice, webrtc::CryptoOptions());
  EXPECT_EQ(noop.transport_name(), "video");
  EXPECT_FALSE(noop.writable());
  ice.SetWritable(true);
  ice.SetReceiving(true);
  ice.set_strong_writable(true);
  EXPECT_TRUE(noop.writable());
  EXPECT_TRUE(noop.receiving());
  EXPECT_TRUE(noop.is_strongly_writable());
  EXPECT_EQ(noop.get_dtls_state(), DtlsState::kConnected);
  EXPECT_TRUE(noop.is_dtls_active());
  EXPECT_EQ(noop.get_component(), -1);
  rtc::SSLRole role;
  EXPECT_FALSE(noop.get_dtls_role(&role));
  EXPECT_FALSE(noop.get_local_certificate());
  uint8_t keys[60];
  EXPECT_FALSE(noop.export_keying_material("x", nullptr, 0, false, keys, sizeof(keys)));
  EXPECT_TRUE(noop.set_remote_fingerprint("sha-256", keys, 32));
  EXPECT_TRUE(noop.is_in_use());
  EXPECT_EQ(noop.SendPacket("abc", 3, rtc::PacketOptions(), 0), 0);
  EXPECT_TRUE(ice.sent().empty());
  EXPECT_EQ(noop.SetOption(rtc::Socket::OPT_SNDBUF, 99), 0);
  EXPECT_EQ(ice.last_option_value(), 99);
}

}  // namespace
}  // namespace cricket
