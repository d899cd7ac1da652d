// The regularised incomplete beta function I_x(a, b) in double precision by
// the method of DiDonato and Morris, "Significant digit computation of the
// incomplete beta function ratios", ACM TOMS 18 (1992) 360-373 (Algorithm
// 708): each region of (a, b, x) gets the expansion that converges there
// and yields the smaller of I and 1 - I directly, so neither is found by
// cancellation.  The power series (BPSER, and APSER and FPSER for a or b
// below 1e-15), the recurrence in a (BUP), the continued fraction of
// DiDonato and Morris (BFRAC) and the expansion for large a in incomplete
// gamma functions (BGRAT) are written here from the paper's formulas.
// Where the paper uses Temme's expansion for a, b > 100 near the mean the
// continued fraction serves instead (it needs a few hundred terms there at
// a = b = 10^6 and about 2 10^5 at 10^12).  Our additions: each term of the
// logarithm of the factor x^a (1 - x)^b / B(a, b) that exceeds 80 in size
// is formed again in long double, and the factor is carried as F e^Z with
// the part of Z that a double cannot hold, so that results far in the tails
// (down to 1e-300) keep their digits; lambda = a - (a + b) x comes from the
// exact one of x and 1 - x in long double.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

#include <boost/math/special_functions/digamma.hpp>

#include "qel/analysis/detail/StatisDist.h"
#include "qel/analysis/detail/StatisSpecial.h"

namespace qel::statis_detail {

namespace {

using LD = long double;

constexpr double Eps = 1e-15;  // the tolerance of the paper's region choices
constexpr double SeriesTol = 1e-17;
// Terms of ln(x^a y^b / B(a, b)) beyond this size are summed in long double.
constexpr double LongExponent = 80;
// A result below e^Underflow is 0 in double, whatever its last digits: where
// the factor's exponent in double (good to far better than 1) plus the most
// the series or fraction can add to it (Reach) lies below, the factor is not
// formed again in long double and the expansion is not summed.
constexpr double Underflow = -760;

// x^a y^b / B(a, b) as F e^(Z + Zlo): Z carries what may underflow, Zlo
// the part of a long double exponent that Z cannot hold (an exponent of
// -700 rounded to double would cost 6e-14 of the result).
struct TPow {
  double F, Z, Zlo = 0;
  double Value() const { return Times(1); }
  // Value() times S > 0.
  double Times(double S) const {
    if (Z >= -700) return F * S * std::exp(Z) * (1 + Zlo);
    const double l = std::log(F * S), s = Z + l;
    // Z + l exactly: s plus the rounding error (|Z| >= |l| here)
    return std::exp(s) * (1 + Zlo + ((Z - s) + l));
  }
};

// The arguments: a, b and x, y = 1 - x.  Either the smaller of x and y is
// exact (the argument, or 1 - x for x >= 1/2) and the other comes from it,
// or (Ratio) both come from x = U / (U + V), y = V / (U + V), each rounded
// (the t and F distributions); U and V are the caller's, read only where
// long double is needed.  ln x and ln y are formed when first asked for
// (near the mean, where the continued fraction serves, they are not).
struct TArgs {
  double a, b, x, y;
  // which of x and y is exact: the one, or with Ratio the smaller
  enum TExact : unsigned char { kX, kY, kSmaller } Exact;
  const LD* Ratio = nullptr;  // U and V, or V and U where Flip
  bool Flip = false;
  // lambda = a - (a + b) x from the exact data, rounded, once known (NaN before)
  double Lambda = std::numeric_limits<double>::quiet_NaN();
  mutable double LnxMemo = std::numeric_limits<double>::quiet_NaN(), LnyMemo = LnxMemo;
  // ln x from x where it is exact, else ln(1 - y) from y
  double Lnx() const {
    if (std::isnan(LnxMemo)) LnxMemo = Exact == kX || (Exact == kSmaller && x <= 0.5) ? std::log(x) : Log1p(-y);
    return LnxMemo;
  }
  double Lny() const {
    if (std::isnan(LnyMemo)) LnyMemo = Exact == kY || (Exact == kSmaller && y <= 0.5) ? std::log(y) : Log1p(-x);
    return LnyMemo;
  }
  LD U() const { return Ratio[Flip ? 1 : 0]; }
  LD V() const { return Ratio[Flip ? 0 : 1]; }
  TArgs Swapped() const {
    return {b, a, y, x, Exact == kX ? kY : Exact == kY ? kX : kSmaller, Ratio, !Flip, -Lambda, LnyMemo, LnxMemo};
  }
  TArgs WithShapes(double A, double B) const { return {A, B, x, y, Exact, Ratio, Flip, std::numeric_limits<double>::quiet_NaN(), LnxMemo, LnyMemo}; }
};

// ln x and ln y in long double, from the exact data.
LD LnxL(const TArgs& p) {
  if (p.Ratio) return -std::log1p(p.V() / p.U());
  return p.x <= p.y ? std::log(static_cast<LD>(p.x)) : std::log1p(-static_cast<LD>(p.y));
}
LD LnyL(const TArgs& p) {
  if (p.Ratio) return -std::log1p(p.U() / p.V());
  return p.y <= p.x ? std::log(static_cast<LD>(p.y)) : std::log1p(-static_cast<LD>(p.x));
}

// lambda = a - (a + b) x in long double, from the exact data.
LD LambdaL(const TArgs& p, LD a, LD b) {
  if (p.Ratio) return (a * p.V() - b * p.U()) / (p.U() + p.V());
  return p.x <= p.y ? a - (a + b) * static_cast<LD>(p.x) : (a + b) * static_cast<LD>(p.y) - b;
}

TPow Split(LD Z, double F) {
  const double z = static_cast<double>(Z);
  return {F, z, static_cast<double>(Z - z)};
}

// One of the two terms of ln(x^a y^b / B(a, b)) near the mean: a rlog1(e)
// with e = -lambda / a (XSide, 1 + e = x (a + b) / a), or b rlog1(e) with
// e = lambda / b (1 + e = y (a + b) / b), lambda = a - (a + b) x; ln(1 + e)
// from the product where its factor is exact, from ln x or ln y otherwise.
template <class T>
T NearMeanTerm(double a, double b, const TArgs& p, T lambda, bool XSide) {
  const T s = XSide ? a : b, o = XSide ? b : a;
  const T e = XSide ? -lambda / s : lambda / s;
  if (Rlog1Series(e)) return s * Rlog1(e, T(0));
  const double v = XSide ? p.x : p.y, w = XSide ? p.y : p.x;
  T ln1pe;
  if (!p.Ratio && v <= w) {
    ln1pe = std::log(T(v) * (T(a) + T(b)) / s);
  } else {
    T lnv;
    if constexpr (std::is_same_v<T, double>)
      lnv = XSide ? p.Lnx() : p.Lny();
    else
      lnv = XSide ? LnxL(p) : LnyL(p);
    ln1pe = lnv + Log1p(o / s);
  }
  return s * Rlog1(e, ln1pe);
}

// x^a y^b / B(a, b), or with WithY false x^a / B(a, b).  The logarithm's
// terms are formed in double; a term beyond LongExponent in size is formed
// again in long double, whose error then stays far below the double's,
// unless the result, at most e^Reach times the factor, underflows.
TPow Prefix(double a, double b, const TArgs& p, bool WithY, double Reach) {
  const double a0 = std::min(a, b), b0 = std::max(a, b);
  if (a0 >= 8 && WithY) {
    // Around the mean a / (a + b): x^a y^b / B(a, b) =
    //   sqrt(ab / (2 pi (a + b))) e^(-(a rlog1(-lambda/a) + b rlog1(lambda/b))) e^-corr.
    const double f = 0.398942280401432677939946059934381868 * std::sqrt(a) * std::sqrt(b / (a + b));
    const double corr = Stirling(a) + Stirling(b) - Stirling(a + b);
    // each term in long double again where it is large (a half of
    // LongExponent each: their errors add up)
    const double lambda = a == p.a && b == p.b && !std::isnan(p.Lambda) ? p.Lambda : static_cast<double>(LambdaL(p, a, b));
    const double ta = NearMeanTerm<double>(a, b, p, lambda, true);
    const double tb = NearMeanTerm<double>(a, b, p, lambda, false);
    const double z = ta + tb;
    constexpr double longTerm = LongExponent / 2;
    if ((ta <= longTerm && tb <= longTerm) || -z + Reach < Underflow) return {f, -z - corr};
    const LD lambdaL = LambdaL(p, a, b);
    const LD zl = (ta > longTerm ? NearMeanTerm<LD>(a, b, p, lambdaL, true) : ta) +
                  (tb > longTerm ? NearMeanTerm<LD>(a, b, p, lambdaL, false) : tb);
    return Split(-zl - corr, f);
  }
  // f e^(a ln x + b ln y - rest)
  double f = 1, rest = 0;
  bool longRest = false;
  if (a0 >= 8) {
    rest = Betaln(a, b);
    longRest = std::fabs(rest) > LongExponent;
  } else if (a0 >= 1) {
    rest = Betaln(a, b);
  } else if (b0 >= 8) {
    f = a0;
    rest = Gamln1(a0) + Algdiv(a0, b0);
  } else if (b0 > 1) {
    // Gamma(a0 + b0) / Gamma(b0) brought down to b0 in (1, 2].
    double c = 1, bb = b0;
    for (int n = static_cast<int>(b0 - 1); n >= 1; --n) {
      bb -= 1;
      c *= bb / (a0 + bb);
    }
    rest = Gamln1(a0) + std::log(c);
    bb -= 1;
    const double apb = a0 + bb;
    const double t = apb > 1 ? (1 + Gam1(apb - 1)) / apb : 1 + Gam1(apb);
    f = a0 * (1 + Gam1(bb)) / t;
  } else {
    const double apb = a + b;
    const double t = apb > 1 ? (1 + Gam1(apb - 1)) / apb : 1 + Gam1(apb);
    f = a0 * (1 + Gam1(a)) * (1 + Gam1(b)) / t / (1 + a0 / b0);
  }
  const double za = a * p.Lnx(), zb = WithY ? b * p.Lny() : 0;
  const bool longA = std::fabs(za) > LongExponent, longB = std::fabs(zb) > LongExponent;
  if ((!longA && !longB && !longRest) || za + zb - rest + Reach < Underflow) return {f, za + zb - rest};
  const LD zl = (longA ? a * LnxL(p) : za) + (longB ? b * LnyL(p) : zb) - (longRest ? Betaln<LD>(a, b) : rest);
  return Split(zl, f);
}

// ---- the expansions --------------------------------------------------------------------

// An upper bound of ln x, x > 0, from its exponent alone (the reaches below need
// no more, and a logarithm would cost more than the bound saves).
double LnUpper(double x) { return (static_cast<double>(std::ilogb(x)) + 1) * 0.6931471805599453; }

// The most the bracket of Bpser adds to the exponent of its factor: it is at
// most (1 - x)^-(b + 1) / a, |(1 - b)_j| <= (b + 1)_j.
double BpserReach(double a, double b, const TArgs& p) { return LnUpper(1 / a) - (b + 1) * p.Lny(); }

// I_x(a, b) by the power series x^a / (a B(a, b)) [1 + a sum_j (1-b)..(j-b)/j! x^j/(a+j)].
// Two terms a step with one division: the loop runs as long as x^n / n
// matters, up to a hundred steps near x = 0.7.
// Pre, where given, is the factor x^a / B(a, b), formed with a reach at least BpserReach.
double Bpser(double a, double b, const TArgs& p, const TPow* Pre = nullptr) {
  static const auto Inv = [] {
    std::array<double, 257> t{};
    for (int n = 1; n <= 256; ++n) t[n] = 1.0 / n;
    return t;
  }();
  const double reach = BpserReach(a, b, p);
  const TPow pre = Pre ? *Pre : Prefix(a, b, p, false, reach);
  if (pre.Z + reach < Underflow) return 0;
  const double x = p.x, tol = SeriesTol / a;
  double sum = 0, c = 1, w;
  int n = 0;
  do {
    // one product a step on the chain through c
    const double k1 = (1 - b * (n + 1 <= 256 ? Inv[n + 1] : 1.0 / (n + 1))) * x;
    const double k2 = (1 - b * (n + 2 <= 256 ? Inv[n + 2] : 1.0 / (n + 2))) * x;
    const double c1 = c * k1, c2 = c * (k1 * k2);
    const double d1 = a + (n + 1), d2 = a + (n + 2);
    // c1 / d1 + c2 / d2
    w = (c1 * d2 + c2 * d1) / (d1 * d2);
    sum += w;
    c = c2;
    n += 2;
  } while (n < 10000000 && std::fabs(w) > tol);
  return pre.Times((1 + a * sum) / a);
}

// I_x(a, b) - I_x(a + n, b) = x^a y^b / (a B(a, b)) sum_{i<n} prod_{k<i} x (a+b+k) / (a+k+1).
// Where b is huge the terms grow beyond the range of doubles (and the
// factor in front underflows): then they are summed as logarithms.
// The most the sum of Bup adds to the exponent of its factor: n terms, none
// beyond the n-th power of the largest ratio.
double BupReach(double a, double b, const TArgs& p, int n) {
  return LnUpper(n / a) + (n - 1) * std::max(0.0, LnUpper(p.x * (a + b + n) / (a + 1)));
}

// Pre, where given, is the factor x^a y^b / B(a, b), formed with a reach at least BupReach.
double Bup(double a, double b, const TArgs& p, int n, const TPow* Pre = nullptr) {
  const double reach = BupReach(a, b, p, n);
  TPow pre = Pre ? *Pre : Prefix(a, b, p, true, reach);
  if (pre.Z + reach < Underflow) return 0;
  double d = 1, sum = 1;
  if (p.x * (a + b) / (a + 1) < 1e10) {
    // the ratios of the terms two by two (a pair of divisions in one
    // instruction), then their running product
    using V2 = double __attribute__((vector_size(16)));
    const V2 x2 = {p.x, p.x}, c2 = {a + b - 1, a + b - 1}, a2 = {a, a};
    for (int i = 1; i < n; i += 2) {
      const V2 k = {static_cast<double>(i), static_cast<double>(i + 1)};
      const V2 r = x2 * (c2 + k) / (a2 + k);
      d *= r[0];
      sum += d;
      if (d <= SeriesTol * sum || i + 1 >= n) break;
      d *= r[1];
      sum += d;
      if (d <= SeriesTol * sum) break;
    }
    return pre.Times(sum / a);
  }
  double l[64], top = 0;
  l[0] = 0;
  n = std::min(n, 64);
  for (int i = 1; i < n; ++i) top = l[i] = l[i - 1] + std::log(p.x * (a + b + i - 1) / (a + i));
  sum = 0;
  for (int i = 0; i < n; ++i) sum += std::exp(l[i] - top);
  pre.Z += top;
  return pre.Times(sum / a);
}

// I_x(a, b) by the continued fraction of DiDonato and Morris in
// lambda = a - (a + b) x >= 0.
double Bfrac(double a, double b, const TArgs& p, double lambda) {
  // the fraction is below 1: nothing to add where the factor underflows
  const TPow pre = Prefix(a, b, p, true, 10);
  if (pre.Z + 10 < Underflow) return 0;
  const double x = p.x, y = p.y;
  const double c = 1 + lambda, c0 = b / a, c1 = 1 + 1 / a, yp1 = y + 1;
  double pp = 1, s = a + 1, an = 0, bn = 1, anp1 = 1, bnp1 = c / c1, r = c1 / c;
  const double ia = 1 / a;
  // about sqrt(min(a, b)) / 5 terms near the mean: 2 10^5 at 10^12; three
  // divisions a term, independent of one another
  for (int n = 1; n <= 300000; ++n) {
    const double t = n * ia, w = n * (b - n) * x, is = 1 / s;
    double e = a * is;
    const double alpha = pp * (pp + c0) * e * e * (w * x);
    e = (1 + t) / (c1 + t + t);
    const double beta = n + w * is + e * (c + n * yp1);
    pp = 1 + t;
    s += 2;
    double u = alpha * an + beta * anp1;
    an = anp1;
    anp1 = u;
    u = alpha * bn + beta * bnp1;
    bn = bnp1;
    bnp1 = u;
    // r by a division of its own (the test below wants its correct
    // rounding) off the chain of the recurrence, which powers of two keep in
    // range without rounding
    const double r0 = r;
    r = anp1 / bnp1;
    if (std::fabs(r - r0) <= 1e-16 * r) break;
    if (const double m = std::fabs(bnp1); !(m <= 0x1p500 && m >= 0x1p-500)) {
      const double f = m > 1 ? 0x1p-500 : 0x1p500;
      an *= f;
      bn *= f;
      anp1 *= f;
      bnp1 *= f;
    }
  }
  return pre.Times(r);
}

// Q(a, x) / R of the incomplete gamma function for 0 < a <= 1, x > 0, with
// R = e^-x x^a / Gamma(a) (which may underflow where x is large).
double Grat1(double a, double x) {
  if (a == 0.5) {
    // Q(1/2, x) = erfc(sqrt x): Q / R = sqrt(pi) e^x erfc(s) / s with s = sqrt x
    // and e^x as e^(s^2), s^2 split exactly; far out the asymptotic series
    // 1/x (1 - 1/(2x) + 3/(2x)^2 - 15/(2x)^3 + ...).
    if (x > 100) {
      const double r = 0.5 / x;
      double sum = 1, t = 1;
      for (int k = 1; k <= 14; ++k) {
        t *= -(2 * k - 1) * r;
        sum += t;
      }
      return sum / x;
    }
    const double sx = std::sqrt(x), h = sx * sx, l = std::fma(sx, sx, -h);
    return 1.772453850905516027298167483341145183 * std::erfc(sx) * std::exp(h) * (1 + l) / sx;
  }
  if (x < 1.1) {
    // P = x^a (1 + gam1(a)) (1 - j), j = a x / (a+1) - a x^2 / (2 (a+2)) + ...
    double an = 3, c = x, sum = x / (a + 3), t;
    const double tol = 0.1 * SeriesTol / (a + 1);
    // x^n / n! falls below tol in some 40 terms; the count only guards
    do {
      an += 1;
      c = -c * (x / an);
      t = c / (a + an);
      sum += t;
    } while (std::fabs(t) > tol && an < 400);
    const double j = a * x * ((sum / 6 - 0.5 / (a + 2)) * x + 1 / (a + 1));
    const double z = a * std::log(x), h = Gam1(a), g = 1 + h;
    double Q;
    if ((x >= 0.25 && a < x / 2.59) || z > -0.13394) {
      const double l = std::expm1(z), w = 1 + l;
      Q = std::max((w * j - l) * g - h, 0.0);
    } else {
      Q = 1 - std::exp(z) * g * (1 - j);
    }
    // R = e^-x x^a a (1 + gam1(a))
    return Q / (std::exp(z - x) * a * g);
  }
  return GammaFraction(a, x);
}

// d_n, the coefficient of (sinh s / s)^(b-1) in s^2n, from d_1..d_(n-1),
// with c_i = 1 / (2i + 1)!.
constexpr double BgratCoefficient(double b, int n, double (&c)[30], const double (&d)[30]) {
  c[n - 1] = (n == 1 ? 1.0 : c[n - 2]) / ((2 * n) * (2 * n + 1));
  double s = 0, coef = b - n;
  for (int i = 1; i <= n - 1; ++i) {
    s += coef * c[i - 1] * d[n - 1 - i];
    coef += b;
  }
  return (b - 1) * c[n - 1] + s / n;
}
// Those of b = 1/2 (the t distribution's), once for all.
constexpr auto kBgratHalf = [] {
  struct {
    double c[30] = {}, d[30] = {};
  } r;
  for (int n = 1; n <= 30; ++n) r.d[n - 1] = BgratCoefficient(0.5, n, r.c, r.d);
  return r;
}();

// W + I_x(a, b) for a >= 15 and b <= 1 by the expansion in incomplete gamma
// functions: I_x(a, b) = x^T (-ln x)^b / B(a, b) sum_n d_n j_n with
// T = a + (b - 1)/2, d_n the coefficients of (sinh s / s)^(b-1) in s^2n and
// j_n = Gamma(b + 2n, u) / ((2T)^2n u^b e^-u), u = -T ln x.  False when
// the expansion does not apply.
bool Bgrat(double a, double b, const TArgs& p, double& W) {
  const double bm1 = b - 1, nu = a + 0.5 * bm1, lnx = p.Lnx(), z = -nu * lnx;
  if (!(b * z > 0)) return false;
  // pre = u^b e^-u / Gamma(b) * Gamma(a + b) / (Gamma(a) T^b) = (-ln x)^b x^T / B(a, b)
  // ln(b / Gamma(1 + b)) = -ln Gamma(b): -ln sqrt(pi) at the t distribution's 1/2
  const double lg = (b == 0.5 ? -0.57236494292470008707 : std::log(b) + Log1p(Gam1(b))) - Algdiv(b, a);
  const double small = b * std::log(-lnx) + lg;
  // A contribution below the range of doubles changes nothing (the sum is
  // below 1).
  if (small - z < Underflow) return true;
  const TPow pre = z <= LongExponent ? TPow{1, small - z} : Split(small + (a + 0.5L * bm1) * LnxL(p), 1);
  if (pre.Z < -745) return true;
  const double v = 0.25 / (nu * nu), t2 = 0.25 * lnx * lnx, l = W / pre.Value();
  double j = Grat1(b, z), sum = j, t = 1;
  double c[30], d[30];
  const bool half = b == 0.5;
  int n2 = 0;
  for (int n = 1; n <= 30; ++n) {
    const double bp2n = b + n2;
    j = (bp2n * (bp2n + 1) * j + (z + bp2n + 1) * t) * v;
    n2 += 2;
    t *= t2;
    if (!half) d[n - 1] = BgratCoefficient(b, n, c, d);
    const double dj = (half ? kBgratHalf.d[n - 1] : d[n - 1]) * j;
    sum += dj;
    if (sum <= 0) return false;
    if (std::fabs(dj) <= SeriesTol * (sum + l)) break;
  }
  W += pre.Times(sum);
  return true;
}

// 1 - I_x(a, b) = I_y(b, a) for a <= 1e-15 min(1, b), b x <= 1, x <= 1/2.
double Apser(double a, double b, double x) {
  constexpr double g = 0.577215664901532860606512090082;
  const double bx = b * x;
  double t = x - bx, c;
  if (b * Eps <= 0.02)
    c = std::log(x) + boost::math::digamma(b, Pol()) + g + t;
  else
    c = std::log(bx) + g + t;
  const double tol = 5 * SeriesTol * std::fabs(c);
  double s = 0, aj;
  int j = 1;
  do {
    ++j;
    t *= x - bx / j;
    aj = t / j;
    s += aj;
  } while (std::fabs(aj) > tol && j < 100000);
  return -a * (c + s);
}

// I_x(a, b) for b < 1e-15 min(1, a), x <= 1/2.
double Fpser(double a, double b, double x, double lnx) {
  double r = 1;
  if (a > 1e-3 * Eps) {
    r = 0;
    const double t = a * lnx;
    if (t < -708) return 0;
    r = std::exp(t);
  }
  r *= b / a;
  const double tol = SeriesTol / a;
  double an = a + 1, t = x, s = t / an, c;
  // x <= 1/2: x^n underflows before n = 1100 whatever the tolerance
  int n = 0;
  do {
    an += 1;
    t *= x;
    c = t / an;
    s += c;
  } while (std::fabs(c) > tol && ++n < 1200);
  return r * (1 + a * s);
}

}  // namespace

namespace {

// I_x(a, b) and 1 - I_x(a, b) for p.
TBetaPair BetaRatios(TArgs p) {
  const double a = p.a, b = p.b, x = p.x;
  // x and y in long double from the exact data
  auto xl = [&p] { return p.Ratio ? p.U() / (p.U() + p.V()) : static_cast<LD>(p.x); };
  auto yl = [&p] { return p.Ratio ? p.V() / (p.U() + p.V()) : 1 - static_cast<LD>(p.x); };
  // One shape beyond 1e30 times the other, which is at most 1e5: b X of
  // X ~ Beta(a, b) is Gamma(a) to 1e-20, I_x(a, b) = P(a, b x) (the series
  // below lose 1.4e-13 at a = 3, b = 1e100; beyond 1e5 the product b x,
  // rounded in long double, would cost the far tails their digits, and the
  // integral below takes them).
  // (each tail by a call of its own: which of P and Q is the smaller one
  // depends on more than x against a where a is small)
  if (a <= 1e5 && b >= 1e30 * std::max(a, 1.0)) {
    const LD bx = b * xl();
    return {static_cast<double>(GammaPQ(a, bx, false)), static_cast<double>(GammaPQ(a, bx, true))};
  }
  if (b <= 1e5 && a >= 1e30 * std::max(b, 1.0)) {
    const LD ay = a * yl();
    return {static_cast<double>(GammaPQ(b, ay, true)), static_cast<double>(GammaPQ(b, ay, false))};
  }
  if (std::min(a, b) >= kLargeShape) {
    // N = x b + x a - a, far smaller than a near the mean: the products made
    // exact by fma, and summed without rounding (Knuth's two-sum) in the
    // order in which x b and a cancel.
    const double pa = x * a, pb = x * b;
    auto twoSum = [](double u, double v, double& err) {
      const double s = u + v, w = s - u;
      err = (u - (s - w)) + (v - w);
      return s;
    };
    double e1, e2;
    const double s1 = twoSum(pb, -a, e1), s2 = twoSum(s1, pa, e2);
    const LD N = p.Ratio ? -LambdaL(p, a, b)
                         : static_cast<LD>(s2) + ((static_cast<LD>(e2) + e1) +
                                                  (static_cast<LD>(std::fma(x, a, -pa)) + std::fma(x, b, -pb)));
    // the smaller tail directly
    const double t = static_cast<double>(BetaTailLarge(a, b, N, xl(), yl(), N > 0));
    return N > 0 ? TBetaPair{1 - t, t} : TBetaPair{t, 1 - t};
  }
  // I_x(a, b) = W, 1 - I_x(a, b) = W1; the expansions below work on
  // (a0, b0, x0, y0), which is (a, b, x, y) or, with Swapped, (b, a, y, x).
  if (std::max(a, b) < 1e-3 * Eps) return {b / (a + b), a / (a + b)};
  bool swapped = false;
  auto swap = [&] {
    swapped = !swapped;
    p = p.Swapped();
  };
  double w = 0, w1 = 0;
  auto fromW = [&] { w1 = 1 - w; };
  auto fromW1 = [&] { w = 1 - w1; };
  auto result = [&] { return swapped ? TBetaPair{w1, w} : TBetaPair{w, w1}; };
  // The complement by the power series of the other side.
  auto bpserW1 = [&] {
    const TArgs q = p.Swapped();
    w1 = Bpser(q.a, q.b, q);
    fromW1();
  };
  // W1 = I_y0(b0, a0) by Bup from b0 to b0 + n, then Bgrat.
  auto bgratW1 = [&](int n) {
    TArgs q = p.Swapped();
    w1 = n > 0 ? Bup(q.a, q.b, q, n) : 0;
    q.a += n;
    if (!Bgrat(q.a, q.b, q, w1)) w1 = 1 - Bfrac(p.a, p.b, p, std::max(0.0, p.a - (p.a + p.b) * p.x));
    fromW1();
  };

  if (std::min(a, b) <= 1) {
    if (x > 0.5) swap();
    const double a0 = p.a, b0 = p.b, x0 = p.x;
    if (b0 < std::min(Eps, Eps * a0)) {
      w = Fpser(a0, b0, x0, p.Lnx());
      fromW();
      return result();
    }
    if (a0 < std::min(Eps, Eps * b0) && b0 * x0 <= 1) {
      w1 = Apser(a0, b0, x0);
      fromW1();
      return result();
    }
    if (std::max(a0, b0) <= 1) {
      if (a0 >= std::min(0.2, b0) || a0 * p.Lnx() <= -0.10536051565782630) {  // x0^a0 <= 0.9
        w = Bpser(a0, b0, p);
        fromW();
      } else if (x0 >= 0.3) {
        bpserW1();
      } else {
        bgratW1(20);
      }
      return result();
    }
    if (b0 <= 1) {
      w = Bpser(a0, b0, p);
      fromW();
    } else if (x0 >= 0.29) {
      bpserW1();
    } else if (x0 < 0.1 && a0 * (p.Lnx() + std::log(b0)) <= -0.35667494393873238) {  // (x0 b0)^a0 <= 0.7
      w = Bpser(a0, b0, p);
      fromW();
    } else {
      bgratW1(b0 > 15 ? 0 : 20);
    }
    return result();
  }

  // a, b > 1: lambda = a0 - (a0 + b0) x0 >= 0 puts x0 below the mean.
  // from the exact one of x and y (the smaller)
  double lambda = static_cast<double>(LambdaL(p, a, b));
  p.Lambda = lambda;
  if (lambda < 0) {
    swap();
    lambda = -lambda;
  }
  double a0 = p.a, b0 = p.b;
  const double x0 = p.x;
  if (b0 < 40) {
    if (b0 * x0 <= 0.7) {
      w = Bpser(a0, b0, p);
      fromW();
      return result();
    }
    // I_x0(a0, b0) = Bup(b0 - n ...) + I_x0(a0, b0 - n), b0 - n in (0, 1].
    int n = static_cast<int>(b0);
    double bb = b0 - n;
    if (bb == 0) {
      --n;
      bb = 1;
    }
    // The expansions below share x0^a0 / B(a0, bb), the power series' factor,
    // and x0^a0 y0^bb / B(a0, bb), both recurrences': formed once.
    const TArgs q = p.Swapped().WithShapes(bb, a0), r = p.WithShapes(a0, bb);
    const bool series = x0 <= 0.7, up = !series && a0 <= 15;
    const double reach =
        std::max({BupReach(bb, a0, q, n), series ? BpserReach(a0, bb, r) : 0.0, up ? BupReach(a0, bb, r, 20) : 0.0});
    const TPow px = Prefix(a0, bb, r, false, reach);
    TPow pxy = px;
    if (const double zb = bb * p.Lny(); std::fabs(zb) <= LongExponent / 2 || px.Z + zb + reach < Underflow) {
      pxy.Z += zb;
    } else {
      const LD z = static_cast<LD>(px.Z) + px.Zlo + bb * LnyL(p);
      pxy = Split(z, px.F);
    }
    w = Bup(bb, a0, q, n, &pxy);
    if (series) {
      w += Bpser(a0, bb, r, &px);
    } else {
      if (up) {
        w += Bup(a0, bb, r, 20, &pxy);
        a0 += 20;
      }
      if (!Bgrat(a0, bb, r, w)) {
        w = Bfrac(p.a, p.b, p, lambda);
      }
    }
    fromW();
    return result();
  }
  w = Bfrac(a0, b0, p, lambda);
  fromW();
  // Beyond the range where the fraction converges in its allowed terms
  // (a and b above 10^13 near the mean) the value is only kept in [0, 1].
  const TBetaPair r = result();
  return {std::clamp(r.I, 0.0, 1.0), std::clamp(r.Ic, 0.0, 1.0)};
}

}  // namespace

double IncompleteBetaRatio(double a, double b, double x, bool Upper) {
  const TBetaPair r = BetaRatios({a, b, x, 1 - x, TArgs::kX});
  return Upper ? r.Ic : r.I;
}

TBetaPair IncompleteBetaRatios(double a, double b, LD U, LD V) {
  const LD uv[2] = {U, V};
  const double u = static_cast<double>(U), v = static_cast<double>(V), x = u / (u + v), y = v / (u + v);
  return BetaRatios({a, b, x, y, TArgs::kSmaller, uv});
}

TBetaPair IncompleteBetaRatiosY(double a, double b, double y) {
  return BetaRatios({a, b, 1 - y, y, TArgs::kY});
}

double BetaPrefixX(double a, double b, double x, double Scale) {
  return Prefix(a, b, {a, b, x, 1 - x, TArgs::kX}, true, std::log(Scale)).Times(Scale);
}

double BetaPrefix(double a, double b, LD U, LD V, double Scale) {
  const LD uv[2] = {U, V};
  const double u = static_cast<double>(U), v = static_cast<double>(V), x = u / (u + v), y = v / (u + v);
  return Prefix(a, b, {a, b, x, y, TArgs::kSmaller, uv},
                true, std::log(Scale))
      .Times(Scale);
}

// ---- both parameters large ----
//
// The smaller tail of I_z(a, b) as the integral of its density from z away
// from the mean; for the lower tail with t = z e^-u:
//   I_z(a, b) = z^a (1 - z)^b / (B(a, b) (1 - z)) int_0^inf e^g(u) du,
//   g(u) = (b - 1) log1pmx(c v) + K u - (b - 1) c (u - v),
// c = z / (1 - z), v = 1 - e^-u, K = (N - z) / (1 - z), N = z (a + b) - a
// (the upper tail with t = z e^u the same way, and both mirrored).
// The factor is sqrt(a b / (2 pi (a + b))) e^-(E + Omega) with
// E = -(a log1pmx(N / a) + b log1pmx(-N / b)) and Omega the difference of
// Stirling's remainders, so that no logarithm of size a is formed: every
// term is of the size of the result's own exponent and keeps long double's
// digits at any a and b (the continued fraction needs about sqrt(a) terms
// there, and the series Boost.Math uses hang beyond 1e15).  The integrand
// falls from 1 at u = 0 (g is concave with g(0) = 0, g'(0) = K < 0); the
// exp-sinh rule takes it with steps halved until two sums agree to 1e-15
// (a few hundred points, some 0.3 ms: beyond 1e8, where the continued
// fraction takes longer).

namespace {

// log(1 + z) - z without cancellation.
LD Log1pmx(LD z) {
  if (std::fabs(z) > 0.125L) return std::log1p(z) - z;
  LD s = 0, p = z * z;
  for (int k = 2; k < 60; ++k, p *= z) {
    const LD t = (k % 2 ? p : -p) / k;
    s += t;
    if (std::fabs(t) <= 1e-21L * std::fabs(s)) break;
  }
  return s;
}

// u - (1 - e^-u) without cancellation.
LD UMinusV(LD u) {
  if (u > 0.125L) return u + std::expm1(-u);
  LD s = 0, p = u * u / 2;
  for (int k = 2; k < 60; ++k) {
    s += k % 2 ? -p : p;
    if (p <= 1e-21L * s) break;
    p *= u / (k + 1);
  }
  return s;
}

// (e^u - 1) - u without cancellation.
LD WMinusU(LD u) {
  if (u > 0.125L) return std::expm1(u) - u;
  LD s = 0, p = u * u / 2;
  for (int k = 2; k < 60; ++k) {
    s += p;
    if (p <= 1e-21L * s) break;
    p *= u / (k + 1);
  }
  return s;
}

// Stirling's remainder ln Gamma(x) - ((x - 1/2) ln x - x + ln sqrt(2 pi)), x >= 10.
LD Omega(LD x) {
  const LD r = 1 / x, r2 = r * r;
  return r * (1.0L / 12 + r2 * (-1.0L / 360 + r2 * (1.0L / 1260 + r2 * (-1.0L / 1680 + r2 / 1188))));
}

}  // namespace

LD BetaTailLarge(LD a, LD b, LD N, LD z, LD zc, bool Upper) {
  // The tail away from the mean, the other one as its complement.  The
  // substitution keeps c = z / (1 - z) (or its mirror) at most 1: from z
  // down, t = z e^-u, or up, t = z e^u, on (a, b, z) where z <= 1/2, and the
  // same on (b, a, 1 - z) mirrored where z > 1/2.
  const bool lowerSmall = N <= 0, mirrored = z > 0.5L;
  const bool down = lowerSmall != mirrored;  // t = z e^-u (else z e^u)
  const LD B = mirrored ? a : b;             // the exponent of the log1p term
  const LD c = mirrored ? zc / z : z / zc;
  // g'(0): (B - 1) c - A going down, A - (B - 1) c going up, from N
  // without its cancellation.
  const LD K = mirrored ? (down ? (-N - zc) / z : (N + zc) / z) : (down ? (N - z) / zc : (z - N) / zc);
  const LD E = -(a * Log1pmx(N / a) + b * Log1pmx(-N / b));
  const LD pre = std::sqrt(a / (2 * 3.14159265358979323846264338327950288L) * (b / (a + b))) *
                 std::exp(-E - (Omega(a) + Omega(b) - Omega(a + b))) / (mirrored ? z : zc);
  LD tail = 0;
  if (pre > 0) {
    auto g = [&](LD u) -> LD {
      if (down) {
        const LD v = -std::expm1(-u);
        return (B - 1) * Log1pmx(c * v) + K * u - (B - 1) * c * UMinusV(u);
      }
      const LD w = std::expm1(u), cw = c * w;
      if (!(cw < 1)) return -std::numeric_limits<LD>::infinity();  // beyond t = 1
      return (B - 1) * Log1pmx(-cw) + K * u - (B - 1) * c * WMinusU(u);
    };
    const LD w = 1 / std::max(std::fabs(K), std::sqrt((B - 1) * c * (1 + c)));
    // exp-sinh: u = w exp(pi/2 sinh(s)); each halving of the step adds the
    // points between the last ones (odd k).
    const LD halfPi = 1.57079632679489661923132169163975144L;
    auto term = [&](LD s) {
      const LD u = w * std::exp(halfPi * std::sinh(s));
      if (!(u > 1e-300L)) return 0.0L;
      const LD gu = g(u);
      return gu > -11000 ? std::exp(gu) * u * halfPi * std::cosh(s) : 0.0L;
    };
    LD h = 0.5L, raw = 0, sum = 0, prev = -1;
    for (int level = 0; level < 10; ++level, h /= 2) {
      const int step = level == 0 ? 1 : 2;
      // The peak side first, so that the sum the far terms are weighed
      // against is there.
      for (int dir = 1; dir >= -1; dir -= 2)
        for (int k = dir > 0 ? (level == 0 ? 0 : 1) : 1; k * h <= 8; k += step) {
          const LD t = term(dir * k * h);
          raw += t;
          if (k * h > 1 && t <= 1e-21L * raw) break;
        }
      sum = raw * h;
      // The rule's error falls as exp(-c / h): two sums that agree to 1e-15
      // leave the later one far below that.
      if (std::fabs(sum - prev) <= 1e-15L * sum) break;
      prev = sum;
    }
    tail = pre * sum;
  }
  return lowerSmall != Upper ? tail : 1 - tail;
}

}  // namespace qel::statis_detail
