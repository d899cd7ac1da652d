// Sorting with the permutation, duplicates, shuffling, percentiles, frequency
// distributions, searches and range counts on dynamic arrays.
#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>

#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/Qel_openarrays.h"
#include "qel/numerics/detail/OpenArrays.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"

namespace qel {

using namespace detail::arrays;

namespace {

template <class T>
int32_t SortWithPerm(bool Ascending, std::vector<T>& Data, TIntArray& Perm) {
  const auto n = static_cast<int32_t>(Data.size());
  Perm.resize(Data.size());
  std::iota(Perm.begin(), Perm.end(), 1);
  if (n < 2) return -1;
  T* d = Data.data();
  int32_t* p = Perm.data();
  // A comparison with NaN is false either way: such pairs count as in order.
  auto outOfOrder = [d, Ascending](int32_t i, int32_t j) { return Ascending ? d[j] < d[i] : d[j] > d[i]; };
  auto exchange = [d, p](int32_t i, int32_t j) {
    std::swap(d[i], d[j]);
    std::swap(p[i], p[j]);
  };
  CombSort(0, n - 1, n - 1, outOfOrder, exchange, [] {});
  return 0;
}

template <class T>
int32_t Shuffle(std::vector<T>& Data) {
  const auto n = static_cast<int32_t>(Data.size());
  if (n < 2) return -1;
  // j never equals k: the result is one cycle through all elements.
  for (int32_t k = n - 1; k >= 1; --k) std::swap(Data[k], Data[Random(k)]);
  return 0;
}

// The value of rank Round(m * Percentage / 100), at most m - 1, of Work.
double RankValue(double Percentage, TDoubleArray& Work) {
  if (!(Percentage > 0)) Percentage = 0;  // NaN too
  if (Percentage > 100) Percentage = 100;
  const auto m = static_cast<int32_t>(Work.size());
  const auto k = std::min(Round<int32_t>(static_cast<double>(m) * Percentage / 100.0), m - 1);
  return QuickSelect(Work, k, 0, m - 1);
}

// The checks of the frequency distribution after the index tests (-3, -4, -6,
// -5 in this order); NBins receives the number of bins.
int32_t BinChecks(double LowBound, double HighBound, double BinWidth, bool MaskMismatch, int32_t& NBins) {
  if (!(HighBound > LowBound)) return -3;
  if (!(BinWidth > 0)) return -4;
  if (MaskMismatch) return -6;
  const int64_t q = Round<int64_t>(std::fabs(HighBound - LowBound) / BinWidth);
  if (q > 999) return -5;
  NBins = static_cast<int32_t>(q) + 1;
  return 0;
}

// Classifies the values that Visit hands to its callback.
template <class VisitFn>
void Distribute(double LowBound, double HighBound, double BinWidth, int32_t NBins, VisitFn&& Visit, TIntArray& Bins,
                int32_t& Below, int32_t& Above, int32_t& MaxBinCount) {
  TIntArray bins(NBins, 0);
  int32_t below = 0, above = 0, maxCount = 0;
  const double top = HighBound + BinWidth;
  Visit([&](double v) {
    if (v < LowBound) {
      ++below;
    } else if (v >= top || std::isnan(v)) {
      ++above;
    } else {
      const double q = std::floor((v - LowBound) / BinWidth);
      if (q >= NBins) {
        ++above;
      } else {
        const int32_t c = ++bins[static_cast<int32_t>(q)];
        if (c > maxCount) maxCount = c;
      }
    }
  });
  Bins = std::move(bins);
  Below = below;
  Above = above;
  MaxBinCount = maxCount;
}

int32_t FrequDist2D(const TDouble2DArray& Data, const TBool2DArray* Mask, int32_t LowCol, int32_t LowRow,
                    int32_t HighCol, int32_t HighRow, double LowBound, double HighBound, double BinWidth,
                    TIntArray& Bins, int32_t& Below, int32_t& Above, int32_t& MaxBinCount) {
  TExtents<TDouble2DArray> e;
  const TShape s = Shape(Data, e);
  if (s != TShape::Ok || !Inside(LowCol, e[0]) || !Inside(HighCol, e[0]) || !Inside(LowRow, e[1]) ||
      !Inside(HighRow, e[1]))
    return -1;
  if (HighCol < LowCol || HighRow < LowRow) return -2;
  bool maskMismatch = false;
  if (Mask) {
    TExtents<TBool2DArray> em;
    maskMismatch = Shape(*Mask, em) != TShape::Ok || em != e;
  }
  int32_t nbins = 0;
  if (const int32_t r = BinChecks(LowBound, HighBound, BinWidth, maskMismatch, nbins); r != 0) return r;
  if (LowCol == 0 && LowRow == 0 && HighCol == 0 && HighRow == 0) {
    HighCol = static_cast<int32_t>(e[0] - 1);
    HighRow = static_cast<int32_t>(e[1] - 1);
  }
  Distribute(
      LowBound, HighBound, BinWidth, nbins,
      [&](auto&& add) {
        for (int32_t c = LowCol; c <= HighCol; ++c)
          for (int32_t r = LowRow; r <= HighRow; ++r)
            if (!Mask || !(*Mask)[c][r]) add(Data[c][r]);
      },
      Bins, Below, Above, MaxBinCount);
  return 0;
}

template <class A>
int32_t CountBox(const A& Data, const TExtents<A>& Low, const TExtents<A>& High, ArrayElement<A> LowVal,
                 ArrayElement<A> HighVal) {
  TExtents<A> e = Extents(Data);
  // Only the levels above the innermost decide emptiness for four dimensions:
  // an empty innermost level makes every fourth index bad instead.
  constexpr int emptyLevels = ArrayRank<A> == 4 ? 3 : ArrayRank<A>;
  for (int d = 0; d < emptyLevels; ++d)
    if (e[d] == 0) return -1;
  if (!IsRect(Data, e.data()) || !ValidBox(e, Low, High) || HighVal < LowVal) return -2;
  int64_t n = 0;
  auto count = [&n, LowVal, HighVal](ArrayElement<A> v) { n += LowVal <= v && v <= HighVal; };
  ForEachBox(Data, Low.data(), High.data(), count);
  return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

}  // namespace

namespace openarrays {

int32_t SortArray(bool Ascending, TDoubleArray& Data, TIntArray& Perm) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return SortWithPerm(Ascending, Data, Perm);
  });
}
int32_t SortArray(bool Ascending, TIntArray& Data, TIntArray& Perm) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return SortWithPerm(Ascending, Data, Perm);
  });
}

}  // namespace openarrays

int32_t SortAndRemoveDuplicates(TIntArray& Data, bool Ascending) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    if (Data.size() < 2) return -1;
    TIntArray work = Data;
    detail::CombSortArray(std::span<int32_t>(work), Ascending);
    work.erase(std::unique(work.begin(), work.end()), work.end());
    const auto removed = static_cast<int32_t>(Data.size() - work.size());
    Data = std::move(work);
    return removed;
  });
}

int32_t ShuffleArray(TIntArray& Data) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return Shuffle(Data);
  });
}
int32_t ShuffleArray(TDoubleArray& Data) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return Shuffle(Data);
  });
}

double PercentileArray(double Percentage, const TDoubleArray& Data) {
  return detail::Entry(OutOfMemory, [&]() -> double {
    if (Data.empty()) return 0;
    TDoubleArray work = Data;
    return RankValue(Percentage, work);
  });
}

double PercentileArray(double Percentage, const TDouble2DArray& Data, int32_t LowCol, int32_t LowRow,
                       int32_t HighCol, int32_t HighRow) {
  return detail::Entry(OutOfMemory, [&]() -> double {
    TExtents<TDouble2DArray> e;
    if (Shape(Data, e) != TShape::Ok) return 0;
    const auto limit = [](int32_t ix, int64_t extent) {
      return static_cast<int32_t>(std::clamp<int64_t>(ix, 0, extent - 1));
    };
    LowCol = limit(LowCol, e[0]);
    HighCol = limit(HighCol, e[0]);
    LowRow = limit(LowRow, e[1]);
    HighRow = limit(HighRow, e[1]);
    if (HighCol < LowCol || HighRow < LowRow) return 0;
    TDoubleArray work;
    work.reserve(static_cast<size_t>(HighCol - LowCol + 1) * static_cast<size_t>(HighRow - LowRow + 1));
    for (int32_t c = LowCol; c <= HighCol; ++c)
      work.insert(work.end(), Data[c].begin() + LowRow, Data[c].begin() + HighRow + 1);
    return RankValue(Percentage, work);
  });
}

int32_t FrequDistOfArray(const TDoubleArray& Data, int32_t Low, int32_t High, double LowBound, double HighBound,
                         double BinWidth, TIntArray& Bins, int32_t& Below, int32_t& Above, int32_t& MaxBinCount) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    const auto n = static_cast<int64_t>(Data.size());
    if (!Inside(Low, n) || !Inside(High, n)) return -1;
    if (High < Low) return -2;
    int32_t nbins = 0;
    if (const int32_t r = BinChecks(LowBound, HighBound, BinWidth, false, nbins); r != 0) return r;
    if (Low == 0 && High == 0) High = static_cast<int32_t>(n - 1);
    Distribute(
        LowBound, HighBound, BinWidth, nbins,
        [&](auto&& add) {
          for (int32_t i = Low; i <= High; ++i) add(Data[i]);
        },
        Bins, Below, Above, MaxBinCount);
    return 0;
  });
}

int32_t FrequDistOfArray(const TDouble2DArray& Data, int32_t LowCol, int32_t LowRow, int32_t HighCol,
                         int32_t HighRow, double LowBound, double HighBound, double BinWidth, TIntArray& Bins,
                         int32_t& Below, int32_t& Above, int32_t& MaxBinCount) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return FrequDist2D(Data, nullptr, LowCol, LowRow, HighCol, HighRow, LowBound, HighBound, BinWidth, Bins, Below,
                       Above, MaxBinCount);
  });
}

int32_t FrequDistOfArray(const TDouble2DArray& Data, const TBool2DArray& Mask, int32_t LowCol, int32_t LowRow,
                         int32_t HighCol, int32_t HighRow, double LowBound, double HighBound, double BinWidth,
                         TIntArray& Bins, int32_t& Below, int32_t& Above, int32_t& MaxBinCount) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return FrequDist2D(Data, &Mask, LowCol, LowRow, HighCol, HighRow, LowBound, HighBound, BinWidth, Bins, Below,
                       Above, MaxBinCount);
  });
}

int32_t FindInArray(int32_t Value, const TIntArray& Data) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    if (Data.empty()) return -1;
    const auto it = std::find(Data.begin(), Data.end(), Value);
    return it == Data.end() ? -2 : static_cast<int32_t>(it - Data.begin());
  });
}

int32_t FindInArray(const std::string& Text, const TStrArray& Data, bool IgnoreCase, bool Partial) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    if (Data.empty()) return -1;
    if (Partial && Text.empty()) return -2;
    const std::string text = IgnoreCase ? LowerCase(Text) : Text;
    for (size_t i = 0; i < Data.size(); ++i) {
      const std::string lowered = IgnoreCase ? LowerCase(Data[i]) : std::string();
      const std::string& elem = IgnoreCase ? lowered : Data[i];
      if (Partial ? elem.find(text) != std::string::npos : elem == text) return static_cast<int32_t>(i);
    }
    return -2;
  });
}

int32_t FindInSortedArray(double Value, const TDoubleArray& Data, bool Ascending) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    if (Data.empty()) return -1;
    const auto n = static_cast<int32_t>(Data.size());
    const double first = Data[0], last = Data[n - 1];
    if (std::isnan(Value) || (Ascending ? Value < first || Value > last : Value > first || Value < last)) return -2;
    // 1-based bounds, as the search is defined.
    int32_t lo = 1, hi = n;
    while (hi - lo >= 2) {
      const int32_t mid = (lo + hi) / 2;
      const double x = Data[mid - 1];
      if (x == Value) return mid - 1;
      if (Ascending ? x > Value : !(x > Value)) hi = mid;
      else lo = mid;
    }
    return std::fabs(Data[lo - 1] - Value) < std::fabs(Data[hi - 1] - Value) ? lo - 1 : hi - 1;
  });
}

namespace openarrays {

template <ArrayNumber T>
int32_t CountValues(const std::vector<T>& Data, int32_t Low, int32_t High, std::type_identity_t<T> LowVal,
                    std::type_identity_t<T> HighVal) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return CountBox(Data, {Low}, {High}, LowVal, HighVal);
  });
}
template <ArrayNumber T>
int32_t CountValues(const T2DArrayOf<T>& Data, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                    std::type_identity_t<T> LowVal, std::type_identity_t<T> HighVal) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return CountBox(Data, {LowCol, LowRow}, {HighCol, HighRow}, LowVal, HighVal);
  });
}
template <ArrayNumber T>
int32_t CountValues(const T3DArrayOf<T>& Data, int32_t Low1, int32_t High1, int32_t Low2, int32_t High2,
                    int32_t Low3, int32_t High3, std::type_identity_t<T> LowVal, std::type_identity_t<T> HighVal) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return CountBox(Data, {Low1, Low2, Low3}, {High1, High2, High3}, LowVal, HighVal);
  });
}
template <ArrayNumber T>
int32_t CountValues(const T4DArrayOf<T>& Data, int32_t Low1, int32_t High1, int32_t Low2, int32_t High2,
                    int32_t Low3, int32_t High3, int32_t Low4, int32_t High4, std::type_identity_t<T> LowVal,
                    std::type_identity_t<T> HighVal) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return CountBox(Data, {Low1, Low2, Low3, Low4}, {High1, High2, High3, High4}, LowVal, HighVal);
  });
}

#define QEL_INST(T)                                                                                              \
  template int32_t CountValues<T>(const std::vector<T>&, int32_t, int32_t, T, T);                                \
  template int32_t CountValues<T>(const T2DArrayOf<T>&, int32_t, int32_t, int32_t, int32_t, T, T);               \
  template int32_t CountValues<T>(const T3DArrayOf<T>&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, T, \
                                  T);                                                                            \
  template int32_t CountValues<T>(const T4DArrayOf<T>&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,    \
                                  int32_t, int32_t, T, T);
QEL_ARRAYS_NUM_ELEM(QEL_INST)
#undef QEL_INST

}  // namespace openarrays

}  // namespace qel
