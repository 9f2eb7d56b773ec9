#include <gtest/gtest.h>

#include "src/vexa/core/vx_stall_counter.h"

namespace {

class ClockedStallCounter : public VXStallCounter {
 public:
  explicit ClockedStallCounter(int32_t threshold) : VXStallCounter(threshold) {}
  void FrameAt(int64_t t) {
    now = t;
    on_frame();
  }
  int32_t TakeAt(int64_t t) {
    now = t;
    return take_stats();
  }
  int64_t now = 0;

 protected:
  int64_t now_ms() const override { return now; }
};

TEST(StallCounter, StallsAcrossCollectionsTable) {
  struct Step {
    char kind;  // 'f' frame, 't' take (expect), 's' stop, 'r' resume
    int64_t at;
    int32_t expected;
  };
  struct Case {
    const char* name;
    int32_t threshold;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"one stall between frames", 200, {{'f', 0, 0}, {'f', 100, 0}, {'f', 450, 0}, {'t', 500, 350001}}},
      {"running stall counted once, tail added later",
       200,
       {{'f', 0, 0}, {'f', 100, 0}, {'t', 400, 300001}, {'f', 450, 0}, {'t', 460, 50000}}},
      {"gap equal to the threshold is a stall", 200, {{'f', 0, 0}, {'f', 200, 0}, {'t', 201, 200001}}},
      {"one ms less is not", 200, {{'f', 0, 0}, {'f', 199, 0}, {'t', 201, 0}}},
      {"stop closes the running stall; frames after stop change nothing",
       500,
       {{'f', 0, 0}, {'f', 100, 0}, {'s', 700, 0}, {'f', 800, 0}, {'f', 2000, 0}, {'t', 2100, 600001}}},
      {"first frame after resume sets only the reference",
       100,
       {{'s', 0, 0}, {'r', 10, 0}, {'f', 5000, 0}, {'f', 5050, 0}, {'t', 5060, 0}}},
      {"nothing to report", 100, {{'t', 10, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockedStallCounter counter(c.threshold);
    for (const Step& s : c.steps) {
      counter.now = s.at;
      switch (s.kind) {
        case 'f': counter.on_frame(); break;
        case 't': EXPECT_EQ(counter.take_stats(), s.expected) << "at " << s.at; break;
        case 's': counter.stop(); break;
        case 'r': counter.resume(); break;
      }
    }
  }
}

TEST(StallCounter, NetworkAwareLongGapCountsWithoutTime) {
  ClockedStallCounter counter(200);
  counter.set_network_aware(true);
  counter.FrameAt(1000);
  counter.FrameAt(6000);
  EXPECT_EQ(counter.TakeAt(6001), 1);
}

TEST(StallCounter, HugePeriodsSaturateInsteadOfWrapping) {
  ClockedStallCounter counter(100);
  counter.FrameAt(0);
  counter.FrameAt(3000000);  // 3000 s of stall: beyond the packed 32-bit form
  EXPECT_EQ(counter.TakeAt(3000001), INT32_MAX);
}

TEST(StallCounter, ElapsedSinceLastCall) {
  ClockedStallCounter counter(100);
  counter.now = 1000;
  EXPECT_EQ(counter.elapsed_since_last_call(), 0u);
  counter.now = 1040;
  EXPECT_EQ(counter.elapsed_since_last_call(), 40u);
}

}  // namespace
