#include "rtc/engine/quill_rtc_component_manager.h"

#include <json/json.h>

#include <memory>
#include <utility>

#include "rtc/engine/feedback_client.h"
#include "rtc/engine/log_report.h"
#include "rtc/engine/quill_rtc_stats_report_controller.h"
#include "rtc/engine/quill_rtc_tivra_manager.h"
#include "rtc/util/stop_watch.h"
#include "rtc/engine/vedodado_config.h"
#include "rtc/media/event_bus_observer_impl.h"
#include "rtc/media/media_control_configer.h"
#include "rtc/media/pc_factory_wrapper.h"
#include "rtc/media/pc_session_mux.h"
#include "rtc/room/quill_rtc_room_config_manager.h"
#include "rtc/signaling/rtm/rtm_manager.h"
#include "rtc/signaling/signaling_manager.h"
#include "rtc/stream/rtc_stream_manager.h"
#include "rtc/stream/stream_media_interfaces.h"
#include "rtc/util/task_thread.h"
#include "rtc/util/webrtc_log.h"
#include "rtc/engine/engine_lifecycle_reports.h"
#include "src/vexa/base/component_ids.h"
#include "src/vexa/base/quill_basic_engine_context.h"
#include "src/vexa/base/quill_basic_log.h"
#include "src/vexa/base/quill_basic_task_queue.h"
#include "webrtc/rtc_base/thread.h"

namespace vedodado {

namespace {

// True when the text parses as a JSON object. The reader never throws on bad
// input; anything it might throw is caught all the same.
bool IsJsonObjectText(const std::string& text) {
  if (text.empty()) return false;
  try {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return false;
    return root.isObject();
  } catch (...) {
    return false;
  }
}

// Named with its holder's address; the peer-connection factory starts it.
void CreateSignalThread(const std::shared_ptr<EngineContext>& context) {
  if (context->HasComponent(kComponentPcSignalThread)) return;
  auto thread = std::make_shared<TaskThread>();
  thread->SetName("pc_signal_thread", thread.get());
  context->SetComponent<rtc::Thread>(kComponentPcSignalThread,
                                     std::static_pointer_cast<rtc::Thread>(thread));
}

// Made once, with the network thread; options come from the settings.
void CreateSignalingManager(const std::shared_ptr<EngineContext>& context) {
  if (context->HasComponent(kComponentSignalingManager)) return;
  auto manager = std::make_shared<SignalingManager>(
      context, context->GetComponentAs<rtc::Thread>(kComponentNetworkThread));
  manager->InitSignalingManager();
  context->SetComponent<SignalingManager>(kComponentSignalingManager, std::move(manager));
}

void CreateRoomStreamRegistry(const std::shared_ptr<EngineContext>& context) {
  if (context->HasComponent(kComponentManager20)) return;
  context->SetComponent<StreamInfoSource>(kComponentManager20,
                                          std::make_shared<RoomStreamRegistry>(context));
}

// The components whose subsystems this build has; every other id of the
// recipe is left absent and its start, stop and release steps find nothing.
void CreateLateComponents(const std::shared_ptr<EngineContext>& context) {
  CreateWorkerThreadComponent(context);   // 24
  CreateNetworkThreadComponent(context);  // 26
  CreateSignalThread(context);            // 25
  CreateSignalingManager(context);        // 29
  // 34 (resource manager): not part of this build; 19 (media manager) only
  // from an installed maker.
  CreateStreamMediaManager(context);      // 19
  CreateRtmManager(context);              // 27
  CreateEventBusObserver(context);        // 28
  CreatePeerConnectionFactoryWrapper(context);  // 12, 38
  CreateRoomStreamRegistry(context);      // 20
  CreateTivraManager(context);            // 21
  CreatePCSessionMux(context);            // 30
  CreateRoomConfigManager(context);       // 23
  CreateStatsReportController(context);   // 22
  CreateRtcStreamManager(context);        // 32
  // 39 and 40 (transcoding): not part of this build.
}

}  // namespace

// ----- RoomStreamRegistry --------------------------------------------------

RoomStreamRegistry::RoomStreamRegistry(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)) {}

RoomStreamRegistry::~RoomStreamRegistry() = default;

void RoomStreamRegistry::AddRoom(RoomStreamSource* room) {
  if (!room) return;
  RWGuard::Scope scope(&guard_);
  rooms_.insert(room);
}

void RoomStreamRegistry::RemoveRoom(RoomStreamSource* room) {
  RWGuard::Scope scope(&guard_);
  rooms_.erase(room);
}

size_t RoomStreamRegistry::RoomCount() {
  RWGuard::SharedScope scope(&guard_);
  return rooms_.size();
}

void RoomStreamRegistry::CollectStats(RoomStreamStatsMap& stats) {
  RWGuard::SharedScope scope(&guard_);
  for (RoomStreamSource* room : rooms_) room->CollectStats(stats);
  std::shared_ptr<RoomStreamSource> stream_manager;
  {
    std::lock_guard<std::mutex> lock(stream_manager_mutex_);
    stream_manager = stream_manager_.lock();
  }
  if (stream_manager) stream_manager->CollectStats(stats);
}

void RoomStreamRegistry::CollectStreams(StreamInfoMap& streams) {
  RWGuard::SharedScope scope(&guard_);
  for (RoomStreamSource* room : rooms_) room->CollectStreams(streams);
}

std::shared_ptr<const StreamInfoRecord> RoomStreamRegistry::FindStream(
    const std::string& stream_id, int32_t option) {
  RWGuard::SharedScope scope(&guard_);
  for (RoomStreamSource* room : rooms_) {
    if (std::shared_ptr<const StreamInfoRecord> found = room->FindStream(stream_id, option)) {
      return found;
    }
  }
  return nullptr;
}

void RoomStreamRegistry::Start() {
  std::shared_ptr<RoomStreamSource> stream_manager =
      context_ ? context_->GetComponentAs<RoomStreamSource>(kComponentStreamManager) : nullptr;
  // The stream manager registers as the rooms' stream layer and is also a
  // source.
  if (!stream_manager && context_) {
    stream_manager = std::dynamic_pointer_cast<RoomStreamSource>(
        context_->GetComponentAs<RoomStreamLayer>(kComponentStreamManager));
  }
  std::lock_guard<std::mutex> lock(stream_manager_mutex_);
  stream_manager_ = stream_manager;
}

void RoomStreamRegistry::Stop() {
  std::lock_guard<std::mutex> lock(stream_manager_mutex_);
  stream_manager_.reset();
}

std::shared_ptr<RoomStreamRegistry> GetRoomStreamRegistry(
    const std::shared_ptr<EngineContext>& context) {
  if (!context) return nullptr;
  return std::dynamic_pointer_cast<RoomStreamRegistry>(
      context->GetComponentAs<StreamInfoSource>(kComponentManager20));
}

// ----- MediaEngineConfigHolder ---------------------------------------------

MediaEngineConfigHolder::MediaEngineConfigHolder(std::shared_ptr<EngineContext> context)
    : context_(std::move(context)) {
  // The remote scene configuration (component 10) is not part of this build;
  // the holder starts empty.
}

bool MediaEngineConfigHolder::Set(const std::string& text) {
  if (!IsJsonObjectText(text)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  text_ = text;
  return true;
}

std::string MediaEngineConfigHolder::Get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

std::shared_ptr<rtc::Thread> GetEngineThread(const std::shared_ptr<EngineContext>& context,
                                             int32_t id) {
  return context ? context->GetComponentAs<rtc::Thread>(id) : nullptr;
}

// ----- ComponentManager ----------------------------------------------------

namespace {

void RunStep(const std::shared_ptr<EngineContext>& context,
             void (*step)(const std::shared_ptr<EngineContext>&)) {
  if (!context) return;
  std::shared_ptr<EngineContext> held = context;
  RunOnQueueAndWait(context->GetWorkerQueue(), VD_FROM_HERE, [held, step]() { step(held); });
}

}  // namespace

void ComponentManager::CreateOnWorker(const std::shared_ptr<EngineContext>& context) {
  RunStep(context, &ComponentManager::CreateComponents);
}

void ComponentManager::StartOnWorker(const std::shared_ptr<EngineContext>& context) {
  RunStep(context, &ComponentManager::StartComponents);
}

void ComponentManager::StopOnWorker(const std::shared_ptr<EngineContext>& context) {
  RunStep(context, &ComponentManager::StopComponents);
}

void ComponentManager::DestroyOnWorker(const std::shared_ptr<EngineContext>& context) {
  RunStep(context, &ComponentManager::DestroyComponents);
}

void ComponentManager::CreateComponents(const std::shared_ptr<EngineContext>& context) {
  if (!context) return;
  StopWatchLogger watch;
  // 33 (resource file system), 10 (remote scene configuration), 35 and 36
  // (its dispatchers) are not part of this build.
  CreateLogReport(context);               // 8
  watch.LogSinceLastPhase("init mirren log");

  int64_t create_time = 0;
  if (std::shared_ptr<VedodAdoConfig> config = GetEngineConfig(context)) {
    create_time = config->GetCreateTime();
  }
  ReportSdkInitEngine(context, static_cast<uint64_t>(create_time), 0,
                      static_cast<int32_t>(ContextRegistry::Instance().Count()));

  MediaControlConfiger::Create(context);  // 11
  InstallRoomStatistics(context);         // 14
  // 13 (audio engine) is not part of this build.
  CreateFeedbackClient(context);          // 17
  InstallWebrtcLogSink(context, std::string());
  watch.LogSinceLastPhase("create quill audio engine");

  CreateLateComponents(context);
}

void ComponentManager::StartComponents(const std::shared_ptr<EngineContext>& context) {
  if (!context) return;
  // 10 (remote scene configuration): not part of this build.
  StopWatchLogger watch;
  if (std::shared_ptr<SignalingManager> signaling = GetSignalingManager(context)) {
    signaling->Startup();
  }
  watch.LogSinceLastPhase("signaling manager startup");
  StartPeerConnectionFactoryWrapper(context);  // 12, 38
  watch.LogSinceLastPhase("peerconnection factory initialize");
  // 19 (media manager): not part of this build.
  watch.LogSinceLastPhase("media manager startup");

  if (std::shared_ptr<RoomStreamRegistry> registry = GetRoomStreamRegistry(context)) {
    registry->Start();
  }
  StartTivraManager(context);            // 21
  StartupRoomConfigManager(context);      // 23
  StartPCSessionMux(context);             // 30
  StartStatsReportController(context);   // 22
  // The messaging manager's messages count in the message statistics.
  if (auto rtm = GetRtmManager(context)) {
    if (auto controller = GetStreamStatsReportController(context)) {
      rtm->SetMessageObserver(controller->GetStatsDataChannel());
    }
  }
  StartRtcStreamManager(context);        // 32
}

void ComponentManager::StopComponents(const std::shared_ptr<EngineContext>& context) {
  if (!context) return;
  StopRtcStreamManager(context);          // 32
  if (std::shared_ptr<SignalingManager> signaling = GetSignalingManager(context)) {
    signaling->Stop();
  }
  if (std::shared_ptr<RoomStreamRegistry> registry = GetRoomStreamRegistry(context)) {
    registry->Stop();
  }
  StopTivraManager(context);             // 21
  ShutdownRoomConfigManager(context);     // 23
  StopStatsReportController(context);    // 22
  StopPCSessionMux(context);              // 30
  // 19 and the local mixing controller (31): not part of this build.
  StopPeerConnectionFactoryWrapper(context);  // 12, 38
  // Whatever a test registered under 12 and 38 goes with the factory.
  context->RemoveComponent(kComponentPeerConnectionFactory);
  context->RemoveComponent(kComponentPcWorkerThread);
}

void ComponentManager::DestroyComponents(const std::shared_ptr<EngineContext>& context) {
  if (!context) return;
  // Release order; a component that needs more than its removal is released
  // through its own function.
  static constexpr int32_t kReleaseOrder[] = {
      kComponentStreamStatsReportController,  // 22
      kComponentSessionMux,                   // 30
      kComponentSceneConfigManager,           // 21
      kComponentRoomConfigManager,            // 23
      kComponentManager20,                    // 20
      kComponentBusCallbackObserver,          // 28
      kComponentRtmManager,                   // 27
      kComponentMediaManager,                 // 19
      kComponentSignalingManager,             // 29
      kComponentPcSignalThread,               // 25
      kComponentAudioEngine,                  // 13
      kComponentResourceManager,              // 34
      kComponentFeedbackClient,               // 17
      kComponentRoomStatistics,               // 14
      kComponentMediaControlConfig,           // 11
      kComponentLogReport,                    // 8
      kComponentEngineSceneDispatcher2,       // 36
      kComponentVideoSceneDispatcher,         // 35
      kComponentEngineSceneDispatcher,        // 10
      kComponentResourceFileSystem,           // 33
      kComponentNetworkThread,                // 26
      kComponentLocalControlMessenger,        // 31
      kComponentStreamManager,                // 32
      kComponentTranscodingDataManager,       // 39
      kComponentPostProcessManager,           // 40
  };
  for (int32_t id : kReleaseOrder) {
    if (!context->HasComponent(id)) continue;
    switch (id) {
      case kComponentStreamStatsReportController:
        RemoveStatsReportController(context);
        break;
      case kComponentSceneConfigManager:
        DestroyTivraManager(context);
        break;
      case kComponentRoomConfigManager:
        DestroyRoomConfigManager(context);
        break;
      case kComponentMediaControlConfig:
        MediaControlConfiger::Destroy(context);
        break;
      case kComponentSignalingManager:
        if (std::shared_ptr<SignalingManager> signaling = GetSignalingManager(context)) {
          signaling->Shutdown();
        }
        break;
      case kComponentNetworkThread:
        DestroyNetworkThreadComponent(context);
        break;
      case kComponentBusCallbackObserver:
        DestroyEventBusObserver(context);
        break;
      case kComponentStreamManager:
        DestroyRtcStreamManager(context);
        break;
      default:
        break;
    }
    context->RemoveComponent(id);
  }
}

}  // namespace vedodado
