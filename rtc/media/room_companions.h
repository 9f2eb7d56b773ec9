// The companions of a room in the game voice mode: range audio, spatial
// audio and the game-server messenger. Each registers itself with its room
// when it is made; the room holds it weakly and tells it what happens in the
// room. All calls run on the worker queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rtc/media/audio_level_report.h"

namespace vedodado {

class RoomCompanion {
 public:
  virtual ~RoomCompanion() = default;
  // True while the room is in states 2 and 3.
  virtual void SetInRoom(bool in_room) = 0;
  virtual void OnRoomJoin(const std::string& user_id, const std::string& session_id,
                          const std::string& business_id) = 0;
  virtual void OnRemoteUserJoined(const std::string& user_id, const std::string& extra_info) = 0;
  // reason: 1 for a leave.
  virtual void OnRemoteUserLeft(const std::string& user_id, int32_t reason) = 0;
  virtual void OnRoomLeave() = 0;
};

class GameServerMessenger : public RoomCompanion, public GameAudioSelectionSource {
 public:
  // The local user's state after a successful join (state 0).
  virtual void OnUserState(const std::string& user_id, int32_t state) = 0;
};

// Range audio and spatial audio: both also reach the room's messenger.
class RoomAudioCompanion : public RoomCompanion {
 public:
  virtual void SetGameServerMessenger(std::weak_ptr<GameServerMessenger> messenger) = 0;
};

// Range audio also answers whether it is switched on and how loud a remote
// user is heard; it calls the room's OnRangeAudioEnabledChanged when it is
// switched on or off.
class RangeAudioCompanion : public RoomAudioCompanion {
 public:
  virtual bool IsEnabled() const = 0;
  // The user's volume factor in percent; 0 when the user is out of range.
  virtual int32_t VolumeFactor(const std::string& user_id) const = 0;
};

}  // namespace vedodado
