/* The entry points into the library's private copy of OpenBLAS (internal to
   qelnum; only detail/Blas.h's routines call them).  Column-major; the
   arguments are those of the CBLAS and LAPACK routines of the same name,
   'T'/'N' as 1/0, sides, triangles and diagonals as their letters.  The
   LAPACK ones return LAPACK's info, QEL_PBLAS_NO_MEMORY when their work
   space cannot be had, or QEL_PBLAS_TOO_LARGE for a problem whose work
   space the copy's 32-bit integers cannot count.

   Every call into the copy is made between qel_pblas_enter (which reserves
   the work buffer the copy's BLAS routines pack into; 0 when none can be
   had) or qel_pblas_try_enter (a helper's: 0 when none can be had at once,
   see Bridge.c) and qel_pblas_leave, on the same thread; entries nest. */
#ifndef QEL_NUMERICS_DETAIL_PRIVATEBLAS_H
#define QEL_NUMERICS_DETAIL_PRIVATEBLAS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_PBLAS_NO_MEMORY (-1010)
#define QEL_PBLAS_TOO_LARGE (-1011)
#define QEL_PBLAS_API __attribute__((visibility("hidden")))

QEL_PBLAS_API int qel_pblas_enter(void);
QEL_PBLAS_API int qel_pblas_try_enter(void);
QEL_PBLAS_API void qel_pblas_leave(void);
/* The work buffers: mapped, held by calls (or being mapped), callers
   waiting for one, the most that may exist, the most kept when idle, and
   the copy's requests that found no reservation (the copy's own allocator
   served them). */
QEL_PBLAS_API void qel_pblas_buffers(int* Mapped, int* Busy, int* Waiting, int* Cap, int* Keep, long* Strays);
/* Unmaps the idle buffers. */
QEL_PBLAS_API void qel_pblas_release_idle(void);
/* Tests: Fn(0) runs on a thread that has entered, Fn(1) inside a BLAS call
   when the copy takes the reserved buffer (nullptr: none). */
QEL_PBLAS_API void qel_pblas_set_hook(void (*Fn)(int Where));

QEL_PBLAS_API void qel_pblas_dgemm(int TransA, int TransB, int m, int n, int k, double alpha, const double* A,
                                   int lda, const double* B, int ldb, double beta, double* C, int ldc);
QEL_PBLAS_API void qel_pblas_dtrsm(char Side, char Uplo, int TransA, char Diag, int m, int n, double alpha,
                                   const double* A, int lda, double* B, int ldb);
QEL_PBLAS_API void qel_pblas_dtrmm(char Side, char Uplo, int TransA, char Diag, int m, int n, double alpha,
                                   const double* A, int lda, double* B, int ldb);
QEL_PBLAS_API void qel_pblas_dsyrk(char Uplo, int Trans, int n, int k, double alpha, const double* A, int lda,
                                   double beta, double* C, int ldc);
QEL_PBLAS_API void qel_pblas_dgemv(int Trans, int m, int n, double alpha, const double* A, int lda, const double* x,
                                   int incx, double beta, double* y, int incy);
QEL_PBLAS_API void qel_pblas_dger(int m, int n, double alpha, const double* x, int incx, const double* y, int incy,
                                  double* A, int lda);
QEL_PBLAS_API void qel_pblas_dtrsv(char Uplo, int TransA, char Diag, int n, const double* A, int lda, double* x,
                                   int incx);
QEL_PBLAS_API void qel_pblas_dtrmv(char Uplo, int TransA, char Diag, int n, const double* A, int lda, double* x,
                                   int incx);
QEL_PBLAS_API double qel_pblas_dnrm2(int n, const double* x, int incx);
QEL_PBLAS_API void qel_pblas_dscal(int n, double alpha, double* x, int incx);
/* The QR factors of the m x n A (m >= n), its reflectors' block factor in
   the n x n T (recursively, products of the BLAS). */
QEL_PBLAS_API int qel_pblas_dgeqrt3(int m, int n, double* A, int lda, double* T, int ldt);
/* T of the block reflector of k reflectors stored forward and columnwise. */
QEL_PBLAS_API void qel_pblas_dlarft(int m, int k, const double* V, int ldv, const double* tau, double* T, int ldt);
/* C := H C (Trans 0) or H^T C (Trans 1), H = I - V T V^T of qel_pblas_dlarft. */
QEL_PBLAS_API int qel_pblas_dlarfb(int Trans, int m, int n, int k, const double* V, int ldv, const double* T, int ldt,
                                   double* C, int ldc);
/* The product's own routines of the copy (private_blas/Kernels.c), for a
   product cut into pieces that share one packing of each operand.  The
   blocking dgemm uses: 1 with its row block P, depth block Q, column block
   R and the kernel's unrolling of rows and columns, 0 where the copy's
   routines for this processor are not known (then nothing below may be
   called).  Depth x Rows of op(A) (starting at element (row, depth) of
   op(A)) or Depth x Cols of op(B) packed as the kernel reads them; a
   block's rows packed in pieces that start at multiples of UnrollM land
   where one packing of the block puts them (at Packed + row * Depth), and
   so do columns of B starting at multiples of UnrollN.  The kernel adds
   alpha op(A) op(B) of the packed blocks to the Rows x Cols C; scale
   multiplies C by beta (0 clears it).  A piece runs between begin (after
   qel_pblas_enter: it takes the thread's buffer, as the copy's dgemm does)
   and end, so that it is a call into the copy for the bridge. */
QEL_PBLAS_API int qel_pblas_gemm_blocking(int64_t* P, int64_t* Q, int64_t* R, int64_t* UnrollM, int64_t* UnrollN);
QEL_PBLAS_API void* qel_pblas_gemm_begin(void);
QEL_PBLAS_API void qel_pblas_gemm_end(void* Buffer);
QEL_PBLAS_API void qel_pblas_gemm_pack_a(int TransA, int64_t Depth, int64_t Rows, const double* A, int64_t lda,
                                         double* Packed);
QEL_PBLAS_API void qel_pblas_gemm_pack_b(int TransB, int64_t Depth, int64_t Cols, const double* B, int64_t ldb,
                                         double* Packed);
QEL_PBLAS_API void qel_pblas_gemm_kernel(int64_t Rows, int64_t Cols, int64_t Depth, double alpha,
                                         const double* PackedA, const double* PackedB, double* C, int64_t ldc);
QEL_PBLAS_API void qel_pblas_gemm_scale(int64_t Rows, int64_t Cols, double beta, double* C, int64_t ldc);
/* The kernels the copy chose for this processor ("Haswell", "SkylakeX", ...). */
QEL_PBLAS_API const char* qel_pblas_corename(void);
/* Householder reduction of the symmetric A (its Uplo triangle) to the
   tridiagonal d, e; the reflectors in A and tau. */
QEL_PBLAS_API int qel_pblas_dsytrd(char Uplo, int n, double* A, int lda, double* d, double* e, double* tau);
/* The eigenvalues (into d, ascending) and eigenvectors (Z) of the symmetric
   tridiagonal d, e by divide and conquer. */
QEL_PBLAS_API int qel_pblas_dstedc(int n, double* d, double* e, double* Z, int ldz);
/* dstedc's work space for n in 64 bits; 0 when the copy cannot count it
   (from n = 46339 on). */
QEL_PBLAS_API int qel_pblas_dstedc_work(int n, int64_t* lwork, int64_t* liwork);

#ifdef __cplusplus
}
#endif

#endif
