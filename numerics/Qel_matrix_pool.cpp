// The worker pool, TMatrix::Square and the layer statistics of TMat4D.
//
// Square splits its work into blocks of columns, the layer statistics into
// blocks of rows; the blocks depend only on the data, never on the thread
// count, and every block is computed the same way on any thread, so the
// results are the same for every thread count.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <cblas.h>

#include "numerics/Qel_matrix.h"
#include "numerics/detail/Matrix.h"
#include "numerics/detail/WorkerPool.h"
#include "platform/Cpu.h"

namespace qel {

// ---- the pool ----------------------------------------------------------------------------

namespace detail {

namespace {
std::atomic<int32_t> ProcessorOverride{0};
std::function<void(int32_t)> WorkerItemHook;
}  // namespace

int32_t ProcessorCount() {
  const int32_t n = ProcessorOverride.load();
  if (n > 0) return n;
  return static_cast<int32_t>(std::max(std::thread::hardware_concurrency(), 1u));
}

void SetProcessorCount(int32_t Count) { ProcessorOverride.store(std::max(Count, 0)); }

void SetWorkerItemHook(std::function<void(int32_t Item)> Hook) { WorkerItemHook = std::move(Hook); }

TPoolOutcome RunWorkerPool(int32_t Threads, int32_t Items, bool Abortable, const std::function<void(int32_t)>& Work,
                           const std::function<double(int32_t)>& Progress) {
  struct TShared {
    std::mutex Lock;  // the call's progress lock; it also guards the fields below
    std::condition_variable ItemEnded;
    int32_t Next = 0;
    int32_t Ended = 0;
    int32_t Running = 0;
    bool Stop = false;
    std::exception_ptr Failure;
  } sh;

  auto worker = [&] {
    for (;;) {
      int32_t item;
      {
        std::lock_guard<std::mutex> lk(sh.Lock);
        if (sh.Stop || sh.Next >= Items) break;
        item = sh.Next++;
      }
      bool ok = true;
      try {
        if (WorkerItemHook) WorkerItemHook(item);
        Work(item);
      } catch (...) {
        std::lock_guard<std::mutex> lk(sh.Lock);
        if (!sh.Failure) sh.Failure = std::current_exception();
        sh.Stop = true;
        ok = false;
      }
      {
        std::lock_guard<std::mutex> lk(sh.Lock);
        if (ok) ProcStat.store(ProcStat.load() + Progress(item));
        ++sh.Ended;
      }
      sh.ItemEnded.notify_one();
      if (!ok) break;
    }
    {
      std::lock_guard<std::mutex> lk(sh.Lock);
      --sh.Running;
    }
    sh.ItemEnded.notify_one();
  };

  std::vector<std::thread> threads;
  // Whatever happens on this thread, no worker outlives the call.
  struct TJoin {
    TShared& Sh;
    std::vector<std::thread>& T;
    ~TJoin() {
      {
        std::lock_guard<std::mutex> lk(Sh.Lock);
        Sh.Stop = true;
      }
      for (std::thread& t : T)
        if (t.joinable()) t.join();
    }
  } join{sh, threads};

  threads.reserve(static_cast<size_t>(std::max(Threads, 1)));
  for (int32_t i = 0; i < std::max(Threads, 1); ++i) {
    {
      std::lock_guard<std::mutex> lk(sh.Lock);
      ++sh.Running;
    }
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> lk(sh.Lock);
      --sh.Running;
      break;
    }
  }

  TPoolOutcome outcome;
  if (threads.empty()) {
    // No thread to be had: the work is done here, item by item.
    {
      std::lock_guard<std::mutex> lk(sh.Lock);
      ++sh.Running;
    }
    worker();
  }
  int32_t seen = 0;
  for (;;) {
    bool done;
    {
      std::lock_guard<std::mutex> lk(sh.Lock);
      done = sh.Running == 0;
    }
    if (MathFeedBackProc) MathFeedBackProc(ProcStat.load());
    if (Abortable && AbortMathProc.load()) {
      std::lock_guard<std::mutex> lk(sh.Lock);
      outcome.Aborted = true;
      sh.Stop = true;
    }
    if (done) break;
    std::unique_lock<std::mutex> lk(sh.Lock);
    sh.ItemEnded.wait_for(lk, std::chrono::milliseconds(10), [&] { return sh.Ended != seen || sh.Running == 0; });
    seen = sh.Ended;
  }
  for (std::thread& t : threads) t.join();
  if (MathFeedBackProc) MathFeedBackProc(ProcStat.load());
  std::lock_guard<std::mutex> lk(sh.Lock);
  outcome.Failure = sh.Failure;
  return outcome;
}

}  // namespace detail

// ---- Square -------------------------------------------------------------------------------

namespace {

// Width of the column blocks of Square: wide enough for the BLAS to run at
// speed, narrow enough that early blocks (which carry the most work) do not
// hold up the last threads.
int32_t SquareBlockWidth(int32_t n) { return std::clamp((n + 15) / 16 + 7, 8, 64) / 8 * 8; }

}  // namespace

bool TMatrix::Square(TMatrix* MatRes, double Norm) { return Square(MatRes, Norm, detail::ProcessorCount()); }

bool TMatrix::Square(TMatrix* MatRes, double Norm, int32_t NThreads) {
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
  const int32_t blocks = (n + width - 1) / width;
  double* res = MatRes->FData.get();
  const int64_t ldr = MatRes->FAllocRows;
  const double* x = FData.get();
  const int64_t ldx = FAllocRows;

  // Block k: the columns c0..c1-1 of the result, rows c0..n-1, as one product
  // X[:, c0:n]^T X[:, c0:c1] written straight into place; each column is then
  // divided by Norm from its diagonal down and mirrored into its row.
  auto block = [=](int32_t k) {
    const int32_t c0 = k * width, c1 = std::min(n, c0 + width), len = n - c0;
    double* c = res + c0 * ldr + c0;
    if (m > 0) {
      cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, len, c1 - c0, m, 1.0, x + c0 * ldx, ldx, x + c0 * ldx,
                  ldx, 0.0, c, ldr);
    } else {
      for (int32_t j = c0; j < c1; ++j) std::fill(res + j * ldr + c0, res + j * ldr + n, 0.0);
    }
    for (int32_t j = c0; j < c1; ++j) {
      double* col = res + j * ldr;
      for (int32_t i = j; i < n; ++i) {
        const double v = col[i] / Norm;
        col[i] = v;
        res[i * ldr + j] = v;
      }
    }
  };

  NThreads = std::max(NThreads, 1);
  if (NThreads == 1) {
    for (int32_t k = 0; k < blocks; ++k) {
      if (AbortMathProc.load(std::memory_order_relaxed)) return false;
      for (int32_t j = k * width, e = std::min(n, j + width); j < e; ++j) ReportProgress(1.0);
      block(k);
    }
    return true;
  }
  const detail::TPoolOutcome outcome =
      detail::RunWorkerPool(std::min(NThreads, blocks), blocks, true, block,
                            [=](int32_t k) { return static_cast<double>(std::min(n, (k + 1) * width) - k * width); });
  return !outcome.Aborted && !outcome.Failure;
}

// ---- layer statistics -----------------------------------------------------------------------

namespace {

// Kernels over one row segment of W values: the accumulators a (and b) of
// the cells of the segment take the values v.  Each lane is one cell, so
// the vector kernels compute exactly what the portable ones do.
using TStatKernel = void (*)(const double* v, double* a, double* b, int32_t W);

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
// Two values per cell at a time: half the accumulator traffic of two calls.
// The pair is added first, in every block and with every thread count.
using TStatKernel2 = void (*)(const double* v, const double* w, double* a, double* b, int32_t W);

void Sum2Portable(const double* v, const double* w, double* a, double*, int32_t W) {
  for (int32_t i = 0; i < W; ++i) a[i] += v[i] + w[i];
}
void SumSq2Portable(const double* v, const double* w, double* a, double* b, int32_t W) {
  for (int32_t i = 0; i < W; ++i) {
    a[i] += v[i] + w[i];
    b[i] += v[i] * v[i] + w[i] * w[i];
  }
}
__attribute__((target("avx2"))) void Sum2Avx2(const double* v, const double* w, double* a, double* b, int32_t W) {
  int32_t i = 0;
  for (; i + 4 <= W; i += 4)
    _mm256_storeu_pd(a + i, _mm256_add_pd(_mm256_loadu_pd(a + i),
                                          _mm256_add_pd(_mm256_loadu_pd(v + i), _mm256_loadu_pd(w + i))));
  Sum2Portable(v + i, w + i, a + i, b, W - i);
}
__attribute__((target("avx2"))) void SumSq2Avx2(const double* v, const double* w, double* a, double* b, int32_t W) {
  int32_t i = 0;
  for (; i + 4 <= W; i += 4) {
    const __m256d x = _mm256_loadu_pd(v + i), y = _mm256_loadu_pd(w + i);
    _mm256_storeu_pd(a + i, _mm256_add_pd(_mm256_loadu_pd(a + i), _mm256_add_pd(x, y)));
    _mm256_storeu_pd(b + i,
                     _mm256_add_pd(_mm256_loadu_pd(b + i), _mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y))));
  }
  SumSq2Portable(v + i, w + i, a + i, b + i, W - i);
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
  TStatKernel2 kernel2 = nullptr;  // for the sums: two layers or time slots at a time
  double start = 0;
  switch (Stat) {
    case lsMean:
      kernel = avx2 ? SumAvx2 : SumPortable;
      kernel2 = avx2 ? Sum2Avx2 : Sum2Portable;
      break;
    case lsStdDev:
      kernel = avx2 ? SumSqAvx2 : SumSqPortable;
      kernel2 = avx2 ? SumSq2Avx2 : SumSq2Portable;
      break;
    case lsMax:
      kernel = avx2 ? MaxAvx2 : MaxPortable;
      start = -INFINITY;
      break;
    case lsMin:
      kernel = avx2 ? MinAvx2 : MinPortable;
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
  // layer, time slot by time slot within a layer (sums two at a time),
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
    for (; kernel2 && p + 1 < planes.size(); p += 2)
      for (int32_t y = 0; y < h; ++y)
        kernel2(planes[p] + y * nx, planes[p + 1] + y * nx, a.data() + static_cast<size_t>(y) * cols,
                b.empty() ? nullptr : b.data() + static_cast<size_t>(y) * cols, cols);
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
        if (++count % step == 0) ReportProgress(1.0);
        DestMat->SetVal(c, r, dest[(c - 1) * ld + (r - 1)]);
      }
    return;
  }
  const detail::TPoolOutcome outcome =
      detail::RunWorkerPool(std::min(NThreads, blocks), blocks, false, block, [=](int32_t k) {
        return 100.0 * std::min(height, HighRow + 1 - (LowRow + k * height)) / rows;
      });
  if (outcome.Failure) throw EQELMatrixError(ComponentMessage(this, "worker thread failed"));
  DestMat->Changed();
}

#define QEL_LAYER_STAT(Name, Stat)                                                                                 \
  void TMat4D::Name(TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,            \
                    int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot,                \
                    int32_t NThreads) {                                                                            \
    LayerStatistic(Stat, DestMat, LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot,              \
                   HighTimeSlot, NThreads);                                                                        \
  }                                                                                                                \
  void TMat4D::Name(TMatrix* DestMat, int32_t LowCol, int32_t HighCol, int32_t LowRow, int32_t HighRow,            \
                    int32_t LowLayer, int32_t HighLayer, int32_t LowTimeSlot, int32_t HighTimeSlot) {              \
    LayerStatistic(Stat, DestMat, LowCol, HighCol, LowRow, HighRow, LowLayer, HighLayer, LowTimeSlot,              \
                   HighTimeSlot, detail::ProcessorCount());                                                        \
  }

QEL_LAYER_STAT(MeanOfLayersToMatrix, lsMean)
QEL_LAYER_STAT(MaximumOfLayersToMatrix, lsMax)
QEL_LAYER_STAT(MinimumOfLayersToMatrix, lsMin)
QEL_LAYER_STAT(StdDevOfLayersToMatrix, lsStdDev)

#undef QEL_LAYER_STAT

}  // namespace qel
