// Contour plot rendering beside its yardsticks (CPU time; the machine may be loaded):
// - a 1000 x 1000 pivot colour surface with interpolation into a 1000 x 1000
//   plot image, beside filling the same pixels from a precomputed colour array;
// - iso-line dots at 20 levels of that grid, beside one marching-squares pass
//   over the grid written here;
// - the per-pixel arithmetic the surface cannot avoid, written here as tightly
//   as it goes (AVX2): each interior corner's mean of four pivots, its colour
//   index and palette lookup, stored into the image row it lands on, with no
//   cell geometry, no divided cells and no ties.  It shows how close to the
//   fill any exact surface can come on the machine at hand.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/platform/Cpu.h"

using namespace qel;

namespace {

constexpr int N = 1000;

double Surface(double x, double y) { return std::sin(x * 0.9) * std::cos(y * 0.7) + 0.05 * x; }

std::unique_ptr<TContourPlot> MakePlot(TContourPlotMode Mode) {
  auto p = std::make_unique<TContourPlot>(nullptr);
  p->SetBounds(0, 0, N + 70 - 1, N + 60 - 1);  // a plot image of N x N pixels
  p->SetPivotResX(N);
  p->SetPivotResY(N);
  p->IsoColors().SetSize(256);
  p->SetIsoParams(-1, 1, 0.1);  // 20 levels
  p->SetPlotMode(Mode);
  p->OnEstimateZVal = [](TObject*, double x, double y, int32_t, int32_t, double& z, uint8_t&) { z = Surface(x, y); };
  p->CalculatePivotPoints(false);
  return p;
}

void BM_ColorSurface(benchmark::State& state) {
  auto p = MakePlot(cpmColorSurface);
  TBitmap b(N, N);
  for (auto _ : state) {
    p->RenderFromPivotPoints(b, 0, 0);
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
}

void BM_FillFromColorArray(benchmark::State& state) {
  TBitmap b(N, N);
  std::vector<uint32_t> table(256);
  for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = 0x010101u * static_cast<uint32_t>(i);
  std::vector<uint8_t> index(static_cast<size_t>(N) * N);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) index[static_cast<size_t>(y) * N + x] = static_cast<uint8_t>((x * 7 + y * 3) & 255);
  for (auto _ : state) {
    for (int y = 0; y < N; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(b.ScanLine(y));
      const uint8_t* ix = &index[static_cast<size_t>(y) * N];
      for (int x = 0; x < N; ++x) row[x] = table[ix[x]];
    }
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
}

// Corner means of the pivot columns P (column-major, N x N) -> colour indices
// -> palette, 8 x 8 corners at a time, into rows of img (row N - 1 - b holds
// corner row b).
__attribute__((target("avx2"))) void SurfaceArithmetic(const double* P, const uint32_t* pal, double low,
                                                         double scale, double n, uint32_t* img) {
  const __m256d lowv = _mm256_set1_pd(low), sc = _mm256_set1_pd(scale), nD = _mm256_set1_pd(n),
                quarter = _mm256_set1_pd(0.25), one = _mm256_set1_pd(1);
  for (int a = 1; a < N; a += 8) {
    const int a0 = std::min(a, N - 8);  // the last tile overlaps the one before
    for (int b = 1; b < N; b += 8) {
      const int b0 = std::min(b, N - 8);
      __m256i v[8], u[8];
      for (int t = 0; t < 8; ++t) {
        const double* A = P + static_cast<size_t>(a0 + t - 1) * N;
        const double* B = A + N;
        if (a0 + t + 8 < N) _mm_prefetch(reinterpret_cast<const char*>(B + 8 * N + b0), _MM_HINT_T0);
        __m128i half[2];
        for (int h = 0; h < 2; ++h) {
          const int k = b0 + 4 * h;
          __m256d s = _mm256_add_pd(_mm256_loadu_pd(A + k - 1), _mm256_loadu_pd(A + k));
          s = _mm256_add_pd(_mm256_add_pd(s, _mm256_loadu_pd(B + k - 1)), _mm256_loadu_pd(B + k));
          s = _mm256_mul_pd(s, quarter);
          __m256d r = _mm256_round_pd(_mm256_min_pd(_mm256_mul_pd(_mm256_sub_pd(s, lowv), sc), nD),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
          r = _mm256_blendv_pd(r, one, _mm256_cmp_pd(s, lowv, _CMP_LE_OQ));
          half[h] = _mm256_cvtpd_epi32(r);
        }
        v[t] = _mm256_set_m128i(half[1], half[0]);
      }
      for (int k = 0; k < 8; k += 2)
        u[k] = _mm256_unpacklo_epi32(v[k], v[k + 1]), u[k + 1] = _mm256_unpackhi_epi32(v[k], v[k + 1]);
      for (int k = 0; k < 8; k += 4) {
        v[k] = _mm256_unpacklo_epi64(u[k], u[k + 2]), v[k + 1] = _mm256_unpackhi_epi64(u[k], u[k + 2]);
        v[k + 2] = _mm256_unpacklo_epi64(u[k + 1], u[k + 3]), v[k + 3] = _mm256_unpackhi_epi64(u[k + 1], u[k + 3]);
      }
      for (int k = 0; k < 4; ++k)
        u[k] = _mm256_permute2x128_si256(v[k], v[k + 4], 0x20), u[k + 4] = _mm256_permute2x128_si256(v[k], v[k + 4], 0x31);
      for (int j = 0; j < 8; ++j)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(img + static_cast<size_t>(N - 1 - b0 - j) * N + a0 - 1),
                            _mm256_i32gather_epi32(reinterpret_cast<const int*>(pal), u[j], 4));
    }
  }
}

void BM_SurfaceArithmetic(benchmark::State& state) {
  if (!CpuHasFeature(TCpuFeature::AVX2)) {
    state.SkipWithError("no AVX2");
    return;
  }
  std::vector<double> z(static_cast<size_t>(N) * N);
  const double h = 10.4 / (N - 1);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) z[static_cast<size_t>(i) * N + j] = Surface(-5.2 + i * h, -5.2 + j * h);
  std::vector<uint32_t> pal(257);
  for (int i = 0; i <= 256; ++i) pal[static_cast<size_t>(i)] = 0x010101u * static_cast<uint32_t>(i & 255);
  TBitmap b(N, N);
  uint32_t* img = reinterpret_cast<uint32_t*>(b.ScanLine(0));
  for (auto _ : state) {
    SurfaceArithmetic(z.data(), pal.data(), -1, 256 / 2.0, 256, img);
    benchmark::DoNotOptimize(img);
  }
}

void BM_IsoLines20(benchmark::State& state) {
  auto p = MakePlot(cpmDots);
  TBitmap b(N, N);
  for (auto _ : state) {
    p->RenderFromPivotPoints(b, 0, 0);
    benchmark::DoNotOptimize(b.ScanLine(0));
  }
}

// One marching-squares pass: every cell, every level, the edge crossings
// interpolated and their pixels set.
void BM_MarchingSquares20(benchmark::State& state) {
  std::vector<double> z(static_cast<size_t>(N) * N);
  const double h = 10.4 / (N - 1);
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) z[static_cast<size_t>(j) * N + i] = Surface(-5.2 + i * h, -5.2 + j * h);
  TBitmap b(N, N);
  uint32_t* base = reinterpret_cast<uint32_t*>(b.ScanLine(0));
  auto dot = [&](double px, double py, uint32_t c) {
    const int x = static_cast<int>(px + 0.5), y = static_cast<int>(py + 0.5);
    base[static_cast<size_t>(N - 1 - y) * N + x] = c;
  };
  for (auto _ : state) {
    for (int j = 0; j + 1 < N; ++j)
      for (int i = 0; i + 1 < N; ++i) {
        const double a = z[static_cast<size_t>(j) * N + i], bb = z[static_cast<size_t>(j) * N + i + 1],
                     c = z[static_cast<size_t>(j + 1) * N + i], d = z[static_cast<size_t>(j + 1) * N + i + 1];
        const double lo = std::min(std::min(a, bb), std::min(c, d)), hi = std::max(std::max(a, bb), std::max(c, d));
        int k0 = std::max(0, static_cast<int>(std::ceil((lo + 1) / 0.1)));
        for (int k = k0; k < 20; ++k) {
          const double L = -1 + k * 0.1;
          if (L > hi) break;
          const uint32_t col = 0x0A0A0Au * static_cast<uint32_t>(k);
          if ((a < L) != (bb < L)) dot(i + (L - a) / (bb - a), j, col);
          if ((c < L) != (d < L)) dot(i + (L - c) / (d - c), j + 1, col);
          if ((a < L) != (c < L)) dot(i, j + (L - a) / (c - a), col);
          if ((bb < L) != (d < L)) dot(i + 1, j + (L - bb) / (d - bb), col);
        }
      }
    benchmark::DoNotOptimize(base);
  }
}

}  // namespace

BENCHMARK(BM_ColorSurface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillFromColorArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SurfaceArithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsoLines20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarchingSquares20)->Unit(benchmark::kMillisecond);
