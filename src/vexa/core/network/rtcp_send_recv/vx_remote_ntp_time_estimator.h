#pragma once

// Maps a received stream's RTP time stamps to local capture time from its
// RTCP sender reports: each report gives one sample of the offset between
// the remote and the local clock; the estimate is either the moving median of
// the last 100 samples or a filtered value that trusts the samples with the
// smallest round-trip times. Every operation holds the estimator's lock: the
// RTCP receive thread updates while media threads estimate.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "src/vexa/base/vx_clock.h"
#include "webrtc/modules/rtp_rtcp/rtp_to_ntp_estimator.h"

namespace vexa {

// Offset filter fed with (rtt, offset) samples; runs at most every
// `interval_ms` from its third run on.
class VXNtpOffsetFilter {
 public:
  void add(int64_t rtt_ms, int64_t offset_ms, int64_t now_ms);
  bool has_run() const { return last_used_ > 0; }
  int64_t filtered_offset() const { return filtered_offset_; }
  int64_t filtered_rtt() const { return filtered_rtt_; }
  uint64_t runs() const { return runs_; }
  size_t pending() const { return samples_.size(); }
  void set_interval(int64_t ms) { interval_ms_ = ms; }
  int64_t interval_ms() const { return interval_ms_; }

 private:
  struct Sample {
    int64_t rtt;
    int64_t offset;
  };
  int64_t filtered_rtt_ = 0;
  int64_t filtered_offset_ = 0;
  uint64_t last_used_ = 0;
  int64_t last_avg_rtt_ = 0;
  int64_t last_run_ms_ = 0;
  uint64_t runs_ = 0;
  int64_t interval_ms_ = 60000;
  std::vector<Sample> samples_;  // ascending rtt, at most 10
};

class VXRemoteNtpTimeEstimator {
 public:
  explicit VXRemoteNtpTimeEstimator(std::shared_ptr<VXClock> clock);

  bool update_rtcp(int64_t rtt_ms, uint32_t ntp_secs, uint32_t ntp_frac, uint32_t rtp_timestamp,
                   int64_t arrival_ms);
  // Local capture time in ms, or -1 while the time stamp cannot be mapped.
  int64_t estimate(uint32_t rtp_timestamp);
  std::optional<int64_t> filtered_offset();
  void set_filter_interval(int64_t ms);
  int64_t filter_interval();
  void set_use_filtered_offset(bool use);

 private:
  int64_t median_locked() const;

  std::mutex lock_;
  std::shared_ptr<VXClock> clock_;
  std::deque<int64_t> median_;  // last 100 offsets
  webrtc::RtpToNtpEstimator rtp_to_ntp_;
  std::unique_ptr<VXNtpOffsetFilter> offset_filter_;
  bool use_filtered_offset_ = false;
};

}  // namespace vexa
