// The own loops' products and triangular solves and products give the bits
// of their definitions (each element's terms in index order, plain
// multiplications and additions) on every vector path: AVX-512, AVX2, SSE2
// and the portable one.  The definitions are written out here one element
// after another, as the library computed them before it vectorised them.
#include <gtest/gtest.h>
#include <malloc.h>

#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/OwnBlas.h"
#include "qel/platform/Cpu.h"

using namespace qel;
namespace own = qel::detail::own;

namespace {

// ---- the definitions ----

namespace def {

// Element (r, c) of op(X) in column-major storage, with r and c counted from zero. With ld = 5,
// element (2, 1) is X[7] plain and X[11] transposed.
double Op(const double* X, int64_t ld, bool Trans, int64_t r, int64_t c) { return Trans ? X[r * ld + c] : X[c * ld + r]; }
// Start offset for a BLAS vector with a negative step, whose first element lies at the far end.
// For n = 4 and Inc = -2 it is 6, so i * Inc then visits 6, 4, 2, 0 and stays inside the array.
int64_t First(int64_t n, int64_t Inc) { return Inc < 0 ? (1 - n) * Inc : 0; }

// Solves op(A) x = b by substitution, overwriting b with x. Transposing turns an upper triangle
// into a lower one, so op(A) is lower exactly when Upper and Trans are equal.
void Solve(bool Upper, bool Trans, bool Unit, int64_t n, const double* A, int64_t lda, double* x, int64_t inc) {
  x += First(n, inc);
  const bool lower = Upper == Trans;
  for (int64_t s = 0; s < n; ++s) {
    // A row may use just the unknowns that are already solved, so a lower triangle runs down from
    // row 0 and an upper one up from row n - 1 (2, 1, 0 for n = 3).
    const int64_t i = lower ? s : n - 1 - s;
    double v = x[i * inc];
    if (lower) {
      for (int64_t l = 0; l < i; ++l) v -= Op(A, lda, Trans, i, l) * x[l * inc];
    } else {
      // The terms go from the diagonal outwards, in rising l, although the rows themselves run
      // backwards. Subtracting them in another order would round differently.
      for (int64_t l = i + 1; l < n; ++l) v -= Op(A, lda, Trans, i, l) * x[l * inc];
    }
    // With Unit the stored diagonal is not read. Otherwise this is one true division; multiplying
    // by a reciprocal would round twice and could change the last bit.
    x[i * inc] = Unit ? v : v / Op(A, lda, Trans, i, i);
  }
}

// Computes x = alpha * op(A) * x in place. Its rows run in the opposite direction to those of
// Solve, because each needs the old values of the elements it still has to read.
void Multiply(bool Upper, bool Trans, bool Unit, int64_t n, double alpha, const double* A, int64_t lda, double* x,
              int64_t inc) {
  x += First(n, inc);
  const bool lower = Upper == Trans;
  for (int64_t s = 0; s < n; ++s) {
    // For a lower op(A), row i reads x[0..i], so the last row must be overwritten first; starting
    // at row 0 would feed new values into the later rows.
    const int64_t i = lower ? n - 1 - s : s;
    const int64_t l0 = lower ? 0 : i, l1 = lower ? i + 1 : n;
    double v = 0;
    // The unit diagonal enters as a real term, 1.0 * x[i], at its place in the index order. It is
    // not added before or after the others, since that would alter the rounding.
    for (int64_t l = l0; l < l1; ++l) v += (l == i && Unit ? 1.0 : Op(A, lda, Trans, i, l)) * x[l * inc];
    x[i * inc] = alpha * v;
  }
}

void Gemm(bool TransA, bool TransB, int64_t m, int64_t n, int64_t k, double alpha, const double* A, int64_t lda,
          const double* B, int64_t ldb, double beta, double* C, int64_t ldc) {
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i) {
      double s = 0;
      for (int64_t l = 0; l < k; ++l) s += Op(A, lda, TransA, i, l) * Op(B, ldb, TransB, l, j);
      double& c = C[j * ldc + i];
      // With beta zero the old element is not read at all. Computing 0 * c instead would carry a
      // NaN or an infinity from C into the result.
      c = beta == 0 ? alpha * s : alpha * s + beta * c;
    }
}

// Reference for both Trsm and Trmm, reduced to one vector at a time. From the left, each column of
// B is a vector with step 1; from the right, each row is one with step ldb.
void Triangular(bool Solving, char Side, char Uplo, bool TransA, char Diag, int64_t m, int64_t n, double alpha,
                const double* A, int64_t lda, double* B, int64_t ldb) {
  const bool left = Side == 'L';
  for (int64_t p = 0, count = left ? n : m; p < count; ++p) {
    double* x = left ? B + p * ldb : B + p;
    const int64_t len = left ? m : n, inc = left ? 1 : ldb;
    if (Solving) {
      // Alpha is applied to the right-hand side before the substitution, whereas Multiply applies
      // it to the finished sum. The two places round differently, so a kernel has to keep to the
      // same one.
      for (int64_t i = 0; i < len; ++i) x[i * inc] *= alpha;
      // For the right side, x * op(A) = b is the same as op(A) transposed times x transposed,
      // hence the flipped TransA.
      Solve(Uplo == 'U', left ? TransA : !TransA, Diag == 'U', len, A, lda, x, inc);
    } else {
      Multiply(Uplo == 'U', left ? TransA : !TransA, Diag == 'U', len, alpha, A, lda, x, inc);
    }
  }
}

// Writes just the triangle that Uplo names, diagonal included. The other triangle keeps its old
// contents, and because the tests compare the whole array, a stray write there fails.
void Syrk(char Uplo, bool Trans, int64_t n, int64_t k, double alpha, const double* A, int64_t lda, double beta,
          double* C, int64_t ldc) {
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = Uplo == 'U' ? 0 : j, e = Uplo == 'U' ? j + 1 : n; i < e; ++i) {
      double s = 0;
      for (int64_t l = 0; l < k; ++l) s += Op(A, lda, Trans, i, l) * Op(A, lda, Trans, j, l);
      double& c = C[j * ldc + i];
      c = beta == 0 ? alpha * s : alpha * s + beta * c;
    }
}

void Gemv(bool Trans, int64_t m, int64_t n, double alpha, const double* A, int64_t lda, const double* x,
          int64_t incx, double beta, double* y, int64_t incy) {
  // Transposing swaps the roles of m and n. The lengths have to be known before First can place
  // the start of a vector with a negative step.
  const int64_t lenY = Trans ? n : m, lenX = Trans ? m : n;
  x += First(lenX, incx);
  y += First(lenY, incy);
  for (int64_t i = 0; i < lenY; ++i) {
    double s = 0;
    for (int64_t l = 0; l < lenX; ++l) s += Op(A, lda, Trans, i, l) * x[l * incx];
    double& v = y[i * incy];
    v = beta == 0 ? alpha * s : alpha * s + beta * v;
  }
}

void Ger(int64_t m, int64_t n, double alpha, const double* x, int64_t incx, const double* y, int64_t incy, double* A,
         int64_t lda) {
  x += First(m, incx);
  y += First(n, incy);
  for (int64_t j = 0; j < n; ++j) {
    // Alpha is multiplied into y[j] first and the product then into x[i]. Grouping it as alpha *
    // (x[i] * y[j]) can round to other bits.
    const double t = alpha * y[j * incy];
    for (int64_t i = 0; i < m; ++i) A[j * lda + i] += x[i * incx] * t;
  }
}

}  // namespace def

// ---- paths and data ----

// The vector paths this processor has, each forced in turn.
struct TPath {
  std::string Name;
  // These stay empty until OnEveryPath emplaces the ones a pass needs. They belong to that pass's
  // TPath, so they are destroyed before the next pass begins.
  std::optional<TForgoCpuFeature> NoAvx512, NoAvx2;
  std::optional<TForcePortableKernels> Portable;
};

// Calls Fn four times, from the native path down to the portable one. A failed ASSERT inside a
// lambda Fn returns from that call alone, so the remaining paths still run.
template <class F>
void OnEveryPath(F&& Fn) {
  for (int p = 0; p < 4; ++p) {
    TPath path;
    path.Name = p == 0 ? "native" : p == 1 ? "avx2" : p == 2 ? "sse2" : "portable";
    // The restrictions add up: pass 2 forgoes AVX-512F and AVX2, and pass 3 forgoes both and
    // forces the portable kernels as well.
    if (p >= 1) path.NoAvx512.emplace(TCpuFeature::AVX512F);
    if (p >= 2) path.NoAvx2.emplace(TCpuFeature::AVX2);
    if (p == 3) path.Portable.emplace();
    SCOPED_TRACE(path.Name);
    Fn();
  }
}

// Equal bits, or NaN both (a NaN's payload follows the operands' order,
// which the compiler may swap in a product).
::testing::AssertionResult SameBits(const std::vector<double>& Got, const std::vector<double>& Want) {
  if (Got.size() != Want.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (size_t i = 0; i < Got.size(); ++i) {
    if (std::isnan(Got[i]) && std::isnan(Want[i])) continue;
    // Comparing the bit patterns tells 0.0 from -0.0, which == would take as equal.
    if (std::bit_cast<uint64_t>(Got[i]) != std::bit_cast<uint64_t>(Want[i]))
      return ::testing::AssertionFailure() << "element " << i << ": " << Got[i] << " against " << Want[i];
  }
  return ::testing::AssertionSuccess();
}

// Random values with exact zeros of both signs among them, and, when
// Specials, an infinity and a NaN.
std::vector<double> Values(std::mt19937_64& rng, int64_t n, bool Specials = false) {
  std::uniform_real_distribution<double> u(-1, 1);
  // At least one element is made even for n = 0, as happens for a product with k = 0, so that
  // data() points at real storage.
  std::vector<double> v(static_cast<size_t>(std::max<int64_t>(n, 1)));
  for (double& x : v) x = u(rng);
  // Even indices get +0 and odd ones -0: 0, 14 and 28 are positive, 7 and 21 negative.
  for (size_t i = 0; i < v.size(); i += 7) v[i] = i % 2 ? -0.0 : 0.0;
  // The size limit keeps the two special values apart; at 21 elements they land at indices 7 and
  // 10. They are written after the zeros and may replace one.
  if (Specials && v.size() > 20) {
    v[v.size() / 3] = std::numeric_limits<double>::infinity();
    v[v.size() / 2] = std::numeric_limits<double>::quiet_NaN();
  }
  return v;
}

// A triangular matrix (stored full) near the identity, so that solves stay
// finite: n x n at leading dimension ld.
std::vector<double> NearIdentity(std::mt19937_64& rng, int64_t n, int64_t ld) {
  auto t = Values(rng, ld * n);
  // The off-diagonal values end up no larger than 1/n in magnitude, so those of a row add up to
  // less than the identity's 1. The unused triangle is filled too, so a kernel that reads it gets
  // wrong values.
  for (double& x : t) x /= static_cast<double>(n);
  // The diagonal lies between 0.75 and 1.25 and differs from 1 after the first element, so that
  // mixing up the unit and non-unit cases shows in the bits.
  for (int64_t i = 0; i < n; ++i) t[static_cast<size_t>(i * ld + i)] = 1 + 0.25 * std::sin(static_cast<double>(i));
  return t;
}

}  // namespace

TEST(OwnKernels, ProductsKeepTheBitsOfTheirDefinition) {
  std::mt19937_64 rng(86);
  struct TShape {
    int64_t m, n, k;
  } shapes[] = {{1, 1, 1},    {3, 5, 2},     {16, 8, 0},   {17, 9, 13}, {8, 1, 100}, {1, 40, 7},
                {33, 17, 40}, {64, 64, 64},  {100, 37, 61}, {25, 3, 5},  {5, 3, 300}, {17, 2, 1000},
                {1, 1, 257},  {32, 19, 129}};
  for (const TShape& s : shapes)
    for (const bool ta : {false, true})
      for (const bool tb : {false, true})
        for (const auto& ab : {std::pair{1.0, 0.0}, {-1.0, 1.0}, {0.5, -2.5}}) {
          const double alpha = ab.first, beta = ab.second;  // plain names: lambdas below capture them
          // The infinity and the NaN go into a for the 33 x 17 x 40 shape with alpha 1, which is
          // paired with beta 0.
          const bool specials = s.m == 33 && alpha == 1.0;
          // Leading dimensions larger than the row count leave gaps between the columns. SameBits
          // compares the gaps of C as well, so a kernel writing past row m is caught.
          const int64_t lda = (ta ? s.k : s.m) + 2, ldb = (tb ? s.n : s.k) + 1, ldc = s.m + 3;
          const auto a = Values(rng, lda * (ta ? s.m : s.k), specials), b = Values(rng, ldb * (tb ? s.k : s.n));
          const auto c0 = Values(rng, ldc * s.n);
          auto want = c0;
          def::Gemm(ta, tb, s.m, s.n, s.k, alpha, a.data(), lda, b.data(), ldb, beta, want.data(), ldc);
          // The expected result is computed once, outside the passes, while got starts afresh from
          // c0 in each pass because the kernels update it in place.
          OnEveryPath([&] {
            auto got = c0;
            own::Gemm(ta, tb, s.m, s.n, s.k, alpha, a.data(), lda, b.data(), ldb, beta, got.data(), ldc);
            EXPECT_TRUE(SameBits(got, want)) << "gemm " << s.m << " " << s.n << " " << s.k << " " << ta << tb << " "
                                             << alpha << " " << beta;
          });
        }
  for (const int64_t n : {1, 5, 17, 40})
    for (const int64_t k : {0, 3, 19, 200})
      for (const char uplo : {'U', 'L'})
        for (const bool trans : {false, true}) {
          const int64_t lda = (trans ? k : n) + 1, ldc = n + 2;
          const auto a = Values(rng, lda * (trans ? n : k)), c0 = Values(rng, ldc * n);
          for (const double beta : {0.0, 0.5}) {
            auto want = c0;
            def::Syrk(uplo, trans, n, k, 2.0, a.data(), lda, beta, want.data(), ldc);
            OnEveryPath([&] {
              auto got = c0;
              own::Syrk(uplo, trans, n, k, 2.0, a.data(), lda, beta, got.data(), ldc);
              EXPECT_TRUE(SameBits(got, want)) << "syrk " << n << " " << k << " " << uplo << trans << " " << beta;
            });
          }
        }
  for (const auto& mn : {std::pair<int64_t, int64_t>{1, 1}, {9, 33}, {33, 9}, {70, 5}, {300, 7}, {3, 200}})
    for (const bool trans : {false, true})
      for (const int64_t incx : {1, 2, -3})
        for (const int64_t incy : {1, -2})
          for (const double beta : {0.0, 0.3}) {
            const int64_t m = mn.first, n = mn.second;
            // Three times the longer dimension covers the largest step, 3, for either role of m
            // and n; y0 needs twice for its step of 2.
            const auto a = Values(rng, (m + 1) * n), x = Values(rng, 3 * std::max(m, n));
            const auto y0 = Values(rng, 2 * std::max(m, n));
            auto want = y0;
            def::Gemv(trans, m, n, 0.7, a.data(), m + 1, x.data(), incx, beta, want.data(), incy);
            OnEveryPath([&] {
              auto got = y0;
              own::Gemv(trans, m, n, 0.7, a.data(), m + 1, x.data(), incx, beta, got.data(), incy);
              EXPECT_TRUE(SameBits(got, want)) << "gemv " << m << " " << n << " " << trans << " " << incx << " " << incy;
            });
          }
  for (const auto& mn : {std::pair<int64_t, int64_t>{1, 1}, {13, 4}, {40, 9}})
    for (const int64_t incx : {1, 3, -1})
      for (const int64_t incy : {1, -2}) {
        const int64_t m = mn.first, n = mn.second;
        // Elements that a step skips hold random values too, so reading the wrong one changes the
        // result.
        const auto x = Values(rng, 3 * m), y = Values(rng, 2 * n), a0 = Values(rng, (m + 2) * n);
        auto want = a0;
        def::Ger(m, n, -0.4, x.data(), incx, y.data(), incy, want.data(), m + 2);
        OnEveryPath([&] {
          auto got = a0;
          own::Ger(m, n, -0.4, x.data(), incx, y.data(), incy, got.data(), m + 2);
          EXPECT_TRUE(SameBits(got, want)) << "ger " << m << " " << n << " " << incx << " " << incy;
        });
      }
}

TEST(OwnKernels, TriangularSolvesAndProductsKeepTheBitsOfTheirDefinition) {
  std::mt19937_64 rng(87);
  for (const auto& sizes : {std::pair<int64_t, int64_t>{1, 1}, {7, 3}, {17, 40}, {40, 17}, {101, 33}})
    for (const char side : {'L', 'R'})
      for (const char uplo : {'U', 'L'})
        for (const bool ta : {false, true})
          for (const char diag : {'U', 'N'}) {
            const int64_t order = sizes.first, others = sizes.second;
            // The triangle's order has to match the side of B it is applied to. Order 17 with 40
            // others gives a 17 x 40 B from the left and a 40 x 17 one from the right.
            const int64_t lda = order + 2, rows = side == 'L' ? order : others, cols = side == 'L' ? others : order;
            const int64_t ldb = rows + 1;
            const auto t = NearIdentity(rng, order, lda), b0 = Values(rng, ldb * cols);
            for (const double alpha : {1.0, -0.5}) {
              auto solved = b0, multiplied = b0;
              def::Triangular(true, side, uplo, ta, diag, rows, cols, alpha, t.data(), lda, solved.data(), ldb);
              def::Triangular(false, side, uplo, ta, diag, rows, cols, alpha, t.data(), lda, multiplied.data(), ldb);
              OnEveryPath([&] {
                auto got = b0;
                own::Trsm(side, uplo, ta, diag, rows, cols, alpha, t.data(), lda, got.data(), ldb);
                EXPECT_TRUE(SameBits(got, solved)) << "trsm " << side << uplo << ta << diag << " " << order << " " << others;
                // The solve has overwritten got, so the product needs the original right-hand side
                // again.
                got = b0;
                own::Trmm(side, uplo, ta, diag, rows, cols, alpha, t.data(), lda, got.data(), ldb);
                EXPECT_TRUE(SameBits(got, multiplied)) << "trmm " << side << uplo << ta << diag << " " << order << " "
                                                       << others;
              });
            }
          }
  for (const int64_t n : {1, 5, 23, 64})
    for (const char uplo : {'U', 'L'})
      for (const bool ta : {false, true})
        for (const char diag : {'U', 'N'})
          for (const int64_t inc : {1, 2, -2}) {
            const auto t = NearIdentity(rng, n, n + 1), x0 = Values(rng, 2 * n);
            auto solved = x0, multiplied = x0;
            def::Solve(uplo == 'U', ta, diag == 'U', n, t.data(), n + 1, solved.data(), inc);
            // Trmv takes no alpha, and the 1.0 passed here leaves the bits of each sum as they
            // are.
            def::Multiply(uplo == 'U', ta, diag == 'U', n, 1.0, t.data(), n + 1, multiplied.data(), inc);
            OnEveryPath([&] {
              auto got = x0;
              own::Trsv(uplo, ta, diag, n, t.data(), n + 1, got.data(), inc);
              EXPECT_TRUE(SameBits(got, solved)) << "trsv " << uplo << ta << diag << " " << n << " " << inc;
              got = x0;
              own::Trmv(uplo, ta, diag, n, t.data(), n + 1, got.data(), inc);
              EXPECT_TRUE(SameBits(got, multiplied)) << "trmv " << uplo << ta << diag << " " << n << " " << inc;
            });
          }
}

// The exact bits of inverses, factors and determinants of problems on the
// own loops (n <= 101), on every vector path: the same on every processor,
// and those the library gave before its loops were vectorised (the inverses
// up to order 16 since as refined by Newton's step).
TEST(OwnKernels, InverseFactorsAndDeterminantKeepTheirBits) {
  struct TCase {
    int32_t n;
    uint64_t hash;
  };
  const TCase cases[] = {{1, 0x463ad27ac790678ull},    {2, 0xfd8a02207e71c503ull},   {7, 0xcc0725cb89ccdd48ull},
                         {8, 0x79048950b5291c9full},   {9, 0xf4fc5ff6baf29802ull},   {31, 0x10a59144c9181b3aull},
                         {50, 0xd01d9a7c186501d6ull},  {64, 0x65b273ff8a607df8ull},  {65, 0x7723183046361f76ull},
                         {100, 0xd09ab687cefca561ull}, {101, 0xc3f7aebe613e0a75ull}};
  // Folds a double into the running FNV-1a hash, eight bytes from the lowest up. Shifting the
  // value rather than reading memory makes the result independent of the machine's byte order.
  const auto fnv = [](uint64_t h, double x) {
    const auto b = std::bit_cast<uint64_t>(x);
    for (int i = 0; i < 8; ++i) h = (h ^ ((b >> (8 * i)) & 0xff)) * 0x100000001b3ull;
    return h;
  };
  for (const TCase& t : cases) {
    uint64_t s = 0x9e3779b97f4a7c15ull * static_cast<uint64_t>(t.n);
    TMatrix a(nullptr);
    a.Resize(t.n, t.n);
    for (int32_t c = 1; c <= t.n; ++c)
      for (int32_t r = 1; r <= t.n; ++r) {
        // The unsigned arithmetic wraps modulo 2^64 by definition, so the same matrix is generated
        // on every platform.
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The shift leaves 53 bits, and subtracting 2^52 centres them, giving values in [-1, 1)
        // that a double holds exactly. A shifted value of 3 * 2^51 becomes 2^51 and then 0.5.
        // SetVal takes the column before the row, both counted from 1.
        a.SetVal(c, r, static_cast<double>(static_cast<int64_t>(s >> 11) - (int64_t{1} << 52)) * 0x1p-52);
      }
    std::optional<uint64_t> first;
    OnEveryPath([&] {
      uint64_t h = 0xcbf29ce484222325ull;
      TMatrix inv(nullptr), l(nullptr), u(nullptr);
      // The inverse is made in a copy, since a itself is still needed for the factors and the
      // determinant.
      inv.Assign(&a);
      ASSERT_TRUE(inv.Invert());
      int32_t perm = 0;
      ASSERT_TRUE(a.LUdecomposition(&l, &u, perm));
      // The hash depends on the order of its input: determinant, permutation sign, then the
      // inverse, L and U column by column. Changing that order invalidates the stored hashes.
      h = fnv(h, a.Determinant());
      h = fnv(h, perm);
      for (const TMatrix* m : {&inv, &l, &u})
        for (int32_t c = 1; c <= t.n; ++c)
          for (int32_t r = 1; r <= t.n; ++r) h = fnv(h, m->GetVal(c, r));
      if (!first) first = h;
      // This compares the paths with one another and the next line with the stored value. If just
      // the next one fails, the paths still agree and the result has changed for all of them
      // alike.
      EXPECT_EQ(h, *first) << t.n;
      EXPECT_EQ(h, t.hash) << t.n << std::hex << " 0x" << h;
    });
  }
}

// The same bits on every vector path where rows and columns are scaled by
// powers of two first and the inverse and factors scaled back (columns 2^999
// and 2^-100 apart; 13 x 13, so that the kernels' vector and tail parts
// both take part).
TEST(OwnKernels, EquilibratedInverseKeepsItsBitsOnEveryPath) {
  std::mt19937_64 rng(95);
  const int32_t n = 13;
  TMatrix a(nullptr);
  a.Resize(n, n);
  const auto v = Values(rng, int64_t{n} * n);
  // Adding 13 to the diagonal makes it outweigh the other twelve entries of its column, each at
  // most 1 in magnitude, so the matrix is invertible. The exponents are 998, 997 and -103 for
  // columns 1 to 3; a whole column shares one, which keeps that dominance.
  for (int32_t c = 1; c <= n; ++c)
    for (int32_t r = 1; r <= n; ++r)
      a.SetVal(c, r, std::ldexp(v[(c - 1) * n + r - 1] + (r == c ? n : 0), c % 3 ? 999 - c : -100 - c));
  std::optional<std::vector<double>> first;
  OnEveryPath([&] {
    TMatrix inv(nullptr), l(nullptr), u(nullptr);
    inv.Assign(&a);
    ASSERT_TRUE(inv.Invert());
    int32_t perm = 0;
    ASSERT_TRUE(a.LUdecomposition(&l, &u, perm));
    // The column exponents add up to 8500, so the exact determinant is far beyond the range of a
    // double. Its entry checks that the paths agree on what is returned then.
    std::vector<double> bits{a.Determinant()};
    for (const TMatrix* m : {&inv, &l, &u})
      for (int32_t c = 1; c <= n; ++c)
        for (int32_t r = 1; r <= n; ++r) bits.push_back(m->GetVal(c, r));
    // The first pass supplies the reference, so this test shows agreement between paths and not
    // that the values are right.
    if (!first) first = bits;
    EXPECT_TRUE(SameBits(bits, *first));
  });
}

// Ties of the pivot search go to the later row, whichever lane of a vector
// holds it: matrices of +-1 and 0 tie in almost every column, and their
// factors stay exact.  Against Crout's method written out column by column.
TEST(OwnKernels, PivotTiesGoToTheLaterRow) {
  std::mt19937_64 rng(88);
  for (const int32_t n : {3, 9, 20, 37, 150}) {
    std::vector<double> a(static_cast<size_t>(n) * n);
    // The remainder is cast to int before 1 is subtracted; in unsigned arithmetic 0 - 1 would wrap
    // to a huge number.
    for (double& x : a) x = static_cast<double>(static_cast<int>(rng() % 3) - 1);
    for (int32_t i = 0; i < n; ++i) a[static_cast<size_t>(i) * n + i] += 2;  // no zero row, not singular
    // Crout's method with implicit scaling, the later row winning a tie.
    std::vector<double> f = a, scale(n, 0.0);
    // F takes the row first and counts from zero, unlike TMatrix: GetVal(c, r) corresponds to F(r
    // - 1, c - 1).
    auto F = [&](int32_t r, int32_t c) -> double& { return f[static_cast<size_t>(c) * n + r]; };
    for (int32_t r = 0; r < n; ++r)
      for (int32_t c = 0; c < n; ++c) scale[r] = std::max(scale[r], std::fabs(F(r, c)));
    // The diagonal is at least 1 after the addition above, so no row maximum is zero here.
    for (double& s : scale) s = 1 / s;
    int32_t sign = 1;
    for (int32_t j = 0; j < n; ++j) {
      // Entries above the diagonal, from the top down: each one uses the finished F(k, j) of the
      // rows above it.
      for (int32_t i = 0; i < j; ++i)
        for (int32_t k = 0; k < i; ++k) F(i, j) -= F(i, k) * F(k, j);
      double big = 0;
      int32_t p = j;
      for (int32_t i = j; i < n; ++i) {
        for (int32_t k = 0; k < j; ++k) F(i, j) -= F(i, k) * F(k, j);
        // With >= a later equal candidate replaces the earlier one: scaled values 0.5, 1, 1 choose
        // the third row, where > would choose the second.
        if (scale[i] * std::fabs(F(i, j)) >= big) {
          big = scale[i] * std::fabs(F(i, j));
          p = i;
        }
      }
      if (p != j) {
        // Whole rows are exchanged, including the multipliers already stored to the left, so that
        // f remains the factors of the permuted matrix.
        for (int32_t c = 0; c < n; ++c) std::swap(F(p, c), F(j, c));
        // Row j is finished after this step and its scale is not used again, so a one-way copy is
        // enough.
        scale[p] = scale[j];
        sign = -sign;
      }
      for (int32_t i = j + 1; i < n; ++i) F(i, j) /= F(j, j);
    }
    TMatrix m(nullptr);
    m.Resize(n, n);
    for (int32_t c = 1; c <= n; ++c)
      for (int32_t r = 1; r <= n; ++r) m.SetVal(c, r, a[static_cast<size_t>(c - 1) * n + r - 1]);
    OnEveryPath([&] {
      TMatrix l(nullptr), u(nullptr);
      int32_t perm = 0;
      ASSERT_TRUE(m.LUdecomposition(&l, &u, perm)) << n;
      EXPECT_EQ(perm, sign) << n;
      for (int32_t c = 1; c <= n; ++c)
        for (int32_t r = 1; r <= n; ++r) {
          // Both factors share f: L is what lies below the diagonal, with an implied diagonal of
          // ones, and U is the rest.
          const double want = r > c ? F(r - 1, c - 1) : r == c ? 1.0 : 0.0;
          ASSERT_NEAR(l.GetVal(c, r), want, 1e-9) << n << " L(" << r << ", " << c << ")";
          ASSERT_NEAR(u.GetVal(c, r), r <= c ? F(r - 1, c - 1) : 0.0, 1e-9) << n << " U(" << r << ", " << c << ")";
        }
    });
  }
}

// The own loops' packing space is the library's kept work space: threads
// that made small products and solves and live on hold no more of the heap
// than KeptScratchBytes counts (and that within its bound), and give it back
// when they end.
TEST(OwnKernels, LivingThreadsKeepOnlyCountedWorkSpace) {
  const auto heapInUse = [] {
    // Large blocks that malloc maps directly are counted in hblkhd and not in uordblks, so both
    // are needed for the bytes in use.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
  };
  if (heapInUse() == 0) GTEST_SKIP() << "malloc's figures are not seen (a sanitizer's allocator)";
  constexpr int Threads = 12;
  constexpr int64_t Slack = 16 << 10;  // a thread's odds and ends
  // Later figures are taken relative to these, because earlier work in the process may already
  // hold heap and kept work space.
  const int64_t heapBefore = heapInUse(), keptBefore = detail::KeptScratchBytes();
  std::mutex lock;
  std::condition_variable changed;
  int done = 0;
  bool release = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&] {
      {
        // A product whose k runs past one chunk of packed terms, and a
        // triangular solve of a whole panel.
        const int64_t m = 16, n = 300, k = 300;
        std::vector<double> a(m * k, 0.5), b(k * n, 0.25), c(m * n, 0.0), l(64 * 64, 0.0), x(64 * 64, 1.0);
        own::Gemm(false, false, m, n, k, 1.0, a.data(), m, b.data(), k, 0.0, c.data(), m);
        for (int i = 0; i < 64; ++i) l[i * 64 + i] = 2.0;
        own::Trsm('L', 'L', false, 'N', 64, 64, 1.0, l.data(), 64, x.data(), 64);
      }
      // The matrices above went out of scope before this point, so what a waiting thread still
      // holds is not its test data.
      std::unique_lock hold(lock);
      ++done;
      changed.notify_all();
      // Waiting here keeps the thread, and with it its work space, alive during the measurement.
      // The predicate covers spurious wake-ups and a release that came first.
      changed.wait(hold, [&] { return release; });
    });
  {
    std::unique_lock hold(lock);
    changed.wait(hold, [&] { return done == Threads; });
  }
  const int64_t heapAlive = heapInUse() - heapBefore, keptAlive = detail::KeptScratchBytes() - keptBefore;
  {
    const std::lock_guard hold(lock);
    // Set under the lock, so a thread cannot check the predicate, miss the change and then sleep
    // through the notification.
    release = true;
  }
  changed.notify_all();
  for (auto& t : threads) t.join();
  // Heap growth beyond the counted bytes may come to 12 * 16384 = 196608 bytes over all the
  // threads.
  EXPECT_LE(heapAlive, keptAlive + Threads * Slack);
  EXPECT_LE(keptAlive, Threads * 2 * int64_t{detail::ThreadScratchBytes});
  // Measured after the joins, when the threads have ended and their work space should be back with
  // the heap.
  EXPECT_LE(heapInUse() - heapBefore, Threads * Slack);
}
