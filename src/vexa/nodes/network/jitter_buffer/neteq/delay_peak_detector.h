#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"
#include "src/vexa/nodes/network/jitter_buffer/neteq/tick_timer.h"

namespace vexa {

// Recognises recurring delay peaks in the inter-arrival times (in packets)
// that the delay manager measures.
class DelayPeakDetectorInterFace {
 public:
  virtual ~DelayPeakDetectorInterFace() = default;
  virtual void Reset() = 0;
  virtual void SetPacketLengthMs(float length_ms) = 0;
  virtual bool IsPeakActive() const = 0;
  virtual int32_t MaxPeakHeight() const = 0;
  virtual uint64_t MaxPeakPeriod() const = 0;
  virtual bool Update(int32_t iat, bool reordered, int32_t target_level) = 0;
  virtual void SetOutlierIndexThreshold(int32_t /*threshold*/) {}
  virtual void SetIgnoreReordered(bool /*ignore*/) {}
};

class DelayPeakDetector : public DelayPeakDetectorInterFace {
 public:
  DelayPeakDetector(const VXClock& clock, const TickTimer& tick_timer, bool ignore_reordered,
                    const VXNetAudioJitterBufferConfig& config);

  void Reset() override;
  void SetPacketLengthMs(float length_ms) override;
  bool IsPeakActive() const override { return peak_found_; }
  int32_t MaxPeakHeight() const override;
  uint64_t MaxPeakPeriod() const override;
  bool Update(int32_t iat, bool reordered, int32_t target_level) override;
  void SetOutlierIndexThreshold(int32_t threshold) override;
  void SetIgnoreReordered(bool ignore) override { ignore_reordered_ = ignore; }
  virtual int32_t RecentMaxIat() const { return recent_max_iat_; }

  size_t num_peaks() const { return peak_history_.size(); }
  bool has_held_outlier() const { return held_outlier_.time_ms != 0; }

 private:
  struct Peak {
    int64_t time_ms = 0;
    uint64_t period_ms = 0;
    int32_t height = 0;
  };

  int64_t NowMs() const { return clock_.now() / 1000000; }
  void AddPeak(uint64_t period_ms, int32_t height, int64_t now_ms);
  void PruneOldPeaks(int64_t now_ms);
  bool CheckPeakConditions();

  const VXClock& clock_;
  const TickTimer& tick_timer_;
  const uint64_t max_num_peaks_;
  const uint64_t min_peaks_to_trigger_ = 2;
  const int32_t peak_height_ms_ = 78;
  const int32_t max_peak_period_ms_ = 10000;
  const int32_t min_peak_found_window_ms_;
  const int32_t max_peak_age_ms_ = 60000;
  std::list<Peak> peak_history_;
  bool peak_found_ = false;
  int32_t peak_detection_threshold_ = 0;
  std::unique_ptr<TickTimer::Stopwatch> peak_period_stopwatch_;
  bool ignore_reordered_;
  const bool optimized_;
  int64_t recent_window_start_ms_ = -1;
  int32_t recent_max_iat_ = 0;
  Peak held_outlier_;
  int32_t outlier_index_threshold_;
};

}  // namespace vexa
