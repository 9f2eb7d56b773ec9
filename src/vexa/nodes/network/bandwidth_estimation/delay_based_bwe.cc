#include "src/vexa/nodes/network/bandwidth_estimation/delay_based_bwe.h"

#include <algorithm>
#include <cmath>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

void BitrateEstimator::update(int64_t at_ms, int32_t bytes) {
  const int64_t window =
      bitrate_estimate_kbps_ < 0.f ? initial_window_ms_ : noninitial_window_ms_;
  if (at_ms < prev_time_ms_) {
    sum_ = 0;
    current_window_ms_ = 0;
  } else if (prev_time_ms_ >= 0) {
    current_window_ms_ += at_ms - prev_time_ms_;
    if (at_ms - prev_time_ms_ > window) {
      sum_ = 0;
      current_window_ms_ %= window;
    }
  }
  prev_time_ms_ = at_ms;
  float sample = -1.0f;
  if (current_window_ms_ >= window) {
    sample = static_cast<float>(sum_) * 8.0f / static_cast<float>(window);
    current_window_ms_ -= window;
    sum_ = 0;
  }
  sum_ += bytes;
  if (sample < 0.f) return;
  if (bitrate_estimate_kbps_ < 0.f) {
    bitrate_estimate_kbps_ = sample;
    return;
  }
  // With a symmetry cap of 0 the denominator is the estimate alone; a zero
  // estimate leaves the uncertainty at its scale instead of dividing by 0.
  const float denom = bitrate_estimate_kbps_;
  const float scale = static_cast<float>(uncertainty_scale_);
  const float uncertainty =
      denom > 0.f ? scale * std::fabs(bitrate_estimate_kbps_ - sample) / denom : scale;
  const float sample_var = uncertainty * uncertainty;
  const float pred_var = bitrate_estimate_var_ + 5.f;
  const float total = sample_var + pred_var;
  if (total <= 0.f) {
    bitrate_estimate_kbps_ = sample;
    return;
  }
  bitrate_estimate_kbps_ = (sample_var * bitrate_estimate_kbps_ + pred_var * sample) / total;
  bitrate_estimate_kbps_ = std::max(bitrate_estimate_kbps_, 0.f);
  bitrate_estimate_var_ = sample_var * pred_var / total;
}

std::optional<uint32_t> BitrateEstimator::bitrate() const {
  if (bitrate_estimate_kbps_ < 0.f) return std::nullopt;
  return static_cast<uint32_t>(bitrate_estimate_kbps_ * 1000);
}

void AckedBitrateTracker::incoming_packet_feedback_vector(
    const std::vector<SentPacketRecord>& packets) {
  for (const auto& p : packets) {
    if (p.send_time_ms == -1) continue;
    if (alr_ended_time_ms_ && p.send_time_ms > *alr_ended_time_ms_) {
      estimator_->expect_fast_rate_change();
      alr_ended_time_ms_.reset();
    }
    estimator_->update(p.arrival_time_ms, static_cast<int32_t>(p.payload_size + p.unacked_data));
  }
}

DelayBasedBwe::DelayBasedBwe(const DelayBasedBweConfig& config)
    : detector_(std::make_unique<VXTrendlineEstimator>(20, 0.9, 4.0, config.thresholds)),
      thresholds_(config.thresholds) {
  rate_control_.set_max_bitrate(config.max_bitrate_kbps.value_or(30000) * 1000);
}

void DelayBasedBwe::set_start_bitrate(int64_t bps) {
  if (bps % 1000 == 0) {
    RTC_LOG(LS_INFO) << "BWE Setting start bitrate to: " << bps / 1000 << " kbps";
  } else {
    RTC_LOG(LS_INFO) << "BWE Setting start bitrate to: " << bps << " bps";
  }
  rate_control_.set_start_bitrate(bps);
}

void DelayBasedBwe::apply_config(const DelayBasedBweConfig& config) {
  thresholds_ = config.thresholds;
  detector_->set_thresholds(thresholds_);
  rate_control_.set_min_bitrate(200000);
  if (config.min_bitrate_bps && *config.min_bitrate_bps > 6999) {
    rate_control_.set_min_bitrate(*config.min_bitrate_bps);
  }
  rate_control_.set_low_rate_increase_factor(config.low_rate_increase_factor.value_or(1.08f));
}

DelayBasedBweResult DelayBasedBwe::incoming_packet_feedback_vector(
    const std::vector<SentPacketRecord>& packets, std::optional<int64_t> probe_bitrate_bps,
    bool /*in_alr*/, int64_t now_us) {
  if (packets.empty()) {
    RTC_LOG(LS_WARNING) << "Very late feedback received.";
    return {};
  }
  acked_bitrate_.incoming_packet_feedback_vector(packets);
  std::optional<int64_t> acked;
  if (auto b = acked_bitrate_.bitrate()) acked = *b;
  UsageState prev = detector_->state();
  bool recovered = false;
  bool all_skipped = true;
  for (const auto& p : packets) {
    if (p.send_time_ms < 0) continue;
    incoming_packet_feedback(p, now_us);
    if (prev == UsageState::kUnderusing && detector_->state() == UsageState::kNormal) {
      recovered = true;
    }
    prev = detector_->state();
    all_skipped = false;
  }
  if (all_skipped) return {};
  return maybe_update_estimate(acked, probe_bitrate_bps, recovered, now_us);
}

void DelayBasedBwe::incoming_packet_feedback(const SentPacketRecord& packet, int64_t now_us) {
  if (IsInfinite(last_seen_packet_us_) || now_us == kPlusInfinity ||
      SatSub(now_us, last_seen_packet_us_) > 2000000) {
    inter_arrival_ = std::make_unique<InterArrival>(InterArrival::kGroupLengthTicks,
                                                    InterArrival::kTimestampToMs, true);
    detector_ = std::make_unique<VXTrendlineEstimator>(
        trendline_window_size_, trendline_smoothing_coeff_, trendline_threshold_gain_, thresholds_);
  }
  last_seen_packet_us_ = now_us;
  const uint64_t abs_send =
      (static_cast<uint64_t>(packet.send_time_ms) * (1ull << 18) + 500) / 1000;
  const uint32_t timestamp = static_cast<uint32_t>(abs_send << 8);
  int64_t ts_delta = 0;
  int64_t arrival_delta = 0;
  int32_t size_delta = 0;
  const int64_t system_ms = now_us == kPlusInfinity ? kPlusInfinity / 1000 : (now_us + 500) / 1000;
  if (inter_arrival_->compute_deltas(timestamp, packet.arrival_time_ms, system_ms,
                                     packet.payload_size, &ts_delta, &arrival_delta,
                                     &size_delta) &&
      ts_delta > 0) {
    detector_->update(static_cast<double>(arrival_delta),
                      static_cast<double>(ts_delta) * InterArrival::kTimestampToMs,
                      packet.arrival_time_ms);
  }
}

DelayBasedBweResult DelayBasedBwe::maybe_update_estimate(std::optional<int64_t> acked,
                                                         std::optional<int64_t> probe, bool recovered,
                                                         int64_t now_us) {
  DelayBasedBweResult result;
  const UsageState state = detector_->state();
  if (state == UsageState::kOverusing) {
    if (acked && rate_control_.time_to_reduce_further(now_us, *acked)) {
      result.target_bitrate_bps = rate_control_.update({state, acked}, now_us);
      result.updated = rate_control_.valid_estimate();
    } else if (!acked && rate_control_.valid_estimate() &&
               rate_control_.initial_time_to_reduce_further(now_us)) {
      rate_control_.set_estimate(rate_control_.latest_estimate() / 2, now_us);
      result.updated = true;
      result.probe = false;
      result.target_bitrate_bps = rate_control_.latest_estimate();
    }
  } else if (probe) {
    result.updated = true;
    result.probe = true;
    result.target_bitrate_bps = *probe;
    rate_control_.set_estimate(*probe, now_us);
  } else {
    result.target_bitrate_bps = rate_control_.update({state, acked}, now_us);
    result.updated = rate_control_.valid_estimate();
    result.recovered_from_overuse = recovered;
  }
  if ((result.updated && prev_bitrate_ != result.target_bitrate_bps) || state != prev_state_) {
    if (result.updated) prev_bitrate_ = result.target_bitrate_bps;
    prev_state_ = state;
  }
  result.detector_state = static_cast<uint8_t>(detector_->state());
  return result;
}

}  // namespace vexa
