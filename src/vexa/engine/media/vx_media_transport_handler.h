#pragma once

// The media transport's per-stream hooks on encoded frames: encryption on
// the way out, decryption on the way in. A hook takes the stream id and a
// frame block and answers the block to send on (null: drop the frame); the
// base hooks pass the frame through unchanged. Hooks run on the media
// transport's thread. The application also receives, with the stream id,
// the audio its external output pulls, the audio played out, encoded video
// and a value after each played-out frame; the base versions drop them.

#include <cstdint>
#include <memory>
#include <string>

#include "src/vexa/base/vx_buffer.h"
#include "src/vexa/nodes/media_transport/vx_media_transport.h"

namespace vexa {

class VXMediaTransportHandler {
 public:
  virtual ~VXMediaTransportHandler() = default;

  virtual std::shared_ptr<VXMemory> on_video_stream_encyption(const std::string& /*stream_id*/,
                                                              std::shared_ptr<VXMemory> frame) {
    return frame;
  }
  virtual std::shared_ptr<VXMemory> on_audio_stream_encyption(const std::string& /*stream_id*/,
                                                              std::shared_ptr<VXMemory> frame) {
    return frame;
  }
  virtual std::shared_ptr<VXMemory> on_video_stream_decyption(const std::string& /*stream_id*/,
                                                              std::shared_ptr<VXMemory> frame) {
    return frame;
  }
  virtual std::shared_ptr<VXMemory> on_audio_stream_decyption(const std::string& /*stream_id*/,
                                                              std::shared_ptr<VXMemory> frame) {
    return frame;
  }
  // The external audio output's pull (the poller's thread).
  virtual void on_pulled_audio(const std::string& /*stream_id*/,
                               std::unique_ptr<VXMediaTransportAudioFrame> /*frame*/) {}
  virtual void on_played_audio(const std::string& /*stream_id*/,
                               std::unique_ptr<VXMediaTransportAudioFrame> /*frame*/) {}
  virtual void on_encoded_video(const std::string& /*stream_id*/,
                                std::unique_ptr<VXMediaTransportVideoFrame> /*frame*/) {}
  virtual void on_audio_value(const std::string& /*stream_id*/, int32_t /*value*/) {}
};

}  // namespace vexa
