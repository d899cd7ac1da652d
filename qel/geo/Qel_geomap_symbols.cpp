// The ten landmark symbols, each with its background halo or fill and its
// transparent (outline) form.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <unordered_map>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "qel/geo/Qel_geomap.h"
#include "qel/geo/detail/GeoMap.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

constexpr double Pi = std::numbers::pi;

// Symbol arithmetic runs in 64 bits; what reaches the canvas is clamped to
// its coordinates (sizes and lengths are the caller's, unchecked).
int32_t C32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
int32_t RoundC(double v) { return Round<int32_t>(v); }

struct TPen64 {
  TCanvas& C;
  void Move(int64_t x, int64_t y) { C.MoveTo(C32(x), C32(y)); }
  void Line(int64_t x, int64_t y) { C.LineTo(C32(x), C32(y)); }
  void Seg(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    Move(x1, y1);
    Line(x2, y2);
  }
  TPoint P(int64_t x, int64_t y) const { return {C32(x), C32(y)}; }
};

}  // namespace

void DrawLandMarkSymbolOnCanvas(TCanvas& Canvas, int32_t x, int32_t y, TLandMarkElement Kind, TColor ColorFG,
                                TColor ColorBG, int32_t Size, int32_t Direction, int32_t Length, bool Transparent) {
  TPen64 d{Canvas};
  const int64_t X = x, Y = y, r = Size;
  const double theta = Direction * Pi / 180;
  const auto pen = [&](TColor c) { Canvas.Pen().SetColor(c); };
  const auto square = [&] {
    d.Move(X - r, Y - r);
    d.Line(X - r, Y + r);
    d.Line(X + r, Y + r);
    d.Line(X + r, Y - r);
    d.Line(X - r, Y - r);
  };
  switch (Kind) {
    case lmPlus:
      if (!Transparent) {
        pen(ColorBG);
        for (int64_t dx = -1; dx <= 1; ++dx)
          for (int64_t dy = -1; dy <= 1; ++dy) {
            d.Seg(X + dx, Y + dy - r, X + dx, Y + dy + r + 1);
            d.Seg(X + dx - r, Y + dy, X + dx + r + 1, Y + dy);
          }
      }
      pen(ColorFG);
      d.Seg(X, Y - r, X, Y + r + 1);
      d.Seg(X - r, Y, X + r + 1, Y);
      break;
    case lmSquare:
      if (Transparent) {
        pen(ColorFG);
        square();
      } else {
        pen(ColorBG);
        square();
        pen(ColorFG);
        Canvas.Brush().SetColor(ColorBG);
        Canvas.Rectangle(C32(X - r + 1), C32(Y - r + 1), C32(X + r), C32(Y + r));
      }
      break;
    case lmTriangle: {
      std::array<TPoint, 3> p;
      const double phi[3] = {theta, theta + 2 * Pi / 3, theta - 2 * Pi / 3};
      for (int k = 0; k < 3; ++k)
        p[static_cast<size_t>(k)] = {RoundC(x + Size * std::sin(phi[k])), RoundC(y - Size * std::cos(phi[k]))};
      pen(ColorFG);
      Canvas.Brush().SetColor(ColorBG);
      if (Transparent) {
        Canvas.MoveTo(p[0].X, p[0].Y);
        Canvas.LineTo(p[1].X, p[1].Y);
        Canvas.LineTo(p[2].X, p[2].Y);
        Canvas.LineTo(p[0].X, p[0].Y);
      } else {
        Canvas.Polygon(p);
      }
      break;
    }
    case lmCircle:
      pen(ColorFG);
      Canvas.Brush().SetColor(ColorBG);
      if (Transparent) Canvas.Brush().SetStyle(bsClear);
      Canvas.Ellipse(C32(X - r), C32(Y - r), C32(X + r), C32(Y + r));
      break;
    case lmArrowFrom:
    case lmArrowTo: {
      pen(ColorFG);
      Canvas.Brush().SetColor(ColorBG);
      const TPoint far{RoundC(x + Length * std::sin(theta)), RoundC(y - Length * std::cos(theta))};
      const double a1 = theta + 20 * Pi / 180, a2 = theta - 20 * Pi / 180;
      const int64_t s1 = RoundC(Size * std::sin(a1)), c1 = RoundC(Size * std::cos(a1));
      const int64_t s2 = RoundC(Size * std::sin(a2)), c2 = RoundC(Size * std::cos(a2));
      // The head stands at the tip (ArrowFrom) or at the landmark (ArrowTo).
      TPoint tip, h1, h2;
      if (Kind == lmArrowFrom) {
        tip = far;
        h1 = d.P(far.X - s1, far.Y + c1);
        h2 = d.P(far.X - s2, far.Y + c2);
        Canvas.MoveTo(x, y);
        Canvas.LineTo(far.X, far.Y);
      } else {
        tip = {x, y};
        h1 = d.P(X + s1, Y - c1);
        h2 = d.P(X + s2, Y - c2);
        Canvas.MoveTo(far.X, far.Y);
        Canvas.LineTo(x, y);
      }
      if (Transparent) {
        Canvas.LineTo(h1.X, h1.Y);
        Canvas.MoveTo(tip.X, tip.Y);
        Canvas.LineTo(h2.X, h2.Y);
      } else {
        const std::array<TPoint, 3> head = {tip, h1, h2};
        Canvas.Polygon(head);
      }
      break;
    }
    case lmCrossBox:
      if (Transparent) {
        pen(ColorFG);
        square();
        d.Line(X + r, Y + r);
        d.Seg(X - r, Y + r, X + r, Y - r);
      } else {
        pen(ColorBG);
        square();
        pen(ColorFG);
        Canvas.Brush().SetColor(ColorBG);
        Canvas.Rectangle(C32(X - r + 1), C32(Y - r + 1), C32(X + r), C32(Y + r));
        d.Seg(X - r + 1, Y + r - 1, X + r, Y - r);
        d.Seg(X + r - 1, Y + r - 1, X - r, Y - r);
      }
      break;
    case lmSpade:
      pen(ColorFG);
      Canvas.Brush().SetColor(ColorBG);
      if (Transparent) {
        d.Move(X, Y - r);
        d.Line(X + r, Y);
        d.Line(X, Y + r);
        d.Line(X - r, Y);
        d.Line(X, Y - r);
      } else {
        const std::array<TPoint, 4> p = {d.P(X + r, Y), d.P(X, Y + r), d.P(X - r, Y), d.P(X, Y - r)};
        Canvas.Polygon(p);
      }
      break;
    case lmCross:
      if (!Transparent) {
        pen(ColorBG);
        for (int64_t dx = -1; dx <= 1; ++dx)
          for (int64_t dy = -1; dy <= 1; ++dy) {
            d.Seg(X + r + dx, Y + dy - r, X - r + dx - 1, Y + dy + r + 1);
            d.Seg(X + dx - r, Y + dy - r, X + dx + r + 1, Y + dy + r + 1);
          }
      }
      pen(ColorFG);
      d.Seg(X - r, Y - r, X + r + 1, Y + r + 1);
      d.Seg(X - r, Y + r, X + r + 1, Y - r - 1);
      break;
    case lmUserDef: break;  // the application's to draw
    default:
      pen(ColorFG);
      d.Seg(X - 4, Y, X + 5, Y);
      d.Seg(X, Y - 4, X, Y + 5);
      break;
  }
}

}  // namespace qel

// ---- symbols drawn from a cache -------------------------------------------------------------
// The renderer draws thousands of symbols per paint, most of them alike: each
// symbol is drawn once into a small picture, whose pixels are then copied.
// Drawing is exact and does not depend on where a shape stands, so the copy
// gives the pixels drawing would; it is used only where nothing but the
// pixels can tell the difference.

namespace qel::geomap {

namespace {

struct TStampKey {
  int32_t Kind, Size, Direction, Length;
  TColor FG, BG;
  bool Transparent;
  bool operator==(const TStampKey&) const = default;
};

struct TStampKeyHash {
  size_t operator()(const TStampKey& k) const {
    uint64_t h = 1469598103934665603ull;
    for (uint64_t v : {uint64_t(uint32_t(k.Kind)), uint64_t(uint32_t(k.Size)), uint64_t(uint32_t(k.Direction)),
                       uint64_t(uint32_t(k.Length)), uint64_t(k.FG), uint64_t(k.BG), uint64_t(k.Transparent)})
      h = (h ^ v) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};

// A row piece of Count drawn pixels, relative to the centre; its stored
// values start at Values[First].
struct TRun {
  int32_t dy, dx, Count, First;
};

struct TStamp {
  int32_t Extent = 0;  // every pixel lies within Extent of the centre
  std::vector<TRun> Runs;
  std::vector<uint32_t> Values;
  bool MovesPen = false;
  TPoint PenOffset{0, 0};
};

constexpr int64_t MaxStampExtent = 160;
constexpr size_t MaxStamps = 512;

// Half the side of a box that holds the symbol, or 0 when it is too large
// to keep as a picture.
int32_t StampExtent(const TStampKey& k) {
  const int64_t r = std::llabs(int64_t{k.Size}), l = std::llabs(int64_t{k.Length});
  const int64_t e = k.Kind >= lmPlus && k.Kind <= lmUserDef ? std::max(r, l) + r + 4 : 8;
  return e > MaxStampExtent ? 0 : static_cast<int32_t>(e);
}

std::unique_ptr<TStamp> MakeStamp(const TStampKey& k, int32_t e) {
  const int32_t side = 2 * e + 1;
  TBitmap b(side, side);
  uint32_t* px = b.Bits();
  std::fill(px, px + size_t(side) * side, 0xFF000000u);  // a mark no drawn colour has
  TCanvas& c = b.Canvas();
  c.SetPenPos({INT32_MIN, INT32_MIN});
  DrawLandMarkSymbolOnCanvas(c, e, e, static_cast<TLandMarkElement>(k.Kind), k.FG, k.BG, k.Size, k.Direction, k.Length,
                             k.Transparent);
  auto s = std::make_unique<TStamp>();
  s->Extent = e;
  for (int32_t y = 0; y < side; ++y) {
    const uint32_t* row = px + size_t(y) * side;
    for (int32_t x = 0; x < side;) {
      if (row[x] >> 24) {
        ++x;
        continue;
      }
      int32_t n = 1;
      while (x + n < side && !(row[x + n] >> 24)) ++n;
      s->Runs.push_back({y - e, x - e, n, static_cast<int32_t>(s->Values.size())});
      s->Values.insert(s->Values.end(), row + x, row + x + n);
      x += n;
    }
  }
  const TPoint pen = c.PenPos();
  s->MovesPen = pen.X != INT32_MIN || pen.Y != INT32_MIN;
  // (The unmoved pen stands at INT32_MIN, where an offset would overflow.)
  if (s->MovesPen)
    s->PenOffset = {static_cast<int32_t>(std::clamp<int64_t>(int64_t{pen.X} - e, INT32_MIN, INT32_MAX)),
                    static_cast<int32_t>(std::clamp<int64_t>(int64_t{pen.Y} - e, INT32_MIN, INT32_MAX))};
  return s;
}

const TStamp* FindStamp(const TStampKey& k) {
  // Per thread: renderers of maps on different threads share nothing.  Maps
  // mostly show one symbol after another alike: the last one is at hand.
  thread_local std::unordered_map<TStampKey, std::unique_ptr<TStamp>, TStampKeyHash> cache;
  thread_local TStampKey lastKey{-1, 0, 0, 0, 0, 0, false};
  thread_local const TStamp* last = nullptr;
  if (last && k == lastKey) return last;
  auto it = cache.find(k);
  if (it == cache.end()) {
    const int32_t e = StampExtent(k);
    if (e == 0) return nullptr;
    if (cache.size() >= MaxStamps) cache.clear();
    it = cache.emplace(k, MakeStamp(k, e)).first;
  }
  lastKey = k;
  last = it->second.get();
  return last;
}

// Short runs: a plain loop is far cheaper than a library call per run.
inline void CopyPixels(const uint32_t* From, int64_t Count, uint32_t* To) {
#if defined(__SSE2__)
  for (; Count >= 4; Count -= 4, From += 4, To += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(To), _mm_loadu_si128(reinterpret_cast<const __m128i*>(From)));
#endif
  for (; Count > 0; --Count) *To++ = *From++;
}

// Only a surface that keeps every colour, a plain pen and a solid brush, and
// no one listening to the drawing calls.
bool Stampable(TCanvas& C) {
  const TBitmap* s = C.Surface();
  if (!s || C.Observer()) return false;
  const TPixelFormat f = s->PixelFormat();
  return (f == pfDevice || f == pf32bit || f == pf24bit) && C.Pen().Width() <= 1 && C.Pen().Style() == psSolid &&
         C.Pen().Mode() == pmCopy && C.Brush().Style() == bsSolid;
}

}  // namespace

void DrawSymbol(TCanvas& C, int32_t X, int32_t Y, TLandMarkElement Kind, TColor FG, TColor BG, int32_t Size,
                int32_t Direction, int32_t Length, bool Transparent) {
  const TStampKey key{int32_t(Kind), Size, Direction, Length, FG, BG, Transparent};
  const TStamp* s = Stampable(C) ? FindStamp(key) : nullptr;
  if (!s) {
    DrawLandMarkSymbolOnCanvas(C, X, Y, Kind, FG, BG, Size, Direction, Length, Transparent);
    return;
  }
  TBitmap& b = *C.Surface();
  const TRect clip = C.ClipRect();
  const int64_t x0 = std::max(clip.Left, 0), x1 = std::min(clip.Right, b.Width());
  const int64_t y0 = std::max(clip.Top, 0), y1 = std::min(clip.Bottom, b.Height());
  uint32_t* px = b.Bits();
  const int64_t w = b.Width(), e = s->Extent;
  const uint32_t* v = s->Values.data();
  if (X - e >= x0 && X + e < x1 && Y - e >= y0 && Y + e < y1) {
    uint32_t* centre = px + int64_t{Y} * w + X;
    for (const TRun& r : s->Runs) CopyPixels(v + r.First, r.Count, centre + r.dy * w + r.dx);
  } else {
    for (const TRun& r : s->Runs) {
      const int64_t y = int64_t{Y} + r.dy;
      if (y < y0 || y >= y1) continue;
      const int64_t from = int64_t{X} + r.dx;
      const int64_t a = std::max<int64_t>(from, x0), z = std::min<int64_t>(from + r.Count, x1);
      if (a < z) CopyPixels(v + r.First + (a - from), z - a, px + y * w + a);
    }
  }
  // The canvas as drawing leaves it.
  if (Kind != lmUserDef) C.Pen().SetColor(FG);
  const bool fills = Kind == lmTriangle || Kind == lmCircle || Kind == lmArrowFrom || Kind == lmArrowTo ||
                     Kind == lmSpade || ((Kind == lmSquare || Kind == lmCrossBox) && !Transparent);
  if (fills) C.Brush().SetColor(BG);
  if (Kind == lmCircle && Transparent) C.Brush().SetStyle(bsClear);
  if (s->MovesPen)
    C.SetPenPos({static_cast<int32_t>(std::clamp<int64_t>(int64_t{X} + s->PenOffset.X, INT32_MIN, INT32_MAX)),
                 static_cast<int32_t>(std::clamp<int64_t>(int64_t{Y} + s->PenOffset.Y, INT32_MIN, INT32_MAX))});
}

}  // namespace qel::geomap
