// Normal distribution, special functions and the continuous and binomial
// distributions of Qel_statis.
#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include "qel/analysis/Qel_statis.h"
#include "qel/analysis/detail/StatisDist.h"
#include "qel/analysis/detail/StatisSpecial.h"
#include "qel/core/detail/Entry.h"
#include "qel/platform/System.h"

namespace qel {

using statis_detail::BinomRaw;
using statis_detail::Pol;
using LD = long double;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr LD kLnSqrt2Pi = 0.918938533204672741780329736405617639861L;

bool ValidDf(double df) { return std::isfinite(df) && df > 0; }
bool ValidProb(double p) { return p >= 0 && p <= 1; }  // false for NaN

// The remainder of Stirling's series, ln Gamma(x) - ((x - 1/2) ln x - x + ln sqrt(2 pi)),
// for x >= 10 (error below 2e-18 there).
LD StirlingRemainder(LD x) {
  const LD r = 1 / x, r2 = r * r;
  return r * (1.0L / 12 +
              r2 * (-1.0L / 360 +
                    r2 * (1.0L / 1260 +
                          r2 * (-1.0L / 1680 +
                                r2 * (1.0L / 1188 + r2 * (-691.0L / 360360 + r2 * (1.0L / 156 - r2 * 3617.0L / 122400)))))));
}

// x ln(x / M) + M - x without its cancellation near x = M (Loader's bd0),
// given D = x - M formed by the caller without that cancellation.
LD Bd0(LD x, LD M, LD D) {
  if (std::fabs(D) < 0.1L * (x + M)) {
    const LD v = D / (x + M);
    LD s = D * v, ej = 2 * x * v;
    for (int j = 1; j < 200; ++j) {
      ej *= v * v;
      const LD s1 = s + ej / (2 * j + 1);
      if (s1 == s) break;
      s = s1;
    }
    return s;
  }
  return x * std::log(x / M) + M - x;
}

// ln Gamma(x + 1) - ((x + 1/2) ln x - x + ln sqrt(2 pi)) for x > 0.
LD StirlingError(LD x) {
  if (x >= 10) return StirlingRemainder(x);
  return boost::math::lgamma(x + 1, Pol()) - ((x + 0.5L) * std::log(x) - x + kLnSqrt2Pi);
}

// Loader's form of the Poisson "density" at real x >= 0 with mean lambda,
// D = x - lambda formed by the caller.
LD PoisRaw(LD x, LD lambda, LD D) {
  if (x == 0) return std::exp(-lambda);
  return std::exp(-StirlingError(x) - Bd0(x, lambda, D)) /
         std::sqrt(2 * 3.14159265358979323846264338327950288L * x);
}

// x with cdf(x) = p, solved by the Illinois method on the logarithm of the
// smaller tail, in z = ln x (positive support) or z = asinh x, from the guess
// x0 and a first step Step in z (0: 1e-3 of z0, at least 1e-3).  Used where
// Boost.Math's own inversion fails or throws.
template <class Cdf, class Sf>
LD SolveQuantile(const Cdf& cdf, const Sf& sf, LD p, LD x0, bool positive, LD Step = 0) {
  const bool lower = p <= 0.5L;
  const LD target = lower ? std::log(p) : std::log1p(-p);
  auto fwd = [positive](LD z) { return positive ? std::exp(z) : std::sinh(z); };
  auto h = [&](LD z) -> LD {  // increasing in z
    const LD x = fwd(z);
    if (lower) {
      const LD c = cdf(x);
      return c > 0 ? std::log(c) - target : -1e300L;
    }
    const LD q = sf(x);
    return q > 0 ? -(std::log(q) - target) : 1e300L;
  };
  if (!(std::isfinite(x0)) || (positive && !(x0 > 0))) x0 = positive ? 1 : 0;
  const LD z0 = positive ? std::log(x0) : std::asinh(x0);
  LD step = Step > 0 ? Step : 1e-3L * std::max<LD>(1, std::fabs(z0));
  LD a = z0 - step, b = z0 + step, fa = h(a), fb = h(b);
  for (int i = 0; i < 200 && !(fa <= 0 && fb >= 0); ++i) {
    if (fa > 0) fa = h(a -= step);
    if (fb < 0) fb = h(b += step);
    step *= 2;
  }
  if (!(fa <= 0 && fb >= 0)) {
    // No bracket within long double: a quantile beyond the doubles is +-inf
    // (or 0 below them), not NaN.
    const LD big = std::numeric_limits<double>::max();
    if (h(positive ? std::log(big) : std::asinh(big)) < 0) return std::numeric_limits<LD>::infinity();
    if (positive && h(std::log(LD(std::numeric_limits<double>::denorm_min()))) > 0) return 0;
    if (!positive && h(-std::asinh(big)) > 0) return -std::numeric_limits<LD>::infinity();
    return std::numeric_limits<LD>::quiet_NaN();
  }
  // Illinois steps, but halving the bracket at every third step and where a
  // tail has underflowed (h is then a stand-in of size 1e300, along whose
  // end the secant would creep for hundreds of steps): the bracket reaches
  // its tolerance well within the count whatever h looks like.
  LD c = a;
  int side = 0;
  for (int i = 0; i < 300; ++i) {
    const bool secant = i % 3 != 2 && std::fabs(fa) < 1e100L && std::fabs(fb) < 1e100L && fb - fa > 0;
    c = secant ? (a * fb - b * fa) / (fb - fa) : (a + b) / 2;
    if (!(c > a && c < b)) c = (a + b) / 2;
    const LD fc = h(c);
    if (fc == 0 || b - a <= 1e-19L * std::max<LD>(1, std::fabs(c))) break;
    if (fc < 0) {
      a = c;
      fa = fc;
      if (side == -1) fb /= 2;
      side = -1;
    } else {
      b = c;
      fb = fc;
      if (side == 1) fa /= 2;
      side = 1;
    }
  }
  return fwd(c);
}

// Boost.Math's quantile, checked against Cdf and Sf (the distribution's
// own, or ours where Boost's inversion rests on a wrong one): when it
// throws, is not finite, or misses p by more than 1e-9 relative in the
// smaller tail, the quantile is solved anew on Cdf and Sf.
template <class Dist, class Cdf, class Sf>
QEL_PASSES_FORCED_UNWIND double CheckedQuantile(const Dist& dist, const Cdf& cdf, const Sf& sf, double p, bool positive,
                                                bool alwaysCheck) {
  LD x = std::numeric_limits<LD>::quiet_NaN();
  try {
    x = boost::math::quantile(dist, static_cast<LD>(p));
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
  bool ok = std::isfinite(x) && (!positive || x > 0);
  if (ok && (alwaysCheck || p < 1e-10 || p > 1 - 1e-10)) {
    const LD r = p <= 0.5 ? cdf(x) / p - 1 : sf(x) / (1 - static_cast<LD>(p)) - 1;
    ok = std::fabs(r) <= 1e-9L;
  }
  if (!ok) x = SolveQuantile(cdf, sf, p, x, positive);
  return static_cast<double>(x);
}
template <class Dist>
double CheckedQuantile(const Dist& dist, double p, bool positive, bool alwaysCheck) {
  return CheckedQuantile(
      dist, [&dist](LD v) { return boost::math::cdf(dist, v); },
      [&dist](LD v) { return boost::math::cdf(boost::math::complement(dist, v)); }, p, positive, alwaysCheck);
}

// P(T > t) for df > 0 finite where the double-precision path does not
// serve (statis_detail::TFast).  Where the probability of (0, |t|),
// h = I_z(1/2, df/2) / 2 with z = t^2 / (df + t^2), is below 1/4, as
// 1/2 -+ h from our own incomplete beta: Boost forms its complement there and
// keeps 1e-12 of the 0.5 (tDistriUpperTail(1e-12, 1) was 0.5, at 1e-8
// 2.3e-12 off).
LD TUpper(LD t, LD df) {
  if (t == 0) return 0.5L;
  const LD t2 = t * t;
  if (df > 2 * t2 && df < 1e19L) {
    const LD h = 0.5L * statis_detail::IncompleteBetaRatio(0.5, static_cast<double>(df / 2),
                                                           static_cast<double>(t2 / (df + t2)));
    if (h < 0.25L) return t > 0 ? 0.5L - h : 0.5L + h;  // else the tail itself, from Boost
  }
  return boost::math::cdf(boost::math::students_t_distribution<LD, Pol>(df), -t);
}

// Both degrees of freedom so large that Boost.Math's incomplete beta loses
// digits: it forms the factor z^a (1 - z)^b from an exponent of the size of
// the shapes, whose last bit in long double cost 2.9e-14 of the result at
// df 1e6, 1e-13 at 3e6 and 7e-12 at 2e8 (beyond 1e15 its series take
// sqrt(df) terms or do not end): ours for large shapes from df 1e6 on.
bool LargeF(double df1, double df2) { return std::min(df1, df2) >= 1e6; }

// P(F <= x), or P(F > x) when Upper, for LargeF: I_z(d1/2, d2/2) with
// z = d1 x / (d1 x + d2) and N = z (a + b) - a = a d2 (x - 1) / (d1 x + d2)
// formed without cancellation.
LD FTailLarge(LD x, LD df1, LD df2, bool Upper) {
  const LD a = df1 / 2, b = df2 / 2, den = df1 * x + df2;
  return statis_detail::BetaTailLarge(a, b, a * df2 * (x - 1) / den, df1 * x / den, df2 / den, Upper);
}

// One degree of freedom up to 200, the other from 100 on: Boost.Math's
// incomplete beta at a whole shape up to 30 beside a larger one was up to
// 1.9e-12 off (9e-13 at F(499, 20), 1.3e-12 at F(30, 1e8)).
bool SmallBesideLargeF(double df1, double df2) {
  return std::min(df1, df2) <= 200 && std::max(df1, df2) >= 100;
}

// P(F <= x), or P(F > x) when Upper, for x > 0 finite.
LD FTail(LD x, double df1, double df2, bool Upper) {
  if (LargeF(df1, df2)) return FTailLarge(x, df1, df2, Upper);
  if (SmallBesideLargeF(df1, df2)) {
    // Our incomplete beta at the smaller of z = d1 x / (d1 x + d2) and 1 - z,
    // each formed to its own rounding, whose effect on the result stays of
    // the size of the small shape times the rounding (where that argument
    // is not a normal double, the tail lies below the doubles unless the
    // small shape is below 2, where Boost holds).
    const LD den = df1 * x + df2, z = df1 * x / den, zc = df2 / den;
    if (std::min(z, zc) >= std::numeric_limits<double>::min())
      return z <= zc ? statis_detail::IncompleteBetaRatio(df1 / 2, df2 / 2, static_cast<double>(z), Upper)
                     : statis_detail::IncompleteBetaRatio(df2 / 2, df1 / 2, static_cast<double>(zc), !Upper);
  }
  const boost::math::fisher_f_distribution<LD, Pol> dist(df1, df2);
  return Upper ? boost::math::cdf(boost::math::complement(dist, x)) : boost::math::cdf(dist, x);
}

}  // namespace

namespace statis_detail {

// P(a, x), or Q(a, x) when Upper, for a, x > 0 finite.  Boost.Math sends
// x > 1000 with a near x to its series in 1/x, whose terms
// (a - 1)(a - 2)...(a - k) / x^k hardly fall there (7.8e-9 off at
// a = x = 3e10, 0.46 at 10^14); Temme's uniform expansion, which Boost keeps
// for a > 20 and |x - a| < 0.4 a, takes that zone at every size of a.
LD GammaPQ(LD a, LD x, bool Upper) {
  const double ad = static_cast<double>(a), xd = static_cast<double>(x);
  if (ad == a && xd == x && a <= kGammaFastMax) {
    const TGammaPQ r = GammaPQFast(ad, xd);
    return Upper ? r.Q : r.P;
  }
  if (a > 20 && x > 1000 && std::fabs(x - a) < 0.4L * a) {
    // The smaller-index tail: P where x < a, else Q.
    const LD t = boost::math::detail::igamma_temme_large(
        a, x, Pol(), static_cast<const boost::integral_constant<int, 64>*>(nullptr));
    return (x < a) != Upper ? t : 1 - t;
  }
  return Upper ? boost::math::gamma_q(a, x, Pol()) : boost::math::gamma_p(a, x, Pol());
}

LD LnBetaL(LD a, LD b) {
  const LD p = std::min(a, b), q = std::max(a, b);
  if (p >= 10) {
    const LD corr = StirlingRemainder(p) + StirlingRemainder(q) - StirlingRemainder(p + q);
    return -0.5L * std::log(q) + kLnSqrt2Pi + corr + (p - 0.5L) * std::log(p / (p + q)) +
           q * std::log1p(-p / (p + q));
  }
  if (q >= 10) {
    const LD corr = StirlingRemainder(q) - StirlingRemainder(p + q);
    return boost::math::lgamma(p, Pol()) + corr + p - p * std::log(p + q) + (q - 0.5L) * std::log1p(-p / (p + q));
  }
  return std::log(boost::math::beta(p, q, Pol()));
}

LD LnBinomL(LD n, LD k) {
  if (k == 0 || k == n) return 0;
  if (n <= 66) {
    const int64_t c = BinomCoeff(static_cast<int32_t>(n), static_cast<int32_t>(k));
    return std::log(static_cast<LD>(c));
  }
  return -std::log1p(n) - LnBetaL(k + 1, n - k + 1);
}

void TNoMemory::operator()() const { throw EQELStatisError(std::string(Routine) + ": not enough memory"); }

LD NormalUpperL(LD x) { return 0.5L * std::erfc(x * 0.707106781186547524400844362104849039L); }

// Loader's saddle-point form: the logarithms of the coefficient and of the
// powers, each of the size of n, never meet.
LD BinomRaw(LD x, LD y, LD n, LD p, LD q, LD D) {
  if (x == 0) return std::exp(p < 0.5L ? n * std::log1p(-p) : n * std::log(q));
  if (y == 0) return std::exp(q < 0.5L ? n * std::log1p(-q) : n * std::log(p));
  const LD lc = StirlingError(n) - StirlingError(x) - StirlingError(y) - Bd0(x, n * p, D) - Bd0(y, n * q, -D);
  return std::exp(lc) * std::sqrt(n / (2 * 3.14159265358979323846264338327950288L * x * y));
}

}  // namespace statis_detail

// ---- normal distribution and error function ----

double nDistriDensity(double x) {
  // x^2 = h + l exactly; e^(-h/2) to its last bit (h/2 is exact), e^(-l/2) = 1 - l/2.
  if (!(std::fabs(x) <= 40)) return std::isnan(x) ? x : 0;  // below e^-800
  const double h = x * x, l = std::fma(x, x, -h);
  return std::exp(-0.5 * h) * (1 - 0.5 * l) * 0.398942280401432677939946059934381868;
}

double nDistriIntegral(double x) {
  // Below -0.7 erfc(z)/2 at z = -x/sqrt 2, z rounded: erfc(z + dz) =
  // erfc(z) (1 - R dz), R = 2 e^-z^2 / (sqrt(pi) erfc z) = 2z + 1/z - 1/z^3
  // + ... (R dz is of the size of z^2 2^-53, 1.5e-13 in the far tail, and
  // below 2e-15 up to z = 3, where it is left out); above, 1/2 + erf/2 or
  // 1 minus the other tail, both at least 1/4.
  constexpr double c = 0.70710678118654752440, clo = -4.8336466567264565e-17;  // 1/sqrt 2 = c + clo
  if (std::isnan(x)) return x;
  if (x >= -0.7 && x <= 0.7) return 0.5 + 0.5 * std::erf(x * c);
  const double ax = std::fabs(x), z = ax * c;
  double tail = 0.5 * std::erfc(z);
  if (z >= 3 && tail > 0) {
    const double dz = std::fma(ax, c, -z) + ax * clo, iz = 1 / z;
    tail *= 1 - (2 * z + iz * (1 - iz * iz)) * dz;
  }
  return x < 0 ? tail : 1 - tail;
}

double nDistriQuantile(double p) {
  // Wichura's AS 241 (PPND16), good to about 1e-16 relative.
  if (!(p > 0 && p < 1)) return 0;
  const double q = p - 0.5;
  double r, val;
  if (std::fabs(q) <= 0.425) {
    r = 0.180625 - q * q;
    val = q *
          (((((((r * 2509.0809287301226727 + 33430.575583588128105) * r + 67265.770927008700853) * r +
               45921.953931549871457) * r + 13731.693765509461125) * r + 1971.5909503065514427) * r +
            133.14166789178437745) * r + 3.387132872796366608) /
          (((((((r * 5226.495278852545925 + 28729.085735721942674) * r + 39307.89580009271061) * r +
               21213.794301586595867) * r + 5394.1960214247511077) * r + 687.1870074920579083) * r +
            42.313330701600911252) * r + 1.0);
    return val;
  }
  r = q < 0 ? p : 1 - p;
  r = std::sqrt(-std::log(r));
  if (r <= 5) {
    r -= 1.6;
    val = (((((((r * 7.7454501427834140764e-4 + 0.0227238449892691845833) * r + 0.24178072517745061177) * r +
               1.27045825245236838258) * r + 3.64784832476320460504) * r + 5.7694972214606914055) * r +
            4.6303378461565452959) * r + 1.42343711074968357734) /
          (((((((r * 1.05075007164441684324e-9 + 5.475938084995344946e-4) * r + 0.0151986665636164571966) * r +
               0.14810397642748007459) * r + 0.68976733498510000455) * r + 1.6763848301838038494) * r +
            2.05319162663775882187) * r + 1.0);
  } else {
    r -= 5;
    val = (((((((r * 2.01033439929228813265e-7 + 2.71155556874348757815e-5) * r + 0.0012426609473880784386) * r +
               0.026532189526576123093) * r + 0.29656057182850489123) * r + 1.7848265399172913358) * r +
            5.4637849111641143699) * r + 6.6579046435011037772) /
          (((((((r * 2.04426310338993978564e-15 + 1.4215117583164458887e-7) * r + 1.8463183175100546818e-5) * r +
               7.868691311456132591e-4) * r + 0.0148753612908506148525) * r + 0.13692988092273580531) * r +
            0.59983220655588793769) * r + 1.0);
  }
  return q < 0 ? -val : val;
}

double Erf(double x) { return std::erf(x); }

double ErfApprox(double x) {
  const double t = 1 / (1 + 0.5 * std::fabs(x));
  const double c =
      t * std::exp(-x * x - 1.26551223 +
                   t * (1.00002368 +
                        t * (0.37409196 +
                             t * (0.09678418 +
                                  t * (-0.18628806 +
                                       t * (0.27886807 +
                                            t * (-1.13520398 + t * (1.48851587 + t * (-0.82215223 + t * 0.17087277)))))))));
  return x >= 0 ? 1 - c : 1 - (2 - c);
}

// ---- gamma and beta functions ----

double LnGamma(double x) {
  if (!(x > 0)) return 0;
  if (std::isinf(x)) return kInf;
  return statis_detail::Lgamma(x);
}

double IncompleteGamma(double x, double a) {
  return detail::Entry(statis_detail::TNoMemory{"IncompleteGamma"}, [&]() -> double {
    if (!(x > 0) || !(a > 0)) return 0;
    if (std::isinf(a)) return 0;
    if (std::isinf(x)) return 1;
    return static_cast<double>(statis_detail::GammaPQ(a, x, false));
  });
}

double LnBeta(double a, double b) {
  if (!(a > 0) || !(b > 0)) return 0;
  if (std::isinf(a) || std::isinf(b)) return -kInf;
  // In double, the large terms by Stirling's series; where both shapes are
  // small and ln B lies near 0, its relative digits need the long-double
  // form (the double's ln Gamma values differ by their last bits).
  const double r = statis_detail::Betaln(a, b);
  if (std::fabs(r) >= 0.5 || std::max(a, b) >= 8) return r;
  // Gamma(p) Gamma(q) / Gamma(p + q) in long double, each brought to
  // 1 / (1 + gam1(t)) with |t| <= 1/2 by exact steps
  auto gammaL = [](LD x) {
    LD f = 1;
    for (; x > 1.5L; f *= x) x -= 1;
    if (x < 0.5L) {
      f /= x;
      x += 1;
    }
    return f / (1 + statis_detail::Gam1(x - 1));
  };
  return static_cast<double>(std::log(gammaL(a) * gammaL(b) / gammaL(static_cast<LD>(a) + b)));
}

double IncompleteBeta(double x, double a, double b) {
  return detail::Entry(statis_detail::TNoMemory{"IncompleteBeta"}, [&]() -> double {
    if (std::isnan(x) || !(a > 0) || !(b > 0)) return 0;
    if (x < 0) return 0;
    if (x > 1) return 1;
    if (std::isinf(a) || std::isinf(b)) {
      if (std::isinf(a) && std::isinf(b)) return 0;
      if (std::isinf(a)) return x == 1 ? 1 : 0;
      return x > 0 ? 1 : 0;
    }
    if (x == 0) return 0;
    if (x == 1) return 1;
    return statis_detail::IncompleteBetaRatio(a, b, x);
  });
}

int64_t BinomCoeff(int32_t n, int32_t k) {
  if (n < 0 || k < 0 || k > n) return 0;
  k = std::min(k, n - k);
  // c * (n - k + i) / i is exact at every step: c * (n - k + i) = C(n - k + i, i) * i.
  unsigned __int128 c = 1;
  constexpr unsigned __int128 kMax = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
  for (int32_t i = 1; i <= k; ++i) {
    c = c * static_cast<unsigned __int128>(n - k + i) / static_cast<unsigned>(i);
    if (c > kMax) return std::numeric_limits<int64_t>::max();
  }
  return static_cast<int64_t>(c);
}

double LnBinomCoeff(int32_t n, int32_t k) {
  if (n < 0 || k < 0 || k > n) return -1;
  return static_cast<double>(statis_detail::LnBinomL(n, k));
}

// ---- densities ----

double WeibullDensity(double x, double beta, double eta) {
  if (!(x > 0) || !(eta > 0) || !(beta > 0) || std::isinf(eta) || std::isinf(beta)) return 0;
  if (std::isinf(x)) return 0;
  // (beta / x) e^(u - e^u), u = beta L, L = ln(x / eta) (by log1p near eta,
  // where x - eta is exact): an error dL costs beta (1 + e^u) dL, in double
  // below 1e-14 while beta (|L| + 1) (1 + e^u) stays below 30; else L and u
  // in long double.
  const double bx = beta / x;
  if (bx > 1e-300 && bx < 1e300) {
    const bool near = std::fabs(x - eta) < eta / 2;
    const double L = near ? std::log1p((x - eta) / eta) : std::log(x / eta), u = beta * L;
    if (u > 7.5) return 0;  // e^-(e^u) below e^-1800
    const double eu = std::exp(u);
    if (beta * (std::fabs(L) + 1) * (1 + eu) <= 30) return bx * std::exp(u - eu);
    const LD LL = near ? std::log1p((static_cast<LD>(x) - eta) / eta) : std::log(static_cast<LD>(x) / eta), uL = beta * LL;
    const double uh = static_cast<double>(uL);
    const LD v = uL - (uL > 3.4L ? std::exp(uL) : std::exp(uh) * (1 + static_cast<double>(uL - uh)));
    const double vh = static_cast<double>(v);
    return bx * std::exp(vh) * (1 + static_cast<double>(v - vh));
  }
  // In logarithms, with L = ln(x / eta) exact to its last rounding (x - eta
  // is exact near eta): a large shape multiplies L's error (the powers of
  // the rounded ratio were 4e-10 off at beta = 10^10), and beta / eta times
  // z^(beta - 1) may overflow where exp(-z^beta) underflows.
  const LD xl = x, el = eta, bl = beta;
  const LD L = std::fabs(xl - el) < el / 2 ? std::log1p((xl - el) / el) : std::log(xl / el);
  const LD u = bl * L;  // ln z^beta
  if (u > 11000) return 0;  // exp(-z^beta) below every long double
  return static_cast<double>(std::exp(std::log(bl) - std::log(el) + u - L - std::exp(u)));
}

double HyperGeoDistriDensity(double p, int32_t npop, int32_t nsample, int32_t k) {
  return detail::Entry(statis_detail::TNoMemory{"HyperGeoDistriDensity"}, [&]() -> double {
    if (!(p >= 0 && p <= 1)) throw EQELStatisError("HyperGeoDistriDensity: probability p must be between 0.0 and 1.0");
    if (npop <= 0) throw EQELStatisError("HyperGeoDistriDensity: npop must be greater than 0");
    if (nsample > npop) throw EQELStatisError("HyperGeoDistriDensity: nsample must not be greater than npop");
    if (nsample < 1) throw EQELStatisError("HyperGeoDistriDensity: nsample must not be less than 1");
    const int64_t K = Round<int64_t>(p * npop);
    if (k < 0 || k > K || k > nsample || static_cast<int64_t>(k) < static_cast<int64_t>(nsample) + K - npop) return 0;
    if (npop <= 100000) {
      // Logarithms of binomial coefficients in long double keep 1e-13 up to
      // here (their 1e-19 of ln C grows with npop), at two thirds the cost.
      using statis_detail::LnBinomL;
      return static_cast<double>(std::exp(LnBinomL(K, k) +
                                          LnBinomL(static_cast<LD>(npop) - K, static_cast<LD>(nsample) - k) -
                                          LnBinomL(npop, nsample)));
    }
    // Three binomial densities at the sampling fraction s = nsample / npop,
    // C(K, k) s^k (1-s)^(K-k) C(npop-K, nsample-k) ... / C(npop, nsample) ...,
    // each by Loader's form, whose deviations k - K s are exact fractions.
    const LD N = npop, s = nsample / N, sc = (N - nsample) / N;
    const LD D = static_cast<LD>(static_cast<int64_t>(k) * npop - K * nsample) / N;
    return static_cast<double>(BinomRaw(k, K - k, K, s, sc, D) *
                               BinomRaw(nsample - k, N - K - (nsample - k), N - K, s, sc, -D) /
                               BinomRaw(nsample, N - nsample, N, s, sc, 0));
  });
}

// ---- chi-square distribution ----

double statis_detail::Chi2Density(double x, double df) {
  if (std::isnan(x) || !ValidDf(df)) return -1;
  if (x < 0 || std::isinf(x)) return 0;
  if (x == 0) return df < 2 ? kInf : (df == 2 ? 0.5 : 0);
  if (df / 2 <= kGammaFastMax && x >= 1e-300) return GammaDensity(df / 2, x / 2) / 2;
  if (df > 1000) {
    // Boost's loses digits as df grows (2e-11 at 10^9, a factor 8 at 10^20):
    // Loader's Poisson form of the gamma density at shape df/2 and x/2.
    const LD a = static_cast<LD>(df) / 2, y = static_cast<LD>(x) / 2, D = (static_cast<LD>(df) - x - 2) / 2;
    return static_cast<double>(PoisRaw(a - 1, y, D) / 2);
  }
  return static_cast<double>(
      boost::math::pdf(boost::math::chi_squared_distribution<LD, Pol>(df), static_cast<LD>(x)));
}

double Chi2DistriDensity(double x, double df) {
  return detail::Entry(statis_detail::TNoMemory{"Chi2DistriDensity"},
                       [&] { return statis_detail::Chi2Density(x, df); });
}
double Chi2DistriDensity(double x, int32_t df) { return Chi2DistriDensity(x, static_cast<double>(df)); }

double chi2DistriIntegral(double x, double df) {
  return detail::Entry(statis_detail::TNoMemory{"chi2DistriIntegral"}, [&]() -> double {
    if (std::isnan(x) || !ValidDf(df)) return -1;
    if (x <= 0) return 0;
    if (std::isinf(x)) return 1;
    return static_cast<double>(statis_detail::GammaPQ(static_cast<LD>(df) / 2, static_cast<LD>(x) / 2, false));
  });
}
double chi2DistriIntegral(double x, int32_t df) { return chi2DistriIntegral(x, static_cast<double>(df)); }

double chi2DistriUpperTail(double x, double df) {
  return detail::Entry(statis_detail::TNoMemory{"chi2DistriUpperTail"}, [&]() -> double {
    if (std::isnan(x) || !ValidDf(df)) return -1;
    if (x <= 0) return 1;
    if (std::isinf(x)) return 0;
    return static_cast<double>(statis_detail::GammaPQ(static_cast<LD>(df) / 2, static_cast<LD>(x) / 2, true));
  });
}

double chi2DistriQuantile(double p, double df) {
  return detail::Entry(statis_detail::TNoMemory{"chi2DistriQuantile"}, [&]() -> double {
    if (!ValidProb(p) || !ValidDf(df)) return -1;
    if (p == 0) return 0;
    if (p == 1) return kInf;
    if (double x; statis_detail::Chi2QuantileFast(p, df, x)) return x;
    // Boost's inversion rests on its own P(a, x): checked against ours where
    // that one goes wrong (a > 20, x > 1000).
    const LD a = static_cast<LD>(df) / 2;
    return CheckedQuantile(
        boost::math::chi_squared_distribution<LD, Pol>(df), [a](LD v) { return statis_detail::GammaPQ(a, v / 2, false); },
        [a](LD v) { return statis_detail::GammaPQ(a, v / 2, true); }, p, true, df > 40);
  });
}
double chi2DistriQuantile(double p, int32_t df) { return chi2DistriQuantile(p, static_cast<double>(df)); }

// ---- t distribution ----

double statis_detail::TDensity(double t, double df) {
  if (std::isnan(t) || !ValidDf(df)) return -1;
  if (std::isinf(t)) return 0;
  if (df <= statis_detail::kFastDf) return statis_detail::TDensityFast(t, df);
  return static_cast<double>(boost::math::pdf(boost::math::students_t_distribution<LD, Pol>(df), static_cast<LD>(t)));
}

double tDistriDensity(double t, double df) {
  return detail::Entry(statis_detail::TNoMemory{"tDistriDensity"}, [&] { return statis_detail::TDensity(t, df); });
}
double tDistriDensity(double t, int32_t df) { return tDistriDensity(t, static_cast<double>(df)); }

double tDistriIntegral(double t, double df) {
  return detail::Entry(statis_detail::TNoMemory{"tDistriIntegral"}, [&]() -> double {
    if (std::isnan(t) || !ValidDf(df)) return -1;
    if (std::isinf(t)) return t > 0 ? 1 : 0;
    if (statis_detail::TFast(t, df)) return statis_detail::TUpperFast(-t, df);
    return static_cast<double>(TUpper(-static_cast<LD>(t), df));
  });
}
double tDistriIntegral(double t, int32_t df) { return tDistriIntegral(t, static_cast<double>(df)); }

double tDistriUpperTail(double t, double df) {
  return detail::Entry(statis_detail::TNoMemory{"tDistriUpperTail"}, [&]() -> double {
    if (std::isnan(t) || !ValidDf(df)) return -1;
    if (std::isinf(t)) return t > 0 ? 0 : 1;
    if (statis_detail::TFast(t, df)) return statis_detail::TUpperFast(t, df);
    return static_cast<double>(TUpper(t, df));
  });
}

double tDistriQuantile(double p, double df) {
  return detail::Entry(statis_detail::TNoMemory{"tDistriQuantile"}, [&]() -> double {
    if (!ValidProb(p) || !ValidDf(df)) return -1;
    if (p == 0) return -kInf;
    if (p == 1) return kInf;
    if (double t; statis_detail::TQuantileFast(p, df, t)) return t;
    return CheckedQuantile(boost::math::students_t_distribution<LD, Pol>(df), p, false, false);
  });
}
double tDistriQuantile(double p, int32_t df) { return tDistriQuantile(p, static_cast<double>(df)); }

// ---- F distribution ----

double statis_detail::FDensity(double x, double df1, double df2) {
  if (std::isnan(x) || !ValidDf(df1) || !ValidDf(df2)) return -1;
  if (x < 0 || std::isinf(x)) return 0;
  if (x == 0) return df1 < 2 ? kInf : (df1 == 2 ? 1 : 0);
  if (statis_detail::FFast(x, df1, df2)) return statis_detail::FDensityFast(x, df1, df2);
  if (std::max(df1, df2) > 1000) {
    // Boost's loses digits as the degrees of freedom grow (3e-11 at 10^9,
    // 1e-6 at 10^14): Loader's binomial form, with x_b - n_b p formed
    // without its cancellation.
    const LD m = df1, n = df2, xl = x, den = n + m * xl, p = m * xl / den, q = n / den;
    if (m >= 2)
      return static_cast<double>(m * q / 2 *
                                 BinomRaw((m - 2) / 2, n / 2, (m + n - 2) / 2, p, q, n * (m * (1 - xl) - 2) / (2 * den)));
    return static_cast<double>(m * m * q / (2 * p * (m + n)) *
                               BinomRaw(m / 2, n / 2, (m + n) / 2, p, q, m * n * (1 - xl) / (2 * den)));
  }
  return static_cast<double>(
      boost::math::pdf(boost::math::fisher_f_distribution<LD, Pol>(df1, df2), static_cast<LD>(x)));
}

double FDistriDensity(double x, double df1, double df2) {
  return detail::Entry(statis_detail::TNoMemory{"FDistriDensity"},
                       [&] { return statis_detail::FDensity(x, df1, df2); });
}
double FDistriDensity(double x, int32_t df1, int32_t df2) {
  return FDistriDensity(x, static_cast<double>(df1), static_cast<double>(df2));
}

double FDistriIntegral(double x, double df1, double df2) {
  return detail::Entry(statis_detail::TNoMemory{"FDistriIntegral"}, [&]() -> double {
    if (std::isnan(x) || !ValidDf(df1) || !ValidDf(df2)) return -1;
    if (x <= 0) return 0;
    if (std::isinf(x)) return 1;
    if (statis_detail::FFast(x, df1, df2)) return statis_detail::FTailsFast(x, df1, df2).I;
    return static_cast<double>(FTail(x, df1, df2, false));
  });
}
double FDistriIntegral(double x, int32_t df1, int32_t df2) {
  return FDistriIntegral(x, static_cast<double>(df1), static_cast<double>(df2));
}

double FDistriUpperTail(double x, double df1, double df2) {
  return detail::Entry(statis_detail::TNoMemory{"FDistriUpperTail"}, [&]() -> double {
    if (std::isnan(x) || !ValidDf(df1) || !ValidDf(df2)) return -1;
    if (x <= 0) return 1;
    if (std::isinf(x)) return 0;
    if (statis_detail::FFast(x, df1, df2)) return statis_detail::FTailsFast(x, df1, df2).Ic;
    return static_cast<double>(FTail(x, df1, df2, true));
  });
}

double FDistriQuantile(double p, double df1, double df2) {
  return detail::Entry(statis_detail::TNoMemory{"FDistriQuantile"}, [&]() -> double {
    if (!ValidProb(p) || !ValidDf(df1) || !ValidDf(df2)) return -1;
    if (p == 0) return 0;
    if (p == 1) return kInf;
    if (double x; statis_detail::FQuantileFast(p, df1, df2, x)) return x;
    // Boost's inversion rests on its incomplete beta, which does not end
    // where both degrees of freedom pass 2e8, and where one of them passes
    // 1e30 its root bracketing may step on for ever (its count of steps
    // runs past zero: FDistriQuantile(0.6, 1e5, 1e50) never returned):
    // there the quantile is solved on our distribution function from ln F's
    // normal approximation, with a first step of a quarter of ln F's
    // deviation (from 1e-3 some 60 halvings were left to the solver where
    // that is tiny), but not below what moves x = e^z in long double.
    // Where our distribution function replaces Boost's wrong one, Boost's
    // quantile (which stops within 1e-9 of p: 7.6e-11 off at F(1e20, 0.5))
    // is the start of the same solver on ours.
    const bool huge = std::min(df1, df2) >= 2 * statis_detail::kLargeShape || std::max(df1, df2) >= 1e30;
    if (!huge && !SmallBesideLargeF(df1, df2))
      return CheckedQuantile(boost::math::fisher_f_distribution<LD, Pol>(df1, df2), p, true, true);
    const LD z = nDistriQuantile(p), sd = std::sqrt(2 / static_cast<LD>(df1) + 2 / static_cast<LD>(df2));
    const LD x0 = huge ? std::exp(z * sd)
                       : CheckedQuantile(boost::math::fisher_f_distribution<LD, Pol>(df1, df2), p, true, true);
    return static_cast<double>(SolveQuantile([&](LD x) { return FTail(x, df1, df2, false); },
                                             [&](LD x) { return FTail(x, df1, df2, true); }, p, x0, true,
                                             huge ? std::clamp<LD>(sd / 4, 1e-18L, 1e-3L) : 1e-9L));
  });
}
double FDistriQuantile(double p, int32_t df1, int32_t df2) {
  return FDistriQuantile(p, static_cast<double>(df1), static_cast<double>(df2));
}

// ---- binomial distribution ----

namespace {

// P(X <= k), or P(X > k) when Upper, for valid n and p.
double BinomTail(int32_t n, double p, int32_t k, bool Upper) {
  if (k < 0) return Upper ? 1 : 0;
  if (k >= n) return Upper ? 0 : 1;
  if (statis_detail::BinomFast(n, p)) {
    const statis_detail::TBetaPair r = statis_detail::BinomTailsFast(n, p, k);
    return Upper ? r.Ic : r.I;
  }
  if (n >= 1000000 && p > 0 && p < 1) {
    // Boost.Math's tails lose some n eps of long double (its power of the
    // rounded 1 - p: 2.7e-14 at n = 10^6, 4e-11 at 2^31 - 1): P(X > k) =
    // I_p(k + 1, n - k) from our incomplete beta at the exact p, each tail
    // by its own expansion (both shapes beyond 10^8 by the integral).
    return statis_detail::IncompleteBetaRatio(static_cast<double>(k) + 1, static_cast<double>(n) - k, p, !Upper);
  }
  const boost::math::binomial_distribution<LD, Pol> dist(n, p);
  return static_cast<double>(Upper ? boost::math::cdf(boost::math::complement(dist, static_cast<LD>(k)))
                                   : boost::math::cdf(dist, static_cast<LD>(k)));
}
double BinomCdf(int32_t n, double p, int32_t k) { return BinomTail(n, p, k, false); }

}  // namespace

double BinomDistriDensity(int32_t n, double p, int32_t k) {
  return detail::Entry(statis_detail::TNoMemory{"BinomDistriDensity"}, [&]() -> double {
    if (n < 0 || !ValidProb(p)) return -1;
    if (k < 0 || k > n) return 0;
    if (statis_detail::BinomFast(n, p)) return statis_detail::BinomDensityFast(n, p, k);
    if (n >= 1000000 && p > 0 && p < 1) {
      // Loader's form (Boost's is 4e-11 off at n = 2^31 - 1), with k - n p
      // exact to its last rounding (the product by fma).
      const double pn = p * n;
      const LD D = (static_cast<LD>(k) - pn) - std::fma(p, static_cast<double>(n), -pn);
      return static_cast<double>(BinomRaw(k, n - k, n, p, 1 - static_cast<LD>(p), D));
    }
    return static_cast<double>(boost::math::pdf(boost::math::binomial_distribution<LD, Pol>(n, p), static_cast<LD>(k)));
  });
}

double BinomDistriIntegral(int32_t n, double p, int32_t k) {
  return detail::Entry(statis_detail::TNoMemory{"BinomDistriIntegral"}, [&]() -> double {
    if (n < 0 || !ValidProb(p)) return -1;
    return BinomCdf(n, p, k);
  });
}

int32_t BinomDistriQuantile(int32_t n, double p, double prob, double& k) {
  return detail::Entry(statis_detail::TNoMemory{"BinomDistriQuantile"}, [&]() -> int32_t {
    k = -1;
    if (n < 0 || !ValidProb(p) || !ValidProb(prob)) return -1;
    // P(X <= k) < 1 below n whenever p > 0, however small the rest (the
    // rounded sum reached 1 at k = 424 of 1000 for p = 0.3).
    if (prob == 1) {
      k = p > 0 ? n : 0;
      return 0;
    }
    if (prob > 0 && statis_detail::BinomFast(n, p)) {
      k = statis_detail::BinomQuantileFast(n, p, prob);
      return 0;
    }
    // Bisection on the distribution function, above 1/2 on the upper tail
    // P(X > k) <= 1 - prob (exact): 1 - P(X > k) rounds by 1e-16, a tenth
    // of a tail of 1e-15 (prob = 1 - 1e-15 gave 418 for 419).  At most 32
    // steps.
    const bool upper = prob > 0.5;
    const double q = 1 - prob;
    int32_t lo = 0, hi = n;  // the answer lies in lo..hi
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (upper ? BinomTail(n, p, mid, true) <= q : BinomTail(n, p, mid, false) >= prob)
        hi = mid;
      else
        lo = mid + 1;
    }
    k = lo;
    return 0;
  });
}

}  // namespace qel
