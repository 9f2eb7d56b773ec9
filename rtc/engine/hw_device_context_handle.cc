#include "rtc/engine/hw_device_context_handle.h"

#include <new>

#include "src/vexa/base/vx_hw_device_context.h"

namespace vedodado {

HwDeviceContextHandleImpl::HwDeviceContextHandleImpl(vexa::VXHwDeviceContext* context)
    : context_(context) {}

HwDeviceContextHandleImpl::~HwDeviceContextHandleImpl() = default;

int32_t HwDeviceContextHandleImpl::MediaDeviceType(int32_t public_type) {
  switch (public_type) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    case 4: return 5;
    case 5: return 6;
    case 6: return 7;
    case 8: return 9;
    default: return 0;
  }
}

int32_t HwDeviceContextHandleImpl::MediaKey(int32_t public_key) {
  switch (public_key) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 3: return 5;
    case 4: return 6;
    default: return 0;
  }
}

int32_t HwDeviceContextHandleImpl::deviceType() const {
  return context_ ? context_->device_type() : 0;
}

void HwDeviceContextHandleImpl::setDeviceContext(int32_t key, void* handle) {
  if (context_) context_->set_context(MediaKey(key), handle);
}

void* HwDeviceContextHandleImpl::getDeviceContext(int32_t key) const {
  return context_ ? context_->get_context(MediaKey(key)) : nullptr;
}

bool HwDeviceContextHandleImpl::ownContext() const { return context_ && context_->owned(); }

void HwDeviceContextHandleImpl::setOwnContext(bool own) {
  if (context_) context_->set_owned(own);
}

HwDeviceContextHandle* HwDeviceContextHandleImpl::moveContext() {
  if (!context_) return nullptr;
  std::unique_ptr<vexa::VXHwDeviceContext> moved = context_->move_out();
  if (!moved) return nullptr;
  auto* handle = new (std::nothrow) HwDeviceContextHandleImpl(moved.get());
  if (handle) moved.release();
  return handle;
}

void HwDeviceContextHandleImpl::release() {
  delete context_;
  context_ = nullptr;
  delete this;
}

HwDeviceContextHandle* CreateHwDeviceContextHandle(int32_t public_type) {
  std::unique_ptr<vexa::VXHwDeviceContext> context =
      vexa::CreateHwDeviceContext(HwDeviceContextHandleImpl::MediaDeviceType(public_type));
  if (!context) return nullptr;
  auto* handle = new (std::nothrow) HwDeviceContextHandleImpl(context.get());
  if (handle) context.release();
  return handle;
}

}  // namespace vedodado
