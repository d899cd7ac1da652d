// The BLAS policy: OpenBLAS on one thread during every call of the library
// and the application's count given back; large level-3 calls cut into tiles
// that give the plain call's values, with the same bits for every thread
// count.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <random>
#include <vector>

#include <cblas.h>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/WorkerPool.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;
using namespace qel::test;
namespace blas = qel::detail::blas;

namespace {

bool ThreadCountFromEnvironment() {
  for (const char* v : {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"})
    if (std::getenv(v)) return true;
  return false;
}

struct TBlasCount {
  const int Saved = openblas_get_num_threads();
  explicit TBlasCount(int Count) { openblas_set_num_threads(Count); }
  ~TBlasCount() { openblas_set_num_threads(Saved); }
};

struct TProcessors {
  explicit TProcessors(int32_t Count) { detail::SetProcessorCount(Count); }
  ~TProcessors() { detail::SetProcessorCount(0); }
};

std::vector<double> Random(std::mt19937_64& rng, int64_t n) {
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> v(static_cast<size_t>(n));
  for (double& x : v) x = u(rng);
  return v;
}

// Element (r, c) of op(X) for a column-major X with leading dimension ld.
double At(const std::vector<double>& X, int64_t ld, bool Trans, int64_t r, int64_t c) {
  return Trans ? X[static_cast<size_t>(r * ld + c)] : X[static_cast<size_t>(c * ld + r)];
}

}  // namespace

TEST(BlasPolicy, LoadingTheLibraryLeavesTheApplicationsSetting) {
  if (openblas_get_num_procs() < 2 || ThreadCountFromEnvironment()) GTEST_SKIP() << "one processor or a set count";
  EXPECT_GT(openblas_get_num_threads(), 1);
}

// During a call OpenBLAS runs on one thread, in the calling thread and in
// every worker; afterwards the application's count is back, or the count
// the application set meanwhile.
TEST(BlasPolicy, OneThreadDuringEveryCallTheApplicationsCountAfter) {
  const TBlasCount three(3);
  TRestore keepProc(MathFeedBackProc);
  std::mt19937_64 rng(9);
  auto a = FromRows(RandomRows(rng, 300, 300));
  std::vector<int> during;
  MathFeedBackProc = [&](double) { during.push_back(openblas_get_num_threads()); };
  TMatrix inv(nullptr);
  inv.Assign(a.get());
  ASSERT_TRUE(inv.Invert());
  TMatrix v(nullptr);
  v.Resize(300, 300);
  std::vector<double> w(300);
  TMatrix u(nullptr);
  u.Assign(a.get());
  ASSERT_TRUE(SVDecompose(&u, &v, w));
  ASSERT_FALSE(during.empty());
  for (int n : during) EXPECT_EQ(n, 1);
  EXPECT_EQ(openblas_get_num_threads(), 3);
  TMatrix p(nullptr);
  ASSERT_TRUE(a->Multiply(a.get(), &p));
  EXPECT_EQ(openblas_get_num_threads(), 3);

  // Square's workers and its caller see one thread, whatever their number.
  for (const int32_t threads : {1, 2}) {
    std::vector<int> inWorkers;
    std::mutex lock;
    detail::SetWorkerItemHook([&](int32_t) {
      const std::lock_guard hold(lock);
      inWorkers.push_back(openblas_get_num_threads());
    });
    during.clear();
    TMatrix q(nullptr);
    ASSERT_TRUE(a->Square(&q, 1.0, threads));
    detail::SetWorkerItemHook(nullptr);
    ASSERT_FALSE(during.empty());
    if (threads > 1) {
      ASSERT_FALSE(inWorkers.empty());
    }
    for (int n : during) EXPECT_EQ(n, 1) << threads;
    for (int n : inWorkers) EXPECT_EQ(n, 1) << threads;
    EXPECT_EQ(openblas_get_num_threads(), 3) << threads;
  }

  // A count the application sets during a call is the one it keeps; the
  // call's next BLAS steps take OpenBLAS back to one thread.
  during.clear();
  MathFeedBackProc = [&](double) {
    during.push_back(openblas_get_num_threads());
    openblas_set_num_threads(5);
  };
  inv.Assign(a.get());
  ASSERT_TRUE(inv.Invert());
  ASSERT_GT(during.size(), 1u);
  EXPECT_EQ(during[0], 1);
  EXPECT_GT(std::count(during.begin() + 1, during.end(), 1), 0);  // the factorisation's columns
  EXPECT_EQ(openblas_get_num_threads(), 5);
}

// The threads a call may use: the application's count, at most the
// processors; one on a worker.
TEST(BlasPolicy, ThreadsFollowTheApplicationsCount) {
  const TProcessors eight(8);
  {
    const TBlasCount one(1);
    EXPECT_EQ(detail::BlasThreads(), 1);
  }
  {
    const TBlasCount four(4);
    EXPECT_LE(detail::BlasThreads(), 4);
    const detail::TWorkerThreadMark worker;
    EXPECT_EQ(detail::BlasThreads(), 1);
  }
}

// Shapes around the tile limits, every transposition: the tiled product
// equals the definition, and one thread gives the same bits as eight.
TEST(BlasPolicy, TiledProductsAndSolvesMatchThePlainOnes) {
  const TProcessors eight(8);
  std::mt19937_64 rng(21);
  struct Shape {
    int64_t m, n, k;
  } shapes[] = {{300, 200, 100}, {1000, 40, 200}, {37, 1001, 300}, {600, 600, 50}, {1, 3000, 3000}, {513, 257, 65}};
  for (const Shape& s : shapes)
    for (const bool ta : {false, true})
      for (const bool tb : {false, true}) {
        const int64_t lda = (ta ? s.k : s.m) + 3, ldb = (tb ? s.n : s.k) + 1, ldc = s.m + 2;
        const auto a = Random(rng, lda * (ta ? s.m : s.k)), b = Random(rng, ldb * (tb ? s.k : s.n));
        const auto c0 = Random(rng, ldc * s.n);
        auto c = c0, c1 = c0;
        blas::Gemm(ta, tb, s.m, s.n, s.k, 0.5, a.data(), lda, b.data(), ldb, -2.0, c.data(), ldc);
        {
          const TBlasCount one(1);
          blas::Gemm(ta, tb, s.m, s.n, s.k, 0.5, a.data(), lda, b.data(), ldb, -2.0, c1.data(), ldc);
        }
        EXPECT_EQ(c, c1) << s.m << " " << s.n << " " << s.k;
        for (int64_t j = 0; j < s.n; j += 7)
          for (int64_t i = 0; i < s.m; i += 5) {
            double want = 0;
            for (int64_t l = 0; l < s.k; ++l) want += At(a, lda, ta, i, l) * At(b, ldb, tb, l, j);
            want = 0.5 * want - 2.0 * c0[static_cast<size_t>(j * ldc + i)];
            ASSERT_NEAR(c[static_cast<size_t>(j * ldc + i)], want, 1e-12 * s.k) << i << " " << j;
          }
      }

  // Triangular solves and products on both sides undo each other, on 8
  // threads as on one to the bit; the symmetric rank-k update fills its triangle as the product does.
  for (const int64_t n : {70, 300, 777}) {
    const int64_t m = 411;
    auto t = Random(rng, n * n);
    for (double& x : t) x /= n;  // near the identity: well conditioned
    for (int64_t i = 0; i < n; ++i) t[static_cast<size_t>(i * n + i)] += 1;
    for (const char side : {'L', 'R'})
      for (const char uplo : {'U', 'L'}) {
        const int64_t rows = side == 'L' ? n : m, cols = side == 'L' ? m : n;
        const auto b0 = Random(rng, rows * cols);
        auto b = b0;
        blas::Trmm(side, uplo, false, 'N', rows, cols, 2.0, t.data(), n, b.data(), rows);
        blas::Trsm(side, uplo, false, 'N', rows, cols, 0.5, t.data(), n, b.data(), rows);
        for (size_t i = 0; i < b.size(); ++i) ASSERT_NEAR(b[i], b0[i], 1e-12) << side << uplo << n;
        auto b1 = b0;  // one thread: one call for the whole, the same bits
        {
          const TBlasCount one(1);
          blas::Trmm(side, uplo, false, 'N', rows, cols, 2.0, t.data(), n, b1.data(), rows);
          blas::Trsm(side, uplo, false, 'N', rows, cols, 0.5, t.data(), n, b1.data(), rows);
        }
        EXPECT_EQ(b, b1) << side << uplo << n;
      }
    const int64_t k = 250;
    const auto x = Random(rng, k * n);
    std::vector<double> s(static_cast<size_t>(n * n), 0.0), g(s);
    blas::Syrk('L', true, n, k, 1.0, x.data(), k, 0.0, s.data(), n);
    blas::Gemm(true, false, n, n, k, 1.0, x.data(), k, x.data(), k, 0.0, g.data(), n);
    for (int64_t j = 0; j < n; ++j)
      for (int64_t i = j; i < n; ++i)
        ASSERT_NEAR(s[static_cast<size_t>(j * n + i)], g[static_cast<size_t>(j * n + i)], 1e-12 * k);
  }
}

// The inverse of a triangular matrix by halves: U inv(U) = I at the sizes
// where the halves are cut, the lower part untouched; a zero on the diagonal
// gives its index and changes nothing.
TEST(BlasPolicy, TriangularInverse) {
  std::mt19937_64 rng(5);
  for (const int64_t n : {1, 63, 64, 65, 129, 200, 513}) {
    const int64_t ld = n + 1;
    auto u = Random(rng, ld * n);
    for (double& x : u) x /= n;
    for (int64_t i = 0; i < n; ++i) u[static_cast<size_t>(i * ld + i)] += 1;
    auto inv = u;
    ASSERT_EQ(blas::TrtriUpper(n, inv.data(), ld), 0) << n;
    for (int64_t j = 0; j < n; ++j)
      for (int64_t i = 0; i < n; ++i) {
        if (i > j) {
          ASSERT_EQ(inv[static_cast<size_t>(j * ld + i)], u[static_cast<size_t>(j * ld + i)]);
          continue;
        }
        double s = 0;
        for (int64_t l = i; l <= j; ++l) s += u[static_cast<size_t>(l * ld + i)] * inv[static_cast<size_t>(j * ld + l)];
        ASSERT_NEAR(s, i == j ? 1.0 : 0.0, 1e-13 * n) << n << " " << i << " " << j;
      }
  }
  auto z = Random(rng, 100 * 100);
  z[static_cast<size_t>(70 * 100 + 70)] = 0;
  const auto before = z;
  EXPECT_EQ(blas::TrtriUpper(100, z.data(), 100), 71);
  EXPECT_EQ(z, before);
}

// The crew's threads do not survive fork: a child starts its own.
TEST(BlasPolicy, AChildOfForkRunsTiledCalls) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
#endif
  const TProcessors eight(8);
  std::mt19937_64 rng(3);
  const auto a = Random(rng, 500 * 500);
  std::vector<double> c(500 * 500);
  blas::Gemm(false, false, 500, 500, 500, 1.0, a.data(), 500, a.data(), 500, 0.0, c.data(), 500);  // starts the crew
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<double> d(500 * 500);
    blas::Gemm(false, false, 500, 500, 500, 1.0, a.data(), 500, a.data(), 500, 0.0, d.data(), 500);
    _exit(d == c ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
