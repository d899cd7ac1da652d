// The lack of memory of the core's data structures and colour array, for
// their routines' entry (detail::Entry(this, ...), qel/core/detail/Entry.h):
// the unit's error naming the component (the string table names its class).
// Hidden: they are the library's own, not routines it exports.
#pragma once

#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_qelcolors.h"

namespace qel {

#define QEL_DSTRUCT_NO_MEMORY(Class)                                                   \
  [[noreturn, gnu::visibility("hidden")]] inline void EntryNoMemory(const Class* Self) { \
    throw EQELDStructError(ComponentMessage(Self, "not enough memory on heap"));            \
  }
QEL_DSTRUCT_NO_MEMORY(TRLEncoder)
QEL_DSTRUCT_NO_MEMORY(TByteMatrix)
QEL_DSTRUCT_NO_MEMORY(TBitFld)
QEL_DSTRUCT_NO_MEMORY(TStringAccu)
QEL_DSTRUCT_NO_MEMORY(TFifo)
QEL_DSTRUCT_NO_MEMORY(TAssocArray)
QEL_DSTRUCT_NO_MEMORY(TFeatMatProps)
QEL_DSTRUCT_NO_MEMORY(TFeatureMatrix)
#undef QEL_DSTRUCT_NO_MEMORY

[[noreturn, gnu::visibility("hidden")]] inline void EntryNoMemory(const TStringArray*) {
  throw EQELDStructError("Class TStringArray: out of memory");
}
[[noreturn, gnu::visibility("hidden")]] inline void EntryNoMemory(const TColorArray* Self) {
  throw EQELColArrayError(ComponentMessage(Self, "not enough memory on heap"));
}

}  // namespace qel
