#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/platform/StringList.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/Guards.h"
#include "qel/platform/tests/HugePageProbe.h"

using namespace qel;

using namespace qel::test;

TEST(MatrixStorage, NewMatrixAndPrecision) {
  TMatrix m(nullptr);
  EXPECT_EQ(m.NrOfColumns(), 1);
  EXPECT_EQ(m.NrOfRows(), 1);
  EXPECT_EQ(m.GetVal(1, 1), 0.0);
  EXPECT_EQ(m.DataID(), "");
  EXPECT_EQ(m.Precision(1), 15);
  EXPECT_EQ(m.Precision(2), -1);
  EXPECT_EQ(m.Precision(0), 15);
  EXPECT_EQ(m.Precision(-5), 15);
  m.SetPrecision(2, 40);
  m.SetPrecision(1, -9);
  EXPECT_EQ(m.Precision(2), 25);
  EXPECT_EQ(m.Precision(1), -1);
}

TEST(MatrixStorage, AccessOutsideIsIgnored) {
  TMatrix m(nullptr);
  m.Resize(3, 2);
  EventCount ev(m);
  const int32_t outside[][2] = {{0, 1}, {1, 0}, {4, 1}, {1, 3}, {-1, -1}, {INT32_MAX, INT32_MIN}};
  for (auto& p : outside) {
    EXPECT_EQ(m.GetVal(p[0], p[1]), 0.0);
    m.SetVal(p[0], p[1], 7.0);
  }
  EXPECT_EQ(ev.changes, 0);
  EXPECT_EQ(m.Sum(0, 0, 0, 0), 0.0);
  m.SetVal(3, 2, 5.0);
  EXPECT_EQ(ev.changes, 1);
  EXPECT_EQ(m(3, 2), 5.0);
}

TEST(MatrixStorage, Resize) {
  auto m = FromRows({{1, 2}, {3, 4}});
  EventCount ev(*m);
  EXPECT_TRUE(m->Resize(2, 2));
  EXPECT_EQ(ev.changes, 0);
  m->Resize(3, 3);  // growing keeps the overlap and adds zeros
  EXPECT_EQ(ToRows(*m), (Rows{{1, 2, 0}, {3, 4, 0}, {0, 0, 0}}));
  EXPECT_EQ(ev.changes, 1);
  m->Resize(-3, 2);
  EXPECT_EQ(m->NrOfColumns(), 0);
  EXPECT_EQ(m->NrOfRows(), 2);
  m->Resize(-1, 2);  // still 0 x 2: no change, no event
  EXPECT_EQ(ev.changes, 2);
  m->Resize(2, 1);  // cells the 0 x 2 matrix did not hold come back as 0
  EXPECT_EQ(ToRows(*m), (Rows{{0, 0}}));
  m->SetNrOfRows(-4);
  EXPECT_EQ(m->NrOfRows(), 0);
  m->SetNrOfColumns(5);
  EXPECT_EQ(m->NrOfColumns(), 5);
}

// Through an empty size and back every new cell is 0, whether the block was
// kept or made anew.
TEST(MatrixStorage, ResizeThroughEmptyGivesZeros) {
  const int32_t empties[][2] = {{0, 2}, {2, 0}, {0, 0}, {1, 0}, {0, 1}};
  for (auto& e : empties) {
    auto m = FromRows({{1, 2}, {3, 4}});
    m->Resize(e[0], e[1]);
    m->Resize(2, 2);
    EXPECT_EQ(ToRows(*m), (Rows{{0, 0}, {0, 0}})) << e[0] << " x " << e[1];
    m = FromRows({{5}});
    m->Resize(e[0], e[1]);
    m->Resize(1, 1);
    EXPECT_EQ(m->GetVal(1, 1), 0.0) << e[0] << " x " << e[1];
  }
  // Shrinking one way and growing the other keeps only the overlap.
  auto m = FromRows({{1, 2}, {3, 4}});
  m->Resize(1, 2);
  m->Resize(2, 1);
  EXPECT_EQ(ToRows(*m), (Rows{{1, 0}}));
}

TEST(MatrixStorage, StorageThatCannotBeHadRaisesAndKeepsTheMatrix) {
  auto m = FromRows({{1, 2}, {3, 4}});
  m->SetName("M1");
  EventCount ev(*m);
  try {
    m->Resize(INT32_MAX, INT32_MAX);
    FAIL() << "no error";
  } catch (const EQELMatrixError& e) {
    EXPECT_EQ(e.Message(), "Component \"M1\": not enough memory on heap");
  }
  EXPECT_THROW(m->ResizeAndClear(3000000, 3000000), EQELMatrixError);
  EXPECT_EQ(ToRows(*m), (Rows{{1, 2}, {3, 4}}));
  EXPECT_EQ(ev.changes, 0);
}

// Large storage asks for huge pages, fresh results (not zeroed) and resized
// matrices (zeroed) alike, so that its first writes fault a few times rather
// than once per 4 KB page: the kernel marks the area (smaps' "hg").
TEST(MatrixStorage, LargeStorageAsksForHugePages) {
  if (!hugepages::Available()) GTEST_SKIP() << "no huge pages here";
  // an address inside the interior
  auto advised = [](const double* p) { return hugepages::Advised(p + (size_t{2} << 20) / sizeof(double)); };
  TMatrix a(nullptr), b(nullptr), c(nullptr);
  a.Resize(1000, 1000);  // zeroed storage
  EXPECT_TRUE(advised(a.Column(1).data()));
  b.Resize(1, 1000);
  b.Fill(1);
  ASSERT_TRUE(b.MultiplyTransposed(&b, &c));  // 1000 x 1000, written by the product
  EXPECT_TRUE(advised(c.Column(1).data()));
  EXPECT_EQ(c.GetVal(1000, 1000), 1);
}

TEST(MatrixStorage, RangeRepair) {
  TMatrix m(nullptr);
  m.Resize(10, 4);
  struct Case {
    int32_t lo, hi, wantLo, wantHi;
  } cols[] = {{0, 0, 1, 10}, {7, 3, 3, 7}, {-2, 99, 1, 10}, {12, 0, 1, 10}, {5, 5, 5, 5}, {0, 4, 1, 4}};
  for (const Case& c : cols) {
    int32_t lo = c.lo, hi = c.hi;
    m.MakeValidColRange(lo, hi);
    EXPECT_EQ(lo, c.wantLo) << c.lo << ".." << c.hi;
    EXPECT_EQ(hi, c.wantHi) << c.lo << ".." << c.hi;
  }
  int32_t lo = 9, hi = -9;
  m.MakeValidRowRange(lo, hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 4);
  // Without columns nothing is visited.
  m.Resize(0, 4);
  double mn, mx;
  m.MinMax(1, 1, 5, 5, mn, mx);
  EXPECT_EQ(mn, 1.7e38);
  EXPECT_EQ(m.Sum(1, 1, 3, 3), 0.0);
  EXPECT_EQ(m.CountValues(0, 0, 0, 0, -1, 1), 0);
}

TEST(MatrixStorage, AssignAndClone) {
  auto src = FromRows({{1, 2, 3}, {4, 5, 6}});
  src->SetDataID("source");
  src->SetPrecision(1, 7);
  int srcChanges = 0, percents = 0;
  src->OnChange = [&](TObject*) { ++srcChanges; };
  src->OnPercentDone = [&](TObject*, int32_t) { ++percents; };

  TMatrix copy(nullptr);
  copy.Assign(src.get());
  EXPECT_EQ(ToRows(copy), ToRows(*src));
  EXPECT_EQ(copy.DataID(), "source");
  EXPECT_EQ(copy.Precision(1), 7);
  EXPECT_EQ(srcChanges, 0);  // Assign fires nothing
  EXPECT_TRUE(static_cast<bool>(copy.OnChange));
  EXPECT_FALSE(static_cast<bool>(copy.OnPercentDone));
  copy.SetVal(1, 1, 9);  // the copied handler is the source's
  EXPECT_EQ(srcChanges, 1);

  TMatrix clone(nullptr);
  EventCount ev(clone);
  clone.Clone(src.get());
  EXPECT_EQ(ToRows(clone), ToRows(*src));
  EXPECT_EQ(clone.DataID(), "");
  EXPECT_EQ(ev.changes, 1 + 6 + 1);  // Resize, one per element, once at the end
  clone.Clone(nullptr);
  EXPECT_EQ(ev.changes, 8);

  TStringList other;
  EXPECT_THROW(copy.Assign(&other), EConvertError);
}

TEST(MatrixStorage, RemoveAndDiff) {
  auto m = FromRows({{1, 2, 3}, {4, 5, 6}});
  EXPECT_FALSE(m->RemoveColumn(0));
  EXPECT_FALSE(m->RemoveColumn(4));
  EXPECT_TRUE(m->RemoveColumn(1));
  EXPECT_EQ(ToRows(*m), (Rows{{2, 3}, {5, 6}}));
  EXPECT_TRUE(m->RemoveRow(1));
  EXPECT_EQ(ToRows(*m), (Rows{{5, 6}}));
  EXPECT_FALSE(m->RemoveRow(1));  // the last row stays
  EXPECT_TRUE(m->RemoveColumn(2));
  EXPECT_FALSE(m->RemoveColumn(1));

  auto d = FromRows({{1, 10}, {4, 20}, {9, 40}, {16, 80}});
  d->Diff(11);
  d->Diff(4);  // Order must stay below the row count
  EXPECT_EQ(d->NrOfRows(), 4);
  d->Diff(2);
  EXPECT_EQ(ToRows(*d), (Rows{{2, 10}, {2, 20}}));
}

TEST(MatrixStorage, Fills) {
  TMatrix m(nullptr);
  m.Resize(3, 4);
  EventCount ev(m);
  m.Fill(2.5);
  EXPECT_EQ(m.Sum(0, 0, 0, 0), 30.0);
  m.Fill(3, 2, 4, 3, -1.0);  // columns 2..3, rows 3..4 after repair
  EXPECT_EQ(m.Sum(0, 0, 0, 0), 30.0 - 4 * 3.5);
  EXPECT_EQ(m.GetVal(2, 3), -1.0);
  EXPECT_EQ(m.GetVal(1, 3), 2.5);
  m.FillDiag(7);
  EXPECT_EQ(m.Trace(), 0.0);  // not square
  EXPECT_EQ(m.GetVal(3, 3), 7.0);
  EXPECT_EQ(m.GetVal(3, 4), -1.0);
  EXPECT_EQ(ev.changes, 3);

  // Random fills: the documented generator, column by column.
  TRestore keep(RandSeed, 12345u);
  m.FillRandomUniform(-2, 6);
  RandSeed = 12345u;
  for (int32_t c = 1; c <= 3; ++c)
    for (int32_t r = 1; r <= 4; ++r) EXPECT_EQ(m.GetVal(c, r), -2 + Random() * 8.0);
  m.FillRandomGauss(2, 2, 2, 2, 100, 0);
  EXPECT_EQ(m.GetVal(2, 2), 100.0);
  EXPECT_EQ(ev.changes, 5);
}

TEST(MatrixStorage, CopyFrom) {
  auto src = FromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  TMatrix dst(nullptr);
  dst.Resize(3, 3);
  EventCount ev(dst);
  // Bounds are clamped to the source (no (0, 0) rule), reversed pairs exchanged;
  // cells beyond the destination are dropped.
  dst.CopyFrom(src.get(), 3, 9, 2, 2, 2, 2);  // columns 2..3, rows 2..3
  EXPECT_EQ(ToRows(dst), (Rows{{0, 0, 0}, {0, 5, 6}, {0, 8, 9}}));
  EXPECT_EQ(ev.changes, 4 + 1);
  dst.CopyFrom(src.get(), 0, 0, 0, 0, 3, 3);  // the single cell (1, 1)
  EXPECT_EQ(dst.GetVal(3, 3), 1.0);
  dst.CopyFrom(static_cast<const TMatrix*>(nullptr), 1, 1, 3, 3, 1, 1);
  EXPECT_EQ(ev.changes, 7);
  // Overlapping copy within one matrix reads the old values.
  src->CopyFrom(src.get(), 1, 1, 2, 2, 2, 2);
  EXPECT_EQ(ToRows(*src), (Rows{{1, 2, 3}, {4, 1, 2}, {7, 4, 5}}));
}

TEST(MatrixStorage, ArraysInAndOut) {
  auto m = FromRows({{1, 2.5, 3}, {4, 3.5, -2.5}});
  TDouble2DArray d;
  m->CopyToArray(d, 0, 0, 0, 0);
  EXPECT_EQ(d, (TDouble2DArray{{1, 4}, {2.5, 3.5}, {3, -2.5}}));
  m->CopyToArray(d, 3, 2, 2, 2);
  EXPECT_EQ(d, (TDouble2DArray{{3.5}, {-2.5}}));
  TInt2DArray i;
  m->CopyToArray(i, 0, 0, 0, 0);
  EXPECT_EQ(i, (TInt2DArray{{1, 4}, {2, 4}, {3, -2}}));  // halves to even
  m->SetVal(1, 1, std::nan(""));
  m->SetVal(1, 2, 1e300);
  m->CopyToArray(i, 1, 1, 0, 0);
  EXPECT_EQ(i, (TInt2DArray{{0, INT32_MAX}}));

  TMatrix t(nullptr);
  t.Resize(3, 3);
  EventCount ev(t);
  // A ragged array: the shorter inner array gives what it has, the longer is
  // cut to the first's length; cells outside are dropped.
  t.CopyFromArray(TDouble2DArray{{1, 2}, {3}, {4, 5, 6}, {7, 8}}, 1, 2);
  EXPECT_EQ(ToRows(t), (Rows{{0, 0, 0}, {1, 3, 4}, {2, 0, 5}}));
  EXPECT_EQ(ev.changes, 5);  // one per element written, none at the end
  t.CopyFromArray(TInt2DArray{{9}}, 3, 3);
  EXPECT_EQ(t.GetVal(3, 3), 9.0);
  t.CopyFromArray(TDouble2DArray{}, 1, 1);
  EXPECT_EQ(ev.changes, 6);
}

TEST(MatrixStorage, Rearranging) {
  auto m = FromRows({{1, 2, 3}, {4, 5, 6}});
  EventCount ev(*m);
  m->ExchangeColumns(1, 3);
  m->ExchangeRows(1, 2);
  EXPECT_EQ(ToRows(*m), (Rows{{6, 5, 4}, {3, 2, 1}}));
  m->ExchangeColumns(0, 2);
  m->ExchangeRows(1, 3);
  EXPECT_EQ(ev.changes, 2);
  m->MirrorColumns();
  m->MirrorRows();
  EXPECT_EQ(ToRows(*m), (Rows{{1, 2, 3}, {4, 5, 6}}));
  auto single = FromRows({{1}, {2}});
  EventCount ev1(*single);
  single->MirrorColumns();
  EXPECT_EQ(ev1.changes, 1);
}

TEST(MatrixStorage, SearchesAndAggregates) {
  auto m = FromRows({{3, 5, -1}, {5, 0, 8}});
  double mn, mx;
  m->MinMax(0, 0, 0, 0, mn, mx);
  EXPECT_EQ(mn, -1.0);
  EXPECT_EQ(mx, 8.0);
  int32_t c, r;
  m->Find(0, 0, 0, 0, 5.2, c, r);  // 5 at (2, 1) and at (1, 2): column order wins
  EXPECT_EQ(c, 1);
  EXPECT_EQ(r, 2);
  m->Find(3, 3, 0, 0, 100, c, r);
  EXPECT_EQ(c, 3);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(m->Sum(2, 1, 3, 2), 12.0);
  EXPECT_EQ(m->CountValues(0, 0, 0, 0, 0, 5), 4);
  TBool2DArray b;
  EXPECT_EQ(m->Dichotomize(3, b), 3);
  EXPECT_EQ(b, (TBool2DArray{{false, true}, {true, false}, {false, true}}));
  auto sq = FromRows({{1, 9}, {9, 2}});
  EXPECT_EQ(sq->Trace(), 3.0);
}

// Extremes beyond +-1.7e38 are reported as they are; only an area without
// numbers keeps the start values.
TEST(MatrixStorage, MinMaxBeyondTheOldStartValues) {
  const double nan = std::nan("");
  struct Case {
    Rows rows;
    double wantMin, wantMax;
  } cases[] = {
      {{{1e300, 1e300}}, 1e300, 1e300},
      {{{-1e300, -5e299}}, -1e300, -5e299},
      {{{nan, 2}, {1, nan}}, 1, 2},
      {{{nan}}, 1.7e38, -1.7e38},
      {{{-INFINITY, INFINITY}}, -INFINITY, INFINITY},
  };
  for (const Case& c : cases) {
    double mn, mx;
    FromRows(c.rows)->MinMax(0, 0, 0, 0, mn, mx);
    EXPECT_EQ(mn, c.wantMin);
    EXPECT_EQ(mx, c.wantMax);
  }
}

TEST(MatrixStorage, FindInSortedColumn) {
  auto asc = FromRows({{1}, {3}, {5}, {7}});
  auto desc = FromRows({{7}, {5}, {3}, {1}});
  struct Case {
    double value;
    int32_t ascRow, descRow;
  } cases[] = {{4, 3, 3}, {5, 3, 2}, {0, 1, 4}, {100, 4, 1}, {2.9, 2, 3}, {6.5, 4, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(asc->FindInSortedColumn(1, true, c.value), c.ascRow) << c.value;
    EXPECT_EQ(desc->FindInSortedColumn(1, false, c.value), c.descRow) << c.value;
  }
  EXPECT_EQ(FromRows({{42}})->FindInSortedColumn(1, true, -5), 1);
  EXPECT_EQ(asc->FindInSortedColumn(2, true, 4), 0);
  EXPECT_EQ(asc->FindInSortedColumn(1, true, std::nan("")), 1);  // ends, whatever it finds
}

TEST(MatrixStorage, CRCofData) {
  TMatrix m(nullptr);
  m.Resize(3, 0);
  EXPECT_EQ(m.CRCofData(), std::string(64, '0'));
  // One element 0.0: each register took one zero byte (CRC-32 D202EF8D).
  m.Resize(1, 1);
  std::string one;
  for (int i = 0; i < 8; ++i) one += "D202EF8D";
  EXPECT_EQ(m.CRCofData(), one);
  // 1.0 = 3FF0000000000000: bytes 6 and 7 differ from zero.
  m.SetVal(1, 1, 1.0);
  const std::string crc = m.CRCofData();
  EXPECT_EQ(crc.substr(0, 48), one.substr(0, 48));
  EXPECT_NE(crc.substr(48), one.substr(48));
  // Many elements run through the block path: equal data, equal text.
  TMatrix a(nullptr), b(nullptr);
  a.Resize(37, 41);
  TRestore keep(RandSeed, 7u);
  a.FillRandomUniform(-1, 1);
  b.Assign(&a);
  EXPECT_EQ(a.CRCofData(), b.CRCofData());
  b.SetVal(37, 41, b.GetVal(37, 41) + 1);
  EXPECT_NE(a.CRCofData(), b.CRCofData());
}

TEST(MatrixStorage, Events) {
  TMatrix m(nullptr);
  std::vector<int> calls;
  m.OnSortExchange = [&](TObject* s, uint8_t what, int32_t i1, int32_t i2, int32_t f, int32_t l) {
    EXPECT_EQ(s, &m);
    calls.insert(calls.end(), {what, i1, i2, f, l});
  };
  m.OnPercentDone = [&](TObject* s, int32_t p) {
    EXPECT_EQ(s, &m);  // this matrix, not the sender passed in
    calls.push_back(p);
  };
  m.SortExchange(1, 2, 3, 4, 5);
  TMatrix other(nullptr);
  m.PercDone(&other, 42);
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 4, 5, 42}));
}
