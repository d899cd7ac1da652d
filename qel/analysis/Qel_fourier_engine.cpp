// The FFT engine (detail/Fft.h).  Radix-4 decimation in time on bit-reversed
// input: the four length-m sub-transforms of a block stand at offsets 0, m,
// 2m, 3m and hold the residues 0, 2, 1, 3 mod 4, hence the twiddles W^2k on
// the second and W^k on the third quarter.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qel/analysis/detail/Fft.h"
#include "qel/numerics/detail/HugePages.h"
#include "qel/platform/Cpu.h"

namespace qel::detail {

void UnitRoot(uint64_t q, uint64_t L, double& Re, double& Im) {
  q %= L;
  // angle = quad * pi/2 + (pi/2) r / L, 0 <= r < L
  const uint64_t q4 = 4 * q;
  const uint64_t quad = q4 / L;
  uint64_t r = q4 - quad * L;
  constexpr long double HalfPi = 1.570796326794896619231321691639751442L;
  long double c, s;
  if (2 * r <= L) {
    const long double phi = HalfPi * static_cast<long double>(r) / static_cast<long double>(L);
    c = std::cos(phi);
    s = std::sin(phi);
  } else {
    const long double phi = HalfPi * static_cast<long double>(L - r) / static_cast<long double>(L);
    c = std::sin(phi);
    s = std::cos(phi);
  }
  const double dc = static_cast<double>(c), ds = static_cast<double>(s);
  switch (quad) {
    case 0:
      Re = dc;
      Im = ds;
      break;
    case 1:
      Re = -ds;
      Im = dc;
      break;
    case 2:
      Re = -dc;
      Im = -ds;
      break;
    default:
      Re = ds;
      Im = -dc;
      break;
  }
}

namespace {

// ---- portable kernels ---------------------------------------------------------------

// The first stage reads the natural-order input in streams and writes each
// butterfly's outputs to its bit-reversed block.
void Radix2First(const double* in, double* out, int64_t n, const uint32_t* rev) {
  for (int64_t r = 0; r < n / 2; ++r) {
    const double* a = in + 2 * r;
    const double* b = in + 2 * (r + n / 2);
    double* p = out + 4 * (rev[r] >> 1);
    const double ar = a[0], ai = a[1], br = b[0], bi = b[1];
    p[0] = ar + br;
    p[1] = ai + bi;
    p[2] = ar - br;
    p[3] = ai - bi;
  }
}

template <int S>
void Radix4First(const double* in, double* out, int64_t n, const uint32_t* rev) {
  const int64_t q = n / 4;
  for (int64_t r = 0; r < q; ++r) {
    // residues 0, 2 (a0, a1) and 1, 3 (a2, a3) of the block
    const double* a0 = in + 2 * r;
    const double* a1 = in + 2 * (r + 2 * q);
    const double* a2 = in + 2 * (r + q);
    const double* a3 = in + 2 * (r + 3 * q);
    double* p = out + 8 * (rev[r] >> 2);
    const double e0r = a0[0] + a1[0], e0i = a0[1] + a1[1], e1r = a0[0] - a1[0], e1i = a0[1] - a1[1];
    const double o0r = a2[0] + a3[0], o0i = a2[1] + a3[1], o1r = a2[0] - a3[0], o1i = a2[1] - a3[1];
    const double rr = S > 0 ? -o1i : o1i, ri = S > 0 ? o1r : -o1r;
    p[0] = e0r + o0r;
    p[1] = e0i + o0i;
    p[4] = e0r - o0r;
    p[5] = e0i - o0i;
    p[2] = e1r + rr;
    p[3] = e1i + ri;
    p[6] = e1r - rr;
    p[7] = e1i - ri;
  }
}

template <int S>
inline void CMul(double ar, double ai, double wr, double wi, double& rr, double& ri) {
  if constexpr (S > 0) {
    rr = ar * wr - ai * wi;
    ri = ai * wr + ar * wi;
  } else {
    rr = ar * wr + ai * wi;
    ri = ai * wr - ar * wi;
  }
}

template <int S>
void Radix4Stage(const double* in, double* out, int64_t n, int64_t m, const double* tw) {
  for (int64_t blk = 0; blk < n; blk += 4 * m) {
    const double* p0 = in + 2 * blk;
    const double* p1 = p0 + 2 * m;
    const double* p2 = p1 + 2 * m;
    const double* p3 = p2 + 2 * m;
    double* q0 = out + 2 * blk;
    double* q1 = q0 + 2 * m;
    double* q2 = q1 + 2 * m;
    double* q3 = q2 + 2 * m;
    for (int64_t k = 0; k < m; ++k) {
      const double* w = tw + (k >> 1) * 12 + (k & 1) * 2;
      const int64_t i = 2 * k;
      double t1r, t1i, t2r, t2i, t3r, t3i;
      CMul<S>(p2[i], p2[i + 1], w[0], w[1], t1r, t1i);
      CMul<S>(p1[i], p1[i + 1], w[4], w[5], t2r, t2i);
      CMul<S>(p3[i], p3[i + 1], w[8], w[9], t3r, t3i);
      const double t0r = p0[i], t0i = p0[i + 1];
      const double s02r = t0r + t2r, s02i = t0i + t2i, d02r = t0r - t2r, d02i = t0i - t2i;
      const double s13r = t1r + t3r, s13i = t1i + t3i, d13r = t1r - t3r, d13i = t1i - t3i;
      const double rr = S > 0 ? -d13i : d13i, ri = S > 0 ? d13r : -d13r;
      q0[i] = s02r + s13r;
      q0[i + 1] = s02i + s13i;
      q2[i] = s02r - s13r;
      q2[i + 1] = s02i - s13i;
      q1[i] = d02r + rr;
      q1[i + 1] = d02i + ri;
      q3[i] = d02r - rr;
      q3[i + 1] = d02i - ri;
    }
  }
}

// ---- AVX2 kernels -----------------------------------------------------------------------
#define QEL_AVX2 __attribute__((target("avx2,fma")))

template <int S>
QEL_AVX2 inline __m256d CMulAvx(__m256d a, __m256d w) {
  const __m256d wr = _mm256_movedup_pd(w);
  __m256d wi = _mm256_permute_pd(w, 0xF);
  if constexpr (S < 0) wi = _mm256_xor_pd(wi, _mm256_set1_pd(-0.0));
  const __m256d asw = _mm256_permute_pd(a, 0x5);
  return _mm256_fmaddsub_pd(a, wr, _mm256_mul_pd(asw, wi));
}

// S i z for both complex numbers of z
template <int S>
QEL_AVX2 inline __m256d RotAvx(__m256d z) {
  const __m256d sw = _mm256_permute_pd(z, 0x5);
  if constexpr (S > 0)
    return _mm256_xor_pd(sw, _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0));
  else
    return _mm256_xor_pd(sw, _mm256_setr_pd(0.0, -0.0, 0.0, -0.0));
}

QEL_AVX2 void Radix2FirstAvx(const double* in, double* out, int64_t n, const uint32_t* rev) {
  for (int64_t r = 0; r < n / 2; ++r) {
    const __m128d a = _mm_loadu_pd(in + 2 * r);
    const __m128d b = _mm_loadu_pd(in + 2 * (r + n / 2));
    double* p = out + 4 * (rev[r] >> 1);
    _mm_storeu_pd(p, _mm_add_pd(a, b));
    _mm_storeu_pd(p + 2, _mm_sub_pd(a, b));
  }
}

template <int S>
QEL_AVX2 void Radix4FirstAvx(const double* in, double* out, int64_t n, const uint32_t* rev) {
  const int64_t q = n / 4;
  for (int64_t r = 0; r < q; ++r) {
    // (a0, a1) residues 0, 2 and (a2, a3) residues 1, 3
    const __m256d v0 =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(in + 2 * r)), _mm_loadu_pd(in + 2 * (r + 2 * q)), 1);
    const __m256d v1 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(in + 2 * (r + q))),
                                            _mm_loadu_pd(in + 2 * (r + 3 * q)), 1);
    double* p = out + 8 * (rev[r] >> 2);
    // e = (a0 + a1, a0 - a1), o = (a2 + a3, a2 - a3)
    const __m256d v0s = _mm256_permute2f128_pd(v0, v0, 0x01);
    const __m256d v1s = _mm256_permute2f128_pd(v1, v1, 0x01);
    const __m256d sgn = _mm256_setr_pd(0.0, 0.0, -0.0, -0.0);
    const __m256d e = _mm256_add_pd(_mm256_xor_pd(v0, sgn), v0s);
    __m256d o = _mm256_add_pd(_mm256_xor_pd(v1, sgn), v1s);
    o = _mm256_blend_pd(o, RotAvx<S>(o), 0xC);  // the high lane times S i
    _mm256_storeu_pd(p, _mm256_add_pd(e, o));
    _mm256_storeu_pd(p + 4, _mm256_sub_pd(e, o));
  }
}

QEL_AVX2 inline __m256d CMulSplit(__m256d a, __m256d wr, __m256d wi) {
  return _mm256_fmaddsub_pd(a, wr, _mm256_mul_pd(_mm256_permute_pd(a, 0x5), wi));
}

template <int S>
QEL_AVX2 inline void SplitPair(const double* t, __m256d& wr, __m256d& wi) {
  const __m256d w = _mm256_loadu_pd(t);
  wr = _mm256_movedup_pd(w);
  wi = _mm256_permute_pd(w, 0xF);
  if constexpr (S < 0) wi = _mm256_xor_pd(wi, _mm256_set1_pd(-0.0));
}

template <int S>
QEL_AVX2 void Radix4StageAvx(const double* in, double* out, int64_t n, int64_t m, const double* tw) {
  if (m <= 16) {
    // many short blocks: each twiddle pair once, for all blocks
    for (int64_t i = 0; i < 2 * m; i += 4) {
      const double* w = tw + 3 * i;
      __m256d w1r, w1i, w2r, w2i, w3r, w3i;
      SplitPair<S>(w, w1r, w1i);
      SplitPair<S>(w + 4, w2r, w2i);
      SplitPair<S>(w + 8, w3r, w3i);
      for (int64_t blk = 0; blk < n; blk += 4 * m) {
        const double* p0 = in + 2 * blk + i;
        double* q0 = out + 2 * blk + i;
        const __m256d t0 = _mm256_loadu_pd(p0);
        const __m256d t1 = CMulSplit(_mm256_loadu_pd(p0 + 4 * m), w1r, w1i);
        const __m256d t2 = CMulSplit(_mm256_loadu_pd(p0 + 2 * m), w2r, w2i);
        const __m256d t3 = CMulSplit(_mm256_loadu_pd(p0 + 6 * m), w3r, w3i);
        const __m256d s02 = _mm256_add_pd(t0, t2), d02 = _mm256_sub_pd(t0, t2);
        const __m256d s13 = _mm256_add_pd(t1, t3);
        const __m256d r = RotAvx<S>(_mm256_sub_pd(t1, t3));
        _mm256_storeu_pd(q0, _mm256_add_pd(s02, s13));
        _mm256_storeu_pd(q0 + 4 * m, _mm256_sub_pd(s02, s13));
        _mm256_storeu_pd(q0 + 2 * m, _mm256_add_pd(d02, r));
        _mm256_storeu_pd(q0 + 6 * m, _mm256_sub_pd(d02, r));
      }
    }
    return;
  }
  for (int64_t blk = 0; blk < n; blk += 4 * m) {
    const double* p0 = in + 2 * blk;
    const double* p1 = p0 + 2 * m;
    const double* p2 = p1 + 2 * m;
    const double* p3 = p2 + 2 * m;
    double* q0 = out + 2 * blk;
    double* q1 = q0 + 2 * m;
    double* q2 = q1 + 2 * m;
    double* q3 = q2 + 2 * m;
    const double* w = tw;
    for (int64_t i = 0; i < 2 * m; i += 4, w += 12) {
      const __m256d t0 = _mm256_loadu_pd(p0 + i);
      const __m256d t1 = CMulAvx<S>(_mm256_loadu_pd(p2 + i), _mm256_loadu_pd(w));
      const __m256d t2 = CMulAvx<S>(_mm256_loadu_pd(p1 + i), _mm256_loadu_pd(w + 4));
      const __m256d t3 = CMulAvx<S>(_mm256_loadu_pd(p3 + i), _mm256_loadu_pd(w + 8));
      const __m256d s02 = _mm256_add_pd(t0, t2), d02 = _mm256_sub_pd(t0, t2);
      const __m256d s13 = _mm256_add_pd(t1, t3);
      const __m256d r = RotAvx<S>(_mm256_sub_pd(t1, t3));
      _mm256_storeu_pd(q0 + i, _mm256_add_pd(s02, s13));
      _mm256_storeu_pd(q2 + i, _mm256_sub_pd(s02, s13));
      _mm256_storeu_pd(q1 + i, _mm256_add_pd(d02, r));
      _mm256_storeu_pd(q3 + i, _mm256_sub_pd(d02, r));
    }
  }
}

// The first two stages in registers (radix 16 for even log2 N, radix 2 then
// 4 for odd): each 256-bit register holds the same point of two adjacent
// blocks, so the loads are whole input pairs and every block of R outputs is
// written as one contiguous run.
struct TSmallRoots {
  double W[2 * 16];  // e^(2 pi i k / R), interleaved
};

const TSmallRoots& SmallRoots(int r) {
  static const TSmallRoots r16 = [] {
    TSmallRoots t{};
    for (int k = 0; k < 16; ++k) UnitRoot(k, 16, t.W[2 * k], t.W[2 * k + 1]);
    return t;
  }();
  static const TSmallRoots r8 = [] {
    TSmallRoots t{};
    for (int k = 0; k < 8; ++k) UnitRoot(k, 8, t.W[2 * k], t.W[2 * k + 1]);
    return t;
  }();
  return r == 16 ? r16 : r8;
}

template <int S, int R>
QEL_AVX2 void FirstFusedAvx(const double* in, double* out, int64_t n, const uint32_t* rev) {
  constexpr int M = R / 4;  // the radix-4 stage's m
  const int64_t q = n / R;
  const double* roots = SmallRoots(R).W;
  __m256d w[3 * M];  // W^k, W^2k, W^3k for k = 0..M-1
  for (int k = 0; k < M; ++k)
    for (int t = 1; t <= 3; ++t)
      w[3 * k + t - 1] = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(roots + 2 * (t * k)));
  // Four adjacent blocks per round: the R input streams lie n/R points apart,
  // often in one cache set, so each stream's cache line is read whole at once.
  for (int64_t b4 = 0; b4 < q; b4 += 4) {
    __m256d vv[2][R];
    for (int a = 0; a < R; ++a) {
      // position A holds input rev(A); load input a to position rev(a)
      const int A = R == 16 ? ((a & 1) << 3 | (a & 2) << 1 | (a & 4) >> 1 | (a & 8) >> 3)
                            : ((a & 1) << 2 | (a & 2) | (a & 4) >> 2);
      vv[0][A] = _mm256_loadu_pd(in + 2 * (a * q + b4));
      vv[1][A] = _mm256_loadu_pd(in + 2 * (a * q + b4) + 4);
    }
    for (int h = 0; h < 2; ++h) {
      __m256d* v = vv[h];
      const int64_t b = b4 + 2 * h;
      if constexpr (R == 16) {
        for (int j = 0; j < 16; j += 4) {
          const __m256d e0 = _mm256_add_pd(v[j], v[j + 1]), e1 = _mm256_sub_pd(v[j], v[j + 1]);
          const __m256d o0 = _mm256_add_pd(v[j + 2], v[j + 3]), r = RotAvx<S>(_mm256_sub_pd(v[j + 2], v[j + 3]));
          v[j] = _mm256_add_pd(e0, o0);
          v[j + 1] = _mm256_add_pd(e1, r);
          v[j + 2] = _mm256_sub_pd(e0, o0);
          v[j + 3] = _mm256_sub_pd(e1, r);
        }
      } else {
        for (int j = 0; j < 8; j += 2) {
          const __m256d a = v[j], c = v[j + 1];
          v[j] = _mm256_add_pd(a, c);
          v[j + 1] = _mm256_sub_pd(a, c);
        }
      }
      for (int k = 0; k < M; ++k) {
        const __m256d t0 = v[k];
        __m256d t1 = v[k + 2 * M], t2 = v[k + M], t3 = v[k + 3 * M];
        if (k > 0) {
          t1 = CMulAvx<S>(t1, w[3 * k]);
          t2 = CMulAvx<S>(t2, w[3 * k + 1]);
          t3 = CMulAvx<S>(t3, w[3 * k + 2]);
        }
        const __m256d s02 = _mm256_add_pd(t0, t2), d02 = _mm256_sub_pd(t0, t2);
        const __m256d s13 = _mm256_add_pd(t1, t3), r = RotAvx<S>(_mm256_sub_pd(t1, t3));
        v[k] = _mm256_add_pd(s02, s13);
        v[k + 2 * M] = _mm256_sub_pd(s02, s13);
        v[k + M] = _mm256_add_pd(d02, r);
        v[k + 3 * M] = _mm256_sub_pd(d02, r);
      }
      double* o0 = out + 2 * static_cast<int64_t>(rev[b]);
      double* o1 = out + 2 * static_cast<int64_t>(rev[b + 1]);
      for (int a = 0; a < R; ++a) {
        _mm_storeu_pd(o0 + 2 * a, _mm256_castpd256_pd128(v[a]));
        _mm_storeu_pd(o1 + 2 * a, _mm256_extractf128_pd(v[a], 1));
      }
    }
  }
}

// ---- batched transforms: Lanes independent transforms side by side -----------------
// Row r (0..n-1) holds point r of every transform, Lanes complex values in a
// row; rows in bit-reversed order.  The twiddle of a butterfly is the same in
// every lane, so the kernels run along the rows without shuffles.

template <int S>
void BatchStages(double* x, int32_t log2, int64_t lanes, const std::vector<double>& tw) {
  const int64_t n = int64_t{1} << log2, rs = 2 * lanes;
  int64_t m = 1;
  if (log2 & 1) {
    for (int64_t r = 0; r < n; r += 2) {
      double* p = x + r * rs;
      for (int64_t v = 0; v < rs; ++v) {
        const double a = p[v], b = p[v + rs];
        p[v] = a + b;
        p[v + rs] = a - b;
      }
    }
    m = 2;
  }
  const double* w = tw.data();
  for (; m < n; m *= 4) {
    for (int64_t blk = 0; blk < n; blk += 4 * m) {
      for (int64_t k = 0; k < m; ++k) {
        double w1r = 1, w1i = 0, w2r = 1, w2i = 0, w3r = 1, w3i = 0;
        if (m > 1) {
          const double* t = w + (k >> 1) * 12 + (k & 1) * 2;
          w1r = t[0], w1i = t[1], w2r = t[4], w2i = t[5], w3r = t[8], w3i = t[9];
        }
        double* p0 = x + (blk + k) * rs;
        double* p1 = p0 + m * rs;
        double* p2 = p1 + m * rs;
        double* p3 = p2 + m * rs;
        for (int64_t v = 0; v < rs; v += 2) {
          double t1r, t1i, t2r, t2i, t3r, t3i;
          CMul<S>(p2[v], p2[v + 1], w1r, w1i, t1r, t1i);
          CMul<S>(p1[v], p1[v + 1], w2r, w2i, t2r, t2i);
          CMul<S>(p3[v], p3[v + 1], w3r, w3i, t3r, t3i);
          const double t0r = p0[v], t0i = p0[v + 1];
          const double s02r = t0r + t2r, s02i = t0i + t2i, d02r = t0r - t2r, d02i = t0i - t2i;
          const double s13r = t1r + t3r, s13i = t1i + t3i, d13r = t1r - t3r, d13i = t1i - t3i;
          const double rr = S > 0 ? -d13i : d13i, ri = S > 0 ? d13r : -d13r;
          p0[v] = s02r + s13r;
          p0[v + 1] = s02i + s13i;
          p2[v] = s02r - s13r;
          p2[v + 1] = s02i - s13i;
          p1[v] = d02r + rr;
          p1[v + 1] = d02i + ri;
          p3[v] = d02r - rr;
          p3[v + 1] = d02i - ri;
        }
      }
    }
    if (m > 1) w += 6 * m;
  }
}

template <int S>
QEL_AVX2 inline void SplitTwiddle(const double* t, __m256d& wr, __m256d& wi) {
  const __m256d w = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(t));
  wr = _mm256_movedup_pd(w);
  wi = _mm256_permute_pd(w, 0xF);
  if constexpr (S < 0) wi = _mm256_xor_pd(wi, _mm256_set1_pd(-0.0));
}

template <int S>
QEL_AVX2 void BatchStagesAvx(double* x, int32_t log2, int64_t lanes, const std::vector<double>& tw) {
  const int64_t n = int64_t{1} << log2, rs = 2 * lanes;
  int64_t m = 1;
  if (log2 & 1) {
    for (int64_t r = 0; r < n; r += 2) {
      double* p = x + r * rs;
      for (int64_t v = 0; v < rs; v += 4) {
        const __m256d a = _mm256_loadu_pd(p + v), b = _mm256_loadu_pd(p + v + rs);
        _mm256_storeu_pd(p + v, _mm256_add_pd(a, b));
        _mm256_storeu_pd(p + v + rs, _mm256_sub_pd(a, b));
      }
    }
    m = 2;
  }
  const double* w = tw.data();
  for (; m < n; m *= 4) {
    for (int64_t blk = 0; blk < n; blk += 4 * m) {
      for (int64_t k = 0; k < m; ++k) {
        __m256d w1r = _mm256_set1_pd(1), w1i = _mm256_setzero_pd(), w2r = w1r, w2i = w1i, w3r = w1r, w3i = w1i;
        if (m > 1) {
          const double* t = w + (k >> 1) * 12 + (k & 1) * 2;
          SplitTwiddle<S>(t, w1r, w1i);
          SplitTwiddle<S>(t + 4, w2r, w2i);
          SplitTwiddle<S>(t + 8, w3r, w3i);
        }
        double* p0 = x + (blk + k) * rs;
        double* p1 = p0 + m * rs;
        double* p2 = p1 + m * rs;
        double* p3 = p2 + m * rs;
        for (int64_t v = 0; v < rs; v += 4) {
          const __m256d t0 = _mm256_loadu_pd(p0 + v);
          const __m256d t1 = CMulSplit(_mm256_loadu_pd(p2 + v), w1r, w1i);
          const __m256d t2 = CMulSplit(_mm256_loadu_pd(p1 + v), w2r, w2i);
          const __m256d t3 = CMulSplit(_mm256_loadu_pd(p3 + v), w3r, w3i);
          const __m256d s02 = _mm256_add_pd(t0, t2), d02 = _mm256_sub_pd(t0, t2);
          const __m256d s13 = _mm256_add_pd(t1, t3);
          const __m256d r = RotAvx<S>(_mm256_sub_pd(t1, t3));
          _mm256_storeu_pd(p0 + v, _mm256_add_pd(s02, s13));
          _mm256_storeu_pd(p2 + v, _mm256_sub_pd(s02, s13));
          _mm256_storeu_pd(p1 + v, _mm256_add_pd(d02, r));
          _mm256_storeu_pd(p3 + v, _mm256_sub_pd(d02, r));
        }
      }
    }
    if (m > 1) w += 6 * m;
  }
}

// Row k of the batch times W^(S (c + l) k) in lane l, W = e^(2 pi i / N),
// from the two-level table W^m = lo[m mod T] hi[m / T].
template <int S>
void BatchTwiddle(double* x, int64_t n, int64_t lanes, uint64_t c, const double* lo, const double* hi, int32_t log2T) {
  const uint64_t mask = (uint64_t{1} << log2T) - 1;
  for (int64_t k = 0; k < n; ++k) {
    double* p = x + 2 * k * lanes;
    for (int64_t l = 0; l < lanes; ++l) {
      const uint64_t m = (c + l) * static_cast<uint64_t>(k);
      const double* a = lo + 2 * (m & mask);
      const double* b = hi + 2 * (m >> log2T);
      double wr, wi, rr, ri;
      CMul<1>(a[0], a[1], b[0], b[1], wr, wi);
      CMul<S>(p[2 * l], p[2 * l + 1], wr, wi, rr, ri);
      p[2 * l] = rr;
      p[2 * l + 1] = ri;
    }
  }
}

template <int S>
QEL_AVX2 void BatchTwiddleAvx(double* x, int64_t n, int64_t lanes, uint64_t c, const double* lo, const double* hi,
                              int32_t log2T) {
  const uint64_t mask = (uint64_t{1} << log2T) - 1;
  for (int64_t k = 0; k < n; ++k) {
    double* p = x + 2 * k * lanes;
    const uint64_t uk = static_cast<uint64_t>(k);
    for (int64_t l = 0; l < lanes; l += 2) {
      const uint64_t m0 = (c + l) * uk, m1 = m0 + uk;
      const __m256d a = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(lo + 2 * (m0 & mask))),
                                             _mm_loadu_pd(lo + 2 * (m1 & mask)), 1);
      const __m256d b = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(hi + 2 * (m0 >> log2T))),
                                             _mm_loadu_pd(hi + 2 * (m1 >> log2T)), 1);
      _mm256_storeu_pd(p + 2 * l, CMulAvx<S>(_mm256_loadu_pd(p + 2 * l), CMulAvx<1>(a, b)));
    }
  }
}

constexpr int64_t L1Points = 1024;

// The first stage reads x in natural order into work, the last one writes
// back to x.
template <int S>
void RunStages(const std::vector<double>& tw, const uint32_t* rev, int32_t log2, double* x, double* work, bool avx) {
  const int64_t n = int64_t{1} << log2;
  if (log2 == 0) return;
  double* y = work;
  int64_t m;
  const double* w = tw.data();
  if (avx && n > L1Points) {
    if (log2 & 1) {
      FirstFusedAvx<S, 8>(x, y, n, rev);
      m = 8;
      w += 12;
    } else {
      FirstFusedAvx<S, 16>(x, y, n, rev);
      m = 16;
      w += 24;
    }
  } else if (log2 & 1) {
    avx ? Radix2FirstAvx(x, y, n, rev) : Radix2First(x, y, n, rev);
    m = 2;
  } else {
    avx ? Radix4FirstAvx<S>(x, y, n, rev) : Radix4First<S>(x, y, n, rev);
    m = 4;
  }
  if (m >= n) {
    std::memcpy(x, work, 2 * n * sizeof(double));
    return;
  }
  // Stages that stay inside blocks of L1Points run block by block, so each
  // block passes through all of them while in the first-level cache.
  if (n > L1Points && 4 * m <= L1Points) {
    const int64_t m0 = m;
    const double* w0 = w;
    for (int64_t b = 0; b < n; b += L1Points) {
      w = w0;
      for (m = m0; 4 * m <= L1Points; m *= 4) {
        avx ? Radix4StageAvx<S>(y + 2 * b, y + 2 * b, L1Points, m, w)
            : Radix4Stage<S>(y + 2 * b, y + 2 * b, L1Points, m, w);
        w += 6 * m;
      }
    }
  }
  for (; m < n; m *= 4) {
    double* dst = 4 * m == n ? x : y;
    avx ? Radix4StageAvx<S>(y, dst, n, m, w) : Radix4Stage<S>(y, dst, n, m, w);
    w += 6 * m;
  }
}

inline void CopyPoint(double* dst, const double* src) { std::memcpy(dst, src, 2 * sizeof(double)); }

// The passes read chunks of a few cache lines from rows far apart, a pattern
// the hardware prefetchers miss: ask for the rows PrefetchRows ahead.
constexpr int64_t PrefetchRows = 8;
constexpr int64_t BlockPoints = 8192;
inline void Prefetch(const double* p, int64_t points) {
  const char* c = reinterpret_cast<const char*>(p);
  for (int64_t b = 0; b < 16 * points; b += 64) _mm_prefetch(c + b, _MM_HINT_T0);
  _mm_prefetch(c + 16 * points - 1, _MM_HINT_T0);
}

}  // namespace

// ---- plan ---------------------------------------------------------------------------------

void TFftPlan::TStages::Build(int32_t log2) {
  Log2 = log2;
  const uint64_t n = uint64_t{1} << log2;
  Rev.resize(n);
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t r = 0;
    for (int32_t b = 0; b < log2; ++b) r |= ((i >> b) & 1u) << (log2 - 1 - b);
    Rev[i] = static_cast<uint32_t>(r);
  }
  Tw.clear();
  for (uint64_t m = (log2 & 1) ? 2 : 4; m < n; m *= 4) {
    for (uint64_t k = 0; k < m; k += 2) {
      for (uint64_t t = 1; t <= 3; ++t) {
        for (uint64_t kk = k; kk < k + 2; ++kk) {
          double re, im;
          UnitRoot(t * kk, 4 * m, re, im);
          Tw.push_back(re);
          Tw.push_back(im);
        }
      }
    }
  }
}

void TFftPlan::TStages::Run(double* x, double* work, int32_t Sign, bool avx) const {
  if (Sign > 0)
    RunStages<1>(Tw, Rev.data(), Log2, x, work, avx);
  else
    RunStages<-1>(Tw, Rev.data(), Log2, x, work, avx);
}

TFftPlan::TFftPlan(int32_t Log2N) : FLog2N(Log2N), FN(int64_t{1} << Log2N) {
  if (Log2N <= DirectLog2Max) {
    FDirect.Build(Log2N);
    FWork.resize(2 * FN);
    return;
  }
  const int32_t l1 = Log2N - Log2N / 2, l2 = Log2N / 2;
  FDirect.Build(l1);
  FSecond.Build(l2);
  FLog2T = l1;
  const uint64_t T = uint64_t{1} << FLog2T, H = uint64_t{1} << (Log2N - FLog2T);
  FTwLo.resize(2 * T);
  FTwHi.resize(2 * H);
  for (uint64_t m = 0; m < T; ++m) UnitRoot(m, FN, FTwLo[2 * m], FTwLo[2 * m + 1]);
  for (uint64_t h = 0; h < H; ++h) UnitRoot(h * T, FN, FTwHi[2 * h], FTwHi[2 * h + 1]);
  FWork.reserve(2 * FN);
  AdviseHugePages(FWork.data(), 2 * FN * sizeof(double));
  FWork.resize(2 * FN);
  // blocks of about 128 KiB: the cache holds them while a pass works on them
  FLanes1 = std::clamp<int64_t>(BlockPoints >> l1, 4, int64_t{1} << l2);
  FLanes2 = std::clamp<int64_t>(BlockPoints >> l2, 4, int64_t{1} << l1);
  FBlock.resize(2 * std::max(FLanes1 << l1, int64_t{1} << l2));
}

void TFftPlan::Execute(double* Data, int32_t Sign) {
  const bool avx = UseCpuFeature(TCpuFeature::AVX2) && UseCpuFeature(TCpuFeature::FMA);
  if (FLog2N > DirectLog2Max) {
    ExecuteTwoPass(Data, Sign, avx);
    return;
  }
  FDirect.Run(Data, FWork.data(), Sign, avx);
}

// x viewed as N1 rows of N2 (x[i N2 + j]).  Pass 1 transforms the columns
// over i, Lanes columns at a time side by side, applies the twiddles
// W^(j k1) and writes row k1 of the work buffer; pass 2 transforms those
// rows over j in place and writes them transposed, X[k1 + N1 k2], to x.
// Every memory access outside the cache moves whole chunks of a row.
void TFftPlan::ExecuteTwoPass(double* x, int32_t Sign, bool Avx) {
  const int32_t l1 = FDirect.Log2, l2 = FSecond.Log2;
  const int64_t n1 = int64_t{1} << l1, n2 = int64_t{1} << l2;
  const int64_t b1 = FLanes1, b2 = FLanes2;
  double* work = FWork.data();
  double* buf = FBlock.data();
  const uint32_t* rev1 = FDirect.Rev.data();
  const size_t chunk1 = 2 * b1 * sizeof(double);
  for (int64_t c = 0; c < n2; c += b1) {
    for (int64_t i = 0; i < n1; ++i) {
      const double* src = x + 2 * (i * n2 + c);
      if (i + PrefetchRows < n1) Prefetch(src + 2 * PrefetchRows * n2, b1);
      std::memcpy(buf + 2 * b1 * rev1[i], src, chunk1);
    }
    if (Sign > 0) {
      Avx ? BatchStagesAvx<1>(buf, l1, b1, FDirect.Tw) : BatchStages<1>(buf, l1, b1, FDirect.Tw);
      Avx ? BatchTwiddleAvx<1>(buf, n1, b1, c, FTwLo.data(), FTwHi.data(), FLog2T)
          : BatchTwiddle<1>(buf, n1, b1, c, FTwLo.data(), FTwHi.data(), FLog2T);
    } else {
      Avx ? BatchStagesAvx<-1>(buf, l1, b1, FDirect.Tw) : BatchStages<-1>(buf, l1, b1, FDirect.Tw);
      Avx ? BatchTwiddleAvx<-1>(buf, n1, b1, c, FTwLo.data(), FTwHi.data(), FLog2T)
          : BatchTwiddle<-1>(buf, n1, b1, c, FTwLo.data(), FTwHi.data(), FLog2T);
    }
    for (int64_t k = 0; k < n1; ++k) std::memcpy(work + 2 * (k * n2 + c), buf + 2 * b1 * k, chunk1);
  }
  double* scratch = FBlock.data();
  for (int64_t c = 0; c < n1; c += b2) {
    for (int64_t l = 0; l < b2; ++l) FSecond.Run(work + 2 * (c + l) * n2, scratch, Sign, Avx);
    for (int64_t k = 0; k < n2; ++k) {
      double* dst = x + 2 * (k * n1 + c);
      const double* src = work + 2 * (c * n2 + k);
      for (int64_t l = 0; l < b2; ++l) CopyPoint(dst + 2 * l, src + 2 * l * n2);
    }
  }
}

}  // namespace qel::detail
