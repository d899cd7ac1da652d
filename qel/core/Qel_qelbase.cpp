#include "qel/core/Qel_qelbase.h"

#include <pthread.h>

#include "qel/core/detail/Progress.h"

namespace qel {

namespace {

// Storage whose destructor never runs: threads may still report while the
// process exits.
union TLasting {
  FeedBackProcType Proc;
  TLasting() : Proc() {}
  ~TLasting() {}
} FeedBack;

std::atomic<void (*)(double)> Runner{nullptr};

// Holds off the thread's cancellation while it lives.
struct TNoCancel {
  int Saved = 0;
  TNoCancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &Saved); }
  ~TNoCancel() { pthread_setcancelstate(Saved, nullptr); }
};

}  // namespace

std::atomic<double> ProcStat{0.0};
double LastProcStat = 0.0;
std::atomic<bool> AbortMathProc{false};
FeedBackProcType& MathFeedBackProc = FeedBack.Proc;

void ReportProgress(double Amount) {
  const double now = ProcStat.fetch_add(Amount) + Amount;
  if (!MathFeedBackProc) return;
  const TNoCancel quiet;
  if (const auto run = Runner.load(std::memory_order_acquire))
    run(now);
  else
    MathFeedBackProc(now);
}

namespace detail {
void InitQelbase() { ProcStat = 0.0; }
void SetFeedBackRunner(void (*Run)(double StateCnt)) { Runner.store(Run, std::memory_order_release); }
}  // namespace detail

}  // namespace qel
