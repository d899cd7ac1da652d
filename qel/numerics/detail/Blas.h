// The one place that decides how many threads the library's BLAS and LAPACK
// calls run on (internal to qelnum).  Every call of the numerical core and of
// the data analysis goes through the routines here; nothing else calls cblas_
// or LAPACKE_ (a test holds the sources to that).
//
// The policy:
// - OpenBLAS runs every call on the thread that makes it.  Its own threads
//   wait for each other by spinning (sched_yield) between the steps of a
//   call; beside other work each waiting thread waits for the scheduler, and
//   a level-2 call or a modest level-3 call that takes microseconds on one
//   thread takes milliseconds.  Level-2 work is bound by memory bandwidth as
//   well, so threads gain little there even on a quiet machine.
// - Large level-3 work (products, triangular solves and multiplications,
//   rank-k updates) is cut into tiles of whole BLAS calls, and the tiles run
//   on the calling thread and on the library's own worker threads (the
//   crew).  Threads meet only at the end of a call, and a thread that waits
//   sleeps; a thread the machine gives no processor leaves the tiles it has
//   not started to the others.
// - A call takes a thread for each processor the machine has idle (the
//   runnable threads of /proc/loadavg, read at each call that has tiles),
//   and more only as far as each brings a few milliseconds of work (1e8
//   flops): a thread that shares its processor with other work is held up
//   for time slices of a few milliseconds, and the call waits for its last
//   tile.  So a busy machine slows such a call no more than it slows one
//   thread.
// - How a call is cut depends on its sizes alone, never on the thread count
//   or the load: every thread count gives the same bits.
// - The most threads a call uses is the count the application gave OpenBLAS
//   (OPENBLAS_NUM_THREADS, openblas_set_num_threads; OpenBLAS's default is one
//   per processor), at most the processors the calling thread may run on.
//   OPENBLAS_NUM_THREADS=1 thus keeps the whole library on the calling thread
//   (Square's and the layer statistics' own pools aside: they take their
//   thread count as an argument).
#pragma once

#include <cstdint>
#include <functional>

namespace qel::detail {

// While any scope lives, on any thread, OpenBLAS runs each call on the thread
// that makes it: the first scope saves the application's thread count and
// sets it to one, the last one sets it back unless the application changed it
// meanwhile.  OpenBLAS keeps its count process-wide, so a BLAS call that the
// application makes on another thread meanwhile also runs on one thread.
// Scopes nest; an inner one costs a thread-local increment.  Every routine
// below holds one itself: a routine holds its own around a loop of many calls
// only to save the outer lock.
class TBlasScope {
 public:
  TBlasScope();
  ~TBlasScope();
  TBlasScope(const TBlasScope&) = delete;
  TBlasScope& operator=(const TBlasScope&) = delete;
};

// The threads a large call may use now (at least 1): the application's
// OpenBLAS count, at most ProcessorCount() and the processors the calling
// thread may run on; 1 on a thread of the crew or of a worker pool.
int32_t BlasThreads();

// Runs Work(0) .. Work(Tiles - 1), each once, on the calling thread and on
// threads of the crew as the policy gives them for work of Flops (the
// library's own parallel loops use it too), and returns when every tile is
// done.  The crew's threads are started on first need and sleep between
// calls; a call made while the crew serves another runs its tiles on its own
// thread.  Work must not throw.  When the call gets one thread and Whole is
// given, Whole() runs in place of the tiles: one BLAS call for the whole,
// whose bits are the tiles' (the product's, whose every element sums its k
// terms in an order fixed by k alone, and the solves', whose columns or rows
// are independent), saves repacking the operands for every tile.
void RunTiles(int32_t Tiles, double Flops, const std::function<void(int32_t)>& Work,
              const std::function<void()>& Whole = nullptr);

// Cuts 0..n into strips for work of Flops in all, as the level-3 calls
// below cut theirs (by the sizes alone): Strips(n, Flops) strips, strip i
// from StripEdge(n, Strips, i) to StripEdge(n, Strips, i + 1).  For callers
// that run several steps on each strip in one RunTiles call: each call costs
// a wake-up of the crew.
int32_t Strips(int64_t n, double Flops);
int64_t StripEdge(int64_t n, int32_t Strips, int32_t i);

// Marks the calling thread as a worker for as long as it lives: level-3
// calls made on it are not cut into tiles (the pools hold one).
class TWorkerThreadMark {
 public:
  TWorkerThreadMark();
  ~TWorkerThreadMark();
  TWorkerThreadMark(const TWorkerThreadMark&) = delete;
  TWorkerThreadMark& operator=(const TWorkerThreadMark&) = delete;

 private:
  bool FWas;
};

namespace blas {

// Column-major throughout; the arguments are those of the CBLAS routines of
// the same name.  'T' or 'N' for transposition, 'L' / 'R' for the side, 'U' /
// 'L' for the triangle, 'U' / 'N' for a unit or stored diagonal.

// C := alpha op(A) op(B) + beta C, C m x n, op(A) m x k.
void Gemm(bool TransA, bool TransB, int64_t m, int64_t n, int64_t k, double alpha, const double* A, int64_t lda,
          const double* B, int64_t ldb, double beta, double* C, int64_t ldc);
// Gemm as one BLAS call on the calling thread: for work its caller has cut
// into pieces itself.
void GemmPiece(bool TransA, bool TransB, int64_t m, int64_t n, int64_t k, double alpha, const double* A, int64_t lda,
               const double* B, int64_t ldb, double beta, double* C, int64_t ldc);
// B := alpha op(A)^-1 B (Side 'L') or alpha B op(A)^-1 (Side 'R'), B m x n,
// A triangular.
void Trsm(char Side, char Uplo, bool TransA, char Diag, int64_t m, int64_t n, double alpha, const double* A,
          int64_t lda, double* B, int64_t ldb);
// B := alpha op(A) B (Side 'L') or alpha B op(A) (Side 'R'), A triangular.
void Trmm(char Side, char Uplo, bool TransA, char Diag, int64_t m, int64_t n, double alpha, const double* A,
          int64_t lda, double* B, int64_t ldb);
// C := alpha A^T A + beta C (Trans) or alpha A A^T + beta C, the Uplo
// triangle of the n x n C, A k x n (Trans) or n x k.
void Syrk(char Uplo, bool Trans, int64_t n, int64_t k, double alpha, const double* A, int64_t lda, double beta,
          double* C, int64_t ldc);

// Level 2 and 1, on the calling thread.
void Gemv(bool Trans, int64_t m, int64_t n, double alpha, const double* A, int64_t lda, const double* x,
          int64_t incx, double beta, double* y, int64_t incy);
void Ger(int64_t m, int64_t n, double alpha, const double* x, int64_t incx, const double* y, int64_t incy, double* A,
         int64_t lda);
void Trsv(char Uplo, bool TransA, char Diag, int64_t n, const double* A, int64_t lda, double* x, int64_t incx);
void Trmv(char Uplo, bool TransA, char Diag, int64_t n, const double* A, int64_t lda, double* x, int64_t incx);
double Nrm2(int64_t n, const double* x, int64_t incx);
void Scal(int64_t n, double alpha, double* x, int64_t incx);

// LAPACK (column-major; info as LAPACK returns it, or WorkMemoryError when
// the work space cannot be had).
inline constexpr int32_t WorkMemoryError = -1010;
// Householder QR of the m x n A: on one thread (its panels are level-2).
int32_t Geqrf(int64_t m, int64_t n, double* A, int64_t lda, double* tau);
// C := Q C (Side 'L', not transposed) for the Q of Geqrf's k reflectors, C
// m x n: the columns of C in tiles when large.
int32_t OrmqrLeft(int64_t m, int64_t n, int64_t k, const double* A, int64_t lda, const double* tau, double* C,
                  int64_t ldc);
// Eigenvalues (ascending) and, in place, eigenvectors of the symmetric n x n
// A, from its Uplo triangle: LAPACK's divide and conquer, on one thread.
int32_t Syevd(char Uplo, int64_t n, double* A, int64_t lda, double* w);
// The inverse of the upper triangular n x n A in place (its strictly lower
// part untouched), by halves: the off-diagonal block's products in tiles.
// 0, or the 1-based index of a zero diagonal element (A then untouched).
int32_t TrtriUpper(int64_t n, double* A, int64_t lda);

}  // namespace blas

}  // namespace qel::detail
