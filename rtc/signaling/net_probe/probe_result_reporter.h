// ProbeResultReporter: the result side of a network probe as pure state.
// It keeps the last result of each direction (0 uplink, 1 downlink), reports
// the first result of each direction at once, and at every report tick
// reports fresh results, repeats a missing one once and then substitutes
// quality 4. Reports of directions not requested are never produced. Not
// thread-safe: the probe manager calls it under its own mutex.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vedodado {

struct ProbeReport {
  int32_t type = 0;  // direction
  int32_t quality = 0;
  int32_t rtt = 0;
  double lost_rate = 0.0;
  int32_t bitrate = 0;
  int32_t jitter = 0;
  bool operator==(const ProbeReport&) const = default;
};

class ProbeResultReporter {
 public:
  // Quality reported before any result and after a stop.
  static constexpr int32_t kInitialQuality = 3;
  // Quality substituted when results stop coming.
  static constexpr int32_t kMissingQuality = 4;
  // Quality reported when the probe connection fails.
  static constexpr int32_t kFailedQuality = 5;

  void SetDirections(bool uplink, bool downlink) {
    uplink_ = uplink;
    downlink_ = downlink;
  }
  bool Requested(int32_t direction) const {
    return (direction == 0 && uplink_) || (direction == 1 && downlink_);
  }
  // Stores one result; answers the report to raise at once (the first result
  // of a direction before the first tick).
  std::optional<ProbeReport> OnResult(int32_t direction, int32_t quality, int32_t rtt,
                                      double lost_rate, int32_t jitter, int32_t bitrate);
  // The reports of one tick, uplink first; ends the first phase.
  std::vector<ProbeReport> OnTick();
  // Quality 5 with zero measures for each requested direction.
  std::vector<ProbeReport> Failure() const;
  // Back to the state after construction (directions both requested).
  void Reset();

 private:
  struct Slot {
    bool fresh = false;
    int32_t misses = 0;
    ProbeReport last;
    bool first_reported = false;
  };
  std::optional<ProbeReport> Filtered(const ProbeReport& report) const {
    if (!Requested(report.type)) return std::nullopt;
    return report;
  }

  bool uplink_ = true;
  bool downlink_ = true;
  bool first_phase_ = true;
  Slot slots_[2] = {{false, 0, {0, kInitialQuality, 0, 0.0, 0, 0}, false},
                    {false, 0, {1, kInitialQuality, 0, 0.0, 0, 0}, false}};
};

}  // namespace vedodado
