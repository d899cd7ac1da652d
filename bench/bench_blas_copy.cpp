// A call's fixed cost in the private OpenBLAS copy: an 8 x 8 product (so
// that the call's own work is small) through detail/Blas.h, which reserves
// the copy's work buffer around it, beside the same cblas_dgemm of the
// public OpenBLAS (held at one thread), on 1 to 8 threads calling at once.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <vector>

#include "qel/numerics/detail/Blas.h"

namespace {

constexpr int N = 8;

struct TOperands {
  std::vector<double> A = std::vector<double>(N * N, 0.5), B = std::vector<double>(N * N, 0.25),
                      C = std::vector<double>(N * N);
};

void BM_CopyTinyGemm(benchmark::State& State) {
  TOperands x;
  const qel::detail::TArithmetic onTheCopy(1e12);
  for (auto _ : State) {
    qel::detail::blas::Gemm(false, false, N, N, N, 1, x.A.data(), N, x.B.data(), N, 0, x.C.data(), N);
    benchmark::DoNotOptimize(x.C.data());
  }
}

void BM_CblasTinyDgemm(benchmark::State& State) {
  TOperands x;
  if (State.thread_index() == 0) openblas_set_num_threads(1);
  for (auto _ : State) {
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, N, N, N, 1, x.A.data(), N, x.B.data(), N, 0, x.C.data(),
                N);
    benchmark::DoNotOptimize(x.C.data());
  }
}

}  // namespace

BENCHMARK(BM_CopyTinyGemm)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_CblasTinyDgemm)->ThreadRange(1, 8)->UseRealTime();
