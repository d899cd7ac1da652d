// The lack of memory of the numerical core's components, for their
// routines' entry (detail::Entry(this, ...), qel/core/detail/Entry.h): the
// unit's error "not enough memory on heap" naming the component.  Hidden:
// they are the library's own, not routines it exports.
#pragma once

#include <string_view>

#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"

namespace qel {

namespace detail {
inline constexpr std::string_view NoMemoryOnHeap = "not enough memory on heap";
}  // namespace detail

[[noreturn, gnu::visibility("hidden")]] inline void EntryNoMemory(const TMatrix* Self) {
  throw EQELMatrixError(ComponentMessage(Self, detail::NoMemoryOnHeap));
}
[[noreturn, gnu::visibility("hidden")]] inline void EntryNoMemory(const TIntMatrix* Self) {
  throw EQELMatrixError(ComponentMessage(Self, detail::NoMemoryOnHeap));
}
[[noreturn, gnu::visibility("hidden")]] inline void EntryNoMemory(const TMat3D* Self) {
  throw EQELMatrixError(ComponentMessage(Self, detail::NoMemoryOnHeap));
}
[[noreturn, gnu::visibility("hidden")]] inline void EntryNoMemory(const TMat4D* Self) {
  throw EQELMatrixError(ComponentMessage(Self, detail::NoMemoryOnHeap));
}
template <typename T>
[[noreturn, gnu::visibility("hidden")]] void EntryNoMemory(const TNumVector<T>* Self) {
  throw EQELVectorError(ComponentMessage(Self, detail::NoMemoryOnHeap));
}

}  // namespace qel
