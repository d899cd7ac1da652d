// The library's own loops for the dense algebra of small problems
// (internal to qelnum; detail/Blas.h decides when they run).  Each routine
// does what the BLAS or LAPACK routine of its name does, with the arguments
// of detail/Blas.h's, in an order fixed by the sizes alone and with plain
// additions and multiplications (no fused ones): the same bits on every
// processor.  The products and the triangular solves and products run in
// vector kernels (Qel_matrix_blas_kernels.cpp, detail/OwnVector.h) across
// independent elements, each element's operations in the same order on
// every path (AVX-512, AVX2, SSE2, portable).  Their work space stays with
// the thread up to 256 KB; beyond, they allocate it (std::bad_alloc when
// they cannot).
//
// Methods: products and triangular solves and products as their
// definitions, each sum taken in index order (a product's from zero, then
// alpha and beta; a solve's from the scaled right-hand side, then the
// division by the diagonal); the Householder QR and the application of its
// reflectors as LAPACK's unblocked dgeqr2 and dorm2r (reflectors as dlarfg
// forms them); the symmetric eigenproblem by Householder tridiagonalisation
// and the implicit QL algorithm with Wilkinson shifts (the EISPACK routines
// tred2 and tql2).
// Accuracy: that of the BLAS and LAPACK routines they stand for (tests
// compare them).
#pragma once

#include <cstdint>

namespace qel::detail::own {

void Gemm(bool TransA, bool TransB, int64_t m, int64_t n, int64_t k, double alpha, const double* A, int64_t lda,
          const double* B, int64_t ldb, double beta, double* C, int64_t ldc);
void Trsm(char Side, char Uplo, bool TransA, char Diag, int64_t m, int64_t n, double alpha, const double* A,
          int64_t lda, double* B, int64_t ldb);
void Trmm(char Side, char Uplo, bool TransA, char Diag, int64_t m, int64_t n, double alpha, const double* A,
          int64_t lda, double* B, int64_t ldb);
void Syrk(char Uplo, bool Trans, int64_t n, int64_t k, double alpha, const double* A, int64_t lda, double beta,
          double* C, int64_t ldc);
void Gemv(bool Trans, int64_t m, int64_t n, double alpha, const double* A, int64_t lda, const double* x,
          int64_t incx, double beta, double* y, int64_t incy);
void Ger(int64_t m, int64_t n, double alpha, const double* x, int64_t incx, const double* y, int64_t incy, double* A,
         int64_t lda);
void Trsv(char Uplo, bool TransA, char Diag, int64_t n, const double* A, int64_t lda, double* x, int64_t incx);
void Trmv(char Uplo, bool TransA, char Diag, int64_t n, const double* A, int64_t lda, double* x, int64_t incx);
double Nrm2(int64_t n, const double* x, int64_t incx);
void Scal(int64_t n, double alpha, double* x, int64_t incx);
// 0 (the arguments are the callers' own and always valid).
int32_t Geqrf(int64_t m, int64_t n, double* A, int64_t lda, double* tau);
int32_t OrmqrLeft(int64_t m, int64_t n, int64_t k, const double* A, int64_t lda, const double* tau, double* C,
                  int64_t ldc);
// 0, or i > 0 when the i-th eigenvalue did not converge in 30 n sweeps.
int32_t Syevd(char Uplo, int64_t n, double* A, int64_t lda, double* w);

}  // namespace qel::detail::own
