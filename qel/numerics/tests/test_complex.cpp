/*
 * Exercises the complex-number routines with exact small cases, extreme magnitudes and NaN, then
 * the rectangular-polar conversions against reference values. ExpectCpx checks a result after
 * narrowing both parts to double, while ExpectDivFault covers divisions that must be refused.
 * CpxNearZero is global state read by the comparison routines, so a test that changes it does so
 * in a scoped block and has it put back at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "qel/numerics/Qel_complex.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

namespace {

void ExpectCpx(const TComplex& z, Extended re, Extended im, Extended tol = 0) {
  EXPECT_NEAR(static_cast<double>(z.re), static_cast<double>(re), static_cast<double>(tol));
  EXPECT_NEAR(static_cast<double>(z.im), static_cast<double>(im), static_cast<double>(tol));
}

// Returning normally records a failure, and an exception other than EQELComplexError escapes and
// fails the test, so both the type and the text are pinned.
void ExpectDivFault(const TComplex& a, const TComplex& b) {
  try {
    CpxDiv(a, b);
    ADD_FAILURE() << "no error for (" << static_cast<double>(b.re) << ", " << static_cast<double>(b.im) << ")";
  } catch (const EQELComplexError& e) {
    EXPECT_EQ(e.Message(), "CpxDiv: division by zero");
  }
}

}  // namespace

TEST(Complex, StartValueAndConstants) {
  EXPECT_EQ(CpxNearZero, 1e-15L);
  EXPECT_TRUE(CpxIsEqual(COMPLEX_0, Cpx(0, 0)));
  EXPECT_TRUE(CpxIsEqual(COMPLEX_1, Cpx(1, 0)));
}

TEST(Complex, Arithmetic) {
  const TComplex z = Cpx(3, 4);
  EXPECT_EQ(CpxAbs(z), 5);
  EXPECT_EQ(CpxAbsSqr(z), 25);
  ExpectCpx(CpxAdd(z, Cpx(1, -6)), 4, -2);
  ExpectCpx(CpxSub(z, Cpx(1, -6)), 2, 10);
  ExpectCpx(CpxConj(z), 3, -4);
  ExpectCpx(CpxNeg(z), -3, -4);
  ExpectCpx(CpxMult(Cpx(0, 1), Cpx(0, 1)), -1, 0);
  // (1+2i)(3-4i) = 3 - 4i + 6i + 8 = 11 + 2i; dividing (11, 2) by (3, -4) below undoes it.
  ExpectCpx(CpxMult(Cpx(1, 2), Cpx(3, -4)), 11, 2);
  ExpectCpx(CpxDiv(Cpx(1, 0), Cpx(0, 1)), 0, -1);
  ExpectCpx(CpxDiv(Cpx(11, 2), Cpx(3, -4)), 1, 2);
  // Python: complex(1.5, -2.25) / complex(-0.75, 0.5)
  ExpectCpx(CpxDiv(Cpx(1.5, -2.25), Cpx(-0.75, 0.5)), -2.7692307692307696L, 1.153846153846154L, 1e-15L);
}

TEST(Complex, DivisionFaults) {
  ExpectDivFault(Cpx(1, 0), COMPLEX_0);
  ExpectDivFault(Cpx(0, 0), COMPLEX_0);
  ExpectDivFault(Cpx(1, 0), Cpx(1e-2500L, 1e-2500L));       // the squared modulus underflows to 0
  ExpectDivFault(Cpx(1e4930L, 0), Cpx(1e-5L, 0));            // the quotient overflows
  ExpectDivFault(Cpx(1, 1), Cpx(std::numeric_limits<Extended>::infinity(), 0));  // inf / inf
  // A NaN operand is no fault of the division: it propagates.
  const TComplex n = CpxDiv(Cpx(std::numeric_limits<Extended>::quiet_NaN(), 0), Cpx(2, 0));
  EXPECT_TRUE(std::isnan(n.re));
  ExpectCpx(CpxDiv(Cpx(1e-4000L, 0), Cpx(1e-2000L, 0)), 1e-2000L, 0, 1e-2010L);  // tiny but not zero
}

TEST(Complex, Comparisons) {
  EXPECT_TRUE(CpxIsEqual(Cpx(1, 2), Cpx(1, 2)));
  EXPECT_FALSE(CpxIsEqual(Cpx(1, 2), Cpx(1, 2.0000001L)));
  EXPECT_FALSE(CpxIsEqual(Cpx(std::numeric_limits<Extended>::quiet_NaN(), 0),
                          Cpx(std::numeric_limits<Extended>::quiet_NaN(), 0)));
  EXPECT_TRUE(CpxIsNearEqual(Cpx(1, 2), Cpx(1, 2 + 1e-16L)));
  EXPECT_TRUE(CpxIsNearEqual(Cpx(1, 0), Cpx(1 + 1e-16L, 0)));
  EXPECT_FALSE(CpxIsNearEqual(Cpx(1, 0), Cpx(1.1L, 0)));
  EXPECT_FALSE(CpxIsNearEqual(Cpx(0, 0), Cpx(0, CpxNearZero)));  // a difference equal to the tolerance
  EXPECT_TRUE(CpxIsZero(Cpx(1e-16L, -1e-16L)));
  EXPECT_FALSE(CpxIsZero(Cpx(0, 1e-15L)));
  const TComplex z = Cpx(1e-16L, 0);
  EXPECT_TRUE(CpxIsZero(z));
  EXPECT_EQ(z.re, 1e-16L);  // the argument stays as it was
  {
    TRestore keep(CpxNearZero, Extended{0});
    // Exact zero passes even at tolerance 0, whereas CpxIsNearEqual stays strict: a difference of
    // 0 is not below 0, so even identical values do not count as near.
    EXPECT_TRUE(CpxIsZero(COMPLEX_0));
    EXPECT_FALSE(CpxIsZero(Cpx(0, 1e-300L)));
    EXPECT_FALSE(CpxIsNearEqual(Cpx(1, 2), Cpx(1, 2)));
  }
  {
    TRestore keep(CpxNearZero, Extended{0.5});
    // The parts are compared separately: each differs by 0.4, below 0.5, although the modulus of
    // the difference is about 0.57.
    EXPECT_TRUE(CpxIsNearEqual(Cpx(1, 2), Cpx(1.4L, 1.6L)));
    EXPECT_TRUE(CpxIsZero(Cpx(-0.4L, 0.4L)));
  }
  // Shows that the guards have put the tolerance back on leaving their blocks.
  EXPECT_EQ(CpxNearZero, 1e-15L);
}

TEST(Complex, PolarForm) {
  const Extended pi = std::numbers::pi_v<Extended>;
  struct Case {
    TComplex z;
    Extended r, phi;
  };
  // Python cmath.polar
  const Case cases[] = {
      {Cpx(-1, 0), 1, pi},
      {Cpx(0, -2), 2, -pi / 2},
      {Cpx(3, -4), 5, -0.9272952180016122L},
      {Cpx(-0.5L, 1.25L), 1.346291201783626L, 1.9513027039072615L},
      {COMPLEX_0, 0, 0},
  };
  // The negative real axis gives +pi, the lower half plane gives negative angles, and zero, which
  // has no direction, gives angle 0.
  for (const Case& c : cases) {
    const TComplexPolar p = ConvertRectToPolar(c.z);
    EXPECT_NEAR(static_cast<double>(p.r), static_cast<double>(c.r), 1e-15);
    EXPECT_NEAR(static_cast<double>(p.phi), static_cast<double>(c.phi), 1e-15);
  }
  ExpectCpx(ConvertPolarToRect({2, pi / 2}), 0, 2, 1e-18L);
  ExpectCpx(ConvertPolarToRect({2.5L, 2}), -1.040367091367856L, 2.2732435670642044L, 1e-15L);
  // Doubles near 0.5 lie further apart than 1e-18, so the round trip must reproduce both parts
  // exactly once they are narrowed.
  const TComplex back = ConvertPolarToRect(ConvertRectToPolar(Cpx(-0.5L, 1.25L)));
  ExpectCpx(back, -0.5L, 1.25L, 1e-18L);
}
