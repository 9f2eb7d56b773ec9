#pragma once

// The media transport's per-stream hooks on encoded frames: encryption on
// the way out, decryption on the way in. A hook takes the stream id and a
// frame block and answers the block to send on (null: drop the frame); the
// base hooks pass the frame through unchanged. Hooks run on the media
// transport's thread.

#include <memory>
#include <string>

#include "src/vexa/base/vx_buffer.h"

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
};

}  // namespace vexa
