// Cost of one full statistics report of a peer connection's collector: the
// signaling and network passes with every stream's track and RTP records,
// the merge and the delivery. The streams are spread over local and remote
// audio and video (video sent in three simulcast layers), each with engine
// statistics in the store; no transports. Reported per report (µs) with the
// streams as the argument.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "src/vexa/engine/vx_report_manager.h"
#include "src/vexa/engine/vx_stats_snapshots.h"
#include "src/vexa/engine/webrtc/pc/rtc_stats_collector.h"
#include "webrtc/api/stats/rtc_stats_report.h"
#include "webrtc/rtc_base/ref_counted_object.h"
#include "webrtc/rtc_base/thread.h"

namespace {

class BenchCollectorHost : public webrtc::RTCStatsCollectorHost {
 public:
  BenchCollectorHost() : network_(rtc::Thread::Create()) {
    network_->SetName("bench_network", nullptr);
    network_->Start();
  }
  rtc::Thread* signaling_thread() const override { return rtc::Thread::Current(); }
  rtc::Thread* worker_thread() const override { return network_.get(); }
  rtc::Thread* network_thread() const override { return network_.get(); }
  std::set<std::string> GetTransportNamesInternal() override { return {}; }
  std::map<std::string, cricket::TransportStats> GetTransportStatsByNames(
      const std::set<std::string>&) override {
    return {};
  }
  bool GetLocalCertificate(const std::string&, rtc::scoped_refptr<rtc::RTCCertificate>*) override {
    return false;
  }
  std::unique_ptr<rtc::SSLCertChain> GetRemoteSSLCertChain(const std::string&) override {
    return nullptr;
  }
  std::vector<rtc::scoped_refptr<webrtc::DataChannelInterface>> ListDataChannels() override {
    return {};
  }

 private:
  std::unique_ptr<rtc::Thread> network_;
};

class BenchReportCatcher : public webrtc::RTCStatsCollectorCallback {
 public:
  void OnStatsReady(const rtc::scoped_refptr<const webrtc::RTCStatsReport>& r) override {
    report = r;
  }
  rtc::scoped_refptr<const webrtc::RTCStatsReport> report;
};

vexa::VideoSendStreamSnapshot SimulcastSnapshot() {
  vexa::VideoSendStreamSnapshot s;
  s.active_layers = {true, true, true};
  for (uint32_t i = 0; i < 3; ++i) {
    vexa::VideoSendEncoderLayer enc;
    enc.encCfgWidth = 320u << i;
    enc.encCfgHeight = 180u << i;
    enc.codecImplementationName = "encoder";
    enc.temporal_layer_nums = 2;
    s.encoder_layers.push_back(enc);
    s.rate_layers.push_back({});
    s.gop_layers.push_back({});
    s.delay_layers.push_back({});
    s.drop_layers.push_back({});
    s.send_layers.push_back({});
    s.codec_names.push_back("H264");
    s.iframe_psnr.push_back(40);
    s.pframe_psnr.push_back(38);
  }
  return s;
}

void BM_CollectorFullReport(benchmark::State& state) {
  rtc::AutoThread signaling;
  BenchCollectorHost host;
  vexa::VXReportManager store;
  webrtc::RTCStatsCollector::Snapshot snapshot;
  snapshot.report_manager = &store;
  const auto streams = static_cast<uint32_t>(state.range(0));
  vexa::AudioSendStreamSnapshot audio_send;
  webrtc::RtpCodecParameters opus;
  opus.kind = cricket::MEDIA_TYPE_AUDIO;
  opus.name = "opus";
  opus.payload_type = 111;
  audio_send.codecs.push_back(opus);
  const vexa::VideoSendStreamSnapshot video_send = SimulcastSnapshot();
  for (uint32_t i = 0; i < streams; ++i) {
    const uint32_t track = i + 1;
    webrtc::StreamInfoEntry entry{track, "stream" + std::to_string(i % 4), "track" + std::to_string(i),
                                  "", 1000 + track, false};
    switch (i % 4) {
      case 0:
        store.StoreAudioSendSnapshot(track, audio_send);
        snapshot.local_audio_tracks.push_back(entry);
        break;
      case 1:
        store.StoreVideoSendSnapshot(track, video_send);
        snapshot.local_video_tracks.push_back(entry);
        break;
      case 2:
        store.StoreAudioRecvSnapshot(track, {});
        snapshot.remote_audio_tracks.push_back(entry);
        break;
      default:
        store.StoreVideoRecvSnapshot(track, {});
        snapshot.remote_video_tracks.push_back(entry);
        break;
    }
  }
  rtc::scoped_refptr<webrtc::RTCStatsCollector> collector =
      webrtc::RTCStatsCollector::Create(&host, 50000);
  size_t records = 0;
  for (auto _ : state) {
    collector->ClearCachedReport();
    rtc::scoped_refptr<BenchReportCatcher> catcher(new rtc::RefCountedObject<BenchReportCatcher>());
    collector->GetStatsReport(catcher, snapshot);
    // Serve the signaling queue without waiting, so no timer slack is timed.
    while (!catcher->report) rtc::Thread::Current()->ProcessMessages(0);
    records = catcher->report->size();
  }
  collector->WaitForPendingGathering();
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_CollectorFullReport)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
