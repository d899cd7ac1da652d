// The kernels of the clustering routines: squared distances (rows side by
// side, columns one after the other, so each sum keeps the column order),
// the nearest k-means centre and the centre sums.

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "qel/analysis/detail/Cluster.h"
#include "qel/platform/Cpu.h"

namespace qel::detail {

namespace {

// Out[i] becomes the squared distance between row Off + i and the point P: with the row (1, 2) and
// P = (4, 6) it is 9 + 16 = 25. The outer loop runs over the columns, so each sum grows in column
// order, and the product is formed before the addition, just as in SqDistAvx2. Changing either
// would change the last bits of the rows this routine finishes for the vector version.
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

// Compares each row with all K centres and keeps the nearest. The unnamed parameter is the widened
// copy of the centres, which only NearestCentreRegs reads; it stands here because both paths share
// one signature. The numbers written to Ix count from 0, whereas the centre sums below expect them
// from 1, so a caller has to add 1 in between.
void NearestCentrePortable(const double* const* Cols, int32_t Nc, const double* Centres, const double*, int32_t K,
                           int64_t Off, int32_t Cnt, int32_t* Ix, double* Best) {
  for (int32_t i = 0; i < Cnt; ++i) {
    // A sum that is NaN or infinite never compares below this start value. A row with no usable
    // distance therefore ends with centre 0 and the largest double as its distance.
    double best = std::numeric_limits<double>::max();
    int32_t arg = 0;
    for (int32_t j = 0; j < K; ++j) {
      // Centres lie one after the other, Nc values each. The product is taken in 64 bits so that
      // many centres with many columns cannot overflow it.
      const double* m = Centres + static_cast<int64_t>(j) * Nc;
      double s = 0;
      for (int32_t c = 0; c < Nc; ++c) {
        const double d = Cols[c][Off + i] - m[c];
        // One rounding per step, as in the fused vector instruction. A separate product and sum
        // would give the tail rows other bits than the rows done in vectors.
        s = std::fma(d, d, s);
      }
      // The strict comparison leaves an equal distance with the centre of the lower number.
      if (s < best) {
        best = s;
        arg = j;
      }
    }
    Ix[i] = arg;
    Best[i] = best;
  }
}

// Adds the rows to whatever Sums and Sizes already hold; nothing is cleared here, so a fresh pass
// needs zeroed arrays. Stride is the distance between the sums of two neighbouring centres and may
// be larger than Nc. There is no row offset: the pointers in Cols must already point at the first
// row wanted.
void CentreSumPortable(const double* const* Cols, int32_t Nc, const int32_t* Ix, int32_t Cnt, double* Sums,
                       int32_t Stride, int32_t* Sizes) {
  for (int32_t i = 0; i < Cnt; ++i) {
    // Cluster numbers count from 1 here; a 0 would address the place before the first centre.
    const int32_t j = Ix[i] - 1;
    ++Sizes[j];
    double* m = Sums + static_cast<int64_t>(j) * Stride;
    for (int32_t c = 0; c < Nc; ++c) m[c] += Cols[c][i];
  }
}

// Bits of the groups of 16 of Out[0..Cnt) that hold a value at or below Limit.
uint32_t GroupMask(const double* Out, int32_t Cnt, double Limit) {
  // Row i belongs to bit i / 16, so row 37 sets bit 2. The mask has 32 bits, hence Cnt may be at
  // most 512. A NaN is not at or below Limit and sets no bit.
  uint32_t mask = 0;
  for (int32_t i = 0; i < Cnt; ++i)
    if (Out[i] <= Limit) mask |= uint32_t{1} << (i >> 4);
  return mask;
}

// As SqDistPortable, but a group of 16 rows whose partial sums all exceed
// Limit after some columns gets +inf instead of its sums (sums of squares
// never decrease, so those rows end above Limit anyway).
void SqDistBoundedPortable(const double* const* Cols, int32_t Nc, const double* P, int64_t Off, int32_t Cnt,
                           double Limit, double* Out, uint32_t& Mask) {
  constexpr double Inf = std::numeric_limits<double>::infinity();
  // The groups start at multiples of 16 from the first row of the call, not of the matrix, so that
  // they match the bits of GroupMask.
  for (int32_t g = 0; g < Cnt; g += 16) {
    const int32_t n = std::min(16, Cnt - g);
    double* o = Out + g;
    for (int32_t i = 0; i < n; ++i) o[i] = 0;
    for (int32_t c = 0; c < Nc; ++c) {
      const double* x = Cols[c] + Off + g;
      for (int32_t i = 0; i < n; ++i) {
        const double d = x[i] - P[c];
        o[i] += d * d;
      }
      // The limit is tested after every fourth column, which keeps the cost of the test small
      // beside the sums. After the last column it is left out, as nothing remains to be saved: 4
      // columns are never tested, 8 columns once, after the fourth.
      if ((c & 3) == 3 && c + 1 < Nc) {
        bool all = true;
        // A partial sum equal to Limit keeps the group going, since GroupMask counts equality as a
        // hit. A NaN keeps it going as well.
        for (int32_t i = 0; i < n && all; ++i) all = o[i] > Limit;
        if (all) {
          // All rows of the group are overwritten, so no partial sum can be taken for a finished
          // distance.
          for (int32_t i = 0; i < n; ++i) o[i] = Inf;
          break;
        }
      }
    }
  }
  Mask = GroupMask(Out, Cnt, Limit);
}

void SqDistBounded2Portable(const double* const* Cols, int32_t Nc, const double* P, const double* Q, int64_t Off,
                            int32_t Cnt, double LimitP, double LimitQ, double* OutP, double* OutQ, uint32_t& MaskP,
                            uint32_t& MaskQ) {
  // Two independent passes, so each point gives up a group on its own. The vector version gives it
  // up only when both points are beyond their limits, and may then leave a finite sum above the
  // limit where this one leaves infinity. The masks and the values at or below the limits agree,
  // and only those should be relied on.
  SqDistBoundedPortable(Cols, Nc, P, Off, Cnt, LimitP, OutP, MaskP);
  SqDistBoundedPortable(Cols, Nc, Q, Off, Cnt, LimitQ, OutQ, MaskQ);
}

#if defined(__x86_64__) || defined(__i386__)
// Takes blocks of 16 rows, then of 4, and leaves the rest to SqDistPortable: 39 rows are 32 + 4 +
// 3. Products and sums stay separate instructions on purpose, because fused ones would round
// differently from the portable loop. It may be called only after the processor has been found to
// have AVX2, which SqDistKernel checks.
__attribute__((target("avx2"))) void SqDistAvx2(const double* const* Cols, int32_t Nc, const double* P, int64_t Off,
                                                int32_t Cnt, double* Out) {
  int32_t i = 0;
  for (; i + 16 <= Cnt; i += 16) {
    // The four accumulators hold different rows, not parts of one sum, so nothing is added across
    // them and the column order of each row is kept.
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
  // The row offset and the output move on together; Cols and P stay as they are, since the offset
  // is applied to the columns inside.
  if (i < Cnt) SqDistPortable(Cols, Nc, P, Off + i, Cnt - i, Out + i);
}

// Four rows at a time, their values held in registers while every centre
// passes (the centres come from Wide, one vector per value).  Up to 8
// columns.
template <int NC>
__attribute__((target("avx2,fma"))) void NearestCentreRegs(const double* const* Cols, const double* Centres,
                                                           const double* Wide, int32_t K, int64_t Off, int32_t Cnt,
                                                           int32_t* Ix, double* Best) {
  // The same start value as in NearestCentrePortable, so rows with NaN or infinite distances end
  // the same way in both.
  const __m256d big = _mm256_set1_pd(std::numeric_limits<double>::max());
  int32_t i = 0;
  for (; i + 4 <= Cnt; i += 4) {
    __m256d x[NC];
#pragma GCC unroll 8
    for (int c = 0; c < NC; ++c) x[c] = _mm256_loadu_pd(Cols[c] + Off + i);
    __m256d best = big, arg = _mm256_setzero_pd();
    // Wide holds 4 * NC doubles per centre, each value of the centre repeated four times. With NC
    // = 3, centre 2 starts at place 24 and its second column at 28. Loading a ready vector
    // replaces a broadcast in the innermost loop.
    const double* w = Wide;
    for (int32_t j = 0; j < K; ++j, w += 4 * NC) {
      __m256d d = _mm256_sub_pd(x[0], _mm256_loadu_pd(w));
      __m256d s = _mm256_mul_pd(d, d);  // fma(d, d, 0): the same bits
#pragma GCC unroll 8
      for (int c = 1; c < NC; ++c) {
        d = _mm256_sub_pd(x[c], _mm256_loadu_pd(w + 4 * c));
        s = _mm256_fmadd_pd(d, d, s);
      }
      // The ordered comparison is false for NaN and for equality, which matches the plain < of the
      // portable loop: the lower centre number wins a tie.
      const __m256d lt = _mm256_cmp_pd(s, best, _CMP_LT_OQ);
      best = _mm256_blendv_pd(best, s, lt);
      // Centre numbers are carried as doubles so that the 64-bit lanes of the comparison mask can
      // select them directly. A double holds each int32_t exactly.
      arg = _mm256_blendv_pd(arg, _mm256_set1_pd(j), lt);
    }
    _mm256_storeu_pd(Best + i, best);
    // The values are whole numbers, so the truncating conversion loses nothing; it packs the four
    // lanes into four 32-bit integers.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Ix + i), _mm256_cvttpd_epi32(arg));
  }
  // The tail reads Centres instead of Wide, so both arrays must describe the same centres, or the
  // last rows would be judged by others.
  if (i < Cnt) NearestCentrePortable(Cols, NC, Centres, Wide, K, Off + i, Cnt - i, Ix + i, Best + i);
}

// Up to 8 columns in registers (above); more: sixteen rows at a time, four
// sums per centre, the best kept by masked blends.
__attribute__((target("avx2,fma"))) void NearestCentreAvx2(const double* const* Cols, int32_t Nc, const double* Centres,
                                                       const double* Wide, int32_t K, int64_t Off, int32_t Cnt,
                                                       int32_t* Ix, double* Best) {
  // Each case passes the column count as a compile-time constant, which lets the inner loops
  // unroll and the row values stay in registers. From 9 columns on the general loop below runs; it
  // does not read Wide.
  switch (Nc) {
    case 1: return NearestCentreRegs<1>(Cols, Centres, Wide, K, Off, Cnt, Ix, Best);
    case 2: return NearestCentreRegs<2>(Cols, Centres, Wide, K, Off, Cnt, Ix, Best);
    case 3: return NearestCentreRegs<3>(Cols, Centres, Wide, K, Off, Cnt, Ix, Best);
    case 4: return NearestCentreRegs<4>(Cols, Centres, Wide, K, Off, Cnt, Ix, Best);
    case 5: return NearestCentreRegs<5>(Cols, Centres, Wide, K, Off, Cnt, Ix, Best);
    case 6: return NearestCentreRegs<6>(Cols, Centres, Wide, K, Off, Cnt, Ix, Best);
    case 7: return NearestCentreRegs<7>(Cols, Centres, Wide, K, Off, Cnt, Ix, Best);
    case 8: return NearestCentreRegs<8>(Cols, Centres, Wide, K, Off, Cnt, Ix, Best);
    default: break;
  }
  int32_t i = 0;
  const __m256d big = _mm256_set1_pd(std::numeric_limits<double>::max());
  for (; i + 16 <= Cnt; i += 16) {
    __m256d b0 = big, b1 = big, b2 = big, b3 = big;
    __m256d x0 = _mm256_setzero_pd(), x1 = x0, x2 = x0, x3 = x0;  // centre numbers as doubles
    // Rows are loaded anew for each centre here, as that many columns would not fit in the
    // registers beside the sums.
    for (int32_t j = 0; j < K; ++j) {
      const double* m = Centres + static_cast<int64_t>(j) * Nc;
      __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
      for (int32_t c = 0; c < Nc; ++c) {
        const double* x = Cols[c] + Off + i;
        const __m256d p = _mm256_broadcast_sd(m + c);
        const __m256d d0 = _mm256_sub_pd(_mm256_loadu_pd(x), p);
        const __m256d d1 = _mm256_sub_pd(_mm256_loadu_pd(x + 4), p);
        const __m256d d2 = _mm256_sub_pd(_mm256_loadu_pd(x + 8), p);
        const __m256d d3 = _mm256_sub_pd(_mm256_loadu_pd(x + 12), p);
        a0 = _mm256_fmadd_pd(d0, d0, a0);
        a1 = _mm256_fmadd_pd(d1, d1, a1);
        a2 = _mm256_fmadd_pd(d2, d2, a2);
        a3 = _mm256_fmadd_pd(d3, d3, a3);
      }
      const __m256d jv = _mm256_set1_pd(j);
      // Each group of four rows has its own mask, which then selects both the distance and the
      // centre number, so the two cannot drift apart.
      __m256d k0 = _mm256_cmp_pd(a0, b0, _CMP_LT_OQ), k1 = _mm256_cmp_pd(a1, b1, _CMP_LT_OQ);
      __m256d k2 = _mm256_cmp_pd(a2, b2, _CMP_LT_OQ), k3 = _mm256_cmp_pd(a3, b3, _CMP_LT_OQ);
      b0 = _mm256_blendv_pd(b0, a0, k0);
      b1 = _mm256_blendv_pd(b1, a1, k1);
      b2 = _mm256_blendv_pd(b2, a2, k2);
      b3 = _mm256_blendv_pd(b3, a3, k3);
      x0 = _mm256_blendv_pd(x0, jv, k0);
      x1 = _mm256_blendv_pd(x1, jv, k1);
      x2 = _mm256_blendv_pd(x2, jv, k2);
      x3 = _mm256_blendv_pd(x3, jv, k3);
    }
    _mm256_storeu_pd(Best + i, b0);
    _mm256_storeu_pd(Best + i + 4, b1);
    _mm256_storeu_pd(Best + i + 8, b2);
    _mm256_storeu_pd(Best + i + 12, b3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Ix + i), _mm256_cvttpd_epi32(x0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Ix + i + 4), _mm256_cvttpd_epi32(x1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Ix + i + 8), _mm256_cvttpd_epi32(x2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Ix + i + 12), _mm256_cvttpd_epi32(x3));
  }
  if (i < Cnt) NearestCentrePortable(Cols, Nc, Centres, Wide, K, Off + i, Cnt - i, Ix + i, Best + i);
}

// Four rows at a time: four columns of them loaded and transposed into four
// row pieces, each added to its centre's sums; every sum still runs in row
// order, as on the portable path.
__attribute__((target("avx2"))) void CentreSumAvx2(const double* const* Cols, int32_t Nc, const int32_t* Ix,
                                                   int32_t Cnt, double* Sums, int32_t Stride, int32_t* Sizes) {
  int32_t i = 0;
  for (; i + 4 <= Cnt; i += 4) {
    // Several of the four rows may belong to one cluster, in which case these pointers are equal.
    double* m[4];
    for (int32_t u = 0; u < 4; ++u) {
      const int32_t j = Ix[i + u] - 1;
      ++Sizes[j];
      m[u] = Sums + static_cast<int64_t>(j) * Stride;
    }
    // Whole vectors are written even when Nc is no multiple of 4, so each centre needs room for Nc
    // rounded up: 5 columns touch 8 places. Stride and the end of Sums must allow for that; the
    // surplus places only have zero added.
    for (int32_t c = 0; c < Nc; c += 4) {
      const __m256d zero = _mm256_setzero_pd();
      const __m256d v0 = _mm256_loadu_pd(Cols[c] + i);
      // Cols has no entry beyond Nc - 1, so a missing column is replaced by zeros before its
      // pointer would be read.
      const __m256d v1 = c + 1 < Nc ? _mm256_loadu_pd(Cols[c + 1] + i) : zero;
      const __m256d v2 = c + 2 < Nc ? _mm256_loadu_pd(Cols[c + 2] + i) : zero;
      const __m256d v3 = c + 3 < Nc ? _mm256_loadu_pd(Cols[c + 3] + i) : zero;
      // rows i..i+3 as vectors of the columns c..c+3
      const __m256d t0 = _mm256_unpacklo_pd(v0, v1), t1 = _mm256_unpackhi_pd(v0, v1);
      // The unpacking pairs up columns within each 128-bit half: t0 holds rows i and i + 2 of
      // columns c and c + 1, t2 the same rows of the next two. Joining the low halves (0x20) gives
      // row i, the high halves (0x31) row i + 2; t1 and t3 give i + 1 and i + 3 likewise.
      const __m256d t2 = _mm256_unpacklo_pd(v2, v3), t3 = _mm256_unpackhi_pd(v2, v3);
      const __m256d r0 = _mm256_permute2f128_pd(t0, t2, 0x20), r1 = _mm256_permute2f128_pd(t1, t3, 0x20);
      const __m256d r2 = _mm256_permute2f128_pd(t0, t2, 0x31), r3 = _mm256_permute2f128_pd(t1, t3, 0x31);
      // Each load, addition and store must finish before the next row's load. If rows i and i + 1
      // share a cluster, the second has to see the sum the first has just stored; loading all four
      // sums beforehand would lose additions.
      _mm256_storeu_pd(m[0] + c, _mm256_add_pd(_mm256_loadu_pd(m[0] + c), r0));
      _mm256_storeu_pd(m[1] + c, _mm256_add_pd(_mm256_loadu_pd(m[1] + c), r1));
      _mm256_storeu_pd(m[2] + c, _mm256_add_pd(_mm256_loadu_pd(m[2] + c), r2));
      _mm256_storeu_pd(m[3] + c, _mm256_add_pd(_mm256_loadu_pd(m[3] + c), r3));
    }
  }
  // CentreSumPortable takes no row offset, so the tail works on a copy of the column pointers
  // moved on by i; the caller's array stays unchanged.
  if (i < Cnt) {
    std::vector<const double*> tail(Cols, Cols + Nc);
    for (const double*& t : tail) t += i;
    CentreSumPortable(tail.data(), Nc, Ix + i, Cnt - i, Sums, Stride, Sizes);
  }
}

// Gives the same sums, infinities and mask as SqDistBoundedPortable, since it tests the same
// groups of 16 after the same columns. Its limit of 512 rows per call holds here too.
__attribute__((target("avx2"))) void SqDistBoundedAvx2(const double* const* Cols, int32_t Nc, const double* P,
                                                       int64_t Off, int32_t Cnt, double Limit, double* Out,
                                                       uint32_t& Mask) {
  uint32_t mask = 0;
  const __m256d lim = _mm256_set1_pd(Limit);
  const __m256d inf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  int32_t i = 0;
  for (; i + 16 <= Cnt; i += 16) {
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    bool out = false;
    for (int32_t c = 0; c < Nc; ++c) {
      const double* x = Cols[c] + Off + i;
      // Sixteen columns are more streams than the hardware follows well:
      // each is asked for half a kilobyte ahead (a prefetch never faults).
      _mm_prefetch(reinterpret_cast<const char*>(x + 64), _MM_HINT_T0);
      const __m256d p = _mm256_broadcast_sd(P + c);
      const __m256d d0 = _mm256_sub_pd(_mm256_loadu_pd(x), p);
      const __m256d d1 = _mm256_sub_pd(_mm256_loadu_pd(x + 4), p);
      const __m256d d2 = _mm256_sub_pd(_mm256_loadu_pd(x + 8), p);
      const __m256d d3 = _mm256_sub_pd(_mm256_loadu_pd(x + 12), p);
      a0 = _mm256_add_pd(a0, _mm256_mul_pd(d0, d0));
      a1 = _mm256_add_pd(a1, _mm256_mul_pd(d1, d1));
      a2 = _mm256_add_pd(a2, _mm256_mul_pd(d2, d2));
      a3 = _mm256_add_pd(a3, _mm256_mul_pd(d3, d3));
      if ((c & 3) == 3 && c + 1 < Nc) {
        const __m256d m = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(a0, lim, _CMP_GT_OQ), _mm256_cmp_pd(a1, lim, _CMP_GT_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(a2, lim, _CMP_GT_OQ), _mm256_cmp_pd(a3, lim, _CMP_GT_OQ)));
        // The sign bits of the combined comparison are gathered into four bits; 0xF means that all
        // 16 rows are beyond Limit, as each lane joins four of them.
        if (_mm256_movemask_pd(m) == 0xF) {
          out = true;
          break;
        }
      }
    }
    if (out) {
      // The group's mask bit stays clear on this path, so a caller can skip these rows without
      // reading them.
      a0 = a1 = a2 = a3 = inf;
    } else {
      // Tested on its own instead of being taken as the opposite of the test above: a NaN is
      // neither above nor at or below Limit, and a group of nothing but NaN must not set its bit.
      const __m256d le = _mm256_or_pd(
          _mm256_or_pd(_mm256_cmp_pd(a0, lim, _CMP_LE_OQ), _mm256_cmp_pd(a1, lim, _CMP_LE_OQ)),
          _mm256_or_pd(_mm256_cmp_pd(a2, lim, _CMP_LE_OQ), _mm256_cmp_pd(a3, lim, _CMP_LE_OQ)));
      if (_mm256_movemask_pd(le)) mask |= uint32_t{1} << (i >> 4);
    }
    _mm256_storeu_pd(Out + i, a0);
    _mm256_storeu_pd(Out + i + 4, a1);
    _mm256_storeu_pd(Out + i + 8, a2);
    _mm256_storeu_pd(Out + i + 12, a3);
  }
  if (i < Cnt) {
    uint32_t tail = 0;
    SqDistBoundedPortable(Cols, Nc, P, Off + i, Cnt - i, Limit, Out + i, tail);
    // The tail call numbers its groups from 0, so its bit is shifted behind those already done.
    // With 40 rows, two blocks bring i to 32, and bit 0 of the last 8 rows becomes bit 2.
    mask |= tail << (i >> 4);
  }
  Mask = mask;
}

// Sixteen rows, two points: every load of the rows serves both points, which
// halves the traffic from the cache that bounds the one-point kernel.
__attribute__((target("avx2"))) void SqDistBounded2Avx2(const double* const* Cols, int32_t Nc, const double* P,
                                                        const double* Q, int64_t Off, int32_t Cnt, double LimitP,
                                                        double LimitQ, double* OutP, double* OutQ, uint32_t& MaskP,
                                                        uint32_t& MaskQ) {
  uint32_t maskP = 0, maskQ = 0;
  const __m256d limP = _mm256_set1_pd(LimitP), limQ = _mm256_set1_pd(LimitQ);
  const __m256d inf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  int32_t i = 0;
  for (; i + 16 <= Cnt; i += 16) {
    // The a sums belong to P and the b sums to Q, four rows in each.
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    bool out = false;
    for (int32_t c = 0; c < Nc; ++c) {
      const double* x = Cols[c] + Off + i;
      const __m256d p = _mm256_broadcast_sd(P + c), q = _mm256_broadcast_sd(Q + c);
      __m256d v = _mm256_loadu_pd(x), d = _mm256_sub_pd(v, p), e = _mm256_sub_pd(v, q);
      a0 = _mm256_add_pd(a0, _mm256_mul_pd(d, d));
      b0 = _mm256_add_pd(b0, _mm256_mul_pd(e, e));
      // The comma operators run from left to right, so v holds the new rows before d and e are
      // formed from it.
      v = _mm256_loadu_pd(x + 4), d = _mm256_sub_pd(v, p), e = _mm256_sub_pd(v, q);
      a1 = _mm256_add_pd(a1, _mm256_mul_pd(d, d));
      b1 = _mm256_add_pd(b1, _mm256_mul_pd(e, e));
      v = _mm256_loadu_pd(x + 8), d = _mm256_sub_pd(v, p), e = _mm256_sub_pd(v, q);
      a2 = _mm256_add_pd(a2, _mm256_mul_pd(d, d));
      b2 = _mm256_add_pd(b2, _mm256_mul_pd(e, e));
      v = _mm256_loadu_pd(x + 12), d = _mm256_sub_pd(v, p), e = _mm256_sub_pd(v, q);
      a3 = _mm256_add_pd(a3, _mm256_mul_pd(d, d));
      b3 = _mm256_add_pd(b3, _mm256_mul_pd(e, e));
      if ((c & 3) == 3 && c + 1 < Nc) {
        const __m256d ma = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(a0, limP, _CMP_GT_OQ), _mm256_cmp_pd(a1, limP, _CMP_GT_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(a2, limP, _CMP_GT_OQ), _mm256_cmp_pd(a3, limP, _CMP_GT_OQ)));
        const __m256d mb = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(b0, limQ, _CMP_GT_OQ), _mm256_cmp_pd(b1, limQ, _CMP_GT_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(b2, limQ, _CMP_GT_OQ), _mm256_cmp_pd(b3, limQ, _CMP_GT_OQ)));
        // The group is given up only when all 16 rows are beyond the limit for both points. If a
        // single row is still within reach of Q, the sums for P are completed too, although P
        // alone would have stopped.
        if (_mm256_movemask_pd(_mm256_and_pd(ma, mb)) == 0xF) {
          out = true;
          break;
        }
      }
    }
    if (out) {
      a0 = a1 = a2 = a3 = b0 = b1 = b2 = b3 = inf;
    } else {
      const __m256d la = _mm256_or_pd(
          _mm256_or_pd(_mm256_cmp_pd(a0, limP, _CMP_LE_OQ), _mm256_cmp_pd(a1, limP, _CMP_LE_OQ)),
          _mm256_or_pd(_mm256_cmp_pd(a2, limP, _CMP_LE_OQ), _mm256_cmp_pd(a3, limP, _CMP_LE_OQ)));
      const __m256d lb = _mm256_or_pd(
          _mm256_or_pd(_mm256_cmp_pd(b0, limQ, _CMP_LE_OQ), _mm256_cmp_pd(b1, limQ, _CMP_LE_OQ)),
          _mm256_or_pd(_mm256_cmp_pd(b2, limQ, _CMP_LE_OQ), _mm256_cmp_pd(b3, limQ, _CMP_LE_OQ)));
      // The points get separate bits, so a group may count for one of them and not for the other.
      if (_mm256_movemask_pd(la)) maskP |= uint32_t{1} << (i >> 4);
      if (_mm256_movemask_pd(lb)) maskQ |= uint32_t{1} << (i >> 4);
    }
    _mm256_storeu_pd(OutP + i, a0);
    _mm256_storeu_pd(OutP + i + 4, a1);
    _mm256_storeu_pd(OutP + i + 8, a2);
    _mm256_storeu_pd(OutP + i + 12, a3);
    _mm256_storeu_pd(OutQ + i, b0);
    _mm256_storeu_pd(OutQ + i + 4, b1);
    _mm256_storeu_pd(OutQ + i + 8, b2);
    _mm256_storeu_pd(OutQ + i + 12, b3);
  }
  if (i < Cnt) {
    uint32_t tailP = 0, tailQ = 0;
    // The tail is below 16 rows and so fills one group; both of its masks start at bit 0 and need
    // the same shift.
    SqDistBounded2Portable(Cols, Nc, P, Q, Off + i, Cnt - i, LimitP, LimitQ, OutP + i, OutQ + i, tailP, tailQ);
    maskP |= tailP << (i >> 4);
    maskQ |= tailQ << (i >> 4);
  }
  MaskP = maskP;
  MaskQ = maskQ;
}
#endif

}  // namespace

// The choice is made at run time, so one build runs on processors with and without AVX2. A caller
// in a loop can fetch the pointer once and keep it, as EuclideanDistances does with SqDistKernel.
TSqDistBounded2Fn SqDistBounded2Kernel() {
#if defined(__x86_64__) || defined(__i386__)
  if (UseCpuFeature(TCpuFeature::AVX2)) return SqDistBounded2Avx2;
#endif
  return SqDistBounded2Portable;
}

TSqDistFn SqDistKernel() {
#if defined(__x86_64__) || defined(__i386__)
  if (UseCpuFeature(TCpuFeature::AVX2)) return SqDistAvx2;
#endif
  return SqDistPortable;
}

TSqDistBoundedFn SqDistBoundedKernel() {
#if defined(__x86_64__) || defined(__i386__)
  if (UseCpuFeature(TCpuFeature::AVX2)) return SqDistBoundedAvx2;
#endif
  return SqDistBoundedPortable;
}

// Both versions add the rows of a cluster in the same order, but the vector one also writes the
// padding up to a multiple of 4 columns. Callers must provide that room whichever is returned.
TCentreSumFn CentreSumKernel() {
#if defined(__x86_64__) || defined(__i386__)
  if (UseCpuFeature(TCpuFeature::AVX2)) return CentreSumAvx2;
#endif
  return CentreSumPortable;
}

TNearestCentreFn NearestCentreKernel() {
#if defined(__x86_64__) || defined(__i386__)
  // FMA is asked for separately because the vector code uses fused instructions. With AVX2 alone
  // the portable loop runs, and its std::fma rounds the same way.
  if (UseCpuFeature(TCpuFeature::AVX2) && UseCpuFeature(TCpuFeature::FMA)) return NearestCentreAvx2;
#endif
  return NearestCentrePortable;
}

}  // namespace qel::detail
