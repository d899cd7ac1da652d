// Curve fitting (TCurveFit). Part of Qel_math2.h, whose opening block gives
// the accuracy, the failure values and the threads of the filters and
// convolutions; the section below describes its own routines.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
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

// ---- curve fitting ------------------------------------------------------------------

class TStringList;

// Conditions met by some entered pair (bits of TCurveFit's error indicator):
// x <= 0, y <= 0, x near zero (|x| <= 1e-30), y near zero.
enum TCurveFitError : uint8_t { cfeXLE0, cfeYLE0, cfeXEQ0, cfeYEQ0 };
using TCurveFitErrors = uint8_t;  // bit k set: condition k met

// TCurveFit: an accumulator of x/y pairs.  Every pair updates the running
// means and centred sums of squares and products of x and y (the updating
// form of Welford and Chan, in long double, on deviations from the first
// pair), the extremes and the error indicator, and is stored.  The
// differences x - y keep moments of their own, of each difference held
// exactly as two doubles (x - y and its rounding error; the values halved
// once one lies beyond 2^1022, so that no difference overflows): paired
// samples, whose spread var x + var y - 2 cov would lose to cancellation,
// and samples at different offsets or near +-DBL_MAX alike, never x - y
// rounded or overflowed in double.  From the
// running sums: means, standard deviations, correlation, the line and the
// regression analysis of variance; from the stored pairs (two passes,
// centred on the means): parabola, circle and the transformed fits; through
// SVDSolve: polynomials of any order.  Kendall's tau-b and Kruskal's gamma
// come from the counts of concordant and discordant pairs of pairs, found by
// Knight's O(n log n) merge count and cached until the pairs change;
// Spearman's rho from tie-averaged ranks.
//
// Where a routine's meaning is the implementer's, the usual definition holds
// (see each routine): the transformed fits are least-squares lines of the
// linearised model; CubicSpline is the interpolating cubic spline (scipy's
// CubicSpline with bc_type 'natural' or 'clamped'); SmoothedSpline and
// PenalizedCubicSpline are Reinsch's smoothing spline minimising
// p sum w_i (y_i - g(x_i))^2 + (1 - p) int g''(t)^2 dt (scipy's
// make_smoothing_spline with lam = (1 - p) / p); RidgeReg and RidgeRegStd
// are ridge regression without and with standardising; SimPLS is de Jong's
// SIMPLS; VertexCompAnalysis is Nascimento and Bioucas-Dias' VCA.  Every
// FitQual is 1 - SSE / SST: the residual sum of squares over the sum of
// squares of y about its mean (r^2 for the lines), 1 when y has no spread.
//
// Accuracy (measured; references from numpy 1.24 / scipy 1.10 made by
// tests/data/curvefit_ref.py and tests/data/make_statistics_accuracy_
// reference.py): fits and statistics agree with numpy.polyfit and lstsq,
// scipy's linregress, spearmanr, kendalltau, circmean, skew and kurtosis to
// 1e-10 relative on well-conditioned data.  The sums are centred, so an
// offset costs nothing: means, standard deviations, r, the line, the
// analysis of variance and the parabola stay within 1e-13 relative of exact
// values for data around 1e8, 6e6 with sd 0.01 and 1.7e9 with sd 1e-3, and
// scaling the data by 2^k changes no digit where the results are doubles
// (long double holds every sum of squares: 2^600 and 2^-600 are ordinary).
// The statistics of x - y and the analysis of variance stay within 1e-13
// relative of exact values also for two samples at different offsets (6e6
// and 0, +1e300 and -1e300), paired samples whose differences are 1e-3 of
// their spread, and values near +-DBL_MAX (a mean or a sum of squares
// beyond the double range is infinite, as its rounding is); the polynomial
// fits of data times 2^600 or 2^-600 give the coefficients of the plain
// data times the matching powers of two (tests/test_curvefit_accuracy.cpp).
// The transformed fits take ln w and 1/w as deviations from the value c of
// the data nearest its mean (log1p((w - c) / c), (c - w) / (w c)) and fit
// their line (plane) on those: ln x of x near 1.7e9 rounded keeps 4 digits
// of a spread of 0.1, the deviations all of them; the coefficients are
// right to 1e-12 relative at an offset of 1.7e9 in x or in y.
// Conditioning of the polynomial fits: CalcPolyFit gives the coefficients
// of the raw powers of x, but fits in powers of the centred x (x minus its
// mean, over the power of two nearest its spread; x itself first times the
// power of two that brings it near 1, so that no power leaves the double
// range) and expands that polynomial into raw powers in long double: raw
// powers of data at an offset are nearly collinear (x and 1 of x near 1.7e9
// agree to 1e-11), centred ones are not.  The coefficients are those of the
// exact least-squares polynomial to 1e-12 relative at offsets 1e8 to 1e12
// (tests/test_curvefit_accuracy.cpp).  Rounded to doubles they can still
// move a fitted value by eps sum |k_j| |x|^j, far beyond the data's digits
// at an offset (two points at 1.7e9 with y 1 and 3: k0 = -5.9e10, a fitted
// value moves by 1e-5): where that bound passes 2^-26 (1.5e-8) of the
// spread of y (plus 2^-50 of the largest |y|), NearSingular is set, so no
// such fit is reported as fine; FitQual is the least-squares fit's own.
// With an exact polynomial on 200 points, x in [10, 20], fitted values from
// the raw coefficients (evaluated exactly) agree to 2e-15 relative at order
// 4, 2e-14 at order 5, 7e-12 at order 8, 4e-9 at order 12 (NearSingular
// from there on), 2e-6 at order 15.
// CalcCenteredPolyFit scales x - XShift by the spread of x and stays within
// 2e-14 up to order 12; both give the coefficients back without forming
// powers of the scale.
//
// Failure values: the fits set their outputs to 0 and raise EQELMath2Error
// "<routine>: not enough data points" or the texts named below; storage that
// cannot be had raises EQELMath2Error "<routine>: not enough memory" in
// every routine (also in those that return false for a failed fit); pairs
// with a
// coordinate that is not a finite number are refused by EnterStatValue (the
// count stays); ImportASC returns negative codes and then leaves the object
// unchanged.  Values carry the units of the data; angles are in degrees.
//
// Threads: one owner at a time; CalcPolyFit and CalcCenteredPolyFit clear
// the process-wide AbortMathProc and use the progress globals.  The
// accessors and the sums' statistics run without the library's entry, and
// so does EnterStatValue but where it takes storage (a pair costs about as
// much as the entry itself): a thread that is cancelled asynchronously may
// end inside them.
class TCurveFit : public TComponent {
 public:
  explicit TCurveFit(TComponent* AOwner);
  ~TCurveFit() override;

  void Init();
  // Adds a pair and returns the new NumData; a pair with NaN or an infinite
  // coordinate is refused (NumData returned unchanged).  The data matrix
  // grows by 1000 rows, or doubles once that is more.
  int32_t EnterStatValue(double x, double y);
  // Removes pair ix (1..NumData); the sums, the extremes and the error
  // indicator are formed afresh from the remaining pairs (two passes, as
  // exact as for the pairs entered).
  void RemoveStatValue(int32_t ix);
  // Exchanges x and y (with the x and y bits of the error indicator).
  void FlipXY();

  int32_t NumData() const { return FNumData; }
  double MinX() const { return FMinX; }
  double MaxX() const { return FMaxX; }
  double MinY() const { return FMinY; }
  double MaxY() const { return FMaxY; }
  TCurveFitErrors ErrIndic() const { return FErrIndic; }
  bool HasError(TCurveFitError e) const { return (FErrIndic >> e) & 1u; }
  // Pair ix (1..NumData); 0 outside.
  double GetDataX(int32_t ix) const;
  double GetDataY(int32_t ix) const;
  double DataX(int32_t ix) const { return GetDataX(ix); }
  double DataY(int32_t ix) const { return GetDataY(ix); }
  // The stored pairs: x in column 1, y in column 2, rows 1..NumData (rows
  // beyond are spare).
  const TMatrix& Data() const { return *FData; }

  // The means (0 without pairs); the sample standard deviations (divisor
  // n - 1) and Pearson's r, 0 for fewer than 3 pairs: the deviation of two
  // values, |x1 - x2| / sqrt 2, is not given (r of two pairs is +-1).
  double MeanX() const;
  double MeanY() const;
  double MeanDiff() const;
  double StdDevX() const;
  double StdDevY() const;
  double StdDevDiff() const;
  double CorrCoeff() const;
  // Sample skewness and excess kurtosis (TMatrix.SkewKurtSample); 0 for
  // fewer than 4 pairs.
  double SkewnessX() const;
  double SkewnessY() const;
  double KurtosisX() const;
  double KurtosisY() const;
  // Mean of the angles in degrees, 0..360 (0 when the sine and cosine sums
  // are both 0, also without pairs).
  double MeanAngleX() const;
  double MeanAngleY() const;
  double KruskalGamma();
  double SpearmanRankCorr() const;

  // Spline settings; the setters invalidate the matching spline.
  bool SplineNatural1() const { return FNatural1; }
  bool SplineNaturalN() const { return FNaturalN; }
  double SplineDerivY1() const { return FY1Dash; }
  double SplineDerivYN() const { return FYNDash; }
  double SplineSmoothingFactor() const { return FPSplineSmooth; }
  void SetNatural1(bool Value);
  void SetNaturalN(bool Value);
  void SetY1Dash(double Value);
  void SetYNDash(double Value);
  void SetSplineSmoothing(double Value);

  void CalcStatistics(int32_t& NumData, double& MeanX, double& MeanY, double& StdevX, double& StdevY,
                      double& MeanDiff, double& StdevDiff, double& rxy) const;
  // y = k x + d; "CalcLinFit: slope is infinite" when all x are equal.
  void CalcLinFit(double& k, double& d, double& FitQual) const;
  // y = k0 + k1 x + k2 x^2 (zero coefficients for a singular system).
  void CalcParabolFit(double& k0, double& k1, double& k2, double& FitQual) const;
  // y = kArray[0] + sum_j kArray[j] x^j.  False, with nothing changed, when
  // nOrder < 1 or NumData <= nOrder; otherwise the solver's result, false
  // also on an abort set during the call or a coefficient beyond the double
  // range (the outputs are computed in either case).  kArray is enlarged to
  // nOrder + 1 elements when shorter; Alpha gets the nOrder + 1 two-sided t
  // significances (index 0 the constant's; 0 where the design is singular).
  // NearSingular: a singular value of the centred design was cut, or the
  // raw powers' coefficients cannot carry the fit to the data's digits (see
  // the conditioning above).
  bool CalcPolyFit(int32_t nOrder, TDoubleArray& kArray, TDoubleArray& Alpha, double& FitQual, bool& NearSingular);
  bool CalcPolyFit(int32_t nOrder, TDoubleArray& kArray, double& FitQual, bool& NearSingular);
  // y = kArray[0] + sum_j kArray[j] (x - XShift)^j; XShift 0 on entry means
  // the mean of x.
  bool CalcCenteredPolyFit(int32_t nOrder, TDoubleArray& kArray, TDoubleArray& alpha, double& XShift,
                           double& FitQual, bool& NearSingular);
  bool CalcCenteredPolyFit(int32_t nOrder, TDoubleArray& kArray, double& XShift, double& FitQual,
                           bool& NearSingular);
  // x observed, y estimated.  MSE is 0 when dfres <= 0 (F then 1e10), MSR 0
  // when dfreg <= 0 (F then 0).
  void CalcAnovaReg(int32_t NumVars, bool IncludeConst, int32_t& dfreg, int32_t& dfres, int32_t& dftotal,
                    double& SSE, double& SSR, double& SST, double& MSE, double& MSR, double& F) const;
  // The p-value of CalcAnovaReg's F: the upper tail of the F distribution
  // with dfreg and dfres degrees of freedom; -1 when either is not positive.
  double AnovaRegPValue(int32_t NumVars, bool IncludeConst) const;
  // Algebraic (Kasa) circle from the centred pairs; "CalcCircleFit: radius is
  // infinite" for collinear points.
  void CalcCircleFit(double& r, double& dx, double& dy) const;
  // Kendall's tau-b; p its two-sided significance by the normal
  // approximation without tie correction (variance (4N + 10) / (9N(N - 1))).
  // 0 and p = 0 when a variable has no spread or N < 3.
  double KendallsTau(double& p);
  // TMatrix.Percentile and TMatrix.Quartiles of the stored x or y (0, and
  // false with zeros, without pairs).
  double PercentileX(double prob) const;
  double PercentileY(double prob) const;
  bool QuartilesX(double& q1, double& q2, double& q3) const;
  bool QuartilesY(double& q1, double& q2, double& q3) const;

  // The transformed fits: least-squares lines (planes) of the linearised
  // model, from the stored pairs; FitQual is r^2 of that line (R^2 of the
  // plane).  Outputs 0 first; EQELMath2Error
  // "<routine>: not enough data points" (fewer than 2 pairs, 3 for the
  // three-parameter fits), "<routine>: x must be positive", "<routine>: y
  // must be positive", "<routine>: x must not be zero", "<routine>: y must
  // not be zero" when the error indicator shows pairs the model cannot take,
  // "<routine>: singular system" when the linearised x has no spread.
  //   CalcReciLinFit        y = 1 / (k0 + k1 x)                 1/y on x
  //   CalcHyperbolFit       y = k0 + k1 / x                     y on 1/x
  //   CalcReciHyperbolFit   y = x / (k0 x + k1)                 1/y on 1/x
  //   CalcLogFit            y = k0 + k1 ln x                    y on ln x
  //   CalcReciLogFit        y = 1 / (k0 + k1 ln x)              1/y on ln x
  //   CalcPowerFit          y = k0 x^k1                         ln y on ln x
  //   CalcExponentialFit    y = k0 exp(k1 x)                    ln y on x
  //   CalcGaussFit          y = k0 exp(-(x - k1)^2 / (2 k2^2))  ln y on x, x^2
  //                         ("CalcGaussFit: data are not bell-shaped" when
  //                         the x^2 coefficient is not negative)
  //   CalcHoerlFit          y = k0 k1^x x^k2                    ln y on x, ln x
  void CalcReciLinFit(double& k0, double& k1, double& FitQual) const;
  void CalcHyperbolFit(double& k0, double& k1, double& FitQual) const;
  void CalcReciHyperbolFit(double& k0, double& k1, double& FitQual) const;
  void CalcLogFit(double& k0, double& k1, double& FitQual) const;
  void CalcReciLogFit(double& k0, double& k1, double& FitQual) const;
  void CalcPowerFit(double& k0, double& k1, double& FitQual) const;
  void CalcExponentialFit(double& k0, double& k1, double& FitQual) const;
  void CalcGaussFit(double& k0, double& k1, double& k2, double& FitQual) const;
  void CalcHoerlFit(double& k0, double& k1, double& k2, double& FitQual) const;

  // The interpolating cubic spline through the pairs sorted by x (pairs of
  // equal x count once, with their mean y) at x: natural ends, or the end
  // slopes SplineDerivY1 / SplineDerivYN where SplineNatural1 / N is false;
  // outside the data the end pieces go on.  0 without pairs; the (mean) y
  // when all x are equal.
  double CubicSpline(double x);
  // The smoothing spline of PenalizedCubicSpline (pairs of equal x merged
  // into one knot weighted by their count; smoothing factor
  // SplineSmoothingFactor, clamped to 0..1) at x; beyond the data it goes on
  // as a straight line.  FitQual is 1 - residual / total sum of squares of
  // the smoothed values against the pairs.  valid false (result 0, FitQual 0) with fewer than 3
  // distinct x.
  double SmoothedSpline(double x, double& FitQual, bool& valid);

  // ASC text file of the pairs (CR LF lines; Precision decimals, -2 for
  // scientific notation).  '' on success, else the text of the error raised
  // while creating the file.
  std::string ExportAsASC(const std::string& FName, const std::string& Comment, int32_t Precision) const;
  // 0 on success; -1..-4 the header reader's codes 255..252, -5 a row
  // attribute that is no number, -6 a value that is missing or not a finite
  // number, -7 nominal variables, -8 the file cannot be read; EQELMath2Error
  // "TCurveFit.ImportASC: number of columns must be 2 (is actually <n>)."
  // Nothing is allocated beyond what the file's bytes can hold, and on
  // failure the object is unchanged.
  int32_t ImportASC(const std::string& FName);

 private:
  void Invalidate() { FSplineValid = FPenSplineValid = FKendallValid = false; }
  // The running sums, extremes and error indicator of the stored pairs.
  void Rebuild();
  void BasicRankCounts();
  double CalcMeanDegrees(int32_t Col) const;
  void SortedDistinct();
  bool PrepareSmoothing();
  void CheckTransformed(const char* Name, int32_t MinN, uint8_t Forbidden) const;
  bool PolyFit(bool Centered, int32_t nOrder, TDoubleArray& kArray, TDoubleArray* Alpha, double& XShift,
               double& FitQual, bool& NearSingular);

  // The centred sums of x and y and of x - y (defined with the library's
  // statistics).
  struct TRunningSums;
  std::unique_ptr<TRunningSums> FSums;
  int32_t FNumData = 0;
  double FMinX = 0, FMaxX = 0, FMinY = 0, FMaxY = 0;
  bool FNatural1 = true, FNaturalN = true;
  double FY1Dash = 0, FYNDash = 0;
  TCurveFitErrors FErrIndic = 0;
  std::unique_ptr<TMatrix> FData;
  // Spline caches: the distinct sorted x with their (mean) y, the second
  // derivatives of the cubic spline; the smoothed values and the second
  // derivatives of the smoothing spline.
  std::vector<double> SplSortedX, SplSortedY, Spl2Deriv, FPenA, FPen2Deriv;
  bool FSplineValid = false;
  double FPSplineSmooth = 0.5;
  double FPSplineFQ = 0;
  bool FPenSplineValid = false;
  bool FKendallValid = false;
  // Counts of pairs of pairs (64-bit: 10^5 pairs already give 5e9).
  int64_t FKendallConcord = 0, FKendallDiscord = 0, FKendallTies1 = 0, FKendallTies2 = 0;
};

// The least-squares line y = k x + d through the pairs (x[i], y[i]) (as many
// as the shorter span holds) and FitQual its r^2, from the centred sums of
// TCurveFit's line fit in two passes (right to rounding at any offset and
// scale), without storing the pairs.  False, with the outputs 0, for fewer
// than 2 pairs, x without spread or a value that is not finite.
bool LinearFit(std::span<const double> x, std::span<const double> y, double& k, double& d, double& FitQual);

// Reinsch's smoothing spline through (x_i, y_i) with weights w_i for i =
// FirstIx..LastIx (0-based; x strictly increasing there): minimises
// Smooth sum w_i (y_i - g(x_i))^2 + (1 - Smooth) int g''(t)^2 dt with Smooth
// clamped to 0..1 (1 interpolates, 0 gives the weighted least-squares line).
// Outputs at each knot i of the range: a_i = g(x_i), b_i = g'(x_i), c_i =
// g''(x_i) / 2 and d_i = g'''(x) / 6 on [x_i, x_i+1] (0 at the last knot),
// so g(t) = a_i + b_i h + c_i h^2 + d_i h^3 with h = t - x_i.
// EQELMath2Error "PenalizedCubicSpline: invalid range" (range outside an
// array or fewer than 3 knots), "PenalizedCubicSpline: x must increase",
// "PenalizedCubicSpline: weights must be positive".
void PenalizedCubicSpline(int32_t FirstIx, int32_t LastIx, double Smooth, std::span<const double> x,
                          std::span<const double> y, std::span<const double> w, std::span<double> a,
                          std::span<double> b, std::span<double> c, std::span<double> d);

// Singular value decomposition with the values sorted descending: A (m x n)
// is replaced by U, V (resized to n x n) and W (resized to n) receive V and
// the singular values, the columns of U and V permuted alike.
// EQELMath2Error "SingValDecomp: decomposition failed" (an element that is
// not a number, no convergence, abort) and "SingValDecomp: matrix is
// undefined".
void SingValDecomp(TMatrix* A, TMatrix* V, TVector* W);
// The back substitution for a decomposition of SingValDecomp: x (resized to
// n) := V diag(1/W) U^T b, values of W below 1e-14 max W left out; StdErr
// (may be nullptr, resized to n) as in SVDSolve.  EQELMath2Error
// "SingValEquSolve: dimensions do not match".
void SingValEquSolve(const TMatrix* U, const TMatrix* V, const TVector* W, const TVector* b, TVector* x,
                     TVector* StdErr);
// Multiple linear regression Y ~ X B by SVDSolve (X is not changed; give it a
// column of ones for a constant).  B (resized to the columns of X) receives
// the coefficients of least norm, StdErr (may be nullptr, resized likewise)
// their standard errors: the residual standard deviation with m - n degrees of
// freedom times the factors of SVDSolve (0 when m <= n); the residuals are
// those of the system SVDSolve solves, each column of X and Y scaled by its
// power of two, so 2^k X against 2^k Y gives X's B and StdErr to the last
// bit wherever 2^k X and 2^k Y are exact, subnormal numbers included.  With
// a constant column (all elements one number other than 0) the other
// columns and Y are centred on their means and solved, and the constant is
// Y's mean minus sum_j mean_j b_j of the coefficients as rounded, shared
// by the constant columns as b c_j / sum c^2: raw columns at an offset
// agree with the constant to many digits, which a raw solve loses
// (condition times eps, 1e-5 relative at 1.7e9).  Its coefficients are then
// right to a few ulps at offsets 1e8 to 1e12 and scales 2^+-600 (2^k Y and
// the non-constant columns times 2^k give the same slopes and 2^k times the
// constant to the bit), fitted values from them within eps sum |b_j x_j|;
// the constant's standard error is the residual standard deviation times
// sqrt(1/m + mean^T (Z^T Z)^+ mean), Z the centred columns, and the least
// norm is that of the centred columns' coefficients (the constant then
// follows).  NearSingular is true when columns are (nearly) dependent (for
// a constant column: the centred columns, or a second constant column) or
// the fit failed.  False, with B and StdErr untouched,
// when the fit failed: an argument absent, Y not of X's row count, a value
// that is not a number, no convergence, abort, or a coefficient or standard
// error beyond the double range.  Memory shortage raises EQELMath2Error
// "MultiLinReg: not enough memory" (B and StdErr untouched).
bool MultiLinReg(const TMatrix* X, const TVector* Y, TVector* B, TVector* StdErr, bool& NearSingular);
// Ridge regression: B (resized to n) minimises ||Y - X B||^2 + Lambda ||B||^2
// (no intercept, no scaling; a negative Lambda counts as 0), solved through
// the singular values of X; with a constant column, on the centred other
// columns (the constant's penalty row, of the offset's size, reflected onto
// one column that the equilibrated solver takes at its own scale), so that
// data at an offset keeps its digits: B and the fitted values right to
// 1e-12 relative at 1.7e9, the constant within what the rounding of the
// slopes moves it.  Fitted (may be nullptr, resized to m) receives
// X B.  False, with nothing written, as for MultiLinReg; NearSingular as
// there for Lambda = 0.
bool RidgeReg(const TMatrix* X, const TVector* Y, double Lambda, TVector* B, TVector* Fitted, bool& NearSingular);
// Ridge regression on standardised columns (mean 0, standard deviation 1
// with divisor m - 1; constant columns get coefficient 0) and centred Y,
// the penalty Lambda ||B_std||^2 applying to the standardised coefficients;
// the result in original units: Y ~ Intercept + X B.  B (resized to n);
// Intercept, Means and StdDevs may be nullptr (Intercept resized to 1; the
// others to n).  False as RidgeReg, also for fewer than 2 rows.
bool RidgeRegStd(const TMatrix* X, const TVector* Y, double Lambda, TVector* B, TVector* Intercept,
                 TVector* Means, TVector* StdDevs, bool& NearSingular);
// SIMPLS (de Jong 1993) of X (m x p) and Y (m x q) with NumComp components
// (limited to 1..min(m - 1, p)) on centred columns, standardised too (divisor
// m - 1) with Scale.  Outputs (each may be nullptr; resized): the weights R
// (p x a), X scores T (m x a, unit length), X loadings P (p x a), Y loadings
// Q (q x a), Y scores U (m x a), the orthonormal basis V (p x a) of the
// loadings, XMeans (p) and YMeans (q), and the coefficients B = R Q^T (p x
// q) for the centred (scaled) data.  Components after the data are
// exhausted stay 0.  EQELMath2Error "SimPLS: matrix is undefined", "SimPLS:
// dimensions do not match" (fewer than 2 rows, or Y's rows differ),
// "SimPLS: decomposition failed" (no convergence, abort; nothing written).
void SimPLS(const TMatrix* X, const TMatrix* Y, int32_t NumComp, bool Scale, TMatrix* R, TMatrix* T, TMatrix* P,
            TMatrix* Q, TMatrix* U, TMatrix* V, TVector* XMeans, TVector* YMeans, TMatrix* B);
// Vertex component analysis (Nascimento and Bioucas-Dias 2005): the
// NumEndMembers rows of Data (N observations x L channels) that span the
// simplex of the data.  HighSNR: projective projection onto the p leading
// eigenvectors of R R^T / N; otherwise onto the p - 1 leading principal
// components plus a constant.  The directions are drawn by GRandom (the
// run-time generator: reproducible after RandSeed).  Outputs (each may be
// nullptr; resized): EndMembers (L x p, column k the k-th end member in the
// data space), Indices (p row numbers of Data, 1-based) and Projected (p x
// N, the projected data).  EQELMath2Error "VertexCompAnalysis: matrix is
// undefined", "VertexCompAnalysis: invalid number of end members" (p < 1 or
// p > min(N, L)), "VertexCompAnalysis: decomposition failed" (no
// convergence, abort; nothing written).
void VertexCompAnalysis(const TMatrix* Data, int32_t NumEndMembers, bool HighSNR, TMatrix* EndMembers,
                        TIntVector* Indices, TMatrix* Projected);
// The variable names of a formula such as "y = a + b*x1 + c*ln(x2)": every
// identifier (a letter or '_', then letters, digits or '_'; not a part of
// a number such as 1e5) that is not followed by '(' (function names), in
// order of first appearance and without repeats, into Names (cleared
// first).  Nothing when Names is absent.
void ExtractVarNames(std::string_view Expression, TStringList* Names);

}  // namespace qel
