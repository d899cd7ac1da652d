// Pixel sets for picture tests: the inked pixels of a bitmap, and pictures
// written as rows of '.' and 'X'.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <set>
#include <utility>

#include "qel/platform/Graphics.h"

using PixelSet = std::set<std::pair<int, int>>;

// Pixels that differ from the background colour.
inline PixelSet Ink(const qel::TBitmap& b, qel::TColor bg = qel::clWhite) {
  PixelSet s;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.GetPixel(x, y) != bg) s.insert({x, y});
  return s;
}

// The 'X' pixels of the rows, the first row at y0 and the first column at x0.
inline PixelSet Picture(int x0, int y0, std::initializer_list<const char*> rows) {
  PixelSet s;
  int y = y0;
  for (const char* r : rows) {
    for (int x = 0; r[x]; ++x)
      if (r[x] == 'X') s.insert({x0 + x, y});
    ++y;
  }
  return s;
}

// Pixels where two bitmaps of one size differ.
inline PixelSet Changed(const qel::TBitmap& a, const qel::TBitmap& b) {
  PixelSet s;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) s.insert({x, y});
  return s;
}

// The outline of the rectangle Left..Right x Top..Bottom, both ends included.
inline PixelSet Frame(int Left, int Top, int Right, int Bottom) {
  PixelSet s;
  for (int x = Left; x <= Right; ++x) s.insert({x, Top}), s.insert({x, Bottom});
  for (int y = Top; y <= Bottom; ++y) s.insert({Left, y}), s.insert({Right, y});
  return s;
}

// Where a text stands in a cell: the box of the pixels among the first Width
// columns of Cell that differ from the cell's bottom right pixel inside (its
// background), relative to Cell's top left corner.
inline qel::TRect TextInkIn(const qel::TBitmap& b, const qel::TRect& Cell, int Width) {
  const qel::TColor bg = b.GetPixel(Cell.Right - 2, Cell.Bottom - 2);
  qel::TRect r(Cell.Width(), Cell.Height(), -1, -1);
  for (int y = Cell.Top; y < Cell.Bottom; ++y)
    for (int x = Cell.Left; x < Cell.Left + Width && x < Cell.Right; ++x)
      if (b.GetPixel(x, y) != bg) {
        r.Left = std::min(r.Left, x - Cell.Left);
        r.Top = std::min(r.Top, y - Cell.Top);
        r.Right = std::max(r.Right, x - Cell.Left + 1);
        r.Bottom = std::max(r.Bottom, y - Cell.Top + 1);
      }
  return r;
}

// Leaves on C every tool set apart from its default (a wide dashed XOR pen,
// a hatched brush, a large turned bold font, an inverting copy mode): a paint
// that sets each tool it uses draws the same picture afterwards.
inline void LeaveOddTools(qel::TCanvas& C) {
  C.Pen().SetWidth(3);
  C.Pen().SetStyle(qel::psDash);
  C.Pen().SetMode(qel::pmXor);
  C.Pen().SetColor(qel::clLime);
  C.Brush().SetStyle(qel::bsDiagCross);
  C.Brush().SetColor(qel::clFuchsia);
  C.Font().SetSize(20);
  C.Font().SetStyle({qel::fsBold});
  C.Font().SetOrientation(900);
  C.SetCopyMode(qel::cmSrcInvert);
}
