// Vectors of the own loops' kernels (internal to qelnum): a kernel is one
// template on the vector width W, written with the compiler's vector types,
// and QEL_OWN_PATHS makes its entry point, which takes the widest path the
// processor has and qel/platform/Cpu.h allows (AVX-512, AVX2, SSE2 or the
// portable one of plain doubles).  A kernel does each element's operations
// in the same order whatever W, with separate multiplications and additions
// (the library is built without fused ones): every path gives the same bits.
// Include it in .cpp files only, after the standard headers.
#pragma once

#include <cstring>

#include "qel/platform/Cpu.h"

// The kernels' vector values never cross a call: every helper is inlined
// into its path's entry point (flatten), which has the path's target.
#pragma GCC diagnostic ignored "-Wpsabi"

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
inline V<W> Load(const double* p) {
  V<W> v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <int W>
inline void Store(double* p, const V<W>& v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace qel::detail::own

// Name Params: Run<W> Args on the widest path the processor has and Cpu.h
// allows (Name##Avx512, Name##Avx2, Name##Sse2, Name##Portable).
#if defined(__x86_64__) || defined(__i386__)
#define QEL_OWN_PATHS(Name, Run, Params, Args)                                          \
  __attribute__((target("avx512f"), flatten)) void Name##Avx512 Params { Run<8> Args; } \
  __attribute__((target("avx2"), flatten)) void Name##Avx2 Params { Run<4> Args; }      \
  __attribute__((target("sse2"), flatten)) void Name##Sse2 Params { Run<2> Args; }      \
  void Name##Portable Params { Run<1> Args; }                                            \
  void Name Params {                                                                     \
    if (UseCpuFeature(TCpuFeature::AVX512F)) return Name##Avx512 Args;                   \
    if (UseCpuFeature(TCpuFeature::AVX2)) return Name##Avx2 Args;                        \
    if (UseCpuFeature(TCpuFeature::SSE2)) return Name##Sse2 Args;                        \
    Name##Portable Args;                                                                 \
  }
#else
#define QEL_OWN_PATHS(Name, Run, Params, Args) \
  void Name Params { Run<1> Args; }
#endif
