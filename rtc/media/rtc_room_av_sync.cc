// RTCRoom: multi-device audio/video sync. A user may send video from one
// device and audio from another under two user ids; the video device names
// the audio user, publishes that id with its main stream, and every room
// that receives both plays them in sync. The room keeps the pairs, links
// the subscriptions of a pair and tells the application the sync state:
// 0 in sync, 1 the audio side is missing or changing, 2 the peer is gone.
#include <string>

#include "rtc/engine/room_event_sink.h"
#include "rtc/media/rtc_room.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

constexpr char kRtcRoomAvSyncTag[] = "Room";
constexpr int32_t kAVSyncConflict = -1083;

#define ROOM_LOG(level) VD_LOG_TAG(level, kRtcRoomAvSyncTag)

}  // namespace

bool RTCRoom::IsOwnRecord(const RemoteStreamRecord& record) const {
  return record.user_id == user_id_ || record.user_id == user_id_ + "_self";
}

void RTCRoom::ReportAVSyncState(int32_t state) {
  if (state == av_sync_state_) return;
  std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
  if (!sink) return;
  ROOM_LOG(kLogInfo) << "OnAVSyncStateChange. room_id:" << room_id_ << ", user_id:" << user_id_
                     << ", state:" << state;
  av_sync_state_ = state;
  sink->OnAVSyncStateChange(state);
}

void RTCRoom::RaiseAVSyncConflict() {
  ROOM_LOG(kLogWarning) << "multi-device av sync conflict. room_id:" << room_id_
                        << ", user_id:" << user_id_;
  if (std::shared_ptr<RoomEventSink> sink = event_sink_.lock()) {
    sink->OnError(kAVSyncConflict);
    sink->OnStreamStateChanged(room_id_.c_str(), user_id_.c_str(), kAVSyncConflict, "");
  }
}

void RTCRoom::SetMultiDeviceAVSync(const std::string& audio_user_id) {
  ROOM_LOG(kLogInfo) << "SetMultiDeviceAVSync. room_id:" << room_id_ << ", user_id:" << user_id_
                     << ", audio_user_id:" << audio_user_id;
  if (audio_user_id == av_sync_audio_user_id_) return;
  const bool published = main_publisher_ != nullptr;
  if (published && !av_sync_audio_user_id_.empty() && av_sync_state_ != 1) ReportAVSyncState(1);
  av_sync_audio_user_id_ = audio_user_id;
  if (!published) return;
  if (!av_sync_audio_user_id_.empty()) CheckAVSyncAudioUser();
  if (!av_sync_peer_user_id_.empty()) RecheckAVSyncPeer();
  // A refused id was dropped above: the publication carries what is left.
  if (main_publisher_) main_publisher_->SetAudioSyncClientId(av_sync_audio_user_id_);
}

void RTCRoom::CheckAVSyncAudioUser() {
  if (av_sync_audio_user_id_.empty()) return;
  if (av_sync_audio_user_id_ == user_id_) {
    av_sync_audio_user_id_.clear();
    RaiseAVSyncConflict();
    return;
  }
  bool audio_present = false;
  // Another device already following the same audio user takes precedence.
  auto claimed_elsewhere = [&](const RemoteStreamRecord& record) {
    if (IsOwnRecord(record)) return false;
    if (record.user_id == av_sync_audio_user_id_) {
      audio_present = true;
      return false;
    }
    return record.audio_sync_client_id == av_sync_audio_user_id_;
  };
  for (const auto& [id, record] : remote_streams_) {
    if (claimed_elsewhere(record)) {
      av_sync_audio_user_id_.clear();
      RaiseAVSyncConflict();
      return;
    }
  }
  for (const auto& [id, subscriber] : subscribers_) {
    if (claimed_elsewhere(subscriber->record())) {
      av_sync_audio_user_id_.clear();
      RaiseAVSyncConflict();
      return;
    }
  }
  if (audio_present) ReportAVSyncState(0);
}

void RTCRoom::AfterMainPublish() {
  if (!main_publisher_) return;
  av_sync_state_ = -1;
  ReevaluateAVSync();
  // A refused id was dropped above: the publication carries what is left.
  if (!av_sync_audio_user_id_.empty()) {
    main_publisher_->SetAudioSyncClientId(av_sync_audio_user_id_);
  }
}

void RTCRoom::ReevaluateAVSync() {
  if (!main_publisher_) return;
  if (!av_sync_audio_user_id_.empty()) CheckAVSyncAudioUser();
  if (!av_sync_peer_user_id_.empty()) RecheckAVSyncPeer();
}

void RTCRoom::RecheckAVSyncPeer() {
  if (av_sync_peer_user_id_.empty() || event_sink_.expired()) return;
  for (const auto& [id, record] : remote_streams_) {
    if (record.user_id == av_sync_peer_user_id_ && record.user_id != user_id_) {
      if (av_sync_state_ != 0) ReportAVSyncState(0);
      return;
    }
  }
}

void RTCRoom::UpdateAVSyncForRecord(RemoteStreamRecord& record) {
  if (IsOwnRecord(record)) return;
  if (!av_sync_audio_user_id_.empty() && record.user_id == av_sync_audio_user_id_) {
    CheckAVSyncAudioConflict(record);
  }
  if (!av_sync_audio_user_id_.empty() && record.audio_sync_client_id == av_sync_audio_user_id_) {
    CheckAVSyncAudioConflict(record);
  }
  if (record.audio_sync_client_id != user_id_ && record.user_id != av_sync_peer_user_id_) {
    RelinkAudioSync(record);
  }
  UpdateAVSyncPeer(record);
}

void RTCRoom::CheckAVSyncAudioConflict(RemoteStreamRecord& record) {
  const bool published = main_publisher_ != nullptr;
  if (av_sync_audio_user_id_.empty() || record.audio_sync_client_id != av_sync_audio_user_id_) {
    if (published && av_sync_state_ != 0) ReportAVSyncState(0);
    return;
  }
  // Two devices follow one audio user: the larger user id keeps the pair.
  if (user_id_ < record.user_id) {
    av_sync_state_ = -1;
    av_sync_audio_user_id_.clear();
    RaiseAVSyncConflict();
  } else {
    record.audio_sync_client_id.clear();
  }
}

void RTCRoom::UpdateAVSyncPeer(RemoteStreamRecord& record) {
  const bool names_local_user = record.audio_sync_client_id == user_id_;
  const bool published = main_publisher_ != nullptr;
  if ((av_sync_peer_user_id_.empty() || av_sync_peer_user_id_ == record.user_id) &&
      names_local_user) {
    av_sync_peer_user_id_ = record.user_id;
    if (published && av_sync_state_ != 0) ReportAVSyncState(0);
    return;
  }
  if (record.user_id == av_sync_peer_user_id_ && !names_local_user) {
    av_sync_peer_user_id_.clear();
    if (av_sync_state_ != 2) ReportAVSyncState(2);
    return;
  }
  if (!names_local_user || av_sync_peer_user_id_.empty()) return;
  // A second device names the local user: the smaller user id loses.
  for (const auto& [id, other] : remote_streams_) {
    if (other.user_id == record.user_id || other.user_id != av_sync_peer_user_id_) continue;
    if (record.user_id < av_sync_peer_user_id_) {
      record.audio_sync_client_id.clear();
      return;
    }
    if (StreamSubscriber* subscriber = FindSubscriber(other.stream_id)) {
      subscriber->SetAudioSyncPair(std::string(), std::string());
    }
    break;
  }
  av_sync_peer_user_id_ = record.user_id;
  if (av_sync_state_ != 1) ReportAVSyncState(1);
  if (published && av_sync_state_ != 0) ReportAVSyncState(0);
}

void RTCRoom::RelinkAudioSync(RemoteStreamRecord& record) {
  if (!record.audio_sync_client_id.empty()) {
    for (auto& [id, other] : remote_streams_) {
      if (id == record.stream_id || other.user_id == record.user_id || IsOwnRecord(other) ||
          other.audio_sync_client_id != record.audio_sync_client_id) {
        continue;
      }
      // Two devices claim one audio user: the smaller user id gives it up.
      RemoteStreamRecord& loser = record.user_id < other.user_id ? record : other;
      loser.audio_sync_client_id.clear();
      if (StreamSubscriber* subscriber = FindSubscriber(loser.stream_id)) {
        subscriber->UpdateStreamArribute(loser);
        subscriber->SetAudioSyncPair(std::string(), std::string());
      }
      if (&loser == &record) return;
    }
    StreamSubscriber* subscriber = FindSubscriber(record.stream_id);
    StreamSubscriber* audio = FindSubscriberOfUser(record.audio_sync_client_id, false);
    if (subscriber && audio) {
      subscriber->SetAudioSyncPair(record.audio_sync_client_id, audio->stream_id());
    }
    return;
  }
  auto stored = remote_streams_.find(record.stream_id);
  if (stored != remote_streams_.end() && !stored->second.audio_sync_client_id.empty()) {
    if (StreamSubscriber* subscriber = FindSubscriber(record.stream_id)) {
      subscriber->UpdateStreamArribute(record);
      subscriber->SetAudioSyncPair(std::string(), std::string());
    }
  }
  // The audio side's main stream: link the devices that follow its user.
  if (record.screen) return;
  for (auto& [id, subscriber] : subscribers_) {
    if (subscriber->user_id() != record.user_id &&
        subscriber->record().audio_sync_client_id == record.user_id) {
      subscriber->SetAudioSyncPair(record.user_id, record.stream_id);
    }
  }
}

void RTCRoom::OnAVSyncStreamRemoved(const RemoteStreamRecord& record) {
  if (IsOwnRecord(record)) return;
  if (!av_sync_audio_user_id_.empty() && record.user_id == av_sync_audio_user_id_ &&
      av_sync_state_ != 1) {
    ReportAVSyncState(1);
  }
  if (!av_sync_peer_user_id_.empty() && record.user_id == av_sync_peer_user_id_ &&
      av_sync_state_ != 2) {
    ReportAVSyncState(2);
  }
}

void RTCRoom::UnlinkAudioSyncOf(StreamSubscriber* removed) {
  if (!removed || removed->is_screen()) return;
  const std::string user_id = removed->user_id();
  for (auto& [id, subscriber] : subscribers_) {
    if (subscriber.get() == removed || subscriber->user_id() == user_id) continue;
    if (subscriber->record().audio_sync_client_id == user_id) {
      subscriber->SetAudioSyncPair(std::string(), std::string());
    }
  }
}

}  // namespace vedodado

#undef ROOM_LOG
