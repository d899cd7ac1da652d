// Statistics of the data-analysis package: probability distributions and
// special functions, the classical tests built on them (t-tests,
// Mann-Whitney, Shapiro-Wilk, Kolmogorov-Smirnov and Lilliefors p-values,
// Fisher's exact test), association measures of contingency tables, and the
// other statistical routines and components of the unit.
//
// Method and sources.  The incomplete gamma and beta functions, the gamma
// and beta functions, and the chi-square, t, F, binomial and hypergeometric
// distributions rest on Boost.Math (header-only, Boost licence), evaluated in
// 80-bit long double so that the double results keep their last digits; the
// normal distribution uses the long double complementary error function and
// Wichura's algorithm AS 241 for its quantile (as exact as Boost's and
// several times faster); ln Beta and ln C(n, k) use Stirling's series with
// log1p so that large arguments lose no digits (Boost has no logarithmic
// beta); C(n, k) is exact integer arithmetic.  Where Boost's quantile
// inversion throws or misses (the F quantile far in its lower tail), a
// bracketed solver on the logarithm of the tail takes over.  The parts no
// library offers are our own: the exact Kolmogorov-Smirnov distribution by
// the matrix method of Marsaglia, Tsang and Wang (2003) in long double, its
// far tail by the Birnbaum-Tingey sum of the one-sided statistic (exact for
// d >= 1/2, and relatively exact where the two-sided overlap is below 1e-16
// of the p-value); the exact permutation distribution of the Mann-Whitney U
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
// cases are IncompleteGamma 2e-14 (a = 10^6), HyperGeoDistriDensity 2e-15
// (npop = 10^5) and the F upper tail 1.4e-15; the rest stay below 4e-16 and
// are mostly correctly rounded.  The exact KS p-value is within 1e-10
// relative of mpmath (50 digits) for n up to 1000; Shapiro-Wilk W and p are
// within 1e-9 of a double-precision transcription of AS R94 for n = 3 to
// 5000 (scipy's single-precision version differs by a few 1e-6 in W, and
// near W = 1 by up to 1e-2 in p).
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
// bounded; no routine hangs.  Only FisherTransform and HyperGeoDistriDensity
// raise EQELStatisError, with the texts given below.
//
// Threads: every routine is a pure function of its arguments and may run on
// any thread at the same time as the others (the vectors handed in must not
// change meanwhile).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/Qel_vector.h"

namespace qel {

// ==== distributions ====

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
// Formed from logarithms of binomial coefficients in long double: within
// 1e-13 relative for npop up to 10^5, beyond that the error grows to about
// 1e-19 ln C(npop, nsample).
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
// that prob = 0 gives 0 where scipy gives -1).  Status 0, or -1 for invalid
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
// below 1e-5 (n up to 10^6); elsewhere the limiting Kolmogorov distribution
// at d (sqrt(n) + 0.12 + 0.11/sqrt(n)) (Stephens), about 3e-4 relative.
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
// Dallal-Wilkinson approximation of the Lilliefors p-value (at most 1);
// -1 for n < 6, d < 0 or NaN.
double LillieforsPValue(int32_t n, double d);
// 1 / sqrt(n A(1 - alpha) + B(1 - alpha)) with the two Lilliefors
// polynomials; -1 for n <= 0 or NaN.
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
// alternative "mean of Data1 greater".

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
// AS R94.  n = 3 is exact.  -1 for n < 3, n1 < 3, n1 > n, censoring with
// n < 20 or of more than 80 % of the sample, and for w outside (0, 1].
double ShapiroWilkIntegral(double w, int32_t n, int32_t n1);
// W and its p-value for the values of Data (a sorted copy is used; Data is
// not changed).  NCensored values are taken as missing above the observed
// ones (0 for a complete sample).  Status 0; -1 fewer than 3 values
// (W := p := -1), -2 more than 5000 values (W and p computed, the p-value
// then beyond the approximation's range; above 10^6 values nothing is
// computed and W = p = -1), -3 all values equal (W := p := 1),
// -4 censoring not allowed (NCensored < 0, or > 0 with n < 20), -5 more
// than 80 % censored, -6 a value is NaN or infinite.
int32_t ShapiroWilkTest(const TVector& Data, int32_t NCensored, double& W, double& p);

// ---- PLS model file ----
// The comment of a PLS model file: the text of its first <comment> element
// (entities decoded), searched in the first 1 MiB of the file.  Status 0;
// -1 the file cannot be opened or read, -2 it holds no complete <comment>
// element (Comment := "" in both cases).
int32_t LoadPLSModelComment(const std::string& FileName, std::string& Comment);

// ==== end distributions ====

// ==== hypothesis tests ====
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
// ratio (0 when its denominator is 0).  Raises EQELStatisError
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
// standardised distance g exceeds the two-sided critical value, else 0.
// Raises EQELStatisError "GrubbsTest: invalid level of significance" (alpha
// outside (0, 1), tested first) or "GrubbsTest: number of data points is
// too low" (n <= 3).
int32_t GrubbsTest(const TVector* data, double alpha, double& g);
// Friedman's test, treatments in columns and blocks in rows, ranks within
// each row with ties corrected; returns the p-value and chi2 the statistic;
// -1 for fewer than 3 columns or no rows.
double FriedmanTest(const TMatrix* data, double& chi2);

// ==== end hypothesis tests ====

}  // namespace qel
