/*
 * Checks how double and integer vectors travel through binary stream records, ASC data files and
 * plain text files. Tests either save a vector and compare the exact bytes or text, or load
 * prepared input and compare the elements, the result and the number of change events. Loading is
 * also tried with damaged input, to pin down when a vector stays untouched and when it keeps what
 * was read so far. Both element types can read the text forms written by the other, so the tests
 * cross them too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/tests/VectorHelpers.h"
#include "qel/platform/tests/TempDir.h"
#include "qel/platform/tests/WorkMeter.h"

using namespace qel;

namespace {

// Writes two lowercase digits per byte, high half first, in storage order. Multi-byte numbers
// therefore appear with their low byte first: the 32-bit value 2 reads as 02000000. It reads the
// memory directly, so the stream position plays no part.
std::string HexBytes(const TMemoryStream& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int64_t i = 0; i < s.Size(); ++i) {
    out += digits[s.Memory()[i] >> 4];
    out += digits[s.Memory()[i] & 15];
  }
  return out;
}

// The file is loaded as raw bytes, so the CR LF line ends stay visible to the comparisons. Passing
// the length explicitly keeps any zero byte inside the text.
std::string FileText(const std::string& path) {
  TMemoryStream m;
  m.LoadFromFile(path);
  return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

}  // namespace

// ---- stream record ------------------------------------------------------------------------------

TEST(VectorStream, RecordBytesOfBothClasses) {
  // SaveToStream receives this pointer by reference and puts a new stream in it when it is null.
  // The caller owns that stream and has to delete it.
  TMemoryStream* s = nullptr;
  // Bounds 0, 0 select the whole vector, and the record then carries the real bounds 1 and 3.
  Make<TVector>({1.5, -2, 3})->SaveToStream(s, 0, 0);
  ASSERT_NE(s, nullptr);
  // 10-byte extended values: the bounds 1 and 3, then 1.5, -2 and 3.
  EXPECT_EQ(HexBytes(*s),
            "0000000000000080ff3f" "00000000000000c00040"
            "00000000000000c0ff3f" "000000000000008000c0" "00000000000000c00040");
  delete s;
  s = nullptr;
  // The bounds are given in reverse and come out swapped: the record starts with 2 and 3, followed
  // by elements -2 and 3.
  Make<TIntVector>({1, -2, 3})->SaveToStream(s, 3, 2);
  EXPECT_EQ(HexBytes(*s), "02000000" "03000000" "feffffff" "03000000");
  // An existing stream is written at its position.
  Make<TIntVector>({7})->SaveToStream(s, 0, 0);
  // The first record takes 16 bytes, two bounds and two values of 4 bytes each. The second adds
  // two bounds and one value, 12 bytes, so it was appended and did not replace the first.
  EXPECT_EQ(s->Size(), 16 + 12);
  delete s;
}

TEST(VectorStream, LoadWithAndWithoutAdjusting) {
  TMemoryStream* s = nullptr;
  Make<TVector>({1.5, -2, 3})->SaveToStream(s, 0, 0);
  std::unique_ptr<TMemoryStream> own(s);

  TVector v(nullptr);
  Events ev;
  ev.Watch(v);
  // Saving leaves the position behind the record, so it must be rewound before each load.
  s->SetPosition(0);
  EXPECT_TRUE(v.LoadFromStream(s, true));
  EXPECT_EQ(Values(v), (std::vector<double>{1.5, -2, 3}));
  EXPECT_EQ(ev.changes, 1 + 3 + 1);  // resize, each element, the end

  TVector small(nullptr);
  small.SetVal(1, 9);
  Events evSmall;
  evSmall.Watch(small);
  s->SetPosition(0);
  // Without adjusting, a record for elements 1 to 3 does not fit a vector of one element. The load
  // gives false and keeps the 9, yet still fires one change event, unlike the malformed records
  // further down, which fire none.
  EXPECT_FALSE(small.LoadFromStream(s, false));
  EXPECT_EQ(Values(small), (std::vector<double>{9}));
  EXPECT_EQ(evSmall.changes, 1);

  // A record of elements 2..4 leaves element 1 alone.
  TMemoryStream part;
  // The parameter is a reference to a pointer, so a stream on the stack needs a named pointer. As
  // it is not null, the record goes into this stream and no new one is made.
  TMemoryStream* pp = &part;
  Make<TIntVector>({0, 5, 6, 7})->SaveToStream(pp, 2, 4);
  TIntVector w(nullptr);
  w.SetVal(1, 9);
  part.SetPosition(0);
  EXPECT_TRUE(w.LoadFromStream(&part, true));
  EXPECT_EQ(Values(w), (std::vector<int32_t>{9, 5, 6, 7}));

  // Element numbers below 1 take a value from the record but store nothing.
  TMemoryStream low;
  WriteLongintToStream(low, -1);
  WriteLongintToStream(low, 2);
  // The bounds -1 and 2 announce four values. Elements -1 and 0 use up 10 and 11 without storing
  // them, then element 1 gets 12 and element 2 gets 13.
  for (int32_t x : {10, 11, 12, 13}) WriteLongintToStream(low, x);
  low.SetPosition(0);
  EXPECT_TRUE(w.LoadFromStream(&low, false));
  EXPECT_EQ(Values(w), (std::vector<int32_t>{12, 13, 6, 7}));
  EXPECT_EQ(low.Position(), low.Size());
}

TEST(VectorStream, FileStreamForm) {
  TTempDir tmp;
  const std::string path = tmp.Path("v.bin");
  {
    // The inner scope closes the file before it is opened again for reading.
    TFileStream f(path, fmCreate);
    Make<TVector>({0.1, 1e300, -0.0})->SaveToStream(&f, 2, 3);
    // The cast picks the file stream overload, since a bare nullptr would not say which stream
    // type is meant. The call must simply return.
    Make<TVector>({5})->SaveToStream(static_cast<TFileStream*>(nullptr), 0, 0);
  }
  TFileStream f(path, fmOpenRead);
  TVector v(nullptr);
  EXPECT_TRUE(v.LoadFromStream(&f, true));
  ASSERT_EQ(v.NrOfElem(), 3);
  EXPECT_EQ(v.GetVal(2), 1e300);
  // Negative zero compares equal to zero, so only the sign bit can show that it survived.
  EXPECT_TRUE(std::signbit(v.GetVal(3)));
}

// Damaged or hostile records are refused before anything is allocated or read:
// the vector stays as it was and fires nothing.
TEST(VectorStream, RefusesRecordsThatDoNotFit) {
  // Builds a raw record, bounds first, and rewinds it. Writing the numbers directly allows records
  // that SaveToStream would not produce.
  const auto ext = [](std::initializer_list<Extended> xs) {
    auto s = std::make_unique<TMemoryStream>();
    for (Extended x : xs) WriteExtendedToStream(*s, x);
    s->SetPosition(0);
    return s;
  };
  const auto ints = [](std::initializer_list<int32_t> xs) {
    auto s = std::make_unique<TMemoryStream>();
    for (int32_t x : xs) WriteLongintToStream(*s, x);
    s->SetPosition(0);
    return s;
  };
  const Extended big = 1e10L;
  std::vector<std::unique_ptr<TMemoryStream>> forDouble;
  forDouble.push_back(ext({1, 3}));                 // no values
  forDouble.push_back(ext({1, 3, 1, 2}));           // two of three values
  forDouble.push_back(ext({-2e9L, 5, 1}));          // two billion values announced
  forDouble.push_back(ext({1, 2e9L, 1}));
  forDouble.push_back(ext({1, big, 1}));            // beyond the integers
  forDouble.push_back(ext({std::numeric_limits<Extended>::quiet_NaN(), 1, 1}));
  forDouble.push_back(ext({1, std::numeric_limits<Extended>::infinity(), 1}));
  forDouble.push_back(ext({1}));                    // no upper bound
  forDouble.push_back(ext({2147483647, 2e9L}));     // reversed bounds, no values
  // Reversed bounds are refused even when values follow. Saving swaps such bounds, but loading
  // does not.
  forDouble.push_back(ext({3, 2, 1, 2, 3}));
  forDouble.push_back(std::make_unique<TMemoryStream>());
  for (size_t i = 0; i < forDouble.size(); ++i) {
    auto v = Make<TVector>({4, 5});
    Events ev;
    ev.Watch(*v);
    // Two billion doubles would need about 16 GB, so code that allocates or loops by the announced
    // count before checking it breaks these limits.
    const TWorkMeter meter;
    EXPECT_FALSE(v->LoadFromStream(forDouble[i].get(), true)) << i;
    EXPECT_LT(meter.CpuSeconds(), 1.0) << i;
    EXPECT_LT(meter.PeakRiseMiB(), 64) << i;
    EXPECT_EQ(Values(*v), (std::vector<double>{4, 5})) << i;
    EXPECT_EQ(ev.changes, 0) << i;
  }
  std::vector<std::unique_ptr<TMemoryStream>> forInt;
  // These bounds span 2^32 elements, a count that wraps to 0 in 32 bits, so it has to be computed
  // in a wider type. The lowest integer is written as a subtraction because 2147483648 does not
  // fit an int.
  forInt.push_back(ints({-2147483647 - 1, 2147483647, 1}));
  forInt.push_back(ints({1, 2147483647, 1, 2}));
  forInt.push_back(ints({1, 3, 1}));
  forInt.push_back(ints({2147483647, 2000000000}));  // reversed bounds
  forInt.push_back(ints({3, 2, 1, 2, 3}));
  for (size_t i = 0; i < forInt.size(); ++i) {
    auto v = Make<TIntVector>({4, 5});
    Events ev;
    ev.Watch(*v);
    EXPECT_FALSE(v->LoadFromStream(forInt[i].get(), true)) << i;
    EXPECT_EQ(Values(*v), (std::vector<int32_t>{4, 5})) << i;
    EXPECT_EQ(ev.changes, 0) << i;
  }
  TVector v(nullptr);
  EXPECT_FALSE(v.LoadFromStream(nullptr, true));
  // Bounds are rounded to integers, ties to even.
  auto half = ext({0.5L, 2.5L, 6, 7, 8});  // elements 0 (not stored), 1 and 2
  // The bounds 0.5 and 2.5 become 0 and 2. Rounding halves upwards would give 1 and 3 and store 6,
  // 7 and 8 instead.
  EXPECT_TRUE(v.LoadFromStream(half.get(), true));
  EXPECT_EQ(Values(v), (std::vector<double>{7, 8}));
}

// ---- ASC data file ------------------------------------------------------------------------------

TEST(VectorAsc, ExportedText) {
  TTempDir tmp;
  const std::string path = tmp.Path("v.asc");
  const std::string header2 =
      "1\t;nr. of columns\r\n2\t;nr. of rows\r\n"
      "FALSE FALSE FALSE FALSE\t;row attributes, column names, row names, nominal variables\r\n";
  EXPECT_EQ(Make<TVector>({1.5, -2})->ExportAsASC(path, 3, ""), 0);
  EXPECT_EQ(FileText(path), "Exported by Qel TVector component: " + path + "\r\n" + header2 +
                                "       1.500\r\n      -2.000\r\n");
  // The line break in the comment becomes a space, because the comment must stay on the first line
  // for the header lines to keep their places. Integers are written without padding, while the
  // doubles above are padded to 12 characters.
  EXPECT_EQ(Make<TIntVector>({15, -2})->ExportAsASC(path, "two\nlines"), 0);
  EXPECT_EQ(FileText(path), "two lines\r\n" + header2 + "15\r\n-2\r\n");
  EXPECT_EQ(Make<TIntVector>({1})->ExportAsASC(tmp.Path("no/such/folder.asc"), ""), -1);
  EXPECT_EQ(Make<TVector>({1})->ExportAsASC(tmp.Dir(), 2, ""), -1);
  // A file that cannot be opened gives status -1, but a failure while writing raises an exception,
  // so callers have to handle both.
  EXPECT_THROW(Make<TVector>({1})->ExportAsASC("/dev/full", 2, ""), EInOutError);
}

TEST(VectorAsc, RoundTripsAndCrossReading) {
  TTempDir tmp;
  const std::string path = tmp.Path("v.asc");
  std::string comment;
  Make<TVector>({0.25, -1e-3, 2.5, 3.5, -2.5})->ExportAsASC(path, 6, "data");
  TVector v(nullptr);
  EXPECT_EQ(v.ImportASC(path, comment), 0);
  EXPECT_EQ(comment, "data");
  EXPECT_EQ(Values(v), (std::vector<double>{0.25, -1e-3, 2.5, 3.5, -2.5}));
  TIntVector iv(nullptr);
  EXPECT_EQ(iv.ImportASC(path, comment), 0);
  EXPECT_EQ(Values(iv), (std::vector<int32_t>{0, 0, 2, 4, -2}));  // ties to even
  Make<TIntVector>({7, -2147483647 - 1, 2147483647})->ExportAsASC(path, "");
  EXPECT_EQ(v.ImportASC(path, comment), 0);
  EXPECT_EQ(comment, "Exported by Qel TIntVector component: " + path);
  EXPECT_EQ(Values(v), (std::vector<double>{7, -2147483648.0, 2147483647}));
}

TEST(VectorAsc, ImportStatuses) {
  TTempDir tmp;
  const std::string head = "c\r\n1\t;n\r\n";
  struct Case {
    std::string text;
    // 0 is success and -8 a file that cannot be read. 255, 254, 253 and -7 reject the header and
    // leave the vector alone; -7 stands for more than one column and wins even if the row count is
    // unreadable. -6 reports a bad or absent value and -5 a bad row attribute.
    int32_t status;
    // After -5 or -6 the vector ends at the failing row. That last element keeps its old value, or
    // is 0 if it is new: failing at row 3 gives {1, 2, 8}, at row 6 {1, 2, 3, 4, 5, 0}.
    std::vector<double> expect;  // the vector starts as {8, 8, 8, 8}
  };
  // NAN and ### count as readable and are stored as 0. Rows are read word by word, not line by
  // line, so two named rows may share one line, and quotes keep a name with a space together.
  const Case cases[] = {
      {head + "3\r\nFALSE FALSE FALSE FALSE\r\n1.5\r\nNAN\r\n###\r\n", 0, {1.5, 0, 0}},
      {"c\r\n2\r\n3\r\nFALSE FALSE FALSE FALSE\r\n1\r\n2\r\n3\r\n", -7, {8, 8, 8, 8}},
      {"c\r\n2\r\nx\r\nFALSE FALSE FALSE FALSE\r\n", -7, {8, 8, 8, 8}},
      {"c\r\nx\r\n3\r\nFALSE FALSE FALSE FALSE\r\n1\r\n", 255, {8, 8, 8, 8}},
      {head + "0\r\nFALSE FALSE FALSE FALSE\r\n", 254, {8, 8, 8, 8}},
      {head + "3\r\nFALSE NO FALSE FALSE\r\n", 253, {8, 8, 8, 8}},
      // A value that cannot be read ends the vector with its row.
      {head + "5\r\nFALSE FALSE FALSE FALSE\r\n1\r\n2\r\nabc\r\n4\r\n5\r\n", -6, {1, 2, 8}},
      {head + "6\r\nFALSE FALSE FALSE FALSE\r\n1\r\n2\r\n3\r\n4\r\n5\r\n", -6, {1, 2, 3, 4, 5, 0}},
      // A header announcing far more rows than the file holds allocates nothing ahead.
      {head + "1000000000\r\nFALSE FALSE FALSE FALSE\r\n1\r\n2\r\n", -6, {1, 2, 8}},
      // Row attributes, column and row names.
      {head + "2\r\nTRUE TRUE TRUE FALSE\r\n\"value\"\r\n1 \"first\" 4.5\r\n2 \"se cond\" -1\r\n", 0, {4.5, -1}},
      {head + "2\r\nFALSE FALSE TRUE FALSE\r\n\"a\" 1e3 b 7\r\n", 0, {1000, 7}},
      {head + "2\r\nTRUE FALSE FALSE FALSE\r\nx 3\r\n", -5, {8}},
  };
  for (const Case& c : cases) {
    auto v = Make<TVector>({8, 8, 8, 8});
    std::string comment;
    const TWorkMeter meter;
    EXPECT_EQ(v->ImportASC(tmp.Make("in.asc", c.text), comment), c.status) << c.text;
    EXPECT_LT(meter.CpuSeconds(), 1.0) << c.text;
    EXPECT_LT(meter.PeakRiseMiB(), 64) << c.text;
    EXPECT_EQ(Values(*v), c.expect) << c.text;
  }
  std::string comment;
  auto v = Make<TVector>({8});
  EXPECT_EQ(v->ImportASC(tmp.Path("missing.asc"), comment), -8);
  EXPECT_EQ(v->ImportASC(tmp.Dir(), comment), -8);
  auto iv = Make<TIntVector>({8});
  // 3e9 exceeds the 32-bit range, so an integer vector treats it as an unreadable value in row 2.
  // The vector has grown to that row, whose new element is 0.
  EXPECT_EQ(iv->ImportASC(tmp.Make("big.asc", head + "2\r\nFALSE FALSE FALSE FALSE\r\n1\r\n3e9\r\n"), comment), -6);
  EXPECT_EQ(Values(*iv), (std::vector<int32_t>{1, 0}));
}

// ---- plain text file --------------------------------------------------------------------------------

TEST(VectorText, StoredText) {
  TTempDir tmp;
  const std::string path = tmp.Path("v.txt");
  auto v = Make<TVector>({1.5, -2, 3.14159});
  const struct {
    // Bounds 0, 0 mean the whole vector and reversed bounds are swapped. Precision -1 selects a
    // short scientific form and -2 a long one, while -7 gives the same two decimals as 2. A
    // precision of 25 yields fewer decimals than asked for.
    int32_t first, last, precision;
    const char* text;
  } cases[] = {
      {0, 0, 2, "1 3\r\n1.50\r\n-2.00\r\n3.14\r\n"},
      {0, 0, -7, "1 3\r\n1.50\r\n-2.00\r\n3.14\r\n"},
      {3, 2, 0, "2 3\r\n-2\r\n3\r\n"},
      {2, 2, -1, "2 2\r\n-2.0000E+0000\r\n"},
      {1, 1, -2, "1 1\r\n 1.50000000000000000E+0000\r\n"},
      {0, 1, 25, "1 1\r\n1.50000000000000000000\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(v->StoreOnFile(c.first, c.last, c.precision, path));
    EXPECT_EQ(FileText(path), c.text) << c.first << " " << c.last << " " << c.precision;
  }
  auto iv = Make<TIntVector>({4, -5, 6});
  const struct {
    // For integers 0, 0 does not mean the whole vector. Bounds are swapped first and clipped
    // afterwards: 9, 7 becomes 7, 9 and then 7, 3, a header without values, and 0, 0 becomes 1, 0.
    int32_t first, last;
    const char* text;
  } intCases[] = {{0, 0, "1 0\r\n"}, {-5, 2, "1 2\r\n4\r\n-5\r\n"}, {9, 7, "7 3\r\n"}, {3, 1, "1 3\r\n4\r\n-5\r\n6\r\n"}};
  for (const auto& c : intCases) {
    EXPECT_TRUE(iv->StoreOnFile(c.first, c.last, path));
    EXPECT_EQ(FileText(path), c.text) << c.first << " " << c.last;
  }
}

TEST(VectorText, WriteFailuresAreReported) {
  TTempDir tmp;
  auto v = Make<TVector>({1, 2});
  auto iv = Make<TIntVector>({1, 2});
  // /dev/full takes the file but not its bytes.
  for (const std::string& path : {std::string("/dev/full"), tmp.Dir(), tmp.Path("no/such/folder.txt")}) {
    // StoreOnFile reports a failed write as false, where ExportAsASC throws. With buffered output
    // the error may not show until the bytes are flushed, so the result has to cover that step as
    // well.
    EXPECT_FALSE(v->StoreOnFile(0, 0, 3, path)) << path;
    EXPECT_FALSE(iv->StoreOnFile(0, 0, path)) << path;
  }
}

TEST(VectorText, RoundTripsEveryDouble) {
  TTempDir tmp;
  const std::string path = tmp.Path("v.txt");
  // The fixed seed makes every run use the same numbers.
  std::mt19937_64 rng(3);
  TVector v(nullptr);
  v.Resize(500);
  for (int32_t k = 1; k <= 497; ++k) {
    double x;
    const uint64_t bits = rng();
    std::memcpy(&x, &bits, 8);
    // Random bit patterns reach extreme exponents and both signs. NaN patterns are replaced by a
    // subnormal number, since text does not carry the payload bits that the comparison below would
    // need.
    v.SetVal(k, std::isnan(x) ? 1e-310 : x);
  }
  v.SetVal(498, NaN);
  v.SetVal(499, Inf);
  v.SetVal(500, -Inf);
  ASSERT_TRUE(v.StoreOnFile(0, 0, -2, path));
  TVector back(nullptr);
  EXPECT_TRUE(back.LoadFromFile(path, true));
  ASSERT_EQ(back.NrOfElem(), 500);
  // Comparing bytes demands exact equality, including the sign of zero. The last three elements
  // are checked separately because a NaN never equals itself and its bits may differ after
  // loading.
  EXPECT_EQ(std::memcmp(back.Data(), v.Data(), 497 * sizeof(double)), 0);
  EXPECT_TRUE(std::isnan(back.GetVal(498)));
  EXPECT_EQ(back.GetVal(499), Inf);
  EXPECT_EQ(back.GetVal(500), -Inf);
}

TEST(VectorText, Loading) {
  TTempDir tmp;
  struct Case {
    std::string text;
    bool adjust, result;
    std::vector<double> expect;  // the vector starts as {9, 9, 9}
    // An adjusting resize counts once, each stored value once and the end once. Skipped words and
    // values for element 0 add nothing.
    int changes;
  };
  // A word that is no number still takes its place: with x as the second value, element 2 keeps
  // its 9 and the load succeeds. Growing to hold elements 5 to 8 leaves the gap at element 4 as 0.
  const Case cases[] = {
      {"5 8\r\n1\r\n2\r\n3\r\n4\r\n", false, false, {9, 9, 9}, 1},
      {"5 8\r\n1\r\n2\r\n3\r\n4\r\n", true, true, {9, 9, 9, 0, 1, 2, 3, 4}, 1 + 4 + 1},
      {"1 3\r\n1\r\nx\r\n3\r\n", false, true, {1, 9, 3}, 2 + 1},
      {"2 3 7.5 -1e2", false, true, {9, 7.5, -100}, 2 + 1},
      {"0 1\r\n5\r\n6\r\n", false, true, {6, 9, 9}, 1 + 1},
      {"1 0\r\n", true, true, {9, 9, 9}, 1},
      // Refused without change or event: no header, and more values announced
      // than the file holds.
      {"a b\r\n1\r\n", true, false, {9, 9, 9}, 0},
      {"1\r\n", true, false, {9, 9, 9}, 0},
      {"1 2000000000\r\n1\r\n2\r\n3\r\n", true, false, {9, 9, 9}, 0},
      {"-2000000000 3\r\n1\r\n2\r\n3\r\n", true, false, {9, 9, 9}, 0},
      {"1 3\r\n1\r\n2\r\n", true, false, {9, 9, 9}, 0},
  };
  for (const Case& c : cases) {
    auto v = Make<TVector>({9, 9, 9});
    Events ev;
    ev.Watch(*v);
    EXPECT_EQ(v->LoadFromFile(tmp.Make("in.txt", c.text), c.adjust), c.result) << c.text;
    EXPECT_EQ(Values(*v), c.expect) << c.text;
    EXPECT_EQ(ev.changes, c.changes) << c.text;
  }
  auto v = Make<TVector>({9});
  EXPECT_FALSE(v->LoadFromFile(tmp.Path("missing.txt"), true));
  EXPECT_FALSE(v->LoadFromFile(tmp.Dir(), true));
}

TEST(VectorText, CrossReading) {
  TTempDir tmp;
  const std::string path = tmp.Path("v.txt");
  Make<TVector>({2.5, 3.5, -0.5, 1e10})->StoreOnFile(0, 0, 1, path);
  TIntVector iv(nullptr);
  EXPECT_TRUE(iv.LoadFromFile(path, true));
  EXPECT_EQ(Values(iv), (std::vector<int32_t>{2, 4, 0, 0}));  // ties to even; 1e10 is skipped
  // The bounds are spelled out because 0, 0 would store only a header for an integer vector.
  Make<TIntVector>({-7, 2147483647})->StoreOnFile(1, 2, path);
  TVector v(nullptr);
  EXPECT_TRUE(v.LoadFromFile(path, true));
  EXPECT_EQ(Values(v), (std::vector<double>{-7, 2147483647}));
}

TEST(VectorText, AutoDetect) {
  TTempDir tmp;
  // Lines that hold a digit count; the numbers are then read word by word.
  const std::string odd = tmp.Make("odd.txt", "x = 12\r\n3.5\r\nend\r\n\r\n7\n");
  auto v = Make<TVector>({9});
  Events ev;
  ev.Watch(*v);
  EXPECT_TRUE(v->LoadFromFile(odd, true, true));
  // Three lines contain a digit, so the size becomes 3. The first three words are x, = and 12: the
  // first leaves the old 9, the second leaves the new element at 0, and 12 lands in element 3. The
  // numbers 3.5 and 7 are not reached.
  EXPECT_EQ(Values(*v), (std::vector<double>{9, 0, 12}));
  EXPECT_EQ(ev.changes, 3);  // resize, the one value read, the end

  const std::string list = tmp.Make("list.txt", "1.5\r\n  2.5 \r\n\r\n-3\r\n");
  EXPECT_TRUE(v->LoadFromFile(list, true, true));
  EXPECT_EQ(Values(*v), (std::vector<double>{1.5, 2.5, -3}));
  auto w = Make<TVector>({9, 9, 9, 9, 9});
  EXPECT_TRUE(w->LoadFromFile(list, false, true));
  EXPECT_EQ(Values(*w), (std::vector<double>{1.5, 2.5, -3, 9, 9}));
  EXPECT_TRUE(w->LoadFromFile(tmp.Make("none.txt", "end\r\n"), true, true));
  // With no line that holds a digit there is nothing to load. That still counts as success, and
  // the vector keeps its size even though adjusting is on.
  EXPECT_EQ(w->NrOfElem(), 5);
  EXPECT_FALSE(w->LoadFromFile(tmp.Path("missing.txt"), true, true));
  // Without detection the first line is the header again, so 1 2 gives the bounds and the vector
  // shrinks from five elements to two.
  EXPECT_TRUE(w->LoadFromFile(tmp.Make("plain.txt", "1 2\r\n4\r\n5\r\n"), true, false));
  EXPECT_EQ(Values(*w), (std::vector<double>{4, 5}));
}
