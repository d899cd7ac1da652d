// TMatrix::Square and the layer statistics of TMat4D, on the library's pool
// of worker threads (detail/Threads.h).
//
// Square splits its work into pieces of column panels, the layer statistics
// into blocks of rows; the blocks depend only on the data, never on the thread
// count, and every block is computed the same way on any thread, so the
// results are the same for every thread count.
#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "qel/core/detail/Entry.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/Moments.h"
#include "qel/numerics/detail/NoMemory.h"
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

bool TMatrix::Square(TMatrix* MatRes, double Norm) {
  return detail::Entry<detail::TCallWatch>(this, [&] { return Square(MatRes, Norm, detail::ProcessorCount()); });
}

// A lack of memory anywhere in the call (the pieces' work space, a BLAS
// buffer) is the matrix's error.
bool TMatrix::Square(TMatrix* MatRes, double Norm, int32_t NThreads) {
  return detail::Entry<detail::TCallWatch>(this, [&]() QEL_PASSES_FORCED_UNWIND -> bool {
    if (!MatRes || Norm == 0) return false;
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
      return !detail::StepAborted();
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
    if (outcome.Failure) {
      try {
        std::rethrow_exception(outcome.Failure);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const abi::__forced_unwind&) {
        throw;
      } catch (...) {
      }
      return false;
    }
    return !outcome.Aborted && !detail::StepAborted();
  });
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
enum class TAccumulate : uint8_t { Deviations, DeviationsAndSquares, Largest, Max, Min };

struct TStatBlock {
  TAccumulate Kind;
  const double* const* Planes;  // each plane's first row of the block
  size_t PlaneCount;
  int32_t Rows, Cols;
  int64_t RowStride;    // between a plane's rows
  double *A, *B;        // Rows x Cols each, row by row (B for DeviationsAndSquares)
  const double *S, *C;  // Rows x Cols each: the cells' scales and centres (the deviations)
};

// The steps of one cell (T a double) or of W side by side (T a vector).
// The deviations of a cell are d = x s - c, c its first value times s.
struct TDeviations {
  static constexpr bool Squares = false, Centred = true;
  template <class T>
  QEL_KERNEL_ALWAYS static void One(const T& x, T& a, T&, const T& s, const T& c) {
    a = a + (x * s - c);
  }
  template <class T>
  QEL_KERNEL_ALWAYS static void Four(const T& x0, const T& x1, const T& x2, const T& x3, T& a, T&, const T& s, const T& c) {
    a = a + (((x0 * s - c) + (x1 * s - c)) + ((x2 * s - c) + (x3 * s - c)));
  }
};
// The deviations and their squares.
struct TDeviationsAndSquares {
  static constexpr bool Squares = true, Centred = true;
  template <class T>
  QEL_KERNEL_ALWAYS static void One(const T& x, T& a, T& b, const T& s, const T& c) {
    const T d = x * s - c;
    a = a + d;
    b = b + d * d;
  }
  template <class T>
  QEL_KERNEL_ALWAYS static void Four(const T& x0, const T& x1, const T& x2, const T& x3, T& a, T& b, const T& s, const T& c) {
    const T d0 = x0 * s - c, d1 = x1 * s - c, d2 = x2 * s - c, d3 = x3 * s - c;
    a = a + ((d0 + d1) + (d2 + d3));
    b = b + ((d0 * d0 + d1 * d1) + (d2 * d2 + d3 * d3));
  }
};
// Steps that take four values one after the other, as single steps would.
template <class Step>
struct TOneAtATime {
  static constexpr bool Squares = false, Centred = false;
  template <class T>
  QEL_KERNEL_ALWAYS static void Four(const T& x0, const T& x1, const T& x2, const T& x3, T& a, T& b, const T& s, const T& c) {
    Step::One(x0, a, b, s, c);
    Step::One(x1, a, b, s, c);
    Step::One(x2, a, b, s, c);
    Step::One(x3, a, b, s, c);
  }
};
// The largest magnitude.
struct TLargest : TOneAtATime<TLargest> {
  template <class T>
  QEL_KERNEL_ALWAYS static void One(const T& x, T& a, T&, const T&, const T&) {
    const T m = -x > x ? -x : x;
    a = m > a ? m : a;
  }
};
// A value replaces the maximum unless it is not greater (a NaN replaces it).
template <bool Greatest>
struct TExtreme : TOneAtATime<TExtreme<Greatest>> {
  template <class T>
  QEL_KERNEL_ALWAYS static void One(const T& x, T& a, T&, const T&, const T&) {
    if constexpr (Greatest) {
      a = x <= a ? a : x;
    } else {
      a = x >= a ? a : x;
    }
  }
};

// Row y of a block's Rows x Cols arrays (nullptr for an absent one).
template <class T>
QEL_KERNEL_INLINE T* RowOf(T* p, int32_t y, int32_t cols) {
  return p ? p + static_cast<int64_t>(y) * cols : nullptr;
}

// A row segment of n cells takes the planes' values v[0 .. Count - 1]
// (Count 1 or 4).
template <int W, class Step, int Count>
QEL_KERNEL_INLINE void AccumulateRow(const double* const (&v)[Count], const TStatBlock& s, int32_t y) {
  using namespace detail::own;
  double *a = RowOf(s.A, y, s.Cols), *b = RowOf(s.B, y, s.Cols);
  const double *sc = RowOf(s.S, y, s.Cols), *ce = RowOf(s.C, y, s.Cols);
  const auto step = [](const auto* x, auto& av, auto& bv, const auto& sv, const auto& cv) QEL_KERNEL_ALWAYS {
    if constexpr (Count == 4) {
      Step::Four(x[0], x[1], x[2], x[3], av, bv, sv, cv);
    } else {
      Step::One(x[0], av, bv, sv, cv);
    }
  };
  const int32_t n = s.Cols;
  int32_t i = 0;
  for (; i + W <= n; i += W) {
    V<W> x[Count], av = Load<W>(a + i), bv{}, sv{}, cv{};
    QEL_UNROLL
    for (int k = 0; k < Count; ++k) x[k] = Load<W>(v[k] + i);
    if constexpr (Step::Squares) bv = Load<W>(b + i);
    if constexpr (Step::Centred) sv = Load<W>(sc + i), cv = Load<W>(ce + i);
    step(x, av, bv, sv, cv);
    Store<W>(a + i, av);
    if constexpr (Step::Squares) Store<W>(b + i, bv);
  }
  for (; i < n; ++i) {
    double x[Count], bv = 0, sv = 0, cv = 0;
    QEL_UNROLL
    for (int k = 0; k < Count; ++k) x[k] = v[k][i];
    if constexpr (Step::Squares) bv = b[i];
    if constexpr (Step::Centred) sv = sc[i], cv = ce[i];
    step(x, a[i], bv, sv, cv);
    if constexpr (Step::Squares) b[i] = bv;
  }
}

template <int W, class Step>
QEL_KERNEL_INLINE void AccumulateBlock(const TStatBlock& s) {
  const int64_t stride = s.RowStride;
  const size_t planes = s.PlaneCount;
  const double* const* plane = s.Planes;
  size_t p = 0;
  for (; p + 3 < planes; p += 4)
    for (int32_t y = 0; y < s.Rows; ++y) {
      const int64_t o = y * stride;
      const double* const v[4] = {plane[p] + o, plane[p + 1] + o, plane[p + 2] + o, plane[p + 3] + o};
      AccumulateRow<W, Step, 4>(v, s, y);
    }
  for (; p < planes; ++p)
    for (int32_t y = 0; y < s.Rows; ++y) {
      const double* const v[1] = {plane[p] + y * stride};
      AccumulateRow<W, Step, 1>(v, s, y);
    }
}

// Four lanes at most: the blocks stream through memory from rows at any
// alignment, and eight-lane loads, each across two cache lines, were slower.
template <int W>
QEL_KERNEL_INLINE void AccumulateRun(const TStatBlock& s) {
  constexpr int L = W < 4 ? W : 4;
  switch (s.Kind) {
    case TAccumulate::Deviations:
      return AccumulateBlock<L, TDeviations>(s);
    case TAccumulate::DeviationsAndSquares:
      return AccumulateBlock<L, TDeviationsAndSquares>(s);
    case TAccumulate::Largest:
      return AccumulateBlock<L, TLargest>(s);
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

// The mean (Deviations: A) or the standard deviation with divisor n
// (DeviationsAndSquares: A, B) of a cell of n values from the sums of their
// deviations from its first value First, scaled by 2^-E (detail/Moments.h).
// Sums about one of the values are as good as those about the mean while it
// lies within a few standard deviations of the mean (checked here); Exact(),
// the two passes over the cell's values, takes the other cells and those
// whose sums met an infinity or a NaN.  With a first value 0 (2^-E = 1) the squares
// of values below 2^-537 underflow: Largest() (the largest magnitude, or a
// NaN before it is known) tells zeros from them.
template <class ExactFn, class LargestFn>
double CellStatistic(bool StdDev, int64_t n, double First, int E, double A, double B, ExactFn&& Exact,
                     LargestFn&& Largest) {
  if (!StdDev) {
    if (std::fabs(A) <= DBL_MAX) return First + detail::TimesPowerOfTwo(A / static_cast<double>(n), E);
    return static_cast<double>(Exact().Mean());
  }
  if (B == 0 && (First != 0 || Largest() == 0)) return 0;  // every value is the first
  // M2 as detail::MomentsFromPowerSums makes it, in doubles (a cell's sums
  // are of the data's own size there).
  const double dn = static_cast<double>(n), shift2 = A / dn * A, m2 = B - shift2;  // shift2 = n (mean - first)^2
  if (B <= DBL_MAX && (First != 0 || B >= 0x1p-900) && shift2 <= 16 * m2)
    return detail::TimesPowerOfTwo(std::sqrt(m2 / dn), E);
  // A NaN or an infinity among the values (the exact sums are NaN then)
  // gives 0, as without spread.
  const long double exact = Exact().M2;
  return exact == exact ? static_cast<double>(std::sqrt(exact / static_cast<long double>(n))) : 0.0;
}

}  // namespace

QEL_PASSES_FORCED_UNWIND void TMat4D::LayerStatistic(TLayerStat Stat, TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow,
                            int32_t HighRow, int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot,
                            int32_t HighTimeSlot, int32_t NThreads) {
  if (!DestMat) return;
  ValidBox(LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot);
  NThreads = std::clamp(NThreads, 1, detail::ProcessorCount());
  const int32_t cols = HighCol - LowCol + 1, rows = HighRow - LowRow + 1;
  const int64_t nValues = int64_t{HighLayer - LowLayer + 1} * (HighTimeSlot - LowTimeSlot + 1);
  DestMat->Resize(cols, rows);
  DestMat->Fill(0.0);

  const bool centred = Stat == lsMean || Stat == lsStdDev;
  const TAccumulate kind = Stat == lsMean     ? TAccumulate::Deviations
                           : Stat == lsStdDev ? TAccumulate::DeviationsAndSquares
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
  // whatever the block.  The mean and the standard deviation come from the
  // sums of the deviations from each cell's first value (its power of two
  // taken out), in one pass.
  auto block = [=](int32_t k) {
    const int32_t y0 = LowRow + k * height, h = std::min(height, HighRow + 1 - y0);
    const size_t n = static_cast<size_t>(h) * cols;
    std::vector<const double*> planes;  // the block's first row in every layer and time slot
    for (int32_t z = LowLayer; z <= HighLayer; ++z)
      for (int32_t t = LowTimeSlot; t <= HighTimeSlot; ++t)
        planes.push_back(data + (((int64_t{t} - 1) * nz + (z - 1)) * ny + (y0 - 1)) * nx + (LowCol - 1));
    const size_t more = kind == TAccumulate::DeviationsAndSquares ? n : 0;
    std::vector<double> a(n, start), b(more, 0.0), scale(centred ? n : 0), centre(scale.size()), largest;
    std::vector<int> e(scale.size());
    if (centred)
      for (int32_t y = 0, j = 0; y < h; ++y)
        for (int32_t i = 0; i < cols; ++i, ++j) {
          const double first = planes[0][y * nx + i];
          e[j] = std::max(detail::BinaryExponent(first), -1021);  // 0 for 0, an infinity or a NaN
          scale[j] = detail::PowerOfTwo(-e[j]);
          centre[j] = first * scale[j];
        }
    Accumulate({kind, planes.data(), planes.size(), h, cols, nx, a.data(), more ? b.data() : nullptr,
                centred ? scale.data() : nullptr, centred ? centre.data() : nullptr});
    for (int32_t y = 0; y < h; ++y)
      for (int32_t i = 0; i < cols; ++i) {
        const size_t j = static_cast<size_t>(y) * cols + i;
        double value = a[j];
        if (centred) {
          // The cell's values from the storage, for the rare cells the one
          // pass does not take; the largest magnitudes of the block in one
          // more pass, when a cell asks for its own.
          const auto exact = [&] {
            return detail::MomentsOf<2>(
                nValues, [&planes, o = y * nx + i](int64_t p) { return planes[static_cast<size_t>(p)][o]; });
          };
          const auto large = [&] {
            if (largest.empty()) {
              largest.assign(n, 0.0);
              Accumulate({TAccumulate::Largest, planes.data(), planes.size(), h, cols, nx, largest.data(), nullptr,
                          nullptr, nullptr});
            }
            return largest[j];
          };
          value = CellStatistic(Stat == lsStdDev, nValues, planes[0][y * nx + i], e[j], a[j], more ? b[j] : 0, exact,
                                large);
        }
        dest[i * ld + (y0 - LowRow + y)] = value;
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
  if (outcome.Failure) {
    try {
      std::rethrow_exception(outcome.Failure);
    } catch (const std::bad_alloc&) {
      throw;  // a helper's lack of memory is the call's
    } catch (const abi::__forced_unwind&) {
      throw;
    } catch (...) {
    }
    throw EQELMatrixError(ComponentMessage(this, "worker thread failed"));
  }
  DestMat->Changed();
}

#define QEL_LAYER_STAT(Name, Stat)                                                                                  \
  void TMat4D::Name(TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,             \
                    int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot,                 \
                    int32_t NThreads) {                                                                             \
    detail::Entry(this, [&] {                                                                                       \
      LayerStatistic(Stat, DestMat, LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot,             \
                     HighTimeSlot, NThreads);                                                                       \
    });                                                                                                             \
  }                                                                                                                 \
  void TMat4D::Name(TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,             \
                    int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot) {               \
    detail::Entry(this, [&] {                                                                                       \
      LayerStatistic(Stat, DestMat, LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot,             \
                     HighTimeSlot, detail::ProcessorCount());                                                       \
    });                                                                                                             \
  }

QEL_LAYER_STAT(MeanOfLayersToMatrix, lsMean)
QEL_LAYER_STAT(MaximumOfLayersToMatrix, lsMax)
QEL_LAYER_STAT(MinimumOfLayersToMatrix, lsMin)
QEL_LAYER_STAT(StdDevOfLayersToMatrix, lsStdDev)

#undef QEL_LAYER_STAT

}  // namespace qel
