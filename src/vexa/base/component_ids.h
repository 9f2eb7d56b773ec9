// Ids of an engine's components in its EngineContext table.
#pragma once

#include <cstdint>

namespace vedodado {

enum ComponentId : int32_t {
  kComponentEngine = 0,                  // the engine object itself
  kComponentAppId = 1,                   // std::string
  kComponentEventHandlerHolder = 2,      // holder of the application's handler
  kComponentEventHandlerManager = 3,     // queue "rtc_callback_queue"
  kComponentWorkerQueue = 4,             // TaskQueue "rtc_worker_queue"
  kComponentEventBus = 7,                // EventBus
  kComponentLogReport = 8,
  kComponentEngineConfig = 9,
  kComponentEngineSceneDispatcher = 10,
  kComponentMediaControlConfig = 11,
  kComponentPeerConnectionFactory = 12,  // PeerConnectionFactoryWrapper
  kComponentAudioEngine = 13,
  kComponentRoomStatistics = 14,
  kComponentFeedbackClient = 17,
  kComponentMediaManager = 19,
  kComponentManager20 = 20,
  kComponentSceneConfigManager = 21,
  kComponentStreamStatsReportController = 22,
  kComponentRoomConfigManager = 23,
  kComponentWorkerThread = 24,           // "rtc_worker_thread"
  kComponentPcSignalThread = 25,         // "pc_signal_thread"
  kComponentNetworkThread = 26,          // "webrtc_network_thread"
  kComponentRtmManager = 27,
  kComponentBusCallbackObserver = 28,
  kComponentSignalingManager = 29,
  kComponentSessionMux = 30,
  kComponentLocalControlMessenger = 31,
  kComponentStreamManager = 32,
  kComponentResourceFileSystem = 33,
  kComponentResourceManager = 34,
  kComponentVideoSceneDispatcher = 35,
  kComponentEngineSceneDispatcher2 = 36,
  kComponentPeerConnectionFactoryAlias = 38,  // removed with id 12
  kComponentPcWorkerThread = 38,              // rtc::Thread "pc_worker_thread"
  kComponentTranscodingDataManager = 39,
  kComponentPostProcessManager = 40,
  kComponentWlanMonitor = 41,
  // Makers of the rooms' transcoding tasks and public-stream carriers
  // (TranscodingTaskFactory); absent while the engine has no transcoding side.
  kComponentTranscodingTaskFactory = 42,
};

// The registry releases ids 0..kMaxComponentId in order when it drops a
// context; components under larger ids go with the table.
inline constexpr int32_t kMaxComponentId = 41;

}  // namespace vedodado
