// The one way into the library's public routines (internal to the libraries).
//
// Every public routine of the numerical library runs its body through
// Entry(), so that none has to remember the library's promises by hand:
//   - the thread's cancellation is held off for the whole call (TEntry, a
//     hold of qel/platform/detail/NoCancel.h), and the application's state
//     and type come back exactly as they were when the call ends, by a
//     return or by an exception: a cancellation that came meanwhile acts
//     there where the thread is asynchronously cancellable (it takes the
//     place of the call's exception), else at the thread's next cancellation
//     point.  A call made while an exception unwinds the stack (from a
//     destructor) cannot let it act: an enabled asynchronous thread comes
//     back deferred from it;
//   - storage that cannot be had (std::bad_alloc, or a size a container
//     cannot hold) becomes the routine's documented failure: a value it
//     returns, or an exception of its unit;
//   - a forced unwind, every other exception, and every exception that the
//     application's code (an event, a callback: RunApplication) let out,
//     whatever its type, pass unchanged;
//   - with TCallWatch as the scope (qel/numerics/detail/Abort.h) the call
//     keeps one abort watch from its entry to its last test.
//
// A member of a class whose lack of memory is its unit's error names the
// object; the entry finds the error through EntryNoMemory(const C*), which
// the unit declares beside the class:
//
//   bool TMatrix::Invert() {
//     return detail::Entry(this, [&] {
//       ...
//     });
//   }
//
// Other routines name their failure: a callable that raises it or returns
// the failure value, or the value itself:
//
//   int32_t SolveDiophant(...) {
//     return detail::Entry(OutOfMemory, [&]() -> int32_t { ... });
//   }
//
// The scope's constructor is out of line, so a test reads in the library's
// code which exported routines open it, and that they open it before any
// call that may allocate (qel/numerics/tests/entry).  A constructor of a
// component opens it before the owner takes the object: it starts as
// TComponent() and joins its owner inside (TComponent::JoinOwner).
#pragma once

#include <cxxabi.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "qel/platform/detail/NoCancel.h"

namespace qel::detail {

// The scope of one public routine's call: cancellation held off until it
// closes.
class TEntry : TNoCancel {
 public:
  TEntry();
  ~TEntry() noexcept(false) { Close(); }
  TEntry(const TEntry&) = delete;
  TEntry& operator=(const TEntry&) = delete;

  // Gives the application's settings back now, exactly where no exception
  // is in flight (a cancellation that came meanwhile may act here); whether
  // this was the thread's outermost scope.
  bool Close() noexcept(false) { return End(); }
};

namespace entry {

// In a handler of the routine's failure: closes Scope, and tells whether the
// exception being handled is a lack of the library's own memory (Memory: its
// type says so; the application's exceptions never are).
bool Closed(TEntry& Scope, bool Memory);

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
// derived from it), with OnNoMemory as its failure when storage cannot be
// had.  The scope closes in the handler, outside any unwinding, so that it
// can give back what it took.
template <class Scope = TEntry, class Fail, class Body>
  requires(!std::is_pointer_v<std::remove_cvref_t<Fail>>)
QEL_PASSES_FORCED_UNWIND std::invoke_result_t<Body&> Entry(Fail&& OnNoMemory, Body&& Routine) {
  using R = std::invoke_result_t<Body&>;
  Scope scope;
  try {
    return Routine();
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (const std::bad_alloc&) {
    if (entry::Closed(scope, true)) return entry::Failure<R>(OnNoMemory);
    throw;
  } catch (const std::length_error&) {
    if (entry::Closed(scope, true)) return entry::Failure<R>(OnNoMemory);
    throw;
  } catch (...) {
    entry::Closed(scope, false);
    throw;
  }
}

// Entry for a member of Self's class: its failure is EntryNoMemory(Self).
template <class Scope = TEntry, class C, class Body>
  requires std::is_class_v<C>
std::invoke_result_t<Body&> Entry(C* Self, Body&& Routine) {
  return Entry<Scope>([Self] { EntryNoMemory(static_cast<const C*>(Self)); }, std::forward<Body>(Routine));
}

}  // namespace qel::detail
