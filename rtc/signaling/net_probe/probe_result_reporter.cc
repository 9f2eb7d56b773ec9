#include "rtc/signaling/net_probe/probe_result_reporter.h"

namespace vedodado {

std::optional<ProbeReport> ProbeResultReporter::OnResult(int32_t direction, int32_t quality,
                                                         int32_t rtt, double lost_rate,
                                                         int32_t jitter, int32_t bitrate) {
  if (direction != 0 && direction != 1) return std::nullopt;
  Slot& slot = slots_[direction];
  const ProbeReport report{direction, quality, rtt, lost_rate, bitrate, jitter};
  std::optional<ProbeReport> now;
  if (first_phase_ && !slot.first_reported) {
    slot.first_reported = true;
    now = Filtered(report);
  }
  slot.last = report;
  slot.fresh = true;
  return now;
}

std::vector<ProbeReport> ProbeResultReporter::OnTick() {
  std::vector<ProbeReport> reports;
  for (int32_t direction = 0; direction < 2; ++direction) {
    Slot& slot = slots_[direction];
    std::optional<ProbeReport> report;
    if (slot.fresh) {
      if (!(first_phase_ && slot.first_reported)) report = Filtered(slot.last);
      slot.misses = 0;
    } else {
      if (slot.misses == 0) {
        report = Filtered(slot.last);
      } else {
        report = Filtered(ProbeReport{direction, kMissingQuality, 0, 0.0, 0, 0});
      }
      ++slot.misses;
    }
    if (report) reports.push_back(*report);
  }
  slots_[0].fresh = false;
  slots_[1].fresh = false;
  first_phase_ = false;
  return reports;
}

std::vector<ProbeReport> ProbeResultReporter::Failure() const {
  std::vector<ProbeReport> reports;
  for (int32_t direction = 0; direction < 2; ++direction) {
    if (Requested(direction)) reports.push_back({direction, kFailedQuality, 0, 0.0, 0, 0});
  }
  return reports;
}

void ProbeResultReporter::Reset() { *this = ProbeResultReporter(); }

}  // namespace vedodado
