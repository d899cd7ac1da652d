// Layout every control shares: size constraints, anchors followed when the
// parent's size changes, and help.
#include <algorithm>

#include "qel/platform/Controls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/detail/Controls.h"
#include "qel/platform/detail/Desktop.h"
#include "qel/platform/detail/Layout.h"

namespace qel {

namespace {
// Bounds limits as well as computed positions and sizes; a position plus a size stays far below
// the int32_t range.
constexpr int32_t kMaxLimit = 1 << 20;
int32_t Limit(int32_t v) { return std::clamp(v, 0, kMaxLimit); }

// The maximum is applied last and so wins a conflict: minimum 100 with maximum 80 gives 80. A
// maximum of 0 means no upper limit.
int32_t Constrained(int32_t Size, int32_t Min, int32_t Max) {
  Size = std::max(Size, Min);
  if (Max > 0) Size = std::min(Size, Max);
  return Size;
}

// floor(N / D) for D > 0.
int64_t FloorDiv(int64_t N, int64_t D) { return N >= 0 ? N / D : -((-N + D - 1) / D); }

// The new left (top) edge and width (height) of a control along one axis.
// Low and High: the control's near and far edges follow the parent's.
void AnchorAxis(bool Low, bool High, int32_t Pos, int32_t Size, int32_t OldParent, int32_t NewParent,
                int32_t& NewPos, int32_t& NewSize) {
  // Widened to 64 bits before subtracting, so no pair of parent sizes can overflow.
  const int64_t grow = int64_t{NewParent} - OldParent;
  NewPos = Pos;
  NewSize = Size;
  // Both edges follow, so the size takes all the growth: position 10 and size 80 in a parent going
  // from 100 to 150 give size 130 at the same position. With only the near edge anchored no branch
  // applies, and position and size stay as recorded.
  if (Low && High) {
    NewSize = static_cast<int32_t>(std::clamp<int64_t>(Size + grow, 0, kMaxLimit));
  } else if (High) {
    NewPos = static_cast<int32_t>(std::clamp<int64_t>(Pos + grow, -kMaxLimit, kMaxLimit));
  } else if (!Low && OldParent > 0) {
    // The centre keeps its fraction of the parent: twice the centre is
    // 2 Pos + Size, scaled; the edge is rounded to the nearest pixel.
    const int64_t twice = (2 * int64_t{Pos} + Size) * NewParent - int64_t{Size} * OldParent;
    // The new edge is twice / den; adding half before the floor rounds it, also for negative
    // edges. Position 10, size 20, parent 100 to 150: twice is 4000, den is 200, the edge is 20
    // and the centre has gone from 20 to 30.
    const int64_t den = 2 * int64_t{OldParent};
    NewPos = static_cast<int32_t>(std::clamp<int64_t>(FloorDiv(2 * twice + den, 2 * den), -kMaxLimit, kMaxLimit));
  }
}

// Indexed directly by the alignment value, so the rows must keep that order. AnchorChildren also
// uses a row to recognise a control whose anchors were not customised.
constexpr TAnchors kAnchorsOf[] = {
    {akLeft, akTop},                   // alNone
    {akLeft, akTop, akRight},          // alTop
    {akLeft, akRight, akBottom},       // alBottom
    {akLeft, akTop, akBottom},         // alLeft
    {akRight, akTop, akBottom},        // alRight
    {akLeft, akTop, akRight, akBottom} // alClient
};
}  // namespace

// ---- TSizeConstraints ---------------------------------------------------------------

void TSizeConstraints::SetMinWidth(int32_t Value) {
  if (SetField(FMinWidth, Limit(Value))) Change();
}
void TSizeConstraints::SetMinHeight(int32_t Value) {
  if (SetField(FMinHeight, Limit(Value))) Change();
}
void TSizeConstraints::SetMaxWidth(int32_t Value) {
  if (SetField(FMaxWidth, Limit(Value))) Change();
}
void TSizeConstraints::SetMaxHeight(int32_t Value) {
  if (SetField(FMaxHeight, Limit(Value))) Change();
}

int32_t TSizeConstraints::ConstrainWidth(int32_t Width) const { return Constrained(Width, FMinWidth, FMaxWidth); }
int32_t TSizeConstraints::ConstrainHeight(int32_t Height) const {
  return Constrained(Height, FMinHeight, FMaxHeight);
}

void TSizeConstraints::Assign(const TPersistent* Source) {
  if (auto* c = dynamic_cast<const TSizeConstraints*>(Source)) {
    // Assigning to itself changes nothing and notifies nobody.
    if (c == this) return;
    FMinWidth = c->FMinWidth;
    FMinHeight = c->FMinHeight;
    FMaxWidth = c->FMaxWidth;
    FMaxHeight = c->FMaxHeight;
    // One notification after all four copies, so a handler never sees a mixture of old and new
    // limits.
    Change();
    return;
  }
  TPersistent::Assign(Source);
}

void TSizeConstraints::Change() {
  if (OnChange) OnChange(this);
}

// ---- anchors and constraints of a control ----------------------------------------------

void LayoutAccess::RecordAnchors(TControl& C) {
  // AnchorChildren computes from this pair and not from the current bounds. While the pair stands,
  // a parent that shrinks and grows back gives a control its recorded place again.
  C.FAnchorBase = C.BoundsRect();
  C.FAnchorParentSize = C.FParent ? TPoint{C.FParent->ClientWidth(), C.FParent->ClientHeight()} : TPoint{0, 0};
}

void LayoutAccess::Constrain(const TControl& C, int32_t& Width, int32_t& Height) {
  Width = C.FConstraints.ConstrainWidth(Width);
  Height = C.FConstraints.ConstrainHeight(Height);
}

void LayoutAccess::AnchorChildren(TWinControl& W) {
  // While a form loads, its children are placed for its final size.
  if (ControlAccess::Loading(W)) return;
  // Read once, so the whole pass works with one client size even if a handler resizes the parent.
  const int32_t pw = W.ClientWidth(), ph = W.ClientHeight();
  // By index: a handler may change the children.
  for (size_t i = 0; i < W.FControls.size(); ++i) {
    TControl* c = W.FControls[i];
    const TAnchors a = c->FAnchors;
    // These are the alignment's own anchors, which leave no extra edge to follow here.
    if (a == kAnchorsOf[c->FAlign]) continue;
    const TRect& b = c->FAnchorBase;
    const TPoint p = c->FAnchorParentSize;
    // Starts from the current bounds; whatever the switch does not compute is passed on unchanged.
    int32_t left = c->FLeft, top = c->FTop, width = c->FWidth, height = c->FHeight;
    int32_t unused = 0;
    switch (c->FAlign) {
      case alNone:
        AnchorAxis(a.Contains(akLeft), a.Contains(akRight), b.Left, b.Width(), p.X, pw, left, width);
        AnchorAxis(a.Contains(akTop), a.Contains(akBottom), b.Top, b.Height(), p.Y, ph, top, height);
        break;
      // An aligned control: only its free edge follows an anchor.
      case alTop:
        // Only the size matters, so a dummy position goes in and its result is dropped. Height 30
        // recorded in a parent of 200 becomes 90 when the parent is 260 high.
        if (a.Contains(akBottom)) AnchorAxis(true, true, 0, b.Height(), p.Y, ph, unused, height);
        break;
      case alBottom:
        if (a.Contains(akTop)) AnchorAxis(true, true, 0, b.Height(), p.Y, ph, unused, height);
        break;
      case alLeft:
        if (a.Contains(akRight)) AnchorAxis(true, true, 0, b.Width(), p.X, pw, unused, width);
        break;
      case alRight:
        if (a.Contains(akLeft)) AnchorAxis(true, true, 0, b.Width(), p.X, pw, unused, width);
        break;
      default:
        break;
    }
    // The last use of c in the iteration, since handlers run from here may change the child list;
    // the loop then checks the size again.
    c->SetBounds(left, top, width, height);
  }
}

// A new alignment replaces customised anchors with its own set and measures later resizes from the
// present bounds.
void LayoutAccess::AlignChanged(TControl& C) {
  C.FAnchors = kAnchorsOf[C.FAlign];
  RecordAnchors(C);
}

void TControl::SetAnchors(TAnchors Value) {
  FAnchors = Value;
  // Recorded anew, so the new anchors measure growth from the present layout and not from an older
  // parent size.
  LayoutAccess::RecordAnchors(*this);
}

void TControl::ConstraintsChanged() {
  // The position and size are unchanged; the call passes them through the bounds logic again now
  // that the limits differ.
  SetBounds(FLeft, FTop, FWidth, FHeight);
  if (!FParent) detail::HostTopLevelChanged(*this);
}

namespace detail {

void EffectiveConstraints(const TControl& C, int32_t& MinWidth, int32_t& MinHeight, int32_t& MaxWidth,
                          int32_t& MaxHeight) {
  const TSizeConstraints& k = C.Constraints();
  MaxWidth = k.MaxWidth();
  MaxHeight = k.MaxHeight();
  // Lowers the minimum to the maximum when they conflict, which agrees with Constrained. A maximum
  // of 0 must be left out of the comparison, or it would cancel the minimum.
  MinWidth = MaxWidth > 0 ? std::min(k.MinWidth(), MaxWidth) : k.MinWidth();
  MinHeight = MaxHeight > 0 ? std::min(k.MinHeight(), MaxHeight) : k.MinHeight();
}

TRect CentredOverActiveForm(int32_t Width, int32_t Height) {
  TRect over(0, 0, Screen().Width(), Screen().Height());
  if (const TCustomForm* f = Screen().ActiveForm()) over = f->BoundsRect();
  // A width of 362 over a form from 100 to 900 gives left 100 + (800 - 362) / 2 = 319. Nothing is
  // clipped to the screen.
  const int32_t left = over.Left + (over.Width() - Width) / 2, top = over.Top + (over.Height() - Height) / 2;
  return TRect(left, top, left + Width, top + Height);
}

void ReleaseMouse() {
  State().Buttons = {};
  detail::TakeMouse();
}

}  // namespace detail

// ---- help --------------------------------------------------------------------------

void TControl::SetHelpContext(THelpContext Value) {
  FHelpContext = Value;
  // The setter called last decides the kind of help; the keyword stays stored.
  FHelpType = htContext;
}

void TControl::SetHelpKeyword(const std::string& Value) {
  FHelpKeyword = Value;
  FHelpType = htKeyword;
}

// ---- hints ------------------------------------------------------------------------

std::string GetShortHint(const std::string& Hint) {
  // Only the first bar splits: "Save|Saves the file" gives "Save" here and the rest in
  // GetLongHint. Without a bar both return the whole text.
  const size_t bar = Hint.find('|');
  return bar == std::string::npos ? Hint : Hint.substr(0, bar);
}

std::string GetLongHint(const std::string& Hint) {
  const size_t bar = Hint.find('|');
  return bar == std::string::npos ? Hint : Hint.substr(bar + 1);
}

}  // namespace qel
