// The lack of memory of the report list and the table editor, for their
// routines' entry (detail::Entry(this, ...), qel/core/detail/Entry.h).
// Hidden: the library's own, not routines it exports.
#pragma once

#include <utility>

#include "qel/controls/Qel_ntabed.h"
#include "qel/controls/Qel_replist.h"
#include "qel/core/detail/Entry.h"

namespace qel {

[[noreturn, gnu::visibility("hidden")]] inline void EntryNoMemory(const TRLData* Self) {
  throw EQELRLDataError(ComponentMessage(Self, "not enough memory on heap"));
}
[[noreturn, gnu::visibility("hidden")]] inline void EntryNoMemory(const TReportListView* Self) {
  throw EQELRepListError(ComponentMessage(Self, "not enough memory on heap"));
}
[[noreturn, gnu::visibility("hidden")]] inline void EntryNoMemory(const TNTabEd* Self) {
  throw EQELNTabedError(ComponentMessage(Self, "not enough memory on heap"));
}

namespace detail {

// Runs Body, which changes the size of Self's string table: the table's own
// lack of memory (EQELDStructError, the only error its sizing routines
// raise) is Self's.
template <class C, class Body>
void Resizing(const C* Self, Body&& Run) {
  try {
    Run();
  } catch (const EQELDStructError&) {
    EntryNoMemory(Self);
  }
}

// Leaves an event of a table empty while it lives: a table runs its events
// as the application's code (where a cancellation may act), so a control
// that hooks its own handler there sizes the table with it off and follows
// the change itself, inside its own call.
template <class E>
class TEventOff {
 public:
  explicit TEventOff(E& Event) : FEvent(Event), FSaved(std::move(Event)) { FEvent = nullptr; }
  ~TEventOff() { FEvent = std::move(FSaved); }
  TEventOff(const TEventOff&) = delete;
  TEventOff& operator=(const TEventOff&) = delete;

 private:
  E& FEvent;
  E FSaved;
};

}  // namespace detail

}  // namespace qel
