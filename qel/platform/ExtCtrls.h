// Panels and bevels: TPanel, a windowed container with bevels, a border and
// a caption, and TBevel, a graphic control that draws a framed box or a line.
//
// A panel's frame, from the outside in: BevelKind's edge (one line on the
// BevelEdges sides), the outer bevel (BevelWidth lines), BorderWidth pixels
// of the panel's colour, the inner bevel (BevelWidth lines); the caption and
// the aligned children take what is left.  A raised bevel is light at the top
// and left and dark at the bottom and right; a lowered one the other way;
// bvSpace leaves its width in the panel's colour.
//
// Units: pixels.  Failures: none; BevelWidth is clamped to 1..64 and
// BorderWidth to 0..1024.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>

#include "qel/platform/Controls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/StdLook.h"

namespace qel {

enum TBevelCut : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };
enum TBevelKind : uint8_t { bkNone, bkTile, bkSoft, bkFlat };
enum TBevelEdge : uint8_t { beLeft, beTop, beRight, beBottom };
using TBevelEdges = TSet<TBevelEdge>;

// The frame a panel draws, for any control that takes the panel's bevels:
// from the outside in BevelKind's edge on the Edges sides, with Single a
// one-pixel border in SingleColor, the outer bevel, BorderWidth pixels left
// as they are (the background), the inner bevel.
struct TBevelFrame {
  TBevelKind Kind = bkNone;
  TBevelEdges Edges{beLeft, beTop, beRight, beBottom};
  bool Single = false;
  TColor SingleColor = look::FieldBorder;
  TBevelCut Outer = bvNone, Inner = bvNone;
  int32_t BevelWidth = 1;   // 1..64
  int32_t BorderWidth = 0;  // 0..1024
  // What lies inside the frame of R (never inverted).
  TRect Inside(const TRect& R) const;
  // Draws the frame over R (filled with the background first) and returns
  // Inside(R).
  TRect Draw(TCanvas& C, const TRect& R) const;
};

class TCustomPanel : public TCustomControl {
 public:
  // 185 x 41, raised outer bevel, colour clBtnFace, caption centred.
  explicit TCustomPanel(TComponent* AOwner);

  TBevelCut BevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut Value);
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut Value);
  int32_t BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(int32_t Value);
  int32_t BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(int32_t Value);
  // bsSingle draws a one-pixel frame outside the bevels.
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value);
  // An edge around everything: bkFlat one dark line, bkSoft and bkTile a
  // lowered bevel, on the BevelEdges sides only.
  TBevelKind BevelKind() const { return FBevelKind; }
  void SetBevelKind(TBevelKind Value);
  TBevelEdges BevelEdges() const { return FBevelEdges; }
  void SetBevelEdges(TBevelEdges Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  // Where the caption stands between top and bottom (the foundation owns the
  // name TVerticalAlignment, so the panel takes the text layout).
  TTextLayout VerticalAlignment() const { return FVerticalAlignment; }
  void SetVerticalAlignment(TTextLayout Value);
  bool ShowCaption() const { return FShowCaption; }
  void SetShowCaption(bool Value);
  // The panel shows its parent's colour instead of its own (off when new).
  bool ParentBackground() const { return FParentBackground; }
  void SetParentBackground(bool Value);

  // Inside the frame.
  TRect InnerRect() const;
  // The frame as the properties above make it.
  TBevelFrame Frame() const;
  void AdjustClientRect(TRect& Rect) const override;
  void Paint() override;

 private:
  TBevelCut FBevelInner = bvNone;
  TBevelCut FBevelOuter = bvRaised;
  int32_t FBevelWidth = 1;
  int32_t FBorderWidth = 0;
  TFormBorderStyle FBorderStyle = bsNone;
  TBevelKind FBevelKind = bkNone;
  TBevelEdges FBevelEdges{beLeft, beTop, beRight, beBottom};
  TAlignment FAlignment = taCenter;
  TTextLayout FVerticalAlignment = tlCenter;
  bool FShowCaption = true;
  bool FParentBackground = false;
  void Changed();
};

class TPanel : public TCustomPanel {
 public:
  using TCustomPanel::TCustomPanel;
};

// ---- TBevel ---------------------------------------------------------------------

enum TBevelStyle : uint8_t { bsLowered, bsRaised };
enum TBevelShape : uint8_t { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };

// 50 x 50, a lowered box when new.  bsBox is a bevel around the whole area,
// bsFrame a groove (two bevels of opposite styles), the lines an edge two
// pixels wide on one side, bsSpacer nothing.
class TBevel : public TGraphicControl {
 public:
  explicit TBevel(TComponent* AOwner);
  TBevelShape Shape() const { return FShape; }
  void SetShape(TBevelShape Value);
  TBevelStyle Style() const { return FStyle; }
  void SetStyle(TBevelStyle Value);
  void Paint() override;

 private:
  TBevelShape FShape = bsBox;
  TBevelStyle FStyle = bsLowered;
};

}  // namespace qel
