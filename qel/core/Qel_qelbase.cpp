#include "qel/core/Qel_qelbase.h"

#include "qel/core/detail/Entry.h"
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

}  // namespace

std::atomic<double> ProcStat{0.0};
double LastProcStat = 0.0;
std::atomic<bool> AbortMathProc{false};
FeedBackProcType& MathFeedBackProc = FeedBack.Proc;

void ReportProgress(double Amount) {
  const double now = ProcStat.fetch_add(Amount) + Amount;
  if (!MathFeedBackProc) return;
  detail::RunApplication([now] {
    if (const auto run = Runner.load(std::memory_order_acquire))
      run(now);
    else
      MathFeedBackProc(now);
  });
}

namespace detail {

void InitQelbase() { ProcStat = 0.0; }
void SetFeedBackRunner(void (*Run)(double StateCnt)) { Runner.store(Run, std::memory_order_release); }

// ---- the entry (detail/Entry.h) ----

// Out of line: the call to it marks, in the library's code, a routine that
// opens its entry.
TEntry::TEntry() = default;

bool entry::Closed(TEntry& Scope, bool Memory) {
  const bool application = IsApplicationException();
  if (Scope.Close() && application) ForgetApplicationException();
  return Memory && !application;
}

}  // namespace detail

}  // namespace qel
