// Covariance-type matrices, the eigen result store and principal components.
#include <cblas.h>
#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/Qel_statis.h"
#include "qel/analysis/detail/Ranks.h"

namespace qel {

namespace {

// The unit's one eigen result: eigenvalue i in Values[i - 1], element j of
// eigenvector i in Vectors[(i - 1) * Size + j - 1].
struct TEigenStore {
  int32_t Size = 0;
  std::vector<double> Values;
  std::vector<double> Vectors;
};
TEigenStore gEigen;

constexpr int32_t kMaxEigenSize = 10000;
// Result columns per BLAS panel: progress and abort come between panels.
constexpr int32_t kCovarPanel = 64;

bool Aborted() { return AbortMathProc.load(std::memory_order_relaxed); }

// Columns LoC..HiC, rows LoR..HiR of Mat into X (m rows, column-major);
// cells outside Mat are 0.
void CopyBlock(const TMatrix& Mat, int32_t LoC, int32_t HiC, int64_t LoR, int64_t m, double* X) {
  for (int32_t c = LoC; c <= HiC; ++c) {
    double* dst = X + int64_t{c - LoC} * m;
    std::fill(dst, dst + m, 0.0);
    const auto col = Mat.Column(c);
    const int64_t first = std::max<int64_t>(LoR, 1);
    const int64_t last = std::min<int64_t>(LoR + m - 1, static_cast<int64_t>(col.size()));
    if (first <= last) std::memcpy(dst + (first - LoR), col.data() + (first - 1), (last - first + 1) * sizeof(double));
  }
}

// Centres every column at its mean (a constant column exactly at its value,
// so it becomes exactly 0) and, with Scale, divides it by its standard
// deviation when that is above 0.
void CentreColumns(double* X, int64_t m, int32_t n, bool Scale) {
  for (int32_t c = 0; c < n; ++c) {
    double* x = X + int64_t{c} * m;
    const bool constant = std::all_of(x, x + m, [&](double v) { return v == x[0]; });
    const double mean = constant ? x[0] : std::accumulate(x, x + m, 0.0) / static_cast<double>(m);
    double ss = 0;
    for (int64_t r = 0; r < m; ++r) {
      x[r] -= mean;
      ss += x[r] * x[r];
    }
    if (Scale && ss > 0) {
      const double f = 1.0 / std::sqrt(ss / static_cast<double>(m - 1));
      for (int64_t r = 0; r < m; ++r) x[r] *= f;
    }
  }
}

void Store(TMatrix& Cov, int32_t i, int32_t j, double v) {
  Cov.SetElem(j, i, v);
  if (i != j) Cov.SetElem(i, j, v);
}

}  // namespace

bool CalcCovar(const TMatrix* DataMat, TMatrix* CovMat, int32_t LoC, int32_t HiC, int32_t LoR, int32_t HiR,
               int32_t Mode) {
  AbortMathProc = false;
  if (DataMat == nullptr || CovMat == nullptr) return false;
  if (LoC == 0 && HiC == 0) HiC = DataMat->NrOfColumns(), LoC = 1;
  if (LoR == 0 && HiR == 0) HiR = DataMat->NrOfRows(), LoR = 1;
  const int64_t n64 = int64_t{HiC} - LoC + 1;
  const int64_t m = int64_t{HiR} - LoR + 1;
  if (n64 > CovMat->NrOfColumns() || n64 > CovMat->NrOfRows()) return false;
  // Every mode divides by m - 1.
  if (m < 2) return false;
  if (n64 < 1) return true;
  const int32_t n = static_cast<int32_t>(n64);

  std::vector<double> X, C;
  try {
    X.resize(static_cast<size_t>(m * n));
    if (Mode >= 0 && Mode <= 3) C.resize(static_cast<size_t>(n64 * n64));
  } catch (const std::bad_alloc&) {
    throw EQELMath2Error("CalcCovar: not enough memory");
  }
  CopyBlock(*DataMat, LoC, HiC, LoR, m, X.data());
  if (Mode > 0) {
    if (Mode <= 3) CentreColumns(X.data(), m, n, Mode >= 2);
    ReportProgress(static_cast<double>(m));
  }
  const double norm = 1.0 / static_cast<double>(m - 1);
  const auto blasM = static_cast<blasint>(m);
  for (int32_t b0 = 0; b0 < n && !Aborted(); b0 += kCovarPanel) {
    const int32_t b1 = std::min(n, b0 + kCovarPanel);
    const int32_t nb = b1 - b0;
    if (Mode >= 0 && Mode <= 3) {
      // Rows b0..b1 of the lower triangle: the diagonal block by dsyrk, the
      // part left of it by dgemm.
      cblas_dsyrk(CblasColMajor, CblasLower, CblasTrans, nb, blasM, 1.0, X.data() + int64_t{b0} * m, blasM, 0.0,
                  C.data() + int64_t{b0} * n + b0, n);
      if (b0 > 0)
        cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, nb, b0, blasM, 1.0, X.data() + int64_t{b0} * m, blasM,
                    X.data(), blasM, 0.0, C.data() + b0, n);
    }
    for (int32_t i = b0; i < b1; ++i) {
      for (int32_t j = 0; j <= i; ++j) {
        double v = 0;
        switch (Mode) {
          case 0:
          case 1:
            v = C[i + int64_t{j} * n] * norm;
            break;
          case 2:
            v = i == j ? 1.0 : C[i + int64_t{j} * n] * norm;
            break;
          case 3:
            v = C[i + int64_t{j} * n] * norm;
            v *= v;
            break;
          case 4: {
            const double* xi = X.data() + int64_t{i} * m;
            const double* xj = X.data() + int64_t{j} * m;
            double s = 0;
            for (int64_t r = 0; r < m; ++r) s += (xi[r] - xj[r]) * (xi[r] - xj[r]);
            v = s * norm;
            break;
          }
          default:
            break;
        }
        Store(*CovMat, i + 1, j + 1, v);
      }
    }
    const double cells = static_cast<double>(nb) * (b0 + 1 + b1) / 2.0;
    ReportProgress(cells * static_cast<double>(m));
  }
  return !Aborted();
}

bool CalcEigVec(TMatrix* Mat) {
  if (Mat == nullptr) return false;
  const int32_t n = Mat->NrOfColumns();
  if (n > kMaxEigenSize) return false;
  std::vector<double> A, w;
  try {
    A.assign(static_cast<size_t>(n) * n, 0.0);
    w.assign(static_cast<size_t>(n), 0.0);
    gEigen.Values.resize(static_cast<size_t>(n));
    gEigen.Vectors.resize(static_cast<size_t>(n) * n);
  } catch (const std::bad_alloc&) {
    throw EQELMath2Error("CalcEigVec: not enough memory");
  }
  gEigen.Size = n;
  AbortMathProc = false;
  ReportProgress();

  // The upper triangle (row <= column) into A, column-major.
  double offSum = 0;
  bool finite = true;
  for (int32_t c = 0; c < n; ++c) {
    const auto col = Mat->Column(c + 1);
    for (int32_t r = 0; r <= c && r < static_cast<int32_t>(col.size()); ++r) {
      const double v = col[r];
      A[r + int64_t{c} * n] = v;
      if (r < c) offSum += std::fabs(v);
      finite = finite && std::isfinite(v);
    }
  }
  // Start as the rotations would: identity and the diagonal.
  std::fill(gEigen.Vectors.begin(), gEigen.Vectors.end(), 0.0);
  for (int32_t p = 0; p < n; ++p) {
    gEigen.Values[p] = A[p + int64_t{p} * n];
    gEigen.Vectors[p + int64_t{p} * n] = 1.0;
  }
  if (!finite) return false;
  if (offSum > 0) {
    const lapack_int info = LAPACKE_dsyevd(LAPACK_COL_MAJOR, 'V', 'U', n, A.data(), n, w.data());
    if (info == LAPACK_WORK_MEMORY_ERROR) throw EQELMath2Error("CalcEigVec: not enough memory");
    if (info != 0) return false;
    for (int32_t i = 0; i < n; ++i) {
      double* v = A.data() + int64_t{i} * n;
      double big = 0;
      for (int32_t j = 0; j < n; ++j) big = std::max(big, std::fabs(v[j]));
      // Elements equal in magnitude up to rounding count as equal.
      int32_t first = 0;
      while (std::fabs(v[first]) < big * (1 - 1e-12)) ++first;
      if (v[first] < 0)
        for (int32_t j = 0; j < n; ++j) v[j] = -v[j];
    }
    gEigen.Values.swap(w);
    gEigen.Vectors.swap(A);
    // The off-diagonal elements are consumed, as by the rotations.
    for (int32_t c = 2; c <= n; ++c)
      for (int32_t r = 1; r < c && r <= Mat->NrOfRows(); ++r) Mat->SetElem(c, r, 0.0);
  }
  return !Aborted();
}

double GetEigenResult(int32_t i, int32_t j) {
  const int32_t n = gEigen.Size;
  if (i < 1 || i > n || j < 0 || j > n) return 0.0;
  if (j == 0) return gEigen.Values[i - 1];
  return gEigen.Vectors[int64_t{i - 1} * n + (j - 1)];
}

int32_t GetEigenSize() { return gEigen.Size; }

void RemoveEigenMatrix() {
  gEigen.Size = 0;
  std::vector<double>().swap(gEigen.Values);
  std::vector<double>().swap(gEigen.Vectors);
}

bool CalcPrincComp(const TMatrix* DataMat, int32_t LoC, int32_t HiC, int32_t LoR, int32_t HiR, int32_t Mode,
                   bool Normalise) {
  const int64_t n64 = int64_t{HiC} - LoC + 1;
  if (DataMat == nullptr || n64 < 1 || n64 > kMaxEigenSize) return false;
  const auto n = static_cast<int32_t>(n64);
  {
    TMatrix cov(nullptr);
    cov.Resize(n, n);
    if (!CalcCovar(DataMat, &cov, LoC, HiC, LoR, HiR, Mode)) return false;
    if (!CalcEigVec(&cov)) return false;
  }
  auto& vals = gEigen.Values;
  if (Normalise) {
    double s = 0;
    for (double v : vals) s += std::fabs(v);
    if (s != 0)
      for (double& v : vals) v /= s;
  }
  for (int32_t i = 0; i < n; ++i) {
    int32_t best = -1;
    for (int32_t k = i; k < n; ++k)
      if (vals[k] > 0 && (best < 0 || vals[k] > vals[best])) best = k;
    if (best > i) {
      std::swap(vals[i], vals[best]);
      std::swap_ranges(gEigen.Vectors.begin() + int64_t{i} * n, gEigen.Vectors.begin() + int64_t{i + 1} * n,
                       gEigen.Vectors.begin() + int64_t{best} * n);
    }
  }
  return true;
}

bool CalcPrincComp(const TMatrix* DataMat, int32_t LoC, int32_t HiC, int32_t LoR, int32_t HiR, int32_t Mode) {
  return CalcPrincComp(DataMat, LoC, HiC, LoR, HiR, Mode, true);
}

namespace detail {

double RankWithTies(const double* x, int32_t n, double* ranks) {
  std::vector<int32_t> idx(static_cast<size_t>(std::max(n, 0)));
  std::iota(idx.begin(), idx.end(), 0);
  // NaN above every number, so the order is a strict weak one.
  auto less = [&](int32_t a, int32_t b) {
    if (std::isnan(x[a])) return false;
    return std::isnan(x[b]) || x[a] < x[b];
  };
  std::sort(idx.begin(), idx.end(), less);
  double ties = 0;
  for (int32_t a = 0; a < n;) {
    int32_t b = a + 1;
    while (b < n && !less(idx[a], idx[b])) ++b;
    const double mean = (a + 1 + b) / 2.0;
    for (int32_t k = a; k < b; ++k) ranks[idx[k]] = mean;
    const double t = b - a;
    ties += t * (t * t - 1);
    a = b;
  }
  return ties;
}

}  // namespace detail

double CalcRanks(const TVector* Data, TVector* Ranks) {
  if (Data == nullptr || Ranks == nullptr) return 0.0;
  const int32_t n = Data->NrOfElem();
  std::vector<double> r(static_cast<size_t>(n));
  const double ties = detail::RankWithTies(Data->Data(), n, r.data());
  Ranks->Resize(n);
  std::copy(r.begin(), r.end(), Ranks->Data());
  Ranks->Changed();
  return ties;
}

}  // namespace qel
