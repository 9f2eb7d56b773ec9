#include "src/vexa/nodes/network/bandwidth_estimation/net_link_quality_estimation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

namespace {
int64_t UsToMs(int64_t us) { return (us + 500) / 1000; }
}  // namespace

void NetLinkQualityEstimation::set_loss_thresholds(std::optional<float> big,
                                                   std::optional<float> small) {
  if (big) loss_std_big_thresh_ = *big;
  if (small) loss_std_small_thresh_ = *small;
  RTC_LOG(LS_INFO) << "net_status set loss_std_big_thresh: " << loss_std_big_thresh_
                   << ", loss_std_small_thresh: " << loss_std_small_thresh_;
}

int64_t NetLinkQualityEstimation::pos(int64_t bucket_number) const {
  return ((bucket_number % kRing) + kRing) % kRing;
}

void NetLinkQualityEstimation::advance_base() {
  at(base_) = Bucket();
  ++base_;
}

void NetLinkQualityEstimation::on_feedback(const TransportFeedbackReport& report, int64_t now_ms) {
  int64_t largest_arrival_us = -1;
  std::vector<Received> received;
  for (const PacketFeedbackResult& p : report.packet_results) {
    const int64_t s = UsToMs(p.sent.send_time_us);
    const bool got = !IsInfinite(p.receive_time_us);
    const int64_t a = got ? UsToMs(p.receive_time_us) : -1;
    if (got) {
      largest_arrival_us = std::max(largest_arrival_us, p.receive_time_us);
      received.push_back({s, a, p.sent.sequence_number});
    }
    loss_window_step(s, a, p.sent.size, p.sent.sequence_number, now_ms);
    train_step(p.sent.sequence_number, s, a, p.sent.size);
  }
  loss_sample_step();
  receive_rate_step(now_ms);
  if (received.size() > 1) {
    delay_step(report, largest_arrival_us);
    delay_variation_step(std::move(received));
  }
}

void NetLinkQualityEstimation::loss_window_step(int64_t s, int64_t a, int64_t z, int64_t q,
                                                int64_t now) {
  if (!started_) {
    started_ = true;
    base_ = frontier_ = s / kBucketMs;
  } else {
    const int64_t target = (now - std::min<int64_t>(smoothed_delay_ms_, 5000) - 2999) / kBucketMs;
    // Far behind (a long silence): everything kept is older than the target.
    if (target - base_ > kRing) {
      for (auto& b : ring_) b = Bucket();
      base_ = target;
    }
    while (base_ < target) advance_base();
    while (base_ < frontier_ && at(base_).empty()) advance_base();
    frontier_ = std::max(frontier_, base_);
  }
  const int64_t b = s / kBucketMs;
  if (b < base_) return;
  if (b - base_ >= kRing) {
    RTC_LOG(LS_INFO) << "net lossrate frontier offset exceeed winsize" << a;
    return;
  }
  frontier_ = b;
  Bucket& bucket = at(b);
  if (bucket.max_send == 0 || s > bucket.max_send) bucket.max_send = s;
  if (bucket.min_send == 0 || s < bucket.min_send) bucket.min_send = s;
  if (bucket.max_seq == 0 || q > bucket.max_seq) bucket.max_seq = q;
  if (bucket.min_seq == 0 || q < bucket.min_seq) bucket.min_seq = q;
  bucket.bytes += static_cast<int32_t>(z);
  if (a > 0) ++bucket.received;
}

void NetLinkQualityEstimation::loss_sample_step() {
  if (base_ - last_sample_base_ <= kSampleSpacing) return;
  if (frontier_ < base_ + kMinLead) {
    RTC_LOG(LS_INFO) << "net lossrate sample not enough";
    return;
  }
  int64_t end = base_ + kSpan;
  while (end < frontier_ && at(end).empty()) ++end;
  int64_t received = 0;
  int64_t bytes = 0;
  for (int64_t i = base_; i <= end; ++i) {
    received += at(i).received;
    if (i < end) bytes += at(i).bytes;
  }
  const int64_t span = at(end).max_send - at(base_).min_send;
  float rate = 0;
  if (span < 1) {
    RTC_LOG(LS_INFO) << "lossrate warnning send_time_delta invalid senbr=0";
  } else {
    rate = static_cast<float>(bytes * 8) / static_cast<float>(span);
  }
  const int64_t hi = at(end).max_seq;
  const int64_t lo = at(base_).min_seq;
  const int64_t expected = hi - lo + 1;
  if (hi > 0 && lo > 0 && hi - lo < 2147483647 && expected > 0 && expected >= received) {
    last_sample_base_ = base_;
    const float loss = static_cast<float>(expected - received) * 100.0f / static_cast<float>(expected);
    loss_samples_.emplace_back(loss, rate);
    loss_statistics();
  } else {
    RTC_LOG(LS_INFO) << "net lossrate sample invalid";
  }
}

void NetLinkQualityEstimation::loss_statistics() {
  while (loss_samples_.size() > 10) loss_samples_.pop_front();
  best_low_loss_rate_ = 0;
  for (const auto& [loss, rate] : loss_samples_) {
    if (loss <= 3.0f) best_low_loss_rate_ = std::max(best_low_loss_rate_, rate);
  }
  if (loss_samples_.size() < 10) return;
  float sum = 0;
  for (const auto& [loss, rate] : loss_samples_) sum += loss;
  mean_loss_ = sum / static_cast<float>(loss_samples_.size());
  float sq = 0;
  for (const auto& [loss, rate] : loss_samples_) {
    const float d = static_cast<float>(static_cast<int32_t>(loss)) - mean_loss_;
    sq += d * d;
  }
  const float deviation = std::sqrt(sq / static_cast<float>(loss_samples_.size()));
  const float factor = mean_loss_ >= 25 ? loss_std_small_thresh_ : loss_std_big_thresh_;
  if (mean_loss_ >= 12) {
    if (deviation <= factor * mean_loss_) {
      unsteady_count_ = 0;
      if (++steady_count_ >= 3) flags_ |= kFlagSteadyLoss;
    } else {
      steady_count_ = 0;
      if (++unsteady_count_ > 8) flags_ &= ~kFlagSteadyLoss;
    }
  } else {
    unsteady_count_ = 0;
    steady_count_ = 0;
    flags_ &= ~kFlagSteadyLoss;
  }
}

void NetLinkQualityEstimation::train_step(int64_t q, int64_t s, int64_t a, int64_t z) {
  if (a < 0) return;
  if (open_.first_seq == -1) {
    open_ = Train{q, s, a, z, q, s, z, a, z};
    return;
  }
  if (q == open_.last_seq + 1 && s <= open_.first_send + 5 && a >= open_.last_arrival && z >= 200) {
    open_.accumulated += z;
  } else {
    if (open_.last_seq != open_.first_seq) {
      const int64_t span = open_.last_arrival - open_.first_arrival;
      const float rate = static_cast<float>(open_.accumulated - open_.first_size) * 8.0f /
                         (static_cast<float>(span) + 0.1f);
      far_below_ = rate < receive_rate_kbps_ / 2 ? std::min<uint16_t>(far_below_ + 1, 21) : 0;
      far_above_ = rate > receive_rate_kbps_ * 2 && receive_rate_kbps_ < 1500
                       ? std::min<uint16_t>(far_above_ + 1, 21)
                       : 0;
      if (span >= 0) {
        if (far_below_ > 2 || far_above_ > 2) {
          trains_.clear();
          far_below_ = far_above_ = 0;
        }
        trains_.push_back(open_);
        new_trains_ = true;
      }
    }
    open_ = Train{q, s, a, z, q, s, z, a, z};
  }
  open_.last_seq = q;
  open_.last_send = s;
  open_.last_size = z;
  open_.last_arrival = a;
}

void NetLinkQualityEstimation::receive_rate_step(int64_t now) {
  if (trains_.empty() || !new_trains_) return;
  int64_t window = 2500;
  if (flags_ & kFlagSteadyLoss) window = mean_loss_ >= 35 ? 5000 : mean_loss_ >= 25 ? 4000 : 3000;
  if (flags_ & kFlagHighJitter) window = 5000;
  const int64_t delay = std::min<int64_t>(smoothed_delay_ms_, 5000);
  while (!trains_.empty() && now >= trains_.front().first_send + window + delay) trains_.pop_front();
  int64_t large_bytes = 0, large_span = 0, small_bytes = 0, small_span = 0;
  for (const Train& t : trains_) {
    const int64_t bytes = t.accumulated - t.first_size;
    const int64_t span = t.last_arrival - t.first_arrival;
    if (bytes >= 800) {
      large_bytes += bytes;
      large_span += span;
    } else {
      small_bytes += bytes;
      small_span += span;
    }
  }
  const float large = large_span ? static_cast<float>(large_bytes * 8) / large_span : 0;
  const float small = small_span ? static_cast<float>(small_bytes * 8) / small_span : 0;
  int64_t bytes = large_bytes + small_bytes;
  int64_t span = large_span + small_span;
  if (large < 1500 || small < 1500) {
    if (large > 1.5f * small) {
      bytes = large_bytes;
      span = large_span;
    } else if (small > 1.5f * large) {
      bytes = small_bytes;
      span = small_span;
    }
  }
  if (span != 0 && bytes != 0) {
    receive_rate_kbps_ = static_cast<float>(bytes * 8) / static_cast<float>(span);
    last_rate_update_ms_ = now;
  }
  new_trains_ = false;
}

void NetLinkQualityEstimation::delay_step(const TransportFeedbackReport& report,
                                          int64_t largest_arrival_us) {
  std::optional<int64_t> d_us;
  for (const PacketFeedbackResult& p : report.packet_results) {
    if (IsInfinite(p.receive_time_us)) continue;
    const int64_t v = SatSub(SatSub(report.feedback_time_us, p.sent.send_time_us),
                             SatSub(largest_arrival_us, p.receive_time_us));
    d_us = d_us ? std::min(*d_us, v) : v;
  }
  if (!d_us || IsInfinite(*d_us)) return;
  const int64_t d = *d_us >= 0 ? (*d_us + 500) / 1000 : -((-*d_us + 500) / 1000);
  if (d >= 10000) return;
  const double prev = smoothed_delay_ms_ == 0 ? static_cast<double>(d)
                                              : static_cast<double>(smoothed_delay_ms_);
  smoothed_delay_ms_ = static_cast<int64_t>(0.75 * prev + 0.25 * static_cast<double>(d));
}

void NetLinkQualityEstimation::delay_variation_step(std::vector<Received> received) {
  if (received.size() < 3) return;
  std::sort(received.begin(), received.end(), [](const Received& x, const Received& y) {
    return std::tie(x.arrival_ms, x.send_ms, x.seq) < std::tie(y.arrival_ms, y.send_ms, y.seq);
  });
  for (const Received& r : received) {
    if (prev_send_ != 0 || prev_arrival_ != 0) {
      const int32_t v = static_cast<int32_t>((r.send_ms - prev_send_) - (r.arrival_ms - prev_arrival_));
      if (variation_count_ <= 10) {
        first_variations_.push_back(v);
        if (variation_count_ == 10) {
          float sum = 0;
          for (int32_t x : first_variations_) sum += static_cast<float>(x);
          variation_mean_ = sum / static_cast<float>(first_variations_.size());
          float sq = 0;
          for (int32_t x : first_variations_) {
            sq += (static_cast<float>(x) - variation_mean_) * (static_cast<float>(x) - variation_mean_);
          }
          variation_var_ = sq / static_cast<float>(first_variations_.size());
        }
      } else {
        const float n = static_cast<float>(variation_count_);
        const float new_mean = (n * variation_mean_ + static_cast<float>(v)) / (n + 1);
        variation_var_ = ((n - 1) * variation_var_ +
                          (static_cast<float>(v) - new_mean) * (static_cast<float>(v) - new_mean) +
                          n * (variation_mean_ - new_mean) * (variation_mean_ - new_mean)) /
                         n;
        variation_mean_ = new_mean;
      }
      jitter_ = static_cast<uint32_t>(std::abs(v)) / 16 + (jitter_ * 15) / 16;
      ++variation_count_;
    }
    prev_send_ = r.send_ms;
    prev_arrival_ = r.arrival_ms;
  }
}

void NetLinkQualityEstimation::report(LinkQualityReport* out, int64_t now_ms) {
  if (now_ms >= last_rate_update_ms_ + 15000) {
    *out = LinkQualityReport();
    out->reserved2 = 0;
    receive_rate_kbps_ = 0;
    mean_loss_ = 0;
    smoothed_delay_ms_ = 0;
    variation_var_ = 0;
    jitter_ = 0;
    best_low_loss_rate_ = 0;
    flags_ = 0;
    return;
  }
  out->receive_rate_bps = static_cast<int32_t>(receive_rate_kbps_ * 1000);
  out->mean_loss_percent = static_cast<int32_t>(mean_loss_);
  out->smoothed_delay_ms = static_cast<int32_t>(smoothed_delay_ms_);
  if (receive_rate_kbps_ == 0) {
    flags_ = 0;
  } else if (receive_rate_kbps_ <= 1500) {
    flags_ |= kFlagLowRate;
  } else {
    flags_ &= ~kFlagLowRate;
  }
  const float deviation = std::sqrt(std::max(variation_var_, 0.0f));
  if (jitter_ < 51) {
    out->delay_deviation_ms = static_cast<int32_t>(deviation);
    flags_ &= ~kFlagHighJitter;
  } else {
    out->delay_deviation_ms = static_cast<int32_t>(2 * deviation);
    flags_ |= kFlagHighJitter;
  }
  if (receive_rate_kbps_ > 1500 && (flags_ & ~kFlagGoodLink) == 0) {
    flags_ |= kFlagGoodLink;
  } else {
    flags_ &= ~kFlagGoodLink;
  }
  out->flags = flags_;
  out->best_low_loss_rate_kbps = static_cast<int32_t>(best_low_loss_rate_);
}

}  // namespace vexa
