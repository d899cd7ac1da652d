// The vector components: storage, copying, arithmetic, sorting, statistics,
// searches, integration and histograms.  The files are in Qel_vector_files.cpp.
#include "qel/numerics/Qel_vector.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "qel/core/Qel_dstruct.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/detail/Math1.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/platform/System.h"
#include "qel/platform/detail/NoCancel.h"
#include "qel/core/detail/Entry.h"
#include "qel/numerics/detail/NoMemory.h"

namespace qel {

static_assert(std::endian::native == std::endian::little, "element bytes are taken in memory order");

namespace {

constexpr bool IsNaN(double x) { return x != x; }
constexpr bool IsNaN(int32_t) { return false; }

using detail::WrapAbs;
using detail::WrapAdd;
using detail::WrapMul;
using detail::WrapSub;

// a + (b - a) f without the NaN that infinities would give when nothing is to
// be interpolated.
double Interpolate(double a, double b, double f) {
  if (f == 0 || a == b) return a;
  return a + (b - a) * f;
}

constexpr std::string_view NoMemory = "not enough memory on heap";

// The centred sums of n values; the mean of integers is their exact sum's,
// rounded once.
template <int Order, typename T>
detail::TMoments<Order> MomentsOfRange(const T* x, size_t n) {
  detail::TMoments<Order> m =
      detail::MomentsOf<Order>(static_cast<int64_t>(n), [x](int64_t i) { return static_cast<double>(x[i]); });
  if constexpr (std::is_integral_v<T>) {
    int64_t sum = 0;  // below 2^62 in magnitude: at most 2^31 values of at most 2^31
    for (size_t i = 0; i < n; ++i) sum += x[i];
    if (n > 0) {
      m.Shift = detail::RoundedQuotient(sum, static_cast<int64_t>(n));
      m.Offset = 0;
    }
  }
  return m;
}

// Mean and sample variance of n values (the variance 1 for fewer than three).
template <typename T>
void MeanAndVariance(const T* x, size_t n, double& mean, double& variance) {
  const detail::TMoments<2> m = MomentsOfRange<2>(x, n);
  mean = static_cast<double>(m.Mean());
  variance = static_cast<double>(detail::VarianceOrOne(m));
}

// A working copy of n values.
template <typename T>
std::unique_ptr<T[]> WorkCopy(const T* x, size_t n) {
  std::unique_ptr<T[]> buf(new T[n]);
  std::copy(x, x + n, buf.get());
  return buf;
}

// Skewness and kurtosis of n values (detail::SkewKurtOf), with Sample
// corrected for the sample size; both 0 for n <= 3 or no spread.
template <typename T>
void SkewAndKurtosis(const T* x, size_t n, bool Sample, double& skewness, double& kurtosis) {
  skewness = kurtosis = 0;
  if (n > 3) detail::SkewKurtOf(MomentsOfRange<4>(x, n), Sample, skewness, kurtosis);
}

// The extremes of the repaired range and their first positions.
template <typename T>
void MinMaxOf(const std::vector<T>& v, int32_t LowElem, int32_t HighElem, T& Minimum, T& Maximum, int32_t& MinIx,
              int32_t& MaxIx) {
  const auto n = static_cast<int32_t>(v.size());
  if (LowElem == 0 && HighElem == 0) {
    LowElem = 1;
    HighElem = n;
  } else {
    LowElem = std::clamp(LowElem, 1, n);
    HighElem = std::clamp(HighElem, 1, n);
    if (HighElem < LowElem) std::swap(LowElem, HighElem);
  }
  if constexpr (std::is_same_v<T, int32_t>) {
    Minimum = 2147483647;
    Maximum = -2147483647;
  } else {
    Minimum = 1.7e308;
    Maximum = -1.7e308;
  }
  MinIx = MaxIx = 0;
  // The extremes start from the first element that compares at all, so every
  // value of the range (infinities and the smallest integer too) can be one.
  int32_t k = LowElem;
  while (k <= HighElem && IsNaN(v[k - 1])) ++k;
  if (k > HighElem) return;
  Minimum = Maximum = v[k - 1];
  MinIx = MaxIx = k;
  for (++k; k <= HighElem; ++k) {
    const T x = v[k - 1];
    if (x < Minimum) {
      Minimum = x;
      MinIx = k;
    }
    if (x > Maximum) {
      Maximum = x;
      MaxIx = k;
    }
  }
}

}  // namespace

// ---- construction, size, access ---------------------------------------------------------

// Every public routine runs its body through the entry (core/detail/Entry.h),
// with the unit's memory error as its failure when storage cannot be had.
template <typename T>
TNumVector<T>::TNumVector(TComponent* AOwner) {
  detail::Entry(this, [&] {
    JoinOwner(AOwner);
    FVec.assign(1, T(0));
  });
}

// The storage and the handlers (with what they hold) are freed here, inside
// the hold, not after it by the members' destructors.
template <typename T>
TNumVector<T>::~TNumVector() {
  const detail::TNoCancel hold;
  FVec = std::vector<T>();
  OnChange = nullptr;
  OnSortExchange = nullptr;
}

template <typename T>
void TNumVector<T>::Fail(std::string_view Reason) const {
  detail::Entry(this, [&] { throw EQELVectorError(ComponentMessage(this, Reason)); });
  __builtin_unreachable();
}

template <typename T>
bool TNumVector<T>::Resize(int32_t NE) {
  return detail::Entry([this] { Fail("not enough memory"); }, [&] {
    if (NE == NrOfElem()) return true;
    if (NE <= 0) return false;
    FVec.resize(static_cast<size_t>(NE), T(0));
    Changed();
    return true;
  });
}

template <typename T>
double TNumVector<T>::Leng() const {
  return detail::Entry(this, [&] {
    Extended s = 0;
    for (const T x : FVec) s += static_cast<Extended>(x) * x;
    return static_cast<double>(std::sqrt(s));
  });
}

template <typename T>
void TNumVector<T>::MakeValidElemRange(int32_t& LowElem, int32_t& HighElem) const {
  const int32_t n = NrOfElem();
  if (LowElem == 0 && HighElem == 0) {
    LowElem = 1;
    HighElem = n;
    return;
  }
  LowElem = std::clamp(LowElem, 1, n);
  HighElem = std::clamp(HighElem, 1, n);
  if (HighElem < LowElem) std::swap(LowElem, HighElem);
}

template <typename T>
void TNumVector<T>::Assign(const TPersistent* Source) {
  detail::Entry(this, [&] {
    const auto* src = dynamic_cast<const TNumVector*>(Source);
    if (!src) {
      TComponent::Assign(Source);
      return;
    }
    if (src == this) return;
    FVec = src->FVec;
    FIsEmpty = src->FIsEmpty;
    OnChange = src->OnChange;
    OnSortExchange = src->OnSortExchange;
  });
}

template <typename T>
void TNumVector<T>::AssignTo(TPersistent* Dest) const {
  detail::Entry(this, [&] {
    if (auto* dst = dynamic_cast<TNumVector*>(Dest)) dst->Assign(this);
    else TComponent::AssignTo(Dest);
  });
}

template <typename T>
void TNumVector<T>::FireChange() {
  detail::Entry(this, [&] { detail::CallApplication(OnChange, this); });
}

template <typename T>
void TNumVector<T>::SortExchange(uint8_t ExchgWhat, int32_t index1, int32_t index2, int32_t first, int32_t last) {
  detail::Entry(this, [&] {
    detail::CallApplication(OnSortExchange, this, ExchgWhat, index1, index2, first, last);
  });
}

template <typename T>
void TNumVector<T>::StoreFrom(int64_t First, std::span<const T> Values) {
  detail::Entry(this, [&] {
    if (OnChange) {
      // An owner sees every single store, as SetVal makes it.
      for (size_t i = 0; i < Values.size(); ++i) {
        const int64_t k = First + static_cast<int64_t>(i);
        if (k >= 1 && k <= NrOfElem()) SetVal(static_cast<int32_t>(k), Values[i]);
      }
      return;
    }
    const int64_t lo = std::max<int64_t>(First, 1);
    const int64_t hi = std::min<int64_t>(First + static_cast<int64_t>(Values.size()) - 1, NrOfElem());
    if (hi < lo) return;
    std::copy(Values.begin() + (lo - First), Values.begin() + (hi - First + 1), FVec.begin() + (lo - 1));
    FIsEmpty = false;
  });
}

// ---- copying and filling ------------------------------------------------------------------

template <typename T>
void TNumVector<T>::Clone(const TNumVector* VecSource) {
  detail::Entry(this, [&] {
    if (!VecSource) return;
    if (VecSource != this) {
      Resize(VecSource->NrOfElem());
      StoreFrom(1, VecSource->FVec);
    } else {
      const std::vector<T> copy = FVec;
      StoreFrom(1, copy);
    }
    Changed();
  });
}

template <typename T>
void TNumVector<T>::CopyFrom(const TNumVector* VecSource, int32_t SourceElemLo, int32_t SourceElemHi,
                             int32_t DestElem) {
  detail::Entry(this, [&] {
    if (!VecSource) return;
    const int32_t n = VecSource->NrOfElem();
    int32_t lo = std::clamp(SourceElemLo, 1, n), hi = std::clamp(SourceElemHi, 1, n);
    if (hi < lo) std::swap(lo, hi);
    const T* src = VecSource->FVec.data() + (lo - 1);
    const std::vector<T> copy = VecSource == this ? std::vector<T>(src, src + (hi - lo + 1)) : std::vector<T>();
    StoreFrom(DestElem, VecSource == this ? std::span<const T>(copy) : std::span<const T>(src, hi - lo + 1));
    Changed();
  });
}

template <typename T>
void TNumVector<T>::CopyToArray(std::vector<T>& DestArray, int32_t LowElem, int32_t HighElem) const {
  detail::Entry(this, [&] {
    MakeValidElemRange(LowElem, HighElem);
    DestArray.assign(FVec.begin() + (LowElem - 1), FVec.begin() + HighElem);
  });
}

template <typename T>
void TNumVector<T>::CopyFromArray(std::span<const T> SrcArray, int32_t Elem) {
  detail::Entry(this, [&] {
    const std::less<const T*> before;
    if (!before(SrcArray.data(), FVec.data()) && before(SrcArray.data(), FVec.data() + FVec.size())) {
      const std::vector<T> copy(SrcArray.begin(), SrcArray.end());
      StoreFrom(Elem, copy);
    } else {
      StoreFrom(Elem, SrcArray);
    }
  });
}

template <typename T>
void TNumVector<T>::Fill(T value) {
  detail::Entry(this, [&] {
    std::fill(FVec.begin(), FVec.end(), value);
    FIsEmpty = false;
    Changed();
  });
}

template <typename T>
void TNumVector<T>::Clear() {
  detail::Entry(this, [&] {
    std::fill(FVec.begin(), FVec.end(), T(0));
    FIsEmpty = true;
    Changed();
  });
}

template <typename T>
std::string TNumVector<T>::CRCofData() const {
  return detail::Entry(this, [&] {
    constexpr size_t L = sizeof(T), Block = 4096;
    uint32_t reg[L];
    std::fill(reg, reg + L, 0xFFFFFFFFu);
    // Byte j of every element goes to register j: gather each lane into a
    // block, then let the CRC kernel take the block.
    auto lanes = std::make_unique<uint8_t[]>(L * Block);
    const auto* bytes = reinterpret_cast<const uint8_t*>(FVec.data());
    for (size_t i0 = 0; i0 < FVec.size(); i0 += Block) {
      const size_t m = std::min(Block, FVec.size() - i0);
      for (size_t i = 0; i < m; ++i)
        for (size_t j = 0; j < L; ++j) lanes[j * Block + i] = bytes[(i0 + i) * L + j];
      for (size_t j = 0; j < L; ++j) reg[j] = UpdateCRC32(reg[j], std::span<const uint8_t>(&lanes[j * Block], m));
    }
    std::string text;
    for (const uint32_t r : reg) text += Hex(static_cast<int32_t>(~r), 8);
    return text;
  });
}

// ---- arithmetic and order ------------------------------------------------------------------

template <typename T>
void TNumVector<T>::AddElems(const TNumVector* OtherVec, bool Negate) {
  detail::Entry(this, [&] {
    if (!OtherVec) return;
    if (OtherVec->NrOfElem() != NrOfElem()) Fail("vectors have different dimensions");
    const T* y = OtherVec->FVec.data();
    for (size_t i = 0; i < FVec.size(); ++i) {
      if constexpr (std::is_same_v<T, int32_t>) FVec[i] = Negate ? WrapSub(FVec[i], y[i]) : WrapAdd(FVec[i], y[i]);
      else FVec[i] = Negate ? FVec[i] - y[i] : FVec[i] + y[i];
    }
    Changed();
  });
}

template <typename T>
void TNumVector<T>::SMult(T scalar) {
  detail::Entry(this, [&] {
    for (T& x : FVec) {
      if constexpr (std::is_same_v<T, int32_t>) x = WrapMul(x, scalar);
      else x *= scalar;
    }
    Changed();
  });
}

template <typename T>
void TNumVector<T>::AbsVal() {
  detail::Entry(this, [&] {
    for (T& x : FVec) {
      if constexpr (std::is_same_v<T, int32_t>) x = WrapAbs(x);
      else x = std::fabs(x);
    }
    Changed();
  });
}

template <typename T>
void TNumVector<T>::Mirror() {
  detail::Entry(this, [&] {
    std::reverse(FVec.begin(), FVec.end());
    Changed();
  });
}

template <typename T>
void TNumVector<T>::ShuffleElems() {
  detail::Entry(this, [&] {
    Randomize();
    const int32_t n = NrOfElem();
    for (int32_t k = 0; k < n; ++k) {
      const int32_t i = Random(n);
      const int32_t j = Random(n);
      std::swap(FVec[i], FVec[j]);
    }
  });
}

template <typename T>
void TNumVector<T>::SortElems(bool Ascending, int32_t RangeFirst, int32_t RangeLast) {
  detail::Entry(this, [&] {
    const int32_t n = NrOfElem();
    if (RangeFirst == 0 && RangeLast == 0) {
      RangeFirst = 1;
      RangeLast = n;
    } else {
      if (RangeLast < RangeFirst) std::swap(RangeFirst, RangeLast);
      RangeFirst = std::clamp(RangeFirst, 1, n);
      RangeLast = std::clamp(RangeLast, 1, n);
    }
    if (RangeLast - RangeFirst < 1) return;
    T* const first = FVec.data() + (RangeFirst - 1);
    T* const last = FVec.data() + RangeLast;
    // Without an exchange handler only the final order can be seen.  Values
    // that are totally ordered, and equal only when their bits are equal, have
    // one sorted order, which any sort reaches: then the fastest sort stands
    // in for the comb sort.  NaN and a mix of +0 and -0 leave the outcome to
    // the comb sort's particular exchanges.
    bool totalOrder = !OnSortExchange;
    if constexpr (std::is_same_v<T, double>) {
      bool nan = false, pos0 = false, neg0 = false;
      for (const T* p = first; p != last && totalOrder; ++p) {
        nan |= IsNaN(*p);
        if (*p == 0) (std::signbit(*p) ? neg0 : pos0) = true;
        totalOrder = !nan && !(pos0 && neg0);
      }
    }
    if (totalOrder) {
      if (Ascending) std::sort(first, last);
      else std::sort(first, last, std::greater<T>());
    } else {
      // The handler may change the vector under the sort: read through checked
      // positions.
      const auto at = [this](int32_t i) -> T* { return i >= 1 && i <= NrOfElem() ? &FVec[i - 1] : nullptr; };
      math1::CombSort(
          RangeFirst, RangeLast, RangeLast - RangeFirst,
          [&](int32_t i, int32_t j) {
            const T* a = at(i);
            const T* b = at(j);
            return a && b && (Ascending ? *a > *b : *a < *b);
          },
          [&](int32_t i, int32_t j) {
            std::swap(*at(i), *at(j));
            detail::CallApplication(OnSortExchange, this, uint8_t{0}, i, j, 0, 0);
          },
          [] {});
    }
    Changed();
  });
}

// ---- measures and statistics ------------------------------------------------------------

template <typename T>
T TNumVector<T>::DotProduct(const TNumVector* OtherVec) const {
  return detail::Entry(this, [&]() -> T {
    if (!OtherVec) return 0;
    if (OtherVec->NrOfElem() != NrOfElem()) Fail("vectors have different dimensions");
    const T* y = OtherVec->FVec.data();
    if constexpr (std::is_same_v<T, int32_t>) {
      int32_t s = 0;
      for (size_t i = 0; i < FVec.size(); ++i) s = WrapAdd(s, WrapMul(FVec[i], y[i]));
      return s;
    } else {
      Extended s = 0;
      for (size_t i = 0; i < FVec.size(); ++i) s += static_cast<Extended>(FVec[i]) * y[i];
      return static_cast<double>(s);
    }
  });
}

template <typename T>
double TNumVector<T>::EuclideanDistance(const TNumVector* OtherVec) const {
  return detail::Entry(this, [&]() -> double {
    if (!OtherVec) return 0;
    if (OtherVec->NrOfElem() != NrOfElem())
      throw EQELVectorError("EuclideanDistance: dimensions of vectors do not match");
    const T *x = FVec.data(), *y = OtherVec->FVec.data();
    return detail::EuclideanDistance(
        NrOfElem(), [x](int64_t i) { return static_cast<double>(x[i]); },
        [y](int64_t i) { return static_cast<double>(y[i]); });
  });
}

template <typename T>
double TNumVector<T>::PearsonCorrCoeff(const TNumVector* OtherVec) const {
  return detail::Entry(this, [&]() -> double {
    if (!OtherVec || OtherVec->NrOfElem() != NrOfElem() || NrOfElem() < 2) return 0;
    const T *x = FVec.data(), *y = OtherVec->FVec.data();
    const detail::TCoMoments m = detail::CoMomentsOf(
        NrOfElem(), [x](int64_t i) { return static_cast<double>(x[i]); },
        [y](int64_t i) { return static_cast<double>(y[i]); });
    const long double r = m.Correlation();  // NaN without spread or with a NaN or an infinity
    return r == r ? static_cast<double>(r) : 0.0;
  });
}

template <typename T>
T TNumVector<T>::Sum(int32_t LowElem, int32_t HighElem) const {
  return detail::Entry(this, [&]() -> T {
    MakeValidElemRange(LowElem, HighElem);
    if constexpr (std::is_same_v<T, int32_t>) {
      int32_t s = 0;
      for (int32_t k = LowElem; k <= HighElem; ++k) s = WrapAdd(s, FVec[k - 1]);
      return s;
    } else {
      Extended s = 0;
      for (int32_t k = LowElem; k <= HighElem; ++k) s += FVec[k - 1];
      return static_cast<double>(s);
    }
  });
}

template <typename T>
void TNumVector<T>::MinMax(int32_t LowElem, int32_t HighElem, T& Minimum, T& Maximum) const {
  detail::Entry(this, [&] {
    int32_t minIx, maxIx;
    MinMaxOf(FVec, LowElem, HighElem, Minimum, Maximum, minIx, maxIx);
  });
}

template <typename T>
void TNumVector<T>::MinMax(int32_t LowElem, int32_t HighElem, T& Minimum, T& Maximum, int32_t& MinIx,
                           int32_t& MaxIx) const {
  detail::Entry(this, [&] { MinMaxOf(FVec, LowElem, HighElem, Minimum, Maximum, MinIx, MaxIx); });
}

template <typename T>
void TNumVector<T>::MeanVar(int32_t LowElem, int32_t HighElem, double& Mean, double& Variance) const {
  detail::Entry(this, [&] {
    MakeValidElemRange(LowElem, HighElem);
    MeanAndVariance(FVec.data() + (LowElem - 1), static_cast<size_t>(HighElem - LowElem + 1), Mean, Variance);
  });
}

template <typename T>
void TNumVector<T>::SkewKurt(int32_t LowElem, int32_t HighElem, double& Skewness, double& Kurtosis) const {
  detail::Entry(this, [&] {
    MakeValidElemRange(LowElem, HighElem);
    SkewAndKurtosis(FVec.data() + (LowElem - 1), static_cast<size_t>(HighElem - LowElem + 1), false, Skewness,
                    Kurtosis);
  });
}

template <typename T>
void TNumVector<T>::SkewKurtSample(int32_t LowElem, int32_t HighElem, double& Skewness, double& Kurtosis) const {
  detail::Entry(this, [&] {
    MakeValidElemRange(LowElem, HighElem);
    SkewAndKurtosis(FVec.data() + (LowElem - 1), static_cast<size_t>(HighElem - LowElem + 1), true, Skewness,
                    Kurtosis);
  });
}

template <typename T>
double TNumVector<T>::GeometricMean(int32_t LowElem, int32_t HighElem) const {
  return detail::Entry(this, [&]() -> double {
    MakeValidElemRange(LowElem, HighElem);
    Extended s = 0;
    bool zero = false;
    for (int32_t k = LowElem; k <= HighElem; ++k) {
      const T x = FVec[k - 1];
      if (!(x >= 0)) Fail("negative argument passed to GeometricMean");
      if (x == 0) zero = true;
      else s += std::log(static_cast<Extended>(x));
    }
    if (zero) return 0;
    return static_cast<double>(std::exp(s / (HighElem - LowElem + 1)));
  });
}

template <typename T>
double TNumVector<T>::HarmonicMean(int32_t LowElem, int32_t HighElem) const {
  return detail::Entry(this, [&] {
    MakeValidElemRange(LowElem, HighElem);
    Extended s = 0;
    for (int32_t k = LowElem; k <= HighElem; ++k) {
      const T x = FVec[k - 1];
      if (!(x > 0)) Fail("negative or zero argument passed to HarmonicMean");
      s += 1 / static_cast<Extended>(x);
    }
    return static_cast<double>((HighElem - LowElem + 1) / s);
  });
}

template <typename T>
T TNumVector<T>::Mode(int32_t LowElem, int32_t HighElem) const {
  return detail::Entry(this, [&] {
    MakeValidElemRange(LowElem, HighElem);
    const auto n = static_cast<size_t>(HighElem - LowElem + 1);
    auto s = WorkCopy(FVec.data() + (LowElem - 1), n);
    detail::CombSortArray(std::span<T>(s.get(), n), true);
    T best = s[0];
    size_t bestLen = 0;
    for (size_t i = 0; i < n;) {
      size_t j = i + 1;
      while (j < n && s[j] == s[i]) ++j;
      if (j - i > bestLen) {
        bestLen = j - i;
        best = s[i];
      }
      i = j;
    }
    return best;
  });
}

template <typename T>
bool TNumVector<T>::Quartiles(int32_t LowElem, int32_t HighElem, double& Q1, double& Q2, double& Q3) const {
  return detail::Entry(this, [&] {
    MakeValidElemRange(LowElem, HighElem);
    const auto n = static_cast<size_t>(HighElem - LowElem + 1);
    auto s = WorkCopy(FVec.data() + (LowElem - 1), n);
    detail::CombSortArray(std::span<T>(s.get(), n), true);
    const auto quartile = [&](double p) -> double {
      if (n == 1) return static_cast<double>(s[0]);
      const double t = static_cast<double>(n + 1) * p;
      const auto k = static_cast<size_t>(t);  // t >= 0.75
      if (k == 0) return static_cast<double>(s[0]);
      if (k >= n) return static_cast<double>(s[n - 1]);
      return Interpolate(static_cast<double>(s[k - 1]), static_cast<double>(s[k]), Frac(t));
    };
    Q1 = quartile(0.25);
    Q2 = quartile(0.5);
    Q3 = quartile(0.75);
    return true;
  });
}

template <typename T>
double TNumVector<T>::Percentile(double prob, int32_t LowElem, int32_t HighElem) const {
  return detail::Entry(this, [&]() -> double {
    if (IsNaN(prob)) return std::numeric_limits<double>::quiet_NaN();
    prob = std::clamp(prob, 0.0, 100.0);
    MakeValidElemRange(LowElem, HighElem);
    const auto n = static_cast<size_t>(HighElem - LowElem + 1);
    const T* x = FVec.data() + (LowElem - 1);
    if (n == 1) return static_cast<double>(x[0]);
    auto buf = WorkCopy(x, n);
    T* const s = buf.get();
    // NaN ranks above every number: the numbers go first, m of them.
    size_t m = n;
    if constexpr (std::is_same_v<T, double>) {
      if (std::any_of(s, s + n, [](double v) { return IsNaN(v); }))
        m = static_cast<size_t>(std::partition(s, s + n, [](double v) { return !IsNaN(v); }) - s);
    }
    const auto rank = [&](size_t r) -> double {
      if (r >= m) return std::numeric_limits<double>::quiet_NaN();
      std::nth_element(s, s + r, s + m);
      return static_cast<double>(s[r]);
    };
    const double pos = static_cast<double>(n - 1) * prob / 100;
    const auto k = static_cast<size_t>(pos);
    if (prob == 100 || k >= n - 1) return rank(n - 1);
    const double f = Frac(pos);
    const double a = rank(k);
    if (f == 0) return a;
    // After the selection every value right of rank k is at least s[k]: the
    // next rank is the smallest of them.
    const double b = k + 1 < m ? static_cast<double>(*std::min_element(s + k + 1, s + m))
                               : std::numeric_limits<double>::quiet_NaN();
    return Interpolate(a, b, f);
  });
}

template <typename T>
bool TNumVector<T>::IsDichotomous(T& v1, T& v2) const {
  return detail::Entry(this, [&] {
    if (NrOfElem() < 2) {
      v1 = v2 = 0;
      return false;
    }
    v1 = v2 = FVec[0];
    bool second = false;
    for (size_t i = 1; i < FVec.size(); ++i) {
      const T x = FVec[i];
      if (x == v1) continue;
      if (!second) {
        v2 = x;
        second = true;
      } else if (!(x == v2)) {
        return false;
      }
    }
    return true;
  });
}

template <typename T>
int32_t TNumVector<T>::Find(int32_t LowElem, int32_t HighElem, T value) const {
  return detail::Entry(this, [&] {
    MakeValidElemRange(LowElem, HighElem);
    int32_t best = LowElem;
    if constexpr (std::is_same_v<T, int32_t>) {
      int64_t bestDist = std::numeric_limits<int64_t>::max();
      for (int32_t k = LowElem; k <= HighElem; ++k) {
        const int64_t d = std::abs(static_cast<int64_t>(FVec[k - 1]) - value);
        if (d < bestDist) {
          bestDist = d;
          best = k;
        }
      }
    } else {
      double bestDist = std::numeric_limits<double>::infinity();
      for (int32_t k = LowElem; k <= HighElem; ++k) {
        const double d = std::fabs(FVec[k - 1] - value);
        if (d < bestDist) {
          bestDist = d;
          best = k;
        }
      }
    }
    return best;
  });
}

template <typename T>
int32_t TNumVector<T>::FindInSortedVector(bool Ascending, T Value) const {
  return detail::Entry(this, [&] {
    int32_t lo = 1, hi = NrOfElem();
    while (hi - lo > 1) {
      const int32_t mid = lo + (hi - lo) / 2;
      const T x = FVec[mid - 1];
      if (x == Value) return mid;
      if (Ascending ? Value < x : Value > x) hi = mid;
      else lo = mid;
    }
    const auto dist = [&](int32_t k) {
      if constexpr (std::is_same_v<T, int32_t>) return std::abs(static_cast<int64_t>(FVec[k - 1]) - Value);
      else return std::fabs(FVec[k - 1] - Value);
    };
    return dist(lo) < dist(hi) ? lo : hi;
  });
}

template class TNumVector<double>;
template class TNumVector<int32_t>;

// ---- TVector ----------------------------------------------------------------------------------

TVector::TVector(TComponent* AOwner) : TNumVector<double>(AOwner) {}

void TVector::SetLeng(double Value) {
  detail::Entry(this, [&] {
    const double len = Leng();
    if (!(len > 0)) return;
    const double f = Value / len;
    for (double& x : FVec) x *= f;
    Changed();
  });
}

void TVector::FillRandomUniform(double RangeLow, double RangeHigh) {
  detail::Entry(this, [&] {
    for (double& x : FVec) x = RangeLow + Random() * (RangeHigh - RangeLow);
    FIsEmpty = false;
    Changed();
  });
}

void TVector::FillRandomGauss(double Mean, double StdDev) {
  detail::Entry(this, [&] {
    for (double& x : FVec) x = Mean + StdDev * GRandom();
    FIsEmpty = false;
    Changed();
  });
}

void TVector::Standardize(double& Mean, double& StdDev) {
  detail::Entry(this, [&] {
    // The standard deviation from the centred sums, not from the variance,
    // which over- or underflows first.
    const detail::TMoments<2> m = MomentsOfRange<2>(FVec.data(), FVec.size());
    const bool few = FVec.size() < 3;
    Mean = static_cast<double>(m.Mean());
    StdDev = few ? 1 : static_cast<double>(m.StdDev());
    if (!(StdDev > 0 && StdDev <= DBL_MAX)) return;
    const long double sd = few ? 1 : m.StdDev();
    // Centred on the mean as the sums keep it, not on its rounding, which
    // would shift every z by (mean rounding) / sd.
    const double shift = m.Shift, rest = m.Rest();
    for (double& x : FVec) {
      const double z = ((x - shift) - rest) / StdDev;
      // A deviation beyond the doubles (values of both signs near DBL_MAX)
      // is taken from the centred sums instead.
      x = std::isfinite(z) || !std::isfinite(x) ? z : static_cast<double>(m.Deviation(x) / sd);
    }
  });
}

double TVector::MeanCenter() {
  return detail::Entry(this, [&] {
    const detail::TMoments<2> m = MomentsOfRange<2>(FVec.data(), FVec.size());
    const double shift = m.Shift, rest = m.Rest();
    for (double& x : FVec) {
      const double d = (x - shift) - rest;
      x = std::isfinite(d) || !std::isfinite(x) ? d : static_cast<double>(m.Deviation(x));
    }
    return static_cast<double>(m.Mean());
  });
}

void TVector::QNormalize(double RefQuant, double& Median, double& QuantDiff) {
  detail::Entry(this, [&] {
    Median = Percentile(50, 0, 0);
    QuantDiff = std::fabs(Median - Percentile(RefQuant, 0, 0));
    if (!(QuantDiff > 0)) return;
    for (double& x : FVec) x = (x - Median) / QuantDiff;
  });
}

double TVector::Correlate(const TVector* OtherVec, int32_t ElemShift) const {
  return detail::Entry(this, [&]() -> double {
    if (!OtherVec) return 0;
    const int64_t lo = std::max<int64_t>(1, int64_t{ElemShift} + 1);
    const int64_t hi = std::min<int64_t>(NrOfElem(), int64_t{ElemShift} + OtherVec->NrOfElem());
    if (hi - lo + 1 < 2) return 0;
    Extended s = 0;
    for (int64_t i = lo; i <= hi; ++i)
      s += static_cast<Extended>(FVec[i - 1]) * OtherVec->FVec[i - ElemShift - 1];
    return static_cast<double>(s);
  });
}

double TVector::Integrate(double BoundLow, double BoundHigh, TIntegMethod Method) const {
  return detail::Entry(this, [&]() -> double {
    if (Method > imSimpson) return 0;
    if (IsNaN(BoundLow) || IsNaN(BoundHigh)) return std::numeric_limits<double>::quiet_NaN();
    const int32_t n = NrOfElem();
    double a = std::clamp(BoundLow, 1.0, static_cast<double>(n));
    double b = std::clamp(BoundHigh, 1.0, static_cast<double>(n));
    if (b < a) std::swap(a, b);
    const double w = b - a;
    const auto i = static_cast<int32_t>(std::ceil(a));
    const auto c = static_cast<int32_t>(std::floor(b));
    const auto f = [this](int32_t k) -> Extended { return FVec[k - 1]; };
    // The value at x by linear interpolation between the samples around it.
    const auto v = [&](double x) -> Extended {
      const auto k = static_cast<int32_t>(std::floor(x));
      if (k == x) return f(k);
      return f(k) + (f(k + 1) - f(k)) * (x - k);
    };
    if (Method == imSimple) {
      if (c < i) return static_cast<double>((f(i - 1) + f(i)) / 2 * w);
      Extended s = 0;
      for (int32_t k = i; k <= c; ++k) s += f(k);
      return static_cast<double>(s / (c - i + 1) * w);
    }
    if (c < i) return static_cast<double>((v(a) + v(b)) / 2 * w);
    Extended s = (v(a) + f(i)) / 2 * (i - a) + (f(c) + v(b)) / 2 * (b - c);
    if (Method == imTrapezoidal) {
      for (int32_t k = i; k < c; ++k) s += (f(k) + f(k + 1)) / 2;
      return static_cast<double>(s);
    }
    // Closed Newton-Cotes rules up to four intervals, beyond that the extended
    // Simpson weights 3/8, 7/6, 23/24, 1, ..., 1, 23/24, 7/6, 3/8.
    const int32_t m = c - i;
    const auto g = [&](int32_t j) { return f(i + j); };
    switch (m) {
      case 0: break;
      case 1: s += (g(0) + g(1)) / 2; break;
      case 2: s += (g(0) + 4 * g(1) + g(2)) / 3; break;
      case 3: s += 3 * (g(0) + 3 * g(1) + 3 * g(2) + g(3)) / 8; break;
      case 4: s += 2 * (7 * g(0) + 32 * g(1) + 12 * g(2) + 32 * g(3) + 7 * g(4)) / 45; break;
      default: {
        Extended inner = 0;
        for (int32_t j = 3; j <= m - 3; ++j) inner += g(j);
        s += 3.0L / 8 * g(0) + 7.0L / 6 * g(1) + 23.0L / 24 * g(2) + inner + 23.0L / 24 * g(m - 2) +
             7.0L / 6 * g(m - 1) + 3.0L / 8 * g(m);
      }
    }
    return static_cast<double>(s);
  });
}

namespace {

// The counting of both histograms: values of the elements FirstElem..LastElem
// (0 outside the vector) go to Underflow, a bin or Overflow.  BinOf gives the
// 1-based bin of a value that is neither below nor beyond the bins (a bin
// beyond the last one counts as overflow).  Counts wrap in 32 bits.
template <typename T, class ClassifyFn>
void CountHistogram(const std::vector<T>& data, int64_t FirstElem, int64_t LastElem, TIntVector& Histo,
                    int32_t NBins, ClassifyFn&& Classify, int32_t& Underflow, int32_t& Overflow, int32_t& MaxCnt) {
  uint32_t under = 0, over = 0;
  int32_t maxCnt = 0;
  const auto count = [&](T x, uint64_t times) {
    // -1 below, 0 beyond, else the bin
    const int64_t bin = Classify(x);
    if (bin < 0) under += static_cast<uint32_t>(times);
    else if (bin == 0 || bin > NBins) over += static_cast<uint32_t>(times);
    else {
      const auto b = static_cast<int32_t>(bin);
      if (Histo.OnChange) {
        for (uint64_t t = 0; t < times; ++t) Histo.SetVal(b, WrapAdd(Histo.GetVal(b), 1));
      } else {
        int32_t& cell = Histo.Data()[b - 1];
        cell = WrapAdd(cell, static_cast<int32_t>(static_cast<uint32_t>(times)));
        Histo.SetIsEmpty(false);
      }
      maxCnt = std::max(maxCnt, Histo.GetVal(b));
    }
  };
  const int64_t n = static_cast<int64_t>(data.size());
  const int64_t lo = std::max<int64_t>(FirstElem, 1), hi = std::min<int64_t>(LastElem, n);
  if (LastElem >= FirstElem) {
    // Positions outside the vector read 0; without a handler they are counted
    // at once, else one by one in order.
    const uint64_t before = static_cast<uint64_t>(std::min(LastElem, lo - 1) - FirstElem + 1);
    const uint64_t inside = hi >= lo ? static_cast<uint64_t>(hi - lo + 1) : 0;
    const uint64_t outside = static_cast<uint64_t>(LastElem - FirstElem + 1) - inside;
    const bool oneByOne = static_cast<bool>(Histo.OnChange);
    if (oneByOne) {
      for (uint64_t t = 0; t < before; ++t) count(T(0), 1);
    } else if (outside > 0) {
      count(T(0), outside);
    }
    for (int64_t k = lo; k <= hi; ++k) count(data[k - 1], 1);
    if (oneByOne)
      for (uint64_t t = before; t < outside; ++t) count(T(0), 1);
  }
  Underflow = static_cast<int32_t>(under);
  Overflow = static_cast<int32_t>(over);
  MaxCnt = maxCnt;
}

void PrepareHisto(TIntVector& Histo, int32_t NBins) {
  if (Histo.NrOfElem() != NBins) Histo.Resize(NBins);
  Histo.Clear();
}

}  // namespace

bool TVector::Histogram(int32_t FirstElem, int32_t LastElem, double FirstBin, double LastBin, double BinWidth,
                        TIntVector* Histo, int32_t& Underflow, int32_t& Overflow, int32_t& MaxCnt) const {
  return detail::Entry(this, [&] {
    if (!Histo || !(BinWidth > 0)) return false;
    const double q = std::fabs(LastBin - FirstBin) / BinWidth;
    if (!(q < 1000)) return false;  // also NaN
    const int32_t nBins = Round<int32_t>(q) + 1;
    if (nBins > 500) return false;
    PrepareHisto(*Histo, nBins);
    const double upper = LastBin + BinWidth;
    CountHistogram(
        FVec, FirstElem, LastElem, *Histo, nBins,
        [&](double x) -> int64_t {
          if (x < FirstBin) return -1;
          if (!(x < upper)) return 0;  // also NaN
          return int64_t{ClampToInt<int32_t>(std::floor((x - FirstBin) / BinWidth))} + 1;
        },
        Underflow, Overflow, MaxCnt);
    return true;
  });
}

// ---- TIntVector -------------------------------------------------------------------------------

TIntVector::TIntVector(TComponent* AOwner) : TNumVector<int32_t>(AOwner) {}

int32_t TIntVector::Correlate(const TIntVector* OtherVec, int32_t ElemShift) const {
  return detail::Entry(this, [&] {
    if (!OtherVec) return 0;
    // Only the elements whose partner lies inside the other vector add anything.
    const int64_t lo = std::max<int64_t>(1, 1 - int64_t{ElemShift});
    const int64_t hi = std::min<int64_t>(NrOfElem(), int64_t{OtherVec->NrOfElem()} - ElemShift);
    int32_t s = 0;
    for (int64_t i = lo; i <= hi; ++i) s = WrapAdd(s, WrapMul(FVec[i - 1], OtherVec->FVec[i + ElemShift - 1]));
    return s;
  });
}

int32_t TIntVector::FindExact(int32_t LowElem, int32_t HighElem, int32_t value) const {
  return detail::Entry(this, [&] {
    MakeValidElemRange(LowElem, HighElem);
    for (int32_t k = LowElem; k <= HighElem; ++k)
      if (FVec[k - 1] == value) return k;
    return 0;
  });
}

bool TIntVector::Histogram(int32_t FirstElem, int32_t LastElem, int32_t FirstBin, int32_t LastBin, int32_t BinWidth,
                           TIntVector* Histo, int32_t& Underflow, int32_t& Overflow, int32_t& MaxCnt) const {
  return detail::Entry(this, [&] {
    if (!Histo) return false;
    const int64_t width = BinWidth <= 0 ? 1 : BinWidth;
    const int64_t nBins = std::abs(int64_t{LastBin} - FirstBin) / width + 1;
    if (nBins <= 0 || nBins > 500)
      throw EQELVectorError("Component \"" + Name() + ".Histogram\": invalid number of bins");
    // Counting into this vector itself reads the values first.
    const std::vector<int32_t> own = Histo == this ? FVec : std::vector<int32_t>();
    PrepareHisto(*Histo, static_cast<int32_t>(nBins));
    const int64_t upper = int64_t{LastBin} + width;
    CountHistogram(
        Histo == this ? own : FVec, FirstElem, LastElem, *Histo, static_cast<int32_t>(nBins),
        [&](int32_t x) -> int64_t {
          if (x < FirstBin) return -1;
          if (x >= upper) return 0;
          return (int64_t{x} - FirstBin) / width + 1;
        },
        Underflow, Overflow, MaxCnt);
    return true;
  });
}

}  // namespace qel
