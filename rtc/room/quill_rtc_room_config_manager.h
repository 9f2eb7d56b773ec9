// RoomConfigManager: engine component 23. It keeps the engine's room registry
// (which room ids are in use), the engine-wide room settings that every room
// receives when it is made and on every change, and the signaling connection
// state, which it fans out to the rooms. Rooms are created through it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "corvane/rtc_room.h"
#include "rtc/room/room_observers.h"
#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/rw_guard.h"

namespace vedodado {

class BusEvent;
class EngineContext;
class FailReportManager;
class RoomPublishRegistry;
class RtcRoomProxy;

// The engine-wide room settings handed to every new room.
struct RoomSettingsRecord {
  std::string labels;
  // room id -> (user id -> priority); the empty room id stands for rooms
  // without an entry of their own.
  std::map<std::string, std::map<std::string, int32_t>> remote_user_priorities;
  std::string business_id;
  // room id -> (business type, message)
  std::map<std::string, std::pair<std::string, std::string>> game_messages;
  std::string shared_source_user_id;
  std::string shared_stream_id;
  uint8_t shared_stream_flag = 0;
  int32_t publish_fallback_option = 0;
  int32_t subscribe_fallback_option = 0;
  int32_t user_worker_type = 0;
  int32_t network_type = 0;
  int32_t connection_state = 0;  // 0 disconnected, 1 connecting, 2 reconnecting, 3 connected, 5 failed
  int32_t reserved = 6;
  int32_t offer_status = -1;
  std::string offer;
  std::string remote_video_user_id;
  RemoteVideoConfig remote_video_config;
  int32_t remote_video_extra = 0;
};

class RoomConfigManager : public OwnerGuard, public SessionMuxObserver {
 public:
  explicit RoomConfigManager(std::shared_ptr<EngineContext> context);
  ~RoomConfigManager() override;
  RoomConfigManager(const RoomConfigManager&) = delete;
  RoomConfigManager& operator=(const RoomConfigManager&) = delete;

  // Registers the room id and builds the public room object on the worker
  // queue while the caller waits. `is_common` rooms may share an id (the
  // older room gives its core room up); a reservation (not common, the echo
  // test's) holds its id alone. Null when the id is refused or the worker
  // queue is gone; the caller owns the result.
  RtcRoomProxy* CreateRoom(const std::string& room_id, uint8_t session_flag, bool is_common);
  // Listener of the room-released event: forgets one holder of the id.
  void ReleaseRoomId(const BusEvent& event);
  // Number of creations holding a common id, and whether an id is reserved.
  int32_t CommonRoomCount(const std::string& room_id);
  bool IsReserved(const std::string& room_id);

  void AddObserver(RoomSettingsObserver* observer);
  void RemoveObserver(RoomSettingsObserver* observer);
  void AddConnectionObserver(RoomConnectionObserver* observer);
  void RemoveConnectionObserver(RoomConnectionObserver* observer);

  // A copy of the settings record.
  RoomSettingsRecord GetSettings() const;
  int32_t connection_state() const;

  // Setters of the engine-wide room settings: each stores the value and, when
  // it changed, tells every room.
  void SetBusinessId(const std::string& business_id);
  void SetPublishFallbackOption(int32_t option);
  void SetSubscribeFallbackOption(int32_t option);
  void SetFgLabels(const std::string& labels);
  void SetSharedSourceUserId(const std::string& user_id);
  void SetSharedStreamId(const std::string& stream_id, uint8_t flag);
  void SetUserWorkerType(int32_t type);
  void SetNetworkType(int32_t network_type);
  void SetRemoteVideoConfig(const std::string& user_id, const RemoteVideoConfig& config);
  void SetRemoteUserPriority(const std::string& room_id, const std::string& user_id,
                             int32_t priority);
  void SetRemoteAudioPlaybackVolume(const std::string& room_id, const std::string& user_id,
                                    int32_t volume);

  void CleanUpSdpInfo(const std::string& connection_id, int32_t kind);

  // The engine's publish registry, made with the manager; rooms, the stream
  // manager and the scene configuration manager keep weak references.
  std::weak_ptr<RoomPublishRegistry> GetPublishRegistry() const { return publish_registry_; }
  // The engine's failure reports, made with the manager; rooms keep weak
  // references.
  std::weak_ptr<FailReportManager> GetFailReportManager() const { return fail_reports_; }

  // SessionMuxObserver
  void OnIceConnectionChange(int32_t state, int32_t second_state) override;
  void OnSdpOfferCreateInAdvance(int32_t status, const std::string& offer,
                                 const std::string& connection_id) override;
  // Hands the report to every room.
  void OnAudioLevelReport(const AudioLevelReport& report) override;

 private:
  void OnConnectionEvent(const BusEvent& event);
  void HandleConnectionEvent(const BusEvent& event);
  void OnGameMessageEvent(const BusEvent& event);
  void NotifyConnectionState(int32_t state, const std::string& connection_id);
  template <typename Fn>
  void ForEachSettingsObserver(Fn&& fn);
  template <typename Fn>
  void ForEachConnectionObserver(Fn&& fn);

  std::shared_ptr<EngineContext> context_;
  std::string listener_name_;

  mutable std::mutex settings_mutex_;
  RoomSettingsRecord settings_;

  RWGuard observer_guard_;
  std::unordered_set<RoomConnectionObserver*> connection_observers_;
  RWGuard settings_guard_;
  std::unordered_set<RoomSettingsObserver*> settings_observers_;
  RWGuard registry_guard_;
  std::unordered_map<std::string, int32_t> common_rooms_;
  std::unordered_map<std::string, uint8_t> reserved_ids_;
  std::shared_ptr<RoomPublishRegistry> publish_registry_;
  std::shared_ptr<FailReportManager> fail_reports_;
};

// Component 23 of the context, or empty.
std::shared_ptr<RoomConfigManager> GetRoomConfigManager(
    const std::shared_ptr<EngineContext>& context);
// Component steps of the component manager.
void CreateRoomConfigManager(const std::shared_ptr<EngineContext>& context);
void StartupRoomConfigManager(const std::shared_ptr<EngineContext>& context);
void ShutdownRoomConfigManager(const std::shared_ptr<EngineContext>& context);
void DestroyRoomConfigManager(const std::shared_ptr<EngineContext>& context);
// Engine shutdown, on the worker queue: the failure reports of component 23
// report every unfinished publication and subscription. Nothing when the
// manager or its failure reports are gone.
void ReportPendingStreamFailures(const std::shared_ptr<EngineContext>& context);
// Engine start-up, on the worker queue: starts the failure reports of
// component 23 (trace timers and listeners) on that queue. Nothing when the
// manager or its failure reports are gone.
void StartStreamFailureReports(const std::shared_ptr<EngineContext>& context);

}  // namespace vedodado
