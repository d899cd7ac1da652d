// Statistics of the data-analysis package: probability distributions and
// special functions, the classical tests built on them (t-tests,
// Mann-Whitney, Shapiro-Wilk, Kolmogorov-Smirnov and Lilliefors p-values,
// Fisher's exact test), association measures of contingency tables, and the
// other statistical routines and components of the unit.
//
// Method and sources.  Up to 10^7 degrees of freedom (the shape a of the
// incomplete gamma function, n of the binomial distribution) every special
// function, density, distribution function and quantile of the section is
// computed in double precision, in about the time scipy.special takes or
// less (bench/bench_statis_dist.cpp; README.md gives the ratios).  The
// incomplete gamma function takes the regions of DiDonato and Morris (ACM
// TOMS 12, 1986, Algorithm 654): their series below a = 1 and x = 1.1,
// Temme's uniform expansion for a >= 20 and x / a in [0.4, 1.95]
// (coefficients from tools/make_gamma_temme_table.py), the power series
// below x = a and Legendre's continued fraction above it elsewhere.  The
// incomplete beta function is the method of DiDonato and Morris (ACM TOMS
// 18, 1992, Algorithm 708), whose power series, recurrence, continued
// fraction and expansion in incomplete gamma functions each give the
// smaller of I and 1 - I directly (Temme's expansion, which the paper uses
// for a, b > 100 near the mean, is replaced by the continued fraction
// there).  Both form their factor x^a e^-x / Gamma(a), x^a (1-x)^b / B(a, b)
// from the deviation of x from the mean with Stirling's remainders, and
// form its exponent again in long double where it exceeds 16 (a result
// below about 1e-7): its rounding in double would cost the far tails their
// digits.  The chi-square, t, F and binomial distribution functions take
// both tails from one call, with the beta function's argument given as the
// ratio it is (df / (df + t^2), df1 x / (df1 x + df2)) or from p exactly;
// the densities are those factors over x; the quantiles come from Halley's
// method on the logarithm of the smaller tail in ln x, started from the
// Wilson-Hilferty, Cornish-Fisher or Paulson approximations or, far out,
// the power laws of the tails (2 or 3 steps in the body), the t quantile
// on the probability of (0, |t|) within 1/4 of the median; the binomial
// quantile from the normal approximation with its skewness term, by steps
// doubling to a bracket.  The normal distribution function is erfc with the
// rounding of its argument x / sqrt 2 moved back (1.5e-13 in the far tail),
// the density e^(-x^2 / 2) with x^2 split exactly, the quantile Wichura's
// algorithm AS 241 (as exact as Boost's and several times faster), Erf and
// LnGamma the C library's (lgamma_r), ln Beta and ln C(n, k) Stirling's
// series with log1p so that large arguments lose no digits (long double
// where both shapes are small and ln B near 0); C(n, k) is exact integer
// arithmetic.  Beyond 10^7, and where a quantile lies beyond the doubles or
// p beyond 1e-290 .. 1 - 1e-16, the long-double paths take over: Boost.Math
// (header-only, Boost licence) in 80-bit long double, and ours where Boost
// fails or loses digits, as follows.  The chi-square quantile from 2 10^7
// to 10^16 degrees of freedom (p from 1e-300) takes Halley's steps on the
// long-double tails from Wilson and Hilferty's start (a few microseconds;
// Boost's inversion took up to 0.04 s there).  Where Boost's quantile
// inversion throws or misses (the F quantile far in its lower tail) or may
// not return (the F quantile with a degree of freedom beyond 1e30, where its
// root bracketing stepped on for ever), a bracketed solver on the logarithm
// of the tail takes over; it also solves on our own F functions wherever
// they replace Boost's.  Where Boost goes wrong without a failure, ours
// takes over: P(a, x) with a near x > 1000 by Temme's uniform expansion
// (Boost's series in 1/x was 7.8e-9 off at a = 3e10, 0.46 at 10^14), the
// incomplete beta function with both shapes above 10^8 and the F functions
// with both degrees of freedom above 10^6 by the integral of the density
// around its peak with each term of the exponent of the result's own size
// (Boost's last bit of an exponent of the size of the shapes cost 1e-13 at
// 3 10^6 degrees of freedom and 7e-12 at 2 10^8, and its series do not end
// beyond 10^15), the binomial distribution function beyond n = 10^6 by our
// incomplete beta at the exact p (Boost's lost 4e-11 at n = 2^31 - 1) and
// the F functions with one degree of freedom up to 200 beside one from 100
// on by our incomplete beta (Boost's was up to 1.9e-12 off at whole shapes
// up to 30: 9e-13 at F(499, 20), 1.3e-12 at F(30, 1e8)), the binomial
// density beyond n = 10^6,
// the chi-square and F densities beyond 1000 degrees of freedom (Boost's
// were 2e-11 off at 10^9, wrong by a factor 8 at 10^20) and the
// hypergeometric density beyond npop = 10^5 (a quotient of three binomial
// densities; the logarithms of binomial coefficients lost 1e-19 of their
// size, 1e-10 at npop = 2^31 - 1) by Loader's saddle-point form with every
// deviation from the mean formed without cancellation, and the t
// distribution near t = 0 as 1/2 -+ I_z(1/2, df/2) / 2 from our incomplete
// beta.  The Weibull density is formed in logarithms from ln(x / eta) to
// its last rounding (its powers were 4e-10 off at shape 10^10).  The parts no
// library offers are our own: the exact Kolmogorov-Smirnov distribution by
// the matrix method of Marsaglia, Tsang and Wang (2003) in long double, its
// far tail by the Birnbaum-Tingey sum of the one-sided statistic (exact for
// d >= 1/2, and relatively exact where the two-sided overlap is below 1e-16
// of the p-value), for n above 10^4 by its integral, to which the sum of its
// smooth terms is equal (the trapezoid rule on 4000 nodes); the exact permutation distribution of the Mann-Whitney U
// (a recursion in the two sample sizes that only adds positive terms); and
// Royston's algorithm AS R94 (1995) for Shapiro-Wilk in double precision.
// ErfApprox keeps its ten-coefficient approximation (1.2e-7 absolute),
// LillieforsPValue the Dallal-Wilkinson approximation, LillieforsQuantile its
// polynomials.
//
// Accuracy, measured against mpmath at 40 digits on tables that span each
// domain, tails included (tests/data/make_statis_dist_reference.py): every
// special function, density, distribution function (down to 1e-300) and
// quantile (p from 1e-300 to 1 - 1e-16) within 1e-13 relative; the worst
// cases are the t and chi-square quantiles 2.5e-14 and the chi-square
// density 1.9e-14; the normal functions, Erf, LnGamma and LnBeta stay below
// 5e-16.  IncompleteBeta: within 3e-14 relative on 2815 points with a and b
// from 1e-6 to 1e7 and x from 1e-300 to 1 - 1e-16 (results down to 1e-300).
// At 5,000 random points of the ordinary ranges (degrees of freedom and
// shapes log-uniform, mostly from 0.1 to 10^4, every other one an integer,
// arguments over the body and the tails, probabilities down to 1e-300) and
// on both sides of each hand-over between methods
// (tests/data/make_statis_dist_ordinary_reference.py) every value within
// 1e-13 relative, the worst 5.2e-14 (IncompleteBeta near 1e-288, LnBeta
// where ln B is near 0: there it keeps 1e-19 absolute, 1e-13 relative from
// |ln B| = 1e-6 on).  Over the whole double range (shapes and
// degrees of freedom from 1e-300 to 1e300, n up to 2^31 - 1, arguments at
// and tens of standard deviations off the centre: IncompleteGamma and the
// chi-square functions, the t and F functions, IncompleteBeta and the
// binomial functions, and every other function of this section: the
// normal functions and Erf, LnGamma, LnBeta, BinomCoeff and LnBinomCoeff,
// the chi-square, t, F, Weibull and hypergeometric densities (npop up to
// 2^31 - 1), the t, F and binomial quantiles, the U functions at every
// size they take, and KSPValue far in the tail of samples up to 3 10^6;
// tests/data/make_statis_dist_range_reference.py) every value within 1e-13
// relative, or 0 where it lies below the doubles and +-inf where beyond;
// no range limit applies.  A quantile at a shape near 10^14 takes some 50 ms
// (its solver evaluates the distribution function a few dozen times).  The exact KS p-value is within 1e-10
// relative of mpmath (50 digits) for n up to 1000; Shapiro-Wilk W and p are
// within 1e-9 of a double-precision transcription of AS R94 for n = 3 to
// 5000 (scipy's single-precision version differs by a few 1e-6 in W, and
// near W = 1 by up to 1e-2 in p).  The tests' means, variances and sums of
// squares come from the library's centred sums (two passes, or Welford's
// updates merged), with differences of means taken without their rounding,
// and long double holds their squares: the t statistics and degrees of
// freedom, F of the analysis of variance and Levene's test, Grubbs' g and
// the Durbin-Watson statistic stay within 1e-12 of exact values at offsets
// 1e8, 6e6 (sd 0.01) and 1.7e9 (sd 1e-3), for near-constant data and times
// 2^600 and 2^-600; Shapiro-Wilk's W works on (x - min) / range and keeps
// its 1e-9 there (tests/data/make_statistics_accuracy_reference.py).
//
// Meanings.  Where the routine's own description is silent, a routine means
// what scipy.stats means by it: distribution functions are P(X <= x), their
// upper tails P(X > x) (the survival function); a quantile of a continuous
// distribution is the x with P(X <= x) = p, of a discrete one the smallest k
// with P(X <= k) >= p (scipy's ppf); the t-tests are ttest_1samp, ttest_rel
// and ttest_ind (equal_var True or False); Mann-Whitney is mannwhitneyu with
// the continuity correction; Shapiro-Wilk is shapiro.  A one-sided test
// (TwoSided false) is scipy's alternative='greater': its p-value is the
// probability of a statistic at least as large as the one observed.
//
// Units: none; probabilities lie in [0, 1].
//
// Failure values.  Routines that return a probability, statistic or critical
// value report invalid input (NaN, degrees of freedom <= 0, probabilities
// outside [0, 1], negative counts, too few data) by a negative value (-1 unless
// stated); routines with an Integer result return a status (0 = success,
// negative = failure).  The special functions keep their documented failure
// values (0 for LnGamma at x <= 0, IncompleteGamma at x <= 0 or a <= 0, ...).
// Infinite arguments give the limits where one exists.  Every iteration is
// bounded: each series, continued fraction and root search ends by a count
// as well as by its tolerance; no routine hangs.  Only FisherTransform and HyperGeoDistriDensity
// raise EQELStatisError, with the texts given below, and the tests that
// work on copies of their data (the t, Mann-Whitney, Shapiro-Wilk, Levene,
// runs, median, chi-square, normality and Friedman tests, Anova1F and
// EstimateProbDensity) raise EQELStatisError "<routine>: not enough memory"
// when their storage cannot be had; so does every other routine of the unit
// that allocates (the components' "TCFEvaluator.<method>", ...).  Every
// routine but the closed forms and accessors opens the library's entry: a
// thread's cancellation is held off for the call (a deferred or asynchronous
// pthread_cancel acts after it returns, or in the application's own
// handlers: OnModelCreateRequest, OnModelApplyRequest, OnCheckAbort and the
// density estimate's feedback run with the application's cancellation).
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: every routine is a pure function of its arguments and may run on
// any thread at the same time as the others (the vectors handed in must not
// change meanwhile).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/Qel_vector.h"
#include <memory>
#include "qel/numerics/Qel_matrix.h"

namespace qel {

// ---- distributions ------------------------------------------------------------------

// The unit's error class; its messages begin with the routine's name and a
// colon.
QEL_DECLARE_EXCEPTION(EQELStatisError, EQELError);

// Significance levels 0.20, 0.15, 0.10, 0.05 and 0.01.
enum TSignifLevel : uint8_t { Dot20, Dot15, Dot10, Dot05, Dot01 };

// Significance levels of the hypothesis tests, with their numeric values.
enum TSignifLevelEx : uint8_t { Dot001, Dot002, Dot005, Dot010, Dot020, Dot050, Dot100, Dot200, Dot500 };
inline constexpr std::array<double, 9> NumericSigLevel{0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5};

// The kind of a two-sample t-test: paired samples, equal variances (pooled),
// unequal variances (Welch).
enum TtTestVersion : uint8_t { ttPaired, ttHomoScedastic, ttHeteroScedastic };

// Scaling of the data before a PLS model is built (for the unit's users).
enum TPLSSclMode : uint8_t { scmCenter, scmStandardize };

// Critical values of the one-sample Kolmogorov-Smirnov statistic D: row 0
// holds the levels of TSignifLevel, row n (1..20) the critical values for n.
extern const std::array<std::array<double, 5>, 21> KSCritValues;

// ---- normal distribution and error function ----

// exp(-x^2/2) / sqrt(2 pi).
double nDistriDensity(double x);
// P(Z <= x) for a standard normal Z.
double nDistriIntegral(double x);
// z with nDistriIntegral(z) = p; 0 for p outside (0, 1) and for NaN.
double nDistriQuantile(double p);
// The error function.
double Erf(double x);
// The error function by a ten-coefficient rational-exponential approximation
// (absolute error below 1.3e-7); kept for the routines that promise it.
double ErfApprox(double x);

// ---- gamma and beta functions ----

// ln Gamma(x); 0 for x <= 0 and NaN; +inf for x = +inf.
double LnGamma(double x);
// Regularised lower incomplete gamma P(a, x); 0 when x <= 0, a <= 0 or an
// argument is NaN; 1 for x = +inf.
double IncompleteGamma(double x, double a);
// ln B(a, b); 0 when a <= 0, b <= 0 or an argument is NaN.
double LnBeta(double a, double b);
// Regularised incomplete beta I_x(a, b); 0 for x < 0, 1 for x > 1; 0 when
// a <= 0, b <= 0 or an argument is NaN.
double IncompleteBeta(double x, double a, double b);
// C(n, k), exact (64-bit); 0 when n < 0, k < 0 or k > n; INT64_MAX when the
// value exceeds the 64-bit range (C(66, 33) is the largest central value held).
int64_t BinomCoeff(int32_t n, int32_t k);
// ln C(n, k); -1 when n < 0, k < 0 or k > n.
double LnBinomCoeff(int32_t n, int32_t k);

// ---- densities ----

// Weibull density beta/eta (x/eta)^(beta-1) exp(-(x/eta)^beta) (scipy's
// weibull_min with shape beta and scale eta); 0 when x <= 0, eta <= 0,
// beta <= 0 or an argument is NaN.
double WeibullDensity(double x, double beta, double eta);
// The hypergeometric probability of k successes in a sample of nsample drawn
// without replacement from npop objects of which K = Round(p npop) are
// successes; 0 when k lies outside max(0, nsample + K - npop)..min(K, nsample).
// Within 1e-13 relative at every size (beyond npop = 10^5 by Loader's form).
// Raises EQELStatisError, checked in this order:
// "HyperGeoDistriDensity: probability p must be between 0.0 and 1.0",
// "HyperGeoDistriDensity: npop must be greater than 0",
// "HyperGeoDistriDensity: nsample must not be greater than npop",
// "HyperGeoDistriDensity: nsample must not be less than 1".
double HyperGeoDistriDensity(double p, int32_t npop, int32_t nsample, int32_t k);

// ---- chi-square, t and F distributions ----
// The Integer forms are the unit's interface; the Double forms take
// fractional degrees of freedom (Welch's test needs them); degrees of
// freedom of another integer type must be cast to one of the two.  Invalid input
// (NaN, df <= 0, a probability outside [0, 1]) gives -1.  Densities at a point
// where they are infinite (chi-square df = 1 at 0, F df1 = 1 at 0) give +inf;
// quantiles at p = 1 give +inf (and -inf at p = 0 for t).

double Chi2DistriDensity(double x, int32_t df);
double Chi2DistriDensity(double x, double df);
// P(X <= x); 0 for x <= 0.
double chi2DistriIntegral(double x, int32_t df);
double chi2DistriIntegral(double x, double df);
// P(X > x), the p-value of a statistic x, with full relative accuracy when it
// is small (1 - chi2DistriIntegral loses it).
double chi2DistriUpperTail(double x, double df);
double chi2DistriQuantile(double p, int32_t df);
double chi2DistriQuantile(double p, double df);

double tDistriDensity(double t, int32_t df);
double tDistriDensity(double t, double df);
// P(T <= t).
double tDistriIntegral(double t, int32_t df);
double tDistriIntegral(double t, double df);
// P(T > t).
double tDistriUpperTail(double t, double df);
double tDistriQuantile(double p, int32_t df);
double tDistriQuantile(double p, double df);

double FDistriDensity(double x, int32_t df1, int32_t df2);
double FDistriDensity(double x, double df1, double df2);
// P(F <= x); 0 for x <= 0.
double FDistriIntegral(double x, int32_t df1, int32_t df2);
double FDistriIntegral(double x, double df1, double df2);
// P(F > x).
double FDistriUpperTail(double x, double df1, double df2);
double FDistriQuantile(double p, int32_t df1, int32_t df2);
double FDistriQuantile(double p, double df1, double df2);

// ---- binomial distribution ----
// n trials with success probability p; k successes.  Invalid input (n < 0,
// p outside [0, 1] or NaN) gives -1; k outside 0..n gives 0 (density) or
// 0 / 1 (integral below 0 / above n).

// P(X = k).
double BinomDistriDensity(int32_t n, double p, int32_t k);
// P(X <= k).
double BinomDistriIntegral(int32_t n, double p, int32_t k);
// The smallest k with P(X <= k) >= prob, returned in k (scipy's ppf, except
// that prob = 0 gives 0 where scipy gives -1; prob = 1 gives n, 0 for
// p = 0; above 1/2 decided on the upper tail).  Status 0, or -1 for invalid
// n, p or prob (k := -1).
int32_t BinomDistriQuantile(int32_t n, double p, double prob, double& k);

// ---- Mann-Whitney U distribution ----
// The exact distribution of U (the number of pairs (x, y) with x > y) for
// samples of n1 and n2 untied values, n1, n2 >= 1 and n1 n2 <= 10000 (for
// more the routines give -2: the work grows with (n1 n2)^2).  Invalid sizes
// give -1.

// P(U = u); 0 for u outside 0..n1 n2.
double UDistriDensity(int32_t n1, int32_t n2, int32_t u);
// P(U <= u); 0 below 0, 1 from n1 n2 on.
double UDistriIntegral(int32_t n1, int32_t n2, int32_t u);
// The smallest u with P(U <= u) >= prob; -1 for invalid input, -2 as above.
int32_t UDistriQuantile(int32_t n1, int32_t n2, double prob);

// ---- Kolmogorov-Smirnov and Lilliefors statistics ----

// P(D_n >= d) for the one-sample two-sided statistic D_n of n observations:
// 1 for d = 0, 0 for d >= 1; -1 for n <= 0, d < 0 or NaN.  Exact for n up to
// 1000, and beyond wherever n m^2 <= 10^8 with m = 2 floor(n d) + 1 or p is
// below 1e-5 (1e-13 relative, checked up to n = 3 10^6); elsewhere the limiting
// Kolmogorov distribution at d (sqrt(n) + 0.12 + 0.11/sqrt(n)) (Stephens),
// about 3e-4 relative.
// At most about 0.1 s.
double KSPValue(int32_t n, double d);
// The critical value of D_n at a level: the d with KSPValue(n, d) = level
// (to 1e-12 relative), started from KolmogSmir1SampleTestStat; -1 for n <= 0
// or a level outside the enumeration.
double KSQuantile(int32_t n, TSignifLevel level);
// The tabulated critical value for 1 <= n <= 20, else c / sqrt(n) with
// c = 1.073, 1.138, 1.224, 1.358, 1.628 for Dot20 .. Dot01; -1 for n <= 0 or a
// level outside the enumeration.
double KolmogSmir1SampleTestStat(int32_t n, TSignifLevel level);
// Dallal-Wilkinson approximation of the Lilliefors p-value (at most 1;
// they fitted it for p <= 0.1, above it is only indicative); 1 from d = 0
// up to the vertex of its parabola in d, so it never rises with d;
// -1 for n < 6, d < 0 or NaN.
double LillieforsPValue(int32_t n, double d);
// 1 / sqrt(n A(1 - alpha) + B(1 - alpha)) with the two Lilliefors
// polynomials; -1 for n <= 0, alpha outside [0, 1] or NaN.
double LillieforsQuantile(int32_t n, double alpha);

// ---- Fisher's z, ratio and confidence interval ----

// (m1 - m2)^2 / max(s1^2 + s2^2, 1e-6).
double CalcFishQ(double m1, double m2, double s1, double s2);
// artanh r = 0.5 ln((1 + r)/(1 - r)); raises EQELStatisError
// "FisherTransform: argument out of range" for r <= -1, r >= 1 and NaN.
double FisherTransform(double r);
// tanh z = (exp(2z) - 1)/(exp(2z) + 1).
double FisherTransformInv(double z);
// nDistriQuantile(1 - alpha/2) sigma / sqrt(n): the half-width of the
// two-sided confidence interval of a mean; -1 for n <= 0 or NaN.
double ConfidenceInterval(double alpha, double sigma, int32_t n);

// ---- contingency tables ----
// Tables are indexed [column][row] from 0.  2 x 2 tables: a = [0][0],
// b = [1][0], c = [0][1], d = [1][1].

// The hypergeometric probability of the 2 x 2 table under its margins.  prob
// := 0 first; status -1 when the table is not 2 x 2, -2 when its cells add up
// to more than 1000, -3 when a cell is negative (-3 wins over -2).
int32_t Prob2x2Contingency(const TInt2DArray& table, double& prob);
// Fisher's exact test of a 2 x 2 table: pLow = P(a' <= a), pHigh =
// P(a' >= a), pTwo = the sum of the probabilities of all tables (same
// margins) not more probable than the observed one (within 1e-7 relative, so
// ties computed with rounding stay in).  Statuses as Prob2x2Contingency; the
// table is not changed.
int32_t FisherExactTest(const TInt2DArray& table, double& pLow, double& pHigh, double& pTwo);
// The adjusted Rand index of a table that carries its marginal sums (last
// row the column totals, last column the row totals, last cell the grand
// total).  1 when the index is undefined because both partitions agree
// trivially (all in one class, or all singletons), as scikit-learn; missing
// cells of a ragged table count as 0.
double AdjustedRandIx(const TInt2DArray& table);
// Goodman-Kruskal lambda of a table with its marginal sums: lambdaRow
// predicts the row from the column, lambdaCol the column from the row.  Both
// := 0 first; status -1 when a row or column does not add up to its margin
// (or the table is ragged or smaller than 2 x 2), -2 when a lambda is
// undefined (all objects in one row or one column; that lambda stays 0).
int32_t Lambda(const TInt2DArray& table, double& lambdaRow, double& lambdaCol);

// ---- t-tests ----
// The p-value is the result; invalid input gives a negative result and
// status: -1 fewer than two values in a sample (paired: pairs), -2 paired
// samples of different length, -3 no variance (all differences equal, or
// both samples constant), -4 a value is NaN or infinite.  All elements of the
// vectors are used.  tValue is the t statistic, DF its degrees of freedom
// (fractional for Welch's test).  Mean1/Mean2 and StdDev1/StdDev2 are the
// sample means and standard deviations (divisor n - 1); for the paired test
// Mean1 and StdDev1 are those of the differences Data1 - Data2 and Mean2 = 0,
// StdDev2 = 0.  With TwoSided false the p-value is P(T >= t), i.e. the
// alternative "mean of Data1 greater".  The paired test takes the
// differences' moments from the two samples centred each at its own scale
// (x - y is never formed in double): values near +-DBL_MAX whose
// differences overflow, or a sample beside another's offset, keep t, DF and
// p within 1e-12; Mean1 and StdDev1 are then infinite where they lie beyond
// the doubles.

double Perform2SampleTTest(const TVector& Data1, const TVector& Data2, TtTestVersion Version, bool TwoSided,
                           double& tValue, double& pValue, double& DF, double& Mean1, double& Mean2, double& StdDev1,
                           double& StdDev2, int32_t& Status);
double Perform2SampleTTest(const TVector& Data1, const TVector& Data2, TtTestVersion Version, bool TwoSided);
// The one-sample test of mean Mu0 (scipy's ttest_1samp).
double Perform1SampleTTest(const TVector& Data, double Mu0, bool TwoSided, double& tValue, double& pValue, double& DF,
                           double& Mean, double& StdDev, int32_t& Status);
double Perform1SampleTTest(const TVector& Data, double Mu0, bool TwoSided);

// ---- Mann-Whitney U test ----
// U is the statistic of Data1 (pairs with x1 > x2 plus half the ties).  The
// p-value is exact (UDistri...) when the samples hold no ties and
// n1 n2 <= 10000; otherwise it is the normal approximation with the tie
// correction and a continuity correction of 0.5.  Two-sided: 2 P(U' >=
// max(U, n1 n2 - U)), at most 1; one-sided: P(U' >= U).  -1 for an empty
// sample, -4 for a NaN value (U := 0).
double PerformMannWhitneyUTest(const TVector& Data1, const TVector& Data2, bool TwoSided, double& U);

// ---- Shapiro-Wilk test ----
// P(W' <= w) under normality (the p-value of W) for a sample of n values of
// which the n1 smallest are observed (n1 = n: a complete sample); algorithm
// AS R94.  n = 3 is exact.  -1 for n < 3, n > 5000 (beyond the range the
// algorithm is fitted for), n1 < 3, n1 > n, censoring with n < 20 or of
// more than 80 % of the sample, and for w outside (0, 1].
double ShapiroWilkIntegral(double w, int32_t n, int32_t n1);
// W and its p-value for the values of Data (a sorted copy is used; Data is
// not changed).  NCensored values are taken as missing above the observed
// ones (0 for a complete sample).  Status 0; -1 fewer than 3 values
// (W := p := -1), -2 more than 5000 values (W and p computed, the p-value
// then beyond the approximation's range; above 10^6 values nothing is
// computed and W = p = -1), -3 all values equal (a range below 1e-19 of the
// largest magnitude; W := p := 1),
// -4 censoring not allowed (NCensored < 0, or > 0 with n < 20), -5 more
// than 80 % censored, -6 a value is NaN or infinite.  The range is taken of
// the values brought into [-1, 1] by a power of two: data near +-DBL_MAX
// are ordinary.
int32_t ShapiroWilkTest(const TVector& Data, int32_t NCensored, double& W, double& p);

// ---- PLS model file ----
// The comment of a PLS model file: the text of its first <comment> element
// (entities decoded), searched in the first 1 MiB of the file.  Status 0;
// -1 the file cannot be opened or read, -2 it holds no complete <comment>
// element (Comment := "" in both cases).
int32_t LoadPLSModelComment(const std::string& FileName, std::string& Comment);

// ---- variance and runs tests, percentile and density estimate -----------------------

// One-way grouping of Data by the labels of Groups (numbered in the order in
// which they first occur).  Both return the p-value P(F' >= f) with G - 1 and
// N - G degrees of freedom, or -1 (a single group, or a value that is not a
// number: f := NaN), -2 (G >= N), -3 (both mean squares 0; f := 0), -4
// (lengths differ).  A within mean square of 0 beside a positive between one
// gives f = 1.7e38 and p = 0.  The sums of squares are centred on the group
// means (Welford's updates, merged as Chan's), in long double: offsets and
// scales of the data cost no digits, and f is right wherever the data are
// finite, also when a sum of squares itself lies beyond the double range
// (it is then reported as an infinity).
// Levene's test of equal variances on the absolute deviations from the group
// means (scipy's levene with center='mean').
double LeveneTest(const TVector& data, const TIntVector& groups, double& f);
// The one-way analysis of variance (scipy's f_oneway).
double Anova1F(const TVector& data, const TIntVector& groups, double& ssBetween, double& ssWithin, double& ssTotal,
               int32_t& dfBetween, int32_t& dfWithin, int32_t& dfTotal, double& f);
// P(at most runs runs) of n1 elements of one kind and n2 of the other in
// random order, exact (long double sums of exact binomial coefficients);
// 0 for counts below 1 or runs below 2.
double ExactRunsTest(int32_t n1, int32_t n2, int32_t runs);
// The runs test of the bits 0..Size: exact while both kinds have at most 25
// elements, else the normal approximation (one-sided, towards the observed
// side).  True when randomness is rejected at 5 %.
bool RunsTest(const TBitFld& bits, double& p);
// The runs test of the series about its median (values above it are one
// kind); false with p = -1 when the quartiles cannot be formed.
bool RunsTestSerial(const TVector& data, double& p);
// The element of rank round(pct (highIdx - lowIdx + 1) / 100) (at most
// highIdx - lowIdx) within data[lowIdx..highIdx], by selection: the range is
// reordered in place.  Status 0; -1 an index outside the array, -3 highIdx
// < lowIdx, -2 pct outside 0..100 (or NaN); value := 0 on failure.
int32_t PercentileOfArray(std::span<double> data, double pct, int32_t lowIdx, int32_t highIdx, double& value);

// (Sender, count of work items done, percent done) of the density estimate:
// one report per value and per grid point, the last one at 100 %.
using TDensityFeedback = std::function<void(TObject* Sender, double count, double percent)>;
// Kernel density estimate with local widths.  data is sorted in place.  Each
// value's width is the mean gap between its sorted neighbours within window
// of it (scanned downwards from the next value and upwards from the value
// itself, as long as the value reached lies closer than window), or window
// when no gap is found; the Gaussian kernel of value i has the width scale
// times that (scale <= 0 counts as 1; a width of 0 counts as scale).
// density gets numSteps + 1 values (numSteps clamped to 10..10000) at
// rangeLow + j (rangeHigh - rangeLow) / numSteps; minIx and maxIx are the
// first 1-based indices of the smallest and largest.  The work grows as n log n for
// the widths and n numSteps for the sums (kernels that underflow to 0 are
// skipped).
void EstimateProbDensity(TVector& data, TVector& density, double rangeLow, double rangeHigh, double scale,
                         double window, int32_t numSteps, int32_t& minIx, int32_t& maxIx,
                         const TDensityFeedback& feedback);

// ---- random numbers of a tabulated density ------------------------------------------

// Random numbers whose density follows a table of Resolution points over
// [LowBorder, HighBorder): point ix (1-based) stands for the cell starting at
// Lambda(ix).  Sampling by rejection with linear interpolation between the
// points (the last cell falls to 0 at HighBorder), from the run-time
// generator.  Table values belong in 0..1; a value of 1 or more is always
// accepted.  A table of zeros accepts nothing: after 100000 rejections the
// last candidate is returned.  With LowBorder = HighBorder every number is
// LowBorder and IndexOfLambda gives 0 below, Resolution + 1 from there on.
class TRandGen : public TComponent {
 public:
  // Resolution 500, a uniform table.
  explicit TRandGen(TComponent* AOwner);
  ~TRandGen() override;

  double LowBorder() const { return FLowBorder; }
  void SetLowBorder(double Value) { FLowBorder = Value; }
  double HighBorder() const { return FHighBorder; }
  void SetHighBorder(double Value) { FHighBorder = Value; }
  int32_t Resolution() const { return FResolution; }
  // Clamped to 10..4000; the table becomes uniform (all 1).
  void SetResolution(int32_t count);
  // 0 outside 1..Resolution; writes are clamped to 0..1 (NaN stores 0) and
  // ignored outside.
  double Probability(int32_t Idx) const;
  void SetProbability(int32_t Idx, double Value);
  double Lambda(int32_t ix) const;
  int32_t IndexOfLambda(double Lambda) const;
  double Random() const;
  // Minimum to 0, maximum to 1 (nothing when all values are equal).
  void Normalize();
  // Every value divided by the maximum; false (no change) when it is not above 0.
  bool Standardize();
  void UniformDistri();
  // exp(-(x - m)^2 / (2 s^2)) at every point; s <= 0 (or NaN) leaves the table unchanged.
  void NormalDistri(double m, double s);
  void WeibullDistri(double beta, double eta);
  void tDistri(int32_t df);
  void Chi2Distri(int32_t df);
  void FDistri(int32_t df1, int32_t df2);

 private:
  double FLowBorder = 0, FHighBorder = 0;
  int32_t FResolution = 500;
  std::vector<double> FDistVec;
};

// ---- classifier evaluation and cross-validation -------------------------------------
// TCFEvaluator evaluates a dichotomous classifier from pairs of a true class
// value and an estimated score: the confusion matrix at a threshold, twelve
// rates and scores derived from it, the ROC curve with its area, and the
// thresholds that maximise the Matthews correlation, the accuracy and the
// informedness.  TCrossValidator cross-validates a model that the
// application builds and applies through two events: the rows of a
// predictor and a response matrix go in random test sets of a fixed size,
// every row is predicted exactly once, and per response column the
// prediction error sum of squares (PRESS) and, for responses coded 0/1, the
// counts of a confusion matrix are kept.
//
// Method and accuracy: the rates are quotients of 64-bit counts formed in
// double precision (a zero denominator gives 0); the area under the ROC
// curve is the trapezoid sum over groups of equal scores, so that tied
// scores count as one step (half a pair for every tied positive-negative
// pair, as the Mann-Whitney statistic counts it) whatever their order.
// Against scikit-learn, confusion_matrix, f1_score and matthews_corrcoef
// agree to the last bit or to 1e-15, roc_auc_score to 1e-15 (untied scores).
//
// Failure values (nothing raises but TCrossValidator::Execute's four checks):
// the status codes and error values of each routine below (-1, -2, -3);
// true values that are not exactly two distinct numbers (more classes, all
// equal, a NaN among them) are "not dichotomous".
//
// Threads: one owner at a time; TCrossValidator draws its test sets from the
// process-wide, unlocked run-time generator (Random).

class TCFEvaluator : public TComponent {
 public:
  // Both arrays of length 1 (0 and 0); not sorted, not dichotomous.
  explicit TCFEvaluator(TComponent* AOwner);
  ~TCFEvaluator() override;

  // The common length of the two arrays, -1 when they differ.  SetNData
  // (n > 0 only) resizes both, keeping values (new ones 0); it keeps the
  // dichotomy test as it was before the resize.  Growing clears the sorted
  // flag, since the new pairs are not in order.
  int32_t NData() const;
  int32_t GetNData() const { return NData(); }
  void SetNData(int32_t n);
  // 1-based; reads outside give 0, writes outside are ignored.  Writing a
  // true value re-tests the dichotomy; writing a score clears the sorted
  // flag.  After a sort both address the pairs in descending order of score.
  double TrueData(int32_t ix) const;
  double GetTrueData(int32_t ix) const { return TrueData(ix); }
  void SetTrueData(int32_t ix, double value);
  double EstimData(int32_t ix) const;
  double GetEstimData(int32_t ix) const { return EstimData(ix); }
  void SetEstimData(int32_t ix, double value);
  // The threshold of the last confusion matrix, and the two true values
  // (DichoV1 < DichoV2; the larger is the positive class).
  double Threshold() const { return FCFThresh; }
  double DichoV1() const;
  double DichoV2() const;

  // Column Col (all rows) of SrcMat becomes the true values (the sorted flag
  // is cleared, the dichotomy re-tested) or the scores (the sorted flag is
  // cleared).  -1 for an absent matrix or a column outside it (nothing
  // changes); CopyTrueFromMatrix -2 when the values are not dichotomous;
  // else 0.
  int32_t CopyTrueFromMatrix(int32_t Col, const TMatrix* SrcMat);
  int32_t CopyEstFromMatrix(int32_t Col, const TMatrix* SrcMat);
  // The first true value and the first one that differs from it, ascending;
  // true when every value is one of the two.  Fewer than two values give 0,
  // 0 and false; all values equal give false.
  bool GetActualDichoValues(double& v1, double& v2) const;
  // Sorts the pairs by descending score (comb sort, the true values moved
  // along) unless they are sorted; -1 when the lengths differ, else 0.
  int32_t SortEstimated();
  // Counts the confusion matrix at CFThresh (predicted positive when
  // score - CFThresh >= 0), sorting first: 0; -1 the lengths differ; -2 not
  // dichotomous.
  int32_t CalcConfusionMatrix(double CFThresh);
  // The four counts (cut to 32 bits) and Threshold: 0; -1 not sorted; -2 not
  // dichotomous.
  int32_t GetConfMatValues(int32_t& tp, int32_t& fp, int32_t& tn, int32_t& fn, double& Thresh) const;
  // The ROC curve (ROCCoords[0] false positive rates, [1] true positive
  // rates, [2] the scores: one point after every group of equal scores, in
  // descending order of score, and a last point (1, 1) with the lowest
  // score), BestROC (the point farthest from the diagonal), AUC, and the
  // thresholds of best Matthews correlation, accuracy and informedness from
  // a scan of about 110 thresholds over the range of the scores (an output
  // whose measure never reaches 0 is left untouched; ties of the best value
  // give the mean of their run of thresholds).  0; -1 not dichotomous; -2 no
  // positive or no negative pair; -3 the lengths differ.  The confusion
  // matrix afterwards is that of the last threshold scanned.
  int32_t OptimizeThresholds(TDouble2DArray& ROCCoords, int32_t& BestROC, double& AUC, double& ThreshMMC,
                             double& ThreshAccuracy, double& ThreshInformedness);

  // Rates and scores of the confusion matrix; -1 when not sorted, -2 when not
  // dichotomous (which wins), except Informedness (-2, -3) and MatthewsCorr
  // (-3, -2).
  double TpRate() const;        // tp / (tp + fn)
  double FnRate() const;        // fn / (tp + fn)
  double TnRate() const;        // tn / (tn + fp)
  double FpRate() const;        // fp / (tn + fp)
  double Precision() const;     // tp / (tp + fp)
  double NegPredVal() const;    // tn / (tn + fn)
  double ThreatScore() const;   // tp / (tp + fn + fp)
  double F1Score() const;       // 2 tp / (2 tp + fn + fp)
  double Accuracy() const;      // (tp + tn) / all
  double Informedness() const;  // TpRate + TnRate - 1
  double MatthewsCorr() const;  // (tp tn - fp fn) / sqrt of the four margins' product
  double UncertCoeff() const;   // symmetric uncertainty 2 (Hp + Ht - Hj) / (Hp + Ht + 1e-15)

 private:
  // The dichotomy of the true values; re-tested on demand after a change.
  void TestDichotomy() const;
  bool IsDicho() const;
  // The error value of a rate: NotDicho when not dichotomous, NotSorted when
  // not sorted, else 0 (valid).
  double RateError(double NotSorted, double NotDicho) const;

  // The bodies of SortEstimated and CalcConfusionMatrix, for the routines
  // that have opened the entry.
  int32_t Sort();
  int32_t Confusion(double CFThresh);

  TDoubleArray FTrueVec;
  TDoubleArray FEstVec;
  bool FIsSorted = false;
  int64_t Ftp = 0, Ffp = 0, Ftn = 0, Ffn = 0;
  double FCFThresh = 0;
  mutable bool FDichoStale = false;
  mutable bool FIsDicho = false;
  mutable double FDichoV1 = 0, FDichoV2 = 0;
};

// Predict for the rows of ObjectList (1-based row numbers, ascending): the
// handler builds a model from them and sets Success.
using TOnModelCreateRequestEvent =
    std::function<void(TObject* Sender, int32_t PercentDone, const TIntArray& ObjectList, bool& Success)>;
// Predictors holds one row of XMat; Response arrives with one element per
// column of YMat (the previous call's values) and receives the predictions.
using TOnModelApplyRequestEvent =
    std::function<void(TObject* Sender, int32_t PercentDone, const TDoubleArray& Predictors, TDoubleArray& Response)>;

class TCrossValidator : public TComponent {
 public:
  // Test sets of 2 rows; XMat and YMat are empty matrices of its own.
  explicit TCrossValidator(TComponent* AOwner);
  ~TCrossValidator() override;

  // Rows per test set, at least 1; setting it marks the results invalid.
  int32_t SizeTestSet() const { return FTestSize; }
  void SetTestSize(int32_t a);
  void SetSizeTestSet(int32_t a) { SetTestSize(a); }
  // The predictors and responses, one row per object.  The validator's own
  // matrices live as long as it does; a matrix assigned here stays the
  // caller's (never freed by the validator).  nullptr unassigns.
  TMatrix* XMat() const { return FXMat; }
  void SetXMat(TMatrix* Value) { FXMat = Value; }
  TMatrix* YMat() const { return FYMat; }
  void SetYMat(TMatrix* Value) { FYMat = Value; }
  bool IsExecuting() const { return FIsRunning; }

  // Runs the validation: true when every row was predicted.  False when
  // OnCheckAbort asked to stop or when OnModelCreateRequest failed for as
  // many passes in a row as there are rows; the results are then invalid.
  // EQELStatisError "TCrossValidator.Execute: data matrix not assigned",
  // "TCrossValidator.Execute: number of rows of XMat and YMat not equal",
  // "TCrossValidator: OnModelApplyRequest event is not assigned",
  // "TCrossValidator: OnModelCreateRequest event is not assigned" (checked
  // in this order).  An exception from a handler propagates after
  // IsExecuting is reset.  A TestSize above n div 2 + 1 is lowered to it.
  bool Execute();

  // Per response column (1-based): sqrt(PRESS / rows), TP / (TP + FN) (0
  // when TP + FN = 0, as without 1-coded responses), FP / (FP + TN) (1 when
  // FP + TN = 0); outside the columns the sums and counts read 0, giving 0,
  // 0 and 1.  -1 while the results are invalid (after SetTestSize or a
  // stopped run).
  double RMSEP(int32_t ix) const;
  double TPRate(int32_t ix) const;
  double FPRate(int32_t ix) const;
  double GetRMSEP(int32_t ix) const { return RMSEP(ix); }
  double GetTPRate(int32_t ix) const { return TPRate(ix); }
  double GetFPRate(int32_t ix) const { return FPRate(ix); }
  // The result vectors themselves (PRESS and the four counts per column).
  const TVector& Press() const { return *FPress; }
  const TVector& TPCount() const { return *FTPCnt; }
  const TVector& FPCount() const { return *FFPCnt; }
  const TVector& TNCount() const { return *FTNCnt; }
  const TVector& FNCount() const { return *FFNCnt; }

  TOnModelApplyRequestEvent OnModelApplyRequest;
  TOnModelCreateRequestEvent OnModelCreateRequest;
  TOnCheckAbortEvent OnCheckAbort;

 private:
  void Invalidate();

  int32_t FTestSize = 2;
  std::unique_ptr<TVector> FPress, FTPCnt, FFPCnt, FTNCnt, FFNCnt;
  bool FIsRunning = false;
  std::unique_ptr<TMatrix> FOwnX, FOwnY;
  TMatrix* FXMat = nullptr;
  TMatrix* FYMat = nullptr;
};

// ---- hypothesis tests ---------------------------------------------------------------
//
// Outlier tests (Dixon, Grubbs), the Durbin-Watson statistic with its 5 %
// bounds, chi-square tests of contingency tables, the median test, the
// chi-square comparison of two binned distributions, the Kolmogorov-Smirnov
// and Lilliefors statistics, critical values of Wilcoxon's signed-rank
// statistic and the Friedman test.  Tables (detail/, made by the tools in
// tools/): Dixon's critical values by Monte Carlo with the published rows
// kept; the Durbin-Watson bounds for n <= 100 by the Imhof integral, their
// polynomial tails up to n = 500 fitted to it, then the asymptotic pairs;
// Wilcoxon's values by exact enumeration.  p-values use the upper tails, so
// small ones keep their digits.  Agreement (tests/data/statis_hyptests_
// reference.txt): scipy's chi2_contingency, fisher_exact, friedmanchisquare
// and kstest statistics, the Durbin-Watson and Lilliefors statistics of an
// independent numpy computation, to 1e-12.  Failure values as below;
// every routine is a pure function of its arguments (Threads as the unit).

class TMatrix;

// Dixon's critical value of row n (3..100) at the level; -1 outside.
double DeanDixonCriticalValues(int32_t n, TSignifLevelEx level);
// The index (1-based) of the first element equal to the outlier candidate
// when its ratio exceeds the critical value, else 0; ratio receives the
// ratio (0 when its denominator is 0; NaN, with 0, when a value is NaN).
// Raises EQELStatisError
// "DeanDixonTest: number of data points is too low" (n < 3) or "... too
// high" (n > 100).  data is not changed.
int32_t DeanDixonTest(const TVector* data, TSignifLevelEx level, double& ratio);
// Sum (e_i - e_(i-1))^2 / sum e_i^2; 2 for fewer than 3 residuals, 0 when
// all are 0.
double DurbinWatson(const TDoubleArray& residuals);
// The 5 % bounds for n observations and k regressors (1..20, n - k >= 5,
// n <= 2000); false with dL and dU untouched otherwise.
bool DurbinWatsonCrit5pct(int32_t n, int32_t k, double& dL, double& dU);
// Pearson's chi-square of a table with margins ([column][row], last row and
// column the totals); p its upper tail with (columns - 2)(rows - 2) degrees
// of freedom.  Status 0, -1 for fewer than 3 columns or rows.
int32_t Chi2OfContTab(const TInt2DArray& table, double& chi2, double& p);
// With Yates' correction, for a 2 x 2 table with margins.  Status 0, -1
// unless 3 x 3, -2 when a margin is 0 (p then 0).
int32_t Chi2OfContTabYates(const TInt2DArray& table, double& chi2, double& p);
// The median test of two samples: the 2 x 2 table of group against "above
// the common median", its chi-square with and without Yates and the
// smaller one-sided Fisher p-value (-1 when Fisher's test refuses, as for
// more than 1000 values).  Status 0, -1 when a sample is empty, -2 when
// Yates fails (chi2Yates = pYates = 0).
int32_t MedianTest(const TDoubleArray& data1, const TDoubleArray& data2, double& chi2, double& p, double& chi2Yates,
                   double& pYates, double& pFisher);
// Chi-square comparison of two histograms of the same bins, pooling bins
// from the first on until hist2 holds more than 5.  Status 0; -1 lengths
// differ, -2 a histogram is empty, -3 a histogram sums to 0; -4 (chi2 = p =
// 0) when fewer than 2 groups remain (df would be 0).  A negative count, or
// a sum beyond 2^31 - 1, gives -1.
int32_t PerformChi2DistComp(const TIntArray& hist1, const TIntArray& hist2, double& chi2, double& p, int32_t& df,
                            int32_t& n1, int32_t& n2);
// The one-sample KS statistic D against the standard normal distribution
// (the data are not standardised); sorts data in place unless sorted; 0 for
// no data.
double PerformKSNormalityTest(TVector* data, bool sorted);
// The same after standardising data in place with the sample standard
// deviation: the statistic LillieforsPValue takes.
double PerformLillieforsTest(TVector* data, bool sorted);
// The critical value of the signed-rank statistic: for n <= 100 a parabola
// in ln(level) fitted through the table row (two-sided levels; one-sided
// alpha counts as 2 alpha), for larger n the normal approximation; -1 for
// n < 8, n > 1000000, alpha < 0.0005 or alpha > 0.2.  64 bits wide: above
// n = 92,680 the value passes 2^31.
int64_t WilcoxonSRQuantile(int32_t n, double alpha, bool twoSided);
// Grubbs' critical value (n - 1)/sqrt(n) sqrt(t^2/(n - 2 + t^2)), t the
// 1 - alpha/(2n) (one-sided 1 - alpha/n) quantile of t with n - 2 degrees
// of freedom; -1 for alpha outside (0, 1) or n <= 2.
double GrubbsCriticalValues(int32_t n, double alpha, bool twoSided);
// The index (1-based) of the value farthest from the mean when its
// standardised distance g exceeds the two-sided critical value, else 0 (g
// NaN when a value is not finite, 0 when all are equal).
// Raises EQELStatisError "GrubbsTest: invalid level of significance" (alpha
// outside (0, 1), tested first) or "GrubbsTest: number of data points is
// too low" (n <= 3).
int32_t GrubbsTest(const TVector* data, double alpha, double& g);
// Friedman's test, treatments in columns and blocks in rows, ranks within
// each row with ties corrected; returns the p-value and chi2 the statistic;
// -1 for fewer than 3 columns or no rows, and (chi2 NaN) for a NaN value.
double FriedmanTest(const TMatrix* data, double& chi2);

}  // namespace qel
