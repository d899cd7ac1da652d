// Two-valued data, Boolean masks by threshold or interval, and discretization
// into equally spaced levels.
#include <algorithm>
#include <cmath>
#include <new>

#include "qel/numerics/Qel_openarrays.h"
#include "qel/numerics/detail/OpenArrays.h"

namespace qel {

using namespace detail::arrays;

namespace {

// The branch is settled at compile time, so one loop in Dichotomize serves both element types.
// Integers have no NaN and the test folds to false for them.
template <class T>
bool IsNaN(T x) {
  if constexpr (std::is_same_v<T, double>) return std::isnan(x);
  else return false;
}

// The mask is built in a local and moved into Mask at the end, so an empty or ragged Source
// returns its ShapeCode with Mask unchanged.
template <class T, class TestFn>
int32_t Dichotomize(const T2DArrayOf<T>& Source, TBool2DArray& Mask, TestFn Test) {
  TExtents<T2DArrayOf<T>> e;
  const TShape s = Shape(Source, e);
  if (s != TShape::Ok) return ShapeCode(s);
  TBool2DArray m(static_cast<size_t>(e[0]), TBoolArray(static_cast<size_t>(e[1])));
  for (size_t c = 0; c < Source.size(); ++c)
    for (size_t r = 0; r < Source[c].size(); ++r) {
      const T x = Source[c][r];
      // Comparisons such as x > Threshold are false for NaN, so without the first operand a NaN
      // would be marked false. Here it is marked true whatever Test says.
      m[c][r] = IsNaN(x) || Test(x);
    }
  Mask = std::move(m);
  return 0;
}

}  // namespace

namespace openarrays {

template <ArrayNumber T>
bool IsDichotomous(const std::vector<T>& Data, T& Value1, T& Value2) {
  return detail::Entry(OutOfMemory, [&]() -> bool {
    // With fewer than two elements both values stay 0.
    Value1 = Value2 = 0;
    const size_t n = Data.size();
    if (n < 2) return false;
    T first = Data[0], second = Data[0];
    size_t i = 1;
    while (i < n && Data[i] == first) ++i;
    bool result = true;
    if (i < n) {
      second = Data[i];
      // The scan stops at a third distinct value. For {3, 3, 1, 3} first is 3 and second is 1, and
      // the swap below reports 1 and 3 with true. For {1, 2, 3} the result is false, yet 1 and 2
      // are still reported.
      for (++i; i < n; ++i)
        if (Data[i] != first && Data[i] != second) {
          result = false;
          break;
        }
    }
    // The two are still equal when every element is the same, which counts as one value, not two.
    if (first == second) {
      result = false;
    } else if (first > second) {
      std::swap(first, second);
    }
    Value1 = first;
    Value2 = second;
    return result;
  });
}

template bool IsDichotomous<double>(const TDoubleArray&, double&, double&);
template bool IsDichotomous<int32_t>(const TIntArray&, int32_t&, int32_t&);

}  // namespace openarrays

template <ArrayNumber T>
int32_t DichotomizeArray(const T2DArrayOf<T>& Source, std::type_identity_t<T> Threshold, TBool2DArray& Mask) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    // The comparison is strict: an element equal to Threshold gives false.
    return Dichotomize(Source, Mask, [Threshold](T x) { return x > Threshold; });
  });
}

template <ArrayNumber T>
int32_t DichotomizeArray(const T2DArrayOf<T>& Source, std::type_identity_t<T> Low, std::type_identity_t<T> High,
                         TBool2DArray& Mask) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    // Reversed bounds are accepted: 5 and 2 select the same closed interval as 2 and 5. Both
    // parameters are copies, so the caller's values stay put.
    if (High < Low) std::swap(Low, High);
    return Dichotomize(Source, Mask, [Low, High](T x) { return Low <= x && x <= High; });
  });
}

template int32_t DichotomizeArray<double>(const TDouble2DArray&, double, TBool2DArray&);
template int32_t DichotomizeArray<int32_t>(const TInt2DArray&, int32_t, TBool2DArray&);
template int32_t DichotomizeArray<double>(const TDouble2DArray&, double, double, TBool2DArray&);
template int32_t DichotomizeArray<int32_t>(const TInt2DArray&, int32_t, int32_t, TBool2DArray&);

int32_t DiscretizeArray(TDouble2DArray& Arr, int32_t Levels, double LowThreshold, double HighThreshold,
                        double LowValue, double HighValue) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    int32_t status = Levels < 3 ? -1 : 0;
    // The two outer levels lie outside the thresholds, leaving Levels - 2 bins between them. For
    // Levels below 3 the quotient is unusable, but the status check returns before w is read.
    const double w = (HighThreshold - LowThreshold) / (Levels - 2.0);
    // Thresholds so far apart that their distance overflows could not cut the
    // interval into bins.
    if (!(HighThreshold > LowThreshold) || !std::isfinite(HighThreshold - LowThreshold)) status = -2;
    if (status != 0) return status;
    TExtents<TDouble2DArray> e;
    const TShape s = Shape(Arr, e);
    if (s == TShape::Empty) return 0;
    if (s == TShape::Ragged) return -3;
    const double step = (HighValue - LowValue) / (Levels - 1.0);
    for (auto& col : Arr)
      for (double& x : col) {
        // The negated test also sends NaN to LowValue, so none reaches the floor below.
        if (!(x > LowThreshold)) {
          x = LowValue;
        } else if (x >= HighThreshold) {
          x = HighValue;
        } else {
          // With 5 levels, thresholds 0 and 3 and values 0 to 4, both w and step are 1; x = 1.5
          // gives k = 2 and becomes 2.
          const double k = std::clamp(std::floor((x - LowThreshold) / w) + 1, 1.0, static_cast<double>(Levels - 1));
          x = LowValue + k * step;
        }
      }
    return 0;
  });
}

}  // namespace qel
