// The private OpenBLAS copy under what applications do to a process: exit()
// while another thread computes in it, fork while another thread is inside a
// call, an address-space limit, hundreds of callers at once, and sizes its
// 32-bit integers cannot hold.  The scenes that end a process run in a
// child, those under a limit in a fresh process (MemoryLimit.h); one that
// hangs keeps waitpid waiting, and ctest's timeout then fails the test.
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <climits>
#include <condition_variable>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Threads.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/numerics/tests/MemoryLimit.h"

using namespace qel;
using qel::test::AddressSanitizer;
using qel::test::AddressSpace;
using qel::test::Bits;
using qel::test::Describe;
using qel::test::ExitedWith;
using qel::test::InChild;
using qel::test::InFreshProcess;
using qel::test::ThreadSanitizer;
using qel::test::TThreads;
namespace blas = qel::detail::blas;

namespace {

constexpr int64_t MB = int64_t{1} << 20;

// A heap matrix of uniform numbers in [-1, 1), Diag added to its diagonal;
// never freed where a scene ends the process with threads still at work.
TMatrix* NewRandom(int32_t Rows, int32_t Cols, uint64_t Seed, double Diag = 0) {
  auto* m = new TMatrix(nullptr);
  m->Resize(Cols, Rows);
  std::mt19937_64 rng(Seed);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int32_t c = 1; c <= Cols; ++c)
    for (int32_t r = 1; r <= Rows; ++r) m->SetVal(c, r, u(rng) + (r == c ? Diag : 0));
  return m;
}

// The exit scene: the first time the copy takes a buffer, the hook tells
// the main thread through a pipe.
std::atomic<bool> TellArmed{false};
int TellPipe[2] = {-1, -1};
void TellOnce(int32_t Where) {
  if (Where == 1 && TellArmed.exchange(false)) {
    const char c = 1;
    if (write(TellPipe[1], &c, 1) != 1) std::abort();
  }
}

// The fork scene: the first time the copy takes a buffer, the hook holds
// that thread inside the call until the test lets it go.
std::mutex HoldLock;
std::condition_variable HoldChanged;
bool Holding = false, Released = false;
std::atomic<bool> HoldArmed{false};
void HoldOnce(int32_t Where) {
  if (Where != 1 || !HoldArmed.exchange(false)) return;
  std::unique_lock lock(HoldLock);
  Holding = true;
  HoldChanged.notify_all();
  HoldChanged.wait(lock, [] { return Released; });
}

// The crowd scene: each caller, inside the copy's routine with its buffer
// taken, waits until as many callers hold one as the bridge lets in at once
// (all of them, were there no cap), so that the callers beyond wait.
constexpr int32_t CrowdCallers = 700;
std::mutex CrowdLock;
std::condition_variable CrowdChanged;
bool CrowdFull = false;
int32_t CrowdPeak = 0;
void WaitForAFullCopy(int32_t Where) {
  if (Where != 1) return;
  const detail::TBlasBuffers now = detail::BlasBuffers();
  std::unique_lock lock(CrowdLock);
  CrowdPeak = std::max(CrowdPeak, now.InUse);
  if (now.InUse >= std::min(now.Cap, CrowdCallers)) CrowdFull = true;
  CrowdChanged.notify_all();
  CrowdChanged.wait(lock, [] { return CrowdFull; });
}

// The address space in anonymous mappings of at least Size bytes (a work
// buffer of the copy and what the kernel merges it with), the heap apart.
int64_t InMappingsOfAtLeast(int64_t Size) {
  std::ifstream maps("/proc/self/maps");
  int64_t total = 0;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream in(line);
    std::string range, perms, offset, device, name;
    int64_t inode = 0;
    in >> range >> perms >> offset >> device >> inode >> name;
    const size_t dash = range.find('-');
    if (dash == std::string::npos || inode != 0 || name == "[heap]") continue;
    const int64_t size =
        int64_t(std::stoull(range.substr(dash + 1), nullptr, 16) - std::stoull(range.substr(0, dash), nullptr, 16));
    if (size >= Size) total += size;
  }
  return total;
}

}  // namespace

// exit() from the main thread while another thread computes in the copy
// (a product of 2000 on four threads, the SVD of 1000): the process ends
// with the code exit() was given, no signal, every time.
TEST(BlasCopy, ExitWhileAnotherThreadComputesInIt) {
  if (ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  for (const int routine : {0, 1})
    for (int round = 0; round < 3; ++round) {
      const int status = InChild([routine, round] {
        const TThreads forced(4);
        if (pipe(TellPipe) != 0) return 2;
        // Left to the process's end: the other thread still uses them.
        static TMatrix *a, *b, *v;
        static std::vector<double>* w = new std::vector<double>(1000);
        a = NewRandom(routine == 0 ? 2000 : 1000, routine == 0 ? 2000 : 1000, 5 + round);
        b = new TMatrix(nullptr);
        v = new TMatrix(nullptr);
        v->Resize(1000, 1000);
        TellArmed.store(true);
        detail::SetBlasCopyHook(TellOnce);
        std::thread([routine] {
          if (routine == 0)
            a->Multiply(a, b);
          else
            SVDecompose(a, v, *w);
        }).detach();
        char c = 0;
        if (read(TellPipe[0], &c, 1) != 1) return 3;
        std::exit(7);
      });
      EXPECT_TRUE(ExitedWith(status, 7)) << (routine == 0 ? "product" : "SVD") << ", round " << round << ": "
                                         << Describe(status);
    }
}

// fork while a call's tile is held inside the copy (the call on one thread,
// and on four, its other tiles ended): fork returns at once (the held call
// cannot end before it does), the child computes the right bits with
// buffers of its own, and the held call ends right after.
TEST(BlasCopy, ForkWhileAnotherThreadIsInsideACall) {
  std::unique_ptr<TMatrix> a(NewRandom(300, 300, 11)), big(NewRandom(600, 600, 12)), inv(NewRandom(300, 300, 13, 20));
  TMatrix p(nullptr), q(nullptr), i(nullptr);
  ASSERT_TRUE(a->Multiply(a.get(), &p));
  ASSERT_TRUE(big->Multiply(big.get(), &q));
  i.Assign(inv.get());
  ASSERT_TRUE(i.Invert());
  const auto wantP = Bits(p), wantQ = Bits(q), wantI = Bits(i);
  for (const int32_t threads : {1, 4}) {
    const TThreads forced(threads);
    Holding = Released = false;
    HoldArmed.store(true);
    detail::SetBlasCopyHook(HoldOnce);
    TMatrix r(nullptr);
    bool heldOk = false;
    std::thread held([&] { heldOk = big->Multiply(big.get(), &r); });
    {
      std::unique_lock lock(HoldLock);
      HoldChanged.wait(lock, [] { return Holding; });
    }
    const int status = InChild([&] {
      if (ThreadSanitizer) detail::ForceThreads(1);
      if (detail::BlasBuffers().InUse != 0) return 10;  // the held call's buffer is not the child's
      TMatrix cp(nullptr), ci(nullptr);
      ci.Assign(inv.get());
      if (!a->Multiply(a.get(), &cp) || Bits(cp) != wantP) return 11;
      if (!ci.Invert() || Bits(ci) != wantI) return 12;
      return 0;
    });
    {
      const std::lock_guard lock(HoldLock);
      Released = true;
    }
    HoldChanged.notify_all();
    held.join();
    detail::SetBlasCopyHook(nullptr);
    EXPECT_TRUE(ExitedWith(status, 0)) << threads << " threads: " << Describe(status);
    EXPECT_TRUE(heldOk) << threads;
    EXPECT_EQ(Bits(r), wantQ) << threads;
    EXPECT_EQ(detail::BlasBuffers().InUse, 0) << threads;
  }
}

// Under an address-space limit that leaves no room for a work buffer, a
// 200 x 200 product and inversion raise "not enough memory on heap" (the
// matrix kept as it was) and Syevd gives WorkMemoryError, at once; with the
// limit lifted the same calls give the bits of a process never limited.
// A call that finds no room for a buffer while another call holds one
// waits for that one.
TEST(BlasCopy, AnAddressSpaceLimitFailsTheCall) {
  const TThreads forced(1);
  std::unique_ptr<TMatrix> a(NewRandom(200, 200, 21, 10));
  TMatrix p(nullptr), i(nullptr);
  ASSERT_TRUE(a->Multiply(a.get(), &p));
  i.Assign(a.get());
  ASSERT_TRUE(i.Invert());
  const auto wantA = Bits(*a), wantP = Bits(p), wantI = Bits(i);
  // A symmetric matrix for Syevd (column-major).
  std::vector<double> s(200 * 200), e(200);
  for (int32_t c = 0; c < 200; ++c)
    for (int32_t r = 0; r < 200; ++r) s[c * 200 + r] = a->GetVal(c + 1, r + 1) + a->GetVal(r + 1, c + 1);

  const int status = InFreshProcess([&] {
    detail::ReleaseIdleBlasBuffers();
    if (detail::BlasBuffers().Mapped != 0) return 10;
    rlimit was{};
    if (getrlimit(RLIMIT_AS, &was) != 0) return 11;
    rlimit tight = was;
    tight.rlim_cur = static_cast<rlim_t>(AddressSpace() + 64 * MB);
    if (setrlimit(RLIMIT_AS, &tight) != 0) return 12;
    auto raises = [](auto&& Call) {
      try {
        Call();
      } catch (const EQELMatrixError& e) {
        return std::string(e.Message()).find("not enough memory") != std::string::npos;
      }
      return false;
    };
    TMatrix cp(nullptr), ci(nullptr);
    if (!raises([&] { a->Multiply(a.get(), &cp); })) return 13;
    ci.Assign(a.get());
    if (!raises([&] { ci.Invert(); }) || Bits(ci) != wantA) return 14;
    std::vector<double> cs = s;
    if (blas::Syevd('U', 200, cs.data(), 200, e.data()) != blas::WorkMemoryError) return 15;
    if (setrlimit(RLIMIT_AS, &was) != 0) return 16;
    if (!a->Multiply(a.get(), &cp) || Bits(cp) != wantP) return 17;
    if (!ci.Invert() || Bits(ci) != wantI) return 18;
    // A call held inside the copy with the one buffer there is: another
    // call, with no room for a second, waits for it and then ends right.
    if (ThreadSanitizer) return 0;  // it starts no threads after a fork
    detail::ReleaseIdleBlasBuffers();
    Holding = Released = false;
    HoldArmed.store(true);
    detail::SetBlasCopyHook(HoldOnce);
    TMatrix held(nullptr), waiting(nullptr);
    bool heldOk = false, waitingOk = false;
    std::thread first([&] { heldOk = a->Multiply(a.get(), &held); });
    {
      std::unique_lock lock(HoldLock);
      HoldChanged.wait(lock, [] { return Holding; });
    }
    tight.rlim_cur = static_cast<rlim_t>(AddressSpace() + 64 * MB);
    if (setrlimit(RLIMIT_AS, &tight) != 0) return 19;
    std::thread second([&] { waitingOk = a->Multiply(a.get(), &waiting); });
    while (detail::BlasBuffers().Waiting == 0) std::this_thread::yield();
    {
      const std::lock_guard lock(HoldLock);
      Released = true;
    }
    HoldChanged.notify_all();
    first.join();
    second.join();
    if (!heldOk || !waitingOk || Bits(held) != wantP || Bits(waiting) != wantP) return 20;
    if (detail::BlasBuffers().Mapped != 1) return 21;
    return 0;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status);
}

// 700 callers on one processor, each held inside its call until every
// buffer the bridge may hand out is held: the callers beyond wait for one,
// every product is right, and afterwards at most Keep buffers stay mapped
// (the mappings of a buffer's size grew by no more than those).  In a fresh
// process with one malloc arena (MemoryLimit.h): in a child of this one the
// callers' threads made malloc arenas of 64 MB each (how many, the arenas
// of an earlier test's threads decided), which a bound on the whole address
// space counted.
TEST(BlasCopy, ManyCallersAtOnceWaitForABuffer) {
  if (ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  std::unique_ptr<TMatrix> a(NewRandom(128, 128, 31));  // 128^3 > 2^20: on the copy
  TMatrix p(nullptr);
  ASSERT_TRUE(a->Multiply(a.get(), &p));
  const auto want = Bits(p);
  const int status = InFreshProcess([&] {
    cpu_set_t all, one;
    if (sched_getaffinity(0, sizeof all, &all) != 0) return 10;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &all)) {
        CPU_SET(c, &one);
        break;
      }
    if (sched_setaffinity(0, sizeof one, &one) != 0) return 11;
    const TThreads forced(1);
    detail::ReleaseIdleBlasBuffers();
    const int64_t buffersBefore = InMappingsOfAtLeast(128 * MB);
    detail::SetBlasCopyHook(WaitForAFullCopy);
    std::atomic<int> wrong{0};
    struct TArgs {
      TMatrix* A;
      const std::vector<uint64_t>* Want;
      std::atomic<int>* Wrong;
    } args{a.get(), &want, &wrong};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 512 * 1024);
    std::vector<pthread_t> threads(CrowdCallers);
    for (pthread_t& t : threads)
      if (pthread_create(&t, &attr, [](void* Arg) -> void* {
            const auto& x = *static_cast<TArgs*>(Arg);
            TMatrix r(nullptr);
            if (!x.A->Multiply(x.A, &r) || Bits(r) != *x.Want) ++*x.Wrong;
            return nullptr;
          }, &args) != 0)
        return 12;
    for (pthread_t& t : threads) pthread_join(t, nullptr);
    detail::SetBlasCopyHook(nullptr);
    const detail::TBlasBuffers after = detail::BlasBuffers();
    if (wrong.load() != 0) return 13;
    if (CrowdPeak != after.Cap) return 14;
    if (after.InUse != 0 || after.Mapped > after.Keep) return 15;
    // The buffers mapped: mappings of a buffer's size or more (the heap, the
    // cached stacks and malloc's blocks are smaller), allowing for what the
    // kernel merges with them.
    if (!AddressSanitizer && InMappingsOfAtLeast(128 * MB) - buffersBefore > after.Keep * 128 * MB + 64 * MB) return 16;
    return 0;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status);
}

// Every request the copy makes for a work buffer, through each routine of
// detail/Blas.h that calls it, finds the buffer reserved for its call: the
// copy's own allocator serves none.
TEST(BlasCopy, EveryBufferRequestFindsItsReservation) {
  const TThreads forced(4);
  const int64_t strays = detail::BlasBuffers().Strays;
  const int64_t n = 300;
  std::mt19937_64 rng(41);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> A(n * n), B(n * n), C(n * n), x(n * n), y(n * n), tau(n), w(n);
  for (auto* v : {&A, &B, &C, &x, &y})
    for (double& e : *v) e = u(rng);
  for (int64_t i = 0; i < n; ++i) A[i * n + i] += n;
  const detail::TArithmetic large(1e12);  // every call below on the copy
  blas::Gemm(false, true, n, n, n, 1, A.data(), n, B.data(), n, 0, C.data(), n);
  blas::Trsm('L', 'U', false, 'N', n, n, 1, A.data(), n, C.data(), n);
  blas::Trmm('R', 'L', true, 'U', n, n, 1, A.data(), n, C.data(), n);
  blas::Syrk('L', false, n, n, 1, B.data(), n, 0, C.data(), n);
  blas::Gemv(true, n, n, 1, A.data(), n, x.data(), 1, 0, y.data(), 1);
  blas::Ger(n, n, 1e-3, x.data(), 1, y.data(), 1, C.data(), n);
  blas::Trsv('U', false, 'N', n, A.data(), n, x.data(), 1);
  blas::Trmv('L', true, 'N', n, A.data(), n, x.data(), 1);
  EXPECT_GT(blas::Nrm2(n, x.data(), 1), 0);
  blas::Scal(n, 0.5, x.data(), 1);
  std::vector<double> qr = B;
  ASSERT_EQ(blas::Geqrf(n, n, qr.data(), n, tau.data()), 0);
  ASSERT_EQ(blas::OrmqrLeft(n, n, n, qr.data(), n, tau.data(), C.data(), n), 0);
  std::vector<double> s(n * n);
  for (int64_t c = 0; c < n; ++c)
    for (int64_t r = 0; r < n; ++r) s[c * n + r] = A[c * n + r] + A[r * n + c];
  ASSERT_EQ(blas::Syevd('L', n, s.data(), n, w.data()), 0);
  const detail::TBlasBuffers after = detail::BlasBuffers();
  EXPECT_EQ(after.Strays, strays);
  EXPECT_EQ(after.InUse, 0);
  EXPECT_LE(after.Mapped, after.Keep);
}

// Sizes and strides beyond the copy's 32-bit integers are refused before
// anything is read (the arrays here are null): the BLAS routines throw a
// std::bad_alloc, the LAPACK ones give SizeError, the eigen solver from the
// n whose divide and conquer work space (1 + 4n + n^2) its integers cannot
// count.
TEST(BlasCopy, SizesItsIntegersCannotHoldAreRefused) {
  const TThreads forced(2);
  const int64_t big = int64_t{INT_MAX} + 1;
  const detail::TArithmetic large(1e12);
  static double none[1];  // never read
  const std::vector<std::pair<const char*, std::function<void()>>> throwing = {
      {"Gemm lda", [&] { blas::Gemm(false, false, 1000, 1000, 1000, 1, none, big, none, 1000, 0, none, 1000); }},
      {"Gemm ldc", [&] { blas::Gemm(true, false, 1000, 1000, 1000, 1, none, 1000, none, 1000, 0, none, big); }},
      {"Trsm ldb", [&] { blas::Trsm('L', 'U', false, 'N', 1000, 1000, 1, none, 1000, none, big); }},
      {"Syrk k", [&] { blas::Syrk('U', true, 1000, big, 1, none, big, 0, none, 1000); }},
      {"Gemv m", [&] { blas::Gemv(false, big, 1, 1, none, big, none, 1, 0, none, 1); }},
      {"Ger lda", [&] { blas::Ger(1000, 1000, 1, none, 1, none, 1, none, big); }},
      {"Trsv incx", [&] { blas::Trsv('U', false, 'N', 1100, none, 1100, none, big); }},
      {"Nrm2 n", [&] { blas::Nrm2(big + 7, none, 1); }},
      {"Scal n", [&] { blas::Scal(4 * big, 2, none, 1); }},
  };
  for (const auto& [name, call] : throwing) EXPECT_THROW(call(), std::bad_alloc) << name;
  EXPECT_EQ(blas::Geqrf(big, 1000, none, big, none), blas::SizeError);
  EXPECT_EQ(blas::OrmqrLeft(1000, 1000, 1000, none, 1000, none, none, big), blas::SizeError);
  EXPECT_EQ(blas::Syevd('U', 46339, none, 46339, none), blas::SizeError);
  EXPECT_EQ(blas::Syevd('U', 1000, none, big, none), blas::SizeError);
  const detail::TBlasBuffers after = detail::BlasBuffers();
  EXPECT_EQ(after.InUse, 0);
}

namespace {

// Holds every caller inside the copy, with its buffer taken, until the
// test lets them go.
std::mutex GateLock;
std::condition_variable GateChanged;
int32_t Inside = 0;
bool GateOpen = false;
void HoldUntilOpen(int32_t Where) {
  if (Where != 1) return;
  std::unique_lock lock(GateLock);
  ++Inside;
  GateChanged.notify_all();
  GateChanged.wait(lock, [] { return GateOpen; });
}

}  // namespace

// pthread_cancel of a caller that waits for a buffer (every one is held):
// the caller ends only after its call, which gives the right product, and
// leaves the buffers and their lock free for every later call.
TEST(BlasCopy, ACallerCancelledWhileItWaitsForABufferEndsAfterItsCall) {
  if (ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  std::unique_ptr<TMatrix> a(NewRandom(128, 128, 51));  // 128^3 > 2^20: on the copy
  TMatrix p(nullptr);
  ASSERT_TRUE(a->Multiply(a.get(), &p));
  const auto want = Bits(p);
  const int status = InChild([&] {
    const TThreads forced(1);
    detail::SetBlasCopyHook(HoldUntilOpen);
    const int32_t cap = detail::BlasBuffers().Cap;
    std::vector<std::thread> holders;
    for (int32_t i = 0; i < cap; ++i)
      holders.emplace_back([&] {
        TMatrix r(nullptr);
        a->Multiply(a.get(), &r);
      });
    {
      std::unique_lock lock(GateLock);
      GateChanged.wait(lock, [&] { return Inside == cap; });
    }
    struct TWaiter {
      TMatrix* A;
      bool Ok = false, Returned = false;
      std::vector<uint64_t> Got;
    } waiter{a.get(), false, false, {}};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, [](void* Arg) -> void* {
          auto& w = *static_cast<TWaiter*>(Arg);
          TMatrix r(nullptr);
          w.Ok = w.A->Multiply(w.A, &r);
          w.Got = Bits(r);
          w.Returned = true;
          pthread_testcancel();
          return nullptr;
        }, &waiter) != 0)
      return 10;
    while (detail::BlasBuffers().Waiting == 0) std::this_thread::yield();
    pthread_cancel(thread);
    {
      const std::lock_guard lock(GateLock);
      GateOpen = true;
    }
    GateChanged.notify_all();
    for (std::thread& t : holders) t.join();
    void* result = nullptr;
    if (pthread_join(thread, &result) != 0 || result != PTHREAD_CANCELED) return 11;
    if (!waiter.Returned || !waiter.Ok || waiter.Got != want) return 12;
    const detail::TBlasBuffers after = detail::BlasBuffers();
    if (after.InUse != 0 || after.Waiting != 0) return 13;
    TMatrix r(nullptr);
    return a->Multiply(a.get(), &r) && Bits(r) == want ? 0 : 14;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status);
}

// Under an address-space limit, helpers take no buffer the call's own
// storage needs: with room for two buffers (and not for two besides the
// work space) an inversion of 2000 on four threads maps only its caller's
// and succeeds (helpers that mapped their own took the room the caller's
// work space needed); with room for none it raises "not enough memory",
// the matrix unchanged.  The reference is made afterwards: a process with
// that work space kept would need no new one.
TEST(BlasCopy, UnderAnAddressSpaceLimitHelpersLeaveTheCallersRoom) {
  if (ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  if (AddressSanitizer) GTEST_SKIP() << "the address sanitizer keeps freed storage mapped for a while";
  std::unique_ptr<TMatrix> a(NewRandom(2000, 2000, 52, 40));
  const auto wantA = Bits(*a);
  for (const int64_t room : {64 * MB, 304 * MB}) {
    const int status = InFreshProcess([&] {
      const TThreads forced(4);
      // The helpers start, with their stacks and malloc's arenas, before
      // the limit.
      std::atomic<int> started{0};
      detail::RunTiles(4, 1e6, [&](int32_t) {
        std::vector<double> touch(1 << 16, 1.0);
        for (++started; started.load() < 4;) std::this_thread::yield();
      });
      TMatrix m(nullptr);
      m.Assign(a.get());
      detail::ReleaseIdleBlasBuffers();
      rlimit was{};
      if (getrlimit(RLIMIT_AS, &was) != 0) return 10;
      rlimit tight = was;
      tight.rlim_cur = static_cast<rlim_t>(AddressSpace() + room);
      if (setrlimit(RLIMIT_AS, &tight) != 0) return 11;
      bool ok = false, raised = false;
      try {
        ok = m.Invert();
      } catch (const EQELMatrixError& e) {
        raised = std::string(e.Message()).find("not enough memory") != std::string::npos;
      }
      const int32_t mapped = detail::BlasBuffers().Mapped;
      setrlimit(RLIMIT_AS, &was);
      if (room < 128 * MB) return raised && Bits(m) == wantA ? 0 : 12;
      if (!ok) return 13;
      TMatrix r(nullptr);
      r.Assign(a.get());
      if (!r.Invert() || Bits(r) != Bits(m)) return 14;
      return mapped == 1 ? 0 : 15;
    });
    EXPECT_TRUE(ExitedWith(status, 0)) << room / MB << " MB: " << Describe(status);
  }
}

// A thread whose stack leaves less than the copy's kernels need where a
// call enters the copy: the call fails as storage that cannot be had (the
// own loops still serve it).  64 KB of stack are enough (besides what the
// process's thread-local storage takes of a thread's stack: this program's
// OpenBLAS takes 60 KB).
TEST(BlasCopy, AStackTooSmallForTheCopyFailsTheCallCleanly) {
  if (AddressSanitizer || ThreadSanitizer) GTEST_SKIP() << "the sanitizers' frames are larger";
  std::unique_ptr<TMatrix> big(NewRandom(600, 600, 53)), small(NewRandom(60, 60, 54));
  TMatrix p(nullptr), q(nullptr);
  ASSERT_TRUE(big->Multiply(big.get(), &p));
  ASSERT_TRUE(small->Multiply(small.get(), &q));
  struct TRun {
    TMatrix *Big, *Small;
    std::vector<uint64_t> WantBig, WantSmall;
    size_t Free = 0;   // the stack left where the thread starts
    int Outcome = -1;  // 0 right, 1 "not enough memory", 2 wrong
    bool SmallRight = false;
  };
  TRun run{big.get(), small.get(), Bits(p), Bits(q)};
  // Runs the calls on a thread of Stack bytes.
  const auto onThread = [&](size_t Stack, bool Calls) {
    TRun r = run;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, Stack);
    pthread_t t;
    const int made = pthread_create(&t, &attr, Calls ? +[](void* Arg) -> void* {
      auto& x = *static_cast<TRun*>(Arg);
      TMatrix s(nullptr), b(nullptr);
      x.SmallRight = x.Small->Multiply(x.Small, &s) && Bits(s) == x.WantSmall;
      try {
        x.Outcome = x.Big->Multiply(x.Big, &b) && Bits(b) == x.WantBig ? 0 : 2;
      } catch (const EQELMatrixError& e) {
        x.Outcome = std::string(e.Message()).find("not enough memory") != std::string::npos ? 1 : 2;
      }
      return nullptr;
    } : +[](void* Arg) -> void* {
      pthread_attr_t own;
      void* low = nullptr;
      size_t size = 0;
      if (pthread_getattr_np(pthread_self(), &own) == 0) {
        pthread_attr_getstack(&own, &low, &size);
        pthread_attr_destroy(&own);
      }
      static_cast<TRun*>(Arg)->Free =
          static_cast<size_t>(static_cast<char*>(__builtin_frame_address(0)) - static_cast<char*>(low));
      return nullptr;
    }, &r);
    pthread_attr_destroy(&attr);
    if (made == 0) pthread_join(t, nullptr);
    return r;
  };
  constexpr size_t Probe = 1 << 20;
  const size_t taken = Probe - onThread(Probe, false).Free;
  const int status = InChild([&] {
    const TRun tight = onThread(taken + (32 << 10), true), enough = onThread(taken + (64 << 10), true);
    if (!tight.SmallRight || tight.Outcome != 1) return 10;
    return enough.SmallRight && enough.Outcome == 0 ? 0 : 11;
  });
  EXPECT_TRUE(ExitedWith(status, 0)) << Describe(status);
}
