#include "src/vexa/nodes/network/bandwidth_allocator/vx_old_bandwidth_allocator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "src/vexa/nodes/network/bandwidth_estimation/network_statistics.h"
#include "src/vexa/nodes/network/resilience_controller/vx_qos_feedback_observer.h"

namespace vexa {

namespace {

constexpr int32_t kOldBwaAudio = 1;
constexpr int32_t kOldBwaVideo = 2;
constexpr int32_t kOldBwaVideoAlt = 4;
constexpr double kOldBwaLowBandwidthBps = 599999;
constexpr double kOldBwaVeryLowBandwidthBps = 254999;
constexpr int32_t kOldBwaMaxLevel = 765;

bool OldBwaIsVideo(int32_t media_type) {
  return media_type == kOldBwaVideo || media_type == kOldBwaVideoAlt;
}

// A rate in bps as an unsigned 32-bit value: negative or NaN gives 0.
uint32_t OldBwaRate(double value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
    return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(value);
}

// Counter of a bandwidth mode: up by one below the threshold (at most 10),
// down by one otherwise; the mode holds from 5 on.
void OldBwaCount(uint32_t rate, double threshold, uint8_t* counter, bool* mode) {
  if (rate >= 1 && rate <= threshold) {
    if (*counter < 10) ++*counter;
  } else if (*counter > 0) {
    --*counter;
  }
  *mode = *counter >= 5;
}

// The loss-table protection level for a loss fraction and delay.
int32_t OldBwaLossTable(double p, int32_t delay_ms) {
  const bool short_delay = delay_ms < 400;
  if (p >= 0.45) return short_delay ? 510 : 765;
  if (p >= 0.35) return short_delay ? 459 : 765;
  if (p >= 0.25) return short_delay ? 408 : 714;
  if (p >= 0.08) return short_delay ? 306 : 663;
  return 0;
}

struct OldBwaStream {
  const AllocationRequest* request;
  double min;
  double max;
  uint32_t share = 0;
};

}  // namespace

VXOldBandwidthAllocator::VXOldBandwidthAllocator(VXAllocatorStatisticsReader statistics,
                                                 std::shared_ptr<QosFeedbackObserver> observer)
    : statistics_(std::move(statistics)), observer_(std::move(observer)) {}

VXOldBandwidthAllocator::~VXOldBandwidthAllocator() = default;

AllocationResults& VXOldBandwidthAllocator::allocate(AllocationResults& results, int64_t now_ms,
                                                     const std::vector<AllocationRequest>& requests,
                                                     bool /*log*/,
                                                     AllocationLogLines& /*log_lines*/) {
  const AllocatorConfig& cfg = config_;
  // 1. The controller's network statistics.
  NetworkStatistics stats;
  if (statistics_) statistics_(&stats);
  const uint32_t s0 = stats.max_loss_a;
  const uint32_t s1 = stats.max_loss_b;
  const uint32_t s2 = stats.max_loss_c;
  const uint32_t s4 = stats.avg_rtt_ms;
  const uint32_t s6 = stats.avg_loss;

  // 2. Bandwidth modes from the rate value.
  double h = state_.rate_bps;
  OldBwaCount(state_.rate_bps, kOldBwaLowBandwidthBps, &low_bandwidth_count_, &low_bandwidth_);
  OldBwaCount(state_.rate_bps, kOldBwaVeryLowBandwidthBps, &very_low_bandwidth_count_,
              &very_low_bandwidth_);

  // 3. Whether the receivers limit the rate.
  if (observer_) {
    const QosFeedbackRecord current = observer_->GetCurrentFeedback();
    if (current.valid) {
      receiver_limited_ = current.info.qos_value5 >= 1 && current.info.qos_value5 <= 254;
    }
  }

  // 4. The streams that send and were active, with their limits.
  std::vector<OldBwaStream> streams;
  double sum_min = 0;
  double sum_max = 0;
  double e = 0;  // media
  double n = 0;  // FEC
  double c = 0;  // retransmissions
  double d = 0;  // retransmitted FEC
  for (const AllocationRequest& request : requests) {
    if (request.limits_flags != 0 || !request.active) continue;
    AllocationResult& result = results[request.stream_id];
    result = AllocationResult{};
    result.mode = request.media_type;
    double max = request.media_type == kOldBwaAudio ? cfg.audio_default_max_bps
                                                    : cfg.other_default_max_bps;
    double min = request.min_rate_bps != 0 ? request.min_rate_bps : max;
    if (request.max_rate_bps != 0) max = request.max_rate_bps;
    if (OldBwaIsVideo(request.media_type)) {
      min = std::max(min, static_cast<double>(cfg.video_min_bps));
      if (cfg.video_max_bps != 0 && cfg.video_max_bps < max) max = cfg.video_max_bps;
    }
    if (very_low_bandwidth_ || receiver_limited_) {
      if (OldBwaIsVideo(request.media_type)) {
        min = std::min(min, 100000.0);
        max = 100000;
      } else if (request.media_type == kOldBwaAudio) {
        min = std::min(min, 32000.0);
        max = 32000;
      }
    }
    sum_min += min;
    sum_max += max;
    e += request.sent_by_kind[0];
    n += request.sent_by_kind[1];
    c += request.sent_by_kind[2];
    d += request.sent_by_kind[3];
    streams.push_back({&request, min, max});
  }
  if (streams.empty()) sum_min = 100000;
  if (sum_max == 0) sum_max = 100000;

  // 5. Bandwidth and loss.
  double w = state_.bandwidth_bps;
  const double a = static_cast<double>(state_.second_loss) * 100.0;
  double k = state_.loss_percent;
  if (a > k) k = k == 0 ? a : (k + a) * 0.5;
  double loss = cfg.averaged_loss != 0 ? k : a;
  if (cfg.direct_loss != 0 && state_.loss > 0) loss = static_cast<double>(state_.loss) * 100.0;

  // 6-8. Averaging and delay.
  if (cfg.averaging != 0 && h > 0 && h < w && loss > 5) {
    w = (w + h) / 2;
    h = w;
  }
  const int32_t delay = state_.first_delay_ms != 0 ? state_.first_delay_ms : state_.second_delay_ms;
  if (cfg.averaging != 0 && low_bandwidth_ && loss < 5) w *= 0.95;

  // 9-10. Sent totals and overuse.
  const double f = d + n + c;
  const double total = f + e;
  const int32_t overuse_calls =
      cfg.overuse_denominator > 0 ? cfg.overuse_numerator / cfg.overuse_denominator : 0;
  if (delay > 199 && h > 0 && total > 0.9 * h) {
    if (overuse_count_ < 255) ++overuse_count_;
    if (overuse_calls > 0 && overuse_count_ >= overuse_calls) {
      reduce_rounds_ = static_cast<uint8_t>(std::min(overuse_calls, 255));
      overuse_count_ = 0;
    }
  } else {
    overuse_count_ = 0;
  }
  if (h > 0 && total < 0.75 * h) {
    overuse_count_ /= 2;
    reduce_rounds_ = 0;
  }
  if (reduce_rounds_ > 0) w *= 0.95;

  // 11-14. The budget.
  double budget = total == 0 ? w : e * w / total;
  if (cfg.averaging != 0 && low_bandwidth_) budget = std::min(budget, w / (loss * 5 / 100 + 1));
  if (budget < 200000 && low_bandwidth_ && !very_low_bandwidth_ && !receiver_limited_) {
    budget = 200000;
  }
  budget = std::max(budget, 150000.0);
  const double cap_bps = cfg.high_loss_cap_bps;
  if (cfg.high_loss_cap_enabled != 0 && (delay > 299 || (state_.flags & 0x04) != 0) &&
      loss >= 12 && cap_bps != 0 && budget >= cap_bps) {
    budget = (delay > 299 || low_bandwidth_) ? 0.8 * cap_bps : cap_bps;
  }

  // 15. Very low bandwidth: high-loss rounds and a budget from the sum of
  // the minima.
  double base_low = 0;
  if (very_low_bandwidth_) {
    if (loss > 40) {
      loss = 40;
      if (high_loss_rounds_ < 255) ++high_loss_rounds_;
    } else if (loss > 10) {
      if (high_loss_rounds_ < 255) ++high_loss_rounds_;
    } else {
      high_loss_rounds_ = 0;
    }
    const bool high = high_loss_rounds_ >= 6;
    for (const OldBwaStream& stream : streams) {
      AllocationResult& result = results[stream.request->stream_id];
      result.high_loss_a = high ? 800 : -1;
      result.high_loss_b = high ? 2000 : -1;
    }
    const double m = (h != 0 ? std::min(h, w) : w) - 30000;
    base_low = m + 10000;
    const double factor = loss / (100 - loss) + 1;
    budget = sum_min * factor > m ? sum_min : m / factor;
  } else {
    high_loss_rounds_ = 0;
  }

  // 16. Shares in proportion to the maxima.
  if (sum_min > budget) budget = sum_min;
  if (budget > sum_min) {
    double extra = budget - sum_min;
    double q = sum_max;
    for (OldBwaStream& stream : streams) {
      const double p = stream.min;
      double o = stream.max;
      double weight = o;
      if (observer_ && cfg.startup_hold_ms != 0) {
        const QosFeedbackRecord fb = observer_->GetStreamFeedbackSingle(stream.request->stream_id);
        const bool held =
            now_ms < observer_->FirstCompleteTime() + cfg.startup_hold_ms && observer_->InStartup();
        if (fb.valid && fb.info.media_ssrc != 0 && !held && fb.info.qos_value1 != 0 &&
            (fb.info.qos_value7 != 0 || cfg.receiver_rate != 0)) {
          o = std::min(std::max(p, static_cast<double>(fb.info.qos_value1) * 1000.0), o);
          weight = o;
        }
      }
      if (q != 0) {
        double part = extra * weight / q;
        double share = std::trunc(p + part);
        if (share > o && o >= p) {
          share = o;
          part = o - p;
        }
        stream.share = OldBwaRate(share);
        extra -= part;
        q -= weight;
      } else {
        stream.share = OldBwaRate(p);
      }
    }
  } else {
    for (OldBwaStream& stream : streams) stream.share = OldBwaRate(stream.min);
  }

  // 17. What the other packet kinds may use.
  double g = 0;
  double u = 0;
  if (w > budget && f > 0) {
    g = w - budget;
    const double kinds = (c + d) * g / f;
    u = very_low_bandwidth_ ? kinds : std::max(budget * 1.5 * loss / 100, kinds);
    g -= kinds;
  }

  // 18. The FEC level bounds.
  double fec_factor = 1.6;
  if (h != 0 && e != 0) {
    const double spare = h - c - e;
    fec_factor = spare < 1 ? 0 : spare / e;
  }
  double x = kOldBwaMaxLevel;
  if (reduce_rounds_ > 0) x = budget > 0 ? std::trunc(g * 255 / budget) : 0;
  double t = x;
  double v = x;
  if (low_bandwidth_) {
    t = std::min(fec_factor * 255, x);
    v = std::min(x, 255.0);
    if (loss > 5 && loss <= 15) t = loss / (100 - loss) * 2 * 255;
  }
  const bool reducing = reduce_rounds_ > 0;
  if (reduce_rounds_ > 0) --reduce_rounds_;

  // 19. Final rates.
  for (const OldBwaStream& stream : streams) {
    AllocationResult& result = results[stream.request->stream_id];
    result.share_bps = stream.share;
    uint32_t final_rate = 0;
    if (budget != 0) {
      const double base = very_low_bandwidth_ ? base_low : (reducing ? u : w);
      const double o = static_cast<double>(stream.share) * base / budget;
      double rate = o;
      if (stream.request->media_type == kOldBwaAudio && !low_bandwidth_ && !very_low_bandwidth_) {
        rate = std::max(o * 3 * loss / (100 - std::min(loss, 95.0)), o);
      }
      final_rate = OldBwaRate(rate);
    }
    result.final_rate_bps = final_rate;
    result.final_rate_copy_bps = final_rate;
    // The allocated rate is the total the congestion controller caps the
    // sub-pipeline's retransmissions with; left at 0 it would refuse them.
    result.allocated_bps = final_rate;
  }

  // 20. Protection blocks.
  const uint32_t ap = (s6 < 120 ? 3u : 4u) * s6;
  const uint32_t extra_count = s4 < cfg.statistics_threshold ? 0 : cfg.extra_repair_count;
  const uint32_t step = cfg.repair_step;
  const double p = loss / 100;
  int32_t table = 0;
  if (cfg.loss_table != 0 && cfg.table_off == 0 && !low_bandwidth_) {
    table = OldBwaLossTable(p, delay);
  }
  const bool unprotected =
      (p < 0.05 && !(cfg.keep_first != 0 && cfg.keep_second != 0)) || very_low_bandwidth_;
  const double level_cap = std::min(t, static_cast<double>(kOldBwaMaxLevel));
  for (const OldBwaStream& stream : streams) {
    AllocationResult& result = results[stream.request->stream_id];
    int32_t first_rate = static_cast<int32_t>(
        std::min<uint64_t>(static_cast<uint64_t>(ap) + 25ull * step, kOldBwaMaxLevel));
    int32_t second_rate = static_cast<int32_t>(std::min<uint32_t>(ap, kOldBwaMaxLevel));
    uint32_t first_counts =
        (step + extra_count + s0) | (step + extra_count + s1) << 8 | (step + extra_count + s2) << 16;
    uint32_t second_counts = (extra_count + s0) | (extra_count + s1) << 8 | (extra_count + s2) << 16;
    first_rate = std::max(first_rate, table);
    second_rate = std::max(second_rate, table);
    if (unprotected) {
      first_rate = second_rate = 0;
      first_counts = second_counts = 0;
    }
    double cap = 0;
    switch (stream.request->media_type) {
      case kOldBwaAudio:
        cap = std::min(cfg.fec_cap_type1 * 255.0, std::min(level_cap, v));
        break;
      case kOldBwaVideo:
        cap = std::min(cfg.fec_cap_type2 * 255.0, level_cap);
        break;
      case kOldBwaVideoAlt:
        cap = std::min(cfg.fec_cap_type4 * 255.0, level_cap);
        break;
      default:
        cap = 0;
    }
    const int32_t cap_level = cap > 0 ? static_cast<int32_t>(cap) : 0;
    if (cap_level == 0) first_counts = second_counts = 0;
    result.first_protection[0] = first_rate;
    result.first_protection[3] = static_cast<int32_t>(first_counts);
    result.first_protection[4] = 2;
    result.first_protection[5] = cap_level;
    result.second_protection[0] = second_rate;
    result.second_protection[3] = static_cast<int32_t>(second_counts);
    result.second_protection[4] = 3;
    result.second_protection[5] = cap_level;
    result.group_size = 0;
    result.group_interval = 0;
    if (OldBwaIsVideo(stream.request->media_type) && cfg.group_size != 0 && first_counts != 0) {
      const uint32_t byte0 = first_counts & 0xFF;
      const uint32_t byte1 = (first_counts >> 8) & 0xFF;
      const uint32_t byte2 = (first_counts >> 16) & 0xFF;
      if (byte2 >= cfg.group_high_threshold || byte0 > cfg.group_low_threshold) {
        result.group_size = byte1 >= 12 ? 10 : (byte0 < 8 ? 4 : 8);
        result.group_interval = cfg.group_interval;
      }
    }
  }
  return results;
}

std::unique_ptr<VXBandwidthAllocatorInterface> CreateBandwidthAllocator(
    int32_t kind, VXAllocatorStatisticsReader statistics,
    std::shared_ptr<QosFeedbackObserver> observer, bool proportional_extra, bool rate_cap) {
  if (kind == kVXOldBandwidthAllocatorKind) {
    return std::make_unique<VXOldBandwidthAllocator>(std::move(statistics), std::move(observer));
  }
  if (kind == kVXNetBandwidthAllocatorKind) {
    return std::make_unique<VXNetBandwidthAllocator>(proportional_extra, rate_cap);
  }
  return nullptr;
}

}  // namespace vexa
