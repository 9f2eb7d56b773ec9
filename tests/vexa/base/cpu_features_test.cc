#include "src/vexa/base/vx_cpu_features.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/cpuid.h"

namespace vexa {
namespace {

// A processor described by its registers.
class FakeCpu : public platform::CpuidSource {
 public:
  uint32_t max_leaf = 13;
  platform::CpuidRegisters leaf1;
  platform::CpuidRegisters leaf7;
  uint64_t xcr0_value = 0;

  uint32_t max_basic_leaf() const override { return max_leaf; }
  bool query(uint32_t leaf, uint32_t subleaf, platform::CpuidRegisters* out) const override {
    if (leaf > max_leaf) return false;
    if (leaf == 1) *out = leaf1;
    else if (leaf == 7 && subleaf == 0) *out = leaf7;
    else *out = {};
    return true;
  }
  uint64_t xcr0() const override { return xcr0_value; }
};

constexpr uint32_t kOsxsave = 1u << 27;
constexpr uint32_t kAvx = 1u << 28;
constexpr uint32_t kAvx2 = 1u << 5;

FakeCpu ModernCpu() {
  FakeCpu cpu;
  cpu.leaf1.edx = 1u << 26;
  cpu.leaf1.ecx = (1u << 0) | (1u << 9) | (1u << 19) | (1u << 20) | kAvx | kOsxsave;
  cpu.leaf7.ebx = kAvx2;
  cpu.xcr0_value = 0x7;
  return cpu;
}

TEST(CpuFeatureTest, EachSimpleFeatureReadsItsOwnBit) {
  struct {
    CpuFeature feature;
    bool in_edx;
    int bit;
  } cases[] = {
      {kCpuFeatureSSE2, true, 26}, {kCpuFeatureSSE3, false, 0},   {kCpuFeatureSSSE3, false, 9},
      {kCpuFeatureSSE41, false, 19}, {kCpuFeatureSSE42, false, 20},
  };
  for (const auto& c : cases) {
    FakeCpu cpu;
    (c.in_edx ? cpu.leaf1.edx : cpu.leaf1.ecx) = 1u << c.bit;
    for (int code = -1; code <= 7; ++code) {
      const int32_t expected = code == c.feature ? 1 : 0;
      EXPECT_EQ(QueryCpuFeatureOn(cpu, static_cast<CpuFeature>(code)), expected)
          << "bit " << c.bit << " code " << code;
    }
  }
}

TEST(CpuFeatureTest, AvxNeedsTheOperatingSystemToSaveItsState) {
  struct {
    const char* label;
    void (*change)(FakeCpu*);
    int32_t avx;
    int32_t avx2;
  } cases[] = {
      {"fully enabled", [](FakeCpu*) {}, 1, 1},
      {"AVX state not saved", [](FakeCpu* c) { c->xcr0_value = 0x3; }, 0, 0},
      {"SSE state not saved", [](FakeCpu* c) { c->xcr0_value = 0x5; }, 0, 0},
      {"no OSXSAVE", [](FakeCpu* c) { c->leaf1.ecx &= ~kOsxsave; }, 0, 0},
      {"leaf 7 not offered", [](FakeCpu* c) { c->max_leaf = 6; }, 1, 0},
      {"no AVX2 bit", [](FakeCpu* c) { c->leaf7.ebx = 0; }, 1, 0},
      {"AVX2 without the AVX bit", [](FakeCpu* c) { c->leaf1.ecx &= ~kAvx; }, 0, 1},
      {"extra XCR0 bits", [](FakeCpu* c) { c->xcr0_value = 0xE7; }, 1, 1},
  };
  for (const auto& c : cases) {
    FakeCpu cpu = ModernCpu();
    c.change(&cpu);
    EXPECT_EQ(QueryCpuFeatureOn(cpu, kCpuFeatureAVX), c.avx) << c.label;
    EXPECT_EQ(QueryCpuFeatureOn(cpu, kCpuFeatureAVX2), c.avx2) << c.label;
    EXPECT_EQ(QueryCpuFeatureOn(cpu, kCpuFeatureSSE42), 1) << c.label;
  }
}

TEST(CpuFeatureTest, QueriesThroughTheProcessWidePointers) {
  EXPECT_EQ(g_active_cpu_feature_query, &QueryCpuFeature);
  EXPECT_EQ(g_fallback_cpu_feature_query, &QueryCpuFeatureNone);
  for (int code = -1; code <= 7; ++code) {
    const auto feature = static_cast<CpuFeature>(code);
    EXPECT_EQ(g_fallback_cpu_feature_query(feature), 0) << code;
    EXPECT_EQ(g_active_cpu_feature_query(feature), QueryCpuFeature(feature)) << code;
  }
  EXPECT_EQ(QueryCpuFeature(static_cast<CpuFeature>(7)), 0);
  EXPECT_EQ(QueryCpuFeature(static_cast<CpuFeature>(-1)), 0);
}

// The kernel lists a flag only when the processor has the feature and the
// kernel enabled it, which is what the query answers.
TEST(CpuFeatureTest, HostAnswersMatchTheKernelsFlags) {
#if !defined(__x86_64__) && !defined(__i386__)
  for (int code = 0; code <= 6; ++code) EXPECT_EQ(QueryCpuFeature(static_cast<CpuFeature>(code)), 0);
#else
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  std::set<std::string> flags;
  while (std::getline(cpuinfo, line)) {
    if (line.compare(0, 5, "flags") != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string w; words >> w;) flags.insert(w);
    break;
  }
  if (flags.empty()) GTEST_SKIP() << "no flags line in /proc/cpuinfo";
  const struct {
    CpuFeature feature;
    const char* flag;
  } cases[] = {
      {kCpuFeatureSSE2, "sse2"},     {kCpuFeatureSSE3, "pni"},      {kCpuFeatureSSSE3, "ssse3"},
      {kCpuFeatureSSE41, "sse4_1"},  {kCpuFeatureSSE42, "sse4_2"},  {kCpuFeatureAVX, "avx"},
      {kCpuFeatureAVX2, "avx2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QueryCpuFeature(c.feature), flags.count(c.flag) ? 1 : 0) << c.flag;
  }
#endif
}

}  // namespace
}  // namespace vexa
