// The FFT engine (detail/Fft.h).  Radix-4 decimation in time on bit-reversed
// input: the four length-m sub-transforms of a block stand at offsets 0, m,
// 2m, 3m and hold the residues 0, 2, 1, 3 mod 4, hence the twiddles W^2k on
// the second and W^k on the third quarter.
#include "qel/analysis/detail/Fft.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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
    case 0: Re = dc; Im = ds; break;
    case 1: Re = -ds; Im = dc; break;
    case 2: Re = -dc; Im = -ds; break;
    default: Re = ds; Im = -dc; break;
  }
}

namespace {

// ---- portable kernels ---------------------------------------------------------------

// The first stage.  Fused (Rev given): reads the natural-order input in
// streams and writes each butterfly's outputs to its bit-reversed block;
// otherwise in place on input already in bit-reversed order.
template <bool Fused>
void Radix2First(const double* in, double* out, int64_t n, const uint32_t* rev) {
  for (int64_t r = 0; r < n / (Fused ? 2 : 1); r += Fused ? 1 : 2) {
    const double* a = in + 2 * r;
    const double* b = Fused ? in + 2 * (r + n / 2) : a + 2;
    double* p = Fused ? out + 4 * (rev[r] >> 1) : out + 2 * r;
    const double ar = a[0], ai = a[1], br = b[0], bi = b[1];
    p[0] = ar + br;
    p[1] = ai + bi;
    p[2] = ar - br;
    p[3] = ai - bi;
  }
}

template <int S, bool Fused>
void Radix4First(const double* in, double* out, int64_t n, const uint32_t* rev) {
  const int64_t q = n / 4;
  for (int64_t r = 0; r < (Fused ? q : n); r += Fused ? 1 : 4) {
    // residues 0, 2 (a0, a1) and 1, 3 (a2, a3) of the block
    const double* a0 = in + 2 * r;
    const double* a1 = Fused ? in + 2 * (r + 2 * q) : a0 + 2;
    const double* a2 = Fused ? in + 2 * (r + q) : a0 + 4;
    const double* a3 = Fused ? in + 2 * (r + 3 * q) : a0 + 6;
    double* p = Fused ? out + 8 * (rev[r] >> 2) : out + 2 * r;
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
#define QEL_AVX2 __attribute__((target("avx2")))

template <int S>
QEL_AVX2 inline __m256d CMulAvx(__m256d a, __m256d w) {
  const __m256d wr = _mm256_movedup_pd(w);
  __m256d wi = _mm256_permute_pd(w, 0xF);
  if constexpr (S < 0) wi = _mm256_xor_pd(wi, _mm256_set1_pd(-0.0));
  const __m256d asw = _mm256_permute_pd(a, 0x5);
  return _mm256_addsub_pd(_mm256_mul_pd(a, wr), _mm256_mul_pd(asw, wi));
}

// S i z for both complex numbers of z
template <int S>
QEL_AVX2 inline __m256d RotAvx(__m256d z) {
  const __m256d sw = _mm256_permute_pd(z, 0x5);
  if constexpr (S > 0) return _mm256_xor_pd(sw, _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0));
  else return _mm256_xor_pd(sw, _mm256_setr_pd(0.0, -0.0, 0.0, -0.0));
}

template <bool Fused>
QEL_AVX2 void Radix2FirstAvx(const double* in, double* out, int64_t n, const uint32_t* rev) {
  for (int64_t r = 0; r < n / (Fused ? 2 : 1); r += Fused ? 1 : 2) {
    const __m128d a = _mm_loadu_pd(in + 2 * r);
    const __m128d b = _mm_loadu_pd(Fused ? in + 2 * (r + n / 2) : in + 2 * r + 2);
    double* p = Fused ? out + 4 * (rev[r] >> 1) : out + 2 * r;
    _mm_storeu_pd(p, _mm_add_pd(a, b));
    _mm_storeu_pd(p + 2, _mm_sub_pd(a, b));
  }
}

template <int S, bool Fused>
QEL_AVX2 void Radix4FirstAvx(const double* in, double* out, int64_t n, const uint32_t* rev) {
  const int64_t q = n / 4;
  for (int64_t r = 0; r < (Fused ? q : n); r += Fused ? 1 : 4) {
    __m256d v0, v1;  // (a0, a1) residues 0, 2 and (a2, a3) residues 1, 3
    double* p;
    if constexpr (Fused) {
      v0 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(in + 2 * r)), _mm_loadu_pd(in + 2 * (r + 2 * q)), 1);
      v1 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(in + 2 * (r + q))), _mm_loadu_pd(in + 2 * (r + 3 * q)), 1);
      p = out + 8 * (rev[r] >> 2);
    } else {
      v0 = _mm256_loadu_pd(in + 2 * r);
      v1 = _mm256_loadu_pd(in + 2 * r + 4);
      p = out + 2 * r;
    }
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

template <int S>
QEL_AVX2 void Radix4StageAvx(const double* in, double* out, int64_t n, int64_t m, const double* tw) {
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

// Row[k] *= base[k mod 16] * step[k / 16] for the 16 k of a step.
template <int S>
QEL_AVX2 void TwiddleRowAvx(double* row, int64_t n, const double* base, const double* steps) {
  __m256d b[8];
  for (int j = 0; j < 8; ++j) b[j] = _mm256_loadu_pd(base + 4 * j);
  for (int64_t h = 0; h < n / 16; ++h) {
    const __m256d st = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(steps + 2 * h));
    double* p = row + 32 * h;
    for (int j = 0; j < 8; ++j) {
      const __m256d w = CMulAvx<1>(b[j], st);
      _mm256_storeu_pd(p + 4 * j, CMulAvx<S>(_mm256_loadu_pd(p + 4 * j), w));
    }
  }
}

template <int S>
void TwiddleRowPlain(double* row, int64_t n, const double* base, const double* steps) {
  for (int64_t h = 0; h < n / 16; ++h) {
    const double sr = steps[2 * h], si = steps[2 * h + 1];
    double* p = row + 32 * h;
    for (int j = 0; j < 16; ++j) {
      double wr, wi, rr, ri;
      CMul<1>(base[2 * j], base[2 * j + 1], sr, si, wr, wi);
      CMul<S>(p[2 * j], p[2 * j + 1], wr, wi, rr, ri);
      p[2 * j] = rr;
      p[2 * j + 1] = ri;
    }
  }
}

// Work == nullptr: x is in bit-reversed order, every stage in place.
// Otherwise the first stage reads x in natural order into Work, and the last
// stage writes back to x.
template <int S>
void RunStages(const std::vector<double>& tw, const uint32_t* rev, int32_t log2, double* x, double* work, bool avx) {
  const int64_t n = int64_t{1} << log2;
  if (log2 == 0) return;
  double* y = work ? work : x;
  int64_t m;
  if (log2 & 1) {
    if (work) avx ? Radix2FirstAvx<true>(x, y, n, rev) : Radix2First<true>(x, y, n, rev);
    else avx ? Radix2FirstAvx<false>(x, y, n, rev) : Radix2First<false>(x, y, n, rev);
    m = 2;
  } else {
    if (work) avx ? Radix4FirstAvx<S, true>(x, y, n, rev) : Radix4First<S, true>(x, y, n, rev);
    else avx ? Radix4FirstAvx<S, false>(x, y, n, rev) : Radix4First<S, false>(x, y, n, rev);
    m = 4;
  }
  if (m >= n) {
    if (work) std::memcpy(x, work, 2 * n * sizeof(double));
    return;
  }
  const double* w = tw.data();
  for (; m < n; m *= 4) {
    double* dst = 4 * m == n ? x : y;
    avx ? Radix4StageAvx<S>(y, dst, n, m, w) : Radix4Stage<S>(y, dst, n, m, w);
    w += 6 * m;
  }
}

inline void CopyPoint(double* dst, const double* src) { std::memcpy(dst, src, 2 * sizeof(double)); }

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
  if (Sign > 0) RunStages<1>(Tw, Rev.data(), Log2, x, work, avx);
  else RunStages<-1>(Tw, Rev.data(), Log2, x, work, avx);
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
  FWork.resize(2 * FN);
  const int64_t n2 = int64_t{1} << l2;
  const int64_t b2 = std::clamp<int64_t>(8192 >> l2, 4, int64_t{1} << l1);
  FBlock.resize(2 * b2 * n2);
}

void TFftPlan::Execute(double* Data, int32_t Sign) {
  const bool avx = UseCpuFeature(TCpuFeature::AVX2);
  if (FLog2N > DirectLog2Max) {
    ExecuteTwoPass(Data, Sign, avx);
    return;
  }
  FDirect.Run(Data, FWork.data(), Sign, avx);
}

void TFftPlan::RowTwiddle(double* Row, int64_t N2Index, int32_t Sign, bool Avx) const {
  const int64_t n1 = int64_t{1} << FDirect.Log2;
  const uint64_t maskT = (uint64_t{1} << FLog2T) - 1;
  auto root = [&](uint64_t m, double* out) {
    const double* a = FTwLo.data() + 2 * (m & maskT);
    const double* b = FTwHi.data() + 2 * (m >> FLog2T);
    out[0] = a[0] * b[0] - a[1] * b[1];
    out[1] = a[0] * b[1] + a[1] * b[0];
  };
  double base[32];
  for (int j = 0; j < 16; ++j) root(static_cast<uint64_t>(N2Index) * j, base + 2 * j);
  // one step per 16 points: 512 cover rows of 2^13, the longest a plan makes
  double stepsLocal[2 * 512] = {};
  std::vector<double> stepsHeap;
  double* steps = stepsLocal;
  if (n1 / 16 > 512) {
    stepsHeap.resize(2 * (n1 / 16));
    steps = stepsHeap.data();
  }
  for (int64_t h = 0; h < n1 / 16; ++h) root(static_cast<uint64_t>(N2Index) * 16 * h, steps + 2 * h);
  if (Sign > 0) {
    Avx ? TwiddleRowAvx<1>(Row, n1, base, steps) : TwiddleRowPlain<1>(Row, n1, base, steps);
  } else {
    Avx ? TwiddleRowAvx<-1>(Row, n1, base, steps) : TwiddleRowPlain<-1>(Row, n1, base, steps);
  }
}

// x viewed as N1 rows of N2 (n = N2 n1 + n2).  Pass 1 transforms the columns
// over n1 into rows of the work buffer (row n2, column k1) and applies the
// twiddles W^(n2 k1); pass 2 transforms the work buffer's columns over n2 and
// writes X[k1 + N1 k2] back to x.
void TFftPlan::ExecuteTwoPass(double* x, int32_t Sign, bool Avx) {
  const int32_t l1 = FDirect.Log2, l2 = FSecond.Log2;
  const int64_t n1 = int64_t{1} << l1, n2 = int64_t{1} << l2;
  const int64_t b1 = std::clamp<int64_t>(8192 >> l1, 4, n2);
  const int64_t b2 = std::clamp<int64_t>(8192 >> l2, 4, n1);
  double* work = FWork.data();
  const uint32_t* rev1 = FDirect.Rev.data();
  for (int64_t c = 0; c < n2; c += b1) {
    double* blk = work + 2 * c * n1;
    for (int64_t i = 0; i < n1; ++i) {
      const double* src = x + 2 * (i * n2 + c);
      double* dst = blk + 2 * rev1[i];
      for (int64_t b = 0; b < b1; ++b) CopyPoint(dst + 2 * b * n1, src + 2 * b);
    }
    for (int64_t b = 0; b < b1; ++b) {
      FDirect.Run(blk + 2 * b * n1, nullptr, Sign, Avx);
      RowTwiddle(blk + 2 * b * n1, c + b, Sign, Avx);
    }
  }
  const uint32_t* rev2 = FSecond.Rev.data();
  double* blk = FBlock.data();
  for (int64_t c = 0; c < n1; c += b2) {
    for (int64_t i = 0; i < n2; ++i) {
      const double* src = work + 2 * (i * n1 + c);
      double* dst = blk + 2 * rev2[i];
      for (int64_t b = 0; b < b2; ++b) CopyPoint(dst + 2 * b * n2, src + 2 * b);
    }
    for (int64_t b = 0; b < b2; ++b) FSecond.Run(blk + 2 * b * n2, nullptr, Sign, Avx);
    for (int64_t k = 0; k < n2; ++k) {
      double* dst = x + 2 * (k * n1 + c);
      const double* src = blk + 2 * k;
      for (int64_t b = 0; b < b2; ++b) CopyPoint(dst + 2 * b, src + 2 * b * n2);
    }
  }
}

}  // namespace qel::detail
