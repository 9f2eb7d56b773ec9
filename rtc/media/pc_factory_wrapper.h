// The engine's one peer-connection factory and the media engine it owns.
// Engine component 12; its worker thread "pc_worker_thread" is component 38.
// The component steps run on "rtc_worker_queue"; every operation may come
// from any thread and holds the recursive mutex for its whole run. Users
// reach the factory only through GetFactory, which answers null before the
// start step "peerconnection factory initialize".
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "webrtc/api/peer_connection_interface.h"
#include "webrtc/api/scoped_refptr.h"

namespace rtc {
class Thread;
}  // namespace rtc

namespace vexa {
class RTCMediaEngine;
class VXTrackObserver;
struct VXEncryptionOptions;
}  // namespace vexa

namespace vedodado {

class EngineContext;

// The remote scene configuration captured when the factory was made: kept
// only when it is a JSON object.
struct SceneConfigSnapshot {
  explicit SceneConfigSnapshot(std::shared_ptr<EngineContext> context);
  std::string text;
  std::shared_ptr<EngineContext> context;
};

class PeerConnectionFactoryWrapper {
 public:
  explicit PeerConnectionFactoryWrapper(std::shared_ptr<EngineContext> context);
  virtual ~PeerConnectionFactoryWrapper();
  PeerConnectionFactoryWrapper(const PeerConnectionFactoryWrapper&) = delete;
  PeerConnectionFactoryWrapper& operator=(const PeerConnectionFactoryWrapper&) = delete;

  // Builds the media engine and the factory once; nothing when a factory
  // exists.
  void CreatePeerConnectionFactory(rtc::Thread* network_thread, rtc::Thread* signaling_thread,
                                   rtc::Thread* worker_thread, void* media_transport_handler);
  // Without a new reference; null before the start step.
  webrtc::PeerConnectionFactoryInterface* GetFactory();
  void RegisterVXTrackObserver(vexa::VXTrackObserver* observer);
  void SetChannelProfileClientRole(int32_t channel_profile, int32_t client_role);
  void SetClientMinJbDelay(int32_t delay_ms);
  void SetEnableScreenCastP2P(bool enable);
  int32_t SetEncryptionOptions(const vexa::VXEncryptionOptions& options);
  void SetNetworkThreadPriority(const std::string& config_text);
  void UpdateSceneConfig(const std::string& text);
  void SendConfigMessage(const std::string& json_text, bool join);
  int32_t UpdateBandwidthConfig(int32_t ex_low_kbps, int32_t low_kbps, int32_t addition_kbps);
  int32_t UpdateLocalNetworkQuality(int32_t tx_quality, int32_t rx_quality);
  void ReleaseFactory();
  void SetFactory(webrtc::PeerConnectionFactoryInterface* factory);
  std::string GetAppId();
  void SetAppId(const std::string& app_id);
  void SetSpare(std::shared_ptr<void> spare);
  std::shared_ptr<void> GetSpare();

  // For tests: the priority last given to the network thread, and the
  // stored scene configuration text.
  int32_t network_thread_priority();
  std::string scene_config_text();

 private:
  void ReleaseFactoryLocked();

  rtc::Thread* signaling_thread_ = nullptr;
  rtc::Thread* network_thread_ = nullptr;
  rtc::Thread* worker_thread_ = nullptr;
  std::string app_id_;
  std::recursive_mutex mutex_;
  rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory_;
  std::unique_ptr<SceneConfigSnapshot> scene_config_;
  std::shared_ptr<void> spare_;
  std::shared_ptr<EngineContext> context_;
  int32_t network_thread_priority_ = 2;
  vexa::RTCMediaEngine* sdk_vx_media_engine_ = nullptr;
};

// Component steps.
void CreatePeerConnectionFactoryWrapper(const std::shared_ptr<EngineContext>& context);
void StartPeerConnectionFactoryWrapper(const std::shared_ptr<EngineContext>& context);
void StopPeerConnectionFactoryWrapper(const std::shared_ptr<EngineContext>& context);
// Empty when component 12 is absent.
std::shared_ptr<PeerConnectionFactoryWrapper> GetPeerConnectionFactoryWrapper(
    const std::shared_ptr<EngineContext>& context);

}  // namespace vedodado
