/*
 * Checks a numeric label by setting it up in memory, painting it, and reading back either the text
 * it is about to draw or the pixels it drew. Texts are caught through the OnBeforeDisplay hook,
 * while colours, ink columns and whole-surface comparisons judge the picture. Most tests read the
 * Surface straight after a setter, which works because setters paint at once. Where a repaint goes
 * through the framework instead, the test calls Paint or processes messages first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "qel/controls/Qel_numlab.h"
#include "qel/controls/tests/Pictures.h"
#include "qel/platform/Forms.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;
using widgettest::CountColor;

namespace {

// The label has neither owner nor parent, so the unique_ptr alone frees it. The font is fixed
// because the ink positions and the golden picture depend on glyph widths.
std::unique_ptr<TNumLab> NewLabel() {
  auto l = std::make_unique<TNumLab>(nullptr);
  l->Font().SetName("DejaVu Sans");
  l->Font().SetSize(8);
  return l;
}

// The text the label is about to draw, as its OnBeforeDisplay sees it.
std::string Shown(TNumLab& l) {
  // This placeholder survives if Paint never calls the hook, which keeps that case apart from an
  // empty text.
  std::string seen = "(not called)";
  l.OnBeforeDisplay = [&seen](TObject*, std::string& text) { seen = text; };
  l.Paint();
  // The handler refers to the local string, so it must be gone before the function returns; a
  // later repaint would write to a dead object. A handler set earlier by the caller is lost too.
  l.OnBeforeDisplay = nullptr;
  return seen;
}

// The columns with ink (pixels other than Back) inside the rectangle.
std::pair<int, int> InkColumns(const TBitmap& b, TRect r, TColor Back) {
  // The bounds start crossed, so a rectangle without ink returns {1073741824, -1}. Callers should
  // test both sides of a bound, since -1 meets any upper limit on its own.
  int lo = 1 << 30, hi = -1;
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x)
      if (b.GetPixel(x, y) != Back) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
  return {lo, hi};
}

}  // namespace

TEST(NumLab, ValueTextsByDisplayType) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Case {
    TDisplay Type;
    // The meaning depends on the type: decimals for dtFixP, significant digits for dtFloat and
    // dtExp (3.14159 at 2 gives 3.1), and a minimum number of digits for dtZeroInt, dtHex, dtBin
    // and dtOct. The sign is not counted, so -42 at 5 gives -00042.
    int Precision;
    double Value;
    // Comma replaces the decimal point, and Plus marks positive numbers only. The date and the
    // hexadecimal rows set flags that must have no effect.
    bool Comma, Plus;
    const char* Expected;
  };
  // Integer types clamp, so 1e300 becomes the largest 64-bit value. In hex and binary -1 appears
  // as 32 bits, yet 1099511627776, which is 2 to the 40th, keeps all its 11 hex digits. The date
  // 36526.5 is noon on the first of January 2000, with the half day hidden by the default format.
  const Case cases[] = {
      {dtFixP, 2, 3.14159, false, false, "3.14"},
      {dtFixP, 2, 3.14159, true, false, "3,14"},
      {dtFixP, 2, 0.5, false, true, "+0.50"},
      {dtFixP, 2, 0, false, true, "0.00"},  // no sign for zero
      {dtFixP, 2, -0.5, false, true, "-0.50"},
      {dtFixP, 0, 0.125, false, false, "0"},
      {dtFloat, 2, 3.14159, false, false, "3.1"},
      {dtFloat, 15, 0.1, false, false, "0.1"},
      {dtExp, 3, 31415.9, true, false, "3,14E+004"},
      {dtInt, 2, 2.5, false, false, "2"},  // halves to even
      {dtInt, 2, 3.5, false, true, "+4"},
      {dtInt, 0, 1e300, false, false, "9223372036854775807"},
      {dtZeroInt, 5, 42, false, false, "00042"},
      {dtZeroInt, 5, -42, false, false, "-00042"},
      {dtHex, 4, 255, false, true, "00FF"},  // no sign processing
      {dtHex, 0, -1, false, false, "FFFFFFFF"},
      {dtHex, 0, 1099511627776.0, false, false, "10000000000"},
      {dtBin, 0, 5, false, false, "101"},
      {dtBin, 8, 5, false, false, "00000101"},
      {dtBin, 0, -1, false, false, "11111111111111111111111111111111"},
      {dtOct, 0, 8, false, false, "10"},
      {dtOct, 4, 8, false, true, "+0010"},
      {dtDateTime, 2, 36526.5, true, true, "Jan-01, 2000"},
      {dtState, 2, 7, false, true, "undefined"},
      {dtDeg, 1, 12.5, true, false, "12,5\xC2\xB0"},
      {dtDegMin, 1, 12.5, false, false, "12\xC2\xB0 30.0'"},
      {dtDegMinSec, 0, 12.5, false, false, "12\xC2\xB0 30'   0\""},
      {dtEEng, 2, 12346, false, false, "12.35E+3"},
      {dtEEng, 2, 0.000123, false, false, "123.00E-6"},
      {dtEEng, 2, 999999, false, false, "1.00E+6"},  // the mantissa's carry moves the exponent
      {dtEEng, 2, -1234, true, false, "-1,23E+3"},
      {dtEEng, 2, 0, false, false, "0.00E+0"},
      {dtEEngNoDP, 2, 45600, false, false, "46E+3"},
      {dtEEngNoDP, 2, 5e-324, false, false, "5E-324"},
      {dtFixP, 2, nan, false, true, "NAN"},
      {dtInt, 2, inf, false, false, "INF"},
      {dtHex, 2, -inf, false, false, "-INF"},
      {dtEEng, 2, nan, false, false, "NAN"},
  };
  // One label serves all rows, so each row must set all five properties, or it would inherit them
  // from the row before.
  auto l = NewLabel();
  for (const Case& c : cases) {
    l->SetDisplayType(c.Type);
    l->SetPrecision(c.Precision);
    l->SetComma(c.Comma);
    l->SetForcePlusSign(c.Plus);
    l->SetValue(c.Value);
    EXPECT_EQ(Shown(*l), c.Expected) << c.Type << " " << c.Value;
  }
}

TEST(NumLab, SeparatorFollowsCommaUnderAnyLocale) {
  // FormatSettings is global, so the guard has to be declared before the separator changes, while
  // the old settings are still there to keep.
  TRestore keep(FormatSettings);
  FormatSettings.DecimalSeparator = ',';
  auto l = NewLabel();
  // With a comma as the global separator, a point in the result shows that only the label's own
  // Comma decides.
  l->SetValue(3.14159);
  EXPECT_EQ(Shown(*l), "3.14");
  l->SetComma(true);
  EXPECT_EQ(Shown(*l), "3,14");
  l->SetDisplayType(dtDateTime);
  l->SetDTFormat("hh:nn:ss");
  // Half a day is noon. Comma is still on here and must not touch the time's own separators.
  l->SetValue(0.5);
  EXPECT_EQ(Shown(*l), "12:00:00");
}

TEST(NumLab, OverflowShowsTheIndicatorButNeverForStates) {
  auto indicator = NewLabel();
  // The reference picture is made by forcing the text through the hook. Assigning the hook does
  // not repaint, hence the Paint below.
  indicator->OnBeforeDisplay = [](TObject*, std::string& text) { text = "*********"; };
  indicator->Paint();
  auto wide = NewLabel();
  // 1e15 has 16 digits before the point, too wide for the default field of 80 pixels.
  wide->SetValue(1e15);
  EXPECT_TRUE(widgettest::SamePixels(wide->Surface(), indicator->Surface()));
  // a handler's long text is checked too
  auto handler = NewLabel();
  handler->OnBeforeDisplay = [](TObject*, std::string& text) { text = "a text far too long for the field"; };
  handler->Paint();
  EXPECT_TRUE(widgettest::SamePixels(handler->Surface(), indicator->Surface()));
  // a number that fits stays
  wide->SetValue(1234.5);
  EXPECT_FALSE(widgettest::SamePixels(wide->Surface(), indicator->Surface()));
  // the indicator is a setting
  wide->SetOverflowIndicator("##");
  wide->SetValue(1e15);
  auto hashes = NewLabel();
  hashes->OnBeforeDisplay = [](TObject*, std::string& text) { text = "##"; };
  hashes->Paint();
  EXPECT_TRUE(widgettest::SamePixels(wide->Surface(), hashes->Surface()));
  // states are drawn as they are, cut by the field
  auto state = NewLabel();
  state->SetDisplayType(dtState);
  state->SetStateText("a text far too long for the field");
  EXPECT_FALSE(widgettest::SamePixels(state->Surface(), indicator->Surface()));
}

TEST(NumLab, EmptyShowsTheFrameOnly) {
  auto l = NewLabel();
  // The field and the outer background get different colours, so a pixel tells which of the two
  // was painted there.
  l->SetColorLabBakG(0xE0FFE0);
  l->SetColorOutBakG(0xFFE0E0);
  l->SetValue(42);
  // Makes sure the field colour was there to begin with; otherwise the count of zero below would
  // prove nothing.
  ASSERT_GT(CountColor(l->Surface(), 0xE0FFE0), 0u);
  int calls = 0;
  // The hook is installed after SetValue has painted, so only the repaint by SetEmpty could raise
  // the count.
  l->OnBeforeDisplay = [&](TObject*, std::string&) { ++calls; };
  l->SetEmpty(true);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(CountColor(l->Surface(), 0xE0FFE0), 0u);
  // The probe is the middle of the field: 35 is the default left space, 40 half the field's width,
  // 14 half the height.
  EXPECT_EQ(l->Surface().GetPixel(35 + 40, 14), 0xFFE0E0u);
  EXPECT_EQ(l->Surface().GetPixel(35 + 1, 14), 0x808080u);  // the frame
}

TEST(NumLab, SettersClampOrIgnore) {
  auto l = NewLabel();
  EXPECT_EQ(l->Width(), 160);
  EXPECT_EQ(l->Height(), 28);
  // A negative space is ignored and the old value stays, while one that is too large is cut to the
  // label's width of 160.
  l->SetLeftSpace(-5);
  EXPECT_EQ(l->LeftSpace(), 35);
  l->SetLeftSpace(1000);
  EXPECT_EQ(l->LeftSpace(), 160);
  l->SetPrecision(20);
  EXPECT_EQ(l->Precision(), 15);
  // Precision stands at its maximum of 15 here, so the unchanged result tells ignoring from
  // clamping to 0.
  l->SetPrecision(-1);
  EXPECT_EQ(l->Precision(), 15);
  l->SetLabelWidth(-3);
  EXPECT_EQ(l->LabelWidth(), 80);
  // The field's width has its own limit of 1048576 and may exceed the control's 160 pixels.
  l->SetLabelWidth(2147483647);
  EXPECT_EQ(l->LabelWidth(), 1048576);
  // setters paint at once, and only on a change
  const int64_t paints = l->PaintCount();
  l->SetLeftText("x");
  l->SetLeftText("x");
  EXPECT_EQ(l->PaintCount(), paints + 1);
  l->SetValue(std::nan(""));
  l->SetValue(std::nan(""));  // NaN differs from everything
  EXPECT_EQ(l->PaintCount(), paints + 3);
  l->SetColorScheme(csSystem);
  EXPECT_EQ(l->PaintCount(), paints + 4);
}

TEST(NumLab, FieldFrameTextsAndAlignment) {
  auto l = NewLabel();
  l->SetBounds(0, 0, 200, 30);
  l->SetColorOutBakG(clWhite);
  l->SetColorLabBakG(0xE0FFFF);
  l->SetLeftText("Volt");
  l->SetRightText("mV");
  l->SetValue(1.5);
  // The reference is taken once and read after each later setter, so the label must go on painting
  // into this same bitmap.
  const TBitmap& s = l->Surface();
  // The default left space and field width, and the height set above. The positions below follow
  // from them; the field's frame spans columns 36 to 115.
  const int L = 35, B = 80, H = 30;
  // the lowered frame: shadow and light outside, dark shadow and highlight inside
  EXPECT_EQ(s.GetPixel(L + 1, 10), 0x808080u);
  EXPECT_EQ(s.GetPixel(L + B, 10), 0xFFFFFFu);
  EXPECT_EQ(s.GetPixel(L + 2, 10), 0x000000u);
  EXPECT_EQ(s.GetPixel(L + B - 1, 10), 0xC0C0C0u);
  EXPECT_EQ(s.GetPixel(50, 0), 0x808080u);
  EXPECT_EQ(s.GetPixel(50, H - 2), 0xFFFFFFu);
  EXPECT_EQ(s.GetPixel(L + 3, 3), 0xE0FFFFu);  // the text box's fill
  EXPECT_EQ(s.GetPixel(L + 3, H - 2), 0xFFFFFFu);
  // the number: left at L + 4, right ending at L + B - 2, centred
  const TRect field(L + 3, 2, L + B - 1, H - 3);
  const auto centred = InkColumns(s, field, 0xE0FFFF);
  // The expected centre is 35 + 2 + 40 = 77. The tolerance allows for the empty margins inside the
  // glyphs.
  EXPECT_NEAR((centred.first + centred.second) / 2.0, L + 2 + B / 2.0, 3);
  l->SetAlignment(taLeftJustify);
  EXPECT_GE(InkColumns(s, field, 0xE0FFFF).first, L + 4);
  EXPECT_LE(InkColumns(s, field, 0xE0FFFF).first, L + 5);
  l->SetAlignment(taRightJustify);
  EXPECT_LE(InkColumns(s, field, 0xE0FFFF).second, L + B - 3);
  EXPECT_GE(InkColumns(s, field, 0xE0FFFF).second, L + B - 5);
  // the left text ends 5 pixels before the field, the right one starts 7 after it
  const auto left = InkColumns(s, TRect(0, 0, L, H), clWhite);
  // An area without ink would pass this line with -1; the lower bound of 27 on the next line
  // catches a missing text.
  EXPECT_LE(left.second, L - 5);
  EXPECT_GE(left.second, L - 8);
  const auto right = InkColumns(s, TRect(L + B + 1, 0, 200, H), clWhite);
  EXPECT_GE(right.first, L + B + 7);
  EXPECT_LE(right.first, L + B + 8);
  l->SetRightTextAlignment(taRightJustify);
  EXPECT_GE(InkColumns(s, TRect(L + B + 1, 0, 200, H), clWhite).second, 200 - 9);
  // the left text's cell is filled with the outer background, no ink beyond
  EXPECT_EQ(s.GetPixel(2, 2), clWhite);
}

TEST(NumLab, DisabledLooksEmbossedAndGrey) {
  auto l = NewLabel();
  l->Font().SetQuality(fqNonAntialiased);  // glyphs in the colours drawn
  l->SetColorOutBakG(0xFFE0E0);
  l->SetColorLabBakG(0xE0FFFF);
  l->SetLeftText("Volt");
  l->SetValue(12);
  ASSERT_GT(CountColor(l->Surface(), clBlack), 20u);
  l->SetEnabled(false);  // refreshes through the framework: this label has no parent
  l->Paint();
  const TBitmap& s = l->Surface();
  // the number in the button shadow colour, the texts in grey over a white copy
  EXPECT_GT(CountColor(s, ColorToRGB(clBtnShadow), TRect(38, 2, 114, 25)), 5u);
  EXPECT_GT(CountColor(s, 0x808080, TRect(0, 0, 35, 28)), 5u);
  EXPECT_GT(CountColor(s, clWhite, TRect(0, 0, 35, 28)), 5u);
  // Limited to the columns left of the field, because the frame has black pixels of its own at
  // column 37.
  EXPECT_EQ(CountColor(s, clBlack, TRect(0, 0, 35, 28)), 0u);
}

TEST(NumLab, TransparentShowsTheParentOutsideTheField) {
  // Declared before the form, so it is destroyed after it.
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 40);
  form.SetColor(0x00FFFF);
  // The form owns the label and deletes it, so the test keeps a plain pointer.
  auto* l = new TNumLab(&form);
  l->SetParent(&form);
  l->SetBounds(0, 0, 160, 28);
  l->Font().SetName("DejaVu Sans");
  l->Font().SetSize(8);
  l->Font().SetQuality(fqNonAntialiased);
  l->SetLeftText("Volt");
  l->SetValue(3);
  const int64_t paints = l->PaintCount();
  l->SetTransparent(true);  // invalidates
  // A transparent label needs its parent's picture, so it only asks for a repaint. The count stays
  // the same until the messages are processed.
  EXPECT_EQ(l->PaintCount(), paints);
  EXPECT_TRUE(l->PaintPending());
  form.Show();
  Application().ProcessMessages();
  const TBitmap& s = l->Surface();
  EXPECT_EQ(s.GetPixel(2, 2), 0x00FFFFu);               // the parent
  EXPECT_EQ(s.GetPixel(140, 14), 0x00FFFFu);            // right of the field
  EXPECT_EQ(s.GetPixel(38, 4), ColorToRGB(clBtnFace));  // the field
  EXPECT_GT(CountColor(s, clBlack, TRect(0, 0, 35, 28)), 5u);
  // a coloured number: the field is cleared white first
  l->SetColorLabText(clRed);
  EXPECT_GT(CountColor(s, clRed), 5u);
  l->SetTransparent(false);  // paints at once
  EXPECT_EQ(s.GetPixel(2, 2), ColorToRGB(clBtnFace));
}

TEST(NumLab, MouseAreas) {
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 40);
  auto* l = new TNumLab(&form);
  l->SetParent(&form);
  form.Show();
  int moves = 0;
  l->OnMouseMove = [&](TObject*, TShiftState, int32_t, int32_t) { ++moves; };
  // Each pair is an x position and the expected area code. The field starts after column 35 and
  // ends with column 115, which is 35 + 80, so the probes sit on both sides of each border.
  const std::pair<int, int> probes[] = {{10, 0}, {35, 0}, {36, 1}, {115, 1}, {116, 2}, {150, 2}};
  for (const auto& [x, code] : probes) {
    Application().Dispatch(TMessage::MouseMove(l, {}, x, 10));
    EXPECT_EQ(l->MouseAreaCode(), code) << x;
  }
  EXPECT_EQ(moves, 6);
}

TEST(NumLab, AssignCopiesTheLookButNotTheLocaleSettings) {
  auto a = NewLabel();
  a->SetLeftSpace(20);
  a->SetLabelWidth(60);
  a->SetPrecision(4);
  a->SetLeftText("L");
  a->SetRightText("R");
  a->SetFrameStyle(fsRaised);
  a->SetAlignment(taLeftJustify);
  a->SetOverflowIndicator("!");
  a->SetValue(2.5);
  a->SetStateText("on");
  // The colour is set before the scheme, and the copy has to arrive with both.
  a->SetColorLabBakG(clYellow);
  a->SetColorScheme(csSystem);
  a->SetDisplayType(dtExp);
  a->SetComma(true);
  a->SetForcePlusSign(true);
  a->SetDTFormat("yyyy");
  a->OnBeforeDisplay = [](TObject*, std::string&) {};
  auto b = NewLabel();
  b->Assign(a.get());
  EXPECT_EQ(b->LeftSpace(), 20);
  EXPECT_EQ(b->LabelWidth(), 60);
  EXPECT_EQ(b->Precision(), 4);
  EXPECT_EQ(b->LeftText(), "L");
  EXPECT_EQ(b->RightText(), "R");
  EXPECT_EQ(b->FrameStyle(), fsRaised);
  EXPECT_EQ(b->Alignment(), taLeftJustify);
  EXPECT_EQ(b->OverflowIndicator(), "!");
  EXPECT_EQ(b->Value(), 2.5);
  EXPECT_EQ(b->StateText(), "on");
  EXPECT_EQ(b->ColorLabBakG(), clYellow);
  EXPECT_EQ(b->ColorScheme(), csSystem);
  EXPECT_EQ(b->DisplayType(), dtExp);
  // From here on the copy must show its own defaults, although the source had other values and a
  // handler.
  EXPECT_FALSE(b->Comma());
  EXPECT_FALSE(b->ForcePlusSign());
  EXPECT_EQ(b->DTFormat(), "mmm-dd, yyyy");
  EXPECT_FALSE(b->OnBeforeDisplay);
  TFont f;
  EXPECT_THROW(b->Assign(&f), EConvertError);
}

TEST(NumLab, BadInputKeepsTheLabelPainting) {
  auto l = NewLabel();
  // Goes one past the last type, so a value that names no display type is painted as well.
  for (int t = dtFloat; t <= dtEEngNoDP + 1; ++t) {
    l->SetDisplayType(static_cast<TDisplay>(t));
    for (double v : {std::nan(""), -std::numeric_limits<double>::infinity(), 1.7e308, -5e-324}) {
      // Setting the precision on both sides of the value paints it at 15 and then at 0.
      l->SetPrecision(15);
      l->SetValue(v);
      l->SetPrecision(0);
    }
  }
  l->SetDisplayType(dtDateTime);
  l->SetDTFormat("");
  l->SetValue(1e300);
  l->SetLeftText("");
  l->SetRightText(std::string(10000, 'x'));
  l->SetOverflowIndicator("");
  // The control may be a million pixels wide, but its bitmap stops at 8192. The field width and
  // left space below stay under their own limits, so they reach the painting code uncut.
  l->SetBounds(0, 0, 1000000, 40);
  l->SetLabelWidth(1000000);
  l->SetLeftSpace(999999);
  l->Paint();
  EXPECT_EQ(l->Surface().Width(), 8192);
  l->SetBounds(0, 0, 0, 0);
  l->Paint();
}

TEST(NumLab, GoldenPicture) {
  // Three rows of 32 pixels, each holding a label 28 pixels high. One label is reused, so every
  // state is copied before the next setter repaints it.
  TBitmap picture(170, 3 * 32);
  picture.Canvas().Brush().SetColor(clWhite);
  picture.Canvas().FillRect(Rect(0, 0, 170, 96));
  auto l = NewLabel();
  l->SetLeftText("U");
  l->SetRightText("mV");
  l->SetValue(-12.345);
  picture.Canvas().Draw(0, 0, l->Surface());
  l->SetFrameStyle(fsEmbossed);
  l->SetColorLabBakG(clBlack);
  l->SetColorLabText(clLime);
  l->SetDisplayType(dtEEng);
  l->SetAlignment(taRightJustify);
  // In engineering notation with two decimals this reads 456.00E-6.
  l->SetValue(0.000456);
  picture.Canvas().Draw(0, 32, l->Surface());
  l->SetEnabled(false);
  l->Paint();
  picture.Canvas().Draw(0, 64, l->Surface());
  widgettest::ExpectGolden(picture, "numlab.png");
}
