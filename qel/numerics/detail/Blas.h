// Dense algebra's BLAS and LAPACK (internal to qelnum).  Every call of the
// numerical core and of the data analysis goes through the routines here;
// nothing else calls a BLAS or LAPACK routine (a test holds the sources to
// that).
//
// Which BLAS: a private copy of Debian's OpenBLAS, held at one thread for
// good and linked into qelnum with every symbol made local
// (detail/PrivateBlas.h).
// The application's OpenBLAS, its thread count above all, is never touched.
// OpenBLAS keeps one thread count for the whole process, and a library that
// sets it to one for its own calls cannot give the application back what it
// set meanwhile (a 1 the application sets during a call looks like the
// library's own; a count set on another thread between the library's
// reading and setting was lost in 2 to 99 of 2,000 trials), holds the
// application's own BLAS calls at one thread while a library call runs, and
// serialises its callers on the lock around the count (measured on 8 cores:
// 44 ns a call alone, 0.2, 0.3 and 1.4 us a call with 2, 4 and 8 threads
// calling at once).  The copy is Debian's threaded build held at one thread:
// its single-threaded build takes its work buffers without a lock, and
// products made on several threads at once came out wrong.  The copy
// chooses its kernels for the processor as OpenBLAS does (OPENBLAS_CORETYPE
// included).
//
// Threads: large level-3 work (products, triangular solves and products,
// rank-k updates, the application of Householder reflectors) is cut into
// tiles of whole BLAS calls that run on the library's pool
// (detail/Threads.h); the tiles of a call meet only at its end.  OpenBLAS's
// kernels round an element by its place in the call (the AVX-512 kernels
// treat the rows past a call's last multiple of 16 apart, which the rows of
// a tile that ends there are not in the whole call), so a call is cut by its
// sizes alone, the same tiles on one thread as on many; but for the product,
// which computes every element as one call for the whole does, and so
// takes as many pieces as it gets threads (one call on one thread): where
// the copy's own product routines for the processor are known (the kernels
// for Haswell, Zen, SkylakeX, Cooperlake and Sandybridge), its pieces share
// one packing of each operand and run the copy's kernel in the copy's
// blocks on rectangles of C cut at multiples of 16 rows and 24 columns;
// elsewhere they are strips of whole columns starting at multiples of 24,
// each a call of its own that packs all of A again.  Level-2 and level-1
// work runs on the calling thread.
//
// Bits across processors: a problem of at most SmallWork (m n k for a
// product, m n^2 for a decomposition of an m x n matrix, n^3 for a square
// one) computes on the library's own loops (detail/OwnBlas.h), in an order
// fixed by its sizes, the same bits on every processor; its level-2 and
// level-3 steps gain nothing from the BLAS at such sizes.  Larger problems
// compute on OpenBLAS's kernels for the processor, whose last bits differ
// from one kernel to the next (never with the thread count or the load).
// A routine decides once for the whole of its problem (TArithmetic), so that
// a large problem's small steps stay with the BLAS and a small problem's
// steps all stay on the own loops; a call made outside any routine decides by
// its own size.  The LU factorisation's panel steps (columns of at most 64)
// compute on the own loops whatever the problem's size: they are small and
// on the critical path, where a call into the copy costs more than its work.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qel/numerics/detail/Threads.h"

namespace qel::detail {

// The most work (see above) that computes on the own loops.
inline constexpr double SmallWork = 1 << 20;

// Decides, for the calls made on this thread (and in the tiles they cut)
// while it lives, where the dense algebra of a routine of Work computes:
// on the own loops when Work <= SmallWork, else on the BLAS.  An enclosing
// routine's decision holds: a routine called by another never changes it.
class TArithmetic {
 public:
  explicit TArithmetic(double Work);
  ~TArithmetic();
  TArithmetic(const TArithmetic&) = delete;
  TArithmetic& operator=(const TArithmetic&) = delete;

 private:
  uint8_t FSaved;
};

// True when a call of Work computes on the own loops now.
bool OwnArithmetic(double Work);

// The kernels of the private OpenBLAS copy ("Haswell", "SkylakeX", ...).
const char* BlasCoreName();
// Whether the product's pieces share their packing (see above).
bool SharedPackingProducts();

// The copy's work buffers, QEL_PBLAS_BUFFER_SIZE each (128 MB of address
// space; pages come as its kernels touch them): one is reserved around each
// call into the copy and given back at its end.  At most Cap exist (twice
// the processors, at least 8 and at most 128; callers beyond wait for one
// to come back), at most Keep (the processors, at least 4 and at most Cap)
// stay mapped once idle.  A buffer that cannot be mapped (an address-space
// limit) makes the call wait for one held by another call, or, when none is
// held, fail before it starts: std::bad_alloc (Syevd returns
// WorkMemoryError).  A helper of the pool never waits for one and never
// takes the room its caller's storage needs (TBlasBuffer).
// Nothing is torn down at exit, and fork never waits for a call: the child
// keeps the idle buffers, those of the parent's other threads are unmapped.
struct TBlasBuffers {
  int32_t Mapped = 0;  // mapped now
  int32_t InUse = 0;   // held by calls (or being mapped)
  int32_t Waiting = 0;  // callers waiting for one
  int32_t Cap = 0;
  int32_t Keep = 0;
  int64_t Strays = 0;  // requests of the copy made outside a reservation (none are)
};
TBlasBuffers BlasBuffers();
// Unmaps the idle buffers.
void ReleaseIdleBlasBuffers();
// A work buffer of the copy held by this thread while it lives, for every
// call into the copy it makes meanwhile (they nest: the outermost
// reserves).  A caller's (Helper false) is had as a call into the copy has
// its own: std::bad_alloc when none can be had.  A helper's is one it can
// have at once, never waiting, and one it has to map only where, under an
// address-space limit, room for two more stays: Held() tells.
class TBlasBuffer {
 public:
  explicit TBlasBuffer(bool Helper);
  ~TBlasBuffer();
  TBlasBuffer(const TBlasBuffer&) = delete;
  TBlasBuffer& operator=(const TBlasBuffer&) = delete;
  bool Held() const { return FHeld; }

 private:
  const TNoCancel FQuiet;  // the reservation and the calls into the copy under it
  bool FHeld;
};
// The stack a call into the copy needs left on its thread where it enters
// (its kernels for Haswell and Zen take 32 KB below that point, the others
// up to 20 KB; the library's frames above it up to 14 KB): with less a call
// fails with std::bad_alloc instead of overrunning the stack.
inline constexpr size_t CopyStackBytes = size_t{40} << 10;
// Tests: Hook(0) runs on a thread that has reserved its buffer, Hook(1)
// inside the copy's BLAS routine when it takes that buffer (nullptr: none).
void SetBlasCopyHook(void (*Hook)(int32_t Where));

namespace blas {

// Column-major throughout; the arguments are those of the CBLAS routines of
// the same name.  false/true for transposition, 'L' / 'R' for the side, 'U' /
// 'L' for the triangle, 'U' / 'N' for a unit or stored diagonal.  A size or
// stride that a call into the copy cannot hold in its 32-bit integers throws
// std::bad_array_new_length (a std::bad_alloc) before anything is read; a
// work buffer that cannot be had throws std::bad_alloc.

// C := alpha op(A) op(B) + beta C, C m x n, op(A) m x k: in pieces of C,
// one for each thread the call gets (their shared packing in work space of
// at most 32 MB, or one depth block of both operands where that is more).
void Gemm(bool TransA, bool TransB, int64_t m, int64_t n, int64_t k, double alpha, const double* A, int64_t lda,
          const double* B, int64_t ldb, double beta, double* C, int64_t ldc);
// B := alpha op(A)^-1 B (Side 'L') or alpha B op(A)^-1 (Side 'R'), B m x n,
// A triangular: B's columns (left) or rows (right) in tiles.
void Trsm(char Side, char Uplo, bool TransA, char Diag, int64_t m, int64_t n, double alpha, const double* A,
          int64_t lda, double* B, int64_t ldb);
// B := alpha op(A) B (Side 'L') or alpha B op(A) (Side 'R'), A triangular;
// tiles as Trsm's.
void Trmm(char Side, char Uplo, bool TransA, char Diag, int64_t m, int64_t n, double alpha, const double* A,
          int64_t lda, double* B, int64_t ldb);
// C := alpha A^T A + beta C (Trans) or alpha A A^T + beta C, the Uplo
// triangle of the n x n C, A k x n (Trans) or n x k: panels of C's columns.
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

// LAPACK (column-major; info as LAPACK returns it, WorkMemoryError when the
// work space cannot be had, or SizeError for sizes, strides or a work space
// the copy's 32-bit integers cannot hold, checked before anything is read).
inline constexpr int32_t WorkMemoryError = -1010;
inline constexpr int32_t SizeError = -1011;
// Householder QR of the m x n A (R above the diagonal, the reflectors below
// it, their factors in tau), on the calling thread.
int32_t Geqrf(int64_t m, int64_t n, double* A, int64_t lda, double* tau);
// C := Q C for the Q of Geqrf's k reflectors, C m x n: C's columns in tiles.
int32_t OrmqrLeft(int64_t m, int64_t n, int64_t k, const double* A, int64_t lda, const double* tau, double* C,
                  int64_t ldc);
// Eigenvalues (ascending) and, in place, eigenvectors of the symmetric n x n
// A from its Uplo triangle, scaled as own::Syevd scales it; 0, i > 0
// as own::Syevd (a NaN or an infinity in A included), or WorkMemoryError.
// On the BLAS: the reduction (dsytrd) on the calling thread, the
// accumulation of its reflectors in tiles, then for n <= 400 the QL
// iteration of the own loops with its rotations in strips of rows on the
// pool, beyond that dstedc on the calling thread and the reflectors applied
// in tiles.
int32_t Syevd(char Uplo, int64_t n, double* A, int64_t lda, double* w);

}  // namespace blas

}  // namespace qel::detail
