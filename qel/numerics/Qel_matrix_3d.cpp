// TMat3D: storage, layer copies to and from TMatrix, fills, search,
// extremes, mean and variance, percentiles and the checksum text.  The
// public routines run through the entry (core/detail/Entry.h) with the
// matrix's "not enough memory on heap", all but the range repairs.
#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "qel/core/Qel_univconst.h"
#include "qel/platform/detail/NoCancel.h"
#include "qel/core/detail/Entry.h"
#include "qel/numerics/detail/NoMemory.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Matrix.h"

namespace qel {

using detail::TPairProgress;

TMat3D::TMat3D(TComponent* AOwner) {
  detail::Entry(this, [&] {
    JoinOwner(AOwner);
    FData = TMatrix::TStorage(detail::AllocateElements<double>(1).release());
    if (!FData) RaiseNoMemory();
  });
}

TMat3D::~TMat3D() {
  const detail::TNoCancel hold;
  FData.reset();
}

void TMat3D::RaiseNoMemory() const { throw EQELMatrixError(ComponentMessage(this, "not enough memory on heap")); }

// Takes over the storage and extents of Other without copying elements and without calling
// Changed. Other gives up its storage but keeps its counts, so its elements must not be addressed
// afterwards.
void TMat3D::Adopt(TMat3D& Other) {
  FData = std::move(Other.FData);
  FNumX = Other.FNumX;
  FNumY = Other.FNumY;
  FNumZ = Other.FNumZ;
}

// The setters lift a value below 1 to 1, whereas Resize ignores such a count: SetNrOfColumns(0)
// leaves one column, Resize(0, Nr, Nl) leaves the size alone.
void TMat3D::SetNrOfColumns(int32_t Value) {
  detail::Entry(this, [&] { Resize(std::max(Value, 1), FNumY, FNumZ); });
}
void TMat3D::SetNrOfRows(int32_t Value) {
  detail::Entry(this, [&] { Resize(FNumX, std::max(Value, 1), FNumZ); });
}
void TMat3D::SetNrOfLayers(int32_t Value) {
  detail::Entry(this, [&] { Resize(FNumX, FNumY, std::max(Value, 1)); });
}

void TMat3D::MakeValidColRange(int32_t& LowCol, int32_t& HighCol) const {
  detail::MakeValidRange(FNumX, LowCol, HighCol);
}
void TMat3D::MakeValidRowRange(int32_t& LowRow, int32_t& HighRow) const {
  detail::MakeValidRange(FNumY, LowRow, HighRow);
}
void TMat3D::MakeValidLayerRange(int32_t& LowLayer, int32_t& HighLayer) const {
  detail::MakeValidRange(FNumZ, LowLayer, HighLayer);
}

bool TMat3D::ValidBox(int32_t& LowCol, int32_t& HighCol, int32_t& LowRow, int32_t& HighRow, int32_t& LowLayer,
                      int32_t& HighLayer) const {
  MakeValidColRange(LowCol, HighCol);
  MakeValidRowRange(LowRow, HighRow);
  MakeValidLayerRange(LowLayer, HighLayer);
  return true;
}

bool TMat3D::Resize(int32_t Nc, int32_t Nr, int32_t Nl) {
  return detail::Entry(this, [&] {
    // Invalid counts and an unchanged size both return true without touching the data or calling
    // Changed, so the result does not tell whether a resize took place.
    if (Nc < 1 || Nr < 1 || Nl < 1 || (Nc == FNumX && Nr == FNumY && Nl == FNumZ)) return true;
    // The new storage is obtained before the old is touched, so a failed allocation leaves the
    // matrix as it was.
    TMatrix::TStorage data(detail::AllocateElements<double>(detail::CheckedCount({Nc, Nr, Nl})).release());
    if (!data) RaiseNoMemory();
    const int32_t kx = std::min(Nc, FNumX), ky = std::min(Nr, FNumY), kz = std::min(Nl, FNumZ);
    // Layers lie side by side, so each (column, row) pair of the common box is one run of kz
    // values. Going to 2 x 3 x 4, the run of x = 2, y = 1 starts at (1 * 3 + 0) * 4 = 12.
    for (int32_t x = 1; x <= kx; ++x)
      for (int32_t y = 1; y <= ky; ++y)
        std::copy_n(&FData[Ix(x, y, 1)], kz, &data[((int64_t{x} - 1) * Nr + (y - 1)) * Nl]);
    // Ix has to address the old layout during the copy, so the storage and the counts are replaced
    // together only after it. Changed comes last so that a handler sees the new state.
    FData = std::move(data);
    FNumX = Nc;
    FNumY = Nr;
    FNumZ = Nl;
    Changed();
    return true;
  });
}

bool TMat3D::ResizeAndClear(int32_t Nc, int32_t Nr, int32_t Nl) {
  return detail::Entry(this, [&] {
    const bool result = Resize(Nc, Nr, Nl);
    Fill(0);
    return result;
  });
}

void TMat3D::Clone(const TMat3D* MatSource) {
  detail::Entry(this, [&] {
    if (!MatSource) return;
    // Cloning the matrix onto itself copies nothing and only calls Changed. With a source of
    // another size the handler runs twice, first from Resize with the old values still in the
    // common box, then at the end.
    if (MatSource != this) {
      Resize(MatSource->FNumX, MatSource->FNumY, MatSource->FNumZ);
      std::copy_n(MatSource->FData.get(), int64_t{FNumX} * FNumY * FNumZ, FData.get());
    }
    Changed();
  });
}

// ---- layer copies ----------------------------------------------------------------------

void TMat3D::CopyLayerToMatrix(TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                               int32_t Layer) {
  detail::Entry(this, [&] {
    if (!DestMat) return;
    MakeValidColRange(LowCol, HighCol);
    MakeValidRowRange(LowRow, HighRow);
    if (Layer < 1 || Layer > FNumZ)
      throw EQELMatrixError(ComponentMessage(this, "specified layer beyond data range"));
    // The destination takes exactly the size of the box: columns 3 to 5 and rows 2 to 4 give 3 x
    // 3, with element (3, 2) landing on (1, 1).
    DestMat->Resize(HighCol - LowCol + 1, HighRow - LowRow + 1);
    for (int32_t x = LowCol; x <= HighCol; ++x)
      for (int32_t y = LowRow; y <= HighRow; ++y)
        DestMat->SetVal(x - LowCol + 1, y - LowRow + 1, FData[Ix(x, y, Layer)]);
  });
}

void TMat3D::CopyMatrixToLayer(const TMatrix* SrcMat, int32_t SrcLowCol, int32_t SrcHighCol, int32_t SrcLowRow,
                               int32_t SrcHighRow, int32_t Layer, int32_t LayLowCol, int32_t LayLowRow) {
  detail::Entry(this, [&] {
    if (Layer < 1 || Layer > FNumZ)
      throw EQELMatrixError(ComponentMessage(this, "specified layer beyond data range"));
    if (!SrcMat) return;
    // 64-bit counters let SrcHighCol or SrcHighRow be the largest int32_t without the loop
    // wrapping round. Targets outside the layer are skipped, not repaired: source columns 1 to 3
    // with LayLowCol = 0 aim at 0, 1 and 2, so column 1 is dropped.
    for (int64_t c = SrcLowCol; c <= SrcHighCol; ++c) {
      const int64_t x = c - SrcLowCol + LayLowCol;
      if (x < 1 || x > FNumX) continue;
      for (int64_t r = SrcLowRow; r <= SrcHighRow; ++r) {
        const int64_t y = r - SrcLowRow + LayLowRow;
        if (y >= 1 && y <= FNumY)
          FData[Ix(static_cast<int32_t>(x), static_cast<int32_t>(y), Layer)] =
              SrcMat->GetVal(static_cast<int32_t>(c), static_cast<int32_t>(r));
      }
    }
  });
}

std::string TMat3D::CRCofData() const {
  return detail::Entry(this, [&] {
    detail::TLaneCRC<8> crc;
    // Bit patterns are added in storage order, so 0.0 and -0.0 enter as different words, and a
    // change of the storage layout would change the text for the same elements.
    for (int64_t i = 0, n = int64_t{FNumX} * FNumY * FNumZ; i < n; ++i) crc.Add(std::bit_cast<uint64_t>(FData[i]));
    return crc.Text();
  });
}

// ---- fills -------------------------------------------------------------------------------

void TMat3D::Fill(double value) {
  detail::Entry(this, [&] { std::fill_n(FData.get(), int64_t{FNumX} * FNumY * FNumZ, value); });
}

void TMat3D::FillDiag(double value) {
  detail::Entry(this, [&] {
    for (int32_t i = 1, n = std::min({FNumX, FNumY, FNumZ}); i <= n; ++i) FData[Ix(i, i, i)] = value;
    Changed();
  });
}

void TMat3D::FillRandomUniform(double RangeLow, double RangeHigh) {
  detail::Entry(this, [&] {
    const double width = RangeHigh - RangeLow;
    // Storage order is the visiting order: column, row, layer.
    for (int64_t i = 0, n = int64_t{FNumX} * FNumY * FNumZ; i < n; ++i) FData[i] = RangeLow + Random() * width;
    Changed();
  });
}

void TMat3D::FillRandomGauss(double Mean, double StdDev) {
  detail::Entry(this, [&] {
    for (int64_t i = 0, n = int64_t{FNumX} * FNumY * FNumZ; i < n; ++i) FData[i] = GRandom() * StdDev + Mean;
    Changed();
  });
}

// ---- search and statistics ---------------------------------------------------------------

void TMat3D::Find(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer,
                  int32_t HighLayer, double Value, int32_t& ColIx, int32_t& RowIx, int32_t& LayerIx) const {
  detail::Entry(this, [&] {
    // Zeros are no valid indices, so they tell the caller that no element was chosen, as happens
    // when every value in the box is NaN.
    ColIx = RowIx = LayerIx = 0;
    ValidBox(LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer);
    double best = static_cast<double>(uc_MaxDouble);
    for (int32_t x = LowCol; x <= HighCol; ++x)
      for (int32_t y = LowRow; y <= HighRow; ++y)
        for (int32_t z = LowLayer; z <= HighLayer; ++z) {
          const double d = std::fabs(FData[Ix(x, y, z)] - Value);
          // The strict test keeps the first of equally near elements in column, row, layer order:
          // with Value = 5, a 4 met before a 6 stays the answer. A NaN distance fails the test and
          // is passed over.
          if (d < best) {
            best = d;
            ColIx = x;
            RowIx = y;
            LayerIx = z;
          }
        }
  });
}

void TMat3D::MinMax(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer,
                    int32_t HighLayer, double& Minimum, double& Maximum) const {
  detail::Entry(this, [&] {
    // These stay when the box holds no number at all, which a caller can recognise by Minimum
    // being above Maximum.
    Minimum = static_cast<double>(uc_MaxReal);
    Maximum = -static_cast<double>(uc_MaxReal);
    ValidBox(LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer);
    TPairProgress progress(int64_t{HighCol - LowCol + 1} * (HighRow - LowRow + 1));
    // The extremes start from the first number, so values beyond +-1.7e38 are
    // reported as they are.
    double lo = INFINITY, hi = -INFINITY;
    bool found = false;
    for (int32_t x = LowCol; x <= HighCol; ++x)
      for (int32_t y = LowRow; y <= HighRow; ++y) {
        const double* v = &FData[Ix(x, y, LowLayer)];
        for (int32_t z = 0; z <= HighLayer - LowLayer; ++z) {
          if (v[z] != v[z]) continue;
          found = true;
          lo = std::min(lo, v[z]);
          hi = std::max(hi, v[z]);
        }
        progress.Next();
      }
    // found is kept apart from lo and hi because infinities count as numbers: a box of nothing but
    // +infinity reports +infinity for both.
    if (found) {
      Minimum = lo;
      Maximum = hi;
    }
  });
}

void TMat3D::MeanVar(int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow, int32_t LowLayer,
                     int32_t HighLayer, double& Mean, double& Variance) const {
  detail::Entry(this, [&] {
    Mean = Variance = 0;
    ValidBox(LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer);
    TPairProgress progress(int64_t{HighCol - LowCol + 1} * (HighRow - LowRow + 1));
    detail::TMoments<2> m;
    for (int32_t x = LowCol; x <= HighCol; ++x)
      for (int32_t y = LowRow; y <= HighRow; ++y) {
        // The layers of a pair are contiguous, so their moments come from a plain pointer and a
        // length. Merging them gives the moments of the whole box without gathering its values
        // first.
        m.Merge(detail::MomentsOf<2>(&FData[Ix(x, y, LowLayer)], HighLayer - LowLayer + 1));
        progress.Next();
      }
    Mean = static_cast<double>(m.Mean());
    Variance = static_cast<double>(detail::VarianceOrOne(m));
  });
}

double TMat3D::Percentile(double prob, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                          int32_t LowLayer, int32_t HighLayer) const {
  return detail::Entry(this, [&] {
    prob = detail::ClampProb(prob);
    ValidBox(LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer);
    const int64_t n = int64_t{HighCol - LowCol + 1} * (HighRow - LowRow + 1) * (HighLayer - LowLayer + 1);
    if (n > INT32_MAX) RaiseNoMemory();
    // QuickSelect reorders what it is given, so it works on a copy and the matrix stays untouched.
    std::vector<double> x;
    x.reserve(static_cast<size_t>(n));
    for (int32_t c = LowCol; c <= HighCol; ++c)
      for (int32_t r = LowRow; r <= HighRow; ++r)
        x.insert(x.end(), &FData[Ix(c, r, LowLayer)], &FData[Ix(c, r, HighLayer)] + 1);
    return QuickSelect(std::span<double>(x), detail::PercentileRank(n, prob), 0, static_cast<int32_t>(n - 1));
  });
}

double TMat3D::Percentile(double prob, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,
                          int32_t LowLayer, int32_t HighLayer, int32_t SampleSize) const {
  return detail::Entry(this, [&] {
    prob = detail::ClampProb(prob);
    ValidBox(LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer);
    const int32_t nc = HighCol - LowCol + 1, nr = HighRow - LowRow + 1, nl = HighLayer - LowLayer + 1;
    // A sample no smaller than the box goes to the exact routine: 1000 asked of 10 x 10 x 10 is
    // answered exactly. A size of zero or less also asks for the exact value.
    if (SampleSize <= 0 || SampleSize >= int64_t{nc} * nr * nl)
      return Percentile(prob, LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer);
    return detail::SampledPercentile(
        prob, SampleSize,
        [&] {
          // Separate statements fix the order of the draws: column, row, then layer. The same
          // element may be drawn more than once.
          const int32_t c = LowCol + Random(nc);
          const int32_t r = LowRow + Random(nr);
          return FData[Ix(c, r, LowLayer + Random(nl))];
        },
        [this] { RaiseNoMemory(); });
  });
}

// Without a handler there is nothing to call.
void TMat3D::Changed() {
  if (!OnChange) return;
  detail::Entry(this, [&] { detail::CallApplication(OnChange, this); });
}

}  // namespace qel
