// The squared-distance kernel of the clustering routines: rows side by side,
// columns one after the other, so each sum keeps the column order.

#include <immintrin.h>

#include "qel/analysis/detail/Cluster.h"
#include "qel/platform/Cpu.h"

namespace qel::detail {

namespace {

void SqDistPortable(const double* const* Cols, int32_t Nc, const double* P, int64_t Off, int32_t Cnt, double* Out) {
  for (int32_t i = 0; i < Cnt; ++i) Out[i] = 0;
  for (int32_t c = 0; c < Nc; ++c) {
    const double* x = Cols[c] + Off;
    const double p = P[c];
    for (int32_t i = 0; i < Cnt; ++i) {
      const double d = x[i] - p;
      Out[i] += d * d;
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void SqDistAvx2(const double* const* Cols, int32_t Nc, const double* P, int64_t Off,
                                                int32_t Cnt, double* Out) {
  int32_t i = 0;
  for (; i + 16 <= Cnt; i += 16) {
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    for (int32_t c = 0; c < Nc; ++c) {
      const double* x = Cols[c] + Off + i;
      const __m256d p = _mm256_broadcast_sd(P + c);
      const __m256d d0 = _mm256_sub_pd(_mm256_loadu_pd(x), p);
      const __m256d d1 = _mm256_sub_pd(_mm256_loadu_pd(x + 4), p);
      const __m256d d2 = _mm256_sub_pd(_mm256_loadu_pd(x + 8), p);
      const __m256d d3 = _mm256_sub_pd(_mm256_loadu_pd(x + 12), p);
      a0 = _mm256_add_pd(a0, _mm256_mul_pd(d0, d0));
      a1 = _mm256_add_pd(a1, _mm256_mul_pd(d1, d1));
      a2 = _mm256_add_pd(a2, _mm256_mul_pd(d2, d2));
      a3 = _mm256_add_pd(a3, _mm256_mul_pd(d3, d3));
    }
    _mm256_storeu_pd(Out + i, a0);
    _mm256_storeu_pd(Out + i + 4, a1);
    _mm256_storeu_pd(Out + i + 8, a2);
    _mm256_storeu_pd(Out + i + 12, a3);
  }
  for (; i + 4 <= Cnt; i += 4) {
    __m256d a = _mm256_setzero_pd();
    for (int32_t c = 0; c < Nc; ++c) {
      const __m256d d = _mm256_sub_pd(_mm256_loadu_pd(Cols[c] + Off + i), _mm256_broadcast_sd(P + c));
      a = _mm256_add_pd(a, _mm256_mul_pd(d, d));
    }
    _mm256_storeu_pd(Out + i, a);
  }
  if (i < Cnt) SqDistPortable(Cols, Nc, P, Off + i, Cnt - i, Out + i);
}
#endif

}  // namespace

TSqDistFn SqDistKernel() {
#if defined(__x86_64__) || defined(__i386__)
  if (UseCpuFeature(TCpuFeature::AVX2)) return SqDistAvx2;
#endif
  return SqDistPortable;
}

}  // namespace qel::detail
