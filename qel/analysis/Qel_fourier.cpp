#include "qel/analysis/Qel_fourier.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <numbers>

#include "qel/analysis/detail/Fft.h"
#include "qel/analysis/detail/NoMemory.h"
#include "qel/core/detail/Entry.h"
#include "qel/platform/System.h"
#include "qel/platform/detail/HugePages.h"

namespace qel {

namespace {

// At this bound the largest index, 2 * 2^23 - 1, still fits the int32_t arithmetic that
// ApplyWindow uses.
constexpr int32_t MaxLog2Size = 23;

// log2 a for a = 2^k in 1..2^23, else -1.
int32_t Log2OfSize(int32_t a) {
  // A power of two has one bit set: 8 & 7 = 0 passes and gives 3, while 12 & 11 = 8 is refused.
  // The test a < 1 has to come first, because 0 would pass the bit test.
  if (a < 1 || a > (1 << MaxLog2Size) || (a & (a - 1)) != 0) return -1;
  return std::countr_zero(static_cast<uint32_t>(a));
}

// For i = 1..n, x runs from -1/2 + 1/n to 1/2, so the peak lies on point n/2 and not between the
// two middle points: with n = 8, point 4 has x = 0 and point 8 has x = 0.5.
double WindowWeight(TFastFourierWgtWin w, int32_t i, int32_t n) {
  const double x = (static_cast<double>(i) - static_cast<double>(n) / 2.0) / static_cast<double>(n);
  const double pi = std::numbers::pi;
  switch (w) {
    case fwCos2: {
      const double c = std::cos(pi * x);
      return c * c;
    }
    case fwGauss:
      // At the edge x = 0.5 the exponent is -4.5, a weight of about 0.011.
      return std::exp(-0.5 * (6 * x) * (6 * x));
    case fwHamming:
      return 0.543478261 + 0.456521739 * std::cos(2 * pi * x);
    case fwBlackman:
      return 0.42659 + 0.49656 * std::cos(2 * pi * x) + 0.076848 * std::cos(4 * pi * x);
    case fwBlkmHarris:
      return 0.35875 + 0.48829 * std::cos(2 * pi * x) + 0.14128 * std::cos(4 * pi * x) + 0.01168 * std::cos(6 * pi * x);
    case fwBlkmNuttall:
      return 0.3635819 + 0.4891775 * std::cos(2 * pi * x) + 0.1365995 * std::cos(4 * pi * x) +
             0.0106411 * std::cos(6 * pi * x);
    default:
      return 1.0;
  }
}

}  // namespace

// The unit's answer to storage that cannot be had (the object unchanged).
void TFastFourier::NoMemory() const {
  throw EQELFourierError(ComponentMessage(this, "not enough memory on heap"));
}

TFastFourier::TFastFourier(TComponent* AOwner) {
  detail::Entry(this, [&] {
    JoinOwner(AOwner);
    FData.assign(2 * FNumData, 0.0);
    FUserWgt.assign(FNumData, 1.0);
    // 8 is log2 of the initial FNumData of 256. Plan and FNumData must agree, because Execute
    // works on 2N doubles of FData without being told their number.
    FPlan = std::make_unique<detail::TFftPlan>(8);
  });
}

TFastFourier::~TFastFourier() {
  const detail::TNoCancel hold;
  // The header only declares TFftPlan, so the destructor has to stand here, where the type is
  // complete. Resetting the plan in the body frees it while hold still exists; members are
  // otherwise destroyed after it.
  FPlan.reset();
}

void TFastFourier::SetNumData(int32_t a) {
  detail::Entry(this, [&] {
    const int32_t log2 = Log2OfSize(a);
    if (log2 < 0) throw EQELFourierError(ComponentMessage(this, "data length must be power of 2"));
    // Everything that can throw is built in locals first, so a failure leaves the object as it
    // was; the swaps below cannot fail.
    std::vector<double> data, wgt;
    data.reserve(2 * static_cast<size_t>(a));
    // The advice comes between reserve and assign: the address is known by then, but the zeros are
    // not yet written, and assign stays within the reserved storage.
    detail::AdviseHugePages(data.data(), 2 * static_cast<size_t>(a) * sizeof(double));
    data.assign(2 * static_cast<size_t>(a), 0.0);
    wgt.assign(static_cast<size_t>(a), 0.0);
    // A plan of the same size is reused. Moving it empties FPlan, so this step comes after the
    // last allocation of the vectors; a throw in between would leave the object without a plan.
    std::unique_ptr<detail::TFftPlan> plan =
        FPlan && FPlan->Log2Size() == log2 ? std::move(FPlan) : std::make_unique<detail::TFftPlan>(log2);
    FNumData = a;
    FData.swap(data);
    FUserWgt.swap(wgt);
    FPlan = std::move(plan);
    FWinCache.clear();
    MaxValuesValid = false;
  });
}

// The cached weights stay. ApplyWindow compares their kind at the next transform, so switching
// from fwCos2 to fwRectangle and back computes nothing anew.
void TFastFourier::SetWgtWin(TFastFourierWgtWin Value) { FWgtWin = Value; }

// Unlike FData, FUserWgt is private and keeps N values, so the index check is enough.
double TFastFourier::GetWgtVal(int32_t ix) const { return ix >= 1 && ix <= FNumData ? FUserWgt[ix - 1] : 0.0; }

void TFastFourier::SetWgtVal(int32_t ix, double v) {
  if (ix >= 1 && ix <= FNumData) FUserWgt[ix - 1] = v;
}

double TFastFourier::GetRealVal(int32_t ix) const {
  return ix >= 1 && ix <= FNumData && DataIntact() ? FData[2 * static_cast<size_t>(ix - 1)] : 0.0;
}

// The setters of one point open the entry only where they take storage (to
// mend data whose length was changed): a plain write costs a few
// nanoseconds, the entry several times that.
void TFastFourier::SetRealVal(int32_t ix, double v) {
  // An ignored write returns before the repair and so leaves the data untouched, even if their
  // length is wrong.
  if (ix < 1 || ix > FNumData) return;
  if (!DataIntact()) detail::Entry(this, [&] { RepairData(); });
  FData[2 * static_cast<size_t>(ix - 1)] = v;
  MaxValuesValid = false;
}

double TFastFourier::GetImagVal(int32_t ix) const {
  return ix >= 1 && ix <= FNumData && DataIntact() ? FData[2 * static_cast<size_t>(ix - 1) + 1] : 0.0;
}

void TFastFourier::SetImagVal(int32_t ix, double v) {
  if (ix < 1 || ix > FNumData) return;
  if (!DataIntact()) detail::Entry(this, [&] { RepairData(); });
  FData[2 * static_cast<size_t>(ix - 1) + 1] = v;
  MaxValuesValid = false;
}

void TFastFourier::Clear() {
  detail::Entry(this, [&] {
    RepairData();
    std::fill(FData.begin(), FData.end(), 0.0);
    MaxValuesValid = false;
  });
}

void TFastFourier::ClearReal() {
  detail::Entry(this, [&] {
    RepairData();
    for (size_t j = 0; j < FData.size(); j += 2) FData[j] = 0.0;
    MaxValuesValid = false;
  });
}

void TFastFourier::ClearImag() {
  detail::Entry(this, [&] {
    RepairData();
    for (size_t j = 1; j < FData.size(); j += 2) FData[j] = 0.0;
    MaxValuesValid = false;
  });
}

// Scales FData in place, so a second Transform weights the data again. The data must have 2N
// values; Forward repairs them first.
void TFastFourier::ApplyWindow() {
  const int32_t n = FNumData;
  double* d = FData.data();
  if (FWgtWin == fwRectangle) return;
  if (FWgtWin == fwTriangle) {
    // Points b and n + 1 - b share a weight: with n = 8, points 1 and 8 get 0.25, points 4 and 5
    // get 1. With n = 1 the loop does not run and the point keeps its value.
    for (int32_t b = 1; b <= n / 2; ++b) {
      const double w = 2.0 * b / n;
      for (const int32_t i : {b, n + 1 - b}) {
        d[2 * (i - 1)] *= w;
        d[2 * (i - 1) + 1] *= w;
      }
    }
    return;
  }
  const double* w = FUserWgt.data();
  if (FWgtWin != fwUserDef) {
    if (FWinCacheKind != FWgtWin || FWinCache.size() != static_cast<size_t>(n)) {
      // Computed once per window and size; a failed allocation weights
      // point by point instead.
      try {
        FWinCache.resize(n);
      } catch (const std::bad_alloc&) {
        FWinCache.clear();
        for (int32_t i = 1; i <= n; ++i) {
          const double v = WindowWeight(FWgtWin, i, n);
          d[2 * (i - 1)] *= v;
          d[2 * (i - 1) + 1] *= v;
        }
        return;
      }
      for (int32_t i = 1; i <= n; ++i) FWinCache[i - 1] = WindowWeight(FWgtWin, i, n);
      // The kind is recorded only once the weights are filled in, so a matching kind and size mean
      // usable weights.
      FWinCacheKind = FWgtWin;
    }
    w = FWinCache.data();
  }
  for (int32_t j = 0; j < n; ++j) {
    d[2 * j] *= w[j];
    d[2 * j + 1] *= w[j];
  }
}

// A transform of up to 512 points takes less than ten times as long as the
// library's entry (some 50 ns): where it takes no storage either (data of
// its own length, a window that needs no weights made), it runs without it,
// as the accessors do.
constexpr int32_t SmallTransform = 512;

// With fwHamming at 256 points, the first Transform goes through the entry and fills the cache;
// the next finds kind and size matching and runs directly.
bool TFastFourier::SmallAndReady() const {
  return FNumData <= SmallTransform && DataIntact() &&
         (FWgtWin == fwRectangle || FWgtWin == fwTriangle || FWgtWin == fwUserDef ||
          (FWinCacheKind == FWgtWin && FWinCache.size() == static_cast<size_t>(FNumData)));
}

void TFastFourier::Forward() {
  // the common case, intact data and no window, goes straight to the plan
  if (!DataIntact() || FWgtWin != fwRectangle) {
    RepairData();
    ApplyWindow();
  }
  FPlan->Execute(FData.data(), 1);
  MaxValuesValid = false;
}

void TFastFourier::Transform() {
  if (SmallAndReady()) return Forward();
  detail::Entry(this, [&] { Forward(); });
}

void TFastFourier::Unweighted(int32_t isign) {
  RepairData();
  FPlan->Execute(FData.data(), isign >= 0 ? 1 : -1);
  if (isign < 0) {
    const double scale = 1.0 / FNumData;  // exact: N is a power of two
    for (double& v : FData) v *= scale;
  }
  MaxValuesValid = false;
}

void TFastFourier::InverseTransform() {
  if (FNumData <= SmallTransform && DataIntact()) return Unweighted(-1);
  detail::Entry(this, [&] { Unweighted(-1); });
}

void TFastFourier::DoFFT(int32_t isign) {
  if (FNumData <= SmallTransform && DataIntact()) return Unweighted(isign);
  detail::Entry(this, [&] { Unweighted(isign); });
}

long double TFastFourier::PowerTerm(int32_t k) const {
  const double* d = FData.data();
  const long double re = d[2 * k], im = d[2 * k + 1];
  if (k == 0) return re * re + im * im;
  const size_t m = 2 * static_cast<size_t>(FNumData - k);
  const long double a = d[m], b = d[m + 1];
  return re * re + im * im + a * a + b * b;
}

double TFastFourier::GetPowerSpec(int32_t ix) const {
  if (ix < 0 || ix > FNumData / 2 || !DataIntact()) return 0.0;
  return static_cast<double>(PowerTerm(ix) / FNumData);
}

double TFastFourier::GetMagnitude(int32_t ix) const {
  if (ix < 0 || ix > FNumData / 2 || !DataIntact()) return 0.0;
  const double* d = FData.data();
  if (ix == 0) return std::hypot(d[0], d[1]) / FNumData;
  const size_t m = 2 * static_cast<size_t>(FNumData - ix);
  return std::hypot(d[2 * ix] + d[m], d[2 * ix + 1] - d[m + 1]) / FNumData;
}

double TFastFourier::GetPhase(int32_t ix) const {
  if (ix < 1 || ix > FNumData / 2 || !DataIntact()) return 0.0;
  const double re = FData[2 * ix], im = FData[2 * ix + 1];
  if (re != 0.0) return std::atan(im / re);
  // With im = 0 as well, the comparison fails and the result is -pi/2.
  return im > 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
}

double TFastFourier::GetFSerCos(int32_t n) const {
  if (n < 0 || n > FNumData / 2 || !DataIntact()) return 0.0;
  if (n == 0) return FData[0] / FNumData;
  return (FData[2 * n] + FData[2 * static_cast<size_t>(FNumData - n)]) / FNumData;
}

// The forward transform's exp(+...) makes this difference positive for a positive sine: B sin
// gives B N/2 at line n and -B N/2 at its mirror, hence B.
double TFastFourier::GetFSerSin(int32_t n) const {
  if (n < 1 || n > FNumData / 2 || !DataIntact()) return 0.0;
  return (FData[2 * n + 1] - FData[2 * static_cast<size_t>(FNumData - n) + 1]) / FNumData;
}

double TFastFourier::RMS(int32_t FirstIx, int32_t LastIx) const {
  return detail::Entry(this, [&]() -> double {
    const int32_t hi = FNumData / 2;
    FirstIx = std::clamp(FirstIx, 0, hi);
    LastIx = std::clamp(LastIx, 0, hi);
    if (FirstIx > LastIx) std::swap(FirstIx, LastIx);
    if (!DataIntact()) return 0.0;
    long double sum = 0;
    for (int32_t k = FirstIx; k <= LastIx; ++k) sum += PowerTerm(k);
    return static_cast<double>(std::sqrt(sum) / FNumData);
  });
}

double TFastFourier::FreqOfLine(int32_t ix, double SampleTime) const {
  if (ix < 1 || ix > FNumData / 2) return 0.0;
  return ix / (SampleTime * FNumData);
}

int32_t TFastFourier::LineOfFreq(double f, double SampleTime) const {
  const int64_t r = Round(static_cast<double>(FNumData) * f * SampleTime);
  // The range is tested in 64 bits before narrowing, so a large product cannot wrap into a valid
  // line. With N = 256, f = 125 and SampleTime = 0.001, the result is 32.
  return r >= 1 && r <= FNumData / 2 ? static_cast<int32_t>(r) : 0;
}

void TFastFourier::CalcMaxValues() {
  detail::Entry(this, [&] {
    RepairData();
    // NaN fails both comparisons below, so it never replaces a start value.
    double maxRe = -1.7e308, maxIm = -1.7e308, minRe = 1.7e308, minIm = 1.7e308;
    const double* d = FData.data();
    for (int32_t j = 0; j < FNumData; ++j) {
      const double re = d[2 * j], im = d[2 * j + 1];
      if (re > maxRe) maxRe = re;
      if (re < minRe) minRe = re;
      if (im > maxIm) maxIm = im;
      if (im < minIm) minIm = im;
    }
    double maxPow = 0, maxMag = 0;
    const int32_t half = FNumData / 2;
    for (int32_t k = 1; k <= half; ++k) {
      // The running maximum must be the first argument: std::max returns it when the comparison
      // with NaN is false, so NaN terms are skipped.
      if (k < half) maxPow = std::max(maxPow, static_cast<double>(PowerTerm(k) / FNumData));
      const size_t m = 2 * static_cast<size_t>(FNumData - k);
      maxMag = std::max(maxMag, std::hypot(d[2 * k] + d[m], d[2 * k + 1] - d[m + 1]));
    }
    FMaxReal = maxRe;
    FMaxImag = maxIm;
    FMinReal = minRe;
    FMinImag = minIm;
    FMaxPower = maxPow;
    FMaxMagni = maxMag / FNumData;
    MaxValuesValid = true;
  });
}

// One scan fills the fields of all the extremes, so after a change only the first of these getters
// pays for it.
double TFastFourier::GetMaxPower() {
  return detail::Entry(this, [&]() -> double {
    if (!MaxValuesValid) CalcMaxValues();
    return FMaxPower;
  });
}
double TFastFourier::GetMaxMagni() {
  return detail::Entry(this, [&]() -> double {
    if (!MaxValuesValid) CalcMaxValues();
    return FMaxMagni;
  });
}
double TFastFourier::GetMaxReal() {
  return detail::Entry(this, [&]() -> double {
    if (!MaxValuesValid) CalcMaxValues();
    return FMaxReal;
  });
}
double TFastFourier::GetMaxImag() {
  return detail::Entry(this, [&]() -> double {
    if (!MaxValuesValid) CalcMaxValues();
    return FMaxImag;
  });
}
double TFastFourier::GetMinReal() {
  return detail::Entry(this, [&]() -> double {
    if (!MaxValuesValid) CalcMaxValues();
    return FMinReal;
  });
}
double TFastFourier::GetMinImag() {
  return detail::Entry(this, [&]() -> double {
    if (!MaxValuesValid) CalcMaxValues();
    return FMinImag;
  });
}

}  // namespace qel
