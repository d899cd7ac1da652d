#include "qel/core/Qel_qelbase.h"

#include <pthread.h>

#include <exception>

#include "qel/core/detail/Cancel.h"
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
  const detail::TApplicationCancel own;
  if (const auto run = Runner.load(std::memory_order_acquire))
    run(now);
  else
    MathFeedBackProc(now);
}

namespace detail {

void InitQelbase() { ProcStat = 0.0; }
void SetFeedBackRunner(void (*Run)(double StateCnt)) { Runner.store(Run, std::memory_order_release); }

// ---- cancellation (detail/Cancel.h) ----

namespace {

// The library scopes open on this thread, the application's settings the
// outermost saved, and whether an asynchronous type is owed to it (given
// back deferred where acting on a cancellation was not safe).
struct TCancelState {
  int Depth = 0;
  int State = PTHREAD_CANCEL_ENABLE, Type = PTHREAD_CANCEL_DEFERRED;
  bool Owed = false;
};
thread_local TCancelState Cancel;

// glibc declares these as throwing nothing, but a forced unwind leaves them
// where they act on a cancellation: called through these, the compiler
// lets it pass.
int (*volatile const SetStateMayUnwind)(int, int*) = pthread_setcancelstate;
int (*volatile const SetTypeMayUnwind)(int, int*) = pthread_setcanceltype;

void Hold() {
  TCancelState& c = Cancel;
  if (c.Depth++ > 0) return;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &c.State);
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &c.Type);
  if (c.Owed && c.Type == PTHREAD_CANCEL_DEFERRED) c.Type = PTHREAD_CANCEL_ASYNCHRONOUS;
  c.Owed = false;
}

// The outermost scope's end.  A deferred type or a disabled state never
// acts on a cancellation when set; only the way back to an enabled
// asynchronous one can.
void GiveBack(bool MayAct) {
  TCancelState& c = Cancel;
  if (c.State == PTHREAD_CANCEL_ENABLE && c.Type == PTHREAD_CANCEL_ASYNCHRONOUS) {
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    if (MayAct) {
      SetTypeMayUnwind(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    } else {
      c.Owed = true;
    }
  } else {
    pthread_setcanceltype(c.Type, nullptr);
    pthread_setcancelstate(c.State, nullptr);
  }
}

}  // namespace

TNoCancel::TNoCancel() { Hold(); }

TNoCancel::~TNoCancel() {
  if (--Cancel.Depth == 0) GiveBack(false);
}

TLibraryCall::TLibraryCall() : FExceptions(std::uncaught_exceptions()) { Hold(); }

TLibraryCall::~TLibraryCall() noexcept(false) {
  if (--Cancel.Depth == 0) GiveBack(std::uncaught_exceptions() == FExceptions);
}

TApplicationCancel::TLibrary::TLibrary() : Depth(Cancel.Depth) {
  if (Depth == 0) return;
  Cancel.Depth = 0;
}

TApplicationCancel::TLibrary::~TLibrary() {
  if (Depth == 0) return;
  TCancelState& c = Cancel;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &c.State);
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &c.Type);
  if (c.Owed && c.Type == PTHREAD_CANCEL_DEFERRED) c.Type = PTHREAD_CANCEL_ASYNCHRONOUS;
  c.Owed = false;
  c.Depth = Depth;
}

// The application's state first, while the type is still deferred (it acts
// on nothing), then its type: a cancellation that came meanwhile acts as
// the type becomes asynchronous.  (Acting where the state is enabled, glibc
// 2.36 ends the thread without PTHREAD_CANCELED as its result.)
TApplicationCancel::TApplicationCancel() {
  if (FLibrary.Depth == 0) return;
  SetStateMayUnwind(Cancel.State, nullptr);
  SetTypeMayUnwind(Cancel.Type, nullptr);
}

// Out of line: the call to it marks, in the library's code, a routine that
// opens its entry.
TEntry::TEntry() = default;

}  // namespace detail

}  // namespace qel
