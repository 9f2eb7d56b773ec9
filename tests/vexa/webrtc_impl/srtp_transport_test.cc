// The SRTP transport: SDES keys, protection on send, unprotection on
// receive with failures dropped and counted, re-keying and resets.
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "rtc/util/base64.h"
#include "src/vexa/webrtc_impl/webrtc/pc/srtp_transport.h"
#include "tests/fakes/rtc_log_capture.h"
#include "tests/vexa/webrtc_impl/transport_test_support.h"
#include "webrtc/rtc_base/srtp_crypto_suite.h"

namespace webrtc {
namespace {

std::string InlineKey(size_t bytes, char seed) {
  std::string key;
  for (size_t i = 0; i < bytes; ++i) key.push_back(static_cast<char>(seed + i));
  return "inline:" + vedodado::Base64Encode(key);
}

cricket::CryptoParams Crypto(const std::string& suite, const std::string& key_params) {
  cricket::CryptoParams c;
  c.tag = 1;
  c.cipher_suite = suite;
  c.key_params = key_params;
  return c;
}

struct Watch : sigslot::has_slots<> {
  std::vector<int> srtp_failures;
  std::vector<int> srtcp_failures;
  std::vector<bool> writable;
  std::vector<std::vector<uint8_t>> rtcp;
  void OnSrtp(int n) { srtp_failures.push_back(n); }
  void OnSrtcp(int n) { srtcp_failures.push_back(n); }
  void OnWritable(bool w) { writable.push_back(w); }
  void OnRtcp(rtc::CopyOnWriteBuffer* p, int64_t) {
    rtcp.emplace_back(p->cdata(), p->cdata() + p->size());
  }
  void Attach(SrtpTransport* t) {
    t->SignalSrtpUnprotectFailed.connect(this, &Watch::OnSrtp);
    t->SignalSrtcpUnprotectFailed.connect(this, &Watch::OnSrtcp);
    t->SignalWritableState.connect(this, &Watch::OnWritable);
    t->SignalRtcpPacketReceived.connect(this, &Watch::OnRtcp);
  }
};

const char kSuite80[] = "AES_CM_128_HMAC_SHA1_80";

TEST(SrtpTransportSdesTest, KeyParamsAreCheckedStrictly) {
  struct Case {
    const char* name;
    std::string suite;
    std::string key_params;
    RTCErrorType expected;
    const char* message;
  };
  std::string unpadded = InlineKey(29, 'a');
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
  const Case cases[] = {
      {"30 bytes", kSuite80, InlineKey(30, 'a'), RTCErrorType::NONE, ""},
      {"29 bytes", kSuite80, InlineKey(29, 'a'), RTCErrorType::INVALID_PARAMETER,
       "Failed to parse the crypto key params"},
      {"31 bytes", kSuite80, InlineKey(31, 'a'), RTCErrorType::INVALID_PARAMETER,
       "Failed to parse the crypto key params"},
      {"no inline:", kSuite80, InlineKey(30, 'a').substr(7), RTCErrorType::INVALID_PARAMETER,
       "Failed to parse the crypto key params"},
      {"no padding", kSuite80, unpadded, RTCErrorType::INVALID_PARAMETER,
       "Failed to parse the crypto key params"},
      {"trailing data", kSuite80, InlineKey(30, 'a') + "|2^31", RTCErrorType::INVALID_PARAMETER,
       "Failed to parse the crypto key params"},
      {"unknown suite", "AES_CM_256_NONE", InlineKey(30, 'a'), RTCErrorType::INVALID_PARAMETER,
       "Invalid SRTP crypto suite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SrtpTransport transport(true);
    const RTCError error = transport.SetSrtpSendKey(Crypto(c.suite, c.key_params));
    EXPECT_EQ(error.type(), c.expected);
    EXPECT_EQ(std::string(error.message()), c.message);
    EXPECT_FALSE(transport.IsSrtpActive()) << "one direction keys nothing";
  }
}

TEST(SrtpTransportSdesTest, OneShotPerDirectionAndOneSuite) {
  SrtpTransport transport(true);
  ASSERT_TRUE(transport.SetSrtpSendKey(Crypto(kSuite80, InlineKey(30, 'a'))).ok());
  EXPECT_EQ(transport.SetSrtpSendKey(Crypto(kSuite80, InlineKey(30, 'b'))).type(),
            RTCErrorType::UNSUPPORTED_OPERATION);
  const RTCError other_suite =
      transport.SetSrtpReceiveKey(Crypto("AES_CM_128_HMAC_SHA1_32", InlineKey(30, 'b')));
  EXPECT_EQ(other_suite.type(), RTCErrorType::UNSUPPORTED_OPERATION);
  EXPECT_EQ(std::string(other_suite.message()),
            "The send key and receive key must have the same cipher suite.");
  ASSERT_TRUE(transport.SetSrtpReceiveKey(Crypto(kSuite80, InlineKey(30, 'b'))).ok());
  EXPECT_TRUE(transport.IsSrtpActive());
  EXPECT_EQ(transport.SetSrtpReceiveKey(Crypto(kSuite80, InlineKey(30, 'b'))).type(),
            RTCErrorType::UNSUPPORTED_OPERATION);
}

// Two transports keyed by SDES over linked packet transports.
class SrtpPairTest : public ::testing::Test {
 protected:
  SrtpPairTest() : wire_a_("audio"), wire_b_("audio"), a_(true), b_(true) {
    wire_a_.LinkTo(&wire_b_);
    wire_b_.LinkTo(&wire_a_);
    a_.SetRtpPacketTransport(&wire_a_);
    b_.SetRtpPacketTransport(&wire_b_);
    watch_b_.Attach(&b_);
    EXPECT_TRUE(b_.RegisterRtpDemuxerSink(corvane_test::SsrcCriteria(0x1234), &sink_b_));
  }
  void Key() {
    ASSERT_TRUE(a_.SetSrtpSendKey(Crypto(kSuite80, InlineKey(30, 'a'))).ok());
    ASSERT_TRUE(a_.SetSrtpReceiveKey(Crypto(kSuite80, InlineKey(30, 'b'))).ok());
    ASSERT_TRUE(b_.SetSrtpSendKey(Crypto(kSuite80, InlineKey(30, 'b'))).ok());
    ASSERT_TRUE(b_.SetSrtpReceiveKey(Crypto(kSuite80, InlineKey(30, 'a'))).ok());
  }
  bool SendRtp(SrtpTransport* t, uint16_t seq) {
    const std::vector<uint8_t> p =
        corvane_test::MakeRtpPacket(seq, 0x1234, 100, static_cast<uint8_t>(seq));
    rtc::CopyOnWriteBuffer buffer(p.data(), p.size());
    return t->SendRtpPacket(&buffer, rtc::PacketOptions(), 0);
  }

  corvane_test::FakePacketTransport wire_a_;
  corvane_test::FakePacketTransport wire_b_;
  SrtpTransport a_;
  SrtpTransport b_;
  corvane_test::RecordingSink sink_b_;
  Watch watch_b_;
};

TEST_F(SrtpPairTest, InactiveTransportSendsNothingAndDropsEverything) {
  corvane_test::RtcLogCapture log(rtc::LS_WARNING);
  wire_a_.SetWritable(true);
  wire_b_.SetWritable(true);
  EXPECT_FALSE(a_.IsWritable(false));
  EXPECT_FALSE(SendRtp(&a_, 1));
  EXPECT_TRUE(wire_a_.sent().empty());
  EXPECT_EQ(log.Count(rtc::LS_ERROR,
                      "Failed to send the packet because SRTP transport is inactive."),
            1);
  wire_b_.Receive(corvane_test::MakeRtpPacket(1, 0x1234), -1);
  wire_b_.Receive(corvane_test::MakeRtcpSenderReport(0x1234), -1);
  EXPECT_TRUE(sink_b_.seqs.empty());
  EXPECT_TRUE(watch_b_.rtcp.empty());
  EXPECT_EQ(log.Count(rtc::LS_WARNING, "Inactive SRTP transport received an RTP packet. Drop it."),
            1);
  EXPECT_EQ(log.Count(rtc::LS_WARNING,
                      "Inactive SRTP transport received an RTCP packet. Drop it."),
            1);
}

TEST_F(SrtpPairTest, ProtectedBothWaysAndTamperedPacketsAreDroppedAndCounted) {
  wire_a_.SetWritable(true);
  wire_b_.SetWritable(true);
  Key();
  EXPECT_TRUE(a_.IsWritable(false));
  // The packet transport's writable notice came before the keys.
  EXPECT_EQ(watch_b_.writable, (std::vector<bool>{false, true}));
  ASSERT_TRUE(SendRtp(&a_, 1));
  ASSERT_EQ(wire_a_.sent().size(), 1u);
  EXPECT_EQ(wire_a_.sent()[0].size(), 12u + 100u + 10u) << "80-bit tag";
  EXPECT_EQ(wire_a_.sent_flags()[0] & 1, 1) << "beside DTLS";
  EXPECT_NE(std::vector<uint8_t>(wire_a_.sent()[0].begin() + 12, wire_a_.sent()[0].begin() + 112),
            std::vector<uint8_t>(100, 1))
      << "payload encrypted on the wire";
  ASSERT_EQ(sink_b_.seqs, std::vector<uint16_t>{1});
  EXPECT_EQ(sink_b_.payloads[0], std::vector<uint8_t>(100, 1));

  const std::vector<uint8_t> sr = corvane_test::MakeRtcpSenderReport(0x1234);
  rtc::CopyOnWriteBuffer rtcp(sr.data(), sr.size());
  ASSERT_TRUE(a_.SendRtcpPacket(&rtcp, rtc::PacketOptions(), 0));
  ASSERT_EQ(watch_b_.rtcp.size(), 1u);
  EXPECT_EQ(watch_b_.rtcp[0], sr);

  corvane_test::RtcLogCapture log(rtc::LS_ERROR);
  std::vector<uint8_t> tampered = wire_a_.sent()[0];
  tampered[40] ^= 0x01;
  for (int i = 0; i < 3; ++i) wire_b_.Receive(tampered, -1);
  std::vector<uint8_t> bad_rtcp = wire_a_.sent()[1];
  bad_rtcp[9] ^= 0x01;
  wire_b_.Receive(bad_rtcp, -1);
  EXPECT_EQ(sink_b_.seqs.size(), 1u) << "nothing tampered reaches the sink";
  EXPECT_EQ(watch_b_.rtcp.size(), 1u);
  EXPECT_EQ(watch_b_.srtp_failures, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(watch_b_.srtcp_failures, std::vector<int>{1});
  EXPECT_EQ(b_.srtp_failure_count(), 3);
  // At most one failure line a second, and no key material in any line.
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "Failed to unprotect RTP packet: size=122, seqnum=1, "
                                     "SSRC=4660, previous failure count: 0"),
            1);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, "Failed to unprotect"), 1);
  EXPECT_FALSE(log.Contains(InlineKey(30, 'a').substr(7)));
  // A replayed genuine packet is dropped as well.
  wire_b_.Receive(wire_a_.sent()[0], -1);
  EXPECT_EQ(sink_b_.seqs.size(), 1u);
  EXPECT_EQ(b_.srtp_failure_count(), 4);
}

TEST_F(SrtpPairTest, RekeyingResetsAndRouteOverhead) {
  corvane_test::RtcLogCapture log(rtc::LS_INFO);
  wire_a_.SetWritable(true);
  const std::vector<uint8_t> k1(30, 1);
  const std::vector<uint8_t> k2(30, 2);
  const int cs = rtc::kSrtpAes128CmSha1_80;
  ASSERT_TRUE(a_.SetRtpParams(cs, k1.data(), 30, {}, cs, k2.data(), 30, {}));
  ASSERT_TRUE(a_.SetRtpParams(cs, k2.data(), 30, {}, cs, k1.data(), 30, {}));
  EXPECT_EQ(log.Count(rtc::LS_INFO, "SRTP activated with negotiated parameters: send "
                                    "cipher_suite 1 recv cipher_suite 1"),
            1);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "SRTP updated with negotiated parameters"), 1);

  struct RouteWatch : sigslot::has_slots<> {
    std::vector<int> overheads;
    void On(std::optional<rtc::NetworkRoute> r) { overheads.push_back(r ? r->packet_overhead : -1); }
  } routes;
  a_.SignalNetworkRouteChanged.connect(&routes, &RouteWatch::On);
  rtc::NetworkRoute route;
  route.packet_overhead = 28;
  wire_a_.SetRoute(route);
  a_.ResetParams();
  EXPECT_FALSE(a_.IsSrtpActive());
  wire_a_.SetRoute(route);
  EXPECT_EQ(routes.overheads, (std::vector<int>{38, 28}));

  // A failing key on first keying leaves the transport inactive.
  SrtpTransport c(true);
  EXPECT_FALSE(c.SetRtpParams(cs, k1.data(), 30, {}, cs, k1.data(), 29, {}));
  EXPECT_FALSE(c.IsSrtpActive());

  // Separate SRTCP sessions: once until the next reset.
  SrtpTransport d(false);
  ASSERT_TRUE(d.SetRtpParams(cs, k1.data(), 30, {}, cs, k2.data(), 30, {}));
  ASSERT_TRUE(d.SetRtcpParams(cs, k1.data(), 30, {}, cs, k2.data(), 30, {}));
  EXPECT_FALSE(d.SetRtcpParams(cs, k1.data(), 30, {}, cs, k2.data(), 30, {}));
  d.ResetParams();
  EXPECT_TRUE(d.SetRtcpParams(cs, k1.data(), 30, {}, cs, k2.data(), 30, {}));
}

}  // namespace
}  // namespace webrtc
