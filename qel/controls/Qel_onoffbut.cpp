/*
 * Shows a two-state button as one of four pictures, chosen by on or off and enabled or disabled,
 * with texts around it, and keeps the buttons of a group exclusive. The pictures are cut from a
 * sheet, and their size drives the hit test, the centring and the places of the texts. A press
 * changes the state, a release fires the click, and a button that goes on broadcasts through its
 * parent so that the others of its group go off. Paint builds a colour picture and a mask, which
 * are combined with the background when the button is transparent.
 */
#include "qel/controls/Qel_onoffbut.h"

#include <algorithm>

#include "qel/controls/detail/Resources.h"

namespace qel {

namespace {

// The sheet of each style (none for oobsUser).
constexpr std::array<const char*, 24> kSheets{
    nullptr,      "CHECKBOX", "RADIOBUT",   "SLIDETOPBOT", "SLIDELFTRGT", "COLSLIDETB", "COLSLIDELR",
    "LEDREDGREEN", "ARROWTR", "ARROWUD",    "ARROWLR",     "TRAFFICLGT",  "BEVELEDLED", "SMILEYS",
    "SMILEYRG",   "BULB",     "BUTLAMP",    "HDLEFT",      "HDRIGHT",     "USER1",      "USER2",
    "USER3",      "USER4",    "USER5"};

// The text whose height places the side texts.
constexpr const char* kSample = "(8g]}\xC3\x9C\xC3\x84\xC2\xA7";

}  // namespace

TOnOffBut::TOnOffBut(TComponent* AOwner) : TGraphicControl(AOwner), FMask(std::make_unique<TBitmap>()) {
  for (auto& row : FButImg)
    for (auto& b : row) b = std::make_unique<TBitmap>();
  // User pictures start filled with the key colour, which Paint treats as see-through. Only the
  // enabled pair gets a drawing, a cross for off and a circle for on.
  for (auto& row : FUserImg)
    for (auto& b : row) {
      b = std::make_unique<TBitmap>(FUserW, FUserH);
      b->Canvas().Brush().SetColor(KeyColor);
      b->Canvas().FillRect(TRect(0, 0, FUserW, FUserH));
    }
  TCanvas& off = FUserImg[0][1]->Canvas();
  off.Pen().SetColor(clBlack);
  off.MoveTo(0, 0);
  off.LineTo(20, 20);
  off.MoveTo(0, 20);
  off.LineTo(20, 0);
  TCanvas& on = FUserImg[1][1]->Canvas();
  on.Pen().SetColor(clBlack);
  on.Brush().SetStyle(bsClear);
  on.Ellipse(5, 5, 15, 15);
  LoadGlyphs();
  SetBounds(Left(), Top(), 100, 50);
}

TOnOffBut::~TOnOffBut() = default;

// ---- pictures ------------------------------------------------------------------------

void TOnOffBut::ExtractGlyphs(const TBitmap& Sheet, TImages& Into, int32_t& CellW, int32_t& CellH) {
  // A sheet has two by two cells: on at the left, off at the right, enabled above, disabled below.
  // With 40 x 42 pixels each cell is 20 x 21, and the disabled off picture starts at (20, 21). An
  // odd last column or row is left out.
  CellW = Sheet.Width() / 2;
  CellH = Sheet.Height() / 2;
  for (int on = 0; on < 2; ++on)
    for (int en = 0; en < 2; ++en) {
      TBitmap& b = *Into[on][en];
      b.SetSize(CellW, CellH);
      const int32_t x = on ? 0 : CellW, y = en ? 0 : CellH;
      b.Canvas().SetCopyMode(cmSrcCopy);
      b.Canvas().CopyRect(TRect(0, 0, CellW, CellH), Sheet, TRect(x, y, x + CellW, y + CellH));
    }
}

void TOnOffBut::LoadGlyphs() {
  // kSheets holds a null name for oobsUser, so this case must return before the resource is
  // loaded.
  if (FButStyle == oobsUser) {
    for (int on = 0; on < 2; ++on)
      for (int en = 0; en < 2; ++en) FButImg[on][en]->CopyFrom(*FUserImg[on][en]);
    // hit test and text places follow the picture shown
    FGlyphWidth = FUserW;
    FGlyphHeight = FUserH;
    return;
  }
  TBitmap sheet;
  sheet.LoadFromResourceName(widget::HInstance(), kSheets[FButStyle]);
  ExtractGlyphs(sheet, FButImg, FGlyphWidth, FGlyphHeight);
}

void TOnOffBut::SetUserGlyph(const TBitmap* Img) {
  // Halving anything below 2 pixels would give empty cells. An accepted sheet is kept under every
  // style but shown only under oobsUser.
  if (!Img || Img->Width() < 2 || Img->Height() < 2) return;
  ExtractGlyphs(*Img, FUserImg, FUserW, FUserH);
  if (FButStyle != oobsUser) return;
  LoadGlyphs();
  if (FAutoCenter) AdjustAutoCenter();
  Invalidate();
}

void TOnOffBut::LoadUserGlyph(const std::string& FName) {
  TBitmap sheet;
  sheet.LoadFromFile(FName);
  SetUserGlyph(&sheet);
}

// ---- properties -----------------------------------------------------------------------

void TOnOffBut::PaintOrInvalidate() {
  // A transparent picture is combined with the pixels beneath, so these must be drawn afresh
  // first. An opaque one covers them and can be painted at once.
  if (FTransParent)
    Invalidate();
  else
    Paint();
}

void TOnOffBut::AdjustAutoCenter() {
  // A width of 100 and a picture 20 wide give 40. A picture larger than the control gives a
  // negative offset, which Paint allows for.
  FLeftSpace = (Width() - FGlyphWidth) / 2;
  FTopSpace = (Height() - FGlyphHeight) / 2;
}

void TOnOffBut::SetOnOff(bool Value) {
  if (Value == FOnOff) return;
  // A group that must keep one button on refuses a direct switch-off; this button goes off when
  // another member goes on.
  if (!Value && FGroupIndex != 0 && !FAllowAllOff) return;
  FOnOff = Value;
  Paint();
  // Must follow the store, because the receivers read FOnOff from the sender.
  if (Value) UpdateExclusive();
}

void TOnOffBut::SetGroupIndex(int32_t Value) {
  if (Value == FGroupIndex) return;
  FGroupIndex = Value;
  UpdateExclusive();
}

void TOnOffBut::SetAllowAllOff(bool Value) {
  if (Value == FAllowAllOff) return;
  FAllowAllOff = Value;
  UpdateExclusive();
}

void TOnOffBut::SetButtonStyle(TOnOffButStyle Value) {
  // The style becomes an index into kSheets, so values past the last one are refused.
  if (Value == FButStyle || Value > oobsUser5) return;
  FButStyle = Value;
  LoadGlyphs();
  if (FAutoCenter) AdjustAutoCenter();
  Invalidate();
}

void TOnOffBut::SetAutoCenter(bool Value) {
  if (Value == FAutoCenter) return;
  FAutoCenter = Value;
  if (Value) AdjustAutoCenter();
  PaintOrInvalidate();
}

void TOnOffBut::SetLeftSpace(int32_t Value) {
  if (Value == FLeftSpace || Value < 0) return;
  // While AutoCenter is on, the given value is dropped and the centre is computed again.
  if (FAutoCenter)
    AdjustAutoCenter();
  else
    FLeftSpace = std::min(Value, Width());
  Invalidate();
}

void TOnOffBut::SetTopSpace(int32_t Value) {
  if (Value == FTopSpace || Value < 0) return;
  if (FAutoCenter)
    AdjustAutoCenter();
  else
    FTopSpace = std::min(Value, Height());
  Invalidate();
}

void TOnOffBut::SetMode(TOOButMode Value) {
  FMode = Value;
  // Set directly, past the group check in SetOnOff, so a speed button starts in its off state even
  // in a group that wants one button on.
  if (Value == oobmSpeedBut) FOnOff = false;
  Invalidate();
}

void TOnOffBut::SetTransparent(bool Value) {
  if (Value == FTransParent) return;
  FTransParent = Value;
  Invalidate();
}

void TOnOffBut::SetEnabled(bool Value) {
  TGraphicControl::SetEnabled(Value);
  Invalidate();
}

void TOnOffBut::SetFrameStyle(TFrameStyle Value) {
  if (SetField(FFrameStyle, Value)) Paint();
}
void TOnOffBut::SetColorBackgnd(TColor Value) {
  if (SetField(FColorBakG, Value)) Paint();
}
void TOnOffBut::SetColorText(TColor Value) {
  if (SetField(FColorTxt, Value)) Paint();
}

void TOnOffBut::SetColorScheme(TColorScheme Value) {
  if (!SetField(FColorScheme, Value)) return;
  FColGrayLine = Value == csSystem ? clBtnShadow : TColor(0x808080);
  FColWhiteLine = Value == csSystem ? clBtnHighlight : clWhite;
  Invalidate();
}

#define QEL_TEXT_SETTER(Setter, Field, Type) \
  void TOnOffBut::Setter(Type Value) {       \
    if (SetField(Field, Value)) Invalidate(); \
  }
QEL_TEXT_SETTER(SetLeftText, FLeftText, const std::string&)
QEL_TEXT_SETTER(SetTopText, FTopText, const std::string&)
QEL_TEXT_SETTER(SetBottomText, FBottomText, const std::string&)
QEL_TEXT_SETTER(SetRightText, FRightText, const std::string&)
QEL_TEXT_SETTER(SetLeftTextAlignment, FLTAlignment, TAlignment)
QEL_TEXT_SETTER(SetTopTextAlignment, FTTAlignment, TAlignment)
QEL_TEXT_SETTER(SetBottomTextAlignment, FBTAlignment, TAlignment)
QEL_TEXT_SETTER(SetRightTextAlignment, FRTAlignment, TAlignment)
#undef QEL_TEXT_SETTER

void TOnOffBut::Resize() {
  if (Parent() && FAutoCenter) {
    AdjustAutoCenter();
    PaintOrInvalidate();
  }
  TGraphicControl::Resize();
}

// ---- groups --------------------------------------------------------------------------

void TOnOffBut::UpdateExclusive() {
  if (FGroupIndex == 0 || !Parent()) return;
  TControlMessage m{CM_BUTTONPRESSED, FGroupIndex, this, 0, 0};
  Parent()->Broadcast(m);
}

void TOnOffBut::ControlMessage(TControlMessage& Message) {
  if (Message.Msg != CM_BUTTONPRESSED) {
    TGraphicControl::ControlMessage(Message);
    return;
  }
  // Speed buttons and others send the same message: only switch buttons count.
  auto* sender = dynamic_cast<TOnOffBut*>(Message.Sender);
  // The sender is itself a control of the parent, and without this test it could switch itself
  // off. Buttons with a negative index ignore the message.
  if (!sender || sender == this || FGroupIndex < 0 || Message.WParam != FGroupIndex) return;
  // The state is cleared directly because SetOnOff(false) would refuse it in a group that does not
  // allow all buttons off.
  if (sender->FOnOff && FOnOff) {
    FOnOff = false;
    Paint();
  }
  // Keeps the setting alike across the group. SetAllowAllOff would start another broadcast from
  // each receiver that changes.
  FAllowAllOff = sender->FAllowAllOff;
}

// ---- mouse ----------------------------------------------------------------------------

bool TOnOffBut::Hit(int32_t X, int32_t Y) const {
  if (FMouseAction == oomaNone) return false;
  if (FMouseAction == oomaPlain) return true;
  // Both bounds are exclusive: with LeftSpace 40 and a picture 20 wide, X counts from 41 to 59.
  return X > FLeftSpace && X < FLeftSpace + FGlyphWidth && Y > FTopSpace && Y < FTopSpace + FGlyphHeight;
}

void TOnOffBut::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Hit(X, Y)) return;
  // Noted before the group check, so that MouseUp knows of the press even when the state stays as
  // it is.
  FPressed = true;
  if (FGroupIndex != 0 && !FAllowAllOff && FOnOff) return;
  FOnOff = !FOnOff;
  Paint();
  if (FOnOff) UpdateExclusive();
}

void TOnOffBut::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  const bool pressed = FPressed;
  FPressed = false;
  const bool hit = Hit(X, Y);
  // The press switched the speed button on, and the release switches it off again even if the
  // mouse has left the picture meanwhile.
  if (FMode == oobmSpeedBut && (hit || pressed) && FOnOff) {
    FOnOff = false;
    Paint();
  }
  // The base method is named because this class's own Click does nothing. It runs last, when the
  // state is final, and no member is used after the handler.
  if (hit) TGraphicControl::Click();
}

// OnClick fires from the release alone (MouseUp).
void TOnOffBut::Click() {}

// ---- assignment ------------------------------------------------------------------------

void TOnOffBut::Assign(const TPersistent* Source) {
  const auto* s = dynamic_cast<const TOnOffBut*>(Source);
  if (!s) {
    TGraphicControl::Assign(Source);
    return;
  }
  // GroupIndex, AllowAllOff and Mode stay as they are here, and the copied state is not broadcast
  // to the group.
  FLeftSpace = s->FLeftSpace;
  FTopSpace = s->FTopSpace;
  FAutoCenter = s->FAutoCenter;
  FLeftText = s->FLeftText;
  FTopText = s->FTopText;
  FBottomText = s->FBottomText;
  FRightText = s->FRightText;
  FFrameStyle = s->FFrameStyle;
  FLTAlignment = s->FLTAlignment;
  FTTAlignment = s->FTTAlignment;
  FBTAlignment = s->FBTAlignment;
  FRTAlignment = s->FRTAlignment;
  FColorBakG = s->FColorBakG;
  FColBlackLine = s->FColBlackLine;
  FColGrayLine = s->FColGrayLine;
  FColWhiteLine = s->FColWhiteLine;
  FColorScheme = s->FColorScheme;
  FOnOff = s->FOnOff;
  for (int on = 0; on < 2; ++on)
    for (int en = 0; en < 2; ++en) {
      FButImg[on][en]->CopyFrom(*s->FButImg[on][en]);
      FUserImg[on][en]->CopyFrom(*s->FUserImg[on][en]);
    }
  FUserW = s->FUserW;
  FUserH = s->FUserH;
  FButStyle = s->FButStyle;
  FMouseAction = s->FMouseAction;
  FColorTxt = s->FColorTxt;
  FGlyphWidth = s->FGlyphWidth;
  FGlyphHeight = s->FGlyphHeight;
  FTransParent = s->FTransParent;
  // The base method is called directly because this class's own SetEnabled would invalidate a
  // second time.
  TGraphicControl::SetEnabled(s->Enabled());
  Invalidate();
}

void TOnOffBut::AssignTo(TPersistent* Dest) const {
  if (auto* d = dynamic_cast<TOnOffBut*>(Dest))
    d->Assign(this);
  else
    TGraphicControl::AssignTo(Dest);
}

// ---- painting --------------------------------------------------------------------------

void TOnOffBut::Paint() {
  TGraphicControl::Paint();
  if (!Visible()) return;
  const int32_t W = Width(), H = Height();
  if (W <= 0 || H <= 0) return;
  TBitmap bmp(W, H);
  TCanvas& c = bmp.Canvas();
  c.Font().Assign(&Font());
  FMask->SetSize(W, H);
  TCanvas& m = FMask->Canvas();
  m.Font().Assign(&Font());
  m.Brush().SetStyle(bsSolid);
  m.Brush().SetColor(clWhite);
  m.FillRect(TRect(0, 0, W, H));
  m.Font().SetColor(clBlack);
  // On the mask white means see-through and black means drawn. In the transparent case bmp starts
  // black, so that its untouched pixels add nothing in the final OR.
  const TColor back = FTransParent ? clBlack : FColorBakG;
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(back);
  c.FillRect(TRect(0, 0, W, H));

  // the texts, opaque on the mask
  const int32_t th = c.TextHeight(kSample);
  const int32_t gw = FGlyphWidth, gh = FGlyphHeight, ls = FLeftSpace, ts = FTopSpace;
  // Draws a text at the same place on both bitmaps. A disabled text is white one pixel to the
  // lower right with grey over it, so the mask needs both positions.
  auto place = [&](const std::string& Text, int32_t x, int32_t y) {
    if (Text.empty()) return;
    m.Brush().SetStyle(bsClear);
    m.TextOut(x, y, Text);
    c.Brush().SetStyle(bsClear);
    if (Enabled()) {
      c.Font().SetColor(FColorTxt);
      c.TextOut(x, y, Text);
    } else {
      c.Font().SetColor(clWhite);
      c.TextOut(x + 1, y + 1, Text);
      m.TextOut(x + 1, y + 1, Text);
      c.Font().SetColor(0x808080);
      c.TextOut(x, y, Text);
    }
  };
  auto pick = [](TAlignment a, int32_t left, int32_t right, int32_t centre) {
    return a == taLeftJustify ? left : a == taRightJustify ? right : centre;
  };
  const int32_t ySide = ts + (gh - th) / 2;
  int32_t tw = c.TextWidth(FLeftText);
  place(FLeftText, pick(FLTAlignment, 4, ls - tw - 3, (ls - tw) / 2), ySide);
  tw = c.TextWidth(FRightText);
  place(FRightText, pick(FRTAlignment, ls + gw + 4, W - tw - 4, ls + gw + 1 + (W - ls - gw - tw) / 2), ySide);
  tw = c.TextWidth(FTopText);
  place(FTopText, pick(FTTAlignment, 4, W - tw - 4, ls + (gw - tw) / 2), ts - th - 4);
  tw = c.TextWidth(FBottomText);
  place(FBottomText, pick(FBTAlignment, 4, W - tw - 4, ls + (gw - tw) / 2), ts + gh + 4);

  // the picture: key-coloured pixels take the background and stay
  // transparent on the mask
  const TBitmap& pic = *FButImg[FOnOff][Enabled()];
  c.SetCopyMode(cmSrcCopy);
  c.Draw(ls + 1, ts + 1, pic);
  // Offsets may be negative or reach past the edge, so the loop is cut to the bitmap: ls = -3
  // would start at -2 and starts at 0.
  const int32_t x0 = std::max(ls + 1, 0), y0 = std::max(ts + 1, 0);
  const int32_t x1 = std::min(ls + 1 + pic.Width(), W), y1 = std::min(ts + 1 + pic.Height(), H);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      // The picture already covers any text beneath it, so the mask is set anew for its whole
      // area, with key-coloured pixels made see-through again.
      const bool key = bmp.GetPixel(x, y) == KeyColor;
      if (key) bmp.SetPixel(x, y, back);
      FMask->SetPixel(x, y, key ? clWhite : clBlack);
    }

  DrawFrame(c, FFrameStyle, 0, 0, W - 1, H - 1, 0xFFFFFF, 0xC0C0C0, 0x808080, clBlack, clBlack);
  DrawFrame(m, FFrameStyle, 0, 0, W - 1, H - 1, clBlack, clBlack, clBlack, clBlack, clBlack);

  TCanvas& out = Canvas();
  if (FTransParent) {
    // AND with the mask blackens the drawn pixels and keeps the others; OR then puts in the
    // colours. A parent pixel 0xC0C0C0 under white stays 0xC0C0C0 through both steps, while under
    // black it becomes 0 and then the picture's colour.
    out.SetCopyMode(cmSrcAnd);
    out.Draw(0, 0, *FMask);
    out.SetCopyMode(cmSrcPaint);
    out.Draw(0, 0, bmp);
    out.SetCopyMode(cmSrcCopy);
  } else {
    out.SetCopyMode(cmSrcCopy);
    out.Draw(0, 0, bmp);
  }
}

}  // namespace qel
