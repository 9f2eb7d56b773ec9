// The stream statistics parser and the statistics cache over statistics
// reports built from the input: objects of every type the parser reads, with
// members, track lists and media kinds taken from the bytes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rtc/stats/rtc_stats_cache.h"
#include "rtc/stats/stream_stats_parser.h"
#include "rtc/stats/stream_stats_wire.h"
#include "tests/rtc/stats/stats_report_objects.h"
#include "webrtc/api/stats/rtc_stats_report.h"
#include "webrtc/api/stats/rtcstats_objects.h"

namespace {

class StatsFuzzBytes {
 public:
  StatsFuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int64_t Number() {
    uint64_t v = 0;
    const int n = Byte() % 9;
    for (int i = 0; i < n; ++i) v = (v << 8) | Byte();
    return static_cast<int64_t>(v);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

const char* const kStatsFuzzMedia[] = {"audio", "video", "", "data"};

std::unique_ptr<webrtc::RTCStats> StatsFuzzObject(StatsFuzzBytes& in) {
  const std::string id = "o" + std::to_string(in.Byte() % 8);
  const std::string track = "t" + std::to_string(in.Byte() % 4);
  const char* media = kStatsFuzzMedia[in.Byte() % 4];
  switch (in.Byte() % 7) {
    case 0: {
      std::vector<std::string> tracks;
      for (int n = in.Byte() % 4; n > 0; --n) tracks.push_back("t" + std::to_string(in.Byte() % 4));
      return vedodado::testing::MediaStreamObject("m" + std::to_string(in.Byte() % 2), tracks);
    }
    case 1:
      return vedodado::testing::RtpObject<webrtc::RTCInboundRTPStreamStats>(id, track, media);
    case 2:
      return vedodado::testing::RtpObject<webrtc::RTCOutboundRTPStreamStats>(id, track, media);
    case 3:
      return std::make_unique<webrtc::RTCMediaStreamTrackStats>(track, 0, media);
    case 4:
      return std::make_unique<webrtc::RTCPerformanceStats>(id, 0);
    case 5:
      return std::make_unique<webrtc::RTCTransportStats>(id, 0);
    default:
      return std::make_unique<webrtc::RTCPerfControllerStats>(id, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vedodado;
  StatsFuzzBytes in(data, size);
  auto report = webrtc::RTCStatsReport::Create(0);
  for (int objects = 0; objects < 12 && !in.empty(); ++objects) {
    std::unique_ptr<webrtc::RTCStats> object = StatsFuzzObject(in);
    const auto members = object->Members();
    for (int n = in.Byte() % 16; n > 0 && !members.empty(); --n) {
      const std::string name = members[in.Byte() % members.size()]->name();
      if (name == "trackIds") continue;
      testing::SetStatsMember(*object, name, in.Number());
    }
    report->AddStats(std::move(object));
  }
  const auto shared = vedodado::testing::ShareReport(report);
  std::map<std::string, StreamStatsDescription> streams;
  for (int i = 0; i < 2; ++i) {
    StreamStatsDescription d;
    d.texts = {"room", "me", "m" + std::to_string(i), "s", "peer", "pc"};
    d.direction = i;
    d.video_accumulate_enabled = true;
    streams["m" + std::to_string(i)] = d;
  }
  StatsCacheSettings settings;
  settings.start_timers = false;
  EngineStatsCache cache(nullptr, settings);
  cache.SetStatsMode(2);
  cache.UpdateStreamStatsInfos(streams, static_cast<int32_t>(in.Number()), true, false);
  cache.ReportStats(shared);
  cache.ReportStats(shared);
  const StreamStatsWireWriter writer;
  for (const auto& [id, record] : cache.stream_reports()) {
    for (const StreamStatsField& f : StreamStatsFields()) {
      const StreamStatsReport::Member& m = record.Get(f.member);
      if (m && !StreamStatsValueFits(f.kind, *m)) __builtin_trap();
    }
    if (record.CountSet() > 0 && writer.Write(record).empty()) __builtin_trap();
  }
  return 0;
}
