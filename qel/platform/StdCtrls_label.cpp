// Labels and DrawText.
#include <algorithm>

#include "qel/platform/SysUtils.h"
#include "qel/platform/detail/StdCtrls.h"

namespace qel {

namespace {

// One line of text to draw: bytes From..To of the text.
struct TTextRow {
  // Half-open: To is the byte after the last one, so an empty line is a row with From == To and
  // still takes a line's height.
  size_t From, To;
};

// The text without its '&' marks and the offset of the accelerator in it
// (npos: none).
std::string StripPrefix(std::string_view Text, size_t& Accel) {
  // Accel counts in the returned text, not in Text: "R&&D &Go" gives "R&D Go" and Accel 4.
  std::string out;
  out.reserve(Text.size());
  Accel = std::string::npos;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '&') {
      out.push_back(Text[i]);
      continue;
    }
    if (i + 1 < Text.size() && Text[i + 1] == '&') {
      out.push_back('&');
      ++i;
    } else if (i + 1 < Text.size() && Accel == std::string::npos) {
      // Only the first single mark sets it. Further ones are dropped, and so is a '&' at the very
      // end, which has no character to mark.
      Accel = out.size();
    }
  }
  return out;
}

}  // namespace

int32_t DrawText(TCanvas& Canvas, std::string_view Text, TRect& Rect, uint32_t Flags) {
  size_t accel = std::string::npos;
  std::string text = (Flags & DT_NOPREFIX) ? std::string(Text) : StripPrefix(Text, accel);
  const bool calc = (Flags & DT_CALCRECT) != 0;
  // Empty text is measured as one blank, so the rectangle takes a blank's width; for drawing it
  // stays empty.
  if (calc && text.empty()) text.assign(1, ' ');
  detail::TTextMeasure m;
  m.Use(Canvas.Font(), 0);
  const std::string_view s = text;
  std::vector<TTextRow> rows;
  auto blank = [&](size_t i) { return s[i] == ' ' || s[i] == '\t'; };
  if (Flags & DT_SINGLELINE) {
    rows.push_back({0, s.size()});
  } else {
    size_t i = 0;
    // Each pass takes the bytes from i up to a line break or the end. "a\r\nb" gives the rows 0..1
    // and 3..4; a break at the very end adds one empty row.
    for (;;) {
      size_t j = i;
      while (j < s.size() && s[j] != '\r' && s[j] != '\n') ++j;
      if (Flags & DT_WORDBREAK) {
        // The starts are relative to the substring, hence the i added below. A rectangle without
        // width wraps at 1 instead of at zero or less.
        const std::vector<uint32_t> starts = detail::WrapRows(m, s.substr(i, j - i), std::max(1, Rect.Width()));
        for (size_t k = 0; k < starts.size(); ++k) {
          size_t from = i + starts[k], to = k + 1 < starts.size() ? i + starts[k + 1] : j;
          // a wrapped row ends without its hanging blanks
          if (k + 1 < starts.size())
            while (to > from && blank(to - 1)) --to;
          rows.push_back({from, to});
        }
      } else {
        rows.push_back({i, j});
      }
      if (j >= s.size()) break;
      if (s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n') ++j;
      i = j + 1;
    }
  }
  const int32_t lh = m.LineHeight();
  // Counted in 64 bits and capped at half the int32_t range on the way out, so that many rows
  // can't overflow the result.
  const int64_t height = static_cast<int64_t>(rows.size()) * lh;
  if (calc) {
    int32_t widest = 0;
    for (const TTextRow& r : rows) widest = std::max(widest, m.Width(s.substr(r.From, r.To - r.From)));
    // Wrapped text keeps the width it was wrapped to.
    if (!(Flags & DT_WORDBREAK) || rows.size() == 1)
      Rect.Right = static_cast<int32_t>(std::min<int64_t>(int64_t{Rect.Left} + widest, INT32_MAX / 2));
    Rect.Bottom = static_cast<int32_t>(std::min<int64_t>(int64_t{Rect.Top} + height, INT32_MAX / 2));
    return static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX / 2));
  }
  // Vertical placement applies to DT_SINGLELINE alone: in a height of 20, a centred line of 14
  // starts 3 below the top.
  int64_t y = Rect.Top;
  if (Flags & DT_SINGLELINE) {
    if (Flags & DT_VCENTER)
      y = Rect.Top + (int64_t{Rect.Height()} - lh) / 2;
    else if (Flags & DT_BOTTOM)
      y = int64_t{Rect.Bottom} - lh;
  }
  const TRect saved = Canvas.ClipRect();
  if (!(Flags & DT_NOCLIP)) Canvas.IntersectClipRect(Rect);
  const TRect clip = Canvas.ClipRect();
  for (const TTextRow& r : rows) {
    // Rows run downwards, so the first one below the clip ends the drawing; the result is still
    // the height of all rows.
    if (y >= clip.Bottom) break;
    if (y + lh > clip.Top && !clip.IsEmpty()) {
      const std::string_view line = s.substr(r.From, r.To - r.From);
      const int32_t w = m.Width(line);
      int64_t x = Rect.Left;
      if (Flags & DT_CENTER)
        x = Rect.Left + (int64_t{Rect.Width()} - w) / 2;
      else if (Flags & DT_RIGHT)
        x = int64_t{Rect.Right} - w;
      const int32_t px = static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN / 2, INT32_MAX / 2));
      const int32_t py = static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2));
      m.Draw(Canvas, px, py, line);
      // The underline reaches to the start of the next UTF-8 character, so a letter of several
      // bytes is underlined whole. A mark before a line break falls in no row and draws nothing.
      if (accel != std::string::npos && accel >= r.From && accel < r.To) {
        const int32_t x0 = px + m.X(line, accel - r.From);
        const int32_t x1 = px + m.X(line, Utf8NextChar(s, accel) - r.From);
        const int32_t uy = py + m.Ascent() + 1;
        // Kept around the fill, so that the next rows are drawn with the caller's brush again.
        const TBrushStyle style = Canvas.Brush().Style();
        const TColor color = Canvas.Brush().Color();
        look::Fill(Canvas, TRect(x0, uy, x1, uy + 1), Canvas.Font().Color());
        Canvas.Brush().SetColor(color);
        Canvas.Brush().SetStyle(style);
      }
    }
    y += lh;
  }
  Canvas.SetClipRect(saved);
  return static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX / 2));
}

// ---- TCustomLabel -----------------------------------------------------------------------

TCustomLabel::TCustomLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetParentColor(true);
  SetBounds(0, 0, 65, 17);
  AdjustBounds();
}

uint32_t TCustomLabel::DrawFlags() const {
  uint32_t flags = DT_EXPANDTABS;
  if (FWordWrap) flags |= DT_WORDBREAK;
  if (FAlignment == taCenter) flags |= DT_CENTER;
  if (FAlignment == taRightJustify) flags |= DT_RIGHT;
  if (!FShowAccelChar) flags |= DT_NOPREFIX;
  return flags;
}

void TCustomLabel::DoDrawText(TRect& Rect, uint32_t Flags) {
  TCanvas& c = Canvas();
  // Assigned anew on each call, because drawing a disabled label leaves TextDisabled in the canvas
  // font.
  c.Font().Assign(&Font());
  if (!FShowAccelChar) Flags |= DT_NOPREFIX;
  if (!Enabled() && !(Flags & DT_CALCRECT)) c.Font().SetColor(look::TextDisabled);
  c.Brush().SetStyle(bsClear);
  DrawText(c, GetLabelText(), Rect, Flags);
  c.Brush().SetStyle(bsSolid);
}

void TCustomLabel::Paint() {
  TGraphicControl::Paint();
  TCanvas& c = Canvas();
  if (!FTransparent) look::Fill(c, ClientRect(), Color());
  TRect r = ClientRect();
  const uint32_t flags = DrawFlags();
  // The height is measured in a copy, so r keeps its width and wraps into the same rows when
  // drawn. In a client height of 40, centred text of 16 runs from 12 to 28; text higher than the
  // client starts above it.
  if (FLayout != tlTop) {
    TRect calc = r;
    DoDrawText(calc, flags | DT_CALCRECT);
    const int32_t h = calc.Height();
    if (FLayout == tlBottom)
      r.Top = r.Bottom - h;
    else
      r.Top += (r.Height() - h) / 2;
    r.Bottom = r.Top + std::max(h, 0);
  }
  DoDrawText(r, flags);
}

void TCustomLabel::AdjustBounds() {
  // Does nothing while the properties are being loaded; Loaded calls it again afterwards.
  if (!FAutoSize || ComponentState().Contains(csLoading)) return;
  TRect r = ClientRect();
  DoDrawText(r, DrawFlags() | DT_CALCRECT);
  // An edge anchored to the parent's keeps its gap to it, or the text's size
  // would carry that edge away from the parent's (and the gap would stay so
  // when the parent is resized).
  const TAnchors a = Anchors();
  // When the right edge has to stay, Left takes up the difference: Left 10 and width 65 with a new
  // width of 40 gives Left 35, and the edge stays at 75.
  int32_t x = Left(), y = Top(), w = r.Right, h = r.Bottom;
  if (a.Contains(akLeft) && a.Contains(akRight))
    w = Width();
  else if (FAlignment == taRightJustify || a.Contains(akRight))
    x += Width() - w;
  if (a.Contains(akTop) && a.Contains(akBottom))
    h = Height();
  else if (a.Contains(akBottom))
    y += Height() - h;
  SetBounds(x, y, w, h);
}

void TCustomLabel::Loaded() {
  TGraphicControl::Loaded();
  AdjustBounds();
}

void TCustomLabel::SetAlignment(TAlignment Value) {
  if (SetField(FAlignment, Value)) Invalidate();
}

void TCustomLabel::SetLayout(TTextLayout Value) {
  if (SetField(FLayout, Value)) Invalidate();
}

void TCustomLabel::SetAutoSize(bool Value) {
  if (SetField(FAutoSize, Value)) AdjustBounds();
}

void TCustomLabel::SetWordWrap(bool Value) {
  if (!SetField(FWordWrap, Value)) return;
  // The new rows may fill the same bounds as before, so the repaint is asked for separately.
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::SetTransparent(bool Value) {
  if (SetField(FTransparent, Value)) Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool Value) {
  if (!SetField(FShowAccelChar, Value)) return;
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::SetFocusControl(TWinControl* Value) {
  FFocusControl = Value;
  FFocusAlive = TAliveToken(Value);
}

void TCustomLabel::CMTextChanged() {
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::CMFontChanged() { AdjustBounds(); }

void TCustomLabel::ControlMessage(TControlMessage& Message) {
  TGraphicControl::ControlMessage(Message);
  if (Message.Msg != CM_DIALOGCHAR || !FShowAccelChar || !Enabled() || !Showing()) return;
  TWinControl* target = FocusControl();
  if (!target || !target->CanFocus()) return;
  // The range is checked before the cast, which would otherwise cut 0x10041 down to 0x41 and take
  // it for an 'A'.
  if (Message.WParam < 0 || Message.WParam > 0xFFFF ||
      !look::IsAccelerator(static_cast<uint16_t>(Message.WParam), Caption()))
    return;
  target->SetFocus();
  Message.Result = 1;
}

}  // namespace qel
