// The text machinery under edits and memos: the line store, measuring with
// tab stops and masks, word classes and wrapping.
#include <algorithm>

#include "qel/platform/SysUtils.h"
#include "qel/platform/detail/StdCtrls.h"

namespace qel::detail {

// ---- TLineStore -----------------------------------------------------------------------

TLineStore::TLineStore() { Assign({}); }

size_t TLineStore::Find(int32_t Index, size_t& Inner) const {
  Reindex();
  // the last block whose first line is at most Index
  auto it = std::upper_bound(FLineStart.begin(), FLineStart.end() - 1, Index);
  const size_t b = static_cast<size_t>(it - FLineStart.begin()) - 1;
  Inner = static_cast<size_t>(Index - FLineStart[b]);
  return b;
}

// Builds running totals of the lines, bytes and rows before each block. The entry after the last
// block holds the grand totals, which Rows reads.
void TLineStore::Reindex() const {
  if (FIndexed) return;
  const size_t n = FBlocks.size();
  FLineStart.resize(n + 1);
  FByteStart.resize(n + 1);
  FRowStart.resize(n + 1);
  int32_t lines = 0;
  int64_t bytes = 0, rows = 0;
  for (size_t b = 0; b < n; ++b) {
    FLineStart[b] = lines;
    FByteStart[b] = bytes;
    FRowStart[b] = rows;
    lines += static_cast<int32_t>(FBlocks[b].Lines.size());
    bytes += FBlocks[b].Bytes;
    rows += FBlocks[b].Rows;
  }
  FLineStart[n] = lines;
  FByteStart[n] = bytes;
  FRowStart[n] = rows;
  FIndexed = true;
}

// Shifts the starts after block B rather than summing anew. The caller changes the block's own
// totals itself; without a valid index there is nothing to shift, as Reindex will sum those
// totals.
void TLineStore::Moved(size_t B, int32_t Lines, int64_t Bytes, int64_t Rows) {
  if (!FIndexed) return;
  const size_t n = FBlocks.size();
  if (Lines)
    for (size_t k = B + 1; k <= n; ++k) FLineStart[k] += Lines;
  if (Bytes)
    for (size_t k = B + 1; k <= n; ++k) FByteStart[k] += Bytes;
  if (Rows)
    for (size_t k = B + 1; k <= n; ++k) FRowStart[k] += Rows;
}

// A block joins a stale list only if its flag was still set, so further edits before it is
// measured again do not list it twice.
void TLineStore::Touched(size_t B) {
  Block& b = FBlocks[B];
  if (b.RowsKnown) FStaleRows.push_back(B);
  if (b.WidthKnown) FStaleWidths.push_back(B);
  b.RowsKnown = false;
  b.WidthKnown = false;
}

// The stale lists hold block numbers, which shift when a block is added or removed, so they give
// way to flags that mark the whole store stale.
void TLineStore::Restructured() {
  FIndexed = false;
  FAllRowsStale = FAllWidthsStale = true;
  FStaleRows.clear();
  FStaleWidths.clear();
  FMaxWidth = -1;
}

const TStoredLine& TLineStore::Line(int32_t Index) const {
  size_t inner = 0;
  const size_t b = Find(std::clamp(Index, 0, FCount - 1), inner);
  return FBlocks[b].Lines[inner];
}

void TLineStore::SetText(int32_t Index, std::string Text) {
  size_t inner = 0;
  const size_t b = Find(Index, inner);
  TStoredLine& l = FBlocks[b].Lines[inner];
  const int64_t delta = static_cast<int64_t>(Text.size()) - static_cast<int64_t>(l.Text.size());
  l.Text = std::move(Text);
  l.Width = -1;
  l.Rows = 0;
  FBlocks[b].Bytes += delta;
  FBytes += delta;
  Moved(b, 0, delta, 0);
  Touched(b);
}

// Keeps blocks at 2 * kBlock lines or fewer by cutting kBlock lines off the end until the rest
// fits. Five times kBlock becomes blocks of 2, 1, 1 and 1 times kBlock.
void TLineStore::Split(size_t B) {
  if (FBlocks[B].Lines.size() <= 2 * kBlock) return;
  while (FBlocks[B].Lines.size() > 2 * kBlock) {
    Block tail;
    // Fetched anew in each round, as inserting a block may move the others in memory.
    auto& src = FBlocks[B].Lines;
    tail.Lines.assign(std::make_move_iterator(src.end() - kBlock), std::make_move_iterator(src.end()));
    src.resize(src.size() - kBlock);
    for (const TStoredLine& l : tail.Lines) {
      tail.Bytes += static_cast<int64_t>(l.Text.size());
      tail.Rows += l.Rows;
    }
    FBlocks[B].Bytes -= tail.Bytes;
    FBlocks[B].Rows -= tail.Rows;
    // Goes right behind B and so before the tails cut earlier, which keeps the lines in order.
    FBlocks.insert(FBlocks.begin() + static_cast<ptrdiff_t>(B) + 1, std::move(tail));
  }
  Restructured();
}

void TLineStore::Insert(int32_t Index, std::vector<std::string> Lines) {
  if (Lines.empty()) return;
  Index = std::clamp(Index, 0, FCount);
  size_t b = 0, inner = 0;
  if (Index == FCount) {
    b = FBlocks.size() - 1;
    inner = FBlocks[b].Lines.size();
  } else {
    b = Find(Index, inner);
  }
  std::vector<TStoredLine> add;
  add.reserve(Lines.size());
  int64_t bytes = 0;
  for (std::string& s : Lines) {
    bytes += static_cast<int64_t>(s.size());
    add.push_back(TStoredLine{std::move(s)});
  }
  auto& dst = FBlocks[b].Lines;
  dst.insert(dst.begin() + static_cast<ptrdiff_t>(inner), std::make_move_iterator(add.begin()),
             std::make_move_iterator(add.end()));
  const int32_t n = static_cast<int32_t>(add.size());
  FBlocks[b].Bytes += bytes;
  FBytes += bytes;
  FCount += n;
  // Moved and Touched need b to be the block's current number, so they come before Split, which
  // may add blocks.
  Moved(b, n, bytes, 0);
  Touched(b);
  Split(b);
}

void TLineStore::Erase(int32_t Index, int32_t N) {
  Index = std::clamp(Index, 0, FCount);
  N = std::clamp(N, 0, FCount - Index);
  // Takes one block at a time. Index stays put because the lines behind move up to it: 6 lines
  // from place 3 of a 5-line block go as 2 from that block, then 4 from the next if it holds that
  // many.
  while (N > 0) {
    size_t inner = 0;
    const size_t b = Find(Index, inner);
    auto& lines = FBlocks[b].Lines;
    const size_t k = std::min(static_cast<size_t>(N), lines.size() - inner);
    int64_t bytes = 0, rows = 0;
    for (size_t i = inner; i < inner + k; ++i) {
      bytes += static_cast<int64_t>(lines[i].Text.size());
      rows += lines[i].Rows;
    }
    lines.erase(lines.begin() + static_cast<ptrdiff_t>(inner), lines.begin() + static_cast<ptrdiff_t>(inner + k));
    FBlocks[b].Bytes -= bytes;
    FBlocks[b].Rows -= rows;
    FBytes -= bytes;
    FCount -= static_cast<int32_t>(k);
    N -= static_cast<int32_t>(k);
    if (lines.empty() && FBlocks.size() > 1) {
      FBlocks.erase(FBlocks.begin() + static_cast<ptrdiff_t>(b));
      Restructured();
    } else {
      Moved(b, -static_cast<int32_t>(k), -bytes, -rows);
      Touched(b);
    }
  }
  if (FCount == 0) Assign({});
}

void TLineStore::Assign(std::vector<std::string> Lines) {
  // The store holds at least one line, so an empty document is one empty line.
  if (Lines.empty()) Lines.emplace_back();
  FBlocks.clear();
  FBytes = 0;
  FCount = static_cast<int32_t>(Lines.size());
  // Blocks start with up to kBlock lines, half of what Split allows, so lines can be inserted
  // before a block must be split.
  for (size_t i = 0; i < Lines.size(); i += kBlock) {
    Block b;
    const size_t end = std::min(Lines.size(), i + kBlock);
    b.Lines.reserve(end - i);
    for (size_t k = i; k < end; ++k) {
      b.Bytes += static_cast<int64_t>(Lines[k].size());
      b.Lines.push_back(TStoredLine{std::move(Lines[k])});
    }
    FBytes += b.Bytes;
    FBlocks.push_back(std::move(b));
  }
  Restructured();
}

int64_t TLineStore::BytesBefore(int32_t Index) const {
  if (Index <= 0) return 0;
  if (Index >= FCount) return FBytes;
  size_t inner = 0;
  const size_t b = Find(Index, inner);
  int64_t s = FByteStart[b];
  for (size_t i = 0; i < inner; ++i) s += static_cast<int64_t>(FBlocks[b].Lines[i].Text.size());
  return s;
}

int32_t TLineStore::LineOfOffset(int64_t B, int32_t BreakBytes, int64_t& Offset) const {
  Reindex();
  B = std::max<int64_t>(B, 0);
  // the last block that starts at or before B
  size_t lo = 0, hi = FBlocks.size();
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    // A block's start in the text is the bytes before it plus one break for each line before it.
    if (FByteStart[mid] + int64_t{BreakBytes} * FLineStart[mid] <= B)
      lo = mid;
    else
      hi = mid;
  }
  int64_t at = FByteStart[lo] + int64_t{BreakBytes} * FLineStart[lo];
  const auto& lines = FBlocks[lo].Lines;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int64_t len = static_cast<int64_t>(lines[i].Text.size());
    const bool last = lo + 1 == FBlocks.size() && i + 1 == lines.size();
    if (B <= at + len || last || B < at + len + BreakBytes) {
      Offset = std::min(B - at, len);
      return FLineStart[lo] + static_cast<int32_t>(i);
    }
    at += len + BreakBytes;
  }
  Offset = 0;
  return FLineStart[lo + 1];
}

int32_t TLineStore::MaxWidth() const {
  if (FMaxWidth < 0) {
    int32_t w = 0;
    for (const Block& b : FBlocks) w = std::max(w, b.MaxWidth);
    FMaxWidth = w;
  }
  return FMaxWidth;
}

int64_t TLineStore::Rows() const {
  Reindex();
  return FRowStart.back();
}

int64_t TLineStore::RowsBefore(int32_t Index) const {
  if (Index <= 0) return 0;
  if (Index >= FCount) return Rows();
  size_t inner = 0;
  const size_t b = Find(Index, inner);
  int64_t r = FRowStart[b];
  for (size_t i = 0; i < inner; ++i) r += FBlocks[b].Lines[i].Rows;
  return r;
}

int32_t TLineStore::LineOfRow(int64_t R, int32_t& RowInLine) const {
  Reindex();
  R = std::clamp<int64_t>(R, 0, std::max<int64_t>(0, FRowStart.back() - 1));
  auto it = std::upper_bound(FRowStart.begin(), FRowStart.end() - 1, R);
  size_t b = static_cast<size_t>(it - FRowStart.begin()) - 1;
  int64_t at = FRowStart[b];
  const auto& lines = FBlocks[b].Lines;
  for (size_t i = 0; i < lines.size(); ++i) {
    // A line with 0 rows, not yet measured, counts as one here.
    const int32_t rows = std::max(1, lines[i].Rows);
    if (R < at + rows || i + 1 == lines.size()) {
      RowInLine = static_cast<int32_t>(std::clamp<int64_t>(R - at, 0, rows - 1));
      return FLineStart[b] + static_cast<int32_t>(i);
    }
    at += rows;
  }
  RowInLine = 0;
  return FLineStart[b];
}

// The index holds no widths, so unlike ForgetRows this leaves it valid.
void TLineStore::ForgetWidths() {
  for (Block& b : FBlocks) {
    b.WidthKnown = false;
    for (TStoredLine& l : b.Lines) l.Width = -1;
  }
  FAllWidthsStale = true;
  FStaleWidths.clear();
  FMaxWidth = -1;
}

void TLineStore::ForgetRows() {
  for (Block& b : FBlocks) {
    b.RowsKnown = false;
    b.Rows = 0;
    for (TStoredLine& l : b.Lines) l.Rows = 0;
  }
  FAllRowsStale = true;
  FStaleRows.clear();
  FIndexed = false;
}

// ---- TTextMeasure ---------------------------------------------------------------------

bool TTextMeasure::Use(const TFont& Font, char Mask) {
  if (FValid && FFontVersion == Font.Version() && FFontName == Font.Name() && FMask == Mask) return false;
  FCanvas.Font().Assign(&Font);
  FFontVersion = Font.Version();
  FFontName = Font.Name();
  FMask = Mask;
  FValid = true;
  FLineHeight = FCanvas.TextHeight("Wg");
  FAscent = FCanvas.TextAscent();
  // The widths of the ASCII characters are measured once here, so that Advance can look them up
  // without calling the canvas.
  for (int c = 0; c < 128; ++c) {
    const char ch = static_cast<char>(c);
    FAscii[static_cast<size_t>(c)] = FCanvas.TextWidth(std::string_view(&ch, 1));
  }
  const char m = Mask ? Mask : ' ';
  FMaskAdvance = FCanvas.TextWidth(std::string_view(&m, 1));
  // Tab stops every eight average digits.
  FTabStop = std::max(8, 8 * FCanvas.TextWidth("0"));
  return true;
}

int32_t TTextMeasure::Advance(std::string_view S, size_t& I, int64_t X) {
  const unsigned char c = static_cast<unsigned char>(S[I]);
  if (FMask) {
    I = Utf8NextChar(S, I);
    return FMaskAdvance;
  }
  if (c == '\t') {
    ++I;
    // The next stop lies past X even if X is on one. With stops 56 apart, a tab at 60 advances 52
    // to 112, and one at 56 the full 56.
    const int64_t next = (X / FTabStop + 1) * FTabStop;
    return static_cast<int32_t>(next - X);
  }
  if (c < 0x80) {
    ++I;
    return FAscii[c];
  }
  const size_t start = I;
  I = Utf8NextChar(S, I);
  return FCanvas.TextWidth(S.substr(start, I - start));
}

int32_t TTextMeasure::X(std::string_view S, size_t Offset) {
  Offset = std::min(Offset, S.size());
  int64_t x = 0;
  for (size_t i = 0; i < Offset;) x += Advance(S, i, x);
  return static_cast<int32_t>(std::min<int64_t>(x, INT32_MAX / 2));
}

// Finds the gap nearest to X: with a character 7 wide at the start, X = 3 gives 0 and X = 4 the
// offset after it.
size_t TTextMeasure::Hit(std::string_view S, int64_t X) {
  if (X <= 0) return 0;
  int64_t x = 0;
  for (size_t i = 0; i < S.size();) {
    const size_t start = i;
    const int32_t a = Advance(S, i, x);
    if (X < x + (a + 1) / 2) return start;
    x += a;
  }
  return S.size();
}

void TTextMeasure::Draw(TCanvas& Canvas, int32_t X, int32_t Y, std::string_view S) {
  if (S.empty()) return;
  const TRect clip = Canvas.ClipRect();
  // Draw the run of characters between tabs in one call, leaving out runs
  // that lie wholly left or right of the clip rectangle.
  int64_t x = 0;
  size_t runStart = 0;
  int64_t runX = 0;
  std::string masked;
  auto flush = [&](size_t end) {
    if (end > runStart) {
      const int64_t left = int64_t{X} + runX, right = int64_t{X} + x;
      if (right >= clip.Left && left < clip.Right) {
        const int32_t px = static_cast<int32_t>(std::clamp<int64_t>(left, INT32_MIN / 2, INT32_MAX / 2));
        if (FMask) {
          size_t n = 0;
          for (size_t i = runStart; i < end; i = Utf8NextChar(S, i)) ++n;
          masked.assign(n, FMask);
          Canvas.TextOut(px, Y, masked);
        } else {
          Canvas.TextOut(px, Y, S.substr(runStart, end - runStart));
        }
      }
    }
  };
  for (size_t i = 0; i < S.size();) {
    if (!FMask && S[i] == '\t') {
      flush(i);
      x += Advance(S, i, x);
      runStart = i;
      runX = x;
      continue;
    }
    x += Advance(S, i, x);
    if (int64_t{X} + x <= clip.Left) {
      // wholly left of the clip: not drawn
      runStart = i;
      runX = x;
    } else if (int64_t{X} + x >= clip.Right) {
      // The run includes the character that reached the right edge; what follows lies outside the
      // clip.
      flush(i);
      return;
    }
  }
  flush(S.size());
}

// ---- words and wrapping ------------------------------------------------------------------

TCharClass ClassAt(std::string_view S, size_t I) {
  if (I >= S.size()) return ccBlank;
  const unsigned char c = static_cast<unsigned char>(S[I]);
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return ccBlank;
  // A byte of 0x80 or above belongs to a non-ASCII character, and those count as parts of words.
  if (c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
    return ccWord;
  return ccMark;
}

// Skips the run at I, then the blanks behind it. In "foo, bar" it goes from 0 to 3, the comma, and
// from there to 5.
size_t NextWordStart(std::string_view S, size_t I) {
  if (I >= S.size()) return S.size();
  const TCharClass k = ClassAt(S, I);
  if (k != ccBlank)
    while (I < S.size() && ClassAt(S, I) == k) I = Utf8NextChar(S, I);
  while (I < S.size() && ClassAt(S, I) == ccBlank) I = Utf8NextChar(S, I);
  return I;
}

// Works the other way round: blanks first, then the run before them, so in "foo, bar" 5 leads back
// to 3.
size_t PrevWordStart(std::string_view S, size_t I) {
  I = std::min(I, S.size());
  while (I > 0 && ClassAt(S, Utf8PrevChar(S, I)) == ccBlank) I = Utf8PrevChar(S, I);
  if (I == 0) return 0;
  const TCharClass k = ClassAt(S, Utf8PrevChar(S, I));
  while (I > 0 && ClassAt(S, Utf8PrevChar(S, I)) == k) I = Utf8PrevChar(S, I);
  return I;
}

void WordAt(std::string_view S, size_t I, size_t& Start, size_t& End) {
  I = std::min(I, S.size());
  if (S.empty()) {
    Start = End = 0;
    return;
  }
  size_t at = I < S.size() ? I : Utf8PrevChar(S, I);
  if (!Utf8IsBoundary(S, at)) at = Utf8PrevChar(S, at);
  const TCharClass k = ClassAt(S, at);
  Start = at;
  while (Start > 0 && ClassAt(S, Utf8PrevChar(S, Start)) == k) Start = Utf8PrevChar(S, Start);
  End = Utf8NextChar(S, at);
  while (End < S.size() && ClassAt(S, End) == k) End = Utf8NextChar(S, End);
}

// Returns the byte offsets where rows start, the first being 0. With characters 10 wide and Width
// 40, "ab cd" gives 0 and 3: "d" would reach 50, so the row breaks after the blank.
std::vector<uint32_t> WrapRows(TTextMeasure& M, std::string_view S, int32_t Width) {
  std::vector<uint32_t> rows{0};
  if (Width <= 0) Width = 1;
  int64_t x = 0;
  size_t rowStart = 0;
  size_t lastBreak = std::string_view::npos;  // a row may end here (after blanks)
  for (size_t i = 0; i < S.size();) {
    const size_t start = i;
    const bool blank = S[i] == ' ' || S[i] == '\t';
    const int32_t a = M.Advance(S, i, x - 0);
    if (blank) {
      // Blanks hang past the edge; a row may break after them.
      x += a;
      lastBreak = i;
      continue;
    }
    // Without start > rowStart, a character wider than the row would break before itself and leave
    // an empty row.
    if (x + a > Width && start > rowStart) {
      const size_t cut = lastBreak != std::string_view::npos && lastBreak > rowStart ? lastBreak : start;
      rows.push_back(static_cast<uint32_t>(cut));
      rowStart = cut;
      lastBreak = std::string_view::npos;
      // measure the carried part again from the row's start
      x = 0;
      for (size_t k = cut; k < start;) x += M.Advance(S, k, x);
    }
    // This character is not a tab, so its width holds at the new place too.
    x += a;
  }
  return rows;
}

// "\r\n", "\r" and "\n" are each one break. "a\r\nb\n" gives "a", "b" and "", and an empty text
// gives one empty line.
std::vector<std::string> SplitLines(std::string_view Text) {
  std::vector<std::string> lines;
  size_t i = 0;
  for (;;) {
    size_t j = i;
    while (j < Text.size() && Text[j] != '\r' && Text[j] != '\n') ++j;
    lines.emplace_back(Text.substr(i, j - i));
    if (j >= Text.size()) break;
    if (Text[j] == '\r' && j + 1 < Text.size() && Text[j + 1] == '\n') ++j;
    i = j + 1;
  }
  return lines;
}

// Gives the longest prefix of at most MaxBytes that does not cut a UTF-8 character: a 2-byte
// character with MaxBytes 1 gives 0.
size_t FitBytes(std::string_view S, size_t MaxBytes) {
  if (MaxBytes >= S.size()) return S.size();
  size_t n = MaxBytes;
  while (n > 0 && !Utf8IsBoundary(S, n)) --n;
  return n;
}

}  // namespace qel::detail
