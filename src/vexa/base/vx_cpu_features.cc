#include "src/vexa/base/vx_cpu_features.h"

#include "platform/cpuid.h"

namespace vexa {
namespace {

constexpr uint32_t Bit(int n) { return 1u << n; }

// OSXSAVE, and XCR0 showing that the OS saves the SSE (bit 1) and AVX (bit 2)
// register state.
bool OsSavesAvxState(const platform::CpuidSource& cpu, const platform::CpuidRegisters& leaf1) {
  if (!(leaf1.ecx & Bit(27))) return false;
  constexpr uint64_t kSseAndAvx = 0x6;
  return (cpu.xcr0() & kSseAndAvx) == kSseAndAvx;
}

}  // namespace

constinit CpuFeatureQuery g_active_cpu_feature_query = &QueryCpuFeature;
constinit CpuFeatureQuery g_fallback_cpu_feature_query = &QueryCpuFeatureNone;

int32_t QueryCpuFeatureOn(const platform::CpuidSource& cpu, CpuFeature feature) {
  platform::CpuidRegisters leaf1;
  if (!cpu.query(1, 0, &leaf1)) return 0;
  switch (feature) {
    case kCpuFeatureSSE2:
      return (leaf1.edx & Bit(26)) ? 1 : 0;
    case kCpuFeatureSSE3:
      return (leaf1.ecx & Bit(0)) ? 1 : 0;
    case kCpuFeatureSSSE3:
      return (leaf1.ecx & Bit(9)) ? 1 : 0;
    case kCpuFeatureSSE41:
      return (leaf1.ecx & Bit(19)) ? 1 : 0;
    case kCpuFeatureSSE42:
      return (leaf1.ecx & Bit(20)) ? 1 : 0;
    case kCpuFeatureAVX:
      return ((leaf1.ecx & Bit(28)) && OsSavesAvxState(cpu, leaf1)) ? 1 : 0;
    case kCpuFeatureAVX2: {
      if (cpu.max_basic_leaf() < 7 || !OsSavesAvxState(cpu, leaf1)) return 0;
      platform::CpuidRegisters leaf7;
      if (!cpu.query(7, 0, &leaf7)) return 0;
      return (leaf7.ebx & Bit(5)) ? 1 : 0;
    }
  }
  return 0;
}

int32_t QueryCpuFeature(CpuFeature feature) {
  return QueryCpuFeatureOn(platform::HostCpuid(), feature);
}

int32_t QueryCpuFeatureNone(CpuFeature /*feature*/) { return 0; }

}  // namespace vexa
