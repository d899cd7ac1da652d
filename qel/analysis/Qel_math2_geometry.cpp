// Plane and sphere geometry: great-circle distance, polygon reduction, the
// point-in-polygon test, area, length, bounding rectangle, difference coding,
// distance to a polygon, convex hull and the point-in-hull test.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/detail/Math2Entry.h"
#include "qel/core/Qel_univconst.h"
#include "qel/numerics/Qel_math1.h"

namespace qel {

namespace {

constexpr double DegToRad = std::numbers::pi / 180.0;

// (b - a) x (p - a): positive when p lies left of the directed line a -> b.
inline double Cross(const TPointDouble& a, const TPointDouble& b, const TPointDouble& p) {
  return (b.X - a.X) * (p.Y - a.Y) - (b.Y - a.Y) * (p.X - a.X);
}

// The collinearity test of ReducePolygon on the steps (dx1, dy1) into a
// vertex and (dx2, dy2) out of it.
template <class D>
bool Collinear(D dx1, D dy1, D dx2, D dy2) {
  if (dx1 != 0 && dx2 != 0) {
    const double s1 = static_cast<double>(dy1) / static_cast<double>(dx1);
    const double s2 = static_cast<double>(dy2) / static_cast<double>(dx2);
    return std::fabs(s1 - s2) < 1e-10;
  }
  if (dx1 != 0) return dy2 == 0;
  return dx2 == 0;
}

template <class P, class D>
int32_t Reduce(std::vector<P>& Poly) {
  const size_t n = Poly.size();
  if (n == 0) return 0;
  // Repeated vertices: compared with the predecessor in the input.
  std::vector<P> q;
  q.reserve(n);
  q.push_back(Poly[0]);
  for (size_t i = 1; i < n; ++i)
    if (!(Poly[i].X == Poly[i - 1].X && Poly[i].Y == Poly[i - 1].Y)) q.push_back(Poly[i]);
  // Collinear vertices: every test on the neighbours as they stand now.
  const size_t m = q.size();
  std::vector<P> r;
  r.reserve(m);
  r.push_back(q[0]);
  for (size_t k = 1; k + 1 < m; ++k) {
    const D dx1 = D(q[k - 1].X) - D(q[k].X), dy1 = D(q[k - 1].Y) - D(q[k].Y);
    const D dx2 = D(q[k].X) - D(q[k + 1].X), dy2 = D(q[k].Y) - D(q[k + 1].Y);
    if (!Collinear<D>(dx1, dy1, dx2, dy2)) r.push_back(q[k]);
  }
  if (m > 1) r.push_back(q[m - 1]);
  Poly = std::move(r);
  return static_cast<int32_t>(Poly.size());
}

// The crossing value of the edge (a, b) for the point (X, Y) when Y lies
// within the edge's height: +1 no crossing, -1 a crossing of the ray towards
// +x, 0 the point lies on the edge.
int CrossingValue(double X, double Y, TPointDouble a, TPointDouble b) {
  if (Y == a.Y && Y == b.Y) return (std::min(a.X, b.X) <= X && X <= std::max(a.X, b.X)) ? 0 : 1;
  if (b.Y < a.Y) std::swap(a, b);
  if (X == a.X && Y == a.Y) return 0;
  if (Y <= a.Y || Y > b.Y) return 1;
  const double d = (a.X - X) * (b.Y - Y) - (a.Y - Y) * (b.X - X);
  return d > 0 ? -1 : (d < 0 ? 1 : 0);
}

// Andrew's monotone chain on the n points p sorted by (X, Y), repeats
// allowed, into h (room for 2 n points): the counter-clockwise hull without
// points on its edges.  Returns the number of vertices.
size_t MonotoneChain(const TPointDouble* p, size_t n, TPointDouble* h) {
  size_t k = 0;
  if (n < 3) {
    for (size_t i = 0; i < n; ++i) h[k++] = p[i];
  } else {
    for (size_t i = 0; i < n; ++i) {
      while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
      h[k++] = p[i];
    }
    for (size_t i = n - 1, t = k + 1; i-- > 0;) {
      while (k >= t && Cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
      h[k++] = p[i];
    }
    --k;  // the first point came round again
  }
  // Repeats survive only where every point is the same.
  if (k == 2 && h[0] == h[1]) k = 1;
  return k;
}

// Whether direction u comes before direction v counter-clockwise from just
// past straight down (so straight down, and no direction, come last).
bool DirectionBefore(double ux, double uy, double vx, double vy) {
  const auto half = [](double x, double y) { return x > 0 ? 0 : (x == 0 && y > 0 ? 1 : (x < 0 ? 2 : 3)); };
  const int hu = half(ux, uy), hv = half(vx, vy);
  if (hu != hv) return hu < hv;
  return (hu == 0 || hu == 2) && ux * vy - uy * vx > 0;
}

// Sine and cosine of an angle in degrees, reduced exactly to the nearest
// multiple of 90 degrees first, so that cos(89.9999) and sin(180) keep full
// relative accuracy.
void SinCosDeg(double x, double& s, double& c) {
  if (!std::isfinite(x)) {
    s = c = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  const double r = std::remainder(x, 360.0);
  const double q = std::nearbyint(r / 90);
  const double a = (r - 90 * q) * DegToRad;
  const double sa = std::sin(a), ca = std::cos(a);
  switch (static_cast<int>(q) & 3) {
    case 0: s = sa, c = ca; break;
    case 1: s = ca, c = -sa; break;
    case 2: s = -sa, c = -ca; break;
    default: s = -ca, c = sa; break;
  }
  s += 0.0, c += 0.0;  // no negative zeros
}

}  // namespace

double SphereGreatCircleDist(double Radius, double Lat1, double Long1, double Lat2, double Long2) {
  // |u x v| from the difference of the latitudes and the half-angle sine of
  // the longitudes, so that short distances keep their relative accuracy.
  double s1, c1, s2, c2, sh, ch, sl, cl, sp, cp;
  SinCosDeg(Lat1, s1, c1);
  SinCosDeg(Lat2, s2, c2);
  SinCosDeg(std::remainder(Long1 - Long2, 360.0) / 2, sh, ch);
  SinCosDeg(std::remainder(Long1 - Long2, 360.0), sl, cl);
  SinCosDeg(Lat2 - Lat1, sp, cp);
  const double u = c2 * sl, v = sp + 2 * s1 * c2 * sh * sh;
  return Radius * std::atan2(std::sqrt(u * u + v * v), s1 * s2 + c1 * c2 * cl);
}

int32_t ReducePolygon(TPIntArray& Poly) {
  return detail::Entry(detail::Math2NoMemory("ReducePolygon"), [&] { return Reduce<TPoint, int64_t>(Poly); });
}

int32_t ReducePolygon(TPDblArray& Poly) {
  return detail::Entry(detail::Math2NoMemory("ReducePolygon"), [&] { return Reduce<TPointDouble, double>(Poly); });
}

bool PointIsInsidePolygon(double X, double Y, const TPDblArray& Poly) {
  return detail::Entry(detail::Math2NoMemory("PointIsInsidePolygon"), [&] {
    const size_t n = Poly.size();
    if (n == 0) return false;
    const TPointDouble* p = Poly.data();
    bool inside = false;
    // An edge whose ends lie both strictly above or both strictly below the
    // point's line gives +1: (yA - Y) (yB - Y) > 0.  Blocks of four edges
    // take one branch; only a block with an edge that reaches the line (or a
    // product that is not positive by underflow or NaN) looks at its edges
    // one by one with the exact rules.
    const auto edge = [&](size_t i) {
      const int c = CrossingValue(X, Y, p[i == 0 ? n - 1 : i - 1], p[i]);
      if (c < 0) inside = !inside;
      return c != 0;
    };
    double d = p[n - 1].Y - Y;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const double d0 = p[i].Y - Y, d1 = p[i + 1].Y - Y, d2 = p[i + 2].Y - Y, d3 = p[i + 3].Y - Y;
      const bool s0 = d * d0 > 0, s1 = d0 * d1 > 0, s2 = d1 * d2 > 0, s3 = d2 * d3 > 0;
      if (!(s0 & s1 & s2 & s3)) {
        if ((!s0 && !edge(i)) || (!s1 && !edge(i + 1)) || (!s2 && !edge(i + 2)) || (!s3 && !edge(i + 3)))
          return false;
      }
      d = d3;
    }
    for (; i < n; ++i) {
      const double di = p[i].Y - Y;
      if (!(d * di > 0) && !edge(i)) return false;
      d = di;
    }
    return inside;
  });
}

double PolygonArea(const TPDblArray& Poly) {
  return detail::Entry(detail::Math2NoMemory("PolygonArea"), [&]() -> double {
    const size_t n = Poly.size();
    if (n == 0) return 0;
    double s = (Poly[n - 1].X - Poly[0].X) * (Poly[n - 1].Y + Poly[0].Y);
    for (size_t i = 0; i + 1 < n; ++i) s += (Poly[i].X - Poly[i + 1].X) * (Poly[i].Y + Poly[i + 1].Y);
    return 0.5 * s;
  });
}

double PolygonArea(const TPDblArray& Poly, int32_t& NrIntersects) {
  return detail::Entry(detail::Math2NoMemory("PolygonArea"), [&]() -> double {
    const size_t n = Poly.size();
    int64_t count = -static_cast<int64_t>(n);
    if (n > 0) {
      const TPointDouble c0 = Poly[n - 1], c1 = Poly[0];
      for (size_t i = 0; i + 1 < n; ++i) {
        for (size_t j = i + 1; j + 1 < n; ++j) count += SegmentsIntersect(Poly[i], Poly[i + 1], Poly[j], Poly[j + 1]);
        count += SegmentsIntersect(Poly[i], Poly[i + 1], c0, c1);
      }
    }
    NrIntersects = static_cast<int32_t>(std::clamp<int64_t>(count, INT32_MIN, INT32_MAX));
    return PolygonArea(Poly);
  });
}

double PolygonLength(const TPDblArray& Poly, bool Closed) {
  return detail::Entry(detail::Math2NoMemory("PolygonLength"), [&]() -> double {
    const size_t n = Poly.size();
    double len = 0;
    for (size_t i = 0; i + 1 < n; ++i) len += std::hypot(Poly[i + 1].X - Poly[i].X, Poly[i + 1].Y - Poly[i].Y);
    if (Closed && n > 0) len += std::hypot(Poly[0].X - Poly[n - 1].X, Poly[0].Y - Poly[n - 1].Y);
    return len;
  });
}

void OuterRectOfPolygon(const TPDblArray& Poly, double& MinX, double& MinY, double& MaxX, double& MaxY) {
  detail::Entry(detail::Math2NoMemory("OuterRectOfPolygon"), [&] {
    if (Poly.empty()) return;
    MinX = MaxX = Poly[0].X;
    MinY = MaxY = Poly[0].Y;
    for (size_t i = 1; i < Poly.size(); ++i) {
      if (Poly[i].X < MinX) MinX = Poly[i].X;
      if (Poly[i].X > MaxX) MaxX = Poly[i].X;
      if (Poly[i].Y < MinY) MinY = Poly[i].Y;
      if (Poly[i].Y > MaxY) MaxY = Poly[i].Y;
    }
  });
}

int32_t ConvertToDiffPolygon(const TPDblArray& Poly, TPDblArray& DiffPoly, int32_t Mode) {
  return detail::Entry(detail::Math2NoMemory("ConvertToDiffPolygon"), [&]() -> int32_t {
    TPDblArray d;
    d.reserve(Poly.empty() ? 0 : Poly.size() - 1);
    for (size_t i = 1; i < Poly.size(); ++i) {
      const TPointDouble s{Poly[i].X - Poly[i - 1].X, Poly[i].Y - Poly[i - 1].Y};
      if (Mode > 0 && s.X == 0 && s.Y == 0) continue;
      d.push_back(s);
    }
    if (Mode == 2 && !d.empty()) {
      auto slope = [](const TPointDouble& s) { return s.X == 0 ? 2147483647.0 : s.Y / s.X; };
      size_t k = 0;
      double run = slope(d[0]);
      for (size_t i = 1; i < d.size(); ++i) {
        const double si = slope(d[i]);
        if (si == run) {
          d[k].X += d[i].X;
          d[k].Y += d[i].Y;
        } else {
          d[++k] = d[i];
          run = si;
        }
      }
      d.resize(k + 1);
    }
    DiffPoly = std::move(d);
    return static_cast<int32_t>(DiffPoly.size());
  });
}

int32_t ConvertFromDiffPolygon(const TPointDouble& StartPoint, const TPDblArray& DiffPoly, TPDblArray& Poly) {
  return detail::Entry(detail::Math2NoMemory("ConvertFromDiffPolygon"), [&]() -> int32_t {
    TPDblArray p(DiffPoly.size() + 1);
    p[0] = StartPoint;
    for (size_t i = 1; i < p.size(); ++i) p[i] = {p[i - 1].X + DiffPoly[i - 1].X, p[i - 1].Y + DiffPoly[i - 1].Y};
    Poly = std::move(p);
    return static_cast<int32_t>(Poly.size());
  });
}

double DistanceToPolygon(const TPointDouble& Point, const TPDblArray& Poly, bool Closed) {
  return detail::Entry(detail::Math2NoMemory("DistanceToPolygon"), [&]() -> double {
    const size_t n = Poly.size();
    double best = static_cast<double>(uc_MaxDouble);
    for (size_t i = 0; i + 1 < n; ++i) {
      const double d = DistanceToSegment(Point, Poly[i], Poly[i + 1]);
      if (d < best) best = d;
    }
    if (Closed && n > 0) {
      const double d = DistanceToSegment(Point, Poly[n - 1], Poly[0]);
      if (d < best) best = d;
    }
    return best;
  });
}

bool PointIsInsideConvexHull(double X, double Y, const TPDblArray& Hull) {
  return detail::Entry(detail::Math2NoMemory("PointIsInsideConvexHull"), [&] {
    const size_t n = Hull.size();
    if (n == 0) return false;
    const TPointDouble p{X, Y};
    if (!(Cross(Hull[n - 1], Hull[0], p) > 0)) return false;
    for (size_t i = 0; i + 1 < n; ++i)
      if (!(Cross(Hull[i], Hull[i + 1], p) > 0)) return false;
    return true;
  });
}

TPDblArray Convex2DHull(const TPDblArray& Poly) {
  return detail::Entry(detail::Math2NoMemory("Convex2DHull"), [&]() -> TPDblArray {
    const size_t n = Poly.size();
    if (n < 4) {
      TPDblArray h = Poly;
      if (n == 3 && Cross(h[0], h[1], h[2]) < 0) std::swap(h[1], h[2]);
      return h;
    }
    // The extreme points in the eight directions (0, -1), (1, -1), (1, 0),
    // (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1) of every eighth point form,
    // in this order, a convex polygon of input points: nothing strictly
    // inside it can be a hull vertex.  (A sample serves as well as all points
    // and costs an eighth.)
    double scale = 0;
    TPointDouble ext[8]{};
    double best[8];
    std::fill(std::begin(best), std::end(best), -std::numeric_limits<double>::infinity());
    for (size_t i = 0; i < n; i += 8) {
      const TPointDouble p = Poly[i];
      const double x = p.X, y = p.Y;
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      scale = std::max(scale, std::max(std::fabs(x), std::fabs(y)));
      const double v[8] = {-y, x - y, x, x + y, y, y - x, -x, -x - y};
      for (int k = 0; k < 8; ++k)
        if (v[k] > best[k]) best[k] = v[k], ext[k] = p;
    }
    // Edge k: ex * y - ey * x > c, by more than the rounding of the test for
    // points up to the sample's largest magnitude; larger points are kept.
    double ex[8], ey[8], ec[8], margin[8];
    int m = 0;
    for (int k = 0; k < 8; ++k) {
      const TPointDouble a = ext[k], b = ext[(k + 1) % 8];
      if (a.X == b.X && a.Y == b.Y) continue;
      ex[m] = b.X - a.X;
      ey[m] = b.Y - a.Y;
      ec[m] = ex[m] * a.Y - ey[m] * a.X;
      margin[m] = 1e-14 * ((std::fabs(ex[m]) + std::fabs(ey[m])) * scale + std::fabs(ec[m]));
      ++m;
    }
    // One pass over all points: the centroid of the finite ones and the
    // candidates.
    double sx = 0, sy = 0;
    size_t count = 0;
    std::vector<TPointDouble> cand;
    cand.reserve(n);  // address space only: untouched pages cost nothing
    for (const TPointDouble& p : Poly) {
      if (!std::isfinite(p.X) || !std::isfinite(p.Y)) continue;
      sx += p.X;
      sy += p.Y;
      ++count;
      bool inside = m >= 3 && std::max(std::fabs(p.X), std::fabs(p.Y)) <= scale;
      for (int k = 0; k < m; ++k) inside &= ex[k] * p.Y - ey[k] * p.X - ec[k] > margin[k];
      if (!inside) cand.push_back(p);
    }
    if (count == 0) return {};
    const double mx = sx / static_cast<double>(count), my = sy / static_cast<double>(count);
    std::sort(cand.begin(), cand.end(),
              [](const TPointDouble& a, const TPointDouble& b) { return a.X < b.X || (a.X == b.X && a.Y < b.Y); });
    // The chain builds the hull in the result itself, which the rotation
    // then only reorders: no memory is touched that a plain chain would not.
    TPDblArray hull(2 * cand.size());
    const size_t k = MonotoneChain(cand.data(), cand.size(), hull.data());
    hull.resize(k);

    // Start at the vertex whose direction from the centroid comes first.
    size_t first = 0;
    for (size_t i = 1; i < k; ++i)
      if (DirectionBefore(hull[i].X - mx, hull[i].Y - my, hull[first].X - mx, hull[first].Y - my)) first = i;
    std::rotate(hull.begin(), hull.begin() + static_cast<std::ptrdiff_t>(first), hull.end());
    return hull;
  });
}

}  // namespace qel
