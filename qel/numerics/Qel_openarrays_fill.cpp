// Copying between dynamic arrays and filling them: constants, boxes, running
// numbers, diagonals and random numbers.
#include <algorithm>
#include <cmath>
#include <new>

#include "qel/numerics/Qel_openarrays.h"
#include "qel/numerics/detail/OpenArrays.h"
#include "qel/platform/System.h"

namespace qel {

using namespace detail::arrays;

namespace {

// Copies blocks, columns and rows between nested vectors, counts true cells and fills arrays with
// constants, running numbers, diagonals or random numbers. The exported functions run their body
// through detail::Entry and leave the work to a few helpers that recurse or branch on ArrayRank.
// The arrays are checked first, and a negative status from a check means that no target cell was
// written; the block copies do not resize their target. The first index of a two-dimensional array
// is the column, the second the row, and index ranges include both ends.
template <size_t N>
using TIx = std::array<int64_t, N>;

// Copies the block of extents Size from Source at Low to Dest at Pos.
template <class A>
void CopyBlock(const A& Source, const int64_t* Low, const int64_t* Size, const int64_t* Pos, A& Dest) {
  // Each level handles one dimension and hands the rest down by moving the three index pointers on
  // by one. Nothing is checked here: CopyChecked has to establish first that the box fits both
  // arrays. Assigning cell by cell through operator[] also works for the packed elements of
  // std::vector<bool>.
  for (int64_t i = 0; i < Size[0]; ++i) {
    const auto s = static_cast<size_t>(Low[0] + i), d = static_cast<size_t>(Pos[0] + i);
    if constexpr (ArrayRank<A> == 1) Dest[d] = Source[s];
    else CopyBlock(Source[s], Low + 1, Size + 1, Pos + 1, Dest[d]);
  }
}

// The copy of Source's box Low..High to Pos in Dest; Whole copies all of Source.
template <class A>
int32_t CopyChecked(const A& Source, TIx<ArrayRank<A>> Low, TIx<ArrayRank<A>> High, bool Whole,
                    const TIx<ArrayRank<A>>& Pos, A& Dest) {
  TExtents<A> es, ed;
  const TShape ss = Shape(Source, es), sd = Shape(Dest, ed);
  if (ss == TShape::Empty || sd == TShape::Empty) return -1;
  if (ss == TShape::Ragged || sd == TShape::Ragged) return -2;
  // With Whole set, Low and High are overwritten from the measured extents, so callers may pass
  // them empty; a source of 4 by 3 gets the box 0..3, 0..2.
  if (Whole) {
    for (int d = 0; d < ArrayRank<A>; ++d) {
      Low[d] = 0;
      High[d] = es[d] - 1;
    }
  } else if (!ValidBox(es, Low, High)) {
    return -2;
  }
  TIx<ArrayRank<A>> size;
  for (int d = 0; d < ArrayRank<A>; ++d) {
    // Both ends belong to the box, hence the + 1. Low 2 and High 4 give size 3; at Pos 5 in a
    // target of extent 8 the sum is 8 and fits, at Pos 6 it is 9 and the call returns -2. The
    // 64-bit sums cannot overflow from 32-bit arguments.
    size[d] = High[d] - Low[d] + 1;
    if (Pos[d] < 0 || Pos[d] >= ed[d] || Pos[d] + size[d] > ed[d]) return -2;
  }
  // A copy within one array reads from a snapshot, because the loop runs upwards and would
  // otherwise read cells it has just written. Moving 0..2 of {1, 2, 3, 4} to position 1 gives {1,
  // 1, 2, 3}; without the snapshot it would give {1, 1, 1, 1}.
  if (&Source == &Dest) {
    const A copy = Source;
    CopyBlock(copy, Low.data(), size.data(), Pos.data(), Dest);
  } else {
    CopyBlock(Source, Low.data(), size.data(), Pos.data(), Dest);
  }
  return 0;
}

// Sets the box Low..High, both ends included, to Value. Returns -1 for an empty array and -2 for a
// ragged one or a box that ValidBox rejects; nothing is written in these cases.
template <class A>
int32_t FillBox(A& Arr, ArrayElement<A> Value, const TIx<ArrayRank<A>>& Low, const TIx<ArrayRank<A>>& High) {
  TExtents<A> e;
  const TShape s = Shape(Arr, e);
  if (s == TShape::Empty) return -1;
  if (s == TShape::Ragged || !ValidBox(e, Low, High)) return -2;
  if constexpr (ArrayRank<A> == 1) {
    std::fill(Arr.begin() + Low[0], Arr.begin() + High[0] + 1, Value);
  } else {
    auto set = [Value](auto& x) { x = Value; };
    ForEachBox(Arr, Low.data(), High.data(), set);
  }
  return 0;
}

// Goes down by reference to the innermost vectors and fills each over its own length, so no
// extents are needed. Iterators at rank 1 let the same code serve std::vector<bool>, whose
// elements cannot be bound to a bool&.
template <class A>
void FillAll(A& Arr, const ArrayElement<A>& Value) {
  if constexpr (ArrayRank<A> == 1) {
    std::fill(Arr.begin(), Arr.end(), Value);
  } else {
    for (auto& sub : Arr) FillAll(sub, Value);
  }
}

// Randomize comes before every check: the fills reseed even when they fail.
template <class A>
TShape ReseededShape(const A& Arr) {
  Randomize();
  return Shape(Arr);
}

}  // namespace

// ---- copies ----

template <class T>
  requires ArrayNumber<T> || std::same_as<T, bool>
int32_t CopyArray(const std::vector<T>& Source, int32_t Pos, std::vector<T>& Dest) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    // The empty braces stand for Low and High, which CopyChecked replaces when Whole is true. Dest
    // must already be large enough.
    return CopyChecked(Source, {}, {}, true, {Pos}, Dest);
  });
}
template <class T>
  requires ArrayNumber<T> || std::same_as<T, bool>
int32_t CopyArray(const T2DArrayOf<T>& Source, int32_t PosCol, int32_t PosRow, T2DArrayOf<T>& Dest) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return CopyChecked(Source, {}, {}, true, {PosCol, PosRow}, Dest);
  });
}
template <ArrayNumber T>
int32_t CopyArray(const T3DArrayOf<T>& Source, int32_t Pos1, int32_t Pos2, int32_t Pos3, T3DArrayOf<T>& Dest) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return CopyChecked(Source, {}, {}, true, {Pos1, Pos2, Pos3}, Dest);
  });
}
template <ArrayNumber T>
int32_t CopyArray(const T4DArrayOf<T>& Source, int32_t Pos1, int32_t Pos2, int32_t Pos3, int32_t Pos4,
                  T4DArrayOf<T>& Dest) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return CopyChecked(Source, {}, {}, true, {Pos1, Pos2, Pos3, Pos4}, Dest);
  });
}
template <ArrayNumber T>
int32_t CopyArray(const std::vector<T>& Source, int32_t Low, int32_t High, int32_t Pos, std::vector<T>& Dest) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    // Passing false keeps the caller's bounds and has them checked. Low 2, High 4 and Pos 0 copy
    // elements 2, 3 and 4 to 0, 1 and 2.
    return CopyChecked(Source, {Low}, {High}, false, {Pos}, Dest);
  });
}
template <ArrayNumber T>
int32_t CopyArray(const T2DArrayOf<T>& Source, int32_t LowCol, int32_t LowRow, int32_t HighCol, int32_t HighRow,
                  int32_t PosCol, int32_t PosRow, T2DArrayOf<T>& Dest) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return CopyChecked(Source, {LowCol, LowRow}, {HighCol, HighRow}, false, {PosCol, PosRow}, Dest);
  });
}
template <ArrayNumber T>
int32_t CopyArray(const T3DArrayOf<T>& Source, int32_t Low1, int32_t Low2, int32_t Low3, int32_t High1,
                  int32_t High2, int32_t High3, int32_t Pos1, int32_t Pos2, int32_t Pos3, T3DArrayOf<T>& Dest) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return CopyChecked(Source, {Low1, Low2, Low3}, {High1, High2, High3}, false, {Pos1, Pos2, Pos3}, Dest);
  });
}
template <ArrayNumber T>
int32_t CopyArray(const T4DArrayOf<T>& Source, int32_t Low1, int32_t Low2, int32_t Low3, int32_t Low4,
                  int32_t High1, int32_t High2, int32_t High3, int32_t High4, int32_t Pos1, int32_t Pos2,
                  int32_t Pos3, int32_t Pos4, T4DArrayOf<T>& Dest) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return CopyChecked(Source, {Low1, Low2, Low3, Low4}, {High1, High2, High3, High4}, false,
                       {Pos1, Pos2, Pos3, Pos4}, Dest);
  });
}

namespace {

// The checks of a column (Along = 1: a range of rows) or a row (Along = 0: a
// range of columns): -1 no columns or rows; -2 a bad range or a ragged
// source; -3 the index of the column (row) outside the array.
template <class T>
int32_t LineChecks(const T2DArrayOf<T>& Source, int32_t Ix, int32_t First, int32_t Last, int Along) {
  TExtents<T2DArrayOf<T>> e;
  const TShape s = Shape(Source, e);
  if (s == TShape::Empty) return -1;
  // Along selects the dimension the range runs over, 1 - Along the one that Ix addresses. The
  // range is judged before the index: with 3 columns of 5 rows and Along = 1, rows 2..5 give -2
  // whatever the column, while rows 0..4 of column 3 give -3.
  if (s == TShape::Ragged || Last < First || !Inside(First, e[Along]) || !Inside(Last, e[Along])) return -2;
  return Inside(Ix, e[1 - Along]) ? 0 : -3;
}

}  // namespace

template <class T>
  requires ArrayNumber<T> || std::same_as<T, bool>
int32_t CopyArrayColumn(const T2DArrayOf<T>& Source, int32_t Col, int32_t FirstRow, int32_t LastRow,
                        std::vector<T>& Result) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    if (const int32_t r = LineChecks(Source, Col, FirstRow, LastRow, 1); r != 0) return r;
    const auto& col = Source[Col];
    Result.assign(col.begin() + FirstRow, col.begin() + LastRow + 1);
    return 0;
  });
}

template <class T>
  requires ArrayNumber<T> || std::same_as<T, bool>
int32_t CopyArrayRow(const T2DArrayOf<T>& Source, int32_t Row, int32_t FirstCol, int32_t LastCol,
                     std::vector<T>& Result) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    if (const int32_t r = LineChecks(Source, Row, FirstCol, LastCol, 0); r != 0) return r;
    // The cells of a row lie in different inner vectors and have to be collected column by column.
    // The row is built aside and moved over at the end, so Result keeps its old contents until the
    // copy is complete.
    std::vector<T> r(static_cast<size_t>(LastCol - FirstCol + 1));
    for (int32_t c = FirstCol; c <= LastCol; ++c) r[c - FirstCol] = Source[c][Row];
    Result = std::move(r);
    return 0;
  });
}

namespace {

// The checks shared by the two vector-to-array copies; Last becomes the last
// index of the source when First and Last are both 0.
template <class T>
int32_t VectorCopyChecks(const std::vector<T>& Source, int32_t First, int32_t& Last, int32_t Col, int32_t Row,
                         const T2DArrayOf<T>& Dest) {
  int32_t status = 0;
  const auto n = static_cast<int64_t>(Source.size());
  // A pair of zeros selects the whole vector, however long it is. With an empty source Last
  // becomes -1 and the status stays 0; the callers' loops then copy nothing. Last is a reference
  // because the callers use the adjusted value as their loop bound.
  if (First == 0 && Last == 0) {
    Last = static_cast<int32_t>(n - 1);
  } else if (!Inside(First, n) || !Inside(Last, n)) {
    status = -1;
  }
  TExtents<T2DArrayOf<T>> e;
  // This check comes last and overwrites the status, so a bad target yields -2 even when the
  // source range is wrong as well. Empty and ragged targets are both refused.
  if (Shape(Dest, e) != TShape::Ok || !Inside(Col, e[0]) || !Inside(Row, e[1])) status = -2;
  return status;
}

}  // namespace

template <class T>
  requires ArrayNumber<T> || std::same_as<T, bool>
int32_t CopyVectorToArrayColumn(const std::vector<T>& Source, int32_t First, int32_t Last, int32_t Col,
                                int32_t StartRow, T2DArrayOf<T>& Dest) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    const int32_t status = VectorCopyChecks(Source, First, Last, Col, StartRow, Dest);
    if (status != 0) return status;
    auto& col = Dest[Col];
    const auto rows = static_cast<int64_t>(col.size());
    // The loop ends with the range or with the column, whichever comes first. Five values starting
    // at row 3 of a 6-row column fill rows 3, 4 and 5; the other two are dropped and the status is
    // still 0.
    for (int64_t i = First, r = StartRow; i <= Last && r < rows; ++i, ++r) col[r] = Source[i];
    return 0;
  });
}

template <class T>
  requires ArrayNumber<T> || std::same_as<T, bool>
int32_t CopyVectorToArrayRow(const std::vector<T>& Source, int32_t First, int32_t Last, int32_t StartCol,
                             int32_t Row, T2DArrayOf<T>& Dest) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    const int32_t status = VectorCopyChecks(Source, First, Last, StartCol, Row, Dest);
    if (status != 0) return status;
    const auto cols = static_cast<int64_t>(Dest.size());
    for (int64_t i = First, c = StartCol; i <= Last && c < cols; ++i, ++c) Dest[c][Row] = Source[i];
    return 0;
  });
}

// ---- counting ----

int32_t CountTrueCellsOfArray(const TBool2DArray& Arr) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    const TShape s = Shape(Arr);
    if (s != TShape::Ok) return ShapeCode(s);
    // The sum is kept in 64 bits because many columns together can hold more true cells than an
    // int32_t can express; the result is capped at INT32_MAX instead of wrapping into the negative
    // status range.
    int64_t n = 0;
    for (const auto& col : Arr) n += std::count(col.begin(), col.end(), true);
    return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
  });
}

int32_t CountTrueCellsOfArray(const TBoolArray& Arr) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    if (Arr.empty()) return -1;
    return static_cast<int32_t>(std::min<int64_t>(std::count(Arr.begin(), Arr.end(), true), INT32_MAX));
  });
}

// ---- fills ----

template <FillableArray A>
int32_t FillArray(A& Arr, ArrayElement<A> Value) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    const TShape s = Shape(Arr);
    if (s != TShape::Ok) return ShapeCode(s);
    FillAll(Arr, Value);
    return 0;
  });
}

// std::type_identity_t keeps Value out of template deduction: T comes from Arr alone, so an
// integer literal can fill an array of double without a cast.
template <ArrayNumber T>
int32_t FillArray(std::vector<T>& Arr, std::type_identity_t<T> Value, int32_t Low, int32_t High) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return FillBox(Arr, Value, {Low}, {High});
  });
}
template <ArrayNumber T>
int32_t FillArray(T2DArrayOf<T>& Arr, std::type_identity_t<T> Value, int32_t LowCol, int32_t LowRow,
                  int32_t HighCol, int32_t HighRow) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return FillBox(Arr, Value, {LowCol, LowRow}, {HighCol, HighRow});
  });
}
template <ArrayNumber T>
int32_t FillArray(T3DArrayOf<T>& Arr, std::type_identity_t<T> Value, int32_t Low1, int32_t Low2, int32_t Low3,
                  int32_t High1, int32_t High2, int32_t High3) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return FillBox(Arr, Value, {Low1, Low2, Low3}, {High1, High2, High3});
  });
}
template <ArrayNumber T>
int32_t FillArray(T4DArrayOf<T>& Arr, std::type_identity_t<T> Value, int32_t Low1, int32_t Low2, int32_t Low3,
                  int32_t Low4, int32_t High1, int32_t High2, int32_t High3, int32_t High4) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return FillBox(Arr, Value, {Low1, Low2, Low3, Low4}, {High1, High2, High3, High4});
  });
}

template <class A>
  requires NumArrayOfRank<A, 1, 3>
int32_t FillArrayRix(A& Arr) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    using T = ArrayElement<A>;
    TExtents<A> e;
    const TShape s = Shape(Arr, e);
    if (s != TShape::Ok) return ShapeCode(s);
    // Running numbers beyond the Integer range wrap, as 32-bit arithmetic would.
    auto num = [](int64_t n) -> T {
      // Going through uint32_t keeps the low 32 bits, so the running number 2147483648 is stored
      // as -2147483648. Arrays of double take the number as it is.
      if constexpr (std::is_same_v<T, int32_t>) return static_cast<int32_t>(static_cast<uint32_t>(n));
      else return static_cast<T>(n);
    };
    if constexpr (ArrayRank<A> == 1) {
      for (int64_t i = 0; i < e[0]; ++i) Arr[i] = num(i);
    } else if constexpr (ArrayRank<A> == 2) {
      // The row index runs fastest, and each column continues where the previous one ended: with 2
      // columns of 3 rows, column 0 holds 0, 1, 2 and column 1 holds 3, 4, 5.
      for (int64_t c = 0; c < e[0]; ++c)
        for (int64_t r = 0; r < e[1]; ++r) Arr[c][r] = num(c * e[1] + r);
    } else {
      // Unlike in two dimensions, the first index runs fastest here: with extents 2, 3, 4 the cell
      // [1][0][0] gets 1, [0][1][0] gets 2, [0][0][1] gets 6 and the last one, [1][2][3], gets 1 +
      // 2 * (2 + 3 * 3) = 23.
      for (int64_t i = 0; i < e[0]; ++i)
        for (int64_t j = 0; j < e[1]; ++j)
          for (int64_t k = 0; k < e[2]; ++k) Arr[i][j][k] = num(i + e[0] * (j + e[1] * k));
    }
    return 0;
  });
}

template <class A>
  requires NumArrayOfRank<A, 2, 4>
int32_t FillDiagArray(A& Arr, ArrayElement<A> Value) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    TExtents<A> e;
    const TShape s = Shape(Arr, e);
    if (s == TShape::Empty) return -1;
    if (s == TShape::Ragged) return -2;
    // All extents have to equal the first; an array of 3 by 4 gives -2. The loop that writes the
    // diagonal relies on it, since it uses one index for every dimension without a bounds check.
    for (int d = 1; d < ArrayRank<A>; ++d)
      if (e[d] != e[0]) return -2;
    // Old contents off the diagonal are lost. Clearing has to come before the loop, whose values
    // it would otherwise wipe out.
    FillAll(Arr, ArrayElement<A>{});
    for (size_t i = 0; i < Arr.size(); ++i) {
      if constexpr (ArrayRank<A> == 2) Arr[i][i] = Value;
      else if constexpr (ArrayRank<A> == 3) Arr[i][i][i] = Value;
      else Arr[i][i][i][i] = Value;
    }
    return 0;
  });
}

template <class A>
  requires NumArray<A> && std::same_as<ArrayElement<A>, double>
int32_t FillRandomNormal(A& Arr, double Mean, double StdDev) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    const TShape s = ReseededShape(Arr);
    if (s != TShape::Ok) return ShapeCode(s);
    // Written as a negated comparison so that a NaN, for which >= is false, is refused as well; 0
    // is allowed. A bad shape is reported first.
    if (!(StdDev >= 0)) return -2;
    auto draw = [Mean, StdDev](double& x) { x = RandG(Mean, StdDev); };
    ForEach(Arr, draw);
    return 0;
  });
}

namespace openarrays {

template <NumArray A>
int32_t FillRandomUniform(A& Arr, ArrayElement<A> Low, ArrayElement<A> High) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    const TShape s = ReseededShape(Arr);
    if (s != TShape::Ok) return ShapeCode(s);
    if (!(High >= Low)) return -2;
    if constexpr (std::is_same_v<ArrayElement<A>, double>) {
      auto draw = [Low, High](double& x) { x = (High - Low) * Random() + Low; };
      ForEach(Arr, draw);
    } else {
      // The difference is formed in 64 bits, which equals the 32-bit one for
      // every pair of bounds less than 2^31 apart and stays sound beyond.
      const int64_t span = int64_t{High} - Low;
      // High itself is not a value that integer arrays get: bounds 1 and 6 give top 5. When both
      // bounds are equal, High - 1 would lie below Low, and the maximum lifts top back to Low, so
      // 3 and 3 fill the array with 3.
      const int64_t top = std::max<int64_t>(Low, int64_t{High} - 1);
      // floor is used because a plain cast rounds towards zero: Low -3, span 3 and a draw of 0.9
      // give about -0.3, which floor takes to -1 but a cast would take to 0, outside the range.
      auto draw = [Low, span, top](int32_t& x) {
        const auto v =
            static_cast<int64_t>(std::floor(static_cast<double>(Low) + static_cast<double>(span) * Random()));
        // The clamp holds the result within Low..top should rounding in the floating-point sum
        // reach High, and so the cast to int32_t fits.
        x = static_cast<int32_t>(std::clamp<int64_t>(v, Low, top));
      };
      ForEach(Arr, draw);
    }
    return 0;
  });
}

}  // namespace openarrays

// ---- instantiations ----

#define QEL_INST(T)                                                                                              \
  template int32_t CopyArray<T>(const std::vector<T>&, int32_t, std::vector<T>&);                                \
  template int32_t CopyArray<T>(const T2DArrayOf<T>&, int32_t, int32_t, T2DArrayOf<T>&);                         \
  template int32_t CopyArrayColumn<T>(const T2DArrayOf<T>&, int32_t, int32_t, int32_t, std::vector<T>&);        \
  template int32_t CopyArrayRow<T>(const T2DArrayOf<T>&, int32_t, int32_t, int32_t, std::vector<T>&);           \
  template int32_t CopyVectorToArrayColumn<T>(const std::vector<T>&, int32_t, int32_t, int32_t, int32_t,        \
                                              T2DArrayOf<T>&);                                                   \
  template int32_t CopyVectorToArrayRow<T>(const std::vector<T>&, int32_t, int32_t, int32_t, int32_t,           \
                                           T2DArrayOf<T>&);                                                      \
  template int32_t FillArray<std::vector<T>>(std::vector<T>&, T);                                                \
  template int32_t FillArray<T2DArrayOf<T>>(T2DArrayOf<T>&, T);
// The templates are defined in a source file, so other translation units can link only against the
// instances listed here. This group includes bool; the next goes through QEL_ARRAYS_NUM_ELEM. A
// new template or element type needs its own entry.
QEL_INST(double)
QEL_INST(int32_t)
QEL_INST(bool)
#undef QEL_INST

#define QEL_INST(T)                                                                                              \
  template int32_t CopyArray<T>(const T3DArrayOf<T>&, int32_t, int32_t, int32_t, T3DArrayOf<T>&);                \
  template int32_t CopyArray<T>(const T4DArrayOf<T>&, int32_t, int32_t, int32_t, int32_t, T4DArrayOf<T>&);       \
  template int32_t CopyArray<T>(const std::vector<T>&, int32_t, int32_t, int32_t, std::vector<T>&);              \
  template int32_t CopyArray<T>(const T2DArrayOf<T>&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,      \
                                T2DArrayOf<T>&);                                                                 \
  template int32_t CopyArray<T>(const T3DArrayOf<T>&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,      \
                                int32_t, int32_t, int32_t, T3DArrayOf<T>&);                                      \
  template int32_t CopyArray<T>(const T4DArrayOf<T>&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,      \
                                int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, T4DArrayOf<T>&);           \
  template int32_t FillArray<T3DArrayOf<T>>(T3DArrayOf<T>&, T);                                                  \
  template int32_t FillArray<T4DArrayOf<T>>(T4DArrayOf<T>&, T);                                                  \
  template int32_t FillArray<T>(std::vector<T>&, T, int32_t, int32_t);                                           \
  template int32_t FillArray<T>(T2DArrayOf<T>&, T, int32_t, int32_t, int32_t, int32_t);                          \
  template int32_t FillArray<T>(T3DArrayOf<T>&, T, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);        \
  template int32_t FillArray<T>(T4DArrayOf<T>&, T, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,         \
                                int32_t, int32_t);                                                               \
  template int32_t FillArrayRix<std::vector<T>>(std::vector<T>&);                                                \
  template int32_t FillArrayRix<T2DArrayOf<T>>(T2DArrayOf<T>&);                                                  \
  template int32_t FillArrayRix<T3DArrayOf<T>>(T3DArrayOf<T>&);                                                  \
  template int32_t FillDiagArray<T2DArrayOf<T>>(T2DArrayOf<T>&, T);                                              \
  template int32_t FillDiagArray<T3DArrayOf<T>>(T3DArrayOf<T>&, T);                                              \
  template int32_t FillDiagArray<T4DArrayOf<T>>(T4DArrayOf<T>&, T);                                              \
  template int32_t openarrays::FillRandomUniform<std::vector<T>>(std::vector<T>&, T, T);                         \
  template int32_t openarrays::FillRandomUniform<T2DArrayOf<T>>(T2DArrayOf<T>&, T, T);                           \
  template int32_t openarrays::FillRandomUniform<T3DArrayOf<T>>(T3DArrayOf<T>&, T, T);                           \
  template int32_t openarrays::FillRandomUniform<T4DArrayOf<T>>(T4DArrayOf<T>&, T, T);
QEL_ARRAYS_NUM_ELEM(QEL_INST)
#undef QEL_INST

template int32_t FillRandomNormal<TDoubleArray>(TDoubleArray&, double, double);
template int32_t FillRandomNormal<TDouble2DArray>(TDouble2DArray&, double, double);
template int32_t FillRandomNormal<TDouble3DArray>(TDouble3DArray&, double, double);
template int32_t FillRandomNormal<TDouble4DArray>(TDouble4DArray&, double, double);

}  // namespace qel
