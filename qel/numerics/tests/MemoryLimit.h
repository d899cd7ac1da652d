// Calls of the library under address-space limits: the address space a
// process maps, and a sweep of limits over one call in a child of fork.
#pragma once

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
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

// Runs Scene in a fresh process of this program that runs only the current
// test, with one malloc arena, and gives its wait status (Scene's result as
// the exit code).  A scene under an address-space limit that must see a
// request refused runs there: in this process, or a child of fork, a block
// that an earlier test freed or the arena of a thread that one started
// (which grows within the address space it reserved) can serve the request
// under any limit.  The current test runs in that process up to this call.
template <class F>
int InFreshProcess(F&& Scene) {
  constexpr const char* Mark = "QEL_TEST_IN_FRESH_PROCESS";
  if (std::getenv(Mark)) std::_Exit(Scene());
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    setenv(Mark, "1", 1);
    setenv("GLIBC_TUNABLES", "glibc.malloc.arena_max=1", 1);
    execl("/proc/self/exe", "test", filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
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

// Runs the cases one after the other in a child of fork: each once without
// a limit (the reference), then under limits from what the child maps up
// to the room the call needs (the least room found to give the right
// result, at most MaxRoom): every 8 KB up to 64 KB, then doubled, and 16
// steps across, so that each allocation of the call is, at some limit, the
// one that fails.  malloc serves every block of 64 KB and more from its
// own mapping and grows its heap by what a request needs, and the heap's
// free blocks are taken before each call (PlugHeap), so a block that cannot
// be had fails where it is asked for.  Every call must give the right
// result, its failure value or raise a qel::Exception about memory.
// Returns what went wrong, one line per case that failed.
inline std::vector<std::string> SweepLimits(const std::vector<TLimitCase>& Cases, int64_t MaxRoom = int64_t{1} << 30) {
  int fds[2];
  if (pipe(fds) != 0) return {"no pipe"};
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    mallopt(M_MMAP_THRESHOLD, 64 << 10);
    mallopt(M_TOP_PAD, 0);
    for (const TLimitCase& c : Cases) {
      std::string report;
      try {
        report = detail_limits::SweepCase(c, MaxRoom) + "\n";
      } catch (const std::exception& e) {
        report = c.Name + ": " + e.what() + " outside the limited call\n";
      }
      if (write(fds[1], report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(3);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  std::vector<std::string> failures;
  size_t count = 0;
  for (size_t a = 0, b; (b = got.find('\n', a)) != std::string::npos; a = b + 1, ++count)
    if (b > a) failures.push_back(got.substr(a, b - a));
  int status = -1;
  if (child < 0 || waitpid(child, &status, 0) != child)
    failures.push_back("no child");
  else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || count != Cases.size())
    failures.push_back("the child ended (status " + std::to_string(status) + ") after " + std::to_string(count) +
                       " of " + std::to_string(Cases.size()) + " cases");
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
