// Summation, selection, insertion into sorted arrays, the conditional exchange
// and the random sources.  The comb sort of plain arrays is in
// Qel_math1_combsort.cpp.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "qel/core/detail/Entry.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/detail/Math1.h"
#include "qel/platform/System.h"

namespace qel {

// ---- Kahan summation -----------------------------------------------------------------

TKahanSum::TKahanSum(TComponent* AOwner) {
  detail::Entry([] { detail::Math1NoMemory("TKahanSum"); }, [&] {
    JoinOwner(AOwner);
    Reset();
  });
}

void TKahanSum::Reset() {
  Sum = 0;
  cps = 0;
}

void TKahanSum::Add(double ANumber) {
  const double y = ANumber - cps;
  const double t = Sum + y;
  cps = (t - Sum) - y;
  Sum = t;
}

// ---- selection --------------------------------------------------------------------------

namespace {

double Select(std::span<double> Data, int32_t k, int32_t lo, int32_t hi) {
  const int64_t size = static_cast<int64_t>(Data.size());
  if (hi < lo) return 0;
  lo = static_cast<int32_t>(std::max<int64_t>(lo, 0));
  hi = static_cast<int32_t>(std::min<int64_t>(hi, size - 1));
  if (hi < lo) return 0;
  k = std::clamp(k, lo, hi);
  double* d = Data.data();
  const double first = d[lo];
  bool allEqual = true;
  for (int32_t i = lo + 1; i <= hi && allEqual; ++i) allEqual = d[i] == first;
  if (allEqual) return first;
  // The partition below is linear on average but can shrink the range by a
  // single element per step: after a step that leaves only values not
  // smaller than the pivot, the values equal to it are gathered at once, and
  // a step budget hands pathological inputs to an introspective selection.
  int32_t budget = 8 * std::bit_width(static_cast<uint32_t>(hi - lo + 1)) + 32;
  int32_t l = lo, h = hi;
  for (;;) {
    if (--budget < 0) {
      // NaN has no place in the ordering of <; here it ranks above every number
      std::nth_element(d + l, d + k, d + h + 1, [](double x, double y) {
        return x < y || (!std::isnan(x) && std::isnan(y));
      });
      return d[k];
    }
    // Partition l..h around the middle element; p is where the pivot ends up,
    // with smaller values left of it and the others right of it.
    const int32_t mid = static_cast<int32_t>((static_cast<int64_t>(l) + h) / 2);
    const double a = d[mid];
    std::swap(d[mid], d[l]);
    int32_t i = l + 1;
    while (i <= h && d[i] < a) ++i;
    for (int32_t j = i + 1; j <= h; ++j)
      if (d[j] < a) {
        std::swap(d[j], d[i]);
        ++i;
      }
    d[l] = d[i - 1];
    d[i - 1] = a;
    const int32_t p = i - 1;
    if (k < p) {
      h = p;
    } else if (k > p) {
      const bool nothingSmaller = p == l;
      l = p + 1;
      if (h < l) return first;
      if (nothingSmaller) {
        // every value left in l..h is at least a: the ones equal to it lead
        int32_t e = l;
        for (int32_t j = l; j <= h; ++j)
          if (d[j] == a) std::swap(d[j], d[e++]);
        if (k < e) return d[k];
        l = e;
      }
    } else {
      return d[k];
    }
  }
}

}  // namespace

double QuickSelect(std::span<double> Data, int32_t k, int32_t lo, int32_t hi) {
  return detail::Entry([] { detail::Math1NoMemory("QuickSelect"); }, [&] { return Select(Data, k, lo, hi); });
}

// ---- fixed-length sorted arrays --------------------------------------------------------

namespace {

template <typename T>
int32_t SortInto(std::span<T> d, T value, bool ascending, bool allowDuplicates) {
  if (d.empty()) return -1;
  const size_t last = d.size() - 1;
  size_t pos = 0;
  while (pos < last && (ascending ? d[pos] < value : d[pos] > value)) ++pos;
  if (!allowDuplicates && d[pos] == value) return -1;
  if (ascending ? value > d[pos] : value < d[pos]) return -1;
  for (size_t i = last; i > pos; --i) d[i] = d[i - 1];
  d[pos] = value;
  return static_cast<int32_t>(pos);
}

template <typename T>
void InsertInto(std::span<T> d, T value, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= d.size()) return;
  for (size_t i = d.size() - 1; i > static_cast<size_t>(index); --i) d[i] = d[i - 1];
  d[index] = value;
}

// Calls f with the typed view of an untyped array; false for kinds that are not
// numbers.
template <typename F>
bool WithTypedArray(void* data, int32_t count, TVarKind kind, const void* value, F&& f) {
  const size_t n = count > 0 && data ? static_cast<size_t>(count) : 0;
  switch (kind) {
    case rnum:
    case dnum:
      f(std::span<double>(static_cast<double*>(data), n), *static_cast<const double*>(value));
      return true;
    case snum:
      f(std::span<float>(static_cast<float*>(data), n), *static_cast<const float*>(value));
      return true;
    case inum:
    case lnum:
      f(std::span<int32_t>(static_cast<int32_t*>(data), n), *static_cast<const int32_t*>(value));
      return true;
    default:
      return false;
  }
}

void SortIntoNoMemory() { detail::Math1NoMemory("SortIntoArray"); }
void InsertIntoNoMemory() { detail::Math1NoMemory("InsertIntoArray"); }

}  // namespace

int32_t SortIntoArray(std::span<double> Data, double Value, bool Ascending, bool AllowDuplicates) {
  return detail::Entry(SortIntoNoMemory, [&] { return SortInto(Data, Value, Ascending, AllowDuplicates); });
}
int32_t SortIntoArray(std::span<float> Data, float Value, bool Ascending, bool AllowDuplicates) {
  return detail::Entry(SortIntoNoMemory, [&] { return SortInto(Data, Value, Ascending, AllowDuplicates); });
}
int32_t SortIntoArray(std::span<int32_t> Data, int32_t Value, bool Ascending, bool AllowDuplicates) {
  return detail::Entry(SortIntoNoMemory, [&] { return SortInto(Data, Value, Ascending, AllowDuplicates); });
}

int32_t SortIntoArray(void* Data, int32_t Count, TVarKind Kind, const void* Value, bool Ascending,
                      bool AllowDuplicates) {
  return detail::Entry(SortIntoNoMemory, [&] {
    if (!Value) return 0;
    int32_t result = -1;
    WithTypedArray(Data, Count, Kind, Value,
                   [&](auto span, auto value) { result = SortInto(span, value, Ascending, AllowDuplicates); });
    return result + 1;
  });
}

void InsertIntoArray(std::span<double> Data, double Value, int32_t Index) {
  detail::Entry(InsertIntoNoMemory, [&] { InsertInto(Data, Value, Index); });
}
void InsertIntoArray(std::span<float> Data, float Value, int32_t Index) {
  detail::Entry(InsertIntoNoMemory, [&] { InsertInto(Data, Value, Index); });
}
void InsertIntoArray(std::span<int32_t> Data, int32_t Value, int32_t Index) {
  detail::Entry(InsertIntoNoMemory, [&] { InsertInto(Data, Value, Index); });
}

void InsertIntoArray(void* Data, int32_t Count, TVarKind Kind, const void* Value, int32_t Index) {
  detail::Entry(InsertIntoNoMemory, [&] {
    if (!Value) return;
    WithTypedArray(Data, Count, Kind, Value, [&](auto span, auto value) { InsertInto(span, value, Index - 1); });
  });
}

bool SortSwap(double& a, double& b, bool Ascending) {
  if (Ascending ? b > a : b <= a) return false;
  std::swap(a, b);
  return true;
}

// ---- random sources ------------------------------------------------------------------------

namespace {
bool GaussCached = false;
double GaussValue = 0;
int32_t LongRandS1 = 0, LongRandS2 = 0, LongRandS3 = 0;

// A 32-bit two's-complement shift: the bits shifted out are dropped.
int32_t Shl(int32_t a, int s) { return static_cast<int32_t>(static_cast<uint32_t>(a) << s); }
}  // namespace

bool BRandom(double p) {
  if (p >= 1) return true;
  return p > Random();
}

double CRandom(double Location, double Scale) {
  return Location + Scale * std::tan(std::numbers::pi * (Random() - 0.5));
}

double GRandom() {
  if (GaussCached) {
    GaussCached = false;
    return GaussValue;
  }
  GaussCached = true;
  const TNormalPair pair = PolarNormalPair();
  GaussValue = pair.First;
  return pair.Second;
}

double LongRand(int32_t Seed) {
  if (Seed != 0) {
    const int32_t a = Seed % 990923;
    LongRandS1 = detail::WrapAbs(a);
    LongRandS2 = detail::WrapAbs(a ^ Shl(a, 8)) % 990923;
    LongRandS3 = detail::WrapAbs(a ^ Shl(a, 16)) % 990923;
  }
  // The states stay below 1400423, so the products fit in 32 bits.
  LongRandS1 = (LongRandS1 * 1187) % 1001003;
  LongRandS2 = (LongRandS2 * 983) % 990923;
  LongRandS3 = (LongRandS3 * 1283) % 1400423;
  const double x = static_cast<double>(static_cast<Extended>(LongRandS1) / 1001003 +
                                       static_cast<Extended>(LongRandS2) / 990923 +
                                       static_cast<Extended>(LongRandS3) / 1400423);
  return x - std::trunc(x);
}

namespace detail {
void ForgetGaussianPartner() { GaussCached = false; }

void Math1NoMemory(const char* Routine) { throw EQELMath1Error(std::string(Routine) + ": not enough memory"); }

// The unit's start-up: the generators' state and the progress callback.
void InitMath1() {
  GaussCached = false;
  GaussValue = 0;
  LongRandS1 = Round<int32_t>(Random() * 990000);
  LongRandS2 = Round<int32_t>(Random() * 990000);
  LongRandS3 = Round<int32_t>(Random() * 990000);
  MathFeedBackProc = nullptr;
}
}  // namespace detail

}  // namespace qel
