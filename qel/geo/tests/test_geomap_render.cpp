// Rendering: the picture of an empty map, the image window and its cache,
// graticules and the UTM grid against a Python model, calibration markers,
// landmarks with their captions, thinning and highlight, the mouse trace,
// and the clipboard, export and printing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qel/geo/Qel_geomap.h"
#include "qel/geo/detail/GeoMap.h"
#include "qel/geo/tests/GeoMapSupport.h"
#include "qel/platform/CanvasRecorder.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/Forms.h"
#include "qel/platform/Printers.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/PixelSet.h"

using namespace qel;
using detail::TGeoMapState;
using geotest::MapOfSize;
using geotest::Pt;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr TColor GratColor = 0x123456;

// A map image of W x H pixels filled with a colour that tells its pixels
// apart: red = x mod 256, green = y mod 256, blue 0x40.
std::unique_ptr<TBitmap> Gradient(int32_t W, int32_t H) {
  auto b = std::make_unique<TBitmap>(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) b->SetPixel(x, y, RGBToColor(uint8_t(x), uint8_t(y), 0x40));
  return b;
}

// An equirectangular map of 800 x 600 pixels from 48 N, 10 E: 40 pixels a degree.
std::unique_ptr<TGeoMap> EquiRectMap() {
  auto map = MapOfSize(800, 600, cmEquiRect);
  map->AddCalibPoint(48.0, 10.0, 0, 0);
  map->AddCalibPoint(48.0, 30.0, 800, 0);
  map->AddCalibPoint(33.0, 10.0, 0, 600);
  return map;
}

// The points of the calls of one kind drawn with pen colour Color.
std::vector<std::vector<TPoint>> CallsIn(const TCanvasRecorder& R, TCanvasOp Op, TColor Color) {
  std::vector<std::vector<TPoint>> out;
  for (const TCanvasRecord* c : R.Calls(Op))
    if (c->PenColor == Color) out.push_back(c->Points);
  return out;
}

struct TRefCase {
  std::string name, model;
  int32_t W = 0, H = 0, cw = 0, ch = 0;
  TPoint T{0, 0};
  double M = 1, dist = 0;
  std::vector<TCalQuad> quads;
  std::vector<std::vector<TPoint>> lines;
};

std::vector<TRefCase> RefCases() {
  std::ifstream f = geotest::OpenData("geomap_render_reference.txt");
  std::vector<TRefCase> cases;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "case") {
      TRefCase c;
      in >> c.name >> c.model >> c.W >> c.H >> c.cw >> c.ch >> c.T.X >> c.T.Y >> c.M >> c.dist;
      cases.push_back(c);
    } else if (kind == "quad") {
      TCalQuad q;
      in >> q.Latitude >> q.Longitude >> q.MapX >> q.MapY;
      cases.back().quads.push_back(q);
    } else if (kind == "line") {
      std::vector<TPoint> pts;
      TPoint p;
      while (in >> p.X >> p.Y) pts.push_back(p);
      cases.back().lines.push_back(pts);
    }
  }
  EXPECT_EQ(cases.size(), 5u);
  return cases;
}

}  // namespace

TEST(GeoMapRender, EmptyMapShowsMessageTraceAndFrame) {
  TGeoMap map(nullptr);
  map.SetColorFrame(clRed);
  map.SetColorBackGnd(clAqua);
  map.SetMouseAction(maDrawMTrace);
  map.SetMouseTraceInvert(false);
  map.SetMouseTraceColor(clBlue);
  Application().Dispatch(TMessage::MouseDown(&map, mbLeft, {}, 100, 200));
  Application().Dispatch(TMessage::MouseMove(&map, {ssLeft}, 100, 200));
  Application().Dispatch(TMessage::MouseMove(&map, {ssLeft}, 300, 200));
  TCanvasRecorder rec(map.Canvas());
  map.Paint();
  const auto texts = rec.Calls(TCanvasOp::TextOut);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->Text, "GeoMap: empty");
  EXPECT_EQ(texts[0]->Points[0], Pt(10, 10));
  EXPECT_EQ(texts[0]->FontColor, clRed);
  const TBitmap& s = map.Surface();
  EXPECT_EQ(s.GetPixel(250, 100), clAqua);
  EXPECT_EQ(s.GetPixel(200, 200), clBlue);  // the trace
  // A simple frame is black whatever ColorFrame says.
  EXPECT_EQ(s.GetPixel(0, 0), clBlack);
  EXPECT_EQ(s.GetPixel(499, 399), clBlack);
  EXPECT_EQ(s.GetPixel(250, 399), clBlack);
  // At design time too, image or not.
  map.SetMapBitMap(*Gradient(50, 50));
  map.SetDesigning(true);
  rec.Clear();
  map.Paint();
  EXPECT_EQ(rec.Calls(TCanvasOp::TextOut).size(), 1u);
}

TEST(GeoMapRender, SuppressPaintKeepsThePicture) {
  auto map = MapOfSize(300, 200);
  map->SetColorBackGnd(clAqua);
  const TColor before = map->Surface().GetPixel(400, 300);
  map->SetSuppressPaint(true);
  map->SetColorBackGnd(clYellow);
  map->SetMagnification(0.5);
  EXPECT_EQ(map->Surface().GetPixel(400, 300), before);
  map->SetSuppressPaint(false);
  EXPECT_EQ(map->Surface().GetPixel(400, 300), clYellow);
}

TEST(GeoMapRender, ImageWindowAndCache) {
  auto map = MapOfSize(0, 0);
  map->SetMapBitMap(*Gradient(800, 600));
  map->SetColorBackGnd(clAqua);
  map->SetFrameStyle(fsNone);
  // One to one: the window from TopLeft on; beyond the image the background.
  map->SetTopLeft({700, -50});
  const TBitmap& s = map->Surface();
  EXPECT_EQ(s.GetPixel(10, 60), RGBToColor(710 % 256, 10, 0x40));
  EXPECT_EQ(s.GetPixel(99, 399), RGBToColor(799 % 256, 349 % 256, 0x40));
  EXPECT_EQ(s.GetPixel(150, 100), clAqua);
  EXPECT_EQ(s.GetPixel(50, 20), clAqua);
  // Magnified: each image pixel covers M x M control pixels.
  map->SetAntiAlias(false);
  map->SetMagnification(4);
  map->SetTopLeft({100, 100});
  EXPECT_EQ(s.GetPixel(9, 13), RGBToColor(102, 103, 0x40));
  EXPECT_EQ(TGeoMapState::CacheMag(*map), 0);
  // Below the cache limit the image is scaled once; later paints copy.
  map->SetMagnification(0.5);
  EXPECT_EQ(TGeoMapState::CacheMag(*map), 0.5);
  EXPECT_EQ(TGeoMapState::ImageCache(*map).Width(), 400);
  EXPECT_EQ(TGeoMapState::ImageCache(*map).Height(), 300);
  map->SetTopLeft({0, 0});
  EXPECT_EQ(s.GetPixel(100, 20), RGBToColor(201, 41, 0x40));  // the mean of 2 x 2 pixels, halves up
  EXPECT_EQ(s.GetPixel(450, 20), clAqua);  // beyond the 400 cached columns
  // A new image makes the cache stale; a limit of 0 disables it.
  map->SetMapBitMap(*Gradient(200, 100));
  EXPECT_EQ(TGeoMapState::CacheMag(*map), 0.5);  // rebuilt by the paint of the new image
  EXPECT_EQ(TGeoMapState::ImageCache(*map).Width(), 100);
  map->SetCacheMagLimit(0);
  map->SetMagnification(0.25);
  EXPECT_EQ(TGeoMapState::CacheMag(*map), 0.5);
  EXPECT_EQ(s.GetPixel(10, 10), RGBToColor(42, 42, 0x40));
}

TEST(GeoMapRender, GraticuleAndGridAgainstModel) {
  for (const TRefCase& c : RefCases()) {
    const bool utm = c.model == "utm";
    auto map = MapOfSize(c.W, c.H, utm ? cmUTM : cmEquiRect);
    map->SetSuppressPaint(true);
    map->SetBounds(0, 0, c.cw, c.ch);
    if (utm) map->SetUTMZone(33);
    for (const TCalQuad& q : c.quads) {
      if (utm)
        map->AddCalibPoint(q.Latitude, q.Longitude, 33, hemiNorth, q.MapX, q.MapY);
      else
        map->AddCalibPoint(q.Latitude, q.Longitude, q.MapX, q.MapY);
    }
    map->SetColorGraticule(GratColor);
    map->SetShowGraticule(utm ? sgUTMGrid : sgLines);
    if (utm)
      map->SetUTMGridDist(static_cast<int32_t>(c.dist));
    else
      map->SetGratLineDist(c.dist);
    map->SetTopLeft(c.T);
    map->SetMagnification(c.M);
    TCanvasRecorder rec(map->Canvas());
    map->SetSuppressPaint(false);
    std::vector<std::vector<TPoint>> got;
    if (utm) {
      const auto moves = CallsIn(rec, TCanvasOp::MoveTo, GratColor), lines = CallsIn(rec, TCanvasOp::LineTo, GratColor);
      ASSERT_EQ(moves.size(), lines.size()) << c.name;
      for (size_t k = 0; k < moves.size(); ++k) got.push_back({moves[k].front(), lines[k].back()});
    } else {
      got = CallsIn(rec, TCanvasOp::Polyline, GratColor);
    }
    ASSERT_EQ(got.size(), c.lines.size()) << c.name;
    for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], c.lines[k]) << c.name << " line " << k;
  }
}

// Degenerate extents and absurd spacings end quickly and draw what is sane.
TEST(GeoMapRender, GraticuleSpacingIsBounded) {
  auto map = EquiRectMap();
  map->SetColorGraticule(GratColor);
  map->SetShowGraticule(sgLines);
  TCanvasRecorder rec(map->Canvas());
  map->SetGratLineDist(1e-300);  // F = 1e300
  EXPECT_LE(CallsIn(rec, TCanvasOp::Polyline, GratColor).size(), 20000u);
  map->SetGratLineDist(7);
  rec.Clear();
  map->Paint();
  EXPECT_EQ(CallsIn(rec, TCanvasOp::Polyline, GratColor).size(), 3u + 4u);  // 28, 35, 42 N; 7, 14, 21, 28 E
  // All calibration points at one position: the fit leaves a span of next
  // to nothing, and its lines stay bounded.
  auto flat = MapOfSize(800, 600, cmEquiRect);
  for (TPoint p : {Pt(0, 0), Pt(800, 0), Pt(0, 600)}) flat->AddCalibPoint(48.0, 10.0, p.X, p.Y);
  flat->SetColorGraticule(GratColor);
  flat->SetFrameStyle(fsNone);
  TCanvasRecorder rec2(flat->Canvas());
  flat->SetShowGraticule(sgPointsAndLines);
  EXPECT_LE(CallsIn(rec2, TCanvasOp::Polyline, GratColor).size(), 20000u);
  EXPECT_EQ(flat->Surface().GetPixel(7, 0), flat->ColorCalibPoints());  // the markers still show
  // A calibration that gives no finite extent draws no lines.
  TCalibData d = flat->CalibData();
  d.CalQuads[0].Latitude = NaN;
  flat->SetCalibData(d);
  flat->RecalcCalibration();
  rec2.Clear();
  flat->Paint();
  EXPECT_TRUE(CallsIn(rec2, TCanvasOp::Polyline, GratColor).empty());
}

TEST(GeoMapRender, CalibrationMarkers) {
  auto map = EquiRectMap();
  map->AddCalibPoint(40.0, 15.0, 200, 320);
  map->SetColorCalibPoints(clRed);
  map->SetShowGraticule(sgPoints);
  const TBitmap& s = map->Surface();
  // At (200, 320): the cross of 8, diamonds of 8 and 10 in the colour, 9 in white.
  EXPECT_EQ(s.GetPixel(200, 320), clRed);
  EXPECT_EQ(s.GetPixel(207, 320), clRed);
  EXPECT_EQ(s.GetPixel(200, 312), clRed);
  EXPECT_EQ(s.GetPixel(196, 316), clRed);  // diamond of 8
  EXPECT_EQ(s.GetPixel(209, 320), clWhite);
  EXPECT_EQ(s.GetPixel(205, 316), clWhite);
  EXPECT_EQ(s.GetPixel(210, 320), clRed);
  EXPECT_EQ(s.GetPixel(195, 315), clRed);
}

// A parabolic map draws a line of fewer than 3 points without its parabola
// and never raises from the paint.
TEST(GeoMapRender, ParabolicLines) {
  auto map = MapOfSize(400, 300, cmParabolicIp);
  map->SetSuppressPaint(true);
  map->AddCalibPoint(gtlParallel, 47.0, 10, 100);
  map->AddCalibPoint(gtlParallel, 47.0, 200, 110);
  map->AddCalibPoint(gtlParallel, 47.0, 390, 100);
  map->AddCalibPoint(gtlMeridian, 11.0, 50, 10);
  map->AddCalibPoint(gtlMeridian, 11.0, 60, 290);
  map->SetColorGraticule(GratColor);
  map->SetShowGraticule(sgPointsAndLines);
  TCanvasRecorder rec(map->Canvas());
  EXPECT_NO_THROW(map->SetSuppressPaint(false));
  const auto lines = CallsIn(rec, TCanvasOp::Polyline, GratColor);
  ASSERT_EQ(lines.size(), 1u);
  // The parallel through the three points, one vertex per image pixel:
  // y = 100 + 10 (1 - ((x - 200) / 190)^2) exactly through them.
  ASSERT_EQ(lines[0].size(), 501u);
  EXPECT_EQ(lines[0][10], Pt(10, 100));
  EXPECT_EQ(lines[0][200], Pt(200, 110));
  EXPECT_EQ(lines[0][390], Pt(390, 100));
  EXPECT_EQ(map->Surface().GetPixel(50 + 10, 10), map->ColorCalibPoints());  // the two-point meridian's marker
}

TEST(GeoMapRender, Landmarks) {
  auto map = EquiRectMap();
  map->SetSuppressPaint(true);
  map->SetFrameStyle(fsNone);
  // 40 pixels a degree: (48 - lat) * 40, (long - 10) * 40.
  map->AddLandMark(45.0, 15.0, 0);         // (200, 120)
  map->AddLandMark(48.0, 12.0, 0);         // row 0: not drawn
  map->AddLandMark(47.0, 10.0, 0);         // column 0: not drawn
  map->AddLandMark(NaN, 12.0, 0);          // not a position
  map->AddLandMark(1e300, -1e300, 0);      // far outside
  map->AddLandMark(44.0, 20.0, 0, "Capital", 10, clRed);  // (400, 160) with a caption
  std::vector<TPoint> seen;
  map->OnDrawLandmark = [&](TObject*, bool& Handled, TCanvas&, TPoint P, const TLandMark&) {
    seen.push_back(P);
    Handled = P.X == 400;
  };
  TCanvasRecorder rec(map->Canvas());
  map->SetSuppressPaint(false);
  // NaN does not convert; the far position converts to the ends of the integers.
  EXPECT_EQ(seen, (std::vector<TPoint>{{200, 120}, {80, 0}, {0, 40}, {INT32_MIN, INT32_MIN}, {400, 160}}));
  const TBitmap& s = map->Surface();
  EXPECT_EQ(s.GetPixel(200, 120), clBlue);   // the default cross
  EXPECT_EQ(s.GetPixel(207, 127), clBlue);
  EXPECT_EQ(s.GetPixel(208, 127), clWhite);  // its halo
  EXPECT_NE(s.GetPixel(80, 1), clBlue);
  EXPECT_NE(s.GetPixel(1, 41), clBlue);
  EXPECT_TRUE(rec.Calls(TCanvasOp::TextOut).empty());  // the handled one has no caption
  EXPECT_NE(s.GetPixel(400, 160), clBlue);
  // Invisible classes are not even offered to the handler.
  seen.clear();
  map->SetLMClassVisible(0, false);
  EXPECT_TRUE(seen.empty());
  map->SetLMClassVisible(0, true);
  EXPECT_EQ(seen.size(), 5u);
}

TEST(GeoMapRender, CaptionPlacement) {
  auto map = EquiRectMap();
  map->SetSuppressPaint(true);
  TLandMark l = map->LandMarkDefault();
  l.Latitude = 45.0;
  l.Longitude = 15.0;  // (200, 120)
  l.Caption.Text = "Label";
  l.Caption.FontName = "DejaVu Sans";
  l.Caption.Size = 10;
  l.Caption.dx = 3;
  l.Caption.dy = 5;
  map->AddLandMark(0, 0, 0);
  TCanvas probe;
  probe.Font().SetName("DejaVu Sans");
  probe.Font().SetSize(10);
  const int32_t w2 = probe.TextWidth("Label") / 2, h2 = probe.TextHeight("Label") / 2;
  struct Case {
    TAlignment h;
    TVerticalAlignment v;
    int32_t dir;
    TPoint at;
  };
  const std::vector<Case> cases = {
      {taLeftJustify, vaTop, 0, {203, 125}},
      {taRightJustify, vaTop, 0, {203 - 2 * w2, 125}},
      {taCenter, vaBottom, 0, {203 - w2, 125 - 2 * h2}},
      // turned by 90 degrees: the text runs upwards, its reference point below
      {taRightJustify, vaTop, 90, {203, 125 + 2 * w2}},
      {taLeftJustify, vaCenter, 90, {203 - h2, 125}},
      {taCenter, vaCenter, 180, {203 + w2, 125 + h2}},
  };
  for (const Case& c : cases) {
    l.Caption.HAlignment = c.h;
    l.Caption.VAlignment = c.v;
    l.Caption.Direction = c.dir;
    map->SetLandMarkData(1, l);
    TCanvasRecorder rec(map->Canvas());
    map->SetSuppressPaint(false);
    const auto texts = rec.Calls(TCanvasOp::TextOut);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->Points[0], c.at) << c.h << " " << c.v << " " << c.dir;
    EXPECT_EQ(map->Canvas().Font().Orientation(), c.dir * 10);
    map->SetSuppressPaint(true);
  }
  // An alignment outside the three draws no caption.
  l.Caption.HAlignment = taNoAlignment;
  map->SetLandMarkData(1, l);
  TCanvasRecorder rec(map->Canvas());
  map->SetSuppressPaint(false);
  EXPECT_TRUE(rec.Calls(TCanvasOp::TextOut).empty());
}

// Above LMRandomDisplayThreshold about that many landmarks of the view are
// drawn, drawn at random from the run-time generator.
TEST(GeoMapRender, Thinning) {
  auto map = EquiRectMap();
  map->SetSuppressPaint(true);
  map->SetLMRandomDisplayThreshold(1001);
  for (int32_t k = 0; k < 5000; ++k) map->AddLandMark(46.0 + (k % 50) * 0.01, 12.0 + (k / 50) * 0.01, 0);
  for (int32_t k = 0; k < 3000; ++k) map->AddLandMark(34.0, 29.0, 0);  // out of the 500 x 400 view
  int32_t drawn = 0;
  map->OnDrawLandmark = [&](TObject*, bool&, TCanvas&, TPoint P, const TLandMark&) { drawn += P.X < 500 ? 1 : 0; };
  const auto paint = [&] {
    drawn = 0;
    map->SetSuppressPaint(false);
    map->SetSuppressPaint(true);
    return drawn;
  };
  RandSeed = 12345;
  const int32_t first = paint();
  // q = 1001 / 5000 for each landmark of the view: 1001 +- 3 sigma.
  EXPECT_NEAR(first, 1001, 3 * std::sqrt(5000 * 0.2 * 0.8));
  const int32_t second = paint();
  RandSeed = 12345;
  EXPECT_EQ(paint(), first);  // the same generator state draws the same ones
  (void)second;
  // At or below the threshold every landmark is drawn.
  map->SetLMRandomDisplayThreshold(9000);
  EXPECT_EQ(paint(), 5000);
}

TEST(GeoMapRender, HighlightLandmark) {
  auto map = EquiRectMap();
  map->SetFrameStyle(fsNone);
  map->AddLandMark(45.0, 15.0, 0, "Capital", 10, clRed);
  map->SetHighLightProperties(clRed, clYellow, false);
  TCanvasRecorder rec(map->Canvas());
  map->SetHighLightLandMark(1);
  EXPECT_EQ(map->Surface().GetPixel(200, 120), clRed);
  EXPECT_EQ(map->Surface().GetPixel(208, 127), clYellow);  // the halo in the highlight's background
  EXPECT_EQ(rec.Calls(TCanvasOp::TextOut).size(), 1u);     // the landmark's caption only
  // A handler that handles it suppresses the highlight too.
  map->OnDrawLandmark = [](TObject*, bool& Handled, TCanvas&, TPoint, const TLandMark&) { Handled = true; };
  map->Paint();
  EXPECT_NE(map->Surface().GetPixel(200, 120), clRed);
}

TEST(GeoMapRender, MouseTraceStrokesAndPoints) {
  auto map = EquiRectMap();
  map->SetFrameStyle(fsNone);
  map->SetMouseAction(maDrawMTrace);
  map->SetMouseTraceInvert(false);
  map->SetMouseTraceColor(clRed);
  const auto stroke = [&](TPoint a, TPoint b) {
    Application().Dispatch(TMessage::MouseDown(map.get(), mbLeft, {}, a.X, a.Y));
    Application().Dispatch(TMessage::MouseMove(map.get(), {ssLeft}, a.X, a.Y));
    Application().Dispatch(TMessage::MouseMove(map.get(), {ssLeft}, b.X, b.Y));
    Application().Dispatch(TMessage::MouseUp(map.get(), mbLeft, {}, b.X, b.Y));
  };
  stroke({40, 40}, {120, 40});
  map->SetMouseTraceInvert(true);
  map->SetMouseTraceColor(clWhite);
  stroke({40, 80}, {120, 80});
  ASSERT_EQ(map->NumMTracePoints(), 4);
  map->Paint();
  const TBitmap& s = map->Surface();
  EXPECT_EQ(s.GetPixel(80, 40), clRed);
  EXPECT_EQ(s.GetPixel(80, 60), map->MapBitmap().GetPixel(80, 60));  // strokes are not joined
  EXPECT_EQ(s.GetPixel(119, 80), map->MapBitmap().GetPixel(119, 80) ^ 0xFFFFFF);  // inverted
  // Points: longitude and latitude where the pixel converts (through the
  // least-squares fit of the calibration, to a few units of the last place).
  const TColoredPoint p = map->MouseTrace(2);
  EXPECT_NEAR(p.X, 13.0, 1e-12);
  EXPECT_NEAR(p.Y, 47.0, 1e-12);
  EXPECT_EQ(p.Flag, 1);  // the stroke ends there
  EXPECT_EQ(map->MouseTrace(3).Flag, 2);
  EXPECT_EQ(map->MouseTrace(0).Flag, 0xFFFF);
  EXPECT_EQ(map->MouseTrace(5).Flag, 0xFFFF);
  map->SetCalibModel(cmUndefined);
  const TColoredPoint q = map->MouseTrace(1);
  EXPECT_EQ(q.X, 40);
  EXPECT_EQ(q.Flag, 0xFFFF);
  map->ClearMouseTrace();
  EXPECT_EQ(map->NumMTracePoints(), 0);
}

TEST(GeoMapRender, ClipboardExportAndPrinting) {
  auto map = EquiRectMap();
  map->AddLandMark(45.0, 15.0, 0);
  map->Paint();
  map->CopyToClipboard();
  TBitmap clip;
  ASSERT_TRUE(Clipboard().GetBitmap(clip));
  EXPECT_EQ(clip.Width(), 500);
  EXPECT_EQ(clip.GetPixel(1, 1), clBlack);
  EXPECT_EQ(clip.GetPixel(498, 398), clBlack);
  EXPECT_EQ(clip.GetPixel(499, 399), clWhite);  // the outermost ring is not drawn
  EXPECT_EQ(clip.GetPixel(250, 200), map->Surface().GetPixel(250, 200));
  EXPECT_EQ(clip.GetPixel(200, 120), clBlue);

  map->CopyEntireMapToClipboard();
  ASSERT_TRUE(Clipboard().GetBitmap(clip));
  EXPECT_EQ(clip.Width(), 800);
  EXPECT_EQ(clip.GetPixel(200, 120), clBlue);

  // Export: any window at any magnification, placed into the bitmap.
  TBitmap dest(10, 10);
  map->CopyToBMP(dest, {150, 100}, 2.0, 5, 6, 200, 100);
  EXPECT_EQ(dest.Width(), 205);
  EXPECT_EQ(dest.Height(), 106);
  EXPECT_EQ(dest.GetPixel(5 + 100, 6 + 40), clBlue);  // (200, 120) -> 2 x (50, 20)
  EXPECT_EQ(map->Magnification(), 1);
  for (double m : {0.0, -1.0, NaN}) {
    map->CopyToBMP(dest, {0, 0}, m, 0, 0, 50, 50);
    EXPECT_EQ(dest.Width(), 205);
  }
  EXPECT_THROW(map->CopyToBMP(dest, {0, 0}, 1, 0, 0, 100000, 100000), EQELGeoMapError);

  // Printing: at 1 : 1,000,000 a map of 40 pixels a degree.
  int32_t w, h;
  map->CalcExtentsOfPrint(TRect(0, 0, 100, 50), 1000000, w, h);
  const double dots = map->CalibData().Resolution * Printer().Resolution() / 0.0254 / 1e6;
  EXPECT_EQ(w, Round<int32_t>(100 * dots));
  EXPECT_EQ(h, Round<int32_t>(50 * dots));
  map->CalcExtentsOfPrint(TRect(0, 0, 100, 50), 0, w, h);
  EXPECT_EQ(w, 0);
  int32_t x = 0, y = 0;
  EXPECT_THROW(map->CopyToOpenPrinter(x, y, 1.0), EPrinter);
  map->PrintIt(1.0);
  ASSERT_EQ(Printer().PageCount(), 1);
  const double f = Printer().Resolution() / 96.0;
  EXPECT_EQ(Printer().Page(0).GetPixel(Round<int32_t>(250 * f), Round<int32_t>(200 * f)),
            map->Surface().GetPixel(250, 200));
  Printer().BeginDoc();
  map->CopyToOpenPrinter(TRect(150, 100, 250, 140), 1000000, 10, 20);
  Printer().EndDoc();
  // The landmark at (200, 120), 50 and 20 map pixels into the window.
  EXPECT_EQ(Printer().Page(0).GetPixel(10 + Round<int32_t>(50 * dots), 20 + Round<int32_t>(20 * dots)), clBlue);
}

// A handler that tries to change the landmarks while they are drawn changes
// nothing.
TEST(GeoMapRender, LandmarksStayWhileDrawn) {
  auto map = EquiRectMap();
  for (int k = 0; k < 5; ++k) map->AddLandMark(45.0 + k * 0.1, 15.0, 0);
  map->SetHighLightLandMark(2);
  int32_t calls = 0;
  map->OnDrawLandmark = [&](TObject*, bool&, TCanvas&, TPoint, const TLandMark&) {
    ++calls;
    map->RemoveAllLandMarks();
    map->AddLandMark(1, 1, 1);
    map->SetLandMarkData(1, TLandMark{});
  };
  map->Paint();
  EXPECT_EQ(calls, 6);  // five landmarks and the highlight
  EXPECT_EQ(map->NumLandMarks(), 5);
  EXPECT_EQ(map->LandMarkData(1).Latitude, 45.0);
}

// Everything drawn over the map (graticule, calibration markers, landmarks
// with captions, the highlight, the handlers' drawing) stays on the image:
// every pixel the image leaves to the background keeps the background's
// colour, at magnifications of the cache, of the stretched window and above
// one, with and without smoothing, on screen and in an export.
TEST(GeoMapRender, OverlaysStayOnTheImage) {
  struct TCase {
    double M;
    TPoint T;
    bool AA;
  } cases[] = {{0.5, {0, 0}, true},      {0.5, {0, 0}, false},    {0.8, {-60, -45}, true},
               {0.8, {250, 200}, false}, {1.7, {620, 440}, true}, {0.37, {-101, 33}, true}};
  // Landmarks at the corners and edges of the image, with captions that
  // reach past it.
  const auto overlays = [](TGeoMap& m, bool On) {
    m.RemoveAllLandMarks();
    m.OnBeforeRenderData = nullptr;
    m.OnDataRendered = nullptr;
    m.SetShowGraticule(On ? sgPointsAndLines : sgNone);
    if (!On) return;
    for (auto [lat, lon] :
         {std::pair{33.1, 29.9}, {47.9, 29.9}, {33.1, 10.1}, {47.9, 10.1}, {40.5, 29.95}, {33.05, 20.0}})
      m.AddLandMark(lat, lon, 0, "Caption far out", 14, clRed);
    m.SetHighLightLandMark(1);
    const auto across = [](TObject*, TCanvas& C) {
      C.Pen().SetColor(clFuchsia);
      C.Pen().SetWidth(3);
      C.MoveTo(0, 0);
      C.LineTo(C.Surface()->Width(), C.Surface()->Height());
      C.MoveTo(0, C.Surface()->Height() - 5);
      C.LineTo(C.Surface()->Width(), C.Surface()->Height() - 5);
      C.Pen().SetWidth(1);
    };
    m.OnBeforeRenderData = across;
    m.OnDataRendered = across;
  };
  for (const TCase& c : cases) {
    auto map = EquiRectMap();
    map->SetMapBitMap(*Gradient(800, 600));
    map->SetConfinePanToMapImage(false);
    map->SetColorBackGnd(clAqua);
    map->SetAntiAlias(c.AA);
    map->SetMagnification(c.M);
    map->SetTopLeft(c.T);
    for (bool screen : {true, false}) {
      const auto render = [&] {
        auto b = std::make_unique<TBitmap>();
        if (screen) {
          map->Paint();
          b->Assign(&map->Surface());
        } else {
          map->CopyToBMP(*b, c.T, c.M, 0, 0, 520, 430);
        }
        return b;
      };
      overlays(*map, false);
      const auto plainPic = render();
      overlays(*map, true);
      const auto drawnPic = render();
      const TBitmap &plain = *plainPic, &drawn = *drawnPic;
      int32_t ground = 0, changed = 0, outside = 0;
      // The frame (two pixels) aside.
      for (int32_t y = 2; y < plain.Height() - 2; ++y)
        for (int32_t x = 2; x < plain.Width() - 2; ++x) {
          const bool bg = plain.GetPixel(x, y) == clAqua;
          ground += bg;
          changed += drawn.GetPixel(x, y) != plain.GetPixel(x, y);
          if (bg && drawn.GetPixel(x, y) != clAqua && ++outside <= 3)
            ADD_FAILURE() << "M " << c.M << " T " << c.T.X << "," << c.T.Y << " screen " << screen << ": (" << x << ", "
                          << y << ") drawn over the background";
        }
      EXPECT_EQ(outside, 0) << c.M << " screen " << screen;
      EXPECT_GT(ground, 1000) << c.M << " screen " << screen;   // the image leaves background
      EXPECT_GT(changed, 1000) << c.M << " screen " << screen;  // and the overlays show on it
      // A handler that fills everything covers exactly the image's pixels.
      overlays(*map, false);
      map->OnDataRendered = [](TObject*, TCanvas& C) {
        C.Brush().SetColor(clFuchsia);
        C.FillRect(TRect(0, 0, C.Surface()->Width(), C.Surface()->Height()));
      };
      const auto filledPic = render();
      int32_t wrong = 0;
      for (int32_t y = 2; y < plain.Height() - 2; ++y)
        for (int32_t x = 2; x < plain.Width() - 2; ++x)
          wrong += (plain.GetPixel(x, y) == clAqua) == (filledPic->GetPixel(x, y) == clFuchsia);
      EXPECT_EQ(wrong, 0) << c.M << " screen " << screen;
    }
  }
  // An image of no pixels leaves nothing to draw on.
  auto empty = MapOfSize(0, 0);
  empty->SetMapBitMap(TBitmap());
  empty->OnDataRendered = [](TObject*, TCanvas& C) {
    C.Brush().SetColor(clFuchsia);
    C.FillRect(TRect(0, 0, C.Surface()->Width(), C.Surface()->Height()));
  };
  for (double m : {1.0, 0.5}) {
    empty->SetMagnification(m);
    int32_t filled = 0;
    for (int32_t y = 0; y < empty->Height(); ++y)
      for (int32_t x = 0; x < empty->Width(); ++x) filled += empty->Surface().GetPixel(x, y) == clFuchsia;
    EXPECT_EQ(filled, 0) << m;
  }
}

// A paint sets every tool it draws with: the pen, brush, font and copy mode
// that other drawing left on the map's canvas, or that the paint's handlers
// leave on it, change no pixel.
TEST(GeoMapRender, PictureIndependentOfTheToolsLeftOnTheCanvas) {
  const auto make = [] {
    auto map = EquiRectMap();
    map->SetSuppressPaint(true);
    map->SetShowGraticule(sgPointsAndLines);
    map->SetFrameStyle(fsLowered);
    map->AddLandMark(45.0, 15.0, 0, "Capital", 10, clRed);
    map->AddLandMark(40.0, 20.0, 0);
    map->SetHighLightLandMark(2);
    map->SetMouseAction(maDrawMTrace);
    Application().Dispatch(TMessage::MouseDown(map.get(), mbLeft, {}, 40, 200));
    Application().Dispatch(TMessage::MouseMove(map.get(), {ssLeft}, 40, 200));
    Application().Dispatch(TMessage::MouseMove(map.get(), {ssLeft}, 300, 260));
    Application().Dispatch(TMessage::MouseUp(map.get(), mbLeft, {}, 300, 260));
    return map;
  };
  auto plain = make();
  plain->SetSuppressPaint(false);
  auto left = make();
  LeaveOddTools(left->Canvas());
  left->SetSuppressPaint(false);
  EXPECT_EQ(Changed(plain->Surface(), left->Surface()).size(), 0u) << "tools left on the map's canvas";
  auto handlers = make();
  handlers->OnBeforeRenderData = [&](TObject*, TCanvas& C) { LeaveOddTools(C); };
  handlers->OnDataRendered = handlers->OnBeforeRenderData;
  handlers->OnDrawLandmark = [&](TObject*, bool&, TCanvas& C, TPoint, const TLandMark&) { LeaveOddTools(C); };
  handlers->SetSuppressPaint(false);
  EXPECT_EQ(Changed(plain->Surface(), handlers->Surface()).size(), 0u) << "tools left by the paint's handlers";
}
