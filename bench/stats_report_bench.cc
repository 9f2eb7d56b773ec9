// Cost of a statistics report's JSON text, the text the collector writes to
// the event trace with every report. Each stream brings a fully filled
// inbound or outbound RTP record and its track record; the report also holds
// one transport, candidate pair, two candidates and the peer connection.
// Reported per report (µs) with the streams as the argument.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <benchmark/benchmark.h>

#include "tests/rtc/stats/stats_report_objects.h"
#include "webrtc/api/stats/rtc_stats_report.h"
#include "webrtc/api/stats/rtcstats_objects.h"

namespace {

// Defines every member with a value of its kind.
void FillAllMembers(const webrtc::RTCStats& stats) {
  int i = 0;
  for (const webrtc::RTCStatsMemberInterface* m : stats.Members()) {
    ++i;
    vedodado::testing::AssignStatsMember(
        *const_cast<webrtc::RTCStatsMemberInterface*>(m), [i](auto tag) {
          using T = typename decltype(tag)::type;
          if constexpr (std::is_same_v<T, bool>) {
            return (i & 1) != 0;
          } else if constexpr (std::is_same_v<T, int32_t>) {
            return -37 * i;
          } else if constexpr (std::is_same_v<T, uint32_t>) {
            return 1000u * static_cast<uint32_t>(i);
          } else if constexpr (std::is_same_v<T, int64_t>) {
            return int64_t{1} << 40;
          } else if constexpr (std::is_same_v<T, uint64_t>) {
            return uint64_t{123456789} * static_cast<uint64_t>(i);
          } else if constexpr (std::is_same_v<T, double>) {
            return i / 7.0;
          } else if constexpr (std::is_same_v<T, std::string>) {
            return "value_" + std::to_string(i);
          } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
            return T{1, -2, 3, -4};
          } else if constexpr (std::is_same_v<T, std::vector<uint32_t>>) {
            return T{1, 2, 3, 4};
          } else if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
            return T{int64_t{1} << 41, 5};
          } else if constexpr (std::is_same_v<T, std::vector<double>>) {
            return T{0.5, 1.0 / 3.0};
          } else {
            return T{"a", "b"};
          }
        });
  }
}

rtc::scoped_refptr<webrtc::RTCStatsReport> MakeReport(int streams) {
  auto report = webrtc::RTCStatsReport::Create(1700000000000000);
  const int64_t ts = report->timestamp_us();
  auto add = [&](std::unique_ptr<webrtc::RTCStats> stats) {
    FillAllMembers(*stats);
    report->AddStats(std::move(stats));
  };
  for (int s = 0; s < streams; ++s) {
    const std::string n = std::to_string(s);
    if (s % 2 == 0)
      add(std::make_unique<webrtc::RTCOutboundRTPStreamStats>("RTCOutboundRTPStream_" + n, ts));
    else
      add(std::make_unique<webrtc::RTCInboundRTPStreamStats>("RTCInboundRTPStream_" + n, ts));
    add(std::make_unique<webrtc::RTCMediaStreamTrackStats>("RTCMediaStreamTrack_" + n, ts,
                                                           s % 4 < 2 ? "video" : "audio"));
  }
  add(std::make_unique<webrtc::RTCTransportStats>("RTCTransport_0_1", ts));
  add(std::make_unique<webrtc::RTCIceCandidatePairStats>("RTCIceCandidatePair_a_b", ts));
  add(std::make_unique<webrtc::RTCLocalIceCandidateStats>("RTCIceCandidate_a", ts));
  add(std::make_unique<webrtc::RTCRemoteIceCandidateStats>("RTCIceCandidate_b", ts));
  add(std::make_unique<webrtc::RTCPeerConnectionStats>("RTCPeerConnection", ts));
  return report;
}

void BM_ReportToJson(benchmark::State& state) {
  auto report = MakeReport(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string json = report->ToJson();
    bytes = json.size();
    benchmark::DoNotOptimize(json);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReportToJson)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

// Copy of a report, as the collector takes one to cut it to a sender or
// receiver.
void BM_ReportCopy(benchmark::State& state) {
  auto report = MakeReport(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto copy = report->Copy();
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_ReportCopy)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
