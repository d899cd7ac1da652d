// The dense routines in every rounding mode a caller may set: each result
// meets LAPACK's test ratios (or agrees with the one rounded to nearest),
// never a wrong result reported as success, and none fails where it
// succeeds rounding to nearest.  Rounding upward or downward the errors
// add up instead of cancelling: LAPACK's own dgesvd then reaches ratios of
// 36 (V^T V - I, 300 x 200) and 40 (600 x 300), above its threshold of 30,
// and SVDecompose 55 and 58; the directed modes are held to 100.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/numerics/tests/MatrixTestUtil.h"

using namespace qel;
using namespace qel::test;

namespace {

using Wide = long double;
constexpr Wide Eps = DBL_EPSILON;

// An m x n matrix in long double, column-major.
struct TWide {
  int32_t m, n;
  std::vector<Wide> x;
  TWide(int32_t Rows, int32_t Cols) : m(Rows), n(Cols), x(static_cast<size_t>(Rows) * Cols, 0.0L) {}
  explicit TWide(const TMatrix& A) : TWide(A.NrOfRows(), A.NrOfColumns()) {
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < m; ++r) (*this)(r, c) = A.Column(c + 1)[static_cast<size_t>(r)];
  }
  Wide& operator()(int32_t r, int32_t c) { return x[static_cast<size_t>(c) * m + r]; }
  Wide operator()(int32_t r, int32_t c) const { return x[static_cast<size_t>(c) * m + r]; }
};

TWide Product(const TWide& A, const TWide& B, bool TransA = false) {
  const int32_t m = TransA ? A.n : A.m, k = TransA ? A.m : A.n;
  TWide C(m, B.n);
  for (int32_t c = 0; c < B.n; ++c)
    for (int32_t l = 0; l < k; ++l) {
      const Wide b = B(l, c);
      if (b == 0) continue;
      for (int32_t r = 0; r < m; ++r) C(r, c) += (TransA ? A(l, r) : A(r, l)) * b;
    }
  return C;
}

TWide Minus(TWide A, const TWide& B) {
  for (size_t i = 0; i < A.x.size(); ++i) A.x[i] -= B.x[i];
  return A;
}

TWide MinusIdentity(TWide A) {
  for (int32_t i = 0; i < std::min(A.m, A.n); ++i) A(i, i) -= 1;
  return A;
}

// The 1-norm: the largest column sum of magnitudes.
Wide Norm1(const TWide& A) {
  Wide big = 0;
  for (int32_t c = 0; c < A.n; ++c) {
    Wide s = 0;
    for (int32_t r = 0; r < A.m; ++r) s += std::fabs(A(r, c));
    big = std::max(big, s);
  }
  return big;
}

double Ratio(Wide Residual, Wide Scale) { return static_cast<double>(Residual / (Scale * Eps)); }

std::unique_ptr<TMatrix> Random(std::mt19937_64& rng, int32_t m, int32_t n) { return FromRows(RandomRows(rng, m, n)); }

std::unique_ptr<TMatrix> Copy(const TMatrix& A) {
  auto c = std::make_unique<TMatrix>(nullptr);
  c->Assign(&A);
  return c;
}

std::unique_ptr<TVector> RandomVector(std::mt19937_64& rng, int32_t m) {
  std::uniform_real_distribution<double> u(-1, 1);
  auto b = std::make_unique<TVector>(nullptr);
  b->Resize(m);
  for (int32_t i = 1; i <= m; ++i) b->SetVal(i, u(rng));
  return b;
}

// LAPACK's least-squares ratio ||A^T (b - A x)|| / (max(m, n) ||A|| ||b||
// eps).
double LeastSquaresRatio(const TMatrix& A, const TVector& b, const TVector& x) {
  const TWide a(A);
  TWide r(a.m, 1), xs(a.n, 1);
  Wide bn = 0;
  for (int32_t i = 0; i < a.m; ++i) bn += std::fabs(r(i, 0) = b.GetVal(i + 1));
  for (int32_t j = 0; j < a.n; ++j) xs(j, 0) = x.GetVal(j + 1);
  r = Minus(r, Product(a, xs));
  return Ratio(Norm1(Product(a, r, true)), std::max(a.m, a.n) * Norm1(a) * bn);
}

// The caller's rounding mode around one call, the mode's name and the bound
// of the test ratios in it.
struct TRounding {
  int Mode;
  const char* Name;
  double Limit;
};
constexpr TRounding Modes[] = {{FE_TONEAREST, "to nearest", 30},
                               {FE_UPWARD, "upward", 100},
                               {FE_DOWNWARD, "downward", 100},
                               {FE_TOWARDZERO, "toward zero", 30}};

template <class F>
auto InMode(int Mode, F&& Call) {
  fesetround(Mode);
  auto result = Call();
  fesetround(FE_TONEAREST);
  return result;
}

}  // namespace

// Under FE_UPWARD the singular value iteration's test |e| + anorm == anorm
// never held: SVDecompose returned false for every matrix from 3 x 3 on
// (V^T V - I of norm 1 at n = 80), and with it SVDSolve, MultiLinReg,
// PseudoInverse and Norm(ntSpectral) ("near singular covariance matrix").
TEST(DenseRounding, SingularValuesInEveryMode) {
  struct TSize {
    int32_t m, n;
  };
  for (const TSize s : {TSize{2, 2}, TSize{3, 3}, TSize{5, 3}, TSize{80, 30}, TSize{30, 80}, TSize{300, 200}}) {
    std::mt19937_64 rng(95 + s.m);
    const auto A = Random(rng, s.m, s.n);
    const auto bp = RandomVector(rng, s.m);
    const TVector& b = *bp;
    const TWide a(*A);
    const Wide anorm = Norm1(a);
    double spectral0 = 0;
    std::vector<double> stdErr0;
    for (const TRounding& mode : Modes) {
      SCOPED_TRACE(testing::Message() << s.m << " x " << s.n << ", rounding " << mode.Name);
      // A = U W V^T, U's and V's columns orthonormal (U's when m >= n).
      auto U = Copy(*A);
      TMatrix V(nullptr);
      V.Resize(s.n, s.n);
      std::vector<double> w(s.n);
      ASSERT_TRUE(InMode(mode.Mode, [&] { return SVDecompose(U.get(), &V, std::span<double>(w)); }));
      TWide uw(*U), v(V), vt(s.n, s.n);
      for (int32_t c = 0; c < s.n; ++c)
        for (int32_t r = 0; r < s.m; ++r) uw(r, c) *= w[c];
      for (int32_t c = 0; c < s.n; ++c)
        for (int32_t r = 0; r < s.n; ++r) vt(c, r) = v(r, c);
      EXPECT_LT(Ratio(Norm1(Minus(a, Product(uw, vt))), std::max(s.m, s.n) * anorm), mode.Limit);
      EXPECT_LT(Ratio(Norm1(MinusIdentity(Product(v, v, true))), s.n), mode.Limit);
      if (s.m >= s.n) {
        const TWide u(*U);
        EXPECT_LT(Ratio(Norm1(MinusIdentity(Product(u, u, true))), s.m), mode.Limit);
      }
      const double spectral = InMode(mode.Mode, [&] { return Copy(*A)->Norm(ntSpectral); });
      if (mode.Mode == FE_TONEAREST) spectral0 = spectral;
      EXPECT_NEAR(spectral, spectral0, 30 * s.n * DBL_EPSILON * spectral0);

      // SVDSolve and MultiLinReg: LAPACK's least-squares ratio; the
      // standard errors those rounded to nearest, to the condition of the
      // data.
      auto work = Copy(*A);
      TVector x(nullptr), se(nullptr), B(nullptr), seB(nullptr);
      x.Resize(s.n);
      se.Resize(s.n);
      bool near = true;
      ASSERT_TRUE(InMode(mode.Mode, [&] { return SVDSolve(work.get(), &b, &x, &se, near); }));
      EXPECT_EQ(near, s.m < s.n);
      EXPECT_LT(LeastSquaresRatio(*A, b, x), mode.Limit);
      ASSERT_TRUE(InMode(mode.Mode, [&] { return MultiLinReg(A.get(), &b, &B, &seB, near); }));
      EXPECT_LT(LeastSquaresRatio(*A, b, B), mode.Limit);
      if (mode.Mode == FE_TONEAREST) stdErr0.assign(seB.Data(), seB.Data() + s.n);
      for (int32_t j = 0; j < s.n; ++j) EXPECT_NEAR(seB.Data()[j], stdErr0[j], 1e-12 * (stdErr0[j] + 1e-300)) << j;

      // The pseudo-inverse: ||A X A - A|| / (max(m, n) ||A||^2 ||X|| eps).
      TMatrix P(nullptr);
      ASSERT_TRUE(InMode(mode.Mode, [&] { return PseudoInverse(A.get(), &P, 0); }));
      const TWide p(P);
      EXPECT_LT(Ratio(Norm1(Minus(Product(Product(a, p), a), a)), std::max(s.m, s.n) * anorm * anorm * Norm1(p)), mode.Limit);
    }
  }
}

// The factorisations, inverse, determinant and eigenpairs, and the
// covariances and principal components: LAPACK's ratios (the determinant
// against one in long double, the covariances and components against those
// rounded to nearest).
TEST(DenseRounding, FactorsInverseAndEigenpairsInEveryMode) {
  for (const int32_t n : {3, 40, 130}) {
    std::mt19937_64 rng(950 + n);
    const Rows rows = RandomRows(rng, n, n);
    const auto A = FromRows(rows);
    const TWide a(*A);
    const Wide anorm = Norm1(a);
    // The symmetric A + A^T + 2n I, positive definite.
    TMatrix S(nullptr);
    S.Resize(n, n);
    for (int32_t c = 1; c <= n; ++c)
      for (int32_t r = 1; r <= n; ++r) S.SetVal(c, r, rows[r - 1][c - 1] + rows[c - 1][r - 1] + (r == c ? 2 * n : 0));
    const TWide sw(S);
    // The determinant in long double, by elimination with partial pivoting.
    TWide g = a;
    Wide det = 1;
    for (int32_t c = 0; c < n; ++c) {
      int32_t p = c;
      for (int32_t r = c + 1; r < n; ++r)
        if (std::fabs(g(r, c)) > std::fabs(g(p, c))) p = r;
      if (p != c) {
        for (int32_t k = 0; k < n; ++k) std::swap(g(p, k), g(c, k));
        det = -det;
      }
      det *= g(c, c);
      for (int32_t r = c + 1; r < n; ++r) {
        const Wide f = g(r, c) / g(c, c);
        for (int32_t k = c; k < n; ++k) g(r, k) -= f * g(c, k);
      }
    }
    for (const TRounding& mode : Modes) {
      SCOPED_TRACE(testing::Message() << n << " x " << n << ", rounding " << mode.Name);
      auto X = Copy(*A);
      ASSERT_TRUE(InMode(mode.Mode, [&] { return X->Invert(); }));
      const TWide x(*X);
      EXPECT_LT(Ratio(Norm1(MinusIdentity(Product(a, x))), n * anorm * Norm1(x)), mode.Limit);

      TMatrix L(nullptr), U(nullptr);
      int32_t perm = 0;
      ASSERT_TRUE(InMode(mode.Mode, [&] { return A->LUdecomposition(&L, &U, perm); }));
      EXPECT_LT(LURowRatio(rows, L, U), mode.Limit);
      const double d = InMode(mode.Mode, [&] { return A->Determinant(); });
      EXPECT_NEAR(d, static_cast<double>(det), 1e-11 * std::fabs(static_cast<double>(det)));

      // Cholesky: ||S - L L^T|| / (n ||S|| eps).
      auto C = Copy(S);
      ASSERT_TRUE(InMode(mode.Mode, [&] { return C->CholeskyDecomp(&L); }));
      const TWide l(L);
      TWide lt(n, n);
      for (int32_t c = 0; c < n; ++c)
        for (int32_t r = 0; r < n; ++r) lt(c, r) = l(r, c);
      EXPECT_LT(Ratio(Norm1(Minus(sw, Product(l, lt))), n * Norm1(sw)), mode.Limit);

      // Eigenpairs: ||S V - V diag(w)|| / (n ||S|| eps), ||V^T V - I|| /
      // (n eps).
      auto E = Copy(S);
      ASSERT_TRUE(InMode(mode.Mode, [&] { return CalcEigVec(E.get()); }));
      TWide v(n, n), vw(n, n);
      for (int32_t k = 0; k < n; ++k)
        for (int32_t j = 0; j < n; ++j) vw(j, k) = (v(j, k) = GetEigenResult(k + 1, j + 1)) * GetEigenResult(k + 1, 0);
      EXPECT_LT(Ratio(Norm1(Minus(Product(sw, v), vw)), n * Norm1(sw)), mode.Limit);
      EXPECT_LT(Ratio(Norm1(MinusIdentity(Product(v, v, true))), n), mode.Limit);
    }
  }
  struct TSize {
    int32_t m, n;
  };
  for (const TSize s : {TSize{5, 3}, TSize{80, 30}, TSize{300, 200}}) {
    std::mt19937_64 rng(9500 + s.m);
    const auto D = Random(rng, s.m, s.n);
    std::vector<double> cov0, eigen0;
    for (const TRounding& mode : Modes) {
      SCOPED_TRACE(testing::Message() << s.m << " x " << s.n << " data, rounding " << mode.Name);
      TMatrix cov(nullptr);
      cov.Resize(s.n, s.n);
      ASSERT_TRUE(InMode(mode.Mode, [&] { return CalcCovar(D.get(), &cov, 0, 0, 0, 0, 1); }));
      ASSERT_TRUE(InMode(mode.Mode, [&] { return CalcPrincComp(D.get(), 1, s.n, 1, s.m, 1, false); }));
      std::vector<double> c, e;
      for (int32_t i = 1; i <= s.n; ++i) {
        e.push_back(GetEigenResult(i, 0));
        for (int32_t j = 1; j <= s.n; ++j) c.push_back(cov.GetVal(j, i));
      }
      if (mode.Mode == FE_TONEAREST) {
        cov0 = c;
        eigen0 = e;
      }
      for (size_t i = 0; i < c.size(); ++i) EXPECT_NEAR(c[i], cov0[i], 1e-13 * cov0[0]) << i;
      for (size_t i = 0; i < e.size(); ++i) EXPECT_NEAR(e[i], eigen0[i], 1e-12 * eigen0[0]) << i;
    }
  }
}
