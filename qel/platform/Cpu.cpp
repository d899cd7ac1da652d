#include "qel/platform/Cpu.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QEL_X86 1
#endif

namespace qel {

namespace {

struct TFeatures {
  bool has[CpuFeatureCount] = {};
};

#ifdef QEL_X86
uint64_t ReadXCR0() {
  uint32_t lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<uint64_t>(hi) << 32) | lo;
}
#endif

TFeatures Probe() {
  TFeatures f;
#ifdef QEL_X86
  auto set = [&](TCpuFeature x, bool v) { f.has[static_cast<int>(x)] = v; };
  TCpuIdRegs r;
  if (!CpuId(1, 0, r)) return f;
  const uint32_t c1 = r.ECX, d1 = r.EDX;
  set(TCpuFeature::SSE2, d1 & (1u << 26));
  set(TCpuFeature::SSSE3, c1 & (1u << 9));
  set(TCpuFeature::SSE41, c1 & (1u << 19));
  set(TCpuFeature::SSE42, c1 & (1u << 20));
  set(TCpuFeature::POPCNT, c1 & (1u << 23));
  set(TCpuFeature::PCLMUL, c1 & (1u << 1));
  // AVX state must be enabled by the operating system (OSXSAVE and XCR0 bits 1, 2).
  const bool osAvx = (c1 & (1u << 27)) && (ReadXCR0() & 6) == 6;
  const bool avx = osAvx && (c1 & (1u << 28));
  set(TCpuFeature::AVX, avx);
  set(TCpuFeature::FMA, avx && (c1 & (1u << 12)));
  // The 512-bit state too: opmask and both halves of the upper registers (XCR0 bits 5-7).
  const bool os512 = osAvx && (ReadXCR0() & 0xE0) == 0xE0;
  if (CpuId(7, 0, r)) {
    set(TCpuFeature::AVX2, avx && (r.EBX & (1u << 5)));
    set(TCpuFeature::BMI2, r.EBX & (1u << 8));
    set(TCpuFeature::SHA, r.EBX & (1u << 29));
    const bool avx512f = os512 && (r.EBX & (1u << 16));
    set(TCpuFeature::AVX512F, avx512f);
    set(TCpuFeature::AVX512VL, avx512f && (r.EBX & (1u << 31)));
    set(TCpuFeature::VPCLMULQDQ, avx512f && (r.ECX & (1u << 10)));
  }
#endif
  return f;
}

const TFeatures& Features() {
  static const TFeatures f = Probe();
  return f;
}

std::atomic<int> ForcePortable{0};
std::atomic<int> Forgone[CpuFeatureCount] = {};

}  // namespace

bool CpuId(uint32_t Leaf, uint32_t SubLeaf, TCpuIdRegs& Regs) {
  Regs = {};
#ifdef QEL_X86
  unsigned a, b, c, d;
  if (!__get_cpuid_count(Leaf, SubLeaf, &a, &b, &c, &d)) return false;
  Regs = {a, b, c, d};
  return true;
#else
  (void)Leaf;
  (void)SubLeaf;
  return false;
#endif
}

bool CpuHasFeature(TCpuFeature Feature) { return Features().has[static_cast<int>(Feature)]; }

bool UseCpuFeature(TCpuFeature Feature) {
  if (ForcePortable.load(std::memory_order_relaxed) > 0) return false;
  if (Forgone[static_cast<int>(Feature)].load(std::memory_order_relaxed) > 0) return false;
  return CpuHasFeature(Feature);
}

TForcePortableKernels::TForcePortableKernels() { ForcePortable.fetch_add(1); }
TForcePortableKernels::~TForcePortableKernels() { ForcePortable.fetch_sub(1); }

TForgoCpuFeature::TForgoCpuFeature(TCpuFeature Feature) : FFeature(Feature) {
  Forgone[static_cast<int>(Feature)].fetch_add(1);
}
TForgoCpuFeature::~TForgoCpuFeature() { Forgone[static_cast<int>(FFeature)].fetch_sub(1); }

}  // namespace qel
