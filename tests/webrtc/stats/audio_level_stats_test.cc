// The audio-level report: one record per local and remote audio stream from
// the engine's statistics store, with level, smoothed level, energy and
// duration.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/engine/vx_report_manager.h"
#include "src/vexa/engine/webrtc/pc/audio_level_stats.h"
#include "webrtc/api/stats/rtc_stats_report.h"
#include "webrtc/rtc_base/logging.h"

namespace webrtc {
namespace {

class AudioLevelLogLines : public rtc::LogSink {
 public:
  AudioLevelLogLines() { rtc::LogMessage::AddLogToStream(this, rtc::LS_VERBOSE); }
  ~AudioLevelLogLines() override { rtc::LogMessage::RemoveLogToStream(this); }
  void OnLogMessage(const std::string& message) override { lines.push_back(message); }
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& line : lines)
      n += line.find(text) != std::string::npos;
    return n;
  }
  std::vector<std::string> lines;
};

StreamInfoEntry AudioLevelEntry(uint32_t track_id, const std::string& sender_id,
                      const std::string& stream_id, bool is_screen = false) {
  StreamInfoEntry e;
  e.track_id = track_id;
  e.sender_id = sender_id;
  e.stream_id = stream_id;
  e.media_kind = "audio";
  e.is_screen = is_screen;
  return e;
}

const VedodADOAudioLevelStats* AudioLevelRecord(const RTCStatsReport& report, const std::string& id) {
  const RTCStats* stats = report.Get(id);
  if (!stats || std::string(stats->type()) != VedodADOAudioLevelStats::kType)
    return nullptr;
  return static_cast<const VedodADOAudioLevelStats*>(stats);
}

// A store with two local streams (1: loud, 2: muted with a negative left
// level), one screen stream (3) and one remote stream (7); remote 8 is
// unknown to it.
class AudioLevelStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vexa::AudioSendStreamSnapshot loud;
    loud.capture.audioLevel = 40.0;
    loud.capture.audioLevelRight = 41.0;
    loud.capture.volume = 16383.9;
    loud.capture.level_reading = 12;
    loud.capture.total_energy = 2.5;
    loud.capture.total_duration = 10.0;
    loud.capture.pitch_vad = true;
    store_.StoreAudioSendSnapshot(1, loud);
    vexa::AudioSendStreamSnapshot muted;
    muted.capture.audioLevel = -1.0;
    muted.capture.audioLevelRight = 3.0;
    muted.capture.volume = 32767.0;
    store_.StoreAudioSendSnapshot(2, muted);
    store_.StoreAudioSendSnapshot(3, loud);
    vexa::AudioReceiveStreamSnapshot remote;
    remote.recvAudioLevel = 20.0;
    remote.volume = 32767;
    remote.recvAudioEnergy = 0.75;
    remote.recvAudioDuration = 4.0;
    store_.StoreAudioRecvSnapshot(7, remote);
    store_.StoreAudioRecvSnapshot(9, remote);
    local_ = {AudioLevelEntry(1, "mic", "s_local"), AudioLevelEntry(2, "mic2", "s_local"),
              AudioLevelEntry(1, "mic_again", "s_local"), AudioLevelEntry(3, "screen", "s_screen", true),
              AudioLevelEntry(4, "unknown", "s_local")};
    remote_ = {AudioLevelEntry(7, "r", "s_remote"), AudioLevelEntry(8, "r8", "s_unknown"),
               AudioLevelEntry(9, "r9", "s_screen_remote", true)};
  }

  rtc::scoped_refptr<RTCStatsReport> Produce(bool local_only) {
    auto report = RTCStatsReport::Create(1234);
    ProduceQuillAudioLevelStats(store_, local_, remote_, local_only, report->timestamp_us(),
                                report.get());
    return report;
  }

  vexa::VXReportManager store_;
  std::vector<StreamInfoEntry> local_;
  std::vector<StreamInfoEntry> remote_;
};

TEST_F(AudioLevelStatsTest, ListsLevelSmoothedLevelEnergyAndDurationPerStream) {
  AudioLevelLogLines log;
  auto report = Produce(false);
  std::vector<std::string> ids;
  for (const RTCStats& stats : *report)
    ids.push_back(stats.id());
  // Down before up: the report is in id order. No screen or unknown local
  // stream; the first of two local entries of one track wins.
  EXPECT_EQ(ids, (std::vector<std::string>{"VedodADOAudioLevelStats_stream_audio_down_7",
                                           "VedodADOAudioLevelStats_stream_audio_down_8",
                                           "VedodADOAudioLevelStats_stream_audio_up_1",
                                           "VedodADOAudioLevelStats_stream_audio_up_2"}));
  EXPECT_EQ(report->Get("VedodADOAudioLevelStats_stream_audio_up_1")->ToJson(),
            R"({"type":"quill-audio-level-info","id":"VedodADOAudioLevelStats_stream_audio_up_1",)"
            R"("timestamp":1234,"track_id":"mic","audio_level":40,"audio_level_r":41,)"
            R"("smooth_audio_level":0.499984740745262,"total_energy":2.5,"total_duration":10,)"
            R"("pitch_vad":true})");
  const auto* muted = AudioLevelRecord(*report, "VedodADOAudioLevelStats_stream_audio_up_2");
  ASSERT_NE(muted, nullptr);
  EXPECT_FALSE(muted->audio_level.is_defined());
  EXPECT_EQ(*muted->audio_level_r, 3.0);
  EXPECT_EQ(*muted->smooth_audio_level, 1.0);
  EXPECT_EQ(*muted->track_id, "mic2");

  EXPECT_EQ(report->Get("VedodADOAudioLevelStats_stream_audio_down_7")->ToJson(),
            R"({"type":"quill-audio-level-info",)"
            R"("id":"VedodADOAudioLevelStats_stream_audio_down_7","timestamp":1234,)"
            R"("track_id":"s_remote","audio_level":20,"smooth_audio_level":1,)"
            R"("total_energy":0.75,"total_duration":4})");
  // Unknown to the store: the snapshot's defaults.
  EXPECT_EQ(report->Get("VedodADOAudioLevelStats_stream_audio_down_8")->ToJson(),
            R"({"type":"quill-audio-level-info",)"
            R"("id":"VedodADOAudioLevelStats_stream_audio_down_8","timestamp":1234,)"
            R"("track_id":"s_unknown","audio_level":127,"smooth_audio_level":0,)"
            R"("total_energy":0,"total_duration":0})");
  EXPECT_EQ(log.Count("current smooth audio level is"), 0);
}

TEST_F(AudioLevelStatsTest, LocalOnlyGivesLocalRecordsWithZeroSmoothedLevel) {
  AudioLevelLogLines log;
  auto report = Produce(true);
  ASSERT_EQ(report->size(), 2u);
  for (const char* id :
       {"VedodADOAudioLevelStats_stream_audio_up_1", "VedodADOAudioLevelStats_stream_audio_up_2"}) {
    SCOPED_TRACE(id);
    const auto* stats = AudioLevelRecord(*report, id);
    ASSERT_NE(stats, nullptr);
    EXPECT_TRUE(stats->smooth_audio_level.is_defined());
    EXPECT_EQ(*stats->smooth_audio_level, 0.0);
  }
  // Track 1 has two entries: both are logged, the first one's record stays.
  EXPECT_EQ(log.Count("current smooth audio level is 12 for "
                      "VedodADOAudioLevelStats_stream_audio_up_1"),
            2);
  EXPECT_EQ(*AudioLevelRecord(*report, "VedodADOAudioLevelStats_stream_audio_up_1")->track_id, "mic");
  EXPECT_EQ(log.Count("current smooth audio level is 0 for "
                      "VedodADOAudioLevelStats_stream_audio_up_2"),
            1);
}

TEST(AudioLevelStatsIdTest, DirectionAndSignedTrackId) {
  EXPECT_EQ(AudioLevelStatsId(false, 7), "VedodADOAudioLevelStats_stream_audio_down_7");
  EXPECT_EQ(AudioLevelStatsId(true, 0), "VedodADOAudioLevelStats_stream_audio_up_0");
  EXPECT_EQ(AudioLevelStatsId(true, 0xFFFFFFFFu), "VedodADOAudioLevelStats_stream_audio_up_-1");
  VedodADOAudioLevelStats stats("x", 1);
  EXPECT_EQ(stats.Members().size(), 7u);
  EXPECT_STREQ(stats.Members().back()->name(), "pitch_vad");
}

}  // namespace
}  // namespace webrtc
