// How ReportProgress runs MathFeedBackProc (internal).
#pragma once

namespace qel::detail {

// Run(StateCnt) calls MathFeedBackProc(StateCnt) in the caller's stead: the
// numerical core runs it outside its tiles and routines
// (numerics/detail/Threads.h, TApplicationCall).  nullptr: a plain call.
void SetFeedBackRunner(void (*Run)(double StateCnt));

}  // namespace qel::detail
