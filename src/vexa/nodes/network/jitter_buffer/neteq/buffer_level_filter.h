#pragma once

#include <cstdint>

#include "src/vexa/engine/pipelines/vx_pipeline_configs.h"

namespace vexa {

// Smooths the audio jitter buffer's fill level (Q8 packets) so that playout
// decisions compare a filtered level with the delay manager's limits.
class BufferLevelFilter {
 public:
  explicit BufferLevelFilter(const VXNetAudioJitterBufferConfig& config);
  virtual ~BufferLevelFilter() = default;

  virtual void Reset();
  // One step per playout decision; time-stretched samples are taken off the
  // level as Q8 packets of packet_len_samples each.
  virtual void Update(int32_t buffer_size_packets, int32_t time_stretched_samples,
                      int64_t packet_len_samples);
  // A small target makes the filter follow the buffer faster.
  virtual void SetTargetLevel(int32_t target_packets);
  // Q8 packets, or ms when the configuration counts in ms.
  virtual int32_t FilteredLevel() const;

  int32_t level_factor() const { return level_factor_; }

 private:
  const VXNetAudioJitterBufferConfig& config_;
  int32_t level_factor_ = 253;
  int32_t filtered_level_ = 0;
};

}  // namespace vexa
