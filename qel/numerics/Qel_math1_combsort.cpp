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
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "qel/core/detail/Entry.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/detail/Math1.h"
#include "qel/numerics/detail/OwnVector.h"

namespace qel::math1 {

namespace {

size_t NextGap(size_t gap) {
  const auto g = static_cast<size_t>(static_cast<Extended>(gap) / 1.3L);
  return g < 1 ? 1 : g;
}

// Scalar picks with the semantics of the vector units' min and max: the second
// operand unless the first is strictly smaller (greater).
template <typename T>
QEL_KERNEL_INLINE T PickLo(T a, T b) {
  return a < b ? a : b;
}
template <typename T>
QEL_KERNEL_INLINE T PickHi(T a, T b) {
  return a > b ? a : b;
}

// For a pair (x earlier, y later) the new earlier value is P(y, x) and the new
// later value Q(x, y); ascending sorts take P = Lo and Q = Hi.
template <bool Asc, typename T>
QEL_KERNEL_INLINE T PickP(T a, T b) {
  if constexpr (Asc) return PickLo(a, b);
  else return PickHi(a, b);
}
template <bool Asc, typename T>
QEL_KERNEL_INLINE T PickQ(T a, T b) {
  if constexpr (Asc) return PickHi(a, b);
  else return PickLo(a, b);
}

// The pairs (i, i + g) for i in [b, e), in order.
template <bool Asc, typename T>
QEL_KERNEL_INLINE void GapPairsPlain(T* a, size_t b, size_t e, size_t g) {
  for (size_t i = b; i < e; ++i) {
    const T x = a[i], y = a[i + g];
    a[i] = PickP<Asc>(y, x);
    a[i + g] = PickQ<Asc>(x, y);
  }
}

template <typename T, bool Asc>
QEL_KERNEL_INLINE void GapRowsPlain(T* a, size_t g, size_t r0, size_t r1) {
  GapPairsPlain<Asc>(a, r0 * g, r1 * g, g);
}

template <typename T, bool Asc>
QEL_KERNEL_INLINE void GapTailPlain(T* a, size_t n, size_t g) {
  const size_t rows = n / g;
  GapPairsPlain<Asc>(a, (rows - 1) * g, n - g, g);
}

// A pass with gap g >= 2 is its full rows (all but the last one as first
// elements) and then its tail; see GapRows and GapTail.
template <typename T, auto Rows, auto Tail>
QEL_KERNEL_INLINE void GapPass(T* a, size_t n, size_t g) {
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
QEL_KERNEL_INLINE void GapPassesTogether(T* a, size_t n, const size_t* gaps, size_t count) {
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
QEL_KERNEL_INLINE bool AnyViolationPlain(const T* a, size_t n) {
  for (size_t i = 0; i + 1 < n; ++i) {
    const T x = a[i], y = a[i + 1];
    if (Loose ? !(Asc ? x <= y : x >= y) : (Asc ? x > y : x < y)) return true;
  }
  return false;
}

// One pass with gap 1: the larger value travels on while the others move one
// place towards the start.
template <bool Asc, typename T>
QEL_KERNEL_INLINE void GapOnePass(T* a, size_t n) {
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
// One template on the vector width (detail/OwnVector.h: W doubles, so W * 8
// / sizeof(T) elements of T), written with the compiler's vector types; the
// entry point takes the widest path the processor has.  Every path does the
// rule's exchanges, so every path leaves the same array.

namespace vec {

// N elements of T (a plain T for N = 1) and the integer vector of the same
// shape (compare results, shuffle indices).
template <typename T, int N>
struct TOps {
  static constexpr size_t W = N;
  using I = std::conditional_t<sizeof(T) == 8, int64_t, int32_t>;
  typedef T V __attribute__((vector_size(sizeof(T) * N)));
  typedef I M __attribute__((vector_size(sizeof(T) * N)));
  QEL_KERNEL_ALWAYS static V Load(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  QEL_KERNEL_ALWAYS static void Store(T* p, const V& v) { std::memcpy(p, &v, sizeof v); }
  // The second operand unless the first is strictly smaller (greater), as
  // PickLo and PickHi.
  QEL_KERNEL_ALWAYS static V Lo(const V& a, const V& b) { return a < b ? a : b; }
  QEL_KERNEL_ALWAYS static V Hi(const V& a, const V& b) { return a > b ? a : b; }
  QEL_KERNEL_ALWAYS static M Zero() { return M{}; }
  QEL_KERNEL_ALWAYS static M Gt(const V& a, const V& b) { return a > b; }
  QEL_KERNEL_ALWAYS static M NotLe(const V& a, const V& b) { return !(a <= b); }
  QEL_KERNEL_ALWAYS static M Or(const M& a, const M& b) { return a | b; }
  QEL_KERNEL_ALWAYS static bool Any(const M& m) {
    I any = 0;
    for (int k = 0; k < N; ++k) any |= m[k];
    return any != 0;
  }
  QEL_KERNEL_ALWAYS static M Unord(const V& a) { return a != a; }
  QEL_KERNEL_ALWAYS static V Set1(T x) { return V{} + x; }
  // The lanes moved up by K places, the freed lanes taken from f.
  // (__builtin_shufflevector, which g++ and clang both know, takes the
  // lanes as constants: a pack of them.)
  template <int K>
  QEL_KERNEL_ALWAYS static V Up(const V& v, const V& f) {
    return UpLanes<K>(v, f, std::make_index_sequence<N>{});
  }
  QEL_KERNEL_ALWAYS static V LastToAll(const V& v) { return LastLanes(v, std::make_index_sequence<N>{}); }
  QEL_KERNEL_ALWAYS static T Last(const V& v) { return v[N - 1]; }

 private:
  template <int K, size_t... J>
  QEL_KERNEL_ALWAYS static V UpLanes(const V& v, const V& f, std::index_sequence<J...>) {
    return __builtin_shufflevector(v, f, (static_cast<int>(J) < K ? N + static_cast<int>(J) : static_cast<int>(J) - K)...);
  }
  template <size_t... J>
  QEL_KERNEL_ALWAYS static V LastLanes(const V& v, std::index_sequence<J...>) {
    return __builtin_shufflevector(v, v, (static_cast<void>(J), N - 1)...);
  }
};
template <typename T>
struct TOps<T, 1> {
  static constexpr size_t W = 1;
  using V = T;
  QEL_KERNEL_ALWAYS static V Load(const T* p) { return *p; }
  QEL_KERNEL_ALWAYS static void Store(T* p, V v) { *p = v; }
  QEL_KERNEL_ALWAYS static V Lo(V a, V b) { return PickLo(a, b); }
  QEL_KERNEL_ALWAYS static V Hi(V a, V b) { return PickHi(a, b); }
};

// The widest vector of T on path W, and its half.
template <typename T, int W>
using Wide = TOps<T, W == 1 ? 1 : W * 8 / static_cast<int>(sizeof(T))>;
template <typename T, int W>
using Half = TOps<T, W == 1 ? 1 : W * 4 / static_cast<int>(sizeof(T))>;

template <class O, bool Asc>
QEL_KERNEL_INLINE typename O::V P(const typename O::V& a, const typename O::V& b) {
  if constexpr (Asc) return O::Lo(a, b);
  else return O::Hi(a, b);
}
template <class O, bool Asc>
QEL_KERNEL_INLINE typename O::V Q(const typename O::V& a, const typename O::V& b) {
  if constexpr (Asc) return O::Hi(a, b);
  else return O::Lo(a, b);
}

// The pairs (i, i + g) for i in [b, e); g >= O::W keeps one vector's pairs apart.
template <class O, bool Asc, typename T>
QEL_KERNEL_INLINE void Straight(T* a, size_t b, size_t e, size_t g) {
  size_t i = b;
  for (; i + O::W <= e; i += O::W) {
    const auto x = O::Load(a + i), y = O::Load(a + i + g);
    O::Store(a + i, P<O, Asc>(y, x));
    O::Store(a + i + g, Q<O, Asc>(x, y));
  }
  GapPairsPlain<Asc>(a, i, e, g);
}

// One bubble step down a group of columns over `rows` rows of length g, the
// columns starting at a + off[v].  The vectors may overlap: overlapping lanes
// see the same values and store the same results.
template <class O, bool Asc, size_t N, typename T>
QEL_KERNEL_INLINE void Walk(T* a, size_t g, size_t rows, const size_t (&off)[N]) {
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
QEL_KERNEL_INLINE void WalkN(T* a, size_t w, size_t g, size_t rows) {
  size_t off[N];
  for (size_t v = 0; v < N; ++v) off[v] = v * O::W;
  off[N - 1] = w - O::W;
  Walk<O, Asc, N>(a, g, rows, off);
}

// The same with N = ceil(w / O::W) <= MaxN.
template <class O, bool Asc, size_t MaxN, typename T>
QEL_KERNEL_INLINE void WalkColumns(T* a, size_t w, size_t g, size_t rows) {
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
template <typename T, bool Asc, int W>
QEL_KERNEL_INLINE void GapRows(T* a, size_t g, size_t r0, size_t r1) {
  using O = Wide<T, W>;
  using H = Half<T, W>;
  using S = TOps<T, 1>;
  constexpr size_t L = O::W;
  // Bands of rows small enough to stay in the cache while their columns are
  // walked; consecutive bands share their boundary row.
  const size_t band = g >= BandElements / 8 ? 8 : BandElements / g;
  for (size_t k0 = r0; k0 < r1; k0 += band) {
    T* b = a + k0 * g;
    const size_t r = (r1 - k0 < band ? r1 - k0 : band) + 1;
    size_t c = 0;
    for (; g - c >= 9 * L; c += 8 * L) {
      static constexpr size_t off[8] = {0, L, 2 * L, 3 * L, 4 * L, 5 * L, 6 * L, 7 * L};
      Walk<O, Asc, 8>(b + c, g, r, off);
    }
    const size_t w = g - c;
    if (w >= L) WalkColumns<O, Asc, 9>(b + c, w, g, r);
    else if (w >= H::W) WalkColumns<H, Asc, 2>(b + c, w, g, r);
    else WalkColumns<S, Asc, H::W < 2 ? 1 : H::W - 1>(b + c, w, g, r);
  }
}

// The last pairs of the pass: those whose partner lies in the partial row
// after the full ones (all pairs when there is a single full row).
template <typename T, bool Asc, int W>
QEL_KERNEL_INLINE void GapTail(T* a, size_t n, size_t g) {
  using O = Wide<T, W>;
  using H = Half<T, W>;
  const size_t rows = n / g, start = (rows - 1) * g, end = rows < 2 ? n - g : start + (n - rows * g);
  if (g >= O::W) Straight<O, Asc>(a, start, end, g);
  else if (g >= H::W) Straight<H, Asc>(a, start, end, g);
  else GapPairsPlain<Asc>(a, start, end, g);
}

template <typename T, bool Asc, bool Loose, int W>
QEL_KERNEL_INLINE bool AnyViolation(const T* a, size_t n) {
  using O = Wide<T, W>;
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

template <typename T, int W>
QEL_KERNEL_INLINE bool HasNaN(const T* a, size_t n) {
  using O = Wide<T, W>;
  size_t i = 0;
  auto acc = O::Zero();
  for (; i + O::W <= n; i += O::W) acc = O::Or(acc, O::Unord(O::Load(a + i)));
  bool any = O::Any(acc);
  for (; i < n; ++i) any |= a[i] != a[i];
  return any;
}

// The running pick within one vector; f is the neutral element.
template <class O, bool Asc, int K = 1>
QEL_KERNEL_INLINE typename O::V ScanVec(const typename O::V& v, const typename O::V& f) {
  const typename O::V x = Q<O, Asc>(O::template Up<K>(v, f), v);
  if constexpr (2 * K < static_cast<int>(O::W)) return ScanVec<O, Asc, 2 * K>(x, f);
  else return x;
}

// The gap-1 pass as a scan, for arrays without NaN.  The value that travels
// to step i is the largest of a[0..i] (the later one among equals, which is
// what "no exchange on equality" leaves travelling), and step i leaves the
// smaller of it and a[i + 1] behind; the running largest value is a prefix
// scan with that associative pick.  Returns whether the pass exchanged
// anything.
template <typename T, bool Asc, int W>
QEL_KERNEL_INLINE bool GapOneScan(T* a, size_t n) {
  using O = Wide<T, W>;
  using S = TOps<T, 1>;
  constexpr size_t L = O::W;
  // the neutral element of the pick: a value no element can beat
  using Lim = std::numeric_limits<T>;
  T neutral;
  if constexpr (Lim::has_infinity) neutral = Asc ? -Lim::infinity() : Lim::infinity();
  else neutral = Asc ? Lim::lowest() : Lim::max();
  const auto f = O::Set1(neutral);
  auto carry = f;
  auto acc = O::Zero();
  size_t i = 0;
  // two vectors a step: their scans and the link between them do not wait for
  // the carry, which then takes one pick per two vectors
  for (; i + 2 * L < n; i += 2 * L) {
    auto x0 = ScanVec<O, Asc>(O::Load(a + i), f), x1 = ScanVec<O, Asc>(O::Load(a + i + L), f);
    x1 = Q<O, Asc>(O::LastToAll(x0), x1);
    x0 = Q<O, Asc>(carry, x0);
    x1 = Q<O, Asc>(carry, x1);
    const auto y0 = O::Load(a + i + 1), y1 = O::Load(a + i + L + 1);
    acc = O::Or(acc, O::Or(Asc ? O::Gt(x0, y0) : O::Gt(y0, x0), Asc ? O::Gt(x1, y1) : O::Gt(y1, x1)));
    O::Store(a + i, P<O, Asc>(y0, x0));
    O::Store(a + i + L, P<O, Asc>(y1, x1));
    carry = O::LastToAll(x1);
  }
  for (; i + L < n; i += L) {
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

}  // namespace vec

// The sort on path W (W = 1: the plain loops, where vectors do not pay).
template <typename T, bool Asc, int W>
QEL_KERNEL_INLINE void Sort(T* a, size_t n) {
  if (n < 2) return;
  constexpr bool plain = W == 1;
  const auto gapPass = [](T* a, size_t n, size_t g) QEL_KERNEL_ALWAYS {
    if constexpr (plain) GapPass<T, GapRowsPlain<T, Asc>, GapTailPlain<T, Asc>>(a, n, g);
    else GapPass<T, vec::GapRows<T, Asc, W>, vec::GapTail<T, Asc, W>>(a, n, g);
  };
  const auto together = [](T* a, size_t n, const size_t* gaps, size_t count) QEL_KERNEL_ALWAYS {
    if constexpr (plain) GapPassesTogether<T, GapRowsPlain<T, Asc>, GapTailPlain<T, Asc>>(a, n, gaps, count);
    else GapPassesTogether<T, vec::GapRows<T, Asc, W>, vec::GapTail<T, Asc, W>>(a, n, gaps, count);
  };
  // Whether some neighbours are out of order (Loose: or not comparable).
  const auto anyViolation = []<bool Loose>(const T* a, size_t n) QEL_KERNEL_ALWAYS {
    if constexpr (plain) return AnyViolationPlain<Asc, Loose>(a, n);
    else return vec::AnyViolation<T, Asc, Loose, W>(a, n);
  };
  const auto anyExchange = [&](const T* a, size_t n) QEL_KERNEL_ALWAYS { return anyViolation.template operator()<false>(a, n); };
  const auto anyDisorder = [&](const T* a, size_t n) QEL_KERNEL_ALWAYS { return anyViolation.template operator()<true>(a, n); };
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
  bool scan = !plain;
  if constexpr (std::is_floating_point_v<T>) {
    if constexpr (!plain) scan = !vec::HasNaN<T, W>(a, n);
  }
  for (;;) {
    bool exchanges;
    if constexpr (!plain) {
      if (scan) {
        exchanges = vec::GapOneScan<T, Asc, W>(a, n);
        ReportProgress();
        if (!exchanges) break;
        continue;
      }
    }
    exchanges = anyExchange(a, n);
    if (exchanges) GapOnePass<Asc>(a, n);
    ReportProgress();
    if (!exchanges) break;
  }
}

// 256 bits at most: the passes' loads cross cache lines at every alignment,
// and eight-lane vectors were slower.
template <int Width>
QEL_KERNEL_INLINE void SortRun(void* Data, size_t n, TVarKind Kind, bool Ascending) {
  constexpr int W = Width < 4 ? Width : 4;
  switch (Kind) {
    case dnum:
      if (Ascending) Sort<double, true, W>(static_cast<double*>(Data), n);
      else Sort<double, false, W>(static_cast<double*>(Data), n);
      break;
    case snum:
      if (Ascending) Sort<float, true, W>(static_cast<float*>(Data), n);
      else Sort<float, false, W>(static_cast<float*>(Data), n);
      break;
    default:
      if (Ascending) Sort<int32_t, true, W>(static_cast<int32_t*>(Data), n);
      else Sort<int32_t, false, W>(static_cast<int32_t*>(Data), n);
  }
}

void NoMemory() { qel::detail::Math1NoMemory("SortArray"); }

QEL_OWN_PATHS(SortOn, SortRun, (void* Data, size_t n, TVarKind Kind, bool Ascending), (Data, n, Kind, Ascending))

template <typename T>
void SortTyped(std::span<T> data, bool ascending) {
  constexpr TVarKind kind = std::is_same_v<T, double> ? dnum : std::is_same_v<T, float> ? snum : inum;
  SortOn(data.data(), data.size(), kind, ascending);
}

}  // namespace

void SortArray(std::span<double> Data, bool Ascending) {
  qel::detail::Entry(NoMemory, [&] { SortTyped(Data, Ascending); });
}
void SortArray(std::span<float> Data, bool Ascending) {
  qel::detail::Entry(NoMemory, [&] { SortTyped(Data, Ascending); });
}
void SortArray(std::span<int32_t> Data, bool Ascending) {
  qel::detail::Entry(NoMemory, [&] { SortTyped(Data, Ascending); });
}

void SortArray(void* Data, int32_t Count, TVarKind Kind, bool Ascending) {
  qel::detail::Entry(NoMemory, [&] {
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
  });
}

}  // namespace qel::math1

namespace qel::detail {

void CombSortArray(std::span<double> Data, bool Ascending) { math1::SortTyped(Data, Ascending); }
void CombSortArray(std::span<int32_t> Data, bool Ascending) { math1::SortTyped(Data, Ascending); }

}  // namespace qel::detail
