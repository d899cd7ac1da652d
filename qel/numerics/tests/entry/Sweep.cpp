// The sweep's runner: the replaced operator new, the four ways of calling a
// case, and one test per case (see Sweep.h).
#include "qel/numerics/tests/entry/Sweep.h"

#include <cxxabi.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <set>


extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

// ---- allocations, counted on the thread that runs a call ----
//
// operator new, and (outside the sanitizers, which bring their own) malloc
// and its kin: the library takes its storage both ways.

// Allocations that returned while this thread's call runs, and the one that
// fails (0: none) or cancels the thread as it is asked for.
struct TCounter {
  bool Armed = false;
  int64_t Count = 0, FailAt = 0, CancelAt = 0;
};
thread_local constinit TCounter Counter;
// What a call made, seen after its thread ended.
std::atomic<int64_t> LastCount{0};

// Whether the next allocation may be had: false where it is the one to fail.
bool Admit() {
  TCounter& c = Counter;
  if (!c.Armed) return true;
  const int64_t k = c.Count + 1;
  if (k == c.CancelAt) {
    c.CancelAt = 0;
    pthread_cancel(pthread_self());
  }
  if (k == c.FailAt) {
    c.FailAt = 0;
    c.Count = k;
    return false;
  }
  return true;
}

void* Counted(void* p) {
  TCounter& c = Counter;
  if (p && c.Armed) LastCount.store(++c.Count, std::memory_order_relaxed);
  return p;
}

void* Allocate(std::size_t n, std::size_t align, bool Throws) {
  void* p = nullptr;
  if (Admit())
    p = Counted(align > __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? __libc_memalign(align, n ? n : 1) : __libc_malloc(n ? n : 1));
  if (!p && Throws) throw std::bad_alloc();
  return p;
}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* malloc(std::size_t n) { return Admit() ? Counted(__libc_malloc(n)) : nullptr; }
void* calloc(std::size_t n, std::size_t m) { return Admit() ? Counted(__libc_calloc(n, m)) : nullptr; }
void* realloc(void* p, std::size_t n) {
  if (!p || n == 0) return p ? __libc_realloc(p, n) : malloc(n);
  return Admit() ? Counted(__libc_realloc(p, n)) : nullptr;
}
void* memalign(std::size_t a, std::size_t n) { return Admit() ? Counted(__libc_memalign(a, n)) : nullptr; }
void* aligned_alloc(std::size_t a, std::size_t n) { return memalign(a, n); }
int posix_memalign(void** p, std::size_t a, std::size_t n) {
  void* q = memalign(a, n);
  if (!q) return ENOMEM;
  *p = q;
  return 0;
}
void free(void* p) { __libc_free(p); }
}
#endif

void* operator new(std::size_t n) { return Allocate(n, 0, true); }
void* operator new[](std::size_t n) { return Allocate(n, 0, true); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0, false); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0, false); }
void* operator new(std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a), true); }
void* operator new[](std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a), true); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, static_cast<std::size_t>(a), false);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(n, static_cast<std::size_t>(a), false);
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { __libc_free(p); }

namespace qel::test::sweep {

namespace {

struct TEntryCase {
  std::string Routine, Where;
  TCase Case;
};

std::vector<TEntryCase>& Cases() {
  static std::vector<TEntryCase> cases;
  return cases;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizer = true;
#else
constexpr bool AddressSanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__)
constexpr bool ThreadSanitizer = true;
#else
constexpr bool ThreadSanitizer = false;
#endif

// How the case's call is made this time.
enum class TMode { Plain, FailAt, Async, Deferred };
thread_local TMode Mode = TMode::Plain;
thread_local int64_t Arg = 0;
// Whether the call came back to the case, and whether a cancellation acted
// in the application's code the call ran.
std::atomic<bool> Returned{false}, ActedInApplication{false};
// The call's allocations when it first ran the application's code (-1: it
// ran none).
std::atomic<int64_t> FirstApplication{-1};

// What the child reports to the test: one line a fault, "@..." what it does now.
int Report = -1;
void Say(const std::string& Line) {
  const std::string l = Line + "\n";
  if (write(Report, l.data(), l.size()) < 0) {}
}

void Store(const void* p, size_t n, uint64_t& h) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
}

}  // namespace

static std::vector<void (*)()>& SetUpSteps() {
  static std::vector<void (*)()> steps;
  return steps;
}

TRegistrar::TRegistrar(const char* Routine, TCase Case, const char* File, int Line) {
  std::string where = File;
  where = where.substr(where.find_last_of('/') + 1) + ":" + std::to_string(Line);
  Cases().push_back({Routine, where, Case});
}

TSetUp::TSetUp(void (*Step)()) { SetUpSteps().push_back(Step); }

void TRun::Bytes(const void* p, size_t n) { Store(&n, sizeof n, FHash), Store(p, n, FHash); }
void TRun::Output(std::span<const double> x) { Bytes(x.data(), x.size_bytes()); }
void TRun::Output(std::span<const float> x) { Bytes(x.data(), x.size_bytes()); }
void TRun::Output(long double x) {
  unsigned char b[10];
  std::memcpy(b, &x, 10);
  Bytes(b, 10);
}
void TRun::Call(const std::function<void()>& Routine) {
  if (FCalled) {
    Say("the case calls more than once");
    return;
  }
  FCalled = true;
  TCounter& c = Counter;
  c = TCounter{};
  if (Mode == TMode::FailAt) c.FailAt = Arg;
  if (Mode == TMode::Async) c.CancelAt = 1;
  LastCount.store(0);
  // Disarms on every way out, the forced unwind of a cancellation included.
  struct TArmed {
    TArmed() { Counter.Armed = true; }
    ~TArmed() { Counter.Armed = false; }
  };
  try {
    {
      const TArmed armed;
      if (Mode == TMode::Deferred) pthread_cancel(pthread_self());
      Routine();
    }
    Returned = true;
    Output(std::string_view("returned"));
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const qel::Exception& e) {
    Returned = true;
    Output(std::string_view("raised: ") );
    Output(e.Message());
  } catch (const std::bad_alloc&) {
    Returned = true;
    Say("std::bad_alloc left the call" + (Mode == TMode::FailAt ? " (allocation " + std::to_string(Arg) + " failed)" : std::string()));
  } catch (const std::exception& e) {
    Returned = true;
    Say(std::string("an exception that is no qel::Exception left the call: ") + e.what());
  }
  // The rest of the case (its outputs) is the test's, not the library's.
  if (Mode == TMode::Deferred || Mode == TMode::Async) pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
}

bool TRun::EnterApplication() {
  TCounter& c = Counter;
  const bool armed = c.Armed;
  if (armed && FirstApplication.load() < 0) FirstApplication = c.Count;
  c.Armed = false;
  return armed;
}

void TRun::LeaveApplication(bool Armed, bool Cancelled) {
  if (Cancelled) ActedInApplication = true;
  Counter.Armed = Armed;
}

struct TSweeper {
  const TEntryCase& Case;

  // One run of the case on this thread: its outputs' hash.
  uint64_t Once(TMode m, int64_t a, int64_t* Count = nullptr) {
    Mode = m, Arg = a;
    TRun run;
    Case.Case(run);
    Mode = TMode::Plain;
    if (!run.FCalled) Say("the case makes no call");
    if (Count) *Count = LastCount.load();
    return run.Hash();
  }

  // One run on a thread of its own with the cancellation of Mode m; whether
  // the thread ended cancelled, the call's count and the hash of what it
  // computed.
  struct TThreadRun {
    bool Cancelled = false, CameBack = false, InApplication = false;
    int64_t Count = 0, FirstApplication = -1;
    uint64_t Hash = 0;
  };
  TThreadRun OnThread(TMode m) {
    struct TArgs {
      TSweeper* Self;
      TMode M;
      TThreadRun R;
    } args{this, m, {}};
    Returned = false;
    ActedInApplication = false;
    FirstApplication = -1;
    pthread_t t;
    const auto body = [](void* p) -> void* {
      auto& a = *static_cast<TArgs*>(p);
      pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
      pthread_setcanceltype(a.M == TMode::Async ? PTHREAD_CANCEL_ASYNCHRONOUS : PTHREAD_CANCEL_DEFERRED, nullptr);
      a.R.Hash = a.Self->Once(a.M, 0);
      pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
      pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
      if (a.M != TMode::Plain) pthread_testcancel();
      return nullptr;
    };
    if (pthread_create(&t, nullptr, body, &args) != 0) {
      Say("no thread could be started");
      return {};
    }
    void* result = nullptr;
    pthread_join(t, &result);
    args.R.Cancelled = result == PTHREAD_CANCELED;
    args.R.CameBack = Returned.load();
    args.R.InApplication = ActedInApplication.load();
    args.R.FirstApplication = FirstApplication.load();
    args.R.Count = LastCount.load();
    return args.R;
  }

  void Sweep() {
    for (void (*step)() : SetUpSteps()) step();
    if (!AddressSanitizer) WarmUpCancellation();
    Say("@ the plain call");
    const uint64_t reference = Once(TMode::Plain, 0);
    const auto again = [&](const std::string& after) {
      if (Once(TMode::Plain, 0) != reference) Say("the call after " + after + " gives other bits");
    };
    // The second call's allocations: the first may fill caches for good.
    int64_t n = 0;
    if (Once(TMode::Plain, 0, &n) != reference) {
      Say("two plain calls give other bits: the case depends on more than its inputs");
      return;
    }
    for (int64_t k = 1; k <= n; ++k) {
      Say("@ allocation " + std::to_string(k) + " of " + std::to_string(n) + " failing");
      Once(TMode::FailAt, k);
      again("allocation " + std::to_string(k) + " failed");
    }
    // The thread sanitizer starts no threads in a child of fork; the address
    // sanitizer's thread teardown trips over the redzones of the frames a
    // cancellation unwinds.
    if (ThreadSanitizer || AddressSanitizer) return;
    // On a thread of its own a call may allocate what a thread keeps.
    Say("@ the plain call on a thread of its own");
    const TThreadRun plain = OnThread(TMode::Plain);
    if (plain.Hash != reference) Say("the call on another thread gives other bits");
    const auto made = [&](const TThreadRun& r) {
      return std::to_string(r.Count) + " of " + std::to_string(plain.Count) + " allocations made";
    };
    if (plain.Count > 0) {
      Say("@ an asynchronous cancellation at the first allocation");
      const TThreadRun r = OnThread(TMode::Async);
      if (!r.Cancelled) Say("the asynchronously cancelled thread did not end");
      // Where the call runs the application's code, the cancellation acts
      // there, with the application's own settings: as that code begins.
      const bool atApplication = r.InApplication || (plain.FirstApplication >= 0 && r.Count == plain.FirstApplication);
      if (r.Count != plain.Count && !atApplication)
        Say("an asynchronous cancellation cut the call short: " + made(r));
      again("an asynchronous cancellation");
    }
    Say("@ a deferred cancellation pending as the call starts");
    const TThreadRun r = OnThread(TMode::Deferred);
    if (!r.Cancelled) Say("the thread with a pending cancellation did not end at its next cancellation point");
    if (!r.CameBack && !r.InApplication)
      Say("a pending deferred cancellation acted inside the call (" + made(r) + ")");
    else if (r.CameBack && r.Hash != reference)
      Say("the call with a deferred cancellation pending gave other bits");
    again("a deferred cancellation");
  }

  // The first cancellation of a process loads the unwinder; not inside a call.
  static void WarmUpCancellation() {
    pthread_t t;
    if (pthread_create(&t, nullptr, [](void*) -> void* {
          pthread_cancel(pthread_self());
          pthread_testcancel();
          return nullptr;
        }, nullptr) == 0)
      pthread_join(t, nullptr);
  }
};

void RunCase(const TEntryCase& c) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    Report = fds[1];
    TSweeper{c}.Sweep();
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) != 0;)
    if (got > 0) text.append(buffer, static_cast<size_t>(got));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::string doing = "starting";
  size_t from = 0;
  for (size_t to; (to = text.find('\n', from)) != std::string::npos; from = to + 1) {
    const std::string line = text.substr(from, to - from);
    if (line.rfind("@ ", 0) == 0)
      doing = line.substr(2);
    else
      ADD_FAILURE() << c.Routine << " (" << c.Where << "), " << doing << ": " << line;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    ADD_FAILURE() << c.Routine << " (" << c.Where << "): the process ended during " << doing << " ("
                  << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit code " + std::to_string(WEXITSTATUS(status)))
                  << ")";
}

class TCaseTest : public ::testing::Test {
 public:
  explicit TCaseTest(const TEntryCase* c) : FCase(c) {}
  void TestBody() override { RunCase(*FCase); }

 private:
  const TEntryCase* FCase;
};

}  // namespace qel::test::sweep

int main(int argc, char** argv) {
  using namespace qel::test::sweep;
  if (argc == 2 && std::string(argv[1]) == "--list") {
    std::set<std::string> names;
    for (const TEntryCase& c : Cases()) names.insert(c.Routine);
    for (const std::string& n : names) std::printf("%s\n", n.c_str());
    return 0;
  }
  std::map<std::string, int> seen;
  for (const TEntryCase& c : Cases()) {
    // The routine's name without its argument types (an overload's case is
    // numbered; its file and line say which it is).
    std::string name = c.Routine.rfind("qel::", 0) == 0 ? c.Routine.substr(5) : c.Routine;
    name = name.substr(0, name.find_first_of("(<"));
    for (char& ch : name)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    if (const int k = ++seen[name]; k > 1) name += "_" + std::to_string(k);
    ::testing::RegisterTest("EntrySweep", name.c_str(), nullptr, nullptr, c.Where.substr(0, c.Where.find(':')).c_str(),
                            std::atoi(c.Where.substr(c.Where.find(':') + 1).c_str()),
                            [&c]() -> ::testing::Test* { return new TCaseTest(&c); });
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
