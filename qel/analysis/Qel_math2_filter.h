// Smoothing and digital filters: moving windows, Savitzky-Golay, windowed-sinc
// kernels, recursive Chebyshev and Butterworth filters, peak and sigmoid
// generators. Part of Qel_math2.h, whose opening block gives the accuracy, the
// failure values and the threads of the filters and convolutions; the section
// below describes its own routines.
// Threads: see the section below; Qel_math2.h for the unit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/platform/Types.h"
#include "qel/analysis/Qel_math2_error.h"

namespace qel {

class TBitmap;

// ---- smoothing and digital filters --------------------------------------------------

// The Savitzky-Golay tables of the quadratic fit, row r - 1 for the window
// 2 m + 1 with m = r + 1 (windows 5, 7, ..., 25): entry 0 the normaliser N,
// entry 1 + i (i = 0..m) the coefficient of the sample at distance i from the
// centre, the rest 0.  GolayPoly smooths, Golay2ndDeriv gives the second
// derivative per squared sample spacing.
using TGolayTable = std::array<std::array<int32_t, 14>, 11>;
extern const TGolayTable GolayPoly;
extern const TGolayTable Golay2ndDeriv;

// One Gaussian peak: position (samples, from 1), width, amplitude.
using TGaussPeakParams = std::array<double, 3>;
using TPeakParamsList = std::vector<TGaussPeakParams>;

// The moving-window family.  FirstElem and LastElem are clamped to the
// elements of SourceVec and exchanged when reversed (lo <= hi); with h =
// WinLen div 2 and L = hi - lo + 1, DestVec[e - lo + 1] := the value at e for
// e = lo + h .. hi - h, then DestVec[1..h] := DestVec[h + 1] and
// DestVec[L - h + 1 .. L] := DestVec[L - h].  DestVec is not resized (values
// beyond its count are dropped), may be SourceVec itself, and fires OnChange
// once.  EQELMath2Error, tested in this order, with the routine's texts:
// SourceVec or DestVec absent; hi - lo < WinLen; window outside the limits
// (3 and up for the first three, 5..25 for the last three); WinLen even.
//   MovingAverageSmooth    the mean of the window (from 16 samples on a
//                          sliding sum, summed afresh every 256 steps)
//   WeightedAverageSmooth  triangular weights h + 1 - |i|, divided by
//                          (WinLen + 1)^2 / 4 (long windows slide like
//                          the average)
//   MovingMedianSmooth     the median of the window (NaN ranks above every
//                          number), kept in a sliding sorted window
//   PolynomialSmooth       GolayPoly; SecondDeriv Golay2ndDeriv
//   FirstDeriv             sum i x_(e+i) / (h (h + 1) (2 h + 1) / 3)
void MovingAverageSmooth(const TVector* SourceVec, int32_t FirstElem, int32_t LastElem, TVector* DestVec,
                         int32_t WinLen);
void WeightedAverageSmooth(const TVector* SourceVec, int32_t FirstElem, int32_t LastElem, TVector* DestVec,
                           int32_t WinLen);
void MovingMedianSmooth(const TVector* SourceVec, int32_t FirstElem, int32_t LastElem, TVector* DestVec,
                        int32_t WinLen);
void PolynomialSmooth(const TVector* SourceVec, int32_t FirstElem, int32_t LastElem, TVector* DestVec,
                      int32_t WinLen);
void FirstDeriv(const TVector* SourceVec, int32_t FirstElem, int32_t LastElem, TVector* DestVec, int32_t WinLen);
void SecondDeriv(const TVector* SourceVec, int32_t FirstElem, int32_t LastElem, TVector* DestVec, int32_t WinLen);

// Windowed-sinc kernels of KernelLen elements, centre M = KernelLen div 2 + 1
// (1-based; array index KernelLen div 2).  Freq (cycles per sample) is
// limited to 0..0.5.  Window 1 Hamming, 2 Blackman, anything else none.  The
// low-pass kernel is scaled to sum 1 (unless its sum is 0); the high-pass
// kernel is the inverted low-pass (negated, 1 added at the centre); band-stop
// = low-pass of the lower + high-pass of the higher frequency; band-pass =
// the inverted band-stop.  KernelLen < 1 leaves the kernel as it is.
void CalcSincLPKernel(int32_t KernelLen, double Freq, int32_t Window, TVector* Kernel);
void CalcSincLPKernel(int32_t KernelLen, double Freq, int32_t Window, TDoubleArray& Kernel);
void CalcSincHPKernel(int32_t KernelLen, double Freq, int32_t Window, TVector* Kernel);
void CalcSincHPKernel(int32_t KernelLen, double Freq, int32_t Window, TDoubleArray& Kernel);
void CalcSincBSKernel(int32_t KernelLen, double Freq1, double Freq2, int32_t Window, TVector* Kernel);
void CalcSincBSKernel(int32_t KernelLen, double Freq1, double Freq2, int32_t Window, TDoubleArray& Kernel);
void CalcSincBPKernel(int32_t KernelLen, double Freq1, double Freq2, int32_t Window, TVector* Kernel);
void CalcSincBPKernel(int32_t KernelLen, double Freq1, double Freq2, int32_t Window, TDoubleArray& Kernel);

// DestVec (resized to SourceVec's count) [b - lo + 1] := sum_j=1..K
// x_clamp(b + j - 1 - K div 2) kernel_j for b = lo..hi, the index clamped to
// lo..hi.  lo, hi as for the smoothers.  DestVec may be SourceVec; OnChange
// fires once.  EQELMath2Error "MovingKernelfilter: SourceVec, DestVec and/or
// FilterKernel is undefined" and "MovingKernelfilter: specified range for
// smoothing is smaller than the length of the kernel" (hi - lo < K).
void MovingKernelFilter(const TVector* SourceVec, int32_t FirstElem, int32_t LastElem, TVector* DestVec,
                        const TVector* FilterKernel);

// Designs a Chebyshev low-pass or high-pass filter of NPoles poles (Ripple
// in percent, 0 gives Butterworth; CutOff the -3 dB frequency in cycles per
// sample), unit gain at 0 Hz (low-pass) or at 0.5 (high-pass).  A0 receives
// the coefficient of the current input, Coeffs (resized to 2 x NPoles)
// a_1..a_NP in column 1 and the feedback coefficients b_1..b_NP in column 2:
// y_n = A0 x_n + sum_r (a_r x_(n-r) + b_r y_(n-r)).  EQELMath2Error, in this
// order: "CalcChebFilterCoeffs: NPoles must be even", "CalcChebFilterCoeffs:
// NPoles must be between 2 and 20", "CalcChebFilterCoeffs: invalid Ripple
// value" (outside 0..29), "CalcChebFilterCoeffs: invalid cutoff frequency"
// (outside the open interval 0..0.5, where the gain is 0 / 0).  Without
// Coeffs only A0 is set.
void CalcChebFilterCoeffs(int32_t NPoles, bool HighPass, double CutOff, double Ripple, double& A0, TMatrix* Coeffs);

// Zero-phase filtering with the design of CalcChebFilterCoeffs (np = rows of
// Coeffs, off = np + 1): the recursion runs forward over x delayed by off
// samples (elements 1..LastElem + off of SourceVec, those beyond the vector
// read as 0), over LastElem + 2 off samples from rest, then backward over
// the result from rest at its end; DestVec[e] := the backward output at e +
// off for e = FirstElem..LastElem (absolute element numbers; DestVec is not
// resized, elements outside it are dropped, and it may be SourceVec).  Does
// nothing when an argument is absent or LastElem < 1; a LastElem beyond both
// vectors counts as the longer one's count.  OnChange of DestVec fires once.
void ChebychevFilter(const TVector* SourceVec, int32_t FirstElem, int32_t LastElem, TVector* DestVec, double A0,
                     const TMatrix* Coeffs);

// Curve[i - 1] := sum over the peaks of amplitude exp(-((i - position) /
// width)^2), i = 1..length.  0, or -2 for fewer than 3 elements, else -1 for
// no peaks (nothing written then).
int32_t CreateGaussianPeaks(const TPeakParamsList& Peaks, TDoubleArray& Curve);
// Curve[i - 1] := Offset + Height / (1 + exp(-Steepness (i - Centre))),
// i = 1..length.  0, or -1 for fewer than 3 elements (nothing written).
int32_t CreateSigmoidArray(TDoubleArray& Curve, double Steepness, double Offset, double Height, int32_t Centre);

}  // namespace qel
