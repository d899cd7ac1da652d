/*
 * Checks the least-squares, ridge, partial-least-squares and end-member routines of Qel_math2
 * against numpy reference values, closed forms and properties the results must have. Matrices are
 * addressed as (column, row) from 1, while Data() counts from 0, so the helpers convert between
 * the two. Several tests start from one rank-deficient reference system and shrink it with Resize
 * when they need independent columns. SVDSolve and SingValDecomp overwrite the matrix they are
 * given, so a test that needs the original afterwards has to copy it first. Failure is expected as
 * a false return from some routines and as EQELMath2Error from others.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <random>
#include <vector>

#include "qel/analysis/Qel_math2.h"

using namespace qel;

namespace {
#include "data/curvefit_ref.inc"

// m x n matrix from a(r, c) (0-based).
template <class F>
void Fill(TMatrix& A, int32_t m, int32_t n, F a) {
  // Resize takes columns before rows, the reverse of the m, n order of the parameters; swapping
  // them would transpose the shape.
  A.Resize(n, m);
  for (int32_t r = 0; r < m; ++r)
    for (int32_t c = 0; c < n; ++c) A.SetVal(c + 1, r + 1, a(r, c));
}

void SetVec(TVector& t, const std::vector<double>& v) {
  t.Resize(static_cast<int32_t>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) t.Data()[i] = v[i];
}

// The data of the numpy references: 30 x 6, column 6 = column 1 + column 2.
void RefSystem(TMatrix& A, TVector& b) {
  Fill(A, 30, 6, [](int r, int c) { return std::sin(1 + r * 0.7 + c * 1.3) + (r == c ? 1.0 : 0.0); });
  // Overwrites the sixth column that Fill has just made, which leaves rank 5 in 6 columns. The
  // bump on the diagonal is thus lost for column 6 itself but arrives in rows 1 and 2 through the
  // sum.
  for (int32_t r = 1; r <= 30; ++r) A.SetVal(6, r, A.GetVal(1, r) + A.GetVal(2, r));
  b.Resize(30);
  for (int32_t r = 0; r < 30; ++r) b.Data()[r] = std::cos(r * 0.3);
}

// LAPACK's least-squares test ratio ||A^T (b - A x)|| / (max(m, n) ||A||_F ||b|| eps).
double LsRatio(const TMatrix& A, const TVector& b, const TVector& x) {
  // A must be the matrix as it was before the solve, since SVDSolve replaces its argument by U. A
  // and b must not be zero, or the quotient becomes 0/0 and the comparison with the bound fails.
  const int32_t m = A.NrOfRows(), n = A.NrOfColumns();
  std::vector<double> r(static_cast<size_t>(m));
  double na = 0, nb = 0;
  for (int32_t i = 1; i <= m; ++i) {
    double s = b.GetVal(i);
    for (int32_t j = 1; j <= n; ++j) {
      s -= A.GetVal(j, i) * x.GetVal(j);
      // The squared Frobenius norm is gathered in the same pass as the residual, so each element
      // enters it exactly once.
      na += A.GetVal(j, i) * A.GetVal(j, i);
    }
    r[static_cast<size_t>(i - 1)] = s;
    nb += b.GetVal(i) * b.GetVal(i);
  }
  double nr = 0;
  for (int32_t j = 1; j <= n; ++j) {
    double s = 0;
    for (int32_t i = 1; i <= m; ++i) s += A.GetVal(j, i) * r[static_cast<size_t>(i - 1)];
    nr += s * s;
  }
  return std::sqrt(nr) / (std::max(m, n) * std::sqrt(na) * std::sqrt(nb) * DBL_EPSILON);
}

}  // namespace

TEST(SVDSolve, EdgeCasesOfThePart) {
  // Two equal columns: one singular value is cut, both get the same weight.
  {
    TMatrix A(nullptr);
    // The columns are 1, t, t with t = 1 to 5, and b is 2t - 1. The slope 2 can be split between
    // the equal columns in endless ways; the least-norm split is 1 and 1, with intercept -1.
    Fill(A, 5, 3, [](int r, int c) { return c == 2 ? r + 1.0 : c == 0 ? 1.0 : r + 1.0; });
    TVector b(nullptr), x(nullptr), se(nullptr);
    SetVec(b, {1, 3, 5, 7, 9});
    x.Resize(3);
    se.Resize(3);
    bool ns = false;
    ASSERT_TRUE(SVDSolve(&A, &b, &x, &se, ns));
    EXPECT_TRUE(ns);
    EXPECT_NEAR(x.GetVal(1), -1, 1e-12);
    EXPECT_NEAR(x.GetVal(2), 1, 1e-12);
    EXPECT_NEAR(x.GetVal(3), 1, 1e-12);
  }
  // All zeros: nothing cut, x and StdErr zero.
  {
    TMatrix A(nullptr);
    // No element is set after this, so the case counts on Resize delivering zeros.
    A.Resize(3, 4);
    TVector b(nullptr), x(nullptr), se(nullptr);
    SetVec(b, {1, 2, 3, 4});
    x.Resize(3);
    se.Resize(3);
    // The 7 and the flag's starting value true differ from the expected results, so a call that
    // wrote nothing would be noticed.
    x.Fill(7);
    bool ns = true;
    ASSERT_TRUE(SVDSolve(&A, &b, &x, &se, ns));
    EXPECT_FALSE(ns);
    for (int32_t j = 1; j <= 3; ++j) {
      EXPECT_EQ(x.GetVal(j), 0);
      EXPECT_EQ(se.GetVal(j), 0);
    }
  }
  // Square and well conditioned, StdErr absent: the exact solution.
  {
    TMatrix A(nullptr);
    Fill(A, 3, 3, [](int r, int c) { return r == c ? 4.0 : 1.0 / (1 + r + c); });
    const std::vector<double> want{1, -2, 3};
    TVector b(nullptr), x(nullptr);
    // The loop below adds into b and therefore needs zeros here. Its first element becomes 4 * 1 +
    // (1/2) * (-2) + (1/3) * 3 = 4.
    b.Resize(3);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) b.Data()[r] += A.GetVal(c + 1, r + 1) * want[static_cast<size_t>(c)];
    x.Resize(3);
    bool ns = true;
    ASSERT_TRUE(SVDSolve(&A, &b, &x, nullptr, ns));
    EXPECT_FALSE(ns);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(x.GetVal(j + 1), want[static_cast<size_t>(j)], 1e-14);
  }
}

TEST(SVDSolve, FailuresLeaveTheOutputs) {
  TMatrix A(nullptr);
  Fill(A, 4, 2, [](int r, int c) { return r + c; });
  // Column 1, row 2: a single NaN must make the whole solve fail.
  A.SetVal(1, 2, std::nan(""));
  TVector b(nullptr), x(nullptr), shortx(nullptr);
  SetVec(b, {1, 2, 3, 4});
  SetVec(x, {5, 6});
  SetVec(shortx, {5});
  bool ns;
  EXPECT_FALSE(SVDSolve(&A, &b, &x, nullptr, ns));
  EXPECT_EQ(x.GetVal(1), 5);
  EXPECT_EQ(x.GetVal(2), 6);
  // Filled afresh without the NaN, so that the next failure can come only from x having one
  // element for two columns.
  Fill(A, 4, 2, [](int r, int c) { return r + c; });
  EXPECT_FALSE(SVDSolve(&A, &b, &shortx, nullptr, ns));
  // Column 2, row 4 was filled from r = 3, c = 1, hence 4.
  EXPECT_EQ(A.GetVal(2, 4), 4);  // untouched
  EXPECT_FALSE(SVDSolve(nullptr, &b, &x, nullptr, ns));
}

TEST(SVDSolve, MinimumNormAgreesWithNumpy) {
  TMatrix A(nullptr);
  TVector b(nullptr), x(nullptr);
  RefSystem(A, b);
  x.Resize(6);
  bool ns = false;
  ASSERT_TRUE(SVDSolve(&A, &b, &x, nullptr, ns));
  EXPECT_TRUE(ns);
  // The absolute part of the tolerance keeps the check meaningful for a reference value close to
  // zero, where the relative part vanishes.
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(x.GetVal(j + 1), kLstsqRankDef[j], 1e-12 * std::fabs(kLstsqRankDef[j]) + 1e-14);
}

TEST(SVDSolve, LapackCriterionOnRandomRankDeficientAndGraded) {
  // One generator runs through all the cases, so adding, removing or resizing a case changes the
  // random data of those after it. The numbers from normal_distribution also differ between
  // standard libraries, which is why a bound is tested here and not reference values.
  std::mt19937_64 gen(29);
  std::normal_distribution<double> g;
  struct Case {
    int32_t m, n, rank;
    bool graded;
  };
  for (const Case& k : {Case{40, 10, 10, false}, Case{300, 50, 30, false}, Case{200, 40, 40, true},
                        Case{2000, 200, 200, false}, Case{2000, 200, 120, true}}) {
    // A = L R (rank k.rank), columns scaled from 1 down to 1e-12 when graded.
    std::vector<double> L(static_cast<size_t>(k.m * k.rank)), R(static_cast<size_t>(k.rank * k.n));
    for (double& v : L) v = g(gen);
    for (double& v : R) v = g(gen);
    TMatrix A(nullptr), Acopy(nullptr);
    A.Resize(k.n, k.m);
    for (int32_t c = 0; c < k.n; ++c) {
      // For n = 40 the factor is 1 at c = 0, 1e-4 at c = 13 and 1e-12 at c = 39.
      const double scale = k.graded ? std::pow(1e-12, double(c) / (k.n - 1)) : 1.0;
      for (int32_t r = 0; r < k.m; ++r) {
        double s = 0;
        // L is stored by rows with k.rank entries each, R by rows with k.n entries each; the
        // shared index t limits the rank of the product.
        for (int32_t t = 0; t < k.rank; ++t) s += L[static_cast<size_t>(r * k.rank + t)] * R[static_cast<size_t>(t * k.n + c)];
        A.SetVal(c + 1, r + 1, s * scale);
      }
    }
    // The ratio below needs the original matrix, and the solve leaves U in A.
    Acopy.Assign(&A);
    TVector b(nullptr), x(nullptr);
    b.Resize(k.m);
    for (int32_t r = 0; r < k.m; ++r) b.Data()[r] = g(gen);
    x.Resize(k.n);
    bool ns;
    ASSERT_TRUE(SVDSolve(&A, &b, &x, nullptr, ns)) << k.m << "x" << k.n;
    if (k.rank < k.n) {
      EXPECT_TRUE(ns) << k.m << "x" << k.n;
    }
    EXPECT_LT(LsRatio(Acopy, b, x), 30) << k.m << "x" << k.n;
  }
}

TEST(MultiLinReg, AgreesWithNumpyAndKeepsX) {
  TMatrix A(nullptr);
  TVector b(nullptr), B(nullptr), se(nullptr);
  RefSystem(A, b);
  A.Resize(5, 30);
  // Column 6 went with the Resize, which removes the dependency; column 5 becomes the constant
  // term, so B(5) is the intercept. Columns 1 to 4 must survive the Resize for the reference to
  // match.
  for (int32_t r = 1; r <= 30; ++r) A.SetVal(5, r, 1.0);
  const double keep = A.GetVal(2, 7);
  bool ns = true;
  ASSERT_TRUE(MultiLinReg(&A, &b, &B, &se, ns));
  EXPECT_FALSE(ns);
  EXPECT_EQ(A.GetVal(2, 7), keep);
  ASSERT_EQ(B.NrOfElem(), 5);
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(B.GetVal(j + 1), kMultiLin[j], 1e-10 * std::fabs(kMultiLin[j]));
  for (int j = 1; j <= 5; ++j) EXPECT_GT(se.GetVal(j), 0);
  TVector wrong(nullptr);
  SetVec(wrong, {1, 2});
  EXPECT_FALSE(MultiLinReg(&A, &wrong, &B, nullptr, ns));
  // The successful call left the flag false, so true shows that the failing call set it.
  EXPECT_TRUE(ns);
}

TEST(RidgeReg, PlainAndStandardisedAgreeWithClosedForms) {
  TMatrix A(nullptr);
  TVector b(nullptr), B(nullptr), fitted(nullptr), b0(nullptr), means(nullptr), sds(nullptr);
  RefSystem(A, b);
  A.Resize(3, 30);
  bool ns;
  ASSERT_TRUE(RidgeReg(&A, &b, 0.7, &B, &fitted, ns));
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(B.GetVal(j + 1), kRidge[j], 1e-12);
  EXPECT_EQ(fitted.NrOfElem(), 30);
  ASSERT_TRUE(RidgeRegStd(&A, &b, 0.7, &B, &b0, &means, &sds, ns));
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(B.GetVal(j + 1), kRidgeStd[j], 1e-12);
  EXPECT_NEAR(b0.GetVal(1), kRidgeStd0, 1e-12);
}

// Data times 2^600 or 2^-600: the standardised regressions give the same
// coefficients, and means, standard deviations and intercepts times 2^k
// (the squares of such data leave the doubles).
TEST(RidgeReg, StandardisedAtEveryScale) {
  TMatrix A(nullptr), Ya(nullptr);
  TVector b(nullptr);
  RefSystem(A, b);
  A.Resize(3, 30);
  Ya.Resize(1, 30);
  for (int32_t r = 1; r <= 30; ++r) Ya.SetVal(1, r, b.GetVal(r));
  // An ASSERT inside a lambda leaves only the lambda. After a failure, out keeps its previous
  // content, which the size check in the loop below is there to catch.
  auto ridge = [](const TMatrix& X, const TVector& y, std::vector<double>& out) {
    TVector B(nullptr), b0(nullptr), means(nullptr), sds(nullptr);
    bool ns;
    ASSERT_TRUE(RidgeRegStd(&X, &y, 0.7, &B, &b0, &means, &sds, ns));
    out.clear();
    for (const TVector* v : {&B, &b0, &means, &sds})
      for (int32_t i = 1; i <= v->NrOfElem(); ++i) out.push_back(v->GetVal(i));
  };
  auto pls = [](const TMatrix& X, const TMatrix& Y, std::vector<double>& out) {
    TMatrix R(nullptr), T(nullptr), P(nullptr), Q(nullptr), U(nullptr), V(nullptr), B(nullptr);
    TVector xm(nullptr), ym(nullptr);
    SimPLS(&X, &Y, 2, true, &R, &T, &P, &Q, &U, &V, &xm, &ym, &B);
    out.clear();
    for (int32_t j = 1; j <= 3; ++j) out.push_back(B.GetVal(1, j));
    for (int32_t j = 1; j <= 3; ++j) out.push_back(xm.GetVal(j));
  };
  std::vector<double> ridge0, pls0, got;
  ridge(A, b, ridge0);
  pls(A, Ya, pls0);
  for (int k : {600, -600}) {
    SCOPED_TRACE(k);
    TMatrix As(nullptr), Ys(nullptr);
    TVector bs(nullptr);
    As.Assign(&A);
    // A power of two changes only the exponents here, so the scaled data are exact. Squares near
    // 2^1200 would overflow and those near 2^-1200 would become zero.
    As.SMult(std::ldexp(1.0, k));
    Ys.Assign(&Ya);
    Ys.SMult(std::ldexp(1.0, k));
    bs.Assign(&b);
    bs.SMult(std::ldexp(1.0, k));
    ridge(As, bs, got);
    ASSERT_EQ(got.size(), ridge0.size());
    for (size_t i = 0; i < got.size(); ++i) {
      const double want = i < 3 ? ridge0[i] : std::ldexp(ridge0[i], k);  // slopes, then intercept, means, sds
      EXPECT_NEAR(got[i] / want, 1, 1e-13) << i;
    }
    pls(As, Ys, got);
    for (size_t i = 0; i < got.size(); ++i) {
      const double want = i < 3 ? pls0[i] : std::ldexp(pls0[i], k);
      EXPECT_NEAR(got[i] / want, 1, 1e-12) << i;
    }
  }
}

TEST(SingValDecomp, SortedAndSolvesLikeSVDSolve) {
  TMatrix A(nullptr), V(nullptr);
  TVector b(nullptr), W(nullptr), x(nullptr);
  RefSystem(A, b);
  SingValDecomp(&A, &V, &W);
  for (int j = 1; j < 6; ++j) EXPECT_GE(W.GetVal(j), W.GetVal(j + 1));
  // A now holds the left factor of the decomposition, not the system, and must be passed together
  // with the V and W of the same call.
  SingValEquSolve(&A, &V, &W, &b, &x, nullptr);
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(x.GetVal(j + 1), kLstsqRankDef[j], 1e-12);
  TVector shortb(nullptr);
  SetVec(shortb, {1});
  EXPECT_THROW(SingValEquSolve(&A, &V, &W, &shortb, &x, nullptr), EQELMath2Error);
}

TEST(SVDSolve, TallSystemsStillLeaveU) {
  // The QR path of tall systems ends with A = U as the direct path does,
  // announced by one change event.
  for (int32_t m : {40, 100}) {
    TMatrix A(nullptr);
    Fill(A, m, 20, [](int r, int c) { return std::sin(r * 1.3 + c * c * 0.7) + (r == c ? 2.0 : 0.0); });
    int changes = 0;
    // Attached after Fill, so the events of filling the matrix are not counted.
    A.OnChange = [&](TObject*) { ++changes; };
    TVector b(nullptr), x(nullptr);
    b.Resize(m);
    b.Fill(1);
    x.Resize(20);
    bool ns;
    ASSERT_TRUE(SVDSolve(&A, &b, &x, nullptr, ns));
    EXPECT_EQ(changes, 1);
    for (int32_t i = 1; i <= 20; ++i)
      for (int32_t j = 1; j <= 20; ++j) {
        double s = 0;
        for (int32_t r = 1; r <= m; ++r) s += A.GetVal(i, r) * A.GetVal(j, r);
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << m << " " << i << " " << j;
      }
  }
}

TEST(SimPLS, AllComponentsGiveLeastSquaresAndOrthonormalScores) {
  TMatrix A(nullptr), Y(nullptr), R(nullptr), T(nullptr), P(nullptr), Q(nullptr), U(nullptr), V(nullptr), B(nullptr);
  TVector b(nullptr), xm(nullptr), ym(nullptr);
  RefSystem(A, b);
  A.Resize(5, 30);
  Y.Resize(1, 30);
  for (int32_t r = 1; r <= 30; ++r) Y.SetVal(1, r, b.GetVal(r));
  // With as many components as predictors nothing of the column space is left out, so the
  // coefficients must equal those of least squares. B has one column per response and one row per
  // predictor.
  SimPLS(&A, &Y, 5, false, &R, &T, &P, &Q, &U, &V, &xm, &ym, &B);
  ASSERT_EQ(B.NrOfRows(), 5);
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(B.GetVal(1, j + 1), kSimplsFull[j], 1e-10 * std::fabs(kSimplsFull[j]) + 1e-13);
  for (int32_t i = 1; i <= 5; ++i)
    for (int32_t j = 1; j <= 5; ++j) {
      double s = 0;
      for (int32_t r = 1; r <= 30; ++r) s += T.GetVal(i, r) * T.GetVal(j, r);
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-10);  // deflation keeps them orthogonal to rounding
    }
  // Two responses, two components: finite results of the right shapes.
  Y.Resize(2, 30);
  for (int32_t r = 1; r <= 30; ++r) Y.SetVal(2, r, std::sin(r * 0.1));
  SimPLS(&A, &Y, 2, true, &R, &T, &P, &Q, &U, &V, &xm, &ym, &B);
  EXPECT_EQ(B.NrOfColumns(), 2);
  EXPECT_EQ(T.NrOfColumns(), 2);
  EXPECT_TRUE(std::isfinite(B.GetVal(2, 5)));
  TMatrix shortY(nullptr);
  shortY.Resize(1, 3);
  EXPECT_THROW(SimPLS(&A, &shortY, 2, false, &R, &T, &P, &Q, &U, &V, &xm, &ym, &B), EQELMath2Error);
}

TEST(VertexCompAnalysis, FindsThePurePixels) {
  // Three end members in five channels; rows 7, 19 and 33 are pure, the
  // others mixtures with every abundance at least 0.05.
  const double E[3][5] = {{1, 0.2, 0.1, 0.5, 0.9}, {0.1, 1, 0.4, 0.2, 0.3}, {0.3, 0.1, 1, 0.8, 0.05}};
  TMatrix D(nullptr);
  D.Resize(5, 40);
  for (int32_t r = 1; r <= 40; ++r) {
    // The first two abundances lie between 0.05 and 0.35, so the third, the remainder to 1, is at
    // least 0.3. Mixtures lie inside the triangle of the end members, where no linear projection
    // can exceed its value at the corners.
    double a[3] = {0.05 + 0.3 * (0.5 + 0.5 * std::sin(r * 1.1)), 0.05 + 0.3 * (0.5 + 0.5 * std::cos(r * 0.7)), 0};
    if (r == 7) a[0] = 1, a[1] = 0;
    if (r == 19) a[0] = 0, a[1] = 1;
    a[2] = 1 - a[0] - a[1];
    for (int32_t l = 0; l < 5; ++l) D.SetVal(l + 1, r, a[0] * E[0][l] + a[1] * E[1][l] + a[2] * E[2][l]);
  }
  // Replaces the mixture already written to row 33 by the third end member.
  for (int32_t l = 0; l < 5; ++l) D.SetVal(l + 1, 33, E[2][l]);
  for (bool high : {true, false}) {
    TMatrix EM(nullptr), Y(nullptr);
    TIntVector ix(nullptr);
    VertexCompAnalysis(&D, 3, high, &EM, &ix, &Y);
    std::vector<int32_t> got{ix.GetVal(1), ix.GetVal(2), ix.GetVal(3)};
    // The order in which the pixels are found is not part of the check, so the indices are sorted
    // before comparing.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int32_t>{7, 19, 33})) << high;
    // EM holds end members as columns and channels as rows, transposed against D; ix(k) names the
    // row of D that column k must reproduce.
    for (int32_t k = 1; k <= 3; ++k)
      for (int32_t l = 1; l <= 5; ++l) EXPECT_NEAR(EM.GetVal(k, l), D.GetVal(l, ix.GetVal(k)), 1e-12);
    EXPECT_EQ(Y.NrOfColumns(), 40);
  }
  // Six end members are more than the five channels can hold.
  EXPECT_THROW(VertexCompAnalysis(&D, 6, true, nullptr, nullptr, nullptr), EQELMath2Error);
}
