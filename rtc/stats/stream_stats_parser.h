// StreamStatsParser: turns one statistics report of the engine into the
// audio and the video StreamStatsReport of one stream. It finds the stream's
// objects through its media-stream object ("RTCMediaStream_" + id, member
// "trackIds"), runs the member table's rules for every object that belongs
// to the stream, and updates the stream's working values in StreamStatsInfo.
// Stateless; called on "rtc_worker_queue" by the statistics cache.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtc/stats/stream_stats_records.h"
#include "rtc/stats/stream_stats_report.h"

namespace webrtc {
class RTCStats;
class RTCStatsReport;
}  // namespace webrtc

namespace vedodado {

class StreamStatsParser {
 public:
  // True when at least one statistics object filled the record.
  static bool IntegrateAudioStreamStatsReport(const webrtc::RTCStatsReport& report,
                                              StreamStatsReport& record, StreamStatsInfo& info);
  static bool IntegrateVideoStreamStatsReport(const webrtc::RTCStatsReport& report,
                                              StreamStatsReport& record, StreamStatsInfo& info);
  static bool GetTrackIds(const webrtc::RTCStatsReport& report, std::vector<std::string>& track_ids,
                          const std::string& media_stream_id);
  // 0 neither, 1 audio, 2 video.
  static int MediaKindOf(const webrtc::RTCStats& stats, const std::vector<std::string>& track_ids);

  static void FillCommonStreamFields(const StreamStatsInfo& info, StreamStatsReport& record,
                                     const char* media_type);
  static void FillVideoSendSummaryFields(StreamStatsReport& record, StreamStatsInfo& info);
  static void FillVideoReceiveSummaryFields(StreamStatsReport& record, StreamStatsInfo& info);
  static void FillAudioSummaryFields(StreamStatsReport& record, StreamStatsInfo& info);
  // Runs the member table's rules of one source (kAI .. kVR) on one object
  // and the working-value step of that source.
  static void FillFromObject(const webrtc::RTCStats& stats, uint16_t source, StreamStatsInfo& info,
                             StreamStatsReport& record);

  static int32_t GradeDelay(int64_t delay_ms);
  static int32_t GradeRatio(double ratio);
};

}  // namespace vedodado
