// The one way into the library's public routines (internal to the libraries).
//
// Every public routine of the numerical library runs its body through
// Entry(), so that none has to remember the library's promises by hand:
//   - the thread's cancellation is held off for the whole call (TLibraryCall,
//     Cancel.h): a pending or asynchronous pthread_cancel acts where the call
//     ends, never halfway through the library's own code;
//   - storage that cannot be had (std::bad_alloc, or a size a container
//     cannot hold) becomes the routine's documented failure: a value it
//     returns, or an exception of its unit;
//   - a forced unwind (a cancellation acting in application code the routine
//     calls) and every other exception pass unchanged;
//   - with TCallWatch as the scope (qel/numerics/detail/Abort.h) the call
//     keeps one abort watch from its entry to its last test.
//
//   bool TMatrix::Invert() {
//     return detail::Entry([this] { RaiseNoMemory(); }, [&] { ... });
//   }
//
// The scope's constructor is out of line, so a test reads in the library's
// code which exported routines open it (qel/numerics/tests/entry).
#pragma once

#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "qel/core/detail/Cancel.h"

namespace qel::detail {

// The scope of one public routine's call: cancellation held off.
class TEntry {
 public:
  TEntry();
  ~TEntry() noexcept(false) = default;
  TEntry(const TEntry&) = delete;
  TEntry& operator=(const TEntry&) = delete;

 private:
  TLibraryCall FCall;
};

namespace entry {

// The routine's answer to a lack of memory: Fail() when it is callable (it
// returns the failure value or raises the unit's error), else Fail itself.
// A callable that returns nothing and raises nothing leaves a routine with a
// result no value to give: the lack of memory then goes on as it came.
template <class R, class F>
R Failure(F& Fail) {
  if constexpr (std::is_invocable_v<F&>) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      Fail();
      if constexpr (!std::is_void_v<R>) throw;
    } else {
      return static_cast<R>(Fail());
    }
  } else if constexpr (!std::is_void_v<R>) {
    return static_cast<R>(Fail);
  }
}

}  // namespace entry

// Runs Body as a public routine's call inside a Scope (TEntry, or a scope
// that holds one), with OnNoMemory as its failure when storage cannot be had.
template <class Scope = TEntry, class Fail, class Body>
std::invoke_result_t<Body&> Entry(Fail&& OnNoMemory, Body&& Routine) {
  using R = std::invoke_result_t<Body&>;
  const Scope scope;
  try {
    return Routine();
  } catch (const std::bad_alloc&) {
    return entry::Failure<R>(OnNoMemory);
  } catch (const std::length_error&) {
    return entry::Failure<R>(OnNoMemory);
  }
}

}  // namespace qel::detail
