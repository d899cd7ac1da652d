/*
 * Checks kernel convolution, pseudo-inverse, Mahalanobis distance, image correlation and
 * parenthesis counting against stored reference arrays, hand-made values and slow direct formulas.
 * The convolution tests feed seeded random data to the library and compare it bit for bit with the
 * four-loop reference, on the default path and with the portable kernels forced. Matrix tests go
 * through a largest-difference helper that also rejects unequal sizes. Refusal tests first put a
 * known value into the output, then check both the error code and that the value is still there.
 * The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/tests/Math2FilterTestUtil.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;
using namespace qel::test;

namespace {

// The definition, four loops with every index clamped (a ragged column to
// its own length, an empty one reading 0).
TDouble2DArray Reference(const TDouble2DArray& k, const TDouble2DArray& d) {
  // The kernel is not mirrored: k[p][q] weighs the cell at offset (p - h, q - h). With K = 3, h is
  // 1 and the offsets run from -1 to 1.
  const int32_t K = static_cast<int32_t>(k.size()), h = K / 2, nx = static_cast<int32_t>(d.size());
  TDouble2DArray r(d.size());
  for (int32_t x = 0; x < nx; ++x) {
    r[x].resize(d[x].size());
    for (int32_t y = 0; y < static_cast<int32_t>(d[x].size()); ++y) {
      double s = 0;
      for (int32_t p = 0; p < K; ++p)
        for (int32_t q = 0; q < K; ++q) {
          // At x = 0, p = 0 and h = 1 the index -1 becomes 0, so the border column is repeated
          // outward. The upper bound is valid because the loop body runs only when nx is at least
          // 1.
          const auto& col = d[std::clamp(x + p - h, 0, nx - 1)];
          const int32_t len = static_cast<int32_t>(col.size());
          // The length test must come before the clamp, whose upper bound would be -1 for an empty
          // column. The summation order, p outside and q inside, matters too: callers compare with
          // EXPECT_EQ, and another order could round differently.
          s += (len ? col[std::clamp(y + q - h, 0, len - 1)] : 0.0) * k[p][q];
        }
      r[x][y] = s;
    }
  }
  return r;
}

// A fixed seed makes a failure repeatable. Tests use different seeds for data and kernel so that
// the two are not copies of one sequence.
TDouble2DArray Random(size_t nx, size_t ny, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-10, 10);
  TDouble2DArray a(nx, TDoubleArray(ny));
  for (auto& c : a)
    for (double& v : c) v = u(gen);
  return a;
}

// The identity kernel must return the data unchanged, and a refused kernel must leave the result
// as it was.
TEST(Math2Convolve, KernelShapes) {
  const TDouble2DArray data = Random(6, 5, 1), sentinel{{42}};
  const TDouble2DArray id{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}};
  TDouble2DArray r;
  EXPECT_EQ(KernelConvolve(id, data, r, nullptr), 0);
  EXPECT_EQ(r, data);

  struct Case {
    TDouble2DArray k;
    int32_t code;
  };
  // The codes show an order of checks: fewer than 3 columns gives -3, even for size 2, then an
  // even size gives -2, then a row whose length differs from the size gives -1. The 4 by 3 kernel
  // breaks two rules and reports -2.
  const Case cases[] = {
      {TDouble2DArray(2, TDoubleArray(2)), -3},
      {TDouble2DArray(4, TDoubleArray(4)), -2},
      {TDouble2DArray(3, TDoubleArray(4)), -1},
      {TDouble2DArray(4, TDoubleArray(3)), -2},
      {{{1, 1, 1}, {1, 1}, {1, 1, 1}}, -1},  // a short row after the first
      {TDouble2DArray{}, -3},
      {TDouble2DArray(1, TDoubleArray(1)), -3},
  };
  for (const Case& c : cases) {
    r = sentinel;
    EXPECT_EQ(KernelConvolve(c.k, data, r, nullptr), c.code) << c.k.size();
    EXPECT_EQ(r, sentinel);
  }
  // Empty data gives an empty result.
  EXPECT_EQ(KernelConvolve(id, {}, r, nullptr), 0);
  // r still held the sentinel from the last refused case, so this also shows that a successful
  // call on empty data clears old contents.
  EXPECT_TRUE(r.empty());
}

TEST(Math2Convolve, EqualsNdimageCorrelateNearest) {
  const TDouble2DArray data = RefArray("convdata"), small = RefArray("convsmall");
  // The first pass uses whatever path the library picks by itself, the second the portable one;
  // both must equal the stored arrays exactly.
  for (bool portable : {false, true}) {
    // The pointer keeps the guard alive to the end of this pass. A plain local inside the if would
    // be destroyed before the first convolution.
    std::unique_ptr<TForcePortableKernels> force;
    if (portable) force = std::make_unique<TForcePortableKernels>();
    TDouble2DArray r;
    ASSERT_EQ(KernelConvolve(RefArray("k3"), data, r, nullptr), 0);
    EXPECT_EQ(r, RefArray("conv3"));
    ASSERT_EQ(KernelConvolve(RefArray("k5"), data, r, nullptr), 0);
    EXPECT_EQ(r, RefArray("conv5"));
    ASSERT_EQ(KernelConvolve(RefArray("k5"), small, r, nullptr), 0);
    EXPECT_EQ(r, RefArray("conv5small"));
  }
}

// Real-valued data: the vector rows, the portable rows and the four loops
// give the same bits (same order of the sums, no contraction).
TEST(Math2Convolve, VectorAndPortablePathsAgree) {
  // With 53 rows the cells that need no clamping number 51, 47 and 45 per column. These are odd,
  // so vectors of two or more doubles cannot cover them without a remainder.
  for (size_t K : {3u, 7u, 9u}) {
    const TDouble2DArray data = Random(41, 53, 3), kernel = Random(K, K, 4);
    TDouble2DArray fast, plain;
    ASSERT_EQ(KernelConvolve(kernel, data, fast, nullptr), 0);
    {
      // The guard ends with this block, so the next kernel size starts on the default path again.
      TForcePortableKernels force;
      ASSERT_EQ(KernelConvolve(kernel, data, plain, nullptr), 0);
    }
    EXPECT_EQ(fast, plain);
    EXPECT_EQ(fast, Reference(kernel, data));
  }
}

TEST(Math2Convolve, RaggedDataStaysInside) {
  // Columns 2, 4 and 6 become short, empty and long. With h = 2, the result at column 3, row 8
  // reads column 2 at row 2, its last, and takes 0 from column 4.
  TDouble2DArray data = Random(7, 9, 5);
  data[2].resize(3);
  data[4].clear();
  data[6].resize(12, 1.5);
  const TDouble2DArray kernel = Random(5, 5, 6);
  TDouble2DArray r;
  ASSERT_EQ(KernelConvolve(kernel, data, r, nullptr), 0);
  EXPECT_EQ(r, Reference(kernel, data));
  // The result keeps the shape of each data column, so an empty one stays empty and the long one
  // keeps its 12 rows.
  ASSERT_EQ(r[4].size(), 0u);
  ASSERT_EQ(r[6].size(), 12u);
}

TEST(Math2Convolve, Progress) {
  const TDouble2DArray data = Random(30, 25, 7), k(3, TDoubleArray(3, 1.0));
  std::vector<int32_t> seen;
  TDouble2DArray r;
  KernelConvolve(k, data, r, [&](TObject* Sender, int32_t p) {
    EXPECT_EQ(Sender, nullptr);
    seen.push_back(p);
  });
  // step = 27 * 22 div 100 = 5; 28 * 23 interior cells.
  ASSERT_EQ(seen.size(), size_t(28 * 23 / 5));
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], int32_t(i + 1));
  seen.clear();
  // Data of 2 by 2 has no cell where a 3 by 3 kernel fits entirely, so no progress is reported.
  KernelConvolve(k, Random(2, 2, 8), r, [&](TObject*, int32_t p) { seen.push_back(p); });
  EXPECT_TRUE(seen.empty());
}

TEST(Math2Convolve, CompassAndKirsch) {
  const TDouble2DArray flat(8, TDoubleArray(6, 3.25)), data = Random(8, 6, 9);
  TDouble2DArray r;
  // Zero on constant data means that the weights of each direction add up to zero. The value 3.25
  // is exact in binary, so products with small integer weights add without rounding and exact
  // equality can be asked for.
  for (int32_t dir = 0; dir < 8; ++dir) {
    ASSERT_EQ(ApplyCompassKernel(dir, flat, r, nullptr), 0);
    EXPECT_EQ(r, TDouble2DArray(8, TDoubleArray(6, 0.0)));
    ASSERT_EQ(ApplyKirschKernel(dir, flat, r, nullptr), 0);
    EXPECT_EQ(r, TDouble2DArray(8, TDoubleArray(6, 0.0)));
  }
  TDouble2DArray k(3, TDoubleArray(3));
  // The table is copied into the array type that Reference takes, with the same index order: p
  // along x, q along y.
  for (size_t p = 0; p < 3; ++p)
    for (size_t q = 0; q < 3; ++q) k[p][q] = KirschKernels[5][p][q];
  ASSERT_EQ(ApplyKirschKernel(5, data, r, nullptr), 0);
  EXPECT_EQ(r, Reference(k, data));
  EXPECT_EQ(KirschKernels[5][1][2], 5);
  EXPECT_EQ(CompassKernels[2][0][2], -1);
  // Directions run from 0 to 7. Both neighbours of that range, 8 and -1, must be refused without
  // touching r.
  r = flat;
  EXPECT_EQ(ApplyKirschKernel(8, data, r, nullptr), -1);
  EXPECT_EQ(ApplyCompassKernel(-1, data, r, nullptr), -1);
  EXPECT_EQ(r, flat);
}

TEST(Math2Convolve, Gauss2D) {
  TDouble2DArray k(3, TDoubleArray(3, -1.0));
  // The first two arguments are the centre, counted from 1, so (2, 2) is k[1][1]. The next two are
  // width and height.
  EXPECT_EQ(Gauss2D(2, 2, 1, 1, k), 0);
  const double e1 = std::exp(-1.0), e2 = std::exp(-2.0);
  EXPECT_EQ(k, (TDouble2DArray{{e2, e1, e2}, {e1, 1, e1}, {e2, e1, e2}}));
  // Each row up to its own length; the size stays.
  TDouble2DArray ragged{{0, 0, 0}, {0}};
  // The exponent is minus squared distance over squared width, with no factor 2: one step at width
  // 2 gives exp(-1/4), two steps exp(-4/4), both times the height 3.
  EXPECT_EQ(Gauss2D(1, 1, 2, 3, ragged), 0);
  EXPECT_EQ(ragged, (TDouble2DArray{{3, 3 * std::exp(-0.25), 3 * std::exp(-1.0)}, {3 * std::exp(-0.25)}}));

  TDouble2DArray small(1, TDoubleArray(5, 7.0)), narrow(3, TDoubleArray(1, 7.0));
  EXPECT_EQ(Gauss2D(1, 1, 0, 1, k), -1);
  EXPECT_EQ(Gauss2D(1, 1, NAN, 1, k), -1);
  // Width 0 alone gives -1, but here the array has a single row and the answer is -2, so the size
  // is checked first. The ragged array above passes although its second row has one cell.
  EXPECT_EQ(Gauss2D(1, 1, 0, 1, small), -2);
  EXPECT_EQ(Gauss2D(1, 1, 1, 1, narrow), -2);
  EXPECT_EQ(small, TDouble2DArray(1, TDoubleArray(5, 7.0)));
  EXPECT_EQ(narrow, TDouble2DArray(3, TDoubleArray(1, 7.0)));
}

// ---- matrix utilities ----

double MaxDiff(const TMatrix& a, const TMatrix& b) {
  // A size mismatch returns a value far above the tolerances used here, so the caller's EXPECT_LT
  // fails instead of reading outside the smaller matrix.
  if (a.NrOfColumns() != b.NrOfColumns() || a.NrOfRows() != b.NrOfRows()) return 1e300;
  double d = 0;
  for (int32_t c = 1; c <= a.NrOfColumns(); ++c)
    for (int32_t r = 1; r <= a.NrOfRows(); ++r) d = std::max(d, std::fabs(a.GetVal(c, r) - b.GetVal(c, r)));
  return d;
}

TEST(Math2PseudoInverse, MatchesNumpy) {
  for (const std::string key : {"p1", "p2", "p3"}) {
    TMatrix a(nullptr), want(nullptr), got(nullptr);
    RefMatrix(key, a);
    RefMatrix(key + "inv", want);
    ASSERT_TRUE(PseudoInverse(&a, &got, key == "p3" ? 1e-9 : 0)) << key;
    // The limit is absolute for an inverse of norm up to 1 and grows with the norm above that,
    // since rounding errors scale with the entries.
    EXPECT_LT(MaxDiff(got, want), 1e-12 * std::max(1.0, want.Norm(ntSpectral))) << key;
  }
}

TEST(Math2PseudoInverse, InverseAndLeftInverse) {
  TMatrix a(nullptr), p(nullptr), prod(nullptr), inv(nullptr);
  a.Resize(3, 3);
  const double v[3][3] = {{4, -2, 1}, {3, 6, -4}, {2, 1, 8}};
  // The table is written row by row, while SetVal takes the column first and counts from 1.
  for (int32_t r = 1; r <= 3; ++r)
    for (int32_t c = 1; c <= 3; ++c) a.SetVal(c, r, v[r - 1][c - 1]);
  ASSERT_TRUE(PseudoInverse(&a, &p, -1));  // a negative tolerance counts as 0
  // Invert works in place, so it gets a copy; a is needed again below for the null output check.
  inv.Assign(&a);
  ASSERT_TRUE(inv.Invert());
  EXPECT_LT(MaxDiff(p, inv), 1e-14);

  // 3 rows x 2 columns of full column rank: P (2 x 3) with P A = I.
  TMatrix b(nullptr);
  b.Resize(2, 3);
  const double w[3][2] = {{1, 2}, {3, -1}, {0, 5}};
  for (int32_t r = 1; r <= 3; ++r)
    for (int32_t c = 1; c <= 2; ++c) b.SetVal(c, r, w[r - 1][c - 1]);
  ASSERT_TRUE(PseudoInverse(&b, &p, 0));
  EXPECT_EQ(p.NrOfColumns(), 3);
  EXPECT_EQ(p.NrOfRows(), 2);
  ASSERT_TRUE(p.Multiply(&b, &prod));
  for (int32_t r = 1; r <= 2; ++r)
    for (int32_t c = 1; c <= 2; ++c) EXPECT_NEAR(prod.GetVal(c, r), r == c ? 1 : 0, 1e-14);

  // Refusals leave PInv alone.
  b.SetVal(1, 2, NAN);
  // The 1 by 1 matrix holding 9 is a marker: a refused call must change neither its size nor its
  // value.
  p.Resize(1, 1);
  p.SetVal(1, 1, 9);
  EXPECT_FALSE(PseudoInverse(&b, &p, 0));
  EXPECT_FALSE(PseudoInverse(nullptr, &p, 0));
  EXPECT_FALSE(PseudoInverse(&a, nullptr, 0));
  EXPECT_EQ(p.NrOfColumns(), 1);
  EXPECT_EQ(p.GetVal(1, 1), 9);
}

TEST(Math2Mahalanobis, ValuesAndErrors) {
  TVector x(nullptr), y(nullptr);
  TMatrix vi(nullptr);
  Fill(x, Ref("mx"));
  Fill(y, Ref("my"));
  RefMatrix("invcov", vi);
  EXPECT_NEAR(MahalanobisDistance(&x, &y, &vi), Ref("mahal")[0], 1e-14);

  TMatrix id(nullptr);
  id.Resize(4, 4);
  // Only the diagonal is written, so the comparison relies on Resize leaving zeros elsewhere. With
  // the identity the distance becomes the Euclidean one.
  for (int32_t i = 1; i <= 4; ++i) id.SetVal(i, i, 1);
  EXPECT_DOUBLE_EQ(MahalanobisDistance(&x, &y, &id), x.EuclideanDistance(&y));

  // Runs a call and hands back its error text. A call that throws nothing reaches the last return,
  // which matches none of the expected messages; other exception types pass through and fail the
  // test.
  auto text = [](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const EQELVectorError& e) {
      return e.Message();
    }
    return "";
  };
  const std::string p = "MahalanobisDistance: ";
  TVector three(nullptr);
  Fill(three, {1, 2, 3});
  TMatrix rect(nullptr), big(nullptr), neg(nullptr);
  // Resize takes columns, then rows. The matrix is not square, yet together with the short vector
  // the vector message must win, which fixes the order of checks.
  rect.Resize(4, 3);
  big.Resize(5, 5);
  neg.Assign(&id);
  neg.SetVal(2, 2, -1);
  EXPECT_EQ(text([&] { MahalanobisDistance(&x, nullptr, &id); }), p + "vector or matrix is undefined");
  EXPECT_EQ(text([&] { MahalanobisDistance(&x, &three, &rect); }), p + "dimensions of vectors do not match");
  EXPECT_EQ(text([&] { MahalanobisDistance(&x, &y, &rect); }), p + "inverse covariance matrix is not quadratric");
  EXPECT_EQ(text([&] { MahalanobisDistance(&x, &y, &big); }),
            p + "dimension of vectors and inverse covariance matrix do not match");
  // The difference (0, 1, 0, 0) picks out the diagonal entry -1, so the quadratic form is -1 and
  // has no real root.
  Fill(x, {0, 1, 0, 0});
  Fill(y, {0, 0, 0, 0});
  EXPECT_EQ(text([&] { MahalanobisDistance(&x, &y, &neg); }),
            p + "the inverse covariance matrix must be symmetric and positive definite");
}

// ---- image correlation ----

TEST(Math2ImgCorrelation, ChannelsAndAreas) {
  TBitmap a(20, 12), b(20, 12);
  std::mt19937 gen(11);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const TColor c = gen() & 0xFFFFFF;
      a.SetPixel(x, y, c);
      // Inversion turns a channel value v into 255 - v, and lightness likewise, which is why both
      // correlations below are -1.
      b.SetPixel(x, y, c ^ 0xFFFFFF);  // every channel inverted
    }
  // Both corners belong to the area: columns 2 to 9 and rows 1 to 6 make 48 pixels.
  const TRect area(2, 1, 9, 6);
  for (TImgCompareMode m : {icmRed, icmBlue, icmGreen, icmHue, icmLightness, icmSaturation, icmGrayValues})
    EXPECT_DOUBLE_EQ(CalcImgCorrelation(&a, &a, area, area, m), 1.0) << int(m);
  EXPECT_NEAR(CalcImgCorrelation(&a, &b, area, area, icmRed), -1.0, 1e-14);
  EXPECT_NEAR(CalcImgCorrelation(&a, &b, area, area, icmLightness), -1.0, 1e-14);

  // Each channel is its own byte of the colour (red the low byte).
  TBitmap p(16, 1), q(16, 1);
  for (int32_t x = 0; x < 16; ++x) {
    // The largest value is 15 * 15 = 225, so it stays within one byte and cannot spill into the
    // neighbouring channel. Green is constant, has no spread and must give 0.
    const uint32_t i = static_cast<uint32_t>(x * x);
    p.SetPixel(x, 0, i | 0x4000 | (i << 16));
    q.SetPixel(x, 0, i | 0x4000 | ((255 - i) << 16));
  }
  const TRect line(0, 0, 15, 0);
  EXPECT_DOUBLE_EQ(CalcImgCorrelation(&p, &q, line, line, icmRed), 1.0);
  EXPECT_DOUBLE_EQ(CalcImgCorrelation(&p, &q, line, line, icmBlue), -1.0);
  EXPECT_EQ(CalcImgCorrelation(&p, &q, line, line, icmGreen), 0.0);

  // A shifted area against Pearson's r of the green bytes by hand.
  const TRect other(10, 5, 17, 10);
  std::vector<double> u, v;
  for (int32_t x = 2; x <= 9; ++x)
    for (int32_t y = 1; y <= 6; ++y) {
      // The second area is the first moved by 8 columns and 4 rows; shifting by 8 bits takes the
      // green byte.
      u.push_back((a.GetPixel(x, y) >> 8) & 0xFF);
      v.push_back((a.GetPixel(x + 8, y + 4) >> 8) & 0xFF);
    }
  TVector uv(nullptr), vv(nullptr);
  Fill(uv, u);
  Fill(vv, v);
  EXPECT_NEAR(CalcImgCorrelation(&a, &a, area, other, icmGreen), uv.PearsonCorrCoeff(&vv), 1e-14);

  // Fewer than 3 pixels or no spread: 0.  Reversed areas hold no pixel.
  EXPECT_EQ(CalcImgCorrelation(&a, &a, TRect(0, 0, 1, 0), TRect(3, 3, 4, 3), icmRed), 0);
  TBitmap flat(5, 5);
  EXPECT_EQ(CalcImgCorrelation(&flat, &a, TRect(0, 0, 4, 4), TRect(0, 0, 4, 4), icmRed), 0);
  EXPECT_EQ(CalcImgCorrelation(&a, &a, TRect(5, 5, 2, 2), TRect(5, 5, 2, 2), icmRed), 0);

  auto text = [](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const EQELMath2Error& e) {
      return e.Message();
    }
    return "";
  };
  EXPECT_EQ(text([&] { CalcImgCorrelation(&a, &a, TRect(0, 0, 5, 5), TRect(0, 0, 5, 6), icmRed); }),
            "image ranges to compare are not of equal size");
  EXPECT_EQ(text([&] { CalcImgCorrelation(&a, &a, TRect(0, 0, 5, 5), TRect(1, 0, 5, 5), icmRed); }),
            "image ranges to compare are not of equal size");
  // The bitmap has columns 0 to 19, so a right edge of 20 is one too far. Both areas are 6 by 6,
  // which keeps the size check from firing first.
  EXPECT_EQ(text([&] { CalcImgCorrelation(&a, &a, TRect(15, 0, 20, 5), TRect(0, 0, 5, 5), icmRed); }),
            "image ranges exceed the bitmap");
  EXPECT_EQ(text([&] { CalcImgCorrelation(&a, &a, TRect(0, 0, 5, 5), TRect(-1, 0, 4, 5), icmRed); }),
            "image ranges exceed the bitmap");
  EXPECT_EQ(text([&] { CalcImgCorrelation(&a, nullptr, area, area, icmRed); }), "image ranges exceed the bitmap");
}

TEST(Math2Parentheses, Balance) {
  const std::pair<const char*, int32_t> cases[] = {
      {"(a+b)*(c", 1}, {"a)+(b", -2}, {"", 0}, {"((x))", 0}, {"((", 2}, {")", -1}, {"(a))(", -4}, {"f(g(h()))", 0}};
  // A positive result counts the parentheses left open. A negative one is the position, from 1, of
  // the first closing one without a partner: in "(a))(" that is the fourth character, hence -4.
  for (const auto& [s, want] : cases) EXPECT_EQ(CheckParanthInExp(s), want) << s;
}

}  // namespace
