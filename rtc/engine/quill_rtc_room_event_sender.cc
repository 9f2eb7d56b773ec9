#include "rtc/engine/quill_rtc_room_event_sender.h"

#include <json/value.h>

#include <cmath>
#include <string>
#include <utility>

#include "rtc/engine/callback_value_texts.h"
#include "rtc/engine/room_event_args.h"
#include "rtc/util/quill_basic_utils.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"

// One log line of an operation: module "Room", the operation's qualified name.
#define ROOM_LOG(level, operation) \
  VD_LOG_FN((level), "Room", "vedodado::RTCRoomEventSender::" operation)

namespace vedodado {
namespace {

constexpr uint32_t kRoomEvent = kBusEventAppCallback;               // 0x10005
constexpr uint32_t kFrequentEvent = kBusEventFrequentRoomCallback;  // 0x10007

// The room passes valid texts; a null one is carried as the empty text.
std::string Owned(const char* text) { return text ? std::string(text) : std::string(); }
const char* Safe(const char* text) { return text ? text : ""; }

// Exactly `size` bytes of `data`, zero bytes included; nothing for a
// non-positive size or a null pointer.
std::string OwnedBytes(const uint8_t* data, int32_t size) {
  if (data == nullptr || size <= 0) return std::string();
  return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
}

std::string ReasonText(int32_t reason) { return JsonToString(Json::Value(reason)); }

}  // namespace

RTCRoomEventSender::RTCRoomEventSender(const std::shared_ptr<EngineContext>& context,
                                       const std::string& room_id, const std::string& session_id)
    : room_id_(room_id), session_id_(session_id), context_(context) {}

RTCRoomEventSender::~RTCRoomEventSender() = default;

void RTCRoomEventSender::SetSessionId(const std::string& session_id) {
  std::lock_guard<std::mutex> lock(session_mutex_);
  if (&session_id != &session_id_) session_id_ = session_id;
}

std::string RTCRoomEventSender::session_id() const {
  std::lock_guard<std::mutex> lock(session_mutex_);
  return session_id_;
}

BusEvent RTCRoomEventSender::NewEvent(uint32_t type, int32_t callback_id, Head head) const {
  BusEvent event(type, VD_FROM_HERE);
  event.AddArg("callback_name", MakeBusArg(CallbackId{callback_id}))
      .AddArg("room_id", MakeBusArg(room_id_));
  if (head == Head::kWithSession) event.AddArg("session_id", MakeBusArg(session_id()));
  return event;
}

void RTCRoomEventSender::Post(BusEvent& event) const {
  if (context_) event.Post(context_);
}

int32_t RTCRoomEventSender::NonlinearTotalVolume(int32_t total_volume) {
  const double level = 20.0 * std::log(static_cast<double>(total_volume) / 255.0 + 1e-20);
  // A negative total gives NaN, which is not above the floor either.
  if (!(level > -127.0)) return -127;
  return static_cast<int32_t>(std::trunc(level));
}

// Room-level operations ------------------------------------------------------

void RTCRoomEventSender::OnRoomStateChanged(const char* room_id, const char* user_id, int32_t state,
                                            const char* extra_info) {
  BusEvent event = NewEvent(kRoomEvent, 0, Head::kWithSession);
  event.AddArg("room_id", MakeBusArg(Owned(room_id)))
      .AddArg("user_id", MakeBusArg(Owned(user_id)))
      .AddArg("state", MakeBusArg(state))
      .AddArg("extra_info", MakeBusArg(Owned(extra_info)));
  Post(event);
}

void RTCRoomEventSender::OnStreamStateChanged(const char* room_id, const char* user_id,
                                              int32_t state, const char* extra_info) {
  BusEvent event = NewEvent(kRoomEvent, 1, Head::kWithSession);
  event.AddArg("room_id", MakeBusArg(Owned(room_id)))
      .AddArg("user_id", MakeBusArg(Owned(user_id)))
      .AddArg("state", MakeBusArg(state))
      .AddArg("extra_info", MakeBusArg(Owned(extra_info)));
  Post(event);
}

void RTCRoomEventSender::onLeaveRoom(const RoomStatistics& stats) {
  ROOM_LOG(kLogError, "onLeaveRoom") << "RTCRoomEventSender::OnLeaveRoom";
  BusEvent event = NewEvent(kRoomEvent, 5, Head::kWithSession);
  event.AddArg("stats", MakeBusArg(stats));
  Post(event);
}

void RTCRoomEventSender::onRoomWarning(int32_t warning_code) {
  ROOM_LOG(kLogError, "onRoomWarning")
      << "RTCRoomEventSender::OnRoomWarning. warning_code:" << warning_code;
  BusEvent event = NewEvent(kRoomEvent, 2, Head::kWithSession);
  event.AddArg("warn", MakeBusArg(warning_code));
  Post(event);
}

void RTCRoomEventSender::OnError(int32_t error_code) {
  BusEvent event = NewEvent(kRoomEvent, 3, Head::kWithSession);
  event.AddArg("err", MakeBusArg(error_code));
  Post(event);
}

void RTCRoomEventSender::OnTokenWillExpire() {
  BusEvent event = NewEvent(kRoomEvent, 14, Head::kWithSession);
  Post(event);
}

void RTCRoomEventSender::OnRtcStats(const RoomStatistics& stats) {
  BusEvent event = NewEvent(kFrequentEvent, 6, Head::kWithSession);
  event.AddArg("stats", MakeBusArg(stats));
  Post(event);
}

void RTCRoomEventSender::OnLocalStreamStats(const LocalStreamStatistics& stats) {
  BusEvent event = NewEvent(kFrequentEvent, 77, Head::kWithSession);
  event.AddArg("stats", MakeBusArg(stats));
  Post(event);
}

void RTCRoomEventSender::OnRemoteStreamStats(const RemoteStreamStatistics& stats) {
  BusEvent event = NewEvent(kFrequentEvent, 78, Head::kWithSession);
  event.AddArg("stats", MakeBusArg(OwnedRemoteStreamStatistics(stats)));
  Post(event);
}

void RTCRoomEventSender::OnUserJoined(const UserInfo& user_info, int32_t elapsed) {
  BusEvent event = NewEvent(kRoomEvent, 12, Head::kWithSession);
  event.AddArg("user_info", MakeBusArg(MakeJoinedUserRecord(user_info)))
      .AddArg("elapsed", MakeBusArg(elapsed));
  Post(event);
}

void RTCRoomEventSender::onUserLeave(const char* user_id, int32_t reason) {
  ROOM_LOG(kLogInfo, "onUserLeave") << "RTCRoomEventSender::OnUserOffline. uid:" << Safe(user_id)
                                    << ", reason:" << reason << ", room_id:" << room_id_;
  BusEvent event = NewEvent(kRoomEvent, 13, Head::kWithSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id))).AddArg("reason", MakeBusArg(reason));
  Post(event);
}

void RTCRoomEventSender::onMuteAllRemoteAudio(const char* user_id, int32_t mute_state) {
  ROOM_LOG(kLogInfo, "onMuteAllRemoteAudio")
      << "RTCRoomEventSender::OnMuteAllRemoteAudio. uid:" << Safe(user_id)
      << ", muted:" << (mute_state == 1) << ", room_id:" << room_id_;
  BusEvent event = NewEvent(kRoomEvent, 15, Head::kWithSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id)))
      .AddArg("mute_state", MakeBusArg(MuteStateCode{mute_state}));
  Post(event);
}

void RTCRoomEventSender::onMuteAllRemoteVideo(const char* user_id, int32_t mute_state) {
  ROOM_LOG(kLogInfo, "onMuteAllRemoteVideo")
      << "RTCRoomEventSender::OnMuteAllRemoteVideo. uid:" << Safe(user_id)
      << ", muted:" << (mute_state == 1) << ", room_id:" << room_id_;
  BusEvent event = NewEvent(kRoomEvent, 16, Head::kWithSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id)))
      .AddArg("muted", MakeBusArg(MuteStateCode{mute_state}));
  Post(event);
}

void RTCRoomEventSender::onStreamRemove(const StreamInfo& stream, int32_t reason) {
  StreamRecord record = MakeStreamRecord(stream);
  ROOM_LOG(kLogInfo, "onStreamRemove")
      << "RTCRoomEventSender::OnStreamRemove. stream:" << StreamDescriptionToString(record)
      << ", reason:" << reason << ", room_id:" << room_id_;
  BusEvent event = NewEvent(kRoomEvent, 24, Head::kWithSession);
  event.AddArg("stream", MakeBusArg(record)).AddArg("reason", MakeBusArg(reason));
  Post(event);
}

void RTCRoomEventSender::onStreamAdd(const StreamInfo& stream) {
  StreamRecord record = MakeStreamRecord(stream);
  ROOM_LOG(kLogInfo, "onStreamAdd")
      << "RTCRoomEventSender::OnStreamAdd. stream:" << StreamDescriptionToString(record)
      << ", room_id:" << room_id_;
  BusEvent event = NewEvent(kRoomEvent, 25, Head::kWithSession);
  event.AddArg("stream", MakeBusArg(record));
  Post(event);
}

void RTCRoomEventSender::onUserPublishStream(const char* user_id, int32_t type) {
  ROOM_LOG(kLogInfo, "onUserPublishStream")
      << "RTCRoomEventSender::OnUserPublishStream. user_id:" << Safe(user_id)
      << ", MediaStreamType:" << type << ", room_id:" << room_id_;
  BusEvent event = NewEvent(kRoomEvent, 26, Head::kWithSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id))).AddArg("type", MakeBusArg(type));
  Post(event);
}

void RTCRoomEventSender::onUserUnpublishStream(const char* user_id, int32_t type, int32_t reason) {
  ROOM_LOG(kLogInfo, "onUserUnpublishStream")
      << "RTCRoomEventSender::OnUserUnPublishStream. user_id:" << Safe(user_id)
      << ", MediaStreamType:" << type << ", reason:" << reason << ", room_id:" << room_id_;
  BusEvent event = NewEvent(kRoomEvent, 27, Head::kWithSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id)))
      .AddArg("type", MakeBusArg(type))
      .AddArg("reason", MakeBusArg(reason));
  Post(event);
}

void RTCRoomEventSender::onUserPublishScreen(const char* user_id, int32_t type) {
  ROOM_LOG(kLogInfo, "onUserPublishScreen")
      << "RTCRoomEventSender::OnUserPublishStream. user_id:" << Safe(user_id)
      << ", MediaStreamType:" << type << ", room_id:" << room_id_;
  BusEvent event = NewEvent(kRoomEvent, 28, Head::kWithSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id))).AddArg("type", MakeBusArg(type));
  Post(event);
}

void RTCRoomEventSender::onUserUnpublishScreen(const char* user_id, int32_t type, int32_t reason) {
  ROOM_LOG(kLogInfo, "onUserUnpublishScreen")
      << "RTCRoomEventSender::OnUserUnPublishStream. user_id:" << Safe(user_id)
      << ", MediaStreamType:" << type << ", reason:" << reason << ", room_id:" << room_id_;
  BusEvent event = NewEvent(kRoomEvent, 29, Head::kWithSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id)))
      .AddArg("type", MakeBusArg(type))
      .AddArg("reason", MakeBusArg(reason));
  Post(event);
}

void RTCRoomEventSender::onStreamSubscribed(int32_t state_code, const char* user_id,
                                            const SubscribeInfo& info) {
  ROOM_LOG(kLogInfo, "onStreamSubscribed")
      << "RTCRoomEventSender::OnStreamSubscribed. stateCode:" << state_code
      << ", user_id:" << Safe(user_id) << ", info.is_screen:" << info.is_screen
      << ", info.priority:" << info.priority << ", info.sub_audio:" << info.sub_audio
      << ", info.sub_video:" << info.sub_video << ", info.video_index:" << info.video_index
      << ", room_id:" << room_id_;
  BusEvent event = NewEvent(kRoomEvent, 30, Head::kWithSession);
  event.AddArg("state_code", MakeBusArg(state_code))
      .AddArg("user_id", MakeBusArg(Owned(user_id)))
      .AddArg("info", MakeBusArg(info));
  Post(event);
}

void RTCRoomEventSender::onStreamPublishSuccess(const char* user_id, bool is_screen) {
  ROOM_LOG(kLogInfo, "onStreamPublishSuccess")
      << "RTCRoomEventSender::OnStreamPublishSucceed. user_id:" << Safe(user_id)
      << ", is_screen:" << is_screen << ", room_id:" << room_id_;
  BusEvent event = NewEvent(kRoomEvent, 31, Head::kWithSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id))).AddArg("is_screen", MakeBusArg(is_screen));
  Post(event);
}

void RTCRoomEventSender::OnRoomMessageReceived(const char* user_id, const char* message) {
  BusEvent event = NewEvent(kFrequentEvent, 47, Head::kNoSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id))).AddArg("message", MakeBusArg(Owned(message)));
  Post(event);
}

void RTCRoomEventSender::OnRoomBinaryMessageReceived(const char* user_id, int32_t size,
                                                     const uint8_t* data) {
  BusEvent event = NewEvent(kFrequentEvent, 48, Head::kNoSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id)))
      .AddArg("size", MakeBusArg(size))
      .AddArg("message", MakeBusArg(OwnedBytes(data, size)));
  Post(event);
}

void RTCRoomEventSender::OnUserMessageReceived(const char* user_id, const char* message) {
  BusEvent event = NewEvent(kFrequentEvent, 44, Head::kNoSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id))).AddArg("message", MakeBusArg(Owned(message)));
  Post(event);
}

void RTCRoomEventSender::OnUserBinaryMessageReceived(const char* user_id, int32_t size,
                                                     const uint8_t* data) {
  BusEvent event = NewEvent(kFrequentEvent, 45, Head::kNoSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id)))
      .AddArg("size", MakeBusArg(size))
      .AddArg("message", MakeBusArg(OwnedBytes(data, size)));
  Post(event);
}

void RTCRoomEventSender::OnUserMessageSendResult(int32_t msg_id, int32_t error) {
  BusEvent event = NewEvent(kFrequentEvent, 46, Head::kNoSession);
  event.AddArg("msg_id", MakeBusArg(msg_id)).AddArg("error", MakeBusArg(error));
  Post(event);
}

void RTCRoomEventSender::OnRoomMessageSendResult(int32_t msg_id, int32_t error) {
  BusEvent event = NewEvent(kFrequentEvent, 49, Head::kNoSession);
  event.AddArg("msg_id", MakeBusArg(msg_id)).AddArg("error", MakeBusArg(error));
  Post(event);
}

void RTCRoomEventSender::OnRoomModeChanged(int32_t room_mode) {
  BusEvent event = NewEvent(kRoomEvent, 149, Head::kWithSession);
  event.AddArg("room_mode", MakeBusArg(room_mode));
  Post(event);
}

void RTCRoomEventSender::onSubscribe(const char* user_id, bool is_reconnect) {
  ROOM_LOG(kLogInfo, "onSubscribe") << "RTCRoomEventSender::OnSubscribe. uid:" << Safe(user_id)
                                    << ", isReconnect:" << is_reconnect;
  BusEvent event = NewEvent(kRoomEvent, 66, Head::kWithSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id)))
      .AddArg("is_reconnect", MakeBusArg(is_reconnect));
  Post(event);
}

void RTCRoomEventSender::onUnSubscribe(const char* user_id, bool is_reconnect) {
  ROOM_LOG(kLogInfo, "onUnSubscribe") << "RTCRoomEventSender::OnUnSubscribe. uid:" << Safe(user_id)
                                      << ", isReconnect:" << is_reconnect;
  BusEvent event = NewEvent(kRoomEvent, 67, Head::kWithSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id)))
      .AddArg("is_reconnect", MakeBusArg(is_reconnect));
  Post(event);
}

void RTCRoomEventSender::onNeedAvatar(const char* user_id) {
  ROOM_LOG(kLogInfo, "onNeedAvatar") << "RTCRoomEventSender::OnNeedAvatar. uid:" << Safe(user_id);
  BusEvent event = NewEvent(kRoomEvent, 125, Head::kNoSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id)));
  Post(event);
}

void RTCRoomEventSender::OnVideoStreamBanned(const char* user_id, bool banned) {
  BusEvent event = NewEvent(kRoomEvent, 148, Head::kWithSession);
  event.AddArg("user", MakeBusArg(Owned(user_id))).AddArg("banned", MakeBusArg(banned));
  Post(event);
}

void RTCRoomEventSender::OnAVSyncStateChange(int32_t sync_state) {
  BusEvent event = NewEvent(kRoomEvent, 150, Head::kWithSession);
  event.AddArg("sync_state", MakeBusArg(sync_state));
  Post(event);
}

void RTCRoomEventSender::OnAudioStreamBanned(const char* user_id, bool banned) {
  BusEvent event = NewEvent(kRoomEvent, 147, Head::kWithSession);
  event.AddArg("user", MakeBusArg(Owned(user_id))).AddArg("banned", MakeBusArg(banned));
  Post(event);
}

void RTCRoomEventSender::OnForwardStreamStateChanged(const ForwardStreamStateInfo* infos,
                                                     uint32_t count) {
  std::vector<ForwardStreamStateRecord> records;
  if (infos != nullptr) {
    records.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      records.push_back({Owned(infos[i].room_id), infos[i].state, infos[i].error});
    }
  }
  BusEvent event = NewEvent(kRoomEvent, 98, Head::kWithSession);
  event.AddArg("infos", MakeBusArg(records)).AddArg("info_count", MakeBusArg(count));
  Post(event);
}

void RTCRoomEventSender::OnForwardStreamEvent(const ForwardStreamEventInfo* infos, uint32_t count) {
  std::vector<ForwardStreamEventRecord> records;
  if (infos != nullptr) {
    records.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
      records.push_back({Owned(infos[i].room_id), infos[i].event});
  }
  BusEvent event = NewEvent(kRoomEvent, 99, Head::kWithSession);
  event.AddArg("infos", MakeBusArg(records)).AddArg("info_count", MakeBusArg(count));
  Post(event);
}

// Media-level operations -----------------------------------------------------

void RTCRoomEventSender::OnAudioVolumeIndication(const AudioVolumeInfo* speakers, uint32_t count,
                                                 int32_t total_volume) {
  std::vector<SpeakerVolumeRecord> records;
  if (speakers != nullptr) {
    records.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      records.push_back(
          {Owned(speakers[i].uid), speakers[i].linear_volume, speakers[i].nonlinear_volume, 0});
    }
  }
  BusEvent event = NewEvent(kFrequentEvent, 4, Head::kWithSession);
  event.AddArg("speakers", MakeBusArg(records))
      .AddArg("speaker_number", MakeBusArg(count))
      .AddArg("total_volume", MakeBusArg(total_volume))
      .AddArg("nonlinear_total_volume", MakeBusArg(NonlinearTotalVolume(total_volume)));
  Post(event);
}

void RTCRoomEventSender::OnUserMuteAudio(const char* user_id, int32_t mute_state) {
  ROOM_LOG(kLogInfo, "OnUserMuteAudio")
      << "RTCRoomEventSender::OnUserMuteAudio. uid:" << Safe(user_id)
      << ", muted:" << (mute_state == 1) << ", room_id:" << room_id_;
  BusEvent event = NewEvent(kRoomEvent, 17, Head::kWithSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id)))
      .AddArg("mute_state", MakeBusArg(MuteStateCode{mute_state}));
  Post(event);
}

void RTCRoomEventSender::OnUserEnableLocalAudio(const char* user_id, bool enabled) {
  ROOM_LOG(kLogInfo, "OnUserEnableLocalAudio")
      << "RTCRoomEventSender::OnUserEnableLocalAudio. uid:" << Safe(user_id)
      << ", enabled:" << enabled << ", room_id:" << room_id_;
  BusEvent event = NewEvent(kRoomEvent, 18, Head::kWithSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id))).AddArg("enabled", MakeBusArg(enabled));
  Post(event);
}

void RTCRoomEventSender::OnUserStartAudioCapture(const char* user_id) {
  BusEvent event = NewEvent(kRoomEvent, 86, Head::kWithSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id)));
  Post(event);
}

void RTCRoomEventSender::OnUserStopAudioCapture(const char* user_id) {
  BusEvent event = NewEvent(kRoomEvent, 87, Head::kWithSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id)));
  Post(event);
}

void RTCRoomEventSender::OnUserStartVideoCapture(const char* user_id) {
  BusEvent event = NewEvent(kRoomEvent, 88, Head::kWithSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id)));
  Post(event);
}

void RTCRoomEventSender::OnUserStopVideoCapture(const char* user_id) {
  BusEvent event = NewEvent(kRoomEvent, 89, Head::kWithSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id)));
  Post(event);
}

void RTCRoomEventSender::OnFirstLocalAudioFrame(int32_t stream_index) {
  ROOM_LOG(kLogInfo, "OnFirstLocalAudioFrame")
      << "RTCRoomEventSender::OnFirstLocalAudioFrame room_id:" << room_id_
      << ", is_screen: " << (stream_index == 1);
  BusEvent event = NewEvent(kRoomEvent, 21, Head::kWithSession);
  event.AddArg("index", MakeBusArg(StreamIndexCode{stream_index}));
  Post(event);
}

void RTCRoomEventSender::OnFirstRemoteAudioFrame(const RemoteStreamKey& key) {
  ROOM_LOG(kLogInfo, "OnFirstRemoteAudioFrame")
      << "RTCRoomEventSender::OnFirstRemoteAudioFrame. uid:" << Safe(key.user_id)
      << ", room_id:" << room_id_;
  BusEvent event = NewEvent(kRoomEvent, 22, Head::kWithSession);
  event.AddArg("remote_stream_key", MakeBusArg(OwnedRemoteStreamKey(key)));
  Post(event);
}

void RTCRoomEventSender::OnLocalAudioStateChanged(int32_t state, int32_t error) {
  ROOM_LOG(kLogInfo, "OnLocalAudioStateChanged")
      << "RTCRoomEventSender::OnLocalAudioStateChanged. state:"
      << AudioRecordingStateToString(state) << ", error:" << AudioRecordingErrorToString(error)
      << ", room_id:" << room_id_;
  BusEvent event = NewEvent(kRoomEvent, 62, Head::kWithSession);
  event.AddArg("state", MakeBusArg(LocalAudioStateCode{state}))
      .AddArg("error", MakeBusArg(LocalAudioErrorCode{error}));
  Post(event);
}

void RTCRoomEventSender::OnRemoteAudioStateChanged(const RemoteStreamKey& key, int32_t state,
                                                   int32_t reason) {
  ROOM_LOG(kLogInfo, "OnRemoteAudioStateChanged")
      << "RTCRoomEventSender::OnRemoteAudioStateChanged. state:" << RemoteAudioStateToString(state)
      << ", reason:" << ReasonText(reason);
  BusEvent event = NewEvent(kRoomEvent, 63, Head::kWithSession);
  event.AddArg("remote_stream_key", MakeBusArg(OwnedRemoteStreamKey(key)))
      .AddArg("state", MakeBusArg(RemoteAudioStateCode{state}))
      .AddArg("reason", MakeBusArg(reason));
  Post(event);
}

void RTCRoomEventSender::OnSimulcastSubscribeFallback(const SimulcastFallbackInfo& info) {
  ROOM_LOG(kLogInfo, "OnSimulcastSubscribeFallback")
      << "RTCRoomEventSender::OnSimulcastSubscribeFallback. uid:" << Safe(info.user_id)
      << ", is_screen:" << info.is_screen << ", before_video_index:" << info.before_video_index
      << ", after_video_index:" << info.after_video_index
      << ", before_enable:" << info.before_enable << ", after_enable:" << info.after_enable
      << ", reason:" << info.reason;
  BusEvent event = NewEvent(kRoomEvent, 68, Head::kWithSession);
  event.AddArg("event", MakeBusArg(OwnedSimulcastFallbackInfo(info)));
  Post(event);
}

void RTCRoomEventSender::OnFirstLocalVideoFrameCaptured(int32_t stream_index,
                                                        const VideoFrameInfo& info) {
  ROOM_LOG(kLogInfo, "OnFirstLocalVideoFrameCaptured")
      << "RTCRoomEventSender::OnFirstLocalVideoFrameCaptured. width:" << info.width
      << ", height:" << info.height << ", is_screen: " << (stream_index == 1);
  BusEvent event = NewEvent(kRoomEvent, 50, Head::kWithSession);
  event.AddArg("index", MakeBusArg(StreamIndexCode{stream_index})).AddArg("info", MakeBusArg(info));
  Post(event);
}

void RTCRoomEventSender::OnLocalVideoSizeChanged(int32_t stream_index, const VideoFrameInfo& info) {
  ROOM_LOG(kLogInfo, "OnLocalVideoSizeChanged")
      << "RTCRoomEventSender::OnLocalVideoSizeChanged width:" << info.width
      << ", height:" << info.height << ", rotation:" << info.rotation
      << ", is_screen: " << (stream_index == 1);
  BusEvent event = NewEvent(kRoomEvent, 51, Head::kWithSession);
  event.AddArg("index", MakeBusArg(StreamIndexCode{stream_index})).AddArg("info", MakeBusArg(info));
  Post(event);
}

void RTCRoomEventSender::OnRemoteVideoSizeChanged(const RemoteStreamKey& key,
                                                  const VideoFrameInfo& info) {
  ROOM_LOG(kLogInfo, "OnRemoteVideoSizeChanged")
      << "RTCRoomEventSender::OnRemoteVideoSizeChanged. uid:" << Safe(key.user_id)
      << ", width:" << info.width << ", height:" << info.height
      << ", is_screen: " << (key.stream_index == 1);
  BusEvent event = NewEvent(kRoomEvent, 52, Head::kWithSession);
  event.AddArg("room_id", MakeBusArg(Owned(key.room_id)))
      .AddArg("user_id", MakeBusArg(Owned(key.user_id)))
      .AddArg("index", MakeBusArg(StreamIndexCode{key.stream_index}))
      .AddArg("info", MakeBusArg(info));
  Post(event);
}

void RTCRoomEventSender::OnFirstRemoteVideoFrameRendered(const RemoteStreamKey& key,
                                                         const VideoFrameInfo& info) {
  ROOM_LOG(kLogInfo, "OnFirstRemoteVideoFrameRendered")
      << "RTCRoomEventSender::OnFirstRemoteVideoFrameRendered. uid:" << Safe(key.user_id)
      << ", width:" << info.width << ", height:" << info.height
      << ", is_screen: " << (key.stream_index == 1);
  BusEvent event = NewEvent(kRoomEvent, 54, Head::kWithSession);
  event.AddArg("room_id", MakeBusArg(Owned(key.room_id)))
      .AddArg("user_id", MakeBusArg(Owned(key.user_id)))
      .AddArg("stream_index", MakeBusArg(StreamIndexCode{key.stream_index}))
      .AddArg("info", MakeBusArg(info));
  Post(event);
}

void RTCRoomEventSender::OnUserMuteVideo(const char* user_id, int32_t mute_state) {
  ROOM_LOG(kLogInfo, "OnUserMuteVideo")
      << "RTCRoomEventSender::OnUserMuteVideo. uid:" << Safe(user_id)
      << ", muted:" << (mute_state == 1);
  BusEvent event = NewEvent(kRoomEvent, 56, Head::kWithSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id)))
      .AddArg("mute", MakeBusArg(MuteStateCode{mute_state}));
  Post(event);
}

void RTCRoomEventSender::OnUserEnableLocalVideo(const char* user_id, bool enabled) {
  ROOM_LOG(kLogInfo, "OnUserEnableLocalVideo")
      << "RTCRoomEventSender::OnUserEnableLocalVideo. uid:" << Safe(user_id)
      << ", enabled:" << enabled;
  BusEvent event = NewEvent(kRoomEvent, 57, Head::kWithSession);
  event.AddArg("user_id", MakeBusArg(Owned(user_id))).AddArg("enabled", MakeBusArg(enabled));
  Post(event);
}

void RTCRoomEventSender::OnLocalVideoStateChanged(int32_t stream_index, int32_t state,
                                                  int32_t error) {
  ROOM_LOG(kLogInfo, "OnLocalVideoStateChanged")
      << "RTCRoomEventSender::OnLocalVideoStateChanged. state:" << LocalVideoStateToString(state)
      << ", error:" << LocalVideoErrorToString(error) << ", is_screen: " << (stream_index == 1);
  BusEvent event = NewEvent(kRoomEvent, 64, Head::kWithSession);
  event.AddArg("index", MakeBusArg(StreamIndexCode{stream_index}))
      .AddArg("state", MakeBusArg(LocalVideoStateCode{state}))
      .AddArg("error", MakeBusArg(LocalVideoErrorCode{error}));
  Post(event);
}

void RTCRoomEventSender::OnRemoteVideoStateChanged(const RemoteStreamKey& key, int32_t state,
                                                   int32_t reason) {
  ROOM_LOG(kLogInfo, "OnRemoteVideoStateChanged")
      << "RTCRoomEventSender::OnRemoteVideoStateChanged. state:" << RemoteVideoStateToString(state)
      << ", reason:" << ReasonText(reason) << ", is_screen: " << (key.stream_index == 1);
  BusEvent event = NewEvent(kRoomEvent, 65, Head::kWithSession);
  event.AddArg("room_id", MakeBusArg(Owned(key.room_id)))
      .AddArg("user_id", MakeBusArg(Owned(key.user_id)))
      .AddArg("stream_index", MakeBusArg(StreamIndexCode{key.stream_index}))
      .AddArg("state", MakeBusArg(RemoteVideoStateCode{state}))
      .AddArg("reason", MakeBusArg(reason));
  Post(event);
}

void RTCRoomEventSender::PostFrameState(const char* operation, int32_t callback_id, bool send,
                                        const UserMetadata& user, int32_t state) {
  LogMessage(kLogInfo, VD_FROM_HERE, std::string("vedodado::RTCRoomEventSender::") + operation,
             "Room")
      << "RTCRoomEventSender::" << operation << ". uid:" << Safe(user.user_id)
      << ", meta_data:" << Safe(user.meta_data)
      << ", state:" << (send ? FrameSendStateToString(state) : FramePlayStateToString(state));
  BusEvent event = NewEvent(kRoomEvent, callback_id, Head::kWithSession);
  event.AddArg("user", MakeBusArg(OwnedUserMetadata(user)));
  if (send) {
    event.AddArg("state", MakeBusArg(FrameSendStateCode{state}));
  } else {
    event.AddArg("state", MakeBusArg(FramePlayStateCode{state}));
  }
  Post(event);
}

void RTCRoomEventSender::OnAudioFrameSendStateChanged(const UserMetadata& user, int32_t state) {
  PostFrameState("OnAudioFrameSendStateChanged", 70, true, user, state);
}

void RTCRoomEventSender::OnVideoFrameSendStateChanged(const UserMetadata& user, int32_t state) {
  PostFrameState("OnVideoFrameSendStateChanged", 71, true, user, state);
}

void RTCRoomEventSender::OnScreenVideoFrameSendStateChanged(const UserMetadata& user,
                                                            int32_t state) {
  PostFrameState("OnScreenVideoFrameSendStateChanged", 72, true, user, state);
}

void RTCRoomEventSender::OnAudioFramePlayStateChanged(const UserMetadata& user, int32_t state) {
  PostFrameState("OnAudioFramePlayStateChanged", 73, false, user, state);
}

void RTCRoomEventSender::OnVideoFramePlayStateChanged(const UserMetadata& user, int32_t state) {
  PostFrameState("OnVideoFramePlayStateChanged", 74, false, user, state);
}

void RTCRoomEventSender::OnScreenVideoFramePlayStateChanged(const UserMetadata& user,
                                                            int32_t state) {
  PostFrameState("OnScreenVideoFramePlayStateChanged", 75, false, user, state);
}

void RTCRoomEventSender::OnNetworkQuality(NetworkQualityRecord local,
                                          std::vector<NetworkQualityRecord> remotes) {
  BusEvent event = NewEvent(kFrequentEvent, 11, Head::kWithSession);
  event.AddArg("local_net_quality", MakeBusArg(local))
      .AddArg("remote_net_qualities", MakeBusArg(remotes));
  Post(event);
}

}  // namespace vedodado
