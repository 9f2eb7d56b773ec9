// The local tracks a local media stream negotiates with: one factory-made
// audio track and one factory-made video track per stream. They exist, can
// be enabled and disabled, and carry no media of their own (the media
// engine produces and consumes the media); each keeps a sink that drops
// whatever reaches it. Tracks are made lazily once the peer-connection
// factory exists. Used on the thread that owns the local media stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "webrtc/api/media_stream_interface.h"
#include "webrtc/api/scoped_refptr.h"
#include "webrtc/media/base/video_broadcaster.h"
#include "webrtc/pc/video_track_source.h"

namespace vedodado {

class EngineContext;

// An audio sink whose data callbacks do nothing.
class NullAudioSink : public webrtc::AudioTrackSinkInterface {
 public:
  void OnData(const void*, int, int, size_t, size_t) override {}
  void set_value(int64_t value) { value_ = value; }
  void set_number(int32_t number) { number_ = number; }

 private:
  int64_t value_ = 0;
  int32_t number_ = 0;
};

// A video sink that keeps no frame.
class NullVideoSink : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  void OnFrame(const webrtc::VideoFrame&) override {}
  bool IsStateOne() const { return state_ == 1; }
  void set_state(int32_t state) { state_ = state; }

 private:
  int32_t state_ = 0;
};

class LocalAudioTrackHolder {
 public:
  LocalAudioTrackHolder();
  ~LocalAudioTrackHolder();
  LocalAudioTrackHolder(const LocalAudioTrackHolder&) = delete;
  LocalAudioTrackHolder& operator=(const LocalAudioTrackHolder&) = delete;

  // Empty while the factory does not exist.
  rtc::scoped_refptr<webrtc::AudioTrackInterface> GetOrCreateAudioTrack(
      const std::shared_ptr<EngineContext>& context, const std::string& label);
  void SetEnabled(bool enabled);
  bool enabled() const { return enabled_; }

 private:
  bool enabled_ = true;
  rtc::scoped_refptr<webrtc::AudioTrackInterface> track_;
  std::unique_ptr<NullAudioSink> sink_;
};

// A local video source with its own broadcaster and, once asked, its own
// track.
class LocalVideoTrackSource : public webrtc::VideoTrackSource {
 public:
  LocalVideoTrackSource() : webrtc::VideoTrackSource(/*remote=*/false) {}
  rtc::scoped_refptr<webrtc::VideoTrackInterface> GetOrCreateTrack(
      const std::shared_ptr<EngineContext>& context, const std::string& label);

 protected:
  rtc::VideoSourceInterface<webrtc::VideoFrame>* source() override { return &broadcaster_; }

 private:
  rtc::VideoBroadcaster broadcaster_;
  rtc::scoped_refptr<webrtc::VideoTrackInterface> track_;
};

class LocalVideoTrackHolder {
 public:
  LocalVideoTrackHolder() = default;
  ~LocalVideoTrackHolder();
  LocalVideoTrackHolder(const LocalVideoTrackHolder&) = delete;
  LocalVideoTrackHolder& operator=(const LocalVideoTrackHolder&) = delete;

  // Empty while the factory does not exist.
  rtc::scoped_refptr<webrtc::VideoTrackInterface> GetOrCreateVideoTrack(
      const std::shared_ptr<EngineContext>& context, const std::string& label);
  void SetEnabled(bool enabled);
  bool enabled() const { return enabled_; }

 private:
  bool enabled_ = true;
  rtc::scoped_refptr<webrtc::VideoTrackInterface> track_;
  rtc::scoped_refptr<LocalVideoTrackSource> source_;
};

// Keeps a null sink attached to whichever track it is given.
class AudioSinkAttachment {
 public:
  AudioSinkAttachment();
  ~AudioSinkAttachment();
  void SetTrack(rtc::scoped_refptr<webrtc::AudioTrackInterface> track);
  void AddSink();
  void RemoveSink();

 private:
  rtc::scoped_refptr<webrtc::AudioTrackInterface> track_;
  std::unique_ptr<NullAudioSink> sink_;
};

class VideoSinkAttachment {
 public:
  VideoSinkAttachment();
  ~VideoSinkAttachment();
  void SetTrack(rtc::scoped_refptr<webrtc::VideoTrackInterface> track);
  // Adds the sink to the track's source with default wants.
  void AddSink();
  void RemoveSink();

 private:
  rtc::scoped_refptr<webrtc::VideoTrackInterface> track_;
  std::unique_ptr<NullVideoSink> sink_;
};

}  // namespace vedodado
