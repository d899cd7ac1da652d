// TIntMatrix: the dense and the sparse form.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

namespace {

using IntRows = std::vector<std::vector<int32_t>>;

// Rows[r][c] is cell (c + 1, r + 1).
std::unique_ptr<TIntMatrix> Dense(const IntRows& R) {
  // The matrix starts as a dense 1 x 1, so it is resized before the writes. Resize and SetVal take
  // the column first, while R is indexed row first. Every row of R must be at least as long as
  // R[0], because R[r][c] is not checked. An empty R gives 0 x 0.
  auto m = std::make_unique<TIntMatrix>(nullptr);
  const int32_t nr = static_cast<int32_t>(R.size()), nc = nr ? static_cast<int32_t>(R[0].size()) : 0;
  m->Resize(nc, nr);
  for (int32_t r = 0; r < nr; ++r)
    for (int32_t c = 0; c < nc; ++c) m->SetVal(c + 1, r + 1, R[r][c]);
  return m;
}

// AllocBy is the growth step of the entry list. Tests pass small values such as 0 or 1 to make the
// list grow often.
std::unique_ptr<TIntMatrix> Sparse(int32_t AllocBy = 4) {
  return std::make_unique<TIntMatrix>(nullptr, TIntMatrix::TSparse{AllocBy});
}

// Reads through GetVal cell by cell, so it works for both forms and a cell without an entry shows
// up as 0. That makes a sparse and a dense matrix directly comparable.
IntRows ToRows(const TIntMatrix& m) {
  IntRows rows(m.NrOfRows(), std::vector<int32_t>(m.NrOfColumns()));
  for (int32_t r = 1; r <= m.NrOfRows(); ++r)
    for (int32_t c = 1; c <= m.NrOfColumns(); ++c) rows[r - 1][c - 1] = m.GetVal(c, r);
  return rows;
}

// Lists the stored entries as {column, row, value} in list order, counting from 1. Unlike ToRows
// it shows the order of the list and tells a stored 0 from an absent cell.
std::vector<std::vector<int32_t>> Entries(const TIntMatrix& m) {
  std::vector<std::vector<int32_t>> e;
  for (int32_t k = 1; k <= m.NrOfEntries(); ++k) e.push_back({m.Entry(k).colidx, m.Entry(k).rowidx, m.Entry(k).value});
  return e;
}

// Counts the changes a matrix reports from the moment of attachment. The handler captures this, so
// the object must stay where it is and outlive every change made to the matrix; a copy would not
// receive the counts.
struct Events {
  int changes = 0;
  explicit Events(TIntMatrix& m) {
    m.OnChange = [this](TObject*) { ++changes; };
  }
};

}  // namespace

TEST(IntMatrix, NewMatrices) {
  TIntMatrix d(nullptr);
  EXPECT_FALSE(d.IsSparse());
  EXPECT_EQ(d.NrOfColumns(), 1);
  EXPECT_EQ(d.NrOfRows(), 1);
  EXPECT_EQ(d.GetVal(1, 1), 0);
  TIntMatrix s(nullptr, TIntMatrix::TSparse{0});  // a growth step below 1 counts as 1
  EXPECT_TRUE(s.IsSparse());
  EXPECT_EQ(s.NrOfColumns(), 0);
  EXPECT_EQ(s.NrOfRows(), 0);
  // Each write lies outside the current size, which starts at 0 x 0, so both the size and the list
  // have to grow five times.
  for (int32_t i = 1; i <= 5; ++i) s.SetVal(i, i, i);
  EXPECT_EQ(s.NrOfEntries(), 5);
}

TEST(IntMatrix, SparseInsertionKeepsTheListSorted) {
  auto s = Sparse(0);
  Events ev(*s);
  s->SetVal(5, 3, 7);
  EXPECT_EQ(s->NrOfColumns(), 5);
  EXPECT_EQ(s->NrOfRows(), 3);
  s->SetVal(2, 2, 4);
  // Column 2 comes before column 5 although it was written later: the list is ordered on
  // insertion, not by time of writing.
  EXPECT_EQ(Entries(*s), (std::vector<std::vector<int32_t>>{{2, 2, 4}, {5, 3, 7}}));
  s->SetVal(2, 2, 0);  // a stored 0 stays an entry
  EXPECT_EQ(s->NrOfEntries(), 2);
  EXPECT_EQ(s->GetVal(2, 2), 0);
  EXPECT_EQ(s->GetVal(4, 4), 0);  // outside the entries' box
  EXPECT_EQ(s->GetVal(5, 3), 7);
  s->SetVal(0, 1, 9);  // refused
  // The three accepted writes count, including the one that stored 0. The reads and the refused
  // write at column 0 do not.
  EXPECT_EQ(ev.changes, 3);

  auto t = Sparse(1);
  t->SetVal(1, 3, 1);
  t->SetVal(2, 1, 2);
  t->SetVal(1, 1, 3);
  // The column is the main key and the row the second one. Ordering by row first would put {2, 1,
  // 2} ahead of {1, 3, 1}.
  EXPECT_EQ(Entries(*t), (std::vector<std::vector<int32_t>>{{1, 1, 3}, {1, 3, 1}, {2, 1, 2}}));
}

TEST(IntMatrix, SparseResizeKeepsItsSizeAndItsEmptyList) {
  auto s = Sparse();
  s->SetVal(5, 3, 7);
  s->SetVal(2, 2, 4);
  Events ev(*s);
  // Entry (5, 3) lies outside 3 x 2 and is dropped, while (2, 2) just fits. The answer is false
  // and no change is reported even though an entry was lost.
  EXPECT_FALSE(s->Resize(3, 2));
  EXPECT_EQ(ev.changes, 0);
  EXPECT_EQ(Entries(*s), (std::vector<std::vector<int32_t>>{{2, 2, 4}}));
  EXPECT_EQ(s->NrOfColumns(), 3);
  // Writing inside a larger size keeps that size.
  s->Resize(10, 10);
  // Cell (2, 3) is inside 10 x 10. Only a write beyond the current size extends it, as (5, 3) did
  // on the empty matrix.
  s->SetVal(2, 3, 1);
  EXPECT_EQ(s->NrOfColumns(), 10);
  EXPECT_EQ(s->NrOfRows(), 10);
  // ResizeAndClear clears, whatever Resize answered.
  EXPECT_FALSE(s->ResizeAndClear(10, 10));
  EXPECT_EQ(s->NrOfEntries(), 0);
  // An emptied list reads 0 everywhere, never a stale slot.
  auto u = Sparse();
  u->SetVal(1, 1, 5);
  u->Fill(0);
  u->Resize(3, 3);
  EXPECT_EQ(u->GetVal(1, 1), 0);
  // This write starts the list anew, and the 5 that once stood at (1, 1) must not come back with
  // it.
  u->SetVal(3, 3, 1);
  EXPECT_EQ(u->GetVal(1, 1), 0);
  auto d = Dense({{1, 2}, {3, 4}});
  // The size does not change here, yet the cells must still be cleared.
  EXPECT_FALSE(d->ResizeAndClear(2, 2));
  EXPECT_EQ(ToRows(*d), (IntRows{{0, 0}, {0, 0}}));
}

TEST(IntMatrix, TransposeAndFormChanges) {
  auto s = Sparse();
  s->SetVal(1, 3, 5);
  s->SetVal(2, 1, 6);
  EXPECT_TRUE(s->Transpose());
  // (1, 3, 5) becomes (3, 1, 5) and (2, 1, 6) becomes (1, 2, 6). Swapping the indices alone would
  // leave column 3 before column 1, so the list has to be brought back into order.
  EXPECT_EQ(Entries(*s), (std::vector<std::vector<int32_t>>{{1, 2, 6}, {3, 1, 5}}));
  EXPECT_EQ(s->NrOfColumns(), 3);
  EXPECT_EQ(s->NrOfRows(), 2);
  s->SparseToArray();
  EXPECT_FALSE(s->IsSparse());
  EXPECT_EQ(ToRows(*s), (IntRows{{0, 0, 5}, {6, 0, 0}}));
  EXPECT_TRUE(s->Transpose());
  EXPECT_EQ(ToRows(*s), (IntRows{{0, 6}, {0, 0}, {5, 0}}));
  s->ArrayToSparse(0);
  // Only the two nonzero cells of the six become entries. The size still comes from the dense
  // form, 2 columns by 3 rows.
  EXPECT_EQ(Entries(*s), (std::vector<std::vector<int32_t>>{{1, 3, 5}, {2, 1, 6}}));
  EXPECT_EQ(s->NrOfColumns(), 2);
  EXPECT_EQ(s->NrOfRows(), 3);
  auto e = Sparse();
  e->SparseToArray();
  // A sparse matrix may be 0 x 0, but its dense form comes out as a single cell holding 0.
  EXPECT_EQ(ToRows(*e), (IntRows{{0}}));
}

TEST(IntMatrix, ExtremesAndMoments) {
  auto s = Sparse();
  s->Resize(4, 4);
  int32_t lo, hi;
  // Four zeros as the range stand for the whole matrix. With no entry to look at, both results
  // keep their start values, and the one for the maximum is one above INT32_MIN.
  s->MinMax(0, 0, 0, 0, lo, hi);
  EXPECT_EQ(lo, 2147483647);
  EXPECT_EQ(hi, -2147483647);
  s->SetVal(2, 2, 4);
  s->SetVal(3, 4, 9);
  s->MinMax(0, 0, 0, 0, lo, hi);  // the entries only
  EXPECT_EQ(lo, 4);
  EXPECT_EQ(hi, 9);
  double mean, var;
  s->MeanVar(0, 0, 0, 0, mean, var);  // every cell counts
  // The two entries sum to 13 and the divisor is all 16 cells, so the 14 absent zeros take part
  // here, unlike in MinMax.
  EXPECT_DOUBLE_EQ(mean, 13.0 / 16);
  auto d = Dense({{0, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 0, 0}, {0, 0, 9, 0}});
  double dm, dv;
  d->MeanVar(0, 0, 0, 0, dm, dv);
  // Compared exactly, not within a tolerance: both forms must arrive at the same double for the
  // same cells.
  EXPECT_EQ(dm, mean);
  EXPECT_EQ(dv, var);
  // A range holding only the smallest integer reports it.
  auto n = Dense({{INT32_MIN, INT32_MIN}});
  n->MinMax(0, 0, 0, 0, lo, hi);
  EXPECT_EQ(lo, INT32_MIN);
  EXPECT_EQ(hi, INT32_MIN);
  // numpy: mean 3.0, variance 39.6 (divisor n - 1); two values give 1.
  auto m = Dense({{3, -7, 12}, {0, 5, 5}});
  // The six values sum to 18, so the mean is 3. The squared deviations 0, 100, 81, 9, 4 and 4 sum
  // to 198, and 198 / 5 = 39.6.
  m->MeanVar(0, 0, 0, 0, mean, var);
  EXPECT_EQ(mean, 3.0);
  EXPECT_DOUBLE_EQ(var, 39.6);
  // The range is column 1, rows 1 and 2, holding 3 and 0. The divisor n - 1 would give 4.5, but
  // with two values the variance is set to 1 regardless of the data.
  m->MeanVar(1, 1, 1, 2, mean, var);
  EXPECT_EQ(mean, 1.5);
  EXPECT_EQ(var, 1.0);
  // The same data as the TMatrix test of skewness and kurtosis.
  auto k = Dense({{2, 8, 0, 4}, {1, 9, 9, 0}});
  double sk, ku;
  k->SkewKurtSample(0, 0, 0, 0, sk, ku);
  EXPECT_NEAR(sk, 0.3305821804079746, 1e-14);
  EXPECT_NEAR(ku, -2.098602258096087, 1e-14);
}

// The mean of integers is their exact sum over the count rounded once.  In
// these cases the quotient rounded to a long double first and then to a
// double misses by one unit in the last place (fractions:
// data/make_int_matrix_mean_reference.py).
TEST(IntMatrix, MeanIsTheExactSumRoundedOnce) {
  // A case is na copies of a, then nb copies of b, then the given number of zeros, with the
  // expected mean of them all.
  struct Case {
    int32_t a, na, b, nb, zeros;
    double mean;
  };
  const Case cases[] = {
      {-521980825, 997, -521980824, 1054, 0, -521980824.4861043},
      {2147483646, 114, 2147483647, 1937, 0, 2147483646.9444172},
      {-2147483648, 114, -2147483647, 1937, 0, -2147483647.0555828},
      {-2147483648, 776, 2147483647, 1275, 0, 522474080.4861043},
      {2147483647, 19, -2147483648, 3, 2153, 15797580.850114943},
      {1999999999, 20, 2000000001, 3, 2192, 20767494.3489842},
  };
  for (const Case& c : cases) {
    const int32_t n = c.na + c.nb + c.zeros;
    auto value = [&](int32_t i) { return i < c.na ? c.a : i < c.na + c.nb ? c.b : 0; };
    // Dense: a few columns of equal length (column sums meet), sparse: one
    // row whose zeros are absent cells.
    int32_t cols = 1;
    // Counting down lets the smallest divisor win: 2051 gives 7 columns of 293 rows, 2175 gives 3
    // of 725. Without a divisor up to 7 there is one column.
    for (int32_t k = 7; k >= 2; --k)
      if (n % k == 0) cols = k;
    const int32_t rows = n / cols;
    auto dense = std::make_unique<TIntMatrix>(nullptr);
    dense->Resize(cols, rows);
    auto sparse = Sparse(256);
    for (int32_t i = 0; i < n; ++i) {
      // Fills column by column. With 293 rows, i = 292 is the last cell of column 1 and i = 293
      // the first of column 2.
      dense->SetVal(i / rows + 1, i % rows + 1, value(i));
      if (value(i) != 0) sparse->SetVal(i + 1, 1, value(i));
    }
    // Trailing zeros were never written, so the size so far ends at the last entry. In the fifth
    // case that is column 22, and the mean would divide by 22 instead of 2175.
    sparse->Resize(n, 1);
    double mean = 0, var = 0;
    dense->MeanVar(0, 0, 0, 0, mean, var);
    // The comparison is exact because the error it guards against is a single unit in the last
    // place, which EXPECT_DOUBLE_EQ would accept.
    EXPECT_EQ(mean, c.mean) << "dense, " << c.a << " x " << c.na << ", " << c.b << " x " << c.nb;
    sparse->MeanVar(0, 0, 0, 0, mean, var);
    EXPECT_EQ(mean, c.mean) << "sparse, " << c.a << " x " << c.na << ", " << c.b << " x " << c.nb;
  }
}

TEST(IntMatrix, RanksAndMeans) {
  auto m = Dense({{7, 3, 9, 1, 5}, {2, 10, 4, 8, 6}});
  // The cells are 1 to 10, and ranks count from 0 in sorted order, so rank 2 is the value 3. The
  // tie at 2.5 rounds to the even number. Percentages of 0 and below give the smallest value, and
  // 100 gives the largest.
  EXPECT_EQ(m->Percentile(25, 0, 0, 0, 0), 3.0);  // rank Round(2.5) = 2
  EXPECT_EQ(m->Percentile(100, 0, 0, 0, 0), 10.0);
  EXPECT_EQ(m->Percentile(0, 0, 0, 0, 0), 1.0);
  EXPECT_EQ(m->Percentile(-5, 0, 0, 0, 0), 1.0);
  EXPECT_EQ(m->Percentile(50, 0, 0, 0, 0, 10), m->Percentile(50, 0, 0, 0, 0));  // no smaller sample
  {
    TClockGuard clock([] { return std::chrono::system_clock::time_point(std::chrono::seconds(12345)); });
    // The last argument asks for 6 of the 10 cells. Which ones are drawn is left open, so only the
    // bounds of the data are checked.
    const double p = m->Percentile(50, 0, 0, 0, 0, 6);
    EXPECT_GE(p, 1.0);
    EXPECT_LE(p, 10.0);
  }
  double q1, q2, q3;
  EXPECT_TRUE(Dense({{1, 2, 3, 4, 5, 6, 7}})->Quartiles(0, 0, 0, 0, q1, q2, q3));
  EXPECT_EQ(q1, 2.0);
  EXPECT_EQ(q2, 4.0);
  EXPECT_EQ(q3, 6.0);
  // The cube root of 1 * 4 * 2 = 8 is 2. A zero makes the geometric mean 0, while a negative value
  // throws.
  EXPECT_DOUBLE_EQ(Dense({{1, 4, 2}})->GeometricMean(0, 0, 0, 0), 2.0);
  EXPECT_EQ(Dense({{1, 0, 2}})->GeometricMean(0, 0, 0, 0), 0.0);
  EXPECT_THROW(Dense({{1, -4}})->GeometricMean(0, 0, 0, 0), EQELMatrixError);
  // 3 / (1 + 1/4 + 1/4) = 2. A zero has no reciprocal, so here it throws instead of giving 0.
  EXPECT_DOUBLE_EQ(Dense({{1, 4, 4}})->HarmonicMean(0, 0, 0, 0), 2.0);
  EXPECT_THROW(Dense({{1, 0}})->HarmonicMean(0, 0, 0, 0), EQELMatrixError);
}

TEST(IntMatrix, WrappingArithmetic) {
  auto a = Dense({{INT32_MAX, 1}, {-3, 4}});
  auto b = Dense({{1, 1}, {INT32_MIN, 0}});
  EXPECT_TRUE(a->Add(b.get()));
  // Sums wrap modulo 2^32: INT32_MAX + 1 becomes INT32_MIN, and -3 + INT32_MIN becomes INT32_MAX -
  // 2. Subtracting the same matrix therefore restores the cells exactly.
  EXPECT_EQ(ToRows(*a), (IntRows{{INT32_MIN, 2}, {INT32_MAX - 2, 4}}));
  EXPECT_TRUE(a->Subtract(b.get()));
  EXPECT_EQ(ToRows(*a), (IntRows{{INT32_MAX, 1}, {-3, 4}}));
  // INT32_MAX + 1 - 3 + 4 is INT32_MAX + 2, which wraps to INT32_MIN + 1.
  EXPECT_EQ(a->Sum(0, 0, 0, 0), INT32_MIN + 1);
  a->SMult(2);
  EXPECT_EQ(ToRows(*a), (IntRows{{-2, 2}, {-6, 8}}));
  a->SAdd(-1);
  EXPECT_EQ(ToRows(*a), (IntRows{{-3, 1}, {-7, 7}}));
  EXPECT_EQ(a->Trace(), 4);
  EXPECT_FALSE(a->Add(nullptr));
  EXPECT_FALSE(a->Add(Dense({{1, 2, 3}}).get()));
  // A sparse addend needs to fit inside.
  auto s = Sparse();
  s->SetVal(2, 2, 10);
  EXPECT_TRUE(a->Add(s.get()));
  EXPECT_EQ(a->GetVal(2, 2), 17);
  // This write widens s to 3 columns, one more than a has, so the same addend that was accepted
  // before is now refused.
  s->SetVal(3, 1, 1);
  EXPECT_FALSE(a->Add(s.get()));
  EXPECT_FALSE(s->Add(a.get()));  // a sparse matrix takes no addend
}

// The trace follows the size the caller set, in both forms alike.
TEST(IntMatrix, TraceFollowsTheSizeInBothForms) {
  struct Case {
    int32_t nc, nr;
    // Each cell is {column, row, value}. The cases cover a cell off the diagonal, a matrix that is
    // not square (trace 0), one without entries and a sum that wraps.
    std::vector<std::array<int32_t, 3>> cells;
    int32_t trace;
  } cases[] = {
      {5, 5, {{1, 1, 3}, {2, 3, 4}}, 3},
      {1, 5, {{1, 1, -5}}, 0},
      {3, 3, {{3, 3, 7}, {1, 1, 2}, {3, 1, 9}}, 9},
      {2, 2, {}, 0},
      {4, 4, {{2, 2, INT32_MAX}, {3, 3, 2}}, INT32_MIN + 1},
  };
  for (const Case& c : cases) {
    TIntMatrix d(nullptr);
    auto s = Sparse();
    // Both sizes are set before the writes. Otherwise the sparse one would be only as large as its
    // entries: in the second case 1 x 1 with trace -5, not 1 x 5 with trace 0.
    d.Resize(c.nc, c.nr);
    s->Resize(c.nc, c.nr);
    for (auto& v : c.cells) {
      d.SetVal(v[0], v[1], v[2]);
      s->SetVal(v[0], v[1], v[2]);
    }
    EXPECT_EQ(d.Trace(), c.trace) << c.nc << " x " << c.nr;
    EXPECT_EQ(s->Trace(), c.trace) << c.nc << " x " << c.nr;
  }
}

TEST(IntMatrix, Products) {
  auto a = Dense({{1, 2, 3}, {4, 5, 6}});  // 2 x 3 (rows x columns)
  auto b = Dense({{7, 8}, {9, 10}, {11, 12}});
  TIntMatrix res(nullptr);
  EXPECT_TRUE(a->Multiply(b.get(), &res));
  // The first cell is 1*7 + 2*9 + 3*11 = 58. The next two products use a with its own transpose,
  // on the right (2 x 2) and then on the left (3 x 3), and EMult squares cell by cell.
  EXPECT_EQ(ToRows(res), (IntRows{{58, 64}, {139, 154}}));
  EXPECT_TRUE(a->MultiplyTransposed(a.get(), &res));
  EXPECT_EQ(ToRows(res), (IntRows{{14, 32}, {32, 77}}));
  EXPECT_TRUE(a->TransposeAndMultiply(a.get(), &res));
  EXPECT_EQ(ToRows(res), (IntRows{{17, 22, 27}, {22, 29, 36}, {27, 36, 45}}));
  EXPECT_TRUE(a->EMult(a.get(), &res));
  EXPECT_EQ(ToRows(res), (IntRows{{1, 4, 9}, {16, 25, 36}}));
  EXPECT_FALSE(a->Multiply(a.get(), &res));  // inner sizes differ
  // A refused product leaves the earlier result as it was.
  EXPECT_EQ(ToRows(res), (IntRows{{1, 4, 9}, {16, 25, 36}}));
  // The result may be an operand, and products wrap.
  auto w = Dense({{65536, 0}, {0, 65536}});
  EXPECT_TRUE(w->Multiply(w.get(), w.get()));
  // 65536 * 65536 is 2^32, which wraps to 0.
  EXPECT_EQ(ToRows(*w), (IntRows{{0, 0}, {0, 0}}));
}

TEST(IntMatrix, Vectors) {
  auto a = Dense({{1, 2}, {3, 4}, {5, 6}, {7, 9}});  // 2 columns, 4 rows
  TVector v(nullptr);
  a->EdgeVector(orHoriz, eopMean, &v);
  ASSERT_EQ(v.NrOfElem(), 2);
  // orHoriz yields one value per column: column 1 sums to 16 over 4 rows. orVert yields one per
  // row, and the vector is resized to match each time.
  EXPECT_EQ(v.GetVal(1), 16 / 4.0);
  EXPECT_EQ(v.GetVal(2), 21 / 4.0);
  a->EdgeVector(orVert, eopMax, &v);
  ASSERT_EQ(v.NrOfElem(), 4);
  EXPECT_EQ(v.GetVal(4), 9.0);
  a->MeanVec(dimY, &v);
  EXPECT_EQ(v.GetVal(2), 3.5);

  TIntVector row(nullptr);
  row.Resize(3);
  row.Fill(-1);
  // Row 9 is beyond the last and is taken as row 4. The row has only two cells, so the third
  // element is set to 0 and does not keep its -1.
  a->CopyRowToVec(&row, 9, 0, 0);  // the last row; the vector keeps its size
  EXPECT_EQ(row.NrOfElem(), 3);
  EXPECT_EQ(row.GetVal(1), 7);
  EXPECT_EQ(row.GetVal(2), 9);
  EXPECT_EQ(row.GetVal(3), 0);
  // Rows 2 to 4 of column 2 hold 4, 6 and 9, and they land at elements 1 to 3, not at their row
  // numbers.
  a->CopyColToVec(&row, 2, 2, 4);
  EXPECT_EQ(row.GetVal(1), 4);
  EXPECT_EQ(row.GetVal(3), 9);

  TIntVector b(nullptr), res(nullptr);
  b.Resize(2);
  b.SetVal(1, 1);
  b.SetVal(2, -1);
  EXPECT_TRUE(a->Multiply(&b, &res));
  ASSERT_EQ(res.NrOfElem(), 4);
  EXPECT_EQ(res.GetVal(4), -2);
  EXPECT_EQ(b.GetVal(2), -1);
  EXPECT_FALSE(a->TransposeAndMultiply(&b, &res));  // 4 rows, 2 elements
  b.Resize(4);
  b.Fill(65536);
  EXPECT_TRUE(a->TransposeAndMultiply(&b, &res));
  ASSERT_EQ(res.NrOfElem(), 2);
  // Column 1 sums to 1 + 3 + 5 + 7 = 16, each term multiplied by 65536.
  EXPECT_EQ(res.GetVal(1), 16 * 65536);
  auto big = Dense({{65536}});
  b.Resize(1);
  EXPECT_TRUE(big->Multiply(&b, &res));  // wraps
  EXPECT_EQ(res.GetVal(1), 0);

  // A sparse matrix copies its lines but leaves the dense-only routines alone.
  auto s = Sparse();
  s->SetVal(2, 3, 8);
  s->CopyColToVec(&row, 2, 0, 0);
  EXPECT_EQ(row.GetVal(3), 8);
  EXPECT_FALSE(s->Multiply(&row, &res));
  v.Resize(1);
  v.Fill(5);
  s->MeanVec(dimX, &v);
  // The 5 placed there beforehand shows that MeanVec did not touch the vector.
  EXPECT_EQ(v.GetVal(1), 5.0);
}

TEST(IntMatrix, StructureAndSearches) {
  auto m = Dense({{1, 2}, {3, 4}, {5, 6}});
  Events ev(*m);
  m->MirrorRows();
  EXPECT_EQ(ToRows(*m), (IntRows{{5, 6}, {3, 4}, {1, 2}}));
  m->MirrorColumns();
  EXPECT_EQ(ToRows(*m), (IntRows{{6, 5}, {4, 3}, {2, 1}}));
  auto one = Dense({{1, 2}});
  Events ev1(*one);
  one->MirrorRows();
  // Mirroring a single row moves nothing but still reports a change.
  EXPECT_EQ(ev1.changes, 1);
  m->ExchangeRows(1, 3);
  m->ExchangeColumns(1, 9);  // outside: nothing
  EXPECT_EQ(ToRows(*m), (IntRows{{2, 1}, {4, 3}, {6, 5}}));
  // Two mirrorings and one exchange of rows make three; the exchange with a column outside the
  // matrix reports nothing.
  EXPECT_EQ(ev.changes, 3);
  EXPECT_TRUE(m->RemoveRow(2));
  EXPECT_TRUE(m->RemoveColumn(1));
  EXPECT_EQ(ToRows(*m), (IntRows{{1}, {5}}));
  // One column is left, and the last one cannot be removed.
  EXPECT_FALSE(m->RemoveColumn(1));

  auto sorted = Dense({{1}, {3}, {5}, {7}});
  // 4 is equally far from the 3 in row 2 and the 5 in row 3. A target above all values gives the
  // last row, and a column outside the matrix gives 0.
  EXPECT_EQ(sorted->FindInSortedColumn(1, true, 4), 3);  // a tie goes to the higher row
  EXPECT_EQ(sorted->FindInSortedColumn(1, true, 5), 3);
  EXPECT_EQ(sorted->FindInSortedColumn(1, true, 100), 4);
  EXPECT_EQ(sorted->FindInSortedColumn(2, true, 1), 0);
  int32_t c, r;
  Dense({{9, 4}, {4, 1}})->Find(0, 0, 0, 0, 5, c, r);
  EXPECT_EQ(c, 1);  // the first of the two 4s in column order
  EXPECT_EQ(r, 2);
  auto g = Dense({{1, 2, 3}, {4, 8, 12}});
  // Both bounds count: 2, 3, 4 and 8 lie in the range.
  EXPECT_EQ(g->CountValues(0, 0, 0, 0, 2, 8), 4);
  EXPECT_EQ(g->CountMaskedZeros(0, 0, 0, 0, 3), 3);  // 4, 8, 12
  TBool2DArray b;
  // Only values above 3 are true, so the 3 itself is not. The arrays are indexed [column][row]
  // from 0: b[0][1] is the 4 in column 1, row 2.
  EXPECT_EQ(g->Dichotomize(3, b), 3);
  EXPECT_TRUE(b[0][1]);
  EXPECT_FALSE(b[2][0]);
  TInt2DArray arr;
  g->CopyToArray(arr, 2, 3, 0, 0);
  EXPECT_EQ(arr, (TInt2DArray{{2, 8}, {3, 12}}));
}

TEST(IntMatrix, Sorting) {
  auto m = Dense({{3, 30}, {1, 10}, {2, 20}});
  std::vector<std::vector<int32_t>> exchanges;
  m->OnSortExchange = [&](TObject*, uint8_t what, int32_t i, int32_t j, int32_t first, int32_t last) {
    exchanges.push_back({what, i, j, first, last});
  };
  m->SortRows(1, true, 2, 0, 2, 0);  // key column 1 outside the moved range moves too
  EXPECT_EQ(ToRows(*m), (IntRows{{1, 10}, {2, 20}, {3, 30}}));
  ASSERT_FALSE(exchanges.empty());
  // The first exchange swaps rows 1 and 2, turning the keys 3, 1, 2 into 1, 3, 2. The last two
  // numbers are the moved range, column 2 only.
  EXPECT_EQ(exchanges[0], (std::vector<int32_t>{2, 1, 2, 2, 2}));
  m->SortCols(1, false, 0, 0, 0, 0);
  EXPECT_EQ(ToRows(*m), (IntRows{{10, 1}, {20, 2}, {30, 3}}));
}

TEST(IntMatrix, DenseOperationsLeaveASparseMatrixAlone) {
  auto s = Sparse();
  s->SetVal(2, 2, 5);
  // Attached after the write, so the count of 0 further down covers just the calls that must do
  // nothing.
  Events ev(*s);
  s->SMult(3);
  s->MirrorRows();
  s->FillDiag(1);
  s->Fill(1, 1, 1, 1, 9);
  s->SortRows(1, true, 0, 0, 0, 0);
  EXPECT_FALSE(s->RemoveRow(1));
  TIntMatrix res(nullptr);
  EXPECT_FALSE(s->Multiply(s.get(), &res));
  EXPECT_EQ(ev.changes, 0);
  EXPECT_EQ(Entries(*s), (std::vector<std::vector<int32_t>>{{2, 2, 5}}));
  double q1, q2, q3;
  EXPECT_FALSE(s->Quartiles(0, 0, 0, 0, q1, q2, q3));
  EXPECT_EQ(s->Percentile(50, 0, 0, 0, 0), 0.0);
  // Both forms: Fill writes the entries only, Sum and Trace see the entries.
  s->SetVal(1, 1, 2);
  s->Fill(4);
  // Two entries of 4 each; had Fill reached the absent cells as well, the sum would be 16.
  EXPECT_EQ(s->Sum(0, 0, 0, 0), 8);
  EXPECT_EQ(s->Trace(), 8);
  EXPECT_EQ(s->GetVal(1, 2), 0);
}

TEST(IntMatrix, CopiesAndChecksums) {
  auto d = Dense({{1, 300}, {-2, 70000}});
  // zlib, one register per byte position of the cells in column order.
  EXPECT_EQ(d->CRCofData(), "4F96FC31EC77FA42E8DBDB679FDCEBF1");
  // A new matrix is one cell of four zero bytes. Each register sees one of them, so the same
  // CRC-32 appears four times.
  EXPECT_EQ(TIntMatrix(nullptr).CRCofData(), "D202EF8DD202EF8DD202EF8DD202EF8D");
  auto s = Sparse();
  // Copies cells (1, 1) to (2, 2) to the target position (2, 3). The empty sparse matrix grows to
  // hold them, which makes it 3 x 4.
  s->CopyFrom(d.get(), 1, 1, 2, 2, 2, 3);
  EXPECT_EQ(s->NrOfColumns(), 3);
  EXPECT_EQ(s->NrOfRows(), 4);
  EXPECT_EQ(s->GetVal(3, 4), 70000);
  TMatrix m(nullptr);
  m.Resize(3, 4);
  m.CopyFrom(s.get(), 2, 3, 3, 4, 1, 1);
  EXPECT_EQ(m.GetVal(1, 1), 1.0);
  EXPECT_EQ(m.GetVal(2, 2), 70000.0);
  auto c = Sparse();
  c->Clone(s.get());
  EXPECT_EQ(Entries(*c), Entries(*s));
  auto dc = Dense({{0}});
  dc->Clone(s.get());  // the other form: nothing
  EXPECT_EQ(ToRows(*dc), (IntRows{{0}}));
  // The outer index of the array is the column. The dense target keeps its 1 x 1 size, so only the
  // 1 arrives.
  dc->CopyFromArray(TInt2DArray{{1, 2}, {3}}, 1, 1);  // a short column gives what it has
  EXPECT_EQ(ToRows(*dc), (IntRows{{1}}));
}

TEST(IntMatrix, SparseAndDenseAgreeOnRandomOperations) {
  // A fixed seed, with the raw generator values reduced by %, repeats the same operations on every
  // run. Both matrices take each value from one draw, so they stay in step.
  std::mt19937 rng(2024);
  for (int round = 0; round < 30; ++round) {
    auto s = Sparse(1 + round % 5);
    auto d = std::make_unique<TIntMatrix>(nullptr);
    s->Resize(6, 5);
    d->Resize(6, 5);
    for (int step = 0; step < 60; ++step) {
      const int op = static_cast<int>(rng() % 10);
      if (op < 6) {
        if (d->NrOfColumns() == 0 || d->NrOfRows() == 0) continue;
        const int32_t c = 1 + static_cast<int32_t>(rng() % d->NrOfColumns());
        const int32_t r = 1 + static_cast<int32_t>(rng() % d->NrOfRows());
        // Values run from -3 to 3, so zeros are often written and the sparse form has to handle
        // stored zeros too.
        const int32_t v = static_cast<int32_t>(rng() % 7) - 3;
        s->SetVal(c, r, v);
        d->SetVal(c, r, v);
      } else if (op == 6) {
        s->Transpose();
        d->Transpose();
      } else if (op == 7) {
        // (A dense matrix of no columns keeps its hidden cells, a sparse one
        // does not: the forms differ there on purpose.)
        const int32_t nc = 1 + static_cast<int32_t>(rng() % 7), nr = 1 + static_cast<int32_t>(rng() % 7);
        // Shrinking cuts cells off and later growth brings their places back. They must read the
        // same in both forms, or the comparison after the round fails.
        s->Resize(nc, nr);
        d->Resize(nc, nr);
      } else if (op == 8 && rng() % 4 == 0) {
        s->Fill(0);
        d->Fill(0);
      } else if (op == 9) {
        // A round trip through the other form changes nothing.
        s->SparseToArray();
        s->ArrayToSparse(2);
      }
      ASSERT_EQ(s->NrOfColumns(), d->NrOfColumns());
      ASSERT_EQ(s->NrOfRows(), d->NrOfRows());
    }
    ASSERT_EQ(ToRows(*s), ToRows(*d)) << round;
    // After a resize the matrix may be smaller than this range, so both forms must also treat a
    // range reaching beyond the edge alike.
    EXPECT_EQ(s->Sum(2, 1, 4, 3), d->Sum(2, 1, 4, 3));
    double sm, sv, dm, dv;
    s->MeanVar(0, 0, 0, 0, sm, sv);
    d->MeanVar(0, 0, 0, 0, dm, dv);
    EXPECT_DOUBLE_EQ(sm, dm);
    EXPECT_DOUBLE_EQ(sv, dv);
    // Converted last, after the sparse form has been checked, so that the checksums compare two
    // dense matrices.
    s->SparseToArray();
    EXPECT_EQ(s->CRCofData(), d->CRCofData());
  }
}
