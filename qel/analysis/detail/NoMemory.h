// The lack of memory of the data-analysis components, for their routines'
// entry (detail::Entry(this, ...), qel/core/detail/Entry.h): the unit's
// error "not enough memory on heap" naming the component.  Hidden: they are
// the library's own, not routines it exports.
#pragma once

#include "qel/analysis/Qel_datatable.h"
#include "qel/analysis/Qel_fourier.h"
#include "qel/analysis/Qel_membl.h"
#include "qel/analysis/Qel_wavelet.h"
#include "qel/numerics/detail/NoMemory.h"

namespace qel {

[[noreturn, gnu::visibility("hidden")]] inline void EntryNoMemory(const TDataTable* Self) {
  throw EQELDataTableError(ComponentMessage(Self, detail::NoMemoryOnHeap));
}
[[noreturn, gnu::visibility("hidden")]] inline void EntryNoMemory(const TMemBasedLearner* Self) {
  throw EQELDataTableError(ComponentMessage(Self, detail::NoMemoryOnHeap));
}
[[noreturn, gnu::visibility("hidden")]] inline void EntryNoMemory(const TFastFourier* Self) {
  throw EQELFourierError(ComponentMessage(Self, detail::NoMemoryOnHeap));
}
[[noreturn, gnu::visibility("hidden")]] inline void EntryNoMemory(const TWavelet1D* Self) {
  throw EQELWaveletError(ComponentMessage(Self, detail::NoMemoryOnHeap));
}

}  // namespace qel
