// The map control's core: construction, properties, the ring of saved views,
// panning, the pixel mapping, PositionInMap, copying and ResizeMap.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "qel/geo/Qel_geomap.h"
#include "qel/geo/tests/GeoMapSupport.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/Graphics.h"

using namespace qel;
using geotest::MapOfSize;
using geotest::Pt;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool SameEntry(const TgmZoomStackEntry& e, int32_t l, int32_t t, double m) {
  return e.Left == l && e.Top == t && e.MagF == m;
}

// Pushes a view as a mouse release would.
class TTestMap : public TGeoMap {
 public:
  using TGeoMap::TGeoMap;
  void Push(int32_t l, int32_t t, double m) {
    SetTopLeft({l, t});
    SetMagnification(m);
    ZoomStateOnStack();
  }
};

}  // namespace

TEST(GeoMapCore, NewControl) {
  TGeoMap map(nullptr);
  EXPECT_EQ(map.Width(), 500);
  EXPECT_EQ(map.Height(), 400);
  EXPECT_EQ(map.Magnification(), 1.0);
  EXPECT_EQ(map.TopLeft(), Pt(0, 0));
  EXPECT_EQ(map.CalibModel(), cmUndefined);
  EXPECT_EQ(map.UTMZone(), 0);
  EXPECT_EQ(map.EmptyMsg(), "GeoMap: empty");
  EXPECT_EQ(map.ColorBackGnd(), 0xC0C0C0u);
  EXPECT_EQ(map.MouseAction(), maPan);
  EXPECT_TRUE(map.AllowPan());
  EXPECT_TRUE(map.ConfinePanToMapImage());
  EXPECT_TRUE(map.LMClassVisible(0) && map.LMClassVisible(255));
  EXPECT_FALSE(map.LMClassVisible(256));
  EXPECT_DOUBLE_EQ(map.CacheMagLimit(), 2.0 / 3.0);
  EXPECT_EQ(map.GratMat().NrOfColumns(), 5);
  EXPECT_EQ(map.GratMat().NrOfRows(), 1);
  EXPECT_TRUE(SameEntry(map.ZoomStack(0), 0, 0, 1.0));
  EXPECT_TRUE(SameEntry(map.ZoomStack(-1), 0, 0, 0));
  EXPECT_TRUE(SameEntry(map.ZoomStack(1), 0, 0, 0));
  EXPECT_TRUE(SameEntry(map.ZoomStack(-16), 0, 0, 0));
  // The empty map shows the background and the message in the frame colour.
  map.Paint();
  EXPECT_EQ(map.Surface().GetPixel(250, 200), TColor(0xC0C0C0));
  bool text = false;
  for (int32_t y = 10; y < 25 && !text; ++y)
    for (int32_t x = 10; x < 60 && !text; ++x) text = map.Surface().GetPixel(x, y) == 0;
  EXPECT_TRUE(text);
}

TEST(GeoMapCore, ClampingSetters) {
  TGeoMap map(nullptr);
  struct Case {
    double set, want;
  };
  for (auto [set, want] : {Case{5, 2.0 / 3.0}, Case{-1, 0}, Case{NaN, 0}, Case{0.25, 0.25}}) {
    map.SetCacheMagLimit(set);
    EXPECT_DOUBLE_EQ(map.CacheMagLimit(), want);
  }
  for (auto [set, want] : {Case{100, 60}, Case{-3, 0}, Case{NaN, 0}, Case{2.5, 2.5}}) {
    map.SetGratLineDist(set);
    EXPECT_DOUBLE_EQ(map.GratLineDist(), want);
  }
  for (auto [set, want] : {std::pair{-5, 0}, {20000000, 10000000}, {500, 500}}) {
    map.SetUTMGridDist(set);
    EXPECT_EQ(map.UTMGridDist(), want);
  }
  map.SetLMRandomDisplayThreshold(1000);
  EXPECT_EQ(map.LMRandomDisplayThreshold(), 20000);
  map.SetLMRandomDisplayThreshold(1001);
  EXPECT_EQ(map.LMRandomDisplayThreshold(), 1001);
  // Magnification: zero, negative and not-a-number are refused.
  for (double m : {0.0, -2.0, NaN, std::numeric_limits<double>::infinity()}) {
    map.SetMagnification(m);
    EXPECT_EQ(map.Magnification(), 1.0);
  }
  map.SetAllowPan(false);
  EXPECT_EQ(map.MouseAction(), maNone);
  // Setters that repaint only on a change.
  const int64_t paints = map.PaintCount();
  map.SetFrameStyle(fsSimple);
  map.SetShowGraticule(sgNone);
  map.SetSuppressPaint(false);
  EXPECT_EQ(map.PaintCount(), paints);
  map.SetSuppressPaint(true);
  EXPECT_EQ(map.PaintCount(), paints);
  map.SetSuppressPaint(false);
  EXPECT_EQ(map.PaintCount(), paints + 1);
}

TEST(GeoMapCore, ZoomRing) {
  TTestMap map(nullptr);
  for (int32_t k = 1; k <= 16; ++k) map.Push(k, 10 * k, k);  // slot 1 holds the view of Create
  // 17 pushes: the view of Create is gone; -15 is the first push.
  EXPECT_TRUE(SameEntry(map.ZoomStack(0), 16, 160, 16));
  EXPECT_TRUE(SameEntry(map.ZoomStack(-15), 1, 10, 1));
  map.ZoomHistory(-15);
  EXPECT_EQ(map.TopLeft(), Pt(1, 10));
  EXPECT_EQ(map.Magnification(), 1);
  map.ZoomHistory(1);
  map.ZoomHistory(-16);
  EXPECT_EQ(map.TopLeft(), Pt(1, 10));
  map.ZoomHistory(-3);
  EXPECT_EQ(map.TopLeft(), Pt(13, 130));
  EXPECT_EQ(map.Magnification(), 13);

  // A cleared ring holds the present view only; empty slots change nothing.
  map.ClearZoomHistory();
  EXPECT_TRUE(SameEntry(map.ZoomStack(0), 13, 130, 13));
  map.ZoomHistory(-1);
  EXPECT_EQ(map.TopLeft(), Pt(13, 130));
  bool fired = false;
  map.OnZoomPan = [&](TObject*) { fired = true; };
  map.ZoomHistory(0);
  EXPECT_FALSE(fired);
}

TEST(GeoMapCore, PixelMappingAndPanning) {
  auto map = MapOfSize(800, 600);
  for (int32_t x : {-7, 0, 3, 799, 1000})
    for (int32_t y : {-2, 0, 5, 599}) {
      const TPoint q{x, y};
      EXPECT_EQ(map->ControlToMapImage(map->MapImageToControl(q)), q);
    }
  map->SetTopLeft({100, 50});
  map->SetMagnification(2);
  EXPECT_EQ(map->MapImageToControl({110, 60}), Pt(20, 20));
  EXPECT_EQ(map->ControlToMapImage({21, 23}), Pt(110, 62));  // 10.5 and 11.5: halves to even
  EXPECT_EQ(map->ControlToMapImage({21, 25}), Pt(110, 62));

  // Window of 250 x 200 image pixels at magnification 2.
  map->SetTopLeft({700, 500});
  map->PanMapToFillWindow();
  EXPECT_EQ(map->TopLeft(), Pt(550, 400));
  map->SetMagnification(0.5);  // window larger than the image: centred
  map->PanMapToFillWindow();
  EXPECT_EQ(map->TopLeft(), Pt(-100, -100));

  map->SetMagnification(2);
  map->BringMapPixelToCenter({300, 300});
  EXPECT_EQ(map->TopLeft(), Pt(175, 200));
  map->BringMapPixelToCenter({790, 10});
  EXPECT_EQ(map->TopLeft(), Pt(550, 0));

  map->ZoomFitPage();
  EXPECT_DOUBLE_EQ(map->Magnification(), 500.0 / 800.0);
  EXPECT_EQ(map->TopLeft(), Pt(0, -20));  // 640 image rows shown, 600 there

  // A calibrated position to the centre; an uncalibrated one changes nothing.
  map->SetMagnification(1);
  map->SetTopLeft({3, 4});
  map->BringLocationToCenter(45, 10);
  EXPECT_EQ(map->TopLeft(), Pt(3, 4));
  map->SetCalibModel(cmEquiRect);
  map->AddCalibPoint(50.0, 0.0, 0, 0);
  map->AddCalibPoint(40.0, 0.0, 0, 600);
  map->AddCalibPoint(50.0, 20.0, 800, 0);
  map->BringLocationToCenter(45, 10);
  EXPECT_EQ(map->TopLeft(), Pt(150, 100));
  map->BringLocationToCenter(40, 20);
  EXPECT_EQ(map->TopLeft(), Pt(300, 200));

  auto empty = MapOfSize(0, 0);
  empty->ZoomFitPage();
  EXPECT_EQ(empty->Magnification(), 1);
}

// Where the image at the current magnification is smaller than the control
// in a direction, every placing of the view centres it in that direction;
// in the other one the view is clamped to the image as before.  The control
// shows 781.25 x 625 pixels of the 800 x 600 image at magnification 0.64,
// 1000 x 800 at 0.5.
TEST(GeoMapCore, ImageSmallerThanTheControlCentred) {
  auto map = MapOfSize(800, 600, cmEquiRect);
  map->AddCalibPoint(50.0, 0.0, 0, 0);
  map->AddCalibPoint(40.0, 0.0, 0, 600);
  map->AddCalibPoint(50.0, 20.0, 800, 0);  // (45, 10) is pixel (400, 300)
  using TPlace = std::function<void(TGeoMap&)>;
  const TPlace pan = [](TGeoMap& g) { g.PanMapToFillWindow(); };
  const TPlace fit = [](TGeoMap& g) { g.ZoomFitPage(); };
  const TPlace confine = [](TGeoMap& g) { g.SetConfinePanToMapImage(true); };
  const auto magnify = [](double m) { return TPlace([m](TGeoMap& g) { g.SetMagnification(m); }); };
  const auto pixel = [](TPoint p) { return TPlace([p](TGeoMap& g) { g.BringMapPixelToCenter(p); }); };
  const auto location = [](double lat, double lon) {
    return TPlace([lat, lon](TGeoMap& g) { g.BringLocationToCenter(lat, lon); });
  };
  struct Case {
    double m;
    TPoint from;
    TPlace place;
    TPoint at;
  } cases[] = {
      {0.64, {700, 500}, pan, {19, -12}},
      {0.64, {-30, 0}, pan, {0, -12}},
      {0.5, {300, -50}, pan, {-100, -100}},
      {0.64, {0, 0}, pixel({400, 300}), {9, -12}},
      {0.5, {0, 0}, pixel({700, 10}), {-100, -100}},
      {0.64, {0, 0}, location(45, 10), {9, -12}},
      {0.64, {0, 0}, location(49, 19), {18, -12}},
      {0.5, {0, 0}, location(45, 10), {-100, -100}},
      {0.1, {7, 7}, fit, {0, -20}},
      {0.64, {700, 500}, confine, {19, -12}},
      {0.64, {700, 500}, magnify(0.5), {-100, -100}},
      {1, {700, 500}, magnify(0.64), {700, -12}},
      {0.5, {-100, -100}, magnify(2), {-100, -100}},
  };
  for (const Case& c : cases) {
    map->SetMagnification(c.m);
    map->SetTopLeft(c.from);
    c.place(*map);
    EXPECT_EQ(map->TopLeft(), c.at) << c.m << " " << c.from.X;
  }
  // A larger image is clamped as before, whatever the control's shape.
  map->SetBounds(0, 0, 900, 100);
  map->SetMagnification(1);
  map->BringLocationToCenter(45, 10);
  EXPECT_EQ(map->TopLeft(), Pt(-50, 250));
  map->SetTopLeft({10, 700});
  map->PanMapToFillWindow();
  EXPECT_EQ(map->TopLeft(), Pt(-50, 500));
}

TEST(GeoMapCore, PositionInMap) {
  const TCornerArray c = {TCoords{50, 10}, TCoords{40, 10}, TCoords{40, 20}, TCoords{50, 20}};
  EXPECT_TRUE(PositionInMap(45, 15, c));
  EXPECT_FALSE(PositionInMap(55, 15, c));
  EXPECT_FALSE(PositionInMap(45, 25, c));
  for (const TCoords& k : c) EXPECT_FALSE(PositionInMap(k.Latit, k.Longit, c));
  EXPECT_FALSE(PositionInMap(45, 10, c));  // on an edge
  EXPECT_FALSE(PositionInMap(NaN, 15, c));
  const TCornerArray flat = {TCoords{50, 10}, TCoords{50, 10}, TCoords{50, 20}, TCoords{50, 20}};
  EXPECT_FALSE(PositionInMap(50, 15, flat));
  // The other order of corners too.
  const TCornerArray turned = {TCoords{40, 20}, TCoords{50, 20}, TCoords{50, 10}, TCoords{40, 10}};
  EXPECT_TRUE(PositionInMap(45, 15, turned));
}

TEST(GeoMapCore, AssignCopiesAllButTraceAndEvents) {
  auto src = MapOfSize(300, 200, cmEquiRect);
  src->AddCalibPoint(50.0, 10.0, 0, 0);
  src->AddCalibPoint(40.0, 10.0, 0, 200);
  src->AddCalibPoint(50.0, 20.0, 300, 0);
  src->SetMagnification(1.5);
  src->SetTopLeft({7, 8});
  src->SetColorBackGnd(0x123456);
  src->SetCaption("Map");
  src->OnZoomPan = [](TObject*) {};
  TGeoMap dst(nullptr);
  const int64_t paints = dst.PaintCount();
  dst.Assign(src.get());
  EXPECT_EQ(dst.PaintCount(), paints);
  EXPECT_EQ(dst.CalibModel(), cmEquiRect);
  EXPECT_EQ(dst.CalibData().NumCalQuads, 3);
  EXPECT_EQ(dst.Caption(), "Map");
  EXPECT_EQ(dst.TopLeft(), Pt(7, 8));
  EXPECT_EQ(dst.Magnification(), 1.5);
  EXPECT_EQ(dst.ColorBackGnd(), 0x123456u);
  EXPECT_EQ(dst.MapImgWidth(), 300);
  EXPECT_EQ(dst.MapBitmap().Height(), 200);
  EXPECT_FALSE(dst.OnZoomPan);
  bool v;
  EXPECT_EQ(dst.CalcLatitude(150, 100, v), src->CalcLatitude(150, 100, v));
  // A foreign source.
  TBitmap bmp;
  EXPECT_THROW(dst.Assign(&bmp), EConvertError);
}

TEST(GeoMapCore, ResizeMap) {
  auto map = MapOfSize(400, 300, cmEquiRect);
  map->AddCalibPoint(50.0, 10.0, 0, 0);
  map->AddCalibPoint(40.0, 10.0, 0, 300);
  map->AddCalibPoint(50.0, 20.0, 400, 0);
  map->SetTopLeft({10, 10});
  bool v;
  const double lat = map->CalcLatitude(100, 100, v);
  map->ResizeMap(0.5);
  EXPECT_EQ(map->MapImgWidth(), 200);
  EXPECT_EQ(map->MapImgHeight(), 150);
  EXPECT_EQ(map->MapBitmap().Width(), 200);
  EXPECT_EQ(map->TopLeft(), Pt(0, 0));
  EXPECT_EQ(map->CalibData().CalQuads[1].MapY, 150);
  EXPECT_NEAR(map->CalcLatitude(50, 50, v), lat, 1e-12);
  map->ResizeMap(int32_t{400});
  EXPECT_EQ(map->MapImgWidth(), 400);
  EXPECT_EQ(map->MapImgHeight(), 300);
  // Factors of zero or below, not a number, or an image of nothing: no change.
  for (double f : {0.0, -1.0, NaN, 1e-5}) {
    map->ResizeMap(f);
    EXPECT_EQ(map->MapImgWidth(), 400);
  }
  EXPECT_THROW(map->ResizeMap(100.0), EQELGeoMapError);
  EXPECT_EQ(map->MapImgWidth(), 400);
}

TEST(GeoMapCore, MapImageLimit) {
  TGeoMap map(nullptr);
  map.SetName("GeoMap1");
  map.SetMapBitMap(TBitmap(2000, 1500));
  EXPECT_EQ(map.MapImgFile(), "$unknown$");
  try {
    map.SetMapBitMap(TBitmap(2000, 1501));
    FAIL();
  } catch (const EQELGeoMapError& e) {
    EXPECT_EQ(e.Message(),
              "Component \"GeoMap1\": Cannot use map image, maximum of 3000000 pixels exceeded (size of map is 2000 x "
              "1501)");
  }
  EXPECT_EQ(map.MapImgHeight(), 1500);
  EXPECT_EQ(map.MapBitmap().Height(), 1500);
}

// Magnifications at the ends of the double range keep every pixel inside
// the integers (no overflow on the way).
TEST(GeoMapCore, ExtremeMagnifications) {
  constexpr int32_t Lo = std::numeric_limits<int32_t>::min(), Hi = std::numeric_limits<int32_t>::max();
  auto map = MapOfSize(300, 200);
  struct Case {
    double m;
    TPoint q, c, t;
  };
  // Centred, the tiny image's view lies as far out as TopLeft reaches.
  for (const Case& k :
       {Case{1e-300, {Hi, Hi}, {0, 0}, {Lo, Lo}}, Case{1e300, {2147483000, -2147483000}, {Lo, Hi}, {0, 200}}}) {
    map->SetMagnification(k.m);
    map->SetTopLeft({2147483000, -2147483000});
    EXPECT_EQ(map->ControlToMapImage({499, 399}), k.q);
    EXPECT_EQ(map->MapImageToControl({-2147483647, 2147483647}), k.c);
    map->Paint();
    map->BringMapPixelToCenter({-2147483647, 2147483647});
    EXPECT_EQ(map->TopLeft(), k.t);
  }
}
