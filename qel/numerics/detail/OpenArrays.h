// Helpers shared by the implementation files of Qel_openarrays (not part of
// its interface): extents and shape checks of nested arrays, visits in scan
// order, boxes, and the explicit instantiation lists of the array families.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "qel/core/detail/Entry.h"
#include "qel/numerics/Qel_openarrays.h"
#include "qel/numerics/detail/Math1.h"
#include "qel/platform/Exceptions.h"

namespace qel::detail::arrays {

// What the routines raise when storage cannot be had, as the entry's failure
// (core/detail/Entry.h).
[[noreturn]] inline void OutOfMemory() { throw EOutOfMemory("Out of memory"); }

template <class A>
using TExtents = std::array<int64_t, ArrayRank<A>>;

template <class A>
void FillExtents(const A& a, int64_t* e) {
  e[0] = static_cast<int64_t>(a.size());
  if constexpr (ArrayRank<A> > 1) {
    if (a.empty()) {
      for (int d = 1; d < ArrayRank<A>; ++d) e[d] = 0;
    } else {
      FillExtents(a[0], e + 1);
    }
  }
}

// Extents read from the first elements; every extent below an empty level is 0.
template <class A>
TExtents<A> Extents(const A& a) {
  TExtents<A> e{};
  FillExtents(a, e.data());
  return e;
}

template <class A>
bool IsRect(const A& a, const int64_t* e) {
  if (static_cast<int64_t>(a.size()) != e[0]) return false;
  if constexpr (ArrayRank<A> > 1)
    for (const auto& s : a)
      if (!IsRect(s, e + 1)) return false;
  return true;
}

enum class TShape : uint8_t { Ok, Empty, Ragged };

// The usual status of a shape: 0 Ok, -1 Empty, -2 Ragged.
inline int32_t ShapeCode(TShape s) { return s == TShape::Ok ? 0 : (s == TShape::Empty ? -1 : -2); }

// Empty when any extent is 0 (nothing is read then); otherwise Ragged unless
// every inner array has the extent of its level.
template <class A>
TShape Shape(const A& a, TExtents<A>& e) {
  e = Extents(a);
  for (int64_t x : e)
    if (x == 0) return TShape::Empty;
  return IsRect(a, e.data()) ? TShape::Ok : TShape::Ragged;
}
template <class A>
TShape Shape(const A& a) {
  TExtents<A> e;
  return Shape(a, e);
}

// The element [0][0]..; the array must not be empty.
template <class A>
decltype(auto) FirstElement(A& a) {
  if constexpr (ArrayRank<A> == 1) return a[0];
  else return FirstElement(a[0]);
}

// A new array of the given extents, value-initialised.
template <class A>
A MakeArray(const int64_t* e) {
  if constexpr (ArrayRank<A> == 1) {
    return A(static_cast<size_t>(e[0]));
  } else {
    const auto inner = MakeArray<typename A::value_type>(e + 1);
    return A(static_cast<size_t>(e[0]), inner);
  }
}

// f(element) for every element, first index outermost.
template <class A, class F>
void ForEach(A& a, F& f) {
  if constexpr (ArrayRank<A> == 1) {
    for (auto&& x : a) f(x);
  } else {
    for (auto& s : a) ForEach(s, f);
  }
}

// f(a-element, b-element) over arrays of the same shape.
template <class A, class B, class F>
void ForEach2(A& a, B& b, F& f) {
  const size_t n = a.size();
  if constexpr (ArrayRank<A> == 1) {
    if constexpr (std::is_same_v<ArrayElement<A>, bool> || std::is_same_v<ArrayElement<B>, bool>) {
      for (size_t i = 0; i < n; ++i) f(a[i], b[i]);
    } else {
      auto* pa = a.data();
      auto* pb = b.data();
      for (size_t i = 0; i < n; ++i) f(pa[i], pb[i]);
    }
  } else {
    for (size_t i = 0; i < n; ++i) ForEach2(a[i], b[i], f);
  }
}

// f(element) over the box lo..hi (inclusive), first index outermost.
template <class A, class F>
void ForEachBox(A& a, const int64_t* lo, const int64_t* hi, F& f) {
  for (int64_t i = lo[0]; i <= hi[0]; ++i) {
    if constexpr (ArrayRank<A> == 1) {
      f(a[static_cast<size_t>(i)]);
    } else {
      ForEachBox(a[static_cast<size_t>(i)], lo + 1, hi + 1, f);
    }
  }
}

// An index inside an extent.
inline bool Inside(int32_t ix, int64_t extent) { return ix >= 0 && ix < extent; }

// A box is valid when every index lies inside its extent and no high index
// lies below its low index.
template <size_t N>
bool ValidBox(const std::array<int64_t, N>& e, const std::array<int64_t, N>& lo, const std::array<int64_t, N>& hi) {
  for (size_t d = 0; d < N; ++d)
    if (lo[d] < 0 || hi[d] < 0 || lo[d] >= e[d] || hi[d] >= e[d] || hi[d] < lo[d]) return false;
  return true;
}

// Double to Integer: clamped, NaN as the largest value, halves to even.
inline int32_t ToInt32(double x) {
  if (std::isnan(x)) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::nearbyint(x));
}

// Wrapping Integer arithmetic.
using detail::WrapAbs;
using detail::WrapAdd;
using detail::WrapMul;
using detail::WrapSub;
template <class T>
inline T Add(T a, T b) {
  if constexpr (std::is_same_v<T, int32_t>) return WrapAdd(a, b);
  else return a + b;
}
template <class T>
inline T Sub(T a, T b) {
  if constexpr (std::is_same_v<T, int32_t>) return WrapSub(a, b);
  else return a - b;
}
template <class T>
inline T Mul(T a, T b) {
  if constexpr (std::is_same_v<T, int32_t>) return WrapMul(a, b);
  else return a * b;
}

}  // namespace qel::detail::arrays

// Instantiation lists: X(type) for every member of a family.
#define QEL_ARRAYS_NUM(X)                                                                                        \
  X(qel::TDoubleArray) X(qel::TDouble2DArray) X(qel::TDouble3DArray) X(qel::TDouble4DArray) X(qel::TIntArray) \
      X(qel::TInt2DArray) X(qel::TInt3DArray) X(qel::TInt4DArray)
#define QEL_ARRAYS_NUM_ELEM(X) X(double) X(int32_t)
