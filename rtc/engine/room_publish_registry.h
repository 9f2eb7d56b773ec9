// The per-engine record of which room publishes the local main stream, which
// one the screen stream, which id holds the exclusive claim, and which rooms
// are joined. Owned by the room configuration manager; every room, the
// stream manager and the scene configuration manager keep a weak reference.
// All callers run on the engine worker queue.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/rw_guard.h"

namespace vedodado {

// Told when the last joined room left and when the local publisher was
// created or destroyed.
class RoomPublishObserver {
 public:
  virtual void OnLastRoomLeave() = 0;
  virtual void OnLocalPublisherCreate(const char* room_id) = 0;
  virtual void OnLocalPublisherDestroy() = 0;

 protected:
  ~RoomPublishObserver() = default;
};

// What the registry needs of a room that holds the main publish claim. The
// room's guard (its WeakSelfHolder) must be the object the handle locks.
class PublishClaimHolder {
 public:
  // Either of the two bytes of the room's main publish state is set.
  virtual bool IsMainPublishActive() const = 0;
  // Stops publishing the main stream (the claim moves to another room).
  virtual void Unpublish() = 0;

 protected:
  ~PublishClaimHolder() = default;
};

class RoomPublishRegistry {
 public:
  RoomPublishRegistry() = default;
  RoomPublishRegistry(const RoomPublishRegistry&) = delete;
  RoomPublishRegistry& operator=(const RoomPublishRegistry&) = delete;

  // Takes the main publish claim for the room; may move it from another room
  // whose main publish is idle (that room unpublishes). 0, or -1 refused.
  int32_t ClaimPublisher(const std::string& room_id, const WeakSelfHandle& room);
  int32_t ReleasePublisher(const std::string& room_id);
  int32_t NotifyLocalPublisherCreate(const char* room_id);
  int32_t NotifyLocalPublisherDestroy();
  int32_t ClaimScreenPublisher(const std::string& room_id);
  int32_t ReleaseScreenPublisher(const std::string& room_id);
  int32_t AddJoinedRoom(const std::string& room_id);
  // Removes the room; tells the observers when no joined room is left.
  int32_t RemoveJoinedRoom(const std::string& room_id);
  bool ClaimExclusive(const std::string& id);
  bool ReleaseExclusive(const std::string& id);

  void AddObserver(RoomPublishObserver* observer);
  void RemoveObserver(RoomPublishObserver* observer);

  const std::string& publisher_id() const { return publisher_id_; }
  const std::string& screen_publisher_id() const { return screen_publisher_id_; }
  const std::string& exclusive_id() const { return exclusive_id_; }
  size_t joined_room_count() const { return joined_rooms_.size(); }

 private:
  // FNV-1a over the pointer's 8 bytes.
  struct PointerHash {
    size_t operator()(const RoomPublishObserver* p) const;
  };
  template <typename F>
  void ForEachObserver(F&& call);

  std::unordered_set<std::string> joined_rooms_;
  std::string publisher_id_;
  std::string screen_publisher_id_;
  WeakSelfHandle publisher_handle_;
  std::string exclusive_id_;
  std::unordered_set<RoomPublishObserver*, PointerHash> observers_{8};
  RWGuard observer_guard_;
};

}  // namespace vedodado
