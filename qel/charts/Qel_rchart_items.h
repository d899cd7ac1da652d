// The drawing records of the layered 2-D chart (Qel_rchart.h): the item
// kinds, coordinate modes and layout enumerations, the record itself, its
// long texts and the chart's event types.  Units: world values are the
// caller's, screen values pixels of the plot area.
// Threads: plain values; one owner at a time.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Controls.h"

namespace qel {

QEL_DECLARE_EXCEPTION(EQELRChartError, EQELError);

// ---- item records ------------------------------------------------------------------

// The kind of a drawing record.  tkEverything and tkNotMoveTo are filters of
// the searches and are never stored.  (An enum class: the rotatable 3-D plot
// has kinds of the same names with other values.)
enum class TrcItem : uint8_t {
  tkNone, tkMarkAt, tkLine, tkLineto, tkRect, tkRectFrame, tk3DBar, tkText, tkMoveTo, tkEllipse,
  tkEverything, tkNotMoveTo, tkMoveRelPix, tkLineRelPix, tkArrow, tkDoubleArrow, tkTextOfs, tkRectRelPix,
  tkMarkEBar, tkLineOffs, tkArc, tkLineRelPixOrig, tkCursorVert, tkCursorHoriz
};
constexpr int32_t kNumItemKinds = 24;

// How an item's main point (x, y) and secondary point (x2, y2) are read:
// world values of the item's layer, or pixels from the plot area's top left.
enum TCoordMode : uint8_t {
  cmAllWorld, cmAllScreen, cmWorldMainScreenSec, cmScreenMainWorldSec, cmXScreenYWorld, cmXWorldYScreen
};

enum TCaptionAnchorHoriz : uint8_t { cahControlLeft, cahChartLeft, cahChartCenter, cahChartRight, cahControlRight };
enum TCaptionAnchorVert : uint8_t { cavControlTop, cavChartTop, cavChartCenter, cavChartBottom, cavControlBottom };
enum GridStyleType : uint8_t {
  gsNone, gsPoints, gsVertLines, gsHorizLines, gsLines, gsHorizDotLines, gsVertDotLines, gsDotLines
};
enum TrcLayout : uint8_t {
  rcl_X1Bottom_Y1Left, rcl_X1Bottom_Y2Left, rcl_X1Bottom_Y2Both, rcl_X2Bottom_Y2Left, rcl_X2Both_Y2Both
};
enum TTextBkg : uint8_t { tbClear, tbSolid };
// The part of the plot area a background image object paints in its AreaColor.
enum TBGAreaMode : uint8_t {
  bamNone, bamLeft, bamRight, bamTop, bamBottom, bamVStripe, bamHStripe, bamRect, bamRectInv, bamVStripeInv,
  bamHStripeInv
};
enum TScaleLocationHoriz : uint8_t { slTop, slBottom };
enum TScaleLocationVert : uint8_t { slLeft, slRight };

// Inline texts of items keep at most this many bytes; longer texts go to one
// of the list's 50 long-text slots.
constexpr size_t kItemTextLength = 15;
constexpr int32_t kLongTextSlots = 50;

// One drawing record (a plain value: copying copies everything).  The chart
// files store it field by field.
// The fields go by size, so that a record takes 96 bytes without padding:
// long lines are that many records.
struct TrcChartItem {
  double x = 0, y = 0;    // main point
  double x2 = 0, y2 = 0;  // secondary point, or lengths and pixel offsets by kind
  TColor Color = 0;       // pen, line, mark and text colour
  TColor FillColor = 0;
  TColor ShadowColor = 0;  // frame colours of tkRectFrame
  TColor HiLightColor = 0;
  int32_t Tag = 0;
  int32_t LWid = 0;  // pen width; long-text slot (1..50) of text items
  int32_t Layer = 0;
  int32_t Param1 = 0, Param2 = 0, Param3 = 0;
  TPenStyle PenStyle{};
  uint8_t ItemClass = 0;
  TrcItem ItemKind = TrcItem::tkNone;
  bool Transp = false;
  TFrameStyle FrameStyle = fsNone;
  TCoordMode CoordMode = cmAllWorld;
  // NUL-terminated inline text: the primitives keep 15 bytes, files up to 17.
  char Text[18] = {};

  std::string_view InlineText() const { return std::string_view(Text); }
  // Stores the first 15 bytes of Value (never cutting a UTF-8 character).
  void SetInlineText(std::string_view Value);
};

namespace detail {
// Storage of the items: large blocks are 2 MiB-aligned huge-page memory, as
// fresh memory's page faults cost more than anything else a long line's
// appends do.
void* AllocItemBlock(size_t Bytes);
void FreeItemBlock(void* P) noexcept;
template <class T>
struct TBlockAllocator {
  using value_type = T;
  TBlockAllocator() = default;
  template <class U>
  TBlockAllocator(const TBlockAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(AllocItemBlock(n * sizeof(T))); }
  void deallocate(T* p, size_t) noexcept { FreeItemBlock(p); }
  friend bool operator==(const TBlockAllocator&, const TBlockAllocator&) { return true; }
};
}  // namespace detail

// The data items of a chart.  Every item reads as a record, but a line item
// (tkLineto) equal to the item before it in everything but its point (x, y)
// is kept as that point only, in a run of such points after the record that
// opens it: 16 bytes a point instead of a record, so that long curves cost
// little memory and the renderer reads their points straight from two arrays.
// Reads form the record of a run point; a write into a run first turns that
// run back into records, and any of the bulk edits all runs.
// Threads: plain values; one owner at a time.
class TrcItemStore {
 public:
  // Items First..First+Len-1: record Rec (item First-1) with the points
  // Off..Off+Len-1 of X and Y.
  using TRecords = std::vector<TrcChartItem, detail::TBlockAllocator<TrcChartItem>>;
  struct TRun {
    int32_t Rec;
    int32_t First;
    int32_t Len;
    size_t Off;
  };

  int32_t Size() const { return static_cast<int32_t>(FRecs.size()) + FPoints; }
  // Item i (0 <= i < Size()); a run point is formed in Scratch.
  const TrcChartItem& Ref(int32_t i, TrcChartItem& Scratch) const {
    return FRuns.empty() ? FRecs[static_cast<size_t>(i)] : RefInRuns(i, Scratch);
  }
  TrcChartItem At(int32_t i) const {
    TrcChartItem s;
    return Ref(i, s);
  }
  // Item i for writing (its run becomes records first).
  TrcChartItem& Mut(int32_t i);
  // Every item as a record; the caller may change and resize the vector
  // until the next Push.
  TRecords& Flat();
  void Clear();
  // Drops the items from N on.
  void Truncate(int32_t N) {
    if (N < Size()) TruncateSlow(N);
  }
  // Appends an item; a line item joins the run of the item before it when
  // the two differ in their point only.
  void Push(const TrcChartItem& It) {
    if (!FRuns.empty() && static_cast<size_t>(FRuns.back().Rec) + 1 == FRecs.size() &&
        It.ItemKind == TrcItem::tkLineto && SameButPoint(FRecs.back(), It)) {
      FX.push_back(It.x);
      FY.push_back(It.y);
      ++FRuns.back().Len;
      ++FPoints;
      return;
    }
    PushSlow(It);
  }
  // Whether two records differ in their main point only: field by field in
  // their own widths (a record just built is still in the store buffer,
  // where wider loads would stall), doubles and texts as bytes, so that a
  // run point reads back exactly as the record it stands for.
  static bool SameButPoint(const TrcChartItem& a, const TrcChartItem& b) {
    auto bits = [](double v) {
      uint64_t u;
      std::memcpy(&u, &v, sizeof u);
      return u;
    };
    return bits(a.x2) == bits(b.x2) && bits(a.y2) == bits(b.y2) && a.Color == b.Color &&
           a.FillColor == b.FillColor && a.ShadowColor == b.ShadowColor && a.HiLightColor == b.HiLightColor &&
           a.Tag == b.Tag && a.LWid == b.LWid && a.Layer == b.Layer && a.Param1 == b.Param1 &&
           a.Param2 == b.Param2 && a.Param3 == b.Param3 && a.PenStyle == b.PenStyle && a.ItemClass == b.ItemClass &&
           a.ItemKind == b.ItemKind && std::memcmp(&a.Transp, &b.Transp, 1) == 0 && a.FrameStyle == b.FrameStyle &&
           a.CoordMode == b.CoordMode && std::memcmp(a.Text, b.Text, sizeof a.Text) == 0;
  }
  // Appends It as a record of its own and returns it.
  TrcChartItem& PushRecord(const TrcChartItem& It);
  // Calls F(i, item) for the items From..To-1 in order (run points formed in
  // one scratch record) until F returns false.  The points of a run whose
  // opening record KeepRun refuses are passed over unseen (they share every
  // attribute of that record but their point).
  template <class F, class K = bool (*)(const TrcChartItem&)>
  void ForEach(int32_t From, int32_t To, F&& Fn, K&& KeepRun = [](const TrcChartItem&) { return true; }) const;

  const TRecords& Records() const { return FRecs; }
  std::span<const TRun> Runs() const { return FRuns; }
  const double* X() const { return FX.data(); }
  const double* Y() const { return FY.data(); }

 private:
  const TrcChartItem& RefInRuns(int32_t i, TrcChartItem& Scratch) const;
  // The last run whose First is at most i; -1 when none.
  int32_t RunBefore(int32_t i) const;
  // Points in the runs of records before the record after run k.
  int32_t PointsThrough(int32_t k) const {
    return k < 0 ? 0 : FRuns[static_cast<size_t>(k)].First - 1 - FRuns[static_cast<size_t>(k)].Rec +
                           FRuns[static_cast<size_t>(k)].Len;
  }
  void ExpandRun(size_t k);
  void TrimPool();
  void TruncateSlow(int32_t N);
  void PushSlow(const TrcChartItem& It);

  TRecords FRecs;
  std::vector<TRun> FRuns;     // by Rec
  std::vector<double, detail::TBlockAllocator<double>> FX, FY;  // the last run's points end both
  int32_t FPoints = 0;         // in all runs
};

template <class F, class K>
void TrcItemStore::ForEach(int32_t From, int32_t To, F&& Fn, K&& KeepRun) const {
  To = std::min(To, Size());
  if (From < 0 || From >= To) return;
  TrcChartItem s;
  int32_t i = From;
  auto points = [&](const TRun& r, int32_t j) {
    if (!KeepRun(FRecs[static_cast<size_t>(r.Rec)])) {
      i += std::min(r.Len - j, To - i);
      return i < To;
    }
    s = FRecs[static_cast<size_t>(r.Rec)];
    for (; j < r.Len && i < To; ++j, ++i) {
      s.x = FX[r.Off + static_cast<size_t>(j)];
      s.y = FY[r.Off + static_cast<size_t>(j)];
      if (!Fn(i, static_cast<const TrcChartItem&>(s))) return false;
    }
    return i < To;
  };
  const int32_t k = RunBefore(From);
  size_t rec;
  if (k >= 0 && From < FRuns[static_cast<size_t>(k)].First + FRuns[static_cast<size_t>(k)].Len) {
    const TRun& r = FRuns[static_cast<size_t>(k)];
    if (!points(r, From - r.First)) return;
    rec = static_cast<size_t>(r.Rec) + 1;
  } else {
    rec = static_cast<size_t>(From - PointsThrough(k));
  }
  // Records up to the next run's opening one in a plain loop, then its points.
  size_t next = static_cast<size_t>(k + 1);
  while (rec < FRecs.size() && i < To) {
    const bool runAhead = next < FRuns.size();
    const size_t stop = runAhead ? static_cast<size_t>(FRuns[next].Rec) + 1 : FRecs.size();
    const size_t lim = std::min(stop, rec + static_cast<size_t>(To - i));
    for (; rec < lim; ++rec)
      if (!Fn(i++, FRecs[rec])) return;
    if (rec < stop) return;  // To reached
    if (runAhead && !points(FRuns[next++], 0)) return;
  }
}

// The 50 long texts of a list, slots 1..50.
using TLongTextArray = std::array<std::string, kLongTextSlots>;

// The neutral record: coordinates 0, FillColor $FFFFFF, ShadowColor $808080,
// HiLightColor $FFFFFF, layer 1, everything else 0 or empty.
void ClearChartItem(TrcChartItem& Item);
// A readable description of an item; Flags bits: 1 kind, 2 position, 4
// colour and pen style, 8 tag, 16 class; -1 adds the lines of the item's kind.
// Lines are separated by CR LF.
std::string ItemDescription(const TrcChartItem& Item, int32_t Flags);

// ---- events ------------------------------------------------------------------------

using TMouseMoveInChartEvent =
    std::function<void(TObject* Sender, bool InChart, TShiftState Shift, double rMousePosX, double rMousePosY)>;
using TRenderEvent = std::function<void(TObject* Sender, TCanvas& Canvas, int32_t Top, int32_t Left)>;
class TTextLabel;
using TBeforeCrossHMoveEvent =
    std::function<void(TObject* Sender, TCrossHair* WhichCrossHair, int32_t dx, int32_t dy, bool& AllowMove)>;
using TBeforeRenderCItemEvent =
    std::function<void(TObject* Sender, TrcChartItem& ChartItem, int32_t Index, bool IsAnnotation)>;
using TCrossHairMoveEvent = std::function<void(TObject* Sender, TCrossHair* WhichCrossHair)>;
using TTextLabelMoveEvent = std::function<void(TObject* Sender, TTextLabel* WhichTextLabel)>;
using TBeforeRenderTextEvent =
    std::function<void(TObject* Sender, std::string& Text, int32_t Index, bool IsAnnotation)>;

}  // namespace qel
