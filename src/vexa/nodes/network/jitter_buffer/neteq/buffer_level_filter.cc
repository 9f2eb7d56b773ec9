#include "src/vexa/nodes/network/jitter_buffer/neteq/buffer_level_filter.h"

#include <algorithm>
#include <limits>

namespace vexa {

BufferLevelFilter::BufferLevelFilter(const VXNetAudioJitterBufferConfig& config)
    : config_(config) {}

void BufferLevelFilter::Reset() {
  level_factor_ = 253;
  filtered_level_ = 0;
}

void BufferLevelFilter::Update(int32_t buffer_size_packets, int32_t time_stretched_samples,
                               int64_t packet_len_samples) {
  // 32-bit wrap as the filter has always done; computed unsigned to stay defined.
  const uint32_t fresh = static_cast<uint32_t>(256 - level_factor_) *
                         static_cast<uint32_t>(buffer_size_packets);
  const int32_t old = static_cast<int32_t>(
      (static_cast<int64_t>(level_factor_) * filtered_level_) >> 8);
  int32_t filtered = static_cast<int32_t>(fresh + static_cast<uint32_t>(old));
  if (time_stretched_samples != 0 && packet_len_samples != 0) {
    const int64_t corrected =
        static_cast<int64_t>(filtered) -
        (static_cast<int64_t>(time_stretched_samples) * 256) / packet_len_samples;
    filtered = static_cast<int32_t>(std::min<int64_t>(
        std::numeric_limits<int32_t>::max(), std::max<int64_t>(0, corrected)));
  }
  filtered_level_ = filtered;
}

void BufferLevelFilter::SetTargetLevel(int32_t target_packets) {
  if (target_packets <= 1) {
    level_factor_ = 251;
  } else if (target_packets <= 3) {
    level_factor_ = 252;
  } else if (target_packets <= 7) {
    level_factor_ = 253;
  } else {
    level_factor_ = 254;
  }
}

int32_t BufferLevelFilter::FilteredLevel() const {
  if (config_.enable_target_level_unit_ms) {
    return (filtered_level_ >> 8) * config_.packet_ms_for_unit_mode;
  }
  return filtered_level_;
}

}  // namespace vexa
