#pragma once

// A hardware device context the application shares with the engine's video
// source: one native device handle kept under one key, and whether destroying
// the context also releases that handle. Made by createHwDeviceContext.

#include <cstdint>

namespace vedodado {

// Keys of the native handle: 0 CUDA context, 1 Direct3D 11 device.
enum HwDeviceContextKey : int32_t {
  kHwDeviceContextKeyCudaContext = 0,
  kHwDeviceContextKeyD3D11Device = 1,
};

class HwDeviceContextHandle {
 public:
  // The engine's device type of the context: 3 for a CUDA context, 2 for a
  // Direct3D 11 device.
  virtual int32_t deviceType() const = 0;
  // Stores the native handle; a key the context does not hold is ignored.
  virtual void setDeviceContext(int32_t key, void* handle) = 0;
  // The native handle under the key, or null.
  virtual void* getDeviceContext(int32_t key) const = 0;
  virtual bool ownContext() const = 0;
  // When set, destroying the context also releases the native handle.
  virtual void setOwnContext(bool own) = 0;
  // A new handle that takes over the native handle and the owning flag; this
  // one is left empty. Null when this handle holds no context.
  virtual HwDeviceContextHandle* moveContext() = 0;
  // Destroys the context (releasing an owned native handle) and the handle.
  virtual void release() = 0;
  // Frees the handle only; the context is not destroyed.
  virtual ~HwDeviceContextHandle() = default;
};

}  // namespace vedodado
