#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/Svd.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;
using namespace qel::test;

namespace {

constexpr double Eps = std::numeric_limits<double>::epsilon();

struct TSvd {
  std::unique_ptr<TMatrix> u = std::make_unique<TMatrix>(nullptr), v = std::make_unique<TMatrix>(nullptr);
  std::vector<double> w;
  bool ok = false;
};

TSvd Decompose(const TMatrix& a) {
  TSvd r;
  r.u->Assign(&a);
  r.v->Resize(a.NrOfColumns(), a.NrOfColumns());
  r.w.assign(a.NrOfColumns(), -1.0);
  r.ok = SVDecompose(r.u.get(), r.v.get(), r.w);
  return r;
}

// ||A - U diag(W) V^T||_1 / (max(m, n) ||A||_1 eps): the LAPACK test ratio.
double ReconstructionRatio(const TMatrix& a, const TSvd& s) {
  TMatrix us(nullptr), back(nullptr);
  us.Assign(s.u.get());
  for (int c = 1; c <= us.NrOfColumns(); ++c)
    for (int r = 1; r <= us.NrOfRows(); ++r) us.SetVal(c, r, us.GetVal(c, r) * s.w[c - 1]);
  us.MultiplyTransposed(s.v.get(), &back);
  back.Subtract(&a);
  TMatrix copy(nullptr);
  copy.Assign(&a);
  const double norm = copy.Norm(ntColwise);
  if (norm == 0) return back.Norm(ntColwise) == 0 ? 0 : INFINITY;
  return back.Norm(ntColwise) / (std::max(a.NrOfRows(), a.NrOfColumns()) * norm * Eps);
}

// ||I - Q^T Q||_1 / (rows eps) for the first k columns of Q.
double OrthogonalityRatio(const TMatrix& q, int k) {
  TMatrix qk(nullptr), g(nullptr);
  qk.Assign(&q);
  qk.Resize(k, q.NrOfRows());
  qk.TransposeAndMultiply(&qk, &g);
  for (int i = 1; i <= k; ++i) g.SetVal(i, i, g.GetVal(i, i) - 1);
  return g.Norm(ntColwise) / (std::max(q.NrOfRows(), 1) * Eps);
}

std::unique_ptr<TMatrix> FromColumns(int m, int n, const std::vector<double>& x) {
  auto a = std::make_unique<TMatrix>(nullptr);
  a->Resize(n, m);
  for (int c = 1; c <= n; ++c)
    for (int r = 1; r <= m; ++r) a->SetVal(c, r, x[static_cast<size_t>(c - 1) * m + (r - 1)]);
  return a;
}

// The LAPACK test ratios on column-major arrays: ||A - U B V^T||_1 /
// (max(m, n) ||A||_1 eps) for the m x n A, U (m x n) and V (n x n), B n x n
// with the diagonal d and the superdiagonal e (e[k] above d[k]; e[0] is not
// used), and ||I - Q^T Q||_1 / (rows eps) for the first k columns of Q.
double ProductRatio(int m, int n, const std::vector<double>& A, const std::vector<double>& U,
                    const std::vector<double>& d, const std::vector<double>& e, const std::vector<double>& V) {
  std::vector<double> ub(static_cast<size_t>(m) * n);
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < m; ++i)
      ub[static_cast<size_t>(k) * m + i] =
          U[static_cast<size_t>(k) * m + i] * d[k] + (k > 0 ? U[static_cast<size_t>(k - 1) * m + i] * e[k] : 0.0);
  double diff = 0, norm = 0;
  for (int j = 0; j < n; ++j) {
    double colDiff = 0, col = 0;
    for (int i = 0; i < m; ++i) {
      double s = 0;
      for (int k = 0; k < n; ++k) s += ub[static_cast<size_t>(k) * m + i] * V[static_cast<size_t>(k) * n + j];
      colDiff += std::fabs(A[static_cast<size_t>(j) * m + i] - s);
      col += std::fabs(A[static_cast<size_t>(j) * m + i]);
    }
    diff = std::max(diff, colDiff);
    norm = std::max(norm, col);
  }
  return diff / (std::max(m, n) * norm * Eps);
}

double OrthogonalityRatio(int rows, int k, const std::vector<double>& Q) {
  double worst = 0;
  for (int q = 0; q < k; ++q) {
    double col = 0;
    for (int p = 0; p < k; ++p) {
      double s = 0;
      for (int i = 0; i < rows; ++i) s += Q[static_cast<size_t>(p) * rows + i] * Q[static_cast<size_t>(q) * rows + i];
      col += std::fabs(s - (p == q));
    }
    worst = std::max(worst, col);
  }
  return worst / (std::max(rows, 1) * Eps);
}

std::vector<double> ParseNumbers(const std::string& line) {
  std::vector<double> x;
  const char *p = line.data(), *e = p + line.size();
  while (p < e) {
    while (p < e && *p == ' ') ++p;
    if (p == e) break;
    double v;
    auto [next, ec] = std::from_chars(p, e, v);
    if (ec != std::errc()) break;
    x.push_back(v);
    p = next;
  }
  return x;
}

}  // namespace

// The singular values agree with numpy's to 1e-12 of the largest one, and
// U diag(W) V^T gives A back, for tall, wide, square, graded, rank-deficient
// and tiny matrices.
TEST(MatrixSvd, AgreesWithReferenceValues) {
  std::ifstream in(std::string(QEL_TEST_DATA_DIR) + "/matrix_svd_reference.txt");
  ASSERT_TRUE(in.good());
  std::string line, name;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.rfind("case ", 0) != 0) continue;
    std::istringstream head(line.substr(5));
    int m = 0, n = 0;
    head >> name >> m >> n;
    std::string data, sv;
    std::getline(in, data);
    std::getline(in, sv);
    const std::vector<double> x = ParseNumbers(data), want = ParseNumbers(sv.substr(3));
    ASSERT_EQ(x.size(), static_cast<size_t>(m) * n) << name;
    ASSERT_EQ(want.size(), static_cast<size_t>(n)) << name;
    auto a = FromColumns(m, n, x);
    TSvd s = Decompose(*a);
    ASSERT_TRUE(s.ok) << name;
    std::vector<double> got = s.w;
    std::sort(got.begin(), got.end(), std::greater<>());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(got[i], want[i], 1e-12 * want[0]) << name << " value " << i;
    EXPECT_LT(ReconstructionRatio(*a, s), 30) << name;
    EXPECT_LT(OrthogonalityRatio(*s.v, n), 30) << name;
    if (m >= n) {
      EXPECT_LT(OrthogonalityRatio(*s.u, n), 30) << name;
    }
    ++cases;
  }
  EXPECT_EQ(cases, 6);
}

TEST(MatrixSvd, Contract) {
  // diag(3, -2): W = (3, 2) in that order, V's second column negated.
  TMatrix d(nullptr);
  d.Resize(2, 2);
  d.SetVal(1, 1, 3);
  d.SetVal(2, 2, -2);
  TSvd s = Decompose(d);
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.w, (std::vector<double>{3, 2}));
  EXPECT_LT(ReconstructionRatio(d, s), 1);

  // V larger than n x n: only its top left part is used; a larger W keeps
  // its tail.
  TMatrix a(nullptr), v(nullptr);
  a.Assign(&d);
  v.Resize(4, 3);
  v.Fill(7);
  std::vector<double> w(3, 5.0);
  ASSERT_TRUE(SVDecompose(&a, &v, w));
  EXPECT_EQ(w[2], 5.0);
  EXPECT_EQ(v.GetVal(3, 1), 7.0);
  EXPECT_EQ(v.GetVal(1, 3), 7.0);

  // Too small a V or W, absent or shared arguments: false, nothing touched.
  a.Assign(&d);
  v.Resize(1, 2);
  v.Fill(7);
  std::vector<double> w1(1, 5.0);
  EXPECT_FALSE(SVDecompose(&a, &v, w));
  v.Resize(2, 2);
  EXPECT_FALSE(SVDecompose(&a, &v, w1));
  EXPECT_FALSE(SVDecompose(nullptr, &v, w));
  EXPECT_FALSE(SVDecompose(&a, nullptr, w));
  EXPECT_FALSE(SVDecompose(&a, &a, w));
  EXPECT_EQ(a.GetVal(2, 2), -2.0);
  EXPECT_EQ(w1[0], 5.0);

  // Not a number: false, nothing touched, no progress.
  a.SetVal(1, 2, NAN);
  EXPECT_FALSE(SVDecompose(&a, &v, w));
  EXPECT_EQ(a.GetVal(2, 2), -2.0);
  EXPECT_EQ(v.GetVal(1, 1), 7.0);
}

// Fewer rows than columns: the missing rows count as zeros.
TEST(MatrixSvd, WideAndEmpty) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-1, 1);
  for (auto [m, n] : {std::pair{1, 4}, std::pair{3, 5}, std::pair{5, 70}}) {
    TMatrix a(nullptr);
    a.Resize(n, m);
    for (int c = 1; c <= n; ++c)
      for (int r = 1; r <= m; ++r) a.SetVal(c, r, u(rng));
    TSvd s = Decompose(a);
    ASSERT_TRUE(s.ok);
    EXPECT_LT(ReconstructionRatio(a, s), 30) << m << " x " << n;
    EXPECT_LT(OrthogonalityRatio(*s.v, n), 30);
    std::vector<double> w = s.w;  // n - m of the values vanish
    std::sort(w.begin(), w.end());
    for (int i = 0; i < n - m; ++i) EXPECT_LT(w[i], 1e-14 * w.back());
    EXPECT_GT(w[n - m], 1e-3 * w.back());
  }
  TMatrix none(nullptr), v(nullptr);
  none.Resize(3, 0);
  v.Resize(3, 3);
  std::vector<double> w(3, 1.0);
  ASSERT_TRUE(SVDecompose(&none, &v, w));
  EXPECT_EQ(w, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(v.Trace(), 3.0);
}

// Matrices with geometrically falling singular values need more QR sweeps for
// some values than the classic 30 per value; they converge, and the spectral
// norm of such a matrix (which is not singular) is 1.
TEST(MatrixSvd, GradedMatricesConverge) {
  std::mt19937_64 rng(12);
  struct Case {
    int n;
    double smallest;
    int count;
  } cases[] = {{100, 1e-12, 6}, {100, 1e-10, 4}, {100, 1e-8, 3}, {300, 1e-12, 2}};
  int failWithThirty = 0;
  for (const Case& c : cases)
    for (int k = 0; k < c.count; ++k) {
      auto a = Graded(rng, c.n, c.smallest);
      TSvd s = Decompose(*a);
      ASSERT_TRUE(s.ok) << c.n << " " << c.smallest << " #" << k;
      EXPECT_LT(ReconstructionRatio(*a, s), 30);
      std::vector<double> w = s.w;
      std::sort(w.begin(), w.end(), std::greater<>());
      for (int i = 0; i < c.n; ++i) EXPECT_NEAR(w[i], std::pow(c.smallest, i / (c.n - 1.0)), 1e-13);
      EXPECT_NEAR(a->Norm(ntSpectral), 1.0, 1e-13);
      // The same matrix under the classic limit.
      std::vector<double> x(static_cast<size_t>(c.n) * c.n), w30(c.n);
      for (int col = 1; col <= c.n; ++col)
        for (int r = 1; r <= c.n; ++r) x[static_cast<size_t>(col - 1) * c.n + (r - 1)] = a->GetVal(col, r);
      if (detail::SvdGolubReinsch(c.n, c.n, x.data(), c.n, w30.data(), nullptr, 0, false, false, 30) !=
          detail::TSvdStatus::Converged)
        ++failWithThirty;
    }
  EXPECT_GT(failWithThirty, 2);  // the cases do reach beyond 30 sweeps
}

// Once the element chased along a row is negligible the row is clear; going
// on with a stale rotation would leave a wrong U.  This bidiagonal matrix has
// a zero on the diagonal and a negligible element after it.
TEST(MatrixSvd, CancellationStopsAtTheNegligibleElement) {
  const double d[6] = {1, 0, -1, 1, 1, 1}, e[6] = {0, 1, 1e-10, 1e-7, 1, 1};
  TMatrix a(nullptr);
  a.Resize(6, 6);
  for (int i = 1; i <= 6; ++i) {
    a.SetVal(i, i, d[i - 1]);
    if (i > 1) a.SetVal(i, i - 1, e[i - 1]);
  }
  TSvd s = Decompose(a);
  ASSERT_TRUE(s.ok);
  EXPECT_LT(ReconstructionRatio(a, s), 30);
  EXPECT_LT(OrthogonalityRatio(*s.u, 6), 30);
}

TEST(MatrixSvd, ProgressAndAbort) {
  TRestore keepStat(ProcStat);
  TRestore keepAbort(AbortMathProc, false);
  TRestore keepProc(MathFeedBackProc);
  std::mt19937_64 rng(13);
  auto a = Graded(rng, 7, 1e-3);
  std::vector<double> seen;
  MathFeedBackProc = [&](double v) { seen.push_back(v); };
  ProcStat = 0;
  ASSERT_TRUE(Decompose(*a).ok);
  ASSERT_EQ(seen.size(), 28u);  // 4n units
  EXPECT_EQ(seen.back(), 28.0);
  EXPECT_NEAR(a->Norm(ntSpectral), 1.0, 1e-14);
  EXPECT_EQ(seen.size(), 56u);

  for (int at : {1, 7, 8, 20, 28}) {
    seen.clear();
    MathFeedBackProc = [&](double v) {
      seen.push_back(v);
      if (static_cast<int>(seen.size()) == at) AbortMathProc = true;
    };
    EXPECT_FALSE(Decompose(*a).ok) << at;
    EXPECT_EQ(static_cast<int>(seen.size()), at);
    AbortMathProc = false;
  }
  // Set before the call: false after one unit.
  MathFeedBackProc = [&](double v) { seen.push_back(v); };
  AbortMathProc = true;
  seen.clear();
  EXPECT_FALSE(Decompose(*a).ok);
  EXPECT_EQ(seen.size(), 1u);
  AbortMathProc = false;

  // A size whose steps go in panels and blocks: still n units a step, and
  // an abort stops at its unit inside a panel or block and at a step's
  // first and last unit.
  const int m = 120, n = 100;
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> x(static_cast<size_t>(m) * n);
  for (double& e : x) e = u(rng);
  auto big = FromColumns(m, n, x);
  seen.clear();
  ASSERT_TRUE(Decompose(*big).ok);
  EXPECT_EQ(seen.size(), 4u * n);
  for (int at : {17, 40, 100, 101, 140, 200, 201, 275, 300}) {
    seen.clear();
    MathFeedBackProc = [&](double v) {
      seen.push_back(v);
      if (static_cast<int>(seen.size()) == at) AbortMathProc = true;
    };
    EXPECT_FALSE(Decompose(*big).ok) << at;
    EXPECT_EQ(static_cast<int>(seen.size()), at);
    AbortMathProc = false;
  }
}

// The vector kernels run in AVX-512 or AVX2 where the processor has them;
// every path gives the same bits, on the own loops (square, wide, tall) and
// beyond them (where the rotations still run on the kernels).
TEST(MatrixSvd, EveryInstructionSetGivesTheSameBits) {
  std::mt19937_64 rng(14);
  std::uniform_real_distribution<double> u(-1, 1);
  for (auto [m, n] : {std::pair{77, 90}, std::pair{20, 60}, std::pair{300, 20}, std::pair{150, 130}}) {
    SCOPED_TRACE(testing::Message() << m << " x " << n);
    auto a = Graded(rng, std::max(m, n), 1e-6);
    a->Resize(n, m);  // rows not a multiple of the vector width
    a->SetVal(1, 1, u(rng));
    TSvd best = Decompose(*a), avx2, portable;
    {
      TForgoCpuFeature forgo(TCpuFeature::AVX512F);
      avx2 = Decompose(*a);
    }
    {
      TForcePortableKernels force;
      portable = Decompose(*a);
    }
    ASSERT_TRUE(best.ok && avx2.ok && portable.ok);
    for (const TSvd* other : {&avx2, &portable}) {
      EXPECT_EQ(best.w, other->w);
      EXPECT_EQ(best.u->CRCofData(), other->u->CRCofData());
      EXPECT_EQ(best.v->CRCofData(), other->v->CRCofData());
    }
  }
}

// The exact bits of a few decompositions, so that a change of the code's
// structure cannot pass unnoticed.  The problems are small: they compute on
// the library's own loops, so the bits are the same on every processor and
// every BLAS kernel.  (The graded 70 x 60 changed when the convergence test
// became |e| <= 2^-53 anorm, which takes a little more than anorm + e ==
// anorm did rounding to nearest.)
namespace {

uint64_t Fnv(uint64_t h, double x) {
  const auto b = std::bit_cast<uint64_t>(x);
  for (int i = 0; i < 8; ++i) h = (h ^ ((b >> (8 * i)) & 0xff)) * 0x100000001b3ull;
  return h;
}

}  // namespace

TEST(MatrixSvd, StepsKeepTheirBits) {
  struct TCase {
    int32_t m, n;
    int kind;  // 0 random, 1 graded columns, 2 repeated columns
    bool wantU, wantV;
    int32_t iterations;  // 0: the usual limit
    uint64_t hash;
  };
  const TCase cases[] = {
      {9, 6, 0, true, true, 0, 0x5a47e1dbe66d4652ull},    {5, 8, 0, true, true, 0, 0x4face71636d8712bull},
      {12, 12, 1, true, true, 0, 0x7d1df26ba2bbc6b9ull},  {10, 7, 2, true, true, 0, 0xbd061ee795f3af38ull},
      {11, 9, 0, false, true, 0, 0xf42c51f68ec81ce1ull},  {11, 9, 0, true, false, 0, 0x8a8f55430462ccc3ull},
      {11, 9, 0, false, false, 0, 0xab824e18e874ca69ull}, {14, 10, 1, true, true, 1, 0x90643b2f1e24eab7ull},
      {40, 33, 0, true, true, 0, 0x73f008361587c691ull},  {70, 60, 1, true, true, 0, 0x45d0097dfb6a8faaull},
      {60, 75, 0, true, true, 0, 0xefb7c452a7ef3df6ull},
  };
  for (const TCase& t : cases) {
    uint64_t seed = 0x9e3779b97f4a7c15ull * (t.m * 31 + t.n + t.kind);
    auto next = [&] {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<double>(static_cast<int64_t>(seed >> 11) - (int64_t{1} << 52)) * 0x1p-52;
    };
    const int64_t lda = t.m + 3, ldv = t.n + 1;
    std::vector<double> a(lda * t.n, 7.0), v(ldv * t.n, 7.0), w(t.n, 7.0);
    for (int32_t c = 0; c < t.n; ++c)
      for (int32_t r = 0; r < t.m; ++r) {
        double x = next();
        if (t.kind == 1) x = std::ldexp(x, -3 * c);
        if (t.kind == 2 && c % 3 == 2) x = a[(c - 1) * lda + r];
        a[c * lda + r] = x;
      }
    const auto status = detail::SvdGolubReinsch(t.m, t.n, a.data(), lda, w.data(), v.data(), ldv, t.wantU, t.wantV,
                                                t.iterations ? t.iterations : detail::SvdIterationLimit(t.n));
    uint64_t h = 0xcbf29ce484222325ull ^ static_cast<uint64_t>(status);
    for (double x : a) h = Fnv(h, x);
    for (double x : w) h = Fnv(h, x);
    for (double x : v) h = Fnv(h, x);
    if (t.iterations == 1) {
      EXPECT_EQ(status, detail::TSvdStatus::NotConverged);
    }
    EXPECT_EQ(h, t.hash) << t.m << " x " << t.n << " kind " << t.kind << std::hex << " 0x" << h;
  }
}

// The steps one by one: after the reflections and their accumulation,
// U B V^T gives A back with orthonormal U and V and B bidiagonal (w on the
// diagonal, the superdiagonal above it); the sweeps then leave a negligible
// superdiagonal, w >= 0 and the same product.
TEST(MatrixSvd, StepsBidiagonaliseThenDiagonalise) {
  std::mt19937_64 rng(21);
  for (const auto& size : {std::pair{9, 6}, std::pair{7, 7}, std::pair{30, 12}}) {
    const int m = size.first, n = size.second;
    SCOPED_TRACE(testing::Message() << m << " x " << n);
    const Rows rows = RandomRows(rng, m, n);
    std::vector<double> a(static_cast<size_t>(m) * n), v(static_cast<size_t>(n) * n), w(n);
    for (int c = 0; c < n; ++c)
      for (int r = 0; r < m; ++r) a[static_cast<size_t>(c) * m + r] = rows[r][c];
    detail::TGolubReinsch svd(m, n, a.data(), m, w.data(), v.data(), n);
    // max |A - U B V^T| and max |U^T U - I|, |V^T V - I|.
    auto check = [&](bool Bidiagonal) {
      double back = 0, orth = 0;
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
          double s = 0;
          for (int k = 0; k < n; ++k) {
            double ub = a[static_cast<size_t>(k) * m + i] * w[k];  // (U B)(i, k)
            if (Bidiagonal && k > 0) ub += a[static_cast<size_t>(k - 1) * m + i] * svd.Superdiagonal(k + 1);
            s += ub * v[static_cast<size_t>(k) * n + j];
          }
          back = std::max(back, std::fabs(s - rows[i][j]));
        }
      for (int p = 0; p < n; ++p)
        for (int q = 0; q < n; ++q) {
          double su = 0, sv = 0;
          for (int i = 0; i < m; ++i) su += a[static_cast<size_t>(p) * m + i] * a[static_cast<size_t>(q) * m + i];
          for (int i = 0; i < n; ++i) sv += v[static_cast<size_t>(p) * n + i] * v[static_cast<size_t>(q) * n + i];
          orth = std::max({orth, std::fabs(su - (p == q)), std::fabs(sv - (p == q))});
        }
      EXPECT_LT(back, 50 * Eps);
      EXPECT_LT(orth, 50 * Eps);
    };
    ASSERT_TRUE(svd.Bidiagonalise());
    EXPECT_EQ(svd.Superdiagonal(1), 0.0);
    double norm = 0;  // what "negligible" is measured against
    for (int k = 1; k <= n; ++k) norm = std::max(norm, std::fabs(w[k - 1]) + std::fabs(svd.Superdiagonal(k)));
    ASSERT_TRUE(svd.AccumulateRight(true));
    ASSERT_TRUE(svd.AccumulateLeft(true));
    check(true);
    ASSERT_EQ(svd.Diagonalise(true, true, detail::SvdIterationLimit(n)), detail::TSvdStatus::Converged);
    for (int k = 1; k <= n; ++k) EXPECT_EQ(std::fabs(svd.Superdiagonal(k)) + norm, norm) << k;
    for (double x : w) EXPECT_GE(x, 0.0);
    check(false);
  }
}

// The steps at sizes below, at and above their blocks (beyond the own loops
// the bidiagonalisation goes in panels once the smaller side reaches 48, the
// accumulations in blocks of 32; every size runs both ways), wide, square
// and tall, with zero and with repeated columns: U B V^T after the
// accumulations and U diag(w) V^T after the sweeps give A back with
// orthonormal U and V; U's columns beyond m are zero until the sweeps.
TEST(MatrixSvd, StepsAtBlockSizes) {
  std::mt19937_64 rng(22);
  std::uniform_real_distribution<double> u(-1, 1);
  const std::pair<int, int> sizes[] = {{20, 20},  {32, 32},  {33, 33},  {48, 48}, {49, 33},
                                       {100, 80}, {130, 97}, {60, 130}, {400, 60}};
  for (const auto& [m, n] : sizes)
    // Random; every fifth column zero; every third a copy of the one before;
    // all but the first zero (each step's reflections vanish after the first).
    for (int kind : {0, 1, 2, 3})
      for (bool own : {true, false}) {
        SCOPED_TRACE(testing::Message() << m << " x " << n << " kind " << kind << (own ? " own loops" : " BLAS"));
        const detail::TArithmetic arithmetic(own ? 1.0 : 2 * detail::SmallWork);
        std::vector<double> a0(static_cast<size_t>(m) * n), v(static_cast<size_t>(n) * n), w(n), e(n);
        for (int c = 0; c < n; ++c)
          for (int r = 0; r < m; ++r) {
            double& x = a0[static_cast<size_t>(c) * m + r];
            x = u(rng);
            if (kind == 1 && c % 5 == 4) x = 0;
            if (kind == 2 && c % 3 == 2) x = a0[static_cast<size_t>(c - 1) * m + r];
            if (kind == 3 && c > 0) x = 0;
          }
        std::vector<double> a = a0;
        detail::TGolubReinsch svd(m, n, a.data(), m, w.data(), v.data(), n);
        ASSERT_TRUE(svd.Bidiagonalise());
        for (int k = 1; k < n; ++k) e[k] = svd.Superdiagonal(k + 1);
        ASSERT_TRUE(svd.AccumulateRight(true));
        ASSERT_TRUE(svd.AccumulateLeft(true));
        const int k = std::min(m, n);
        EXPECT_LT(ProductRatio(m, n, a0, a, w, e, v), 30);
        EXPECT_LT(OrthogonalityRatio(m, k, a), 30);
        EXPECT_LT(OrthogonalityRatio(n, n, v), 30);
        EXPECT_TRUE(std::all_of(a.begin() + static_cast<ptrdiff_t>(k) * m, a.end(), [](double x) { return x == 0; }));
        ASSERT_EQ(svd.Diagonalise(true, true, detail::SvdIterationLimit(n)), detail::TSvdStatus::Converged);
        std::fill(e.begin(), e.end(), 0.0);
        EXPECT_LT(ProductRatio(m, n, a0, a, w, e, v), 30);
        EXPECT_LT(OrthogonalityRatio(n, n, v), 30);
        // (Wide: the sweeps mix U's zero columns into the others.)
        if (m >= n) {
          EXPECT_LT(OrthogonalityRatio(m, n, a), 30);
        }
      }
}

// 2^k A for k from the subnormal range to the overflow threshold: every
// decomposition that succeeds is finite and agrees with the one of A
// scaled (W = 2^k W_A up to the rounding of W itself, U and V those of A);
// one whose largest singular value lies beyond the double range fails.  The
// matrices hold multiples of 1/8 below 1 (exact at every k of the table),
// a constant (rank one; the bidiagonal form then runs into subnormal noise)
// and an element 1 among tiny ones.
TEST(MatrixSvd, ScaledByPowersOfTwo) {
  struct TCase {
    const char* name;
    int m, n;
    std::vector<double> a;  // column-major
  };
  std::vector<TCase> cases;
  std::mt19937_64 rng(31);
  std::uniform_int_distribution<int> eighths(-7, 7);
  // (60 x 50 on the own loops, 130 x 100 and 110 x 110 beyond them.)
  for (auto [m, n] : {std::pair{6, 5}, std::pair{4, 9}, std::pair{9, 4}, std::pair{60, 50}, std::pair{130, 100}}) {
    TCase c{"eighths", m, n, std::vector<double>(static_cast<size_t>(m) * n)};
    for (double& x : c.a) x = eighths(rng) / 8.0;
    cases.push_back(c);
  }
  for (int n : {5, 12, 37, 110})
    cases.push_back({"constant", n, n, std::vector<double>(static_cast<size_t>(n) * n, 0.5)});
  {
    TCase c{"corner", 3, 3, std::vector<double>(9, 0x1p-1029)};
    c.a[8] = 1;
    cases.push_back(c);
  }
  const int ks[] = {-1071, -1060, -1040, -1022, -1000, -600, -520, -300, -200, -100, -61,
                    0,     61,    100,   200,   300,   520,  600,  1000, 1019, 1020, 1023};
  // One case; an assertion ends the case, not the test.
  auto check = [&](const TCase& c) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.m << " x " << c.n);
    auto a0 = FromColumns(c.m, c.n, c.a);
    const TSvd s0 = Decompose(*a0);
    ASSERT_TRUE(s0.ok);
    const double top = *std::max_element(s0.w.begin(), s0.w.end());
    for (int k : ks) {
      SCOPED_TRACE(testing::Message() << "k = " << k);
      std::vector<double> x = c.a;
      bool exact = true;
      for (double& e : x) {
        const double y = std::ldexp(e, k);
        exact = exact && std::ldexp(y, -k) == e;
        e = y;
      }
      if (!exact) continue;  // the corner's tiny elements below 2^-1074
      auto ak = FromColumns(c.m, c.n, x);
      const TSvd s = Decompose(*ak);
      if (!std::isfinite(std::ldexp(top, k))) {
        EXPECT_FALSE(s.ok);
        continue;
      }
      ASSERT_TRUE(s.ok);
      for (int col = 1; col <= c.n; ++col) {
        for (int r = 1; r <= c.m; ++r) ASSERT_TRUE(std::isfinite(s.u->GetVal(col, r)));
        for (int r = 1; r <= c.n; ++r) ASSERT_TRUE(std::isfinite(s.v->GetVal(col, r)));
      }
      // W back at the scale of A: the rounding of a subnormal W is all it
      // may lose.
      TSvd back;
      back.u = std::make_unique<TMatrix>(nullptr);
      back.v = std::make_unique<TMatrix>(nullptr);
      back.u->Assign(s.u.get());
      back.v->Assign(s.v.get());
      const double grain = std::ldexp(0x1p-1074, -k);
      for (double w : s.w) {
        ASSERT_GE(w, 0.0);
        back.w.push_back(std::ldexp(w, -k));
      }
      std::vector<double> got = back.w, want = s0.w;
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      for (int i = 0; i < c.n; ++i) EXPECT_NEAR(got[i], want[i], 1e-14 * top + grain) << i;
      if (grain < 1e-16 * top) {
        EXPECT_LT(ReconstructionRatio(*a0, back), 30);
      }
      EXPECT_LT(OrthogonalityRatio(*s.v, c.n), 30);
      if (c.m >= c.n) {
        EXPECT_LT(OrthogonalityRatio(*s.u, c.n), 30);
      }
    }
  };
  for (const TCase& c : cases) check(c);
}

// Rows and columns of very different sizes: the rank one [[1e143, 2e143],
// [-12.5, -25]] (W1 came out 3e-8 off sqrt(5) 1e143 and U W V^T 6e-8 of |A|
// off A: the chased elements fell near the underflow threshold, and the
// hypotenuses of their rotations, taken from their squares, made the
// rotations far from orthogonal; so did about one in twenty of the matrices
// below), and matrices X Y^T of rank 1, 2 and full (X Y^T plus a little
// noise) with one row at 2^0 and each other row times its own 2^k in -600 ..
// -420, each column times its own 2^k in -20 .. 0 and the whole times 2^0 or
// 2^1000; tall, wide, square, on the own loops and beyond.
TEST(MatrixSvd, RowsAndColumnsOfEverySize) {
  {
    auto a = FromColumns(2, 2, {1e143, -12.5, 2e143, -25});
    const TSvd s = Decompose(*a);
    ASSERT_TRUE(s.ok);
    const double w1 = std::max(s.w[0], s.w[1]);
    EXPECT_NEAR(w1, 2.2360679774997897e143, 4 * Eps * w1);
    EXPECT_LT(ReconstructionRatio(*a, s), 30);
    EXPECT_LT(OrthogonalityRatio(*s.u, 2), 30);
    EXPECT_LT(OrthogonalityRatio(*s.v, 2), 30);
  }
  std::mt19937_64 rng(90);
  std::normal_distribution<double> g;
  std::uniform_int_distribution<int> rowExp(-600, -420), colExp(-20, 0);
  struct TShape {
    int m, n, draws;
  };
  for (const TShape& shape : {TShape{2, 2, 16}, {3, 2, 16}, {4, 3, 16}, {9, 7, 16}, {7, 9, 16}, {10, 10, 16},
                              {40, 30, 8}, {130, 110, 1}})
    for (const int rank : {1, 2, 0})
      for (int draw = 0; draw < shape.draws; ++draw) {
        const int m = shape.m, n = shape.n, r = rank ? std::min({rank, m, n}) : std::min(m, n);
        SCOPED_TRACE(testing::Message() << m << " x " << n << ", rank " << rank << ", draw " << draw);
        std::vector<double> x(static_cast<size_t>(m) * r), y(static_cast<size_t>(n) * r), a(static_cast<size_t>(m) * n);
        for (double& t : x) t = g(rng);
        for (double& t : y) t = g(rng);
        std::vector<int> rows(m), cols(n);
        for (int& k : rows) k = rowExp(rng);
        rows[std::uniform_int_distribution<int>(0, m - 1)(rng)] = 0;
        for (int& k : cols) k = colExp(rng);
        const int whole = draw % 2 ? 1000 : 0;
        for (int c = 0; c < n; ++c)
          for (int i = 0; i < m; ++i) {
            double p = rank ? 0.0 : 1e-3 * g(rng);
            for (int q = 0; q < r; ++q) p += x[static_cast<size_t>(q) * m + i] * y[static_cast<size_t>(q) * n + c];
            a[static_cast<size_t>(c) * m + i] = std::ldexp(p, rows[i] + cols[c] + whole);
          }
        auto am = FromColumns(m, n, a);
        const TSvd s = Decompose(*am);
        ASSERT_TRUE(s.ok);
        EXPECT_LT(ReconstructionRatio(*am, s), 30);
        EXPECT_LT(OrthogonalityRatio(*s.v, n), 30);
        if (m >= n) {
          EXPECT_LT(OrthogonalityRatio(*s.u, n), 30);
        }
      }
}

// Elements that are not finite numbers: false, and nothing is touched.
TEST(MatrixSvd, NotANumberOrInfinityFails) {
  for (double bad : {NAN, INFINITY, -INFINITY})
    for (auto [m, n] : {std::pair{3, 3}, std::pair{2, 5}, std::pair{120, 110}})
      for (int at : {0, m * n / 2, m * n - 1}) {
        SCOPED_TRACE(testing::Message() << bad << " " << m << " x " << n << " at " << at);
        std::vector<double> x(static_cast<size_t>(m) * n);
        for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(1.0 + i);
        x[at] = bad;
        auto a = FromColumns(m, n, x);
        TMatrix v(nullptr);
        v.Resize(n, n);
        v.Fill(7);
        std::vector<double> w(n, 5.0);
        EXPECT_FALSE(SVDecompose(a.get(), &v, w));
        EXPECT_EQ(w, std::vector<double>(n, 5.0));
        EXPECT_EQ(v.GetVal(n, n), 7.0);
        for (int c = 1; c <= n; ++c)
          for (int r = 1; r <= m; ++r)
            EXPECT_EQ(std::bit_cast<uint64_t>(a->GetVal(c, r)), std::bit_cast<uint64_t>(x[(c - 1) * m + r - 1]));
      }
}

// Elements far below 1: every element 1e-61 (the bidiagonal form runs into
// subnormal noise, which gave NaN in U and V), and 1 in a corner among
// subnormal ones.  U, V and W are finite and give A back.
TEST(MatrixSvd, TinyAndSubnormalElements) {
  std::vector<std::unique_ptr<TMatrix>> cases;
  cases.push_back(FromColumns(37, 37, std::vector<double>(37 * 37, 1e-61)));
  for (int corner : {0, 2, 6, 8}) {
    std::vector<double> x(9, 1e-310);
    x[corner] = 1;
    cases.push_back(FromColumns(3, 3, x));
  }
  for (const auto& a : cases) {
    const int n = a->NrOfColumns();
    SCOPED_TRACE(n);
    const TSvd s = Decompose(*a);
    ASSERT_TRUE(s.ok);
    for (int c = 1; c <= n; ++c)
      for (int r = 1; r <= n; ++r) {
        ASSERT_TRUE(std::isfinite(s.u->GetVal(c, r)));
        ASSERT_TRUE(std::isfinite(s.v->GetVal(c, r)));
      }
    EXPECT_LT(ReconstructionRatio(*a, s), 30);
    EXPECT_LT(OrthogonalityRatio(*s.u, n), 30);
    EXPECT_LT(OrthogonalityRatio(*s.v, n), 30);
  }
}
