// The chart's mouse actions (and, chosen by the first byte, the map's) under
// any sequence of presses, moves, wheel turns and releases at any 32-bit
// positions, Escape (MouseBoxAbort, as the applications bind it), resizes,
// mouse-action switches, mouse boxes, crosshair moves and paints.  After
// every step the ranges of both layers are finite with distinct ends and
// keep their direction (only a zoom window's release may turn an axis over),
// and the control shows nothing beyond its last picture outside the plot
// area; the map keeps a finite magnification above 0.  A right press that
// reaches the control and MouseBoxAbort leave no zoom window open on either.
//
// Input: a flags byte (bit 0 the map, bit 1 isometric, bit 2 logarithmic X,
// bit 3 logarithmic Y, bit 4 both layers follow the mouse, bit 5 a
// crosshair, bit 6 falling Y axes, bit 7 layer 1's range set from four
// values that follow, before the chart is made isometric), the mouse
// action, then steps of an operation byte and its parameters (see the
// switches below).  A mouse step's route byte: bit 0 to the handler
// directly, bits 1 and 2 the left and right buttons held, bit 3 a move
// becomes a wheel turn (posted; bit 4 towards the user), which the
// applications zoom by (the chart about its centre, the map about the
// pointer).  A position is one byte: 0..199 the pixel b - 20, 200..205
// INT32_MIN, INT32_MAX, -2^28, 2^28, -300000000, 300000000, and above that
// the next four bytes (little-endian).  A value is a flag byte, then a double
// (eight bytes) or a 32-bit integer over 65536.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include "fuzz/FuzzSupport.h"
#include "qel/charts/Qel_rchart.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/geo/detail/GeoMap.h"
#include "qel/platform/Forms.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

const int kHeadless = setenv("QEL_HOST", "headless", 1);

// The handlers within reach: a derived control may call them with any position.
struct TOpenChart : TCustomRChart {
  using TCustomRChart::TCustomRChart;
  using TCustomRChart::MouseDown;
  using TCustomRChart::MouseMove;
  using TCustomRChart::MouseUp;
};
struct TOpenMap : TGeoMap {
  using TGeoMap::TGeoMap;
  using TGeoMap::MouseDown;
  using TGeoMap::MouseMove;
  using TGeoMap::MouseUp;
};

int32_t Position(qelfuzz::TInput& In) {
  const uint8_t b = In.Byte();
  if (b < 200) return b - 20;
  switch (b) {
    case 200: return INT32_MIN;
    case 201: return INT32_MAX;
    case 202: return -(1 << 28);
    case 203: return 1 << 28;
    case 204: return -300000000;
    case 205: return 300000000;
    default: return In.Int32();
  }
}

TMouseButton Button(qelfuzz::TInput& In) {
  const uint8_t b = In.Byte() % 3;
  return b == 0 ? mbLeft : b == 1 ? mbRight : mbMiddle;
}

TShiftState Buttons(uint8_t Bits) {
  TShiftState s;
  if (Bits & 1) s.Include(ssLeft);
  if (Bits & 2) s.Include(ssRight);
  return s;
}

// One mouse message, posted (the dispatcher routes and limits it) or handed
// to the control's handler directly.
template <class C>
void Mouse(C& Control, uint8_t Op, qelfuzz::TInput& In, bool Post) {
  const uint8_t route = In.Byte();
  const bool direct = !Post && (route & 1);
  const TShiftState shift = Buttons(route >> 1);
  const TMouseButton button = Op == 1 ? mbLeft : Button(In);
  const int32_t x = Position(In), y = Position(In);
  TApplication& a = Application();
  switch (Op) {
    case 0:
      if (direct)
        Control.MouseDown(button, shift, x, y);
      else
        a.Post(TMessage::MouseDown(&Control, button, shift, x, y));
      break;
    case 1:
      if (route & 8)
        a.Post(TMessage::MouseWheel(&Control, shift, route & 16 ? -120 : 120, x, y));
      else if (direct)
        Control.MouseMove(shift, x, y);
      else
        a.Post(TMessage::MouseMove(&Control, shift, x, y));
      break;
    default:
      if (direct)
        Control.MouseUp(button, shift, x, y);
      else
        a.Post(TMessage::MouseUp(&Control, button, shift, x, y));
      break;
  }
  if (!Post) a.ProcessMessages();
}

// A mouse step: after a right press that reached the control (a posted one
// may reach another) no zoom window is open.
template <class C, class State>
void MouseStep(C& Control, uint8_t Op, qelfuzz::TInput& In, State ZoomState) {
  bool right = false;
  Control.OnMouseDown = [&right](TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
    right = right || Button == mbRight;
  };
  Mouse(Control, Op, In, false);
  Control.OnMouseDown = nullptr;
  if (right) FUZZ_CHECK(ZoomState() == zsNormal);
}

double AnyValue(qelfuzz::TInput& In) { return In.Bool() ? In.Double() : In.Int32() / 65536.0; }

// X and Y of layer 1, then of layer 2.
const TScaleProps& Axis(TCustomRChart& C, int32_t K) {
  const int32_t layer = K / 2 + 1;
  return K % 2 ? static_cast<const TScaleProps&>(C.ScalePropsY(layer)) : C.ScalePropsX(layer);
}

struct TAxisState {
  double Lo, Hi;
};

// Finite, distinct ends; the direction as before unless Turn allows it.
void CheckAxis(const TScaleProps& P, TAxisState& Was, bool Turn) {
  const double lo = P.RangeLow(), hi = P.RangeHigh();
  FUZZ_CHECK(std::isfinite(lo) && std::isfinite(hi));
  FUZZ_CHECK(lo != hi);
  if (!Turn) FUZZ_CHECK((lo < hi) == (Was.Lo < Was.Hi));
  Was = {lo, hi};
}

void RunChart(qelfuzz::TInput& In, uint8_t Flags) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(0, 0, 300, 250);
  auto* c = new TOpenChart(form.get());
  c->SetParent(form.get());
  c->SetBounds(0, 0, 170, 160);
  c->SetSuppressPaint(false);
  const bool falling = Flags & 64;
  for (int32_t layer = 1; layer <= 2; ++layer) {
    c->ScalePropsX(layer).SetLogarithmic(Flags & 4);
    c->ScalePropsY(layer).SetLogarithmic(Flags & 8);
    c->SetRange(layer, 1, falling ? 10 : 1, 50, falling ? 1 : 10);
  }
  if (Flags & 128) {
    const double xl = AnyValue(In), yl = AnyValue(In), xh = AnyValue(In), yh = AnyValue(In);
    c->SetRange(1, xl, yl, xh, yh);
  }
  // As the applications bind the wheel: layer 1 zoomed about the view's centre.
  c->OnMouseWheel = [c](TObject*, TShiftState, int32_t Delta, TPoint, bool& Handled) {
    const double f = Delta > 0 ? 0.8 : 1.25;
    const auto zoom = [f](const TScaleProps& P, double& Lo, double& Hi) {
      Lo = P.RangeLow();
      Hi = P.RangeHigh();
      if (P.Logarithmic()) {
        const double m = (std::log(Lo) + std::log(Hi)) / 2, h = (std::log(Hi) - std::log(Lo)) * f / 2;
        Lo = std::exp(m - h);
        Hi = std::exp(m + h);
      } else {
        const double m = Lo / 2 + Hi / 2, h = (Hi / 2 - Lo / 2) * f;
        Lo = m - h;
        Hi = m + h;
      }
    };
    double xl, xh, yl, yh;
    zoom(c->ScalePropsX(1), xl, xh);
    zoom(c->ScalePropsY(1), yl, yh);
    c->SetRange(1, xl, yl, xh, yh);
    Handled = true;
  };
  // The directions set here hold from now on, isometric or not.
  TAxisState axes[4];
  for (int32_t k = 0; k < 4; ++k) axes[k] = {Axis(*c, k).RangeLow(), Axis(*c, k).RangeHigh()};
  c->SetIsometric(Flags & 2);
  c->SetMouseAffectsLayer(2, Flags & 16);
  if (Flags & 32) c->CrossHairSetup(1, clRed, chBoth, psDot, 1);
  c->SetMouseAction(static_cast<TMouseActMode>(In.Small(0, 18)));
  c->ScalePropsX(1).SetMouseAction(maPan);
  c->ScalePropsY(1).SetMouseAction(maZoom);
  form->Show();
  TApplication& a = Application();
  a.ProcessMessages();
  for (int steps = 0; In.Left() > 0 && steps < 200; ++steps) {
    const uint8_t op = In.Small(0, 9);
    // A zoom window released (also inside a mouse box) may have been drawn
    // from right to left, which turns its axes over.
    const bool turn = (op == 2 || op == 6) && c->MouseAction() == maZoomWind;
    switch (op) {
      case 0:
      case 1:
      case 2: MouseStep(*c, op, In, [c] { return c->ZoomState(); }); break;
      case 3:
        c->MouseBoxAbort();
        FUZZ_CHECK(c->ZoomState() == zsNormal);
        break;
      case 4:
        c->SetBounds(0, 0, In.Small(0, 255) + 20, In.Small(0, 255) + 20);
        a.ProcessMessages();
        c->Update();
        break;
      case 5: c->SetMouseAction(static_cast<TMouseActMode>(In.Small(0, 18))); break;
      case 6: {
        // The modal box over the messages posted before it, resizes among
        // them; with the mouse action off, as the applications run it, or
        // on (its figures and the box may overlap, and then no longer
        // erase: a paint follows).
        const bool off = In.Bool();
        const TMouseActMode action = c->MouseAction();
        if (off) c->SetMouseAction(maNone);
        const int32_t n = In.Small(1, 8);
        for (int32_t k = 0; k < n; ++k) {
          const uint8_t m = In.Small(0, 3);
          if (m < 3) {
            Mouse(*c, m, In, true);
            continue;
          }
          const int32_t w = In.Small(0, 255) + 20, h = In.Small(0, 255) + 20;
          a.Post(TMessage::Invoke([c, w, h] {
            c->SetBounds(0, 0, w, h);
            c->Update();
          }));
        }
        double xl = 0, yl = 0, xh = 0, yh = 0;
        if (c->MouseBox(xl, yl, xh, yh)) FUZZ_CHECK(xl <= xh && yl <= yh);
        a.ClearMessages();
        if (off)
          c->SetMouseAction(action);
        else
          c->Paint();
        break;
      }
      case 7: {
        const double x = AnyValue(In), y = AnyValue(In);
        c->CrossHairSetPos(1, x, y);
        break;
      }
      case 8: c->Paint(); break;
      default: a.ProcessMessages(); break;
    }
    for (int32_t k = 0; k < 4; ++k) CheckAxis(Axis(*c, k), axes[k], turn);
    // What the mouse drew over the last picture lies in the plot area.
    const TBitmap& shown = c->Surface();
    const TBitmap& picture = c->ChartBitmap();
    if (shown.Width() == picture.Width() && shown.Height() == picture.Height()) {
      const int32_t r = c->Width() - c->MarginRight() - c->ShadowWidth();
      const int32_t b = c->Height() - c->MarginBottom() - c->ShadowWidth();
      for (int32_t y = 0; y < shown.Height(); ++y)
        for (int32_t x = 0; x < shown.Width(); ++x)
          if (shown.GetPixel(x, y) != picture.GetPixel(x, y))
            FUZZ_CHECK(x >= c->MarginLeft() && x <= r && y >= c->MarginTop() && y <= b);
    }
  }
}

void RunMap(qelfuzz::TInput& In) {
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBounds(0, 0, 300, 250);
  auto* m = new TOpenMap(form.get());
  m->SetParent(form.get());
  m->SetBounds(0, 0, 200, 160);
  m->SetMapBitMap(TBitmap(400, 300));
  m->SetMouseAction(static_cast<TMouseActMode>(In.Small(0, 18)));
  // As world_map binds the wheel: the map pixel under the pointer stays.
  m->OnMouseWheel = [m](TObject*, TShiftState, int32_t Delta, TPoint Mouse, bool& Handled) {
    const TPoint at = m->ScreenToClient(Mouse), p = m->ControlToMapImage(at);
    const double mag = std::clamp(m->Magnification() * (Delta > 0 ? 1.25 : 0.8), 0.25, 8.0);
    m->SetSuppressPaint(true);
    m->SetMagnification(mag);
    m->SetTopLeft({Round<int32_t>(p.X - std::nearbyint(at.X / mag)), Round<int32_t>(p.Y - std::nearbyint(at.Y / mag))});
    m->PanMapToFillWindow();
    m->SetSuppressPaint(false);
    Handled = true;
  };
  form->Show();
  TApplication& a = Application();
  a.ProcessMessages();
  for (int steps = 0; In.Left() > 0 && steps < 200; ++steps) {
    const uint8_t op = In.Small(0, 9);
    switch (op) {
      case 0:
      case 1:
      case 2: MouseStep(*m, op, In, [m] { return detail::TGeoMapState::ZoomState(*m); }); break;
      case 3:
        m->MouseBoxAbort();
        FUZZ_CHECK(detail::TGeoMapState::ZoomState(*m) == zsNormal);
        break;
      case 4:
        m->SetBounds(0, 0, In.Small(0, 255) + 1, In.Small(0, 255) + 1);
        a.ProcessMessages();
        break;
      case 5: m->SetMouseAction(static_cast<TMouseActMode>(In.Small(0, 18))); break;
      case 6: {
        const int32_t n = In.Small(1, 8);
        for (int32_t k = 0; k < n; ++k) {
          const uint8_t op2 = In.Small(0, 2);
          Mouse(*m, op2, In, true);
        }
        int32_t xl = 0, yl = 0, xh = 0, yh = 0;
        if (m->MouseBox(xl, yl, xh, yh)) FUZZ_CHECK(xl <= xh && yl <= yh);
        a.ClearMessages();
        break;
      }
      case 7: m->SetMagnification(In.Small(1, 40) / 8.0); break;
      case 8: m->Paint(); break;
      default: a.ProcessMessages(); break;
    }
    FUZZ_CHECK(std::isfinite(m->Magnification()) && m->Magnification() > 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  (void)kHeadless;
  qelfuzz::TInput in(Data, Size);
  TAppGuard app;
  const uint8_t flags = in.Byte();
  if (flags & 1)
    RunMap(in);
  else
    RunChart(in, flags);
  return 0;
}
