#include "src/vexa/nodes/network/jitter_buffer/neteq/delay_manager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/serial_order.h"

namespace vexa {

namespace {

constexpr int32_t kDmQ30 = 1 << 30;
constexpr int32_t kDmStartupMs = 5000;
constexpr int32_t kDmRecentWindowMs = 200;
constexpr size_t kDmMaxRecentTimestamps = 200;
constexpr size_t kDmMaxDelayHistory = 250;
constexpr int32_t kDmStreamingLimitQ30 = 536871;     // 1/2000
constexpr int32_t kDmDuplicateLimitQ30 = 10737418;   // 1/100
constexpr int32_t kDmQuickRespondCapQ30 = 10737418;  // quantile that bounds a rise

constexpr int32_t kDmStartMaxIatIndex = 256;
constexpr int32_t kDmStartLimitQ30 = 53687091;  // 1/20

std::atomic<int32_t>& DmMaxIatIndex() {
  static std::atomic<int32_t> index{kDmStartMaxIatIndex};
  return index;
}

std::atomic<int32_t>& DmLimitProbability() {
  static std::atomic<int32_t> limit{kDmStartLimitQ30};
  return limit;
}

void DmLowerMaxIatIndex(int32_t cover_ms, int32_t packet_ms) {
  if (cover_ms <= 100 || packet_ms < 1) return;
  const uint32_t cover = static_cast<uint32_t>(cover_ms);
  int32_t current = DmMaxIatIndex().load();
  while (static_cast<int64_t>(packet_ms) * current >= cover) {
    const int32_t lowered = static_cast<int32_t>(cover / static_cast<uint32_t>(packet_ms));
    if (lowered >= current) return;
    if (DmMaxIatIndex().compare_exchange_weak(current, lowered)) return;
  }
}

}  // namespace

int32_t DelayManager::MaxIatIndex() { return DmMaxIatIndex().load(); }
int32_t DelayManager::LimitProbabilityQ30() { return DmLimitProbability().load(); }

#if defined(CORVANE_TEST_HOOKS)
void DelayManager::ResetSharedValuesForTesting() {
  DmMaxIatIndex().store(kDmStartMaxIatIndex);
  DmLimitProbability().store(kDmStartLimitQ30);
}
#endif

DelayManager::DelayManager(const VXClock& clock, uint64_t max_packets_in_buffer,
                           int32_t base_minimum_delay_ms,
                           DelayPeakDetectorInterFace& peak_detector, const TickTimer& tick_timer,
                           const VXNetAudioJitterBufferConfig& config)
    : clock_(clock),
      max_packets_in_buffer_(max_packets_in_buffer),
      tick_timer_(tick_timer),
      base_minimum_delay_ms_(base_minimum_delay_ms),
      minimum_delay_ms_(base_minimum_delay_ms),
      maximum_delay_ms_(base_minimum_delay_ms + 1280),
      peak_detector_(peak_detector),
      unit_ms_(config.enable_target_level_unit_ms) {
  CopySettings(config);
  reorder_hist_enabled_ = config.jb_disorder_hist;
  min_declined_interval_ms_ = config.min_declined_interval_ms;
  configured_min_declined_interval_ms_ = config.min_declined_interval_ms;
  remove_duplicates_ = config.jb_rm_duplicates;
  start_ms_ = NowMs();
  DmLowerMaxIatIndex(config.jb_cover_high_jitter_ms, config.packet_ms_for_unit_mode);
  if (config.packet_ms_for_unit_mode >= 1) {
    conversion_ms_ = static_cast<float>(config.packet_ms_for_unit_mode);
  }
  if (remove_duplicates_) DmLimitProbability().store(kDmDuplicateLimitQ30);
  const int32_t max_index = MaxIatIndex();
  iat_vector_.assign(static_cast<size_t>(max_index) + 1, 0);
  reorder_optimizer_ = std::make_unique<ReorderOptimizer>(
      clock_, static_cast<uint64_t>(max_index), ReorderOptimizer::kWindowMs,
      settings_.adapt_aging, settings_.adapt_reordered_hist_pct,
      settings_.outlier_index_threshold, settings_.level_shift_threshold);
  if (settings_.delay_opt_when_no_mute) SetLongTermMute(false, true);
  Reset();
}

DelayManager::~DelayManager() = default;

void DelayManager::CopySettings(const VXNetAudioJitterBufferConfig& c) {
  Settings& s = settings_;
  s.maximum_delay_cfg_ms = static_cast<int32_t>(c.max_delay);
  s.enable_adapt_scale = c.enable_adapt_scale;
  s.peak_height_level2_ms = c.peak_max_peak_height_ms_level2;
  s.quick_respond = c.enable_quick_respond_histogram;
  s.qr_version = c.quick_respond_histogram_version;
  s.qr_up_alpha = c.quick_respond_up_alpha;
  s.qr_up_alpha_default = c.quick_respond_up_alpha_default;
  s.qr_min_packets_delay = c.qr_adaptive_min_packets_current_delay;
  s.qr_max_packets_delay = c.qr_adaptive_max_packets_current_delay;
  s.qr_min_packets_iat = c.qr_adaptive_min_packets_current_iat;
  s.qr_max_packets_iat = c.qr_adaptive_max_packets_current_iat;
  s.limit_probability = c.limit_probability;
  s.max_history_ms = c.max_history_ms;
  s.plc_hold_ms = c.plc_hold_ms;
  s.plc_min_delay_ms = c.plc_min_delay_ms;
  s.max_plc_fb_consecutive_num = c.max_plc_fb_consecutive_num;
  s.hold_in_dtx = c.enable_jb_hold_in_dtx;
  s.rm_duplicates = c.jb_rm_duplicates;
  s.rm_duplicates_gain_ms = c.rm_duplicates_gain_ms;
  s.adapt_aging = c.jb_adapt_aging;
  s.adapt_reordered_hist_pct = c.adapt_reordered_hist_pct;
  s.outlier_index_threshold = c.outlier_index_threshold;
  s.level_shift_threshold = c.level_shift_threshold;
  s.peak_ignore_reordered = c.jb_peak_ignore_reordered;
  s.new_iat_calculation = c.new_iat_calculation;
  s.delay_opt_when_no_mute = c.delay_opt_when_no_mute;
}

void DelayManager::Reset() {
  packet_len_ms_ = 0;
  streaming_mode_ = false;
  peak_detector_.Reset();
  delay_history_.clear();
  recent_timestamps_.clear();
  ResetIatHistogram();
  iat_factor_ = 0;
  RestartStopwatch(arrival_stopwatch_);
  RestartStopwatch(reference_stopwatch_);
  RestartStopwatch(max_iat_stopwatch_);
  iat_cumulative_sum_ = 0;
  max_iat_cumulative_sum_ = 0;
  cng_or_dtmf_state_ = 1;
  base_target_q14_ = 0;
  concealment_ms_ = 0;
  first_packet_received_ = false;
}

void DelayManager::ResetIatHistogram() {
  for (size_t k = 0; k < iat_vector_.size(); ++k) {
    iat_vector_[k] = k + 1 < 32 ? static_cast<int32_t>((16386u >> (k + 1)) << 16) : 0;
  }
  base_target_level_ = 4;
  SetTargetLevelQ8(1024, false);
}

int32_t DelayManager::HistogramQuantile(int32_t limit_q30) const {
  int64_t sum = kDmQ30 - static_cast<int64_t>(iat_vector_[0]);
  size_t i = 0;
  do {
    ++i;
    sum -= iat_vector_[i];
  } while (sum > limit_q30 && i < iat_vector_.size() - 1);
  return static_cast<int32_t>(i);
}

void DelayManager::AddIatObservation(int32_t iat, bool reordered) {
  const int32_t max_index = static_cast<int32_t>(iat_vector_.size()) - 1;
  iat = std::clamp(iat, 0, max_index);
  int32_t c = iat_factor_;
  const Settings& s = settings_;
  if (iat > base_target_level_ && s.quick_respond &&
      static_cast<float>(s.maximum_delay_cfg_ms) >=
          static_cast<float>(base_target_level_) * conversion_ms_) {
    const float g = s.qr_up_alpha;
    const float h = s.limit_probability;
    const float o = 3.0f * (1.0f - g) > 1.0f - h ? 1.0f - (1.0f - h) / 3.0f : g;
    double r = s.qr_up_alpha_default;
    const int32_t b = base_target_level_;
    const int32_t big = s.qr_max_packets_delay;
    const int32_t small = s.qr_min_packets_delay;
    if (b < big) {
      if (b <= small) {
        r = r * o;
      } else {
        const double num = static_cast<double>(big) * big - static_cast<double>(b) * b;
        const double den = static_cast<double>(big) * big - static_cast<double>(small) * small;
        r = r * (1.0 - (1.0 - o) * num / den);
      }
    }
    double v = r;
    if (s.rm_duplicates && reordered && s.qr_version != 0) v = std::max<double>(o, 0.999 * v);
    if (v > 0.999 && s.qr_version != 0) {
      const int32_t w = HistogramQuantile(kDmQuickRespondCapQ30);
      const int32_t bound =
          reordered ? static_cast<int32_t>(0.9 * iat + 0.1 * w) : (iat + w) / 2;
      iat = std::min(iat, std::max(base_target_level_ + 5, bound));
    }
    c = static_cast<int32_t>(v * 32768);
  }
  int64_t sum = 0;
  for (int32_t& bucket : iat_vector_) {
    bucket = static_cast<int32_t>((static_cast<int64_t>(bucket) * c) >> 15);
    sum += bucket;
  }
  iat_vector_[static_cast<size_t>(iat)] += kDmQ30 - (c << 15);
  int64_t d = sum - (static_cast<int64_t>(c) << 15);
  for (size_t i = 0; i < iat_vector_.size() && d != 0; ++i) {
    int64_t correction = std::min<int64_t>(std::llabs(d), iat_vector_[i] >> 4);
    if (d > 0) correction = -correction;
    iat_vector_[i] += static_cast<int32_t>(correction);
    d += correction;
  }
  iat_factor_ += (32748 - iat_factor_) >> 2;
}

int32_t DelayManager::ReferenceSpacingMs(uint16_t sequence_number, uint32_t timestamp,
                                         int32_t sample_rate_hz, bool late,
                                         uint32_t* seq_distance) const {
  uint32_t n;
  uint32_t t;
  if (late) {
    n = (static_cast<uint32_t>(reference_seq_) - sequence_number + 65535u) % 65535u;
    t = static_cast<uint32_t>(
        (static_cast<uint64_t>(reference_timestamp_) - timestamp + 4294967295ull) % 4294967295ull);
  } else {
    n = (static_cast<uint32_t>(sequence_number) - reference_seq_ + 65535u) % 65535u;
    t = static_cast<uint32_t>(
        (static_cast<uint64_t>(timestamp) - reference_timestamp_ + 4294967295ull) % 4294967295ull);
  }
  *seq_distance = n;
  if (t == 0 || n == 0) return 0;
  return static_cast<int32_t>(static_cast<uint64_t>(t) * 1000 / n / sample_rate_hz);
}

int32_t DelayManager::Update(uint16_t sequence_number, uint32_t timestamp, int32_t sample_rate_hz,
                             bool is_dtx, double timestamp_step, bool all_duplicates) {
  if (sample_rate_hz <= 0) return -1;
  if (!first_packet_received_) {
    reference_seq_ = last_seq_ = sequence_number;
    reference_timestamp_ = last_timestamp_ = timestamp;
    RestartStopwatch(arrival_stopwatch_);
    RestartStopwatch(reference_stopwatch_);
    first_packet_received_ = true;
    start_ms_ = NowMs();
    smoothed_packet_len_ms_ = packet_len_ms_;
    return 0;
  }
  float len = packet_len_ms_;
  if (AudioTsNewer(timestamp, last_timestamp_) && AudioSeqNewer(sequence_number, last_seq_)) {
    const uint32_t ts_diff = timestamp - last_timestamp_;
    const uint16_t seq_diff = static_cast<uint16_t>(sequence_number - last_seq_);
    len = static_cast<float>(ts_diff / seq_diff) * 1000.0f / static_cast<float>(sample_rate_hz);
  }
  if (len > 0) {
    int32_t m;
    bool r;
    if (unit_ms_) {
      int64_t dts = static_cast<int64_t>(static_cast<int32_t>(timestamp - last_timestamp_)) * 1000 /
                    sample_rate_hz;
      int64_t da = arrival_stopwatch_->ElapsedMs();
      if ((settings_.hold_in_dtx && AudioSeqNewer(sequence_number, reference_seq_)) ||
          settings_.new_iat_calculation) {
        dts = static_cast<int64_t>(static_cast<int32_t>(timestamp - reference_timestamp_)) * 1000 /
              sample_rate_hz;
        da = reference_stopwatch_->ElapsedMs();
      }
      m = std::max(0, static_cast<int32_t>(static_cast<double>(std::llabs(da - dts)) /
                                               conversion_ms_ +
                                           0.5));
      const uint16_t against = settings_.new_iat_calculation ? reference_seq_ : last_seq_;
      r = !AudioSeqNewer(sequence_number, against);
    } else {
      const int32_t m0 = static_cast<int32_t>(static_cast<float>(arrival_stopwatch_->ElapsedMs()) / len);
      if (AudioSeqNewer(sequence_number, static_cast<uint16_t>(last_seq_ + 1))) {
        m = std::max(0, m0 - static_cast<uint16_t>(sequence_number - last_seq_ - 1));
        r = false;
      } else if (!AudioSeqNewer(sequence_number, last_seq_)) {
        m = m0 + static_cast<uint16_t>(last_seq_ - sequence_number + 1);
        r = true;
      } else {
        m = m0;
        r = false;
      }
      if (streaming_mode_) UpdateDriftSums(len, sequence_number);
    }
    if (settings_.hold_in_dtx) {
      const bool late = !AudioSeqNewer(sequence_number, reference_seq_);
      uint32_t n = 0;
      const int32_t w = ReferenceSpacingMs(sequence_number, timestamp, sample_rate_hz, late, &n);
      if (w > 1.5 * packet_len_ms_ || w > 130 || is_dtx || timestamp_step >= 2) {
        int32_t cap = target_level_ >> 8;
        cap = (late || timestamp_step >= 2) ? std::max(cap, 6) : std::max(cap + 1, 6);
        m = std::min(m, cap);
      }
      smoothed_packet_len_ms_ = std::max(
          conversion_ms_, smoothed_packet_len_ms_ + 0.2f * (packet_len_ms_ - smoothed_packet_len_ms_));
      if (!AudioSeqNewer(sequence_number, last_seq_)) {
        const int32_t f = static_cast<int32_t>(
            static_cast<uint16_t>(last_seq_ - sequence_number + 1) * smoothed_packet_len_ms_ /
            conversion_ms_);
        const int32_t h = std::min(
            10, static_cast<int32_t>(static_cast<float>(arrival_stopwatch_->ElapsedMs()) /
                                         conversion_ms_ +
                                     0.5f));
        m = std::min(f + h, std::max(m, f));
        r = true;
      } else {
        r = false;
      }
    }
    if (reorder_hist_enabled_ &&
        reorder_optimizer_->Update(m, timestamp, sample_rate_hz, r, all_duplicates, is_dtx)) {
      ResetIatHistogram();
    }
    m = std::min(m, MaxIatIndex());
    AddIatObservation(m, false);
    ComputeTargetLevel(m, r, -1);
    if (streaming_mode_) SetTargetLevelQ8(std::max(target_level_, max_iat_cumulative_sum_), false);
    ClampTargetLevel();
    if (AudioSeqNewer(sequence_number, reference_seq_)) {
      reference_seq_ = sequence_number;
      reference_timestamp_ = timestamp;
      RestartStopwatch(reference_stopwatch_);
    }
  }
  RestartStopwatch(arrival_stopwatch_);
  last_seq_ = sequence_number;
  last_timestamp_ = timestamp;
  return 0;
}

void DelayManager::AddDelayHistory(int32_t delay_ms, uint32_t timestamp, int32_t sample_rate_hz) {
  delay_history_.emplace_back(delay_ms, timestamp);
  const uint64_t span = static_cast<uint64_t>(std::max(settings_.max_history_ms, 0)) *
                        static_cast<uint64_t>(sample_rate_hz) / 1000;
  while (!delay_history_.empty()) {
    const uint64_t age = (static_cast<uint64_t>(timestamp) - delay_history_.front().second +
                          4294967295ull) %
                         4294967295ull;
    if (age > span || delay_history_.size() > kDmMaxDelayHistory) {
      delay_history_.pop_front();
    } else {
      break;
    }
  }
}

int32_t DelayManager::UpdateQuickRespond(uint16_t sequence_number, uint32_t timestamp,
                                         int32_t sample_rate_hz, int32_t packet_samples,
                                         bool is_dtx, double timestamp_step, bool all_duplicates) {
  if (sample_rate_hz < 1) return -1;
  const int64_t now = NowMs();
  const bool seen = std::any_of(recent_timestamps_.begin(), recent_timestamps_.end(),
                                [timestamp](const auto& e) { return e.second == timestamp; });
  if (!seen) {
    recent_timestamps_.emplace_back(now, timestamp);
    while (!recent_timestamps_.empty() &&
           (now - recent_timestamps_.front().first > kDmRecentWindowMs ||
            recent_timestamps_.size() > kDmMaxRecentTimestamps)) {
      recent_timestamps_.pop_front();
    }
  }
  if (!first_packet_received_) {
    RestartStopwatch(arrival_stopwatch_);
    RestartStopwatch(reference_stopwatch_);
    delay_history_.clear();
    recent_timestamps_.clear();
    last_seq_ = reference_seq_ = sequence_number;
    last_timestamp_ = reference_timestamp_ = timestamp;
    first_packet_received_ = true;
    start_ms_ = now;
    smoothed_packet_len_ms_ = packet_len_ms_;
    return 0;
  }
  float len = packet_len_ms_;
  if (AudioTsNewer(timestamp, reference_timestamp_) &&
      AudioSeqNewer(sequence_number, reference_seq_)) {
    len = static_cast<float>(packet_samples) * 1000.0f / static_cast<float>(sample_rate_hz);
  }
  if (len > 0) {
    capped_ = false;
    const int32_t o = static_cast<int32_t>(
        reference_stopwatch_->ElapsedMs() -
        static_cast<int64_t>(static_cast<int32_t>(timestamp - reference_timestamp_)) * 1000 /
            sample_rate_hz);
    if (streaming_mode_ && !unit_ms_) UpdateDriftSums(len, sequence_number);
    const bool late =
        !AudioTsNewer(timestamp, reference_timestamp_) && timestamp != reference_timestamp_;
    const int64_t reference_elapsed = reference_stopwatch_->ElapsedMs();
    if (!late) RestartStopwatch(reference_stopwatch_);
    int32_t u = 10000;
    if (settings_.hold_in_dtx) {
      uint32_t n = 0;
      const int32_t w = ReferenceSpacingMs(sequence_number, timestamp, sample_rate_hz, late, &n);
      smoothed_packet_len_ms_ = std::max(
          conversion_ms_, smoothed_packet_len_ms_ + 0.2f * (packet_len_ms_ - smoothed_packet_len_ms_));
      if (w > 1.5 * packet_len_ms_ || w > 130 || is_dtx || timestamp_step >= 2) {
        const int32_t p = (late || timestamp_step >= 2) ? std::max(target_level_ >> 8, 6)
                                                        : std::max((target_level_ >> 8) + 1, 6);
        const int32_t k = static_cast<int32_t>(static_cast<float>(p) * conversion_ms_);
        capped_ = true;
        u = std::max(k, std::min(static_cast<int32_t>(rtt_range_ms_), 2 * k));
      }
      if (late) {
        const int32_t j = static_cast<int32_t>(std::min<int64_t>(reference_elapsed, 200));
        u = std::min(j + static_cast<int32_t>((n + 1) * smoothed_packet_len_ms_),
                     std::max(u, j + static_cast<int32_t>(n * smoothed_packet_len_ms_)));
      }
    }
    int32_t v;
    if (late) {
      v = (settings_.hold_in_dtx && u < o) ? u : o;
      if (settings_.rm_duplicates && settings_.rm_duplicates_gain_ms > 0) {
        v += std::min(v / 5, settings_.rm_duplicates_gain_ms);
      }
      v = std::max(v, 0);
    } else {
      AddDelayHistory(o, timestamp, sample_rate_hz);
      if (now < start_ms_ + kDmStartupMs && !delay_history_.empty()) {
        v = std::max(0, delay_history_.back().first);
      } else {
        int64_t running = 0;
        for (const auto& entry : delay_history_) {
          running += entry.first;
          if (running < 0) running = 0;
        }
        v = static_cast<int32_t>(running);
      }
      if (settings_.hold_in_dtx) v = std::clamp(v, -u, u);
    }
    int32_t b = static_cast<int32_t>((0.5f * conversion_ms_ + static_cast<float>(v)) / conversion_ms_);
    bool has_burst = false;
    int32_t burst = 0;
    if (len > 10 && now >= start_ms_ + kDmStartupMs) {
      has_burst = true;
      const int32_t extra = std::max(
          0, static_cast<int32_t>(static_cast<float>(recent_timestamps_.size()) * len - 200));
      burst = static_cast<int32_t>((static_cast<float>(extra) + 0.5f * len) / len);
    }
    const int32_t max_index = MaxIatIndex();
    b = std::min(b, max_index);
    AddIatObservation(b, late);
    if (has_burst) AddIatObservation(std::min(burst, max_index), false);
    if (reorder_hist_enabled_) {
      reorder_optimizer_->Update(b, timestamp, sample_rate_hz, late, all_duplicates, is_dtx);
    }
    ComputeTargetLevel(b, late, b);
    if (streaming_mode_) SetTargetLevelQ8(std::max(target_level_, max_iat_cumulative_sum_), false);
    ClampTargetLevel();
    if (!late) {
      reference_seq_ = sequence_number;
      reference_timestamp_ = timestamp;
    }
  } else {
    reference_seq_ = sequence_number;
    reference_timestamp_ = timestamp;
  }
  RestartStopwatch(arrival_stopwatch_);
  last_seq_ = sequence_number;
  last_timestamp_ = timestamp;
  return 0;
}

int32_t DelayManager::ComputeTargetLevel(int32_t iat_packets, bool reordered,
                                         int32_t measured_iat) {
  const Settings& s = settings_;
  int32_t limit = LimitProbabilityQ30();
  if (s.quick_respond) {
    limit = static_cast<int32_t>((1.0 - static_cast<double>(s.limit_probability)) * kDmQ30);
  }
  if (streaming_mode_) limit = kDmStreamingLimitQ30;
  const int32_t base = HistogramQuantile(limit);
  base_target_level_ = base;
  int32_t h = base;
  int32_t p = measured_iat >= 0 ? measured_iat : iat_packets;
  if (s.qr_version > 2 || (s.qr_version == 2 && !reordered)) {
    p = static_cast<int32_t>(static_cast<float>(p) * s.limit_probability + 0.5f);
  }
  if (peak_detector_.Update(p, reordered, base)) h = std::max(h, peak_detector_.MaxPeakHeight());
  if (s.enable_adapt_scale) {
    const double level = adapt_scale_level_;
    double u = h > level ? level + 0.01 * (h - level) : static_cast<double>(h);
    u = std::max(u, 1.0);
    adapt_scale_level_ = u;
    if (conversion_ms_ > 0 && current_delay_ms_ > conversion_ms_ * u && h > u) {
      u = std::min(static_cast<int32_t>(static_cast<float>(current_delay_ms_) / conversion_ms_), h);
      adapt_scale_level_ = u;
    }
    if (recent_loss_ && h > u) adapt_scale_level_ = u = h;
    h = static_cast<int32_t>(u + 0.5);
  }
  if (reorder_hist_enabled_) {
    const int32_t q = s.quick_respond ? std::min(2 * h, reorder_optimizer_->Quantile(98))
                                      : reorder_optimizer_->Quantile(100);
    reorder_level_ = q;
    h = std::max(h, std::min(q, MaxIatIndex()));
  }
  h = std::max(h, 1);
  SetTargetLevelQ8(h << 8, false);
  base_target_q14_ = base_target_level_ << 14;
  return target_level_;
}

void DelayManager::SetTargetLevelQ8(int32_t new_target, bool force) {
  const int64_t now = NowMs();
  if (force || min_declined_interval_ms_ < 100) {
    target_level_ = new_target;
    return;
  }
  if (new_target > target_level_) {
    target_level_ = new_target;
    last_rise_ms_ = now;
    return;
  }
  if (last_rise_ms_ == 0) last_rise_ms_ = now;
  const int64_t elapsed = now - last_rise_ms_;
  if (elapsed > 1000 && (min_declined_interval_ms_ > 4000 || long_term_mute_)) {
    target_level_ = target_level_ * 99 / 100;
    last_rise_ms_ = now;
    return;
  }
  const int32_t packets = target_level_ >> 8;
  int32_t f;
  if (packets <= 1) {
    f = 40000;
  } else {
    f = static_cast<int32_t>(static_cast<float>(min_declined_interval_ms_) * conversion_ms_ /
                             static_cast<float>(packets));
  }
  if (f < min_declined_interval_ms_ ||
      static_cast<float>(packets) * conversion_ms_ >
          static_cast<float>(settings_.peak_height_level2_ms + base_minimum_delay_ms_)) {
    f = min_declined_interval_ms_;
  } else {
    f = std::min(f, 4000);
  }
  if (elapsed > f) {
    target_level_ = std::max(new_target, target_level_ * 95 / 100);
    last_rise_ms_ = now;
  }
}

void DelayManager::ClampTargetLevel() {
  const float d = conversion_ms_;
  if (d > 0) {
    if (minimum_delay_ms_ > 0) {
      target_level_ = std::max(
          target_level_, static_cast<int32_t>(static_cast<float>(minimum_delay_ms_ << 8) / d));
    }
    if (maximum_delay_ms_ > 0 && packet_len_ms_ > 0) {
      target_level_ = std::min(
          target_level_, static_cast<int32_t>(static_cast<float>(maximum_delay_ms_ << 8) / d));
    }
    if (settings_.quick_respond && NowMs() < concealment_ms_ + settings_.plc_hold_ms) {
      target_level_ = std::max(
          target_level_, static_cast<int32_t>(static_cast<float>(settings_.plc_min_delay_ms << 8) / d));
    }
  }
  const int64_t cap = static_cast<int64_t>(3 * max_packets_in_buffer_ * 256 / 4);
  target_level_ = static_cast<int32_t>(std::min<int64_t>(target_level_, cap));
  target_level_ = std::max(target_level_, 256);
}

void DelayManager::UpdateDriftSums(float packet_len_ms, uint16_t sequence_number) {
  const int32_t q =
      static_cast<int32_t>(static_cast<float>(arrival_stopwatch_->ElapsedMs()) * 256 / packet_len_ms) +
      (static_cast<int32_t>(last_seq_) - static_cast<int32_t>(sequence_number)) * 256 - 2;
  iat_cumulative_sum_ = std::max(0, iat_cumulative_sum_ + q);
  if (iat_cumulative_sum_ > max_iat_cumulative_sum_) {
    max_iat_cumulative_sum_ = iat_cumulative_sum_;
    RestartStopwatch(max_iat_stopwatch_);
  }
  if (max_iat_stopwatch_->ElapsedMs() > 600000) max_iat_cumulative_sum_ -= 2;
}

int32_t DelayManager::ToMs(int32_t q8) const {
  return static_cast<int32_t>(static_cast<float>(q8 >> 8) * conversion_ms_);
}

void DelayManager::BufferLimits(int32_t* lower, int32_t* higher, int32_t* upper,
                                int32_t buffer_level) const {
  if (lower == nullptr || higher == nullptr || upper == nullptr) {
    VD_LOGE << "vexa::DelayManager::BufferLimits" << ": " << "NULL pointers supplied as input";
    return;
  }
  const int32_t t = target_level_;
  const int32_t a = std::clamp(buffer_level, 12, 16);
  const int32_t w = packet_len_ms_ > 0 ? static_cast<int32_t>(5120.0f / packet_len_ms_) : 0x7FFF;
  int32_t lo = a * t / 16;
  int32_t hi = std::max((a + 4) * t / 16, lo + w);
  int32_t up = static_cast<int32_t>(
      std::max<int64_t>(50LL * w + (a + 4) * t / 16, 4LL * hi));
  if (unit_ms_) {
    lo = ToMs(lo);
    hi = ToMs(hi);
    up = ToMs(up);
  }
  *lower = lo;
  *higher = hi;
  *upper = up;
}

void DelayManager::BufferLimitsForAdaptScale(int32_t* lowest, int32_t* lower, int32_t* higher,
                                             int32_t* upper, int32_t buffer_level,
                                             int32_t buffer_level_range,
                                             int32_t packets_in_buffer) const {
  if (lowest == nullptr || lower == nullptr || higher == nullptr || upper == nullptr) {
    VD_LOGE << "vexa::DelayManager::BufferLimitsForAdaptScale" << ": "
            << "NULL pointers supplied as input";
    return;
  }
  const int32_t t = target_level_;
  const int32_t a = std::clamp(buffer_level, 12, 16);
  const int32_t w = conversion_ms_ > 0 ? static_cast<int32_t>(5120.0f / conversion_ms_) : 0x7FFF;
  const int32_t r = std::max(buffer_level_range, 4);
  const int32_t lo = a * t / 16;
  const int32_t lowest_q8 = a * t / 24;
  const int32_t k = (packets_in_buffer > 0.6 * static_cast<double>(max_packets_in_buffer_) &&
                     buffer_level_range > 4)
                        ? a + 4
                        : a + r;
  const int32_t hi = std::max(k * t / 16, lo + 2 * w);
  const int64_t x = 50LL * w + static_cast<int64_t>(a + r) * t / 16;
  const int64_t up = std::min<int64_t>(std::max<int64_t>(x, 4LL * hi), x + 25LL * w);
  *lowest = ToMs(lowest_q8);
  *lower = ToMs(lo);
  *higher = ToMs(hi);
  *upper = ToMs(static_cast<int32_t>(up));
}

int32_t DelayManager::TargetLevel() const {
  return unit_ms_ ? ToMs(target_level_) : target_level_;
}

int32_t DelayManager::BaseTargetLevel() const {
  return unit_ms_ ? static_cast<int32_t>(static_cast<float>(base_target_level_) * conversion_ms_)
                  : base_target_level_;
}

int32_t DelayManager::BaseTargetDelayMs() const {
  return static_cast<int32_t>(static_cast<float>(base_target_q14_) * conversion_ms_) >> 14;
}

int32_t DelayManager::ReorderLevel() const {
  return unit_ms_ ? static_cast<int32_t>(static_cast<float>(reorder_level_) * conversion_ms_)
                  : reorder_level_;
}

double DelayManager::ClockDriftPpm() const {
  double sum = 0;
  for (size_t i = 0; i < iat_vector_.size(); ++i) {
    sum += static_cast<double>(iat_vector_[i]) * static_cast<double>(i);
  }
  return (sum / kDmQ30 - 1.0) * 1000000.0;
}

void DelayManager::RestartArrivalStopwatches() {
  RestartStopwatch(arrival_stopwatch_);
  RestartStopwatch(reference_stopwatch_);
}

void DelayManager::NoteDecodedCngOrDtmf(bool it_was) {
  if (it_was) {
    cng_or_dtmf_state_ = 1;
  } else if (cng_or_dtmf_state_ != 0) {
    cng_or_dtmf_state_ = -1;
  }
}

int32_t DelayManager::SetPacketAudioLength(float length_ms) {
  if (length_ms <= 0) {
    VD_LOGE << "vexa::DelayManager::SetPacketAudioLength" << ": " << "length_ms = " << length_ms;
    return -1;
  }
  if (unit_ms_) {
    if (std::fabs(packet_len_ms_ - length_ms) > 1e-7f) recent_timestamps_.clear();
  } else {
    conversion_ms_ = length_ms;
  }
  packet_len_ms_ = length_ms;
  peak_detector_.SetPacketLengthMs(conversion_ms_);
  RestartArrivalStopwatches();
  cng_or_dtmf_state_ = 1;
  return 0;
}

bool DelayManager::SetMinimumDelay(int32_t delay_ms) {
  if (maximum_delay_ms_ > 0 && delay_ms > maximum_delay_ms_) return false;
  if (packet_len_ms_ > 0 &&
      delay_ms > static_cast<int32_t>(3.0 * static_cast<double>(max_packets_in_buffer_) *
                                      packet_len_ms_ * 0.25)) {
    return false;
  }
  minimum_delay_ms_ = std::max(delay_ms, base_minimum_delay_ms_);
  return true;
}

bool DelayManager::SetBaseMinimumDelay(int32_t delay_ms) {
  if (delay_ms == 0 || delay_ms == base_minimum_delay_ms_) return true;
  if (maximum_delay_ms_ > 0 && delay_ms > maximum_delay_ms_) return false;
  if (conversion_ms_ > 0 &&
      delay_ms > static_cast<int32_t>(3.0 * static_cast<double>(max_packets_in_buffer_) *
                                      conversion_ms_ * 0.25)) {
    return false;
  }
  base_minimum_delay_ms_ = delay_ms;
  SetMinimumDelay(delay_ms);
  return true;
}

bool DelayManager::SetMaximumDelay(int32_t delay_ms) {
  if (delay_ms == 0) {
    maximum_delay_ms_ = 0;
    return true;
  }
  if (delay_ms < minimum_delay_ms_ || conversion_ms_ > static_cast<float>(delay_ms)) return false;
  maximum_delay_ms_ = delay_ms;
  return true;
}

void DelayManager::SetLongTermMute(bool muted, bool force) {
  if (muted == long_term_mute_ && !force) return;
  long_term_mute_ = muted;
  VD_LOGI << "LongTermMute state changed, state:" << (muted ? 1 : 0);
  if (!settings_.delay_opt_when_no_mute) return;
  VD_LOGI << "delay optimization when there is no long term mute.";
  if (muted) {
    reorder_optimizer_->SetAging(settings_.adapt_aging);
    reorder_optimizer_->SetAdaptPercentile(settings_.adapt_reordered_hist_pct);
    reorder_optimizer_->SetOutlierIndexThreshold(settings_.outlier_index_threshold);
    reorder_optimizer_->SetLevelShiftThreshold(settings_.level_shift_threshold);
    peak_detector_.SetOutlierIndexThreshold(settings_.outlier_index_threshold);
    peak_detector_.SetIgnoreReordered(settings_.peak_ignore_reordered);
    min_declined_interval_ms_ = configured_min_declined_interval_ms_;
  } else {
    reorder_optimizer_->SetAging(true);
    reorder_optimizer_->SetAdaptPercentile(true);
    reorder_optimizer_->SetOutlierIndexThreshold(20);
    reorder_optimizer_->SetLevelShiftThreshold(8);
    peak_detector_.SetOutlierIndexThreshold(20);
    peak_detector_.SetIgnoreReordered(true);
    min_declined_interval_ms_ = 500;
  }
}

void DelayManager::NotifyConcealment(int32_t consecutive_concealments) {
  const Settings& s = settings_;
  if (!s.quick_respond) return;
  const int64_t now = NowMs();
  if (consecutive_concealments >= s.max_plc_fb_consecutive_num || capped_ ||
      now < start_ms_ + kDmStartupMs) {
    return;
  }
  const int32_t p = target_level_ >> 8;
  const int32_t nmin = s.qr_min_packets_iat;
  const int32_t nmax = s.qr_max_packets_iat;
  double x;
  if (p <= nmin) {
    x = 1.0;
  } else if (p >= nmax) {
    x = 0.3;
  } else {
    x = 0.3 + 0.7 * static_cast<double>(nmax - p) / static_cast<double>(nmax - nmin);
  }
  int32_t n = static_cast<int32_t>(0.99 * x * 5 + 1);
  if (consecutive_concealments > 8) n = 1;
  const int32_t max_index = MaxIatIndex();
  for (int32_t i = 0; i <= consecutive_concealments && i < n && i < 5; ++i) {
    AddIatObservation(std::min(std::max(std::min(p + i, max_index), 6), max_index), false);
  }
  concealment_ms_ = now;
}

void DelayManager::UpdateRtt(double rtt_ms) {
  if (!settings_.hold_in_dtx) return;
  const int64_t now = NowMs();
  bool appended = false;
  if (rtt_samples_.empty() || now - rtt_samples_.back().first > 6000 ||
      rtt_ms != rtt_samples_.back().second) {
    rtt_samples_.emplace_back(now, rtt_ms);
    appended = true;
  }
  if (!rtt_samples_.empty() &&
      (now - rtt_samples_.front().first > 15000 || rtt_samples_.size() > 3)) {
    rtt_samples_.pop_front();
  }
  if (appended && !rtt_samples_.empty()) {
    double lo = 10000;
    double hi = 0;
    for (const auto& sample : rtt_samples_) {
      lo = std::min(lo, sample.second);
      hi = std::max(hi, sample.second);
    }
    const double spread = hi - lo;
    rtt_range_ms_ += (spread > rtt_range_ms_ ? 0.7 : 0.1) * (spread - rtt_range_ms_);
  }
}

void DelayManager::UpdateConfig(const VXNetAudioJitterBufferConfig& config) {
  CopySettings(config);
  configured_min_declined_interval_ms_ = config.min_declined_interval_ms;
  SetReorderHistogramEnabled(config.jb_disorder_hist);
  SetDuplicateRemovalFlag(config.jb_rm_duplicates);
  SetMinDeclinedIntervalMs(config.min_declined_interval_ms);
  SetMaximumDelay(static_cast<int32_t>(config.max_delay));
  reorder_optimizer_->SetAging(config.jb_adapt_aging);
}

}  // namespace vexa
