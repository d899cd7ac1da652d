/*
 * Checks the scalar routines declared in Qel_math1.h against literal expected values: angles and
 * bins, byte order and bits, polynomials, plane geometry, integer functions, interpolation,
 * logarithms, clamping and exchanges. The tests share no state, so each can run alone or in any
 * order. Inputs mostly come from small case tables walked by a loop, with the failing input
 * streamed into the message where the loop would hide it. Results that must be exact use
 * EXPECT_EQ, while those that may carry rounding use a tolerance. For failing arguments several
 * tests pin the exception's message as well as its type.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "qel/numerics/Qel_math1.h"

using namespace qel;

namespace {
constexpr double Pi = std::numbers::pi;
}

TEST(Math1Scalar, AnglesModuloAndBins) {
  // Angles run counterclockwise from the positive x axis in 0 to 2 Pi, so (1, -1) gives 1.75 Pi
  // and not -0.25 Pi. The zero vector has no direction, yet it must answer 1.5 Pi.
  struct Case {
    double dx, dy, angle;
  };
  for (const Case& c : {Case{0, 0, 1.5 * Pi}, Case{-1, 0, Pi}, Case{1, -1, 1.75 * Pi}, Case{0, 2, Pi / 2},
                        Case{1, 1, Pi / 4}, Case{-1, -1, 1.25 * Pi}})
    EXPECT_DOUBLE_EQ(AngleToXAxis(c.dx, c.dy), c.angle) << c.dx << "," << c.dy;

  // The remainder keeps the sign of the dividend: -7.5 is -3 * 2 - 1.5, so the answer is -1.5 and
  // not 0.5.
  EXPECT_EQ(modr(-7.5, 2), -1.5);
  EXPECT_EQ(modr(7.5, 2), 1.5);
  double offset = 0;
  // The result is the lower edge of the bin holding the value, not the bin's number. With
  // reference 1 and width 2, (7.5 - 1) / 2 = 3.25 lies in bin 3, whose edge is 1 + 3 * 2 = 7, and
  // offset gets the remaining 0.5.
  EXPECT_EQ(HistoBinRef(7.5, 1, 2, offset), 7);
  EXPECT_EQ(offset, 0.5);
  // Below the reference the bin is found by rounding down, not toward zero, so the edge is -1 and
  // the offset stays positive.
  EXPECT_EQ(HistoBinRef(-0.5, 0, 1, offset), -1);
  EXPECT_EQ(offset, 0.5);

  // Both ends of the range are kept: 540 - 360 stops at 180, and -900 + 720 stops at -180. The two
  // are not folded into one value, so callers can meet either.
  EXPECT_EQ(CanonicalAngleDegrees(540), 180);
  EXPECT_EQ(CanonicalAngleDegrees(-190), 170);
  EXPECT_EQ(CanonicalAngleDegrees(190), -170);
  EXPECT_EQ(CanonicalAngleDegrees(-900), -180);
  EXPECT_DOUBLE_EQ(CanonicalAngleRadians(3 * Pi), Pi);
  EXPECT_DOUBLE_EQ(CanonicalAngleRadians(-1.5 * Pi), 0.5 * Pi);
}

TEST(Math1Scalar, ByteOrderAndBits) {
  EXPECT_EQ(ConvertEndian(int32_t{0x12345678}), 0x78563412);
  EXPECT_EQ(ConvertEndian(uint16_t{0xABCD}), 0xCDAB);
  EXPECT_EQ(ConvertEndian(ConvertEndian(3.25)), 3.25);
  EXPECT_EQ(ConvertEndian(ConvertEndian(-1.5f)), -1.5f);
  // Compared as bits because the swapped pattern is no longer a meaningful number. 1.0 is
  // 0x3FF0000000000000, and its bytes in reverse order read 0x000000000000F03F.
  EXPECT_EQ(std::bit_cast<uint64_t>(ConvertEndian(1.0)), 0x000000000000F03Full);

  // Zero passes as a power of two, as it does with the usual x & (x - 1) test. Callers that need a
  // nonzero size must check that themselves.
  EXPECT_TRUE(CheckPowerOfTwo(0));
  EXPECT_TRUE(CheckPowerOfTwo(1u << 31));
  EXPECT_FALSE(CheckPowerOfTwo(6));
  EXPECT_EQ(BitReversal(0x01), 0x80);
  // 0xB4 is 10110100, which read backwards is 00101101, or 0x2D.
  EXPECT_EQ(BitReversal(0xB4), 0x2D);
  // Bit numbers outside 0..7 give 0 instead of a wrapped shift; DecodeLong does the same outside
  // 0..31.
  EXPECT_EQ(DecodeBit(8), 0);
  EXPECT_EQ(DecodeBit(7), 128);
  EXPECT_EQ(DecodeBit(-1), 0);
  EXPECT_EQ(DecodeLong(31), INT32_MIN);
  EXPECT_EQ(DecodeLong(32), 0);
  // Zero has no set bit but still answers 31, the same as INT32_MIN does, so the result alone
  // cannot tell the two apart.
  EXPECT_EQ(EncodeLong(0), 31);
  EXPECT_EQ(EncodeLong(8), 3);
  EXPECT_EQ(EncodeLong(INT32_MIN), 31);
  EXPECT_EQ(CountBits(0xFF), 8);
  EXPECT_EQ(CountBits(0x29), 3);
  // The Gray code is n ^ (n >> 1): 2 ^ 1 = 3, and 0xFFFF ^ 0x7FFF = 0x8000.
  EXPECT_EQ(GrayCode(2), 3);
  EXPECT_EQ(GrayCode(0xFFFF), 0x8000);
}

TEST(Math1Scalar, SquashAndPolynomials) {
  for (double x : {-3.0, -0.4, 0.0, 0.25, 2.0}) EXPECT_NEAR(Squash(x, 0, 1, 1), std::tanh(x), 1e-15);
  // Far from the centre the curve must reach its limit exactly, not turn into NaN through an
  // overflowing exponential.
  EXPECT_EQ(Squash(500, 0, 1, 1), 1);
  EXPECT_EQ(Squash(-500, 0, 1, 1), -1);
  // The arguments after x are centre, slope at the centre and limit: 4 * tanh((3 - 1) * 2 / 4).
  // With 0, 1, 1 this reduces to the plain tanh above.
  EXPECT_NEAR(Squash(3, 1, 2, 4), 4 * std::tanh(2.0 / 4 * 2), 1e-15);

  // Coefficients start with the constant term: 1 - 2x + 3x² at x = 2 is 1 - 4 + 12 = 9. The order
  // may be lower than the array allows, and order 0 uses the constant alone.
  const std::vector<double> c{1, -2, 3};
  EXPECT_EQ(Polynomial(c, 2, 2), 9);
  EXPECT_EQ(Polynomial(c, 0, 2), 1);
  // The centre comes before x, so the polynomial is taken at 3 - 1 = 2 and gives 9 again; swapped
  // arguments would give 17.
  EXPECT_EQ(CenteredPolynomial(c, 2, 1, 3), 9);
  // Three coefficients allow orders 0 to 2, so these are the nearest invalid orders on either
  // side.
  for (int order : {-1, 3}) {
    try {
      Polynomial(c, order, 1);
      // FAIL returns from the test by itself and throws nothing by default, so the handler below
      // sees only what Polynomial raised.
      FAIL() << order;
    } catch (const EQELMath1Error& e) {
      EXPECT_EQ(e.Message(), "Polynomial: invalid order of polynomial");
    }
  }
  EXPECT_THROW(CenteredPolynomial(std::span<const double>(), 0, 0, 0), EQELMath1Error);
}

TEST(Math1Scalar, DistancesToRectsEllipsesAndSegments) {
  const TRect r(3, 4, 10, 10);
  EXPECT_EQ(DistFromRect(Point(0, 0), r), 5);
  // Points on the border, corners included, count as inside, the right and bottom edges too.
  for (TPoint p : {Point(3, 6), Point(10, 5), Point(5, 4), Point(5, 10), Point(3, 4), Point(10, 10), Point(6, 6)})
    EXPECT_EQ(DistFromRect(p, r), 0) << p.X << "," << p.Y;
  EXPECT_EQ(DistFromRect(Point(5, 1), r), 3);
  EXPECT_EQ(DistFromRect(Point(15, 7), r), 5);
  // Beyond a corner the distance goes to that corner: (13, 14) is 3 and 4 away from (10, 10),
  // hence 5.
  EXPECT_EQ(DistFromRect(Point(13, 14), r), 5);
  // Far-away points do not overflow the squares.
  EXPECT_EQ(DistFromRect(Point(-100000, -100000), r), 141426);
  // ... nor the int64 sum of squares: the distance clamps to the int32 range
  const TRect far(1100000000, 1100000000, 1200000000, 1200000000);
  // Each side is 2.2e9, so the squares add up to 9.68e18, above the int64 limit of about 9.22e18.
  EXPECT_EQ(DistFromRect(Point(-1100000000, -1100000000), far), 2147483647);
  // Both differences are 2^31 and their squares add up to exactly 2^63, one more than int64 can
  // hold.
  EXPECT_EQ(DistFromRect(Point(INT32_MIN, INT32_MIN), TRect(0, 0, INT32_MAX, INT32_MAX)), 2147483647);
  EXPECT_EQ(DistFromRect(Point(-1000000000, -1000000000), TRect(0, 0, 5, 5)), 1414213562);

  TPointDouble q{};
  EXPECT_EQ(DistFromEllipse({5, 0}, 0, 0, 2, 2, q), 3);
  EXPECT_EQ(q, (TPointDouble{2, 0}));
  // From the centre of the ellipse two points are equally near, (0, 1) and (0, -1); the one with
  // positive y must be reported.
  EXPECT_EQ(DistFromEllipse({0, 0}, 0, 0, 2, 1, q), 1);
  EXPECT_EQ(q, (TPointDouble{0, 1}));
  EXPECT_EQ(DistFromEllipse({2, 0}, 0, 0, 2, 1, q), 0);
  // Against a dense sampling of the ellipse.
  struct Case {
    // p is the query point, cx and cy the centre, a and b the half-axes along x and y; qx and qy
    // are the nearest point on the curve. The cases mix points inside and outside with wide and
    // tall ellipses.
    TPointDouble p;
    double cx, cy, a, b, dist, qx, qy;
  };
  for (const Case& c : {Case{{3, 2}, 1, -1, 4, 2, 1.226718317263823, 2.716488444196978, 0.806492971266304},
                        Case{{0.5, 0.2}, 0, 0, 1, 3, 0.49764462127418835, 0.9975063452556363, 0.21173053764794864},
                        Case{{-7, 1}, 0, 0, 2, 5, 5.028635496584113, -1.9796549941862094, 0.7113635849268616},
                        Case{{0.3, 0.1}, 0, 0, 3, 1, 0.8944293339949678, 0.33330574357032444, 0.9938090181665821}}) {
    EXPECT_NEAR(DistFromEllipse(c.p, c.cx, c.cy, c.a, c.b, q), c.dist, 1e-9);
    // The point gets a looser tolerance than the distance: near the minimum, a small slide along
    // the curve changes the distance only in second order.
    EXPECT_NEAR(q.X, c.qx, 1e-5);
    EXPECT_NEAR(q.Y, c.qy, 1e-5);
  }

  // 1 means the three points turn counterclockwise, -1 clockwise, and 0 that they lie on one line,
  // even when the third lies beyond the second.
  EXPECT_EQ(CcwTriangle({0, 0}, {1, 0}, {0, 1}), 1);
  EXPECT_EQ(CcwTriangle({0, 0}, {0, 1}, {1, 0}), -1);
  EXPECT_EQ(CcwTriangle({0, 0}, {1, 1}, {2, 2}), 0);
  EXPECT_TRUE(SegmentsIntersect({0, 0}, {2, 2}, {0, 2}, {2, 0}));
  EXPECT_TRUE(SegmentsIntersect({0, 0}, {1, 0}, {2, 0}, {3, 0}));  // collinear always counts
  EXPECT_FALSE(SegmentsIntersect({0, 0}, {1, 1}, {0, 1}, {0.4, 0.9}));
  EXPECT_TRUE(SegmentsIntersect({0, 0}, {2, 0}, {1, 0}, {1, 5}));  // touching

  EXPECT_EQ(DistanceToSegment({0, 1}, {-1, 0}, {1, 0}), 1);
  // The foot of the perpendicular falls before the segment's start, so the distance is to the end
  // point (-1, 0): 3 and 4 give 5.
  EXPECT_EQ(DistanceToSegment({-4, 4}, {-1, 0}, {1, 0}), 5);
  EXPECT_EQ(DistanceToSegment({4, 4}, {-1, 0}, {1, 0}), 5);
  // A segment of length zero is treated as a point; the projection must not divide by its length.
  EXPECT_EQ(DistanceToSegment({3, 4}, {0, 0}, {0, 0}), 5);
  EXPECT_EQ(EuclideanDistance(1, 2, 4, 6), 5);
  EXPECT_EQ(EuclideanDistance({1, 2}, {-2, -2}), 5);
  // Points far from 1: their distance, not inf or 0.
  EXPECT_DOUBLE_EQ(EuclideanDistance(3e200, 0, 0, 4e200), 5e200);
  EXPECT_DOUBLE_EQ(EuclideanDistance(0, 3e-200, 4e-200, 0), 5e-200);
}

TEST(Math1Scalar, IntegerFunctions) {
  struct Case {
    // The bounds may come in either order. A negative bound gives -2, even where the range crosses
    // zero, and a product too large for int64 gives -1. 20! still fits while 21!, the product of
    // 2..21, does not.
    int32_t m, n;
    int64_t product;
  };
  for (const Case& c : {Case{3, 5, 60}, Case{5, 3, 60}, Case{0, 5, 0}, Case{-1, 5, -2}, Case{1, 25, -1},
                        Case{1, 20, 2432902008176640000}, Case{7, 7, 7}, Case{2, 21, -1}})
    EXPECT_EQ(ProductConsecInts(c.m, c.n), c.product) << c.m << ".." << c.n;

  // The argument is the 1-based rank of the prime. The list ends at 46337, the last prime not
  // above the square root of the largest int32, which is enough for trial division in that range;
  // ranks outside 1..4792 give 0.
  EXPECT_EQ(ListOfPrimes(1), 2);
  EXPECT_EQ(ListOfPrimes(1000), 7919);
  EXPECT_EQ(ListOfPrimes(2500), 22307);
  EXPECT_EQ(ListOfPrimes(4792), 46337);
  EXPECT_EQ(ListOfPrimes(4793), 0);
  EXPECT_EQ(ListOfPrimes(0), 0);
  int64_t sum = 0;
  for (int i = 1; i <= 4792; ++i) sum += ListOfPrimes(i);
  EXPECT_EQ(sum, 104578593);  // a sieve's sum of the primes up to 46340

  // Numbers are judged by magnitude, and 0 and 1 count as prime here, so a caller wanting the
  // strict definition must exclude them.
  for (int32_t n : {0, 1, -1, 2, 3, -7, 2147483647}) EXPECT_TRUE(IsPrime(n)) << n;
  // 46337 * 46337 still fits int32 and has no smaller prime divisor, so it catches a trial
  // division that stops just short of the root.
  for (int32_t n : {4, 91, -91, 46337 * 46337 + 0, INT32_MIN, 2147483646}) EXPECT_FALSE(IsPrime(n)) << n;

  // Factors come in ascending order, repeated as often as they divide. What is left after trial
  // division must be appended too, or a large prime would return nothing.
  EXPECT_EQ(FindPrimeFactors(360), (TIntArray{2, 2, 2, 3, 3, 5}));
  EXPECT_EQ(FindPrimeFactors(2147483647), (TIntArray{2147483647}));
  EXPECT_EQ(FindPrimeFactors(2147483646), (TIntArray{2, 3, 3, 7, 11, 31, 151, 331}));
  EXPECT_EQ(FindPrimeFactors(46337 * 46337), (TIntArray{46337, 46337}));
  EXPECT_TRUE(FindPrimeFactors(1).empty());
  EXPECT_TRUE(FindPrimeFactors(-12).empty());
  EXPECT_EQ(FindPrimeFactors(1 << 30).size(), 30u);

  struct Frac {
    // n and d go in, rn and rd must come out. Signs stay where they were, and a zero on either
    // side leaves the pair unchanged. For INT32_MIN over itself the common divisor is 2^31, which
    // int32 cannot hold.
    int32_t n, d, rn, rd;
  };
  for (const Frac& f : {Frac{12, -18, 2, -3}, Frac{0, 5, 0, 5}, Frac{6, 0, 6, 0}, Frac{7, 13, 7, 13},
                        Frac{-100, -75, -4, -3}, Frac{INT32_MIN, INT32_MIN, -1, -1}, Frac{INT32_MIN, 6, -1073741824, 3}}) {
    int32_t n = f.n, d = f.d;
    CancelFraction(n, d);
    EXPECT_EQ(n, f.rn) << f.n << "/" << f.d;
    EXPECT_EQ(d, f.rd) << f.n << "/" << f.d;
  }

  // Zero counts as positive, so the result is never 0.
  EXPECT_EQ(Signum(0), 1);
  EXPECT_EQ(Signum(-0.1), -1);
  EXPECT_EQ(IntPos(2.5), 3);
  EXPECT_EQ(IntPos(-2.5), -2);
  EXPECT_EQ(IntPos(3), 3);
  EXPECT_EQ(IntNeg(-2.5), -3);
  EXPECT_EQ(IntNeg(2.5), 2);
  EXPECT_EQ(IntNeg(-3), -3);
  // Values beyond int32 clamp to its ends, since converting them directly would be undefined.
  EXPECT_EQ(IntPos(1e300), INT32_MAX);
  EXPECT_EQ(IntNeg(-1e300), INT32_MIN);

  EXPECT_EQ(Factorial(0), 1);
  EXPECT_EQ(Factorial(1), 1);
  // Without its factors of two 25! still needs 62 significant bits, more than the 53 of a double,
  // hence the L suffix.
  EXPECT_EQ(Factorial(25), 15511210043330985984000000.0L);
  EXPECT_TRUE(std::isfinite(static_cast<double>(Factorial(170))));
  // 1000! is far beyond a double, so the logarithm is taken first and only then narrowed. 1000 is
  // also the largest argument accepted.
  EXPECT_NEAR(static_cast<double>(std::log(Factorial(1000))), 5912.128178488163, 1e-9);
  try {
    Factorial(1001);
    FAIL();
  } catch (const EQELMath1Error& e) {
    EXPECT_EQ(e.Message(), "Factorial: argument too big");
  }
  try {
    Factorial(-1);
    FAIL();
  } catch (const EQELMath1Error& e) {
    EXPECT_EQ(e.Message(), "Factorial: negative argument");
  }
}

TEST(Math1Scalar, Interpolation) {
  // The first inner array holds the x values and the second the y values, so table[0] is a column
  // and not a row.
  const TDouble2DArray table{{0, 1, 2}, {0, 10, 20}};
  EXPECT_EQ(InterpolXYTable(0.5, table, false), 5);
  EXPECT_EQ(InterpolXYTable(2, table, false), 20);
  EXPECT_EQ(InterpolXYTable(0, table, false), 0);
  // Outside the x range the flag decides: false gives 0, true extends the outermost segment, here
  // by 10 for each unit.
  EXPECT_EQ(InterpolXYTable(3, table, false), 0);
  EXPECT_EQ(InterpolXYTable(3, table, true), 30);
  EXPECT_EQ(InterpolXYTable(-1, table, true), -10);
  const TDouble2DArray descending{{2, 1, 0}, {20, 15, 0}};
  EXPECT_EQ(InterpolXYTable(0.5, descending, false), 7.5);
  EXPECT_EQ(InterpolXYTable(1, descending, false), 15);
  EXPECT_EQ(InterpolXYTable(1.5, descending, false), 17.5);
  // Descending x values work the same way: beyond 2 the slope between 1 and 2 is 5, giving 25, and
  // below 0 the slope is 15, giving -15.
  EXPECT_EQ(InterpolXYTable(3, descending, true), 25);
  EXPECT_EQ(InterpolXYTable(-1, descending, true), -15);
  // Pivots hit exactly give their ordinate even where rounding would not.
  const TDouble2DArray awkward{{0.1, 0.7, 1.3}, {0.3, 0.9, 2.9}};
  EXPECT_EQ(InterpolXYTable(0.7, awkward, false), 0.9);

  // Turns a call into its error text, so one EXPECT_EQ covers the throw, the type and the message;
  // a call that does not throw yields "no error".
  const auto message = [](auto&& f) {
    try {
      f();
    } catch (const EQELMath1Error& e) {
      return e.Message();
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([] { InterpolXYTable(1, TDouble2DArray{{0}, {1}}, false); }),
            "InterpolXYTable: pivot array must contain at least 2 rows");
  EXPECT_EQ(message([] { InterpolXYTable(1, TDouble2DArray{}, false); }),
            "InterpolXYTable: pivot array must contain at least 2 rows");
  EXPECT_EQ(message([] { InterpolXYTable(1, TDouble2DArray{{0, 1}, {1, 2}, {3, 4}}, false); }),
            "InterpolXYTable: pivot array must contain 2 columns");
  // With columns of unequal length the shorter one sets the number of rows.
  EXPECT_EQ(message([] { InterpolXYTable(1, TDouble2DArray{{0, 1, 2}, {1}}, false); }),
            "InterpolXYTable: pivot array must contain at least 2 rows");

  // The values are spread evenly over the given range, so 10..20 puts them at 10, 15 and 20.
  // Unlike InterpolXYTable there is no flag: arguments outside the range are extrapolated.
  const TDoubleArray values{0, 10, 20};
  EXPECT_EQ(InterpolTable(15, 10, 20, values), 10);
  EXPECT_EQ(InterpolTable(20, 10, 20, values), 20);
  EXPECT_EQ(InterpolTable(25, 10, 20, values), 30);
  EXPECT_EQ(InterpolTable(5, 10, 20, values), -10);
  EXPECT_EQ(InterpolTable(15, 20, 10, values), 10);
  EXPECT_EQ(InterpolTable(12.5, 10, 20, values), 5);
  EXPECT_EQ(InterpolTable(12.5, 10, 20, TIntArray{0, 10, 20}), 5);
  EXPECT_EQ(message([] { InterpolTable(1, 0, 1, TDoubleArray{1}); }),
            "InterpolTable: pivot array must contain at least 2 values");
  EXPECT_EQ(message([] { InterpolTable(1, 2, 2, TIntArray{1, 2}); }),
            "InterpolTable: specified range of pivot array is zero");

  // The first fraction chooses between the pairs (first two, last two) and the second moves within
  // a pair, as the two corner cases below show.
  EXPECT_EQ(InterpolZofXYRect(0, 10, 20, 30, 0.5, 0.5), 15);
  EXPECT_EQ(InterpolZofXYRect(1, 2, 3, 4, 0, 1), 2);
  EXPECT_EQ(InterpolZofXYRect(1, 2, 3, 4, 1, 0), 3);
}

TEST(Math1Scalar, LogarithmsAreExactAtPowers) {
  for (int k = -307; k <= 308; ++k) {
    // The text is parsed because strtod gives the double nearest to 10^k, while a computed power
    // could be off in the last bit and spoil the exact comparison.
    const std::string text = "1e" + std::to_string(k);
    EXPECT_EQ(lg(std::strtod(text.c_str(), nullptr)), k) << text;
  }
  // The range starts at 2^-1074, the smallest denormal, so exactness must hold without a
  // normalised mantissa.
  for (int k = -1074; k <= 1023; ++k) EXPECT_EQ(ld(std::ldexp(1.0, k)), k);
  EXPECT_NEAR(lg(2), 0.30102999566398120, 1e-16);
  EXPECT_NEAR(ld(10), 3.3219280948873622, 1e-15);
  for (double x : {0.0, -1.0}) {
    try {
      lg(x);
      FAIL();
    } catch (const EMathError& e) {
      EXPECT_EQ(e.Message(), "logarithm: invalid argument");
    }
    EXPECT_THROW(ld(x), EMathError);
  }
  EXPECT_NEAR(math1::sinh(1.3), 1.698382437292616, 1e-15);
  EXPECT_NEAR(math1::cosh(-2.1), 4.144313170410316, 1e-14);
  EXPECT_NEAR(tgh(0.7), 0.6043677771171636, 1e-15);
  EXPECT_NEAR(tg(Pi / 4), 1, 1e-15);
  EXPECT_NEAR(cot(Pi / 4), 1, 1e-15);
  try {
    cot(0);
    FAIL();
  } catch (const EMathError& e) {
    EXPECT_EQ(e.Message(), "cotangens overflow");
  }
}

TEST(Math1Scalar, BoundsAndClamping) {
  // The two bounds may be given in either order and belong to the range. The optional last
  // argument widens it at both ends, here to 0.5..3.5.
  EXPECT_TRUE(WithinBounds(2, 3, 1));
  EXPECT_TRUE(WithinBounds(3, 3, 1));
  EXPECT_FALSE(WithinBounds(3.5, 3, 1));
  EXPECT_TRUE(WithinBounds(3.5, 3, 1, 0.5));
  EXPECT_FALSE(WithinBounds(0.4, 3, 1, 0.5));
  EXPECT_EQ(ConfineValue(5.0, 3, 1), 3.0);
  EXPECT_EQ(ConfineValue(-5.0f, 3, 1), 1.0f);
  EXPECT_EQ(ConfineValue(2, 1, 3), 2);
  EXPECT_EQ(ConfineValue(9, 3, 1), 3);

  // The corners are given high to low on purpose; the routines must accept either order.
  const TRectDouble r(10, 5, 0, 0);
  EXPECT_TRUE(WithinRect({10, 0}, r));
  EXPECT_FALSE(WithinRect({10.1, 0}, r));
  TPointDouble p{12, 2};
  // The result tells whether the point was moved, so a second call on the confined point returns
  // false.
  EXPECT_TRUE(ConfinePointToRect(p, r));
  EXPECT_EQ(p, (TPointDouble{10, 2}));
  EXPECT_FALSE(ConfinePointToRect(p, r));
  p = {-1, 7};
  EXPECT_TRUE(ConfinePointToRect(p, r));
  EXPECT_EQ(p, (TPointDouble{0, 5}));
  // a NaN coordinate is left alone, which is no change
  p = {std::nan(""), 3};
  EXPECT_FALSE(ConfinePointToRect(p, r));
  EXPECT_TRUE(std::isnan(p.X));
  p = {std::nan(""), 9};
  EXPECT_TRUE(ConfinePointToRect(p, r));
  EXPECT_EQ(p.Y, 5);
}

TEST(Math1Scalar, ExChangeFamily) {
  int32_t a = 1, b = 2;
  ExChange(a, b);
  EXPECT_EQ(a, 2);
  std::string s = "left", t = "right";
  ExChange(s, t);
  EXPECT_EQ(s, "right");
  EXPECT_EQ(t, "left");
  Extended x = 1.5L, y = -2.25L;
  ExChange(x, y);
  EXPECT_EQ(x, -2.25L);
  char c = 'a', d = 'b';
  ExChange(c, d);
  EXPECT_EQ(c, 'b');
  uint8_t block1[5] = {1, 2, 3, 4, 5}, block2[5] = {9, 8, 7, 6, 5};
  // The count limits the exchange to the first three bytes; index 3 must keep its own value on
  // both sides.
  ExChange(block1, block2, 3);
  EXPECT_EQ(block1[0], 9);
  EXPECT_EQ(block1[3], 4);
  EXPECT_EQ(block2[2], 3);
  EXPECT_EQ(block2[3], 6);
}
