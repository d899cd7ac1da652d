// The equilibrated routines (Invert, Determinant, LUdecomposition) element
// by element: matrices found wrong before, each against its exact inverse
// and determinant (Python's fractions: tests/data/equilibrated_cases.py),
// and families of D1 B D2 across the whole exponent range, with elements
// below the normal range, and graded symmetric ones, against the reference
// of InverseCheck.h and beside LAPACK's dgetrf and dgetri.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/tests/InverseCheck.h"
#include "qel/numerics/tests/MatrixTestUtil.h"

using namespace qel;
using namespace qel::test;

namespace {

// Each element within n eps of the exact one (or equal, where that is 0).
void ExpectElements(const TMatrix& m, const Rows& want) {
  const int32_t n = static_cast<int32_t>(want.size());
  ASSERT_EQ(m.NrOfRows(), n);
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < n; ++c) {
      const double got = m.GetVal(c + 1, r + 1), x = want[r][c];
      EXPECT_NEAR(got, x, n * 0x1p-52 * std::fabs(x)) << "(" << r + 1 << ", " << c + 1 << ")";
    }
}

}  // namespace

// [[0, -c], [2^1020, -c]], c = 0x1.3ep-316: scaled to [1, 2) by its row,
// the second row's -c fell below the double range, and Invert returned
// true with X(1, 1) = 0 for -2^-1020 (LAPACK's ratio of A X - I was fine:
// the lost element is far below its row).  The factors lost it too.
TEST(MatrixEquilibrated, AnElementTheScalingLoses) {
  const double c = 0x1.3ep-316;
  const Rows a = {{0, -c}, {0x1p1020, -c}};
  auto m = FromRows(a);
  ASSERT_TRUE(m->Invert());
  ExpectElements(*m, {{-0x1p-1020, 0x1p-1020}, {-0x1.9c2d14ee4a102p+315, 0}});
  TMatrix L(nullptr), U(nullptr);
  int32_t perm = 0;
  ASSERT_TRUE(FromRows(a)->LUdecomposition(&L, &U, perm));
  EXPECT_EQ(ToRows(U), (Rows{{0x1p1020, -c}, {0, -c}}));
  EXPECT_EQ(ToRows(L), (Rows{{1, 0}, {0, 1}}));
  EXPECT_EQ(perm, -1);
  EXPECT_EQ(FromRows(a)->Determinant(), 0x1.3ep+704);
}

// A symmetric graded matrix: the pivots, chosen relative to their rows'
// largest, make products that swamp its small elements; the inverse had
// X(3, 4) = 1.534e-93 and X(2, 4) a third off (exact and LAPACK 2.2975e-93),
// so that it was not symmetric.
TEST(MatrixEquilibrated, GradedSymmetricInverseIsSymmetric) {
  auto m = FromRows({{0x1p12, 0, 0, 0},
                     {0, 0x1.0fc9p+18, 0x1.6683p+518, 0},
                     {0, 0x1.6683p+518, 0x1.81504p+1020, -0x1.4p+256},
                     {0, 0, -0x1.4p+256, 0x1.0000000000004p-456}});
  ASSERT_TRUE(m->Invert());
  ExpectElements(*m, {{0x1p-12, 0, 0, 0},
                      {0, 0x1.5bdf037138d2ap-18, -0x1.43ac7f1374bb2p-520, -0x1.94979ed851e98p+192},
                      {0, -0x1.43ac7f1374bb2p-520, 0x1.eabfe4a0b6abap-1021, 0x1.32b7eee4722b0p-308},
                      {0, -0x1.94979ed851e98p+192, 0x1.32b7eee4722b0p-308, 0x1.ffffffffffffbp+455}});
  for (int32_t r = 1; r <= 4; ++r)
    for (int32_t c = 1; c < r; ++c) EXPECT_EQ(m->GetVal(c, r), m->GetVal(r, c)) << r << ", " << c;
}

// Determinants: one whose first pivot is a number below the normal range
// (2.358e-211 for 2.099e-211: now 0, as Invert and LUdecomposition refuse
// it on the floor); two that were 0 while Invert and LUdecomposition
// succeeded (the floor judged the pivots of the equilibrated matrix), one of
// them beyond the largest double.
TEST(MatrixEquilibrated, DeterminantJudgesInvertsFloor) {
  const Rows belowFloor = {{0x0.065d31p-1022, 0, 0x1.874c4p-515, 0x1.874c4p-515},
                           {0, 0x1.3d8f4p+333, -0x1.9f68p+165, 0x1.e3p+110},
                           {0x1.874c4p-515, -0x1.9f68p+165, 0x1.35e62p+0, 0x1.874c4p-2},
                           {0x1.874c4p-515, 0x1.e3p+110, 0x1.874c4p-2, 0x1.974c4p-2}};
  EXPECT_EQ(FromRows(belowFloor)->Determinant(), 0.0);
  EXPECT_FALSE(FromRows(belowFloor)->Invert());
  TMatrix L(nullptr), U(nullptr);
  int32_t perm = 0;
  EXPECT_FALSE(FromRows(belowFloor)->LUdecomposition(&L, &U, perm));
  const Rows large = {{0x1.28p+1021, -0x1.ep+308, 0, 0x1.2p+513},
                      {-0x1.ep+308, 0x1.e0994p-402, 0x1.de1p-200, -0x1.e000012fp-200},
                      {0, 0x1.de1p-200, 0x1.009p+6, -0x1.4p-20},
                      {0x1.2p+513, -0x1.e000012fp-200, -0x1.4p-20, 0x1.2800000000008p+5}};
  EXPECT_NEAR(FromRows(large)->Determinant(), 0x1.74ff33ace7c02p+626, 4 * 0x1p-52 * 0x1.74ff33ace7c02p+626);
  EXPECT_TRUE(FromRows(large)->Invert());
  EXPECT_TRUE(FromRows(large)->LUdecomposition(&L, &U, perm));
  const Rows beyond = {{0x1.e70a8p+4, 0x1.5cd8p+510, -0x1.5p+4}, {0x1.5cd8p+510, 0x1.041p+1020, 0}, {-0x1.5p+4, 0, 0x1.9p+5}};
  EXPECT_EQ(FromRows(beyond)->Determinant(), HUGE_VAL);
  auto x = FromRows(beyond);
  ASSERT_TRUE(x->Invert());
  ExpectElements(*x, {{0x1.9de684d07bee4p-5, -0x1.15998bbe082efp-514, 0x1.5bad27e2539f3p-6},
                      {-0x1.15998bbe082efp-514, 0x1.1346224ceb3bdp-1020, -0x1.d25e1df792de4p-516},
                      {0x1.5bad27e2539f3p-6, -0x1.d25e1df792de4p-516, 0x1.d9b43ed4d1338p-6}});
}

// [[a, 12048], [12048, c]] with a and 12048 each its row's largest: both
// candidates of the first column are 1 relative to their rows, a tie the
// later row takes, but (1 / 12048) 12048 < 1 took the first, whose second
// pivot then fell below the floor: Invert and LUdecomposition refused a
// matrix of determinant 2.66e7 whose inverse is all normal doubles.
TEST(MatrixEquilibrated, EqualRatiosTie) {
  const Rows a = {{0x1.4p+983, 0x1.788p+13}, {0x1.788p+13, 0x1.0619p-956}};
  auto m = FromRows(a);
  ASSERT_TRUE(m->Invert());
  ExpectElements(*m, {{0x1.4a7296945d032p-981, -0x1.daaf10f6c2254p-12}, {-0x1.daaf10f6c2254p-12, 0x1.9373232814dcbp+958}});
  TMatrix L(nullptr), U(nullptr);
  int32_t perm = 0;
  ASSERT_TRUE(FromRows(a)->LUdecomposition(&L, &U, perm));
  EXPECT_EQ(perm, -1);
  EXPECT_EQ(U.GetVal(1, 1), 0x1.788p+13);
  EXPECT_EQ(FromRows(a)->Determinant(), 0x1.9619p+24);
}

// The floor refuses a matrix one of whose pivots, chosen by the rule above
// and taken as the matrix is given (its rows and columns unscaled), lies
// below 1e-100: 1e-120 I whatever its inverse, 1e-50 I not.
TEST(MatrixEquilibrated, TheFloor) {
  TMatrix L(nullptr), U(nullptr);
  int32_t perm = 0;
  for (const double d : {1e-120, 0x1p-333, 1e-50, 1e200}) {
    SCOPED_TRACE(d);
    const bool above = d >= 1e-100;
    auto m = FromRows({{d, 0}, {0, d}});
    EXPECT_EQ(m->Invert(), above);
    EXPECT_EQ(FromRows({{d, 0}, {0, d}})->LUdecomposition(&L, &U, perm), above);
    EXPECT_EQ(FromRows({{d, 0}, {0, d}})->Determinant(), above ? d * d : 0.0);
    if (above) {
      EXPECT_EQ(m->GetVal(1, 1), 1 / d);
    }
  }
}

// The empty matrix: its determinant is the empty product (the scaling
// crashed on it); Invert refuses it as documented, the factorisations give
// empty factors.
TEST(MatrixEquilibrated, EmptyMatrix) {
  TMatrix a(nullptr), L(nullptr), U(nullptr);
  a.Resize(0, 0);
  EXPECT_EQ(a.Determinant(), 1.0);
  EXPECT_FALSE(a.Invert());
  int32_t perm = 0;
  EXPECT_TRUE(a.LUdecomposition(&L, &U, perm));
  EXPECT_EQ(perm, 1);
  EXPECT_TRUE(a.CholeskyDecomp(&L));
}

// Rows scaled across 2^-250..2^1006 whose products cancel exactly.  The
// first is regular: partial pivoting's third pivot is 0 exactly, and in
// long double was left 2^-60, whose refinement never settled; the inverse
// was the factors' that moved least, X(2, 1) = 0x1.50c4cf3211423p+222 for
// 0x1.50c4c959e5e15p+222 (10^7 to 10^8 times the bound).  The second is
// singular (rows 3 to 5 live in two columns): a pivot the rounding of
// products 2^400 times larger left in place of 0 passed the floor, and
// Invert, LUdecomposition and Determinant (+inf) took the matrix.  The
// third is singular too: the double factors' multiplier L(5, 3) is what
// the rounding of products 2^53 times larger left of 0, and the last pivot
// (0.006, none of it cancelled) is that multiplier times U(3, 5); Invert
// and LUdecomposition took the matrix, Determinant gave 4966.6.
TEST(MatrixEquilibrated, ExactCancellationAcrossTheRange) {
  using namespace qel::test::inverse;
  const Rows regular = {{0x1.8p-225, 0x1.cp-225, 0x1.4p-225, -0x1p-224, -0x1.8p-225},
                        {0x1p-225, 0x1.2p-224, -0x1p-224, -0x1p-226, -0x1p-227},
                        {-0x1p+716, 0x1p+719, 0x1p+719, 0x1p+719, 0x1p+719},
                        {-0x1.8p+0, -0x1.2p+1, -0x1.2p+1, -0x1.2p+1, -0x1.2p+1},
                        {-0x1.2p+1, -0x1.2p+1, -0x1.2p+1, 0x1p+1, -0x1.8p-1}};
  TProblem p;
  p.n = 5;
  p.RowExp = {-225, -224, 719, 1, 1};
  p.ColExp.assign(5, 0);
  for (int32_t c = 0; c < 5; ++c)
    for (int32_t r = 0; r < 5; ++r) p.A.push_back(regular[r][c]);
  const TReference ref = Reference(p);
  ASSERT_TRUE(ref.Valid);
  for (const std::string& fault : Check(p, ref)) ADD_FAILURE() << fault;
  auto x = FromRows(regular);
  ASSERT_TRUE(x->Invert());
  EXPECT_NEAR(x->GetVal(1, 2), 0x1.50c4c959e5e15p+222, 5 * 0x1p-52 * 0x1.50c4c959e5e15p+222);
  EXPECT_NEAR(x->GetVal(4, 5), 0x1.3736bf289958dp-3, 5 * 0x1p-52 * 0x1.3736bf289958dp-3);
  EXPECT_EQ(FromRows(regular)->Determinant(), 0x1.c18bp+274);

  const Rows singular = {{-0x1.cp+2, -0x1.2p+3, -0x1.2p+3, -0x1.2p+3, 0, -0x1.8p+2},
                         {0, 0, 0, -0x1.cp+907, -0x1.2p+908, -0x1.2p+908},
                         {-0x1.2p-250, 0, -0x1.8p-251, 0, 0, 0},
                         {0, 0, -0x1.8p+1006, 0, 0, 0},
                         {-0x1.8p+234, 0, 0x1.4p+235, 0, 0, 0},
                         {0x1.2p+3, -0x1p+1, -0x1.8p+1, 0, -0x1.cp+2, -0x1.2p+3}};
  TProblem q;
  q.n = 6;
  for (int32_t c = 0; c < 6; ++c)
    for (int32_t r = 0; r < 6; ++r) q.A.push_back(singular[r][c]);
  ASSERT_TRUE(ExactlySingular(q));
  EXPECT_FALSE(FromRows(singular)->Invert());
  EXPECT_EQ(FromRows(singular)->Determinant(), 0.0);
  TMatrix L(nullptr), U(nullptr);
  int32_t perm = 0;
  EXPECT_FALSE(FromRows(singular)->LUdecomposition(&L, &U, perm));

  const Rows alsoSingular = {{0, 0, 0, -0x1.58p+91, -0x1.4p+65},
                             {-0x1.3p+87, 0x1.cp-34, -0x1.78p+82, 0x1.4p+70, 0},
                             {-0x1.2p+13, 0x1.58p-105, -0x1.7cp+11, 0x1.4p-2, 0},
                             {0x1.dp-11, 0x1.ep-132, -0x1.8p-15, 0, 0},
                             {0, 0, 0x1.7p+55, 0x1.9p+42, -0x1.dp+16}};
  EXPECT_FALSE(FromRows(alsoSingular)->Invert());
  EXPECT_EQ(FromRows(alsoSingular)->Determinant(), 0.0);
  EXPECT_FALSE(FromRows(alsoSingular)->LUdecomposition(&L, &U, perm));
}

// The same numbers at every optimisation level: built without inlining
// (clang at -O0), the AVX-512 and AVX2 kernels handed their vectors to
// helpers built for no vector instructions, which read other registers, and
// this D1 B D2 got Determinant 0 and Invert false (exact determinant
// 0xc.38dd8fp-186).
TEST(MatrixEquilibrated, SameNumbersWithoutInlining) {
  using namespace qel::test::inverse;
  const Rows rows = {{0, -0x1p-107, -0x1.8p-108, -0x1.8p-108, 0x1.2p-107, 0x1.8p-108, 0x1.cp-108, 0x1p-109},
                     {0x1p-4, 0x1p-6, -0x1p-3, 0x1.8p-4, -0x1p-6, 0x1.4p-4, 0x1p-6, -0x1p-4},
                     {0x1p+69, 0x1.2p+69, 0, -0x1.4p+68, 0x1p+69, -0x1.2p+69, -0x1p+68, -0x1.8p+67},
                     {-0x1p-98, 0x1.2p-96, 0x1.8p-97, -0x1p-96, 0, 0x1p-99, -0x1.8p-97, -0x1p-99},
                     {0, -0x1p-88, 0x1p-88, -0x1.2p-85, 0x1.8p-86, -0x1p-85, -0x1p-87, -0x1.4p-86},
                     {-0x1p+34, 0x1.cp+34, -0x1p+35, -0x1p+33, 0, 0, 0x1.cp+34, 0x1.4p+34},
                     {0x1p-88, 0x1.cp-89, 0x1p-89, -0x1p-89, -0x1p-88, 0x1p-91, 0x1.8p-90, -0x1p-89},
                     {-0x1.8p+87, 0x1p+87, -0x1.2p+88, -0x1p+87, 0x1p+88, -0x1.8p+86, 0x1.2p+88, -0x1.8p+87}};
  EXPECT_EQ(FromRows(rows)->Determinant(), 0xc.38dd8fp-186);
  TProblem p;
  p.n = 8;
  p.RowExp = {-107, -3, 69, -96, -85, 35, -88, 88};
  p.ColExp.assign(8, 0);
  for (int32_t c = 0; c < 8; ++c)
    for (int32_t r = 0; r < 8; ++r) p.A.push_back(rows[r][c]);
  const TReference ref = Reference(p);
  ASSERT_TRUE(ref.Valid);
  for (const std::string& fault : Check(p, ref)) ADD_FAILURE() << fault;
  EXPECT_TRUE(FromRows(rows)->Invert());
}

// D1 B D2 (B random, its elements of either sign and magnitudes around 1,
// D1 and D2 powers of two spread over Range each side), also with elements
// below the normal range, and D S D (S random symmetric, a quarter of its
// elements 0), and D1 B D2 with B of short elements (multiples of 1/8 up
// to 8, a third of them 0: their products cancel exactly), regular or with
// a row the sum of two others (singular exactly): every inverse
// element-wise right, every determinant in range right, no refusal of a
// matrix whose pivots stay above the floor, every singular one refused (the
// checks of InverseCheck.h).  LAPACK's inverse, beside, misses the bound
// for some of them.
TEST(MatrixEquilibrated, FamiliesAgainstTheReference) {
  using namespace qel::test::inverse;
  enum { ScaledRowsAndColumns, Subnormal, GradedSymmetric, ShortElements, RankDeficient };
  struct TFamily {
    int Kind, Range, Draws;
  } families[] = {{ScaledRowsAndColumns, 1000, 300}, {ScaledRowsAndColumns, 300, 300}, {ScaledRowsAndColumns, 40, 300},
                  {Subnormal, 600, 300},              {GradedSymmetric, 500, 300},       {GradedSymmetric, 150, 300},
                  {GradedSymmetric, 30, 300},         {ShortElements, 1000, 300},        {ShortElements, 100, 300},
                  {RankDeficient, 1000, 300},         {RankDeficient, 100, 300}};
  TTally tally;
  for (const TFamily& f : families) {
    std::mt19937_64 rng(1000 * f.Kind + f.Range);
    std::normal_distribution<double> g;
    int checked = 0;
    for (int draw = 0; draw < f.Draws; ++draw) {
      const int32_t n = 2 + static_cast<int32_t>(rng() % 7);
      std::vector<int32_t> rowExp(n), colExp(n);
      std::uniform_int_distribution<int32_t> e(-f.Range, f.Range);
      for (int32_t i = 0; i < n; ++i) rowExp[i] = e(rng), colExp[i] = e(rng);
      if (f.Kind == GradedSymmetric) colExp = rowExp;
      std::vector<double> b(static_cast<size_t>(n) * n);
      for (double& x : b) x = g(rng);
      if (f.Kind == ShortElements || f.Kind == RankDeficient)
        for (double& x : b) x = rng() % 3 == 0 ? 0.0 : static_cast<int32_t>(rng() % 128) / 8.0 - 8;
      if (f.Kind == RankDeficient) {
        const int32_t k = static_cast<int32_t>(rng() % n), i = (k + 1) % n, j = (k + 1 + rng() % (n - 1)) % n;
        for (int32_t c = 0; c < n; ++c) {
          const size_t at = static_cast<size_t>(c) * n;
          b[at + k] = b[at + i] + (i == j ? 0.0 : b[at + j]);
        }
      }
      if (f.Kind == GradedSymmetric)
        for (int32_t c = 0; c < n; ++c)
          for (int32_t r = 0; r <= c; ++r) {
            const double x = rng() % 4 == 0 ? 0.0 : b[static_cast<size_t>(c) * n + r];
            b[static_cast<size_t>(c) * n + r] = b[static_cast<size_t>(r) * n + c] = x;
          }
      TProblem p;
      if (!Make(n, b, rowExp, colExp, p)) continue;
      if (f.Kind == ScaledRowsAndColumns &&
          !std::all_of(p.A.begin(), p.A.end(), [](double x) { return std::isnormal(x); }))
        continue;
      const TReference ref = Reference(p);
      const int64_t judged = tally.Inverted + tally.Refused + tally.Singular;
      for (const std::string& fault : Check(p, ref, &tally)) {
        std::ostringstream text;
        text << std::hexfloat;
        for (const double x : p.A) text << " " << x;
        ADD_FAILURE() << fault << ": family " << f.Kind << ", range " << f.Range << ", draw " << draw << " (" << n
                      << " x " << n << ", column-major):" << text.str();
      }
      if (tally.Inverted + tally.Refused + tally.Singular > judged) ++checked;
    }
    EXPECT_GT(checked, 20) << "family " << f.Kind << ", range " << f.Range;
  }
  EXPECT_GT(tally.Singular, 200);
  EXPECT_GT(tally.Inverted, 1000);
  EXPECT_GT(tally.Refused, 100);  // on the floor
  EXPECT_GT(tally.Determinants, 1000);
  EXPECT_GT(tally.LapackWrong, 10);  // what the bound asks is more than LAPACK gives
  RecordProperty("LapackInverted", static_cast<int>(tally.LapackInverted));
  RecordProperty("LapackWrong", static_cast<int>(tally.LapackWrong));
}

// Larger orders: past the order up to which every inverse is refined, the
// factors' own inverse where the pivots are nearly partial pivoting's, the
// refined one where they are far from it (graded), and past the wide
// path's order the equilibrated factors for matrices far from the
// ordinary.
TEST(MatrixEquilibrated, LargerOrders) {
  using namespace qel::test::inverse;
  std::mt19937_64 rng(77);
  std::normal_distribution<double> g;
  for (const int32_t n : {17, 40, 70})
    for (const int range : {0, 8, 40, 300})
      for (const bool graded : {false, true}) {
        SCOPED_TRACE(testing::Message() << n << " x " << n << ", range " << range << (graded ? ", graded" : ""));
        std::vector<int32_t> rowExp(n), colExp(n);
        std::uniform_int_distribution<int32_t> e(-range, range);
        for (int32_t i = 0; i < n; ++i) rowExp[i] = e(rng), colExp[i] = graded ? rowExp[i] : e(rng);
        std::vector<double> b(static_cast<size_t>(n) * n);
        for (double& x : b) x = g(rng);
        if (graded)
          for (int32_t c = 0; c < n; ++c)
            for (int32_t r = 0; r < c; ++r) b[static_cast<size_t>(c) * n + r] = b[static_cast<size_t>(r) * n + c];
        TProblem p;
        ASSERT_TRUE(Make(n, b, rowExp, colExp, p));
        const TReference ref = Reference(p);
        ASSERT_TRUE(ref.Valid);
        for (const std::string& fault : Check(p, ref)) ADD_FAILURE() << fault;
      }
}

// Matrices the inverse's fuzz target found (fuzz/corpus/matrixinverse/
// found_*), against their exact inverses and (|X| |A| |X|) (Python's
// fractions: tests/data/make_equilibrated_found_reference.py): elements
// left far off (the factors' products swamped them, and picking among six
// factorisations by an estimate kept the wrong one), regular matrices
// refused (a pivot above the floor drowned in long double's rounding of
// products 2^64 times larger), factors that missed A's rows (a product of
// the factors of the scaled matrix fell below the double range where the
// unscaled one does not), and the quadruple reference, which one
// Newton step left wrong where its error squared still lay far above an
// element, and a determinant whose pivots cancelled beyond long double's
// digits.  Every element of the inverse within 2 n eps (|X| |A| |X|) of
// the exact one, the reference within 2^-52 of it, a refusal only where an
// element lies beyond the double range, the determinant within 8 n eps
// sum |a(i, j) X(j, i)| of the exact one; the factors as the reference
// checks them.
TEST(MatrixEquilibrated, FoundByFuzzing) {
  using namespace qel::test::inverse;
  struct TCase {
    const char* Name;
    int32_t n;
    int32_t RowExp[8], ColExp[8];  // of A = D1 B D2 as the target made it (the reference's scales)
    double Det, Kappa;             // det A and sum |a(i, j) X(j, i)|
    double A[64], X[64], Bound[64];
  };
  static const TCase cases[] = {
#include "qel/numerics/tests/data/equilibrated_found_reference.inc"
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    const int32_t n = t.n;
    TProblem p;
    p.n = n;
    p.A.assign(t.A, t.A + n * n);
    p.RowExp.assign(t.RowExp, t.RowExp + n);
    p.ColExp.assign(t.ColExp, t.ColExp + n);
    const TReference ref = Reference(p);
    if (!ref.Valid) {
      ADD_FAILURE() << "no reference";
      continue;
    }
    for (int32_t k = 0; k < n * n; ++k)
      if (ref.Sure[k] && std::isnormal(t.X[k])) {
        EXPECT_NEAR(static_cast<double>(ref.X[k]), t.X[k], 0x1p-52 * std::fabs(t.X[k])) << "reference " << k;
      }
    for (const std::string& fault : Check(p, ref)) ADD_FAILURE() << fault;
    TMatrix x(nullptr);
    x.Resize(n, n);
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r) x.SetVal(c + 1, r + 1, t.A[c * n + r]);
    if (std::isnormal(t.Det)) {
      EXPECT_NEAR(x.Determinant(), t.Det, 8 * n * 0x1p-52 * t.Kappa * std::fabs(t.Det));
    }
    const bool inRange = std::all_of(t.X, t.X + n * n, [](double v) { return std::isfinite(v); });
    const bool inverted = x.Invert();
    EXPECT_EQ(inverted, inRange);
    if (!inverted || !inRange) continue;
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r) {
        const double want = t.X[c * n + r];
        if (!std::isnormal(want)) continue;
        EXPECT_NEAR(x.GetVal(c + 1, r + 1), want, 2 * n * 0x1p-52 * t.Bound[c * n + r]) << "(" << r + 1 << ", " << c + 1 << ")";
      }
  }
}
