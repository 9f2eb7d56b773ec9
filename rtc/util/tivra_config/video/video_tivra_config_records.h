// Records of the video part of the remote scene configuration, as the video
// configuration dispatcher delivers them (kind-11 values of its map).
#pragma once

#include <cstdint>
#include <vector>

namespace vedodado {

// "engine_VPM" / "autoSim" (key 2).
struct AutoSimulcastConfig {
  bool enable = false;
  double brRatio = 0.33;
  double resRatio = 0.5;
  int32_t minBitrateKbps = 100;
  int32_t minDimension = 144;
};

// "engine_videocodec" / "enc_cfg" / "autoSim_0".."autoSim_3" (keys 3 to 6).
struct VideoContentAutoSimulEncConfig {
  struct DyParam {
    int32_t envalue = 0;
    int32_t name = 0;
    bool hwflag = false;
  };
  struct EncCfg {
    bool enable = false;
    double brRatio = 0.8;
    double resRatio = 1.0;
    double fpsRatio = 1.0;
    int32_t maxQp = 51;
    int32_t minQp = 0;
    DyParam dyParam;
  };
};

// A screen resolution-to-frame-rate table (keys 18 to 23): rows of integers,
// a usable row being width, height, fps, kbps.
using ResolutionFpsRows = std::vector<std::vector<int32_t>>;

}  // namespace vedodado
