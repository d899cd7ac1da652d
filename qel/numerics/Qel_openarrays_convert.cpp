// Flips, absolute values, Boolean to numbers, clones with conversion,
// comparison and extremes of dynamic arrays.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "qel/core/Qel_univconst.h"
#include "qel/numerics/Qel_openarrays.h"
#include "qel/numerics/detail/OpenArrays.h"
#include "qel/platform/Exceptions.h"

namespace qel {

using namespace detail::arrays;

namespace {

// Reverses the order of level Dim (0-based) below a.
template <class A>
void FlipLevel(A& a, int32_t Dim) {
  if (Dim == 0) {
    // Above the innermost level the elements are vectors themselves, so this swaps whole
    // sub-arrays and leaves their contents in order.
    std::reverse(a.begin(), a.end());
  } else if constexpr (ArrayRank<A> > 1) {
    // The compile-time rank test ends the recursion: elements of a rank 1 array are numbers and
    // cannot be passed to FlipLevel.
    for (auto& s : a) FlipLevel(s, Dim - 1);
  }
}

// Converts one element for the clone methods. Identical types pass through unchanged, int32_t
// targets go through ToInt32, and narrowing to float is checked for overflow.
template <class D, class S>
D Convert(S x) {
  if constexpr (std::is_same_v<D, S>) {
    return x;
  } else if constexpr (std::is_same_v<D, int32_t>) {
    return ToInt32(x);
  } else if constexpr (std::is_same_v<D, float>) {
    const auto f = static_cast<float>(x);
    // Only a finite value that turned infinite counts as overflow: 1e300 throws, while an infinity
    // already in the source is passed on as an infinity.
    if (std::isinf(f) && std::isfinite(x)) throw EOverflow("Floating point overflow");
    return f;
  } else {
    return static_cast<D>(x);
  }
}

// Each level is resized before it is filled, so Copy takes the shape of the source whatever it
// held before. Elements go straight into d, without a temporary array.
template <class S, class D>
void CloneInto(const S& s, D& d) {
  d.resize(s.size());
  if constexpr (ArrayRank<S> == 1) {
    // Indexing a vector<bool> yields a proxy object. The cast to the element type turns it into a
    // plain bool, so that Convert deduces bool and not the proxy type.
    for (size_t i = 0; i < s.size(); ++i) d[i] = Convert<ArrayElement<D>>(static_cast<ArrayElement<S>>(s[i]));
  } else {
    for (size_t i = 0; i < s.size(); ++i) CloneInto(s[i], d[i]);
  }
}

// The low and high sentinels stand in for a result when there is no element to look at. For
// int32_t they are the limits of the type, for floating types plus and minus uc_MaxDouble.
template <class T>
constexpr T LowSentinel() {
  if constexpr (std::is_same_v<T, int32_t>) return std::numeric_limits<int32_t>::min();
  else return -static_cast<T>(uc_MaxDouble);
}
template <class T>
constexpr T HighSentinel() {
  if constexpr (std::is_same_v<T, int32_t>) return std::numeric_limits<int32_t>::max();
  else return static_cast<T>(uc_MaxDouble);
}

// The extreme in scan order with the strict replacement rule.
template <bool Largest, class A>
ArrayElement<A> Extreme(const A& a) {
  using T = ArrayElement<A>;
  // An empty or ragged array gives the sentinel on the far side: the lowest value for a maximum,
  // the highest for a minimum. The caller gets no separate status, so an array that really holds
  // only that value looks the same.
  if (Shape(a) != TShape::Ok) return Largest ? LowSentinel<T>() : HighSentinel<T>();
  T best = FirstElement(a);
  auto visit = [&best](T x) {
    // The branch on Largest is fixed by the template argument. With doubles, a NaN after the first
    // element never replaces best, because both comparisons are false for it.
    if (Largest ? x > best : x < best) best = x;
  };
  ForEach(a, visit);
  return best;
}

// Returns the extreme and puts its 0-based position in Ix. An empty array returns the sentinel and
// leaves Ix as the caller had it.
template <bool Largest>
int32_t ExtremeIx(const TIntArray& a, int32_t& Ix) {
  if (a.empty()) return Largest ? LowSentinel<int32_t>() : HighSentinel<int32_t>();
  int32_t best = a[0];
  Ix = 0;
  // Only a strictly better element moves Ix, so the first of equal extremes wins: the maximum of
  // {4, 7, 7} is reported at 1.
  for (size_t i = 1; i < a.size(); ++i)
    if (Largest ? a[i] > best : a[i] < best) {
      best = a[i];
      Ix = static_cast<int32_t>(i);
    }
  return best;
}

// As for one dimension, with the position split into Col and Row. Both are left unchanged when the
// array is empty or ragged.
template <bool Largest>
int32_t ExtremeIx(const TInt2DArray& a, int32_t& Col, int32_t& Row) {
  if (Shape(a) != TShape::Ok) return Largest ? LowSentinel<int32_t>() : HighSentinel<int32_t>();
  int32_t best = a[0][0];
  Col = Row = 0;
  // Columns are scanned one after the other, which settles ties: for {{1, 5}, {5, 2}} the maximum
  // 5 is reported at column 0, row 1.
  for (size_t c = 0; c < a.size(); ++c)
    for (size_t r = 0; r < a[c].size(); ++r)
      if (Largest ? a[c][r] > best : a[c][r] < best) {
        best = a[c][r];
        Col = static_cast<int32_t>(c);
        Row = static_cast<int32_t>(r);
      }
  return best;
}

// Start is the largest value of the type and serves as the result for an empty span, negated for
// Largest. Negating the int32_t maximum gives -2147483647, which is in range, whereas negating the
// minimum would overflow.
template <class T>
int32_t MinMaxSpan(std::span<const T> a, T& Smallest, T& Largest, T Start) {
  Smallest = Start;
  Largest = -Start;
  if (a.empty()) return -1;
  // From here on the results come from the data alone; the start values are no longer involved in
  // any comparison.
  Smallest = Largest = a[0];
  for (const T x : a) {
    if (x < Smallest) Smallest = x;
    if (x > Largest) Largest = x;
  }
  return 0;
}

}  // namespace

template <NumArray A>
int32_t FlipDimArray(A& Arr, int32_t Dim) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    const TShape s = Shape(Arr);
    if (s == TShape::Empty) return -1;
    // Dim counts from 1 for the caller. A ragged array and a Dim outside the rank share the code
    // -2, while an empty array was already answered with -1.
    if (s == TShape::Ragged || Dim < 1 || Dim > ArrayRank<A>) return -2;
    // FlipLevel counts from 0, hence the shift. For a two-dimensional array Dim 1 reverses the
    // order of the columns and Dim 2 the elements within each column.
    FlipLevel(Arr, Dim - 1);
    return 0;
  });
}

template <NumArray A>
int32_t AbsValArray(A& Arr) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    const TShape s = Shape(Arr);
    if (s != TShape::Ok) return ShapeCode(s);
    // The element arrives by reference and is replaced in place, so no second array is needed.
    auto f = [](auto& x) {
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(x)>, int32_t>) {
        // Integers do not use std::abs, whose result is undefined for -2147483648 because the
        // positive counterpart does not fit in int32_t.
        x = WrapAbs(x);
      } else {
        x = std::fabs(x);
      }
    };
    ForEach(Arr, f);
    return 0;
  });
}

// The two values do not take part in deducing T, which comes from Result alone. Integer literals
// can therefore be passed with a vector of doubles.
template <ArrayNumber T>
int32_t BoolToNumArray(const TBoolArray& Source, std::type_identity_t<T> FalseValue, std::type_identity_t<T> TrueValue,
                       std::vector<T>& Result) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    if (Source.empty()) return -1;
    std::vector<T> r(Source.size());
    for (size_t i = 0; i < Source.size(); ++i) r[i] = Source[i] ? TrueValue : FalseValue;
    // Result is replaced only once the new vector is complete; for an empty Source it keeps its
    // old contents.
    Result = std::move(r);
    return 0;
  });
}

template <ArrayNumber T>
int32_t BoolToNumArray(const TBool2DArray& Source, std::type_identity_t<T> FalseValue,
                       std::type_identity_t<T> TrueValue, T2DArrayOf<T>& Result) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    TExtents<TBool2DArray> e;
    const TShape s = Shape(Source, e);
    if (s != TShape::Ok) return ShapeCode(s);
    // The extents come from the shape check, which has ruled out ragged input, so each r[c] has
    // exactly as many elements as Source[c].
    auto r = MakeArray<T2DArrayOf<T>>(e.data());
    for (size_t c = 0; c < Source.size(); ++c)
      for (size_t i = 0; i < Source[c].size(); ++i) r[c][i] = Source[c][i] ? TrueValue : FalseValue;
    Result = std::move(r);
    return 0;
  });
}

template <class S, class D>
  requires ArrayConversion<S, D>
int32_t CloneArray(const S& Source, D& Copy) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    // The shape is checked before Copy is touched, so an empty or ragged Source leaves Copy
    // unchanged.
    const TShape s = Shape(Source);
    if (s != TShape::Ok) return ShapeCode(s);
    // The addresses can be compared only when both types are the same; for different array types
    // the comparison would not compile, and the two cannot be one object.
    if constexpr (std::is_same_v<S, D>) {
      if (&Source == &Copy) return 0;
    }
    CloneInto(Source, Copy);
    return 0;
  });
}

template <class S, class D>
  requires ArrayConversion<S, D> && (ArrayRank<S> == 1)
int32_t CloneAndReverseArray(const S& Source, D& Copy) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    if (Source.empty()) return -1;
    const size_t n = Source.size();
    if constexpr (std::is_same_v<S, D>) {
      // Reversing an array onto itself needs swaps. The loop below would read elements it has
      // already overwritten: {1, 2, 3} would end as {3, 2, 3}.
      if (&Source == &Copy) {
        std::reverse(Copy.begin(), Copy.end());
        return 0;
      }
    }
    Copy.resize(n);
    // Element i comes from position n - 1 - i. As in CloneInto, the cast turns a vector<bool>
    // proxy into a plain bool before conversion.
    for (size_t i = 0; i < n; ++i)
      Copy[i] = Convert<ArrayElement<D>>(static_cast<ArrayElement<S>>(Source[n - 1 - i]));
    return 0;
  });
}

// Vector equality compares sizes as well as elements at each level, so different shapes give false
// without a shape check, and two empty arrays are equal. The constraint admits integer elements
// only, so no rounding tolerance comes into play.
template <class A>
  requires NumArray<A> && std::same_as<ArrayElement<A>, int32_t>
bool EqualArrays(const A& First, const A& Second) {
  return detail::Entry(OutOfMemory, [&]() -> bool {
    return First == Second;
  });
}

template <NumArray A>
ArrayElement<A> MaxArray(const A& Arr) {
  return detail::Entry(OutOfMemory, [&]() -> ArrayElement<A> {
    return Extreme<true>(Arr);
  });
}
template <NumArray A>
ArrayElement<A> MinArray(const A& Arr) {
  return detail::Entry(OutOfMemory, [&]() -> ArrayElement<A> {
    return Extreme<false>(Arr);
  });
}
// The return value is the extreme itself, not a status code; the position comes back through Ix.
int32_t MaxArray(const TIntArray& Arr, int32_t& Ix) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return ExtremeIx<true>(Arr, Ix);
  });
}
int32_t MaxArray(const TInt2DArray& Arr, int32_t& Col, int32_t& Row) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return ExtremeIx<true>(Arr, Col, Row);
  });
}
int32_t MinArray(const TIntArray& Arr, int32_t& Ix) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return ExtremeIx<false>(Arr, Ix);
  });
}
int32_t MinArray(const TInt2DArray& Arr, int32_t& Col, int32_t& Row) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return ExtremeIx<false>(Arr, Col, Row);
  });
}

template <NumArray A>
int32_t MinMaxArray(const A& Arr, ArrayElement<A>& Smallest, ArrayElement<A>& Largest) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    using T = ArrayElement<A>;
    // The sentinels are set crosswise, Smallest above Largest, and stay that way when the shape
    // check fails. A caller that ignores the status can recognize the missing result by this
    // order.
    Smallest = HighSentinel<T>();
    Largest = LowSentinel<T>();
    const TShape s = Shape(Arr);
    if (s != TShape::Ok) return ShapeCode(s);
    Smallest = Largest = FirstElement(Arr);
    // The visit includes the first element again, which changes nothing because both comparisons
    // are strict.
    auto visit = [&](T x) {
      if (x < Smallest) Smallest = x;
      if (x > Largest) Largest = x;
    };
    ForEach(Arr, visit);
    return 0;
  });
}

int32_t MinMaxArray(const TSingleArray& Arr, double& Smallest, double& Largest) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    // The results are doubles, but the sentinels are the limits of the single type, matching the
    // elements.
    Smallest = static_cast<double>(uc_MaxSingle);
    Largest = -static_cast<double>(uc_MaxSingle);
    if (Arr.empty()) return -1;
    // The search runs in float and widens only the two results. Every float is exactly
    // representable as a double, so nothing is lost.
    float lo = Arr[0], hi = Arr[0];
    for (const float x : Arr) {
      if (x < lo) lo = x;
      if (x > hi) hi = x;
    }
    Smallest = lo;
    Largest = hi;
    return 0;
  });
}
int32_t MinMaxArray(std::span<const double> Arr, double& Smallest, double& Largest) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    // The last argument is the value reported for an empty span, used with a minus sign for
    // Largest.
    return MinMaxSpan<double>(Arr, Smallest, Largest, static_cast<double>(uc_MaxDouble));
  });
}
int32_t MinMaxArray(std::span<const int32_t> Arr, int32_t& Smallest, int32_t& Largest) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return MinMaxSpan<int32_t>(Arr, Smallest, Largest, std::numeric_limits<int32_t>::max());
  });
}

template <ArrayNumber T>
int32_t MinMaxArray(const std::vector<T>& Arr, int32_t Low, int32_t High, T& Smallest, T& Largest,
                    int32_t& SmallestIx, int32_t& LargestIx) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    Smallest = HighSentinel<T>();
    Largest = LowSentinel<T>();
    SmallestIx = LargestIx = 0;
    const auto n = static_cast<int64_t>(Arr.size());
    if (n == 0) return -1;
    // The bounds are checked before their order, so a reversed range with an index outside the
    // array is still an error.
    if (!Inside(Low, n) || !Inside(High, n)) return -2;
    // A reversed range inside the array counts as an empty selection, not as an error: it returns
    // 0 with the crossed sentinels and both positions 0.
    if (High < Low) return 0;
    // The range's first element starts both searches, so every value, the
    // sentinels included, is reported with its own position.
    Smallest = Largest = Arr[Low];
    SmallestIx = LargestIx = Low;
    // Both ends are included, and positions refer to the whole array, not to the range. For {5, 2,
    // 9, 2} with Low 1 and High 3 the smallest is 2 at index 1 and the largest 9 at index 2; the
    // second 2 does not replace the first.
    for (int32_t i = Low + 1; i <= High; ++i) {
      if (Arr[i] < Smallest) {
        Smallest = Arr[i];
        SmallestIx = i;
      }
      if (Arr[i] > Largest) {
        Largest = Arr[i];
        LargestIx = i;
      }
    }
    return 0;
  });
}

template <ArrayNumber T>
int32_t MinMaxArray(const T2DArrayOf<T>& Arr, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                    T& Smallest, T& Largest, int32_t& SmallestCol, int32_t& SmallestRow, int32_t& LargestCol,
                    int32_t& LargestRow) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    Smallest = HighSentinel<T>();
    Largest = LowSentinel<T>();
    // These positions are preset so that they are defined on every return, the error codes
    // included.
    SmallestCol = SmallestRow = LargestCol = LargestRow = 0;
    TExtents<T2DArrayOf<T>> e;
    const TShape s = Shape(Arr, e);
    if (s == TShape::Empty) return -1;
    if (s == TShape::Ragged) return -2;
    // Columns are checked against the first extent and rows against the second. A corner outside
    // the array gives the same code as a ragged array.
    if (!Inside(LowCol, e[0]) || !Inside(HighCol, e[0]) || !Inside(LowRow, e[1]) || !Inside(HighRow, e[1])) return -2;
    if (HighCol < LowCol || HighRow < LowRow) return 0;
    Smallest = Largest = Arr[LowCol][LowRow];
    SmallestCol = LargestCol = LowCol;
    SmallestRow = LargestRow = LowRow;
    // Visits the rectangle between the two corners, edges included, column by column. Among equal
    // extremes the lowest column wins, then the lowest row.
    for (int32_t c = LowCol; c <= HighCol; ++c)
      for (int32_t r = LowRow; r <= HighRow; ++r) {
        const T x = Arr[c][r];
        if (x < Smallest) {
          Smallest = x;
          SmallestCol = c;
          SmallestRow = r;
        }
        if (x > Largest) {
          Largest = x;
          LargestCol = c;
          LargestRow = r;
        }
      }
    return 0;
  });
}

// ---- instantiations ----

#define QEL_INST(A)                                                                       \
  template int32_t FlipDimArray<A>(A&, int32_t);                                          \
  template int32_t AbsValArray<A>(A&);                                                    \
  template ArrayElement<A> MaxArray<A>(const A&);                                         \
  template ArrayElement<A> MinArray<A>(const A&);                                         \
  template int32_t MinMaxArray<A>(const A&, ArrayElement<A>&, ArrayElement<A>&);
// The template bodies are in this source file, so callers elsewhere can link only against the
// types instantiated here. A further array type needs its own line.
QEL_ARRAYS_NUM(QEL_INST)
#undef QEL_INST

#define QEL_INST(T)                                                                                              \
  template int32_t BoolToNumArray<T>(const TBoolArray&, T, T, std::vector<T>&);                                  \
  template int32_t BoolToNumArray<T>(const TBool2DArray&, T, T, T2DArrayOf<T>&);                                 \
  template int32_t MinMaxArray<T>(const std::vector<T>&, int32_t, int32_t, T&, T&, int32_t&, int32_t&);          \
  template int32_t MinMaxArray<T>(const T2DArrayOf<T>&, int32_t, int32_t, int32_t, int32_t, T&, T&, int32_t&,    \
                                  int32_t&, int32_t&, int32_t&);
QEL_ARRAYS_NUM_ELEM(QEL_INST)
#undef QEL_INST

#define QEL_INST(A) template bool EqualArrays<A>(const A&, const A&);
QEL_INST(TIntArray) QEL_INST(TInt2DArray) QEL_INST(TInt3DArray) QEL_INST(TInt4DArray)
#undef QEL_INST

#define QEL_INST(S, D) template int32_t CloneArray<S, D>(const S&, D&);
#define QEL_INST_NUM(S, D) QEL_INST(S, D) QEL_INST(S, S) QEL_INST(D, D) QEL_INST(D, S)
QEL_INST_NUM(TDoubleArray, TIntArray)
QEL_INST_NUM(TDouble2DArray, TInt2DArray)
QEL_INST_NUM(TDouble3DArray, TInt3DArray)
QEL_INST_NUM(TDouble4DArray, TInt4DArray)
QEL_INST(TBoolArray, TBoolArray)
QEL_INST(TBool2DArray, TBool2DArray)
QEL_INST(TSingleArray, TDoubleArray)
QEL_INST(TDoubleArray, TSingleArray)
#undef QEL_INST_NUM
#undef QEL_INST

#define QEL_INST(S, D) template int32_t CloneAndReverseArray<S, D>(const S&, D&);
QEL_INST(TBoolArray, TBoolArray)
QEL_INST(TIntArray, TIntArray)
QEL_INST(TDoubleArray, TDoubleArray)
QEL_INST(TSingleArray, TDoubleArray)
QEL_INST(TDoubleArray, TSingleArray)
QEL_INST(TDoubleArray, TIntArray)
QEL_INST(TIntArray, TDoubleArray)
#undef QEL_INST

}  // namespace qel
