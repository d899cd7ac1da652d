// The chart's two item lists: access, long texts, counting, searches,
// marking, scaling, removal and extents; and the drawing primitives that
// append to them.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "qel/charts/Qel_rchart.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"

namespace qel {

using enum TrcItem;

namespace {

// The searches report this distance together with index -1 when no item qualifies, so callers
// always get a finite number to compare.
constexpr double kNoDist = 1.3407807929942596e154;  // sqrt of the largest double

// Makes a kind usable as an index into the per-kind counters. The cast checks nothing, so a kind
// that may lie outside the table has to be compared with kNumItemKinds first.
size_t K(TrcItem k) { return static_cast<size_t>(k); }

bool IsText(TrcItem k) { return k == tkText || k == tkTextOfs; }

// Kinds whose secondary point is a second point of the item.
bool HasSecondPoint(TrcItem k) {
  // Ellipses, arcs and error bars are left out because their x2 and y2 are lengths, and text
  // offsets and tkLineRelPixOrig because theirs are pixel distances. Scaling or extending them as
  // points would give wrong positions, so ScaleOne and LLCalcExtents rely on this list.
  return k == tkLine || k == tkRect || k == tkRectFrame || k == tk3DBar || k == tkArrow || k == tkDoubleArrow ||
         k == tkLineOffs;
}

// The special filter values are tested before the plain comparison, so tkNone matches nothing, not
// even an item whose own kind is tkNone.
bool KindMatches(TrcItem kind, TrcItem filter) {
  if (filter == tkNone) return false;
  if (filter == tkEverything) return true;
  if (filter == tkNotMoveTo) return kind != tkMoveTo;
  return kind == filter;
}

// Class 255 is the wildcard, which is why the marking methods refuse to give it to an item.
bool ClassMatches(uint8_t cls, uint8_t filter) { return filter == 255 || cls == filter; }

// One default item stays in the vector although the count is 0, so the vector's size says nothing
// about how many items are valid; loops must run to the count. With the room back at 0, the next
// Append enlarges the list.
void Empty(std::vector<TrcChartItem>& Items, int32_t& Count, int32_t& Alloc) {
  Items.assign(1, TrcChartItem{});
  Count = 0;
  Alloc = 0;
}

// Text of a text item: the long text when it names a slot, else the inline text.
std::string FullText(const TrcChartItem& It, const TLongTextArray& Texts) {
  // For text items LWid is not a line width but a slot number counted from 1: 3 reads Texts[2],
  // and 0 means that the inline text is complete.
  if (It.LWid >= 1 && It.LWid <= kLongTextSlots) return Texts[static_cast<size_t>(It.LWid - 1)];
  return std::string(It.InlineText());
}

// Stores Value into a text item: inline up to 15 bytes, else also into the
// item's slot or a new one.
void StoreText(TrcChartItem& It, std::string_view Value, TLongTextArray& Texts, int32_t& NumTexts, bool KeepSlot) {
  // The inline part is written in every case, so the start of the text survives even when no long
  // slot is left.
  It.SetInlineText(Value);
  if (Value.size() <= kItemTextLength) {
    It.LWid = 0;  // a slot it had stays used
    return;
  }
  // Rewriting the slot in place lets a text be edited any number of times without using up further
  // slots.
  if (KeepSlot && It.LWid >= 1 && It.LWid <= kLongTextSlots) {
    Texts[static_cast<size_t>(It.LWid - 1)] = std::string(Value);
    return;
  }
  It.LWid = 0;
  // Slots are handed out in rising order and are not returned when an item goes; ClearGraf and
  // ClearAnnotations reset the count. When all are taken, LWid stays 0 and the item shows only its
  // inline start.
  if (NumTexts < kLongTextSlots) {
    ++NumTexts;
    Texts[static_cast<size_t>(NumTexts - 1)] = std::string(Value);
    It.LWid = NumTexts;
  }
}

double Sqr(double v) { return v * v; }

}  // namespace

void TrcChartItem::SetInlineText(std::string_view Value) {
  const std::string_view head = Utf8Head(Value, kItemTextLength);
  // The whole array is zeroed first, otherwise the tail of a longer earlier text would remain
  // behind a shorter new one.
  std::fill(std::begin(Text), std::end(Text), '\0');
  std::copy(head.begin(), head.end(), Text);
}

// ---- element access ------------------------------------------------------------------

TrcChartItem TCustomRChart::DataContainer(int32_t idx) const {
  // Hands out a copy, so changes have to go back through SetDataContainer or SetItemParams. An
  // index outside the list yields a default item.
  return idx >= 0 && idx < FNumChartItems ? FData->Items.At(idx) : TrcChartItem{};
}

void TCustomRChart::SetDataContainer(int32_t idx, const TrcChartItem& Item) {
  if (idx < 0 || idx >= FNumChartItems) return;
  FData->Items.Mut(idx) = Item;
  AdjustCanInfoOfSharedCharts();
}

TrcChartItem TCustomRChart::AnnoContainer(int32_t idx) const {
  return idx >= 0 && idx < FNumAnnoItems ? FAnnoContainer[static_cast<size_t>(idx)] : TrcChartItem{};
}

void TCustomRChart::SetAnnoContainer(int32_t idx, const TrcChartItem& Item) {
  // Annotations are held by the chart itself and not in FData, so no AdjustCanInfoOfSharedCharts
  // call follows as it does for data items.
  if (idx >= 0 && idx < FNumAnnoItems) FAnnoContainer[static_cast<size_t>(idx)] = Item;
}

void TCustomRChart::SetItemParams(int32_t Item, const TrcChartItem& ItParams) {
  if (Item < 0 || Item >= FNumChartItems) return;
  // tkNone and tkEverything are filter values, not kinds of a stored item, and a kind beyond the
  // table would index past the end of FItemCount.
  if (ItParams.ItemKind == tkNone || ItParams.ItemKind == tkEverything || K(ItParams.ItemKind) >= kNumItemKinds) return;
  TrcChartItem& slot = FData->Items.Mut(Item);
  // The old kind is counted down before the slot is overwritten, since it can't be read
  // afterwards. When both kinds are equal, the two steps cancel out.
  --FItemCount[K(slot.ItemKind)];
  slot = ItParams;
  ++FItemCount[K(slot.ItemKind)];
  AdjustCanInfoOfSharedCharts();
}

std::string TCustomRChart::DataLongText(int32_t idx) const {
  if (idx < 0 || idx >= FNumChartItems) return {};
  const TrcChartItem it = FData->Items.At(idx);
  // The kind is checked because other items keep a line width in LWid, which FullText would take
  // for a slot number.
  return IsText(it.ItemKind) ? FullText(it, FData->LongTexts) : std::string();
}

void TCustomRChart::SetDataLongText(int32_t idx, std::string_view Value) {
  if (idx < 0 || idx >= FNumChartItems) return;
  // The kind is read before the item is opened for writing, so a call on a non-text item leaves
  // the list untouched.
  if (!IsText(FData->Items.At(idx).ItemKind)) return;
  StoreText(FData->Items.Mut(idx), Value, FData->LongTexts, FData->NumLongTexts, true);
  AdjustCanInfoOfSharedCharts();
}

std::string TCustomRChart::AnnoLongText(int32_t idx) const {
  if (idx < 0 || idx >= FNumAnnoItems) return {};
  const TrcChartItem& it = FAnnoContainer[static_cast<size_t>(idx)];
  return IsText(it.ItemKind) ? FullText(it, FLongTextsAnno) : std::string();
}

void TCustomRChart::SetAnnoLongText(int32_t idx, std::string_view Value) {
  if (idx < 0 || idx >= FNumAnnoItems) return;
  TrcChartItem& it = FAnnoContainer[static_cast<size_t>(idx)];
  if (IsText(it.ItemKind)) StoreText(it, Value, FLongTextsAnno, FNumLongTextsAnno, true);
}

TrcItem TCustomRChart::TypeOfFirstItem() const { return FNumChartItems > 0 ? FData->Items.At(0).ItemKind : tkNone; }

TrcItem TCustomRChart::TypeOfLastItem() const {
  return FNumChartItems > 0 ? FData->Items.At(FNumChartItems - 1).ItemKind : tkNone;
}

int32_t TCustomRChart::ItemCount(TrcItem Kind) const {
  // Only data items are counted here, as Append leaves FItemCount alone for annotations. Kinds
  // outside the table give 0.
  return K(Kind) < kNumItemKinds ? FItemCount[K(Kind)] : 0;
}

void TCustomRChart::SetAllocSize(int32_t Value) {
  // Values out of range are ignored and the old step stays. A step of 0 would let Append write an
  // annotation into a list that had not grown.
  if (Value >= 1 && Value <= 1000000) FAllocSize = Value;
}

// ---- counting ------------------------------------------------------------------------

int32_t TCustomRChart::CountAnnos(int32_t Tag, uint32_t TagMask, int32_t ItemClass, TrcItem ItemKind) const {
  int32_t n = 0;
  for (int32_t i = 0; i < FNumAnnoItems; ++i) {
    const TrcChartItem& it = FAnnoContainer[static_cast<size_t>(i)];
    // Only the bits set in the mask are compared, and a mask of 0 ignores the tag. With Tag 0x12
    // and mask 0x0F an item tagged 0x32 matches, since both leave 2.
    const bool tag = TagMask == 0 || (static_cast<uint32_t>(it.Tag) & TagMask) == (static_cast<uint32_t>(Tag) & TagMask);
    // The kind is compared directly and not through KindMatches, so tkEverything is the only
    // wildcard.
    const bool kind = ItemKind == tkEverything || it.ItemKind == ItemKind;
    const bool cls = ItemClass == 255 || it.ItemClass == ItemClass;
    // The three tests add up as 0 or 1, so an item counts only when it passes all of them.
    n += tag && kind && cls;
  }
  return n;
}

int32_t TCustomRChart::CountAnnoByClass(std::span<const uint8_t> ClList) const {
  // One pass builds a count for every possible class value, and the list is then answered by
  // lookup. A class named twice counts twice: three items of class 2 and the list {2, 2} give 6.
  std::array<int32_t, 256> perClass{};
  for (int32_t i = 0; i < FNumAnnoItems; ++i) ++perClass[FAnnoContainer[static_cast<size_t>(i)].ItemClass];
  int32_t n = 0;
  for (uint8_t c : ClList) n += perClass[c];
  return n;
}

// ---- searching -------------------------------------------------------------------------

int32_t TCustomRChart::FindNearestItemReal(double mx, double my, TrcItem ItemID, uint8_t ClassNumber,
                                           bool VisLayersOnly, double& Dist) const {
  // Distances are compared as squares in world units, with the root taken once at the end. Only
  // the item's main point x, y counts, so a line is found by its first end and not along its
  // length.
  int32_t best = -1;
  double bestD2 = DBL_MAX;
  auto wanted = [&](const TrcChartItem& it) {
    return KindMatches(it.ItemKind, ItemID) && ClassMatches(it.ItemClass, ClassNumber) &&
           (!VisLayersOnly || LayerVisible(it.Layer));
  };
  const TrcItemStore& store = FData->Items;
  // Both branches must apply the same tests in the same order, since the result may not depend on
  // how the store happens to hold the items.
  if (store.Runs().empty()) {
    // Records only: a plain loop keeps the best so far in registers.
    const TrcChartItem* items = store.Records().data();
    for (int32_t i = 0; i < FNumChartItems; ++i) {
      const TrcChartItem& it = items[i];
      if (!wanted(it)) continue;
      const double d2 = Sqr(it.x - mx) + Sqr(it.y - my);
      // A NaN distance has to be skipped: taken as the first hit it would stay the best, because
      // no later distance compares as smaller than NaN.
      if (std::isnan(d2)) continue;
      // The test on best accepts a first item even when its squared distance has overflowed to
      // infinity. The strict comparison leaves ties with the lower index.
      if (d2 < bestD2 || best < 0) {
        bestD2 = d2;
        best = i;
      }
    }
    Dist = best < 0 ? kNoDist : std::sqrt(bestD2);
    return best;
  }
  store.ForEach(
      0, FNumChartItems,
      [&](int32_t i, const TrcChartItem& it) {
        // The callback repeats the test that is also passed to ForEach, so the result does not
        // depend on how far ForEach filters by itself.
        if (!wanted(it)) return true;
        const double d2 = Sqr(it.x - mx) + Sqr(it.y - my);
        if (std::isnan(d2)) return true;
        if (d2 < bestD2 || best < 0) {
          bestD2 = d2;
          best = i;
        }
        return true;
      },
      wanted);
  Dist = best < 0 ? kNoDist : std::sqrt(bestD2);
  return best;
}

int32_t TCustomRChart::FindNearestItemReal(double mx, double my, TrcItem ItemID, uint8_t ClassNumber,
                                           double& Dist) const {
  return FindNearestItemReal(mx, my, ItemID, ClassNumber, false, Dist);
}

int32_t TCustomRChart::FindNearestItemScreen(double mx, double my, TrcItem ItemID, uint8_t ClassNumber,
                                             bool VisLayersOnly, double& Dist) const {
  int32_t px, py;
  // mx and my are world coordinates. They are turned into pixels with the active layer's scales,
  // so that the distances below are pixel distances.
  R2M(FActiveLayer, mx, my, px, py);
  int32_t best = -1;
  double bestD2 = DBL_MAX;
  auto wanted = [&](const TrcChartItem& it) {
    return KindMatches(it.ItemKind, ItemID) && ClassMatches(it.ItemClass, ClassNumber) &&
           (!VisLayersOnly || LayerVisible(it.Layer));
  };
  FData->Items.ForEach(
      0, FNumChartItems,
      [&](int32_t i, const TrcChartItem& it) {
        if (!wanted(it)) return true;
        int32_t ix, iy;
        R2M(FActiveLayer, it.x, it.y, ix, iy);
        // Converting to double before subtracting keeps two far apart pixel positions from
        // overflowing the integer range.
        const double d2 = Sqr(double(ix) - px) + Sqr(double(iy) - py);
        if (d2 < bestD2 || best < 0) {
          bestD2 = d2;
          best = i;
        }
        return true;
      },
      wanted);
  Dist = best < 0 ? kNoDist : std::sqrt(bestD2);
  return best;
}

int32_t TCustomRChart::FindNearestItemScreen(double mx, double my, TrcItem ItemID, uint8_t ClassNumber,
                                             double& Dist) const {
  return FindNearestItemScreen(mx, my, ItemID, ClassNumber, false, Dist);
}

int32_t TCustomRChart::FindNearestItemAlongAxis(double pos, TAxis Axis, TrcItem ItemID, uint8_t ClassNumber,
                                                bool VisLayersOnly, double& dist) const {
  // Set before the first return, so the z axis and a search without a hit both report kNoDist with
  // index -1.
  dist = kNoDist;
  if (Axis == atZAxis) return -1;
  int32_t px, py;
  // The position is passed for both coordinates because the axis is known only to the next line,
  // which picks px or py and drops the other.
  R2M(FActiveLayer, pos, pos, px, py);
  const double target = Axis == atXAxis ? px : py;
  int32_t best = -1;
  double bestD = DBL_MAX;
  FData->Items.ForEach(0, FNumChartItems, [&](int32_t i, const TrcChartItem& it) {
    if (!KindMatches(it.ItemKind, ItemID) || !ClassMatches(it.ItemClass, ClassNumber)) return true;
    if (VisLayersOnly && !LayerVisible(it.Layer)) return true;
    int32_t ix, iy;
    R2M(FActiveLayer, it.x, it.y, ix, iy);
    // Only the distance along the chosen axis counts; an item far off in the other direction can
    // still be the nearest.
    const double d = std::fabs((Axis == atXAxis ? ix : iy) - target);
    if (d < bestD || best < 0) {
      bestD = d;
      best = i;
    }
    return true;
  });
  if (best >= 0) dist = bestD;
  return best;
}

int32_t TCustomRChart::FindNearestItemAlongAxis(double pos, TAxis Axis, TrcItem ItemID, uint8_t ClassNumber,
                                                double& dist) const {
  return FindNearestItemAlongAxis(pos, Axis, ItemID, ClassNumber, false, dist);
}

void TCustomRChart::MarkAllItems(TrcItem ItemID, uint8_t ClassNumber) {
  // Class 255 can't be assigned because the searches read it as a wildcard, and items marked with
  // it could not be selected on their own.
  if (ClassNumber == 255 || ItemID == tkNone) return;
  // Flat gives the items as single records in list order, which is needed here because any one of
  // them may change its class independently.
  auto& items = FData->Items.Flat();
  for (int32_t i = 0; i < FNumChartItems; ++i) {
    TrcChartItem& it = items[static_cast<size_t>(i)];
    if (KindMatches(it.ItemKind, ItemID)) it.ItemClass = ClassNumber;
  }
  AdjustCanInfoOfSharedCharts();
}

int32_t TCustomRChart::MarkItemsInWindow(double xLo, double YLo, double XHi, double YHi, TrcItem ItemID,
                                         uint8_t ClassNumber) {
  if (ClassNumber == 255 || ItemID == tkNone) return 0;
  // The corners may come in any order: xLo 5 with XHi 2 selects the range 2 to 5.
  if (xLo > XHi) std::swap(xLo, XHi);
  if (YLo > YHi) std::swap(YLo, YHi);
  int32_t n = 0;
  auto& items = FData->Items.Flat();
  for (int32_t i = 0; i < FNumChartItems; ++i) {
    TrcChartItem& it = items[static_cast<size_t>(i)];
    if (!KindMatches(it.ItemKind, ItemID)) continue;
    // The borders belong to the window. Only the main point is tested, so a line that merely ends
    // inside is not marked.
    if (it.x >= xLo && it.x <= XHi && it.y >= YLo && it.y <= YHi) {
      it.ItemClass = ClassNumber;
      ++n;
    }
  }
  // Without a hit nothing has changed, so the other charts need no update.
  if (n > 0) AdjustCanInfoOfSharedCharts();
  return n;
}

void TCustomRChart::ConvertToScreenCoords(const TrcChartItem& Item, int32_t& x1, int32_t& y1, int32_t& x2,
                                          int32_t& y2) const {
  // The mode decides for each of the four coordinates whether it is a world value or a pixel
  // distance from the left or top rim. The two mixed axis modes apply to both points, the Main and
  // Sec modes to one point each.
  const TCoordMode m = Item.CoordMode;
  const bool mainXScreen = m == cmAllScreen || m == cmScreenMainWorldSec || m == cmXScreenYWorld;
  const bool mainYScreen = m == cmAllScreen || m == cmScreenMainWorldSec || m == cmXWorldYScreen;
  const bool secXScreen = m == cmAllScreen || m == cmWorldMainScreenSec || m == cmXScreenYWorld;
  const bool secYScreen = m == cmAllScreen || m == cmWorldMainScreenSec || m == cmXWorldYScreen;
  int32_t wx, wy;
  R2M(Item.Layer, Item.x, Item.y, wx, wy);
  // With cmWorldMainScreenSec the first point goes through R2M, while x2 = 40 and a left rim of 10
  // give pixel 50. R2M computes both coordinates in any case, and the one not wanted is dropped.
  x1 = mainXScreen ? Round<int32_t>(RcLRim + Item.x) : wx;
  y1 = mainYScreen ? Round<int32_t>(RcTRim + Item.y) : wy;
  R2M(Item.Layer, Item.x2, Item.y2, wx, wy);
  x2 = secXScreen ? Round<int32_t>(RcLRim + Item.x2) : wx;
  y2 = secYScreen ? Round<int32_t>(RcTRim + Item.y2) : wy;
}

int32_t TCustomRChart::CalcTextExtents(std::string_view Text, TCanvas& Canvas, int32_t& Width, int32_t& Height,
                                       int32_t& LineHeight) {
  // The count starts at 1, so an empty text still has one line, and a line feed at the end adds an
  // empty one: "a\nb\n" gives 3.
  int32_t lines = 1;
  Width = 0;
  size_t start = 0;
  for (;;) {
    const size_t lf = Text.find('\n', start);
    const std::string_view line = Text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    Width = std::max(Width, Canvas.TextWidth(line));
    if (lf == std::string_view::npos) break;
    ++lines;
    start = lf + 1;
  }
  if (Width == 0) Width = Canvas.TextWidth(Text);
  // One pixel of spacing is added per line: a text height of 12 gives a line height of 13, and two
  // lines a height of 26.
  LineHeight = Canvas.TextHeight(Text) + 1;
  Height = LineHeight * lines;
  return lines;
}

int32_t TCustomRChart::FindNearestAnnoElem(double mx, double my, TrcItem ItemID, uint8_t ClassNumber,
                                           bool VisLayersOnly, double& Dist) {
  int32_t Px, Py;
  // The point is converted once, and the pixel position is then compared with each annotation's
  // shape rather than just its main point. The smallest measure m wins, and on a tie the
  // annotation earlier in the list.
  R2M(FActiveLayer, mx, my, Px, Py);
  const TPointDouble P{double(Px), double(Py)};
  auto segD2 = [&](double ax, double ay, double bx, double by) {
    return Sqr(DistanceToSegment(P, TPointDouble{ax, ay}, TPointDouble{bx, by}));
  };
  // Pixel sums are formed in 64 bits and kept within +-2^30, so that no far
  // item or offset overflows.
  auto lim = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(int64_t{1} << 30), int64_t{1} << 30)); };
  auto rectD2 = [&](int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    const TRect r(lim(std::min(ax, bx)), lim(std::min(ay, by)), lim(std::max(ax, bx)), lim(std::max(ay, by)));
    return Sqr(double(DistFromRect(TPoint{Px, Py}, r)));
  };
  int32_t best = -1;
  double bestM = DBL_MAX;
  for (int32_t i = 0; i < FNumAnnoItems; ++i) {
    const TrcChartItem& it = FAnnoContainer[static_cast<size_t>(i)];
    // For tkNotMoveTo the relative pixel moves are left out too, which KindMatches alone would let
    // through.
    if (ItemID == tkNotMoveTo ? (it.ItemKind == tkMoveTo || it.ItemKind == tkMoveRelPix)
                              : !KindMatches(it.ItemKind, ItemID))
      continue;
    if (!ClassMatches(it.ItemClass, ClassNumber)) continue;
    if (VisLayersOnly && !LayerVisible(it.Layer)) continue;
    int32_t ax, ay, bx, by;
    ConvertToScreenCoords(it, ax, ay, bx, by);
    double m;
    switch (it.ItemKind) {
      case tkMarkAt:
      case tkLineto:
        // A tkLineto item stores only its end; where the line starts depends on the item before
        // it, so just the end point is measured.
        m = Sqr(double(Px) - ax) + Sqr(double(Py) - ay);
        break;
      case tkLine:
      case tkArrow:
      case tkDoubleArrow:
        m = segD2(ax, ay, bx, by);
        break;
      case tkLineOffs:
        // The pixel offsets in Param1 and Param2 shift both ends alike, as LineOffset stored them.
        m = segD2(double(ax) + it.Param1, double(ay) + it.Param2, double(bx) + it.Param1, double(by) + it.Param2);
        break;
      case tkLineRelPixOrig:
        // For this kind x2 and y2 are pixel steps from the first point, so bx and by, which were
        // converted as a position, must not be used.
        m = segD2(ax, ay, ax + std::nearbyint(it.x2), ay + std::nearbyint(it.y2));
        break;
      case tkRect:
      case tkRectFrame:
        m = rectD2(ax, ay, bx, by);
        break;
      case tk3DBar: {
        const double p1 = it.Param1 * std::numbers::pi / 180;
        // The rear face is the front face moved by the depth along the angle, with y negated
        // because pixel rows count downwards. Angle 45 and depth 10 give a shift of 7 and -7.
        const int64_t ox = Round<int32_t>(std::cos(p1) * it.Param2), oy = -Round<int32_t>(std::sin(p1) * it.Param2);
        // The nearer of the two faces counts, so a point on the rear face is a hit as well.
        m = std::min(rectD2(ax, ay, bx, by), rectD2(ax + ox, ay + oy, bx + ox, by + oy));
        break;
      }
      case tkRectRelPix:
        // Param1 and Param2 are the half sizes in pixels around the centre. They are widened to 64
        // bits before adding, so that rectD2 can limit the sums.
        m = rectD2(int64_t{ax} - it.Param1, int64_t{ay} - it.Param2, int64_t{ax} + it.Param1, int64_t{ay} + it.Param2);
        break;
      case tkText:
      case tkTextOfs: {
        // Only tkTextOfs carries a pixel offset in x2 and y2, and it moves the anchor before the
        // text box is built.
        if (it.ItemKind == tkTextOfs) {
          ax = lim(int64_t{ax} + Round<int32_t>(it.x2));
          ay = lim(int64_t{ay} + Round<int32_t>(it.y2));
        }
        std::string text = FullText(it, FLongTextsAnno);
        // The handler runs before the measuring, so a text it changes is measured in its changed
        // form.
        if (OnBeforeRenderText) OnBeforeRenderText(this, text, i, true);
        int32_t w, h, lh;
        CalcTextExtents(text, GrafBmp->Canvas(), w, h, lh);
        int64_t left = ax;
        // The anchor's x is the left, right or middle of the box. With x = 200 and a width of 80,
        // right alignment spans 120 to 200 and centring 160 to 240.
        if (it.Param3 == taRightJustify) left -= w;
        if (it.Param3 == taCenter) left -= w / 2;
        // The anchor lies at half the height of the first line, and further lines extend downwards
        // from there.
        const int64_t top = int64_t{ay} - lh / 2;
        m = rectD2(left, top, left + w, top + h);
        break;
      }
      case tkEllipse: {
        const double a = std::max(std::fabs(it.x2), std::fabs(it.y2)), b = std::min(std::fabs(it.x2), std::fabs(it.y2));
        const double c = std::sqrt(a * a - b * b);
        const bool alongX = std::fabs(it.x2) >= std::fabs(it.y2);
        const double f1x = it.x - (alongX ? c : 0), f1y = it.y - (alongX ? 0 : c);
        const double f2x = it.x + (alongX ? c : 0), f2y = it.y + (alongX ? 0 : c);
        const double d = std::hypot(mx - f1x, my - f1y) + std::hypot(mx - f2x, my - f2y) - 2 * a;
        m = std::max(d, 0.0);
        break;
      }
      case tkArc: {
        const double ang = std::atan2(my - it.y, mx - it.x);
        // Arc stores its angles as radians times 1e8, so 157079633 stands for about a quarter
        // turn. Seen from the centre, a point outside these angles drops the arc from the search,
        // however near it is.
        if (!(ang > it.Param1 / 1e8 && ang < it.Param2 / 1e8)) continue;
        int32_t zx, zy, sx, sy;
        // R2M maps positions and not lengths, so the pixel half axes are the gaps between the
        // mapped origin and the mapped lengths.
        R2M(it.Layer, 0, 0, zx, zy);
        R2M(it.Layer, it.x2, it.y2, sx, sy);
        TPointDouble q;
        m = Sqr(DistFromEllipse(P, ax, ay, std::fabs(double(sx) - zx), std::fabs(double(sy) - zy), q));
        break;
      }
      case tkMarkEBar: {
        int32_t e1x, e1y, e2x, e2y;
        // Param1 is 0 for a bar along y. x2 reaches towards lower values and y2 towards higher
        // ones, and a negative length counts like a positive one.
        if (it.Param1 == 0) {
          R2M(it.Layer, it.x, it.y - std::fabs(it.x2), e1x, e1y);
          R2M(it.Layer, it.x, it.y + std::fabs(it.y2), e2x, e2y);
        } else {
          R2M(it.Layer, it.x - std::fabs(it.x2), it.y, e1x, e1y);
          R2M(it.Layer, it.x + std::fabs(it.y2), it.y, e2x, e2y);
        }
        m = segD2(e1x, e1y, e2x, e2y);
        break;
      }
      case tkCursorVert:
        // A cursor line has no ends, so only the distance across it matters.
        m = Sqr(double(Px) - ax);
        break;
      case tkCursorHoriz:
        m = Sqr(double(Py) - ay);
        break;
      default:
        // Kinds without a shape of their own to measure are passed over even when the caller asks
        // for them by name, among them the moves and tkLineRelPix.
        continue;
    }
    if (std::isnan(m)) continue;
    if (m < bestM || best < 0) {
      bestM = m;
      best = i;
    }
  }
  Dist = best < 0 ? kNoDist : std::sqrt(bestM);
  return best;
}

// ---- changing and removing ---------------------------------------------------------------

namespace {

void ScaleOne(TrcChartItem& it, double kx, double dx, double ky, double dy) {
  // Positions follow k * v + d on each axis. What happens to x2 and y2 depends on the kind,
  // because they may be a point, lengths or pixel offsets; kinds not named below keep them.
  it.x = kx * it.x + dx;
  it.y = ky * it.y + dy;
  if (HasSecondPoint(it.ItemKind)) {
    it.x2 = kx * it.x2 + dx;
    it.y2 = ky * it.y2 + dy;
  } else if (it.ItemKind == tkEllipse || it.ItemKind == tkArc) {
    // Half axes are lengths, so they take the factor but not the shift. A mirrored axis makes them
    // negative, which the extents and the search allow for.
    it.x2 *= kx;
    it.y2 *= ky;
  } else if (it.ItemKind == tkMarkEBar) {
    // The bar's lengths are world lengths along its axis: lower and upper
    // extents change places when the axis is mirrored.
    const double k = it.Param1 == 0 ? ky : kx;
    // Lower 1 and upper 3 with a factor of -2 first become 2 and 6, then change places to lower 6
    // and upper 2.
    it.x2 = std::fabs(it.x2) * std::fabs(k);
    it.y2 = std::fabs(it.y2) * std::fabs(k);
    if (k < 0) std::swap(it.x2, it.y2);
  }
}

}  // namespace

void TCustomRChart::ScaleItem(int32_t Item, double kx, double dx, double ky, double dy) {
  if (Item < 0 || Item >= FNumChartItems) return;
  ScaleOne(FData->Items.Mut(Item), kx, dx, ky, dy);
  AdjustCanInfoOfSharedCharts();
}

void TCustomRChart::ScaleAllItems(double kx, double dx, double ky, double dy) {
  auto& items = FData->Items.Flat();
  for (int32_t i = 0; i < FNumChartItems; ++i) ScaleOne(items[static_cast<size_t>(i)], kx, dx, ky, dy);
  AdjustCanInfoOfSharedCharts();
}

void TCustomRChart::ScaleSelectedItems(double kx, double dx, double ky, double dy, uint8_t ClassNumber) {
  auto& items = FData->Items.Flat();
  for (int32_t i = 0; i < FNumChartItems; ++i) {
    TrcChartItem& it = items[static_cast<size_t>(i)];
    // The class is compared exactly here, so 255 does not select everything as it does in
    // NewColorOfClassItems.
    if (it.ItemClass == ClassNumber) ScaleOne(it, kx, dx, ky, dy);
  }
  AdjustCanInfoOfSharedCharts();
}

void TCustomRChart::NewColorOfClassItems(TColor Newcol, uint8_t ClassNumber) {
  auto& items = FData->Items.Flat();
  for (int32_t i = 0; i < FNumChartItems; ++i) {
    TrcChartItem& it = items[static_cast<size_t>(i)];
    if (ClassMatches(it.ItemClass, ClassNumber)) it.Color = Newcol;
  }
  AdjustCanInfoOfSharedCharts();
}

// The long texts and their count stay as they are; ClearGraf resets those as well. The shared
// charts are not told either, so a caller has to do that afterwards.
void TCustomRChart::EmptyDataList() {
  FData->Items.Clear();
  FNumChartItems = 0;
  FData->NumAlloc = 0;
  FItemCount.fill(0);
}

void TCustomRChart::EmptyAnnoList() { Empty(FAnnoContainer, FNumAnnoItems, FNumAllocAnno); }

namespace {

// Closes the gaps in one pass: kept items move down to the next free place, so their order is
// preserved. Of A, B, C with B removed, C moves to index 1 and the result is 1. Count is updated
// by reference, and the kind counters follow the removed items.
template <class List, class Pred>
int32_t RemoveIf(List& Items, int32_t& Count, std::array<int32_t, kNumItemKinds>& Counts,
                 Pred pred) {
  int32_t kept = 0;
  for (int32_t i = 0; i < Count; ++i) {
    const TrcChartItem& it = Items[static_cast<size_t>(i)];
    if (pred(it)) {
      if (K(it.ItemKind) < kNumItemKinds) --Counts[K(it.ItemKind)];
      continue;
    }
    // Until the first removal source and target are the same place, and the copy is skipped.
    if (kept != i) Items[static_cast<size_t>(kept)] = it;
    ++kept;
  }
  const int32_t removed = Count - kept;
  Count = kept;
  // After this the vector's size equals the count, and indexes beyond it are no longer valid.
  Items.resize(static_cast<size_t>(kept));
  return removed;
}

}  // namespace

int32_t TCustomRChart::RemoveItemsByClass(uint8_t ClassNumber) {
  const int32_t n =
      RemoveIf(FData->Items.Flat(), FNumChartItems, FItemCount, [&](const TrcChartItem& it) { return it.ItemClass == ClassNumber; });
  AdjustCanInfoOfSharedCharts();
  return n;
}

int32_t TCustomRChart::RemoveItemsByLayer(int32_t Layer) {
  const int32_t n =
      RemoveIf(FData->Items.Flat(), FNumChartItems, FItemCount, [&](const TrcChartItem& it) { return it.Layer == Layer; });
  AdjustCanInfoOfSharedCharts();
  return n;
}

void TCustomRChart::RemoveItem(int32_t Index) {
  if (Index < 0 || Index >= FNumChartItems) return;
  // Removing the last remaining item goes through EmptyDataList, which also resets the room and
  // all kind counters.
  if (FNumChartItems == 1) {
    EmptyDataList();
  } else {
    // The kind has to be read before the item is gone, as its counter must go down with it.
    const TrcItem k = FData->Items.At(Index).ItemKind;
    if (K(k) < kNumItemKinds) --FItemCount[K(k)];
    if (Index == FNumChartItems - 1) {
      FData->Items.Truncate(Index);  // the end of a run stays a run
    } else {
      auto& items = FData->Items.Flat();
      // All later items move down by one index, so indexes held by a caller beyond this point no
      // longer fit.
      items.erase(items.begin() + Index);
    }
    --FNumChartItems;
  }
  // Needed for both branches, since EmptyDataList does not make this call itself.
  AdjustCanInfoOfSharedCharts();
}

void TCustomRChart::RemoveLastItem() {
  if (FNumChartItems > 0) RemoveItem(FNumChartItems - 1);
}

void TCustomRChart::RemoveAnnoItem(int32_t Index) {
  if (Index < 0 || Index >= FNumAnnoItems) return;
  if (FNumAnnoItems == 1) {
    EmptyAnnoList();
    return;
  }
  // Only the valid part up to the count is moved. The vector keeps its size, and the stale item
  // left behind the new count is overwritten by the next Append.
  std::copy(FAnnoContainer.begin() + Index + 1, FAnnoContainer.begin() + FNumAnnoItems, FAnnoContainer.begin() + Index);
  --FNumAnnoItems;
}

void TCustomRChart::ClearGraf() {
  // The bitmap is sized first, because InitGraf is given its canvas, width and height.
  SizeBitmaps();
  InitGraf(GrafBmp->Canvas(), 0, 0, GrafBmp->Width(), GrafBmp->Height());
  EmptyDataList();
  // The slots are emptied together with the items, as no item is left whose LWid could refer to
  // them.
  FData->LongTexts.fill(std::string());
  FData->NumLongTexts = 0;
  FNumMTrace = 0;
  FLastElemOnShow = 0;
  AdjustCanInfoOfSharedCharts();
}

void TCustomRChart::ClearAnnotations() {
  EmptyAnnoList();
  FLongTextsAnno.fill(std::string());
  FNumLongTextsAnno = 0;
  // The lists are already empty at this point, so the repaint shows the chart without annotations.
  Paint();
}

// ---- extents --------------------------------------------------------------------------

void TCustomRChart::LLCalcExtents(int32_t Layer, double Margin, double MinRange, double& MinX, double& MinY,
                                  double& MaxX, double& MaxY) const {
  // The limits start inverted, so the first point sets both ends, and they stay inverted when no
  // point arrives.
  MinX = MinY = DBL_MAX;
  MaxX = MaxY = -DBL_MAX;
  bool found = false;
  auto widen = [&](double x, double y) {
    // The running limit has to be the first argument: std::min and std::max then keep it when the
    // new value is NaN.
    MinX = std::min(MinX, x);
    MaxX = std::max(MaxX, x);
    MinY = std::min(MinY, y);
    MaxY = std::max(MaxY, y);
  };
  FData->Items.ForEach(0, FNumChartItems, [&](int32_t, const TrcChartItem& it) {
    if (it.Layer != Layer) return true;
    found = true;
    // These two kinds hold pixel steps in x and y, which would distort the world extents.
    if (it.ItemKind == tkMoveRelPix || it.ItemKind == tkLineRelPix) return true;
    widen(it.x, it.y);
    if (HasSecondPoint(it.ItemKind)) {
      widen(it.x2, it.y2);
    } else if (it.ItemKind == tkEllipse || it.ItemKind == tkArc) {
      // The two opposite corners of the surrounding box are enough, and negative half axes give
      // the same box. An arc counts with its full ellipse, not just the visible part.
      widen(it.x - it.x2, it.y - it.y2);
      widen(it.x + it.x2, it.y + it.y2);
    } else if (it.ItemKind == tkMarkEBar) {
      // x2 reaches towards lower values, y2 towards higher ones.
      if (it.Param1 != 0) {
        widen(it.x - std::fabs(it.x2), it.y);
        widen(it.x + std::fabs(it.y2), it.y);
      } else {
        widen(it.x, it.y - std::fabs(it.x2));
        widen(it.x, it.y + std::fabs(it.y2));
      }
    }
    return true;
  });
  // The second test catches a layer that holds only relative pixel items: found is set, but no
  // point has widened the limits.
  if (!found || MinX > MaxX) {
    MinX = MinY = MaxX = MaxY = 0;
    return;
  }
  const double m = Margin / 100;
  auto applyMargin = [&](double& lo, double& hi, bool log) {
    if (log) {
      if (!(hi > 0)) return;  // no logarithm of a non-positive end
      // On a logarithmic axis the margin is a share of the logarithmic span. For 1 to 100 and 10
      // percent, L is 4.605 and both ends move by the factor 1.585, giving about 0.631 to 158.5.
      const double L = lo > 0 ? std::log(hi / lo) : std::log(hi);
      hi *= std::exp(m * L);
      lo *= std::exp(-m * L);
    } else {
      // On a linear axis the range 0 to 50 with 10 percent becomes -5 to 55.
      const double d = m * (hi - lo);
      lo -= d;
      hi += d;
    }
  };
  applyMargin(MinX, MaxX, AxisX(Layer).Logarithmic());
  applyMargin(MinY, MaxY, AxisY(Layer).Logarithmic());
  auto applyMinSpan = [&](double& lo, double& hi) {
    // MinRange is a percentage of the middle value. A single point at 50 with MinRange 10 gives t
    // = 5 and the range 45 to 55.
    const double t = MinRange * (hi + lo) / 2 / 100;
    if (std::fabs(hi - lo) < t) {
      lo -= t;
      hi += t;
    }
  };
  // This follows the margin step, because a margin taken from a span of zero adds nothing on its
  // own.
  applyMinSpan(MinX, MaxX);
  applyMinSpan(MinY, MaxY);
}

void TCustomRChart::LLCalcMinMax(int32_t Layer, double RangeLoX, double RangeLoY, double RangeHiX, double RangeHiY,
                                 double& MinX, double& MinY, double& MaxX, double& MaxY) const {
  // When no point lies within the range, the results stay inverted, with each minimum above its
  // maximum; callers can tell an empty result by that.
  MinX = MinY = DBL_MAX;
  MaxX = MaxY = -DBL_MAX;
  auto count = [&](double x, double y) {
    // Both coordinates must lie strictly inside, so points on a limit do not count, and neither do
    // points with a NaN coordinate.
    if (RangeLoX < x && x < RangeHiX && RangeLoY < y && y < RangeHiY) {
      MinX = std::min(MinX, x);
      MaxX = std::max(MaxX, x);
      MinY = std::min(MinY, y);
      MaxY = std::max(MaxY, y);
    }
  };
  FData->Items.ForEach(0, FNumChartItems, [&](int32_t, const TrcChartItem& it) {
    // Layer 0 stands for all layers here, unlike in LLCalcExtents, which compares the number as it
    // is.
    if (Layer != 0 && it.Layer != Layer) return true;
    if (it.ItemKind == tkMoveRelPix || it.ItemKind == tkLineRelPix) return true;
    count(it.x, it.y);
    // The second point is tested on its own, so a line may contribute just one of its ends.
    // Lengths of ellipses and error bars are not considered.
    if (HasSecondPoint(it.ItemKind)) count(it.x2, it.y2);
    return true;
  });
}

// ---- the drawing primitives -----------------------------------------------------------------

namespace {

// Compilation stops when the item's size changes, so a new field has to fit into the 96 bytes or
// this line must be adapted with it.
static_assert(sizeof(TrcChartItem) == 96);

// Resizes a list in whole allocation steps.  A list that outgrows its
// storage moves to a new one of twice the size, given huge pages before its
// first write: long lines of DrawTo land on fresh memory, and its page
// faults, not the copying, cost most of the appends.
void GrowItems(std::vector<TrcChartItem>& Items, size_t Size) {
  // At 96 bytes per item, 4 MiB come to 43690 items; shorter lists grow by a plain resize.
  constexpr size_t kHugeItems = (size_t{4} << 20) / sizeof(TrcChartItem);
  if (Size <= Items.capacity() || Size < kHugeItems) {
    Items.resize(Size);
    return;
  }
  std::vector<TrcChartItem> grown;
  // Append asks for just one more step each time. Doubling the storage keeps the number of full
  // copies small when a list grows long.
  grown.reserve(std::max(Size, 2 * Items.capacity()));
  // Has to stand between reserve and assign: the memory exists by then but has not been written
  // yet.
  AdviseHugePages(grown.data(), grown.capacity() * sizeof(TrcChartItem));
  grown.assign(Items.begin(), Items.end());
  grown.resize(Size);
  // The items now live at new addresses, so references obtained from an earlier Append are no
  // longer valid.
  Items.swap(grown);
}

}  // namespace

// Collects the chart's current drawing settings into one item, so later changes of colour, pen or
// layer do not affect what was drawn before.
inline TrcChartItem TCustomRChart::NewItem(TrcItem Kind, TCoordMode AnnoCoordMode, double x, double y, double x2,
                                   double y2) const {
  TrcChartItem it;
  it.ItemKind = Kind;
  it.Layer = FActiveLayer;
  it.ItemClass = RcClassDefault;
  it.x = x;
  it.y = y;
  it.x2 = x2;
  it.y2 = y2;
  it.Color = RcDataCol;
  it.PenStyle = RcPenStyle;
  it.Tag = FDataTag;
  // Text items and frames replace this value afterwards, since they use the field differently.
  it.LWid = RcLineWid;
  // Data items are always in world coordinates. The integer overloads therefore give pixel
  // positions only in annotation mode; otherwise their numbers are taken as world values.
  it.CoordMode = FAnnoMode ? AnnoCoordMode : cmAllWorld;
  return it;
}

// The data list counts its room in whole allocation steps, as the lists
// always did, though its store grows by itself.
inline void TCustomRChart::CountDataItem(TrcItem Kind) {
  // The room is compared before the new item is counted. With a step of 1000, the item after the
  // first 1000 raises it to 2000.
  if (FNumChartItems >= FData->NumAlloc) FData->NumAlloc += FAllocSize;
  ++FNumChartItems;
  ++FItemCount[K(Kind)];
  AdjustCanInfoOfSharedCharts();
}

// Adds an item to the list chosen by FAnnoMode and returns its slot, so that callers can fill in
// the fields special to the kind. They must do so before the next append, which may move the list.
TrcChartItem& TCustomRChart::Append(TrcItem Kind, TCoordMode AnnoCoordMode, double x, double y, double x2,
                                    double y2) {
  const TrcChartItem it = NewItem(Kind, AnnoCoordMode, x, y, x2, y2);
  if (!FAnnoMode) {
    // Cuts the store to the counted items first, so the new item's index is the old count.
    FData->Items.Truncate(FNumChartItems);
    // PushRecord is used because the caller still writes into the returned record.
    TrcChartItem& slot = FData->Items.PushRecord(it);
    CountDataItem(Kind);
    return slot;
  }
  if (FNumAnnoItems >= FNumAllocAnno) {
    FNumAllocAnno += FAllocSize;
    GrowItems(FAnnoContainer, static_cast<size_t>(FNumAllocAnno));
  }
  TrcChartItem& slot = FAnnoContainer[static_cast<size_t>(FNumAnnoItems++)];
  // The whole item is assigned, which leaves nothing of an earlier annotation that used this
  // place.
  slot = it;
  return slot;
}

// In this and the following overloads the argument types choose the mode: double for world
// coordinates, int32_t for screen ones.
void TCustomRChart::MarkAt(double x, double y, uint8_t mk) { Append(tkMarkAt, cmAllWorld, x, y, 0, 0).Param3 = mk; }
void TCustomRChart::MarkAt(int32_t x, int32_t y, uint8_t mk) { Append(tkMarkAt, cmAllScreen, x, y, 0, 0).Param3 = mk; }

void TCustomRChart::MarkErrorBar(double x, double y, double dlower, double dupper, TOrientation Dir, uint8_t mk) {
  // The lower length goes to x2 and the upper one to y2, the order on which scaling, extents and
  // search rely.
  TrcChartItem& it = Append(tkMarkEBar, cmAllWorld, x, y, dlower, dupper);
  it.Param1 = Dir;
  it.Param3 = mk;
}

void TCustomRChart::TextIntern(double x, double y, int32_t size, std::string_view txt, int32_t dx, int32_t dy,
                               TAlignment Alignment, TCoordMode CoordMode) {
  const bool anno = FAnnoMode;
  // The offset decides the kind, so readers need to look at x2 and y2 only for tkTextOfs.
  TrcChartItem& it = Append(dx == 0 && dy == 0 ? tkText : tkTextOfs, CoordMode, x, y, dx, dy);
  it.FillColor = RcFillCol;
  it.Param1 = size;
  it.Param2 = FTextBkStyle == tbSolid ? 1 : 0;
  it.Param3 = Alignment;
  // NewItem has put the pen width here, which would pass for a slot number in a text item.
  it.LWid = 0;
  // Each list has its own pool of long texts, and the slot must come from the pool of the list
  // that received the item. A new item owns no slot yet, hence KeepSlot is false.
  if (anno)
    StoreText(it, txt, FLongTextsAnno, FNumLongTextsAnno, false);
  else
    StoreText(it, txt, FData->LongTexts, FData->NumLongTexts, false);
}

void TCustomRChart::Text(double x, double y, int32_t size, std::string_view txt) {
  TextIntern(x, y, size, txt, 0, 0, FTextAlignment, cmAllWorld);
}
void TCustomRChart::Text(int32_t x, int32_t y, int32_t size, std::string_view txt) {
  TextIntern(x, y, size, txt, 0, 0, FTextAlignment, cmAllScreen);
}
void TCustomRChart::Text(int32_t x, double y, int32_t size, std::string_view txt) {
  TextIntern(x, y, size, txt, 0, 0, FTextAlignment, cmXScreenYWorld);
}
void TCustomRChart::Text(double x, int32_t y, int32_t size, std::string_view txt) {
  TextIntern(x, y, size, txt, 0, 0, FTextAlignment, cmXWorldYScreen);
}
void TCustomRChart::Text(double x, double y, int32_t size, std::string_view txt, int32_t dx, int32_t dy,
                         TAlignment Alignment) {
  TextIntern(x, y, size, txt, dx, dy, Alignment, cmAllWorld);
}

void TCustomRChart::MoveToIntern(double x, double y, TCoordMode CoordMode) { Append(tkMoveTo, CoordMode, x, y, 0, 0); }
void TCustomRChart::MoveTo(double x, double y) { MoveToIntern(x, y, cmAllWorld); }
void TCustomRChart::MoveTo(int32_t x, int32_t y) { MoveToIntern(x, y, cmAllScreen); }
void TCustomRChart::MoveTo(int32_t x, double y) { MoveToIntern(x, y, cmXScreenYWorld); }
void TCustomRChart::MoveTo(double x, int32_t y) { MoveToIntern(x, y, cmXWorldYScreen); }
// The pixel steps are kept in x and y although the mode says world, so readers have to go by the
// kind.
void TCustomRChart::MoveToRelPix(int32_t dx, int32_t dy) { Append(tkMoveRelPix, cmAllWorld, dx, dy, 0, 0); }

// Line items go through the store's Push, which keeps runs of alike ones as
// their points.
void TCustomRChart::DrawToIntern(double x, double y, TCoordMode CoordMode) {
  if (FAnnoMode) {
    Append(tkLineto, CoordMode, x, y, 0, 0).FillColor = RcFillCol;
    return;
  }
  // The item is completed before it is pushed, fill colour included: within a run there may be no
  // record of its own to patch afterwards.
  TrcChartItem it = NewItem(tkLineto, CoordMode, x, y, 0, 0);
  it.FillColor = RcFillCol;
  FData->Items.Truncate(FNumChartItems);
  FData->Items.Push(it);
  CountDataItem(tkLineto);
}
void TCustomRChart::DrawTo(double x, double y) { DrawToIntern(x, y, cmAllWorld); }
void TCustomRChart::DrawTo(int32_t x, int32_t y) { DrawToIntern(x, y, cmAllScreen); }
void TCustomRChart::DrawTo(int32_t x, double y) { DrawToIntern(x, y, cmXScreenYWorld); }
void TCustomRChart::DrawTo(double x, int32_t y) { DrawToIntern(x, y, cmXWorldYScreen); }
void TCustomRChart::DrawToRelPix(int32_t dx, int32_t dy) {
  Append(tkLineRelPix, cmAllWorld, dx, dy, 0, 0).FillColor = RcFillCol;
}
void TCustomRChart::DrawToRelPix(double x, double y, int32_t dx, int32_t dy) {
  // The start is a world position in x and y, while the end is kept as a pixel step in x2 and y2.
  Append(tkLineRelPixOrig, cmAllWorld, x, y, dx, dy).FillColor = RcFillCol;
}

// The coordinate along the cursor line has no meaning and is set to 0.
void TCustomRChart::CursorVert(double x) { Append(tkCursorVert, cmAllWorld, x, 0, 0, 0).FillColor = RcFillCol; }
void TCustomRChart::CursorVert(int32_t x) { Append(tkCursorVert, cmAllScreen, x, 0, 0, 0).FillColor = RcFillCol; }
void TCustomRChart::CursorHoriz(double y) { Append(tkCursorHoriz, cmAllWorld, 0, y, 0, 0).FillColor = RcFillCol; }
void TCustomRChart::CursorHoriz(int32_t y) { Append(tkCursorHoriz, cmAllScreen, 0, y, 0, 0).FillColor = RcFillCol; }

void TCustomRChart::LineIntern(double x1, double y1, double x2, double y2, TCoordMode CoordMode) {
  Append(tkLine, CoordMode, x1, y1, x2, y2).FillColor = RcFillCol;
}
void TCustomRChart::Line(double x1, double y1, double x2, double y2) { LineIntern(x1, y1, x2, y2, cmAllWorld); }
void TCustomRChart::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { LineIntern(x1, y1, x2, y2, cmAllScreen); }
void TCustomRChart::Line(double x1, double y1, int32_t x2, int32_t y2) {
  LineIntern(x1, y1, x2, y2, cmWorldMainScreenSec);
}
void TCustomRChart::Line(int32_t x1, int32_t y1, double x2, double y2) {
  LineIntern(x1, y1, x2, y2, cmScreenMainWorldSec);
}
void TCustomRChart::LineOffset(double x1, double y1, double x2, double y2, int32_t dx, int32_t dy) {
  TrcChartItem& it = Append(tkLineOffs, cmAllWorld, x1, y1, x2, y2);
  it.FillColor = RcFillCol;
  it.Param1 = dx;
  it.Param2 = dy;
}

void TCustomRChart::RectangleIntern(double x1, double y1, double x2, double y2, TCoordMode CoordMode) {
  TrcChartItem& it = Append(tkRect, CoordMode, x1, y1, x2, y2);
  it.FillColor = RcFillCol;
  it.Transp = FTranspItems;
}
void TCustomRChart::Rectangle(double x1, double y1, double x2, double y2) {
  RectangleIntern(x1, y1, x2, y2, cmAllWorld);
}
void TCustomRChart::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  RectangleIntern(x1, y1, x2, y2, cmAllScreen);
}
void TCustomRChart::Rectangle(double x1, double y1, int32_t x2, int32_t y2) {
  RectangleIntern(x1, y1, x2, y2, cmWorldMainScreenSec);
}
void TCustomRChart::Rectangle(int32_t x1, int32_t y1, double x2, double y2) {
  RectangleIntern(x1, y1, x2, y2, cmScreenMainWorldSec);
}
void TCustomRChart::RectangleRelPix(double centx, double centy, int32_t dx, int32_t dy) {
  // The half sizes are pixels and go to Param1 and Param2, so the extents see only the centre.
  TrcChartItem& it = Append(tkRectRelPix, cmAllWorld, centx, centy, 0, 0);
  it.FillColor = RcFillCol;
  it.Transp = FTranspItems;
  it.Param1 = dx;
  it.Param2 = dy;
}

void TCustomRChart::RectFrameIntern(double x1, double y1, double x2, double y2, TFrameStyle FrameStyle,
                                    TColor ShadowColor, TColor HiLightColor, TCoordMode CoordMode) {
  TrcChartItem& it = Append(tkRectFrame, CoordMode, x1, y1, x2, y2);
  it.FillColor = RcFillCol;
  it.FrameStyle = FrameStyle;
  it.ShadowColor = ShadowColor;
  it.HiLightColor = HiLightColor;
  // A frame always gets width 1, whatever pen width is set.
  it.LWid = 1;
}
void TCustomRChart::RectFrame(double x1, double y1, double x2, double y2, TFrameStyle FrameStyle,
                              TColor ShadowColor, TColor HiLightColor) {
  RectFrameIntern(x1, y1, x2, y2, FrameStyle, ShadowColor, HiLightColor, cmAllWorld);
}
void TCustomRChart::RectFrame(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TFrameStyle FrameStyle,
                              TColor ShadowColor, TColor HiLightColor) {
  RectFrameIntern(x1, y1, x2, y2, FrameStyle, ShadowColor, HiLightColor, cmAllScreen);
}
void TCustomRChart::RectFrame(double x1, double y1, int32_t x2, int32_t y2, TFrameStyle FrameStyle,
                              TColor ShadowColor, TColor HiLightColor) {
  RectFrameIntern(x1, y1, x2, y2, FrameStyle, ShadowColor, HiLightColor, cmWorldMainScreenSec);
}
void TCustomRChart::RectFrame(int32_t x1, int32_t y1, double x2, double y2, TFrameStyle FrameStyle,
                              TColor ShadowColor, TColor HiLightColor) {
  RectFrameIntern(x1, y1, x2, y2, FrameStyle, ShadowColor, HiLightColor, cmScreenMainWorldSec);
}

void TCustomRChart::ArrowIntern(TrcItem Kind, double x1, double y1, double x2, double y2, int32_t HeadSize,
                                TCoordMode CoordMode) {
  TrcChartItem& it = Append(Kind, CoordMode, x1, y1, x2, y2);
  it.FillColor = RcFillCol;
  it.Transp = FTranspItems;
  it.Param1 = HeadSize;
}
void TCustomRChart::Arrow(double x1, double y1, double x2, double y2, int32_t HeadSize) {
  ArrowIntern(tkArrow, x1, y1, x2, y2, HeadSize, cmAllWorld);
}
void TCustomRChart::Arrow(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t HeadSize) {
  ArrowIntern(tkArrow, x1, y1, x2, y2, HeadSize, cmAllScreen);
}
void TCustomRChart::Arrow(double x1, double y1, int32_t x2, int32_t y2, int32_t HeadSize) {
  ArrowIntern(tkArrow, x1, y1, x2, y2, HeadSize, cmWorldMainScreenSec);
}
void TCustomRChart::Arrow(int32_t x1, int32_t y1, double x2, double y2, int32_t HeadSize) {
  ArrowIntern(tkArrow, x1, y1, x2, y2, HeadSize, cmScreenMainWorldSec);
}
void TCustomRChart::Arrow(double x1, int32_t y1, double x2, int32_t y2, int32_t HeadSize) {
  ArrowIntern(tkArrow, x1, y1, x2, y2, HeadSize, cmXWorldYScreen);
}
void TCustomRChart::Arrow(int32_t x1, double y1, int32_t x2, double y2, int32_t HeadSize) {
  ArrowIntern(tkArrow, x1, y1, x2, y2, HeadSize, cmXScreenYWorld);
}
void TCustomRChart::DoubleArrow(double x1, double y1, double x2, double y2, int32_t HeadSize) {
  ArrowIntern(tkDoubleArrow, x1, y1, x2, y2, HeadSize, cmAllWorld);
}
void TCustomRChart::DoubleArrow(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t HeadSize) {
  ArrowIntern(tkDoubleArrow, x1, y1, x2, y2, HeadSize, cmAllScreen);
}
void TCustomRChart::DoubleArrow(double x1, double y1, int32_t x2, int32_t y2, int32_t HeadSize) {
  ArrowIntern(tkDoubleArrow, x1, y1, x2, y2, HeadSize, cmWorldMainScreenSec);
}
void TCustomRChart::DoubleArrow(int32_t x1, int32_t y1, double x2, double y2, int32_t HeadSize) {
  ArrowIntern(tkDoubleArrow, x1, y1, x2, y2, HeadSize, cmScreenMainWorldSec);
}
void TCustomRChart::DoubleArrow(double x1, int32_t y1, double x2, int32_t y2, int32_t HeadSize) {
  ArrowIntern(tkDoubleArrow, x1, y1, x2, y2, HeadSize, cmXWorldYScreen);
}
void TCustomRChart::DoubleArrow(int32_t x1, double y1, int32_t x2, double y2, int32_t HeadSize) {
  ArrowIntern(tkDoubleArrow, x1, y1, x2, y2, HeadSize, cmXScreenYWorld);
}

void TCustomRChart::Bar3D(double llx, double lly, double urx, double ury, int32_t Depth, int32_t Angle) {
  TrcChartItem& it = Append(tk3DBar, cmAllWorld, llx, lly, urx, ury);
  it.FillColor = RcFillCol;
  // The angle is in degrees and limited to the upper half turn, so 200 becomes 180 and a positive
  // depth never points downwards.
  it.Param1 = std::clamp(Angle, 0, 180);
  it.Param2 = Depth;
}

void TCustomRChart::Ellipse(double cx, double cy, double HorizAxLeng, double VertAxLeng) {
  // Both lengths run from the centre to the rim: a centre of 5 and a length of 2 cover 3 to 7.
  TrcChartItem& it = Append(tkEllipse, cmAllWorld, cx, cy, HorizAxLeng, VertAxLeng);
  it.FillColor = RcFillCol;
  it.Transp = FTranspItems;
}

void TCustomRChart::Arc(double cx, double cy, double HorizAxLeng, double VertAxLeng, double Angle1, double Angle2) {
  constexpr double pi = 3.141592653589793;
  // Angles are limited to one turn around zero, and NaN becomes pi, so the scaled value fits into
  // 32 bits: at most 314159265.
  auto clampAngle = [](double a) { return std::isnan(a) || a > pi ? pi : a < -pi ? -pi : a; };
  TrcChartItem& it = Append(tkArc, cmAllWorld, cx, cy, HorizAxLeng, VertAxLeng);
  it.FillColor = RcFillCol;
  it.Transp = FTranspItems;
  // Param1 is an integer, so the angle is stored in steps of 1e-8 radians; readers divide by 1e8.
  // An angle of -4 is first limited to -pi and stored as -314159265.
  it.Param1 = Round<int32_t>(clampAngle(Angle1) * 100000000.0);
  it.Param2 = Round<int32_t>(clampAngle(Angle2) * 100000000.0);
}

}  // namespace qel
