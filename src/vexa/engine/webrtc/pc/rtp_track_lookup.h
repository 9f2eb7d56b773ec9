#pragma once

// The media engine's tables of tracks by engine track id, as the RTP senders
// and receivers reach them. The media engine implements this beside
// VXMediaEngineInterface; the senders and receivers find it there and look a
// track up afresh on every call, on the engine's worker thread. The answer is
// the track itself, not owned by the caller; null for an unknown id.

#include <cstdint>

#include "src/vexa/engine/media/vx_media_engine_interface.h"

namespace vexa {

class VXAudioSendTrackInterface;
class VXVideoSendTrackInterface;
class VXAudioReceiveTrackInterface;
class VXVideoReceiveTrackInterface;

class VXTrackLookupInterface {
 public:
  virtual VXAudioSendTrackInterface* find_audio_send_track(uint32_t track_id) = 0;
  virtual VXVideoSendTrackInterface* find_video_send_track(uint32_t track_id) = 0;
  virtual VXAudioReceiveTrackInterface* find_audio_receive_track(uint32_t track_id) = 0;
  virtual VXVideoReceiveTrackInterface* find_video_receive_track(uint32_t track_id) = 0;

 protected:
  virtual ~VXTrackLookupInterface() = default;
};

// The tables of `engine`; null when the engine keeps none (then every
// lookup misses).
inline VXTrackLookupInterface* TrackLookupOf(VXMediaEngineInterface* engine) {
  return dynamic_cast<VXTrackLookupInterface*>(engine);
}

}  // namespace vexa
