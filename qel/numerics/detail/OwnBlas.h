// The library's own loops for the dense algebra of small problems
// (internal to qelnum; detail/Blas.h decides when they run).  Each routine
// does what the BLAS or LAPACK routine of its name does, with the arguments
// of detail/Blas.h's, in an order fixed by the sizes alone and with plain
// additions and multiplications (no fused ones): the same bits on every
// processor.  The products and the triangular solves and products run in
// vector kernels (Qel_matrix_blas_kernels.cpp, detail/OwnVector.h) across
// independent elements, each element's operations in the same order on
// every path (AVX-512, AVX2, SSE2, portable); so do the plane rotations of
// the QL iteration here and of the SVD's QR sweeps (TRotationLog,
// Qel_matrix_rotations.cpp).  Their work space is the
// library's kept work space (TScratch, detail/Matrix.h: within its bound);
// std::bad_alloc when it cannot be had.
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

#include <cstddef>
#include <cstdint>

#include "qel/numerics/detail/Threads.h"

namespace qel::detail::own {

// Uplo names the upper triangle.
inline bool IsUpper(char Uplo) { return Uplo == 'U' || Uplo == 'u'; }
// The offset of the first of n elements taken Inc apart (a negative Inc
// walks from the end, as in the BLAS).
inline int64_t FirstOffset(int64_t n, int64_t Inc) { return Inc < 0 ? (1 - n) * Inc : 0; }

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
// The eigenvalues (ascending) and eigenvectors of the symmetric A from its
// Uplo triangle, A scaled as ScaledLowerTriangle scales it, the eigenvalues
// scaled back.  0, or i > 0 when the i-th eigenvalue did not converge in
// 30 n iterations or A holds a NaN or an infinity.
int32_t Syevd(char Uplo, int64_t n, double* A, int64_t lda, double* w);

// The steps of Syevd that detail/Blas.h's Syevd shares for large problems.
//
// Z's lower triangle (columns ldz apart; Z may be A) := A's Uplo triangle
// times the power of two 2^-Exponent that brings its largest magnitude to
// [0.5, 1): 2^k A then gives the steps the same bits as A wherever 2^k A is
// exact, and the eigenvalues go back as ldexp(d, Exponent), rounded once.
// False (Z partly written) for a NaN or an infinity.
bool ScaledLowerTriangle(char Uplo, int64_t n, const double* A, int64_t lda, double* Z, int64_t ldz, int& Exponent);

// ---- plane rotations ----
//
// A plane rotation of columns J and I with cosine C and sine S: in every
// row, with x the element of column J and z that of column I, x := x C + z S
// and z := z C - x S.

// A stretch of a batch's rotations: Length rotations (cosine and sine of
// rotation k at Cs[2 (First + k)] and the next), or for a chain Chains times
// Length rotations.
struct TRotationRun {
  enum TKind : int32_t {
    Negate,  // column J negated
    Fan,     // rotation k of columns J and I + k
    Chain    // rotation k of each chain of columns J + k (I - J) and J + (k + 1) (I - J)
  };
  TKind Kind;
  int32_t J, I;
  uint32_t First, Length, Chains;
};

// A batch of rotations in their order (a TRotationLog's).  Apply takes the
// rows First .. First + Rows - 1 of the matrix at X (columns ld apart; First
// and Rows multiples of 8, the matrix's rows padded to whole blocks of 8)
// through all of them, every row alone: rows may go in any pieces on any
// threads, and each element sees the rotations of its row one after the
// other, as applied one by one.
class TRotationBatch {
 public:
  int64_t Rotations() const { return static_cast<int64_t>(FCount); }
  void Apply(double* X, int64_t ld, int64_t First, int64_t Rows) const;

 private:
  friend class TRotationLog;
  const double* FCs = nullptr;
  size_t FCount = 0;
  const TRotationRun* FRuns = nullptr;
  size_t FRunCount = 0;
};

// Records rotations in order and hands them to Apply in batches of at most
// Batch, the last one by Flush.  Apply may go on using a batch until it is
// handed the next one: the log fills two halves of Space by turns.  A
// chain's columns stay in registers while it passes, as do those of up to
// four chains in a row over the same columns, and column J of rotations of
// J with columns one after another (a fan).
class TRotationLog {
 public:
  // The doubles of Space for batches of Batch rotations.
  static int64_t SpaceSize(int64_t Batch);
  TRotationLog(double* Space, int64_t Batch, TFunctionRef<void(const TRotationBatch&)> Apply);
  TRotationLog(const TRotationLog&) = delete;
  TRotationLog& operator=(const TRotationLog&) = delete;
  // The rotation of columns J and I; I < 0 negates column J instead.
  void Add(int32_t J, int32_t I, double C, double S) {
    if (FCount == FBatch) Flush();
    FRuns[FRunCount++] = {I < 0 ? TRotationRun::Negate : TRotationRun::Fan, J, I, static_cast<uint32_t>(FCount), 1, 1};
    FCs[2 * FCount] = C;
    FCs[2 * FCount + 1] = S;
    ++FCount;
  }
  // Room for the cosines and sines (C, S, C, S, ...) of a chain of Count
  // rotations (at most Batch), rotation k of columns J + k Step and J + (k +
  // 1) Step (a sweep's rotations); the caller fills it in order.
  double* Chain(int32_t J, int32_t Step, int64_t Count) {
    if (Count <= 0) return FCs + 2 * FCount;
    if (FCount + static_cast<size_t>(Count) > FBatch) Flush();
    FRuns[FRunCount++] = {TRotationRun::Chain, J, J + Step, static_cast<uint32_t>(FCount),
                          static_cast<uint32_t>(Count), 1};
    double* room = FCs + 2 * FCount;
    FCount += static_cast<size_t>(Count);
    return room;
  }
  void Flush();

 private:
  double* FCs;  // being recorded: FCount rotations in FRunCount runs
  TRotationRun* FRuns;
  double* FOtherCs;  // the batch handed on last
  TRotationRun* FOtherRuns;
  size_t FCount = 0, FRunCount = 0, FBatch;
  TFunctionRef<void(const TRotationBatch&)> FApply;
};

// The implicit QL iteration with Wilkinson shifts (EISPACK's tql2, but an
// off-diagonal element is negligible against the largest |d_i| + |e_i| of
// the whole matrix) on the symmetric tridiagonal matrix of diagonal d and
// off-diagonal e (e[i] joins rows i and i + 1, e[n - 1] = 0): d becomes its
// eigenvalues, unsorted; the rotations go to Rotate, which applies each
// batch to Q (n x n, its rows padded with zeros to a multiple of 8), at the
// latest by the time it is handed the next: after the last one it gets an
// empty batch.  0, or i > 0 as Syevd.
int32_t TridiagonalQl(int64_t n, double* d, double* e, TFunctionRef<void(const TRotationBatch&)> Rotate);
// d ascending, the columns of Q (n rows, columns ldq apart) along.
void SortEigenpairs(int64_t n, double* d, double* Q, int64_t ldq);

}  // namespace qel::detail::own
