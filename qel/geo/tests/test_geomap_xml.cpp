// The calibration XML file: the exact text of the writers (the committed
// files are read by Python's xml.etree, tests/data/check_geomap_xml.py), round
// trips with hostile captions, the readers' rules, and cut or overfull files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "qel/geo/Qel_geomap.h"
#include "qel/geo/tests/GeoMapSupport.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;
using geotest::BmpHeaderOnly;
using geotest::MapOfSize;
using geotest::Pt;

namespace {

const std::string Hostile = " Alps \"north\" <1:50'000> & &amp; &#10; \r\nline two\t é ";

// A parabolic map of two parallels and two meridians, zone 32 south on GRS 80.
std::unique_ptr<TGeoMap> ParabolicMap() {
  auto map = MapOfSize(400, 300, cmParabolicIp);
  for (int32_t x : {0, 200, 400}) {
    map->AddCalibPoint(gtlParallel, 47.5, x, 50 + x / 100);
    map->AddCalibPoint(gtlParallel, 46.25, x, 250 - x / 100);
  }
  for (int32_t y : {0, 150, 300}) {
    map->AddCalibPoint(gtlMeridian, 11, 30, y);
    map->AddCalibPoint(gtlMeridian, 12.125, 370 + y / 100, y);
  }
  map->SetUTMZone(32);
  map->SetUTMHemisphere(hemiSouth);
  TCalibData d = map->CalibData();
  d.Ellipsoid = gelGRS80;
  map->SetCalibData(d);
  map->SetCaption(Hostile);
  return map;
}

std::unique_ptr<TGeoMap> PointMap() {
  auto map = MapOfSize(400, 300, cmEquiRect);
  map->AddCalibPoint(47.5, 11.0, 0, 0);
  map->AddCalibPoint(46.25, 11.0, 0, 300);
  map->AddCalibPoint(47.5, 12.125, 400, 0);
  map->SetCaption("Tyrol");
  return map;
}

std::string FileText(TGeoMap& map, const TTempDir& dir, std::string_view id) {
  map.SaveCalDataAsXML(dir.Path("cal.xml"), id);
  return dir.Read("cal.xml");
}

std::string StreamText(TGeoMap& map, std::string_view id) {
  TStringStream s;
  map.SaveCalDataAsXML(s, id);
  return s.DataString();
}

std::string Golden(const std::string& name) {
  std::ifstream f(std::string(QEL_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

bool LoadText(TGeoMap& map, const std::string& text, std::string_view id) {
  TStringStream s(text);
  return map.LoadCalDataFromXML(&s, id);
}

// What a reader may change: the whole calibration as its file text.
std::string State(TGeoMap& map) {
  TStringStream s;
  map.SaveCalDataAsXML(s, "x");
  bool v;
  return s.DataString() + std::to_string(map.CalcLatitude(10, 10, v)) + std::to_string(map.CalibModel());
}

// Everything a calibration reader may change, read without writing anything
// (the writers bring corners and map name up to date first).
std::string Snapshot(const TGeoMap& map) {
  const TCalibData& d = map.CalibData();
  std::ostringstream o;
  o.precision(17);
  o << d.MapFName << '|' << d.Caption << '|' << int(map.CalibModel()) << '|' << d.Resolution << '|' << d.UTMZone
    << d.UTMSouth << int(d.Ellipsoid) << '|' << map.MapImgFile() << ' ' << map.MapImgWidth() << 'x'
    << map.MapImgHeight() << ' ' << map.MapBitmap().Width() << 'x' << map.MapBitmap().Height() << '|';
  for (const TCoords& c : d.Corners) o << c.Latit << ',' << c.Longit << ' ';
  o << '|' << d.NumCalLines << ':';
  for (int32_t i = 0; i < std::clamp(d.NumCalLines, 0, MaxCalLines); ++i) {
    const TCalibLine& l = d.CalLines[static_cast<size_t>(i)];
    o << int(l.LineType) << l.LineValue << '/' << l.NumPoints << ' ';
  }
  o << '|' << d.NumCalQuads << ':';
  for (int32_t i = 0; i < std::clamp(d.NumCalQuads, 0, MaxCalQuads); ++i) {
    const TCalQuad& q = d.CalQuads[static_cast<size_t>(i)];
    o << q.Latitude << ',' << q.Longitude << ',' << q.MapX << ',' << q.MapY << ' ';
  }
  bool v1 = false, v2 = false;
  o << '|' << map.CalcLatitude(123, 45, v1) << v1 << ' ' << map.CalcLongitude(123, 45, v2) << v2;
  int32_t x = -7, y = -7;
  const bool ok = map.CalcPixelCoords(47.0, 11.5, x, y);
  o << ' ' << ok << ' ' << x << ',' << y;
  return o.str();
}

template <class Fn>
std::string ErrorOf(const Fn& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(none)";
}

}  // namespace

// The writers' text, character for character; tests/data/check_geomap_xml.py
// reads the same files with xml.etree.
TEST(GeoMapXml, WritersText) {
  TTempDir dir;
  auto par = ParabolicMap();
  EXPECT_EQ(FileText(*par, dir, "Map<1>"), Golden("geomap_parabolic.xml"));
  auto pts = PointMap();
  EXPECT_EQ(StreamText(*pts, "tyrol"), Golden("geomap_points_stream.xml"));
  // The open-file writer: the header only when asked; zone 0 or -1 writes
  // no zone, and no resolution when it is 0.
  TTextFile f(dir.Path("open.xml"));
  f.Rewrite();
  TCalibData d;
  d.UTMZone = -1;
  WriteRawCalDataToOpenXMLFile(f, false, "id", d, cmUndefined);
  f.Close();
  const std::string open = dir.Read("open.xml");
  EXPECT_EQ(open.rfind("\r\n<!-- TGeoMap Calibration / Qel Component Suite -->\r\n", 0), 0u);
  EXPECT_EQ(open.find("utmzone"), std::string::npos);
  EXPECT_EQ(open.find("resolution"), std::string::npos);
  EXPECT_EQ(open.find("calquads"), std::string::npos);
  EXPECT_NE(open.find("<ellipsoid>gelWGS84</ellipsoid>"), std::string::npos);
  EXPECT_NE(open.find("model=\"undefined\""), std::string::npos);
}

TEST(GeoMapXml, RoundTrips) {
  TTempDir dir;
  auto par = ParabolicMap();
  par->SaveCalDataAsXML(dir.Path("Par.xml"), "Map<1>");
  auto back = MapOfSize(10, 10, cmBiquadraticPn);
  ASSERT_TRUE(back->LoadCalDataFromXML(dir.Path("Par.xml"), "MAP<1>"));
  const TCalibData &a = par->CalibData(), &b = back->CalibData();
  EXPECT_EQ(back->CalibModel(), cmParabolicIp);
  EXPECT_EQ(b.Caption, Hostile);
  EXPECT_EQ(b.MapFName, "$unknown$");
  EXPECT_EQ(b.NumCalLines, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(b.CalLines[i].LineType, a.CalLines[i].LineType);
    EXPECT_EQ(b.CalLines[i].LineValue, a.CalLines[i].LineValue);
    ASSERT_EQ(b.CalLines[i].NumPoints, 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b.CalLines[i].CalPoints[k], a.CalLines[i].CalPoints[k]);
  }
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(b.Corners[c].Latit, a.Corners[c].Latit, 5e-6);
    EXPECT_NEAR(b.Corners[c].Longit, a.Corners[c].Longit, 5e-6);
  }
  EXPECT_NEAR(b.Resolution, a.Resolution, 5e-4);
  EXPECT_EQ(b.UTMZone, 32);
  EXPECT_TRUE(b.UTMSouth);
  EXPECT_EQ(b.Ellipsoid, gelGRS80);
  bool v;
  EXPECT_DOUBLE_EQ(back->CalcLatitude(123, 45, v), par->CalcLatitude(123, 45, v));

  // Control characters that XML has no place for come back too.
  par->SetCaption(std::string("a\x01\x1f\x7f", 4) + "\"");
  auto ctl = MapOfSize(0, 0);
  LoadText(*ctl, StreamText(*par, "c"), "c");
  EXPECT_EQ(ctl->Caption(), par->Caption());

  // ParseCalibData keeps the lines too.
  TCalibData rec;
  TCalibModel model = cmUndefined;
  ASSERT_TRUE(ParseCalibData(dir.Path("Par.xml"), "", rec, model));
  EXPECT_EQ(model, cmParabolicIp);
  EXPECT_EQ(rec.Caption, Hostile);
  EXPECT_EQ(rec.NumCalLines, 4);

  // A point model: the result is false (no graticule), the model loads; the
  // stream form leaves zone and ellipsoid as cleared.
  auto pts = PointMap();
  pts->SetUTMZone(12);
  const std::string text = StreamText(*pts, "tyrol");
  auto p2 = MapOfSize(10, 10);
  EXPECT_FALSE(LoadText(*p2, text, ""));
  EXPECT_EQ(p2->CalibModel(), cmEquiRect);
  EXPECT_EQ(p2->CalibData().NumCalQuads, 3);
  EXPECT_EQ(p2->UTMZone(), -1);
  EXPECT_EQ(p2->Caption(), "Tyrol");
  EXPECT_NEAR(p2->CalcLongitude(200, 150, v), 11.5625, 1e-9);
}

TEST(GeoMapXml, MapNameComesBackLowerCase) {
  TTempDir dir;
  TBitmap(40, 30).SaveToFile(dir.Path("Alps.BMP"));
  auto map = MapOfSize(0, 0, cmEquiRect);
  map->SetMapImgName(dir.Path("Alps.BMP"));
  ASSERT_EQ(map->MapImgWidth(), 40);
  map->AddCalibPoint(1.0, 2.0, 3, 4);
  map->SaveCalDataAsXML(dir.Path("alps.xml"), "");
  auto back = MapOfSize(0, 0);
  EXPECT_FALSE(back->LoadCalDataFromXML(dir.Path("alps.xml"), ""));
  EXPECT_EQ(back->CalibData().MapFName, LowerCase(dir.Path("Alps.BMP")));
  // The lower-case name still finds the image: names differ only in case.
  EXPECT_EQ(back->MapImgFile(), LowerCase(dir.Path("Alps.BMP")));
  EXPECT_EQ(back->MapImgWidth(), 40);
}

TEST(GeoMapXml, ReaderRules) {
  const std::string head = "<?xml version=\"1.0\"?>\r\n";
  const auto root = [](const std::string& id, const std::string& model, const std::string& caption) {
    return "<geomap sig=\"Qelvantor\" vers=\"1.0\" id=\"" + id + "\" model=\"" + model + "\" map=\"M.JPG\" caption=\"" +
           caption + "\">\r\n";
  };
  const std::string body =
      "<!-- a comment -->\r\n<calline type=\"Parallel\" value=\"47,5\" npoints=\"2\">\r\n[1,2] [3,4] \r\n</calline>\r\n"
      "<corners>\r\n[1.5,2.5] [3,4] [5,6] [7e1,8] \r\n</corners>\r\n<resolution>12,5</resolution>\r\n"
      "<utmzone>60</utmzone>\r\n<utmsouth>true</utmsouth>\r\n<ellipsoid>gelKrass40</ellipsoid>\r\n</geomap>\r\n";
  // Ids: the first root line whose id matches, case ignored; an earlier root
  // line of another id still sets model, map and caption.
  const std::string two = head + root("other", "conicconformal", "First") + "</geomap>\r\n" +
                          root(" Wanted ", "equirect", "Second") + body;
  auto map = MapOfSize(10, 10);
  EXPECT_FALSE(LoadText(*map, two, "wanted"));  // no graticule
  EXPECT_EQ(map->CalibModel(), cmEquiRect);
  EXPECT_EQ(map->Caption(), "Second");
  EXPECT_EQ(map->CalibData().MapFName, "m.jpg");
  EXPECT_EQ(map->CalibData().NumCalLines, 0);  // two points: dropped
  EXPECT_EQ(map->CalibData().Corners[gcoBottomRight].Latit, 5);
  EXPECT_EQ(map->CalibData().Corners[gcoTopRight].Latit, 70);
  EXPECT_EQ(map->CalibData().Resolution, 12.5);
  EXPECT_EQ(map->UTMZone(), 60);
  EXPECT_TRUE(map->CalibData().UTMSouth);
  EXPECT_EQ(map->CalibData().Ellipsoid, gelKrass40);
  auto none = MapOfSize(10, 10);
  EXPECT_FALSE(LoadText(*none, two, "missing"));
  EXPECT_EQ(none->CalibModel(), cmEquiRect);
  EXPECT_EQ(none->Caption(), "Second");
  auto any = MapOfSize(10, 10);
  LoadText(*any, two, "");
  EXPECT_EQ(any->Caption(), "First");
  EXPECT_EQ(any->CalibModel(), cmConicConformal);

  // ParseCalibData keeps short lines, defaults to the biquadratic model and
  // keeps the caller's fields that the file does not name.
  TStringStream s(head + "<geomap sig=\"qelvantor\" id=\"x\">\r\n" + body.substr(body.find("<calline")));
  TCalibData rec;
  rec.NumCalQuads = 7;
  TCalibModel model = cmUndefined;
  ASSERT_TRUE(ParseCalibData(&s, "", rec, model));
  EXPECT_EQ(model, cmBiquadraticPn);
  ASSERT_EQ(rec.NumCalLines, 1);
  EXPECT_EQ(rec.CalLines[0].LineValue, 47.5);
  EXPECT_EQ(rec.CalLines[0].LineType, gtlParallel);
  EXPECT_EQ(rec.CalLines[0].CalPoints[1], Pt(3, 4));
  EXPECT_EQ(rec.NumCalQuads, 7);
  EXPECT_FALSE(ParseCalibData(nullptr, "", rec, model));
  EXPECT_FALSE(ParseCalibData("/nonexistent/x.xml", "", rec, model));

  // An element outside the table ends the reading; the rest is not read.
  auto cut = MapOfSize(10, 10);
  LoadText(*cut, head + root("a", "equirect", "c") + "<resolution>3</resolution>\r\n<foo>x</foo>\r\n"
                       "<utmzone>7</utmzone>\r\n</geomap>\r\n", "");
  EXPECT_EQ(cut->CalibData().Resolution, 3);
  EXPECT_EQ(cut->UTMZone(), -1);
}

TEST(GeoMapXml, FormatErrors) {
  const std::string root = "<geomap sig=\"Qelvantor\" id=\"a\" model=\"equirect\">\r\n";
  const std::string badType =
      root + "<calline type=\"equator\" value=\"0\" npoints=\"0\">\r\n</calline>\r\n</geomap>\r\n";
  const std::string badCount = root + "<calline type=\"meridian\" value=\"1\" npoints=\"3\">[1,2] [3,4]</calline>\r\n"
                                      "</geomap>\r\n";
  const std::string badQuads = root + "<calquads npoints=\"2\">[1.0,2.0,3,4]</calquads>\r\n</geomap>\r\n";
  auto map = PointMap();
  map->SetName("GeoMap1");
  const std::string before = State(*map);
  EXPECT_EQ(ErrorOf([&] { LoadText(*map, badType, ""); }),
            "Component \"GeoMap1\": invalid type of graticule line: type=\"equator\"");
  const std::string count = "specified number of calibration points and actual number does not match";
  EXPECT_EQ(ErrorOf([&] { LoadText(*map, badCount, ""); }), "Component \"GeoMap1\": " + count);
  EXPECT_EQ(ErrorOf([&] { LoadText(*map, badQuads, ""); }), "Component \"GeoMap1\": " + count);
  EXPECT_EQ(State(*map), before);
  TCalibData rec;
  rec.Caption = "kept";
  TCalibModel model = cmUTM;
  TStringStream s(badType);
  EXPECT_EQ(ErrorOf([&] { ParseCalibData(&s, "", rec, model); }),
            "ParseCalibData: invalid type of graticule line: type=\"equator\"");
  EXPECT_EQ(rec.Caption, "kept");
  EXPECT_EQ(model, cmUTM);
  TStringStream c(badCount);
  EXPECT_EQ(ErrorOf([&] { ParseCalibData(&c, "", rec, model); }), "ParseCalibData: " + count);
}

// Every prefix of a file: either it holds the whole calibration, or the
// reader says false (a cut element raises no format error) and the map is as
// it was.
TEST(GeoMapXml, CutFiles) {
  auto src = ParabolicMap();
  const std::string full = StreamText(*src, "id");
  const size_t end = full.find("</geomap>") + 9;
  // Without an image and painting, so that the loop stays quick.
  auto base = MapOfSize(0, 0, cmEquiRect);
  base->AddCalibPoint(47.5, 11.0, 0, 0);
  base->AddCalibPoint(46.25, 11.0, 0, 300);
  base->SetSuppressPaint(true);
  const std::string before = State(*base);
  auto reused = std::make_unique<TGeoMap>(nullptr);
  const auto fresh = [&]() -> TGeoMap* {
    reused->Assign(base.get());
    return reused.get();
  };
  const std::string after = [&] {
    TGeoMap* m = fresh();
    LoadText(*m, full, "");
    return State(*m);
  }();
  TTempDir dir;
  for (size_t n = 0; n <= full.size(); ++n) {
    const std::string text = full.substr(0, n);
    for (bool file : {false, true}) {
      // The file form (slower) at every 13th cut and near the end.
      if (file && n % 13 != 0 && n + 20 < full.size()) continue;
      TGeoMap* m = fresh();
      bool result = false;
      EXPECT_NO_THROW(result = file ? m->LoadCalDataFromXML(dir.Make("cut.xml", text), "") : LoadText(*m, text, ""))
          << n << " file " << file;
      EXPECT_EQ(result, n >= end) << n << " file " << file;
      EXPECT_EQ(State(*m), n >= end ? after : before) << n << " file " << file;
    }
  }
}

// More lines, points or calibration points than a calibration holds: false
// and nothing read.
TEST(GeoMapXml, Capacities) {
  const std::string root = "<geomap sig=\"Qelvantor\" id=\"a\" model=\"equirect\">\r\n";
  std::string lines, quads, points;
  for (int i = 0; i < 26; ++i)
    lines += "<calline type=\"meridian\" value=\"" + std::to_string(i) +
             "\" npoints=\"3\">[1,2] [3,4] [5,6]</calline>\r\n";
  for (int i = 0; i < 201; ++i) quads += "[1.0,2.0," + std::to_string(i) + ",4] ";
  for (int i = 0; i < 11; ++i) points += "[1," + std::to_string(i) + "] ";
  const std::string files[] = {
      root + lines + "</geomap>\r\n",
      root + "<calquads npoints=\"201\">" + quads + "</calquads>\r\n</geomap>\r\n",
      root + "<calline type=\"meridian\" value=\"1\" npoints=\"11\">" + points + "</calline>\r\n</geomap>\r\n"};
  for (const std::string& text : files) {
    auto map = PointMap();
    const std::string before = State(*map);
    EXPECT_FALSE(LoadText(*map, text, ""));
    EXPECT_EQ(State(*map), before);
    TCalibData rec;
    TCalibModel model = cmUndefined;
    TStringStream s(text);
    EXPECT_FALSE(ParseCalibData(&s, "", rec, model));
    EXPECT_EQ(rec.NumCalLines, 0);
    EXPECT_EQ(model, cmUndefined);
  }
  // 25 lines and 200 points are fine.
  auto map = MapOfSize(10, 10);
  LoadText(*map, root + lines.substr(0, lines.rfind("<calline")) + "</geomap>\r\n", "");
  EXPECT_EQ(map->CalibData().NumCalLines, 25);
}

TEST(GeoMapXml, CalibDataFile) {
  TTempDir dir;
  auto src = PointMap();
  src->SaveCalDataAsXML(dir.Path("t.xml"), "whatever");
  auto map = MapOfSize(100, 100);
  map->SetCalibDataFile(dir.Path("t.xml"));
  EXPECT_EQ(map->CalibDataFile(), dir.Path("t.xml"));
  EXPECT_EQ(map->CalibModel(), cmEquiRect);
  map->SetCalibDataFile(dir.Path("missing.xml"));
  EXPECT_EQ(map->CalibDataFile(), dir.Path("t.xml"));
  EXPECT_EQ(map->MapImgFile(), "");
  EXPECT_EQ(map->MapImgWidth(), 0);
}

// A calibration whose map image cannot be loaded (not a JPEG, a BMP beyond
// the pixel limit) raises the image's error, and the map keeps all of its
// calibration and its image, through every reader of the control.
TEST(GeoMapXml, ImageThatCannotLoadLeavesCalibration) {
  TTempDir dir;
  const std::string images[] = {dir.Make("bad.jpg", "no picture at all"),
                                dir.Make("big.bmp", BmpHeaderOnly(2000, 2000))};
  for (const std::string& image : images) {
    TCalibData d;
    d.MapFName = image;
    d.Caption = "New";
    d.NumCalQuads = 3;
    d.CalQuads[0] = {10.0, 20.0, 0, 0};
    d.CalQuads[1] = {0.0, 20.0, 0, 100};
    d.CalQuads[2] = {10.0, 30.0, 100, 0};
    d.Resolution = 9;
    TTextFile f(dir.Path("new.xml"));
    f.Rewrite();
    WriteRawCalDataToOpenXMLFile(f, true, "n", d, cmBiquadraticPn);
    f.Close();
    const std::string text = dir.Read("new.xml");
    for (int form = 0; form < 4; ++form) {
      auto map = PointMap();
      const std::string before = Snapshot(*map);
      if (form == 3) {
        // The property names the file only once it is loaded.
        EXPECT_ANY_THROW(map->SetCalibDataFile(dir.Path("new.xml"))) << image;
        EXPECT_EQ(map->CalibDataFile(), "") << image;
      } else if (form == 0) {
        EXPECT_ANY_THROW(map->LoadCalDataFromXML(dir.Path("new.xml"), "")) << image;
      } else if (form == 1) {
        EXPECT_ANY_THROW(LoadText(*map, text, "n")) << image;
      } else {
        TTextFile in(dir.Path("new.xml"));
        in.Reset();
        EXPECT_ANY_THROW(map->ReadCalDataFromOpenXMLFile(in, "N")) << image;
      }
      EXPECT_EQ(Snapshot(*map), before) << image << " form " << form;
    }
  }
}

// Every root attribute is read from its own name="value" pair: values that
// end with the name of a later attribute, or hold blanks, quotes and
// brackets, read back as written, through both readers.
TEST(GeoMapXml, RootAttributesReadFromTheirOwnPairs) {
  struct TCase {
    std::string id, map, caption;
  } cases[] = {
      {"a", "x caption=", "Real"},
      {"b model=", "m.jpg", "c"},
      {"c map=", "m.jpg", "d"},
      {"d caption=", "m.jpg", "e"},
      {"e", "x model=", "f model="},
      {"f", "y map=", " g caption=\"x\" "},
      {" World ", " z id= ", "id=\"q\" map=\"r\""},
      {"h sig=\"qelvantor\" id=", "<map>", "> caption="},
  };
  TTempDir dir;
  for (const TCase& c : cases) {
    for (TCalibModel model : {cmEquiRect, cmParabolicIp, cmUTM}) {
      TCalibData d;
      d.MapFName = c.map;
      d.Caption = c.caption;
      TTextFile f(dir.Path("c.xml"));
      f.Rewrite();
      WriteRawCalDataToOpenXMLFile(f, true, c.id, d, model);
      f.Close();
      TCalibData rec;
      TCalibModel got = cmUndefined;
      ASSERT_TRUE(ParseCalibData(dir.Path("c.xml"), c.id, rec, got)) << c.id;
      EXPECT_EQ(got, model) << c.id;
      EXPECT_EQ(rec.MapFName, LowerCase(c.map)) << c.id;
      EXPECT_EQ(rec.Caption, c.caption) << c.id;
      auto map = MapOfSize(10, 10);
      map->LoadCalDataFromXML(dir.Path("c.xml"), c.id);
      EXPECT_EQ(map->CalibModel(), model) << c.id;
      EXPECT_EQ(map->CalibData().MapFName, LowerCase(c.map)) << c.id;
      EXPECT_EQ(map->Caption(), c.caption) << c.id;
      // Another id finds nothing.
      EXPECT_FALSE(ParseCalibData(dir.Path("c.xml"), c.id + "x", rec, got)) << c.id;
    }
  }
}
