#pragma once

// What a video receive track's output pipeline renders into: either the
// application's raw frame sink or its renderer, never both. Decoding threads
// read it while the track replaces it; one mutex guards the fields.

#include <memory>
#include <mutex>

#include "webrtc/api/video_source_interface.h"

namespace webrtc {
class VideoFrame;
}  // namespace webrtc

namespace vexa {

class VXVideoRenderInterface;
class VXVideoEncodedSinkInterface;

class VXVideoSinkAdaptor {
 public:
  using Sink = rtc::VideoSinkInterface<webrtc::VideoFrame>;

  explicit VXVideoSinkAdaptor(Sink* sink = nullptr) : sink_(sink) {}

  // Keeps the raw sink and the option and drops any renderer; 0.
  int set_sink(Sink* sink, bool option);
  // Keeps the renderer and forgets the raw sink.
  void set_renderer(std::shared_ptr<VXVideoRenderInterface> renderer);
  bool has_renderer() const;
  Sink* sink() const;
  bool option() const;

 private:
  mutable std::mutex mutex_;
  Sink* sink_ = nullptr;
  std::shared_ptr<VXVideoRenderInterface> renderer_;
  bool option_ = false;
};

// Where the encoded frames of a received stream go: the application's encoded
// sink and the decoding side's link that the sink reports to.
struct VXVideoEncodedSinkAdaptor {
  std::shared_ptr<VXVideoEncodedSinkInterface> sink;
  std::shared_ptr<void> observer;
};

}  // namespace vexa
