// Shared by the canvas sources only: the clipped drawing target and the span
// painters.  Not part of the public interface.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qel/platform/Graphics.h"
#include "qel/platform/detail/Bitmap.h"

namespace qel::detail {

constexpr uint32_t kRGBMask = 0x00FFFFFFu;

constexpr uint32_t ToStored(TColor c) { return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu); }
constexpr TColor FromStored(uint32_t v) { return ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu); }

inline uint32_t Rop2(TPenMode m, uint32_t p, uint32_t d) {
  switch (m) {
    case pmBlack: return 0;
    case pmWhite: return kRGBMask;
    case pmNop: return d;
    case pmNot: return ~d;
    case pmCopy: return p;
    case pmNotCopy: return ~p;
    case pmMergePenNot: return p | ~d;
    case pmMaskPenNot: return p & ~d;
    case pmMergeNotPen: return ~p | d;
    case pmMaskNotPen: return ~p & d;
    case pmMerge: return p | d;
    case pmNotMerge: return ~(p | d);
    case pmMask: return p & d;
    case pmNotMask: return ~(p & d);
    case pmXor: return p ^ d;
    case pmNotXor: return ~(p ^ d);
  }
  return p;
}

// The surface of a canvas restricted to its clip rectangle (right/bottom exclusive).
struct Target {
  uint32_t* px = nullptr;
  int32_t w = 0, h = 0;
  int32_t cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
  const TBitmap* bmp = nullptr;
  bool quant = false;  // the format restricts colours
  TQuantizer quantizer;

  bool Valid() const { return px != nullptr && cx0 < cx1 && cy0 < cy1; }
  uint32_t* Row(int64_t y) const { return px + static_cast<size_t>(y) * static_cast<size_t>(w); }
  bool Inside(int64_t x, int64_t y) const { return x >= cx0 && x < cx1 && y >= cy0 && y < cy1; }
  uint32_t Finish(uint32_t v) const { return quant ? quantizer(v & kRGBMask) : (v & kRGBMask); }
  // The stored value of a colour in the surface's format.
  uint32_t Stored(TColor Color) const { return quantizer.Stored(Color); }
};

// A colour with the raster operation it is combined with.
struct Ink {
  uint32_t value = 0;  // stored form, already quantised
  TPenMode mode = pmCopy;
  void Put(const Target& t, uint32_t* p) const { *p = mode == pmCopy ? value : t.Finish(Rop2(mode, value, *p)); }
};

// Stores v into p..e-1, four pixels a store (the compiler leaves this loop
// scalar at the optimisation level the library is built with).
inline void FillPixels(uint32_t* p, uint32_t* e, uint32_t v) {
#if defined(__SSE2__)
  const __m128i q = _mm_set1_epi32(static_cast<int>(v));
  for (; e - p >= 4; p += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), q);
#endif
  for (; p != e; ++p) *p = v;
}

// Pixels x0..x1 (inclusive) of row y, clipped.
inline void FillSpan(const Target& t, int64_t y, int64_t x0, int64_t x1, const Ink& ink) {
  if (y < t.cy0 || y >= t.cy1) return;
  x0 = std::max<int64_t>(x0, t.cx0);
  x1 = std::min<int64_t>(x1, t.cx1 - 1);
  if (x0 > x1) return;
  uint32_t* p = t.Row(y) + x0;
  uint32_t* e = t.Row(y) + x1 + 1;
  if (ink.mode == pmCopy) {
    FillPixels(p, e, ink.value);
  } else if (ink.mode == pmXor && !t.quant) {
    for (; p != e; ++p) *p ^= ink.value;
  } else {
    for (; p != e; ++p) ink.Put(t, p);
  }
}

// The brush: solid, clear or one of the hatches (aligned to the bitmap origin).
struct BrushInk {
  Ink ink;
  TBrushStyle style = bsSolid;
  bool Visible() const { return style != bsClear; }
  static bool HatchAt(TBrushStyle s, int64_t x, int64_t y) {
    const int64_t hx = x & 7, hy = y & 7;
    switch (s) {
      case bsHorizontal: return hy == 0;
      case bsVertical: return hx == 0;
      case bsFDiagonal: return ((hx - hy) & 7) == 0;
      case bsBDiagonal: return ((hx + hy) & 7) == 7;
      case bsCross: return hx == 0 || hy == 0;
      case bsDiagCross: return ((hx - hy) & 7) == 0 || ((hx + hy) & 7) == 7;
      default: return true;
    }
  }
  void Span(const Target& t, int64_t y, int64_t x0, int64_t x1) const {
    if (style == bsSolid) {
      FillSpan(t, y, x0, x1, ink);
      return;
    }
    if (style == bsClear || y < t.cy0 || y >= t.cy1) return;
    x0 = std::max<int64_t>(x0, t.cx0);
    x1 = std::min<int64_t>(x1, t.cx1 - 1);
    uint32_t* row = t.Row(y);
    for (int64_t x = x0; x <= x1; ++x)
      if (HatchAt(style, x, y)) ink.Put(t, row + x);
  }
};

// A point of the rasteriser: coordinates derived from int32 ones (an int32 plus
// an offset) do not fit an int32.
struct Point64 {
  int64_t X, Y;
};

Target MakeTarget(const TCanvas& c);
BrushInk MakeBrush(const TCanvas& c, const Target& t, bool withPenMode);

// Even-odd fill of a polygon with the top-left rule; Emit(y, x0, x1) receives
// every inclusive span within rows cy0..cy1-1 (x not clipped).
void PolygonSpans(std::span<const Point64> pts, int32_t cy0, int32_t cy1,
                  const std::function<void(int64_t, int64_t, int64_t)>& Emit);

}  // namespace qel::detail

namespace qel {

// Reports a top-level drawing call to the canvas's observer; calls made while
// it lives (the outline of a polygon) stay unreported.
struct TCanvasNote {
  TCanvas& C;
  TCanvasNote(TCanvas& Canvas, TCanvasOp Op, std::initializer_list<TPoint> Points, std::string_view Text = {})
      : TCanvasNote(Canvas, Op, std::span<const TPoint>(Points.begin(), Points.size()), Text) {}
  TCanvasNote(TCanvas& Canvas, TCanvasOp Op, std::span<const TPoint> Points, std::string_view Text = {})
      : C(Canvas) {
    if (C.FObserver && C.FNoteDepth == 0) C.FObserver->CanvasCall(C, Op, Points, Text);
    ++C.FNoteDepth;
  }
  ~TCanvasNote() { --C.FNoteDepth; }
  TCanvasNote(const TCanvasNote&) = delete;
  TCanvasNote& operator=(const TCanvasNote&) = delete;
};

}  // namespace qel
