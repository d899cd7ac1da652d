// The chi-square, t, F and binomial distributions in double precision over
// their ordinary range (degrees of freedom and shapes up to kFastDf): their
// tails from the double-precision incomplete gamma and beta functions, both
// tails from one call, the argument of the beta function given as the ratio
// it is (so that its logarithms keep their digits where the shapes multiply
// them), and quantiles by Halley's method on the logarithm of the smaller
// tail from a close start.  Qel_statis_dist.cpp sends the rest to its
// long-double paths.
#include <algorithm>
#include <cmath>

#include "qel/analysis/Qel_statis.h"
#include "qel/analysis/detail/StatisDist.h"
#include "qel/analysis/detail/StatisSpecial.h"

namespace qel::statis_detail {

namespace {

using LD = long double;

constexpr double kPi = 3.14159265358979323846;

// A point of a distribution for Halley's method: the tail T solved for, and
// x f(x) and x f'(x) / f(x) of its density f.
struct TPoint {
  double T, XF, XFpF;
};

// x > 0 with T(x) = Target, T the lower tail (Upper false) or the upper one,
// by Halley's method on h(w) = ln T - ln Target in w = ln x from the start x:
// h' = +-x f / T = g, h'' = g (1 + x f'/f) - g^2.  Steps are kept within a
// factor e; a step below 2e-6 leaves an error of its cube and ends the
// search.  Where the tail underflows, x moves a factor e towards the body.
// False when the density vanishes or 40 steps do not settle (the caller's
// bracketed solver takes over).
template <class Eval>
bool Halley(const Eval& At, double Target, bool Upper, double& x) {
  const double lt = std::log(Target);
  for (int i = 0; i < 40; ++i) {
    const TPoint e = At(x);
    if (e.T == 0) {
      x *= Upper ? 0.36787944117144233 : 2.7182818284590452;
      continue;
    }
    if (!(e.T > 0) || !(e.XF > 0) || !std::isfinite(e.XFpF)) return false;
    const double h = std::log(e.T) - lt, g = (Upper ? -e.XF : e.XF) / e.T;
    const double g2 = g * (1 + e.XFpF) - g * g;
    double step = h / g;
    const double c = 1 - 0.5 * step * g2 / g;
    if (c > 0.5) step /= c;  // else Newton's step
    step = std::clamp(step, -1.0, 1.0);
    x *= std::exp(-step);
    if (!(x > 0) || !std::isfinite(x)) return false;
    if (std::fabs(step) < 2e-6) return true;
  }
  return false;
}

// The Cornish-Fisher expansion of the t quantile in the normal one z.
double TCornishFisher(double z, double df) {
  const double z2 = z * z, r = 1 / df;
  return z * (1 + r * ((z2 + 1) / 4 +
                       r * ((5 * z2 * z2 + 16 * z2 + 3) / 96 +
                            r * ((3 * z2 * z2 * z2 + 19 * z2 * z2 + 17 * z2 - 15) / 384 +
                                 r * (((79 * z2 + 776) * z2 + 1482) * z2 * z2 - 1920 * z2 - 945) / 92160))));
}

}  // namespace

// ---- t ----

double TDensity0(double df) {
  const double a = df / 2;
  double r;
  if (a >= 8)
    r = std::exp(-Algdiv(0.5, a));
  else if (a >= 1)
    r = std::exp(Lgamma(a + 0.5) - Lgamma(a));
  else
    r = a * (1 + Gam1(a)) / (1 + Gam1(a - 0.5));
  return r / std::sqrt(df * kPi);
}

double TDensityFast(double t, double df) {
  const double e = 0.5 * (df + 1) * std::log1p(t * t / df);
  if (e <= 16 || e > 800) return TDensity0(df) * std::exp(-e);
  const LD eL = 0.5L * (static_cast<LD>(df) + 1) * std::log1p(static_cast<LD>(t) * t / df);
  const double hi = static_cast<double>(eL);
  return TDensity0(df) * std::exp(-hi) * (1 - static_cast<double>(eL - hi));
}

bool TFast(double t, double df) { return df <= kFastDf && static_cast<LD>(t) * t <= 1e290L * df; }

double TUpperFast(double t, double df) {
  if (t == 0) return 0.5;
  if (t * t <= 1e-18 * df) {
    const double h = std::fabs(t) * TDensity0(df);
    return t > 0 ? 0.5 - h : 0.5 + h;
  }
  const TBetaPair r = IncompleteBetaRatios(df / 2, 0.5, df, static_cast<LD>(t) * t);
  return t > 0 ? 0.5 * r.I : 0.5 + 0.5 * r.Ic;
}

bool TQuantileFast(double p, double df, double& t) {
  if (!(df <= kFastDf) || !(p > 1e-290 && p < 1 - 1e-16)) return false;
  // On the probability of (0, s) where it exceeds 1/4 (its relative digits
  // would go in 1/2 minus a tail), else on the tail P(T > s); s = |t|.
  const double c = std::fabs(p - 0.5), q = std::min(p, 1 - p);
  const bool central = c < 0.25;
  const double f0 = TDensity0(df);
  if (c == 0) {
    t = 0;
    return true;
  }
  if (central && c <= 1e-9 * std::sqrt(df) * f0) {
    t = std::copysign(c / f0, p - 0.5);  // the density is flat to 1e-18 there
    return true;
  }
  const double z = std::fabs(nDistriQuantile(q));
  double s = TCornishFisher(z, df);
  if (!central && (df < 5 || q < 1e-4)) {
    // far out the power law P(T > s) = f(0) df^((df-1)/2) s^-df (the
    // expansion in z falls short there)
    const double tail = std::exp((std::log(f0) + 0.5 * (df - 1) * std::log(df) - std::log(q)) / df);
    s = std::max(s, tail);
  }
  if (!(s > 0)) s = z > 0 ? z : 1;
  auto at = [&](double v) -> TPoint {
    if (!TFast(v, df)) return {0, 0, 0};
    const TBetaPair r = IncompleteBetaRatios(df / 2, 0.5, df, static_cast<LD>(v) * v);
    const double v2 = v * v;
    // v f(v), from the beta factor where the density alone underflows
    double xf = v * TDensityFast(v, df);
    if (!(xf > 1e-290)) xf = BetaPrefix(df / 2, 0.5, df, static_cast<LD>(v) * v);
    return {central ? 0.5 * r.Ic : 0.5 * r.I, xf, -(df + 1) * v2 / (df + v2)};
  };
  if (!Halley(at, central ? c : q, !central, s) || !TFast(s, df)) return false;
  t = p < 0.5 ? -s : s;
  return true;
}

// ---- chi-square ----

bool Chi2QuantileFast(double p, double df, double& x) {
  const double a = df / 2;
  if (a > kGammaFastMax && df <= 1e16 && p >= 1e-300 && p < 1) {
    // Wilson and Hilferty's start is within 1e-9 here (its error falls as
    // 1/df); Halley's steps on the long-double tails (Temme's expansion)
    // and the density (Loader's form) take it the rest of the way in one or
    // two evaluations (the bracketed inversion took up to 0.04 s).
    const bool upper = p > 0.5;
    const double h = 2 / (9 * df), base = 1 - h + nDistriQuantile(p) * std::sqrt(h);
    x = df * base * base * base;
    if (!(x > 0) || !std::isfinite(x)) return false;
    auto at = [&](double v) -> TPoint {
      const double t = static_cast<double>(GammaPQ(a, static_cast<LD>(v) / 2, upper));
      return {t, v * Chi2Density(v, df), a - 1 - v / 2};
    };
    return Halley(at, upper ? 1 - p : p, upper, x);
  }
  if (!(a <= kGammaFastMax) || !(p > 1e-290 && p < 1 - 1e-16)) return false;
  const bool upper = p > 0.5;
  const double target = upper ? 1 - p : p;
  // Wilson and Hilferty, or far down the lower tail the power law
  // P(a, x/2) = (x/2)^a / Gamma(a + 1).
  const double h = 2 / (9 * df), base = 1 - h + nDistriQuantile(p) * std::sqrt(h);
  x = df * base * base * base;
  if (!upper) {
    // (x/2)^a / Gamma(a + 1), where e^-x/2 is near 1
    const double pl = 2 * std::exp((std::log(p) + Lgamma(a + 1)) / a);
    if (base <= 0.1 || pl < 0.2) x = pl;
  }
  if (!(x > 0) || !std::isfinite(x)) return false;
  auto at = [&](double v) -> TPoint {
    const TGammaPQ r = GammaPQFast(a, v / 2, true);
    return {upper ? r.Q : r.P, r.D, a - 1 - v / 2};
  };
  return Halley(at, target, upper, x);
}

// ---- F ----

bool FFast(double x, double df1, double df2) {
  if (!(std::max(df1, df2) <= kFastDf)) return false;
  const double r = df1 * x / df2;  // x / (1 - x) of the beta function's argument
  return r >= 1e-290 && r <= 1e290;
}

TBetaPair FTailsFast(double x, double df1, double df2) {
  return IncompleteBetaRatios(df1 / 2, df2 / 2, static_cast<LD>(df1) * x, df2);
}

double FDensityFast(double x, double df1, double df2) {
  // z^a (1 - z)^b / B(a, b) = x f(x), z = df1 x / (df1 x + df2)
  return BetaPrefix(df1 / 2, df2 / 2, static_cast<LD>(df1) * x, df2, 1 / x);
}

bool FQuantileFast(double p, double df1, double df2, double& x) {
  if (!(std::max(df1, df2) <= kFastDf) || !(p > 1e-290 && p < 1 - 1e-16)) return false;
  const bool upper = p > 0.5;
  const double a = df1 / 2, b = df2 / 2, z = nDistriQuantile(p);
  // Paulson's normal approximation of the cube root of F, or where it has
  // no root ln F's.
  const double c1 = 2 / (9 * df1), c2 = 2 / (9 * df2), A = 1 - c2, B = 1 - c1;
  const double qa = A * A - z * z * c2, disc = A * A * B * B - qa * (B * B - z * z * c1);
  // Far out the power laws of the tails, I_z(a, b) = z^a / (a B(a, b)) and
  // 1 - I_z(a, b) = (1 - z)^b / (b B(a, b)), z = df1 x / (df1 x + df2), where
  // they reach further or Paulson's has no root.
  const double lnB = Betaln(a, b), r = df2 / df1;
  const double power = upper ? r * std::exp(-(std::log1p(-p) + std::log(b) + lnB) / b)
                             : r * std::exp((std::log(p) + std::log(a) + lnB) / a);
  x = power;
  if (qa > 0 && disc >= 0) {
    if (const double u = (A * B + std::copysign(std::sqrt(disc), z)) / qa; u > 0) {
      const bool far = std::min(p, 1 - p) < 1e-4;
      x = !far ? u * u * u : upper ? std::max(power, u * u * u) : std::min(power, u * u * u);
    }
  }
  if (!FFast(x, df1, df2)) return false;
  auto at = [&](double v) -> TPoint {
    if (!FFast(v, df1, df2)) return {0, 0, 0};
    const LD u = static_cast<LD>(df1) * v;
    const TBetaPair r = IncompleteBetaRatios(a, b, u, df2);
    const double d1v = df1 * v;
    return {upper ? r.Ic : r.I, BetaPrefix(a, b, u, df2), a - 1 - (a + b) * d1v / (d1v + df2)};
  };
  return Halley(at, upper ? 1 - p : p, upper, x) && FFast(x, df1, df2);
}

// ---- binomial ----

bool BinomFast(int32_t n, double p) { return n <= kFastDf && p >= 1e-290 && p < 1; }

TBetaPair BinomTailsFast(int32_t n, double p, int32_t k) {
  // P(X <= k) = I_(1-p)(n - k, k + 1), the argument from p exactly
  return IncompleteBetaRatiosY(static_cast<double>(n) - k, k + 1.0, p);
}

double BinomDensityFast(int32_t n, double p, int32_t k) {
  // p^(k+1) (1-p)^(n-k+1) / B(k+1, n-k+1) = (n+1) p (1-p) C(n, k) p^k (1-p)^(n-k)
  return BetaPrefixX(k + 1.0, static_cast<double>(n) - k + 1, p, 1 / ((n + 1.0) * p * (1 - p)));
}

int32_t BinomQuantileFast(int32_t n, double p, double prob) {
  // The smallest k with P(X <= k) >= prob, above 1/2 with P(X > k) <= 1 - prob:
  // from the normal approximation with its skewness term, steps doubling
  // away from it until the answer is bracketed, then bisection (two or three
  // evaluations mostly; at most about 64).
  const bool upper = prob > 0.5;
  const double q = 1 - prob;
  auto holds = [&](int32_t k) {
    if (k >= n) return true;
    const TBetaPair r = BinomTailsFast(n, p, k);
    return upper ? r.Ic <= q : r.I >= prob;
  };
  const double mu = n * p, sd = std::sqrt(mu * (1 - p)), z = nDistriQuantile(prob);
  const double g = sd > 0 ? (1 - 2 * p) / sd : 0;
  const double x = mu + sd * (z + g * (z * z - 1) / 6);
  const int32_t k0 = x >= 0 ? static_cast<int32_t>(std::min(std::ceil(x - 0.5), static_cast<double>(n))) : 0;
  int32_t bad = -1, good = n;  // holds(good), not holds(bad) (-1: none below)
  if (holds(k0)) {
    good = k0;
    for (int64_t d = 1; good > 0; d *= 2) {
      const int32_t k = static_cast<int32_t>(std::max<int64_t>(0, good - d));
      if (!holds(k)) {
        bad = k;
        break;
      }
      good = k;
    }
  } else {
    bad = k0;
    for (int64_t d = 1;; d *= 2) {
      const int32_t k = static_cast<int32_t>(std::min<int64_t>(n, bad + d));
      if (holds(k)) {
        good = k;
        break;
      }
      bad = k;
    }
  }
  while (good - bad > 1) {
    const int32_t mid = bad + (good - bad) / 2;
    if (holds(mid))
      good = mid;
    else
      bad = mid;
  }
  return good;
}

}  // namespace qel::statis_detail
