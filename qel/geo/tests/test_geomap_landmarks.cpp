// Landmarks: storage, adding with its veto, the removals and their order,
// finding, class visibility, the highlight, and the landmark file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qel/geo/Qel_geomap.h"
#include "qel/geo/detail/GeoMap.h"
#include "qel/geo/tests/GeoMapSupport.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;
using detail::TGeoMapState;

namespace {

// Every ordered comparison with this value is false, so a search or removal given it as radius or
// latitude must match no landmark.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The map has no owner object, so the returned pointer alone keeps it alive. It starts without
// landmarks.
std::unique_ptr<TGeoMap> NewMap() {
  auto m = std::make_unique<TGeoMap>(nullptr);
  m->SetName("GeoMap1");
  return m;
}

// Landmark k at (k, 10 k) of class k mod 3, tagged k.
void AddNumbered(TGeoMap& M, int32_t N) {
  // Counting from 1 makes the tag equal to the number the landmark gets on an empty map, so later
  // tags tell where each one has moved. Five landmarks get the classes 1, 2, 0, 1, 2.
  for (int32_t k = 1; k <= N; ++k)
    M.AddLandMark(k, 10.0 * k, 0, lmCross, static_cast<uint8_t>(k % 3), "", 0, k, clBlue, clWhite, 7, false, 0, 10);
}

// Reads the tags in order of landmark number, which runs from 1 to the count, not from 0. After
// AddNumbered(M, 5) this is 1, 2, 3, 4, 5, and a removal shows as a changed order.
std::vector<int32_t> Tags(const TGeoMap& M) {
  std::vector<int32_t> t;
  for (int32_t k = 1; k <= M.NumLandMarks(); ++k) t.push_back(M.LandMarkData(k).Tag);
  return t;
}

// A landmark file around Body (the root line given or a plain one).
std::string WriteFile(const TTempDir& Dir, const std::string& Body,
                      const std::string& Root = "<gmlandmarks sig=\"Qelvantor\" vers=\"1.0\" id=\"World\">") {
  // The name is the same on each call, so a new file replaces the one before it in that folder.
  // The stream is a temporary that ends with its statement, so the text is written and the file
  // closed before the name is returned. Body has to bring the closing tag if one is wanted.
  const std::string name = Dir.Path("lm.xml");
  std::ofstream(name, std::ios::binary) << "<?xml version=\"1.0\"?>\r\n" << Root << "\r\n" << Body;
  return name;
}

}  // namespace

// Storage grows and shrinks in steps of 1000 records: it is 1000 for an empty map, still 1000 when
// exactly full, and 2000 from landmark 1001 on.
TEST(GeoMapLandmarks, DefaultsAndStorage) {
  auto map = NewMap();
  const TLandMark& d = map->LandMarkDefault();
  EXPECT_EQ(d.SymbolProps.Kind, lmCross);
  EXPECT_EQ(d.SymbolProps.Size, 7);
  EXPECT_EQ(d.SymbolProps.FGColor, clBlue);
  EXPECT_EQ(d.SymbolProps.BGColor, clWhite);
  EXPECT_EQ(d.SymbolProps.Length, 10);
  EXPECT_EQ(d.Caption.Size, 8);
  EXPECT_EQ(d.Caption.FontName, "MS Sans Serif");
  EXPECT_TRUE(d.Caption.Transparent);
  EXPECT_EQ(d.Caption.dy, 8);
  EXPECT_EQ(d.Caption.HAlignment, taCenter);
  EXPECT_EQ(d.Caption.VAlignment, vaTop);
  EXPECT_EQ(TGeoMapState::LandMarkStorage(*map), 1000u);
  for (int32_t k = 0; k < 1000; ++k) map->AddLandMark(1, 2, 3);
  EXPECT_EQ(TGeoMapState::LandMarkStorage(*map), 1000u);
  // Assign copies exactly 1000 into storage of 1000.
  TGeoMap copy(nullptr);
  copy.Assign(map.get());
  EXPECT_EQ(copy.NumLandMarks(), 1000);
  EXPECT_EQ(TGeoMapState::LandMarkStorage(copy), 1000u);
  // Number 1001 is the first that does not fit, so the storage grows by a whole step for it.
  map->AddLandMark(1, 2, 3);
  EXPECT_EQ(TGeoMapState::LandMarkStorage(*map), 2000u);
  copy.Assign(map.get());
  EXPECT_EQ(TGeoMapState::LandMarkStorage(copy), 2000u);
  // Landmarks added with coordinates alone are of class 0, so removing that class empties the map,
  // and the storage falls back to its first step.
  map->RemoveAllLandMarks(0);
  EXPECT_EQ(map->NumLandMarks(), 0);
  EXPECT_EQ(TGeoMapState::LandMarkStorage(*map), 1000u);
  // Texts are cut to their capacity, never inside a character.
  map->AddLandMark(0, 0, 0, "0123456789abcdefgh", 1.5);
  // Of 18 characters the first 15 stay. This overload takes an identifier and a time.
  EXPECT_EQ(map->LandMarkData(1).Identifier, "0123456789abcde");
  EXPECT_EQ(map->LandMarkData(1).Time, 1.5);
  // A cut at 15 bytes would split the last character, so it goes whole and 14 bytes remain.
  map->AddLandMark(0, 0, 0, std::string(14, 'x') + "\xC3\xA4", 0);  // 16 bytes, the last character two
  EXPECT_EQ(map->LandMarkData(2).Identifier, std::string(14, 'x'));
  // With a size and a colour after it the text is the caption, not the identifier, and has room
  // for 80 bytes.
  map->AddLandMark(0, 0, 0, std::string(100, 'c'), 12, clRed);
  EXPECT_EQ(map->LandMarkData(3).Caption.Text.size(), 80u);
  EXPECT_EQ(map->LandMarkData(3).Caption.Size, 12);
  EXPECT_EQ(map->LandMarkData(3).Caption.FGColor, clRed);
  EXPECT_EQ(map->LandMarkData(3).SymbolProps.Kind, lmCross);  // the rest from the default
  // Outside 1..N: an empty record, and writes are ignored.
  EXPECT_EQ(map->LandMarkData(0).SymbolProps.Size, 0);
  EXPECT_EQ(map->LandMarkData(4).Caption.FontName, "");
  // Number 4 is one past the end: the write must not append a landmark either, so the count stays
  // 3.
  map->SetLandMarkData(4, map->LandMarkDefault());
  EXPECT_EQ(map->NumLandMarks(), 3);
}

// The handler answers with the variable allow, captured by reference, so the test switches between
// veto and consent without setting a new handler. Requests are recorded before the answer, so
// refused ones count too.
TEST(GeoMapLandmarks, VetoAndRepaint) {
  auto map = NewMap();
  std::vector<TLandMarkAction> asked;
  bool allow = false;
  map->OnLandMarkAction = [&](TObject* Sender, bool& Allowed, TLandMarkAction Action, const TLandMark& L) {
    EXPECT_EQ(Sender, map.get());
    asked.push_back(Action);
    // Holds for additions and removals alike: the handler is shown the landmark in question,
    // already filled in before it is stored.
    EXPECT_EQ(L.Latitude, 5);
    Allowed = allow;
  };
  // A refused addition must not repaint, an allowed one repaints exactly once.
  const int64_t paints = map->PaintCount();
  map->AddLandMark(5, 6, 7);
  EXPECT_EQ(map->NumLandMarks(), 0);
  EXPECT_EQ(map->PaintCount(), paints);
  allow = true;
  map->AddLandMark(5, 6, 7);
  EXPECT_EQ(map->NumLandMarks(), 1);
  EXPECT_EQ(map->PaintCount(), paints + 1);
  allow = false;
  // A refused removal returns 0, the same result as for a number that does not exist.
  EXPECT_EQ(map->RemoveLandMark(1), 0);
  map->RemoveLastLandMark();
  EXPECT_EQ(map->NumLandMarks(), 1);
  EXPECT_EQ(asked, (std::vector<TLandMarkAction>{lmaAdd, lmaAdd, lmaRemove, lmaRemove}));
  // The removal of all landmarks asks nobody.
  map->RemoveAllLandMarks();
  EXPECT_EQ(map->NumLandMarks(), 0);
  EXPECT_EQ(asked.size(), 4u);
  // A handler cannot change the landmarks while it is asked.
  allow = true;
  // This handler leaves Allowed alone, and the addition still goes through, so the flag comes in
  // as true. If the inner AddLandMark were carried out it would ask the handler again, without
  // end. The map was empty before, so one landmark at latitude 5 shows that only the outer call
  // took effect.
  map->OnLandMarkAction = [&](TObject*, bool&, TLandMarkAction, const TLandMark&) {
    map->RemoveAllLandMarks();
    map->AddLandMark(1, 1, 1);
  };
  map->AddLandMark(5, 6, 7);
  EXPECT_EQ(map->NumLandMarks(), 1);
  EXPECT_EQ(map->LandMarkData(1).Latitude, 5);
}

// A removed landmark's place is taken by the last one, so numbers are not stable: taking 2 out of
// 1, 2, 3, 4, 5 leaves 1, 5, 3, 4. In "class 0 exactly" landmark 6 would move into the place of 3
// and is itself of class 0, so a landmark moved into a hole must not escape the test; 5 ends up
// there.
TEST(GeoMapLandmarks, RemovalsAndTheirOrder) {
  auto map = NewMap();
  // The meaning of result depends on the call: removal by radius or rectangle returns how many
  // went, removal by index or of the nearest returns the number that went, or 0. Where the call
  // returns no value the lambda gives the count left.
  struct Case {
    const char* what;
    int32_t n;
    std::function<int32_t(TGeoMap&)> remove;
    int32_t result;
    std::vector<int32_t> tags;
  };
  // Class numbers outside 0 to 255, such as -1, 300 and -7, stand for all classes. For "nearest",
  // the point (2.4, 24) is 16.16 squared degrees from landmark 2 and 36.36 from landmark 3, so 2
  // goes, or 3 when only class 0 is asked for.
  const std::vector<Case> cases = {
      // by radius: squared degrees, strictly inside; (2, 20) to (3, 30) is sqrt(101) apart
      {"radius", 5, [](TGeoMap& m) { return m.RemoveLandMark(2, 20, -1, std::sqrt(101.0)); }, 1, {1, 5, 3, 4}},
      {"radius, just more", 5, [](TGeoMap& m) { return m.RemoveLandMark(2, 20, -1, std::sqrt(101.0) * 1.000001); },
       3, {5, 4}},
      {"radius, one class", 5, [](TGeoMap& m) { return m.RemoveLandMark(2, 20, 1, 100); }, 2, {5, 2, 3}},
      {"radius, class 300 is all", 5, [](TGeoMap& m) { return m.RemoveLandMark(0, 0, 300, 1e9); }, 5, {}},
      {"radius, class -7 is all", 3, [](TGeoMap& m) { return m.RemoveLandMark(0, 0, -7, 1e9); }, 3, {}},
      {"radius NaN", 3, [](TGeoMap& m) { return m.RemoveLandMark(0, 0, -1, NaN); }, 0, {1, 2, 3}},
      // 1 and 2 of 5 go: the holes take 5 and 4
      {"rectangle", 5,
       [](TGeoMap& m) {
         // Left and Right are longitudes, Bottom and Top latitudes. Landmarks 1 at (1, 10) and 2
         // at (2, 20) lie inside; 3 at (3, 30) does not.
         TRectDouble r;
         r.Left = 5;
         r.Right = 25;
         r.Bottom = 0;
         r.Top = 3;  // the northern edge
         return m.RemoveLandMark(r, -1);
       },
       2, {5, 4, 3}},
      {"rectangle edge", 5,
       [](TGeoMap& m) {
         // Landmarks 1 and 3 lie on the edges, at longitudes 10 and 30, and stay. Only 2 is
         // strictly inside.
         TRectDouble r;
         r.Left = 10;
         r.Right = 30;
         r.Bottom = 0;
         r.Top = 10;
         return m.RemoveLandMark(r, -1);
       },
       1, {1, 5, 3, 4}},
      {"class 0 exactly", 6, [](TGeoMap& m) { m.RemoveAllLandMarks(0); return m.NumLandMarks(); }, 4, {1, 2, 5, 4}},
      {"nearest", 5, [](TGeoMap& m) { return m.RemoveLandMark(2.4, 24, -1); }, 2, {1, 5, 3, 4}},
      {"nearest of a class", 5, [](TGeoMap& m) { return m.RemoveLandMark(2.4, 24, 0); }, 3, {1, 2, 5, 4}},
      {"nearest, none of the class", 2, [](TGeoMap& m) { return m.RemoveLandMark(0, 0, 0); }, 0, {1, 2}},
      {"index", 5, [](TGeoMap& m) { return m.RemoveLandMark(2); }, 2, {1, 5, 3, 4}},
      {"last index", 5, [](TGeoMap& m) { return m.RemoveLandMark(5); }, 5, {1, 2, 3, 4}},
      {"index outside", 5, [](TGeoMap& m) { return m.RemoveLandMark(6); }, 0, {1, 2, 3, 4, 5}},
      {"last", 3, [](TGeoMap& m) { m.RemoveLastLandMark(); return m.NumLandMarks(); }, 2, {1, 2}},
      {"empty map", 0, [](TGeoMap& m) { return m.RemoveLandMark(0, 0, -1, 1e9); }, 0, {}},
  };
  for (const Case& c : cases) {
    map->RemoveAllLandMarks();
    AddNumbered(*map, c.n);
    // Set after the landmarks are added, because a number above the count would be taken as 0. The
    // removal then clears it even where nothing is removed, as with the index outside.
    map->SetHighLightLandMark(c.n);
    EXPECT_EQ(c.remove(*map), c.result) << c.what;
    EXPECT_EQ(Tags(*map), c.tags) << c.what;
    if (c.n > 0) {
      EXPECT_EQ(map->HighLightLandMark(), 0) << c.what;
    }
  }
  // Removing everything keeps the highlight number (it draws nothing).
  AddNumbered(*map, 3);
  map->SetHighLightLandMark(2);
  map->RemoveAllLandMarks();
  // Unlike this call, the removal of a single class in the cases above does clear the highlight.
  EXPECT_EQ(map->HighLightLandMark(), 2);
}

TEST(GeoMapLandmarks, FindAndHighlight) {
  auto map = NewMap();
  // Landmark numbers start at 1, so 0 is free to mean that nothing was found.
  EXPECT_EQ(map->FindLandMark(0, 0, -1), 0);
  AddNumbered(*map, 5);
  EXPECT_EQ(map->FindLandMark(2.4, 24, -1), 2);
  EXPECT_EQ(map->FindLandMark(2.4, 24, 0), 3);
  EXPECT_EQ(map->FindLandMark(2.4, 24, 999), 2);
  EXPECT_EQ(map->FindLandMark(1e6, 0, -1), 0);  // beyond 10^10 squared degrees
  // This becomes landmark 6, at the very place of landmark 2.
  map->AddLandMark(2, 20, 0);                      // equal distance: the lower number
  EXPECT_EQ(map->FindLandMark(2, 20, -1), 2);
  EXPECT_EQ(map->FindLandMark(NaN, 0, -1), 0);
  // One past the last landmark is already out of range and means no highlight, as does a negative
  // number.
  map->SetHighLightLandMark(map->NumLandMarks() + 1);
  EXPECT_EQ(map->HighLightLandMark(), 0);
  map->SetHighLightLandMark(-1);
  EXPECT_EQ(map->HighLightLandMark(), 0);
  const int64_t paints = map->PaintCount();
  map->SetHighLightLandMark(3);
  // Setting the number that is already highlighted must not paint again, hence one paint for two
  // calls.
  map->SetHighLightLandMark(3);
  EXPECT_EQ(map->PaintCount(), paints + 1);
  map->SetLMClassVisible(7, false);
  EXPECT_FALSE(map->LMClassVisible(7));
  map->SetLMClassVisible(256, false);  // no such class
  // A number forced into the range instead of being ignored would have hidden class 255.
  EXPECT_TRUE(map->LMClassVisible(255));
}

TEST(GeoMapLandmarks, ReaderRules) {
  TTempDir dir;
  auto map = NewMap();
  AddNumbered(*map, 2);
  // No matching root line: false, the landmarks as they were.
  struct Root {
    std::string line, id;
    bool found;
  };
  // The signature must be there and match, while letter case and blanks around the id do not
  // matter. An empty id accepts any set, even one whose root has no id. A blank after the opening
  // bracket spoils the root line.
  for (const Root& r : {Root{"<gmlandmarks sig=\"Qelvantr\" id=\"World\">", "", false},
                        Root{"<gmlandmarks id=\"World\">", "", false},
                        Root{"<GMLANDMARKS SIG=\"QELVANTOR\" ID=\" world \">", "WORLD", true},
                        Root{"<gmlandmarks sig=\"Qelvantor\" id=\"World\">", "Moon", false},
                        Root{"< gmlandmarks sig=\"Qelvantor\">", "", false},
                        Root{"<gmlandmarks sig=\"Qelvantor\">", "", true}}) {
    // Two landmarks before each load make the outcomes distinct: 2 means untouched, 1 means that
    // the file's single landmark replaced them rather than being added.
    map->RemoveAllLandMarks();
    AddNumbered(*map, 2);
    const std::string f = WriteFile(dir, "<landmark lat=\"1\"/>\r\n</gmlandmarks>\r\n", r.line);
    EXPECT_EQ(map->LoadLandMarks(f, r.id), r.found) << r.line;
    EXPECT_EQ(map->NumLandMarks(), r.found ? 1 : 2) << r.line;
  }
  EXPECT_FALSE(map->LoadLandMarks(dir.Path("missing.xml"), ""));

  // Attributes: what is missing reads as 0, false or empty.
  const std::string f = WriteFile(
      dir,
      "<!-- a comment -->\r\n"
      "<landmark lat=\"47,5\" long=\"-1.5e1\" alti=\"x\" class=\"258\" usertag=\"-3\" colorfg=\"FF0000\" "
      "element=\"PLUS\" transp=\"TRUE\" id=\"0123456789abcdefghij\" capfst=\"1010\" caphal=\"1\" capval=\"7\" "
      "captext=\"a &amp; b\" capfnm=\"Serif\" />\r\n"
      "<landmark element=\"user-defined\" />\r\n"
      "<landmark element=\"UserDef\" capfst=\"01\" />\r\n"
      "<landmark element=\"spade\" date=\"20210115123045\" />\r\n"
      "<landmark />\r\n"
      "</gmlandmarks>\r\n"
      "<landmark lat=\"9\" />\r\n"  // after the closing tag: still read
      "</geomap>\r\n"
      "<landmark lat=\"10\" />\r\n");  // after "/geomap": not
  ASSERT_TRUE(map->LoadLandMarks(f, "world"));
  ASSERT_EQ(map->NumLandMarks(), 6);
  const TLandMark a = map->LandMarkData(1);
  // A decimal comma is read like a point, and the longitude below may use an exponent. The
  // altitude "x" is no number and gives 0.
  EXPECT_EQ(a.Latitude, 47.5);
  EXPECT_EQ(a.Longitude, -15);
  EXPECT_EQ(a.Altitude, 0);
  // The class keeps only its low byte: 258 - 256 = 2.
  EXPECT_EQ(a.ClassFlag, 2);
  EXPECT_EQ(a.Tag, -3);
  // The hexadecimal digits are in the order blue, green, red, so FF0000 is blue and not red.
  EXPECT_EQ(a.SymbolProps.FGColor, clBlue);
  EXPECT_EQ(a.SymbolProps.Kind, lmPlus);
  EXPECT_TRUE(a.SymbolProps.Transparent);
  EXPECT_EQ(a.Identifier, "0123456789abcde");
  // Each digit switches one style by its position: first bold, second italic, third underline.
  // "1010" is therefore bold and underline, and "01" further down is italic.
  EXPECT_EQ(a.Caption.FontStyles, (TFontStyles{fsBold, fsUnderline}));
  EXPECT_EQ(a.Caption.HAlignment, taRightJustify);
  // An alignment number out of range, here 7, falls back to no alignment.
  EXPECT_EQ(a.Caption.VAlignment, vaNoAlignment);
  EXPECT_EQ(a.Caption.Text, "a & b");
  EXPECT_EQ(a.Caption.FontName, "Serif");
  EXPECT_EQ(map->LandMarkData(2).SymbolProps.Kind, lmUserDef);
  EXPECT_EQ(map->LandMarkData(3).SymbolProps.Kind, lmUserDef);
  EXPECT_EQ(map->LandMarkData(3).Caption.FontStyles, TFontStyles{fsItalic});
  EXPECT_DOUBLE_EQ(map->LandMarkData(4).Time, EncodeDate(2021, 1, 15) + EncodeTime(12, 30, 45, 0));
  // The landmark without attributes does not take its gaps from the map's default landmark: its
  // sizes are 0, not 7 and 8, and its font name is empty.
  const TLandMark e = map->LandMarkData(5);
  EXPECT_EQ(e.SymbolProps.Kind, lmCross);
  EXPECT_EQ(e.SymbolProps.Size, 0);
  EXPECT_EQ(e.Caption.Size, 0);
  EXPECT_EQ(e.Caption.FontName, "");
  EXPECT_FALSE(e.Caption.Transparent);
  EXPECT_TRUE(e.Caption.FontStyles.Empty());
  EXPECT_EQ(e.Caption.HAlignment, taLeftJustify);
  EXPECT_EQ(map->LandMarkData(6).Latitude, 9);
}

TEST(GeoMapLandmarks, DateStamps) {
  TTempDir dir;
  auto map = NewMap();
  struct Case {
    const char* stamp;
    double time;
  };
  // Fourteen digits read as year, month, day, hours, minutes, seconds. With a literal "SS" at the
  // end the order is year, minutes, day, hours, month: 2021 30 15 12 06 is 15 June 2021, 12:30.
  const std::vector<Case> cases = {
      {"20210115123045", EncodeDate(2021, 1, 15) + EncodeTime(12, 30, 45, 0)},
      // the pattern's own reading: minutes after the year, the month after the hours, "SS"
      {"202130151206SS", EncodeDate(2021, 6, 15) + EncodeTime(12, 30, 0, 0)},
      {"202101011230SS", 0},  // reads month 30: no possible time
      {"20211315123045", 0},  // month 13
      {"20210229000000", 0},
      {"2021011512304", 0},
      {"", 0},
      {"garbage", 0},
  };
  for (const Case& c : cases) {
    const std::string f = WriteFile(dir, std::string("<landmark date=\"") + c.stamp + "\"/>\r\n");
    // A stamp that cannot be read does not fail the load; the landmark is still there, with time
    // 0.
    ASSERT_TRUE(map->LoadLandMarks(f, "")) << c.stamp;
    EXPECT_DOUBLE_EQ(map->LandMarkData(1).Time, c.time) << c.stamp;
  }
}

// Every field, every kind and both ends of the ranges read back as written.
TEST(GeoMapLandmarks, FileRoundTrip) {
  TTempDir dir;
  auto map = NewMap();
  for (int k = 0; k <= 9; ++k) {
    TLandMark l;
    l.Latitude = -33.868820 + k * 0.1;
    l.Longitude = 151.209296 - k / 3.0;
    l.Altitude = 1e-7 * k - 5;
    // The largest value is 9 * 28 = 252, which still fits the byte.
    l.ClassFlag = static_cast<uint8_t>(k * 28);
    l.Tag = k == 0 ? INT32_MIN : k == 1 ? INT32_MAX : -k;
    l.SymbolProps = {static_cast<TLandMarkElement>(k), k + 2, 0x123456u * k, clSilver, k % 2 == 1, 45 * k - 90,
                     k * 4};
    TLMTextProperties& c = l.Caption;
    // These characters have a meaning of their own in XML, so they come back only if the writer
    // escapes them and the reader undoes it.
    c.Text = k == 3 ? std::string("<\"quoted\" & 'apostrophes'>") : "Caption " + std::to_string(k);
    c.Size = 6 + k;
    c.FontName = k % 2 ? "DejaVu Serif" : "MS Sans Serif";
    // The values 0 to 9 set each of the four lowest style bits at least once.
    c.FontStyles = TFontStyles::FromBits(static_cast<uint64_t>(k % 16));
    c.FGColor = clWindowText;  // a system colour keeps its top byte
    c.BGColor = 0xABCDEF;
    c.Transparent = k % 2 == 0;
    c.dx = -k;
    c.dy = k;
    c.Direction = 30 * k;
    c.HAlignment = static_cast<TAlignment>(k % 3);
    c.VAlignment = static_cast<TVerticalAlignment>((k + 1) % 3);
    l.Identifier = "id \xC3\xA4 " + std::to_string(k);
    // Month and day come from k, so k = 0 would be no valid date and gets time 0 instead. k = 9
    // gives 18 September 2030, 09:18:27.
    l.Time = k == 0 ? 0 : EncodeDate(1850 + 20 * k, k, 2 * k) + EncodeTime(k, 2 * k, 3 * k, 0);
    map->OnLandMarkAction = nullptr;
    // SetLandMarkData ignores numbers that do not exist, so a landmark is added first and then
    // overwritten as number k + 1.
    map->AddLandMark(0, 0, 0);
    map->SetLandMarkData(k + 1, l);
  }
  map->SaveLandmarks(dir.Path("round.xml"), "Sydney & more");
  auto back = NewMap();
  ASSERT_TRUE(back->LoadLandMarks(dir.Path("round.xml"), "sydney & MORE"));
  ASSERT_EQ(back->NumLandMarks(), 10);
  for (int32_t k = 1; k <= 10; ++k) {
    const TLandMark a = map->LandMarkData(k), b = back->LandMarkData(k);
    // Compared exactly, so the file must carry enough digits for values such as k / 3.0, which
    // have no short decimal form. Only the time below is compared with a tolerance.
    EXPECT_EQ(a.Latitude, b.Latitude);
    EXPECT_EQ(a.Longitude, b.Longitude);
    EXPECT_EQ(a.Altitude, b.Altitude);
    EXPECT_EQ(a.ClassFlag, b.ClassFlag);
    EXPECT_EQ(a.Tag, b.Tag);
    EXPECT_EQ(a.SymbolProps.Kind, b.SymbolProps.Kind) << k;
    EXPECT_EQ(a.SymbolProps.Size, b.SymbolProps.Size);
    EXPECT_EQ(a.SymbolProps.FGColor, b.SymbolProps.FGColor);
    EXPECT_EQ(a.SymbolProps.BGColor, b.SymbolProps.BGColor);
    EXPECT_EQ(a.SymbolProps.Transparent, b.SymbolProps.Transparent);
    EXPECT_EQ(a.SymbolProps.Direction, b.SymbolProps.Direction);
    EXPECT_EQ(a.SymbolProps.Length, b.SymbolProps.Length);
    EXPECT_EQ(a.Caption.Text, b.Caption.Text);
    EXPECT_EQ(a.Caption.Size, b.Caption.Size);
    EXPECT_EQ(a.Caption.FontName, b.Caption.FontName);
    EXPECT_EQ(a.Caption.FontStyles, b.Caption.FontStyles);
    EXPECT_EQ(a.Caption.FGColor, b.Caption.FGColor);
    EXPECT_EQ(a.Caption.BGColor, b.Caption.BGColor);
    EXPECT_EQ(a.Caption.Transparent, b.Caption.Transparent);
    EXPECT_EQ(a.Caption.dx, b.Caption.dx);
    EXPECT_EQ(a.Caption.dy, b.Caption.dy);
    EXPECT_EQ(a.Caption.Direction, b.Caption.Direction);
    EXPECT_EQ(a.Caption.HAlignment, b.Caption.HAlignment);
    EXPECT_EQ(a.Caption.VAlignment, b.Caption.VAlignment);
    EXPECT_EQ(a.Identifier, b.Identifier);
    EXPECT_DOUBLE_EQ(a.Time, b.Time) << k;
  }
  // Several sets in one file: the id chooses.
  TTextFile f(dir.Path("two.xml"));
  f.Rewrite();
  map->WriteLandMarksToOpenXMLFile(f, true, "first");
  // With one landmark fewer, the count after loading tells which set was read: 10 for the first, 9
  // for the second.
  back->RemoveLandMark(1);
  back->WriteLandMarksToOpenXMLFile(f, false, "second");
  f.Close();
  ASSERT_TRUE(back->LoadLandMarks(dir.Path("two.xml"), "second"));
  EXPECT_EQ(back->NumLandMarks(), 9);
  // Without an id the first set; the second root element is an element of
  // the table whose content (its landmarks) is passed over.
  ASSERT_TRUE(back->LoadLandMarks(dir.Path("two.xml"), ""));
  // Not 19: the landmarks of the second set must not be added to those of the first.
  EXPECT_EQ(back->NumLandMarks(), 10);
  // Ids with line breaks, tabs and blanks at the ends find their set again.
  for (const std::string id : {"two\r\nlines", "tab\there", " Sydney ", "&#10;"}) {
    // The last id is the literal text "&#10;", which must not come back as a line break. The one
    // with an added "x" must fail, so a matching beginning is not enough.
    map->SaveLandmarks(dir.Path("id.xml"), id);
    EXPECT_TRUE(back->LoadLandMarks(dir.Path("id.xml"), id)) << id;
    EXPECT_FALSE(back->LoadLandMarks(dir.Path("id.xml"), id + "x")) << id;
  }
}

// Files of any content read without a crash, and a file that cannot be read
// to its end leaves the landmarks.
TEST(GeoMapLandmarks, DamagedFiles) {
  TTempDir dir;
  auto map = NewMap();
  AddNumbered(*map, 3);
  // None of these bodies closes the root element. They hold tags cut short, missing quotes,
  // numbers too large for 32 bits and an overlong caption. The last one needs its explicit length
  // because it starts with a zero byte, and its 9 bytes end inside the tag name.
  const std::vector<std::string> bodies = {
      "",
      "<landmark",
      "<landmark lat=\"1",
      "<landmark lat=\"1\" long=\"2\"\r\n",
      "<landmark lat=1 long= />",
      "<landmark lat=\"1\" lat=\"2\" \"x\" />",
      std::string(100000, '<'),
      "<landmark size=\"99999999999999\" capsize=\"2147483648\" class=\"-1\" />",
      std::string("<landmark captext=\"") + std::string(1000, 'x') + "\" />",
      std::string("\0\xff\x01<landmark/>", 9),
  };
  for (const std::string& b : bodies) {
    const std::string f = WriteFile(dir, b);
    // The root line is intact in each file, so the load counts as successful whatever follows it.
    // The message shows 40 characters at most, as one body is 100000 long.
    EXPECT_TRUE(map->LoadLandMarks(f, "")) << b.substr(0, 40);
    for (int32_t k = 1; k <= map->NumLandMarks(); ++k)
      EXPECT_LE(map->LandMarkData(k).Caption.Text.size(), 80u);
    // Whatever was read from the damaged text must also be fit to draw.
    map->Paint();
  }
}
