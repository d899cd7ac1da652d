// TSLine: the straight line in the general form A x + B y + C = 0.
#include "qel/analysis/Qel_sline.h"

#include <cmath>
#include <numbers>

#include "qel/core/detail/Entry.h"

namespace qel {

namespace {

constexpr double Pi = std::numbers::pi;

}  // namespace

TSLine::TSLine(TComponent* AOwner) {
  detail::Entry([this] { throw EQELSLineError(ComponentMessage(this, "not enough memory on heap")); },
                [&] { JoinOwner(AOwner); });
}

TSLine::~TSLine() = default;

// The check looks at the other parameter's current value, so call order matters: turning the x
// axis (0, 1, 0) into x = 3 takes SetParA(1) first, then SetParB(0); the reverse order raises.
void TSLine::SetParA(double x) {
  if (x == 0 && FParB == 0) throw EQELSLineError("parameter A and B must not both be zero");
  FParA = x;
}

void TSLine::SetParB(double x) {
  if (x == 0 && FParA == 0) throw EQELSLineError("parameter A and B must not both be zero");
  FParB = x;
}

bool TSLine::LineFrom2Points(double P1X, double P1Y, double P2X, double P2Y) {
  if (P1X == P2X && P1Y == P2Y) return false;
  // For (0, 1) and (2, 5) this gives A = -4, B = 2, C = -2, that is y = 2x + 1. Swapping the
  // points negates all three: the same line, but Distance changes sign and Direction turns by pi.
  FParA = P1Y - P2Y;
  FParB = P2X - P1X;
  FParC = P1X * P2Y - P2X * P1Y;
  return true;
}

void TSLine::LineFromSlopeIcpt(double k, double d) {
  FParA = k;
  FParB = -1;
  FParC = d;
}

void TSLine::LineThroughPoint(double px, double py, double angle) {
  FParA = -std::sin(angle);
  FParB = std::cos(angle);
  FParC = -FParA * px - FParB * py;
}

void TSLine::NormalLine(double px, double py, const TSLine& OtherLine) {
  // Both coefficients are read before any member is written, so OtherLine may be this very line.
  const double a = -OtherLine.FParB, b = OtherLine.FParA;
  FParA = a;
  FParB = b;
  FParC = -a * px - b * py;
}

void TSLine::ParallelLine(double px, double py, const TSLine& OtherLine) {
  const double a = OtherLine.FParA, b = OtherLine.FParB;
  FParA = a;
  FParB = b;
  FParC = -a * px - b * py;
}

bool TSLine::InterSection(const TSLine& OtherLine, double& x, double& y) const {
  const double a2 = OtherLine.FParA, b2 = OtherLine.FParB, c2 = OtherLine.FParC;
  const double det = FParA * b2 - a2 * FParB;
  // Only an exact zero counts as parallel; nearly parallel lines pass and can give very large
  // coordinates.
  if (det == 0) return false;
  x = (FParB * c2 - b2 * FParC) / (b2 * FParA - FParB * a2);
  y = (a2 * FParC - FParA * c2) / det;
  return true;
}

double TSLine::AngleBetweenLines(const TSLine& OtherLine) const {
  const double s = FParA * OtherLine.FParA + FParB * OtherLine.FParB;
  // A zero dot product of the normals (A, B) means perpendicular lines, where the quotient below
  // would divide by zero.
  if (s == 0) return Pi / 2;
  return std::fabs(std::atan((FParA * OtherLine.FParB - OtherLine.FParA * FParB) / s));
}

double TSLine::Distance(double px, double py) const {
  return (FParA * px + FParB * py + FParC) / std::hypot(FParA, FParB);
}

double TSLine::CalcX(double y) const {
  double a = FParA;
  if (a == 0) {
    if (!FSubstInf) throw EQELSLineError("cannot calculate x");
    a = 1e-100;
  }
  return (-y * FParB - FParC) / a;
}

double TSLine::CalcY(double x) const {
  double b = FParB;
  if (b == 0) {
    if (!FSubstInf) throw EQELSLineError("cannot calculate y");
    b = 1e-100;
  }
  return (-x * FParA - FParC) / b;
}

void TSLine::CalcKDForm(double& k, double& d) const {
  if (FParB == 0) throw EQELSLineError("cannot convert to k-d-form if ParB is zero");
  k = -FParA / FParB;
  d = -FParC / FParB;
}

double TSLine::Slope() const {
  if (FParB == 0) throw EQELSLineError("slope is infinite");
  return -FParA / FParB;
}

double TSLine::Intercept() const {
  if (FParB == 0) throw EQELSLineError("cannot calculate intercept (line is parallel to y axis)");
  return -FParC / FParB;
}

double TSLine::Direction() const {
  const double a = FParB != 0 ? std::atan(-FParA / FParB) : (FParA > 0 ? Pi / 2 : -Pi / 2);
  // atan covers only directions with B > 0, so B <= 0 needs half a turn more. For A > 0 and B > 0
  // the angle is negative: A = B = 1 gives -pi/4, returned as 7 pi/4.
  if (FParB <= 0) return a + Pi;
  if (FParA > 0) return a + 2 * Pi;
  // Adding 0.0 turns the -0 that A = 0 produces into +0.
  return a + 0.0;
}

bool TSLine::ClipBox(double bllx, double blly, double burx, double bury, double& x1, double& y1, double& x2,
                     double& y2) {
  struct Restore {
    bool& flag;
    bool old;
    ~Restore() { flag = old; }
  } restore{FSubstInf, FSubstInf};
  // Axis-parallel lines must not raise here: for y = 1 and a box from 0 to 2, CalcX yields 1e100
  // and -1e100, which the range tests below reject.
  FSubstInf = true;
  int kept = 0;
  double px = 0, py = 0;
  // A line through a corner meets two edges there; the corner counts once.
  const auto keep = [&](double x, double y) {
    if (kept == 0) {
      px = x, py = y, kept = 1;
    } else if (kept == 1 && !(x == px && y == py)) {
      x2 = x, y2 = y, kept = 2;
    }
  };
  for (double x : {bllx, burx}) {
    const double y = CalcY(x);
    if (blly <= y && y <= bury) keep(x, y);
  }
  for (double y : {blly, bury}) {
    const double x = CalcX(y);
    if (bllx <= x && x <= burx) keep(x, y);
  }
  if (kept == 0) return false;
  x1 = px, y1 = py;
  if (kept == 1) x2 = px, y2 = py;
  return true;
}

}  // namespace qel
