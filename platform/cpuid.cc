#include "platform/cpuid.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {
namespace {

class HostCpuidSource final : public CpuidSource {
 public:
  uint32_t max_basic_leaf() const override {
#if defined(__x86_64__) || defined(__i386__)
    return __get_cpuid_max(0, nullptr);
#else
    return 0;
#endif
  }

  bool query(uint32_t leaf, uint32_t subleaf, CpuidRegisters* out) const override {
#if defined(__x86_64__) || defined(__i386__)
    if (leaf > max_basic_leaf()) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, subleaf, a, b, c, d);
    out->eax = a;
    out->ebx = b;
    out->ecx = c;
    out->edx = d;
    return true;
#else
    (void)leaf;
    (void)subleaf;
    (void)out;
    return false;
#endif
  }

  uint64_t xcr0() const override {
#if defined(__x86_64__) || defined(__i386__)
    // XGETBV faults unless the operating system enabled XSAVE (OSXSAVE,
    // leaf 1 ECX bit 27); answer 0 rather than fault.
    CpuidRegisters leaf1;
    if (!query(1, 0, &leaf1) || !(leaf1.ecx & (1u << 27))) return 0;
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
#else
    return 0;
#endif
  }
};

}  // namespace

const CpuidSource& HostCpuid() {
  static const HostCpuidSource source;
  return source;
}

}  // namespace platform
