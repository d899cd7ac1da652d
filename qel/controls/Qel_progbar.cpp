/*
 * Draws a progress bar on its control's canvas and moves it by hand or by timer. Most setters
 * store a field and call Paint, which draws margins, inner area, frames and text in that order and
 * records what it left on the surface. SetValue and DoTimer first try UpdateValue, which uses that
 * record to redraw a few boxes, and fall back on Paint when it returns false. Both routes share
 * BarLength, DrawInner and PlaceValueText, so a partial redraw must give the same pixels as a full
 * one. The timer side is a small state machine: FIsStart tells whether the running timer measures
 * the start or the repeat interval.
 */
#include "qel/controls/Qel_progbar.h"

#include <algorithm>
#include <cmath>

#include "qel/controls/detail/ProgBar.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/System.h"

namespace qel {

namespace widget::detail {

namespace {
// Round(1023 K / D), halves to even, in integers: a quotient of doubles
// misses exact halves (1023 / 210 * 105 is just below 511.5).
int32_t RoundRatio(int64_t K, int64_t D) {
  // A zero or negative length yields entry 0 instead of a division by zero.
  if (D <= 0) return 0;
  const int64_t n = 1023 * K;
  int64_t q = n / D, r = n % D;
  if (r < 0) {  // floor for negative K
    --q;
    r += D;
  }
  // An exact half goes to the even neighbour: K = 105, D = 210 gives n = 107415, q = 511, r = 105,
  // so 2r equals D, and the odd q becomes 512.
  if (2 * r > D || (2 * r == D && q % 2 != 0)) ++q;
  return static_cast<int32_t>(q);
}
}  // namespace

// Gives the ramp entry for bar pixel K, with bar length L and inner length S. For K = 49, L = 50,
// S = 100, cover gives 501, stretch 1003 and move 501 + 1023 - 501 = 1023; move starts that bar at
// entry 522. Results can leave 0..1023 when the bar is longer than S, so the caller has to clamp
// them.
int32_t RampEntry(TColorMapping Mode, int32_t K, int32_t L, int32_t S) {
  switch (Mode) {
    case cgmCover: return RoundRatio(K, S);
    case cgmMove: return RoundRatio(K, S) + 1023 - RoundRatio(int64_t{L} - 1, S);
    default: return RoundRatio(K, L);
  }
}

}  // namespace widget::detail

TProgBar::TProgBar(TComponent* AOwner) : TGraphicControl(AOwner), AuxBmp(std::make_unique<TBitmap>(10, 10)) {
  FBarColorArray[0] = 0xFF0000;
  FBarColorArray[RampSize - 1] = 0x0000FF;
  // Both end colours must be in place before this call, since the entries between are interpolated
  // from them.
  RecomputeRamp();
  SetBounds(Left(), Top(), 300, 28);
}

TProgBar::~TProgBar() = default;

// Shared tail of the simple setters: a full Paint follows only when SetField reports a change, so
// writing the same value again costs no drawing.
template <class T, class V>
void TProgBar::Store(T& Field, V&& Value) {
  if (SetField(Field, std::forward<V>(Value))) Paint();
}

// ---- values and colours ----------------------------------------------------------------

void TProgBar::SetValue(double Value) {
  if (!SetField(FProgValue, Value)) return;
  if (!UpdateValue()) Paint();
}
// Min and Max are stored as given and not put in order, unlike in SetRange. With Min = 100 and Max
// = 0 the bar runs the other way round: a Value of 25 gives -75 / -100 = 0.75.
void TProgBar::SetMin(double Value) { Store(FProgMin, Value); }
void TProgBar::SetMax(double Value) { Store(FProgMax, Value); }

void TProgBar::SetRange(double AMin, double AMax) {
  FProgMin = std::min(AMin, AMax);
  FProgMax = std::max(AMin, AMax);
  Paint();
}

void TProgBar::SetDirection(TDirection Value) { Store(FDirection, Value); }

TColor TProgBar::BarColors(int32_t Ix) const { return FBarColorArray[std::clamp(Ix, 0, RampSize - 1)]; }

void TProgBar::SetBarColors(int32_t Ix, TColor Value) {
  // This does not paint, so many entries can be set in a row and show at the next drawing. Entries
  // 1 to 1022 written here last until SetColorMin or SetColorMax recomputes the ramp.
  if (Ix >= 0 && Ix < RampSize) FBarColorArray[Ix] = Value;
}

void TProgBar::RecomputeRamp() {
  // The loop leaves out both ends because they are its input; everything between them is
  // overwritten.
  for (int32_t i = 1; i < RampSize - 1; ++i)
    FBarColorArray[i] = InterpolateColor(FBarColorArray[0], FBarColorArray[RampSize - 1], i / 1023.0);
}

void TProgBar::SetColorMin(TColor Value) {
  FBarColorArray[0] = Value;
  RecomputeRamp();
  Paint();
}

void TProgBar::SetColorMax(TColor Value) {
  FBarColorArray[RampSize - 1] = Value;
  RecomputeRamp();
  Paint();
}

void TProgBar::SetShowColorGradient(bool Value) { Store(FColorGrad, Value); }
void TProgBar::SetColorMapMode(TColorMapping Value) { Store(FColorMapMode, Value); }
void TProgBar::SetColorMargin(TColor Value) { Store(FColorMargin, Value); }
void TProgBar::SetColorBackGnd(TColor Value) { Store(FColorBakG, Value); }
void TProgBar::SetColorGrid(TColor Value) { Store(FColorGrid, Value); }
void TProgBar::SetGridDist(int32_t Value) { Store(FGridDist, Value); }
void TProgBar::SetFrameStyleOuter(TFrameStyle Value) { Store(FOuterFrameSt, Value); }
void TProgBar::SetFrameStyleInner(TFrameStyle Value) { Store(FInnerFrameSt, Value); }
// Margins stay within the controls' size range, so that no sum overflows.
constexpr int32_t kMaxMargin = 1 << 20;
void TProgBar::SetMarginLeft(int32_t Value) { Store(FMarginLeft, std::clamp(Value, -kMaxMargin, kMaxMargin)); }
void TProgBar::SetMarginRight(int32_t Value) { Store(FMarginRight, std::clamp(Value, -kMaxMargin, kMaxMargin)); }
void TProgBar::SetMarginTop(int32_t Value) { Store(FMarginTop, std::clamp(Value, -kMaxMargin, kMaxMargin)); }
void TProgBar::SetMarginBottom(int32_t Value) { Store(FMarginBottom, std::clamp(Value, -kMaxMargin, kMaxMargin)); }

void TProgBar::SetColorScheme(TColorScheme Value) {
  FColorScheme = Value;
  // The black line colour is the same in every scheme; FrameRect picks up the two changed here at
  // the Paint below.
  FColGrayLine = Value == csSystem ? clBtnShadow : TColor(0x808080);
  FColWhiteLine = Value == csSystem ? clBtnHighlight : clWhite;
  Paint();
}

void TProgBar::SetBackGroundImg(const std::string& Value) {
  if (Value.empty()) {
    // The bitmap keeps its pixels; clearing the name is enough, because DrawInner tests the name
    // before it uses AuxBmp.
    FBakGndFile.clear();
  } else {
    try {
      // Loading comes before the name is stored, so a throw skips the assignment and the old name
      // stays. While a name is set, UpdateValue refuses and every new value paints the whole
      // control.
      AuxBmp->LoadFromFile(Value);
      FBakGndFile = Value;
    } catch (const std::exception&) {
      // a picture that does not load changes nothing
    }
  }
  Paint();
}

// The limit is the control's size at the time of the call, so set the size before the text
// position.
void TProgBar::SetTextPosX(int32_t Value) { Store(FTextPosX, std::clamp(Value, 0, Width())); }
void TProgBar::SetTextPosY(int32_t Value) { Store(FTextPosY, std::clamp(Value, 0, Height())); }
void TProgBar::SetTextDecPlaces(int32_t Value) { Store(FTextDecPlaces, std::clamp(Value, -2, 10)); }
void TProgBar::SetTextAngle(int32_t Value) { Store(FTextAngle, std::clamp(Value, 0, 360)); }
void TProgBar::SetTextAlignment(TAlignment Value) { Store(FAlignment, Value); }

void TProgBar::SetTextVisible(bool Value) {
  FShowValue = Value;
  Paint();
}

// ---- auto-increment --------------------------------------------------------------------

void TProgBar::StartTimer(uint32_t Interval) {
  // Killing first keeps at most one timer with id 1 and restarts its interval from now. With
  // auto-increment off this call just leaves the timer stopped, so the setters below can call
  // StartTimer without checking.
  KillTimer(1);
  if (Interval > 0 && FTimerEnabled && !SetTimer(1, Interval))
    throw EQELProgBar("Component \"" + Name() + "\": no timer available");
}

void TProgBar::SetAutoInc(bool Value) {
  if (Value == FTimerEnabled) return;
  FTimerEnabled = Value;
  if (Value) {
    // The flag makes the first tick switch to the repeat interval. With the defaults, steps come
    // 1500, 2200 and 2900 ms after switching on.
    FIsStart = true;
    StartTimer(FStartIv);
  } else {
    KillTimer(1);
  }
}

void TProgBar::SetAutoIncStep(double Value) {
  // A negative step is accepted and counts down.
  if (Value != 0) FAutoIncStep = Value;
}

void TProgBar::SetRepeatInterval(int32_t Value) {
  Value = std::max(Value, 10);
  if (Value == FRepeatIv) return;
  FRepeatIv = Value;
  // A change while the start interval is still running ends that phase: the next step comes one
  // repeat interval from now.
  FIsStart = false;
  StartTimer(FRepeatIv);
}

void TProgBar::SetStartInterval(int32_t Value) {
  Value = std::max(Value, 10);
  if (Value == FStartIv) return;
  FStartIv = Value;
  // The reverse of SetRepeatInterval: a bar that is already repeating goes back to the start phase
  // and waits the new start interval once.
  FIsStart = true;
  StartTimer(FStartIv);
}

void TProgBar::SetOnAutoInc(TNotifyEvent Value) {
  FOnAutoInc = std::move(Value);
  // Setting a handler also restarts the timer, with the repeat interval, even if the start phase
  // was not over.
  FIsStart = false;
  StartTimer(FRepeatIv);
}

void TProgBar::WMTimer(int32_t TimerID) {
  if (TimerID == 1) DoTimer();
}

void TProgBar::DoTimer() {
  // The first tick ends the start phase; later ticks leave the timer running as it is.
  if (FIsStart) {
    FIsStart = false;
    StartTimer(FRepeatIv);
  }
  FProgValue += FAutoIncStep;
  if (!UpdateValue()) Paint();
  // The handler runs last, when the new value is already stored and drawn, so it can read or
  // change the bar.
  if (FOnAutoInc) FOnAutoInc(this);
}

// ---- assignment ------------------------------------------------------------------------

void TProgBar::Assign(const TPersistent* Source) {
  const auto* s = dynamic_cast<const TProgBar*>(Source);
  if (!s) {
    TGraphicControl::Assign(Source);
    return;
  }
  // Fields are copied directly instead of through the setters, which gives one Paint at the end
  // rather than one per property. The auto-increment state, its intervals, step and handler are
  // left out, so the target's timer goes on undisturbed.
  FOuterFrameSt = s->FOuterFrameSt;
  FInnerFrameSt = s->FInnerFrameSt;
  FProgValue = s->FProgValue;
  FProgMin = s->FProgMin;
  FProgMax = s->FProgMax;
  FDirection = s->FDirection;
  FBarColorArray = s->FBarColorArray;
  // Each bar owns its bitmap, so the picture is copied into the existing one and the pointers stay
  // separate.
  AuxBmp->CopyFrom(*s->AuxBmp);
  FColorMargin = s->FColorMargin;
  FColBlackLine = s->FColBlackLine;
  FColGrayLine = s->FColGrayLine;
  FColWhiteLine = s->FColWhiteLine;
  FColorScheme = s->FColorScheme;
  FColorBakG = s->FColorBakG;
  FColorGrad = s->FColorGrad;
  FColorGrid = s->FColorGrid;
  FGridDist = s->FGridDist;
  FColorMapMode = s->FColorMapMode;
  FMarginLeft = s->FMarginLeft;
  FMarginRight = s->FMarginRight;
  FMarginTop = s->FMarginTop;
  FMarginBottom = s->FMarginBottom;
  FBakGndFile = s->FBakGndFile;
  FTextPosX = s->FTextPosX;
  FTextPosY = s->FTextPosY;
  FTextDecPlaces = s->FTextDecPlaces;
  FTextAngle = s->FTextAngle;
  FAlignment = s->FAlignment;
  FShowValue = s->FShowValue;
  OnShowValue = s->OnShowValue;
  Paint();
}

void TProgBar::AssignTo(TPersistent* Dest) const {
  if (auto* d = dynamic_cast<TProgBar*>(Dest))
    d->Assign(this);
  else
    TGraphicControl::AssignTo(Dest);
}

// ---- painting --------------------------------------------------------------------------

// Lines end one pixel short; outlines cover L..R-1 x T..B-1.
void TProgBar::FrameRect(TCanvas& c, TFrameStyle Style, int32_t L, int32_t T, int32_t R, int32_t B) {
  auto line = [&c](TColor col, std::initializer_list<TPoint> pts) {
    c.Pen().SetColor(col);
    auto it = pts.begin();
    c.MoveTo(it->X, it->Y);
    for (++it; it != pts.end(); ++it) c.LineTo(it->X, it->Y);
  };
  auto outline = [&c](TColor col, int32_t l, int32_t t, int32_t r, int32_t b) {
    c.Pen().SetColor(col);
    c.Rectangle(l, t, r, b);
  };
  // With a clear brush Rectangle draws just its border; a solid one would wipe out the bar that
  // DrawInner has already painted inside the frame.
  c.Brush().SetStyle(bsClear);
  switch (Style) {
    case fsSimple:
      outline(FColGrayLine, L, T, R, B);
      return;
    case fsLowered:
    case fsRaised: {
      const TColor dark = Style == fsLowered ? FColBlackLine : FColWhiteLine;
      const TColor light = Style == fsLowered ? FColWhiteLine : FColBlackLine;
      line(dark, {{L + 1, B - 3}, {L + 1, T + 1}, {R - 1, T + 1}});
      line(light, {{L + 1, B - 1}, {R - 1, B - 1}, {R - 1, T}});
      // The grey outline comes after the lines because its right side takes over pixel (R - 2, T +
      // 1), where the dark line ends.
      outline(FColGrayLine, L, T, R - 1, B - 1);
      break;
    }
    case fsEmbossed:
      outline(FColGrayLine, L + 1, T + 1, R, B);
      outline(FColWhiteLine, L, T, R - 1, B - 1);
      break;
    case fsEngraved:
      outline(FColWhiteLine, L + 1, T + 1, R, B);
      outline(FColGrayLine, L, T, R - 1, B - 1);
      break;
    default:
      return;
  }
  // The two shifted shapes leave the bottom left and top right corners untouched: in a 10 x 10
  // frame at the origin these are (0, 9) and (9, 0). They get the margin colour, or whatever was
  // drawn before would show there. fsSimple covers its corners and has returned by now.
  c.SetPixels(L, B - 1, FColorMargin);
  c.SetPixels(R - 1, T, FColorMargin);
}

int32_t TProgBar::BarLength() const {
  const int32_t W = Width(), H = Height();
  const bool horz = FDirection == dirRightward || FDirection == dirLeftward;
  const int32_t S = horz ? W - FMarginRight - FMarginLeft : H - FMarginBottom - FMarginTop;
  double f;
  // An empty range is handled apart, since the quotient would divide by zero.
  if (FProgMax == FProgMin)
    f = FProgValue >= FProgMax ? 1 : 0;
  else
    f = (FProgValue - FProgMin) / (FProgMax - FProgMin);
  int32_t room;  // pixels from the bar's start to the control's edge
  switch (FDirection) {
    case dirRightward: room = W - FMarginLeft; break;
    case dirLeftward: room = W - FMarginRight; break;
    case dirUpward: room = H - FMarginBottom; break;
    default: room = H - FMarginTop; break;
  }
  // A margin wider than the control would make the room negative.
  room = std::max(room, 0);
  double want = static_cast<double>(S) * f;
  // The test is negated on purpose: every comparison with NaN is false, so "want < 0" would let
  // NaN through to the rounding.
  if (!(want > 0)) want = 0;  // NaN and below Min: no bar
  // The cut is made while still in double, so a huge value cannot overflow the integer. With the
  // default size and margins S is 292: Value 10 gives 29.2 and thus 29 pixels, while Value 150
  // would give 438 and is cut to 296.
  return Round<int32_t>(std::min(want, static_cast<double>(room)));
}

// The pixel rectangle of bar pixels k0 .. k1-1 counted from the bar's start.
TRect TProgBar::BarRect(int32_t k0, int32_t k1) const {
  // Rectangles are half-open. Leftward and upward bars count back from the far edge, so k1 gives
  // the left or top side: with ir = 296, pixels 0 to 28 (k0 = 0, k1 = 29) lie in columns 267 to
  // 295.
  const int32_t il = FMarginLeft, it = FMarginTop, ir = Width() - FMarginRight, ib = Height() - FMarginBottom;
  switch (FDirection) {
    case dirRightward: return TRect(il + k0, it, il + k1, ib);
    case dirLeftward: return TRect(ir - k1, it, ir - k0, ib);
    case dirUpward: return TRect(il, ib - k1, ir, ib - k0);
    default: return TRect(il, it + k0, ir, it + k1);
  }
}

void TProgBar::DrawInner(TCanvas& c, int32_t L) {
  const int32_t il = FMarginLeft, it = FMarginTop, ir = Width() - FMarginRight, ib = Height() - FMarginBottom;
  const TRect inner(il, it, ir, ib);
  bool pictured = false;
  // If stretching the picture throws, pictured stays false and the background colour is filled
  // instead.
  if (!FBakGndFile.empty() && AuxBmp->Width() > 0 && AuxBmp->Height() > 0 && ir > il && ib > it) {
    try {
      c.StretchDraw(inner, *AuxBmp);
      pictured = true;
    } catch (const std::exception&) {
    }
  }
  // UpdateValue can arrive with the clear brush that FrameRect or the text output left behind.
  c.Brush().SetStyle(bsSolid);
  const bool horz = FDirection == dirRightward || FDirection == dirLeftward;
  const int32_t S = horz ? ir - il : ib - it;  // full inner length
  // fills that miss the clip rectangle (an update's dirty box) are left out
  const TRect clip = c.ClipRect();
  auto fill = [&c, &clip](const TRect& r, TColor color) {
    if (r.Right <= clip.Left || r.Left >= clip.Right || r.Bottom <= clip.Top || r.Top >= clip.Bottom) return;
    c.Brush().SetColor(color);
    c.FillRect(r);
  };
  // the background where the bar does not cover it
  if (!pictured) fill(L > 0 ? BarRect(std::min(L, S), std::max(S, 0)) : inner, FColorBakG);
  if (L > 0) {
    if (!FColorGrad) {
      fill(BarRect(0, L), FBarColorArray[0]);
    } else {
      // only the lines inside the clip rectangle
      int32_t k0 = 0, k1 = L;
      // Turns the clip edges into bar pixel numbers. For a leftward bar the right edge gives the
      // lowest one: ir = 296 and a clip of 260..280 give k from 16 up to, but not including, 36.
      switch (FDirection) {
        case dirRightward: k0 = clip.Left - il; k1 = clip.Right - il; break;
        case dirLeftward: k0 = ir - clip.Right; k1 = ir - clip.Left; break;
        case dirUpward: k0 = ib - clip.Bottom; k1 = ib - clip.Top; break;
        default: k0 = clip.Top - it; k1 = clip.Bottom - it; break;
      }
      k0 = std::max(k0, 0);
      k1 = std::min(k1, L);
      for (int32_t k = k0; k < k1; ++k) {
        // The entry depends on the full L and S, not on the clipped part, so a partial redraw gets
        // the same colours as a full paint.
        const int32_t e = widget::detail::RampEntry(FColorMapMode, k, L, S);
        // A bar running into the margin leaves the table: with S = 292 and L = 296, cover gives
        // 1034 for the last pixel and move gives -11 for the first.
        c.Brush().SetColor(FBarColorArray[std::clamp(e, 0, RampSize - 1)]);
        c.FillRect(BarRect(k, k + 1));
      }
    }
  }
  if (FGridDist > 1) {
    c.Pen().SetColor(FColorGrid);
    // A horizontal bar also gets a line on the pixel just past its end, a vertical one does not.
    // With L = 30 and a distance of 10, lines stand at 0, 10, 20 and 30, or at 0, 10 and 20.
    // UpdateValue's reach must match this.
    const int32_t last = horz ? L : L - 1;
    // Counting in 64 bits keeps the sum from overflowing, as the grid distance has no upper limit.
    for (int64_t step = FGridDist, oo = 0; oo <= last; oo += step) {
      const int32_t o = static_cast<int32_t>(oo);
      switch (FDirection) {
        case dirRightward: c.MoveTo(il + o, it); c.LineTo(il + o, ib); break;
        case dirLeftward: c.MoveTo(ir - 1 - o, it); c.LineTo(ir - 1 - o, ib); break;
        case dirUpward: c.MoveTo(il, ib - 1 - o); c.LineTo(ir, ib - 1 - o); break;
        default: c.MoveTo(il, it + o); c.LineTo(ir, it + o); break;
      }
    }
  }
}

TProgBar::TPlacedText TProgBar::PlaceValueText(TCanvas& c) {
  // The canvas font is set up again if it was changed, if the control's font was changed or if the
  // angle differs from the last setup.
  if (c.Font().Version() != FCanvasFontVersion || Font().Version() != FTextFontVersion ||
      FTextAngle != FTextFontAngle) {
    c.Font().Assign(&Font());
    c.Font().SetOrientation(10 * FTextAngle);
    // The version is read after the two changes above; read earlier, it would make our own setup
    // look like a foreign change at every call.
    FCanvasFontVersion = c.Font().Version();
    FTextFontVersion = Font().Version();
    FTextFontAngle = FTextAngle;
  }
  TPlacedText t;
  const int32_t d = FTextDecPlaces == -1 ? -2 : FTextDecPlaces == -2 ? -1 : FTextDecPlaces;
  t.Text = strff(FProgValue, 1, d);
  // The handler may replace the text, so it has to run before the text is measured.
  if (OnShowValue) OnShowValue(this, t.Text);
  const TSize ext = c.TextExtent(t.Text);
  const double a = FTextAngle * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
  // Shifts from the anchor back to the text's top left corner, along the turned axes. A centred
  // text of 40 x 16 at (100, 50) starts at (80, 42) for 0 degrees and at (92, 70) for 90 degrees,
  // from where it runs upwards.
  const double w2 = ext.cx / 2 * (FAlignment == taLeftJustify ? 0 : FAlignment == taCenter ? 1 : 2);
  const double h2 = ext.cy / 2;
  t.X = FTextPosX + Round<int32_t>(-w2 * ca - h2 * sa);
  t.Y = FTextPosY + Round<int32_t>(w2 * sa - h2 * ca);
  // the text cell turned about (X, Y), with pixels to spare for smoothing
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{ext.cx, 0}, std::pair{0, ext.cy}, std::pair{ext.cx, ext.cy}}) {
    const double px = t.X + dx * ca + dy * sa, py = t.Y - dx * sa + dy * ca;
    lo[0] = std::min(lo[0], px);
    hi[0] = std::max(hi[0], px);
    lo[1] = std::min(lo[1], py);
    hi[1] = std::max(hi[1], py);
  }
  // Rounding outwards matters because UpdateValue erases the old text by this box; a box too small
  // would leave traces of it.
  t.Box = TRect(static_cast<int32_t>(std::floor(lo[0])) - 2, static_cast<int32_t>(std::floor(lo[1])) - 2,
                static_cast<int32_t>(std::ceil(hi[0])) + 2, static_cast<int32_t>(std::ceil(hi[1])) + 2);
  return t;
}

bool TProgBar::UpdateValue() {
  // The record of the last paint must exist and fit the present size.
  if (!FPaintValid || !Visible() || Width() != FPaintedW || Height() != FPaintedH || !FBakGndFile.empty())
    return false;
  const TRect inner(FMarginLeft, FMarginTop, Width() - FMarginRight, Height() - FMarginBottom);
  const bool horz = FDirection == dirRightward || FDirection == dirLeftward;
  const int32_t S = horz ? inner.Width() : inner.Height();
  const int32_t L = BarLength();
  // A rightward or leftward grid has a line on the first pixel past the bar's
  // end: the changed pixels reach one further, and a full bar puts that line
  // outside the inner area.
  const int32_t reach = FGridDist > 1 && horz ? 1 : 0;
  // Frames and margins are not redrawn here, so a bar or grid line that reaches past the inner
  // area, now or at the last paint, needs the full Paint.
  if (std::max(L, FPaintedLen) + reach > S || inner.Width() <= 0 || inner.Height() <= 0) return false;
  auto inside = [&inner](const TRect& r) {
    return r.Left >= inner.Left && r.Top >= inner.Top && r.Right <= inner.Right && r.Bottom <= inner.Bottom;
  };
  TCanvas& c = Canvas();
  TPlacedText placed;
  TRect text;
  if (FShowValue) {
    placed = PlaceValueText(c);
    text = placed.Box;
    // Text over the frame or margin needs a full Paint too. That calls PlaceValueText again, so
    // OnShowValue can run twice for one new value.
    if (!inside(text)) return false;
  }
  if (!FPaintedText.IsEmpty() && !inside(FPaintedText)) return false;
  // the bar pixels that change: all of them when the ramp follows the bar's length
  const bool wholeBar = FColorGrad && FColorMapMode != cgmCover;
  // In one colour, going from 29 to 58 pixels redraws pixels 29 to 57, or up to 58 with a
  // horizontal grid. Equal lengths without a grid give an empty box, which the loop skips.
  const int32_t k0 = wholeBar ? 0 : std::min(L, FPaintedLen), k1 = std::max(L, FPaintedLen) + reach;
  TRect dirty[3] = {BarRect(k0, k1), FPaintedText, text};
  // old and new text overlapping (the usual case): one box for both
  if (!text.IsEmpty() && !FPaintedText.IsEmpty() && text.Left < FPaintedText.Right &&
      FPaintedText.Left < text.Right && text.Top < FPaintedText.Bottom && FPaintedText.Top < text.Bottom) {
    dirty[1] = TRect(std::min(text.Left, FPaintedText.Left), std::min(text.Top, FPaintedText.Top),
                     std::max(text.Right, FPaintedText.Right), std::max(text.Bottom, FPaintedText.Bottom));
    dirty[2] = TRect();
  }
  // Saved for the end; left at the last small box, the clip would cut off later drawing.
  const TRect clip = c.ClipRect();
  c.SetCopyMode(cmSrcCopy);
  c.Pen().SetStyle(psSolid);
  c.Pen().SetWidth(1);
  for (const TRect& d : dirty) {
    TRect r(std::max(d.Left, inner.Left), std::max(d.Top, inner.Top), std::min(d.Right, inner.Right),
            std::min(d.Bottom, inner.Bottom));
    if (r.Right <= r.Left || r.Bottom <= r.Top) continue;
    c.SetClipRect(r);
    DrawInner(c, L);
  }
  // The text waits until all boxes are done, since DrawInner for a later box would paint over it.
  if (FShowValue) {
    c.SetClipRect(inner);
    c.Brush().SetStyle(bsClear);
    c.TextOut(placed.X, placed.Y, placed.Text);
  }
  c.SetClipRect(clip);
  // The record must follow each successful update, as the next one works out its changed pixels
  // from it.
  FPaintedLen = L;
  FPaintedText = text;
  return true;
}

void TProgBar::Paint() {
  TGraphicControl::Paint();
  // The record stays invalid until the last line, so a hidden control or an exception on the way
  // makes the next new value paint everything.
  FPaintValid = false;
  if (!Visible()) return;
  TCanvas& c = Canvas();
  const int32_t W = Width(), H = Height();
  const int32_t il = FMarginLeft, it = FMarginTop, ir = W - FMarginRight, ib = H - FMarginBottom;
  c.SetCopyMode(cmSrcCopy);
  c.Pen().SetStyle(psSolid);
  c.Pen().SetWidth(1);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(FColorMargin);
  if (ir > il && ib > it) {
    // the margins; the inner area follows
    c.FillRect(TRect(0, 0, W, it));
    c.FillRect(TRect(0, ib, W, H));
    c.FillRect(TRect(0, it, il, ib));
    c.FillRect(TRect(ir, it, W, ib));
  } else {
    c.FillRect(TRect(0, 0, W, H));
  }
  const int32_t L = BarLength();
  DrawInner(c, L);
  // Frames go over the bar, which may have run into the margin. The inner frame lies in the two
  // pixels just outside the inner area, which is why UpdateValue can leave it alone.
  FrameRect(c, FInnerFrameSt, il - 2, it - 2, ir + 2, ib + 2);
  FrameRect(c, FOuterFrameSt, 0, 0, W, H);
  // An empty box stands for no text on the surface, and UpdateValue then has nothing to erase.
  FPaintedText = TRect();
  if (FShowValue) {
    const TPlacedText t = PlaceValueText(c);
    c.Brush().SetStyle(bsClear);
    c.TextOut(t.X, t.Y, t.Text);
    FPaintedText = t.Box;
  }
  FPaintedLen = L;
  FPaintedW = W;
  FPaintedH = H;
  FPaintValid = true;
}

}  // namespace qel
