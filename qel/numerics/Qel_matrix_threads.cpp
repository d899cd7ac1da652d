// The library's one pool of worker threads and the limits on the threads a
// call takes (detail/Threads.h).
#include "qel/numerics/detail/Threads.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <thread>

#include "qel/core/Qel_qelbase.h"

namespace qel::detail {

TCallContext& CallContext() {
  thread_local TCallContext context;
  return context;
}

void ApplicationProgress(double Amount) {
  const TApplicationCall outside;
  ReportProgress(Amount);
}

// ---- the limits ---------------------------------------------------------------------------

namespace {

std::atomic<int32_t> ProcessorOverride{0};
std::atomic<int32_t> Forced{0};

// Routines that keep their helpers awake between calls (TKeepHelpersAwake),
// and the helpers awake for them now (the machine counts them as running).
std::atomic<int32_t> OpenRoutines{0}, LingeringHelpers{0};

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

// The CPUs of the quota, refreshed at most once a second (0: none).
double QuotaCpus() {
  static std::atomic<int64_t> due{std::numeric_limits<int64_t>::min()};
  static std::atomic<double> cpus{0};
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const int64_t ns = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
  if (ns >= due.load(std::memory_order_relaxed)) {
    due.store(ns + 1000000000, std::memory_order_relaxed);
    cpus.store(CgroupCpuLimit(ReadSmallFile("/proc/self/cgroup"), "/sys/fs/cgroup"), std::memory_order_relaxed);
  }
  return cpus.load(std::memory_order_relaxed);
}

// Threads that are runnable on the whole machine now, the caller among them
// (0 when unknown): the fourth field of /proc/loadavg, "running/total".
int32_t RunnableThreads() {
  char text[256];
  const char *p = text, *end = p + ReadSmallFile("/proc/loadavg", text, sizeof text);
  for (int spaces = 0; p < end && spaces < 3; ++p) spaces += *p == ' ';
  int32_t running = 0;
  std::from_chars(p, end, running);
  return running;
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

int32_t Limit(const TCallerCpus& Cpus) {
  if (CallContext().InTile) return 1;
  int32_t limit = std::min(ProcessorCount(), Cpus.Count);
  if (const int32_t app = ApplicationThreads(); app > 0) limit = std::min(limit, app);
  if (const double quota = QuotaCpus(); quota > 0) limit = std::min(limit, static_cast<int32_t>(std::ceil(quota)));
  return std::max(limit, 1);
}

// The threads for a call of Flops: as many as the limit allows while the
// machine has idle processors; on a busy one, a thread for each processor
// left idle, and more only as far as each brings LoadedThreadFlops of work.
int32_t ThreadsFor(double Flops, const TCallerCpus& Cpus) {
  if (CallContext().InTile) return 1;
  if (const int32_t forced = Forced.load(std::memory_order_relaxed); forced > 0) return forced;
  // A helper woken for less than 1e6 flops (50 to 100 us of work) costs
  // more than it brings.
  const auto cap = static_cast<int32_t>(std::min<double>(Limit(Cpus), std::max(1.0, Flops / 1e6)));
  if (cap <= 1) return 1;
  // The pool's own helpers that wait awake for a call are not load.
  const int32_t running = RunnableThreads() - LingeringHelpers.load(std::memory_order_relaxed);
  if (running <= 0) return cap;
  const auto online = static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN));
  const auto worth = static_cast<int32_t>(std::min(Flops / LoadedThreadFlops, 1e6));
  return std::clamp(std::max(online - running + 1, worth), 1, cap);
}

}  // namespace

int32_t ProcessorCount() {
  const int32_t n = ProcessorOverride.load();
  if (n > 0) return n;
  return static_cast<int32_t>(std::max(std::thread::hardware_concurrency(), 1u));
}

void SetProcessorCount(int32_t Count) { ProcessorOverride.store(std::max(Count, 0)); }

void ForceThreads(int32_t Count) { Forced.store(std::max(Count, 0)); }

int32_t ThreadLimit() {
  TCallerCpus cpus;
  cpus.Load();
  return Limit(cpus);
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

// Never destroyed: a helper may still read it while the process exits.
std::function<void(int32_t)>& WorkerItemHook() {
  static auto* hook = new std::function<void(int32_t)>;
  return *hook;
}

// The longest a helper stays awake for a routine's next call.
constexpr auto LingerLimit = std::chrono::milliseconds(2);
constexpr int32_t MaxHelpers = 256;

struct THelper;

// A call served by the pool.
struct TJob {
  TJob(TFunctionRef<void(int32_t)> W, int32_t T) : Work(W), Tiles(T), Context(CallContext()) {}
  const TFunctionRef<void(int32_t)> Work;
  const int32_t Tiles;
  const TCallContext Context;       // the caller's
  const cpu_set_t* Cpus = nullptr;  // where the caller may run
  TFunctionRef<double(int32_t)> Progress;                         // RunWorkerPool's, added to ProcStat
  bool ItemHook = false;                                          // RunWorkerPool: WorkerItemHook before each item
  bool KeepAwake = Context.KeepingHelpers > 0;                    // its helpers stay awake for the caller's next call
  TFunctionRef<bool(int32_t)> AfterCallerTile;                    // RunTiles's, on the calling thread
  const std::thread::id OnCaller = std::this_thread::get_id();
  std::atomic<int32_t> Next{0};   // the next tile to hand out; Tiles and beyond: none left
  std::atomic<int32_t> Ended{0};  // tiles ended
  std::mutex Lock;                // the call's own: the failure
  std::exception_ptr Failure;
  THelper* Given[MaxHelpers];       // the helpers given to the call (its caller's alone)
  int32_t GivenCount = 0;
  std::atomic<int32_t> Helping{0};  // helpers given and not yet gone
};

// A thread of the pool.  A caller offers it a call; it takes the offer and
// serves the call, unless the caller withdraws the offer first: whoever
// clears it first decides.
struct THelper {
  std::condition_variable Wake;  // a sleeping helper waits here, with the pool's lock
  std::atomic<TJob*> Offer{nullptr};
  bool Lingering = false;   // under the pool's lock: awake for a routine's next call, not sleeping
  THelper* Next = nullptr;  // under the pool's lock: the next idle helper
  cpu_set_t Cpus;           // the processors it runs on
};

// Records the exception being handled as Job's failure (the first one
// counts) and leaves the remaining tiles untaken.
void Fail(TJob& Job) {
  const std::lock_guard lock(Job.Lock);
  if (!Job.Failure) Job.Failure = std::current_exception();
  Job.Next.store(Job.Tiles, std::memory_order_relaxed);
}

// Takes tiles of Job until none is left, each with the caller's context;
// a tile that throws, or AfterCallerTile, records the failure and leaves
// the remaining tiles untaken.  Never throws.
void TakeTiles(TJob& Job) {
  TCallContext tile = Job.Context;
  tile.InTile = true;
  const bool after = Job.AfterCallerTile && Job.OnCaller == std::this_thread::get_id();
  for (int32_t t; (t = Job.Next.fetch_add(1, std::memory_order_relaxed)) < Job.Tiles;) {
    try {
      {
        const TContextScope inTile(tile);
        if (Job.ItemHook && WorkerItemHook()) WorkerItemHook()(t);
        Job.Work(t);
      }
      if (Job.Progress) ProcStat.fetch_add(Job.Progress(t));
    } catch (...) {
      Fail(Job);
    }
    Job.Ended.fetch_add(1, std::memory_order_relaxed);
    if (after) try {
        if (!Job.AfterCallerTile(Job.Ended.load(std::memory_order_relaxed)))
          Job.Next.store(Job.Tiles, std::memory_order_relaxed);
      } catch (...) {
        Fail(Job);
      }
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
      pthread_atfork([] { Get().FLock.lock(); }, [] { Get().FLock.unlock(); },
                     // The child has none of the helpers, and the calls they
                     // served are not its own: it starts afresh, with only
                     // the forking thread's routines open.
                     [] {
                       new (&Get()) TPool;
                       LingeringHelpers.store(0);
                       OpenRoutines.store(CallContext().KeepingHelpers);
                     });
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
        } else if (!(h = Start())) {
          break;
        }
        h->Offer.store(&Job, std::memory_order_release);
        Job.Given[Job.GivenCount++] = h;
        if (!h->Lingering) asleep[sleepers++] = h;
      }
      Job.Helping.store(Job.GivenCount, std::memory_order_relaxed);
    }
    for (int32_t i = 0; i < sleepers; ++i) asleep[i]->Wake.notify_one();
    return Job.GivenCount;
  }

  // Takes back the helpers that have not begun (every tile was taken
  // before they woke) and waits until the others have left.
  void Close(TJob& Job) {
    THelper* back[MaxHelpers];
    int32_t taken = 0;
    for (int32_t i = 0; i < Job.GivenCount; ++i) {
      // Only this call's offer: the helper may have served it and taken
      // another call's since.
      TJob* offer = &Job;
      if (Job.Given[i]->Offer.compare_exchange_strong(offer, nullptr, std::memory_order_acq_rel))
        back[taken++] = Job.Given[i];
    }
    if (taken > 0) {
      const std::lock_guard lock(FLock);
      for (int32_t i = 0; i < taken; ++i) PutIdle(back[i]);
      Job.Helping.fetch_sub(taken, std::memory_order_relaxed);
    }
    // The last tiles end soon: wait for them awake a little (a thread that
    // sleeps may wake late on a virtual machine whose idle processors
    // halt), then asleep.  A helper touches the job no more once it has
    // counted itself out.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    for (int32_t i = 0; Job.Helping.load(std::memory_order_acquire) > 0; ++i) {
      if (i % 64 == 63 && std::chrono::steady_clock::now() > until) {
        WaitLeft(Job, false);
        break;
      }
      CpuRelax();
    }
  }

  // Waits until every helper of Job has left, or at most 10 ms when Briefly.
  void WaitLeft(TJob& Job, bool Briefly) {
    std::unique_lock lock(FLock);
    const auto left = [&] { return Job.Helping.load(std::memory_order_acquire) == 0; };
    if (Briefly) {
      FLeft.wait_for(lock, std::chrono::milliseconds(10), left);
    } else {
      FLeft.wait(lock, left);
    }
  }

 private:
  TPool() = default;

  void PutIdle(THelper* h) {
    h->Next = FIdle;
    FIdle = h;
  }

  // A new helper (under the lock), or null when the system gives none.
  THelper* Start() {
    if (FHelpers >= MaxHelpers) return nullptr;
    auto* h = new (std::nothrow) THelper;
    if (!h) return nullptr;
    if (sched_getaffinity(0, sizeof h->Cpus, &h->Cpus) != 0) CPU_ZERO(&h->Cpus);
    pthread_attr_t attr;
    bool ok = pthread_attr_init(&attr) == 0;
    if (ok) {
      pthread_attr_setstacksize(&attr, size_t{8} << 20);
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      pthread_t handle;
      // The new thread takes the caller's processors (it inherits them).
      ok = pthread_create(&handle, &attr, Entry, h) == 0;
      pthread_attr_destroy(&attr);
    }
    if (!ok) {
      delete h;
      return nullptr;
    }
    ++FHelpers;
    return h;
  }

  static void* Entry(void* Self) {
    Get().Serve(static_cast<THelper*>(Self));
    return nullptr;
  }

  void Serve(THelper* Self) {
    auto until = std::chrono::steady_clock::now();
    std::unique_lock lock(FLock);
    for (;;) {
      while (!Self->Offer.load(std::memory_order_acquire)) {
        // A routine's calls follow each other within a fraction of a
        // millisecond, and waking a sleeping thread takes about as long:
        // stay awake for its next one while it runs, giving the processor
        // to any thread that wants it.
        if (Self->Lingering && OpenRoutines.load(std::memory_order_relaxed) > 0 &&
            std::chrono::steady_clock::now() < until) {
          lock.unlock();
          LingeringHelpers.fetch_add(1, std::memory_order_relaxed);
          while (!Self->Offer.load(std::memory_order_acquire) && OpenRoutines.load(std::memory_order_relaxed) > 0 &&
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
      TJob* job = Self->Offer.load(std::memory_order_acquire);
      if (job && !Self->Offer.compare_exchange_strong(job, nullptr, std::memory_order_acq_rel)) job = nullptr;
      if (job) {
        if (job->Cpus && !CPU_EQUAL(job->Cpus, &Self->Cpus) &&
            pthread_setaffinity_np(pthread_self(), sizeof(cpu_set_t), job->Cpus) == 0)
          Self->Cpus = *job->Cpus;
        TakeTiles(*job);
      }
      lock.lock();
      if (!job) continue;  // withdrawn before it was taken: its caller made the helper idle again
      PutIdle(Self);
      Self->Lingering = job->KeepAwake;
      until = std::chrono::steady_clock::now() + LingerLimit;
      // The last access to the job: its caller may return as soon as it sees it.
      job->Helping.fetch_sub(1, std::memory_order_release);
      FLeft.notify_all();
    }
  }

  std::mutex FLock;                // guards the idle helpers and their Lingering
  std::condition_variable FLeft;  // a helper left a call
  THelper* FIdle = nullptr;
  int32_t FHelpers = 0;
};

// The helpers given to a call, taken back on every way out of it: no tile
// starts any more, and the running ones end before the call does.
class TGivenHelpers {
 public:
  TGivenHelpers(TJob& Job, int32_t Count) : FJob(Job), FCount(Count > 0 ? TPool::Get().Open(Job, Count) : 0) {}
  ~TGivenHelpers() { Close(); }
  TGivenHelpers(const TGivenHelpers&) = delete;
  TGivenHelpers& operator=(const TGivenHelpers&) = delete;
  int32_t Count() const { return FCount; }
  void Close() {
    if (FCount == 0) return;
    FCount = 0;
    FJob.Next.store(FJob.Tiles, std::memory_order_relaxed);
    TPool::Get().Close(FJob);
  }

 private:
  TJob& FJob;
  int32_t FCount;
};

// MathFeedBackProc(ProcStat), when assigned, as the application's own code.
void FeedBack() {
  if (!MathFeedBackProc) return;
  const TApplicationCall outside;
  MathFeedBackProc(ProcStat.load());
}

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
}  // namespace

void SetWorkerItemHook(std::function<void(int32_t Item)> Hook) { WorkerItemHook() = std::move(Hook); }

TKeepHelpersAwake::TKeepHelpersAwake() {
  ++CallContext().KeepingHelpers;
  OpenRoutines.fetch_add(1, std::memory_order_relaxed);
}

TKeepHelpersAwake::~TKeepHelpersAwake() {
  --CallContext().KeepingHelpers;
  OpenRoutines.fetch_sub(1, std::memory_order_relaxed);
}

void RunTiles(int32_t Tiles, double Flops, TFunctionRef<void(int32_t)> Work,
              TFunctionRef<bool(int32_t)> AfterCallerTile) {
  if (Tiles <= 0) return;
  TJob job(Work, Tiles);
  job.AfterCallerTile = AfterCallerTile;
  int32_t threads = 1;
  TCallerCpus cpus;
  if (Tiles > 1 && !job.Context.InTile) {
    cpus.Load();
    threads = std::min(ThreadsFor(Flops, cpus), Tiles);
    if (cpus.Known) job.Cpus = &cpus.Set;
  }
  TGivenHelpers helpers(job, threads - 1);
  Count(job, helpers.Count());
  TakeTiles(job);
  helpers.Close();
  if (job.Failure) std::rethrow_exception(job.Failure);
}

struct TTilesInBackground::TState {
  TState(int32_t Tiles, std::function<void(int32_t)> W) : Work(std::move(W)), Job(Work, Tiles) {}
  std::function<void(int32_t)> Work;
  TJob Job;
  TCallerCpus Cpus;
  std::optional<TGivenHelpers> Helpers;
  bool Waited = false;
};

TTilesInBackground::TTilesInBackground(int32_t Tiles, double Flops, std::function<void(int32_t)> Work)
    : F(std::make_unique<TState>(std::max(Tiles, 0), std::move(Work))) {
  if (F->Job.Tiles <= 0 || F->Job.Context.InTile) return;
  F->Cpus.Load();
  // The caller counts among the threads, as in RunTiles: the cut and what
  // each tile computes are the same, only who runs it differs.
  const int32_t helpers = std::min(ThreadsFor(Flops, F->Cpus), F->Job.Tiles) - 1;
  if (F->Cpus.Known) F->Job.Cpus = &F->Cpus.Set;
  F->Helpers.emplace(F->Job, helpers);
  Count(F->Job, F->Helpers->Count());
}

TTilesInBackground::~TTilesInBackground() {
  try {
    Wait();
  } catch (...) {
  }
}

void TTilesInBackground::Wait() {
  if (F->Waited) return;
  F->Waited = true;
  TakeTiles(F->Job);
  F->Helpers.reset();
  if (F->Job.Failure) std::rethrow_exception(F->Job.Failure);
}

TPoolOutcome RunWorkerPool(int32_t Threads, int32_t Items, bool Abortable, TFunctionRef<void(int32_t)> Work,
                           TFunctionRef<double(int32_t)> Progress) {
  TPoolOutcome outcome;
  TJob job(Work, std::max(Items, 0));
  job.ItemHook = true;
  job.Progress = Progress;
  TCallerCpus cpus;
  cpus.Load();
  if (cpus.Known) job.Cpus = &cpus.Set;
  // Inside a tile the items run here: a helper never waits for helpers.
  TGivenHelpers helpers(job, job.Context.InTile || Items <= 0 ? 0 : std::clamp(Threads, 1, std::max(Items, 1)));
  if (helpers.Count() == 0) TakeTiles(job);
  for (;;) {
    const bool done = job.Helping.load(std::memory_order_acquire) == 0;
    if (Progress) FeedBack();
    if (Abortable && AbortMathProc.load()) {
      outcome.Aborted = true;
      job.Next.store(job.Tiles, std::memory_order_relaxed);
    }
    if (done) break;
    TPool::Get().WaitLeft(job, Progress || Abortable);
  }
  helpers.Close();
  if (Progress) FeedBack();
  outcome.Failure = job.Failure;
  return outcome;
}

}  // namespace qel::detail
