// SRTP protection of 1200-byte RTP packets through the engine's SRTP
// transport against raw libsrtp 2 calls on the same keys, in one program.
// The transport runs are reported with "ratio_to_raw": raw CPU time per
// packet over the transport's (1.0 = as fast as raw libsrtp; the goal is >= 0.9).
//
// Protect: the transport's send path (copy into the packet buffer, protect,
// hand to the packet transport) against memcpy + srtp_protect.
// Round trip: protect, then unprotect on a second transport that hands the
// packet to a registered sink, against memcpy + srtp_protect +
// srtp_unprotect.
#include <benchmark/benchmark.h>
#include <srtp2/srtp.h>

#include <time.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/vexa/webrtc_impl/webrtc/pc/srtp_transport.h"
#include "webrtc/p2p/base/packet_transport_internal.h"
#include "webrtc/pc/srtp_session.h"
#include "webrtc/rtc_base/srtp_crypto_suite.h"

namespace {

constexpr size_t kBenchPacketSize = 1200;
constexpr uint32_t kBenchSsrc = 0x5eed;

std::vector<uint8_t> BenchKey(uint8_t seed) {
  std::vector<uint8_t> key(30);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(seed * 13 + i);
  return key;
}

void BenchWriteRtp(uint8_t* p, uint16_t seq) {
  p[0] = 0x80;
  p[1] = 96;
  p[2] = static_cast<uint8_t>(seq >> 8);
  p[3] = static_cast<uint8_t>(seq);
  std::memset(p + 4, 0, 4);
  p[8] = 0;
  p[9] = 0;
  p[10] = static_cast<uint8_t>(kBenchSsrc >> 8);
  p[11] = static_cast<uint8_t>(kBenchSsrc);
}

// CPU time of this thread: steady under a loaded machine.
double BenchThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::map<std::string, double>& RawNanosPerPacket() {
  static std::map<std::string, double> rates;
  return rates;
}

void Record(benchmark::State& state, const std::string& shape, bool raw, double seconds) {
  const double per_packet = seconds * 1e9 / static_cast<double>(state.iterations());
  state.counters["ns_per_packet"] = per_packet;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBenchPacketSize));
  if (raw) {
    RawNanosPerPacket()[shape] = per_packet;
  } else if (auto it = RawNanosPerPacket().find(shape); it != RawNanosPerPacket().end()) {
    state.counters["ratio_to_raw"] = it->second / per_packet;
  }
}

srtp_t RawSession(bool send, const std::vector<uint8_t>& key) {
  cricket::InitSrtpLibrary();
  srtp_policy_t policy;
  std::memset(&policy, 0, sizeof(policy));
  srtp_crypto_policy_set_from_profile_for_rtp(&policy.rtp, srtp_profile_aes128_cm_sha1_80);
  srtp_crypto_policy_set_from_profile_for_rtcp(&policy.rtcp, srtp_profile_aes128_cm_sha1_80);
  policy.ssrc.type = send ? ssrc_any_outbound : ssrc_any_inbound;
  policy.key = const_cast<uint8_t*>(key.data());
  policy.window_size = 1024;
  policy.allow_repeat_tx = 1;
  srtp_t session = nullptr;
  srtp_create(&session, &policy);
  return session;
}

// Hands every packet it is given to the receiving transport, if any.
class BenchPacketTransport : public rtc::PacketTransportInternal {
 public:
  explicit BenchPacketTransport(webrtc::RtpTransport* receiver) : receiver_(receiver) {}
  const std::string& transport_name() const override { return name_; }
  bool writable() const override { return true; }
  bool receiving() const override { return true; }
  int SendPacket(const char* data, size_t len, const rtc::PacketOptions&, int) override {
    if (receiver_) receiver_->OnReadPacket(this, data, len, -1, 0);
    benchmark::DoNotOptimize(data);
    return static_cast<int>(len);
  }
  int SetOption(rtc::Socket::Option, int) override { return 0; }
  int GetError() override { return 0; }

 private:
  std::string name_ = "bench";
  webrtc::RtpTransport* receiver_;
};

class BenchSink : public vexa::RtpPacketSinkInterface {
 public:
  void OnRtpPacket(std::unique_ptr<vexa::VXNetRtpPacketReceived> packet) override {
    ++received;
    benchmark::DoNotOptimize(packet.get());
  }
  bool AcceptsSsrc(uint32_t) const override { return true; }
  int64_t received = 0;
};

void BM_RawProtect(benchmark::State& state) {
  const std::vector<uint8_t> key = BenchKey(1);
  srtp_t send = RawSession(true, key);
  std::vector<uint8_t> source(kBenchPacketSize, 0x33);
  std::vector<uint8_t> buffer(kBenchPacketSize + SRTP_MAX_TRAILER_LEN);
  uint16_t seq = 0;
  const double start = BenchThreadSeconds();
  for (auto _ : state) {
    BenchWriteRtp(source.data(), ++seq);
    std::memcpy(buffer.data(), source.data(), kBenchPacketSize);
    int len = static_cast<int>(kBenchPacketSize);
    if (srtp_protect(send, buffer.data(), &len) != srtp_err_status_ok) state.SkipWithError("protect");
    benchmark::DoNotOptimize(buffer.data());
  }
  Record(state, "protect", true,
         BenchThreadSeconds() - start);
  srtp_dealloc(send);
}

void BM_TransportProtect(benchmark::State& state) {
  const std::vector<uint8_t> key = BenchKey(1);
  const std::vector<uint8_t> peer = BenchKey(2);
  webrtc::SrtpTransport transport(true);
  BenchPacketTransport wire(nullptr);
  transport.SetRtpPacketTransport(&wire);
  transport.SetRtpParams(rtc::kSrtpAes128CmSha1_80, key.data(), 30, {}, rtc::kSrtpAes128CmSha1_80,
                         peer.data(), 30, {});
  std::vector<uint8_t> source(kBenchPacketSize, 0x33);
  uint16_t seq = 0;
  const rtc::PacketOptions options;
  const double start = BenchThreadSeconds();
  for (auto _ : state) {
    BenchWriteRtp(source.data(), ++seq);
    rtc::CopyOnWriteBuffer packet(source.data(), kBenchPacketSize, kBenchPacketSize + 16);
    if (!transport.SendRtpPacket(&packet, options, 0)) state.SkipWithError("send");
  }
  Record(state, "protect", false,
         BenchThreadSeconds() - start);
}

void BM_RawRoundTrip(benchmark::State& state) {
  const std::vector<uint8_t> key = BenchKey(1);
  srtp_t send = RawSession(true, key);
  srtp_t recv = RawSession(false, key);
  std::vector<uint8_t> source(kBenchPacketSize, 0x33);
  std::vector<uint8_t> buffer(kBenchPacketSize + SRTP_MAX_TRAILER_LEN);
  uint16_t seq = 0;
  const double start = BenchThreadSeconds();
  for (auto _ : state) {
    BenchWriteRtp(source.data(), ++seq);
    std::memcpy(buffer.data(), source.data(), kBenchPacketSize);
    int len = static_cast<int>(kBenchPacketSize);
    if (srtp_protect(send, buffer.data(), &len) != srtp_err_status_ok ||
        srtp_unprotect(recv, buffer.data(), &len) != srtp_err_status_ok) {
      state.SkipWithError("round trip");
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  Record(state, "round_trip", true,
         BenchThreadSeconds() - start);
  srtp_dealloc(send);
  srtp_dealloc(recv);
}

void BM_TransportRoundTrip(benchmark::State& state) {
  const std::vector<uint8_t> key = BenchKey(1);
  const std::vector<uint8_t> peer = BenchKey(2);
  const int cs = rtc::kSrtpAes128CmSha1_80;
  webrtc::SrtpTransport sender(true);
  webrtc::SrtpTransport receiver(true);
  BenchPacketTransport wire(&receiver);
  BenchPacketTransport back(nullptr);
  sender.SetRtpPacketTransport(&wire);
  receiver.SetRtpPacketTransport(&back);
  sender.SetRtpParams(cs, key.data(), 30, {}, cs, peer.data(), 30, {});
  receiver.SetRtpParams(cs, peer.data(), 30, {}, cs, key.data(), 30, {});
  BenchSink sink;
  vexa::RtpDemuxerCriteria criteria;
  criteria.ssrcs.insert(kBenchSsrc);
  receiver.RegisterRtpDemuxerSink(criteria, &sink);
  std::vector<uint8_t> source(kBenchPacketSize, 0x33);
  uint16_t seq = 0;
  const rtc::PacketOptions options;
  const double start = BenchThreadSeconds();
  for (auto _ : state) {
    BenchWriteRtp(source.data(), ++seq);
    rtc::CopyOnWriteBuffer packet(source.data(), kBenchPacketSize, kBenchPacketSize + 16);
    if (!sender.SendRtpPacket(&packet, options, 0)) state.SkipWithError("send");
  }
  Record(state, "round_trip", false,
         BenchThreadSeconds() - start);
  if (sink.received != static_cast<int64_t>(state.iterations())) state.SkipWithError("lost");
}

}  // namespace

BENCHMARK(BM_RawProtect);
BENCHMARK(BM_TransportProtect);
BENCHMARK(BM_RawRoundTrip);
BENCHMARK(BM_TransportRoundTrip);

BENCHMARK_MAIN();
