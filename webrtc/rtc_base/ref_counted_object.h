#pragma once

#include <atomic>
#include <utility>

#include "webrtc/api/scoped_refptr.h"
#include "webrtc/rtc_base/ref_count.h"

namespace rtc {

// Adds a thread-safe reference count to T. The object deletes itself when
// the last reference is released (on the releasing thread).
template <class T>
class RefCountedObject : public T {
 public:
  template <class... Args>
  explicit RefCountedObject(Args&&... args) : T(std::forward<Args>(args)...) {}

  RefCountedObject(const RefCountedObject&) = delete;
  RefCountedObject& operator=(const RefCountedObject&) = delete;

  void AddRef() const override {
    ref_count_.fetch_add(1, std::memory_order_relaxed);
  }

  RefCountReleaseStatus Release() const override {
    // acq_rel: the deleting thread sees every write made before the other
    // releases.
    if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete this;
      return RefCountReleaseStatus::kDroppedLastRef;
    }
    return RefCountReleaseStatus::kOtherRefsRemained;
  }

  // True when the caller holds the only reference.
  bool HasOneRef() const {
    return ref_count_.load(std::memory_order_acquire) == 1;
  }

 protected:
  ~RefCountedObject() override = default;

 private:
  mutable std::atomic<int> ref_count_{0};
};

// Creates a RefCountedObject<T> and returns the first reference to it.
template <class T, class... Args>
scoped_refptr<RefCountedObject<T>> make_ref_counted(Args&&... args) {
  return scoped_refptr<RefCountedObject<T>>(
      new RefCountedObject<T>(std::forward<Args>(args)...));
}

}  // namespace rtc
