// Room-level dispatch: callbacks of one room reach the room's handler and
// the video engine's handler, or, for the older and game engines, the
// engine's handler (the user handler).
#include <algorithm>
#include <vector>

#include "corvane/rtc_engine_event_handler.h"
#include "corvane/rtc_room_event_handler.h"
#include "corvane/rtc_stream_observers.h"
#include "corvane/rtc_video_event_handler.h"
#include "rtc/engine/quill_rtc_handler_dispatch.h"
#include "rtc/engine/quill_rtc_handler_manager.h"
#include "rtc/engine/room_event_payloads.h"
#include "rtc/util/api_names.h"
#include "src/vexa/base/quill_basic_log.h"

namespace vedodado {
namespace {

struct RoomReceivers {
  IRtcEngineEventHandler* user = nullptr;  // only without a video handler
  IRTCRoomEventHandler* room = nullptr;    // only with a video handler
  IRTCVideoEventHandler* video = nullptr;
  const char* room_id = "";
};

// Rows with a room handler and a user handler position and alike methods.
template <typename Call>
void ToUserAndRoom(const RoomReceivers& to, Call&& call) {
  if (to.user) call(to.user);
  if (to.room) call(to.room);
}

// Rows with a video handler and a user handler position and alike methods.
template <typename Call>
void ToUserAndVideo(const RoomReceivers& to, Call&& call) {
  if (to.user) call(to.user);
  if (to.video) call(to.video);
}

// The posted count of an array, never beyond the elements it carries.
int CountOf(int32_t posted, size_t available) {
  return static_cast<int>(std::clamp<int64_t>(posted, 0, static_cast<int64_t>(available)));
}

// Callbacks that go only to the observer carried by the event.
bool DeliverObserverRow(int32_t id, CallbackArgs& args) {
  if (id == 58) {  // OnStreamMixingEvent
    ITranscoderObserver* const* observer = args.At<ITranscoderObserver*>(3);
    const int32_t event_type = args.Int(4);
    const std::string task_id = args.NamedText("task_id");
    const int32_t error = args.Int(6);
    const int32_t mix_type = args.Int(7);
    if (args.ok() && *observer) {
      (*observer)->OnStreamMixingEvent(event_type, task_id.c_str(), error, mix_type);
    }
    return true;
  }
  if (id == 59) {  // OnStreamPushEvent
    IPushSingleStreamObserver* const* observer = args.At<IPushSingleStreamObserver*>(3);
    const int32_t event_type = args.Int(4);
    const std::string task_id = args.NamedText("task_id");
    const int32_t error = args.Int(6);
    if (args.ok() && *observer) (*observer)->OnStreamPushEvent(event_type, task_id.c_str(), error);
    return true;
  }
  return false;
}

// Rows of the frequent room callbacks, with the message rows' values from
// `first` on (3 on type 0x10005, 2 on type 0x10007).
bool DeliverMessageRow(int32_t id, size_t first, CallbackArgs& args, const RoomReceivers& to) {
  switch (id) {
    case 44:
    case 47: {
      const char* uid = args.Text(first);
      const char* message = args.Text(first + 1);
      if (!args.ok()) return true;
      ToUserAndRoom(to, [&](auto* h) {
        if (id == 44) {
          h->OnUserMessageReceived(uid, message);
        } else {
          h->OnRoomMessageReceived(uid, message);
        }
      });
      return true;
    }
    case 45:
    case 48: {
      const char* uid = args.Text(first);
      const int32_t size = args.Int(first + 1);
      const uint8_t* message = args.Bytes(first + 2);
      if (!args.ok()) return true;
      ToUserAndRoom(to, [&](auto* h) {
        if (id == 45) {
          h->OnUserBinaryMessageReceived(uid, size, message);
        } else {
          h->OnRoomBinaryMessageReceived(uid, size, message);
        }
      });
      return true;
    }
    case 46:
    case 49: {
      const int64_t msg_id = args.Int64(first);
      const int32_t error = args.Int(first + 1);
      if (!args.ok()) return true;
      ToUserAndRoom(to, [&](auto* h) {
        if (id == 46) {
          h->OnUserMessageSendResult(msg_id, error);
        } else {
          h->OnRoomMessageSendResult(msg_id, error);
        }
      });
      return true;
    }
    default:
      return false;
  }
}

// Rows accepted alike by both room-level types (besides the messages).
bool DeliverSharedRoomRow(int32_t id, CallbackArgs& args, const RoomReceivers& to) {
  switch (id) {
    case 4: {  // OnAudioVolumeIndication, user handler only
      const auto* speakers = args.At<std::vector<SpeakerVolumeRecord>>(3);
      const int32_t number = args.NamedInt("speaker_number");
      const int32_t total = args.NamedInt("total_volume");
      if (!args.ok() || !to.user) return true;
      std::vector<AudioVolumeInfo> infos(speakers->size());
      for (size_t i = 0; i < speakers->size(); ++i) ToPublicVolumeInfo((*speakers)[i], infos[i]);
      to.user->OnAudioVolumeIndication(infos.empty() ? nullptr : infos.data(),
                                       CountOf(number, infos.size()), total);
      return true;
    }
    case 6: {
      const auto* stats = args.At<RoomStatistics>(3);
      if (args.ok()) ToUserAndRoom(to, [&](auto* h) { h->OnRtcStats(stats); });
      return true;
    }
    case 77: {
      const auto* stats = args.At<LocalStreamStatistics>(3);
      if (args.ok()) ToUserAndRoom(to, [&](auto* h) { h->OnLocalStreamStats(stats); });
      return true;
    }
    case 78: {
      const auto* stats = args.At<OwnedRemoteStreamStatistics>(3);
      if (args.ok()) ToUserAndRoom(to, [&](auto* h) { h->OnRemoteStreamStats(&stats->view()); });
      return true;
    }
    default:
      return false;
  }
}

// The rows of type 0x10005.
bool DeliverRoomRow(int32_t id, CallbackArgs& args, const RoomReceivers& to) {
  if (DeliverSharedRoomRow(id, args, to) || DeliverMessageRow(id, 3, args, to) ||
      DeliverObserverRow(id, args)) {
    return true;
  }
  switch (id) {
    case 0:
    case 1: {  // OnRoomStateChanged, OnStreamStateChanged
      const char* room_id = args.Text(3);
      const char* uid = args.Text(4);
      const int32_t state = args.Int(5);
      const char* extra = args.Text(6);
      if (!args.ok()) return true;
      ToUserAndRoom(to, [&](auto* h) {
        if (id == 0) {
          h->OnRoomStateChanged(room_id, uid, state, extra);
        } else {
          h->OnStreamStateChanged(room_id, uid, state, extra);
        }
      });
      return true;
    }
    case 2: {
      const int32_t warn = args.Int(3);
      if (args.ok()) ToUserAndRoom(to, [&](auto* h) { h->OnWarning(warn); });
      return true;
    }
    case 3: {
      const int32_t err = args.Int(3);
      if (args.ok()) ToUserAndRoom(to, [&](auto* h) { h->OnError(err); });
      return true;
    }
    case 5: {
      const auto* stats = args.At<RoomStatistics>(3);
      if (args.ok()) ToUserAndRoom(to, [&](auto* h) { h->OnLeaveRoom(stats); });
      return true;
    }
    case 12: {  // OnUserJoined
      const auto* record = args.At<JoinedUserRecord>(3);
      const int32_t elapsed = args.Int(4);
      if (!args.ok()) return true;
      UserInfo info;
      ToPublicUserInfo(*record, info);
      ToUserAndRoom(to, [&](auto* h) { h->OnUserJoined(&info, elapsed); });
      return true;
    }
    case 13:
    case 15:
    case 16: {  // OnUserLeave, OnMuteAllRemoteAudio, OnMuteAllRemoteVideo
      const char* uid = args.Text(3);
      const int32_t value = args.Int(4);
      if (!args.ok()) return true;
      ToUserAndRoom(to, [&](auto* h) {
        if (id == 13) {
          h->OnUserLeave(uid, value);
        } else if (id == 15) {
          h->OnMuteAllRemoteAudio(uid, value);
        } else {
          h->OnMuteAllRemoteVideo(uid, value);
        }
      });
      return true;
    }
    case 14:
      ToUserAndRoom(to, [&](auto* h) { h->OnTokenWillExpire(); });
      return true;
    case 17:
    case 56: {  // OnUserMuteAudio, OnUserMuteVideo: the video handler gets the room id first
      const char* uid = args.Text(3);
      const int32_t mute = args.Int(4);
      if (!args.ok()) return true;
      if (id == 17) {
        if (to.user) to.user->OnUserMuteAudio(uid, mute);
        if (to.video) to.video->OnUserMuteAudio(to.room_id, uid, mute);
      } else {
        if (to.user) to.user->OnUserMuteVideo(uid, mute);
        if (to.video) to.video->OnUserMuteVideo(to.room_id, uid, mute);
      }
      return true;
    }
    case 18:
    case 57: {  // user handler only
      const char* uid = args.Text(3);
      const bool enabled = args.Bool(4);
      if (!args.ok() || !to.user) return true;
      if (id == 18) {
        to.user->OnUserEnableLocalAudio(uid, enabled);
      } else {
        to.user->OnUserEnableLocalVideo(uid, enabled);
      }
      return true;
    }
    case 21: {
      const int32_t index = args.Int(3);
      if (args.ok()) ToUserAndVideo(to, [&](auto* h) { h->OnFirstLocalAudioFrame(index); });
      return true;
    }
    case 22: {
      const auto* key = args.At<OwnedRemoteStreamKey>(3);
      if (args.ok()) ToUserAndVideo(to, [&](auto* h) { h->OnFirstRemoteAudioFrame(&key->view()); });
      return true;
    }
    case 24:
    case 25: {  // OnStreamRemove, OnStreamAdd
      const auto* record = args.At<StreamRecord>(3);
      const int32_t reason = id == 24 ? args.Int(4) : 0;
      if (!args.ok()) return true;
      StreamInfo info;
      ToPublicStreamInfo(*record, info);
      ToUserAndRoom(to, [&](auto* h) {
        if (id == 24) {
          h->OnStreamRemove(&info, reason);
        } else {
          h->OnStreamAdd(&info);
        }
      });
      return true;
    }
    case 26:
    case 28: {  // onUserPublishStream, onUserPublishScreen
      const char* uid = args.Text(3);
      const int32_t type = args.Int(4);
      if (!args.ok()) return true;
      ToUserAndRoom(to, [&](auto* h) {
        if (id == 26) {
          h->onUserPublishStream(uid, type);
        } else {
          h->onUserPublishScreen(uid, type);
        }
      });
      return true;
    }
    case 27:
    case 29: {  // onUserUnpublishStream, onUserUnpublishScreen
      const char* uid = args.Text(3);
      const int32_t type = args.Int(4);
      const int32_t reason = args.Int(5);
      if (!args.ok()) return true;
      ToUserAndRoom(to, [&](auto* h) {
        if (id == 27) {
          h->onUserUnpublishStream(uid, type, reason);
        } else {
          h->onUserUnpublishScreen(uid, type, reason);
        }
      });
      return true;
    }
    case 30: {
      const int32_t state_code = args.Int(3);
      const char* uid = args.Text(4);
      const auto* info = args.At<SubscribeInfo>(5);
      if (args.ok())
        ToUserAndRoom(to, [&](auto* h) { h->OnStreamSubscribed(state_code, uid, info); });
      return true;
    }
    case 31:
    case 66:
    case 67:
    case 147:
    case 148: {  // a user id and a flag
      const char* uid = args.Text(3);
      const bool flag = args.Bool(4);
      if (!args.ok()) return true;
      ToUserAndRoom(to, [&](auto* h) {
        switch (id) {
          case 31:
            h->OnStreamPublishSucceed(uid, flag);
            break;
          case 66:
            h->OnSubscribe(uid, flag);
            break;
          case 67:
            h->OnUnSubscribe(uid, flag);
            break;
          case 147:
            h->OnAudioStreamBanned(uid, flag);
            break;
          default:
            h->OnVideoStreamBanned(uid, flag);
            break;
        }
      });
      return true;
    }
    case 50: {  // OnFirstLocalVideoFrameCaptured
      const int32_t index = args.NamedInt("index");
      const auto* info = args.Named<VideoFrameInfo>("info");
      if (!args.ok()) return true;
      const VideoFrameInfo copy = *info;
      ToUserAndVideo(to, [&](auto* h) { h->OnFirstLocalVideoFrameCaptured(index, &copy); });
      return true;
    }
    case 51: {
      const int32_t index = args.Int(3);
      const auto* info = args.At<VideoFrameInfo>(4);
      if (args.ok()) ToUserAndVideo(to, [&](auto* h) { h->OnLocalVideoSizeChanged(index, info); });
      return true;
    }
    case 52:
    case 53:
    case 54: {  // remote video size, first decoded and first rendered frames
      const RemoteStreamKey key{args.Text(3), args.Text(4), args.Int(5)};
      const auto* info = args.At<VideoFrameInfo>(6);
      if (!args.ok()) return true;
      const VideoFrameInfo copy = *info;
      ToUserAndVideo(to, [&](auto* h) {
        if (id == 52) {
          h->OnRemoteVideoSizeChanged(&key, info);
        } else if (id == 53) {
          h->OnFirstRemoteVideoFrameDecoded(&key, &copy);
        } else {
          h->OnFirstRemoteVideoFrameRendered(&key, &copy);
        }
      });
      return true;
    }
    case 62: {
      const int32_t state = args.Int(3);
      const int32_t error = args.Int(4);
      if (args.ok())
        ToUserAndVideo(to, [&](auto* h) { h->OnLocalAudioStateChanged(state, error); });
      return true;
    }
    case 63: {
      const auto* key = args.At<OwnedRemoteStreamKey>(3);
      const int32_t state = args.Int(4);
      const int32_t reason = args.Int(5);
      if (args.ok()) {
        ToUserAndVideo(to,
                       [&](auto* h) { h->OnRemoteAudioStateChanged(&key->view(), state, reason); });
      }
      return true;
    }
    case 64: {
      const int32_t index = args.Int(3);
      const int32_t state = args.Int(4);
      const int32_t error = args.Int(5);
      if (args.ok()) {
        ToUserAndVideo(to, [&](auto* h) { h->OnLocalVideoStateChanged(index, state, error); });
      }
      return true;
    }
    case 65: {
      const RemoteStreamKey key{args.Text(3), args.Text(4), args.Int(5)};
      const int32_t state = args.Int(6);
      const int32_t reason = args.Int(7);
      if (args.ok()) {
        ToUserAndVideo(to, [&](auto* h) { h->OnRemoteVideoStateChanged(&key, state, reason); });
      }
      return true;
    }
    case 68: {
      const auto* event = args.At<OwnedSimulcastFallbackInfo>(3);
      if (args.ok()) {
        ToUserAndVideo(to, [&](auto* h) { h->OnSimulcastSubscribeFallback(&event->view()); });
      }
      return true;
    }
    case 70:
    case 71:
    case 72:
    case 73:
    case 74:
    case 75: {  // frame send and play states; the video handler gets the room id first
      const auto* user = args.At<OwnedUserMetadata>(3);
      const int32_t state = args.Int(4);
      if (!args.ok()) return true;
      const UserMetadata* view = &user->view();
      IRtcEngineEventHandler* u = to.user;
      IRTCVideoEventHandler* v = to.video;
      const char* room = to.room_id;
      switch (id) {
        case 70:
          if (u) u->OnAudioFrameSendStateChanged(view, state);
          if (v) v->OnAudioFrameSendStateChanged(room, view, state);
          break;
        case 71:
          if (u) u->OnVideoFrameSendStateChanged(view, state);
          if (v) v->OnVideoFrameSendStateChanged(room, view, state);
          break;
        case 72:
          if (u) u->OnScreenVideoFrameSendStateChanged(view, state);
          if (v) v->OnScreenVideoFrameSendStateChanged(room, view, state);
          break;
        case 73:
          if (u) u->OnAudioFramePlayStateChanged(view, state);
          if (v) v->OnAudioFramePlayStateChanged(room, view, state);
          break;
        case 74:
          if (u) u->OnVideoFramePlayStateChanged(view, state);
          if (v) v->OnVideoFramePlayStateChanged(room, view, state);
          break;
        default:
          if (u) u->OnScreenVideoFramePlayStateChanged(view, state);
          if (v) v->OnScreenVideoFramePlayStateChanged(room, view, state);
          break;
      }
      return true;
    }
    case 86:
    case 87:
    case 88:
    case 89: {  // capture starts and stops; the video handler gets the room id first
      const char* uid = args.Text(3);
      if (!args.ok()) return true;
      IRtcEngineEventHandler* u = to.user;
      IRTCVideoEventHandler* v = to.video;
      switch (id) {
        case 86:
          if (u) u->OnUserStartAudioCapture(uid);
          if (v) v->OnUserStartAudioCapture(to.room_id, uid);
          break;
        case 87:
          if (u) u->OnUserStopAudioCapture(uid);
          if (v) v->OnUserStopAudioCapture(to.room_id, uid);
          break;
        case 88:
          if (u) u->OnUserStartVideoCapture(uid);
          if (v) v->OnUserStartVideoCapture(to.room_id, uid);
          break;
        default:
          if (u) u->OnUserStopVideoCapture(uid);
          if (v) v->OnUserStopVideoCapture(to.room_id, uid);
          break;
      }
      return true;
    }
    case 98: {  // OnForwardStreamStateChanged
      const auto* records = args.At<std::vector<ForwardStreamStateRecord>>(3);
      const int32_t count = args.NamedInt("info_count");
      if (!args.ok()) return true;
      std::vector<ForwardStreamStateInfo> infos(records->size());
      for (size_t i = 0; i < records->size(); ++i)
        ToPublicForwardStateInfo((*records)[i], infos[i]);
      const ForwardStreamStateInfo* first = infos.empty() ? nullptr : infos.data();
      const int n = CountOf(count, infos.size());
      ToUserAndRoom(to, [&](auto* h) { h->OnForwardStreamStateChanged(first, n); });
      return true;
    }
    case 99: {  // OnForwardStreamEvent
      const auto* records = args.At<std::vector<ForwardStreamEventRecord>>(3);
      const int32_t count = args.NamedInt("info_count");
      if (!args.ok()) return true;
      std::vector<ForwardStreamEventInfo> infos(records->size());
      for (size_t i = 0; i < records->size(); ++i)
        ToPublicForwardEventInfo((*records)[i], infos[i]);
      const ForwardStreamEventInfo* first = infos.empty() ? nullptr : infos.data();
      const int n = CountOf(count, infos.size());
      ToUserAndRoom(to, [&](auto* h) { h->OnForwardStreamEvent(first, n); });
      return true;
    }
    case 104: {
      const auto* key = args.At<OwnedRemoteStreamKey>(3);
      const int32_t event = args.Int(4);
      if (args.ok())
        ToUserAndVideo(to, [&](auto* h) { h->onSEIStreamUpdate(&key->view(), event); });
      return true;
    }
    case 144: {  // OnSEIMessageReceived: the key takes the room id of position 4 first
      const RemoteStreamKey key{args.Text(4), args.Text(3), args.Int(5)};
      const uint8_t* data = args.Bytes(6);
      const int32_t length = args.Int(7);
      if (args.ok()) {
        ToUserAndVideo(to, [&](auto* h) { h->OnSEIMessageReceived(&key, data, length); });
      }
      return true;
    }
    case 145:  // OnMetadataObserverReceived: accepted, nobody is called
      return true;
    case 149:
    case 150: {
      const int32_t value = args.Int(3);
      if (!args.ok()) return true;
      ToUserAndRoom(to, [&](auto* h) {
        if (id == 149) {
          h->OnRoomModeChanged(value);
        } else {
          h->OnAVSyncStateChange(value);
        }
      });
      return true;
    }
    case 156: {  // OnPushPublicStreamResult; the video handler gets the room id first
      const char* stream_id = args.Text(3);
      const int32_t error = args.Int(4);
      if (!args.ok()) return true;
      if (to.user) to.user->OnPushPublicStreamResult(stream_id, error);
      if (to.video) to.video->OnPushPublicStreamResult(to.room_id, stream_id, error);
      return true;
    }
    default:
      return false;
  }
}

// The rows of type 0x10007.
bool DeliverRoomExRow(int32_t id, CallbackArgs& args, const RoomReceivers& to) {
  if (DeliverSharedRoomRow(id, args, to) || DeliverMessageRow(id, 2, args, to)) return true;
  if (id != 11) return false;
  // OnNetworkQuality
  const auto* local = args.At<NetworkQualityRecord>(3);
  const auto* remotes = args.At<std::vector<NetworkQualityRecord>>(4);
  if (!args.ok()) return true;
  const NetworkQualityRecord local_copy = CopyNetworkQuality(*local);
  NetworkQualityStats local_stats;
  ToPublicNetworkQuality(local_copy, local_stats);
  std::vector<NetworkQualityStats> remote_stats(remotes->size());
  for (size_t i = 0; i < remotes->size(); ++i)
    ToPublicNetworkQuality((*remotes)[i], remote_stats[i]);
  const NetworkQualityStats* first = remote_stats.empty() ? nullptr : remote_stats.data();
  const int count = static_cast<int>(remote_stats.size());
  ToUserAndRoom(to, [&](auto* h) { h->OnNetworkQuality(&local_stats, first, count); });
  return true;
}

// Ids that still pass while the echo test runs.
bool PassesEchoTest(int32_t id) { return id == 21 || id == 50 || id == 51 || id == 62 || id == 64; }

}  // namespace

void CallbackDispatcher::DispatchRoomLevel(EventHandlerManager& manager, const BusEvent& event,
                                           bool frequent) {
  const int32_t id = CallbackIdOf(event);
  CallbackArgs args(event);
  const char* room_id = args.Text(1);
  if (!args.ok()) return;
  if (manager.echo_test_running_ && (frequent || !PassesEchoTest(id))) return;

  RWGuard::SharedScope rooms_scope(&manager.room_handlers_guard_);
  RWGuard::SharedScope engine_scope(&manager.engine_handler_guard_);
  RWGuard::SharedScope video_scope(&manager.video_handler_guard_);
  // Local references: the slots may change while a handler runs.
  const EventHandlerManager::VideoHandlerRef video = manager.video_handler_;
  EventHandlerManager::EngineHandlerRef user;
  EventHandlerManager::RoomHandlerRef room;
  if (video) {
    auto it = manager.room_handlers_.find(room_id);
    if (it != manager.room_handlers_.end()) room = it->second;
  } else {
    user = manager.engine_handler_;
    if (!user) {
      VD_LOG(kLogWarning) << "_user_handler and _room_handler are nullptrs";
      return;
    }
  }
  RoomReceivers to{user.get(), room.get(), video.get(), room_id};
  const bool has_row = frequent ? DeliverRoomExRow(id, args, to) : DeliverRoomRow(id, args, to);
  if (!has_row) {
    VD_LOG(kLogWarning) << (frequent ? "unhandler callback: " : "Unknow Callback Name: ")
                        << CallbackNameOf(id);
  } else if (!args.ok()) {
    VD_LOG(kLogWarning) << "Callback event without the arguments it needs: " << CallbackNameOf(id);
  }
}

void CallbackDispatcher::DispatchRoomEvent(EventHandlerManager& manager, const BusEvent& event) {
  DispatchRoomLevel(manager, event, /*frequent=*/false);
}

void CallbackDispatcher::DispatchRoomEventEx(EventHandlerManager& manager, const BusEvent& event) {
  DispatchRoomLevel(manager, event, /*frequent=*/true);
}

}  // namespace vedodado
