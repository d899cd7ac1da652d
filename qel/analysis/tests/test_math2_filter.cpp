/*
 * Checks the moving-window smoothers, windowed-sinc kernels, recursive Chebyshev filters and curve
 * generators of Qel_math2 against hand-worked values, stored reference arrays fetched with Ref,
 * and slow direct computations written here. Smoother tests mostly go through Smooth, which fills
 * a source vector, runs one function and returns the whole destination; Slice then cuts off the
 * half windows at both ends, where the functions repeat a neighbouring result and the references
 * have no values. Filter tests first build a Design and pass its A0 and C on to ChebychevFilter,
 * so coefficients and filtering can fail separately. Random inputs use fixed seeds, which keeps
 * failures repeatable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/tests/Math2FilterTestUtil.h"

using namespace qel;
using namespace qel::test;

namespace {

using Smoother = void (*)(const TVector*, int32_t, int32_t, TVector*, int32_t);

// The text of the EQELMath2Error that F raises ("" when nothing is raised).
std::string Raised(const std::function<void()>& F) {
  // Only EQELMath2Error is turned into text; any other exception passes through and fails the
  // calling test.
  try {
    F();
  } catch (const EQELMath2Error& e) {
    return e.Message();
  }
  return "";
}

// A negative last stands for the final element, so a negative upper limit cannot be handed to f
// this way. The destination gets the length of the source even for a shorter range, and an error
// raised by f reaches the caller.
Values Smooth(Smoother f, const Values& x, int32_t w, int32_t first = 1, int32_t last = -1) {
  TVector s(nullptr), d(nullptr);
  Fill(s, x);
  d.Resize(static_cast<int32_t>(x.size()));
  f(&s, first, last < 0 ? static_cast<int32_t>(x.size()) : last, &d, w);
  return ValuesOf(d);
}

// Here from is zero-based, unlike the 1-based element numbers of TVector. There is no bounds
// check: from + count must not exceed v.size().
Values Slice(const Values& v, size_t from, size_t count) {
  return Values(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + count));
}

TEST(Math2Smoothing, WorkedExamples) {
  // Full windows give the means 2, 3 and 4; the first and last element have no full window and
  // repeat the nearest result.
  EXPECT_EQ(Smooth(MovingAverageSmooth, {1, 2, 3, 4, 5}, 3), (Values{2, 2, 3, 4, 4}));
  // Weights 1, 2, 1 over 4.
  EXPECT_EQ(Smooth(WeightedAverageSmooth, {0, 4, 0, 0, 8}, 3), (Values{2, 2, 1, 2, 2}));
  EXPECT_EQ(Smooth(MovingMedianSmooth, {1, 1, 9, 1, 1}, 3), (Values{1, 1, 1, 1, 1}));

  // A range inside the vector: DestVec[1..L] receives it; reversed limits and
  // limits outside the vector are repaired.
  Values x(100);
  std::iota(x.begin(), x.end(), 1.0);
  // Limits 60 and 51 are swapped to 51..60. Full windows give 52 to 59, both ends repeat their
  // neighbour, and the ten results start at element 1, not at 51.
  const Values part = Smooth(MovingAverageSmooth, x, 3, 60, 51);
  EXPECT_EQ(Slice(part, 0, 10), (Values{52, 52, 53, 54, 55, 56, 57, 58, 59, 59}));
  EXPECT_EQ(part[10], 0);
  EXPECT_EQ(Smooth(MovingAverageSmooth, x, 5, 0, 1000), Smooth(MovingAverageSmooth, x, 5, 1, 100));
}

TEST(Math2Smoothing, PolynomialsAreReproduced) {
  Values quad(40), lin(40);
  // A quadratic least-squares fit returns a quadratic unchanged, so any deviation beyond rounding
  // points to a wrong weight or divisor.
  for (int32_t i = 0; i < 40; ++i) {
    quad[i] = 0.5 * i * i - 3 * i + 7;
    lin[i] = 3.0 * i;
  }
  for (int32_t w = 5; w <= 25; w += 2) {
    const int32_t h = w / 2;
    const Values s = Smooth(PolynomialSmooth, quad, w), d2 = Smooth(SecondDeriv, quad, w),
                 d1 = Smooth(FirstDeriv, lin, w);
    // Only centres with a full window are exact. The h elements at each end are border values,
    // compared below with the nearest full result.
    for (int32_t i = h; i < 40 - h; ++i) {
      EXPECT_NEAR(s[i], quad[i], 1e-11) << w;
      EXPECT_NEAR(d2[i], 1.0, 1e-12) << w;  // the second derivative of x^2 / 2
      EXPECT_NEAR(d1[i], 3.0, 1e-12) << w;
    }
    EXPECT_EQ(s[0], s[h]);
    EXPECT_EQ(s[39], s[39 - h]);
  }
}

// The tables are the quadratic least-squares rows in lowest terms: generated
// here again with exact integers and compared with savgol_coeffs.
TEST(Math2Smoothing, GolayTablesEqualGeneratedRows) {
  // m is the half width, so row m - 2 belongs to the window of 2m + 1 points. Entry 0 is the
  // common divisor, entry 1 + i the weight at distance i from the centre, and entries beyond
  // distance m must be zero.
  for (int64_t m = 2; m <= 12; ++m) {
    const auto& p = GolayPoly[static_cast<size_t>(m - 2)];
    const auto& d = Golay2ndDeriv[static_cast<size_t>(m - 2)];
    // For m = 2, dp is 7 * 5 * 3 = 105 and the smoothing weights are 51, 36 and -9. Their common
    // factor 3 leaves 17, 12, -3 over 35. For the second derivative dd is 630 with weights -180,
    // -90 and 180, which the factor 90 reduces to -2, -1, 2 over 7.
    const int64_t dp = (2 * m + 3) * (2 * m + 1) * (2 * m - 1), dd = m * (m + 1) * dp;
    int64_t gp = dp, gd = dd;
    for (int64_t i = 0; i <= m; ++i) {
      // std::gcd works on absolute values, so negative weights leave the factor positive and the
      // signs survive the division.
      gp = std::gcd(gp, 3 * (3 * m * m + 3 * m - 1 - 5 * i * i));
      gd = std::gcd(gd, 30 * (3 * i * i - m * (m + 1)));
    }
    EXPECT_EQ(p[0], dp / gp) << m;
    EXPECT_EQ(d[0], dd / gd) << m;
    const Values& sg0 = Ref("sg0_" + std::to_string(2 * m + 1));
    const Values& sg2 = Ref("sg2_" + std::to_string(2 * m + 1));
    const Values& sg1 = Ref("sg1_" + std::to_string(2 * m + 1));
    // The sum of i * i over -m..m, which is 10 for m = 2; a least-squares slope weights the sample
    // at offset i by i / n1.
    const double n1 = m * (m + 1) * (2 * m + 1) / 3.0;
    for (int64_t i = 0; i <= 12; ++i) {
      if (i > m) {
        EXPECT_EQ(p[1 + i], 0);
        EXPECT_EQ(d[1 + i], 0);
        continue;
      }
      EXPECT_EQ(p[1 + i], 3 * (3 * m * m + 3 * m - 1 - 5 * i * i) / gp) << m << " " << i;
      EXPECT_EQ(d[1 + i], 30 * (3 * i * i - m * (m + 1)) / gd) << m << " " << i;
      // The reference row holds 2m + 1 weights with its centre at index m, so m + i walks the
      // right half. The cast comes before the division because the table entries are integers.
      EXPECT_NEAR(double(p[1 + i]) / p[0], sg0[m + i], 1e-14);
      EXPECT_NEAR(double(d[1 + i]) / d[0], sg2[m + i], 1e-14);
      EXPECT_NEAR(i / n1, sg1[m + i], 1e-14);
    }
  }
  EXPECT_EQ(GolayPoly[10][0], 5175);
  EXPECT_EQ(Golay2ndDeriv[1][4], 5);
}

TEST(Math2Smoothing, InteriorsMatchScipy) {
  const Values& sig = Ref("signal");
  const size_t n = sig.size();
  for (int32_t w : {3, 7, 101}) {
    const size_t h = static_cast<size_t>(w / 2);
    // Only the n - 2h full windows are compared. The averages get a relative tolerance for
    // rounding, whereas the median below picks an input value and must match exactly.
    EXPECT_LT(MaxRelDiff(Slice(Smooth(MovingAverageSmooth, sig, w), h, n - 2 * h), Ref("movavg_" + std::to_string(w))),
              1e-13)
        << w;
    EXPECT_EQ(Slice(Smooth(MovingMedianSmooth, sig, w), h, n - 2 * h), Ref("median_" + std::to_string(w))) << w;
    EXPECT_LT(
        MaxRelDiff(Slice(Smooth(WeightedAverageSmooth, sig, w), h, n - 2 * h), Ref("weighted_" + std::to_string(w))),
        1e-13)
        << w;
  }
  // The position in this array is the derivative order and also the digit in the reference name,
  // so the order of the entries matters.
  const Smoother sg[] = {PolynomialSmooth, FirstDeriv, SecondDeriv};
  for (int32_t w : {5, 11, 25})
    for (int32_t d = 0; d < 3; ++d) {
      const size_t h = static_cast<size_t>(w / 2);
      EXPECT_LT(MaxRelDiff(Slice(Smooth(sg[d], sig, w), h, n - 2 * h),
                           Ref("savgol" + std::to_string(d) + "_" + std::to_string(w))),
                1e-13)
          << w << " " << d;
    }
}

// The sliding order structure against a sort of every window, with ties,
// signed zeros, infinities and NaN (ranked above every number).
TEST(Math2Smoothing, MedianEqualsSortedWindows) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> pick(0, 12);
  const double specials[] = {0.0, -0.0, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  Values x(500);
  for (double& v : x) {
    const int r = pick(gen);
    // Draws 0 to 4 select a special value and 5 to 12 give the integers -3 to 4, so with so few
    // distinct values even short windows often contain ties.
    v = r < 5 ? specials[r] : r - 8;
  }
  // nth_element needs a strict weak ordering, which plain < does not give once NaN occurs. Here
  // every number is less than NaN, and NaN is less than nothing, itself included.
  auto less = [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; };
  for (int32_t w : {3, 9, 51}) {
    const Values got = Smooth(MovingMedianSmooth, x, w);
    const int32_t h = w / 2;
    for (int32_t k = h; k < 500 - h; ++k) {
      Values win(x.begin() + (k - h), x.begin() + (k + h + 1));
      std::nth_element(win.begin(), win.begin() + h, win.end(), less);
      // NaN never compares equal, not even to itself, so it needs its own check. Zeros of either
      // sign do compare equal, so the sign of a zero median is not tested.
      if (std::isnan(win[h]))
        EXPECT_TRUE(std::isnan(got[k])) << k;
      else
        EXPECT_EQ(got[k], win[h]) << k;
    }
  }
  // The windows {1, NaN, 2}, {NaN, 2, 5} and {2, 5, 3} have medians 2, 5 and 3 with NaN ranked
  // last; the outer two are repeated at the ends.
  EXPECT_EQ(Smooth(MovingMedianSmooth, {1, NAN, 2, 5, 3}, 3), (Values{2, 2, 5, 3, 3}));
}

// Long windows slide their sums: they must equal the plain sums, also after
// an infinity or NaN has passed through the window.
TEST(Math2Smoothing, LongAverageWindowsEqualPlainSums) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1e3, 1e3);
  Values x(3000);
  // The offset of a million keeps the finite sums far from zero, so the relative tolerance below
  // stays meaningful.
  for (double& v : x) v = 1e6 + u(gen);
  x[500] = std::numeric_limits<double>::infinity();
  x[1400] = NAN;
  // This sits five samples after the NaN: windows that have just dropped the NaN but still hold
  // this element must give minus infinity, not a leftover NaN.
  x[1405] = -std::numeric_limits<double>::infinity();
  for (int32_t w : {41, 301}) {
    const int32_t h = w / 2;
    const Values avg = Smooth(MovingAverageSmooth, x, w), tri = Smooth(WeightedAverageSmooth, x, w);
    for (int32_t k = h; k < 3000 - h; ++k) {
      double s = 0, t = 0;
      for (int32_t i = -h; i <= h; ++i) {
        s += x[k + i];
        t += (h + 1 - std::abs(i)) * x[k + i];
      }
      // The triangular weights add up to (h + 1)^2, which is (w + 1)^2 / 4. For w = 41 that is 21
      // * 21 = 441.
      const double want[2] = {s / w, t * 4 / ((w + 1.0) * (w + 1.0))}, got[2] = {avg[k], tri[k]};
      for (int j = 0; j < 2; ++j) {
        if (std::isnan(want[j]))
          EXPECT_TRUE(std::isnan(got[j])) << k;
        else if (std::isinf(want[j]))
          EXPECT_EQ(got[j], want[j]) << k;
        else
          EXPECT_NEAR(got[j], want[j], 1e-12 * std::fabs(want[j])) << w << " " << j << " " << k;
      }
    }
  }
}

TEST(Math2Smoothing, InPlaceAndShortDestination) {
  const Values& sig = Ref("signal");
  for (Smoother f : {MovingAverageSmooth, WeightedAverageSmooth, MovingMedianSmooth, PolynomialSmooth, FirstDeriv,
                     SecondDeriv}) {
    const Values want = Smooth(f, sig, 7);
    TVector v(nullptr);
    Fill(v, sig);
    int changes = 0;
    // Set after Fill, so only notifications from the smoothing call are counted; one call must
    // notify once, not once per element.
    v.OnChange = [&](TObject*) { ++changes; };
    // Source and destination are the same vector here. Results must come from the original
    // samples, although later windows still need elements whose places have already received
    // output.
    f(&v, 1, v.NrOfElem(), &v, 7);
    EXPECT_EQ(ValuesOf(v), want);
    EXPECT_EQ(changes, 1);

    TVector s(nullptr), d(nullptr);
    Fill(s, sig);
    // A destination shorter than the range is not an error: it receives the leading results, still
    // computed from the whole source.
    d.Resize(10);
    f(&s, 1, s.NrOfElem(), &d, 7);
    EXPECT_EQ(ValuesOf(d), Slice(want, 0, 10));
  }
}

TEST(Math2Smoothing, ErrorsInOrderAndNothingWritten) {
  struct Case {
    Smoother f;
    std::string name, range, window;
  };
  const std::string win = "length of smoothing window", poly = "length of polynomial";
  const Case cases[] = {
      {MovingAverageSmooth, "MovingAverageSmooth", "smoothing is smaller than the length of the smoothing windows", win},
      {WeightedAverageSmooth, "WeightedAverageSmooth", "smoothing is smaller than the length of the smoothing windows",
       win},
      {MovingMedianSmooth, "MovingMedianSmooth", "smoothing is smaller than the length of the smoothing windows", win},
      {PolynomialSmooth, "PolynomialSmooth", "smoothing is smaller than the length of the polynomial", poly},
      {SecondDeriv, "SecondDeriv", "smoothing is smaller than the length of the polynomial", poly},
      {FirstDeriv, "FirstDeriv", "calculation is smaller than the length of the polynomial", poly},
  };
  for (const Case& c : cases) {
    // The polynomial functions accept windows from 5 to 25, while the averages and the median
    // start at 3 and have no limit at 25.
    const bool sg = c.window == poly;
    TVector s(nullptr), d(nullptr);
    Fill(s, Values(40, 1.0));
    Fill(d, Values(40, -5.0));
    EXPECT_EQ(Raised([&] { c.f(nullptr, 1, 40, &d, 5); }), c.name + ": either SourceVec or DestVec is undefined");
    EXPECT_EQ(Raised([&] { c.f(&s, 1, 40, nullptr, 5); }), c.name + ": either SourceVec or DestVec is undefined");
    // Five elements with a window of five are already refused: the range must hold more elements
    // than the window.
    EXPECT_EQ(Raised([&] { c.f(&s, 1, 5, &d, 5); }), c.name + ": specified range for " + c.range);
    EXPECT_EQ(Raised([&] { c.f(&s, 1, 40, &d, 27); }), sg ? c.name + ": " + c.window + " is out of range" : "");
    EXPECT_EQ(Raised([&] { c.f(&s, 1, 40, &d, 1); }), c.name + ": " + c.window + " is out of range");
    EXPECT_EQ(Raised([&] { c.f(&s, 1, 40, &d, -3); }), c.name + ": " + c.window + " is out of range");
    // These lengths are both too small and even. The range message must win, so the test for
    // oddness comes second; 6 below is inside the limits and fails only for being even.
    EXPECT_EQ(Raised([&] { c.f(&s, 1, 40, &d, sg ? 4 : 2); }), c.name + ": " + c.window + " is out of range");
    EXPECT_EQ(Raised([&] { c.f(&s, 1, 40, &d, 6); }), c.name + ": " + c.window + " must be odd");
    // The averages and the median accept the window of 27 above and write to d, so it is refilled
    // before checking that a failing call writes nothing.
    Fill(d, Values(40, -5.0));
    EXPECT_THROW(c.f(&s, 1, 40, &d, 8), EQELMath2Error);
    EXPECT_EQ(ValuesOf(d), Values(40, -5.0));
  }
}

// ---- windowed-sinc kernels ----

// The kernel's gain at frequency f (cycles per sample).
double Gain(const Values& h, double f) {
  std::complex<double> s = 0;
  // Evaluates the Fourier sum at a single frequency. The magnitude returned below drops the phase,
  // so the delay from the kernel's centre does not matter.
  for (size_t i = 0; i < h.size(); ++i) s += h[i] * std::polar(1.0, -2 * std::numbers::pi * f * double(i));
  return std::abs(s);
}

TEST(Math2Sinc, KernelsAndTheirResponses) {
  TDoubleArray lp, hp, bs, bp, clipped;
  CalcSincLPKernel(101, 0.1, 2, lp);
  CalcSincHPKernel(101, 0.1, 2, hp);
  // Both band kernels have their edges at 0.1 and 0.3, but the band-stop call takes the upper one
  // first and the band-pass call the lower one.
  CalcSincBSKernel(101, 0.3, 0.1, 1, bs);
  CalcSincBPKernel(101, 0.1, 0.3, 1, bp);
  ASSERT_EQ(lp.size(), 101u);
  // The sum of a kernel is its gain at frequency 0, hence 1 for the low pass and 0 for the high
  // pass.
  EXPECT_NEAR(std::accumulate(lp.begin(), lp.end(), 0.0), 1, 1e-14);
  EXPECT_NEAR(std::accumulate(hp.begin(), hp.end(), 0.0), 0, 1e-14);
  // The high pass is a unit impulse at the centre minus the low pass, so its centre value is one
  // minus that of the low pass.
  EXPECT_DOUBLE_EQ(hp[50], 1 - lp[50]);
  EXPECT_NEAR(Gain(lp, 0.02), 1, 1e-3);
  EXPECT_LT(Gain(lp, 0.2), 1e-3);
  EXPECT_NEAR(Gain(hp, 0.3), 1, 1e-3);
  EXPECT_NEAR(Gain(bs, 0.0), 1, 1e-3);
  EXPECT_LT(Gain(bs, 0.2), 1e-2);
  EXPECT_NEAR(Gain(bs, 0.45), 1, 1e-2);
  EXPECT_NEAR(Gain(bp, 0.2), 1, 1e-2);
  EXPECT_LT(Gain(bp, 0.0), 1e-2);
  for (size_t i = 0; i < 101; ++i) EXPECT_NEAR(lp[i], lp[100 - i], 1e-16);

  // Freq above 0.5 counts as 0.5: the unwindowed kernel is then a unit impulse.
  CalcSincLPKernel(11, 0.7, 0, clipped);
  // At the limit 0.5 the sinc is sin(pi d) / d, which vanishes at every whole d except 0; scaling
  // to sum 1 leaves a single 1 at index 5.
  for (size_t i = 0; i < 11; ++i) EXPECT_NEAR(clipped[i], i == 5 ? 1.0 : 0.0, 1e-15);
  // A negative frequency counts as 0: all zero, sum 0, so no scaling.
  CalcSincLPKernel(5, -1, 1, clipped);
  EXPECT_EQ(clipped, TDoubleArray(5, 0.0));
  // A length below 1 leaves the kernel alone.
  CalcSincLPKernel(0, 0.2, 1, clipped);
  EXPECT_EQ(clipped.size(), 5u);

  // The vector forms equal the array forms; Blackman window by hand.
  TVector v(nullptr);
  CalcSincLPKernel(101, 0.1, 2, &v);
  EXPECT_EQ(ValuesOf(v), lp);
  CalcSincBPKernel(101, 0.1, 0.3, 1, &v);
  EXPECT_EQ(ValuesOf(v), bp);
  CalcSincLPKernel(4, 0.25, 2, clipped);
  Values want(4);
  for (int i = 1; i <= 4; ++i) {
    // With an even length the centre is element n / 2 + 1, here 3, so d runs -2, -1, 0, 1 and the
    // kernel is not symmetric. The window divides by n + 1 = 5, which keeps its zero end points
    // outside the kernel.
    const double d = i - 3, u = 2 * std::numbers::pi * i / 5;
    want[i - 1] = (d == 0 ? std::numbers::pi / 2 : std::sin(std::numbers::pi / 2 * d) / d) *
                  (0.42 - 0.5 * std::cos(u) + 0.08 * std::cos(2 * u));
  }
  const double s = std::accumulate(want.begin(), want.end(), 0.0);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(clipped[i], want[i] / s, 1e-15);
}

TEST(Math2Sinc, MovingKernelFilter) {
  const Values& sig = Ref("signal");
  TVector s(nullptr), d(nullptr), k(nullptr);
  Fill(s, sig);
  Fill(k, {0.5, -1, 2, 0.25});
  int changes = 0;
  d.OnChange = [&](TObject*) { ++changes; };
  // The limits are reversed and d has not been sized: the call must swap the limits and give d 240
  // elements, although the range yields only 170 results.
  MovingKernelFilter(&s, 200, 31, &d, &k);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(d.NrOfElem(), 240);
  for (int32_t b = 31; b <= 200; ++b) {
    double want = 0;
    // Kernel element j is applied in forward order, shifted back by half the length, and positions
    // outside the range repeat the border sample. For b = 31 the positions 29, 30, 31, 32 become
    // 31, 31, 31, 32.
    for (int32_t j = 1; j <= 4; ++j) want += sig[static_cast<size_t>(std::clamp(b + j - 1 - 2, 31, 200) - 1)] * k.GetVal(j);
    EXPECT_DOUBLE_EQ(d.GetVal(b - 30), want) << b;
  }
  // In place gives the same.
  const Values once = ValuesOf(d);
  MovingKernelFilter(&s, 31, 200, &s, &k);
  EXPECT_EQ(Slice(ValuesOf(s), 0, 170), Slice(once, 0, 170));

  EXPECT_EQ(Raised([&] { MovingKernelFilter(&s, 1, 10, &d, nullptr); }),
            "MovingKernelfilter: SourceVec, DestVec and/or FilterKernel is undefined");
  // Four elements are too few for a kernel of four, and five are enough, as the last check shows.
  EXPECT_EQ(Raised([&] { MovingKernelFilter(&s, 1, 4, &d, &k); }),
            "MovingKernelfilter: specified range for smoothing is smaller than the length of the kernel");
  EXPECT_EQ(Raised([&] { MovingKernelFilter(&s, 1, 5, &d, &k); }), "");
}

// ---- Chebyshev and Butterworth ----

struct Design {
  double A0 = 0;
  TMatrix C{nullptr};
};

// The reference row is ordered poles, cutoff, flag, ripple, which differs from the argument order
// of CalcChebFilterCoeffs.
void MakeDesign(const Values& p, Design& d) {
  CalcChebFilterCoeffs(static_cast<int32_t>(p[0]), p[2] != 0, p[1], p[3], d.A0, &d.C);
}

TEST(Math2Chebyshev, WorkedExampleAndErrors) {
  Design d;
  CalcChebFilterCoeffs(4, false, 0.1, 0.5, d.A0, &d.C);
  EXPECT_NEAR(d.A0, 0.0027807568676, 1e-13);
  ASSERT_EQ(d.C.NrOfColumns(), 2);
  ASSERT_EQ(d.C.NrOfRows(), 4);
  // The input weights are A0 times 1, 4, 6, 4, 1. The gain at frequency 0 is 16 * A0 / (1 - sum of
  // b), about 0.044492 / 0.044492 = 1, so a constant signal keeps its level.
  const double a[] = {4, 6, 4, 1}, b[] = {2.764030505, -3.122852678, 1.664553024, -0.350222960};
  for (int32_t r = 1; r <= 4; ++r) {
    EXPECT_NEAR(d.C.GetVal(1, r), a[r - 1] * d.A0, 1e-14);
    EXPECT_NEAR(d.C.GetVal(2, r), b[r - 1], 1e-9);
  }
  double A0 = 0;
  // The matrix is optional: with nullptr the call must still deliver A0.
  CalcChebFilterCoeffs(2, true, 0.2, 0, A0, nullptr);
  EXPECT_GT(A0, 0);

  const std::string p = "CalcChebFilterCoeffs: ";
  auto raised = [&](int32_t np, double cut, double ripple) {
    Design e;
    e.C.Resize(1, 1);
    const std::string text = Raised([&] { CalcChebFilterCoeffs(np, false, cut, ripple, e.A0, &e.C); });
    if (!text.empty()) {
      // The matrix was set to 1 by 1 before the call, so a sum of 2 shows that a refused design
      // did not resize it.
      EXPECT_EQ(e.C.NrOfRows() + e.C.NrOfColumns(), 2);
    }
    return text;
  };
  EXPECT_EQ(raised(3, 0.1, 0.5), p + "NPoles must be even");
  // Pole count, cutoff and ripple are all wrong here, and the message about evenness must come
  // first.
  EXPECT_EQ(raised(3, 0.7, 40), p + "NPoles must be even");
  EXPECT_EQ(raised(0, 0.1, 0.5), p + "NPoles must be between 2 and 20");
  EXPECT_EQ(raised(-2, 0.1, 0.5), p + "NPoles must be between 2 and 20");
  EXPECT_EQ(raised(22, 0.1, 0.5), p + "NPoles must be between 2 and 20");
  EXPECT_EQ(raised(20, 0.1, 0.5), "");
  EXPECT_EQ(raised(4, 0.1, 29.5), p + "invalid Ripple value");
  EXPECT_EQ(raised(4, 0.1, -1), p + "invalid Ripple value");
  EXPECT_EQ(raised(4, 0.1, NAN), p + "invalid Ripple value");
  EXPECT_EQ(raised(4, 0.1, 29), "");
  // The cutoff must lie strictly between 0 and 0.5. Every ordered comparison with NaN is false, so
  // a check that only looks for values too low or too high would let NaN through.
  for (double cut : {0.0, 0.5, -0.1, 0.6, double(NAN)}) EXPECT_EQ(raised(4, cut, 0), p + "invalid cutoff frequency");
}

TEST(Math2Chebyshev, DesignsMatchScipy) {
  const Values& f = Ref("freqs");
  for (int i = 0; i < 10; ++i) {
    const std::string s = std::to_string(i);
    Design d;
    MakeDesign(Ref("design_" + s), d);
    const int32_t np = d.C.NrOfRows();
    // A starts with A0, so its index equals the delay; B has no entry for delay 0, which is why
    // delay r is found at B[r - 1].
    Values A{d.A0}, B;
    for (int32_t r = 1; r <= np; ++r) {
      A.push_back(d.C.GetVal(1, r));
      B.push_back(d.C.GetVal(2, r));
    }
    EXPECT_LT(MaxRelDiff(A, Ref("A_" + s)), 1e-12) << i;
    EXPECT_LT(MaxRelDiff(B, Ref("B_" + s)), 1e-12) << i;
    // The response of our coefficients against freqz.
    Values H;
    for (double fr : f) {
      std::complex<double> num = 0, den = 1;
      for (int32_t r = 0; r <= np; ++r) num += A[r] * std::polar(1.0, -2 * std::numbers::pi * fr * r);
      // The recursion adds the feedback terms to the output, so they move to the denominator with
      // a minus sign.
      for (int32_t r = 1; r <= np; ++r) den -= B[r - 1] * std::polar(1.0, -2 * std::numbers::pi * fr * r);
      H.push_back(std::abs(num / den));
    }
    EXPECT_LT(MaxRelDiff(H, Ref("H_" + s)), 1e-10) << i;
  }
}

TEST(Math2Chebyshev, ZeroPhaseFilteringMatchesLfilterPasses) {
  const Values& sig = Ref("signal");
  for (int i = 0; i < 10; ++i) {
    const std::string s = std::to_string(i);
    Design d;
    MakeDesign(Ref("design_" + s), d);
    for (int32_t last : {240, 150}) {
      TVector x(nullptr), y(nullptr);
      Fill(x, sig);
      // The filler of -7 shows whether anything is written past last.
      Fill(y, Values(240, -7.0));
      ChebychevFilter(&x, 1, last, &y, d.A0, &d.C);
      EXPECT_LT(MaxRelDiff(Slice(ValuesOf(y), 0, last), Ref("filt_" + s + "_" + std::to_string(last))), 1e-11)
          << i << " " << last;
      if (last < 240) {
        EXPECT_EQ(y.GetVal(last + 1), -7.0);
      }
    }
  }
  // Away from the borders the result is scipy's filtfilt.
  Design d;
  MakeDesign(Ref("design_1"), d);
  TVector x(nullptr), y(nullptr);
  Fill(x, sig);
  y.Resize(240);
  ChebychevFilter(&x, 1, 240, &y, d.A0, &d.C);
  // The two differ in how they treat the signal beyond its ends, so 60 elements on each side are
  // left out and the tolerance is wider than in the tests above.
  EXPECT_LT(MaxRelDiff(Slice(ValuesOf(y), 60, 120), Slice(Ref("filtfilt_1"), 60, 120)), 1e-6);
}

// The two passes as written: work sequences of LastElem + 2 off samples.
Values PlainZeroPhase(const Values& x, int32_t last, double A0, const TMatrix& C) {
  // Element e of the signal sits at e + off in the work sequences. With np = 2 and last = 200, off
  // is 3 and T is 206, so the forward pass also reads the samples 201 to 203 if the vector has
  // them.
  const int32_t np = C.NrOfRows(), off = np + 1, T = last + 2 * off;
  auto X = [&](int32_t j) { return j >= 1 && j <= int32_t(x.size()) ? x[j - 1] : 0.0; };
  // Index 0 stays unused, and the extra np zeros at the end let the backward pass read y[e + r]
  // and z[e + r] at e = T without a bounds test.
  Values y(T + 1 + np, 0.0), z(T + 2 + np, 0.0);
  for (int32_t e = 1; e <= T; ++e) {
    double s = A0 * X(e - off);
    for (int32_t r = 1; r <= np; ++r) s += C.GetVal(1, r) * X(e - r - off) + (e - r >= 1 ? C.GetVal(2, r) * y[e - r] : 0);
    y[e] = s;
  }
  // Running the same filter backwards over the finished forward result cancels the phase shift. It
  // starts at T, so y must be complete first.
  for (int32_t e = T; e >= 1; --e) {
    double s = A0 * y[e];
    for (int32_t r = 1; r <= np; ++r) s += C.GetVal(1, r) * y[e + r] + C.GetVal(2, r) * z[e + r];
    z[e] = s;
  }
  Values out;
  for (int32_t e = 1; e <= last; ++e) out.push_back(z[e + off]);
  return out;
}

// Orders without a kernel of their own take the general path.
TEST(Math2Chebyshev, EveryOrderFiltersAsWritten) {
  const Values& sig = Ref("signal");
  for (int32_t np : {0, 2, 10, 12, 20}) {
    Design d;
    if (np > 0) {
      CalcChebFilterCoeffs(np, np == 12, 0.2, np == 10 ? 2 : 0, d.A0, &d.C);
    } else {
      d.A0 = 0.5;
      // Order 0 has no coefficient rows: each pass only multiplies by A0, giving 0.25 times the
      // input.
      d.C.Resize(2, 0);
    }
    TVector x(nullptr), y(nullptr);
    Fill(x, sig);
    y.Resize(240);
    ChebychevFilter(&x, 1, 200, &y, d.A0, &d.C);
    EXPECT_LT(MaxRelDiff(Slice(ValuesOf(y), 0, 200), PlainZeroPhase(sig, 200, d.A0, d.C)), 1e-11) << np;
  }
}

TEST(Math2Chebyshev, FilteringEdgesAndBadArguments) {
  Design d;
  CalcChebFilterCoeffs(6, false, 0.05, 1, d.A0, &d.C);
  TVector x(nullptr), y(nullptr);
  Fill(x, Values(2000, 2.5));
  y.Resize(2000);
  int changes = 0;
  y.OnChange = [&](TObject*) { ++changes; };
  ChebychevFilter(&x, 1, 2000, &y, d.A0, &d.C);
  EXPECT_EQ(changes, 1);
  // Samples outside the vector count as zero, so the constant signal looks like a pulse with steps
  // at both ends. Only the middle, where those transients have died away, must return 2.5.
  for (int32_t e = 800; e <= 1200; ++e) EXPECT_NEAR(y.GetVal(e), 2.5, 1e-9) << e;
  Fill(x, Values(300, 2.5));
  Fill(y, Values(300, 0.0));

  // Outputs only for FirstElem..LastElem; the same values as the full run.
  TVector part(nullptr);
  Fill(part, Values(300, -1.0));
  // Unlike the smoothers, this filter writes results at their own element numbers, so 99 and 201
  // keep their -1.
  ChebychevFilter(&x, 100, 200, &part, d.A0, &d.C);
  EXPECT_EQ(part.GetVal(99), -1.0);
  EXPECT_EQ(part.GetVal(201), -1.0);
  Fill(y, Values(300, 0.0));
  ChebychevFilter(&x, 1, 200, &y, d.A0, &d.C);
  // Exact equality requires the recursion to start in the same place whatever FirstElem is;
  // starting it at element 100 would bring a transient into the output.
  EXPECT_EQ(part.GetVal(150), y.GetVal(150));

  // In place equals a separate destination.
  TVector z(nullptr);
  Fill(z, Ref("signal"));
  Fill(x, Ref("signal"));
  ChebychevFilter(&x, 1, 240, &y, d.A0, &d.C);
  ChebychevFilter(&z, 1, 240, &z, d.A0, &d.C);
  EXPECT_EQ(Slice(ValuesOf(z), 0, 240), Slice(ValuesOf(y), 0, 240));

  // Nothing read or written outside: limits past the vectors, a short
  // destination, absent arguments.
  TVector shortDest(nullptr);
  Fill(shortDest, Values(10, 0.0));
  ChebychevFilter(&x, -5, 100000, &shortDest, d.A0, &d.C);
  // The limits are cut to what both vectors hold, and the last element of the short destination
  // must still be written.
  EXPECT_NE(shortDest.GetVal(10), 0.0);
  Fill(shortDest, Values(10, 3.0));
  // An upper limit below the lower one is not swapped here, and missing arguments raise nothing:
  // these three calls return without touching the destination.
  ChebychevFilter(&x, 1, 0, &shortDest, d.A0, &d.C);
  ChebychevFilter(nullptr, 1, 10, &shortDest, d.A0, &d.C);
  ChebychevFilter(&x, 1, 10, &shortDest, d.A0, nullptr);
  EXPECT_EQ(ValuesOf(shortDest), Values(10, 3.0));
}

// ---- generators ----

TEST(Math2Generators, PeaksAndSigmoid) {
  TDoubleArray c(20, -1.0);
  EXPECT_EQ(CreateGaussianPeaks({{10, 2, 5}}, c), 0);
  EXPECT_DOUBLE_EQ(c[9], 5);
  // Positions count from 1, so index 7 is position 8. The curve is height * exp(-((x - centre) /
  // width)^2) without a factor of 2 in the exponent: at a distance of one width it has fallen to
  // 1/e.
  EXPECT_DOUBLE_EQ(c[7], 5 * std::exp(-1.0));
  EXPECT_DOUBLE_EQ(c[11], 5 * std::exp(-1.0));
  EXPECT_EQ(CreateGaussianPeaks({{10, 2, 5}, {3, 1, -1}}, c), 0);
  // Position 3 is the centre of the second peak and 3.5 widths from the first, hence 3.5^2 =
  // 12.25. Peaks add up, while the earlier contents of the array are replaced.
  EXPECT_DOUBLE_EQ(c[2], -1 + 5 * std::exp(-12.25));
  TDoubleArray two(2, 7.0), none;
  EXPECT_EQ(CreateGaussianPeaks({{1, 1, 1}}, two), -2);
  // Both the array and the peak list are unusable here; the array is checked first, so the result
  // is -2 and not -1.
  EXPECT_EQ(CreateGaussianPeaks({}, two), -2);
  EXPECT_EQ(CreateGaussianPeaks({}, c), -1);
  EXPECT_EQ(two, TDoubleArray(2, 7.0));

  TDoubleArray s(9);
  EXPECT_EQ(CreateSigmoidArray(s, 2, 1, 4, 5), 0);
  // Position 5 is the midpoint, where the curve has reached its base 1 plus half of the height 4.
  // One position further the exponent is -2, the slope times the distance.
  EXPECT_DOUBLE_EQ(s[4], 3);
  EXPECT_DOUBLE_EQ(s[5], 1 + 4 / (1 + std::exp(-2.0)));
  EXPECT_DOUBLE_EQ(s[0], 1 + 4 / (1 + std::exp(8.0)));
  EXPECT_EQ(CreateSigmoidArray(two, 1, 0, 1, 1), -1);
  EXPECT_EQ(CreateSigmoidArray(none, 1, 0, 1, 1), -1);
  EXPECT_EQ(two, TDoubleArray(2, 7.0));
}

}  // namespace
