// The library's one pool of worker threads (internal to qelnum): the tiles of
// large dense algebra (detail/Blas.h), the strips of the LU and SVD steps, the
// pieces of Square, the layer statistics and the nearest-neighbour searches
// all run on it.
//
// - Its threads (helpers) start on first need and then sleep on a condition
//   variable between calls; they are never stopped.  Calls from several
//   application threads are served at once, each by the helpers free when it
//   starts (more are started when none is free).
// - A helper runs a call's tiles only on the processors the calling thread
//   may use: it takes the caller's CPU mask while it serves the call.
// - What a tile computes never depends on the thread that runs it: a call
//   made inside a tile (or an item) is never cut itself and never uses the
//   pool, whichever thread runs the tile, and the tile runs with its
//   caller's context (CallContext below).  A helper therefore never waits for
//   another.
// - A tile that throws: no further tile starts, the running ones end, and the
//   first exception reaches the caller once no tile runs any more.  The pool
//   is then ready for the next call.
// - fork: the pool's lock is held across fork (pthread_atfork); a child
//   starts with a fresh pool and no helpers, and starts its own on need.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace qel::detail {

// What a tile inherits from the call that cut it: whether it runs inside a
// tile, and how the dense algebra computes (detail/Blas.h's TArithmetic).
struct TCallContext {
  bool InTile = false;
  uint8_t Arithmetic = 0;
};
TCallContext& CallContext();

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

// Makes every RunTiles call take Count threads, whatever the load and the
// limits above (tests; 0 gives the policy back).  Inside a tile it is 1 all
// the same.
void ForceThreads(int32_t Count);

// The CPUs the quota of a control group allows (0: no quota), from the
// process's line(s) of /proc/self/cgroup (SelfCgroup) and the control group
// file system mounted at Mount: cgroup v2's cpu.max, or v1's
// cpu.cfs_quota_us / cpu.cfs_period_us, on the group and every group above
// it (the smallest counts), rounded up.
double CgroupCpuLimit(const std::string& SelfCgroup, const std::string& Mount);

// Runs Work(0) .. Work(Tiles - 1), each once, on the calling thread and on
// helpers of the pool, as many threads as work of Flops deserves now: one
// for each processor the machine has idle (the runnable threads of
// /proc/loadavg), and more only as far as each brings a few milliseconds of
// work (1e8 flops), a thread beside other work being held up for time slices
// of a few milliseconds; never more than ThreadLimit().  Returns when every
// tile has ended; rethrows the first exception a tile threw (the tiles not
// yet started then never start).
void RunTiles(int32_t Tiles, double Flops, const std::function<void(int32_t)>& Work);

// Runs the calls made while it lives as a tile's are (never cut, never on
// the pool): for work its caller has cut itself and runs on its own thread.
class TAsTile {
 public:
  TAsTile() : FWas(CallContext().InTile) { CallContext().InTile = true; }
  ~TAsTile() { CallContext().InTile = FWas; }
  TAsTile(const TAsTile&) = delete;
  TAsTile& operator=(const TAsTile&) = delete;

 private:
  bool FWas;
};

// Cuts 0..n into pieces for work of Flops in all, by the sizes alone: about
// one piece for every TileFlops (at most 64), each at least Min wide; one
// piece inside a tile.  Piece i runs from PieceEdge(n, Pieces, i) to
// PieceEdge(n, Pieces, i + 1); the edges are multiples of 8.
int32_t Pieces(int64_t n, double Flops, int64_t Min);
int64_t PieceEdge(int64_t n, int32_t Pieces, int32_t i);
// The work of a piece that keeps the cost of cutting (repacking the
// operands for each piece) within a few per cent on one thread.
inline constexpr double TileFlops = 2.5e7;

// Called by a helper before every item of RunWorkerPool when assigned (tests
// let it throw to see how a failing item is handled).  Set it only while no
// pool call runs.
void SetWorkerItemHook(std::function<void(int32_t Item)> Hook);

struct TPoolOutcome {
  bool Aborted = false;        // AbortMathProc was seen, the remaining items were not started
  std::exception_ptr Failure;  // the first exception an item threw
};

// Runs the items 0..Items-1 on Threads helpers (at least 1, at most the
// items; not capped by the processors; fewer when the system gives fewer),
// each taking the next item as soon as it is free.  After an item a helper
// adds Progress(Item) to ProcStat while it holds the call's lock.  The
// calling thread polls: in every pass (every 10 ms, and once the last item
// has ended) it calls MathFeedBackProc with ProcStat and, when Abortable,
// tests AbortMathProc; on abort no further item starts.  An item that throws
// stops the call too: its exception is returned.  Returns after every item
// has ended, with one more MathFeedBackProc call.  An exception of
// MathFeedBackProc stops the pool, waits for the items that run and then
// goes on to the caller.  With an empty Progress the pool is silent:
// ProcStat and MathFeedBackProc are left alone, and the calling thread only
// waits (and, when Abortable, still tests AbortMathProc every 10 ms).  When
// no helper can be had, the calling thread runs the items itself.
TPoolOutcome RunWorkerPool(int32_t Threads, int32_t Items, bool Abortable, const std::function<void(int32_t)>& Work,
                           const std::function<double(int32_t)>& Progress);

}  // namespace qel::detail
