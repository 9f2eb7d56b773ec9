#include "platform/gpu_device.h"

#include <dlfcn.h>

#include <atomic>

namespace platform {
namespace {

std::atomic<const char*> g_cuda_library_override{nullptr};

void* OpenCudaLibrary(const char* default_name) {
  const char* name = g_cuda_library_override.load(std::memory_order_acquire);
  return dlopen(name ? name : default_name, RTLD_LAZY | RTLD_LOCAL);
}

}  // namespace
}  // namespace platform

// The loader's library access goes through OpenCudaLibrary so tests can point
// it at a stand-in driver; its messages keep their default (standard error).
#define FFNV_LOAD_FUNC(path) ::platform::OpenCudaLibrary(path)
#define FFNV_SYM_FUNC(lib, sym) dlsym((lib), (sym))
#define FFNV_FREE_FUNC(lib) dlclose(lib)
#include <ffnvcodec/dynlink_loader.h>

namespace platform {

bool HasComRuntime() { return false; }
bool HasDirect3D11() { return false; }

bool CudaDestroyContext(void* context) {
  CudaFunctions* functions = nullptr;
  if (cuda_load_functions(&functions, nullptr) != 0) return false;
  functions->cuCtxDestroy(static_cast<CUcontext>(context));
  cuda_free_functions(&functions);
  return true;
}

bool CudaFreeDeviceMemory(void* context, uint64_t device_ptr) {
  CudaFunctions* functions = nullptr;
  if (cuda_load_functions(&functions, nullptr) != 0) return false;
  if (!context) {
    cuda_free_functions(&functions);
    return false;
  }
  CUcontext previous = nullptr;
  functions->cuCtxPushCurrent(static_cast<CUcontext>(context));
  functions->cuMemFree(static_cast<CUdeviceptr>(device_ptr));
  functions->cuCtxPopCurrent(&previous);
  cuda_free_functions(&functions);
  return true;
}

#if defined(CORVANE_TEST_HOOKS)
void SetCudaDriverLibraryForTesting(const char* path) {
  g_cuda_library_override.store(path, std::memory_order_release);
}
#endif

}  // namespace platform
