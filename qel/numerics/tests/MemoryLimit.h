// Calls of the library under address-space limits: the address space a
// process maps, scenes in a fresh process of the test program, and a sweep
// of limits over one call.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/tests/MatrixTestUtil.h"

namespace qel::test {

// The address space the process maps now (what RLIMIT_AS counts).
inline int64_t AddressSpace() {
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return int64_t{pages} * sysconf(_SC_PAGESIZE);
}

namespace detail_fresh {

// "<scene> <descriptor>" in a fresh process: the scene it runs and where
// that scene's text goes.
constexpr const char* Mark = "QEL_TEST_IN_FRESH_PROCESS";

// The scenes the running test has asked for, counted from 0.
struct TSceneCount : ::testing::EmptyTestEventListener {
  int Next = 0;
  void OnTestStart(const ::testing::TestInfo&) override { Next = 0; }
};
inline int NextScene() {
  static TSceneCount* const count = [] {
    auto* c = new TSceneCount;
    ::testing::UnitTest::GetInstance()->listeners().Append(c);
    return c;
  }();
  return count->Next++;
}

// The application's OpenBLAS (test programs link it to compare) starts its
// threads as the program loads, and each maps a work buffer of its own when
// it first runs: on a loaded machine after a fresh process's scene began,
// where that buffer takes room the scene measures or limits.  One product
// that every one of them takes part in has them all running first.
inline void SettleApplicationBlas() {
  using TGemm =
      void (*)(int, int, int, int, int, int, double, const double*, int, const double*, int, double, double*, int);
  const auto gemm = reinterpret_cast<TGemm>(dlsym(RTLD_DEFAULT, "cblas_dgemm"));
  if (!gemm) return;
  constexpr int n = 768, ColMajor = 102, NoTrans = 111;
  std::vector<double> a(size_t{n} * n, 1.0), c(size_t{n} * n);
  gemm(ColMajor, NoTrans, NoTrans, n, n, n, 1.0, a.data(), n, a.data(), n, 0.0, c.data(), n);
}

// A fresh process whose test ends without reaching its scene fails.
inline bool Reached = false;
inline const bool Guarded = [] {
  if (std::getenv(Mark))
    std::atexit([] {
      if (!Reached) std::_Exit(126);
    });
  return true;
}();

}  // namespace detail_fresh

// Runs Scene in a fresh process of this program that runs only the current
// test, with one malloc arena, and gives its wait status (Scene's result as
// the exit code; -1 where no process could be had).  A scene under an
// address-space limit runs there: in this process, or a child of fork, a
// block that an earlier test freed or the arena of a thread that one started
// (which grows within the address space it reserved, and takes the requests
// the main arena refuses) can serve a request under any limit.  The current
// test runs in that process up to this call; the scenes it asked for before
// are skipped there (each gives 0), and the application's OpenBLAS threads
// run before the scene starts.  A Scene that takes an int writes to that
// descriptor what Said receives.
template <class F>
int InFreshProcess(F&& Scene, std::string* Said = nullptr) {
  static_cast<void>(detail_fresh::Guarded);
  const int scene = detail_fresh::NextScene();
  if (const char* mark = std::getenv(detail_fresh::Mark)) {
    const char* end = mark + std::strlen(mark);
    int wanted = -1, out = -1;
    const auto [next, ec] = std::from_chars(mark, end, wanted);
    if (ec == std::errc() && next < end) std::from_chars(next + 1, end, out);
    if (scene != wanted) return 0;
    detail_fresh::Reached = true;
    detail_fresh::SettleApplicationBlas();
    int result;
    if constexpr (std::is_invocable_r_v<int, F, int>)
      result = Scene(out);
    else
      result = Scene();
    std::fflush(nullptr);
    std::exit(result);  // static destructors remove what the test made here
  }
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::string tunables = "glibc.malloc.arena_max=1";
  if (const char* t = std::getenv("GLIBC_TUNABLES"); t && *t) tunables = std::string(t) + ":" + tunables;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int out = dup(fds[1]);  // without close-on-exec
    const std::string mark = std::to_string(scene) + " " + std::to_string(out);
    setenv(detail_fresh::Mark, mark.c_str(), 1);
    setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
    for (const char* shard : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"}) unsetenv(shard);
    execl("/proc/self/exe", "test", filter.c_str(), "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;)
    if (n > 0)
      said.append(buf, static_cast<size_t>(n));
    else if (errno != EINTR)
      break;
  close(fds[0]);
  if (Said) *Said = std::move(said);
  int status = -1;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return status;
}

// A hash of the bits of every element (FNV-1a).
inline uint64_t Hash(std::span<const double> x, uint64_t h = 14695981039346656037ull) {
  for (const double v : x) h = (h ^ std::bit_cast<uint64_t>(v)) * 1099511628211ull;
  return h;
}
inline uint64_t Hash(const TMatrix& A, uint64_t h = Hash({})) {
  h = Hash(std::span<const double>(), h ^ (uint64_t(A.NrOfColumns()) << 32 | uint32_t(A.NrOfRows())));
  for (int32_t c = 1; c <= A.NrOfColumns(); ++c) h = Hash(A.Column(c), h);
  return h;
}
inline uint64_t Hash(const TVector& v, uint64_t h = Hash({})) {
  return Hash({v.Data(), static_cast<size_t>(v.NrOfElem())}, h ^ uint64_t(v.NrOfElem()));
}

// One call under a limit: Call runs the routine (false: it gave the failure
// value its header names for a lack of memory), Outputs hashes what it
// computed, after the limit is lifted.
struct TLimitCall {
  std::function<bool()> Call;
  std::function<uint64_t()> Outputs;
};

// A routine's case: Make builds fresh inputs (without a limit) and the call.
struct TLimitCase {
  std::string Name;
  std::function<TLimitCall()> Make;
};

namespace detail_limits {

enum TOutcome : uint8_t { Right, Failed, NoMemory, Wrong, BadAlloc, Other };

inline const char* OutcomeName(TOutcome o) {
  switch (o) {
    case Right:
      return "the right result";
    case Failed:
      return "its failure value";
    case NoMemory:
      return "its memory error";
    case Wrong:
      return "a wrong result";
    case BadAlloc:
      return "std::bad_alloc";
    default:
      return "another exception";
  }
}

// Takes the free blocks of malloc's heap, which would serve small requests
// under any limit: a small request under the limit then has to grow the
// heap, and fails where it is asked for when the room is too small.
inline std::vector<void*> PlugHeap() {
  // The free blocks but the top one, which grows the heap when it is used up.
  const auto inBlocks = [] {
    const struct mallinfo2 m = mallinfo2();
    return m.fordblks - m.keepcost;
  };
  std::vector<void*> plug;
  plug.reserve(1 << 16);
  for (size_t size = 32 << 10; size >= 16;) {
    const size_t before = inBlocks();
    const size_t batch = std::clamp<size_t>(before / size / 2, 1, 64);
    if (before < 4096 || plug.size() + batch > plug.capacity()) break;
    for (size_t i = 0; i < batch; ++i) plug.push_back(std::malloc(size));
    if (inBlocks() + batch * size / 2 > before) size /= 2;  // served by the top: none left of this size
  }
  // And the top block itself.
  for (int i = 0; i < 64 && mallinfo2().keepcost > 256; ++i)
    plug.push_back(std::malloc(std::min<size_t>(mallinfo2().keepcost - 128, 32 << 10)));
  return plug;
}

// One call of Case with Room bytes of address space above what the
// process maps just before it (no limit for Room < 0).
inline TOutcome Step(const TLimitCase& Case, int64_t Room, uint64_t Want, std::string& What) {
  TLimitCall call = Case.Make();
  detail::ReleaseIdleBlasBuffers();
  rlimit was{};
  getrlimit(RLIMIT_AS, &was);
  std::vector<void*> plug;
  if (Room >= 0) {
    plug = PlugHeap();
    rlimit tight = was;
    tight.rlim_cur = static_cast<rlim_t>(AddressSpace() + Room);
    setrlimit(RLIMIT_AS, &tight);
  }
  // What the call raised is looked at once the limit is lifted: reading
  // its message allocates, and under the limit that would throw again.
  TOutcome outcome = Right;
  std::exception_ptr raised;
  try {
    if (!call.Call()) outcome = Failed;
  } catch (...) {
    raised = std::current_exception();
  }
  setrlimit(RLIMIT_AS, &was);
  for (void* p : plug) std::free(p);
  if (raised) {
    try {
      std::rethrow_exception(raised);
    } catch (const Exception& e) {
      outcome = std::string(e.Message()).find("memory") != std::string::npos ? NoMemory : Other;
      What = e.Message();
    } catch (const std::bad_alloc&) {
      outcome = BadAlloc;
    } catch (const std::exception& e) {
      outcome = Other;
      What = e.what();
    } catch (...) {
      outcome = Other;
    }
  }
  if (outcome == Right && Room >= 0 && call.Outputs() != Want) outcome = Wrong;
  return outcome;
}

// The sweep of one case, in the child: "" or what went wrong.
inline std::string SweepCase(const TLimitCase& Case, int64_t MaxRoom) {
  std::string report, what;
  auto tell = [&](int64_t Room, TOutcome o) {
    report = Case.Name + " with " + std::to_string(Room >> 10) + " KB of room: " + OutcomeName(o);
    if (!what.empty()) report += " (" + what + ")";
  };
  uint64_t want = 0;
  try {
    TLimitCall call = Case.Make();
    if (!call.Call()) return Case.Name + " failed without a limit";
    want = call.Outputs();
  } catch (const std::exception& e) {
    return Case.Name + " without a limit: " + e.what();
  }
  // The least room that gives the right result.
  int64_t need = 4096;
  while (report.empty()) {
    what.clear();
    const TOutcome o = Step(Case, need, want, what);
    if (o == Right) break;
    if (o != Failed && o != NoMemory) tell(need, o);
    if (need > MaxRoom) report = Case.Name + ": no right result with " + std::to_string(need >> 20) + " MB";
    need *= 2;
  }
  std::vector<int64_t> rooms;
  for (int64_t r = 0; r < std::min<int64_t>(need, 64 << 10); r += 8192) rooms.push_back(r);
  for (int64_t r = 64 << 10; r < need; r *= 2) rooms.push_back(r);
  for (int i = 1; i <= 16; ++i) rooms.push_back(need * i / 16);
  for (const int64_t room : rooms) {
    if (!report.empty()) break;
    what.clear();
    const TOutcome o = Step(Case, room, want, what);
    if (o != Right && o != Failed && o != NoMemory) tell(room, o);
  }
  return report;
}

}  // namespace detail_limits

// Runs the cases one after the other in a fresh process (InFreshProcess):
// each once without a limit (the reference), then under limits from what
// the process maps up to the room the call needs (the least room found to
// give the right result, at most MaxRoom): every 8 KB up to 64 KB, then
// doubled, and 16 steps across, so that each allocation of the call is, at
// some limit, the one that fails.  malloc serves every block of 64 KB and
// more from its own mapping and grows its heap by what a request needs, its
// one arena's free blocks are taken before each call (PlugHeap), and no
// arena of another thread takes what that one refuses, so a block that
// cannot be had fails where it is asked for.  Every call must give the right
// result, its failure value or raise a qel::Exception about memory.
// Returns what went wrong, one line per case that failed.
inline std::vector<std::string> SweepLimits(const std::vector<TLimitCase>& Cases, int64_t MaxRoom = int64_t{1} << 30) {
  std::string got;
  const int status = InFreshProcess(
      [&](int Out) {
        mallopt(M_MMAP_THRESHOLD, 64 << 10);
        mallopt(M_TOP_PAD, 0);
        for (const TLimitCase& c : Cases) {
          std::string report;
          try {
            report = detail_limits::SweepCase(c, MaxRoom) + "\n";
          } catch (const std::exception& e) {
            report = c.Name + ": " + e.what() + " outside the limited call\n";
          }
          if (write(Out, report.data(), report.size()) != static_cast<ssize_t>(report.size())) return 3;
        }
        return 0;
      },
      &got);
  std::vector<std::string> failures;
  size_t count = 0;
  for (size_t a = 0, b; (b = got.find('\n', a)) != std::string::npos; a = b + 1, ++count)
    if (b > a) failures.push_back(got.substr(a, b - a));
  if (status < 0)
    failures.push_back("no fresh process");
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || count != Cases.size())
    failures.push_back("the sweep's process ended (status " + std::to_string(status) + ") after " +
                       std::to_string(count) + " of " + std::to_string(Cases.size()) + " cases");
  return failures;
}

// A case on a fresh fixture Fix (made without the limit, then Prepare):
// Call runs the routine (false: its failure value for a lack of memory),
// Fix::Hash() gives its outputs.
template <class Fix>
TLimitCase FixtureCase(std::string Name, std::function<bool(Fix&)> Call, std::function<void(Fix&)> Prepare = {}) {
  return {std::move(Name), [Call, Prepare] {
            auto f = std::make_shared<Fix>();
            if (Prepare) Prepare(*f);
            return TLimitCall{[f, Call] { return Call(*f); }, [f] { return f->Hash(); }};
          }};
}

// SweepLimits of the cases, each failure a failure of the test.
inline void ExpectEveryLimitHandled(const std::vector<TLimitCase>& Cases) {
  if (AddressSanitizer || ThreadSanitizer) GTEST_SKIP() << "the sanitizers reserve address space of their own";
  for (const std::string& failure : SweepLimits(Cases)) ADD_FAILURE() << failure;
}

}  // namespace qel::test
