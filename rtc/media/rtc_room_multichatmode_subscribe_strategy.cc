#include "rtc/media/rtc_room_multichatmode_subscribe_strategy.h"

#include <utility>
#include <vector>

#include "rtc/media/room_stream_objects.h"
#include "rtc/media/rtc_room.h"
#include "rtc/signaling/signaling_pushes.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {
constexpr char kRtcRoomMultichatmodeSubscribeStrategyTag[] = "Room";
}  // namespace

// Function-local statics: their first-use construction is thread-safe.
DefaultSubscribeStrategy* DefaultSubscribeStrategy::GetInstance() {
  static DefaultSubscribeStrategy* instance = new DefaultSubscribeStrategy();
  return instance;
}

MultiChatModeSubscribeStrategy* MultiChatModeSubscribeStrategy::GetInstance() {
  static MultiChatModeSubscribeStrategy* instance = new MultiChatModeSubscribeStrategy();
  return instance;
}

// ----- default -----

void DefaultSubscribeStrategy::SubscribeStreamById(RTCRoom* room, const std::string& stream_id,
                                                   int32_t reason) {
  if (!room) return;
  if (const RemoteStreamRecord* record = room->FindRemoteStream(stream_id)) {
    SubscribeRecord(room, *record, reason);
  }
}

void DefaultSubscribeStrategy::ResubscribeUserStream(RTCRoom* room, const std::string& user_id,
                                                     bool is_screen, int32_t reason) {
  if (!room) return;
  if (const RemoteStreamRecord* record = room->FindRemoteStreamOfUser(user_id, is_screen)) {
    SubscribeRecord(room, *record, reason);
  }
}

void DefaultSubscribeStrategy::ApplyUserStreamFlags(RTCRoom* room, const std::string& user_id,
                                                    bool is_screen, int32_t reason) {
  if (!room) return;
  const RemoteStreamRecord* record = room->FindRemoteStreamOfUser(user_id, is_screen);
  if (!record) return;
  if (record->WantsMedia()) {
    SubscribeRecord(room, *record, reason);
  } else {
    UnsubscribeRecord(room, record->stream_id);
  }
}

void DefaultSubscribeStrategy::UnsubscribeStreamById(RTCRoom* room, const std::string& stream_id,
                                                     bool force) {
  if (!room) return;
  const RemoteStreamRecord* record = room->FindRemoteStream(stream_id);
  if (!force) {
    if (!record) return;
    if (record->WantsMedia()) {
      SubscribeRecord(room, *record, 2);
      return;
    }
  }
  UnsubscribeRecord(room, stream_id);
}

void DefaultSubscribeStrategy::SubscribeRecord(RTCRoom* room, const RemoteStreamRecord& source,
                                               int32_t reason) {
  if (!room) return;
  // The room's tables may change below; work on a copy.
  const RemoteStreamRecord record = source;
  const SubscribeConfiguration config =
      room->GetSubscribeConfig(record.user_id, record.screen, &record);
  if (StreamSubscriber* subscriber = room->FindSubscriber(record.stream_id)) {
    subscriber->UpdateSubscribeConfig(config);
    room->TraceRemoteMediaFlags(subscriber->user_id(), subscriber->is_screen(), config);
  } else if (record.WantsMedia()) {
    if (StreamSubscriber* created = room->CreateSubscriber(record.stream_id)) {
      created->Subscribe(config, 3);
      room->TraceRemoteStreamElapse(record, config, created, reason, false);
    }
  }
  room->ForwardToVolumeScaler(1);
}

void DefaultSubscribeStrategy::UnsubscribeRecord(RTCRoom* room, const std::string& stream_id) {
  if (!room) return;
  if (StreamSubscriber* subscriber = room->FindSubscriber(stream_id)) {
    room->TraceRemoteUnsubscribed(subscriber->user_id(), subscriber->is_screen());
    room->RemoveSubscriber(subscriber, true, true);
  }
}

void DefaultSubscribeStrategy::ApplySubscriberConfig(RTCRoom* room, StreamSubscriber* subscriber) {
  if (!room || !subscriber) return;
  const RemoteStreamRecord* record = room->FindRemoteStream(subscriber->stream_id());
  const SubscribeConfiguration config =
      room->GetSubscribeConfig(subscriber->user_id(), subscriber->is_screen(), record);
  subscriber->UpdateSubscribeConfig(config);
  room->TraceRemoteMediaFlags(subscriber->user_id(), subscriber->is_screen(), config);
  if (record) room->NotifySubscribedMedia(*record, config);
}

// ----- multi-chat -----

void MultiChatModeSubscribeStrategy::ApplyAudioChoice(SubscribeConfiguration& config,
                                                      StreamSubscriber* subscriber) {
  if (!subscriber || !subscriber->has_audio_track()) return;
  subscriber->EnableAudioTrack(config.sub_audio);
  config.sub_audio = true;
}

void MultiChatModeSubscribeStrategy::SubscribeStreamById(RTCRoom* room,
                                                         const std::string& stream_id,
                                                         int32_t reason) {
  if (!room) return;
  const RemoteStreamRecord* record = room->FindRemoteStream(stream_id);
  if (!record) return;
  if (record->subscribe_video) {
    SubscribeRecord(room, *record, reason);
  } else {
    UnsubscribeStreamById(room, stream_id, false);
  }
}

void MultiChatModeSubscribeStrategy::ResubscribeUserStream(RTCRoom* room,
                                                           const std::string& user_id,
                                                           bool is_screen, int32_t reason) {
  if (!room) return;
  if (const RemoteStreamRecord* record = room->FindRemoteStreamOfUser(user_id, is_screen)) {
    if (record->subscribe_video) {
      SubscribeRecord(room, *record, reason);
    } else {
      UnsubscribeStreamById(room, record->stream_id, false);
    }
    return;
  }
  StreamSubscriber* subscriber = room->FindSubscriberOfUser(user_id, is_screen);
  if (!subscriber) return;
  SubscribeConfiguration config =
      room->GetSubscribeConfig(user_id, is_screen, &subscriber->record());
  ApplyAudioChoice(config, subscriber);
  subscriber->UpdateSubscribeConfig(config);
}

void MultiChatModeSubscribeStrategy::ApplyUserStreamFlags(RTCRoom* room,
                                                          const std::string& user_id,
                                                          bool is_screen, int32_t reason) {
  ResubscribeUserStream(room, user_id, is_screen, reason);
}

void MultiChatModeSubscribeStrategy::UnsubscribeStreamById(RTCRoom* room,
                                                           const std::string& stream_id,
                                                           bool force) {
  if (!room) return;
  StreamSubscriber* subscriber = room->FindSubscriber(stream_id);
  if (!subscriber) return;
  const RemoteStreamRecord* record =
      room->FindRemoteStreamOfUser(subscriber->user_id(), subscriber->is_screen());
  if (force || (record && !record->subscribe_video)) {
    const int32_t bits = subscriber->media_bits();
    if ((bits & 1) == 0) {
      room->TraceRemoteUnsubscribed(subscriber->user_id(), subscriber->is_screen());
      room->RemoveSubscriber(subscriber, true, true);
      return;
    }
    if (bits == 3) {
      room->TraceRemoteVideoMuted(subscriber->user_id(), subscriber->is_screen());
      subscriber->RemoveVideoTrack();
    }
  }
  SubscribeConfiguration config = room->GetSubscribeConfig(
      subscriber->user_id(), subscriber->is_screen(), record ? record : &subscriber->record());
  ApplyAudioChoice(config, subscriber);
  subscriber->UpdateSubscribeConfig(config);
}

void MultiChatModeSubscribeStrategy::SubscribeRecord(RTCRoom* room,
                                                     const RemoteStreamRecord& source,
                                                     int32_t reason) {
  if (!room) return;
  const RemoteStreamRecord record = source;
  SubscribeConfiguration config = room->GetSubscribeConfig(record.user_id, record.screen, &record);
  if (StreamSubscriber* subscriber = room->FindSubscriber(record.stream_id)) {
    ApplyAudioChoice(config, subscriber);
    if ((subscriber->media_bits() & 2) != 0 || !record.subscribe_video) {
      subscriber->UpdateSubscribeConfig(config);
    } else {
      subscriber->AddVideoTrack(config, room->sdp_offer());
    }
    room->TraceRemoteMediaFlags(subscriber->user_id(), subscriber->is_screen(), config);
  } else if (record.subscribe_video) {
    if (StreamSubscriber* created = room->CreateSubscriber(record.stream_id)) {
      ApplyAudioChoice(config, created);
      created->Subscribe(config, 2);
      room->TraceRemoteStreamElapse(record, config, created, reason, true);
    }
  }
  room->ForwardToVolumeScaler(1);
}

void MultiChatModeSubscribeStrategy::ApplySubscriberConfig(RTCRoom* room,
                                                           StreamSubscriber* subscriber) {
  if (!room || !subscriber) return;
  const RemoteStreamRecord* record = room->FindRemoteStream(subscriber->stream_id());
  SubscribeConfiguration config = room->GetSubscribeConfig(
      subscriber->user_id(), subscriber->is_screen(), record ? record : &subscriber->record());
  ApplyAudioChoice(config, subscriber);
  subscriber->UpdateSubscribeConfig(config);
  if (!record) return;
  room->TraceRemoteMediaFlags(subscriber->user_id(), subscriber->is_screen(), config);
  room->NotifySubscribedMedia(*record, config);
}

void MultiChatModeSubscribeStrategy::RecheckAllSubscriptions(RTCRoom* room) {
  if (!room) return;
  // Collected first: the calls may remove subscribers.
  const std::vector<std::string> ids = room->SubscriberStreamIds();
  for (const std::string& id : ids) UnsubscribeStreamById(room, id, false);
}

void MultiChatModeSubscribeStrategy::OnSignalingTrackPushEvent(
    RTCRoom* room, const signaling::OnPushTrackEvent& push) {
  if (!room) return;
  const signaling::StreamInfo& descriptor = push.stream;
  VD_LOG_TAG(kLogInfo, kRtcRoomMultichatmodeSubscribeStrategyTag) << "MultiChat::OnSignalingTrackPushEvent, stream_id:"
                             << descriptor.streamId << ", stream_user_id:" << descriptor.clientId
                             << ", is_screen:" << (descriptor.screen ? 1 : 0);
  // The track is taken as audio whatever its "trackType" says.
  RemoteStreamRecord announced = RecordFromDescriptor(descriptor);
  room->UpdateAVSyncForRecord(announced);
  if (StreamSubscriber* subscriber = room->FindSubscriber(descriptor.streamId)) {
    subscriber->OnSignalingAddSubTrack(1, push.relayMessage, push.eventSessionId);
    room->TraceRemoteAudioTrack(subscriber->user_id(), subscriber->is_screen(), true);
    return;
  }
  RemoteStreamRecord record;
  if (const RemoteStreamRecord* known = room->FindRemoteStream(descriptor.streamId)) {
    record = *known;
  } else {
    record = std::move(announced);
    room->DecideAutoSubscribe(record);
  }
  StreamSubscriber* created = room->CreateSubscriberForRecord(record);
  if (!created) return;
  SubscribeConfiguration config = room->GetSubscribeConfig(record.user_id, record.screen, &record);
  ApplyAudioChoice(config, created);
  room->TraceRemoteStreamElapse(record, config, record.screen ? nullptr : created, 3, true);
  created->OnSignalingPushStream(1, config, push.relayMessage, push.eventSessionId);
}

void MultiChatModeSubscribeStrategy::OnSignalingTrackRemoveEvent(
    RTCRoom* room, const signaling::OnRemoveTrackEvent& push) {
  if (!room) return;
  VD_LOG_TAG(kLogInfo, kRtcRoomMultichatmodeSubscribeStrategyTag) << "MultiChat::OnSignalingTrackRemoveEvent, stream_id:"
                             << push.streamId << ", stream_user_id:" << push.clientId;
  StreamSubscriber* subscriber = room->FindSubscriber(push.streamId);
  if (!subscriber) return;
  room->TraceRemoteAudioTrack(subscriber->user_id(), subscriber->is_screen(), false);
  room->OnAVSyncStreamRemoved(subscriber->record());
  if ((subscriber->media_bits() & 2) != 0) {
    subscriber->OnSignalingRemoveSubTrack(1, push.relayMessage);
  } else {
    room->TraceRemoteDetach(subscriber->user_id(), subscriber->is_screen());
    room->RemoveSubscriber(subscriber, false, true);
  }
}

}  // namespace vedodado
