#include "webrtc/api/media_types.h"

namespace cricket {

std::string MediaTypeToString(MediaType type) {
  switch (type) {
    case MEDIA_TYPE_AUDIO: return "audio";
    case MEDIA_TYPE_VIDEO: return "video";
    case MEDIA_TYPE_DATA: return "data";
    case MEDIA_TYPE_UNSUPPORTED: break;
  }
  return std::string();
}

}  // namespace cricket
