// The atlas: a new atlas, the registry, selection, zooming between maps, the
// outlines of the other maps and the mouse in both modes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "qel/geo/Qel_geoatlas.h"
#include "qel/geo/detail/Resources.h"
#include "qel/geo/tests/GeoMapSupport.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;
using geotest::Pt;

namespace {

std::string Num(double v) { return std::to_string(v); }

// An equirectangular map of W x H pixels from (LatLo, LonLo) to (LatHi,
// LonHi) with its image Name.bmp beside the calibration file Name.xml.
std::string MapFile(const TTempDir& Dir, const std::string& Name, const std::string& Caption, double LatLo,
                    double LonLo, double LatHi, double LonHi, double Res, int32_t W = 200, int32_t H = 200) {
  TBitmap img(W, H);
  img.Canvas().Brush().SetColor(0xE0E0E0);
  img.Canvas().FillRect(TRect(0, 0, W, H));
  img.SaveToFile(Dir.Path(Name + ".bmp"));
  const std::string tl = Num(LatHi) + "," + Num(LonLo), bl = Num(LatLo) + "," + Num(LonLo);
  const std::string br = Num(LatLo) + "," + Num(LonHi), tr = Num(LatHi) + "," + Num(LonHi);
  std::ofstream(Dir.Path(Name + ".xml"), std::ios::binary)
      << "<?xml version=\"1.0\"?>\r\n"
      << "<geomap sig=\"Qelvantor\" vers=\"1.0\" id=\"x\" model=\"equirect\" map=\"" << Name << ".bmp\" caption=\""
      << Caption << "\">\r\n"
      << "<corners>\r\n[" << tl << "] [" << bl << "] [" << br << "] [" << tr << "]\r\n</corners>\r\n"
      << "<resolution>" << Res << "</resolution>\r\n"
      << "<calquads npoints=\"3\">\r\n[" << tl << ",0,0] [" << bl << ",0," << H << "] [" << tr << "," << W
      << ",0]\r\n</calquads>\r\n</geomap>\r\n";
  return Dir.Path(Name + ".xml");
}

// Three maps around (45, 10) at 100, 50 and 45 m a pixel, and one far away.
struct TAtlasFixture {
  TTempDir Dir;
  std::unique_ptr<TGeoAtlas> Atlas = std::make_unique<TGeoAtlas>(nullptr);
  TAtlasFixture() {
    EXPECT_TRUE(Atlas->RegisterMap(MapFile(Dir, "world", "World", -10, -20, 60, 50, 100, 700, 700)));
    EXPECT_TRUE(Atlas->RegisterMap(MapFile(Dir, "mid", "", 40, 5, 50, 15, 50)));
    EXPECT_TRUE(Atlas->RegisterMap(MapFile(Dir, "fine", "Fine", 44, 9, 46, 11, 45)));
    EXPECT_TRUE(Atlas->RegisterMap(MapFile(Dir, "far", "Far", 0, 100, 5, 105, 10)));
  }
  std::string Shown() const { return Atlas->CurrentMap()->MapImgFile(); }
  // The control pixel of a position on the map shown.
  TPoint At(double Lat, double Lon) const {
    int32_t x = 0, y = 0;
    EXPECT_TRUE(Atlas->CurrentMap()->CalcPixelCoords(Lat, Lon, x, y));
    return Atlas->CurrentMap()->MapImageToControl({x, y});
  }
  // The map shown fills the control: centred in a direction where it is
  // smaller than the control, else reaching both edges.
  void ExpectFilled(const std::string& What) const {
    const TGeoMap& m = *Atlas->CurrentMap();
    const TPoint a = m.MapImageToControl({0, 0}), b = m.MapImageToControl({m.MapImgWidth(), m.MapImgHeight()});
    const int32_t before[2] = {a.X, a.Y}, after[2] = {m.Width() - b.X, m.Height() - b.Y};
    for (int k = 0; k < 2; ++k) {
      if (before[k] > 0 || after[k] > 0) {
        EXPECT_LE(std::abs(before[k] - after[k]), 1) << What << (k ? " above and below" : " beside");
      }
    }
  }
};

}  // namespace

TEST(GeoAtlas, NewAtlas) {
  TGeoAtlas a(nullptr);
  EXPECT_EQ(a.NumRegMaps(), 0);
  EXPECT_EQ(a.MapSelector()->Items().Count(), 0);
  EXPECT_TRUE(a.PointerButton()->Down());
  EXPECT_FALSE(a.ZoomButton()->Down());
  EXPECT_EQ(a.BoundsRect(), TRect(100, 50, 580, 370));
  EXPECT_EQ(a.CmdPanel()->Height(), 33);
  EXPECT_EQ(a.CurrentMap()->Top(), 33);
  EXPECT_EQ(a.CurrentMap()->Height(), 320 - 33);
  EXPECT_EQ(a.MapSelector()->Left(), 3 + 26 + 3 + 26 + 10);
  EXPECT_EQ(a.MapOutlineColor(), 0xFF0000u);
  EXPECT_TRUE(a.MapOutlineVisible());
  EXPECT_EQ(a.MinResDiff(), 10);
  EXPECT_EQ(a.Maps(1).MapFName, "");
  EXPECT_EQ(a.Maps(0).Resolution, 0);
  a.HandleNeeded();
  EXPECT_EQ(a.CurrentMap()->EmptyMsg(), "TGeoAtlas: Empty");
  EXPECT_EQ(Screen().Cursors(1000), LoadCursor(terra::HInstance(), "CURGEOZOOM"));
  EXPECT_EQ(Screen().Cursors(1001), LoadCursor(terra::HInstance(), "CURGEOHAND"));
  EXPECT_NE(Screen().Cursors(1000), Screen().Cursors(1001));
}

TEST(GeoAtlas, Registry) {
  TAtlasFixture f;
  TGeoAtlas& a = *f.Atlas;
  ASSERT_EQ(a.NumRegMaps(), 4);
  const TMapDefinition m = a.Maps(1);
  EXPECT_EQ(m.MapFName, LowerCase(f.Dir.Path("world.xml")));
  EXPECT_EQ(m.Caption, "World");
  EXPECT_EQ(m.Resolution, 100);
  EXPECT_EQ(m.Corners[gcoBottomRight].Latit, -10);
  EXPECT_EQ(m.Corners[gcoBottomRight].Longit, 50);
  // The selector shows captions, or the file name.
  ASSERT_EQ(a.MapSelector()->Items().Count(), 4);
  EXPECT_EQ(a.MapSelector()->Items()[0], "World");
  EXPECT_EQ(a.MapSelector()->Items()[1], LowerCase(f.Dir.Path("mid.xml")));
  // Again, with other letter case: the entry is updated in place.
  MapFile(f.Dir, "mid", "Middle", 40, 5, 50, 15, 55);
  EXPECT_TRUE(a.RegisterMap(f.Dir.Path("MID.XML")));
  EXPECT_EQ(a.NumRegMaps(), 4);
  EXPECT_EQ(a.Maps(2).Resolution, 55);
  EXPECT_EQ(a.MapSelector()->Items()[1], "Middle");
  // Files without a root element, or none at all.
  std::ofstream(f.Dir.Path("none.xml")) << "<geomap>\n";
  EXPECT_FALSE(a.RegisterMap(f.Dir.Path("none.xml")));
  EXPECT_FALSE(a.RegisterMap(f.Dir.Path("missing.xml")));
  EXPECT_EQ(a.NumRegMaps(), 4);
  // 200 maps at most.
  const std::string more = MapFile(f.Dir, "more", "", 0, 0, 1, 1, 1, 10, 10);
  for (int32_t k = 5; k <= 200; ++k) {
    const std::string name = f.Dir.Path("m" + std::to_string(k) + ".xml");
    std::filesystem::copy_file(more, name);
    ASSERT_TRUE(a.RegisterMap(name));
  }
  std::filesystem::copy_file(more, f.Dir.Path("m201.xml"));
  EXPECT_FALSE(a.RegisterMap(f.Dir.Path("m201.xml")));
  EXPECT_TRUE(a.RegisterMap(f.Dir.Path("m200.xml")));  // known: updated
  EXPECT_EQ(a.NumRegMaps(), 200);
  EXPECT_EQ(a.Maps(201).MapFName, "");
}

TEST(GeoAtlas, SelectingAndUnregistering) {
  TAtlasFixture f;
  TGeoAtlas& a = *f.Atlas;
  int32_t changes = 0;
  a.OnCBoxMapsChange = [&](TObject*) { ++changes; };
  EXPECT_FALSE(a.SelectMap(0));
  EXPECT_FALSE(a.SelectMap(5));
  // A map calibrated by points counts as loaded, and the selector shows it;
  // its image is found beside its calibration file.
  ASSERT_TRUE(a.SelectMap(2));
  EXPECT_EQ(a.MapSelector()->ItemIndex(), 1);
  EXPECT_EQ(a.CurrentMapIndex(), 2);
  EXPECT_EQ(a.CurrentMap()->MapImgWidth(), 200);
  EXPECT_EQ(a.CurrentMap()->CalibData().Resolution, 50);
  EXPECT_EQ(changes, 0);
  // The user's choice in the selector loads that map, then tells.
  Application().PostKey(a.MapSelector(), VK_DOWN, {}, 0);
  Application().ProcessMessages();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(a.MapSelector()->ItemIndex(), 2);
  EXPECT_EQ(a.CurrentMapIndex(), 3);
  EXPECT_EQ(a.CurrentMap()->CalibData().Resolution, 45);
  ASSERT_TRUE(a.SelectMap(2));
  // Removing a map below the loaded one keeps the loaded one's images found.
  a.UnregisterMap(1);
  EXPECT_EQ(a.NumRegMaps(), 3);
  EXPECT_EQ(a.CurrentMapIndex(), 1);
  EXPECT_EQ(a.MapSelector()->ItemIndex(), 0);
  ASSERT_TRUE(a.SelectMap(1));
  EXPECT_EQ(a.CurrentMap()->MapImgWidth(), 200);
  // Removing the map in the selector selects the one that moves into its place.
  a.UnregisterMap(1);
  EXPECT_EQ(a.NumRegMaps(), 2);
  EXPECT_EQ(a.Maps(1).Caption, "Fine");
  EXPECT_EQ(a.CurrentMapIndex(), 1);
  EXPECT_EQ(a.MapSelector()->ItemIndex(), 0);
  EXPECT_EQ(a.CurrentMap()->CalibData().Resolution, 45);
  // The last one: nothing is selected, the map keeps what it shows.
  ASSERT_TRUE(a.SelectMap(2));
  a.UnregisterMap(2);
  EXPECT_EQ(a.CurrentMapIndex(), 0);
  EXPECT_EQ(a.MapSelector()->ItemIndex(), -1);
  EXPECT_EQ(a.CurrentMap()->CalibData().Resolution, 10);
  a.UnregisterMap(0);
  a.UnregisterMap(2);
  EXPECT_EQ(a.NumRegMaps(), 1);
}

TEST(GeoAtlas, ZoomBetweenMaps) {
  TAtlasFixture f;
  TGeoAtlas& a = *f.Atlas;
  EXPECT_TRUE(a.RegisterMap(MapFile(f.Dir, "zero", "", 0, 0, 60, 60, 0)));  // no resolution
  struct TCase {
    bool in;
    double res;
    bool result;
    double shown;
  } cases[] = {
      {true, 100, true, 50},   // the coarsest more than 10 % finer
      {true, 50, false, 0},    // 45 is only 10 % finer
      {true, 55.6, true, 50},  // 10.07 % finer
      {true, 0, false, 0},     // no current resolution
      {false, 45, true, 50},   // the finest coarser one
      {false, 50, true, 100},
      {false, 100, false, 0},
  };
  for (const TCase& c : cases) {
    a.CurrentMap()->ClearCalibData();
    const bool r = c.in ? a.ZoomIn(45, 10, c.res) : a.ZoomOut(45, 10, c.res);
    EXPECT_EQ(r, c.result) << c.in << " " << c.res;
    if (r) {
      EXPECT_EQ(a.CurrentMap()->CalibData().Resolution, c.shown) << c.in << " " << c.res;
      const TPoint p = f.At(45, 10);  // brought into view
      EXPECT_TRUE(p.X >= 0 && p.Y >= 0 && p.X < a.CurrentMap()->Width() && p.Y < a.CurrentMap()->Height());
      f.ExpectFilled(std::to_string(c.in) + " " + std::to_string(c.res));
    } else {
      EXPECT_EQ(a.CurrentMap()->CalibData().Resolution, 0) << c.in << " " << c.res;
    }
  }
  EXPECT_FALSE(a.ZoomIn(20, 120, 100));  // outside every map
  a.SetMinResDiff(5);
  EXPECT_TRUE(a.ZoomIn(45, 10, 50));
  EXPECT_EQ(a.CurrentMap()->CalibData().Resolution, 45);
}

TEST(GeoAtlas, OutlinesAtAnyMagnification) {
  TAtlasFixture f;
  TGeoAtlas& a = *f.Atlas;
  TGeoMap& map = *a.CurrentMap();
  ASSERT_TRUE(a.SelectMap(2));  // 40..50 N, 5..15 E, 0.05 degrees a pixel
  map.SetSuppressPaint(true);
  map.SetMagnification(2);
  map.SetTopLeft({50, 40});
  map.SetSuppressPaint(false);
  // The fine map's top edge, 46 N from 9 to 11 E: image row 80, columns 80
  // to 120, control row (80 - 40) * 2.
  EXPECT_EQ(f.At(46, 10), Pt(100, 80));
  const TColor ground = map.Surface().GetPixel(5, 200);
  EXPECT_EQ(map.Surface().GetPixel(100, 80), 0xFF0000u);
  EXPECT_EQ(map.Surface().GetPixel(70, 40), ground);  // where image pixels minus the view would put it
  // Its left edge, 9 E, from 46 down to 44 N.
  EXPECT_EQ(map.Surface().GetPixel(60, 120), 0xFF0000u);
  // Not when hidden; the colour can change.
  a.SetMapOutlineColor(0x00FF00);
  EXPECT_EQ(map.Surface().GetPixel(100, 80), 0x00FF00u);
  a.SetMapOutlineVisible(false);
  EXPECT_EQ(map.Surface().GetPixel(100, 80), ground);
}

TEST(GeoAtlas, MouseInBothModes) {
  TAtlasFixture f;
  TGeoAtlas& a = *f.Atlas;
  TGeoMap& map = *a.CurrentMap();
  ASSERT_TRUE(a.SelectMap(1));
  int32_t clicks = 0, zoomClicks = 0, pointerClicks = 0, downs = 0;
  a.OnClick = [&](TObject*) { ++clicks; };
  a.OnZoomButClick = [&](TObject*) { ++zoomClicks; };
  a.OnPointerButClick = [&](TObject*) { ++pointerClicks; };
  a.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { ++downs; };
  a.ZoomButton()->SetDown(true);
  a.ZoomButton()->Click();
  EXPECT_FALSE(a.PointerButton()->Down());
  EXPECT_EQ(a.Cursor(), 1000);
  EXPECT_FALSE(map.AllowPan());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(zoomClicks, 1);
  // A left click zooms in, a right click out.
  const TPoint p = f.At(45, 10);
  ASSERT_TRUE(p.X >= 0 && p.Y >= 0 && p.X < map.Width() && p.Y < map.Height());
  Application().Dispatch(TMessage::MouseDown(&map, mbLeft, {}, p.X, p.Y));
  Application().Dispatch(TMessage::MouseUp(&map, mbLeft, {}, p.X, p.Y));
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(map.CalibData().Resolution, 50);
  const TPoint q = f.At(45, 10);
  Application().Dispatch(TMessage::MouseDown(&map, mbRight, {}, q.X, q.Y));
  Application().Dispatch(TMessage::MouseUp(&map, mbRight, {}, q.X, q.Y));
  EXPECT_EQ(map.CalibData().Resolution, 100);
  // Pointer mode: a drag pans the map.
  a.PointerButton()->SetDown(true);
  a.PointerButton()->Click();
  EXPECT_FALSE(a.ZoomButton()->Down());
  EXPECT_EQ(a.Cursor(), crHandPoint);
  EXPECT_TRUE(map.AllowPan());
  EXPECT_EQ(pointerClicks, 1);
  map.SetTopLeft({50, 50});
  Application().Dispatch(TMessage::MouseDown(&map, mbLeft, {}, 100, 100));
  Application().Dispatch(TMessage::MouseMove(&map, {ssLeft}, 100, 100));
  Application().Dispatch(TMessage::MouseMove(&map, {ssLeft}, 110, 100));
  Application().Dispatch(TMessage::MouseUp(&map, mbLeft, {}, 110, 100));
  EXPECT_EQ(map.TopLeft(), Pt(40, 50));
  EXPECT_EQ(map.CalibData().Resolution, 100);
}

// The outline of a map that reaches past the one shown ends at the shown
// map's image: the background beside and below the image stays clear.
TEST(GeoAtlas, OutlinesStayOnTheImage) {
  TAtlasFixture f;
  TGeoAtlas& a = *f.Atlas;
  // 44.5..45.5 N, 10.5..12 E: on the fine map (200 x 200 pixels, 100 a
  // degree) from column 150 to 300 and row 50 to 150.
  ASSERT_TRUE(a.RegisterMap(MapFile(f.Dir, "east", "East", 44.5, 10.5, 45.5, 12, 40)));
  ASSERT_TRUE(a.SelectMap(3));
  TGeoMap& map = *a.CurrentMap();
  ASSERT_EQ(map.MapImgWidth(), 200);
  for (double m : {1.0, 0.5, 1.3}) {
    map.SetMagnification(m);
    a.SetMapOutlineVisible(false);
    TBitmap plain;
    plain.Assign(&map.Surface());
    a.SetMapOutlineVisible(true);
    const TBitmap& drawn = map.Surface();
    const TColor ground = plain.GetPixel(map.Width() - 10, map.Height() - 10);
    ASSERT_NE(ground, 0xE0E0E0u);  // the image does not reach there
    int32_t outside = 0, inside = 0;
    for (int32_t y = 2; y < plain.Height() - 2; ++y)
      for (int32_t x = 2; x < plain.Width() - 2; ++x) {
        if (drawn.GetPixel(x, y) != 0xFF0000u) continue;
        ++(plain.GetPixel(x, y) == ground ? outside : inside);
      }
    EXPECT_EQ(outside, 0) << m;
    EXPECT_GT(inside, 50) << m;  // the outline shows on the image
  }
}

// A map whose image cannot be loaded: selecting it raises the image's error,
// and the atlas goes on showing the map it showed.
TEST(GeoAtlas, MapThatCannotLoadLeavesTheShownOne) {
  TAtlasFixture f;
  TGeoAtlas& a = *f.Atlas;
  ASSERT_TRUE(a.RegisterMap(MapFile(f.Dir, "broken", "Broken", 44, 9, 46, 11, 45)));
  f.Dir.Make("broken.bmp", "not a picture");
  ASSERT_TRUE(a.SelectMap(2));
  const TCalibData before = a.CurrentMap()->CalibData();
  EXPECT_ANY_THROW(a.SelectMap(5));
  EXPECT_EQ(a.CurrentMapIndex(), 2);
  EXPECT_EQ(a.MapSelector()->ItemIndex(), 1);
  EXPECT_EQ(a.CurrentMap()->CalibData().Resolution, before.Resolution);
  EXPECT_EQ(a.CurrentMap()->MapImgFile(), before.MapFName);
  // Chosen in the selector: the application hears of the error, and the
  // selector goes back to the map shown.
  ASSERT_TRUE(a.SelectMap(4));
  std::string error;
  Application().OnException = [&](TObject*, const std::exception& e) { error = e.what(); };
  Application().PostKey(a.MapSelector(), VK_DOWN, {}, 0);
  Application().ProcessMessages();
  Application().OnException = nullptr;
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(a.CurrentMapIndex(), 4);
  EXPECT_EQ(a.MapSelector()->ItemIndex(), 3);
  // Its neighbour in the registry still finds its image beside its file.
  ASSERT_TRUE(a.SelectMap(3));
  EXPECT_EQ(a.CurrentMap()->MapImgWidth(), 200);
}
