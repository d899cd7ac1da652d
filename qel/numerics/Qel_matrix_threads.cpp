// The library's one pool of worker threads and the limits on the threads a
// call takes (detail/Threads.h).
#include "qel/numerics/detail/Threads.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/detail/Progress.h"
#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Matrix.h"

namespace qel::detail {

TCallContext& CallContext() {
  thread_local TCallContext context;
  return context;
}

namespace {

// Routines that cleared an abort at their entry, all told.  A clear counts
// before it clears, one clearer at a time: a watch that reads the count
// before the bump sees the flag set until the count changes (the abort was
// pending for it), and one that reads it after the bump never sees the
// count change for that clear.
std::atomic<uint32_t> ClearedAborts{0};
std::atomic_flag Clearing = ATOMIC_FLAG_INIT;
std::atomic<void (*)()> ClearHook{nullptr};

TCallContext Watching(bool ClearFirst) {
  if (ClearFirst && AbortMathProc.load()) {
    while (Clearing.test_and_set(std::memory_order_acquire)) sched_yield();
    if (AbortMathProc.load()) {
      ClearedAborts.fetch_add(1);
      if (const auto hook = ClearHook.load()) hook();
      AbortMathProc.store(false);
    }
    Clearing.clear(std::memory_order_release);
  }
  TCallContext context = CallContext();
  context.AbortWatched = true;
  context.AbortsCleared = ClearedAborts.load();
  return context;
}

// MathFeedBackProc as the application's own code, for every report.
const bool FeedBackRunnerSet = (SetFeedBackRunner([](double StateCnt) {
                                  const TApplicationCall outside;
                                  MathFeedBackProc(StateCnt);
                                }),
                                true);

}  // namespace

TCallWatch::TCallWatch(bool ClearFirst) {
  if (!CallContext().AbortWatched) FWatch.emplace(Watching(ClearFirst));
}

void SetAbortClearHook(void (*Hook)()) { ClearHook.store(Hook); }

bool Aborted() {
  if (AbortMathProc.load(std::memory_order_relaxed)) return true;
  const TCallContext& context = CallContext();
  return context.AbortWatched && ClearedAborts.load(std::memory_order_relaxed) != context.AbortsCleared;
}

// ---- the limits ---------------------------------------------------------------------------

namespace {

std::atomic<int32_t> ProcessorOverride{0};
std::atomic<int32_t> Forced{0};
// The longest a helper stays awake for a routine's next call (2 ms; tests
// change it).
std::atomic<int64_t> LingerMicroseconds{2000};

// Routines that keep their helpers awake between calls (TKeepHelpersAwake),
// and the helpers awake for them now (the machine counts them as running).
std::atomic<int32_t> OpenRoutines{0}, LingeringHelpers{0};
// This thread's share of OpenRoutines, whatever the context (a callback's
// is not the routine's around it).
thread_local int32_t RoutinesHere = 0;

// The count the application gave OpenBLAS: the library's own BLAS is a
// private copy, so the application's is looked up by name (a copy loaded
// privately, as by a Python module, is not seen), else the environment
// OpenBLAS itself reads.  0: none given.
int32_t ApplicationThreads() {
  using TGet = int (*)();
  static std::atomic<TGet> get{nullptr};
  TGet f = get.load(std::memory_order_relaxed);
  if (!f) {
    f = reinterpret_cast<TGet>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
    if (f) get.store(f, std::memory_order_relaxed);
  }
  if (f) return std::max(f(), 1);
  static const int32_t environment = [] {
    for (const char* name : {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"}) {
      const char* v = std::getenv(name);
      int32_t n = 0;
      if (v && std::from_chars(v, v + std::strlen(v), n).ec == std::errc() && n > 0) return n;
    }
    return 0;
  }();
  return environment;
}

// The first bytes of a small file (of /proc or /sys) into Text; their count,
// 0 when it cannot be read.
size_t ReadSmallFile(const char* Path, char* Text, size_t Size) {
  const TNoCancel quiet;
  const int fd = ::open(Path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t got = ::read(fd, Text, Size);
  ::close(fd);
  return got > 0 ? static_cast<size_t>(got) : 0;
}
std::string ReadSmallFile(const std::string& Path) {
  char text[4096];
  return std::string(text, ReadSmallFile(Path.c_str(), text, sizeof text));
}

int64_t CoarseNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// The CPUs of the quota, refreshed at most once a second (0: none).  Never
// throws (the pool asks while it closes a call): the last value stays when
// the files cannot be read for lack of memory.
double QuotaCpus() {
  static std::atomic<int64_t> due{std::numeric_limits<int64_t>::min()};
  static std::atomic<double> cpus{0};
  if (const int64_t now = CoarseNanoseconds(); now >= due.load(std::memory_order_relaxed)) try {
      cpus.store(CgroupCpuLimit(ReadSmallFile("/proc/self/cgroup"), "/sys/fs/cgroup"), std::memory_order_relaxed);
      due.store(now + 1000000000, std::memory_order_relaxed);
    } catch (const std::bad_alloc&) {
    }
  return cpus.load(std::memory_order_relaxed);
}

// Tests: what stands in for /proc/loadavg's runnable threads and the
// coarse clock (SetMachineReading).
std::atomic<int32_t (*)()> RunnableReading{nullptr};
std::atomic<int64_t (*)()> ClockReading{nullptr};
// When the machine is read next, on the coarse clock.
std::atomic<int64_t> MachineDue{std::numeric_limits<int64_t>::min()};

// The runnable threads of the whole machine now (/proc/loadavg's "running"
// of "running/total": the kernel's count at the moment of the read, not an
// average; the reader among them), 0 when unknown.
int32_t RunnableNow() {
  if (const auto reading = RunnableReading.load()) return reading();
  char text[256];
  const char *p = text, *end = p + ReadSmallFile("/proc/loadavg", text, sizeof text);
  for (int spaces = 0; p < end && spaces < 3; ++p) spaces += *p == ' ';
  int32_t running = 0;
  std::from_chars(p, end, running);
  return running;
}

// What the machine does, read at most once a tick of the coarse clock (1 to
// 4 ms; each a file a call would read otherwise, 5 us on a virtual
// machine): the threads that run other work (-1 when unknown) and the
// processors online.  Other work is every runnable thread but the reader
// and the pool's helpers that wait awake for a routine's next call, counted
// as the count is read: they give their processors to whoever wants them,
// and their number changes from one call to the next (taken away later
// from a count read before they woke, they made a machine full of other
// work look idle).
struct TMachine {
  int32_t Others = -1, Online = 1;
};
TMachine Machine() {
  static std::atomic<int32_t> others{-1}, online{1};
  const auto clock = ClockReading.load();
  if (const int64_t now = clock ? clock() : CoarseNanoseconds(); now >= MachineDue.load(std::memory_order_relaxed)) {
    MachineDue.store(now + 1000000, std::memory_order_relaxed);
    // Those that began or stopped waiting during the read may or may not
    // be in the count: the fewer are taken away (a count too high costs
    // threads, one too low would put helpers beside other work).
    const int32_t before = LingeringHelpers.load();
    const int32_t runnable = RunnableNow();
    const int32_t awake = std::min(before, LingeringHelpers.load());
    others.store(runnable > 0 ? std::max(runnable - awake - 1, 0) : -1, std::memory_order_relaxed);
    online.store(static_cast<int32_t>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L)), std::memory_order_relaxed);
  }
  return {others.load(std::memory_order_relaxed), online.load(std::memory_order_relaxed)};
}

// The threads of this process (/proc/self/stat's 20th field), read at most
// once a tick.
int32_t OwnThreads() {
  static std::atomic<int64_t> due{std::numeric_limits<int64_t>::min()};
  static std::atomic<int32_t> own{0};
  if (const int64_t now = CoarseNanoseconds(); now >= due.load(std::memory_order_relaxed)) {
    due.store(now + 1000000, std::memory_order_relaxed);
    // After the name in parentheses, which may hold any character but the
    // last ')'.
    char text[1024];
    const size_t got = ReadSmallFile("/proc/self/stat", text, sizeof text);
    const std::string_view stat(text, got);
    int32_t threads = 0;
    if (const size_t name = stat.rfind(')'); name != std::string_view::npos) {
      const char *p = text + name + 1, *end = text + got;
      for (int spaces = 0; p < end && spaces < 18; ++p) spaces += *p == ' ';
      std::from_chars(p, end, threads);
    }
    own.store(threads, std::memory_order_relaxed);
  }
  return own.load(std::memory_order_relaxed);
}

// Work that keeps a thread busy for 3-5 ms, about a time slice of a busy
// machine: a thread held up for a slice still pays for itself.
constexpr double LoadedThreadFlops = 1e8;

// The calling thread's processors.
struct TCallerCpus {
  cpu_set_t Set;
  bool Known = false;
  int32_t Count = 0;
  void Load() {
    Known = sched_getaffinity(0, sizeof Set, &Set) == 0;
    Count = Known ? std::max(CPU_COUNT(&Set), 1) : ProcessorCount();
  }
};

// The processors a thread allowed Allowed of them may use: at most
// ProcessorCount() and the CPUs of the quota (at least 1).
int32_t UsableCpus(int32_t Allowed) {
  int32_t usable = std::min(ProcessorCount(), Allowed);
  if (const double quota = QuotaCpus(); quota > 0) usable = std::min(usable, static_cast<int32_t>(std::ceil(quota)));
  return std::max(usable, 1);
}

// IdleHelpers for a thread allowed Allowed processors (0: unknown).
int32_t KeepIdle(int32_t Allowed) {
  int32_t keep = 2 * UsableCpus(Allowed > 0 ? Allowed : ProcessorCount());
  // Under a limit of the user's threads, idle helpers take at most half the
  // room the process leaves below it: the application's own threads may
  // need the rest.
  rlimit threads{};
  if (getrlimit(RLIMIT_NPROC, &threads) == 0 && threads.rlim_cur != RLIM_INFINITY) {
    const auto limit = static_cast<int64_t>(std::min<rlim_t>(threads.rlim_cur, std::numeric_limits<int32_t>::max()));
    keep = static_cast<int32_t>(std::clamp<int64_t>((limit - OwnThreads()) / 2, 0, keep));
  }
  return keep;
}

int32_t Limit(const TCallerCpus& Cpus) {
  if (CallContext().InTile) return 1;
  int32_t limit = UsableCpus(Cpus.Count);
  if (const int32_t app = ApplicationThreads(); app > 0) limit = std::min(limit, app);
  return limit;
}

// Helpers beyond the machine's count that came to the latest calls offered
// them: threads that yield their processor at once (the application's
// OpenBLAS threads spin so for a while after its calls) count as other
// work, yet leave the processor to a helper as soon as it comes.
std::atomic<int32_t> ExtraHelpers{0};

// The threads for a call of Flops: as many as the limit allows while the
// machine has idle processors; on a busy one, a thread for each processor
// left idle, and more only as far as each brings LoadedThreadFlops of work,
// and the extras that came to the latest calls.  With Counted (a call whose
// caller takes back the tiles of helpers that do not come), one helper more
// on trial, and *Counted the threads the count gave (0: no trial).
int32_t ThreadsFor(double Flops, const TCallerCpus& Cpus, int32_t* Counted = nullptr) {
  if (CallContext().InTile) return 1;
  if (const int32_t forced = Forced.load(std::memory_order_relaxed); forced > 0) return forced;
  // A helper woken for less than 1e6 flops (50 to 100 us of work) costs
  // more than it brings.
  const auto cap = static_cast<int32_t>(std::min<double>(Limit(Cpus), std::max(1.0, Flops / 1e6)));
  if (cap <= 1) return 1;
  // A thread for each processor other work leaves (the caller's among
  // them).
  const TMachine machine = Machine();
  if (machine.Others < 0) return cap;
  const auto worth = static_cast<int32_t>(std::min(Flops / LoadedThreadFlops, 1e6));
  const int32_t counted = std::clamp(std::max(machine.Online - machine.Others, worth), 1, cap);
  if (counted == cap) return cap;
  const int32_t extra = ExtraHelpers.load(std::memory_order_relaxed);
  if (!Counted) return std::min(cap, counted + extra);
  *Counted = counted;
  return std::min(cap, counted + extra + 1);
}

// After a call with helpers on trial: of its Threads (the caller and the
// helpers offered) Came had come when the caller closed it, and the count
// gave Counted.  All came: the extras stay, and one more goes on trial
// next time; else as many beyond the count as came.
void TrialOutcome(int32_t Counted, int32_t Threads, int32_t Came) {
  if (Counted <= 0 || Threads <= Counted) return;  // none on trial
  ExtraHelpers.store(std::max((Came == Threads ? Threads : Came) - Counted, 0), std::memory_order_relaxed);
}

}  // namespace

int32_t ProcessorCount() {
  const int32_t n = ProcessorOverride.load();
  if (n > 0) return n;
  static const auto machine = static_cast<int32_t>(std::max(std::thread::hardware_concurrency(), 1u));
  return machine;
}

void SetProcessorCount(int32_t Count) { ProcessorOverride.store(std::max(Count, 0)); }

void ForceThreads(int32_t Count) { Forced.store(std::max(Count, 0)); }

void SetMachineReading(int32_t (*Runnable)(), int64_t (*Clock)()) {
  RunnableReading.store(Runnable);
  ClockReading.store(Clock);
  MachineDue.store(std::numeric_limits<int64_t>::min());
  ExtraHelpers.store(0);
}

void SetLingerLimit(int64_t Microseconds) { LingerMicroseconds.store(Microseconds > 0 ? Microseconds : 2000); }

int32_t ThreadLimit() {
  TCallerCpus cpus;
  cpus.Load();
  return Limit(cpus);
}

int32_t ThreadsForWork(double Flops) {
  TCallerCpus cpus;
  cpus.Load();
  return ThreadsFor(Flops, cpus);
}

double CgroupCpuLimit(const std::string& SelfCgroup, const std::string& Mount) {
  double best = 0;
  auto take = [&](double quota, double period) {
    if (quota > 0 && period > 0 && (best == 0 || quota / period < best)) best = quota / period;
  };
  auto number = [](const std::string& s, double& x) {
    const char *p = s.data(), *end = p + s.size();
    while (p < end && *p == ' ') ++p;
    return std::from_chars(p, end, x).ec == std::errc();
  };
  // Dir and every folder above it up to Root.
  auto walk = [](std::string Dir, const std::string& Root, const auto& Visit) {
    for (;;) {
      Visit(Dir);
      if (Dir.size() <= Root.size()) break;
      Dir.erase(Dir.rfind('/'));
    }
  };
  std::istringstream lines(SelfCgroup);
  for (std::string line; std::getline(lines, line);) {
    const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    std::string path = line.substr(b + 1);
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path.find("..") != std::string::npos) continue;
    if (controllers.empty()) {  // v2: "0::/path"
      walk(Mount + path, Mount, [&](const std::string& dir) {
        std::istringstream max(ReadSmallFile(dir + "/cpu.max"));
        std::string quota, period;
        double q = 0, p = 0;
        if (max >> quota >> period && quota != "max" && number(quota, q) && number(period, p)) take(q, p);
      });
      continue;
    }
    bool cpu = false;
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) cpu = cpu || name == "cpu";
    if (!cpu) continue;
    for (const char* hierarchy : {"/cpu,cpuacct", "/cpu", "/cpuacct,cpu"}) {
      const std::string root = Mount + hierarchy;
      walk(root + path, root, [&](const std::string& dir) {
        double q = 0, p = 0;
        if (number(ReadSmallFile(dir + "/cpu.cfs_quota_us"), q) && number(ReadSmallFile(dir + "/cpu.cfs_period_us"), p))
          take(q, p);
      });
    }
  }
  return best;
}

int32_t Pieces(int64_t n, double Flops, int64_t Min) {
  constexpr int64_t MaxPieces = 64;
  if (n <= 0 || CallContext().InTile || !(Flops > TileFlops)) return 1;
  const auto want = static_cast<int64_t>(std::min(Flops / TileFlops, double{MaxPieces}));
  return static_cast<int32_t>(std::clamp(want, int64_t{1}, std::max(n / std::max(Min, int64_t{1}), int64_t{1})));
}

int64_t PieceEdge(int64_t n, int32_t Pieces, int32_t i) {
  if (i >= Pieces) return n;
  return std::min(n, (n * i / Pieces) / 8 * 8);
}

// ---- the pool ----------------------------------------------------------------------------

namespace {

std::atomic<void (*)()> HelperArrivalHook{nullptr};

// Never destroyed: a helper may still read it while the process exits.
std::function<void(int32_t)>& WorkerItemHook() {
  static auto* hook = new std::function<void(int32_t)>;
  return *hook;
}

constexpr int32_t MaxHelpers = 256;

// The floating-point environment a call's tiles compute in: the caller's
// rounding mode and, on x86, its MXCSR but for the exception flags (FTZ,
// DAZ, the rounding and the exception masks).
struct TFloatEnv {
  int Round = fegetround();
#if defined(__x86_64__) || defined(__i386__)
  static constexpr unsigned Flags = 0x3f;
  unsigned Control = _mm_getcsr() & ~Flags;
#endif
  void Apply() const {
    if (fegetround() != Round) fesetround(Round);
#if defined(__x86_64__) || defined(__i386__)
    const unsigned now = _mm_getcsr();
    if ((now & ~Flags) != Control) _mm_setcsr(Control | (now & Flags));
#endif
  }
};

struct THelper;

// A helper given to a call, with the ticket of that offer.
struct TGiven {
  THelper* Helper;
  uint64_t Ticket;
};

// A call served by the pool.
struct TJob {
  TJob(TFunctionRef<void(int32_t)> W, int32_t T) : Work(W), Tiles(T), Context(CallContext()) {}
  const TFunctionRef<void(int32_t)> Work;
  const int32_t Tiles;
  const TCallContext Context;                   // the caller's
  const TFloatEnv Float;                        // the caller's
  const cpu_set_t* Cpus = nullptr;              // where the caller may run
  TFunctionRef<double(int32_t)> Progress;       // RunWorkerPool's, added to ProcStat
  bool ItemHook = false;                        // RunWorkerPool: WorkerItemHook before each item
  bool OnTheCopy = false;                       // the tiles compute on the BLAS copy
  bool KeepAwake = Context.KeepingHelpers > 0;  // its helpers stay awake for the caller's next call
  std::atomic<int32_t> Next{0};                 // the next tile to hand out; Tiles and beyond: none left
  std::atomic<int32_t> Ended{0};                // tiles ended
  std::mutex Lock;                              // the call's own: the failure
  std::exception_ptr Failure;
  TGiven Given[MaxHelpers];  // the helpers given to the call (its caller's alone)
  int32_t GivenCount = 0;
  std::atomic<bool> Paused{false};  // fork: no helper takes a further tile
  TJob* Outer = nullptr;            // the caller's call opened before this one
  int32_t Counted = 0;              // with helpers on trial: the threads the machine's count gave
};

// The calls this thread has open, the last opened first.
thread_local TJob* OpenJobs = nullptr;

// Bumped in a child of fork: the helpers of older pools are the parent's.
uint32_t PoolGeneration = 0;

// A helper's state: the ticket of its latest offer (each offer a new one,
// never reused) and two flags.  A helper touches a call only in its own
// state's Inside, entered from Offered of that ticket and left for good
// (its buffer of the BLAS copy given back first); the caller withdraws an
// offer from Offered alone, and waits only while the helper is Inside.  A
// helper that has not come (asleep, or waiting for a processor that other
// work holds) is no reason to wait: its tiles are the caller's to take, and
// once withdrawn it can never enter the call.
constexpr uint64_t Inside = 1, Offered = 2;
constexpr uint64_t StateOf(uint64_t Ticket, uint64_t Flags) { return Ticket << 2 | Flags; }

// A thread of the pool.  Never freed (a caller may still look at its state
// after the thread ended); an ended helper's is started again.
struct THelper {
  std::condition_variable Wake;  // a sleeping helper waits here, with the pool's lock
  std::atomic<uint64_t> State{0};
  std::atomic<TJob*> Job{nullptr};  // the call of the latest offer
  uint64_t Tickets = 0;             // under the pool's lock: the offers made so far
  std::atomic<bool> Retire{false};  // end, being one idle helper too many
  bool Lingering = false;           // under the pool's lock: awake for a routine's next call, not sleeping
  THelper* Next = nullptr;          // under the pool's lock: the next idle (or ended) helper
  cpu_set_t Cpus;                   // the processors it runs on
  uint32_t Generation = 0;
  THelper* All = nullptr;  // the helper made before it (AllHelpers)
};

// Every helper ever made, the last first: a child of fork starts its own
// threads on the parent's, which stay reachable there.
THelper* AllHelpers = nullptr;

// Callers asleep until a helper leaves a call, and what wakes them.
std::atomic<int32_t> Sleepers{0};
void HelperLeft();

// Leaves the remaining tiles of Job untaken.
void Stop(TJob& Job) { Job.Next.store(Job.Tiles, std::memory_order_relaxed); }

// Records the exception being handled as Job's failure (the first one
// counts) and stops the call.
void Fail(TJob& Job) {
  const std::lock_guard lock(Job.Lock);
  if (!Job.Failure) Job.Failure = std::current_exception();
  Stop(Job);
}

// A helper's entry into the call of an offer: Enter() is false once the
// caller has withdrawn the offer (nothing of the call may be touched then);
// Quit() leaves for good, after which the helper touches the call no more.
class THelperVisit {
 public:
  THelperVisit(THelper& Self, uint64_t Ticket) : FSelf(Self), FTicket(Ticket) {}
  bool Enter() {
    uint64_t offered = StateOf(FTicket, Offered);
    return FSelf.State.compare_exchange_strong(offered, StateOf(FTicket, Offered | Inside));
  }
  void Quit() {
    FSelf.State.store(StateOf(FTicket, 0));
    HelperLeft();
  }

 private:
  THelper& FSelf;
  const uint64_t FTicket;
};

// Runs tile T of Job with the caller's context; a tile that throws records
// the failure and stops the call.  Throws only a forced unwind (pthread_exit
// from a callback), the call stopped.
QEL_PASSES_FORCED_UNWIND void RunTile(TJob& Job, int32_t T) {
  TCallContext tile = Job.Context;
  tile.InTile = true;
  try {
    {
      const TContextScope inTile(tile);
      if (Job.ItemHook && WorkerItemHook()) WorkerItemHook()(T);
      Job.Work(T);
    }
    if (Job.Progress) ProcStat.fetch_add(Job.Progress(T));
  } catch (const abi::__forced_unwind&) {
    Stop(Job);
    throw;
  } catch (...) {
    Fail(Job);
  }
  Job.Ended.fetch_add(1, std::memory_order_relaxed);
}

// Takes tiles of Job on the calling thread until none is left; After (after
// each, in the caller's own context) as in RunTiles: returning false stops
// the call, throwing records the failure.  Throws only a forced unwind.
QEL_PASSES_FORCED_UNWIND void TakeTiles(TJob& Job, TFunctionRef<bool(int32_t)> After = nullptr) {
  for (;;) {
    const int32_t t = Job.Next.fetch_add(1, std::memory_order_relaxed);
    if (t >= Job.Tiles) return;
    RunTile(Job, t);
    if (After) try {
        if (!After(Job.Ended.load(std::memory_order_relaxed))) Stop(Job);
      } catch (const abi::__forced_unwind&) {
        Stop(Job);
        throw;
      } catch (...) {
        Fail(Job);
      }
  }
}

// A helper's tiles of Job until none is left or a fork pauses the call.
// Throws only a forced unwind.
QEL_PASSES_FORCED_UNWIND void HelperTiles(TJob& Job) {
  for (;;) {
    const int32_t t = Job.Paused.load() ? Job.Tiles : Job.Next.fetch_add(1, std::memory_order_relaxed);
    if (t >= Job.Tiles) return;
    RunTile(Job, t);
  }
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

class TPool {
 public:
  static TPool& Get() {
    // Never destroyed: its helpers may still sleep when the process exits.
    static TPool* pool = [] {
      // Fork handlers run the last registered first: the pool's lets the
      // running tiles of the forking thread's calls end, which may still
      // want the scratch blocks' lock.
      ScratchForkHandlers();
      pthread_atfork(BeforeFork, [] { AfterFork(false); }, [] { AfterFork(true); });
      return new TPool;
    }();
    return *pool;
  }

  // Gives Job up to Count helpers (idle ones first, new ones when none is
  // idle) and wakes those that sleep; returns how many it got.
  int32_t Open(TJob& Job, int32_t Count) {
    THelper* asleep[MaxHelpers];
    int32_t sleepers = 0;
    Count = std::min(Count, MaxHelpers);
    {
      const std::lock_guard lock(FLock);
      while (Job.GivenCount < Count) {
        THelper* h = FIdle;
        if (h) {
          FIdle = h->Next;
          --FIdleCount;
        } else if (!(h = Start())) {
          break;
        }
        ++FGiven;
        const uint64_t ticket = ++h->Tickets;
        h->Job.store(&Job, std::memory_order_relaxed);
        h->State.store(StateOf(ticket, Offered), std::memory_order_release);
        Job.Given[Job.GivenCount++] = {h, ticket};
        if (!h->Lingering) asleep[sleepers++] = h;
      }
    }
    for (int32_t i = 0; i < sleepers; ++i) asleep[i]->Wake.notify_one();
    return Job.GivenCount;
  }

  // Closes Job (its tiles all taken or stopped): withdraws the offers of
  // the helpers that have not entered it, waits for those in it to leave
  // (awake a little, then asleep), and makes every helper given to it idle
  // again, or ends it where enough helpers are idle.
  void Close(TJob& Job) {
    int32_t came = 0;
    for (int32_t i = 0; i < Job.GivenCount; ++i) {
      THelper& h = *Job.Given[i].Helper;
      const uint64_t offered = StateOf(Job.Given[i].Ticket, Offered), inside = offered | Inside;
      uint64_t now = offered;
      while (!h.State.compare_exchange_strong(now, StateOf(Job.Given[i].Ticket, 0)) && now == inside) {
        WaitOutside(h, inside);
        now = offered;
      }
      came += now != offered;
    }
    TrialOutcome(Job.Counted, Job.GivenCount + 1, came + 1);
    const int32_t keep = KeepIdle(Job.Cpus ? CPU_COUNT(Job.Cpus) : 0);
    const std::lock_guard lock(FLock);
    for (int32_t i = 0; i < Job.GivenCount; ++i) {
      THelper* h = Job.Given[i].Helper;
      --FGiven;
      if (h->Generation != PoolGeneration) continue;  // a child of fork: not its helper
      if (FIdleCount < keep) {
        PutIdle(h);
      } else {
        ++FEnding;
        h->Retire.store(true, std::memory_order_release);
        h->Wake.notify_one();
      }
    }
    Job.GivenCount = 0;
    FLeft.notify_all();
  }

  // Waits until every helper given to Job has left it for good (or at
  // most Wait when Briefly); true when they have.
  bool WaitLeft(TJob& Job, bool Briefly, std::chrono::milliseconds Wait) {
    const auto left = [&] {
      for (int32_t i = 0; i < Job.GivenCount; ++i) {
        const uint64_t s = Job.Given[i].Helper->State.load();
        if (s >> 2 == Job.Given[i].Ticket && (s & Offered)) return false;
      }
      return true;
    };
    if (left() || (Briefly && Wait.count() == 0)) return left();
    Sleepers.fetch_add(1);
    std::unique_lock lock(FLock);
    if (Briefly) {
      FLeft.wait_for(lock, Wait, left);
    } else {
      FLeft.wait(lock, left);
    }
    Sleepers.fetch_sub(1);
    return left();
  }

  // Settled: once the helpers told to end have ended and those given to
  // calls are back.
  TPoolHelpers Helpers(bool Settled) {
    std::unique_lock lock(FLock);
    if (Settled) FLeft.wait(lock, [&] { return FEnding == 0 && FGiven == 0; });
    int32_t serving = 0;
    for (const THelper* h = AllHelpers; h; h = h->All)
      serving += h->Generation == PoolGeneration && (h->State.load() & Inside) != 0;
    return {FHelpers, FIdleCount, OpenRoutines.load(), FGiven, serving, FEnding};
  }

  void NotifyLeft() {
    const std::lock_guard lock(FLock);
    FLeft.notify_all();
  }

 private:
  TPool() = default;

  // Until h's state is no longer Inside: awake for 100 us (the last tiles
  // end soon, and a thread that sleeps may wake late on a virtual machine
  // whose idle processors halt), then asleep.
  void WaitOutside(THelper& h, uint64_t Inside) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    for (int32_t i = 0; h.State.load(std::memory_order_acquire) == Inside; ++i) {
      if (i % 64 == 63 && std::chrono::steady_clock::now() > until) {
        Sleepers.fetch_add(1);
        {
          std::unique_lock lock(FLock);
          FLeft.wait(lock, [&] { return h.State.load() != Inside; });
        }
        Sleepers.fetch_sub(1);
        return;
      }
      CpuRelax();
    }
  }

  // fork from a thread with calls open (a progress callback's): their
  // helpers end the tiles they run and take no more, so that the child
  // finds every tile either ended or not begun.
  static void BeforeFork() {
    for (TJob* job = OpenJobs; job; job = job->Outer) job->Paused.store(true);
    for (TJob* job = OpenJobs; job; job = job->Outer)
      for (int32_t i = 0; i < job->GivenCount; ++i) {
        const uint64_t inside = StateOf(job->Given[i].Ticket, Offered | Inside);
        while (job->Given[i].Helper->State.load() == inside) sched_yield();
      }
    Get().FLock.lock();
  }

  static void AfterFork(bool Child) {
    if (!Child) {
      Get().FLock.unlock();
    } else {
      // None of the helpers is the child's: it starts afresh, with only the
      // forking thread's routines open, and finishes that thread's calls
      // alone.
      ++PoolGeneration;
      Get().FLock.unlock();  // the forking thread's own, taken before the fork
      new (&Get()) TPool;
      for (THelper* h = AllHelpers; h; h = h->All) {
        new (&h->Wake) std::condition_variable;  // its waiter was a thread of the parent
        h->State.store(StateOf(h->Tickets, 0));
        h->Next = Get().FEnded;
        Get().FEnded = h;
      }
      Sleepers.store(0);
      LingeringHelpers.store(0);
      OpenRoutines.store(RoutinesHere);
      Clearing.clear();  // a clearer of the parent may have held it
      for (TJob* job = OpenJobs; job; job = job->Outer) job->GivenCount = 0;
    }
    for (TJob* job = OpenJobs; job; job = job->Outer) job->Paused.store(false);
  }

  void PutIdle(THelper* h) {
    h->Next = FIdle;
    FIdle = h;
    ++FIdleCount;
  }

  // A new helper (under the lock), or null when the system gives none.
  THelper* Start() {
    if (FHelpers >= MaxHelpers) return nullptr;
    THelper* h = FEnded;
    if (h) {
      FEnded = h->Next;
    } else if ((h = new (std::nothrow) THelper)) {
      h->All = AllHelpers;
      AllHelpers = h;
    } else {
      return nullptr;
    }
    h->State.store(StateOf(h->Tickets, 0), std::memory_order_relaxed);
    h->Retire.store(false, std::memory_order_relaxed);
    h->Lingering = false;
    h->Generation = PoolGeneration;
    if (sched_getaffinity(0, sizeof h->Cpus, &h->Cpus) != 0) CPU_ZERO(&h->Cpus);
    pthread_attr_t attr;
    bool ok = pthread_attr_init(&attr) == 0;
    if (ok) {
      pthread_attr_setstacksize(&attr, size_t{8} << 20);
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      // The new thread takes the caller's processors and signal mask: every
      // asynchronous signal blocked, the faults its own code may raise not.
      sigset_t blocked, was;
      sigfillset(&blocked);
      for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&blocked, fault);
      pthread_sigmask(SIG_BLOCK, &blocked, &was);
      pthread_t handle;
      ok = pthread_create(&handle, &attr, Entry, h) == 0;
      pthread_sigmask(SIG_SETMASK, &was, nullptr);
      pthread_attr_destroy(&attr);
    }
    if (!ok) {
      h->Next = FEnded;
      FEnded = h;
      return nullptr;
    }
    ++FHelpers;
    return h;
  }

  static void* Entry(void* Self) {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    Get().Serve(static_cast<THelper*>(Self));
    return nullptr;
  }

  // Serves the call of the offer Ticket, once entered (a caller that has
  // taken every tile before the helper came withdraws it instead): with a
  // buffer of the BLAS copy where its tiles compute there (none to be had
  // at once: the call goes on without this helper), on the caller's
  // processors and in its floating-point environment.  Whether its helpers
  // stay awake for the caller's next call.
  QEL_PASSES_FORCED_UNWIND static bool ServeJob(THelper* Self, uint64_t Ticket) {
    if (const auto hook = HelperArrivalHook.load(std::memory_order_relaxed)) hook();
    TJob* job = Self->Job.load(std::memory_order_relaxed);  // the offer's only once entered
    THelperVisit entry(*Self, Ticket);
    if (!entry.Enter()) return false;
    const bool keepAwake = job->KeepAwake;
    if (job->Next.load(std::memory_order_relaxed) < job->Tiles) try {
        std::optional<TBlasBuffer> buffer;
        if (!job->OnTheCopy || buffer.emplace(true).Held()) {
          if (job->Cpus && !CPU_EQUAL(job->Cpus, &Self->Cpus) &&
              pthread_setaffinity_np(pthread_self(), sizeof(cpu_set_t), job->Cpus) == 0)
            Self->Cpus = *job->Cpus;
          job->Float.Apply();
          HelperTiles(*job);
        }
      } catch (const abi::__forced_unwind&) {  // the helper leaves the call first
        entry.Quit();
        throw;
      }
    entry.Quit();
    return keepAwake;
  }

  void Serve(THelper* Self) {
    auto until = std::chrono::steady_clock::now();
    std::unique_lock lock(FLock);
    for (;;) {
      uint64_t state;
      while (!((state = Self->State.load(std::memory_order_acquire)) & Offered)) {
        if (Self->Retire.load(std::memory_order_acquire)) {
          // Given back from a call while idle helpers were plenty.
          if (Self->Generation == PoolGeneration) --FEnding;
          End(Self);
          FLeft.notify_all();
          return;
        }
        // A routine's calls follow each other within a fraction of a
        // millisecond, and waking a sleeping thread takes about as long:
        // stay awake for its next one while it runs, giving the processor
        // to any thread that wants it.
        if (Self->Lingering && OpenRoutines.load(std::memory_order_relaxed) > 0 &&
            std::chrono::steady_clock::now() < until) {
          lock.unlock();
          LingeringHelpers.fetch_add(1, std::memory_order_relaxed);
          while (!(Self->State.load(std::memory_order_acquire) & Offered) &&
                 !Self->Retire.load(std::memory_order_relaxed) && OpenRoutines.load(std::memory_order_relaxed) > 0 &&
                 std::chrono::steady_clock::now() < until)
            sched_yield();
          LingeringHelpers.fetch_sub(1, std::memory_order_relaxed);
          lock.lock();
        } else {
          Self->Lingering = false;
          Self->Wake.wait(lock);
        }
      }
      lock.unlock();
      const bool keepAwake = ServeJob(Self, state >> 2);
      lock.lock();
      // Awake for the caller's next call, which may come before the caller
      // has made the helper idle again.
      if (keepAwake) {
        Self->Lingering = true;
        until = std::chrono::steady_clock::now() + std::chrono::microseconds(LingerMicroseconds.load());
      }
    }
  }

  // Under the lock: Self's thread ends (the thread touches Self no more).
  void End(THelper* Self) {
    if (Self->Generation != PoolGeneration) return;
    --FHelpers;
    Self->Next = FEnded;
    FEnded = Self;
  }

  std::mutex FLock;               // guards the helpers' lists and their Lingering
  std::condition_variable FLeft;  // a helper left a call
  THelper* FIdle = nullptr;
  THelper* FEnded = nullptr;  // helpers whose threads ended, to be started again
  // Living helpers, idle ones among them, those given to calls not yet
  // closed, and those told to end that have not yet counted themselves out.
  int32_t FHelpers = 0, FIdleCount = 0, FGiven = 0, FEnding = 0;
};

void HelperLeft() {
  if (Sleepers.load() > 0) TPool::Get().NotifyLeft();
}

// The pool's fork handlers are registered when the library loads, before
// any the application registers at its start: the application's prepare
// handlers then run before the pool takes its lock (and may call the
// library), its parent and child handlers after the pool is ready again.
const bool PoolForkReady = (TPool::Get(), true);

// The one way into the pool: a call opened on the calling thread, closed on
// every way out.  While it lives the thread's cancellation is held off, the
// call is among the thread's open ones (fork), and, for tiles on the BLAS
// copy given to helpers, the caller holds its buffer of the copy.
class TPoolCall {
 public:
  TPoolCall(TJob& Job, int32_t Helpers) : FJob(Job) {
    // Without a buffer for the caller no helper joins: the caller's own
    // tiles then fail as a call into the copy does, and the call with them.
    if (Helpers > 0 && Job.OnTheCopy) try {
        FBuffer.emplace(false);
      } catch (const std::bad_alloc&) {
        Helpers = 0;
      }
    FJob.Outer = OpenJobs;
    OpenJobs = &FJob;
    FHelpers = Helpers > 0 ? TPool::Get().Open(FJob, Helpers) : 0;
  }
  ~TPoolCall() {
    Stop(FJob);
    Close();
    TJob** at = &OpenJobs;
    while (*at != &FJob) at = &(*at)->Outer;
    *at = FJob.Outer;
  }
  TPoolCall(const TPoolCall&) = delete;
  TPoolCall& operator=(const TPoolCall&) = delete;

  int32_t Helpers() const { return FHelpers; }
  // Takes the tiles left on the calling thread; After as in RunTiles.
  void TakeTiles(TFunctionRef<bool(int32_t)> After = nullptr) { detail::TakeTiles(FJob, After); }
  // Closes the call: no helper is in it any more, and none enters it again.
  void Close() {
    if (FJob.GivenCount > 0) TPool::Get().Close(FJob);
  }
  // Close, then the first failure rethrown.
  void Finish() {
    Close();
    if (FJob.Failure) std::rethrow_exception(FJob.Failure);
  }
  // Waits until the helpers have left the call for good, or at most
  // Milliseconds when Briefly; true when they have.
  bool WaitLeft(bool Briefly, int Milliseconds = 10) {
    return TPool::Get().WaitLeft(FJob, Briefly, std::chrono::milliseconds(Milliseconds));
  }

 private:
  TJob& FJob;
  const TNoCancel FQuiet;
  std::optional<TBlasBuffer> FBuffer;
  int32_t FHelpers = 0;
};

}  // namespace

TTiling& Tiling() {
  thread_local TTiling tiling;
  return tiling;
}

namespace {
// A call made inside a tile counts on whichever thread runs the tile: only
// the others are counted.
void Count(const TJob& Job, int32_t Helpers) {
  if (Job.Context.InTile) return;
  TTiling& t = Tiling();
  ++t.Calls;
  t.Tiles += Job.Tiles;
  t.Threads += 1 + Helpers;
}

// The threads for a call of Tiles tiles and Flops on this thread, and where
// its helpers may run.
int32_t ThreadsForCall(TJob& Job, double Flops, TCallerCpus& Cpus) {
  Job.OnTheCopy = !OwnArithmetic(Flops);
  if (Job.Tiles <= 1 || Job.Context.InTile) return 1;
  Cpus.Load();
  if (Cpus.Known) Job.Cpus = &Cpus.Set;
  const int32_t threads = std::min(ThreadsFor(Flops, Cpus, &Job.Counted), Job.Tiles);
  if (threads <= Job.Counted) Job.Counted = 0;  // the tiles leave no helper on trial
  return threads;
}
}  // namespace

void SetWorkerItemHook(std::function<void(int32_t Item)> Hook) { WorkerItemHook() = std::move(Hook); }

void SetHelperArrivalHook(void (*Hook)()) { HelperArrivalHook.store(Hook); }

int32_t IdleHelpers() {
  TCallerCpus cpus;
  cpus.Load();
  return KeepIdle(cpus.Count);
}

TPoolHelpers PoolHelpers() { return TPool::Get().Helpers(false); }

int32_t LingeringHelperCount() { return LingeringHelpers.load(); }

TPoolHelpers SettledPoolHelpers() { return TPool::Get().Helpers(true); }

TKeepHelpersAwake::TKeepHelpersAwake() {
  ++CallContext().KeepingHelpers;
  ++RoutinesHere;
  OpenRoutines.fetch_add(1, std::memory_order_relaxed);
}

TKeepHelpersAwake::~TKeepHelpersAwake() {
  --CallContext().KeepingHelpers;
  --RoutinesHere;
  OpenRoutines.fetch_sub(1, std::memory_order_relaxed);
}

void RunTiles(int32_t Tiles, double Flops, TFunctionRef<void(int32_t)> Work,
              TFunctionRef<bool(int32_t)> AfterCallerTile) {
  if (Tiles <= 0) return;
  TJob job(Work, Tiles);
  TCallerCpus cpus;
  const int32_t threads = ThreadsForCall(job, Flops, cpus);
  TPoolCall call(job, threads - 1);
  Count(job, call.Helpers());
  call.TakeTiles(AfterCallerTile);
  call.Finish();
}

struct TTilesInBackground::TState {
  TState(int32_t Tiles, std::function<void(int32_t)> W) : Work(std::move(W)), Job(Work, Tiles) {}
  std::function<void(int32_t)> Work;
  TJob Job;
  TCallerCpus Cpus;
  std::optional<TPoolCall> Call;
};

TTilesInBackground::TTilesInBackground(int32_t Tiles, double Flops, std::function<void(int32_t)> Work)
    : F(std::make_unique<TState>(std::max(Tiles, 0), std::move(Work))) {
  // The caller counts among the threads, as in RunTiles: the cut and what
  // each tile computes are the same, only who runs it differs.
  const int32_t threads = ThreadsForCall(F->Job, Flops, F->Cpus);
  F->Call.emplace(F->Job, threads - 1);
  Count(F->Job, F->Call->Helpers());
}

TTilesInBackground::~TTilesInBackground() = default;

void TTilesInBackground::Wait() {
  if (!F->Call) return;
  F->Call->TakeTiles();
  F->Call->Finish();
  F->Call.reset();
}

TPoolOutcome RunWorkerPool(int32_t Threads, int32_t Items, bool Abortable, TFunctionRef<void(int32_t)> Work,
                           TFunctionRef<double(int32_t)> Progress) {
  TPoolOutcome outcome;
  TJob job(Work, std::max(Items, 0));
  job.ItemHook = true;
  job.Progress = Progress;
  job.OnTheCopy = !OwnArithmetic(0);
  TCallerCpus cpus;
  cpus.Load();
  if (cpus.Known) job.Cpus = &cpus.Set;
  // Inside a tile the items run here: a helper never waits for helpers.
  TPoolCall call(job, job.Context.InTile || Items <= 0 ? 0 : std::clamp(Threads, 1, std::max(Items, 1)));
  for (bool left = call.WaitLeft(true, 0);; left = call.WaitLeft(Progress || Abortable)) {
    // The items no helper took run here (none could be had, or none had a
    // buffer, or they left at a fork).
    if (left) call.TakeTiles();
    if (Progress) ReportProgress(0.0);
    if (Abortable && Aborted()) {
      outcome.Aborted = true;
      Stop(job);
    }
    if (left) break;
  }
  call.Close();
  if (Progress) ReportProgress(0.0);
  outcome.Failure = job.Failure;
  return outcome;
}

}  // namespace qel::detail
