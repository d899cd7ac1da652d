// The formula control's display: settings, copying and painting.
#include <algorithm>
#include <string>
#include <vector>

#include "qel/chem/Qel_cdata.h"
#include "qel/chem/Qel_cform.h"
#include "qel/platform/System.h"

namespace qel {

// A transparent control combines its glyphs with the pixels already on the canvas, so its parent
// has to draw beneath it first. An opaque one fills its whole area itself and can paint at once.
void TMolForm::RefreshDisplay() {
  if (FTransparent)
    Invalidate();
  else
    Paint();
}

void TMolForm::SetColorTxt(TColor Value) {
  if (SetField(FColorTxt, Value)) Paint();
}
void TMolForm::SetColorBkg(TColor Value) {
  if (SetField(FColorBkg, Value)) Paint();
}
void TMolForm::SetUseDeuterium(bool Value) {
  if (SetField(FUseDeuterium, Value)) RefreshDisplay();
}
void TMolForm::SetShowAsText(bool Value) {
  if (SetField(FShowAsText, Value)) RefreshDisplay();
}
void TMolForm::SetIsotopeVis(TIsotVisib Value) {
  if (SetField(FIsotVis, Value)) RefreshDisplay();
}
void TMolForm::SetAlignment(TAlignment Value) {
  if (SetField(FAlignment, Value)) RefreshDisplay();
}
void TMolForm::SetTransparent(bool Value) {
  if (!SetField(FTransparent, Value)) return;
  if (Value)
    Invalidate();
  else
    Paint();
}

// Copies the parsed formula and its raw text separately, without parsing again. FPermutCnt and
// FSearchDone come along with the ranges, so a search goes on here from the source's current
// combination. The refresh comes last because it depends on the copied FTransparent.
void TMolForm::Assign(const TPersistent* Source) {
  const auto* src = dynamic_cast<const TMolForm*>(Source);
  if (!src) {
    TGraphicControl::Assign(Source);
    return;
  }
  FAlignment = src->FAlignment;
  FColorBkg = src->FColorBkg;
  FColorTxt = src->FColorTxt;
  FForm = src->FForm;
  FPermutCnt = src->FPermutCnt;
  FMassBForm = src->FMassBForm;
  FTolBForm = src->FTolBForm;
  FSearchDone = src->FSearchDone;
  FUseDeuterium = src->FUseDeuterium;
  FShowAsText = src->FShowAsText;
  FTransparent = src->FTransparent;
  FFormulStr = src->FFormulStr;
  FIsotVis = src->FIsotVis;
  FLowBForm = src->FLowBForm;
  FHighBForm = src->FHighBForm;
  RefreshDisplay();
}

void TMolForm::AssignTo(TPersistent* Dest) const {
  if (auto* dest = dynamic_cast<TMolForm*>(Dest))
    dest->Assign(this);
  else
    TGraphicControl::AssignTo(Dest);
}

// Collects the text as measured runs, works out how far the whole strip moves for the alignment,
// draws it into bitmaps and copies those to the canvas.
void TMolForm::Paint() {
  TGraphicControl::Paint();
  if (!Visible() && !ComponentState().Contains(csDesigning)) return;
  TCanvas& cc = Canvas();
  cc.Font().Assign(&Font());
  const int32_t size = cc.Font().Size();
  // Font size 12 gives 9.6, rounded to 10, plus 1: mass numbers and counts are written at size 11.
  const int32_t small = Round<int32_t>(size * 0.8) + 1;
  cc.Font().SetSize(small);
  const int32_t height = 2 * cc.TextHeight("M");
  cc.Font().SetSize(size);
  // Only marks the control for another paint, which then finds the height right.
  if (height != Height()) SetHeight(height);
  const int32_t W = Width(), H = Height();

  // The strip of text runs from x = 1 on: mass numbers raised, counts lowered.
  struct TRun {
    std::string Text;
    int32_t X, Y;
    bool Small;
  };
  std::vector<TRun> runs;
  int32_t x = 1;
  auto add = [&](std::string text, int32_t y, bool isSmall) {
    cc.Font().SetSize(isSmall ? small : size);
    const int32_t w = cc.TextWidth(text);
    runs.push_back({std::move(text), x, y, isSmall});
    x = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + w, INT32_MAX / 2));
  };
  if (FShowAsText) {
    add(FFormulStr, H / 5, false);
  } else {
    // SetFormula stores any FLeng unchecked, so the array size bounds the loop as well.
    for (int32_t k = 0; k < FForm.FLeng && k < kMaxFormulaParts; ++k) {
      const int32_t Z = FForm.AtNum[k], mass = FForm.AtWgt[k], count = FForm.AtCnt[k];
      // The formula search leaves parts with a zero count in the record; they take no room here.
      if (count == 0) continue;
      const bool deuterium = Z == 1 && mass == 2 && FUseDeuterium;
      if (!deuterium && (FIsotVis == ivAlways || (FIsotVis == ivSpecial && mass != IntAtWeight(Z))))
        add(std::to_string(mass), 0, true);
      add(deuterium ? "D" : CElemSymb(Z), H / 5, false);
      if (count > 1) add(std::to_string(count), H / 4 + small, true);
    }
  }
  cc.Font().SetSize(size);

  // Where the strip lands: its columns 1..x-1 move by shift, and what falls
  // outside the control is cut (a long formula shows its beginning, end or
  // middle by the alignment).  Row 0 stays background.
  int32_t shift = 0;
  if (FAlignment == taRightJustify)
    shift = W - x;
  else if (FAlignment == taCenter)
    shift = x > W ? -((x - W) / 2) : (W - x) / 2 - 1;
  const TRect target(std::max(0, 1 + shift), 1, std::min(W, x + shift), H);

  const TColor background = FTransparent ? clBlack : FColorBkg;
  FResultBmp.SetSize(W, H);
  TCanvas& result = FResultBmp.Canvas();
  // The bitmap outlives the paint and still has the clip that write set last time. Without the
  // reset the fill would miss the area outside it and old pixels would stay.
  result.ResetClipRect();
  result.Brush().SetStyle(bsSolid);
  result.Brush().SetColor(background);
  result.FillRect(TRect(0, 0, W, H));
  TCanvas* mask = nullptr;
  if (FTransparent) {
    FMaskBmp.SetSize(W, H);
    mask = &FMaskBmp.Canvas();
    mask->ResetClipRect();
    mask->Brush().SetStyle(bsSolid);
    mask->Brush().SetColor(clWhite);
    mask->FillRect(TRect(0, 0, W, H));
  }
  auto write = [&](TCanvas& c, TColor color) {
    c.SetClipRect(target);
    c.Font().Assign(&Font());
    c.Font().SetColor(color);
    c.Brush().SetStyle(bsClear);
    for (const TRun& r : runs) {
      c.Font().SetSize(r.Small ? small : size);
      c.TextOut(r.X + shift, r.Y, r.Text);
    }
  };
  // A strip without runs keeps x at 1, which makes the target empty.
  if (target.Left < target.Right) {
    write(result, FColorTxt);
    if (mask) write(*mask, clBlack);
  }

  // The mask is white with black glyphs, the result black with coloured glyphs. ANDing the mask
  // clears only the glyph pixels; ORing the result then fills them with the text colour and leaves
  // the rest alone, as black adds nothing. A parent pixel 0xC0C0C0 beside a glyph stays 0xC0C0C0.
  if (mask) {
    if (target.Left < target.Right) {
      cc.SetCopyMode(cmSrcAnd);
      cc.CopyRect(target, FMaskBmp, target);
    }
    cc.SetCopyMode(cmSrcPaint);
    cc.Draw(0, 0, FResultBmp);
  } else {
    cc.SetCopyMode(cmSrcCopy);
    cc.Draw(0, 0, FResultBmp);
  }
  cc.SetCopyMode(cmSrcCopy);
}

}  // namespace qel
