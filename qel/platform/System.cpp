/*
 * Keeps one clock source and one 32-bit seed for the process and derives random numbers from the
 * seed. Both Random overloads step it through NextSeed, and the normal deviates draw on Random, so
 * a given seed fixes the whole sequence. Randomize seeds from ClockNow, so a fixed clock source
 * makes that repeatable too.
 */
#include "qel/platform/System.h"

#include <sys/mman.h>

namespace qel {

void AdviseHugePages(void* p, size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr uintptr_t huge = uintptr_t{1} << 21;
  // Rounding lo up and hi down keeps the advice inside the buffer; a small one may leave no whole
  // page.
  const uintptr_t lo = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
  const uintptr_t hi = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge - 1);
  if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

namespace {
TClockSource& ClockSlot() {
  static TClockSource source;
  return source;
}
}  // namespace

void SetClockSource(TClockSource source) { ClockSlot() = std::move(source); }

std::chrono::system_clock::time_point ClockNow() {
  const TClockSource& s = ClockSlot();
  return s ? s() : std::chrono::system_clock::now();
}

uint32_t RandSeed = 0;

namespace {
inline uint32_t NextSeed() {
  RandSeed = RandSeed * 134775813u + 1u;
  return RandSeed;
}
}  // namespace

double Random() { return static_cast<double>(NextSeed()) * (1.0 / 4294967296.0); }

int32_t Random(int32_t n) {
  if (n <= 0) return 0;
  return static_cast<int32_t>((static_cast<uint64_t>(NextSeed()) * static_cast<uint32_t>(n)) >> 32);
}

void Randomize() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ClockNow().time_since_epoch()).count();
  RandSeed = static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

TNormalPair PolarNormalPair() {
  double u, v, s;
  do {
    u = 2 * Random() - 1;
    v = 2 * Random() - 1;
    // Rejects points outside the disc, and the centre, where the logarithm and division below
    // would fail.
    s = u * u + v * v;
  } while (s >= 1 || s == 0);
  const double f = std::sqrt(-2 * std::log(s) / s);
  return {u * f, v * f};
}

double RandG(double mean, double stdDev) { return mean + stdDev * PolarNormalPair().First; }

}  // namespace qel
