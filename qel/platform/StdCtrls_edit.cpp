// TCustomEdit: text, caret and selection, keys, mouse, clipboard, undo and
// painting, for single-line edits and (with MultiLine) memos.
#include <algorithm>

#include "qel/platform/Clipbrd.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/detail/StdCtrls.h"

namespace qel {

using detail::TTextPos;
using detail::TUndoKind;
using enum detail::TUndoKind;

// ---- positions, measures and rows -------------------------------------------------------

TCustomEdit::TEditData& EditAccess::D(const TCustomEdit& E) { return *E.FData; }

// Callers fetch the measure through here, so that a new font or password character drops the
// cached widths and rows before they are used again. This must happen before cached widths or row
// counts are read.
detail::TTextMeasure& EditAccess::M(TCustomEdit& E) {
  TCustomEdit::TEditData& d = D(E);
  if (d.Measure.Use(E.Font(), E.FPasswordChar)) {
    d.Lines.ForgetWidths();
    d.Lines.ForgetRows();
    d.Full = true;
  }
  return d.Measure;
}

const std::string& EditAccess::LineText(const TCustomEdit& E, int32_t Line) { return D(E).Lines.Line(Line).Text; }

// Word wrap has no effect on a single-line edit, whatever its flag says.
bool EditAccess::Wrapping(const TCustomEdit& E) { return E.FMultiLine && D(E).WordWrap; }

// At least one pixel, so that wrapping has a positive width to work with even when the control is
// tiny.
int32_t EditAccess::WrapWidth(TCustomEdit& E) { return std::max(1, E.EditRect().Width()); }

// Turns a position that may be stale into a valid one: the line and then the offset are limited,
// and the offset moves back to the start of its UTF-8 character. In a line holding a two-byte
// character, offset 1 becomes 0. The store must hold at least one line.
TTextPos EditAccess::Snap(const TCustomEdit& E, TTextPos P) {
  const detail::TLineStore& lines = D(E).Lines;
  P.Line = std::clamp(P.Line, 0, lines.Count() - 1);
  const std::string& s = lines.Line(P.Line).Text;
  size_t o = static_cast<size_t>(std::clamp<int64_t>(P.Offset, 0, static_cast<int64_t>(s.size())));
  while (o > 0 && !Utf8IsBoundary(s, o)) --o;
  P.Offset = static_cast<int32_t>(o);
  return P;
}

int64_t EditAccess::OffsetOf(const TCustomEdit& E, TTextPos P) {
  // Line breaks are not stored but count as two bytes. With the lines ab and cde, offset 1 in the
  // second line is 2 + 2 + 1 = 5 in the whole text.
  return D(E).Lines.BytesBefore(P.Line) + 2 * int64_t{P.Line} + P.Offset;
}

// The reverse of OffsetOf. Snap settles an offset that lies inside a line break or a character.
TTextPos EditAccess::PosOf(const TCustomEdit& E, int64_t Offset) {
  int64_t inLine = 0;
  const int32_t line = D(E).Lines.LineOfOffset(Offset, 2, inLine);
  return Snap(E, TTextPos{line, static_cast<int32_t>(inLine)});
}

TTextPos EditAccess::EndPos(const TCustomEdit& E) {
  const int32_t last = D(E).Lines.Count() - 1;
  return TTextPos{last, static_cast<int32_t>(LineText(E, last).size())};
}

int64_t EditAccess::TextLen(const TCustomEdit& E) {
  const detail::TLineStore& lines = D(E).Lines;
  // There is one break fewer than lines, so ab and cde have length 5 + 2 = 7, the size of what
  // Text returns.
  return lines.Bytes() + 2 * int64_t{lines.Count() - 1};
}

std::string EditAccess::TextBetween(const TCustomEdit& E, TTextPos A, TTextPos B) {
  // The ends may come in either order. Offsets must already be valid, as they go into the strings
  // unchecked.
  if (B < A) std::swap(A, B);
  std::string out;
  for (int32_t l = A.Line; l <= B.Line; ++l) {
    const std::string& s = LineText(E, l);
    const size_t from = l == A.Line ? static_cast<size_t>(A.Offset) : 0;
    const size_t to = l == B.Line ? static_cast<size_t>(B.Offset) : s.size();
    // The break is put before each line after the first, so none trails the last one.
    if (l > A.Line) out += "\r\n";
    if (to > from) out.append(s, from, to - from);
  }
  return out;
}

TTextPos EditAccess::PosAfter(TTextPos Start, std::string_view Inserted) {
  const std::vector<std::string> parts = detail::SplitLines(Inserted);
  if (parts.size() == 1) return TTextPos{Start.Line, Start.Offset + static_cast<int32_t>(parts[0].size())};
  return TTextPos{Start.Line + static_cast<int32_t>(parts.size()) - 1, static_cast<int32_t>(parts.back().size())};
}

// Fills in what is unknown: a negative width or a row count of zero or less. It uses the measure
// directly, not through M, because it runs inside a walk over the lines, where M could forget what
// the walk is collecting.
void EditAccess::MeasureLine(TCustomEdit& E, detail::TStoredLine& L) {
  detail::TTextMeasure& m = D(E).Measure;
  if (L.Width < 0) L.Width = m.Width(L.Text);
  if (L.Rows <= 0)
    L.Rows = Wrapping(E) ? static_cast<int32_t>(detail::WrapRows(m, L.Text, WrapWidth(E)).size()) : 1;
}

// Gives the byte offset at which each row of the line begins. A line that is not wrapped is one
// row starting at 0.
std::vector<uint32_t> EditAccess::RowStarts(TCustomEdit& E, int32_t Line) {
  if (!Wrapping(E)) return {0};
  return detail::WrapRows(M(E), LineText(E, Line), WrapWidth(E));
}

int64_t EditAccess::TotalRows(TCustomEdit& E) {
  if (!Wrapping(E)) return D(E).Lines.Count();
  // M comes before EnsureRows: a changed font makes it forget the old row counts, which would
  // otherwise pass as known.
  M(E);
  D(E).Lines.EnsureRows([&E](detail::TStoredLine& l) { MeasureLine(E, l); });
  return D(E).Lines.Rows();
}

int64_t EditAccess::FirstRowOf(TCustomEdit& E, int32_t Line) {
  if (!Wrapping(E)) return Line;
  // Called for its effect: the rows of the lines above must be counted before they can be summed.
  TotalRows(E);
  return D(E).Lines.RowsBefore(Line);
}

int32_t EditAccess::RowInLine(const std::vector<uint32_t>& Starts, int32_t Offset) {
  // Finds the last row that starts at or before the offset. With starts 0, 10 and 20, offset 9 is
  // in row 0 and offset 10 already in row 1.
  auto it = std::upper_bound(Starts.begin(), Starts.end(), static_cast<uint32_t>(std::max(Offset, 0)));
  return static_cast<int32_t>(it - Starts.begin()) - 1;
}

int64_t EditAccess::RowOf(TCustomEdit& E, TTextPos P) {
  if (!Wrapping(E)) return P.Line;
  // Rows are numbered through the whole text, so a line's first row and the row within the line
  // add up.
  return FirstRowOf(E, P.Line) + RowInLine(RowStarts(E, P.Line), P.Offset);
}

void EditAccess::RowSpan(TCustomEdit& E, int32_t Line, int32_t Row, const std::vector<uint32_t>& Starts,
                         int32_t& From, int32_t& To) {
  const int32_t len = static_cast<int32_t>(LineText(E, Line).size());
  From = static_cast<int32_t>(Starts[static_cast<size_t>(Row)]);
  // To is where the next row starts, or the line's end for the last row, so the rows of a line
  // join without a gap.
  To = static_cast<size_t>(Row) + 1 < Starts.size() ? static_cast<int32_t>(Starts[static_cast<size_t>(Row) + 1]) : len;
}

// Measured from the start of the wrapped row, without ScrollX; PointOf adds the scroll and the
// edge of the text area.
int32_t EditAccess::XOf(TCustomEdit& E, TTextPos P) {
  const std::vector<uint32_t> starts = RowStarts(E, P.Line);
  const int32_t row = RowInLine(starts, P.Offset);
  int32_t from = 0, to = 0;
  RowSpan(E, P.Line, row, starts, from, to);
  const std::string_view s = std::string_view(LineText(E, P.Line)).substr(static_cast<size_t>(from));
  return M(E).X(s, static_cast<size_t>(P.Offset - from));
}

// Finds the place in a row nearest to an x position, the counterpart of RowOf and XOf. Vertical
// caret moves and mouse hits both end here.
TTextPos EditAccess::PosAtRow(TCustomEdit& E, int64_t Row, int64_t X) {
  detail::TLineStore& lines = D(E).Lines;
  int32_t line = 0, rowIn = 0;
  if (!Wrapping(E)) {
    line = static_cast<int32_t>(std::clamp<int64_t>(Row, 0, lines.Count() - 1));
  } else {
    TotalRows(E);
    line = lines.LineOfRow(Row, rowIn);
  }
  const std::vector<uint32_t> starts = RowStarts(E, line);
  // Guards the index into the row starts, which are worked out anew and need not agree with the
  // stored count.
  rowIn = std::clamp(rowIn, 0, static_cast<int32_t>(starts.size()) - 1);
  int32_t from = 0, to = 0;
  RowSpan(E, line, rowIn, starts, from, to);
  const std::string_view s = std::string_view(LineText(E, line)).substr(static_cast<size_t>(from),
                                                                        static_cast<size_t>(to - from));
  size_t o = M(E).Hit(s, X);
  // A wrapped row ends before its last character: the offset after it
  // belongs to the next row.
  if (static_cast<size_t>(rowIn) + 1 < starts.size() && o == s.size() && o > 0) o = Utf8PrevChar(s, o);
  return TTextPos{line, from + static_cast<int32_t>(o)};
}

int32_t EditAccess::AutoHeight(TCustomEdit& E) {
  // one line and a margin: look::EditHeight with the default font
  const int32_t b = E.FBorderStyle == bsSingle ? 2 * look::Border : 0;
  // A line height of 16 gives 23 pixels without a border. The combo box uses the same figure for
  // the edit part of its simple style.
  return M(E).LineHeight() + 7 + b;
}

int32_t EditAccess::VisibleRows(TCustomEdit& E) {
  const int32_t lh = std::max(1, M(E).LineHeight());
  // Counts whole rows and reports at least one, so paging and scrolling still advance in a very
  // low control.
  return std::max(1, E.EditRect().Height() / lh);
}

int32_t EditAccess::TextTop(TCustomEdit& E) {
  const TRect r = E.EditRect();
  if (E.FMultiLine) return r.Top;
  // A single line is centred in the area; a memo starts at its top.
  return r.Top + (r.Height() - M(E).LineHeight()) / 2;
}

TPoint EditAccess::PointOf(TCustomEdit& E, TTextPos P) {
  const TRect r = E.EditRect();
  const int64_t row = RowOf(E, P) - D(E).TopRow;
  const int64_t y = TextTop(E) + row * M(E).LineHeight();
  const int64_t x = int64_t{r.Left} + XOf(E, P) - D(E).ScrollX;
  // The sums are made in 64 bits and limited to half the 32-bit range, so a caller can add a
  // caret's width or a line height without overflow.
  return TPoint{static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN / 2, INT32_MAX / 2)),
                static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2))};
}

TTextPos EditAccess::PosAtPoint(TCustomEdit& E, TPoint P) {
  const TRect r = E.EditRect();
  const int32_t lh = std::max(1, M(E).LineHeight());
  int64_t row = 0;
  if (E.FMultiLine) {
    const int64_t dy = int64_t{P.Y} - TextTop(E);
    // Rounds down for points above the text too. With 16-pixel rows, 1 to 16 pixels above the top
    // is one row up and 17 is two; plain division would give 0 for the first 15. Dragging above
    // the area can so reach earlier rows.
    row = D(E).TopRow + (dy < 0 ? -1 - (-dy - 1) / lh : dy / lh);
    row = std::clamp<int64_t>(row, 0, std::max<int64_t>(0, TotalRows(E) - 1));
  }
  return PosAtRow(E, row, int64_t{P.X} - r.Left + D(E).ScrollX);
}

// ---- selection and caret ------------------------------------------------------------------

TTextPos EditAccess::SelMin(const TCustomEdit& E) { return std::min(D(E).Caret, D(E).Anchor); }
// The caret may stand before or after the anchor. SelMin and SelMax put the two in order, and they
// are equal when nothing is selected.
TTextPos EditAccess::SelMax(const TCustomEdit& E) { return std::max(D(E).Caret, D(E).Anchor); }
bool EditAccess::HasSelection(const TCustomEdit& E) { return D(E).Caret != D(E).Anchor; }

void EditAccess::DirtyLines(TCustomEdit& E, int32_t From, int32_t To) {
  TCustomEdit::TEditData& d = D(E);
  if (From > To) std::swap(From, To);
  // A range of up to 64 lines is noted line by line, each once; for a longer one a full repaint is
  // simpler than searching the list again and again.
  if (!d.Full && To - From < 64) {
    for (int32_t l = From; l <= To; ++l)
      if (std::find(d.Dirty.begin(), d.Dirty.end(), l) == d.Dirty.end()) d.Dirty.push_back(l);
  } else {
    d.Full = true;
  }
  E.Invalidate();
}

void EditAccess::FullRepaint(TCustomEdit& E) {
  D(E).Full = true;
  E.Invalidate();
}

void EditAccess::SetSelection(TCustomEdit& E, TTextPos Anchor, TTextPos Caret) {
  TCustomEdit::TEditData& d = D(E);
  // Both ends are snapped first, so callers may pass positions worked out from old or foreign
  // values.
  Anchor = Snap(E, Anchor);
  Caret = Snap(E, Caret);
  const TTextPos oldMin = SelMin(E), oldMax = SelMax(E);
  const bool changed = Anchor != d.Anchor || Caret != d.Caret;
  d.Anchor = Anchor;
  d.Caret = Caret;
  // The caret is shown and its timer restarted, so it stays visible for a full interval after a
  // move.
  d.CaretOn = true;
  if (E.Focused()) E.SetTimer(CaretTimerID, CaretBlinkTime);
  if (changed) {
    // The lines whose look changed: the old and new selections and carets.
    DirtyLines(E, std::min(oldMin.Line, SelMin(E).Line), std::max(oldMax.Line, SelMax(E).Line));
  } else {
    // Even without a change the caret may just have been switched on, so its line is drawn again.
    DirtyLines(E, Caret.Line, Caret.Line);
  }
  ScrollIntoView(E);
}

// Extend keeps the anchor and so grows the selection. DesiredX is the column that vertical moves
// aim for; any move without KeepX resets it to -1, which means not set.
void EditAccess::MoveCaret(TCustomEdit& E, TTextPos P, bool Extend, bool KeepX) {
  TCustomEdit::TEditData& d = D(E);
  const int32_t desired = d.DesiredX;
  SetSelection(E, Extend ? d.Anchor : P, P);
  d.DesiredX = KeepX ? desired : -1;
}

void EditAccess::ScrollIntoView(TCustomEdit& E) {
  TCustomEdit::TEditData& d = D(E);
  const TRect r = E.EditRect();
  const int32_t w = std::max(1, r.Width());
  int32_t scroll = d.ScrollX;
  if (!Wrapping(E)) {
    // XOf goes through M, so widths of an old font are already forgotten when EnsureWidths runs
    // below.
    const int32_t x = XOf(E, d.Caret);
    if (x - scroll < 0)
      scroll = std::max(0, x - w / 4);
    else if (x - scroll > w - 1)
      scroll = x - w + w / 4 + 1;
    // No empty room right of the text beyond the caret's pixel.
    int32_t widest = 0;
    if (E.FMultiLine) {
      d.Lines.EnsureWidths([&E](detail::TStoredLine& l) { MeasureLine(E, l); });
      widest = d.Lines.MaxWidth();
    } else {
      widest = M(E).Width(LineText(E, 0));
    }
    // The extra pixel leaves room for the caret behind the longest line. Text narrower than the
    // area ends with scroll 0.
    scroll = std::clamp(scroll, 0, std::max(0, std::max(widest, x) + 1 - w));
  } else {
    // Wrapped text fits the width, so it is not scrolled sideways.
    scroll = 0;
  }
  int64_t top = d.TopRow;
  if (E.FMultiLine) {
    const int64_t row = RowOf(E, d.Caret);
    const int32_t rows = VisibleRows(E);
    if (row < top) top = row;
    // Moves by the least that shows the caret's row: with 10 visible rows from 0, row 12 makes row
    // 3 the top.
    if (row >= top + rows) top = row - rows + 1;
    top = std::clamp<int64_t>(top, 0, std::max<int64_t>(0, TotalRows(E) - rows));
  }
  if (scroll != d.ScrollX || top != d.TopRow) {
    d.ScrollX = scroll;
    d.TopRow = top;
    FullRepaint(E);
  }
  // The bars are updated after the scroll values are final, because they copy ScrollX and TopRow.
  UpdateBars(E);
}

// ---- edits --------------------------------------------------------------------------------

TTextPos EditAccess::Replace(TCustomEdit& E, TTextPos A, TTextPos B, std::string_view Text, TUndoKind Undo) {
  // The shared step below user edits, program edits and undo. It changes the lines and, unless
  // Undo is ukNone, the undo record, but moves neither caret nor anchor; the caller must do that
  // from the returned end before anything reads them.
  TCustomEdit::TEditData& d = D(E);
  if (B < A) std::swap(A, B);
  A = Snap(E, A);
  B = Snap(E, B);
  std::vector<std::string> parts;
  if (E.FMultiLine)
    parts = detail::SplitLines(Text);
  else
    parts.emplace_back(Text);
  // Read before the lines change, and just when an undo record will need it.
  const std::string removed = Undo == ukNone ? std::string() : TextBetween(E, A, B);
  const std::string& first = LineText(E, A.Line);
  // Head and tail are copies, as the stored lines they come from are overwritten or erased below.
  const std::string head = first.substr(0, static_cast<size_t>(A.Offset));
  const std::string tail = LineText(E, B.Line).substr(static_cast<size_t>(B.Offset));
  const int32_t oldRows = Wrapping(E) ? d.Lines.Line(A.Line).Rows : 1;
  TTextPos end;
  // A change within one line leaves the other lines where they are, so one line is drawn again
  // instead of the whole text.
  if (parts.size() == 1 && A.Line == B.Line) {
    end = TTextPos{A.Line, A.Offset + static_cast<int32_t>(parts[0].size())};
    d.Lines.SetText(A.Line, head + parts[0] + tail);
    // Only this line looks different, unless its wrapped rows changed.
    const int32_t newRows =
        Wrapping(E) ? static_cast<int32_t>(RowStarts(E, A.Line).size()) : 1;
    if (newRows != oldRows)
      d.Full = true;
    else
      DirtyLines(E, A.Line, A.Line);
  } else {
    const int32_t n = static_cast<int32_t>(parts.size());
    end = n == 1 ? TTextPos{A.Line, A.Offset + static_cast<int32_t>(parts[0].size())}
                 : TTextPos{A.Line + n - 1, static_cast<int32_t>(parts.back().size())};
    // If the replaced range spans lines but the new text has no break, front and back are the same
    // string, and head, text and tail join into one line.
    parts.front() = head + parts.front();
    parts.back() += tail;
    // insert before erasing: the store never runs empty in between
    d.Lines.Insert(A.Line, std::move(parts));
    d.Lines.Erase(A.Line + n, B.Line - A.Line + 1);
    d.Full = true;
  }
  if (Undo != ukNone) {
    detail::TUndoRecord& u = d.Undo;
    // Read back from the stored lines, so the record has its breaks as CR LF and PosAfter can find
    // the end again.
    const std::string inserted = TextBetween(E, A, end);
    // Letters typed one after another share one record, so a single undo removes them together. A
    // replaced selection, a line break or typing at another place starts a new record.
    if (Undo == ukTyping && u.Valid && u.Typing && removed.empty() && PosAfter(u.Start, u.Inserted) == A &&
        inserted.find('\n') == std::string::npos) {
      u.Inserted += inserted;
    } else {
      // There is one level of undo: the new record takes the place of the old one.
      u = detail::TUndoRecord{true, Undo == ukTyping, A, removed, inserted};
    }
  }
  E.Invalidate();
  return end;
}

// Changes the ASCII letters and leaves the bytes of other characters alone. The length in bytes
// stays the same, so offsets remain valid.
std::string EditAccess::Cased(const TCustomEdit& E, std::string_view Text) {
  std::string s(Text);
  if (E.FCharCase == ecUpperCase)
    for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  else if (E.FCharCase == ecLowerCase)
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return s;
}

// The path of user input and of SetSelText: case, line breaks, MaxLength, undo and Modified are
// handled here. False means that nothing was edited or that a handler destroyed the control, so
// callers must not read it as a plain refusal.
bool EditAccess::Edit(TCustomEdit& E, std::string_view Text, TUndoKind Undo, bool IgnoreReadOnly) {
  if (E.FReadOnly && !IgnoreReadOnly) return false;
  TCustomEdit::TEditData& d = D(E);
  std::string text = Cased(E, Text);
  if (E.FMultiLine) {
    // line breaks as the text counts them: CR LF
    std::string norm;
    const std::vector<std::string> parts = detail::SplitLines(text);
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) norm += "\r\n";
      norm += parts[i];
    }
    text = std::move(norm);
  } else {
    // one line: up to the first line break
    text.resize(std::min(text.size(), text.find_first_of("\r\n")));
  }
  const TTextPos a = SelMin(E), b = SelMax(E);
  if (E.FMaxLength > 0) {
    const int64_t selected = OffsetOf(E, b) - OffsetOf(E, a);
    // The selection is about to go, so its bytes count as free. With a limit of 10, 9 bytes of
    // text and 3 selected, there is room for 4. A break takes two bytes of the limit.
    const int64_t room = std::max<int64_t>(0, E.FMaxLength - (TextLen(E) - selected));
    if (static_cast<int64_t>(text.size()) > room) {
      text.resize(detail::FitBytes(text, static_cast<size_t>(room)));
      // The cut may fall between CR and LF; a CR left alone would still count as a line break.
      if (!text.empty() && text.back() == '\r') text.pop_back();
    }
  }
  // Nothing to insert and nothing to remove: the undo record, Modified and OnChange stay
  // untouched.
  if (text.empty() && a == b) return false;
  const TTextPos end = Replace(E, a, b, text, Undo);
  // Set before Changed, which scrolls to the caret and must not meet a position in text that is
  // gone.
  d.Anchor = d.Caret = end;
  d.DesiredX = -1;
  E.FModified = true;
  return Changed(E);
}

bool EditAccess::Changed(TCustomEdit& E) {
  TCustomEdit::TEditData& d = D(E);
  d.CaretOn = true;
  TAliveToken alive(&E);
  // Scrolled once before OnChange, so a handler sees a matching view, and once after it, since the
  // handler may have changed text or size.
  ScrollIntoView(E);
  E.Change();
  // From here on E may be gone; the false result tells callers to leave it alone.
  if (!alive) return false;
  if (E.Focused()) E.SetTimer(CaretTimerID, CaretBlinkTime);
  ScrollIntoView(E);
  return true;
}

void EditAccess::DeleteStep(TCustomEdit& E, bool Forward, bool Word) {
  if (E.FReadOnly) return;
  if (HasSelection(E)) {
    Edit(E, {}, ukDelete);
    return;
  }
  TCustomEdit::TEditData& d = D(E);
  const TTextPos c = d.Caret;
  const TTextPos to = Forward ? Step(E, c, true, Word) : Step(E, c, false, Word);
  if (to == c) return;
  // Stretches a selection over the part to remove and lets Edit delete it. At either end of the
  // text the step stays in place and the method has already returned.
  d.Anchor = to;
  Edit(E, {}, ukDelete);
}

void EditAccess::ProgramEdit(TCustomEdit& E, TTextPos A, TTextPos B, std::string_view Text) {
  TCustomEdit::TEditData& d = D(E);
  if (B < A) std::swap(A, B);
  A = Snap(E, A);
  B = Snap(E, B);
  // Unlike Edit, this path applies no read-only flag, letter case or length limit and leaves
  // Modified as it is.
  const TTextPos end = Replace(E, A, B, Text, ukNone);
  // A place after the replaced text moves with it; one inside goes to its end.
  auto follow = [&](TTextPos p) {
    if (p < A) return p;
    if (p < B) return end;
    // Replacing offsets 2 to 5 of a line by one letter ends at 3, so a caret at 8 moves to 3 + (8
    // - 5) = 6. Places on later lines shift by the change in the number of lines.
    if (p.Line == B.Line) return TTextPos{end.Line, end.Offset + (p.Offset - B.Offset)};
    return TTextPos{p.Line + (end.Line - B.Line), p.Offset};
  };
  d.Caret = follow(d.Caret);
  d.Anchor = follow(d.Anchor);
  d.DesiredX = -1;
  // The old record speaks of positions that this edit has moved, so it cannot be kept.
  d.Undo = detail::TUndoRecord{};
  d.Pending.clear();
  d.Full = true;
  Changed(E);
}

// Moves by a character or a word and stays in place at the ends of the text. A line break is one
// step of its own, in word steps too, so deleting at a line's edge joins two lines.
TTextPos EditAccess::Step(const TCustomEdit& E, TTextPos P, bool Forward, bool Word) {
  const std::string& s = LineText(E, P.Line);
  const size_t o = static_cast<size_t>(P.Offset);
  if (Forward) {
    if (o >= s.size()) {
      if (P.Line + 1 < D(E).Lines.Count()) return TTextPos{P.Line + 1, 0};
      return P;
    }
    return TTextPos{P.Line, static_cast<int32_t>(Word ? detail::NextWordStart(s, o) : Utf8NextChar(s, o))};
  }
  if (o == 0) {
    if (P.Line > 0) return TTextPos{P.Line - 1, static_cast<int32_t>(LineText(E, P.Line - 1).size())};
    return P;
  }
  return TTextPos{P.Line, static_cast<int32_t>(Word ? detail::PrevWordStart(s, o) : Utf8PrevChar(s, o))};
}

// ---- undo and clipboard ---------------------------------------------------------------------

void EditAccess::Undo(TCustomEdit& E) {
  TCustomEdit::TEditData& d = D(E);
  if (!d.Undo.Valid) return;
  // A copy, because the record is overwritten below from its own fields.
  const detail::TUndoRecord u = d.Undo;
  const TTextPos a = Snap(E, u.Start);
  // The inserted text is found from its start and its own length in lines and bytes. This holds as
  // long as other changes of the text clear or replace the record.
  const TTextPos b = Snap(E, PosAfter(u.Start, u.Inserted));
  const TTextPos end = Replace(E, a, b, u.Removed, ukNone);
  // The inverse edit becomes the undo, so undoing again redoes.
  d.Undo = detail::TUndoRecord{true, false, a, u.Inserted, u.Removed};
  // The text that comes back is left selected, with the caret at its end.
  d.Anchor = a;
  d.Caret = end;
  d.DesiredX = -1;
  E.FModified = true;
  Changed(E);
}

void EditAccess::Copy(TCustomEdit& E) {
  // Text under a password character does not reach the clipboard.
  if (E.FPasswordChar != 0 || !HasSelection(E)) return;
  Clipboard().SetAsText(TextBetween(E, SelMin(E), SelMax(E)));
}

// ---- keys ------------------------------------------------------------------------------------

bool EditAccess::KeyDown(TCustomEdit& E, uint16_t Key, TShiftState Shift) {
  // Returns true when the key is used up. Editing keys run OnChange, so the control may be gone on
  // return and the caller has to check its token.
  TCustomEdit::TEditData& d = D(E);
  const bool ctrl = Shift.Contains(ssCtrl), shift = Shift.Contains(ssShift), alt = Shift.Contains(ssAlt);
  const bool multi = E.FMultiLine;
  // A character that has arrived in part is given up when another key goes down.
  d.Pending.clear();
  auto vertical = [&](int64_t rows) {
    // The column is taken at the first vertical step and kept, so a caret that passes a short line
    // comes back to its old column on a longer one.
    if (d.DesiredX < 0) d.DesiredX = XOf(E, d.Caret);
    const int64_t row = RowOf(E, d.Caret) + rows;
    const int64_t total = TotalRows(E);
    TTextPos p;
    // Stepping above the first row goes to the start of the text, and below the last row to its
    // end.
    if (row < 0)
      p = TTextPos{0, 0};
    else if (row >= total)
      p = EndPos(E);
    else
      p = PosAtRow(E, row, d.DesiredX);
    MoveCaret(E, p, shift, true);
  };
  switch (Key) {
    case VK_LEFT:
    case VK_RIGHT: {
      const bool fwd = Key == VK_RIGHT;
      if (alt) return false;
      // A plain arrow with a selection goes to that side of it and does not take a further step.
      if (HasSelection(E) && !shift && !ctrl)
        MoveCaret(E, fwd ? SelMax(E) : SelMin(E), false);
      else
        MoveCaret(E, Step(E, d.Caret, fwd, ctrl), shift);
      return true;
    }
    case VK_HOME:
    case VK_END: {
      const bool home = Key == VK_HOME;
      if (ctrl && multi) {
        MoveCaret(E, home ? TTextPos{0, 0} : EndPos(E), shift);
        return true;
      }
      const std::vector<uint32_t> starts = RowStarts(E, d.Caret.Line);
      const int32_t row = RowInLine(starts, d.Caret.Offset);
      int32_t from = 0, to = 0;
      RowSpan(E, d.Caret.Line, row, starts, from, to);
      int32_t o = home ? from : to;
      // The offset at the end of a wrapped row is shown at the start of the next one, so End stops
      // before the row's last character.
      if (!home && static_cast<size_t>(row) + 1 < starts.size() && to > from)
        o = static_cast<int32_t>(Utf8PrevChar(LineText(E, d.Caret.Line), static_cast<size_t>(to)));
      MoveCaret(E, TTextPos{d.Caret.Line, o}, shift);
      return true;
    }
    case VK_UP:
    case VK_DOWN:
      if (!multi || alt) return false;
      vertical(Key == VK_UP ? -1 : 1);
      return true;
    case VK_PRIOR:
    case VK_NEXT: {
      if (!multi) return false;
      // A page is one row less than is visible: with 10 rows it moves by 9, and one known row
      // stays in view.
      const int32_t page = std::max(1, VisibleRows(E) - 1);
      const int64_t delta = Key == VK_PRIOR ? -page : page;
      // The view moves first and the caret then follows by the same number of rows, which keeps
      // its place in the window away from the ends.
      d.TopRow = std::clamp<int64_t>(d.TopRow + delta, 0, std::max<int64_t>(0, TotalRows(E) - VisibleRows(E)));
      FullRepaint(E);
      vertical(delta);
      return true;
    }
    case VK_DELETE:
      if (shift && !ctrl) {
        E.CutToClipboard();
      } else {
        DeleteStep(E, true, ctrl);
      }
      return true;
    case VK_INSERT:
      if (ctrl && !shift) {
        Copy(E);
        return true;
      }
      if (shift && !ctrl) {
        E.PasteFromClipboard();
        return true;
      }
      return false;
    // Alt with Backspace is an undo. Plain Backspace is left to KeyPress, where it arrives as
    // character 8.
    case VK_BACK:
      if (alt) {
        if (!E.FReadOnly) Undo(E);
        return true;
      }
      return false;
    default:
      break;
  }
  // Ctrl with Alt is not a shortcut here, as AltGr characters come that way.
  if (ctrl && !alt) {
    switch (Key) {
      case 'A':
        E.SelectAll();
        return true;
      case 'C':
        Copy(E);
        return true;
      case 'X':
        E.CutToClipboard();
        return true;
      case 'V':
        E.PasteFromClipboard();
        return true;
      case 'Z':
        // In a read-only edit the key is still used up, it just changes nothing.
        if (!E.FReadOnly) Undo(E);
        return true;
      default:
        break;
    }
  }
  return false;
}

void EditAccess::KeyPress(TCustomEdit& E, char Key) {
  TCustomEdit::TEditData& d = D(E);
  const unsigned char c = static_cast<unsigned char>(Key);
  // A character beyond ASCII arrives as its UTF-8 bytes, one press each: the
  // bytes wait until the sequence is whole, then go in as one edit; bytes
  // that break off a sequence go in as they are.
  if (!d.Pending.empty()) {
    if ((c & 0xC0) == 0x80) {
      d.Pending.push_back(Key);
      const unsigned char lead = static_cast<unsigned char>(d.Pending[0]);
      // The first byte tells the length: 0xE2 starts a sequence of three, so the third byte
      // completes it and sends it on.
      const size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (d.Pending.size() >= want) {
        // Taken out before the edit, whose OnChange may destroy the control or bring in more
        // input.
        const std::string ch = std::move(d.Pending);
        d.Pending.clear();
        Edit(E, ch, ukTyping);
      }
      return;
    }
    const std::string bytes = std::move(d.Pending);
    d.Pending.clear();
    // The waiting bytes and the new character are two edits; after the first one the control may
    // no longer exist.
    TAliveToken alive(&E);
    Edit(E, bytes, ukTyping);
    if (!alive) return;
  }
  if (c >= 0xC2 && c <= 0xF4) {
    d.Pending.push_back(Key);
    return;
  }
  // A byte that can neither start a sequence nor continue a waiting one goes in by itself.
  if (c >= 0x80) {
    Edit(E, std::string_view(&Key, 1), ukTyping);
    return;
  }
  switch (c) {
    case 8:
      DeleteStep(E, false, false);
      return;
    // Ctrl with Backspace arrives as character 127 and deletes back to the start of a word.
    case 127:
      DeleteStep(E, false, true);
      return;
    case '\r':
      if (E.FMultiLine && d.WantReturns) Edit(E, "\r\n", ukTyping);
      return;
    case '\t':
      if (E.FMultiLine && d.WantTabs) Edit(E, "\t", ukTyping);
      return;
    default:
      // Other control characters are dropped, such as those that follow the Ctrl shortcuts KeyDown
      // has already carried out.
      if (c >= 0x20) Edit(E, std::string_view(&Key, 1), ukTyping);
      return;
  }
}

// ---- painting ----------------------------------------------------------------------------

void EditAccess::Paint(TCustomEdit& E) {
  TCustomEdit::TEditData& d = D(E);
  TCanvas& c = E.Canvas();
  // Fetched before d.Full is read, because a changed font makes M ask for a full repaint.
  detail::TTextMeasure& m = M(E);
  const bool enabled = E.Enabled();
  const bool focused = E.Focused();
  // What the whole picture depends on; a change of any of it repaints all.
  const TCustomEdit::TEditData::TPaintKey key{E.Width(), E.Height(),  d.TopRow,         d.ScrollX,
                                              E.Color(), m.Canvas().Font().Version(), enabled, focused,
                                              d.Hot,     E.FReadOnly, E.FHideSelection, E.FBorderStyle,
                                              d.Bars};
  const bool full = d.Full || !(key == d.Painted);
  d.Painted = key;
  d.Full = false;
  std::vector<int32_t> dirty;
  // The list is taken over and left empty, so lines noted from now on belong to the next paint.
  dirty.swap(d.Dirty);

  const TRect area = E.EditRect();
  TLookState state;
  if (!enabled) state.Include(lsDisabled);
  if (focused) state.Include(lsFocused);
  if (d.Hot) state.Include(lsHot);
  if (E.FReadOnly) state.Include(lsReadOnly);
  const TColor back = enabled ? E.Color() : look::FieldDisabled;
  if (full) {
    c.ResetClipRect();
    if (E.FBorderStyle == bsSingle)
      look::DrawField(c, E.ClientRect(), state, E.Color());
    else
      look::Fill(c, E.ClientRect(), back);
    PaintBars(E);
  }
  const int32_t lh = std::max(1, m.LineHeight());
  const TTextPos selA = SelMin(E), selB = SelMax(E);
  // Without focus the selection shows when HideSelection is off, and then in the paler inactive
  // colours.
  const bool showSel = selA != selB && (focused || !E.FHideSelection);
  const TColor selBack = focused ? look::Selection : look::SelectionInactive;
  const TColor selText = focused ? look::SelectionText : look::SelectionInactiveText;
  const TColor ink = enabled ? E.Font().Color() : look::TextDisabled;
  c.Font().Assign(&m.Canvas().Font());
  c.Font().SetColor(ink);
  const int32_t top = TextTop(E);
  // One row more than fits, for the partly visible one at the bottom, but no more than the text
  // still has.
  const int64_t rows = E.FMultiLine ? std::min<int64_t>(VisibleRows(E) + 1, TotalRows(E) - d.TopRow) : 1;
  const int32_t spaceW = std::max(2, m.Canvas().TextWidth(" "));

  // Rows from TopRow on, line by line.
  int32_t line = 0, rowIn = 0;
  if (E.FMultiLine) {
    if (Wrapping(E)) {
      // The rows must be counted before the top row can be turned into a line and a row within it.
      TotalRows(E);
      line = d.Lines.LineOfRow(d.TopRow, rowIn);
    } else {
      line = static_cast<int32_t>(std::min<int64_t>(d.TopRow, d.Lines.Count() - 1));
    }
  }
  int64_t drawn = 0;
  while (drawn < rows && line < d.Lines.Count()) {
    const bool paintLine = full || std::find(dirty.begin(), dirty.end(), line) != dirty.end();
    if (!paintLine) {
      // a line that stays as it is: only its rows are counted (known by now)
      drawn += (Wrapping(E) ? std::max(1, d.Lines.Line(line).Rows) : 1) - rowIn;
      // Just the first line can begin in the middle; the lines after it start with their first
      // row.
      rowIn = 0;
      ++line;
      continue;
    }
    const std::vector<uint32_t> starts = RowStarts(E, line);
    const std::string& text = LineText(E, line);
    for (; static_cast<size_t>(rowIn) < starts.size() && drawn < rows; ++rowIn, ++drawn) {
      int32_t from = 0, to = 0;
      RowSpan(E, line, rowIn, starts, from, to);
      const std::string_view s = std::string_view(text).substr(static_cast<size_t>(from),
                                                                static_cast<size_t>(to - from));
      const int32_t y = top + static_cast<int32_t>(drawn) * lh;
      const TRect rowRect(area.Left, std::max(area.Top, y), area.Right, std::min(area.Bottom, y + lh));
      if (rowRect.IsEmpty()) continue;
      const int32_t x0 = area.Left - d.ScrollX;
      c.SetClipRect(rowRect);
      // A full repaint has filled the background already; a single line has to cover its old
      // picture first.
      if (!full) look::Fill(c, rowRect, back);
      c.Brush().SetStyle(bsClear);
      m.Draw(c, x0, y, s);
      if (showSel && TTextPos{line, to} > selA && TTextPos{line, from} <= selB) {
        // The selection is cut down to this row: a row of bytes 10 to 20 under a selection from 15
        // to 30 is marked from 15 to 20.
        const int32_t s0 = TTextPos{line, from} >= selA ? from : selA.Offset;
        const int32_t s1 = TTextPos{line, to} <= selB ? to : selB.Offset;
        int32_t xa = x0 + m.X(s, static_cast<size_t>(s0 - from));
        int32_t xb = x0 + m.X(s, static_cast<size_t>(s1 - from));
        // A selected line break shows as a blank's width after the line.
        const bool lastRow = static_cast<size_t>(rowIn) + 1 == starts.size();
        if (lastRow && selB.Line > line) xb += spaceW;
        const TRect sel(std::max(xa, rowRect.Left), rowRect.Top, std::min(xb, rowRect.Right), rowRect.Bottom);
        if (!sel.IsEmpty()) {
          look::Fill(c, sel, selBack);
          c.SetClipRect(sel);
          c.Brush().SetStyle(bsClear);
          c.Font().SetColor(selText);
          // The whole row is drawn again under a clip of the selected part, so the letters stand
          // exactly where the normal ones do.
          m.Draw(c, x0, y, s);
          c.Font().SetColor(ink);
        }
      }
      // the caret, on the row that shows its offset
      if (focused && d.CaretOn && d.Caret.Line == line && d.Caret.Offset >= from &&
          (d.Caret.Offset < to || static_cast<size_t>(rowIn) + 1 == starts.size())) {
        const int32_t x = x0 + m.X(s, static_cast<size_t>(d.Caret.Offset - from));
        // The clip is one pixel wider than the text area, or a caret at the far right edge would
        // be cut off.
        c.SetClipRect(TRect(area.Left, rowRect.Top, area.Right + 1, rowRect.Bottom));
        look::Fill(c, TRect(x, y, x + 1, y + lh), ink);
      }
    }
    rowIn = 0;
    ++line;
  }
  c.ResetClipRect();
  c.Brush().SetStyle(bsSolid);
}

void EditAccess::PaintBars(TCustomEdit& E) {
  TCustomEdit::TEditData& d = D(E);
  if (!E.FMultiLine) return;
  TCanvas& c = E.Canvas();
  // Bit 2 of Bars stands for the vertical bar and bit 1 for the horizontal one. With both, the
  // corner between them belongs to neither and is filled here.
  if (d.Bars & 2) d.VBar.Paint(c);
  if (d.Bars & 1) d.HBar.Paint(c);
  if ((d.Bars & 3) == 3)
    look::Fill(c, TRect(d.VBar.Bounds.Left, d.HBar.Bounds.Top, d.VBar.Bounds.Right, d.HBar.Bounds.Bottom),
               look::ScrollTrack);
}

void EditAccess::UpdateBars(TCustomEdit& E) {
  TCustomEdit::TEditData& d = D(E);
  // The flag stops a second run from inside this one, should setting a bar lead back here.
  if (!E.FMultiLine || d.Bars == 0 || d.UpdatingBars) return;
  d.UpdatingBars = true;
  const TRect r = E.EditRect();
  const int32_t b = E.FBorderStyle == bsSingle ? look::Border : 0;
  const int32_t w = E.Width(), h = E.Height(), size = look::ScrollBarSize;
  const bool vertical = d.Bars & 2, horizontal = d.Bars & 1;
  // When both bars show, each is shortened by the other's size, which leaves the corner that
  // PaintBars fills.
  d.VBar.Bounds = vertical ? TRect(std::max(b, w - b - size), b, w - b, std::max(b, h - b - (horizontal ? size : 0)))
                           : TRect();
  d.HBar.Bounds = horizontal ? TRect(b, std::max(b, h - b - size), std::max(b, w - b - (vertical ? size : 0)), h - b)
                             : TRect();
  if (d.Bars & 2) {
    const int32_t rows = VisibleRows(E);
    const int64_t total = TotalRows(E);
    // Positions are rows from 0 to the last one, with the visible rows as the page. Row counts are
    // 64-bit and are limited to what the bar can take.
    d.VBar.SetParams(static_cast<int32_t>(std::min<int64_t>(d.TopRow, INT32_MAX)), 0,
                     static_cast<int32_t>(std::clamp<int64_t>(total - 1, 0, INT32_MAX)), rows);
  }
  if (d.Bars & 1) {
    int32_t widest = 0;
    if (!Wrapping(E)) {
      // Called for its effect: widths from an old font are forgotten before EnsureWidths fills in
      // what is missing.
      M(E);
      d.Lines.EnsureWidths([&E](detail::TStoredLine& l) { MeasureLine(E, l); });
      widest = d.Lines.MaxWidth() + 1;
    }
    // Wrapped text leaves widest at 0, so the bar gets an empty range.
    d.HBar.SetParams(d.ScrollX, 0, std::max(0, widest - 1), std::max(1, r.Width()));
  }
  d.UpdatingBars = false;
}

// ---- TCustomEdit -------------------------------------------------------------------------

using A = EditAccess;

TCustomEdit::TCustomEdit(TComponent* AOwner) : TCustomControl(AOwner), FData(std::make_unique<TEditData>()) {
  SetControlStyle(ControlStyle() + TControlStyle{csOpaque});
  SetTabStop(true);
  SetCursor(crIBeam);
  SetBounds(0, 0, 121, 23);
  FData->HBar.Kind = sbHorizontal;
  FData->VBar.Kind = sbVertical;
  FData->HBar.OnChange = [this] { A::FullRepaint(*this); };
  FData->VBar.OnChange = [this] { A::FullRepaint(*this); };
  // During construction this runs TCustomEdit's own version. The combo box's override needs a list
  // that does not exist yet.
  if (FAutoSize) CMFontChanged();
}

TCustomEdit::~TCustomEdit() = default;

std::string TCustomEdit::Text() const { return A::TextBetween(*this, TTextPos{0, 0}, A::EndPos(*this)); }

int32_t TCustomEdit::GetTextLen() const {
  // Lengths are kept in 64 bits inside; values beyond the 32-bit range are reported as its
  // maximum.
  return static_cast<int32_t>(std::min<int64_t>(A::TextLen(*this), INT32_MAX));
}

void TCustomEdit::SetText(std::string_view Value) {
  const std::string text = FCharCase == ecNormal ? std::string(Value) : A::Cased(*this, Value);
  // An equal text changes nothing: no OnChange runs, and undo, selection and Modified are kept.
  // Comparing lengths first avoids building the whole text in most calls.
  if (A::TextLen(*this) == static_cast<int64_t>(text.size()) && Text() == text) return;
  // The caret is kept as an offset in bytes from the start, as its line may not exist in the new
  // text. The selection is given up.
  const int64_t caret = A::OffsetOf(*this, FData->Caret);
  if (FMultiLine)
    FData->Lines.Assign(detail::SplitLines(text));
  else
    FData->Lines.Assign({text});
  FData->Caret = FData->Anchor = A::PosOf(*this, caret);
  FData->DesiredX = -1;
  FData->Undo = detail::TUndoRecord{};
  FData->Pending.clear();
  // Text set from code counts as unmodified, though OnChange still runs through Changed. Cleared
  // first, so a handler may set it again.
  FModified = false;
  A::FullRepaint(*this);
  A::Changed(*this);
}

int32_t TCustomEdit::SelStart() const {
  // Counted in bytes of the whole text, with two for each line break, not in characters.
  return static_cast<int32_t>(std::min<int64_t>(A::OffsetOf(*this, A::SelMin(*this)), INT32_MAX));
}

void TCustomEdit::SetSelStart(int32_t Value) {
  const TTextPos p = A::PosOf(*this, Value);
  A::SetSelection(*this, p, p);
  FData->DesiredX = -1;
}

int32_t TCustomEdit::SelLength() const {
  const int64_t n = A::OffsetOf(*this, A::SelMax(*this)) - A::OffsetOf(*this, A::SelMin(*this));
  return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
}

void TCustomEdit::SetSelLength(int32_t Value) {
  const TTextPos start = A::SelMin(*this);
  // The selection grows from its lower end, and the caret goes to the far end, so a selection made
  // backwards is turned round.
  const TTextPos end = A::PosOf(*this, A::OffsetOf(*this, start) + Value);
  A::SetSelection(*this, start, end);
  FData->DesiredX = -1;
}

std::string TCustomEdit::SelText() const { return A::TextBetween(*this, A::SelMin(*this), A::SelMax(*this)); }

// Works on a read-only edit as well, but case and MaxLength still apply and the change can be
// undone.
void TCustomEdit::SetSelText(std::string_view Value) { A::Edit(*this, Value, ukOther, true); }

void TCustomEdit::SelectAll() { A::SetSelection(*this, TTextPos{0, 0}, A::EndPos(*this)); }

void TCustomEdit::ClearSelection() {
  if (A::HasSelection(*this)) A::Edit(*this, {}, ukDelete, true);
}

// X is the byte offset within the line and Y the line, both from 0.
TPoint TCustomEdit::CaretPos() const { return TPoint{FData->Caret.Offset, FData->Caret.Line}; }

void TCustomEdit::SetCaretPos(TPoint Value) {
  const TTextPos p = A::Snap(*this, TTextPos{Value.Y, Value.X});
  A::SetSelection(*this, p, p);
  FData->DesiredX = -1;
}

void TCustomEdit::CopyToClipboard() { A::Copy(*this); }

void TCustomEdit::CutToClipboard() {
  // Without a copy there must be no deletion, so password text is refused here too and not just in
  // Copy.
  if (FPasswordChar != 0 || FReadOnly || !A::HasSelection(*this)) return;
  A::Copy(*this);
  A::Edit(*this, {}, ukDelete);
}

void TCustomEdit::PasteFromClipboard() {
  if (FReadOnly) return;
  const bool text = Clipboard().HasFormat(cfText);
  const std::string clip = text ? Clipboard().AsText() : std::string();
  // Nothing came: the user hears why (and the edit may be gone after the box).
  if (TellClipboardNoAnswer() || !text) return;
  A::Edit(*this, clip, ukOther);
}

bool TCustomEdit::CanUndo() const { return FData->Undo.Valid; }
void TCustomEdit::Undo() { A::Undo(*this); }
void TCustomEdit::ClearUndo() { FData->Undo = detail::TUndoRecord{}; }

bool TCustomEdit::Modified() const { return FModified; }
void TCustomEdit::SetModified(bool Value) { FModified = Value; }

// Replaces the selection as the user would: a read-only edit refuses it, and it can be undone as
// one step.
bool TCustomEdit::UserReplace(std::string_view Text) { return A::Edit(*this, Text, ukOther); }

void TCustomEdit::SetReadOnly(bool Value) {
  if (SetField(FReadOnly, Value)) A::FullRepaint(*this);
}

void TCustomEdit::SetPasswordChar(char Value) {
  // The mask has to be a complete character in one byte. A byte from 0x80 up would be a fragment
  // of UTF-8, so a star takes its place.
  if (static_cast<unsigned char>(Value) >= 0x80) Value = '*';
  if (!SetField(FPasswordChar, Value)) return;
  A::FullRepaint(*this);
  // The masked text has other widths, so the scroll position is worked out again.
  A::ScrollIntoView(*this);
}

void TCustomEdit::SetCharCase(TEditCharCase Value) {
  if (!SetField(FCharCase, Value) || Value == ecNormal) return;
  const std::string text = Text();
  const std::string cased = A::Cased(*this, text);
  // Goes through SetText, so converting existing text clears the undo record and Modified and runs
  // OnChange. Going back to ecNormal leaves the text as it is.
  if (cased != text) SetText(cased);
}

void TCustomEdit::SetAutoSize(bool Value) {
  if (SetField(FAutoSize, Value) && Value) CMFontChanged();
}

void TCustomEdit::SetHideSelection(bool Value) {
  if (SetField(FHideSelection, Value)) A::FullRepaint(*this);
}

void TCustomEdit::SetBorderStyle(TBorderStyle Value) {
  // This edit knows two borders; any other value counts as bsSingle.
  if (Value != bsNone) Value = bsSingle;
  if (!SetField(FBorderStyle, Value)) return;
  A::FullRepaint(*this);
  if (FAutoSize) CMFontChanged();
}

TRect TCustomEdit::EditRect() const {
  const int32_t b = FBorderStyle == bsSingle ? look::Border : 0;
  TRect r(b + look::TextMargin, b + (FMultiLine ? 1 : 0), Width() - b - look::TextMargin, Height() - b);
  // A bar takes the place of the text margin on its side, so the text reaches up to the bar.
  if (FMultiLine && (FData->Bars & 2)) r.Right = std::max(r.Left, Width() - b - look::ScrollBarSize);
  if (FMultiLine && (FData->Bars & 1)) r.Bottom = std::max(r.Top, Height() - b - look::ScrollBarSize);
  r.Right = std::max(r.Left, r.Right);
  r.Bottom = std::max(r.Top, r.Bottom);
  return r;
}

TRect TCustomEdit::CaretRect() {
  // The rectangle may lie outside the control when the caret is scrolled out of view.
  const TPoint p = A::PointOf(*this, FData->Caret);
  return TRect(p.X, p.Y, p.X + 1, p.Y + A::M(*this).LineHeight());
}

int32_t TCustomEdit::OffsetAt(TPoint P) {
  return static_cast<int32_t>(std::min<int64_t>(A::OffsetOf(*this, A::PosAtPoint(*this, P)), INT32_MAX));
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

uint32_t TCustomEdit::WMGetDlgCode() {
  uint32_t code = DLGC_WANTARROWS | DLGC_WANTCHARS;
  // Tab and Enter are claimed just when a memo takes them as text; otherwise they stay with the
  // dialog for moving on and for the default button.
  if (FMultiLine && FData->WantTabs) code |= DLGC_WANTTAB;
  if (FMultiLine && FData->WantReturns) code |= DLGC_WANTRETURN;
  return code;
}

void TCustomEdit::WMSetFocus() {
  FData->CaretOn = true;
  SetTimer(CaretTimerID, CaretBlinkTime);
  A::FullRepaint(*this);
  // Coming in by the keyboard selects the whole text. With the mouse the click is about to place
  // the caret, and selecting first would only flicker.
  if (FAutoSelect && !FMultiLine && !FData->MouseFocus) SelectAll();
  TCustomControl::WMSetFocus();
}

void TCustomEdit::WMKillFocus() {
  KillTimer(CaretTimerID);
  FData->CaretOn = false;
  // A drag cannot go on without the focus, even if its release is never reported.
  FData->Selecting = false;
  FData->Pending.clear();
  A::FullRepaint(*this);
  TCustomControl::WMKillFocus();
}

void TCustomEdit::WMTimer(int32_t TimerID) {
  if (TimerID != CaretTimerID) {
    TCustomControl::WMTimer(TimerID);
    return;
  }
  // A tick can still arrive after the focus has gone; it ends the timer and does not bring the
  // caret back.
  if (!Focused()) {
    KillTimer(CaretTimerID);
    return;
  }
  FData->CaretOn = !FData->CaretOn;
  // Blinking repaints the caret's line alone.
  A::DirtyLines(*this, FData->Caret.Line, FData->Caret.Line);
}

void TCustomEdit::CMMouseEnter() {
  FData->Hot = true;
  A::FullRepaint(*this);
  TCustomControl::CMMouseEnter();
}

void TCustomEdit::CMMouseLeave() {
  FData->Hot = false;
  A::FullRepaint(*this);
  TCustomControl::CMMouseLeave();
}

void TCustomEdit::CMFontChanged() {
  // Called for its effect: it takes up the new font and drops the measures of the old one before
  // height and scroll are worked out.
  A::M(*this);
  if (FAutoSize && !FMultiLine) SetHeight(A::AutoHeight(*this));
  A::FullRepaint(*this);
  A::ScrollIntoView(*this);
}

void TCustomEdit::WMSize(int32_t NewClientWidth, int32_t NewClientHeight) {
  // The wrap width may be new, so the row counts must go before ScrollIntoView uses them.
  if (A::Wrapping(*this)) FData->Lines.ForgetRows();
  A::FullRepaint(*this);
  A::ScrollIntoView(*this);
  TCustomControl::WMSize(NewClientWidth, NewClientHeight);
}

void TCustomEdit::SetEnabled(bool Value) {
  TCustomControl::SetEnabled(Value);
  A::FullRepaint(*this);
}

void TCustomEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
  // Set afresh with each key. KeyPress then drops the character of an Alt combination, while
  // AltGr, which comes as Ctrl with Alt, still types.
  FData->AltChar = Shift.Contains(ssAlt) && !Shift.Contains(ssCtrl);
  TAliveToken alive(this);
  TCustomControl::KeyDown(Key, Shift);
  if (!alive || Key == 0) return;
  if (A::KeyDown(*this, Key, Shift) && alive) Key = 0;
}

void TCustomEdit::KeyUp(uint16_t& Key, TShiftState Shift) {
  // Letting a key go ends the mark, so an Alt key that sent no character does not cost the next
  // one.
  FData->AltChar = false;
  TCustomControl::KeyUp(Key, Shift);
}

void TCustomEdit::KeyPress(char& Key) {
  if (FData->AltChar) {
    FData->AltChar = false;
    return;
  }
  TAliveToken alive(this);
  TCustomControl::KeyPress(Key);
  if (!alive || Key == 0) return;
  A::KeyPress(*this, Key);
}

void TCustomEdit::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TAliveToken alive(this);
  if (Button == mbLeft) {
    if (!Focused() && CanFocus()) {
      // Tells WMSetFocus that a click brought the focus, so it leaves the text unselected.
      FData->MouseFocus = true;
      SetFocus();
      if (!alive) return;
      FData->MouseFocus = false;
    }
    TEditData& d = *FData;
    d.Pending.clear();
    // Worked out after the focus change, whose handlers may have changed the text or scrolled it.
    const TTextPos p = A::PosAtPoint(*this, TPoint{X, Y});
    d.Selecting = true;
    d.WordSelecting = Shift.Contains(ssDouble);
    if (d.WordSelecting) {
      const std::string& s = A::LineText(*this, p.Line);
      size_t a = 0, b = 0;
      detail::WordAt(s, static_cast<size_t>(p.Offset), a, b);
      // The word under the double click is remembered, because a drag that follows extends from it
      // word by word.
      d.WordStart = TTextPos{p.Line, static_cast<int32_t>(a)};
      d.WordEnd = TTextPos{p.Line, static_cast<int32_t>(b)};
      // a password shows no words: the double click selects all
      if (FPasswordChar != 0) {
        d.WordStart = TTextPos{0, 0};
        d.WordEnd = A::EndPos(*this);
      }
      A::SetSelection(*this, d.WordStart, d.WordEnd);
    } else {
      A::MoveCaret(*this, p, Shift.Contains(ssShift));
    }
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomEdit::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TEditData& d = *FData;
  if (d.Selecting && Shift.Contains(ssLeft)) {
    const TTextPos p = A::PosAtPoint(*this, TPoint{X, Y});
    if (d.WordSelecting && FPasswordChar == 0) {
      const std::string& s = A::LineText(*this, p.Line);
      size_t a = 0, b = 0;
      detail::WordAt(s, static_cast<size_t>(p.Offset), a, b);
      // Dragging back before the word anchors at its end, and dragging on anchors at its start, so
      // the first word stays selected either way. With a word at 4 to 7, a drag into a word at 0
      // to 3 selects from 7 back to 0.
      if (p < d.WordStart)
        A::SetSelection(*this, d.WordEnd, TTextPos{p.Line, static_cast<int32_t>(a)});
      else
        A::SetSelection(*this, d.WordStart, std::max(d.WordEnd, TTextPos{p.Line, static_cast<int32_t>(b)}));
    } else if (!d.WordSelecting) {
      // A plain drag moves the caret and keeps the anchor that the press has set.
      A::MoveCaret(*this, p, true);
    }
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomEdit::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) {
    FData->Selecting = false;
    FData->WordSelecting = false;
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TCustomEdit::Paint() {
  TCustomControl::Paint();
  A::Paint(*this);
}

}  // namespace qel
