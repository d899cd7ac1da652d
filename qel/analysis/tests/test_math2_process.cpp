// The analysis routines under what applications do to a process: exit()
// while another thread computes in the eigen store, and an address-space
// limit.  Each scene runs in a child of fork, judged by how it ends.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/numerics/tests/MemoryLimit.h"

using namespace qel;
using qel::test::AddressSanitizer;
using qel::test::AddressSpace;
using qel::test::Describe;
using qel::test::ExitedWith;
using qel::test::Hash;
using qel::test::InChild;
using qel::test::ThreadSanitizer;
using qel::test::TLcg;

namespace {

void Symmetric(TMatrix& A, int32_t n) {
  A.Resize(n, n);
  TLcg g{90};
  for (int32_t c = 1; c <= n; ++c)
    for (int32_t r = 1; r <= c; ++r) {
      const double v = g.Next();
      A.SetVal(c, r, v);
      A.SetVal(r, c, v);
    }
}

void Random(TMatrix& A, int32_t Rows, int32_t Cols, uint64_t Seed) {
  A.Resize(Cols, Rows);
  TLcg g{Seed};
  for (int32_t c = 1; c <= Cols; ++c)
    for (int32_t r = 1; r <= Rows; ++r) A.SetVal(c, r, g.Next());
}

uint64_t EigenHash() {
  std::vector<double> x;
  for (int32_t i = 1; i <= GetEigenSize(); ++i)
    for (int32_t j = 0; j <= GetEigenSize(); ++j) x.push_back(GetEigenResult(i, j));
  return Hash(x);
}

// The first progress report of a call tells the main thread through a pipe.
int TellPipe[2] = {-1, -1};
std::atomic<bool> TellArmed{false};

}  // namespace

// exit() from the main thread once another thread is inside CalcEigVec (its
// progress report, made with the store sized): the store is never torn
// down under it, so the process ends with exit()'s code, every time.  (While
// the store was a static object, exit() freed its arrays under the solver:
// SIGSEGV.)
static std::atomic<bool> LeakCheckOff{false};
#if defined(__SANITIZE_ADDRESS__)
extern "C" int __lsan_is_turned_off() { return LeakCheckOff.load() ? 1 : 0; }
#endif

TEST(Math2Process, ExitWhileAnotherThreadComputesInTheEigenStore) {
  if (ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  for (int round = 0; round < 10; ++round) {
    const int status = InChild([] {
      if (pipe(TellPipe) != 0) return 2;
      TellArmed.store(true);
      MathFeedBackProc = [](double) {
        const char c = 1;
        if (TellArmed.exchange(false) && write(TellPipe[1], &c, 1) != 1) std::abort();
      };
      std::thread([] {
        TMatrix a(nullptr);
        Symmetric(a, 300);
        CalcEigVec(&a);
        for (;;) pause();  // the process ends by exit() alone
      }).detach();
      char c;
      if (read(TellPipe[0], &c, 1) != 1) return 4;
      // The computing thread still holds its work space: no leak, but the
      // leak check at exit cannot stop that thread to see it.
      LeakCheckOff.store(true);
      std::exit(7);
    });
    ASSERT_TRUE(ExitedWith(status, 7)) << "round " << round << ": " << Describe(status);
  }
}

// Under an address-space limit a chosen amount above what the process uses,
// each routine either gives the bits of a process never limited or raises
// EQELMath2Error "...: not enough memory" with its outputs untouched: never
// std::bad_alloc (it escaped every one of them with little room) and never
// false (in a fresh process SVDSolve of 100000 x 50 was false at 350 MB,
// where a tile of the QR found no work space).  Each limit in a fresh
// process with one malloc arena (MemoryLimit.h).
TEST(Math2Process, AnAddressSpaceLimitIsTheDocumentedError) {
  if (AddressSanitizer || ThreadSanitizer) GTEST_SKIP() << "the sanitizers reserve address space of their own";
  constexpr int64_t MB = int64_t{1} << 20;
  const qel::test::TThreads forced(2);  // the same work on every machine
  TMatrix tall(nullptr), wide(nullptr);
  Random(tall, 40000, 50, 1);
  Random(wide, 20000, 200, 2);
  TVector b(nullptr);
  b.Resize(40000);
  for (int32_t r = 1; r <= 40000; ++r) b.SetVal(r, r % 7);
  // The calls' outputs, made before the limit (A a copy of tall).
  struct TOut {
    TMatrix A{nullptr}, Cov{nullptr};
    TVector X{nullptr}, Se{nullptr}, B{nullptr}, SeB{nullptr};
  };
  auto fresh = [&](TOut& o) {
    o.A.Assign(&tall);
    o.Cov.Resize(200, 200);
    for (TVector* v : {&o.X, &o.Se, &o.B, &o.SeB}) v->Resize(50);
  };
  bool ns;
  const std::vector<std::function<bool(TOut&)>> calls = {
      [&](TOut& o) { return SVDSolve(&o.A, &b, &o.X, &o.Se, ns); },
      [&](TOut& o) { return MultiLinReg(&tall, &b, &o.B, &o.SeB, ns); },
      [&](TOut& o) { return CalcCovar(&wide, &o.Cov, 0, 0, 0, 0, 1); },
      [&](TOut&) { return CalcPrincComp(&wide, 1, 200, 0, 0, 1, false); }};
  using TBits = std::vector<uint64_t>;
  const std::vector<std::function<TBits(const TOut&)>> outputs = {
      [](const TOut& o) { return TBits{Hash(o.A), Hash(o.X), Hash(o.Se)}; },
      [](const TOut& o) { return TBits{Hash(o.B), Hash(o.SeB)}; },
      [](const TOut& o) { return TBits{Hash(o.Cov)}; },
      [](const TOut&) { return TBits{EigenHash()}; }};
  TOut unlimited;
  fresh(unlimited);
  std::vector<TBits> want;
  for (size_t i = 0; i < calls.size(); ++i) {
    ASSERT_TRUE(calls[i](unlimited)) << i;
    want.push_back(outputs[i](unlimited));
  }
  for (const int64_t room : {0, 64, 128, 350}) {
    const int status = qel::test::InFreshProcess([&] {
      TOut o;
      fresh(o);
      std::vector<TBits> before;
      for (const auto& out : outputs) before.push_back(out(o));
      enum { False, True, NoMemory, BadAlloc, Other };
      std::vector<int> got(calls.size());
      detail::ReleaseIdleBlasBuffers();
      rlimit was{};
      if (getrlimit(RLIMIT_AS, &was) != 0) return 2;
      rlimit tight = was;
      tight.rlim_cur = static_cast<rlim_t>(AddressSpace() + room * MB);
      if (setrlimit(RLIMIT_AS, &tight) != 0) return 3;
      for (size_t i = 0; i < calls.size(); ++i) {
        try {
          got[i] = calls[i](o) ? True : False;
        } catch (const EQELMath2Error& e) {
          got[i] = e.Message().find("not enough memory") != std::string::npos ? NoMemory : Other;
        } catch (const std::bad_alloc&) {
          got[i] = BadAlloc;
        } catch (...) {
          got[i] = Other;
        }
      }
      if (setrlimit(RLIMIT_AS, &was) != 0) return 4;
      for (size_t i = 0; i < calls.size(); ++i) {
        const int code = static_cast<int>(i);
        if (got[i] == False) return 10 + code;
        if (got[i] == BadAlloc) return 20 + code;
        if (got[i] == Other) return 30 + code;
        if (got[i] == True && outputs[i](o) != want[i]) return 40 + code;
        // The failed principal components may leave the store partly computed.
        if (got[i] == NoMemory && i < 3 && outputs[i](o) != before[i]) return 50 + code;
      }
      return 0;
    });
    EXPECT_TRUE(ExitedWith(status, 0)) << room << " MB: " << Describe(status);
  }
}
