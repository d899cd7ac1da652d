// Least squares through the singular value decomposition of the matrix unit
// (SvdOfArray, the arithmetic of SVDecompose; there is no second SVD in the
// library): the solver and its back substitution, multiple linear and ridge
// regression, and the sorted decomposition with its own back substitution.
//
// The solver works on a scaled copy of the system, as LAPACK's drivers do:
// each column of A and b by the power of two that brings its largest element
// to [0.5, 1), so that no magnitude overflows or underflows on the way and
// the cut of negligible singular values judges each column against its own
// size (a graded system of full rank then solves as accurately as a plain
// one).  The solution of full rank is the same with scaled columns; a
// rank-deficient system is solved again with one scale for all columns,
// which keeps the solution of least norm.  A wide system (fewer rows than
// columns) is solved through its transpose: A^T = U' W V'^T gives A = V' W
// U'^T, the same least-norm solution without the n x n V.  A tall system
// (m >= 2n, or A^T with n >= 2m) is first reduced by a Householder QR, A =
// Q R, as LAPACK's least-squares drivers do: the SVD then works on the n x n
// R and U = Q U_R is formed by applying the reflectors.  The sums over the rows (the QR's, U^T b) are pairwise
// (detail/SvdKernels.h), so the accuracy does not fall with the row count.
#include <algorithm>
#include <cmath>
#include <new>
#include <span>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/detail/Math2Entry.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/Moments.h"
#include "qel/numerics/detail/Scalar.h"
#include "qel/numerics/detail/SvdKernels.h"

namespace qel {

namespace {

// Writes Values into Vec's storage (Vec already has their count) with one
// OnChange.
void Store(TVector* Vec, std::span<const double> Values) {
  std::copy(Values.begin(), Values.end(), Vec->Data());
  Vec->SetIsEmpty(false);
  Vec->Changed();
}

// Working copy of a matrix without its handlers (the copy is overwritten by
// the decomposition).
void WorkCopy(const TMatrix* Src, TMatrix& Dst) {
  Dst.Assign(Src);
  Dst.OnChange = nullptr;
  Dst.OnSortExchange = nullptr;
  Dst.OnCalcDistance = nullptr;
}

// Solution and standard-error factors from U (m x n), V (n x n) and w.
void BackSubst(const TMatrix& U, const TMatrix& V, std::span<const double> w, const double* b, std::vector<double>& x,
               std::vector<double>* se) {
  const int32_t n = static_cast<int32_t>(w.size());
  const int32_t m = U.NrOfRows();
  x.assign(static_cast<size_t>(n), 0.0);
  for (int32_t j = 1; j <= n; ++j) {
    const double wj = w[static_cast<size_t>(j - 1)];
    if (wj == 0) continue;
    const double t = detail::kernel::Dot(m, U.Column(j).data(), b) / wj;
    const double* v = V.Column(j).data();
    for (int32_t r = 0; r < n; ++r) x[static_cast<size_t>(r)] += v[r] * t;
  }
  if (se == nullptr) return;
  se->assign(static_cast<size_t>(n), 0.0);
  for (int32_t c = 1; c <= n; ++c) {
    const double wc = w[static_cast<size_t>(c - 1)];
    if (wc == 0) continue;
    const double* v = V.Column(c).data();
    for (int32_t r = 0; r < n; ++r) (*se)[static_cast<size_t>(r)] += v[r] * v[r] / (wc * wc);
  }
  for (double& s : *se) s = std::sqrt(s);
}

// Decomposes the working matrix A (m x n): V (n x n) and w; zeroes the
// negligible singular values.  False when the decomposition fails.
bool Decompose(TMatrix& A, TMatrix& V, std::vector<double>& w, bool& NearSingular) {
  const int32_t n = A.NrOfColumns();
  V.Resize(n, n);
  w.assign(static_cast<size_t>(n), 0.0);
  if (!SVDecompose(&A, &V, std::span<double>(w))) return false;
  const double wmax = std::max(0.0, *std::max_element(w.begin(), w.end()));
  const double threshold = 1e-14 * wmax;
  for (double& wj : w)
    if (wj < threshold) {
      wj = 0;
      NearSingular = true;
    }
  return true;
}

// A least-squares solution: x, the standard-error factors (when asked for)
// and whether a singular value was cut.
struct TLeastSquares {
  std::vector<double> X, StdErr;
  bool NearSingular = false;
  // With a probe g (n values, see TLsqOptions): g^T (A^T A)^+ g, for the
  // system as given, and the residual standard deviation.
  long double ProbeSq = 0, ResidualSd = 0;
};

// What LeastSquares gives beyond x and the standard-error factors.
struct TLsqOptions {
  // The standard errors: the factors times the residual standard deviation
  // with m - n - ExtraDof degrees of freedom (0 without any left).
  bool Residual = false;
  int32_t ExtraDof = 0;
  // n values g (a centred-out intercept's column means): TLeastSquares::
  // ProbeSq.
  const long double* Probe = nullptr;
};

// A LAPACK info of the BLAS copy: work space it could not have (or sizes
// its integers cannot hold) is a lack of memory, never a failed solution.
int32_t Checked(int32_t Info) {
  if (Info == detail::blas::WorkMemoryError || Info == detail::blas::SizeError) throw std::bad_alloc();
  return Info;
}

// The decomposition P = L diag(w) R^T of the rows x cols (rows >= cols)
// column-major p, the system's scaled copy: L (rows x cols) into l, R (cols
// x cols) and w.  Tall (rows >= 2 cols): QR first, p keeps the reflectors;
// otherwise l is p.
bool DecomposeScaled(int32_t rows, int32_t cols, double* p, double* l, std::vector<double>& R, std::vector<double>& w) {
  R.assign(static_cast<size_t>(cols) * cols, 0.0);
  w.assign(static_cast<size_t>(cols), 0.0);
  if (rows < 2 * cols) {
    if (l != p) std::copy(p, p + int64_t{rows} * cols, l);
    return detail::SvdOfArray(rows, cols, l, rows, w.data(), R.data(), cols, true) == detail::TSvdStatus::Converged;
  }
  std::vector<double> tau(static_cast<size_t>(cols)), r(static_cast<size_t>(cols) * cols, 0.0);
  if (Checked(detail::blas::Geqrf(rows, cols, p, rows, tau.data())) != 0) return false;
  for (int32_t c = 0; c < cols; ++c)
    std::copy(p + int64_t{c} * rows, p + int64_t{c} * rows + c + 1, r.begin() + int64_t{c} * cols);
  if (detail::SvdOfArray(cols, cols, r.data(), cols, w.data(), R.data(), cols, true) != detail::TSvdStatus::Converged)
    return false;
  for (int32_t c = 0; c < cols; ++c) {
    double* u = l + int64_t{c} * rows;
    std::copy(r.begin() + int64_t{c} * cols, r.begin() + int64_t{c + 1} * cols, u);
    std::fill(u + cols, u + rows, 0.0);
  }
  return Checked(detail::blas::OrmqrLeft(rows, cols, cols, p, rows, tau.data(), l, rows)) == 0;
}

// The shape LeastSquares works on: a wide A (m < n) through its transpose,
// so that the decomposition has rows >= cols.
struct TShape {
  int32_t m, n;
  bool wide;
  int32_t rows, cols;
  explicit TShape(const TMatrix& A)
      : m(A.NrOfRows()), n(A.NrOfColumns()), wide(m < n), rows(wide ? n : m), cols(wide ? m : n) {}
};

// The decomposition of the scaled copy, L diag(w) R^T.  Tall: A = L W R^T
// (L = U, R = V).  Wide: A^T = L W R^T, A = R W L^T, so x = L W^+ R^T b
// and U = R.
struct TFactors {
  const TShape& s;
  double* l;  // rows x cols
  std::vector<double> R, w;
  const double* U(int32_t c) const { return s.wide ? R.data() + int64_t{c} * s.cols : l + int64_t{c} * s.rows; }
  const double* V(int32_t c) const { return s.wide ? l + int64_t{c} * s.rows : R.data() + int64_t{c} * s.cols; }
};

// The exponent of each column's largest element; the largest of all into
// Max.
std::vector<int> ColumnExponents(const TMatrix& A, double& Max) {
  std::vector<int> e(static_cast<size_t>(A.NrOfColumns()));
  Max = 0;
  for (int32_t c = 1; c <= A.NrOfColumns(); ++c) {
    double big = 0;
    for (double v : A.Column(c)) big = std::max(big, std::fabs(v));
    e[static_cast<size_t>(c - 1)] = detail::BinaryExponent(big);
    Max = std::max(Max, big);
  }
  return e;
}

// A (transposed when wide) into the rows x cols p, column c times
// 2^-Exp[c] (a wide A: all times 2^-Exp[0], one scale for all).
void CopyScaled(const TMatrix& A, const TShape& s, const std::vector<int>& Exp, double* p) {
  for (int32_t c = 1; c <= s.n; ++c) {
    const auto col = A.Column(c);
    if (s.wide) {
      for (int32_t r = 0; r < s.m; ++r) p[int64_t{r} * s.rows + (c - 1)] = col[static_cast<size_t>(r)];
    } else {
      double* pc = p + int64_t{c - 1} * s.rows;
      std::copy(col.begin(), col.end(), pc);
      detail::kernel::ScaleByPowerOfTwo(s.m, -Exp[static_cast<size_t>(c - 1)], pc);
    }
  }
  if (s.wide) detail::kernel::ScaleByPowerOfTwo(int64_t{s.rows} * s.cols, -Exp[0], p);
}

// Zeroes the singular values below 1e-14 of the largest; whether one was
// cut.  The n - m values that a wide A lacks are zeros below the
// threshold, as in its decomposition with n columns.
bool CutNegligible(std::vector<double>& w, bool Wide) {
  const double threshold = 1e-14 * *std::max_element(w.begin(), w.end());
  bool cut = Wide && threshold > 0;
  for (double& wj : w)
    if (wj < threshold) {
      wj = 0;
      cut = true;
    }
  return cut;
}

// x = V W^+ U^T b and the standard-error factors' squares sum_c V(j, c)^2 /
// w_c^2, on the scaled system.
void BackSubstitute(const TFactors& f, const double* b, bool WantStdErr, TLeastSquares& Out,
                    const long double* Probe = nullptr) {
  const int32_t n = f.s.n, cols = f.s.cols;
  Out.X.assign(static_cast<size_t>(n), 0.0);
  if (WantStdErr) Out.StdErr.assign(static_cast<size_t>(n), 0.0);
  std::vector<double> t(static_cast<size_t>(cols), 0.0);
  for (int32_t c = 0; c < cols; ++c) {
    if (f.w[static_cast<size_t>(c)] == 0) continue;
    t[static_cast<size_t>(c)] = detail::kernel::Dot(f.s.m, f.U(c), b) / f.w[static_cast<size_t>(c)];
  }
  for (int32_t c = 0; c < cols; ++c) {
    const double wc = f.w[static_cast<size_t>(c)];
    if (wc == 0) continue;
    const double* right = f.V(c);
    for (int32_t j = 0; j < n; ++j) {
      Out.X[static_cast<size_t>(j)] += right[j] * t[static_cast<size_t>(c)];
      if (WantStdErr) Out.StdErr[static_cast<size_t>(j)] += right[j] * right[j] / (wc * wc);
    }
    if (Probe) {
      long double v = 0;
      for (int32_t j = 0; j < n; ++j) v += right[j] * Probe[j];
      Out.ProbeSq += (v / wc) * (v / wc);
    }
  }
}

// The solution and standard errors of the system as given (b scaled by
// 2^-Eb, column j by 2^-Exp[j]), the standard errors times Sd 2^Shift;
// false for one beyond the double range.
bool Unscale(const std::vector<int>& Exp, int Eb, bool WantStdErr, double Sd, int Shift, TLeastSquares& Out) {
  for (size_t j = 0; j < Out.X.size(); ++j) {
    double& x = Out.X[j];
    x = detail::TimesPowerOfTwo(x, Eb - Exp[j]);
    if (!std::isfinite(x)) return false;
    if (WantStdErr) {
      double& s = Out.StdErr[j];
      s = detail::TimesPowerOfTwo(std::sqrt(s) * Sd, Shift - Exp[j]);
      if (!std::isfinite(s)) return false;
    }
  }
  return true;
}

// The residual standard deviation of the scaled fit (column c of A times
// 2^-Exp[c], as the decomposition saw it, against the scaled b) with m - n
// degrees of freedom (m > n): the residuals of 2^k A against 2^k b are the
// same numbers, which neither overflow nor fall below the normal range
// where the fit's own do.
double ScaledResidualStdDev(const TMatrix& A, const std::vector<int>& Exp, const double* b,
                            const std::vector<double>& X, int32_t Dof) {
  const int32_t m = A.NrOfRows(), n = A.NrOfColumns();
  std::vector<double> e(b, b + m);
  for (int32_t c = 1; c <= n; ++c) {
    const double* a = A.Column(c).data();
    const double x = X[static_cast<size_t>(c - 1)];
    const int k = -Exp[static_cast<size_t>(c - 1)];
    for (int32_t r = 0; r < m; ++r) e[static_cast<size_t>(r)] -= detail::TimesPowerOfTwo(a[r], k) * x;
  }
  return detail::kernel::Norm(m, e.data()) / std::sqrt(static_cast<double>(Dof));
}

// The left factor into U's columns (m x n, those beyond cols zero): straight
// into their storage (no const matrix: its columns are writable), with one
// OnChange for the whole of U.
void StoreLeft(const TFactors& f, TMatrix& U) {
  const int32_t m = f.s.m;
  for (int32_t c = 0; c < f.s.n; ++c) {
    double* u = const_cast<double*>(U.Column(c + 1).data());
    if (c < f.s.cols) {
      std::copy(f.U(c), f.U(c) + m, u);
    } else {
      std::fill(u, u + m, 0.0);
    }
  }
  U.Changed();
}

// The least-squares solution of A x ~ b (A m x n, b m, both finite) and its
// standard-error factors (with Residual, the standard errors: times the
// residual standard deviation with m - n degrees of freedom, 0 for m <= n);
// on success the left factor of the decomposition goes into U's columns (m
// x n, the columns beyond min(m, n) zero), when U is given (A itself, say),
// with one OnChange.  False when the decomposition fails or the solution is
// beyond the double range; U is then untouched.
bool LeastSquares(const TMatrix& A, const double* b, bool WantStdErr, TMatrix* U, TLeastSquares& Out,
                  const TLsqOptions& Opt = {}) {
  const TShape s(A);
  double aMax;
  std::vector<int> colExp = ColumnExponents(A, aMax);
  double bMax = 0;
  for (int32_t r = 0; r < s.m; ++r) bMax = std::max(bMax, std::fabs(b[r]));
  const int eb = detail::BinaryExponent(bMax);
  std::vector<double> bs(b, b + s.m);
  detail::kernel::ScaleByPowerOfTwo(s.m, -eb, bs.data());
  const detail::TArithmetic arithmetic(static_cast<double>(s.rows) * s.cols * s.cols);
  const size_t size = static_cast<size_t>(s.rows) * s.cols;
  const bool qr = s.rows >= 2 * s.cols;
  detail::TScratch work(qr ? 2 * size : size);  // the scaled copy (and the left factor)
  double* const p = work.data();
  TFactors f{s, qr ? p + size : p, {}, {}};
  // Equilibrated columns first (a system of full column rank), then one
  // scale for all.
  for (bool perColumn : {!s.wide, false}) {
    if (!perColumn) std::fill(colExp.begin(), colExp.end(), detail::BinaryExponent(aMax));
    CopyScaled(A, s, colExp, p);
    if (!DecomposeScaled(s.rows, s.cols, p, f.l, f.R, f.w)) return false;
    Out.NearSingular = CutNegligible(f.w, s.wide);
    if (!perColumn || !Out.NearSingular) break;
  }
  // The probe in the scaled columns' units.
  std::vector<long double> probe;
  if (Opt.Probe) {
    probe.resize(static_cast<size_t>(s.n));
    for (int32_t j = 0; j < s.n; ++j)
      probe[static_cast<size_t>(j)] = std::ldexp(Opt.Probe[j], -colExp[static_cast<size_t>(j)]);
  }
  Out.ProbeSq = 0;
  BackSubstitute(f, bs.data(), WantStdErr, Out, Opt.Probe ? probe.data() : nullptr);
  double sd = 1;
  const int32_t dof = s.m - s.n - Opt.ExtraDof;
  if (Opt.Residual) sd = dof > 0 ? ScaledResidualStdDev(A, colExp, bs.data(), Out.X, dof) : 0.0;
  Out.ResidualSd = std::ldexp(static_cast<long double>(sd), eb);
  if (!Unscale(colExp, eb, WantStdErr, sd, Opt.Residual ? eb : 0, Out) || detail::StepAborted()) return false;
  if (U) StoreLeft(f, *U);
  return true;
}

bool AllFinite(const TMatrix& A) {
  for (int32_t c = 1; c <= A.NrOfColumns(); ++c)
    for (double v : A.Column(c))
      if (!std::isfinite(v)) return false;
  return true;
}

bool AllFinite(const double* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

// The 0-based indices of the columns of X whose elements are all one
// number other than 0 (a constant of the model).
std::vector<int32_t> ConstantColumns(const TMatrix& X) {
  std::vector<int32_t> k;
  for (int32_t c = 1; c <= X.NrOfColumns(); ++c) {
    const auto col = X.Column(c);
    const double v = col[0];
    if (v != 0 && std::all_of(col.begin(), col.end(), [v](double x) { return x == v; })) k.push_back(c - 1);
  }
  return k;
}

// The least-squares fit of y by X (m x n, finite) with a constant column,
// as LeastSquares with Residual: the other columns and y centred on their
// means (the means as the centred sums keep them: a deviation keeps its
// last digits at any offset) and solved, the constant of the model then
// y's mean minus sum_j mean_j b_j of the coefficients as rounded, so that
// their roundings move the fitted values by deviations times roughly eps
// only.  Raw columns at an offset agree with the constant to many digits,
// and a solver of the raw system loses those digits (condition times eps,
// 1e-5 relative at 1.7e9 with a spread of 0.1); the centred system has the
// conditioning of the data's spread.  The constant goes to the constant
// columns c_j as b c_j / sum c^2 (the least norm among them; more than one
// is a dependence, NearSingular).  Its standard error: the residual
// standard deviation times sqrt(1/m + mean^T (Z^T Z)^+ mean), Z the
// centred columns; a constant column's, that times |c_j| / sum c^2.
bool CentredLeastSquares(const TMatrix& X, const double* y, bool WantStdErr, TLeastSquares& Out) {
  const int32_t m = X.NrOfRows(), n = X.NrOfColumns();
  const std::vector<int32_t> constant = ConstantColumns(X);
  const int32_t k = static_cast<int32_t>(constant.size()), p = n - k;
  std::vector<char> isConstant(static_cast<size_t>(n), 0);
  for (const int32_t j : constant) isConstant[static_cast<size_t>(j)] = 1;
  const detail::TMoments<2> my = detail::MomentsOf<2>(y, m);
  TLeastSquares ls;
  std::vector<long double> mean(static_cast<size_t>(p));
  if (p > 0) {
    std::vector<double> yc(static_cast<size_t>(m));
    for (int32_t r = 0; r < m; ++r) yc[static_cast<size_t>(r)] = static_cast<double>(my.Deviation(y[r]));
    TMatrix Z(nullptr);
    Z.Resize(p, m);
    for (int32_t c = 0, q = 0; c < n; ++c) {
      if (isConstant[static_cast<size_t>(c)]) continue;
      const double* col = X.Column(c + 1).data();
      const detail::TMoments<2> mo = detail::MomentsOf<2>(col, m);
      mean[static_cast<size_t>(q)] = mo.Mean();
      double* z = const_cast<double*>(Z.Column(q + 1).data());
      for (int32_t r = 0; r < m; ++r) z[r] = static_cast<double>(mo.Deviation(col[r]));
      ++q;
    }
    if (!LeastSquares(Z, yc.data(), WantStdErr, nullptr, ls, {true, k, mean.data()})) return false;
  } else {
    ls.ResidualSd = m > n ? std::sqrt(my.M2 / (m - n)) : 0.0L;
  }
  Out.X.assign(static_cast<size_t>(n), 0.0);
  Out.StdErr.assign(WantStdErr ? static_cast<size_t>(n) : 0, 0.0);
  long double b0 = my.Mean(), sumSq = 0;
  for (int32_t c = 0, q = 0; c < n; ++c) {
    if (isConstant[static_cast<size_t>(c)]) {
      const long double v = X.Column(c + 1)[0];
      sumSq += v * v;
      continue;
    }
    const double b = ls.X[static_cast<size_t>(q)];
    Out.X[static_cast<size_t>(c)] = b;
    b0 -= mean[static_cast<size_t>(q)] * b;
    if (WantStdErr) Out.StdErr[static_cast<size_t>(c)] = ls.StdErr[static_cast<size_t>(q)];
    ++q;
  }
  const long double se0 = ls.ResidualSd * std::sqrt(1.0L / m + ls.ProbeSq);
  for (const int32_t c : constant) {
    const long double v = X.Column(c + 1)[0];
    const double b = static_cast<double>(b0 * v / sumSq);
    if (!std::isfinite(b)) return false;
    Out.X[static_cast<size_t>(c)] = b;
    if (WantStdErr) {
      const double se = static_cast<double>(se0 * std::fabs(v) / sumSq);
      if (!std::isfinite(se)) return false;
      Out.StdErr[static_cast<size_t>(c)] = se;
    }
  }
  Out.NearSingular = ls.NearSingular || k > 1;
  return true;
}

}  // namespace

bool SVDBackSubst(const TMatrix* U, const TMatrix* V, const TVector* W, const TVector* b, TVector* x,
                  TVector* StdErr) {
  return detail::Entry(detail::Math2NoMemory("SVDBackSubst"), [&] {
    if (!U || !V || !W || !b || !x) return false;
    const int32_t m = U->NrOfRows(), n = U->NrOfColumns();
    if (n < 1 || m < 1 || W->NrOfElem() < n || b->NrOfElem() < m || x->NrOfElem() < n || V->NrOfColumns() < n ||
        V->NrOfRows() < n || (StdErr && StdErr->NrOfElem() < n))
      return false;
    std::vector<double> sol, se;
    BackSubst(*U, *V, std::span<const double>(W->Data(), static_cast<size_t>(n)), b->Data(), sol,
              StdErr ? &se : nullptr);
    Store(x, sol);
    if (StdErr) Store(StdErr, se);
    return true;
  });
}

bool SVDSolve(TMatrix* A, const TVector* b, TVector* x, TVector* StdErr, bool& NearSingular) {
  return detail::Entry<detail::TCallWatch>(detail::Math2NoMemory("SVDSolve"), [&] {
    NearSingular = false;
    if (!A || !b || !x) return false;
    const int32_t m = A->NrOfRows(), n = A->NrOfColumns();
    if (m < 1 || n < 1 || b->NrOfElem() < m || x->NrOfElem() < n || (StdErr && StdErr->NrOfElem() < n)) return false;
    if (!AllFinite(*A) || !AllFinite(b->Data(), m)) return false;
    TLeastSquares ls;
    if (!LeastSquares(*A, b->Data(), StdErr != nullptr, A, ls)) return false;
    NearSingular = ls.NearSingular;
    Store(x, ls.X);
    if (StdErr) Store(StdErr, ls.StdErr);
    return true;
  });
}

void SingValDecomp(TMatrix* A, TMatrix* V, TVector* W) {
  detail::Entry<detail::TCallWatch>(detail::Math2NoMemory("SingValDecomp"), [&] {
    if (!A || !V || !W) throw EQELMath2Error("SingValDecomp: matrix is undefined");
    const int32_t n = A->NrOfColumns();
    if (n < 1 || A->NrOfRows() < 1) throw EQELMath2Error("SingValDecomp: decomposition failed");
    V->Resize(n, n);
    std::vector<double> w(static_cast<size_t>(n));
    if (!SVDecompose(A, V, std::span<double>(w))) throw EQELMath2Error("SingValDecomp: decomposition failed");
    // Selection sort, descending, moving the columns of U and V along.
    for (int32_t i = 0; i + 1 < n; ++i) {
      const int32_t k = static_cast<int32_t>(std::max_element(w.begin() + i, w.end()) - w.begin());
      if (k != i) {
        std::swap(w[static_cast<size_t>(i)], w[static_cast<size_t>(k)]);
        A->ExchangeColumns(i + 1, k + 1);
        V->ExchangeColumns(i + 1, k + 1);
      }
    }
    if (detail::StepAborted()) throw EQELMath2Error("SingValDecomp: decomposition failed");
    W->Resize(n);
    Store(W, w);
  });
}

void SingValEquSolve(const TMatrix* U, const TMatrix* V, const TVector* W, const TVector* b, TVector* x,
                     TVector* StdErr) {
  detail::Entry(detail::Math2NoMemory("SingValEquSolve"), [&] {
    if (!U || !V || !W || !b || !x) throw EQELMath2Error("SingValEquSolve: dimensions do not match");
    const int32_t m = U->NrOfRows(), n = U->NrOfColumns();
    if (n < 1 || W->NrOfElem() < n || b->NrOfElem() < m || V->NrOfColumns() < n || V->NrOfRows() < n)
      throw EQELMath2Error("SingValEquSolve: dimensions do not match");
    std::vector<double> w(W->Data(), W->Data() + n);
    const double wmax = std::max(0.0, *std::max_element(w.begin(), w.end()));
    for (double& wj : w)
      if (wj < 1e-14 * wmax) wj = 0;
    std::vector<double> sol, se;
    BackSubst(*U, *V, w, b->Data(), sol, StdErr ? &se : nullptr);
    x->Resize(n);
    Store(x, sol);
    if (StdErr) {
      StdErr->Resize(n);
      Store(StdErr, se);
    }
  });
}

bool MultiLinReg(const TMatrix* X, const TVector* Y, TVector* B, TVector* StdErr, bool& NearSingular) {
  return detail::Entry<detail::TCallWatch>(detail::Math2NoMemory("MultiLinReg"), [&] {
    NearSingular = true;
    if (!X || !Y || !B) return false;
    const int32_t m = X->NrOfRows(), n = X->NrOfColumns();
    if (m < 1 || n < 1 || Y->NrOfElem() != m) return false;
    if (!AllFinite(*X) || !AllFinite(Y->Data(), m)) return false;
    TLeastSquares ls;
    if (!(ConstantColumns(*X).empty() ? LeastSquares(*X, Y->Data(), StdErr != nullptr, nullptr, ls, {true})
                                      : CentredLeastSquares(*X, Y->Data(), StdErr != nullptr, ls)))
      return false;
    NearSingular = ls.NearSingular;
    B->Resize(n);
    Store(B, ls.X);
    if (StdErr) {
      StdErr->Resize(n);
      Store(StdErr, ls.StdErr);
    }
    return true;
  });
}

namespace {

// Ridge solution of the working copy A (m x n) for the right-hand side y:
// V diag(w / (w^2 + lambda)) U^T y.
bool RidgeSolve(TMatrix& A, const double* y, double Lambda, std::vector<double>& Coef, bool& NearSingular) {
  TMatrix V(nullptr);
  std::vector<double> w;
  NearSingular = false;
  if (!Decompose(A, V, w, NearSingular)) {
    NearSingular = true;
    return false;
  }
  if (Lambda > 0) NearSingular = false;
  const int32_t m = A.NrOfRows(), n = A.NrOfColumns();
  Coef.assign(static_cast<size_t>(n), 0.0);
  for (int32_t j = 1; j <= n; ++j) {
    const double wj = w[static_cast<size_t>(j - 1)];
    if (wj == 0) continue;
    const double* u = A.Column(j).data();
    double s = 0;
    for (int32_t r = 0; r < m; ++r) s += u[r] * y[r];
    const double t = s * wj / (wj * wj + Lambda);
    const double* v = V.Column(j).data();
    for (int32_t r = 0; r < n; ++r) Coef[static_cast<size_t>(r)] += v[r] * t;
  }
  for (double v : Coef)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

namespace {

// Ridge regression of y by X (m x n) with constant columns (ConstantColumns)
// and the others Z = Zc + 1 mean^T, Zc centred: raw columns at an offset
// agree with the constant to many digits, which a decomposition of X loses.
// With C^2 the sum of the constants' squares and kappa = sum_j c_j b_j the
// model's constant (the penalty shares it as b_j = c_j kappa / C^2), the
// objective is ||yc - Zc beta||^2 + Lambda ||beta||^2 + tau (ybar - mean^T
// beta)^2 with tau = m Lambda / (m C^2 + Lambda), and kappa = rho (ybar -
// mean^T beta), rho = m C^2 / (m C^2 + Lambda).  The last term is a row of
// the size of the offset; a reflection H with H mean = sigma e_1 confines it
// to the first column (beta = H beta'), where the equilibrated solver takes
// it at its own scale: the rows [Zc H; sqrt(Lambda) I; sqrt(tau) sigma
// e_1^T] against [yc; 0; sqrt(tau) ybar].  Fitted values Zc beta + ybar -
// (1 - rho) (ybar - mean^T beta), of beta as rounded.
bool CentredRidge(const TMatrix& X, const double* y, double Lambda, std::vector<double>& Coef,
                  std::vector<double>& Fit, bool& NearSingular) {
  const int32_t m = X.NrOfRows(), n = X.NrOfColumns();
  const std::vector<int32_t> constant = ConstantColumns(X);
  const int32_t k = static_cast<int32_t>(constant.size()), p = n - k;
  std::vector<char> isConstant(static_cast<size_t>(n), 0);
  for (const int32_t j : constant) isConstant[static_cast<size_t>(j)] = 1;
  long double C2 = 0;
  for (const int32_t c : constant) {
    const long double v = X.Column(c + 1)[0];
    C2 += v * v;
  }
  const long double tau = m * static_cast<long double>(Lambda) / (m * C2 + Lambda), rho = m * C2 / (m * C2 + Lambda);
  const detail::TMoments<2> my = detail::MomentsOf<2>(y, m);
  const long double ybar = my.Mean();
  std::vector<long double> mean(static_cast<size_t>(p));
  std::vector<double> beta(static_cast<size_t>(p), 0.0);
  TMatrix Z(nullptr);
  NearSingular = k > 1;
  if (p > 0) {
    Z.Resize(p, m);
    for (int32_t c = 0, q = 0; c < n; ++c) {
      if (isConstant[static_cast<size_t>(c)]) continue;
      const double* col = X.Column(c + 1).data();
      const detail::TMoments<2> mo = detail::MomentsOf<2>(col, m);
      mean[static_cast<size_t>(q)] = mo.Mean();
      double* z = const_cast<double*>(Z.Column(q + 1).data());
      for (int32_t r = 0; r < m; ++r) z[r] = static_cast<double>(mo.Deviation(col[r]));
      ++q;
    }
    // H = I - 2 v v^T / v^T v, v = mean - sigma e_1, sigma = -sign(mean_1) ||mean||.
    long double norm = 0;
    for (const long double v : mean) norm = std::hypot(norm, v);
    const long double sigma = mean[0] < 0 ? norm : -norm;
    std::vector<long double> v(mean);
    v[0] -= sigma;
    long double vv = 0;
    for (const long double e : v) vv += e * e;
    const auto reflect = [&](std::vector<long double>& a) {
      if (!(vv > 0)) return;
      long double d = 0;
      for (int32_t j = 0; j < p; ++j) d += a[static_cast<size_t>(j)] * v[static_cast<size_t>(j)];
      for (int32_t j = 0; j < p; ++j) a[static_cast<size_t>(j)] -= 2 * d / vv * v[static_cast<size_t>(j)];
    };
    const bool penalised = Lambda > 0;
    const int32_t rows = penalised ? m + p + 1 : m;
    TMatrix A(nullptr);
    A.Resize(p, rows);
    std::vector<double> rhs(static_cast<size_t>(rows), 0.0);
    std::vector<long double> row(static_cast<size_t>(p));
    for (int32_t r = 0; r < m; ++r) {
      for (int32_t j = 0; j < p; ++j) row[static_cast<size_t>(j)] = Z.Column(j + 1)[static_cast<size_t>(r)];
      reflect(row);
      for (int32_t j = 0; j < p; ++j) A.SetVal(j + 1, r + 1, static_cast<double>(row[static_cast<size_t>(j)]));
      rhs[static_cast<size_t>(r)] = static_cast<double>(my.Deviation(y[r]));
    }
    if (penalised) {
      for (int32_t j = 0; j < p; ++j) A.SetVal(j + 1, m + j + 1, std::sqrt(Lambda));
      const long double st = std::sqrt(tau);
      A.SetVal(1, m + p + 1, static_cast<double>(st * sigma));
      rhs[static_cast<size_t>(m + p)] = static_cast<double>(st * ybar);
    }
    TLeastSquares ls;
    if (!LeastSquares(A, rhs.data(), false, nullptr, ls)) return false;
    if (!penalised) NearSingular = NearSingular || ls.NearSingular;
    std::vector<long double> b(ls.X.begin(), ls.X.end());
    reflect(b);
    for (int32_t j = 0; j < p; ++j) beta[static_cast<size_t>(j)] = static_cast<double>(b[static_cast<size_t>(j)]);
  }
  Coef.assign(static_cast<size_t>(n), 0.0);
  long double gamma = ybar;
  for (int32_t c = 0, q = 0; c < n; ++c) {
    if (isConstant[static_cast<size_t>(c)]) continue;
    Coef[static_cast<size_t>(c)] = beta[static_cast<size_t>(q)];
    gamma -= mean[static_cast<size_t>(q)] * beta[static_cast<size_t>(q)];
    ++q;
  }
  for (const int32_t c : constant)
    Coef[static_cast<size_t>(c)] = static_cast<double>(rho * gamma * X.Column(c + 1)[0] / C2);
  Fit.assign(static_cast<size_t>(m), 0.0);
  for (int32_t r = 0; r < m; ++r) {
    long double f = ybar - (1 - rho) * gamma;
    for (int32_t q = 0; q < p; ++q)
      f += static_cast<long double>(Z.Column(q + 1)[static_cast<size_t>(r)]) * beta[static_cast<size_t>(q)];
    Fit[static_cast<size_t>(r)] = static_cast<double>(f);
  }
  for (const double c : Coef)
    if (!std::isfinite(c)) return false;
  return true;
}

}  // namespace

bool RidgeReg(const TMatrix* X, const TVector* Y, double Lambda, TVector* B, TVector* Fitted, bool& NearSingular) {
  return detail::Entry<detail::TCallWatch>(detail::Math2NoMemory("RidgeReg"), [&] {
    NearSingular = true;
    if (!X || !Y || !B) return false;
    const int32_t m = X->NrOfRows(), n = X->NrOfColumns();
    if (m < 1 || n < 1 || Y->NrOfElem() != m) return false;
    if (!(Lambda > 0)) Lambda = 0;
    if (!ConstantColumns(*X).empty()) {
      std::vector<double> coef, fit;
      bool ns = true;
      if (!CentredRidge(*X, Y->Data(), Lambda, coef, fit, ns) || detail::StepAborted()) return false;
      NearSingular = ns;
      B->Resize(n);
      Store(B, coef);
      if (Fitted) {
        Fitted->Resize(m);
        Store(Fitted, fit);
      }
      return true;
    }
    TMatrix A(nullptr);
    WorkCopy(X, A);
    std::vector<double> coef;
    if (!RidgeSolve(A, Y->Data(), Lambda, coef, NearSingular) || detail::StepAborted()) return false;
    B->Resize(n);
    Store(B, coef);
    if (Fitted) {
      std::vector<double> f(static_cast<size_t>(m), 0.0);
      for (int32_t c = 1; c <= n; ++c) {
        const double* col = X->Column(c).data();
        for (int32_t r = 0; r < m; ++r) f[static_cast<size_t>(r)] += col[r] * coef[static_cast<size_t>(c - 1)];
      }
      Fitted->Resize(m);
      Store(Fitted, f);
    }
    return true;
  });
}

namespace {
// A column's mean and sample standard deviation from the centred sums, and
// its deviations from that mean (divided by the standard deviation when
// Scale and it is not 0) into Out, which may be the column: right at any
// offset and any scale.
void CentreColumn(const double* Col, int32_t m, bool Scale, double* Out, double& Mean, double& Sd) {
  const detail::TMoments<2> mo = detail::MomentsOf<2>(Col, m);
  const long double sd = m > 1 ? std::sqrt(mo.M2 / (m - 1)) : 0.0L;
  Mean = static_cast<double>(mo.Mean());
  Sd = static_cast<double>(sd);
  const bool scale = Scale && sd > 0;
  for (int32_t r = 0; r < m; ++r) {
    const long double d = mo.Deviation(Col[r]);
    Out[r] = static_cast<double>(scale ? d / sd : d);
  }
}
}  // namespace

bool RidgeRegStd(const TMatrix* X, const TVector* Y, double Lambda, TVector* B, TVector* Intercept, TVector* Means,
                 TVector* StdDevs, bool& NearSingular) {
  return detail::Entry<detail::TCallWatch>(detail::Math2NoMemory("RidgeRegStd"), [&] {
    NearSingular = true;
    if (!X || !Y || !B) return false;
    const int32_t m = X->NrOfRows(), n = X->NrOfColumns();
    if (m < 2 || n < 1 || Y->NrOfElem() != m) return false;
    if (!(Lambda > 0)) Lambda = 0;
    std::vector<double> mean(static_cast<size_t>(n)), sd(static_cast<size_t>(n));
    TMatrix A(nullptr);
    WorkCopy(X, A);
    std::vector<double> z(static_cast<size_t>(m));
    for (int32_t c = 1; c <= n; ++c) {
      CentreColumn(X->Column(c).data(), m, true, z.data(), mean[static_cast<size_t>(c - 1)],
                   sd[static_cast<size_t>(c - 1)]);
      for (int32_t r = 1; r <= m; ++r) A.SetVal(c, r, z[static_cast<size_t>(r - 1)]);
    }
    double ymean, ysd;
    std::vector<double> yc(static_cast<size_t>(m));
    CentreColumn(Y->Data(), m, false, yc.data(), ymean, ysd);
    std::vector<double> coef;
    if (!RidgeSolve(A, yc.data(), Lambda, coef, NearSingular) || detail::StepAborted()) return false;
    double b0 = ymean;
    for (int32_t c = 0; c < n; ++c) {
      coef[static_cast<size_t>(c)] =
          sd[static_cast<size_t>(c)] > 0 ? coef[static_cast<size_t>(c)] / sd[static_cast<size_t>(c)] : 0.0;
      b0 -= coef[static_cast<size_t>(c)] * mean[static_cast<size_t>(c)];
    }
    B->Resize(n);
    Store(B, coef);
    if (Intercept) {
      Intercept->Resize(1);
      Store(Intercept, std::span<const double>(&b0, 1));
    }
    if (Means) {
      Means->Resize(n);
      Store(Means, mean);
    }
    if (StdDevs) {
      StdDevs->Resize(n);
      Store(StdDevs, sd);
    }
    return true;
  });
}

}  // namespace qel

namespace qel {

namespace {

// Column-major m x n working copy of a matrix.
std::vector<double> Dense(const TMatrix& M) {
  const int32_t m = M.NrOfRows(), n = M.NrOfColumns();
  std::vector<double> a(static_cast<size_t>(m) * n);
  for (int32_t c = 1; c <= n; ++c) {
    const auto col = M.Column(c);
    std::copy(col.begin(), col.end(), a.begin() + int64_t{c - 1} * m);
  }
  return a;
}

void Put(TMatrix* Dst, const std::vector<double>& a, int32_t rows, int32_t cols) {
  if (!Dst) return;
  Dst->Resize(cols, rows);
  for (int32_t c = 1; c <= cols; ++c)
    for (int32_t r = 1; r <= rows; ++r) Dst->SetVal(c, r, a[static_cast<size_t>(int64_t{c - 1} * rows + r - 1)]);
}

void Put(TVector* Dst, const std::vector<double>& a) {
  if (!Dst) return;
  Dst->Resize(static_cast<int32_t>(a.size()));
  Store(Dst, a);
}

// Centres (and with Scale standardises, divisor m - 1) the columns in place.
std::vector<double> Centre(std::vector<double>& a, int32_t m, int32_t n, bool Scale) {
  std::vector<double> mean(static_cast<size_t>(n));
  for (int32_t c = 0; c < n; ++c) {
    double* col = a.data() + int64_t{c} * m;
    double sd;
    CentreColumn(col, m, Scale, col, mean[static_cast<size_t>(c)], sd);
  }
  return mean;
}

}  // namespace

void SimPLS(const TMatrix* X, const TMatrix* Y, int32_t NumComp, bool Scale, TMatrix* R, TMatrix* T, TMatrix* P,
            TMatrix* Q, TMatrix* U, TMatrix* V, TVector* XMeans, TVector* YMeans, TMatrix* B) {
  detail::Entry<detail::TCallWatch>(detail::Math2NoMemory("SimPLS"), [&] {
    if (!X || !Y) throw EQELMath2Error("SimPLS: matrix is undefined");
    const int32_t m = X->NrOfRows(), p = X->NrOfColumns(), q = Y->NrOfColumns();
    if (m < 2 || p < 1 || q < 1 || Y->NrOfRows() != m) throw EQELMath2Error("SimPLS: dimensions do not match");
    const int32_t A = std::clamp(NumComp, 1, std::min(m - 1, p));
    std::vector<double> x = Dense(*X), y = Dense(*Y);
    const std::vector<double> xm = Centre(x, m, p, Scale), ym = Centre(y, m, q, Scale);
    const detail::TArithmetic arithmetic(static_cast<double>(m) * p * std::max(p, q));
    // S = X^T Y (p x q).
    std::vector<double> S(static_cast<size_t>(p) * q);
    detail::blas::Gemm(true, false, p, q, m, 1.0, x.data(), m, y.data(), m, 0.0, S.data(), p);
    std::vector<double> Rm(static_cast<size_t>(p) * A, 0.0), Tm(static_cast<size_t>(m) * A, 0.0),
        Pm(static_cast<size_t>(p) * A, 0.0), Qm(static_cast<size_t>(q) * A, 0.0), Um(static_cast<size_t>(m) * A, 0.0),
        Vm(static_cast<size_t>(p) * A, 0.0);
    std::vector<double> tmp(static_cast<size_t>(std::max({m, p, q})));
    for (int32_t a = 0; a < A; ++a) {
      double* r = Rm.data() + int64_t{a} * p;
      double* t = Tm.data() + int64_t{a} * m;
      double* pa = Pm.data() + int64_t{a} * p;
      double* qa = Qm.data() + int64_t{a} * q;
      double* u = Um.data() + int64_t{a} * m;
      double* v = Vm.data() + int64_t{a} * p;
      // r: the dominant left singular direction of S times its value (S q_dom).
      if (q == 1) {
        std::copy(S.begin(), S.end(), r);
      } else {
        TMatrix Sm(nullptr), Vs(nullptr);
        Put(&Sm, S, p, q);
        Vs.Resize(q, q);
        std::vector<double> w(static_cast<size_t>(q));
        if (!SVDecompose(&Sm, &Vs, std::span<double>(w))) throw EQELMath2Error("SimPLS: decomposition failed");
        const int32_t k = static_cast<int32_t>(std::max_element(w.begin(), w.end()) - w.begin()) + 1;
        for (int32_t i = 0; i < p; ++i) r[i] = Sm.GetVal(k, i + 1) * w[static_cast<size_t>(k - 1)];
      }
      detail::blas::Gemv(false, m, p, 1.0, x.data(), m, r, 1, 0.0, t, 1);
      const double nt = detail::blas::Nrm2(m, t, 1);
      if (!(nt > 0)) break;  // nothing left to explain
      detail::blas::Scal(m, 1 / nt, t, 1);
      detail::blas::Scal(p, 1 / nt, r, 1);
      detail::blas::Gemv(true, m, p, 1.0, x.data(), m, t, 1, 0.0, pa, 1);
      detail::blas::Gemv(true, m, q, 1.0, y.data(), m, t, 1, 0.0, qa, 1);
      detail::blas::Gemv(false, m, q, 1.0, y.data(), m, qa, 1, 0.0, u, 1);
      std::copy(pa, pa + p, v);
      if (a > 0) {
        // v -= V (V^T p); u -= T (T^T u) over the earlier components.
        detail::blas::Gemv(true, p, a, 1.0, Vm.data(), p, pa, 1, 0.0, tmp.data(), 1);
        detail::blas::Gemv(false, p, a, -1.0, Vm.data(), p, tmp.data(), 1, 1.0, v, 1);
        detail::blas::Gemv(true, m, a, 1.0, Tm.data(), m, u, 1, 0.0, tmp.data(), 1);
        detail::blas::Gemv(false, m, a, -1.0, Tm.data(), m, tmp.data(), 1, 1.0, u, 1);
      }
      const double nv = detail::blas::Nrm2(p, v, 1);
      if (nv > 0) detail::blas::Scal(p, 1 / nv, v, 1);
      // S -= v (v^T S).
      detail::blas::Gemv(true, p, q, 1.0, S.data(), p, v, 1, 0.0, tmp.data(), 1);
      detail::blas::Ger(p, q, -1.0, v, 1, tmp.data(), 1, S.data(), p);
    }
    // B = R Q^T (p x q).
    std::vector<double> Bm(static_cast<size_t>(p) * q);
    detail::blas::Gemm(false, true, p, q, A, 1.0, Rm.data(), p, Qm.data(), q, 0.0, Bm.data(), p);
    if (detail::StepAborted()) throw EQELMath2Error("SimPLS: decomposition failed");
    Put(R, Rm, p, A);
    Put(T, Tm, m, A);
    Put(P, Pm, p, A);
    Put(Q, Qm, q, A);
    Put(U, Um, m, A);
    Put(V, Vm, p, A);
    Put(XMeans, xm);
    Put(YMeans, ym);
    Put(B, Bm, p, q);
  });
}

}  // namespace qel

namespace qel {

namespace {

// The K leading eigenvectors (descending eigenvalues) of the symmetric
// n x n column-major matrix C, as the columns of an n x K array.
std::vector<double> LeadingEigenvectors(const std::vector<double>& C, int32_t n, int32_t K) {
  TMatrix M(nullptr), V(nullptr);
  Put(&M, C, n, n);
  V.Resize(n, n);
  std::vector<double> w(static_cast<size_t>(n));
  if (!SVDecompose(&M, &V, std::span<double>(w))) throw EQELMath2Error("VertexCompAnalysis: decomposition failed");
  std::vector<int32_t> order(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(), [&w](int32_t a, int32_t b) { return w[a] > w[b]; });
  std::vector<double> E(static_cast<size_t>(n) * K);
  for (int32_t k = 0; k < K; ++k)
    for (int32_t i = 0; i < n; ++i)
      E[static_cast<size_t>(k) * n + i] = V.GetVal(order[static_cast<size_t>(k)] + 1, i + 1);
  return E;
}

}  // namespace

void VertexCompAnalysis(const TMatrix* Data, int32_t NumEndMembers, bool HighSNR, TMatrix* EndMembers,
                        TIntVector* Indices, TMatrix* Projected) {
  detail::Entry<detail::TCallWatch>(detail::Math2NoMemory("VertexCompAnalysis"), [&] {
    if (!Data) throw EQELMath2Error("VertexCompAnalysis: matrix is undefined");
    const int32_t N = Data->NrOfRows(), L = Data->NrOfColumns(), p = NumEndMembers;
    if (p < 1 || p > std::min(N, L)) throw EQELMath2Error("VertexCompAnalysis: invalid number of end members");
    // R: L x N, one column per observation.
    std::vector<double> R(static_cast<size_t>(L) * N);
    for (int32_t c = 1; c <= L; ++c) {
      const auto col = Data->Column(c);
      for (int32_t i = 0; i < N; ++i) R[static_cast<size_t>(i) * L + (c - 1)] = col[static_cast<size_t>(i)];
    }
    std::vector<double> mean(static_cast<size_t>(L), 0.0);
    if (!HighSNR)
      for (int32_t l = 0; l < L; ++l) {
        // Each channel centred on its mean as the centred sums keep it (the
        // mean rounded would shift the channel by its rounding).
        const detail::TMoments<2> mo = detail::MomentsOf<2>(Data->Column(l + 1).data(), N);
        const double shift = mo.Shift, rest = mo.Rest();
        mean[static_cast<size_t>(l)] = static_cast<double>(mo.Mean());
        for (int32_t i = 0; i < N; ++i) {
          double& x = R[static_cast<size_t>(i) * L + l];
          x = (x - shift) - rest;
        }
      }
    const int32_t d = HighSNR ? p : p - 1;  // dimension of the subspace
    const detail::TArithmetic arithmetic(static_cast<double>(L) * L * N);
    std::vector<double> C(static_cast<size_t>(L) * L);
    detail::blas::Gemm(false, true, L, L, N, 1.0 / N, R.data(), L, R.data(), L, 0.0, C.data(), L);
    const std::vector<double> Ud = d > 0 ? LeadingEigenvectors(C, L, d) : std::vector<double>();
    // x = Ud^T R (d x N); y the projected data (p x N).
    std::vector<double> x(static_cast<size_t>(std::max(d, 1)) * N, 0.0), y(static_cast<size_t>(p) * N);
    if (d > 0) detail::blas::Gemm(true, false, d, N, L, 1.0, Ud.data(), L, R.data(), L, 0.0, x.data(), d);
    if (HighSNR) {
      std::vector<double> u(static_cast<size_t>(p), 0.0);
      for (int32_t i = 0; i < N; ++i)
        for (int32_t k = 0; k < p; ++k) u[static_cast<size_t>(k)] += x[static_cast<size_t>(i) * p + k] / N;
      for (int32_t i = 0; i < N; ++i) {
        double s = 0;
        for (int32_t k = 0; k < p; ++k) s += x[static_cast<size_t>(i) * p + k] * u[static_cast<size_t>(k)];
        for (int32_t k = 0; k < p; ++k)
          y[static_cast<size_t>(i) * p + k] = s != 0 ? x[static_cast<size_t>(i) * p + k] / s : 0.0;
      }
    } else {
      double c = 0;
      for (int32_t i = 0; i < N; ++i) {
        double s = 0;
        for (int32_t k = 0; k < d; ++k) s += x[static_cast<size_t>(i) * d + k] * x[static_cast<size_t>(i) * d + k];
        c = std::max(c, std::sqrt(s));
      }
      for (int32_t i = 0; i < N; ++i) {
        for (int32_t k = 0; k < d; ++k) y[static_cast<size_t>(i) * p + k] = x[static_cast<size_t>(i) * d + k];
        y[static_cast<size_t>(i) * p + d] = c > 0 ? c : 1.0;
      }
    }
    // The simplex vertices one by one: project a random direction onto the
    // complement of the vertices found so far and take the extreme point.
    std::vector<double> Am(static_cast<size_t>(p) * p, 0.0);
    Am[static_cast<size_t>(p - 1)] = 1;  // e_p in column 1
    std::vector<int32_t> idx(static_cast<size_t>(p), 0);
    for (int32_t i = 0; i < p; ++i) {
      TMatrix Amat(nullptr), Pinv(nullptr);
      Put(&Amat, Am, p, p);
      if (!PseudoInverse(&Amat, &Pinv, 0)) throw EQELMath2Error("VertexCompAnalysis: decomposition failed");
      std::vector<double> w(static_cast<size_t>(p)), f(static_cast<size_t>(p));
      for (double& v : w) v = GRandom();
      // f = w - A (A^+ w)
      std::vector<double> t(static_cast<size_t>(p), 0.0);
      for (int32_t r = 0; r < p; ++r)
        for (int32_t c = 0; c < p; ++c)
          t[static_cast<size_t>(r)] += Pinv.GetVal(c + 1, r + 1) * w[static_cast<size_t>(c)];
      double nf = 0;
      for (int32_t r = 0; r < p; ++r) {
        double s = w[static_cast<size_t>(r)];
        for (int32_t c = 0; c < p; ++c) s -= Am[static_cast<size_t>(c) * p + r] * t[static_cast<size_t>(c)];
        f[static_cast<size_t>(r)] = s;
        nf += s * s;
      }
      nf = std::sqrt(nf);
      int32_t best = 0;
      double bestv = -1;
      for (int32_t j = 0; j < N; ++j) {
        double v = 0;
        for (int32_t k = 0; k < p; ++k) v += f[static_cast<size_t>(k)] * y[static_cast<size_t>(j) * p + k];
        v = std::fabs(v / (nf > 0 ? nf : 1));
        if (v > bestv) {
          bestv = v;
          best = j;
        }
      }
      idx[static_cast<size_t>(i)] = best;
      for (int32_t k = 0; k < p; ++k) Am[static_cast<size_t>(i) * p + k] = y[static_cast<size_t>(best) * p + k];
    }
    if (detail::StepAborted()) throw EQELMath2Error("VertexCompAnalysis: decomposition failed");
    if (Indices) {
      Indices->Resize(p);
      for (int32_t i = 0; i < p; ++i) Indices->SetVal(i + 1, idx[static_cast<size_t>(i)] + 1);
    }
    if (EndMembers) {
      // Back in the data space: Ud x[:, idx] (+ the mean).
      std::vector<double> E(static_cast<size_t>(L) * p, 0.0);
      for (int32_t i = 0; i < p; ++i)
        for (int32_t l = 0; l < L; ++l) {
          double s = mean[static_cast<size_t>(l)];
          for (int32_t k = 0; k < d; ++k)
            s += Ud[static_cast<size_t>(k) * L + l] * x[static_cast<size_t>(idx[static_cast<size_t>(i)]) * d + k];
          E[static_cast<size_t>(i) * L + l] = s;
        }
      Put(EndMembers, E, L, p);
    }
    Put(Projected, y, p, N);
  });
}

}  // namespace qel
