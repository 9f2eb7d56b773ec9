#include "rtc/room/quill_rtc_room.h"

#include <sstream>
#include <utility>
#include <vector>

#include <json/json.h>

#include "rtc/engine/quill_rtc_handler_manager.h"
#include "rtc/engine/quill_rtc_room_event_sender.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/media/room_post_process.h"
#include "rtc/media/rtc_room.h"
#include "rtc/room/quill_rtc_room_message_module.h"
#include "rtc/stats/rtc_log_room_stats.h"
#include "rtc/util/api_names.h"
#include "rtc/util/quill_basic_utils.h"
#include "rtc/util/rtc_event_reports.h"
#include "rtc/util/rtc_room_utils.h"
#include "rtc/util/rtc_session_reports.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vadadudizevi/impl/core/message_ids.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {
namespace {

constexpr size_t kQuillRtcRoomMaxExtraInfoBytes = 200;

// API ids of the room calls.
enum RoomApiId : int32_t {
  kApiJoinRoom = 0,
  kApiLeaveRoom = 1,
  kApiDestroyRoom = 2,
  kApiUpdateToken = 3,
  kApiSetUserVisibility = 5,
  kApiSetRtcRoomEventHandler = 6,
  kApiEnableSubscribeLocalStream = 11,
  kApiPauseAllSubscribedStream = 16,
  kApiResumeAllSubscribedStream = 17,
  kApiPublishStream = 21,
  kApiUnpublishStream = 22,
  kApiUpdateCloudRending = 33,
  kApiSetMultiDeviceAVSync = 34,
  kApiPublishScreen = 56,
  kApiUnpublishScreen = 57,
  kApiEnableAutoSubscribe = 106,
  kApiSubscribeStream = 108,
  kApiUnsubscribeStream = 109,
  kApiUnsubscribeScreen = 110,
  kApiSubscribeScreen = 111,
  kApiSubscribeUserStream = 112,
  kApiSetRemoteVideoConfig = 113,
  kApiSetCustomUserRole = 127,
  kApiStartForwardStreamToRooms = 264,
  kApiUpdateForwardStreamToRooms = 265,
  kApiStopForwardStreamToRooms = 266,
  kApiPauseForwardStreamToAllRooms = 267,
  kApiResumeForwardStreamToAllRooms = 268,
};

std::string QuillRtcRoomText(const char* text) { return text ? std::string(text) : std::string(); }

std::string MaskAsJson(int32_t mask) { return JsonToString(Json::Value(mask)); }

std::string PointerText(const void* pointer) {
  std::ostringstream stream;
  stream << std::hex << reinterpret_cast<uintptr_t>(pointer);
  return stream.str();
}

#define ROOM_WARNING(function) VD_LOG_FN(kLogWarning, kLogTagDefault, function)

}  // namespace

RtcRoomProxy::RtcRoomProxy(std::shared_ptr<EngineContext> context, const std::string& room_id,
                           bool multi_room)
    : RtcRoomBase(std::move(context), room_id),
      multi_room_(multi_room),
      listener_name_(ListenerNameOf(this)) {
  // Every older room of this engine hears of the new room id first.
  BusEvent created(kBusEventRoomControl, VD_FROM_HERE);
  created.AddArg("api_name", MakeBusArg(int32_t{0})).AddArg("room_id", MakeBusArg(room_id));
  created.Post(context_);

  const OwnerToken token = GetToken();
  SubscribeEvent(
      kBusEventRoomControl,
      [this, token](const BusEvent& event) {
        OwnerAccess access = token.Acquire();
        if (access) OnRoomControlEvent(event);
      },
      listener_name_, context_);

  if (multi_room) {
    AddSession(context_, room_id);
    SetRoomInfoRoomId(context_, room_id, room_id);
    ReportRtcInvokeStatus(context_, room_id, FormatApiParams({{"room_id", room_id}}), 0,
                          "CreateRtcRoom", "", 0);
    std::shared_ptr<EngineContext> engine = context_;
    Post([engine]() {
      if (auto config = GetEngineConfig(engine)) config->SetAutoPublish(false);
    });
  }
}

RtcRoomProxy::~RtcRoomProxy() {
  StopConnectionEvents();
  ReleaseSource();
  // Everything the room posted has run (the release task ran after it);
  // nothing of the room runs from here on.
  Invalidate();
}

void RtcRoomProxy::ReleaseSource() {
  if (in_room_.load()) {
    ROOM_WARNING("vedodado::RtcRoomProxy::ReleaseSource") << " sdk internal leave room ";
    LeaveRoom();
  }
  const std::string room_id = GetRoomId();
  // A disabled room's id, handler slot and session belong to the newer room
  // of that id: only the id count is given back.
  const bool disabled = room_disable_.load();
  if (multi_room_.load() && !disabled) PostRoomHandlerUpdate(context_, room_id, nullptr);
  BusEvent released(kBusEventRoomReleased, VD_FROM_HERE);
  released.AddArg("room_id", MakeBusArg(room_id)).AddArg("is_common", MakeBusArg(uint8_t{1}));
  released.Post(context_);
  if (!disabled) RemoveSession(context_, room_id);
  UnsubscribeEvent(kBusEventRoomControl, listener_name_, context_);
  RunOnQueueAndWait(context_->GetWorkerQueue(), VD_FROM_HERE, [this]() {
    set_room_id(std::string());
    set_user_id(std::string());
    set_session_id(std::string());
    multi_room_.store(false);
  });
}

// ----- helpers -----

std::string RtcRoomProxy::SessionKey() const { return JoinWithUnderscore(GetRoomId(), session_id()); }

std::string RtcRoomProxy::GetUserId() const {
  std::lock_guard<std::mutex> lock(texts_mutex_);
  return user_id_;
}

void RtcRoomProxy::set_user_id(const std::string& user_id) {
  std::lock_guard<std::mutex> lock(texts_mutex_);
  user_id_ = user_id;
}

void RtcRoomProxy::Report(int32_t api_id, const std::string& params) {
  ReportRtcSdkApiCall(context_, SessionKey(), ApiNameOf(api_id), 0, params);
}

void RtcRoomProxy::Post(std::function<void()> task) {
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE).Post(std::move(task));
}

void RtcRoomProxy::PostToCore(std::function<void(RTCRoom&)> call) {
  Post([this, call = std::move(call)]() {
    if (std::shared_ptr<RTCRoom> core = core_room()) call(*core);
  });
}

// ----- room control events -----

void RtcRoomProxy::OnRoomControlEvent(const BusEvent& event) {
  std::shared_ptr<int32_t> api_name = GetArg<int32_t>(event, "api_name");
  if (!api_name) return;
  if (*api_name == 0) {
    std::shared_ptr<std::string> room_id = GetArg<std::string>(event, "room_id");
    const std::string id = room_id ? *room_id : std::string();
    Post([this, id]() { HandleNewRoomCreate(id); });
  } else if (*api_name == 1) {
    Post([this]() { DisableAllRoom(); });
  }
}

void RtcRoomProxy::DisableAllRoom() {
  ReportRtcInvokeStatus(context_, SessionKey(), "engine destroyed and destroy all core rooms", 0,
                        "DisableAllRoom", "", 0);
  ReleaseRoom();
  room_disable_.store(true);
}

void RtcRoomProxy::HandleNewRoomCreate(const std::string& room_id) {
  if (room_id != GetRoomId()) return;
  ReportRtcInvokeStatus(context_, SessionKey(), "create new room with had existed room id", 0,
                        "HandleNewRoomCreate", "", 0);
  if (std::shared_ptr<RTCRoomEventSender> sender = event_sender()) {
    sender->OnRoomStateChanged(room_id.c_str(), GetUserId().c_str(), -2016, "");
  }
  ReleaseRoom();
  room_disable_.store(true);
}

// ----- joining and leaving -----

int32_t RtcRoomProxy::CheckInRoom(const JoinUserInfo& user_info) {
  if (join_pending_.load()) {
    ROOM_WARNING("vedodado::RtcRoomProxy::CheckInRoom")
        << " user has in room ,has join in task in worker queue";
  }
  const int32_t state = room_state_.load();
  if (in_room_.load() && state != kRoomStateJoinFailed && state != kRoomStateLeft) {
    ROOM_WARNING("vedodado::RtcRoomProxy::CheckInRoom") << " user has in room ";
    return -2;
  }
  const std::string current = GetUserId();
  if (current.empty()) return 0;
  if (QuillRtcRoomText(user_info.user_id) == current) return 0;
  ROOM_WARNING("vedodado::RtcRoomProxy::CheckInRoom") << " rejoin room with unequal uid ";
  return -2;
}

void RtcRoomProxy::PrepareJoinSession(const std::string& user_id) {
  const std::string session_id = GenerateRandomId();
  set_user_id(user_id);
  set_session_id(session_id);
  const std::string room_id = GetRoomId();
  const std::string key = JoinWithUnderscore(room_id, session_id);
  AddSession(context_, key);
  SetRoomInfoRoomId(context_, key, room_id);
  SetRoomInfoUserId(context_, key, user_id);
  SetRoomInfoField41(context_, key, false);
  SetRoomInfoRtcSessionId(context_, key, session_id);
  if (multi_room_.load()) {
    SetRoomInfoRtcSessionId(context_, room_id, session_id);
    SetRoomInfoUserId(context_, room_id, user_id);
  }
  AddRoomInfoToList(context_, RoomInfoRecord{room_id, user_id, session_id});
  BeginJoinTrace(context_, room_id, session_id);
}

void RtcRoomProxy::EndJoinSession() {
  const std::string room_id = GetRoomId();
  EndJoinTrace(context_, room_id, session_id());
  RemoveRoomInfoFromList(context_, RoomInfoRecord{room_id, GetUserId(), session_id()});
  if (multi_room_.load()) {
    SetRoomInfoRtcSessionId(context_, room_id, std::string());
    SetRoomInfoUserId(context_, room_id, std::string());
  }
}

void RtcRoomProxy::PostJoinRoom(const std::string& user_id, const std::string& session_id,
                                int32_t profile_type, const std::string& token,
                                const std::string& extra_info) {
  Report(kApiJoinRoom, FormatApiParams({{"user_id", user_id},
                                        {"profile_type", ProfileTypeName(profile_type)},
                                        {"token", SecretMarker(token)},
                                        {"user_info", extra_info},
                                        {"in_room", in_room_.load()},
                                        {"autosub_affect_screen", "0"}}));
  join_pending_.store(true);
  Post([this, session_id, profile_type, token, user_id, extra_info]() {
    JoinRoomTask(session_id, profile_type, token, user_id, extra_info);
  });
}

void RtcRoomProxy::JoinRoomTask(const std::string& session_id, int32_t profile_type,
                                const std::string& token, const std::string& user_id,
                                const std::string& extra_info) {
  if (std::shared_ptr<RTCRoom> core = core_room()) {
    const std::string room_id = GetRoomId();
    std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
    if (!multi_room_.load() && config) config->SetRoomUserKey(JoinWithUnderscore(room_id, session_id));
    core->SetRoomSession(room_id, session_id);
    if (std::shared_ptr<RTCRoomEventSender> sender = event_sender()) sender->SetSessionId(session_id);
    const int32_t interval = config ? config->GetAudioVolumeIndicationInterval() : 0;
    if (interval > 0) core->EnableAudioVolumeIndication(interval);
    core->EnableAutoPublish(auto_publish_.load());
    core->SetAutoSubFlagAffectScreen(true);
    core->JoinRoom(token, user_id, extra_info, profile_type);
    if (auto_publish_.load()) core->Publish();
  }
  join_pending_.store(false);
}

int RtcRoomProxy::joinRoom(const char* token, const JoinUserInfo& user_info,
                           const JoinRoomConfig& room_config) {
  const std::string token_text = QuillRtcRoomText(token);
  bool valid = IsValidRtcId(user_info.user_id) == 0 && IsValidRtcId(GetRoomId().c_str()) == 0;
  // A join without a token would fall back to a credential made of public
  // ids; only test builds allow it.
  if (token_text.empty() && !EmptyTokenJoinAllowed()) valid = false;
  if (!valid) {
    ROOM_WARNING("vedodado::RtcRoomProxy::joinRoom") << " join room with invalid input parameters ";
    return -1;
  }
  if (const int32_t refused = CheckInRoom(user_info)) return refused;
  const std::string user_id = QuillRtcRoomText(user_info.user_id);
  PrepareJoinSession(user_id);
  const std::string extra_info = TruncateUtf8(QuillRtcRoomText(user_info.extra_info), kQuillRtcRoomMaxExtraInfoBytes);
  auto_publish_.store(room_config.auto_publish);
  EnableAutoSubscribe(room_config.auto_subscribe_audio ? 0 : 1,
                      room_config.auto_subscribe_video ? 0 : 1);
  const RemoteVideoConfig remote = room_config.remote_video_config;
  if (remote.width > 0 || remote.height > 0) {
    PostToCore([remote](RTCRoom& core) { core.SetDefaultRemoteVideoConfig(remote); });
  }
  PostJoinRoom(user_id, session_id(), room_config.profile_type, token_text, extra_info);
  in_room_.store(true);
  return 0;
}

void RtcRoomProxy::EnableAutoSubscribe(int32_t audio_mode, int32_t video_mode) {
  Report(kApiEnableAutoSubscribe, FormatApiParams({{"audio_mode", audio_mode},
                                                   {"video_mode", video_mode},
                                                   {"room_disable", DisableText()}}));
  PostToCore([audio_mode, video_mode](RTCRoom& core) {
    core.EnableAutoSubscribe(audio_mode, video_mode);
  });
}

void RtcRoomProxy::LeaveRoom() {
  Report(kApiLeaveRoom, std::string());
  EndJoinSession();
  Post([this]() { LeaveRoomTask(); });
  in_room_.store(false);
  set_user_id(std::string());
  set_session_id(std::string());
}

void RtcRoomProxy::LeaveRoomTask() {
  if (std::shared_ptr<RTCRoom> core = core_room()) core->LeaveRoom();
  if (!multi_room_.load()) {
    if (auto config = GetEngineConfig(context_)) config->SetRoomUserKey(std::string());
  }
}

void RtcRoomProxy::UpdateToken(const char* token) {
  const std::string token_text = QuillRtcRoomText(token);
  Report(kApiUpdateToken, FormatApiParams({{"token", SecretMarker(token_text)},
                                           {"room_id", GetRoomId()},
                                           {"room_disable", DisableText()}}));
  if (token_text.empty()) return;
  std::shared_ptr<RTCRoom> core = core_room();
  if (core && core->HasTokenError()) {
    EndJoinSession();
    PrepareJoinSession(GetUserId());
  }
  core.reset();
  Post([this, token_text]() {
    std::shared_ptr<RTCRoom> room = core_room();
    if (!room) return;
    if (room->HasTokenError()) room->SetRoomSession(GetRoomId(), session_id());
    room->UpdateToken(token_text);
  });
}

void RtcRoomProxy::DestroyRoom() {
  Report(kApiDestroyRoom, FormatApiParams({{"room_id", GetRoomId()},
                                           {"session_id", session_id()},
                                           {"room_disable", DisableText()}}));
  delete this;
}

void RtcRoomProxy::SetRtcRoomEventHandler(IRTCRoomEventHandler* handler) {
  Report(kApiSetRtcRoomEventHandler,
         FormatApiParams({{"handler", PointerText(handler)}, {"room_disable", DisableText()}}));
  PostRoomHandlerUpdate(context_, GetRoomId(), handler);
}

// ----- settings of the local user -----

void RtcRoomProxy::SetUserVisibility(bool enable) {
  Report(kApiSetUserVisibility, FormatApiParams({{"enable", enable ? "true" : "false"},
                                                 {"room_id", GetRoomId()},
                                                 {"room_disable", DisableText()}}));
  PostToCore([enable](RTCRoom& core) { core.SetUserVisibility(enable); });
}

void RtcRoomProxy::EnableSubscribeLocalStream(bool enable) {
  Report(kApiEnableSubscribeLocalStream,
         FormatApiParams({{"enable", enable}, {"room_id", GetRoomId()},
                          {"room_disable", DisableText()}}));
  PostToCore([enable](RTCRoom& core) { core.EnableSubscribeLocalStream(enable); });
}

void RtcRoomProxy::PauseAllSubscribedStream(int32_t media_type) {
  Report(kApiPauseAllSubscribedStream,
         FormatApiParams({{"media_type", PauseMediaTypeToString(media_type)},
                          {"room_id", GetRoomId()},
                          {"room_disable", DisableText()}}));
  PostToCore([media_type](RTCRoom& core) { core.PauseAllSubscribedStream(media_type); });
}

void RtcRoomProxy::ResumeAllSubscribedStream(int32_t media_type) {
  Report(kApiResumeAllSubscribedStream,
         FormatApiParams({{"media_type", PauseMediaTypeToString(media_type)},
                          {"room_id", GetRoomId()},
                          {"room_disable", DisableText()}}));
  PostToCore([media_type](RTCRoom& core) { core.ResumeAllSubscribedStream(media_type); });
}

void RtcRoomProxy::SetMultiDeviceAVSync(const char* audio_user_id) {
  const std::string user_id = QuillRtcRoomText(audio_user_id);
  Report(kApiSetMultiDeviceAVSync,
         FormatApiParams({{"audio_user_id_sync", user_id}, {"room_id", GetRoomId()},
                          {"room_disable", DisableText()}}));
  PostToCore([user_id](RTCRoom& core) { core.SetMultiDeviceAVSync(user_id); });
}

void RtcRoomProxy::UpdateCloudRending(const char* cloud_render_json) {
  const std::string json = QuillRtcRoomText(cloud_render_json);
  Report(kApiUpdateCloudRending,
         FormatApiParams({{"cloudrender_json_string", MaskedParameterText(json)},
                          {"room_id", GetRoomId()},
                          {"room_disable", DisableText()}}));
  PostToCore([json](RTCRoom& core) { core.UpdateCloudRending(json); });
}

void RtcRoomProxy::SetCustomUserRole(const char* role) {
  const std::string text = QuillRtcRoomText(role);
  Report(kApiSetCustomUserRole, FormatApiParams({{"role", text}, {"room_id", GetRoomId()},
                                                 {"room_disable", DisableText()}}));
  PostToCore([text](RTCRoom& core) { core.SetCustomUserRole(text); });
}

// ----- messages -----

int64_t RtcRoomProxy::SendUserMessage(const char* user_id, const char* message, int32_t config) {
  const std::string peer = QuillRtcRoomText(user_id);
  const std::string text = QuillRtcRoomText(message);
  const int64_t id = NextUserMessageId();
  Post([this, peer, text, id, config]() {
    if (RoomMessageModule* module = message_module()) {
      module->SendUserMessage(peer, text, id, config, 1);
    }
  });
  return id;
}

int64_t RtcRoomProxy::SendUserBinaryMessage(const char* user_id, int32_t length,
                                            const uint8_t* data, int32_t config) {
  const std::string peer = QuillRtcRoomText(user_id);
  // A negative or over-long length, or a positive one without data, carries
  // no bytes; the length is still handed on and refused by the message module.
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  if (length > 0 && length <= static_cast<int32_t>(RoomMessageModule::kMaxMessageBytes) &&
      data != nullptr) {
    bytes->assign(data, data + length);
  }
  MessageBuffer buffer = std::move(bytes);
  const int64_t id = NextUserMessageId();
  Post([this, peer, length, buffer, id, config]() {
    if (RoomMessageModule* module = message_module()) {
      module->SendUserBinaryMessage(peer, length, buffer, id, config, 1);
    }
  });
  return id;
}

int64_t RtcRoomProxy::SendRoomMessage(const char* message) {
  const std::string text = QuillRtcRoomText(message);
  const int64_t id = NextRoomMessageId();
  Post([this, text, id]() {
    if (RoomMessageModule* module = message_module()) module->SendRoomMessage(text, id);
  });
  return id;
}

int64_t RtcRoomProxy::SendRoomBinaryMessage(int32_t length, const uint8_t* data) {
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  if (length > 0 && length <= static_cast<int32_t>(RoomMessageModule::kMaxMessageBytes) &&
      data != nullptr) {
    bytes->assign(data, data + length);
  }
  MessageBuffer buffer = std::move(bytes);
  const int64_t id = NextRoomMessageId();
  Post([this, length, buffer, id]() {
    if (RoomMessageModule* module = message_module()) {
      module->SendRoomBinaryMessage(length, buffer, id);
    }
  });
  return id;
}

// ----- streams -----

void RtcRoomProxy::PublishStream(int32_t media_mask) {
  Report(kApiPublishStream,
         FormatApiParams({{"room_id", GetRoomId()}, {"type", MaskAsJson(media_mask)}}));
  PostToCore([media_mask](RTCRoom& core) { core.PublishStream(media_mask); });
}

void RtcRoomProxy::UnpublishStream(int32_t media_mask) {
  Report(kApiUnpublishStream,
         FormatApiParams({{"room_id", GetRoomId()}, {"type", MaskAsJson(media_mask)}}));
  PostToCore([media_mask](RTCRoom& core) { core.UnpublishStream(media_mask); });
}

void RtcRoomProxy::PublishScreen(int32_t media_mask) {
  Report(kApiPublishScreen, FormatApiParams({{"room_id", GetRoomId()}, {"type", media_mask}}));
  PostToCore([media_mask](RTCRoom& core) { core.PublishScreenStream(media_mask); });
}

void RtcRoomProxy::UnpublishScreen(int32_t media_mask) {
  Report(kApiUnpublishScreen, FormatApiParams({{"room_id", GetRoomId()}, {"type", media_mask}}));
  PostToCore([media_mask](RTCRoom& core) { core.UnpublishScreenStream(media_mask); });
}

void RtcRoomProxy::SubscribeUserStream(const char* user_id, int32_t stream_index,
                                       int32_t media_mask,
                                       const VideoSubscribeConfig& video_config) {
  const std::string user = QuillRtcRoomText(user_id);
  const bool is_screen = stream_index == 1;
  const std::string info = FormatApiParams({{"subVideo", (media_mask & 2) != 0},
                                            {"subAudio", (media_mask & 1) != 0},
                                            {"videoIndex", video_config.video_index}});
  Report(kApiSubscribeUserStream,
         FormatApiParams({{"user_id", user}, {"info", info}, {"isScreen", is_screen},
                          {"room_id", GetRoomId()}, {"room_disable", DisableText()}}));
  if (user.empty()) return;
  const int32_t video_index = video_config.video_index;
  PostToCore([user, is_screen, media_mask, video_index](RTCRoom& core) {
    core.SubscribeUserStream(user, is_screen, media_mask, video_index);
  });
}

void RtcRoomProxy::SetRemoteVideoConfig(const char* user_id, const RemoteVideoConfig& config) {
  const std::string user = QuillRtcRoomText(user_id);
  const std::string inner = FormatApiParams({{"framerate", config.framerate},
                                             {"width", config.width},
                                             {"height", config.height}});
  Report(kApiSetRemoteVideoConfig,
         FormatApiParams({{"user_id", user}, {"remote_video_config", inner}}));
  if (user.empty() || (config.width <= 0 && config.height <= 0)) return;
  const RemoteVideoConfig copy = config;
  PostToCore([user, copy](RTCRoom& core) { core.SetRemoteVideoConfig(user, copy); });
}

void RtcRoomProxy::SubscribeStream(const char* user_id, int32_t media_mask) {
  const std::string user = QuillRtcRoomText(user_id);
  const std::string info = FormatApiParams(
      {{"subVideo", (media_mask & 2) != 0}, {"subAudio", (media_mask & 1) != 0}});
  Report(kApiSubscribeStream,
         FormatApiParams({{"user_id", user}, {"info", info}, {"room_id", GetRoomId()}}));
  if (user.empty()) return;
  PostToCore([user, media_mask](RTCRoom& core) { core.SubscribeStream(user, media_mask); });
}

void RtcRoomProxy::UnsubscribeStream(const char* user_id, int32_t media_mask) {
  const std::string user = QuillRtcRoomText(user_id);
  const std::string info = FormatApiParams(
      {{"subVideo", (media_mask & 2) != 0}, {"subAudio", (media_mask & 1) != 0}});
  Report(kApiUnsubscribeStream,
         FormatApiParams({{"user_id", user}, {"info", info}, {"room_id", GetRoomId()}}));
  if (user.empty()) return;
  PostToCore([user, media_mask](RTCRoom& core) { core.UnsubscribeStream(user, media_mask); });
}

void RtcRoomProxy::SubscribeScreen(const char* user_id, int32_t media_mask) {
  const std::string user = QuillRtcRoomText(user_id);
  Report(kApiSubscribeScreen, FormatApiParams({{"user_id", user}, {"room_id", GetRoomId()},
                                               {"type", media_mask}}));
  if (user.empty()) return;
  PostToCore([user, media_mask](RTCRoom& core) { core.SubscribeScreen(user, media_mask); });
}

void RtcRoomProxy::UnsubscribeScreen(const char* user_id, int32_t media_mask) {
  const std::string user = QuillRtcRoomText(user_id);
  Report(kApiUnsubscribeScreen, FormatApiParams({{"user_id", user}, {"room_id", GetRoomId()},
                                                 {"type", media_mask}}));
  if (user.empty()) return;
  PostToCore([user, media_mask](RTCRoom& core) { core.UnsubscribeScreen(user, media_mask); });
}

// ----- forwarding -----

namespace {

RTCRoom::ForwardTargets ForwardList(const ForwardStreamTargets& targets) {
  RTCRoom::ForwardTargets list;
  for (int32_t i = 0; i < targets.count; ++i) {
    const ForwardStreamTarget& target = targets.entries[i];
    if (target.token != nullptr && target.room_id != nullptr) {
      list.emplace_back(target.token, target.room_id);
    }
  }
  return list;
}

std::string ForwardText(const RTCRoom::ForwardTargets& list) {
  std::string text = "dest_count: " + std::to_string(list.size());
  for (const auto& [token, room_id] : list) {
    text += ", room_id: " + room_id + ", token: " + SecretMarker(token);
  }
  return text;
}

}  // namespace

int RtcRoomProxy::StartForwardStreamToRooms(const ForwardStreamTargets& targets) {
  if (targets.count < 1 || targets.entries == nullptr) return -1;
  RTCRoom::ForwardTargets list = ForwardList(targets);
  Report(kApiStartForwardStreamToRooms,
         FormatApiParams({{"message", ForwardText(list)}, {"room_id", GetRoomId()}}));
  PostToCore([list](RTCRoom& core) { core.StartForwardStreamToRooms(list); });
  return 0;
}

int RtcRoomProxy::UpdateForwardStreamToRooms(const ForwardStreamTargets& targets) {
  if (targets.count < 0 || (targets.count > 0 && targets.entries == nullptr)) return -1;
  RTCRoom::ForwardTargets list = ForwardList(targets);
  Report(kApiUpdateForwardStreamToRooms,
         FormatApiParams({{"message", ForwardText(list)}, {"room_id", GetRoomId()}}));
  PostToCore([list](RTCRoom& core) { core.UpdateForwardStreamToRooms(list); });
  return 0;
}

void RtcRoomProxy::StopForwardStreamToRooms() {
  Report(kApiStopForwardStreamToRooms, FormatApiParams({{"room_id", GetRoomId()}}));
  PostToCore([](RTCRoom& core) { core.StopForwardStreamToRooms(); });
}

void RtcRoomProxy::PauseForwardStreamToAllRooms() {
  Report(kApiPauseForwardStreamToAllRooms, FormatApiParams({{"room_id", GetRoomId()}}));
  PostToCore([](RTCRoom& core) { core.PauseForwardStreamToAllRooms(); });
}

void RtcRoomProxy::ResumeForwardStreamToAllRooms() {
  Report(kApiResumeForwardStreamToAllRooms, FormatApiParams({{"room_id", GetRoomId()}}));
  PostToCore([](RTCRoom& core) { core.ResumeForwardStreamToAllRooms(); });
}

// ----- spatial audio -----

// Range and spatial audio objects come from the spatial-audio side, which
// this build does not have: there is nothing to create.
IRangeAudio* RtcRoomProxy::GetRangeAudio() { return nullptr; }
ISpatialAudio* RtcRoomProxy::GetSpatialAudio() { return nullptr; }

}  // namespace vedodado
