// The processor features against the kernel's own list, and the overrides.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qel/platform/Cpu.h"
#include "qel/platform/detail/Cpu.h"

extern char** environ;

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
}

// QEL_CPU_WITHOUT takes each feature it names and every feature that needs
// one of them (a kernel built for AVX2 runs VEX instructions, so without AVX
// it cannot run); a feature the processor lacks takes nothing else away
// (the probe counts each flag on its own).
TEST(Cpu, TheSwitchTakesTheFeaturesThatNeedOne) {
  using F = TCpuFeature;
  const std::set<F> every = {F::SSE2, F::SSSE3, F::SSE41, F::SSE42, F::POPCNT,  F::PCLMUL,   F::AVX,
                             F::AVX2, F::FMA,   F::BMI2,  F::SHA,   F::AVX512F, F::AVX512VL, F::VPCLMULQDQ};
  const auto but = [&](std::set<F> gone) {
    std::set<F> left;
    for (const F f : every)
      if (!gone.count(f)) left.insert(f);
    return left;
  };
  const struct {
    const char* names;
    std::set<F> left;
  } cases[] = {
      {"", every},
      {"avx", {F::SSE2, F::SSSE3, F::SSE41, F::SSE42, F::POPCNT, F::PCLMUL, F::BMI2, F::SHA}},
      {"sse2", {F::POPCNT, F::BMI2}},
      {"sse4_1", {F::SSE2, F::SSSE3, F::POPCNT, F::PCLMUL, F::BMI2, F::SHA}},
      // Compilers build SSE4.2 code with POPCNT.
      {"popcnt", {F::SSE2, F::SSSE3, F::SSE41, F::PCLMUL, F::BMI2, F::SHA}},
      {"pclmulqdq", but({F::PCLMUL, F::VPCLMULQDQ})},
      {"avx2", but({F::AVX2, F::AVX512F, F::AVX512VL})},
      {"fma", but({F::FMA, F::AVX512F, F::AVX512VL})},
      {"avx512f", but({F::AVX512F, F::AVX512VL})},  // as on a Zen 3
      {"avx512vl", but({F::AVX512VL})},
      {"vpclmulqdq", but({F::VPCLMULQDQ})},
      {"sha_ni", but({F::SHA})},
      {"bmi2", but({F::BMI2})},
      {" avx512f,, vpclmulqdq ,sha_ni", but({F::AVX512F, F::AVX512VL, F::VPCLMULQDQ, F::SHA})},
  };
  detail::TCpuFeatures all;
  all.fill(true);
  for (const auto& c : cases) {
    std::string unknown = "not cleared";
    const detail::TCpuFeatures left = detail::WithoutFeatures(all, c.names, &unknown);
    for (int i = 0; i < CpuFeatureCount; ++i)
      EXPECT_EQ(left[i], c.left.count(static_cast<F>(i)) == 1) << "without \"" << c.names << "\", feature " << i;
    EXPECT_EQ(unknown, "") << c.names;
  }
  // Only what the names take goes: features missing already take nothing
  // with them.
  detail::TCpuFeatures few = {};
  few[int(F::AVX512F)] = few[int(F::VPCLMULQDQ)] = few[int(F::BMI2)] = true;
  EXPECT_EQ(detail::WithoutFeatures(few, ""), few);
  detail::TCpuFeatures fewer = few;
  fewer[int(F::BMI2)] = false;
  EXPECT_EQ(detail::WithoutFeatures(few, "bmi2"), fewer);
}

// A name the switch does not know (a misspelling, or a family name such as
// "avx512") is reported, not passed over: the features it meant would
// otherwise stay on unnoticed.  The known names around it still count.
TEST(Cpu, TheSwitchReportsNamesItDoesNotKnow) {
  detail::TCpuFeatures all;
  all.fill(true);
  std::string unknown;
  const detail::TCpuFeatures left = detail::WithoutFeatures(all, "avx512,avx2 AVX512F,sse3,,avx512vl", &unknown);
  EXPECT_EQ(unknown, "avx512,AVX512F,sse3");
  for (int i = 0; i < CpuFeatureCount; ++i)
    EXPECT_EQ(left[i], i != int(TCpuFeature::AVX2) && i != int(TCpuFeature::AVX512F) && i != int(TCpuFeature::AVX512VL))
        << i;
  const std::string said = detail::CpuSwitchReport("avx512,sse3");
  EXPECT_NE(said.find("QEL_CPU_WITHOUT"), std::string::npos) << said;
  EXPECT_NE(said.find("avx512,sse3"), std::string::npos) << said;
  for (int i = 0; i < CpuFeatureCount; ++i)
    EXPECT_NE(said.find(detail::CpuFeatureName(static_cast<TCpuFeature>(i))), std::string::npos) << said;
  EXPECT_EQ(said.back(), '\n');
}

namespace {

constexpr const char* SwitchScenario = "QEL_TEST_CPU_SWITCH";

// Run as the child of TheSwitchActsInAFreshProcess: the features the probe
// gives, as 0 and 1, and the names it did not know, on standard output.
const bool SwitchChild = [] {
  if (!std::getenv(SwitchScenario)) return false;
  std::string out;
  for (int i = 0; i < CpuFeatureCount; ++i) out += CpuHasFeature(static_cast<TCpuFeature>(i)) ? '1' : '0';
  out += " " + CpuWithoutUnknownNames() + "\n";
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  _exit(0);
}();

// Runs this program again with QEL_CPU_WITHOUT=Without; its standard output
// and standard error.
std::pair<std::string, std::string> RunWithout(const std::string& Without) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "QEL_CPU_WITHOUT=", 16) != 0) vars.emplace_back(*e);
  vars.push_back("QEL_CPU_WITHOUT=" + Without);
  vars.push_back(std::string(SwitchScenario) + "=1");
  std::vector<char*> env;
  for (std::string& v : vars) env.push_back(v.data());
  env.push_back(nullptr);
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  char exe[] = "/proc/self/exe";
  char* argv[] = {exe, nullptr};
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    execve(exe, argv, env.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  const auto drain = [](int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    close(fd);
    return text;
  };
  std::pair<std::string, std::string> got{drain(out[0]), drain(err[0])};
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return got;
}

}  // namespace

// The switch as a process meets it: QEL_CPU_WITHOUT=avx leaves none of the
// features built on AVX, and a name it does not know is said on standard
// error (once) and by CpuWithoutUnknownNames.
TEST(Cpu, TheSwitchActsInAFreshProcess) {
  const detail::TCpuFeatures here = detail::CpuFeaturesOf(detail::ReadCpuLeaves());
  const auto shown = [&](const char* Without, const char* Unknown) {
    std::string line;
    const detail::TCpuFeatures left = detail::WithoutFeatures(here, Without);
    for (int i = 0; i < CpuFeatureCount; ++i) line += left[i] ? '1' : '0';
    return line + " " + Unknown + "\n";
  };
  const auto [out, err] = RunWithout("avx512,avx");
  EXPECT_EQ(out, shown("avx", "avx512"));
  ASSERT_EQ(out.size(), CpuFeatureCount + 8u);
  for (const TCpuFeature gone : {TCpuFeature::AVX, TCpuFeature::AVX2, TCpuFeature::FMA, TCpuFeature::AVX512F,
                                 TCpuFeature::AVX512VL, TCpuFeature::VPCLMULQDQ})
    EXPECT_EQ(out[static_cast<int>(gone)], '0') << detail::CpuFeatureName(gone);
  EXPECT_EQ(err, detail::CpuSwitchReport("avx512"));
  const auto [zen3, quiet] = RunWithout("avx512f");
  EXPECT_EQ(zen3, shown("avx512f,avx512vl", ""));
  EXPECT_EQ(quiet, "");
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
