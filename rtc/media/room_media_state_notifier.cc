#include "rtc/media/room_media_state_notifier.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "corvane/rtc_defines.h"
#include "rtc/engine/room_event_sink.h"

namespace vedodado {
namespace {

int32_t AudioErrorOf(int32_t code) {
  switch (code) {
    case 0: case 1: case 2: case 3: case 4: return code;
    case 5: return 6;
    default: return 0;
  }
}

int32_t VideoErrorOf(int32_t code) {
  switch (code) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 5;
    case 4: return 4;
    case 5: return 7;
    default: return 0;
  }
}

}  // namespace

RoomMediaStateNotifier::RoomMediaStateNotifier(std::shared_ptr<EngineContext> context,
                                               std::string room_id)
    : room_id_(std::move(room_id)), context_(std::move(context)) {}

RoomMediaStateNotifier::~RoomMediaStateNotifier() { Invalidate(); }

void RoomMediaStateNotifier::SetRoomId(const std::string& room_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  room_id_ = room_id;
}

void RoomMediaStateNotifier::SetLocalUser(const std::string& user_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  local_user_id_ = user_id;
  join_time_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
}

void RoomMediaStateNotifier::ResetLocalStates() {
  std::lock_guard<std::mutex> lock(mutex_);
  local_video_state_ = 0;
  local_audio_state_ = 0;
}

void RoomMediaStateNotifier::SetEventSink(std::weak_ptr<RoomEventSink> sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  event_sink_ = std::move(sink);
}

void RoomMediaStateNotifier::SetPublishedStreamId(const std::string& stream_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  published_stream_id_ = stream_id;
}

std::string RoomMediaStateNotifier::local_user_id() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return local_user_id_;
}

std::string RoomMediaStateNotifier::published_stream_id() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return published_stream_id_;
}

int64_t RoomMediaStateNotifier::join_time_ns() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return join_time_ns_;
}

template <typename Allowed>
void RoomMediaStateNotifier::Local(Media media, uint32_t state, int32_t error, Allowed allowed) {
  std::shared_ptr<RoomEventSink> sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t& current = media == Media::kAudio ? local_audio_state_ : local_video_state_;
    if (!allowed(current)) return;
    current = state;
    sink = event_sink_.lock();
  }
  if (!sink) return;
  if (media == Media::kAudio) {
    sink->OnLocalAudioStateChanged(static_cast<int32_t>(state), error);
  } else {
    sink->OnLocalVideoStateChanged(kStreamIndexMain, static_cast<int32_t>(state), error);
  }
}

template <typename Allowed>
void RoomMediaStateNotifier::Remote(Media media, const std::string& user,
                                    const std::string& stream, uint32_t state, int32_t reason,
                                    bool seen, Allowed allowed) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(stream);
    if (it == entries_.end()) return;
    RemoteStreamStateEntry& entry = it->second;
    if (seen) (media == Media::kAudio ? entry.audio_seen : entry.video_seen) = true;
    if (!allowed(entry)) return;
    uint32_t& current = media == Media::kAudio ? entry.audio_state : entry.video_state;
    if (seen && current == state) return;
    current = state;
  }
  TellRemote(media, user, state, reason);
}

void RoomMediaStateNotifier::TellRemote(Media media, const std::string& user, uint32_t state,
                                        int32_t reason) {
  std::shared_ptr<RoomEventSink> sink;
  std::string room_id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sink = event_sink_.lock();
    room_id = room_id_;
  }
  if (!sink) return;
  RemoteStreamKey key;
  key.room_id = room_id.c_str();
  key.user_id = user.c_str();
  key.stream_index = kStreamIndexMain;
  if (media == Media::kAudio) {
    sink->OnRemoteAudioStateChanged(key, static_cast<int32_t>(state), reason);
  } else {
    sink->OnRemoteVideoStateChanged(key, static_cast<int32_t>(state), reason);
  }
}

// ----- local audio -----

void RoomMediaStateNotifier::OnLocalAudioEvent(int32_t event, int32_t code) {
  const int32_t error = AudioErrorOf(code);
  switch (event) {
    case 0:
      Local(Media::kAudio, 0, error, [](uint32_t a) { return a != 0; });
      break;
    case 1:
      Local(Media::kAudio, 1, error, [](uint32_t a) { return a != 1 && a != 2; });
      break;
    case 3:
      Local(Media::kAudio, 3, error, [](uint32_t a) { return a != 3; });
      break;
    default:
      break;
  }
}

void RoomMediaStateNotifier::OnLocalAudioRecording(std::string, std::string, int32_t) {
  Local(Media::kAudio, 1, 0, [](uint32_t a) { return a != 1; });
}

void RoomMediaStateNotifier::OnLocalAudioEncoding(std::string, std::string, int32_t) {
  Local(Media::kAudio, 2, 0, [](uint32_t a) { return a != 2; });
}

void RoomMediaStateNotifier::OnLocalAudioEncodeFailed(std::string, std::string, int32_t) {
  Local(Media::kAudio, 3, 5, [](uint32_t a) { return a != 3; });
}

// ----- local video -----

void RoomMediaStateNotifier::OnVideoCaptureStateChanged(int32_t event, int32_t code) {
  const int32_t error = VideoErrorOf(code);
  switch (event) {
    case 1:
      Local(Media::kVideo, 1, error, [](uint32_t v) { return v == 0 || v == 3; });
      break;
    case 2:
      Local(Media::kVideo, 0, error, [](uint32_t v) { return v != 0; });
      break;
    case 3:
      Local(Media::kVideo, 3, error, [](uint32_t v) { return v != 3; });
      break;
    default:
      break;
  }
}

void RoomMediaStateNotifier::OnLocalVideoRecording() {
  Local(Media::kVideo, 1, 0, [](uint32_t v) { return v != 1; });
}

void RoomMediaStateNotifier::OnLocalVideoEncoding(std::string, std::string) {
  Local(Media::kVideo, 2, 0, [](uint32_t v) { return v != 2; });
}

void RoomMediaStateNotifier::OnLocalVideoEncodeFailed(std::string, std::string, int32_t) {
  // Reported as failed each time while recording; the state stays 1.
  std::shared_ptr<RoomEventSink> sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (local_video_state_ != 1) return;
    sink = event_sink_.lock();
  }
  if (sink) sink->OnLocalVideoStateChanged(kStreamIndexMain, 3, 6);
}

// ----- remote streams -----

void RoomMediaStateNotifier::OnRemoteStreamAdded(std::string user, std::string stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (entries_.count(stream) != 0) return;
  RemoteStreamStateEntry entry;
  entry.user_id = std::move(user);
  entries_.emplace(std::move(stream), std::move(entry));
}

void RoomMediaStateNotifier::OnRemoteStreamRemoved(std::string user, std::string stream) {
  auto decoding = [](uint32_t s) { return s == 2; };
  Remote(Media::kAudio, user, stream, 0, 7, false,
         [&](const RemoteStreamStateEntry& e) { return decoding(e.audio_state); });
  Remote(Media::kVideo, user, stream, 0, 7, false,
         [&](const RemoteStreamStateEntry& e) { return decoding(e.video_state); });
}

void RoomMediaStateNotifier::OnLocalMuteRemoteAudio(std::string user, std::string stream,
                                                    bool muted) {
  const uint32_t state = muted ? 0 : 2;
  Remote(Media::kAudio, user, stream, state, muted ? 3 : 4, false,
         [state](const RemoteStreamStateEntry& e) {
           return e.audio_seen && e.audio_state != state;
         });
}

void RoomMediaStateNotifier::OnLocalMuteRemoteVideo(std::string user, std::string stream,
                                                    bool muted) {
  const uint32_t state = muted ? 0 : 2;
  Remote(Media::kVideo, user, stream, state, muted ? 3 : 4, false,
         [state](const RemoteStreamStateEntry& e) {
           return e.video_seen && e.video_state != state;
         });
}

void RoomMediaStateNotifier::OnRemoteMuteAudio(std::string user, std::string stream, bool muted) {
  const uint32_t state = muted ? 0 : 2;
  Remote(Media::kAudio, user, stream, state, muted ? 5 : 6, false,
         [state](const RemoteStreamStateEntry& e) {
           return e.audio_seen && e.audio_state != state;
         });
}

void RoomMediaStateNotifier::OnRemoteMuteVideo(std::string user, std::string stream, bool muted) {
  const uint32_t state = muted ? 0 : 2;
  Remote(Media::kVideo, user, stream, state, muted ? 5 : 6, false,
         [state](const RemoteStreamStateEntry& e) {
           return e.video_seen && e.video_state != state;
         });
}

void RoomMediaStateNotifier::OnRemoteAudioSubscribeResult(std::string user, std::string stream,
                                                          bool succeeded) {
  if (succeeded) {
    OnLocalMuteRemoteAudio(std::move(user), std::move(stream), false);
    return;
  }
  Remote(Media::kAudio, user, stream, 4, 0, false,
         [](const RemoteStreamStateEntry& e) { return e.audio_state != 4; });
}

void RoomMediaStateNotifier::OnRemoteVideoSubscribeResult(std::string user, std::string stream,
                                                          bool succeeded) {
  if (succeeded) {
    OnLocalMuteRemoteVideo(std::move(user), std::move(stream), false);
    return;
  }
  Remote(Media::kVideo, user, stream, 4, 0, false,
         [](const RemoteStreamStateEntry& e) { return e.video_state != 4; });
}

void RoomMediaStateNotifier::OnRemoteAudioLossRate(std::string user, std::string stream,
                                                   double loss) {
  const double percent = loss * 100.0;
  if (std::isnan(percent)) return;
  if (percent > 40.0) {
    Remote(Media::kAudio, user, stream, 3, 1, false,
           [](const RemoteStreamStateEntry& e) { return e.audio_state == 2; });
  } else if (percent <= 10.0) {
    Remote(Media::kAudio, user, stream, 2, 2, false,
           [](const RemoteStreamStateEntry& e) { return e.audio_state == 3; });
  }
}

void RoomMediaStateNotifier::OnRemoteVideoFrozen(std::string user, std::string stream,
                                                 bool frozen) {
  if (frozen) {
    Remote(Media::kVideo, user, stream, 3, 1, false,
           [](const RemoteStreamStateEntry& e) { return e.video_state == 2; });
  } else {
    Remote(Media::kVideo, user, stream, 2, 2, false,
           [](const RemoteStreamStateEntry& e) { return e.video_state == 3; });
  }
}

void RoomMediaStateNotifier::OnRemoteAudioStarting(std::string user, std::string stream) {
  Remote(Media::kAudio, user, stream, 1, 4, true, [](const RemoteStreamStateEntry&) {
    return true;
  });
}

void RoomMediaStateNotifier::OnRemoteAudioDecoding(std::string user, std::string stream) {
  Remote(Media::kAudio, user, stream, 2, 4, true, [](const RemoteStreamStateEntry&) {
    return true;
  });
}

void RoomMediaStateNotifier::OnRemoteVideoStarting(std::string user, std::string stream) {
  Remote(Media::kVideo, user, stream, 1, 4, true, [](const RemoteStreamStateEntry&) {
    return true;
  });
}

void RoomMediaStateNotifier::OnRemoteVideoDecoding(std::string user, std::string stream) {
  Remote(Media::kVideo, user, stream, 2, 4, true, [](const RemoteStreamStateEntry&) {
    return true;
  });
}

}  // namespace vedodado
