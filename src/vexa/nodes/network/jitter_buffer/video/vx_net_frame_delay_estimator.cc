#include "src/vexa/nodes/network/jitter_buffer/video/vx_net_frame_delay_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/nodes/network/bandwidth_estimation/inter_arrival.h"

namespace vexa {

namespace {
constexpr size_t kMaxFrames = 200;
constexpr size_t kMaxSamples = 200;
constexpr size_t kMaxPacketSamples = 20;
constexpr size_t kMinTrendSamples = 5;
constexpr int64_t kMaxSampledDelayMs = 10000;
constexpr int64_t kTooOldMs = 60000;
constexpr uint32_t kTooFarTicks = 5400000;
constexpr int64_t kWindowPassMs = 100;
constexpr int64_t kRecentDecodeMs = 5000;

template <typename Q, typename S>
void PushBounded(Q& queue, const S& sample, size_t limit) {
  queue.push_back(sample);
  while (queue.size() > limit) queue.pop_front();
}
}  // namespace

bool VXNetFrameDelayEstimator::OlderFirst::operator()(uint32_t a, uint32_t b) const {
  return IsNewerTimestamp(b, a);
}

VXNetFrameDelayEstimator::VXNetFrameDelayEstimator(int64_t now_ms)
    : assembly_delay_(now_ms), packet_delay_(now_ms), started_ms_(now_ms) {}

void VXNetFrameDelayEstimator::Configure(const Settings& settings) {
  settings_ = settings;
  settings_.bias = std::clamp(settings.bias, 0.0f, 1.0f);
  settings_.smoothing = std::clamp(settings.smoothing, 0.0f, 1.0f);
  const int32_t code = settings.weights_code;
  const int32_t groups[4] = {code % 100, (code / 100) % 100, (code / 10000) % 100,
                             (code / 1000000) % 100};
  if (groups[0] + groups[1] + groups[2] + groups[3] == 100) {
    for (int i = 0; i < 4; ++i) weights_[i] = groups[i] / 100.0f;
    weights_valid_ = true;
  } else {
    weights_valid_ = false;
  }
}

void VXNetFrameDelayEstimator::Reset(int64_t now_ms) {
  started_ms_ = now_ms;
  frames_.clear();
  assembly_delays_.clear();
  packet_delays_.clear();
  decode_intervals_.clear();
  last_window_pass_ms_ = 0;
  last_packet_ms_ = 0;
  last_decoded_ms_ = 0;
  last_decoded_ts_ = 0;
  last_packet_ts_ = 0;
  settings_.min_delay_ms = 0;
  settings_.max_delay_ms = 1000;
  frame_rate_ = 15.0f;
  frame_interval_ms_ = 66;
  wait_bound_ms_ = 180;
  delay_ms_ = 0;
  trend_slope_ = 0;
  assembled_count_ = recent_count_ = incomplete_count_ = recent_incomplete_count_ = 0;
  oldest_incomplete_age_ms_ = 0;
  mean_latency_ms_ = max_latency_ms_ = max_latency_time_ms_ = 0;
  assembly_mean_ = 0;
  assembly_burst_ = assembly_burst_time_ms_ = 0;
  late_factor_ = 0;
  late_count_ = 0;
  last_late_ms_ = 0;
  assembly_delay_.Reset(now_ms);
  packet_delay_.Reset(now_ms);
}

bool VXNetFrameDelayEstimator::OnPacketReceived(uint32_t rtp_ts, int64_t now_ms) {
  last_packet_ms_ = now_ms;
  if (!frames_.empty() && rtp_ts == last_packet_ts_) return false;
  last_packet_ts_ = rtp_ts;
  if (!frames_.empty()) {
    const uint32_t oldest = frames_.begin()->first;
    const uint32_t distance = std::min(rtp_ts - oldest, oldest - rtp_ts);
    if (now_ms - frames_.begin()->second.first_packet_ms > kTooOldMs || distance > kTooFarTicks) {
      Reset(now_ms);
      VD_LOGW << "receiving too old video packets, reset delay manager";
    }
  }
  if (frames_.count(rtp_ts) != 0) return false;
  frames_[rtp_ts].first_packet_ms = now_ms;
  while (frames_.size() > kMaxFrames) frames_.erase(frames_.begin());
  int64_t delay = 0;
  packet_delay_.CalculateDelay(rtp_ts, &delay, now_ms);
  if (std::llabs(delay) < kMaxSampledDelayMs) {
    PushBounded(packet_delays_, Sample{rtp_ts, delay, now_ms}, kMaxPacketSamples);
  }
  return true;
}

bool VXNetFrameDelayEstimator::OnFrameAssembled(uint32_t rtp_ts, int64_t now_ms) {
  int64_t delay = 0;
  assembly_delay_.CalculateDelay(rtp_ts, &delay, now_ms);
  if (std::llabs(delay) < kMaxSampledDelayMs) {
    PushBounded(assembly_delays_, Sample{rtp_ts, delay, now_ms}, kMaxSamples);
  }
  auto it = frames_.find(rtp_ts);
  if (it == frames_.end()) return false;
  it->second.assembled_ms = now_ms;
  it->second.latency_ms = now_ms - it->second.first_packet_ms;
  return true;
}

bool VXNetFrameDelayEstimator::OnFrameDecoded(uint32_t rtp_ts, int64_t now_ms) {
  if (last_decoded_ms_ != 0) {
    PushBounded(decode_intervals_, Sample{rtp_ts, now_ms - last_decoded_ms_, now_ms},
                kMaxSamples);
    const bool late =
        now_ms - frame_interval_ms_ - last_decoded_ms_ >
            std::max<int64_t>(settings_.base_interval_ms, 200) &&
        recent_incomplete_count_ > 0;
    if (late) {
      if (now_ms - last_late_ms_ > 1000) {
        ++late_count_;
        late_factor_ = std::min(static_cast<float>(late_count_) / 20.0f, 0.3f);
        last_late_ms_ = now_ms;
      }
    } else if (now_ms - last_late_ms_ > 100000) {
      late_factor_ = 0;
      late_count_ = 0;
    }
  }
  last_decoded_ts_ = rtp_ts;
  last_decoded_ms_ = now_ms;
  return true;
}

int64_t VXNetFrameDelayEstimator::Decayed(int64_t value, int64_t time_ms, int64_t now_ms) const {
  const double steps = std::floor(static_cast<double>(now_ms - time_ms) / 1000.0);
  return static_cast<int64_t>(static_cast<double>(value) * std::pow(settings_.decay_base, steps));
}

void VXNetFrameDelayEstimator::Summarize(int64_t now_ms) {
  assembled_count_ = recent_count_ = incomplete_count_ = recent_incomplete_count_ = 0;
  oldest_incomplete_age_ms_ = 0;
  if (frames_.size() < 2) {
    mean_latency_ms_ = max_latency_ms_ = 0;
    max_latency_time_ms_ = now_ms;
    return;
  }
  int64_t latency_sum = 0;
  int64_t max_latency = 0;
  int64_t max_latency_time = 0;
  for (const auto& [ts, f] : frames_) {
    const bool recent = last_decoded_ms_ == 0 ||
                        (now_ms - last_decoded_ms_ <= kRecentDecodeMs &&
                         IsNewerTimestamp(ts, last_decoded_ts_));
    recent_count_ += recent;
    if (f.assembled_ms >= 0) {
      if (assembled_count_ == 0 || f.latency_ms >= max_latency) {
        max_latency = f.latency_ms;
        max_latency_time = f.assembled_ms;
      }
      ++assembled_count_;
      latency_sum += f.latency_ms;
    } else {
      ++incomplete_count_;
      if (recent) {
        ++recent_incomplete_count_;
        oldest_incomplete_age_ms_ =
            std::max(oldest_incomplete_age_ms_, last_packet_ms_ - f.first_packet_ms);
      }
    }
  }
  if (assembled_count_ > 0) {
    mean_latency_ms_ = latency_sum / assembled_count_;
    max_latency_ms_ = max_latency;
    max_latency_time_ms_ = max_latency_time;
  }
}

void VXNetFrameDelayEstimator::ComputeTrend() {
  if (packet_delays_.size() < kMinTrendSamples) {
    trend_slope_ = 0;
    cumulative_packet_delay_ = 0;
    return;
  }
  const int64_t t0 = packet_delays_.front().time_ms;
  int64_t running = packet_delays_.front().value;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  double n = 0;
  for (size_t i = 1; i < packet_delays_.size(); ++i) {
    running += packet_delays_[i].value;
    const double x = static_cast<double>(packet_delays_[i].time_ms - t0);
    const double y = static_cast<double>(running);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    n += 1;
  }
  cumulative_packet_delay_ = running;
  const double denominator = n * sxx - sx * sx;
  if (denominator > 0) trend_slope_ = static_cast<float>((n * sxy - sx * sy) / denominator);
}

int64_t VXNetFrameDelayEstimator::EstimateDelayMs(int64_t now_ms) {
  if (now_ms - last_window_pass_ms_ < kWindowPassMs) return delay_ms_;
  last_window_pass_ms_ = now_ms;
  const int64_t window = settings_.window_ms;
  while (!frames_.empty() && now_ms - frames_.begin()->second.first_packet_ms > window) {
    frames_.erase(frames_.begin());
  }
  for (auto* q : {&assembly_delays_, &packet_delays_, &decode_intervals_}) {
    while (!q->empty() && now_ms - q->front().time_ms > window) q->pop_front();
  }
  if (last_packet_ms_ == 0) return delay_ms_;

  if (frames_.size() >= 2) {
    const uint32_t span = frames_.rbegin()->first - frames_.begin()->first;
    frame_interval_ms_ =
        std::max<int64_t>(5, (span / 90u) / static_cast<uint32_t>(frames_.size() - 1));
    frame_rate_ = 1000.0f / static_cast<float>(frame_interval_ms_);
    const int64_t base = settings_.base_interval_ms;
    wait_bound_ms_ = std::max(base + (frame_interval_ms_ - base) * 2 / 3, base * 9 / 10);
  }
  Summarize(now_ms);

  // Assembly and decode statistics.
  assembly_mean_ = 0;
  assembly_burst_ = 0;
  assembly_burst_time_ms_ = now_ms;
  if (!assembly_delays_.empty()) {
    double sum = 0;
    int64_t running = 0;
    for (const Sample& s : assembly_delays_) {
      sum += static_cast<double>(s.value);
      running = s.value > 0 ? running + s.value : 0;
      if (running > 0 && running >= assembly_burst_) {
        assembly_burst_ = running;
        assembly_burst_time_ms_ = s.time_ms;
      }
    }
    assembly_mean_ = sum / static_cast<double>(assembly_delays_.size());
  }
  decode_mean_ = 0;
  decode_max_ = 0;
  decode_max_time_ms_ = now_ms;
  if (!decode_intervals_.empty()) {
    double sum = 0;
    for (const Sample& s : decode_intervals_) {
      sum += static_cast<double>(s.value);
      if (s.value >= decode_max_) {
        decode_max_ = s.value;
        decode_max_time_ms_ = s.time_ms;
      }
    }
    decode_mean_ = sum / static_cast<double>(decode_intervals_.size());
  }
  ComputeTrend();

  const float fps = static_cast<float>(static_cast<int64_t>(std::max(frame_rate_, 10.0f)));
  const float r = 0.5f * (std::min(1.0f, static_cast<float>(incomplete_count_) / (2 * fps)) +
                          static_cast<float>(recent_incomplete_count_) /
                              std::max(fps, static_cast<float>(recent_count_)));
  incompleteness_ = r >= incompleteness_
                        ? r
                        : (1 - settings_.smoothing) * r + settings_.smoothing * incompleteness_;
  const float v = std::min(1.0f, incompleteness_ + settings_.bias + late_factor_);
  const double max_delay = static_cast<double>(settings_.max_delay_ms);

  int64_t peak_latency = Decayed(max_latency_ms_, max_latency_time_ms_, now_ms);
  if (recent_incomplete_count_ >= 2) peak_latency = std::max(peak_latency, oldest_incomplete_age_ms_);
  latency_term_ = static_cast<int64_t>(
      std::max(0.0, std::min(max_delay, static_cast<double>(peak_latency)) * v +
                        static_cast<double>(mean_latency_ms_) * (1 - v)));

  double burst = std::min(2 * max_delay,
                          static_cast<double>(Decayed(assembly_burst_, assembly_burst_time_ms_,
                                                      now_ms)));
  if (trend_slope_ < -0.1f) burst = std::min(max_delay, burst) * std::max(trend_slope_ + 1.0f, 0.1f);
  assembly_term_ = static_cast<int64_t>(std::max(0.0, assembly_mean_ * (1 - v) + burst * v));

  const double gap = last_decoded_ms_ != 0 && recent_incomplete_count_ >= 3
                         ? static_cast<double>(last_packet_ms_ - last_decoded_ms_)
                         : 0.0;
  const double decode = decode_mean_ * (1 - incompleteness_) +
                        static_cast<double>(Decayed(decode_max_, decode_max_time_ms_, now_ms)) *
                            incompleteness_;
  decode_term_ = static_cast<int64_t>(
      std::max(0.0, std::max(decode, gap) - static_cast<double>(frame_interval_ms_)));

  trend_term_ = 0;
  if (trend_slope_ > settings_.trend_threshold) {
    const double base = std::max(
        std::min(max_delay, static_cast<double>(cumulative_packet_delay_)),
        static_cast<double>(oldest_incomplete_age_ms_));
    trend_term_ = static_cast<int64_t>(base * std::min(trend_slope_, 1.0f));
  }

  const int64_t terms[4] = {latency_term_, assembly_term_, decode_term_, trend_term_};
  double estimate = 0;
  if (weights_valid_) {
    for (int i = 0; i < 4; ++i) estimate += weights_[i] * static_cast<double>(terms[i]);
  } else {
    estimate = static_cast<double>(*std::max_element(std::begin(terms), std::end(terms)));
  }
  estimate -= static_cast<double>(wait_bound_ms_) * settings_.late_adjust_factor *
              (1 - std::min(1.0f, late_factor_ + incompleteness_));
  estimate = std::max(estimate, 0.0);
  const double previous = static_cast<double>(delay_ms_);
  if (estimate < previous) {
    estimate = (1 - settings_.smoothing) * estimate + settings_.smoothing * previous;
  }
  delay_ms_ = std::clamp(static_cast<int64_t>(estimate), settings_.min_delay_ms,
                         std::max(settings_.min_delay_ms, settings_.max_delay_ms));
  return delay_ms_;
}

VXNetFrameDelayEstimator::Stats VXNetFrameDelayEstimator::ReadStats() const {
  const float slope = trend_slope_;
  const int code = static_cast<int>(slope >= 0 ? slope * 100 : (1 - slope) * 100) % 1000;
  return Stats{static_cast<int>(latency_term_), static_cast<int>(assembly_term_),
               static_cast<int>(decode_term_),  static_cast<int>(trend_term_),
               static_cast<int>(late_count_),   static_cast<int>(incompleteness_ * 100),
               static_cast<int>(oldest_incomplete_age_ms_), code};
}

}  // namespace vexa
