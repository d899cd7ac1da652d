// TCurveFit's cubic and smoothing splines, Reinsch's penalised spline, the
// ASC file of the pairs and the variable names of a formula.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/detail/Math2Entry.h"
#include "qel/core/Qel_filesys.h"
#include "qel/core/Qel_stringl.h"
#include "qel/numerics/detail/AscFile.h"
#include "qel/numerics/detail/Moments.h"
#include "qel/platform/StringList.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

namespace qel {

// ---- splines ----

// The distinct x in ascending order with the mean y of their pairs;
// Spl2Deriv keeps their multiplicities until the spline replaces them.
void TCurveFit::SortedDistinct() {
  const int32_t n = FNumData;
  const double* xs = FData->Column(1).data();
  const double* ys = FData->Column(2).data();
  std::vector<int32_t> ix(static_cast<size_t>(n));
  std::iota(ix.begin(), ix.end(), 0);
  // Sorting indices rather than the values keeps each y reachable from its x, since the two
  // columns stay in their own order.
  std::sort(ix.begin(), ix.end(), [xs](int32_t a, int32_t b) { return xs[a] < xs[b]; });
  SplSortedX.clear();
  SplSortedY.clear();
  Spl2Deriv.clear();
  // Each pass takes one run of equal x. The pairs (2, 4), (1, 5), (2, 8) give the knots 1 and 2,
  // the means 5 and 6 and the multiplicities 1 and 2.
  for (int32_t i = 0; i < n;) {
    int32_t j = i;
    double s = 0;
    while (j < n && xs[ix[static_cast<size_t>(j)]] == xs[ix[static_cast<size_t>(i)]]) s += ys[ix[static_cast<size_t>(j++)]];
    SplSortedX.push_back(xs[ix[static_cast<size_t>(i)]]);
    SplSortedY.push_back(s / (j - i));
    Spl2Deriv.push_back(j - i);
    i = j;
  }
}

// Interpolates the distinct points. The first call solves a tridiagonal system for the second
// derivatives at the knots and caches them in Spl2Deriv; later calls only evaluate while
// FSplineValid holds. Without pairs the result is 0.
double TCurveFit::CubicSpline(double x) {
  return detail::Entry(detail::Math2NoMemory("CubicSpline"), [&]() -> double {
    if (FNumData < 1) return 0;
    if (!FSplineValid) {
      SortedDistinct();
      const size_t n = SplSortedX.size();
      const std::vector<double>& X = SplSortedX;
      const std::vector<double>& Y = SplSortedY;
      std::vector<double>& y2 = Spl2Deriv;
      std::vector<double> u(n, 0.0);
      // Replaces the multiplicities SortedDistinct left here. The zeros also serve a natural
      // start, whose second derivative is 0.
      y2.assign(n, 0.0);
      if (n >= 2) {
        // A prescribed start slope FY1Dash gives the first row M0 = -0.5 M1 + u[0], with M the
        // second derivatives; a natural start keeps both terms 0.
        if (!FNatural1) {
          y2[0] = -0.5;
          u[0] = 3 / (X[1] - X[0]) * ((Y[1] - Y[0]) / (X[1] - X[0]) - FY1Dash);
        }
        // Forward elimination: afterwards M[i] = y2[i] * M[i + 1] + u[i]. For the points (0, 0),
        // (1, 1), (2, 0) with natural ends, sig is 0.5, p is 2, d is -2, so y2[1] = -0.25 and u[1]
        // = -3.
        for (size_t i = 1; i + 1 < n; ++i) {
          const double sig = (X[i] - X[i - 1]) / (X[i + 1] - X[i - 1]);
          const double p = sig * y2[i - 1] + 2;
          y2[i] = (sig - 1) / p;
          const double d = (Y[i + 1] - Y[i]) / (X[i + 1] - X[i]) - (Y[i] - Y[i - 1]) / (X[i] - X[i - 1]);
          u[i] = (6 * d / (X[i + 1] - X[i - 1]) - sig * u[i - 1]) / p;
        }
        double qn = 0, un = 0;
        // A natural end keeps qn and un at 0, which makes the last second derivative 0; otherwise
        // the slope FYNDash closes the system.
        if (!FNaturalN) {
          qn = 0.5;
          un = 3 / (X[n - 1] - X[n - 2]) * (FYNDash - (Y[n - 1] - Y[n - 2]) / (X[n - 1] - X[n - 2]));
        }
        y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1);
        // Back substitution turns the factors into the second derivatives themselves. The test
        // decrements k after comparing, so the unsigned index runs from n - 2 down to 0 without
        // wrapping.
        for (size_t k = n - 1; k-- > 0;) y2[k] = y2[k] * y2[k + 1] + u[k];
      }
      FSplineValid = true;
    }
    const size_t n = SplSortedX.size();
    // A single distinct x has no piece to evaluate, so its mean y holds everywhere.
    if (n == 1) return SplSortedY[0];
    // The piece of x, or the end piece beyond the data.
    size_t hi = static_cast<size_t>(std::upper_bound(SplSortedX.begin(), SplSortedX.end(), x) - SplSortedX.begin());
    // The search gives 0 below the first knot and n from the last knot on; the clamp turns these
    // into 1 and n - 1, so the end cubics are continued outside the data.
    hi = std::clamp<size_t>(hi, 1, n - 1);
    const size_t lo = hi - 1;
    const double h = SplSortedX[hi] - SplSortedX[lo];
    // a and b sum to 1, and the cubic terms vanish at both knots, so the knot values are met. With
    // the points (0, 0), (1, 1), (2, 0) and natural ends, x = 0.5 gives 0.5 + 0.375 * 3 / 6 =
    // 0.6875.
    const double a = (SplSortedX[hi] - x) / h, b = (x - SplSortedX[lo]) / h;
    return a * SplSortedY[lo] + b * SplSortedY[hi] +
           ((a * a * a - a) * Spl2Deriv[lo] + (b * b * b - b) * Spl2Deriv[hi]) * h * h / 6;
  });
}

// Computes the fitted values g and the second derivatives gamma at the knots, then converts them
// to a + b t + c t^2 + d t^3 with t measured from the left knot of each piece. Smooth runs from 0
// (a straight line) to 1 (interpolation). Only the entries FirstIx to LastIx of the outputs are
// written, after all checks have passed.
void PenalizedCubicSpline(int32_t FirstIx, int32_t LastIx, double Smooth, std::span<const double> x,
                          std::span<const double> y, std::span<const double> w, std::span<double> a,
                          std::span<double> b, std::span<double> c, std::span<double> d) {
  detail::Entry(detail::Math2NoMemory("PenalizedCubicSpline"), [&] {
    const size_t size = std::min({x.size(), y.size(), w.size(), a.size(), b.size(), c.size(), d.size()});
    // At least three knots are needed, so that there is an inner one and the system below has a
    // row.
    if (FirstIx < 0 || LastIx < FirstIx + 2 || static_cast<size_t>(LastIx) >= size)
      throw EQELMath2Error("PenalizedCubicSpline: invalid range");
    const int32_t n = LastIx - FirstIx + 1;
    const double* X = x.data() + FirstIx;
    const double* Y = y.data() + FirstIx;
    const double* W = w.data() + FirstIx;
    for (int32_t i = 0; i < n; ++i) {
      // The negated comparison also rejects NaN. Weights are divided by later, and strictly
      // increasing x keeps every h positive.
      if (!(W[i] > 0) || !std::isfinite(W[i])) throw EQELMath2Error("PenalizedCubicSpline: weights must be positive");
      if (i > 0 && !(X[i] > X[i - 1])) throw EQELMath2Error("PenalizedCubicSpline: x must increase");
    }
    // A NaN fails the comparison too and becomes 0, the straight line.
    if (!(Smooth >= 0)) Smooth = 0;
    Smooth = std::min(Smooth, 1.0);
    std::vector<double> g(static_cast<size_t>(n)), gamma(static_cast<size_t>(n), 0.0), h(static_cast<size_t>(n - 1));
    for (int32_t i = 0; i + 1 < n; ++i) h[static_cast<size_t>(i)] = X[i + 1] - X[i];
    if (Smooth == 0) {
      // The penalty wins: the weighted least-squares line, on deviations
      // from the first knot with weighted means that a second pass
      // corrects (a mean of data at an offset rounded, in double or long
      // double, moved the line by its rounding: 1e-6 and 3e-10 at 1.7e9).
      using Ext = long double;
      const double x0 = X[0], y0 = Y[0];
      const auto dx = [&](int32_t i) { return static_cast<Ext>(X[i]) - x0; };
      const auto dy = [&](int32_t i) { return static_cast<Ext>(Y[i]) - y0; };
      Ext sw = 0, mx = 0, my = 0;
      for (int32_t i = 0; i < n; ++i) {
        sw += W[i];
        mx += W[i] * dx(i);
        my += W[i] * dy(i);
      }
      mx /= sw;
      my /= sw;
      Ext cx = 0, cy = 0;
      for (int32_t i = 0; i < n; ++i) {
        cx += W[i] * (dx(i) - mx);
        cy += W[i] * (dy(i) - my);
      }
      mx += cx / sw;
      my += cy / sw;
      Ext sxx = 0, sxy = 0;
      for (int32_t i = 0; i < n; ++i) {
        sxx += W[i] * (dx(i) - mx) * (dx(i) - mx);
        sxy += W[i] * (dx(i) - mx) * (dy(i) - my);
      }
      const Ext k = sxy / sxx;
      // gamma stays all zero in this branch, so the conversion at the end yields c = d = 0 and the
      // line's slope in b.
      for (int32_t i = 0; i < n; ++i) g[static_cast<size_t>(i)] = static_cast<double>(y0 + (my + k * (dx(i) - mx)));
    } else {
      // Reinsch: (R + alpha Q^T W^-1 Q) gamma = Q^T y, g = y - alpha W^-1 Q gamma,
      // with gamma the second derivatives at the inner knots; a symmetric
      // pentadiagonal system, solved by banded Cholesky.
      const double alpha = (1 - Smooth) / Smooth;
      const int32_t m = n - 2;
      // Column j (inner knot j + 1) of Q holds q0, q1, q2 in rows j, j + 1, j + 2.
      std::vector<double> q0(static_cast<size_t>(m)), q1(static_cast<size_t>(m)), q2(static_cast<size_t>(m));
      for (int32_t j = 0; j < m; ++j) {
        q0[static_cast<size_t>(j)] = 1 / h[static_cast<size_t>(j)];
        q2[static_cast<size_t>(j)] = 1 / h[static_cast<size_t>(j + 1)];
        q1[static_cast<size_t>(j)] = -q0[static_cast<size_t>(j)] - q2[static_cast<size_t>(j)];
      }
      // The bands of the matrix: diagonal D, first E, second F off-diagonal.
      std::vector<double> D(static_cast<size_t>(m)), E(static_cast<size_t>(m), 0.0), F(static_cast<size_t>(m), 0.0),
          rhs(static_cast<size_t>(m));
      for (int32_t j = 0; j < m; ++j) {
        const size_t J = static_cast<size_t>(j);
        // With unit spacing, unit weights and alpha 1, a diagonal element is 2/3 + 1 + 4 + 1, the
        // first off-diagonal 1/6 - 4 and the second 1.
        D[J] = (h[J] + h[J + 1]) / 3 +
               alpha * (q0[J] * q0[J] / W[j] + q1[J] * q1[J] / W[j + 1] + q2[J] * q2[J] / W[j + 2]);
        if (j + 1 < m) E[J] = h[J + 1] / 6 + alpha * (q1[J] * q0[J + 1] / W[j + 1] + q2[J] * q1[J + 1] / W[j + 2]);
        if (j + 2 < m) F[J] = alpha * q2[J] * q0[J + 2] / W[j + 2];
        // The right side is the change of slope at the inner knot, so points on a straight line
        // give 0 and no curvature.
        rhs[J] = q0[J] * Y[j] + q1[J] * Y[j + 1] + q2[J] * Y[j + 2];
      }
      // L L^T with L of bandwidth 2: L(j, j) = l0, L(j + 1, j) = l1, L(j + 2, j) = l2.
      std::vector<double> l0(static_cast<size_t>(m)), l1(static_cast<size_t>(m), 0.0), l2(static_cast<size_t>(m), 0.0);
      for (int32_t j = 0; j < m; ++j) {
        const size_t J = static_cast<size_t>(j);
        // Positive h make R diagonally dominant and the penalty adds nothing negative, so the
        // matrix is positive definite and the pivot under the root is positive in exact
        // arithmetic.
        double dj = D[J];
        if (j >= 1) dj -= l1[J - 1] * l1[J - 1];
        if (j >= 2) dj -= l2[J - 2] * l2[J - 2];
        l0[J] = std::sqrt(dj);
        if (j + 1 < m) {
          double e = E[J];
          if (j >= 1) e -= l2[J - 1] * l1[J - 1];
          l1[J] = e / l0[J];
        }
        if (j + 2 < m) l2[J] = F[J] / l0[J];
      }
      std::vector<double> z(static_cast<size_t>(m));
      // Solves L z = rhs downwards; the loop after it solves L^T gamma = z upwards.
      for (int32_t j = 0; j < m; ++j) {
        const size_t J = static_cast<size_t>(j);
        double s = rhs[J];
        if (j >= 1) s -= l1[J - 1] * z[J - 1];
        if (j >= 2) s -= l2[J - 2] * z[J - 2];
        z[J] = s / l0[J];
      }
      for (int32_t j = m - 1; j >= 0; --j) {
        const size_t J = static_cast<size_t>(j);
        double s = z[J];
        if (j + 1 < m) s -= l1[J] * gamma[J + 2];
        if (j + 2 < m) s -= l2[J] * gamma[J + 3];
        // Unknown j belongs to knot j + 1. gamma[0] and gamma[n - 1] are never assigned and stay
        // 0, which makes the ends natural.
        gamma[J + 1] = s / l0[J];
      }
      for (int32_t i = 0; i < n; ++i) {
        double qg = 0;  // (Q gamma)_i
        // The conditions select the columns of Q that reach row i: the first and last knots lie in
        // one column each, inner knots in up to three.
        if (i >= 2) qg += q2[static_cast<size_t>(i - 2)] * gamma[static_cast<size_t>(i - 1)];
        if (i >= 1 && i - 1 < m) qg += q1[static_cast<size_t>(i - 1)] * gamma[static_cast<size_t>(i)];
        if (i < m) qg += q0[static_cast<size_t>(i)] * gamma[static_cast<size_t>(i + 1)];
        // The shift is divided by the weight, so a heavily weighted point is moved less for the
        // same curvature.
        g[static_cast<size_t>(i)] = Y[i] - alpha * qg / W[i];
      }
    }
    // Knots 0, 1, 2 with g = 0, 1, 0 and gamma = 0, -3, 0 give a first piece with a = 0, b = 1.5,
    // c = 0, d = -0.5, which reaches 1 at t = 1.
    for (int32_t i = 0; i + 1 < n; ++i) {
      const size_t I = static_cast<size_t>(i);
      const size_t o = static_cast<size_t>(FirstIx + i);
      a[o] = g[I];
      c[o] = gamma[I] / 2;
      d[o] = (gamma[I + 1] - gamma[I]) / (6 * h[I]);
      b[o] = (g[I + 1] - g[I]) / h[I] - h[I] * (2 * gamma[I] + gamma[I + 1]) / 6;
    }
    const size_t L = static_cast<size_t>(LastIx), I = static_cast<size_t>(n - 2);
    a[L] = g[static_cast<size_t>(n - 1)];
    // No piece starts at the last knot, so its slope is the derivative of the preceding piece at
    // its right end. SmoothedSpline needs it to continue beyond the data, and the loop must have
    // filled entry L - 1 first.
    b[L] = b[L - 1] + 2 * c[L - 1] * h[I] + 3 * d[L - 1] * h[I] * h[I];
    c[L] = gamma[static_cast<size_t>(n - 1)] / 2;
    d[L] = 0;
  });
}

// Fits the smoothing spline once and caches it with its fit quality. The result is false for fewer
// than three distinct x, and a cached call derives the same answer from the knot count.
bool TCurveFit::PrepareSmoothing() {
  if (FPenSplineValid) return SplSortedX.size() >= 3;
  SortedDistinct();
  FSplineValid = false;  // Spl2Deriv now holds the multiplicities
  const size_t n = SplSortedX.size();
  FPenA.clear();
  FPen2Deriv.clear();
  FPSplineFQ = 0;
  FPenSplineValid = true;
  if (n < 3) return false;
  // The multiplicities are the weights: a mean of three pairs pulls three times as hard as a
  // single pair.
  std::vector<double> w = Spl2Deriv;
  FPenA.resize(n);
  // b, c and d lie one after another in stretches of n; for n = 5 they start at 0, 5 and 10.
  // SmoothedSpline relies on this layout.
  FPen2Deriv.resize(4 * n);
  std::span<double> all(FPen2Deriv);
  PenalizedCubicSpline(0, static_cast<int32_t>(n - 1), FPSplineSmooth, SplSortedX, SplSortedY, w, FPenA,
                       all.subspan(0, n), all.subspan(n, n), all.subspan(2 * n, n));
  // Fit quality over the pairs: 1 - residual / centred total sum of
  // squares (long double holds the squares of any double).
  const double* xs = FData->Column(1).data();
  const double* ys = FData->Column(2).data();
  long double res = 0;
  for (int32_t i = 0; i < FNumData; ++i) {
    // Every x of the pairs is itself a knot, so the search finds its exact index and the fitted
    // value is simply FPenA[k].
    const size_t k =
        static_cast<size_t>(std::lower_bound(SplSortedX.begin(), SplSortedX.end(), xs[i]) - SplSortedX.begin());
    const long double e = static_cast<long double>(ys[i]) - FPenA[k];
    res += e * e;
  }
  const long double tot = detail::MomentsOf<2>(ys, FNumData).M2;
  // When all y are equal the total is 0 and the ratio undefined; the quality is then set to 1.
  FPSplineFQ = tot > 0 ? static_cast<double>(1 - res / tot) : 1.0;
  return true;
}

// Evaluates the cached fit, preparing it if needed. Too few distinct x give valid = false, FitQual
// 0 and the result 0.
double TCurveFit::SmoothedSpline(double x, double& FitQual, bool& valid) {
  return detail::Entry(detail::Math2NoMemory("SmoothedSpline"), [&]() -> double {
    valid = PrepareSmoothing();
    FitQual = valid ? FPSplineFQ : 0.0;
    if (!valid) return 0;
    const size_t n = SplSortedX.size();
    const double* b = FPen2Deriv.data();
    const double* c = b + n;
    const double* d = c + n;
    // Outside the knots the curve goes on as a straight line with the end slope, which matches the
    // zero second derivative there.
    if (x <= SplSortedX[0]) return FPenA[0] + b[0] * (x - SplSortedX[0]);
    if (x >= SplSortedX[n - 1]) return FPenA[n - 1] + b[n - 1] * (x - SplSortedX[n - 1]);
    const size_t i =
        static_cast<size_t>(std::upper_bound(SplSortedX.begin(), SplSortedX.end(), x) - SplSortedX.begin()) - 1;
    const double t = x - SplSortedX[i];
    return FPenA[i] + t * (b[i] + t * (c[i] + t * d[i]));
  });
}

// ---- the ASC file ----

std::string TCurveFit::ExportAsASC(const std::string& FName, const std::string& Comment, int32_t Precision) const {
  return detail::Entry(detail::Math2NoMemory("ExportAsASC"), [&]() -> std::string {
    TTextFile f(FName);
    try {
      // A failure to open comes back as the message text; success is the empty string. Exceptions
      // from the later writes are not caught here.
      f.Rewrite();
    } catch (const Exception& e) {
      return e.Message();
    }
    std::string head = Comment.empty() ? "Exported by QEL TCurveFit component: " + FName : Comment;
    // A line break in the comment would push the header down, and ImportASC skips exactly four
    // lines before the names.
    std::replace(head.begin(), head.end(), '\n', ' ');
    f.WriteLn(head);
    f.WriteLn("2\t;nr. of columns");
    f.WriteLn(std::to_string(FNumData) + "\t;nr. of rows");
    f.WriteLn("FALSE TRUE FALSE\t;row attributes, column names, row names");
    f.WriteLn("x   y");
    const double* xs = FData->Column(1).data();
    const double* ys = FData->Column(2).data();
    for (int32_t i = 0; i < FNumData; ++i) f.WriteLn(strff(xs[i], 1, Precision) + "\t" + strff(ys[i], 1, Precision));
    f.Close();
    return "";
  });
}

namespace {

// Reads the data part of the ASC file like the text reader: words end at a
// character up to code 32; names go through ParseQuotedName.
class TAscReader {
 public:
  // Keeps only a view, so the text must outlive the reader.
  explicit TAscReader(std::string_view Text) : FText(Text) {}
  // Takes the next word and accepts it only as a finite number with a decimal point. End of input
  // gives false, and a rejected word is already consumed.
  bool Number(double& v) {
    while (FPos < FText.size() && static_cast<uint8_t>(FText[FPos]) <= 32) ++FPos;
    const size_t start = FPos;
    while (FPos < FText.size() && static_cast<uint8_t>(FText[FPos]) > 32) ++FPos;
    return FPos > start && TryStrToFloat(FText.substr(start, FPos - start), v, '.') && std::isfinite(v);
  }
  // A name; the input may end before it is complete.
  void Name() {
    std::string name;
    TQuotedStrState state = vsStart;
    while (FPos < FText.size())
      if (ParseQuotedName(FText[FPos++], '"', name, state)) return;
  }
  size_t BytesLeft() const { return FText.size() - FPos; }

 private:
  std::string_view FText;
  size_t FPos = 0;
};

}  // namespace

// Reads the file into local vectors and replaces the pairs only once every row has been parsed, so
// a failed import keeps the old ones. Returns 0 on success and a negative code otherwise: -8
// unreadable, -7 nominal, -6 a bad value or row count, -5 a bad row attribute. A column count
// other than 2 throws.
int32_t TCurveFit::ImportASC(const std::string& FName) {
  return detail::Entry(detail::Math2NoMemory("TCurveFit.ImportASC"), [&]() -> int32_t {
    Invalidate();
    const std::optional<std::string> text = detail::FileText(FName);
    if (!text) return -8;
    std::string comment;
    int32_t cols = 0, rows = 0;
    bool rowAttribs = false, colNames = false, rowNames = false, nominal = false;
    uint8_t code;
    try {
      code = ReadHeaderOfASC(FName, comment, cols, rows, rowAttribs, colNames, rowNames, nominal);
    } catch (const Exception&) {
      return -8;
    }
    // The byte carries a signed code: 255 becomes -1.
    if (code != 0) return static_cast<int32_t>(static_cast<int8_t>(code));
    if (nominal) return -7;
    if (cols != 2)
      throw EQELMath2Error("TCurveFit.ImportASC: number of columns must be 2 (is actually " + std::to_string(cols) +
                           ").");
    size_t pos = 0;
    // Skips the comment, the two counts and the flags. Without a further line feed pos becomes
    // size + 1, which ends the loop and is cut back to the size below.
    for (int line = 0; line < 4 && pos <= text->size(); ++line) {
      const size_t lf = text->find('\n', pos);
      pos = lf == std::string::npos ? text->size() + 1 : lf + 1;
    }
    TAscReader in(std::string_view(*text).substr(std::min(pos, text->size())));
    if (colNames)
      for (int32_t c = 0; c < cols; ++c) in.Name();
    // Every row needs two numbers and two separators: a count beyond what the
    // bytes can hold is refused before anything is allocated.
    if (static_cast<int64_t>(rows) > static_cast<int64_t>(in.BytesLeft() / 4 + 1)) return -6;
    // The extra 1 in the bound above admits a last row without its line end: "1 2", a line feed
    // and "3 4" are 7 bytes, and 7 / 4 + 1 = 2 rows.
    std::vector<double> xs, ys;
    xs.reserve(static_cast<size_t>(rows));
    ys.reserve(static_cast<size_t>(rows));
    for (int32_t r = 0; r < rows; ++r) {
      double v;
      // The attribute must be read to reach x, but its value is dropped.
      if (rowAttribs && !in.Number(v)) return -5;
      if (rowNames) in.Name();
      double x, y;
      if (!in.Number(x) || !in.Number(y)) return -6;
      xs.push_back(x);
      ys.push_back(y);
    }
    auto data = std::make_unique<TMatrix>(nullptr);
    // The matrix has at least 1000 rows, so FNumData, not its height, tells how many pairs are
    // real.
    data->Resize(2, std::max(rows, 1000));
    for (int32_t r = 0; r < rows; ++r) {
      data->SetVal(1, r + 1, xs[static_cast<size_t>(r)]);
      data->SetVal(2, r + 1, ys[static_cast<size_t>(r)]);
    }
    FData = std::move(data);
    FNumData = rows;
    // Comes last, when FData and FNumData agree again.
    Rebuild();
    return 0;
  });
}

// ---- variable names ----

void ExtractVarNames(std::string_view Expression, TStringList* Names) {
  // Scans once from left to right, consuming whole numbers and whole names, so that no letter
  // inside a number is taken for a variable.
  detail::Entry(detail::Math2NoMemory("ExtractVarNames"), [&] {
    if (!Names) return;
    Names->Clear();
    // ASCII classes: the C library's depend on the locale a host program set.
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto isStart = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    auto isPart = [&](char c) { return isStart(c) || isDigit(c); };
    size_t i = 0;
    const size_t n = Expression.size();
    while (i < n) {
      const char ch = Expression[i];
      if (isDigit(ch) || (ch == '.' && i + 1 < n && isDigit(Expression[i + 1]))) {
        // A number, with its exponent (1e5, 2.5E-3).
        while (i < n && (isDigit(Expression[i]) || Expression[i] == '.')) ++i;
        if (i < n && (Expression[i] == 'e' || Expression[i] == 'E')) {
          size_t j = i + 1;
          if (j < n && (Expression[j] == '+' || Expression[j] == '-')) ++j;
          // The exponent counts only if a digit follows. In 2e+x the e is swallowed as part of a
          // malformed number, the sign is skipped and x is still found.
          if (j < n && isDigit(Expression[j])) {
            i = j;
            while (i < n && isDigit(Expression[i])) ++i;
          }
        }
        while (i < n && isPart(Expression[i])) ++i;  // a malformed number such as 12ab
        continue;
      }
      if (!isStart(ch)) {
        ++i;
        continue;
      }
      const size_t start = i;
      while (i < n && isPart(Expression[i])) ++i;
      size_t j = i;
      while (j < n && (Expression[j] == ' ' || Expression[j] == '\t')) ++j;
      // A name before a parenthesis is a function. Scanning resumes right after it, so sin (x)+y
      // still yields x and y.
      if (j < n && Expression[j] == '(') continue;
      const std::string name(Expression.substr(start, i - start));
      // A repeated variable is listed once: a*b+a gives a and b.
      if (Names->IndexOf(name) < 0) Names->Add(name);
    }
  });
}

}  // namespace qel
