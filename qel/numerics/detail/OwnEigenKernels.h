// The vector kernels of the own eigen solver (Qel_matrix_eigen_own.cpp),
// included there once for each instruction set: QEL_EIGEN_NS names the
// namespace, QEL_EIGEN_WIDTH the doubles in one of its vectors (2 for SSE2,
// 4 for AVX2, 8 for AVX-512), and the includer sets the target.  Every
// kernel works on eight lanes made of 8 / QEL_EIGEN_WIDTH vectors, so each
// element sees the same operations in the same order whatever the width: a
// sum down a column adds element r to lane r % 8 (counted from the column's
// first element) and joins the lanes in one fixed tree.  Columns and vectors
// are padded with zeros to whole lanes, which add nothing.  No include guard.

namespace QEL_EIGEN_NS {

typedef double VN __attribute__((vector_size(QEL_EIGEN_WIDTH * 8)));
constexpr int Parts = 8 / QEL_EIGEN_WIDTH;
struct V8 {
  VN p[Parts];
};

#define QEL_EIGEN_INLINE static inline __attribute__((always_inline))
#define QEL_EIGEN_PARTS _Pragma("GCC unroll 4") for (int k = 0; k < Parts; ++k)

QEL_EIGEN_INLINE V8 Load(const double* x) {
  V8 v;
  QEL_EIGEN_PARTS __builtin_memcpy(&v.p[k], x + k * QEL_EIGEN_WIDTH, sizeof(VN));
  return v;
}
QEL_EIGEN_INLINE void Store(double* x, V8 v) {
  QEL_EIGEN_PARTS __builtin_memcpy(x + k * QEL_EIGEN_WIDTH, &v.p[k], sizeof(VN));
}
QEL_EIGEN_INLINE V8 Splat(double x) {
  V8 v;
#if QEL_EIGEN_WIDTH == 2
  QEL_EIGEN_PARTS v.p[k] = VN{x, x};
#elif QEL_EIGEN_WIDTH == 4
  QEL_EIGEN_PARTS v.p[k] = VN{x, x, x, x};
#else
  QEL_EIGEN_PARTS v.p[k] = VN{x, x, x, x, x, x, x, x};
#endif
  return v;
}
QEL_EIGEN_INLINE V8 Zero() { return Splat(0.0); }
QEL_EIGEN_INLINE V8 operator+(V8 a, V8 b) {
  QEL_EIGEN_PARTS a.p[k] += b.p[k];
  return a;
}
QEL_EIGEN_INLINE V8 operator-(V8 a, V8 b) {
  QEL_EIGEN_PARTS a.p[k] -= b.p[k];
  return a;
}
QEL_EIGEN_INLINE V8 operator*(V8 a, V8 b) {
  QEL_EIGEN_PARTS a.p[k] *= b.p[k];
  return a;
}
QEL_EIGEN_INLINE double Lane(const V8& v, int i) { return v.p[i / QEL_EIGEN_WIDTH][i % QEL_EIGEN_WIDTH]; }
QEL_EIGEN_INLINE double Join(const V8& v) {
  return ((Lane(v, 0) + Lane(v, 4)) + (Lane(v, 2) + Lane(v, 6))) +
         ((Lane(v, 1) + Lane(v, 5)) + (Lane(v, 3) + Lane(v, 7)));
}

// x . y over m elements.
QEL_EIGEN_INLINE double DotBody(int64_t m, const double* x, const double* y) {
  V8 acc = Zero();
  for (int64_t r = 0; r < m; r += 8) acc = acc + Load(x + r) * Load(y + r);
  return Join(acc);
}

double Dot(int64_t m, const double* x, const double* y) { return DotBody(m, x, y); }

// y := A u for the symmetric m x m A held in its lower triangle (column j at
// A + j lda); y is cleared first, to m + 8.
void Symv(int64_t m, const double* A, int64_t lda, const double* u, double* y) {
  for (int64_t r = 0; r < m + 8; ++r) y[r] = 0;
  for (int64_t j = 0; j < m; ++j) {
    const double* a = A + j * lda;
    const double t = u[j];
    const V8 tv = Splat(t);
    V8 acc = Zero();
    for (int64_t r = j + 1; r < m; r += 8) {
      const V8 x = Load(a + r);
      Store(y + r, Load(y + r) + x * tv);
      acc = acc + x * Load(u + r);
    }
    y[j] += a[j] * t + Join(acc);
  }
}

// A := A - v w^T - w v^T on the lower triangle of the m x m A.
void Syr2(int64_t m, double* A, int64_t lda, const double* v, const double* w) {
  for (int64_t j = 0; j < m; ++j) {
    double* a = A + j * lda;
    const V8 vj = Splat(v[j]), wj = Splat(w[j]);
    for (int64_t r = j; r < m; r += 8) Store(a + r, Load(a + r) - (Load(v + r) * wj + Load(w + r) * vj));
  }
}

// C := (I - tau v v^T) C for the m x n C (columns ldc apart), four columns
// at a time for as many independent sums.
void Reflect(int64_t m, int64_t n, const double* v, double tau, double* C, int64_t ldc) {
  int64_t j = 0;
  for (; j + 4 <= n; j += 4) {
    double* c0 = C + j * ldc;
    double* c1 = c0 + ldc;
    double* c2 = c1 + ldc;
    double* c3 = c2 + ldc;
    V8 s0 = Zero(), s1 = Zero(), s2 = Zero(), s3 = Zero();
    for (int64_t r = 0; r < m; r += 8) {
      const V8 x = Load(v + r);
      s0 = s0 + Load(c0 + r) * x;
      s1 = s1 + Load(c1 + r) * x;
      s2 = s2 + Load(c2 + r) * x;
      s3 = s3 + Load(c3 + r) * x;
    }
    const V8 t0 = Splat(-tau * Join(s0)), t1 = Splat(-tau * Join(s1)), t2 = Splat(-tau * Join(s2)),
             t3 = Splat(-tau * Join(s3));
    for (int64_t r = 0; r < m; r += 8) {
      const V8 x = Load(v + r);
      Store(c0 + r, Load(c0 + r) + x * t0);
      Store(c1 + r, Load(c1 + r) + x * t1);
      Store(c2 + r, Load(c2 + r) + x * t2);
      Store(c3 + r, Load(c3 + r) + x * t3);
    }
  }
  for (; j < n; ++j) {
    double* c = C + j * ldc;
    const V8 t = Splat(-tau * DotBody(m, c, v));
    for (int64_t r = 0; r < m; r += 8) Store(c + r, Load(c + r) + Load(v + r) * t);
  }
}

// K sweeps over the same columns L .. M (M - L >= K), applied to B blocks of
// 8 rows of Q (columns ldq apart) in one pass: sweep k's rotations i = M - 1
// down to L (with x column i and z column i + 1, z := s x + c z and
// x := c x - s z; cosine and sine at Cs[k] + 2 (M - 1 - i)) trail sweep
// k - 1's by one column, each sweep holding its z in registers, so a column
// is read and written once for all K.  Every element takes the rotations in
// their order.
template <int B, int K>
QEL_EIGEN_INLINE void RotateRun(double* Q, int64_t ldq, int64_t L, int64_t M, const double* const* Cs) {
  V8 z[K][B], x[B];
  // Sweep k's rotation at column i: x from the sweeps before it, x becomes
  // column i + 1 as sweep k leaves it.
#define QEL_EIGEN_ROTATE(k, i)                                         \
  {                                                                    \
    const double* p = Cs[k] + 2 * (M - 1 - (i));                       \
    const V8 c = Splat(p[0]), s = Splat(p[1]);                         \
    _Pragma("GCC unroll 4") for (int b = 0; b < B; ++b) {              \
      const V8 xi = x[b];                                              \
      x[b] = s * xi + c * z[k][b];                                     \
      z[k][b] = c * xi - s * z[k][b];                                  \
    }                                                                  \
  }
#pragma GCC unroll 4
  for (int b = 0; b < B; ++b) z[0][b] = Load(Q + M * ldq + b * 8);
  // Sweeps 1 .. K - 1 start one after another.
#pragma GCC unroll 4
  for (int t = 0; t < K - 1; ++t) {
#pragma GCC unroll 4
    for (int k = 0; k <= t; ++k) {
      const int64_t i = M - 1 - t + k;
      if (k == 0)
#pragma GCC unroll 4
        for (int b = 0; b < B; ++b) x[b] = Load(Q + i * ldq + b * 8);
      QEL_EIGEN_ROTATE(k, i)
    }
#pragma GCC unroll 4
    for (int b = 0; b < B; ++b) z[t + 1][b] = x[b];
  }
  // All K at work: one column in, one out.
  for (int64_t t = K - 1; t < M - L; ++t) {
    const int64_t i0 = M - 1 - t;
#pragma GCC unroll 4
    for (int b = 0; b < B; ++b) x[b] = Load(Q + i0 * ldq + b * 8);
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k) QEL_EIGEN_ROTATE(k, i0 + k)
#pragma GCC unroll 4
    for (int b = 0; b < B; ++b) Store(Q + (i0 + K) * ldq + b * 8, x[b]);
  }
  // Sweeps 0 .. K - 1 end one after another, each leaving column L.
#pragma GCC unroll 4
  for (int j = 0; j < K; ++j) {
#pragma GCC unroll 4
    for (int b = 0; b < B; ++b) x[b] = z[j][b];
#pragma GCC unroll 4
    for (int k = j + 1; k < K; ++k) QEL_EIGEN_ROTATE(k, L - 1 - j + k)
#pragma GCC unroll 4
    for (int b = 0; b < B; ++b) Store(Q + (L - j + K - 1) * ldq + b * 8, x[b]);
  }
#undef QEL_EIGEN_ROTATE
}

// Runs of up to KMax sweeps over the same columns (the QL iterations of one
// eigenvalue), each run applied to B blocks at a time.
template <int B, int KMax>
QEL_EIGEN_INLINE void RotateBlocks(double* Q, int64_t ldq, const TSweep* Sweeps, size_t Count, const double* Cs) {
  for (size_t k = 0; k < Count;) {
    const TSweep& sw = Sweeps[k];
    size_t run = 1;
    while (run < KMax && run < static_cast<size_t>(sw.M - sw.L) && k + run < Count && Sweeps[k + run].L == sw.L &&
           Sweeps[k + run].M == sw.M)
      ++run;
    const double* cs[4];
    for (size_t j = 0; j < run; ++j) cs[j] = Cs + Sweeps[k + j].First;
    if (run == 1) RotateRun<B, 1>(Q, ldq, sw.L, sw.M, cs);
    if constexpr (KMax >= 2)
      if (run == 2) RotateRun<B, 2>(Q, ldq, sw.L, sw.M, cs);
    if constexpr (KMax >= 3)
      if (run == 3) RotateRun<B, 3>(Q, ldq, sw.L, sw.M, cs);
    if constexpr (KMax >= 4)
      if (run == 4) RotateRun<B, 4>(Q, ldq, sw.L, sw.M, cs);
    k += run;
  }
}

// Blocks of 8 rows from Q's first, as many at once as the registers hold.
void Rotate(double* Q, int64_t ldq, int64_t Blocks, const TSweep* Sweeps, size_t Count, const double* Cs) {
  constexpr int Group = QEL_EIGEN_WIDTH == 8 ? 2 : 1, KMax = QEL_EIGEN_WIDTH == 2 ? 2 : 4;
  int64_t b = 0;
  for (; b + Group <= Blocks; b += Group) RotateBlocks<Group, KMax>(Q + b * 8, ldq, Sweeps, Count, Cs);
  for (; b < Blocks; ++b) RotateBlocks<1, KMax>(Q + b * 8, ldq, Sweeps, Count, Cs);
}

constexpr TKernels Kernels = {Dot, Symv, Syr2, Reflect, Rotate};

#undef QEL_EIGEN_INLINE
#undef QEL_EIGEN_PARTS

}  // namespace QEL_EIGEN_NS
