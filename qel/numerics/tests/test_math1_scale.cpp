#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "qel/numerics/Qel_math1.h"
#include "qel/platform/tests/WorkMeter.h"

using namespace qel;

namespace {

struct Ticks {
  Extended first = 0, dist = 0;
  uint16_t minor = 0;
};

Ticks Scale(int32_t n, Extended a, Extended b) {
  Ticks t;
  CalcScalePars(n, a, b, t.first, t.dist, t.minor);
  return t;
}

// The mantissa of |d| when it is 1, 2 or 5 times a power of ten, else 0.
int SeriesMantissa(Extended d) {
  d = std::fabs(d);
  const int k = static_cast<int>(std::floor(std::log10(d) + 1e-9L));
  const Extended m = d / std::pow(10.0L, static_cast<Extended>(k));
  for (int c : {1, 2, 5, 10})
    if (std::fabs(m - c) <= c * 1e-15L) return c == 10 ? 1 : c;
  return 0;
}

}  // namespace

TEST(CalcScalePars, WorkedCases) {
  struct Case {
    int32_t n;
    double a, b, first, dist;
    uint16_t minor;
  };
  for (const Case& c : {Case{5, 0.3, 10.7, 2, 2, 4}, Case{5, 0, 10, 0, 1, 5}, Case{10, 0, 10, 0, 1, 5},
                        Case{4, 0, 100, 0, 20, 4}, Case{5, 10, 0, 10, -1, 5}, Case{0, 2.5, 30, 3, 1, 1},
                        Case{0, 2.5, 7, 3, 1, 5}, Case{3, 4, 4, 4, 0, 1}, Case{0, 4, 4, 4, 0, 1},
                        Case{2, 0, 10, 0, 2, 4}, Case{3, -0.7, 0.8, -0.6, 0.2, 4}, Case{1, 0, 1000, 0, 1000, 5},
                        Case{7, -3.05, -2.11, -3, 0.1, 5}, Case{5, 0.0042, 0.0019, 0.0042, -0.0002, 4},
                        Case{0, 30, 2.5, 29, 1, 1}}) {
    const Ticks t = Scale(c.n, c.a, c.b);
    EXPECT_NEAR(static_cast<double>(t.first), c.first, 1e-12) << c.n << " " << c.a << ".." << c.b;
    EXPECT_EQ(static_cast<double>(t.dist), c.dist) << c.n << " " << c.a << ".." << c.b;
    EXPECT_EQ(t.minor, c.minor) << c.n << " " << c.a << ".." << c.b;
  }
  // A tick a thousandth of the step short of the start still counts.
  EXPECT_EQ(static_cast<double>(Scale(5, 2.0009, 12).first), 2);
  EXPECT_EQ(static_cast<double>(Scale(5, 2.0011, 12).first), 3);
}

TEST(CalcScalePars, StepsBelowTheResolutionOfTheStartEnd) {
  // Adding the step to the first tick no longer moves it; the routine must still return.
  const TWorkMeter meter;
  Ticks t = Scale(10000, 1e20L, 1e20L + 16384);
  EXPECT_EQ(t.dist, 1);
  EXPECT_LE(std::fabs(t.first - 1e20L), 16);
  t = Scale(10, -1e20L - 8, -1e20L + 22);
  EXPECT_EQ(t.dist, 2);
  EXPECT_EQ(t.first, -1e20L - 8);
  t = Scale(0, 1e25L, 1e25L + 1e7L);
  EXPECT_EQ(t.dist, 1);
  t = Scale(10, std::ldexp(1.0L, 70), std::ldexp(1.0L, 70) + 75);
  EXPECT_EQ(SeriesMantissa(t.dist), t.dist == 5 ? 5 : 1);
  t = Scale(10, 1e16, 1e16 + 8);
  EXPECT_LE(std::fabs(t.first - 1e16L), 1);
  EXPECT_LT(meter.CpuSeconds(), 1.0);
}

TEST(CalcScalePars, PropertiesOverRandomRanges) {
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < 20000; ++i) {
    // Centres and widths over many decades, including huge, tiny and negative ones.
    const double magnitude = std::pow(10.0, unit(rng) * 600 - 300);
    const double centre = (unit(rng) < 0.5 ? -1 : 1) * magnitude * (unit(rng) < 0.2 ? 0 : unit(rng) * 1e3);
    const double width = magnitude * (0.01 + unit(rng) * 10);
    const int32_t n = 1 + static_cast<int32_t>(unit(rng) * 20);
    const bool descending = unit(rng) < 0.3;
    const Extended a = descending ? Extended(centre) + width / 2 : Extended(centre) - width / 2;
    const Extended b = descending ? Extended(centre) - width / 2 : Extended(centre) + width / 2;
    if (a == b) continue;
    const Ticks t = Scale(n, a, b);
    const Extended q = std::fabs(b - a) / n;
    const int m = SeriesMantissa(t.dist);
    ASSERT_NE(m, 0) << "step " << static_cast<double>(t.dist);
    ASSERT_EQ(t.dist < 0, descending);
    EXPECT_EQ(t.minor, m == 2 ? 4 : 5);
    // The largest member of the series not above the quotient (so at least n intervals).
    EXPECT_LE(std::fabs(t.dist), q * (1 + 1e-9L));
    const Extended next = std::fabs(t.dist) * (m == 2 ? 2.5L : 2);
    EXPECT_GE(next, q * (1 - 1e-9L));
    // The first tick lies in the range (a tick short of the start by a
    // thousandth of the step counts as reaching it) and on a multiple of the step
    // wherever the step is above the resolution of the numbers.
    const int dir = descending ? -1 : 1;
    EXPECT_GE(dir * (t.first - a), -0.001L * std::fabs(t.dist) * (1 + 1e-9L));
    EXPECT_LE(dir * (t.first - b), 0);
    const Extended k = t.first / t.dist;
    if (std::fabs(k) < 1e12L) {
      EXPECT_NEAR(static_cast<double>(k - std::nearbyint(k)), 0, 1e-6);
    }
  }
}

TEST(Round125, Cases) {
  struct Case {
    double x, nearest, up, down;
  };
  for (const Case& c : {Case{0.0042, 0.005, 0.005, 0.002}, Case{-140, -100, -100, -200}, Case{1.6, 2, 2, 1},
                        Case{7.9, 5, 10, 5}, Case{9, 10, 10, 5}, Case{1000, 1000, 1000, 1000},
                        Case{3, 5, 5, 2}, Case{-3, -5, -2, -5}, Case{2.9, 2, 5, 2}, Case{100, 100, 100, 100}, Case{200, 200, 200, 200},
                        Case{0.002, 0.002, 0.002, 0.002}, Case{5e-7, 5e-7, 5e-7, 5e-7}, Case{0, 0, 0, 0},
                        Case{1.5, 2, 2, 1}, Case{2.9999, 2, 5, 2}, Case{1e300, 1e300, 1e300, 1e300},
                        Case{9.99999999999985, 10, 10, 5}, Case{9.999999999999, 10, 10, 5}, Case{-5e-300, -5e-300, -5e-300, -5e-300},
                        // members beyond the largest double give way to the largest that fits
                        Case{1.6e308, 1e308, 1e308, 1e308}, Case{-1.6e308, -1e308, -1e308, -1e308},
                        Case{std::numeric_limits<double>::max(), 1e308, 1e308, 1e308}, Case{6e307, 5e307, 1e308, 5e307}}) {
    EXPECT_EQ(Round125(c.x), c.nearest) << c.x;
    EXPECT_EQ(RoundPos125(c.x), c.up) << c.x;
    EXPECT_EQ(RoundNeg125(c.x), c.down) << c.x;
  }
  // Every exact member maps to itself.
  for (int k = -300; k <= 300; ++k)
    for (double m : {1.0, 2.0, 5.0}) {
      const double x = std::stod(std::to_string(static_cast<int>(m)) + "e" + std::to_string(k));
      EXPECT_EQ(Round125(x), x);
      EXPECT_EQ(RoundPos125(-x), -x);
      EXPECT_EQ(RoundNeg125(x), x);
    }
}

TEST(RoundLimit, Cases) {
  EXPECT_EQ(RoundLimit(7.5, 0, 10), 8);
  EXPECT_EQ(RoundLimit(6.5, 0, 10), 6);
  EXPECT_EQ(RoundLimit(-3, 0, 10), 0);
  EXPECT_EQ(RoundLimit(5, 7, 3), 3);
  EXPECT_EQ(RoundLimit(1e30, 0, 10), 10);
  EXPECT_EQ(RoundLimit(std::nan(""), -5, 5), 0);
}
