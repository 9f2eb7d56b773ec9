#include "rtc/room/quill_rtc_room_config_manager.h"

#include <json/json.h>

#include <utility>
#include <vector>

#include "rtc/room/quill_rtc_room.h"
#include "rtc/engine/quill_rtc_stats_report_controller.h"
#include "rtc/engine/room_publish_registry.h"
#include "rtc/engine/stats_report_sources.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/signaling/signaling_channel_mode.h"
#include "rtc/stats/fail_report_manager.h"
#include "rtc/util/api_names.h"
#include "rtc/util/rtc_event_reports.h"
#include "rtc/util/rtc_session_reports.h"
#include "src/vadadudizevi/impl/core/kit_call.h"
#include "src/vexa/base/bus_event_types.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/event_bus.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/vx_json.h"

namespace vedodado {
namespace {

constexpr char kQuillRtcRoomConfigManagerTag[] = "Room";
constexpr int32_t kCreateRtcRoomApiId = 67;
constexpr int32_t kOnCreateRoomStateChangedId = 160;
constexpr int32_t kRoomIdReserved = -1013;

template <typename T>
bool ReadArg(const BusEvent& event, const char* name, T* out) {
  if (auto value = GetArg<T>(event, name)) {
    *out = *value;
    return true;
  }
  return false;
}

}  // namespace

RoomConfigManager::RoomConfigManager(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)),
      listener_name_(ListenerNameOf(this)),
      publish_registry_(std::make_shared<RoomPublishRegistry>()),
      fail_reports_(std::make_shared<FailReportManager>(context_)) {
  const OwnerToken token = GetToken();
  SubscribeEvent(
      kBusEventConnectionState,
      [this, token](const BusEvent& event) {
        OwnerAccess access = token.Acquire();
        if (access) OnConnectionEvent(event);
      },
      listener_name_, context_);
  SubscribeEvent(
      kBusEventGameMessage,
      [this, token](const BusEvent& event) {
        OwnerAccess access = token.Acquire();
        if (access) OnGameMessageEvent(event);
      },
      listener_name_, context_);
  SubscribeEvent(
      kBusEventRoomReleased,
      [this, token](const BusEvent& event) {
        OwnerAccess access = token.Acquire();
        if (access) ReleaseRoomId(event);
      },
      listener_name_, context_);
}

RoomConfigManager::~RoomConfigManager() {
  UnsubscribeEvent(kBusEventConnectionState, listener_name_, context_);
  UnsubscribeEvent(kBusEventGameMessage, listener_name_, context_);
  UnsubscribeEvent(kBusEventRoomReleased, listener_name_, context_);
  // Running handlers finish first; queued ones find the manager gone.
  Invalidate();
  RWGuard::Scope scope(&observer_guard_);
  connection_observers_.clear();
}

// ----- registry and room creation -----

RtcRoomProxy* RoomConfigManager::CreateRoom(const std::string& room_id, uint8_t session_flag,
                                            bool is_common) {
  const std::string id = room_id;
  bool reserved_elsewhere = false;
  {
    RWGuard::Scope scope(&registry_guard_);
    if (is_common) {
      if (reserved_ids_.count(id) != 0) {
        reserved_elsewhere = true;
      } else {
        common_rooms_[id] += 1;
      }
    } else {
      if (common_rooms_.count(id) != 0 || reserved_ids_.count(id) != 0) return nullptr;
      reserved_ids_[id] = session_flag;
    }
  }
  if (reserved_elsewhere) {
    BusEvent event(kBusEventRoomError, VD_FROM_HERE);
    event.AddArg("callback_name", MakeBusArg(CallbackId{kOnCreateRoomStateChangedId}))
        .AddArg("room_id", MakeBusArg(id))
        .AddArg("err", MakeBusArg(kRoomIdReserved));
    event.Post(context_);
    return nullptr;
  }

  std::shared_ptr<EngineContext> context = context_;
  const bool multi_room = session_flag != 0;
  return RunOnQueueAndWaitPtr<RtcRoomProxy>(
      context_->GetWorkerQueue(), VD_FROM_HERE, [&context, &id, multi_room]() -> RtcRoomProxy* {
        auto* room = new RtcRoomProxy(context, id, multi_room);
        Json::Value params(Json::objectValue);
        params["room_id"] = id;
        ReportRtcSdkApiCall(context, id, ApiNameOf(kCreateRtcRoomApiId), 0,
                            vexa::JsonToCompactString(params));
        return room;
      });
}

void RoomConfigManager::ReleaseRoomId(const BusEvent& event) {
  if (event.args().empty()) return;
  std::shared_ptr<std::string> id = event.args().front().second->Value<std::string>();
  if (!id) return;
  RWGuard::Scope scope(&registry_guard_);
  auto common = common_rooms_.find(*id);
  if (common != common_rooms_.end() && --common->second <= 0) common_rooms_.erase(common);
  reserved_ids_.erase(*id);
}

int32_t RoomConfigManager::CommonRoomCount(const std::string& room_id) {
  RWGuard::Scope scope(&registry_guard_);
  auto it = common_rooms_.find(room_id);
  return it == common_rooms_.end() ? 0 : it->second;
}

bool RoomConfigManager::IsReserved(const std::string& room_id) {
  RWGuard::Scope scope(&registry_guard_);
  return reserved_ids_.count(room_id) != 0;
}

// ----- observers -----

void RoomConfigManager::AddObserver(RoomSettingsObserver* observer) {
  if (!observer) return;
  RWGuard::Scope scope(&settings_guard_);
  settings_observers_.insert(observer);
}

void RoomConfigManager::RemoveObserver(RoomSettingsObserver* observer) {
  RWGuard::Scope scope(&settings_guard_);
  settings_observers_.erase(observer);
}

void RoomConfigManager::AddConnectionObserver(RoomConnectionObserver* observer) {
  if (!observer) return;
  RWGuard::Scope scope(&observer_guard_);
  connection_observers_.insert(observer);
}

void RoomConfigManager::RemoveConnectionObserver(RoomConnectionObserver* observer) {
  RWGuard::Scope scope(&observer_guard_);
  connection_observers_.erase(observer);
}

template <typename Fn>
void RoomConfigManager::ForEachSettingsObserver(Fn&& fn) {
  RWGuard::SharedScope scope(&settings_guard_);
  for (RoomSettingsObserver* observer : settings_observers_) fn(observer);
}

template <typename Fn>
void RoomConfigManager::ForEachConnectionObserver(Fn&& fn) {
  RWGuard::SharedScope scope(&observer_guard_);
  for (RoomConnectionObserver* observer : connection_observers_) fn(observer);
}

RoomSettingsRecord RoomConfigManager::GetSettings() const {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  return settings_;
}

int32_t RoomConfigManager::connection_state() const {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  return settings_.connection_state;
}

// ----- settings -----

namespace {

// Stores `value` into `field` under the lock; true when it changed.
template <typename T>
bool StoreIfChanged(std::mutex& mutex, T& field, const T& value) {
  std::lock_guard<std::mutex> lock(mutex);
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace

void RoomConfigManager::SetBusinessId(const std::string& business_id) {
  if (!StoreIfChanged(settings_mutex_, settings_.business_id, business_id)) return;
  ForEachSettingsObserver([&](RoomSettingsObserver* o) { o->SetBusinessId(business_id); });
}

void RoomConfigManager::SetPublishFallbackOption(int32_t option) {
  if (!StoreIfChanged(settings_mutex_, settings_.publish_fallback_option, option)) return;
  ForEachSettingsObserver([&](RoomSettingsObserver* o) { o->SetPublishFallbackOption(option); });
}

void RoomConfigManager::SetSubscribeFallbackOption(int32_t option) {
  if (!StoreIfChanged(settings_mutex_, settings_.subscribe_fallback_option, option)) return;
  ForEachSettingsObserver([&](RoomSettingsObserver* o) { o->SetSubscribeFallbackOption(option); });
}

void RoomConfigManager::SetFgLabels(const std::string& labels) {
  if (!StoreIfChanged(settings_mutex_, settings_.labels, labels)) return;
  ForEachSettingsObserver([&](RoomSettingsObserver* o) { o->SetFgLabels(labels); });
}

void RoomConfigManager::SetSharedSourceUserId(const std::string& user_id) {
  if (!StoreIfChanged(settings_mutex_, settings_.shared_source_user_id, user_id)) return;
  ForEachSettingsObserver([&](RoomSettingsObserver* o) { o->SetSharedSourceUserId(user_id); });
}

void RoomConfigManager::SetSharedStreamId(const std::string& stream_id, uint8_t flag) {
  {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    if (settings_.shared_stream_id == stream_id && settings_.shared_stream_flag == flag) return;
    settings_.shared_stream_id = stream_id;
    settings_.shared_stream_flag = flag;
  }
  ForEachSettingsObserver([&](RoomSettingsObserver* o) { o->SetSharedStreamId(stream_id, flag); });
}

void RoomConfigManager::SetUserWorkerType(int32_t type) {
  if (!StoreIfChanged(settings_mutex_, settings_.user_worker_type, type)) return;
  ForEachSettingsObserver([&](RoomSettingsObserver* o) { o->SetUserWorkerType(type); });
}

void RoomConfigManager::SetNetworkType(int32_t network_type) {
  if (!StoreIfChanged(settings_mutex_, settings_.network_type, network_type)) return;
  ForEachSettingsObserver([&](RoomSettingsObserver* o) { o->OnNetworkTypeChanged(network_type); });
}

void RoomConfigManager::SetRemoteVideoConfig(const std::string& user_id,
                                             const RemoteVideoConfig& config) {
  RWGuard::SharedScope scope(&settings_guard_);
  {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    settings_.remote_video_user_id = user_id;
    settings_.remote_video_config = config;
  }
  for (RoomSettingsObserver* observer : settings_observers_) {
    observer->SetRemoteVideoConfig(user_id, config);
  }
}

void RoomConfigManager::SetRemoteUserPriority(const std::string& room_id,
                                              const std::string& user_id, int32_t priority) {
  {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    settings_.remote_user_priorities[room_id] = {{user_id, priority}};
  }
  ForEachSettingsObserver(
      [&](RoomSettingsObserver* o) { o->SetRemoteUserPriority(room_id, user_id, priority); });
}

void RoomConfigManager::SetRemoteAudioPlaybackVolume(const std::string& room_id,
                                                     const std::string& user_id, int32_t volume) {
  ForEachSettingsObserver(
      [&](RoomSettingsObserver* o) { o->SetRemoteAudioPlaybackVolume(room_id, user_id, volume); });
}

// ----- connection events -----

void RoomConfigManager::OnConnectionEvent(const BusEvent& event) {
  std::weak_ptr<TaskQueue> queue = context_->GetWorkerQueue();
  std::shared_ptr<TaskQueue> locked = queue.lock();
  if (locked && locked->IsCurrent()) {
    HandleConnectionEvent(event);
    return;
  }
  auto copy = std::make_shared<const BusEvent>(event);
  WeakTaskPoster(queue, this, VD_FROM_HERE).Post([this, copy]() { HandleConnectionEvent(*copy); });
}

void RoomConfigManager::NotifyConnectionState(int32_t state, const std::string& connection_id) {
  ForEachConnectionObserver(
      [&](RoomConnectionObserver* o) { o->OnConnectionStateChanged(state, connection_id); });
}

void RoomConfigManager::HandleConnectionEvent(const BusEvent& event) {
  int32_t kind = -1;
  if (!ReadArg(event, "sig_name", &kind)) return;
  auto store_state = [this](int32_t state) {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    settings_.connection_state = state;
  };
  std::string connection_id;
  switch (kind) {
    case 0:
      store_state(1);
      NotifyConnectionState(1, std::string());
      break;
    case 1:
      store_state(2);
      NotifyConnectionState(2, std::string());
      break;
    case 2:
    case 3:
      ReadArg(event, "conn_id", &connection_id);
      store_state(3);
      if (auto config = GetEngineConfig(context_)) {
        ReportRtcIceWorkerInvoke(context_, config->GetRoomUserKey(), connection_id);
      }
      CleanUpSdpInfo(connection_id, kind == 2 ? 3 : 4);
      NotifyConnectionState(kind == 2 ? 3 : 4, connection_id);
      break;
    case 4:
      store_state(0);
      NotifyConnectionState(0, std::string());
      break;
    case 5:
      store_state(5);
      NotifyConnectionState(5, std::string());
      break;
    case 8: {
      int32_t network = 0;
      if (ReadArg(event, "network", &network)) SetNetworkType(network);
      break;
    }
    case 9: {
      if (event.args().size() < 2) break;
      const std::shared_ptr<BusArg>& arg = event.args()[1].second;
      bool interrupted = false;
      if (auto flag = arg->Value<bool>()) {
        interrupted = *flag;
      } else if (auto byte = arg->Value<uint8_t>()) {
        interrupted = *byte != 0;
      } else {
        break;
      }
      ForEachConnectionObserver([&](RoomConnectionObserver* o) { o->OnIceInterrupted(interrupted); });
      break;
    }
    default:
      break;
  }
}

void RoomConfigManager::CleanUpSdpInfo(const std::string& connection_id, int32_t kind) {
  const int32_t channel_mode = SignalingChannelModeOf(context_);
  VD_LOG_TAG(kLogInfo, kQuillRtcRoomConfigManagerTag) << "room config manager clean up sdp state : " << kind;
  // The offer made in advance belongs to a connection: a reconnection
  // always drops it, a first connection when the signaling channel runs in
  // mode 1; the session multiplexer then makes it anew.
  std::shared_ptr<SessionMuxControl> mux = std::dynamic_pointer_cast<SessionMuxControl>(
      context_->GetComponentAs<StatsReportSource>(kComponentSessionMux));
  if (mux) mux->SetConnId(connection_id);
  const bool clear = kind == 4 || (kind == 3 && channel_mode == 1);
  if (!clear) return;
  if (mux) mux->RecreateIfStarted();
  {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    settings_.offer_status = -1;
    settings_.offer.clear();
  }
  ForEachConnectionObserver([](RoomConnectionObserver* o) { o->OnSdpOfferStatus(-1, std::string()); });
}

void RoomConfigManager::OnGameMessageEvent(const BusEvent& event) {
  auto copy = std::make_shared<const BusEvent>(event);
  WeakTaskPoster(context_->GetWorkerQueue(), this, VD_FROM_HERE).Post([this, copy]() {
    std::string room_id, business_type, message;
    if (!ReadArg(*copy, "room_id", &room_id)) return;
    ReadArg(*copy, "business_type", &business_type);
    ReadArg(*copy, "game_message", &message);
    {
      std::lock_guard<std::mutex> lock(settings_mutex_);
      settings_.game_messages[room_id] = {business_type, message};
    }
    ForEachSettingsObserver(
        [&](RoomSettingsObserver* o) { o->OnGameRtcMessage(room_id, business_type, message); });
  });
}

// ----- session multiplexer -----

void RoomConfigManager::OnIceConnectionChange(int32_t state, int32_t second_state) {
  if (auto controller = GetStreamStatsReportController(context_)) {
    controller->OnIceConnectionChange(state, second_state);
  }
  ForEachConnectionObserver(
      [&](RoomConnectionObserver* o) { o->OnIceConnectionChange(state, second_state); });
}

void RoomConfigManager::OnSdpOfferCreateInAdvance(int32_t status, const std::string& offer,
                                                  const std::string& connection_id) {
  {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    settings_.offer_status = status;
    settings_.offer = offer;
  }
  ForEachConnectionObserver([&](RoomConnectionObserver* o) {
    o->OnSdpOfferCreateInAdvance(status, offer, connection_id);
  });
}

void RoomConfigManager::OnAudioLevelReport(const AudioLevelReport& report) {
  ForEachConnectionObserver([&](RoomConnectionObserver* o) { o->OnAudioLevelReport(report); });
}

// ----- component steps -----

std::shared_ptr<RoomConfigManager> GetRoomConfigManager(
    const std::shared_ptr<EngineContext>& context) {
  if (!context) return {};
  return context->GetComponentAs<RoomConfigManager>(kComponentRoomConfigManager);
}

void CreateRoomConfigManager(const std::shared_ptr<EngineContext>& context) {
  if (!context || context->HasComponent(kComponentRoomConfigManager)) return;
  context->SetComponent<RoomConfigManager>(kComponentRoomConfigManager,
                                           std::make_shared<RoomConfigManager>(context));
}

void StartupRoomConfigManager(const std::shared_ptr<EngineContext>& context) {
  (void)GetRoomConfigManager(context);
}

void ShutdownRoomConfigManager(const std::shared_ptr<EngineContext>& context) {
  (void)GetRoomConfigManager(context);
}

void DestroyRoomConfigManager(const std::shared_ptr<EngineContext>& context) {
  if (context) context->RemoveComponent(kComponentRoomConfigManager);
}

void ReportPendingStreamFailures(const std::shared_ptr<EngineContext>& context) {
  std::shared_ptr<RoomConfigManager> manager = GetRoomConfigManager(context);
  if (!manager) return;
  if (std::shared_ptr<FailReportManager> reports = manager->GetFailReportManager().lock()) {
    reports->ReportPendingFailures();
  }
}

void StartStreamFailureReports(const std::shared_ptr<EngineContext>& context) {
  std::shared_ptr<RoomConfigManager> manager = GetRoomConfigManager(context);
  if (!manager) return;
  if (std::shared_ptr<FailReportManager> reports = manager->GetFailReportManager().lock()) {
    reports->Start(context->GetWorkerQueue());
  }
}

}  // namespace vedodado
