// The calling thread's cancellation in the platform's own code (internal to
// the libraries).
//
// A deferred cancellation (pthread_cancel) acts at the thread's next
// cancellation point: a read, a write, a close, a wait.  There it passes
// through the platform as an exception does.  Two places cannot let it act:
// a destructor (noexcept: a forced unwind that starts there ends the
// process) and the close of a descriptor (a close cut short may or may not
// have released it).  They hold the cancellation off with TCancelHeld; it
// acts at the thread's next cancellation point after them.
//
// The libraries above use it for the same places (their routines' own
// scopes are qel/core/detail/Cancel.h's, which nest with this one).  It
// changes the state alone, never the type: a destructor also runs while a
// cancellation unwinds the thread, and where the thread cancelled itself
// while asynchronous, glibc 2.36 waits for ever in the first cancellation
// point it reaches under the deferred type (its flags say a cancellation is
// on its way that never comes), as TNoCancel would set it.
#pragma once

#include <pthread.h>
#include <unistd.h>

// On a function that catches abi::__forced_unwind to pass it on: the catch
// binds a reference to an exception without an object, which the
// undefined-behaviour sanitizer reports as a null reference; the binding is
// never read.  (The same definition as qel/core/detail/Cancel.h's.)
#define QEL_PASSES_FORCED_UNWIND __attribute__((no_sanitize("null")))

namespace qel::detail {

// Disables the thread's cancellation while it lives and gives its state back
// after.  Giving back an enabled state under the deferred type acts on
// nothing (asynchronous cancellation is not supported in these libraries).
class TCancelHeld {
 public:
  TCancelHeld() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &FState); }
  ~TCancelHeld() { pthread_setcancelstate(FState, nullptr); }
  TCancelHeld(const TCancelHeld&) = delete;
  TCancelHeld& operator=(const TCancelHeld&) = delete;
  // The state it gives back, for a wait inside that may let a cancellation act.
  int Saved() const { return FState; }

 private:
  int FState = PTHREAD_CANCEL_ENABLE;
};

// close(2) that never acts on a cancellation.
inline int CloseHeld(int Fd) {
  const TCancelHeld held;
  return ::close(Fd);
}

}  // namespace qel::detail
