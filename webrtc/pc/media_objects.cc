#include "webrtc/pc/media_objects.h"

#include <algorithm>

#include "webrtc/rtc_base/ref_counted_object.h"

namespace webrtc {

// ---- AudioTrack ----

rtc::scoped_refptr<AudioTrack> AudioTrack::Create(const std::string& id,
                                                  rtc::scoped_refptr<AudioSourceInterface> source) {
  return rtc::scoped_refptr<AudioTrack>(new rtc::RefCountedObject<AudioTrack>(id, source));
}

AudioTrack::AudioTrack(const std::string& id, rtc::scoped_refptr<AudioSourceInterface> source)
    : MediaStreamTrack<AudioTrackInterface>(id), source_(std::move(source)) {}

void AudioTrack::AddSink(AudioTrackSinkInterface* sink) {
  if (source_) source_->AddSink(sink);
}

void AudioTrack::RemoveSink(AudioTrackSinkInterface* sink) {
  if (source_) source_->RemoveSink(sink);
}

// ---- VideoTrack ----

rtc::scoped_refptr<VideoTrack> VideoTrack::Create(
    const std::string& id, rtc::scoped_refptr<VideoTrackSourceInterface> source,
    rtc::Thread* worker_thread) {
  return rtc::scoped_refptr<VideoTrack>(
      new rtc::RefCountedObject<VideoTrack>(id, source, worker_thread));
}

VideoTrack::VideoTrack(const std::string& id, rtc::scoped_refptr<VideoTrackSourceInterface> source,
                       rtc::Thread* worker_thread)
    : MediaStreamTrack<VideoTrackInterface>(id),
      source_(std::move(source)),
      worker_thread_(worker_thread) {}

void VideoTrack::set_content_hint(ContentHint hint) {
  if (hint == content_hint_) return;
  content_hint_ = hint;
  FireOnChanged();
}

void VideoTrack::AddOrUpdateSink(rtc::VideoSinkInterface<VideoFrame>* sink,
                                 const rtc::VideoSinkWants& wants) {
  if (source_) source_->AddOrUpdateSink(sink, wants);
}

void VideoTrack::RemoveSink(rtc::VideoSinkInterface<VideoFrame>* sink) {
  if (source_) source_->RemoveSink(sink);
}

// ---- MediaStream ----

rtc::scoped_refptr<MediaStream> MediaStream::Create(const std::string& id) {
  return rtc::scoped_refptr<MediaStream>(new rtc::RefCountedObject<MediaStream>(id));
}

void MediaStream::SetFirstPacketObserver(MediaStreamFirstPacketObserver* observer) {
  std::lock_guard<std::mutex> lock(first_packet_mutex_);
  first_packet_observer_ = observer;
}

// A track of the stream saw its first packet: the observer hears the stream's id.
void MediaStream::OnFirstPacketArrived(const std::string& /*track_id*/, const std::string& kind,
                                       int64_t time) {
  std::lock_guard<std::mutex> lock(first_packet_mutex_);
  if (first_packet_observer_ != nullptr) {
    first_packet_observer_->OnFirstPacketArrived(id_, kind, time);
  }
}

namespace {

template <class Vector>
typename Vector::value_type FindMediaStreamTrack(const Vector& tracks, const std::string& id) {
  for (const auto& track : tracks) {
    if (track->id() == id) return track;
  }
  return nullptr;
}

template <class Vector, class Track>
bool AddMediaStreamTrack(Vector* tracks, Track* track) {
  if (track == nullptr || FindMediaStreamTrack(*tracks, track->id())) return false;
  tracks->emplace_back(track);
  return true;
}

template <class Vector, class Track>
bool RemoveMediaStreamTrack(Vector* tracks, Track* track) {
  if (track == nullptr) return false;
  auto it = std::find_if(tracks->begin(), tracks->end(),
                         [track](const auto& t) { return t->id() == track->id(); });
  if (it == tracks->end()) return false;
  tracks->erase(it);
  return true;
}

}  // namespace

rtc::scoped_refptr<AudioTrackInterface> MediaStream::FindAudioTrack(const std::string& track_id) {
  return FindMediaStreamTrack(audio_tracks_, track_id);
}

rtc::scoped_refptr<VideoTrackInterface> MediaStream::FindVideoTrack(const std::string& track_id) {
  return FindMediaStreamTrack(video_tracks_, track_id);
}

bool MediaStream::AddTrack(AudioTrackInterface* track) {
  if (!AddMediaStreamTrack(&audio_tracks_, track)) return false;
  FireOnChanged();
  return true;
}

bool MediaStream::AddTrack(VideoTrackInterface* track) {
  if (!AddMediaStreamTrack(&video_tracks_, track)) return false;
  FireOnChanged();
  return true;
}

bool MediaStream::RemoveTrack(AudioTrackInterface* track) {
  if (!RemoveMediaStreamTrack(&audio_tracks_, track)) return false;
  FireOnChanged();
  return true;
}

bool MediaStream::RemoveTrack(VideoTrackInterface* track) {
  if (!RemoveMediaStreamTrack(&video_tracks_, track)) return false;
  FireOnChanged();
  return true;
}

}  // namespace webrtc
