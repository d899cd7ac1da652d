// Pieces of the special functions that the double-precision paths of the
// distribution routines share (Qel_statis_ibeta.cpp, Qel_statis_gamma.cpp),
// after DiDonato and Morris (ACM TOMS 18, 1992, Algorithm 708).  T is double
// or long double.
#pragma once

#include <math.h>

#include <algorithm>
#include <cmath>
#include <limits>

// Hidden: the library's own calls go straight to them (and may inline
// them) rather than through the table of exported symbols.
#pragma GCC visibility push(hidden)

namespace qel::statis_detail {

// ln(1 + z) for z > -1.  In double from ln itself (glibc's log1p takes
// about three times as long): 1 + z = u + e exactly, u rounded, and
// ln(1 + z) = ln u + e / u, within 1.5 units in the last place.
template <class T>
T Log1p(T z) {
  if constexpr (std::numeric_limits<T>::digits > 53) {
    return std::log1p(z);
  } else {
    const T u = 1 + z;
    if (!(u < std::numeric_limits<T>::infinity())) return std::log(u);
    const T e = std::fabs(z) <= 1 ? z - (u - 1) : 1 - (u - z);
    return std::log(u) + e / u;
  }
}

// 1 / Gamma(1 + a) - 1 for -0.5 <= a <= 1.5 by its Taylor series at 0
// (coefficients from mpmath; the first term is 0.5772... a).
template <class T>
T Gam1(T a) {
  // 1/2, the t distribution's, exactly: 2 / sqrt(pi) - 1
  if (a == T(0.5)) return T(0.1283791670955125738961589031215451716881L);
  static constexpr T C[] = {0.5772156649015328606065121L,     -0.6558780715202538810770195L,
                             -0.04200263503409523552900393L,   0.1665386113822914895017008L,
                             -0.0421977345555443367482083L,    -0.009621971527876973562114922L,
                             0.00721894324666309954239501L,    -0.001165167591859065112113971L,
                             -0.00021524167411495097281573L,   0.0001280502823881161861531986L,
                             -0.00002013485478078823865568939L, -0.000001250493482142670657345359L,
                             0.00000113302723198169588237413L, -0.0000002056338416977607103450154L,
                             6.116095104481415817862499e-9L,   5.002007644469222930055665e-9L,
                             -1.181274570487020144588127e-9L,  1.04342671169110051049154e-10L,
                             7.782263439905071254049937e-12L,  -3.696805618642205708187816e-12L,
                             5.100370287454475979015481e-13L,  -2.05832605356650678322243e-14L,
                             -5.348122539423017982370017e-15L, 1.226778628238260790158894e-15L,
                             -1.181259301697458769513765e-16L, 1.186692254751600332579777e-18L,
                             1.412380655318031781555804e-18L,  -2.298745684435370206592479e-19L,
                             1.714406321927337433383963e-20L,  1.337351730493693114864781e-22L,
                             -2.054233551766672789325025e-22L, 2.73603004860799984483151e-23L};
  // 20 terms suffice for |a| <= 1/2 in double, all 32 up to 3/2 and in long
  // double (20 would leave 2e-19 there): in four chains in
  // a^4 (one Horner chain of 32 steps was a third of the incomplete beta
  // function's factor).
  const int n = std::fabs(a) <= T(0.5) && std::numeric_limits<T>::digits <= 53 ? 20 : 32;
  const T a2 = a * a, a4 = a2 * a2;
  T s0 = C[n - 4], s1 = C[n - 3], s2 = C[n - 2], s3 = C[n - 1];
  for (int k = n - 8; k >= 0; k -= 4) {
    s0 = s0 * a4 + C[k];
    s1 = s1 * a4 + C[k + 1];
    s2 = s2 * a4 + C[k + 2];
    s3 = s3 * a4 + C[k + 3];
  }
  return (s0 + a * s1 + a2 * (s2 + a * s3)) * a;
}

// ln Gamma(1 + a) for -0.5 <= a <= 1.5.
template <class T>
T Gamln1(T a) {
  if (a == T(0.5)) return T(-0.1207822376352452223455184457816472122519L);  // ln(sqrt(pi) / 2)
  return -Log1p(Gam1(a));
}

// The remainder of Stirling's series, ln Gamma(x) - ((x - 1/2) ln x - x + ln sqrt(2 pi)), x >= 8,
// with the terms that matter to 1e-19 of it at that x (eight at 8, six from
// 20 on, five from 30, four from 60, three from 200).
template <class T>
[[gnu::always_inline]] inline T Stirling(T x) {
  const T r = 1 / x, r2 = r * r;
  if (x >= 200) return r * (T(1) / 12 + r2 * (T(-1) / 360 + r2 * (T(1) / 1260)));
  if (x >= 60) return r * (T(1) / 12 + r2 * (T(-1) / 360 + r2 * (T(1) / 1260 + r2 * (T(-1) / 1680))));
  if (x >= 30)
    return r * (T(1) / 12 + r2 * (T(-1) / 360 + r2 * (T(1) / 1260 + r2 * (T(-1) / 1680 + r2 * (T(1) / 1188)))));
  if (x >= 20)
    return r * (T(1) / 12 +
                r2 * (T(-1) / 360 + r2 * (T(1) / 1260 + r2 * (T(-1) / 1680 + r2 * (T(1) / 1188 + r2 * (T(-691) / 360360))))));
  return r * (T(1) / 12 +
              r2 * (T(-1) / 360 +
                    r2 * (T(1) / 1260 +
                          r2 * (T(-1) / 1680 +
                                r2 * (T(1) / 1188 + r2 * (T(-691) / 360360 + r2 * (T(1) / 156 - r2 * T(3617) / 122400)))))));
}

// ln(Gamma(b) / Gamma(a + b)) for b >= 8.
template <class T>
T Algdiv(T a, T b) {
  const T w = Stirling(b) - Stirling(a + b);
  const T u = (a + b - T(0.5)) * Log1p(a / b), v = a * (std::log(b) - 1);
  return u > v ? (w - v) - u : (w - u) - v;
}

// ln Gamma(x) for x > 0 (the reentrant form: lgamma sets the global signgam).
inline double Lgamma(double x) {
  int sign;
  return ::lgamma_r(x, &sign);
}
inline long double Lgamma(long double x) {
  int sign;
  return ::lgammal_r(x, &sign);
}

// ln B(a, b).
template <class T>
T Betaln(T a, T b) {
  const T p = std::min(a, b), q = std::max(a, b);
  if (p >= 8) {
    const T corr = Stirling(p) + Stirling(q) - Stirling(p + q);
    return T(-0.5) * std::log(q) + T(0.918938533204672741780329736405617639861L) + corr +
           (p - T(0.5)) * std::log(p / (p + q)) + q * Log1p(-p / (p + q));
  }
  const T lgp = p < 1 ? Gamln1(p) - std::log(p) : Lgamma(p);
  if (q >= 8) return lgp + Algdiv(p, q);
  return lgp + Lgamma(q) - Lgamma(p + q);
}

// Whether Rlog1 takes its series at e.
template <class T>
bool Rlog1Series(T e) {
  return e >= T(-0.5) && e <= T(1);
}

// 1 / (2k + 3), the coefficients of Rlog1's series.
template <class T>
inline constexpr T kRlog1Coef[24] = {
    T(1) / 3,  T(1) / 5,  T(1) / 7,  T(1) / 9,  T(1) / 11, T(1) / 13, T(1) / 15, T(1) / 17,
    T(1) / 19, T(1) / 21, T(1) / 23, T(1) / 25, T(1) / 27, T(1) / 29, T(1) / 31, T(1) / 33,
    T(1) / 35, T(1) / 37, T(1) / 39, T(1) / 41, T(1) / 43, T(1) / 45, T(1) / 47, T(1) / 49};

// e - ln(1 + e) for e > -1 without cancellation; Lnq is ln(1 + e) computed
// from the data where the series does not serve.
template <class T>
T Rlog1(T e, T Lnq) {
  if (!Rlog1Series(e)) return e - Lnq;
  const T t = e / (2 + e), w = t * t;  // w <= 1/9
  // e - 2 atanh(t) = t e - 2 t (w/3 + w^2/5 + ...), with as many terms as
  // w^n needs to fall below the precision (1/9: 18 in double, 23 in long double)
  constexpr bool Long = std::numeric_limits<T>::digits > 53;
  const int n = w < T(1e-3) ? (Long ? 7 : 6) : w < T(0.01) ? (Long ? 11 : 9) : w < T(0.04) ? (Long ? 16 : 13) : (Long ? 23 : 18);
  // even and odd terms apart, two chains of half the length
  const T w2 = w * w;
  T s0 = 0, s1 = 0;
  int k = n - 1;
  if (k % 2 == 0) s0 = kRlog1Coef<T>[k--];
  for (; k > 0; k -= 2) {
    s1 = s1 * w2 + kRlog1Coef<T>[k];
    s0 = s0 * w2 + kRlog1Coef<T>[k - 1];
  }
  const T s = s0 + w * s1;
  return t * e - 2 * t * w * s;
}

// Q(a, x) / (x^a e^-x / Gamma(a)) by Legendre's continued fraction
// 1 / (b_0 + a_1 / (b_1 + a_2 / (b_2 + ...))), b_i = x + 2i + 1 - a,
// a_i = i (a - i), for x > a or x >= 1.1: by the three-term recurrences of
// its convergents A_n / B_n, without a division a step (a power of two
// keeps them in range); the step from one convergent to the next is the
// product of the a_i over A_n B_(n-1), free of cancellation.
inline double GammaFraction(double a, double x) {
  const double b0 = x + 1 - a;
  double Am = 0, Bm = 1, A = 1, B = b0, prod = 1;  // n = 0 and n = 1
  for (int i = 1; i < 5000; ++i) {
    const double ai = i * (a - i), bi = b0 + 2 * i;
    const double An = bi * A + ai * Am, Bn = bi * B + ai * Bm;
    Am = A;
    Bm = B;
    A = An;
    B = Bn;
    prod *= ai;
    if (std::fabs(prod) <= 1e-17 * std::fabs(A * Bm)) break;
    if (std::fabs(B) > 0x1p500) {
      A *= 0x1p-500;
      B *= 0x1p-500;
      Am *= 0x1p-500;
      Bm *= 0x1p-500;
      prod *= 0x1p-1000;
    }
  }
  return A / B;
}

}  // namespace qel::statis_detail

#pragma GCC visibility pop
