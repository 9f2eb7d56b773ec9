#include "webrtc/pc/video_track_source.h"

namespace webrtc {

void VideoTrackSource::SetState(SourceState new_state) {
  if (state_ == new_state) return;
  state_ = new_state;
  FireOnChanged();
}

void VideoTrackSource::AddOrUpdateSink(rtc::VideoSinkInterface<VideoFrame>* sink,
                                       const rtc::VideoSinkWants& wants) {
  source()->AddOrUpdateSink(sink, wants);
}

void VideoTrackSource::RemoveSink(rtc::VideoSinkInterface<VideoFrame>* sink) {
  source()->RemoveSink(sink);
}

}  // namespace webrtc
