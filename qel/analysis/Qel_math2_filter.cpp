// Moving-window smoothers and differentiators, the Savitzky-Golay tables,
// windowed-sinc kernels and the moving kernel filter.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <type_traits>
#include <utility>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/detail/Math2Entry.h"

namespace qel {

// Written by tools/make_savgol_tables.py.
const TGolayTable GolayPoly{{
    {35, 17, 12, -3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                             // window 5
    {21, 7, 6, 3, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0},                               // window 7
    {231, 59, 54, 39, 14, -21, 0, 0, 0, 0, 0, 0, 0, 0},                         // window 9
    {429, 89, 84, 69, 44, 9, -36, 0, 0, 0, 0, 0, 0, 0},                         // window 11
    {143, 25, 24, 21, 16, 9, 0, -11, 0, 0, 0, 0, 0, 0},                         // window 13
    {1105, 167, 162, 147, 122, 87, 42, -13, -78, 0, 0, 0, 0, 0},                // window 15
    {323, 43, 42, 39, 34, 27, 18, 7, -6, -21, 0, 0, 0, 0},                      // window 17
    {2261, 269, 264, 249, 224, 189, 144, 89, 24, -51, -136, 0, 0, 0},           // window 19
    {3059, 329, 324, 309, 284, 249, 204, 149, 84, 9, -76, -171, 0, 0},          // window 21
    {805, 79, 78, 75, 70, 63, 54, 43, 30, 15, -2, -21, -42, 0},                 // window 23
    {5175, 467, 462, 447, 422, 387, 342, 287, 222, 147, 62, -33, -138, -253},  // window 25
}};
const TGolayTable Golay2ndDeriv{{
    {7, -2, -1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                        // window 5
    {42, -4, -3, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0},                       // window 7
    {462, -20, -17, -8, 7, 28, 0, 0, 0, 0, 0, 0, 0, 0},                  // window 9
    {429, -10, -9, -6, -1, 6, 15, 0, 0, 0, 0, 0, 0, 0},                  // window 11
    {1001, -14, -13, -10, -5, 2, 11, 22, 0, 0, 0, 0, 0, 0},              // window 13
    {6188, -56, -53, -44, -29, -8, 19, 52, 91, 0, 0, 0, 0, 0},           // window 15
    {3876, -24, -23, -20, -15, -8, 1, 12, 25, 40, 0, 0, 0, 0},           // window 17
    {6783, -30, -29, -26, -21, -14, -5, 6, 19, 34, 51, 0, 0, 0},         // window 19
    {33649, -110, -107, -98, -83, -62, -35, -2, 37, 82, 133, 190, 0, 0},  // window 21
    {17710, -44, -43, -40, -35, -28, -19, -8, 5, 20, 37, 56, 77, 0},     // window 23
    {26910, -52, -51, -48, -43, -36, -27, -16, -3, 12, 29, 48, 69, 92},  // window 25
}};

namespace {

struct TWindowTexts {
  const char* Undefined;
  const char* Range;
  const char* OutOfRange;
  const char* Even;
};

// Clamps and orders the range and checks the window; raises the routine's
// texts.  Returns lo, hi (1-based).
std::pair<int32_t, int32_t> CheckWindow(const TVector* Src, int32_t FirstElem, int32_t LastElem, const TVector* Dest,
                                        int32_t WinLen, int32_t MinLen, int32_t MaxLen, const TWindowTexts& t) {
  if (Src == nullptr || Dest == nullptr) throw EQELMath2Error(t.Undefined);
  const int32_t n = Src->NrOfElem();
  int32_t lo = std::clamp(FirstElem, 1, n);
  int32_t hi = std::clamp(LastElem, 1, n);
  if (lo > hi) std::swap(lo, hi);
  if (int64_t{hi} - lo < WinLen) throw EQELMath2Error(t.Range);
  if (WinLen < MinLen || WinLen > MaxLen) throw EQELMath2Error(t.OutOfRange);
  if (WinLen % 2 == 0) throw EQELMath2Error(t.Even);
  return {lo, hi};
}

// FillCentres(x, L, h, out) computes out[k] for the window centres k = h ..
// L - h - 1 of the range x[0..L-1]; then the borders are filled and the L
// results stored in Dest[1..L] (those that fit), firing OnChange once.  A
// buffer is used when Dest is the source or too short.
template <class Fill>
void RunWindow(const TVector* Src, int32_t lo, int32_t hi, TVector* Dest, int32_t WinLen, Fill&& FillCentres) {
  const int32_t h = WinLen / 2;
  const int32_t L = hi - lo + 1;
  std::vector<double> tmp;
  double* out;
  if (Dest != Src && Dest->NrOfElem() >= L) {
    out = Dest->Data();
  } else {
    tmp.resize(static_cast<size_t>(L));
    out = tmp.data();
  }
  FillCentres(Src->Data() + (lo - 1), L, h, out);
  std::fill(out, out + h, out[h]);
  std::fill(out + (L - h), out + L, out[L - h - 1]);
  if (!tmp.empty()) std::copy_n(tmp.data(), std::min(L, Dest->NrOfElem()), Dest->Data());
  Dest->SetIsEmpty(false);
  Dest->Changed();
}

// A key whose integer order is the order of the doubles, -0 below +0 and
// every NaN above +infinity.
inline int64_t OrderKey(double v) {
  if (std::isnan(v)) v = std::numeric_limits<double>::quiet_NaN();
  const auto b = std::bit_cast<int64_t>(v);
  return b < 0 ? b ^ INT64_MAX : b;
}
inline double FromOrderKey(int64_t k) { return std::bit_cast<double>(k < 0 ? k ^ INT64_MAX : k); }

// The first place in a[0..len) whose key is not below key (a sorted), by
// halving without branches.
inline const int64_t* LowerBound(const int64_t* a, size_t len, int64_t key) {
  if (len == 0) return a;
  while (len > 1) {
    const size_t half = len / 2;
    a = a[half - 1] < key ? a + half : a;
    len -= half;
  }
  return a + (*a < key);
}

// Values near the end of the double range: their sums overflow where the
// smoothed value does not (the mean of values 1e308 is 1e308).  A window
// whose result is not finite is summed again from its values times 2^-64
// (exact) and its result scaled back, so it is the one an unbounded
// exponent would give; a window holding an infinity or a NaN gives what it
// gave.
constexpr double Down = 0x1p-64, Up = 0x1p64;
using TPlain = std::false_type;
using TScaled = std::true_type;
template <class S>
inline double In(double v) {
  if constexpr (S::value)
    return v * Down;
  else
    return v;
}
template <class S>
inline double Out(double v) {
  if constexpr (S::value)
    return v * Up;
  else
    return v;
}

// out[k] := Result(k, plain) for k = k0..k1-1, and Result(k, scaled) where
// that is not finite.  The sum of the results, beside the sums of the
// windows, is not finite where one of them is not (or where it overflows):
// only then is each looked at.
template <class Result>
void Rescued(int32_t k0, int32_t k1, double* out, const Result& R) {
  double c0 = 0, c1 = 0;  // two sums, so that neither holds the windows' pace
  int32_t k = k0;
  for (; k + 1 < k1; k += 2) {
    c0 += out[k] = R(k, TPlain{});
    c1 += out[k + 1] = R(k + 1, TPlain{});
  }
  if (k < k1) c0 += out[k] = R(k, TPlain{});
  if (!std::isfinite(c0 + c1))
    for (int32_t j = k0; j < k1; ++j)
      if (!std::isfinite(out[j])) out[j] = R(j, TScaled{});
}

// Savitzky-Golay style symmetric filter with integer coefficients c[0..h].
void SymmetricSums(const double* x, int32_t L, int32_t h, const int32_t* c, double norm, double* out) {
  const auto at = [&](int32_t k, auto S) {
    using T = decltype(S);
    double s = c[0] * In<T>(x[k]);
    for (int32_t i = 1; i <= h; ++i) s += c[i] * (In<T>(x[k + i]) + In<T>(x[k - i]));
    return Out<T>(s / norm);
  };
  Rescued(h, L - h, out, at);
}

}  // namespace

void MovingAverageSmooth(const TVector* SourceVec, int32_t FirstElem, int32_t LastElem, TVector* DestVec,
                         int32_t WinLen) {
  detail::Entry(detail::Math2NoMemory("MovingAverageSmooth"), [&] {
    static constexpr TWindowTexts t{
        "MovingAverageSmooth: either SourceVec or DestVec is undefined",
        "MovingAverageSmooth: specified range for smoothing is smaller than the length of the smoothing windows",
        "MovingAverageSmooth: length of smoothing window is out of range",
        "MovingAverageSmooth: length of smoothing window must be odd"};
    const auto [lo, hi] = CheckWindow(SourceVec, FirstElem, LastElem, DestVec, WinLen, 3, INT32_MAX, t);
    RunWindow(SourceVec, lo, hi, DestVec, WinLen, [WinLen](const double* x, int32_t L, int32_t h, double* out) {
      const auto sum = [&](int32_t k, auto S) {
        double s = 0;
        for (int32_t i = -h; i <= h; ++i) s += In<decltype(S)>(x[k + i]);
        return s;
      };
      const auto mean = [&](int32_t k, auto S) { return Out<decltype(S)>(sum(k, S) / WinLen); };
      if (WinLen < 16) {
        Rescued(h, L - h, out, mean);
        return;
      }
      // Long windows slide their sum, summed afresh every 256 steps to bound
      // the rounding and whenever it is not finite (an infinity or NaN that
      // left the window must not stay in the sum).  A block in which a
      // window's plain sum overflows slides scaled.
      const auto slide = [&](int32_t k0, int32_t k1, auto S) {
        using T = decltype(S);
        // false where a plain sum overflowed: the block slides scaled
        const auto overflowed = [&](double v, int32_t k) {
          return !T::value && !std::isfinite(v) && std::isfinite(mean(k, TScaled{}));
        };
        double s = sum(k0, S);
        if (overflowed(s, k0)) return false;
        out[k0] = Out<T>(s / WinLen);
        for (int32_t k = k0 + 1; k < k1; ++k) {
          s += In<T>(x[k + h]) - In<T>(x[k - h - 1]);
          if (!std::isfinite(s)) {
            s = sum(k, S);
            if (overflowed(s, k)) return false;
          }
          out[k] = Out<T>(s / WinLen);
        }
        return true;
      };
      for (int32_t k0 = h; k0 < L - h; k0 += 256) {
        const int32_t k1 = std::min(L - h, k0 + 256);
        if (!slide(k0, k1, TPlain{})) slide(k0, k1, TScaled{});
      }
    });
  });
}

void WeightedAverageSmooth(const TVector* SourceVec, int32_t FirstElem, int32_t LastElem, TVector* DestVec,
                           int32_t WinLen) {
  detail::Entry(detail::Math2NoMemory("WeightedAverageSmooth"), [&] {
    static constexpr TWindowTexts t{
        "WeightedAverageSmooth: either SourceVec or DestVec is undefined",
        "WeightedAverageSmooth: specified range for smoothing is smaller than the length of the smoothing windows",
        "WeightedAverageSmooth: length of smoothing window is out of range",
        "WeightedAverageSmooth: length of smoothing window must be odd"};
    const auto [lo, hi] = CheckWindow(SourceVec, FirstElem, LastElem, DestVec, WinLen, 3, INT32_MAX, t);
    RunWindow(SourceVec, lo, hi, DestVec, WinLen, [WinLen](const double* x, int32_t L, int32_t h, double* out) {
      const double factor = 4.0 / ((WinLen + 1.0) * (WinLen + 1.0));
      const auto direct = [&](int32_t k, auto S) {
        double s = 0;
        for (int32_t i = -h; i <= h; ++i) s += (h + 1 - std::abs(i)) * In<decltype(S)>(x[k + i]);
        return s;
      };
      const auto box = [&](int32_t from, int32_t to, auto S) {
        double s = 0;
        for (int32_t i = from; i <= to; ++i) s += In<decltype(S)>(x[i]);
        return s;
      };
      const auto weighted = [&](int32_t k, auto S) { return Out<decltype(S)>(direct(k, S) * factor); };
      if (WinLen < 16) {
        Rescued(h, L - h, out, weighted);
        return;
      }
      // Long windows: the triangular sum T moves by the box sum to the right
      // of the centre minus the box sum up to it, both sliding themselves; all
      // three are summed afresh every 256 steps and whenever one is not
      // finite.  A block in which a window's plain sum overflows slides
      // scaled.
      const auto slide = [&](int32_t k0, int32_t k1, auto S) {
        using T = decltype(S);
        // false where a plain sum overflowed: the block slides scaled
        const auto overflowed = [&](double v, int32_t k) {
          return !T::value && !std::isfinite(v) && std::isfinite(weighted(k, TScaled{}));
        };
        double t = direct(k0, S), right = 0, left = 0;
        if (overflowed(t, k0)) return false;
        out[k0] = Out<T>(t * factor);
        for (int32_t k = k0 + 1; k < k1; ++k) {
          // right = x[k..k+h] and left = x[k-h-1..k-1] for the step from k - 1 to k.
          if (k == k0 + 1) {
            right = box(k, k + h, S);
            left = box(k - h - 1, k - 1, S);
          } else {
            right += In<T>(x[k + h]) - In<T>(x[k - 1]);
            left += In<T>(x[k - 1]) - In<T>(x[k - h - 2]);
            if (!std::isfinite(right) || !std::isfinite(left)) {
              right = box(k, k + h, S);
              left = box(k - h - 1, k - 1, S);
            }
          }
          t += right - left;
          if (!std::isfinite(t)) {
            t = direct(k, S);
            if (overflowed(t, k)) return false;
          }
          out[k] = Out<T>(t * factor);
        }
        return true;
      };
      for (int32_t k0 = h; k0 < L - h; k0 += 256) {
        const int32_t k1 = std::min(L - h, k0 + 256);
        if (!slide(k0, k1, TPlain{})) slide(k0, k1, TScaled{});
      }
    });
  });
}

void MovingMedianSmooth(const TVector* SourceVec, int32_t FirstElem, int32_t LastElem, TVector* DestVec,
                        int32_t WinLen) {
  detail::Entry(detail::Math2NoMemory("MovingMedianSmooth"), [&] {
    static constexpr TWindowTexts t{
        "MovingMedianSmooth: either SourceVec or DestVec is undefined",
        "MovingMedianSmooth: specified range for smoothing is smaller than the length of the smoothing windows",
        "MovingMedianSmooth: length of smoothing window is out of range",
        "MovingMedianSmooth: length of smoothing window must be odd"};
    const auto [lo, hi] = CheckWindow(SourceVec, FirstElem, LastElem, DestVec, WinLen, 3, INT32_MAX, t);
    RunWindow(SourceVec, lo, hi, DestVec, WinLen, [WinLen](const double* x, int32_t L, int32_t h, double* out) {
      // The window kept sorted as order keys; each step replaces the sample
      // that leaves by the one that enters, moving only the keys between them.
      std::vector<int64_t> w(static_cast<size_t>(WinLen));
      for (int32_t i = 0; i < WinLen; ++i) w[i] = OrderKey(x[i]);
      std::sort(w.begin(), w.end());
      int64_t* const a = w.data();
      out[h] = FromOrderKey(a[h]);
      for (int32_t k = h + 1; k < L - h; ++k) {
        const int64_t old = OrderKey(x[k - h - 1]);
        const int64_t nk = OrderKey(x[k + h]);
        const auto p = LowerBound(a, static_cast<size_t>(WinLen), old) - a;
        if (nk >= old) {
          const auto q = LowerBound(a + p + 1, static_cast<size_t>(WinLen - p - 1), nk) - a;
          std::memmove(a + p, a + p + 1, static_cast<size_t>(q - p - 1) * sizeof(int64_t));
          a[q - 1] = nk;
        } else {
          const auto q = LowerBound(a, static_cast<size_t>(p), nk) - a;
          std::memmove(a + q + 1, a + q, static_cast<size_t>(p - q) * sizeof(int64_t));
          a[q] = nk;
        }
        out[k] = FromOrderKey(a[h]);
      }
    });
  });
}

void PolynomialSmooth(const TVector* SourceVec, int32_t FirstElem, int32_t LastElem, TVector* DestVec,
                      int32_t WinLen) {
  detail::Entry(detail::Math2NoMemory("PolynomialSmooth"), [&] {
    static constexpr TWindowTexts t{
        "PolynomialSmooth: either SourceVec or DestVec is undefined",
        "PolynomialSmooth: specified range for smoothing is smaller than the length of the polynomial",
        "PolynomialSmooth: length of polynomial is out of range", "PolynomialSmooth: length of polynomial must be odd"};
    const auto [lo, hi] = CheckWindow(SourceVec, FirstElem, LastElem, DestVec, WinLen, 5, 25, t);
    const auto& row = GolayPoly[static_cast<size_t>((WinLen - 5) / 2)];
    RunWindow(SourceVec, lo, hi, DestVec, WinLen, [&row](const double* x, int32_t L, int32_t h, double* out) {
      SymmetricSums(x, L, h, row.data() + 1, row[0], out);
    });
  });
}

void SecondDeriv(const TVector* SourceVec, int32_t FirstElem, int32_t LastElem, TVector* DestVec, int32_t WinLen) {
  detail::Entry(detail::Math2NoMemory("SecondDeriv"), [&] {
    static constexpr TWindowTexts t{
        "SecondDeriv: either SourceVec or DestVec is undefined",
        "SecondDeriv: specified range for smoothing is smaller than the length of the polynomial",
        "SecondDeriv: length of polynomial is out of range", "SecondDeriv: length of polynomial must be odd"};
    const auto [lo, hi] = CheckWindow(SourceVec, FirstElem, LastElem, DestVec, WinLen, 5, 25, t);
    const auto& row = Golay2ndDeriv[static_cast<size_t>((WinLen - 5) / 2)];
    RunWindow(SourceVec, lo, hi, DestVec, WinLen, [&row](const double* x, int32_t L, int32_t h, double* out) {
      SymmetricSums(x, L, h, row.data() + 1, row[0], out);
    });
  });
}

void FirstDeriv(const TVector* SourceVec, int32_t FirstElem, int32_t LastElem, TVector* DestVec, int32_t WinLen) {
  detail::Entry(detail::Math2NoMemory("FirstDeriv"), [&] {
    static constexpr TWindowTexts t{
        "FirstDeriv: either SourceVec or DestVec is undefined",
        "FirstDeriv: specified range for calculation is smaller than the length of the polynomial",
        "FirstDeriv: length of polynomial is out of range", "FirstDeriv: length of polynomial must be odd"};
    const auto [lo, hi] = CheckWindow(SourceVec, FirstElem, LastElem, DestVec, WinLen, 5, 25, t);
    RunWindow(SourceVec, lo, hi, DestVec, WinLen, [](const double* x, int32_t L, int32_t h, double* out) {
      const double norm = h * (h + 1) * (2 * h + 1) / 3;
      const auto slope = [&](int32_t k, auto S) {
        double s = 0;
        for (int32_t i = -h; i <= h; ++i) s += i * In<decltype(S)>(x[k + i]);
        return Out<decltype(S)>(s / norm);
      };
      Rescued(h, L - h, out, slope);
    });
  });
}

// ---- windowed-sinc kernels -------------------------------------------------------------

namespace {

void SincLP(int32_t K, double Freq, int32_t Window, double* h) {
  double fc = Freq;
  if (fc < 0) fc = 0;
  if (fc > 0.5) fc = 0.5;
  const int32_t M = K / 2 + 1;
  constexpr double pi = std::numbers::pi;
  for (int32_t i = 1; i <= K; ++i) {
    const int32_t d = i - M;
    h[i - 1] = d == 0 ? 2 * pi * fc : std::sin(2 * pi * fc * d) / d;
    const double u = 2 * pi * i / (K + 1.0);
    if (Window == 1) h[i - 1] *= 0.54 - 0.46 * std::cos(u);
    if (Window == 2) h[i - 1] *= 0.42 - 0.5 * std::cos(u) + 0.08 * std::cos(2 * u);
  }
  double sum = 0;
  for (int32_t i = 0; i < K; ++i) sum += h[i];
  if (sum != 0)
    for (int32_t i = 0; i < K; ++i) h[i] /= sum;
}

void Invert(int32_t K, double* h) {
  for (int32_t i = 0; i < K; ++i) h[i] = -h[i];
  h[K / 2] += 1;
}

void SincHP(int32_t K, double Freq, int32_t Window, double* h) {
  SincLP(K, Freq, Window, h);
  Invert(K, h);
}

void SincBS(int32_t K, double Freq1, double Freq2, int32_t Window, double* h) {
  if (Freq1 > Freq2) std::swap(Freq1, Freq2);
  std::vector<double> hp(static_cast<size_t>(K));
  SincLP(K, Freq1, Window, h);
  SincHP(K, Freq2, Window, hp.data());
  for (int32_t i = 0; i < K; ++i) h[i] += hp[i];
}

void SincBP(int32_t K, double Freq1, double Freq2, int32_t Window, double* h) {
  SincBS(K, Freq1, Freq2, Window, h);
  Invert(K, h);
}

template <class Build>
void ToArray(int32_t K, TDoubleArray& Kernel, Build&& build) {
  if (K < 1) return;
  TDoubleArray h(static_cast<size_t>(K));
  build(h.data());
  Kernel = std::move(h);
}

template <class Build>
void ToVector(int32_t K, TVector* Kernel, Build&& build) {
  if (K < 1 || Kernel == nullptr) return;
  Kernel->Resize(K);
  build(Kernel->Data());
  Kernel->SetIsEmpty(false);
  Kernel->Changed();
}

}  // namespace

void CalcSincLPKernel(int32_t KernelLen, double Freq, int32_t Window, TVector* Kernel) {
  detail::Entry(detail::Math2NoMemory("CalcSincLPKernel"), [&] {
    ToVector(KernelLen, Kernel, [&](double* h) { SincLP(KernelLen, Freq, Window, h); });
  });
}
void CalcSincLPKernel(int32_t KernelLen, double Freq, int32_t Window, TDoubleArray& Kernel) {
  detail::Entry(detail::Math2NoMemory("CalcSincLPKernel"), [&] {
    ToArray(KernelLen, Kernel, [&](double* h) { SincLP(KernelLen, Freq, Window, h); });
  });
}
void CalcSincHPKernel(int32_t KernelLen, double Freq, int32_t Window, TVector* Kernel) {
  detail::Entry(detail::Math2NoMemory("CalcSincHPKernel"), [&] {
    ToVector(KernelLen, Kernel, [&](double* h) { SincHP(KernelLen, Freq, Window, h); });
  });
}
void CalcSincHPKernel(int32_t KernelLen, double Freq, int32_t Window, TDoubleArray& Kernel) {
  detail::Entry(detail::Math2NoMemory("CalcSincHPKernel"), [&] {
    ToArray(KernelLen, Kernel, [&](double* h) { SincHP(KernelLen, Freq, Window, h); });
  });
}
void CalcSincBSKernel(int32_t KernelLen, double Freq1, double Freq2, int32_t Window, TVector* Kernel) {
  detail::Entry(detail::Math2NoMemory("CalcSincBSKernel"), [&] {
    ToVector(KernelLen, Kernel, [&](double* h) { SincBS(KernelLen, Freq1, Freq2, Window, h); });
  });
}
void CalcSincBSKernel(int32_t KernelLen, double Freq1, double Freq2, int32_t Window, TDoubleArray& Kernel) {
  detail::Entry(detail::Math2NoMemory("CalcSincBSKernel"), [&] {
    ToArray(KernelLen, Kernel, [&](double* h) { SincBS(KernelLen, Freq1, Freq2, Window, h); });
  });
}
void CalcSincBPKernel(int32_t KernelLen, double Freq1, double Freq2, int32_t Window, TVector* Kernel) {
  detail::Entry(detail::Math2NoMemory("CalcSincBPKernel"), [&] {
    ToVector(KernelLen, Kernel, [&](double* h) { SincBP(KernelLen, Freq1, Freq2, Window, h); });
  });
}
void CalcSincBPKernel(int32_t KernelLen, double Freq1, double Freq2, int32_t Window, TDoubleArray& Kernel) {
  detail::Entry(detail::Math2NoMemory("CalcSincBPKernel"), [&] {
    ToArray(KernelLen, Kernel, [&](double* h) { SincBP(KernelLen, Freq1, Freq2, Window, h); });
  });
}

// ---- moving kernel filter -------------------------------------------------------------------

void MovingKernelFilter(const TVector* SourceVec, int32_t FirstElem, int32_t LastElem, TVector* DestVec,
                        const TVector* FilterKernel) {
  detail::Entry(detail::Math2NoMemory("MovingKernelFilter"), [&] {
    if (SourceVec == nullptr || DestVec == nullptr || FilterKernel == nullptr)
      throw EQELMath2Error("MovingKernelfilter: SourceVec, DestVec and/or FilterKernel is undefined");
    const int32_t n = SourceVec->NrOfElem();
    int32_t lo = std::clamp(FirstElem, 1, n);
    int32_t hi = std::clamp(LastElem, 1, n);
    if (lo > hi) std::swap(lo, hi);
    const int32_t K = FilterKernel->NrOfElem();
    if (hi - lo < K)
      throw EQELMath2Error(
          "MovingKernelfilter: specified range for smoothing is smaller than the length of the kernel");
    const int32_t L = hi - lo + 1;
    const double* x = SourceVec->Data() + (lo - 1);  // x[0..L-1] is the range
    const double* k = FilterKernel->Data();
    const int32_t c = K / 2;
    std::vector<double> out(static_cast<size_t>(L));
    // Outputs whose window lies inside the range read without clamping.
    const int32_t first = std::min(c, L), last = std::max(first, L - (K - 1 - c));
    auto clamped = [&](int32_t b, auto S) {
      double s = 0;
      for (int32_t j = 0; j < K; ++j) s += In<decltype(S)>(x[std::clamp(b + j - c, 0, L - 1)]) * k[j];
      return Out<decltype(S)>(s);
    };
    auto inside = [&](int32_t b, auto S) {
      double s = 0;
      const double* xb = x + (b - c);
      for (int32_t j = 0; j < K; ++j) s += In<decltype(S)>(xb[j]) * k[j];
      return Out<decltype(S)>(s);
    };
    Rescued(0, first, out.data(), clamped);
    Rescued(first, last, out.data(), inside);
    Rescued(last, L, out.data(), clamped);

    // One OnChange for the resize and the values together: the handler is
    // put back on every way out.
    struct THeld {
      TVector& V;
      TNotifyEvent Handler;
      ~THeld() { V.OnChange = std::move(Handler); }
    };
    {
      THeld held{*DestVec, std::move(DestVec->OnChange)};
      DestVec->OnChange = nullptr;
      DestVec->Resize(n);
    }
    std::copy(out.begin(), out.end(), DestVec->Data());
    DestVec->SetIsEmpty(false);
    DestVec->Changed();
  });
}

}  // namespace qel
