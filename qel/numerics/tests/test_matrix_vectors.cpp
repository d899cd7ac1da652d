// The matrix routines that take vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/tests/MatrixTestUtil.h"

using namespace qel;
using namespace qel::test;

namespace {

// Checks the matrix routines that read or write a vector, on small matrices whose results can be
// worked out by hand. Vec turns a list into a TVector, whose elements count from 1, and Values
// reads one back for an exact comparison. A test calls a routine and then compares the vector, the
// matrix or the return value; where change events matter, an EventCount on the matrix or a handler
// on the vector counts them. Several steps reuse one vector, so its length and contents carry over
// from step to step and their order matters.
std::unique_ptr<TVector> Vec(const std::vector<double>& values) {
  auto v = std::make_unique<TVector>(nullptr);
  v->Resize(static_cast<int32_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) v->SetVal(static_cast<int32_t>(i) + 1, values[i]);
  return v;
}

template <typename V>
auto Values(const V& v) {
  std::vector<typename V::TElem> out;
  for (int32_t i = 1; i <= v.NrOfElem(); ++i) out.push_back(v.GetVal(i));
  return out;
}

}  // namespace

TEST(MatrixVectors, RowsAndColumnsToVectors) {
  auto m = FromRows({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
  // The -1 fillers would show an element that a copy failed to overwrite.
  auto v = Vec({-1, -1, -1});
  m->CopyRowToVec(v.get(), 2, 0, 0);  // four columns cut to the vector's three elements
  EXPECT_EQ(Values(*v), (std::vector<double>{5, 6, 7}));
  m->CopyRowToVec(v.get(), 99, 4, 3);  // row clamped to 3, reversed range exchanged
  EXPECT_EQ(Values(*v), (std::vector<double>{11, 12, 0}));
  m->CopyColToVec(v.get(), -5, 2, 2);  // column clamped to 1, one row
  EXPECT_EQ(Values(*v), (std::vector<double>{5, 0, 0}));
  m->CopyColToVec(v.get(), 4, 0, 0);
  EXPECT_EQ(Values(*v), (std::vector<double>{4, 8, 12}));
  // A null vector is accepted: the step passes if the call returns.
  m->CopyColToVec(nullptr, 1, 0, 0);
  // a matrix without rows only clears the vector
  TMatrix empty(nullptr);
  empty.Resize(3, 0);
  empty.CopyRowToVec(v.get(), 1, 0, 0);
  EXPECT_EQ(Values(*v), (std::vector<double>{0, 0, 0}));
}

TEST(MatrixVectors, VectorsIntoTheMatrixFireOncePerElementAndAtTheEnd) {
  TMatrix m(nullptr);
  m.Resize(3, 3);
  EventCount events(m);
  auto v = Vec({1, 2, 3, 4});
  m.CopyFromVec(dimX, v.get(), 2, 4, 2, 3);  // elements 2..4 from (2, 3) to the right: the last drops out
  EXPECT_EQ(ToRows(m), (Rows{{0, 0, 0}, {0, 0, 0}, {0, 2, 3}}));
  // Two elements land in the matrix and one event closes the call: 2 + 1 = 3.
  EXPECT_EQ(events.changes, 3);
  m.CopyFromVec(v.get(), 0, 0, 1, 1);  // down column 1
  EXPECT_EQ(ToRows(m), (Rows{{1, 0, 0}, {2, 0, 0}, {3, 2, 3}}));
  // Elements 1 to 3 fill the column and element 4 falls below it: three writes and the closing
  // event.
  EXPECT_EQ(events.changes, 3 + 4);
  m.CopyFromVec(dimL, v.get(), 1, 4, 1, 1);  // nothing written, one event
  EXPECT_EQ(events.changes, 8);
  // Unlike dimL, a null vector does not even raise the closing event.
  m.CopyFromVec(dimX, nullptr, 1, 4, 1, 1);
  EXPECT_EQ(events.changes, 8);
}

TEST(MatrixVectors, ProductsWithAVector) {
  auto a = FromRows({{1, 2, 3}, {4, 5, 6}});
  EventCount events(*a);
  auto b = Vec({1, 0, -1});
  auto res = Vec({7});
  ASSERT_TRUE(a->Multiply(b.get(), res.get()));
  // Row 1 gives 1 - 3 = -2 and row 2 gives 4 - 6 = -2; the result grew from one element to the two
  // rows.
  EXPECT_EQ(Values(*res), (std::vector<double>{-2, -2}));
  EXPECT_EQ(events.changes, 1);
  auto c = Vec({1, 1});
  ASSERT_TRUE(a->TransposeAndMultiply(c.get(), c.get()));  // the result may be the operand
  // The operand itself grows from two elements to three, so its old values must be used before
  // they are overwritten: 1 + 4, 2 + 5, 3 + 6.
  EXPECT_EQ(Values(*c), (std::vector<double>{5, 7, 9}));
  EXPECT_FALSE(a->Multiply(c.get(), nullptr));
  EXPECT_FALSE(a->TransposeAndMultiply(b.get(), res.get()));  // 3 elements against 2 rows
  EXPECT_EQ(Values(*res), (std::vector<double>{-2, -2}));
  EXPECT_EQ(events.changes, 2);
}

TEST(MatrixVectors, DecompositionWithSingularValuesInAVector) {
  auto a = FromRows({{3, 0}, {0, -4}, {0, 0}});
  TMatrix v(nullptr);
  v.Resize(2, 2);
  auto w = Vec({0, 0, 9});
  int wEvents = 0;
  // Attached after Vec has filled the vector, so only the events of the decomposition count.
  w->OnChange = [&](TObject*) { ++wEvents; };
  ASSERT_TRUE(SVDecompose(a.get(), &v, w.get()));
  std::vector<double> sv{w->GetVal(1), w->GetVal(2)};
  // The test does not rely on the order of the singular values, so it sorts them; the -4 appears
  // as 4.
  std::sort(sv.begin(), sv.end());
  EXPECT_NEAR(sv[0], 3, 1e-14);
  EXPECT_NEAR(sv[1], 4, 1e-14);
  // Two columns give two values, and the surplus third element keeps its 9.
  EXPECT_EQ(w->GetVal(3), 9);
  EXPECT_EQ(wEvents, 1);
  auto small = Vec({0});
  EXPECT_FALSE(SVDecompose(a.get(), &v, small.get()));
  EXPECT_FALSE(SVDecompose(a.get(), &v, static_cast<TVector*>(nullptr)));
}

TEST(MatrixVectors, Histogram) {
  // one column of values against bins 0..10 of width 1
  auto m = FromRows({{10.5}, {11}, {-0.1}, {0}, {3.2}, {3.9}, {std::nan("")}});
  TIntVector h(nullptr);
  int32_t under = -1, over = -1, maxCnt = -1;
  ASSERT_TRUE(m->Histogram(0, 0, 0, 0, 0, 10, 1, &h, under, over, maxCnt));
  EXPECT_EQ(h.NrOfElem(), 11);
  EXPECT_EQ(h.GetVal(11), 1);  // 10.5
  EXPECT_EQ(h.GetVal(1), 1);   // 0
  EXPECT_EQ(h.GetVal(4), 2);   // 3.2 and 3.9
  EXPECT_EQ(under, 2);         // -0.1 and NaN
  EXPECT_EQ(over, 1);          // 11
  EXPECT_EQ(maxCnt, 2);
  EXPECT_FALSE(m->Histogram(0, 0, 0, 0, 0, 1000, 1, &h, under, over, maxCnt));
  // bins 0..9 of width 2 make 5 bins; 10 lies in a sixth that does not exist: overflow
  auto n = FromRows({{9}, {10}, {11}});
  ASSERT_TRUE(n->Histogram(0, 0, 0, 0, 0, 9, 2, &h, under, over, maxCnt));
  EXPECT_EQ(Values(h), (std::vector<int32_t>{0, 0, 0, 0, 1}));
  EXPECT_EQ(over, 2);
  // 0 below, 2 above and a fullest bin of 1.
  EXPECT_EQ(under + over + maxCnt, 3);
  for (double width : {0.0, -1.0, std::nan("")}) EXPECT_FALSE(n->Histogram(0, 0, 0, 0, 0, 9, width, &h, under, over, maxCnt));
  EXPECT_FALSE(n->Histogram(0, 0, 0, 0, 0, 9, 2, nullptr, under, over, maxCnt));
  // The refused calls above left the bins of the last good one.
  EXPECT_EQ(Values(h), (std::vector<int32_t>{0, 0, 0, 0, 1}));
}

TEST(MatrixVectors, MeanAndEdgeVectors) {
  auto m = FromRows({{1, -8}, {2, -6}, {6, -7}});
  auto v = Vec({0});
  m->MeanVec(dimX, v.get());
  // dimX averages each column, (1 + 2 + 6) / 3 = 3; dimY below averages each row.
  EXPECT_EQ(Values(*v), (std::vector<double>{3, -7}));
  m->MeanVec(dimY, v.get());
  EXPECT_EQ(Values(*v), (std::vector<double>{-3.5, -2, -0.5}));
  m->MeanVec(dimL, v.get());
  EXPECT_EQ(v->NrOfElem(), 3);
  m->EdgeVector(orHoriz, eopMean, v.get());
  EXPECT_EQ(Values(*v), (std::vector<double>{3, -7}));
  m->EdgeVector(orVert, eopSum, v.get());
  EXPECT_EQ(Values(*v), (std::vector<double>{-7, -4, -1}));
  m->EdgeVector(orHoriz, eopMin, v.get());
  EXPECT_EQ(Values(*v), (std::vector<double>{1, -8}));
  m->EdgeVector(orHoriz, eopMax, v.get());  // all negative: the largest, not 0
  EXPECT_EQ(Values(*v), (std::vector<double>{6, -6}));
  m->EdgeVector(orHoriz, eopMax, nullptr);
}

TEST(MatrixVectors, Normalisations) {
  auto m = FromRows({{1, 5}, {2, 5}, {3, 5}});
  EventCount events(*m);
  auto means = Vec({0, 0}), sds = Vec({0, 0});
  m->StandardizeColumns(means.get(), sds.get());
  EXPECT_EQ(Values(*means), (std::vector<double>{2, 5}));
  // The divisor is n - 1: (1 + 0 + 1) / 2 = 1.
  EXPECT_EQ(Values(*sds), (std::vector<double>{1, 0}));
  EXPECT_EQ(ToRows(*m), (Rows{{-1, 5}, {0, 5}, {1, 5}}));  // no spread: the column stays
  EXPECT_EQ(events.changes, 1);

  auto r = FromRows({{1, 2, 3, 4, 100}});
  auto med = Vec({0}), diff = Vec({0});
  r->QNormalizeRows(25, med.get(), diff.get());  // ranks Round(5 p): 25 % -> rank 1, 50 % -> rank 2
  // Ranks count from 0 in the sorted row: rank 2 holds 3, rank 1 holds 2, and their difference 1
  // is the divisor, so 100 becomes 97.
  EXPECT_EQ(med->GetVal(1), 3);
  EXPECT_EQ(diff->GetVal(1), 1);
  EXPECT_EQ(ToRows(*r), (Rows{{-2, -1, 0, 1, 97}}));

  auto c = FromRows({{1, 10}, {3, 20}});
  auto cm = Vec({0});
  c->MeanCenterColumns(cm.get());
  EXPECT_EQ(Values(*cm), (std::vector<double>{2, 15}));  // sized to the columns
  EXPECT_EQ(ToRows(*c), (Rows{{-1, -5}, {1, 5}}));
  // The row means are -3 and 3; a null vector just means they are not handed back.
  c->MeanCenterRows(nullptr);
  EXPECT_EQ(ToRows(*c), (Rows{{2, -2}, {-2, 2}}));
}
