/*
 * Checks TVector and TIntVector from storage and change events through arithmetic, sorting,
 * statistics, searches, integration and histograms to thread cancellation. Typed tests run one
 * body for both classes; plain tests hold what differs between them, such as wrapping integers,
 * NaN or the sign of a shift. Vectors are mostly built with Make and read back with Values, while
 * an Events object attached by Watch counts the change events and records sort exchanges.
 * Positions count from 1, and in most range arguments (0, 0) stands for the whole vector. Expected
 * numbers are reference values or small sums that can be redone by hand.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "qel/core/Qel_dstruct.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/numerics/tests/VectorHelpers.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

namespace {

// The rounding mode Mode while it lives.
class TRoundingMode {
 public:
  // The current mode is read in the initializer, before the body sets the new one; the other way
  // round the destructor would restore Mode itself.
  explicit TRoundingMode(int Mode) : FSaved(std::fegetround()) { std::fesetround(Mode); }
  // Runs on every way out of the scope, so a test that leaves early does not pass its rounding
  // mode on to the next one.
  ~TRoundingMode() { std::fesetround(FSaved); }
  // A copy would restore the mode a second time, at the end of its own life.
  TRoundingMode(const TRoundingMode&) = delete;
  TRoundingMode& operator=(const TRoundingMode&) = delete;

 private:
  int FSaved;
};

// NaN compares unequal even to itself, so tests that expect it use std::isnan or compare bytes.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Returns the message of the EQELVectorError that f throws, or "(no error)" when f returns. An
// exception of another type is not caught here and fails the calling test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQELVectorError& e) {
    return e.Message();
  }
  return "(no error)";
}

// The data sets of tests/data/vector_stats.py.
const std::initializer_list<double> A{2.5, -1.0, 4.0, 7.25, 3.0, -2.5, 0.5, 10.0, 4.0, 1.75};
// Sorted: 1 1 2 3 3 4 5 5 5 6 9. The eleven values add up to 44, so the mean is exactly 4, and the
// repeats exercise ties in the percentiles and quartiles.
const std::initializer_list<int32_t> B{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5};

// Empty fixture that carries the type parameter: each TYPED_TEST below runs once with TVector and
// once with TIntVector as TypeParam.
template <class V>
class BothVectors : public ::testing::Test {};
using VectorTypes = ::testing::Types<TVector, TIntVector>;
TYPED_TEST_SUITE(BothVectors, VectorTypes);

}  // namespace

// ---- storage, access, copies ----------------------------------------------------------------

TYPED_TEST(BothVectors, NewVectorAccessAndResize) {
  // A new vector already has one element, zero, and still counts as empty: emptiness is a flag of
  // its own, not a length of 0.
  TypeParam v(nullptr);
  Events ev;
  ev.Watch(v);
  EXPECT_EQ(v.NrOfElem(), 1);
  EXPECT_EQ(v.GetVal(1), 0);
  EXPECT_TRUE(v.IsEmpty());
  // Positions 0 and 2 lie outside the single element. Reading there gives 0, and writing does
  // nothing: no event, and the vector stays empty.
  EXPECT_EQ(v.GetVal(0), 0);
  EXPECT_EQ(v.GetVal(2), 0);
  v.SetVal(2, 5);
  v.SetVal(0, 5);
  EXPECT_EQ(ev.changes, 0);
  EXPECT_TRUE(v.IsEmpty());
  // A write to a valid position fires one event and ends the empty state.
  v.SetElem(1, 7);
  EXPECT_EQ(v.Elem(1), 7);
  EXPECT_FALSE(v.IsEmpty());
  EXPECT_EQ(ev.changes, 1);

  // Lengths below 1 are refused. Resize reports it with false, SetNrOfElem silently; the length
  // stays 1 and no event fires.
  EXPECT_FALSE(v.Resize(0));
  EXPECT_FALSE(v.Resize(-3));
  v.SetNrOfElem(0);
  EXPECT_EQ(v.NrOfElem(), 1);
  EXPECT_EQ(ev.changes, 1);
  // Growing keeps the 7, adds zeros behind it and fires once. Asking for the length the vector
  // already has succeeds without an event.
  EXPECT_TRUE(v.Resize(3));
  EXPECT_EQ(ev.changes, 2);
  EXPECT_TRUE(v.Resize(3));
  EXPECT_EQ(ev.changes, 2);
  EXPECT_EQ(Values(v), (std::vector<typename TypeParam::TElem>{7, 0, 0}));
  // Clear sets the empty flag again and Fill takes it away; each fires one event however many
  // elements it writes, which brings the count from 2 to 4.
  v.Clear();
  EXPECT_TRUE(v.IsEmpty());
  v.Fill(4);
  EXPECT_FALSE(v.IsEmpty());
  EXPECT_EQ(Values(v), (std::vector<typename TypeParam::TElem>{4, 4, 4}));
  EXPECT_EQ(ev.changes, 4);
}

TYPED_TEST(BothVectors, MakeValidElemRange) {
  TypeParam v(nullptr);
  v.Resize(10);
  // Columns: lower and upper end passed in, then the ends expected back. Ends are clamped to 1..10
  // and put in order: (12, 3) becomes (10, 3) and then (3, 10), while (-4, -2) collapses to (1,
  // 1). Both ends 0 select the whole vector.
  const int32_t cases[][4] = {{0, 0, 1, 10}, {0, 5, 1, 5}, {12, 3, 3, 10}, {-4, -2, 1, 1}, {7, 7, 7, 7}};
  for (const auto& c : cases) {
    int32_t lo = c[0], hi = c[1];
    v.MakeValidElemRange(lo, hi);
    EXPECT_EQ(lo, c[2]) << c[0] << "," << c[1];
    EXPECT_EQ(hi, c[3]) << c[0] << "," << c[1];
  }
}

TYPED_TEST(BothVectors, AssignCopiesContentsAndHandlersWithoutEvent) {
  auto src = Make<TypeParam>({1, 2, 3});
  int srcEvents = 0;
  // The handler counts in srcEvents whichever vector fires it, so after Assign the same counter
  // also shows events of dst.
  src->OnChange = [&](TObject*) { ++srcEvents; };
  src->OnSortExchange = [](TObject*, uint8_t, int32_t, int32_t, int32_t, int32_t) {};
  TypeParam dst(nullptr);
  dst.Assign(src.get());
  EXPECT_EQ(Values(dst), Values(*src));
  EXPECT_FALSE(dst.IsEmpty());
  EXPECT_EQ(srcEvents, 0);
  EXPECT_TRUE(dst.OnSortExchange);
  dst.SetVal(1, 9);  // the copied handler fires for dst
  EXPECT_EQ(srcEvents, 1);

  TVector d(nullptr);
  TIntVector i(nullptr);
  // Assign does not convert between the two element types; it throws in both directions.
  EXPECT_THROW(d.Assign(&i), EConvertError);
  EXPECT_THROW(i.Assign(&d), EConvertError);
}

TYPED_TEST(BothVectors, CloneAndCopies) {
  using T = typename TypeParam::TElem;
  auto src = Make<TypeParam>({1, 2, 3, 4, 5});
  TypeParam v(nullptr);
  Events ev;
  ev.Watch(v);
  v.Clone(src.get());
  EXPECT_EQ(Values(v), Values(*src));
  EXPECT_EQ(ev.changes, 1 + 5 + 1);  // resize, every element, the end
  // A null source is ignored: no change and no further event, so the count stays at 7.
  v.Clone(nullptr);
  EXPECT_EQ(ev.changes, 7);

  // Ends clamped to the source (0 counts as 1, (0, 0) is not "all"), reversed
  // ends exchanged, positions beyond the destination skipped.
  struct Case {
    // lo and hi select the source elements; dest is the destination position of the first one.
    int32_t lo, hi, dest;
    std::vector<T> expect;
  };
  // Traced for a destination of three zeros: (0, 2, 2) puts elements 1 and 2 at positions 2 and 3.
  // (9, 4, 1) clamps 9 to 5 and copies 4..5. (1, 5, -1) aims elements 1 and 2 at positions -1 and
  // 0, where they are dropped, so element 3 lands at position 1.
  const Case cases[] = {
      {0, 0, 1, {1, 0, 0}},
      {0, 2, 2, {0, 1, 2}},
      {9, 4, 1, {4, 5, 0}},
      {1, 5, 2, {0, 1, 2}},
      {1, 5, -1, {3, 4, 5}},
  };
  for (const Case& c : cases) {
    TypeParam d(nullptr);
    d.Resize(3);
    d.CopyFrom(src.get(), c.lo, c.hi, c.dest);
    EXPECT_EQ(Values(d), c.expect) << c.lo << "," << c.hi << "," << c.dest;
  }
  // A copy within one vector moves the values as they were before.
  auto w = Make<TypeParam>({1, 2, 3, 4, 5});
  // Source 1..3 overlaps target 2..4. A plain forward loop would read values it had just written
  // and leave 1 1 1 1 5.
  w->CopyFrom(w.get(), 1, 3, 2);
  EXPECT_EQ(Values(*w), (std::vector<T>{1, 1, 2, 3, 5}));

  std::vector<T> arr;
  // The ends are reversed on purpose: 4, 2 copies elements 2..4 in ascending order, and the array
  // takes the length of the range.
  src->CopyToArray(arr, 4, 2);
  EXPECT_EQ(arr, (std::vector<T>{2, 3, 4}));
  ev.changes = 0;
  const std::vector<T> in{7, 8, 9};
  v.CopyFromArray(in, 4);  // 4, 5 inside; 6 beyond
  EXPECT_EQ(Values(v), (std::vector<T>{1, 2, 3, 7, 8}));
  EXPECT_EQ(ev.changes, 2);  // one per element, none at the end
}

// The checksum is a string of CRC-32 values, one for each byte position within an element: lane j
// runs over byte j of all the elements. With eight hex digits a lane, a double gives 64 digits and
// an int32_t 32.
TYPED_TEST(BothVectors, ChecksumLanes) {
  using T = typename TypeParam::TElem;
  TypeParam fresh(nullptr);
  std::string zeros;
  for (size_t j = 0; j < sizeof(T); ++j) zeros += "D202EF8D";  // CRC-32 of one zero byte
  EXPECT_EQ(fresh.CRCofData(), zeros);

  // Against the CRC of each byte lane gathered by hand, over more than one block.
  TypeParam v(nullptr);
  v.Resize(5000);
  std::mt19937 rng(5);
  // The conversion to T comes before the division, so doubles get fractions that fill their low
  // bytes too, while integers divide as integers.
  for (int32_t k = 1; k <= 5000; ++k) v.SetVal(k, static_cast<T>(static_cast<int32_t>(rng())) / 7);
  std::string expect;
  for (size_t j = 0; j < sizeof(T); ++j) {
    std::vector<uint8_t> lane;
    // Byte j is taken in memory order, so the order of the lanes in the string follows the byte
    // order of the machine.
    for (int32_t k = 0; k < 5000; ++k) lane.push_back(reinterpret_cast<const uint8_t*>(v.Data() + k)[j]);
    expect += Hex(static_cast<int32_t>(CRC32ofBuffer(lane, static_cast<int32_t>(lane.size()))), 8);
  }
  EXPECT_EQ(v.CRCofData(), expect);
}

TEST(Vector, ChecksumSeesTheSignInTheLastRegister) {
  auto a = Make<TVector>({1.5, 2, -3});
  auto b = Make<TVector>({1.5, -2, -3});
  const std::string ca = a->CRCofData(), cb = b->CRCofData();
  // An assertion that stops the test: substr(56) below would throw on a string shorter than 56
  // characters.
  ASSERT_EQ(ca.size(), 64u);
  // The two vectors differ in one sign bit. On a little-endian machine it sits in the last byte of
  // the double, so the first seven lanes (56 digits) agree and just the eighth differs.
  EXPECT_EQ(ca.substr(0, 56), cb.substr(0, 56));
  EXPECT_NE(ca.substr(56), cb.substr(56));
  // Neither the empty flag nor the name enters the checksum; it covers the element bytes.
  a->SetIsEmpty(true);
  a->SetName("other");
  EXPECT_EQ(a->CRCofData(), ca);
}

// ---- arithmetic ------------------------------------------------------------------------------------

TYPED_TEST(BothVectors, ElementWiseArithmeticAndLengthErrors) {
  using T = typename TypeParam::TElem;
  auto a = Make<TypeParam>({1, -2, 3});
  auto b = Make<TypeParam>({4, 5, -6});
  auto c = Make<TypeParam>({1, 2});
  // Each step works on the result of the one before: adding b gives 5 3 -3, subtracting it brings
  // back 1 -2 3, and doubling gives 2 -4 6. AbsVal and Mirror then leave 6 4 2, which the
  // products, sums and error checks below use.
  a->Add(b.get());
  EXPECT_EQ(Values(*a), (std::vector<T>{5, 3, -3}));
  a->Subtract(b.get());
  a->SMult(2);
  EXPECT_EQ(Values(*a), (std::vector<T>{2, -4, 6}));
  a->AbsVal();
  a->Mirror();
  EXPECT_EQ(Values(*a), (std::vector<T>{6, 4, 2}));
  EXPECT_EQ(a->DotProduct(b.get()), 24 + 20 - 12);
  // A missing partner gives 0, whereas one of another length throws, as shown below.
  EXPECT_EQ(a->DotProduct(nullptr), 0);
  EXPECT_EQ(a->Sum(2, 3), 6);
  // The quoted name is that of the vector the method was called on; Make names it "v" unless told
  // otherwise. EuclideanDistance words its message differently and leaves the name out.
  const std::string dims = "Component \"v\": vectors have different dimensions";
  EXPECT_EQ(ErrorOf([&] { a->Add(c.get()); }), dims);
  EXPECT_EQ(ErrorOf([&] { a->Subtract(c.get()); }), dims);
  EXPECT_EQ(ErrorOf([&] { a->DotProduct(c.get()); }), dims);
  EXPECT_EQ(ErrorOf([&] { a->EuclideanDistance(c.get()); }), "EuclideanDistance: dimensions of vectors do not match");
  // The length is checked before anything is written: the refused Add and Subtract leave a as it
  // was.
  EXPECT_EQ(Values(*a), (std::vector<T>{6, 4, 2}));
  EXPECT_EQ(Make<TypeParam>({1, 2})->EuclideanDistance(Make<TypeParam>({4, 6}).get()), 5);
}

TEST(IntVector, ArithmeticWrapsIn32Bits) {
  const int32_t mn = std::numeric_limits<int32_t>::min(), mx = std::numeric_limits<int32_t>::max();
  auto v = Make<TIntVector>({mx, mn, 65536});
  auto one = Make<TIntVector>({1, -1, 65536});
  v->Add(one.get());
  EXPECT_EQ(Values(*v), (std::vector<int32_t>{mn, mx, 131072}));
  // The terms are mn, -mx and 131072 * 65536 = 2^33. The last one vanishes modulo 2^32, and mn -
  // mx wraps to 1. The expected value is formed in unsigned arithmetic because signed overflow is
  // undefined in C++.
  EXPECT_EQ(v->DotProduct(one.get()), static_cast<int32_t>(static_cast<uint32_t>(mn) - static_cast<uint32_t>(mx)));
  // mn + mx is -1, and -1 + 131072 is 131071.
  EXPECT_EQ(v->Sum(0, 0), static_cast<int32_t>(uint32_t{131071}));
  v->AbsVal();
  // The magnitude of the smallest int32_t does not fit the type, so AbsVal leaves it negative, and
  // multiplying it by -1 below leaves it unchanged too.
  EXPECT_EQ(v->GetVal(1), mn);
  v->SMult(-1);
  EXPECT_EQ(Values(*v), (std::vector<int32_t>{mn, -mx, -131072}));
  // The differences, 1 - mn = 2147483649 and 2 - mx = -2147483645, must be formed in a wider type
  // than the elements: the first does not fit 32 bits.
  EXPECT_DOUBLE_EQ(Make<TIntVector>({1, 2})->EuclideanDistance(Make<TIntVector>({mn, mx}).get()),
                   std::sqrt(std::pow(2147483649.0, 2) + std::pow(2147483645.0, 2)));
}

TEST(Vector, LengthAndRescaling) {
  auto v = Make<TVector>({3, 4});
  Events ev;
  ev.Watch(*v);
  EXPECT_EQ(v->Leng(), 5);
  // Going from length 5 to 10 multiplies both elements by 2 and fires one event for the whole
  // vector.
  v->SetLeng(10);
  EXPECT_EQ(Values(*v), (std::vector<double>{6, 8}));
  EXPECT_EQ(ev.changes, 1);
  TVector z(nullptr);
  // A zero vector has no direction to stretch. It stays zero, where dividing by its length would
  // give NaN.
  z.SetVecLeng(3);
  EXPECT_EQ(z.GetVal(1), 0);
  EXPECT_EQ(Make<TIntVector>({-3, 4})->Leng(), 5);
  EXPECT_DOUBLE_EQ(Make<TVector>({1e200, 1e200})->Leng(), std::sqrt(2.0) * 1e200);  // no overflow on the way
}

TEST(Vector, NormalisationsFireNoEvent) {
  auto v = Make<TVector>(A);
  Events ev;
  ev.Watch(*v);
  double mean, sd;
  v->Standardize(mean, sd);
  EXPECT_DOUBLE_EQ(mean, 2.95);
  // The standard deviation comes from the variance with divisor n - 1, the one MeanVar reports for
  // A further below.
  EXPECT_DOUBLE_EQ(sd, std::sqrt(13.705555555555556));
  double m2, v2;
  v->MeanVar(0, 0, m2, v2);
  EXPECT_NEAR(m2, 0, 1e-15);
  EXPECT_NEAR(v2, 1, 1e-14);

  auto c = Make<TVector>(A);
  // c and later q share v's handler, so the one count in ev covers Standardize, MeanCenter and
  // QNormalize.
  c->OnChange = v->OnChange;
  EXPECT_DOUBLE_EQ(c->MeanCenter(), 2.95);
  EXPECT_NEAR(c->Sum(0, 0), 0, 1e-14);

  auto q = Make<TVector>(A);
  q->OnChange = v->OnChange;
  double median, diff;
  q->QNormalize(25, median, diff);
  // A sorted is -2.5 -1 0.5 1.75 2.5 3 4 4 7.25 10. The median lies halfway between 2.5 and 3. The
  // 25th percentile is at offset 0.25 * 9 = 2.25, so it is 0.5 + 0.25 * 1.25 = 0.8125, and diff is
  // the distance between the two.
  EXPECT_DOUBLE_EQ(median, 2.75);
  EXPECT_DOUBLE_EQ(diff, 2.75 - 0.8125);
  EXPECT_DOUBLE_EQ(q->GetVal(1), (2.5 - 2.75) / diff);
  EXPECT_EQ(ev.changes, 0);

  // With a deviation of zero the values stay as they are, not even centred; dividing would make
  // them NaN.
  auto flat = Make<TVector>({2, 2, 2});
  flat->Standardize(mean, sd);
  EXPECT_EQ(Values(*flat), (std::vector<double>{2, 2, 2}));
}

TEST(Vector, RandomFillsAndShuffle) {
  TRestore seed(RandSeed, 12345u);
  TVector v(nullptr);
  v.Resize(1000);
  v.FillRandomUniform(-2, 3);
  double lo, hi;
  v.MinMax(0, 0, lo, hi);
  // The upper bound is exclusive, the lower one inclusive.
  EXPECT_GE(lo, -2);
  EXPECT_LT(hi, 3);
  EXPECT_FALSE(v.IsEmpty());
  // Setting the seed back must replay the same numbers, so w equals v element by element.
  RandSeed = 12345u;
  TVector w(nullptr);
  w.Resize(1000);
  w.FillRandomUniform(-2, 3);
  EXPECT_EQ(Values(v), Values(w));
  w.FillRandomGauss(10, 0.5);
  double mean, var;
  w.MeanVar(0, 0, mean, var);
  // For 1000 draws the standard error of the mean is about 0.016 and that of the variance about
  // 0.011, so both tolerances leave several standard errors of room.
  EXPECT_NEAR(mean, 10, 0.1);
  EXPECT_NEAR(var, 0.25, 0.05);

  // The shuffle reseeds from the clock: a fixed clock repeats it.
  TClockGuard clock([] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(777)); });
  auto s1 = Make<TIntVector>({1, 2, 3, 4, 5, 6, 7, 8});
  auto s2 = Make<TIntVector>({1, 2, 3, 4, 5, 6, 7, 8});
  Events ev;
  ev.Watch(*s1);
  s1->ShuffleElems();
  s2->ShuffleElems();
  EXPECT_EQ(Values(*s1), Values(*s2));
  EXPECT_EQ(ev.changes, 0);
  // Sorting the shuffled values and getting 1..8 back shows that the shuffle neither lost nor
  // doubled an element.
  std::vector<int32_t> sorted = Values(*s1);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// ---- sorting ------------------------------------------------------------------------------------

TYPED_TEST(BothVectors, SortElemsEventsAndRanges) {
  using T = typename TypeParam::TElem;
  auto v = Make<TypeParam>({3, 1, 2});
  Events ev;
  ev.Watch(*v);
  v->SortElems(true, 0, 0);
  EXPECT_EQ(Values(*v), (std::vector<T>{1, 2, 3}));
  using X = std::tuple<int, int, int, int, int>;
  // The last two fields are 0 here; fields two and three are the positions exchanged. 3 1 2
  // becomes 1 3 2 by exchanging 1 and 2, then 1 2 3 by exchanging 2 and 3. OnChange still fires
  // just once, for the sort as a whole.
  EXPECT_EQ(ev.exchanges, (std::vector<X>{X{0, 1, 2, 0, 0}, X{0, 2, 3, 0, 0}}));
  EXPECT_EQ(ev.changes, 1);

  auto w = Make<TypeParam>({5, 1, 4, 2, 3});
  w->SortElems(false, 4, 2);  // reversed range: elements 2..4
  EXPECT_EQ(Values(*w), (std::vector<T>{5, 4, 2, 1, 3}));
  w->SortElems(true, -7, 99);  // clamped to all
  EXPECT_EQ(Values(*w), (std::vector<T>{1, 2, 3, 4, 5}));
  // Starts the counts afresh and attaches them to w. Both sorts below cover a single element,
  // which leaves nothing to do, so no event may fire.
  ev = Events();
  ev.Watch(*w);
  w->SortElems(true, 3, 3);
  w->SortElems(true, 9, 12);  // both clamp to the last element
  EXPECT_EQ(ev.changes, 0);
}

// The exchange handler sees the comb sort's every step; without one a faster
// sort may stand in.  Both must leave the same bits.
TYPED_TEST(BothVectors, SortWithoutHandlerEqualsTheCombSort) {
  using T = typename TypeParam::TElem;
  std::mt19937 rng(11);
  // Shape 0 draws from -1000..999, so 3000 values must contain ties. Shape 1 has at most nine
  // different values, -4..4, because % keeps the sign. Shape 2 falls strictly from 2999 to 0.
  for (int shape = 0; shape < 3; ++shape)
    for (bool asc : {true, false}) {
      TypeParam plain(nullptr), watched(nullptr);
      plain.Resize(3000);
      for (int32_t k = 1; k <= 3000; ++k) {
        const int32_t r = static_cast<int32_t>(rng() % 2000) - 1000;
        plain.SetVal(k, shape == 0 ? static_cast<T>(r) : (shape == 1 ? static_cast<T>(r % 5) : static_cast<T>(3000 - k)));
      }
      // Both vectors start from the same values. The handler is set after the copy, so it is
      // present on watched alone.
      watched.Clone(&plain);
      size_t exchanges = 0;
      watched.OnSortExchange = [&](TObject*, uint8_t, int32_t, int32_t, int32_t, int32_t) { ++exchanges; };
      plain.SortElems(asc, 0, 0);
      watched.SortElems(asc, 0, 0);
      // Compares bytes rather than values, so that two results equal under == but different in
      // their bits would still fail.
      EXPECT_EQ(std::memcmp(plain.Data(), watched.Data(), 3000 * sizeof(T)), 0) << shape << asc;
      EXPECT_TRUE(std::is_sorted(plain.Data(), plain.Data() + 3000, [asc](T a, T b) { return asc ? a < b : a > b; }));
      // Shape 2 is already in order when sorted descending and may need no exchange, so the count
      // is checked on the random shape, which proves that the handler was really called.
      if (shape == 0) {
        EXPECT_GT(exchanges, 0u);
      }
    }
}

TEST(Vector, SortWithNaNAndSignedZerosEnds) {
  // NaN is never exchanged and +0 and -0 tie: the comb sort decides the
  // outcome, with or without a handler.
  const std::initializer_list<double> data{3, NaN, -0.0, 1, 0.0, -2, NaN, 0.0, 5, -0.0};
  auto plain = Make<TVector>(data);
  auto watched = Make<TVector>(data);
  watched->OnSortExchange = [](TObject*, uint8_t, int32_t, int32_t, int32_t, int32_t) {};
  plain->SortElems(true, 0, 0);
  watched->SortElems(true, 0, 0);
  // Only a byte comparison works here: == would take -0 for +0 and would call two identical NaN
  // unequal.
  EXPECT_EQ(std::memcmp(plain->Data(), watched->Data(), 10 * sizeof(double)), 0);
  auto allNaN = Make<TVector>({NaN, NaN, NaN});
  // No comparison with NaN is true, so the sort must still come to an end and leave the elements
  // in place.
  allNaN->SortElems(false, 0, 0);
  EXPECT_TRUE(std::isnan(allNaN->GetVal(2)));
}

// ---- statistics (reference values: tests/data/vector_stats.py) ---------------------------------

TEST(Vector, MomentsAgainstReference) {
  // Takes the vector as const auto& so that one lambda serves both classes; v.MeanVar and the
  // others resolve to the methods of the type passed in.
  const auto check = [](const auto& v, double mean, double var, double skew, double kurt, double skewS,
                        double kurtS) {
    double m, s2, s, k;
    v.MeanVar(0, 0, m, s2);
    EXPECT_DOUBLE_EQ(m, mean);
    EXPECT_DOUBLE_EQ(s2, var);
    // SkewKurt scales the moments by the variance with divisor n - 1; SkewKurtSample below applies
    // the small-sample corrections, which is why the two pairs of expected values differ.
    v.SkewKurt(0, 0, s, k);
    EXPECT_NEAR(s, skew, 1e-15);
    EXPECT_NEAR(k, kurt, 1e-15);
    v.SkewKurtSample(0, 0, s, k);
    EXPECT_NEAR(s, skewS, 1e-15);
    // The correction cancels: G2 carries about 3 times the fourth moment's
    // rounding (a few eps of it).
    EXPECT_NEAR(k, kurtS, 4e-15);
  };
  check(*Make<TVector>(A), 2.95, 13.705555555555556, 0.3787813999459603, -0.882014996823083, 0.5260852777027228,
        0.2833006021718428);
  // By hand for B: the squared deviations from 4 add up to 56, so the variance is 56 / 10 = 5.6.
  // The fourth powers add up to 824, and 824 / 11 / 5.6^2 - 3 gives the kurtosis of -0.6113.
  check(*Make<TIntVector>(B), 4.0, 5.6, 0.4939213176984838, -0.6113172541743968, 0.664049771572406,
        0.6505102040816326);

  double mean, var, s, k;
  // Sub-ranges, and the rules for few elements.
  auto small = Make<TVector>({2, 4, 6, 100});
  // One or two elements give a variance of 1: for 2 and 4 the divisor n - 1 would give 2 instead.
  // From three elements on it is n - 1: 2 4 6 gives 8 / 2 = 4. The ends 4, 1 are reversed and
  // cover all four values, whose squared deviations from 28 add up to 6920.
  const struct {
    int32_t lo, hi;
    double mean, var;
  } mv[] = {{1, 2, 3, 1}, {1, 3, 4, 4}, {3, 3, 6, 1}, {4, 1, 28, 6920.0 / 3}};
  for (const auto& c : mv) {
    small->MeanVar(c.lo, c.hi, mean, var);
    EXPECT_DOUBLE_EQ(mean, c.mean) << c.lo << "," << c.hi;
    EXPECT_DOUBLE_EQ(var, c.var) << c.lo << "," << c.hi;
  }
  // Three elements are too few, so both results are 0. The symmetric values would give zero
  // skewness anyway; it is the kurtosis that shows the rule.
  small->SkewKurt(1, 3, s, k);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(k, 0);
  // Equal values have no spread to divide by; the result is 0 rather than NaN.
  Make<TVector>({5, 5, 5, 5, 5})->SkewKurtSample(0, 0, s, k);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(k, 0);
}

TEST(Vector, VarianceKeepsItsDigitsFarFromZero) {
  // The sum-of-squares formula loses everything here; the deviations do not.
  auto v = Make<TVector>({1e9 + 1, 1e9 + 2, 1e9 + 3, 1e9 + 4});
  // Squares of numbers near 1e9 are near 1e18, where neighbouring doubles lie 128 apart. The
  // deviations are -1.5, -0.5, 0.5 and 1.5, whose squares add up to exactly 5.
  double mean, var;
  v->MeanVar(0, 0, mean, var);
  EXPECT_EQ(mean, 1e9 + 2.5);
  EXPECT_EQ(var, 5.0 / 3);
  // Long vectors run through every lane of the sums.
  TVector w(nullptr);
  w.Resize(1003);
  // 502 odd positions get +1 and 501 even ones -1, so the sum exceeds 1003 * 1e8 by 1. The squared
  // deviations from that mean add up to 1003 - 1/1003.
  for (int32_t k = 1; k <= 1003; ++k) w.SetVal(k, 1e8 + (k % 2 ? 1 : -1));
  w.MeanVar(0, 0, mean, var);
  EXPECT_DOUBLE_EQ(mean, 1e8 + 1.0 / 1003);
  EXPECT_NEAR(var, (1003 - 1.0 / 1003) / 1002, 1e-13);
  // The infinite mean is a proper result, but the deviation Inf - Inf is NaN, and so is the
  // variance.
  auto inf = Make<TVector>({1, Inf, 2});
  inf->MeanVar(0, 0, mean, var);
  EXPECT_EQ(mean, Inf);
  EXPECT_TRUE(std::isnan(var));
}

// The mean of integers is their exact sum over the count rounded once, in
// the rounding mode in force, for a vector and a matrix alike: a negative
// mean rounds toward the mode's side, not its magnitude's
// (data/make_directed_int_mean_reference.py).
TEST(Vector, IntegerMeansRoundTheExactQuotientInEveryMode) {
  struct TCase {
    std::vector<int32_t> Values;
    // The order must match the modes array below, which is indexed with the same i.
    double Means[4];  // to nearest, upward, downward, toward zero
  };
  // Hexadecimal literals fix the last bit. For -1/3 the neighbours end in 5 and 6: rounding down
  // takes the 6, further from zero, the other modes the 5. In the last two cases the sum, such as
  // -4294967290, no longer fits 32 bits and has to be kept wider.
  const TCase cases[] = {
      {{-1, 0, 0}, {-0x1.5555555555555p-2, -0x1.5555555555555p-2, -0x1.5555555555556p-2, -0x1.5555555555555p-2}},
      {{1, 0, 0}, {0x1.5555555555555p-2, 0x1.5555555555556p-2, 0x1.5555555555555p-2, 0x1.5555555555555p-2}},
      {{-1, -1, 0, 0, 0, 0, 0}, {-0x1.2492492492492p-2, -0x1.2492492492492p-2, -0x1.2492492492493p-2, -0x1.2492492492492p-2}},
      {{-10, -10, -10, -1, -1, -1, -1, -1, -1, -1, -1}, {-0x1.ba2e8ba2e8ba3p+1, -0x1.ba2e8ba2e8ba2p+1, -0x1.ba2e8ba2e8ba3p+1, -0x1.ba2e8ba2e8ba2p+1}},
      {{-2147483647, -2147483647, 4}, {-0x1.5555554d55555p+30, -0x1.5555554d55555p+30, -0x1.5555554d55556p+30, -0x1.5555554d55555p+30}},
      {{2147483647, 2147483647, -5, 0, 0, 0, 0}, {0x1.2492491c92492p+29, 0x1.2492491c92493p+29, 0x1.2492491c92492p+29, 0x1.2492491c92492p+29}},
  };
  const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  for (const TCase& c : cases) {
    const auto n = static_cast<int32_t>(c.Values.size());
    TIntVector v(nullptr);
    v.Resize(n);
    // The matrix holds the same values as a single row, so its MeanVar must return the same mean
    // bit for bit.
    TIntMatrix m(nullptr);
    m.Resize(1, n);
    for (int32_t k = 1; k <= n; ++k) {
      v.SetVal(k, c.Values[k - 1]);
      m.SetVal(1, k, c.Values[k - 1]);
    }
    for (int i = 0; i < 4; ++i) {
      double vectorMean = 0, matrixMean = 0, variance = 0;
      {
        // The inner block limits the mode to the two calls; the comparisons and any failure
        // message run in the mode that was there before.
        const TRoundingMode mode(modes[i]);
        v.MeanVar(0, 0, vectorMean, variance);
        m.MeanVar(1, 1, 1, n, matrixMean, variance);
      }
      EXPECT_EQ(vectorMean, c.Means[i]) << c.Values[0] << " of " << n << ", mode " << i;
      EXPECT_EQ(matrixMean, c.Means[i]) << c.Values[0] << " of " << n << ", mode " << i;
    }
  }
}

TEST(Vector, PercentilesAndQuartilesAgainstReference) {
  const double probs[] = {0, 10, 25, 37.5, 50, 90, 99, 100};
  const double pa[] = {-2.5, -1.15, 0.8125, 2.03125, 2.75, 7.524999999999999, 9.752500000000001, 10.0};
  const double pb[] = {1.0, 1.0, 2.5, 3.0, 4.0, 6.0, 8.700000000000001, 9.0};
  auto a = Make<TVector>(A);
  auto b = Make<TIntVector>(B);
  for (size_t i = 0; i < std::size(probs); ++i) {
    // A percentile lies at offset p / 100 * (n - 1) in the sorted values, with linear
    // interpolation. For A and p = 10 the offset is 0.9, which gives -2.5 + 0.9 * 1.5 = -1.15.
    EXPECT_NEAR(a->Percentile(probs[i], 0, 0), pa[i], 1e-14) << probs[i];
    EXPECT_NEAR(b->Percentile(probs[i], 0, 0), pb[i], 1e-14) << probs[i];
  }
  EXPECT_EQ(Values(*a), std::vector<double>(A));  // the vector itself stays as it was
  double q1, q2, q3;
  // Quartiles follow another rule than Percentile: they lie at position (n + 1) / 4 and its
  // multiples, counted from 1. For A this is 2.75, between -1 and 0.5, so q1 is -1 + 0.75 * 1.5 =
  // 0.125, where the 25th percentile is 0.8125.
  EXPECT_TRUE(a->Quartiles(0, 0, q1, q2, q3));
  EXPECT_DOUBLE_EQ(q1, 0.125);
  EXPECT_DOUBLE_EQ(q2, 2.75);
  EXPECT_DOUBLE_EQ(q3, 4.8125);
  EXPECT_TRUE(b->Quartiles(0, 0, q1, q2, q3));
  EXPECT_DOUBLE_EQ(q1, 2);
  EXPECT_DOUBLE_EQ(q2, 4);
  EXPECT_DOUBLE_EQ(q3, 5);

  // The small cases of each rule.
  auto v4 = Make<TVector>({4, 1, 3, 2});
  // Probabilities outside 0..100 are clamped: 150 gives the largest value, -5 the smallest.
  const double pv[][2] = {{50, 2.5}, {150, 4}, {-5, 1}, {100, 4}, {0, 1}};
  for (const auto& c : pv) EXPECT_DOUBLE_EQ(v4->Percentile(c[0], 0, 0), c[1]) << c[0];
  EXPECT_DOUBLE_EQ(Make<TIntVector>({1, 2, 3, 4})->Percentile(50, 0, 0), 2.5);
  EXPECT_DOUBLE_EQ(v4->Percentile(50, 2, 3), 2);  // of 1 and 3
  EXPECT_DOUBLE_EQ(v4->Percentile(30, 1, 1), 4);
  const struct {
    std::initializer_list<double> data;
    double q1, q2, q3;
  } qc[] = {{{1, 2, 3}, 1, 2, 3}, {{2, 1}, 1, 1.5, 2}, {{5}, 5, 5, 5}};
  // With two elements the quartile positions 0.75 and 2.25 fall outside the data and are held at
  // the first and last value.
  for (const auto& c : qc) {
    Make<TVector>(c.data)->Quartiles(0, 0, q1, q2, q3);
    EXPECT_EQ(std::vector<double>({q1, q2, q3}), std::vector<double>({c.q1, c.q2, c.q3}));
  }
}

TEST(Vector, PercentileRanksNaNAboveNumbers) {
  // Ranked: 1 2 3 Inf NaN, so p = 25, 50 and 75 fall exactly on offsets 1, 2 and 3.
  auto v = Make<TVector>({3, NaN, 1, 2, Inf});
  EXPECT_EQ(v->Percentile(0, 0, 0), 1);
  EXPECT_EQ(v->Percentile(25, 0, 0), 2);
  // An exact hit must not bring in its neighbour: 3 + 0 * (Inf - 3) would be NaN.
  EXPECT_EQ(v->Percentile(50, 0, 0), 3);
  EXPECT_EQ(v->Percentile(60, 0, 0), Inf);
  EXPECT_EQ(v->Percentile(75, 0, 0), Inf);
  // Offset 3.2 lies between Inf and NaN, so the interpolation yields NaN.
  EXPECT_TRUE(std::isnan(v->Percentile(80, 0, 0)));
  EXPECT_TRUE(std::isnan(v->Percentile(100, 0, 0)));
  EXPECT_TRUE(std::isnan(v->Percentile(NaN, 0, 0)));
  double q1, q2, q3;
  EXPECT_TRUE(v->Quartiles(0, 0, q1, q2, q3));  // ends, whatever NaN does to the order
}

TEST(Vector, MeansModeAndTheirErrors) {
  auto p = Make<TVector>({0.5, 2.0, 4.0, 8.0, 1.25, 3.0});
  // The product of the six values is 120, and its sixth root is the geometric mean. The
  // reciprocals add up to about 4.00833, and 6 divided by that is the harmonic mean.
  EXPECT_NEAR(p->GeometricMean(0, 0), 2.220906154852325, 1e-15);
  EXPECT_NEAR(p->HarmonicMean(0, 0), 1.496881496881497, 1e-15);
  EXPECT_EQ(Make<TVector>({1, 4, 0, 2})->GeometricMean(0, 0), 0);
  const std::string geo = "Component \"v\": negative argument passed to GeometricMean";
  const std::string harm = "Component \"v\": negative or zero argument passed to HarmonicMean";
  // The zero before the -2 already makes the product 0, yet the negative value behind it must
  // still be found and reported, so the check cannot stop at the first zero.
  EXPECT_EQ(ErrorOf([] { Make<TVector>({1, 4, 0, -2})->GeometricMean(0, 0); }), geo);
  // NaN is refused with the message for negative values, although it is not less than zero.
  EXPECT_EQ(ErrorOf([] { Make<TVector>({1, NaN})->GeometricMean(0, 0); }), geo);
  EXPECT_EQ(ErrorOf([] { Make<TIntVector>({1, 0})->HarmonicMean(0, 0); }), harm);
  // Just the range asked for is checked; the -4 at position 2 lies outside 1..1.
  EXPECT_EQ(ErrorOf([] { Make<TVector>({1, -4})->HarmonicMean(1, 1); }), "(no error)");
  EXPECT_DOUBLE_EQ(Make<TIntVector>({1, 4, 16})->GeometricMean(0, 0), 4);

  // 2 and 3 both occur twice, and the smaller one wins; the same holds for 4 and 7 below, which
  // occur once each.
  EXPECT_EQ(Make<TVector>({3, 1, 3, 2, 2})->Mode(0, 0), 2);
  EXPECT_EQ(Make<TVector>({4, 7})->Mode(0, 0), 4);
  EXPECT_EQ(Make<TIntVector>({9, 5, 9, 5, 5, 1})->Mode(0, 0), 5);
  // Within positions 1..3 the 9 occurs twice, though 5 is the most frequent value of the whole
  // vector.
  EXPECT_EQ(Make<TIntVector>({9, 5, 9, 5, 5, 1})->Mode(1, 3), 9);
  // Mode and Quartiles sort with SortArray, which reports its passes.
  const double before = ProcStat.load();
  Make<TVector>({3, 1, 2})->Mode(0, 0);
  EXPECT_EQ(ProcStat.load() - before, 3);
}

TEST(Vector, PearsonCorrelateAndDotProduct) {
  auto a = Make<TVector>(A);
  auto y = Make<TVector>({1.0, 3.5, -2.0, 6.0, 2.25, 0.0, 1.0, 8.5, 3.0, -0.5});
  EXPECT_NEAR(a->PearsonCorrCoeff(y.get()), 0.6751517366022688, 1e-15);
  EXPECT_NEAR(a->PearsonCorrCoeff(a.get()), 1, 1e-15);
  // The cases without a defined coefficient give 0 and do not throw: no partner, unequal lengths,
  // a single element, or a constant vector, whose variance is zero.
  EXPECT_EQ(a->PearsonCorrCoeff(nullptr), 0);
  EXPECT_EQ(a->PearsonCorrCoeff(Make<TVector>({1, 2}).get()), 0);
  EXPECT_EQ(Make<TVector>({1})->PearsonCorrCoeff(Make<TVector>({2}).get()), 0);
  EXPECT_EQ(Make<TVector>({2, 2, 2})->PearsonCorrCoeff(Make<TVector>({1, 2, 3}).get()), 0);
  EXPECT_NEAR(Make<TIntVector>({1, 2, 3})->PearsonCorrCoeff(Make<TIntVector>({6, 4, 2}).get()), -1, 1e-15);

  // TVector pairs x[i] with y[i - shift] and needs two overlapping elements;
  // TIntVector pairs x[i] with y[i + shift] over all its elements.
  EXPECT_EQ(Make<TVector>({1, 2, 3})->Correlate(Make<TVector>({4, 5, 6}).get(), 1), 23);
  // With shift -1, x[1] meets y[2] and x[2] meets y[3]. Shift 1 above pairs x[2] with y[1] and
  // x[3] with y[2]: 2 * 4 + 3 * 5 = 23.
  EXPECT_EQ(Make<TVector>({1, 2, 3})->Correlate(Make<TVector>({4, 5, 6}).get(), -1), 1 * 5 + 2 * 6);
  EXPECT_EQ(Make<TVector>({1, 2, 3})->Correlate(Make<TVector>({4, 5, 6}).get(), 2), 0);  // one element overlaps
  EXPECT_EQ(Make<TVector>({1, 2, 3})->Correlate(nullptr, 0), 0);
  // At the limit of int32_t nothing overlaps; the index arithmetic must not wrap round into a
  // valid position.
  EXPECT_EQ(Make<TVector>({1, 2, 3})->Correlate(Make<TVector>({1, 1}).get(), 2147483647), 0);
  // The sign of the shift works the other way here than in TVector: 1 * 5 + 2 * 6 = 17 for shift
  // 1, where TVector gives 23.
  EXPECT_EQ(Make<TIntVector>({1, 2, 3})->Correlate(Make<TIntVector>({4, 5, 6}).get(), 1), 17);
  // A single overlapping pair, x[3] with y[1], already counts for integers.
  EXPECT_EQ(Make<TIntVector>({1, 2, 3})->Correlate(Make<TIntVector>({4, 5, 6}).get(), -2), 3 * 4);
  EXPECT_EQ(Make<TIntVector>({1, 2, 3})->Correlate(Make<TIntVector>({4, 5, 6}).get(), -2147483647 - 1), 0);
  EXPECT_EQ(Make<TIntVector>({65536, 2})->Correlate(Make<TIntVector>({65536, 3}).get(), 0), 6);  // 2^32 wraps to 0
}

// ---- extremes and searches -------------------------------------------------------------------

TEST(Vector, MinMaxFindsEveryValue) {
  double mn, mx;
  int32_t iMin, iMax;
  // Both extremes occur twice; the first position of each is returned.
  Make<TVector>({2, -1, 5, -1, 5})->MinMax(0, 0, mn, mx, iMin, iMax);
  EXPECT_EQ(std::make_tuple(mn, mx, iMin, iMax), std::make_tuple(-1.0, 5.0, 2, 3));
  // The positions refer to the whole vector, not to the start of the range.
  Make<TVector>({2, -1, 5, -1, 5})->MinMax(4, 5, mn, mx, iMin, iMax);
  EXPECT_EQ(std::make_tuple(mn, mx, iMin, iMax), std::make_tuple(-1.0, 5.0, 4, 5));
  // NaN is passed over, also as the first element, where it would otherwise spoil the comparisons
  // after it.
  Make<TVector>({NaN, 3, NaN, -4})->MinMax(0, 0, mn, mx, iMin, iMax);
  EXPECT_EQ(std::make_tuple(mn, mx, iMin, iMax), std::make_tuple(-4.0, 3.0, 4, 2));
  // Inf lies above 1.7e308, the value reported for a minimum that was not found, and still has to
  // be returned with its position.
  Make<TVector>({Inf, Inf})->MinMax(0, 0, mn, mx, iMin, iMax);
  EXPECT_EQ(std::make_tuple(mn, mx, iMin, iMax), std::make_tuple(Inf, Inf, 1, 1));
  Make<TVector>({1.75e308, -Inf})->MinMax(0, 0, mn, mx);
  EXPECT_EQ(std::make_tuple(mn, mx), std::make_tuple(-Inf, 1.75e308));
  Make<TVector>({NaN})->MinMax(0, 0, mn, mx, iMin, iMax);
  // With nothing but NaN there is no extreme: the limits come back the wrong way round, minimum
  // above maximum, with both positions 0.
  EXPECT_EQ(std::make_tuple(mn, mx, iMin, iMax), std::make_tuple(1.7e308, -1.7e308, 0, 0));

  const int32_t low = std::numeric_limits<int32_t>::min();
  int32_t a, b;
  // The smallest int32_t must also be found as the maximum; a strict comparison against a start
  // value equal to it would leave the position at 0.
  Make<TIntVector>({low})->MinMax(0, 0, a, b, iMin, iMax);
  EXPECT_EQ(std::make_tuple(a, b, iMin, iMax), std::make_tuple(low, low, 1, 1));
  Make<TIntVector>({3, 9, 9, -2})->MinMax(0, 0, a, b, iMin, iMax);
  EXPECT_EQ(std::make_tuple(a, b, iMin, iMax), std::make_tuple(-2, 9, 4, 2));
}

TEST(Vector, Searches) {
  auto v = Make<TVector>({1, 2, 3, 4});
  // Pairs of a value and the position of the element nearest to it. 2.5 is equally far from 2 and
  // 3 and goes to the upper position; values beyond the ends give the first or last element.
  const double sorted[][2] = {{2.6, 3}, {2.5, 3}, {2.4, 2}, {3, 3}, {9, 4}, {-1, 1}, {1, 1}, {4, 4}};
  for (const auto& c : sorted) EXPECT_EQ(v->FindInSortedVector(true, c[0]), c[1]) << c[0];
  auto d = Make<TVector>({9, 7, 5, 3, 1});
  EXPECT_EQ(d->FindInSortedVector(false, 6.5), 2);
  EXPECT_EQ(d->FindInSortedVector(false, 6), 3);  // a tie goes to the upper bound
  EXPECT_EQ(d->FindInSortedVector(false, 0), 5);
  // No element is near NaN, so the test asks just that the search ends with a position of at least
  // 1.
  EXPECT_GE(v->FindInSortedVector(true, NaN), 1);
  EXPECT_EQ(Make<TVector>({5})->FindInSortedVector(true, 0), 1);
  auto iv = Make<TIntVector>({-2147483647 - 1, 0, 2147483647});
  // The distances from the smallest integer exceed 32 bits, so they have to be compared in a wider
  // type.
  EXPECT_EQ(iv->FindInSortedVector(true, 2147483000), 3);
  EXPECT_EQ(iv->FindInSortedVector(true, -5), 2);

  auto f = Make<TVector>({5, 1, 3, 1, 2});
  EXPECT_EQ(f->Find(0, 0, 1.2), 2);  // the first of two equally near
  EXPECT_EQ(f->Find(3, 5, 1.2), 4);
  // 3 and 2 are both 0.5 away; position 3 comes before position 5.
  EXPECT_EQ(f->Find(0, 0, 2.5), 3);
  EXPECT_EQ(Make<TVector>({NaN, 4, 1})->Find(0, 0, 2), 3);
  // -1 is 2^31 away from the first element and 2^31 - 1 from the second. In 32 bits the first
  // distance would wrap to a negative number and look smaller.
  EXPECT_EQ(Make<TIntVector>({2147483647, -2147483647 - 1})->Find(0, 0, -1), 2);
  auto e = Make<TIntVector>({5, 7, 7});
  EXPECT_EQ(e->FindExact(0, 0, 7), 2);
  // 0 is no valid position, so it can stand for "not found".
  EXPECT_EQ(e->FindExact(0, 0, 8), 0);
  EXPECT_EQ(e->FindExact(3, 3, 7), 3);
}

TYPED_TEST(BothVectors, IsDichotomous) {
  using T = typename TypeParam::TElem;
  // v1 and v2 receive the first two different values in order of appearance, even when a third
  // makes the result false. A constant vector counts as dichotomous with the same value twice; a
  // single element does not, and gives zeros.
  const struct {
    std::initializer_list<T> data;
    bool result;
    T v1, v2;
  } cases[] = {{{3, 3, 1, 3, 1}, true, 3, 1}, {{2, 2, 2}, true, 2, 2}, {{1, 2, 3}, false, 1, 2}, {{5}, false, 0, 0}};
  for (const auto& c : cases) {
    // Start from 99, which no case expects, so that an output left unwritten is noticed.
    T v1 = 99, v2 = 99;
    EXPECT_EQ(Make<TypeParam>(c.data)->IsDichotomous(v1, v2), c.result);
    EXPECT_EQ(v1, c.v1);
    EXPECT_EQ(v2, c.v2);
  }
}

// ---- integration ------------------------------------------------------------------------------------

TEST(Vector, IntegrateSmallCases) {
  auto v = Make<TVector>({1, 2, 3});
  // The samples lie at x = 1, 2, 3. From 1.2 to 1.8 the straight line between 1 and 2 averages
  // 1.5, times 0.6 gives 0.9. Exchanged limits (3, 1) give 4, not -4, and limits beyond the
  // samples are clamped to 1..3.
  const struct {
    double a, b;
    TIntegMethod m;
    double expect;
  } cases[] = {
      {1, 3, imTrapezoidal, 4}, {1, 3, imSimpson, 4},      {1.5, 1.5, imSimple, 0}, {1.5, 1.5, imTrapezoidal, 0},
      {1.5, 1.5, imSimpson, 0}, {1.2, 1.8, imSimple, 0.9}, {1, 3, imSimple, 4},     {3, 1, imTrapezoidal, 4},
      {-5, 9, imSimpson, 4},    {1.2, 1.8, imTrapezoidal, 0.9},
  };
  for (const auto& c : cases) EXPECT_NEAR(v->Integrate(c.a, c.b, c.m), c.expect, 1e-15) << c.a << " " << c.b << " " << c.m;
  // A method value outside the enumeration integrates to 0.
  EXPECT_EQ(v->Integrate(1, 3, static_cast<TIntegMethod>(7)), 0);
  EXPECT_TRUE(std::isnan(v->Integrate(NaN, 3, imSimple)));
  auto one = Make<TVector>({5});
  // A single sample spans no interval, so the result is 0 whatever the limits.
  for (TIntegMethod m : {imSimple, imTrapezoidal, imSimpson}) EXPECT_EQ(one->Integrate(0, 9, m), 0);
}

TEST(Vector, IntegrationRulesAreExact) {
  // Trapezoids integrate straight lines exactly, also between samples; the
  // Newton-Cotes and extended Simpson weights integrate cubics exactly.
  const auto line = [](double x) { return 2 * x + 1; };
  // Differences of the antiderivatives, x^2 + x here and x^4 / 4 - x^2 for the cubic, give the
  // exact integrals.
  const auto lineInt = [](double a, double b) { return (b * b + b) - (a * a + a); };
  const auto cubic = [](double x) { return x * x * x - 2 * x; };
  const auto cubicInt = [](double a, double b) { return (b * b * b * b / 4 - b * b) - (a * a * a * a / 4 - a * a); };
  // The small lengths run one after the other to reach each special case of the weights; 12 stands
  // for the longer vectors.
  for (int32_t n : {2, 3, 4, 5, 6, 7, 8, 9, 12}) {
    TVector l(nullptr), c(nullptr);
    l.Resize(n);
    c.Resize(n);
    for (int32_t k = 1; k <= n; ++k) {
      l.SetVal(k, line(k));
      c.SetVal(k, cubic(k));
    }
    // Both limits fall between samples, so the partial intervals at the ends are tested too. For n
    // = 2 they run from 1.3 to 1.6, inside a single interval.
    EXPECT_NEAR(l.Integrate(1.3, n - 0.4, imTrapezoidal), lineInt(1.3, n - 0.4), 1e-12) << n;
    EXPECT_NEAR(l.Integrate(1.3, n - 0.4, imSimpson), lineInt(1.3, n - 0.4), 1e-12) << n;
    // Two samples determine no more than a straight line, so the cubic is tested from three on,
    // and with limits on the samples.
    if (n >= 3) {
      EXPECT_NEAR(c.Integrate(1, n, imSimpson), cubicInt(1, n), 1e-9) << n;
    }
  }
}

// ---- histograms ----------------------------------------------------------------------------------

TEST(Vector, HistogramCountsEveryValueOnce) {
  auto v = Make<TVector>({11, 10.5, -0.1, 0, 3.7, NaN, 3.2, 10.999});
  TIntVector h(nullptr);
  h.SetName("h");
  int32_t under = -1, over = -1, maxCnt = -1;
  EXPECT_TRUE(v->Histogram(1, 8, 0, 10, 1, &h, under, over, maxCnt));
  ASSERT_EQ(h.NrOfElem(), 11);
  // Eleven bins of width 1 start at 0, each including its lower edge: 3.7 and 3.2 share the
  // fourth, 10.5 and 10.999 the last. With one value below and two above, all eight are accounted
  // for.
  EXPECT_EQ(Values(h), (std::vector<int32_t>{1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 2}));
  EXPECT_EQ(under, 1);
  EXPECT_EQ(over, 2);  // 11 and NaN
  EXPECT_EQ(maxCnt, 2);

  // Rounding the bin count down leaves values beyond the last bin: they overflow.
  auto w = Make<TVector>({9, 10, 10.9, 11});
  // The five bins of width 2 end at 10, so 9 is the last value counted, and 10, 10.9 and 11
  // overflow.
  EXPECT_TRUE(w->Histogram(1, 4, 0, 9, 2, &h, under, over, maxCnt));  // Round(4.5) + 1 = 5 bins
  EXPECT_EQ(Values(h), (std::vector<int32_t>{0, 0, 0, 0, 1}));
  EXPECT_EQ(over, 3);

  // Element numbers are not repaired: those outside the vector count as 0.
  auto one = Make<TVector>({5});
  Events ev;
  ev.Watch(h);
  // Elements -1..3 are five numbers: four outside the vector, counted as 0 in the first bin, and
  // the 5 in the third.
  EXPECT_TRUE(one->Histogram(-1, 3, 0, 4, 2, &h, under, over, maxCnt));
  EXPECT_EQ(Values(h), (std::vector<int32_t>{4, 0, 1}));
  EXPECT_EQ(over, 0);
  EXPECT_EQ(maxCnt, 4);
  EXPECT_EQ(ev.changes, 1 + 1 + 5);  // resize, clear, one per count
  EXPECT_TRUE(one->Histogram(2, 1, 0, 4, 2, &h, under, over, maxCnt));  // no elements
  EXPECT_EQ(Values(h), (std::vector<int32_t>{0, 0, 0}));

  // Refused: nothing changes.
  h.Fill(7);
  under = over = maxCnt = -1;
  // NaN as a width fails a test such as width <= 0, so it needs a check that refuses it as well.
  for (double width : {0.0, -1.0, NaN}) EXPECT_FALSE(v->Histogram(1, 8, 0, 10, width, &h, under, over, maxCnt));
  EXPECT_FALSE(v->Histogram(1, 8, 0, 600, 1, &h, under, over, maxCnt));
  // The number of bins would be infinite here and has to be refused before it is converted to an
  // integer.
  EXPECT_FALSE(v->Histogram(1, 8, 0, 1e300, 1e-300, &h, under, over, maxCnt));
  EXPECT_FALSE(v->Histogram(1, 8, 0, 10, 1, nullptr, under, over, maxCnt));
  // A refused call touches neither the target nor the counters.
  EXPECT_EQ(Values(h), (std::vector<int32_t>{7, 7, 7}));
  EXPECT_EQ(under, -1);
  // Without a handler, huge ranges of element numbers are counted without
  // visiting them; the counts wrap in 32 bits.
  h.OnChange = nullptr;
  // The range holds 4,000,000,001 elements, of which number 1 is the 5 in the third bin. The other
  // 4,000,000,000 count as 0 in the first, beyond the range of int32_t. With a handler set, each
  // count would have to fire its event.
  EXPECT_TRUE(one->Histogram(-2000000000, 2000000000, 0, 4, 2, &h, under, over, maxCnt));
  EXPECT_EQ(h.GetVal(1), static_cast<int32_t>(4000000000u));
  EXPECT_EQ(h.GetVal(3), 1);
}

TEST(IntVector, HistogramWithIntegerBins) {
  auto v = Make<TIntVector>({9, 10, 11, 0, 1, 2, -1}, "iv");
  TIntVector h(nullptr);
  int32_t under, over, maxCnt;
  // The five bins cover 0..9: 0 and 1 fall into the first, 2 into the second and 9 into the fifth.
  EXPECT_TRUE(v->Histogram(1, 7, 0, 9, 2, &h, under, over, maxCnt));  // 9 div 2 + 1 = 5 bins
  EXPECT_EQ(Values(h), (std::vector<int32_t>{2, 1, 0, 0, 1}));
  EXPECT_EQ(under, 1);
  EXPECT_EQ(over, 2);  // 11, and 10 beyond the fifth bin
  EXPECT_EQ(maxCnt, 2);
  EXPECT_TRUE(v->Histogram(1, 7, 0, 3, 0, &h, under, over, maxCnt));  // width 0 counts as 1
  EXPECT_EQ(Values(h), (std::vector<int32_t>{1, 1, 1, 0}));
  const std::string bins = "Component \"iv.Histogram\": invalid number of bins";
  // Too many bins throw here, while TVector returns false for the same request.
  EXPECT_EQ(ErrorOf([&] { v->Histogram(0, 0, 0, 500, 1, &h, under, over, maxCnt); }), bins);
  // The upper limit lies below the lower one. In 32 bits the difference would wrap to 1 and pass
  // for two bins.
  EXPECT_EQ(ErrorOf([&] { v->Histogram(0, 0, 2147483647, -2147483647 - 1, 1, &h, under, over, maxCnt); }), bins);
  EXPECT_EQ(Values(h), (std::vector<int32_t>{1, 1, 1, 0}));
  // The span of 4294967295 divided by 2147483647 gives 2, so there are three bins. The second
  // starts at -1 and takes all seven values.
  EXPECT_TRUE(v->Histogram(1, 7, -2147483647 - 1, 2147483647, 2147483647, &h, under, over, maxCnt));
  EXPECT_EQ(Values(h), (std::vector<int32_t>{0, 7, 0}));
  // A missing target is the one refusal that returns false instead of throwing.
  EXPECT_FALSE(v->Histogram(0, 0, 0, 3, 1, nullptr, under, over, maxCnt));
  // Into itself: the values are read before the bins replace them.
  v->Histogram(1, 7, 0, 9, 2, v.get(), under, over, maxCnt);
  EXPECT_EQ(Values(*v), (std::vector<int32_t>{2, 1, 0, 0, 1}));
}

// A caller that set asynchronous cancellation and is cancelled while a vector
// routine works never dies there nor takes the process with it: the routine
// finishes and the thread ends as the call returns (or, cancelled between two
// calls, at once).  Each routine runs again and again on 200,000 elements
// until the cancellation comes, after its first call.
TEST(VectorCancel, AnAsynchronousCallerEndsAsItsCallReturns) {
  // The cases below run in a forked child that starts a thread of its own, which this sanitizer
  // does not support.
  if (test::ThreadSanitizer) GTEST_SKIP() << "the thread sanitizer starts no threads after a fork";
  if (test::AddressSanitizer)
    GTEST_SKIP() << "the address sanitizer keeps the redzones of frames a cancellation unwinds";
  // What the child's main thread and its worker share. The vector is read by the main thread again
  // only after the join, so just the counter has to be atomic.
  struct TRun {
    TVector V{nullptr};
    std::function<void(TVector&, int64_t)> Call;
    std::atomic<int64_t> Calls{0};
  };
  const std::pair<const char*, std::function<void(TVector&, int64_t)>> cases[] = {
      // ascending and descending by turns: every call has work to do
      {"SortElems", [](TVector& v, int64_t k) { v.SortElems(k % 2 == 0, 0, 0); }},
      {"MeanVar", [](TVector& v, int64_t) { double m, s; v.MeanVar(0, 0, m, s); }},
      {"SkewKurt", [](TVector& v, int64_t) { double s, k; v.SkewKurt(0, 0, s, k); }},
      {"Percentile", [](TVector& v, int64_t) { v.Percentile(30, 0, 0); }},
      {"CRCofData", [](TVector& v, int64_t) { v.CRCofData(); }},
  };
  for (const auto& one : cases) {
    const char* name = one.first;  // (clang 14 captures no structured bindings)
    const auto& call = one.second;
    // The work runs in a child process, so a crash or a termination there shows up as its exit
    // status and does not end the test program. The codes 10 to 13 tell which check failed.
    const int status = test::InChild([&] {
      TRun run;
      run.Call = call;
      constexpr int32_t n = 200000;
      run.V.Resize(n);
      std::mt19937_64 rng(7);
      std::uniform_real_distribution<double> u(-1, 1);
      for (int32_t k = 1; k <= n; ++k) run.V.SetVal(k, u(rng));
      // The reference for the check after the join, taken before the thread starts.
      const double sum = run.V.Sum(0, 0);
      pthread_t thread;
      if (pthread_create(&thread, nullptr, [](void* Arg) -> void* {
            auto& r = *static_cast<TRun*>(Arg);
            // Asynchronous cancellation may strike at any instruction, also in the middle of a
            // vector routine. The loop below has no exit of its own, so the thread ends by
            // cancellation alone.
            pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
            for (int64_t k = 0;; ++k) {
              r.Call(r.V, k);
              // Counted after the call returns, so a count of 1 means that one whole call has
              // succeeded.
              r.Calls.fetch_add(1);
            }
          }, &run) != 0)
        return 10;
      while (run.Calls.load() < 1) sched_yield();
      // Comes after the first completed call, so the request meets a later call at work or the gap
      // between two.
      pthread_cancel(thread);
      void* result = nullptr;
      // PTHREAD_CANCELED shows that the thread ended by the cancellation; the join also makes it
      // valid to read the vector from here.
      if (pthread_join(thread, &result) != 0 || result != PTHREAD_CANCELED) return 11;
      // Every call that began has ended: the elements are all there, in
      // order after a sort.
      const double* x = run.V.Data();
      // SortElems is left out because a new order of the elements can round the sum differently;
      // it has its own check below.
      if (run.V.Sum(0, 0) != sum && std::string(name) != "SortElems") return 12;
      // The last completed sort may have been ascending or descending, depending on when the
      // cancellation came, so either order passes. A sort cut off halfway would fit neither.
      if (std::string(name) == "SortElems" && !std::is_sorted(x, x + n) && !std::is_sorted(x, x + n, std::greater<>()))
        return 13;
      return 0;
    });
    // Exit code 0 is required: it is returned after the checks above have passed, and a child
    // killed by a signal does not count as having exited.
    EXPECT_TRUE(test::ExitedWith(status, 0)) << name << ": " << test::Describe(status);
  }
}
