// The straight line: constructions, intersections, angles, distances, the
// failures of vertical lines and the clipping to a box.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <type_traits>

#include "qel/analysis/Qel_sline.h"
#include "qel/core/Qel_qelbase.h"

using namespace qel;

namespace {

constexpr double Pi = std::numbers::pi;

// Compares the whole message, not a part of it. Only EQELSLineError is caught; any other exception
// leaves the helper and fails the test by itself.
template <class Fn>
void ExpectLineError(Fn fn, const std::string& text) {
  try {
    fn();
    ADD_FAILURE() << "no error, expected " << text;
  } catch (const EQELSLineError& e) {
    EXPECT_EQ(std::string(e.what()), text);
  }
}

}  // namespace

// A handler for EQELError does not catch line errors; callers have to name EQELSLineError or
// Exception.
static_assert(std::is_base_of_v<Exception, EQELSLineError> && !std::is_base_of_v<EQELError, EQELSLineError>);

TEST(SLine, ConstructionsAndForms) {
  TSLine l(nullptr);
  EXPECT_EQ(l.ParA(), 0);
  EXPECT_EQ(l.ParB(), 1);
  EXPECT_EQ(l.ParC(), 0);
  EXPECT_EQ(l.Distance(0, 5), 5);
  // The distance carries a sign: positive on the left of the line's direction, negative on the
  // right.
  EXPECT_EQ(l.Distance(0, -5), -5);

  ASSERT_TRUE(l.LineFrom2Points(0, 0, 1, 1));
  // A is y1 - y2 and B is x2 - x1, so the order of the two points sets the direction of the line.
  EXPECT_EQ(l.ParA(), -1);
  EXPECT_EQ(l.ParB(), 1);
  EXPECT_EQ(l.ParC(), 0);
  EXPECT_EQ(l.Slope(), 1);
  EXPECT_EQ(l.Intercept(), 0);
  EXPECT_DOUBLE_EQ(l.Direction(), Pi / 4);
  EXPECT_FALSE(l.LineFrom2Points(2, 3, 2, 3));
  EXPECT_EQ(l.ParA(), -1);  // unchanged

  l.LineFromSlopeIcpt(2, 3);  // y = 2 x + 3
  EXPECT_EQ(l.CalcY(1), 5);
  EXPECT_EQ(l.CalcX(5), 1);
  double k, d;
  l.CalcKDForm(k, d);
  EXPECT_EQ(k, 2);
  EXPECT_EQ(d, 3);
  // Direction in [0, 2 pi) from the direction vector (B, -A).
  struct Case {
    // Example: from (0, 0) to (1, -1) the vector (B, -A) is (1, -1), at -Pi / 4, which is reported
    // as 1.75 Pi.
    double x1, y1, x2, y2, dir;
  } cases[] = {{0, 0, 1, 0, 0},       {0, 0, 0, 1, Pi / 2},      {0, 0, -1, 0, Pi},
               {0, 0, 0, -1, 1.5 * Pi}, {0, 0, 1, -1, 1.75 * Pi}, {0, 0, -1, 1, 0.75 * Pi}};
  for (const Case& c : cases) {
    l.LineFrom2Points(c.x1, c.y1, c.x2, c.y2);
    EXPECT_NEAR(l.Direction(), c.dir, 1e-15) << c.x2 << " " << c.y2;
  }
  // Through a point at an angle; the normal and the parallel.
  l.LineThroughPoint(1, 2, Pi / 2);  // the vertical x = 1
  // The line points upward, so (4, 7), 3 to its right, has distance -3.
  EXPECT_NEAR(l.Distance(4, 7), -3, 1e-15);
  TSLine n(nullptr), p(nullptr);
  // The normal of x = 1 through (3, 4) is y = 4, and the parallel is x = 3. Pi / 2 is rounded as a
  // double, so the results are compared with a tolerance.
  n.NormalLine(3, 4, l);
  EXPECT_NEAR(n.CalcY(100), 4, 1e-13);
  p.ParallelLine(3, 4, l);
  EXPECT_NEAR(p.CalcX(-9), 3, 1e-13);
  EXPECT_NEAR(p.AngleBetweenLines(l), 0, 1e-15);
  EXPECT_EQ(n.AngleBetweenLines(l), Pi / 2);
  TSLine diag(nullptr);
  diag.LineFrom2Points(0, 0, 1, 1);
  EXPECT_NEAR(diag.AngleBetweenLines(n), Pi / 4, 1e-15);
}

TEST(SLine, IntersectionsAndFailures) {
  TSLine xAxis(nullptr), yAxis(nullptr), other(nullptr);
  // A has to be set first: a new line has A = 0, and setting B to 0 then would be refused.
  yAxis.SetParA(1);
  yAxis.SetParB(0);
  double x = 7, y = 7;
  ASSERT_TRUE(xAxis.InterSection(yAxis, x, y));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  other.LineFromSlopeIcpt(0, 5);  // parallel to the x axis
  // The value 7 is a marker: a failed intersection must leave it in place.
  x = y = 7;
  EXPECT_FALSE(xAxis.InterSection(other, x, y));
  EXPECT_EQ(x, 7);
  TSLine a(nullptr), b(nullptr);
  a.LineFrom2Points(0, 1, 4, 3);
  b.LineFrom2Points(0, 5, 5, 0);
  ASSERT_TRUE(a.InterSection(b, x, y));
  // The lines are y = x / 2 + 1 and y = 5 - x, so 1.5 x = 4.
  EXPECT_NEAR(x, 8.0 / 3, 1e-15);
  EXPECT_NEAR(y, 7.0 / 3, 1e-15);

  // ParA := 0 is fine on the x axis; then ParB := 0 is refused.
  TSLine l(nullptr);
  l.SetParA(0);
  ExpectLineError([&] { l.SetParB(0); }, "parameter A and B must not both be zero");
  EXPECT_EQ(l.ParB(), 1);
  // A vertical line.
  ExpectLineError([&] { yAxis.Slope(); }, "slope is infinite");
  ExpectLineError([&] { yAxis.Intercept(); }, "cannot calculate intercept (line is parallel to y axis)");
  double k, d;
  ExpectLineError([&] { yAxis.CalcKDForm(k, d); }, "cannot convert to k-d-form if ParB is zero");
  ExpectLineError([&] { yAxis.CalcY(1); }, "cannot calculate y");
  ExpectLineError([&] { xAxis.CalcX(1); }, "cannot calculate x");
  // With A = 1 and B = 0 the vector (B, -A) is (0, -1), so this y axis points downward.
  EXPECT_EQ(yAxis.Direction(), 1.5 * Pi);
  yAxis.SetSubstituteInf(true);
  EXPECT_EQ(yAxis.CalcY(1), -1e100);
  EXPECT_EQ(yAxis.CalcY(0), 0);
}

TEST(SLine, ClipBox) {
  TSLine l(nullptr);
  double x1 = -1, y1 = -1, x2 = -1, y2 = -1;
  struct Case {
    double ax, ay, bx, by;
    bool hit;
    double x1, y1, x2, y2;
  } cases[] = {
      {0, 0, 10, 10, true, 0, 0, 10, 10},    // the diagonal
      {0, 0, 5, 10, true, 0, 0, 5, 10},      // a corner and an edge: two distinct points
      {-1, 9, 1, 11, true, 0, 10, 0, 10},    // touches one corner only
      {0, 5, 1, 5, true, 0, 5, 10, 5},       // horizontal
      {3, 0, 3, 1, true, 3, 0, 3, 10},       // vertical
      {20, 0, 21, 5, false, -1, -1, -1, -1}, // misses
  };
  for (const Case& c : cases) {
    // Reset for each case, so that a miss can be seen to leave the outputs alone.
    x1 = y1 = x2 = y2 = -1;
    l.SetSubstituteInf(false);
    ASSERT_TRUE(l.LineFrom2Points(c.ax, c.ay, c.bx, c.by));
    EXPECT_EQ(l.ClipBox(0, 0, 10, 10, x1, y1, x2, y2), c.hit) << c.bx;
    EXPECT_FALSE(l.SubstituteInf());
    EXPECT_NEAR(x1, c.x1, 1e-12) << c.bx;
    EXPECT_NEAR(y1, c.y1, 1e-12) << c.bx;
    EXPECT_NEAR(x2, c.x2, 1e-12) << c.bx;
    EXPECT_NEAR(y2, c.y2, 1e-12) << c.bx;
  }
  // Together with the check in the loop this shows that ClipBox keeps the caller's setting,
  // whether it was off or on.
  l.SetSubstituteInf(true);
  l.ClipBox(0, 0, 10, 10, x1, y1, x2, y2);
  EXPECT_TRUE(l.SubstituteInf());
}
