#pragma once

// StreamCollection: the local or remote media streams of a peer connection,
// in the order they were added. Signaling thread only.
// MediaStreamObserver: watches one stream and reports the tracks added to
// and removed from it whenever the stream says it changed.

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "webrtc/api/media_stream_interface.h"
#include "webrtc/api/peer_connection_interface.h"
#include "webrtc/rtc_base/ref_counted_object.h"

namespace webrtc {

class StreamCollection : public StreamCollectionInterface {
 public:
  static rtc::scoped_refptr<StreamCollection> Create() {
    return rtc::scoped_refptr<StreamCollection>(new rtc::RefCountedObject<StreamCollection>());
  }
  size_t count() override { return streams_.size(); }
  MediaStreamInterface* at(size_t index) override { return streams_.at(index).get(); }
  MediaStreamInterface* find(const std::string& id) override {
    for (const auto& s : streams_) {
      if (s->id() == id) return s.get();
    }
    return nullptr;
  }
  MediaStreamTrackInterface* FindAudioTrack(const std::string& id) override {
    for (const auto& s : streams_) {
      if (auto t = s->FindAudioTrack(id)) return t.get();
    }
    return nullptr;
  }
  MediaStreamTrackInterface* FindVideoTrack(const std::string& id) override {
    for (const auto& s : streams_) {
      if (auto t = s->FindVideoTrack(id)) return t.get();
    }
    return nullptr;
  }
  void AddStream(rtc::scoped_refptr<MediaStreamInterface> stream) {
    if (find(stream->id()) == nullptr) streams_.push_back(std::move(stream));
  }
  // The first stream of that id.
  void RemoveStream(MediaStreamInterface* stream) {
    const std::string id = stream->id();
    auto it = std::find_if(streams_.begin(), streams_.end(),
                           [&id](const auto& s) { return s->id() == id; });
    if (it != streams_.end()) streams_.erase(it);
  }

 protected:
  StreamCollection() = default;
  ~StreamCollection() override = default;

 private:
  std::vector<rtc::scoped_refptr<MediaStreamInterface>> streams_;
};

class MediaStreamObserver : public ObserverInterface {
 public:
  using AudioCallback = std::function<void(AudioTrackInterface*, MediaStreamInterface*)>;
  using VideoCallback = std::function<void(VideoTrackInterface*, MediaStreamInterface*)>;

  MediaStreamObserver(rtc::scoped_refptr<MediaStreamInterface> stream,
                      AudioCallback audio_added, AudioCallback audio_removed,
                      VideoCallback video_added, VideoCallback video_removed)
      : stream_(std::move(stream)),
        audio_tracks_(stream_->GetAudioTracks()),
        video_tracks_(stream_->GetVideoTracks()),
        audio_added_(std::move(audio_added)),
        audio_removed_(std::move(audio_removed)),
        video_added_(std::move(video_added)),
        video_removed_(std::move(video_removed)) {
    stream_->RegisterObserver(this);
  }
  ~MediaStreamObserver() override { stream_->UnregisterObserver(this); }

  MediaStreamInterface* stream() const { return stream_.get(); }

  void OnChanged() override {
    AudioTrackVector audio = stream_->GetAudioTracks();
    VideoTrackVector video = stream_->GetVideoTracks();
    Diff(audio_tracks_, audio, audio_added_, audio_removed_);
    Diff(video_tracks_, video, video_added_, video_removed_);
    audio_tracks_ = std::move(audio);
    video_tracks_ = std::move(video);
  }

 private:
  template <class V, class F>
  void Diff(const V& before, const V& now, const F& added, const F& removed) {
    auto has = [](const V& list, const std::string& id) {
      return std::any_of(list.begin(), list.end(), [&id](const auto& t) { return t->id() == id; });
    };
    for (const auto& t : before) {
      if (!has(now, t->id()) && removed) removed(t.get(), stream_.get());
    }
    for (const auto& t : now) {
      if (!has(before, t->id()) && added) added(t.get(), stream_.get());
    }
  }

  rtc::scoped_refptr<MediaStreamInterface> stream_;
  AudioTrackVector audio_tracks_;
  VideoTrackVector video_tracks_;
  AudioCallback audio_added_;
  AudioCallback audio_removed_;
  VideoCallback video_added_;
  VideoCallback video_removed_;
};

}  // namespace webrtc
