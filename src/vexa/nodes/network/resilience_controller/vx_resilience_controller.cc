#include "src/vexa/nodes/network/resilience_controller/vx_resilience_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

#include "src/vexa/nodes/network/resilience_controller/vx_qos_feedback_observer.h"

namespace vexa {

namespace {

uint32_t ResilienceToU32(double v) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

int32_t ResilienceToI32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

FecParameters ResilienceFec(int32_t rate, uint32_t min_counts, int32_t cap) {
  FecParameters p;
  p.fec_rate = rate;
  p.secondary_level = 0;
  p.third_value = 0;
  p.frames_per_group = 0;
  p.min_fec_packets = min_counts;
  p.fec_cap = cap;
  return p;
}

}  // namespace

// ---------------------------------------------------------------- base

VXBaseResilienceController::VXBaseResilienceController(std::shared_ptr<SessionObserver> observer,
                                                       float max_redundancy)
    : observer_(std::move(observer)), max_redundancy_(max_redundancy) {
  fec_control_.set_enabled(true);
}

VXBaseResilienceController::~VXBaseResilienceController() = default;

void VXBaseResilienceController::update(const VXNetworkInformation&, uint32_t, int64_t) {}

void VXBaseResilienceController::set_qos_feedback_table(
    std::shared_ptr<QosFeedbackObserver> observer) {
  qos_ = std::move(observer);
}

float VXBaseResilienceController::rtx_ratio(int64_t now_ms) {
  if (!observer_) return 0;
  const VXSessionTotals t = observer_->totals(now_ms, true);
  if (t.media == 0) return 0;
  return std::min(static_cast<float>(t.rtx) / static_cast<float>(t.media), 5.0f);
}

void VXBaseResilienceController::smooth_loss(float sample) {
  const float w = sample > smoothed_loss_ ? 0.9f : 0.98f;
  smoothed_loss_ = (1 - w) * sample + w * smoothed_loss_;
}

std::optional<uint32_t> VXBaseResilienceController::qos_limit() const {
  if (!strategy_.enable_qos_feedback_control || !qos_) return std::nullopt;
  const QosFeedbackRecord r = qos_->GetStreamFeedback(static_cast<int32_t>(pipeline_id_));
  if (!r.valid || r.info.media_ssrc == 0) return std::nullopt;
  const int64_t kbps = r.info.media_target_bitrate_kbps != 0 ? r.info.media_target_bitrate_kbps
                                                             : r.info.qos_value1;
  return ResilienceToU32(static_cast<double>(kbps) * 1000.0);
}

uint32_t VXBaseResilienceController::qos_target() const {
  if (!strategy_.enable_qos_feedback_control || !qos_) return 0;
  const QosFeedbackRecord r = qos_->GetStreamFeedback(static_cast<int32_t>(pipeline_id_));
  if (!r.valid || r.info.media_ssrc == 0) return 0;
  const int64_t kbps = std::max(r.info.media_target_bitrate_kbps, r.info.qos_value1);
  return ResilienceToU32(static_cast<double>(kbps) * 1000.0);
}

void VXBaseResilienceController::allocate(VXResilienceAllocation& entry) {
  const VXSessionLimits limits = observer_ ? observer_->limits() : VXSessionLimits{};
  const std::optional<uint32_t> q = qos_limit();
  const double a = entry.allocated_bps;
  const double c = static_cast<double>(forward_rtx_.copies);
  const double g = std::max(fec_.fec_rate, key_fec_.fec_rate) / 255.0;
  const double f = measured_rtx_ratio_;

  double h = g * correction_factor_ + c + f;
  if (strategy_.reduant_ratio_limit && max_redundancy_ > 0) h = std::min(h, double{max_redundancy_});

  double m = a / (h + 1);
  if (strategy_.discount_below_threshold && entry.allocated_bps >= entry.discount_threshold_bps) {
    const double theta = entry.discount_threshold_bps;
    const double numerator =
        static_cast<double>(static_cast<int64_t>(theta * entry.discount_ratio + (a - theta)));
    m = numerator / (h + 1);
  }
  if (q) {
    uint32_t t = qos_target();
    if (static_cast<uint64_t>(limits.max_bitrate) < static_cast<uint64_t>(t) + 1000)
      t = limits.max_bitrate;
    if (t != 0) m = std::min(m, static_cast<double>(t));
  }
  if (strategy_.enable_max_bitrate_limit) {
    uint32_t x = limits.max_bitrate;
    if (q) x = std::min(x, *q);
    if (static_cast<uint64_t>(limits.max_bitrate) < static_cast<uint64_t>(x) + 1000)
      x = limits.max_bitrate;
    m = std::min(m, static_cast<double>(x));
  }
  if (strategy_.enable_min_bitrate_limit) {
    uint32_t y = limits.min_bitrate;
    if (q) y = std::min(y, *q);
    m = std::max(m, static_cast<double>(y));
  }
  if (entry.mode == 1 && m > 0.95 * limits.max_bitrate) m = limits.max_bitrate;
  const uint32_t media = ResilienceToU32(m);
  m = media;

  double s = 0;
  if (m > 0) s = std::max((a - m - std::floor(m * f)) / m, 0.0);
  const double u = std::max(g + c, 0.0);
  if (s > u) s = std::min(s, static_cast<double>(upper_redundancy_) - f);
  double g2 = g;
  double c2 = c;
  if (u > 0) {
    g2 = s * g / u;
    c2 = std::round(s * c / u);
  }
  g2 = std::max(g2, 0.0);
  c2 = std::max(c2, 0.0);

  entry.protection_bps = entry.allocated_bps > media ? entry.allocated_bps - media : 0;
  entry.encoder_bps = ResilienceToU32(m * strategy_.encode_payload_ratio);
  entry.spare = strategy_.report_spare;
  entry.spare_bps = strategy_.report_spare ? ResilienceToU32(a - m - m * g2) : 20000000u;
  entry.forward_rtx_copies = static_cast<uint64_t>(c2);
  const int32_t rate = ResilienceToI32(g2 * 255);
  entry.fec = fec_;
  entry.fec.fec_rate = rate;
  entry.fec.fec_cap = rate;
  entry.key_frame_fec = key_fec_;
  entry.key_frame_fec.fec_rate = rate;
  entry.key_frame_fec.fec_cap = rate;

  applied_fec_ratio_ = static_cast<float>(g2);
  percentages_[6] = ResilienceToI32(g2 * 100);
  percentages_[5] = ResilienceToI32(f * 100);
  percentages_[4] = entry.encoder_bps == 0
                        ? 0
                        : ResilienceToI32(static_cast<double>(entry.protection_bps) /
                                          entry.encoder_bps * 100);
}

void VXBaseResilienceController::update_rate_factor(int64_t now_ms, const VXSessionTotals& totals) {
  if (rate_factor_pinned_) {
    rate_factor_ = 0.2f;
    last_rate_factor_ms_ = now_ms;
    return;
  }
  const uint32_t s = observer_ ? observer_->total_rate(now_ms) : 0;
  const double c = totals.media;
  if (s != 0 && s * 0.75 > c) {
    rate_factor_ = static_cast<float>(std::max(0.2, c * rate_factor_ / s));
    last_rate_factor_ms_ = now_ms;
  } else if (now_ms - last_rate_factor_ms_ >= 1000) {
    rate_factor_ = std::min(2 * rate_factor_, 1.0f);
    last_rate_factor_ms_ = now_ms;
  }
  rate_factor_ = std::max(rate_factor_, 0.2f);
}

VXResilienceStatistics VXBaseResilienceController::statistics(int64_t now_ms) {
  VXResilienceStatistics r;
  const VXSessionTotals t = observer_ ? observer_->totals(now_ms, true) : VXSessionTotals{};
  update_rate_factor(now_ms, t);
  last_statistics_ms_ = now_ms;

  const double media = t.media;
  const double f = media == 0 ? 0.0 : t.rtx / media;
  measured_rtx_ratio_ = static_cast<float>(f);
  percentages_[2] = ResilienceToI32(f * 100);

  if (t.media == 0 || applied_fec_ratio_ == 0) {
    correction_factor_ = 1.0f;
    percentages_[3] = 100;
  } else {
    percentages_[3] = ResilienceToI32(t.fec / media * 100);
    if (!correction_enabled_) {
      correction_factor_ = 1.0f;
    } else if (now_ms - correction_time_ms_ > 100) {
      const double sample = t.fec / media / applied_fec_ratio_;
      correction_factor_ =
          static_cast<float>(std::clamp(0.98 * correction_factor_ + 0.02 * sample, 1.0, 3.0));
      correction_time_ms_ = now_ms;
    }
  }
  const double overhead = static_cast<double>(t.fec) + t.rtx + t.kind7 + t.kind3;
  percentages_[1] = t.media == 0 ? 0 : ResilienceToI32(overhead / media * 100);
  percentages_[0] = t.media;

  r.limits = observer_ ? observer_->limits() : VXSessionLimits{};
  r.totals = t;
  if (observer_) {
    r.pipeline_id = observer_->pipeline_id();
    r.media_type = observer_->media_type();
    r.priority = observer_->priority();
  }
  r.min_media_bitrate = min_media_bitrate();
  r.min_protected_bitrate = min_protected_bitrate();
  r.max_protected_bitrate = max_protected_bitrate();
  r.max_redundant_bitrate = max_redundant_bitrate();
  r.limits_flag_inverted = r.limits.flag == 0;
  r.takes_spare = strategy_.takes_spare;
  r.bounds_use_upper = strategy_.bounds_use_upper;
  r.max_bitrate = r.limits.max_bitrate;
  r.total_sent_bitrate = ResilienceToU32(media + overhead);
  r.rate_factor = rate_factor_;
  return r;
}

uint32_t VXBaseResilienceController::min_media_bitrate() {
  uint32_t v = observer_ ? observer_->limits().min_bitrate : 0;
  if (const auto q = qos_limit()) v = std::min(v, *q);
  return v;
}

uint32_t VXBaseResilienceController::min_protected_bitrate() {
  const VXSessionLimits l = observer_ ? observer_->limits() : VXSessionLimits{};
  const bool upper = strategy_.bounds_use_upper;
  const double r = upper ? upper_redundancy_ : lower_redundancy_;
  uint32_t x = upper ? l.max_bitrate : l.min_bitrate;
  if (const auto q = qos_limit()) x = std::min(x, *q);
  if (upper && static_cast<uint64_t>(l.max_bitrate) < static_cast<uint64_t>(x) + 1000)
    x = l.max_bitrate;
  return ResilienceToU32((1 + r) * x);
}

uint32_t VXBaseResilienceController::max_protected_bitrate() {
  const VXSessionLimits l = observer_ ? observer_->limits() : VXSessionLimits{};
  const double r = strategy_.bounds_use_upper ? upper_redundancy_ : lower_redundancy_;
  return ResilienceToU32((1 + r) * l.max_bitrate);
}

uint32_t VXBaseResilienceController::max_redundant_bitrate() {
  const VXSessionLimits l = observer_ ? observer_->limits() : VXSessionLimits{};
  return ResilienceToU32((1.0 + max_redundancy_) * l.max_bitrate);
}

// ---------------------------------------------------------------- Rtx

VXRtxResilienceController::VXRtxResilienceController(std::shared_ptr<SessionObserver> observer)
    : VXBaseResilienceController(std::move(observer), 1.0f) {}

void VXRtxResilienceController::update(const VXNetworkInformation& info, uint32_t, int64_t now_ms) {
  smooth_loss(info.loss);
  if (strategy_.rtx_max_redundancy) max_redundancy_ = *strategy_.rtx_max_redundancy;
  set_redundancy(rtx_ratio(now_ms));
}

// ---------------------------------------------------------------- RtxFec

VXRtxFecResilienceController::VXRtxFecResilienceController(
    std::shared_ptr<SessionObserver> observer)
    : VXBaseResilienceController(std::move(observer), 2.0f) {}

void VXRtxFecResilienceController::update(const VXNetworkInformation& info, uint32_t,
                                          int64_t now_ms) {
  const int32_t times = std::max<int32_t>(strategy_.max_fec_times, 1);
  fec_times_ = static_cast<float>(times);
  max_redundancy_ = static_cast<float>(times + 1);
  fec_control_.update(info, now_ms);
  smooth_loss(info.loss);
  const double loss_percent = static_cast<double>(smoothed_loss_) * 100;
  const int32_t delay = info.delay_ms != 0 ? info.delay_ms : info.second_delay_ms;

  if (fec_control_.is_no_fec()) {
    fec_ = ResilienceFec(0, 0, 0);
    key_fec_ = ResilienceFec(0, 0, 0);
  } else {
    double m = 0;
    if (loss_percent > 0) {
      loss_run_ += 1;
      if (loss_run_ >= 3) m = loss_percent;
    } else {
      loss_run_ = 0;
    }
    const int32_t o = times * 255;
    const int32_t big_m = std::min(static_cast<int32_t>(m), 99);
    int32_t t = static_cast<int32_t>(static_cast<double>(o) * big_m / (100 - big_m) * 2);
    if (delay >= 200 && big_m > 10) t = o;
    if (t >= o / 2) {
      t = o;
    } else if (t >= o / 4) {
      t = o / 2;
    } else if (t > 0) {
      t = o / 4;
    }
    const int32_t rate = std::max(t, static_cast<int32_t>(strategy_.min_fec_ratio * 255));
    const int32_t cap = static_cast<int32_t>(1.2 * rate);
    fec_ = ResilienceFec(rate, 1, cap);
    key_fec_ = ResilienceFec(rate, 3, cap);
  }
  if (strategy_.rtx_fec_max_redundancy) max_redundancy_ = *strategy_.rtx_fec_max_redundancy;
  set_redundancy(rtx_ratio(now_ms) + std::max(fec_.fec_rate, key_fec_.fec_rate) / 255.0f);
}

// ---------------------------------------------------------------- ForwardRtx

VXForwardRtxResilienceController::VXForwardRtxResilienceController(
    std::shared_ptr<SessionObserver> observer)
    : VXBaseResilienceController(std::move(observer), 5.0f) {
  own_fec_control_.set_enabled(true);
}

void VXForwardRtxResilienceController::update(const VXNetworkInformation& info, uint32_t,
                                              int64_t now_ms) {
  const float x = info.loss;
  last_loss_ = x;
  last_rtt_ms_ = info.rtt_ms;
  own_fec_control_.update(info, now_ms);
  const auto& th = strategy_.forward_rtx_loss_thresholds;

  int32_t a = x >= th[3] ? 4 : x >= th[2] ? 3 : x >= th[1] ? 2 : x >= th[0] ? 1 : 0;
  if (info.rtt_ms < strategy_.forward_rtx_low_rtt_ms) a = std::min(a, 1);
  if (a >= level_) {
    level_ = a;
    level_time_ms_ = now_ms;
  } else if (now_ms - level_time_ms_ >= 10000) {
    level_ -= 1;
    level_time_ms_ = now_ms;
  }
  if (own_fec_control_.is_no_fec()) level_ = 0;
  forward_rtx_.copies = static_cast<uint64_t>(level_);

  const int32_t b = x >= th[3] ? 4 : x >= th[2] ? 3 : x >= th[1] ? 2 : 1;
  forward_rtx_.spacing_ms = strategy_.forward_rtx_spacing_ms;
  forward_rtx_.second_count = info.rtt_ms < strategy_.forward_rtx_high_rtt_ms ? b : b + 2;
  set_redundancy(static_cast<float>(forward_rtx_.copies) + rtx_ratio(now_ms));
}

void VXForwardRtxResilienceController::allocate(VXResilienceAllocation& entry) {
  VXBaseResilienceController::allocate(entry);
  if (entry.forward_rtx_copies < forward_rtx_.copies) {
    forward_rtx_.spacing_ms *= 2;
    forward_rtx_.copies = entry.forward_rtx_copies;
  }
}

uint32_t VXForwardRtxResilienceController::min_media_bitrate() {
  if (!strategy_.bounds_use_upper) return VXBaseResilienceController::min_media_bitrate();
  return max_redundant_bitrate();
}

uint32_t VXForwardRtxResilienceController::min_protected_bitrate() {
  if (!strategy_.bounds_use_upper) return VXBaseResilienceController::min_protected_bitrate();
  return max_redundant_bitrate();
}

uint32_t VXForwardRtxResilienceController::max_protected_bitrate() {
  if (!strategy_.bounds_use_upper) return VXBaseResilienceController::max_protected_bitrate();
  return max_redundant_bitrate();
}

uint32_t VXForwardRtxResilienceController::max_redundant_bitrate() {
  return VXBaseResilienceController::max_redundant_bitrate();
}

void VXForwardRtxResilienceController::update_rate_factor(int64_t, const VXSessionTotals&) {
  rate_factor_ = 1.0f;
}

// ---------------------------------------------------------------- Experimental

namespace {

// Loss model of one computation: probabilities memoised by (a, c, b).
class ResilienceLossModel {
 public:
  explicit ResilienceLossModel(double q) : q_(q) {}

  static double Binom(int32_t n, int32_t k) {
    if (k < 0 || k > n) return 0;
    double r = 1;
    for (int32_t i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
  }

  // Exactly c of a media packets arrive within b retransmission rounds.
  double Pm(int32_t a, int32_t c, int32_t b) {
    if (c < 0 || c > a) return 0;
    if (b <= 0) return Binom(a, c) * std::pow(1 - q_, c) * std::pow(q_, a - c);
    const Key key{a, c, b};
    auto it = memo_.find(key);
    if (it != memo_.end()) return it->second;
    double sum = 0;
    for (int32_t i = 0; i <= c; ++i) sum += Pm(a - i, c - i, 0) * Pm(a, i, b - 1);
    memo_.emplace(key, sum);
    return sum;
  }

  // At least k of i FEC packets arrive.
  double Pf(int32_t i, int32_t k) const {
    if (k > i) return 0;
    double sum = 0;
    for (int32_t kk = std::max(k, 0); kk <= i; ++kk)
      sum += Binom(i, kk) * std::pow(1 - q_, kk) * std::pow(q_, i - kk);
    return sum;
  }

 private:
  struct Key {
    int32_t a, c, b;
    bool operator<(const Key& o) const {
      return std::tie(a, c, b) < std::tie(o.a, o.c, o.b);
    }
  };
  const double q_;
  std::map<Key, double> memo_;
};

}  // namespace

int32_t VXExperimentalResilienceController::RequiredFecPackets(int32_t media, int32_t budget,
                                                               int32_t rounds, double q,
                                                               double probability) {
  ResilienceLossModel model(q);
  for (int32_t i = 0; i <= budget; ++i) {
    double s = 0;
    for (int32_t j = 0; j <= media; ++j) s += model.Pm(media, j, rounds) * model.Pf(i, media - j);
    if (s >= probability) return i;
  }
  return -1;
}

VXExperimentalResilienceController::VXExperimentalResilienceController(
    std::shared_ptr<SessionObserver> observer)
    : VXBaseResilienceController(std::move(observer), 2.0f),
      cache_(new uint8_t[kBudgets * kLossSteps * kRounds]) {
  std::fill(cache_.get(), cache_.get() + kBudgets * kLossSteps * kRounds, uint8_t{255});
}

void VXExperimentalResilienceController::update(const VXNetworkInformation& info,
                                                uint32_t bandwidth_bps, int64_t now_ms) {
  last_update_ms_ = now_ms;
  const float r = rtx_ratio(now_ms);
  last_rtx_ratio_ = r;
  const float du = std::clamp(strategy_.update_factor, 0.0f, 1.0f);
  const float dr = std::clamp(strategy_.loss_raise_update_factor, 0.0f, 1.0f);
  float x = info.loss;
  if (!(x > 0)) x = info.second_loss;
  const int32_t g = info.rtt_ms != 0 ? info.rtt_ms : info.second_delay_ms;
  const VXSessionLimits limits = observer_ ? observer_->limits() : VXSessionLimits{};

  if (model_loss_ == -1.0f) {
    model_loss_ = std::min(x, 0.7f);
  } else if (x > model_loss_) {
    model_loss_ = (1 - dr) * model_loss_ + dr * x;
  } else {
    model_loss_ = (1 - du) * model_loss_ + du * x;
  }
  if (smoothed_rtt_ms_ == -1) {
    smoothed_rtt_ms_ = std::min(g, 1000);
  } else {
    smoothed_rtt_ms_ = static_cast<int32_t>(smoothed_rtt_ms_ * (1 - du) + g * du);
  }
  if (smoothed_round_ms_ == 0) {
    smoothed_round_ms_ = std::min<uint32_t>(strategy_.max_resend_delay, limits.rtx_round_time_ms);
  } else {
    smoothed_round_ms_ =
        static_cast<uint32_t>(limits.rtx_round_time_ms * du + smoothed_round_ms_ * (1 - du));
  }
  const double round = std::max<double>(smoothed_rtt_ms_ + 30.0, smoothed_round_ms_);
  const double rounds_d =
      round > 0 ? std::floor(strategy_.max_resend_delay / round + 0.2) : strategy_.max_resend_times;
  const int32_t rounds = static_cast<int32_t>(
      std::min<double>(strategy_.max_resend_times, std::max(rounds_d, 0.0)));

  int32_t group = 8;
  const int32_t media_type = observer_ ? observer_->media_type() : 0;
  if ((media_type == 2 || media_type == 4) && limits.packets_per_frame != 0) {
    const int64_t by_frame =
        static_cast<int64_t>(limits.packets_per_frame) * static_cast<int64_t>(key_fec_.min_fec_packets);
    group = static_cast<int32_t>(
        std::min<int64_t>({int64_t{strategy_.max_media_packet_nums}, by_frame, int64_t{8}}));
  }
  const int32_t budget = strategy_.max_fec_times * group;
  const float q = std::min(1.0f, strategy_.loss_increase + model_loss_);
  const int32_t loss_index = std::min(static_cast<int32_t>(q * 100), 100);

  const bool cacheable = budget >= 0 && budget < kBudgets && rounds >= 0 && rounds < kRounds &&
                         loss_index >= 0 && loss_index < kLossSteps;
  const size_t slot = cacheable ? (static_cast<size_t>(budget) * kLossSteps + loss_index) * kRounds +
                                      static_cast<size_t>(rounds)
                                : 0;
  int32_t n;
  if (cacheable && cache_[slot] != 255) {
    n = cache_[slot];
  } else {
    ++model_runs_;
    n = RequiredFecPackets(group, budget, rounds, q, strategy_.recover_probability);
    if (n < 0) n = budget;
    if (cacheable) cache_[slot] = static_cast<uint8_t>(n);
  }

  int64_t rate = group == 0 ? 0 : static_cast<int64_t>(n) * 255 / group;
  const int64_t full = static_cast<int64_t>(strategy_.discount_fec_kbps) * 1000;
  const int64_t half = full / 2;
  if (static_cast<int64_t>(bandwidth_bps) < full) {
    rate = static_cast<int64_t>(bandwidth_bps) > half
               ? rate * (static_cast<int64_t>(bandwidth_bps) - half) / (full - half)
               : 0;
  }
  const int32_t o = static_cast<int32_t>(std::min<int64_t>(rate, 765));
  const int32_t cap = static_cast<int32_t>(std::min<double>(1.2 * static_cast<double>(rate), 765));
  uint32_t normal_counts = 2;
  uint32_t key_counts = 3;
  if (model_loss_ > 0.4f) {
    normal_counts = 4;
    key_counts = 6;
  } else if (model_loss_ > 0.2f) {
    normal_counts = 3;
    key_counts = 4;
  }
  fec_ = ResilienceFec(o, normal_counts, cap);
  key_fec_ = ResilienceFec(o, key_counts, cap);
  if (strategy_.max_redundant_ratio) max_redundancy_ = *strategy_.max_redundant_ratio;
  set_redundancy(rtx_ratio(now_ms) + std::max(fec_.fec_rate, key_fec_.fec_rate) / 255.0f);
}

uint32_t VXExperimentalResilienceController::min_media_bitrate() {
  return observer_ ? observer_->limits().min_bitrate : 0;
}

uint32_t VXExperimentalResilienceController::protected_floor() {
  if (!observer_) return 0;
  const VXSessionTotals t = observer_->totals(std::max(last_statistics_ms_, last_update_ms_), true);
  const double by_rates = std::floor(t.rtx * 1.03 + t.media);
  const double by_limit = (static_cast<double>(last_rtx_ratio_) + 1.03) * observer_->limits().min_bitrate;
  return ResilienceToU32(std::max(by_rates, by_limit));
}

uint32_t VXExperimentalResilienceController::min_protected_bitrate() {
  return std::min(protected_floor(), VXBaseResilienceController::min_protected_bitrate());
}

uint32_t VXExperimentalResilienceController::max_protected_bitrate() {
  return std::max(protected_floor(), VXBaseResilienceController::max_protected_bitrate());
}

// ---------------------------------------------------------------- factory

std::unique_ptr<VXBaseResilienceController> CreateResilienceController(
    int32_t strategy_type, std::shared_ptr<SessionObserver> observer) {
  switch (strategy_type) {
    case 1: return std::make_unique<VXRtxResilienceController>(std::move(observer));
    case 3: return std::make_unique<VXForwardRtxResilienceController>(std::move(observer));
    case 4: return std::make_unique<VXExperimentalResilienceController>(std::move(observer));
    default: return std::make_unique<VXRtxFecResilienceController>(std::move(observer));
  }
}

}  // namespace vexa
