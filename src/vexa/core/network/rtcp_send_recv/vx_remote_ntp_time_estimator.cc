#include "src/vexa/core/network/rtcp_send_recv/vx_remote_ntp_time_estimator.h"

#include <algorithm>
#include <cstdlib>

#include "webrtc/rtc_base/logging.h"

namespace vexa {

void VXNtpOffsetFilter::add(int64_t rtt, int64_t offset, int64_t now) {
  if (last_run_ms_ == 0) last_run_ms_ = now;
  if (rtt >= 1 && rtt <= 300) {
    auto at = std::upper_bound(samples_.begin(), samples_.end(), rtt,
                               [](int64_t r, const Sample& s) { return r < s.rtt; });
    samples_.insert(at, {rtt, offset});
    while (samples_.size() > 10) samples_.pop_back();
  }
  const size_t n = samples_.size();
  if (n == 0) return;
  const bool due = (runs_ == 0 && n >= 4) ||
                   (runs_ == 1 && now - last_run_ms_ > 30000 && n >= 5) ||
                   (runs_ >= 2 && now - last_run_ms_ > interval_ms_ && n >= 5);
  if (!due) return;
  const int64_t min_rtt = samples_.front().rtt;
  int64_t sum_rtt = 0, sum_offset = 0, i = 0;
  for (const Sample& s : samples_) {
    if (std::llabs(s.rtt - min_rtt) >= 15) continue;
    if (runs_ >= 2 && std::llabs(s.rtt - filtered_rtt_) < 15 &&
        std::llabs(s.offset - filtered_offset_) > 45) {
      continue;
    }
    sum_rtt += s.rtt;
    sum_offset += s.offset;
    ++i;
  }
  if (i < 2) {
    if (runs_ >= 2) RTC_LOG(LS_INFO) << "no enough ntp offset samples.";
    return;
  }
  const int64_t avg_rtt = sum_rtt / i;
  const int64_t avg_offset = sum_offset / i;
  if (runs_ >= 2 && avg_rtt - last_avg_rtt_ > 15 && last_used_ >= 3) {
    RTC_LOG(LS_VERBOSE) << "rtt increase, not change offset, last_rtt:" << filtered_rtt_
                        << ",last_offset:" << filtered_offset_ << ",cur_rtt:" << avg_rtt
                        << ",cur_offset:" << avg_offset;
    ++runs_;
    last_run_ms_ = now;
    samples_.clear();
    return;
  }
  RTC_LOG(LS_VERBOSE) << "filter success:" << filtered_offset_ << ",at rtt:" << filtered_rtt_
                      << ",cur_offset:" << avg_offset << ",cur_rtt:" << avg_rtt
                      << ",with samples:" << n << ",use:" << i << ",last use:" << last_used_
                      << ",this:" << static_cast<const void*>(this);
  if (runs_ <= 1) {
    filtered_rtt_ = avg_rtt;
    filtered_offset_ = avg_offset;
  } else {
    const int64_t r = filtered_rtt_;
    const int64_t w = static_cast<int64_t>(last_used_);
    filtered_rtt_ = static_cast<int64_t>(static_cast<uint64_t>(w * r + i * avg_rtt) /
                                         static_cast<uint64_t>(w + i));
    const __int128 left = static_cast<__int128>(r) * r * i;
    const __int128 right = static_cast<__int128>(w) * avg_rtt * avg_rtt;
    const __int128 denominator = left + right;
    if (denominator != 0) {
      filtered_offset_ = static_cast<int64_t>((left * avg_offset + right * filtered_offset_) /
                                              denominator);
    }
  }
  ++runs_;
  last_avg_rtt_ = avg_rtt;
  last_used_ = static_cast<uint64_t>(i);
  last_run_ms_ = now;
  samples_.clear();
}

VXRemoteNtpTimeEstimator::VXRemoteNtpTimeEstimator(std::shared_ptr<VXClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<VXSystemClock>()),
      offset_filter_(std::make_unique<VXNtpOffsetFilter>()) {}

bool VXRemoteNtpTimeEstimator::update_rtcp(int64_t rtt_ms, uint32_t ntp_secs, uint32_t ntp_frac,
                                           uint32_t rtp_timestamp, int64_t arrival_ms) {
  std::lock_guard<std::mutex> lock(lock_);
  bool fresh = false;
  if (!rtp_to_ntp_.UpdateMeasurements(ntp_secs, ntp_frac, rtp_timestamp, &fresh)) return false;
  if (!fresh) return true;
  const int64_t offset = arrival_ms - webrtc::NtpToMs(ntp_secs, ntp_frac) - rtt_ms / 2;
  median_.push_back(offset);
  if (median_.size() > 100) median_.pop_front();
  offset_filter_->add(rtt_ms, offset, clock_->now() / 1000000);
  return true;
}

int64_t VXRemoteNtpTimeEstimator::median_locked() const {
  if (median_.empty()) return 0;
  std::vector<int64_t> sorted(median_.begin(), median_.end());
  const size_t k = (sorted.size() - 1) / 2;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(k), sorted.end());
  return sorted[k];
}

int64_t VXRemoteNtpTimeEstimator::estimate(uint32_t rtp_timestamp) {
  std::lock_guard<std::mutex> lock(lock_);
  int64_t sender_ms = 0;
  if (!rtp_to_ntp_.Estimate(rtp_timestamp, &sender_ms)) return -1;
  int64_t offset = median_locked();
  if (use_filtered_offset_ && offset_filter_->has_run()) offset = offset_filter_->filtered_offset();
  return sender_ms + offset + (NtpTimeNanos() / 1000000 - SteadyTimeNanos() / 1000000);
}

std::optional<int64_t> VXRemoteNtpTimeEstimator::filtered_offset() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!offset_filter_->has_run()) return std::nullopt;
  return offset_filter_->filtered_offset();
}

void VXRemoteNtpTimeEstimator::set_filter_interval(int64_t ms) {
  std::lock_guard<std::mutex> lock(lock_);
  offset_filter_->set_interval(ms);
}

int64_t VXRemoteNtpTimeEstimator::filter_interval() {
  std::lock_guard<std::mutex> lock(lock_);
  return offset_filter_->interval_ms();
}

void VXRemoteNtpTimeEstimator::set_use_filtered_offset(bool use) {
  std::lock_guard<std::mutex> lock(lock_);
  use_filtered_offset_ = use;
}

}  // namespace vexa
