// EngineKitImplBase: the bodies of the engine-wide public calls (fallback
// options, encryption, recording, network probing, cloud proxy, screen
// capture by media type, transcoding and public streams). Each call is
// reported and reaches the component that does the work; a component this
// build does not have takes the call's documented result for a missing
// component.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/rtc_engine_exports.h"
#include "corvane/rtc_video_defines.h"
#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class BusArg;
class BusEvent;
class EngineContext;
class NetworkProbeManager;
class RoomConfigManager;
class RtcStreamManager;

// A cloud proxy address.
struct CloudProxyAddress {
  std::string ip;
  int32_t port = 0;
};

class EngineKitImplBase : public OwnerGuard {
 public:
  EngineKitImplBase(std::shared_ptr<EngineContext> context, std::string app_id);
  ~EngineKitImplBase() override;
  EngineKitImplBase(const EngineKitImplBase&) = delete;
  EngineKitImplBase& operator=(const EngineKitImplBase&) = delete;

  int SetPublishFallbackOption(int32_t option);
  int SetSubscribeFallbackOption(int32_t option);
  int SetRemoteUserPriority(const char* room_id, const char* user_id, int32_t priority);
  // 1 to 128 of [-.0-9@A-Z_a-z]; 0, or -6002 for an invalid id. Not reported.
  int SetBusinessId(const char* business_id);
  // Applies a parameter text to the running engine, then stops, shuts down,
  // re-initialises and restarts the signaling manager. Blocks while the
  // teardown runs on the worker queue.
  void ReloadConnectionParameters(const char* parameters);
  std::string GetBusinessId() const;
  void SetEncryptInfo(int32_t aes_type, const char* key, int32_t key_size);
  void SetCustomizeEncryptHandler(IEncryptHandler* handler);
  int StartFileRecording(int32_t stream_index, const RecordingConfig& config,
                         int32_t recording_type);
  void StopFileRecording(int32_t stream_index);
  void SetRuntimeParameters(const char* json_string);
  // The engine-wide auto-publish default (configuration key 5), posted.
  void EnableAutoPublish(bool auto_publish);
  int FeedBack(const int32_t* problems, int32_t problem_count, const char* problem_desc);
  int StartNetworkDetection(bool probe_uplink, int32_t expected_uplink_bitrate,
                            bool probe_downlink, int32_t expected_downlink_bitrate);
  void StopNetworkDetection();
  void SetExtensionConfig(const char* group_id);
  void SendScreenCaptureExtensionMessage(const char* message, int32_t size);
  void StartScreenCapture(int32_t media_type, void* context);
  void StartScreenCapture(int32_t media_type, const char* bundle_id);
  void UpdateScreenCapture(int32_t media_type);
  void StartLiveTranscoding(const char* task_id, ITranscoderParam* param,
                            ITranscoderObserver* observer);
  void StopLiveTranscoding(const char* task_id);
  void UpdateLiveTranscoding(const char* task_id, ITranscoderParam* param);
  void StartPushSingleStreamToCDN(const char* task_id, IPushSingleStreamParam* param,
                                  IPushSingleStreamObserver* observer);
  void StopPushStreamToCDN(const char* task_id);
  int StartPushPublicStream(const char* public_stream_id, IPublicStreamParam* param);
  int StopPushPublicStream(const char* public_stream_id);
  int UpdatePublicStreamParam(const char* public_stream_id, IPublicStreamParam* param);
  void SetRemoteAudioPlaybackVolume(const char* room_id, const char* user_id, int32_t volume);
  int StartPlayPublicStream(const char* public_stream_id);
  int StopPlayPublicStream(const char* public_stream_id);
  // Calls of the handle-taking exports. The push stream calls are not
  // reported.
  void SetupEngineMediaIo(const MediaIoConfig& config);
  int StartPushStream(const char* stream_id, const char* parameters);
  void StopPushStream();
  // start: the proxies; stop: an empty list. Blocks until the signaling
  // manager has switched on the worker queue.
  void StartCloudProxy(const std::vector<CloudProxyAddress>& proxies, bool start);

  // Network type reported by the engine's reachability monitor (-1 unknown,
  // 0 disconnected, 1 LAN, 2 Wi-Fi, 3..6 mobile). Posted; not an API call.
  void SetNetworkType(int32_t type, const char* extra_info);
  // ICE state of the signaling channel. Posted.
  void SetIceInterruptState(bool interrupted);
  // The revised network type; read on the worker queue.
  int32_t network_type() const { return network_type_; }

  // Name of a network type in parameter texts and in feedback reports.
  static const char* NetworkTypeParamName(int32_t type);
  static const char* NetworkTypeFeedbackName(int32_t type);

 private:
  void Report(int32_t api_id, const std::string& params, int64_t value = 0);
  void Report(const char* api_name, const std::string& params, int64_t value = 0);

  std::shared_ptr<EngineContext> context_;
  const std::string app_id_;
  // Worker queue only, except its own threads (see the class).
  std::shared_ptr<NetworkProbeManager> probe_manager_;
  std::weak_ptr<RoomConfigManager> room_config_;
  mutable std::mutex business_id_mutex_;
  std::string business_id_;
  // Worker queue only.
  int32_t network_type_ = 0;
  bool ice_interrupted_ = false;

  void HandleNetworkTypeCallback();
  // Worker queue: the ICE interrupt signal of the connection events.
  void ApplyIceInterruptState(bool interrupted);
  // "OnNetworkTypeChanged" to the application through the callback event.
  void PostNetworkTypeChanged(std::shared_ptr<BusArg> type);
  std::string listener_name_;
  void SetSignalingNetworkType(int32_t type);
  // Component 32, taken at construction.
  std::weak_ptr<RtcStreamManager> stream_manager_;
};

}  // namespace vedodado
