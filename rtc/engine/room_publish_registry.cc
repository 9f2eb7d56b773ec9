#include "rtc/engine/room_publish_registry.h"

#include <cstring>
#include <vector>

namespace vedodado {

size_t RoomPublishRegistry::PointerHash::operator()(const RoomPublishObserver* p) const {
  uint64_t bits = 0;
  static_assert(sizeof(p) <= sizeof(bits));
  std::memcpy(&bits, &p, sizeof(p));
  uint64_t hash = 14695981039346656037ull;
  for (int i = 0; i < 8; ++i) {
    hash ^= (bits >> (8 * i)) & 0xff;
    hash *= 1099511628211ull;
  }
  return static_cast<size_t>(hash);
}

template <typename F>
void RoomPublishRegistry::ForEachObserver(F&& call) {
  // Called without the guard held, so an observer may add or remove
  // observers from inside its notification.
  std::vector<RoomPublishObserver*> observers;
  {
    RWGuard::SharedScope scope(&observer_guard_);
    observers.assign(observers_.begin(), observers_.end());
  }
  for (RoomPublishObserver* observer : observers) call(observer);
}

int32_t RoomPublishRegistry::ClaimPublisher(const std::string& room_id, const WeakSelfHandle& room) {
  if (!publisher_id_.empty()) {
    if (publisher_id_ == room_id) return -1;
    LockedSelf locked = publisher_handle_.Lock();
    auto* holder = locked ? dynamic_cast<PublishClaimHolder*>(locked.get()) : nullptr;
    if (holder == nullptr || holder->IsMainPublishActive()) return -1;
    holder->Unpublish();
    publisher_handle_ = room;
    publisher_id_ = room_id;
    return 0;
  }
  if (!exclusive_id_.empty()) return -1;
  publisher_handle_ = room;
  publisher_id_ = room_id;
  return 0;
}

int32_t RoomPublishRegistry::ReleasePublisher(const std::string& room_id) {
  if (publisher_id_.empty() || publisher_id_ != room_id) return -1;
  publisher_id_.clear();  // the handle is kept
  return 0;
}

int32_t RoomPublishRegistry::NotifyLocalPublisherCreate(const char* room_id) {
  ForEachObserver([room_id](RoomPublishObserver* o) { o->OnLocalPublisherCreate(room_id); });
  return 0;
}

int32_t RoomPublishRegistry::NotifyLocalPublisherDestroy() {
  ForEachObserver([](RoomPublishObserver* o) { o->OnLocalPublisherDestroy(); });
  return 0;
}

int32_t RoomPublishRegistry::ClaimScreenPublisher(const std::string& room_id) {
  if (!screen_publisher_id_.empty() && screen_publisher_id_ != room_id) return -1;
  screen_publisher_id_ = room_id;
  return 0;
}

int32_t RoomPublishRegistry::ReleaseScreenPublisher(const std::string& room_id) {
  if (!screen_publisher_id_.empty() && screen_publisher_id_ != room_id) return -1;
  screen_publisher_id_.clear();
  return 0;
}

int32_t RoomPublishRegistry::AddJoinedRoom(const std::string& room_id) {
  joined_rooms_.insert(room_id);
  return 0;
}

int32_t RoomPublishRegistry::RemoveJoinedRoom(const std::string& room_id) {
  joined_rooms_.erase(room_id);
  if (joined_rooms_.empty()) {
    ForEachObserver([](RoomPublishObserver* o) { o->OnLastRoomLeave(); });
  }
  return 0;
}

bool RoomPublishRegistry::ClaimExclusive(const std::string& id) {
  if (!publisher_id_.empty() || !exclusive_id_.empty()) return false;
  exclusive_id_ = id;
  return true;
}

bool RoomPublishRegistry::ReleaseExclusive(const std::string& id) {
  if (exclusive_id_.empty() || exclusive_id_ != id) return false;
  exclusive_id_.clear();
  return true;
}

void RoomPublishRegistry::AddObserver(RoomPublishObserver* observer) {
  if (observer == nullptr) return;
  RWGuard::Scope scope(&observer_guard_);
  observers_.insert(observer);
}

void RoomPublishRegistry::RemoveObserver(RoomPublishObserver* observer) {
  RWGuard::Scope scope(&observer_guard_);
  observers_.erase(observer);
}

}  // namespace vedodado
