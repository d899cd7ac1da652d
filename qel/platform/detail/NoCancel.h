// The calling thread's cancellation (pthread_cancel) inside the libraries
// (internal to the libraries).
//
// Library code is no place for a cancellation to act: a forced unwind that
// starts between two instructions of a C++ function (asynchronous
// cancellation) or in a destructor ends the process, a wait or a read cut
// short may leave a lock, a job or a reservation behind, and a close cut
// short may or may not have released its descriptor.  There the libraries
// hold the thread's cancellation off (TNoCancel); the application's code
// they call meanwhile (an event, a progress callback) runs with the
// application's own settings (RunApplication), so a callback that waits or
// tests is cancelled there, and the forced unwind passes through the
// libraries as an exception does.
//
// The holds nest: the outermost one of a thread saves the application's
// state and type and gives them back.  A hold never lets a cancellation act
// as it ends (it may end in a destructor): it gives the settings back as
// they were, but an enabled asynchronous thread comes back deferred, since
// enabling it would act at once on a cancellation that came meanwhile.  That
// one acts at the thread's next cancellation point; the application sets the
// asynchronous type again where it wants it.  A public routine's entry
// (qel/core/detail/Entry.h) ends its hold where acting is safe and gives
// back exactly what the application had.
#pragma once

#include <cxxabi.h>
#include <pthread.h>
#include <unistd.h>

#include <type_traits>
#include <utility>

// On a function that catches abi::__forced_unwind (to pass a cancellation
// on after tidying up): that catch binds a reference to an exception that
// has no object, which the undefined-behaviour sanitizer reports as a null
// reference; the binding is never read.  In an instrumented build the
// function stays out of line: inlined, its catch took the caller's checks.
#if defined(QEL_INSTRUMENTED)
#define QEL_PASSES_FORCED_UNWIND __attribute__((no_sanitize("null"), noinline))
#else
#define QEL_PASSES_FORCED_UNWIND __attribute__((no_sanitize("null")))
#endif

namespace qel::detail {

// The thread's holds and the application's settings they keep (NoCancel.cpp).
struct TCancelState;

// Holds the thread's cancellation off while it lives: disabled, and an
// asynchronous type made deferred (a cancellation signal already on its way
// then only marks the cancellation pending).
class TNoCancel {
 public:
  TNoCancel();
  ~TNoCancel();
  TNoCancel(const TNoCancel&) = delete;
  TNoCancel& operator=(const TNoCancel&) = delete;

 protected:
  struct TStateOnly {};
  explicit TNoCancel(TStateOnly);
  // Ends the hold before its destructor runs; whether it was the thread's
  // outermost.  Where it is and no exception is in flight, the application's
  // settings come back exactly, and a cancellation that came meanwhile acts
  // here (as a forced unwind) where they are enabled and asynchronous.
  bool End() noexcept(false);
  // The state the hold gives back.
  int Saved() const { return FSaved; }

 private:
  TCancelState* const FThread;  // this thread's, looked up once a hold
  bool FOpen = true;
  int FSaved;
};

// A hold of the state alone, for code that may run while a cancellation
// unwinds the thread and reaches a cancellation point itself (the close of a
// file in a destructor): a thread that cancelled itself while asynchronous
// waits for ever in the first cancellation point it reaches under the
// deferred type (glibc 2.36).  It is no hold for an asynchronous thread (a
// cancellation signal already on its way acts inside): the libraries that
// use it alone support deferred cancellation only.
class TCancelHeld : public TNoCancel {
 public:
  TCancelHeld() : TNoCancel(TStateOnly{}) {}
  // The state it gives back, for a wait inside that may let a cancellation act.
  using TNoCancel::Saved;
};

// close(2) that never acts on a cancellation.
inline int CloseHeld(int Fd) {
  const TCancelHeld held;
  return ::close(Fd);
}

// Runs application code that the library calls in the middle of its work
// with the application's own cancellation state and type: a cancellation
// that came meanwhile acts when it opens (where the application's type is
// asynchronous) or at the code's first cancellation point, and the forced
// unwind leaves it as an exception does.  A library call made inside is the
// outermost again.  What the code sets is what the library gives back at
// its end.  Outside the library it changes nothing.
class TApplicationCancel {
 public:
  TApplicationCancel();
  TApplicationCancel(const TApplicationCancel&) = delete;
  TApplicationCancel& operator=(const TApplicationCancel&) = delete;

 private:
  // The library's holds, taken again on every way out (also when a
  // cancellation acts as the application's settings come).
  struct TLibrary {
    TLibrary();
    ~TLibrary();
    int Depth;
    bool HoldsType;
  } FLibrary;
};

// Marks the exception being handled as the application's own: it left
// application code the library called.  The entry passes it on as it is
// (never as a lack of the library's memory).
void MarkApplicationException() noexcept;
// Whether the exception being handled is the one marked last on this
// thread.
bool IsApplicationException() noexcept;
// Forgets the mark (the entry that passed the exception out of the
// library).
void ForgetApplicationException() noexcept;

// Runs the application's Code with the application's cancellation
// (TApplicationCancel); an exception it lets out is marked as the
// application's.
template <typename F>
QEL_PASSES_FORCED_UNWIND decltype(auto) RunApplication(F&& Code) {
  const TApplicationCancel own;
  try {
    return std::forward<F>(Code)();
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
    MarkApplicationException();
    throw;
  }
}

// Calls the application's Code (an event, a callback, a user's function)
// with Args, when it is set, as RunApplication does.
template <typename F, typename... A>
void CallApplication(const F& Code, A&&... Args) {
  if constexpr (std::is_constructible_v<bool, const F&>)
    if (!Code) return;
  RunApplication([&]() -> void { Code(std::forward<A>(Args)...); });
}

}  // namespace qel::detail
