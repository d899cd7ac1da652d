#include "qel/platform/Cpu.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>

#include "qel/platform/detail/Cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QEL_X86 1
#endif

namespace qel {

namespace detail {

TCpuLeaves ReadCpuLeaves() {
  TCpuLeaves l;
  l.HasLeaf1 = CpuId(1, 0, l.Leaf1);
  l.HasLeaf7 = CpuId(7, 0, l.Leaf7);
#ifdef QEL_X86
  if (l.HasLeaf1 && (l.Leaf1.ECX & (1u << 27))) {
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    l.XCR0 = (static_cast<uint64_t>(hi) << 32) | lo;
  }
#endif
  return l;
}

TCpuFeatures CpuFeaturesOf(const TCpuLeaves& l) {
  TCpuFeatures f = {};
  if (!l.HasLeaf1) return f;
  auto set = [&](TCpuFeature x, bool v) { f[static_cast<int>(x)] = v; };
  auto bit = [](uint32_t reg, int b) { return ((reg >> b) & 1u) != 0; };
  const uint32_t c1 = l.Leaf1.ECX, d1 = l.Leaf1.EDX;
  set(TCpuFeature::SSE2, bit(d1, 26));
  set(TCpuFeature::SSSE3, bit(c1, 9));
  set(TCpuFeature::SSE41, bit(c1, 19));
  set(TCpuFeature::SSE42, bit(c1, 20));
  set(TCpuFeature::POPCNT, bit(c1, 23));
  set(TCpuFeature::PCLMUL, bit(c1, 1));
  // The VEX-encoded instructions need the OS to save the AVX state
  // (OSXSAVE and XCR0 bits 1 and 2), the EVEX-encoded ones the 512-bit state
  // too (opmask and both halves of the upper registers, XCR0 bits 5 to 7).
  const bool osAvx = bit(c1, 27) && (l.XCR0 & 6) == 6;
  const bool os512 = osAvx && (l.XCR0 & 0xE0) == 0xE0;
  const bool avx = osAvx && bit(c1, 28);
  set(TCpuFeature::AVX, avx);
  set(TCpuFeature::FMA, avx && bit(c1, 12));
  if (!l.HasLeaf7) return f;
  const uint32_t b7 = l.Leaf7.EBX, c7 = l.Leaf7.ECX;
  set(TCpuFeature::AVX2, avx && bit(b7, 5));
  set(TCpuFeature::BMI2, bit(b7, 8));
  set(TCpuFeature::SHA, bit(b7, 29));
  const bool avx512f = os512 && bit(b7, 16);
  set(TCpuFeature::AVX512F, avx512f);
  set(TCpuFeature::AVX512VL, avx512f && bit(b7, 31));
  // Its own flag, on 256-bit registers wherever AVX is (Zen 3 has it without
  // AVX-512); a kernel on 512-bit registers asks for AVX512F as well.
  set(TCpuFeature::VPCLMULQDQ, avx && bit(c7, 10));
  return f;
}

const char* CpuFeatureName(TCpuFeature Feature) {
  static constexpr const char* names[CpuFeatureCount] = {"sse2",      "ssse3",   "sse4_1",   "sse4_2",    "popcnt",
                                                         "pclmulqdq", "avx",     "avx2",     "fma",       "bmi2",
                                                         "sha_ni",    "avx512f", "avx512vl", "vpclmulqdq"};
  return names[static_cast<int>(Feature)];
}

TCpuFeatures WithoutFeatures(TCpuFeatures Features, std::string_view Names) {
  while (!Names.empty()) {
    const size_t end = std::min(Names.find_first_of(", "), Names.size());
    const std::string_view name = Names.substr(0, end);
    for (int i = 0; i < CpuFeatureCount; ++i)
      if (name == CpuFeatureName(static_cast<TCpuFeature>(i))) Features[i] = false;
    Names.remove_prefix(std::min(end + 1, Names.size()));
  }
  return Features;
}

}  // namespace detail

namespace {

const detail::TCpuFeatures& Features() {
  static const detail::TCpuFeatures f = [] {
    const char* without = std::getenv("QEL_CPU_WITHOUT");
    return detail::WithoutFeatures(detail::CpuFeaturesOf(detail::ReadCpuLeaves()), without ? without : "");
  }();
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

bool CpuHasFeature(TCpuFeature Feature) { return Features()[static_cast<int>(Feature)]; }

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
