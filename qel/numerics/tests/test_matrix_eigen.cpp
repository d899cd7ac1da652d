// The symmetric eigensolver of dense algebra (detail/Blas.h's Syevd): the
// library's own loops for small matrices and the driver on the BLAS copy for
// larger ones.  LAPACK's test ratios, NaN and infinity, and the same bits on
// every vector path and thread count (CalcEigVec's tests try the scales).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/OwnBlas.h"
#include "qel/numerics/detail/Threads.h"
#include "qel/platform/Cpu.h"

namespace qel {
namespace {

namespace blas = detail::blas;
using Vec = std::vector<double>;

Vec RandomSymmetric(std::mt19937_64& rng, int64_t n) {
  std::uniform_real_distribution<double> u(-1, 1);
  Vec a(static_cast<size_t>(n * n));
  for (int64_t c = 0; c < n; ++c)
    for (int64_t r = 0; r <= c; ++r) a[static_cast<size_t>(c * n + r)] = a[static_cast<size_t>(r * n + c)] = u(rng);
  return a;
}

// Syevd of A (both triangles given) from its Uplo triangle, on the own loops
// or on the BLAS copy whatever the size: eigenvalues w, eigenvectors z.
int32_t Eigen(bool Own, char Uplo, int64_t n, const Vec& A, Vec& w, Vec& z) {
  z = A;
  // The triangle not read holds what would make a wrong read show.
  for (int64_t c = 0; c < n; ++c)
    for (int64_t r = 0; r < n; ++r)
      if ((Uplo == 'U') ? r > c : r < c) z[static_cast<size_t>(c * n + r)] = 1e30;
  w.assign(static_cast<size_t>(n), 0.0);
  const detail::TArithmetic decided(Own ? 1.0 : 1e300);
  return blas::Syevd(Uplo, n, z.data(), n, w.data());
}

// LAPACK's ratios ||A Z - Z diag(w)|| / (n ||A|| eps) and ||Z^T Z - I|| /
// (n eps), 1-norms.
void ExpectRatios(const Vec& A, const Vec& w, const Vec& z, int64_t n) {
  double anorm = 0, res = 0, orth = 0;
  for (int64_t j = 0; j < n; ++j) {
    double s = 0;
    for (int64_t i = 0; i < n; ++i) s += std::fabs(A[static_cast<size_t>(j * n + i)]);
    anorm = std::max(anorm, s);
  }
  for (int64_t k = 0; k < n; ++k) {
    double col = 0;
    for (int64_t i = 0; i < n; ++i) {
      double s = -w[static_cast<size_t>(k)] * z[static_cast<size_t>(k * n + i)];
      for (int64_t j = 0; j < n; ++j) s += A[static_cast<size_t>(j * n + i)] * z[static_cast<size_t>(k * n + j)];
      col += std::fabs(s);
    }
    res = std::max(res, col);
    col = 0;
    for (int64_t l = 0; l < n; ++l) {
      double s = l == k ? -1.0 : 0.0;
      for (int64_t i = 0; i < n; ++i) s += z[static_cast<size_t>(k * n + i)] * z[static_cast<size_t>(l * n + i)];
      col += std::fabs(s);
    }
    orth = std::max(orth, col);
  }
  EXPECT_LT(res / (static_cast<double>(n) * std::max(anorm, DBL_MIN) * DBL_EPSILON), 30.0);
  EXPECT_LT(orth / (static_cast<double>(n) * DBL_EPSILON), 30.0);
  EXPECT_TRUE(std::is_sorted(w.begin(), w.end()));
}

std::vector<uint64_t> Bits(const Vec& w, const Vec& z) {
  std::vector<uint64_t> b;
  for (const Vec* v : {&w, &z})
    for (const double x : *v) b.push_back(std::bit_cast<uint64_t>(x));
  return b;
}

// Random matrices and a few with a structure: zero, diagonal, all equal (one
// eigenvalue n-1 times), graded over 24 orders of magnitude, and the
// Wilkinson matrix W21+ (pairs of eigenvalues agreeing to 14 digits).
TEST(Syevd, LapackRatiosOnBothPaths) {
  std::mt19937_64 rng(86);
  std::vector<std::pair<std::string, Vec>> cases;
  for (const int64_t n : {1, 2, 3, 8, 17, 64, 101, 102, 150, 300, 450})
    cases.push_back({"random " + std::to_string(n), RandomSymmetric(rng, n)});
  const int64_t n = 21;
  Vec zero(n * n, 0.0), diagonal(n * n, 0.0), equal(n * n, 0.5), graded = RandomSymmetric(rng, n), wilkinson(n * n);
  for (int64_t i = 0; i < n; ++i) {
    diagonal[static_cast<size_t>(i * n + i)] = std::cos(static_cast<double>(i));
    wilkinson[static_cast<size_t>(i * n + i)] = std::fabs(10.0 - static_cast<double>(i));
    if (i > 0) wilkinson[static_cast<size_t>(i * n + i - 1)] = wilkinson[static_cast<size_t>((i - 1) * n + i)] = 1;
    for (int64_t j = 0; j < n; ++j) graded[static_cast<size_t>(j * n + i)] *= std::pow(10.0, -0.6 * static_cast<double>(i + j));
  }
  for (auto* c : {&zero, &diagonal, &equal, &graded, &wilkinson}) cases.push_back({"structured", *c});
  for (const auto& [what, a] : cases)
    for (const bool own : {true, false})
      for (const char uplo : {'U', 'L'}) {
        SCOPED_TRACE(what + (own ? " own " : " copy ") + uplo);
        const auto size = static_cast<int64_t>(std::lround(std::sqrt(static_cast<double>(a.size()))));
        Vec w, z;
        ASSERT_EQ(Eigen(own, uplo, size, a, w, z), 0);
        ExpectRatios(a, w, z, size);
      }
}

// Elements of every size at once, on both paths: subnormal ones beside
// 1e-16 (the first matrix gave an eigenvector of squared norm 1.25) and
// beside 2^-31 (the second failed: the QL iteration judged a subnormal
// off-diagonal element against the rows before it alone, not negligible,
// and its shift overflowed), a matrix of subnormal elements only, and
// symmetric matrices D A D graded by D = diag(2^k_i) with each k_i its own
// in -1000 .. 400 or with elements of random sizes from subnormal to 1.
TEST(Syevd, ElementsOfEverySize) {
  const double d = std::numeric_limits<double>::denorm_min(), t = 1e-16;
  std::vector<std::pair<std::string, Vec>> cases = {
      {"subnormal beside 1e-16",
       {0, d, 0, d, d, d, d, t, d, d, 0, t, t, d, d, d, d, d, d, d, d, d, d, d, 0}},
      {"subnormal beside 2^-31", {0, 2 * d, 2 * d, 0x1.8p-31}},
      {"subnormal only", {2 * d, d, 0, d, 0, 3 * d, 0, 3 * d, -d}}};
  std::mt19937_64 rng(90);
  std::uniform_int_distribution<int> exponent(-1000, 400), small(-1074, 0), digit(-3, 3);
  for (const int64_t n : {4, 9, 40, 130}) {
    Vec graded = RandomSymmetric(rng, n), sizes(static_cast<size_t>(n * n));
    std::vector<int> k(static_cast<size_t>(n));
    for (int& x : k) x = exponent(rng);
    for (int64_t c = 0; c < n; ++c)
      for (int64_t r = 0; r <= c; ++r) {
        double& g = graded[static_cast<size_t>(c * n + r)];
        g = graded[static_cast<size_t>(r * n + c)] = std::ldexp(g, k[static_cast<size_t>(r)] + k[static_cast<size_t>(c)]);
        sizes[static_cast<size_t>(c * n + r)] = sizes[static_cast<size_t>(r * n + c)] =
            std::ldexp(digit(rng), small(rng));
      }
    cases.push_back({"graded " + std::to_string(n), graded});
    cases.push_back({"random sizes " + std::to_string(n), sizes});
  }
  for (const auto& [what, a] : cases)
    for (const bool own : {true, false}) {
      SCOPED_TRACE(what + (own ? " own" : " copy"));
      const auto n = static_cast<int64_t>(std::lround(std::sqrt(static_cast<double>(a.size()))));
      Vec w, z;
      ASSERT_EQ(Eigen(own, 'U', n, a, w, z), 0);
      ExpectRatios(a, w, z, n);
    }
}

// A NaN or an infinity in the triangle read fails; once a NaN ended the QL
// iteration as if it had converged, and the own loops returned success.
TEST(Syevd, NotFiniteFails) {
  std::mt19937_64 rng(7);
  for (const int64_t n : {4, 40, 130})
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
      for (const bool own : {true, false}) {
        SCOPED_TRACE(std::to_string(n) + " " + std::to_string(bad) + (own ? " own" : " copy"));
        Vec a = RandomSymmetric(rng, n), w, z;
        a[static_cast<size_t>(2 * n + 1)] = a[static_cast<size_t>(1 * n + 2)] = bad;
        EXPECT_NE(Eigen(own, 'U', n, a, w, z), 0);
        a[static_cast<size_t>(2 * n + 1)] = a[static_cast<size_t>(1 * n + 2)] = 0.5;
        a[static_cast<size_t>((n - 1) * n + n - 1)] = bad;
        EXPECT_NE(Eigen(own, 'L', n, a, w, z), 0);
      }
}

// The vector kernels of the own loops (AVX-512, AVX2 and the portable path)
// give the same bits.
TEST(Syevd, SameBitsOnEveryVectorPath) {
  std::mt19937_64 rng(3);
  for (const int64_t n : {9, 40, 101}) {
    const Vec a = RandomSymmetric(rng, n);
    std::vector<std::vector<uint64_t>> got;
    Vec w, z;
    ASSERT_EQ(Eigen(true, 'U', n, a, w, z), 0);
    got.push_back(Bits(w, z));
    {
      const TForgoCpuFeature noAvx512(TCpuFeature::AVX512F);
      ASSERT_EQ(Eigen(true, 'U', n, a, w, z), 0);
      got.push_back(Bits(w, z));
    }
    {
      const TForcePortableKernels portable;
      ASSERT_EQ(Eigen(true, 'U', n, a, w, z), 0);
      got.push_back(Bits(w, z));
    }
    EXPECT_TRUE(got[0] == got[1]) << n;
    EXPECT_TRUE(got[0] == got[2]) << n;
  }
}

// On the BLAS copy: the same bits on every thread count.
TEST(Syevd, SameBitsOnEveryThreadCount) {
  std::mt19937_64 rng(4);
  for (const int64_t n : {150, 300, 517}) {
    const Vec a = RandomSymmetric(rng, n);
    std::vector<uint64_t> first;
    for (const int threads : {1, 3, 8}) {
      detail::ForceThreads(threads);
      Vec w, z;
      const int32_t info = Eigen(false, 'U', n, a, w, z);
      detail::ForceThreads(0);
      ASSERT_EQ(info, 0);
      if (first.empty()) first = Bits(w, z);
      EXPECT_TRUE(Bits(w, z) == first) << n << " on " << threads;
    }
  }
}

}  // namespace
}  // namespace qel
