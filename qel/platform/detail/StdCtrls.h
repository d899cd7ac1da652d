// Internals of the standard controls shared by their source files: the line
// store of edits and memos, text measuring with tab stops and password masks,
// word classes, wrapping with offsets, and the state behind TCustomEdit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel/platform/StdCtrls.h"

namespace qel::detail {

// ---- lines ------------------------------------------------------------------------

// One line of a document with what is known of it on screen.
struct TStoredLine {
  std::string Text;
  int32_t Width = -1;  // pixels; -1 until measured
  int32_t Rows = 0;    // rows when wrapped; 0 until wrapped
};

// The lines of an edit or memo in blocks of a few hundred, so that changing,
// inserting or deleting a line costs its own length plus a walk over the
// blocks (a few hundred for 10^5 lines), never a pass over the document.
// Sums per block (bytes, wrapped rows, widest line) answer offsets, row
// numbers and the scroll range; the sums over the blocks before each block
// are rebuilt only when asked after a change.
class TLineStore {
 public:
  TLineStore();
  int32_t Count() const { return FCount; }
  // Bytes of all lines, without line breaks.
  int64_t Bytes() const { return FBytes; }
  const TStoredLine& Line(int32_t Index) const;
  // Replaces a line's text; its measures are forgotten.
  void SetText(int32_t Index, std::string Text);
  void Insert(int32_t Index, std::vector<std::string> Lines);
  void Erase(int32_t Index, int32_t N);
  // The whole document (at least one line is kept: an empty document is one
  // empty line).
  void Assign(std::vector<std::string> Lines);
  // Bytes of the lines before line Index.
  int64_t BytesBefore(int32_t Index) const;
  // The line holding byte B of the text the lines make when each line break
  // counts BreakBytes bytes; Offset is B's offset in that line (at most its
  // length: a byte inside a break counts as the line's end).
  int32_t LineOfOffset(int64_t B, int32_t BreakBytes, int64_t& Offset) const;

  // Measures: Measure(line) fills Width or Rows of lines that lack them.
  template <class F>
  void EnsureWidths(F Measure);
  template <class F>
  void EnsureRows(F Measure);
  // Valid after EnsureWidths / EnsureRows.
  int32_t MaxWidth() const;
  int64_t Rows() const;
  int64_t RowsBefore(int32_t Index) const;
  // The line that shows row R (clamped to the document) and R's row within it.
  int32_t LineOfRow(int64_t R, int32_t& RowInLine) const;
  // Forgets every measure (a new font or width).
  void ForgetWidths();
  void ForgetRows();

 private:
  static constexpr size_t kBlock = 256;
  struct Block {
    std::vector<TStoredLine> Lines;
    int64_t Bytes = 0;
    int64_t Rows = 0;
    int32_t MaxWidth = 0;
    bool RowsKnown = false;
    bool WidthKnown = false;
  };
  // The block of line Index and the index inside it.
  size_t Find(int32_t Index, size_t& Inner) const;
  // Rebuilds the sums before each block.
  void Reindex() const;
  // Block B gained Lines lines, Bytes bytes and Rows rows: the sums of the
  // blocks after it follow (a walk over the blocks, no rebuild).
  void Moved(size_t B, int32_t Lines, int64_t Bytes, int64_t Rows);
  // Block B's lines changed: their rows and widths are measured when asked.
  void Touched(size_t B);
  // Blocks were split, removed or replaced: sums and measures are gathered
  // anew when asked.
  void Restructured();
  void Split(size_t B);
  template <class F>
  void SumRows(size_t B, F& Measure);
  template <class F>
  void SumWidths(size_t B, F& Measure);
  std::vector<Block> FBlocks;
  int32_t FCount = 0;
  int64_t FBytes = 0;
  // Lines, bytes and rows before each block (one more entry at the end).
  mutable std::vector<int32_t> FLineStart;
  mutable std::vector<int64_t> FByteStart;
  mutable std::vector<int64_t> FRowStart;
  mutable bool FIndexed = false;
  // Blocks whose rows (widths) are to be measured; "all" after a restructure.
  std::vector<size_t> FStaleRows, FStaleWidths;
  bool FAllRowsStale = true, FAllWidthsStale = true;
  mutable int32_t FMaxWidth = -1;  // -1: to be taken over the blocks
};

template <class F>
void TLineStore::SumRows(size_t B, F& Measure) {
  Block& b = FBlocks[B];
  if (b.RowsKnown) return;
  int64_t r = 0;
  for (TStoredLine& l : b.Lines) {
    if (l.Rows <= 0) Measure(l);
    r += l.Rows;
  }
  const int64_t delta = r - b.Rows;
  b.Rows = r;
  b.RowsKnown = true;
  if (delta) Moved(B, 0, 0, delta);
}

template <class F>
void TLineStore::SumWidths(size_t B, F& Measure) {
  Block& b = FBlocks[B];
  if (b.WidthKnown) return;
  int32_t w = 0;
  for (TStoredLine& l : b.Lines) {
    if (l.Width < 0) Measure(l);
    w = std::max(w, l.Width);
  }
  // The widest line overall changes only when this block held it or passes it.
  if (FMaxWidth >= 0 && (w >= FMaxWidth || b.MaxWidth >= FMaxWidth)) FMaxWidth = w >= FMaxWidth ? w : -1;
  b.MaxWidth = w;
  b.WidthKnown = true;
}

template <class F>
void TLineStore::EnsureRows(F Measure) {
  if (FAllRowsStale) {
    for (size_t b = 0; b < FBlocks.size(); ++b) SumRows(b, Measure);
    FAllRowsStale = false;
  } else {
    for (size_t b : FStaleRows) SumRows(b, Measure);
  }
  FStaleRows.clear();
}

template <class F>
void TLineStore::EnsureWidths(F Measure) {
  if (FAllWidthsStale) {
    for (size_t b = 0; b < FBlocks.size(); ++b) SumWidths(b, Measure);
    FAllWidthsStale = false;
  } else {
    for (size_t b : FStaleWidths) SumWidths(b, Measure);
  }
  FStaleWidths.clear();
}

// ---- measuring ----------------------------------------------------------------------

// Widths of text in one font, with tab stops every TabStop pixels and an
// optional password mask (every character drawn as the mask).  ASCII
// advances are kept in a table, so measuring a line costs a lookup per
// character.
class TTextMeasure {
 public:
  // Takes the font (and mask) when they changed; true when they did.
  bool Use(const TFont& Font, char Mask);
  int32_t LineHeight() const { return FLineHeight; }
  int32_t Ascent() const { return FAscent; }
  // The advance of the character at byte I drawn at X (tabs reach the next
  // stop), moving I past it.
  int32_t Advance(std::string_view S, size_t& I, int64_t X);
  // X of byte offset Offset (a character boundary) from the line's start.
  int32_t X(std::string_view S, size_t Offset);
  int32_t Width(std::string_view S) { return X(S, S.size()); }
  // The character boundary nearest to X.
  size_t Hit(std::string_view S, int64_t X);
  // Draws S at (X, Y) as it is measured (tabs skipped to their stops, the
  // mask in place of each character); the canvas keeps its brush and font.
  void Draw(TCanvas& Canvas, int32_t X, int32_t Y, std::string_view S);
  TCanvas& Canvas() { return FCanvas; }
  char Mask() const { return FMask; }

 private:
  TCanvas FCanvas;
  uint64_t FFontVersion = ~uint64_t{0};
  std::string FFontName;
  bool FValid = false;
  char FMask = 0;
  int32_t FMaskAdvance = 0;
  int32_t FTabStop = 64;
  int32_t FLineHeight = 0;
  int32_t FAscent = 0;
  std::array<int32_t, 128> FAscii{};
};

// ---- words and wrapping ----------------------------------------------------------------

// Character classes for word steps: blanks, word characters (letters, digits,
// '_' and everything beyond ASCII) and other marks.
enum TCharClass : uint8_t { ccBlank, ccWord, ccMark };
TCharClass ClassAt(std::string_view S, size_t I);
// The start of the next word after I (Ctrl+Right) and of the word before I
// (Ctrl+Left), within S.
size_t NextWordStart(std::string_view S, size_t I);
size_t PrevWordStart(std::string_view S, size_t I);
// The run of one class around I (the character at I, or before it at the end).
void WordAt(std::string_view S, size_t I, size_t& Start, size_t& End);

// The starts of the rows of S wrapped at Width pixels: breaks after blanks,
// a word wider than Width between characters; always at least one row (0).
std::vector<uint32_t> WrapRows(TTextMeasure& M, std::string_view S, int32_t Width);

// Splits text at CR LF, LF and CR (one line more than line breaks).
std::vector<std::string> SplitLines(std::string_view Text);
// The longest start of S within MaxBytes that ends on a character boundary.
size_t FitBytes(std::string_view S, size_t MaxBytes);

// ---- edit state ------------------------------------------------------------------------

// A place in the document: line and byte offset in it (a character boundary).
struct TTextPos {
  int32_t Line = 0;
  int32_t Offset = 0;
  friend bool operator==(const TTextPos&, const TTextPos&) = default;
  friend auto operator<=>(const TTextPos&, const TTextPos&) = default;
};

// How an edit enters the undo: not at all (undoing itself), as typing (a run
// of typed characters is one step) or as one step of its own.
enum TUndoKind : uint8_t { ukNone, ukTyping, ukDelete, ukOther };

// The one level of undo: the text between Start and the end of Inserted
// replaced what Removed holds.  A run of typed characters grows one record.
struct TUndoRecord {
  bool Valid = false;
  bool Typing = false;
  TTextPos Start;
  std::string Removed;
  std::string Inserted;
};

}  // namespace qel::detail

namespace qel {


// The workings of TCustomEdit (and of the memo and combo box built on it),
// with the edit's private state at hand.
struct EditAccess {
  using TTextPos = detail::TTextPos;
  static TCustomEdit::TEditData& D(const TCustomEdit& E);
  // The measure in the edit's font and mask (taken anew after a change).
  static detail::TTextMeasure& M(TCustomEdit& E);
  static const std::string& LineText(const TCustomEdit& E, int32_t Line);
  static bool Wrapping(const TCustomEdit& E);
  static int32_t WrapWidth(TCustomEdit& E);
  static void MeasureLine(TCustomEdit& E, detail::TStoredLine& L);

  // -- positions --
  static TTextPos Snap(const TCustomEdit& E, TTextPos P);
  static int64_t OffsetOf(const TCustomEdit& E, TTextPos P);
  static TTextPos PosOf(const TCustomEdit& E, int64_t Offset);
  static TTextPos EndPos(const TCustomEdit& E);
  static int64_t TextLen(const TCustomEdit& E);
  static std::string TextBetween(const TCustomEdit& E, TTextPos A, TTextPos B);
  // Where text inserted at Start ends.
  static TTextPos PosAfter(TTextPos Start, std::string_view Inserted);
  // One character or word on, crossing line ends.
  static TTextPos Step(const TCustomEdit& E, TTextPos P, bool Forward, bool Word);

  // -- rows (a line wrapped into rows in a memo with WordWrap) --
  static std::vector<uint32_t> RowStarts(TCustomEdit& E, int32_t Line);
  static int32_t RowInLine(const std::vector<uint32_t>& Starts, int32_t Offset);
  static void RowSpan(TCustomEdit& E, int32_t Line, int32_t Row, const std::vector<uint32_t>& Starts,
                      int32_t& From, int32_t& To);
  static int64_t TotalRows(TCustomEdit& E);
  static int64_t FirstRowOf(TCustomEdit& E, int32_t Line);
  static int64_t RowOf(TCustomEdit& E, TTextPos P);
  static TTextPos PosAtRow(TCustomEdit& E, int64_t Row, int64_t X);
  static int32_t XOf(TCustomEdit& E, TTextPos P);
  static int32_t VisibleRows(TCustomEdit& E);
  // The height of a single-line edit with AutoSize.
  static int32_t AutoHeight(TCustomEdit& E);
  static int32_t TextTop(TCustomEdit& E);
  static TPoint PointOf(TCustomEdit& E, TTextPos P);
  static TTextPos PosAtPoint(TCustomEdit& E, TPoint P);

  // -- selection, caret, scrolling, repainting --
  static TTextPos SelMin(const TCustomEdit& E);
  static TTextPos SelMax(const TCustomEdit& E);
  static bool HasSelection(const TCustomEdit& E);
  static void SetSelection(TCustomEdit& E, TTextPos Anchor, TTextPos Caret);
  static void MoveCaret(TCustomEdit& E, TTextPos P, bool Extend, bool KeepX = false);
  static void ScrollIntoView(TCustomEdit& E);
  static void DirtyLines(TCustomEdit& E, int32_t From, int32_t To);
  static void FullRepaint(TCustomEdit& E);

  // -- edits --
  // Replaces A..B by Text (line breaks split lines in a memo), recording the
  // undo as Undo says; returns where the new text ends.  No Change.
  static TTextPos Replace(TCustomEdit& E, TTextPos A, TTextPos B, std::string_view Text, detail::TUndoKind Undo);
  static std::string Cased(const TCustomEdit& E, std::string_view Text);
  // The user's edit of the selection (see UserReplace); false when nothing
  // changed or the edit was deleted by its Change.
  static bool Edit(TCustomEdit& E, std::string_view Text, detail::TUndoKind Undo, bool IgnoreReadOnly = false);
  // After an edit: Change, then the caret kept in view; false when the edit
  // is gone.
  static bool Changed(TCustomEdit& E);
  static void DeleteStep(TCustomEdit& E, bool Forward, bool Word);
  // An edit of the program (a memo's Lines): A..B becomes Text, the caret and
  // the anchor stay with the text around them, the undo is cleared, Change
  // runs.
  static void ProgramEdit(TCustomEdit& E, TTextPos A, TTextPos B, std::string_view Text);
  static void Undo(TCustomEdit& E);
  static void Copy(TCustomEdit& E);

  // -- input and painting --
  static bool KeyDown(TCustomEdit& E, uint16_t Key, TShiftState Shift);
  static void KeyPress(TCustomEdit& E, char Key);
  static void Paint(TCustomEdit& E);
  static void PaintBars(TCustomEdit& E);
  static void UpdateBars(TCustomEdit& E);
};

}  // namespace qel

namespace qel {

struct TCustomEdit::TEditData {
  detail::TLineStore Lines;
  detail::TTextMeasure Measure;
  detail::TTextPos Caret, Anchor;  // the selection runs between them
  int32_t DesiredX = -1;           // x that Up and Down keep (-1: the caret's)
  int32_t ScrollX = 0;             // pixels scrolled to the left
  int64_t TopRow = 0;              // first row shown (memos)
  detail::TUndoRecord Undo;
  bool CaretOn = false;
  bool Selecting = false;          // a left press drags the selection
  bool WordSelecting = false;      // ... by words (after a double click)
  detail::TTextPos WordStart, WordEnd;
  bool MouseFocus = false;         // the focus came with a press
  bool Hot = false;
  // Bytes of a character typed so far (its UTF-8 sequence arrives a press a byte).
  std::string Pending;
  // The key down held Alt (without Ctrl, which AltGr adds): its key press is
  // an accelerator's, never text.  The key up clears it.
  bool AltChar = false;
  // Memos.
  bool WordWrap = true;
  bool WantReturns = true;
  bool WantTabs = false;
  uint8_t Bars = 0;  // 1 horizontal, 2 vertical
  TScrollBarPart HBar, VBar;
  bool UpdatingBars = false;
  // Lines to repaint when only they changed; Full repaints all.  Painted is
  // what the last paint depended on: any difference repaints all.
  struct TPaintKey {
    int32_t Width = -1, Height = -1;
    int64_t TopRow = 0;
    int32_t ScrollX = 0;
    TColor Color = 0;
    uint64_t FontVersion = 0;
    bool Enabled = false, Focused = false, Hot = false, ReadOnly = false, HideSelection = false;
    TBorderStyle BorderStyle = bsNone;
    uint8_t Bars = 0;
    friend bool operator==(const TPaintKey&, const TPaintKey&) = default;
  };
  TPaintKey Painted;
  bool Full = true;
  std::vector<int32_t> Dirty;
};

}  // namespace qel
