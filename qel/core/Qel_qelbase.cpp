#include "qel/core/Qel_qelbase.h"

namespace qel {

std::atomic<double> ProcStat{0.0};
double LastProcStat = 0.0;
std::atomic<bool> AbortMathProc{false};
FeedBackProcType MathFeedBackProc;

void ReportProgress(double Amount) {
  const double now = ProcStat.fetch_add(Amount) + Amount;
  if (MathFeedBackProc) MathFeedBackProc(now);
}

namespace detail {
void InitQelbase() { ProcStat = 0.0; }
}  // namespace detail

}  // namespace qel
