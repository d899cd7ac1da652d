// Run-time basics: rounding and truncation helpers, the process-wide random
// generator and the clock it and the date functions read, and huge pages for
// large buffers.
//
// Threads: the rounding helpers are pure; the random generator (RandSeed) and
// the clock source are process-wide and unlocked.
#pragma once

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

#include "qel/platform/Types.h"

namespace qel {

// ---- rounding -------------------------------------------------------------
// Round: nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
// Trunc: toward zero.  Both clamp to the range of the result type; NaN gives 0.
// They never let an out-of-range value reach a C++ float-to-int conversion.

template <typename I = int64_t>
constexpr I ClampToInt(long double x) {
  if (x != x) return 0;
  constexpr long double lo = static_cast<long double>(std::numeric_limits<I>::min());
  constexpr long double hi = static_cast<long double>(std::numeric_limits<I>::max());
  if (x <= lo) return std::numeric_limits<I>::min();
  if (x >= hi) return std::numeric_limits<I>::max();
  return static_cast<I>(x);
}

template <typename I = int64_t>
inline I Round(long double x) { return ClampToInt<I>(std::nearbyint(x)); }
template <typename I = int64_t>
inline I Round(double x) { return ClampToInt<I>(std::nearbyint(x)); }

template <typename I = int64_t>
inline I Trunc(long double x) { return ClampToInt<I>(std::trunc(x)); }
template <typename I = int64_t>
inline I Trunc(double x) { return ClampToInt<I>(std::trunc(x)); }

inline double Int(double x) { return std::trunc(x); }
inline long double Int(long double x) { return std::trunc(x); }
// Fractional part with the sign of x.
inline double Frac(double x) { return x - std::trunc(x); }
inline long double Frac(long double x) { return x - std::trunc(x); }

// a * b / c in 64 bits, rounded half away from zero; -1 when c is 0 or the
// result leaves the 32-bit range.
constexpr int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  int64_t p = static_cast<int64_t>(a) * b;
  const bool neg = (p < 0) != (c < 0);
  const uint64_t up = p < 0 ? static_cast<uint64_t>(-p) : static_cast<uint64_t>(p);
  const uint64_t uc = c < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
  const uint64_t q = (up + uc / 2) / uc;
  if (q > (neg ? 2147483648ull : 2147483647ull)) return -1;
  return neg ? static_cast<int32_t>(-static_cast<int64_t>(q)) : static_cast<int32_t>(q);
}

// ---- memory ----------------------------------------------------------------
// Asks the kernel for huge pages under the 2 MiB-aligned interior of a large
// buffer (far fewer page faults and TLB misses); a no-op elsewhere.  Call it
// before the buffer is first written.
void AdviseHugePages(void* p, size_t bytes);

// ---- clock -----------------------------------------------------------------
// Everything that reads the time (Now, Date, Randomize, the current year of the
// two-digit-year window) reads it here, so tests can fix it.
using TClockSource = std::function<std::chrono::system_clock::time_point()>;
void SetClockSource(TClockSource source);  // empty: the system clock
std::chrono::system_clock::time_point ClockNow();

// ---- random generator -----------------------------------------------------
// A 32-bit linear congruential generator: Seed := Seed * 134775813 + 1 (mod 2^32).
// Random() = Seed / 2^32 after a step, Random(n) = (Seed * n) div 2^32 after a
// step.  Process-wide and unlocked, like the seed it exposes.
extern uint32_t RandSeed;

double Random();
// A uniform integer in 0..n-1; 0 when n <= 0.
int32_t Random(int32_t n);
// Seeds the generator from the clock (milliseconds since the epoch, low 32 bits).
void Randomize();
// Two independent standard normal deviates drawn with the polar method from
// Random(): a point (u, v) uniform in the unit disc (two draws per try) gives
// u * f and v * f with f = sqrt(-2 ln s / s), s = u^2 + v^2.
struct TNormalPair {
  double First, Second;
};
TNormalPair PolarNormalPair();
// mean + stdDev * the first deviate of a new pair.
double RandG(double mean, double stdDev);

}  // namespace qel
