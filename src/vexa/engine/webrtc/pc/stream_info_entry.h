// The peer connection's entry for one local or remote track; it keeps one
// list of them for each of local audio, local video, remote audio and remote
// video, and hands copies to the statistics collector with every request.
#pragma once

#include <cstdint>
#include <string>

namespace webrtc {

struct StreamInfoEntry {
  // The engine's numeric track id: key of the statistics store and number
  // in record ids.
  uint32_t track_id = 0;
  std::string stream_id;
  // The track's signalled id.
  std::string sender_id;
  // "audio" or "video".
  std::string media_kind;
  uint32_t ssrc = 0;
  // The track belongs to a screen share.
  bool is_screen = false;
};

}  // namespace webrtc
