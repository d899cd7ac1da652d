// Plane and sphere geometry. Part of Qel_math2.h, whose opening block gives
// the accuracy, the failure values and the threads of the filters and
// convolutions; the section below describes its own routines.
// Threads: see the section below; Qel_math2.h for the unit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/platform/Types.h"
#include "qel/analysis/Qel_math2_error.h"

namespace qel {

class TBitmap;

// ---- plane and sphere geometry ------------------------------------------------------
// Free routines on the sphere and on polygons and point sets in the plane:
// the great-circle distance, removal of repeated and collinear vertices, the
// point-in-polygon test, signed area (with a count of self-intersections),
// length, bounding rectangle, difference coding, distance from a point to a
// polygon, the convex hull and the test of a point against it.
//
// Conventions: a polygon is the sequence of its n vertices (index 0..n - 1);
// its closing edge (p[n - 1], p[0]) belongs to it in PointIsInsidePolygon,
// PolygonArea and PointIsInsideConvexHull, and on request (Closed) in
// PolygonLength and DistanceToPolygon.  With x to the right and y upwards a
// counter-clockwise polygon has a positive area.  Coordinates carry no unit;
// angles of the sphere are in degrees, the distance in the unit of Radius.
//
// Method and accuracy:
// - SphereGreatCircleDist uses the atan2 form of the central angle
//   (atan2(|u x v|, u . v) of the two unit vectors, with the sines and
//   cosines of angles reduced exactly in degrees), which keeps its relative
//   accuracy at every distance: against a haversine in 50-digit arithmetic
//   the relative error measured at most 4.2e-16 on 40 pairs from 1e-7 m to
//   half the Earth's circumference, and it is 0 for a point with itself.
//   (The arccos form cannot resolve distances below about 0.1 m at the
//   Earth's radius: it gives 0 or 0.1 m for points 1 cm apart.)
// - PointIsInsidePolygon is a crossing-number test in which a point on the
//   boundary (an edge or a vertex) is never inside; it is exact for points
//   off the boundary by more than the rounding of one cross product.
// - Convex2DHull drops the points strictly inside the octagon of the eight
//   extreme points of a sample (with a margin for rounding), builds the hull
//   of the rest by Andrew's monotone chain, and starts the
//   counter-clockwise vertex list at the first vertex whose direction from
//   the centroid of all points lies just past straight down.  Points on a
//   hull edge are not vertices.  For a million random points it takes a
//   fifth of the time of a plain monotone chain; when every point is a
//   vertex, about 1.2 times as long.
//
// Failure values (no routine raises but where storage cannot be had:
// EQELMath2Error "<routine>: not enough memory", see Qel_math2.h):
// - an empty polygon: ReducePolygon 0, PointIsInsidePolygon and
//   PointIsInsideConvexHull false, PolygonArea 0 (NrIntersects 0),
//   PolygonLength 0, DistanceToPolygon 1.7e308, ConvertToDiffPolygon 0 with
//   an empty DiffPoly; OuterRectOfPolygon leaves its four outputs untouched;
// - NaN coordinates: a NaN point is never inside a polygon or hull; a NaN in
//   a polygon makes its area, length or distance NaN; Convex2DHull ignores
//   points with a coordinate that is not finite (the centroid too).
//
// Threads: no state; any thread, each call on its own arrays.

// Distance along the great circle between (Lat1, Long1) and (Lat2, Long2)
// (degrees, taken as they come) on a sphere of Radius.
double SphereGreatCircleDist(double Radius, double Lat1, double Long1, double Lat2, double Long2);

// Removes repeated vertices (each equal to its predecessor), then the inner
// vertices of straight runs (equal slopes within 1e-10, vertical steps, and
// vertices where the path turns back along its own line); vertex 0 and the
// last vertex stay.  Returns the new number of vertices.
int32_t ReducePolygon(TPIntArray& Poly);
int32_t ReducePolygon(TPDblArray& Poly);

// True when (X, Y) lies strictly inside the closed polygon (even-odd rule);
// a point on the boundary is not inside.
bool PointIsInsidePolygon(double X, double Y, const TPDblArray& Poly);

// Signed area (positive for counter-clockwise order).  NrIntersects receives
// -n plus the number of pairs of edges that meet (SegmentsIntersect): 0 for
// a simple polygon, one more for every crossing of two edges that are not
// neighbours; segments on one straight line always count as meeting.
double PolygonArea(const TPDblArray& Poly);
double PolygonArea(const TPDblArray& Poly, int32_t& NrIntersects);

// Sum of the edge lengths; Closed adds the closing edge.
double PolygonLength(const TPDblArray& Poly, bool Closed);

// The smallest and largest coordinates of the vertices.
void OuterRectOfPolygon(const TPDblArray& Poly, double& MinX, double& MinY, double& MaxX, double& MaxY);

// DiffPoly receives the steps p[i] - p[i - 1]: Mode <= 0 all of them, Mode > 0
// without the (0, 0) steps, Mode 2 moreover with runs of steps of exactly the
// same slope (Y / X, 2147483647 for X = 0) summed into one step.  Returns the
// number of steps.
int32_t ConvertToDiffPolygon(const TPDblArray& Poly, TPDblArray& DiffPoly, int32_t Mode);
// Poly receives StartPoint and the running sums of the steps; returns the
// number of vertices (steps + 1).
int32_t ConvertFromDiffPolygon(const TPointDouble& StartPoint, const TPDblArray& DiffPoly, TPDblArray& Poly);

// Smallest distance from Point to the edges (with the closing edge when
// Closed); 1.7e308 when there is no edge.
double DistanceToPolygon(const TPointDouble& Point, const TPDblArray& Poly, bool Closed);

// True when (X, Y) lies strictly left of every edge of the closed hull, so
// strictly inside a counter-clockwise convex polygon; against a clockwise
// order every point is outside.
bool PointIsInsideConvexHull(double X, double Y, const TPDblArray& Hull);

// The vertices of the convex hull, counter-clockwise, starting at the first
// vertex past the direction straight below the centroid.  Fewer than four
// points come back as they are, except that three points in clockwise order
// are turned counter-clockwise.  Equal points give one vertex, points on one
// line its two ends.
TPDblArray Convex2DHull(const TPDblArray& Poly);

}  // namespace qel
