#include "src/vexa/core/vx_video_quality_tables.h"

namespace vexa {

const VXPerfTable& default_perf_table() {
  static const VXPerfTable table{{0, {1.0f, 0.8f, {{33177600, 30, 2}}}},
                                 {1, {1.0f, 0.8f, {{33177600, 30, 2}}}}};
  return table;
}

const VXPerfTable& simulcast_perf_table() {
  static const VXPerfTable table{
      {0, {1.0f, 0.8f, {{33177600, 30, 2}}}},
      {1,
       {1.0f,
        0.8f,
        {{33177600, 30, 2},
         {8847360, 60, 30},
         {2073600, 30, 23},
         {360000, 22, 20},
         {129600, 19, 15},
         {36864, 14, 8},
         {14400, 7, 2}}}}};
  return table;
}

const VXBitrateTable& reference_bitrate_table() {
  static const VXBitrateTable table{
      {14400, {{15, 50000}}},
      {19200, {{15, 65000}}},
      {32400, {{15, 100000}}},
      {43200, {{15, 120000}}},
      {57600, {{15, 140000}}},
      {76800, {{15, 200000}}},
      {101760, {{15, 220000}}},
      {129600, {{15, 260000}, {30, 400000}}},
      {172800, {{15, 320000}, {30, 490000}}},
      {230400, {{15, 400000}, {30, 600000}}},
      {307200, {{10, 400000}, {15, 500000}, {30, 750000}}},
      {407040, {{15, 610000}, {30, 930000}}},
      {691200, {{15, 910000}, {30, 1380000}}},
      {921600, {{15, 1130000}, {30, 1710000}}},
      {2073600, {{15, 2080000}, {30, 3150000}, {60, 4780000}}},
      {3686400, {{30, 4850000}, {60, 6500000}}},
      {8294400, {{30, 6500000}, {60, 6500000}}},
  };
  return table;
}

int32_t encoder_preset_from_name(const std::string& name) {
  if (name == "kEncoderPresetMedium") return 1;
  if (name == "kEncoderPresetSlow") return 2;
  return 0;
}

}  // namespace vexa
