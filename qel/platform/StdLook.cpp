/*
 * Paints the pieces that controls are made of, such as button faces, fields, marks, arrows,
 * captions and bevels, and runs the logic of a scroll bar. The drawing functions keep no state of
 * their own, but they leave the canvas's brush and pen changed. Where several states apply,
 * disabled is looked at first, then pressed, then hot. The scroll bar part turns mouse events and
 * scroll codes into steps, which pass through Step to be clamped and offered to OnScroll before
 * the position moves. Its rectangles are worked out from Bounds and the range on each call, so hit
 * tests and painting agree.
 */
#include "qel/platform/StdLook.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace qel {
namespace look {

namespace {

// Rectangles that do not meet give one with its edges crossed; Fill takes it as empty and draws
// nothing.
TRect Intersect(const TRect& A, const TRect& B) {
  return TRect(std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
               std::min(A.Bottom, B.Bottom));
}

// Length of the UTF-8 sequence that starts with byte c (1 for stray bytes, so
// a walk always moves on).
size_t SequenceLength(unsigned char c) {
  if (c >= 0xF0 && c <= 0xF4) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  // 0x80 to 0xBF continue a sequence, and 0xC0 and 0xC1 start no valid one, so they take up one
  // byte.
  if (c >= 0xC2) return 2;
  return 1;
}

// s[i] must exist. A sequence cut short or broken by a wrong byte is stepped over one byte at a
// time: 0xE2 followed by "a" ends at i + 1.
size_t NextBoundary(std::string_view s, size_t i) {
  const size_t n = SequenceLength(static_cast<unsigned char>(s[i]));
  if (i + n > s.size()) return i + 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return i + 1;
  return i + n;
}

}  // namespace

int32_t LineHeight(TCanvas& Canvas) { return Canvas.TextHeight("Wg"); }
int32_t ItemHeight(TCanvas& Canvas) { return LineHeight(Canvas) + 3; }

// Leaves the brush solid in Color; a caller that wants a clear brush afterwards must set it again,
// as DrawCaption does.
void Fill(TCanvas& Canvas, const TRect& R, TColor Color) {
  if (R.IsEmpty()) return;
  Canvas.Brush().SetStyle(bsSolid);
  Canvas.Brush().SetColor(Color);
  Canvas.FillRect(R);
}

void DrawBorder(TCanvas& Canvas, const TRect& R, TColor Color) {
  if (R.IsEmpty()) return;
  Canvas.Brush().SetStyle(bsSolid);
  Canvas.Brush().SetColor(Color);
  Canvas.FrameRect(R);
}

void DrawButtonFace(TCanvas& Canvas, const TRect& R, TLookState State, bool Flat) {
  if (R.IsEmpty()) return;
  TColor face = ButtonFace, border = ButtonBorder;
  // The first state that applies wins: disabled, then pressed or checked, hot, flat, and last
  // default or focused. So a flat button at rest shows no focus border.
  if (State.Contains(lsDisabled)) {
    face = ButtonFaceDisabled;
    border = ButtonBorderDisabled;
    // A disabled flat button blends into its surroundings, unless it is checked, where the
    // disabled colours keep it visible.
    if (Flat && !State.Contains(lsChecked)) face = border = Face;
  } else if (State.Contains(lsPressed) || State.Contains(lsChecked)) {
    face = ButtonFacePressed;
    border = ButtonBorderPressed;
  } else if (State.Contains(lsHot)) {
    face = ButtonFaceHot;
    border = ButtonBorderHot;
  } else if (Flat) {
    face = border = Face;
  } else if (State.Contains(lsDefault) || State.Contains(lsFocused)) {
    border = FocusBorder;
  }
  Fill(Canvas, R, face);
  DrawBorder(Canvas, R, border);
  // The default button carries a second line inside its border.
  if (!Flat && State.Contains(lsDefault) && !State.Contains(lsDisabled) && R.Width() > 4 && R.Height() > 4)
    DrawBorder(Canvas, TRect(R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1), border);
}

TRect DrawField(TCanvas& Canvas, const TRect& R, TLookState State, TColor Color) {
  if (R.IsEmpty()) return R;
  const bool disabled = State.Contains(lsDisabled);
  Fill(Canvas, R, disabled ? FieldDisabled : Color);
  const TColor border = disabled                      ? FieldBorderDisabled
                        : State.Contains(lsFocused) ? FocusBorder
                        : State.Contains(lsHot)     ? FieldBorderHot
                                                    : FieldBorder;
  DrawBorder(Canvas, R, border);
  // A field narrower than its two borders gives an empty inner rectangle rather than an inverted
  // one.
  return TRect(R.Left + Border, R.Top + Border, std::max(R.Left + Border, R.Right - Border),
               std::max(R.Top + Border, R.Bottom - Border));
}

void DrawCheckBox(TCanvas& Canvas, int32_t X, int32_t Y, TCheckBoxState Check, TLookState State) {
  const TRect box(X, Y, X + CheckSize, Y + CheckSize);
  const bool disabled = State.Contains(lsDisabled);
  const TColor face = disabled                    ? FieldDisabled
                      : State.Contains(lsPressed) ? ButtonFacePressed
                      : State.Contains(lsHot)     ? ButtonFaceHot
                                                  : Field;
  Fill(Canvas, box, face);
  const TColor border = disabled ? MarkDisabled
                        : (State.Contains(lsHot) || State.Contains(lsFocused)) ? FocusBorder
                                                                               : Mark;
  DrawBorder(Canvas, box, border);
  const TColor mark = disabled ? MarkDisabled : Mark;
  if (Check == cbGrayed) {
    Fill(Canvas, TRect(X + 3, Y + 3, X + CheckSize - 3, Y + CheckSize - 3), mark);
  } else if (Check == cbChecked) {
    // A tick two pixels thick: down from (3, 6) to (5, 8), then up to (9, 4).
    Canvas.Pen().SetStyle(psSolid);
    Canvas.Pen().SetMode(pmCopy);
    Canvas.Pen().SetWidth(1);
    Canvas.Pen().SetColor(mark);
    for (int32_t d = 0; d < 2; ++d) {
      // LineTo leaves out its end point, so aiming at column 10 ends the tick in column 9. The
      // second pass runs one pixel lower and gives the thickness.
      Canvas.MoveTo(X + 3, Y + 5 + d);
      Canvas.LineTo(X + 5, Y + 7 + d);
      Canvas.LineTo(X + 10, Y + 2 + d);
    }
  }
}

void DrawRadio(TCanvas& Canvas, int32_t X, int32_t Y, bool Checked, TLookState State) {
  const bool disabled = State.Contains(lsDisabled);
  const TColor face = disabled                    ? FieldDisabled
                      : State.Contains(lsPressed) ? ButtonFacePressed
                      : State.Contains(lsHot)     ? ButtonFaceHot
                                                  : Field;
  const TColor border = disabled ? MarkDisabled
                        : (State.Contains(lsHot) || State.Contains(lsFocused)) ? FocusBorder
                                                                               : Mark;
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Pen().SetMode(pmCopy);
  Canvas.Pen().SetWidth(1);
  Canvas.Pen().SetColor(border);
  Canvas.Brush().SetStyle(bsSolid);
  Canvas.Brush().SetColor(face);
  Canvas.Ellipse(X, Y, X + CheckSize, Y + CheckSize);
  if (Checked) {
    const TColor mark = disabled ? MarkDisabled : Mark;
    Canvas.Pen().SetColor(mark);
    Canvas.Brush().SetColor(mark);
    Canvas.Ellipse(X + 3, Y + 3, X + CheckSize - 3, Y + CheckSize - 3);
  }
}

void DrawArrow(TCanvas& Canvas, const TRect& R, TArrowDirection Direction, TColor Color) {
  if (R.IsEmpty()) return;
  // A triangle of rows 1, 3, 5, 7 pixels wide (smaller in small boxes).
  const bool vertical = Direction == adUp || Direction == adDown;
  const int32_t across = vertical ? R.Width() : R.Height();
  const int32_t along = vertical ? R.Height() : R.Width();
  // Row i is 2 * i + 1 pixels wide, so (across + 1) / 2 rows fit: a box 5 wide and 9 high gets 3
  // rows for a down arrow, the widest filling all 5. The box's other side limits the rows too, and
  // 4 is the most.
  const int32_t rows = std::max(1, std::min({4, (across + 1) / 2, along}));
  const int32_t cx = R.Left + (R.Width() - 1) / 2, cy = R.Top + (R.Height() - 1) / 2;
  for (int32_t i = 0; i < rows; ++i) {
    // Row i counts from the tip.
    const int32_t off = i - rows / 2;
    // Down and right use -off where up and left use off, which turns the tip to the other side.
    switch (Direction) {
      case adUp: Fill(Canvas, TRect(cx - i, cy + off, cx + i + 1, cy + off + 1), Color); break;
      case adDown: Fill(Canvas, TRect(cx - i, cy - off, cx + i + 1, cy - off + 1), Color); break;
      case adLeft: Fill(Canvas, TRect(cx + off, cy - i, cx + off + 1, cy + i + 1), Color); break;
      case adRight: Fill(Canvas, TRect(cx - off, cy - i, cx - off + 1, cy + i + 1), Color); break;
    }
  }
}

void DrawDropButton(TCanvas& Canvas, const TRect& R, TLookState State, TColor FieldColor) {
  if (R.IsEmpty()) return;
  const bool enabled = !State.Contains(lsDisabled);
  const TColor face = !enabled                     ? FieldDisabled
                      : State.Contains(lsPressed) ? ButtonFacePressed
                      : State.Contains(lsHot)     ? HotItem
                                                  : FieldColor;
  Fill(Canvas, R, face);
  DrawArrow(Canvas, R, adDown, enabled ? Mark : MarkDisabled);
}

void DrawFocus(TCanvas& Canvas, const TRect& R) {
  if (!R.IsEmpty()) Canvas.DrawFocusRect(R);
}

// "&&" becomes one "&" and a single "&" is dropped, also at the very end: "&Save && E&xit" gives
// "Save & Exit".
std::string StripAccelerators(std::string_view Caption) {
  std::string out;
  out.reserve(Caption.size());
  for (size_t i = 0; i < Caption.size(); ++i) {
    if (Caption[i] == '&') {
      if (i + 1 < Caption.size() && Caption[i + 1] == '&') out.push_back('&'), ++i;
      continue;
    }
    out.push_back(Caption[i]);
  }
  return out;
}

namespace {
// The byte offset, in the stripped caption, of the accelerator; npos when none.
size_t AcceleratorOffset(std::string_view Caption) {
  // Counts the bytes that StripAccelerators would put out, so the result indexes its text: "Save
  // && E&xit" gives 8, the "x" of "Save & Exit".
  size_t out = 0;
  for (size_t i = 0; i < Caption.size(); ++i) {
    if (Caption[i] == '&') {
      if (i + 1 < Caption.size() && Caption[i + 1] == '&') {
        ++i, ++out;
        continue;
      }
      if (i + 1 < Caption.size()) return out;
      continue;
    }
    ++out;
  }
  return std::string_view::npos;
}
}  // namespace

char AcceleratorOf(std::string_view Caption) {
  const size_t at = AcceleratorOffset(Caption);
  if (at == std::string_view::npos) return 0;
  const char c = StripAccelerators(Caption)[at];
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Key codes of letters and digits equal their upper-case ASCII codes, so "&Save" answers to 0x53.
// A non-ASCII accelerator is underlined by DrawCaption but matches no key.
bool IsAccelerator(uint16_t Key, std::string_view Caption) {
  const char c = AcceleratorOf(Caption);
  return c != 0 && static_cast<unsigned char>(c) < 0x80 && Key == static_cast<unsigned char>(c);
}

void DrawCaption(TCanvas& Canvas, const TRect& R, std::string_view Caption, TAlignment Alignment,
                 TTextLayout Layout, bool Disabled, bool ShowAccelerator) {
  if (R.IsEmpty()) return;
  const std::string text = StripAccelerators(Caption);
  const TColor saved = Canvas.Font().Color();
  if (Disabled) Canvas.Font().SetColor(TextDisabled);
  const int32_t w = Canvas.TextWidth(text), h = Canvas.TextHeight(text);
  int32_t x = R.Left, y = R.Top;
  // Text wider than R starts left of it when centred, and TextRect cuts it to R on both sides.
  if (Alignment == taCenter) x = R.Left + (R.Width() - w) / 2;
  else if (Alignment == taRightJustify) x = R.Right - w;
  if (Layout == tlCenter) y = R.Top + (R.Height() - h) / 2;
  else if (Layout == tlBottom) y = R.Bottom - h;
  Canvas.Brush().SetStyle(bsClear);
  Canvas.TextRect(R, x, y, text);
  const size_t at = ShowAccelerator ? AcceleratorOffset(Caption) : std::string_view::npos;
  if (at != std::string_view::npos && at < text.size()) {
    // The underline must span a whole character, which may be several bytes; its ends are measured
    // as prefixes of the drawn text.
    const size_t end = NextBoundary(text, at);
    const int32_t x0 = x + Canvas.TextWidth(std::string_view(text).substr(0, at));
    const int32_t x1 = x + Canvas.TextWidth(std::string_view(text).substr(0, end));
    const int32_t uy = y + Canvas.TextAscent() + 1;
    const TRect line = Intersect(TRect(x0, uy, x1, uy + 1), R);
    Fill(Canvas, line, Canvas.Font().Color());
    // Fill has left the brush solid; this brings back the clear brush that the path without an
    // accelerator also leaves.
    Canvas.Brush().SetStyle(bsClear);
  }
  if (Disabled) Canvas.Font().SetColor(saved);
}

// Breaks in Text are kept in both modes: an empty paragraph gives an empty line, and so does a
// break at the very end. With WordWrap off, Width is not used.
std::vector<std::string> WrapText(TCanvas& Canvas, std::string_view Text, int32_t Width, bool WordWrap) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t end = Text.find_first_of("\r\n", start);
    const std::string_view para = Text.substr(start, end == std::string_view::npos ? Text.size() - start : end - start);
    if (!WordWrap || Canvas.TextWidth(para) <= Width) {
      lines.emplace_back(para);
    } else {
      // Greedy: the longest run of words that fits; a lone word too wide breaks
      // between characters.  Widths add up character by character (no
      // kerning, and a character's bytes decode alike alone or in the line),
      // so a line grows by each character's own width: no line is measured
      // over again as it grows.
      size_t i = 0;
      while (i < para.size()) {
        size_t fit = i, j = i;
        size_t lastBreak = std::string_view::npos;
        int64_t lineW = 0;
        while (j < para.size()) {
          if (para[j] == ' ') lastBreak = j;  // the text before it fits
          const size_t next = NextBoundary(para, j);
          lineW += Canvas.TextWidth(para.substr(j, next - j));
          if (std::min<int64_t>(lineW, INT32_MAX) > Width) break;  // as TextWidth clamps
          j = next;
          fit = j;
        }
        if (fit >= para.size()) {
          lines.emplace_back(para.substr(i));
          break;
        }
        // Goes back to the last blank, else to the last character that fits. At 10 per character
        // and Width 40, "ab cdef" stops at "d" with fit 4 and lastBreak 2, so the lines are "ab"
        // and "cdef". The test lastBreak > i rules out an empty line before a leading blank.
        size_t cut = lastBreak != std::string_view::npos && lastBreak > i ? lastBreak : fit;
        if (cut == i) cut = NextBoundary(para, i);  // not even one character fits
        std::string_view line = para.substr(i, cut - i);
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        lines.emplace_back(line);
        // The blanks at the cut belong to neither line: they are trimmed from this one and skipped
        // before the next.
        i = cut;
        while (i < para.size() && para[i] == ' ') ++i;
      }
    }
    if (end == std::string_view::npos) break;
    if (Text[end] == '\r' && end + 1 < Text.size() && Text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

}  // namespace look

// ---- TScrollBarPart ------------------------------------------------------------------

namespace {
constexpr int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

// The last page ends at FMax: a range of 0 to 99 with a page of 10 stops at 90. Without a page,
// FMax itself can be reached; a page longer than the range leaves just FMin.
int32_t TScrollBarPart::MaxPosition() const {
  if (FPage <= 0) return FMax;
  return static_cast<int32_t>(std::max<int64_t>(FMin, int64_t{FMax} - FPage + 1));
}

void TScrollBarPart::SetParams(int32_t Position, int32_t Min, int32_t Max, int32_t PageSize) {
  const int32_t oldPos = FPos, oldMin = FMin, oldMax = FMax, oldPage = FPage;
  FMin = Min;
  FMax = std::max(Min, Max);
  FPage = std::max(0, PageSize);
  // Needs the new limits and page, so it comes after them. A Max below Min has become Min, and a
  // negative page 0. Setting values this way does not call OnScroll.
  FPos = static_cast<int32_t>(Clamp64(Position, FMin, MaxPosition()));
  if (FPos != oldPos || FMin != oldMin || FMax != oldMax || FPage != oldPage) Changed();
}

TRect TScrollBarPart::ArrowRect(bool High) const {
  const TRect& b = Bounds;
  if (b.IsEmpty()) return TRect();
  if (Kind == sbVertical) {
    // Half the bar at most, so in a short bar the two arrows meet but do not overlap.
    const int32_t a = std::min(look::ScrollBarSize, b.Height() / 2);
    return High ? TRect(b.Left, b.Bottom - a, b.Right, b.Bottom) : TRect(b.Left, b.Top, b.Right, b.Top + a);
  }
  const int32_t a = std::min(look::ScrollBarSize, b.Width() / 2);
  return High ? TRect(b.Right - a, b.Top, b.Right, b.Bottom) : TRect(b.Left, b.Top, b.Left + a, b.Bottom);
}

TRect TScrollBarPart::TrackRect() const {
  const TRect lo = ArrowRect(false), hi = ArrowRect(true);
  if (Bounds.IsEmpty()) return TRect();
  return Kind == sbVertical ? TRect(Bounds.Left, lo.Bottom, Bounds.Right, hi.Top)
                            : TRect(lo.Right, Bounds.Top, hi.Left, Bounds.Bottom);
}

int32_t TScrollBarPart::TrackLength() const {
  const TRect t = TrackRect();
  return std::max(0, Kind == sbVertical ? t.Height() : t.Width());
}

// Gives the page's share of the range: a track of 200 with range 0 to 99 and a page of 25 gives
// 50, if MinThumb is not larger. MinThumb can make the thumb longer than the track; ThumbRect then
// shows none.
int32_t TScrollBarPart::ThumbLength() const {
  const int32_t track = TrackLength();
  if (FPage <= 0) return look::MinThumb;
  const int64_t range = int64_t{FMax} - FMin + 1;
  const int64_t len = int64_t{track} * std::min<int64_t>(FPage, range) / range;
  return static_cast<int32_t>(std::max<int64_t>(look::MinThumb, len));
}

// Maps FMin to MaxPosition onto the free part of the track. With 150 pixels free and positions 0
// to 75, position 30 starts at 60. The early return also keeps span from being a zero divisor.
int32_t TScrollBarPart::ThumbStart() const {
  const int64_t free = TrackLength() - ThumbLength();
  const int64_t span = int64_t{MaxPosition()} - FMin;
  if (free <= 0 || span <= 0) return 0;
  return static_cast<int32_t>((int64_t{FPos} - FMin) * free / span);
}

TRect TScrollBarPart::ThumbRect() const {
  if (!Scrollable() || TrackLength() < ThumbLength()) return TRect();
  const TRect t = TrackRect();
  const int32_t s = ThumbStart(), l = ThumbLength();
  return Kind == sbVertical ? TRect(t.Left, t.Top + s, t.Right, t.Top + s + l)
                            : TRect(t.Left + s, t.Top, t.Left + s + l, t.Bottom);
}

TScrollBarHit TScrollBarPart::HitTest(TPoint P) const {
  if (!Bounds.Contains(P)) return shNone;
  if (ArrowRect(false).Contains(P)) return shArrowLow;
  if (ArrowRect(true).Contains(P)) return shArrowHigh;
  const TRect th = ThumbRect();
  if (th.Contains(P)) return shThumb;
  if (th.IsEmpty()) return shTrackLow;  // a track without thumb: pages towards nothing useful
  const bool low = Kind == sbVertical ? P.Y < th.Top : P.X < th.Left;
  return low ? shTrackLow : shTrackHigh;
}

void TScrollBarPart::Changed() const {
  if (OnChange) OnChange();
}

void TScrollBarPart::SetHot(TScrollBarHit Value) {
  if (FHot == Value) return;
  FHot = Value;
  Changed();
}

// NewPos has 64 bits so that a step past the int32_t limits is clamped, not overflowed. OnScroll
// may change pos, hence the second clamp. The part goes on using its fields after that call, so
// OnScroll must not destroy it; TScrollBar queues its steps for that reason.
void TScrollBarPart::Step(TScrollCode Code, int64_t NewPos) {
  int32_t pos = static_cast<int32_t>(Clamp64(NewPos, FMin, MaxPosition()));
  if (OnScroll) OnScroll(Code, pos);
  pos = static_cast<int32_t>(Clamp64(pos, FMin, MaxPosition()));
  if (pos != FPos) {
    FPos = pos;
    Changed();
  }
}

void TScrollBarPart::Scroll(TScrollCode Code) {
  if (!Scrollable()) return;
  // A LargeChange of 0 means a page step of FPage, or of 1 when there is no page.
  const int64_t page = LargeChange > 0 ? LargeChange : std::max(1, FPage);
  switch (Code) {
    case scLineUp: Step(Code, int64_t{FPos} - SmallChange); break;
    case scLineDown: Step(Code, int64_t{FPos} + SmallChange); break;
    case scPageUp: Step(Code, FPos - page); break;
    case scPageDown: Step(Code, FPos + page); break;
    case scTop: Step(Code, FMin); break;
    case scBottom: Step(Code, MaxPosition()); break;
    // These carry no move of their own but still reach OnScroll.
    case scPosition:
    case scTrack:
    case scEndScroll: Step(Code, FPos); break;
  }
}

bool TScrollBarPart::MouseDown(TPoint P) {
  const TScrollBarHit hit = HitTest(P);
  if (hit == shNone) return false;
  FLastPoint = P;
  if (!Scrollable()) return true;  // the bar swallows the press but does nothing
  FPressed = hit;
  FPressInside = true;
  if (hit == shThumb) {
    const TRect th = ThumbRect();
    // How far into the thumb it was taken; MouseMove subtracts this so that the thumb does not
    // jump to the pointer.
    FGrab = Kind == sbVertical ? P.Y - th.Top : P.X - th.Left;
    Changed();
  } else {
    Changed();
    // The first step comes at once; the owner's timer brings the later ones through RepeatStep.
    RepeatStep();
  }
  return true;
}

void TScrollBarPart::RepeatStep() {
  // Steps pause while the pointer is off the pressed part and go on when it returns.
  if (FPressed == shNone || FPressed == shThumb || !FPressInside) return;
  switch (FPressed) {
    case shArrowLow: Scroll(scLineUp); break;
    case shArrowHigh: Scroll(scLineDown); break;
    case shTrackLow:
    case shTrackHigh: {
      // Page towards the pointer until the thumb reaches it.
      const TRect th = ThumbRect();
      const int32_t p = Kind == sbVertical ? FLastPoint.Y : FLastPoint.X;
      const int32_t a = Kind == sbVertical ? th.Top : th.Left, b = Kind == sbVertical ? th.Bottom : th.Right;
      if (FPressed == shTrackLow && (th.IsEmpty() || p < a)) Scroll(scPageUp);
      else if (FPressed == shTrackHigh && p >= b) Scroll(scPageDown);
      break;
    }
    default: break;
  }
}

void TScrollBarPart::MouseMove(TPoint P) {
  FLastPoint = P;
  if (FPressed == shNone) {
    SetHot(Scrollable() ? HitTest(P) : shNone);
    return;
  }
  if (FPressed != shThumb) {
    // For a held track the whole track counts as inside, since paging moves the thumb under the
    // pointer and so changes what HitTest finds.
    const bool inside = HitTest(P) == FPressed ||
                        ((FPressed == shTrackLow || FPressed == shTrackHigh) && TrackRect().Contains(P));
    if (inside != FPressInside) {
      FPressInside = inside;
      Changed();
    }
    return;
  }
  const int64_t free = TrackLength() - ThumbLength();
  const int64_t span = int64_t{MaxPosition()} - FMin;
  if (free <= 0 || span <= 0) return;
  const TRect t = TrackRect();
  const int64_t offset = (Kind == sbVertical ? int64_t{P.Y} - t.Top : int64_t{P.X} - t.Left) - FGrab;
  // Nearest position to where the thumb's start now is.
  const int64_t clamped = Clamp64(offset, 0, free);
  // Half of free is added to round to the nearest position: with free 150, span 75 and FMin 0, an
  // offset of 61 gives (4575 + 75) / 150 = 31.
  const int64_t pos = FMin + (clamped * span + free / 2) / free;
  if (pos != FPos) Step(scTrack, pos);
}

void TScrollBarPart::MouseUp(TPoint P) {
  FLastPoint = P;
  const TScrollBarHit was = FPressed;
  if (was == shNone) return;
  // Released before the steps run, so OnScroll finds the bar no longer pressed. A thumb then
  // reports scPosition and scEndScroll, the other parts just scEndScroll.
  FPressed = shNone;
  FPressInside = false;
  if (was == shThumb) Step(scPosition, FPos);
  Step(scEndScroll, FPos);
  FHot = HitTest(P);
  Changed();
}

void TScrollBarPart::MouseLeave() {
  if (FPressed == shNone) SetHot(shNone);
}

void TScrollBarPart::Paint(TCanvas& Canvas) const {
  if (Bounds.IsEmpty()) return;
  const bool live = Scrollable();
  look::Fill(Canvas, Bounds, look::ScrollTrack);
  // The pressed part shows pressed only while the pointer is over it.
  const TScrollBarHit pressed = FPressInside ? FPressed : (FPressed == shThumb ? shThumb : shNone);
  const bool vertical = Kind == sbVertical;
  for (int high = 0; high < 2; ++high) {
    const TRect a = ArrowRect(high != 0);
    const TScrollBarHit part = high ? shArrowHigh : shArrowLow;
    TColor glyph = live ? look::ScrollThumbPressed : look::MarkDisabled;
    if (live && pressed == part) {
      look::Fill(Canvas, a, look::ScrollArrowPressed);
      glyph = clWhite;
    } else if (live && FHot == part && FPressed == shNone) {
      look::Fill(Canvas, a, look::ScrollArrowHot);
    }
    const TArrowDirection dir = vertical ? (high ? adDown : adUp) : (high ? adRight : adLeft);
    look::DrawArrow(Canvas, a, dir, glyph);
  }
  const TRect th = ThumbRect();
  if (!th.IsEmpty()) {
    const TColor c = FPressed == shThumb                   ? look::ScrollThumbPressed
                     : (FHot == shThumb && FPressed == shNone) ? look::ScrollThumbHot
                                                                : look::ScrollThumb;
    // The thumb stands a little inside the bar's width.
    const int32_t inset = vertical ? std::min(2, th.Width() / 4) : std::min(2, th.Height() / 4);
    const TRect r = vertical ? TRect(th.Left + inset, th.Top, th.Right - inset, th.Bottom)
                             : TRect(th.Left, th.Top + inset, th.Right, th.Bottom - inset);
    look::Fill(Canvas, r, c);
  }
}

// ---- pictures, bevels, tree shapes --------------------------------------------------

namespace look {

void DrawGlyph(TCanvas& Canvas, int32_t X, int32_t Y, const TBitmap& Glyph, const TRect& Source,
               TColor TransparentColor, bool Disabled) {
  // Source may reach outside the bitmap. The part inside still lands in its own place, as offsets
  // are counted from Source.Left and Source.Top, not from the cut edges.
  const int32_t x0 = std::max(0, Source.Left), y0 = std::max(0, Source.Top);
  const int32_t x1 = std::min(Glyph.Width(), Source.Right), y1 = std::min(Glyph.Height(), Source.Bottom);
  const TColor key = ColorToRGB(TransparentColor);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      const TColor c = Glyph.GetPixel(x, y);
      if (c == key) continue;
      TColor out = c;
      if (Disabled) {
        // Light grey of the pixel's brightness.
        const uint32_t v = (GetRValue(c) * 3u + GetGValue(c) * 6u + GetBValue(c)) / 10u;
        // Brings 0 to 255 into 150 to 240: black becomes 150 and white 240, so the picture keeps
        // its shapes in pale grey.
        const auto g = static_cast<uint8_t>(150u + v * 90u / 255u);
        out = RGBToColor(g, g, g);
      }
      Canvas.SetPixels(X + (x - Source.Left), Y + (y - Source.Top), out);
    }
}

// Draws up to Width rings from the outside in and returns what is left inside. The bottom and
// right edges are drawn last, so the top right and bottom left corners take their colour.
TRect DrawBevel(TCanvas& Canvas, const TRect& R, bool Raised, int32_t Width) {
  TRect r = R;
  const TColor tl = Raised ? BevelLight : Bevel, br = Raised ? Bevel : BevelLight;
  for (int32_t i = 0; i < Width && !r.IsEmpty(); ++i) {
    Fill(Canvas, TRect(r.Left, r.Top, r.Right, r.Top + 1), tl);
    Fill(Canvas, TRect(r.Left, r.Top, r.Left + 1, r.Bottom), tl);
    Fill(Canvas, TRect(r.Left, r.Bottom - 1, r.Right, r.Bottom), br);
    Fill(Canvas, TRect(r.Right - 1, r.Top, r.Right, r.Bottom), br);
    r = TRect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1);
  }
  return TRect(r.Left, r.Top, std::max(r.Left, r.Right), std::max(r.Top, r.Bottom));
}

// A dot is set where x + y is even, so lines that meet or are drawn in pieces share one pattern.
// Both ends belong to the line; cutting it to the clip first saves stepping along hidden pixels.
// Slanted lines draw nothing.
void DrawDottedLine(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Color) {
  const TRect clip = Canvas.ClipRect();
  if (Y1 == Y2) {
    const int32_t a = std::max(std::min(X1, X2), clip.Left), b = std::min(std::max(X1, X2), clip.Right - 1);
    if (Y1 < clip.Top || Y1 >= clip.Bottom) return;
    for (int32_t x = a; x <= b; ++x)
      if (((x + Y1) & 1) == 0) Canvas.SetPixels(x, Y1, Color);
  } else if (X1 == X2) {
    const int32_t a = std::max(std::min(Y1, Y2), clip.Top), b = std::min(std::max(Y1, Y2), clip.Bottom - 1);
    if (X1 < clip.Left || X1 >= clip.Right) return;
    for (int32_t y = a; y <= b; ++y)
      if (((X1 + y) & 1) == 0) Canvas.SetPixels(X1, y, Color);
  }
}

void DrawExpandButton(TCanvas& Canvas, int32_t CX, int32_t CY, bool Expanded) {
  const int32_t h = TreeButtonSize / 2;
  // The + 1 makes the box 2 * h + 1 pixels wide and high, so that CX and CY are its middle.
  const TRect box(CX - h, CY - h, CX + h + 1, CY + h + 1);
  Fill(Canvas, box, Field);
  DrawBorder(Canvas, box, TreeButton);
  Fill(Canvas, TRect(CX - 2, CY, CX + 3, CY + 1), Mark);
  if (!Expanded) Fill(Canvas, TRect(CX, CY - 2, CX + 1, CY + 3), Mark);
}

}  // namespace look

}  // namespace qel
