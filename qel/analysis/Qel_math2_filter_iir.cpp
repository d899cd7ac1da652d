// Chebyshev and Butterworth recursive filters (design by the pole-pair
// cascade, zero-phase application) and the synthetic signal generators.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/detail/Math2Entry.h"

namespace qel {

void CalcChebFilterCoeffs(int32_t NPoles, bool HighPass, double CutOff, double Ripple, double& A0, TMatrix* Coeffs) {
  detail::Entry(detail::Math2NoMemory("CalcChebFilterCoeffs"), [&] {
    if (NPoles % 2 != 0) throw EQELMath2Error("CalcChebFilterCoeffs: NPoles must be even");
    // The cascade works in 23 places: 20 poles are the most it holds.
    if (NPoles < 2 || NPoles > 20) throw EQELMath2Error("CalcChebFilterCoeffs: NPoles must be between 2 and 20");
    if (!(Ripple >= 0 && Ripple <= 29)) throw EQELMath2Error("CalcChebFilterCoeffs: invalid Ripple value");
    // At 0 and 0.5 the gain normalisation is 0 / 0.
    if (!(CutOff > 0 && CutOff < 0.5)) throw EQELMath2Error("CalcChebFilterCoeffs: invalid cutoff frequency");

    constexpr double pi = std::numbers::pi;
    const double np = NPoles;
    double A[23] = {}, B[23] = {};
    A[2] = B[2] = 1;
    for (int32_t p = 1; p <= NPoles / 2; ++p) {
      // The pole pair on the unit circle, moved onto the Chebyshev ellipse.
      double RP = -std::cos(pi / (2 * np) + (p - 1) * pi / np);
      double IP = std::sin(pi / (2 * np) + (p - 1) * pi / np);
      if (Ripple != 0) {
        const double ES = std::sqrt(std::pow(100 / (100 - Ripple), 2) - 1);
        const double VX = std::log(1 / ES + std::sqrt(1 / (ES * ES) + 1)) / np;
        double KX = std::log(1 / ES + std::sqrt(1 / (ES * ES) - 1)) / np;
        KX = (std::exp(KX) + std::exp(-KX)) / 2;
        RP = RP * ((std::exp(VX) - std::exp(-VX)) / 2) / KX;
        IP = IP * ((std::exp(VX) + std::exp(-VX)) / 2) / KX;
      }
      // Bilinear transform of the pair at 1 rad per sample ...
      const double T = 2 * std::tan(0.5);
      const double M = RP * RP + IP * IP;
      double D = 4 - 4 * RP * T + M * T * T;
      const double X0 = T * T / D, X1 = 2 * T * T / D, X2 = X0;
      const double Y1 = (8 - 2 * M * T * T) / D;
      const double Y2 = (-4 - 4 * RP * T - M * T * T) / D;
      // ... moved to the cut-off.
      const double W = 2 * pi * CutOff;
      const double K =
          HighPass ? -std::cos(W / 2 + 0.5) / std::cos(W / 2 - 0.5) : std::sin(0.5 - W / 2) / std::sin(0.5 + W / 2);
      D = 1 + Y1 * K - Y2 * K * K;
      const double a0 = (X0 - X1 * K + X2 * K * K) / D;
      double a1 = (-2 * X0 * K + X1 + X1 * K * K - 2 * X2 * K) / D;
      const double a2 = (X0 * K * K - X1 * K + X2) / D;
      double b1 = (2 * K + Y1 + Y1 * K * K - 2 * Y2 * K) / D;
      const double b2 = (-K * K - Y1 * K + Y2) / D;
      if (HighPass) {
        a1 = -a1;
        b1 = -b1;
      }
      double TA[23], TB[23];
      std::copy(A, A + 23, TA);
      std::copy(B, B + 23, TB);
      for (int32_t i = 2; i <= 22; ++i) {
        A[i] = a0 * TA[i] + a1 * TA[i - 1] + a2 * TA[i - 2];
        B[i] = TB[i] - b1 * TB[i - 1] - b2 * TB[i - 2];
      }
    }
    B[2] = 0;
    for (int32_t i = 0; i <= 20; ++i) {
      A[i] = A[i + 2];
      B[i] = -B[i + 2];
    }
    double SA = 0, SB = 0;
    for (int32_t i = 0; i <= 20; ++i) {
      const double sign = HighPass && i % 2 != 0 ? -1.0 : 1.0;
      SA += A[i] * sign;
      SB += B[i] * sign;
    }
    const double gain = SA / (1 - SB);
    for (int32_t i = 0; i <= 20; ++i) A[i] /= gain;

    A0 = A[0];
    if (Coeffs == nullptr) return;
    Coeffs->Resize(2, NPoles);
    for (int32_t r = 1; r <= NPoles; ++r) {
      Coeffs->SetVal(1, r, A[r]);
      Coeffs->SetVal(2, r, B[r]);
    }
  });
}

namespace {

// The samples k = 1..T of a pass live in three pieces, so that no buffer of
// the signal's length is needed: k < B in Head[k - 1], B <= k <= C in
// Mid[k - B] (the destination's elements, where the backward pass leaves its
// outputs), k > C in Tail[k - C - 1].
struct TPassSlots {
  double* Head;
  double* Mid;
  double* Tail;
  int64_t B, C, T;
};

// The last m inputs or outputs of the recursion, newest first; NP > 0 keeps
// them in registers.
template <int NP>
struct TWindow {
  explicit TWindow(int32_t) {}
  double v[NP] = {};
  double operator[](int32_t i) const { return v[i]; }
  void Push(double x) {
#pragma GCC unroll 16
    for (int32_t i = NP - 1; i > 0; --i) v[i] = v[i - 1];
    v[0] = x;
  }
};
template <>
struct TWindow<0> {
  explicit TWindow(int32_t m) : v(static_cast<size_t>(m) + 1, 0.0) {}
  std::vector<double> v;
  double operator[](int32_t i) const { return v[static_cast<size_t>(i)]; }
  void Push(double x) {
    for (size_t i = v.size() - 1; i > 0; --i) v[i] = v[i - 1];
    v[0] = x;
  }
};

// One step: A0 x + sum_r (a_r xw[r - 1] + b_r yw[r - 1]), the feedback of the
// newest output added last so that one product and one sum lie on the
// loop-carried path.
template <int NP>
inline double Step(double x, const TWindow<NP>& xw, const TWindow<NP>& yw, double A0, const double* a, const double* b,
                   int32_t m) {
  double s = A0 * x;
#pragma GCC unroll 16
  for (int32_t r = 1; r <= m; ++r) s += a[r] * xw[r - 1];
#pragma GCC unroll 16
  for (int32_t r = m; r >= 2; --r) s += b[r] * yw[r - 1];
  return m > 0 ? s + b[1] * yw[0] : s;
}

// Forward over x delayed by off samples (x_j = xs[j - 1] for 1 <= j <= n,
// else 0), from rest; y_k goes to its slot.  Backward over the slots from
// rest at k = T, each z_k replacing y_k.  An in-place call (the slots on the
// source's storage) works because y_k lands where x_(k - off) was, which is
// read before and never again.  True where an output is not finite (the
// sum of z - z, off the recursion's chain, is a NaN then).
template <int NP>
bool ZeroPhase(const double* xs, int64_t n, int64_t off, const TPassSlots& s, double A0, const double* a,
               const double* b, int32_t np) {
  const int32_t m = NP > 0 ? NP : np;
  {
    TWindow<NP> xw(m), yw(m);
    auto run = [&](int64_t k0, int64_t k1, double* out) {
      for (int64_t k = k0; k <= k1; ++k) {
        const int64_t j = k - off;
        const double x = j >= 1 && j <= n ? xs[j - 1] : 0.0;
        const double y = Step<NP>(x, xw, yw, A0, a, b, m);
        out[k - k0] = y;
        xw.Push(x);
        yw.Push(y);
      }
    };
    run(1, s.B - 1, s.Head);
    run(s.B, s.C, s.Mid);
    run(s.C + 1, s.T, s.Tail);
  }
  TWindow<NP> yw(m), zw(m);
  double check = 0;
  auto run = [&](int64_t k1, int64_t k0, double* buf) {
    for (int64_t k = k1; k >= k0; --k) {
      double& slot = buf[k - k0];
      const double y = slot;
      const double z = Step<NP>(y, yw, zw, A0, a, b, m);
      slot = z;
      check += z - z;
      yw.Push(y);
      zw.Push(z);
    }
  };
  run(s.T, s.C + 1, s.Tail);
  run(s.C, s.B, s.Mid);
  run(s.B - 1, 1, s.Head);
  return check != 0;
}

// The largest |x[i]|, i < n (a NaN skipped), four values a step.
double LargestMagnitude(const double* x, int32_t n) {
  int32_t i = 0;
  double big = 0;
#if defined(__x86_64__) || defined(__i386__)
  const __m128d sign = _mm_set1_pd(-0.0);
  __m128d a = _mm_setzero_pd(), b = a;
  for (; i + 4 <= n; i += 4) {
    // max(v, m) is m where v is a NaN
    a = _mm_max_pd(_mm_andnot_pd(sign, _mm_loadu_pd(x + i)), a);
    b = _mm_max_pd(_mm_andnot_pd(sign, _mm_loadu_pd(x + i + 2)), b);
  }
  a = _mm_max_pd(a, b);
  big = std::max(_mm_cvtsd_f64(a), _mm_cvtsd_f64(_mm_unpackhi_pd(a, a)));
#endif
  for (; i < n; ++i) {
    const double v = std::fabs(x[i]);
    big = v > big ? v : big;
  }
  return big;
}

}  // namespace

void ChebychevFilter(const TVector* SourceVec, int32_t FirstElem, int32_t LastElem, TVector* DestVec, double A0,
                     const TMatrix* Coeffs) {
  detail::Entry(detail::Math2NoMemory("ChebychevFilter"), [&] {
    if (SourceVec == nullptr || DestVec == nullptr || Coeffs == nullptr || LastElem < 1) return;
    const int32_t n = SourceVec->NrOfElem(), dn = DestVec->NrOfElem();
    const int64_t last = std::min(LastElem, std::max(n, dn));
    const int64_t e0 = std::max(FirstElem, 1), e1 = std::min<int64_t>(last, dn);
    if (e0 > e1) return;
    const int32_t np = Coeffs->NrOfRows();
    const int64_t off = np + 1;
    std::vector<double> a(static_cast<size_t>(np) + 1), b(static_cast<size_t>(np) + 1);
    for (int32_t r = 1; r <= np; ++r) {
      a[r] = Coeffs->GetVal(1, r);
      b[r] = Coeffs->GetVal(2, r);
    }
    // Pass samples e0 + off .. e1 + off become the outputs DestVec[e0..e1].
    TPassSlots s;
    s.T = last + 2 * off;
    s.B = e0 + off;
    s.C = e1 + off;
    std::vector<double> head(static_cast<size_t>(s.B - 1)), tail(static_cast<size_t>(s.T - s.C));
    s.Head = head.data();
    s.Tail = tail.data();
    s.Mid = DestVec->Data() + (e0 - 1);
    const double* xs = SourceVec->Data();
    // Samples near +-DBL_MAX would overflow the recursion's sums: such a
    // signal is filtered times 2^-64 (exact) and the outputs scaled back.
    // A call in place writes over its source, which is looked at first;
    // otherwise a filter whose outputs are not all finite is run again so.
    std::vector<double> scaled;
    const auto scale = [&] {
      scaled.assign(xs, xs + n);
      for (double& v : scaled) v *= 0x1p-64;
      xs = scaled.data();
    };
    const auto filter = [&] {
      switch (np) {
        case 2: return ZeroPhase<2>(xs, n, off, s, A0, a.data(), b.data(), np);
        case 4: return ZeroPhase<4>(xs, n, off, s, A0, a.data(), b.data(), np);
        case 6: return ZeroPhase<6>(xs, n, off, s, A0, a.data(), b.data(), np);
        case 8: return ZeroPhase<8>(xs, n, off, s, A0, a.data(), b.data(), np);
        default: return ZeroPhase<0>(xs, n, off, s, A0, a.data(), b.data(), np);
      }
    };
    const bool inPlace = SourceVec == DestVec;
    if (inPlace && LargestMagnitude(xs, n) > 0x1p959) scale();
    if (filter() && !inPlace && LargestMagnitude(xs, n) > 0x1p959) {
      scale();
      filter();
    }
    if (!scaled.empty())
      for (int64_t e = 0; e <= e1 - e0; ++e) s.Mid[e] *= 0x1p64;
    DestVec->SetIsEmpty(false);
    DestVec->Changed();
  });
}

// ---- synthetic signals ----------------------------------------------------------------------

int32_t CreateGaussianPeaks(const TPeakParamsList& Peaks, TDoubleArray& Curve) {
  return detail::Entry(detail::Math2NoMemory("CreateGaussianPeaks"), [&]() -> int32_t {
    if (Curve.size() < 3) return -2;
    if (Peaks.empty()) return -1;
    for (size_t i = 1; i <= Curve.size(); ++i) {
      double s = 0;
      for (const auto& p : Peaks) {
        const double u = (static_cast<double>(i) - p[0]) / p[1];
        s += p[2] * std::exp(-u * u);
      }
      Curve[i - 1] = s;
    }
    return 0;
  });
}

int32_t CreateSigmoidArray(TDoubleArray& Curve, double Steepness, double Offset, double Height, int32_t Centre) {
  return detail::Entry(detail::Math2NoMemory("CreateSigmoidArray"), [&]() -> int32_t {
    if (Curve.size() < 3) return -1;
    for (size_t i = 1; i <= Curve.size(); ++i)
      Curve[i - 1] = Offset + Height / (1 + std::exp(-Steepness * (static_cast<double>(i) - Centre)));
    return 0;
  });
}

}  // namespace qel
