// Water-filling allocation between send streams and the spare pass.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/vexa/nodes/network/bandwidth_allocator/vx_bandwidth_allocator.h"

namespace vexa {
namespace {

AllocationRequest Request(int32_t id, uint8_t priority, uint32_t bt, uint32_t mi, uint32_t be,
                          uint32_t ma) {
  AllocationRequest r;
  r.stream_id = id;
  r.media_type = 2;
  r.priority = priority;
  r.bt = bt;
  r.mi = mi;
  r.be = be;
  r.ma = ma;
  r.me = ma;
  r.realsend = ma;  // sends everything it gets: nothing is handed on
  return r;
}

AllocationResults Allocate(VXNetBandwidthAllocator& allocator, uint32_t bandwidth,
                           const std::vector<AllocationRequest>& requests,
                           AllocationLogLines* lines = nullptr, uint32_t rate = 0) {
  AllocatorNetworkState state;
  state.bandwidth_bps = bandwidth;
  state.rate_bps = rate;
  allocator.set_network_state(state);
  AllocationResults results;
  AllocationLogLines local;
  allocator.allocate(results, 0, requests, lines != nullptr, lines ? *lines : local);
  return results;
}

TEST(BandwidthAllocatorTest, LevelsFillInPriorityOrder) {
  VXNetBandwidthAllocator allocator(false, false);
  const std::vector<AllocationRequest> requests = {
      Request(1, 0, 100000, 300000, 500000, 800000),
      Request(2, 0, 200000, 300000, 500000, 900000)};
  AllocationResults results = Allocate(allocator, 1000000, requests);
  EXPECT_EQ(results[1].allocated_bps, 500000u);
  EXPECT_EQ(results[2].allocated_bps, 500000u);
  EXPECT_EQ(results[1].mode, 2);

  // The more urgent stream takes every level first.
  const std::vector<AllocationRequest> ordered = {Request(7, 1, 100000, 200000, 300000, 400000),
                                                  Request(8, 0, 100000, 200000, 300000, 400000)};
  results = Allocate(allocator, 250000, ordered);
  EXPECT_EQ(results[8].allocated_bps, 150000u);
  EXPECT_EQ(results[7].allocated_bps, 100000u);
  // Streams that do not send get nothing, not even a result.
  std::vector<AllocationRequest> quiet = ordered;
  quiet[0].sends = false;
  results = Allocate(allocator, 250000, quiet);
  EXPECT_EQ(results.count(7), 0u);
  EXPECT_EQ(results[8].allocated_bps, 250000u);
  EXPECT_TRUE(Allocate(allocator, 1000000, {}).empty());
}

TEST(BandwidthAllocatorTest, RateCapLimitsTheSplit) {
  VXNetBandwidthAllocator allocator(false, true);
  const std::vector<AllocationRequest> requests = {Request(1, 0, 100000, 200000, 400000, 800000)};
  AllocationResults results = Allocate(allocator, 2000000, requests, nullptr, 300000);
  EXPECT_EQ(results[1].allocated_bps, 300000u);
  allocator.set_rate_cap(false);
  results = Allocate(allocator, 2000000, requests, nullptr, 300000);
  EXPECT_EQ(results[1].allocated_bps, 800000u);
}

TEST(BandwidthAllocatorTest, ProportionalExtraSharesTheTopLevelByWeight) {
  VXNetBandwidthAllocator allocator(true, false);
  std::vector<AllocationRequest> requests = {Request(1, 0, 0, 0, 0, 900000),
                                             Request(2, 0, 0, 0, 0, 900000)};
  requests[0].me = 100;
  requests[1].me = 300;
  AllocationResults results = Allocate(allocator, 400000, requests);
  EXPECT_EQ(results[1].allocated_bps, 100000u);
  EXPECT_EQ(results[2].allocated_bps, 300000u);
}

TEST(BandwidthAllocatorTest, UnusedRateMovesToLaterStreamsBelowTheirFirstLevel) {
  VXNetBandwidthAllocator allocator(false, false);
  std::vector<AllocationRequest> requests = {Request(1, 0, 100000, 100000, 100000, 100000),
                                             Request(2, 1, 300000, 300000, 300000, 300000),
                                             Request(3, 2, 200000, 200000, 200000, 200000)};
  requests[0].realsend = 20000;  // leaves 80,000 unused
  requests[1].accepts_spare = true;
  requests[1].factor = 0.5f;
  AllocationLogLines lines;
  AllocationResults results = Allocate(allocator, 350000, requests, &lines);
  // Levels: 100,000 and 250,000; the third stream gets nothing. Stream 1's
  // unused 80,000 tops stream 2 up to its first level (50,000) and gives the
  // remaining 30,000 to stream 3.
  EXPECT_EQ(results[1].allocated_bps, 100000u);
  EXPECT_EQ(results[2].allocated_bps, 300000u);
  EXPECT_EQ(results[3].allocated_bps, 30000u);
  EXPECT_FLOAT_EQ(results[2].discount_ratio, 1.0f);
  EXPECT_FLOAT_EQ(results[3].discount_ratio, 0.5f);
  EXPECT_NE(lines[1].str().find(" alloc:100000 spare:0"), std::string::npos) << lines[1].str();
  EXPECT_NE(lines[2].str().find("ratio:65535"), std::string::npos);
  for (const auto& [id, result] : results) {
    for (const auto& r : requests) {
      if (r.stream_id == id) EXPECT_LE(result.allocated_bps, r.ma);
    }
  }
}

}  // namespace
}  // namespace vexa
