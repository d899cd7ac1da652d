// Covariance matrices, the eigen result store, principal components, ranks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/Qel_statis.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/analysis/tests/ReferenceFile.h"

namespace qel {
namespace {

using Values = std::vector<double>;

const Values& EigenRef(const std::string& key) {
  return test::ReferenceValues("math2_eigen_reference.txt", key);
}

// A reference matrix "rows columns a[0,0] a[0,1] ...": numpy's a[r, c] becomes
// element (column c + 1, row r + 1).
void LoadMatrix(const std::string& key, TMatrix& m) {
  const Values& v = EigenRef(key);
  const auto rows = static_cast<int32_t>(v[0]), cols = static_cast<int32_t>(v[1]);
  m.Resize(cols, rows);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) m.SetElem(c + 1, r + 1, v[2 + r * cols + c]);
}

TEST(Math2Covar, FiveModesMatchNumpy) {
  TMatrix data(nullptr), cov(nullptr);
  LoadMatrix("data", data);
  for (int32_t mode = 0; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    cov.ResizeAndClear(4, 4);
    ASSERT_TRUE(CalcCovar(&data, &cov, 0, 0, 0, 0, mode));
    const Values& want = EigenRef("covar" + std::to_string(mode));
    for (int32_t i = 0; i < 4; ++i)
      for (int32_t j = 0; j < 4; ++j) EXPECT_NEAR(cov(j + 1, i + 1), want[2 + i * 4 + j], 1e-13 * (1 + std::fabs(want[2 + i * 4 + j])));
  }
  // Constant column 3: correlation 0 off the diagonal, 1 (mode 2) or 0 (mode 3) on it.
  ASSERT_TRUE(CalcCovar(&data, &cov, 0, 0, 0, 0, 2));
  EXPECT_EQ(cov(3, 3), 1.0);
  EXPECT_EQ(cov(3, 1), 0.0);
  ASSERT_TRUE(CalcCovar(&data, &cov, 0, 0, 0, 0, 3));
  EXPECT_EQ(cov(3, 3), 0.0);
  // Other modes fill 0.
  ASSERT_TRUE(CalcCovar(&data, &cov, 0, 0, 0, 0, 7));
  EXPECT_EQ(cov(2, 1), 0.0);
}

TEST(Math2Covar, SubRangesAndRefusals) {
  TMatrix data(nullptr), cov(nullptr), full(nullptr);
  LoadMatrix("data", data);
  full.Resize(4, 4);
  ASSERT_TRUE(CalcCovar(&data, &full, 0, 0, 3, 12, 1));
  cov.Resize(2, 2);
  ASSERT_TRUE(CalcCovar(&data, &cov, 2, 3, 3, 12, 1));
  EXPECT_DOUBLE_EQ(cov(1, 1), full(2, 2));
  EXPECT_DOUBLE_EQ(cov(1, 2), full(2, 3));

  // Too small a result matrix: false, untouched.
  cov.Resize(3, 4);
  cov.Fill(7.0);
  EXPECT_FALSE(CalcCovar(&data, &cov, 0, 0, 0, 0, 1));
  EXPECT_EQ(cov(1, 1), 7.0);
  EXPECT_EQ(cov.NrOfColumns(), 3);
  // One observation: every mode would divide by 0.
  cov.Resize(4, 4);
  EXPECT_FALSE(CalcCovar(&data, &cov, 0, 0, 5, 5, 1));
  EXPECT_FALSE(CalcCovar(nullptr, &cov, 0, 0, 0, 0, 1));
  // Rows outside the data read as 0.
  TMatrix small(nullptr);
  small.Resize(1, 2);
  small.SetElem(1, 1, 1.0);
  small.SetElem(1, 2, 2.0);
  cov.Resize(1, 1);
  ASSERT_TRUE(CalcCovar(&small, &cov, 1, 1, 1, 3, 0));
  EXPECT_DOUBLE_EQ(cov(1, 1), 5.0 / 2.0);
}

// A constant column centres to exact zeros even where the sum of its values
// rounds (0.1) or overflows (1e308) away from m times the value.
TEST(Math2Covar, ConstantColumnsCentreToExactZeros) {
  TMatrix data(nullptr), cov(nullptr);
  data.Resize(3, 1001);
  for (int32_t r = 1; r <= 1001; ++r) {
    data.SetElem(1, r, 0.1);
    data.SetElem(2, r, 1e308);
    data.SetElem(3, r, r % 7);
  }
  cov.Resize(3, 3);
  ASSERT_TRUE(CalcCovar(&data, &cov, 0, 0, 0, 0, 1));
  for (int32_t i = 1; i <= 2; ++i)
    for (int32_t j = 1; j <= 3; ++j) EXPECT_EQ(cov(i, j), 0.0) << i << "," << j;
  EXPECT_GT(cov(3, 3), 0.0);
  ASSERT_TRUE(CalcCovar(&data, &cov, 0, 0, 0, 0, 2));
  EXPECT_EQ(cov(1, 1), 1.0);
  EXPECT_EQ(cov(3, 1), 0.0);
}

// CalcCovar of 2^k X: modes 0, 1 and 4 give 4^k times X's values (false
// where one is beyond the double range), modes 2 and 3 X's; a value that is
// not a number gives false.  Before, correlations of data at 2^520 were NaN
// with success, and covariances of data below 2^-500 had underflowed.
TEST(Math2Covar, ScaledByPowersOfTwo) {
  constexpr int32_t rows = 20, cols = 4;
  std::mt19937_64 gen(9);
  std::uniform_int_distribution<int> u(-64, 64);
  std::vector<double> x(rows * cols);
  for (int32_t c = 0; c < cols; ++c)
    for (int32_t r = 0; r < rows; ++r) x[c * rows + r] = c == 2 ? 3.0 : u(gen) / 8.0 + 4 * c;  // column 3 constant
  TMatrix data(nullptr), cov(nullptr);
  auto load = [&](int k) {
    data.Resize(cols, rows);
    for (int32_t c = 0; c < cols; ++c)
      for (int32_t r = 0; r < rows; ++r) data.SetElem(c + 1, r + 1, std::ldexp(x[c * rows + r], k));
  };
  cov.Resize(cols, cols);
  for (int32_t mode = 0; mode <= 4; ++mode) {
    load(0);
    ASSERT_TRUE(CalcCovar(&data, &cov, 0, 0, 0, 0, mode));
    std::vector<double> c0(cols * cols);
    double top = 0;
    for (int32_t i = 0; i < cols * cols; ++i) top = std::max(top, std::fabs(c0[i] = cov(i / cols + 1, i % cols + 1)));
    const bool scales = mode == 0 || mode == 1 || mode == 4;
    for (const int k : {-1060, -700, -520, -486, -300, 300, 470, 511, 520, 700, 1015}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " at 2^" + std::to_string(k));
      load(k);
      const bool ok = CalcCovar(&data, &cov, 0, 0, 0, 0, mode);
      if (scales && std::ldexp(top, 2 * k) > std::numeric_limits<double>::max()) {
        EXPECT_FALSE(ok);
        continue;
      }
      ASSERT_TRUE(ok);
      for (int32_t i = 0; i < cols * cols; ++i) {
        const double want = scales ? std::ldexp(c0[i], 2 * k) : c0[i];
        const double tol = 1e-14 * (scales ? std::ldexp(top, 2 * k) : top) + std::numeric_limits<double>::denorm_min();
        EXPECT_NEAR(cov(i / cols + 1, i % cols + 1), want, tol) << i;
      }
    }
    load(0);
    data.SetElem(2, 5, std::nan(""));
    EXPECT_FALSE(CalcCovar(&data, &cov, 0, 0, 0, 0, mode)) << mode;
  }
}

// One column far larger or smaller than the others: correlations (and the
// principal components of mode 2) are those of the data as it is, against
// exact rational arithmetic (tests/data/make_scale_reference.py).  With one
// factor for all columns, a column times 1e160 changed r between the two
// others, and at 1e300 or 1e-300 every r came back 0 with success.
TEST(Math2Covar, CorrelationsScaleEachColumn) {
  constexpr int32_t rows = 20, cols = 3;
  TMatrix data(nullptr), cov(nullptr);
  data.Resize(cols, rows);
  uint32_t s = 7;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      s = s * 1103515245u + 12345u;
      data.SetElem(c + 1, r + 1, (static_cast<int>((s >> 16) % 129) - 64) / 8.0 + 2 * c * (r % 3));
    }
  const double r12 = -0.13523967925999675, r13 = -0.4685078536135298, r23 = 0.07451610295933442;
  const double want[3][3] = {{1, r12, r13}, {r12, 1, r23}, {r13, r23, 1}};
  const double eigen[3] = {1.511661239028398, 0.9609506335984559, 0.527388127373146};  // numpy eigvalsh
  cov.Resize(cols, cols);
  for (const double f : {1.0, 1e160, 1e-160, 1e300, 1e-300, 0x1p1000, 0x1p-1000}) {
    SCOPED_TRACE(f);
    TMatrix x(nullptr);
    x.Assign(&data);
    for (int32_t r = 1; r <= rows; ++r) x.SetElem(3, r, data(3, r) * f);
    for (int32_t mode : {2, 3}) {
      ASSERT_TRUE(CalcCovar(&x, &cov, 0, 0, 0, 0, mode));
      for (int32_t i = 0; i < cols; ++i)
        for (int32_t j = 0; j < cols; ++j) {
          const double r = i == j && mode == 2 ? 1.0 : mode == 2 ? want[i][j] : want[i][j] * want[i][j];
          EXPECT_NEAR(cov(j + 1, i + 1), r, 1e-14) << mode << " " << i << "," << j;
        }
    }
    ASSERT_TRUE(CalcPrincComp(&x, 1, cols, 0, 0, 2, false));
    for (int32_t i = 0; i < cols; ++i) EXPECT_NEAR(GetEigenResult(i + 1, 0), eigen[i], 1e-14) << i;
  }
  // Three rows, one element -1e300: r = -0.98783, components 1.98783 and
  // 0.01217 (they were 0, and 1 and 1).
  TMatrix y(nullptr);
  y.Resize(2, 3);
  const double rows3[3][2] = {{1, 3}, {2, 4}, {-1e300, 9}};
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 2; ++c) y.SetElem(c + 1, r + 1, rows3[r][c]);
  cov.Resize(2, 2);
  ASSERT_TRUE(CalcCovar(&y, &cov, 0, 0, 0, 0, 2));
  EXPECT_NEAR(cov(1, 2), -0.9878291611472619, 1e-14);
  ASSERT_TRUE(CalcPrincComp(&y, 1, 2, 0, 0, 2, false));
  EXPECT_NEAR(GetEigenResult(1, 0), 1.9878291611472618, 1e-14);
  EXPECT_NEAR(GetEigenResult(2, 0), 0.01217083885273812, 1e-14);
}

// A value that is not finite fails every mode that reads the data, of one
// column too (whose mode 4 has no pair to sum; it was true); a mode that
// fills 0 reads none.
TEST(Math2Covar, ValuesThatAreNotFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double bad : {std::nan(""), inf, -inf}) {
    TMatrix x(nullptr), cov(nullptr);
    x.Resize(1, 4);
    const double v[4] = {-1, bad, 2, 5};
    for (int32_t r = 0; r < 4; ++r) x.SetElem(1, r + 1, v[r]);
    cov.Resize(1, 1);
    for (int32_t mode = 0; mode <= 4; ++mode) {
      SCOPED_TRACE(testing::Message() << bad << " mode " << mode);
      EXPECT_FALSE(CalcCovar(&x, &cov, 0, 0, 0, 0, mode));
      EXPECT_FALSE(CalcPrincComp(&x, 1, 1, 0, 0, mode));
      EXPECT_FALSE(CalcPrincComp(&x, 1, 1, 0, 0, mode, false));
    }
    EXPECT_TRUE(CalcCovar(&x, &cov, 0, 0, 0, 0, 5));
    EXPECT_EQ(cov(1, 1), 0.0);
  }
}

TEST(Math2Covar, AbortAndProgress) {
  TMatrix data(nullptr), cov(nullptr);
  LoadMatrix("data", data);
  cov.Resize(4, 4);
  const double before = ProcStat.load();
  ASSERT_TRUE(CalcCovar(&data, &cov, 0, 0, 0, 0, 1));
  EXPECT_EQ(ProcStat.load() - before, 15.0 + 10 * 15.0);  // the rows, then m per cell
  const FeedBackProcType keep = MathFeedBackProc;
  MathFeedBackProc = [](double) { AbortMathProc = true; };
  EXPECT_FALSE(CalcCovar(&data, &cov, 0, 0, 0, 0, 1));
  MathFeedBackProc = keep;
  AbortMathProc = false;
}

// LAPACK's test ratios of the stored result against the symmetric A (with
// the eigenvalues Lambda in place of the stored ones when given).
void CheckEigen(const std::vector<double>& a, int32_t n, const char* what, const double* Lambda = nullptr) {
  SCOPED_TRACE(what);
  ASSERT_EQ(GetEigenSize(), n);
  double anorm = 0;
  for (int32_t j = 0; j < n; ++j) {
    double s = 0;
    for (int32_t i = 0; i < n; ++i) s += std::fabs(a[i * n + j]);
    anorm = std::max(anorm, s);
  }
  const double eps = std::numeric_limits<double>::epsilon();
  double res = 0, orth = 0;
  std::vector<double> v(static_cast<size_t>(n) * n);
  for (int32_t k = 0; k < n; ++k)
    for (int32_t j = 0; j < n; ++j) v[k * n + j] = GetEigenResult(k + 1, j + 1);
  for (int32_t k = 0; k < n; ++k) {
    const double lambda = Lambda ? Lambda[k] : GetEigenResult(k + 1, 0);
    double col = 0;
    for (int32_t i = 0; i < n; ++i) {
      double s = -lambda * v[k * n + i];
      for (int32_t j = 0; j < n; ++j) s += a[i * n + j] * v[k * n + j];
      col += std::fabs(s);
    }
    res = std::max(res, col);
    col = 0;
    for (int32_t l = 0; l < n; ++l) {
      double s = l == k ? -1.0 : 0.0;
      for (int32_t j = 0; j < n; ++j) s += v[k * n + j] * v[l * n + j];
      col += std::fabs(s);
    }
    orth = std::max(orth, col);
  }
  EXPECT_LT(res / (n * std::max(anorm, std::numeric_limits<double>::min()) * eps), 30.0);
  EXPECT_LT(orth / (n * eps), 30.0);
}

void ToMatrix(const std::vector<double>& a, int32_t n, TMatrix& m) {
  m.Resize(n, n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) m.SetElem(j + 1, i + 1, a[i * n + j]);
}

TEST(Math2Eigen, TwoByTwoAndDiagonal) {
  TMatrix m(nullptr);
  ToMatrix({2, 1, 1, 2}, 2, m);
  ASSERT_TRUE(CalcEigVec(&m));
  const double h = std::sqrt(0.5);
  EXPECT_NEAR(GetEigenResult(1, 0), 1.0, 1e-15);
  EXPECT_NEAR(GetEigenResult(1, 1), h, 1e-15);
  EXPECT_NEAR(GetEigenResult(1, 2), -h, 1e-15);
  EXPECT_NEAR(GetEigenResult(2, 0), 3.0, 1e-15);
  EXPECT_NEAR(GetEigenResult(2, 1), h, 1e-15);
  EXPECT_NEAR(GetEigenResult(2, 2), h, 1e-15);
  EXPECT_EQ(m(2, 1), 0.0);  // above the diagonal: consumed
  EXPECT_EQ(m(1, 2), 1.0);  // below: not read, kept
  for (auto [i, j] : {std::pair{0, 1}, {3, 1}, {1, -1}, {1, 3}}) EXPECT_EQ(GetEigenResult(i, j), 0.0);

  ToMatrix({5, 0, 0, 0, -1, 0, 0, 0, 2}, 3, m);
  ASSERT_TRUE(CalcEigVec(&m));
  EXPECT_EQ(GetEigenResult(1, 0), 5.0);
  EXPECT_EQ(GetEigenResult(2, 0), -1.0);
  EXPECT_EQ(GetEigenResult(3, 0), 2.0);
  EXPECT_EQ(GetEigenResult(2, 2), 1.0);
  EXPECT_EQ(GetEigenResult(2, 3), 0.0);

  RemoveEigenMatrix();
  EXPECT_EQ(GetEigenSize(), 0);
  EXPECT_EQ(GetEigenResult(1, 0), 0.0);
  TMatrix big(nullptr);
  big.Resize(10001, 1);
  ToMatrix({1}, 1, m);
  ASSERT_TRUE(CalcEigVec(&m));
  EXPECT_FALSE(CalcEigVec(&big));
  EXPECT_EQ(GetEigenSize(), 1);  // unchanged
  m.SetElem(1, 1, std::nan(""));
  EXPECT_FALSE(CalcEigVec(&m));
}

TEST(Math2Eigen, AgreesWithEigh) {
  TMatrix m(nullptr);
  LoadMatrix("sym40", m);
  const Values& a = EigenRef("sym40");
  const std::vector<double> av(a.begin() + 2, a.end());
  ASSERT_TRUE(CalcEigVec(&m));
  const Values& want = EigenRef("sym40_eig");
  const double big = std::max(std::fabs(want.front()), std::fabs(want.back()));
  for (int32_t i = 0; i < 40; ++i) EXPECT_NEAR(GetEigenResult(i + 1, 0), want[i], 1e-12 * big);
  CheckEigen(av, 40, "sym40");
}

// Random symmetric matrices Q diag(spectrum) Q^T with a random orthogonal Q
// (Householder products), plus plain random ones.
std::vector<double> WithSpectrum(const std::vector<double>& d, std::mt19937_64& gen) {
  const auto n = static_cast<int32_t>(d.size());
  std::normal_distribution<double> nd;
  std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
  for (int32_t i = 0; i < n; ++i) a[i * n + i] = d[i];
  for (int32_t h = 0; h < 3; ++h) {  // A := H A H with H = I - 2 u u^T
    std::vector<double> u(n), w(n);
    double s = 0;
    for (auto& x : u) {
      x = nd(gen);
      s += x * x;
    }
    for (auto& x : u) x /= std::sqrt(s);
    for (int32_t i = 0; i < n; ++i) {
      double t = 0;
      for (int32_t j = 0; j < n; ++j) t += a[i * n + j] * u[j];
      w[i] = t;
    }
    double uw = 0;
    for (int32_t i = 0; i < n; ++i) uw += u[i] * w[i];
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) a[i * n + j] += -2 * u[i] * w[j] - 2 * w[i] * u[j] + 4 * uw * u[i] * u[j];
  }
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < i; ++j) a[i * n + j] = a[j * n + i];
  return a;
}

TEST(Math2Eigen, LapackTestRatios) {
  std::mt19937_64 gen(30);
  std::normal_distribution<double> nd;
  TMatrix m(nullptr);
  for (int32_t n : {1, 7, 120, 500}) {
    std::vector<double> a(static_cast<size_t>(n) * n);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j <= i; ++j) a[i * n + j] = a[j * n + i] = nd(gen);
    ToMatrix(a, n, m);
    ASSERT_TRUE(CalcEigVec(&m));
    CheckEigen(a, n, "random");
    for (int32_t i = 2; i <= n; ++i) EXPECT_LE(GetEigenResult(i - 1, 0), GetEigenResult(i, 0));
  }
  for (int32_t n : {60, 300}) {
    std::vector<double> clustered(n), graded(n);
    for (int32_t i = 0; i < n; ++i) {
      clustered[i] = 1.0 + (i % 3) * 1e-9 * (i + 1);
      graded[i] = std::pow(10.0, -12.0 * i / (n - 1));
    }
    for (const auto& [d, what] : {std::pair{clustered, "clustered"}, {graded, "graded"}}) {
      const auto a = WithSpectrum(d, gen);
      ToMatrix(a, n, m);
      ASSERT_TRUE(CalcEigVec(&m));
      CheckEigen(a, n, what);
    }
  }
}

// Matrices whose elements are multiples of 1/8 up to 1 in magnitude: 2^k A
// is exact for every k from -1071 to 1023.
std::vector<double> EighthsSymmetric(int32_t n, uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_int_distribution<int> u(-8, 8);
  std::vector<double> a(static_cast<size_t>(n) * n);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j <= i; ++j) a[i * n + j] = a[j * n + i] = u(gen) / 8.0;
  return a;
}

std::vector<double> Scaled(std::vector<double> a, int k) {
  for (double& x : a) x = std::ldexp(x, k);
  return a;
}

// CalcEigVec of 2^k A for k across the whole range: A's eigenvectors and 2^k
// times its eigenvalues, bit for bit (false where one is beyond the double
// range), on the own loops (n <= 101), on the BLAS with the QL iteration and
// beyond 400 with the divide and conquer.  Before the matrix was always
// scaled to one range the bits differed for |k| from 449 to 484 (where the
// QL rotations' hypotenuse changes formula) and by thousands of ulps beyond
// 520; earlier still the own loops returned NaN with success from 2^511 on.
TEST(Math2Eigen, ScaledByPowersOfTwo) {
  const std::vector<double> ones(22 * 22, 1.0);
  const struct {
    const char* what;
    int32_t n;
    std::vector<double> a;
  } cases[] = {{"tridiagonal", 3, {1, 1, 0, 1, 1, 1, 0, 1, 1}},
               {"all equal", 22, ones},
               {"eighths 40", 40, EighthsSymmetric(40, 1)},
               {"eighths 130", 130, EighthsSymmetric(130, 2)},
               {"eighths 420", 420, EighthsSymmetric(420, 4)}};
  TMatrix m(nullptr);
  for (const auto& c : cases) {
    const int32_t n = c.n;
    ToMatrix(c.a, n, m);
    ASSERT_TRUE(CalcEigVec(&m));
    CheckEigen(c.a, n, c.what);
    std::vector<double> lambda(n), vectors;
    for (int32_t i = 0; i < n; ++i) {
      lambda[i] = GetEigenResult(i + 1, 0);
      for (int32_t j = 1; j <= n; ++j) vectors.push_back(GetEigenResult(i + 1, j));
    }
    const double top = std::max(std::fabs(lambda.front()), std::fabs(lambda.back()));
    for (const int k : {-1071, -1070, -1060, -1008, -700, -600, -521, -520, -486, -485, -484, -483, -451, -450, -449,
                        -300, -1, 1, 300, 449, 450, 451, 483, 484, 485, 486, 510, 511, 520, 521, 600, 1000, 1018, 1020,
                        1023}) {
      const std::string what = std::string(c.what) + " at 2^" + std::to_string(k);
      SCOPED_TRACE(what);
      ToMatrix(Scaled(c.a, k), n, m);
      const bool ok = CalcEigVec(&m);
      if (std::ldexp(top, k) > std::numeric_limits<double>::max()) {
        EXPECT_FALSE(ok);
        continue;
      }
      ASSERT_TRUE(ok);
      int32_t wrong = 0;
      for (int32_t i = 0; i < n; ++i) {
        wrong += std::bit_cast<uint64_t>(GetEigenResult(i + 1, 0)) != std::bit_cast<uint64_t>(std::ldexp(lambda[i], k));
        for (int32_t j = 1; j <= n; ++j)
          wrong += std::bit_cast<uint64_t>(GetEigenResult(i + 1, j)) !=
                   std::bit_cast<uint64_t>(vectors[static_cast<size_t>(i) * n + j - 1]);
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

// Subnormal elements beside 1e-16 gave an eigenvector of squared norm 1.25,
// beside 2^-31 false (detail::blas::Syevd's tests try more).
TEST(Math2Eigen, SubnormalElements) {
  const double d = std::numeric_limits<double>::denorm_min(), t = 1e-16;
  TMatrix m(nullptr);
  for (const auto& a : {std::vector<double>{0, d, 0, d, d, d, d, t, d, d, 0, t, t, d, d, d, d, d, d, d, d, d, d, d, 0},
                        std::vector<double>{0, 2 * d, 2 * d, 0x1.8p-31}}) {
    const auto n = static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(a.size()))));
    ToMatrix(a, n, m);
    ASSERT_TRUE(CalcEigVec(&m)) << n;
    CheckEigen(a, n, n == 5 ? "beside 1e-16" : "beside 2^-31");
  }
}

// Not a number or an infinity anywhere CalcEigVec reads: false; in the
// lower triangle, which it does not read: the result of the rest.
TEST(Math2Eigen, NotFiniteElements) {
  TMatrix m(nullptr);
  for (const int32_t n : {3, 40, 130})
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
      for (const auto& [c, r] : {std::pair{1, 1}, {n, n}, {2, 1}, {n, 1}, {1, 2}}) {
        SCOPED_TRACE(std::to_string(n) + " " + std::to_string(bad) + " at " + std::to_string(c) + "," +
                     std::to_string(r));
        ToMatrix(EighthsSymmetric(n, 3), n, m);
        m.SetElem(c, r, bad);
        EXPECT_EQ(CalcEigVec(&m), r > c);
        for (int32_t i = 1; r > c && i <= n; ++i) ASSERT_TRUE(std::isfinite(GetEigenResult(i, 0)));
      }
}

TEST(Math2PrincComp, LineAndOrdering) {
  TMatrix data(nullptr);
  data.Resize(3, 6);
  for (int32_t r = 1; r <= 6; ++r) {
    const double t = r - 3.5;
    data.SetElem(1, r, 1 + 2 * t);
    data.SetElem(2, r, -1 + 1 * t);
    data.SetElem(3, r, 4 - 2 * t);
  }
  ASSERT_TRUE(CalcPrincComp(&data, 1, 3, 0, 0, 1));
  ASSERT_EQ(GetEigenSize(), 3);
  EXPECT_NEAR(GetEigenResult(1, 0), 1.0, 1e-14);
  EXPECT_NEAR(GetEigenResult(1, 1), 2.0 / 3, 1e-14);
  EXPECT_NEAR(GetEigenResult(1, 2), 1.0 / 3, 1e-14);
  EXPECT_NEAR(GetEigenResult(1, 3), -2.0 / 3, 1e-14);
  EXPECT_NEAR(GetEigenResult(2, 0), 0.0, 1e-14);

  // Not normalised: the covariance eigenvalues, descending.
  TMatrix d2(nullptr);
  LoadMatrix("data", d2);
  ASSERT_TRUE(CalcPrincComp(&d2, 1, 4, 0, 0, 1, false));
  EXPECT_GT(GetEigenResult(1, 0), GetEigenResult(2, 0));
  EXPECT_GT(GetEigenResult(2, 0), GetEigenResult(3, 0));
  EXPECT_NEAR(GetEigenResult(4, 0), 0.0, 1e-14);  // the constant column
  // Columns 0/0 give a 1 x 1 temporary that CalcCovar refuses; one row fails too.
  EXPECT_FALSE(CalcPrincComp(&d2, 0, 0, 0, 0, 1));
  EXPECT_FALSE(CalcPrincComp(&d2, 1, 4, 2, 2, 1));
}

// Principal components of 2^k X: normalised, the eigenvalues and
// eigenvectors of X for every k that keeps X's values exact; not normalised,
// 2^2k times X's eigenvalues, or false where they are beyond the double
// range.  Before, data at 2^266 (about 1e80) gave NaN eigenvalues with
// success, and data below about 2^-500 covariances that had underflowed.
TEST(Math2PrincComp, ScaledByPowersOfTwo) {
  constexpr int32_t rows = 30, cols = 5;
  std::mt19937_64 gen(5);
  std::uniform_int_distribution<int> u(-64, 64);
  std::vector<double> x(rows * cols);
  for (int32_t c = 0; c < cols; ++c)
    for (int32_t r = 0; r < rows; ++r) x[c * rows + r] = u(gen) / 8.0 * (c + 1);
  TMatrix data(nullptr);
  auto load = [&](int k) {
    data.Resize(cols, rows);
    for (int32_t c = 0; c < cols; ++c)
      for (int32_t r = 0; r < rows; ++r) data.SetElem(c + 1, r + 1, std::ldexp(x[c * rows + r], k));
  };
  load(0);
  std::vector<double> norm(cols), raw(cols), vec(cols * cols);
  ASSERT_TRUE(CalcPrincComp(&data, 1, cols, 0, 0, 1, false));
  for (int32_t i = 0; i < cols; ++i) raw[i] = GetEigenResult(i + 1, 0);
  ASSERT_TRUE(CalcPrincComp(&data, 1, cols, 0, 0, 1));
  for (int32_t i = 0; i < cols; ++i) {
    norm[i] = GetEigenResult(i + 1, 0);
    for (int32_t j = 0; j < cols; ++j) vec[i * cols + j] = GetEigenResult(i + 1, j + 1);
  }
  ASSERT_GT(norm[cols - 1], 1e-3);  // distinct and positive: the eigenvectors are unique
  for (const int k : {-1064, -1000, -700, -600, -520, -486, -300, 266, 300, 486, 500, 510, 511, 600, 1000, 1016}) {
    SCOPED_TRACE(k);
    load(k);
    ASSERT_TRUE(CalcPrincComp(&data, 1, cols, 0, 0, 1));
    for (int32_t i = 0; i < cols; ++i) {
      EXPECT_NEAR(GetEigenResult(i + 1, 0), norm[i], 1e-14);
      for (int32_t j = 0; j < cols; ++j) EXPECT_NEAR(GetEigenResult(i + 1, j + 1), vec[i * cols + j], 1e-13);
    }
    const bool ok = CalcPrincComp(&data, 1, cols, 0, 0, 1, false);
    if (std::ldexp(raw[0], 2 * k) > std::numeric_limits<double>::max()) {
      EXPECT_FALSE(ok);
      continue;
    }
    ASSERT_TRUE(ok);
    for (int32_t i = 0; i < cols; ++i)
      EXPECT_NEAR(GetEigenResult(i + 1, 0), std::ldexp(raw[i], 2 * k),
                  1e-14 * std::ldexp(raw[0], 2 * k) + std::numeric_limits<double>::denorm_min());
  }
  // A value that is not a number: false.
  load(0);
  data.SetElem(2, 7, std::nan(""));
  EXPECT_FALSE(CalcPrincComp(&data, 1, cols, 0, 0, 1));
}

// The order of the components of 2^k X is X's, eigenvalues that underflow
// included (at 2^-540 and 2^-600 the minor axis came first).
TEST(Math2PrincComp, OrderAtEveryScale) {
  const double rows[6][2] = {{1, 2}, {2, 3.5}, {3, 7}, {4, 8}, {5, 9.5}, {6, 13}};
  auto load = [&](TMatrix& x, int k) {
    x.Resize(2, 6);
    for (int32_t r = 0; r < 6; ++r)
      for (int32_t c = 0; c < 2; ++c) x.SetElem(c + 1, r + 1, std::ldexp(rows[r][c], k));
  };
  for (const bool normalise : {false, true}) {
    TMatrix x(nullptr);
    load(x, 0);
    ASSERT_TRUE(CalcPrincComp(&x, 1, 2, 0, 0, 1, normalise));
    double value[2], vec[2][2];
    for (int32_t i = 0; i < 2; ++i) {
      value[i] = GetEigenResult(i + 1, 0);
      for (int32_t j = 0; j < 2; ++j) vec[i][j] = GetEigenResult(i + 1, j + 1);
    }
    ASSERT_GT(value[0], 100 * value[1]);
    for (const int k : {-1000, -600, -540, -520, -300, 300, 500}) {
      SCOPED_TRACE(testing::Message() << "normalise " << normalise << " at 2^" << k);
      load(x, k);
      ASSERT_TRUE(CalcPrincComp(&x, 1, 2, 0, 0, 1, normalise));
      for (int32_t i = 0; i < 2; ++i) {
        const double want = normalise ? value[i] : std::ldexp(value[i], 2 * k);
        EXPECT_NEAR(GetEigenResult(i + 1, 0), want, 1e-14 * want + std::numeric_limits<double>::denorm_min());
        for (int32_t j = 0; j < 2; ++j) EXPECT_NEAR(GetEigenResult(i + 1, j + 1), vec[i][j], 1e-14) << i << j;
      }
    }
  }
}

TEST(Math2Ranks, TiesAndFishQ) {
  TVector v(nullptr), r(nullptr);
  v.Resize(4);
  const double x[] = {3, 1, 3, 2};
  std::copy(x, x + 4, v.Data());
  EXPECT_EQ(CalcRanks(&v, &r), 6.0);
  ASSERT_EQ(r.NrOfElem(), 4);
  EXPECT_EQ(r.Data()[0], 3.5);
  EXPECT_EQ(r.Data()[1], 1.0);
  EXPECT_EQ(r.Data()[2], 3.5);
  EXPECT_EQ(r.Data()[3], 2.0);

  const Values& d = EigenRef("rank_data");
  const Values& want = EigenRef("rank_ranks");
  v.Resize(static_cast<int32_t>(d.size()));
  std::copy(d.begin(), d.end(), v.Data());
  EXPECT_EQ(CalcRanks(&v, &r), 6.0 + 6.0 + 24.0);  // two pairs and a triple
  for (size_t i = 0; i < d.size(); ++i) EXPECT_EQ(r.Data()[i], want[i]);

  EXPECT_EQ(CalcFishQ(1, 1, 0, 0), 0.0);
  EXPECT_EQ(CalcFishQ(2, 0, 0, 0), 4e6);
}

}  // namespace
}  // namespace qel
