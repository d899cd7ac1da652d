// The regularised incomplete gamma functions P(a, x) and Q(a, x) in double
// precision, the regions after DiDonato and Morris (ACM TOMS 12, 1986,
// Algorithm 654): for a < 1 and x < 1.1 their series with Q formed by
// expm1; for a >= 20 and x / a in [0.4, 1.95] Temme's uniform expansion
// (coefficients from tools/make_gamma_temme_table.py); elsewhere the power
// series for P below x = a and Legendre's continued fraction for Q above it.
// Each yields the smaller of P and Q directly.  The factor x^a e^-x /
// Gamma(a) is formed from y = a (lambda - 1 - ln lambda), lambda = x / a,
// with Stirling's remainder (a >= 8), and y is formed again in long double
// where it exceeds 16: its rounding in double would cost the far tails their
// last digits (an error of y is the result's relative error).
#include <cmath>
#include <limits>

#include "qel/analysis/detail/GammaTemmeTable.h"
#include "qel/analysis/detail/StatisDist.h"
#include "qel/analysis/detail/StatisSpecial.h"

namespace qel::statis_detail {

namespace {

using LD = long double;

constexpr double kInvRt2Pi = 0.398942280401432677939946059934381868;
// Below this size the exponent's rounding in double costs at most 2e-14.
constexpr double kShortExponent = 16;

// e^-(Hi + Lo), an exponent known beyond double precision.
struct TExpo {
  double Hi, Lo;
  double Exp() const { return std::exp(-Hi) * (1 - Lo); }
};

// y = a (lambda - 1 - ln lambda) = x - a - a ln(x / a) >= 0.
TExpo Deviance(double a, double x) {
  const double mu = (x - a) / a;
  const double y = a * Rlog1(mu, Rlog1Series(mu) ? 0.0 : std::log(x / a));
  // Beyond 800 the result underflows whatever the last digits.
  if (y <= kShortExponent || y > 800) return {y, 0};
  // In long double mu - ln(1 + mu) by log1p loses at most 4 of its 64 bits
  // above |mu| = 1/8, where the series would take up to 23 terms; outside
  // [-1/2, 1], where x - a may be rounded, ln(x / a).
  const LD muL = (static_cast<LD>(x) - a) / a;
  const LD yL = a * (std::fabs(muL) <= 0.125L ? Rlog1<LD>(muL, 0)
                     : muL - (Rlog1Series(muL) ? std::log1p(muL) : std::log(static_cast<LD>(x) / a)));
  const double hi = static_cast<double>(yL);
  return {hi, static_cast<double>(yL - hi)};
}

// The powers of eta each c_k needs in Temme's sum for |eta| <= 0.1, 0.2, ...,
// 0.8 at a >= 20: the top ones of the table's reach whose terms, at
// a^-k = 20^-k, add up to less than 1e-19 are left out (c_0 needs them all,
// the later c_k fewer and fewer, as a^-k falls faster than eta^n).
// Col[k] is c_k's column of the table, padded with zeros to a multiple of
// four powers (the chains below take four at a time).
struct TTemmeReach {
  int N[8][kGammaTemmeTerms];
  double Col[kGammaTemmeTerms][28];
};
constexpr TTemmeReach MakeTemmeReach() {
  TTemmeReach r{};
  for (int k = 0; k < kGammaTemmeTerms; ++k)
    for (int n = 0; n < 26; ++n) r.Col[k][n] = kGammaTemme[n][k];
  for (int b = 0; b < 8; ++b) {
    const double eta = (b + 1) / 10.0;
    double ak = 1;
    for (int k = 0; k < kGammaTemmeTerms; ++k, ak /= 20) {
      int N = kGammaTemmeReach[b];
      double tail = 0;
      while (N > 1) {
        double t = ak * (kGammaTemme[N - 1][k] < 0 ? -kGammaTemme[N - 1][k] : kGammaTemme[N - 1][k]);
        for (int n = 1; n < N; ++n) t *= eta;
        if (tail + t > 1e-19) break;
        tail += t;
        --N;
      }
      r.N[b][k] = N;
    }
  }
  return r;
}
constexpr TTemmeReach kTemmeReach = MakeTemmeReach();

// x^c e^-x / Gamma(a) for a < 8 (c = a, or a - 1 for the density), its
// exponent's large terms in long double.
double PowerPrefix(double a, double c, double x) {
  const double lx = std::log(x), lg = Lgamma(a);
  const double e = c * lx - x - lg;
  if (std::fabs(c * lx) + x <= kShortExponent || e < -800) return std::exp(e);
  const LD eL = c * std::log(static_cast<LD>(x)) - x - lg;
  const double hi = static_cast<double>(eL);
  return std::exp(hi) * (1 + static_cast<double>(eL - hi));
}

// x^a e^-x / Gamma(a).
double Prefix(double a, double x) {
  if (a >= 8) {
    // one exponential of y + Stirling's remainder, their sum's rounding
    // error (two-sum) beside the part of y a double cannot hold
    const TExpo y = Deviance(a, x);
    const double st = Stirling(a), s = y.Hi + st, v = s - y.Hi, err = (y.Hi - (s - v)) + (st - v);
    return TExpo{s, y.Lo + err}.Exp() * std::sqrt(a) * kInvRt2Pi;
  }
  return PowerPrefix(a, a, x);
}

// a < 1, x < 1.1: P = x^a / Gamma(a + 1) (1 - j), j = a x / (a+1) - a x^2 / (2 (a+2)) + ...,
// and Q without the cancellation of 1 - P where P is near 1.
TGammaPQ SmallA(double a, double x, bool WithD) {
  double an = 3, c = x, sum = x / (a + 3), t;
  const double tol = 1e-18 / (a + 1);
  for (int i = 0; i < 200; ++i) {
    an += 1;
    c = -c * (x / an);
    t = c / (a + an);
    sum += t;
    if (std::fabs(t) <= tol) break;
  }
  const double j = a * x * ((sum / 6 - 0.5 / (a + 2)) * x + 1 / (a + 1));
  const double z = a * std::log(x), h = Gam1(a), g = 1 + h;  // g = 1 / Gamma(a + 1)
  TGammaPQ r;
  r.P = std::exp(z) * g * (1 - j);
  if ((x >= 0.25 && a < x / 2.59) || z > -0.13394) {
    const double l = std::expm1(z), w = 1 + l;
    r.Q = std::max((w * j - l) * g - h, 0.0);
  } else {
    r.Q = 1 - r.P;
  }
  r.D = WithD ? std::exp(z - x) * a * g : 0;
  return r;
}

// P by the series x^a e^-x / Gamma(a + 1) sum_n x^n / ((a+1)...(a+n)), x < a:
// two terms a step with one division.
TGammaPQ SeriesP(double a, double x) {
  TGammaPQ r;
  r.D = Prefix(a, x);
  double sum = 1;
  if (r.D > 0) {
    double t = 1;
    for (int n = 1; n < 5000; n += 2) {
      const double d1 = a + n, d2 = d1 + 1, f = t * x / (d1 * d2);
      const double t2 = f * x, w = f * d2 + t2;  // the terms n and n + 1
      sum += w;
      t = t2;
      if (w <= 1e-17 * sum) break;
    }
  }
  r.P = r.D / a * sum;
  r.Q = 1 - r.P;
  return r;
}

// Q by Legendre's continued fraction, x > a or x >= 1.1.
TGammaPQ FractionQ(double a, double x) {
  TGammaPQ r;
  r.D = Prefix(a, x);
  r.Q = r.D > 0 ? r.D * GammaFraction(a, x) : 0;
  r.P = 1 - r.Q;
  return r;
}

// Temme: Q = erfc(sqrt(y)) / 2 + e^-y / sqrt(2 pi a) S for x > a, and
// P = erfc(sqrt(y)) / 2 - e^-y / sqrt(2 pi a) S below, S = sum c_k(eta) a^-k,
// eta = sign(x - a) sqrt(2 y / a).
TGammaPQ Temme(double a, double x, bool WithD) {
  const TExpo y = Deviance(a, x);
  const double eta = std::copysign(std::sqrt(2 * y.Hi / a), x - a);
  // S = sum_k a^-k c_k(eta), with the k and, for each, the powers of eta that matter
  double pw[kGammaTemmeTerms];
  int K = 1;
  pw[0] = 1;
  for (const double ia = 1 / a; K < kGammaTemmeTerms; ++K) {
    pw[K] = pw[K - 1] * ia;
    if (pw[K] * kGammaTemmeBound[K] < 1e-18) break;
  }
  const int* const reach = kTemmeReach.N[std::min(7, static_cast<int>(std::fabs(eta) * 10))];
  // four chains in eta^4 for each c_k; the small terms first
  const double eta2 = eta * eta, eta4 = eta2 * eta2;
  double S = 0;
  for (int k = K - 1; k >= 0; --k) {
    const double* const d = kTemmeReach.Col[k];
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int n = (reach[k] - 1) & ~3; n >= 0; n -= 4) {
      s0 = s0 * eta4 + d[n];
      s1 = s1 * eta4 + d[n + 1];
      s2 = s2 * eta4 + d[n + 2];
      s3 = s3 * eta4 + d[n + 3];
    }
    S += pw[k] * (s0 + eta * s1 + eta2 * (s2 + eta * s3));
  }
  // erfc at the rounded sqrt(y), moved to the exact one: d ln erfc(z) / d(z^2)
  // is -1 to within 1/(2 z^2), and y - z^2 is of the size of y's last bit.
  const double z = std::sqrt(y.Hi), z2 = z * z, dy = ((y.Hi - z2) - std::fma(z, z, -z2)) + y.Lo;
  const double e = y.Exp(), rta = std::sqrt(a);
  const double R = e * S * kInvRt2Pi / rta, E = 0.5 * std::erfc(z) * (1 - dy);
  TGammaPQ r;
  if (x > a) {
    r.Q = E + R;
    r.P = 1 - r.Q;
  } else {
    r.P = E - R;
    r.Q = 1 - r.P;
  }
  r.D = WithD ? e * rta * kInvRt2Pi * std::exp(-Stirling(a)) : 0;
  return r;
}

}  // namespace

double GammaPrefix(double a, double x) { return Prefix(a, x); }

double GammaDensity(double a, double x) {
  // Below x = 1 the factor x^a e^-x / Gamma(a) may underflow where the
  // density does not (a < 8 there, or the density is below the doubles).
  return a >= 8 && x >= 1 ? Prefix(a, x) / x : PowerPrefix(a, a - 1, x);
}

TGammaPQ GammaPQFast(double a, double x, bool WithD) {
  if (a < 1 && x < 1.1) return SmallA(a, x, WithD);
  if (a >= 20 && x >= 0.4 * a && x <= 1.95 * a) return Temme(a, x, WithD);
  return x < a ? SeriesP(a, x) : FractionQ(a, x);
}

}  // namespace qel::statis_detail
