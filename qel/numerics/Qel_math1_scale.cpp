// Axis tick spacing and rounding to the 1-2-5 series.
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>

#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/detail/Math1.h"
#include "qel/platform/System.h"

namespace qel {

namespace detail {

namespace {
constexpr std::array<Extended, 28> MakeExactPowers() {
  std::array<Extended, 28> p{};
  Extended v = 1;
  for (auto& e : p) {
    e = v;
    v *= 10;  // exact: 10^27 needs 63 bits of mantissa
  }
  return p;
}
constexpr std::array<Extended, 28> ExactPowers = MakeExactPowers();
}  // namespace

// Beyond the exact range the decimal conversion gives the correctly rounded power.
template <typename T>
T ParsedPow10(int k) {
  char text[16] = "1e";
  const char* end = std::to_chars(text + 2, text + sizeof text, k).ptr;
  T v = 0;
  if (std::from_chars(text, end, v).ec == std::errc::result_out_of_range)
    v = k > 0 ? std::numeric_limits<T>::infinity() : 0;
  return v;
}

Extended Pow10Ext(int k) {
  if (k >= 0 && k < 28) return ExactPowers[k];
  if (k < 0 && k > -28) return 1 / ExactPowers[-k];
  return ParsedPow10<Extended>(k);
}

double Pow10(int k) {
  if (k >= 0 && k <= 22) return static_cast<double>(ExactPowers[k]);
  if (k < 0 && k >= -22) return 1 / static_cast<double>(ExactPowers[-k]);
  return ParsedPow10<double>(k);
}

}  // namespace detail

namespace {

// m * 10^k for m of 1, 2, 5 or 10, as exact as the type allows.
template <typename T>
T SeriesValue(int m, int k) {
  const auto pow10 = [](int e) -> T {
    if constexpr (std::is_same_v<T, double>) return detail::Pow10(e);
    else return detail::Pow10Ext(e);
  };
  switch (m) {
    case 1: return pow10(k);
    case 2: return 2 * pow10(k);
    case 5: return pow10(k + 1) / 2;
    default: return pow10(k + 1);
  }
}

// Steps First by Dist until it reaches a (less than a thousandth of Dist short
// counts), in the direction dir.  Where Dist is below the resolution of a, the
// steps would stand still; then a itself is the first tick.
void StepToStart(Extended a, Extended dist, int dir, Extended& first) {
  const Extended tolerance = 0.001L * std::fabs(dist);
  for (int i = 0; i < 64 && dir * (a - first) > tolerance; ++i) {
    if (std::fabs(dist) <= std::fabs(first) * (std::numeric_limits<Extended>::epsilon() / 2)) break;
    const Extended next = first + dist;
    first = next;
  }
  if (dir * (a - first) > tolerance) first = a;
}

// Splits |x| > 0 into a decade e and a mantissa m in [1, 10] (exact members of
// the 1-2-5 series kept exact).
Extended Decompose(double ax, int& e) {
  double l = lg(ax);
  const double nearest = std::nearbyint(l);
  if (std::fabs(l - nearest) < 1e-14) l = nearest;
  e = IntNeg(l);
  Extended m = static_cast<Extended>(ax) / detail::Pow10Ext(e);
  if (m < 1 - 1e-14L) {  // the logarithm was rounded up to the next decade
    --e;
    m = static_cast<Extended>(ax) / detail::Pow10Ext(e);
  }
  for (const Extended c : {1.0L, 2.0L, 5.0L, 10.0L})
    if (std::fabs(m - c) <= c * 1e-14L) m = c;
  return m;
}

int RoundToSeries(Extended m, bool nearest, bool awayFromZero) {
  if (nearest) return m < 1.5L ? 1 : m < 3 ? 2 : m < 8 ? 5 : 10;
  if (awayFromZero) return m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10;
  return m < 2 ? 1 : m < 5 ? 2 : m < 10 ? 5 : 10;
}

double Round125Of(double x, bool nearest, bool upward) {
  if (x == 0) return 0;
  if (!std::isfinite(x)) return x;
  int e;
  const Extended m = Decompose(std::fabs(x), e);
  const int v = RoundToSeries(m, nearest, (x > 0) == upward);
  double r = SeriesValue<double>(v, e);
  // beyond the largest double the largest member that fits stands in
  if (std::isinf(r)) r = SeriesValue<double>(1, 308);
  return x < 0 ? -r : r;
}

}  // namespace

void CalcScalePars(int32_t n, Extended a, Extended b, Extended& First, Extended& Dist, uint16_t& Minor) {
  if (a == b) {
    First = a;
    Dist = 0;
    Minor = 1;
    return;
  }
  const int dir = a < b ? 1 : -1;
  if (n <= 0) {
    Dist = 1;
    First = std::trunc(a) - 1;
    StepToStart(a, Dist, dir, First);
    Minor = std::fabs(b - a) > 10 ? 1 : 5;
    return;
  }
  const Extended ln10 = std::log(10.0L);
  Extended r = std::log(std::fabs(b - a) / n) / ln10;
  Extended f = r - std::trunc(r);
  if (std::fabs(f) < 1e-10L || std::fabs(f) > 0.9999999999L) {
    r = std::nearbyint(r);
    f = 0;
  }
  if (r < 0 && f != 0) r -= 1;
  if (f < 0) f += 1;
  // Int(r) is the decade and f the position within it; a quotient of exactly 2
  // or 5 times a power of ten takes the lower member.
  static const Extended lg2 = std::log(2.0L) / std::log(10.0L) + 1e-10L;
  static const Extended lg5 = std::log(5.0L) / std::log(10.0L) + 1e-10L;
  int m;
  if (f < lg2) {
    m = 1;
    Minor = 5;
  } else if (f < lg5) {
    m = 2;
    Minor = 4;
  } else {
    m = 5;
    Minor = 5;
  }
  const Extended decade = std::trunc(r);
  // The step is computed exactly as m * 10^decade rather than through exp and
  // ln, so that tick values are clean decimal numbers.
  const int k = std::fabs(decade) < 100000 ? static_cast<int>(decade) : (decade < 0 ? -100000 : 100000);
  Dist = dir * SeriesValue<Extended>(m, k);
  First = (std::trunc(a / Dist) - 1) * Dist;
  StepToStart(a, Dist, dir, First);
}

double Round125(double x) { return Round125Of(x, true, true); }
double RoundPos125(double x) { return Round125Of(x, false, true); }
double RoundNeg125(double x) { return Round125Of(x, false, false); }

int64_t RoundLimit(double x, int64_t Lower, int64_t Upper) {
  int64_t r = Round<int64_t>(x);
  if (r < Lower) r = Lower;
  if (r > Upper) r = Upper;
  return r;
}

}  // namespace qel
