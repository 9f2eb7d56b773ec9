#include "webrtc/modules/rtp_rtcp/rtp_to_ntp_estimator.h"

#include <cmath>

namespace webrtc {

int64_t NtpToMs(uint32_t ntp_secs, uint32_t ntp_frac) {
  return static_cast<int64_t>(ntp_secs) * 1000 +
         static_cast<int64_t>(std::llround(ntp_frac / 4294967.296));
}

int64_t RtpToNtpEstimator::Unwrap(uint32_t rtp_timestamp) const {
  if (measurements_.empty()) return rtp_timestamp;
  const int64_t last = measurements_.back().rtp;
  const int64_t diff = static_cast<int32_t>(rtp_timestamp - static_cast<uint32_t>(last));
  return last + diff;
}

bool RtpToNtpEstimator::UpdateMeasurements(uint32_t ntp_secs, uint32_t ntp_frac,
                                           uint32_t rtp_timestamp, bool* new_report) {
  if (new_report) *new_report = false;
  if (ntp_secs == 0 && ntp_frac == 0) return false;
  const int64_t ntp_ms = NtpToMs(ntp_secs, ntp_frac);
  if (!measurements_.empty()) {
    const Measurement& last = measurements_.back();
    if (last.ntp_secs == ntp_secs && last.ntp_frac == ntp_frac) return true;
    const int64_t rtp = Unwrap(rtp_timestamp);
    if (ntp_ms <= last.ntp_ms || rtp <= last.rtp) {
      // A sender that restarted: after a few refusals start again.
      if (++consecutive_refusals_ < 3) return false;
      measurements_.clear();
      slope_.reset();
    }
  }
  consecutive_refusals_ = 0;
  measurements_.push_back({ntp_ms, Unwrap(rtp_timestamp), ntp_secs, ntp_frac});
  if (measurements_.size() > kMaxMeasurements) measurements_.pop_front();
  Fit();
  if (new_report) *new_report = true;
  return true;
}

void RtpToNtpEstimator::Fit() {
  if (measurements_.size() < 2) {
    slope_.reset();
    return;
  }
  // Centred sums keep the precision of large unwrapped time stamps.
  const double n = static_cast<double>(measurements_.size());
  double mean_x = 0, mean_y = 0;
  for (const Measurement& m : measurements_) {
    mean_x += static_cast<double>(m.rtp) / n;
    mean_y += static_cast<double>(m.ntp_ms) / n;
  }
  double sxx = 0, sxy = 0;
  for (const Measurement& m : measurements_) {
    const double dx = static_cast<double>(m.rtp) - mean_x;
    sxx += dx * dx;
    sxy += dx * (static_cast<double>(m.ntp_ms) - mean_y);
  }
  if (sxx <= 0) {
    slope_.reset();
    return;
  }
  slope_ = sxy / sxx;
  offset_ = mean_y - *slope_ * mean_x;
}

bool RtpToNtpEstimator::Estimate(uint32_t rtp_timestamp, int64_t* ntp_ms) const {
  if (!slope_ || measurements_.empty()) return false;
  const double value = *slope_ * static_cast<double>(Unwrap(rtp_timestamp)) + offset_;
  if (!std::isfinite(value) || value < 0) return false;
  *ntp_ms = static_cast<int64_t>(std::llround(value));
  return true;
}

}  // namespace webrtc
