// TMatrix::Square and the layer statistics of TMat4D, on the library's pool
// of worker threads (detail/Threads.h).
//
// Square splits its work into pieces of column panels, the layer statistics
// into blocks of rows; the blocks depend only on the data, never on the thread
// count, and every block is computed the same way on any thread, so the
// results are the same for every thread count.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/Threads.h"
#include "qel/platform/Cpu.h"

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
      for (int32_t j = k * width, e = std::min(n, j + width); j < e; ++j) detail::ApplicationProgress(1.0);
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

// Kernels over one row segment of W cells: the accumulators a (and b) of
// the cells take the values v, of one plane (a layer in a time slot) or of
// four planes at a time (a quarter of the accumulator traffic).  Each lane
// is one cell, so the vector kernels compute exactly what the portable ones
// do.  The sums add the four values pairwise before adding them in; the
// extremes take them one after the other, as single steps would.
using TStatKernel = void (*)(const double* v, double* a, double* b, int32_t W);
using TStatKernel4 = void (*)(const double* const* v, double* a, double* b, int32_t W);

void SumPortable(const double* v, double* a, double*, int32_t W) {
  for (int32_t i = 0; i < W; ++i) a[i] += v[i];
}
void SumSqPortable(const double* v, double* a, double* b, int32_t W) {
  for (int32_t i = 0; i < W; ++i) {
    a[i] += v[i];
    b[i] += v[i] * v[i];
  }
}
// A value replaces the maximum unless it is not greater (a NaN replaces it).
void MaxPortable(const double* v, double* a, double*, int32_t W) {
  for (int32_t i = 0; i < W; ++i) a[i] = v[i] <= a[i] ? a[i] : v[i];
}
void MinPortable(const double* v, double* a, double*, int32_t W) {
  for (int32_t i = 0; i < W; ++i) a[i] = v[i] >= a[i] ? a[i] : v[i];
}

void Sum4Portable(const double* const* v, double* a, double*, int32_t W) {
  for (int32_t i = 0; i < W; ++i) a[i] += (v[0][i] + v[1][i]) + (v[2][i] + v[3][i]);
}
void SumSq4Portable(const double* const* v, double* a, double* b, int32_t W) {
  for (int32_t i = 0; i < W; ++i) {
    const double x0 = v[0][i], x1 = v[1][i], x2 = v[2][i], x3 = v[3][i];
    a[i] += (x0 + x1) + (x2 + x3);
    b[i] += (x0 * x0 + x1 * x1) + (x2 * x2 + x3 * x3);
  }
}
template <TStatKernel Step>
void Extreme4Portable(const double* const* v, double* a, double*, int32_t W) {
  for (int32_t k = 0; k < 4; ++k) Step(v[k], a, nullptr, W);
}

__attribute__((target("avx2"))) void SumAvx2(const double* v, double* a, double* b, int32_t W) {
  int32_t i = 0;
  for (; i + 4 <= W; i += 4) _mm256_storeu_pd(a + i, _mm256_add_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(v + i)));
  SumPortable(v + i, a + i, b, W - i);
}
__attribute__((target("avx2"))) void SumSqAvx2(const double* v, double* a, double* b, int32_t W) {
  int32_t i = 0;
  for (; i + 4 <= W; i += 4) {
    const __m256d x = _mm256_loadu_pd(v + i);
    _mm256_storeu_pd(a + i, _mm256_add_pd(_mm256_loadu_pd(a + i), x));
    _mm256_storeu_pd(b + i, _mm256_add_pd(_mm256_loadu_pd(b + i), _mm256_mul_pd(x, x)));
  }
  SumSqPortable(v + i, a + i, b + i, W - i);
}
__attribute__((target("avx2"))) void MaxAvx2(const double* v, double* a, double* b, int32_t W) {
  int32_t i = 0;
  for (; i + 4 <= W; i += 4) {
    const __m256d x = _mm256_loadu_pd(v + i), cur = _mm256_loadu_pd(a + i);
    _mm256_storeu_pd(a + i, _mm256_blendv_pd(x, cur, _mm256_cmp_pd(x, cur, _CMP_LE_OQ)));
  }
  MaxPortable(v + i, a + i, b, W - i);
}
__attribute__((target("avx2"))) void MinAvx2(const double* v, double* a, double* b, int32_t W) {
  int32_t i = 0;
  for (; i + 4 <= W; i += 4) {
    const __m256d x = _mm256_loadu_pd(v + i), cur = _mm256_loadu_pd(a + i);
    _mm256_storeu_pd(a + i, _mm256_blendv_pd(x, cur, _mm256_cmp_pd(x, cur, _CMP_GE_OQ)));
  }
  MinPortable(v + i, a + i, b, W - i);
}

// The four-plane kernels leave the last W mod 4 cells to the portable ones.
const double* const* Advance(const double* const* v, int32_t i, const double* (&rest)[4]) {
  for (int32_t k = 0; k < 4; ++k) rest[k] = v[k] + i;
  return rest;
}
__attribute__((target("avx2"))) void Sum4Avx2(const double* const* v, double* a, double* b, int32_t W) {
  int32_t i = 0;
  for (; i + 4 <= W; i += 4) {
    const __m256d s01 = _mm256_add_pd(_mm256_loadu_pd(v[0] + i), _mm256_loadu_pd(v[1] + i));
    const __m256d s23 = _mm256_add_pd(_mm256_loadu_pd(v[2] + i), _mm256_loadu_pd(v[3] + i));
    _mm256_storeu_pd(a + i, _mm256_add_pd(_mm256_loadu_pd(a + i), _mm256_add_pd(s01, s23)));
  }
  const double* rest[4];
  Sum4Portable(Advance(v, i, rest), a + i, b, W - i);
}
__attribute__((target("avx2"))) void SumSq4Avx2(const double* const* v, double* a, double* b, int32_t W) {
  int32_t i = 0;
  for (; i + 4 <= W; i += 4) {
    const __m256d x0 = _mm256_loadu_pd(v[0] + i), x1 = _mm256_loadu_pd(v[1] + i);
    const __m256d x2 = _mm256_loadu_pd(v[2] + i), x3 = _mm256_loadu_pd(v[3] + i);
    const __m256d s = _mm256_add_pd(_mm256_add_pd(x0, x1), _mm256_add_pd(x2, x3));
    const __m256d q = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x0, x0), _mm256_mul_pd(x1, x1)),
                                    _mm256_add_pd(_mm256_mul_pd(x2, x2), _mm256_mul_pd(x3, x3)));
    _mm256_storeu_pd(a + i, _mm256_add_pd(_mm256_loadu_pd(a + i), s));
    _mm256_storeu_pd(b + i, _mm256_add_pd(_mm256_loadu_pd(b + i), q));
  }
  const double* rest[4];
  SumSq4Portable(Advance(v, i, rest), a + i, b + i, W - i);
}
template <int Cmp, TStatKernel Step>
__attribute__((target("avx2"))) void Extreme4Avx2(const double* const* v, double* a, double* b, int32_t W) {
  int32_t i = 0;
  for (; i + 4 <= W; i += 4) {
    __m256d cur = _mm256_loadu_pd(a + i);
    for (int32_t k = 0; k < 4; ++k) {
      const __m256d x = _mm256_loadu_pd(v[k] + i);
      cur = _mm256_blendv_pd(x, cur, _mm256_cmp_pd(x, cur, Cmp));
    }
    _mm256_storeu_pd(a + i, cur);
  }
  const double* rest[4];
  Extreme4Portable<Step>(Advance(v, i, rest), a + i, b, W - i);
}

// Rows per block of the layer statistics: a block reads whole row segments
// (contiguous in storage) of every layer and time slot, enough of them to
// read long runs, few enough that the accumulators stay in the second-level
// cache and that there are blocks for every thread.
int32_t StatBlockRows(int32_t cols, int32_t rows) { return std::clamp((rows + 15) / 16, 1, std::max(1, 8192 / cols)); }

}  // namespace

void TMat4D::LayerStatistic(TLayerStat Stat, TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow,
                            int32_t HighRow, int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot,
                            int32_t HighTimeSlot, int32_t NThreads) {
  if (!DestMat) return;
  ValidBox(LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot, HighTimeSlot);
  NThreads = std::clamp(NThreads, 1, detail::ProcessorCount());
  const int32_t cols = HighCol - LowCol + 1, rows = HighRow - LowRow + 1;
  const double nTotal = static_cast<double>(HighLayer - LowLayer + 1) * (HighTimeSlot - LowTimeSlot + 1);
  DestMat->Resize(cols, rows);
  DestMat->Fill(0.0);

  const bool avx2 = UseCpuFeature(TCpuFeature::AVX2);
  TStatKernel kernel = nullptr;
  TStatKernel4 kernel4 = nullptr;
  double start = 0;
  switch (Stat) {
    case lsMean:
      kernel = avx2 ? SumAvx2 : SumPortable;
      kernel4 = avx2 ? Sum4Avx2 : Sum4Portable;
      break;
    case lsStdDev:
      kernel = avx2 ? SumSqAvx2 : SumSqPortable;
      kernel4 = avx2 ? SumSq4Avx2 : SumSq4Portable;
      break;
    case lsMax:
      kernel = avx2 ? MaxAvx2 : MaxPortable;
      kernel4 = avx2 ? Extreme4Avx2<_CMP_LE_OQ, MaxPortable> : Extreme4Portable<MaxPortable>;
      start = -INFINITY;
      break;
    case lsMin:
      kernel = avx2 ? MinAvx2 : MinPortable;
      kernel4 = avx2 ? Extreme4Avx2<_CMP_GE_OQ, MinPortable> : Extreme4Portable<MinPortable>;
      start = INFINITY;
      break;
  }
  const int32_t height = StatBlockRows(cols, rows);
  const int32_t blocks = (rows + height - 1) / height;
  const double* data = FData.get();
  const int64_t nx = FNumX, ny = FNumY, nz = FNumZ;
  double* dest = DestMat->FData.get();
  const int64_t ld = DestMat->FAllocRows;

  // Block k: the rows LowRow + k height .. of every column of the box, into
  // DestMat's storage.  Every cell sums (or compares) its values layer by
  // layer, time slot by time slot within a layer (four at a time),
  // whatever the block.
  auto block = [=](int32_t k) {
    const int32_t y0 = LowRow + k * height, h = std::min(height, HighRow + 1 - y0);
    const size_t n = static_cast<size_t>(h) * cols;
    std::vector<double> a(n, start), b(Stat == lsStdDev ? n : 0, 0.0);
    std::vector<const double*> planes;  // the block's first row in every layer and time slot
    for (int32_t z = LowLayer; z <= HighLayer; ++z)
      for (int32_t t = LowTimeSlot; t <= HighTimeSlot; ++t)
        planes.push_back(data + (((int64_t{t} - 1) * nz + (z - 1)) * ny + (y0 - 1)) * nx + (LowCol - 1));
    size_t p = 0;
    for (; p + 3 < planes.size(); p += 4)
      for (int32_t y = 0; y < h; ++y) {
        const double* v[4] = {planes[p] + y * nx, planes[p + 1] + y * nx, planes[p + 2] + y * nx,
                              planes[p + 3] + y * nx};
        kernel4(v, a.data() + static_cast<size_t>(y) * cols,
                b.empty() ? nullptr : b.data() + static_cast<size_t>(y) * cols, cols);
      }
    for (; p < planes.size(); ++p)
      for (int32_t y = 0; y < h; ++y)
        kernel(planes[p] + y * nx, a.data() + static_cast<size_t>(y) * cols,
               b.empty() ? nullptr : b.data() + static_cast<size_t>(y) * cols, cols);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t i = 0; i < cols; ++i) {
        const size_t j = static_cast<size_t>(y) * cols + i;
        double value = a[j];
        if (Stat == lsMean) value = a[j] / nTotal;
        if (Stat == lsStdDev) {
          const double mean = a[j] / nTotal;
          const double q = b[j] / nTotal - mean * mean;
          value = q > 0 ? std::sqrt(q) : 0.0;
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
        if (++count % step == 0) detail::ApplicationProgress(1.0);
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
