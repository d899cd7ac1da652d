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
// ln B(a, b) for a, b > 0 without the cancellation of three ln Gamma values.
long double LnBetaL(long double a, long double b);
// ln C(n, k) for 0 <= k <= n.
long double LnBinomL(long double n, long double k);
// I_x(a, b), or 1 - I_x(a, b) when Upper, for a, b > 0 finite and 0 < x < 1
// (Qel_statis_ibeta.cpp); each tail to its own relative accuracy.
double IncompleteBetaRatio(double a, double b, double x, bool Upper = false);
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
