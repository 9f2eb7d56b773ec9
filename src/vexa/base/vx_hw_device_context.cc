#include "src/vexa/base/vx_hw_device_context.h"

#include "platform/gpu_device.h"

namespace vexa {
namespace {

void ReleaseComObject(bool owned, void* handle) {
  if (owned && handle) static_cast<platform::ComUnknown*>(handle)->Release();
}

}  // namespace

void VXHwDeviceContext::set_context(int32_t key, void* value) {
  if (key == this->key()) handle_ = value;
}

void* VXHwDeviceContext::get_context(int32_t key) const {
  return key == this->key() ? handle_ : nullptr;
}

void VXHwDeviceContext::transfer_to(VXHwDeviceContext* to) {
  to->handle_ = handle_;
  to->owned_ = owned_;
  handle_ = nullptr;
  owned_ = false;
}

VXComDeviceContext::~VXComDeviceContext() { ReleaseComObject(owned_, handle_); }

std::unique_ptr<VXHwDeviceContext> VXComDeviceContext::move_out() {
  auto out = std::make_unique<VXComDeviceContext>();
  transfer_to(out.get());
  return out;
}

VXD3D11DeviceContext::~VXD3D11DeviceContext() { ReleaseComObject(owned_, handle_); }

std::unique_ptr<VXHwDeviceContext> VXD3D11DeviceContext::move_out() {
  auto out = std::make_unique<VXD3D11DeviceContext>();
  transfer_to(out.get());
  return out;
}

VXCudaDeviceContext::~VXCudaDeviceContext() {
  if (owned_ && handle_) platform::CudaDestroyContext(handle_);
}

std::unique_ptr<VXHwDeviceContext> VXCudaDeviceContext::move_out() {
  auto out = std::make_unique<VXCudaDeviceContext>();
  transfer_to(out.get());
  return out;
}

std::unique_ptr<VXHwDeviceContext> CreateHwDeviceContext(int32_t device_type) {
  switch (device_type) {
    case VXComDeviceContext::kDeviceType:
      if (!platform::HasComRuntime()) return nullptr;
      return std::make_unique<VXComDeviceContext>();
    case VXD3D11DeviceContext::kDeviceType:
      if (!platform::HasDirect3D11()) return nullptr;
      return std::make_unique<VXD3D11DeviceContext>();
    case VXCudaDeviceContext::kDeviceType:
      return std::make_unique<VXCudaDeviceContext>();
    default:
      return nullptr;
  }
}

}  // namespace vexa
