// The processor features against the kernel's own list, and the overrides.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "qel/platform/Cpu.h"
#include "qel/platform/detail/Cpu.h"

using namespace qel;

namespace {

// The flags of the first processor in /proc/cpuinfo (empty when unreadable).
std::set<std::string> KernelFlags() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("flags", 0) == 0) {
      std::istringstream words(line.substr(line.find(':') + 1));
      std::set<std::string> flags;
      for (std::string w; words >> w;) flags.insert(w);
      return flags;
    }
  return {};
}

}  // namespace

// The probe's rules on the leaves other processors report (leaf 1 ECX and
// EDX, leaf 7 EBX and ECX, XCR0).
TEST(Cpu, FeaturesOfRecordedProcessors) {
  using F = TCpuFeature;
  struct Case {
    const char* name;
    bool leaf7;
    uint32_t c1, d1, b7, c7;
    uint64_t xcr0;
    std::set<F> want;
  } const cases[] = {
      {"Zen 3 (EPYC 7763)",
       true,
       0x7EF8320B,
       0x178BFBFF,
       0x219C97A9,
       0x0040069C,
       0x207,
       {F::SSE2, F::SSSE3, F::SSE41, F::SSE42, F::POPCNT, F::PCLMUL, F::AVX, F::AVX2, F::FMA, F::BMI2, F::SHA,
        F::VPCLMULQDQ}},
      {"Zen 4 (EPYC 9654)",
       true,
       0x7EF8320B,
       0x178BFBFF,
       0xF1BF97A9,
       0x00405FCE,
       0x2E7,
       {F::SSE2, F::SSSE3, F::SSE41, F::SSE42, F::POPCNT, F::PCLMUL, F::AVX, F::AVX2, F::FMA, F::BMI2, F::SHA,
        F::AVX512F, F::AVX512VL, F::VPCLMULQDQ}},
      {"Skylake-SP (AVX-512, no VPCLMULQDQ)",
       true,
       0x7FFEFBFF,
       0xBFEBFBFF,
       0xD39FFFFB,
       0x00000008,
       0x2FF,
       {F::SSE2, F::SSSE3, F::SSE41, F::SSE42, F::POPCNT, F::PCLMUL, F::AVX, F::AVX2, F::FMA, F::BMI2, F::AVX512F,
        F::AVX512VL}},
      {"Haswell",
       true,
       0x7FFAFBBF,
       0xBFEBFBFF,
       0x000027AB,
       0,
       0x7,
       {F::SSE2, F::SSSE3, F::SSE41, F::SSE42, F::POPCNT, F::PCLMUL, F::AVX, F::AVX2, F::FMA, F::BMI2}},
      {"Sandy Bridge",
       true,
       0x1FBAE3FF,
       0xBFEBFBFF,
       0,
       0,
       0x7,
       {F::SSE2, F::SSSE3, F::SSE41, F::SSE42, F::POPCNT, F::PCLMUL, F::AVX}},
      {"SSE2 only (Athlon 64)", false, 0x00000001, 0x078BFBFF, 0, 0, 0, {F::SSE2}},
      // An OS that saves no AVX state (XSAVE off): the processor's AVX,
      // AVX2, FMA and VPCLMULQDQ cannot be used; the rest stays.
      {"Zen 3, OSXSAVE off",
       true,
       0x7EF8320B & ~(1u << 27),
       0x178BFBFF,
       0x219C97A9,
       0x0040069C,
       0,
       {F::SSE2, F::SSSE3, F::SSE41, F::SSE42, F::POPCNT, F::PCLMUL, F::BMI2, F::SHA}},
      // An OS that saves the AVX registers but not the 512-bit ones.
      {"Zen 4, no 512-bit state",
       true,
       0x7EF8320B,
       0x178BFBFF,
       0xF1BF97A9,
       0x00405FCE,
       0x7,
       {F::SSE2, F::SSSE3, F::SSE41, F::SSE42, F::POPCNT, F::PCLMUL, F::AVX, F::AVX2, F::FMA, F::BMI2, F::SHA,
        F::VPCLMULQDQ}},
  };
  for (const Case& c : cases) {
    detail::TCpuLeaves l;
    l.HasLeaf1 = true;
    l.HasLeaf7 = c.leaf7;
    l.Leaf1 = {0, 0, c.c1, c.d1};
    if (c.leaf7) l.Leaf7 = {0, c.b7, c.c7, 0};
    l.XCR0 = c.xcr0;
    const detail::TCpuFeatures f = detail::CpuFeaturesOf(l);
    for (int i = 0; i < CpuFeatureCount; ++i)
      EXPECT_EQ(f[i], c.want.count(static_cast<F>(i)) == 1) << c.name << ", feature " << i;
  }
  EXPECT_EQ(detail::CpuFeaturesOf(detail::TCpuLeaves{}), detail::TCpuFeatures{});  // no CPUID at all
  // And the probe is these rules on this processor's leaves, less what the
  // process is told to do without.
  const char* without = std::getenv("QEL_CPU_WITHOUT");
  const detail::TCpuFeatures here =
      detail::WithoutFeatures(detail::CpuFeaturesOf(detail::ReadCpuLeaves()), without ? without : "");
  for (int i = 0; i < CpuFeatureCount; ++i) EXPECT_EQ(here[i], CpuHasFeature(static_cast<F>(i))) << i;
  detail::TCpuFeatures all;
  all.fill(true);
  const detail::TCpuFeatures less = detail::WithoutFeatures(all, "avx512f, vpclmulqdq,sse2");
  for (int i = 0; i < CpuFeatureCount; ++i)
    EXPECT_EQ(less[i], i != int(F::AVX512F) && i != int(F::VPCLMULQDQ) && i != int(F::SSE2)) << i;
}

TEST(Cpu, FeaturesAgreeWithTheKernel) {
  const std::set<std::string> flags = KernelFlags();
  if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo";
  // The kernel lists a feature only when it supports its state, as the
  // probe requires, and each flag on its own, as the probe counts it.
  // Features the process is told to do without are missing whatever the kernel says.
  const char* without = std::getenv("QEL_CPU_WITHOUT");
  detail::TCpuFeatures kept;
  kept.fill(true);
  kept = detail::WithoutFeatures(kept, without ? without : "");
  for (int i = 0; i < CpuFeatureCount; ++i) {
    const auto feature = static_cast<TCpuFeature>(i);
    const char* name = detail::CpuFeatureName(feature);
    EXPECT_EQ(CpuHasFeature(feature), flags.count(name) == 1 && kept[i]) << name;
  }
}

TEST(Cpu, OverridesSwitchKernelsOff) {
  const bool has = CpuHasFeature(TCpuFeature::SSE2);
  {
    TForgoCpuFeature a(TCpuFeature::SSE2);
    {
      TForgoCpuFeature b(TCpuFeature::SSE2);
      EXPECT_FALSE(UseCpuFeature(TCpuFeature::SSE2));
    }
    EXPECT_FALSE(UseCpuFeature(TCpuFeature::SSE2));
    EXPECT_EQ(UseCpuFeature(TCpuFeature::SSSE3), CpuHasFeature(TCpuFeature::SSSE3));
    EXPECT_EQ(CpuHasFeature(TCpuFeature::SSE2), has);
  }
  EXPECT_EQ(UseCpuFeature(TCpuFeature::SSE2), has);
  {
    TForcePortableKernels plain;
    EXPECT_FALSE(UseCpuFeature(TCpuFeature::SSE2));
    EXPECT_FALSE(UseCpuFeature(TCpuFeature::VPCLMULQDQ));
  }
  EXPECT_EQ(UseCpuFeature(TCpuFeature::VPCLMULQDQ), CpuHasFeature(TCpuFeature::VPCLMULQDQ));
}
