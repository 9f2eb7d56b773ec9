#pragma once

// Thread proxy of a media stream: every call on the signaling thread.

#include "webrtc/api/media_stream_interface.h"
#include "webrtc/api/proxy.h"

namespace webrtc {

BEGIN_PROXY_MAP(MediaStream, MediaStreamInterface)
  PROXY_CONSTMETHOD0(std::string, id)
  PROXY_METHOD1(void, SetFirstPacketObserver, MediaStreamFirstPacketObserver*)
  PROXY_METHOD0(AudioTrackVector, GetAudioTracks)
  PROXY_METHOD0(VideoTrackVector, GetVideoTracks)
  PROXY_METHOD1(rtc::scoped_refptr<AudioTrackInterface>, FindAudioTrack, const std::string&)
  PROXY_METHOD1(rtc::scoped_refptr<VideoTrackInterface>, FindVideoTrack, const std::string&)
  PROXY_METHOD1(bool, AddTrack, VideoTrackInterface*)
  PROXY_METHOD1(bool, AddTrack, AudioTrackInterface*)
  PROXY_METHOD1(bool, RemoveTrack, VideoTrackInterface*)
  PROXY_METHOD1(bool, RemoveTrack, AudioTrackInterface*)
  PROXY_METHOD3(void, OnFirstPacketArrived, const std::string&, const std::string&, int64_t)
  PROXY_METHOD1(void, RegisterObserver, ObserverInterface*)
  PROXY_METHOD1(void, UnregisterObserver, ObserverInterface*)
END_PROXY_MAP()

}  // namespace webrtc
