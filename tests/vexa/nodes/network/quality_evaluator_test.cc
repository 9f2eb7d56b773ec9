// Network quality levels, verdicts and the bandwidth level filter.
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/nodes/network/quality/vx_net_quality_evaluator.h"

namespace vexa {
namespace {

TEST(NetQualityEvaluatorTest, Buckets) {
  struct Case {
    double value, threshold;
    int32_t bucket;
  };
  const Case cases[] = {{0.16, 0.6, 2}, {1000, 1000, 4}, {1001, 1000, 5}, {0, 0.6, 1},
                        {260, 1000, 2}, {500, 1000, 2}, {500.0001, 1000, 3}, {600, 1000, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(VXNetQualityEvaluator::quality_bucket(c.value, c.threshold), c.bucket) << c.value;
  }
}

TEST(NetQualityEvaluatorTest, LevelsVerdictsAndAdjustment) {
  struct Case {
    const char* name;
    NetQualityInput input;
    int32_t level, verdict, adjusted;
  };
  auto metrics = [](int32_t rtt, float loss, float ratio, float cpu, float rloss) {
    NetQualityInput in;
    in.rtt = rtt;
    in.loss = loss;
    in.bandwidth_ratio = ratio;
    in.cpu_load = cpu;
    in.residual_loss = rloss;
    return in;
  };
  NetQualityInput audio_preset;
  audio_preset.use_network_metrics = 0;
  audio_preset.is_audio = 1;
  audio_preset.preset_level = 4;
  NetQualityInput stuck_video = audio_preset;
  stuck_video.is_audio = 0;
  stuck_video.e2e_delay = 700;
  stuck_video.stuck_ratio = 0.35f;
  NetQualityInput screen_audio = metrics(100, 0, 1, 0, 0);
  screen_audio.is_audio = 1;
  screen_audio.is_screen = 1;
  const Case cases[] = {
      {"low ratio", metrics(100, 0, 0.1f, 0.5f, 0), 3, 2, 3},
      {"busy cpu ignores ratio", metrics(100, 0, 0.1f, 0.9f, 0), 1, 2, 1},
      {"residual loss middle", metrics(1001, 0, 1, 0, 0.06f), 5, 2, 5},
      {"residual loss high", metrics(1001, 0, 1, 0, 0.2f), 5, 3, 5},
      {"good", metrics(300, 0.2f, 1, 0, 0), 2, 1, 1},
      {"no rtt", metrics(0, 0, 1, 0, 0), 0, 0, 0},
      {"preset without delay", audio_preset, 4, 0, 4},
      {"stalls", stuck_video, 4, 2, 4},
      {"screen audio not rated", screen_audio, 0, 0, 0},
  };
  VXNetQualityEvaluator evaluator;
  for (const Case& c : cases) {
    int32_t level = -1, verdict = -1, adjusted = -1;
    evaluator.evaluate(c.input, &level, &verdict, &adjusted);
    EXPECT_EQ(level, c.level) << c.name;
    EXPECT_EQ(verdict, c.verdict) << c.name;
    EXPECT_EQ(adjusted, c.adjusted) << c.name;
  }
  evaluator.config().enabled = 0;
  int32_t level = -1, verdict = -1, adjusted = -1;
  evaluator.evaluate(metrics(2000, 1, 0, 0, 1), &level, &verdict, &adjusted);
  EXPECT_EQ(level + verdict + adjusted, 0);
  int32_t second = 9;
  evaluator.adjust_quality(3, 4, &adjusted, &second);
  EXPECT_EQ(adjusted, 0);
  EXPECT_EQ(second, 0);
  evaluator.config().enabled = 1;
  evaluator.adjust_quality(3, 4, &adjusted, &second);
  EXPECT_EQ(adjusted, 5);
  evaluator.adjust_quality(7, 4, &adjusted, &second);
  EXPECT_EQ(adjusted, 4);
}

TEST(BandwidthLevelFilterTest, StatesFollowTheSamples) {
  BandwidthLevelFilter filter;
  filter.set_thresholds(100, 300);
  std::vector<int32_t> out;
  for (int32_t v : {500, 250, 250}) out.push_back(filter.filter(v));
  EXPECT_EQ(out, (std::vector<int32_t>{500, 250, 250}));
  EXPECT_EQ(filter.state(), 2);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(filter.filter(400), 300) << i;
  EXPECT_EQ(filter.filter(400), 400);
  EXPECT_EQ(filter.state(), 1);
  EXPECT_EQ(filter.filter(0), 400);
  EXPECT_EQ(filter.filter(0), 400);
  EXPECT_EQ(filter.filter(0), 0);
  EXPECT_EQ(filter.state(), 0);
  EXPECT_EQ(filter.filter(50), 100);  // low state reports the low threshold
  EXPECT_EQ(filter.state(), 3);
}

TEST(NetQualityEvaluatorTest, BandwidthLevelsRaiseThresholdsForManyStreams) {
  VXNetQualityEvaluator evaluator;
  evaluator.update_bandwidth_levels(1, 450, 3, 450);
  // 450 is high for the plain thresholds and middle once raised by 200.
  EXPECT_EQ(evaluator.filtered_value1(), 450);
  EXPECT_EQ(evaluator.filtered_value2(), 450);
  evaluator.update_bandwidth_levels(1, 700, 3, 700);
  EXPECT_EQ(evaluator.filtered_value1(), 700);
  EXPECT_EQ(evaluator.filtered_value2(), 500);
}

}  // namespace
}  // namespace vexa
