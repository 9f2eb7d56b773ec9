// The audio-level report of the peer connection's engine-specific
// statistics request: one record per local (sent) and, unless only the
// local ones are asked for, per remote (received) audio stream, read from
// the media engine's statistics store. Runs on the signaling thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/vexa/engine/webrtc/pc/stream_info_entry.h"
#include "webrtc/api/stats/rtc_stats.h"

namespace vexa {
class VXReportManager;
}

namespace webrtc {

class RTCStatsReport;

// clang-format off
#define VEDODADO_AUDIO_LEVEL_STATS_MEMBERS(M) \
  M(str, track_id, track_id) \
  M(dbl, audio_level, audio_level) \
  M(dbl, audio_level_r, audio_level_r) \
  M(dbl, smooth_audio_level, smooth_audio_level) \
  M(dbl, total_energy, total_energy) \
  M(dbl, total_duration, total_duration) \
  M(boolean, pitch_vad, pitch_vad)
// clang-format on

// One stream's level (as the engine reports it), its level smoothed to
// 0...1, and its accumulated energy and duration.
class VedodADOAudioLevelStats final : public RTCStats {
  RTC_STATS_RECORD_BODY(VedodADOAudioLevelStats, VEDODADO_AUDIO_LEVEL_STATS_MEMBERS)
  VedodADOAudioLevelStats(std::string&& id, int64_t timestamp_us);
  VedodADOAudioLevelStats(const std::string& id, int64_t timestamp_us);
};

// "VedodADOAudioLevelStats_stream_audio_" + ("up" | "down") + "_" + the
// track id in signed decimal.
std::string AudioLevelStatsId(bool local, uint32_t track_id);

// Adds the local records in the order of `local_audio_tracks`, then, unless
// `local_only`, the remote ones; screen-share entries are skipped, and a
// local stream the store does not know gives no record.
void ProduceQuillAudioLevelStats(const vexa::VXReportManager& report_manager,
                                 const std::vector<StreamInfoEntry>& local_audio_tracks,
                                 const std::vector<StreamInfoEntry>& remote_audio_tracks,
                                 bool local_only, int64_t timestamp_us, RTCStatsReport* report);

}  // namespace webrtc
