// Kernel convolution and matrix utilities: correlation with a square kernel,
// edge kernels, a 2-D Gaussian, the pseudo-inverse, the Mahalanobis distance,
// bitmap correlation and a parenthesis check. Part of Qel_math2.h, whose
// opening block gives the accuracy, the failure values and the threads of the
// filters and convolutions; the section below describes its own routines.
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

// ---- kernel convolution and matrix utilities ----------------------------------------

// The channel CalcImgCorrelation compares.
enum TImgCompareMode : uint8_t {
  icmRed,
  icmBlue,
  icmGreen,
  icmHue,
  icmLightness,
  icmSaturation,
  icmGrayValues
};

// A 3 x 3 kernel as K[p][q]: p the first array index (x), q the second (y).
using TKernel3x3 = std::array<std::array<double, 3>, 3>;

// The eight compass and the eight Kirsch kernels, direction 0..7.
extern const std::array<TKernel3x3, 8> CompassKernels;
extern const std::array<TKernel3x3, 8> KirschKernels;

// Result[x][y] := sum over p, q = 0..K-1 of Data[x + p - h][y + q - h] *
// Kernel[p][q] (h = K div 2; unmirrored, a correlation), every data index
// clamped into the data, so border values repeat.  Result gets Data's shape;
// a column shorter than the others (ragged Data) is clamped to its own
// length, and an empty column reads as 0.  Feedback, when assigned, gets
// (nullptr, counter / step) whenever the counter of interior cells reaches a
// multiple of step = max(1, (nx - K) (ny - K) div 100).  Returns 0, or -1
// when a kernel row does not hold K elements, -2 when K is even, -3 when
// K < 3 (the last failing test wins; K = 0 gives -3); Result is untouched
// then.  Rows are computed with AVX2 where the processor has it.
int32_t KernelConvolve(const TDouble2DArray& Kernel, const TDouble2DArray& Data, TDouble2DArray& Result,
                       const TOnPercentDoneEvent& Feedback);
// KernelConvolve with the kernel of Direction; -1 for a direction outside
// 0..7.
int32_t ApplyCompassKernel(int32_t Direction, const TDouble2DArray& Data, TDouble2DArray& Result,
                           const TOnPercentDoneEvent& Feedback);
int32_t ApplyKirschKernel(int32_t Direction, const TDouble2DArray& Data, TDouble2DArray& Result,
                          const TOnPercentDoneEvent& Feedback);

// Kernel[i - 1][j - 1] := Amplitude exp(-((i - CentreX)^2 + (j - CentreY)^2) /
// Sigma^2) over the array as it is (centres count from 1; each row up to its
// own length).  0, or -1 for Sigma <= 0 (or NaN), -2 (winning) when Kernel
// has fewer than 2 rows or its first row fewer than 2 elements; nothing is
// written then.
int32_t Gauss2D(int32_t CentreX, int32_t CentreY, double Sigma, double Amplitude, TDouble2DArray& Kernel);

// The Moore-Penrose pseudo-inverse of Mat (m rows, n columns) into PInv (n
// rows, m columns): V diag(1/w) U^T from SVDecompose, singular values with
// |w| <= Tolerance counting as 0.  Tolerance 0 (also a negative or NaN one)
// means max(m, n) w_max 1.2e-16.  False, with PInv untouched, when a matrix
// is absent or the decomposition fails (a non-finite element, no
// convergence, AbortMathProc).
bool PseudoInverse(const TMatrix* Mat, TMatrix* PInv, double Tolerance);

// sqrt(sum_i (x_i - y_i) sum_j InvCov(j, i) (x_j - y_j)).  EQELVectorError, in
// this order: "MahalanobisDistance: vector or matrix is undefined" (an
// argument absent), "MahalanobisDistance: dimensions of vectors do not match",
// "MahalanobisDistance: inverse covariance matrix is not quadratric",
// "MahalanobisDistance: dimension of vectors and inverse covariance matrix do
// not match", and "MahalanobisDistance: the inverse covariance matrix must be
// symmetric and positive definite" when the squared distance is negative.
double MahalanobisDistance(const TVector* x, const TVector* y, const TMatrix* InvCov);

// Pearson's correlation of the channel Mode of the pixels of Area1 in Img1
// and Area2 in Img2 (both rectangles with inclusive ends, the pixel (X, Y) of
// Area1 paired with (X + Area2.Left - Area1.Left, Y + Area2.Top - Area1.Top));
// 0 for fewer than 3 pixels or without spread.  Hue, saturation and
// intensity come from RGBtoHSI, grey from RGBtoGray.  EQELMath2Error "image
// ranges to compare are not of equal size" when the widths (Right - Left) or
// heights (Bottom - Top) differ, and "image ranges exceed the bitmap" when a
// non-empty area is not inside its bitmap (or the bitmap is absent).
double CalcImgCorrelation(const TBitmap* Img1, const TBitmap* Img2, const TRect& Area1, const TRect& Area2,
                          TImgCompareMode Mode);

// The parenthesis balance of Exp: the number of unclosed "(" (0 when
// balanced), or -i when a ")" at byte position i (1-based) closes nothing.
int32_t CheckParanthInExp(std::string_view Exp);

}  // namespace qel
