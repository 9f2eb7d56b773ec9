#pragma once

// Base of video track sources: a state announced to observers, and sinks
// passed on to the frame source a subclass gives. Used on the signaling
// thread, sinks on the worker thread (through the source's proxy).

#include <optional>

#include "webrtc/api/media_stream_interface.h"
#include "webrtc/api/notifier.h"

namespace webrtc {

class VideoTrackSource : public Notifier<VideoTrackSourceInterface> {
 public:
  explicit VideoTrackSource(bool remote) : remote_(remote) {}

  // Observers hear of every change.
  void SetState(SourceState new_state);

  SourceState state() const override { return state_; }
  bool remote() const override { return remote_; }
  bool is_screencast() const override { return false; }
  std::optional<bool> needs_denoising() const override { return std::nullopt; }
  bool GetStats(Stats*) override { return false; }
  void AddOrUpdateSink(rtc::VideoSinkInterface<VideoFrame>* sink,
                       const rtc::VideoSinkWants& wants) override;
  void RemoveSink(rtc::VideoSinkInterface<VideoFrame>* sink) override;

 protected:
  virtual rtc::VideoSourceInterface<VideoFrame>* source() = 0;

 private:
  SourceState state_ = kInitializing;
  const bool remote_;
};

}  // namespace webrtc
