// The congestion controller's per-stream frame statistic on a fake clock:
// what a fresh statistic answers, what its destruction releases, and when it
// tells its listener that a frame's last media packet went out.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/nodes/network/bandwidth_estimation/frame_statistic.h"
#include "tests/fakes/manual_vx_clock.h"

namespace vexa {
namespace {

RtpPacketFrameInfo SentFrameBoundary(uint32_t frame, bool start, bool end) {
  RtpPacketFrameInfo info;
  info.frame_number = frame;
  info.first_packet = start ? 1 : 0;
  info.last_packet = end ? 1 : 0;
  return info;
}

TEST(FrameStatisticTest, FreshHolderHasNoFramesAndTheDefaultRate) {
  corvane_test::ManualVXClock clock(2500);
  VxFrameStatistic holder(&clock);
  EXPECT_EQ(holder.unacked_frame_count(), 0);
  EXPECT_EQ(holder.frame_count(), 0u);
  EXPECT_TRUE(holder.empty());
  EXPECT_TRUE(holder.frame_order().empty());
  EXPECT_FALSE(holder.frame_rate_known());
  EXPECT_EQ(holder.get_frame_rate(), 30u);
  EXPECT_FALSE(holder.has_frame_sent_callback());
  EXPECT_EQ(holder.clock(), &clock);
  // The first read at 2500 ms closes the (empty) first window.
  uint32_t sum = 7;
  uint32_t count = 7;
  holder.get_nack_resend_stats(&sum, &count);
  EXPECT_EQ(sum, 0u);
  EXPECT_EQ(count, 0u);
}

TEST(FrameStatisticTest, DestructionReleasesTheCallbackAndLeavesTheClock) {
  struct Case {
    bool with_callback;
    bool with_frames;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    auto clock = std::make_shared<corvane_test::ManualVXClock>(1000);
    auto captured = std::make_shared<int>(7);
    {
      auto holder = std::make_shared<VxFrameStatistic>(clock.get());
      if (c.with_callback) {
        holder->set_frame_sent_callback([captured](uint64_t) { ++*captured; });
        EXPECT_TRUE(holder->has_frame_sent_callback());
        EXPECT_EQ(captured.use_count(), 2);
      }
      if (c.with_frames) {
        holder->on_media_packet_input(SentFrameBoundary(1, true, false), 10, 100);
        holder->on_media_packet_input(SentFrameBoundary(2, true, true), 11, 100);
        EXPECT_EQ(holder->frame_order(), (std::vector<uint64_t>{1, 2}));
      }
      std::shared_ptr<VxFrameStatistic> second_owner = holder;  // the history frame control
      holder.reset();
      EXPECT_EQ(second_owner->get_frame_rate(), 30u);
      EXPECT_EQ(second_owner->frame_count(), c.with_frames ? 2u : 0u);
    }
    EXPECT_EQ(captured.use_count(), 1) << "callback set: " << c.with_callback;
    EXPECT_EQ(*captured, 7);
    clock->ms = 42;
    EXPECT_EQ(clock->now(), 42'000'000);
    EXPECT_EQ(clock.use_count(), 1);
  }
}

TEST(FrameStatisticTest, ListenerHearsOnceWhenTheEndOfFramePacketFirstGoesOut) {
  struct Case {
    int32_t out_type;     // how the end-of-frame packet goes out
    bool end_known;       // false: the packet was never handed in
    bool heard;
  };
  const Case cases[] = {
      {VxFrameStatistic::kOutMedia, true, true},
      {VxFrameStatistic::kOutNack, true, true},
      {VxFrameStatistic::kOutForward, true, true},
      {7, true, true},
      {VxFrameStatistic::kOutMedia, false, false},
  };
  for (const Case& c : cases) {
    corvane_test::ManualVXClock clock(3000);
    VxFrameStatistic s(&clock);
    std::vector<uint64_t> heard;
    s.set_frame_sent_callback([&heard](uint64_t id) { heard.push_back(id); });
    s.on_media_packet_input(SentFrameBoundary(5, true, false), 40, 100);
    if (c.end_known) s.on_media_packet_input(SentFrameBoundary(5, false, true), 41, 100);
    s.on_packet_send_out(5, 40, VxFrameStatistic::kOutMedia);
    EXPECT_TRUE(heard.empty()) << "the first packet is not the frame's last";
    s.on_packet_send_out(5, 41, c.out_type);
    s.on_packet_send_out(5, 41, c.out_type);  // a second send is not heard again
    EXPECT_EQ(heard, c.heard ? std::vector<uint64_t>{5} : std::vector<uint64_t>{})
        << "out type " << c.out_type << ", end known " << c.end_known;
  }
}

TEST(FrameStatisticTest, ListenerMayDropTheLastOwner) {
  corvane_test::ManualVXClock clock(3000);
  auto owner = std::make_shared<VxFrameStatistic>(&clock);
  VxFrameStatistic* raw = owner.get();
  uint64_t heard = 0;
  raw->set_frame_sent_callback([&owner, &heard](uint64_t id) {
    heard = id;
    owner.reset();
  });
  raw->on_media_packet_input(SentFrameBoundary(8, true, true), 1, 100);
  raw->on_packet_send_out(8, 1, VxFrameStatistic::kOutMedia);
  EXPECT_EQ(heard, 8u);
  EXPECT_EQ(owner, nullptr);
}

}  // namespace
}  // namespace vexa
