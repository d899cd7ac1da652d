// The work space dense algebra keeps between calls, in a process whose
// malloc hands every block of 128 KB and more fresh from the system (and
// takes it back when freed), as it does beyond 32 MB always and in threads
// whose arenas give their pages back; each row on one thread:
// - Determinant of 300 x 300 (its factors in a kept block of 720 KB, the
//   process's) beside dgetrf on a copy in a buffer kept between calls (the
//   floor) and in a block fresh from malloc each call (what a call pays
//   without kept work space);
// - Invert of 200 (two blocks of 320 KB) and 1000 (two of 8 MB) beside
//   dgetrf + dgetri in kept buffers.
// What to read: Determinant stays near dgetrf in the kept buffer (its own
// factorisation costs a little more), far from dgetrf in a fresh block; a
// bound on the kept work space that lost this shows as the fresh cost.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <lapacke.h>

#include "qel/numerics/Qel_matrix.h"

namespace {

using qel::TMatrix;

const bool FreshBlocks = [] {
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
  return true;
}();

std::vector<double> RandomData(int n, unsigned Seed) {
  std::mt19937_64 rng(Seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> v(static_cast<size_t>(n) * n);
  for (double& x : v) x = u(rng);
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i) * n + i] += n / 10.0;
  return v;
}

void Load(TMatrix& m, const std::vector<double>& Data, int n) {
  m.Resize(n, n);
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < n; ++r) m.SetVal(c + 1, r + 1, Data[static_cast<size_t>(c) * n + r]);
}

void BM_Determinant(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TMatrix a(nullptr);
  Load(a, RandomData(n, 1), n);
  for (auto _ : state) benchmark::DoNotOptimize(a.Determinant());
}

// dgetrf on a copy of the matrix: in a kept buffer (Fresh 0) or in a block
// fresh from malloc each call (Fresh 1).
void BM_Dgetrf(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool fresh = state.range(1) != 0;
  const auto data = RandomData(n, 1);
  const size_t bytes = sizeof(double) * data.size();
  std::vector<double> kept(data.size());
  std::vector<lapack_int> piv(n);
  for (auto _ : state) {
    double* a = fresh ? static_cast<double*>(std::malloc(bytes)) : kept.data();
    if (!a) return state.SkipWithError("no memory");
    std::memcpy(a, data.data(), bytes);
    LAPACKE_dgetrf(LAPACK_COL_MAJOR, n, n, a, n, piv.data());
    benchmark::DoNotOptimize(a[0]);
    if (fresh) std::free(a);
  }
}

void BM_Invert(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto data = RandomData(n, 2);
  TMatrix a(nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    Load(a, data, n);
    state.ResumeTiming();
    if (!a.Invert()) state.SkipWithError("singular");
  }
}

void BM_DgetrfDgetri(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto data = RandomData(n, 2);
  std::vector<double> a(data.size());
  std::vector<lapack_int> piv(n);
  for (auto _ : state) {
    state.PauseTiming();
    a = data;
    state.ResumeTiming();
    LAPACKE_dgetrf(LAPACK_COL_MAJOR, n, n, a.data(), n, piv.data());
    LAPACKE_dgetri(LAPACK_COL_MAJOR, n, a.data(), n, piv.data());
  }
}

// One thread for the library (OPENBLAS_NUM_THREADS=1 for the run keeps the
// yardstick there too).
BENCHMARK(BM_Determinant)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dgetrf)->Args({300, 0})->Args({300, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Invert)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DgetrfDgetri)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
