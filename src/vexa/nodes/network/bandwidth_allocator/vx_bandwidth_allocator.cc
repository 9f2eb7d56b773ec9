#include "src/vexa/nodes/network/bandwidth_allocator/vx_bandwidth_allocator.h"

#include <algorithm>

namespace vexa {

AllocationResults& VXBaseBandwidthAllocator::allocate(AllocationResults& results, int64_t,
                                                      const std::vector<AllocationRequest>&, bool,
                                                      AllocationLogLines&) {
  results.clear();
  return results;
}

AllocationResults& VXNetBandwidthAllocator::allocate(AllocationResults& results, int64_t,
                                                     const std::vector<AllocationRequest>& requests,
                                                     bool log, AllocationLogLines& log_lines) {
  results.clear();
  std::vector<const AllocationRequest*> taken;
  for (const AllocationRequest& request : requests) {
    if (request.sends) taken.push_back(&request);
  }
  std::stable_sort(taken.begin(), taken.end(),
                   [](const AllocationRequest* a, const AllocationRequest* b) {
                     if (a->priority != b->priority) return a->priority < b->priority;
                     return a->min_rate_bps < b->min_rate_bps;
                   });
  uint32_t available = state_.bandwidth_bps;
  if (rate_cap_ && static_cast<int32_t>(state_.rate_bps) > 0) {
    available = std::min(available, state_.rate_bps);
  }
  uint64_t sum_me = 0;
  uint32_t sum_bt = 0, sum_mi = 0, sum_be = 0, sum_ma = 0;
  for (const AllocationRequest* r : taken) {
    AllocationResult result;
    result.mode = r->media_type;
    results[r->stream_id] = result;
    sum_me += r->me;
    sum_bt += r->bt;
    sum_mi += r->mi;
    sum_be += r->be;
    sum_ma += r->ma;
  }

  // Level passes: each request takes its share of a level until nothing is left.
  bool exhausted = false;
  auto give = [&](const AllocationRequest* r, uint32_t need) {
    AllocationResult& result = results[r->stream_id];
    if (need > available) {
      result.allocated_bps += available;
      available = 0;
      exhausted = true;
      return;
    }
    result.allocated_bps += need;
    available -= need;
  };
  for (const AllocationRequest* r : taken) {
    if (exhausted) break;
    give(r, r->bt);
  }
  const uint32_t level_caps[2] = {sum_mi - sum_bt, sum_be - sum_mi};
  for (int level = 0; level < 2 && !exhausted && available > 0; ++level) {
    const uint32_t cap = std::min(level_caps[level], available);
    for (const AllocationRequest* r : taken) {
      if (exhausted) break;
      const uint32_t step = level == 0 ? r->mi - r->bt : r->be - r->mi;
      give(r, std::min(step, cap));
    }
  }
  if (!exhausted && available > 0) {
    const uint32_t cap = std::min(sum_ma - sum_be, available);
    for (const AllocationRequest* r : taken) {
      if (exhausted) break;
      uint32_t step;
      if (proportional_extra_) {
        step = sum_me == 0 ? 0
                           : static_cast<uint32_t>(static_cast<double>(r->me) /
                                                   static_cast<double>(sum_me) * cap);
      } else {
        step = std::min(r->ma - r->be, cap);
      }
      give(r, step);
    }
  }

  // Spare pass: nobody stays above its top level; the excess and what a
  // stream does not use go to later streams still below their first level.
  uint32_t carry = 0;
  float previous_factor = 1.0f;
  for (size_t i = 0; i < taken.size(); ++i) {
    const AllocationRequest* r = taken[i];
    AllocationResult& result = results[r->stream_id];
    const uint32_t before = result.allocated_bps;
    const uint32_t carry_in = carry;
    uint32_t allocated = before;
    if (r->accepts_spare) allocated += carry;
    if (allocated > r->ma) {
      carry = allocated - r->ma;
      allocated = r->ma;
    } else {
      carry = 0;
    }
    if (r->accepts_spare && r->ratio_valid) {
      const double spare = static_cast<double>(allocated) * r->ratio + carry;
      carry = spare <= 0 ? 0 : static_cast<uint32_t>(std::min(spare, 4294967295.0));
    } else {
      carry += allocated > r->realsend ? allocated - r->realsend : 0;
    }
    result.allocated_bps = allocated;
    for (size_t j = i + 1; j < taken.size() && carry > 0; ++j) {
      AllocationResult& later = results[taken[j]->stream_id];
      if (later.allocated_bps >= taken[j]->bt) continue;
      const uint32_t top_up = std::min(taken[j]->bt - later.allocated_bps, carry);
      later.allocated_bps += top_up;
      carry -= top_up;
    }
    if (allocated > before) result.discount_threshold_bps = allocated - before;
    result.discount_ratio = previous_factor;
    previous_factor = r->factor;
    if (log) {
      log_lines[r->stream_id] << " alloc:" << allocated << " spare:" << carry
                              << " o_alloc:" << before << " spare:" << carry_in
                              << " ratio:" << (r->ratio_valid ? r->ratio : 65535.0f)
                              << " realsend:" << r->realsend << " me/te: " << r->me << "/"
                              << sum_me << " factor:" << r->factor;
    }
  }
  return results;
}

}  // namespace vexa
