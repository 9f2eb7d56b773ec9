#pragma once

// The media stream and the audio and video tracks of the WebRTC-shaped
// layer: plain holders that announce changes to their observers. Used on the
// signaling thread (through their proxies); sinks of a video track go to its
// source.

#include <cstdint>
#include <mutex>
#include <string>

#include "webrtc/api/media_stream_interface.h"
#include "webrtc/api/notifier.h"
#include "webrtc/api/scoped_refptr.h"

namespace rtc {
class Thread;
}  // namespace rtc

namespace webrtc {

// Shared body of the two tracks.
template <class Interface>
class MediaStreamTrack : public Notifier<Interface> {
 public:
  std::string id() const override { return id_; }
  bool enabled() const override { return enabled_; }
  bool set_enabled(bool enable) override {
    if (enable == enabled_) return false;
    enabled_ = enable;
    this->FireOnChanged();
    return true;
  }
  MediaStreamTrackInterface::TrackState state() const override { return state_; }
  void SetFirstPacketReceived(TrackFirstPacketInterface* observer) override {
    std::lock_guard<std::mutex> lock(first_packet_mutex_);
    first_packet_observer_ = observer;
  }
  void OnFristPacketReceived(int64_t time) override {
    std::lock_guard<std::mutex> lock(first_packet_mutex_);
    if (first_packet_observer_ != nullptr) {
      first_packet_observer_->OnFirstPacketArrived(id_, this->kind(), time);
    }
  }

 protected:
  explicit MediaStreamTrack(std::string id) : id_(std::move(id)) {}

 private:
  const std::string id_;
  bool enabled_ = true;
  MediaStreamTrackInterface::TrackState state_ = MediaStreamTrackInterface::kLive;
  std::mutex first_packet_mutex_;
  TrackFirstPacketInterface* first_packet_observer_ = nullptr;
};

class AudioTrack : public MediaStreamTrack<AudioTrackInterface> {
 public:
  static rtc::scoped_refptr<AudioTrack> Create(const std::string& id,
                                               rtc::scoped_refptr<AudioSourceInterface> source);
  std::string kind() const override { return kAudioKind; }
  AudioSourceInterface* GetSource() const override { return source_.get(); }
  void AddSink(AudioTrackSinkInterface* sink) override;
  void RemoveSink(AudioTrackSinkInterface* sink) override;

 protected:
  AudioTrack(const std::string& id, rtc::scoped_refptr<AudioSourceInterface> source);

 private:
  rtc::scoped_refptr<AudioSourceInterface> source_;
};

class VideoTrack : public MediaStreamTrack<VideoTrackInterface> {
 public:
  static rtc::scoped_refptr<VideoTrack> Create(const std::string& id,
                                               rtc::scoped_refptr<VideoTrackSourceInterface> source,
                                               rtc::Thread* worker_thread);
  std::string kind() const override { return kVideoKind; }
  VideoTrackSourceInterface* GetSource() const override { return source_.get(); }
  ContentHint content_hint() const override { return content_hint_; }
  void set_content_hint(ContentHint hint) override;
  void AddOrUpdateSink(rtc::VideoSinkInterface<VideoFrame>* sink,
                       const rtc::VideoSinkWants& wants) override;
  void RemoveSink(rtc::VideoSinkInterface<VideoFrame>* sink) override;

 protected:
  VideoTrack(const std::string& id, rtc::scoped_refptr<VideoTrackSourceInterface> source,
             rtc::Thread* worker_thread);

 private:
  rtc::scoped_refptr<VideoTrackSourceInterface> source_;
  rtc::Thread* const worker_thread_;
  ContentHint content_hint_ = ContentHint::kNone;
};

class MediaStream : public Notifier<MediaStreamInterface> {
 public:
  static rtc::scoped_refptr<MediaStream> Create(const std::string& id);

  std::string id() const override { return id_; }
  void SetFirstPacketObserver(MediaStreamFirstPacketObserver* observer) override;
  void OnFirstPacketArrived(const std::string& track_id, const std::string& kind,
                            int64_t time) override;
  AudioTrackVector GetAudioTracks() override { return audio_tracks_; }
  VideoTrackVector GetVideoTracks() override { return video_tracks_; }
  rtc::scoped_refptr<AudioTrackInterface> FindAudioTrack(const std::string& track_id) override;
  rtc::scoped_refptr<VideoTrackInterface> FindVideoTrack(const std::string& track_id) override;
  // False when a track with that id is already in (or, removing, not in).
  bool AddTrack(AudioTrackInterface* track) override;
  bool AddTrack(VideoTrackInterface* track) override;
  bool RemoveTrack(AudioTrackInterface* track) override;
  bool RemoveTrack(VideoTrackInterface* track) override;

 protected:
  explicit MediaStream(const std::string& id) : id_(id) {}

 private:
  const std::string id_;
  AudioTrackVector audio_tracks_;
  VideoTrackVector video_tracks_;
  std::mutex first_packet_mutex_;
  MediaStreamFirstPacketObserver* first_packet_observer_ = nullptr;
};

}  // namespace webrtc
