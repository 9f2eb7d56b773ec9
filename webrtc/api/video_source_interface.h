#pragma once

// Video sources and sinks.

#include <optional>

namespace vexa {
class VXHwDeviceContext;
// The engine's hardware device context of a video source's frames.
using VXHWDeviceContext = VXHwDeviceContext;
}  // namespace vexa

namespace rtc {

template <typename VideoFrameT>
class VideoSinkInterface {
 public:
  virtual ~VideoSinkInterface() = default;
  virtual void OnFrame(const VideoFrameT& frame) = 0;
  // A frame was dropped before it reached the sink.
  virtual void OnDiscardedFrame() {}
};

// What a sink asks of the frames a source delivers to it.
struct VideoSinkWants {
  bool rotation_applied = false;
  bool black_frames = false;
  int max_pixel_count = 0x7fffffff;
  std::optional<int> target_pixel_count;
  int max_framerate_fps = 0x7fffffff;
  int resolution_alignment = 1;

  bool operator==(const VideoSinkWants&) const = default;
};

template <typename VideoFrameT>
class VideoSourceInterface {
 public:
  virtual ~VideoSourceInterface() = default;
  // Adds `sink`, or updates its wants when it is already added.
  virtual void AddOrUpdateSink(VideoSinkInterface<VideoFrameT>* sink,
                               const VideoSinkWants& wants) = 0;
  virtual void RemoveSink(VideoSinkInterface<VideoFrameT>* sink) = 0;
  // The engine's hardware device context of this source's frames; null when
  // the frames live in system memory.
  virtual vexa::VXHWDeviceContext* hw_device_context() const { return nullptr; }
};

}  // namespace rtc
