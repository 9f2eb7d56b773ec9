// Video tables that the configuration record and the global context's video
// settings share: send-grade tables, dynamic codec parameters, quality
// presets and the automatic bitrate table. The apply step copies them from
// the record into the settings whole.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexa {

// Pixel count of a 16:9 frame to (frame rate, bitrate in bit/s) pairs.
using VXAutoBitrateTable = std::map<int32_t, std::vector<std::pair<int64_t, int64_t>>>;
using VXIntTriples = std::vector<std::vector<int32_t>>;

// A send-grade entry: adaption rates and (a, b, c) rows.
struct SendGradeEntry {
  float pixel_adaption_rate = 0.75f;
  float fps_adaption_rate = 0.8f;
  VXIntTriples table;
};
// Grade mode (0 clear_mode, 1 smooth_mode) to its entry.
using VideoSendGradeTable = std::map<int32_t, SendGradeEntry>;

struct CodecPriorityEntry {
  std::string codec;
  std::string codec_preset;
  int32_t min_pixels = 0;
  int32_t max_pixels = 0;
};
struct CodecQpEntry {
  int32_t pixels = 0;
  int32_t min_qp = 0;
  int32_t max_qp = 0;
};
struct CodecCompressionEntry {
  int32_t pixels = 0;
  float compression_ratio = 0;
};
// Codec kinds: 1 quillvc1, 0 h264.
struct DynamicCodecParams {
  bool enable = false;
  std::vector<CodecPriorityEntry> codec_priority_list;
  std::map<int32_t, std::vector<CodecQpEntry>> codec_resoluion_qp;
  std::map<int32_t, std::vector<CodecCompressionEntry>> codec_resolution_bitrate_compression_ratio;
};

// A quality-table row: a pixel count, then two integers.
struct QualityTableRow {
  uint32_t pixels = 0;
  int32_t second = 0;
  int32_t third = 0;
};

// One parameter set of a quality preset (balance, clear, smooth); its
// integers come from the list below.
// clang-format off
#define VX_CFG_QUALITY_MODE(F) \
  F(i32, min_qp, "min_qp", SAME, ANY, NONE) \
  F(i32, max_qp, "max_qp", SAME, ANY, NONE) \
  F(i32, min_pixels, "min_pixels", SAME, ANY, NONE) \
  F(i32, min_framerate, "min_framerate", SAME, ANY, NONE) \
  F(i32, scaler_min_qp, "scaler_min_qp", SAME, ANY, NONE) \
  F(i32, scaler_max_qp, "scaler_max_qp", SAME, ANY, NONE)
// clang-format on
#define VX_QUALITY_MODE_DECLARE(T, field, key, old_key, range, def) std::optional<int32_t> field;
struct VideoQualityModeConfigure {
  std::optional<std::vector<QualityTableRow>> bitrate_table;
  std::optional<std::vector<QualityTableRow>> content_table;
  VX_CFG_QUALITY_MODE(VX_QUALITY_MODE_DECLARE)
};
#undef VX_QUALITY_MODE_DECLARE

// mode: 0 "balance", 1 "clear", 2 "smooth", 4 any other text.
struct VideoQualityConfigure {
  std::optional<int32_t> mode;
  std::optional<VideoQualityModeConfigure> balance;
  std::optional<VideoQualityModeConfigure> clear;
  std::optional<VideoQualityModeConfigure> smooth;
  std::optional<float> vc1_birate_ratio;
};

}  // namespace vexa
