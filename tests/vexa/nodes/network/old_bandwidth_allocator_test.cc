// The older bandwidth allocator: stream limits, the budget and its floors,
// bandwidth modes with their hysteresis, overuse reduce rounds and the FEC
// protection blocks; and the allocator factory by kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "src/vexa/nodes/network/bandwidth_allocator/vx_bandwidth_allocator.h"
#include "src/vexa/nodes/network/bandwidth_allocator/vx_old_bandwidth_allocator.h"
#include "src/vexa/nodes/network/bandwidth_estimation/network_statistics.h"

namespace vexa {
namespace old_bandwidth_allocator_test {
namespace {

AllocationRequest OldBwaRequest(int32_t id, int32_t media_type, uint32_t min_bps = 0,
                                uint32_t max_bps = 0, uint32_t media_sent_bps = 0) {
  AllocationRequest r;
  r.stream_id = id;
  r.media_type = media_type;
  r.min_rate_bps = min_bps;
  r.max_rate_bps = max_bps;
  r.active = true;
  r.sent_by_kind[0] = media_sent_bps;
  return r;
}

AllocationResults OldBwaRound(VXOldBandwidthAllocator& allocator, const AllocatorNetworkState& state,
                              const std::vector<AllocationRequest>& requests) {
  allocator.set_network_state(state);
  AllocationResults results;
  AllocationLogLines lines;
  allocator.allocate(results, 0, requests, false, lines);
  return results;
}

AllocatorNetworkState OldBwaState(uint32_t bandwidth, uint32_t rate) {
  AllocatorNetworkState state;
  state.bandwidth_bps = bandwidth;
  state.rate_bps = rate;
  return state;
}

TEST(OldBandwidthAllocatorTest, AnAudioStreamWithoutLimitsGetsTheAudioDefault) {
  VXOldBandwidthAllocator allocator(nullptr, nullptr);
  const AllocationResults results =
      OldBwaRound(allocator, OldBwaState(1000000, 0), {OldBwaRequest(7, 1)});
  ASSERT_EQ(results.size(), 1u);
  const AllocationResult& r = results.at(7);
  EXPECT_EQ(r.mode, 1);
  EXPECT_EQ(r.share_bps, 60000u);
  EXPECT_EQ(r.final_rate_bps, 60000u);
  EXPECT_EQ(r.final_rate_copy_bps, 60000u);
  EXPECT_EQ(r.allocated_bps, 60000u);
  EXPECT_EQ(r.high_loss_a, -1);
  EXPECT_EQ(r.high_loss_b, -1);
  // No loss: no protection.
  EXPECT_EQ(r.first_protection[0], 0);
  EXPECT_EQ(r.first_protection[3], 0);
  EXPECT_TRUE(allocator.is_bandwidth_sufficient());
}

TEST(OldBandwidthAllocatorTest, SkipsStreamsThatDoNotSendOrWereIdle) {
  VXOldBandwidthAllocator allocator(nullptr, nullptr);
  AllocationRequest idle = OldBwaRequest(1, 2);
  idle.active = false;
  AllocationRequest flagged = OldBwaRequest(2, 2);
  flagged.limits_flags = 1;
  EXPECT_TRUE(OldBwaRound(allocator, OldBwaState(1000000, 0), {idle, flagged}).empty());
}

// Outside very low bandwidth the budget never ends below 150 kbps, nor below
// 200 kbps in low-bandwidth mode; a video stream with room takes it all.
TEST(OldBandwidthAllocatorTest, BudgetFloorsByBandwidthMode) {
  struct Case {
    const char* name;
    uint32_t bandwidth;
    uint32_t rate;
    uint32_t want_share;
    bool low;
  };
  for (const Case& c : {Case{"plenty", 500000, 0, 500000, false},
                        Case{"normal floor", 100000, 0, 150000, false},
                        Case{"low-bandwidth floor", 100000, 400000, 200000, true}}) {
    SCOPED_TRACE(c.name);
    VXOldBandwidthAllocator allocator(nullptr, nullptr);
    AllocationResults results;
    // Five rounds set a mode.
    for (int i = 0; i < 5; ++i) {
      results = OldBwaRound(allocator, OldBwaState(c.bandwidth, c.rate),
                            {OldBwaRequest(3, 2, 50000, 1000000)});
    }
    EXPECT_EQ(allocator.low_bandwidth(), c.low);
    EXPECT_FALSE(allocator.very_low_bandwidth());
    EXPECT_EQ(results.at(3).share_bps, c.want_share);
  }
}

TEST(OldBandwidthAllocatorTest, VeryLowBandwidthLimitsVideoAndAudioWithHysteresis) {
  VXOldBandwidthAllocator allocator(nullptr, nullptr);
  const std::vector<AllocationRequest> requests = {OldBwaRequest(1, 2), OldBwaRequest(2, 1)};
  AllocationResults results;
  for (int i = 0; i < 4; ++i) results = OldBwaRound(allocator, OldBwaState(1000000, 200000), requests);
  EXPECT_FALSE(allocator.very_low_bandwidth());
  results = OldBwaRound(allocator, OldBwaState(1000000, 200000), requests);
  ASSERT_TRUE(allocator.very_low_bandwidth());
  EXPECT_FALSE(allocator.is_bandwidth_sufficient());
  // Video at most 100 kbps, audio 32 kbps; the budget is the rate value less
  // 30 kbps and the final rates scale the shares to 10 kbps above it.
  EXPECT_EQ(results.at(1).share_bps, 100000u);
  EXPECT_EQ(results.at(2).share_bps, 32000u);
  EXPECT_EQ(results.at(1).final_rate_bps, 105882u);
  EXPECT_EQ(results.at(2).final_rate_bps, 33882u);
  // Two more low rounds, then the mode needs three good ones to end.
  for (int i = 0; i < 2; ++i) OldBwaRound(allocator, OldBwaState(1000000, 200000), requests);
  for (int i = 0; i < 2; ++i) {
    OldBwaRound(allocator, OldBwaState(1000000, 2000000), requests);
    EXPECT_TRUE(allocator.very_low_bandwidth()) << i;
  }
  OldBwaRound(allocator, OldBwaState(1000000, 2000000), requests);
  EXPECT_FALSE(allocator.very_low_bandwidth());
}

TEST(OldBandwidthAllocatorTest, SustainedOveruseStartsReduceRoundsAndLowUseEndsThem) {
  VXOldBandwidthAllocator allocator(nullptr, nullptr);
  AllocatorNetworkState state = OldBwaState(1000000, 1000000);
  state.first_delay_ms = 250;
  const std::vector<AllocationRequest> busy = {OldBwaRequest(1, 2, 0, 0, 950000)};
  for (int i = 0; i < 5; ++i) OldBwaRound(allocator, state, busy);
  EXPECT_EQ(allocator.reduce_rounds(), 0);
  OldBwaRound(allocator, state, busy);
  // Six rounds start; this round used one.
  EXPECT_EQ(allocator.reduce_rounds(), 5);
  OldBwaRound(allocator, state, {OldBwaRequest(1, 2, 0, 0, 500000)});
  EXPECT_EQ(allocator.reduce_rounds(), 0);
}

// Protection blocks at 30 % loss, from the loss table and the controller's
// statistics, with the group size that the repair counts choose.
TEST(OldBandwidthAllocatorTest, LossTableAndRepairCountsMakeTheProtectionBlocks) {
  struct Case {
    const char* name;
    int32_t delay_ms;
    bool statistics;
    uint16_t fec_cap;
    int32_t want_rate;
    int32_t want_first_counts;
    int32_t want_second_counts;
    int32_t want_cap;
    int32_t want_group;
  };
  // With statistics: s0..s2 = 2, 3, 4 plus the extra count 4 (s4 is past the
  // threshold) plus the step 1 in the first block.
  const int32_t first = 7 | 8 << 8 | 9 << 16;
  const int32_t second = 6 | 7 << 8 | 8 << 16;
  for (const Case& c :
       {Case{"short delay", 100, true, 3, 408, first, second, 765, 4},
        Case{"long delay", 500, true, 3, 714, first, second, 765, 4},
        Case{"no statistics", 100, false, 3, 408, 1 | 1 << 8 | 1 << 16, 0, 765, 0},
        Case{"no FEC cap", 100, true, 0, 408, 0, 0, 0, 0}}) {
    SCOPED_TRACE(c.name);
    VXAllocatorStatisticsReader reader;
    if (c.statistics) {
      reader = [](NetworkStatistics* out) {
        out->max_loss_a = 2;
        out->max_loss_b = 3;
        out->max_loss_c = 4;
        out->avg_rtt_ms = 600;
        out->avg_loss = 10;
      };
    }
    VXOldBandwidthAllocator allocator(reader, nullptr);
    AllocatorConfig config;
    config.loss_table = 1;
    config.fec_cap_type2 = c.fec_cap;
    config.group_size = 1;
    allocator.set_config(config);
    AllocatorNetworkState state = OldBwaState(1000000, 0);
    state.loss_percent = 30;
    state.first_delay_ms = c.delay_ms;
    const AllocationResults results = OldBwaRound(allocator, state, {OldBwaRequest(5, 2)});
    const AllocationResult& r = results.at(5);
    EXPECT_EQ(r.first_protection[0], c.want_rate);
    EXPECT_EQ(r.second_protection[0], c.want_rate);
    EXPECT_EQ(r.first_protection[3], c.want_first_counts);
    EXPECT_EQ(r.second_protection[3], c.want_second_counts);
    EXPECT_EQ(r.first_protection[4], 2);
    EXPECT_EQ(r.second_protection[4], 3);
    EXPECT_EQ(r.first_protection[5], c.want_cap);
    EXPECT_EQ(r.group_size, c.want_group);
    EXPECT_EQ(r.group_interval, c.want_group != 0 ? 200 : 0);
  }
}

TEST(OldBandwidthAllocatorTest, TheFactoryMakesEachKind) {
  auto old_kind = CreateBandwidthAllocator(kVXOldBandwidthAllocatorKind, nullptr, nullptr, false,
                                           false);
  auto net_kind = CreateBandwidthAllocator(kVXNetBandwidthAllocatorKind, nullptr, nullptr, true,
                                           true);
  EXPECT_NE(dynamic_cast<VXOldBandwidthAllocator*>(old_kind.get()), nullptr);
  EXPECT_NE(dynamic_cast<VXNetBandwidthAllocator*>(net_kind.get()), nullptr);
  EXPECT_EQ(CreateBandwidthAllocator(2, nullptr, nullptr, false, false), nullptr);
  EXPECT_EQ(CreateBandwidthAllocator(-1, nullptr, nullptr, false, false), nullptr);
}

}  // namespace
}  // namespace old_bandwidth_allocator_test
}  // namespace vexa
