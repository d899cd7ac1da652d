// The one flat look of the standard controls: the colours and sizes they draw
// with and the shapes several of them share (button faces, fields, check
// boxes, radio buttons, arrows, captions with accelerators, wrapped text and
// the scroll bars drawn inside lists, memos, trees and grids).  Every standard
// control draws through this unit, so the look changes in one place and
// pictures are the same on every machine.
//
// Units: pixels at 96 dots per inch.  Colours are TColor values (system
// colours resolve through ColorToRGB).
// Failures: none; empty or inverted rectangles draw nothing.
// Threads: the drawing functions use only the canvas they are given; a
// TScrollBarPart has one owner at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qel/platform/Graphics.h"
#include "qel/platform/Types.h"

namespace qel {

// What a control is drawn as: disabled, holding the focus, under the mouse,
// pressed, checked (down), the default button of its form, read-only.
enum TLookStateItem : uint8_t { lsDisabled, lsFocused, lsHot, lsPressed, lsChecked, lsDefault, lsReadOnly };
using TLookState = TSet<TLookStateItem>;

enum TCheckBoxState : uint8_t { cbUnchecked, cbChecked, cbGrayed };
enum TArrowDirection : uint8_t { adUp, adDown, adLeft, adRight };
enum TTextLayout : uint8_t { tlTop, tlCenter, tlBottom };

namespace look {

// ---- colours --------------------------------------------------------------------
constexpr TColor Face = clBtnFace;            // forms, panels, fixed grid cells
constexpr TColor Text = clWindowText;
constexpr TColor TextDisabled = clGrayText;
constexpr TColor Field = clWindow;            // edits, lists, memos, trees, grid cells
constexpr TColor FieldDisabled = clBtnFace;
constexpr TColor FieldBorder = 0x7A7A7A;
constexpr TColor FieldBorderHot = 0x171717;
constexpr TColor FieldBorderDisabled = 0xCCCCCC;
constexpr TColor FocusBorder = clHighlight;    // the border of a focused field or button
constexpr TColor ButtonFace = 0xE1E1E1;
constexpr TColor ButtonFaceHot = 0xFBF1E5;
constexpr TColor ButtonFacePressed = 0xF7E4CC;
constexpr TColor ButtonFaceDisabled = 0xCCCCCC;
constexpr TColor ButtonBorder = 0xADADAD;
constexpr TColor ButtonBorderHot = clHighlight;
constexpr TColor ButtonBorderPressed = 0xA25400;
constexpr TColor ButtonBorderDisabled = 0xBFBFBF;
constexpr TColor Selection = clHighlight;      // selected text and items with the focus
constexpr TColor SelectionText = clHighlightText;
constexpr TColor SelectionInactive = 0xD9D9D9; // selected items of a control without the focus
constexpr TColor SelectionInactiveText = clWindowText;
constexpr TColor HotItem = 0xFBF1E5;           // an item under the mouse
constexpr TColor Mark = 0x333333;              // check marks, radio dots, arrows
constexpr TColor MarkDisabled = 0xBCBCBC;
constexpr TColor GridLine = 0xD8D8D8;          // lines between grid cells
constexpr TColor FixedGridLine = 0xA0A0A0;     // lines between fixed grid cells
constexpr TColor ScrollTrack = 0xF0F0F0;
constexpr TColor ScrollThumb = 0xCDCDCD;
constexpr TColor ScrollThumbHot = 0xA6A6A6;
constexpr TColor ScrollThumbPressed = 0x606060;
constexpr TColor ScrollArrowHot = 0xDADADA;
constexpr TColor ScrollArrowPressed = 0x606060;
constexpr TColor Bevel = 0xA0A0A0;             // panel bevels: the dark side
constexpr TColor BevelLight = clWhite;         // panel bevels: the light side

// ---- sizes ----------------------------------------------------------------------
constexpr int32_t Border = 1;            // fields, buttons, lists
constexpr int32_t TextMargin = 3;        // text from a field's inner edge
constexpr int32_t ButtonWidth = 75, ButtonHeight = 25;
constexpr int32_t EditHeight = 23;       // the default font in an edit or a combo box
constexpr int32_t CheckSize = 13;        // check boxes and radio buttons
constexpr int32_t CheckGap = 4;          // from the box to the caption
constexpr int32_t ScrollBarSize = 17;    // the width of a vertical, the height of a horizontal bar
constexpr int32_t MinThumb = 17;         // the shortest thumb
constexpr int32_t DropButtonWidth = 17;  // the arrow button of a combo box or date picker
constexpr int32_t TreeIndent = 19;
constexpr int32_t FocusInset = 3;        // the focus rectangle inside a button
// Auto-repeat of held scroll arrows, spin and repeat buttons (milliseconds).
constexpr uint32_t RepeatDelay = 400, RepeatInterval = 50;

// The height of one line of text of the canvas's font, and of a list item.
int32_t LineHeight(TCanvas& Canvas);
int32_t ItemHeight(TCanvas& Canvas);

// ---- shapes ---------------------------------------------------------------------
// A one-pixel frame of Color just inside R.
void DrawBorder(TCanvas& Canvas, const TRect& R, TColor Color);
// A push button's face and border in its state (lsDefault and lsFocused give
// the highlight border; a flat button, Flat, shows face and border only when
// hot, pressed or checked).  The focus rectangle is the caller's.
void DrawButtonFace(TCanvas& Canvas, const TRect& R, TLookState State, bool Flat = false);
// An edit-like field: its background (Color, or FieldDisabled when disabled)
// and its border in the state.  Returns the inside of the border.
TRect DrawField(TCanvas& Canvas, const TRect& R, TLookState State, TColor Color = Field);
// A check box of CheckSize x CheckSize with its top-left corner at (X, Y).
void DrawCheckBox(TCanvas& Canvas, int32_t X, int32_t Y, TCheckBoxState Check, TLookState State);
// A radio button of CheckSize x CheckSize with its top-left corner at (X, Y).
void DrawRadio(TCanvas& Canvas, int32_t X, int32_t Y, bool Checked, TLookState State);
// A filled triangle pointing in Direction, centred in R, at most 7 pixels wide.
void DrawArrow(TCanvas& Canvas, const TRect& R, TArrowDirection Direction, TColor Color);
// The arrow button of a combo box or date picker inside its field: the field's
// colour, a hot tint under the mouse, the pressed face while its list is open.
void DrawDropButton(TCanvas& Canvas, const TRect& R, TLookState State, TColor FieldColor = Field);
// The dotted focus rectangle (an inversion: drawing it twice removes it).
void DrawFocus(TCanvas& Canvas, const TRect& R);
// Fills R with a plain colour (the canvas's brush is left set to it).
void Fill(TCanvas& Canvas, const TRect& R, TColor Color);

// ---- captions ---------------------------------------------------------------------
// A caption's '&' marks the next character as its accelerator; "&&" stands
// for one '&'.
std::string StripAccelerators(std::string_view Caption);
// The accelerator's character, upper-cased for ASCII letters; 0 when none.
char AcceleratorOf(std::string_view Caption);
// True when Key (a virtual-key code: letters and digits are their ASCII
// upper-case codes) is the caption's accelerator.
bool IsAccelerator(uint16_t Key, std::string_view Caption);
// The caption without its '&' marks in R with the canvas's font, aligned,
// cut to R, the accelerator underlined when ShowAccelerator; greyed when
// Disabled (the font's colour otherwise).  The brush is left clear.
void DrawCaption(TCanvas& Canvas, const TRect& R, std::string_view Caption, TAlignment Alignment,
                 TTextLayout Layout, bool Disabled, bool ShowAccelerator = true);

// Lines of Text at most Width pixels wide in the canvas's font: breaks at
// line ends (CR LF, LF, CR), then, with WordWrap, between words (a word wider
// than Width breaks between characters, never inside a UTF-8 sequence).
std::vector<std::string> WrapText(TCanvas& Canvas, std::string_view Text, int32_t Width, bool WordWrap);

}  // namespace look

// ---- scroll bars ----------------------------------------------------------------------

enum TScrollBarKind : uint8_t { sbHorizontal, sbVertical };
// What a scroll step was: line and page steps, a position after a thumb drag
// (scPosition) and while it goes (scTrack), the ends, and the end of a step
// sequence (the button released).
enum TScrollCode : uint8_t { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };
// The parts of a scroll bar.
enum TScrollBarHit : uint8_t { shNone, shArrowLow, shArrowHigh, shTrackLow, shTrackHigh, shThumb };

// A scroll bar drawn inside a control (lists, memos, trees, grids, the scroll
// bar control itself).  The owner places it (Bounds, in its client
// coordinates), routes its mouse messages to it, runs the repeat timer and
// applies the steps it reports.
//
// Positions run from Min to MaxPosition: Max - PageSize + 1 with a page (the
// last page ends at Max), Max without one.  The thumb's length shows the
// page's share of Min..Max (at least MinThumb); without a page it is MinThumb.
// A bar whose track is shorter than its thumb shows no thumb; a disabled bar
// (Enabled false, or nothing to scroll) shows its arrows greyed and no thumb,
// and takes no steps.
//
// Owner protocol: MouseDown on a point of the bar starts a step sequence and
// returns true: the owner sends the moves and the release of that press to
// the part (the control holds the capture), and while Repeating() is true
// calls RepeatStep every look::RepeatInterval milliseconds after a first wait
// of look::RepeatDelay.  MouseMove outside a press tracks the hot part;
// MouseLeave clears it.
class TScrollBarPart {
 public:
  TScrollBarKind Kind = sbVertical;
  TRect Bounds;
  bool Enabled = true;
  int32_t SmallChange = 1;
  // A page step; 0 steps by PageSize (at least 1).
  int32_t LargeChange = 0;

  int32_t Min() const { return FMin; }
  int32_t Max() const { return FMax; }
  int32_t PageSize() const { return FPage; }
  int32_t Position() const { return FPos; }
  int32_t MaxPosition() const;
  // Sets the range, the page and the position (clamped to Min..MaxPosition;
  // Max below Min counts as Min, a negative page as 0).  Fires OnChange when
  // anything visible changed; no OnScroll.
  void SetParams(int32_t Position, int32_t Min, int32_t Max, int32_t PageSize = 0);
  void SetPosition(int32_t Position) { SetParams(Position, FMin, FMax, FPage); }
  // Whether there is anything to scroll.
  bool Scrollable() const { return Enabled && MaxPosition() > FMin; }

  // Geometry, in the owner's coordinates (empty rectangles when absent).
  TRect ArrowRect(bool High) const;
  TRect TrackRect() const;
  TRect ThumbRect() const;
  TScrollBarHit HitTest(TPoint P) const;
  TScrollBarHit Hot() const { return FHot; }
  TScrollBarHit Pressed() const { return FPressed; }

  bool MouseDown(TPoint P);
  void MouseMove(TPoint P);
  void MouseUp(TPoint P);
  void MouseLeave();
  bool Repeating() const { return FPressed != shNone && FPressed != shThumb; }
  void RepeatStep();
  // A step by code, as the keyboard or the wheel asks (scLineUp .. scBottom).
  void Scroll(TScrollCode Code);

  void Paint(TCanvas& Canvas) const;

  // Each step: its code and the new position, clamped; the handler may change
  // ScrollPos, and the part takes what it leaves (clamped again).
  std::function<void(TScrollCode Code, int32_t& ScrollPos)> OnScroll;
  // Something visible changed: the owner repaints Bounds.
  std::function<void()> OnChange;

 private:
  int32_t TrackLength() const;
  int32_t ThumbLength() const;
  int32_t ThumbStart() const;  // offset of the thumb in the track
  void Step(TScrollCode Code, int64_t NewPos);
  void SetHot(TScrollBarHit Value);
  void Changed() const;
  int32_t FMin = 0, FMax = 100, FPage = 0, FPos = 0;
  TScrollBarHit FHot = shNone, FPressed = shNone;
  bool FPressInside = false;  // the pointer is over the pressed part
  int32_t FGrab = 0;          // where in the thumb a drag took hold
  TPoint FLastPoint{0, 0};
};

// ---- pictures, bevels, tree shapes --------------------------------------------------

namespace look {

constexpr TColor TreeLine = 0xA0A0A0;    // the dotted lines of a tree view
constexpr TColor TreeButton = 0x7A7A7A;  // the border and sign of its expand buttons
constexpr int32_t TreeButtonSize = 9;    // expand buttons are 9 x 9

// The part Source of Glyph with its top-left corner at (X, Y), leaving out
// the pixels of TransparentColor (a plain colour); Disabled draws a light grey
// picture of it.  Parts of Source outside Glyph are left out.
void DrawGlyph(TCanvas& Canvas, int32_t X, int32_t Y, const TBitmap& Glyph, const TRect& Source,
               TColor TransparentColor, bool Disabled);
// A bevel of Width lines just inside R: light at the top and left and dark at
// the bottom and right when Raised, the other way round when not.  Returns
// the inside.
TRect DrawBevel(TCanvas& Canvas, const TRect& R, bool Raised, int32_t Width);
// A dotted line from (X1, Y1) along one axis to (X2, Y2) (the end included):
// the pixels whose coordinates add up to an even number.
void DrawDottedLine(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Color);
// The expand button of a tree node, TreeButtonSize square, centred on
// (CX, CY): a box with a minus when Expanded, else a plus.
void DrawExpandButton(TCanvas& Canvas, int32_t CX, int32_t CY, bool Expanded);

}  // namespace look

}  // namespace qel
