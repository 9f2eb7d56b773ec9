#pragma once

// SEI messages taken from a received encoded video frame; shared between the
// frame and the buffers that carry it on.

#include <cstdint>
#include <memory>
#include <vector>

namespace vexa {

using VXSeiBytes = std::shared_ptr<std::vector<uint8_t>>;

struct VXVideoSeiData {
  VXSeiBytes first;   // first-UUID user-data payload
  VXSeiBytes second;  // second-UUID user-data payload
  std::vector<VXSeiBytes> others;
};

}  // namespace vexa
