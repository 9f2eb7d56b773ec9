#pragma once

namespace rtc {

// Result of Release(): whether the call dropped the last reference (and the
// object has been deleted).
enum class RefCountReleaseStatus { kDroppedLastRef, kOtherRefsRemained };

// Interface of intrusively reference-counted objects, shared across threads
// through scoped_refptr. Concrete classes get the counter from
// RefCountedObject<T> (or implement AddRef/Release themselves).
class RefCountInterface {
 public:
  virtual void AddRef() const = 0;
  virtual RefCountReleaseStatus Release() const = 0;

 protected:
  virtual ~RefCountInterface() = default;
};

}  // namespace rtc
