// Mouse interaction, scripted: panning, the zoom window, drag zoom, the
// selection rectangle, the rubber band, the trace and the modal MouseBox.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/geo/Qel_geomap.h"
#include "qel/geo/detail/GeoMap.h"
#include "qel/geo/tests/GeoMapSupport.h"
#include "qel/platform/Buttons.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/PixelSet.h"

using namespace qel;
using detail::TGeoMapState;
using geotest::MapOfSize;
using geotest::Pt;

namespace {

// Sends mouse input to one control, as the message loop would.
struct TMouse {
  TGeoMap& Map;
  void Down(int32_t X, int32_t Y, TMouseButton B = mbLeft, TShiftState S = {}) {
    Application().Dispatch(TMessage::MouseDown(&Map, B, S, X, Y));
  }
  void Move(int32_t X, int32_t Y, TShiftState S = {ssLeft}) { Application().Dispatch(TMessage::MouseMove(&Map, S, X, Y)); }
  void Up(int32_t X, int32_t Y, TMouseButton B = mbLeft) { Application().Dispatch(TMessage::MouseUp(&Map, B, {}, X, Y)); }
  void Drag(TPoint A, TPoint B) {
    Down(A.X, A.Y);
    Move(A.X, A.Y);
    Move(B.X, B.Y);
    Up(B.X, B.Y);
  }
};

bool SamePixels(const TBitmap& A, const TBitmap& B) {
  for (int32_t y = 0; y < A.Height(); ++y)
    for (int32_t x = 0; x < A.Width(); ++x)
      if (A.GetPixel(x, y) != B.GetPixel(x, y)) return false;
  return true;
}

std::unique_ptr<TGeoMap> CalibratedMap() {
  auto map = MapOfSize(800, 600, cmEquiRect);
  map->AddCalibPoint(48.0, 10.0, 0, 0);
  map->AddCalibPoint(48.0, 30.0, 800, 0);
  map->AddCalibPoint(33.0, 10.0, 0, 600);
  return map;
}

}  // namespace

TEST(GeoMapMouse, Panning) {
  auto map = MapOfSize(2000, 1500);
  TMouse m{*map};
  map->SetMagnification(2);
  map->SetTopLeft({100, 100});
  int32_t zoomPans = 0;
  map->OnZoomPan = [&](TObject*) { ++zoomPans; };
  m.Down(100, 100);
  EXPECT_EQ(map->LastClickPosX(), 150);  // 100 / 2 + 100
  m.Move(130, 100);  // 30 pixels right of the press at magnification 2: the map follows
  EXPECT_EQ(map->TopLeft(), Pt(85, 100));
  EXPECT_EQ(map->LastMousePosX(), 150);  // 130 / 2 + 85: the pixel grabbed, under the mouse
  m.Move(600, 90);  // outside the control: the view stays
  EXPECT_EQ(map->TopLeft(), Pt(85, 100));
  m.Move(140, 120);  // back inside, measured from the same anchor
  EXPECT_EQ(map->TopLeft(), Pt(80, 90));
  m.Up(140, 120);
  EXPECT_EQ(zoomPans, 2);
  EXPECT_EQ(map->ZoomStack(0).Left, 80);  // the release pushed the view
  // Horizontal and vertical panning, and the image edge.
  map->SetMouseAction(maPanHoriz);
  m.Drag({100, 100}, {120, 140});
  EXPECT_EQ(map->TopLeft(), Pt(70, 90));
  map->SetMouseAction(maPanVert);
  m.Drag({100, 100}, {120, 140});
  EXPECT_EQ(map->TopLeft(), Pt(70, 70));
  map->SetMouseAction(maPan);
  m.Drag({0, 0}, {400, 300});
  EXPECT_EQ(map->TopLeft(), Pt(0, 0));  // confined to the image
  map->SetConfinePanToMapImage(false);
  m.Drag({0, 0}, {400, 300});
  EXPECT_EQ(map->TopLeft(), Pt(-200, -150));
  // Modes that do not act on the map.
  for (TMouseActMode a : {maNone, maZoom, maRotate, maDragLabel}) {
    map->SetMouseAction(a);
    m.Drag({100, 100}, {200, 200});
    EXPECT_EQ(map->TopLeft(), Pt(-200, -150)) << int(a);
  }
  // The first move counts: one move of 120 pixels and ten of 12 pan alike.
  map->SetMouseAction(maPan);
  map->SetMagnification(1);
  for (int steps : {1, 10}) {
    map->SetTopLeft({500, 500});
    m.Down(300, 200);
    for (int k = 1; k <= steps; ++k) m.Move(300 - 120 * k / steps, 200);
    m.Up(180, 200);
    EXPECT_EQ(map->TopLeft(), Pt(620, 500)) << steps;
  }
}

// A view set by others during a pan (the application's wheel zoom about the
// pointer) is where the pan goes on from: the pixel grabbed stays under the
// mouse, LastMousePos names it, and a cancel brings back the zoomed view.
TEST(GeoMapMouse, PanGoesOnFromAWheelZoom) {
  for (TMouseActMode mode : {maPan, maPanHoriz}) {
    auto map = MapOfSize(2000, 1500);
    TMouse m{*map};
    map->SetMouseAction(mode);
    map->SetTopLeft({500, 500});
    // As world_map zooms: the map pixel under the pointer stays in place.
    map->OnMouseWheel = [&](TObject*, TShiftState, int32_t, TPoint, bool& Handled) {
      const TPoint at{200, 150}, p = map->ControlToMapImage(at);
      map->SetMagnification(2);
      map->SetTopLeft({p.X - at.X / 2, p.Y - at.Y / 2});
      Handled = true;
    };
    m.Down(100, 100);  // grabs map pixel (600, 600)
    m.Move(200, 150);
    const int32_t y = mode == maPan ? 600 : 650;  // the pixel under the mouse
    EXPECT_EQ(Pt(map->LastMousePosX(), map->LastMousePosY()), Pt(600, y)) << int{mode};
    Application().Dispatch(TMessage::MouseWheel(map.get(), {ssLeft}, 120, 200, 150));
    ASSERT_EQ(map->TopLeft(), Pt(500, y - 75));
    m.Move(202, 150);  // one map pixel at magnification 2
    EXPECT_EQ(map->TopLeft(), Pt(499, y - 75)) << int{mode};
    EXPECT_EQ(Pt(map->LastMousePosX(), map->LastMousePosY()), Pt(600, y)) << int{mode};
    m.Move(210, 170);
    EXPECT_EQ(Pt(map->LastMousePosX(), map->LastMousePosY()), Pt(600, mode == maPan ? 600 : 660)) << int{mode};
    m.Down(210, 170, mbRight, {ssLeft});
    EXPECT_EQ(map->TopLeft(), Pt(500, y - 75)) << int{mode};
    EXPECT_EQ(map->Magnification(), 2);
    m.Up(210, 170, mbRight);
    m.Up(210, 170);
  }
}

// A drag belongs to the control where the left button went down: moves with
// the button held after a press elsewhere (beside the map, outside the
// window) neither pan nor zoom nor draw the trace, until a press on the map.
TEST(GeoMapMouse, NoDragFromAPressElsewhere) {
  for (TMouseActMode mode : {maPan, maPanVert, maZoomDrag, maDrawMTrace}) {
    auto map = MapOfSize(2000, 1500);
    TMouse m{*map};
    map->SetMouseAction(mode);
    map->SetTopLeft({500, 500});
    const auto state = [&] {
      return std::vector<double>{double(map->TopLeft().X), double(map->TopLeft().Y), map->Magnification(),
                                 double(map->NumMTracePoints())};
    };
    const std::vector<double> was = state();
    m.Move(100, 100);
    m.Move(130, 60);
    m.Move(150, 50);
    m.Up(150, 50);
    EXPECT_EQ(state(), was) << int{mode};
    m.Down(100, 100);
    m.Move(130, 60);
    m.Move(150, 50);
    m.Up(150, 50);
    EXPECT_NE(state(), was) << int{mode};
  }
}

TEST(GeoMapMouse, ZoomWindow) {
  auto map = MapOfSize(2000, 1500);
  TMouse m{*map};
  map->SetMouseAction(maZoomWind);
  int32_t zoomPans = 0;
  map->OnZoomPan = [&](TObject*) { ++zoomPans; };
  // A rectangle of 100 x 50 at magnification 1 in 500 x 400: magnification
  // 5 (the wider side decides) with the rectangle centred.
  m.Down(100, 100);
  EXPECT_EQ(TGeoMapState::ZoomState(*map), zsDrawWin);
  m.Move(150, 120);
  m.Move(200, 150);
  m.Up(200, 150);
  EXPECT_EQ(TGeoMapState::ZoomState(*map), zsNormal);
  EXPECT_EQ(map->Magnification(), 5);
  EXPECT_EQ(map->TopLeft(), Pt(100, 85));
  EXPECT_EQ(zoomPans, 1);
  // Marked from right to left: the same rectangle.
  map->SetMagnification(1);
  map->SetTopLeft({0, 0});
  m.Down(200, 150);
  m.Move(100, 100);
  m.Up(100, 100);
  EXPECT_EQ(map->Magnification(), 5);
  EXPECT_EQ(map->TopLeft(), Pt(100, 85));
  // A click without motion, and the right button, zoom nothing.
  map->SetMagnification(1);
  map->SetTopLeft({0, 0});
  m.Down(100, 100);
  m.Up(100, 100);
  m.Down(100, 100);
  m.Move(300, 300);
  m.Down(300, 300, mbRight, {ssLeft});
  m.Up(300, 300, mbRight);
  EXPECT_EQ(TGeoMapState::ZoomState(*map), zsNormal);
  m.Up(300, 300);
  EXPECT_EQ(map->Magnification(), 1);
  EXPECT_EQ(zoomPans, 2);
  // A rectangle reaching beyond the image: at magnification 0.125 the image
  // (250 x 187.5) is smaller than the control and shown in its middle.
  map->SetMagnification(0.1);
  map->SetTopLeft({-1500, -1250});
  m.Down(0, 0);
  m.Move(400, 100);
  m.Up(400, 100);
  EXPECT_EQ(map->Magnification(), 0.125);
  EXPECT_EQ(map->TopLeft(), Pt(-1000, -850));
}

TEST(GeoMapMouse, DragZoom) {
  auto map = MapOfSize(2000, 1500);
  TMouse m{*map};
  map->SetMouseAction(maZoomDrag);
  map->SetTopLeft({500, 500});
  m.Down(250, 200);
  m.Move(250, 160);  // 40 pixels above the press: 1 + 40 / 400
  EXPECT_DOUBLE_EQ(map->Magnification(), 1.1);
  EXPECT_EQ(map->TopLeft(), Pt(750 - 227, 700 - 182));  // the centre (750, 700) stays
  m.Move(250, 160);  // the factor applies again on every move
  EXPECT_DOUBLE_EQ(map->Magnification(), 1.21);
  // From the top to the bottom: the factor would reach zero; the
  // magnification stays above it.
  m.Move(250, 400);
  m.Move(250, 400);
  EXPECT_GT(map->Magnification(), 0);
  m.Up(250, 400);
  EXPECT_EQ(map->ZoomStack(0).MagF, map->Magnification());
  // Zoomed out until the image (360 x 270) is smaller than the control: it
  // is shown in the middle, not about the view's old centre (1250, 1000).
  map->SetMagnification(0.2);
  map->SetTopLeft({0, 0});
  m.Down(250, 200);
  m.Move(250, 240);  // 1 - 40 / 400
  m.Up(250, 240);
  EXPECT_DOUBLE_EQ(map->Magnification(), 0.18);
  EXPECT_EQ(map->TopLeft(), Pt(-389, -361));
}

TEST(GeoMapMouse, SelectionRectangle) {
  auto map = MapOfSize(800, 600);
  TMouse m{*map};
  map->SetMouseAction(maSelectRect);
  std::vector<std::vector<double>> sel;
  std::vector<TPoint> begun;
  map->OnSelectRect = [&](TObject*, int32_t L, double a, double b, double c, double d) { sel.push_back({double(L), a, b, c, d}); };
  map->OnBeginRubberBand = [&](TObject*, TPoint P) { begun.push_back(P); };
  m.Down(300, 200);
  m.Move(200, 120);
  m.Up(200, 120);
  // Uncalibrated: layer 0 and map-image pixels, corners as marked.
  ASSERT_EQ(sel.size(), 1u);
  EXPECT_EQ(sel[0], (std::vector<double>{0, 300, 200, 200, 120}));
  EXPECT_EQ(begun, std::vector<TPoint>{Pt(300, 200)});
  auto cal = CalibratedMap();
  TMouse c{*cal};
  cal->SetMouseAction(maSelectRect);
  cal->OnSelectRect = map->OnSelectRect;
  c.Drag({40, 80}, {120, 40});
  ASSERT_EQ(sel.size(), 2u);
  const std::vector<double> want = {1, 11, 46, 13, 47};  // longitude, latitude
  for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(sel[1][k], want[k], 1e-12) << k;
  // The dotted rectangle is gone after the release.
  TBitmap shown;
  shown.Assign(&cal->Surface());
  cal->Paint();
  EXPECT_TRUE(SamePixels(shown, cal->Surface()));
}

TEST(GeoMapMouse, RubberBand) {
  auto map = MapOfSize(800, 600);
  TMouse m{*map};
  map->SetMouseAction(maRubberBand);
  std::vector<std::string> events;
  const auto note = [&](const char* what) {
    return [&events, what](TObject*, TPoint P) { events.push_back(what + std::to_string(P.X)); };
  };
  map->OnBeginRubberBand = note("begin ");
  map->OnContinueRubberBand = note("continue ");
  map->OnEndRubberBand = note("end ");
  TBitmap clean;
  clean.Assign(&map->Surface());
  m.Down(100, 100);
  m.Up(100, 100);
  EXPECT_TRUE(TGeoMapState::RubberBandOn(*map));
  m.Move(200, 150, {});  // the band follows the mouse, buttons or not
  EXPECT_FALSE(SamePixels(clean, map->Surface()));
  m.Down(200, 150, mbLeft, {ssCtrl});  // a corner: the next segment starts here
  m.Move(250, 100, {});
  m.Down(250, 100);
  EXPECT_FALSE(TGeoMapState::RubberBandOn(*map));
  EXPECT_EQ(events, (std::vector<std::string>{"begin 100", "continue 200", "end 250"}));
  // Only the first segment stays drawn (it is the window's, not the map's):
  // a repaint takes it away.
  map->Paint();
  EXPECT_TRUE(SamePixels(clean, map->Surface()));
}

// What a figure leaves behind when the map shows a new picture while it is
// drawn (the window exposed, a timer's paint, the highlight moved) or runs a
// paint that draws nothing (painting suppressed): the next move draws the
// figure anew, erasing the old one only where it still stands, and its end
// leaves the picture of a map that never had a figure.
TEST(GeoMapMouse, FiguresAcrossRepaints) {
  struct TMapOnForm {
    TForm Form{nullptr};
    TGeoMap* Map;
    TMapOnForm() {
      Form.SetBounds(0, 0, 420, 320);
      Map = new TGeoMap(&Form);
      Map->SetParent(&Form);
      Map->SetBounds(0, 0, 400, 300);
      TBitmap image(800, 600);
      image.Canvas().Brush().SetColor(static_cast<TColor>(0x408060));
      image.Canvas().FillRect(TRect(0, 0, 400, 600));
      Map->SetMapBitMap(image);
      Map->AddLandMark(0, 0, 0, "A", 0);
      Form.Show();
      Application().ProcessMessages();
    }
  };
  const std::pair<const char*, std::function<void(TGeoMap&)>> repaints[] = {
      {"expose",
       [](TGeoMap& m) {
         m.Invalidate();
         m.Update();
       }},
      {"paint", [](TGeoMap& m) { m.Paint(); }},
      {"highlight", [](TGeoMap& m) { m.SetHighLightLandMark(1); }},
      {"suppressed",
       [](TGeoMap& m) {
         m.SetSuppressPaint(true);
         m.Paint();
       }},
  };
  const TMouseActMode box = maNone;  // the modal mouse box
  for (TMouseActMode figure : {maZoomWind, maSelectRect, maRubberBand, box})
    for (const auto& [name, repaint] : repaints) {
      TAppGuard app;
      TMapOnForm plain;
      repaint(*plain.Map);
      TMapOnForm f;
      TGeoMap* map = f.Map;
      map->SetMouseAction(figure);
      const auto post = [](TMessage M) { Application().Post(std::move(M)); };
      post(TMessage::MouseDown(map, mbLeft, {}, 60, 30));
      if (figure == maRubberBand) post(TMessage::MouseUp(map, mbLeft, {}, 60, 30));
      const TShiftState held = figure == maRubberBand ? TShiftState{} : TShiftState{ssLeft};
      post(TMessage::MouseMove(map, held, 250, 180));
      post(TMessage::Invoke([&, &repaint = repaint] { repaint(*map); }));
      post(TMessage::MouseMove(map, held, 300, 220));
      // Its end: the right button (the zoom window and the box), the left
      // release (the selection), the next press (the rubber band).
      if (figure == maSelectRect) {
        post(TMessage::MouseUp(map, mbLeft, {}, 300, 220));
      } else if (figure == maRubberBand) {
        post(TMessage::MouseDown(map, mbLeft, {}, 300, 220));
      } else {
        post(TMessage::MouseDown(map, mbRight, {}, 300, 220));
        post(TMessage::MouseUp(map, mbRight, {}, 300, 220));
      }
      if (figure == box) {
        int32_t xLo, yLo, xHi, yHi;
        EXPECT_FALSE(map->MouseBox(xLo, yLo, xHi, yHi));
      } else {
        Application().ProcessMessages();
      }
      const PixelSet stray = Changed(plain.Map->Surface(), map->Surface());
      EXPECT_EQ(stray, PixelSet()) << int{figure} << " " << name << ": " << stray.size() << " pixels";
    }
}

TEST(GeoMapMouse, TraceStrokesAndLimit) {
  auto map = CalibratedMap();
  TMouse m{*map};
  map->SetMouseAction(maDrawMTrace);
  m.Drag({10, 10}, {20, 10});
  m.Drag({10, 30}, {20, 30});
  ASSERT_EQ(map->NumMTracePoints(), 4);
  EXPECT_EQ(map->MouseTrace(2).Flag & 1, 1);
  EXPECT_EQ(map->MouseTrace(3).Flag & 1, 0);
  EXPECT_EQ(map->MouseTrace(4).Flag & 1, 1);
  m.Down(0, 0);
  for (int32_t k = 0; k < 6000; ++k) m.Move(k % 500, k % 400);
  m.Up(0, 0);
  EXPECT_EQ(map->NumMTracePoints(), 5000);
  // Moves outside the control (the mouse is captured) are clamped to it.
  map->SetCalibModel(cmUndefined);
  map->ClearMouseTrace();
  m.Drag({10, 10}, {600, -3});
  EXPECT_EQ(map->MouseTrace(2).X, 500);
  EXPECT_EQ(map->MouseTrace(2).Y, 0);
}

TEST(GeoMapMouse, EventOrder) {
  auto map = MapOfSize(800, 600);
  TMouse m{*map};
  map->SetMouseAction(maZoomWind);
  std::vector<std::string> seen;
  map->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
    seen.push_back("down, state " + std::to_string(TGeoMapState::ZoomState(*map)));
  };
  map->OnMouseMove = [&](TObject*, TShiftState, int32_t X, int32_t) {
    seen.push_back("move, last " + std::to_string(map->LastMousePosX()) + "/" + std::to_string(X));
  };
  map->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
    seen.push_back("up, state " + std::to_string(TGeoMapState::ZoomState(*map)));
  };
  m.Down(10, 10);
  m.Move(40, 30);
  m.Up(40, 30);
  EXPECT_EQ(seen, (std::vector<std::string>{"down, state 1", "move, last 40/40", "up, state 1"}));
}

TEST(GeoMapMouse, MouseBox) {
  auto map = MapOfSize(800, 600);
  map->SetMouseAction(maPan);
  int32_t xLo = -1, yLo = -1, xHi = -1, yHi = -1;
  // Marked from bottom right to top left: ordered corners.
  Application().Post(TMessage::MouseDown(map.get(), mbLeft, {}, 300, 200));
  Application().Post(TMessage::MouseMove(map.get(), {ssLeft}, 250, 150));
  Application().Post(TMessage::MouseUp(map.get(), mbLeft, {}, 100, 50));
  TMouseActMode during = maPan;
  map->OnMouseMove = [&](TObject*, TShiftState, int32_t, int32_t) { during = map->MouseAction(); };
  EXPECT_TRUE(map->MouseBox(xLo, yLo, xHi, yHi));
  EXPECT_EQ(during, maNone);
  EXPECT_EQ(xLo, 100);
  EXPECT_EQ(yLo, 50);
  EXPECT_EQ(xHi, 300);
  EXPECT_EQ(yHi, 200);
  EXPECT_EQ(map->MouseAction(), maPan);
  EXPECT_EQ(map->TopLeft(), Pt(0, 0));  // the box did not pan
  // A right click while it waits for the first corner cancels it.
  Application().Post(TMessage::MouseDown(map.get(), mbRight, {}, 10, 10));
  xLo = -7;
  EXPECT_FALSE(map->MouseBox(xLo, yLo, xHi, yHi));
  EXPECT_EQ(xLo, -7);
  Application().ClearMessages();
  // MouseBoxAbort from a handler, and the end of all input, cancel too.
  Application().Post(TMessage::MouseDown(map.get(), mbLeft, {}, 10, 10));
  Application().Post(TMessage::MouseMove(map.get(), {ssLeft}, 20, 20));
  map->OnMouseMove = [&](TObject*, TShiftState, int32_t, int32_t) { map->MouseBoxAbort(); };
  EXPECT_FALSE(map->MouseBox(xLo, yLo, xHi, yHi));
  map->OnMouseMove = nullptr;
  EXPECT_FALSE(map->MouseBox(xLo, yLo, xHi, yHi));
  EXPECT_EQ(TGeoMapState::MouseBoxState(*map), msNormal);
  EXPECT_EQ(map->MouseAction(), maPan);
}

// The box gives up when its form closes (the map no longer shows), when
// the map is deleted or the application terminates: the release queued
// behind is not taken, and the box is erased.
TEST(GeoMapMouse, MouseBoxEndsWithItsFormTheMapOrTheApplication) {
  const std::pair<const char*, std::function<void(TForm&, std::unique_ptr<TGeoMap>&)>> endings[] = {
      {"form closed", [](TForm& f, std::unique_ptr<TGeoMap>&) { f.Close(); }},
      {"main form closed",
       [](TForm& f, std::unique_ptr<TGeoMap>&) {
         Application().SetMainForm(&f);
         f.Close();
       }},
      {"terminated", [](TForm&, std::unique_ptr<TGeoMap>&) { Application().Terminate(); }},
      {"map deleted", [](TForm&, std::unique_ptr<TGeoMap>& m) { m.reset(); }},
  };
  for (const auto& [name, end] : endings) {
    TAppGuard app;
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    auto map = MapOfSize(800, 600);
    map->SetParent(&form);
    map->SetBounds(0, 0, 400, 300);
    map->SetMouseAction(maPan);
    form.Show();
    Application().ProcessMessages();
    TBitmap clean;
    clean.Assign(&map->Surface());
    Application().Post(TMessage::MouseDown(map.get(), mbLeft, {}, 10, 10));
    Application().Post(TMessage::MouseMove(map.get(), {ssLeft}, 60, 40));
    Application().Post(TMessage::Invoke([&, end = end] { end(form, map); }));
    Application().Post(TMessage::MouseUp(map.get(), mbLeft, {}, 60, 40));
    int32_t xLo = -7, yLo = -7, xHi = -7, yHi = -7;
    TGeoMap* const waiting = map.get();
    EXPECT_FALSE(waiting->MouseBox(xLo, yLo, xHi, yHi)) << name;
    EXPECT_EQ(xLo, -7) << name;
    // The release stays queued, naming nobody once its control is deleted.
    EXPECT_EQ(Application().MessageCount(), 1) << name;
    if (map) {
      EXPECT_EQ(TGeoMapState::MouseBoxState(*map), msNormal) << name;
      EXPECT_EQ(Changed(clean, map->Surface()), PixelSet()) << name;
      EXPECT_EQ(map->MouseAction(), maPan) << name;
    }
    map.reset();
  }
}

// One box at a time: a second MouseBox while the first is open answers
// false at once and leaves the first to finish.  The box is drawn with its
// edges through both corners and erased however it ends; a paint while it
// is open leaves no trace of it.
TEST(GeoMapMouse, MouseBoxOneAtATimeAndErasedAtItsEnd) {
  auto map = MapOfSize(800, 600);
  map->SetMouseAction(maPan);
  TBitmap clean;
  clean.Assign(&map->Surface());
  int32_t xLo = -1, yLo = -1, xHi = -1, yHi = -1, second[4] = {-7, -7, -7, -7};
  bool secondOk = true;
  TMouseActMode during = maPan;
  PixelSet drawn, redrawn;
  Application().Post(TMessage::MouseDown(map.get(), mbLeft, {}, 300, 200));
  Application().Post(TMessage::MouseMove(map.get(), {ssLeft}, 250, 150));
  Application().Post(TMessage::Invoke([&] {
    drawn = Changed(clean, map->Surface());
    secondOk = map->MouseBox(second[0], second[1], second[2], second[3]);
    during = map->MouseAction();
    EXPECT_EQ(TGeoMapState::MouseBoxState(*map), msRectDraw);
  }));
  Application().Post(TMessage::Invoke([&] { map->Paint(); }));
  Application().Post(TMessage::MouseMove(map.get(), {ssLeft}, 100, 50));
  Application().Post(TMessage::Invoke([&] { redrawn = Changed(clean, map->Surface()); }));
  Application().Post(TMessage::MouseUp(map.get(), mbLeft, {}, 100, 50));
  ASSERT_TRUE(map->MouseBox(xLo, yLo, xHi, yHi));
  EXPECT_EQ(drawn, Frame(250, 150, 300, 200));
  EXPECT_EQ(redrawn, Frame(100, 50, 300, 200));
  EXPECT_FALSE(secondOk);
  EXPECT_EQ(second[0], -7);
  EXPECT_EQ(second[3], -7);
  EXPECT_EQ(during, maNone);
  EXPECT_EQ(xLo, 100);
  EXPECT_EQ(yLo, 50);
  EXPECT_EQ(xHi, 300);
  EXPECT_EQ(yHi, 200);
  EXPECT_EQ(map->MouseAction(), maPan);
  EXPECT_EQ(Changed(clean, map->Surface()), PixelSet());
  // Ended by the right button, by MouseBoxAbort, by the end of all input.
  const std::vector<std::function<void()>> endings = {
      [&] {
        Application().Post(TMessage::MouseDown(map.get(), mbRight, {}, 60, 40));
        Application().Post(TMessage::MouseUp(map.get(), mbRight, {}, 60, 40));
      },
      [&] { Application().Post(TMessage::Invoke([&] { map->MouseBoxAbort(); })); },
      [] {},
  };
  for (const auto& end : endings) {
    Application().Post(TMessage::MouseDown(map.get(), mbLeft, {}, 10, 10));
    Application().Post(TMessage::MouseMove(map.get(), {ssLeft}, 60, 40));
    end();
    EXPECT_FALSE(map->MouseBox(xLo, yLo, xHi, yHi));
    EXPECT_EQ(TGeoMapState::MouseBoxState(*map), msNormal);
    EXPECT_EQ(Changed(clean, map->Surface()), PixelSet());
  }
  EXPECT_EQ(map->MouseAction(), maPan);
}

// A right press or MouseBoxAbort during a pan or drag zoom brings back the
// view of the press (the zoom window's rule, which MouseBoxAbort ends too);
// the still-held left button does nothing more until released, and the next
// press drags again.
TEST(GeoMapMouse, DragCancelledByRightPressOrAbort) {
  for (TMouseActMode mode : {maPan, maPanVert, maZoomDrag})
    for (bool byAbort : {false, true}) {
      auto map = MapOfSize(2000, 1500);
      TMouse m{*map};
      map->SetMouseAction(mode);
      map->SetMagnification(2);
      map->SetTopLeft({100, 100});
      int32_t zoomPans = 0;
      map->OnZoomPan = [&](TObject*) { ++zoomPans; };
      m.Down(100, 100);
      m.Move(130, 80);
      ASSERT_NE(map->TopLeft(), Pt(100, 100));
      if (byAbort)
        map->MouseBoxAbort();
      else
        m.Down(130, 80, mbRight, {ssLeft});
      EXPECT_EQ(map->TopLeft(), Pt(100, 100)) << int{mode} << " " << byAbort;
      EXPECT_EQ(map->Magnification(), 2);
      EXPECT_EQ(zoomPans, 2);
      m.Move(160, 60);
      if (!byAbort) m.Up(160, 60, mbRight);
      m.Move(70, 40);
      m.Up(70, 40);
      EXPECT_EQ(map->TopLeft(), Pt(100, 100)) << int{mode} << " " << byAbort;
      EXPECT_EQ(map->Magnification(), 2);
      EXPECT_EQ(zoomPans, 2);
      m.Drag({100, 100}, {130, 80});
      EXPECT_NE(map->TopLeft(), Pt(100, 100));
    }
  // The zoom window and the selection rectangle end at MouseBoxAbort or a
  // right press, erased: the left button released before the right one
  // zooms or selects nothing.
  for (TMouseActMode mode : {maZoomWind, maSelectRect})
    for (bool byAbort : {false, true}) {
      auto map = MapOfSize(800, 600);
      TMouse m{*map};
      map->SetMouseAction(mode);
      int32_t selected = 0, zoomPans = 0;
      map->OnSelectRect = [&](TObject*, int32_t, double, double, double, double) { ++selected; };
      map->OnZoomPan = [&](TObject*) { ++zoomPans; };
      TBitmap clean;
      clean.Assign(&map->Surface());
      m.Down(100, 100);
      m.Move(200, 150);
      if (byAbort)
        map->MouseBoxAbort();
      else
        m.Down(200, 150, mbRight, {ssLeft});
      EXPECT_TRUE(SamePixels(clean, map->Surface())) << int{mode} << " " << byAbort;
      EXPECT_EQ(TGeoMapState::ZoomState(*map), zsNormal);
      m.Move(250, 180);
      m.Up(250, 180);
      if (!byAbort) m.Up(250, 180, mbRight);
      EXPECT_TRUE(SamePixels(clean, map->Surface())) << int{mode} << " " << byAbort;
      EXPECT_EQ(map->Magnification(), 1) << int{mode} << " " << byAbort;
      EXPECT_EQ(selected + zoomPans, 0) << int{mode} << " " << byAbort;
    }
}

// Escape reaching the map ends its mouse work as a right press does: a pan
// or drag zoom gets the view of its press back, a figure ends erased without
// its event, a mouse box returns false; the held button then does nothing.
// While nothing goes on, Escape is the form's cancel button's.
TEST(GeoMapMouse, EscapeEndsEveryDragAsARightPressDoes) {
  const TMouseActMode box = maNone;  // the modal mouse box
  for (TMouseActMode mode : {maPan, maZoomDrag, maZoomWind, maSelectRect, maRubberBand, box}) {
    SCOPED_TRACE(int{mode});
    TAppGuard app;
    TForm form(nullptr);
    form.SetBounds(0, 0, 420, 360);
    auto* map = new TGeoMap(&form);
    map->SetParent(&form);
    map->SetBounds(0, 0, 400, 300);
    map->SetMapBitMap(TBitmap(2000, 1500));
    auto* cancel = new TButton(&form);
    cancel->SetParent(&form);
    cancel->SetBounds(300, 320, 75, 25);
    cancel->SetCancel(true);
    int32_t clicks = 0, ends = 0;
    cancel->OnClick = [&](TObject*) { ++clicks; };
    map->OnEndRubberBand = [&](TObject*, TPoint) { ++ends; };
    map->OnSelectRect = [&](TObject*, int32_t, double, double, double, double) { ++ends; };
    form.Show();
    map->SetFocus();
    map->SetMouseAction(mode);
    map->SetMagnification(2);
    map->SetTopLeft({100, 100});
    Application().ProcessMessages();
    const auto post = [](TMessage M) { Application().Post(std::move(M)); };
    const auto escape = [&] {
      post(TMessage::KeyDown(nullptr, VK_ESCAPE));
      post(TMessage::KeyUp(nullptr, VK_ESCAPE));
    };
    escape();
    Application().ProcessMessages();
    EXPECT_EQ(clicks, 1);
    TBitmap clean;
    clean.Assign(&map->Surface());

    const bool band = mode == maRubberBand;
    const TShiftState held = band ? TShiftState{} : TShiftState{ssLeft};
    post(TMessage::MouseDown(map, mbLeft, {}, 100, 100));
    if (band) post(TMessage::MouseUp(map, mbLeft, {}, 100, 100));
    post(TMessage::MouseMove(map, held, 100, 100));
    post(TMessage::MouseMove(map, held, 200, 150));
    post(TMessage::Invoke([&] {
      EXPECT_TRUE(map->TopLeft() != Pt(100, 100) || !SamePixels(clean, map->Surface()));
    }));
    escape();
    post(TMessage::MouseMove(map, held, 250, 180));
    post(TMessage::MouseUp(map, mbLeft, {}, 250, 180));
    if (mode == box) {
      int32_t xLo = -7, yLo, xHi, yHi;
      EXPECT_FALSE(map->MouseBox(xLo, yLo, xHi, yHi));
      EXPECT_EQ(xLo, -7);
    }
    Application().ProcessMessages();
    EXPECT_EQ(map->TopLeft(), Pt(100, 100));
    EXPECT_EQ(map->Magnification(), 2);
    EXPECT_TRUE(SamePixels(clean, map->Surface()));
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(clicks, 1);
  }
}

// The rubber band and the selection rectangle end at a right press or at
// MouseBoxAbort as the drags do: erased (the band's segment before its corner
// too), without their end events; moves draw nothing more, and the next
// press begins anew.
TEST(GeoMapMouse, RubberBandAndSelectionCancelledByRightPressOrAbort) {
  for (TMouseActMode mode : {maRubberBand, maSelectRect})
    for (bool byAbort : {false, true}) {
      auto map = MapOfSize(800, 600);
      TMouse m{*map};
      map->SetMouseAction(mode);
      int32_t ends = 0;
      map->OnEndRubberBand = [&](TObject*, TPoint) { ++ends; };
      map->OnSelectRect = [&](TObject*, int32_t, double, double, double, double) { ++ends; };
      const bool band = mode == maRubberBand;
      const TShiftState held = band ? TShiftState{} : TShiftState{ssLeft};
      TBitmap clean;
      clean.Assign(&map->Surface());
      m.Down(100, 100);
      if (band) {
        m.Up(100, 100);
        m.Move(200, 150, held);
        m.Down(200, 150, mbLeft, {ssCtrl});  // a corner: the first segment stays drawn
        m.Up(200, 150);
      }
      m.Move(250, 180, held);
      ASSERT_FALSE(SamePixels(clean, map->Surface())) << int{mode};
      if (byAbort)
        map->MouseBoxAbort();
      else
        m.Down(250, 180, mbRight, held);
      EXPECT_TRUE(SamePixels(clean, map->Surface())) << int{mode} << " " << byAbort;
      m.Move(300, 200, held);
      if (!byAbort) m.Up(300, 200, mbRight);
      m.Up(300, 200);
      EXPECT_TRUE(SamePixels(clean, map->Surface())) << int{mode} << " " << byAbort;
      EXPECT_EQ(ends, 0) << int{mode} << " " << byAbort;
      m.Down(100, 100);
      if (band) m.Up(100, 100);
      m.Move(200, 150, held);
      EXPECT_FALSE(SamePixels(clean, map->Surface())) << int{mode} << " " << byAbort;
    }
}
