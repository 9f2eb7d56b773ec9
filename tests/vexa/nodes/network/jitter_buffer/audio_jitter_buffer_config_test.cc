#include <gtest/gtest.h>

#include "src/vexa/engine/config/vx_media_settings.h"
#include "src/vexa/nodes/network/jitter_buffer/vx_net_audio_jitter_buffer_config.h"

namespace vexa {
namespace {

TEST(AudioJitterBufferConfigTest, EngineDefaultsReplaceClassDefaults) {
  VXNetAudioJitterBufferConfig config;
  EXPECT_EQ(config.max_delay, 2000u);
  EXPECT_EQ(config.min_delay, 0u);
  EXPECT_EQ(config.max_history_ms, 1000);
  VXMediaSettings settings;
  EXPECT_FALSE(ApplyAudioJitterBufferSettings(settings.audio_receive, {}, false, &config));
  EXPECT_EQ(config.max_delay, 1280u);
  EXPECT_EQ(config.min_delay, 80u);  // from jb_min_delay_ms
  EXPECT_EQ(config.max_packets_in_buffer, 150u);
  EXPECT_EQ(config.max_history_ms, 2000);
  EXPECT_FLOAT_EQ(config.quick_respond_up_alpha_default, 0.995f);
  EXPECT_EQ(config.qr_adaptive_max_packets_current_iat, 32);
  EXPECT_FALSE(config.jb_disorder_hist);
  EXPECT_FALSE(config.jb_optimized_peak);
  EXPECT_EQ(config.max_span_delay_ms, 0);
}

TEST(AudioJitterBufferConfigTest, MinimumDelayRules) {
  struct Case {
    int32_t engine_min;
    int32_t jb_min;
    int32_t screen_min;
    bool screen;
    uint32_t expected;
  };
  for (const Case& c : {Case{30, 80, 60, false, 80}, Case{30, -1, 60, false, 30},
                        Case{30, 80, 60, true, 60}, Case{30, -1, 60, true, 30}}) {
    VXAudioReceiveSettings s;
    s.min_delay = c.engine_min;
    s.jb_min_delay_ms = c.jb_min;
    s.jb_screen_audio_min_delay_ms = c.screen_min;
    VXNetAudioJitterBufferConfig config;
    config.is_screen_audio = c.screen;
    ApplyAudioJitterBufferSettings(s, {}, false, &config);
    EXPECT_EQ(config.min_delay, c.expected) << c.jb_min << (c.screen ? " screen" : "");
  }
}

TEST(AudioJitterBufferConfigTest, PeerToPeerAndApplicationDelay) {
  VXAudioReceiveSettings s;
  VXNetAudioJitterBufferConfig config;
  VXAudioJitterBufferEnvironment env;
  env.enable_screen_cast_p2p = true;
  env.is_p2p_connected = true;
  ApplyAudioJitterBufferSettings(s, env, false, &config);
  EXPECT_EQ(config.max_delay, 800u);
  EXPECT_EQ(config.min_declined_interval_ms, 800);
  env.is_p2p_connected = false;
  ApplyAudioJitterBufferSettings(s, env, false, &config);
  EXPECT_EQ(config.max_delay, 1280u);

  env.min_jb_ms_by_sdk = 500;
  EXPECT_TRUE(ApplyAudioJitterBufferSettings(s, env, false, &config));
  EXPECT_EQ(config.min_delay, 500u);
  EXPECT_EQ(config.max_delay, 1780u);
  EXPECT_EQ(config.max_packets_in_buffer, 2089u);
  env.min_jb_ms_by_sdk = 80;  // not above the minimum delay
  EXPECT_FALSE(ApplyAudioJitterBufferSettings(s, env, false, &config));
}

TEST(AudioJitterBufferConfigTest, ReconfigurationKeepsSetupOnlyFields) {
  VXAudioReceiveSettings s;
  s.max_span_delay_ms = 1000;
  VXNetAudioJitterBufferConfig config;
  ApplyAudioJitterBufferSettings(s, {}, false, &config);
  EXPECT_EQ(config.max_span_delay_ms, 3000);  // at least 20 × 150 packets
  s.maxpacket = 40;
  s.enable_multi_check_peak = true;
  s.jb_rm_duplicates = true;
  s.maxdelay = 900;
  s.buffer_level = 14;
  s.max_span_delay_ms = 500;
  ApplyAudioJitterBufferSettings(s, {}, true, &config);
  EXPECT_EQ(config.max_packets_in_buffer, 150u);
  EXPECT_FALSE(config.enable_multi_check_peak);
  EXPECT_FALSE(config.jb_rm_duplicates);
  EXPECT_EQ(config.max_span_delay_ms, 3000);
  EXPECT_EQ(config.max_delay, 900u);
  EXPECT_EQ(config.buffer_level, 14u);
}

}  // namespace
}  // namespace vexa
