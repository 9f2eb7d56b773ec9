// RtcRoomBase: the room base inside every public room object. It creates the
// core room with the engine's room settings, the room's event sender and its
// message module, forwards the configuration manager's connection events to
// the core room, and keeps the core room's state and session id.
//
// It is built on the worker queue (inside RoomConfigManager::CreateRoom) and
// destroyed on the application's thread; the core room is destroyed on the
// worker queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "rtc/room/room_observers.h"
#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class EngineContext;
class RTCRoom;
class RTCRoomEventSender;
class RoomConfigManager;
class RoomMessageModule;

class RtcRoomBase : public OwnerGuard, public RoomConnectionObserver, public RoomStateObserver {
 public:
  RtcRoomBase(std::shared_ptr<EngineContext> context, const std::string& room_id);
  ~RtcRoomBase() override;
  RtcRoomBase(const RtcRoomBase&) = delete;
  RtcRoomBase& operator=(const RtcRoomBase&) = delete;

  std::string GetRoomId() const;
  std::weak_ptr<RTCRoom> GetCoreRoom() const;
  // On the worker queue, waited for: unregisters the room's observers from
  // the core room, drops the message module, destroys the core room and lets
  // the event sender go. Nothing when the queue is gone.
  void ReleaseRoom();

  // RoomConnectionObserver
  void OnConnectionStateChanged(int32_t state, const std::string& connection_id) override;
  void OnIceConnectionChange(int32_t state, int32_t second_state) override;
  void OnIceInterrupted(bool interrupted) override;
  void OnSdpOfferStatus(int32_t status, const std::string& offer) override;
  void OnSdpOfferCreateInAdvance(int32_t status, const std::string& offer,
                                 const std::string& connection_id) override;
  void OnAudioLevelReport(const AudioLevelReport& report) override;

  // RoomStateObserver
  void OnStateChanged(const std::string& room_id, const std::string& user_id,
                      int32_t state) override;
  void OnSessionChanged(const std::string& room_id, const std::string& session_id) override;

 protected:
  virtual std::shared_ptr<RTCRoom> CreateCoreRoom();
  void ApplyRoomConfig();
  // Unregisters from the connection events of the room configuration
  // manager, waiting for a delivery in flight. A derived destructor calls it
  // first, so no event reaches a half-destroyed room.
  void StopConnectionEvents();

  std::shared_ptr<RTCRoom> core_room() const;
  std::shared_ptr<RTCRoomEventSender> event_sender() const;
  RoomMessageModule* message_module() const { return message_module_.get(); }
  std::string session_id() const;
  void set_session_id(const std::string& session_id);
  void set_room_id(const std::string& room_id);

  std::atomic<bool> room_disable_{false};
  std::shared_ptr<EngineContext> context_;
  std::atomic<int32_t> room_state_{kRoomStateIdle};
  // Guards room_id_, session_id_ and the texts of derived classes.
  mutable std::mutex texts_mutex_;

 private:
  std::string room_id_;
  std::string session_id_;
  mutable std::mutex parts_mutex_;  // guards core_room_ and event_sender_
  std::shared_ptr<RTCRoomEventSender> event_sender_;
  std::shared_ptr<RTCRoom> core_room_;
  std::unique_ptr<RoomMessageModule> message_module_;
  std::weak_ptr<RoomConfigManager> config_manager_;
  std::atomic<bool> observing_connection_{false};
};

}  // namespace vedodado
