// AbortMathProc over the whole call of a routine (internal to qelnum).
#pragma once

#include <optional>

#include "qel/core/detail/Entry.h"
#include "qel/numerics/detail/Threads.h"

namespace qel::detail {

// The abort watch of a routine's call.  A routine that honours AbortMathProc
// (itself or through the routines it calls) opens one at its entry and tests
// StepAborted() once its last step has ended, before it writes its results:
// an abort set at any moment of the call up to then is its failure.  Inside
// another routine's call (on its thread or in its tiles) it keeps that
// call's watch: a routine the library calls clears nothing and sees every
// abort set since the outer call began, so none is lost at the seam between
// two steps.  A routine called from a progress callback watches on its own.
// The watch is an entry's scope (core/detail/Entry.h): a routine opens it
// as Entry<TCallWatch>(...).
class TCallWatch : public TEntry {
 public:
  explicit TCallWatch(bool ClearFirst = false);

 private:
  std::optional<TContextScope> FWatch;
};

// The watch of CalcCovar and CalcEigVec, which clear AbortMathProc as they
// start when no other call watches.
class TClearingCallWatch : public TCallWatch {
 public:
  TClearingCallWatch() : TCallWatch(true) {}
};

// Aborted(), where a routine's step has ended.
bool StepAborted();

// Runs on the testing thread just before and just after every
// StepAborted() test (tests set AbortMathProc there: in the step that ends,
// or in the next one); nullptr removes it.
void SetStepHook(void (*Hook)());

}  // namespace qel::detail
