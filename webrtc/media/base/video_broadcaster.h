#pragma once

// Fans each frame out to every sink added to it. Sinks are added and
// removed on any thread; frames arrive on the decoding thread.

#include <mutex>
#include <vector>

#include "webrtc/api/video_source_interface.h"

namespace webrtc {
class VideoFrame;
}  // namespace webrtc

namespace rtc {

class VideoBroadcaster : public VideoSourceInterface<webrtc::VideoFrame>,
                         public VideoSinkInterface<webrtc::VideoFrame> {
 public:
  void AddOrUpdateSink(VideoSinkInterface<webrtc::VideoFrame>* sink,
                       const VideoSinkWants& wants) override;
  void RemoveSink(VideoSinkInterface<webrtc::VideoFrame>* sink) override;
  void OnFrame(const webrtc::VideoFrame& frame) override;
  void OnDiscardedFrame() override;
  size_t sink_count() const;

 private:
  struct SinkPair {
    VideoSinkInterface<webrtc::VideoFrame>* sink;
    VideoSinkWants wants;
  };
  mutable std::mutex mutex_;
  std::vector<SinkPair> sinks_;
};

}  // namespace rtc
