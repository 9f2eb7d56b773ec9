// PublishArbiter: one per engine, kept by the room configuration manager and
// held weakly by every room. At most one room publishes the main stream and
// one the screen stream; another engine component may hold every room off
// publishing (the exclusive hold). It also keeps the ids of the joined rooms.
// Worker queue only, except the observer set, which has its own guard.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "src/vexa/base/alive_guard.h"
#include "src/vexa/base/rw_guard.h"

namespace vedodado {

class PublishArbiterObserver {
 public:
  virtual ~PublishArbiterObserver() = default;
  // The last joined room has left.
  virtual void OnAllRoomsLeft() {}
  virtual void OnMainPublished(const std::string& /*room_id*/) {}
  virtual void OnMainReleased() {}
};

class PublishArbiter {
 public:
  // The room behind an arbiter handle: whether it still sends main media and
  // how it gives the main slot up.
  class MainHolder {
   public:
    virtual ~MainHolder() = default;
    virtual bool SendsMainMedia() const = 0;
    virtual void GiveUpMainPublish() = 0;
  };

  // 0 when the slot is the room's; -1 when another room keeps it, the same
  // room holds it already, or the exclusive hold is taken. A holder that
  // sends neither audio nor video is made to unpublish.
  int32_t AcquireMainPublish(const std::string& room_id, const OwnerToken& handle);
  int32_t ReleaseMainPublish(const std::string& room_id);
  void NotifyMainPublished(const std::string& room_id);
  void NotifyMainReleased();
  int32_t AcquireScreenPublish(const std::string& room_id);
  int32_t ReleaseScreenPublish(const std::string& room_id);
  void AddRoom(const std::string& room_id);
  void RemoveRoom(const std::string& room_id);

  bool AcquireExclusive(const std::string& id);
  bool ReleaseExclusive(const std::string& id);

  void AddObserver(PublishArbiterObserver* observer);
  void RemoveObserver(PublishArbiterObserver* observer);

  const std::string& main_holder_id() const { return main_holder_id_; }
  const std::string& screen_holder_id() const { return screen_holder_id_; }
  bool HasRoom(const std::string& room_id) const { return joined_rooms_.count(room_id) != 0; }

 private:
  template <typename Fn>
  void ForEachObserver(Fn&& fn);

  std::unordered_set<std::string> joined_rooms_;
  std::string main_holder_id_;
  std::string screen_holder_id_;
  OwnerToken main_holder_handle_;
  std::string exclusive_holder_id_;
  RWGuard observers_guard_;
  std::unordered_set<PublishArbiterObserver*> observers_;
};

}  // namespace vedodado
