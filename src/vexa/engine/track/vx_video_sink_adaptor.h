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
class VXVideoEncodedSinkObserver;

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
// sink (kept alive by the receive track) and the decoding side's observer that
// key-frame requests go to. Either may be null.
struct VXVideoEncodedSinkAdaptor {
  VXVideoEncodedSinkInterface* sink = nullptr;
  VXVideoEncodedSinkObserver* observer = nullptr;
};

}  // namespace vexa
