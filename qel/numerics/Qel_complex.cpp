/*
 * Carries out complex arithmetic, comparison and polar conversion on records taken by const
 * reference and returned as new values, so a result may overwrite its own operand. Only division
 * watches its intermediate steps and throws. The two tolerant comparisons read the shared
 * threshold CpxNearZero, which InitComplex sets back to its starting value.
 */
#include "qel/numerics/Qel_complex.h"

#include <cmath>

#include "qel/numerics/detail/Complex.h"

namespace qel {

Extended CpxNearZero = 1e-15L;

namespace detail {
void InitComplex() { CpxNearZero = 1e-15L; }
}  // namespace detail

TComplex Cpx(Extended re, Extended im) { return {re, im}; }

Extended CpxAbs(const TComplex& z) { return std::sqrt(z.re * z.re + z.im * z.im); }

Extended CpxAbsSqr(const TComplex& z) { return z.re * z.re + z.im * z.im; }

TComplex CpxAdd(const TComplex& a, const TComplex& b) { return {a.re + b.re, a.im + b.im}; }

TComplex CpxSub(const TComplex& a, const TComplex& b) { return {a.re - b.re, a.im - b.im}; }

TComplex CpxMult(const TComplex& a, const TComplex& b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + b.re * a.im};
}

namespace {

// Floating point never traps here, so the faults that the division must report
// are recognised from each operation's operands and result: an infinite result
// of finite operands is an overflow, a NaN result of operands without NaN an
// invalid operation.
class TFaultWatch {
 public:
  Extended Mul(Extended x, Extended y) { return Check(x * y, x, y); }
  Extended Add(Extended x, Extended y) { return Check(x + y, x, y); }
  Extended Sub(Extended x, Extended y) { return Check(x - y, x, y); }
  Extended Div(Extended x, Extended y) { return Check(x / y, x, y); }
  bool Fault() const { return FFault; }

 private:
  Extended Check(Extended r, Extended x, Extended y) {
    if (std::isnan(r)) {
      // A NaN that came in with an operand is passed on without counting as a fault.
      if (!std::isnan(x) && !std::isnan(y)) FFault = true;
    } else if (std::isinf(r) && std::isfinite(x) && std::isfinite(y)) {
      FFault = true;
    }
    return r;
  }
  // Sticky: once set it stays set, so one query covers a whole chain of operations.
  bool FFault = false;
};

}  // namespace

TComplex CpxDiv(const TComplex& a, const TComplex& b) {
  TFaultWatch w;
  const Extended d = w.Add(w.Mul(b.re, b.re), w.Mul(b.im, b.im));
  // Tested before d divides anything. A NaN in b passes both tests and ends up in the result.
  if (d == 0 || w.Fault()) throw EQELComplexError("CpxDiv: division by zero");
  // (1 + 2i) / (3 + 4i) has d = 25, re = 11 / 25 = 0.44 and im = 2 / 25 = 0.08.
  const Extended re = w.Div(w.Add(w.Mul(a.re, b.re), w.Mul(a.im, b.im)), d);
  const Extended im = w.Div(w.Sub(w.Mul(a.im, b.re), w.Mul(a.re, b.im)), d);
  if (w.Fault()) throw EQELComplexError("CpxDiv: division by zero");
  return {re, im};
}

TComplex CpxConj(const TComplex& z) { return {z.re, -z.im}; }

TComplex CpxNeg(const TComplex& z) { return {-z.re, -z.im}; }

bool CpxIsEqual(const TComplex& a, const TComplex& b) { return a.re == b.re && a.im == b.im; }

bool CpxIsNearEqual(const TComplex& a, const TComplex& b) {
  // Equal infinities fail here, because their difference is NaN.
  return std::fabs(a.re - b.re) < CpxNearZero && std::fabs(a.im - b.im) < CpxNearZero;
}

bool CpxIsZero(const TComplex& z) {
  TComplex c = z;
  if (std::fabs(c.re) < CpxNearZero) c.re = 0;
  if (std::fabs(c.im) < CpxNearZero) c.im = 0;
  return c.re == 0 && c.im == 0;
}

// atan2 takes both signs, so -1 + 0i gives r = 1 and phi = pi.
TComplexPolar ConvertRectToPolar(const TComplex& z) { return {CpxAbs(z), std::atan2(z.im, z.re)}; }

TComplex ConvertPolarToRect(const TComplexPolar& p) { return {std::cos(p.phi) * p.r, std::sin(p.phi) * p.r}; }

}  // namespace qel
