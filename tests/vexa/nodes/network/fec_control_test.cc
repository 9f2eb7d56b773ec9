#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "src/vexa/nodes/network/resilience_controller/vx_fec_control.h"
#include "tests/fakes/rtc_log_capture.h"

namespace vexa {
namespace {

struct Step {
  int64_t t;
  bool congested;
  float loss;
  VXFecControl::State expected;
};

TEST(VXFecControlTest, TransitionTable) {
  using S = VXFecControl::State;
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"no loss after congestion", {{0, true, 0, S::kCongest}, {500, false, 0, S::kCongest},
                                    {501, false, 0, S::kNoFec}}},
      {"loss of exactly 0.001 is not loss", {{0, true, 0, S::kCongest},
                                             {400, false, 0.001f, S::kCongest},
                                             {501, false, 0.001f, S::kNoFec}}},
      {"small loss ends NoFec", {{0, true, 0, S::kCongest}, {600, false, 0, S::kNoFec},
                                 {700, false, 0.0005f, S::kNormal}}},
      {"NoFec times out from Congest", {{0, true, 0, S::kCongest}, {600, false, 0, S::kNoFec},
                                        {5500, false, 0, S::kNoFec},
                                        {5501, false, 0, S::kNormal}}},
      {"a held flag stays in Congest", {{0, true, 0, S::kCongest}, {600, true, 0, S::kCongest},
                                        {1200, true, 0, S::kCongest}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VXFecControl control;
    for (const Step& s : c.steps) {
      VXNetworkInformation info;
      info.congested = s.congested;
      info.loss = s.loss;
      control.update(info, s.t);
      EXPECT_EQ(control.state(), s.expected) << "t=" << s.t;
      EXPECT_EQ(control.is_no_fec(), s.expected == S::kNoFec);
    }
  }
}

TEST(VXFecControlTest, SteadyLossReturnsToNormalAfterFiveSeconds) {
  VXFecControl control;
  VXNetworkInformation info;
  info.congested = true;
  control.update(info, 0);
  info.congested = false;
  info.loss = 0.01f;
  int64_t normal_at = -1;
  for (int64_t t = 100; t <= 6000 && normal_at < 0; t += 100) {
    control.update(info, t);
    if (control.state() == VXFecControl::kNormal) normal_at = t;
  }
  EXPECT_EQ(normal_at, 5100);
}

TEST(VXFecControlTest, DisabledControlIgnoresUpdates) {
  corvane_test::RtcLogCapture log;
  VXFecControl control;
  VXNetworkInformation info;
  info.congested = true;
  control.update(info, 0);
  info.congested = false;
  control.update(info, 600);
  ASSERT_EQ(control.state(), VXFecControl::kNoFec);
  control.set_enabled(false);
  EXPECT_FALSE(control.is_no_fec());
  info.congested = true;
  control.update(info, 700);
  EXPECT_EQ(control.state(), VXFecControl::kNoFec);
  control.set_enabled(true);
  EXPECT_EQ(control.state(), VXFecControl::kNormal);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "VXFecControl: EnterCongest "), 1);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "VXFecControl: EnterNoFec "), 1);
}

}  // namespace
}  // namespace vexa
