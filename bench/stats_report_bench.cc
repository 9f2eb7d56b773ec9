// Cost of a statistics report's JSON text, the text the collector writes to
// the event trace with every report. Each stream brings a fully filled
// inbound or outbound RTP record and its track record; the report also holds
// one transport, candidate pair, two candidates and the peer connection.
// Reported per report (µs) with the streams as the argument.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "webrtc/api/stats/rtc_stats_report.h"
#include "webrtc/api/stats/rtcstats_objects.h"

namespace {

using webrtc::RTCStatsMember;
using webrtc::RTCStatsMemberInterface;

// Defines every member with a value of its kind.
void FillAllMembers(const webrtc::RTCStats& stats) {
  int i = 0;
  for (const RTCStatsMemberInterface* m : stats.Members()) {
    auto* member = const_cast<RTCStatsMemberInterface*>(m);
    ++i;
    switch (member->type()) {
      case RTCStatsMemberInterface::kBool:
        *static_cast<RTCStatsMember<bool>*>(member) = (i & 1) != 0;
        break;
      case RTCStatsMemberInterface::kInt32:
        *static_cast<RTCStatsMember<int32_t>*>(member) = -37 * i;
        break;
      case RTCStatsMemberInterface::kUint32:
        *static_cast<RTCStatsMember<uint32_t>*>(member) = 1000u * i;
        break;
      case RTCStatsMemberInterface::kInt64:
        *static_cast<RTCStatsMember<int64_t>*>(member) = int64_t{1} << 40;
        break;
      case RTCStatsMemberInterface::kUint64:
        *static_cast<RTCStatsMember<uint64_t>*>(member) = uint64_t{123456789} * i;
        break;
      case RTCStatsMemberInterface::kDouble:
        *static_cast<RTCStatsMember<double>*>(member) = i / 7.0;
        break;
      case RTCStatsMemberInterface::kString:
        *static_cast<RTCStatsMember<std::string>*>(member) = "value_" + std::to_string(i);
        break;
      case RTCStatsMemberInterface::kSequenceInt32:
        *static_cast<RTCStatsMember<std::vector<int32_t>>*>(member) = {1, -2, 3, -4};
        break;
      case RTCStatsMemberInterface::kSequenceUint32:
        *static_cast<RTCStatsMember<std::vector<uint32_t>>*>(member) = {1, 2, 3, 4};
        break;
      case RTCStatsMemberInterface::kSequenceInt64:
        *static_cast<RTCStatsMember<std::vector<int64_t>>*>(member) = {int64_t{1} << 41, 5};
        break;
      case RTCStatsMemberInterface::kSequenceDouble:
        *static_cast<RTCStatsMember<std::vector<double>>*>(member) = {0.5, 1.0 / 3.0};
        break;
      case RTCStatsMemberInterface::kSequenceString:
        *static_cast<RTCStatsMember<std::vector<std::string>>*>(member) = {"a", "b"};
        break;
    }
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
