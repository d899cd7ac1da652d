/*
 * Runs a multilevel wavelet transform on a component's own buffer. The level loop in DoWLT picks
 * the lengths and PartialWLT does one step: it hands the filters to a step function compiled for
 * the tap count, which reads FData and writes FWork, and then copies the result back. Both buffers
 * therefore have FNumData values, and the filters have to match FOrder, which SetNumData and
 * SetOrder ensure by building new vectors before they change a member. Lengths are powers of two,
 * because the border handling uses the length minus 1 as a bit mask.
 */
#include "qel/analysis/Qel_wavelet.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <new>

#include "qel/analysis/detail/NoMemory.h"
#include "qel/core/detail/Entry.h"
#include "qel/platform/Cpu.h"

namespace qel {

namespace {

constexpr int32_t MaxLog2Size = 23;

// The taps of each filter sum to sqrt(2) and their squares to 1, up to rounding. InverseStep
// relies on this scaling and applies no factor of its own.
constexpr Extended Daub1[] = {0.70710678118654752443L, 0.70710678118654752443L};
constexpr Extended Daub2[] = {0.48296291314453414336L, 0.83651630373780790561L, 0.22414386804201338102L,
                              -0.1294095225512603811L};
constexpr Extended Daub3[] = {0.33267055295008261600L, 0.80689150931109257649L, 0.45987750211849157008L,
                              -0.1350110200102545887L, -0.0854412738820266616L, 0.03522629188570953660L};

// Source position of tap j for output l near the left border, or -1 where
// the zero padding drops it.
inline int32_t BorderIndex(int32_t t, int32_t mask, TWLSigExtMode mode) {
  if (t < 0) {
    if (mode == wseZeroPad) return -1;
    if (mode == wseSymmetric) t = -t - 1;
  }
  // For a power-of-two length the mask wraps negative positions: with length 8, -1 becomes 7.
  // Mirroring has already turned -1 into 0 and -2 into 1; the mask then folds what exceeds a very
  // short length.
  return t & mask;
}

// The interior of ForwardStep, four outputs at a time: the even and odd
// samples of eight in a row feed taps j and j + 1.  Same operations in the
// same order as the plain loop, so both give the same bits.
template <int K>
__attribute__((target("avx2"))) int32_t ForwardInteriorAvx(const double* x, double* w, int32_t half, int32_t l,
                                                           const double* h, const double* g) {
  constexpr int32_t off = K - 2;
  // The last load reaches x[2l + 7], which lies inside the data exactly when l + 3 < half.
  for (; l + 3 < half; l += 4) {
    const double* s = x + 2 * l - off;
    __m256d a = _mm256_setzero_pd(), d = _mm256_setzero_pd();
    for (int32_t j = 0; j < K; j += 2) {
      const __m256d v0 = _mm256_loadu_pd(s + j), v1 = _mm256_loadu_pd(s + j + 4);
      // The unpack works within 128-bit lanes and gives samples 0, 4, 2, 6; the permutation 0xD8
      // puts them in the order 0, 2, 4, 6.
      const __m256d even = _mm256_permute4x64_pd(_mm256_unpacklo_pd(v0, v1), 0xD8);
      const __m256d odd = _mm256_permute4x64_pd(_mm256_unpackhi_pd(v0, v1), 0xD8);
      a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_set1_pd(h[j]), even));
      d = _mm256_add_pd(d, _mm256_mul_pd(_mm256_set1_pd(g[j]), even));
      a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_set1_pd(h[j + 1]), odd));
      d = _mm256_add_pd(d, _mm256_mul_pd(_mm256_set1_pd(g[j + 1]), odd));
    }
    _mm256_storeu_pd(w + l, a);
    _mm256_storeu_pd(w + half + l, d);
  }
  // The first output not yet done; the caller's plain loop finishes the at most three that remain.
  return l;
}

// Outputs l < p - 1 reach left of the border; the others read x[2l - 2p + 2 ..
// 2l + 1], all inside.
template <int K>
void ForwardStep(const double* x, double* w, int32_t len, const double* h, const double* g, TWLSigExtMode mode) {
  constexpr int32_t off = K - 2;
  // Six taps give two border outputs, two taps none. The minimum keeps l inside the half when the
  // data are very short.
  const int32_t half = len / 2, mask = len - 1, border = std::min(half, off / 2);
  for (int32_t l = 0; l < border; ++l) {
    double a = 0, d = 0;
    for (int32_t j = 0; j < K; ++j) {
      const int32_t t = BorderIndex(2 * l + j - off, mask, mode);
      if (t < 0) continue;
      a += h[j] * x[t];
      d += g[j] * x[t];
    }
    w[l] = a;
    w[half + l] = d;
  }
  int32_t l = border;
  if (UseCpuFeature(TCpuFeature::AVX2)) l = ForwardInteriorAvx<K>(x, w, half, l, h, g);
  for (; l < half; ++l) {
    const double* s = x + 2 * l - off;
    double a = 0, d = 0;
    for (int32_t j = 0; j < K; ++j) {
      a += h[j] * s[j];
      d += g[j] * s[j];
    }
    w[l] = a;
    w[half + l] = d;
  }
}

// Applies the transpose of the forward step: each pair a, d is spread over the positions it was
// computed from. With wseWrap the forward step is orthogonal, so this undoes it.
template <int K>
void InverseStep(const double* x, double* w, int32_t len, const double* h, const double* g, TWLSigExtMode mode) {
  constexpr int32_t off = K - 2;
  const int32_t half = len / 2, mask = len - 1, border = std::min(half, off / 2);
  // The outputs are accumulated from several pairs, so w has to start at zero and must not overlap
  // x.
  std::fill(w, w + len, 0.0);
  for (int32_t l = 0; l < border; ++l) {
    const double a = x[l], d = x[half + l];
    for (int32_t j = 0; j < K; ++j) {
      const int32_t t = BorderIndex(2 * l + j - off, mask, mode);
      if (t >= 0) w[t] += h[j] * a + g[j] * d;
    }
  }
  for (int32_t l = border; l < half; ++l) {
    const double a = x[l], d = x[half + l];
    double* t = w + 2 * l - off;
    for (int32_t j = 0; j < K; ++j) t[j] += h[j] * a + g[j] * d;
  }
}

}  // namespace

// The unit's answer to storage that cannot be had (the object unchanged).
void TWavelet1D::NoMemory() const {
  throw EQELWaveletError(ComponentMessage(this, "not enough memory on heap"));
}

TWavelet1D::TWavelet1D(TComponent* AOwner) {
  detail::Entry(this, [&] {
    JoinOwner(AOwner);
    FData.assign(FNumData, 0.0);
    FWork.assign(FNumData, 0.0);
    SetOrder(2);
  });
}

TWavelet1D::~TWavelet1D() {
  // The buffers are swapped into temporaries and freed while hold exists; as members they would be
  // destroyed after the body, when hold is gone.
  const detail::TNoCancel hold;
  std::vector<double>().swap(FData);
  std::vector<double>().swap(FWork);
}

void TWavelet1D::SetNumData(int32_t count) {
  detail::Entry(this, [&] {
    if (count < 1 || count > (1 << MaxLog2Size) || !std::has_single_bit(static_cast<uint32_t>(count)))
      throw EQELWaveletError(ComponentMessage(this, "data length must be power of 2"));
    // Both allocations come before any member changes, so a failure leaves the object as it was.
    std::vector<double> data(count, 0.0), work(count, 0.0);
    FNumData = count;
    FData.swap(data);
    FWork.swap(work);
  });
}

void TWavelet1D::SetOrder(int32_t a) {
  detail::Entry(this, [&] {
    if (a < 1 || a > 3) throw EQELWaveletError(ComponentMessage(this, "invalid order of Daubechies wavelet family"));
    const Extended* h = a == 1 ? Daub1 : a == 2 ? Daub2 : Daub3;
    const int32_t k = 2 * a;
    std::vector<Extended> lp(h, h + k), hp(k);
    // Reverses the low-pass filter and negates the odd taps: order 2 gives h[3], -h[2], h[1],
    // -h[0].
    for (int32_t j = 0; j < k; ++j) hp[j] = (j % 2 == 0 ? 1 : -1) * h[k - 1 - j];
    FOrder = a;
    FCoeffsLP.swap(lp);
    FCoeffsHP.swap(hp);
  });
}

void TWavelet1D::SetSigExtMode(TWLSigExtMode Value) { FWLSigExtMode = Value; }

void TWavelet1D::SetWaveletFam(TWaveletFamily Value) { FWaveletFam = Value; }

double TWavelet1D::GetDataVal(int32_t ix) const { return ix >= 1 && ix <= FNumData ? FData[ix - 1] : 0.0; }

void TWavelet1D::SetDataVal(int32_t ix, double v) {
  if (ix >= 1 && ix <= FNumData) FData[ix - 1] = v;
}

void TWavelet1D::Clear() {
  detail::Entry(this, [&] { std::fill(FData.begin(), FData.end(), 0.0); });
}

void TWavelet1D::Transform(int32_t Level) {
  detail::Entry(this, [&] { DoWLT(Level, false); });
}

void TWavelet1D::InverseTransform(int32_t Level) {
  detail::Entry(this, [&] { DoWLT(Level, true); });
}

void TWavelet1D::SingleStep(bool inverse) {
  detail::Entry(this, [&] { PartialWLT(FNumData, 0, inverse); });
}

void TWavelet1D::DoWLT(int32_t Level, bool inverse) {
  detail::Entry(this, [&] {
    if (Level <= 0) Level = 1;
    if (FNumData <= 1) return;
    if (!inverse) {
      // Later steps work on the first half alone, so earlier details stay in place. With N = 8 and
      // Level = 2 the result is 2 averages, 2 details and 4 details.
      for (int32_t len = FNumData; Level > 0 && len > 1; --Level, len /= 2) PartialWLT(len, 0, false);
    } else {
      // With N = 8, Level = 3 runs the lengths 2, 4 and 8, while Level = 1 changes just the first
      // two values.
      for (int32_t len = 2; Level > 0 && len <= FNumData; --Level, len *= 2) PartialWLT(len, 0, true);
    }
  });
}

void TWavelet1D::PartialWLT(int32_t Len, int32_t Start, bool inverse) {
  detail::Entry(this, [&] {
    // Comparing Start with FNumData - Len avoids the overflow that Start + Len could have. Len
    // itself has to be a power of two for the mask in the steps.
    if (Len <= 1 || Start < 0 || Start > FNumData - Len) return;
    double h[6], g[6];
    const int32_t k = 2 * FOrder;
    for (int32_t j = 0; j < k; ++j) {
      h[j] = static_cast<double>(FCoeffsLP[j]);
      g[j] = static_cast<double>(FCoeffsHP[j]);
    }
    const double* x = FData.data() + Start;
    double* w = FWork.data();
    switch (FOrder) {
      case 1:
        inverse ? InverseStep<2>(x, w, Len, h, g, FWLSigExtMode) : ForwardStep<2>(x, w, Len, h, g, FWLSigExtMode);
        break;
      case 2:
        inverse ? InverseStep<4>(x, w, Len, h, g, FWLSigExtMode) : ForwardStep<4>(x, w, Len, h, g, FWLSigExtMode);
        break;
      default:
        inverse ? InverseStep<6>(x, w, Len, h, g, FWLSigExtMode) : ForwardStep<6>(x, w, Len, h, g, FWLSigExtMode);
        break;
    }
    // The steps cannot work in place, since the details for the second half would overwrite
    // samples still to be read.
    std::copy(w, w + Len, FData.data() + Start);
  });
}

}  // namespace qel
