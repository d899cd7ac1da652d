// TMatrix::Square and the layer statistics of TMat4D, on the library's pool
// of worker threads (detail/Threads.h).
//
// Square splits its work into pieces of column panels, the layer statistics
// into blocks of rows; the blocks depend only on the data, never on the thread
// count, and every block is computed the same way on any thread, so the
// results are the same for every thread count.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/Moments.h"
#include "qel/numerics/detail/OwnVector.h"
#include "qel/numerics/detail/Threads.h"

namespace qel {

// ---- Square -----------------------------------------------------------------------------

namespace {

// Width of the column panels of Square: wide enough for the BLAS to run at
// speed.  A panel's rows (from its diagonal down) are cut into pieces of at
// most SquarePieceRows, so that no work item is much longer than the others
// and the last threads are not left waiting for the first panels.
int32_t SquareBlockWidth(int32_t n) { return std::clamp(n / 80 * 8, 8, 96); }
constexpr int32_t SquarePieceRows = 256;

struct TSquarePiece {
  int32_t Panel, Row0, Row1;  // the rows Row0..Row1-1 of the panel's columns
};

}  // namespace

bool TMatrix::Square(TMatrix* MatRes, double Norm) { return Square(MatRes, Norm, detail::ProcessorCount()); }

bool TMatrix::Square(TMatrix* MatRes, double Norm, int32_t NThreads) {
  if (!MatRes || Norm == 0) return false;
  const detail::TAbortWatch watch;
  if (MatRes == this) {
    // The result replaces the source: work from a copy of it.
    TMatrix source(nullptr);
    source.Assign(this);
    return source.Square(this, Norm, NThreads);
  }
  const int32_t n = FNCol, m = FNRow;
  MatRes->Resize(n, n);
  if (n == 0) return true;
  const int32_t width = SquareBlockWidth(n);
  const int32_t panels = (n + width - 1) / width;
  double* res = MatRes->FData.get();
  const int64_t ldr = MatRes->FAllocRows;
  const double* x = FData.get();
  const int64_t ldx = FAllocRows;

  // The pieces of every panel, longest first (the order the pool hands them
  // out); they depend on n alone, so every thread count computes each
  // element the same way.
  std::vector<TSquarePiece> pieces;
  for (int32_t k = 0; k < panels; ++k)
    for (int32_t r0 = k * width; r0 < n; r0 += SquarePieceRows)
      pieces.push_back({k, r0, std::min(n, r0 + SquarePieceRows)});
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const TSquarePiece& a, const TSquarePiece& b) { return a.Row1 - a.Row0 > b.Row1 - b.Row0; });

  // A piece: the product X[:, Row0:Row1]^T X[:, c0:c1] of the panel's
  // columns c0..c1-1, written straight into place; each element on or below
  // the diagonal is then divided by Norm and mirrored above it.
  auto piece = [=](const TSquarePiece& p) {
    const int32_t c0 = p.Panel * width, c1 = std::min(n, c0 + width), len = p.Row1 - p.Row0;
    double* c = res + c0 * ldr + p.Row0;
    if (m > 0) {
      detail::blas::Gemm(true, false, len, c1 - c0, m, 1.0, x + p.Row0 * ldx, ldx, x + c0 * ldx, ldx, 0.0, c, ldr);
    } else {
      for (int32_t j = c0; j < c1; ++j) std::fill(res + j * ldr + p.Row0, res + j * ldr + p.Row1, 0.0);
    }
    for (int32_t j = c0; j < c1; ++j) {
      double* col = res + j * ldr;
      for (int32_t i = std::max(j, p.Row0); i < p.Row1; ++i) {
        const double v = col[i] / Norm;
        col[i] = v;
        res[i * ldr + j] = v;
      }
    }
  };

  NThreads = std::max(NThreads, 1);
  const detail::TArithmetic arithmetic(static_cast<double>(n) * n * m);
  if (NThreads == 1) {
    const detail::TAsTile piecesAsOnThePool;  // each piece one call, as on the pool
    for (int32_t k = 0; k < panels; ++k) {
      if (detail::Aborted()) return false;
      for (int32_t j = k * width, e = std::min(n, j + width); j < e; ++j) ReportProgress(1.0);
      for (const TSquarePiece& p : pieces)
        if (p.Panel == k) piece(p);
    }
    return true;
  }
  // A piece's share of its panel's columns, so that each panel counts as
  // many units as it has columns.
  const detail::TPoolOutcome outcome = detail::RunWorkerPool(
      std::min<int32_t>(NThreads, static_cast<int32_t>(pieces.size())), static_cast<int32_t>(pieces.size()), true,
      [&](int32_t i) { piece(pieces[i]); },
      [&](int32_t i) {
        const TSquarePiece& p = pieces[i];
        const int32_t c0 = p.Panel * width;
        return static_cast<double>(std::min(n, c0 + width) - c0) * (p.Row1 - p.Row0) / (n - c0);
      });
  return !outcome.Aborted && !outcome.Failure;
}

// ---- layer statistics -------------------------------------------------------------------

namespace {

// The accumulators of a block of cells take the values of its planes (a
// layer in a time slot each), row segment by row segment: a (and b) of the
// cells, four planes at a time (a quarter of the accumulator traffic), the
// rest one by one.  The sums add the four values pairwise before adding them
// in; the extremes take them one after the other, as single steps would.
// Each cell's operations are the same on every vector path
// (detail/OwnVector.h).
enum class TAccumulate : uint8_t { ShiftedSum, SumAndLargest, Deviations, Max, Min };

struct TStatBlock {
  TAccumulate Kind;
  const double* const* Planes;  // each plane's first row of the block
  size_t PlaneCount;
  int32_t Rows, Cols;
  int64_t RowStride;    // between a plane's rows
  double *A, *B;        // Rows x Cols each, row by row; B for the second accumulator
  const double *S, *C;  // Rows x Cols each: the scale and the centre of the deviations
};

// The steps of one cell (T a double) or of W side by side (T a vector); s
// and c are the cell's scale and centre (Deviations only).
// The sum of the deviations x s - c (s = 1: from the cell's first value).
struct TShiftedSum {
  static constexpr bool Second = false, Centred = true;
  template <class T>
  static void One(const T& x, T& a, T&, const T& s, const T& c) {
    a = a + (x * s - c);
  }
  template <class T>
  static void Four(const T& x0, const T& x1, const T& x2, const T& x3, T& a, T&, const T& s, const T& c) {
    a = a + (((x0 * s - c) + (x1 * s - c)) + ((x2 * s - c) + (x3 * s - c)));
  }
};
// The sum and the largest magnitude (a NaN shows in the sum).
struct TSumAndLargest {
  static constexpr bool Second = true, Centred = false;
  template <class T>
  static void Largest(const T& x, T& b) {
    const T m = -x > x ? -x : x;
    b = m > b ? m : b;
  }
  template <class T>
  static void One(const T& x, T& a, T& b, const T&, const T&) {
    a = a + x;
    Largest(x, b);
  }
  template <class T>
  static void Four(const T& x0, const T& x1, const T& x2, const T& x3, T& a, T& b, const T&, const T&) {
    a = a + ((x0 + x1) + (x2 + x3));
    Largest(x0, b);
    Largest(x1, b);
    Largest(x2, b);
    Largest(x3, b);
  }
};
// The deviations d = x s - c and their squares.
struct TDeviations {
  static constexpr bool Second = true, Centred = true;
  template <class T>
  static void One(const T& x, T& a, T& b, const T& s, const T& c) {
    const T d = x * s - c;
    a = a + d;
    b = b + d * d;
  }
  template <class T>
  static void Four(const T& x0, const T& x1, const T& x2, const T& x3, T& a, T& b, const T& s, const T& c) {
    const T d0 = x0 * s - c, d1 = x1 * s - c, d2 = x2 * s - c, d3 = x3 * s - c;
    a = a + ((d0 + d1) + (d2 + d3));
    b = b + ((d0 * d0 + d1 * d1) + (d2 * d2 + d3 * d3));
  }
};
// A value replaces the maximum unless it is not greater (a NaN replaces it).
template <bool Greatest>
struct TExtreme {
  static constexpr bool Second = false, Centred = false;
  template <class T>
  static void One(const T& x, T& a, T&, const T&, const T&) {
    if constexpr (Greatest) {
      a = x <= a ? a : x;
    } else {
      a = x >= a ? a : x;
    }
  }
  template <class T>
  static void Four(const T& x0, const T& x1, const T& x2, const T& x3, T& a, T& b, const T& s, const T& c) {
    One(x0, a, b, s, c);
    One(x1, a, b, s, c);
    One(x2, a, b, s, c);
    One(x3, a, b, s, c);
  }
};

// A row segment of n cells takes the planes' values v[0 .. Count - 1]
// (Count 1 or 4).
template <int W, class Step, int Count>
inline void AccumulateRow(const double* const (&v)[Count], double* a, double* b, const double* s, const double* c,
                          int32_t n) {
  using namespace detail::own;
  const auto step = [](const auto* x, auto& av, auto& bv, const auto& sv, const auto& cv) {
    if constexpr (Count == 4) {
      Step::Four(x[0], x[1], x[2], x[3], av, bv, sv, cv);
    } else {
      Step::One(x[0], av, bv, sv, cv);
    }
  };
  int32_t i = 0;
  for (; i + W <= n; i += W) {
    V<W> x[Count], av = Load<W>(a + i), bv{}, sv{}, cv{};
    QEL_UNROLL
    for (int k = 0; k < Count; ++k) x[k] = Load<W>(v[k] + i);
    if constexpr (Step::Second) bv = Load<W>(b + i);
    if constexpr (Step::Centred) sv = Load<W>(s + i), cv = Load<W>(c + i);
    step(x, av, bv, sv, cv);
    Store<W>(a + i, av);
    if constexpr (Step::Second) Store<W>(b + i, bv);
  }
  for (; i < n; ++i) {
    double x[Count], bv = 0, sv = 0, cv = 0;
    QEL_UNROLL
    for (int k = 0; k < Count; ++k) x[k] = v[k][i];
    if constexpr (Step::Second) bv = b[i];
    if constexpr (Step::Centred) sv = s[i], cv = c[i];
    step(x, a[i], bv, sv, cv);
    if constexpr (Step::Second) b[i] = bv;
  }
}

template <int W, class Step>
void AccumulateBlock(const TStatBlock& s) {
  const int32_t rows = s.Rows, cols = s.Cols;
  const int64_t stride = s.RowStride;
  const size_t planes = s.PlaneCount;
  const double* const* plane = s.Planes;
  // Row y's accumulators (and scales and centres).
  const auto at = [&](double* p, int32_t y) { return p ? p + static_cast<int64_t>(y) * cols : nullptr; };
  const auto in = [&](const double* p, int32_t y) { return p ? p + static_cast<int64_t>(y) * cols : nullptr; };
  size_t p = 0;
  for (; p + 3 < planes; p += 4)
    for (int32_t y = 0; y < rows; ++y) {
      const int64_t o = y * stride;
      const double* const v[4] = {plane[p] + o, plane[p + 1] + o, plane[p + 2] + o, plane[p + 3] + o};
      AccumulateRow<W, Step, 4>(v, at(s.A, y), at(s.B, y), in(s.S, y), in(s.C, y), cols);
    }
  for (; p < planes; ++p)
    for (int32_t y = 0; y < rows; ++y) {
      const double* const v[1] = {plane[p] + y * stride};
      AccumulateRow<W, Step, 1>(v, at(s.A, y), at(s.B, y), in(s.S, y), in(s.C, y), cols);
    }
}

// Four lanes at most: the blocks stream through memory from rows at any
// alignment, and eight-lane loads, each across two cache lines, were slower.
template <int W>
void AccumulateRun(const TStatBlock& s) {
  constexpr int L = W < 4 ? W : 4;
  switch (s.Kind) {
    case TAccumulate::ShiftedSum:
      return AccumulateBlock<L, TShiftedSum>(s);
    case TAccumulate::SumAndLargest:
      return AccumulateBlock<L, TSumAndLargest>(s);
    case TAccumulate::Deviations:
      return AccumulateBlock<L, TDeviations>(s);
    case TAccumulate::Max:
      return AccumulateBlock<L, TExtreme<true>>(s);
    case TAccumulate::Min:
      return AccumulateBlock<L, TExtreme<false>>(s);
  }
}

QEL_OWN_PATHS(Accumulate, AccumulateRun, (const TStatBlock& s), (s))

// Rows per block of the layer statistics: a block reads whole row segments
// (contiguous in storage) of every layer and time slot, enough of them to
// read long runs, few enough that the accumulators stay in the second-level
// cache and that there are blocks for every thread.
int32_t StatBlockRows(int32_t cols, int32_t rows) { return std::clamp((rows + 15) / 16, 1, std::max(1, 8192 / cols)); }

// Columns per piece of the standard deviation, whose second pass reads the
// piece again: few enough that its values over all planes stay in the
// second-level cache (256 KB), yet runs of at least 16 values.
int32_t DeviationPieceCols(int32_t cols, int32_t rows, size_t planes) {
  const auto fit = static_cast<int64_t>(32768 / (std::max<size_t>(planes, 1) * static_cast<size_t>(rows)));
  return static_cast<int32_t>(std::clamp<int64_t>(fit, std::min(cols, 16), cols));
}

}  // namespace

void TMat4D::LayerStatistic(TLayerStat Stat, TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow,
                            int32_t HighRow, int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot,
                            int32_t HighTimeSlot, int32_t NThreads) {
  if (!DestMat) return;
  ValidBox(LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot);
  NThreads = std::clamp(NThreads, 1, detail::ProcessorCount());
  const int32_t cols = HighCol - LowCol + 1, rows = HighRow - LowRow + 1;
  const int64_t nValues = int64_t{HighLayer - LowLayer + 1} * (HighTimeSlot - LowTimeSlot + 1);
  const double nTotal = static_cast<double>(nValues);
  DestMat->Resize(cols, rows);
  DestMat->Fill(0.0);

  const TAccumulate kind = Stat == lsMean     ? TAccumulate::ShiftedSum
                           : Stat == lsStdDev ? TAccumulate::SumAndLargest
                           : Stat == lsMax    ? TAccumulate::Max
                                              : TAccumulate::Min;
  const double start = Stat == lsMax ? -INFINITY : Stat == lsMin ? INFINITY : 0.0;
  const int32_t height = StatBlockRows(cols, rows);
  const int32_t blocks = (rows + height - 1) / height;
  const double* data = FData.get();
  const int64_t nx = FNumX, ny = FNumY, nz = FNumZ;
  double* dest = DestMat->FData.get();
  const int64_t ld = DestMat->FAllocRows;

  // Block k: the rows LowRow + k height .. of every column of the box, into
  // DestMat's storage.  Every cell sums (or compares) its values layer by
  // layer, time slot by time slot within a layer (four at a time),
  // whatever the block.  The standard deviation comes from the centred sums
  // of each cell (detail/Moments.h): a first pass gives the sum and the
  // largest magnitude, hence the cell's power of two and first mean, and a
  // second pass the deviations from it, piece by piece of columns so that
  // the second pass reads from the cache.
  auto block = [=](int32_t k) {
    const int32_t y0 = LowRow + k * height, h = std::min(height, HighRow + 1 - y0);
    std::vector<const double*> planes;  // the block's first row in every layer and time slot
    for (int32_t z = LowLayer; z <= HighLayer; ++z)
      for (int32_t t = LowTimeSlot; t <= HighTimeSlot; ++t)
        planes.push_back(data + (((int64_t{t} - 1) * nz + (z - 1)) * ny + (y0 - 1)) * nx + (LowCol - 1));
    const int32_t width = Stat == lsStdDev ? DeviationPieceCols(cols, h, planes.size()) : cols;
    std::vector<const double*> piecePlanes(planes.size());
    for (int32_t x0 = 0; x0 < cols; x0 += width) {
      const int32_t w = std::min(width, cols - x0);
      const size_t n = static_cast<size_t>(h) * w;
      for (size_t p = 0; p < planes.size(); ++p) piecePlanes[p] = planes[p] + x0;
      // Cell (y, i)'s value v(p) in plane p.
      const auto values = [&](int32_t y, int32_t i) {
        return [&piecePlanes, o = y * nx + i](int64_t p) { return piecePlanes[static_cast<size_t>(p)][o]; };
      };
      std::vector<double> a(n, start), b(kind == TAccumulate::SumAndLargest ? n : 0, 0.0);
      // The mean sums the deviations from each cell's first value: right to
      // the rounding of the spread, not of the offset.
      std::vector<double> ones(Stat == lsMean ? n : 0, 1.0), first(Stat == lsMean ? n : 0);
      for (size_t j = 0; j < first.size(); ++j) first[j] = piecePlanes[0][(j / w) * nx + j % w];
      Accumulate({kind, piecePlanes.data(), planes.size(), h, w, nx, a.data(), b.empty() ? nullptr : b.data(),
                  ones.empty() ? nullptr : ones.data(), first.empty() ? nullptr : first.data()});
      if (Stat == lsStdDev) {
        std::vector<double> scale(n), centre(n), e(n);
        for (size_t j = 0; j < n; ++j) {
          if (!(b[j] <= DBL_MAX && a[j] == a[j])) {  // a NaN or an infinity
            scale[j] = 1;
            centre[j] = 0;
            continue;
          }
          const int ej = detail::moments_detail::ScaleExponent(b[j]);
          auto v = values(static_cast<int32_t>(j / w), static_cast<int32_t>(j % w));
          e[j] = ej;
          scale[j] = detail::PowerOfTwo(-ej);
          centre[j] = detail::moments_detail::ScaledFirstMean(nValues, v, a[j], scale[j]);
        }
        std::vector<double> d1(n, 0.0), d2(n, 0.0);
        Accumulate({TAccumulate::Deviations, piecePlanes.data(), planes.size(), h, w, nx, d1.data(), d2.data(),
                    scale.data(), centre.data()});
        for (size_t j = 0; j < n; ++j) {
          if (!(b[j] <= DBL_MAX && a[j] == a[j])) {  // no number: as without spread
            a[j] = 0;
            continue;
          }
          const double p[3] = {0, d1[j], d2[j]};
          a[j] = static_cast<double>(
              detail::MomentsFromPowerSums<2>(nValues, centre[j], static_cast<int>(e[j]), p).StdDev(0));
        }
      } else if (Stat == lsMean) {
        for (size_t j = 0; j < n; ++j)
          a[j] = std::fabs(a[j]) <= DBL_MAX
                     ? first[j] + a[j] / nTotal
                     // the sum overflowed, or met an infinity or a NaN
                     : static_cast<double>(
                           detail::MomentsOf<2>(nValues, values(static_cast<int32_t>(j / w), static_cast<int32_t>(j % w)))
                               .Mean());
      }
      for (int32_t y = 0; y < h; ++y)
        for (int32_t i = 0; i < w; ++i) dest[(x0 + i) * ld + (y0 - LowRow + y)] = a[static_cast<size_t>(y) * w + i];
    }
  };

  if (NThreads == 1) {
    // The cells are computed block by block, then stored again through
    // SetVal in column order, with a progress unit before every step-th.
    for (int32_t k = 0; k < blocks; ++k) block(k);
    const int64_t step = int64_t{cols} * rows / 100 + 1;
    int64_t count = 0;
    for (int32_t c = 1; c <= cols; ++c)
      for (int32_t r = 1; r <= rows; ++r) {
        if (++count % step == 0) ReportProgress(1.0);
        DestMat->SetVal(c, r, dest[(c - 1) * ld + (r - 1)]);
      }
    return;
  }
  const detail::TPoolOutcome outcome = detail::RunWorkerPool(
      std::min(NThreads, blocks), blocks, false, block,
      [=](int32_t k) { return 100.0 * std::min(height, HighRow + 1 - (LowRow + k * height)) / rows; });
  if (outcome.Failure) throw EQELMatrixError(ComponentMessage(this, "worker thread failed"));
  DestMat->Changed();
}

#define QEL_LAYER_STAT(Name, Stat)                                                                                  \
  void TMat4D::Name(TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,             \
                    int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot,                 \
                    int32_t NThreads) {                                                                             \
    LayerStatistic(Stat, DestMat, LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot, \
                   NThreads);                                                                                       \
  }                                                                                                                 \
  void TMat4D::Name(TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,             \
                    int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot) {               \
    LayerStatistic(Stat, DestMat, LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot, \
                   detail::ProcessorCount());                                                                       \
  }

QEL_LAYER_STAT(MeanOfLayersToMatrix, lsMean)
QEL_LAYER_STAT(MaximumOfLayersToMatrix, lsMax)
QEL_LAYER_STAT(MinimumOfLayersToMatrix, lsMin)
QEL_LAYER_STAT(StdDevOfLayersToMatrix, lsStdDev)

#undef QEL_LAYER_STAT

}  // namespace qel
