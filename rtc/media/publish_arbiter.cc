#include "rtc/media/publish_arbiter.h"

#include <vector>

namespace vedodado {

template <typename Fn>
void PublishArbiter::ForEachObserver(Fn&& fn) {
  std::vector<PublishArbiterObserver*> observers;
  {
    RWGuard::SharedScope scope(&observers_guard_);
    observers.assign(observers_.begin(), observers_.end());
  }
  for (PublishArbiterObserver* observer : observers) fn(observer);
}

int32_t PublishArbiter::AcquireMainPublish(const std::string& room_id, const OwnerToken& handle) {
  if (!main_holder_id_.empty() && main_holder_id_ != room_id) {
    // The handle keeps the holder from going while it is asked.
    OwnerAccess access = main_holder_handle_.Lock();
    auto* holder = access ? dynamic_cast<MainHolder*>(access.get()) : nullptr;
    if (!holder || holder->SendsMainMedia()) return -1;
    holder->GiveUpMainPublish();
    access.Release();
    main_holder_handle_ = handle;
    main_holder_id_ = room_id;
    return 0;
  }
  if (main_holder_id_.empty() && exclusive_holder_id_.empty()) {
    main_holder_handle_ = handle;
    main_holder_id_ = room_id;
    return 0;
  }
  return -1;
}

int32_t PublishArbiter::ReleaseMainPublish(const std::string& room_id) {
  if (main_holder_id_.empty() || main_holder_id_ != room_id) return -1;
  main_holder_id_.clear();
  main_holder_handle_ = OwnerToken();
  return 0;
}

void PublishArbiter::NotifyMainPublished(const std::string& room_id) {
  ForEachObserver([&](PublishArbiterObserver* o) { o->OnMainPublished(room_id); });
}

void PublishArbiter::NotifyMainReleased() {
  ForEachObserver([](PublishArbiterObserver* o) { o->OnMainReleased(); });
}

int32_t PublishArbiter::AcquireScreenPublish(const std::string& room_id) {
  if (!screen_holder_id_.empty() && screen_holder_id_ != room_id) return -1;
  screen_holder_id_ = room_id;
  return 0;
}

int32_t PublishArbiter::ReleaseScreenPublish(const std::string& room_id) {
  if (!screen_holder_id_.empty() && screen_holder_id_ != room_id) return -1;
  screen_holder_id_.clear();
  return 0;
}

void PublishArbiter::AddRoom(const std::string& room_id) { joined_rooms_.insert(room_id); }

void PublishArbiter::RemoveRoom(const std::string& room_id) {
  joined_rooms_.erase(room_id);
  if (joined_rooms_.empty()) ForEachObserver([](PublishArbiterObserver* o) { o->OnAllRoomsLeft(); });
}

bool PublishArbiter::AcquireExclusive(const std::string& id) {
  if (!main_holder_id_.empty() || !exclusive_holder_id_.empty()) return false;
  exclusive_holder_id_ = id;
  return true;
}

bool PublishArbiter::ReleaseExclusive(const std::string& id) {
  if (exclusive_holder_id_.empty() || exclusive_holder_id_ != id) return false;
  exclusive_holder_id_.clear();
  return true;
}

void PublishArbiter::AddObserver(PublishArbiterObserver* observer) {
  if (!observer) return;
  RWGuard::Scope scope(&observers_guard_);
  observers_.insert(observer);
}

void PublishArbiter::RemoveObserver(PublishArbiterObserver* observer) {
  RWGuard::Scope scope(&observers_guard_);
  observers_.erase(observer);
}

}  // namespace vedodado
