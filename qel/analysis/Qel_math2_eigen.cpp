// Covariance-type matrices, the eigen result store and principal components.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/detail/Ranks.h"
#include "qel/numerics/detail/Blas.h"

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

bool Aborted() { return detail::Aborted(); }

// Rows LoR..LoR+m-1 of the columns go through the sums in blocks of rows
// copied into a small buffer, so the data are neither copied whole nor
// touched by page faults of a fresh large array.
class TRowBlocks {
 public:
  TRowBlocks(const TMatrix& Mat, int32_t LoC, int32_t n, int64_t LoR, int64_t m)
      : FMat(Mat), FLoC(LoC), FN(n), FLoR(LoR) {
    FRows = std::clamp<int64_t>((int64_t{1} << 18) / std::max(n, 1), 64, 8192);
    FRows = std::min(FRows, m);
    FBuf.resize(static_cast<size_t>(FRows * n));
  }
  int64_t Rows() const { return FRows; }
  // Copies rows First..First+Count-1 (0-based within the range) of every
  // column, minus Shift[c] when Shift is given, into the buffer (column c at
  // c * Count); returns it.  With Scale (x Scale - Shift[c]) Scale2.
  double* Load(int64_t First, int64_t Count, const double* Shift, double Scale = 1, double Scale2 = 1) {
    if (Scale != 1 || Scale2 != 1) return LoadScaled(First, Count, Shift, Scale, Scale2);
    for (int32_t c = 0; c < FN; ++c) {
      double* dst = FBuf.data() + int64_t{c} * Count;
      const auto col = FMat.Column(FLoC + c);
      const double sh = Shift ? Shift[c] : 0.0;
      // Rows inside the matrix: k = lo..hi-1.
      const int64_t r0 = FLoR + First;  // 1-based row of k = 0
      const int64_t lo = std::clamp<int64_t>(1 - r0, 0, Count);
      const int64_t hi = std::clamp<int64_t>(static_cast<int64_t>(col.size()) + 1 - r0, lo, Count);
      const double* __restrict src = col.data() + (r0 - 1);
      double* __restrict out = dst;
      for (int64_t k = 0; k < lo; ++k) out[k] = -sh;
      int64_t k = lo;
      // Two lanes at a time (the -O2 build does not vectorise this loop).
      using V2 = double __attribute__((vector_size(16)));
      const V2 shv = {sh, sh};
      for (; k + 2 <= hi; k += 2) {
        V2 v;
        std::memcpy(&v, src + k, sizeof v);
        v -= shv;
        std::memcpy(out + k, &v, sizeof v);
      }
      for (; k < hi; ++k) out[k] = src[k] - sh;
      for (int64_t k = hi; k < Count; ++k) out[k] = -sh;
    }
    return FBuf.data();
  }

 private:
  double* LoadScaled(int64_t First, int64_t Count, const double* Shift, double Scale, double Scale2) {
    for (int32_t c = 0; c < FN; ++c) {
      const auto col = FMat.Column(FLoC + c);
      const double sh = Shift ? Shift[c] : 0.0;
      for (int64_t k = 0; k < Count; ++k) {
        const int64_t r = FLoR + First + k;  // 1-based
        const double x = r >= 1 && r <= static_cast<int64_t>(col.size()) ? col[r - 1] : 0.0;
        FBuf[c * Count + k] = (x * Scale - sh) * Scale2;
      }
    }
    return FBuf.data();
  }

  const TMatrix& FMat;
  int32_t FLoC, FN;
  int64_t FLoR, FRows;
  std::vector<double> FBuf;
};

// The column means over the range (a constant column exactly its value, so
// that it centres to exact zeros).
std::vector<double> ColumnMeans(const TMatrix& Mat, int32_t LoC, int32_t n, int64_t LoR, int64_t m,
                                double Scale = 1) {
  std::vector<double> mean(static_cast<size_t>(n));
  for (int32_t c = 0; c < n; ++c) {
    const auto col = Mat.Column(LoC + c);
    const int64_t first = std::max<int64_t>(LoR, 1);
    const int64_t last = std::min<int64_t>(LoR + m - 1, static_cast<int64_t>(col.size()));
    const bool outside = first > LoR || last < LoR + m - 1;  // some cells read as 0
    const double v0 = (first <= last ? col[first - 1] : 0.0) * Scale;
    // Four partial sums keep the loop free of a serial dependency.
    const double* x = col.data() - 1;  // x[r] is row r
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int64_t r = first;
    for (; r + 3 <= last; r += 4) {
      s0 += x[r] * Scale;
      s1 += x[r + 1] * Scale;
      s2 += x[r + 2] * Scale;
      s3 += x[r + 3] * Scale;
    }
    for (; r <= last; ++r) s0 += x[r] * Scale;
    mean[c] = ((s0 + s1) + (s2 + s3)) / static_cast<double>(m);
    // A constant column's sum may round away from m times its value (or
    // overflow); only a mean that close needs the look at every value.  With
    // cells outside the matrix, constant means all zero: the sum is zero.
    const bool near = std::fabs(mean[c] - v0) <= 4 * static_cast<double>(m) * DBL_EPSILON * std::fabs(v0) ||
                      (!std::isfinite(mean[c]) && std::isfinite(v0));
    if (!outside && mean[c] != v0 && near &&
        std::all_of(x + first, x + last + 1, [v0, Scale](double v) { return v * Scale == v0; }))
      mean[c] = v0;
  }
  return mean;
}

void Store(TMatrix& Cov, int32_t i, int32_t j, double v) {
  Cov.SetElem(j, i, v);
  if (i != j) Cov.SetElem(i, j, v);
}

// The power of two that brings Big into [0.5, 1).
int UnitExponent(double Big) {
  int e;
  std::frexp(Big, &e);
  return -std::clamp(e, -1021, 1022);
}

// CalcCovar's work.  Where the sums of products would overflow or lose
// digits to underflow (their largest outside [2^-940, 2^940], or not
// finite), they are made again, silently, from the data times the power of
// two that brings them near 1 (the centred modes centre those and scale the
// result near 1 again): modes 0, 1 and 4 then give their values times
// 4^Shift, Shift the sum of the two exponents, unless Unscale.
bool Covariance(const TMatrix* DataMat, TMatrix* CovMat, int32_t LoC, int32_t HiC, int32_t LoR, int32_t HiR,
                int32_t Mode, bool Unscale, int& Shift) {
  Shift = 0;
  const detail::TAbortWatch watch(true);
  if (DataMat == nullptr || CovMat == nullptr) return false;
  if (LoC == 0 && HiC == 0) HiC = DataMat->NrOfColumns(), LoC = 1;
  if (LoR == 0 && HiR == 0) HiR = DataMat->NrOfRows(), LoR = 1;
  const int64_t n64 = int64_t{HiC} - LoC + 1;
  const int64_t m = int64_t{HiR} - LoR + 1;
  if (n64 > CovMat->NrOfColumns() || n64 > CovMat->NrOfRows()) return false;
  // Every mode divides by m - 1.
  if (m < 2) return false;
  if (n64 < 1) return true;
  const auto n = static_cast<int32_t>(n64);

  std::vector<double> C, mean;
  std::unique_ptr<TRowBlocks> blocks;
  try {
    C.assign(static_cast<size_t>(n64 * n64), 0.0);
    blocks = std::make_unique<TRowBlocks>(*DataMat, LoC, n, LoR, m);
  } catch (const std::bad_alloc&) {
    throw EQELMath2Error("CalcCovar: not enough memory");
  }
  const bool centred = Mode >= 1 && Mode <= 3;
  if (Mode > 0) {
    if (centred) mean = ColumnMeans(*DataMat, LoC, n, LoR, m);
    detail::ApplicationProgress(static_cast<double>(m));
  }
  // The lower triangle of C accumulates the sums block by block of rows.
  const detail::TArithmetic arithmetic(static_cast<double>(n64) * n64 * m);
  const double cellsPerRow = static_cast<double>(n64) * (n64 + 1) / 2;
  auto sums = [&](bool Report, double Scale, double Scale2) {
    for (int64_t first = 0; first < m && !Aborted(); first += blocks->Rows()) {
      const int64_t count = std::min(blocks->Rows(), m - first);
      const double* X = blocks->Load(first, count, centred ? mean.data() : nullptr, Scale, Scale2);
      if (Mode >= 0 && Mode <= 3) {
        detail::blas::Syrk('L', true, n, count, 1.0, X, count, 1.0, C.data(), n);
      } else if (Mode == 4) {
        for (int32_t i = 0; i < n; ++i)
          for (int32_t j = 0; j < i; ++j) {
            const double* xi = X + int64_t{i} * count;
            const double* xj = X + int64_t{j} * count;
            double s = 0;
            for (int64_t k = 0; k < count; ++k) s += (xi[k] - xj[k]) * (xi[k] - xj[k]);
            C[i + int64_t{j} * n] += s;
          }
      }
      if (Report) detail::ApplicationProgress(cellsPerRow * static_cast<double>(count));
    }
  };
  // The largest magnitude the sums take in (infinite for a value that is not
  // finite).
  auto largest = [&](const double* Centre, double Scale) {
    double big = 0;
    for (int64_t first = 0; first < m; first += blocks->Rows()) {
      const int64_t count = std::min(blocks->Rows(), m - first);
      const double* X = blocks->Load(first, count, Centre, Scale);
      for (int64_t k = 0; k < n * count; ++k) {
        if (!std::isfinite(X[k])) return HUGE_VAL;
        big = std::max(big, std::fabs(X[k]));
      }
    }
    return big;
  };
  sums(true, 1, 1);
  if (Aborted()) return false;
  double big = 0;
  bool finite = true;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = j; i < n; ++i) {
      const double s = C[i + int64_t{j} * n];
      finite = finite && std::isfinite(s);
      big = std::max(big, std::fabs(s));
    }
  if (Mode >= 0 && Mode <= 4 && (!finite || big < 0x1p-940 || big > 0x1p940)) {
    const double top = largest(nullptr, 1);
    if (top > 0 && std::isfinite(top)) {
      const int k1 = UnitExponent(top);
      const double s1 = std::ldexp(1.0, k1);
      int k2 = 0;
      if (centred) {
        mean = ColumnMeans(*DataMat, LoC, n, LoR, m, s1);
        const double spread = largest(mean.data(), s1);
        if (spread > 0 && std::isfinite(spread)) k2 = UnitExponent(spread);
      }
      if (k1 != 0 || k2 != 0) {
        std::fill(C.begin(), C.end(), 0.0);
        sums(false, s1, std::ldexp(1.0, k2));
        if (Aborted()) return false;
        if (Mode == 0 || Mode == 1 || Mode == 4) Shift = k1 + k2;
      }
    }
  }
  const double norm = 1.0 / static_cast<double>(m - 1);
  finite = true;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      const double s = C[i + int64_t{j} * n];
      finite = finite && std::isfinite(s);
      double v = 0;
      if (Mode == 0 || Mode == 1 || Mode == 4) {
        v = s * norm;
        if (Unscale && Shift != 0) v = std::ldexp(v, -2 * Shift);
      } else if (Mode == 2 || Mode == 3) {
        // s / sqrt(s_ii s_jj): the centred sums of squares stand for the
        // variances; a constant column correlates 0.
        const double sii = C[i + int64_t{i} * n], sjj = C[j + int64_t{j} * n];
        v = sii > 0 && sjj > 0 ? s / std::sqrt(sii) / std::sqrt(sjj) : 0.0;
        if (Mode == 2 && i == j) v = 1.0;
        if (Mode == 3) v *= v;
      }
      finite = finite && std::isfinite(v);
      Store(*CovMat, i + 1, j + 1, v);
    }
  if (Unscale) Shift = 0;
  return finite;
}

}  // namespace

bool CalcCovar(const TMatrix* DataMat, TMatrix* CovMat, int32_t LoC, int32_t HiC, int32_t LoR, int32_t HiR,
               int32_t Mode) {
  int shift;
  return Covariance(DataMat, CovMat, LoC, HiC, LoR, HiR, Mode, true, shift);
}

bool CalcEigVec(TMatrix* Mat) {
  if (Mat == nullptr) return false;
  const int32_t n = Mat->NrOfColumns();
  if (n > kMaxEigenSize) return false;
  // The store's own arrays are the work space: a repeated call of the same
  // size allocates nothing.
  auto& vals = gEigen.Values;
  auto& vecs = gEigen.Vectors;
  try {
    vals.resize(static_cast<size_t>(n));
    vecs.resize(static_cast<size_t>(n) * n);
  } catch (const std::bad_alloc&) {
    RemoveEigenMatrix();
    throw EQELMath2Error("CalcEigVec: not enough memory");
  }
  gEigen.Size = n;
  const detail::TAbortWatch watch(true);
  detail::ApplicationProgress();

  // The upper triangle (row <= column) into the store, column-major.
  std::fill(vecs.begin(), vecs.end(), 0.0);
  double offSum = 0;
  bool finite = true;
  for (int32_t c = 0; c < n; ++c) {
    const auto col = Mat->Column(c + 1);
    for (int32_t r = 0; r <= c && r < static_cast<int32_t>(col.size()); ++r) {
      const double v = col[r];
      vecs[r + int64_t{c} * n] = v;
      if (r < c) offSum += std::fabs(v);
      finite = finite && std::isfinite(v);
    }
  }
  if (!finite || offSum == 0) {
    // Diagonal (or unusable): the eigenvalues are the diagonal in its order.
    for (int32_t p = 0; p < n; ++p) {
      vals[p] = vecs[p + int64_t{p} * n];
      std::fill(vecs.begin() + int64_t{p} * n, vecs.begin() + int64_t{p + 1} * n, 0.0);
      vecs[p + int64_t{p} * n] = 1.0;
    }
    return finite && !Aborted();
  }
  const int32_t info = detail::blas::Syevd('U', n, vecs.data(), n, vals.data());
  if (info == detail::blas::WorkMemoryError) {
    RemoveEigenMatrix();
    throw EQELMath2Error("CalcEigVec: not enough memory");
  }
  // An eigenvalue beyond the double range (the matrix scaled for the
  // computation and back) is no result.
  if (info != 0 || !std::all_of(vals.begin(), vals.end(), [](double v) { return std::isfinite(v); })) return false;
  for (int32_t i = 0; i < n; ++i) {
    double* v = vecs.data() + int64_t{i} * n;
    double big = 0;
    for (int32_t j = 0; j < n; ++j) big = std::max(big, std::fabs(v[j]));
    // Elements equal in magnitude up to rounding count as equal.
    int32_t first = 0;
    while (std::fabs(v[first]) < big * (1 - 1e-12)) ++first;
    if (v[first] < 0)
      for (int32_t j = 0; j < n; ++j) v[j] = -v[j];
  }
  // The off-diagonal elements are consumed, as by the rotations.
  for (int32_t c = 2; c <= n; ++c)
    for (int32_t r = 1; r < c && r <= Mat->NrOfRows(); ++r) Mat->SetElem(c, r, 0.0);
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
  // The covariances of data far from 1 scaled by 4^shift; normalising takes
  // the scale out as it is.
  int shift;
  {
    TMatrix cov(nullptr);
    cov.Resize(n, n);
    if (!Covariance(DataMat, &cov, LoC, HiC, LoR, HiR, Mode, false, shift)) return false;
    if (!CalcEigVec(&cov)) return false;
  }
  auto& vals = gEigen.Values;
  if (Normalise) {
    double s = 0;
    for (double v : vals) s += std::fabs(v);
    if (s != 0)
      for (double& v : vals) v /= s;
  } else if (shift != 0) {
    for (double& v : vals) v = std::ldexp(v, -2 * shift);
    if (!std::all_of(vals.begin(), vals.end(), [](double v) { return std::isfinite(v); })) return false;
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
