#include "webrtc/media/base/video_broadcaster.h"

#include <algorithm>

namespace rtc {

void VideoBroadcaster::AddOrUpdateSink(VideoSinkInterface<webrtc::VideoFrame>* sink,
                                       const VideoSinkWants& wants) {
  if (sink == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (SinkPair& pair : sinks_) {
    if (pair.sink == sink) {
      pair.wants = wants;
      return;
    }
  }
  sinks_.push_back({sink, wants});
}

void VideoBroadcaster::RemoveSink(VideoSinkInterface<webrtc::VideoFrame>* sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(sinks_, [sink](const SinkPair& pair) { return pair.sink == sink; });
}

void VideoBroadcaster::OnFrame(const webrtc::VideoFrame& frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (SinkPair& pair : sinks_) pair.sink->OnFrame(frame);
}

void VideoBroadcaster::OnDiscardedFrame() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (SinkPair& pair : sinks_) pair.sink->OnDiscardedFrame();
}

size_t VideoBroadcaster::sink_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sinks_.size();
}

}  // namespace rtc
