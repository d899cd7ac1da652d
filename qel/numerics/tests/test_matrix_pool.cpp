// The worker pools: TMatrix::Square and the layer statistics of TMat4D.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Threads.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/numerics/tests/MemoryLimit.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;
using namespace qel::test;

namespace {

// Pretends the machine has Count processors while it lives.
struct TProcessors {
  explicit TProcessors(int32_t Count) { detail::SetProcessorCount(Count); }
  ~TProcessors() { detail::SetProcessorCount(0); }
};

struct TItemHook {
  explicit TItemHook(std::function<void(int32_t)> Hook) { detail::SetWorkerItemHook(std::move(Hook)); }
  ~TItemHook() { detail::SetWorkerItemHook(nullptr); }
};

int ThreadsOfProcess() {
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

std::unique_ptr<TMatrix> RandomMatrix(int rows, int cols, unsigned seed) {
  std::mt19937_64 rng(seed);
  return FromRows(RandomRows(rng, rows, cols));
}

// A 4-D matrix of random values with a few NaN and extreme values in it.
std::unique_ptr<TMat4D> Random4D(int nx, int ny, int nz, int nt, unsigned seed) {
  auto m = std::make_unique<TMat4D>(nullptr);
  m->Resize(nx, ny, nz, nt);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-10, 10);
  for (int t = 1; t <= nt; ++t)
    for (int z = 1; z <= nz; ++z)
      for (int y = 1; y <= ny; ++y)
        for (int x = 1; x <= nx; ++x) m->SetVal(x, y, z, t, u(rng));
  return m;
}

}  // namespace

TEST(MatrixSquare, SmallExampleWithAnyThreadCount) {
  auto x = FromRows({{1, 2}, {3, 4}, {5, 6}});
  for (int32_t threads : {1, 4, 0, -3, 100}) {
    TMatrix res(nullptr);
    EXPECT_TRUE(x->Square(&res, 1.0, threads)) << threads;
    EXPECT_EQ(ToRows(res), (Rows{{35, 44}, {44, 56}})) << threads;
  }
  TMatrix res(nullptr);
  EXPECT_TRUE(x->Square(&res, 2.0));
  EXPECT_EQ(ToRows(res), (Rows{{17.5, 22}, {22, 28}}));
}

TEST(MatrixSquare, MatchesPlainSumsAndIsTheSameForEveryThreadCount) {
  // Enough columns for several blocks; an odd count leaves a short last one.
  auto x = RandomMatrix(37, 203, 7);
  TMatrix one(nullptr);
  ASSERT_TRUE(x->Square(&one, 3.0, 1));
  ASSERT_EQ(one.NrOfColumns(), 203);
  ASSERT_EQ(one.NrOfRows(), 203);
  double worst = 0;
  for (int32_t i = 1; i <= 203; ++i)
    for (int32_t j = 1; j <= 203; ++j) {
      long double s = 0;
      for (int32_t r = 1; r <= 37; ++r) s += static_cast<long double>(x->GetVal(i, r)) * x->GetVal(j, r);
      worst = std::max(worst, std::fabs(static_cast<double>(s / 3) - one.GetVal(i, j)));
      EXPECT_EQ(one.GetVal(i, j), one.GetVal(j, i));
    }
  EXPECT_LT(worst, 1e-13);
  for (int32_t threads : {2, 8}) {
    TMatrix res(nullptr);
    ASSERT_TRUE(x->Square(&res, 3.0, threads));
    EXPECT_EQ(Bits(res), Bits(one)) << threads;
  }
  // The result may replace the source.
  TMatrix self(nullptr);
  self.Assign(x.get());
  ASSERT_TRUE(self.Square(&self, 3.0, 3));
  EXPECT_EQ(Bits(self), Bits(one));
}

TEST(MatrixSquare, RefusalsLeaveTheResultAlone) {
  auto x = FromRows({{1, 2}, {3, 4}});
  EXPECT_FALSE(x->Square(nullptr, 1.0, 2));
  TMatrix res(nullptr);
  res.Resize(3, 1);
  res.Fill(7);
  EXPECT_FALSE(x->Square(&res, 0.0, 2));
  EXPECT_EQ(ToRows(res), (Rows{{7, 7, 7}}));
  // No rows: every product is an empty sum.
  TMatrix empty(nullptr);
  empty.Resize(3, 0);
  ASSERT_TRUE(empty.Square(&res, 1.0, 2));
  EXPECT_EQ(ToRows(res), (Rows{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
}

TEST(MatrixSquare, ProgressAndAbort) {
  TRestore<std::atomic<double>> keepStat(ProcStat);
  TRestore<std::atomic<bool>> keepAbort(AbortMathProc);
  TRestore<FeedBackProcType> keepFeedback(MathFeedBackProc);
  auto x = RandomMatrix(20, 150, 3);
  const std::thread::id caller = std::this_thread::get_id();
  int calls = 0;
  bool elsewhere = false;
  MathFeedBackProc = [&](double) {
    ++calls;
    elsewhere |= std::this_thread::get_id() != caller;
  };
  for (int32_t threads : {1, 4}) {
    ProcStat = 0;
    calls = 0;
    TMatrix res(nullptr);
    ASSERT_TRUE(x->Square(&res, 1.0, threads));
    EXPECT_DOUBLE_EQ(ProcStat.load(), 150.0) << threads;  // one unit per column
    EXPECT_GT(calls, 0);
  }
  EXPECT_FALSE(elsewhere);

  AbortMathProc = true;
  ProcStat = 0;
  TMatrix res(nullptr);
  EXPECT_FALSE(x->Square(&res, 1.0, 1));
  EXPECT_EQ(ProcStat.load(), 0.0);  // stopped before the first column
  EXPECT_EQ(res.NrOfColumns(), 150);
  EXPECT_FALSE(x->Square(&res, 1.0, 4));

  // An abort raised from the progress callback stops the pool as well.
  AbortMathProc = false;
  MathFeedBackProc = [&](double) { AbortMathProc = true; };
  EXPECT_FALSE(x->Square(&res, 1.0, 4));
}

TEST(MatrixSquare, AFailingWorkerGivesFalseAndNoStrayThreads) {
  auto x = RandomMatrix(10, 120, 5);
  TMatrix first(nullptr);
  EXPECT_TRUE(x->Square(&first, 1.0, 4));  // the pool's helpers start once, then sleep between calls
  const int before = ThreadsOfProcess();
  {
    TItemHook hook([](int32_t item) {
      if (item == 1) throw std::runtime_error("injected");
    });
    TMatrix res(nullptr);
    EXPECT_FALSE(x->Square(&res, 1.0, 4));
  }
  TMatrix res(nullptr);
  EXPECT_TRUE(x->Square(&res, 1.0, 4));
  EXPECT_TRUE(x->Square(&res, 1.0, 4));
  EXPECT_LE(ThreadsOfProcess(), before);  // helpers beyond the idle ones kept may end meanwhile
}

// Under an address-space limit that leaves room for the result but for no
// work buffer of the BLAS copy, Square on several threads raises "not
// enough memory" (std::bad_alloc escaped from the caller's reservation of
// its buffer); with the limit lifted the same call gives the bits of one
// never limited.  In a fresh process with one malloc arena (MemoryLimit.h).
TEST(MatrixSquare, NoRoomForTheBlasBufferIsTheDocumentedError) {
  if (AddressSanitizer) GTEST_SKIP() << "the address sanitizer maps its own storage under the limit";
  if (ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  auto x = RandomMatrix(300, 1200, 11);
  TMatrix want(nullptr);
  ASSERT_TRUE(x->Square(&want, 1.0, 4));
  const int status = InFreshProcess([&] {
    detail::ReleaseIdleBlasBuffers();
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    rlimit was{};
    if (pages == 0 || getrlimit(RLIMIT_AS, &was) != 0) return 10;
    rlimit tight = was;
    tight.rlim_cur = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + (int64_t{64} << 20));
    if (setrlimit(RLIMIT_AS, &tight) != 0) return 11;
    TMatrix res(nullptr);
    try {
      x->Square(&res, 1.0, 4);
      return 12;
    } catch (const EQELMatrixError& e) {
      if (std::string(e.Message()).find("not enough memory") == std::string::npos) return 13;
    } catch (const std::bad_alloc&) {
      return 14;
    }
    if (setrlimit(RLIMIT_AS, &was) != 0) return 15;
    return x->Square(&res, 1.0, 4) && Bits(res) == Bits(want) ? 0 : 16;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status);
}

TEST(MatrixSquare, WorkersKeepToTheCallersProcessors) {
  // A caller held to one processor: the workers start there and never get
  // more processors than the caller has.
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  int first = 0;
  while (!CPU_ISSET(first, &own)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  auto x = RandomMatrix(30, 150, 9);
  TMatrix single(nullptr), pooled(nullptr);
  std::atomic<int> outside{0};
  {
    TItemHook hook([&](int32_t) {
      cpu_set_t mask;
      if (sched_getaffinity(0, sizeof mask, &mask) != 0 || !CPU_EQUAL(&mask, &one)) ++outside;
    });
    EXPECT_TRUE(x->Square(&pooled, 1.0, 4));
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof own, &own), 0);
  EXPECT_EQ(outside.load(), 0);
  ASSERT_TRUE(x->Square(&single, 1.0, 1));
  EXPECT_EQ(Bits(pooled), Bits(single));
}

// ---- layer statistics ----

TEST(LayerStatistics, SmallValues) {
  TMat4D m(nullptr);
  m.Resize(2, 2, 2, 3);
  // Cell (1, 1) holds 1..6, cell (2, 1) the constant 5, row 2 holds
  // extremes beyond +-1.7e38.
  int v = 0;
  for (int z = 1; z <= 2; ++z)
    for (int t = 1; t <= 3; ++t) {
      m.SetVal(1, 1, z, t, ++v);
      m.SetVal(2, 1, z, t, 5);
      m.SetVal(1, 2, z, t, 1e300 * v);
      m.SetVal(2, 2, z, t, -1e300 * v);
    }
  for (int32_t threads : {1, 2}) {
    TProcessors cpus(2);
    TMatrix d(nullptr);
    m.MeanOfLayersToMatrix(&d, 0, 0, 0, 0, 0, 0, 0, 0, threads);
    ASSERT_EQ(d.NrOfColumns(), 2);
    ASSERT_EQ(d.NrOfRows(), 2);
    EXPECT_EQ(d.GetVal(1, 1), 3.5);
    EXPECT_EQ(d.GetVal(2, 1), 5.0);
    m.StdDevOfLayersToMatrix(&d, 0, 0, 0, 0, 0, 0, 0, 0, threads);
    EXPECT_DOUBLE_EQ(d.GetVal(1, 1), std::sqrt(35.0 / 12));
    EXPECT_EQ(d.GetVal(2, 1), 0.0);
    m.MaximumOfLayersToMatrix(&d, 0, 0, 0, 0, 0, 0, 0, 0, threads);
    EXPECT_EQ(ToRows(d), (Rows{{6, 5}, {6e300, -1e300}}));
    m.MinimumOfLayersToMatrix(&d, 0, 0, 0, 0, 0, 0, 0, 0, threads);
    EXPECT_EQ(ToRows(d), (Rows{{1, 5}, {1e300, -6e300}}));
    // A sub-box: column 2 only, the first two time slots of layer 2.
    m.MeanOfLayersToMatrix(&d, 2, 2, 1, 1, 2, 2, 1, 2, threads);
    EXPECT_EQ(ToRows(d), (Rows{{5}}));
    m.MaximumOfLayersToMatrix(&d, 1, 1, 1, 1, 2, 2, 2, 1, threads);
    EXPECT_EQ(ToRows(d), (Rows{{5}}));  // values 4 and 5
  }
}

TEST(LayerStatistics, NaNAndInfinities) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = INFINITY;
  // The values of a cell over five time slots (four taken at a time, then
  // one): a NaN replaces the extreme and the next value replaces the NaN, so
  // only a NaN last stays.  Seven cells: a vector of four and a rest of three.
  const std::vector<std::vector<double>> cells = {{1, nan, 2, 0, -1},      {1, 2, 3, nan, 0}, {1, 2, 3, 4, nan},
                                                  {-inf, -inf, inf, 0, 1}, {nan, 1, 2, 3, 4}, {5, 4, nan, 3, 2},
                                                  {0, -0.0, 7, -7, 0}};
  TMat4D m(nullptr);
  m.Resize(7, 1, 1, 5);
  for (int x = 0; x < 7; ++x)
    for (int t = 0; t < 5; ++t) m.SetVal(x + 1, 1, 1, t + 1, cells[x][t]);
  const auto sequential = [](const std::vector<double>& v, bool max) {
    double e = max ? -INFINITY : INFINITY;
    for (double x : v) e = max ? (x <= e ? e : x) : (x >= e ? e : x);
    return e;
  };
  for (bool portable : {false, true}) {
    std::optional<TForcePortableKernels> force;
    if (portable) force.emplace();
    for (int32_t threads : {1, 2}) {
      TProcessors cpus(2);
      TMatrix d(nullptr);
      m.MaximumOfLayersToMatrix(&d, 0, 0, 0, 0, 0, 0, 0, 0, threads);
      for (int x = 0; x < 7; ++x)
        EXPECT_EQ(std::bit_cast<uint64_t>(d.GetVal(x + 1, 1)), std::bit_cast<uint64_t>(sequential(cells[x], true)))
            << x << portable << threads;
      EXPECT_EQ(d.GetVal(1, 1), 2.0);
      EXPECT_EQ(d.GetVal(2, 1), 0.0);
      EXPECT_TRUE(std::isnan(d.GetVal(3, 1)));
      EXPECT_EQ(d.GetVal(4, 1), inf);
      m.MinimumOfLayersToMatrix(&d, 0, 0, 0, 0, 0, 0, 0, 0, threads);
      for (int x = 0; x < 7; ++x)
        EXPECT_EQ(std::bit_cast<uint64_t>(d.GetVal(x + 1, 1)), std::bit_cast<uint64_t>(sequential(cells[x], false)))
            << x << portable << threads;
      EXPECT_EQ(d.GetVal(4, 1), -inf);
      m.StdDevOfLayersToMatrix(&d, 0, 0, 0, 0, 0, 0, 0, 0, threads);
      EXPECT_EQ(d.GetVal(1, 1), 0.0);  // not a number counts as no spread
    }
  }
}

TEST(LayerStatistics, SameResultsForEveryThreadCountAndKernel) {
  TProcessors cpus(8);
  auto m = Random4D(45, 7, 3, 2, 11);
  using Stat =
      void (TMat4D::*)(TMatrix*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
  const Stat mean = &TMat4D::MeanOfLayersToMatrix, maximum = &TMat4D::MaximumOfLayersToMatrix,
             minimum = &TMat4D::MinimumOfLayersToMatrix, stdDev = &TMat4D::StdDevOfLayersToMatrix;
  for (Stat stat : {mean, maximum, minimum, stdDev}) {
    TMatrix one(nullptr);
    (m.get()->*stat)(&one, 3, 44, 2, 7, 1, 3, 1, 2, 1);
    ASSERT_EQ(one.NrOfColumns(), 42);
    ASSERT_EQ(one.NrOfRows(), 6);
    // Against a plain computation of every cell.
    for (int32_t c = 3; c <= 44; ++c)
      for (int32_t r = 2; r <= 7; ++r) {
        double s = 0, q = 0, hi = -INFINITY, lo = INFINITY;
        for (int32_t z = 1; z <= 3; ++z)
          for (int32_t t = 1; t <= 2; ++t) {
            const double v = m->GetVal(c, r, z, t);
            s += v;
            q += v * v;
            hi = std::max(hi, v);
            lo = std::min(lo, v);
          }
        double want = s / 6;
        if (stat == maximum) want = hi;
        if (stat == minimum) want = lo;
        if (stat == stdDev) want = std::sqrt(q / 6 - (s / 6) * (s / 6));
        // The sums take four values at a time, so their last bits may differ.
        if (stat == maximum || stat == minimum)
          EXPECT_EQ(one.GetVal(c - 2, r - 1), want);
        else
          EXPECT_NEAR(one.GetVal(c - 2, r - 1), want, 1e-13 * std::max(1.0, std::fabs(want)));
      }
    for (int32_t threads : {2, 8}) {
      TMatrix res(nullptr);
      (m.get()->*stat)(&res, 3, 44, 2, 7, 1, 3, 1, 2, threads);
      EXPECT_EQ(Bits(res), Bits(one)) << threads;
    }
    TForcePortableKernels portable;
    TMatrix res(nullptr);
    (m.get()->*stat)(&res, 3, 44, 2, 7, 1, 3, 1, 2, 8);
    EXPECT_EQ(Bits(res), Bits(one));
  }
}

TEST(LayerStatistics, ProgressAndEvents) {
  TRestore<std::atomic<double>> keepStat(ProcStat);
  TRestore<FeedBackProcType> keepFeedback(MathFeedBackProc);
  MathFeedBackProc = nullptr;
  TProcessors cpus(4);
  auto m = Random4D(25, 10, 2, 1, 2);  // 250 cells
  TMatrix d(nullptr);
  EventCount ev(d);
  ProcStat = 0;
  m->MeanOfLayersToMatrix(&d, 0, 0, 0, 0, 0, 0, 0, 0, 1);
  EXPECT_EQ(ProcStat.load(), 83.0);    // step 3
  EXPECT_EQ(ev.changes, 1 + 1 + 250);  // Resize, Fill, every cell
  ev.changes = 0;
  ProcStat = 0;
  m->MeanOfLayersToMatrix(&d, 0, 0, 0, 0, 0, 0, 0, 0, 3);
  EXPECT_NEAR(ProcStat.load(), 100.0, 1e-9);
  EXPECT_EQ(ev.changes, 1 + 1);                                 // Fill and the one at the end
  m->MeanOfLayersToMatrix(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 3);  // nothing
}

TEST(LayerStatistics, AFailingWorkerRaisesOnTheCallingThread) {
  TProcessors cpus(4);
  auto m = Random4D(40, 3, 1, 1, 4);
  {
    TMatrix warm(nullptr);  // the pool's helpers start once, then sleep between calls
    m->StdDevOfLayersToMatrix(&warm, 0, 0, 0, 0, 0, 0, 0, 0, 4);
  }
  const int before = ThreadsOfProcess();
  {
    TItemHook hook([](int32_t item) {
      if (item == 2) throw std::bad_alloc();
    });
    TMatrix d(nullptr);
    EXPECT_THROW(m->StdDevOfLayersToMatrix(&d, 0, 0, 0, 0, 0, 0, 0, 0, 4), EQELMatrixError);
  }
  TMatrix d(nullptr);
  m->StdDevOfLayersToMatrix(&d, 0, 0, 0, 0, 0, 0, 0, 0, 4);
  EXPECT_EQ(d.NrOfColumns(), 40);
  EXPECT_LE(ThreadsOfProcess(), before);  // helpers beyond the idle ones kept may end meanwhile
}
