/* Stand-in CUDA driver for tests: records the contexts destroyed and the
   device memory freed (with the context current at the time). Every other
   entry point the run-time loader resolves is a generated stub
   (fake_cuda_stubs.c) that is never called. */
#include <stddef.h>

#define FAKE_CUDA_EXPORT __attribute__((visibility("default")))
#define FAKE_CUDA_MAX_RECORDS 64

static void* g_destroyed[FAKE_CUDA_MAX_RECORDS];
static int g_destroyed_count;

FAKE_CUDA_EXPORT int cuCtxDestroy_v2(void* context) {
  if (g_destroyed_count < FAKE_CUDA_MAX_RECORDS) g_destroyed[g_destroyed_count] = context;
  ++g_destroyed_count;
  return 0;
}

static void* g_current;
static void* g_freed_context[FAKE_CUDA_MAX_RECORDS];
static unsigned long long g_freed_ptr[FAKE_CUDA_MAX_RECORDS];
static int g_freed_count;

FAKE_CUDA_EXPORT int cuCtxPushCurrent_v2(void* context) {
  g_current = context;
  return 0;
}

FAKE_CUDA_EXPORT int cuCtxPopCurrent_v2(void** previous) {
  if (previous) *previous = g_current;
  g_current = NULL;
  return 0;
}

FAKE_CUDA_EXPORT int cuMemFree_v2(unsigned long long device_ptr) {
  if (g_freed_count < FAKE_CUDA_MAX_RECORDS) {
    g_freed_context[g_freed_count] = g_current;
    g_freed_ptr[g_freed_count] = device_ptr;
  }
  ++g_freed_count;
  return 0;
}

FAKE_CUDA_EXPORT int fake_cuda_freed_count(void) { return g_freed_count; }

FAKE_CUDA_EXPORT void* fake_cuda_freed_context_at(int index) {
  if (index < 0 || index >= g_freed_count || index >= FAKE_CUDA_MAX_RECORDS) return NULL;
  return g_freed_context[index];
}

FAKE_CUDA_EXPORT unsigned long long fake_cuda_freed_ptr_at(int index) {
  if (index < 0 || index >= g_freed_count || index >= FAKE_CUDA_MAX_RECORDS) return 0;
  return g_freed_ptr[index];
}

FAKE_CUDA_EXPORT void* fake_cuda_current(void) { return g_current; }

FAKE_CUDA_EXPORT int fake_cuda_destroyed_count(void) { return g_destroyed_count; }

FAKE_CUDA_EXPORT void* fake_cuda_destroyed_at(int index) {
  if (index < 0 || index >= g_destroyed_count || index >= FAKE_CUDA_MAX_RECORDS) return NULL;
  return g_destroyed[index];
}

FAKE_CUDA_EXPORT void fake_cuda_reset(void) {
  g_destroyed_count = 0;
  g_freed_count = 0;
  g_current = NULL;
}
