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
#include "qel/analysis/detail/Math2Entry.h"
#include "qel/analysis/detail/Ranks.h"
#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Moments.h"
#include "qel/numerics/detail/Scalar.h"

namespace qel {

namespace {

// The unit's one eigen result: eigenvalue i in Values[i - 1], element j of
// eigenvector i in Vectors[(i - 1) * Size + j - 1].
struct TEigenStore {
  int32_t Size = 0;
  std::vector<double> Values;
  std::vector<double> Vectors;
};

// Never destroyed, as the pool: another thread may still compute in it
// while exit() runs the static destructors (a union member's destructor
// runs only when called).
union TNeverDestroyed {
  constexpr TNeverDestroyed() : Store() {}
  ~TNeverDestroyed() {}
  TEigenStore Store;
};
constinit TNeverDestroyed gEigenHolder;
TEigenStore& gEigen = gEigenHolder.Store;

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
  // c * Count); returns it.  With Scale1 or Scale2 (x Scale1[c] - Shift[c])
  // Scale2[c], a missing one 1.
  double* Load(int64_t First, int64_t Count, const double* Shift, const double* Scale1 = nullptr,
               const double* Scale2 = nullptr) {
    if (Scale1 || Scale2) return LoadScaled(First, Count, Shift, Scale1, Scale2);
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
  double* LoadScaled(int64_t First, int64_t Count, const double* Shift, const double* Scale1,
                     const double* Scale2) {
    for (int32_t c = 0; c < FN; ++c) {
      const auto col = FMat.Column(FLoC + c);
      const double sh = Shift ? Shift[c] : 0.0;
      const double f1 = Scale1 ? Scale1[c] : 1.0, f2 = Scale2 ? Scale2[c] : 1.0;
      for (int64_t k = 0; k < Count; ++k) {
        const int64_t r = FLoR + First + k;  // 1-based
        const double x = r >= 1 && r <= static_cast<int64_t>(col.size()) ? col[r - 1] : 0.0;
        FBuf[c * Count + k] = (x * f1 - sh) * f2;
      }
    }
    return FBuf.data();
  }

  const TMatrix& FMat;
  int32_t FLoC, FN;
  int64_t FLoR, FRows;
  std::vector<double> FBuf;
};

// The centres of the centred modes: each column's mean over the range
// (cells outside the matrix read as 0) from the centred sums, as a double
// Centre and the Rest the double cannot hold; a constant column's centre is
// its value, so that it centres to exact zeros.
void ColumnCentres(const TMatrix& Mat, int32_t LoC, int32_t n, int64_t LoR, int64_t m, std::vector<double>& Centre,
                   std::vector<long double>& Rest) {
  Centre.assign(static_cast<size_t>(n), 0.0);
  Rest.assign(static_cast<size_t>(n), 0.0L);
  for (int32_t c = 0; c < n; ++c) {
    const auto col = Mat.Column(LoC + c);
    const int64_t first = std::max<int64_t>(LoR, 1);
    const int64_t last = std::min<int64_t>(LoR + m - 1, static_cast<int64_t>(col.size()));
    detail::TMoments<2> s;
    if (first <= last) s = detail::MomentsOf<2>(col.data() + (first - 1), last - first + 1);
    detail::TMoments<2> zeros;
    zeros.N = m - s.N;
    s.Merge(zeros);
    if (s.M2 == 0) {
      Centre[c] = static_cast<double>(s.Mean());
    } else {
      Centre[c] = s.Shift;
      Rest[c] = s.Offset;
    }
  }
}

// CalcCovar's sums over the columns LoC..LoC+n-1 and the rows LoR..LoR+m-1,
// each column read as (x Scale1_c - centre_c) Scale2_c (centred modes only
// subtract the centre; the factors start at 1); the centred sums then lose
// the part the centres' rests add, m rest_i rest_j, so they are those about
// the exact means.  Where the sums would
// overflow or lose digits to underflow, they are made again, silently, from
// the data times powers of two that bring them near 1: for correlations
// each column by its own (r does not change, and a column far from the
// others costs them no digits), for modes 0, 1 and 4 all by one factor, so
// that their values are 4^Shift times the data's (Shift the sum of the
// exponents).
class TCovariance {
 public:
  TCovariance(const TMatrix& Data, int32_t LoC, int32_t n, int64_t LoR, int64_t m, int32_t Mode)
      : FData(Data), FLoC(LoC), FN(n), FLoR(LoR), FM(m), FMode(Mode), FCentred(Mode >= 1 && Mode <= 3),
        FBlocks(Data, LoC, n, LoR, m), FC(static_cast<size_t>(int64_t{n} * n), 0.0),
        FScale1(static_cast<size_t>(n), 1.0), FScale2(static_cast<size_t>(n), 1.0) {}

  // The sums (made again where their scale asks for it); false on an abort.
  bool Run(int& Shift) {
    Shift = 0;
    if (FMode > 0) {
      if (FCentred) {
        ColumnCentres(FData, FLoC, FN, FLoR, FM, FCentre0, FRest0);
        FMean = FCentre0;
        FRest = FRest0;
      }
      ReportProgress(static_cast<double>(FM));
    }
    Sums(true);
    if (Aborted()) return false;
    if (!OutOfRange() || !Rescale(Shift)) return true;
    std::fill(FC.begin(), FC.end(), 0.0);
    Sums(false);
    return !Aborted();
  }

  // Writes the lower triangle's values into both triangles of Cov (modes 0,
  // 1 and 4 times 4^-Shift when Unscale); false when one is not finite.
  bool Store(TMatrix& Cov, bool Unscale, int Shift) const {
    const double norm = 1.0 / static_cast<double>(FM - 1);
    bool finite = true;
    for (int32_t i = 0; i < FN; ++i)
      for (int32_t j = 0; j <= i; ++j) {
        const double s = Sum(i, j);
        finite = finite && std::isfinite(s);
        double v = 0;
        if (FMode == 0 || FMode == 1 || FMode == 4) {
          v = s * norm;
          if (Unscale && Shift != 0) v = detail::TimesPowerOfTwo(v, -2 * Shift);
        } else if (Correlation()) {
          // s / sqrt(s_ii s_jj): the centred sums of squares stand for the
          // variances; a constant column correlates 0.
          const double sii = Sum(i, i), sjj = Sum(j, j);
          v = sii > 0 && sjj > 0 ? s / std::sqrt(sii) / std::sqrt(sjj) : 0.0;
          if (FMode == 2 && i == j) v = 1.0;
          if (FMode == 3) v *= v;
        }
        finite = finite && std::isfinite(v);
        Cov.SetElem(j + 1, i + 1, v);
        if (i != j) Cov.SetElem(i + 1, j + 1, v);
      }
    return finite;
  }

 private:
  bool Correlation() const { return FMode == 2 || FMode == 3; }
  double Sum(int32_t i, int32_t j) const { return FC[i + int64_t{j} * FN]; }
  const double* Mean() const { return FCentred ? FMean.data() : nullptr; }
  // The factors, or none while they are all 1 (the fast load).
  const double* Scale1() const { return FScaled ? FScale1.data() : nullptr; }
  const double* Scale2() const { return FScaled ? FScale2.data() : nullptr; }

  // The lower triangle of C accumulates the sums block by block of rows.
  // Mode 4's diagonal sums (x - x)^2 too: 0, or NaN for a value that is not
  // finite.
  void Sums(bool Report) {
    const double cellsPerRow = static_cast<double>(FN) * (FN + 1) / 2;
    for (int64_t first = 0; first < FM && !Aborted(); first += FBlocks.Rows()) {
      const int64_t count = std::min(FBlocks.Rows(), FM - first);
      const double* X = FBlocks.Load(first, count, Mean(), Scale1(), Scale2());
      if (FMode >= 0 && FMode <= 3) {
        detail::blas::Syrk('L', true, FN, count, 1.0, X, count, 1.0, FC.data(), FN);
      } else if (FMode == 4) {
        for (int32_t i = 0; i < FN; ++i)
          for (int32_t j = 0; j <= i; ++j) {
            const double* xi = X + int64_t{i} * count;
            const double* xj = X + int64_t{j} * count;
            double s = 0;
            for (int64_t k = 0; k < count; ++k) s += (xi[k] - xj[k]) * (xi[k] - xj[k]);
            FC[i + int64_t{j} * FN] += s;
          }
      }
      if (Report) ReportProgress(cellsPerRow * static_cast<double>(count));
    }
    if (!FCentred) return;
    const long double m = static_cast<long double>(FM);
    for (int32_t j = 0; j < FN; ++j)
      for (int32_t i = j; i < FN; ++i) {
        const long double ri = FRest[i] * FScale2[i], rj = FRest[j] * FScale2[j];
        if (ri != 0 && rj != 0) FC[i + int64_t{j} * FN] = static_cast<double>(FC[i + int64_t{j} * FN] - m * ri * rj);
      }
  }

  // Whether a sum is not finite or lies outside [2^-940, 2^940]: for
  // correlations each column's sum of squares (a zero one only for a column
  // that is not constant), for the other modes the largest sum.
  bool OutOfRange() {
    if (FMode < 0 || FMode > 4) return false;
    auto outside = [](double s) { return s < 0x1p-940 || s > 0x1p940; };
    double big = 0;
    bool zero = false;
    for (int32_t j = 0; j < FN; ++j)
      for (int32_t i = j; i < FN; ++i) {
        const double s = std::fabs(Sum(i, j));
        if (!std::isfinite(s)) return true;
        big = std::max(big, s);
        if (!Correlation() || i != j) continue;
        if (s == 0) zero = true;
        else if (outside(s)) return true;
      }
    if (!Correlation()) return outside(big);
    if (!zero) return false;
    const std::vector<double> spread = Largest(true);
    for (int32_t c = 0; c < FN; ++c)
      if (Sum(c, c) == 0 && spread[c] != 0) return true;
    return false;
  }

  // The largest magnitude each column brings into the sums (infinite for a
  // value that is not finite), centred or not.
  std::vector<double> Largest(bool Centred) {
    std::vector<double> big(static_cast<size_t>(FN), 0.0);
    for (int64_t first = 0; first < FM; first += FBlocks.Rows()) {
      const int64_t count = std::min(FBlocks.Rows(), FM - first);
      const double* X = FBlocks.Load(first, count, Centred ? FMean.data() : nullptr, Scale1());
      for (int32_t c = 0; c < FN; ++c)
        for (int64_t k = 0; k < count; ++k) {
          const double x = X[c * count + k];
          big[c] = std::isfinite(x) ? std::max(big[c], std::fabs(x)) : HUGE_VAL;
        }
    }
    return big;
  }

  // The powers of two that bring Big into [0.5, 1) into Scales, each
  // column's own for correlations, the largest's otherwise; false when Big
  // holds a value that is not finite.  The exponent of the common factor
  // goes to Shift.
  bool Factors(const std::vector<double>& Big, std::vector<double>& Scales, int& Shift) const {
    if (!std::all_of(Big.begin(), Big.end(), [](double b) { return std::isfinite(b); })) return false;
    const auto unit = [](double b) { return -std::clamp(detail::BinaryExponent(b), -1021, 1022); };
    const int common = unit(*std::max_element(Big.begin(), Big.end()));
    for (int32_t c = 0; c < FN; ++c) Scales[c] = detail::PowerOfTwo(Correlation() ? unit(Big[c]) : common);
    Shift += common;
    return true;
  }

  // Sets the factors for the sums made again; false when they would not
  // change (a value that is not finite, or the data already near 1).
  bool Rescale(int& Shift) {
    int shift = 0;
    if (!Factors(Largest(false), FScale1, shift)) return false;
    FScaled = true;
    if (FCentred) {
      // The centres of the scaled columns, with what their scaling rounds.
      for (int32_t c = 0; c < FN; ++c) {
        FMean[c] = FCentre0[c] * FScale1[c];
        FRest[c] = (static_cast<long double>(FCentre0[c]) * FScale1[c] - FMean[c]) + FRest0[c] * FScale1[c];
      }
      if (!Factors(Largest(true), FScale2, shift)) return false;
    }
    auto one = [](double f) { return f == 1.0; };
    if (std::all_of(FScale1.begin(), FScale1.end(), one) && std::all_of(FScale2.begin(), FScale2.end(), one))
      return false;
    if (!Correlation()) Shift = shift;
    return true;
  }

  const TMatrix& FData;
  const int32_t FLoC, FN;
  const int64_t FLoR, FM;
  const int32_t FMode;
  const bool FCentred;
  bool FScaled = false;
  TRowBlocks FBlocks;
  std::vector<double> FC, FMean, FScale1, FScale2;
  std::vector<double> FCentre0;         // the centres of the unscaled columns
  std::vector<long double> FRest, FRest0;  // the rests of the centres in use and of the unscaled ones
};

// CalcCovar, the values of modes 0, 1 and 4 times 4^Shift unless Unscale,
// inside its caller's entry and watch.
bool Covariance(const TMatrix* DataMat, TMatrix* CovMat, int32_t LoC, int32_t HiC, int32_t LoR, int32_t HiR,
                int32_t Mode, bool Unscale, int& Shift) {
  Shift = 0;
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
  const detail::TArithmetic arithmetic(static_cast<double>(n64) * n64 * m);
  TCovariance cov(*DataMat, LoC, n, LoR, m, Mode);
  if (!cov.Run(Shift) || detail::StepAborted()) return false;
  const bool finite = cov.Store(*CovMat, Unscale, Shift);
  if (Unscale) Shift = 0;
  return finite;
}

}  // namespace

bool CalcCovar(const TMatrix* DataMat, TMatrix* CovMat, int32_t LoC, int32_t HiC, int32_t LoR, int32_t HiR,
               int32_t Mode) {
  return detail::Entry<detail::TClearingCallWatch>(detail::Math2NoMemory("CalcCovar"), [&] {
    int shift;
    return Covariance(DataMat, CovMat, LoC, HiC, LoR, HiR, Mode, true, shift);
  });
}

bool CalcEigVec(TMatrix* Mat) {
  return detail::Entry<detail::TClearingCallWatch>(detail::Math2NoMemory("CalcEigVec"), [&] {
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
    ReportProgress();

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
      return finite && !detail::StepAborted();
    }
    int32_t info;
    try {
      info = detail::blas::Syevd('U', n, vecs.data(), n, vals.data());
    } catch (const std::bad_alloc&) {
      info = detail::blas::WorkMemoryError;
    }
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
    return !detail::StepAborted();
  });
}

double GetEigenResult(int32_t i, int32_t j) {
  const int32_t n = gEigen.Size;
  if (i < 1 || i > n || j < 0 || j > n) return 0.0;
  if (j == 0) return gEigen.Values[i - 1];
  return gEigen.Vectors[int64_t{i - 1} * n + (j - 1)];
}

int32_t GetEigenSize() { return gEigen.Size; }

void RemoveEigenMatrix() {
  detail::Entry(detail::Math2NoMemory("RemoveEigenMatrix"), [&] {
    gEigen.Size = 0;
    std::vector<double>().swap(gEigen.Values);
    std::vector<double>().swap(gEigen.Vectors);
  });
}

namespace {

// The selection sort of CalcPrincComp: the positive values first,
// descending, each with its vector (the first of equal values first;
// non-positive values keep their places behind them).
void SortComponents(TEigenStore& Store) {
  auto& vals = Store.Values;
  const int32_t n = Store.Size;
  for (int32_t i = 0; i < n; ++i) {
    int32_t best = -1;
    for (int32_t k = i; k < n; ++k)
      if (vals[k] > 0 && (best < 0 || vals[k] > vals[best])) best = k;
    if (best > i) {
      std::swap(vals[i], vals[best]);
      std::swap_ranges(Store.Vectors.begin() + int64_t{i} * n, Store.Vectors.begin() + int64_t{i + 1} * n,
                       Store.Vectors.begin() + int64_t{best} * n);
    }
  }
}

}  // namespace

bool CalcPrincComp(const TMatrix* DataMat, int32_t LoC, int32_t HiC, int32_t LoR, int32_t HiR, int32_t Mode,
                   bool Normalise) {
  return detail::Entry<detail::TClearingCallWatch>(detail::Math2NoMemory("CalcPrincComp"), [&] {
    // One watch over both steps: the eigenpairs clear nothing.
    const int64_t n64 = int64_t{HiC} - LoC + 1;
    if (DataMat == nullptr || n64 < 1 || n64 > kMaxEigenSize) return false;
    const auto n = static_cast<int32_t>(n64);
    // The covariances of data far from 1 scaled by 4^shift; they are sorted
    // on that scale (where none has underflowed), and normalising takes the
    // scale out as it is.
    int shift;
    {
      TMatrix cov(nullptr);
      try {
        cov.Resize(n, n);
      } catch (const EQELMatrixError&) {
        throw EQELMath2Error("CalcPrincComp: not enough memory");
      }
      if (!Covariance(DataMat, &cov, LoC, HiC, LoR, HiR, Mode, false, shift)) return false;
      if (!CalcEigVec(&cov)) return false;
    }
    SortComponents(gEigen);
    auto& vals = gEigen.Values;
    if (Normalise) {
      double s = 0;
      for (double v : vals) s += std::fabs(v);
      if (s != 0)
        for (double& v : vals) v /= s;
    } else if (shift != 0) {
      for (double& v : vals) v = detail::TimesPowerOfTwo(v, -2 * shift);
      if (!std::all_of(vals.begin(), vals.end(), [](double v) { return std::isfinite(v); })) return false;
    }
    return !detail::StepAborted();
  });
}

bool CalcPrincComp(const TMatrix* DataMat, int32_t LoC, int32_t HiC, int32_t LoR, int32_t HiR, int32_t Mode) {
  return detail::Entry(detail::Math2NoMemory("CalcPrincComp"), [&] {
    return CalcPrincComp(DataMat, LoC, HiC, LoR, HiR, Mode, true);
  });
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
  return detail::Entry(detail::Math2NoMemory("CalcRanks"), [&]() -> double {
    if (Data == nullptr || Ranks == nullptr) return 0.0;
    const int32_t n = Data->NrOfElem();
    std::vector<double> r(static_cast<size_t>(n));
    const double ties = detail::RankWithTies(Data->Data(), n, r.data());
    Ranks->Resize(n);
    std::copy(r.begin(), r.end(), Ranks->Data());
    Ranks->Changed();
    return ties;
  });
}

}  // namespace qel
