// The one place where the library asks which instruction-set extensions the
// processor has.  Vector kernels choose their path through UseCpuFeature, so a
// test can force every kernel onto its portable path with TForcePortableKernels
// and compare the two.
//
// Threads: the feature probe runs once and is safe to share; the overrides are
// process-wide (meant for tests, set while no other thread runs kernels).
#pragma once

#include <cstdint>
#include <string>

namespace qel {

// AVX, AVX2, FMA and VPCLMULQDQ (carry-less multiplication on vector
// registers) count only when the OS saves the AVX registers, AVX512F and
// AVX512VL only when it saves the 512-bit ones.  Each feature is its own
// processor flag: none implies another (Zen 3 has VPCLMULQDQ without
// AVX-512), so a kernel asks for every feature it uses.
enum class TCpuFeature : uint8_t {
  SSE2, SSSE3, SSE41, SSE42, POPCNT, PCLMUL, AVX, AVX2, FMA, BMI2, SHA, AVX512F, AVX512VL, VPCLMULQDQ
};
inline constexpr int CpuFeatureCount = 14;

// What the processor and the operating system support (AVX only with the
// registers saved by the OS), whatever the overrides below say.  The
// environment variable QEL_CPU_WITHOUT, read once, names features (as
// /proc/cpuinfo names them: "avx512f,vpclmulqdq") that the process then
// takes to be missing, each with every feature that needs it (avx takes
// avx2, fma, avx512f, avx512vl and vpclmulqdq; sse2 all but popcnt and
// bmi2), so that a machine runs the paths of one without them (tests and
// benchmarks).  A name it does not know ("avx512") is said once on standard
// error as the switch is read, and the others still count.
bool CpuHasFeature(TCpuFeature Feature);

// The names of QEL_CPU_WITHOUT that name no feature, separated by commas
// ("" when every name is known or the switch is not set).
std::string CpuWithoutUnknownNames();

// Whether a kernel may use the feature now: the processor has it and no
// TForcePortableKernels is alive.
bool UseCpuFeature(TCpuFeature Feature);

// While an object of this class lives, UseCpuFeature answers false for every
// feature, so kernels take their plain paths.  Nests.
class TForcePortableKernels {
 public:
  TForcePortableKernels();
  ~TForcePortableKernels();
  TForcePortableKernels(const TForcePortableKernels&) = delete;
  TForcePortableKernels& operator=(const TForcePortableKernels&) = delete;
};

// While an object of this class lives, UseCpuFeature answers false for
// Feature alone, so a kernel takes the next path down (tests reach every path
// of a machine that has them all).  Nests.
class TForgoCpuFeature {
 public:
  explicit TForgoCpuFeature(TCpuFeature Feature);
  ~TForgoCpuFeature();
  TForgoCpuFeature(const TForgoCpuFeature&) = delete;
  TForgoCpuFeature& operator=(const TForgoCpuFeature&) = delete;

 private:
  TCpuFeature FFeature;
};

// Raw CPUID: the four registers of leaf Leaf, sub-leaf SubLeaf; false (and zeros)
// where the leaf is beyond the processor's highest leaf or the build is not x86.
struct TCpuIdRegs {
  uint32_t EAX = 0, EBX = 0, ECX = 0, EDX = 0;
};
bool CpuId(uint32_t Leaf, uint32_t SubLeaf, TCpuIdRegs& Regs);

}  // namespace qel
