#pragma once

// Built-in reference tables the video performance and quality-analysis nodes
// fall back on. Each is built once, on first use, and never changed.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vexa {

struct VXPerfLevel {
  int32_t pixels;
  int32_t first;
  int32_t second;
  bool operator==(const VXPerfLevel&) const = default;
};

struct VXPerfEntry {
  float factor_a;
  float factor_b;
  std::vector<VXPerfLevel> levels;
};

using VXPerfTable = std::map<int32_t, VXPerfEntry>;
// Pixel count -> (frame rate, bitrate bps) in ascending frame rate.
using VXBitrateTable = std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>>;

const VXPerfTable& default_perf_table();
const VXPerfTable& simulcast_perf_table();
const VXBitrateTable& reference_bitrate_table();

// "kEncoderPresetFast" 0, "kEncoderPresetMedium" 1, "kEncoderPresetSlow" 2;
// anything else 0.
int32_t encoder_preset_from_name(const std::string& name);

}  // namespace vexa
