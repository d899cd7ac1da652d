/* The product kernels of the private OpenBLAS copy, for the library's
   product in pieces (see qel/numerics/detail/PrivateBlas.h).  Linked with
   Bridge.c and Debian's OpenBLAS archive into one object whose symbols are
   made local.

   The copy's dgemm packs both operands into its work buffer for every call,
   so pieces of one product made by separate calls each pack the operand
   they share again.  Here the library reaches the routines that dgemm runs
   (the packing of each operand, the kernel, the scaling by beta) and the
   blocking it uses, so that the pieces share one packing while every
   element takes the kernel's operations in dgemm's order.  They come from
   the copy's table for the processor (the one its dgemm reads): the entries
   are found by the addresses of the processor's own named routines, which
   the table holds side by side, and the blocking next to them by the
   unrolling known for those kernels.  A build whose table does not show
   that layout, or a processor whose kernels are not listed here, has none
   (qel_pblas_gemm_blocking returns 0). */
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "qel/numerics/detail/PrivateBlas.h"

typedef long TLong; /* the copy's BLASLONG */
typedef int (*TKernel)(TLong, TLong, TLong, double, const double*, const double*, double*, TLong);
typedef int (*TBeta)(TLong, TLong, TLong, double, double*, TLong, double*, TLong, double*, TLong);
typedef int (*TCopy)(TLong, TLong, const double*, TLong, double*);

/* The table the copy's routines read, chosen at its start for the
   processor (or OPENBLAS_CORETYPE). */
extern char* gotoblas;

/* Weak: an archive built without one of these processors links all the
   same, and that processor has no entry. */
#define QEL_CORE_SYMBOLS(X)                                                                                        \
  extern const char gotoblas_##X[] __attribute__((weak)), dgemm_kernel_##X[] __attribute__((weak)),               \
      dgemm_beta_##X[] __attribute__((weak)), dgemm_incopy_##X[] __attribute__((weak)),                            \
      dgemm_itcopy_##X[] __attribute__((weak)), dgemm_oncopy_##X[] __attribute__((weak)),                          \
      dgemm_otcopy_##X[] __attribute__((weak));
QEL_CORE_SYMBOLS(HASWELL)
QEL_CORE_SYMBOLS(ZEN)
QEL_CORE_SYMBOLS(SKYLAKEX)
QEL_CORE_SYMBOLS(COOPERLAKE)
QEL_CORE_SYMBOLS(SANDYBRIDGE)

typedef struct {
  const char* Table;
  const void* Routines[6]; /* kernel, beta, incopy, itcopy, oncopy, otcopy: consecutive in the table */
  int UnrollM, UnrollN;
} TCore;

#define QEL_CORE(X, M, N)                                                                                          \
  {gotoblas_##X,                                                                                                   \
   {dgemm_kernel_##X, dgemm_beta_##X, dgemm_incopy_##X, dgemm_itcopy_##X, dgemm_oncopy_##X, dgemm_otcopy_##X},    \
   M,                                                                                                              \
   N}

static struct {
  pthread_once_t Once;
  int Known;
  TLong P, Q, R, UnrollM, UnrollN;
  TKernel Kernel;
  TBeta Beta;
  TCopy InCopy, ItCopy, OnCopy, OtCopy;
} Gemm = {PTHREAD_ONCE_INIT, 0, 0, 0, 0, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL};

/* How far into the table the entries are looked for: the double
   precision product's come after the single precision routines, well
   inside the first 4 KiB of tables of 4.7 KiB. */
enum { SearchBytes = 4096, IntsBefore = 512 };

static void Find(void) {
  const TCore cores[] = {QEL_CORE(HASWELL, 4, 8), QEL_CORE(ZEN, 4, 8), QEL_CORE(SKYLAKEX, 16, 2),
                         QEL_CORE(COOPERLAKE, 16, 2), QEL_CORE(SANDYBRIDGE, 8, 4)};
  const char* table = gotoblas;
  const TCore* core = NULL;
  for (size_t i = 0; i < sizeof cores / sizeof cores[0]; ++i)
    if (table && cores[i].Table == table) core = &cores[i];
  if (!core) return;
  for (int i = 0; i < 6; ++i)
    if (!core->Routines[i]) return;
  /* The six routines side by side. */
  int at = -1;
  for (int off = 0; off + 6 * (int)sizeof(void*) <= SearchBytes && at < 0; off += (int)sizeof(void*)) {
    int same = 1;
    for (int i = 0; i < 6 && same; ++i) {
      const void* p;
      memcpy(&p, table + off + i * sizeof(void*), sizeof p);
      same = p == core->Routines[i];
    }
    if (same) at = off;
  }
  if (at < 0) return;
  /* Before them the blocking: P, Q, R, then the unrolling of M and N, as
     ints; pointers into code never hold those small values in a half. */
  for (int off = at - 5 * (int)sizeof(int); off >= 0 && off >= at - IntsBefore; off -= (int)sizeof(int)) {
    int v[5];
    memcpy(v, table + off, sizeof v);
    if (v[3] != core->UnrollM || v[4] != core->UnrollN) continue;
    if (v[0] <= 0 || v[0] % v[3] != 0 || v[0] > 1 << 16 || v[1] <= 0 || v[1] > 1 << 16 || v[2] <= 0) return;
    Gemm.P = v[0];
    Gemm.Q = v[1];
    Gemm.R = v[2];
    Gemm.UnrollM = v[3];
    Gemm.UnrollN = v[4];
    memcpy(&Gemm.Kernel, table + at, sizeof(void*));
    memcpy(&Gemm.Beta, table + at + sizeof(void*), sizeof(void*));
    memcpy(&Gemm.InCopy, table + at + 2 * sizeof(void*), sizeof(void*));
    memcpy(&Gemm.ItCopy, table + at + 3 * sizeof(void*), sizeof(void*));
    memcpy(&Gemm.OnCopy, table + at + 4 * sizeof(void*), sizeof(void*));
    memcpy(&Gemm.OtCopy, table + at + 5 * sizeof(void*), sizeof(void*));
    Gemm.Known = 1;
    return;
  }
}

int qel_pblas_gemm_blocking(int64_t* P, int64_t* Q, int64_t* R, int64_t* UnrollM, int64_t* UnrollN) {
  pthread_once(&Gemm.Once, Find);
  if (!Gemm.Known) return 0;
  *P = Gemm.P;
  *Q = Gemm.Q;
  *R = Gemm.R;
  *UnrollM = Gemm.UnrollM;
  *UnrollN = Gemm.UnrollN;
  return 1;
}

/* The copy's allocator (its requests go to the bridge, Bridge.c). */
void* blas_memory_alloc(int procpos);
void blas_memory_free(void* buffer);

void* qel_pblas_gemm_begin(void) { return blas_memory_alloc(0); }

void qel_pblas_gemm_end(void* Buffer) { blas_memory_free(Buffer); }

void qel_pblas_gemm_pack_a(int TransA, int64_t Depth, int64_t Rows, const double* A, int64_t lda, double* Packed) {
  (TransA ? Gemm.InCopy : Gemm.ItCopy)(Depth, Rows, A, lda, Packed);
}

void qel_pblas_gemm_pack_b(int TransB, int64_t Depth, int64_t Cols, const double* B, int64_t ldb, double* Packed) {
  (TransB ? Gemm.OtCopy : Gemm.OnCopy)(Depth, Cols, B, ldb, Packed);
}

void qel_pblas_gemm_kernel(int64_t Rows, int64_t Cols, int64_t Depth, double alpha, const double* PackedA,
                           const double* PackedB, double* C, int64_t ldc) {
  Gemm.Kernel(Rows, Cols, Depth, alpha, PackedA, PackedB, C, ldc);
}

void qel_pblas_gemm_scale(int64_t Rows, int64_t Cols, double beta, double* C, int64_t ldc) {
  Gemm.Beta(Rows, Cols, 0, beta, NULL, 0, NULL, 0, C, ldc);
}
