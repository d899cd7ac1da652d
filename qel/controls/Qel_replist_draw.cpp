// TReportListView's drawing: data cells with their row colours, check boxes,
// radio buttons, hidden passwords and shortened texts; the common header
// across the visible columns; column headers with the sort arrow; the empty
// message and the line between rows.  Cell coordinates are the grid's; what
// the layout puts at x = 0 or y = 0 starts at the cell area's corner.
#include <algorithm>
#include <cmath>
#include <string>

#include "qel/controls/Qel_replist.h"
#include "qel/controls/detail/Replist.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/platform/SysUtils.h"

namespace qel {

namespace {

// The dark side of the bevels and of the sort arrow; clWhite is the light side.
constexpr TColor kGrey = 0x808080;

// The pen position stays at (X2, Y2) afterwards: the bevels and the sort arrow go on from there
// with a bare LineTo.
void Line(TCanvas& C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  C.MoveTo(X1, Y1);
  C.LineTo(X2, Y2);
}

// n rounded half to even, at least 1.
int32_t KeepCount(double n) {
  const double r = std::nearbyint(n);
  // The cap comes before the cast, since a double beyond the int32_t range has no defined
  // conversion. 2.5 gives 2, 3.5 gives 4, and a negative estimate from a very narrow column gives
  // 1.
  return r < 1 ? 1 : r > 1e9 ? 1000000000 : static_cast<int32_t>(r);
}

// The first n bytes (backed off to a character boundary).
std::string_view Head(std::string_view S, int32_t n) {
  // n must not be negative, as it would turn into a huge size_t; KeepCount sees to that. An n
  // beyond the text gives the whole text.
  return Utf8Head(S, static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(S.size()))));
}

// The last n bytes (moved on to a character boundary).
std::string_view Tail(std::string_view S, int32_t n) {
  // Starting inside a character moves the start forward, so the result may be shorter than n
  // bytes. With n = 1 and a two-byte character at the end it is empty.
  size_t start = S.size() - static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(S.size())));
  while (start < S.size() && !Utf8IsBoundary(S, start)) ++start;
  return S.substr(start);
}

// The lines of a text split at C.
std::vector<std::string_view> SplitAt(std::string_view S, char C) {
  // The views point into S, which must outlive them. There is at least one line, even for an empty
  // text, and a separator at the end adds an empty last line.
  std::vector<std::string_view> lines;
  for (size_t i = 0;;) {
    const size_t j = S.find(C, i);
    lines.push_back(S.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return lines;
}

}  // namespace

void TReportListView::Paint() {
  if (FSuppressPaint) {
    TCustomControl::Paint();
    return;
  }
  TCustomDrawGrid::Paint();
  TCanvas& c = Canvas();
  const TRect area = CellArea();
  const int32_t heads = CountHeadRows();
  int32_t h = 0;
  // The height of the header rows; the empty message and the line between rows are placed below
  // it.
  for (int32_t r = 0; r < heads; ++r) h += RowHeights(r);
  // Both additions below are drawn over the finished grid and kept inside the cell area; the clip
  // is taken off again at the end.
  c.SetClipRect(area);
  if (NrOfRows() == 0) {
    c.Pen().SetWidth(1);
    c.Pen().SetColor(Color());
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(Color());
    c.Rectangle(area.Left, area.Top + h, area.Right, area.Bottom);
    if (!FEmptyMsg.empty()) {
      c.Font().Assign(&Font());
      c.Font().SetColor(FColorEmptyMsg);
      const auto lines = SplitAt(FEmptyMsg, '|');
      const int32_t th = c.TextHeight(FEmptyMsg), n = static_cast<int32_t>(lines.size());
      // Centres the n lines in the space under the header, less 2 pixels. Height 200, h 40 and two
      // lines of 16 give block 8 and a first line at 8 - 2 + 96 = 102; the middle of 40 to 200 is
      // 120, less half the text is 104.
      const int32_t block = h - n * th;
      for (int32_t i = 0; i < n; ++i) {
        const std::string_view line = lines[static_cast<size_t>(i)];
        c.TextOut(area.Left + (area.Width() - c.TextWidth(line)) / 2,
                  area.Top + block - 2 + (area.Height() - block) / 2 + i * th, line);
      }
    }
  }
  const int32_t k = FInterRowIndi, top = TCustomGrid::TopRow();
  // The line lies above data row k, so NrOfRows() + 1 puts it below the last row, and 0 means no
  // line. Rows scrolled out above the top row are left out.
  if (k != 0 && k >= top - heads + 1 && k <= NrOfRows() + 1) {
    // Each row takes its default height plus one pixel of grid line. With two header rows, top row
    // 2 and k = 5 the line is 5 + 2 - 1 - 2 = 4 rows below the header.
    const int32_t y = area.Top + h + (k + heads - 1 - top) * (DefaultRowHeight() + 1);
    c.Pen().SetColor(FInterRowColor);
    c.Pen().SetWidth(FInterRowWidth);
    Line(c, area.Left, y, area.Right, y);
    c.Pen().SetWidth(1);
  }
  c.ResetClipRect();
}

void TReportListView::DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) {
  const TRect text(ARect.Left + 4, ARect.Top + 2, ARect.Right - 6, ARect.Bottom);
  // Data rows are drawn here whether fixed column or not; the inherited call follows in either
  // case and gets the inset text rectangle, not the full cell.
  if (ARow >= TCustomGrid::FixedRows()) DrawDataCell(ACol, ARow, ARect, AState);
  else if (AState.Contains(gdFixed)) DrawHeaderCell(ACol, ARow, ARect);
  TCustomDrawGrid::DrawCell(ACol, ARow, text, AState);
}

std::optional<TPoint> TReportListView::CellTextOrigin(int32_t ACol, int32_t, const TRect& ARect) {
  // As DrawDataCell puts it: 4 pixels in, a check box before it, one pixel down.
  return TPoint{ARect.Left + 4 + (FRLData->IsCheckCol(DataCol(ACol)) ? 16 : 0), ARect.Top + 1};
}

// Works in steps that build on each other: fetch and mask the text, choose colours by precedence,
// let the event change them, shorten the text to the column, then paint background, check box and
// text.
void TReportListView::DrawDataCell(int32_t ACol, int32_t ARow, TRect R, TGridDrawState) {
  TCanvas& c = Canvas();
  TRect x(R.Left + 4, R.Top + 2, R.Right - 6, R.Bottom);
  const bool fixedCol = ACol < TCustomGrid::FixedCols();
  // Without grid lines the cell also paints the pixel the line would take, else a gap would stay
  // between the cells.
  if (!Options().Contains(goVertLine) && !fixedCol) ++R.Right;
  if (!Options().Contains(goHorzLine)) ++R.Bottom;
  const int32_t col = DataCol(ACol), r = DataRowOf(ARow);
  const bool check = FRLData->IsCheckCol(col);
  const bool enabled = Enabled();

  c.Font().Assign(&Font());
  // In a check column the first character of the stored text is the check state, and the rest is
  // the visible text.
  std::string s = FRLData->Stored(col, r);
  // A password column hides the text, not the check character.
  if (ColumnIsPwd(col))
    s = check ? (s.empty() ? std::string() : s.substr(0, 1) + std::string(detail::PasswordMask))
              : std::string(detail::PasswordMask);

  TColor fontColor = FColorNormal;
  TFontStyles styles;
  TColor back = FRColorNormal;
  // Bands of FRowColPattern rows, starting with a shaded one: with 3, rows 1 to 3 are shaded, 4 to
  // 6 normal, 7 to 9 shaded. Zero or less turns the bands off.
  if (FRowColPattern > 0 && ((r - 1) / FRowColPattern) % 2 == 0) back = FRColorShaded;
  if (enabled) {
    // A row outside the list counts as having no attributes. Later choices override earlier ones:
    // the band gives way to the selection, the selection to the highlight, while a disabled row
    // takes neither.
    const uint8_t attr = r >= 1 && r <= NrOfRows() ? Strings()->RowAttrib(r) : 0;
    if (attr & rlRowDisabled) {
      back = FDisabledBkgdColor;
      fontColor = FDisabledTextColor;
    } else {
      const bool rowSel = attr & rlRowSelected, colSel = ColumnSelected(col);
      if (rowSel && colSel) {
        back = FSelBothColor;
        fontColor = FSelBothTextColor;
      } else if (colSel) {
        back = FSelColColor;
        fontColor = FSelColTextColor;
      } else if (rowSel) {
        back = FSelRowColor;
        fontColor = FSelRowTextColor;
      }
      if (r == FHiLgtRow || col == FHiLgtColumn) {
        back = FHiLgtColor;
        fontColor = FHiLgtTextColor;
        if (FHiLgtBold) styles.Include(fsBold);
      }
    }
  }
  if (fixedCol) back = FColHdColor;
  if (!enabled) fontColor = clInactiveCaption;
  TColor pen = back, brush = back;
  if (OnBeforeRenderCell) {
    // The handler may destroy the control, so no member is touched after the call unless the token
    // still holds. It gets the text already masked, with its check character.
    TAliveToken alive(this);
    OnBeforeRenderCell(this, col, r, pen, brush, fontColor, styles, s);
    if (!alive) return;
  }
  // This replaces the style that came with Font(): bold comes only from the highlight or the
  // handler, italic only from the handler.
  c.Font().SetStyle(styles);
  c.Font().SetColor(fontColor);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(brush);
  const bool italic = c.Font().Style().Contains(fsItalic);

  // Too wide: shortened with "...".
  const int32_t box = check ? 16 : 0;
  const TAlignment align = ColumnAlignment(col);
  if (!s.empty()) {
    const int32_t tw = c.TextWidth(std::string_view(s).substr(Utf8NextChar(s, 0)));
    // The inner width: 4 pixels on the left, 6 on the right, and the check box if there is one.
    const int32_t room = TCustomGrid::ColWidths(ACol) + 1 - 4 - 6 - box;
    if (tw > room && tw > 0) {
      // Scales the byte count by the share of the width that is free, less 4 for the dots. 40
      // bytes at 200 pixels with room for 100 keep 40 * 100 / 200 - 4 = 16. Right-aligned text
      // keeps its end, after its first character, which may be the check state.
      const int32_t n = KeepCount(static_cast<double>(s.size()) * room / tw - 4);
      const std::string_view v = s;
      s = align == taRightJustify ? std::string(v.substr(0, Utf8NextChar(s, 0))) + "..." + std::string(Tail(v, n))
                                  : std::string(Head(v, n)) + "...";
    }
  }

  // The rectangle is framed in its own fill colour; the pen colour from the event comes back
  // afterwards, for the check box frame of a disabled row.
  c.Pen().SetColor(brush);
  c.Pen().SetWidth(1);
  c.Rectangle(R);
  c.Pen().SetColor(pen);

  auto drawText = [&](const TRect& box, std::string_view t) {
    // Italic text leans beyond its measured width, hence 2 more pixels.
    const int32_t w = c.TextWidth(t) + (italic ? 2 : 0);
    const int32_t tx = align == taRightJustify ? box.Right - w
                       : align == taCenter     ? (box.Left + box.Right) / 2 - w / 2
                                               : box.Left;
    c.TextRect(box, tx, box.Top - 1, t);
  };
  const int32_t L = R.Left, T = R.Top;
  if (check) {
    // With FShowEmptyCBx off, a cell holding at most its check character gets neither box nor
    // mark.
    if (s.size() <= 1 && !FShowEmptyCBx) {
      // nothing more
    } else {
      x.Left += 16;
      // Any first character but a blank counts as checked. It is read before it is erased from the
      // text to draw.
      const bool checked = !s.empty() && s[0] != ' ';
      if (!s.empty()) s.erase(0, Utf8NextChar(s, 0));
      drawText(x, s);
      const bool rowDisabled = r >= 1 && r <= NrOfRows() && !RowEnabled(r);
      // With FROCheckMarks only the mark is drawn, without a frame.
      if (!FROCheckMarks) {
        c.Pen().SetColor(!enabled ? clInactiveCaption : rowDisabled ? pen : clBtnShadow);
        if (ColumnCheckMode(col) == cmRadio) c.Ellipse(L + 4, T + 4, L + 15, T + 15);
        else c.Rectangle(L + 4, T + 4, L + 15, T + 15);
      }
      c.Pen().SetColor(enabled ? fontColor : clInactiveCaption);
      if (checked) {
        if (ColumnCheckMode(col) == cmRadio) {
          Line(c, L + 8, T + 7, L + 11, T + 7);
          // With the lines before and after it this makes a dot 5 pixels wide and high with its
          // corners cut, as LineTo leaves out its end point.
          for (int32_t i = 0; i < 3; ++i) Line(c, L + 7, T + 8 + i, L + 12, T + 8 + i);
          Line(c, L + 8, T + 11, L + 11, T + 11);
        } else {
          // Three copies of the tick, each one pixel lower, give it its thickness.
          for (int32_t i = 0; i < 3; ++i) {
            Line(c, L + 6, T + 8 + i, L + 9, T + 11 + i);
            Line(c, L + 8, T + 10 + i, L + 13, T + 5 + i);
          }
        }
      }
    }
  } else {
    drawText(x, s);
  }
  if (fixedCol) {
    const int32_t right = R.Right;
    c.Pen().SetColor(clWhite);
    Line(c, L, R.Bottom - 1, L, T);
    c.LineTo(right, T);
    c.Pen().SetColor(kGrey);
    Line(c, L + 1, R.Bottom - 1, right - 1, R.Bottom - 1);
    c.LineTo(right - 1, T);
  }
}

void TReportListView::DrawHeaderCell(int32_t ACol, int32_t ARow, const TRect& R) {
  TCanvas& c = Canvas();
  const TRect area = CellArea();
  // E: the right edge of the last column in view (it may reach beyond the area).
  int32_t lastCol = MouseCoord(area.Right - 1, R.Top).X;
  // A negative column means the columns end before the area does; the last column then sets the
  // edge.
  if (lastCol < 0) lastCol = ColCount() - 1;
  const int32_t E = CellRect(lastCol, ARow).Right;
  const int32_t T = R.Top, B = R.Bottom, L = R.Left;
  const TRect x(L + 4, T + 2, R.Right - 6, B);
  c.Font().Assign(&Font());
  const bool italic = c.Font().Style().Contains(fsItalic);
  // The clip of line i (from 0) of a text of lines h high.
  auto lineClip = [&](int32_t Left, int32_t Right, int32_t i, int32_t h) {
    // The first line may use the full height of the cell; later ones get a strip of their own, cut
    // off at the bottom edge.
    if (i == 0) return TRect(Left, x.Top, Right, B);
    return TRect(Left, std::min(x.Top + i * h, B), Right, std::min(x.Top + (i + 1) * h, B));
  };
  c.Brush().SetStyle(bsSolid);
  c.Pen().SetWidth(1);

  if (HeaderRowOf(ARow) == 1) {
    const int32_t o = area.Left;
    c.Font().SetColor(FComHdTxtColor);
    c.Brush().SetColor(FComHdColor);
    // Each cell of this row paints the whole band from the area's left edge to E, so the result is
    // the same for any column.
    c.FillRect(TRect(o, T, E, B));
    const std::string& text = CommonHeader();
    const int32_t h = c.TextHeight(text);
    const auto lines = SplitAt(text, '\n');
    for (size_t i = 0; i < lines.size(); ++i) {
      const int32_t tw = c.TextWidth(lines[i]) + (italic ? 2 : 0);
      const int32_t e = E - o;
      const int32_t tx = FHeaderAlignment == taRightJustify ? e - tw - 6
                         : FHeaderAlignment == taCenter     ? e / 2 - tw / 2
                                                            : 4;
      const auto ii = static_cast<int32_t>(i);
      c.TextRect(lineClip(o, E, ii, h), o + tx, x.Top + ii * h, lines[i]);
    }
    c.Pen().SetColor(clWhite);
    Line(c, o, B - 1, o, T);
    c.LineTo(E, T);
    c.Pen().SetColor(kGrey);
    Line(c, o + 1, B - 1, E - 1, B - 1);
    c.LineTo(E - 1, T);
    c.Pen().SetColor(clBlack);
    Line(c, E, B - 1, E, T - 1);
    return;
  }

  // A column header.
  const int32_t col = DataCol(ACol);
  c.Brush().SetColor(FColHdColor);
  c.FillRect(R);
  c.Font().SetColor(FColHdTxtColor);
  const std::string name = Header(col);
  const bool sorted = col == LastSortColumn();
  // Room kept for the sort arrow, so that a long name is shortened before it runs into it.
  const int32_t arrow = sorted ? 13 : 0;
  const int32_t h = c.TextHeight(name);
  const int32_t width = TCustomGrid::ColWidths(ACol);
  const TAlignment align = ColumnAlignment(col);
  const auto lines = SplitAt(name, '\n');
  int32_t a = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line(lines[i]);
    const int32_t room = width + 1 - 4 - 6 - arrow;
    const int32_t lw = c.TextWidth(line);
    if (lw > room && lw > 0)
      line = std::string(Head(line, KeepCount(static_cast<double>(line.size()) * room / lw - 3))) + "...";
    const int32_t tw = c.TextWidth(line) + (italic ? 2 : 0);
    const int32_t tx = align == taRightJustify ? x.Right - tw
                       : align == taCenter     ? (x.Left + x.Right) / 2 - tw / 2
                                               : x.Left;
    const auto ii = static_cast<int32_t>(i);
    c.TextRect(lineClip(x.Left, x.Right, ii, h), tx, x.Top + ii * h, line);
    // The arrow stands beside the first line only: left of right-aligned text, otherwise right of
    // it. a counts from x.Left.
    if (i == 0)
      a = align == taRightJustify ? (x.Right - x.Left) - tw - 12
          : align == taCenter     ? (x.Right - x.Left) / 2 + tw / 2 + 10
                                  : tw + 10;
  }
  if (sorted) {
    // Keeps the arrow in the column: at a width of 60, a is at most 48 and the arrow spans 44 to
    // 52 from x.Left.
    a = std::min(a, width - 12);
    const int32_t px = x.Left + a, m = x.Top + h / 2;
    // True draws the tip at the top, false at the bottom; m is the middle of the first line.
    if (LastSortOrder()) {
      c.Pen().SetColor(kGrey);
      Line(c, px - 4, m + 3, px, m - 3);
      c.Pen().SetColor(clWhite);
      c.LineTo(px + 4, m + 3);
      c.LineTo(px - 4, m + 3);
    } else {
      c.Pen().SetColor(clWhite);
      Line(c, px + 4, m - 3, px, m + 3);
      c.Pen().SetColor(kGrey);
      c.LineTo(px - 4, m - 3);
      c.LineTo(px + 4, m - 3);
    }
  }
  c.Pen().SetColor(clWhite);
  Line(c, L, B - 1, L, T);
  c.LineTo(E, T);
  c.Pen().SetColor(kGrey);
  Line(c, L + 1, B - 1, E - 1, B - 1);
  c.LineTo(E - 1, T);
}

}  // namespace qel
