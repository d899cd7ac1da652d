// The worker pool behind TMatrix::Square, the layer statistics of TMat4D and
// the nearest neighbours of many points (internal to qelnum).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

namespace qel::detail {

// The number of logical processors the pools count with (at least 1).
int32_t ProcessorCount();
// Replaces that number (tests pretend to have 8 processors on a smaller
// machine); 0 gives back the machine's own.
void SetProcessorCount(int32_t Count);

// Called by a worker before every item when assigned (tests let it throw to
// see how a failing worker is handled).  Set it only while no pool runs.
void SetWorkerItemHook(std::function<void(int32_t Item)> Hook);

struct TPoolOutcome {
  bool Aborted = false;        // AbortMathProc was seen, the remaining items were not started
  std::exception_ptr Failure;  // the first exception a worker caught
};

// Runs the items 0..Items-1 on Threads worker threads (at least 1; fewer when
// the system gives fewer), each taking the next item as soon as it is free.
// A worker starts on a processor of its own (every one the caller may use, in
// turn) and is then free to move.  After an item a worker adds Progress(Item)
// to ProcStat while it holds the call's lock.  The calling thread polls: in
// every pass (every 10 ms, and once the last worker has ended) it calls
// MathFeedBackProc with ProcStat and, when Abortable, tests AbortMathProc; on
// abort no further item starts.  A worker never lets an exception escape: it
// records the first one, and no further item starts.  Returns after every
// worker has ended, with one more MathFeedBackProc call.  An exception of
// MathFeedBackProc stops the pool, waits for the workers and then goes on to
// the caller.  With an empty Progress the pool is silent: ProcStat and
// MathFeedBackProc are left alone, and the calling thread only waits (and,
// when Abortable, still tests AbortMathProc every 10 ms).
TPoolOutcome RunWorkerPool(int32_t Threads, int32_t Items, bool Abortable, const std::function<void(int32_t)>& Work,
                           const std::function<double(int32_t)>& Progress);

}  // namespace qel::detail
