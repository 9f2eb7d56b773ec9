#pragma once

// The media engine's local codec lists: built once when the engine starts,
// read by the capability queries of the peer-connection layer.

#include <vector>

#include "src/vexa/base/webrtc/media/base/codec.h"

namespace vexa {

struct VXEngineCodecLists {
  std::vector<cricket::AudioCodec> audio;
  std::vector<cricket::VideoCodec> video;
  // The channel profile added the extra H.264 decoder descriptors.
  bool extra_decoders = false;
};

}  // namespace vexa
