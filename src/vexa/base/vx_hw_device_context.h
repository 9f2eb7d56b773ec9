// Hardware device contexts: one native device handle kept under one key, with
// a device type and an ownership flag. Applications hand their graphics
// device to the engine through these so hardware encoders share it.
#pragma once

#include <cstdint>
#include <memory>

namespace vexa {

class VXHwDeviceContext {
 public:
  VXHwDeviceContext() = default;
  VXHwDeviceContext(const VXHwDeviceContext&) = delete;
  VXHwDeviceContext& operator=(const VXHwDeviceContext&) = delete;
  // Releases the handle when owned and not null (per class).
  virtual ~VXHwDeviceContext() = default;

  // 1 COM device, 2 Direct3D 11 device, 3 CUDA context.
  virtual int32_t device_type() const = 0;
  // Stores `value` as the handle when `key` is this class's key; other keys
  // are ignored.
  virtual void set_context(int32_t key, void* value);
  // The handle when `key` is this class's key, else null.
  virtual void* get_context(int32_t key) const;
  virtual bool owned() const { return owned_; }
  virtual void set_owned(bool owned) { owned_ = owned; }
  // A new object of the same class that takes over the handle and the
  // ownership; this object is left with a null handle, unowned.
  virtual std::unique_ptr<VXHwDeviceContext> move_out() = 0;

 protected:
  virtual int32_t key() const = 0;
  // Moves handle and ownership into `to`.
  void transfer_to(VXHwDeviceContext* to);

  bool owned_ = false;
  void* handle_ = nullptr;
};

// Type 1, key 4: a COM interface pointer, released with its Release().
class VXComDeviceContext : public VXHwDeviceContext {
 public:
  static constexpr int32_t kDeviceType = 1;
  static constexpr int32_t kKey = 4;
  ~VXComDeviceContext() override;
  int32_t device_type() const override { return kDeviceType; }
  std::unique_ptr<VXHwDeviceContext> move_out() override;

 protected:
  int32_t key() const override { return kKey; }
};

// Type 2, key 2: a Direct3D 11 device (a COM object), released with Release().
class VXD3D11DeviceContext : public VXHwDeviceContext {
 public:
  static constexpr int32_t kDeviceType = 2;
  static constexpr int32_t kKey = 2;
  ~VXD3D11DeviceContext() override;
  int32_t device_type() const override { return kDeviceType; }
  std::unique_ptr<VXHwDeviceContext> move_out() override;

 protected:
  int32_t key() const override { return kKey; }
};

// Type 3, key 1: a CUDA context, destroyed through the CUDA driver loaded at
// run time; when the driver cannot be loaded the context is left as it is.
class VXCudaDeviceContext : public VXHwDeviceContext {
 public:
  static constexpr int32_t kDeviceType = 3;
  static constexpr int32_t kKey = 1;
  ~VXCudaDeviceContext() override;
  int32_t device_type() const override { return kDeviceType; }
  std::unique_ptr<VXHwDeviceContext> move_out() override;

 protected:
  int32_t key() const override { return kKey; }
};

// A new, empty, unowned context of engine device type 1, 2 or 3; null for any
// other type and for the kinds this platform lacks (COM and Direct3D 11 on
// Linux).
std::unique_ptr<VXHwDeviceContext> CreateHwDeviceContext(int32_t device_type);

}  // namespace vexa
