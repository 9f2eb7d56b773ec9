// One statistics cycle of the engine's statistics cache for 50 streams (25
// published, 25 subscribed, audio and video each): parsing the report into
// per-stream records, the rooms' quality lists, summaries and sums.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "rtc/stats/rtc_stats_cache.h"
#include "tests/rtc/stats/stats_report_objects.h"

namespace {

using namespace vedodado;

class StatsBenchRoom : public StatsListener {
 public:
  void OnStreamSummary(const std::string&, const StreamStatsSummary&) override {}
  void OnTransportStats(const std::string&, const TransportStats&) override {}
  bool OnQualityList(const std::string&, const std::vector<StreamQualityEntry>&) override {
    return true;
  }
  void OnStreamInfos(const StreamStatsInfoMap&) override {}
  void OnRemoteStreamValue(const std::string&, const std::string&, uint32_t) override {}
  void OnLocalStreamValue(const std::string&, const std::string&, uint32_t) override {}
  void GetNetworkQualityLevels(const std::string&, int32_t& a, int32_t& b) override { a = b = 1; }
};

// Every member of an object set, so that every rule finds its value.
void StatsBenchFill(webrtc::RTCStats& stats) {
  int64_t v = 1;
  for (const auto* m : stats.Members()) {
    const std::string name = m->name();
    if (name != "trackId" && name != "mediaType" && name != "kind" && name != "trackIds")
      testing::SetStatsMember(stats, name, v++);
  }
}

void BM_StatsCollectionCycle50Streams(benchmark::State& state) {
  auto report = webrtc::RTCStatsReport::Create(0);
  std::map<std::string, StreamStatsDescription> streams;
  for (int i = 0; i < 50; ++i) {
    const std::string id = "ms" + std::to_string(i);
    const bool local = i < 25;
    StreamStatsDescription d;
    d.texts = {"room" + std::to_string(i % 5), "me", id, "s" + id, "peer", "pc"};
    d.direction = local ? 0 : 1;
    streams[id] = d;
    const std::string audio = "a_" + id, video = "v_" + id;
    report->AddStats(testing::MediaStreamObject(id, {audio, video}));
    for (const auto& [track, kind] : {std::pair{audio, "audio"}, std::pair{video, "video"}}) {
      auto t = std::make_unique<webrtc::RTCMediaStreamTrackStats>(track, 0, kind);
      StatsBenchFill(*t);
      report->AddStats(std::move(t));
      std::unique_ptr<webrtc::RTCStats> rtp;
      if (local) {
        rtp = testing::RtpObject<webrtc::RTCOutboundRTPStreamStats>("out_" + track, track, kind);
      } else {
        rtp = testing::RtpObject<webrtc::RTCInboundRTPStreamStats>("in_" + track, track, kind);
      }
      StatsBenchFill(*rtp);
      report->AddStats(std::move(rtp));
    }
  }
  const auto shared = testing::ShareReport(report);
  StatsCacheSettings settings;
  settings.start_timers = false;
  EngineStatsCache cache(nullptr, settings);
  StatsBenchRoom room;
  cache.AddStatsListener(&room);
  cache.UpdateStreamStatsInfos(streams, 2000, true, true);
  for (auto _ : state) {
    cache.ReportStats(shared);
    benchmark::DoNotOptimize(cache.stream_reports().size());
  }
  state.counters["records"] = static_cast<double>(cache.stream_reports().size());
}
BENCHMARK(BM_StatsCollectionCycle50Streams)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
