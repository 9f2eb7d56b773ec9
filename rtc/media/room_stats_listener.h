// The room as a listener of the engine's statistics cache: the cache's
// per-stream summaries, per-room transport sums, quality lists and
// per-stream values become the room's own statistics operations (stream and
// room statistics callbacks, network quality, subscription and main-stream
// values). The cache calls it on "rtc_worker_queue"; the room registers it
// with the statistics controller for its whole life.
//
// Only the summary and sum members whose meaning the cache fixes are read:
// bandwidths, round-trip times, fraction lost, quality levels, the rate and
// round-trip sums and the loss rates; the other sample figures stay 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtc/media/room_network_quality.h"
#include "rtc/stats/stream_stats_records.h"

namespace vedodado {

class RTCRoom;

// Summary members: s1 update value, s3/s4 audio/video bandwidth (kbit/s),
// s5/s6 audio/video round-trip time, s42/s43 audio/video fraction lost (a
// float's bits), s44 the cache's quality estimate, s47 the remote receive
// quality level; the user text is the stream id.
StreamStatsSample StreamStatsSampleFromSummary(const StreamStatsSummary& summary);
// Sums: p1 received audio, p3 + p5 received video, p2 sent audio, p4 + p6
// sent video rates; q1/q2 sent/received bytes; r1/r2 round-trip sum and
// count; r3/r4 send/receive loss rates (negative: none measured).
RoomTrafficSample RoomTrafficFromTransportStats(const TransportStats& stats);
StreamNetworkQuality StreamNetworkQualityFromEntry(const StreamQualityEntry& entry);

class RoomStatsListener : public StatsListener {
 public:
  explicit RoomStatsListener(RTCRoom* room) : room_(room) {}
  RoomStatsListener(const RoomStatsListener&) = delete;
  RoomStatsListener& operator=(const RoomStatsListener&) = delete;

  void OnStreamSummary(const std::string& room_key, const StreamStatsSummary& summary) override;
  void OnTransportStats(const std::string& room_key, const TransportStats& stats) override;
  // True, with the room's two levels stored, only for the room's own id.
  bool OnQualityList(const std::string& room_key,
                     const std::vector<StreamQualityEntry>& list) override;
  void OnStreamInfos(const StreamStatsInfoMap& infos) override;
  void OnRemoteStreamValue(const std::string& room_key, const std::string& stream_id,
                           uint32_t value) override;
  void OnLocalStreamValue(const std::string& room_key, const std::string& media_stream_id,
                          uint32_t value) override;
  void GetNetworkQualityLevels(const std::string& room_key, int32_t& first,
                               int32_t& second) override;

 private:
  RTCRoom* const room_;
};

}  // namespace vedodado
