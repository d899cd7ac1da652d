// The formula control's display: every picture is compared pixel by pixel
// with a model that follows the drawing steps literally (a text strip twice
// the control's width, copied by the alignment); besides, the texts of the
// strip, the height rule, transparency over a parent, the refresh rules of the
// setters, and Assign.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel/charts/tests/Golden.h"
#include "qel/chem/Qel_cdata.h"
#include "qel/chem/Qel_cform.h"
#include "qel/chem/Qel_chemgrph.h"
#include "qel/platform/Forms.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/AppGuard.h"

namespace {

using namespace qel;

// One piece of text in one font size. X and Y are its upper left corner in the strip, before the
// alignment moves it; Small selects the size of mass numbers and counts.
struct TRun {
  std::string Text;
  int32_t X, Y;
  bool Small;
};

// X is the pen: it starts at 1, moves on by the width of each run and ends as the right border of
// the text, which the alignment in Model works with.
struct TModel {
  int32_t Size = 0, Small = 0, Height = 0, X = 1;
  std::vector<TRun> Runs;
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const TRun& r : Runs) t.push_back(r.Text);
    return t;
  }
};

// Works out the runs on a scratch canvas with a copy of the control's font, so changing sizes here
// does not disturb the control.
TModel Layout(TMolForm& f) {
  TModel m;
  TBitmap scratch(1, 1);
  TCanvas& c = scratch.Canvas();
  c.Font().Assign(&f.Font());
  m.Size = c.Font().Size();
  // Four fifths of the size, rounded, plus one: size 12 gives 9.6, rounded 10, so 11.
  m.Small = static_cast<int32_t>(std::nearbyint(m.Size * 0.8)) + 1;
  c.Font().SetSize(m.Small);
  // Measured while the small size is still selected; the height is two lines of small text,
  // whatever the formula contains.
  m.Height = 2 * c.TextHeight("M");
  const int32_t H = m.Height;
  auto add = [&](const std::string& text, int32_t y, bool small) {
    // The size must be set before TextWidth, or the next run would start at the wrong place.
    c.Font().SetSize(small ? m.Small : m.Size);
    m.Runs.push_back({text, m.X, y, small});
    m.X += c.TextWidth(text);
  };
  if (f.ShowAsText()) {
    add(f.FormulaText(), H / 5, false);
    return m;
  }
  for (int32_t k = 1; k <= f.NumAtoms(); ++k) {
    const int32_t z = f.AtNum(k), mass = f.AtWgt(k), count = f.AtCnt(k);
    // A part without atoms vanishes completely, its mass number included.
    if (count < 1) continue;
    const bool d = z == 1 && mass == 2 && f.UseDeuterium();
    // A mass number is drawn for every isotope or for unusual ones only, according to the setting.
    // A "D" never gets one, since the letter already tells the mass. With deuterium off, D2O
    // becomes "2", "H", "2", "O".
    if (!d && (f.IsotopeVis() == ivAlways || (f.IsotopeVis() == ivSpecial && mass != IntAtWeight(z))))
      add(std::to_string(mass), 0, true);
    add(d ? "D" : CElemSymb(z), H / 5, false);
    // The count starts a quarter of the height plus the small size down, below the symbol line at
    // a fifth.
    if (count > 1) add(std::to_string(count), H / 4 + m.Small, true);
  }
  return m;
}

// The picture the control draws (opaque), by the literal steps.
std::unique_ptr<TBitmap> Model(TMolForm& f) {
  const TModel m = Layout(f);
  const int32_t W = f.Width(), H = m.Height, x = m.X;
  auto out = std::make_unique<TBitmap>(W, H);
  // Text beyond twice the width is lost here, so this model is valid only for strips up to 2 W.
  TBitmap text(2 * W, H), &result = *out;
  // Both need the background: the copy below leaves out row 0 and the columns beside the text.
  for (TBitmap* b : {&text, &result}) {
    b->Canvas().Brush().SetColor(f.ColorBkg());
    b->Canvas().FillRect(TRect(0, 0, b->Width(), H));
  }
  TCanvas& c = text.Canvas();
  c.Font().Assign(&f.Font());
  c.Font().SetColor(f.ColorTxt());
  // Without a clear brush each run would fill its box with background and could wipe parts of its
  // neighbours, as the boxes of symbols and small digits overlap in height.
  c.Brush().SetStyle(bsClear);
  for (const TRun& r : m.Runs) {
    c.Font().SetSize(r.Small ? m.Small : m.Size);
    c.TextOut(r.X, r.Y, r.Text);
  }
  // Right and bottom are exclusive, so the text takes x - 1 columns. Source and target have the
  // same size in all cases below, and nothing is stretched.
  TRect src(1, 1, x, H), dst(1, 1, x, H);
  if (f.Alignment() == taRightJustify) {
    // Too wide a text keeps its last W columns. Otherwise it ends at the right border: with W =
    // 120 and x = 40 the target is 81..120, 39 columns like the source.
    if (x > W)
      src = TRect(x - W, 1, x, H), dst = TRect(0, 1, W, H);
    else
      dst = TRect(W - x + 1, 1, W, H);
  } else if (f.Alignment() == taCenter) {
    // Too wide a text loses about the same on both sides: W = 90 and x = 100 copy columns 5..95.
    // Otherwise the rest is halved: W = 120 and x = 40 put the text at 40..79.
    if (x > W) {
      const int32_t l = (x - W) / 2;
      src = TRect(l, 1, l + W, H), dst = TRect(0, 1, W, H);
    } else {
      dst = TRect((W - x) / 2, 1, (W - x) / 2 + x - 1, H);
    }
  } else if (x > W) {
    src.Right = dst.Right = W;
  }
  result.Canvas().CopyRect(dst, text, src);
  return out;
}

// Compares all pixels and also counts those that differ from the corner, which is background.
// Without that count two blank pictures would pass as equal.
void ExpectSame(const TBitmap& got, const TBitmap& want, const std::string& what) {
  ASSERT_EQ(got.Width(), want.Width()) << what;
  ASSERT_EQ(got.Height(), want.Height()) << what;
  int ink = 0;
  for (int y = 0; y < got.Height(); ++y)
    for (int x = 0; x < got.Width(); ++x) {
      ASSERT_EQ(got.GetPixel(x, y), want.GetPixel(x, y)) << what << " at " << x << "," << y;
      ink += want.GetPixel(x, y) != want.GetPixel(0, 0);
    }
  EXPECT_GT(ink, 20) << what;
}

// Fixes font, size and colours, so that the control and the model measure the same text and tests
// may rely on widths.
std::unique_ptr<TMolForm> Form(const std::string& formula, int32_t width = 120) {
  auto f = std::make_unique<TMolForm>(nullptr);
  f->Font().SetName("DejaVu Sans");
  f->Font().SetSize(12);
  f->SetWidth(width);
  f->SetColorBkg(clWhite);
  f->SetColorTxt(0x402000);
  f->SetMolFormula(formula);
  return f;
}

TEST(MolFormDisplay, WaterAndTheHeightRule) {
  TMolForm f(nullptr);
  EXPECT_EQ(f.Width(), 120);
  EXPECT_EQ(f.Height(), 28);
  EXPECT_EQ(f.Alignment(), taCenter);
  EXPECT_EQ(f.ColorBkg(), clBtnFace);
  EXPECT_EQ(f.ColorTxt(), clBlack);
  // The height of 28 holds until the first painting, which sets it from the font; so the model is
  // compared after it.
  f.Paint();
  const TModel m = Layout(f);
  EXPECT_EQ(f.Height(), m.Height);
  EXPECT_EQ(m.Texts(), (std::vector<std::string>{"H", "2", "O"}));
  EXPECT_EQ(m.Runs[1].Y, m.Height / 4 + m.Small);  // the count below the symbol line
  ExpectSame(f.Surface(), *Model(f), "water");
  // the subscript's ink lies lower than the symbols'
  auto lowest = [&](int32_t x0, int32_t x1) {
    int32_t low = -1;
    for (int32_t y = 0; y < f.Height(); ++y)
      for (int32_t x = x0; x < x1; ++x)
        if (f.Surface().GetPixel(x, y) != ColorToRGB(clBtnFace)) low = y;
    return low;
  };
  // Column 1 of the strip lands at (120 - X) / 2, so this offset turns strip columns into control
  // columns. It holds because the text is narrower than the control.
  const int32_t left = (120 - m.X) / 2 - 1;
  EXPECT_GT(lowest(left + m.Runs[1].X, left + m.Runs[2].X), lowest(left + m.Runs[0].X, left + m.Runs[1].X));
}

TEST(MolFormDisplay, IsotopesAndDeuterium) {
  struct Case {
    const char* formula;
    TIsotVisib vis;
    bool deuterium;
    std::vector<std::string> texts;
  } cases[] = {
      {"13C1 12C1", ivSpecial, true, {"13", "C", "C"}},
      {"13C1 12C1", ivAlways, true, {"13", "C", "12", "C"}},
      {"13C1 12C1", ivNone, true, {"C", "C"}},
      {"D2O", ivSpecial, true, {"D", "2", "O"}},
      {"D2O", ivAlways, true, {"D", "2", "16", "O"}},
      {"D2O", ivSpecial, false, {"2", "H", "2", "O"}},
      {"D2O", ivNone, false, {"H", "2", "O"}},
      {"C6 H12 O6", ivSpecial, true, {"C", "6", "H", "12", "O", "6"}},
  };
  for (const Case& c : cases) {
    auto f = Form(c.formula, 160);
    f->SetIsotopeVis(c.vis);
    f->SetUseDeuterium(c.deuterium);
    f->Paint();
    // Checks the model's own runs against the written-out list, so that the pixel comparison below
    // rests on a checked model.
    EXPECT_EQ(Layout(*f).Texts(), c.texts) << c.formula;
    ExpectSame(f->Surface(), *Model(*f), c.formula);
  }
}

TEST(MolFormDisplay, AlignmentAndClipping) {
  // 90 pixels show the beginning, the middle or the end of a long formula
  // (its strip is wider, but not twice as wide); 300 pixels show all of it,
  // placed by the alignment.
  for (int32_t width : {90, 300}) {
    for (TAlignment a : {taLeftJustify, taCenter, taRightJustify}) {
      auto f = Form("C12 H22 O11 Na2 Cl4", width);
      f->SetAlignment(a);
      f->Paint();
      const int32_t x = Layout(*f).X;
      // Makes sure that the font's widths really lead to the intended case: the whole text at 300,
      // a cut but still modelled strip at 90.
      EXPECT_TRUE(width == 300 ? x < width : x > width && x < 2 * width) << x;
      ExpectSame(f->Surface(), *Model(*f), std::to_string(width) + " " + std::to_string(a));
    }
  }
  // The ink of a formula wider than its control reaches the edges it is cut at.
  auto f = Form("C12 H22 O11 Na2 Cl4", 60);
  auto inkColumns = [&] {
    // Starts as an empty span, first beyond last, so the first inked pixel sets both ends.
    std::pair<int32_t, int32_t> span{f->Width(), -1};
    for (int32_t x = 0; x < f->Width(); ++x)
      for (int32_t y = 0; y < f->Height(); ++y)
        if (f->Surface().GetPixel(x, y) != clWhite) span = {std::min(span.first, x), std::max(span.second, x)};
    return span;
  };
  f->SetAlignment(taCenter);
  // Columns run from 0 to 59, so a centred text that is cut on both sides must have ink close to
  // both borders.
  EXPECT_LE(inkColumns().first, 2);
  EXPECT_GE(inkColumns().second, 57);
}

TEST(MolFormDisplay, StripsWiderThanTwiceTheControlStillShowTheirEnd) {
  // Too long for the model's strip of 2 * 50 pixels, so a very wide control takes its place as the
  // reference below.
  auto f = Form("C12 H22 O11 Na2 Cl4 Br3 Mg2 Fe3 Zn4 Cu2 Ag Au2 Pt Pd3 Rh4 Ru2 Os Ir3 Co4 Ni2", 50);
  f->SetAlignment(taRightJustify);
  f->Paint();
  int ink = 0;
  for (int32_t x = 0; x < 50; ++x)
    for (int32_t y = 0; y < f->Height(); ++y) ink += f->Surface().GetPixel(x, y) != clWhite;
  EXPECT_GT(ink, 50);
  // and it is the end of the strip: drawn as a control wide enough, cut to its last 50 columns
  auto wide = Form(f->FormulaText(), 2000);
  wide->SetAlignment(taRightJustify);
  wide->Paint();
  for (int32_t y = 1; y < f->Height(); ++y)
    for (int32_t x = 0; x < 50; ++x)
      ASSERT_EQ(f->Surface().GetPixel(x, y), wide->Surface().GetPixel(1950 + x, y)) << x << "," << y;
}

TEST(MolFormDisplay, ZeroCountsAndRawText) {
  auto f = Form("C2 H6 O1", 160);
  // The part stays in the formula with count 0; just its drawing is left out.
  f->SetAtCnt(2, 0);
  f->Paint();
  EXPECT_EQ(Layout(*f).Texts(), (std::vector<std::string>{"C", "2", "O"}));
  ExpectSame(f->Surface(), *Model(*f), "zero count");
  // This text is no readable formula, yet it is kept and drawn as it was given. No Paint call is
  // needed before the comparison, as the setter paints by itself.
  f->SetMolFormula("c2h5oh (raw)");
  f->SetShowAsText(true);
  EXPECT_EQ(Layout(*f).Texts(), (std::vector<std::string>{"c2h5oh (raw)"}));
  ExpectSame(f->Surface(), *Model(*f), "raw text");
}

TEST(MolFormDisplay, TransparentOverItsParent) {
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 80);
  form.SetColor(0x30C0F0);
  auto* f = new TMolForm(&form);
  f->SetParent(&form);
  f->SetBounds(20, 10, 150, 28);
  f->Font().SetName("DejaVu Sans");
  f->Font().SetSize(14);
  f->SetColorTxt(0x800000);
  f->SetMolFormula("13C6 H5 Cl");
  f->SetTransparent(true);
  TBitmap shot;
  form.PaintTo(shot);
  // The model: the parent's colour where the mask is white, text pixels over black otherwise.
  auto opaque = Form("13C6 H5 Cl", 150);
  // Set before either picture is drawn, since size and width must match the transparent control
  // for the pixels to line up.
  opaque->Font().SetSize(14);
  opaque->SetColorTxt(0x800000);
  // Two pictures of the same layout are needed: the coloured text on black, and a mask with black
  // text on white.
  opaque->SetColorBkg(clBlack);
  const auto text = Model(*opaque);
  opaque->SetColorTxt(clBlack);
  opaque->SetColorBkg(clWhite);
  const auto mask = Model(*opaque);
  ASSERT_EQ(f->Height(), text->Height());
  int parent = 0, glyph = 0;
  for (int32_t y = 0; y < f->Height(); ++y)
    for (int32_t x = 0; x < 150; ++x) {
      // White in the mask keeps the parent's bits and the black text picture adds nothing. Under a
      // glyph the mask clears them and the text colour is put in: 0x30C0F0 & 0 | 0x800000 =
      // 0x800000.
      const TColor want = (0x30C0F0 & mask->GetPixel(x, y)) | text->GetPixel(x, y);
      ASSERT_EQ(shot.GetPixel(20 + x, 10 + y), want) << x << "," << y;
      parent += want == 0x30C0F0;
      glyph += want == 0x800000;
    }
  // Both kinds of pixels must occur in number, or a control that draws nothing could agree with an
  // empty model.
  EXPECT_GT(parent, 2000);
  EXPECT_GT(glyph, 30);
}

TEST(MolFormDisplay, Golden) {
  // Three formulas on a form: glucose left-aligned on white, deuterated
  // water with its isotopes centred, and a labelled benzene right-aligned
  // and transparent over the form's colour.
  TAppGuard app;
  TForm form(nullptr);
  form.SetBounds(0, 0, 240, 146);
  form.SetColor(0xE0F0D0);
  const struct {
    const char* formula;
    TAlignment align;
    TIsotVisib vis;
    bool transparent;
  } rows[] = {{"C6 H12 O6", taLeftJustify, ivSpecial, false},
              {"D2 18O1", taCenter, ivAlways, false},
              {"13C1 C5 H5 D1", taRightJustify, ivSpecial, true}};
  for (int k = 0; k < 3; ++k) {
    auto* f = new TMolForm(&form);
    f->SetParent(&form);
    // Rows start at 8, 54 and 100. The height of 28 is provisional, as painting sets it from the
    // font, and the spacing of 46 leaves room for that.
    f->SetBounds(10, 8 + 46 * k, 220, 28);
    f->Font().SetName("DejaVu Sans");
    f->Font().SetSize(13);
    f->SetColorBkg(clWhite);
    f->SetColorTxt(0x603010);
    f->SetMolFormula(rows[k].formula);
    f->SetAlignment(rows[k].align);
    f->SetIsotopeVis(rows[k].vis);
    f->SetTransparent(rows[k].transparent);
  }
  TBitmap shot;
  form.PaintTo(shot);
  charttest::ExpectGolden(shot, "molform_golden.png");
}

TEST(MolFormDisplay, SettersPaintOrInvalidate) {
  auto f = Form("C2 H6 O1");
  f->Paint();  // the height is settled now
  // The steps run in order on one control and build on each other: "same colour" expects nothing
  // because the step before set red, and the steps marked transparent need the one that switched
  // it on.
  struct Step {
    const char* what;
    std::function<void()> set;
    int paints, invalidates;
  } steps[] = {
      {"colour", [&] { f->SetColorTxt(clRed); }, 1, 0},
      {"same colour", [&] { f->SetColorTxt(clRed); }, 0, 0},
      {"background", [&] { f->SetColorBkg(clYellow); }, 1, 0},
      {"deuterium", [&] { f->SetUseDeuterium(false); }, 1, 0},
      {"text", [&] { f->SetShowAsText(true); }, 1, 0},
      {"isotopes", [&] { f->SetIsotopeVis(ivAlways); }, 1, 0},
      {"alignment", [&] { f->SetAlignment(taLeftJustify); }, 1, 0},
      {"same alignment", [&] { f->SetAlignment(taLeftJustify); }, 0, 0},
      {"transparent", [&] { f->SetTransparent(true); }, 0, 1},
      {"alignment, transparent", [&] { f->SetAlignment(taCenter); }, 0, 1},
      {"formula, transparent", [&] { f->SetMolFormula("C1 O2"); }, 0, 1},
      {"ShowIt, transparent", [&] { f->ShowIt(); }, 0, 1},
      {"colour, transparent", [&] { f->SetColorTxt(clBlue); }, 1, 0},
      {"opaque", [&] { f->SetTransparent(false); }, 1, 0},
      {"formula", [&] { f->SetMolFormula("C1 O1"); }, 1, 0},
      {"clear", [&] { f->Clear(); }, 1, 0},
      {"part count", [&] { f->SetNumAtoms(2); }, 0, 0},
  };
  for (const Step& s : steps) {
    // Differences are compared, since the counters keep running over the whole life of the
    // control.
    const int64_t p = f->PaintCount(), i = f->InvalidateCount();
    s.set();
    EXPECT_EQ(f->PaintCount() - p, s.paints) << s.what;
    EXPECT_EQ(f->InvalidateCount() - i, s.invalidates) << s.what;
  }
}

TEST(MolFormDisplay, Assign) {
  auto a = Form("13C2 H6 O1");
  a->SetAlignment(taRightJustify);
  a->SetUseDeuterium(false);
  a->SetShowAsText(true);
  a->SetIsotopeVis(ivNone);
  a->Font().SetSize(30);
  TFormulaRec lo, hi;
  // The upper limit of the search: one part, carbon 12, at most four atoms.
  hi.FLeng = 1, hi.AtNum[0] = 6, hi.AtWgt[0] = 12, hi.AtCnt[0] = 4;
  a->InitFindFormula(36, 0.1, lo, hi);
  auto b = Form("H2");
  b->Assign(a.get());
  EXPECT_EQ(b->Alignment(), taRightJustify);
  EXPECT_EQ(b->ColorTxt(), a->ColorTxt());
  EXPECT_FALSE(b->UseDeuterium());
  EXPECT_TRUE(b->ShowAsText());
  EXPECT_EQ(b->IsotopeVis(), ivNone);
  EXPECT_EQ(b->FormulaText(), "13C2 H6 O1");
  EXPECT_EQ(b->MolFormula(), a->MolFormula());
  EXPECT_EQ(b->Font().Size(), 12);  // not the font
  // The search was prepared on a only. That b finds a formula for mass 36, with 36 / 12 = 3
  // carbons, shows that Assign copied limits and target mass.
  EXPECT_TRUE(b->FindFormulaNominalMass(false));  // the search state came along
  EXPECT_EQ(b->AtCnt(1), 3);
  TChemGraph other(nullptr);
  // A component of another class is refused with an exception.
  EXPECT_THROW(b->Assign(&other), EConvertError);
  TBitmap bitmap;  // asks the formula control's AssignTo, which knows no bitmap
  EXPECT_THROW(bitmap.Assign(a.get()), EConvertError);
}

TEST(MolFormDisplay, BadInputStillPaints) {
  // Nothing is compared here: the test passes if painting gets through tiny and huge sizes, an
  // unknown font and unreadable formulas.
  for (int32_t size : {1, 6, 72, 300}) {
    for (const char* formula : {"", "H2O", "((((", "Xx9 Qq"}) {
      auto f = Form(formula, 80);
      f->Font().SetName("No Such Font");
      f->Font().SetSize(size);
      for (TAlignment a : {taLeftJustify, taCenter, taRightJustify}) {
        f->SetAlignment(a);
        // Switching on each round takes the painting through both the raw text and the parsed
        // parts.
        f->SetShowAsText(!f->ShowAsText());
        f->Paint();
      }
      // With no width there is no column to copy to, and both the opaque and the transparent way
      // must cope with it.
      f->SetWidth(0);
      f->Paint();
      f->SetTransparent(true);
      f->Paint();
    }
  }
  auto f = Form("H2O");
  // As a formula this is one endless symbol and gives no part, but as raw text it is a single run
  // far wider than any control.
  f->SetMolFormula(std::string(200000, 'C'));
  f->SetShowAsText(true);
  f->Paint();
  EXPECT_GT(f->Height(), 0);
}

}  // namespace
