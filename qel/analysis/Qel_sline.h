// The straight line TSLine: a line of the plane in the general form
// A x + B y + C = 0, built from two points, from slope and intercept, from a
// point and a direction angle, or as the normal or parallel to another line
// through a point; with the intersection of two lines, the angle between
// them, signed distances, coordinates on the line, the slope-intercept form,
// the direction angle and the two points where the line crosses an
// axis-parallel box.
//
// Method: the closed formulas of analytic geometry in double precision;
// nothing is normalised (A, B and C keep the scale they were built with).
// Coordinates carry no unit; angles are in radians, measured
// counter-clockwise from the x axis.
//
// Failure values: operations that cannot give a value raise EQELSLineError,
// which derives from qel::Exception (not from EQELError), with the texts
// listed at each operation; the line is unchanged after each.
// LineFrom2Points with equal points and InterSection of parallel lines
// return false and change nothing.  A line its owner cannot take (no
// memory) raises EQELSLineError "Component "": not enough memory on heap".
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: one owner at a time.
#pragma once

#include <cstdint>

#include "qel/platform/Classes.h"
#include "qel/platform/Exceptions.h"

namespace qel {

QEL_DECLARE_EXCEPTION(EQELSLineError, Exception);

class TSLine : public TComponent {
 public:
  // The x axis: A = 0, B = 1, C = 0; SubstituteInf false.
  explicit TSLine(TComponent* AOwner);
  ~TSLine() override;

  double ParA() const { return FParA; }
  double ParB() const { return FParB; }
  double ParC() const { return FParC; }
  // "parameter A and B must not both be zero" when the new value is 0 while
  // the other parameter is 0.
  void SetParA(double x);
  void SetParB(double x);
  void SetParC(double x) { FParC = x; }
  // With SubstituteInf, CalcX and CalcY divide by 1e-100 in place of a zero
  // A or B (giving a very large value, or 0 for a zero numerator).
  bool SubstituteInf() const { return FSubstInf; }
  void SetSubstituteInf(bool Value) { FSubstInf = Value; }

  // The line through two points; false (line unchanged) when they coincide.
  bool LineFrom2Points(double P1X, double P1Y, double P2X, double P2Y);
  // The line y = k x + d.
  void LineFromSlopeIcpt(double k, double d);
  // The line through (px, py) with the direction angle.
  void LineThroughPoint(double px, double py, double angle);
  // The normal to, and the parallel to, OtherLine through (px, py).
  void NormalLine(double px, double py, const TSLine& OtherLine);
  void ParallelLine(double px, double py, const TSLine& OtherLine);

  // The common point; false (x and y untouched) for parallel lines.
  bool InterSection(const TSLine& OtherLine, double& x, double& y) const;
  // The angle between the lines in 0..pi/2.
  double AngleBetweenLines(const TSLine& OtherLine) const;
  // Signed distance of (px, py): positive on the side A x + B y + C > 0.
  double Distance(double px, double py) const;
  // The x of the point with this y, and the y of the point with this x;
  // "cannot calculate x" (A = 0) and "cannot calculate y" (B = 0) unless
  // SubstituteInf.
  double CalcX(double y) const;
  double CalcY(double x) const;
  // k = -A/B, d = -C/B; "cannot convert to k-d-form if ParB is zero".
  void CalcKDForm(double& k, double& d) const;
  // -A/B, "slope is infinite" for B = 0.
  double Slope() const;
  double GetSlope() const { return Slope(); }
  // -C/B, "cannot calculate intercept (line is parallel to y axis)" for B = 0.
  double Intercept() const;
  double GetIntercept() const { return Intercept(); }
  // The angle of the direction vector (B, -A) in [0, 2 pi).
  double Direction() const;
  double GetDirect() const { return Direction(); }
  // The points where the line meets the box (bounds inclusive), found on the
  // edges x = bllx, x = burx, y = blly, y = bury in this order: the first in
  // (x1, y1), the next different one in (x2, y2); a line that touches the
  // box in one point only (a corner) gives it in both.  False, with the
  // outputs untouched, when the line misses the box.
  bool ClipBox(double bllx, double blly, double burx, double bury, double& x1, double& y1, double& x2,
               double& y2);

 private:
  double FParA = 0;
  double FParB = 1;
  double FParC = 0;
  bool FSubstInf = false;
};

}  // namespace qel
