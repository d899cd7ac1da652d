#include "qel/controls/Qel_progbar.h"

#include <algorithm>
#include <cmath>

#include "qel/core/Qel_qelcolors.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/System.h"

namespace qel {

TProgBar::TProgBar(TComponent* AOwner) : TGraphicControl(AOwner), AuxBmp(std::make_unique<TBitmap>(10, 10)) {
  FBarColorArray[0] = 0xFF0000;
  FBarColorArray[RampSize - 1] = 0x0000FF;
  RecomputeRamp();
  SetBounds(Left(), Top(), 300, 28);
}

TProgBar::~TProgBar() = default;

template <class T, class V>
void TProgBar::Store(T& Field, V&& Value) {
  if (SetField(Field, std::forward<V>(Value))) Paint();
}

// ---- values and colours ----------------------------------------------------------------

void TProgBar::SetValue(double Value) { Store(FProgValue, Value); }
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
  if (Ix >= 0 && Ix < RampSize) FBarColorArray[Ix] = Value;
}

void TProgBar::RecomputeRamp() {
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
void TProgBar::SetMarginLeft(int32_t Value) { Store(FMarginLeft, Value); }
void TProgBar::SetMarginRight(int32_t Value) { Store(FMarginRight, Value); }
void TProgBar::SetMarginTop(int32_t Value) { Store(FMarginTop, Value); }
void TProgBar::SetMarginBottom(int32_t Value) { Store(FMarginBottom, Value); }

void TProgBar::SetColorScheme(TColorScheme Value) {
  FColorScheme = Value;
  FColGrayLine = Value == csSystem ? clBtnShadow : TColor(0x808080);
  FColWhiteLine = Value == csSystem ? clBtnHighlight : clWhite;
  Paint();
}

void TProgBar::SetBackGroundImg(const std::string& Value) {
  if (Value.empty()) {
    FBakGndFile.clear();
  } else {
    try {
      AuxBmp->LoadFromFile(Value);
      FBakGndFile = Value;
    } catch (const std::exception&) {
      // a picture that does not load changes nothing
    }
  }
  Paint();
}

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
  KillTimer(1);
  if (Interval > 0 && FTimerEnabled && !SetTimer(1, Interval))
    throw EQELProgBar("Component \"" + Name() + "\": no timer available");
}

void TProgBar::SetAutoInc(bool Value) {
  if (Value == FTimerEnabled) return;
  FTimerEnabled = Value;
  if (Value) {
    FIsStart = true;
    StartTimer(FStartIv);
  } else {
    KillTimer(1);
  }
}

void TProgBar::SetAutoIncStep(double Value) {
  if (Value != 0) FAutoIncStep = Value;
}

void TProgBar::SetRepeatInterval(int32_t Value) {
  Value = std::max(Value, 10);
  if (Value == FRepeatIv) return;
  FRepeatIv = Value;
  FIsStart = false;
  StartTimer(FRepeatIv);
}

void TProgBar::SetStartInterval(int32_t Value) {
  Value = std::max(Value, 10);
  if (Value == FStartIv) return;
  FStartIv = Value;
  FIsStart = true;
  StartTimer(FStartIv);
}

void TProgBar::SetOnAutoInc(TNotifyEvent Value) {
  FOnAutoInc = std::move(Value);
  FIsStart = false;
  StartTimer(FRepeatIv);
}

void TProgBar::WMTimer(int32_t TimerID) {
  if (TimerID == 1) DoTimer();
}

void TProgBar::DoTimer() {
  if (FIsStart) {
    FIsStart = false;
    StartTimer(FRepeatIv);
  }
  FProgValue += FAutoIncStep;
  Paint();
  if (FOnAutoInc) FOnAutoInc(this);
}

// ---- assignment ------------------------------------------------------------------------

void TProgBar::Assign(const TPersistent* Source) {
  const auto* s = dynamic_cast<const TProgBar*>(Source);
  if (!s) {
    TGraphicControl::Assign(Source);
    return;
  }
  FOuterFrameSt = s->FOuterFrameSt;
  FInnerFrameSt = s->FInnerFrameSt;
  FProgValue = s->FProgValue;
  FProgMin = s->FProgMin;
  FProgMax = s->FProgMax;
  FDirection = s->FDirection;
  FBarColorArray = s->FBarColorArray;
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
  c.SetPixels(L, B - 1, FColorMargin);
  c.SetPixels(R - 1, T, FColorMargin);
}

void TProgBar::Paint() {
  TGraphicControl::Paint();
  if (!Visible()) return;
  TCanvas& c = Canvas();
  const int32_t W = Width(), H = Height();
  const int32_t il = FMarginLeft, it = FMarginTop, ir = W - FMarginRight, ib = H - FMarginBottom;
  c.SetCopyMode(cmSrcCopy);
  c.Pen().SetStyle(psSolid);
  c.Pen().SetWidth(1);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(FColorMargin);
  c.FillRect(TRect(0, 0, W, H));
  const TRect inner(il, it, ir, ib);
  bool pictured = false;
  if (!FBakGndFile.empty() && AuxBmp->Width() > 0 && AuxBmp->Height() > 0 && ir > il && ib > it) {
    try {
      c.StretchDraw(inner, *AuxBmp);
      pictured = true;
    } catch (const std::exception&) {
    }
  }
  if (!pictured) {
    c.Brush().SetColor(FColorBakG);
    c.FillRect(inner);
  }

  // The bar: L pixels from its start, cut to the control's edge.
  const bool horz = FDirection == dirRightward || FDirection == dirLeftward;
  const int32_t S = horz ? ir - il : ib - it;  // full inner length
  double f;
  if (FProgMax == FProgMin)
    f = FProgValue >= FProgMax ? 1 : 0;
  else
    f = (FProgValue - FProgMin) / (FProgMax - FProgMin);
  int32_t room;  // pixels from the bar's start to the control's edge
  switch (FDirection) {
    case dirRightward: room = W - il; break;
    case dirLeftward: room = ir; break;
    case dirUpward: room = ib; break;
    default: room = H - it; break;
  }
  room = std::max(room, 0);
  double want = static_cast<double>(S) * f;
  if (!(want > 0)) want = 0;  // NaN and below Min: no bar
  const int32_t L = Round<int32_t>(std::min(want, static_cast<double>(room)));
  // The pixel rectangle of bar pixels k0 .. k1-1 counted from the start.
  auto barRect = [&](int32_t k0, int32_t k1) {
    switch (FDirection) {
      case dirRightward: return TRect(il + k0, it, il + k1, ib);
      case dirLeftward: return TRect(ir - k1, it, ir - k0, ib);
      case dirUpward: return TRect(il, ib - k1, ir, ib - k0);
      default: return TRect(il, it + k0, ir, it + k1);
    }
  };
  if (L > 0) {
    if (!FColorGrad) {
      c.Brush().SetColor(FBarColorArray[0]);
      c.FillRect(barRect(0, L));
    } else {
      const double sc = S > 0 ? 1023.0 / S : 0;
      const int32_t moveOfs = 1023 - Round<int32_t>(sc * (L - 1));
      for (int32_t k = 0; k < L; ++k) {
        int32_t e;
        switch (FColorMapMode) {
          case cgmCover: e = Round<int32_t>(sc * k); break;
          case cgmMove: e = Round<int32_t>(sc * k) + moveOfs; break;
          default: e = Round<int32_t>(1023.0 * k / L); break;
        }
        c.Brush().SetColor(FBarColorArray[std::clamp(e, 0, RampSize - 1)]);
        c.FillRect(barRect(k, k + 1));
      }
    }
  }
  if (FGridDist > 1) {
    c.Pen().SetColor(FColorGrid);
    const int32_t last = horz ? L : L - 1;
    for (int32_t o = 0; o <= last; o += FGridDist) {
      switch (FDirection) {
        case dirRightward: c.MoveTo(il + o, it); c.LineTo(il + o, ib); break;
        case dirLeftward: c.MoveTo(ir - 1 - o, it); c.LineTo(ir - 1 - o, ib); break;
        case dirUpward: c.MoveTo(il, ib - 1 - o); c.LineTo(ir, ib - 1 - o); break;
        default: c.MoveTo(il, it + o); c.LineTo(ir, it + o); break;
      }
    }
  }

  FrameRect(c, FInnerFrameSt, il - 2, it - 2, ir + 2, ib + 2);
  FrameRect(c, FOuterFrameSt, 0, 0, W, H);

  if (FShowValue) {
    c.Font().Assign(&Font());
    c.Font().SetOrientation(10 * FTextAngle);
    const int32_t d = FTextDecPlaces == -1 ? -2 : FTextDecPlaces == -2 ? -1 : FTextDecPlaces;
    std::string text = strff(FProgValue, 1, d);
    if (OnShowValue) OnShowValue(this, text);
    c.Brush().SetStyle(bsClear);
    const TSize ext = c.TextExtent(text);
    const double a = FTextAngle * M_PI / 180;
    const double w2 = ext.cx / 2 * (FAlignment == taLeftJustify ? 0 : FAlignment == taCenter ? 1 : 2);
    const double h2 = ext.cy / 2;
    const int32_t x = FTextPosX + Round<int32_t>(-w2 * std::cos(a) - h2 * std::sin(a));
    const int32_t y = FTextPosY + Round<int32_t>(w2 * std::sin(a) - h2 * std::cos(a));
    c.TextOut(x, y, text);
  }
}

}  // namespace qel
