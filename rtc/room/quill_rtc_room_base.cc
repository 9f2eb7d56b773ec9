#include "rtc/room/quill_rtc_room_base.h"

#include <utility>

#include "rtc/engine/quill_rtc_room_event_sender.h"
#include "rtc/media/rtc_room.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/room/quill_rtc_room_message_module.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_task_queue.h"

namespace vedodado {

RtcRoomBase::RtcRoomBase(std::shared_ptr<EngineContext> context, const std::string& room_id)
    : context_(std::move(context)), room_id_(room_id) {
  std::shared_ptr<RoomConfigManager> manager = GetRoomConfigManager(context_);
  config_manager_ = manager;
  if (manager) {
    manager->AddConnectionObserver(this);
    observing_connection_ = true;
  }
  ApplyRoomConfig();
  message_module_ = std::make_unique<RoomMessageModule>(context_, room_id_, std::string(),
                                                        room_state_.load(), session_id(),
                                                        event_sender());
  if (auto core = core_room()) core->AddRoomStateObserver(message_module_.get());
}

RtcRoomBase::~RtcRoomBase() {
  StopConnectionEvents();
  ReleaseRoom();
  Invalidate();
  // A release that could not run on the worker queue leaves the parts here;
  // nothing else refers to them any more.
  std::shared_ptr<RTCRoom> core;
  {
    std::lock_guard<std::mutex> lock(parts_mutex_);
    core = std::move(core_room_);
    event_sender_.reset();
  }
  if (core) {
    core->RemoveRoomStateObserver(this);
    core->RemoveRoomStateObserver(message_module_.get());
  }
  message_module_.reset();
}

void RtcRoomBase::StopConnectionEvents() {
  if (!observing_connection_.exchange(false)) return;
  if (auto manager = config_manager_.lock()) manager->RemoveConnectionObserver(this);
}

std::shared_ptr<RTCRoom> RtcRoomBase::CreateCoreRoom() {
  std::shared_ptr<RoomConfigManager> manager = config_manager_.lock();
  const int32_t connection_state = manager ? manager->connection_state() : 0;
  return std::make_shared<RTCRoom>(context_, GetRoomId(), context_ ? context_->GetAppId() : "",
                                   connection_state);
}

void RtcRoomBase::ApplyRoomConfig() {
  std::shared_ptr<RoomConfigManager> manager = config_manager_.lock();
  if (!manager) return;
  std::shared_ptr<RTCRoom> core = core_room();
  if (!core) {
    core = CreateCoreRoom();
    std::lock_guard<std::mutex> lock(parts_mutex_);
    core_room_ = core;
  }
  const RoomSettingsRecord settings = manager->GetSettings();
  const std::string room_id = GetRoomId();
  RoomSettingsObserver& observer = *core;
  observer.OnNetworkTypeChanged(settings.network_type);
  core->SetSdpOfferStatus(settings.offer_status, settings.offer);
  observer.SetBusinessId(settings.business_id);
  observer.SetPublishFallbackOption(settings.publish_fallback_option);
  observer.SetSubscribeFallbackOption(settings.subscribe_fallback_option);
  auto priorities = settings.remote_user_priorities.find(room_id);
  if (priorities == settings.remote_user_priorities.end()) {
    priorities = settings.remote_user_priorities.find(std::string());
  }
  if (priorities != settings.remote_user_priorities.end()) {
    for (const auto& [user_id, priority] : priorities->second) {
      observer.SetRemoteUserPriority(room_id, user_id, priority);
    }
  }
  auto game = settings.game_messages.find(room_id);
  if (game != settings.game_messages.end()) {
    observer.OnGameRtcMessage(room_id, game->second.first, game->second.second);
  }
  if (!settings.remote_video_user_id.empty() &&
      settings.remote_video_config.width > 0 &&
      settings.remote_video_config.height != 0) {
    observer.SetRemoteVideoConfig(settings.remote_video_user_id, settings.remote_video_config);
  }
  observer.SetFgLabels(settings.labels);
  observer.SetSharedSourceUserId(settings.shared_source_user_id);
  observer.SetSharedStreamId(settings.shared_stream_id, settings.shared_stream_flag);
  observer.SetUserWorkerType(settings.user_worker_type);

  auto sender = std::make_shared<RTCRoomEventSender>(context_, room_id, std::string());
  {
    std::lock_guard<std::mutex> lock(parts_mutex_);
    event_sender_ = sender;
  }
  core->SetEventSink(sender);
  room_state_.store(core->GetRoomState());
  core->AddRoomStateObserver(this);
}

void RtcRoomBase::ReleaseRoom() {
  // Connection notices come from the worker queue; none may reach a room
  // base whose parts are going.
  if (auto manager = config_manager_.lock()) manager->RemoveConnectionObserver(this);
  std::weak_ptr<TaskQueue> queue = context_ ? context_->GetWorkerQueue() : std::weak_ptr<TaskQueue>();
  RunOnQueueAndWait(queue, VD_FROM_HERE, [this]() {
    std::shared_ptr<RTCRoom> core;
    std::shared_ptr<RTCRoomEventSender> sender;
    {
      std::lock_guard<std::mutex> lock(parts_mutex_);
      core = std::move(core_room_);
      sender = std::move(event_sender_);
    }
    if (core) {
      core->RemoveRoomStateObserver(this);
      core->RemoveRoomStateObserver(message_module_.get());
      message_module_.reset();
      core->Destroy();
      core.reset();
    }
    sender.reset();
  });
}

std::string RtcRoomBase::GetRoomId() const {
  std::lock_guard<std::mutex> lock(texts_mutex_);
  return room_id_;
}

std::weak_ptr<RTCRoom> RtcRoomBase::GetCoreRoom() const { return core_room(); }

std::shared_ptr<RTCRoom> RtcRoomBase::core_room() const {
  std::lock_guard<std::mutex> lock(parts_mutex_);
  return core_room_;
}

std::shared_ptr<RTCRoomEventSender> RtcRoomBase::event_sender() const {
  std::lock_guard<std::mutex> lock(parts_mutex_);
  return event_sender_;
}

std::string RtcRoomBase::session_id() const {
  std::lock_guard<std::mutex> lock(texts_mutex_);
  return session_id_;
}

void RtcRoomBase::set_session_id(const std::string& session_id) {
  std::lock_guard<std::mutex> lock(texts_mutex_);
  session_id_ = session_id;
}

void RtcRoomBase::set_room_id(const std::string& room_id) {
  std::lock_guard<std::mutex> lock(texts_mutex_);
  room_id_ = room_id;
}

// ----- RoomConnectionObserver -----

void RtcRoomBase::OnConnectionStateChanged(int32_t state, const std::string& connection_id) {
  std::shared_ptr<RTCRoom> core = core_room();
  if (!core) return;
  switch (state) {
    case 0:
      core->OnDisconnected();
      break;
    case 1:
      core->OnConnecting();
      break;
    case 2:
      core->OnReconnecting();
      break;
    case 3:
      core->OnConnected(connection_id);
      break;
    case 4:
      core->OnReconnected(connection_id);
      break;
    case 5:
      core->OnConnectionFailed();
      break;
    default:
      break;
  }
}

void RtcRoomBase::OnIceConnectionChange(int32_t state, int32_t second_state) {
  if (auto core = core_room()) core->OnIceConnectionChange(state, second_state);
}

void RtcRoomBase::OnIceInterrupted(bool interrupted) {
  if (auto core = core_room()) core->OnIceInterrupted(interrupted);
}

void RtcRoomBase::OnSdpOfferStatus(int32_t status, const std::string& offer) {
  if (auto core = core_room()) core->SetSdpOfferStatus(status, offer);
}

void RtcRoomBase::OnSdpOfferCreateInAdvance(int32_t status, const std::string& offer,
                                            const std::string& connection_id) {
  if (auto core = core_room()) core->OnSdpOfferCreateInAdvance(status, offer, connection_id);
}

void RtcRoomBase::OnAudioLevelReport(const AudioLevelReport& report) {
  if (auto core = core_room()) core->OnAudioLevelReport(report);
}

// ----- RoomStateObserver -----

void RtcRoomBase::OnStateChanged(const std::string&, const std::string&, int32_t state) {
  room_state_.store(state);
}

void RtcRoomBase::OnSessionChanged(const std::string&, const std::string& session_id) {
  set_session_id(session_id);
}

}  // namespace vedodado
