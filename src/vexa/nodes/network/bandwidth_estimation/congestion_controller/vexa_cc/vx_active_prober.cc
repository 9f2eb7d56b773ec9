#include "src/vexa/nodes/network/bandwidth_estimation/congestion_controller/vexa_cc/vx_active_prober.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace vexa {

namespace {

std::atomic<int64_t> g_prober_min_bitrate{160000};

constexpr int64_t kProberNever = std::numeric_limits<int64_t>::min() / 4;

int64_t ProberRoundMs(int64_t us) {
  return us >= 0 ? (us + 500) / 1000 : -((-us + 500) / 1000);
}

int64_t ProberSatRound(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::llround(v));
}

// Exponential step toward `target`, with separate factors up and down.
double ProberToward(double value, double target, double up, double down) {
  return value + (target - value) * (target > value ? up : down);
}

double ProberCorrelation(const std::vector<std::pair<double, double>>& xy) {
  const double n = static_cast<double>(xy.size());
  if (xy.size() < 2) return 0;
  double sx = 0, sy = 0;
  for (const auto& p : xy) {
    sx += p.first;
    sy += p.second;
  }
  const double mx = sx / n, my = sy / n;
  double cov = 0, vx = 0, vy = 0;
  for (const auto& p : xy) {
    cov += (p.first - mx) * (p.second - my);
    vx += (p.first - mx) * (p.first - mx);
    vy += (p.second - my) * (p.second - my);
  }
  if (vx <= 0 || vy <= 0) return 0;
  return cov / std::sqrt(vx * vy);
}

}  // namespace

// ---- windowed maximum filter ----

void VXBandwidthMaxFilter::update(int64_t v, int64_t t, int64_t floor_bps) {
  if (extension_ != 0 && s_[0].value < v && s_[0].value > floor_bps) {
    const int64_t best = s_[0].value;
    const int64_t step = std::max<int64_t>(100000, ProberSatRound(static_cast<double>(best) * 0.2));
    int64_t cap = 0;
    if (__builtin_add_overflow(best, step, &cap)) cap = std::numeric_limits<int64_t>::max();
    v = std::min(v, cap);
  }
  const int64_t w = window();
  if (s_[0].value == 0 || v >= s_[0].value || t - s_[2].period > w) {
    reset(v, t);
    return;
  }
  if (v >= s_[1].value) {
    s_[1] = s_[2] = {v, t};
  } else if (v >= s_[2].value) {
    s_[2] = {v, t};
  }
  if (t - s_[0].period <= w) {
    if (s_[0].value == s_[1].value && t - s_[1].period > w / 4) {
      s_[1] = s_[2] = {v, t};
    } else if (s_[1].value == s_[2].value && t - s_[2].period > w / 2) {
      s_[2] = {v, t};
    }
  } else {
    s_[0] = s_[1];
    s_[1] = s_[2];
    s_[2] = {v, t};
    if (t - s_[0].period > w) {
      s_[0] = s_[1];
      s_[1] = {v, t};
    }
  }
}

void VXBandwidthMaxFilter::reset(int64_t v, int64_t t) {
  s_[0] = s_[1] = s_[2] = {v, t};
  extension_ = 0;
}

// ---- prober ----

VXActiveProber::VXActiveProber(const VXActiveProberSettings& s, const VXClock* clock)
    : clock_(clock),
      last_loss_gain_update_ms_(kProberNever),
      last_credit_ms_(kProberNever),
      last_filter_update_ms_(0),
      sharp_down_time_ms_(kProberNever) {
  read_settings(s);
  cycle_time_ = static_cast<int64_t>(base_cycle_time_ms_) * 1000;
  cycle_time_ms_f_ = static_cast<float>(base_cycle_time_ms_);
  cycle_time_ms_ = base_cycle_time_ms_;
  last_filter_update_ms_ = clock_ms();
}

int64_t VXActiveProber::process_min_bitrate() { return g_prober_min_bitrate.load(); }

int64_t VXActiveProber::clock_ms() const {
  return (clock_ ? clock_->now() : SteadyTimeNanos()) / 1000000;
}

void VXActiveProber::read_settings(const VXActiveProberSettings& s) {
  gain_normal_length_ = s.gain_normal_length.value_or(6);
  configured_gain_offset_ = s.pacing_gain_offset.value_or(0.25f);
  pacing_gain_offset_ = configured_gain_offset_;
  base_cycle_time_ms_ = std::max(1, s.base_cycle_time_ms.value_or(90));
  min_rtt_expiry_ = s.min_rtt_expire_time_ms.value_or(3000) * 1000;
  enable_loss_gain_ = s.enable_loss_gain.value_or(false);
  low_sendrate_filter_ratio_ = s.low_sendrate_filter_ratio.value_or(0.9);
  high_sendrate_filter_ratio_ = s.high_sendrate_filter_ratio.value_or(1.3);
  send_receive_sharp_down_ratio_ = s.send_receive_sharp_down_ratio.value_or(1.4);
  sharp_down_count_ratio_ = s.sharp_down_count_ratio.value_or(0.5);
  num_to_enter_sharp_down_ = s.num_to_enter_sharp_down.value_or(2);
  sharp_down_probertt_length_ = s.sharp_down_probertt_length.value_or(15);
  sharp_down_probertt_mode_ = s.sharp_down_probertt_mode.value_or(3);
  rtt_history_thresh_ms_ = s.rtt_history_thresh_ms.value_or(15000);
  disorder_jitter_weight_ = s.disorder_jitter_weight.value_or(1.0);
  enhanced_ = s.enable_new_active_probe.value_or(false);
  check_max_limit_ = s.enable_check_max_limit.value_or(false);
  ploss_for_loss_gain_thresh_ = s.ploss_for_loss_gain_thresh.value_or(15);
  check_max_decline_factor_ = s.check_max_decline_factor.value_or(0.0f);
  if (s.sendside_bwe_min && *s.sendside_bwe_min >= 7000) g_prober_min_bitrate = *s.sendside_bwe_min;
}

void VXActiveProber::apply_config(const VXActiveProberSettings& s) {
  // The measured state (cycle times, filter, records) stays; only the basic
  // mode's fixed cycle follows the setting.
  const bool was_enhanced = enhanced_;
  const float gain_offset = pacing_gain_offset_;
  read_settings(s);
  if (!enhanced_) {
    cycle_time_ = static_cast<int64_t>(base_cycle_time_ms_) * 1000;
  } else if (was_enhanced) {
    pacing_gain_offset_ = gain_offset;
  }
}

void VXActiveProber::count_period() {
  if (now_ - period_start_ >= cycle_time_ && state_ != kRttProbing) {
    ++period_count_;
    period_start_ = now_;
  }
}

void VXActiveProber::enter_rtt_probing() {
  state_ = kRttProbing;
  state_start_ = now_;
  cycle_index_ = -1;
}

void VXActiveProber::run_state_machine() {
  const int64_t elapsed = now_ - state_start_;
  switch (state_) {
    case kProbingUp:
      if (elapsed >= cycle_time_) {
        state_ = kDraining;
        cycle_index_ = -1;
        state_start_ = now_;
      }
      break;
    case kDraining:
      if (elapsed >= cycle_time_) {
        state_ = kCruising;
        cycle_index_ = 0;
        state_start_ = now_;
        groups_.erase(0);
      }
      break;
    case kCruising:
      if (elapsed >= gain_normal_length_ * cycle_time_) {
        state_ = kProbingUp;
        cycle_index_ = 32;
        state_start_ = now_;
        groups_.erase(32);
      } else if (!enhanced_ && elapsed >= (2 * static_cast<int64_t>(cycle_index_) + 2) * cycle_time_) {
        ++cycle_index_;
        groups_.erase(cycle_index_);
      }
      break;
    case kRttProbing: {
      int64_t length = rtt_probe_length_ * cycle_time_;
      if (enhanced_) length = std::min<int64_t>(length, 1500000);
      if (elapsed >= length) {
        state_ = kCruising;
        cycle_index_ = 0;
        state_start_ = now_;
        min_rtt_ = 0;
        groups_.erase(0);
      }
      break;
    }
    default:
      break;
  }
}

void VXActiveProber::update_pacing_rate() {
  if (bandwidth_filter_.best() != 0) {
    pacing_rate_ = ProberSatRound(static_cast<double>(target_rate()) * pacing_gain());
  }
}

int64_t VXActiveProber::target_rate() const {
  if (enhanced_) return enhanced_target_rate();
  return std::max(bandwidth_filter_.best(), process_min_bitrate());
}

double VXActiveProber::pacing_gain() const {
  if (enhanced_) return enhanced_pacing_gain();
  switch (state_) {
    case kProbingUp:
      return 1.0 + pacing_gain_offset_;
    case kDraining:
    case kRttProbing:
      return 1.0 - pacing_gain_offset_;
    default:
      return 1.0;
  }
}

int64_t VXActiveProber::congestion_window() const {
  const int64_t rtt = std::max<int64_t>(min_rtt_, 100000);
  const double bdp = (static_cast<double>(rtt) * static_cast<double>(target_rate()) + 4000000.0) /
                     8000000.0;
  return 2 * ProberSatRound(std::floor(bdp));
}

void VXActiveProber::take_counters(int32_t out[6]) {
  for (int i = 0; i < 6; ++i) out[i] = counters_[i];
  for (int i = 0; i < 6; ++i) {
    if (i != 4) counters_[i] = 0;
  }
}

void VXActiveProber::add_bandwidth_sample(int64_t bitrate) {
  bandwidth_filter_.update(bitrate, period_count_, process_min_bitrate());
}

void VXActiveProber::reset_bandwidth(int64_t bitrate) {
  bandwidth_filter_.reset(bitrate, period_count_);
  sharp_down_time_ms_ = clock_ms();
}

void VXActiveProber::on_sent_packet(int64_t send_time_us, int32_t allocated_bitrate,
                                    int64_t sequence_number, int64_t size) {
  if (enhanced_) enhanced_sent(send_time_us, sequence_number, size);
  if (allocated_bitrate != 0) allocated_bitrate_ = allocated_bitrate;
  now_ = send_time_us;
  count_period();
  run_state_machine();
  update_pacing_rate();
}

void VXActiveProber::on_feedback(const TransportFeedbackReport& report) {
  if (report.packet_results.empty()) return;
  now_ = report.feedback_time_us;
  count_period();
  if (enhanced_) {
    enhanced_feedback(report);
  } else {
    basic_feedback(report);
  }
  run_state_machine();
  update_pacing_rate();
}

void VXActiveProber::on_remote_quality(uint8_t q1, uint8_t q2, uint8_t q3) {
  remote_q1_ = q1;
  remote_q2_ = q2;
  remote_q3_ = q3;
  if (enhanced_) enhanced_remote_quality(q1, q2, q3);
}

// ---- basic mode ----

void VXActiveProber::basic_feedback(const TransportFeedbackReport& report) {
  const float limit = std::max(
      1.0f, 1.0f / (1.0f - (static_cast<float>(remote_q2_) - static_cast<float>(remote_q3_)) / 100.0f));
  const bool loss_gain_on = enable_loss_gain_ && remote_q1_ != 0 && remote_q2_ != 0 &&
                            (remote_q3_ * 10 < remote_q2_ || remote_q3_ <= 5);
  int accepted = 0;
  int sharp = 0;
  for (const auto& result : report.packet_results) {
    if (IsInfinite(result.receive_time_us)) continue;
    const int32_t g = result.sent.pacing_info.extra[0];
    if (g == -1) continue;
    const int64_t s = ProberRoundMs(result.sent.send_time_us);
    const int64_t r = ProberRoundMs(result.receive_time_us);
    const int32_t bits = static_cast<int32_t>(result.sent.size * 8);
    for (auto it = groups_.begin(); it != groups_.end();) {
      it = it->second.last_recv_ms < r - 1000 ? groups_.erase(it) : std::next(it);
    }
    auto [it, created] = groups_.try_emplace(g);
    GroupStats& grp = it->second;
    const int32_t before = created ? 0 : grp.count;
    if (created) {
      grp.first_send_ms = grp.last_send_ms = s;
      grp.first_recv_ms = grp.last_recv_ms = r;
      grp.last_send_bits = grp.first_recv_bits = bits;
    } else {
      if (s < grp.first_send_ms) grp.first_send_ms = s;
      if (s > grp.last_send_ms) {
        grp.last_send_ms = s;
        grp.last_send_bits = bits;
      }
      if (r < grp.first_recv_ms) {
        grp.first_recv_ms = r;
        grp.first_recv_bits = bits;
      }
      if (r > grp.last_recv_ms) grp.last_recv_ms = r;
    }
    grp.total_bits += bits;
    ++grp.count;
    if (before > 2) {
      const int64_t rtt = now_ - s * 1000;
      if (rtt < min_rtt_ || min_rtt_ == 0) {
        min_rtt_ = rtt;
        min_rtt_time_ = now_;
      }
      if (now_ - min_rtt_time_ > min_rtt_expiry_ && state_ != kRttProbing) {
        rtt_probe_length_ = 2;
        enter_rtt_probing();
        min_rtt_time_ = now_;
      }
      const int32_t accepted_before = counters_[0];
      const bool down = group_sample(grp, limit, loss_gain_on);
      if (counters_[0] != accepted_before) {
        ++accepted;
        if (down) ++sharp;
      }
    }
  }
  if (accepted >= 3) {
    if (sharp_down_count_ratio_ <= static_cast<double>(sharp) / accepted) {
      ++sharp_down_count_;
    } else {
      sharp_down_count_ = 0;
    }
  }
  if (accepted == 0 && state_ != kRttProbing) ++counters_[5];
  if (sharp_down_count_ == num_to_enter_sharp_down_) {
    sharp_down_count_ = 0;
    ++counters_[4];
    rtt_probe_length_ = sharp_down_probertt_length_;
    enter_rtt_probing();
    bandwidth_filter_.reset(static_cast<int64_t>(last_sample_rate_), period_count_);
  }
}

bool VXActiveProber::group_sample(const GroupStats& g, float limit, bool loss_gain_on) {
  const int64_t recv_span = g.last_recv_ms - g.first_recv_ms;
  if (static_cast<double>(recv_span) <= 0.1 * static_cast<double>(cycle_time_) / 1000.0) return false;
  const int64_t send_span = g.last_send_ms - g.first_send_ms;
  if (send_span <= 5) return false;
  ++counters_[1];
  const double send_rate =
      static_cast<double>(g.total_bits - g.last_send_bits) / static_cast<double>(send_span) * 1000.0;
  const double alloc = static_cast<double>(allocated_bitrate_);
  if (alloc * low_sendrate_filter_ratio_ > send_rate * limit ||
      send_rate * limit > alloc * high_sendrate_filter_ratio_) {
    return false;
  }
  ++counters_[0];
  counters_[2] += static_cast<int32_t>(send_rate / 1000.0);
  const double recv_rate =
      static_cast<double>(g.total_bits - g.first_recv_bits) / static_cast<double>(recv_span) * 1000.0;
  counters_[3] += static_cast<int32_t>(recv_rate / 1000.0);
  double sample = std::min(send_rate, recv_rate);
  if (loss_gain_on) sample *= limit;
  sample = std::min(sample, alloc * 1.3);
  last_sample_rate_ = static_cast<float>(sample);
  bandwidth_filter_.update(static_cast<int64_t>(sample), period_count_, process_min_bitrate());
  return send_receive_sharp_down_ratio_ < alloc / (recv_rate * limit);
}

// ---- enhanced mode ----

void VXActiveProber::enhanced_sent(int64_t send_time_us, int64_t seq, int64_t size) {
  if (seq < 0 || size < 1 || size > 1999) return;
  const int64_t t = (send_time_us + 500) / 1000;
  if (t - send_burst_.start_ms > 50 && send_burst_.bytes > 0) {
    send_burst_.last_ms = t;
    send_bursts_.push_back(send_burst_);
    send_burst_ = Burst{};
  }
  if (send_burst_.bytes == 0 || send_bursts_.empty()) {
    send_burst_.start_ms = t;
    send_burst_.first_seq = seq;
  }
  send_burst_.last_seq = seq;
  send_burst_.bytes += size;
  send_burst_.last_ms = t;
  while (!send_bursts_.empty() &&
         (send_bursts_.front().start_ms < t - 5000 || send_bursts_.size() > 250)) {
    send_bursts_.pop_front();
  }
  SentRecord rec;
  rec.seq = seq;
  rec.size = size;
  rec.send_ms = t;
  sent_packets_[{t, seq}] = rec;
  const double max_age = 5.0 * smoothed_rtt_ms_ + 12000.0;
  while (!sent_packets_.empty()) {
    const SentRecord& oldest = sent_packets_.begin()->second;
    const bool too_many = sent_packets_.size() > 10000;
    const bool too_old = static_cast<double>(t - oldest.send_ms) > max_age;
    if (!too_many && !too_old) break;
    if (sent_packets_.size() < 2000 && t - oldest.send_ms > 60000) break;
    sent_packets_.erase(sent_packets_.begin());
  }
}

void VXActiveProber::enhanced_remote_quality(uint8_t, uint8_t q2u, uint8_t q3u) {
  const double q2 = q2u, q3 = q3u;
  smoothed_q3_ = std::max(0.0, ProberToward(smoothed_q3_, q3, 0.75, 0.03));
  smoothed_q2_ = std::max(0.0, ProberToward(smoothed_q2_, q2, 0.75, 0.03));
  slow_q2_ += (q2 - slow_q2_) * 0.1;
  q2_deviation_ = std::clamp(ProberToward(q2_deviation_, std::fabs(q2 - slow_q2_), 0.75, 0.03), 0.0, 80.0);

  const double base = base_cycle_ms();
  double u = base;
  if (smoothed_q2_ > 1) {
    const double x = slow_q2_ <= 35 ? 2.0 * std::floor(smoothed_q2_) : 6.0 * (smoothed_q2_ - 35) + 70;
    u = std::min(1000.0, std::min(2.1 * base, x + 1.1 * base + q2_deviation_));
  }
  if (smoothed_rtt_ms_ > 50) {
    u = std::min(1000.0, std::min(u + std::min(75.0, std::floor(smoothed_rtt_ms_ - 50) * 0.1),
                                  std::floor(2.25 * base)));
  }
  if (queue_delay_ms_ > 30) {
    u = std::min(1000.0, std::min(u + 4.0 * std::floor(queue_delay_ms_ - 50), std::floor(2.75 * base)));
  }
  cycle_time_ms_f_ = static_cast<float>(
      std::max(50.0, ProberToward(cycle_time_ms_f_, u, 0.04, 0.02)));
  cycle_time_ = static_cast<int64_t>(static_cast<double>(cycle_time_ms_f_) * 1000.0);
  cycle_time_ms_ = static_cast<int32_t>(cycle_time_ms_f_);
  if (1.5 * base < cycle_time_ms_) {
    cycle_time_ms_ = 2 * cycle_time_ms_ - static_cast<int32_t>(1.5 * base);
  }
  if (clock_ms() - last_credit_ms_ < 4000) {
    cycle_time_ms_ = std::max(250, static_cast<int32_t>(1.25 * cycle_time_ms_));
  }
  if (smoothed_send_rate_ < 60000) cycle_time_ms_ = std::max(250, cycle_time_ms_);

  const double h = (check_max_limit_ ? 3.0 * (1.0 - delay_factor_) + 6.0 * loss_gain_ : 0.0) +
                   std::min(2.0, static_cast<double>(cycle_time_ms_f_) / base);
  pacing_gain_offset_ = static_cast<float>(configured_gain_offset_ / std::min(3.3, h));
  bandwidth_filter_.set_extension(std::min<int64_t>(
      50, std::max<int64_t>(0, static_cast<int64_t>(2500.0 / cycle_time_ms_f_ + 5.0))));
}

void VXActiveProber::enhanced_feedback(const TransportFeedbackReport& report) {
  const int64_t now_ms = clock_ms();
  const double q1 = remote_q1_, q2 = remote_q2_;
  // 1. Loss gain limit.
  const double l0 = std::max(1.0, 1.0 / (1.0 - (q2 - smoothed_q3_) / 100.0));
  if (loss_gain_limit_ < 1.0) loss_gain_limit_ = 1.0;
  loss_gain_limit_ = std::clamp(ProberToward(loss_gain_limit_, l0, 0.03, 0.05), 1.0, 4.0);
  double limit = l0;
  const double P = ploss_for_loss_gain_thresh_;
  const bool loss_gain_on = enable_loss_gain_ && q1 != 0 && q2 != 0 &&
                            (q2 > 5 * smoothed_q3_ || smoothed_q3_ <= P);
  if (loss_gain_on) {
    const double f = loss_gain_limit_, s = smoothed_q3_;
    const double inner =
        s > 0 ? std::max(f - (12.0 - q2 / s) * (f - 1.0) / 7.0, f - (f - 1.0) * s / std::max(P, 1.0)) : f;
    limit = std::min(f, std::max(1.0, inner));
  }
  // 2. Sampling stride and the acknowledged send rate.
  const size_t n = report.packet_results.size();
  int64_t stride = n > 6 ? static_cast<int64_t>(n / 7) : 1;
  if (disorder_ > 100) stride *= 2;
  if (!received_packets_.empty()) {
    const int64_t window = std::max<int64_t>(250, cycle_time_ms_ + 100);
    int64_t newest_send = 0;
    for (const auto& kv : received_packets_) newest_send = std::max(newest_send, kv.second.send_ms);
    int64_t bytes = 0, lo = newest_send, hi = newest_send;
    for (const auto& kv : received_packets_) {
      if (kv.second.send_ms >= newest_send - window) {
        bytes += kv.second.size;
        lo = std::min(lo, kv.second.send_ms);
      }
    }
    const int64_t span = std::max<int64_t>(200, hi - lo);
    acked_send_rate_ = static_cast<int32_t>(bytes * 8 * 1000 / span);
  }
  // 3. Per packet.
  int64_t k = 0, counted = 0, largest_r = 0;
  double sum_r = 0, rtt_sum = 0, report_largest = 0;
  int accepted = 0, sharp = 0;
  for (const auto& result : report.packet_results) {
    const int64_t s = ProberRoundMs(result.sent.send_time_us);
    const int64_t seq = result.sent.sequence_number;
    const int32_t cycle = result.sent.pacing_info.extra[0];
    if (IsInfinite(result.receive_time_us)) {
      auto it = sent_packets_.find({s, seq});
      if (it != sent_packets_.end()) {
        it->second.recv_ms = -1;
        it->second.cycle = cycle;
      }
      continue;
    }
    const int64_t r = ProberRoundMs(result.receive_time_us);
    if (received_packets_.count({r, seq}) != 0) continue;
    const bool take = k % stride == 0;
    ++k;
    double v = 0;
    if (last_send_ms_ > 0 && last_receive_ms_ > 0) {
      v = static_cast<double>((last_send_ms_ - s) - (last_receive_ms_ - r));
      accumulated_delay_ = std::max(0.0, accumulated_delay_ + v);
      delay_samples_.emplace_back(static_cast<int32_t>(v), r);
      while (!delay_samples_.empty() &&
             (delay_samples_.front().second < r - 400 || delay_samples_.size() > 250)) {
        delay_samples_.pop_front();
      }
    }
    if (take) {
      double sum = 0;
      for (const auto& d : delay_samples_) sum += d.first;
      queue_delay_ms_ = std::clamp(ProberToward(queue_delay_ms_, std::max(0.0, sum), 0.03, 0.002), 10.0, 2000.0);
    }
    const bool have_prev = last_send_ms_ > 0 && last_receive_ms_ > 0;
    if (have_prev && ((last_send_ms_ < s && r < last_receive_ms_) ||
                      (last_send_ms_ > s && r > last_receive_ms_))) {
      disorder_ = ProberToward(disorder_, std::fabs(v), 0.05, 0.01);
    } else {
      disorder_ *= 0.995;
    }
    last_send_ms_ = s;
    last_receive_ms_ = r;
    SentRecord rec;
    rec.seq = seq;
    rec.size = result.sent.size;
    rec.send_ms = s;
    rec.recv_ms = r;
    rec.cycle = cycle;
    received_packets_[{r, seq}] = rec;
    while (!received_packets_.empty() &&
           (received_packets_.begin()->second.recv_ms < r - 5000 || received_packets_.size() > 10000)) {
      received_packets_.erase(received_packets_.begin());
    }
    auto sit = sent_packets_.find({s, seq});
    if (sit != sent_packets_.end()) {
      sit->second.recv_ms = r;
      sit->second.cycle = cycle;
    }
    const int64_t rtt = report.feedback_time_us - s * 1000;
    if (rtt < min_rtt_ || min_rtt_ == 0) {
      min_rtt_ = rtt;
      min_rtt_time_ = now_;
    } else if (rtt - min_rtt_ <= 30000) {
      min_rtt_time_ = now_;
    }
    rtt_sum += static_cast<double>(rtt) / 1000.0;
    if (take) {
      const int32_t before = counters_[0];
      const bool down = window_sample(limit, loss_gain_on, report_largest);
      if (counters_[0] != before) {
        ++accepted;
        if (down) ++sharp;
      }
    }
    largest_r = std::max(largest_r, r);
    sum_r += static_cast<double>(r);
    ++counted;
  }
  // 4. Filter update.
  const int64_t pmin = process_min_bitrate();
  if (report_largest >= static_cast<double>(pmin) / 1000.0) {
    last_filter_update_ms_ = now_ms;
    const int64_t val = std::max<int64_t>(std::min<int64_t>(2 * pmin, 25000),
                                          static_cast<int64_t>(report_largest));
    bandwidth_estimate_ = val;
    bandwidth_filter_.update(val, period_count_, pmin);
  } else if (now_ms - last_filter_update_ms_ > 10000) {
    sent_packets_.clear();
    received_packets_.clear();
    last_filter_update_ms_ = now_ms;
    bandwidth_filter_.update(350, period_count_, pmin);
  }
  // 5. Cycle adaptation without a remote report.
  if (remote_q1_ == 0 && remote_q2_ == 0 && remote_q3_ == 0) enhanced_remote_quality(0, 0, 0);
  // 6. Round-trip time and its expiry.
  const double cycle_ms = static_cast<double>(cycle_time_) / 1000.0;
  double expiry_ms = std::max(static_cast<double>(min_rtt_expiry_) / 1000.0,
                              cycle_ms * (gain_normal_length_ + 2));
  if (counted > 0) {
    update_loss_gain();
    const double mean_rtt = rtt_sum / static_cast<double>(counted);
    const double mean_r = sum_r / static_cast<double>(counted);
    const double rtt_target = std::max(5.0, mean_rtt - (static_cast<double>(largest_r) - mean_r));
    smoothed_rtt_ms_ = ProberToward(smoothed_rtt_ms_, rtt_target, 0.4, 0.15);
    smoothed_accumulated_delay_ =
        ProberToward(smoothed_accumulated_delay_, accumulated_delay_, 0.4, 0.15);
  }
  const double min_rtt_ms = static_cast<double>(min_rtt_) / 1000.0;
  smoothed_rtt_ms_ = std::max(smoothed_rtt_ms_, min_rtt_ms + 1.0);
  if (smoothed_rtt_ms_ < min_rtt_ms + std::max(100.0, queue_delay_ms_ + 10.0)) {
    expiry_ms += 100.0 / std::max(1.0, smoothed_rtt_ms_ - min_rtt_ms) * cycle_ms;
  }
  if (expiry_ms * 1000.0 < static_cast<double>(now_ - min_rtt_time_) && state_ != kRttProbing) {
    rtt_probe_length_ = 1;
    enter_rtt_probing();
    min_rtt_time_ = now_;
  }
  // 7. Sharp-down counting.
  if (accepted >= 3) {
    if (sharp_down_count_ratio_ <= static_cast<double>(sharp) / accepted) {
      ++sharp_down_count_;
    } else {
      sharp_down_count_ = 0;
    }
  } else if (accepted > 0) {
    if (sharp == accepted) {
      ++sharp_down_count_;
    } else {
      sharp_down_count_ = 0;
    }
  } else if (state_ != kRttProbing) {
    ++counters_[5];
  }
  // 8. Sharp-down entry.
  const int32_t threshold = num_to_enter_sharp_down_;
  if (sharp_down_count_ >= threshold) {
    if (sharp_down_probertt_mode_ == 0) sharp_down_count_ = 0;
    if (threshold == 0) return;
    if (sharp_down_count_ % threshold == 0 && delay_factor_ < 0.9 && smoothed_rtt_ms_ > 200) {
      const double half = (static_cast<double>(bandwidth_filter_.best()) + last_sample_rate_) / 2.0;
      bandwidth_filter_.reset(static_cast<int64_t>(half), period_count_);
      ++counters_[4];
    }
    rtt_probe_length_ = sharp_down_probertt_length_;
    enter_rtt_probing();
    sharp_down_time_ms_ = now_ms;
  } else if (sharp_down_count_ >= 1 && state_ != kRttProbing) {
    if (sharp_down_probertt_mode_ == 2 ||
        ((sharp_down_probertt_mode_ == 1 || sharp_down_probertt_mode_ == 3) && sharp_down_count_ == 1)) {
      rtt_probe_length_ = 1;
      enter_rtt_probing();
    }
  }
  // 9. Delay history.
  delay_history_.emplace_back(now_ms, smoothed_accumulated_delay_);
  double h = static_cast<double>(rtt_history_thresh_ms_);
  if (queue_delay_ms_ < 60 && h > 3000) h = (h - 3000) * queue_delay_ms_ / 60.0 + 3000;
  if (loss_gain_ < 0.001 && h > 3000) h *= 0.9;
  const double oldest_age = static_cast<double>(now_ms - delay_history_.front().first);
  const double keep = std::max(h, 0.9 * oldest_age);
  while (!delay_history_.empty() &&
         (static_cast<double>(now_ms - delay_history_.front().first) > keep ||
          delay_history_.size() > 1000)) {
    delay_history_.pop_front();
  }
  // 10. Send ratio.
  update_send_ratio();
}

bool VXActiveProber::window_sample(double& limit, bool loss_gain_on, double& report_largest) {
  if (received_packets_.size() <= 9 || sent_packets_.size() <= 9) return false;
  if (received_packets_.rbegin()->second.recv_ms - received_packets_.begin()->second.recv_ms <= 499)
    return false;
  if (sent_packets_.rbegin()->second.send_ms - sent_packets_.begin()->second.send_ms <= 499)
    return false;
  const SentRecord& newest = received_packets_.rbegin()->second;
  const double end = static_cast<double>(newest.send_ms) - disorder_jitter_weight_ * disorder_;
  // Walk the sent records back from the newest received packet.
  auto it = sent_packets_.upper_bound({newest.send_ms, newest.seq});
  bool have_top = false;
  int64_t top = 0;
  double start = 0;
  int64_t recv_bytes = 0, lost_bytes = 0, unreported_bytes = 0, all_bytes = 0;
  int64_t no_cycle = 0, walked = 0;
  int64_t min_s = 0, max_s = 0, min_r = 0, max_r = 0;
  bool any_recv = false;
  int64_t last_entry_send = 0;
  while (it != sent_packets_.begin()) {
    --it;
    const SentRecord& e = it->second;
    if (!have_top) {
      if (static_cast<double>(e.send_ms) > end) continue;
      have_top = true;
      top = e.send_ms;
      start = static_cast<double>(top - cycle_time_ms_);
    }
    ++walked;
    all_bytes += e.size;
    if (e.cycle == -1) ++no_cycle;
    if (e.recv_ms > 0) {
      recv_bytes += e.size;
      if (!any_recv) {
        min_s = max_s = e.send_ms;
        min_r = max_r = e.recv_ms;
        any_recv = true;
      } else {
        min_s = std::min(min_s, e.send_ms);
        max_s = std::max(max_s, e.send_ms);
        min_r = std::min(min_r, e.recv_ms);
        max_r = std::max(max_r, e.recv_ms);
      }
    } else if (e.recv_ms == -1) {
      lost_bytes += e.size;
    } else {
      unreported_bytes += e.size;
    }
    last_entry_send = e.send_ms;
    if (static_cast<double>(e.send_ms) <= start) break;
  }
  if (!have_top || !any_recv) return false;
  const double ctm = cycle_time_ms_;
  const double B = static_cast<double>(top - last_entry_send);
  double recv_lo = static_cast<double>(min_r), recv_hi = static_cast<double>(max_r);
  if (0.75 * ctm >= B || 0.2 * ctm >= recv_hi - recv_lo) return false;
  // Credit for bytes not reported yet.
  const double lost_share = static_cast<double>(lost_bytes) / static_cast<double>(lost_bytes + recv_bytes);
  double c = (1.0 - (lost_share * 0.25 + slow_q2_ / 100.0 * 0.75)) * static_cast<double>(unreported_bytes);
  if (c > 0) last_credit_ms_ = clock_ms();
  double R = (static_cast<double>(recv_bytes) + c) * 8.0 / B * 1000.0;
  const double recv_send_span = static_cast<double>(std::max<int64_t>(1, max_s - min_s));
  double D = (recv_hi - recv_lo) * B / recv_send_span;
  if (check_max_limit_ && disorder_ > 30 && D > 1.4 * B) {
    const double factor = 1.4 * B / D;
    const double centre = (recv_lo + recv_hi) / 2.0;
    const double half = (recv_hi - recv_lo) * factor / 2.0;
    recv_lo = centre - half;
    recv_hi = centre + half;
    c *= factor;
    D = 1.4 * B;
  }
  if (D <= 0) return false;
  // Bytes received inside the receive span, and those sent inside the window.
  double received_total = 0, window_total = 0;
  for (auto rit = received_packets_.rbegin(); rit != received_packets_.rend(); ++rit) {
    const SentRecord& e = rit->second;
    const double r = static_cast<double>(e.recv_ms);
    if (r < recv_lo - 2.0 * disorder_) break;
    if (r >= recv_lo && r <= recv_hi) {
      received_total += static_cast<double>(e.size);
      if (static_cast<double>(e.send_ms) >= start && e.send_ms <= top) {
        window_total += static_cast<double>(e.size);
      }
    }
  }
  const double F = static_cast<double>(all_bytes) * 8.0 / B * 1000.0;
  if (R > 0 && F > 0) rate_ratio_sample(top, (window_total * 8.0 / D * 1000.0) / F, F / 1000.0);
  ++counters_[1];
  const double w = std::clamp(1.0 / (1.0 - (slow_q2_ - smoothed_q3_) / 100.0), 1.0, 4.0);
  if (F * low_sendrate_filter_ratio_ > R * w || R * w > F * high_sendrate_filter_ratio_) return false;
  ++counters_[0];
  const double G = (received_total + c) * 8.0 / D * 1000.0;
  counters_[2] += static_cast<int32_t>(R / 1000.0);
  counters_[3] += static_cast<int32_t>(G / 1000.0);
  if (loss_gain_on && F > 0) {
    const double a = std::max(1.0, 1.0 / (1.0 - (100.0 - 100.0 * R / F - smoothed_q3_) / 100.0));
    const double P = ploss_for_loss_gain_thresh_;
    double e = 0.005;
    if (P > 30 && smoothed_rtt_ms_ < 50 && limit < 2) {
      e = (P - 30) / 100.0 + 1.0;
      if (smoothed_q3_ <= 1 && loss_gain_ <= 4) e += (P - 30) * 4.0 / 200.0;
    }
    limit += e;
    if (loss_gain_ <= 2) limit += (2.0 - loss_gain_) / 100.0;
    R = std::min(limit, a) * std::min(R, G);
  } else {
    R = std::min(R, G);
  }
  R = std::min(R, 1.01 * std::min(F, static_cast<double>(all_bytes) * 8.0 / D * 1000.0));
  last_sample_rate_ = static_cast<float>(R);
  const double pmin = static_cast<double>(process_min_bitrate());
  if (static_cast<double>(walked) < 10.0 * static_cast<double>(no_cycle) ||
      R >= static_cast<double>(bandwidth_filter_.best()) || (R >= report_largest && report_largest > pmin)) {
    report_largest = std::max(R, report_largest);
  }
  bandwidth_estimate_ = static_cast<int64_t>(R);
  if (smoothed_send_rate_ < pmin || smoothed_send_rate_ > 1e9) {
    smoothed_send_rate_ = F;
  } else {
    smoothed_send_rate_ += (F - smoothed_send_rate_) * 0.25;
  }
  return F / (G * w) >
         send_receive_sharp_down_ratio_ + std::min(1.0, 0.04 * q2_deviation_ + 0.004 * slow_q2_);
}

void VXActiveProber::rate_ratio_sample(int64_t t, double ratio, double rate_kbps) {
  if (check_max_limit_ && disorder_ <= 5000) {
    if (!rate_ratio_samples_.empty()) {
      const RatioSample& last = rate_ratio_samples_.back();
      const double rate_diff = last.rate_kbps > 0 ? std::fabs(rate_kbps - last.rate_kbps) / last.rate_kbps : 1.0;
      if (t - last.t_ms < 50 && rate_diff < 0.05 && std::fabs(ratio - last.ratio) < 0.05) return;
    }
    rate_ratio_samples_.push_back({t, ratio, rate_kbps, bandwidth_estimate_});
    while (!rate_ratio_samples_.empty() &&
           (t - rate_ratio_samples_.front().t_ms > 8000 || rate_ratio_samples_.size() > 250)) {
      rate_ratio_samples_.pop_front();
    }
    ratio_filter_ = std::clamp(ratio_filter_ + (ratio - ratio_filter_) * 0.08, 0.05, 2.0);
    return;
  }
  if (check_max_limit_ && clock_ms() - last_loss_gain_update_ms_ <= 2000) return;
  max_limit_kbps_ = 10000000.0;
  loss_gain_ = 0;
}

void VXActiveProber::update_loss_gain() {
  if (rate_ratio_samples_.size() < 6) return;
  const int64_t now_ms = clock_ms();
  const double age_base = static_cast<double>(now_ / 1000);
  const double W = std::min(4000.0, 4.0 * cycle_time_ms_ + 100.0 * slow_q2_);
  std::vector<std::pair<double, double>> first;
  double a = ratio_filter_;
  size_t i = 0;
  for (const auto& s : rate_ratio_samples_) {
    const double age = age_base - static_cast<double>(s.t_ms);
    a += (s.ratio - a) * 0.05;
    if (age < W + 1000 || (age < W + 2000 && s.ratio < a + 0.02) || (i % 2 == 0 && s.ratio < a)) {
      first.emplace_back(s.ratio, s.rate_kbps);
    }
    ++i;
  }
  if (first.size() < 6) return;
  const double c1 = ProberCorrelation(first);
  double m = 0;
  for (const auto& p : first) m += p.second;
  m /= static_cast<double>(first.size());
  std::vector<std::pair<double, double>> second;
  i = 0;
  for (const auto& s : rate_ratio_samples_) {
    const double age = age_base - static_cast<double>(s.t_ms);
    if (age < W + 1000 || (age < W + 2500 && s.rate_kbps > m) || (i % 2 == 0 && s.rate_kbps > m)) {
      second.emplace_back(s.ratio, s.rate_kbps);
    }
    ++i;
  }
  const double c2 = ProberCorrelation(second);
  double g = 1.0 - std::fabs(c2 - c1);
  if (c2 > c1 + 0.1 && c1 < 0) g -= c2 - c1 - 0.1;
  double h = (ploss_for_loss_gain_thresh_ > 34 && smoothed_rtt_ms_ < 40 && smoothed_q3_ <= 1) ? -0.35 : -0.325;
  const double f = 0.7 * c2 + 0.3 * c1;
  const double l = check_max_decline_factor_;
  double target = 0;
  if (l > 1) {
    max_limit_kbps_ = f < h ? (f + 1 + h) * 0.1 * m + 0.9 * m : 2 * m;
  } else {
    max_limit_kbps_ = 10000000.0;
    h += 0.1;
    if (f < h) {
      const double u = std::min(0.7, (1.11 * slow_q2_ - 20 + 0.6 * q2_deviation_) / 100.0);
      const double pacing_kbps = static_cast<double>(pacing_rate_) / 1000.0;
      const double A = std::min(
          0.4, (std::min(5.0 * acked_send_rate_ / 4000.0, std::max(pacing_kbps, acked_send_rate_ / 1000.0)) - m) *
                   1.75 / m);
      target = std::max(0.0, std::min(0.5 * l, l * (h - f) * (std::max(0.0, u) + 0.7 + std::max(-0.4, A))));
    } else if (f > -h && smoothed_rtt_ms_ > 1000) {
      target = std::max(0.0, std::min(0.1, (h + f) * l));
    }
  }
  loss_gain_ += (target - loss_gain_) * 0.08 * std::max(0.5, g);
  last_loss_gain_update_ms_ = now_ms;
}

void VXActiveProber::update_send_ratio() {
  const int64_t now_ms = clock_ms();
  double a = 1.0;
  if (!delay_history_.empty()) {
    double b = 10000.0;
    for (const auto& e : delay_history_) b = std::min(b, e.second);
    const double d = smoothed_accumulated_delay_ - b - 1.1 * queue_delay_ms_ - 30.0;
    if (d > 0) a = std::max(0.7, 1.0 - d / 1000.0);
    if ((smoothed_accumulated_delay_ > 1000 && ratio_filter_ > 1.25) ||
        (smoothed_accumulated_delay_ > 2000 && ratio_filter_ > 1.15)) {
      a = std::max(0.45, a - (smoothed_accumulated_delay_ - 1000.0) / 1000.0 * 0.15);
    }
  }
  delay_factor_ = a;
  double c = std::max(0.45, a - loss_gain_);
  const int32_t n = num_to_enter_sharp_down_;
  const double best = static_cast<double>(bandwidth_filter_.best());
  const double est = static_cast<double>(bandwidth_estimate_);
  if (!(sharp_down_probertt_mode_ == 3 && a >= 0.9)) {
    const bool long_since_drop = now_ms - sharp_down_time_ms_ > 1000;
    if (sharp_down_count_ >= 1 && sharp_down_count_ < n && long_since_drop) {
      const double l = std::clamp(static_cast<double>(n - sharp_down_count_) / std::max(n, 1), 0.0, 1.0);
      c -= 0.25 * sharp_down_count_ / n;
      const double alloc = static_cast<double>(allocated_bitrate_);
      c = std::max(0.3, std::min(c, std::floor(est + l * std::max(0.0, alloc - est)) / (best + 1.0)));
    } else if (!(long_since_drop && sharp_down_count_ < n)) {
      if (sharp_down_count_ >= n) a = std::max(0.02, a - 0.1 * (sharp_down_count_ - n));
      c = std::max(0.01, std::min(c, est * std::min(a, 0.95) / (best + 1.0)));
    }
  }
  double s;
  if (a > 0.8 && loss_gain_ < 0.05) {
    s = send_ratio_ < 0.6 ? 0.0625 : send_ratio_ < 0.75 ? 0.0375 : send_ratio_ < 0.9 ? 0.03 : 0.025;
  } else {
    s = send_ratio_ < 0.5 ? 0.05 : 0.025;
  }
  if (best >= 500.0) {
    const double target_kbps = static_cast<double>(target_rate()) / 1000.0;
    s = std::min(s, std::max(20.0, (est / 1000.0 - target_kbps) / 2.0) / (best / 1000.0 + 1.0));
  }
  if (std::isnan(s)) s = 0.02;
  double next = std::clamp(std::min(c, send_ratio_ + std::max(s, 0.01)), 0.01, 1.001);
  if (std::isnan(next)) next = 0.995;
  send_ratio_ = next;
}

int64_t VXActiveProber::enhanced_target_rate() const {
  const int64_t pmin = process_min_bitrate();
  const int64_t cap = std::max(ProberSatRound(max_limit_kbps_ * 1000.0), pmin);
  const int64_t scaled =
      std::max(ProberSatRound(static_cast<double>(bandwidth_filter_.best()) * send_ratio_), pmin);
  return std::min(cap, scaled);
}

double VXActiveProber::enhanced_pacing_gain() const {
  const double T = static_cast<double>((target_rate() + 500) / 1000);
  const double G = loss_gain_;
  const double c = std::max(0.4, 1.0 - 3.0 * G);
  const double r = send_ratio_;
  double amplitude;
  if (T > 400) {
    amplitude = 70 * c;
  } else if (T <= 50) {
    amplitude = 20 * c;
  } else {
    amplitude = ((T - 50) / 7.0 + 20) * c;
  }
  const double Tsafe = T > 0 ? T : 1.0;
  double x = std::min(std::max(static_cast<double>(pacing_gain_offset_), amplitude / Tsafe), 150 * c / Tsafe);
  if ((r < 0.7 && period_count_ % 6 >= 3) || (r < 0.6 && smoothed_rtt_ms_ > 1500 && period_count_ % 9 >= 3) ||
      (r < 0.55 && smoothed_rtt_ms_ > 1500)) {
    return 1.0;
  }
  if (G > 0.05) {
    const double base = base_cycle_ms();
    if (period_count_ % 3 == 1) x = std::min({x, 0.5 * pacing_gain_offset_, 0.2 * base});
    if (period_count_ % 3 == 2) x = std::min({x, 0.7 * pacing_gain_offset_, 0.3 * base});
  }
  if (r < 0.985) x = std::min(x, amplitude / Tsafe);
  switch (state_) {
    case kProbingUp:
      return 1.0 + x;
    case kDraining:
    case kRttProbing: {
      double u = std::max(0.8, 1.0 - x);
      if (u * T < 50 && T > 0) u = std::min(1.0, 50.0 / T);
      return u;
    }
    default:
      return 1.0;
  }
}

}  // namespace vexa
