// The scene configuration manager (engine component 21): takes the
// configuration the service hands the client in signaling replies and pushes
// and distributes it: to the remote scene configuration store (component
// 10), to the persistent cache for the next engine of the application, and to
// the media side through its room observer. The configuration of the first
// successful join after a (re)connection, or after the last room left, is
// applied and its engine values persisted once.
//
// All work runs on the engine worker queue. The manager listens on the bus to
// the signaling acknowledgements (joinRoom, startPushStream, startPullStream,
// getClientConfig), the "onSceneConfig" push and the connection states, and
// posts their handling to the worker queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtc/engine/room_publish_registry.h"
#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/vx_message.h"

namespace vedodado {

class BusEvent;
class EngineContext;
class RTCStatsCache;

// What the manager needs of the remote scene configuration store. The store
// registers as component 10 through this interface.
class TivraConfigAccess {
 public:
  virtual ~TivraConfigAccess() = default;
  virtual void SetConfig(const std::string& config_text) = 0;
  virtual void SetSceneConfig(const std::string& multi_scene_text) = 0;
  virtual std::string GetConfigText() = 0;
  // The engine values of the stored configuration, keyed by the ids of the
  // engine key table (0 stats_freq ... 20 rtc_crash_for_test).
  virtual vexa::VXMessage::FieldMap GetEngineValues() = 0;
};

// Values of the client configuration record ("config" of an acknowledgement)
// that the media side is given.
struct ClientConfigValues {
  bool srtp = true;
  bool fake_video = false;
  int32_t push_audio_timeout = 5000;
  int32_t push_video_timeout = 5000;
};

struct FirstRoomJoinInfo {
  bool srtp = true;
  bool fake_video = false;
  std::string config_text;
  int32_t push_audio_timeout = 5000;
  int32_t push_video_timeout = 5000;
  int32_t channel_profile = -1;
};

// The media side's operations (implemented by the media bridge).
class TivraRoomObserver {
 public:
  virtual void OnFirstRoomJoinSuccess(const FirstRoomJoinInfo& info, const std::string& room_id) = 0;
  virtual void OnLastRoomLeave() = 0;
  virtual void OnLocalPublisherDestroy() = 0;
  virtual void OnLocalPublisherCreate(const char* room_id) = 0;
  virtual void OnSceneConfigUpdated() = 0;
  virtual void OnClientConfigUpdated(int32_t channel_profile, const std::string& config_text) = 0;

 protected:
  ~TivraRoomObserver() = default;
};

class QuillTivraManager : public WeakSelfHolder, public RoomPublishObserver {
 public:
  explicit QuillTivraManager(std::shared_ptr<EngineContext> context);
  ~QuillTivraManager() override;

  // Set and cleared by the media manager; not owned.
  void SetRoomObserver(TivraRoomObserver* observer);
  // Start observes the room configuration manager's publish registry and
  // takes the statistics cache (persistent-cache writes are queued on it while
  // it lives); Stop leaves the registry.
  void Start();
  void Stop();

  // ----- acknowledgement and push handling (worker queue) -----
  // joinRoom acknowledgement, with the request's room id and channel profile.
  void OnJoinRoomAck(int32_t code, const std::string& config_text,
                     const ClientConfigValues& client, const std::string& room_id,
                     const std::string& channel_profile_text);
  // startPushStream / startPullStream acknowledgement.
  void OnStreamStartAck(int32_t code, const std::string& config_text,
                        const ClientConfigValues& client);
  // getClientConfig acknowledgement and its request.
  void OnGetClientConfigAck(const std::string& room_id, const std::string& session_id,
                            const std::string& channel_profile_text, int32_t code,
                            const std::string& message_text, const std::string& config_text,
                            const std::string& multi_scene_text);
  // "onSceneConfig" push.
  void OnSceneConfigPush(const std::string& room_id, const std::string& session_id,
                         const std::string& message_text, const std::string& multi_scene_text);

  // Writes the engine values of the current configuration to the persistent
  // cache; the log level, the log file-name switch and the worker priority
  // take effect at once.
  void PersistEngineSettings();

  bool applied() const { return applied_.load(); }

  // RoomPublishObserver.
  void OnLastRoomLeave() override;
  void OnLocalPublisherCreate(const char* room_id) override;
  void OnLocalPublisherDestroy() override;

 private:
  std::shared_ptr<TivraConfigAccess> TivraConfig() const;
  void ApplyTivraConfig(const std::string& config_text);
  void NotifyFirstRoomJoinSuccess(int32_t channel_profile, const ClientConfigValues& client,
                                  const std::string& room_id);
  void SetCacheValue(const std::string& key, const std::string& value);
  void OnConnectionStateEvent(int32_t state);
  // Bus listeners (posting thread): pick the types and post the handling.
  void OnSignalingAck(const BusEvent& event);
  void ApplyGetSceneConfigSuccess(const BusEvent& event);

  std::weak_ptr<RTCStatsCache> cache_writer_;
  std::atomic<bool> applied_{false};
  std::atomic<TivraRoomObserver*> room_observer_{nullptr};
  std::shared_ptr<EngineContext> context_;
  std::weak_ptr<RoomPublishRegistry> registry_;
  std::string listener_name_;
};

// Component 21 functions.
void CreateTivraManager(const std::shared_ptr<EngineContext>& context);
void StartTivraManager(const std::shared_ptr<EngineContext>& context);
void StopTivraManager(const std::shared_ptr<EngineContext>& context);
void DestroyTivraManager(const std::shared_ptr<EngineContext>& context);
std::shared_ptr<QuillTivraManager> GetTivraManager(const std::shared_ptr<EngineContext>& context);

// Decimal 32-bit number of a server-provided text; `fallback` (and a log
// line) when the text holds no number or lies outside the range.
int32_t ParseServerInt(const std::string& text, int32_t fallback, const char* what);

// What the engine factory applies at creation from the entries the scene
// configuration persisted: the log file-name switch and the log level (before
// the registry exists), then the worker queue priority of the application.
void ApplyCachedLogSettings();
void ApplyCachedWorkerPriority(const std::shared_ptr<EngineContext>& context,
                               const std::string& app_id);
// Both of the above.
void ApplyCachedEngineSettings(const std::shared_ptr<EngineContext>& context,
                               const std::string& app_id);

}  // namespace vedodado
