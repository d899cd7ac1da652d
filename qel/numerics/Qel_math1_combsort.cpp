// The comb sort of plain arrays.
//
// A pass with gap g compares the pairs (i, i + g) for rising i and exchanges
// those out of order.  Seen as a matrix with g columns, a pass is one bubble
// step down every column: the larger value of each pair travels on.  The
// kernels below walk the columns with the travelling values held in registers,
// so that every element is loaded and stored once per pass, and they produce
// exactly the array of the pair-by-pair pass: min and max of the vector units
// pick their second operand on equality and NaN, which is the "no exchange" of
// the rule.
//
// Only the passes with gap 1 decide when the sort ends.  Such a pass exchanges
// something exactly when some neighbours are out of order, and otherwise
// changes nothing, so a vector check decides whether to run it; the pass count
// and every intermediate array stay those of the rule.  Without a progress
// callback nothing outside can look at the array during the sort: an array
// that is already ordered (no pass would exchange anything) only counts its
// passes, and the passes with small gaps run together through the cache.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include <immintrin.h>

#include "qel/numerics/Qel_math1.h"
#include "qel/platform/Cpu.h"

namespace qel::math1 {

namespace {

size_t NextGap(size_t gap) {
  const auto g = static_cast<size_t>(static_cast<Extended>(gap) / 1.3L);
  return g < 1 ? 1 : g;
}

// Scalar picks with the semantics of the vector units' min and max: the second
// operand unless the first is strictly smaller (greater).
template <typename T>
inline T PickLo(T a, T b) {
  return a < b ? a : b;
}
template <typename T>
inline T PickHi(T a, T b) {
  return a > b ? a : b;
}

// For a pair (x earlier, y later) the new earlier value is P(y, x) and the new
// later value Q(x, y); ascending sorts take P = Lo and Q = Hi.
template <bool Asc, typename T>
inline T PickP(T a, T b) {
  if constexpr (Asc) return PickLo(a, b);
  else return PickHi(a, b);
}
template <bool Asc, typename T>
inline T PickQ(T a, T b) {
  if constexpr (Asc) return PickHi(a, b);
  else return PickLo(a, b);
}

// The pairs (i, i + g) for i in [b, e), in order.
template <bool Asc, typename T>
void GapPairsPlain(T* a, size_t b, size_t e, size_t g) {
  for (size_t i = b; i < e; ++i) {
    const T x = a[i], y = a[i + g];
    a[i] = PickP<Asc>(y, x);
    a[i + g] = PickQ<Asc>(x, y);
  }
}

template <typename T, bool Asc>
void GapRowsPlain(T* a, size_t g, size_t r0, size_t r1) {
  GapPairsPlain<Asc>(a, r0 * g, r1 * g, g);
}

template <typename T, bool Asc>
void GapTailPlain(T* a, size_t n, size_t g) {
  const size_t rows = n / g;
  GapPairsPlain<Asc>(a, (rows - 1) * g, n - g, g);
}

// A pass with gap g >= 2 is its full rows (all but the last one as first
// elements) and then its tail; see GapRows and GapTail.
template <typename T, auto Rows, auto Tail>
void GapPass(T* a, size_t n, size_t g) {
  Rows(a, g, 0, n / g - 1);
  Tail(a, n, g);
}

// Passes with small gaps run together, each a little behind the one before:
// pass k may take the pairs whose elements the pass before has left for good,
// so every element sees the passes in order and each pair sees exactly the
// values of the pass-by-pass sort.  The elements between the first and the
// last pass stay in the cache instead of being read from memory once a pass.
// Their progress steps come in order, when each pass ends.
template <typename T, auto Rows, auto Tail>
void GapPassesTogether(T* a, size_t n, const size_t* gaps, size_t count) {
  struct Pass {
    size_t g, lastRow, done;  // rows 0..lastRow-1 have first elements; done of them so far
    bool finished;
  };
  std::vector<Pass> p(count);
  for (size_t k = 0; k < count; ++k) p[k] = {gaps[k], n / gaps[k] - 1, 0, false};
  const size_t chunk = std::max<size_t>(1, (4096 * 8 / sizeof(T)) / gaps[0]);
  while (!p[count - 1].finished) {
    for (size_t k = 0; k < count; ++k) {
      Pass& q = p[k];
      if (q.finished) continue;
      const bool prevFinished = k == 0 || p[k - 1].finished;
      size_t target;
      if (k == 0) {
        target = std::min(q.done + chunk, q.lastRow);
      } else if (prevFinished) {
        target = q.lastRow;
      } else {
        // the elements below final are done for the pass before
        const size_t final = p[k - 1].done * p[k - 1].g;
        target = std::min(final / q.g >= 1 ? final / q.g - 1 : 0, q.lastRow);
      }
      if (target > q.done) {
        Rows(a, q.g, q.done, target);
        q.done = target;
      }
      if (prevFinished && q.done == q.lastRow) {
        Tail(a, n, q.g);
        q.finished = true;
        ReportProgress();
      }
    }
  }
}

// Whether some neighbours are out of order: strictly (a gap-1 pass will
// exchange them) or, with Loose, also when not comparable (NaN), which tells
// whether the array is ordered without NaNs.
template <bool Asc, bool Loose, typename T>
bool AnyViolationPlain(const T* a, size_t n) {
  for (size_t i = 0; i + 1 < n; ++i) {
    const T x = a[i], y = a[i + 1];
    if (Loose ? !(Asc ? x <= y : x >= y) : (Asc ? x > y : x < y)) return true;
  }
  return false;
}

// One pass with gap 1: the larger value travels on while the others move one
// place towards the start.
template <bool Asc, typename T>
void GapOnePass(T* a, size_t n) {
  T cur = a[0];
  for (size_t i = 0; i + 1 < n; ++i) {
    const T y = a[i + 1];
    if (Asc ? cur > y : cur < y) {
      a[i] = y;
    } else {
      a[i] = cur;
      cur = y;
    }
  }
  a[n - 1] = cur;
}

// ---- vector kernels -------------------------------------------------------------------
// Everything in this region is compiled for AVX2 (function by function, so
// that nothing else of this file needs it) and runs only where the processor
// has it.

#define QEL_AVX2 __attribute__((target("avx2")))

namespace avx2 {

template <typename T>
struct ScalarOps {
  using V = T;
  static constexpr size_t W = 1;
  QEL_AVX2 static V Load(const T* p) { return *p; }
  QEL_AVX2 static void Store(T* p, V v) { *p = v; }
  QEL_AVX2 static V Lo(V a, V b) { return PickLo(a, b); }
  QEL_AVX2 static V Hi(V a, V b) { return PickHi(a, b); }
};

struct D4 {
  using V = __m256d;
  static constexpr size_t W = 4;
  QEL_AVX2 static V Load(const double* p) { return _mm256_loadu_pd(p); }
  QEL_AVX2 static void Store(double* p, V v) { _mm256_storeu_pd(p, v); }
  QEL_AVX2 static V Lo(V a, V b) { return _mm256_min_pd(a, b); }
  QEL_AVX2 static V Hi(V a, V b) { return _mm256_max_pd(a, b); }
  QEL_AVX2 static V Zero() { return _mm256_setzero_pd(); }
  QEL_AVX2 static V Gt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
  QEL_AVX2 static V NotLe(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_NLE_UQ); }
  QEL_AVX2 static V Or(V a, V b) { return _mm256_or_pd(a, b); }
  QEL_AVX2 static bool Any(V m) { return !_mm256_testz_pd(m, m); }
  QEL_AVX2 static V Unord(V a) { return _mm256_cmp_pd(a, a, _CMP_UNORD_Q); }
  QEL_AVX2 static V Set1(double x) { return _mm256_set1_pd(x); }
  // The lanes moved up by one (two, four) places, the freed lanes taken from f.
  QEL_AVX2 static V Up1(V v, V f) { return _mm256_blend_pd(_mm256_permute4x64_pd(v, 0x90), f, 0x1); }
  QEL_AVX2 static V Up2(V v, V f) { return _mm256_blend_pd(_mm256_permute4x64_pd(v, 0x40), f, 0x3); }
  QEL_AVX2 static V Up4(V v, V) { return v; }
  QEL_AVX2 static V LastToAll(V v) { return _mm256_permute4x64_pd(v, 0xFF); }
  QEL_AVX2 static double Last(V v) { return _mm256_cvtsd_f64(LastToAll(v)); }
};
struct D2 {
  using V = __m128d;
  static constexpr size_t W = 2;
  QEL_AVX2 static V Load(const double* p) { return _mm_loadu_pd(p); }
  QEL_AVX2 static void Store(double* p, V v) { _mm_storeu_pd(p, v); }
  QEL_AVX2 static V Lo(V a, V b) { return _mm_min_pd(a, b); }
  QEL_AVX2 static V Hi(V a, V b) { return _mm_max_pd(a, b); }
};
struct F8 {
  using V = __m256;
  static constexpr size_t W = 8;
  QEL_AVX2 static V Load(const float* p) { return _mm256_loadu_ps(p); }
  QEL_AVX2 static void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
  QEL_AVX2 static V Lo(V a, V b) { return _mm256_min_ps(a, b); }
  QEL_AVX2 static V Hi(V a, V b) { return _mm256_max_ps(a, b); }
  QEL_AVX2 static V Zero() { return _mm256_setzero_ps(); }
  QEL_AVX2 static V Gt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  QEL_AVX2 static V NotLe(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_NLE_UQ); }
  QEL_AVX2 static V Or(V a, V b) { return _mm256_or_ps(a, b); }
  QEL_AVX2 static bool Any(V m) { return !_mm256_testz_ps(m, m); }
  QEL_AVX2 static V Unord(V a) { return _mm256_cmp_ps(a, a, _CMP_UNORD_Q); }
  QEL_AVX2 static V Set1(float x) { return _mm256_set1_ps(x); }
  QEL_AVX2 static V Up1(V v, V f) { return _mm256_blend_ps(_mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)), f, 0x01); }
  QEL_AVX2 static V Up2(V v, V f) { return _mm256_blend_ps(_mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5)), f, 0x03); }
  QEL_AVX2 static V Up4(V v, V f) { return _mm256_blend_ps(_mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 3)), f, 0x0F); }
  QEL_AVX2 static V LastToAll(V v) { return _mm256_permutevar8x32_ps(v, _mm256_set1_epi32(7)); }
  QEL_AVX2 static float Last(V v) { return _mm256_cvtss_f32(LastToAll(v)); }
};
struct F4 {
  using V = __m128;
  static constexpr size_t W = 4;
  QEL_AVX2 static V Load(const float* p) { return _mm_loadu_ps(p); }
  QEL_AVX2 static void Store(float* p, V v) { _mm_storeu_ps(p, v); }
  QEL_AVX2 static V Lo(V a, V b) { return _mm_min_ps(a, b); }
  QEL_AVX2 static V Hi(V a, V b) { return _mm_max_ps(a, b); }
};
struct I8 {
  using V = __m256i;
  static constexpr size_t W = 8;
  QEL_AVX2 static V Load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  QEL_AVX2 static void Store(int32_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  QEL_AVX2 static V Lo(V a, V b) { return _mm256_min_epi32(a, b); }
  QEL_AVX2 static V Hi(V a, V b) { return _mm256_max_epi32(a, b); }
  QEL_AVX2 static V Zero() { return _mm256_setzero_si256(); }
  QEL_AVX2 static V Gt(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
  QEL_AVX2 static V NotLe(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
  QEL_AVX2 static V Or(V a, V b) { return _mm256_or_si256(a, b); }
  QEL_AVX2 static bool Any(V m) { return !_mm256_testz_si256(m, m); }
  QEL_AVX2 static V Set1(int32_t x) { return _mm256_set1_epi32(x); }
  QEL_AVX2 static V Up1(V v, V f) { return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)), f, 0x01); }
  QEL_AVX2 static V Up2(V v, V f) { return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5)), f, 0x03); }
  QEL_AVX2 static V Up4(V v, V f) { return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 3)), f, 0x0F); }
  QEL_AVX2 static V LastToAll(V v) { return _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(7)); }
  QEL_AVX2 static int32_t Last(V v) { return _mm256_cvtsi256_si32(LastToAll(v)); }
};
struct I4 {
  using V = __m128i;
  static constexpr size_t W = 4;
  QEL_AVX2 static V Load(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  QEL_AVX2 static void Store(int32_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  QEL_AVX2 static V Lo(V a, V b) { return _mm_min_epi32(a, b); }
  QEL_AVX2 static V Hi(V a, V b) { return _mm_max_epi32(a, b); }
};

template <typename T> struct Ops;
template <> struct Ops<double> { using Wide = D4; using Half = D2; };
template <> struct Ops<float> { using Wide = F8; using Half = F4; };
template <> struct Ops<int32_t> { using Wide = I8; using Half = I4; };

template <class O, bool Asc>
QEL_AVX2 inline typename O::V P(typename O::V a, typename O::V b) {
  if constexpr (Asc) return O::Lo(a, b);
  else return O::Hi(a, b);
}
template <class O, bool Asc>
QEL_AVX2 inline typename O::V Q(typename O::V a, typename O::V b) {
  if constexpr (Asc) return O::Hi(a, b);
  else return O::Lo(a, b);
}

// The pairs (i, i + g) for i in [b, e); g >= O::W keeps one vector's pairs apart.
template <class O, bool Asc, typename T>
QEL_AVX2 inline void Straight(T* a, size_t b, size_t e, size_t g) {
  size_t i = b;
  for (; i + O::W <= e; i += O::W) {
    const auto x = O::Load(a + i), y = O::Load(a + i + g);
    O::Store(a + i, P<O, Asc>(y, x));
    O::Store(a + i + g, Q<O, Asc>(x, y));
  }
  using S = ScalarOps<T>;
  for (; i < e; ++i) {
    const T x = a[i], y = a[i + g];
    a[i] = P<S, Asc>(y, x);
    a[i + g] = Q<S, Asc>(x, y);
  }
}

// One bubble step down a group of columns over `rows` rows of length g, the
// columns starting at a + off[v].  The vectors may overlap: overlapping lanes
// see the same values and store the same results.
template <class O, bool Asc, size_t N, typename T>
QEL_AVX2 inline void Walk(T* a, size_t g, size_t rows, const size_t (&off)[N]) {
  typename O::V cur[N];
#pragma GCC unroll 16
  for (size_t v = 0; v < N; ++v) cur[v] = O::Load(a + off[v]);
  T* p = a;
  for (size_t k = 1; k < rows; ++k) {
    T* q = p + g;
#pragma GCC unroll 16
    for (size_t v = 0; v < N; ++v) {
      const auto y = O::Load(q + off[v]);
      O::Store(p + off[v], P<O, Asc>(y, cur[v]));
      cur[v] = Q<O, Asc>(cur[v], y);
    }
    p = q;
  }
#pragma GCC unroll 16
  for (size_t v = 0; v < N; ++v) O::Store(p + off[v], cur[v]);
}

// Columns [0, w) (w >= O::W) walked in N vectors of O, the last one
// overlapping its neighbour when w is not a multiple of the width.
template <class O, bool Asc, size_t N, typename T>
QEL_AVX2 inline void WalkN(T* a, size_t w, size_t g, size_t rows) {
  size_t off[N];
  for (size_t v = 0; v < N; ++v) off[v] = v * O::W;
  off[N - 1] = w - O::W;
  Walk<O, Asc, N>(a, g, rows, off);
}

// The same with N = ceil(w / O::W) <= MaxN.
template <class O, bool Asc, size_t MaxN, typename T>
QEL_AVX2 inline void WalkColumns(T* a, size_t w, size_t g, size_t rows) {
  switch ((w + O::W - 1) / O::W) {
    case 1: WalkN<O, Asc, 1>(a, w, g, rows); break;
    case 2: if constexpr (MaxN >= 2) WalkN<O, Asc, 2>(a, w, g, rows); break;
    case 3: if constexpr (MaxN >= 3) WalkN<O, Asc, 3>(a, w, g, rows); break;
    case 4: if constexpr (MaxN >= 4) WalkN<O, Asc, 4>(a, w, g, rows); break;
    case 5: if constexpr (MaxN >= 5) WalkN<O, Asc, 5>(a, w, g, rows); break;
    case 6: if constexpr (MaxN >= 6) WalkN<O, Asc, 6>(a, w, g, rows); break;
    case 7: if constexpr (MaxN >= 7) WalkN<O, Asc, 7>(a, w, g, rows); break;
    case 8: if constexpr (MaxN >= 8) WalkN<O, Asc, 8>(a, w, g, rows); break;
    case 9: if constexpr (MaxN >= 9) WalkN<O, Asc, 9>(a, w, g, rows); break;
    default: break;
  }
}

constexpr size_t BandElements = 16384;

// The pairs of a pass with gap g >= 2 whose first element lies in the full
// rows r0..r1-1 of g elements (r1 <= n / g - 1, so their partners lie in full
// rows too).
template <typename T, bool Asc>
QEL_AVX2 void GapRows(T* a, size_t g, size_t r0, size_t r1) {
  using Wide = typename Ops<T>::Wide;
  using Half = typename Ops<T>::Half;
  using S = ScalarOps<T>;
  constexpr size_t W = Wide::W;
  // Bands of rows small enough to stay in the cache while their columns are
  // walked; consecutive bands share their boundary row.
  const size_t band = g >= BandElements / 8 ? 8 : BandElements / g;
  for (size_t k0 = r0; k0 < r1; k0 += band) {
    T* b = a + k0 * g;
    const size_t r = (r1 - k0 < band ? r1 - k0 : band) + 1;
    size_t c = 0;
    for (; g - c >= 9 * W; c += 8 * W) {
      static constexpr size_t off[8] = {0, W, 2 * W, 3 * W, 4 * W, 5 * W, 6 * W, 7 * W};
      Walk<Wide, Asc, 8>(b + c, g, r, off);
    }
    const size_t w = g - c;
    if (w >= W) WalkColumns<Wide, Asc, 9>(b + c, w, g, r);
    else if (w >= Half::W) WalkColumns<Half, Asc, 2>(b + c, w, g, r);
    else WalkColumns<S, Asc, Half::W - 1>(b + c, w, g, r);
  }
}

// The last pairs of the pass: those whose partner lies in the partial row
// after the full ones (all pairs when there is a single full row).
template <typename T, bool Asc>
QEL_AVX2 void GapTail(T* a, size_t n, size_t g) {
  using Wide = typename Ops<T>::Wide;
  using Half = typename Ops<T>::Half;
  using S = ScalarOps<T>;
  const size_t rows = n / g, start = (rows - 1) * g, end = rows < 2 ? n - g : start + (n - rows * g);
  if (g >= Wide::W) Straight<Wide, Asc>(a, start, end, g);
  else if (g >= Half::W) Straight<Half, Asc>(a, start, end, g);
  else Straight<S, Asc>(a, start, end, g);
}

template <typename T, bool Asc, bool Loose>
QEL_AVX2 bool AnyViolation(const T* a, size_t n) {
  using O = typename Ops<T>::Wide;
  const size_t last = n - 1;  // the pairs (i, i + 1) for i < last
  size_t i = 0;
  while (i + O::W <= last) {
    const size_t stop = last - i > 64 * O::W ? i + 64 * O::W : last;
    auto acc = O::Zero();
    for (; i + O::W <= stop; i += O::W) {
      const auto x = O::Load(a + i), y = O::Load(a + i + 1);
      acc = O::Or(acc, Loose ? (Asc ? O::NotLe(x, y) : O::NotLe(y, x)) : (Asc ? O::Gt(x, y) : O::Gt(y, x)));
    }
    if (O::Any(acc)) return true;
  }
  return AnyViolationPlain<Asc, Loose>(a + i, n - i);
}

template <typename T>
QEL_AVX2 bool HasNaN(const T* a, size_t n) {
  using O = typename Ops<T>::Wide;
  size_t i = 0;
  auto acc = O::Zero();
  for (; i + O::W <= n; i += O::W) acc = O::Or(acc, O::Unord(O::Load(a + i)));
  bool any = O::Any(acc);
  for (; i < n; ++i) any |= a[i] != a[i];
  return any;
}

// The running pick within one vector; f is the neutral element.
template <class O, bool Asc>
QEL_AVX2 inline typename O::V ScanVec(typename O::V x, typename O::V f) {
  x = Q<O, Asc>(O::Up1(x, f), x);
  x = Q<O, Asc>(O::Up2(x, f), x);
  if constexpr (O::W == 8) x = Q<O, Asc>(O::Up4(x, f), x);
  return x;
}

// The gap-1 pass as a scan, for arrays without NaN.  The value that travels
// to step i is the largest of a[0..i] (the later one among equals, which is
// what "no exchange on equality" leaves travelling), and step i leaves the
// smaller of it and a[i + 1] behind; the running largest value is a prefix
// scan with that associative pick.  Returns whether the pass exchanged
// anything.
template <typename T, bool Asc>
QEL_AVX2 bool GapOneScan(T* a, size_t n) {
  using O = typename Ops<T>::Wide;
  using S = ScalarOps<T>;
  constexpr size_t W = O::W;
  // the neutral element of the pick: a value no element can beat
  using L = std::numeric_limits<T>;
  T neutral;
  if constexpr (L::has_infinity) neutral = Asc ? -L::infinity() : L::infinity();
  else neutral = Asc ? L::lowest() : L::max();
  const auto f = O::Set1(neutral);
  auto carry = f, acc = O::Zero();
  size_t i = 0;
  // two vectors a step: their scans and the link between them do not wait for
  // the carry, which then takes one pick per two vectors
  for (; i + 2 * W < n; i += 2 * W) {
    auto x0 = ScanVec<O, Asc>(O::Load(a + i), f), x1 = ScanVec<O, Asc>(O::Load(a + i + W), f);
    x1 = Q<O, Asc>(O::LastToAll(x0), x1);
    x0 = Q<O, Asc>(carry, x0);
    x1 = Q<O, Asc>(carry, x1);
    const auto y0 = O::Load(a + i + 1), y1 = O::Load(a + i + W + 1);
    acc = O::Or(acc, O::Or(Asc ? O::Gt(x0, y0) : O::Gt(y0, x0), Asc ? O::Gt(x1, y1) : O::Gt(y1, x1)));
    O::Store(a + i, P<O, Asc>(y0, x0));
    O::Store(a + i + W, P<O, Asc>(y1, x1));
    carry = O::LastToAll(x1);
  }
  for (; i + W < n; i += W) {
    const auto x = Q<O, Asc>(carry, ScanVec<O, Asc>(O::Load(a + i), f));
    const auto y = O::Load(a + i + 1);
    acc = O::Or(acc, Asc ? O::Gt(x, y) : O::Gt(y, x));
    O::Store(a + i, P<O, Asc>(y, x));
    carry = O::LastToAll(x);
  }
  bool exchanged = O::Any(acc);
  T cur = i == 0 ? a[0] : Q<S, Asc>(O::Last(carry), a[i]);
  for (; i + 1 < n; ++i) {
    const T y = a[i + 1];
    if (Asc ? cur > y : cur < y) {
      a[i] = y;
      exchanged = true;
    } else {
      a[i] = cur;
      cur = y;
    }
  }
  a[n - 1] = cur;
  return exchanged;
}

}  // namespace avx2

#undef QEL_AVX2

bool HaveAvx2() { return UseCpuFeature(TCpuFeature::AVX2); }

template <typename T, bool Asc>
void Sort(T* a, size_t n) {
  if (n < 2) return;
  const bool avx = HaveAvx2();
  const auto gapPass = avx ? GapPass<T, avx2::GapRows<T, Asc>, avx2::GapTail<T, Asc>>
                           : GapPass<T, GapRowsPlain<T, Asc>, GapTailPlain<T, Asc>>;
  const auto together = avx ? GapPassesTogether<T, avx2::GapRows<T, Asc>, avx2::GapTail<T, Asc>>
                            : GapPassesTogether<T, GapRowsPlain<T, Asc>, GapTailPlain<T, Asc>>;
  const auto anyExchange = avx ? avx2::AnyViolation<T, Asc, false> : AnyViolationPlain<Asc, false, T>;
  const auto anyDisorder = avx ? avx2::AnyViolation<T, Asc, true> : AnyViolationPlain<Asc, true, T>;
  if (!MathFeedBackProc && !anyDisorder(a, n)) {
    for (size_t g = n; g > 1;) {
      g = NextGap(g);
      ReportProgress();
    }
    return;
  }
  // Without a progress callback nobody sees the array between passes, and the
  // passes with gaps up to SmallGap can run together (about 250 KiB between
  // the first and the last of them).
  const size_t smallGap = 3072 * 8 / sizeof(T);
  size_t g = NextGap(n);
  for (; g > 1 && (g > smallGap || MathFeedBackProc || n < 4 * smallGap); g = NextGap(g)) {
    gapPass(a, n, g);
    ReportProgress();
  }
  if (g > 1) {
    std::vector<size_t> gaps;
    for (; g > 1; g = NextGap(g)) gaps.push_back(g);
    together(a, n, gaps.data(), gaps.size());
  }
  // A gap-1 pass exchanges something exactly when some neighbours are out of
  // order; a pass that exchanges nothing changes nothing.
  bool scan = avx;
  if constexpr (std::is_floating_point_v<T>) scan = scan && !avx2::HasNaN(a, n);
  for (;;) {
    bool exchanges;
    if (scan) {
      exchanges = avx2::GapOneScan<T, Asc>(a, n);
    } else {
      exchanges = anyExchange(a, n);
      if (exchanges) GapOnePass<Asc>(a, n);
    }
    ReportProgress();
    if (!exchanges) break;
  }
}

template <typename T>
void SortTyped(std::span<T> data, bool ascending) {
  if (ascending) Sort<T, true>(data.data(), data.size());
  else Sort<T, false>(data.data(), data.size());
}

}  // namespace

void SortArray(std::span<double> Data, bool Ascending) { SortTyped(Data, Ascending); }
void SortArray(std::span<float> Data, bool Ascending) { SortTyped(Data, Ascending); }
void SortArray(std::span<int32_t> Data, bool Ascending) { SortTyped(Data, Ascending); }

void SortArray(void* Data, int32_t Count, TVarKind Kind, bool Ascending) {
  if (!Data || Count < 2) return;
  const auto n = static_cast<size_t>(Count);
  switch (Kind) {
    case rnum:
    case dnum: SortTyped(std::span<double>(static_cast<double*>(Data), n), Ascending); break;
    case snum: SortTyped(std::span<float>(static_cast<float*>(Data), n), Ascending); break;
    case inum:
    case lnum: SortTyped(std::span<int32_t>(static_cast<int32_t*>(Data), n), Ascending); break;
    default: break;
  }
}

}  // namespace qel::math1
