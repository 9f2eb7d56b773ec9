#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>

#include "src/vexa/nodes/network/jitter_buffer/neteq/delay_peak_detector.h"

namespace vexa {

// One level of the multi-level peak detector: peaks are held between a
// minimum and a maximum hold time and confirmed by later high arrivals.
class InnerDelayPeakDetector {
 public:
  InnerDelayPeakDetector(const VXClock& clock, const TickTimer& tick_timer, uint64_t max_num_peaks,
                         uint64_t min_peaks_to_trigger, int32_t peak_height_ms,
                         int64_t max_hold_ms, int64_t min_hold_ms, bool ignore_reordered,
                         int32_t quick_respond_version);
  virtual ~InnerDelayPeakDetector() = default;

  virtual void Reset();
  virtual void SetPacketLengthMs(float length_ms);
  virtual bool IsPeakActive() const { return peak_found_; }
  virtual int32_t MaxPeakHeight() const;
  virtual int32_t PeakLevel() const;
  virtual uint64_t MaxPeakPeriod() const;
  virtual bool Update(int32_t iat, bool reordered, int32_t target_level);
  virtual int32_t RecentPeakHeight();

  size_t num_peaks() const { return history_.size(); }

 private:
  struct LevelPeak {
    uint64_t period_ms;
    int32_t height;
    int64_t first_ms;
    int64_t last_ms;
    int32_t confirmations;  // −1: recorded from an in-order packet
    int32_t largest_target;
    int64_t read_ms;
    uint64_t update_index;
  };

  int64_t NowMs() const { return clock_.now() / 1000000; }
  void AddPeak(uint64_t period_ms, int32_t height, bool reordered);
  bool CheckPeakConditions();

  const VXClock& clock_;
  const TickTimer& tick_timer_;
  const uint64_t max_num_peaks_;
  const uint64_t min_peaks_to_trigger_;
  const int32_t peak_height_ms_;
  const int64_t max_hold_ms_;
  const int64_t min_hold_ms_;
  std::list<LevelPeak> history_;
  bool peak_found_ = false;
  int32_t peak_detection_threshold_ = 0;
  std::unique_ptr<TickTimer::Stopwatch> peak_period_stopwatch_;
  bool ignore_reordered_;
  double smoothed_iat_ = -1.0;
  uint64_t update_count_ = 0;
  int32_t quick_respond_version_;
};

// Three peak levels with growing hold times; each level's answer is capped.
class MultiDelayPeakDetector : public DelayPeakDetectorInterFace {
 public:
  MultiDelayPeakDetector(const VXClock& clock, const TickTimer& tick_timer, bool ignore_reordered,
                         const VXNetAudioJitterBufferConfig& config);

  void Reset() override;
  void SetPacketLengthMs(float length_ms) override;
  bool IsPeakActive() const override;
  int32_t MaxPeakHeight() const override;
  uint64_t MaxPeakPeriod() const override { return levels_[0]->MaxPeakPeriod(); }
  bool Update(int32_t iat, bool reordered, int32_t target_level) override;
  virtual void SetHeightCaps(int32_t h0, int32_t h1, int32_t h2, int32_t minimum_delay_ms);
  virtual int32_t RecentPeakHeight() { return levels_[2]->RecentPeakHeight(); }

  const InnerDelayPeakDetector& level(size_t i) const { return *levels_[i]; }

 private:
  int32_t PacketMs() const { return packet_length_ms_ <= 0 ? 20 : packet_length_ms_; }

  std::array<int32_t, 3> height_caps_ms_;
  std::array<std::unique_ptr<InnerDelayPeakDetector>, 3> levels_;
  int32_t packet_length_ms_ = 20;
  const VXNetAudioJitterBufferConfig& config_;
};

}  // namespace vexa
