// Dense algebra's BLAS: the application's OpenBLAS left alone, the same bits
// on every thread count, the own loops of small problems, and the pool's
// limits (affinity, quota) and its behaviour under fork and failures.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include <cblas.h>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/OwnBlas.h"
#include "qel/numerics/detail/Threads.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;
using namespace qel::test;
namespace blas = qel::detail::blas;

namespace {

struct TBlasCount {
  const int Saved = openblas_get_num_threads();
  explicit TBlasCount(int Count) { openblas_set_num_threads(Count); }
  ~TBlasCount() { openblas_set_num_threads(Saved); }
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

// A triangular matrix near the identity (well conditioned), n x n.
std::vector<double> NearIdentity(std::mt19937_64& rng, int64_t n) {
  auto t = Random(rng, n * n);
  for (double& x : t) x /= static_cast<double>(n);
  for (int64_t i = 0; i < n; ++i) t[static_cast<size_t>(i * n + i)] += 1;
  return t;
}

// The CPUs the calling thread may use.
std::vector<int> AllowedCpus() {
  cpu_set_t set;
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

}  // namespace

// The library never sets the application's OpenBLAS count: what the
// application sets, before, during (from a progress hook or another thread)
// or after a call, is what it finds.
TEST(BlasPolicy, TheApplicationsCountIsItsOwn) {
  const TBlasCount three(3);
  TRestore keepProc(MathFeedBackProc);
  std::mt19937_64 rng(9);
  auto a = FromRows(RandomRows(rng, 300, 300));
  std::vector<int> during;
  MathFeedBackProc = [&](double) { during.push_back(openblas_get_num_threads()); };
  TMatrix inv(nullptr);
  inv.Assign(a.get());
  ASSERT_TRUE(inv.Invert());
  ASSERT_FALSE(during.empty());
  for (int n : during) EXPECT_EQ(n, 3);
  EXPECT_EQ(openblas_get_num_threads(), 3);

  for (const int set : {1, 5}) {
    MathFeedBackProc = [set](double) { openblas_set_num_threads(set); };
    inv.Assign(a.get());
    ASSERT_TRUE(inv.Invert());
    EXPECT_EQ(openblas_get_num_threads(), set);
    openblas_set_num_threads(3);
  }
  MathFeedBackProc = nullptr;

  // A third thread sets counts while two threads call the library.
  std::atomic<bool> stop{false};
  std::vector<std::thread> callers;
  for (int t = 0; t < 2; ++t)
    callers.emplace_back([&] {
      TMatrix p(nullptr), q(nullptr);
      q.Assign(a.get());
      while (!stop.load()) {
        ASSERT_TRUE(a->Multiply(a.get(), &p));
        ASSERT_TRUE(q.Invert());
      }
    });
  for (int i = 0; i < 200; ++i) {
    const int count = 1 + i % 4;
    openblas_set_num_threads(count);
    EXPECT_EQ(openblas_get_num_threads(), count);
  }
  stop.store(true);
  for (auto& c : callers) c.join();
  EXPECT_EQ(openblas_get_num_threads(), 4);  // the last one set
}

// The threads a call may use: the application's count, at most the
// processors the caller may use; one inside a tile.
TEST(BlasPolicy, ThreadLimitFollowsTheApplicationAndTheCallersProcessors) {
  struct TProcessors {
    explicit TProcessors(int32_t Count) { detail::SetProcessorCount(Count); }
    ~TProcessors() { detail::SetProcessorCount(0); }
  } eight(8);
  {
    const TBlasCount one(1);
    EXPECT_EQ(detail::ThreadLimit(), 1);
  }
  const TBlasCount four(4);
  EXPECT_LE(detail::ThreadLimit(), 4);
  {
    const detail::TAsTile tile;
    EXPECT_EQ(detail::ThreadLimit(), 1);
  }
  const auto cpus = AllowedCpus();
  ASSERT_FALSE(cpus.empty());
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpus[0], &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(detail::ThreadLimit(), 1);
  }).join();
}

// cgroup v2's cpu.max and v1's quota and period, on the group and the groups
// above it: the smallest counts; none gives 0.
TEST(BlasPolicy, CpuQuotaOfTheControlGroup) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("qel_cgroup_" + std::to_string(getpid()));
  auto write = [&](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  };
  write(root / "a/cpu.max", "max 100000\n");
  write(root / "a/b/cpu.max", "250000 100000\n");
  write(root / "a/b/c/cpu.max", "max 100000\n");
  write(root / "cpu,cpuacct/x/cpu.cfs_quota_us", "150000\n");
  write(root / "cpu,cpuacct/x/cpu.cfs_period_us", "100000\n");
  write(root / "cpu,cpuacct/x/y/cpu.cfs_quota_us", "-1\n");
  write(root / "cpu,cpuacct/x/y/cpu.cfs_period_us", "100000\n");
  const std::string r = root.string();
  EXPECT_DOUBLE_EQ(detail::CgroupCpuLimit("0::/a/b/c\n", r), 2.5);
  EXPECT_DOUBLE_EQ(detail::CgroupCpuLimit("0::/a\n", r), 0.0);
  EXPECT_DOUBLE_EQ(detail::CgroupCpuLimit("0::/\n", r), 0.0);
  EXPECT_DOUBLE_EQ(detail::CgroupCpuLimit("4:memory:/x/y\n3:cpu,cpuacct:/x/y\n", r), 1.5);
  EXPECT_DOUBLE_EQ(detail::CgroupCpuLimit("3:cpuacct:/x/y\n", r), 0.0);
  EXPECT_DOUBLE_EQ(detail::CgroupCpuLimit("0::/nowhere\n", r), 0.0);
  EXPECT_DOUBLE_EQ(detail::CgroupCpuLimit("garbage", r), 0.0);
  fs::remove_all(root);
}

// Every routine that cuts its work gives the same bits on one thread and on
// several, and the values of its definition.  On the AVX-512 kernels a cut
// of the rows rounds the rows past a multiple of 16 differently, a cut of
// the columns where the kernels' blocks of 12 do not start the columns
// there, and a piece of at most 1e6 multiply-adds all of it (other loops).
// The product's pieces follow the thread count: 300 x 203 x 300 takes 3
// strips, and 8 of 24 columns (the last 35); 37 x 20011 x 60 strips
// thousands of columns wide.  Where the pieces share their packing, the
// rows of the kernel's first block (all of 37 and 129) are cut too, its
// columns taken in chunks, the depth in blocks of the copy's (1500), and
// C scaled by beta first (0 clears a NaN, 1 leaves C as it is).
TEST(BlasPolicy, SameBitsOnEveryThreadCount) {
  std::mt19937_64 rng(21);
  struct Shape {
    int64_t m, n, k;
    double beta;
  } shapes[] = {{500, 500, 500, -2},  {777, 777, 777, 1},  {1001, 300, 400, 0}, {37, 1001, 300, -2},
                {1000, 40, 200, -2},  {513, 257, 65, 1},   {300, 203, 300, -2}, {37, 20011, 60, 0},
                {129, 97, 1500, -2}};
  for (const Shape& s : shapes)
    for (const auto& [ta, tb] : {std::pair{false, true}, {true, false}, {false, false}, {true, true}}) {
      if (ta == tb && s.m * s.n > 400000) continue;
      const int64_t lda = (ta ? s.k : s.m) + 3, ldb = (tb ? s.n : s.k) + 1, ldc = s.m + 2;
      const auto a = Random(rng, lda * (ta ? s.m : s.k)), b = Random(rng, ldb * (tb ? s.k : s.n));
      auto c0 = Random(rng, ldc * s.n);
      if (s.beta == 0) c0[static_cast<size_t>(ldc + 3)] = std::nan("");
      std::vector<std::vector<double>> got;
      for (const int threads : {1, 3, 8}) {
        const TThreads forced(threads);
        auto c = c0;
        blas::Gemm(ta, tb, s.m, s.n, s.k, 0.5, a.data(), lda, b.data(), ldb, s.beta, c.data(), ldc);
        got.push_back(std::move(c));
      }
      EXPECT_EQ(got[0], got[1]) << s.m << " " << s.n << " " << s.k << " " << ta << tb;
      EXPECT_EQ(got[0], got[2]) << s.m << " " << s.n << " " << s.k << " " << ta << tb;
      for (int64_t j = 0; j < s.n; j += 7)
        for (int64_t i = 0; i < s.m; i += 5) {
          double want = 0;
          for (int64_t l = 0; l < s.k; ++l) want += At(a, lda, ta, i, l) * At(b, ldb, tb, l, j);
          want = 0.5 * want + (s.beta == 0 ? 0.0 : s.beta * c0[static_cast<size_t>(j * ldc + i)]);
          ASSERT_NEAR(got[0][static_cast<size_t>(j * ldc + i)], want, 1e-12 * s.k) << i << " " << j;
        }
    }

  // Triangular solves and products on both sides undo each other; the
  // symmetric rank-k update fills its triangle as the product does.
  for (const int64_t n : {300, 777}) {
    const int64_t m = 411;
    const auto t = NearIdentity(rng, n);
    for (const char side : {'L', 'R'})
      for (const char uplo : {'U', 'L'}) {
        const int64_t rows = side == 'L' ? n : m, cols = side == 'L' ? m : n;
        const auto b0 = Random(rng, rows * cols);
        std::vector<std::vector<double>> got;
        for (const int threads : {1, 8}) {
          const TThreads forced(threads);
          auto b = b0;
          blas::Trmm(side, uplo, false, 'N', rows, cols, 2.0, t.data(), n, b.data(), rows);
          got.push_back(b);
          blas::Trsm(side, uplo, false, 'N', rows, cols, 0.5, t.data(), n, b.data(), rows);
          got.push_back(b);
        }
        EXPECT_EQ(got[0], got[2]) << side << uplo << n;
        EXPECT_EQ(got[1], got[3]) << side << uplo << n;
        for (size_t i = 0; i < b0.size(); ++i) ASSERT_NEAR(got[1][i], b0[i], 1e-12) << side << uplo << n;
      }
    const int64_t k = 250;
    const auto x = Random(rng, k * n);
    std::vector<double> s1(static_cast<size_t>(n * n), 0.0), s8(s1), g(s1);
    {
      const TThreads forced(1);
      blas::Syrk('L', true, n, k, 1.0, x.data(), k, 0.0, s1.data(), n);
    }
    {
      const TThreads forced(8);
      blas::Syrk('L', true, n, k, 1.0, x.data(), k, 0.0, s8.data(), n);
    }
    EXPECT_EQ(s1, s8);
    blas::Gemm(true, false, n, n, k, 1.0, x.data(), k, x.data(), k, 0.0, g.data(), n);
    for (int64_t j = 0; j < n; ++j)
      for (int64_t i = j; i < n; ++i)
        ASSERT_NEAR(s1[static_cast<size_t>(j * n + i)], g[static_cast<size_t>(j * n + i)], 1e-12 * k);
  }

  // The routines built on them.
  auto a = FromRows(RandomRows(rng, 457, 457));
  std::vector<uint64_t> first;
  for (const int threads : {1, 2, 8}) {
    const TThreads forced(threads);
    TMatrix inv(nullptr);
    inv.Assign(a.get());
    ASSERT_TRUE(inv.Invert());
    std::vector<uint64_t> bits{std::bit_cast<uint64_t>(a->Determinant())};
    for (int32_t c = 1; c <= 457; c += 3)
      for (int32_t r = 1; r <= 457; r += 5) bits.push_back(std::bit_cast<uint64_t>(inv.GetVal(c, r)));
    TMatrix u(nullptr), v(nullptr);
    u.Assign(a.get());
    v.Resize(457, 457);
    std::vector<double> w(457);
    ASSERT_TRUE(SVDecompose(&u, &v, w));
    for (double x : w) bits.push_back(std::bit_cast<uint64_t>(x));
    if (first.empty()) first = bits;
    EXPECT_EQ(bits, first) << threads;
  }
}

// The product's pieces share their packing on the kernels the copy has for
// the processors of today (the bits test above then holds them to one
// call's bits); on others they are strips of whole columns.
TEST(BlasPolicy, ProductPiecesSharePackingOnKnownKernels) {
  const std::string core = detail::BlasCoreName();
  const bool known = core == "Haswell" || core == "Zen" || core == "SkylakeX" || core == "Cooperlake" ||
                     core == "Sandybridge";
  EXPECT_EQ(detail::SharedPackingProducts(), known) << core;
}

// A call made while the pool serves other callers cuts its work and its
// nested calls as it does alone.
TEST(BlasPolicy, SameBitsWhileThePoolServesOthers) {
  const TThreads forced(4);
  std::mt19937_64 rng(4);
  auto a = FromRows(RandomRows(rng, 457, 457));
  const uint64_t alone = std::bit_cast<uint64_t>(a->Determinant());
  std::atomic<bool> stop{false};
  std::vector<std::thread> others;
  for (int t = 0; t < 2; ++t)
    others.emplace_back([&, t] {
      std::mt19937_64 r(100 + t);
      auto b = FromRows(RandomRows(r, 400, 400));
      TMatrix p(nullptr);
      while (!stop.load()) ASSERT_TRUE(b->Multiply(b.get(), &p));
    });
  for (int i = 0; i < 20; ++i) EXPECT_EQ(std::bit_cast<uint64_t>(a->Determinant()), alone) << i;
  stop.store(true);
  for (auto& o : others) o.join();
}

// The own loops of small problems against the BLAS and LAPACK routines they
// stand for, every variant, with increments and leading dimensions beyond
// the sizes.
TEST(OwnBlas, MatchesTheBlas) {
  std::mt19937_64 rng(8);
  const double tol = 1e-13;
  auto near = [&](const std::vector<double>& x, const std::vector<double>& y, const char* what) {
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], y[i], tol * (1 + std::fabs(y[i]))) << what << " " << i;
  };
  const int64_t m = 23, n = 17, k = 11;
  for (const bool ta : {false, true})
    for (const bool tb : {false, true})
      for (const double beta : {0.0, 0.5}) {
        const int64_t lda = (ta ? k : m) + 2, ldb = (tb ? n : k) + 1, ldc = m + 3;
        const auto a = Random(rng, lda * (ta ? m : k)), b = Random(rng, ldb * (tb ? k : n));
        auto c = Random(rng, ldc * n), d = c;
        detail::own::Gemm(ta, tb, m, n, k, 1.5, a.data(), lda, b.data(), ldb, beta, c.data(), ldc);
        cblas_dgemm(CblasColMajor, ta ? CblasTrans : CblasNoTrans, tb ? CblasTrans : CblasNoTrans, m, n, k, 1.5,
                    a.data(), lda, b.data(), ldb, beta, d.data(), ldc);
        near(c, d, "gemm");
      }
  const auto t = NearIdentity(rng, n + 2);  // n x n at leading dimension n + 2
  for (const char side : {'L', 'R'})
    for (const char uplo : {'U', 'L'})
      for (const bool ta : {false, true})
        for (const char diag : {'U', 'N'}) {
          const int64_t rows = side == 'L' ? n : m, cols = side == 'L' ? m : n, ldb = rows + 1;
          const auto b0 = Random(rng, ldb * cols);
          const auto S = side == 'L' ? CblasLeft : CblasRight;
          const auto U = uplo == 'U' ? CblasUpper : CblasLower;
          const auto T = ta ? CblasTrans : CblasNoTrans;
          const auto D = diag == 'U' ? CblasUnit : CblasNonUnit;
          auto x = b0, y = b0;
          detail::own::Trsm(side, uplo, ta, diag, rows, cols, 0.5, t.data(), n + 2, x.data(), ldb);
          cblas_dtrsm(CblasColMajor, S, U, T, D, rows, cols, 0.5, t.data(), n + 2, y.data(), ldb);
          near(x, y, "trsm");
          x = y = b0;
          detail::own::Trmm(side, uplo, ta, diag, rows, cols, 0.5, t.data(), n + 2, x.data(), ldb);
          cblas_dtrmm(CblasColMajor, S, U, T, D, rows, cols, 0.5, t.data(), n + 2, y.data(), ldb);
          near(x, y, "trmm");
          if (side == 'L') {
            auto v = Random(rng, 3 * n), w = v;
            detail::own::Trsv(uplo, ta, diag, n, t.data(), n + 2, v.data(), 3);
            cblas_dtrsv(CblasColMajor, U, T, D, n, t.data(), n + 2, w.data(), 3);
            near(v, w, "trsv");
            v = w = Random(rng, 2 * n);
            detail::own::Trmv(uplo, ta, diag, n, t.data(), n + 2, v.data(), -2);
            cblas_dtrmv(CblasColMajor, U, T, D, n, t.data(), n + 2, w.data(), -2);
            near(v, w, "trmv");
          }
        }
  for (const char uplo : {'U', 'L'})
    for (const bool trans : {false, true}) {
      const int64_t lda = (trans ? k : n) + 1;
      const auto a = Random(rng, lda * (trans ? n : k));
      auto c = Random(rng, (n + 1) * n), d = c;
      detail::own::Syrk(uplo, trans, n, k, 2.0, a.data(), lda, 0.5, c.data(), n + 1);
      cblas_dsyrk(CblasColMajor, uplo == 'U' ? CblasUpper : CblasLower, trans ? CblasTrans : CblasNoTrans, n, k, 2.0,
                  a.data(), lda, 0.5, d.data(), n + 1);
      near(c, d, "syrk");
    }
  for (const bool trans : {false, true}) {
    const auto a = Random(rng, (m + 1) * n);
    const auto x = Random(rng, 2 * std::max(m, n));
    auto y = Random(rng, 3 * std::max(m, n)), z = y;
    detail::own::Gemv(trans, m, n, 0.7, a.data(), m + 1, x.data(), 2, 0.3, y.data(), -3);
    cblas_dgemv(CblasColMajor, trans ? CblasTrans : CblasNoTrans, m, n, 0.7, a.data(), m + 1, x.data(), 2, 0.3,
                z.data(), -3);
    near(y, z, "gemv");
  }
  {
    const auto x = Random(rng, m), y = Random(rng, 2 * n);
    auto a = Random(rng, (m + 1) * n), b = a;
    detail::own::Ger(m, n, -0.4, x.data(), 1, y.data(), 2, a.data(), m + 1);
    cblas_dger(CblasColMajor, m, n, -0.4, x.data(), 1, y.data(), 2, b.data(), m + 1);
    near(a, b, "ger");
    // The norm of vectors near the ends of the range, and of nothing.
    for (const double scale : {1.0, 1e300, 1e-300}) {
      auto v = Random(rng, 40);
      for (double& e : v) e *= scale;
      const double own = detail::own::Nrm2(20, v.data(), 2), ref = cblas_dnrm2(20, v.data(), 2);
      EXPECT_NEAR(own, ref, 1e-14 * ref) << scale;
    }
    EXPECT_EQ(detail::own::Nrm2(0, x.data(), 1), 0.0);
  }

  // QR: Q R gives A back, Q's columns orthonormal; the eigenpairs of a
  // symmetric matrix as LAPACK's (eigenvectors up to sign).
  for (const auto& [rows, cols] : {std::pair<int64_t, int64_t>{30, 12}, {12, 12}, {5, 9}}) {
    const auto a = Random(rng, rows * cols);
    auto qr = a;
    std::vector<double> tau(static_cast<size_t>(std::min(rows, cols)));
    ASSERT_EQ(detail::own::Geqrf(rows, cols, qr.data(), rows, tau.data()), 0);
    // Q R column by column: R's column j padded with zeros, times Q.
    std::vector<double> r(static_cast<size_t>(rows * cols), 0.0);
    for (int64_t j = 0; j < cols; ++j)
      for (int64_t i = 0; i <= std::min(j, rows - 1); ++i) r[static_cast<size_t>(j * rows + i)] = qr[static_cast<size_t>(j * rows + i)];
    ASSERT_EQ(detail::own::OrmqrLeft(rows, cols, static_cast<int64_t>(tau.size()), qr.data(), rows, tau.data(), r.data(),
                                     rows),
              0);
    near(r, a, "qr");
  }
  for (const int64_t size : {1, 2, 7, 40}) {
    auto s = Random(rng, size * size);
    for (int64_t i = 0; i < size; ++i)
      for (int64_t j = 0; j < i; ++j) s[static_cast<size_t>(j * size + i)] = s[static_cast<size_t>(i * size + j)];
    for (const char uplo : {'U', 'L'}) {
      auto own = s, ref = s;
      std::vector<double> wo(static_cast<size_t>(size)), wr(wo);
      ASSERT_EQ(detail::own::Syevd(uplo, size, own.data(), size, wo.data()), 0);
      {
        const detail::TArithmetic onTheBlas(1e300);
        ASSERT_EQ(blas::Syevd(uplo, size, ref.data(), size, wr.data()), 0);
      }
      near(wo, wr, "eigenvalues");
      for (std::vector<double>* v : {&own, &ref})
        for (int64_t j = 0; j < size; ++j) {
          double* col = v->data() + j * size;
          const double* big = std::max_element(col, col + size, [](double x, double y) { return std::fabs(x) < std::fabs(y); });
          if (*big < 0)
            for (int64_t i = 0; i < size; ++i) col[i] = -col[i];
        }
      for (size_t i = 0; i < own.size(); ++i) ASSERT_NEAR(own[i], ref[i], 1e-11) << "eigenvectors " << size;
    }
  }
}
