// The libraries' cancellation holds (detail/NoCancel.h).
#include "qel/platform/detail/NoCancel.h"

#include <pthread.h>

#include <exception>

namespace qel::detail {

// The holds open on this thread, the application's settings the outermost
// saved, and whether the type is held too (deferred while the holds last).
struct TCancelState {
  int Depth = 0;
  int State = PTHREAD_CANCEL_ENABLE, Type = PTHREAD_CANCEL_DEFERRED;
  bool HoldsType = false;
};

namespace {

constexpr int Enable = PTHREAD_CANCEL_ENABLE, Disable = PTHREAD_CANCEL_DISABLE;
constexpr int Deferred = PTHREAD_CANCEL_DEFERRED, Async = PTHREAD_CANCEL_ASYNCHRONOUS;

thread_local constinit TCancelState Cancel;

// The exception that last left application code on this thread.
thread_local std::exception_ptr FromApplication;

// glibc declares these as throwing nothing, but a forced unwind leaves them
// where they act on a cancellation: called through these, the compiler
// lets it pass.
int (*volatile const SetStateMayUnwind)(int, int*) = pthread_setcancelstate;
int (*volatile const SetTypeMayUnwind)(int, int*) = pthread_setcanceltype;

// Disables the thread's cancellation, and defers its type where TypeToo;
// the outermost hold saves the application's settings first.  Neither acts
// on anything.  The state the hold gives back.
int Hold(TCancelState& c, bool TypeToo) {
  if (c.Depth++ == 0) {
    pthread_setcancelstate(Disable, &c.State);
    pthread_setcanceltype(Deferred, &c.Type);
    if (!TypeToo && c.Type == Async) pthread_setcanceltype(Async, nullptr);
    c.HoldsType = TypeToo;
    return c.State;
  }
  if (TypeToo && !c.HoldsType) {
    pthread_setcanceltype(Deferred, nullptr);
    c.HoldsType = true;
  }
  return Disable;
}

// The outermost hold's end.  A disabled state or a deferred type never acts
// when set; only the way back to an enabled asynchronous thread can, and it
// is taken only where MayAct and no exception is in flight (asked there
// alone: it costs a lookup of its own): else that thread comes back deferred.
void GiveBack(TCancelState& c, bool MayAct) {
  const bool held = c.HoldsType;
  c.HoldsType = false;
  if (held && c.Type == Async) {
    if (c.State == Disable) {
      pthread_setcanceltype(Async, nullptr);
      return;
    }
    // The state first, while the type is still deferred (acting where the
    // state is enabled, glibc 2.36 ends the thread without PTHREAD_CANCELED
    // as its result), then the type.
    pthread_setcancelstate(Enable, nullptr);
    if (MayAct && std::uncaught_exceptions() == 0) SetTypeMayUnwind(Async, nullptr);
    return;
  }
  // Only a hold of the state alone comes here for an enabled asynchronous
  // thread (its users take none).
  SetStateMayUnwind(c.State, nullptr);
}

bool Release(TCancelState& c, bool MayAct) {
  if (--c.Depth > 0) return false;
  GiveBack(c, MayAct);
  return true;
}

}  // namespace

TNoCancel::TNoCancel() : FThread(&Cancel), FSaved(Hold(*FThread, true)) {}
TNoCancel::TNoCancel(TStateOnly) : FThread(&Cancel), FSaved(Hold(*FThread, false)) {}

TNoCancel::~TNoCancel() {
  if (FOpen) Release(*FThread, false);
}

bool TNoCancel::End() noexcept(false) {
  if (!FOpen) return false;
  FOpen = false;
  return Release(*FThread, true);
}

TApplicationCancel::TLibrary::TLibrary() : Depth(Cancel.Depth), HoldsType(Cancel.HoldsType) {
  if (Depth == 0) return;
  Cancel.Depth = 0;
}

// The application's settings at the code's end (a library call made inside
// may have given them back) are what the library gives back later.
TApplicationCancel::TLibrary::~TLibrary() {
  if (Depth == 0) return;
  TCancelState& c = Cancel;
  pthread_setcancelstate(Disable, &c.State);
  pthread_setcanceltype(Deferred, &c.Type);
  if (!HoldsType && c.Type == Async) pthread_setcanceltype(Async, nullptr);
  c.HoldsType = HoldsType;
  c.Depth = Depth;
}

// The application's state first, while the type is still deferred (it acts
// on nothing), then its type: a cancellation that came meanwhile acts as
// the type becomes asynchronous.
TApplicationCancel::TApplicationCancel() {
  if (FLibrary.Depth == 0) return;
  SetStateMayUnwind(Cancel.State, nullptr);
  SetTypeMayUnwind(Cancel.Type, nullptr);
}

void MarkApplicationException() noexcept { FromApplication = std::current_exception(); }

bool IsApplicationException() noexcept {
  return FromApplication && FromApplication == std::current_exception();
}

void ForgetApplicationException() noexcept { FromApplication = nullptr; }

}  // namespace qel::detail
