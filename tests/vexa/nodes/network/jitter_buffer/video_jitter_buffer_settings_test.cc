// Video jitter-buffer settings: defaults where the configuration is silent,
// the rules between settings, the pull waits, and their effect on the frame
// buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_buffer2.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_jitter_estimator.h"
#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_vcm_timing.h"
#include "src/vexa/nodes/network/jitter_buffer/vx_net_video_jitter_buffer_settings.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

TEST(VideoJitterBufferSettingsTest, SilentConfigurationGivesTheDefaults) {
  VXNetworkSettings vnm;
  VXNetVideoJitterBufferSettings s;
  s.stall_threshold_ = 1;  // overwritten by the default
  ReadVideoJitterBufferSettings(vnm, {}, false, false, &s);
  EXPECT_EQ(s.stall_threshold_, 500);
  EXPECT_EQ(s.max_smooth_delay_, 1000);
  EXPECT_EQ(s.smooth_win_size_, 10000);
  EXPECT_TRUE(s.enable_drop_frames);
  EXPECT_TRUE(s.enable_direct_jb);
  EXPECT_FLOAT_EQ(s.min_frame_interval_factor, 0.5f);
  EXPECT_EQ(s.accumulation_time_limit_ms, 6000);
  EXPECT_EQ(s.max_wait_for_pframe_ms, 1000);
  EXPECT_EQ(s.max_wait_for_iframe_ms, 200);
  EXPECT_EQ(s.screen_wait_for_pframe_ms, 2000);
  EXPECT_EQ(s.packet_buffer_max_size, 2048);
  EXPECT_EQ(s.camera.delay_estimator_stall_threshold, 200);
  EXPECT_FLOAT_EQ(s.screen.decelerate_threshold, 0.8f);
  EXPECT_FALSE(s.large_delay_mode);
}

TEST(VideoJitterBufferSettingsTest, RulesBetweenSettings) {
  struct Case {
    const char* name;
    int64_t accumulation;
    bool smooth, low_delay, ltr, reapply;
    int64_t want_accumulation;
    bool want_smooth, want_low_delay, want_delayed, want_ltr;
  };
  const Case cases[] = {
      {"span limit raised to 2000", 1500, false, false, false, false, 2000, false, false, false,
       false},
      {"span limit off", 0, false, false, false, false, 0, false, false, false, false},
      {"span limit kept", 2500, false, false, false, false, 2500, false, false, false, false},
      {"smooth render wins over low delay", 0, true, true, false, false, 0, true, false, false,
       false},
      {"LTR forces low delay and delayed render", 0, true, false, true, false, 0, false, true,
       true, true},
      {"LTR is not re-read on reconfiguration", 0, true, true, true, true, 0, true, false, false,
       false},
  };
  for (const Case& c : cases) {
    VXNetworkSettings vnm;
    vnm.frame_buffer_accumulation_time_limit = c.accumulation;
    vnm.enable_smooth_render = c.smooth;
    vnm.enable_low_delay_jitter_mode = c.low_delay;
    vnm.enable_ltr = c.ltr;
    VXNetVideoJitterBufferSettings s;
    ReadVideoJitterBufferSettings(vnm, {}, false, c.reapply, &s);
    EXPECT_EQ(s.accumulation_time_limit_ms, c.want_accumulation) << c.name;
    EXPECT_EQ(s.enable_smooth_render_, c.want_smooth) << c.name;
    EXPECT_EQ(s.enable_low_delay_jitter_mode, c.want_low_delay) << c.name;
    EXPECT_EQ(s.enable_delayed_frames_render, c.want_delayed) << c.name;
    EXPECT_EQ(s.enable_ltr, c.want_ltr) << c.name;
  }
}

TEST(VideoJitterBufferSettingsTest, PeerToPeerScreenAndEngineMinimumDelay) {
  struct Case {
    const char* name;
    bool screencast, connected, estimator;
    int32_t min_jb, min_playout;
    int32_t want_screen_pwait, want_min_delay, want_packets;
    bool want_large;
  };
  const Case cases[] = {
      {"plain", false, false, false, 0, 0, 2000, 7, 2048, false},
      {"screencast without connection", true, false, false, 0, 0, 2000, 7, 2048, false},
      {"peer-to-peer screen", true, true, false, 0, 0, 3000, 50, 8192, false},
      {"peer-to-peer screen, delay estimator", true, true, true, 0, 0, 3000, 0, 8192, false},
      {"engine minimum above the stream's", false, false, false, 300, 0, 2000, 300, 2048, true},
      {"engine minimum not above", false, false, false, 300, 400, 2000, 7, 2048, false},
  };
  for (const Case& c : cases) {
    VXNetworkSettings vnm;
    vnm.min_target_delay = 7;
    vnm.screen_enable_frame_delay_estimator = c.estimator;
    VXVideoJitterBufferEnvironment env;
    env.enable_screen_cast_p2p = c.screencast;
    env.is_p2p_connected = c.connected;
    env.min_jb_ms_by_sdk = c.min_jb;
    env.p2p_screen_wait_for_pframe_ms = 3000;
    VXNetVideoJitterBufferSettings s;
    s.min_playout_delay_ms = c.min_playout;
    ReadVideoJitterBufferSettings(vnm, env, true, false, &s);
    EXPECT_EQ(s.screen_wait_for_pframe_ms, c.want_screen_pwait) << c.name;
    EXPECT_EQ(s.min_delay, c.want_min_delay) << c.name;
    EXPECT_EQ(s.packet_buffer_max_size, c.want_packets) << c.name;
    EXPECT_EQ(s.large_delay_mode, c.want_large) << c.name;
  }
}

TEST(VideoJitterBufferSettingsTest, PullWaits) {
  VXNetVideoJitterBufferSettings s;
  s.max_wait_for_pframe_ms = 1000;
  s.max_wait_for_iframe_ms = 200;
  s.screen_wait_for_pframe_ms = 2500;
  s.screen_wait_for_iframe_ms = 1500;
  s.pli_multi_factor = 2.5f;
  struct Case {
    bool screen, keyframe, ltr, normal;
    int64_t wait;
  };
  const Case cases[] = {
      {false, false, false, true, 1000}, {false, true, false, true, 200},
      {true, false, false, true, 2500},  {true, true, false, true, 1500},
      {false, true, true, true, 200},    {false, true, true, false, 500},
      {true, false, false, false, 2500},
  };
  for (const Case& c : cases) {
    s.enable_ltr = c.ltr;
    EXPECT_EQ(VideoJitterBufferMaxWaitMs(s, c.screen, c.keyframe, c.normal), c.wait)
        << c.screen << c.keyframe << c.ltr << c.normal;
  }
}

struct VideoJbSettingsFrame : video_coding::VXNetEncodedFrame {
  int64_t ReceivedTime() const override { return 100000; }
  int64_t FirstPacketReceivedTime() const override { return 100000; }
  int64_t PacketArrivalStamp() const override { return 100000; }
  uint16_t stream_event_session_id() const override { return 0; }
  uint16_t local_stream_event_session_id() const override { return 0; }
};

TEST(VideoJitterBufferSettingsTest, ApplyingReachesTheFrameBuffer) {
  corvane_test::ManualVXClock clock(100000);
  VXNetVCMTiming timing(&clock);
  VXNetVCMJitterEstimator estimator(&clock);
  video_coding::VXNetFrameBuffer buffer(&clock, &estimator, &timing, nullptr);
  VXNetworkSettings vnm;
  vnm.stall_threshold = 1000;
  VXNetVideoJitterBufferSettings s;
  ReadVideoJitterBufferSettings(vnm, {}, false, false, &s);
  ApplyVideoJitterBufferSettings(s, {}, false, false, &buffer, &timing, &estimator);
  EXPECT_EQ(buffer.StallThresholdMs(), 900);
  // A frame due in 8 ms: waited for by default; with LTR the delayed-frames
  // render comes on, and waits up to the bypass bound (10) are skipped.
  auto frame = std::make_unique<VideoJbSettingsFrame>();
  frame->render_time_ms_ = clock.ms + 18;  // minus the 10 ms render delay
  buffer.InsertFrame(std::move(frame));
  EXPECT_EQ(buffer.TimeToNextFrame(1000, false), 8);
  vnm.enable_ltr = true;
  ReadVideoJitterBufferSettings(vnm, {}, false, false, &s);
  ApplyVideoJitterBufferSettings(s, {}, false, false, &buffer, &timing, &estimator);
  EXPECT_EQ(buffer.TimeToNextFrame(1000, false), 0);
}

}  // namespace
}  // namespace vexa
