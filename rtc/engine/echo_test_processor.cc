#include "rtc/engine/echo_test_processor.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "corvane/rtc_room.h"
#include "rtc/engine/room_event_args.h"
#include "rtc/engine/room_event_payloads.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/media/media_control_configer.h"
#include "rtc/room/quill_rtc_room.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/signaling/signaling_message.h"
#include "rtc/util/quill_basic_utils.h"
#include "rtc/util/rtc_room_utils.h"
#include "rtc/util/rtc_session_reports.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "src/vexa/base/vx_clock.h"

namespace vedodado {
namespace {

constexpr char kStartFunction[] = "vedodado::VXEchoTestProcessor::startEchoTest";
constexpr char kStopFunction[] = "vedodado::VXEchoTestProcessor::stopEchoTest";
constexpr char kTestListener[] = "EchoTestEventHandler";

// Callback ids the listeners switch on.
constexpr int32_t kCbRoomStateChanged = 0;
constexpr int32_t kCbError = 3;
constexpr int32_t kCbFirstLocalAudioFrame = 21;
constexpr int32_t kCbFirstRemoteAudioFrame = 22;
constexpr int32_t kCbStreamSubscribed = 30;
constexpr int32_t kCbStreamPublishSucceed = 31;
constexpr int32_t kCbDisconnected = 38;
constexpr int32_t kCbConnectionLost = 39;
constexpr int32_t kCbFirstLocalVideoFrameCaptured = 50;
constexpr int32_t kCbFirstRemoteVideoFrameDecoded = 53;
constexpr int32_t kCbLocalAudioStateChanged = 62;
constexpr int32_t kCbLocalVideoStateChanged = 64;
constexpr int32_t kCbEchoTestResult = 106;
constexpr int32_t kCbEchoTestStarted = 107;
constexpr int32_t kCbEchoTestStopped = 108;
constexpr int32_t kCbAudioStreamBanned = 147;
constexpr int32_t kCbVideoStreamBanned = 148;

constexpr int32_t kStatePreparing = 0;
constexpr int32_t kStateCaptured = 1;
constexpr int32_t kStatePublished = 3;
constexpr int32_t kStateSucceeded = 4;
constexpr int32_t kStateFailed = 5;

constexpr int32_t kJoinAckType = 1;
constexpr int32_t kLeaveAckType = 2;

// Last stop of any engine's echo test, in milliseconds; 0 before the first.
std::atomic<int64_t> g_last_stop_ms{0};

void Log(LogLevel level, const char* function, const std::string& text) {
  LogMessage(level, VD_FROM_HERE, function, kLogTagApiCall) << text;
}

bool ValidEchoRoomId(const std::string& id) {
  if (id.empty() || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           c == '-' || c == '.' || c == '@' || c == '_';
  });
}

std::string Braced(std::initializer_list<std::pair<const char*, std::string>> pairs) {
  std::string text = "{";
  bool first = true;
  for (const auto& [key, value] : pairs) {
    if (!first) text += ", ";
    first = false;
    text += key;
    text += ": ";
    text += value;
  }
  return text + "}";
}

// Argument i of the event as T, or empty.
template <typename T>
std::shared_ptr<T> ArgAt(const BusEvent& event, size_t index) {
  const BusEvent::Args& args = event.args();
  if (index >= args.size() || !args[index].second) return nullptr;
  return args[index].second->Value<T>();
}

std::string TextAt(const BusEvent& event, size_t index) {
  auto value = ArgAt<std::string>(event, index);
  return value ? *value : std::string();
}

int32_t IntAt(const BusEvent& event, size_t index, int32_t fallback = 0) {
  auto value = ArgAt<int32_t>(event, index);
  return value ? *value : fallback;
}

// A stream index carried as a plain number or as a stream-index code.
int32_t IndexArg(const std::shared_ptr<BusArg>& arg) {
  if (!arg) return -1;
  if (auto code = arg->Value<StreamIndexCode>()) return static_cast<int32_t>(*code);
  if (auto value = arg->Value<int32_t>()) return *value;
  return -1;
}

}  // namespace

VXEchoTestProcessor::VXEchoTestProcessor(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)), listener_name_(ListenerNameOf(this)) {
  if (auto manager = GetRoomConfigManager(context_)) manager->AddObserver(this);
  const OwnerToken token = GetToken();
  SubscribeEvent(
      kBusEventSignalingAck,
      [token](const BusEvent& event) {
        OwnerAccess access = token.Lock();
        if (auto* self = static_cast<VXEchoTestProcessor*>(access.get())) {
          self->OnSignalingAck(event);
        }
      },
      listener_name_, context_);
  SubscribeEvent(
      kBusEventSignalingRequest,
      [token](const BusEvent& event) {
        OwnerAccess access = token.Lock();
        if (auto* self = static_cast<VXEchoTestProcessor*>(access.get())) {
          self->OnSignalingRequest(event);
        }
      },
      listener_name_, context_);
}

VXEchoTestProcessor::~VXEchoTestProcessor() {
  UnsubscribeEvent(kBusEventSignalingAck, listener_name_, context_);
  UnsubscribeEvent(kBusEventSignalingRequest, listener_name_, context_);
  if (in_testing_.load()) {
    UnsubscribeEvent(kBusEventAppCallback, kTestListener, context_);
    UnsubscribeEvent(kBusEventRoomError, kTestListener, context_);
  }
  if (auto manager = GetRoomConfigManager(context_)) manager->RemoveObserver(this);
  Invalidate();
  // A room still held (the engine went while testing) is released with us.
  RWGuard::Scope scope(&room_guard_);
  if (echo_room_) echo_room_.release()->DestroyRoom();
}

int64_t VXEchoTestProcessor::EchoDelayMs(uint32_t delay_seconds) {
  const uint32_t seconds = (delay_seconds >= 2 && delay_seconds <= 10) ? delay_seconds : 2;
  return int64_t{seconds} * 1000;
}

#if defined(CORVANE_TEST_HOOKS)
void VXEchoTestProcessor::ResetLastStopForTesting() { g_last_stop_ms.store(0); }
#endif

std::vector<std::string> VXEchoTestProcessor::UserRooms() {
  RWGuard::Scope scope(&room_list_guard_);
  return user_rooms_;
}

void VXEchoTestProcessor::OnSignalingRequest(const BusEvent& event) {
  auto request = GetArg<std::shared_ptr<signaling::SignalingRequestBase>>(event, "request_obj");
  if (!request || !*request) return;
  const std::string name = (*request)->GetName();
  const std::string room_id = (*request)->roomId;
  RWGuard::Scope scope(&room_list_guard_);
  auto found = std::find(user_rooms_.begin(), user_rooms_.end(), room_id);
  if (name == "joinRoom" || name == "reconnected") {
    if (found == user_rooms_.end()) user_rooms_.push_back(room_id);
  } else if (name == "leaveRoom") {
    if (found != user_rooms_.end()) user_rooms_.erase(found);
  }
}

void VXEchoTestProcessor::OnSignalingAck(const BusEvent& event) {
  auto ack = GetArg<std::shared_ptr<signaling::SignalingAckBase>>(event, "ack_name");
  auto request = GetArg<std::shared_ptr<signaling::SignalingRequestBase>>(event, "request_obj");
  if (!ack || !*ack || !request || !*request) return;
  const int32_t type = (*ack)->GetType();
  const int32_t code = (*ack)->code;
  const bool remove = (type == kJoinAckType && code != 200) || (type == kLeaveAckType && code == 200);
  if (!remove) return;
  RWGuard::Scope scope(&room_list_guard_);
  auto found = std::find(user_rooms_.begin(), user_rooms_.end(), (*request)->roomId);
  if (found != user_rooms_.end()) user_rooms_.erase(found);
}

void VXEchoTestProcessor::ReportFailure(int32_t code) {
  std::string stored;
  {
    std::lock_guard<std::mutex> lock(identity_mutex_);
    stored = room_id_;
  }
  Log(kLogError, kStartFunction, "parameter failed. roomid: " + stored);
  auto config = GetEngineConfig(context_);
  ReportRtcSdkApiCall(context_, config ? config->GetRoomUserKey() : std::string(), "StartEchoTest",
                      code,
                      Braced({{"message", "starEchoTest fail"},
                              {"room_id", stored},
                              {"error_code", std::to_string(code)}}));
}

int32_t VXEchoTestProcessor::startEchoTest(const EchoTestConfig& config, uint32_t delay_seconds) {
  int32_t refused = 0;
  const std::string room_id = config.room_id ? config.room_id : "";
  const std::string user_id = config.uid ? config.uid : "";
  if (in_testing_.load()) {
    Log(kLogError, kStartFunction, "startEchoTest failed, in testing.");
    refused = kEchoTestInTesting;
  } else if (!config.enable_audio && !config.enable_video) {
    Log(kLogError, kStartFunction, "startEchoTest failed, none audio nor video needs to be tested.");
    refused = kEchoTestNoMedia;
  } else if (!ValidEchoRoomId(room_id) || user_id.empty()) {
    Log(kLogError, kStartFunction,
        "startEchoTest failed, invalid parameters. roomid: " + room_id +
            ", delay: " + std::to_string(delay_seconds));
    refused = kEchoTestInvalidParams;
  } else {
    RWGuard::Scope scope(&room_list_guard_);
    if (!user_rooms_.empty()) {
      Log(kLogError, kStartFunction, "startEchoTest failed, current user is in room.");
      refused = kEchoTestUserInRoom;
    }
  }
  if (refused != 0) {
    ReportFailure(refused);
    return refused;
  }

  const int64_t last_stop = g_last_stop_ms.load();
  if (last_stop > 0 && vexa::SteadyTimeMillis() - last_stop < kMinStopIntervalMs) {
    std::string stored;
    {
      std::lock_guard<std::mutex> lock(identity_mutex_);
      stored = room_id_;
    }
    Log(kLogError, kStartFunction, "interval short failed. roomid: " + stored);
    DeliverResult(kEchoTestIntervalShort);
    return 0;
  }

  const std::string test_id = GenerateRandomId();
  in_testing_.store(true);
  {
    std::lock_guard<std::mutex> lock(identity_mutex_);
    room_id_ = room_id;
    user_id_ = user_id;
    view_ = config.view;
    token_ = config.token ? config.token : "";
    echo_user_id_ = user_id + "_self";
    test_id_ = test_id;
    enable_audio_ = config.enable_audio;
    enable_video_ = config.enable_video;
    audio_report_interval_ = static_cast<uint32_t>(config.audio_report_interval);
    delay_seconds_ = delay_seconds;
  }
  const char* on = "true";
  const char* off = "false";
  ReportRtcSdkApiCall(
      context_, JoinWithUnderscore(room_id, test_id), "StartEchoTest", 0,
      Braced({{"message", "starEchoTest success"},
              {"parameter", "room_id: " + room_id + ", user_id: " + user_id +
                                ", audio: " + (config.enable_audio ? on : off) +
                                ", video: " + (config.enable_video ? on : off) +
                                ", delay: " + std::to_string(delay_seconds) +
                                ", interval: " + std::to_string(config.audio_report_interval)}}));

  if (!CreateEchoRoom(room_id)) {
    in_testing_.store(false);
    Log(kLogError, kStartFunction, "createEchoTestRoom failed. roomid: " + room_id);
    auto engine_config = GetEngineConfig(context_);
    ReportRtcSdkApiCall(context_, engine_config ? engine_config->GetRoomUserKey() : std::string(),
                        "StartEchoTest", kEchoTestRoomRefused,
                        Braced({{"message", "starEchoTest fail, room already exists"},
                                {"room_id", room_id},
                                {"error_code", std::to_string(kEchoTestRoomRefused)}}));
    return kEchoTestRoomRefused;
  }

  const OwnerToken token = GetToken();
  SubscribeEvent(
      kBusEventRoomError,
      [token](const BusEvent& event) {
        OwnerAccess access = token.Lock();
        if (auto* self = static_cast<VXEchoTestProcessor*>(access.get())) self->OnEngineEvent(event);
      },
      kTestListener, context_);
  SubscribeEvent(
      kBusEventAppCallback,
      [token](const BusEvent& event) {
        OwnerAccess access = token.Lock();
        if (auto* self = static_cast<VXEchoTestProcessor*>(access.get())) self->OnRoomEvent(event);
      },
      kTestListener, context_);

  BusEvent(kBusEventEngineCallback, VD_FROM_HERE)
      .AddArg("callback_name", MakeBusArg(CallbackId{kCbEchoTestStarted}))
      .Post(context_);
  PostGuarded([this]() { StartTask(); });
  PostGuarded([this]() { TimeoutTask(); }, kTimeoutMs);
  Log(kLogInfo, kStartFunction, "startEchoTest success.");
  return 0;
}

bool VXEchoTestProcessor::CreateEchoRoom(const std::string& room_id) {
  auto manager = GetRoomConfigManager(context_);
  if (!manager) return false;
  RWGuard::Scope scope(&room_guard_);
  RtcRoomProxy* room = manager->CreateRoom(room_id, /*session_flag=*/1, /*is_common=*/false);
  if (!room) return false;
  // The returned video is drawn by the video manager through the canvas of
  // the echo user; this build has no video manager, so no canvas is set.
  echo_room_.reset(room);
  return true;
}

void VXEchoTestProcessor::PostGuarded(std::function<void()> task, int64_t delay_ms) {
  auto queue = context_->GetWorkerQueue().lock();
  if (!queue) return;
  std::function<void()> guarded = MakeGuardedTask(this, std::move(task));
  if (delay_ms > 0) {
    queue->PostDelayedTask(VD_FROM_HERE, delay_ms * 1000000, std::move(guarded));
  } else {
    queue->PostTask(VD_FROM_HERE, std::move(guarded));
  }
}

void VXEchoTestProcessor::StartTask() {
  state_.store(kStatePreparing);
  // The test sends one 640x360 layer at 15 frames per second, at most
  // 500 kbit/s, with the engine's codec.
  if (auto media = GetMediaControlConfiger(context_)) {
    saved_volume_report_enabled_ = media->GetAudioPropertiesReportEnabled();
    saved_encode_profiles_ = media->GetStoredVideoEncodeProfiles(/*newer_api=*/true);
    VideoProfile profile;
    profile.width = 640;
    profile.height = 360;
    profile.fps = 15;
    profile.maxSendKbps = 500;
    if (auto config = GetEngineConfig(context_)) {
      profile.codecName = config->GetVideoEncoderCodecName();
      profile.codecMode = config->GetVideoEncoderCodecMode();
    }
    media->SetVideoEncodeProfiles({profile}, /*newer_api=*/true);
  }
  // Capture and the echo delay of the peer-connection factory belong to the
  // audio and video managers, which this build does not have; the join
  // below still runs.
  std::string token;
  std::string user_id;
  {
    std::lock_guard<std::mutex> lock(identity_mutex_);
    token = token_;
    user_id = user_id_;
  }
  RWGuard::Scope scope(&room_guard_);
  if (!echo_room_) return;
  echo_room_->EnableSubscribeLocalStream(true);
  echo_room_->MuteAllRemoteAudio(0);
  echo_room_->MuteAllRemoteVideo(0);
  echo_room_->EnableAutoSubscribe(1, 1);
  echo_room_->SetCustomUserRole("detector");
  JoinUserInfo user;
  user.user_id = user_id.c_str();
  JoinRoomConfig room_config;
  room_config.profile_type = 0;
  room_config.auto_publish = true;
  room_config.auto_subscribe_audio = true;
  room_config.auto_subscribe_video = true;
  room_config.remote_video_config = RemoteVideoConfig{15, 640, 360};
  echo_room_->joinRoom(token.c_str(), user, room_config);
}

void VXEchoTestProcessor::TimeoutTask() {
  if (!in_testing_.load() || state_.load() == kStateFailed) return;
  StopAndDeliver(kEchoTestTimeout);
}

void VXEchoTestProcessor::StopAndDeliver(int32_t code) {
  if (!in_testing_.load()) return;
  // The stop task queues the result itself: posted from here, it could land
  // behind the results of a stop task the worker has already run.
  if (StopTest(code) != 0) DeliverResult(code);
}

void VXEchoTestProcessor::SetState(int32_t state) {
  PostGuarded([this, state]() { state_.store(state); });
}

void VXEchoTestProcessor::DeliverResult(int32_t code) {
  PostGuarded([this, code]() {
    const int32_t state = state_.load();
    if (state == kStateSucceeded || state == kStateFailed) return;
    if (code == kEchoTestInternalError) state_.store(kStateFailed);
    if (code == kEchoTestSuccess) state_.store(kStateSucceeded);
    BusEvent(kBusEventRoomError, VD_FROM_HERE)
        .AddArg("callback_name", MakeBusArg(CallbackId{kCbEchoTestResult}))
        .AddArg("error_code", MakeBusArg(code))
        .Post(context_);
  });
}

void VXEchoTestProcessor::OnEngineEvent(const BusEvent& event) {
  auto id = ArgAt<int32_t>(event, 0);
  if (!id) {
    if (event.args().empty()) {
      LogMessage(kLogWarning, VD_FROM_HERE, "vedodado::VXEchoTestProcessor", kLogTagApiCall)
          << "Missing Callback event name";
    }
    return;
  }
  bool audio = false;
  bool video = false;
  {
    std::lock_guard<std::mutex> lock(identity_mutex_);
    audio = enable_audio_;
    video = enable_video_;
  }
  switch (*id) {
    case kCbDisconnected:
    case kCbConnectionLost:
      StopAndDeliver(kEchoTestInternalError);
      break;
    case kCbLocalAudioStateChanged:
      if (audio && IntAt(event, 4) != 0) DeliverResult(kEchoTestAudioDeviceError);
      break;
    case kCbLocalVideoStateChanged:
      if (video && IntAt(event, 5) != 0) DeliverResult(kEchoTestVideoDeviceError);
      break;
    default:
      break;
  }
}

void VXEchoTestProcessor::OnRoomEvent(const BusEvent& event) {
  auto id = ArgAt<int32_t>(event, 0);
  if (!id || event.args().size() < 2) {
    LogMessage(kLogWarning, VD_FROM_HERE, "vedodado::VXEchoTestProcessor", kLogTagApiCall)
        << "Missing Callback event name";
    return;
  }
  std::string room_id;
  std::string echo_user;
  bool audio = false;
  bool video = false;
  {
    std::lock_guard<std::mutex> lock(identity_mutex_);
    room_id = room_id_;
    echo_user = echo_user_id_;
    audio = enable_audio_;
    video = enable_video_;
  }
  if (TextAt(event, 1) != room_id) return;
  switch (*id) {
    case kCbRoomStateChanged:
      if (IntAt(event, 5) != 0) StopAndDeliver(kEchoTestInternalError);
      break;
    case kCbError:
      StopAndDeliver(kEchoTestInternalError);
      break;
    case kCbFirstLocalAudioFrame:
      if (IndexArg(event.args().size() > 3 ? event.args()[3].second : nullptr) == 0) {
        local_audio_seen_.store(true);
        if (local_video_seen_.load() || !video) SetState(kStateCaptured);
      }
      break;
    case kCbFirstLocalVideoFrameCaptured: {
      if (IndexArg(FindBusArg(event, "index")) == 0) {
        local_video_seen_.store(true);
        if (local_audio_seen_.load() || !audio) SetState(kStateCaptured);
      }
      break;
    }
    case kCbFirstRemoteAudioFrame: {
      auto key = GetArg<OwnedRemoteStreamKey>(event, "remote_stream_key");
      if (key && OwnedText(key->view().room_id) == room_id &&
          OwnedText(key->view().user_id) == echo_user) {
        echo_audio_received_.store(true);
        if (echo_video_received_.load() || !video) DeliverResult(kEchoTestSuccess);
      }
      break;
    }
    case kCbFirstRemoteVideoFrameDecoded:
      if (TextAt(event, 3) == room_id && TextAt(event, 4) == echo_user) {
        echo_video_received_.store(true);
        if (echo_audio_received_.load() || !audio) DeliverResult(kEchoTestSuccess);
      }
      break;
    case kCbStreamSubscribed:
      if (TextAt(event, 4) == echo_user) {
        if (IntAt(event, 3, -1) == 0) {
          SetState(kStatePublished);
        } else {
          StopAndDeliver(kEchoTestInternalError);
        }
      }
      break;
    case kCbStreamPublishSucceed:
      if (TextAt(event, 3) == echo_user) SetState(kStatePublished);
      break;
    case kCbAudioStreamBanned:
    case kCbVideoStreamBanned: {
      const bool is_audio = *id == kCbAudioStreamBanned;
      auto banned = GetArg<bool>(event, "banned");
      if ((is_audio ? audio : video) && TextAt(event, 3) == echo_user && banned &&
          *banned) {
        DeliverResult(is_audio ? kEchoTestAudioReceiveError : kEchoTestVideoReceiveError);
      }
      break;
    }
    default:
      break;
  }
}

int32_t VXEchoTestProcessor::stopEchoTest() { return StopTest(std::nullopt); }

int32_t VXEchoTestProcessor::StopTest(std::optional<int32_t> first_result) {
  std::string room_id;
  std::string test_id;
  {
    std::lock_guard<std::mutex> lock(identity_mutex_);
    room_id = room_id_;
    test_id = test_id_;
  }
  ReportRtcSdkApiCall(context_, JoinWithUnderscore(room_id, test_id), "StopEchoTest", 0,
                      Braced({{"message", "stopEchoTest"}, {"room_id", room_id}}));
  bool has_room = false;
  {
    RWGuard::Scope scope(&room_guard_);
    has_room = echo_room_ != nullptr;
  }
  if (!in_testing_.exchange(false)) return -1;
  if (!has_room) return -1;
  Log(kLogInfo, kStopFunction, "stopEchoTest entered.");
  BusEvent(kBusEventRoomReleased, VD_FROM_HERE)
      .AddArg("room_id", MakeBusArg(room_id))
      .AddArg("is_common", MakeBusArg(false))
      .Post(context_);
  BusEvent(kBusEventEngineCallback, VD_FROM_HERE)
      .AddArg("callback_name", MakeBusArg(CallbackId{kCbEchoTestStopped}))
      .Post(context_);
  UnsubscribeEvent(kBusEventAppCallback, kTestListener, context_);
  UnsubscribeEvent(kBusEventRoomError, kTestListener, context_);
  PostGuarded([this, first_result]() { StopTask(first_result); });
  {
    std::lock_guard<std::mutex> lock(identity_mutex_);
    room_id_.clear();
    user_id_.clear();
    test_id_.clear();
    echo_user_id_.clear();
    token_.clear();
  }
  g_last_stop_ms.store(std::max<int64_t>(vexa::SteadyTimeMillis(), 1));
  return 0;
}

void VXEchoTestProcessor::StopTask(std::optional<int32_t> first_result) {
  {
    RWGuard::Scope scope(&room_guard_);
    if (RtcRoomProxy* room = echo_room_.release()) {
      room->LeaveRoom();
      room->DestroyRoom();
    }
  }
  // Runs after this task has reset the state: a failure (7) then holds back
  // the results queued below, a time-out (1) comes also after a success.
  if (first_result) DeliverResult(*first_result);
  const int32_t state = state_.load();
  if (state != kStateSucceeded && state != kStateFailed) {
    bool audio = false;
    bool video = false;
    {
      std::lock_guard<std::mutex> lock(identity_mutex_);
      audio = enable_audio_;
      video = enable_video_;
    }
    if (audio && !echo_audio_received_.load()) {
      DeliverResult(local_audio_seen_.load() ? kEchoTestAudioReceiveError
                                             : kEchoTestAudioDeviceError);
    }
    if (video && !echo_video_received_.load()) {
      DeliverResult(local_video_seen_.load() ? kEchoTestVideoReceiveError
                                             : kEchoTestVideoDeviceError);
    }
  }
  // Capture and mute settings were never changed without the audio and
  // video managers; the volume-report switch and the encoder list go back
  // as they were.
  if (auto media = GetMediaControlConfiger(context_)) {
    media->SetAudioPropertiesReportEnabled(saved_volume_report_enabled_);
    media->SetVideoEncodeProfiles(saved_encode_profiles_, /*newer_api=*/true);
  }
  saved_encode_profiles_.clear();
  local_audio_seen_.store(false);
  local_video_seen_.store(false);
  echo_audio_received_.store(false);
  echo_video_received_.store(false);
  state_.store(kStatePreparing);
}

}  // namespace vedodado
