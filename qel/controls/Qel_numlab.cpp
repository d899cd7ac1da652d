/*
 * Turns one number into text in the chosen notation and paints it in a framed field between two
 * side texts. Setters store a changed value and have the label drawn again. Paint builds the
 * picture in a local bitmap, gets the number from ValueText, applies the separator and sign rules,
 * lets OnBeforeDisplay alter the result, puts the overflow text in place of one that is too wide,
 * and copies the bitmap to the control's canvas.
 */
#include "qel/controls/Qel_numlab.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "qel/numerics/Qel_math1.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

constexpr int32_t kMaxLabelWidth = 1048576;
// The text whose height places every text of the label.
constexpr const char* kSample = "(8g]}\xC3\x9C\xC3\x84\xC2\xA7";

// NaN is tested first because x < 0 is false for it. A finite positive number would come out as
// INF, so callers check before they call.
std::string NonFinite(double x) { return std::isnan(x) ? "NAN" : x < 0 ? "-INF" : "INF"; }

// A mantissa of 1 to below 1000 and an exponent that is a multiple of 3.
std::string Engineering(double x, int32_t Decimals) {
  if (!std::isfinite(x)) return NonFinite(x);
  int32_t e3 = 0;
  long double m = x;
  if (x != 0) {
    const long double a = std::fabs(static_cast<long double>(x));
    int32_t e = static_cast<int32_t>(std::floor(std::log10(a)));
    // log10 can land just beside a whole number at a power of ten. If 1000 gave 2.999..., floor
    // would make e 2, and the second test raises it to 3.
    if (a < std::pow(10.0L, e)) --e;
    if (a >= std::pow(10.0L, e + 1)) ++e;
    // Rounds e down to a multiple of 3. Division cuts towards zero, so negative exponents are
    // lowered by 2 first: 0.00012 has e = -4, giving -6 / 3 * 3 = -6 and the mantissa 120.
    e3 = (e >= 0 ? e : e - 2) / 3 * 3;
    m = x / std::pow(10.0L, e3);
  }
  std::string s = Format("%.*f", {Decimals, m});
  // rounding may carry the mantissa to 1000
  const size_t start = s[0] == '-' ? 1 : 0;
  // Counts the digits before the decimal point; without decimals the text's length stands in.
  // 999.996 with two decimals prints as 1000.00, so the exponent goes up by 3 and 0.999996 is
  // printed as 1.00.
  if (std::min(s.find_first_not_of("0123456789", start), s.size()) - start >= 4) {
    e3 += 3;
    s = Format("%.*f", {Decimals, m / 1000});
  }
  return s + (e3 < 0 ? "E-" : "E+") + std::to_string(e3 < 0 ? -e3 : e3);
}

// Binary or octal digits of the 32-bit pattern, at least MinDigits of them.
std::string Pattern(int32_t v, int32_t MinDigits, bool Octal) {
  const uint32_t u = static_cast<uint32_t>(v);
  // countl_zero gives 32 for 0, so the maximum keeps one digit. Ten needs 4 bits and (4 + 2) / 3 =
  // 2 octal digits; a negative number needs all 32 bits, or 11 octal digits.
  const int32_t bits = std::max(1, 32 - std::countl_zero(u));
  const int32_t needed = Octal ? (bits + 2) / 3 : bits;
  const int32_t digits = std::clamp(std::max(needed, MinDigits), 1, Octal ? 11 : 32);
  return Octal ? qel::Octal(v, static_cast<uint8_t>(digits)) : Bin(v, static_cast<uint8_t>(digits));
}

}  // namespace

TNumLab::TNumLab(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(Left(), Top(), 160, 28); }

// SetField tells whether the field changed, so setting the present value again paints nothing.
// Paint has to follow the store because it reads the field.
template <class T, class V>
void TNumLab::Store(T& Field, V&& Value) {
  if (SetField(Field, std::forward<V>(Value))) Paint();
}

// ---- the value as text ----------------------------------------------------------------

std::string TNumLab::ValueText() const {
  const double v = FLabValue;
  const int32_t p = FDecP;
  const bool finite = std::isfinite(v);
  switch (FDisplayType) {
    case dtFloat:
      return Format("%*.*g", {1, p, v});
    case dtFixP:
      return Format("%*.*f", {1, p, v});
    case dtExp:
      return Format("%*.*e", {1, p, v});
    case dtInt:
      return finite ? Format("%*.*d", {1, 0, Round<int64_t>(v)}) : NonFinite(v);
    case dtZeroInt:
      return finite ? Format("%.*d", {p, Round<int64_t>(v)}) : NonFinite(v);
    case dtHex: {
      if (!finite) return NonFinite(v);
      const int64_t i = Round<int64_t>(v);
      // The int32_t limits the pattern to 8 digits: -1 shows as FFFFFFFF. One below the 32-bit
      // range, -2147483649, stays an int64_t and shows as FFFFFFFF7FFFFFFF.
      if (i < 0 && i >= std::numeric_limits<int32_t>::min()) return Format("%.*x", {p, static_cast<int32_t>(i)});
      return Format("%.*x", {p, i});
    }
    case dtBin:
    case dtOct:
      return finite ? Pattern(Round<int32_t>(v), p, FDisplayType == dtOct) : NonFinite(v);
    case dtDateTime:
      return finite ? FormatDateTime(FDtFormat, v) : NonFinite(v);
    case dtState:
      return FStateText;
    case dtDeg:
      return DegreeToStr(v, dfDeg, p);
    case dtDegMin:
      return DegreeToStr(v, dfDegMin, p);
    case dtDegMinSec:
      return DegreeToStr(v, dfDegMinSec, p);
    case dtEEng:
      return Engineering(v, p);
    case dtEEngNoDP:
      return Engineering(v, 0);
  }
  return std::string();
}

// ---- painting ---------------------------------------------------------------------------

void TNumLab::Paint() {
  TGraphicControl::Paint();
  if (!Visible() && !ComponentState().Contains(csDesigning)) return;
  const TStyleElements elements = StyleElements();
  const bool styled = StyleServices().Enabled();
  const bool styleFont = styled && elements.Contains(seFont);
  const bool styleClient = styled && elements.Contains(seClient);
  const int32_t W = Width(), H = Height(), L = FLeftSpace, B = FLabWidth;
  TCanvas& cc = Canvas();
  cc.Font().Assign(&Font());
  const int32_t th = cc.TextHeight(kSample);
  const int32_t yc = (H - th) / 2;
  const TBitmap* surface = cc.Surface();
  // No larger than the surface it is copied to, so a very wide label takes no memory for pixels
  // that cannot show. Coordinates below still use the full W and H.
  TBitmap bmp(std::min(W, surface ? surface->Width() : 0), std::min(H, surface ? surface->Height() : 0));
  bmp.SetPixelFormat(pf32bit);
  TCanvas& c = bmp.Canvas();
  c.Font().Assign(&Font());
  // outer background
  const TColor outer = FTransParent ? clWhite : styleClient ? StyleServices().GetStyleColor(scWindow) : FColorOutBakG;
  c.Pen().SetColor(outer);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(outer);
  c.Rectangle(0, 0, W, H);
  // the side texts: enabled in their colour; disabled embossed
  auto sideText = [&](const std::string& Text, int32_t EnabledX, int32_t DisabledX) {
    if (Enabled()) {
      c.Font().SetColor(styleFont ? StyleServices().GetStyleFontColor(sfPanelTextNormal) : FColorOutText);
      c.TextOut(EnabledX, yc, Text);
      return;
    }
    // The clear brush keeps the grey text from wiping out the white one beneath it. With a style
    // font a single text in the style's disabled colour is drawn.
    c.Brush().SetStyle(bsClear);
    c.Font().SetColor(styleFont ? StyleServices().GetStyleFontColor(sfPanelTextDisabled) : clWhite);
    c.TextOut(DisabledX, yc + 1, Text);
    if (!styleFont) {
      c.Font().SetColor(0x808080);
      c.TextOut(EnabledX, yc, Text);
    }
    c.Brush().SetStyle(bsSolid);
  };
  {
    const int32_t tw = c.TextWidth(FLeftText);
    const int32_t x = FLTAlignment == taLeftJustify ? 7 : FLTAlignment == taRightJustify ? L - tw - 5 : (L - tw) / 2;
    const int32_t xd = FLTAlignment == taLeftJustify ? 8 : FLTAlignment == taRightJustify ? L - tw - 4 : (L - tw) / 2 + 1;
    sideText(FLeftText, x, xd);
  }
  {
    const int32_t tw = c.TextWidth(FRightText);
    const int32_t rest = W - L - B - tw;
    const int32_t x = FRTAlignment == taLeftJustify    ? L + B + 7
                      : FRTAlignment == taRightJustify ? W - tw - 6
                                                       : L + B + 1 + rest / 2;
    const int32_t xd = FRTAlignment == taLeftJustify    ? L + B + 8
                       : FRTAlignment == taRightJustify ? W - tw - 7
                                                        : L + B + 2 + rest / 2;
    sideText(FRightText, x, xd);
  }
  // the field
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(styleClient ? StyleServices().GetStyleColor(scGrid) : FColorLabBakG);
  if (styleClient) {
    const TCustomStyleServices& s = StyleServices();
    DrawFrame(c, FFrameStyle, L + 1, 0, L + B, H - 2, s.GetSystemColor(cl3DLight), s.GetSystemColor(clBtnHighlight),
              s.GetSystemColor(clBtnShadow), s.GetSystemColor(cl3DDkShadow), clBlack);
  } else {
    DrawFrame(c, FFrameStyle, L + 1, 0, L + B, H - 2, 0xFFFFFF, 0xC0C0C0, 0x808080, clBlack, clBlack);
  }
  if (!FEmpty) {
    std::string text = ValueText();
    if (FDisplayType != dtHex && FDisplayType != dtDateTime && FDisplayType != dtState && FDisplayType != dtBin) {
      std::replace(text.begin(), text.end(), FComma ? '.' : ',', FComma ? ',' : '.');
      // The sign depends on the number, not on the rounded text: 0.001 with two decimals shows
      // +0.00.
      if (FPlusSign && FLabValue > 0) text.insert(0, "+");
    }
    // The handler may delete the label. The token notices that, and Paint leaves without touching
    // a member or the control's canvas again.
    TAliveToken alive(this);
    if (OnBeforeDisplay) OnBeforeDisplay(this, text);
    if (!alive) return;
    // Measured after the handler, so its text is held to the same limit: 74 pixels in a field of
    // 80. A state text is clipped by TextRect instead.
    if (c.TextWidth(text) > B - 6 && FDisplayType != dtState) text = FOverFlowIndi;
    if (Enabled())
      c.Font().SetColor(styleFont ? StyleServices().GetStyleFontColor(sfPanelTextNormal) : FColorLabText);
    else
      c.Font().SetColor(clBtnShadow);
    const int32_t tw = c.TextWidth(text);
    const int32_t x = FAlignment == taLeftJustify ? L + 4 : FAlignment == taRightJustify ? L + B - tw - 2 : L + 2 + (B - tw) / 2;
    c.TextRect(Rect(L + 3, 2, L + B - 1, H - 3), x, yc, text);
  }
  if (FTransParent) {
    cc.Brush().SetStyle(bsSolid);
    // The inside of the field is filled first so that the parent's pixels do not mix into it.
    // White leaves the bitmap's colours as they are under AND; a background ANDed with itself is
    // unchanged too, and black text stays black.
    cc.Brush().SetColor(ColorToRGB(FColorLabText) != clBlack ? clWhite : FColorLabBakG);
    cc.FillRect(Rect(L + 2, 2, L + B, H - 2));
    cc.SetCopyMode(cmSrcAnd);
  } else {
    cc.SetCopyMode(cmSrcCopy);
  }
  cc.Draw(0, 0, bmp);
  cc.SetCopyMode(cmSrcCopy);
}

// ---- setters --------------------------------------------------------------------------------

void TNumLab::SetValue(double Value) {
  // NaN is unequal to everything, itself included, so setting it paints each time. 0 and -0
  // compare equal, so going from one to the other stores nothing.
  if (std::isnan(Value) || Value != FLabValue) {
    FLabValue = Value;
    Paint();
  }
}

void TNumLab::SetDisplayType(TDisplay Value) { Store(FDisplayType, Value); }

void TNumLab::SetPrecision(int32_t Value) {
  if (Value >= 0) Store(FDecP, std::min(Value, 15));
}

void TNumLab::SetComma(bool Value) { Store(FComma, Value); }
void TNumLab::SetForcePlusSign(bool Value) { Store(FPlusSign, Value); }
void TNumLab::SetEmpty(bool Value) { Store(FEmpty, Value); }
void TNumLab::SetStateText(const std::string& Value) { Store(FStateText, Value); }
void TNumLab::SetDTFormat(const std::string& Value) { Store(FDtFormat, Value); }
void TNumLab::SetOverflowIndicator(const std::string& Value) { Store(FOverFlowIndi, Value); }

void TNumLab::SetLeftSpace(int32_t Value) {
  // Limited by the width at the time of the call, so a wider label needs its width set first.
  if (Value >= 0) Store(FLeftSpace, std::min(Value, Width()));
}

void TNumLab::SetLabelWidth(int32_t Value) {
  if (Value >= 0) Store(FLabWidth, std::min(Value, kMaxLabelWidth));
}

void TNumLab::SetAlignment(TAlignment Value) { Store(FAlignment, Value); }
void TNumLab::SetLeftText(const std::string& Value) { Store(FLeftText, Value); }
void TNumLab::SetLeftTextAlignment(TAlignment Value) { Store(FLTAlignment, Value); }
void TNumLab::SetRightText(const std::string& Value) { Store(FRightText, Value); }
void TNumLab::SetRightTextAlignment(TAlignment Value) { Store(FRTAlignment, Value); }
void TNumLab::SetFrameStyle(TFrameStyle Value) { Store(FFrameStyle, Value); }

void TNumLab::SetTransparent(bool Value) {
  if (!SetField(FTransParent, Value)) return;
  // Turning it on needs the parent's pixels drawn afresh, since Paint would AND with the old
  // opaque picture. Turning it off covers everything, so painting at once is enough.
  if (Value)
    Invalidate();
  else
    Paint();
}

void TNumLab::SetColorLabBakG(TColor Value) { Store(FColorLabBakG, Value); }
void TNumLab::SetColorLabText(TColor Value) { Store(FColorLabText, Value); }
void TNumLab::SetColorOutBakG(TColor Value) { Store(FColorOutBakG, Value); }
void TNumLab::SetColorOutText(TColor Value) { Store(FColorOutText, Value); }

void TNumLab::SetColorScheme(TColorScheme Value) {
  if (!SetField(FColorScheme, Value)) return;
  FColGrayLine = Value == csSystem ? clBtnShadow : 0x808080;
  FColWhiteLine = Value == csSystem ? clBtnHighlight : clWhite;
  Paint();
}

void TNumLab::SetEnabled(bool Value) {
  TGraphicControl::SetEnabled(Value);
  Refresh();
}

// ---- mouse and copies ----------------------------------------------------------------------

void TNumLab::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  FMouseAreaCode = 0;
  if (X > FLeftSpace) FMouseAreaCode = 1;
  // Added in 64 bits so that the sum cannot overflow. With the defaults X = 35 is still the left
  // text, 36 to 115 the field and 116 the right text.
  if (int64_t{X} > int64_t{FLeftSpace} + FLabWidth) FMouseAreaCode = 2;
  TGraphicControl::MouseMove(Shift, X, Y);
}

void TNumLab::Assign(const TPersistent* Source) {
  const auto* s = dynamic_cast<const TNumLab*>(Source);
  if (!s) {
    TGraphicControl::Assign(Source);
    return;
  }
  // Copying the fields directly paints once instead of once per setter, and takes LeftSpace over
  // without limiting it to this label's width.
  FLeftSpace = s->FLeftSpace;
  FEmpty = s->FEmpty;
  FLabWidth = s->FLabWidth;
  FDecP = s->FDecP;
  FLeftText = s->FLeftText;
  FRightText = s->FRightText;
  FFrameStyle = s->FFrameStyle;
  FAlignment = s->FAlignment;
  FRTAlignment = s->FRTAlignment;
  FLTAlignment = s->FLTAlignment;
  FOverFlowIndi = s->FOverFlowIndi;
  FLabValue = s->FLabValue;
  FStateText = s->FStateText;
  FTransParent = s->FTransParent;
  FColorLabBakG = s->FColorLabBakG;
  FColorLabText = s->FColorLabText;
  FColorOutBakG = s->FColorOutBakG;
  FColorOutText = s->FColorOutText;
  FColBlackLine = s->FColBlackLine;
  FColGrayLine = s->FColGrayLine;
  FColWhiteLine = s->FColWhiteLine;
  FColorScheme = s->FColorScheme;
  FDisplayType = s->FDisplayType;
  Paint();
}

void TNumLab::AssignTo(TPersistent* Dest) const {
  // Assign recognises a TNumLab source and copies its fields, so the call does not come back here.
  if (auto* d = dynamic_cast<TNumLab*>(Dest))
    d->Assign(this);
  else
    TGraphicControl::AssignTo(Dest);
}

}  // namespace qel
