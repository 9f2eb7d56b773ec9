// RoomSignalingDispatcher: one per core room. Listens to every signaling
// acknowledgement (bus event 0x1000D) and push (0x1000F) of the engine, picks
// the types a room handles, moves them onto the worker queue and there hands
// those that belong to its room and session to the room's handlers.
#pragma once

#include <memory>
#include <string>

#include "src/vexa/base/alive_guard.h"

namespace vedodado {

class BusEvent;
class EngineContext;
class RTCRoom;

class RoomSignalingDispatcher : public OwnerGuard {
 public:
  RoomSignalingDispatcher(std::shared_ptr<EngineContext> context, RTCRoom* room,
                          std::string room_id);
  ~RoomSignalingDispatcher() override;
  RoomSignalingDispatcher(const RoomSignalingDispatcher&) = delete;
  RoomSignalingDispatcher& operator=(const RoomSignalingDispatcher&) = delete;

  // Bus listeners; they only post.
  void DispatchAck(const BusEvent& event);
  void DispatchEvent(const BusEvent& event);
  // Room id and the room's current session id, both compared exactly.
  bool IsForThisRoom(const std::string& room_id, const std::string& session_id) const;

  // Whether a type id is routed to the room.
  static bool IsRoutedAck(int type);
  static bool IsRoutedPush(int type);

 private:
  void RouteAck(int type, const BusEvent& event);
  void RoutePush(int type, const BusEvent& event);

  std::shared_ptr<EngineContext> context_;
  RTCRoom* room_;
  std::string room_id_;
  std::string listener_name_;
};

}  // namespace vedodado
