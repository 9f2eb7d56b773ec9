#pragma once

// Maps a remote stream's RTP time stamps to the sender's NTP time from the
// (NTP time, RTP time stamp) pairs of its RTCP sender reports: a least-squares
// line over the last 20 reports, with the RTP time stamps unwrapped.

#include <cstdint>
#include <deque>
#include <optional>

namespace webrtc {

class RtpToNtpEstimator {
 public:
  static constexpr size_t kMaxMeasurements = 20;

  // False when the report is refused (zero NTP time, time going backwards, or
  // an RTP time stamp that moves the other way); `new_report` tells whether
  // it was stored (a repeat of the last report is accepted but not stored).
  bool UpdateMeasurements(uint32_t ntp_secs, uint32_t ntp_frac, uint32_t rtp_timestamp,
                          bool* new_report);
  // The sender's NTP time in ms for `rtp_timestamp`; false until two reports
  // were stored.
  bool Estimate(uint32_t rtp_timestamp, int64_t* ntp_ms) const;
  size_t measurements() const { return measurements_.size(); }

 private:
  struct Measurement {
    int64_t ntp_ms;
    int64_t rtp;  // unwrapped
    uint32_t ntp_secs;
    uint32_t ntp_frac;
  };
  int64_t Unwrap(uint32_t rtp_timestamp) const;
  void Fit();

  std::deque<Measurement> measurements_;
  int consecutive_refusals_ = 0;
  std::optional<double> slope_;
  double offset_ = 0;
};

// NTP seconds and fraction to milliseconds (the fraction rounded).
int64_t NtpToMs(uint32_t ntp_secs, uint32_t ntp_frac);

}  // namespace webrtc
