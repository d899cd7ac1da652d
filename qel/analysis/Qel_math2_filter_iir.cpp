// Chebyshev and Butterworth recursive filters (design by the pole-pair
// cascade, zero-phase application) and the synthetic signal generators.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "qel/analysis/Qel_math2.h"

namespace qel {

void CalcChebFilterCoeffs(int32_t NPoles, bool HighPass, double CutOff, double Ripple, double& A0, TMatrix* Coeffs) {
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
    const double K = HighPass ? -std::cos(W / 2 + 0.5) / std::cos(W / 2 - 0.5) : std::sin(0.5 - W / 2) / std::sin(0.5 + W / 2);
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
}

namespace {

// One pass of the recursion out[e] = A0 in[e] + sum_r (a_r in[e - r] +
// b_r out[e - r]) over n samples; in and out hold np readable places before
// index 0 (zeros for a start from rest).  NP > 0 fixes the order at compile
// time; the feedback term of the previous output is added last, so that one
// product and one sum lie on the loop-carried path.
template <int NP>
void Recurse(const double* in, double* out, int64_t n, double A0, const double* a, const double* b, int32_t np) {
  const int32_t m = NP > 0 ? NP : np;
  for (int64_t e = 0; e < n; ++e) {
    double s = A0 * in[e];
    for (int32_t r = 1; r <= m; ++r) s += a[r] * in[e - r];
    for (int32_t r = m; r >= 2; --r) s += b[r] * out[e - r];
    out[e] = s + b[1] * out[e - 1];
  }
}

void RunRecursion(const double* in, double* out, int64_t n, double A0, const double* a, const double* b, int32_t np) {
  switch (np) {
    case 2: return Recurse<2>(in, out, n, A0, a, b, np);
    case 4: return Recurse<4>(in, out, n, A0, a, b, np);
    case 6: return Recurse<6>(in, out, n, A0, a, b, np);
    case 8: return Recurse<8>(in, out, n, A0, a, b, np);
    default: return Recurse<0>(in, out, n, A0, a, b, np);
  }
}

}  // namespace

void ChebychevFilter(const TVector* SourceVec, int32_t FirstElem, int32_t LastElem, TVector* DestVec, double A0,
                     const TMatrix* Coeffs) {
  if (SourceVec == nullptr || DestVec == nullptr || Coeffs == nullptr || LastElem < 1) return;
  const int32_t n = SourceVec->NrOfElem(), dn = DestVec->NrOfElem();
  const int64_t last = std::min(LastElem, std::max(n, dn));
  const int32_t np = Coeffs->NrOfRows();
  const int64_t off = np + 1;
  const int64_t T = last + 2 * off;  // samples of each pass
  std::vector<double> a(static_cast<size_t>(np) + 1), b(static_cast<size_t>(np) + 1);
  for (int32_t r = 1; r <= np; ++r) {
    a[r] = Coeffs->GetVal(1, r);
    b[r] = Coeffs->GetVal(2, r);
  }

  // Forward over the source delayed by off samples: work[np + e - 1] holds
  // sample e (1-based) of the pass, with np zeros before it.
  std::vector<double> in(static_cast<size_t>(np + T), 0.0);
  const int64_t copied = std::min<int64_t>(n, last + off);
  std::copy_n(SourceVec->Data(), copied, in.begin() + np + off);
  std::vector<double> y(static_cast<size_t>(np + T), 0.0);
  RunRecursion(in.data() + np, y.data() + np, T, A0, a.data(), b.data(), np);

  // Backward: the same recursion over the reversed forward output.
  std::reverse(y.begin() + np, y.end());
  std::fill(in.begin(), in.end(), 0.0);
  RunRecursion(y.data() + np, in.data() + np, T, A0, a.data(), b.data(), np);
  // in[np + T - e] now holds the backward output at sample e.

  const int64_t e0 = std::max(FirstElem, 1), e1 = std::min<int64_t>(last, dn);
  if (e0 > e1) return;
  double* dest = DestVec->Data();
  for (int64_t e = e0; e <= e1; ++e) dest[e - 1] = in[static_cast<size_t>(np + T - (e + off))];
  DestVec->SetIsEmpty(false);
  DestVec->Changed();
}

// ---- synthetic signals ----------------------------------------------------------------------

int32_t CreateGaussianPeaks(const TPeakParamsList& Peaks, TDoubleArray& Curve) {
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
}

int32_t CreateSigmoidArray(TDoubleArray& Curve, double Steepness, double Offset, double Height, int32_t Centre) {
  if (Curve.size() < 3) return -1;
  for (size_t i = 1; i <= Curve.size(); ++i)
    Curve[i - 1] = Offset + Height / (1 + std::exp(-Steepness * (static_cast<double>(i) - Centre)));
  return 0;
}

}  // namespace qel
