#include "src/vexa/nodes/network/jitter_buffer/video/stream_synchronization.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vexa {
namespace {

TEST(StreamSyncTest, FilteredDifferenceMovesAudioOrVideo) {
  struct Case {
    bool allow_audio;
    int relative;      // fed twice with all delays 0
    bool first_result;
    int audio_target;  // after the second call
    int video_target;
  };
  for (const Case& c : {Case{true, 100, false, 21, 0},    // averages 25, then 43: step 21
                        Case{false, 100, false, 0, 0},    // step has nowhere to go
                        Case{true, -240, true, 0, 56}}) {  // −60 → step −30, then −52 → −26
    StreamSynchronization sync(1, 2, 30, 1000);
    sync.SetAllowAudioExtraDelay(c.allow_audio);
    int audio = -1;
    int video = 0;
    EXPECT_EQ(sync.UpdateTargetDelays(c.relative, 0, &audio, &video), c.first_result);
    video = c.first_result ? video : 0;
    ASSERT_TRUE(sync.UpdateTargetDelays(c.relative, 0, &audio, &video)) << c.relative;
    EXPECT_EQ(audio, c.audio_target) << c.relative;
    EXPECT_EQ(video, c.video_target) << c.relative;
  }
}

TEST(StreamSyncTest, BaseTargetMovesAllDelays) {
  StreamSynchronization sync(1, 2, 30, 1000);
  int audio = 0;
  int video = 0;
  sync.UpdateTargetDelays(100, 0, &audio, &video);
  ASSERT_TRUE(sync.UpdateTargetDelays(100, 0, &audio, &video));
  ASSERT_EQ(sync.extra_audio_delay_ms(), 21);
  sync.SetBaseTargetDelay(100);
  EXPECT_EQ(sync.extra_audio_delay_ms(), 121);
  EXPECT_EQ(sync.extra_video_delay_ms(), 100);
}

TEST(StreamSyncTest, QuickSyncCapsAudioTarget) {
  struct Case {
    int current_audio;
    int base;
    int audio_target;
  };
  // Cap max(audio + 320, 4 × audio / 3); below the current audio delay the
  // extra audio delay first jumps to it.
  for (const Case& c : {Case{60, 500, 380}, Case{1200, 2000, 1600}, Case{1200, 500, 1237}}) {
    StreamSynchronization sync(1, 2, 40, 5000);
    sync.EnableQuickSync(true);
    sync.SetBaseTargetDelay(c.base);
    int audio = 0;
    int video = c.base;
    ASSERT_TRUE(sync.UpdateTargetDelays(1000, c.current_audio, &audio, &video));
    EXPECT_EQ(audio, c.audio_target) << c.current_audio;
    EXPECT_EQ(sync.extra_audio_delay_ms(), c.audio_target);
    EXPECT_EQ(video, c.base);
  }
}

TEST(StreamSyncTest, QuickSyncRelaxesBackToBase) {
  StreamSynchronization sync(1, 2, 40, 5000);
  sync.EnableQuickSync(true);
  int audio = 0;
  int video = 0;
  for (int i = 0; i < 6; ++i) sync.UpdateTargetDelays(300, audio, &audio, &video);
  ASSERT_GT(audio, 100);
  // In sync from now on: the extra delay shrinks by 5 to 80 ms per call.
  int prev = audio;
  bool done = false;
  for (int i = 0; i < 100 && !done; ++i) {
    const int relative = audio - video;  // current difference 0
    done = !sync.UpdateTargetDelays(relative, audio, &audio, &video);
    if (!done) {
      EXPECT_LE(std::abs(prev - audio), 80);
      prev = audio;
    }
  }
  EXPECT_TRUE(done);
  EXPECT_EQ(sync.extra_audio_delay_ms(), 0);
  EXPECT_EQ(sync.extra_video_delay_ms(), 0);
}

TEST(StreamSyncTest, SkewedPairConvergesInBoundedSteps) {
  // Video arrives ever later against audio (the sender's clocks drift apart by
  // 0.5 ms per round); the node applies each target as the next current delay.
  StreamSynchronization sync(1, 2, 30, 500);
  int audio = 0;
  int video = 0;
  int relative = 0;
  for (int i = 0; i < 400; ++i) {
    relative = 120 + i / 2;
    const int prev_audio = audio;
    const int prev_video = video;
    if (sync.UpdateTargetDelays(relative, audio, &audio, &video)) {
      EXPECT_LE(std::abs(audio - prev_audio), 80) << i;
      EXPECT_LE(std::abs(video - prev_video), 80) << i;
      EXPECT_LE(audio, 500);
    }
  }
  // Audio is held back by the video lag, within the dead band and filter lag.
  EXPECT_NEAR(audio - video, relative, 40);
  // Past the maximum delta the audio target stops at it.
  for (int i = 0; i < 200; ++i) sync.UpdateTargetDelays(900, audio, &audio, &video);
  EXPECT_EQ(audio, 500);
}

TEST(StreamSyncTest, MeasureRelativeDelay) {
  auto reports = [](StreamSynchronization::Measurement& m, uint32_t rate) {
    bool added = false;
    ASSERT_TRUE(m.rtp_to_ntp.UpdateMeasurements(1000, 0, 0, &added));
    ASSERT_TRUE(m.rtp_to_ntp.UpdateMeasurements(1001, 0, rate, &added));
  };
  struct Case {
    int audio_offset;
    int video_offset;
    int max_delta;
    bool ok;
    int relative;
  };
  for (const Case& c : {Case{0, 0, 1000, true, 60}, Case{10, 5, 1000, true, 65},
                        Case{0, 0, 50, false, 60}, Case{0, 100, 50, true, -40}}) {
    StreamSynchronization sync(1, 2, 30, c.max_delta);
    StreamSynchronization::Measurement audio;
    StreamSynchronization::Measurement video;
    reports(audio, 48000);
    reports(video, 90000);
    // Video captured 40 ms after audio, received 100 ms after it.
    audio.latest_timestamp = 96000;
    audio.latest_receive_time_ms = 5000;
    video.latest_timestamp = 180000 + 3600;
    video.latest_receive_time_ms = 5100;
    int relative = 0;
    EXPECT_EQ(sync.MeasureRelativeDelay(audio, video, c.audio_offset, c.video_offset, &relative),
              c.ok);
    EXPECT_EQ(relative, c.relative);
  }
  // No mapping yet for video.
  StreamSynchronization sync(1, 2, 30, 1000);
  StreamSynchronization::Measurement audio;
  StreamSynchronization::Measurement video;
  reports(audio, 48000);
  int relative = 7;
  EXPECT_FALSE(sync.MeasureRelativeDelay(audio, video, 0, 0, &relative));
  EXPECT_EQ(relative, 7);
}

}  // namespace
}  // namespace vexa
