// The chart's 30 text labels, showing appended items, and the item searches.

#include <string>

#include "qel/charts/Qel_rchart.h"
#include "qel/charts/detail/Scale.h"
#include "qel/platform/Classes.h"
#include "qel/platform/Controls.h"

namespace qel {

// ---- text labels ---------------------------------------------------------------------------

TTextLabel& TCustomRChart::TextLabels(int32_t Index) const {
  // Labels are numbered from 1 while the array starts at 0, so Index 30 is slot 29; a number
  // outside 1..30 throws before the array is touched.
  if (Index < 1 || Index > 30) throw EQELRChartError(ComponentMessage(this, "invalid index into TextLabel array"));
  return *FTextLabels[static_cast<size_t>(Index - 1)];
}

void TCustomRChart::SetTextLabels(int32_t Index, const TTextLabel& Value) {
  // The label's own Assign takes the handler too: this chart keeps listening.
  detail::AssignKeepingHandler(TextLabels(Index), Value);
  ConditionalRepaint();
}

// Serves AddTextLabel and SetTextLabel. The look comes from label number PropertyTemplate; a
// number outside 1..30 leaves t null and selects the defaults in the conditionals below.
void TCustomRChart::FillTextLabel(TTextLabel& L, double PosX, double PosY, TColor TxtColor, const std::string& Txt,
                                  int32_t PropertyTemplate) {
  const TTextLabel* t =
      PropertyTemplate >= 1 && PropertyTemplate <= 30 ? FTextLabels[static_cast<size_t>(PropertyTemplate - 1)].get()
                                                      : nullptr;
  // Read the template before writing: it may be the label being filled.
  const TTxtLblAttachMode attach = t ? t->AttachToData() : tlamBoth;
  const TAlignment align = t ? t->Alignment() : taCenter;
  const int32_t sdx = t ? t->ShadowDx() : 0, sdy = t ? t->ShadowDy() : 0;
  const TColor shadow = t ? t->ColorShadow() : TColor(0x808080);
  TColor bkg = t ? t->ColorBkg() : RcChartCol;
  if (!t && StyleServices().Enabled() && StyleElements().Contains(seClient)) bkg = StyleServices().GetStyleColor(scGrid);
  const TColor border = t ? t->ColorBorder() : FChartFrameCol;
  const bool transparent = t ? t->Transparent() : false;
  // A template that is off would pass tlOff on, and AddTextLabel would then take the filled slot
  // for a free one; tlsimple stands in.
  const TTxtLblMode mode = t && t->Mode() != tlOff ? t->Mode() : tlsimple;

  L.SetPosX(PosX);
  L.SetPosY(PosY);
  L.SetLayer(FActiveLayer);
  L.SetAttachToData(attach);
  L.SetAlignment(align);
  L.SetShadowDx(sdx);
  L.SetShadowDy(sdy);
  L.SetColorShadow(shadow);
  L.SetColorBkg(bkg);
  L.SetColorBorder(border);
  L.SetTransparent(transparent);
  L.SetCaption(Txt);
  TFont f;
  // The font is the label's own with a new colour, not the template's; it is changed in a copy and
  // handed over once.
  f.Assign(&L.Font());
  f.SetColor(TxtColor);
  L.SetFont(&f);
  L.SetMode(mode);
  L.SetVisible(true);
}

// Takes the lowest slot whose mode is tlOff and returns its number, or 0 when all 30 are in use. A
// hidden label keeps its mode and so still holds its slot.
int32_t TCustomRChart::AddTextLabel(double PosX, double PosY, TColor TxtColor, const std::string& Txt,
                                    int32_t PropertyTemplate) {
  for (int32_t k = 1; k <= 30; ++k) {
    TTextLabel& L = *FTextLabels[static_cast<size_t>(k - 1)];
    if (L.Mode() != tlOff) continue;
    FillTextLabel(L, PosX, PosY, TxtColor, Txt, PropertyTemplate);
    return k;
  }
  return 0;
}

void TCustomRChart::SetTextLabel(int32_t Idx, double PosX, double PosY, TColor TxtColor, const std::string& Txt,
                                 int32_t PropertyTemplate) {
  // Unlike TextLabels, a bad number is ignored here without an exception; with a good one the
  // label is overwritten even if it is in use.
  if (Idx < 1 || Idx > 30) return;
  FillTextLabel(*FTextLabels[static_cast<size_t>(Idx - 1)], PosX, PosY, TxtColor, Txt, PropertyTemplate);
}

void TCustomRChart::HideAllTextLabels() {
  // The labels go invisible but keep their modes, so AddTextLabel will not reuse them. Restoring
  // the saved value, not false, keeps a caller's own suppression in force.
  const bool saved = FSuppressPaint;
  FSuppressPaint = true;
  for (auto& l : FTextLabels) l->SetVisible(false);
  SetSuppressPaint(saved);
}

void TCustomRChart::ClearAllTextLabels() {
  const bool saved = FSuppressPaint;
  FSuppressPaint = true;
  for (auto& l : FTextLabels) l->SetMode(tlOff);
  SetSuppressPaint(saved);
}

// ---- showing -----------------------------------------------------------------------------------

// The plot image through the chart image onto the control, so that the
// crosshairs never land in the plot image itself.
void TCustomRChart::ShowPlotImage() {
  if (FSuppressPaint || ComponentState().Contains(csLoading)) return;
  ChartBmp->Canvas().Draw(RcLRim, RcTRim, *GrafBmp);
  DrawFinish(0, 0, *ChartBmp, Canvas());
}

void TCustomRChart::ShowGraf() {
  if (Visible()) {
    FLastElemOnShow = FNumChartItems - 1;
    AdjustCanInfoOfSharedCharts();
    // Without FAutoRedraw the whole chart is painted; with it the plot image alone is rebuilt, and
    // the chart image with axes and caption is reused as it stands.
    if (!FAutoRedraw) {
      Paint();
    } else if (!FSuppressPaint && !ComponentState().Contains(csLoading)) {
      InitGraf(GrafBmp->Canvas(), 0, 0, GrafBmp->Width(), GrafBmp->Height());
      ConstructDataBmp(*GrafBmp, 0, 0, false, 0);
      ShowPlotImage();
    }
  }
  // The group, hidden or not (a copy: a repaint handler may change it).
  std::vector<TCustomRChart*> group;
  if (FUseDataOf) {
    group.push_back(FUseDataOf);
    group.insert(group.end(), FUseDataOf->FDataUsers.begin(), FUseDataOf->FDataUsers.end());
  }
  group.insert(group.end(), FDataUsers.begin(), FDataUsers.end());
  for (TCustomRChart* c : group) c->StyleChanged(c);
}

void TCustomRChart::ShowGrafNewOnly() {
  if (!Visible()) return;
  if (!FSuppressPaint && !ComponentState().Contains(csLoading)) {
    // There is no InitGraf first, so the picture is drawn over the old one. The last argument is
    // the grid switch of ConstructDataBmpCanvas, where a value other than 0 leaves the grid out.
    ConstructDataBmp(*GrafBmp, 0, 0, false, FLastElemOnShow);
    ShowPlotImage();
  }
  FLastElemOnShow = FNumChartItems - 1;
  AdjustCanInfoOfSharedCharts();
}

// ---- searching ---------------------------------------------------------------------------------

namespace {

// A zero TagMask, class 255 and tkEverything each switch their test off. With TagMask 0x0F, Tag
// 0x12 matches an item tagged 0x32, as both leave 2.
bool Matches(const TrcChartItem& it, int32_t Tag, uint32_t TagMask, int32_t ItemClass, TrcItem ItemKind) {
  const bool tag =
      TagMask == 0 || (static_cast<uint32_t>(it.Tag) & TagMask) == (static_cast<uint32_t>(Tag) & TagMask);
  const bool kind = ItemKind == TrcItem::tkEverything || it.ItemKind == ItemKind;
  const bool cls = ItemClass == 255 || it.ItemClass == ItemClass;
  return tag && kind && cls;
}

int32_t SearchItems(const std::vector<TrcChartItem>& List, int32_t Count, int32_t StartIx, int32_t Tag,
                    uint32_t TagMask, int32_t ItemClass, TrcItem ItemKind) {
  // A negative start finds nothing, and a start at or past Count skips the loop to the same -1. To
  // go on after a hit, call again with its index plus 1.
  if (StartIx < 0) return -1;
  for (int32_t i = StartIx; i < Count; ++i)
    if (Matches(List[static_cast<size_t>(i)], Tag, TagMask, ItemClass, ItemKind)) return i;
  return -1;
}

}  // namespace

int32_t TCustomRChart::SearchDataItem(int32_t StartIx, int32_t Tag, uint32_t TagMask, int32_t ItemClass,
                                      TrcItem ItemKind) const {
  int32_t found = -1;
  FData->Items.ForEach(StartIx, FNumChartItems, [&](int32_t i, const TrcChartItem& it) {
    if (Matches(it, Tag, TagMask, ItemClass, ItemKind)) found = i;
    // The result turns false once a match is stored, to end the walk at the first one; a later
    // match would otherwise overwrite found.
    return found < 0;
  });
  return found;
}

int32_t TCustomRChart::SearchAnnoItem(int32_t StartIx, int32_t Tag, uint32_t TagMask, int32_t ItemClass,
                                      TrcItem ItemKind) const {
  return SearchItems(FAnnoContainer, FNumAnnoItems, StartIx, Tag, TagMask, ItemClass, ItemKind);
}

uint32_t TCustomRChart::FindUsedLayers() const {
  // The layer sets of the data items are joined with OR; annotations are not looked at, and a
  // chart without data items gives 0.
  uint32_t s = 0;
  FData->Items.ForEach(0, FNumChartItems, [&](int32_t, const TrcChartItem& it) {
    s |= LayerSet(it.Layer);
    return true;
  });
  return s;
}

}  // namespace qel
