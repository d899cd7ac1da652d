// The library's one pool of worker threads (internal to qelnum): the tiles of
// large dense algebra (detail/Blas.h), the strips of the LU and SVD steps, the
// pieces of Square, the layer statistics and the nearest-neighbour searches
// all run on it, entered one way (RunTiles, TTilesInBackground and
// RunWorkerPool are its three uses).
//
// - Its threads (helpers) start on first need and then sleep on a condition
//   variable between calls.  Calls from several application threads are
//   served at once, each by the helpers free when it starts (more are started
//   when none is free, at most 256 in all; one the system does not give
//   means fewer threads).  Of the helpers that fall idle at most
//   IdleHelpers() stay; the others end (on their own: nobody waits for
//   them), so a burst of callers leaves no crowd behind.
// - Helpers block every asynchronous signal (all but the faults a thread's
//   own code raises): a signal meant for the process reaches one of the
//   application's threads.
// - A helper runs a call's tiles only on the processors the calling thread
//   may use (it takes the caller's CPU mask while it serves the call) and in
//   the caller's floating-point environment (rounding mode, and on x86 the
//   MXCSR's FTZ/DAZ bits and exception masks).
// - What a tile computes never depends on the thread that runs it: a call
//   made inside a tile (or an item) is never cut itself and never uses the
//   pool, whichever thread runs the tile, and the tile runs with its
//   caller's context (CallContext below).  A helper therefore never waits for
//   another.
// - One behaviour on every way out: a tile that throws, the caller's code
//   between its tiles (a progress callback) that throws or aborts, or the
//   caller leaving before it waited: no further tile starts, the running
//   ones end, and the first exception reaches the caller once no tile runs
//   any more.  Every way out closes the call and gives the thread its own
//   context back; the pool is then ready for the next call.
// - A call whose tiles compute on the private BLAS copy holds the caller's
//   work buffer of the copy throughout (taken before any helper joins: the
//   caller's own tiles always go on; without one no helper joins, and the
//   caller's tiles fail as its calls into the copy do); a helper joins it
//   only with a buffer it gets at once (detail/Blas.h, TBlasBuffer), else
//   the call runs on fewer threads.
// - pthread_cancel (platform/detail/NoCancel.h): the library's code is no place
//   for a cancellation (a forced unwind that starts between two of its
//   instructions ends the process, one out of a wait leaves a job or a
//   reservation behind).  Every exported routine opens the one entry
//   (qel/core/detail/Entry.h; check_entries.py lists the few exempt
//   ones), the pool and its readers a TNoCancel: the
//   thread's cancellation is disabled and deferred inside, whatever type
//   the application set.  Application code the library calls meanwhile
//   (the progress callback, events) runs with the application's own state
//   and type (TApplicationCancel): a callback that waits or tests is
//   cancelled there, and the forced unwind leaves the pool as a callback's
//   exception does (the call stopped, the helpers out of it, the buffers
//   given back).  So a thread cancelled during a call ends at its next
//   cancellation point, in a callback or after the call (an asynchronously
//   cancellable one as the call returns).
// - exit: nothing of the pool is torn down at exit, so a helper that still
//   works while the process exits finds what it works with.
// - fork: the pool's lock is held across fork (pthread_atfork, registered
//   when the library loads: the application's handlers registered at its
//   start, which may call the library, then run before the pool's prepare
//   handler and after its parent and child ones).  A thread that forks
//   while its own calls are open (from a progress callback) lets the tiles
//   their helpers run end first and hands them no more; the child then
//   finishes those calls on that thread alone, with the bits the parent
//   gets.  The child starts with a fresh pool and no helpers: the parent's
//   are never counted there, nor are routines of the parent's other threads
//   open there.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/detail/NoCancel.h"

namespace qel::detail {

// A reference to a callable, valid while the callable lives: the work of a
// call is passed without a copy, and so without an allocation that could
// fail on the way (the empty reference calls nothing and tests false).
template <class>
class TFunctionRef;
template <class R, class... A>
class TFunctionRef<R(A...)> {
 public:
  TFunctionRef() = default;
  TFunctionRef(std::nullptr_t) {}
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, TFunctionRef> && std::is_invocable_r_v<R, F&, A...>)
  TFunctionRef(F&& Fn) noexcept  // NOLINT: converts like std::function
      : FObject(const_cast<void*>(static_cast<const void*>(std::addressof(Fn)))),
        FCall([](void* Object, A... Args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(Object))(std::forward<A>(Args)...);
        }) {}
  R operator()(A... Args) const { return FCall(FObject, std::forward<A>(Args)...); }
  explicit operator bool() const { return FCall != nullptr; }

 private:
  void* FObject = nullptr;
  R (*FCall)(void*, A...) = nullptr;
};

// What a thread's calls take from the routines around them: whether they
// run inside a tile, how the dense algebra computes (detail/Blas.h's
// TArithmetic), how many routines keep their helpers awake
// (TKeepHelpersAwake) and the abort watch of the routine they serve
// (detail/Abort.h's TCallWatch).  A tile runs with its caller's; an
// application's callback with none (TApplicationCall).
struct TCallContext {
  bool InTile = false;
  uint8_t Arithmetic = 0;
  int32_t KeepingHelpers = 0;
  bool AbortWatched = false;
  uint32_t AbortsCleared = 0;
  bool operator==(const TCallContext&) const = default;
};
TCallContext& CallContext();

// Gives the calling thread Context while it lives, and its own back on
// every way out.
class TContextScope {
 public:
  explicit TContextScope(const TCallContext& Context) : FSaved(CallContext()) { CallContext() = Context; }
  ~TContextScope() { CallContext() = FSaved; }
  TContextScope(const TContextScope&) = delete;
  TContextScope& operator=(const TContextScope&) = delete;

 private:
  TCallContext FSaved;
};

// Runs application code the library calls in the middle of its work (the
// progress callback above all) as the application's own: while it lives,
// the thread's calls are in no tile, under no routine's decisions and keep
// no helpers awake, so that a call made there computes the bits, and takes
// the threads, it would alone.  ReportProgress runs MathFeedBackProc so
// (and with the application's cancellation, TApplicationCancel).
class TApplicationCall : TContextScope {
 public:
  TApplicationCall() : TContextScope(TCallContext{}) {}
};

// AbortMathProc for the routines that honour it, under the watch of the
// routine's call (detail/Abort.h's TCallWatch): true once AbortMathProc is
// set, or once a routine that clears it at its entry (TCallWatch(true)) has
// cleared it since the watch opened.  So an abort reaches every routine
// that runs when it is set, and a clearing routine ignores only an abort set
// before it started.  Without a watch Aborted() is AbortMathProc.
bool Aborted();
// Tests: Hook runs inside a clearing watch's clear, between its two steps
// (nullptr: none).
void SetAbortClearHook(void (*Hook)());

// The number of logical processors the library counts with (at least 1).
int32_t ProcessorCount();
// Replaces that number (tests pretend to have 8 processors on a smaller
// machine); 0 gives back the machine's own.
void SetProcessorCount(int32_t Count);

// The most threads a call made now may use (at least 1): the thread count
// the application gave OpenBLAS (openblas_set_num_threads where the process
// has OpenBLAS loaded, else OPENBLAS_NUM_THREADS, GOTO_NUM_THREADS or
// OMP_NUM_THREADS), at most ProcessorCount(), the processors the calling
// thread may run on and the CPU quota of the process's control group; 1
// inside a tile.
int32_t ThreadLimit();

// The threads a RunTiles call of Flops made now would take, for work whose
// cut may follow the thread count (the same bits on every cut).
int32_t ThreadsForWork(double Flops);

// Makes every RunTiles call take Count threads, whatever the load and the
// limits above (tests; 0 gives the policy back).  Inside a tile it is 1 all
// the same.
void ForceThreads(int32_t Count);

// Tests: Runnable stands in for the machine's runnable threads now
// (/proc/loadavg's count, the reader among them) and Clock for the coarse
// clock (nanoseconds) that says when the count is read again (at most once a
// millisecond of it); nullptr gives the machine's own back.  Either way
// the pool forgets the helpers that came beyond the count.
void SetMachineReading(int32_t (*Runnable)(), int64_t (*Clock)());

// The pool's helpers that wait awake for a routine's next call now, and
// how long at most they wait so (2 ms; 0 gives that back): tests.
int32_t LingeringHelperCount();
void SetLingerLimit(int64_t Microseconds);

// The CPUs the quota of a control group allows (0: no quota), from the
// process's line(s) of /proc/self/cgroup (SelfCgroup) and the control group
// file system mounted at Mount: cgroup v2's cpu.max, or v1's
// cpu.cfs_quota_us / cpu.cfs_period_us, on the group and every group above
// it (the smallest counts), rounded up.
double CgroupCpuLimit(const std::string& SelfCgroup, const std::string& Mount);

// Runs Work(0) .. Work(Tiles - 1), each once, on the calling thread and on
// helpers of the pool, as many threads as work of Flops deserves now: one
// for each processor that other work leaves (the runnable threads of
// /proc/loadavg, the kernel's count at the moment of the read, less the
// reader and the pool's helpers that wait awake then; read at most once a
// tick of the coarse clock, 1 to 4 ms; the quota's files at most once a
// second), and more only as far as each brings a few milliseconds of work
// (1e8 flops), a thread beside other work being held up for time slices of
// a few milliseconds; never more than one for each 1e6 flops (a helper
// woken for less costs more than it brings) or ThreadLimit().  A helper
// that has not come by the time the caller has taken every tile is no
// reason to wait: its offer is withdrawn, and only helpers inside a tile
// are waited for.  Returns when
// every tile has ended; rethrows the first exception a tile threw (the tiles
// not yet started then never start).  AfterCallerTile, when given, runs on
// the calling thread after each tile that thread ran, in the caller's own
// context (not a tile's), with the number of tiles ended so far on all
// threads (for progress); when it returns false, no further tile starts, and
// when it throws, the call ends as if a tile had thrown.  Work of more than
// SmallWork (detail/Blas.h; or under a routine that decided for the BLAS)
// counts as work on the BLAS copy: the caller holds its buffer throughout
// (when none can be had, the call runs on that thread alone and its tiles
// throw std::bad_alloc as their calls into the copy do).
void RunTiles(int32_t Tiles, double Flops, TFunctionRef<void(int32_t)> Work,
              TFunctionRef<bool(int32_t Ended)> AfterCallerTile = nullptr);

// What the calls cut into tiles (RunTiles, TTilesInBackground) that this
// thread made outside tiles took since it was last cleared: the calls, and
// their tiles and threads (the caller's among them), each summed; tests
// compare them.
struct TTiling {
  int32_t Calls = 0, Tiles = 0, Threads = 0;
  bool operator==(const TTiling&) const = default;
};
TTiling& Tiling();

// Runs the calls made while it lives as a tile's are (never cut, never on
// the pool): for work its caller has cut itself and runs on its own thread.
class TAsTile : TContextScope {
 public:
  TAsTile() : TContextScope(InTile()) {}

 private:
  static TCallContext InTile() {
    TCallContext context = CallContext();
    context.InTile = true;
    return context;
  }
};

// Runs Work's tiles as RunTiles does, but on helpers alone while the caller
// goes on with its own work, until Wait: the calling thread then runs the
// tiles no helper has started and waits for the others (with one thread the
// tiles all run there), and Wait rethrows the first failure.  A tile that
// throws stops the rest.  Without Wait (the caller leaves early, by an
// exception or an abort of its own) the destructor starts no further tile,
// waits for the running ones and swallows a failure.  The tiles must not
// touch what the caller works on meanwhile.
class TTilesInBackground {
 public:
  TTilesInBackground(int32_t Tiles, double Flops, std::function<void(int32_t)> Work);
  ~TTilesInBackground();
  TTilesInBackground(const TTilesInBackground&) = delete;
  TTilesInBackground& operator=(const TTilesInBackground&) = delete;
  void Wait();

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

// Held by a routine that makes many RunTiles calls in a row (LU, inversion,
// the SVD): between them its helpers stay awake, yielding the processor to
// any thread that wants it, for at most 2 ms, instead of sleeping (waking a
// sleeping thread costs 0.1 to 0.3 ms on a virtual machine, about as long as
// the caller's own work between two calls).
class TKeepHelpersAwake {
 public:
  TKeepHelpersAwake();
  ~TKeepHelpersAwake();
  TKeepHelpersAwake(const TKeepHelpersAwake&) = delete;
  TKeepHelpersAwake& operator=(const TKeepHelpersAwake&) = delete;
};

// Cuts 0..n into pieces for work of Flops in all, by the sizes alone: about
// one piece for every TileFlops (at most 64), each at least Min wide; one
// piece inside a tile.  Piece i runs from PieceEdge(n, Pieces, i) to
// PieceEdge(n, Pieces, i + 1); the edges are multiples of 8.
int32_t Pieces(int64_t n, double Flops, int64_t Min);
int64_t PieceEdge(int64_t n, int32_t Pieces, int32_t i);
// The work of a piece that keeps the cost of cutting (repacking the
// operands for each piece) within a few per cent on one thread.
inline constexpr double TileFlops = 4e6;

// Called by a helper before every item of RunWorkerPool when assigned (tests
// let it throw to see how a failing item is handled, or count the items).
// Set it only while no pool call runs.
void SetWorkerItemHook(std::function<void(int32_t Item)> Hook);

// Tests: Hook runs on a helper offered a call, before it enters the call
// (nullptr: none); a hook that waits holds the helper back as a processor
// that other work holds would.
void SetHelperArrivalHook(void (*Hook)());

struct TPoolOutcome {
  bool Aborted = false;        // AbortMathProc was seen, the remaining items were not started
  std::exception_ptr Failure;  // the first exception an item threw
};

// Runs the items 0..Items-1 on Threads helpers (at least 1, at most the
// items; not capped by the processors; fewer when the system gives fewer),
// each taking the next item as soon as it is free.  After an item a helper
// adds Progress(Item) to ProcStat (atomically).  The calling thread polls:
// in every pass (every 10 ms, and once the last item has ended) it reports
// progress (ReportProgress(0): MathFeedBackProc with ProcStat) and, when
// Abortable, tests Aborted(); on abort no further item starts.  An item that
// throws stops the call too: its exception is returned.  Returns after every
// item has ended, with one more report.  An exception of MathFeedBackProc
// stops the pool as in RunTiles and goes on to the caller.  With an empty
// Progress the pool is silent: ProcStat and MathFeedBackProc are left alone,
// and the calling thread only waits (and, when Abortable, still tests
// Aborted() every 10 ms).  The items no helper takes (none could be had, or
// none has a buffer of the BLAS copy when the items compute there) run on
// the calling thread.
TPoolOutcome RunWorkerPool(int32_t Threads, int32_t Items, bool Abortable, TFunctionRef<void(int32_t)> Work,
                           TFunctionRef<double(int32_t)> Progress);

// The most helpers that stay when they fall idle: two per processor the
// calling thread may use (a routine's call in the background and the one
// in the foreground each take up to one per processor), counted as
// ThreadLimit counts them (at most ProcessorCount() and the CPUs of the
// quota); under a limit of the user's threads (RLIMIT_NPROC) at most half
// the room the process's threads leave below it, so that the application
// can still start threads of its own.
int32_t IdleHelpers();
// The pool's helpers now (tests): living, and among them the idle ones,
// those given to calls not yet closed (Serving of them inside one now: in
// a tile, or reading what it needs of the call) and those told to end
// (given back as one idle helper too many) whose threads have not yet
// counted themselves out; and the routines of the process that keep their
// helpers awake (TKeepHelpersAwake).  Once every call has returned, none is
// given or serving (a helper never touches a call its caller has left,
// whichever way it left), while those told to end may still be on their
// way: SettledPoolHelpers waits for them first (every helper left is then
// idle).
struct TPoolHelpers {
  int32_t Living = 0, Idle = 0, Routines = 0, Given = 0, Serving = 0, Ending = 0;
};
TPoolHelpers PoolHelpers();
TPoolHelpers SettledPoolHelpers();

}  // namespace qel::detail
