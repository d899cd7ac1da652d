// The matrix routines that take vectors: copies between rows, columns and
// vectors, the products with a vector, the vector form of the singular value
// decomposition, the histogram, the mean and edge vectors and the
// normalisations by rows and columns.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <vector>

#include "qel/core/Qel_univconst.h"
#include "qel/core/detail/Entry.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/NoMemory.h"
#include "qel/platform/System.h"

namespace qel {

// ---- copies ---------------------------------------------------------------------------

void TMatrix::CopyRowToVec(TVector* DestVec, int32_t Row, int32_t FirstCol, int32_t LastCol) const {
  detail::Entry(this, [&] { detail::CopyLineToVec(*this, DestVec, true, Row, FirstCol, LastCol); });
}

void TMatrix::CopyColToVec(TVector* DestVec, int32_t Col, int32_t FirstRow, int32_t LastRow) const {
  detail::Entry(this, [&] { detail::CopyLineToVec(*this, DestVec, false, Col, FirstRow, LastRow); });
}

void TMatrix::CopyFromVec(TDims Dim, const TVector* VecSource, int32_t Source1stElem, int32_t SourceLastElem,
                          int32_t DestCol, int32_t DestRow) {
  detail::Entry(this, [&] {
    if (!VecSource) return;
    VecSource->MakeValidElemRange(Source1stElem, SourceLastElem);
    if (Dim == dimX || Dim == dimY) {
      // read first: the vector may watch this matrix and change under the writes
      std::vector<double> values;
      VecSource->CopyToArray(values, Source1stElem, SourceLastElem);
      for (size_t k = 0; k < values.size(); ++k) {
        const int64_t at = (Dim == dimX ? int64_t{DestCol} : int64_t{DestRow}) + static_cast<int64_t>(k);
        if (at > INT32_MAX) break;
        if (Dim == dimX) SetVal(static_cast<int32_t>(at), DestRow, values[k]);
        else SetVal(DestCol, static_cast<int32_t>(at), values[k]);
      }
    }
    Changed();
  });
}

void TMatrix::CopyFromVec(const TVector* VecSource, int32_t Source1stElem, int32_t SourceLastElem, int32_t DestCol,
                          int32_t DestRow) {
  detail::Entry(this, [&] { CopyFromVec(dimY, VecSource, Source1stElem, SourceLastElem, DestCol, DestRow); });
}

// ---- products with a vector -------------------------------------------------------------

bool TMatrix::Multiply(const TVector* VecB, TVector* VecRes) {
  return detail::Entry(this, [&] {
    if (!VecB || !VecRes || FNCol != VecB->NrOfElem() || FNRow <= 0 || !HasStorage()) return false;
    const double* b = VecB->Data();
    // column by column, so that every result element sums in increasing column order
    std::vector<double> res = Scratch(FNRow);
    for (int32_t c = 1; c <= FNCol; ++c) {
      const double* a = Col(c);
      const double bc = b[c - 1];
      for (int32_t r = 0; r < FNRow; ++r) res[static_cast<size_t>(r)] += a[r] * bc;
    }
    VecRes->Resize(FNRow);
    for (int32_t r = 1; r <= FNRow; ++r) VecRes->SetVal(r, res[static_cast<size_t>(r - 1)]);
    Changed();
    return true;
  });
}

bool TMatrix::TransposeAndMultiply(const TVector* VecB, TVector* VecRes) {
  return detail::Entry(this, [&] {
    if (!VecB || !VecRes || FNRow != VecB->NrOfElem() || FNCol <= 0 || !HasStorage()) return false;
    const double* b = VecB->Data();
    std::vector<double> res = Scratch(FNCol);
    for (int32_t c = 1; c <= FNCol; ++c) {
      const double* a = Col(c);
      double sum = 0;
      for (int32_t r = 0; r < FNRow; ++r) sum += a[r] * b[r];
      res[static_cast<size_t>(c - 1)] = sum;
    }
    VecRes->Resize(FNCol);
    for (int32_t c = 1; c <= FNCol; ++c) VecRes->SetVal(c, res[static_cast<size_t>(c - 1)]);
    Changed();
    return true;
  });
}

// The decomposition stops on AbortMathProc: one watch over the whole call.
bool SVDecompose(TMatrix* A, TMatrix* V, TVector* W) {
  return detail::Entry<detail::TCallWatch>(
      [A]() -> bool { throw EQELMatrixError(ComponentMessage(A, "not enough memory on heap")); },
      [&] {
        if (!W) return false;
        const bool ok = SVDecompose(A, V, std::span<double>(W->Data(), static_cast<size_t>(W->NrOfElem())));
        // the span form touches nothing when its arguments do not fit
        if (A && V && A != V && W->NrOfElem() >= A->NrOfColumns() && V->NrOfColumns() >= A->NrOfColumns() &&
            V->NrOfRows() >= A->NrOfColumns()) {
          W->SetIsEmpty(false);
          W->Changed();
        }
        return ok;
      });
}

// ---- histogram, mean and edge vectors -------------------------------------------------------

bool TMatrix::Histogram(int32_t LoX, int32_t LoY, int32_t HiX, int32_t HiY, double FirstBin, double LastBin,
                        double BinWidth, TIntVector* Histo, int32_t& Underflow, int32_t& Overflow,
                        int32_t& MaxCnt) const {
  return detail::Entry(this, [&] {
    if (!Histo || !(BinWidth > 0) || std::isnan(FirstBin) || std::isnan(LastBin)) return false;
    const double q = std::fabs(LastBin - FirstBin) / BinWidth;
    if (!(q < 1000)) return false;
    const int32_t nBins = Round<int32_t>(q) + 1;
    if (nBins > 500) return false;
    // The counts before the outputs: a lack of memory changes none of them.
    std::vector<int32_t> counts(static_cast<size_t>(nBins) + 1, 0);
    if (Histo->NrOfElem() != nBins) Histo->Resize(nBins);
    Histo->Clear();
    Underflow = Overflow = MaxCnt = 0;
    if (!ValidArea(LoX, HiX, LoY, HiY)) return true;
    const double upper = LastBin + BinWidth;
    for (int32_t c = LoX; c <= HiX; ++c)
      for (const double *x = Col(c) + (LoY - 1), *e = Col(c) + HiY; x != e; ++x) {
        if (!(*x >= FirstBin)) {
          ++Underflow;
        } else if (*x < upper) {
          const double bin = std::floor((*x - FirstBin) / BinWidth) + 1;
          // a bin past the last one, left by the rounding of the count, is overflow
          if (bin > nBins) ++Overflow;
          else ++counts[static_cast<size_t>(bin)];
        } else {
          ++Overflow;
        }
      }
    for (int32_t b = 1; b <= nBins; ++b) {
      const int32_t n = counts[static_cast<size_t>(b)];
      if (n == 0) continue;
      Histo->SetVal(b, n);
      MaxCnt = std::max(MaxCnt, n);
    }
    return true;
  });
}

namespace {

// The centred sums of the n values of column k (ByRow false) or row k of
// storage data with leading dimension ld.
detail::TMoments<2> LineMoments(const double* data, int64_t ld, bool ByRow, int32_t k, int32_t n) {
  return ByRow ? detail::MomentsOf<2>(data + (k - 1), n, ld) : detail::MomentsOf<2>(data + (k - 1) * ld, n);
}

// The means of the columns (ByCol) or rows, of `over` values each, from
// their centred sums.
void LineMeans(std::vector<double>& Means, const double* data, int64_t ld, bool ByCol, int32_t over) {
  for (size_t k = 0; k < Means.size(); ++k)
    Means[k] = static_cast<double>(LineMoments(data, ld, !ByCol, static_cast<int32_t>(k + 1), over).Mean());
}

}  // namespace

void TMatrix::MeanVec(TDims Dim, TVector* Means) const {
  detail::Entry(this, [&] {
    if (!Means || (Dim != dimX && Dim != dimY)) return;
    const int32_t count = Dim == dimX ? FNCol : FNRow;
    if (count <= 0) return;
    std::vector<double> means = Scratch(count);
    const int32_t over = Dim == dimX ? FNRow : FNCol;
    if (HasStorage() && over > 0) LineMeans(means, Col(1), FAllocRows, Dim == dimX, over);
    Means->Resize(count);
    for (int32_t k = 1; k <= count; ++k) Means->SetVal(k, means[static_cast<size_t>(k - 1)]);
  });
}

void TMatrix::EdgeVector(TOrientation Orient, TEdgeOp EdgeOp, TVector* DestVec) const {
  detail::Entry(this, [&] {
    if (!DestVec) return;
    const bool perColumn = Orient == orHoriz;
    const int32_t count = perColumn ? FNCol : FNRow;
    if (count <= 0) return;
    const double start = EdgeOp == eopMin   ? static_cast<double>(uc_MaxDouble)
                         : EdgeOp == eopMax ? -static_cast<double>(uc_MaxDouble)
                                            : 0.0;
    std::vector<double> v(static_cast<size_t>(count), start);
    if (HasStorage())
      for (int32_t c = 1; c <= FNCol; ++c) {
        const double* a = Col(c);
        for (int32_t r = 0; r < FNRow; ++r) {
          double& t = v[static_cast<size_t>(perColumn ? c - 1 : r)];
          const double x = a[r];
          if (EdgeOp == eopMin) {
            if (x < t) t = x;
          } else if (EdgeOp == eopMax) {
            if (x > t) t = x;
          } else if (EdgeOp != eopMean) {
            t += x;
          }
        }
      }
    const int32_t over = perColumn ? FNRow : FNCol;
    if (EdgeOp == eopMean && over > 0 && HasStorage()) LineMeans(v, Col(1), FAllocRows, perColumn, over);
    DestVec->Resize(count);
    for (int32_t k = 1; k <= count; ++k) DestVec->SetVal(k, v[static_cast<size_t>(k - 1)]);
  });
}

// ---- normalisations -------------------------------------------------------------------------

namespace {

// The elements of one column (ByRow false) or one row, visited in order.
template <typename Fn>
void ForLine(TMatrix& m, bool ByRow, int32_t k, Fn&& fn) {
  if (ByRow)
    for (int32_t c = 1; c <= m.NrOfColumns(); ++c) fn(c, k);
  else
    for (int32_t r = 1; r <= m.NrOfRows(); ++r) fn(k, r);
}

// Percentile's value of the values of one line (reordered); 0 for none.
double PercentileOfLine(std::vector<double>& x, double prob) {
  if (x.empty()) return 0;
  const int32_t n = static_cast<int32_t>(x.size());
  return QuickSelect(std::span<double>(x), detail::PercentileRank(n, detail::ClampProb(prob)), 0, n - 1);
}

}  // namespace

void TMatrix::StandardizeColumns(TVector* Means, TVector* StdDevs) {
  detail::Entry(this, [&] { Standardize(false, Means, StdDevs); });
}
void TMatrix::StandardizeRows(TVector* Means, TVector* StdDevs) {
  detail::Entry(this, [&] { Standardize(true, Means, StdDevs); });
}
void TMatrix::QNormalizeColumns(double RefQuant, TVector* Medians, TVector* QuantDiffs) {
  detail::Entry(this, [&] { QNormalize(false, RefQuant, Medians, QuantDiffs); });
}
void TMatrix::QNormalizeRows(double RefQuant, TVector* Medians, TVector* QuantDiffs) {
  detail::Entry(this, [&] { QNormalize(true, RefQuant, Medians, QuantDiffs); });
}
void TMatrix::MeanCenterColumns(TVector* Means) {
  detail::Entry(this, [&] { MeanCenter(false, Means); });
}
void TMatrix::MeanCenterRows(TVector* Means) {
  detail::Entry(this, [&] { MeanCenter(true, Means); });
}

void TMatrix::Standardize(bool ByRow, TVector* Means, TVector* StdDevs) {
  const int32_t lines = ByRow ? FNRow : FNCol;
  if (HasStorage())
    for (int32_t k = 1; k <= lines; ++k) {
      // The standard deviation from the centred sums, not from the variance,
      // which over- or underflows first.
      const detail::TMoments<2> m = LineMoments(Col(1), FAllocRows, ByRow, k, ByRow ? FNCol : FNRow);
      const double mean = static_cast<double>(m.Mean()), sd = static_cast<double>(detail::StdDevOrOne(m));
      // Centred on the mean as the sums keep it (its rounding would shift
      // every value by rounding / sd).
      const double shift = m.Shift, rest = m.Rest();
      if (sd > 0 && sd <= DBL_MAX)
        ForLine(*this, ByRow, k, [&](int32_t c, int32_t r) {
          double& x = FData[Offset(c, r)];
          const double z = ((x - shift) - rest) / sd;
          x = std::isfinite(z) || !std::isfinite(x) ? z : static_cast<double>(m.Deviation(x) / sd);
        });
      if (Means) Means->SetVal(k, mean);
      if (StdDevs) StdDevs->SetVal(k, sd);
    }
  Changed();
}

void TMatrix::QNormalize(bool ByRow, double RefQuant, TVector* Medians, TVector* QuantDiffs) {
  const int32_t lines = ByRow ? FNRow : FNCol;
  if (HasStorage() && lines > 0) {
    // Every median and distance first, in storage had before any element
    // changes: a lack of memory leaves the matrix as it was.  (A line's
    // percentiles read that line only, which no earlier line changes.)
    const int32_t length = ByRow ? FNCol : FNRow;
    std::vector<double> line = Scratch(length), med = Scratch(lines), dist = Scratch(lines);
    const auto percentile = [&](int32_t k, double prob) {
      ForLine(*this, ByRow, k, [&, i = size_t{0}](int32_t c, int32_t r) mutable { line[i++] = FData[Offset(c, r)]; });
      return PercentileOfLine(line, prob);
    };
    for (int32_t k = 1; k <= lines; ++k) {
      const double q = percentile(k, RefQuant);
      med[static_cast<size_t>(k - 1)] = percentile(k, 50);
      dist[static_cast<size_t>(k - 1)] = std::fabs(med[static_cast<size_t>(k - 1)] - q);
    }
    for (int32_t k = 1; k <= lines; ++k) {
      const double m = med[static_cast<size_t>(k - 1)], d = dist[static_cast<size_t>(k - 1)];
      if (d > 0)
        ForLine(*this, ByRow, k, [&](int32_t c, int32_t r) {
          double& x = FData[Offset(c, r)];
          x = (x - m) / d;
        });
      if (Medians) Medians->SetVal(k, m);
      if (QuantDiffs) QuantDiffs->SetVal(k, d);
    }
  }
  Changed();
}

void TMatrix::MeanCenter(bool ByRow, TVector* Means) {
  const int32_t lines = ByRow ? FNRow : FNCol;
  if (Means && lines > 0) Means->Resize(lines);
  if (HasStorage())
    for (int32_t k = 1; k <= lines; ++k) {
      const detail::TMoments<2> m = LineMoments(Col(1), FAllocRows, ByRow, k, ByRow ? FNCol : FNRow);
      const double mean = static_cast<double>(m.Mean()), shift = m.Shift, rest = m.Rest();
      ForLine(*this, ByRow, k, [&](int32_t c, int32_t r) {
        double& x = FData[Offset(c, r)];
        const double d = (x - shift) - rest;
        x = std::isfinite(d) || !std::isfinite(x) ? d : static_cast<double>(m.Deviation(x));
      });
      if (Means) Means->SetVal(k, mean);
    }
  Changed();
}

}  // namespace qel
