// RTCRoom: remote stream registration, the stream pushes, subscribing and
// the stream acknowledgements.
#include <algorithm>
#include <utility>

#include "rtc/engine/room_event_sink.h"
#include "rtc/media/room_frame_traces.h"
#include "rtc/media/room_media_state_notifier.h"
#include "rtc/media/rtc_room.h"
#include "rtc/media/rtc_room_multichatmode_subscribe_strategy.h"
#include "rtc/media/rtc_room_requests.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/stats/fail_report_manager.h"
#include "rtc/util/rtc_event_reports.h"
#include "rtc/util/rtc_room_utils.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

constexpr char kRtcRoomStreamsTag[] = "Room";
constexpr int32_t kOnUpdateUserChannelId = 120;

#define ROOM_LOG(level) VD_LOG_TAG(level, kRtcRoomStreamsTag)

// Reason number of a stream removal text.
int32_t StreamRemoveReason(const std::string& text) {
  static const char* const kTexts[] = {"client unpublished", "publish failed", "stream removed",
                                       "client disconnected", "client republish"};
  for (int32_t i = 0; i < 5; ++i) {
    if (text == kTexts[i]) return i;
  }
  return 5;
}

}  // namespace

// ----- records -----

RemoteStreamRecord RecordFromDescriptor(const signaling::StreamInfo& d) {
  RemoteStreamRecord r;
  r.user_id = d.clientId;
  r.stream_id = d.streamId;
  r.channel_name = d.attributes.channelName.empty() ? "main" : d.attributes.channelName;
  const int32_t flag = d.attributes.streamFlag;
  r.stream_flag = (flag == 2 || flag == 4 || flag == 8) ? flag : 1;
  r.data = d.data;
  r.audio = d.audio;
  r.video = d.video;
  r.screen = d.screen;
  r.audio_stream = d.attributes.audiostream;
  r.video_stream = d.attributes.videostream;
  r.local_audio = d.attributes.localaudio;
  r.local_video = d.attributes.localvideo;
  r.external_audio = d.attributes.extaudio;
  r.external_video = d.attributes.extvideo;
  r.elapse = d.elapse;
  r.remote_session_id = d.remoteSessionId;
  r.first_frame_session_id = d.attributes.firstFrameSessionId;
  r.audio_sync_client_id = d.attributes.audioSyncClientId;
  r.video_type = d.attributes.videoType;
  for (const signaling::VideoDescription& v : d.attributes.videoDescriptions) {
    r.video_descriptions.push_back({v.width, v.height, v.framerate, v.maxkbps});
  }
  for (const signaling::SubVideoDescription& v : d.attributes.subVideoDescriptions) {
    r.sub_video_descriptions.push_back(
        {v.video_index, v.sub_index, v.width, v.height, v.framerate, v.maxkbps});
  }
  return r;
}

int32_t CodecKindOf(const std::string& codec_name) {
  const std::string cut = codec_name.substr(0, codec_name.find('+'));
  if (cut.find("H264") != std::string::npos) return 1;
  if (cut.find("QuillVC0") != std::string::npos) return 1;
  if (codec_name.find("QuillVC1") != std::string::npos) return 2;
  return 0;
}

std::shared_ptr<RoomStreamLayer> GetRoomStreamLayer(const std::shared_ptr<EngineContext>& context) {
  if (!context) return nullptr;
  return context->GetComponentAs<RoomStreamLayer>(kComponentStreamManager);
}

// ----- registration and announcements -----

void RTCRoom::FillStreamInfo(const RemoteStreamRecord& record, StreamInfo& description,
                             std::vector<VideoProfileInfo>& profiles) const {
  description.user_id = record.user_id.c_str();
  description.is_screen = record.screen;
  description.has_video = record.video_stream;
  description.has_audio = record.audio_stream;
  profiles.clear();
  for (const RemoteVideoDescription& v : record.video_descriptions) {
    VideoProfileInfo p;
    p.width = v.width;
    p.height = v.height;
    p.fps = v.frame_rate;
    p.max_send_kbps = v.max_kbps;
    p.encode_preference = 1;
    profiles.push_back(p);
  }
  description.profiles = profiles.empty() ? nullptr : profiles.data();
  description.profile_count = static_cast<int32_t>(profiles.size());
  if (!record.video_descriptions.empty()) {
    const RemoteVideoDescription& v = record.video_descriptions.front();
    description.max_profile.width = v.width;
    description.max_profile.height = v.height;
    description.max_profile.fps = v.frame_rate;
    description.max_profile.max_send_kbps = v.max_kbps;
  }
  if (!record.sub_video_descriptions.empty()) {
    const RemoteSubVideoDescription& v = record.sub_video_descriptions.front();
    description.max_profile.width = v.width;
    description.max_profile.height = v.height;
    description.max_profile.fps = v.frame_rate;
    description.max_profile.max_send_kbps = v.max_kbps;
  }
}

namespace {
// A zeroed description with the trailing fields 0, 0, 1.
StreamInfo NewDescription() {
  StreamInfo info;
  info.max_profile.encode_preference = 1;
  return info;
}
}  // namespace

void RTCRoom::AddRemoteStreams(const std::vector<signaling::StreamInfo>& descriptors) {
  for (const signaling::StreamInfo& d : descriptors) {
    if (d.streamId.empty() || d.clientId.empty()) continue;
    // The local user's own screen share never becomes a remote stream.
    if (d.clientId == user_id_ && d.screen) continue;
    RemoteStreamRecord record = RecordFromDescriptor(d);
    UpdateAVSyncForRecord(record);
    auto known = remote_streams_.find(record.stream_id);
    if (known != remote_streams_.end()) {
      known->second.audio_sync_client_id = record.audio_sync_client_id;
      known->second.video_type = record.video_type;
      NotifyRemoteMediaState(record);
      continue;
    }
    // A new stream of the same user and screen flag replaces the older one.
    const std::string older_id = FindStreamIdOfUser(record.user_id, record.screen);
    auto older = older_id.empty() ? remote_streams_.end() : remote_streams_.find(older_id);
    if (older != remote_streams_.end()) {
      if (StreamSubscriber* subscriber = FindSubscriber(older_id)) {
        TraceRemoteDetach(subscriber->user_id(), subscriber->is_screen());
        RemoveSubscriber(subscriber, true, true);
      }
      if (std::shared_ptr<RoomEventSink> sink = event_sink_.lock()) {
        StreamInfo info = NewDescription();
        std::vector<VideoProfileInfo> profiles;
        FillStreamInfo(older->second, info, profiles);
        sink->onStreamRemove(info, 4);
        NotifyUserUnpublish(info, 4);
      }
      remote_streams_.erase(older);
    }
    if (!older_id.empty()) {
      for (auto& [id, subscriber] : subscribers_) {
        if (id == older_id && subscriber->is_screen() == record.screen &&
            subscriber->user_id() != record.user_id) {
          TraceRemoteDetach(subscriber->user_id(), subscriber->is_screen());
          RemoveSubscriber(subscriber.get(), true, true);
          break;
        }
      }
    }
    DecideAutoSubscribe(record);
    const RemoteStreamRecord& stored =
        remote_streams_.emplace(record.stream_id, std::move(record)).first->second;
    if (stored.own_stream && !subscribe_config_storage_.subscribe_local_stream()) continue;
    if (media_state_notifier_) {
      media_state_notifier_->OnRemoteStreamAdded(stored.user_id, stored.stream_id);
    }
    if (std::shared_ptr<RoomEventSink> sink = event_sink_.lock()) {
      StreamInfo info = NewDescription();
      std::vector<VideoProfileInfo> profiles;
      FillStreamInfo(stored, info, profiles);
      sink->onStreamAdd(info);
      NotifyUserPublish(info.has_video && info.has_audio ? 3 : (info.has_video ? 2 : 1), info);
    }
    NotifyRemoteMediaState(stored);
  }
}

void RTCRoom::DecideAutoSubscribe(RemoteStreamRecord& record) {
  record.own_stream = record.user_id == user_id_;
  record.subscribe_audio = subscribe_config_storage_.DecideAudio(
      record.user_id, record.screen, record.own_stream, record.stream_flag);
  record.subscribe_video = subscribe_config_storage_.DecideVideo(
      record.user_id, record.screen, record.own_stream, record.stream_flag);
  if (record.own_stream) record.user_id = user_id_ + "_self";
}

void RTCRoom::NotifyRemoteMediaState(const RemoteStreamRecord& record) {
  if (record.user_id == user_id_) return;
  std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
  if (!sink) return;
  const char* uid = record.user_id.c_str();
  const bool reduced = enable_mutlichat_config_ != 0 && (join_option_flags_ & 0xD) == 0;
  if (!reduced && !record.screen) {
    sink->OnUserMuteAudio(uid, record.audio_stream ? 0 : 1);
    sink->OnUserEnableLocalAudio(uid, record.local_audio);
    if (!record.external_audio) {
      if (record.local_audio) {
        sink->OnUserStartAudioCapture(uid);
      } else {
        sink->OnUserStopAudioCapture(uid);
      }
    }
  }
  if (!record.screen) {
    sink->OnUserMuteVideo(uid, record.video_stream ? 0 : 1);
    sink->OnUserEnableLocalVideo(uid, record.local_video);
    if (!record.external_video) {
      if (record.local_video) {
        sink->OnUserStartVideoCapture(uid);
      } else {
        sink->OnUserStopVideoCapture(uid);
      }
    }
  }
  if (media_state_notifier_) {
    media_state_notifier_->OnRemoteMuteAudio(record.user_id, record.stream_id,
                                             !(record.audio_stream && record.local_audio));
    media_state_notifier_->OnRemoteMuteVideo(record.user_id, record.stream_id,
                                             !(record.video_stream && record.local_video));
  }
}

void RTCRoom::NotifyUserPublish(int32_t type, const StreamInfo& d) {
  std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
  if (!sink) return;
  const bool reduced = enable_mutlichat_config_ != 0 && (join_option_flags_ & 8) == 0;
  auto publish = [&](int32_t media) {
    if (d.is_screen) {
      sink->onUserPublishScreen(d.user_id, media);
    } else {
      sink->onUserPublishStream(d.user_id, media);
    }
  };
  auto unpublish = [&](int32_t media) {
    if (d.is_screen) {
      sink->onUserUnpublishScreen(d.user_id, media, 0);
    } else {
      sink->onUserUnpublishStream(d.user_id, media, 0);
    }
  };
  switch (type) {
    case 1:
      if (reduced) return;
      if (d.has_audio) {
        publish(1);
      } else {
        unpublish(1);
      }
      return;
    case 2:
      if (d.has_video) {
        publish(2);
      } else {
        unpublish(2);
      }
      return;
    case 3:
      if (d.has_audio && d.has_video) publish(reduced ? 2 : 3);
      if (!d.has_audio && !d.has_video) unpublish(reduced ? 2 : 3);
      return;
    default:
      return;
  }
}

void RTCRoom::NotifyUserUnpublish(const StreamInfo& d, int32_t reason) {
  std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
  if (!sink) return;
  const bool reduced = enable_mutlichat_config_ != 0 && (join_option_flags_ & 8) == 0;
  int32_t media = 0;
  if (reduced) {
    media = d.has_video ? 2 : 0;
  } else {
    media = d.has_video && d.has_audio ? 3 : (d.has_video ? 2 : (d.has_audio ? 1 : 0));
  }
  if (media == 0) return;
  if (d.is_screen) {
    sink->onUserUnpublishScreen(d.user_id, media, reason);
  } else {
    sink->onUserUnpublishStream(d.user_id, media, reason);
  }
}

void RTCRoom::LinkAudioSyncStreams(RemoteStreamRecord record) {
  if (!record.audio_sync_client_id.empty()) {
    for (const auto& [id, other] : remote_streams_) {
      if (other.user_id != record.user_id && other.user_id == record.audio_sync_client_id) {
        if (StreamSubscriber* own = FindSubscriber(record.stream_id)) own->SyncWith(id);
        return;
      }
    }
    return;
  }
  for (auto& [id, subscriber] : subscribers_) {
    const RemoteStreamRecord& copy = subscriber->record();
    if (copy.user_id != record.user_id && copy.audio_sync_client_id == record.user_id) {
      subscriber->SyncWith(record.stream_id);
    }
  }
}

void RTCRoom::CopySubscribeFlagsToSubscriber(const RemoteStreamRecord& record) {
  StreamSubscriber* subscriber = FindSubscriber(record.stream_id);
  if (!subscriber) return;
  subscriber->record().subscribe_audio = record.subscribe_audio;
  subscriber->record().subscribe_video = record.subscribe_video;
}

// ----- removal -----

void RTCRoom::RemoveRemoteStreams(const std::vector<StreamRemoval>& entries) {
  for (const StreamRemoval& entry : entries) {
    auto it = remote_streams_.find(entry.stream_id);
    if (it != remote_streams_.end()) {
      const RemoteStreamRecord& record = it->second;
      OnAVSyncStreamRemoved(record);
      CopySubscribeFlagsToSubscriber(record);
      const bool own_loopback = record.user_id == user_id_ + "_self" &&
                                !subscribe_config_storage_.subscribe_local_stream();
      if (!own_loopback) {
        const int32_t reason = StreamRemoveReason(entry.reason);
        StreamInfo info = NewDescription();
        std::vector<VideoProfileInfo> profiles;
        FillStreamInfo(record, info, profiles);
        if (std::shared_ptr<RoomEventSink> sink = event_sink_.lock()) {
          sink->onStreamRemove(info, reason);
        }
        NotifyUserUnpublish(info, reason);
      }
      if (std::shared_ptr<RoomFrameTraces> traces =
              GetRoomFrameTraces(context_, room_id_, user_id_)) {
        if (StreamSubscriber* subscriber = FindSubscriber(entry.stream_id)) {
          traces->ReportStreamEvent({entry.stream_id, subscriber->user_id(),
                                     subscriber->event_session_id(), 6, room_id_, session_id_,
                                     entry.reason});
        }
        // A stream its user unpublished ends the trace's waiting.
        RecvFrameTrace* trace =
            traces->FindRecvFrameTrace(room_id_, session_id_, record.user_id, record.screen);
        if (trace && StreamRemoveReason(entry.reason) == 0) trace->SetStreamId(std::string());
      }
      if (media_state_notifier_) {
        media_state_notifier_->OnRemoteStreamRemoved(record.user_id, record.stream_id);
      }
      remote_streams_.erase(it);
    }
    ReportSubscriptionRemoved(entry);
    if (subscribe_strategy_) subscribe_strategy_->UnsubscribeStreamById(this, entry.stream_id, true);
  }
}

void RTCRoom::ReportSubscriptionRemoved(const StreamRemoval& entry) {
  auto found = subscribers_.find(entry.stream_id);
  if (found == subscribers_.end() || !found->second) return;
  std::shared_ptr<FailReportManager> reports = fail_reports_.lock();
  if (!reports) return;
  SubscribeReportInfo info;
  info.room_id = room_id_;
  info.session_id = session_id_;
  info.media_stream_id = entry.stream_id;
  info.user_id = found->second->user_id();
  info.event_session_id = found->second->event_session_id();
  info.reason = SubscribeFailReasonName(6);
  info.reason_detail = entry.reason;
  reports->OnSubscribeFail(info);
}

void RTCRoom::RemoveStreamsMissingFrom(const std::vector<signaling::StreamInfo>& streams) {
  for (auto it = remote_streams_.begin(); it != remote_streams_.end();) {
    const bool listed = std::any_of(streams.begin(), streams.end(), [&](const auto& s) {
      return !s.streamId.empty() && s.streamId == it->first && !s.clientId.empty() && s.isReady;
    });
    if (listed) {
      ++it;
      continue;
    }
    const bool own_loopback = it->second.user_id == user_id_ + "_self" &&
                              !subscribe_config_storage_.subscribe_local_stream();
    std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
    if (!own_loopback && sink) {
      StreamInfo info = NewDescription();
      std::vector<VideoProfileInfo> profiles;
      FillStreamInfo(it->second, info, profiles);
      sink->onStreamRemove(info, 0);
      NotifyUserUnpublish(info, 0);
      if (std::shared_ptr<RoomFrameTraces> traces =
              GetRoomFrameTraces(context_, room_id_, user_id_)) {
        if (RecvFrameTrace* trace = traces->FindRecvFrameTrace(room_id_, session_id_,
                                                               it->second.user_id,
                                                               it->second.screen)) {
          trace->SetStreamId(std::string());
        }
      }
    }
    OnAVSyncStreamRemoved(it->second);
    it = remote_streams_.erase(it);
  }
}

// ----- pushes -----

void RTCRoom::ReportStreamPush(int32_t kind, int32_t code, const std::string& raw,
                               const std::string& stream_id, const std::string& stream_user_id,
                               bool screen, const std::string& pc_session_id,
                               const std::string& audio_session_id, const std::string& key) {
  SignalingReport report;
  report.key = key.empty() ? SessionKey() : key;
  report.code = code;
  report.message = raw;
  report.signaling_type = kind;
  report.texts[0] = pc_session_id;
  report.texts[1] = stream_id;
  report.texts[2] = stream_user_id;
  report.texts[3] = audio_session_id;
  report.numbers[0] = 1;
  report.numbers[1] = 0;
  report.numbers[3] = screen ? 1 : 0;
  ReportRtcSignaling(context_, report);
}

void RTCRoom::OnSignalingStreamAddEvent(const signaling::OnAddStreamEvent& push) {
  const signaling::StreamInfo& d = push.stream;
  if (room_state_.load() != kRoomStateJoined) {
    ReportStreamPush(22, 9999, push.messageText, d.streamId, d.clientId, d.screen);
    ROOM_LOG(kLogError) << "OnSignalingStreamAddEvent. room_id_" << room_id_ << ", user_id:"
                        << user_id_ << ", session_id:" << session_id_ << " user not in room";
    return;
  }
  ReportStreamPush(22, 0, push.messageText, d.streamId, d.clientId, d.screen);
  ROOM_LOG(kLogInfo) << "OnSignalingStreamAddEvent. room_id_" << room_id_ << ", user_id:"
                     << user_id_ << ", session_id:" << session_id_
                     << ", raw_msg:" << push.messageText << ", stream_id:" << d.streamId;
  const std::vector<signaling::StreamInfo> list{d};
  AddRemoteStreams(list);
  UpdateSubscribeStreams(list, 7);
}

void RTCRoom::OnSignalingStreamAddListEvent(const signaling::OnAddStreamListEvent& push) {
  if (room_state_.load() != kRoomStateJoined) {
    ReportStreamPush(22, 9999, push.messageText, "", "", false);
    ROOM_LOG(kLogError) << "OnSignalingStreamAddListEvent. room_id_" << room_id_ << ", user_id:"
                        << user_id_ << ", session_id:" << session_id_ << " user not in room";
    return;
  }
  ReportStreamPush(22, 0, push.messageText, "", "", false);
  ROOM_LOG(kLogInfo) << "OnSignalingStreamAddListEvent. room_id_" << room_id_ << ", user_id:"
                     << user_id_ << ", session_id:" << session_id_
                     << ", raw_msg:" << push.messageText;
  AddRemoteStreams(push.streamList);
  UpdateSubscribeStreams(push.streamList, 7);
}

void RTCRoom::OnSignalingStreamPushEvent(const signaling::OnPushStreamEvent& push) {
  const signaling::StreamInfo& d = push.stream;
  ROOM_LOG(kLogInfo) << "OnSignalingStreamPushEvent. room_id_" << room_id_ << ", user_id:"
                     << user_id_ << ", session_id:" << session_id_
                     << ", message:" << push.messageText << ", stream_id" << d.streamId
                     << ", uid:" << d.clientId;
  const bool ignored = room_state_.load() != kRoomStateJoined || push.messageText.empty();
  ReportStreamPush(23, ignored ? 9999 : 0, push.messageText, d.streamId, d.clientId, d.screen,
                   push.eventSessionId);
  if (ignored) return;
  AddRemoteStreams({d});
  StreamSubscriber* subscriber = CreateSubscriber(d.streamId);
  if (!subscriber) return;
  RemoteStreamRecord* record = FindRemoteStreamOfUser(
      d.clientId == user_id_ ? user_id_ + "_self" : d.clientId, d.screen);
  const SubscribeConfiguration config =
      subscribe_config_storage_.GetSubscribeConfig(d.clientId, d.screen, record);
  subscriber->OnSignalingPushStream(3, config, push.relayMessage, push.eventSessionId);
}

void RTCRoom::OnSignalingStreamRemoveEvent(const signaling::OnRemoveStreamEvent& push) {
  ReportStreamPush(24, 0, push.messageText, push.streamId, push.clientId, false);
  ROOM_LOG(kLogInfo) << "OnSignalingStreamRemoveEvent. room_id_" << room_id_ << ", user_id:"
                     << user_id_ << ", session_id:" << session_id_
                     << ", raw_msg:" << push.messageText << ", stream_id:" << push.streamId
                     << ", uid:" << push.clientId;
  RemoveRemoteStreams({{push.streamId, push.clientId, push.message}});
}

void RTCRoom::OnSignalingStreamRemoveListEvent(const signaling::OnRemoveStreamListEvent& push) {
  ReportStreamPush(24, 0, push.messageText, "", "", false);
  ROOM_LOG(kLogInfo) << "OnSignalingStreamRemoveListEvent. room_id_" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_
                     << ", raw_msg:" << push.messageText;
  std::vector<StreamRemoval> entries;
  for (const signaling::RemovedStreamInfo& s : push.streamList) {
    entries.push_back({s.streamId, s.clientId, s.message});
  }
  RemoveRemoteStreams(entries);
}

void RTCRoom::OnSignalingStreamAttrUpdateEvent(
    const signaling::OnUpdateStreamAttributesEvent& push) {
  auto it = remote_streams_.find(push.streamId);
  ReportStreamPush(29, 0, push.messageText, push.streamId, "",
                   it != remote_streams_.end() && it->second.screen);
  ROOM_LOG(kLogInfo) << "OnSignalingStreamAttrUpdateEvent. room_id_" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_
                     << ", stream_id:" << push.streamId;
  if (push.streamId.empty()) {
    ROOM_LOG(kLogError) << "OnSignalingStreamAttrUpdateEvent. room_id_" << room_id_
                        << ", user_id:" << user_id_ << ", session_id:" << session_id_
                        << ", stream_id empty";
    return;
  }
  if (it == remote_streams_.end()) {
    ROOM_LOG(kLogError) << "OnSignalingStreamAttrUpdateEvent room_id_" << room_id_
                        << ", user_id:" << user_id_ << ", session_id:" << session_id_
                        << ", stream_id:" << push.streamId << "can't find stream";
    return;
  }
  RemoteStreamRecord& record = it->second;
  if (push.audioSyncClientId != record.audio_sync_client_id) {
    RemoteStreamRecord changed = record;
    changed.audio_sync_client_id = push.audioSyncClientId;
    UpdateAVSyncForRecord(changed);
    // A claim that lost a conflict stays empty.
    record.audio_sync_client_id = changed.audio_sync_client_id;
  }
  const bool gate = record.user_id != user_id_ + "_self" ||
                    subscribe_config_storage_.subscribe_local_stream();
  if (gate) {
    std::shared_ptr<RoomEventSink> sink = event_sink_.lock();
    const bool audio_callbacks =
        sink && (enable_mutlichat_config_ == 0 || (join_option_flags_ & 8) != 0);
    const char* uid = record.user_id.c_str();
    bool audio_changed = false;
    bool video_changed = false;
    if (push.audiostream != -1 && (push.audiostream == 1) != record.audio_stream) {
      record.audio_stream = push.audiostream == 1;
      if (audio_callbacks) {
        if (!record.screen) sink->OnUserMuteAudio(uid, push.audiostream != 1 ? 1 : 0);
        audio_changed = true;
      }
    }
    if (!record.screen) {
      if (push.extaudio != -1) record.external_audio = push.extaudio == 1;
      if (push.extvideo != -1) record.external_video = push.extvideo == 1;
      if (push.localaudio != -1 && (push.localaudio == 1) != record.local_audio) {
        record.local_audio = push.localaudio == 1;
        if (audio_callbacks) {
          sink->OnUserEnableLocalAudio(uid, record.local_audio);
          if (!record.external_audio) {
            if (record.local_audio) {
              sink->OnUserStartAudioCapture(uid);
            } else {
              sink->OnUserStopAudioCapture(uid);
            }
          }
        }
      }
      if (media_state_notifier_) {
        media_state_notifier_->OnRemoteMuteAudio(record.user_id, record.stream_id,
                                                 !(record.audio_stream && record.local_audio));
      }
    }
    if (push.videostream != -1 && (push.videostream == 1) != record.video_stream) {
      record.video_stream = push.videostream == 1;
      if (sink) {
        if (!record.screen) sink->OnUserMuteVideo(uid, push.videostream != 1 ? 1 : 0);
        video_changed = true;
      }
    }
    if (!record.screen) {
      if (push.localvideo != -1 && (push.localvideo == 1) != record.local_video) {
        record.local_video = push.localvideo == 1;
        if (sink) {
          sink->OnUserEnableLocalVideo(uid, record.local_video);
          if (!record.external_video) {
            if (record.local_video) {
              sink->OnUserStartVideoCapture(uid);
            } else {
              sink->OnUserStopVideoCapture(uid);
            }
          }
        }
      }
      if (push.firstFrameSessionId != -1) record.first_frame_session_id = push.firstFrameSessionId;
      if (media_state_notifier_) {
        media_state_notifier_->OnRemoteMuteVideo(record.user_id, record.stream_id,
                                                 !(record.video_stream && record.local_video));
      }
      RecvTraceAttributes attributes;
      attributes.start_ms = GetHalfRtt() + push.elapse;
      attributes.first_frame_session_id = record.first_frame_session_id;
      attributes.audio_stream = record.audio_stream;
      attributes.local_audio = record.local_audio;
      attributes.video_stream = record.video_stream;
      attributes.local_video = record.local_video;
      // External media is captured while its local switch is on.
      attributes.external_audio = record.external_audio;
      attributes.external_audio_capturing = record.local_audio;
      attributes.external_video = record.external_video;
      attributes.external_video_capturing = record.local_video;
      WithRecvTrace(record.user_id, false,
                    [&](RecvFrameTrace& trace) { trace.SetAttributes(attributes); });
    }
    if (audio_changed || video_changed) {
      StreamInfo info = NewDescription();
      std::vector<VideoProfileInfo> profiles;
      FillStreamInfo(record, info, profiles);
      NotifyUserPublish(audio_changed && video_changed ? 3 : (video_changed ? 2 : 1), info);
    }
  }
  if (StreamSubscriber* subscriber = FindSubscriber(push.streamId)) {
    subscriber->UpdateStreamArribute(record);
  }
}

void RTCRoom::OnSignalingStreamChannelChangeEvent(
    const signaling::OnStreamChannelChangeEvent& push) {
  ROOM_LOG(kLogInfo) << "OnSignalingStreamChannelChangeEvent. room_id_" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_
                     << ", message:" << push.messageText << ", stream_id:" << push.streamId
                     << ", uid:" << push.clientId;
  bool screen = false;
  auto it = remote_streams_.find(push.streamId);
  if (it != remote_streams_.end()) {
    it->second.channel_name = push.channelName;
    screen = it->second.screen;
  }
  if (StreamSubscriber* subscriber = FindSubscriber(push.streamId)) {
    subscriber->SetChannelName(push.channelName);
  }
  ReportStreamPush(39, 0, push.messageText, "", push.clientId, screen, "", "", room_id_);
  BusEvent event(kBusEventRoomCallbackDirect, VD_FROM_HERE);
  event.AddArg("callback_name", MakeBusArg(CallbackId{kOnUpdateUserChannelId}))
      .AddArg("user_id", MakeBusArg(push.clientId))
      .AddArg("channel_name", MakeBusArg(push.channelName));
  event.Post(context_);
}

void RTCRoom::OnSignalingStreamFailEvent(const signaling::StreamFailedEvent& push) {
  if (push.streamId.empty() || push.type.empty() || push.eventSessionId.empty()) {
    ROOM_LOG(kLogError) << "OnSignalingStreamFailEvent. event empty";
    return;
  }
  ROOM_LOG(kLogError) << "OnSignalingStreamFailEvent. room_id_" << room_id_ << ", user_id:"
                      << user_id_ << ", session_id:" << session_id_
                      << ", stream_id:" << push.streamId;
  AbstractStream* stream = nullptr;
  if (push.type == "publish") {
    if (main_publisher_ && main_publisher_->stream_id() == push.streamId) {
      stream = main_publisher_.get();
    } else if (screen_publisher_ && screen_publisher_->stream_id() == push.streamId) {
      stream = screen_publisher_.get();
    }
  } else if (push.type == "subscribe") {
    stream = FindSubscriber(push.streamId);
  }
  if (stream && stream->event_session_id() == push.eventSessionId) {
    stream->OnSignalingStreamFailEvent(push);
  }
}

void RTCRoom::OnSignalingStreamControlMessageEvent(
    const signaling::StreamControlMessageEvent& push) {
  ReportStreamPush(59, 0, push.messageText, "", "", false);
  ROOM_LOG(kLogInfo) << "OnSignalingStreamControlMessageEvent. room_id_" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_
                     << ", raw_msg:" << push.messageText;
  HandleOnUnpublish();
}

void RTCRoom::OnSignalingTrackPushEvent(const signaling::OnPushTrackEvent& push) {
  const bool ignored = room_state_.load() != kRoomStateJoined || push.messageText.empty();
  StreamSubscriber* subscriber = FindSubscriber(push.stream.streamId);
  std::string pc_session = push.eventSessionId;
  if (subscriber && !subscriber->event_session_id().empty()) {
    pc_session = subscriber->event_session_id();
  }
  ReportStreamPush(25, ignored ? 9999 : 0, push.messageText, push.stream.streamId,
                   push.stream.clientId, push.stream.screen, pc_session, push.eventSessionId);
  if (ignored || !subscribe_strategy_) return;
  subscribe_strategy_->OnSignalingTrackPushEvent(this, push);
}

void RTCRoom::OnSignalingTrackRemoveEvent(const signaling::OnRemoveTrackEvent& push) {
  const bool ignored = room_state_.load() != kRoomStateJoined || push.messageText.empty();
  StreamSubscriber* subscriber = FindSubscriber(push.streamId);
  ReportStreamPush(26, ignored ? 9999 : 0, push.messageText, push.streamId, push.clientId,
                   subscriber && subscriber->is_screen(),
                   subscriber ? subscriber->event_session_id() : std::string(),
                   subscriber ? subscriber->audio_session_id() : std::string());
  if (ignored || !subscribe_strategy_) return;
  subscribe_strategy_->OnSignalingTrackRemoveEvent(this, push);
}

// ----- stream acknowledgements -----

void RTCRoom::OnSignalingPublishAck(const signaling::PublishAck& ack,
                                    const signaling::SignalingRequestBase& request) {
  if (screen_publisher_ && screen_publisher_->event_session_id() == request.eventSessionId) {
    ROOM_LOG(kLogInfo) << "OnSignalingPublishAck. screen, room_id:" << room_id_
                       << ", event_session_id:" << request.eventSessionId;
    screen_publisher_->OnSignalingPublishAck(ack, request);
    return;
  }
  if (main_publisher_ && main_publisher_->event_session_id() == request.eventSessionId) {
    main_publisher_->OnSignalingPublishAck(ack, request);
    if (ack.code == 200) {
      if (std::shared_ptr<RoomPublishRegistry> registry = publish_registry_.lock()) {
        registry->NotifyLocalPublisherCreate(room_id_.c_str());
      }
    }
  }
}

void RTCRoom::OnSignalingSubscribeAck(const signaling::SubscribeAck& ack,
                                      const signaling::SignalingRequestBase& request) {
  const auto* sub = dynamic_cast<const signaling::SubscribeRequest*>(&request);
  if (!sub) return;
  if (StreamSubscriber* subscriber = FindSubscriber(sub->streamId)) {
    subscriber->OnSignalingSubscribeAck(ack, request);
  }
}

void RTCRoom::OnSignalingUnSubscribeAck(const signaling::UnsubscribeAck& ack,
                                        const signaling::SignalingRequestBase& request) {
  const auto* unsub = dynamic_cast<const signaling::UnsubscribeRequest*>(&request);
  if (!unsub) return;
  if (StreamSubscriber* subscriber = FindSubscriber(unsub->streamId)) {
    subscriber->OnSignalingUnSubscribeAck(ack, request);
  }
}

void RTCRoom::OnSignalingUpdateSubAck(const signaling::UpdateSubscribeAck& ack,
                                      const signaling::SignalingRequestBase& request) {
  const auto* update = dynamic_cast<const signaling::UpdateSubscribeRequest*>(&request);
  if (!update || update->streamList.empty()) return;
  if (StreamSubscriber* subscriber = FindSubscriber(update->streamList.front())) {
    subscriber->OnSignalingUpdateSubAck(ack, request);
  }
}

void RTCRoom::OnSignalingUnPublishAck(const signaling::UnpublishAck& ack,
                                      const signaling::SignalingRequestBase& request) {
  if (main_publisher_) main_publisher_->OnSignalingUnPublishAck(ack, request);
}

void RTCRoom::OnSignalingUpdateStreamAttrAck(const signaling::UpdateStreamAttributesAck& ack,
                                             const signaling::SignalingRequestBase& request) {
  for (StreamPublisher* publisher : {main_publisher_.get(), screen_publisher_.get()}) {
    if (publisher && publisher->event_session_id() == request.eventSessionId) {
      publisher->OnSignalingUpdateStreamAttrAck(ack, request);
    }
  }
}

void RTCRoom::OnSignalingUpdatePubStreamChannelAck(
    const signaling::UpdatePublishStreamChannelAck& ack,
    const signaling::SignalingRequestBase& request) {
  for (StreamPublisher* publisher : {main_publisher_.get(), screen_publisher_.get()}) {
    if (publisher && publisher->event_session_id() == request.eventSessionId) {
      publisher->OnSignalingUpdatePubStreamChannelAck(ack, request);
    }
  }
}

void RTCRoom::OnSignalingUpdateSubStreamChannelAck(
    const signaling::UpdateSubscribeStreamChannelAck& ack, const signaling::SignalingRequestBase&) {
  SignalingReport report;
  report.key = room_id_;
  report.message = ack.messageText;
  report.signaling_type = 38;
  report.texts[2] = user_id_;
  report.numbers[0] = 1;
  ReportRtcSignaling(context_, report);
}

}  // namespace vedodado

#undef ROOM_LOG
