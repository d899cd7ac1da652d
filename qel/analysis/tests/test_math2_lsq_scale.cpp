// SVDSolve at the edges of the double range, on long, wide and graded
// systems: scaled by powers of two, with elements that are not numbers, with
// a solution beyond the range, against exact and numpy references.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

namespace {
#include "data/lsq_ref.inc"

// The generator of data/lsq_ref.py: values (x >> 11) 2^-53 - 0.5.
struct TLcg {
  uint64_t X;
  double Next() {
    X = X * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(X >> 11) * 0x1p-53 - 0.5;
  }
};

// m x n, filled column by column from the generator.
void Generated(TMatrix& A, int32_t m, int32_t n, uint64_t Seed) {
  TLcg g{Seed};
  A.Resize(n, m);
  for (int32_t c = 1; c <= n; ++c)
    for (int32_t r = 1; r <= m; ++r) A.SetVal(c, r, g.Next());
}

void Generated(TVector& b, int32_t m, uint64_t Seed) {
  TLcg g{Seed};
  b.Resize(m);
  for (int32_t r = 0; r < m; ++r) b.Data()[r] = g.Next();
}

// LAPACK's least-squares test ratio ||A^T (b - A x)|| / (max(m, n) ||A||_F
// ||b|| eps), in long double.
double LsRatio(const TMatrix& A, const TVector& b, const TVector& x) {
  const int32_t m = A.NrOfRows(), n = A.NrOfColumns();
  std::vector<long double> r(static_cast<size_t>(m));
  long double na = 0, nb = 0;
  for (int32_t i = 1; i <= m; ++i) {
    long double s = b.GetVal(i);
    for (int32_t j = 1; j <= n; ++j) {
      s -= static_cast<long double>(A.GetVal(j, i)) * x.GetVal(j);
      na += static_cast<long double>(A.GetVal(j, i)) * A.GetVal(j, i);
    }
    r[static_cast<size_t>(i - 1)] = s;
    nb += static_cast<long double>(b.GetVal(i)) * b.GetVal(i);
  }
  long double nr = 0;
  for (int32_t j = 1; j <= n; ++j) {
    long double s = 0;
    for (int32_t i = 1; i <= m; ++i) s += A.GetVal(j, i) * r[static_cast<size_t>(i - 1)];
    nr += s * s;
  }
  return static_cast<double>(std::sqrt(nr) / (std::max(m, n) * std::sqrt(na) * std::sqrt(nb) * DBL_EPSILON));
}

struct TSolved {
  bool ok = false, near = false;
  std::vector<double> x, se;
};

// SVDSolve on a copy of A; x and StdErr start at 7.
TSolved Solve(const TMatrix& A, const TVector& b) {
  TMatrix work(nullptr);
  work.Assign(&A);
  TVector x(nullptr), se(nullptr);
  x.Resize(A.NrOfColumns());
  se.Resize(A.NrOfColumns());
  x.Fill(7);
  se.Fill(7);
  TSolved s;
  s.ok = SVDSolve(&work, &b, &x, &se, s.near);
  s.x.assign(x.Data(), x.Data() + x.NrOfElem());
  s.se.assign(se.Data(), se.Data() + se.NrOfElem());
  return s;
}

}  // namespace

// 2^ka A x ~ 2^kb b: the same bits as A x ~ b, times 2^(kb - ka) (the
// standard-error factors 2^-ka), wherever the scaled system and solution are
// exact; a solution beyond the double range fails.  Tall (through the QR),
// square and wide systems; one column 2^-40 of the others (equilibrated).
TEST(SVDSolve, ScaledByPowersOfTwo) {
  struct TCase {
    int32_t m, n;
  };
  for (const TCase& c : {TCase{40, 16}, TCase{9, 5}, TCase{7, 7}, TCase{4, 11}, TCase{3, 30}}) {
    SCOPED_TRACE(testing::Message() << c.m << " x " << c.n);
    TMatrix A(nullptr);
    TVector b(nullptr);
    Generated(A, c.m, c.n, 1000 + c.m);
    Generated(b, c.m, 2000 + c.m);
    for (int32_t r = 1; r <= c.m; ++r) A.SetVal(2, r, std::ldexp(A.GetVal(2, r), -40));
    const TSolved s0 = Solve(A, b);
    ASSERT_TRUE(s0.ok);
    for (int ka : {-1000, -600, -300, -52, 0, 52, 300, 600, 1000})
      for (int kb : {-1000, -300, 0, 300, 1000}) {
        SCOPED_TRACE(testing::Message() << "2^" << ka << " A, 2^" << kb << " b");
        TMatrix Ak(nullptr);
        TVector bk(nullptr);
        Ak.Assign(&A);
        bk.Assign(&b);
        bool exact = true;
        for (int32_t col = 1; col <= c.n; ++col)
          for (int32_t r = 1; r <= c.m; ++r) {
            const double v = std::ldexp(A.GetVal(col, r), ka);
            exact = exact && std::ldexp(v, -ka) == A.GetVal(col, r);
            Ak.SetVal(col, r, v);
          }
        for (int32_t r = 0; r < c.m; ++r) {
          bk.Data()[r] = std::ldexp(b.Data()[r], kb);
          exact = exact && std::ldexp(bk.Data()[r], -kb) == b.Data()[r];
        }
        if (!exact) continue;  // the small column's subnormal elements
        const TSolved s = Solve(Ak, bk);
        bool representable = true;
        for (double x : s0.x) representable = representable && std::isfinite(std::ldexp(x, kb - ka));
        for (double e : s0.se) representable = representable && std::isfinite(std::ldexp(e, -ka));
        if (!representable) {
          EXPECT_FALSE(s.ok);
          EXPECT_EQ(s.x, std::vector<double>(c.n, 7.0));
          continue;
        }
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.near, s0.near);
        for (int32_t j = 0; j < c.n; ++j) {
          EXPECT_EQ(s.x[j], std::ldexp(s0.x[j], kb - ka)) << j;
          EXPECT_EQ(s.se[j], std::ldexp(s0.se[j], -ka)) << j;
        }
      }
  }
}

// Elements that are not numbers in A or b, an abort: false, and nothing is
// touched (A included).
TEST(SVDSolve, NotANumberOrAbortFails) {
  TRestore keepAbort(AbortMathProc, false);
  for (int32_t m : {40, 9, 3}) {
    const int32_t n = m == 3 ? 8 : m == 9 ? 5 : 16;
    for (double bad : {NAN, INFINITY, -INFINITY})
      for (bool inA : {true, false}) {
        SCOPED_TRACE(testing::Message() << m << " x " << n << " " << bad << (inA ? " in A" : " in b"));
        TMatrix A(nullptr);
        TVector b(nullptr), x(nullptr);
        Generated(A, m, n, 5);
        Generated(b, m, 6);
        if (inA) {
          A.SetVal(n, m, bad);
        } else {
          b.Data()[m / 2] = bad;
        }
        const double keep = A.GetVal(1, 1);
        x.Resize(n);
        x.Fill(7);
        bool near = true;
        EXPECT_FALSE(SVDSolve(&A, &b, &x, nullptr, near));
        EXPECT_EQ(A.GetVal(1, 1), keep);
        for (int32_t j = 1; j <= n; ++j) EXPECT_EQ(x.GetVal(j), 7.0);
      }
    TMatrix A(nullptr);
    TVector b(nullptr), x(nullptr);
    Generated(A, m, n, 5);
    Generated(b, m, 6);
    x.Resize(n);
    x.Fill(7);
    const double keep = A.GetVal(1, 1);
    AbortMathProc = true;
    bool near;
    EXPECT_FALSE(SVDSolve(&A, &b, &x, nullptr, near));
    AbortMathProc = false;
    EXPECT_EQ(A.GetVal(1, 1), keep);
    EXPECT_EQ(x.GetVal(1), 7.0);
  }
}

// One element 1e308 beside elements near 1 (through the QR and not), and columns
// graded from 1e-8 to 1e8: the least-squares solution of full rank, as the
// column-scaled system gives it (numpy), and LAPACK's test ratio.
TEST(SVDSolve, HugeElementAndGradedColumns) {
  for (const auto& [m, want] : {std::pair{40, kHuge40x16}, std::pair{24, kHuge24x16}}) {
    SCOPED_TRACE(m);
    TMatrix A(nullptr);
    TVector b(nullptr);
    Generated(A, m, 16, m);
    A.SetVal(1, 1, 1e308);
    Generated(b, m, m + 1);
    const TSolved s = Solve(A, b);
    ASSERT_TRUE(s.ok);
    EXPECT_FALSE(s.near);
    for (int j = 0; j < 16; ++j) EXPECT_NEAR(s.x[j], want[j], 1e-13 * std::fabs(want[j]) + 1e-322) << j;
  }
  {
    TMatrix A(nullptr);
    TVector b(nullptr), x(nullptr);
    Generated(A, 60, 12, 60);
    for (int32_t c = 0; c < 12; ++c)
      for (int32_t r = 1; r <= 60; ++r) A.SetVal(c + 1, r, A.GetVal(c + 1, r) * std::pow(10.0, -8 + 16.0 * c / 11));
    Generated(b, 60, 61);
    const TSolved s = Solve(A, b);
    ASSERT_TRUE(s.ok);
    EXPECT_FALSE(s.near);
    for (int j = 0; j < 12; ++j) EXPECT_NEAR(s.x[j], kGraded60x12[j], 1e-12 * std::fabs(kGraded60x12[j])) << j;
    x.Resize(12);
    for (int j = 0; j < 12; ++j) x.Data()[j] = s.x[j];
    EXPECT_LT(LsRatio(A, b, x), 30);
  }
}

// The straight line through 10^4 and 3 10^5 points (the own loops and the
// BLAS): the exact solution to a few units of the last place, however many
// rows (a sum in one chain lost about m eps).
TEST(SVDSolve, LongSystemsKeepTheirAccuracy) {
  for (const auto& [m, want] : {std::pair{10000, kLine10000}, std::pair{300000, kLine300000}}) {
    SCOPED_TRACE(m);
    TMatrix A(nullptr);
    TVector b(nullptr);
    A.Resize(2, m);
    b.Resize(m);
    for (int32_t i = 0; i < m; ++i) {
      const double t = (i + 0.5) / m;
      A.SetVal(1, i + 1, 1.0);
      A.SetVal(2, i + 1, t);
      b.Data()[i] = 1.0 + 2.0 * t + static_cast<double>((7919 * int64_t{i}) % 101 - 50) / 500.0;
    }
    const TSolved s = Solve(A, b);
    ASSERT_TRUE(s.ok);
    const double err = std::hypot(s.x[0] - want[0], s.x[1] - want[1]) / std::hypot(want[0], want[1]);
    EXPECT_LT(err, 2e-15);
  }
}

// Wide systems through the transposed problem: the solution of least norm
// (numpy on 3 x 7), NearSingular as the decomposition of all columns has it,
// A left as U (orthonormal columns, then zeros), and 2 x 10^5 solved exactly
// in the row space of A without an n x n matrix.
TEST(SVDSolve, WideSystemsGiveTheLeastNorm) {
  {
    TMatrix A(nullptr);
    TVector b(nullptr);
    Generated(A, 3, 7, 3);
    Generated(b, 3, 4);
    TMatrix work(nullptr);
    work.Assign(&A);
    TVector x(nullptr);
    x.Resize(7);
    bool near = false;
    ASSERT_TRUE(SVDSolve(&work, &b, &x, nullptr, near));
    EXPECT_TRUE(near);  // the four zero singular values of the 7 columns
    for (int j = 0; j < 7; ++j) EXPECT_NEAR(x.GetVal(j + 1), kWide3x7[j], 1e-14) << j;
    for (int32_t p = 1; p <= 7; ++p)
      for (int32_t q = 1; q <= 7; ++q) {
        double s = 0;
        for (int32_t r = 1; r <= 3; ++r) s += work.GetVal(p, r) * work.GetVal(q, r);
        EXPECT_NEAR(s, p == q && p <= 3 ? 1.0 : 0.0, 1e-15) << p << " " << q;
      }
  }
  const int32_t n = 100000;
  TMatrix A(nullptr);
  TVector b(nullptr);
  A.Resize(n, 2);
  for (int32_t c = 1; c <= n; ++c) {
    A.SetVal(c, 1, 1.0);
    A.SetVal(c, 2, std::sin(0.001 * c));
  }
  b.Resize(2);
  b.Data()[0] = 3;
  b.Data()[1] = -1;
  const TSolved s = Solve(A, b);
  ASSERT_TRUE(s.ok);
  // A x = b, and x = A^T y with y from A A^T y = A x: both in long double
  // (numpy's lstsq: ||x - A^T y|| 6.2e-16 ||x||).
  long double g[2][2] = {}, ax[2] = {}, norm = 0;
  for (int32_t c = 1; c <= n; ++c) {
    const long double a0 = A.GetVal(c, 1), a1 = A.GetVal(c, 2), x = s.x[c - 1];
    g[0][0] += a0 * a0;
    g[0][1] += a0 * a1;
    g[1][1] += a1 * a1;
    ax[0] += a0 * x;
    ax[1] += a1 * x;
    norm += x * x;
  }
  EXPECT_NEAR(static_cast<double>(ax[0]), 3, 1e-13);
  EXPECT_NEAR(static_cast<double>(ax[1]), -1, 1e-13);
  const long double det = g[0][0] * g[1][1] - g[0][1] * g[0][1];
  const long double y0 = (g[1][1] * ax[0] - g[0][1] * ax[1]) / det, y1 = (g[0][0] * ax[1] - g[0][1] * ax[0]) / det;
  long double off = 0;
  for (int32_t c = 1; c <= n; ++c) {
    const long double d = s.x[c - 1] - y0 * A.GetVal(c, 1) - y1 * A.GetVal(c, 2);
    off += d * d;
  }
  EXPECT_LT(static_cast<double>(std::sqrt(off / norm)), 2e-15);
}

// 2^k X against 2^k Y: B and StdErr are X's to the last bit wherever 2^k X
// and 2^k Y are exact, and right (exact rational arithmetic,
// tests/data/make_scale_reference.py: 121/120 and 0.022308858894734739;
// 32/29 and sqrt(10) / 29 = 0.10904405724718549).  The residuals' squares
// overflowed at 2^520 (StdErr inf) and underflowed below 2^-511 (StdErr 0),
// both with success; the residuals themselves lost digits below the normal
// range (StdErr 1 to 2 ulps off), and below 2^-1029 the standard-error
// factor of the scaled columns overflowed before the residuals' deviation
// brought it back (false, NearSingular).
TEST(MultiLinReg, StdErrAtEveryScale) {
  struct TCase {
    std::vector<double> x, y;
    double B, StdErr;
    int Low;  // the smallest k with 2^k x and 2^k y exact
  } cases[] = {{{1, 2, 3, 4}, {17.0 / 16, 31.0 / 16, 51.0 / 16, 63.0 / 16}, 121.0 / 120, 0.022308858894734739, -1070},
               {{2, 3, 4}, {2, 4, 4}, 32.0 / 29, 0.10904405724718549, -1074}};
  for (const TCase& t : cases) {
    const int32_t m = static_cast<int32_t>(t.x.size());
    const auto fit = [&](int k, double& B, double& se) {
      TMatrix X(nullptr);
      TVector Y(nullptr), b(nullptr), s(nullptr);
      X.Resize(1, m);
      Y.Resize(m);
      for (int32_t r = 0; r < m; ++r) {
        X.SetVal(1, r + 1, std::ldexp(t.x[r], k));
        Y.SetVal(r + 1, std::ldexp(t.y[r], k));
      }
      bool ns = true;
      const bool ok = MultiLinReg(&X, &Y, &b, &s, ns);
      EXPECT_FALSE(ns);
      B = b.GetVal(1);
      se = s.GetVal(1);
      return ok;
    };
    double B0, se0;
    ASSERT_TRUE(fit(0, B0, se0));
    EXPECT_NEAR(B0, t.B, 4e-16);
    EXPECT_NEAR(se0, t.StdErr, 1e-15 * t.StdErr);
    for (const int k : {t.Low, t.Low + 1, -1060, -1030, -1029, -1023, -1000, -600, -540, -300, 300, 520, 1000, 1021}) {
      SCOPED_TRACE(testing::Message() << m << " rows, 2^" << k);
      double B, se;
      ASSERT_TRUE(fit(k, B, se));
      EXPECT_EQ(std::bit_cast<uint64_t>(B), std::bit_cast<uint64_t>(B0));
      EXPECT_EQ(std::bit_cast<uint64_t>(se), std::bit_cast<uint64_t>(se0));
    }
  }
}
