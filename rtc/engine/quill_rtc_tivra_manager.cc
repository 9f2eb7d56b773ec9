#include "rtc/engine/quill_rtc_tivra_manager.h"

#include <json/json.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "rtc/engine/quill_rtc_stats_report_controller.h"
#include "rtc/engine/stats_report_sources.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/signaling/signaling_acks.h"
#include "rtc/signaling/signaling_pushes.h"
#include "rtc/signaling/signaling_requests.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/util/cache/quill_basic_persistent_cache.h"
#include "rtc/util/quill_basic_utils.h"
#include "rtc/util/rtc_event_reports.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {
namespace {

constexpr int32_t kComponentTivraConfig = 10;
constexpr int32_t kSuccessCode = 200;

// Signaling connection states that start a new connection.
constexpr int32_t kConnected = 2;
constexpr int32_t kReconnected = 3;

// Ids of the engine key table.
enum EngineValueId : int32_t {
  kStatsFreq = 0,
  kEnableWebsocket = 1,
  kMirrenReportDuration = 3,
  kWorkThreadPriority = 4,
  kQuillLogLevel = 5,
  kEngineFeedback = 6,
  kSupportClientMix = 7,
  kHardwareEarMonitor = 8,
  kJoinRoomSdpProfile = 9,
  kEffectFormat = 10,
  kEffectProcMode = 11,
  kShowFilename = 12,
  kEnablePyrrin = 15,
  kLogWebsocketUrl = 16,
  kResourceManagerUrl = 17,
  kCrashForTest = 20,
};

constexpr char kTivraConfigSuffix[] = "VedodAdoEngine_QuillTivraConfig";
constexpr char kTivraSceneSuffix[] = "VedodAdoEngine_QuillTivraConfig_Scene";

const char* Flag(bool value) { return value ? "1" : "0"; }

// A text engine value (kind 10), with its stored length.
std::optional<std::string> TextValue(const vexa::VXMessage::FieldMap& values, int32_t id) {
  const auto it = values.find(id);
  if (it == values.end() || it->second.kind() != vexa::VXMessageValue::kString) return std::nullopt;
  const char* data = static_cast<const char*>(it->second.data());
  return data ? std::string(data, static_cast<size_t>(it->second.size())) : std::string();
}

}  // namespace

int32_t ParseServerInt(const std::string& text, int32_t fallback, const char* what) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  if (end == begin || *end != '\0' || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    VD_LOG(kLogWarning) << "unparsable " << what << ": \"" << text << "\", using " << fallback;
    return fallback;
  }
  return static_cast<int32_t>(value);
}

// ----- component functions -----

void CreateTivraManager(const std::shared_ptr<EngineContext>& context) {
  if (!context || context->HasComponent(kComponentSceneConfigManager)) return;
  context->SetComponent<QuillTivraManager>(kComponentSceneConfigManager,
                                           std::make_shared<QuillTivraManager>(context));
}

void StartTivraManager(const std::shared_ptr<EngineContext>& context) {
  if (auto manager = GetTivraManager(context)) manager->Start();
}

void StopTivraManager(const std::shared_ptr<EngineContext>& context) {
  if (auto manager = GetTivraManager(context)) manager->Stop();
}

void DestroyTivraManager(const std::shared_ptr<EngineContext>& context) {
  if (context && context->HasComponent(kComponentSceneConfigManager)) {
    context->RemoveComponent(kComponentSceneConfigManager);
  }
}

std::shared_ptr<QuillTivraManager> GetTivraManager(const std::shared_ptr<EngineContext>& context) {
  if (!context) return nullptr;
  return context->GetComponentAs<QuillTivraManager>(kComponentSceneConfigManager);
}

// ----- life -----

QuillTivraManager::QuillTivraManager(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)), listener_name_(ListenerNameOf(this)) {
  WeakSelfHandle handle = GetHandle();
  SubscribeEvent(
      kBusEventSignalingAck,
      [handle](const BusEvent& event) {
        LockedSelf self = handle.Lock();
        if (self) self.As<QuillTivraManager>()->OnSignalingAck(event);
      },
      listener_name_, context_);
  SubscribeEvent(
      kBusEventSignalingPush,
      [handle](const BusEvent& event) {
        LockedSelf self = handle.Lock();
        if (self) self.As<QuillTivraManager>()->ApplyGetSceneConfigSuccess(event);
      },
      listener_name_, context_);
  SubscribeEvent(
      kBusEventConnectionState,
      [handle](const BusEvent& event) {
        LockedSelf self = handle.Lock();
        if (!self) return;
        std::shared_ptr<int32_t> state = GetArg<int32_t>(event, "sig_name");
        if (state) self.As<QuillTivraManager>()->OnConnectionStateEvent(*state);
      },
      listener_name_, context_);
}

QuillTivraManager::~QuillTivraManager() {
  Invalidate();
  room_observer_.store(nullptr);
  UnsubscribeEvent(kBusEventSignalingAck, listener_name_, context_);
  UnsubscribeEvent(kBusEventSignalingPush, listener_name_, context_);
  UnsubscribeEvent(kBusEventConnectionState, listener_name_, context_);
  context_.reset();
}

void QuillTivraManager::SetRoomObserver(TivraRoomObserver* observer) { room_observer_.store(observer); }

void QuillTivraManager::Start() {
  if (std::shared_ptr<RoomConfigManager> rooms = GetRoomConfigManager(context_)) {
    registry_ = rooms->GetPublishRegistry();
    if (auto registry = registry_.lock()) registry->AddObserver(this);
  }
  if (auto controller = GetStreamStatsReportController(context_)) {
    cache_writer_ = controller->GetStatsCache();
  }
}

void QuillTivraManager::Stop() {
  std::shared_ptr<RoomConfigManager> rooms = GetRoomConfigManager(context_);
  if (!rooms) return;
  if (auto registry = rooms->GetPublishRegistry().lock()) registry->RemoveObserver(this);
}

std::shared_ptr<TivraConfigAccess> QuillTivraManager::TivraConfig() const {
  return context_ ? context_->GetComponentAs<TivraConfigAccess>(kComponentTivraConfig) : nullptr;
}

void QuillTivraManager::OnConnectionStateEvent(int32_t state) {
  if (state != kConnected && state != kReconnected) return;
  std::shared_ptr<TaskQueue> queue = context_ ? context_->GetWorkerQueue().lock() : nullptr;
  if (!queue) return;
  queue->PostTask(VD_FROM_HERE, MakeGuardedTask(this, [this] { applied_.exchange(false); }));
}

namespace {

namespace sig = signaling;

ClientConfigValues ClientValuesOf(const sig::RoomConfig& config) {
  ClientConfigValues values;
  values.srtp = config.srtp;
  values.fake_video = config.fakeVideo;
  values.push_audio_timeout = config.push_audio_timeout;
  values.push_video_timeout = config.push_video_timeout;
  return values;
}

}  // namespace

void QuillTivraManager::OnSignalingAck(const BusEvent& event) {
  auto ack = GetArg<std::shared_ptr<sig::SignalingAckBase>>(event, "ack_name");
  if (!ack || !*ack || !context_) return;
  const int type = (*ack)->GetType();
  if (type != sig::kAckJoinRoom && type != sig::kAckStartPushStream &&
      type != sig::kAckStartPullStream && type != sig::kAckGetClientConfig) {
    return;
  }
  auto request = GetArg<std::shared_ptr<sig::SignalingRequestBase>>(event, "request_obj");
  std::shared_ptr<sig::SignalingAckBase> answer = *ack;
  std::shared_ptr<sig::SignalingRequestBase> sent = request ? *request : nullptr;
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE).Post([this, type, answer, sent] {
    if (type == sig::kAckJoinRoom) {
      auto join = std::dynamic_pointer_cast<sig::JoinRoomAck>(answer);
      auto join_request = std::dynamic_pointer_cast<sig::JoinRoomRequest>(sent);
      if (!join) return;
      OnJoinRoomAck(join->code, join->config, ClientValuesOf(join->roomConfig),
                    join_request ? join_request->roomId : std::string(),
                    join_request ? join_request->params.channelProfile : std::string());
    } else if (type == sig::kAckStartPushStream) {
      if (auto start = std::dynamic_pointer_cast<sig::StartPushStreamAck>(answer)) {
        OnStreamStartAck(start->code, start->config, ClientValuesOf(start->roomConfig));
      }
    } else if (type == sig::kAckStartPullStream) {
      if (auto start = std::dynamic_pointer_cast<sig::StartPullStreamAck>(answer)) {
        OnStreamStartAck(start->code, start->config, ClientValuesOf(start->roomConfig));
      }
    } else {
      auto config = std::dynamic_pointer_cast<sig::GetClientConfigAck>(answer);
      auto config_request = std::dynamic_pointer_cast<sig::GetClientConfigRequest>(sent);
      if (!config) return;
      OnGetClientConfigAck(config_request ? config_request->roomId : std::string(),
                           config_request ? config_request->sessionId : std::string(),
                           config_request ? config_request->channelProfile : std::string(),
                           config->code, config->messageText, config->config,
                           config->multiSceneConfig);
    }
  });
}

void QuillTivraManager::ApplyGetSceneConfigSuccess(const BusEvent& event) {
  auto push = GetArg<std::shared_ptr<sig::SignalingEventBase>>(event, "push_name");
  if (!push || !*push || !context_) return;
  if ((*push)->GetType() != sig::kPushOnSceneConfig) return;
  auto scene = std::dynamic_pointer_cast<sig::OnSceneConfigEvent>(*push);
  if (!scene) return;
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE).Post([this, scene] {
    OnSceneConfigPush(scene->roomId, scene->sessionId, scene->messageText,
                      scene->multiSceneConfig);
  });
}

// ----- acknowledgements and pushes -----

void QuillTivraManager::OnJoinRoomAck(int32_t code, const std::string& config_text,
                                      const ClientConfigValues& client, const std::string& room_id,
                                      const std::string& channel_profile_text) {
  if (code != kSuccessCode) return;
  const int32_t channel_profile = ParseServerInt(channel_profile_text, -1, "channel profile");
  if (!applied_.exchange(true)) {
    ApplyTivraConfig(config_text);
    PersistEngineSettings();
  }
  NotifyFirstRoomJoinSuccess(channel_profile, client, room_id);
}

void QuillTivraManager::OnStreamStartAck(int32_t code, const std::string& config_text,
                                         const ClientConfigValues& client) {
  if (code != kSuccessCode) return;
  if (!applied_.load()) ApplyTivraConfig(config_text);
  NotifyFirstRoomJoinSuccess(-1, client, std::string());
}

void QuillTivraManager::OnGetClientConfigAck(const std::string& room_id,
                                             const std::string& session_id,
                                             const std::string& channel_profile_text, int32_t code,
                                             const std::string& message_text,
                                             const std::string& config_text,
                                             const std::string& multi_scene_text) {
  SignalingReport report;
  report.key = JoinWithUnderscore(room_id, session_id);
  report.code = code == kSuccessCode ? 0 : code;
  report.message = message_text;
  report.signaling_type = 76;
  ReportRtcSignaling(context_, report);
  if (code != kSuccessCode) return;
  if (auto store = TivraConfig()) {
    store->SetConfig(config_text);
    store->SetSceneConfig(multi_scene_text);
  }
  TivraRoomObserver* observer = room_observer_.load();
  if (observer == nullptr) return;
  observer->OnClientConfigUpdated(ParseServerInt(channel_profile_text, -1, "channel profile"),
                                  config_text);
}

void QuillTivraManager::OnSceneConfigPush(const std::string& room_id, const std::string& session_id,
                                          const std::string& message_text,
                                          const std::string& multi_scene_text) {
  SignalingReport report;
  report.key = JoinWithUnderscore(room_id, session_id);
  report.code = 0;
  report.message = message_text;
  report.signaling_type = 58;
  report.numbers[0] = 1;
  ReportRtcSignaling(context_, report);
  if (auto store = TivraConfig()) {
    store->SetSceneConfig(multi_scene_text);
    std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
    SetCacheValue((config ? config->GetAppId() : std::string()) + kTivraSceneSuffix,
                  multi_scene_text);
  }
  if (TivraRoomObserver* observer = room_observer_.load()) {
    observer->OnSceneConfigUpdated();
  } else {
    VD_LOG_FN(kLogError, kLogTagDefault, "vedodado::QuillTivraManager::ApplyGetSceneConfigSuccess")
        << "ApplyGetSceneConfig with null room observer.";
  }
}

void QuillTivraManager::ApplyTivraConfig(const std::string& config_text) {
  // The peer-connection factory wrapper (component 12) takes the text too
  // once it exists.
  if (auto store = TivraConfig()) {
    store->SetConfig(config_text);
    std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
    SetCacheValue((config ? config->GetAppId() : std::string()) + kTivraConfigSuffix, config_text);
  }
}

void QuillTivraManager::NotifyFirstRoomJoinSuccess(int32_t channel_profile,
                                                   const ClientConfigValues& client,
                                                   const std::string& room_id) {
  TivraRoomObserver* observer = room_observer_.load();
  if (observer == nullptr) return;
  std::shared_ptr<TivraConfigAccess> store = TivraConfig();
  if (!store) return;
  FirstRoomJoinInfo info;
  info.srtp = client.srtp;
  info.fake_video = client.fake_video;
  info.config_text = store->GetConfigText();
  info.push_audio_timeout = client.push_audio_timeout;
  info.push_video_timeout = client.push_video_timeout;
  info.channel_profile = channel_profile;
  observer->OnFirstRoomJoinSuccess(info, room_id);
}

void QuillTivraManager::SetCacheValue(const std::string& key, const std::string& value) {
  if (std::shared_ptr<RTCStatsCache> cache = cache_writer_.lock()) {
    cache->SetPersistentValue(key, value);
    return;
  }
  basic::PersistentCache::SetValue(key, value, 0, -1.0);
}

// ----- engine values -----

void QuillTivraManager::PersistEngineSettings() {
  std::shared_ptr<TivraConfigAccess> store = TivraConfig();
  if (!store) return;
  std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context_);
  const std::string app = config ? config->GetAppId() : std::string();
  const vexa::VXMessage::FieldMap values = store->GetEngineValues();
  using M = vexa::VXMessage;

  const uint32_t stats_freq =
      ClampStatsReportPeriodMs(M::get_u32(values, kStatsFreq).value_or(2000u));
  SetCacheValue(app + "StatsFreq", JsonToString(Json::Value(stats_freq)));
  const uint32_t mirren_freq = M::get_u32(values, kMirrenReportDuration).value_or(2000u);
  SetCacheValue(app + "MirrenStatsFreq", JsonToString(Json::Value(mirren_freq)));
  SetCacheValue(app + "enable_websocket", Flag(M::get_bool(values, kEnableWebsocket).value_or(true)));
  SetCacheValue(app + "enable_pyrrin", Flag(M::get_bool(values, kEnablePyrrin).value_or(true)));
  if (auto url = TextValue(values, kLogWebsocketUrl)) SetCacheValue(app + "log_websocket_url", *url);
  if (auto url = TextValue(values, kResourceManagerUrl)) {
    SetCacheValue(app + "resource_manager_url", *url);
  }

  const std::optional<int32_t> priority = M::get_int(values, kWorkThreadPriority);
  if (!priority || (*priority >= 1 && *priority <= 5)) {
    const int32_t value = priority.value_or(2);
    if (auto queue = context_ ? context_->GetWorkerQueue().lock() : nullptr) {
      queue->SetThreadPriority(value);
    }
    SetCacheValue(app + "worker_queue_priority", std::to_string(value));
  }

  const bool show_filename = M::get_bool(values, kShowFilename).value_or(true);
  SetCacheValue("rtc_log_show_filename", Flag(show_filename));
  SetLogShowFileName(show_filename);

  const LogLevel level = LogLevelFromName(TextValue(values, kQuillLogLevel).value_or("trace"));
  SetCacheValue("rtc_log_level", std::to_string(level));
  SetMinLogLevel(level);

  if (auto feedback = TextValue(values, kEngineFeedback)) {
    SetCacheValue(app + "engine_feedback_url", *feedback);
  }
  SetCacheValue(app + "support_client_mix",
                Flag(M::get_int(values, kSupportClientMix).value_or(1) != 0));
  SetCacheValue(app + "hardware_ear_monitor_in_openlist",
                Flag(M::get_bool(values, kHardwareEarMonitor).value_or(false)));
  if (auto profile = M::get_int(values, kJoinRoomSdpProfile); profile && *profile != -1) {
    SetCacheValue(app + "join_room_request_sdp_profile", std::to_string(*profile));
  }
  if (auto crash = M::get_int(values, kCrashForTest); crash && *crash != -1) {
    SetCacheValue(app + "rtc_crash_for_test", std::to_string(*crash));
  }
  if (auto format = TextValue(values, kEffectFormat)) {
    const bool i420 = *format == "i420";
    if (config) config->SetEffectI420Mode(i420 ? 1u : 0u);
    SetCacheValue(app + "effect_format", Flag(i420));
  }
  if (auto mode = TextValue(values, kEffectProcMode)) SetCacheValue(app + "effect_proc_mode", *mode);
}

// ----- room publish registry -----

void QuillTivraManager::OnLastRoomLeave() {
  applied_.exchange(false);
  if (TivraRoomObserver* observer = room_observer_.load()) observer->OnLastRoomLeave();
}

void QuillTivraManager::OnLocalPublisherCreate(const char* room_id) {
  if (TivraRoomObserver* observer = room_observer_.load()) observer->OnLocalPublisherCreate(room_id);
}

void QuillTivraManager::OnLocalPublisherDestroy() {
  if (TivraRoomObserver* observer = room_observer_.load()) observer->OnLocalPublisherDestroy();
}

// ----- read back by the next engine -----

void ApplyCachedLogSettings() {
  const std::string show = basic::PersistentCache::GetValue("rtc_log_show_filename");
  if (show == "1") SetLogShowFileName(true);
  if (show == "0") SetLogShowFileName(false);
  const std::string level = basic::PersistentCache::GetValue("rtc_log_level");
  if (!level.empty()) SetMinLogLevel(ParseServerInt(level, MinLogLevel(), "rtc_log_level"));
}

void ApplyCachedWorkerPriority(const std::shared_ptr<EngineContext>& context,
                               const std::string& app_id) {
  const std::string priority = basic::PersistentCache::GetValue(app_id + "worker_queue_priority");
  if (priority.empty()) return;
  if (auto queue = context ? context->GetWorkerQueue().lock() : nullptr) {
    queue->SetThreadPriority(ParseServerInt(priority, queue->Priority(), "worker_queue_priority"));
  }
}

void ApplyCachedEngineSettings(const std::shared_ptr<EngineContext>& context,
                               const std::string& app_id) {
  ApplyCachedLogSettings();
  ApplyCachedWorkerPriority(context, app_id);
}

}  // namespace vedodado
