#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_inter_frame_delay.h"

#include <gtest/gtest.h>

#include <vector>

namespace vexa {
namespace {

TEST(InterFrameDelayTest, DelaysAgainstTimestampsAcrossWraps) {
  struct Step {
    uint32_t timestamp;
    int64_t now_ms;
    bool accepted;
    int64_t delay;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int32_t wraps;
  };
  const std::vector<Case> cases = {
      {"in order", {{1000, 5000, true, 0}, {4000, 5040, true, 7}, {7000, 5070, true, -3}}, 0},
      {"older frame", {{9000, 5000, true, 0}, {6000, 5010, false, 0}, {12000, 5033, true, 0}}, 0},
      {"forward wrap", {{4294967000u, 5000, true, 0}, {200, 5010, true, 4}}, 1},
      {"backward wrap", {{100, 5000, true, 0}, {4294967000u, 5010, false, 0},
                         {3100, 5040, true, 7}}, -1},
  };
  for (const Case& c : cases) {
    VXNetInterFrameDelay ifd(0);
    for (const Step& s : c.steps) {
      int64_t delay = 99;
      EXPECT_EQ(ifd.CalculateDelay(s.timestamp, &delay, s.now_ms), s.accepted) << c.name;
      EXPECT_EQ(delay, s.delay) << c.name << " @" << s.timestamp;
    }
    EXPECT_EQ(ifd.wrap_arounds(), c.wraps) << c.name;
  }
  VXNetInterFrameDelay wrap(0);
  int64_t delay = 0;
  wrap.CalculateDelay(4294967000u, &delay, 100);
  wrap.CalculateDelay(200, &delay, 110);
  EXPECT_EQ(wrap.timestamp_diff_ms(), 6);  // 496 / 90 + 0.5
}

TEST(InterFrameDelayTest, HistorySumsOverTheWindow) {
  VXNetInterFrameDelay ifd(0);
  ifd.SetHistoryWindowMs(100);  // 9000 ticks
  int64_t delay = 0;
  int64_t now = 1000;
  ifd.CalculateDelay(0, &delay, now);
  std::vector<int64_t> sums;
  uint32_t ts = 0;
  for (int64_t single : {5, 3, 4, 2, 1}) {
    ts += 3000;
    now += 33 + single;
    ASSERT_TRUE(ifd.CalculateDelay(ts, &delay, now));
    sums.push_back(delay);
  }
  // The oldest entry stays at exactly 9000 ticks and leaves after.
  EXPECT_EQ(sums, (std::vector<int64_t>{5, 8, 12, 14, 10}));

  VXNetInterFrameDelay bounded(0);
  bounded.SetHistoryWindowMs(1000000);
  now = 1000;
  bounded.CalculateDelay(0, &delay, now);
  for (uint32_t i = 1; i <= 300; ++i) bounded.CalculateDelay(i * 90, &delay, now += 2);
  EXPECT_EQ(bounded.history_size(), 250u);
  EXPECT_EQ(delay, 250);  // one ms late each
  bounded.Reset(0);
  EXPECT_EQ(bounded.history_size(), 0u);
}

}  // namespace
}  // namespace vexa
