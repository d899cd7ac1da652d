// The FFT engine (detail/Fft.h).  Radix-4 decimation in time on bit-reversed
// input: the four length-m sub-transforms of a block stand at offsets 0, m,
// 2m, 3m and hold the residues 0, 2, 1, 3 mod 4, hence the twiddles W^2k on
// the second and W^k on the third quarter.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qel/analysis/detail/Fft.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/detail/HugePages.h"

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

// e + S i d and e - S i d without the sign flip of RotAvx: addsub on the
// swapped d gives e + i d, fmsubadd (times 1) e - i d.
template <int S>
QEL_AVX2 inline void PlusMinusRotAvx(__m256d e, __m256d d, __m256d& Plus, __m256d& Minus) {
  const __m256d sw = _mm256_permute_pd(d, 0x5);
  const __m256d pi = _mm256_addsub_pd(e, sw), mi = _mm256_fmsubadd_pd(e, _mm256_set1_pd(1.0), sw);
  Plus = S > 0 ? pi : mi;
  Minus = S > 0 ? mi : pi;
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
#pragma GCC unroll 16
  for (int k = 0; k < M; ++k)
#pragma GCC unroll 16
    for (int t = 1; t <= 3; ++t)
      w[3 * k + t - 1] = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(roots + 2 * (t * k)));
  // Four adjacent blocks per round: the R input streams lie n/R points apart,
  // often in one cache set, so each stream's cache line is read whole at once.
  // The rounds start on the lines of the input; where it does not start on
  // one, the first and last rounds overlap their neighbours (out of place:
  // they write the same blocks again).
  const int64_t s = q > 4 ? (4 - ((reinterpret_cast<uintptr_t>(in) >> 4) & 3)) & 3 : 0;
  for (int64_t b4 = 0; b4 < q; b4 = b4 == 0 && s ? s : (b4 + 4 > q - 4 && b4 + 4 < q ? q - 4 : b4 + 4)) {
    __m256d vv[2][R];
#pragma GCC unroll 16
    for (int a = 0; a < R; ++a) {
      // position A holds input rev(A); load input a to position rev(a)
      const int A = R == 16 ? ((a & 1) << 3 | (a & 2) << 1 | (a & 4) >> 1 | (a & 8) >> 3)
                            : ((a & 1) << 2 | (a & 2) | (a & 4) >> 2);
      vv[0][A] = _mm256_loadu_pd(in + 2 * (a * q + b4));
      vv[1][A] = _mm256_loadu_pd(in + 2 * (a * q + b4) + 4);
    }
#pragma GCC unroll 16
    for (int h = 0; h < 2; ++h) {
      __m256d* v = vv[h];
      const int64_t b = b4 + 2 * h;
      if constexpr (R == 16) {
#pragma GCC unroll 16
        for (int j = 0; j < 16; j += 4) {
          const __m256d e0 = _mm256_add_pd(v[j], v[j + 1]), e1 = _mm256_sub_pd(v[j], v[j + 1]);
          const __m256d o0 = _mm256_add_pd(v[j + 2], v[j + 3]), r = RotAvx<S>(_mm256_sub_pd(v[j + 2], v[j + 3]));
          v[j] = _mm256_add_pd(e0, o0);
          v[j + 1] = _mm256_add_pd(e1, r);
          v[j + 2] = _mm256_sub_pd(e0, o0);
          v[j + 3] = _mm256_sub_pd(e1, r);
        }
      } else {
#pragma GCC unroll 16
        for (int j = 0; j < 8; j += 2) {
          const __m256d a = v[j], c = v[j + 1];
          v[j] = _mm256_add_pd(a, c);
          v[j + 1] = _mm256_sub_pd(a, c);
        }
      }
#pragma GCC unroll 16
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
#pragma GCC unroll 16
      for (int a = 0; a < R; ++a) {
        _mm_storeu_pd(o0 + 2 * a, _mm256_castpd256_pd128(v[a]));
        _mm_storeu_pd(o1 + 2 * a, _mm256_extractf128_pd(v[a], 1));
      }
    }
  }
}

// One radix-4 butterfly of the DIT stages on registers: r0..r3 hold the
// residues 0, 2, 1, 3 (positions 0, m, 2m, 3m of a block), w1..w3 the
// twiddles W^k, W^2k, W^3k of both lanes; the outputs 0..3 replace them.
template <int S>
QEL_AVX2 inline void Butterfly4Avx(__m256d& r0, __m256d& r1, __m256d& r2, __m256d& r3, __m256d w1, __m256d w2,
                                   __m256d w3) {
  const __m256d t1 = CMulAvx<S>(r2, w1), t2 = CMulAvx<S>(r1, w2), t3 = CMulAvx<S>(r3, w3);
  const __m256d s02 = _mm256_add_pd(r0, t2), d02 = _mm256_sub_pd(r0, t2);
  const __m256d s13 = _mm256_add_pd(t1, t3);
  r0 = _mm256_add_pd(s02, s13);
  r2 = _mm256_sub_pd(s02, s13);
  PlusMinusRotAvx<S>(d02, _mm256_sub_pd(t1, t3), r1, r3);
}

// DFT of R = 2, 4 or 8 registers in natural order, in place: v[j] holds
// point j of two independent transforms.
template <int S, int R>
QEL_AVX2 inline void DftRegAvx(__m256d* v) {
  if constexpr (R == 2) {
    const __m256d a = v[0], b = v[1];
    v[0] = _mm256_add_pd(a, b);
    v[1] = _mm256_sub_pd(a, b);
  } else if constexpr (R == 4) {
    const __m256d e0 = _mm256_add_pd(v[0], v[2]), e1 = _mm256_sub_pd(v[0], v[2]);
    const __m256d o0 = _mm256_add_pd(v[1], v[3]);
    v[0] = _mm256_add_pd(e0, o0);
    v[2] = _mm256_sub_pd(e0, o0);
    PlusMinusRotAvx<S>(e1, _mm256_sub_pd(v[1], v[3]), v[1], v[3]);
  } else {
    static_assert(R == 8);
    __m256d e[4] = {v[0], v[2], v[4], v[6]}, o[4] = {v[1], v[3], v[5], v[7]};
    DftRegAvx<S, 4>(e);
    DftRegAvx<S, 4>(o);
    // W8 z = (z + S i z) / sqrt 2, W8^3 z = (S i z - z) / sqrt 2
    const __m256d h = _mm256_set1_pd(0.70710678118654752440);
    const __m256d o1 = _mm256_mul_pd(_mm256_add_pd(o[1], RotAvx<S>(o[1])), h);
    const __m256d o2 = RotAvx<S>(o[2]);
    const __m256d o3 = _mm256_mul_pd(_mm256_sub_pd(RotAvx<S>(o[3]), o[3]), h);
    v[0] = _mm256_add_pd(e[0], o[0]);
    v[4] = _mm256_sub_pd(e[0], o[0]);
    v[1] = _mm256_add_pd(e[1], o1);
    v[5] = _mm256_sub_pd(e[1], o1);
    v[2] = _mm256_add_pd(e[2], o2);
    v[6] = _mm256_sub_pd(e[2], o2);
    v[3] = _mm256_add_pd(e[3], o3);
    v[7] = _mm256_sub_pd(e[3], o3);
  }
}

// z W16^k for the constants of the 16-point transform: z c + S i (z s).
template <int S>
QEL_AVX2 inline __m256d MulConstAvx(__m256d z, double c, double s) {
  __m256d plus, minus;
  PlusMinusRotAvx<S>(_mm256_mul_pd(z, _mm256_set1_pd(c)), _mm256_mul_pd(z, _mm256_set1_pd(s)), plus, minus);
  return plus;
}

// z W8 = (z + S i z) / sqrt 2 and z W8^3 = (S i z - z) / sqrt 2.
template <int S>
QEL_AVX2 inline __m256d W2Avx(__m256d z) {
  __m256d plus, minus;
  PlusMinusRotAvx<S>(z, z, plus, minus);
  return _mm256_mul_pd(plus, _mm256_set1_pd(0.70710678118654752440));
}
template <int S>
QEL_AVX2 inline __m256d W6Avx(__m256d z) {
  __m256d plus, minus;
  PlusMinusRotAvx<S>(z, z, plus, minus);
  return _mm256_mul_pd(minus, _mm256_set1_pd(-0.70710678118654752440));
}

// The 16-point transform of sixteen registers in natural order, in place,
// as 4 x 4: transforms over j1 of t[4 j1 + j2], the factors W16^(j2 n1),
// transforms over j2, X[n1 + 4 n2].
template <int S>
QEL_AVX2 inline void Dft16Avx(__m256d* t) {
  constexpr double C1 = 0.92387953251128675613, S1 = 0.38268343236508977173;
  __m256d u[4][4];
#pragma GCC unroll 4
  for (int j2 = 0; j2 < 4; ++j2) {
    u[j2][0] = t[j2];
    u[j2][1] = t[4 + j2];
    u[j2][2] = t[8 + j2];
    u[j2][3] = t[12 + j2];
    DftRegAvx<S, 4>(u[j2]);
  }
  u[1][1] = MulConstAvx<S>(u[1][1], C1, S1);                                      // W^1
  u[1][2] = W2Avx<S>(u[1][2]);
  u[1][3] = MulConstAvx<S>(u[1][3], S1, C1);                                      // W^3
  u[2][1] = W2Avx<S>(u[2][1]);
  u[2][2] = RotAvx<S>(u[2][2]);                                                   // W^4
  u[2][3] = W6Avx<S>(u[2][3]);
  u[3][1] = MulConstAvx<S>(u[3][1], S1, C1);                                      // W^3
  u[3][2] = W6Avx<S>(u[3][2]);
  u[3][3] = MulConstAvx<S>(u[3][3], -C1, -S1);                                    // W^9
#pragma GCC unroll 4
  for (int n1 = 0; n1 < 4; ++n1) {
    __m256d v[4] = {u[0][n1], u[1][n1], u[2][n1], u[3][n1]};
    DftRegAvx<S, 4>(v);
#pragma GCC unroll 4
    for (int n2 = 0; n2 < 4; ++n2) t[n1 + 4 * n2] = v[n2];
  }
}

// One radix-16 pass of the decimation in time (m -> 16 m): position p of a
// block holds the length-m transform of the residue rev4(p) mod 16; each k
// multiplies the sixteen by W^(j k) (Tw: per four k, for j = 1..15, W^(j k)
// of the four, W = e^(2 pi i / 16m), held as they multiply: half the bytes of
// split pairs, and wide passes are bound by the table's reads) and transforms
// them, two adjacent k at a time (m a multiple of 4).
template <int S>
QEL_AVX2 void Radix16TwAvx(const double* in, double* out, int64_t n, int64_t m, const double* Tw) {
  static constexpr int Rev4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  const int64_t d = 2 * m, d4 = 8 * m;
  for (int64_t blk = 0; blk < n; blk += 16 * m) {
    const double* p = in + 2 * blk;
    double* q = out + 2 * blk;
    for (int64_t k = 0; k < m; k += 2, p += 4, q += 4) {
      const double* w = Tw + (k >> 2) * 120 + (k & 2) * 2;
      __m256d t[16];
#pragma GCC unroll 4
      for (int g = 0; g < 4; ++g) {
        const double* pg = p + g * d4;
        t[Rev4[4 * g]] = _mm256_loadu_pd(pg);
        t[Rev4[4 * g + 1]] = _mm256_loadu_pd(pg + d);
        t[Rev4[4 * g + 2]] = _mm256_loadu_pd(pg + 2 * d);
        t[Rev4[4 * g + 3]] = _mm256_loadu_pd(pg + 3 * d);
      }
#pragma GCC unroll 15
      for (int j = 1; j < 16; ++j)
        t[j] = CMulAvx<S>(t[j], _mm256_loadu_pd(w + 8 * (j - 1)));
      Dft16Avx<S>(t);
#pragma GCC unroll 4
      for (int g = 0; g < 4; ++g) {
        double* qg = q + g * d4;
        _mm256_storeu_pd(qg, t[4 * g]);
        _mm256_storeu_pd(qg + d, t[4 * g + 1]);
        _mm256_storeu_pd(qg + 2 * d, t[4 * g + 2]);
        _mm256_storeu_pd(qg + 3 * d, t[4 * g + 3]);
      }
    }
  }
}

// ---- AVX-512 kernels: four points to a register, a whole cache line per load --------
// (The zero-masked forms of some intrinsics, every lane on: the plain ones
// warn spuriously about their undefined source with GCC 12.)
#define QEL_AVX512 __attribute__((target("avx2,fma,avx512f")))

QEL_AVX512 inline __m512d Xor512(__m512d a, __m512d b) {
  return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(a), _mm512_castpd_si512(b)));
}

template <int S>
QEL_AVX512 inline __m512d CMul512(__m512d a, __m512d w) {
  const __m512d wr = _mm512_maskz_movedup_pd(0xFF, w);
  __m512d wi = _mm512_maskz_permute_pd(0xFF, w, 0xFF);
  if constexpr (S < 0) wi = Xor512(wi, _mm512_set1_pd(-0.0));
  return _mm512_fmaddsub_pd(a, wr, _mm512_mul_pd(_mm512_maskz_permute_pd(0xFF, a, 0x55), wi));
}

// e + S i d and e - S i d (S i d = the swapped d times (-S, S); exact).
template <int S>
QEL_AVX512 inline void PlusMinusRot512(__m512d e, __m512d d, __m512d& Plus, __m512d& Minus) {
  const __m512d sw = _mm512_maskz_permute_pd(0xFF, d, 0x55);
  const __m512d sg = S > 0 ? _mm512_setr_pd(-1, 1, -1, 1, -1, 1, -1, 1) : _mm512_setr_pd(1, -1, 1, -1, 1, -1, 1, -1);
  Plus = _mm512_fmadd_pd(sw, sg, e);
  Minus = _mm512_fnmadd_pd(sw, sg, e);
}

template <int S>
QEL_AVX512 inline void Dft4Reg512(__m512d* v) {
  const __m512d e0 = _mm512_add_pd(v[0], v[2]), e1 = _mm512_sub_pd(v[0], v[2]);
  const __m512d o0 = _mm512_add_pd(v[1], v[3]);
  v[0] = _mm512_add_pd(e0, o0);
  v[2] = _mm512_sub_pd(e0, o0);
  PlusMinusRot512<S>(e1, _mm512_sub_pd(v[1], v[3]), v[1], v[3]);
}

// z (c + S i s)
template <int S>
QEL_AVX512 inline __m512d MulConst512(__m512d z, double c, double s) {
  __m512d plus, minus;
  PlusMinusRot512<S>(_mm512_mul_pd(z, _mm512_set1_pd(c)), _mm512_mul_pd(z, _mm512_set1_pd(s)), plus, minus);
  return plus;
}

// z W8 = (z + S i z) / sqrt 2, z W8^2 = S i z, z W8^3 = (S i z - z) / sqrt 2.
template <int S, int J>
QEL_AVX512 inline __m512d W8Pow512(__m512d z) {
  __m512d plus, minus;
  PlusMinusRot512<S>(J == 2 ? _mm512_setzero_pd() : z, z, plus, minus);
  if constexpr (J == 2) return plus;
  if constexpr (J == 1) return _mm512_mul_pd(plus, _mm512_set1_pd(0.70710678118654752440));
  return _mm512_mul_pd(minus, _mm512_set1_pd(-0.70710678118654752440));
}

// Dft16Avx on four points to a register.
template <int S>
QEL_AVX512 __attribute__((always_inline)) inline void Dft16Reg512(__m512d* t) {
  constexpr double C1 = 0.92387953251128675613, S1 = 0.38268343236508977173;
  __m512d u[4][4];
#pragma GCC unroll 4
  for (int j2 = 0; j2 < 4; ++j2) {
    u[j2][0] = t[j2];
    u[j2][1] = t[4 + j2];
    u[j2][2] = t[8 + j2];
    u[j2][3] = t[12 + j2];
    Dft4Reg512<S>(u[j2]);
  }
  u[1][1] = MulConst512<S>(u[1][1], C1, S1);  // W^1
  u[1][2] = W8Pow512<S, 1>(u[1][2]);
  u[1][3] = MulConst512<S>(u[1][3], S1, C1);  // W^3
  u[2][1] = W8Pow512<S, 1>(u[2][1]);
  u[2][2] = W8Pow512<S, 2>(u[2][2]);  // W^4
  u[2][3] = W8Pow512<S, 3>(u[2][3]);
  u[3][1] = MulConst512<S>(u[3][1], S1, C1);  // W^3
  u[3][2] = W8Pow512<S, 3>(u[3][2]);
  u[3][3] = MulConst512<S>(u[3][3], -C1, -S1);  // W^9
#pragma GCC unroll 4
  for (int n1 = 0; n1 < 4; ++n1) {
    __m512d v[4] = {u[0][n1], u[1][n1], u[2][n1], u[3][n1]};
    Dft4Reg512<S>(v);
#pragma GCC unroll 4
    for (int n2 = 0; n2 < 4; ++n2) t[n1 + 4 * n2] = v[n2];
  }
}

// Radix16TwAvx four k at a time (m a multiple of 4).
template <int S>
QEL_AVX512 void Radix16Tw512(const double* in, double* out, int64_t n, int64_t m, const double* Tw) {
  static constexpr int Rev4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  const int64_t d = 2 * m, d4 = 8 * m;
  for (int64_t blk = 0; blk < n; blk += 16 * m) {
    const double* p = in + 2 * blk;
    double* q = out + 2 * blk;
    const double* w = Tw;
    for (int64_t k = 0; k < m; k += 4, p += 8, q += 8, w += 120) {
      __m512d t[16];
#pragma GCC unroll 4
      for (int g = 0; g < 4; ++g) {
        const double* pg = p + g * d4;
        t[Rev4[4 * g]] = _mm512_loadu_pd(pg);
        t[Rev4[4 * g + 1]] = _mm512_loadu_pd(pg + d);
        t[Rev4[4 * g + 2]] = _mm512_loadu_pd(pg + 2 * d);
        t[Rev4[4 * g + 3]] = _mm512_loadu_pd(pg + 3 * d);
      }
#pragma GCC unroll 15
      for (int j = 1; j < 16; ++j) {
        t[j] = CMul512<S>(t[j], _mm512_loadu_pd(w + 8 * (j - 1)));
      }
      Dft16Reg512<S>(t);
#pragma GCC unroll 4
      for (int g = 0; g < 4; ++g) {
        double* qg = q + g * d4;
        _mm512_storeu_pd(qg, t[4 * g]);
        _mm512_storeu_pd(qg + d, t[4 * g + 1]);
        _mm512_storeu_pd(qg + 2 * d, t[4 * g + 2]);
        _mm512_storeu_pd(qg + 3 * d, t[4 * g + 3]);
      }
    }
  }
}

// 128-bit lane l of a[0..3] -> b[l] (a 4 x 4 transpose of complex values).
QEL_AVX512 inline void Transpose4x4Lanes512(const __m512d* a, __m512d* b) {
  const __m512d t0 = _mm512_maskz_shuffle_f64x2(0xFF, a[0], a[1], 0x44), t1 = _mm512_maskz_shuffle_f64x2(0xFF, a[0], a[1], 0xEE);
  const __m512d t2 = _mm512_maskz_shuffle_f64x2(0xFF, a[2], a[3], 0x44), t3 = _mm512_maskz_shuffle_f64x2(0xFF, a[2], a[3], 0xEE);
  b[0] = _mm512_maskz_shuffle_f64x2(0xFF, t0, t2, 0x88);
  b[1] = _mm512_maskz_shuffle_f64x2(0xFF, t0, t2, 0xDD);
  b[2] = _mm512_maskz_shuffle_f64x2(0xFF, t1, t3, 0x88);
  b[3] = _mm512_maskz_shuffle_f64x2(0xFF, t1, t3, 0xDD);
}

// FirstFusedAvx with a register for point a of four adjacent blocks: one
// load per input line, and each block's R outputs written as whole lines.
template <int S, int R>
QEL_AVX512 void FirstFused512(const double* in, double* out, int64_t n, const uint32_t* rev) {
  constexpr int M = R / 4;
  const int64_t q = n / R;
  const double* roots = SmallRoots(R).W;
  __m512d w[3 * M];
#pragma GCC unroll 16
  for (int k = 0; k < M; ++k)
#pragma GCC unroll 16
    for (int t = 1; t <= 3; ++t)
      w[3 * k + t - 1] = _mm512_castps_pd(_mm512_maskz_broadcast_f32x4(0xFFFF, _mm_castpd_ps(_mm_loadu_pd(roots + 2 * (t * k)))));
  const int64_t s = q > 4 ? (4 - ((reinterpret_cast<uintptr_t>(in) >> 4) & 3)) & 3 : 0;
  for (int64_t b4 = 0; b4 < q; b4 = b4 == 0 && s ? s : (b4 + 4 > q - 4 && b4 + 4 < q ? q - 4 : b4 + 4)) {
    __m512d v[R];
#pragma GCC unroll 16
    for (int a = 0; a < R; ++a) {
      const int A = R == 16 ? ((a & 1) << 3 | (a & 2) << 1 | (a & 4) >> 1 | (a & 8) >> 3)
                            : ((a & 1) << 2 | (a & 2) | (a & 4) >> 2);
      v[A] = _mm512_loadu_pd(in + 2 * (a * q + b4));
    }
    if constexpr (R == 16) {
#pragma GCC unroll 16
      for (int j = 0; j < 16; j += 4) {
        const __m512d e0 = _mm512_add_pd(v[j], v[j + 1]), e1 = _mm512_sub_pd(v[j], v[j + 1]);
        const __m512d o0 = _mm512_add_pd(v[j + 2], v[j + 3]), o1 = _mm512_sub_pd(v[j + 2], v[j + 3]);
        v[j] = _mm512_add_pd(e0, o0);
        v[j + 2] = _mm512_sub_pd(e0, o0);
        PlusMinusRot512<S>(e1, o1, v[j + 1], v[j + 3]);
      }
    } else {
#pragma GCC unroll 16
      for (int j = 0; j < 8; j += 2) {
        const __m512d a = v[j], c = v[j + 1];
        v[j] = _mm512_add_pd(a, c);
        v[j + 1] = _mm512_sub_pd(a, c);
      }
    }
#pragma GCC unroll 16
    for (int k = 0; k < M; ++k) {
      const __m512d t0 = v[k];
      __m512d t1 = v[k + 2 * M], t2 = v[k + M], t3 = v[k + 3 * M];
      if (k > 0) {
        t1 = CMul512<S>(t1, w[3 * k]);
        t2 = CMul512<S>(t2, w[3 * k + 1]);
        t3 = CMul512<S>(t3, w[3 * k + 2]);
      }
      const __m512d s02 = _mm512_add_pd(t0, t2), d02 = _mm512_sub_pd(t0, t2);
      const __m512d s13 = _mm512_add_pd(t1, t3), d13 = _mm512_sub_pd(t1, t3);
      v[k] = _mm512_add_pd(s02, s13);
      v[k + 2 * M] = _mm512_sub_pd(s02, s13);
      PlusMinusRot512<S>(d02, d13, v[k + M], v[k + 3 * M]);
    }
    __m512d o[R];
#pragma GCC unroll 4
    for (int g = 0; g < R / 4; ++g) Transpose4x4Lanes512(v + 4 * g, o + 4 * g);
    // o[4 g + l]: points 4g..4g+3 of block b4 + l
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) {
      double* ob = out + 2 * static_cast<int64_t>(rev[b4 + l]);
#pragma GCC unroll 4
      for (int g = 0; g < R / 4; ++g) _mm512_storeu_pd(ob + 8 * g, o[4 * g + l]);
    }
  }
}

// Rows rows of n points (src, row after row) written as columns: point k of
// row l to dst[k Stride + l]; 4 x 4 blocks (rows a multiple of 4).
QEL_AVX512 void TransposeRows512(const double* src, int64_t n, int64_t rows, double* dst, int64_t Stride) {
  for (int64_t k = 0; k < n; k += 4)
    for (int64_t l = 0; l < rows; l += 4) {
      __m512d a[4], b[4];
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) a[i] = _mm512_loadu_pd(src + 2 * ((l + i) * n + k));
      Transpose4x4Lanes512(a, b);
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) _mm512_storeu_pd(dst + 2 * ((k + i) * Stride + l), b[i]);
    }
}

// TransposeRows512 on two points to a register: each 4 x 4 block of points
// read as whole lines of its four rows and written as whole lines of four
// columns (point by point, rows 8 KiB apart share a set of the first-level
// cache and evict each other's lines before their next points are read).
QEL_AVX2 void TransposeRowsAvx(const double* src, int64_t n, int64_t rows, double* dst, int64_t Stride) {
  for (int64_t k = 0; k < n; k += 4)
    for (int64_t l = 0; l < rows; l += 4) {
      __m256d a[4][2];
#pragma GCC unroll 4
      for (int i = 0; i < 4; ++i) {
        a[i][0] = _mm256_loadu_pd(src + 2 * ((l + i) * n + k));
        a[i][1] = _mm256_loadu_pd(src + 2 * ((l + i) * n + k) + 4);
      }
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j) {
        // point k + j of rows l, l + 1 and of rows l + 2, l + 3
        const int h = j >> 1, sel = j & 1 ? 0x31 : 0x20;
        double* d = dst + 2 * ((k + j) * Stride + l);
        _mm256_storeu_pd(d, _mm256_permute2f128_pd(a[0][h], a[1][h], sel));
        _mm256_storeu_pd(d + 4, _mm256_permute2f128_pd(a[2][h], a[3][h], sel));
      }
    }
}

// One radix-16 pass on the path the processor allows.
template <int S>
QEL_AVX2 inline void Radix16Pass(const double* in, double* out, int64_t n, int64_t m, const double* Tw, bool Wide) {
  Wide ? Radix16Tw512<S>(in, out, n, m, Tw) : Radix16TwAvx<S>(in, out, n, m, Tw);
}

// A whole transform of N = N1 N2 points (4 <= N <= 64) in registers, in
// place.  x as N1 rows of N2: the rows' columns are transformed over the
// rows two columns at a time, multiplied by W^(m k) (Tw: for m = 0..N1-1
// and even k the real parts of W^(m k), W^(m (k + 1)), each twice, then the
// imaginary parts), turned by 2 x 2
// blocks so that each register holds one column of two rows, transformed
// over the columns and stored as X[m + N1 n].
template <int S, int N1, int N2>
QEL_AVX2 __attribute__((always_inline)) inline void SmallFftAvx(double* x, const double* Tw) {
  constexpr int P = N2 / 2;
  __m256d c[P][N1];
#pragma GCC unroll 16
  for (int kp = 0; kp < P; ++kp)
  #pragma GCC unroll 16
    for (int j = 0; j < N1; ++j) c[kp][j] = _mm256_loadu_pd(x + 2 * (N2 * j + 2 * kp));
#pragma GCC unroll 16
  for (int kp = 0; kp < P; ++kp) {
    DftRegAvx<S, N1>(c[kp]);
  #pragma GCC unroll 16
    for (int m = 1; m < N1; ++m) {
      const double* t = Tw + 8 * (m * P + kp);
      __m256d wi = _mm256_loadu_pd(t + 4);
      if constexpr (S < 0) wi = _mm256_xor_pd(wi, _mm256_set1_pd(-0.0));
      c[kp][m] = CMulSplit(c[kp][m], _mm256_loadu_pd(t), wi);
    }
  }
  __m256d u[N1 / 2][N2];
#pragma GCC unroll 16
  for (int mp = 0; mp < N1 / 2; ++mp)
  #pragma GCC unroll 16
    for (int kp = 0; kp < P; ++kp) {
      u[mp][2 * kp] = _mm256_permute2f128_pd(c[kp][2 * mp], c[kp][2 * mp + 1], 0x20);
      u[mp][2 * kp + 1] = _mm256_permute2f128_pd(c[kp][2 * mp], c[kp][2 * mp + 1], 0x31);
    }
#pragma GCC unroll 16
  for (int mp = 0; mp < N1 / 2; ++mp) {
    DftRegAvx<S, N2>(u[mp]);
  #pragma GCC unroll 16
    for (int nn = 0; nn < N2; ++nn) _mm256_storeu_pd(x + 2 * (N1 * nn + 2 * mp), u[mp][nn]);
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
QEL_AVX2 void BatchStagesAvx(double* x, int32_t log2, int64_t lanes, const std::vector<double>& tw, int64_t MEnd) {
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
  for (; m < MEnd; m *= 4) {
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

// One radix-16 stage of a batch (rows far apart share a cache set: a
// register is a whole line of a row); Tw holds per k W^(j k) for j = 1..15,
// W = e^(2 pi i / 16m).  With Twiddle (the last stage) output row r of lane l
// leaves times W^((c + l) r) = Base[r] LaneTw[r lanes + l].
template <int S, bool Twiddle>
QEL_AVX512 void BatchRadix16Stage512(double* x, int64_t n, int64_t lanes, int64_t m, const double* Tw,
                                     const double* Base, const double* LaneTw) {
  static constexpr int Rev4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  const int64_t rs = 2 * lanes, d = m * rs;
  for (int64_t blk = 0; blk < n; blk += 16 * m)
    for (int64_t k = 0; k < m; ++k) {
      double* p = x + (blk + k) * rs;
      const double* w = Tw + 30 * k;
      for (int64_t v = 0; v < rs; v += 8) {
        __m512d t[16];
#pragma GCC unroll 16
        for (int a = 0; a < 16; ++a) t[Rev4[a]] = _mm512_loadu_pd(p + a * d + v);
#pragma GCC unroll 15
        for (int j = 1; j < 16; ++j)
          t[j] = CMul512<S>(t[j], _mm512_castps_pd(_mm512_maskz_broadcast_f32x4(0xFFFF, _mm_castpd_ps(_mm_loadu_pd(w + 2 * (j - 1))))));
        Dft16Reg512<S>(t);
#pragma GCC unroll 16
        for (int a = 0; a < 16; ++a) {
          if constexpr (Twiddle) {
            const int64_t r = blk + k + a * m;
            const __m512d b = _mm512_castps_pd(_mm512_maskz_broadcast_f32x4(0xFFFF, _mm_castpd_ps(_mm_loadu_pd(Base + 2 * r))));
            t[a] = CMul512<S>(t[a], CMul512<1>(_mm512_loadu_pd(LaneTw + r * rs + v), b));
          }
          _mm512_storeu_pd(p + a * d + v, t[a]);
        }
      }
    }
}

// The radix-16 stages of a batch from m = M0 on, the last with the twiddles
// W^((c + l) r) where Base is given.
template <int S>
QEL_AVX512 void BatchRadix16x512(double* x, int64_t n, int64_t lanes, int64_t M0, const double* Tw,
                                 const double* Base, const double* LaneTw) {
  for (int64_t m = M0; m < n; Tw += 30 * m, m *= 16)
    Base && 16 * m == n ? BatchRadix16Stage512<S, true>(x, n, lanes, m, Tw, Base, LaneTw)
                        : BatchRadix16Stage512<S, false>(x, n, lanes, m, Tw, nullptr, nullptr);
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
constexpr int64_t BufferedM = 256, BufferK = 16;

// The plain path: radix 2 or 4 first (it reads x in natural order into
// work), then radix-4 stages, the last of which writes back to x.
template <int S>
void RunStages(const std::vector<double>& tw, const uint32_t* rev, int32_t log2, double* x, double* work) {
  const int64_t n = int64_t{1} << log2;
  if (log2 == 0) return;
  double* y = work;
  int64_t m;
  if (log2 & 1) {
    Radix2First(x, y, n, rev);
    m = 2;
  } else {
    Radix4First<S>(x, y, n, rev);
    m = 4;
  }
  if (m >= n) {
    std::memcpy(x, work, 2 * n * sizeof(double));
    return;
  }
  const double* w = tw.data();
  for (; m < n; m *= 4) {
    Radix4Stage<S>(y, 4 * m == n ? x : y, n, m, w);
    w += 6 * m;
  }
}

constexpr int32_t SmallLog2Max = 5;

// Up to 32 points, kept apart from the larger sizes' frame so that a short
// transform pays for nothing else.
template <int S>
QEL_AVX2 void RunSmallAvx(int32_t log2, double* x, const double* small) {
  switch (log2) {
    case 1: {
      const __m128d a = _mm_loadu_pd(x), b = _mm_loadu_pd(x + 2);
      _mm_storeu_pd(x, _mm_add_pd(a, b));
      _mm_storeu_pd(x + 2, _mm_sub_pd(a, b));
      return;
    }
    case 2: return SmallFftAvx<S, 2, 2>(x, small);
    case 3: return SmallFftAvx<S, 2, 4>(x, small);
    case 4: return SmallFftAvx<S, 4, 4>(x, small);
    case 5: return SmallFftAvx<S, 4, 8>(x, small);
    default: return;
  }
}

// The vector path: up to 32 points in registers; above, a first pass of
// radix 8 or 16 (it reads x in natural order into work), radix-16 passes
// and where the exponent needs it one radix-4 pass (second after radix 16,
// last after radix 8); the last pass writes back to x.  Passes that stay
// inside blocks of L1Points run block by block, so each block goes through
// all of them while in the first-level cache.  Wide: the AVX-512 kernels
// for the first and the radix-16 passes.
template <int S>
QEL_AVX2 void RunStagesAvx(const TFftPlan::TStages& st, double* x, double* y, bool Wide) {
  const int32_t log2 = st.Log2;
  const int64_t n = int64_t{1} << log2;
  if (log2 <= SmallLog2Max) return RunSmallAvx<S>(log2, x, st.Small.data());
  // radix 8 first for odd log2, 16 for even, then one radix-4 pass where
  // log2 - 3 or log2 - 4 is not a multiple of 4
  const uint32_t* rev = st.Rev.data();
  int64_t m = log2 & 1 ? 8 : 16;
  if (Wide)
    log2 & 1 ? FirstFused512<S, 8>(x, y, n, rev) : FirstFused512<S, 16>(x, y, n, rev);
  else
    log2 & 1 ? FirstFusedAvx<S, 8>(x, y, n, rev) : FirstFusedAvx<S, 16>(x, y, n, rev);
  // the radix-4 table holds the stages 2, 8, 32, ... (odd) or 4, 16, ... (even);
  // its pass comes second after radix 16, last after radix 8
  const bool radix4 = (log2 & 3) == 2, radix4Last = (log2 & 3) == 1;
  const double* w4 = st.Tw.data() + (log2 & 1 ? 12 : 24);
  const double* w = st.Tw16.data();
  if (n > L1Points) {
    const int64_t m0 = m;
    for (int64_t b = 0; b < n; b += L1Points) {
      double* yb = y + 2 * b;
      m = m0;
      if (radix4) {
        Radix4StageAvx<S>(yb, yb, L1Points, m, w4);
        m *= 4;
      }
      w = st.Tw16.data();
      for (; 16 * m <= L1Points; m *= 16) {
        Radix16Pass<S>(yb, yb, L1Points, m, w, Wide);
        w += 30 * m;
      }
    }
  } else if (radix4) {
    Radix4StageAvx<S>(y, 4 * m == n ? x : y, n, m, w4);
    m *= 4;
  }
  for (; 16 * m <= n; m *= 16) {
    double* dst = 16 * m == n ? x : y;
    if (m < BufferedM) {
      Radix16Pass<S>(y, dst, n, m, w, Wide);
    } else {
      // Sixteen points 4 KiB or more apart share one set of the cache:
      // chunks of BufferK columns go through a small contiguous buffer.
      alignas(64) double buf[2 * 16 * BufferK];
      for (int64_t blk = 0; blk < n; blk += 16 * m)
        for (int64_t k = 0; k < m; k += BufferK) {
          for (int p = 0; p < 16; ++p)
            std::memcpy(buf + 2 * BufferK * p, y + 2 * (blk + k + m * p), 2 * BufferK * sizeof(double));
          Radix16Pass<S>(buf, buf, 16 * BufferK, BufferK, w + 30 * k, Wide);
          for (int p = 0; p < 16; ++p)
            std::memcpy(dst + 2 * (blk + k + m * p), buf + 2 * BufferK * p, 2 * BufferK * sizeof(double));
        }
    }
    w += 30 * m;
  }
  if (radix4Last) {
    const double* wl = st.Tw.data();
    for (int64_t mm = 2; mm < m; mm *= 4) wl += 6 * mm;
    Radix4StageAvx<S>(y, x, n, m, wl);
  }
}

// The work buffers start on a cache line: the strided passes then move whole
// lines.
constexpr size_t LinePad = 8;
inline double* LineStart(std::vector<double>& v) {
  return reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(v.data()) + 63) & ~uintptr_t{63});
}

inline void CopyPoint(double* dst, const double* src) { std::memcpy(dst, src, 2 * sizeof(double)); }

// The passes read chunks of a few cache lines from rows far apart, a pattern
// the hardware prefetchers miss: ask for the rows PrefetchRows ahead.
constexpr int64_t PrefetchRows = 8;
constexpr int64_t BlockPoints = 16384;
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
  // The register transforms of 4..32 points: N1 rows of N2.
  Small.clear();
  if (log2 >= 2 && log2 <= 5) {
    const uint64_t n1 = log2 <= 3 ? 2 : 4, n2 = n / n1;
    // per row r and pair of columns k, k + 1: the real parts, then the
    // imaginary parts, each twice (split as they multiply)
    for (uint64_t r = 0; r < n1; ++r)
      for (uint64_t k = 0; k < n2; k += 2) {
        double r0, i0, r1, i1;
        UnitRoot(r * k, n, r0, i0);
        UnitRoot(r * (k + 1), n, r1, i1);
        Small.insert(Small.end(), {r0, r0, r1, r1, i0, i0, i1, i1});
      }
  }
  // The radix-16 passes of the vector path after a first pass of radix
  // 2^(log2 mod 4) (16 for 0).
  Tw16.clear();
  if (log2 >= 6) {
    const uint64_t m1 = (log2 & 1 ? 8 : 16) * ((log2 & 3) == 2 ? 4 : 1);
    for (uint64_t m = m1; 16 * m <= n; m *= 16)
      for (uint64_t k = 0; k < m; k += 4)
        for (uint64_t j = 1; j < 16; ++j)
          for (uint64_t kk = k; kk < k + 4; ++kk) {
            double re, im;
            UnitRoot(j * kk, 16 * m, re, im);
            Tw16.insert(Tw16.end(), {re, im});
          }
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

void TFftPlan::TStages::Run(double* x, double* work, int32_t Sign, bool avx, bool wide) const {
  if (avx)
    Sign > 0 ? RunStagesAvx<1>(*this, x, work, wide) : RunStagesAvx<-1>(*this, x, work, wide);
  else
    Sign > 0 ? RunStages<1>(Tw, Rev.data(), Log2, x, work) : RunStages<-1>(Tw, Rev.data(), Log2, x, work);
}

TFftPlan::TFftPlan(int32_t Log2N) : FLog2N(Log2N), FN(int64_t{1} << Log2N) {
  if (Log2N <= DirectLog2Max) {
    FDirect.Build(Log2N);
    FWork.resize(2 * FN + LinePad);
    return;
  }
  // Batches of 2^10-point columns run fastest: the larger half goes to the rows.
  const int32_t l1 = std::min(Log2N - Log2N / 2, 10), l2 = Log2N - l1;
  FDirect.Build(l1);
  FSecond.Build(l2);
  FLog2T = l1;
  // the wide path's tables only where the processor has it
  const bool wide = CpuHasFeature(TCpuFeature::AVX512F);
  for (uint64_t m = uint64_t{1} << (l1 & 3); wide && m < (uint64_t{1} << l1); m *= 16)
    for (uint64_t k = 0; k < m; ++k)
      for (uint64_t j = 1; j < 16; ++j) {
        double re, im;
        UnitRoot(j * k, 16 * m, re, im);
        FBatch16.push_back(re);
        FBatch16.push_back(im);
      }
  const uint64_t T = uint64_t{1} << FLog2T, H = uint64_t{1} << (Log2N - FLog2T);
  FTwLo.resize(2 * T);
  FTwHi.resize(2 * H);
  for (uint64_t m = 0; m < T; ++m) UnitRoot(m, FN, FTwLo[2 * m], FTwLo[2 * m + 1]);
  for (uint64_t h = 0; h < H; ++h) UnitRoot(h * T, FN, FTwHi[2 * h], FTwHi[2 * h + 1]);
  FWork.reserve(2 * FN + LinePad);
  AdviseHugePages(FWork.data(), 2 * FN * sizeof(double));
  FWork.resize(2 * FN + LinePad);
  // blocks of about 256 KiB: the cache holds them while a pass works on them
  FLanes1 = std::clamp<int64_t>(BlockPoints >> l1, 4, int64_t{1} << l2);
  FLanes2 = std::clamp<int64_t>(BlockPoints >> l2, 4, int64_t{1} << l1);
  FBlock.resize(2 * std::max(FLanes1 << l1, int64_t{1} << l2) + LinePad);
  if (!wide) return;
  FBase.resize(2 * (uint64_t{1} << l1));
  FLaneTw.resize(2 * (FLanes1 << l1));
  for (uint64_t r = 0; r < (uint64_t{1} << l1); ++r)
    for (uint64_t l = 0; l < static_cast<uint64_t>(FLanes1); ++l)
      UnitRoot(l * r, FN, FLaneTw[2 * (r * FLanes1 + l)], FLaneTw[2 * (r * FLanes1 + l) + 1]);
}

void TFftPlan::Execute(double* Data, int32_t Sign) {
  const bool avx = UseCpuFeature(TCpuFeature::AVX2) && UseCpuFeature(TCpuFeature::FMA);
  if (avx && FLog2N <= SmallLog2Max) {
    Sign > 0 ? RunSmallAvx<1>(FLog2N, Data, FDirect.Small.data()) : RunSmallAvx<-1>(FLog2N, Data, FDirect.Small.data());
    return;
  }
  const bool wide = avx && UseCpuFeature(TCpuFeature::AVX512F);
  if (FLog2N > DirectLog2Max) {
    ExecuteTwoPass(Data, Sign, avx, wide);
    return;
  }
  FDirect.Run(Data, LineStart(FWork), Sign, avx, wide);
}

// x viewed as N1 rows of N2 (x[i N2 + j]).  Pass 1 transforms the columns
// over i, Lanes columns at a time side by side, applies the twiddles
// W^(j k1) and writes row k1 of the work buffer; pass 2 transforms those
// rows over j in place and writes them transposed, X[k1 + N1 k2], to x.
// Every memory access outside the cache moves whole chunks of a row.
void TFftPlan::ExecuteTwoPass(double* x, int32_t Sign, bool Avx, bool Wide) {
  const int32_t l1 = FDirect.Log2, l2 = FSecond.Log2;
  const int64_t n1 = int64_t{1} << l1, n2 = int64_t{1} << l2;
  const int64_t b1 = FLanes1, b2 = FLanes2;
  double* work = LineStart(FWork);
  double* buf = LineStart(FBlock);
  const uint32_t* rev1 = FDirect.Rev.data();
  const size_t chunk1 = 2 * b1 * sizeof(double);
  // the wide path ends the columns' transforms with radix-16 stages
  const int64_t mEnd = int64_t{1} << (l1 & 3);
  for (int64_t c = 0; c < n2; c += b1) {
    for (int64_t i = 0; i < n1; ++i) {
      const double* src = x + 2 * (i * n2 + c);
      if (i + PrefetchRows < n1) Prefetch(src + 2 * PrefetchRows * n2, b1);
      std::memcpy(buf + 2 * b1 * rev1[i], src, chunk1);
    }
    if (Wide) {
      // W^(c r) for the rows r of this block
      double* base = FBase.data();
      const uint64_t mask = (uint64_t{1} << FLog2T) - 1;
      for (int64_t r = 0; r < n1; ++r) {
        const uint64_t e = static_cast<uint64_t>(c) * static_cast<uint64_t>(r);
        const double *a = FTwLo.data() + 2 * (e & mask), *b = FTwHi.data() + 2 * (e >> FLog2T);
        CMul<1>(a[0], a[1], b[0], b[1], base[2 * r], base[2 * r + 1]);
      }
      if (Sign > 0) {
        BatchStagesAvx<1>(buf, l1, b1, FDirect.Tw, mEnd);
        BatchRadix16x512<1>(buf, n1, b1, mEnd, FBatch16.data(), base, FLaneTw.data());
      } else {
        BatchStagesAvx<-1>(buf, l1, b1, FDirect.Tw, mEnd);
        BatchRadix16x512<-1>(buf, n1, b1, mEnd, FBatch16.data(), base, FLaneTw.data());
      }
    } else if (Sign > 0) {
      Avx ? BatchStagesAvx<1>(buf, l1, b1, FDirect.Tw, n1) : BatchStages<1>(buf, l1, b1, FDirect.Tw);
      Avx ? BatchTwiddleAvx<1>(buf, n1, b1, c, FTwLo.data(), FTwHi.data(), FLog2T)
          : BatchTwiddle<1>(buf, n1, b1, c, FTwLo.data(), FTwHi.data(), FLog2T);
    } else {
      Avx ? BatchStagesAvx<-1>(buf, l1, b1, FDirect.Tw, n1) : BatchStages<-1>(buf, l1, b1, FDirect.Tw);
      Avx ? BatchTwiddleAvx<-1>(buf, n1, b1, c, FTwLo.data(), FTwHi.data(), FLog2T)
          : BatchTwiddle<-1>(buf, n1, b1, c, FTwLo.data(), FTwHi.data(), FLog2T);
    }
    for (int64_t k = 0; k < n1; ++k) std::memcpy(work + 2 * (k * n2 + c), buf + 2 * b1 * k, chunk1);
  }
  double* scratch = buf;
  for (int64_t c = 0; c < n1; c += b2) {
    for (int64_t l = 0; l < b2; ++l) FSecond.Run(work + 2 * (c + l) * n2, scratch, Sign, Avx, Wide);
    if (Wide) {
      TransposeRows512(work + 2 * c * n2, n2, b2, x + 2 * c, n1);
      continue;
    }
    if (Avx) {
      TransposeRowsAvx(work + 2 * c * n2, n2, b2, x + 2 * c, n1);
      continue;
    }
    for (int64_t k = 0; k < n2; ++k) {
      double* dst = x + 2 * (k * n1 + c);
      const double* src = work + 2 * (c * n2 + k);
      for (int64_t l = 0; l < b2; ++l) CopyPoint(dst + 2 * l, src + 2 * l * n2);
    }
  }
}

}  // namespace qel::detail
