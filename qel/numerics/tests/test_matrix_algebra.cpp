#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

using namespace qel::test;

namespace {

void ExpectNear(const TMatrix& m, const Rows& want, double tol) {
  ASSERT_EQ(m.NrOfRows(), static_cast<int32_t>(want.size()));
  ASSERT_EQ(m.NrOfColumns(), want.empty() ? 0 : static_cast<int32_t>(want[0].size()));
  for (int32_t r = 1; r <= m.NrOfRows(); ++r)
    for (int32_t c = 1; c <= m.NrOfColumns(); ++c)
      EXPECT_NEAR(m.GetVal(c, r), want[r - 1][c - 1], tol) << "(" << r << ", " << c << ")";
}

// Plain triple loop: the product as the definition states it.
Rows NaiveProduct(const Rows& a, const Rows& b) {
  Rows c(a.size(), std::vector<double>(b[0].size(), 0.0));
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b[0].size(); ++j)
      for (size_t k = 0; k < b.size(); ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

Rows Transposed(const Rows& a) {
  Rows t(a[0].size(), std::vector<double>(a.size()));
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a[0].size(); ++j) t[j][i] = a[i][j];
  return t;
}

}  // namespace

TEST(MatrixAlgebra, ScalarAndElementwise) {
  auto a = FromRows({{1, 2}, {3, 4}});
  EventCount ev(*a);
  a->SMult(2);
  a->SAdd(-1);
  EXPECT_EQ(ToRows(*a), (Rows{{1, 3}, {5, 7}}));
  auto b = FromRows({{1, 1}, {1, 1}});
  EXPECT_TRUE(a->Add(b.get()));
  EXPECT_TRUE(a->Subtract(b.get()));
  EXPECT_TRUE(a->Subtract(b.get()));
  EXPECT_EQ(ToRows(*a), (Rows{{0, 2}, {4, 6}}));
  EXPECT_EQ(ev.changes, 5);
  auto wrong = FromRows({{1, 2, 3}});
  EXPECT_FALSE(a->Add(wrong.get()));
  EXPECT_FALSE(a->Subtract(nullptr));
  TMatrix res(nullptr);
  EventCount evRes(res);
  EXPECT_TRUE(a->EMult(b.get(), &res));
  EXPECT_EQ(ToRows(res), ToRows(*a));
  EXPECT_EQ(evRes.changes, 1 + 4);  // Resize, then one per element
  EXPECT_EQ(ev.changes, 6);
  EXPECT_FALSE(a->EMult(wrong.get(), &res));
  EXPECT_FALSE(a->EMult(b.get(), nullptr));
  EXPECT_TRUE(a->EMult(a.get(), a.get()));  // the result may be an operand
  EXPECT_EQ(ToRows(*a), (Rows{{0, 4}, {16, 36}}));
}

TEST(MatrixAlgebra, Products) {
  std::mt19937_64 rng(1);
  const Rows a = RandomRows(rng, 2, 3), b = RandomRows(rng, 3, 4), c = RandomRows(rng, 4, 3),
             d = RandomRows(rng, 2, 4);
  auto A = FromRows(a), B = FromRows(b), C = FromRows(c), D = FromRows(d);
  TMatrix res(nullptr);
  EXPECT_TRUE(A->Multiply(B.get(), &res));  // 2 x 3 by 3 x 4: 4 columns, 2 rows
  ExpectNear(res, NaiveProduct(a, b), 1e-15);
  EXPECT_TRUE(A->MultiplyTransposed(C.get(), &res));
  ExpectNear(res, NaiveProduct(a, Transposed(c)), 1e-15);
  EXPECT_TRUE(A->TransposeAndMultiply(D.get(), &res));
  ExpectNear(res, NaiveProduct(Transposed(a), d), 1e-15);

  // Mismatches: false, the result untouched, no events.
  EventCount evA(*A), evRes(res);
  const Rows before = ToRows(res);
  EXPECT_FALSE(A->Multiply(A.get(), &res));
  EXPECT_FALSE(A->MultiplyTransposed(B.get(), &res));
  EXPECT_FALSE(A->TransposeAndMultiply(B.get(), &res));
  EXPECT_FALSE(A->Multiply(B.get(), nullptr));
  EXPECT_FALSE(A->Multiply(nullptr, &res));
  EXPECT_EQ(ToRows(res), before);
  EXPECT_EQ(evA.changes + evRes.changes, 0);

  // A watched result sees every element arrive; A's event fires once.
  TMatrix watched(nullptr);
  watched.Resize(4, 2);
  EventCount evW(watched);
  EXPECT_TRUE(A->Multiply(B.get(), &watched));
  EXPECT_EQ(evW.changes, 8);
  EXPECT_EQ(evA.changes, 1);
  ExpectNear(watched, NaiveProduct(a, b), 1e-15);
}

TEST(MatrixAlgebra, ProductsIntoAnOperandAndWithEmptySides) {
  std::mt19937_64 rng(2);
  const Rows a = RandomRows(rng, 3, 3), b = RandomRows(rng, 3, 3);
  auto A = FromRows(a), B = FromRows(b);
  EXPECT_TRUE(A->Multiply(A.get(), A.get()));
  ExpectNear(*A, NaiveProduct(a, a), 1e-15);
  EXPECT_TRUE(A->Multiply(B.get(), B.get()));
  ExpectNear(*B, NaiveProduct(NaiveProduct(a, a), b), 1e-14);

  // Inner dimension 0: a result of zeros.
  TMatrix p(nullptr), q(nullptr), r(nullptr);
  p.Resize(0, 2);
  q.Resize(3, 0);
  r.Resize(1, 1);
  r.SetVal(1, 1, 5);
  EXPECT_TRUE(p.Multiply(&q, &r));
  EXPECT_EQ(ToRows(r), (Rows{{0, 0, 0}, {0, 0, 0}}));
  // An outer dimension 0: an empty result.
  EXPECT_TRUE(q.Multiply(&p, &r) == false);  // 0 x 3 by 2 x 0: inner 3 vs 2
  EXPECT_TRUE(q.TransposeAndMultiply(&q, &r));
  EXPECT_EQ(r.NrOfColumns(), 3);
  EXPECT_EQ(r.NrOfRows(), 3);
  // A result without columns holds no values: cells added later are 0.
  TMatrix x(nullptr), y(nullptr);
  x.Resize(3, 2);
  x.Fill(1);
  y.Resize(0, 3);
  r.Fill(7);
  EXPECT_TRUE(x.Multiply(&y, &r));
  EXPECT_EQ(r.NrOfColumns(), 0);
  r.Resize(1, 2);
  EXPECT_EQ(ToRows(r), (Rows{{0}, {0}}));
}

TEST(MatrixAlgebra, Transpose) {
  std::mt19937_64 rng(3);
  const Rows a = RandomRows(rng, 37, 70);
  auto A = FromRows(a);
  EventCount ev(*A);
  EXPECT_TRUE(A->Transpose());
  EXPECT_EQ(ToRows(*A), Transposed(a));
  EXPECT_EQ(ev.changes, 1);
  TMatrix e(nullptr);
  e.Resize(0, 5);
  EXPECT_TRUE(e.Transpose());
  EXPECT_EQ(e.NrOfColumns(), 5);
  EXPECT_EQ(e.NrOfRows(), 0);
  e.Resize(2, 2);  // storage comes back
  e.SetVal(2, 2, 1);
  EXPECT_EQ(e.Trace(), 1.0);
}

TEST(MatrixAlgebra, InvertCases) {
  struct Case {
    Rows in;
    bool ok;
    Rows want;
  } cases[] = {
      {{{4, 7}, {2, 6}}, true, {{0.6, -0.7}, {-0.2, 0.4}}},
      {{{0, 1}, {1, 0}}, true, {{0, 1}, {1, 0}}},  // through the row exchange
      {{{2}}, true, {{0.5}}},
      {{{1e-50}}, true, {{1e50}}},
      {{{1, 2}, {2, 4}}, false, {}},       // tiny pivot
      {{{1, 2}, {0, 0}}, false, {}},       // zero row
      {{{1e-200}}, false, {}},             // below the pivot floor
      {{{1, NAN}, {0, 1}}, false, {}},     // not a number
      {{{1, INFINITY}, {0, 1}}, false, {}},
      {{{1e-99, 1e200}, {0, 1e-99}}, false, {}},  // the inverse overflows
  };
  for (const Case& c : cases) {
    auto m = FromRows(c.in);
    EventCount ev(*m);
    const Rows before = ToRows(*m);
    ASSERT_EQ(m->Invert(), c.ok);
    EXPECT_EQ(ev.changes, 1);
    if (c.ok) {
      ExpectNear(*m, c.want, 1e-15 * std::fabs(c.want[0][0]) + 1e-15);
    } else {
      for (size_t r = 0; r < before.size(); ++r)  // unchanged, NaN included
        for (size_t k = 0; k < before[r].size(); ++k)
          EXPECT_TRUE(m->GetVal(k + 1, r + 1) == before[r][k] || std::isnan(before[r][k]));
    }
  }
  auto rect = FromRows({{1, 2, 3}, {4, 5, 6}});
  EventCount ev(*rect);
  EXPECT_FALSE(rect->Invert());
  TMatrix empty(nullptr);
  empty.Resize(0, 0);
  EXPECT_FALSE(empty.Invert());
  EXPECT_EQ(ev.changes, 0);
}

// The LAPACK test ratio ||A inv(A) - I|| / (n ||A|| ||inv(A)|| eps) in the
// 1-norm stays below 30, for random and for ill-conditioned matrices.
TEST(MatrixAlgebra, InvertResidual) {
  std::mt19937_64 rng(4);
  struct Case {
    int n;
    double cond;  // 0: uniform random elements
  } cases[] = {{5, 0}, {64, 0}, {65, 0}, {200, 0}, {1000, 0}, {30, 1e6}, {100, 1e12}, {300, 1e12}};
  for (const Case& c : cases) {
    std::unique_ptr<TMatrix> a;
    if (c.cond == 0) {
      a = FromRows(RandomRows(rng, c.n, c.n));
    } else {
      std::vector<double> s(c.n);
      for (int i = 0; i < c.n; ++i) s[i] = std::pow(c.cond, -static_cast<double>(i) / (c.n - 1));
      a = WithSingularValues(rng, s);
    }
    TMatrix inv(nullptr), prod(nullptr);
    inv.Assign(a.get());
    ASSERT_TRUE(inv.Invert()) << c.n;
    a->Multiply(&inv, &prod);
    for (int i = 1; i <= c.n; ++i) prod.SetVal(i, i, prod.GetVal(i, i) - 1);
    const double ratio = prod.Norm(ntColwise) /
                         (c.n * a->Norm(ntColwise) * inv.Norm(ntColwise) * std::numeric_limits<double>::epsilon());
    EXPECT_LT(ratio, 30) << "n = " << c.n << ", condition " << c.cond;
  }
}

// Rows and columns of very different sizes.  [[1, -1], [-1e308, -1e308]]:
// scaled by 1 / the largest magnitude of their row (a subnormal number for
// the second) the rows lost the tie of their pivots, U(2, 2) became -inf,
// and Invert and LUdecomposition returned true with [[1, 0], [-0, -0]] and
// an infinite U.  Then random matrices with each row times its own 2^k in
// 21 .. 1021 (one at 1021, near the largest double; a wider spread leaves L
// beyond the double range) and each column times its own 2^k in -20 .. 0:
// Invert meets LAPACK's ratio ||A X - I|| / (n ||A|| ||X|| eps) and
// LUdecomposition ||P A - L U|| / (n ||A|| eps) with finite factors
// (1-norms; the sums in long double, whose range holds them).
TEST(MatrixAlgebra, InvertAndLUOfRowsOfEverySize) {
  {
    auto m = FromRows({{1, -1}, {-1e308, -1e308}});
    TMatrix L(nullptr), U(nullptr);
    int32_t perm = 0;
    ASSERT_TRUE(m->LUdecomposition(&L, &U, perm));
    EXPECT_EQ(ToRows(U), (Rows{{-1e308, -1e308}, {0, -2}}));
    EXPECT_EQ(ToRows(L), (Rows{{1, 0}, {-1 / 1e308, 1}}));
    ASSERT_TRUE(m->Invert());
    const double tiny = -0x0.3986b3c0cf469p-1022;  // -1 / 2e308, rounded (Python's fractions)
    EXPECT_EQ(ToRows(*m), (Rows{{0.5, tiny}, {-0.5, tiny}}));
  }
  using Wide = long double;
  const auto norm1 = [](const std::vector<std::vector<Wide>>& x) {
    Wide big = 0;
    for (size_t c = 0; c < x.size(); ++c) {
      Wide s = 0;
      for (const auto& row : x) s += std::fabs(row[c]);
      big = std::max(big, s);
    }
    return big;
  };
  const auto wide = [](const Rows& x) {
    std::vector<std::vector<Wide>> y(x.size());
    for (size_t r = 0; r < x.size(); ++r) y[r].assign(x[r].begin(), x[r].end());
    return y;
  };
  const auto product = [](const Rows& x, const Rows& y) {
    std::vector<std::vector<Wide>> p(x.size(), std::vector<Wide>(y[0].size(), 0));
    for (size_t r = 0; r < x.size(); ++r)
      for (size_t k = 0; k < y.size(); ++k)
        for (size_t c = 0; c < y[0].size(); ++c) p[r][c] += static_cast<Wide>(x[r][k]) * y[k][c];
    return p;
  };
  std::mt19937_64 rng(90);
  std::normal_distribution<double> g;
  std::uniform_int_distribution<int> rowExp(21, 1021), colExp(-20, 0);
  const Wide eps = std::numeric_limits<double>::epsilon();
  for (const int n : {2, 3, 5, 17, 70, 130})
    for (int draw = 0; draw < (n < 20 ? 8 : 2); ++draw) {
      SCOPED_TRACE(testing::Message() << n << " x " << n << ", draw " << draw);
      std::vector<int> rows(n), cols(n);
      for (int& k : rows) k = rowExp(rng);
      rows[std::uniform_int_distribution<int>(0, n - 1)(rng)] = 1021;
      for (int& k : cols) k = colExp(rng);
      Rows a(n, std::vector<double>(n));
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) a[r][c] = std::ldexp(std::clamp(g(rng), -3.9, 3.9), rows[r] + cols[c]);
      const Wide anorm = norm1(wide(a));
      auto A = FromRows(a);
      TMatrix X(nullptr);
      X.Assign(A.get());
      ASSERT_TRUE(X.Invert());
      const Rows x = ToRows(X);
      auto ax = product(a, x);
      for (int i = 0; i < n; ++i) ax[i][i] -= 1;
      EXPECT_LT(norm1(ax) / (n * anorm * norm1(wide(x)) * eps), 30);

      TMatrix L(nullptr), U(nullptr);
      int32_t perm = 0;
      ASSERT_TRUE(A->LUdecomposition(&L, &U, perm));
      const Rows l = ToRows(L), u = ToRows(U);
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) ASSERT_TRUE(std::isfinite(l[r][c]) && std::isfinite(u[r][c]));
      // Row r of L U against the row of A it stands for (the nearest).
      auto lu = product(l, u);
      std::vector<bool> used(n, false);
      std::vector<std::vector<Wide>> diff;
      for (int r = 0; r < n; ++r) {
        int best = -1;
        Wide bestDiff = INFINITY;
        for (int k = 0; k < n; ++k) {
          Wide d = 0;
          for (int c = 0; c < n && !used[k]; ++c) d += std::fabs(lu[r][c] - a[k][c]);
          if (!used[k] && d < bestDiff) {
            bestDiff = d;
            best = k;
          }
        }
        ASSERT_GE(best, 0);
        used[best] = true;
        diff.emplace_back(n);
        for (int c = 0; c < n; ++c) diff.back()[c] = lu[r][c] - a[best][c];
      }
      EXPECT_LT(norm1(diff) / (n * anorm * eps), 30);
    }
}

// The inverse and the determinant of a small matrix in long double, by
// Gauss-Jordan elimination with partial pivoting (its exponent range holds
// every product of doubles).
struct TWideInverse {
  std::vector<std::vector<long double>> X;
  long double Det = 1;
};
TWideInverse WideInverse(const std::vector<std::vector<long double>>& A) {
  const size_t n = A.size();
  std::vector<std::vector<long double>> a = A;
  TWideInverse out;
  out.X.assign(n, std::vector<long double>(n, 0.0L));
  for (size_t i = 0; i < n; ++i) out.X[i][i] = 1;
  for (size_t c = 0; c < n; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    if (p != c) {
      std::swap(a[p], a[c]);
      std::swap(out.X[p], out.X[c]);
      out.Det = -out.Det;
    }
    const long double d = a[c][c];
    out.Det *= d;
    for (size_t k = 0; k < n; ++k) {
      a[c][k] /= d;
      out.X[c][k] /= d;
    }
    for (size_t r = 0; r < n; ++r)
      if (r != c && a[r][c] != 0) {
        const long double f = a[r][c];
        for (size_t k = 0; k < n; ++k) {
          a[r][k] -= f * a[c][k];
          out.X[r][k] -= f * out.X[c][k];
        }
      }
  }
  return out;
}

// A B diag(2^e) (B diagonally dominant, 4 x 4, each column's e in 900..999
// or -119..0, every element and every element of the inverse a normal
// double): the rows were scaled to [1, 2) only, its small columns then fell
// more than 2^1022 below their rows' largest and underflowed, and the
// inverse of the scaled rows overflowed before the columns were scaled
// back: of these 2,000 Invert returned false for 963, LUdecomposition for
// 204, and Determinant was wrong (0, mostly) for 587 of the 760 whose
// determinant is a normal double (the pivot floor judged the pivots of the
// scaled rows).  Now diag(2^e) times the inverse is the long-double inverse
// of B to rounding, LAPACK's ratios hold (L U row by row), and the
// determinant is the reference's, +-inf or +-0 only beyond the range.
// Then the smallest of them, a row of subnormal numbers and the determinant
// of [[1, 2^k], [0, 1]], 0 from k = 340 on.
TEST(MatrixAlgebra, InverseAndDeterminantOfScaledColumns) {
  std::mt19937_64 rng(95);
  std::uniform_real_distribution<double> u(-1, 1), extra(0.5, 1);
  std::uniform_int_distribution<int> pick(0, 219);
  const double eps = std::numeric_limits<double>::epsilon();
  constexpr int n = 4;
  int checked = 0;
  for (int draw = 0; draw < 2000; ++draw) {
    SCOPED_TRACE(testing::Message() << "draw " << draw);
    Rows b(n, std::vector<double>(n));
    for (int r = 0; r < n; ++r) {
      double off = 0;
      for (int c = 0; c < n; ++c)
        if (c != r) off += std::fabs(b[r][c] = u(rng));
      b[r][r] = (u(rng) < 0 ? -1 : 1) * (off + extra(rng));
    }
    int e[n];
    for (int& k : e) k = pick(rng) < 100 ? 900 + pick(rng) % 100 : -(pick(rng) % 120);
    Rows a = b;
    std::vector<std::vector<long double>> wide(n, std::vector<long double>(n));
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) wide[r][c] = a[r][c] = std::ldexp(b[r][c], e[c]);
    const TWideInverse ref = WideInverse(wide);
    bool normal = true;
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c)
        normal = normal && std::isnormal(a[r][c]) && std::isnormal(static_cast<double>(ref.X[r][c]));
    if (!normal) continue;
    ++checked;
    auto A = FromRows(a);
    TMatrix X(nullptr);
    X.Assign(A.get());
    ASSERT_TRUE(X.Invert());
    long double residual = 0, anorm = 0, xnorm = 0;  // 1-norms of A X - I, A and X
    for (int c = 0; c < n; ++c) {
      long double rs = 0, as = 0, xs = 0;
      for (int r = 0; r < n; ++r) {
        long double s = r == c ? -1 : 0;
        for (int k = 0; k < n; ++k) s += static_cast<long double>(a[r][k]) * X.GetVal(c + 1, k + 1);
        rs += std::fabs(s);
        as += std::fabs(static_cast<long double>(a[r][c]));
        xs += std::fabs(static_cast<long double>(X.GetVal(c + 1, r + 1)));
      }
      residual = std::max(residual, rs);
      anorm = std::max(anorm, as);
      xnorm = std::max(xnorm, xs);
    }
    EXPECT_LT(static_cast<double>(residual / (n * anorm * xnorm * eps)), 30);
    // diag(2^e) X is inv(B), to rounding of B's condition and of pivots
    // chosen against rows whose largest elements the large columns hold
    // (170 eps at worst).
    long double big = 0, diff = 0;
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) {
        big = std::max(big, std::ldexp(std::fabs(ref.X[r][c]), e[r]));
        diff = std::max(diff, std::ldexp(std::fabs(X.GetVal(c + 1, r + 1) - ref.X[r][c]), e[r]));
      }
    ASSERT_LT(static_cast<double>(diff / big), 1e-13);
    TMatrix L(nullptr), U(nullptr);
    int32_t perm = 0;
    ASSERT_TRUE(A->LUdecomposition(&L, &U, perm));
    EXPECT_LT(LURowRatio(a, L, U), 30);
    const double det = A->Determinant(), want = static_cast<double>(ref.Det);
    if (std::isinf(want) || want == 0) {
      EXPECT_EQ(det, want);
    } else {
      EXPECT_NEAR(det, want, 1e-14 * std::fabs(want) + 0x1p-1074) << want;
    }
  }
  EXPECT_GT(checked, 1900);

  // det 2e200, inverse [[1.5e-300, -5e-301], [-5e99, 5e99]].
  auto m = FromRows({{1e300, 1e-100}, {1e300, 3e-100}});
  EXPECT_NEAR(m->Determinant(), 2e200, 1e-15 * 2e200);
  ASSERT_TRUE(m->Invert());
  const Rows want = {{1.5e-300, -5e-301}, {-5e99, 5e99}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(m->GetVal(c + 1, r + 1), want[r][c], 1e-15 * std::fabs(want[r][c]));

  // A row of subnormal numbers (its power of two is no double): its pivot
  // lies below the floor, so the determinant is 0 as Invert refuses it;
  // with the row times 2^800 the same digits.
  EXPECT_EQ(FromRows({{0x3p-1074, 0x1p-1074}, {0, 0x1p1000}})->Determinant(), 0.0);
  EXPECT_FALSE(FromRows({{0x3p-1074, 0x1p-1074}, {0, 0x1p1000}})->Invert());
  EXPECT_EQ(FromRows({{0x3p-274, 0x1p-274}, {0, 0x1p1000}})->Determinant(), 0x3p726);

  for (const int k : {300, 340, 341, 600, 1000, 1023}) {
    SCOPED_TRACE(k);
    const Rows a = {{1, std::ldexp(1.0, k)}, {0, 1}};
    EXPECT_EQ(FromRows(a)->Determinant(), 1.0);
    auto x = FromRows(a);
    ASSERT_TRUE(x->Invert());
    EXPECT_EQ(ToRows(*x), (Rows{{1, -std::ldexp(1.0, k)}, {0, 1}}));
  }
}

// [[-c, 0, 0], [0, 0, -18.27], [-M, M, -M]] (c = 0x1.3p-127, M the largest
// double): the third row is the pivot, and the first row's multiplier c / M
// lies below the smallest double.  LUdecomposition returned true with that
// multiplier 0, so that L U missed the first row of A; a factor beyond the
// double range is no result.  Where a multiplier only loses some of its
// digits below the normal range and L U still gives every row of A to
// LAPACK's ratio, the decomposition stands.
TEST(MatrixAlgebra, LUFailsWhereAMultiplierIsLost) {
  const double c = 0x1.3p-127, M = std::numeric_limits<double>::max();
  TMatrix L(nullptr), U(nullptr);
  int32_t perm = 0;
  EXPECT_FALSE(FromRows({{-c, 0, 0}, {0, 0, -18.27}, {-M, M, -M}})->LUdecomposition(&L, &U, perm));
  EXPECT_EQ(ToRows(L), Rows(3, std::vector<double>(3, 0.0)));
  for (const Rows& a : {Rows{{1, -1}, {-1e308, -1e308}}, Rows{{-0x1p-30, 1, 0}, {0, 0, -18.27}, {-M, M, -M}}}) {
    ASSERT_TRUE(FromRows(a)->LUdecomposition(&L, &U, perm));
    EXPECT_LT(LURowRatio(a, L, U), 30);
  }
  EXPECT_TRUE(FromRows({{-c, 0, 0}, {0, 0, -18.27}, {-M, M, -M}})->Invert());
  EXPECT_NEAR(FromRows({{-c, 0, 0}, {0, 0, -18.27}, {-M, M, -M}})->Determinant(), -(c * 18.27) * M, 1e-15 * 2.3e271);
}

TEST(MatrixAlgebra, InvertProgressAndAbort) {
  TRestore keepStat(ProcStat);
  TRestore keepAbort(AbortMathProc, false);
  TRestore keepProc(MathFeedBackProc);
  std::mt19937_64 rng(5);
  const Rows in = RandomRows(rng, 5, 5);
  auto m = FromRows(in);
  std::vector<double> seen;
  MathFeedBackProc = [&](double v) { seen.push_back(v); };
  ProcStat = 10;
  ASSERT_TRUE(m->Invert());
  ASSERT_EQ(seen.size(), 10u);  // 2n units
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], 11.0 + i);

  // Abort inside the callback: false at the next test, no further unit, the
  // matrix unchanged, one OnChange; the flag stays set.
  for (int at : {1, 3, 5, 6, 10}) {
    auto a = FromRows(in);
    EventCount ev(*a);
    seen.clear();
    MathFeedBackProc = [&](double v) {
      seen.push_back(v);
      if (static_cast<int>(seen.size()) == at) AbortMathProc = true;
    };
    EXPECT_FALSE(a->Invert()) << at;
    EXPECT_EQ(static_cast<int>(seen.size()), at);
    EXPECT_TRUE(AbortMathProc.load());
    EXPECT_EQ(ToRows(*a), in);
    EXPECT_EQ(ev.changes, 1);
    AbortMathProc = false;
  }
  // Set before the call: no unit at all.
  MathFeedBackProc = [&](double v) { seen.push_back(v); };
  AbortMathProc = true;
  seen.clear();
  auto a = FromRows(in);
  EventCount ev(*a);
  EXPECT_FALSE(a->Invert());
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(ToRows(*a), in);
  EXPECT_EQ(ev.changes, 1);
  // A singular matrix still runs every column of the decomposition.
  AbortMathProc = false;
  seen.clear();
  auto s = FromRows({{1, 2, 3}, {2, 4, 6}, {1, 0, 1}});
  EXPECT_FALSE(s->Invert());
  EXPECT_EQ(seen.size(), 3u);
}

TEST(MatrixAlgebra, LUAndDeterminant) {
  TMatrix L(nullptr), U(nullptr), P(nullptr);
  int32_t perm = 0;
  std::mt19937_64 rng(6);
  for (int n : {1, 3, 70, 200}) {
    const Rows a = RandomRows(rng, n, n);
    auto A = FromRows(a);
    ASSERT_TRUE(A->LUdecomposition(&L, &U, perm));
    EXPECT_EQ(ToRows(*A), a);  // not changed
    L.Multiply(&U, &P);
    // L U is A with its rows permuted: every row of the product is a row of A.
    std::vector<bool> used(n, false);
    for (int r = 1; r <= n; ++r) {
      int match = -1;
      for (int k = 0; k < n && match < 0; ++k) {
        bool same = !used[k];
        for (int c = 1; c <= n && same; ++c) same = std::fabs(P.GetVal(c, r) - a[k][c - 1]) < 1e-13;
        if (same) match = k;
      }
      ASSERT_GE(match, 0) << "row " << r;
      used[match] = true;
      EXPECT_EQ(L.GetVal(r, r), 1.0);
      for (int c = r + 1; c <= n; ++c) EXPECT_EQ(L.GetVal(c, r), 0.0);
      for (int c = 1; c < r; ++c) EXPECT_EQ(U.GetVal(c, r), 0.0);
    }
  }
  auto swap = FromRows({{0, 1}, {1, 0}});
  EXPECT_EQ(swap->Determinant(), -1.0);
  EXPECT_NEAR(FromRows({{2, 1, 0}, {1, 3, 1}, {0, 1, 4}})->Determinant(), 18.0, 1e-13);
  EXPECT_EQ(FromRows({{1, 2}, {2, 4}})->Determinant(), 0.0);

  // A zero row: false, NumPerm 1, L zero, U a copy.
  auto z = FromRows({{1, 2}, {0, 0}});
  EXPECT_FALSE(z->LUdecomposition(&L, &U, perm));
  EXPECT_EQ(perm, 1);
  EXPECT_EQ(ToRows(L), (Rows{{0, 0}, {0, 0}}));
  EXPECT_EQ(ToRows(U), (Rows{{1, 2}, {0, 0}}));
  EXPECT_FALSE(FromRows({{1, 2, 3}})->LUdecomposition(&L, &U, perm));
  EXPECT_FALSE(z->LUdecomposition(nullptr, &U, perm));
  // A result may be the matrix itself.
  auto self = FromRows({{4, 3}, {6, 3}});
  ASSERT_TRUE(self->LUdecomposition(&L, self.get(), perm));
  EXPECT_EQ(perm, -1);
  ExpectNear(*self, {{6, 3}, {0, 1}}, 1e-15);
}

// The determinant of 2^k A is 2^(k n) det(A) to the last bit wherever that
// is a double and every pivot of 2^k A as given stays above the floor (the
// rows and columns are scaled by powers of two before the factorisation),
// +-inf only beyond the largest double; where a pivot falls below the
// floor it is 0, as Invert and LUdecomposition refuse that matrix.  So is
// that of A with its rows scaled by very different powers of two, whose
// multipliers overflowed before.
TEST(MatrixAlgebra, DeterminantAtEveryScale) {
  // Elements of magnitude in [0.5, 1), so that 2^k A is exact down to
  // k = -1021; the determinants are the exact ones, rounded (Python's
  // fractions).
  const auto matrix = [](int32_t n) {
    uint64_t s = static_cast<uint64_t>(n);
    Rows a(n, std::vector<double>(n));
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        const double x = 0.5 + 0.5 * (static_cast<double>(s >> 12) * 0x1p-52);
        a[r][c] = (s >> 11) & 1 ? -x : x;
      }
    return a;
  };
  struct TCase {
    int32_t n;
    double det;
  } cases[] = {{2, 0.20746517510640916}, {5, -1.4527509024475878}, {17, -191677.0900586591}};
  for (const TCase& t : cases) {
    const Rows a = matrix(t.n);
    const double d0 = FromRows(a)->Determinant();
    EXPECT_NEAR(d0, t.det, 1e-13 * std::fabs(t.det)) << t.n;
    // The smallest pivot of A as given: 2^k A's is 2^k times it.
    TMatrix L(nullptr), U(nullptr);
    int32_t perm = 0;
    ASSERT_TRUE(FromRows(a)->LUdecomposition(&L, &U, perm));
    double smallest = HUGE_VAL;
    for (int32_t i = 1; i <= t.n; ++i) smallest = std::min(smallest, std::fabs(U.GetVal(i, i)));
    for (const int k : {-1021, -1000, -600, -500, -400, -330, -320, -300, -210, -64, -62, -60, -59, -1, 1, 58, 59, 60,
                        61, 64, 300, 600, 1000, 1023}) {
      Rows b = a;
      for (auto& row : b)
        for (double& x : row) x = std::ldexp(x, k);
      const double got = FromRows(b)->Determinant();
      const int64_t e = int64_t{k} * t.n;
      const bool above = std::ldexp(smallest, k) >= 1e-100;
      const double want = above ? std::ldexp(d0, static_cast<int>(std::clamp<int64_t>(e, -5000, 5000))) : 0.0;
      EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << t.n << " x " << t.n << ", k " << k
                                                                             << ": " << got << " against " << want;
      EXPECT_EQ(FromRows(b)->Invert(), above) << t.n << " x " << t.n << ", k " << k;
    }
  }
  // 17 x 17 times 2^59: det 2.7e307, where the product of the pivots went
  // beyond the largest double before.
  Rows big = matrix(17);
  for (auto& row : big)
    for (double& x : row) x = std::ldexp(x, 59);
  EXPECT_NEAR(FromRows(big)->Determinant(), std::ldexp(-191677.0900586591, 17 * 59), 1e-13 * 2.7e307);

  // Rows alternately near 2^300 and 2^-300 (their multipliers overflowed
  // at 2^+-700): det = 2^(9 * 300 - 8 * 300) det(A); and at 2^+-700, where
  // the small rows' pivots lie below the floor, 0.
  for (const int k : {300, 700}) {
    Rows graded = matrix(17);
    for (int32_t r = 0; r < 17; ++r)
      for (double& x : graded[r]) x = std::ldexp(x, r % 2 ? -k : k);
    const double d = FromRows(graded)->Determinant();
    if (k == 300)
      EXPECT_NEAR(d, std::ldexp(-191677.0900586591, k), 1e-13 * std::ldexp(191677.0, k));
    else
      EXPECT_EQ(d, 0.0);
  }
  // And a singular matrix stays singular at every scale, as does one with
  // a zero row.
  for (const int k : {-1000, 0, 1000}) {
    EXPECT_EQ(FromRows({{std::ldexp(1.0, k), std::ldexp(2.0, k)}, {std::ldexp(2.0, k), std::ldexp(4.0, k)}})->Determinant(),
              0.0)
        << k;
    EXPECT_EQ(FromRows({{std::ldexp(1.0, k), 2}, {0, 0}})->Determinant(), 0.0) << k;
  }
}

// Cholesky stops at the first diagonal value that is not positive (a
// singular matrix's too), never divides by it, and leaves a zero strict
// upper triangle in MatL.  An
// element that is not a finite number is a failure (an infinite diagonal
// value gave true with L(1, 1) = inf).
TEST(MatrixAlgebra, Cholesky) {
  auto a = FromRows({{4, 2}, {2, 3}});
  TMatrix L(nullptr);
  L.Resize(2, 2);
  L.Fill(9);  // stale values must not survive
  ASSERT_TRUE(a->CholeskyDecomp(&L));
  ExpectNear(L, {{2, 0}, {1, std::sqrt(2.0)}}, 1e-15);
  EXPECT_EQ(a->GetVal(2, 1), 1.0);  // the factor's transpose in the upper triangle
  EXPECT_EQ(a->GetVal(1, 2), 2.0);

  std::mt19937_64 rng(7);
  const Rows x = RandomRows(rng, 40, 40);
  auto X = FromRows(x), S = std::make_unique<TMatrix>(nullptr);
  X->TransposeAndMultiply(X.get(), S.get());
  const Rows s = ToRows(*S);
  ASSERT_TRUE(S->CholeskyDecomp(&L));
  TMatrix back(nullptr);
  L.MultiplyTransposed(&L, &back);
  ExpectNear(back, s, 1e-12);

  const Rows bad[] = {{{1, 2}, {2, 1}},       {{0, 0}, {0, 1}},      {{-1}},
                      {{NAN, 0}, {0, 1}},     {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
                      {{INFINITY}},           {{INFINITY, 0}, {0, 4}}, {{4, 0}, {INFINITY, 4}}};
  for (const Rows& r : bad) {
    auto m = FromRows(r);
    L.Fill(9);
    EXPECT_FALSE(m->CholeskyDecomp(&L));
    for (int c = 1; c <= L.NrOfColumns(); ++c)
      for (int k = 1; k <= L.NrOfRows(); ++k) EXPECT_EQ(L.GetVal(c, k), 0.0);
  }
  // Singular ones whose rounding left a positive value in place of the last
  // 0 (both gave true): v v^T + w w^T, and X^T X for X of 39 x 40 small
  // integers (its last value within the rounding of the squares it is the
  // difference of).
  EXPECT_FALSE(FromRows({{10, -8, 10}, {-8, 32, -24}, {10, -24, 20}})->CholeskyDecomp(&L));
  std::mt19937_64 draw(1);
  Rows xs(39, std::vector<double>(40)), gram(40, std::vector<double>(40, 0.0));
  for (auto& row : xs)
    for (double& v : row) v = static_cast<int>(draw() % 7) - 3;
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 40; ++j)
      for (int k = 0; k < 39; ++k) gram[i][j] += xs[k][i] * xs[k][j];
  EXPECT_FALSE(FromRows(gram)->CholeskyDecomp(&L));
  EXPECT_FALSE(FromRows({{1, 2}})->CholeskyDecomp(&L));
  EXPECT_FALSE(a->CholeskyDecomp(nullptr));
  auto self = FromRows({{4, 2}, {2, 3}});
  ASSERT_TRUE(self->CholeskyDecomp(self.get()));
  ExpectNear(*self, {{2, 0}, {1, std::sqrt(2.0)}}, 1e-15);
}

TEST(MatrixAlgebra, HatMatrix) {
  std::mt19937_64 rng(8);
  const Rows x = RandomRows(rng, 6, 3);
  auto X = FromRows(x);
  TMatrix H(nullptr);
  ASSERT_TRUE(X->CalcHatMatrix(&H));
  EXPECT_EQ(H.NrOfColumns(), 6);
  EXPECT_EQ(H.NrOfRows(), 6);
  // A projection onto the columns of X: H X = X, H H = H, trace = rank.
  TMatrix hx(nullptr), hh(nullptr);
  H.Multiply(X.get(), &hx);
  ExpectNear(hx, x, 1e-13);
  H.Multiply(&H, &hh);
  ExpectNear(hh, ToRows(H), 1e-13);
  EXPECT_NEAR(H.Trace(), 3.0, 1e-13);
  // Collinear columns: false, HatMat untouched.
  auto c = FromRows({{1, 2}, {2, 4}, {3, 6}});
  EXPECT_FALSE(c->CalcHatMatrix(&H));
  EXPECT_EQ(H.NrOfColumns(), 6);
  EXPECT_FALSE(X->CalcHatMatrix(nullptr));
  ASSERT_TRUE(X->CalcHatMatrix(X.get()));
  EXPECT_NEAR(X->Trace(), 3.0, 1e-13);
}

TEST(MatrixAlgebra, Balance) {
  auto m = FromRows({{1, 100}, {0.01, 1}});
  EventCount ev(*m);
  EXPECT_TRUE(m->Balance());
  ExpectNear(*m, {{1, 1}, {1, 1}}, 1e-15);
  EXPECT_EQ(ev.changes, 0);
  EXPECT_FALSE(FromRows({{1, 2, 3}, {4, 5, 6}})->Balance());
  // Rows or columns without off-diagonal entries are left alone; NaN ends.
  auto z = FromRows({{1, 5, 0}, {0, 2, 0}, {0, 7, 3}});
  EXPECT_TRUE(z->Balance());
  EXPECT_EQ(z->GetVal(1, 1), 1.0);
  EXPECT_TRUE(FromRows({{1, NAN}, {2, 1}})->Balance());
  // The eigenvalues stay (a similarity transformation): trace and determinant.
  std::mt19937_64 rng(9);
  Rows r = RandomRows(rng, 8, 8);
  for (int i = 0; i < 8; ++i) r[i][(i + 3) % 8] *= 1e6;
  auto b = FromRows(r);
  const double det = b->Determinant(), trace = b->Trace();
  EXPECT_TRUE(b->Balance());
  EXPECT_NEAR(b->Determinant(), det, 1e-9 * std::fabs(det));
  EXPECT_NEAR(b->Trace(), trace, 1e-12);
}

TEST(MatrixAlgebra, Norms) {
  auto m = FromRows({{1, -2}, {3, 4}});
  EXPECT_EQ(m->Norm(ntColwise), 6.0);
  EXPECT_EQ(m->Norm(ntRowwise), 7.0);
  EXPECT_DOUBLE_EQ(m->Norm(ntFrobenius), std::sqrt(30.0));
  EXPECT_NEAR(m->Norm(ntSpectral), 5.116672736016927, 1e-14);  // sqrt(15 + sqrt(125))
  EXPECT_EQ(m->Norm(static_cast<TNormType>(9)), 0.0);
  EXPECT_EQ(ToRows(*m), (Rows{{1, -2}, {3, 4}}));
  // Frobenius and spectral norms of huge and tiny values do not overflow.
  auto big = FromRows({{3e300, 4e300}});
  EXPECT_DOUBLE_EQ(big->Norm(ntFrobenius), 5e300);
  EXPECT_DOUBLE_EQ(big->Norm(ntSpectral), 5e300);
  auto tiny = FromRows({{3e-300, 0}, {0, 4e-300}});
  EXPECT_DOUBLE_EQ(tiny->Norm(ntFrobenius), 5e-300);
  EXPECT_DOUBLE_EQ(tiny->Norm(ntSpectral), 4e-300);
  TMatrix e(nullptr);
  e.Resize(0, 3);
  EXPECT_EQ(e.Norm(ntSpectral), 0.0);
  auto nan = FromRows({{1, NAN}});
  nan->SetName("N");
  try {
    nan->Norm(ntSpectral);
    FAIL() << "no error";
  } catch (const EQELMatrixError& err) {
    EXPECT_EQ(err.Message(), "Component \"N\": near singular covariance matrix");
  }
}

