// The calling thread's cancellation (pthread_cancel) inside the library
// (internal to the libraries).
//
// The library's own code is not fit for asynchronous cancellation (a forced
// unwind that starts between two instructions of a C++ function ends the
// process), and its waits and reads must not end halfway.  So while a
// thread is inside the library its cancellation is held off: disabled, and
// deferred.  The application's own code that the library calls meanwhile
// (a progress callback, an event) runs with the application's own state and
// type (TApplicationCancel), so a callback that waits (pthread_cond_wait)
// or tests (pthread_testcancel) is cancelled there, and the forced unwind
// passes through the library as an exception does.  When the outermost
// routine returns (TLibraryCall), the application's state and type come
// back, and a cancellation that came meanwhile acts at once where the type
// is asynchronous (the thread ends as the call returns), else at the
// thread's next cancellation point.
//
// Every scope below nests: the outermost one of a thread saves and gives
// back the application's settings.
#pragma once

#include <type_traits>
#include <utility>

// On a function that catches abi::__forced_unwind (to pass a cancellation
// on after tidying up): that catch binds a reference to an exception that
// has no object, which the undefined-behaviour sanitizer reports as a null
// reference; the binding is never read.
#define QEL_PASSES_FORCED_UNWIND __attribute__((no_sanitize("null")))

namespace qel::detail {

// Holds the thread's cancellation off while it lives, for the library's
// inner steps (a wait, a read of /proc, a call into the BLAS copy).  The
// outermost one gives the application's settings back without acting on a
// cancellation: it may end in a destructor that cannot pass a forced
// unwind.  An asynchronously cancellable thread is then given back deferred
// until its next TLibraryCall ends (a cancellation acts at its next
// cancellation point meanwhile); the routines that can run long open a
// TLibraryCall first, so this happens only for short steps called alone.
class TNoCancel {
 public:
  TNoCancel();
  ~TNoCancel();
  TNoCancel(const TNoCancel&) = delete;
  TNoCancel& operator=(const TNoCancel&) = delete;
};

// Opened first thing by every public routine that can run long, as a plain
// local of that routine: a TNoCancel whose outermost one gives the
// application's settings back at the routine's end with a cancellation that
// came meanwhile acting there (an asynchronous one: the thread ends as the
// call returns, unwinding through the routine's frame).  When the routine
// ends by an exception no forced unwind may start: an asynchronously
// cancellable thread is then given back as a TNoCancel gives it.
class TLibraryCall {
 public:
  TLibraryCall();
  ~TLibraryCall() noexcept(false);
  TLibraryCall(const TLibraryCall&) = delete;
  TLibraryCall& operator=(const TLibraryCall&) = delete;

 private:
  int FExceptions;
};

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
  // The library's scopes, given back on every way out (also when a
  // cancellation acts as the application's settings come).
  struct TLibrary {
    TLibrary();
    ~TLibrary();
    int Depth;
  } FLibrary;
};

// Calls the application's Code (an event, a callback, a user's function)
// with Args, when it is set, with the application's cancellation
// (TApplicationCancel).
template <typename F, typename... A>
void CallApplication(const F& Code, A&&... Args) {
  if constexpr (std::is_constructible_v<bool, const F&>)
    if (!Code) return;
  const TApplicationCancel own;
  Code(std::forward<A>(Args)...);
}

}  // namespace qel::detail
