// Complex numbers as plain value records with free functions: construction,
// modulus, the four arithmetic operations, conjugation and negation, exact and
// tolerant comparison, and conversion between rectangular and polar form.  All
// arithmetic is carried out in extended precision (Extended).
//
// Units: angles (TComplexPolar::phi) in radians, from -pi to pi.
// Failures: CpxDiv raises EQELComplexError "CpxDiv: division by zero" for a zero
// divisor and for any overflow or invalid operation while it computes; every
// other routine raises nothing and lets inf and NaN propagate.
//
// Threads: the routines are pure functions and safe to share; CpxNearZero is
// process-wide and unlocked (change it while no other thread compares).
#pragma once

#include "qel/core/Qel_qelbase.h"

namespace qel {

struct TComplex {
  Extended re;
  Extended im;
};

struct TComplexPolar {
  Extended r;    // modulus
  Extended phi;  // argument in radians
};

inline constexpr TComplex COMPLEX_0{0, 0};
inline constexpr TComplex COMPLEX_1{1, 0};

// The tolerance of CpxIsNearEqual and CpxIsZero; 1e-15 after start-up.
extern Extended CpxNearZero;

TComplex Cpx(Extended re, Extended im);
// sqrt(re^2 + im^2) straight from the sum (no scaling against overflow).
Extended CpxAbs(const TComplex& z);
Extended CpxAbsSqr(const TComplex& z);
TComplex CpxAdd(const TComplex& a, const TComplex& b);
TComplex CpxSub(const TComplex& a, const TComplex& b);
TComplex CpxMult(const TComplex& a, const TComplex& b);
// a / b through the squared modulus of b; see Failures above.
TComplex CpxDiv(const TComplex& a, const TComplex& b);
TComplex CpxConj(const TComplex& z);
TComplex CpxNeg(const TComplex& z);
// Both parts exactly equal (a NaN part makes it false).
bool CpxIsEqual(const TComplex& a, const TComplex& b);
// Both parts differ by less than CpxNearZero (strictly).
bool CpxIsNearEqual(const TComplex& a, const TComplex& b);
// Both parts are 0 once parts below CpxNearZero in magnitude count as 0; with a
// tolerance of 0 or below this is an exact test.
bool CpxIsZero(const TComplex& z);
// r = CpxAbs(z), phi = atan2(im, re).
TComplexPolar ConvertRectToPolar(const TComplex& z);
// (r cos phi, r sin phi).
TComplex ConvertPolarToRect(const TComplexPolar& p);

}  // namespace qel
