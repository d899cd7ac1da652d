/*
 * Pins down the runtime layer that other code builds on: exception classes, assignment and
 * ownership of components, the random generator, rounding, variants, string lists, and number and
 * text functions. Each test stands alone and compares results with fixed values or exact messages.
 * The state shared between tests is RandSeed, which every random test puts under a TRestore before
 * changing it, and the clock, which one test replaces through a guard.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "qel/platform/Exceptions.h"
#include "qel/platform/StringList.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"
#include "qel/platform/Variant.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

TEST(Exceptions, HierarchyAndMessages) {
  try {
    // Caught through the base class by reference, so the object is not sliced and both ways of
    // reading the text can be compared.
    throw EReadError("Stream read error");
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Stream read error");
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  // EXPECT_THROW also accepts derived classes, so these two lines check inheritance and not just
  // the throw.
  EXPECT_THROW(throw EZeroDivide("x"), EMathError);
  EXPECT_THROW(throw EFCreateError("x"), EStreamError);
  try {
    throw EInOutError(InOutErrorMessage(2), 2);
  } catch (const Exception& e) {
    // A cast to a reference throws std::bad_cast if the object is of another class, which fails
    // the test instead of reading through a null pointer.
    EXPECT_EQ(dynamic_cast<const EInOutError&>(e).ErrorCode(), 2);
    EXPECT_EQ(e.Message(), "File not found");
  }
}

namespace {
// Follows the Assign pattern: copy from a class it knows, hand everything else to the base, which
// raises EConvertError naming both classes. A null source fails the dynamic_cast and takes the
// same way.
class TThing : public TPersistent {
 public:
  int Value = 0;
  void Assign(const TPersistent* Source) override {
    if (auto* t = dynamic_cast<const TThing*>(Source)) {
      Value = t->Value;
      return;
    }
    TPersistent::Assign(Source);
  }
};

// Counts destructions through a pointer, so the counter has to be declared before the owner and
// outlive every component.
class TCounted : public TComponent {
 public:
  TCounted(TComponent* owner, int* deaths) : TComponent(owner), FDeaths(deaths) {}
  ~TCounted() override { ++*FDeaths; }

 private:
  int* FDeaths;
};
}  // namespace

TEST(Persistent, AssignKnownAndUnknownClasses) {
  TThing a, b;
  a.Value = 7;
  b.Assign(&a);
  EXPECT_EQ(b.Value, 7);
  TStringList list;
  try {
    b.Assign(&list);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TStringList to a TThing");
  }
  EXPECT_THROW(list.Assign(&a), EConvertError);
  EXPECT_THROW(list.Assign(nullptr), EConvertError);
}

TEST(Component, OwnerFreesChildrenAndChildLeavesOwner) {
  int deaths = 0;
  auto owner = std::make_unique<TComponent>(nullptr);
  auto* a = new TCounted(owner.get(), &deaths);
  auto* b = new TCounted(owner.get(), &deaths);
  new TCounted(a, &deaths);  // grandchild
  // Only direct children count: three components were made, but the grandchild belongs to a.
  EXPECT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(a->Owner(), owner.get());
  // A deleted child takes itself off its owner's list; otherwise the reset below would delete b a
  // second time.
  delete b;
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(owner->ComponentCount(), 1);
  owner.reset();
  // One for b, then a and its grandchild, which go with the owner.
  EXPECT_EQ(deaths, 3);
}

TEST(Component, NamesAndMessage) {
  TComponent owner(nullptr);
  auto* c = new TComponent(&owner);
  c->SetName("Chart1");
  EXPECT_EQ(owner.FindComponent("chart1"), c);
  EXPECT_EQ(ComponentMessage(c, "not enough memory on heap"), "Component \"Chart1\": not enough memory on heap");
  // A name cannot start with a digit, and two components of one owner cannot share a name. A
  // refused name is not stored, so d stays unnamed.
  EXPECT_THROW(c->SetName("1abc"), EComponentError);
  auto* d = new TComponent(&owner);
  EXPECT_THROW(d->SetName("Chart1"), EComponentError);
  EXPECT_EQ(d->Name(), "");
}

TEST(RandomGenerator, DeterministicAfterSeeding) {
  TRestore keep(RandSeed, 12345u);
  std::vector<double> first;
  for (int i = 0; i < 5; ++i) first.push_back(Random());
  RandSeed = 12345;
  // Exact comparison is right here: the same seed must give the same doubles, bit for bit.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Random(), first[i]);
  // the documented recurrence
  RandSeed = 0;
  Random();
  EXPECT_EQ(RandSeed, 1u);
  Random();
  // The step is seed * 134775813 + 1 in 32 bits: 0 gives 1, and 1 gives 134775814.
  EXPECT_EQ(RandSeed, 134775814u);
  // An empty or negative range gives 0 and does not raise.
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-5), 0);
  double sum = 0;
  // Both start outside 0 to 9, so the first draw replaces them.
  int lo = 1000, hi = -1;
  for (int i = 0; i < 100000; ++i) {
    const int r = Random(10);
    lo = std::min(lo, r);
    hi = std::max(hi, r);
    sum += Random();
  }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 9);
  // The seed was set above, so the draws repeat on every run. The mean of 100000 uniform values
  // has a standard error near 0.0009, which leaves the tolerance about eleven times as wide.
  EXPECT_NEAR(sum / 100000, 0.5, 0.01);
}

TEST(RandomGenerator, RandGMoments) {
  TRestore keep(RandSeed, 99u);
  double s = 0, s2 = 0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    const double x = RandG(3.0, 2.0);
    s += x;
    s2 += x * x;
  }
  const double mean = s / n;
  EXPECT_NEAR(mean, 3.0, 0.03);
  // Standard deviation from the two sums: the mean square should be near 13 and the squared mean
  // near 9, leaving 4, whose root is 2.
  EXPECT_NEAR(std::sqrt(s2 / n - mean * mean), 2.0, 0.03);
}

TEST(RandomGenerator, RandomizeReadsTheInjectedClock) {
  TRestore keep(RandSeed);
  TClockGuard clock([] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(0x123456789AB)); });
  Randomize();
  // The seed keeps the low 32 bits of the clock's milliseconds: 0x123456789AB loses its leading
  // 123.
  EXPECT_EQ(RandSeed, 0x456789ABu);
}

// Round takes halves to the even neighbour (2.5 to 2, 3.5 to 4) while Trunc cuts toward zero. The
// last case is the double just below 0.5: adding 0.5 and rounding down would give 1, because the
// sum itself rounds to 1.0.
TEST(Rounding, HalvesToEvenAndClamps) {
  struct Case {
    double x;
    int64_t round, trunc;
  } cases[] = {{2.5, 2, 2}, {3.5, 4, 3}, {-2.5, -2, -2}, {-3.7, -4, -3}, {0.49999999999999994, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Round(c.x), c.round) << c.x;
    EXPECT_EQ(Trunc(c.x), c.trunc) << c.x;
  }
  // Values outside the target type stop at its limits, and NaN becomes 0, where a plain C++ cast
  // would be undefined.
  EXPECT_EQ(Round<int32_t>(1e20), INT32_MAX);
  EXPECT_EQ(Round<int32_t>(-1e20), INT32_MIN);
  EXPECT_EQ(Round(std::nan("")), 0);
  EXPECT_EQ(Trunc(1e300), INT64_MAX);
  // Both parts keep the sign, so they add up to the number: -2 and -0.75 make -2.75.
  EXPECT_DOUBLE_EQ(Frac(-2.75), -0.75);
  EXPECT_DOUBLE_EQ(Int(-2.75), -2.0);
}

// The code follows the C++ type or the factory, not the value: 1 gives 2 as int16_t and 3 as
// int32_t. That is why the integers are written with explicit types. Text has three codes,
// depending on whether it comes from OleStr, AnsiStr or a plain literal.
TEST(Variant, TypeCodes) {
  struct Case {
    Variant v;
    uint16_t code;
  } cases[] = {
      {Variant(), 0},
      {Variant::Null(), 1},
      {Variant(int16_t{1}), 2},
      {Variant(int32_t{1}), 3},
      {Variant(1.0f), 4},
      {Variant(1.0), 5},
      {Variant::Currency(1.5), 6},
      {Variant::DateTime(2.0), 7},
      {Variant::OleStr("x"), 8},
      {Variant::Error(3), 10},
      {Variant(true), 11},
      {Variant(int8_t{1}), 16},
      {Variant(uint8_t{1}), 17},
      {Variant(uint16_t{1}), 18},
      {Variant(uint32_t{1}), 19},
      {Variant(int64_t{1}), 20},
      {Variant(uint64_t{1}), 21},
      {Variant::AnsiStr("x"), 0x100},
      {Variant("x"), 0x102},
      {Variant::Array(0, 2), 0x200C},
  };
  for (const auto& c : cases) EXPECT_EQ(VarType(c.v), c.code);
}

TEST(Variant, ArraysAndConversions) {
  // Both bounds are inclusive, so the elements are 1 to 3 and index 4 raises. The array put into
  // the last one keeps its own lower bound of 0.
  Variant a = Variant::Array(1, 3);
  a[1] = 5;
  a[2] = 2.5;
  a[3] = Variant::Array(0, std::vector<Variant>{Variant("abc")});
  EXPECT_EQ(VarArrayLowBound(a), 1);
  EXPECT_EQ(VarArrayHighBound(a), 3);
  EXPECT_EQ(a[3][0].AsString(), "abc");
  EXPECT_THROW(a[4], EVariantError);
  Variant copy = a;
  copy[1] = 9;  // copies do not share elements
  EXPECT_EQ(a[1].AsInteger(), 5);
  // An empty array has its high bound one below its low bound.
  EXPECT_EQ(Variant::Array(0, -1).HighBound(), -1);
  EXPECT_EQ(Variant("42").AsInteger(), 42);
  EXPECT_DOUBLE_EQ(Variant("2.5").AsDouble(), 2.5);
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant::Currency(1.25).AsString(), "1.25");
  EXPECT_THROW(Variant("abc").AsDouble(), EVariantError);
  // Reading Null as a string raises, while VarToStr turns it into an empty text.
  EXPECT_THROW(Variant::Null().AsString(), EVariantError);
  EXPECT_EQ(VarToStr(Variant::Null()), "");
}

TEST(StringList, SortedFindAndText) {
  TStringList l;
  int changes = 0;
  l.OnChange = [&](TObject*) { ++changes; };
  l.SetSorted(true);
  l.Add("pear");
  l.Add("Apple");
  l.Add("fig");
  // Add returns the index of the entry already there, Apple at 0.
  EXPECT_EQ(l.Add("apple"), 0);  // duplicate ignored, case-insensitive
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l[0], "Apple");
  EXPECT_EQ(l.IndexOf("FIG"), 1);
  EXPECT_EQ(l.Text(), "Apple\r\nfig\r\npear\r\n");
  EXPECT_THROW(l.Strings(3), EListError);
  // A sorted list chooses the positions itself, so inserting at a given index is refused.
  EXPECT_THROW(l.Insert(0, "x"), EListError);
  // One change for each of the three entries that went in; sorting the empty list, the ignored
  // duplicate and the refused insert report none.
  EXPECT_EQ(changes, 3);
  TStringList m;
  // CR LF, LF and CR each end a line, and the final CR adds no empty fourth one.
  m.SetText("a=1\r\nb=2\nc\r");
  EXPECT_EQ(m.Count(), 3);
  EXPECT_EQ(m.Values("B"), "2");
  EXPECT_EQ(m[2], "c");
}

TEST(SysUtils, NumberTexts) {
  EXPECT_EQ(StrToInt(" -42 "), -42);
  EXPECT_EQ(StrToInt("$FF"), 255);
  // Hex digits are taken as a 32-bit pattern, so all ones is -1, but the decimal 2147483648 is one
  // past the largest int and raises.
  EXPECT_EQ(StrToInt("$FFFFFFFF"), -1);
  EXPECT_THROW(StrToInt("2147483648"), EConvertError);
  try {
    StrToInt("12x");
    ADD_FAILURE() << "no error for '12x'";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'12x' is not a valid integer value");
  }
  EXPECT_EQ(StrToIntDef("", 7), 7);
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_DOUBLE_EQ(StrToFloat("2.5e3"), 2500.0);
  EXPECT_THROW(StrToFloat("2,5"), EConvertError);
  double v;
  // The comma works only when passed as the separator; StrToFloat above expects a point.
  EXPECT_TRUE(TryStrToFloat("2,5", v, ','));
  EXPECT_EQ(v, 2.5);
  EXPECT_FALSE(TryStrToFloat("1e400", v));
  EXPECT_FALSE(TryStrToFloat(".", v));
  struct Case {
    double x;
    const char* text;
  } cases[] = {{0, "0"},         {1.5, "1.5"},          {-0.001, "-0.001"}, {1e-5, "0.00001"}, {1.5e-7, "1.5E-7"},
               {1e15, "1E15"},   {123456789012345.0, "123456789012345"}, {0.1 + 0.2, "0.3"},  {1e300, "1E300"}};
  // Texts carry at most 15 significant digits, which turns 0.30000000000000004 into 0.3. Plain
  // notation covers 0.00001 and 123456789012345, while 1.5E-7 and 1E15 take an exponent.
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.x), c.text);
  // At the top of the range 15 rounded digits would leave the doubles behind:
  // the text stays one that reads back.
  const double top = std::numeric_limits<double>::max();
  // Rounded to 15 digits these would end in 232, which is above the largest double and could not
  // be read back. The text ends in 231 instead, and converting it again gives the same text.
  for (const double x : {top, -top, std::nextafter(top, 0.0), 1.797693134862315e308}) {
    const std::string t = FloatToStr(x);
    EXPECT_EQ(t, x < 0 ? "-1.79769313486231E308" : "1.79769313486231E308");
    EXPECT_TRUE(TryStrToFloat(t, v, '.')) << t;
    EXPECT_EQ(FloatToStr(v), t);
  }
  EXPECT_EQ(FloatToStr(1.79769313486231e308), "1.79769313486231E308");
  EXPECT_EQ(FloatToStr(9.99999999999999e307), "9.99999999999999E307");
}

TEST(SysUtils, CaseAndCopy) {
  // UpperCase changes ASCII letters only; the Ansi functions below also handle umlauts.
  EXPECT_EQ(UpperCase("aäz"), "AäZ");
  EXPECT_EQ(AnsiUpperCase("jänner ÿ"), "JÄNNER ÿ");
  EXPECT_EQ(AnsiLowerCase("ÄRGER\xff"), "ärger\xff");  // a stray byte is kept
  EXPECT_TRUE(AnsiSameText("März", "MÄRZ"));
  // Positions count from 1, a start of 0 is taken as 1, and a count past the end is cut short.
  EXPECT_EQ(Copy("abcdef", 0, 2), "ab");
  EXPECT_EQ(Copy("abcdef", 5, 10), "ef");
  EXPECT_EQ(Copy("abcdef", 7, 1), "");
  EXPECT_EQ(Pos("c", "abcabc", 4), 6);
  EXPECT_EQ(Trim("\t a b \r\n"), "a b");
  // The dot belongs to the folder name, so the file has no extension and the new one is appended.
  EXPECT_EQ(ChangeFileExt("dir.x\\name", ".txt"), "dir.x\\name.txt");
  EXPECT_EQ(ExtractFileExt("a/b.tar.gz"), ".gz");
  EXPECT_EQ(ExtractFileName("c:\\data\\f.asc"), "f.asc");
  // "aä€" is 1 + 2 + 3 bytes: a cut never ends inside a character.
  const std::string_view text = "a\xC3\xA4\xE2\x82\xAC";
  // Pairs of byte limit and expected length: the boundaries are 0, 1, 3 and 6, so a limit of 5
  // falls inside the last character and gives 3.
  for (const auto& [max, want] : std::initializer_list<std::pair<size_t, size_t>>{
           {0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {99, 6}})
    EXPECT_EQ(Utf8Head(text, max), text.substr(0, want)) << max;
}

// Character steps agree with the canvas: a valid sequence is one character,
// any other byte one of its own, and stepping back meets the same boundaries
// as stepping forward.
TEST(Strings, Utf8CharacterSteps) {
  struct Case {
    const char* Name;
    std::string_view Text;
    std::vector<size_t> Bounds;  // every boundary, 0 and the size included
  };
  // Two literals are split before a letter because a hex escape takes every hex digit that
  // follows: \x80b would be one escape, not a byte and the letter b.
  const Case cases[] = {
      {"ascii", "ab", {0, 1, 2}},
      {"two, three and four bytes", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", {0, 2, 5, 9}},
      {"stray continuations", "a\x80\x80" "b", {0, 1, 2, 3, 4}},
      {"truncated sequence", "\xE2\x82" "a", {0, 1, 2, 3}},
      {"overlong", "\xE0\x80\x80", {0, 1, 2, 3}},
      {"valid then stray", "\xC3\xA4\x80", {0, 2, 3}},
      {"lead after lead", "\xC3\xC3\xA4", {0, 1, 3}},
      {"five continuations", "\x80\x80\x80\x80\x80", {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& k : cases) {
    std::vector<size_t> fwd{0};
    // The assignment inside the call both records the boundary and advances i, so the loop ends
    // only if each step moves forward.
    for (size_t i = 0; i < k.Text.size();) fwd.push_back(i = Utf8NextChar(k.Text, i));
    EXPECT_EQ(fwd, k.Bounds) << k.Name;
    std::vector<size_t> back{k.Text.size()};
    // Inserting at the front turns the backward walk into ascending order, ready to compare with
    // the same list.
    for (size_t i = k.Text.size(); i > 0;) back.insert(back.begin(), i = Utf8PrevChar(k.Text, i));
    EXPECT_EQ(back, k.Bounds) << k.Name;
    for (size_t i = 0; i <= k.Text.size(); ++i)
      EXPECT_EQ(Utf8IsBoundary(k.Text, i), std::count(k.Bounds.begin(), k.Bounds.end(), i) == 1) << k.Name << i;
  }
  // Offsets past the end count as the end: the next step stays at 2, the previous one goes from 2
  // to 1.
  EXPECT_EQ(Utf8NextChar("ab", 7), 2u);
  EXPECT_EQ(Utf8PrevChar("ab", 0), 0u);
  EXPECT_EQ(Utf8PrevChar("ab", 9), 1u);
  EXPECT_FALSE(Utf8IsBoundary("ab", 3));
}
