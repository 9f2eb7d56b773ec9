#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace vexa {

// The audio jitter-buffer node's description of one RTP payload type.
struct AudioCodecInfo {
  int32_t codec_id = 10001;  // 10000 PCM16, 10001 Opus, 10002/10003 G.711, 10004 AAC, 10005 G.722.1
  int32_t sample_rate_hz = 48000;
  int32_t channels = 1;
  int32_t reserved = 1;
  int32_t audio_object_type = 0;  // AAC; 5 and 29 mark HE-AAC
  std::map<std::string, std::string> format_parameters;
  int32_t extra = 0;
};

}  // namespace vexa
