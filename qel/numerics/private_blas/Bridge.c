/* The library's entry points into its private copy of OpenBLAS (see
   qel/numerics/detail/PrivateBlas.h).  This file is linked together with
   Debian's OpenBLAS archive into one object whose symbols are then made
   local, all but the qel_pblas_ ones: the copy's BLAS, LAPACK and thread
   count are the library's alone.  Column-major throughout. */
#include <stdlib.h>

#include <cblas.h>
#include <lapack.h>

#include "qel/numerics/detail/PrivateBlas.h"

char* openblas_get_corename(void);

/* The copy runs every call on the calling thread, and starts no threads of
   its own: its start-up (a constructor of default priority) starts one per
   processor unless it finds the count set already.  The threaded build
   rather than Debian's single-threaded one: the latter hands out its work
   buffers without a lock, so two threads calling at once may share one
   (wrong products, seen here); the threaded build locks them. */
extern int blas_cpu_number, blas_num_threads;
__attribute__((constructor(101))) static void OneThread(void) {
  blas_cpu_number = 1;
  blas_num_threads = 1;
}

static CBLAS_TRANSPOSE Op(int Trans) { return Trans ? CblasTrans : CblasNoTrans; }
static CBLAS_UPLO Uplo(char U) { return U == 'U' || U == 'u' ? CblasUpper : CblasLower; }
static CBLAS_DIAG Diag(char D) { return D == 'U' || D == 'u' ? CblasUnit : CblasNonUnit; }
static CBLAS_SIDE Side(char S) { return S == 'L' || S == 'l' ? CblasLeft : CblasRight; }

void qel_pblas_dgemm(int TransA, int TransB, int m, int n, int k, double alpha, const double* A, int lda,
                     const double* B, int ldb, double beta, double* C, int ldc) {
  cblas_dgemm(CblasColMajor, Op(TransA), Op(TransB), m, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
}

void qel_pblas_dtrsm(char S, char U, int TransA, char D, int m, int n, double alpha, const double* A, int lda,
                     double* B, int ldb) {
  cblas_dtrsm(CblasColMajor, Side(S), Uplo(U), Op(TransA), Diag(D), m, n, alpha, A, lda, B, ldb);
}

void qel_pblas_dtrmm(char S, char U, int TransA, char D, int m, int n, double alpha, const double* A, int lda,
                     double* B, int ldb) {
  cblas_dtrmm(CblasColMajor, Side(S), Uplo(U), Op(TransA), Diag(D), m, n, alpha, A, lda, B, ldb);
}

void qel_pblas_dsyrk(char U, int Trans, int n, int k, double alpha, const double* A, int lda, double beta, double* C,
                     int ldc) {
  cblas_dsyrk(CblasColMajor, Uplo(U), Op(Trans), n, k, alpha, A, lda, beta, C, ldc);
}

void qel_pblas_dgemv(int Trans, int m, int n, double alpha, const double* A, int lda, const double* x, int incx,
                     double beta, double* y, int incy) {
  cblas_dgemv(CblasColMajor, Op(Trans), m, n, alpha, A, lda, x, incx, beta, y, incy);
}

void qel_pblas_dger(int m, int n, double alpha, const double* x, int incx, const double* y, int incy, double* A,
                    int lda) {
  cblas_dger(CblasColMajor, m, n, alpha, x, incx, y, incy, A, lda);
}

void qel_pblas_dtrsv(char U, int TransA, char D, int n, const double* A, int lda, double* x, int incx) {
  cblas_dtrsv(CblasColMajor, Uplo(U), Op(TransA), Diag(D), n, A, lda, x, incx);
}

void qel_pblas_dtrmv(char U, int TransA, char D, int n, const double* A, int lda, double* x, int incx) {
  cblas_dtrmv(CblasColMajor, Uplo(U), Op(TransA), Diag(D), n, A, lda, x, incx);
}

double qel_pblas_dnrm2(int n, const double* x, int incx) { return cblas_dnrm2(n, x, incx); }

void qel_pblas_dscal(int n, double alpha, double* x, int incx) { cblas_dscal(n, alpha, x, incx); }

/* LAPACK: a work space query, then the call. */

static double* Work(double Query, lapack_int* Size) {
  *Size = Query > 1 ? (lapack_int)Query : 1;
  return (double*)malloc(sizeof(double) * (size_t)*Size);
}

int qel_pblas_dgeqrt3(int m, int n, double* A, int lda, double* T, int ldt) {
  lapack_int info = 0;
  LAPACK_dgeqrt3(&m, &n, A, &lda, T, &ldt, &info);
  return info;
}

void qel_pblas_dlarft(int m, int k, const double* V, int ldv, const double* tau, double* T, int ldt) {
  LAPACK_dlarft("F", "C", &m, &k, V, &ldv, tau, T, &ldt);
}

int qel_pblas_dlarfb(int Trans, int m, int n, int k, const double* V, int ldv, const double* T, int ldt, double* C,
                     int ldc) {
  double* work = (double*)malloc(sizeof(double) * (size_t)(n > 0 ? n : 1) * (size_t)(k > 0 ? k : 1));
  if (!work) return QEL_PBLAS_NO_MEMORY;
  LAPACK_dlarfb("L", Trans ? "T" : "N", "F", "C", &m, &n, &k, V, &ldv, T, &ldt, C, &ldc, work, &n);
  free(work);
  return 0;
}

int qel_pblas_dsyevd(char U, int n, double* A, int lda, double* w) {
  lapack_int info = 0, lwork = -1, liwork = -1, iquery = 0;
  double query = 0;
  char uplo[2] = {U, 0};
  LAPACK_dsyevd("V", uplo, &n, A, &lda, w, &query, &lwork, &iquery, &liwork, &info);
  if (info != 0) return info;
  double* work = Work(query, &lwork);
  liwork = iquery > 1 ? iquery : 1;
  lapack_int* iwork = (lapack_int*)malloc(sizeof(lapack_int) * (size_t)liwork);
  if (!work || !iwork) {
    free(work);
    free(iwork);
    return QEL_PBLAS_NO_MEMORY;
  }
  LAPACK_dsyevd("V", uplo, &n, A, &lda, w, work, &lwork, iwork, &liwork, &info);
  free(work);
  free(iwork);
  return info;
}

const char* qel_pblas_corename(void) { return openblas_get_corename(); }

int qel_pblas_dsytrd(char U, int n, double* A, int lda, double* d, double* e, double* tau) {
  lapack_int info = 0, lwork = -1;
  double query = 0;
  char uplo[2] = {U, 0};
  LAPACK_dsytrd(uplo, &n, A, &lda, d, e, tau, &query, &lwork, &info);
  if (info != 0) return info;
  /* The blocked form's work space (n times the block size); the unblocked
     form where that would pass an int. */
  lwork = query >= 1 && query <= 2147483647.0 ? (lapack_int)query : 1;
  double* work = (double*)malloc(sizeof(double) * (size_t)lwork);
  if (!work) return QEL_PBLAS_NO_MEMORY;
  LAPACK_dsytrd(uplo, &n, A, &lda, d, e, tau, work, &lwork, &info);
  free(work);
  return info;
}

int qel_pblas_dstedc(int n, double* d, double* e, double* Z, int ldz) {
  /* The work space as LAPACK's documentation gives it for eigenvectors of
     the tridiagonal matrix, counted in 64 bits (LAPACK's own query counts
     n^2 in an int). */
  const long long w = n > 1 ? 1 + 4 * (long long)n + (long long)n * n : 1, iw = n > 1 ? 3 + 5 * (long long)n : 1;
  if (w > 2147483647LL || iw > 2147483647LL) return QEL_PBLAS_NO_MEMORY;
  lapack_int info = 0, lwork = (lapack_int)w, liwork = (lapack_int)iw;
  double* work = (double*)malloc(sizeof(double) * (size_t)w);
  lapack_int* iwork = (lapack_int*)malloc(sizeof(lapack_int) * (size_t)iw);
  if (work && iwork) LAPACK_dstedc("I", &n, d, e, Z, &ldz, work, &lwork, iwork, &liwork, &info);
  free(work);
  free(iwork);
  return work && iwork ? info : QEL_PBLAS_NO_MEMORY;
}
