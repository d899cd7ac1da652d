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
#include <fstream>
#include <limits>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>

#include "qel/core/Qel_qelbase.h"

namespace qel::detail {

TCallContext& CallContext() {
  thread_local TCallContext context;
  return context;
}

// ---- the limits ---------------------------------------------------------------------------

namespace {

std::atomic<int32_t> ProcessorOverride{0};
std::atomic<int32_t> Forced{0};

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

std::string ReadSmallFile(const std::string& Path) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char text[4096];
  const ssize_t got = ::read(fd, text, sizeof text);
  ::close(fd);
  return got > 0 ? std::string(text, static_cast<size_t>(got)) : std::string();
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
  const std::string text = ReadSmallFile("/proc/loadavg");
  const char *p = text.data(), *end = p + text.size();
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
  bool Known;
  int32_t Count;
  TCallerCpus() {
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
  const int32_t cap = Limit(Cpus);
  if (cap <= 1) return 1;
  const int32_t running = RunnableThreads();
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

int32_t ThreadLimit() { return Limit(TCallerCpus()); }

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

std::function<void(int32_t)> WorkerItemHook;

struct THelper;

// A call served by the pool.
struct TJob {
  TJob(const std::function<void(int32_t)>& W, int32_t T) : Work(W), Tiles(T), Context(CallContext()) {}
  const std::function<void(int32_t)>& Work;
  const int32_t Tiles;
  const TCallContext Context;  // the caller's
  const cpu_set_t* Cpus = nullptr;  // where the caller may run
  const std::function<double(int32_t)>* Progress = nullptr;  // RunWorkerPool's, added under Lock
  bool ItemHook = false;                                     // RunWorkerPool: WorkerItemHook before each item
  std::atomic<int32_t> Next{0};  // the next tile to hand out; Tiles and beyond: none left
  std::mutex Lock;               // the call's own: progress and the failure
  std::exception_ptr Failure;
  // Under the pool's lock:
  THelper* Assigned = nullptr;      // the helpers given to the call
  std::atomic<int32_t> Helping{0};  // helpers given and not yet gone (read without the lock too)
  std::condition_variable Left;     // a helper left the call
};

// A thread of the pool.
struct THelper {
  std::condition_variable Wake;
  TJob* Job = nullptr;  // the call it serves, under the pool's lock
  bool Started = false;  // it has begun on Job's tiles
  THelper* Next = nullptr;  // the next idle helper, or the next helper of the same call
  cpu_set_t Cpus;           // the processors it runs on
};

// Takes tiles of Job until none is left, with the caller's context; a tile
// that throws records the failure and leaves the remaining tiles untaken.
void TakeTiles(TJob& Job) {
  TCallContext& context = CallContext();
  const TCallContext saved = context;
  context = Job.Context;
  context.InTile = true;
  for (int32_t t; (t = Job.Next.fetch_add(1, std::memory_order_relaxed)) < Job.Tiles;) {
    try {
      if (Job.ItemHook && WorkerItemHook) WorkerItemHook(t);
      Job.Work(t);
      if (Job.Progress) {
        const std::lock_guard lock(Job.Lock);
        ProcStat.store(ProcStat.load() + (*Job.Progress)(t));
      }
    } catch (...) {
      const std::lock_guard lock(Job.Lock);
      if (!Job.Failure) Job.Failure = std::current_exception();
      Job.Next.store(Job.Tiles, std::memory_order_relaxed);
    }
  }
  context = saved;
}

class TPool {
 public:
  static constexpr int32_t MaxHelpers = 256;

  static TPool& Get() {
    // Never destroyed: its helpers may still sleep when the process exits.
    static TPool* pool = [] {
      pthread_atfork([] { Get().FLock.lock(); }, [] { Get().FLock.unlock(); },
                     // The child has none of the helpers, and the calls they
                     // served are not its own: it starts afresh.
                     [] { new (&Get()) TPool; });
      return new TPool;
    }();
    return *pool;
  }

  // Gives Job up to Count helpers (idle ones first, new ones when none is
  // idle) and wakes them; returns how many it got.
  int32_t Open(TJob& Job, int32_t Count) {
    THelper* woken[MaxHelpers];
    int32_t got = 0;
    Count = std::min(Count, MaxHelpers);
    {
      const std::lock_guard lock(FLock);
      for (; got < Count; ++got) {
        THelper* h = FIdle;
        if (h) {
          FIdle = h->Next;
        } else if (!(h = Start())) {
          break;
        }
        h->Job = &Job;
        h->Started = false;
        h->Next = Job.Assigned;
        Job.Assigned = h;
        woken[got] = h;
      }
      Job.Helping.store(got, std::memory_order_relaxed);
    }
    // A helper that is given back before it wakes finds no call and sleeps on.
    for (int32_t i = 0; i < got; ++i) woken[i]->Wake.notify_one();
    return got;
  }

  // Takes back the helpers that have not begun (every tile was taken
  // before they woke) and waits until the others have left.
  void Close(TJob& Job) {
    {
      const std::lock_guard lock(FLock);
      for (THelper **p = &Job.Assigned, *h; (h = *p);) {
        if (h->Started) {
          p = &h->Next;
          continue;
        }
        *p = h->Next;
        h->Job = nullptr;
        Idle(h);
        Job.Helping.fetch_sub(1, std::memory_order_relaxed);
      }
    }
    // The last tiles end soon: wait for them awake a little (a thread that
    // sleeps may wake late on a virtual machine whose idle processors
    // halt), then asleep.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    for (int32_t i = 0; Job.Helping.load(std::memory_order_acquire) > 0; ++i) {
      if (i % 64 == 63 && std::chrono::steady_clock::now() > until) break;
      CpuRelax();
    }
    std::unique_lock lock(FLock);
    Job.Left.wait(lock, [&] { return Job.Helping.load(std::memory_order_relaxed) == 0; });
  }

  // Waits until every helper of Job has left, or at most 10 ms when Briefly.
  void WaitLeft(TJob& Job, bool Briefly) {
    std::unique_lock lock(FLock);
    const auto left = [&] { return Job.Helping.load(std::memory_order_relaxed) == 0; };
    if (Briefly) {
      Job.Left.wait_for(lock, std::chrono::milliseconds(10), left);
    } else {
      Job.Left.wait(lock, left);
    }
  }

 private:
  TPool() = default;

  static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  void Idle(THelper* h) {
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
    std::unique_lock lock(FLock);
    for (;;) {
      Self->Wake.wait(lock, [&] { return Self->Job != nullptr; });
      TJob& job = *Self->Job;
      Self->Started = true;
      lock.unlock();
      if (job.Cpus && !CPU_EQUAL(job.Cpus, &Self->Cpus) &&
          pthread_setaffinity_np(pthread_self(), sizeof(cpu_set_t), job.Cpus) == 0)
        Self->Cpus = *job.Cpus;
      TakeTiles(job);
      lock.lock();
      for (THelper** p = &job.Assigned; *p; p = &(*p)->Next)
        if (*p == Self) {
          *p = Self->Next;
          break;
        }
      Self->Job = nullptr;
      Idle(Self);
      // The caller may return once Helping is 0; it takes the lock first,
      // so the job outlives this notification.
      job.Helping.fetch_sub(1, std::memory_order_release);
      job.Left.notify_all();
    }
  }

  std::mutex FLock;  // guards the helpers' Job, Started and Next, and the calls' Assigned and Helping
  THelper* FIdle = nullptr;
  int32_t FHelpers = 0;

};

}  // namespace

void SetWorkerItemHook(std::function<void(int32_t Item)> Hook) { WorkerItemHook = std::move(Hook); }

void RunTiles(int32_t Tiles, double Flops, const std::function<void(int32_t)>& Work) {
  if (Tiles <= 0) return;
  TJob job(Work, Tiles);
  int32_t threads = 1;
  TCallerCpus cpus;
  if (Tiles > 1 && !job.Context.InTile) {
    threads = std::min(ThreadsFor(Flops, cpus), Tiles);
    if (cpus.Known) job.Cpus = &cpus.Set;
  }
  const bool helped = threads > 1 && TPool::Get().Open(job, threads - 1) > 0;
  TakeTiles(job);
  if (helped) TPool::Get().Close(job);
  if (job.Failure) std::rethrow_exception(job.Failure);
}

TPoolOutcome RunWorkerPool(int32_t Threads, int32_t Items, bool Abortable, const std::function<void(int32_t)>& Work,
                           const std::function<double(int32_t)>& Progress) {
  TPoolOutcome outcome;
  TJob job(Work, std::max(Items, 0));
  job.ItemHook = true;
  if (Progress) job.Progress = &Progress;
  TCallerCpus cpus;
  if (cpus.Known) job.Cpus = &cpus.Set;
  TPool& pool = TPool::Get();
  // Inside a tile the items run here: a helper never waits for helpers.
  const int32_t helpers =
      job.Context.InTile || Items <= 0 ? 0 : pool.Open(job, std::clamp(Threads, 1, std::max(Items, 1)));
  if (helpers == 0) TakeTiles(job);
  try {
    for (;;) {
      const bool done = job.Helping.load(std::memory_order_acquire) == 0;
      if (Progress && MathFeedBackProc) MathFeedBackProc(ProcStat.load());
      if (Abortable && AbortMathProc.load()) {
        outcome.Aborted = true;
        job.Next.store(job.Tiles, std::memory_order_relaxed);
      }
      if (done) break;
      pool.WaitLeft(job, Progress || Abortable);
    }
  } catch (...) {
    job.Next.store(job.Tiles, std::memory_order_relaxed);
    if (helpers > 0) pool.Close(job);
    throw;
  }
  if (helpers > 0) pool.Close(job);
  if (Progress && MathFeedBackProc) MathFeedBackProc(ProcStat.load());
  outcome.Failure = job.Failure;
  return outcome;
}

}  // namespace qel::detail
