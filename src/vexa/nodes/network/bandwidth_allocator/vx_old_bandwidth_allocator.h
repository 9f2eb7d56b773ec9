#pragma once

// The older bandwidth allocator: one budget from the bandwidth, loss and
// delay, audio kept within its limits, the budget shared in proportion to the
// streams' maximum rates, and the streams' FEC protection levels. It keeps
// low- and very-low-bandwidth modes, overuse reduce rounds and high-loss
// rounds from call to call. Each result's allocated rate is its final rate.
//
// Thread: none of its own; the owner serialises every call (the congestion
// controller calls it under its lock).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "src/vexa/nodes/network/bandwidth_allocator/vx_bandwidth_allocator.h"

namespace vexa {

class QosFeedbackObserver;
struct NetworkStatistics;

// Reads the congestion controller's network statistics: the three max-loss
// bytes (repair counts), the averaged round-trip time and the averaged loss.
using VXAllocatorStatisticsReader = std::function<void(NetworkStatistics* out)>;

class VXOldBandwidthAllocator : public VXBaseBandwidthAllocator {
 public:
  // Either source may be absent: no statistics read as zeros, no observer
  // leaves the receiver-limited state and the streams' maxima alone.
  VXOldBandwidthAllocator(VXAllocatorStatisticsReader statistics,
                          std::shared_ptr<QosFeedbackObserver> observer);
  ~VXOldBandwidthAllocator() override;

  AllocationResults& allocate(AllocationResults& results, int64_t now_ms,
                              const std::vector<AllocationRequest>& requests, bool log,
                              AllocationLogLines& log_lines) override;
  bool is_bandwidth_sufficient() override { return !very_low_bandwidth_; }
  void set_proportional_extra(bool) override {}
  void set_rate_cap(bool) override {}

  bool low_bandwidth() const { return low_bandwidth_; }
  bool very_low_bandwidth() const { return very_low_bandwidth_; }
  bool receiver_limited() const { return receiver_limited_; }
  uint8_t reduce_rounds() const { return reduce_rounds_; }
  uint8_t high_loss_rounds() const { return high_loss_rounds_; }

 private:
  VXAllocatorStatisticsReader statistics_;
  uint8_t low_bandwidth_count_ = 0;
  uint8_t very_low_bandwidth_count_ = 0;
  uint8_t overuse_count_ = 0;
  uint8_t reduce_rounds_ = 0;
  uint8_t high_loss_rounds_ = 0;
  bool low_bandwidth_ = false;
  bool very_low_bandwidth_ = false;
  bool receiver_limited_ = false;
  std::shared_ptr<QosFeedbackObserver> observer_;
};

// Allocator kinds of CreateBandwidthAllocator.
inline constexpr int32_t kVXOldBandwidthAllocatorKind = 0;
inline constexpr int32_t kVXNetBandwidthAllocatorKind = 1;

// Kind 0 makes the older allocator over the two sources, kind 1 the
// water-filling one with its two switches (the sources are dropped); any
// other kind makes none.
std::unique_ptr<VXBandwidthAllocatorInterface> CreateBandwidthAllocator(
    int32_t kind, VXAllocatorStatisticsReader statistics,
    std::shared_ptr<QosFeedbackObserver> observer, bool proportional_extra, bool rate_cap);

}  // namespace vexa
