// The routines that run large BLAS work on threads give the same bits on any
// number of threads, and several application threads may call them at once.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/detail/Threads.h"
#include "qel/numerics/tests/MatrixTestUtil.h"

using namespace qel;
using qel::test::Bits;
using qel::test::TThreads;

namespace {

void Fill(TMatrix& M, int32_t rows, int32_t cols, uint64_t seed, double diagonal = 0) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  M.Resize(cols, rows);
  for (int32_t c = 1; c <= cols; ++c)
    for (int32_t r = 1; r <= rows; ++r) M.SetVal(c, r, u(rng) + (r == c ? diagonal : 0));
}

// What the three routines give: the inverse, the solution of the tall
// system with its standard errors, and the product.
struct TResults {
  std::vector<uint64_t> Inverse, Solution, Product;
  bool operator==(const TResults&) const = default;
};

TResults Compute() {
  TResults out;
  TMatrix a(nullptr);
  Fill(a, 400, 400, 1, 20);
  if (!a.Invert()) return out;
  out.Inverse = Bits(a);

  TMatrix tall(nullptr);
  Fill(tall, 2000, 200, 2);
  TVector b(nullptr), x(nullptr), se(nullptr);
  b.Resize(2000);
  for (int32_t i = 1; i <= 2000; ++i) b.SetVal(i, 0.001 * i);
  x.Resize(200);
  se.Resize(200);
  bool nearSingular = false;
  if (!SVDSolve(&tall, &b, &x, &se, nearSingular)) return out;
  for (int32_t i = 1; i <= 200; ++i) {
    out.Solution.push_back(std::bit_cast<uint64_t>(x.Elem(i)));
    out.Solution.push_back(std::bit_cast<uint64_t>(se.Elem(i)));
  }

  TMatrix p(nullptr), q(nullptr), r(nullptr);
  Fill(p, 500, 300, 3);
  Fill(q, 300, 400, 4);
  if (!p.Multiply(&q, &r)) return out;
  out.Product = Bits(r);
  return out;
}

}  // namespace

// One thread, eight, and four application threads calling at once, each
// several times: the same bits.
TEST(BlasThreads, SameBitsOnAnyThreadsAndFromSeveralCallersAtOnce) {
  TResults one;
  {
    const TThreads single(1);
    one = Compute();
  }
  ASSERT_FALSE(one.Inverse.empty());
  ASSERT_FALSE(one.Solution.empty());
  ASSERT_FALSE(one.Product.empty());
  const TThreads many(8);
  EXPECT_TRUE(Compute() == one);

  std::vector<TResults> got(4 * 3);
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&got, t] {
      for (int i = 0; i < 3; ++i) got[t * 3 + i] = Compute();
    });
  for (auto& c : callers) c.join();
  for (const TResults& r : got) {
    EXPECT_TRUE(r.Inverse == one.Inverse);
    EXPECT_TRUE(r.Solution == one.Solution);
    EXPECT_TRUE(r.Product == one.Product);
  }
}

// Covariances and eigenpairs of a wide data matrix: the same bits on one
// thread and on eight.
TEST(BlasThreads, CovarianceAndEigenpairsSameBitsOnAnyThreads) {
  TMatrix data(nullptr);
  Fill(data, 3000, 300, 7);
  auto run = [&] {
    TMatrix cov(nullptr);
    cov.Resize(300, 300);
    std::vector<uint64_t> bits;
    if (!CalcCovar(&data, &cov, 0, 0, 0, 0, 1) || !CalcEigVec(&cov)) return bits;
    bits = Bits(cov);
    for (int32_t i = 1; i <= 300; ++i) bits.push_back(std::bit_cast<uint64_t>(GetEigenResult(i, 0)));
    for (int32_t i = 1; i <= 300; i += 37) bits.push_back(std::bit_cast<uint64_t>(GetEigenResult(i, 5)));
    return bits;
  };
  std::vector<uint64_t> one;
  {
    const TThreads single(1);
    one = run();
  }
  ASSERT_FALSE(one.empty());
  const TThreads many(8);
  EXPECT_EQ(run(), one);
}
