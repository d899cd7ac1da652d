// Vectors of the library's kernels (internal to qelnum), its one way to use
// the processor's vector instructions: a kernel is one template on the
// vector width W, written with the compiler's vector types, and
// QEL_OWN_PATHS makes its entry point, which takes the widest path the
// processor has and qel/platform/Cpu.h allows (AVX-512, AVX2, SSE2 or the
// portable one of plain doubles).  A kernel does each element's operations
// in the same order whatever W, with separate multiplications and additions
// (the library is built without fused ones): every path gives the same bits.
// A sum that keeps partial sums keeps eight of them (TLanes), so that its
// order does not depend on W either.  Include it in .cpp files only, after
// the standard headers.
#pragma once

#include <cstring>

#include "qel/platform/Cpu.h"

// The kernels' vector values never cross a call: every helper is inlined
// into its path's entry point, which has the path's target (flatten), and
// so is every helper a kernel hands vectors to or takes them from
// (QEL_KERNEL_INLINE), also where the compiler inlines nothing else (at
// -O0 clang's flatten inlines only the entry point's own calls).  A vector
// that crossed a call between code of two targets would travel in other
// registers than the callee reads (AVX-512's and AVX's vectors go in
// registers only where the caller has those instructions).
#pragma GCC diagnostic ignored "-Wpsabi"

#define QEL_KERNEL_INLINE __attribute__((always_inline)) inline
// The same for a member function or a lambda.
#define QEL_KERNEL_ALWAYS __attribute__((always_inline))

// Loops over a tile's registers run unrolled, so that the tile stays in
// registers.
#define QEL_UNROLL _Pragma("GCC unroll 32")

namespace qel::detail::own {

template <int W>
struct TVec {
  typedef double T __attribute__((vector_size(8 * W)));
};
template <>
struct TVec<1> {
  using T = double;
};
// W doubles; an operation with a double takes it in every element.
template <int W>
using V = typename TVec<W>::T;

template <int W>
QEL_KERNEL_INLINE V<W> Load(const double* p) {
  V<W> v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <int W>
QEL_KERNEL_INLINE void Store(double* p, const V<W>& v) {
  std::memcpy(p, &v, sizeof v);
}

// Eight lanes in 8 / W vectors: element r of eight consecutive ones in lane
// r on every path.
template <int W>
struct TLanes {
  static constexpr int Parts = 8 / W;
  V<W> p[Parts];
};

template <int W>
QEL_KERNEL_INLINE TLanes<W> LoadLanes(const double* x) {
  TLanes<W> v;
  QEL_UNROLL
  for (int k = 0; k < TLanes<W>::Parts; ++k) v.p[k] = Load<W>(x + k * W);
  return v;
}
template <int W>
QEL_KERNEL_INLINE void StoreLanes(double* x, const TLanes<W>& v) {
  QEL_UNROLL
  for (int k = 0; k < TLanes<W>::Parts; ++k) Store<W>(x + k * W, v.p[k]);
}
template <int W>
QEL_KERNEL_INLINE TLanes<W> ZeroLanes() {
  TLanes<W> v;
  QEL_UNROLL
  for (int k = 0; k < TLanes<W>::Parts; ++k) v.p[k] = V<W>{};
  return v;
}
template <int W>
QEL_KERNEL_INLINE TLanes<W> operator+(const TLanes<W>& a, const TLanes<W>& b) {
  TLanes<W> v;
  QEL_UNROLL
  for (int k = 0; k < TLanes<W>::Parts; ++k) v.p[k] = a.p[k] + b.p[k];
  return v;
}
template <int W>
QEL_KERNEL_INLINE TLanes<W> operator-(const TLanes<W>& a, const TLanes<W>& b) {
  TLanes<W> v;
  QEL_UNROLL
  for (int k = 0; k < TLanes<W>::Parts; ++k) v.p[k] = a.p[k] - b.p[k];
  return v;
}
template <int W>
QEL_KERNEL_INLINE TLanes<W> operator-(const TLanes<W>& a) {
  TLanes<W> v;
  QEL_UNROLL
  for (int k = 0; k < TLanes<W>::Parts; ++k) v.p[k] = -a.p[k];
  return v;
}
template <int W>
QEL_KERNEL_INLINE TLanes<W> operator*(const TLanes<W>& a, const TLanes<W>& b) {
  TLanes<W> v;
  QEL_UNROLL
  for (int k = 0; k < TLanes<W>::Parts; ++k) v.p[k] = a.p[k] * b.p[k];
  return v;
}
// Each lane times x (x * lane, the same bits).
template <int W>
QEL_KERNEL_INLINE TLanes<W> operator*(const TLanes<W>& a, double x) {
  TLanes<W> v;
  QEL_UNROLL
  for (int k = 0; k < TLanes<W>::Parts; ++k) v.p[k] = a.p[k] * x;
  return v;
}
template <int W>
QEL_KERNEL_INLINE double Lane(const TLanes<W>& v, int i) {
  if constexpr (W == 1) {
    return v.p[i];
  } else {
    return v.p[i / W][i % W];
  }
}
// The lanes joined in pairs of neighbours: ((0 + 1) + (2 + 3)) + ((4 + 5) +
// (6 + 7)).
template <int W>
QEL_KERNEL_INLINE double JoinNeighbours(const TLanes<W>& v) {
  return ((Lane(v, 0) + Lane(v, 1)) + (Lane(v, 2) + Lane(v, 3))) +
         ((Lane(v, 4) + Lane(v, 5)) + (Lane(v, 6) + Lane(v, 7)));
}
// The lanes joined as halves folded: ((0 + 4) + (2 + 6)) + ((1 + 5) + (3 + 7)).
template <int W>
QEL_KERNEL_INLINE double JoinHalves(const TLanes<W>& v) {
  return ((Lane(v, 0) + Lane(v, 4)) + (Lane(v, 2) + Lane(v, 6))) +
         ((Lane(v, 1) + Lane(v, 5)) + (Lane(v, 3) + Lane(v, 7)));
}

}  // namespace qel::detail::own

// Type Name Params: Run<W> Args on the widest path the processor has and
// Cpu.h allows (Name##Avx512, Name##Avx2, Name##Sse2, Name##Portable).
#if defined(__x86_64__) || defined(__i386__)
#define QEL_OWN_PATHS_OF(Type, Name, Run, Params, Args)                                        \
  __attribute__((target("avx512f"), flatten)) Type Name##Avx512 Params { return Run<8> Args; } \
  __attribute__((target("avx2"), flatten)) Type Name##Avx2 Params { return Run<4> Args; }      \
  __attribute__((target("sse2"), flatten)) Type Name##Sse2 Params { return Run<2> Args; }      \
  Type Name##Portable Params { return Run<1> Args; }                                           \
  Type Name Params {                                                                           \
    if (UseCpuFeature(TCpuFeature::AVX512F)) return Name##Avx512 Args;                         \
    if (UseCpuFeature(TCpuFeature::AVX2)) return Name##Avx2 Args;                              \
    if (UseCpuFeature(TCpuFeature::SSE2)) return Name##Sse2 Args;                              \
    return Name##Portable Args;                                                                \
  }
#else
#define QEL_OWN_PATHS_OF(Type, Name, Run, Params, Args) \
  Type Name Params { return Run<1> Args; }
#endif
#define QEL_OWN_PATHS(Name, Run, Params, Args) QEL_OWN_PATHS_OF(void, Name, Run, Params, Args)
