#pragma once

// Thread proxies of audio and video tracks. Every call runs on the
// signaling thread, except the video track's two sink operations, which run
// on the worker thread; both tracks are released on the signaling thread.

#include "webrtc/api/media_stream_interface.h"
#include "webrtc/api/proxy.h"

namespace webrtc {

BEGIN_PROXY_MAP(AudioTrack, AudioTrackInterface)
  PROXY_CONSTMETHOD0(std::string, kind)
  PROXY_CONSTMETHOD0(std::string, id)
  PROXY_CONSTMETHOD0(bool, enabled)
  PROXY_METHOD1(bool, set_enabled, bool)
  PROXY_CONSTMETHOD0(TrackState, state)
  PROXY_CONSTMETHOD0(AudioSourceInterface*, GetSource)
  PROXY_METHOD1(void, AddSink, AudioTrackSinkInterface*)
  PROXY_METHOD1(void, RemoveSink, AudioTrackSinkInterface*)
  PROXY_METHOD1(void, SetFirstPacketReceived, TrackFirstPacketInterface*)
  PROXY_METHOD1(void, OnFristPacketReceived, int64_t)
  PROXY_METHOD1(bool, GetSignalLevel, int*)
  PROXY_METHOD0(rtc::scoped_refptr<AudioProcessorInterface>, GetAudioProcessor)
  PROXY_METHOD1(void, RegisterObserver, ObserverInterface*)
  PROXY_METHOD1(void, UnregisterObserver, ObserverInterface*)
END_PROXY_MAP()

BEGIN_PROXY_MAP_WITH_WORKER(VideoTrack, VideoTrackInterface)
  PROXY_CONSTMETHOD0(std::string, kind)
  PROXY_CONSTMETHOD0(std::string, id)
  PROXY_CONSTMETHOD0(bool, enabled)
  PROXY_METHOD1(bool, set_enabled, bool)
  PROXY_CONSTMETHOD0(TrackState, state)
  PROXY_METHOD1(void, SetFirstPacketReceived, TrackFirstPacketInterface*)
  PROXY_METHOD1(void, OnFristPacketReceived, int64_t)
  PROXY_CONSTMETHOD0(VideoTrackSourceInterface*, GetSource)
  PROXY_CONSTMETHOD0(ContentHint, content_hint)
  PROXY_METHOD1(void, set_content_hint, ContentHint)
  PROXY_METHOD1(void, RegisterObserver, ObserverInterface*)
  PROXY_METHOD1(void, UnregisterObserver, ObserverInterface*)
  PROXY_CONSTMETHOD0(vexa::VXHWDeviceContext*, hw_device_context)
  PROXY_SECONDARY_METHOD2(void, AddOrUpdateSink, rtc::VideoSinkInterface<VideoFrame>*,
                          const rtc::VideoSinkWants&)
  PROXY_SECONDARY_METHOD1(void, RemoveSink, rtc::VideoSinkInterface<VideoFrame>*)
END_PROXY_MAP()

}  // namespace webrtc
