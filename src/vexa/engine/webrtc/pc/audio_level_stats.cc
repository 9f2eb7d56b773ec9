#include "src/vexa/engine/webrtc/pc/audio_level_stats.h"

#include <cmath>
#include <memory>
#include <utility>

#include "src/vexa/engine/vx_report_manager.h"
#include "src/vexa/engine/vx_stats_snapshots.h"
#include "webrtc/api/stats/rtc_stats_report.h"
#include "webrtc/rtc_base/logging.h"

namespace webrtc {

RTC_STATS_RECORD_IMPL(VedodADOAudioLevelStats, RTCStats, "quill-audio-level-info",
                      VEDODADO_AUDIO_LEVEL_STATS_MEMBERS)

VedodADOAudioLevelStats::VedodADOAudioLevelStats(std::string&& id, int64_t timestamp_us)
    : RTCStats(std::move(id), timestamp_us) {}
VedodADOAudioLevelStats::VedodADOAudioLevelStats(const std::string& id, int64_t timestamp_us)
    : RTCStats(id, timestamp_us) {}

std::string AudioLevelStatsId(bool local, uint32_t track_id) {
  std::string id = "VedodADOAudioLevelStats_";
  id += "stream_audio_";
  id += local ? "up" : "down";
  id += '_';
  id += std::to_string(static_cast<int32_t>(track_id));
  return id;
}

void ProduceQuillAudioLevelStats(const vexa::VXReportManager& report_manager,
                                 const std::vector<StreamInfoEntry>& local_audio_tracks,
                                 const std::vector<StreamInfoEntry>& remote_audio_tracks,
                                 bool local_only, int64_t timestamp_us, RTCStatsReport* report) {
  if (!report)
    return;
  for (const StreamInfoEntry& entry : local_audio_tracks) {
    if (entry.is_screen)
      continue;
    vexa::AudioSendStreamSnapshot snapshot;
    if (!report_manager.GetAudioSendSnapshot(entry.track_id, &snapshot))
      continue;
    const vexa::AudioCaptureSnapshot& capture = snapshot.capture;
    auto stats = std::make_unique<VedodADOAudioLevelStats>(AudioLevelStatsId(true, entry.track_id),
                                                           timestamp_us);
    if (capture.audioLevel >= 0)
      stats->audio_level = capture.audioLevel;
    if (capture.audioLevelRight >= 0)
      stats->audio_level_r = capture.audioLevelRight;
    if (capture.volume > 0 && !local_only) {
      stats->smooth_audio_level = std::trunc(capture.volume) / 32767.0;
    } else {
      stats->smooth_audio_level = 0.0;
      RTC_LOG(LS_VERBOSE) << "current smooth audio level is " << capture.level_reading << " for "
                          << stats->id();
    }
    stats->total_energy = capture.total_energy;
    stats->total_duration = capture.total_duration;
    stats->pitch_vad = capture.pitch_vad;
    stats->track_id = entry.sender_id;
    report->AddStats(std::move(stats));
  }
  if (local_only)
    return;
  for (const StreamInfoEntry& entry : remote_audio_tracks) {
    if (entry.is_screen)
      continue;
    // A stream the store does not know reports the defaults.
    vexa::AudioReceiveStreamSnapshot snapshot;
    report_manager.GetAudioRecvSnapshot(entry.track_id, &snapshot);
    auto stats = std::make_unique<VedodADOAudioLevelStats>(
        AudioLevelStatsId(false, entry.track_id), timestamp_us);
    stats->smooth_audio_level = snapshot.volume > 0 ? snapshot.volume / 32767.0 : 0.0;
    stats->audio_level = snapshot.recvAudioLevel;
    stats->total_energy = snapshot.recvAudioEnergy;
    stats->total_duration = snapshot.recvAudioDuration;
    stats->track_id = entry.stream_id;
    report->AddStats(std::move(stats));
  }
}

}  // namespace webrtc
