#pragma once

// The pull-stream flavour of the media engine, made by the peer-connection
// factory for channel profiles 4 and 5: performance statistics off after
// start, an optional fixed pair of video codecs, and only the report task.
// Threads as VXMediaEngine.

#include <vector>

#include "src/vexa/engine/media/vx_media_engine.h"

namespace vexa {

class RTSMediaEngine : public VXMediaEngine {
 public:
  using VXMediaEngine::VXMediaEngine;

  void init() override;
  std::vector<VXVideoCodecInfo> get_video_encoder_formats() override;
  void start_extra_task() override;
};

}  // namespace vexa
