// The canvas rasteriser: lines, polygons, rectangles, ellipses and their parts,
// flood fill, pixels and bitmap copies.  Integer arithmetic wherever a pixel
// decision is made, so every machine draws the same pixels.
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <compare>
#include <cstring>
#include <numbers>
#include <vector>

#include "qel/platform/detail/Canvas.h"
#include "qel/platform/Graphics.h"

namespace qel {

using detail::BrushInk;
using detail::FillSpan;
using detail::Ink;
using detail::Target;
using i128 = __int128;

namespace detail {

// Gathers what the drawing code needs from a canvas: pixels, size, clip and quantizer. Without a
// surface, or with an empty one, it returns a default Target, which drawing methods detect through
// Valid(). The limits come from ClipRect, which has already cut them to the bitmap, so a loop kept
// within cx0..cx1-1 and cy0..cy1-1 stays inside the pixel buffer.
Target MakeTarget(const TCanvas& c) {
  Target t;
  TBitmap* b = c.Surface();
  if (!b || b->Width() == 0 || b->Height() == 0) return t;
  t.px = b->Bits();
  t.w = b->Width();
  t.h = b->Height();
  const TRect r = c.ClipRect();
  t.cx0 = r.Left;
  t.cy0 = r.Top;
  t.cx1 = r.Right;
  t.cy1 = r.Bottom;
  t.bmp = b;
  t.quantizer = TQuantizer(*b);
  t.quant = t.quantizer.Active();
  return t;
}

// withPenMode selects how the brush combines with the destination: shapes and polygons pass true,
// so their inside follows the pen's mode, while FillRect, FrameRect and FloodFill pass false and
// overwrite. Colour conversion needs a bitmap, so the ink value stays 0 without one.
BrushInk MakeBrush(const TCanvas& c, const Target& t, bool withPenMode) {
  BrushInk b;
  b.style = c.Brush().Style();
  b.ink.value = t.bmp ? t.Stored(c.Brush().Color()) : 0;
  b.ink.mode = withPenMode ? c.Pen().Mode() : pmCopy;
  return b;
}

namespace {
// C++ division truncates towards zero, so a negative quotient with a remainder is lowered by one:
// -7 / 2 gives -3 with remainder -1 and becomes -4.
int64_t FloorDiv(i128 a, i128 b) {  // b > 0
  i128 q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return static_cast<int64_t>(q);
}
// The counterpart rounds a positive quotient up: 7 / 2 gives 3 and becomes 4, while -7 / 2 is
// already -3 after truncation and needs no correction.
int64_t CeilDiv(i128 a, i128 b) {  // b > 0
  i128 q = a / b;
  if ((a % b != 0) && (a > 0)) ++q;
  return static_cast<int64_t>(q);
}
}  // namespace

// Scan conversion with an active edge list. Each row sorts its crossings and fills between the
// first and second, third and fourth and so on, which is the even-odd rule. Emit receives a row
// with both columns inclusive. Rows are cut to cy0..cy1-1, but columns are not clipped here.
void PolygonSpans(std::span<const Point64> pts, int32_t cy0, int32_t cy1,
                  const std::function<void(int64_t, int64_t, int64_t)>& Emit) {
  struct Edge {
    // The bottom row belongs to the next edge, so a vertex joining two downward edges is counted
    // once and the number of crossings per row stays even.
    int64_t ytop, ybot;   // rows ytop..ybot-1
    int64_t x, rem;       // x = ceil(num / dy), rem = x * dy - num (0 <= rem < dy)
    // The change of x per row, split into a whole part and a remainder over dy, so that advancing
    // a row takes additions instead of a wide division.
    int64_t qstep, rstep, dy;
  };
  const size_t n = pts.size();
  if (n < 3 || cy0 >= cy1) return;
  std::vector<Edge> edges;
  edges.reserve(n);
  int64_t ymin = INT64_MAX, ymax = INT64_MIN;
  for (size_t i = 0; i < n; ++i) {
    // The modulo joins the last point to the first, so callers need not repeat the first point.
    Point64 a = pts[i], b = pts[(i + 1) % n];
    // Horizontal edges have no crossing to contribute and would make dy zero; the edges at their
    // two ends already bound the area.
    if (a.Y == b.Y) continue;
    if (a.Y > b.Y) std::swap(a, b);
    // An edge that starts above the clip enters at its first visible row. Its crossing is computed
    // directly for that row, so clipping doesn't change which pixels are chosen.
    const int64_t y0 = std::max<int64_t>(a.Y, cy0), y1 = std::min<int64_t>(b.Y, cy1);
    if (y0 >= y1) continue;
    Edge e;
    e.ytop = y0;
    e.ybot = y1;
    e.dy = b.Y - a.Y;
    const int64_t dx = b.X - a.X;
    // crossing at row y: a.X + (y - a.Y) * dx / dy
    const i128 num = i128{a.X} * e.dy + i128{y0 - a.Y} * dx;
    // Rounding the crossing up makes it the first pixel at or right of the edge. For an edge with
    // dx = 5 and dy = 3 the rows give 0, 5/3 and 10/3, so x is 0, 2 and 4.
    e.x = CeilDiv(num, e.dy);
    e.rem = static_cast<int64_t>(i128{e.x} * e.dy - num);
    e.qstep = FloorDiv(dx, e.dy);
    e.rstep = dx - e.qstep * e.dy;  // 0 <= rstep < dy
    edges.push_back(e);
    ymin = std::min(ymin, y0);
    ymax = std::max(ymax, y1);
  }
  if (edges.empty()) return;
  // The merge into the active list walks the edges with a single cursor and depends on this order.
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.ytop < b.ytop; });
  std::vector<Edge*> active;
  std::vector<int64_t> xs;
  size_t next = 0;
  for (int64_t y = ymin; y < ymax; ++y) {
    while (next < edges.size() && edges[next].ytop == y) active.push_back(&edges[next++]);
    if (active.empty()) {
      // Jumps over a vertical gap between separate parts; the loop's own increment then lands on
      // the next edge's first row.
      if (next < edges.size()) y = edges[next].ytop - 1;
      continue;
    }
    xs.clear();
    for (Edge* e : active) xs.push_back(e->x);
    // Edges may cross each other between rows, so the order is rebuilt from the x values on each
    // row rather than kept in the active list.
    std::sort(xs.begin(), xs.end());
    for (size_t k = 0; k + 1 < xs.size(); k += 2)
      if (xs[k] < xs[k + 1]) Emit(y, xs[k], xs[k + 1] - 1);
    // advance and drop finished edges
    size_t w = 0;
    // Edges that end before the next row are dropped while the others are moved down in place; w
    // never passes the element being read.
    for (Edge* e : active) {
      if (y + 1 >= e->ybot) continue;
      // num grows by dx: x' = ceil((num + dx) / dy)
      e->x += e->qstep;
      e->rem -= e->rstep;
      // One correction is enough: rem was at least 0 and rstep is below dy, so the difference is
      // above -dy. With dx = 5 and dy = 3, rem goes 0, then -2, which becomes 1 and carries one
      // into x.
      if (e->rem < 0) {
        e->rem += e->dy;
        ++e->x;
      }
      active[w++] = e;
    }
    active.resize(w);
  }
}

}  // namespace detail

namespace {

// ---- pen patterns -----------------------------------------------------------------
// 24-pixel patterns of the styled one-pixel pens (bit i set = pen pixel).
uint32_t PatternBits(TPenStyle s) {
  // Expands alternating pen and gap lengths, beginning with pen, and repeats the list until 24
  // bits are set or skipped. {3, 3} runs four times and marks bits 0-2, 6-8, 12-14 and 18-20. Each
  // list has an even number of runs, so a repetition begins with pen again.
  auto bits = [](std::initializer_list<int> runs) {
    uint32_t m = 0;
    int pos = 0;
    bool on = true;
    while (pos < 24)
      for (int r : runs) {
        for (int k = 0; k < r && pos < 24; ++k, ++pos)
          if (on) m |= 1u << pos;
        on = !on;
      }
    return m;
  };
  switch (s) {
    case psDash: return bits({18, 6});
    case psDot: return bits({3, 3});
    case psDashDot: return bits({9, 6, 3, 6});
    case psDashDotDot: return bits({9, 3, 3, 3, 3, 3});
    // Any other style yields a full mask, which draws an unbroken line.
    default: return 0xFFFFFF;
  }
}

// The pen and its gap colour, converted once per drawing call so that the pixel loops don't go
// back to the canvas.
struct PenInfo {
  bool visible = false;
  int32_t width = 1;
  bool styled = false;
  bool insideFrame = false;
  uint32_t pattern = 0xFFFFFF;
  Ink ink;
  // Gaps are painted in the brush colour, and only when the brush is solid; otherwise the
  // background shows through them.
  Ink gap;         // gaps of styled pens
  bool gapVisible = false;
};

PenInfo MakePen(const TCanvas& c, const Target& t) {
  PenInfo p;
  const TPen& pen = c.Pen();
  p.visible = pen.Style() != psClear;
  // Widths of zero and below become 1, so later code can divide the work into width 1 and wider.
  p.width = std::max(pen.Width(), 1);
  p.insideFrame = pen.Style() == psInsideFrame;
  // Patterns apply to one-pixel pens alone; a wider dashed or dotted pen draws solid. The range
  // test relies on the four styles being consecutive in the enumeration.
  p.styled = p.width == 1 && pen.Style() >= psDash && pen.Style() <= psDashDotDot;
  p.pattern = p.styled ? PatternBits(pen.Style()) : 0xFFFFFF;
  if (t.bmp) {
    p.ink.value = t.Stored(pen.Color());
    p.gap.value = t.Stored(c.Brush().Color());
  }
  // Gap pixels combine with the destination in the same mode as pen pixels.
  p.ink.mode = p.gap.mode = pen.Mode();
  p.gapVisible = c.Brush().Style() == bsSolid;
  return p;
}

// ---- one-pixel lines --------------------------------------------------------------
// Steps i = 0..n-1 of the line (x0, y0) -> (x1, y1), clipped; Plot(p, i).
template <class Plot>
void LineSteps(const Target& t, int64_t x0, int64_t y0, int64_t x1, int64_t y1, Plot&& plot) {
  // Walks one pixel per step along the longer axis and moves along the shorter one when the error
  // overflows. The end point is left out, so joined segments share a pixel without drawing it
  // twice, and a line of zero length draws nothing.
  const int64_t dx = x1 - x0, dy = y1 - y0;
  const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  if (adx == 0 && ady == 0) return;
  // From here both octant families share one code path: "maj" is the axis that moves on each step,
  // "min" the one that moves now and then.
  const bool xmajor = adx >= ady;
  // major/minor in a common form
  const int64_t amaj = xmajor ? adx : ady, amin = xmajor ? ady : adx;
  const int64_t smaj = xmajor ? (dx > 0 ? 1 : -1) : (dy > 0 ? 1 : -1);
  const int64_t smin = xmajor ? (dy > 0 ? 1 : dy < 0 ? -1 : 0) : (dx > 0 ? 1 : dx < 0 ? -1 : 0);
  const int64_t maj0 = xmajor ? x0 : y0, min0 = xmajor ? y0 : x0;
  // The clip's right and bottom are exclusive, hence the minus one; the four limits are inclusive.
  const int64_t majLo = xmajor ? t.cx0 : t.cy0, majHi = (xmajor ? t.cx1 : t.cy1) - 1;
  const int64_t minLo = xmajor ? t.cy0 : t.cx0, minHi = (xmajor ? t.cy1 : t.cx1) - 1;
  const int64_t D = 2 * amaj;
  // k(i) = floor((2 i amin + c) / D): nearest minor offset, ties to the smaller coordinate
  const int64_t c = amaj - (smin > 0 ? 1 : 0);
  // ia and ib are the first and last visible steps, inclusive. Clipping narrows this range instead
  // of moving the end points, which would change the slope and so the pixels.
  int64_t ia = 0, ib = amaj - 1;
  if (smaj > 0) {
    ia = std::max(ia, majLo - maj0);
    ib = std::min(ib, majHi - maj0);
  } else {
    ia = std::max(ia, maj0 - majHi);
    ib = std::min(ib, maj0 - majLo);
  }
  if (ia > ib) return;
  // The minor offsets that stay inside the clip, counted in the direction of travel, which is why
  // the limits trade places when smin is negative.
  int64_t klo, khi;
  if (smin > 0) {
    klo = minLo - min0;
    khi = minHi - min0;
  } else if (smin < 0) {
    klo = min0 - minHi;
    khi = min0 - minLo;
  } else {
    if (min0 < minLo || min0 > minHi) return;
    klo = khi = 0;
  }
  if (amin > 0) {
    // first i with k(i) >= klo, last i with k(i) <= khi
    const i128 two = 2 * i128{amin};
    // k(i) >= klo means 2 i amin >= klo * D - c, so the first step is that quotient rounded up.
    // The two branches are needed because plain division rounds up only for negative values.
    const i128 f = i128{klo} * D - c;
    int64_t ifirst = static_cast<int64_t>(f <= 0 ? -((-f) / two) : (f + two - 1) / two);
    // The last step with k <= khi is the one before the first step with k >= khi + 1.
    const i128 g = (i128{khi} + 1) * D - c;
    int64_t ilast = static_cast<int64_t>(g <= 0 ? -((-g) / two) : (g + two - 1) / two) - 1;
    ia = std::max(ia, ifirst);
    ib = std::min(ib, ilast);
    if (ia > ib) return;
  } else if (klo > 0 || khi < 0) {
    return;
  }
  // Starts the error term at step ia as if the earlier steps had been walked, so a clipped line
  // hits exactly the pixels of the unclipped one.
  const i128 num = 2 * i128{ia} * amin + c;
  int64_t k = static_cast<int64_t>(num / D);
  int64_t rem = static_cast<int64_t>(num % D);
  const int64_t x = xmajor ? x0 + smaj * ia : x0 + smin * k;
  const int64_t y = xmajor ? y0 + smin * k : y0 + smaj * ia;
  uint32_t* p = t.Row(y) + x;
  // Steps are pointer offsets: one pixel sideways or one bitmap row of t.w pixels up or down.
  const ptrdiff_t stepMaj = xmajor ? smaj : smaj * t.w;
  const ptrdiff_t stepMin = xmajor ? smin * t.w : smin;
  const int64_t inc = 2 * amin;
  for (int64_t i = ia; i <= ib; ++i) {
    plot(p, i);
    p += stepMaj;
    rem += inc;
    // inc is at most D because amin never exceeds amaj, so a single subtraction brings rem back
    // below D.
    if (rem >= D) {
      rem -= D;
      p += stepMin;
    }
  }
}

// phase is the pattern position of the line's first pixel. Callers advance it by the line's full
// length, not by its visible part.
void ThinLine(const Target& t, const PenInfo& pen, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
              uint32_t phase) {
  if (!t.Valid()) return;
  if (!pen.styled) {
    // A plain overwrite needs no look at the destination, so it stores the value directly and
    // skips the mode handling of Put.
    if (pen.ink.mode == pmCopy) {
      const uint32_t v = pen.ink.value;
      LineSteps(t, x0, y0, x1, y1, [v](uint32_t* p, int64_t) { *p = v; });
    } else {
      LineSteps(t, x0, y0, x1, y1, [&](uint32_t* p, int64_t) { pen.ink.Put(t, p); });
    }
    return;
  }
  LineSteps(t, x0, y0, x1, y1, [&](uint32_t* p, int64_t i) {
    // i counts from the unclipped start, so the dashes stay in place when the clip cuts the line.
    if ((pen.pattern >> ((phase + i) % 24)) & 1u)
      pen.ink.Put(t, p);
    else if (pen.gapVisible)
      pen.gap.Put(t, p);
  });
}

// ---- wide lines ---------------------------------------------------------------------
// Row spans of the set of pixel centres within w/2 of the segment (round ends).
// Even widths move the segment half a pixel up and left, so a width-2 line at
// y covers rows y-1 and y.
struct Span {
  // Both columns are inclusive; a single pixel has x0 == x1.
  int64_t y, x0, x1;
};

// Takes the capsule as two end disks and the rectangle between them. The whole is convex, so each
// row is one interval, the hull of what the three parts contribute. Rows are limited to
// rowLo..rowHi inclusive; columns are not clipped.
void CapsuleSpans(int64_t X0, int64_t Y0, int64_t X1, int64_t Y1, int32_t w, int64_t rowLo, int64_t rowHi,
                  std::vector<Span>& out) {
  const double s = (w % 2 == 0) ? -0.5 : 0.0;
  const double ax = static_cast<double>(X0) + s, ay = static_cast<double>(Y0) + s;
  const double bx = static_cast<double>(X1) + s, by = static_cast<double>(Y1) + s;
  const double r = w / 2.0;
  const double vx = bx - ax, vy = by - ay;
  const double L = std::sqrt(vx * vx + vy * vy);
  // The unit vector along the segment; it stays zero for a segment without length, where only the
  // disks count and the result is a round dot.
  const double ux = L > 0 ? vx / L : 0, uy = L > 0 ? vy / L : 0;
  const int64_t ylo = std::max<int64_t>(rowLo, static_cast<int64_t>(std::floor(std::min(ay, by) - r)));
  const int64_t yhi = std::min<int64_t>(rowHi, static_cast<int64_t>(std::ceil(std::max(ay, by) + r)));
  for (int64_t y = ylo; y <= yhi; ++y) {
    const double py = static_cast<double>(y);
    // Starting with an inverted interval lets a row that no part touches be recognised by lo > hi.
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    auto disk = [&](double cx, double cy) {
      const double d = py - cy;
      if (std::fabs(d) > r) return;
      const double h = std::sqrt(r * r - d * d);
      lo = std::min(lo, cx - h);
      hi = std::max(hi, cx + h);
    };
    disk(ax, ay);
    disk(bx, by);
    if (L > 0) {
      // 0 <= (P-A).u <= L and |(P-A).n| <= r with n = (-uy, ux); both linear in x
      double l = -HUGE_VAL, h = HUGE_VAL;
      bool ok = true;
      // Each condition on the rectangle is a strip in x, and the rectangle's row is the overlap of
      // the two strips. For a == 0 the segment is parallel to an axis and the condition holds for
      // the whole row or not at all.
      auto limit = [&](double a, double b, double mn, double mx) {  // mn <= a x + b <= mx
        if (a == 0) {
          if (b < mn || b > mx) ok = false;
          return;
        }
        double p = (mn - b) / a, q = (mx - b) / a;
        // Dividing by a negative coefficient reverses the bounds.
        if (p > q) std::swap(p, q);
        l = std::max(l, p);
        h = std::min(h, q);
      };
      limit(ux, -ax * ux + (py - ay) * uy, 0, L);
      limit(-uy, ax * uy + (py - ay) * ux, -r, r);
      if (ok && l <= h) {
        lo = std::min(lo, l);
        hi = std::max(hi, h);
      }
    }
    if (lo > hi) continue;
    // Rounds inwards so that only pixel centres inside the interval count; an interval lying
    // between two centres produces nothing.
    const double fl = std::ceil(lo), fh = std::floor(hi);
    if (fl > fh) continue;
    out.push_back({y, static_cast<int64_t>(fl), static_cast<int64_t>(fh)});
  }
}

// Paints spans so that every pixel is touched once even where spans overlap.
void PaintMergedSpans(const Target& t, std::vector<Span>& spans, const Ink& ink) {
  // The merge below looks only at the following span, so overlapping spans have to be neighbours:
  // by row first, then by left end. The caller's vector is reordered.
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; });
  size_t i = 0;
  while (i < spans.size()) {
    Span cur = spans[i++];
    // The + 1 also joins spans that merely touch: 3..5 and 6..9 become 3..9. In a mode that
    // combines with the destination, painting an overlap twice would change its colour.
    while (i < spans.size() && spans[i].y == cur.y && spans[i].x0 <= cur.x1 + 1) {
      cur.x1 = std::max(cur.x1, spans[i].x1);
      ++i;
    }
    FillSpan(t, cur.y, cur.x0, cur.x1, ink);
  }
}

// ---- convex shapes ----------------------------------------------------------------

using u128 = unsigned __int128;

// Returns the integer part of the root. The floating-point value is only a first guess that the
// loops correct, and the 128-bit products keep the tests from overflowing when r is near 2^32.
uint64_t ISqrt(uint64_t v) {
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<long double>(v)));
  while (r > 0 && u128{r} * r > v) --r;
  while (u128{r + 1} * (r + 1) <= v) ++r;
  return r;
}

// Exact comparison of products of two factors below 2^127 (the 256-bit product).
struct U256 {
  // The defaulted comparison goes through members in declaration order, so hi must stay in front
  // of lo.
  u128 hi, lo;
  friend auto operator<=>(const U256&, const U256&) = default;
};
U256 Mul(u128 a, u128 b) {
  // Long multiplication on 64-bit halves. mid adds three values below 2^64, so its carry survives
  // in the upper half and is added to the high word.
  const u128 m = ~uint64_t{0};
  const u128 a0 = a & m, a1 = a >> 64, b0 = b & m, b1 = b >> 64;
  const u128 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const u128 mid = (p00 >> 64) + (p01 & m) + (p10 & m);
  return {p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64), (mid << 64) | (p00 & m)};
}

struct Box {
  int64_t l, t, r, b;  // right/bottom exclusive
  bool Empty() const { return r <= l || b <= t; }
};

// Accepts the corners in any order; equal coordinates give an empty box.
Box NormBox(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Row span of the ellipse inscribed in the box: the pixels whose centres lie in
// it, decided in exact integer arithmetic.
bool EllipseRow(const Box& bx, int64_t y, int64_t& x0, int64_t& x1) {
  // Rejecting rows outside the box also keeps |v| below H, so H^2 - v^2 can't become negative
  // further down.
  if (bx.Empty() || y < bx.t || y >= bx.b) return false;
  const uint64_t W = static_cast<uint64_t>(bx.r - bx.l), H = static_cast<uint64_t>(bx.b - bx.t);
  // The row's distance from the centre in half pixels, which is whole for odd and even heights
  // alike.
  const int64_t v = 2 * y + 1 - (bx.t + bx.b);
  const uint64_t av = static_cast<uint64_t>(v < 0 ? -v : v);
  // u = the largest integer with u^2 H^2 <= W^2 (H^2 - v^2)
  uint64_t u;
  // With both sides below 2^32 the product fits in 128 bits, and the quotient, at most W^2, fits
  // in the 64 bits that ISqrt takes.
  if (W <= UINT32_MAX && H <= UINT32_MAX) {
    const u128 R = u128{W} * W * (u128{H} * H - u128{av} * av);
    u = ISqrt(static_cast<uint64_t>(R / (u128{H} * H)));
  } else {
    // boxes grown by a wide pen beyond 2^32 pixels: the product needs 256 bits
    const u128 W2 = u128{W} * W, B = u128{H} * H - u128{av} * av;
    const U256 rhs = Mul(W2, B);
    // Only an estimate; the two loops after it compare exact 256-bit products and move u to the
    // true limit.
    const long double est = static_cast<long double>(W) * std::sqrt(static_cast<long double>(B)) / H;
    u = static_cast<uint64_t>(est);
    while (u > 0 && Mul(u128{u} * H, u128{u} * H) > rhs) --u;
    while (Mul(u128{u + 1} * H, u128{u + 1} * H) <= rhs) ++u;
  }
  // Pixel centres lie at distances of the same parity as W + 1, so u is lowered to the nearest
  // one. In a 5 by 5 box at 0, row 0 has v = -4 and u = 3, which becomes 2; with s = 4 the span is
  // 1..3.
  if ((u & 1u) != ((W + 1) & 1u)) {
    // An even width has no centre column, so a limit of 0 reaches no pixel centre.
    if (u == 0) return false;
    --u;
  }
  const int64_t s = bx.l + bx.r - 1, iu = static_cast<int64_t>(u);
  // s and u have the same parity, so the halves are exact
  x0 = (s - iu) / 2;
  x1 = (s + iu) / 2;
  return true;
}

enum class ShapeKind { Rect, Ellipse, RoundRect };

// A convex shape described by its rows. PaintShape works through Row alone for filling and
// outlining, so a new kind needs only a case there and, if it has further measures, in Grown.
struct Shape {
  ShapeKind kind = ShapeKind::Rect;
  Box box{};
  int64_t cw = 0, ch = 0;  // corner ellipse of a rounded rectangle
  // Gives the inclusive span of row y, or false when the row holds no pixel; x0 and x1 are then
  // not to be used.
  bool Row(int64_t y, int64_t& x0, int64_t& x1) const {
    if (box.Empty() || y < box.t || y >= box.b) return false;
    switch (kind) {
      case ShapeKind::Rect:
        x0 = box.l;
        x1 = box.r - 1;
        return true;
      case ShapeKind::Ellipse:
        return EllipseRow(box, y, x0, x1);
      case ShapeKind::RoundRect: {
        const int64_t half = ch / 2;
        // Rows between the corners run the full width, as do all rows when the corner ellipse is
        // smaller than 2 in either direction.
        if (cw < 2 || ch < 2 || (y >= box.t + half && y < box.b - half)) {
          x0 = box.l;
          x1 = box.r - 1;
          return true;
        }
        // A corner row borrows its left end from an ellipse in the left corner and its right end
        // from one in the right corner. In a box 20 wide with cw = 6 these occupy columns 0..5 and
        // 14..19.
        const Box top{box.l, box.t, box.l + cw, box.t + ch}, bottom{box.l, box.b - ch, box.l + cw, box.b};
        const Box& left = y < box.t + half ? top : bottom;
        const Box right{box.r - cw, left.t, box.r, left.b};
        int64_t a, b, c, d;
        if (!EllipseRow(left, y, a, b) || !EllipseRow(right, y, c, d)) return false;
        x0 = a;
        x1 = d;
        return true;
      }
    }
    return false;
  }
  // Moves the left and top edges by lt and the right and bottom ones by rb; negative values
  // shrink. Corner ellipses change by the same total, which keeps the inner and outer curves
  // parallel. A box shrunk past nothing is Empty, and Row then returns false.
  Shape Grown(int64_t lt, int64_t rb) const {
    Shape s = *this;
    s.box = {box.l - lt, box.t - lt, box.r + rb, box.b + rb};
    if (kind == ShapeKind::RoundRect) {
      s.cw = std::max<int64_t>(0, cw + lt + rb);
      s.ch = std::max<int64_t>(0, ch + lt + rb);
    }
    return s;
  }
};

// Outline (pen) and inside (brush) of a convex shape.
void PaintShape(const TCanvas& c, const Shape& sh) {
  // Three cases follow: no pen, where the brush takes the whole shape; a one-pixel outline found
  // from neighbouring rows; and a wide band between two resized shapes. In each, pen and brush
  // cover separate pixels.
  const Target t = detail::MakeTarget(c);
  if (!t.Valid() || sh.box.Empty()) return;
  const PenInfo pen = MakePen(c, t);
  const BrushInk brush = detail::MakeBrush(c, t, true);
  // The range may reach beyond the shape; rows outside it are turned away by Row.
  const int64_t ylo = std::max<int64_t>(t.cy0, sh.box.t - pen.width), yhi = std::min<int64_t>(t.cy1 - 1, sh.box.b + pen.width);
  if (!pen.visible) {
    if (!brush.Visible()) return;
    for (int64_t y = ylo; y <= yhi; ++y) {
      int64_t a, b;
      if (sh.Row(y, a, b)) brush.Span(t, y, a, b);
    }
    return;
  }
  if (pen.width == 1) {
    // the outline is every pixel with a 4-neighbour outside the shape
    const double cxm = (sh.box.l + sh.box.r - 1) / 2.0, cym = (sh.box.t + sh.box.b - 1) / 2.0;
    const double ra = (sh.box.r - sh.box.l) / 2.0, rb = (sh.box.b - sh.box.t) / 2.0;
    // An approximation of the ellipse's circumference, used only to turn an angle into a pattern
    // position for styled pens.
    const double perim = std::numbers::pi * (3 * (ra + rb) - std::sqrt((3 * ra + rb) * (ra + 3 * rb)));
    // Solid pens hand the span to FillSpan; styled ones choose pen or gap for each pixel, so this
    // branch clips for itself before touching the row.
    auto outline = [&](int64_t y, int64_t a, int64_t b) {
      if (!pen.styled) {
        FillSpan(t, y, a, b, pen.ink);
        return;
      }
      if (y < t.cy0 || y >= t.cy1) return;
      for (int64_t x = std::max<int64_t>(a, t.cx0); x <= std::min<int64_t>(b, t.cx1 - 1); ++x) {
        // The angle grows anticlockwise from the right-hand side, y being negated because rows
        // count downwards. Negative results are shifted into a full turn before the cast to an
        // unsigned index.
        double ang = std::atan2(-(y - cym), x - cxm);
        if (ang < 0) ang += 2 * std::numbers::pi;
        const uint32_t idx = static_cast<uint32_t>(static_cast<uint64_t>(ang / (2 * std::numbers::pi) * perim) % 24);
        if ((pen.pattern >> idx) & 1u)
          pen.ink.Put(t, t.Row(y) + x);
        else if (pen.gapVisible)
          pen.gap.Put(t, t.Row(y) + x);
      }
    };
    for (int64_t y = ylo; y <= yhi; ++y) {
      int64_t a, b, ua, ub, da, db;
      if (!sh.Row(y, a, b)) continue;
      const bool up = sh.Row(y - 1, ua, ub), dn = sh.Row(y + 1, da, db);
      int64_t ia = a + 1, ib = b - 1;
      // A pixel is inside when its left, right, upper and lower neighbours all belong to the
      // shape, so the inside is the overlap of three spans. In the 5 by 5 ellipse, row 1 spans
      // 0..4 and row 0 spans 1..3, leaving 1..3 for the brush and 0 and 4 for the pen.
      if (up && dn) {
        ia = std::max({ia, ua, da});
        ib = std::min({ib, ub, db});
      } else {
        // The first and last rows lack a neighbour, so all of their pixels are outline; an
        // inverted ia..ib expresses that.
        ia = b + 1;
        ib = b;
      }
      // Drawn as one span, since the two side pieces would overlap here and touch pixels twice.
      if (ia > ib) {
        outline(y, a, b);
      } else {
        outline(y, a, ia - 1);
        outline(y, ib + 1, b);
        if (brush.Visible()) brush.Span(t, y, ia, ib);
      }
    }
    return;
  }
  const int32_t w = pen.width;
  // The band straddles the box edge, with the extra pixel of even widths at the left and top. For
  // w = 4 the shape grows by 2 and 1, and the inner one starts 4 further in, so the left side
  // covers l-2..l+1. An inside-frame pen keeps the box as the outer limit.
  const Shape outer = pen.insideFrame ? sh : sh.Grown(w / 2, (w - 1) / 2);
  const Shape inner = outer.Grown(-w, -w);
  const int64_t olo = std::max<int64_t>(t.cy0, outer.box.t), ohi = std::min<int64_t>(t.cy1 - 1, outer.box.b - 1);
  for (int64_t y = olo; y <= ohi; ++y) {
    int64_t a, b, ia, ib;
    if (!outer.Row(y, a, b)) continue;
    // The band has closed over this row, as it does near the top and bottom or when the pen is
    // wider than the shape.
    if (!inner.Row(y, ia, ib) || ia > ib) {
      FillSpan(t, y, a, b, pen.ink);
      continue;
    }
    FillSpan(t, y, a, ia - 1, pen.ink);
    FillSpan(t, y, ib + 1, b, pen.ink);
    if (brush.Visible()) brush.Span(t, y, ia, ib);
  }
}

// ---- arcs, pies and chords ------------------------------------------------------------

enum class ArcKind { Arc, Pie, Chord };

struct Sweep {
  // vectors in doubled pixel coordinates, y pointing up
  i128 sx, sy, ex, ey;
  // Set when both rays point the same way; the cross products alone can't tell a full turn from an
  // empty one.
  bool full = false;
  // The sweep runs anticlockwise from s to e, both rays included. A cross product tells on which
  // side of a ray v lies. Up to half a turn v must be past s and before e; beyond that either is
  // enough. The components can exceed 32 bits, so the products need i128.
  bool Contains(i128 vx, i128 vy) const {
    if (full) return true;
    const i128 cse = sx * ey - sy * ex;
    const bool a = sx * vy - sy * vx >= 0, b = vx * ey - vy * ex >= 0;
    return cse >= 0 ? (a && b) : (a || b);
  }
};

void PaintArc(TCanvas& c, ArcKind kind, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3,
              int32_t X4, int32_t Y4) {
  const Target t = detail::MakeTarget(c);
  const Box box = NormBox(X1, Y1, X2, Y2);
  if (!t.Valid() || box.Empty()) return;
  const PenInfo pen = MakePen(c, t);
  const BrushInk brush = detail::MakeBrush(c, t, true);
  // Doubling the coordinates keeps the centre whole even for boxes of even size.
  const int64_t c2x = box.l + box.r - 1, c2y = box.t + box.b - 1;  // doubled centre
  Sweep sw{i128{2} * X3 - c2x, -(i128{2} * Y3 - c2y), i128{2} * X4 - c2x, -(i128{2} * Y4 - c2y)};
  // A point on the exact centre gives no direction, so the ray is taken to point right.
  if (sw.sx == 0 && sw.sy == 0) sw.sx = 1;
  if (sw.ex == 0 && sw.ey == 0) sw.ex = 1;
  // Parallel rays with a positive dot product coincide and mean the whole ellipse; opposite rays,
  // with a negative one, remain a half turn.
  if (sw.sx * sw.ey - sw.sy * sw.ex == 0 && sw.sx * sw.ex + sw.sy * sw.ey > 0) sw.full = true;
  // end points of the curve on the two rays
  const double cx = c2x / 2.0, cy = c2y / 2.0, ra = (box.r - box.l) / 2.0, rb = (box.b - box.t) / 2.0;
  // Scales the ray until it meets the ellipse and rounds to the nearest pixel. dy turns back to
  // downward rows here. The radii are above zero because an empty box has already returned.
  auto endPoint = [&](i128 vx, i128 vy) {
    const double dx = static_cast<double>(vx), dy = -static_cast<double>(vy);
    const double k = 1.0 / std::sqrt((dx / ra) * (dx / ra) + (dy / rb) * (dy / rb));
    return detail::Point64{std::llround(cx + k * dx), std::llround(cy + k * dy)};
  };
  const detail::Point64 es = endPoint(sw.sx, sw.sy), ee = endPoint(sw.ex, sw.ey);
  // chord side: the region lies to the right of es -> ee (y up), or everything when full
  const double chx = static_cast<double>(ee.X - es.X), chy = -static_cast<double>(ee.Y - es.Y);
  // Membership of one pixel in the filled region; asking it for neighbours as well yields the
  // outline, including the straight sides of pies and chords.
  auto inside = [&](int64_t x, int64_t y) {
    int64_t a, b;
    if (!EllipseRow(box, y, a, b) || x < a || x > b) return false;
    if (kind == ArcKind::Pie) return sw.Contains(i128{2} * x - c2x, -(i128{2} * y - c2y));
    if (kind == ArcKind::Chord && !sw.full) {
      const double px = static_cast<double>(x - es.X), py = -static_cast<double>(y - es.Y);
      return chx * py - chy * px <= 0;
    }
    return true;
  };
  const int64_t ylo = std::max<int64_t>(t.cy0, box.t), yhi = std::min<int64_t>(t.cy1 - 1, box.b - 1);
  const bool thin = pen.width == 1;
  if (kind != ArcKind::Arc) {
    for (int64_t y = ylo; y <= yhi; ++y) {
      int64_t a, b;
      if (!EllipseRow(box, y, a, b)) continue;
      for (int64_t x = std::max<int64_t>(a, t.cx0); x <= std::min<int64_t>(b, t.cx1 - 1); ++x) {
        if (!inside(x, y)) continue;
        // A thin pen takes the pixels with a neighbour outside the region and leaves the rest to
        // the brush. Without a pen, or with a wide one, the brush fills edge pixels too, and a
        // wide pen then paints over them.
        const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
        if (edge && pen.visible && thin)
          pen.ink.Put(t, t.Row(y) + x);
        else if (brush.Visible() && (brush.style == bsSolid || BrushInk::HatchAt(brush.style, x, y)))
          brush.ink.Put(t, t.Row(y) + x);
      }
    }
    if (!pen.visible || thin) return;
  }
  if (!pen.visible) return;
  // Only open arcs arrive here, since thin pies and chords were finished above.
  if (thin) {
    // The outline of a row: the pixels not covered by both neighbour rows,
    // and its two ends; only those are tested against the sweep.
    for (int64_t y = ylo; y <= yhi; ++y) {
      int64_t a, b;
      if (!EllipseRow(box, y, a, b)) continue;
      auto put = [&](int64_t from, int64_t to) {
        for (int64_t x = std::max<int64_t>(from, t.cx0); x <= std::min<int64_t>(to, t.cx1 - 1); ++x)
          if (sw.Contains(i128{2} * x - c2x, -(i128{2} * y - c2y))) pen.ink.Put(t, t.Row(y) + x);
      };
      int64_t ua, ub, da, db;
      // The top and bottom rows of the ellipse have no neighbour on one side and belong to the
      // outline in full.
      if (!EllipseRow(box, y - 1, ua, ub) || !EllipseRow(box, y + 1, da, db)) {
        put(a, b);
        continue;
      }
      const int64_t l = std::max({a + 1, ua, da}), r = std::min({b - 1, ub, db});
      if (l > r) {
        put(a, b);
      } else {
        put(a, l - 1);
        put(r + 1, b);
      }
    }
    return;
  }
  // wide pens: the band of the ellipse within the sweep, plus wide straight edges
  const int32_t w = pen.width;
  const Box outer{box.l - w / 2, box.t - w / 2, box.r + (w - 1) / 2, box.b + (w - 1) / 2};
  const Box inner{outer.l + w, outer.t + w, outer.r - w, outer.b - w};
  // The band and the straight edges overlap, so they are collected first and painted once at the
  // end.
  std::vector<Span> spans;
  for (int64_t y = std::max<int64_t>(t.cy0, outer.t); y <= std::min<int64_t>(t.cy1 - 1, outer.b - 1); ++y) {
    // Preset to an inverted span; hasInner tells whether the row has a hole at all.
    int64_t a, b, ia = 1, ib = 0;
    if (!EllipseRow(outer, y, a, b)) continue;
    const bool hasInner = EllipseRow(inner, y, ia, ib);
    for (int64_t x = std::max<int64_t>(a, t.cx0); x <= std::min<int64_t>(b, t.cx1 - 1); ++x)
      if ((!hasInner || x < ia || x > ib) && sw.Contains(i128{2} * x - c2x, -(i128{2} * y - c2y)))
        spans.push_back({y, x, x});
  }
  const int64_t rl = t.cy0, rh = t.cy1 - 1;
  if (kind == ArcKind::Pie) {
    const int64_t mx = (box.l + box.r - 1) / 2, my = (box.t + box.b - 1) / 2;
    // Both sides run from the centre to the ends of the curve; their round ends fill the joints.
    CapsuleSpans(mx, my, es.X, es.Y, w, rl, rh, spans);
    CapsuleSpans(mx, my, ee.X, ee.Y, w, rl, rh, spans);
  } else if (kind == ArcKind::Chord && !sw.full) {
    CapsuleSpans(es.X, es.Y, ee.X, ee.Y, w, rl, rh, spans);
  }
  PaintMergedSpans(t, spans, pen.ink);
}

}  // namespace

// ---- TCanvas ----------------------------------------------------------------------

TCanvas::TCanvas() = default;
TCanvas::TCanvas(TBitmap* Surface) : FSurface(Surface) {}
TCanvas::~TCanvas() = default;

void TCanvas::SetSurface(TBitmap* Surface) { FSurface = Surface; }

// Returns the usable clip: the set rectangle cut to the surface, or the whole surface when none is
// set. Without a surface it is empty.
TRect TCanvas::ClipRect() const {
  const int32_t w = FSurface ? FSurface->Width() : 0, h = FSurface ? FSurface->Height() : 0;
  if (!FHasClip) return TRect(0, 0, w, h);
  TRect r(std::max(FClip.Left, 0), std::max(FClip.Top, 0), std::min(FClip.Right, w), std::min(FClip.Bottom, h));
  // A clip lying wholly outside the surface would come out inverted; it is reduced to zero size so
  // that widths computed from it are never negative.
  if (r.Right < r.Left) r.Right = r.Left;
  if (r.Bottom < r.Top) r.Bottom = r.Top;
  return r;
}
// The rectangle is stored as given and cut to the surface only when ClipRect is asked, so it stays
// meaningful if the surface is changed.
void TCanvas::SetClipRect(const TRect& R) {
  FHasClip = true;
  FClip = R;
}
// An unset clip counts as a very large rectangle. Disjoint rectangles leave an inverted one in
// FClip, which ClipRect turns into an empty one.
void TCanvas::IntersectClipRect(const TRect& R) {
  const TRect c = FHasClip ? FClip : TRect(INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2);
  SetClipRect(TRect(std::max(c.Left, R.Left), std::max(c.Top, R.Top), std::min(c.Right, R.Right),
                    std::min(c.Bottom, R.Bottom)));
}
void TCanvas::ResetClipRect() { FHasClip = false; }

// Besides moving the pen this restarts the dash pattern, so a chain of LineTo calls begins with a
// pen stroke.
void TCanvas::MoveTo(int32_t X, int32_t Y) {
  const TCanvasNote note(*this, TCanvasOp::MoveTo, {TPoint{X, Y}});
  FPenPos = {X, Y};
  FPatternPhase = 0;
}

void TCanvas::LineTo(int32_t X, int32_t Y) {
  const TCanvasNote note(*this, TCanvasOp::LineTo, {FPenPos, TPoint{X, Y}});
  const Target t = detail::MakeTarget(*this);
  const TPoint from = FPenPos;
  // The position moves before the checks, so a canvas without a surface still keeps track of it.
  FPenPos = {X, Y};
  if (!t.Valid()) return;
  const PenInfo pen = MakePen(*this, t);
  // The number of steps LineSteps takes for this line, before clipping.
  const int64_t n = std::max(std::llabs(int64_t{X} - from.X), std::llabs(int64_t{Y} - from.Y));
  if (!pen.visible) {
    // An invisible pen still uses up pattern: from phase 20, ten steps lead to 30 % 24 = 6.
    FPatternPhase = static_cast<uint32_t>((FPatternPhase + n) % 24);
    return;
  }
  if (pen.width == 1) {
    ThinLine(t, pen, from.X, from.Y, X, Y, FPatternPhase);
    FPatternPhase = static_cast<uint32_t>((FPatternPhase + n) % 24);
    return;
  }
  // a wide pen draws a round dot even for an empty line
  std::vector<Span> spans;
  CapsuleSpans(from.X, from.Y, X, Y, pen.width, t.cy0, t.cy1 - 1, spans);
  PaintMergedSpans(t, spans, pen.ink);
}

// Draws with a pattern phase of its own that starts at 0, and leaves the pen position and the
// phase of LineTo alone. With a thin pen the last point itself is not drawn, because each segment
// omits its end.
void TCanvas::Polyline(std::span<const TPoint> Points) {
  const TCanvasNote note(*this, TCanvasOp::Polyline, Points);
  const Target t = detail::MakeTarget(*this);
  if (!t.Valid() || Points.size() < 2) return;
  const PenInfo pen = MakePen(*this, t);
  if (!pen.visible) return;
  if (pen.width == 1) {
    uint32_t phase = 0;
    for (size_t i = 1; i < Points.size(); ++i) {
      const TPoint a = Points[i - 1], b = Points[i];
      ThinLine(t, pen, a.X, a.Y, b.X, b.Y, phase);
      phase = static_cast<uint32_t>(
          (phase + std::max(std::llabs(int64_t{b.X} - a.X), std::llabs(int64_t{b.Y} - a.Y))) % 24);
    }
    return;
  }
  // All segments share one span list, so joints where wide segments overlap are painted a single
  // time.
  std::vector<Span> spans;
  for (size_t i = 1; i < Points.size(); ++i)
    CapsuleSpans(Points[i - 1].X, Points[i - 1].Y, Points[i].X, Points[i].Y, pen.width, t.cy0, t.cy1 - 1, spans);
  PaintMergedSpans(t, spans, pen.ink);
}

// Fills first and draws the outline over it, so the pen wins where both meet. Polyline doesn't
// close its path, hence the copy with the first point added; the check for an empty list has to
// come before Points.front().
void TCanvas::Polygon(std::span<const TPoint> Points) {
  const TCanvasNote note(*this, TCanvasOp::Polygon, Points);
  const Target t = detail::MakeTarget(*this);
  if (!t.Valid() || Points.empty()) return;
  const BrushInk brush = detail::MakeBrush(*this, t, true);
  if (brush.Visible()) {
    std::vector<detail::Point64> pts(Points.size());
    std::transform(Points.begin(), Points.end(), pts.begin(), [](TPoint p) { return detail::Point64{p.X, p.Y}; });
    detail::PolygonSpans(pts, t.cy0, t.cy1, [&](int64_t y, int64_t x0, int64_t x1) { brush.Span(t, y, x0, x1); });
  }
  std::vector<TPoint> closed(Points.begin(), Points.end());
  closed.push_back(Points.front());
  Polyline(closed);
}

void TCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  const TCanvasNote note(*this, TCanvasOp::Rectangle, {TPoint{X1, Y1}, TPoint{X2, Y2}});
  Shape s;
  s.box = NormBox(X1, Y1, X2, Y2);
  // Styled outlines go through Polyline so that the dashes follow the real path round the corners
  // instead of the angle used in PaintShape. Boxes less than 2 wide or high have no proper frame
  // and take the general way.
  if (FPen.Style() >= psDash && FPen.Style() <= psDashDotDot && FPen.Width() <= 1 && s.box.r - s.box.l >= 2 &&
      s.box.b - s.box.t >= 2) {
    // styled outline: the pattern runs round the frame
    const Target t = detail::MakeTarget(*this);
    const BrushInk brush = detail::MakeBrush(*this, t, true);
    if (t.Valid() && brush.Visible())
      for (int64_t y = std::max<int64_t>(s.box.t + 1, t.cy0); y < std::min<int64_t>(s.box.b - 1, t.cy1); ++y)
        brush.Span(t, y, s.box.l + 1, s.box.r - 2);
    // The frame runs through the last pixels inside the box. Rectangle(0, 0, 5, 4) visits (0,0),
    // (4,0), (4,3) and (0,3), and the brush covers columns 1..3 of rows 1 and 2.
    const int32_t l = static_cast<int32_t>(s.box.l), tp = static_cast<int32_t>(s.box.t);
    const int32_t r = static_cast<int32_t>(s.box.r - 1), b = static_cast<int32_t>(s.box.b - 1);
    const TPoint frame[] = {{l, tp}, {r, tp}, {r, b}, {l, b}, {l, tp}};
    Polyline(frame);
    return;
  }
  PaintShape(*this, s);
}

void TCanvas::RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  const TCanvasNote note(*this, TCanvasOp::RoundRect, {TPoint{X1, Y1}, TPoint{X2, Y2}, TPoint{X3, Y3}});
  Shape s;
  s.kind = ShapeKind::RoundRect;
  s.box = NormBox(X1, Y1, X2, Y2);
  // X3 and Y3 are the full width and height of the corner ellipse. Signs are dropped, in 64 bits
  // so that INT32_MIN has an absolute value, and the size is capped at the box.
  s.cw = std::min<int64_t>(std::llabs(int64_t{X3}), s.box.r - s.box.l);
  s.ch = std::min<int64_t>(std::llabs(int64_t{Y3}), s.box.b - s.box.t);
  PaintShape(*this, s);
}

void TCanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  const TCanvasNote note(*this, TCanvasOp::Ellipse, {TPoint{X1, Y1}, TPoint{X2, Y2}});
  Shape s;
  s.kind = ShapeKind::Ellipse;
  s.box = NormBox(X1, Y1, X2, Y2);
  PaintShape(*this, s);
}

// As in Pie and Chord, the third and fourth points need not lie on the curve: they set the rays
// from the centre at which the anticlockwise sweep starts and ends.
void TCanvas::Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  const TCanvasNote note(*this, TCanvasOp::Arc, {TPoint{X1, Y1}, TPoint{X2, Y2}, TPoint{X3, Y3}, TPoint{X4, Y4}});
  PaintArc(*this, ArcKind::Arc, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}
void TCanvas::Pie(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  const TCanvasNote note(*this, TCanvasOp::Pie, {TPoint{X1, Y1}, TPoint{X2, Y2}, TPoint{X3, Y3}, TPoint{X4, Y4}});
  PaintArc(*this, ArcKind::Pie, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}
void TCanvas::Chord(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4,
                    int32_t Y4) {
  const TCanvasNote note(*this, TCanvasOp::Chord, {TPoint{X1, Y1}, TPoint{X2, Y2}, TPoint{X3, Y3}, TPoint{X4, Y4}});
  PaintArc(*this, ArcKind::Chord, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
}

void TCanvas::FillRect(const TRect& R) {
  const TCanvasNote note(*this, TCanvasOp::FillRect, {TPoint{R.Left, R.Top}, TPoint{R.Right, R.Bottom}});
  const Target t = detail::MakeTarget(*this);
  if (!t.Valid()) return;
  const BrushInk brush = detail::MakeBrush(*this, t, false);
  if (!brush.Visible()) return;
  // Swapped corners are accepted here, unlike in FrameRect, which draws nothing for them. Right
  // and bottom stay exclusive.
  const Box b = NormBox(R.Left, R.Top, R.Right, R.Bottom);
  const int64_t y0 = std::max<int64_t>(b.t, t.cy0), y1 = std::min<int64_t>(b.b, t.cy1);
  for (int64_t y = y0; y < y1; ++y) brush.Span(t, y, b.l, b.r - 1);
}

namespace {
// The rows of a frame's sides that lie within the clip rectangle (the top and
// bottom rows excluded), so that a frame costs no more than its visible pixels.
std::pair<int64_t, int64_t> SideRows(const TRect& R, const Target& t) {
  return {std::max<int64_t>(int64_t{R.Top} + 1, t.cy0), std::min<int64_t>(int64_t{R.Bottom} - 1, t.cy1)};
}
}  // namespace

void TCanvas::FrameRect(const TRect& R) {
  const TCanvasNote note(*this, TCanvasOp::FrameRect, {TPoint{R.Left, R.Top}, TPoint{R.Right, R.Bottom}});
  if (R.Right <= R.Left || R.Bottom <= R.Top) return;
  const Target t = detail::MakeTarget(*this);
  if (!t.Valid()) return;
  const BrushInk brush = detail::MakeBrush(*this, t, false);
  if (!brush.Visible()) return;
  brush.Span(t, R.Top, R.Left, R.Right - 1);
  // A frame one row high has its top and bottom in the same place; the test keeps that row from
  // being painted twice. The one-column case below is treated alike.
  if (R.Bottom - 1 > R.Top) brush.Span(t, R.Bottom - 1, R.Left, R.Right - 1);
  const auto [y0, y1] = SideRows(R, t);
  for (int64_t y = y0; y < y1; ++y) {
    brush.Span(t, y, R.Left, R.Left);
    if (R.Right - 1 > R.Left) brush.Span(t, y, R.Right - 1, R.Right - 1);
  }
}

void TCanvas::DrawFocusRect(const TRect& R) {
  const TCanvasNote note(*this, TCanvasOp::DrawFocusRect, {TPoint{R.Left, R.Top}, TPoint{R.Right, R.Bottom}});
  if (R.Right <= R.Left || R.Bottom <= R.Top) return;
  const Target t = detail::MakeTarget(*this);
  if (!t.Valid()) return;
  // every second pixel of the frame, on a checkerboard, inverted
  auto put = [&](int64_t x, int64_t y) {
    // Flipping only the colour bits is its own inverse, so drawing the same rectangle again
    // restores the picture. That requires each pixel to be flipped once per call, which the tests
    // for one-row and one-column frames secure.
    if (t.Inside(x, y) && ((x + y) & 1) == 0) t.Row(y)[x] = (t.Row(y)[x] ^ detail::kRGBMask);
  };
  // The loop runs over visible columns only, so a huge rectangle costs no more than the clip's
  // width.
  const int64_t x1 = std::min<int64_t>(R.Right, t.cx1);
  for (int64_t x = std::max<int64_t>(R.Left, t.cx0); x < x1; ++x) {
    put(x, R.Top);
    if (R.Bottom - 1 > R.Top) put(x, R.Bottom - 1);
  }
  const auto [y0, y1] = SideRows(R, t);
  for (int64_t y = y0; y < y1; ++y) {
    put(R.Left, y);
    if (R.Right - 1 > R.Left) put(R.Right - 1, y);
  }
}

// Finds the region first, marking it in a mask, and paints afterwards. Painting during the search
// would change the very colours that match compares. The search spreads to the four direct
// neighbours and never leaves the clip.
void TCanvas::FloodFill(int32_t X, int32_t Y, TColor Color, TFillStyle FillStyle) {
  const TCanvasNote note(*this, TCanvasOp::FloodFill, {TPoint{X, Y}});
  const Target t = detail::MakeTarget(*this);
  if (!t.Valid() || !t.Inside(X, Y)) return;
  const BrushInk brush = detail::MakeBrush(*this, t, false);
  if (!brush.Visible()) return;
  const uint32_t key = t.Stored(Color) & detail::kRGBMask;
  auto match = [&](int64_t x, int64_t y) {
    const bool same = (t.Row(y)[x] & detail::kRGBMask) == key;
    // fsSurface spreads over pixels of the given colour; otherwise the colour is a border and the
    // fill covers everything up to it.
    return FillStyle == fsSurface ? same : !same;
  };
  if (!match(X, Y)) return;
  const int64_t cw = t.cx1 - t.cx0, chh = t.cy1 - t.cy0;
  // One byte per pixel of the clip rectangle, addressed relative to its corner.
  std::vector<uint8_t> mask(static_cast<size_t>(cw * chh), 0);
  auto m = [&](int64_t x, int64_t y) -> uint8_t& { return mask[static_cast<size_t>((y - t.cy0) * cw + (x - t.cx0))]; };
  std::vector<std::pair<int64_t, int64_t>> stack{{X, Y}};
  while (!stack.empty()) {
    auto [sx, sy] = stack.back();
    stack.pop_back();
    // The same run can be put on the stack from the rows above and below, so a seed may have been
    // covered in the meantime.
    if (m(sx, sy) || !match(sx, sy)) continue;
    int64_t a = sx, b = sx;
    while (a - 1 >= t.cx0 && !m(a - 1, sy) && match(a - 1, sy)) --a;
    while (b + 1 < t.cx1 && !m(b + 1, sy) && match(b + 1, sy)) ++b;
    for (int64_t x = a; x <= b; ++x) m(x, sy) = 1;
    for (int64_t ny : {sy - 1, sy + 1}) {
      if (ny < t.cy0 || ny >= t.cy1) continue;
      bool run = false;
      for (int64_t x = a; x <= b; ++x) {
        const bool want = !m(x, ny) && match(x, ny);
        // One seed per run is enough, as popping it widens to the whole run. Wanted pixels 1 1 0 1
        // push the first and the fourth.
        if (want && !run) stack.push_back({x, ny});
        run = want;
      }
    }
  }
  for (int64_t y = t.cy0; y < t.cy1; ++y)
    for (int64_t x = t.cx0; x < t.cx1; ++x)
      if (m(x, y) && (brush.style == bsSolid || BrushInk::HatchAt(brush.style, x, y))) brush.ink.Put(t, t.Row(y) + x);
}

// Reads are subject to the clip rectangle too: a position outside it gives clInvalidPixel, even
// when it lies on the bitmap.
TColor TCanvas::Pixels(int32_t X, int32_t Y) const {
  const Target t = detail::MakeTarget(*this);
  if (!t.Valid() || !t.Inside(X, Y)) return clInvalidPixel;
  return detail::FromStored(t.Row(Y)[X] & detail::kRGBMask);
}

void TCanvas::SetPixels(int32_t X, int32_t Y, TColor Color) {
  const TCanvasNote note(*this, TCanvasOp::SetPixel, {TPoint{X, Y}});
  const Target t = detail::MakeTarget(*this);
  if (!t.Valid() || !t.Inside(X, Y)) return;
  t.Row(Y)[X] = t.Stored(Color);
}

// ---- bitmap copies ----------------------------------------------------------------

namespace {

// Ternary raster operation on pattern, source and destination, bitwise.
inline uint32_t Rop3(uint8_t code, uint32_t P, uint32_t S, uint32_t D) {
  // Common codes get a direct expression; the loop below handles any code and would give the same
  // results, only more slowly.
  switch (code) {
    case 0xCC: return S;
    case 0x88: return S & D;
    case 0xEE: return S | D;
    case 0x66: return S ^ D;
    case 0x33: return ~S;
    case 0x00: return 0;
    case 0xFF: return ~0u;
    case 0x55: return ~D;
    case 0xF0: return P;
    case 0xAA: return D;
    default: break;
  }
  // The code is a truth table: bit idx holds the result for P, S and D taken from bits 2, 1 and 0
  // of idx. Code 0x88 has bits 3 and 7, where S and D are both set, hence S & D.
  uint32_t r = 0;
  for (int idx = 0; idx < 8; ++idx) {
    if (!((code >> idx) & 1)) continue;
    r |= ((idx & 4) ? P : ~P) & ((idx & 2) ? S : ~S) & ((idx & 1) ? D : ~D);
  }
  return r;
}

// One axis of an area-averaging copy: for each target cell, the source pixels
// its footprint covers (only those inside the source bitmap) and the overlaps.
struct Footprints {
  // One more entry than there are cells, so that first[k+1] is valid for the last cell too.
  std::vector<size_t> first;  // cell k owns entries first[k] .. first[k+1]-1
  std::vector<int64_t> src;
  std::vector<uint64_t> weight;
};

// Target cells lo..hi-1 of a d-cell target (starting at dstStart, mirrored or
// not) that shows s source pixels from srcStart on; a source of srcSize pixels.
Footprints AxisFootprints(int64_t lo, int64_t hi, int64_t dstStart, int64_t d, bool mirror, int64_t srcStart,
                          int64_t s, int64_t srcSize) {
  Footprints f;
  f.first.reserve(static_cast<size_t>(hi - lo + 1));
  for (int64_t x = lo; x < hi; ++x) {
    f.first.push_back(f.src.size());
    // Mirroring only reverses the cell number; the footprint arithmetic stays the same.
    const int64_t i = mirror ? d - 1 - (x - dstStart) : x - dstStart;
    // the footprint [i s, (i+1) s) in units of 1/d source pixel
    const i128 f0 = i128{i} * s, f1 = f0 + s;
    // In these units source pixel k covers k d to (k+1) d. Five source pixels on two cells give
    // cell 0 the range 0..5 and pixels 0, 1 and 2 with weights 2, 2 and 1. The limits drop pixels
    // outside the bitmap, which may leave a cell without entries.
    const int64_t k0 = std::max(static_cast<int64_t>(f0 / d), -srcStart);
    const int64_t k1 = std::min(static_cast<int64_t>((f1 + d - 1) / d), srcSize - srcStart);
    for (int64_t k = k0; k < k1; ++k) {
      f.src.push_back(srcStart + k);
      f.weight.push_back(static_cast<uint64_t>(std::min(f1, i128{k + 1} * d) - std::max(f0, i128{k} * d)));
    }
  }
  f.first.push_back(f.src.size());
  return f;
}

// The rounded weighted mean of the source pixels under cell (cx, cy); false when
// the footprint holds no source pixel.  Acc must hold 255 times the footprint area.
template <class Acc>
bool AreaAverage(const uint32_t* sp, int64_t sW, const Footprints& fx, size_t cx, const Footprints& fy, size_t cy,
                 uint32_t& out) {
  // The two axes are independent, so a pixel's weight is the product of its row and column
  // overlaps.
  Acc acc[3] = {0, 0, 0}, wsum = 0;
  for (size_t r = fy.first[cy]; r < fy.first[cy + 1]; ++r) {
    const uint32_t* row = sp + fy.src[r] * sW;
    for (size_t k = fx.first[cx]; k < fx.first[cx + 1]; ++k) {
      const uint32_t v = row[fx.src[k]];
      const Acc wgt = Acc{fy.weight[r] * fx.weight[k]};
      acc[0] += (v & 0xFF) * wgt;
      acc[1] += ((v >> 8) & 0xFF) * wgt;
      acc[2] += ((v >> 16) & 0xFF) * wgt;
      wsum += wgt;
    }
  }
  if (wsum == 0) return false;
  // Adding half the weight sum before dividing rounds to the nearest value. Dividing by the
  // weights found, not the full area, keeps cells at the bitmap's edge from darkening.
  out = static_cast<uint32_t>((acc[0] + wsum / 2) / wsum) | (static_cast<uint32_t>((acc[1] + wsum / 2) / wsum) << 8) |
        (static_cast<uint32_t>((acc[2] + wsum / 2) / wsum) << 16);
  return true;
}

// Source pixels are read through this (so mirrored, scaled and overlapping copies
// work alike).  The target box is mirrored where r < l or b < t; it may reach
// beyond the int32 range.
void Blit(TCanvas& c, Box dst, const TBitmap& src, TRect sr) {
  const Target t = detail::MakeTarget(c);
  if (!t.Valid() || src.Width() == 0 || src.Height() == 0) return;
  // The direction is noted before the corners are put in order. Only the target box can mirror; a
  // source rectangle with swapped corners is merely normalised.
  const bool mirrorX = dst.r < dst.l, mirrorY = dst.b < dst.t;
  if (mirrorX) std::swap(dst.l, dst.r);
  if (mirrorY) std::swap(dst.t, dst.b);
  if (sr.Right < sr.Left) std::swap(sr.Left, sr.Right);
  if (sr.Bottom < sr.Top) std::swap(sr.Top, sr.Bottom);
  const int64_t dw = dst.r - dst.l, dh = dst.b - dst.t;
  const int64_t sw = int64_t{sr.Right} - sr.Left, sh = int64_t{sr.Bottom} - sr.Top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  const int64_t x0 = std::max<int64_t>(dst.l, t.cx0), x1 = std::min<int64_t>(dst.r, t.cx1);
  const int64_t y0 = std::max<int64_t>(dst.t, t.cy0), y1 = std::min<int64_t>(dst.b, t.cy1);
  // Leaving here when nothing is visible avoids copying the source below.
  if (x0 >= x1 || y0 >= y1) return;
  // a private copy of the source when it is the target itself
  std::vector<uint32_t> copy;
  const uint32_t* sp = src.Bits();
  const int64_t sW = src.Width(), sH = src.Height();
  // Without the copy, overlapping areas would read pixels that this call has already written.
  if (src.Bits() == t.px) {
    copy.assign(src.Bits(), src.Bits() + sW * sH);
    sp = copy.data();
  }
  // The operation is the byte at bits 16 to 23 of the copy mode.
  const uint8_t rop = static_cast<uint8_t>(c.CopyMode() >> 16);
  const uint32_t pat = t.Stored(c.Brush().Color());
  // Combines one source pixel with the target. A plain copy without quantizing needs only the
  // colour mask; the rest goes through Rop3 and Finish.
  auto put = [&](uint32_t* d, uint32_t s) {
    *d = rop == 0xCC && !t.quant ? (s & detail::kRGBMask) : t.Finish(Rop3(rop, pat, s, *d));
  };
  // Averaging applies only when the size changes; copies of equal size fall through to the exact
  // paths.
  if (c.StretchBltMode() == smHalftone && (dw != sw || dh != sh)) {
    const Footprints fx = AxisFootprints(x0, x1, dst.l, dw, mirrorX, sr.Left, sw, sW);
    const Footprints fy = AxisFootprints(y0, y1, dst.t, dh, mirrorY, sr.Top, sh, sH);
    // A channel sum reaches 255 times the area, and rounding adds half the area, so 256 times the
    // area must fit in 64 bits. Larger sources use slower 128-bit sums.
    const bool narrow = u128(sw) * static_cast<uint64_t>(sh) * 256 <= UINT64_MAX;
    for (int64_t y = y0; y < y1; ++y) {
      uint32_t* row = t.Row(y);
      const size_t cy = static_cast<size_t>(y - y0);
      for (int64_t x = x0; x < x1; ++x) {
        const size_t cx = static_cast<size_t>(x - x0);
        uint32_t s;
        if (narrow ? AreaAverage<uint64_t>(sp, sW, fx, cx, fy, cy, s) : AreaAverage<u128>(sp, sW, fx, cx, fy, cy, s))
          put(row + x, s);
      }
    }
    return;
  }
  // an unscaled copy: rows of source pixels as they are
  if (dw == sw && dh == sh && !mirrorX && !mirrorY && rop == 0xCC && !t.quant) {
    for (int64_t y = y0; y < y1; ++y) {
      const int64_t sy = sr.Top + (y - dst.t);
      // Rows and columns that fall outside the source leave the target as it was.
      if (sy < 0 || sy >= sH) continue;
      const int64_t a = std::max(x0, dst.l - sr.Left), b = std::min(x1, dst.l - sr.Left + sW);
      uint32_t* row = t.Row(y);
      // Shifted so that it can be indexed by target column, as row is.
      const uint32_t* srow = sp + sy * sW + (sr.Left - dst.l);
      if (a >= b) continue;
      // copied and masked in one pass (the source is never the target here)
      uint32_t* d = row + a;
      const uint32_t* s = srow + a;
      uint32_t* const e = row + b;
#if defined(__SSE2__)
      // Handles four pixels at a time with unaligned access; the plain loop after it finishes the
      // remainder, or does the whole row where SSE2 is absent.
      const __m128i mask = _mm_set1_epi32(static_cast<int>(detail::kRGBMask));
      for (; e - d >= 4; d += 4, s += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                         _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), mask));
#endif
      for (; d != e; ++d, ++s) *d = *s & detail::kRGBMask;
    }
    return;
  }
  // nearest: the source pixel under the target pixel's centre
  auto nearest = [](int64_t i, int64_t d, bool mirror, int64_t start, int64_t s) {
    if (mirror) i = d - 1 - i;
    // The centre of cell i is at (2i + 1) / (2d) of the source width. Ten source pixels on four
    // cells give 10/8, 30/8, 50/8 and 70/8, so columns 1, 3, 6 and 8.
    return start + static_cast<int64_t>((2 * i128{i} + 1) * s / (2 * d));
  };
  // The column choice is the same in each row, so the wide divisions are done once per column.
  std::vector<int64_t> colMap(static_cast<size_t>(x1 - x0));
  for (int64_t x = x0; x < x1; ++x) colMap[static_cast<size_t>(x - x0)] = nearest(x - dst.l, dw, mirrorX, sr.Left, sw);
  for (int64_t y = y0; y < y1; ++y) {
    const int64_t sy = nearest(y - dst.t, dh, mirrorY, sr.Top, sh);
    if (sy < 0 || sy >= sH) continue;
    uint32_t* row = t.Row(y);
    for (int64_t x = x0; x < x1; ++x) {
      const int64_t sx = colMap[static_cast<size_t>(x - x0)];
      if (sx >= 0 && sx < sW) put(row + x, sp[sy * sW + sx]);
    }
  }
}

}  // namespace

void TCanvas::Draw(int32_t X, int32_t Y, const TBitmap& Source) {
  // The note's far corner saturates: a bitmap drawn near the end of the int32
  // range must not overflow.
  const auto farX = static_cast<int32_t>(std::min<int64_t>(int64_t{X} + Source.Width(), INT32_MAX));
  const auto farY = static_cast<int32_t>(std::min<int64_t>(int64_t{Y} + Source.Height(), INT32_MAX));
  const TCanvasNote note(*this, TCanvasOp::Draw, {TPoint{X, Y}, TPoint{farX, farY}});
  // The box itself is kept in 64 bits and is not saturated like the note, so the copy keeps its
  // true size and is not taken for a stretched one.
  Blit(*this, Box{X, Y, int64_t{X} + Source.Width(), int64_t{Y} + Source.Height()}, Source,
       TRect(0, 0, Source.Width(), Source.Height()));
}

// A destination with swapped corners mirrors the picture, since its box is passed on unsorted.
void TCanvas::StretchDraw(const TRect& Dest, const TBitmap& Source) {
  const TCanvasNote note(*this, TCanvasOp::StretchDraw, {TPoint{Dest.Left, Dest.Top}, TPoint{Dest.Right, Dest.Bottom}});
  Blit(*this, Box{Dest.Left, Dest.Top, Dest.Right, Dest.Bottom}, Source, TRect(0, 0, Source.Width(), Source.Height()));
}

void TCanvas::CopyRect(const TRect& Dest, const TCanvas& Source, const TRect& SourceRect) {
  // A source canvas without a surface copies nothing. The other overload records the note, so none
  // is made here.
  if (Source.Surface()) CopyRect(Dest, *Source.Surface(), SourceRect);
}

void TCanvas::CopyRect(const TRect& Dest, const TBitmap& Source, const TRect& SourceRect) {
  const TCanvasNote note(*this, TCanvasOp::CopyRect, {TPoint{Dest.Left, Dest.Top}, TPoint{Dest.Right, Dest.Bottom}});
  Blit(*this, Box{Dest.Left, Dest.Top, Dest.Right, Dest.Bottom}, Source, SourceRect);
}

}  // namespace qel
