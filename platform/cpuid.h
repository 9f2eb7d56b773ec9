// Raw access to the processor's identification instruction (CPUID) and the
// extended control register XCR0. Feature decisions are made by the callers;
// this layer only reads registers, through an interface that tests replace.
#pragma once

#include <cstdint>

namespace platform {

struct CpuidRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

class CpuidSource {
 public:
  virtual ~CpuidSource() = default;
  // Highest basic leaf the processor answers; 0 when CPUID is unavailable.
  virtual uint32_t max_basic_leaf() const = 0;
  // Registers of (leaf, subleaf); false when the leaf is above
  // max_basic_leaf() or CPUID is unavailable.
  virtual bool query(uint32_t leaf, uint32_t subleaf, CpuidRegisters* out) const = 0;
  // XCR0 (XGETBV with ECX = 0). Only meaningful when the processor reports
  // OSXSAVE; callers check that bit first. 0 when unavailable.
  virtual uint64_t xcr0() const = 0;
};

// The processor this process runs on. On processors without CPUID (non-x86)
// every query answers false and 0.
const CpuidSource& HostCpuid();

}  // namespace platform
