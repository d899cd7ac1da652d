/*
 * Checks the colour selector and the colour button by calling their handlers directly and by
 * reading back colours, names and drawn pixels. Probe structs open the handlers to the tests, and
 * each test first creates a TAppGuard. Where a colour dialog is to open, a modal script is queued
 * beforehand; it runs inside the dialog and either posts a pick or leaves it to be cancelled.
 * Entry numbers of the selector count from 1, while ItemIndex, Items and the PredefinedColors
 * array count from 0, so many expectations differ by one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qel/controls/Qel_colbut.h"
#include "qel/controls/Qel_colsel.h"
#include "qel/controls/tests/Pictures.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/platform/Dialogs.h"
#include "qel/platform/Forms.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

namespace {

// Reaches the protected handlers as the combo box's own messages would.
struct ColSelProbe : TColSel {
  using TColSel::TColSel;
  using TColSel::DrawItem;
  using TColSel::DropDown;
  using TColSel::MouseMove;
};

struct ColorButtonProbe : TColorButton {
  using TColorButton::TColorButton;
  using TColorButton::Click;
};

TColorSwatches* Swatches(TCustomForm& f, const char* name) {
  return dynamic_cast<TColorSwatches*>(f.FindComponent(name));
}

// A script that marks basic colour Index in the colour dialog and confirms.
TModalScript PickBasic(int32_t Index) {
  // Index is captured by value because the script runs after PickBasic has returned. The click
  // must be posted before the Return key, so that the colour is marked by the time the dialog is
  // confirmed.
  return [Index](TCustomForm& f) {
    TColorSwatches* g = Swatches(f, "BasicColors");
    const TRect r = g->CellRect(Index);
    Application().PostClick(g, r.Left + r.Width() / 2, r.Top + r.Height() / 2);
    Application().PostKey(nullptr, VK_RETURN, {}, '\r');
  };
}

std::vector<std::string> ItemTexts(const TColSel& s) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < s.Items().Count(); ++i) out.push_back(s.Items()[i]);
  return out;
}

}  // namespace

TEST(ColSel, NewSelectorFillsItsListWhenLoaded) {
  TAppGuard app;
  ColSelProbe s(nullptr);
  EXPECT_EQ(s.NumColors(), 20);
  EXPECT_EQ(s.ColorBarWidth(), 30);
  EXPECT_EQ(s.Items().Count(), 0);
  EXPECT_EQ(s.Style(), csOwnerDrawFixed);
  for (int32_t i = 1; i <= 20; ++i) {
    EXPECT_EQ(s.Colors(i), PredefinedColors[i - 1]);
    EXPECT_FALSE(s.ColorEditAllowed(i));
  }
  // The colours are there from the start, but the item list stays empty until a load has ended.
  // That load also selects the first entry.
  s.BeginLoad();
  s.EndLoad();
  ASSERT_EQ(s.Items().Count(), 20);
  EXPECT_EQ(s.ItemIndex(), 0);
  EXPECT_EQ(s.SelColorID(), "clBlack");
  EXPECT_EQ(s.Items()[19], "clMedGray");
}

TEST(ColSel, Palettes) {
  TAppGuard app;
  const std::vector<std::string> basic = {"clBlack", "clMaroon", "clGreen", "clOlive", "clNavy",    "clPurple",
                                          "clTeal",  "clGray",   "clSilver", "clRed",  "clLime",    "clYellow",
                                          "clBlue",  "clFuchsia", "clAqua",  "clWhite"};
  std::vector<std::string> extended = basic;
  for (const char* n : {"clMoneyGreen", "clSkyBlue", "clCream", "clMedGray"}) extended.push_back(n);
  const std::vector<std::string> system = {
      "clActiveBorder", "clActiveCaption", "clAppWorkSpace",        "clBackground",  "clBtnFace",     "clBtnHighlight",
      "clBtnShadow",    "clBtnText",       "clCaptionText",         "clDefault",     "clGrayText",    "clHighlight",
      "clHighlightText", "clInactiveBorder", "clInactiveCaption",   "clInactiveCaptionText", "clInfoBk", "clInfoText",
      "clMenu",         "clMenuText",      "clNone",                "clScrollBar",   "cl3DDkShadow",  "cl3DLight",
      "clWindow",       "clWindowFrame",   "clWindowText"};
  std::vector<std::string> standard = extended;
  standard.insert(standard.end(), system.begin(), system.end());
  struct Case {
    void (TColSel::*Load)();
    std::vector<std::string> Names;
    int32_t FirstEntry;  // of PredefinedColors, 1-based
  };
  // The sizes are 16, 20, 47 and 27 names. The standard palette is the extended one followed by
  // the system colours, which is why the system palette begins at entry 21 of the same table.
  const Case cases[] = {{&TColSel::LoadBasicVGAPalette, basic, 1},
                        {&TColSel::LoadExtendedPalette, extended, 1},
                        {&TColSel::LoadStandardPalette, standard, 1},
                        {&TColSel::LoadWindowsSystemPalette, system, 21}};
  for (const Case& c : cases) {
    ColSelProbe s(nullptr);
    s.SetSelColor(clRed);  // the load selects entry 1 again
    (s.*c.Load)();
    SCOPED_TRACE(c.Names.front());
    EXPECT_EQ(s.NumColors(), static_cast<int32_t>(c.Names.size()));
    EXPECT_EQ(ItemTexts(s), c.Names);
    EXPECT_EQ(s.ItemIndex(), 0);
    EXPECT_EQ(s.SelColor(), PredefinedColors[c.FirstEntry - 1]);
    // Both numbers are 1-based, hence the 2 taken off: for the system palette, i = 1 gives index
    // 20 and i = 27 gives index 46, the last of the 47.
    for (int32_t i = 1; i <= s.NumColors(); ++i) EXPECT_EQ(s.Colors(i), PredefinedColors[c.FirstEntry + i - 2]);
  }
}

TEST(ColSel, SelColorMatchesByRgbOrOverwritesTheSelectedEntry) {
  TAppGuard app;
  ColSelProbe s(nullptr);
  s.LoadStandardPalette();
  // clBackground is black in RGB: the first black entry is chosen.
  s.SetSelColor(clBackground);
  EXPECT_EQ(s.ItemIndex(), 0);
  EXPECT_EQ(s.SelColor(), clBlack);
  s.SetSelColor(clWindow);  // white
  // clWindow has an entry of its own further down, at index 44, but the search compares RGB values
  // from the top and stops at clWhite.
  EXPECT_EQ(s.ItemIndex(), 15);
  EXPECT_EQ(s.SelColorID(), "clWhite");
  s.SetSelColor(clBtnFace);  // $F0F0F0: clBtnFace itself is the first of that value
  EXPECT_EQ(s.ItemIndex(), 24);

  s.LoadBasicVGAPalette();
  s.SetSelColor(clGreen);
  ASSERT_EQ(s.ItemIndex(), 2);
  // No entry has this value, so the selected one, entry 3, is overwritten and the selection stays.
  // Its name becomes the value in eight hexadecimal digits.
  s.SetSelColor(0x123456);
  EXPECT_EQ(s.ItemIndex(), 2);
  EXPECT_EQ(s.Colors(3), TColor(0x123456));
  EXPECT_EQ(s.ColorNames(3), "$00123456");
  EXPECT_EQ(s.SelColorID(), "$00123456");
  EXPECT_EQ(s.Items()[2], "$00123456");
  // An unlisted system colour takes the name of its RGB value.
  s.SetSelColor(clGradientActiveCaption);
  // The entry keeps the system colour itself; just its name is made from the resolved RGB value.
  EXPECT_EQ(s.Colors(3), clGradientActiveCaption);
  EXPECT_EQ(s.ColorNames(3), "$00EAD1B9");
}

TEST(ColSel, IndicesAndCountsOutOfRange) {
  TAppGuard app;
  ColSelProbe s(nullptr);
  s.LoadBasicVGAPalette();
  // With 16 colours loaded, 17 is the telling case: the selector can hold 47 entries, but an index
  // above the current count is still refused. Reads give 0, an empty name or false, and writes are
  // ignored.
  for (int32_t bad : {0, 17, -1, 48, 1 << 30}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(s.Colors(bad), TColor(0));
    EXPECT_EQ(s.ColorNames(bad), "");
    EXPECT_FALSE(s.ColorEditAllowed(bad));
    s.SetColors(bad, clRed);
    s.SetColorNames(bad, "x");
    s.SetColorEditAllowed(bad, true);
  }
  s.SetNumColors(20);  // entries 17..20 were not written above
  for (int32_t i = 17; i <= 20; ++i) EXPECT_EQ(s.Colors(i), PredefinedColors[i - 1]);
  s.SetNumColors(16);
  // A count outside 1 to 47 leaves the old one in place. The bar width below likewise ignores a
  // negative value but accepts 0.
  for (int32_t bad : {0, 48, -3}) {
    s.SetNumColors(bad);
    EXPECT_EQ(s.NumColors(), 16);
  }
  s.SetNumColors(47);
  EXPECT_EQ(s.Items().Count(), 47);
  s.SetColorBarWidth(-4);
  EXPECT_EQ(s.ColorBarWidth(), 30);
  s.SetColorBarWidth(0);
  EXPECT_EQ(s.ColorBarWidth(), 0);
}

TEST(ColSel, NamesPassThroughTheEventAndCanBeSet) {
  TAppGuard app;
  ColSelProbe s(nullptr);
  s.OnColorNameChange = [](TObject*, std::string& name) {
    // Searching backwards from position 0 can match at the start alone, so this tests for the
    // prefix "cl" and cuts it off.
    if (name.rfind("cl", 0) == 0) name = name.substr(2);
  };
  s.LoadBasicVGAPalette();
  EXPECT_EQ(s.Items()[0], "Black");
  s.SetColors(2, clNavy);
  EXPECT_EQ(s.ColorNames(2), "Navy");
  s.SetColorNames(2, "deep blue");
  EXPECT_EQ(s.Items()[1], "deep blue");
  // Navy is now in entry 2 and in its usual entry 5. The first match wins, so the name set by hand
  // comes back.
  s.SetSelColor(clNavy);
  EXPECT_EQ(s.SelColorID(), "deep blue");
  s.SetItemIndex(-1);
  EXPECT_EQ(s.SelColorID(), "");
}

TEST(ColSel, EditMarkFollowsBrightnessAndBarWidth) {
  TAppGuard app;
  ColSelProbe s(nullptr);
  s.SetBounds(0, 0, 160, 24);
  s.LoadBasicVGAPalette();
  s.SetAllColorEditFlags();
  // v = sqrt(R^2 + 2 G^2 + B^2) / 2: a grey g has v = g.
  struct Case {
    TColor Color;
    int32_t BarWidth;
    bool Editable;
    TColor AtMark;  // the pixel on the mark's left edge
  };
  // Navy gives v = 64 and takes a white mark, yellow gives about 221 and takes a black one; the
  // greys 180 and 181 sit on either side of the switch. A bar of 11 pixels is too narrow for a
  // mark and 12 is enough. Without a mark the probed pixel has the bar's own colour.
  const Case cases[] = {{clNavy, 30, true, clWhite},   {clYellow, 30, true, clBlack},
                        {0xB4B4B4, 30, true, clWhite}, {0xB5B5B5, 30, true, clBlack},
                        {clNavy, 11, true, clNavy},    {clNavy, 12, true, clWhite},
                        {clNavy, 30, false, clNavy}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Color);
    s.SetColorBarWidth(c.BarWidth);
    s.SetColors(1, c.Color);
    s.SetColorEditAllowed(1, c.Editable);
    s.Canvas().Font().SetName("DejaVu Sans");
    // Item 0 is entry 1, the one set above. The bar starts at x = 3, so the probes below depend on
    // this rectangle and on the bar width.
    s.DrawItem(0, TRect(0, 0, 160, 18), {});
    const TBitmap& b = s.Surface();
    EXPECT_EQ(b.GetPixel(5, 8), c.AtMark);
    EXPECT_EQ(b.GetPixel(7, 8), c.Color);           // inside the mark
    EXPECT_EQ(b.GetPixel(3, 8), clBlack);           // the bar's outline
    EXPECT_EQ(b.GetPixel(3 + c.BarWidth + 1, 1), ColorToRGB(s.Color()));  // the name's cell
  }
  // Disabled: a grey bar without mark.
  s.SetColorBarWidth(30);
  s.SetEnabled(false);
  s.DrawItem(0, TRect(0, 0, 160, 18), {});
  EXPECT_EQ(s.Surface().GetPixel(5, 8), TColor(0xC0C0C0));
  EXPECT_EQ(s.Surface().GetPixel(3, 8), TColor(0x808080));
}

TEST(ColSel, TheColourBarOfAnEditableEntryOpensTheDialog) {
  TAppGuard app;
  TForm form(nullptr);
  auto* s = new ColSelProbe(&form);
  s->SetParent(&form);
  s->LoadBasicVGAPalette();
  s->SetColorEditAllowed(3, true);
  s->SetSelColor(clGreen);
  int changes = 0;
  s->OnChange = [&](TObject*) {
    ++changes;
    EXPECT_EQ(s->Colors(3), TColorDialog::BasicColor(16));  // the colour comes before the name
  };
  // Starts at a value that is not the expected green, so that a script that did not run would be
  // noticed.
  TColor shown = 1;
  Application().QueueModalScript([&](TCustomForm& f) {
    shown = dynamic_cast<TControl*>(f.FindComponent("Preview"))->Color();
    PickBasic(16)(f);
  });
  // DropDown goes by the last mouse position: x = 40 lies beyond the 30-pixel bar, x = 5 on it.
  // The script is still queued here, so a dialog opened by mistake would run it and raise the
  // change count.
  s->MouseMove({}, 40, 5);  // over the text: no dialog
  s->DropDown();
  EXPECT_EQ(changes, 0);
  s->MouseMove({}, 5, 5);
  s->DropDown();
  EXPECT_EQ(shown, clGreen);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(s->Colors(3), clRed);
  EXPECT_EQ(s->ColorNames(3), "clRed");
  EXPECT_EQ(s->Items()[2], "clRed");
  // Cancelled: nothing changes.
  Application().QueueModalScript([](TCustomForm&) {});
  s->DropDown();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(s->Colors(3), clRed);
  // Not editable: no dialog (a script left over would be run by the next one).
  s->SetSelColor(clBlue);
  s->DropDown();
  EXPECT_EQ(changes, 1);
  s->SetDroppedDown(false);
}

TEST(ColSel, TheOpenedListMarksTheCurrentColour) {
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 400);
  auto* s = new ColSelProbe(&form);
  s->SetParent(&form);
  s->SetBounds(10, 10, 190, 22);
  s->LoadStandardPalette();
  s->SetSelColor(clSkyBlue);
  // Twelve rows cannot show index 17 from the top of the list, so the opened list has to scroll to
  // the current colour. The marked helper checks that entries 16 to 18 are wholly in view.
  s->SetDropDownCount(12);
  form.Show();
  s->SetDroppedDown(true);
  Application().ProcessMessages();
  TCustomListBox* list = nullptr;
  for (int i = 0; i < s->ComponentCount() && !list; ++i) list = dynamic_cast<TPopupListBox*>(s->Components(i));
  ASSERT_TRUE(list && s->DroppedDown());
  ASSERT_EQ(list->ItemIndex(), 17);
  const TRect area = list->ItemsArea();
  // Pixels of the frame of an entry's name cell that differ from its ground.
  auto marked = [&](int32_t i) {
    const TRect r = list->ItemRect(i);
    EXPECT_TRUE(area.Contains(TPoint{r.Left, r.Top}) && area.Contains(TPoint{r.Right - 1, r.Bottom - 1})) << i;
    int n = 0;
    // Skips the first 40 pixels, where the colour bar is drawn, and looks at just the top and
    // bottom pixel rows, so that the frame is counted and not the text.
    for (int32_t x = r.Left + 40; x < r.Right; ++x)
      for (int32_t y : {r.Top, r.Bottom - 1}) n += list->Surface().GetPixel(x, y) != ColorToRGB(s->Color());
    return n;
  };
  EXPECT_GT(marked(17), 0);
  EXPECT_EQ(marked(16), 0);
  EXPECT_EQ(marked(18), 0);
  s->SetDroppedDown(false);
}

// ---- colour button ---------------------------------------------------------------------

TEST(ColorButton, HoverLightensAsColorsysSays) {
  TAppGuard app;
  std::ifstream in(std::string(QEL_TEST_DATA_DIR) + "/colbut_hover.txt");
  ASSERT_TRUE(in) << "colbut_hover.txt";
  ColorButtonProbe b(nullptr);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    int r, g, bl;
    double want[3];
    ls >> r >> g >> bl >> want[0] >> want[1] >> want[2];
    const TColor c = RGBToColor(r, g, bl);
    b.SetColor(c);
    b.CMMouseEnter();
    const int got[3] = {GetRValue(b.Color()), GetGValue(b.Color()), GetBValue(b.Color())};
    for (int k = 0; k < 3; ++k) {
      // Halves round to even; a channel that lies on a half within rounding
      // noise may go either way.
      if (std::fabs(want[k] - std::floor(want[k]) - 0.5) < 1e-6)
        EXPECT_NEAR(got[k], want[k], 0.5 + 1e-6) << line;
      else
        EXPECT_EQ(got[k], std::lround(want[k])) << line;
    }
    b.CMMouseLeave();
    EXPECT_EQ(b.Color(), c);
    ++rows;
  }
  // Keeps the test from passing on a data file that is empty or cut short.
  EXPECT_GT(rows, 200);
  // Lightness 0.2 -> 0.4 and 0.6 -> 0.8.
  double h, s, l;
  // The channels 102, 0, 0 have lightness (0.4 + 0) / 2 = 0.2. At 0.4 the colour is 204, 0, 0,
  // whose channels are whole numbers, so the tolerance can be this small.
  b.SetColor(RGBToColor(102, 0, 0));
  b.CMMouseEnter();
  ColorToHSL(b.Color(), h, s, l);
  EXPECT_NEAR(l, 0.4, 1e-9);
  b.CMMouseLeave();
  b.SetColor(RGBToColor(255, 51, 51));
  b.CMMouseEnter();
  ColorToHSL(b.Color(), h, s, l);
  EXPECT_NEAR(l, 0.8, 1e-9);
}

TEST(ColorButton, PickKeepsTheColourAndSetsTheCaptionColour) {
  TAppGuard app;
  ColorButtonProbe b(nullptr);
  EXPECT_FALSE(b.ParentBackground());
  int clicks = 0, changes = 0;
  b.OnClick = [&](TObject*) { ++clicks; };
  b.OnChange = [&](TObject*) { ++changes; };
  b.Click();  // no dialog linked
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(changes, 0);

  auto dlg = std::make_unique<TColorDialog>(nullptr);
  b.SetColorDialog(dlg.get());
  const TColor start = RGBToColor(40, 90, 160);
  b.SetColor(start);
  // The mouse stays over the button through both picks, so its visible colour starts out lightened
  // and differs from the one the dialog must open with.
  b.CMMouseEnter();
  ASSERT_NE(b.Color(), start);
  struct Case {
    int32_t Basic;
    TColor Caption;
  };
  // Black (grey 0) gets a white caption, white (grey 255) a black one.
  TColor own = start;
  for (const Case& c : {Case{47, clWhite}, Case{40, clBlack}}) {
    TColor opened = 1;
    Application().QueueModalScript([&](TCustomForm& f) {
      opened = dlg->Color();
      PickBasic(c.Basic)(f);
    });
    b.Click();
    // The dialog showed the button's own colour, not the lightened one.
    EXPECT_EQ(opened, own);
    // Updated after the check, so that the second round expects the dialog to open with the colour
    // picked in the first.
    own = TColorDialog::BasicColor(c.Basic);
    EXPECT_EQ(b.Color(), own);
    EXPECT_EQ(b.Font().Color(), c.Caption);
  }
  EXPECT_EQ(changes, 2);
  // The pick survives the mouse leaving.
  b.CMMouseLeave();
  EXPECT_EQ(b.Color(), clWhite);
  // A deleted dialog is forgotten.
  dlg.reset();
  EXPECT_EQ(b.ColorDialog(), nullptr);
  // With the dialog gone, the click opens nothing and the change count stays at 2.
  b.Click();
  EXPECT_EQ(changes, 2);
}

TEST(ColorButton, DialogOpensWithTheUnlightenedColour) {
  TAppGuard app;
  ColorButtonProbe b(nullptr);
  TColorDialog dlg(nullptr);
  b.SetColorDialog(&dlg);
  const TColor start = RGBToColor(40, 90, 160);
  b.SetColor(start);
  b.CMMouseEnter();
  TColor opened = 1;
  Application().QueueModalScript([&](TCustomForm&) { opened = dlg.Color(); });  // cancelled
  b.Click();
  EXPECT_EQ(opened, start);
  // Cancelling must leave the remembered colour alone, or leaving the button would not bring back
  // the start colour.
  b.CMMouseLeave();
  EXPECT_EQ(b.Color(), start);
  // With ParentBackground the caption takes the window text colour.
  b.SetParentBackground(true);
  // Pick 47 is the black that gave a white caption in the test above, so the window text colour
  // here shows that ParentBackground takes precedence over the contrast rule.
  Application().QueueModalScript(PickBasic(47));
  b.Click();
  EXPECT_EQ(b.Font().Color(), clWindowText);
}
