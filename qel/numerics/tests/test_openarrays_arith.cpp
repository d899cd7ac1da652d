/*
 * Checks the array arithmetic of Qel_openarrays against hand-worked values, wrapped integers and
 * numpy results. Matrices are indexed [column][row], so a braced inner list is a column and reads
 * transposed next to the usual notation. Calls report through an int32_t code, 0 for success and
 * negative for a refused or failed run, and hand results back through reference arguments. The
 * tests therefore check both the code and what the call left in its outputs. Inversion and the hat
 * matrix also depend on process-wide progress, abort and callback globals, so tests that set those
 * hold a TProgressGuard.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/Qel_openarrays.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

namespace {

// Added to or doubled in the integer tests to pin the results to two's complement wraparound: IMax
// + 4 is expected as -2147483645.
constexpr int32_t IMax = std::numeric_limits<int32_t>::max();

// The progress globals as the tests leave them.
struct TProgressGuard {
  // ProcStat gets no starting value here, so a test that checks an absolute step count sets it to
  // 0 itself.
  TRestore<std::atomic<double>> Stat{ProcStat};
  // HatMatrix ends with the abort flag still true and leaves it to this member to put back; a
  // leaked flag would make later inversions return -3.
  TRestore<std::atomic<bool>> Abort{AbortMathProc, false};
  TRestore<FeedBackProcType> Proc{MathFeedBackProc, nullptr};
};

// Product of two arrays in the matrix view ([c][r] is row r, column c).
TDouble2DArray Product(const TDouble2DArray& a, const TDouble2DArray& b) {
  // One column for each column of b, as tall as a. Needs a non-empty a and columns of b with
  // a.size() entries; neither is checked.
  TDouble2DArray p(b.size(), TDoubleArray(a[0].size(), 0.0));
  for (size_t c = 0; c < b.size(); ++c)
    for (size_t k = 0; k < a.size(); ++k)
      for (size_t r = 0; r < a[0].size(); ++r) p[c][r] += a[k][r] * b[c][k];
  return p;
}

// The tolerance is absolute, which suits entries expected to be 0 or 1.
void ExpectIdentity(const TDouble2DArray& m, double tol) {
  for (size_t c = 0; c < m.size(); ++c)
    for (size_t r = 0; r < m[c].size(); ++r) EXPECT_NEAR(m[c][r], c == r ? 1.0 : 0.0, tol) << c << "," << r;
}

}  // namespace

TEST(OpenArraysArith, InvertSmallArrays) {
  TProgressGuard guard;
  // InvertArray advances this counter and does not start it afresh, so the expected 2.0 for a 1 x
  // 1 matrix, two steps per column, needs a zero start.
  ProcStat = 0;
  TDouble2DArray a{{2}};
  EXPECT_EQ(InvertArray(a), 0);
  EXPECT_EQ(a, (TDouble2DArray{{0.5}}));
  EXPECT_EQ(ProcStat.load(), 2.0);
  a = {{1e-50}};
  EXPECT_EQ(InvertArray(a), 0);
  EXPECT_DOUBLE_EQ(a[0][0], 1e50);
  // Columns (the first index) 1e300 and 1e-100 apart: the rows scaled
  // alone lost the small column (-3); the inverse is a double.
  a = {{1e300, 1e300}, {1e-100, 3e-100}};
  // In the matrix view the rows are (1e300, 1e-100) and (1e300, 3e-100), with determinant 2e200;
  // the entry 3e-100 / 2e200 gives the 1.5e-300 below. The tolerance is relative because the
  // entries lie 400 powers of ten apart.
  EXPECT_EQ(InvertArray(a), 0);
  const TDouble2DArray inverse{{1.5e-300, -5e99}, {-5e-301, 5e99}};
  for (size_t c = 0; c < 2; ++c)
    for (size_t r = 0; r < 2; ++r) EXPECT_NEAR(a[c][r], inverse[c][r], 1e-15 * std::fabs(inverse[c][r]));

  // An input, the code expected for it and the value ProcStat must stop at. The count tells where
  // a run ended: 0 before any step, n after the decomposition, 2n after all steps, as with the 6
  // of the overflowing 3 x 3 case.
  struct Case {
    TDouble2DArray a;
    int32_t result;
    double progress;
  } cases[] = {
      {{{0}}, -3, 0},                      // a zero row: nothing has moved
      {{{1e-200}}, -3, 1},                 // below the pivot floor
      {{{1, 2}, {2, 4}}, -3, 2},           // singular after the whole decomposition
      {{{1, 2, 3}, {4, 5, 6}}, -1, 0},     // not square
      {{}, -1, 0},
      {{{}, {}}, -1, 0},
      {{{1, 2}, {3}}, -1, 0},              // ragged
      {{{1, NAN}, {0, 1}}, -2, 0},
      {{{INFINITY, 0}, {0, 1}}, -2, 0},
      {{{1, 0, 0}, {1e200, 1, 0}, {0, 1e200, 1}}, -2, 6},  // the inverse overflows
  };
  for (const Case& c : cases) {
    // InvertArray works in place, so the untouched c.a stays as the yardstick for the comparison
    // below.
    TDouble2DArray x = c.a;
    ProcStat = 0;
    EXPECT_EQ(InvertArray(x), c.result);
    EXPECT_EQ(ProcStat.load(), c.progress);
    // The array keeps its values on every failure (NaN compares by its bits).
    ASSERT_EQ(x.size(), c.a.size());
    // Comparing whole arrays with == would fail on the NaN case, since NaN is unequal to itself;
    // hence the element loop with its isnan branch.
    for (size_t k = 0; k < x.size(); ++k)
      for (size_t r = 0; r < x[k].size(); ++r)
        EXPECT_TRUE(x[k][r] == c.a[k][r] || (std::isnan(x[k][r]) && std::isnan(c.a[k][r])));
  }
}

TEST(OpenArraysArith, InvertAgainstReference) {
  TProgressGuard guard;
  // Rows (4, -2, 1), (3, 6, -4), (2, 1, 8) in the matrix view; numpy's inverse
  // (tests/data/openarrays_reference.py).
  TDouble2DArray a{{4, 3, 2}, {-2, 6, 1}, {1, -4, 8}};
  const double inv[3][3] = {{0.19771863117870722, 0.06463878326996197, 0.00760456273764259},
                            {-0.12167300380228137, 0.11406844106463877, 0.07224334600760458},
                            {-0.03422053231939164, -0.03041825095057035, 0.1140684410646388}};
  EXPECT_EQ(InvertArray(a), 0);
  // The reference is written row by row while the array is column first, so the indices swap.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c][r], inv[r][c], 1e-15);

  // A fixed seed repeats the same matrices on each run with a given standard library.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n : {2, 7, 70}) {
    TDouble2DArray m(n, TDoubleArray(n));
    for (auto& col : m)
      for (double& x : col) x = u(rng);
    TDouble2DArray inverse = m;
    ProcStat = 0;
    // ASSERT rather than EXPECT: after a failure the array still holds m, and the product below
    // would say nothing about an inverse.
    ASSERT_EQ(InvertArray(inverse), 0);
    EXPECT_EQ(ProcStat.load(), 2.0 * n);
    ExpectIdentity(Product(m, inverse), 1e-10);
  }
}

TEST(OpenArraysArith, InvertHonoursAbortAndCallbackFaults) {
  TProgressGuard guard;
  const TDouble2DArray original{{4, 1}, {2, 3}};
  TDouble2DArray a = original;
  ProcStat = 0;
  // Raises the abort flag from inside the first progress report, so the run stops with one step
  // counted and the input put back.
  MathFeedBackProc = [](double) { AbortMathProc = true; };
  EXPECT_EQ(InvertArray(a), -3);
  EXPECT_EQ(ProcStat.load(), 1.0);
  EXPECT_EQ(a, original);
  EXPECT_TRUE(AbortMathProc.load());
  EXPECT_EQ(InvertArray(a), -3);  // still set: stops at once
  // Still 1: the second call neither advanced the counter nor reset it.
  EXPECT_EQ(ProcStat.load(), 1.0);

  AbortMathProc = false;
  int calls = 0;
  MathFeedBackProc = [&calls](double) {
    // A 2 x 2 inversion has four steps, so the third falls after the decomposition. The exception
    // must come back as -2, not escape, and the array must be restored even this late.
    if (++calls == 3) throw std::runtime_error("stop");
  };
  EXPECT_EQ(InvertArray(a), -2);
  EXPECT_EQ(a, original);
  MathFeedBackProc = nullptr;
  // The same array inverts normally once the callback is gone, so the failed runs left nothing
  // behind that blocks a later one.
  EXPECT_EQ(InvertArray(a), 0);
  ExpectIdentity(Product(original, a), 1e-14);
}

TEST(OpenArraysArith, BooleanNegation) {
  TBoolArray b{true, false, false};
  EXPECT_EQ(InvertArray(b), 0);
  EXPECT_EQ(b, (TBoolArray{false, true, true}));
  TBool2DArray m{{true, false}, {false, false}};
  EXPECT_EQ(InvertArray(m), 0);
  EXPECT_EQ(InvertArray(m), 0);
  EXPECT_EQ(m, (TBool2DArray{{true, false}, {false, false}}));
  TBool2DArray none(2);
  // Two columns without rows count as empty, -1, not as ragged.
  EXPECT_EQ(InvertArray(none), -1);
  TBoolArray empty;
  EXPECT_EQ(InvertArray(empty), -1);
  TBool2DArray ragged{{true}, {true, true}};
  // Ragged is -2 here, whereas the numeric overload answers -1 for it.
  EXPECT_EQ(InvertArray(ragged), -2);
  EXPECT_EQ(ragged, (TBool2DArray{{true}, {true, true}}));
}

TEST(OpenArraysArith, MeansAndDeviationsOfBoxes) {
  // Starting at 9 makes it visible that a failed call writes 0 to its output instead of leaving it
  // alone.
  double mean = 9, sd = 9, var = 9;
  EXPECT_EQ(MeanArray(TIntArray{1, 2, 4}, 0, 2, mean), 0);
  EXPECT_DOUBLE_EQ(mean, 7.0 / 3);
  // Bounds in the wrong order are refused, not swapped.
  EXPECT_EQ(MeanArray(TIntArray{1, 2, 4}, 2, 0, mean), -2);
  EXPECT_EQ(mean, 0.0);
  EXPECT_EQ(StdDevArray(TIntArray{1, 2, 3}, 0, 2, sd), 0);
  EXPECT_DOUBLE_EQ(sd, 1.0);
  // A single value has deviation 0; dividing by n - 1 = 0 would otherwise give NaN.
  EXPECT_EQ(StdDevArray(TDoubleArray{5}, 0, 0, sd), 0);
  EXPECT_EQ(sd, 0.0);
  // values 2, 4, 4, 5, 9, 0: mean 4, squared deviations 46
  EXPECT_EQ(StdDevArray(TDouble2DArray{{0, 2, 4}, {0, 4, 5}, {0, 9, 0}}, 0, 1, 2, 2, sd), 0);
  // Both lower bounds come before both upper ones: columns 0 to 2, rows 1 to 2. Row 0 and its
  // zeros stay outside, leaving six values and the divisor 5.
  EXPECT_DOUBLE_EQ(sd, std::sqrt(46.0 / 5));
  // numpy: std([2, 4, 4, 5, 9], ddof=1)
  EXPECT_EQ(StdDevArray(TDoubleArray{2, 4, 4, 5, 9}, 0, 4, sd), 0);
  EXPECT_DOUBLE_EQ(sd, 2.588435821108957);
  EXPECT_EQ(MeanVarArray(TDoubleArray{2, 4, 4, 5, 9}, 0, 4, mean, var), 0);
  EXPECT_DOUBLE_EQ(mean, 4.8);
  EXPECT_DOUBLE_EQ(var, 2.588435821108957 * 2.588435821108957);
  EXPECT_EQ(MeanVarArray(TInt2DArray{{1, 2}, {3, 4}}, 0, 0, 1, 1, mean, var), 0);
  EXPECT_DOUBLE_EQ(mean, 2.5);
  EXPECT_DOUBLE_EQ(var, 5.0 / 3);

  const TInt3DArray c{{{1, 2}, {3, 4}}, {{5, 6}, {7, 8}}};
  EXPECT_EQ(MeanArray(c, 0, 0, 1, 1, 1, 1, mean), 0);
  // The last index runs from 1 to 1 only, which picks the second entry of each innermost list.
  EXPECT_DOUBLE_EQ(mean, (2 + 4 + 6 + 8) / 4.0);
  const TDouble4DArray h(2, TDouble3DArray(1, TDouble2DArray(1, TDoubleArray{1, 3})));
  EXPECT_EQ(MeanArray(h, 0, 0, 0, 0, 1, 0, 0, 1, mean), 0);
  EXPECT_DOUBLE_EQ(mean, 2.0);
  EXPECT_EQ(StdDevArray(h, 0, 0, 0, 0, 1, 0, 0, 1, sd), 0);
  // The box holds 1, 3, 1, 3: four deviations of 1 over n - 1 = 3.
  EXPECT_DOUBLE_EQ(sd, std::sqrt(4.0 / 3));
  struct Case {
    TDoubleArray a;
    int32_t lo, hi, result;
  } cases[] = {{{}, 0, 0, -1}, {{1, 2}, 0, 2, -2}, {{1, 2}, -1, 1, -2}};
  for (const Case& k : cases) {
    // Set again for each case, so the zeros checked below come from this call.
    mean = sd = 9;
    EXPECT_EQ(MeanArray(k.a, k.lo, k.hi, mean), k.result);
    EXPECT_EQ(StdDevArray(k.a, k.lo, k.hi, sd), k.result);
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(sd, 0.0);
  }
  EXPECT_EQ(MeanArray(TDouble2DArray{{1, 2}, {3}}, 0, 0, 1, 0, mean), -2);
}

TEST(OpenArraysArith, ElementWiseAndScalar) {
  TInt2DArray r{{42}};
  EXPECT_EQ(AddArrays(TInt2DArray{{1, 2, 3}, {4, 5, 6}}, TInt2DArray{{1, 1, 1}, {IMax, 0, 0}}, r), 0);
  // The 1 x 1 result has been resized to the sources' shape, and 4 + IMax has wrapped.
  EXPECT_EQ(r, (TInt2DArray{{2, 3, 4}, {-2147483645, 5, 6}}));
  const TInt2DArray keep = r;
  // Both sources hold six elements, so comparing the totals would not be enough; the shapes must
  // agree.
  EXPECT_EQ(AddArrays(TInt2DArray(2, TIntArray(3)), TInt2DArray(3, TIntArray(2)), r), -2);
  EXPECT_EQ(SubtractArrays(TInt2DArray{}, TInt2DArray{}, r), -1);
  // Two ragged arrays of identical shape are still refused.
  EXPECT_EQ(SubtractArrays(TInt2DArray{{1}, {2, 3}}, TInt2DArray{{1}, {2, 3}}, r), -2);
  EXPECT_EQ(r, keep);

  TDoubleArray d{1, 2, 3};
  EXPECT_EQ(SubtractArrays(d, TDoubleArray{0.5, 0.5, 0.5}, d), 0);  // the result may be a source
  EXPECT_EQ(d, (TDoubleArray{0.5, 1.5, 2.5}));
  EXPECT_EQ(MultiplyArraysElemw(d, d, d), 0);
  EXPECT_EQ(d, (TDoubleArray{0.25, 2.25, 6.25}));
  TDouble4DArray h(2, TDouble3DArray(1, TDouble2DArray(1, TDoubleArray{1, 2})));
  EXPECT_EQ(AccumulateArray(h, h, 2.0), 0);
  // The target is also the source: 1 + 2 * 1 = 3 and 2 + 2 * 2 = 6, each element read before it is
  // overwritten.
  EXPECT_EQ(h[1][0][0], (TDoubleArray{3, 6}));
  EXPECT_EQ(AccumulateArray(h, TDouble4DArray(1, h[0]), 2.0), -2);

  TIntArray big{IMax, -3};
  TIntArray twice;
  EXPECT_EQ(MultiplyArrayByScalar(big, 2, twice), 0);
  // 2 * IMax is 4294967294, which is -2 modulo 2^32.
  EXPECT_EQ(twice, (TIntArray{-2, -6}));
  EXPECT_EQ(MultiplyArrayByScalar(big, 2), 0);
  EXPECT_EQ(big, (TIntArray{-2, -6}));
  TInt3DArray c(1, TInt2DArray(1, TIntArray{IMax}));
  TInt3DArray plus;
  EXPECT_EQ(AddScalarToArray(c, 1, plus), 0);
  // The smallest int32_t, written as a difference because 2147483648 does not fit an int literal.
  EXPECT_EQ(plus[0][0][0], -2147483647 - 1);
  EXPECT_EQ(IncArray(c, -1), 0);
  // c still held IMax here, as the sum above went to plus alone.
  EXPECT_EQ(c[0][0][0], IMax - 1);
  TDoubleArray empty;
  EXPECT_EQ(IncArray(empty, 1.0), -1);
  TDouble2DArray ragged{{1}, {2, 3}}, out{{7}};
  EXPECT_EQ(MultiplyArrayByScalar(ragged, 2.0, out), -2);
  EXPECT_EQ(out, (TDouble2DArray{{7}}));
  EXPECT_EQ(IncArray(ragged, 1.0), -2);
  EXPECT_EQ(ragged, (TDouble2DArray{{1}, {2, 3}}));
}

TEST(OpenArraysArith, ProductsTracesAndTransposes) {
  // Rows (1, 2, 3), (4, 5, 6) times rows (7, 8), (9, 10), (11, 12).
  const TDouble2DArray p{{1, 4}, {2, 5}, {3, 6}}, q{{7, 9, 11}, {8, 10, 12}};
  TDouble2DArray pq;
  EXPECT_EQ(MultiplyArrays(p, q, pq), 0);
  // First column: 1*7 + 2*9 + 3*11 = 58 and 4*7 + 5*9 + 6*11 = 139.
  EXPECT_EQ(pq, (TDouble2DArray{{58, 139}, {64, 154}}));
  // p has three columns but only two rows, so it cannot be multiplied by itself.
  EXPECT_EQ(MultiplyArrays(p, p, pq), -2);
  EXPECT_EQ(MultiplyArrays(p, TDouble2DArray{}, pq), -1);
  EXPECT_EQ(pq, (TDouble2DArray{{58, 139}, {64, 154}}));
  TInt2DArray ipq;
  EXPECT_EQ(MultiplyArrays(TInt2DArray{{1, 4}, {2, 5}, {3, 6}}, TInt2DArray{{7, 9, 11}, {8, 10, 12}}, ipq), 0);
  EXPECT_EQ(ipq, (TInt2DArray{{58, 139}, {64, 154}}));
  EXPECT_EQ(MultiplyArrays(TInt2DArray{{65536}}, TInt2DArray{{65536}}, ipq), 0);
  // 65536 squared is 2^32, which wraps to 0.
  EXPECT_EQ(ipq, (TInt2DArray{{0}}));
  TDouble2DArray outer;
  EXPECT_EQ(MultiplyArrays(TDoubleArray{1, 2}, TDoubleArray{3, 4, 5}, outer), 0);
  // The first vector runs down the rows and the second across the columns, so column 0 is 3 * (1,
  // 2).
  EXPECT_EQ(outer, (TDouble2DArray{{3, 6}, {4, 8}, {5, 10}}));
  TInt2DArray iouter;
  EXPECT_EQ(MultiplyArrays(TIntArray{}, TIntArray{1}, iouter), -1);

  TIntArray cross;
  EXPECT_EQ(VectorCrossProduct(TIntArray{1, 0, 0}, TIntArray{0, 1, 0}, cross), 0);
  EXPECT_EQ(cross, (TIntArray{0, 0, 1}));
  TDoubleArray dcross;
  EXPECT_EQ(VectorCrossProduct(TDoubleArray{1, 2, 3}, TDoubleArray{4, 5, 6}, dcross), 0);
  EXPECT_EQ(dcross, (TDoubleArray{-3, 6, -3}));
  EXPECT_EQ(VectorCrossProduct(TDoubleArray{1, 2}, TDoubleArray{4, 5}, dcross), -2);
  double dot = 9;
  EXPECT_EQ(VectorDotProduct(TDoubleArray{1, 2, 3}, TDoubleArray{4, 5, 6}, dot), 0);
  EXPECT_EQ(dot, 32.0);
  EXPECT_EQ(VectorDotProduct(TDoubleArray{1, 2}, TDoubleArray{4}, dot), -2);
  // A scalar output is zeroed on failure, unlike the matrix outputs above, which keep their old
  // contents.
  EXPECT_EQ(dot, 0.0);

  // The return value carries both the sum and the error code; a sum of squares is never negative,
  // so the two cannot be confused.
  EXPECT_EQ(SumOfSquaredDiffs(TDoubleArray{1, 2}, TDoubleArray{1, 2, 3}), -2.0);
  EXPECT_EQ(SumOfSquaredDiffs(TDoubleArray{1, 2}, TDoubleArray{2, 4}), 5.0);
  EXPECT_EQ(SumOfSquaredDiffs(TDoubleArray{}, TDoubleArray{2, 4}), -1.0);
  const TDouble2DArray m{{1, 2}, {2, 4}};
  // Compares with column 1, (2, 4): 1 + 4 = 5. The index 2 in the next call is past the last
  // column and gives -3.
  EXPECT_EQ(SumOfSquaredDiffs(TDoubleArray{1, 2}, m, 1), 5.0);
  EXPECT_EQ(SumOfSquaredDiffs(TDoubleArray{1, 2}, m, 2), -3.0);
  EXPECT_EQ(SumOfSquaredDiffs(TDoubleArray{1}, m, 0), -2.0);
  EXPECT_EQ(SumOfSquaredDiffs(TDoubleArray{1}, TDouble2DArray{}, 0), -1.0);
  // Column 0 alone would match, but the whole matrix has to be rectangular.
  EXPECT_EQ(SumOfSquaredDiffs(TDoubleArray{1, 2}, TDouble2DArray{{1, 2}, {3}}, 0), -2.0);

  double trace = 9;
  EXPECT_EQ(TraceOfArray(TDouble2DArray{{1, 2, 3}, {4, 5, 6}}, trace), -2);
  EXPECT_EQ(trace, 0.0);
  EXPECT_EQ(TraceOfArray(TDouble2DArray{{1, 2}, {3, 4}}, trace), 0);
  EXPECT_EQ(trace, 5.0);
  int32_t itrace = 9;
  EXPECT_EQ(TraceOfArray(TInt2DArray{{IMax, 0}, {0, 1}}, itrace), 0);
  EXPECT_EQ(itrace, -2147483647 - 1);
  EXPECT_EQ(TraceOfArray(TInt2DArray{}, itrace), -1);

  TInt2DArray t{{1, 2}, {3, 4}, {5, 6}};
  EXPECT_EQ(TransposeArray(t), 0);
  EXPECT_EQ(t, (TInt2DArray{{1, 3, 5}, {2, 4, 6}}));
  TBool2DArray bt{{true, false}};
  EXPECT_EQ(TransposeArray(bt), 0);
  EXPECT_EQ(bt, (TBool2DArray{{true}, {false}}));
  TDouble2DArray ragged{{1}, {2, 3}};
  EXPECT_EQ(TransposeArray(ragged), -2);
  TDouble2DArray none(3);
  EXPECT_EQ(TransposeArray(none), -1);
}

TEST(OpenArraysArith, HatMatrix) {
  TProgressGuard guard;
  // Objects are rows: X = rows (1, 2), (1, 3.5), (1, -1), (1, 0.25); numpy's
  // X inv(X^T X) X^T (tests/data/openarrays_reference.py).
  const TDouble2DArray x{{1, 1, 1, 1}, {2, 3.5, -1, 0.25}};
  const double want[4][4] = {
      {0.30655957161981257, 0.41097724230254346, 0.09772423025435079, 0.1847389558232932},
      {0.4109772423025435, 0.7081659973226238, -0.18340026773761714, 0.0642570281124498},
      {0.09772423025435073, -0.18340026773761722, 0.6599732262382867, 0.42570281124498},
      {0.18473895582329317, 0.06425702811244974, 0.42570281124498005, 0.32530120481927716}};
  // X holds one column per variable, yet the hat matrix is square in the objects: 4 x 4 here.
  TDouble2DArray h;
  EXPECT_EQ(openarrays::CalcHatMatrix(x, h), 0);
  ASSERT_EQ(h.size(), 4u);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(h[c][r], want[r][c], 1e-14);

  TDouble2DArray keep{{5}};
  EXPECT_EQ(openarrays::CalcHatMatrix(TDouble2DArray{}, keep), -1);
  EXPECT_EQ(openarrays::CalcHatMatrix(TDouble2DArray{{1, 2}, {3}}, keep), -2);
  // Two equal variables: X^T X is singular.
  EXPECT_EQ(openarrays::CalcHatMatrix(TDouble2DArray{{1, 2, 3}, {1, 2, 3}}, keep), -3);
  AbortMathProc = true;
  // The same x succeeded above, so this -3 comes from the abort flag. Callers cannot tell it from
  // a singular X^T X by the code.
  EXPECT_EQ(openarrays::CalcHatMatrix(x, keep), -3);
  EXPECT_EQ(keep, (TDouble2DArray{{5}}));
}

TEST(OpenArraysArith, Dichotomous) {
  using openarrays::IsDichotomous;
  // v1 and v2 are the first two distinct values met, in ascending order, even when a third makes
  // the answer false: 9, 9, 8, 9, 7 gives 8 and 9. A lone element reports 0, 0, but a longer
  // constant array reports its value twice.
  struct Case {
    TIntArray data;
    bool result;
    int32_t v1, v2;
  } cases[] = {
      {{3, 3, 1, 3, 1}, true, 1, 3}, {{5}, false, 0, 0},     {{2, 2, 2}, false, 2, 2},
      {{1, 2, 3}, false, 1, 2},      {{7, 4}, true, 4, 7},   {{}, false, 0, 0},
      {{9, 9, 8, 9, 7}, false, 8, 9},
  };
  for (const Case& c : cases) {
    int32_t v1 = -1, v2 = -1;
    EXPECT_EQ(IsDichotomous(c.data, v1, v2), c.result);
    EXPECT_EQ(v1, c.v1);
    EXPECT_EQ(v2, c.v2);
  }
  double d1, d2;
  EXPECT_TRUE(IsDichotomous(TDoubleArray{0.5, -1, 0.5}, d1, d2));
  EXPECT_EQ(d1, -1.0);
  EXPECT_EQ(d2, 0.5);
}

TEST(OpenArraysArith, DichotomizeIntoMasks) {
  TBool2DArray mask{{true}};
  const TDouble2DArray d{{0.2, 0.5, 0.7}, {NAN, 1.0, -3}};
  EXPECT_EQ(DichotomizeArray(d, 0.5, mask), 0);
  // A value equal to the limit is false, as 0.5 shows, and NaN comes out true.
  EXPECT_EQ(mask, (TBool2DArray{{false, false, true}, {true, true, false}}));
  TBool2DArray swapped;
  EXPECT_EQ(DichotomizeArray(d, 1.0, 0.5, mask), 0);
  EXPECT_EQ(DichotomizeArray(d, 0.5, 1.0, swapped), 0);
  EXPECT_EQ(mask, swapped);
  // With two limits both ends belong to the range and their order does not matter; NaN is again
  // true.
  EXPECT_EQ(mask, (TBool2DArray{{false, true, true}, {true, true, false}}));
  EXPECT_EQ(DichotomizeArray(TInt2DArray{{2, 5, 6}}, 5, 2, mask), 0);
  EXPECT_EQ(mask, (TBool2DArray{{true, true, false}}));
  EXPECT_EQ(DichotomizeArray(TInt2DArray{{2, 5, 6}}, 5, mask), 0);
  EXPECT_EQ(mask, (TBool2DArray{{false, false, true}}));
  const TBool2DArray keep = mask;
  EXPECT_EQ(DichotomizeArray(TInt2DArray{}, 5, mask), -1);
  EXPECT_EQ(DichotomizeArray(TDouble2DArray{{1}, {1, 2}}, 0.0, 1.0, mask), -2);
  EXPECT_EQ(mask, keep);
}

TEST(OpenArraysArith, Discretize) {
  TDouble2DArray a{{-1, 0, 0.5, 1.5}, {2.9, 3, 7, NAN}};
  EXPECT_EQ(DiscretizeArray(a, 5, 0, 3, 0, 4), 0);
  // With 5 levels, values at or below 0 take the lowest and those at or above 3 the highest. The
  // three levels between share the range in steps of 3 / (5 - 2) = 1, so 0.5 gives 1 and 2.9 gives
  // 3. NaN takes the lowest level.
  EXPECT_EQ(a, (TDouble2DArray{{0, 0, 1, 2}, {3, 4, 4, 0}}));
  TDouble2DArray desc{{0.2, 1.2}};
  EXPECT_EQ(DiscretizeArray(desc, 3, 0, 1, 10, 0), 0);  // levels may descend
  EXPECT_EQ(desc, (TDouble2DArray{{5, 0}}));

  const TDouble2DArray original{{1, 2}, {3, 4}};
  // Two levels leave none for the values between the limits, hence -1. Limits must ascend and
  // their distance must be finite: -1e308 to 1e308 spans 2e308, which overflows a double.
  struct Case {
    int32_t levels;
    double tlo, thi;
    int32_t result;
  } cases[] = {{2, 0, 3, -1}, {5, 1, 1, -2}, {2, 3, 0, -2}, {5, NAN, 3, -2}, {5, -1e308, 1e308, -2},
               {-2147483647 - 1, 0, 1, -1}};
  for (const Case& c : cases) {
    TDouble2DArray x = original;
    EXPECT_EQ(DiscretizeArray(x, c.levels, c.tlo, c.thi, 0, 1), c.result) << c.levels;
    EXPECT_EQ(x, original);
  }
  TDouble2DArray empty(3);
  // Columns without rows are a success here, not the -1 that other functions return.
  EXPECT_EQ(DiscretizeArray(empty, 5, 0, 1, 0, 1), 0);
  TDouble2DArray ragged{{1}, {1, 2}};
  // Ragged input has its own code, since -2 already stands for unusable limits.
  EXPECT_EQ(DiscretizeArray(ragged, 5, 0, 1, 0, 1), -3);
  EXPECT_EQ(ragged, (TDouble2DArray{{1}, {1, 2}}));
}
