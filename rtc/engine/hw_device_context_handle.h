// The public hardware device context handle over the media engine's device
// context, which the handle owns.
#pragma once

#include <cstdint>
#include <memory>

#include "corvane/rtc_hw_device_context.h"

namespace vexa {
class VXHwDeviceContext;
}

namespace vedodado {

class HwDeviceContextHandleImpl : public HwDeviceContextHandle {
 public:
  explicit HwDeviceContextHandleImpl(vexa::VXHwDeviceContext* context);
  // Frees the handle only: the context stays (see release).
  ~HwDeviceContextHandleImpl() override;

  int32_t deviceType() const override;
  void setDeviceContext(int32_t key, void* handle) override;
  void* getDeviceContext(int32_t key) const override;
  bool ownContext() const override;
  void setOwnContext(bool own) override;
  HwDeviceContextHandle* moveContext() override;
  void release() override;

  vexa::VXHwDeviceContext* media_context() const { return context_; }

  // Public device type -> the media engine's device type (0: none).
  static int32_t MediaDeviceType(int32_t public_type);
  // Public key -> the media engine's key (0: none).
  static int32_t MediaKey(int32_t public_key);

 private:
  vexa::VXHwDeviceContext* context_;
};

// A handle around a new, empty context of the public device type, or null
// when the media engine makes no context of that type on this platform.
HwDeviceContextHandle* CreateHwDeviceContextHandle(int32_t public_type);

}  // namespace vedodado
