// The processor features against the kernel's own list, and the overrides.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "qel/platform/Cpu.h"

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

TEST(Cpu, FeaturesAgreeWithTheKernel) {
  const std::set<std::string> flags = KernelFlags();
  if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo";
  // The kernel lists a feature only when it supports its state, as the probe requires.
  const std::pair<TCpuFeature, const char*> names[] = {
      {TCpuFeature::SSE2, "sse2"},       {TCpuFeature::SSSE3, "ssse3"},         {TCpuFeature::SSE41, "sse4_1"},
      {TCpuFeature::PCLMUL, "pclmulqdq"}, {TCpuFeature::AVX2, "avx2"},           {TCpuFeature::SHA, "sha_ni"},
      {TCpuFeature::AVX512F, "avx512f"}, {TCpuFeature::AVX512VL, "avx512vl"}, {TCpuFeature::VPCLMULQDQ, "vpclmulqdq"},
  };
  for (const auto& [feature, name] : names) EXPECT_EQ(CpuHasFeature(feature), flags.count(name) == 1) << name;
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
