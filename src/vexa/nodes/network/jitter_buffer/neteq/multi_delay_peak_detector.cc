#include "src/vexa/nodes/network/jitter_buffer/neteq/multi_delay_peak_detector.h"

#include <algorithm>
#include <vector>

namespace vexa {

namespace {
constexpr int64_t kTargetWindowMs = 2000;
constexpr int64_t kConfirmWindowMs = 5000;
constexpr int64_t kGrowWindowMs = 3000;
constexpr int64_t kMaxRecordAgeMs = 300000;
constexpr int64_t kRecentReadMs = 1000;
}  // namespace

InnerDelayPeakDetector::InnerDelayPeakDetector(const VXClock& clock, const TickTimer& tick_timer,
                                               uint64_t max_num_peaks,
                                               uint64_t min_peaks_to_trigger,
                                               int32_t peak_height_ms, int64_t max_hold_ms,
                                               int64_t min_hold_ms, bool ignore_reordered,
                                               int32_t quick_respond_version)
    : clock_(clock),
      tick_timer_(tick_timer),
      max_num_peaks_(max_num_peaks),
      min_peaks_to_trigger_(min_peaks_to_trigger),
      peak_height_ms_(peak_height_ms),
      max_hold_ms_(max_hold_ms),
      min_hold_ms_(min_hold_ms),
      ignore_reordered_(ignore_reordered),
      quick_respond_version_(quick_respond_version) {}

void InnerDelayPeakDetector::Reset() {
  peak_period_stopwatch_.reset();
  peak_found_ = false;
  history_.clear();
  smoothed_iat_ = -1.0;
}

void InnerDelayPeakDetector::SetPacketLengthMs(float length_ms) {
  if (length_ms > 0) peak_detection_threshold_ = static_cast<int32_t>(peak_height_ms_ / length_ms);
}

int32_t InnerDelayPeakDetector::MaxPeakHeight() const {
  int32_t max = -1;
  for (const LevelPeak& p : history_) max = std::max(max, p.height);
  return max;
}

uint64_t InnerDelayPeakDetector::MaxPeakPeriod() const {
  uint64_t max = 0;
  for (const LevelPeak& p : history_) max = std::max(max, p.period_ms);
  return max;
}

int32_t InnerDelayPeakDetector::PeakLevel() const {
  if (history_.empty()) return -1;
  const int64_t now = NowMs();
  std::vector<int32_t> levels;
  for (const LevelPeak& p : history_) {
    int32_t c;
    if (p.confirmations == -1 || p.confirmations >= 2) {
      c = std::max(p.height, static_cast<int32_t>(p.largest_target * 0.5));
    } else {
      int32_t t = std::max(6, p.confirmations * p.height / 2);
      t = std::max(t, static_cast<int32_t>(p.largest_target * 0.4));
      c = std::min(p.height, t);
    }
    if (quick_respond_version_ != 0) {
      const double d = static_cast<double>(std::clamp<int64_t>(min_hold_ms_, 8000, 15000));
      const double age = static_cast<double>(now - p.first_ms);
      const int32_t aged = age > d ? static_cast<int32_t>((1 - 0.1 * age / d) * c + 0.5) : c;
      c = std::max(aged, c / 2);
    }
    levels.push_back(c);
  }
  std::sort(levels.begin(), levels.end(), std::greater<int32_t>());
  if (levels.size() >= 2 && levels[1] > 0) return levels[1];
  return levels[0];
}

int32_t InnerDelayPeakDetector::RecentPeakHeight() {
  if (history_.empty() || quick_respond_version_ == 0) return 0;
  LevelPeak& newest = history_.back();
  const int64_t now = NowMs();
  if (newest.read_ms == -1) newest.read_ms = now;
  return now - newest.read_ms >= kRecentReadMs ? 0 : newest.height;
}

void InnerDelayPeakDetector::AddPeak(uint64_t period_ms, int32_t height, bool reordered) {
  const int64_t now = NowMs();
  if (!history_.empty() && peak_found_ && tick_timer_.ms_per_tick() <= 100 &&
      quick_respond_version_ != 0) {
    LevelPeak& newest = history_.back();
    const bool stale = update_count_ > newest.update_index + 3;
    const int64_t first_window = stale ? (history_.size() == 1 ? 200 : 3000) : 10000;
    const int64_t last_window = stale ? (reordered ? 300 : 500) : 5000;
    if (now - newest.first_ms < first_window && now - newest.last_ms <= last_window) {
      newest.height = std::max(newest.height, height);
      if (newest.confirmations != -1) ++newest.confirmations;
      newest.last_ms = now;
      newest.update_index = update_count_;
      return;
    }
  }
  history_.push_back(LevelPeak{std::max<uint64_t>(period_ms, static_cast<uint64_t>(min_hold_ms_)),
                               height, now, now, reordered ? 0 : -1, 3, -1, update_count_});
  while ((history_.size() > max_num_peaks_ &&
          static_cast<double>(now - history_.front().first_ms) > 1.2 * max_hold_ms_) ||
         history_.size() > 10 * max_num_peaks_) {
    history_.pop_front();
  }
}

bool InnerDelayPeakDetector::CheckPeakConditions() {
  peak_found_ = history_.size() >= min_peaks_to_trigger_ && peak_period_stopwatch_ &&
                peak_period_stopwatch_->ElapsedMs() <= 2 * static_cast<int64_t>(MaxPeakPeriod());
  const int64_t now = NowMs();
  while (!history_.empty() && (now - history_.front().first_ms > 5 * max_hold_ms_ ||
                               now - history_.front().first_ms > kMaxRecordAgeMs)) {
    history_.pop_front();
  }
  return peak_found_;
}

bool InnerDelayPeakDetector::Update(int32_t iat, bool reordered, int32_t target_level) {
  const int64_t now = NowMs();
  if (smoothed_iat_ < 0) smoothed_iat_ = target_level;
  smoothed_iat_ += 0.015 * (iat - smoothed_iat_);
  ++update_count_;

  for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
    const int64_t age = now - it->first_ms;
    if (age < kTargetWindowMs) it->largest_target = std::max(it->largest_target, target_level);
    bool confirmed = false;
    if ((it->confirmations == 0 || it->confirmations == 1) && age < kConfirmWindowMs &&
        iat > 0.6 * it->height) {
      ++it->confirmations;
      confirmed = true;
    }
    if (age >= kConfirmWindowMs && !confirmed) break;
  }

  if (ignore_reordered_ && reordered) return CheckPeakConditions();

  const bool is_peak = iat > target_level + peak_detection_threshold_ ||
                       iat > 2 * target_level ||
                       iat > peak_detection_threshold_ + smoothed_iat_ + 5.0;
  if (!is_peak) {
    if (!history_.empty() && now - history_.back().first_ms < kGrowWindowMs) {
      history_.back().height = std::max(history_.back().height, iat);
    }
    return CheckPeakConditions();
  }

  if (!peak_period_stopwatch_) {
    AddPeak(static_cast<uint64_t>(min_hold_ms_), iat, reordered);
    peak_period_stopwatch_ = tick_timer_.GetNewStopwatch();
  } else {
    const int64_t elapsed = peak_period_stopwatch_->ElapsedMs();
    if (elapsed == 0) return CheckPeakConditions();
    if (elapsed <= max_hold_ms_) {
      AddPeak(static_cast<uint64_t>(elapsed), iat, reordered);
      peak_period_stopwatch_ = tick_timer_.GetNewStopwatch();
    } else if (elapsed > 2 * max_hold_ms_) {
      Reset();
    } else {
      AddPeak(static_cast<uint64_t>(min_hold_ms_), iat, reordered);
      peak_period_stopwatch_ = tick_timer_.GetNewStopwatch();
    }
  }
  return CheckPeakConditions();
}

MultiDelayPeakDetector::MultiDelayPeakDetector(const VXClock& clock, const TickTimer& tick_timer,
                                               bool ignore_reordered,
                                               const VXNetAudioJitterBufferConfig& config)
    : config_(config) {
  const int32_t min_delay = static_cast<int32_t>(config.min_delay);
  height_caps_ms_ = {min_delay + config.peak_max_peak_height_ms_level0,
                     min_delay + config.peak_max_peak_height_ms_level1,
                     min_delay + config.peak_max_peak_height_ms_level2};
  const int32_t version = config.quick_respond_histogram_version;
  levels_[0] = std::make_unique<InnerDelayPeakDetector>(
      clock, tick_timer, 12, 2, 78, config.peak_max_peak_hold_ms_level0,
      config.peak_min_peak_hold_ms_level0, ignore_reordered, version);
  levels_[1] = std::make_unique<InnerDelayPeakDetector>(
      clock, tick_timer, 12, 2, 58, config.peak_max_peak_hold_ms_level1,
      config.peak_min_peak_hold_ms_level1, ignore_reordered, version);
  levels_[2] = std::make_unique<InnerDelayPeakDetector>(
      clock, tick_timer, 12, 3, 58, config.peak_max_peak_hold_ms_level2,
      config.peak_min_peak_hold_ms_level2, ignore_reordered, version);
}

void MultiDelayPeakDetector::Reset() {
  for (auto& level : levels_) level->Reset();
  levels_[2]->Update(4, false, 1);
}

void MultiDelayPeakDetector::SetPacketLengthMs(float length_ms) {
  for (auto& level : levels_) level->SetPacketLengthMs(length_ms);
  packet_length_ms_ = static_cast<int32_t>(length_ms);
}

bool MultiDelayPeakDetector::IsPeakActive() const {
  return std::any_of(levels_.begin(), levels_.end(),
                     [](const auto& level) { return level->IsPeakActive(); });
}

int32_t MultiDelayPeakDetector::MaxPeakHeight() const {
  const int32_t p = PacketMs();
  int32_t b = -1;
  int32_t c = -1;
  for (size_t i = 0; i < levels_.size(); ++i) {
    if (!levels_[i]->IsPeakActive()) continue;
    c = std::max(c, std::min(levels_[i]->MaxPeakHeight(), height_caps_ms_[i] / p));
    b = std::max(b, std::min(levels_[i]->PeakLevel(), height_caps_ms_[i] / p));
  }
  return std::max(b, static_cast<int32_t>(c * 0.5));
}

bool MultiDelayPeakDetector::Update(int32_t iat, bool reordered, int32_t target_level) {
  if (config_.quick_respond_histogram_version > 1) {
    iat = std::min(iat, height_caps_ms_[0] / PacketMs());
  }
  bool any = false;
  for (auto& level : levels_) any = level->Update(iat, reordered, target_level) || any;
  return any;
}

void MultiDelayPeakDetector::SetHeightCaps(int32_t h0, int32_t h1, int32_t h2,
                                           int32_t minimum_delay_ms) {
  height_caps_ms_ = {h0 + minimum_delay_ms, h1 + minimum_delay_ms, h2 + minimum_delay_ms};
}

}  // namespace vexa
