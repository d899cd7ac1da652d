/*
 * Drives the feature matrix through its public calls: saving and loading its text format, typed
 * reads and writes, names built from templates, and edits of its shape. Indices count from 1, with
 * the feature before the object. The save and load tests start from the 2 by 3 sample of
 * MakeSample, while the others shape their own matrix. A counter hooked to OnChange measures the
 * events of one operation, so it is attached or reset after the set-up. The decimal separator and
 * the clock are process-wide, so the tests that change them hold a guard.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "qel/core/Qel_dstruct.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/tests/Guards.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

namespace {

std::string FileText(const std::string& path) {
  TMemoryStream m;
  m.LoadFromFile(path);
  return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

// Two features (integer, string) and three objects.
void MakeSample(TFeatureMatrix& m) {
  // A failed ASSERT leaves only this helper, not the calling test, and it compiles only because
  // the function returns void.
  ASSERT_TRUE(m.Resize(2, 3));
  TFeatMatProps* p = m.FeatProps(1);
  p->SetFeatKind(fkInteger);
  p->SetFeatName("count");
  p->SetFeatNum(7);
  p->SetComment("how many");
  p->SetSorted(true);
  p = m.FeatProps(2);
  p->SetFeatKind(fkString);
  p->SetFeatName("");
  p->SetPresetValues("a;b");
  // Object 2 of feature 1 and object 1 of feature 2 get no value, so the saved file has no line
  // for them.
  m.SetFeatVal(1, 1, "12");
  m.SetFeatVal(1, 3, "-4");
  m.SetFeatVal(2, 2, "  padded text ");
  m.SetFeatVal(2, 3, "x");
}

}  // namespace

TEST(FeatureMatrix, FileFormatAndRoundTrip) {
  TTempDir dir;
  TFeatureMatrix m(nullptr);
  MakeSample(m);
  const std::string file = dir.Path("fm.txt");
  m.Save(file);
  // The first head carries the feature count 2 and the format version 1. Value lines run object by
  // object, each as feature, object, text: 1 1, then 2 2, then 1 3 and 2 3. In the line for 2 2
  // one blank separates and the next two belong to the value.
  EXPECT_EQ(FileText(file),
            "#featdef 2 1\r\n"
            "1 fplFeatNum 7\r\n1 fplFeatName count\r\n1 fplFeatKind fkInteger\r\n1 fplComment how many\r\n"
            "1 fplPresets \r\n1 fplSorted TRUE\r\n"
            "2 fplFeatNum 0\r\n2 fplFeatName \r\n2 fplFeatKind fkString\r\n2 fplComment \r\n"
            "2 fplPresets a;b\r\n2 fplSorted FALSE\r\n"
            "#featvals 2 3\r\n"
            "1 1 12\r\n2 2   padded text \r\n1 3 -4\r\n2 3 x\r\n"
            "#featend\r\n");

  TFeatureMatrix n(nullptr);
  int events = 0;
  n.OnChange = [&](TObject*) { ++events; };
  ASSERT_EQ(n.Load(file), 0);
  EXPECT_EQ(events, 1);
  ASSERT_EQ(n.NFeatures(), 2);
  ASSERT_EQ(n.NObjects(), 3);
  const TFeatMatProps* p = n.FeatProps(1);
  EXPECT_EQ(p->FeatName(), "count");
  EXPECT_EQ(p->FeatNum(), 7);
  EXPECT_EQ(p->FeatKind(), fkInteger);
  EXPECT_EQ(p->Comment(), "how many");
  EXPECT_EQ(p->PresetValues(), "");
  EXPECT_TRUE(p->Sorted());
  p = n.FeatProps(2);
  EXPECT_EQ(p->FeatName(), "undefined");  // written empty
  EXPECT_EQ(p->FeatKind(), fkString);
  EXPECT_EQ(p->PresetValues(), "a;b");
  EXPECT_FALSE(p->Sorted());
  EXPECT_EQ(n.FeatValAsInt(1, 1), 12);
  EXPECT_EQ(n.FeatVal(1, 2), "");
  EXPECT_EQ(n.FeatValAsInt(1, 3), -4);
  EXPECT_EQ(n.FeatVal(2, 2), "padded text");  // outer blanks are lost
  EXPECT_EQ(n.FeatVal(2, 3), "x");

  // The codes tell the causes apart: -1 for a missing file, -2 for one without a known section.
  // The matrix still holds the first load, which the last two checks rely on.
  EXPECT_EQ(n.Load(dir.Path("missing.txt")), -1);
  EXPECT_EQ(n.Load(dir.Make("none.txt", "no section here\r\n1 2 3\r\n")), -2);
  EXPECT_EQ(n.NFeatures(), 2);  // a failed load changes nothing
  EXPECT_EQ(n.FeatVal(2, 3), "x");
}

TEST(FeatureMatrix, DamagedFilesChangeNothing) {
  TTempDir dir;
  const std::string def1 =
      "#featdef 1 1\r\n1 fplFeatNum 1\r\n1 fplFeatName a\r\n1 fplFeatKind fkString\r\n1 fplComment \r\n"
      "1 fplPresets \r\n1 fplSorted FALSE\r\n";
  // A feature takes six definition lines after the head. Some cases pad with lines such as 1 a to
  // 1 e to reach that number, so they fail for their own reason and not for a short block.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"definitions cut short", "#featdef 2 1\r\n1 fplFeatNum 1\r\n1 fplFeatName a\r\n"},
      {"feature index outside", "#featdef 1 1\r\n2 fplFeatNum 1\r\n1 a\r\n1 b\r\n1 c\r\n1 d\r\n1 e\r\n"},
      {"unreadable number", "#featdef 1 1\r\n1 fplFeatNum x1\r\n1 a\r\n1 b\r\n1 c\r\n1 d\r\n1 e\r\n"},
      {"number beyond 32 bits", "#featdef 1 1\r\n1 fplFeatNum 9999999999\r\n1 a\r\n1 b\r\n1 c\r\n1 d\r\n1 e\r\n"},
      {"feature counts disagree", def1 + "#featvals 2 1\r\n1 1 v\r\n"},
      {"values without definitions", "#featvals 1 1\r\n1 1 v\r\n"},
      {"other version, then values", "#featdef 1 2\r\n#featvals 1 1\r\n1 1 v\r\n"},
      {"object outside", def1 + "#featvals 1 2\r\n1 3 v\r\n"},
      {"feature outside", def1 + "#featvals 1 2\r\n2 1 v\r\n"},
      {"no indices", def1 + "#featvals 1 2\r\nv\r\n"},
      {"negative count", def1 + "#featvals 1 -2\r\n"},
      {"huge count", def1 + "#featvals 1 2000000000\r\n"},
      {"counts unreadable", def1 + "#featvals 1\r\n"},
      {"negative definitions", "#featdef -1 1\r\n"},
  };
  for (const auto& c : cases) {
    TFeatureMatrix m(nullptr);
    MakeSample(m);
    int events = 0;
    m.OnChange = [&](TObject*) { ++events; };
    EXPECT_EQ(m.Load(dir.Make("bad.txt", c.text)), -3) << c.what;
    // A refused load still raises one event, although the old contents stay.
    EXPECT_EQ(events, 1) << c.what;
    EXPECT_EQ(m.NFeatures(), 2) << c.what;
    EXPECT_EQ(m.NObjects(), 3) << c.what;
    EXPECT_EQ(m.FeatVal(2, 3), "x") << c.what;
  }
  // Good variants: keys in any case, unknown keys and kinds, a section of
  // another version skipped, reading stops after the values.
  TFeatureMatrix m(nullptr);
  // The head with version 2 is passed over and the next one starts a feature with six lines. In
  // the values, 1 2 2.5 is taken, then the blank line ends the section, so 1 1 9 is not read and
  // that cell stays empty.
  const std::string good = "junk\r\n#FEATDEF 1 2\r\n#other 5\r\n#featdef 1 1\r\n1 FPLFEATKIND fkDOUBLE\r\n"
                           "1 fplGUIElem 5\r\n1 fplWhatever 1\r\n1 fplFeatName n\r\n1 fplSorted true\r\n"
                           "1 fplFeatNum +3\r\n#featvals 1 2\r\n1 2 2.5\r\n\r\n1 1 9\r\n";
  ASSERT_EQ(m.Load(dir.Make("good.txt", good)), 0);
  EXPECT_EQ(m.FeatProps(1)->FeatKind(), fkDouble);
  EXPECT_EQ(m.FeatProps(1)->FeatNum(), 3);
  EXPECT_TRUE(m.FeatProps(1)->Sorted());
  EXPECT_EQ(m.FeatValAsDouble(1, 2), 2.5);
  EXPECT_EQ(m.FeatVal(1, 1), "");
  // An unknown kind is no damage and gives fkUndefined. Without a values section the matrix ends
  // with no objects, although it had two before.
  ASSERT_EQ(m.Load(dir.Make("kind.txt", "#featdef 1 1\r\n1 fplFeatKind fkNothing\r\n1 a\r\n1 b\r\n1 c\r\n1 d\r\n"
                                        "1 e\r\n")),
            0);
  EXPECT_EQ(m.FeatProps(1)->FeatKind(), fkUndefined);
  EXPECT_EQ(m.NObjects(), 0);
}

TEST(FeatureMatrix, TypedAccessAndMessages) {
  TFeatureMatrix m(nullptr);
  m.SetName("FM");
  ASSERT_TRUE(m.Resize(5, 2));
  m.SetFeatType(2, 2, fkInteger);
  m.SetFeatType(3, 3, fkDouble);
  m.SetFeatType(4, 4, fkString);
  m.SetFeatType(5, 5, fkTriState);
  // Returns the text of the component's exception. Silent success becomes "no error" and fails the
  // comparison, and an exception of another type escapes and fails the test. Both returns must
  // have one type, hence the explicit std::string.
  auto message = [](auto&& f) {
    try {
      f();
    } catch (const EQELDStructError& e) {
      return e.Message();
    }
    return std::string("no error");
  };
  const std::string c = "Component \"FM\": ";
  EXPECT_EQ(message([&] { m.FeatVal(1, 1); }), c + "feature 1 is undefined");
  EXPECT_EQ(message([&] { m.SetFeatVal(1, 1, "x"); }), c + "feature 1 is undefined");
  EXPECT_EQ(message([&] { m.SetFeatVal(2, 1, "abc"); }), c + "feature value \"abc\" is not a valid integer number");
  EXPECT_EQ(message([&] { m.SetFeatVal(3, 1, "x1"); }),
            c + "feature value \"x1\" is not a valid floating point number");
  EXPECT_EQ(message([&] { m.SetFeatVal(5, 1, "maybe"); }),
            c + "feature value \"maybe\" is not a valid tri-state value");
  EXPECT_EQ(message([&] { m.SetFeatVal(4, 1, "two\r\nlines"); }),
            c + "feature value \"two\r\nlines\" holds a line break");
  EXPECT_EQ(message([&] { m.SetFeatValAsInt(5, 1, 1); }), c + "feature is not of numeric or string type");
  EXPECT_EQ(message([&] { m.SetFeatValAsDouble(2, 1, 1); }), c + "feature is not a floating point or string type");
  EXPECT_EQ(message([&] { m.SetFeatValAsTriState(3, 1, tsTrue); }), c + "feature is not a tri-state or string type");
  EXPECT_EQ(message([&] { m.Fill(3, int64_t{1}); }), c + "feature 3 is not an integer number");
  EXPECT_EQ(message([&] { m.Fill(2, 1.5); }), c + "feature 2 is not floating point number");
  EXPECT_EQ(message([&] { m.Fill(2, tsFalse); }), c + "feature 2 is not a tri-state value");
  // Fill refuses empty text for an integer feature, while SetFeatVal below takes it as no value.
  EXPECT_EQ(message([&] { m.Fill(2, ""); }), c + "feature value \"\" is not a valid integer number");
  EXPECT_EQ(message([&] { m.Fill(4, "a\nb"); }), c + "feature value \"a\nb\" holds a line break");

  m.SetFeatVal(2, 1, "");  // empty is no value
  EXPECT_EQ(message([&] { m.FeatValAsInt(2, 1); }), c + "feature is not an integer");
  m.SetFeatVal(4, 1, "1e5x");
  EXPECT_EQ(message([&] { m.FeatValAsInt(4, 1); }), c + "feature is not an integer");
  EXPECT_THROW(m.FeatValAsDouble(4, 1), EConvertError);  // begins with a number, is none
  m.SetFeatVal(4, 1, "abc");
  EXPECT_EQ(message([&] { m.FeatValAsDouble(4, 1); }), c + "feature is not a floating point number");
  m.SetFeatVal(5, 1, "TRUE");
  EXPECT_EQ(m.FeatValAsTriState(5, 1), tsTrue);
  m.SetFeatVal(4, 1, "1");
  EXPECT_EQ(message([&] { m.FeatValAsTriState(4, 1); }), c + "feature is not a tri-state value");

  // 64-bit integers written through the property read back through it.
  for (int64_t v : {int64_t{0}, int64_t{-5}, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                    int64_t{3000000000}}) {
    // The ends of the 64-bit range and a value above 32 bits would show a detour through a 32-bit
    // integer or a double.
    m.SetFeatValAsInt(2, 2, v);
    EXPECT_EQ(m.FeatValAsInt(2, 2), v);
  }
  // Writing checks only the form of the number. The range matters on reading, where this one is
  // too big for 64 bits.
  m.SetFeatVal(2, 2, "99999999999999999999");
  EXPECT_THROW(m.FeatValAsInt(2, 2), EConvertError);
  m.SetFeatValAsInt(4, 2, 17);  // strings take numbers too
  EXPECT_EQ(m.FeatVal(4, 2), "17");
  m.SetFeatValAsTriState(5, 2, tsFalse);
  EXPECT_EQ(m.FeatVal(5, 2), "false");
  m.SetFeatValAsTriState(5, 2, tsUndefined);
  EXPECT_EQ(m.FeatVal(5, 2), "");
  EXPECT_EQ(m.FeatValAsTriState(5, 2), tsUndefined);

  // Outside the matrix: defaults, and writes are ignored.
  EXPECT_EQ(m.FeatVal(6, 1), "");
  EXPECT_EQ(m.FeatValAsInt(2, 3), 0);
  EXPECT_EQ(m.FeatValAsDouble(0, 1), 0);
  EXPECT_EQ(m.FeatValAsTriState(5, 0), tsUndefined);
  // The bounds are checked before the kind: feature 1 is undefined and would raise, but object 3
  // of 2 makes the call do nothing.
  m.SetFeatVal(1, 3, "x");
  m.SetFeatValAsInt(9, 1, 1);
  EXPECT_FALSE(m.Fill(6, "x"));
  EXPECT_FALSE(m.Fill(0, int64_t{1}));
}

TEST(FeatureMatrix, FloatingPointUnderBothSeparators) {
  TRestore keep(FormatSettings);
  TFeatureMatrix m(nullptr);
  ASSERT_TRUE(m.Resize(1, 2));
  m.SetFeatType(0, 0, fkDouble);
  for (char sep : {'.', ','}) {
    FormatSettings.DecimalSeparator = sep;
    m.SetFeatValAsDouble(1, 1, 2.5);
    EXPECT_EQ(m.FeatVal(1, 1), sep == '.' ? "2.5" : "2,5");
    EXPECT_EQ(m.FeatValAsDouble(1, 1), 2.5);
  }
  m.SetFeatVal(1, 2, "2.5");  // a point reads under a comma locale too
  EXPECT_EQ(m.FeatValAsDouble(1, 2), 2.5);
  m.SetFeatVal(1, 2, "-1.25e-3");
  EXPECT_EQ(m.FeatValAsDouble(1, 2), -1.25e-3);
  // The loop left the comma in force, so 0.1 is stored as 0,1.
  EXPECT_TRUE(m.Fill(1, 0.1));
  EXPECT_EQ(m.FeatVal(1, 2), "0,1");
}

TEST(FeatureMatrix, NamesNumbersAndKinds) {
  TFeatureMatrix m(nullptr);
  m.SetNFeatures(3);
  EXPECT_EQ(m.GenerateFeatNames("F<%D-3%>_<%I%>", 1, 3, 5, 10), 0);
  EXPECT_EQ(m.FeatProps(1)->FeatName(), "F005_1");
  EXPECT_EQ(m.FeatProps(2)->FeatName(), "F015_2");
  EXPECT_EQ(m.FeatProps(3)->FeatName(), "F025_3");
  // The cases run in order on one matrix, so a refused template must leave the name from the case
  // before. The result is -2 for an unusable template and -1 for a range outside the features; 0
  // to 0 means all of them.
  const struct {
    const char* tmpl;
    int32_t from, to, result;
    const char* name2;  // feature 2's name afterwards
  } cases[] = {
      {"<%d4%>|<%i%>", 0, 0, 0, "  15|2"},
      {"<%D1%><%h%><%H4%>", 2, 1, 0, "5F000F"},
      {"a<%X%>", 1, 3, -2, "5F000F"},
      {"a<%D", 0, 0, -2, "5F000F"},
      {"<%%>", 0, 0, -2, "5F000F"},
      {"x", 0, 4, -1, "5F000F"},
      {"x", 2, 2, 0, "x"},
      {"<%T'<%'%>", 2, 2, 0, "<%"},  // a replacement is not expanded again
      {"a\r\nb", 2, 2, -2, "<%"},
  };
  // Second case traced: the range 2 to 1 is swapped, so feature 2 gets the number 5 + 10 = 15. D1
  // keeps one digit, 5, then h gives hexadecimal F and H4 pads it to 000F, together 5F000F. In the
  // first case d4 pads 15 with blanks instead of zeros.
  for (const auto& c : cases) {
    if (std::string(c.tmpl) == "x") m.FeatProps(2)->SetFeatName("5F000F");
    EXPECT_EQ(m.GenerateFeatNames(c.tmpl, c.from, c.to, 5, 10), c.result) << c.tmpl;
    EXPECT_EQ(m.FeatProps(2)->FeatName(), c.name2) << c.tmpl;
  }
  EXPECT_EQ(m.FeatProps(1)->FeatName(), "550005");  // from the swapped range 1..2
  m.FeatProps(1)->SetFeatName("F005_1");
  {
    // This moment lies in November 2023, so the expected year holds in any time zone.
    TClockGuard clock([] { return std::chrono::system_clock::from_time_t(1700000000); });
    EXPECT_EQ(m.GenerateFeatNames("T<%T yyyy%>", 3, 3, 0, 0), 0);
    EXPECT_EQ(m.FeatProps(3)->FeatName(), "T 2023");
  }
  // An error names nothing further; the names made before stay.
  EXPECT_EQ(m.GenerateFeatNames("n<%D%><%q%>", 0, 0, 1, 1), -2);
  EXPECT_EQ(m.FeatProps(1)->FeatName(), "F005_1");

  m.RenumberFeatures(0, 0, 100, 1);
  EXPECT_EQ(m.FeatProps(1)->FeatNum(), 100);
  EXPECT_EQ(m.FeatProps(3)->FeatNum(), 102);
  m.RenumberFeatures(3, 2, 7, -2);
  EXPECT_EQ(m.FeatProps(2)->FeatNum(), 7);
  EXPECT_EQ(m.FeatProps(3)->FeatNum(), 5);
  m.RenumberFeatures(-4, 1, 2147483647, 1);
  EXPECT_EQ(m.FeatProps(1)->FeatNum(), 2147483647);
  EXPECT_EQ(m.FindFeatNum(7), 2);
  EXPECT_EQ(m.FindFeatNum(8), -1);
  EXPECT_EQ(m.FindFeatName("f005_1"), 1);
  EXPECT_EQ(m.FindFeatName("none"), -1);

  m.SetFeatType(9, 2, fkTriState);  // clamped to 2..3
  EXPECT_EQ(m.FeatProps(1)->FeatKind(), fkUndefined);
  EXPECT_EQ(m.FeatProps(3)->FeatKind(), fkTriState);
  EXPECT_EQ(FEATKINDIDS[fkTriState], "tristate");

  EXPECT_THROW(m.FeatProps(1)->SetComment("a\nb"), EQELDStructError);
  EXPECT_THROW(m.FeatProps(1)->SetFeatName("a\rb"), EQELDStructError);
  EXPECT_EQ(m.FeatProps(1)->FeatName(), "F005_1");
  // An index outside yields a usable object instead of null, and a name set on it does not show at
  // the next access outside.
  TFeatMatProps* outside = m.FeatProps(7);
  EXPECT_EQ(outside->FeatName(), "undefined");
  outside->SetFeatName("scratch");
  EXPECT_EQ(m.FeatProps(0)->FeatName(), "undefined");
}

TEST(FeatureMatrix, ShapeEditsAndEvents) {
  TFeatureMatrix m(nullptr);
  int events = 0;
  m.OnChange = [&](TObject*) { ++events; };
  ASSERT_TRUE(m.Resize(3, 3));
  m.SetFeatType(1, 1, fkInteger);
  m.SetFeatType(2, 2, fkString);
  m.SetFeatType(3, 3, fkDouble);
  for (int32_t o = 1; o <= 3; ++o) {
    m.SetFeatValAsInt(1, o, o);
    m.SetFeatVal(2, o, "s" + std::to_string(o));
  }
  m.FeatProps(2)->SetFeatName("second");
  events = 0;
  m.ResetToDefault();
  EXPECT_EQ(events, 3);
  EXPECT_EQ(m.FeatVal(1, 2), "0");
  EXPECT_EQ(m.FeatVal(2, 2), "");
  EXPECT_EQ(m.FeatVal(3, 2), "0");
  for (int32_t o = 1; o <= 3; ++o) {
    m.SetFeatValAsInt(1, o, o);
    m.SetFeatVal(2, o, "s" + std::to_string(o));
  }

  // Feature 2 goes from s1, s2, s3 to s1, empty, s2, s3. The new object starts with the default of
  // each feature's kind.
  m.InsertObject(2);
  ASSERT_EQ(m.NObjects(), 4);
  EXPECT_EQ(m.FeatVal(2, 1), "s1");
  EXPECT_EQ(m.FeatVal(2, 2), "");
  EXPECT_EQ(m.FeatVal(1, 2), "0");
  EXPECT_EQ(m.FeatVal(2, 3), "s2");
  EXPECT_EQ(m.FeatVal(2, 4), "s3");
  m.RemoveObject(1);
  EXPECT_EQ(m.NObjects(), 3);
  EXPECT_EQ(m.FeatVal(2, 2), "s2");
  m.CopyObject(3, 1);
  EXPECT_EQ(m.FeatVal(2, 1), "s3");
  m.ClearObject(1);
  EXPECT_EQ(m.FeatVal(1, 1), "0");
  // Clears the values only; the name "second" is still found after the insertion below.
  m.ClearFeature(2);
  EXPECT_EQ(m.FeatVal(2, 3), "");

  m.SetFeatVal(2, 3, "keep");
  // Definitions and values move together: feature 2 becomes feature 3 with its name and its value.
  m.InsertFeature(1);
  ASSERT_EQ(m.NFeatures(), 4);
  EXPECT_EQ(m.FeatProps(1)->FeatKind(), fkUndefined);
  EXPECT_EQ(m.FeatProps(3)->FeatName(), "second");
  EXPECT_EQ(m.FeatVal(3, 3), "keep");
  m.InsertFeature(5);  // appends
  EXPECT_EQ(m.NFeatures(), 5);
  m.RemoveFeature(1);
  EXPECT_EQ(m.FeatProps(2)->FeatName(), "second");
  EXPECT_EQ(m.FeatVal(2, 3), "keep");
  // These four positions are out of range and ignored. With four features, 5 was accepted as an
  // append, but with three objects InsertObject(4) is not.
  m.InsertFeature(7);
  m.RemoveFeature(0);
  m.InsertObject(4);
  m.RemoveObject(0);
  EXPECT_EQ(m.NFeatures(), 4);
  EXPECT_EQ(m.NObjects(), 3);

  // The properties object handed over is owned from then on.
  auto props = std::make_unique<TFeatMatProps>(nullptr);
  props->SetFeatName("handed");
  TFeatMatProps* raw = props.get();
  m.SetFeatProps(1, std::move(props));
  EXPECT_EQ(m.FeatProps(1), raw);
  m.SetFeatProps(9, std::make_unique<TFeatMatProps>(nullptr));

  TFeatureMatrix copy(nullptr);
  int copyEvents = 0;
  copy.OnChange = [&](TObject*) { ++copyEvents; };
  // The single event of the copying still goes to the copy's own handler. After that it has the
  // source's handler, but property objects of its own.
  copy.Assign(&m);
  EXPECT_EQ(copyEvents, 1);
  EXPECT_EQ(copy.NFeatures(), 4);
  EXPECT_EQ(copy.NObjects(), 3);
  EXPECT_EQ(copy.FeatProps(1)->FeatName(), "handed");
  EXPECT_NE(copy.FeatProps(1), raw);
  EXPECT_EQ(copy.FeatVal(2, 3), "keep");
  events = 0;
  copy.SetFeatVal(2, 1, "z");  // the handler came along
  EXPECT_EQ(events, 1);

  m.SetNObjects(-3);
  EXPECT_EQ(m.NObjects(), 0);
  m.Clear();
  EXPECT_EQ(m.NFeatures(), 0);
}
