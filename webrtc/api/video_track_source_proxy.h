#pragma once

// Thread proxy of a video track source: the sink operations run on the
// worker thread, everything else (and the release of the source) on the
// signaling thread.

#include "webrtc/api/media_stream_interface.h"
#include "webrtc/api/proxy.h"

namespace webrtc {

BEGIN_PROXY_MAP_WITH_WORKER(VideoTrackSource, VideoTrackSourceInterface)
  PROXY_CONSTMETHOD0(SourceState, state)
  PROXY_CONSTMETHOD0(bool, remote)
  PROXY_CONSTMETHOD0(bool, is_screencast)
  PROXY_CONSTMETHOD0(std::optional<bool>, needs_denoising)
  PROXY_METHOD1(bool, GetStats, Stats*)
  PROXY_METHOD1(void, RegisterObserver, ObserverInterface*)
  PROXY_METHOD1(void, UnregisterObserver, ObserverInterface*)
  PROXY_CONSTMETHOD0(vexa::VXHWDeviceContext*, hw_device_context)
  PROXY_SECONDARY_METHOD2(void, AddOrUpdateSink, rtc::VideoSinkInterface<VideoFrame>*,
                          const rtc::VideoSinkWants&)
  PROXY_SECONDARY_METHOD1(void, RemoveSink, rtc::VideoSinkInterface<VideoFrame>*)
END_PROXY_MAP()

}  // namespace webrtc
