// The congestion controller's per-stream frame statistics holder on a fake
// clock: what a fresh holder answers, and what its destruction releases.
#include <memory>

#include <gtest/gtest.h>

#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vx_frame_statistic.h"

namespace vexa {
namespace {

class FrameStatisticClock : public VXClock {
 public:
  int64_t now() const override { return ns; }
  int64_t ns = 0;
};

TEST(FrameStatisticTest, FreshHolderHasNoFramesAndTheDefaultRate) {
  FrameStatisticClock clock;
  clock.ns = 2'500'000'000;
  VxFrameStatistic holder(&clock);
  EXPECT_EQ(holder.unacked_frames(), 0);
  EXPECT_EQ(holder.total_frames(), 0u);
  EXPECT_TRUE(holder.frame_order().empty());
  EXPECT_FALSE(holder.frame_rate_known());
  EXPECT_EQ(holder.frame_rate(), 30u);
  EXPECT_FALSE(holder.has_frame_sent_callback());
  EXPECT_EQ(holder.clock(), &clock);
  // The first read at 2500 ms closes the (empty) first window.
  EXPECT_EQ(holder.last_window_rtx_delay_sum(), 0u);
  EXPECT_EQ(holder.last_window_rtx_count(), 0u);
}

TEST(FrameStatisticTest, DestructionReleasesTheCallbackAndLeavesTheClock) {
  struct Case {
    bool with_callback;
  };
  for (const Case c : {Case{false}, Case{true}}) {
    auto clock = std::make_shared<FrameStatisticClock>();
    auto captured = std::make_shared<int>(7);
    {
      auto holder = std::make_shared<VxFrameStatistic>(clock.get());
      if (c.with_callback) {
        holder->set_frame_sent_callback([captured](uint64_t) { ++*captured; });
        EXPECT_TRUE(holder->has_frame_sent_callback());
        EXPECT_EQ(captured.use_count(), 2);
      }
      std::shared_ptr<VxFrameStatistic> second_owner = holder;  // the history-frame control
      holder.reset();
      EXPECT_EQ(second_owner->frame_rate(), 30u);
    }
    EXPECT_EQ(captured.use_count(), 1) << "callback set: " << c.with_callback;
    clock->ns = 42;
    EXPECT_EQ(clock->now(), 42);
    EXPECT_EQ(clock.use_count(), 1);
  }
}

}  // namespace
}  // namespace vexa
