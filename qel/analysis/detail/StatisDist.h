// Helpers of the distribution routines shared by their source files.
#pragma once

#include <cmath>
#include <cstdint>

#include <boost/math/policies/policy.hpp>

namespace qel::statis_detail {

// Boost.Math never raises here: domain errors give NaN, poles and overflow
// infinity, and its iteration limits bound every series and root search.
using Pol = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::denorm_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::rounding_error<boost::math::policies::ignore_error>,
    boost::math::policies::indeterminate_result_error<boost::math::policies::ignore_error>,
    boost::math::policies::promote_float<false>, boost::math::policies::promote_double<false>,
    boost::math::policies::discrete_quantile<boost::math::policies::integer_round_up>>;

// The unit's answer to a lack of memory, the entry's OnNoMemory
// (qel/core/detail/Entry.h): EQELStatisError "<Routine>: not enough memory".
struct TNoMemory {
  const char* Routine;
  [[noreturn]] void operator()() const;
};

// P(a, x), or Q(a, x) when Upper, for a, x > 0 finite (IncompleteGamma).
long double GammaPQ(long double a, long double x, bool Upper);
// P(a, x), Q(a, x) and, WithD, D = x^a e^-x / Gamma(a) (x times the gamma
// density) in double precision (Qel_statis_gamma.cpp), for
// 0 < a <= kGammaFastMax and x > 0 finite: within 1e-13 relative of each,
// down to 1e-300.
struct TGammaPQ {
  double P, Q, D;
};
constexpr double kGammaFastMax = 1e7;
TGammaPQ GammaPQFast(double a, double x, bool WithD = false);
// x^a e^-x / Gamma(a) and the gamma density x^(a-1) e^-x / Gamma(a) for
// the same a and x.
double GammaPrefix(double a, double x);
double GammaDensity(double a, double x);
// ln B(a, b) for a, b > 0 without the cancellation of three ln Gamma values.
long double LnBetaL(long double a, long double b);
// ln C(n, k) for 0 <= k <= n.
long double LnBinomL(long double n, long double k);
// I_x(a, b), or 1 - I_x(a, b) when Upper, for a, b > 0 finite and 0 < x < 1
// (Qel_statis_ibeta.cpp); each tail to its own relative accuracy.
double IncompleteBetaRatio(double a, double b, double x, bool Upper = false);
// I_x(a, b) and 1 - I_x(a, b), each to its own relative accuracy, for
// x = U / (U + V), 1 - x = V / (U + V) with U, V > 0 finite: the t and F
// distributions give their argument so, and its logarithms keep their
// digits where the shapes multiply them.
struct TBetaPair {
  double I, Ic;
};
TBetaPair IncompleteBetaRatios(double a, double b, long double U, long double V);
// Scale x^a (1 - x)^b / B(a, b) for the same x (x (1 - x) times the beta
// density), without underflow where the factor alone would.
double BetaPrefix(double a, double b, long double U, long double V, double Scale = 1);
// The same with 1 - x exact (I_(1-y)(a, b) and its complement), or x exact
// (0 < x, y < 1).
TBetaPair IncompleteBetaRatiosY(double a, double b, double y);
double BetaPrefixX(double a, double b, double x, double Scale = 1);
// The double-precision paths of the t, chi-square and F distributions
// (Qel_statis_dist_fast.cpp), for degrees of freedom up to kFastDf; each
// within 1e-13 relative.  The quantiles give false where they do not settle
// (Qel_statis_dist.cpp's bracketed solvers take over).
constexpr double kFastDf = 1e7;
// Gamma((df + 1)/2) / (Gamma(df/2) sqrt(df pi)), the t density at 0.
double TDensity0(double df);
double TDensityFast(double t, double df);
// Whether P(T > t) takes the double-precision path: df <= kFastDf, and
// df / (df + t^2) a normal double.
bool TFast(double t, double df);
double TUpperFast(double t, double df);
bool TQuantileFast(double p, double df, double& t);
bool Chi2QuantileFast(double p, double df, double& x);
// Whether F takes the double-precision path: df1, df2 <= kFastDf and
// df1 x / df2 within 1e-290 .. 1e290.
bool FFast(double x, double df1, double df2);
// P(F <= x) and P(F > x).
TBetaPair FTailsFast(double x, double df1, double df2);
double FDensityFast(double x, double df1, double df2);
bool FQuantileFast(double p, double df1, double df2, double& x);
// The binomial distribution for n <= kFastDf and 1e-290 <= p < 1: P(X <= k)
// and P(X > k) for 0 <= k < n, the density for 0 <= k <= n, and the
// smallest k with P(X <= k) >= prob for 0 < prob < 1 (above 1/2 decided on
// P(X > k) <= 1 - prob).
bool BinomFast(int32_t n, double p);
TBetaPair BinomTailsFast(int32_t n, double p, int32_t k);
double BinomDensityFast(int32_t n, double p, int32_t k);
int32_t BinomQuantileFast(int32_t n, double p, double prob);
// The chi-square, t and F densities of Qel_statis (their public forms open
// the entry; these serve loops inside routines that have opened it).
double Chi2Density(double x, double df);
double TDensity(double t, double df);
double FDensity(double x, double df1, double df2);
// I_z(a, b) (Upper: 1 - I_z(a, b)) for large a and b (from kLargeShape in
// the incomplete beta function, from 5e5 in the F functions), from
// N = z (a + b) - a, z and zc = 1 - z, each given to its own rounding (N
// without the cancellation of its two terms): the integral of the density
// around its peak (Qel_statis_ibeta.cpp), right to about 1e-16 relative at
// any a and b from some 25 up to the double range.
constexpr double kLargeShape = 1e8;
long double BetaTailLarge(long double a, long double b, long double N, long double z, long double zc, bool Upper);
// Upper tail of the standard normal, P(Z > x), in long double.
long double NormalUpperL(long double x);
// The binomial density at x of n trials (both real, 0 <= x <= n) with
// probabilities p and q = 1 - p, each given to its own rounding, y = n - x,
// and D = x - n p formed by the caller without its cancellation: Loader's
// saddle-point form, which keeps long double's digits at any n.
long double BinomRaw(long double x, long double y, long double n, long double p, long double q, long double D);

}  // namespace qel::statis_detail
