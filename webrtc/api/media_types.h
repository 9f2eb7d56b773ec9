#pragma once

#include <string>

namespace cricket {

enum MediaType {
  MEDIA_TYPE_AUDIO = 0,
  MEDIA_TYPE_VIDEO = 1,
  MEDIA_TYPE_DATA = 2,
  MEDIA_TYPE_UNSUPPORTED = 3,
};

// "audio", "video", "data"; empty for an unsupported type.
std::string MediaTypeToString(MediaType type);

}  // namespace cricket
