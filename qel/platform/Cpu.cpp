#include "qel/platform/Cpu.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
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

namespace {

constexpr uint32_t Bit(TCpuFeature Feature) { return 1u << static_cast<int>(Feature); }

// What each feature needs to run, indexed by TCpuFeature: a kernel built for
// it uses those too (the VEX- and EVEX-encoded instructions are the later
// forms of the SSE ones, compilers build SSE4.2 code with POPCNT, and
// AVX-512's fused multiply-adds are FMA's).  Taken away, a feature takes
// every feature that needs it.
using F = TCpuFeature;
constexpr uint32_t FeatureNeeds[CpuFeatureCount] = {
    0,                               // sse2
    Bit(F::SSE2),                    // ssse3
    Bit(F::SSSE3),                   // sse4_1
    Bit(F::SSE41) | Bit(F::POPCNT),  // sse4_2
    0,                               // popcnt
    Bit(F::SSE2),                    // pclmulqdq
    Bit(F::SSE42),                   // avx
    Bit(F::AVX),                     // avx2
    Bit(F::AVX),                     // fma
    0,                               // bmi2
    Bit(F::SSE2),                    // sha_ni
    Bit(F::AVX2) | Bit(F::FMA),      // avx512f
    Bit(F::AVX512F),                 // avx512vl
    Bit(F::AVX) | Bit(F::PCLMUL),    // vpclmulqdq
};

}  // namespace

TCpuFeatures WithoutFeatures(TCpuFeatures Features, std::string_view Names, std::string* Unknown) {
  uint32_t gone = 0;
  if (Unknown) Unknown->clear();
  while (!Names.empty()) {
    const size_t end = std::min(Names.find_first_of(", "), Names.size());
    const std::string_view name = Names.substr(0, end);
    bool known = name.empty();
    for (int i = 0; i < CpuFeatureCount; ++i)
      if (name == CpuFeatureName(static_cast<TCpuFeature>(i))) gone |= 1u << i, known = true;
    if (!known && Unknown) Unknown->append(Unknown->empty() ? "" : ",").append(name);
    Names.remove_prefix(std::min(end + 1, Names.size()));
  }
  for (uint32_t before = 0; before != gone;) {
    before = gone;
    for (int i = 0; i < CpuFeatureCount; ++i)
      if (FeatureNeeds[i] & gone) gone |= 1u << i;
  }
  for (int i = 0; i < CpuFeatureCount; ++i) Features[i] = Features[i] && !(gone >> i & 1u);
  return Features;
}

std::string CpuSwitchReport(std::string_view Unknown) {
  std::string text = "qel: QEL_CPU_WITHOUT names no feature \"";
  text.append(Unknown).append("\" (ignored; the names, as /proc/cpuinfo gives them:");
  for (int i = 0; i < CpuFeatureCount; ++i) text.append(" ").append(CpuFeatureName(static_cast<TCpuFeature>(i)));
  return text + ")\n";
}

}  // namespace detail

namespace {

// The probe, read once, less what QEL_CPU_WITHOUT takes away; the names the
// switch did not know are said on standard error then.
struct TProbe {
  detail::TCpuFeatures Features;
  std::string Unknown;
  TProbe() {
    const char* without = std::getenv("QEL_CPU_WITHOUT");
    Features =
        detail::WithoutFeatures(detail::CpuFeaturesOf(detail::ReadCpuLeaves()), without ? without : "", &Unknown);
    if (Unknown.empty()) return;
    const std::string said = detail::CpuSwitchReport(Unknown);
    for (size_t done = 0; done < said.size();) {
      const ssize_t wrote = ::write(STDERR_FILENO, said.data() + done, said.size() - done);
      if (wrote <= 0) break;
      done += static_cast<size_t>(wrote);
    }
  }
};

// Never destroyed: kernels may still ask while static objects are destroyed.
const TProbe& Probe() {
  static const TProbe* probe = new TProbe;
  return *probe;
}

const detail::TCpuFeatures& Features() { return Probe().Features; }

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

std::string CpuWithoutUnknownNames() { return Probe().Unknown; }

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
