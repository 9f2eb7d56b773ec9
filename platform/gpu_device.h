// Graphics-device facilities the engine's hardware device contexts rest on.
//
// The component-object runtime and Direct3D 11 do not exist on Linux: a
// handle of those kinds can only come from an application that brings its
// own objects, and such an object is released through ComUnknown. The CUDA
// driver does exist on Linux; it is loaded at run time ("libcuda.so.1") with
// the nv-codec-headers loader, so the engine runs without it.
#pragma once

#include <cstdint>

namespace platform {

// The reference-counting part of a component object. A handle of the COM or
// Direct3D 11 kinds points to an object deriving from it.
class ComUnknown {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;

 protected:
  ~ComUnknown() = default;
};

// Whether this platform can create or accept objects of these kinds.
bool HasComRuntime();
bool HasDirect3D11();

// Destroys a CUDA context with the driver's context-destroy function. The
// driver's function table is loaded for the call; when the driver library or
// one of its functions is missing, the loader prints "Cannot load <name>\n"
// to standard error, nothing is destroyed and false is returned.
bool CudaDestroyContext(void* context);

// Frees `device_ptr` with `context` pushed as the current context, loading
// the driver for the call like CudaDestroyContext. A null context frees
// nothing; false when nothing was freed.
bool CudaFreeDeviceMemory(void* context, uint64_t device_ptr);

#if defined(CORVANE_TEST_HOOKS)
// Loads the CUDA driver from `path` instead of "libcuda.so.1"; nullptr
// restores the default. The string must outlive its use.
void SetCudaDriverLibraryForTesting(const char* path);
#endif

}  // namespace platform
