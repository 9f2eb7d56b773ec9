// RTCRoom: subscribing to remote streams and the subscriber objects.
#include <algorithm>
#include <limits>
#include <utility>

#include "rtc/engine/room_event_sink.h"
#include "rtc/media/room_media_state_notifier.h"
#include "rtc/media/rtc_room.h"
#include "rtc/media/rtc_room_multichatmode_subscribe_strategy.h"
#include "rtc/media/rtc_room_requests.h"
#include "rtc/signaling/signaling_requests.h"
#include "rtc/util/rtc_event_reports.h"
#include "rtc/util/rtc_room_utils.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {
namespace {
constexpr char kRtcRoomSubscribeTag[] = "Room";
#define ROOM_LOG(level) VD_LOG_TAG(level, kRtcRoomSubscribeTag)
}  // namespace

// ----- lookups -----

RemoteStreamRecord* RTCRoom::FindRemoteStream(const std::string& stream_id) {
  auto it = remote_streams_.find(stream_id);
  return it == remote_streams_.end() ? nullptr : &it->second;
}

RemoteStreamRecord* RTCRoom::FindRemoteStreamOfUser(const std::string& user_id, bool is_screen) {
  for (auto& [id, record] : remote_streams_) {
    if (record.user_id == user_id && record.screen == is_screen) return &record;
  }
  return nullptr;
}

SubscribeConfiguration RTCRoom::GetSubscribeConfig(const std::string& user_id, bool is_screen,
                                                   const RemoteStreamRecord* record) const {
  return subscribe_config_storage_.GetSubscribeConfig(user_id, is_screen, record);
}

StreamSubscriber* RTCRoom::FindSubscriberOfUser(const std::string& user_id, bool is_screen) {
  for (auto& [id, subscriber] : subscribers_) {
    if (subscriber->user_id() == user_id && subscriber->is_screen() == is_screen) {
      return subscriber.get();
    }
  }
  return nullptr;
}

StreamSubscriber* RTCRoom::FindSubscriber(const std::string& stream_id) {
  auto it = subscribers_.find(stream_id);
  return it == subscribers_.end() ? nullptr : it->second.get();
}

RemoteStreamRecord* RTCRoom::FindRecordOfUser(const std::string& user_id, bool is_screen) {
  if (RemoteStreamRecord* record = FindRemoteStreamOfUser(user_id, is_screen)) return record;
  if (StreamSubscriber* subscriber = FindSubscriberOfUser(user_id, is_screen)) {
    return &subscriber->record();
  }
  return nullptr;
}

std::string RTCRoom::FindStreamIdOfUser(const std::string& user_id, bool is_screen) const {
  const std::string key = user_id == user_id_ && subscribe_config_storage_.subscribe_local_stream()
                              ? user_id + "_self"
                              : user_id;
  for (const auto& [id, record] : remote_streams_) {
    if (record.user_id == key && record.screen == is_screen) return id;
  }
  return std::string();
}

int32_t RTCRoom::CopyRemoteStreamOfUser(const std::string& user_id, bool is_screen,
                                        RemoteStreamRecord& destination) {
  auto it = remote_streams_.find(FindStreamIdOfUser(user_id, is_screen));
  if (it == remote_streams_.end()) return -1;
  destination = it->second;
  return 0;
}

std::vector<std::string> RTCRoom::SubscriberStreamIds() const {
  std::vector<std::string> ids;
  for (const auto& entry : subscribers_) ids.push_back(entry.first);
  return ids;
}

void RTCRoom::ClearUserSubscribeConfig(const std::string& user_id, bool is_screen) {
  subscribe_config_storage_.ClearUser(user_id, is_screen);
}

// ----- subscriber objects -----

MediaStateObserver* RTCRoom::remote_media_state_tracker() { return media_state_notifier_.get(); }

StreamSubscriber* RTCRoom::CreateSubscriber(const std::string& stream_id) {
  auto it = remote_streams_.find(stream_id);
  if (it == remote_streams_.end()) return nullptr;
  return CreateSubscriberForRecord(it->second);
}

StreamSubscriber* RTCRoom::CreateSubscriberForRecord(const RemoteStreamRecord& record) {
  std::shared_ptr<RoomStreamLayer> layer = GetRoomStreamLayer(context_);
  if (!layer) return nullptr;
  StreamSubscriberParams params;
  params.record = record;
  params.event_sink = event_sink_;
  params.owner = this;
  params.in_room = InStatesJoinSentOrJoined();
  params.stream_flag = record.stream_flag;
  params.subscribe_fallback_option = subscribe_fallback_option_;
  params.ab_test_vid = ab_test_vid_;
  params.user_role = user_role_;
  params.room_id = room_id_;
  params.room_session_id = session_id_;
  params.local_user_id = user_id_;
  std::unique_ptr<StreamSubscriber> subscriber = layer->CreateSubscriber(params);
  if (!subscriber) return nullptr;
  subscriber->SetFallbackOption(subscribe_fallback_option_);
  subscriber->SetJoinConfig(ab_test_vid_);
  subscriber->SetVideoReceiveMode(user_role_);
  std::unique_ptr<StreamSubscriber>& slot = subscribers_[record.stream_id];
  slot = std::move(subscriber);
  LinkAudioSyncStreams(slot->record());
  return slot.get();
}

void RTCRoom::RemoveSubscriber(StreamSubscriber* subscriber, bool send_unsubscribe, bool erase) {
  if (!subscriber) return;
  const std::string stream_id = subscriber->stream_id();
  subscriber->Stop(send_unsubscribe);
  if (std::shared_ptr<RoomStreamLayer> layer = GetRoomStreamLayer(context_)) {
    layer->RemoveRemoteMediaStream(stream_id);
  }
  UnlinkAudioSyncOf(subscriber);
  if (!erase) return;
  auto it = subscribers_.find(stream_id);
  if (it != subscribers_.end() && it->second.get() == subscriber) subscribers_.erase(it);
}

void RTCRoom::CloseAllSubscribers() {
  for (auto& [id, subscriber] : subscribers_) {
    // The trace keeps no pointer to a subscription that goes.
    TraceRemoteDetach(subscriber->user_id(), subscriber->is_screen());
    RemoveSubscriber(subscriber.get(), false, false);
  }
  subscribers_.clear();
}

void RTCRoom::UpdateSubscribeStreams(const std::vector<signaling::StreamInfo>& descriptors,
                                     int32_t reason) {
  for (const signaling::StreamInfo& d : descriptors) {
    ROOM_LOG(kLogInfo) << "UpdateSubscribeStreams, stream_id:" << d.streamId
                       << " , user_id:" << d.clientId << ", is_screen:" << d.screen
                       << ", stream_flag:" << d.attributes.streamFlag;
    std::shared_ptr<RangeAudioCompanion> range = range_audio_.lock();
    const bool range_on = range && range->IsEnabled() && auto_subscribe_audio_;
    // A user out of range is not subscribed while range audio is on.
    if (range_on && !multi_chat_mode_ && !mute_replace_unsub_ &&
        range->VolumeFactor(d.clientId) == 0) {
      continue;
    }
    if (subscribe_strategy_) subscribe_strategy_->SubscribeStreamById(this, d.streamId, reason);
    if (!range_on || remote_users_.count(d.clientId) == 0) continue;
    if (StreamSubscriber* subscriber = FindSubscriber(d.streamId)) {
      if (!subscriber->has_audio_track()) continue;
      const int64_t scaled = static_cast<int64_t>(range->VolumeFactor(d.clientId)) *
                             remote_playback_volume(d.clientId) / 100;
      subscriber->SetAudioPlaybackVolume(static_cast<int32_t>(std::clamp<int64_t>(
          scaled, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
    }
  }
}

// ----- the application's calls -----

void RTCRoom::RaiseWarning(int32_t code) {
  if (std::shared_ptr<RoomEventSink> sink = event_sink_.lock()) {
    sink->onRoomWarning(code);
    sink->OnStreamStateChanged(room_id_.c_str(), user_id_.c_str(), code, "");
  }
}

void RTCRoom::SubscribeStream(const std::string& user_id, const SubscribeConfiguration& config) {
  ROOM_LOG(kLogInfo) << "SubscribeStream room_id:" << room_id_ << ", user_id:" << user_id
                     << ", session_id:" << session_id_ << ", is_screen:" << config.is_screen
                     << ", sub_audio:" << config.sub_audio << ", sub_video:" << config.sub_video
                     << ", video_index:" << config.video_index
                     << ", sub_video_index:" << config.sub_video_index
                     << ", sub_width:" << config.sub_width << ", sub_height:" << config.sub_height;
  if (auto_subscribe_audio_ && auto_subscribe_video_) {
    RaiseWarning(-2010);
    return;
  }
  RemoteStreamRecord* record = FindRecordOfUser(user_id, config.is_screen);
  subscribe_config_storage_.SetStreamConfig(user_id, config.is_screen, config, record);
  if (subscribe_strategy_) {
    subscribe_strategy_->ResubscribeUserStream(this, user_id, config.is_screen, 2);
  }
}

void RTCRoom::SubscribeStream(const std::string& user_id, int32_t media_type) {
  ROOM_LOG(kLogInfo) << "SubscribeStream. user_id:" << user_id << ", MediaStreamType:" << media_type;
  ChangeUserStreamSubscription(user_id, false, media_type, true);
}

void RTCRoom::SubscribeScreen(const std::string& user_id, int32_t media_type) {
  ROOM_LOG(kLogInfo) << "SubscribeStream. user_id:" << user_id << ", MediaStreamType:" << media_type;
  ChangeUserStreamSubscription(user_id, true, media_type, true);
}

void RTCRoom::UnsubscribeStream(const std::string& user_id, int32_t media_type) {
  ROOM_LOG(kLogInfo) << "SubscribeStream. user_id:" << user_id << ", MediaStreamType:" << media_type;
  ChangeUserStreamSubscription(user_id, false, media_type, false);
}

void RTCRoom::UnsubscribeScreen(const std::string& user_id, int32_t media_type) {
  ROOM_LOG(kLogInfo) << "SubscribeStream. user_id:" << user_id << ", MediaStreamType:" << media_type;
  ChangeUserStreamSubscription(user_id, true, media_type, false);
}

void RTCRoom::ChangeUserStreamSubscription(const std::string& user_id, bool is_screen,
                                           int32_t media_type, bool subscribe) {
  RemoteStreamRecord* record = FindRecordOfUser(user_id, is_screen);
  subscribe_config_storage_.ChangeSubscription(user_id, is_screen, media_type, subscribe, record);
  if (subscribe_strategy_) subscribe_strategy_->ApplyUserStreamFlags(this, user_id, is_screen, 2);
}

void RTCRoom::SubscribeUserStream(const std::string& user_id, bool is_screen, int32_t media_type,
                                  int32_t video_index) {
  RemoteStreamRecord* record = FindRecordOfUser(user_id, is_screen);
  subscribe_config_storage_.SubscribeUserStream(user_id, is_screen, media_type, video_index,
                                                record);
  if (subscribe_strategy_) subscribe_strategy_->ApplyUserStreamFlags(this, user_id, is_screen, 2);
}

void RTCRoom::UnsubscribeStream(const std::string& user_id, bool is_screen, bool force) {
  const std::string stream_id = FindStreamIdOfUser(user_id, is_screen);
  ROOM_LOG(kLogInfo) << "UnsubscribeStream. room_id:" << room_id_ << ", user_id:" << user_id_
                     << ", session_id:" << session_id_ << ", is_screen:" << is_screen
                     << ", force_unsub:" << force << ", uid:" << user_id
                     << ", stream_id:" << stream_id;
  subscribe_config_storage_.UnsubscribeStream(user_id, is_screen,
                                              FindRemoteStreamOfUser(user_id, is_screen));
  if (subscribe_strategy_) subscribe_strategy_->UnsubscribeStreamById(this, stream_id, force);
}

void RTCRoom::EnableAutoSubscribe(int32_t audio_mode, int32_t video_mode) {
  ROOM_LOG(kLogInfo) << "EnableAutoSubscribe" << " room_id:" << room_id_ << ", user_id:"
                     << user_id_ << ", session_id:" << session_id_ << ", audio_mode:" << audio_mode
                     << ", video_mode:" << video_mode;
  auto_subscribe_audio_ = audio_mode != 1;
  auto_subscribe_video_ = video_mode != 1;
  subscribe_config_storage_.SetAutoSubscribe(auto_subscribe_audio_, auto_subscribe_video_);
}

void RTCRoom::SetAutoSubFlagAffectScreen(bool affect) {
  ROOM_LOG(kLogInfo) << "SetAutoSubScreenEnabled, affect:" << affect;
  subscribe_config_storage_.SetAutoAffectsScreen(affect);
}

void RTCRoom::EnableSubscribeLocalStream(bool enable) {
  ROOM_LOG(kLogInfo) << "EnableSubscribeLocalStream" << " room_id:" << room_id_
                     << ", user_id:" << user_id_ << ", session_id:" << session_id_
                     << ", enable:" << enable;
  subscribe_config_storage_.SetSubscribeLocalStream(enable, remote_streams_);
  if (!main_publisher_) return;
  const std::string id = main_publisher_->stream_id();
  auto it = remote_streams_.find(id);
  if (enable) {
    if (id.empty() || main_publisher_->stream_flag() != 1 || it == remote_streams_.end() ||
        it->second.stream_flag != 1) {
      return;
    }
    if (subscribe_strategy_) subscribe_strategy_->SubscribeStreamById(this, id, 2);
    it = remote_streams_.find(id);
    if (it == remote_streams_.end()) return;
    if (std::shared_ptr<RoomEventSink> sink = event_sink_.lock()) {
      StreamInfo info;
      info.max_profile.encode_preference = 1;
      std::vector<VideoProfileInfo> profiles;
      FillStreamInfo(it->second, info, profiles);
      sink->onStreamAdd(info);
      NotifyUserPublish(info.has_video && info.has_audio ? 3 : (info.has_video ? 2 : 1), info);
    }
    return;
  }
  if (it == remote_streams_.end()) return;
  if (std::shared_ptr<RoomEventSink> sink = event_sink_.lock()) {
    StreamInfo info;
    info.max_profile.encode_preference = 1;
    std::vector<VideoProfileInfo> profiles;
    FillStreamInfo(it->second, info, profiles);
    sink->onStreamRemove(info, 0);
    NotifyUserUnpublish(info, 0);
  }
  if (subscribe_strategy_) subscribe_strategy_->UnsubscribeStreamById(this, id, true);
}

void RTCRoom::SetSubscribeStreamFlags(const std::vector<int32_t>& flags) {
  bool enable = false;
  for (int32_t flag : flags) enable = enable || flag == 2;
  ROOM_LOG(kLogInfo) << "SetSubscribeStreamFlags. room_id:" << room_id_ << ", user_id:" << user_id_
                     << ", session_id:" << session_id_ << ", enable_docshare:" << enable;
  ChangeDocShareSubscription(enable);
  SendSupportStreamFlags();
}

void RTCRoom::ChangeDocShareSubscription(bool enable) {
  if (enable == subscribe_config_storage_.document_sharing()) return;
  subscribe_config_storage_.SetDocumentSharing(enable, remote_streams_);
  if (enable) {
    SubscribeStreamsWithFlag(2);
  } else {
    UnsubscribeStreamsWithFlag(2);
  }
}

void RTCRoom::SubscribeStreamsWithFlag(int32_t flag) {
  if (flag != 2 || !subscribe_strategy_) return;
  std::vector<std::string> ids;
  for (const auto& [id, record] : remote_streams_) {
    if (record.stream_flag == flag) ids.push_back(id);
  }
  for (const std::string& id : ids) subscribe_strategy_->SubscribeStreamById(this, id, 2);
}

void RTCRoom::UnsubscribeStreamsWithFlag(int32_t flag) {
  std::vector<std::string> ids;
  for (const auto& [id, subscriber] : subscribers_) {
    if (subscriber->stream_flag() == flag) ids.push_back(id);
  }
  if (!subscribe_strategy_) return;
  for (const std::string& id : ids) subscribe_strategy_->UnsubscribeStreamById(this, id, false);
}

void RTCRoom::SendSupportStreamFlags() {
  if (signaling_state_ != 3) return;
  auto request = std::make_shared<signaling::UpdateUserAttributesRequest>();
  request->roomId = room_id_;
  request->sessionId = session_id_;
  request->supportStreamFlags = GetSupportStreamFlags();
  SignalingReport report;
  report.key = SessionKey();
  report.message = request->ToMaskedText();
  report.signaling_type = 17;
  ReportRtcSignaling(context_, report);
  PostSignalingRequest(context_, std::move(request));
}

void RTCRoom::SetSubscribeChannelNames(const std::vector<std::string>& names) {
  const bool changed = names != subscribe_channel_names_;
  ROOM_LOG(kLogInfo) << "SetSubscribeChannelNames. room_id_" << room_id_ << ", user_id:"
                     << user_id_ << ", session_id:" << session_id_
                     << "sub_channel_changed:" << (changed ? 1 : 0);
  if (!changed) return;
  subscribe_channel_names_ = names;
  if (InStatesJoinSentOrJoined()) SendSubscribeChannelUpdate();
}

void RTCRoom::SendSubscribeChannelUpdate() {
  auto request = std::make_shared<signaling::UpdateSubscribeStreamChannelRequest>();
  request->roomId = room_id_;
  request->sessionId = session_id_;
  request->eventSessionId = GenerateRandomId();
  request->subChannels = subscribe_channel_names_;
  SignalingReport report;
  report.key = SessionKey();
  report.message = request->ToMaskedText();
  report.signaling_type = 37;
  ReportRtcSignaling(context_, report);
  PostSignalingRequest(context_, std::move(request));
}

void RTCRoom::SetDefaultRemoteVideoConfig(const RemoteVideoConfig& config) {
  ROOM_LOG(kLogInfo) << "SetRemoteVideoConfig, remote_frame_rate:" << config.framerate
                     << " remote_sub_width:" << config.width
                     << " remote_sub_height:" << config.height;
  subscribe_config_storage_.SetDefaultRemoteVideoConfig(config);
}

void RTCRoom::SwitchToMultiChatStrategy() {
  subscribe_strategy_ = MultiChatModeSubscribeStrategy::GetInstance();
}

void RTCRoom::RelayStreamDrop(const std::string& stream_id) {
  std::shared_ptr<TaskQueue> queue = context_ ? context_->GetWorkerQueue().lock() : nullptr;
  if (!queue) return;
  queue->PostTask(VD_FROM_HERE, MakeGuardedTask(this, [this, stream_id] {
                    if (subscribe_strategy_) {
                      subscribe_strategy_->UnsubscribeStreamById(this, stream_id, true);
                    }
                  }));
}

}  // namespace vedodado

#undef ROOM_LOG
