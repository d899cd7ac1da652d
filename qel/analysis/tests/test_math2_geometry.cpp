// Plane and sphere geometry: the documented cases, and random polygons and
// point sets against shapely (GEOS) and distances against a 50-digit
// haversine (tests/data/geometry_reference.txt, make_geometry_reference.py).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/platform/System.h"

using namespace qel;

namespace {

TPDblArray P(std::initializer_list<std::pair<double, double>> pts) {
  TPDblArray r;
  for (auto [x, y] : pts) r.push_back({x, y});
  return r;
}

const TPDblArray Square = P({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// True when b is a rotation of a (same cyclic order).
bool SameCycle(const TPDblArray& a, const TPDblArray& b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  for (size_t s = 0; s < b.size(); ++s) {
    if (!(b[s] == a[0])) continue;
    bool same = true;
    for (size_t i = 0; i < a.size() && same; ++i) same = a[i] == b[(s + i) % b.size()];
    if (same) return true;
  }
  return false;
}

}  // namespace

TEST(SphereGreatCircle, SamePointAntipodesAndQuarter) {
  EXPECT_EQ(SphereGreatCircleDist(6371, 47.1, 15.4, 47.1, 15.4), 0.0);
  EXPECT_NEAR(SphereGreatCircleDist(2, 0, 0, 0, 180), 2 * std::numbers::pi, 1e-15);
  EXPECT_NEAR(SphereGreatCircleDist(1, 90, 0, 0, 33), std::numbers::pi / 2, 1e-15);
  // Angles are taken as they come: a longitude beyond 180 wraps by itself.
  EXPECT_NEAR(SphereGreatCircleDist(1, 10, 350, 10, -10), 0, 1e-15);
  EXPECT_TRUE(std::isnan(SphereGreatCircleDist(1, NaN, 0, 0, 0)));
  EXPECT_TRUE(std::isnan(SphereGreatCircleDist(1, 0, 0, 0, INFINITY)));
}

TEST(ReducePolygonTest, DocumentedCases) {
  struct Case {
    TPDblArray in, out;
  } cases[] = {
      {P({{0, 0}, {0, 0}, {1, 1}, {2, 2}, {2, 3}}), P({{0, 0}, {2, 2}, {2, 3}})},
      {P({{0, 0}, {2, 0}, {1, 0}}), P({{0, 0}, {1, 0}})},  // turns back along its line
      {P({{0, 0}, {0, 1}, {0, 0}}), P({{0, 0}, {0, 0}})},  // vertical test
      {P({{5, 5}}), P({{5, 5}})},
      {P({{1, 2}, {3, 4}}), P({{1, 2}, {3, 4}})},
      {P({{1, 1}, {1, 1}, {1, 1}}), P({{1, 1}})},
      {{}, {}},
  };
  for (auto& c : cases) {
    TPDblArray p = c.in;
    EXPECT_EQ(ReducePolygon(p), static_cast<int32_t>(c.out.size()));
    EXPECT_EQ(p, c.out);
  }
  // The integer form, with differences that would overflow 32 bits.
  TPIntArray q{{0, 0}, {0, 0}, {1, 1}, {2, 2}, {2, 3}, {INT32_MIN, 3}, {INT32_MAX, 3}};
  EXPECT_EQ(ReducePolygon(q), 4);
  EXPECT_EQ(q, (TPIntArray{{0, 0}, {2, 2}, {2, 3}, {INT32_MAX, 3}}));
}

TEST(PointInPolygon, BoundaryIsOutsideEitherOrientation) {
  const TPDblArray cw(Square.rbegin(), Square.rend());
  for (const TPDblArray* sq : {&Square, &cw}) {
    EXPECT_TRUE(PointIsInsidePolygon(1, 1, *sq));
    EXPECT_FALSE(PointIsInsidePolygon(2, 1, *sq));  // on an edge
    EXPECT_FALSE(PointIsInsidePolygon(1, 2, *sq));  // on the top edge (horizontal)
    EXPECT_FALSE(PointIsInsidePolygon(0, 0, *sq));  // a vertex
    EXPECT_FALSE(PointIsInsidePolygon(2, 2, *sq));  // the upper vertex of an edge
    EXPECT_FALSE(PointIsInsidePolygon(3, 1, *sq));
    EXPECT_FALSE(PointIsInsidePolygon(-1, 0, *sq));  // on the line of the bottom edge
    EXPECT_FALSE(PointIsInsidePolygon(NaN, 1, *sq));
    EXPECT_FALSE(PointIsInsidePolygon(1, NaN, *sq));
  }
  EXPECT_FALSE(PointIsInsidePolygon(0, 0, {}));
  // A ray through a vertex counts that vertex once.
  const TPDblArray diamond = P({{0, -1}, {1, 0}, {0, 1}, {-1, 0}});
  EXPECT_TRUE(PointIsInsidePolygon(-0.5, 0, diamond));
  EXPECT_FALSE(PointIsInsidePolygon(-1.5, 0, diamond));
}

TEST(PolygonAreaTest, SignsAndSelfIntersections) {
  const TPDblArray cw(Square.rbegin(), Square.rend());
  EXPECT_EQ(PolygonArea(Square), 4);
  EXPECT_EQ(PolygonArea(cw), -4);
  EXPECT_EQ(PolygonArea(P({{3, 3}})), 0);
  EXPECT_EQ(PolygonArea({}), 0);
  struct Case {
    TPDblArray poly;
    int32_t crossings;
  } cases[] = {
      {P({{0, 0}, {2, 2}, {2, 0}, {0, 2}}), 1},            // bow-tie
      {Square, 0},
      {P({{0, 0}, {3, 0}, {3, 4}}), 0},
      {P({{0, 0}}), -1},
      {P({{0, 0}, {1, 1}}), -1},
      {{}, 0},
      {P({{0, 0}, {4, 0}, {4, 4}, {1, -1}, {0, 4}}), 2},  // two crossings
  };
  for (auto& c : cases) {
    int32_t k = 99;
    EXPECT_EQ(PolygonArea(c.poly, k), PolygonArea(c.poly));
    EXPECT_EQ(k, c.crossings);
  }
}

TEST(PolygonLengthAndRect, DocumentedCases) {
  EXPECT_EQ(PolygonLength(Square, false), 6);
  EXPECT_EQ(PolygonLength(Square, true), 8);
  EXPECT_EQ(PolygonLength(P({{0, 0}, {3, 0}, {3, 4}}), true), 12);
  EXPECT_EQ(PolygonLength({}, false), 0);
  EXPECT_EQ(PolygonLength({}, true), 0);
  EXPECT_EQ(PolygonLength(P({{7, 7}}), true), 0);

  double x0 = 9, y0 = 9, x1 = 9, y1 = 9;
  OuterRectOfPolygon(P({{1, 5}, {-2, 3}, {4, -1}}), x0, y0, x1, y1);
  EXPECT_EQ((std::vector<double>{x0, y0, x1, y1}), (std::vector<double>{-2, -1, 4, 5}));
  OuterRectOfPolygon({}, x0, y0, x1, y1);  // untouched
  EXPECT_EQ((std::vector<double>{x0, y0, x1, y1}), (std::vector<double>{-2, -1, 4, 5}));
}

TEST(DiffPolygon, ModesAndRoundTrip) {
  const TPDblArray poly = P({{0, 0}, {1, 1}, {1, 1}, {2, 2}, {2, 5}});
  struct Case {
    int32_t mode;
    TPDblArray steps;
  } cases[] = {
      {0, P({{1, 1}, {0, 0}, {1, 1}, {0, 3}})},
      {-3, P({{1, 1}, {0, 0}, {1, 1}, {0, 3}})},
      {1, P({{1, 1}, {1, 1}, {0, 3}})},
      {3, P({{1, 1}, {1, 1}, {0, 3}})},
      {2, P({{2, 2}, {0, 3}})},
  };
  for (auto& c : cases) {
    TPDblArray d = P({{9, 9}});
    EXPECT_EQ(ConvertToDiffPolygon(poly, d, c.mode), static_cast<int32_t>(c.steps.size())) << c.mode;
    EXPECT_EQ(d, c.steps) << c.mode;
  }
  // Opposite steps on one line and all vertical steps merge in mode 2.
  TPDblArray d;
  EXPECT_EQ(ConvertToDiffPolygon(P({{0, 0}, {2, 2}, {1, 1}, {1, 4}, {1, 0}, {3, 0}}), d, 2), 3);
  EXPECT_EQ(d, P({{1, 1}, {0, -1}, {2, 0}}));
  for (int32_t mode : {0, 1, 2}) {
    EXPECT_EQ(ConvertToDiffPolygon(P({{4, 4}}), d, mode), 0);
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(ConvertToDiffPolygon({}, d, mode), 0);
  }
  TPDblArray back;
  ConvertToDiffPolygon(poly, d, 0);
  EXPECT_EQ(ConvertFromDiffPolygon(poly[0], d, back), 5);
  EXPECT_EQ(back, poly);
  EXPECT_EQ(ConvertFromDiffPolygon({3, 4}, {}, back), 1);
  EXPECT_EQ(back, P({{3, 4}}));
}

TEST(DistanceToPolygonTest, OpenClosedAndEmpty) {
  EXPECT_EQ(DistanceToPolygon({1, 3}, Square, true), 1);
  EXPECT_EQ(DistanceToPolygon({-1, 1}, Square, false), std::sqrt(2.0));  // closing edge left out
  EXPECT_EQ(DistanceToPolygon({-1, 1}, Square, true), 1);
  EXPECT_EQ(DistanceToPolygon({3, 4}, P({{0, 0}}), false), 1.7e308);
  EXPECT_EQ(DistanceToPolygon({3, 4}, P({{0, 0}}), true), 5);
  EXPECT_EQ(DistanceToPolygon({3, 4}, {}, false), 1.7e308);
  EXPECT_EQ(DistanceToPolygon({3, 4}, {}, true), 1.7e308);
}

TEST(ConvexHull, DocumentedCasesAndDegenerateSets) {
  TPDblArray pts = Square;
  pts.push_back({1, 1});
  const TPDblArray h = Convex2DHull(pts);
  EXPECT_EQ(h, P({{2, 0}, {2, 2}, {0, 2}, {0, 0}}));
  EXPECT_TRUE(PointIsInsideConvexHull(1, 1, h));
  EXPECT_FALSE(PointIsInsideConvexHull(2, 1, h));
  EXPECT_FALSE(PointIsInsideConvexHull(1, 1, TPDblArray(h.rbegin(), h.rend())));
  EXPECT_FALSE(PointIsInsideConvexHull(NaN, 1, h));
  EXPECT_FALSE(PointIsInsideConvexHull(1, 1, {}));

  EXPECT_TRUE(Convex2DHull({}).empty());
  // Three points: kept, collinear ones too; clockwise ones are turned round.
  EXPECT_EQ(Convex2DHull(P({{0, 0}, {1, 1}, {2, 2}})), P({{0, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(Convex2DHull(P({{0, 0}, {0, 1}, {1, 0}})), P({{0, 0}, {1, 0}, {0, 1}}));
  // Two points in one direction from the centroid: only the farther stays;
  // points on an edge are no vertices.
  EXPECT_EQ(Convex2DHull(P({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {3, 3}, {3.5, 3.5}, {2, 0}, {4, 2}})),
            P({{4, 0}, {4, 4}, {0, 4}, {0, 0}}));
  // Equal points give one vertex, points on a line its ends; NaN points do
  // not count.
  EXPECT_EQ(Convex2DHull(P({{1, 2}, {1, 2}, {1, 2}, {1, 2}})), P({{1, 2}}));
  const TPDblArray line = Convex2DHull(P({{0, 0}, {3, 3}, {1, 1}, {2, 2}, {NaN, 5}}));
  EXPECT_TRUE(SameCycle(line, P({{0, 0}, {3, 3}})));
  EXPECT_TRUE(Convex2DHull(P({{NaN, 0}, {0, NaN}, {NaN, NaN}, {INFINITY, 1}})).empty());
  // The input is left alone.
  EXPECT_EQ(pts.size(), 5u);
}

TEST(ConvexHull, ManyPointsAgreeWithContainment) {
  // Random points in a disc: every point is inside or on the hull, every
  // hull vertex is an input point and the hull turns left everywhere.
  RandSeed = 77;
  TPDblArray pts(20000);
  for (auto& p : pts) {
    const double a = Random() * 2 * std::numbers::pi, r = std::sqrt(Random());
    p = {r * std::cos(a), r * std::sin(a)};
  }
  const TPDblArray h = Convex2DHull(pts);
  ASSERT_GT(h.size(), 20u);
  EXPECT_NEAR(PolygonArea(h), std::numbers::pi, 0.03);
  int32_t k;
  PolygonArea(h, k);
  EXPECT_EQ(k, 0);
  for (size_t i = 0; i < h.size(); ++i) {
    const TPointDouble a = h[i], b = h[(i + 1) % h.size()], c = h[(i + 2) % h.size()];
    EXPECT_GT((b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X), 0);
  }
  // Points not strictly inside lie on the boundary.
  for (const auto& p : pts)
    if (!PointIsInsideConvexHull(p.X, p.Y, h)) {
      EXPECT_LT(DistanceToPolygon(p, h, true), 1e-15);
    }
  // The first vertex is the first direction past straight below the centroid.
  double mx = 0, my = 0;
  for (const auto& p : pts) mx += p.X, my += p.Y;
  mx /= pts.size(), my /= pts.size();
  EXPECT_GT(h.front().X, mx);
  EXPECT_LT(h.front().Y, my);
  EXPECT_LE(h.back().X, mx);
}

// ---- against shapely and the 50-digit haversine ----

namespace {

std::vector<double> Numbers(std::istringstream& in) {
  std::vector<double> v;
  std::string tok;
  while (in >> tok) {
    double x = 0;
    std::from_chars(tok.data(), tok.data() + tok.size(), x);
    v.push_back(x);
  }
  return v;
}

TPDblArray Points(const std::vector<double>& v) {
  TPDblArray p;
  for (size_t i = 1; i + 1 < v.size(); i += 2) p.push_back({v[i], v[i + 1]});
  return p;
}

}  // namespace

TEST(GeometryReference, ShapelyAndHaversine) {
  std::ifstream file(std::string(QEL_TEST_DATA_DIR) + "/geometry_reference.txt");
  ASSERT_TRUE(file.good());
  std::string line;
  TPDblArray poly;
  int polys = 0, sets = 0, spheres = 0, pointsTested = 0;
  double worstSphere = 0;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    const std::vector<double> v = Numbers(in);
    if (kind == "poly" || kind == "set") {
      poly = Points(v);
      ASSERT_EQ(poly.size(), static_cast<size_t>(v[0]));
      (kind == "poly" ? polys : sets)++;
    } else if (kind == "area") {
      EXPECT_NEAR(PolygonArea(poly), v[0], 1e-12 * std::fabs(v[0])) << polys;
      int32_t k;
      PolygonArea(poly, k);
      EXPECT_EQ(k, 0) << polys;
    } else if (kind == "length") {
      EXPECT_NEAR(PolygonLength(poly, true), v[0], 1e-13 * v[0]) << polys;
    } else if (kind == "points") {
      for (size_t i = 1; i + 2 < v.size(); i += 3, ++pointsTested)
        EXPECT_EQ(PointIsInsidePolygon(v[i], v[i + 1], poly), v[i + 2] == 1) << polys << " point " << i / 3;
    } else if (kind == "hull") {
      const TPDblArray expected = Points(v);
      const TPDblArray h = Convex2DHull(poly);
      EXPECT_TRUE(SameCycle(expected, h)) << kind << " after poly " << polys << " set " << sets;
    } else if (kind == "sphere") {
      const double d = SphereGreatCircleDist(v[0], v[1], v[2], v[3], v[4]);
      const double rel = std::fabs(d - v[5]) / v[5];
      worstSphere = std::max(worstSphere, rel);
      EXPECT_LT(rel, 1e-14) << line;
      ++spheres;
    }
  }
  EXPECT_GE(polys, 20);
  EXPECT_EQ(sets, 24);
  EXPECT_GE(spheres, 40);
  EXPECT_GE(pointsTested, 1200);
  RecordProperty("worst_sphere_relative_error", std::to_string(worstSphere * 1e16) + "e-16");
}
