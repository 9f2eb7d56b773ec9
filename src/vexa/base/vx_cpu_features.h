// Run-time query of the x86 instruction-set extensions SIMD kernels choose
// between.
#pragma once

#include <cstdint>

namespace platform {
class CpuidSource;
}

namespace vexa {

enum CpuFeature : int32_t {
  kCpuFeatureSSE2 = 0,
  kCpuFeatureSSE3 = 1,
  kCpuFeatureSSSE3 = 2,
  kCpuFeatureSSE41 = 3,
  kCpuFeatureSSE42 = 4,
  kCpuFeatureAVX = 5,
  kCpuFeatureAVX2 = 6,
};

using CpuFeatureQuery = int32_t (*)(CpuFeature feature);

// 1 when this processor (and, for AVX and AVX2, the operating system's saving
// of the AVX register state) supports `feature`, else 0; 0 for unknown codes.
// Asks the processor on every call.
int32_t QueryCpuFeature(CpuFeature feature);

// 0 for every code.
int32_t QueryCpuFeatureNone(CpuFeature feature);

// QueryCpuFeature's decision over any CPUID source.
int32_t QueryCpuFeatureOn(const platform::CpuidSource& cpu, CpuFeature feature);

// The process-wide queries callers go through: the active one starts as
// QueryCpuFeature, the fallback as QueryCpuFeatureNone.
extern CpuFeatureQuery g_active_cpu_feature_query;
extern CpuFeatureQuery g_fallback_cpu_feature_query;

}  // namespace vexa
