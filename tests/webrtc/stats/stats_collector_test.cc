// The statistics collector over a host double: the request cache and its
// lifetime, requests that share a gathering, the cut to one sender or
// receiver, the audio-level kinds, data-channel counting, and the records
// of the two production passes (transports, candidates and pairs,
// certificates, codecs, machine load, every stream's track and RTP records)
// with their ids.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/engine/config/vx_global_context.h"
#include "src/vexa/engine/vx_report_manager.h"
#include "src/vexa/engine/webrtc/pc/rtc_stats_collector.h"
#include "src/vexa/engine/webrtc/pc/rtp_sender.h"
#include "webrtc/api/rtp_receiver_interface.h"
#include "webrtc/api/rtp_sender_interface.h"
#include "webrtc/api/stats/rtc_stats_report.h"
#include "webrtc/api/stats/rtcstats_objects.h"
#include "webrtc/rtc_base/ref_counted_object.h"
#include "webrtc/rtc_base/rtc_certificate.h"
#include "webrtc/rtc_base/ssl_identity.h"
#include "webrtc/rtc_base/thread.h"
#include "webrtc/rtc_base/trace_event.h"

namespace webrtc {
namespace {

class CollectorHostDouble : public RTCStatsCollectorHost {
 public:
  CollectorHostDouble() : network_(rtc::Thread::Create()) {
    network_->SetName("collector_network", nullptr);
    network_->Start();
  }
  rtc::Thread* signaling_thread() const override { return rtc::Thread::Current(); }
  rtc::Thread* worker_thread() const override { return network_.get(); }
  rtc::Thread* network_thread() const override { return network_.get(); }
  std::set<std::string> GetTransportNamesInternal() override { return names; }
  std::map<std::string, cricket::TransportStats> GetTransportStatsByNames(
      const std::set<std::string>& asked) override {
    network_calls += network_->IsCurrent() ? 1 : 0;
    std::map<std::string, cricket::TransportStats> out;
    for (const auto& [name, stats] : transports) {
      if (asked.count(name)) out[name] = stats;
    }
    return out;
  }
  bool GetLocalCertificate(const std::string& name,
                           rtc::scoped_refptr<rtc::RTCCertificate>* certificate) override {
    auto it = local_certificates.find(name);
    if (it == local_certificates.end()) return false;
    *certificate = it->second;
    return true;
  }
  std::unique_ptr<rtc::SSLCertChain> GetRemoteSSLCertChain(const std::string& name) override {
    auto it = remote_chains.find(name);
    return it == remote_chains.end() ? nullptr : it->second->Clone();
  }
  std::vector<rtc::scoped_refptr<DataChannelInterface>> ListDataChannels() override { return {}; }

  std::set<std::string> names;
  std::map<std::string, cricket::TransportStats> transports;
  std::map<std::string, rtc::scoped_refptr<rtc::RTCCertificate>> local_certificates;
  std::map<std::string, std::unique_ptr<rtc::SSLCertChain>> remote_chains;
  int network_calls = 0;

 private:
  std::unique_ptr<rtc::Thread> network_;
};

// A collector whose clocks the test sets and whose passes it counts.
class TestCollector : public RTCStatsCollector {
 public:
  TestCollector(RTCStatsCollectorHost* host, int64_t lifetime) : RTCStatsCollector(host, lifetime) {}
  int64_t MonotonicMicros() const override { return monotonic_us; }
  int64_t WallClockMicros() const override { return wall_us; }
  void ProduceSignalingThreadStats(int64_t timestamp_us) override {
    ++gatherings;
    RTCStatsCollector::ProduceSignalingThreadStats(timestamp_us);
  }
  int64_t monotonic_us = 1000000;
  int64_t wall_us = 1700000000000000;
  int gatherings = 0;
};

class ReportCatcher : public RTCStatsCollectorCallback {
 public:
  void OnStatsReady(const rtc::scoped_refptr<const RTCStatsReport>& report) override {
    reports.push_back(report);
  }
  std::vector<rtc::scoped_refptr<const RTCStatsReport>> reports;
};

class StatsCollectorTest : public ::testing::Test {
 protected:
  StatsCollectorTest()
      : collector_(new rtc::RefCountedObject<TestCollector>(&host_, 50000)),
        store_(&context_) {}
  ~StatsCollectorTest() override { collector_->WaitForPendingGathering(); }

  RTCStatsCollector::Snapshot Snapshot() {
    RTCStatsCollector::Snapshot s;
    s.report_manager = &store_;
    s.local_audio_tracks = local_audio;
    s.local_video_tracks = local_video;
    s.remote_audio_tracks = remote_audio;
    s.remote_video_tracks = remote_video;
    return s;
  }
  rtc::scoped_refptr<ReportCatcher> Catcher() {
    return rtc::scoped_refptr<ReportCatcher>(new rtc::RefCountedObject<ReportCatcher>());
  }
  // Serves the signaling thread until `n` reports reached `catcher`.
  void WaitReports(ReportCatcher* catcher, size_t n) {
    for (int i = 0; i < 2000 && catcher->reports.size() < n; ++i) {
      rtc::Thread::Current()->ProcessMessages(1);
    }
    ASSERT_EQ(catcher->reports.size(), n);
  }

  rtc::AutoThread signaling_;
  CollectorHostDouble host_;
  rtc::scoped_refptr<TestCollector> collector_;
  vexa::VXGlobalContext context_;
  vexa::VXReportManager store_;
  std::vector<StreamInfoEntry> local_audio;
  std::vector<StreamInfoEntry> local_video;
  std::vector<StreamInfoEntry> remote_audio;
  std::vector<StreamInfoEntry> remote_video;
};

TEST_F(StatsCollectorTest, CachedReportsStayFreshForTheLifetimeCountedFromTheGatheringsStart) {
  auto first = Catcher();
  collector_->GetStatsReport(first, Snapshot());
  WaitReports(first.get(), 1);
  EXPECT_EQ(collector_->gatherings, 1);
  EXPECT_EQ(first->reports[0]->timestamp_us(), collector_->wall_us);

  struct Case {
    int64_t after_start_us;
    bool from_cache;
  };
  const int64_t start = collector_->monotonic_us;
  for (const Case& c : {Case{10000, true}, Case{50000, true}, Case{50001, false}}) {
    SCOPED_TRACE(c.after_start_us);
    collector_->monotonic_us = start + c.after_start_us;
    const int before = collector_->gatherings;
    auto catcher = Catcher();
    collector_->GetStatsReport(catcher, Snapshot());
    if (c.from_cache) {
      EXPECT_TRUE(catcher->reports.empty()) << "a cached answer never runs inside the call";
      WaitReports(catcher.get(), 1);
      EXPECT_EQ(catcher->reports[0].get(), first->reports[0].get());
      EXPECT_EQ(collector_->gatherings, before);
    } else {
      WaitReports(catcher.get(), 1);
      EXPECT_EQ(collector_->gatherings, before + 1);
    }
  }
  // Dropping the cache makes the next request gather even within 50 ms.
  const int before = collector_->gatherings;
  collector_->ClearCachedReport();
  auto again = Catcher();
  collector_->GetStatsReport(again, Snapshot());
  WaitReports(again.get(), 1);
  EXPECT_EQ(collector_->gatherings, before + 1);
}

TEST_F(StatsCollectorTest, RequestsDuringAGatheringShareItsReportInArrivalOrder) {
  std::vector<int> order;
  class Ordered : public RTCStatsCollectorCallback {
   public:
    Ordered(std::vector<int>* order, int n) : order_(order), n_(n) {}
    void OnStatsReady(const rtc::scoped_refptr<const RTCStatsReport>& report) override {
      order_->push_back(n_);
      last = report;
    }
    rtc::scoped_refptr<const RTCStatsReport> last;

   private:
    std::vector<int>* order_;
    int n_;
  };
  std::vector<rtc::scoped_refptr<Ordered>> callbacks;
  for (int i = 0; i < 3; ++i) {
    callbacks.emplace_back(new rtc::RefCountedObject<Ordered>(&order, i));
    collector_->GetStatsReport(callbacks.back(), Snapshot());
  }
  for (int i = 0; i < 2000 && order.size() < 3; ++i) rtc::Thread::Current()->ProcessMessages(1);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(collector_->gatherings, 1);
  EXPECT_EQ(callbacks[0]->last.get(), callbacks[2]->last.get());
  EXPECT_EQ(host_.network_calls, 1) << "the transports are asked on the network thread";
}

TEST_F(StatsCollectorTest, WithoutAStatisticsStoreTheAnswerIsEmptyAndImmediate) {
  auto catcher = Catcher();
  RTCStatsCollector::Snapshot none;
  collector_->GetStatsReport(catcher, none);
  ASSERT_EQ(catcher->reports.size(), 1u) << "answered inside the call";
  EXPECT_EQ(catcher->reports[0]->size(), 0u);
  EXPECT_EQ(collector_->gatherings, 0);
}

TEST_F(StatsCollectorTest, OnlyTheTwoAudioLevelKindsAreAnswered) {
  local_audio.push_back({7, "s", "mic", "audio", 1111, false});
  vexa::AudioSendStreamSnapshot audio;
  store_.StoreAudioSendSnapshot(7, audio);
  for (const char* kind : {"audio-level", "local-audio-level", "AUDIO-LEVEL", ""}) {
    SCOPED_TRACE(kind);
    auto catcher = Catcher();
    collector_->GetQuillStatsReport(kind, catcher, Snapshot());
    for (int i = 0; i < 20; ++i) rtc::Thread::Current()->ProcessMessages(1);
    const bool answered = std::string(kind) == "audio-level" ||
                          std::string(kind) == "local-audio-level";
    EXPECT_EQ(catcher->reports.size(), answered ? 1u : 0u);
  }
  EXPECT_EQ(collector_->gatherings, 0) << "audio levels do not gather";
}

TEST_F(StatsCollectorTest, DataChannelsCountOnlyAfterOpening) {
  int channel_a = 0;
  int channel_b = 0;
  auto* a = reinterpret_cast<DataChannelInterface*>(&channel_a);
  auto* b = reinterpret_cast<DataChannelInterface*>(&channel_b);
  host_.SignalDataChannelClosed(a);  // closed before it opened
  EXPECT_EQ(collector_->data_channels_closed(), 0u);
  host_.SignalDataChannelOpened(a);
  host_.SignalDataChannelClosed(a);
  host_.SignalDataChannelOpened(b);
  EXPECT_EQ(collector_->data_channels_opened(), 2u);
  EXPECT_EQ(collector_->data_channels_closed(), 1u);
  auto catcher = Catcher();
  collector_->GetStatsReport(catcher, Snapshot());
  WaitReports(catcher.get(), 1);
  const auto* pc = catcher->reports[0]->Get("RTCPeerConnection");
  ASSERT_NE(pc, nullptr);
  const auto& record = static_cast<const RTCPeerConnectionStats&>(*pc);
  EXPECT_EQ(*record.dataChannelsOpened, 2u);
  EXPECT_EQ(*record.dataChannelsClosed, 1u);
}

TEST(StatsCollectorNames, IdentifierAndNameFunctions) {
  EXPECT_EQ(PackDecimalQuad(20, 30, 40, 5), 2030405u);
  EXPECT_EQ(PackDecimalQuad(9999, 999, 999, 99), 0u);
  EXPECT_EQ(PackDecimalQuad(10000, 1000, 1000, 100), 1010101u);
  EXPECT_EQ(CandidateTypeName("local"), "host");
  EXPECT_EQ(CandidateTypeName("stun"), "srflx");
  EXPECT_EQ(CandidateTypeName("relay"), "relay");
  EXPECT_FALSE(CandidateTypeName("host"));
  EXPECT_EQ(DataChannelStateName(1), "open");
  EXPECT_FALSE(DataChannelStateName(4));
  EXPECT_EQ(TrackStatsId("sender", 3), "RTCMediaStreamTrack_sender_3");
  RtpCodecParameters opus;
  opus.name = "opus";
  opus.kind = cricket::MEDIA_TYPE_AUDIO;
  opus.payload_type = 111;
  opus.clock_rate = 48000;
  auto codec = CodecStatsFromCodecParameters(5, "audio_sender4", false, opus);
  EXPECT_EQ(codec->id(), "RTCCodec_audio_sender4_Outbound_111");
  EXPECT_EQ(*codec->mimeType, "audio/opus");
  EXPECT_EQ(*codec->clockRate, 48000u);
  RtpCodecParameters h264;
  h264.name = "H264";
  h264.kind = cricket::MEDIA_TYPE_VIDEO;
  h264.payload_type = 96;
  auto inbound = CodecStatsFromCodecParameters(5, "video_receiver9", true, h264);
  EXPECT_EQ(inbound->id(), "RTCCodec_video_receiver9_Inbound_96");
  EXPECT_FALSE(inbound->clockRate.is_defined());
}

// One component's connection between two candidates.
cricket::ConnectionInfo CollectorConnection(const std::string& local_id, const std::string& remote_id,
                                            rtc::AdapterType network, bool best) {
  cricket::ConnectionInfo c;
  c.local_candidate.set_id(local_id);
  c.local_candidate.set_address(rtc::SocketAddress("10.0.0.1", 5000));
  c.local_candidate.set_protocol("udp");
  c.local_candidate.set_type("relay");
  c.local_candidate.set_relay_protocol("tcp");
  c.local_candidate.set_network_type(network);
  c.local_candidate.set_priority(100);
  c.remote_candidate.set_id(remote_id);
  c.remote_candidate.set_address(rtc::SocketAddress("2001:db8::1", 6000));
  c.remote_candidate.set_protocol("udp");
  c.remote_candidate.set_type("relay");
  c.remote_candidate.set_relay_protocol("tcp");
  c.best_connection = best;
  c.state = cricket::IceCandidatePairState::SUCCEEDED;
  c.sent_total_bytes = 1000;
  c.recv_total_bytes = 2000;
  c.sent_bytes_second = 128000;
  c.recv_bytes_second = 64000;
  c.sent_ping_requests_total = 10;
  c.sent_ping_requests_before_first_response = 3;
  c.total_round_trip_time_ms = 250;
  return c;
}

TEST_F(StatsCollectorTest, NetworkPassDescribesTransportsPairsCandidatesAndCertificates) {
  host_.names = {"a"};
  cricket::TransportStats transport;
  transport.transport_name = "a";
  cricket::TransportChannelStats rtp;
  rtp.component = 1;
  rtp.dtls_state = 2;
  rtp.dtls_client_hellos = 1;
  rtp.session_tickets = 4;
  rtp.connection_infos.push_back(CollectorConnection("L1", "R1", rtc::ADAPTER_TYPE_CELLULAR, true));
  rtp.connection_infos.push_back(CollectorConnection("L1", "R2", rtc::ADAPTER_TYPE_WIFI, false));
  rtp.connection_infos[1].current_round_trip_time_ms = 40;
  cricket::TransportChannelStats rtcp;
  rtcp.component = 2;
  transport.channel_stats = {rtp, rtcp};
  host_.transports["a"] = transport;
  host_.local_certificates["a"] = rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("local"));
  // The remote chain: leaf -> issuer.
  std::vector<std::unique_ptr<rtc::SSLCertificate>> chain;
  auto leaf = rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("leaf"));
  auto issuer = rtc::RTCCertificate::Create(rtc::SSLIdentity::Create("issuer"));
  chain.push_back(leaf->GetSSLCertificate().Clone());
  chain.push_back(issuer->GetSSLCertificate().Clone());
  host_.remote_chains["a"] = std::make_unique<rtc::SSLCertChain>(std::move(chain));
  vexa::VXPerfSamples samples;
  samples.cpu_cores = 8;
  context_.set_perf_samples(samples);

  auto catcher = Catcher();
  collector_->GetStatsReport(catcher, Snapshot());
  WaitReports(catcher.get(), 1);
  const RTCStatsReport& report = *catcher->reports[0];

  const auto* t1 = static_cast<const RTCTransportStats*>(report.Get("RTCTransport_a_1"));
  const auto* t2 = static_cast<const RTCTransportStats*>(report.Get("RTCTransport_a_2"));
  ASSERT_NE(t1, nullptr);
  ASSERT_NE(t2, nullptr);
  EXPECT_EQ(*t1->rtcpTransportStatsId, "RTCTransport_a_2");
  EXPECT_FALSE(t2->rtcpTransportStatsId.is_defined());
  EXPECT_EQ(*t1->dtlsState, "connected");
  EXPECT_EQ(*t1->session_tickets, 4u);
  EXPECT_EQ(*t1->bytesSent, 2000u);
  EXPECT_EQ(*t1->selectedCandidatePairId, "RTCIceCandidatePair_L1_R1");
  EXPECT_EQ(*t1->tx_cellular_kbitrate, 1000u) << "only the cellular connection counts";
  EXPECT_EQ(*t1->rx_cellular_kbitrate, 500u);
  EXPECT_EQ(*t2->tx_cellular_kbitrate, 0u);
  ASSERT_TRUE(t1->localCertificateId.is_defined());
  ASSERT_TRUE(t1->remoteCertificateId.is_defined());

  const auto* pair =
      static_cast<const RTCIceCandidatePairStats*>(report.Get("RTCIceCandidatePair_L1_R1"));
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(*pair->transportId, "RTCTransport_a_1");
  EXPECT_EQ(*pair->state, "succeeded");
  EXPECT_EQ(*pair->totalRoundTripTime, 0.25);
  EXPECT_FALSE(pair->currentRoundTripTime.is_defined());
  EXPECT_EQ(*pair->consentRequestsSent, 7u);
  const auto* second =
      static_cast<const RTCIceCandidatePairStats*>(report.Get("RTCIceCandidatePair_L1_R2"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(*second->currentRoundTripTime, 0.04);

  // The local candidate is made once; a relay local candidate names its
  // relay protocol, a remote one does not.
  const auto* local = static_cast<const RTCIceCandidateStats*>(report.Get("RTCIceCandidate_L1"));
  const auto* remote = static_cast<const RTCIceCandidateStats*>(report.Get("RTCIceCandidate_R1"));
  ASSERT_NE(local, nullptr);
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(*local->networkType, "cellular");
  EXPECT_EQ(*local->relayProtocol, "tcp");
  EXPECT_EQ(*local->candidateType, "relay");
  EXPECT_EQ(*local->ip, "10.0.0.1");
  EXPECT_FALSE(remote->relayProtocol.is_defined());
  EXPECT_FALSE(remote->networkType.is_defined());
  EXPECT_EQ(*remote->ip, "2001:db8::1");

  // Certificates: the remote chain's leaf names its issuer; the issuer, the
  // last of the chain, names none.
  const auto* remote_leaf =
      static_cast<const RTCCertificateStats*>(report.Get(*t1->remoteCertificateId));
  ASSERT_NE(remote_leaf, nullptr);
  ASSERT_TRUE(remote_leaf->issuerCertificateId.is_defined());
  const auto* remote_issuer =
      static_cast<const RTCCertificateStats*>(report.Get(*remote_leaf->issuerCertificateId));
  ASSERT_NE(remote_issuer, nullptr);
  EXPECT_FALSE(remote_issuer->issuerCertificateId.is_defined());
  EXPECT_EQ(*remote_issuer->fingerprintAlgorithm, "sha-256");
  EXPECT_FALSE(remote_issuer->base64Certificate->empty());

  const auto* machine = static_cast<const RTCPerformanceStats*>(report.Get("RTCPerformance"));
  ASSERT_NE(machine, nullptr);
  EXPECT_EQ(*machine->cpu_cores, 8u);
  EXPECT_NE(report.Get("RTCPerfController"), nullptr);
}

TEST_F(StatsCollectorTest, CodecsAndMediaStreamsFollowTheTrackEntries) {
  local_audio.push_back({4, "shared", "mic", "audio", 1111, false});
  remote_video.push_back({9, "shared", "cam", "video", 2222, false});
  vexa::AudioSendStreamSnapshot audio;
  for (int pt : {111, 9}) {
    RtpCodecParameters c;
    c.name = pt == 111 ? "opus" : "G722";
    c.payload_type = pt;
    audio.codecs.push_back(c);
  }
  store_.StoreAudioSendSnapshot(4, audio);
  auto catcher = Catcher();
  collector_->GetStatsReport(catcher, Snapshot());
  WaitReports(catcher.get(), 1);
  const RTCStatsReport& report = *catcher->reports[0];
  EXPECT_NE(report.Get("RTCCodec_audio_sender4_Outbound_111"), nullptr);
  EXPECT_NE(report.Get("RTCCodec_audio_sender4_Outbound_9"), nullptr);
  const auto* stream = static_cast<const RTCMediaStreamStats*>(report.Get("RTCMediaStream_shared"));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(*stream->trackIds, (std::vector<std::string>{"RTCMediaStreamTrack_sender_4",
                                                         "RTCMediaStreamTrack_receiver_9"}));
  // No stream record exists for the sender: its cut is empty, with the
  // full report's time stamp.
  class NoRecords : public RTCStatsCollectorCallback {
   public:
    void OnStatsReady(const rtc::scoped_refptr<const RTCStatsReport>& r) override { report = r; }
    rtc::scoped_refptr<const RTCStatsReport> report;
  };
  rtc::scoped_refptr<NoRecords> cut(new rtc::RefCountedObject<NoRecords>());
  collector_->GetStatsReportForSender(nullptr, cut, Snapshot());
  for (int i = 0; i < 20 && !cut->report; ++i) rtc::Thread::Current()->ProcessMessages(1);
  ASSERT_TRUE(cut->report);
  EXPECT_EQ(cut->report->size(), 0u);
  EXPECT_EQ(cut->report->timestamp_us(), report.timestamp_us());
}

TEST_F(StatsCollectorTest, EveryStreamWithStatisticsHasATrackAndAnRtpRecordThatNamesIt) {
  local_audio.push_back({4, "a", "mic", "audio", 1111, false});
  local_audio.push_back({5, "a", "mic2", "audio", 1112, false});  // not in the store
  local_video.push_back({6, "a", "cam", "video", 1113, false});   // not in the store
  remote_audio.push_back({7, "b", "peer_mic", "audio", 2221, false});
  remote_video.push_back({8, "b", "peer_cam", "video", 2222, false});
  remote_video.push_back({9, "b", "peer_screen", "video", 2223, true});  // not in the store
  vexa::AudioSendStreamSnapshot audio;
  RtpCodecParameters opus;
  opus.name = "opus";
  opus.payload_type = 111;
  audio.codecs.push_back(opus);
  audio.packetsSent = 12;
  store_.StoreAudioSendSnapshot(4, audio);
  store_.StoreAudioRecvSnapshot(7, vexa::AudioReceiveStreamSnapshot{});
  store_.StoreVideoRecvSnapshot(8, vexa::VideoReceiveStreamSnapshot{});
  auto catcher = Catcher();
  collector_->GetStatsReport(catcher, Snapshot());
  WaitReports(catcher.get(), 1);
  const RTCStatsReport& report = *catcher->reports[0];
  struct Case {
    const char* rtp_id;
    const char* track_id;  // empty: neither record exists
  };
  for (const Case& c : {Case{"RTCOutboundRTPAudioStream_1111", "RTCMediaStreamTrack_sender_4"},
                        Case{"RTCOutboundRTPAudioStream_1112", ""},
                        Case{"RTCOutboundRTPVideoStream_1113", "RTCMediaStreamTrack_sender_6"},
                        Case{"RTCInboundRTPAudioStream_2221", "RTCMediaStreamTrack_receiver_7"},
                        Case{"RTCInboundRTPVideoStream_2222", "RTCMediaStreamTrack_receiver_8"},
                        Case{"RTCInboundRTPVideoStream_2223", ""}}) {
    const auto* rtp = static_cast<const RTCRTPStreamStats*>(report.Get(c.rtp_id));
    if (std::string(c.track_id).empty()) {
      EXPECT_EQ(rtp, nullptr) << c.rtp_id;
      continue;
    }
    ASSERT_NE(rtp, nullptr) << c.rtp_id << report.ToJson();
    EXPECT_EQ(rtp->timestamp_us(), report.timestamp_us());
    EXPECT_EQ(*rtp->trackId, c.track_id);
    EXPECT_NE(report.Get(c.track_id), nullptr) << c.track_id;
  }
  EXPECT_EQ(report.Get("RTCMediaStreamTrack_sender_5"), nullptr);
  EXPECT_EQ(report.Get("RTCMediaStreamTrack_receiver_9"), nullptr);
  EXPECT_NE(report.Get("RTCCodec_audio_sender4_Outbound_111"), nullptr);
  EXPECT_EQ(*static_cast<const RTCOutboundRTPStreamStats*>(
                 report.Get("RTCOutboundRTPAudioStream_1111"))->packetsSent, 12u);
  size_t tracks = 0;
  for (const RTCStats& stats : report) {
    tracks += std::string(stats.type()) == RTCMediaStreamTrackStats::kType ? 1 : 0;
  }
  EXPECT_EQ(tracks, 4u);

  // A sender's cut by the real producers: its outbound record and its track.
  rtc::scoped_refptr<AudioRtpSender> sender =
      AudioRtpSender::Create(host_.network_thread(), "mic", nullptr);
  sender->SetTrackId(4);
  collector_->ClearCachedReport();
  auto cut = Catcher();
  collector_->GetStatsReportForSender(rtc::scoped_refptr<RtpSenderInternal>(sender.get()), cut,
                                      Snapshot());
  WaitReports(cut.get(), 1);
  EXPECT_NE(cut->reports[0]->Get("RTCOutboundRTPAudioStream_1111"), nullptr);
  EXPECT_NE(cut->reports[0]->Get("RTCMediaStreamTrack_sender_4"), nullptr);
  EXPECT_EQ(cut->reports[0]->Get("RTCInboundRTPAudioStream_2221"), nullptr);
}

// A network pass standing in for the stream producers: two senders' outbound
// records, each naming its own codec.
class CollectorWithStreams : public TestCollector {
 public:
  using TestCollector::TestCollector;
  void ProduceNetworkThreadStats(int64_t timestamp_us) override {
    rtc::scoped_refptr<RTCStatsReport> report = RTCStatsReport::Create(timestamp_us);
    for (uint32_t track : {7u, 8u}) {
      const std::string codec_id = "RTCCodec_audio_sender" + std::to_string(track) + "_Outbound_111";
      auto codec = std::make_unique<RTCCodecStats>(codec_id, timestamp_us);
      codec->payloadType = 111u;
      report->AddStats(std::move(codec));
      auto rtp = std::make_unique<RTCOutboundRTPStreamStats>(
          "RTCOutboundRTPAudioStream_" + std::to_string(1000 + track), timestamp_us);
      rtp->trackId = TrackStatsId("sender", track);
      rtp->codecId = codec_id;
      report->AddStats(std::move(rtp));
    }
    AddPartialResults(report);
  }
};

TEST_F(StatsCollectorTest, ASendersCutHoldsItsOutboundRecordAndWhatItReferences) {
  rtc::scoped_refptr<CollectorWithStreams> collector(
      new rtc::RefCountedObject<CollectorWithStreams>(&host_, 50000));
  // The sender's serial number differs from its engine track id; the track
  // records are named by the engine id, so the cut selects by it.
  rtc::scoped_refptr<AudioRtpSender> sender =
      AudioRtpSender::Create(host_.network_thread(), "mic", nullptr);
  sender->SetTrackId(7);
  ASSERT_NE(sender->attachment_id(), 7);
  auto catcher = Catcher();
  collector->GetStatsReportForSender(rtc::scoped_refptr<RtpSenderInternal>(sender.get()), catcher,
                                     Snapshot());
  WaitReports(catcher.get(), 1);
  const RTCStatsReport& cut = *catcher->reports[0];
  EXPECT_NE(cut.Get("RTCOutboundRTPAudioStream_1007"), nullptr);
  EXPECT_NE(cut.Get("RTCCodec_audio_sender7_Outbound_111"), nullptr);
  EXPECT_EQ(cut.Get("RTCOutboundRTPAudioStream_1008"), nullptr);
  EXPECT_EQ(cut.Get("RTCPeerConnection"), nullptr);
  EXPECT_EQ(cut.size(), 2u);
  collector->WaitForPendingGathering();
}

// A tracer that follows "webrtc_stats" only and keeps the events' arguments.
unsigned char g_collector_stats_on = 1;
std::vector<std::pair<std::string, std::string>>* g_collector_traced = nullptr;
const unsigned char* CollectorTraceCategory(const char* category) {
  static const unsigned char off = 0;
  return std::string(category) == "webrtc_stats" ? &g_collector_stats_on : &off;
}
void CollectorTraceEvent(char, const unsigned char*, const char* name) {
  if (g_collector_traced) g_collector_traced->emplace_back(name, "");
}
void CollectorTraceEventWithArgument(char, const unsigned char*, const char* name,
                                     const char* arg_name, const std::string& arg_value) {
  if (g_collector_traced) {
    g_collector_traced->emplace_back(std::string(name) + "/" + arg_name, arg_value);
  }
}

TEST_F(StatsCollectorTest, ACompletedReportIsTracedWithItsJsonText) {
  std::vector<std::pair<std::string, std::string>> traced;
  g_collector_traced = &traced;
  SetupEventTracer(&CollectorTraceCategory, &CollectorTraceEvent);
  SetupEventTracerArgument(&CollectorTraceEventWithArgument);
  auto catcher = Catcher();
  collector_->GetStatsReport(catcher, Snapshot());
  WaitReports(catcher.get(), 1);
  SetupEventTracerArgument(nullptr);
  SetupEventTracer(nullptr, nullptr);
  g_collector_traced = nullptr;
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].first, "webrtc_stats/report");
  EXPECT_EQ(traced[0].second, catcher->reports[0]->ToJson());
}

}  // namespace
}  // namespace webrtc
