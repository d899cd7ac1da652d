// The vector kernels of the SVD, the own QR and least squares, and the
// rotations of the SVD and the eigensolver: each result in the order the
// header documents, the same bits on every instruction set, and dot
// products whose error does not grow with their length.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "qel/numerics/detail/OwnBlas.h"
#include "qel/numerics/detail/SvdKernels.h"
#include "qel/platform/Cpu.h"

using namespace qel;
using namespace qel::detail;

namespace {

// The documented order, one term at a time: leaves of 128 terms, each in
// eight partial sums (term i to sum i mod 8) joined as ((0+1)+(2+3))+((4+5)+
// (6+7)), the leaf's last n mod 8 terms added after; leaves joined as a
// binary counter joins its bits.
double ReferenceDot(int64_t n, const double* x, const double* y) {
  std::vector<double> value;
  std::vector<int64_t> leaves;
  for (int64_t r = 0; r < n; r += 128) {
    const int64_t len = std::min<int64_t>(128, n - r), full = len / 8 * 8;
    double lane[8] = {};
    for (int64_t i = 0; i < full; ++i) lane[i % 8] += x[r + i] * y[r + i];
    double s = ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
    for (int64_t i = full; i < len; ++i) s += x[r + i] * y[r + i];
    int64_t count = 1;
    while (!leaves.empty() && leaves.back() == count) {
      s = value.back() + s;
      value.pop_back();
      leaves.pop_back();
      count *= 2;
    }
    value.push_back(s);
    leaves.push_back(count);
  }
  double s = value.empty() ? 0 : value.back();
  for (size_t i = value.size(); i-- > 1;) s = value[i - 1] + s;
  return s;
}

uint64_t Bits(double x) { return std::bit_cast<uint64_t>(x); }

// Runs F on AVX-512, AVX2, SSE2 (each where there) and the portable path.
void OnEveryPath(const std::function<void(const char*)>& F) {
  F("best");
  {
    TForgoCpuFeature forgo(TCpuFeature::AVX512F);
    F("avx2");
    TForgoCpuFeature forgo2(TCpuFeature::AVX2);
    F("sse2");
  }
  TForcePortableKernels force;
  F("portable");
}

}  // namespace

TEST(SvdKernels, DotsInTheirDocumentedOrder) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int64_t n : {0, 1, 7, 8, 9, 127, 128, 129, 255, 256, 257, 384, 1000, 4097}) {
    std::vector<double> a(static_cast<size_t>(n + 1) * 6), v(n);
    for (double& x : a) x = u(rng);
    for (double& x : v) x = u(rng) * 1e3;
    const int64_t lda = n + 1;  // six columns
    OnEveryPath([&](const char* path) {
      SCOPED_TRACE(testing::Message() << path << " n = " << n);
      EXPECT_EQ(Bits(kernel::Dot(n, a.data(), v.data())), Bits(ReferenceDot(n, a.data(), v.data())));
      std::vector<double> t(6);
      kernel::Dots(n, 6, a.data(), lda, v.data(), t.data());
      for (int j = 0; j < 6; ++j) EXPECT_EQ(Bits(t[j]), Bits(ReferenceDot(n, a.data() + j * lda, v.data()))) << j;
    });
  }
}

TEST(SvdKernels, ProductsInOrder) {
  std::mt19937_64 rng(4);
  std::uniform_real_distribution<double> u(-1, 1);
  const int64_t m = 45, n = 9, lda = 47;
  std::vector<double> A(lda * n), x(std::max(m, n)), y(std::max(m, n));
  for (double& e : A) e = u(rng);
  for (double& e : x) e = u(rng);
  for (double& e : y) e = u(rng);
  // y = A x, each row's sum over the columns in index order; A + x y^T.
  std::vector<double> prod(m), rank1 = A;
  for (int64_t i = 0; i < m; ++i) {
    double s = 0;
    for (int64_t j = 0; j < n; ++j) s += A[j * lda + i] * x[j];
    prod[i] = s;
  }
  for (int64_t j = 0; j < n; ++j)
    for (int64_t i = 0; i < m; ++i) rank1[j * lda + i] += x[i] * y[j];
  OnEveryPath([&](const char* path) {
    SCOPED_TRACE(path);
    std::vector<double> got(m);
    kernel::MatVec(m, n, A.data(), lda, x.data(), got.data());
    for (int64_t i = 0; i < m; ++i) EXPECT_EQ(Bits(got[i]), Bits(prod[i])) << i;
    std::vector<double> B = A;
    kernel::Rank1(m, n, x.data(), y.data(), B.data(), lda);
    for (size_t i = 0; i < B.size(); ++i) EXPECT_EQ(Bits(B[i]), Bits(rank1[i])) << i;
  });
}

// The rotations of the SVD and the eigensolver, through the log in small
// batches: each element gets the bits of the rotations applied one by one,
// in their order, whether a run of them passes in registers (chains up and
// down, chains over the same columns taken together, fans) or not.
TEST(SvdKernels, RotationsInOrder) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  struct TOp {
    int32_t J, I;
    double C, S;
  };
  // Each entry a chain (recorded by Chain) or one rotation (Add).
  struct TEntry {
    bool Chain;
    int32_t J, Step;
    std::vector<TOp> Ops;
  };
  std::vector<TEntry> entries;
  const auto chain = [&](int32_t from, int32_t step, int32_t count, int repeat) {
    for (int k = 0; k < repeat; ++k) {
      TEntry e{true, from, step, {}};
      for (int32_t j = 0; j < count; ++j) e.Ops.push_back({from + j * step, from + (j + 1) * step, u(rng), u(rng)});
      entries.push_back(e);
    }
  };
  const auto single = [&](int32_t J, int32_t I) { entries.push_back({false, J, 0, {{J, I, u(rng), u(rng)}}}); };
  chain(1, 1, 7, 1);
  single(3, -1);
  for (int32_t i = 4; i < 9; ++i) single(2, i);  // a fan
  chain(9, -1, 6, 5);                            // four together, then one
  chain(0, 1, 3, 3);
  chain(5, 1, 2, 4);  // two at a time: chains of two rotations
  chain(10, -1, 1, 2);
  single(0, 5);
  single(7, 0);
  single(0, 7);
  single(0, 8);
  single(0, 3);  // the same column J, not the fan's next column
  single(8, 1);
  chain(4, 1, 2, 1);
  chain(6, 1, 2, 1);   // goes on where the last one ended
  chain(6, -1, 2, 1);  // from the same column the other way
  chain(11, -1, 11, 2);
  const int64_t rows = 40, ld = 43, cols = 12;
  std::vector<double> start(ld * cols);
  for (double& e : start) e = u(rng);
  std::vector<double> want = start;
  for (const TEntry& entry : entries)
    for (const TOp& op : entry.Ops)
      for (int64_t r = 0; r < rows; ++r) {
        double& a = want[op.J * ld + r];
        if (op.I < 0) {
          a = -a;
          continue;
        }
        double& b = want[op.I * ld + r];
        const double p = a, q = b;
        a = p * op.C + q * op.S;
        b = q * op.C - p * op.S;
      }
  OnEveryPath([&](const char* path) {
    SCOPED_TRACE(path);
    std::vector<double> got = start;
    // Rows in two pieces: 16 from row 0, 24 from row 16.
    const auto apply = [&](const own::TRotationBatch& batch) {
      batch.Apply(got.data(), ld, 0, 16);
      batch.Apply(got.data(), ld, 16, 24);
    };
    const int64_t batch = 24;
    std::vector<double> space(static_cast<size_t>(own::TRotationLog::SpaceSize(batch)));
    own::TRotationLog log(space.data(), batch, apply);
    for (const TEntry& entry : entries) {
      if (entry.Chain) {
        double* cs = log.Chain(entry.J, entry.Step, static_cast<int64_t>(entry.Ops.size()));
        for (const TOp& op : entry.Ops) {
          *cs++ = op.C;
          *cs++ = op.S;
        }
      } else {
        for (const TOp& op : entry.Ops) log.Add(op.J, op.I, op.C, op.S);
      }
    }
    log.Flush();
    for (int64_t c = 0; c < cols; ++c)
      for (int64_t r = 0; r < rows; ++r)
        EXPECT_EQ(Bits(got[c * ld + r]), Bits(want[c * ld + r])) << "row " << r << ", column " << c;
  });
}

// A million equal terms: in one chain the sum loses about 1e-11 relative;
// pairwise it keeps the last digits.  Norms of vectors at the ends of the
// range come out without overflow or underflow.
TEST(SvdKernels, LongSumsAndExtremeNorms) {
  const int64_t n = 1000000;
  std::vector<double> x(n, 0.1), one(n, 1.0);
  const long double exact = static_cast<long double>(n) * 0.1;
  double chain = 0;
  for (double e : x) chain += e;
  EXPECT_GT(std::fabs((chain - exact) / exact), 1e-13);
  EXPECT_LT(std::fabs((kernel::Dot(n, x.data(), one.data()) - exact) / exact), 1e-15);
  EXPECT_LT(std::fabs(kernel::Norm(n, x.data()) / (0.1 * std::sqrt(1e6)) - 1), 1e-15);
  for (int k : {-1074, -1060, -1022, -700, -300, 0, 300, 700, 1000, 1020}) {
    SCOPED_TRACE(k);
    std::vector<double> v{std::ldexp(3.0, k - 2), std::ldexp(4.0, k - 2)};
    if (k <= -1073) v = {0, std::ldexp(1.0, k)};
    const double want = k <= -1073 ? std::ldexp(1.0, k) : std::ldexp(5.0, k - 2);
    EXPECT_EQ(kernel::Norm(2, v.data()), want);
  }
}
