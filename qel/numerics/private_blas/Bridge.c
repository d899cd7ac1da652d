/* The library's entry points into its private copy of OpenBLAS (see
   qel/numerics/detail/PrivateBlas.h).  This file is linked together with
   Debian's OpenBLAS archive into one object whose symbols are then made
   local, all but the qel_pblas_ ones: the copy's BLAS, LAPACK and thread
   count are the library's alone.  Column-major throughout. */
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cblas.h>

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

/* ---- The copy's work buffers ----

   Every BLAS call of the copy packs its operands into a work buffer of
   QEL_PBLAS_BUFFER_SIZE bytes (the archive's BUFFER_SIZE, which the build
   reads from it) that it takes at its start and gives back at its end; held
   at one thread, the copy takes one at a time on each calling thread (LAPACK
   routines through the BLAS calls they make).  The build routes the copy's
   blas_memory_alloc and blas_memory_free here (ld --wrap) instead of its own
   allocator, which maps a buffer per caller for good, retries a failed
   mapping forever (an address-space limit hangs the call), ends the process
   past 640 callers at once, takes a lock inside every call (held in a child
   of fork) and unmaps its buffers at exit while other threads may still
   compute in them.

   Here a buffer is reserved before a call enters the copy
   (qel_pblas_enter), so that a buffer that cannot be had fails the call
   before it starts; the copy's request inside the call then gets the
   reserved one.  At most Cap buffers exist (callers beyond wait for one to
   come back), and of those given back at most Keep stay mapped.  A helper
   of the pool only takes one it can have at once (qel_pblas_try_enter), and
   maps one under an address-space limit only where two more would still
   fit: its buffer must not take the room its caller's own storage needs.
   The lock is held only to pick a slot, never across a mapping or a
   computation, so fork never waits for a call; nothing is torn down at
   exit.  Cancellation is held off while a thread reserves: a thread
   cancelled while it waits would wake holding the lock. */

#ifndef QEL_PBLAS_BUFFER_SIZE
#error "QEL_PBLAS_BUFFER_SIZE (the archive's BUFFER_SIZE) is set by qel/numerics/CMakeLists.txt"
#endif

void* __real_blas_memory_alloc(int procpos);
void __real_blas_memory_free(void* buffer);

enum { MaxBuffers = 128, Empty = 0, Idle = 1, Held = 2, Mapping = 3 };

static struct {
  pthread_mutex_t Lock;
  pthread_cond_t Back;
  int Cap, Keep;
  int Mapped;   /* slots not Empty */
  int Busy;     /* slots Held or Mapping */
  int Waiting;  /* callers waiting for a slot */
  char State[MaxBuffers];
  void* Addr[MaxBuffers];
} Pool = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0, 0, 0, 0, {0}, {0}};

static long Strays;
static void (*Hook)(int Where);

/* This thread's reservation: its slot (-1 none), buffer, how deep its
   entries nest, and whether the copy holds the buffer now. */
static __thread int MySlot = -1, MyDepth;
static __thread void* MyBuffer;
static __thread char MyBufferOut;

static void SetLimits(void) {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n < 1) n = 1;
  Pool.Cap = n * 2 < 8 ? 8 : n * 2 > MaxBuffers ? MaxBuffers : (int)(n * 2);
  Pool.Keep = n < 4 ? 4 : n > Pool.Cap ? Pool.Cap : (int)n;
}

static int FindSlot(char State) {
  for (int i = 0; i < MaxBuffers; ++i)
    if (Pool.State[i] == State) return i;
  return -1;
}

/* Whether a helper may map a buffer: no address-space limit, or room for
   three buffers below it (/proc/self/statm's first field is the size). */
static int RoomToSpare(void) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1;
  char text[64];
  const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return 0;
  text[got] = 0;
  const unsigned long long size = strtoull(text, NULL, 10) * (unsigned long long)sysconf(_SC_PAGESIZE);
  return size < limit.rlim_cur && limit.rlim_cur - size >= 3ull * QEL_PBLAS_BUFFER_SIZE;
}

/* The reservation of qel_pblas_enter (Helper 0) and qel_pblas_try_enter
   (Helper 1), with the lock held and cancellation off: the slot, or -1. */
static int Reserve(int Helper) {
  int slot;
  for (;;) {
    if ((slot = FindSlot(Idle)) >= 0) return slot;
    if (Pool.Mapped < Pool.Cap && (slot = FindSlot(Empty)) >= 0 && (!Helper || RoomToSpare())) {
      Pool.State[slot] = Mapping;
      ++Pool.Mapped;
      ++Pool.Busy;
      pthread_mutex_unlock(&Pool.Lock);
      void* p = mmap(NULL, QEL_PBLAS_BUFFER_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      pthread_mutex_lock(&Pool.Lock);
      --Pool.Busy;
      if (p != MAP_FAILED) {
        Pool.Addr[slot] = p;
        return slot;
      }
      Pool.State[slot] = Empty;
      --Pool.Mapped;
      /* No address space for another buffer (a limit): wait for one held
         by another call, or fail when none will come back.  Those waiting
         for this one look again. */
      if (Pool.Waiting > 0) pthread_cond_broadcast(&Pool.Back);
      if (Helper || (Pool.Busy == 0 && FindSlot(Idle) < 0)) return -1;
      if (FindSlot(Idle) >= 0) continue;
    }
    if (Helper) return -1;
    ++Pool.Waiting;
    pthread_cond_wait(&Pool.Back, &Pool.Lock);
    --Pool.Waiting;
  }
}

static int Enter(int Helper) {
  if (MySlot >= 0) {
    ++MyDepth;
    return 1;
  }
  int cancel;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel);
  pthread_mutex_lock(&Pool.Lock);
  if (!Pool.Cap) SetLimits();
  const int slot = Reserve(Helper);
  if (slot >= 0) {
    Pool.State[slot] = Held;
    ++Pool.Busy;
    MyBuffer = Pool.Addr[slot];
  }
  pthread_mutex_unlock(&Pool.Lock);
  pthread_setcancelstate(cancel, NULL);
  if (slot < 0) return 0;
  MySlot = slot;
  MyBufferOut = 0;
  void (*hook)(int) = __atomic_load_n(&Hook, __ATOMIC_ACQUIRE);
  if (hook) hook(0);
  return 1;
}

int qel_pblas_enter(void) { return Enter(0); }
int qel_pblas_try_enter(void) { return Enter(1); }

void qel_pblas_leave(void) {
  if (MyDepth > 0) {
    --MyDepth;
    return;
  }
  const int slot = MySlot;
  MySlot = -1;
  void* drop[MaxBuffers];
  int count = 0;
  pthread_mutex_lock(&Pool.Lock);
  --Pool.Busy;
  Pool.State[slot] = Idle;
  if (Pool.Waiting > 0) {
    pthread_cond_signal(&Pool.Back);
  } else {
    for (int i = 0; i < MaxBuffers && Pool.Mapped - Pool.Busy > Pool.Keep; ++i)
      if (Pool.State[i] == Idle) {
        drop[count++] = Pool.Addr[i];
        Pool.Addr[i] = NULL;
        Pool.State[i] = Empty;
        --Pool.Mapped;
      }
  }
  pthread_mutex_unlock(&Pool.Lock);
  for (int i = 0; i < count; ++i) munmap(drop[i], QEL_PBLAS_BUFFER_SIZE);
}

/* The copy's requests.  One without a reservation, or a second while the
   copy holds the first, would go to the copy's own allocator; the library
   makes none (Strays counts them for the tests). */
void* __wrap_blas_memory_alloc(int procpos) {
  if (MySlot >= 0 && !MyBufferOut) {
    MyBufferOut = 1;
    void (*hook)(int) = __atomic_load_n(&Hook, __ATOMIC_ACQUIRE);
    if (hook) hook(1);
    return MyBuffer;
  }
  __atomic_add_fetch(&Strays, 1, __ATOMIC_RELAXED);
  return __real_blas_memory_alloc(procpos);
}

void __wrap_blas_memory_free(void* buffer) {
  if (MySlot >= 0 && MyBufferOut && buffer == MyBuffer) {
    MyBufferOut = 0;
    return;
  }
  __real_blas_memory_free(buffer);
}

/* fork: the lock is held across it, so the child finds the slots as they
   were; the buffers the parent's other threads held are theirs, and
   unmapped in the child, which has none of those threads (the forking
   thread keeps its own, should it hold one). */
static void BeforeFork(void) { pthread_mutex_lock(&Pool.Lock); }
static void AfterForkParent(void) { pthread_mutex_unlock(&Pool.Lock); }
static void AfterForkChild(void) {
  for (int i = 0; i < MaxBuffers; ++i) {
    if ((Pool.State[i] != Held && Pool.State[i] != Mapping) || i == MySlot) continue;
    if (Pool.State[i] == Held) munmap(Pool.Addr[i], QEL_PBLAS_BUFFER_SIZE);
    Pool.Addr[i] = NULL;
    Pool.State[i] = Empty;
    --Pool.Mapped;
  }
  Pool.Busy = MySlot >= 0;
  Pool.Waiting = 0;
  /* The forking thread took the lock before the fork: it gives it back
     (a fresh lock would leave it held to the thread sanitizer, which then
     sees every later lock taken under it). */
  pthread_cond_init(&Pool.Back, NULL);
  pthread_mutex_unlock(&Pool.Lock);
}

__attribute__((constructor(101))) static void ForkHandlers(void) {
  pthread_atfork(BeforeFork, AfterForkParent, AfterForkChild);
}

void qel_pblas_buffers(int* Mapped, int* Busy, int* Waiting, int* Cap, int* Keep, long* StrayCount) {
  pthread_mutex_lock(&Pool.Lock);
  if (!Pool.Cap) SetLimits();
  *Mapped = Pool.Mapped;
  *Busy = Pool.Busy;
  *Waiting = Pool.Waiting;
  *Cap = Pool.Cap;
  *Keep = Pool.Keep;
  pthread_mutex_unlock(&Pool.Lock);
  *StrayCount = __atomic_load_n(&Strays, __ATOMIC_RELAXED);
}

void qel_pblas_release_idle(void) {
  void* drop[MaxBuffers];
  int count = 0;
  pthread_mutex_lock(&Pool.Lock);
  for (int i = 0; i < MaxBuffers; ++i)
    if (Pool.State[i] == Idle) {
      drop[count++] = Pool.Addr[i];
      Pool.Addr[i] = NULL;
      Pool.State[i] = Empty;
      --Pool.Mapped;
    }
  pthread_mutex_unlock(&Pool.Lock);
  for (int i = 0; i < count; ++i) munmap(drop[i], QEL_PBLAS_BUFFER_SIZE);
}

void qel_pblas_set_hook(void (*Fn)(int Where)) { __atomic_store_n(&Hook, Fn, __ATOMIC_RELEASE); }

/* ---- BLAS ---- */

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

/* ---- LAPACK ----

   The archive's Fortran routines (32-bit integers; gfortran passes the
   lengths of character arguments last). */

void dgeqrt3_(const int* m, const int* n, double* A, const int* lda, double* T, const int* ldt, int* info);
void dlarft_(const char* direct, const char* storev, const int* n, const int* k, const double* V, const int* ldv,
             const double* tau, double* T, const int* ldt, size_t, size_t);
void dlarfb_(const char* side, const char* trans, const char* direct, const char* storev, const int* m, const int* n,
             const int* k, const double* V, const int* ldv, const double* T, const int* ldt, double* C,
             const int* ldc, double* work, const int* ldwork, size_t, size_t, size_t, size_t);
void dsytrd_(const char* uplo, const int* n, double* A, const int* lda, double* d, double* e, double* tau,
             double* work, const int* lwork, int* info, size_t);
void dstedc_(const char* compz, const int* n, double* d, double* e, double* Z, const int* ldz, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, size_t);

int qel_pblas_dgeqrt3(int m, int n, double* A, int lda, double* T, int ldt) {
  int info = 0;
  dgeqrt3_(&m, &n, A, &lda, T, &ldt, &info);
  return info;
}

void qel_pblas_dlarft(int m, int k, const double* V, int ldv, const double* tau, double* T, int ldt) {
  dlarft_("F", "C", &m, &k, V, &ldv, tau, T, &ldt, 1, 1);
}

int qel_pblas_dlarfb(int Trans, int m, int n, int k, const double* V, int ldv, const double* T, int ldt, double* C,
                     int ldc) {
  double* work = (double*)malloc(sizeof(double) * (size_t)(n > 0 ? n : 1) * (size_t)(k > 0 ? k : 1));
  if (!work) return QEL_PBLAS_NO_MEMORY;
  const int ldwork = n > 0 ? n : 1;
  dlarfb_("L", Trans ? "T" : "N", "F", "C", &m, &n, &k, V, &ldv, T, &ldt, C, &ldc, work, &ldwork, 1, 1, 1, 1);
  free(work);
  return 0;
}

const char* qel_pblas_corename(void) { return openblas_get_corename(); }

int qel_pblas_dsytrd(char U, int n, double* A, int lda, double* d, double* e, double* tau) {
  int info = 0, lwork = -1;
  double query = 0;
  const char uplo[2] = {U, 0};
  dsytrd_(uplo, &n, A, &lda, d, e, tau, &query, &lwork, &info, 1);
  if (info != 0) return info;
  /* The blocked form's work space (n times the block size); the unblocked
     form where that would pass an int. */
  lwork = query >= 1 && query <= (double)INT_MAX ? (int)query : 1;
  double* work = (double*)malloc(sizeof(double) * (size_t)lwork);
  if (!work) return QEL_PBLAS_NO_MEMORY;
  dsytrd_(uplo, &n, A, &lda, d, e, tau, work, &lwork, &info, 1);
  free(work);
  return info;
}

int qel_pblas_dstedc_work(int n, int64_t* lwork, int64_t* liwork) {
  /* As LAPACK documents it for the eigenvectors of the tridiagonal matrix,
     counted in 64 bits: its own query counts n^2 in an int. */
  const int64_t N = n;
  *lwork = N <= 1 ? 1 : 1 + 4 * N + N * N;
  *liwork = N <= 1 ? 1 : 3 + 5 * N;
  return *lwork <= INT_MAX && *liwork <= INT_MAX;
}

int qel_pblas_dstedc(int n, double* d, double* e, double* Z, int ldz) {
  int64_t w, iw;
  if (!qel_pblas_dstedc_work(n, &w, &iw)) return QEL_PBLAS_TOO_LARGE;
  int info = 0, lwork = (int)w, liwork = (int)iw;
  double* work = (double*)malloc(sizeof(double) * (size_t)w);
  int* iwork = (int*)malloc(sizeof(int) * (size_t)iw);
  if (work && iwork) dstedc_("I", &n, d, e, Z, &ldz, work, &lwork, iwork, &liwork, &info, 1);
  free(work);
  free(iwork);
  return work && iwork ? info : QEL_PBLAS_NO_MEMORY;
}
