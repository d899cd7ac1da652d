// Helpers of the matrix tests: matrices written as rows on paper, event
// counting, random test matrices with chosen singular values, scenes in a
// child of fork, and routines that report progress.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Threads.h"

namespace qel::test {

// Which sanitizer the tests run under (g++ names them by macros, clang by
// __has_feature).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_TESTS_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define QEL_TESTS_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QEL_TESTS_ADDRESS_SANITIZER)
constexpr bool AddressSanitizer = true;
#else
constexpr bool AddressSanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__) || defined(QEL_TESTS_THREAD_SANITIZER)
constexpr bool ThreadSanitizer = true;
#else
constexpr bool ThreadSanitizer = false;
#endif

using Rows = std::vector<std::vector<double>>;

// Numbers in [-1, 1) from a fixed generator.
struct TLcg {
  uint64_t X;
  double Next() {
    X = X * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(X >> 11) * 0x1p-52 - 1;
  }
};

// Rows[r][c] is a(r + 1, c + 1).
inline std::unique_ptr<TMatrix> FromRows(const Rows& R) {
  auto m = std::make_unique<TMatrix>(nullptr);
  const int32_t nr = static_cast<int32_t>(R.size()), nc = nr ? static_cast<int32_t>(R[0].size()) : 0;
  m->Resize(nc, nr);
  for (int32_t r = 0; r < nr; ++r)
    for (int32_t c = 0; c < nc; ++c) m->SetVal(c + 1, r + 1, R[r][c]);
  return m;
}

inline Rows ToRows(const TMatrix& m) {
  Rows rows(m.NrOfRows(), std::vector<double>(m.NrOfColumns()));
  for (int32_t r = 1; r <= m.NrOfRows(); ++r)
    for (int32_t c = 1; c <= m.NrOfColumns(); ++c) rows[r - 1][c - 1] = m.GetVal(c, r);
  return rows;
}

inline Rows RandomRows(std::mt19937_64& rng, int rows, int cols) {
  std::uniform_real_distribution<double> u(-1, 1);
  Rows r(rows, std::vector<double>(cols));
  for (auto& row : r)
    for (double& x : row) x = u(rng);
  return r;
}

// LAPACK's test ratio of L U for each row: ||row of L U - the row of A it
// stands for|| / (n eps ||that row of A||), 1-norms, the largest over the
// rows (in long double; each row of L U taken as the nearest unused row of
// A, relative to its size).
inline double LURowRatio(const Rows& a, const TMatrix& L, const TMatrix& U) {
  const Rows l = ToRows(L), u = ToRows(U);
  const size_t n = a.size();
  std::vector<bool> used(n, false);
  long double worst = 0;
  for (size_t r = 0; r < n; ++r) {
    std::vector<long double> lu(n, 0.0L);
    for (size_t k = 0; k < n; ++k)
      for (size_t c = 0; c < n; ++c) lu[c] += static_cast<long double>(l[r][k]) * u[k][c];
    long double best = INFINITY;
    size_t at = n;
    for (size_t k = 0; k < n; ++k) {
      if (used[k]) continue;
      long double d = 0, size = 0;
      for (size_t c = 0; c < n; ++c) {
        d += std::fabs(lu[c] - a[k][c]);
        size += std::fabs(static_cast<long double>(a[k][c]));
      }
      if (d / size < best) {
        best = d / size;
        at = k;
      }
    }
    if (at == n) return INFINITY;
    used[at] = true;
    worst = std::max(worst, best / (n * std::numeric_limits<double>::epsilon()));
  }
  return static_cast<double>(worst);
}

// Counts the OnChange events of a matrix.
struct EventCount {
  int changes = 0;
  explicit EventCount(TMatrix& m) {
    m.OnChange = [this](TObject*) { ++changes; };
  }
};

// An orthogonal n x n matrix: the product of twelve Householder reflections
// of random vectors.
inline std::unique_ptr<TMatrix> RandomOrthogonal(std::mt19937_64& rng, int n) {
  std::normal_distribution<double> g;
  std::vector<double> q(static_cast<size_t>(n) * n, 0.0), v(n), t(n);
  for (int i = 0; i < n; ++i) q[static_cast<size_t>(i) * n + i] = 1;
  for (int k = 0; k < 12; ++k) {
    double vv = 0;
    for (double& x : v) {
      x = g(rng);
      vv += x * x;
    }
    std::fill(t.begin(), t.end(), 0.0);
    for (int c = 0; c < n; ++c)
      for (int r = 0; r < n; ++r) t[r] += q[static_cast<size_t>(c) * n + r] * v[c];
    for (int c = 0; c < n; ++c)
      for (int r = 0; r < n; ++r) q[static_cast<size_t>(c) * n + r] -= 2 * t[r] * v[c] / vv;
  }
  auto m = std::make_unique<TMatrix>(nullptr);
  m->Resize(n, n);
  for (int c = 1; c <= n; ++c)
    for (int r = 1; r <= n; ++r) m->SetVal(c, r, q[static_cast<size_t>(c - 1) * n + (r - 1)]);
  return m;
}

// U diag(s) V^T with random orthogonal U and V.
inline std::unique_ptr<TMatrix> WithSingularValues(std::mt19937_64& rng, const std::vector<double>& s) {
  const int n = static_cast<int>(s.size());
  auto u = RandomOrthogonal(rng, n), v = RandomOrthogonal(rng, n);
  for (int c = 1; c <= n; ++c)
    for (int r = 1; r <= n; ++r) u->SetVal(c, r, u->GetVal(c, r) * s[c - 1]);
  auto a = std::make_unique<TMatrix>(nullptr);
  u->MultiplyTransposed(v.get(), a.get());
  return a;
}

// Singular values falling geometrically from 1 to Smallest.
inline std::unique_ptr<TMatrix> Graded(std::mt19937_64& rng, int n, double Smallest) {
  std::vector<double> s(n);
  for (int i = 0; i < n; ++i) s[i] = std::pow(Smallest, i / (n - 1.0));
  return WithSingularValues(rng, s);
}

// Holds the library at Count threads while it lives (0 gives the default back).
struct TThreads {
  explicit TThreads(int32_t Count) { detail::ForceThreads(Count); }
  ~TThreads() { detail::ForceThreads(0); }
  TThreads(const TThreads&) = delete;
  TThreads& operator=(const TThreads&) = delete;
};

// Runs Scene in a child of fork and gives its wait status (the child ends
// with Scene's result; one that hangs keeps waitpid waiting, and ctest's
// timeout then fails the test).
template <class F>
int InChild(F&& Scene) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) _exit(Scene());
  int status = -1;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return status;
}

inline bool ExitedWith(int Status, int Code) { return WIFEXITED(Status) && WEXITSTATUS(Status) == Code; }

inline std::string Describe(int Status) {
  if (WIFEXITED(Status)) return "exit code " + std::to_string(WEXITSTATUS(Status));
  if (WIFSIGNALED(Status)) return "signal " + std::to_string(WTERMSIG(Status));
  return "status " + std::to_string(Status);
}

// The bits of every element, column by column.
inline std::vector<uint64_t> Bits(const TMatrix& M) {
  std::vector<uint64_t> b;
  for (int32_t c = 1; c <= M.NrOfColumns(); ++c)
    for (int32_t r = 1; r <= M.NrOfRows(); ++r) b.push_back(std::bit_cast<uint64_t>(M.GetVal(c, r)));
  return b;
}

// A routine with progress, its result's bits, and where its callback may
// act (how many times it is called).
struct TProgressRoutine {
  std::string Name;
  std::function<bool()> Call;
  std::function<std::vector<uint64_t>()> Result;
  std::vector<int> At;
};

// Invert 600, SVDecompose 300 x 200 and Square on four threads: tiles on
// the BLAS copy, strips in the background, and the worker pool.
struct TProgressRoutines {
  std::unique_ptr<TMatrix> A, S, X;
  TMatrix M{nullptr}, U{nullptr}, V{nullptr}, Q{nullptr};
  std::vector<double> W = std::vector<double>(200);
  std::vector<TProgressRoutine> All;
  TProgressRoutines() {
    std::mt19937_64 rng(90);
    A = FromRows(RandomRows(rng, 600, 600));
    S = FromRows(RandomRows(rng, 300, 200));
    X = FromRows(RandomRows(rng, 200, 700));
    All = {{"Invert 600",
            [this] {
              M.Assign(A.get());
              return M.Invert();
            },
            [this] { return Bits(M); }, {1, 100, 650, 1100}},
           {"SVDecompose 300 x 200",
            [this] {
              U.Assign(S.get());
              V.Resize(200, 200);
              return SVDecompose(&U, &V, W);
            },
            [this] {
              auto bits = Bits(U);
              for (const uint64_t b : Bits(V)) bits.push_back(b);
              return bits;
            },
            {1, 300, 700}},
           {"Square on four threads", [this] { return X->Square(&Q, 1.0, 4); }, [this] { return Bits(Q); }, {1}}};
  }
};


// ---- cancellation ----

// The thread's cancellation state and type, asked with cancellation
// disabled (a cancellation pending then does not act; it does when the
// settings go back to an enabled asynchronous type).
using TCancelSettings = std::pair<int, int>;
inline TCancelSettings CancelSettings() {
  int state = 0, type = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &type);
  pthread_setcanceltype(type, nullptr);
  pthread_setcancelstate(state, nullptr);
  return {state, type};
}
inline void SetCancelSettings(TCancelSettings S) {
  pthread_setcanceltype(S.second, nullptr);
  pthread_setcancelstate(S.first, nullptr);
}
// The settings application code run by Call saw (it adds CancelSettings()
// to the set it is given), Call run on a thread of its own with S.
using TSeenSettings = std::set<TCancelSettings>;
inline TSeenSettings SeenWith(TCancelSettings S, const std::function<void(TSeenSettings&)>& Call) {
  TSeenSettings seen;
  std::thread([&] {
    SetCancelSettings(S);
    Call(seen);
    SetCancelSettings({PTHREAD_CANCEL_ENABLE, PTHREAD_CANCEL_DEFERRED});
  }).join();
  return seen;
}

// Where an asynchronously cancellable caller is cancelled: while it is in
// the library's own code (the At-th buffer of the BLAS copy it reserves),
// or while its At-th progress callback holds its cancellation disabled and
// then returns so.
enum class TCancelPoint { InTheCopy, InACallback };

namespace cancelscene {
inline std::atomic<bool> AtPoint{false}, Sent{false};
inline std::atomic<int> Calls{0}, At{0};
inline thread_local bool Target = false;
// Tells the main thread the caller is at its point and waits until the
// cancellation was sent.
inline void Handshake() {
  AtPoint.store(true);
  while (!Sent.load()) sched_yield();
}
inline void AtReservation(int32_t Where) {
  if (Where == 0 && Target && Calls.fetch_add(1) + 1 == At.load()) Handshake();
}
}  // namespace cancelscene

// In a child of fork: a thread with asynchronous cancellation runs Call and
// is cancelled by another at Point.  The cancellation must not act inside
// the library: in the copy, the call finishes its work (Result gives Want)
// and the thread ends as the call returns; in a callback that returns with
// cancellation disabled, the call returns Want and the thread ends at its
// own next cancellation point.  Then no buffer of the copy is held, and the
// next calls, in the process and in a child of it, give Want.  The child's
// exit code: 0, or the first check that failed.
inline int AsynchronousCancelScene(const std::function<bool()>& Call,
                                   const std::function<std::vector<uint64_t>()>& Result,
                                   const std::vector<uint64_t>& Want, TCancelPoint Point, int At) {
  return InChild([&] {
    namespace s = cancelscene;
    s::At = At;
    struct TRun {
      const std::function<bool()>* Call;
      bool Ok = false, Returned = false;
    } run{&Call};
    if (Point == TCancelPoint::InTheCopy) {
      detail::SetBlasCopyHook(s::AtReservation);
    } else {
      MathFeedBackProc = [](double) {
        if (s::Calls.fetch_add(1) + 1 != s::At.load()) return;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
        s::Handshake();
      };
    }
    pthread_t thread;
    const int made = pthread_create(&thread, nullptr, [](void* Arg) -> void* {
      auto& r = *static_cast<TRun*>(Arg);
      s::Target = true;
      pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
      r.Ok = (*r.Call)();
      r.Returned = true;
      pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
      pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
      pthread_testcancel();
      return nullptr;
    }, &run);
    if (made != 0) return 10;
    while (!s::AtPoint.load()) sched_yield();
    pthread_cancel(thread);
    s::Sent = true;
    void* result = nullptr;
    if (pthread_join(thread, &result) != 0 || result != PTHREAD_CANCELED) return 11;
    detail::SetBlasCopyHook(nullptr);
    MathFeedBackProc = nullptr;
    if (run.Returned != (Point == TCancelPoint::InACallback)) return 12;
    if ((run.Returned && !run.Ok) || Result() != Want) return 13;
    if (detail::BlasBuffers().InUse != 0) return 14;
    if (!Call() || Result() != Want) return 15;
    return ExitedWith(InChild([&] { return Call() && Result() == Want ? 0 : 1; }), 0) ? 0 : 16;
  });
}

}  // namespace qel::test
