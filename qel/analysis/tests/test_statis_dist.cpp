#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "qel/analysis/Qel_statis.h"
#include "qel/platform/tests/TempDir.h"
#include "qel/platform/tests/WorkMeter.h"

using namespace qel;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// One line of a reference table: name, arguments, '=', expected values.
struct RefLine {
  std::string name;
  std::vector<std::string> args;
  std::vector<double> expected;
};

double Num(const std::string& s) {
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

std::vector<RefLine> ReadReference(const std::string& file) {
  const char* dir = std::getenv("QEL_TEST_DATA_DIR");
  std::ifstream in(std::string(dir ? dir : QEL_TEST_DATA_DIR) + "/" + file);
  EXPECT_TRUE(in.good()) << file;
  std::vector<RefLine> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    RefLine r;
    s >> r.name;
    std::string w;
    bool after = false;
    while (s >> w) {
      if (w == "=") after = true;
      else if (after) r.expected.push_back(Num(w));
      else r.args.push_back(w);
    }
    out.push_back(r);
  }
  return out;
}

std::unique_ptr<TVector> Vec(const std::vector<double>& x) {
  auto v = std::make_unique<TVector>(nullptr);
  v->Resize(static_cast<int32_t>(x.size()));
  for (size_t i = 0; i < x.size(); ++i) v->SetVal(static_cast<int32_t>(i + 1), x[i]);
  return v;
}

double RelErr(double got, double want) {
  if (got == want) return 0;
  if (want == 0) return std::fabs(got);
  return std::fabs(got - want) / std::fabs(want);
}

}  // namespace

// Every special function and distribution against mpmath at 40 digits.
TEST(StatisDist, MatchesMpmathTables) {
  using F = std::function<double(const std::vector<double>&)>;
  const std::map<std::string, F> f{
      {"nDistriIntegral", [](auto& a) { return nDistriIntegral(a[0]); }},
      {"nDistriDensity", [](auto& a) { return nDistriDensity(a[0]); }},
      {"nDistriQuantile", [](auto& a) { return nDistriQuantile(a[0]); }},
      {"Erf", [](auto& a) { return Erf(a[0]); }},
      {"LnGamma", [](auto& a) { return LnGamma(a[0]); }},
      {"IncompleteGamma", [](auto& a) { return IncompleteGamma(a[0], a[1]); }},
      {"LnBeta", [](auto& a) { return LnBeta(a[0], a[1]); }},
      {"IncompleteBeta", [](auto& a) { return IncompleteBeta(a[0], a[1], a[2]); }},
      {"BinomCoeff", [](auto& a) { return static_cast<double>(BinomCoeff(int32_t(a[0]), int32_t(a[1]))); }},
      {"LnBinomCoeff", [](auto& a) { return LnBinomCoeff(int32_t(a[0]), int32_t(a[1])); }},
      {"WeibullDensity", [](auto& a) { return WeibullDensity(a[0], a[1], a[2]); }},
      {"HyperGeoDistriDensity",
       [](auto& a) { return HyperGeoDistriDensity(a[0], int32_t(a[1]), int32_t(a[2]), int32_t(a[3])); }},
      {"chi2DistriIntegral", [](auto& a) { return chi2DistriIntegral(a[0], int32_t(a[1])); }},
      {"chi2DistriUpperTail", [](auto& a) { return chi2DistriUpperTail(a[0], a[1]); }},
      {"Chi2DistriDensity", [](auto& a) { return Chi2DistriDensity(a[0], int32_t(a[1])); }},
      {"chi2DistriQuantile", [](auto& a) { return chi2DistriQuantile(a[0], int32_t(a[1])); }},
      {"tDistriIntegral", [](auto& a) { return tDistriIntegral(a[0], a[1]); }},
      {"tDistriUpperTail", [](auto& a) { return tDistriUpperTail(a[0], a[1]); }},
      {"tDistriDensity", [](auto& a) { return tDistriDensity(a[0], int32_t(a[1])); }},
      {"tDistriQuantile", [](auto& a) { return tDistriQuantile(a[0], a[1]); }},
      {"FDistriIntegral", [](auto& a) { return FDistriIntegral(a[0], int32_t(a[1]), int32_t(a[2])); }},
      {"FDistriUpperTail", [](auto& a) { return FDistriUpperTail(a[0], a[1], a[2]); }},
      {"FDistriDensity", [](auto& a) { return FDistriDensity(a[0], int32_t(a[1]), int32_t(a[2])); }},
      {"FDistriQuantile", [](auto& a) { return FDistriQuantile(a[0], int32_t(a[1]), int32_t(a[2])); }},
      {"BinomDistriDensity", [](auto& a) { return BinomDistriDensity(int32_t(a[0]), a[1], int32_t(a[2])); }},
      {"BinomDistriIntegral", [](auto& a) { return BinomDistriIntegral(int32_t(a[0]), a[1], int32_t(a[2])); }},
      {"BinomDistriQuantile",
       [](auto& a) {
         double k = 0;
         BinomDistriQuantile(int32_t(a[0]), a[1], a[2], k);
         return k;
       }},
      {"UDistriDensity", [](auto& a) { return UDistriDensity(int32_t(a[0]), int32_t(a[1]), int32_t(a[2])); }},
      {"UDistriIntegral", [](auto& a) { return UDistriIntegral(int32_t(a[0]), int32_t(a[1]), int32_t(a[2])); }},
  };
  std::map<std::string, double> worst;
  int checked = 0;
  for (const RefLine& r : ReadReference("statis_dist_reference.txt")) {
    auto it = f.find(r.name);
    ASSERT_NE(it, f.end()) << r.name;
    std::vector<double> a;
    for (const auto& s : r.args) a.push_back(Num(s));
    const double got = it->second(a), want = r.expected[0];
    // Values that are exactly 0 (ln Gamma(1), a quantile at 1/2) are checked absolutely.
    const double err = want == 0 ? std::fabs(got) : RelErr(got, want);
    worst[r.name] = std::max(worst[r.name], err);
    EXPECT_LE(err, 1e-13) << r.name << "(" << ::testing::PrintToString(r.args) << ") = " << got << ", want " << want;
    ++checked;
  }
  EXPECT_GT(checked, 1000);
  for (const auto& [name, e] : worst) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2e", e);
    RecordProperty(name, text);
  }
}

namespace {

using Routine = std::function<double(const std::vector<double>&)>;

// The routines of the range tables by name, their arguments as the tables
// give them (degrees of freedom as doubles).
const std::map<std::string, Routine>& RangeRoutines() {
  static const std::map<std::string, Routine> f{
      {"IncompleteGamma", [](auto& a) { return IncompleteGamma(a[0], a[1]); }},
      {"IncompleteBeta", [](auto& a) { return IncompleteBeta(a[0], a[1], a[2]); }},
      {"chi2DistriIntegral", [](auto& a) { return chi2DistriIntegral(a[0], a[1]); }},
      {"chi2DistriUpperTail", [](auto& a) { return chi2DistriUpperTail(a[0], a[1]); }},
      {"Chi2DistriDensity", [](auto& a) { return Chi2DistriDensity(a[0], a[1]); }},
      {"chi2DistriQuantile", [](auto& a) { return chi2DistriQuantile(a[0], a[1]); }},
      {"tDistriIntegral", [](auto& a) { return tDistriIntegral(a[0], a[1]); }},
      {"tDistriUpperTail", [](auto& a) { return tDistriUpperTail(a[0], a[1]); }},
      {"tDistriQuantile", [](auto& a) { return tDistriQuantile(a[0], a[1]); }},
      {"FDistriIntegral", [](auto& a) { return FDistriIntegral(a[0], a[1], a[2]); }},
      {"FDistriUpperTail", [](auto& a) { return FDistriUpperTail(a[0], a[1], a[2]); }},
      {"BinomDistriDensity", [](auto& a) { return BinomDistriDensity(int32_t(a[0]), a[1], int32_t(a[2])); }},
      {"BinomDistriIntegral", [](auto& a) { return BinomDistriIntegral(int32_t(a[0]), a[1], int32_t(a[2])); }},
      {"BinomDistriQuantile",
       [](auto& a) {
         double k = 0;
         BinomDistriQuantile(int32_t(a[0]), a[1], a[2], k);
         return k;
       }},
      {"nDistriIntegral", [](auto& a) { return nDistriIntegral(a[0]); }},
      {"nDistriDensity", [](auto& a) { return nDistriDensity(a[0]); }},
      {"nDistriQuantile", [](auto& a) { return nDistriQuantile(a[0]); }},
      {"Erf", [](auto& a) { return Erf(a[0]); }},
      {"LnGamma", [](auto& a) { return LnGamma(a[0]); }},
      {"LnBeta", [](auto& a) { return LnBeta(a[0], a[1]); }},
      {"BinomCoeff", [](auto& a) { return static_cast<double>(BinomCoeff(int32_t(a[0]), int32_t(a[1]))); }},
      {"LnBinomCoeff", [](auto& a) { return LnBinomCoeff(int32_t(a[0]), int32_t(a[1])); }},
      {"tDistriDensity", [](auto& a) { return tDistriDensity(a[0], a[1]); }},
      {"FDistriDensity", [](auto& a) { return FDistriDensity(a[0], a[1], a[2]); }},
      {"FDistriQuantile", [](auto& a) { return FDistriQuantile(a[0], a[1], a[2]); }},
      {"WeibullDensity", [](auto& a) { return WeibullDensity(a[0], a[1], a[2]); }},
      {"HyperGeoDistriDensity",
       [](auto& a) { return HyperGeoDistriDensity(a[0], int32_t(a[1]), int32_t(a[2]), int32_t(a[3])); }},
      {"UDistriDensity", [](auto& a) { return UDistriDensity(int32_t(a[0]), int32_t(a[1]), int32_t(a[2])); }},
      {"UDistriIntegral", [](auto& a) { return UDistriIntegral(int32_t(a[0]), int32_t(a[1]), int32_t(a[2])); }},
      {"UDistriQuantile", [](auto& a) { return double(UDistriQuantile(int32_t(a[0]), int32_t(a[1]), a[2])); }},
      {"KSPValue", [](auto& a) { return KSPValue(int32_t(a[0]), a[1]); }},
  };
  return f;
}

// The integer-degrees overloads, for the lines whose degrees are integers.
const std::map<std::string, Routine>& IntegerDegreesRoutines() {
  static const std::map<std::string, Routine> f{
      {"chi2DistriIntegral", [](auto& a) { return chi2DistriIntegral(a[0], int32_t(a[1])); }},
      {"Chi2DistriDensity", [](auto& a) { return Chi2DistriDensity(a[0], int32_t(a[1])); }},
      {"chi2DistriQuantile", [](auto& a) { return chi2DistriQuantile(a[0], int32_t(a[1])); }},
      {"tDistriIntegral", [](auto& a) { return tDistriIntegral(a[0], int32_t(a[1])); }},
      {"tDistriDensity", [](auto& a) { return tDistriDensity(a[0], int32_t(a[1])); }},
      {"tDistriQuantile", [](auto& a) { return tDistriQuantile(a[0], int32_t(a[1])); }},
      {"FDistriIntegral", [](auto& a) { return FDistriIntegral(a[0], int32_t(a[1]), int32_t(a[2])); }},
      {"FDistriDensity", [](auto& a) { return FDistriDensity(a[0], int32_t(a[1]), int32_t(a[2])); }},
      {"FDistriQuantile", [](auto& a) { return FDistriQuantile(a[0], int32_t(a[1]), int32_t(a[2])); }},
  };
  return f;
}

// Each line of a range table within 1e-13 relative where the value is a
// normal double, 0 where it lies below the doubles; the integer-degrees
// overloads, where the degrees are integers, within the same.
void CheckRangeTable(const std::string& file) {
  std::map<std::string, double> worst;
  int checked = 0;
  for (const RefLine& r : ReadReference(file)) {
    auto it = RangeRoutines().find(r.name);
    ASSERT_NE(it, RangeRoutines().end()) << r.name;
    std::vector<double> a;
    for (const auto& s : r.args) a.push_back(Num(s));
    const double want = r.expected[0];
    auto check = [&](const Routine& f, const char* form) {
      const double got = f(a);
      const double err = std::fabs(want) < 1e-300 ? (std::fabs(got) <= 1e-300 ? 0 : 1) : RelErr(got, want);
      worst[r.name] = std::max(worst[r.name], err);
      EXPECT_LE(err, 1e-13) << r.name << form << "(" << ::testing::PrintToString(r.args) << ") = " << got
                            << ", want " << want;
    };
    check(it->second, "");
    auto integer = IntegerDegreesRoutines().find(r.name);
    if (integer != IntegerDegreesRoutines().end() &&
        std::all_of(a.begin() + 1, a.end(), [](double d) { return d == std::trunc(d) && d >= 1 && d <= INT32_MAX; }))
      check(integer->second, " (integer degrees)");
    ++checked;
  }
  EXPECT_GT(checked, 1000);
  for (const auto& [name, e] : worst) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2e", e);
    ::testing::Test::RecordProperty(name, text);
  }
}

}  // namespace

// Every distribution function and quantile over its parameters across the
// whole double range (shapes and degrees of freedom from 1e-300 to 1e300,
// n up to 2^31 - 1) and on both sides of each switch-over of method (n and
// degrees of freedom from 1e5 to 1e9, random points among them), against
// mpmath (make_statis_dist_range_reference.py):
// each within 1e-13 relative where the value is a normal double, 0 where it
// lies below the doubles.
TEST(StatisDist, WholeDoubleRange) {
  const char* table = std::getenv("QEL_DIST_RANGE_TABLE");  // one part of the table, while it is made
  CheckRangeTable(table ? table : "statis_dist_range_reference.txt");
}

// The same at random points of the ordinary ranges, where the double-precision
// paths serve (degrees of freedom and shapes log-uniform, every other one an
// integer; arguments over the body and the tails), and on both sides of each
// place where one path hands over to another
// (make_statis_dist_ordinary_reference.py).
TEST(StatisDist, OrdinaryRanges) { CheckRangeTable("statis_dist_ordinary_reference.txt"); }

// Chi-square quantiles at 10^9 to 10^14 degrees of freedom, from p = 1e-300
// to 1 - 1e-16 (the range table's, from mpmath): each call's processor
// time far below the 0.01 to 0.04 s the bracketed inversion took there
// (WholeDoubleRange holds them to 1e-13).
TEST(StatisDist, Chi2QuantileHugeDegreesIsQuick) {
  int checked = 0;
  double slowest = 0;
  for (const RefLine& r : ReadReference("statis_dist_range_reference.txt")) {
    if (r.name != "chi2DistriQuantile") continue;
    const double p = Num(r.args[0]), df = Num(r.args[1]);
    if (!(df >= 1e9 && df <= 1e16)) continue;
    TWorkMeter meter;
    const double x = chi2DistriQuantile(p, df);
    slowest = std::max(slowest, meter.CpuSeconds());
    EXPECT_LE(RelErr(x, r.expected[0]), 1e-13) << "p " << r.args[0] << " df " << r.args[1] << ": " << x;
    ++checked;
  }
  EXPECT_GE(checked, 20);
  EXPECT_LT(slowest, 0.02);
}

// The incomplete beta function on 2815 points spread over its domain (a and
// b from 1e-6 to 1e7, x down to 1e-300 and up to 1 - 1e-16, around the mean
// and in both tails), mpmath at 45 digits (tests/data/make_ibeta_reference.py).
TEST(StatisDist, IncompleteBetaMatchesMpmathOverItsDomain) {
  double worst = 0;
  int checked = 0;
  for (const RefLine& r : ReadReference("ibeta_reference.txt")) {
    const double x = Num(r.args[0]), a = Num(r.args[1]), b = Num(r.args[2]);
    const double err = RelErr(IncompleteBeta(x, a, b), r.expected[0]);
    worst = std::max(worst, err);
    EXPECT_LE(err, 1e-13) << "I(" << r.args[0] << "; " << r.args[1] << ", " << r.args[2] << ")";
    ++checked;
  }
  EXPECT_GT(checked, 2500);
  char text[32];
  std::snprintf(text, sizeof text, "%.2e", worst);
  RecordProperty("IncompleteBeta", text);
  // I_1/2(a, a) = 1/2 exactly, far beyond the table.
  for (const double a : {1e-3, 1.0, 1e3, 1e6, 1e9, 1e12}) EXPECT_NEAR(IncompleteBeta(0.5, a, a), 0.5, 1e-14) << a;
  // Sizes beyond the range of the method stay probabilities.
  for (const double a : {1e14, 1e50, 1e300})
    for (const double x : {0.3, 0.49, 0.5, 0.51, 0.7}) {
      const double v = IncompleteBeta(x, a, a * 1.01);
      EXPECT_TRUE(v >= 0 && v <= 1) << x << " " << a;
    }
}

TEST(StatisDist, KSPValueMatchesExactValues) {
  for (const RefLine& r : ReadReference("statis_ks_reference.txt")) {
    const int32_t n = std::stoi(r.args[0]);
    const double d = Num(r.args[1]);
    EXPECT_LE(RelErr(KSPValue(n, d), r.expected[0]), 1e-10) << "n " << n << " d " << d;
  }
}

// The checks the routines' own description lists, and the failure values.
TEST(StatisDist, DocumentedValuesAndFailureValues) {
  struct Case {
    const char* what;
    double got, want, tol;
  };
  const Case cases[] = {
      {"nDistriIntegral(0)", nDistriIntegral(0), 0.5, 0},
      {"nDistriQuantile(0.5)", nDistriQuantile(0.5), 0, 0},
      {"nDistriQuantile(0)", nDistriQuantile(0), 0, 0},
      {"nDistriQuantile(1)", nDistriQuantile(1), 0, 0},
      {"nDistriQuantile(NaN)", nDistriQuantile(NaN), 0, 0},
      {"nDistriQuantile(1e-10)", nDistriQuantile(1e-10), -6.3613409024040557, 1e-15},
      {"Erf(0)", Erf(0), 0, 0},
      {"Erf(-0.7)", Erf(-0.7), -Erf(0.7), 0},
      {"Erf(inf)", Erf(Inf), 1, 0},
      {"ErfApprox(0.5)", ErfApprox(0.5), 0.5204998778130465, 1.3e-7},
      {"ErfApprox(-1)", ErfApprox(-1), -0.8427007929497149, 1.3e-7},
      {"LnGamma(1)", LnGamma(1), 0, 0},
      {"LnGamma(2)", LnGamma(2), 0, 0},
      {"LnGamma(0)", LnGamma(0), 0, 0},
      {"LnGamma(-3)", LnGamma(-3), 0, 0},
      {"LnGamma(NaN)", LnGamma(NaN), 0, 0},
      {"IncompleteGamma(0, 2)", IncompleteGamma(0, 2), 0, 0},
      {"IncompleteGamma(1, 0)", IncompleteGamma(1, 0), 0, 0},
      {"IncompleteGamma(inf, 2)", IncompleteGamma(Inf, 2), 1, 0},
      {"LnBeta(-1, 2)", LnBeta(-1, 2), 0, 0},
      {"IncompleteBeta(0, 2, 3)", IncompleteBeta(0, 2, 3), 0, 0},
      {"IncompleteBeta(1, 2, 3)", IncompleteBeta(1, 2, 3), 1, 0},
      {"IncompleteBeta(-0.1, 2, 3)", IncompleteBeta(-0.1, 2, 3), 0, 0},
      {"IncompleteBeta(1.1, 2, 3)", IncompleteBeta(1.1, 2, 3), 1, 0},
      {"IncompleteBeta(0.5, 0, 3)", IncompleteBeta(0.5, 0, 3), 0, 0},
      {"BinomCoeff(5, 2)", double(BinomCoeff(5, 2)), 10, 0},
      {"BinomCoeff(2, 5)", double(BinomCoeff(2, 5)), 0, 0},
      {"BinomCoeff(-1, 0)", double(BinomCoeff(-1, 0)), 0, 0},
      {"BinomCoeff(34, 17)", double(BinomCoeff(34, 17)), 2333606220.0, 0},
      {"BinomCoeff(67, 33) saturates", double(BinomCoeff(67, 33)), double(INT64_MAX), 0},
      {"LnBinomCoeff(2, 5)", LnBinomCoeff(2, 5), -1, 0},
      {"WeibullDensity(0, 2, 1)", WeibullDensity(0, 2, 1), 0, 0},
      {"WeibullDensity(1, 2, 0)", WeibullDensity(1, 2, 0), 0, 0},
      {"LillieforsPValue(5, 0.1)", LillieforsPValue(5, 0.1), -1, 0},
      {"LillieforsPValue(20, 1e-3)", LillieforsPValue(20, 1e-3), 1, 0},
      {"LillieforsPValue(20, 0.2)", LillieforsPValue(20, 0.2), 0.03507618544732804, 1e-14},
      {"LillieforsPValue(400, 0.05)", LillieforsPValue(400, 0.05), 0.01790208282857655, 1e-14},
      {"KSPValue(10, 0)", KSPValue(10, 0), 1, 0},
      {"KSPValue(10, 1)", KSPValue(10, 1), 0, 0},
      {"KSPValue(0, 0.1)", KSPValue(0, 0.1), -1, 0},
      {"KSPValue(5, -0.1)", KSPValue(5, -0.1), -1, 0},
      {"KSPValue(5, NaN)", KSPValue(5, NaN), -1, 0},
      {"KSPValue(3, 0.9)", KSPValue(3, 0.9), 2 * std::pow(0.1, 3), 1e-12},
      {"KolmogSmir1SampleTestStat(10, Dot05)", KolmogSmir1SampleTestStat(10, Dot05), 0.410, 0},
      {"KolmogSmir1SampleTestStat(25, Dot05)", KolmogSmir1SampleTestStat(25, Dot05), 1.358 / 5, 1e-15},
      {"KolmogSmir1SampleTestStat(0, Dot05)", KolmogSmir1SampleTestStat(0, Dot05), -1, 0},
      {"KolmogSmir1SampleTestStat(5, 7)", KolmogSmir1SampleTestStat(5, TSignifLevel(7)), -1, 0},
      {"FisherTransform(0)", FisherTransform(0), 0, 0},
      {"FisherTransform(0.5)", FisherTransform(0.5), 0.5493061443340549, 1e-15},
      {"FisherTransform(1e-12)", FisherTransform(1e-12), 1e-12, 1e-15},
      {"FisherTransformInv(FisherTransform(0.3))", FisherTransformInv(FisherTransform(0.3)), 0.3, 1e-15},
      {"FisherTransformInv(400)", FisherTransformInv(400), 1, 0},
      {"CalcFishQ(2, 0, 0, 0)", CalcFishQ(2, 0, 0, 0), 4e6, 1e-15},
      {"CalcFishQ(3, 1, 1, 1)", CalcFishQ(3, 1, 1, 1), 2, 0},
      {"ConfidenceInterval(0.05, 2, 16)", ConfidenceInterval(0.05, 2, 16), 1.959963984540054 * 0.5, 1e-15},
      {"ConfidenceInterval(0.05, 2, 0)", ConfidenceInterval(0.05, 2, 0), -1, 0},
      {"LillieforsQuantile(0, 0.05)", LillieforsQuantile(0, 0.05), -1, 0},
      {"LillieforsQuantile(10, -0.1)", LillieforsQuantile(10, -0.1), -1, 0},
      {"LillieforsQuantile(10, 2)", LillieforsQuantile(10, 2), -1, 0},
  };
  for (const Case& c : cases) {
    if (c.tol == 0)
      EXPECT_EQ(c.got, c.want) << c.what;
    else
      EXPECT_LE(RelErr(c.got, c.want), c.tol) << c.what << " = " << c.got;
  }
  EXPECT_THROW(FisherTransform(1), EQELStatisError);
  EXPECT_THROW(FisherTransform(-1), EQELStatisError);
  EXPECT_THROW(FisherTransform(NaN), EQELStatisError);
  try {
    FisherTransform(1);
  } catch (const EQELStatisError& e) {
    EXPECT_STREQ(e.what(), "FisherTransform: argument out of range");
  }
}

TEST(StatisDist, InvalidArgumentsOfDistributionsGiveMinusOne) {
  struct Case {
    const char* what;
    double got;
  };
  double k = 0;
  const Case cases[] = {
      {"chi2 df 0", chi2DistriIntegral(1.0, 0)},
      {"chi2 df -3", chi2DistriIntegral(1.0, -3)},
      {"chi2 NaN", chi2DistriIntegral(NaN, 3)},
      {"chi2 density df 0", Chi2DistriDensity(1.0, 0)},
      {"chi2 quantile p 1.5", chi2DistriQuantile(1.5, 3)},
      {"chi2 quantile p NaN", chi2DistriQuantile(NaN, 3)},
      {"t df 0", tDistriIntegral(1.0, 0)},
      {"t NaN", tDistriIntegral(NaN, 4)},
      {"t density df -1", tDistriDensity(0.0, -1)},
      {"t quantile p -0.1", tDistriQuantile(-0.1, 4)},
      {"t df inf", tDistriIntegral(1.0, Inf)},
      {"F df2 0", FDistriIntegral(1.0, 3, 0)},
      {"F quantile df1 0", FDistriQuantile(0.5, 0, 3)},
      {"F density NaN", FDistriDensity(NaN, 2, 3)},
      {"binom n < 0", BinomDistriDensity(-1, 0.5, 0)},
      {"binom p 1.5", BinomDistriIntegral(10, 1.5, 3)},
      {"binom p NaN", BinomDistriIntegral(10, NaN, 3)},
      {"binom quantile prob 2", double(BinomDistriQuantile(10, 0.5, 2, k))},
      {"U n1 0", UDistriDensity(0, 3, 1)},
      {"U quantile prob NaN", double(UDistriQuantile(3, 3, NaN))},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, -1) << c.what;
  EXPECT_EQ(UDistriIntegral(200, 200, 5), -2);
  // Limits at the ends of the domains.
  EXPECT_EQ(chi2DistriIntegral(Inf, 3), 1);
  EXPECT_EQ(chi2DistriIntegral(-1.0, 3), 0);
  EXPECT_EQ(chi2DistriQuantile(1.0, 3), Inf);
  EXPECT_EQ(tDistriQuantile(0.0, 3), -Inf);
  EXPECT_EQ(tDistriIntegral(-Inf, 3), 0);
  EXPECT_EQ(FDistriQuantile(0.0, 3, 4), 0);
  EXPECT_EQ(Chi2DistriDensity(0.0, 1), Inf);
  EXPECT_EQ(Chi2DistriDensity(0.0, 2), 0.5);
  EXPECT_EQ(BinomDistriIntegral(10, 0.3, 10), 1);
  EXPECT_EQ(BinomDistriIntegral(10, 0.3, -1), 0);
  EXPECT_EQ(BinomDistriDensity(10, 0.0, 0), 1);
}

TEST(StatisDist, QuantilesInvertDistributionFunctions) {
  for (int32_t df : {1, 4, 25}) {
    for (double p : {1e-12, 0.05, 0.5, 0.8, 0.999}) {
      EXPECT_NEAR(tDistriIntegral(tDistriQuantile(p, df), df), p, 1e-14 * p + 1e-16);
      EXPECT_NEAR(chi2DistriIntegral(chi2DistriQuantile(p, df), df), p, 1e-14 * p + 1e-16);
      EXPECT_NEAR(FDistriIntegral(FDistriQuantile(p, df, 7), df, 7), p, 1e-14 * p + 1e-16);
    }
  }
  // The discrete quantile is the smallest k with P(X <= k) >= prob.
  double k = 0;
  ASSERT_EQ(BinomDistriQuantile(20, 0.3, 0.5, k), 0);
  EXPECT_GE(BinomDistriIntegral(20, 0.3, int32_t(k)), 0.5);
  EXPECT_LT(BinomDistriIntegral(20, 0.3, int32_t(k) - 1), 0.5);
  // Near 1 the tail decides, not the rounded P(X <= k) (mpmath: the upper
  // tails at 418 and 419 are 1.04e-15 and 6.1e-16); at 1 the answer is n.
  for (const auto& [n, p, prob, want] : std::vector<std::tuple<int32_t, double, double, double>>{
           {1000, 0.3, 1 - 1e-15, 419}, {1000, 0.3, 1, 1000}, {10, 1e-300, 1, 10}, {10, 0, 1, 0}}) {
    ASSERT_EQ(BinomDistriQuantile(n, p, prob, k), 0);
    EXPECT_EQ(k, want) << n << " " << p << " " << prob;
  }
  const int32_t u = UDistriQuantile(6, 9, 0.05);
  EXPECT_GE(UDistriIntegral(6, 9, u), 0.05);
  EXPECT_LT(UDistriIntegral(6, 9, u - 1), 0.05);
  EXPECT_NEAR(UDistriIntegral(6, 9, 54), 1, 0);
}

// P(D >= d) is 1 up to d = 1 / (2 n) and never rises with d, across sample sizes and
// the methods' borders (the limiting form, 3e-4 off, allowed for).
TEST(StatisDist, PValuesFallAsTheStatisticGrows) {
  for (const int32_t n : {6, 101, 1001, 10001, 30000, 1000000, INT32_MAX}) {
    double ks = 2, lil = 2, d = 0;
    for (int i = 0; i <= 2000; ++i) {
      const double k = KSPValue(n, d), l = LillieforsPValue(n, d);
      ASSERT_TRUE(k >= 0 && k <= ks * (1 + 1e-3)) << "KSPValue(" << n << ", " << d << ") = " << k;
      ASSERT_TRUE(l >= 0 && l <= lil) << "LillieforsPValue(" << n << ", " << d << ") = " << l;
      if (d <= 0.5 / n) {  // D_n >= 1 / (2 n) always
        EXPECT_EQ(k, 1) << n << " " << d;
        EXPECT_EQ(l, 1) << n << " " << d;
      }
      ks = k;
      lil = l;
      d = i == 0 ? 1e-300 : d < 1e-6 ? std::min(d * 1e10, 1e-6) : d * 1.1;  // then 1e-6 .. 1.2 in steps of 10 %
      if (d > 1.2) break;
    }
  }
}

TEST(StatisDist, KSQuantileSolvesThePValue) {
  for (int32_t n : {1, 5, 10, 40, 300}) {
    for (TSignifLevel lv : {Dot20, Dot05, Dot01}) {
      const double d = KSQuantile(n, lv);
      EXPECT_LE(RelErr(KSPValue(n, d), KSCritValues[0][lv]), 1e-10) << n << " " << int(lv);
    }
  }
  EXPECT_NEAR(KSQuantile(10, Dot05), 0.410, 1e-3);
  EXPECT_EQ(KSQuantile(0, Dot05), -1);
  // Large samples leave the exact method for the limiting distribution
  // (scipy's kstwo.sf gives 0.0813014892).
  EXPECT_LE(RelErr(KSPValue(100000, 0.004), 0.0813014892), 1e-3);
}

TEST(StatisDist, HyperGeometricDensityChecksInOrder) {
  struct Case {
    double p;
    int32_t npop, nsample;
    const char* text;
  };
  const Case cases[] = {
      {1.5, 0, 5, "HyperGeoDistriDensity: probability p must be between 0.0 and 1.0"},
      {NaN, 10, 5, "HyperGeoDistriDensity: probability p must be between 0.0 and 1.0"},
      {0.5, 0, 5, "HyperGeoDistriDensity: npop must be greater than 0"},
      {0.5, 10, 11, "HyperGeoDistriDensity: nsample must not be greater than npop"},
      {0.5, 10, 0, "HyperGeoDistriDensity: nsample must not be less than 1"},
  };
  for (const Case& c : cases) {
    try {
      HyperGeoDistriDensity(c.p, c.npop, c.nsample, 1);
      ADD_FAILURE() << c.text;
    } catch (const EQELStatisError& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  EXPECT_EQ(HyperGeoDistriDensity(0.3, 10, 4, 4), 0);  // more successes than K = 3
  double sum = 0;
  for (int32_t k = 0; k <= 4; ++k) sum += HyperGeoDistriDensity(0.3, 10, 4, k);
  EXPECT_NEAR(sum, 1, 1e-15);
}

TEST(StatisDist, ContingencyTables) {
  double prob = 5;
  EXPECT_EQ(Prob2x2Contingency({{501, 0}, {500, 0}}, prob), -2);
  EXPECT_EQ(prob, 0);
  EXPECT_EQ(Prob2x2Contingency({{-1, 600}, {600, 1}}, prob), -3);
  EXPECT_EQ(Prob2x2Contingency({{1, 2, 3}, {1, 2, 3}}, prob), -1);
  EXPECT_EQ(Prob2x2Contingency({{1, 2}}, prob), -1);
  ASSERT_EQ(Prob2x2Contingency({{3, 1}, {1, 3}}, prob), 0);
  EXPECT_NEAR(prob, 8.0 / 35, 1e-15);

  const TInt2DArray t{{3, 1}, {1, 3}};
  TInt2DArray copy = t;
  double lo, hi, two;
  ASSERT_EQ(FisherExactTest(copy, lo, hi, two), 0);
  EXPECT_EQ(copy, t);
  EXPECT_NEAR(lo, 69.0 / 70, 1e-15);
  EXPECT_NEAR(hi, 17.0 / 70, 1e-15);
  EXPECT_NEAR(two, 17.0 / 35, 1e-15);
  EXPECT_NEAR(lo + hi, 1 + 8.0 / 35, 1e-15);
  EXPECT_EQ(FisherExactTest({{-1, 2}, {3, 4}}, lo, hi, two), -3);
  EXPECT_EQ(lo + hi + two, 0);

  // scipy.stats.fisher_exact: less, greater, two-sided.  Tables whose
  // probability ties with the observed one in exact arithmetic stay in pTwo.
  for (const RefLine& r : ReadReference("statis_tests_reference.txt")) {
    if (r.name != "fisher") continue;
    const int32_t a = std::stoi(r.args[0]), b = std::stoi(r.args[1]), c = std::stoi(r.args[2]),
                  d = std::stoi(r.args[3]);
    ASSERT_EQ(FisherExactTest({{a, c}, {b, d}}, lo, hi, two), 0);
    EXPECT_LE(RelErr(lo, r.expected[0]), 1e-12) << a << " " << b << " " << c << " " << d;
    EXPECT_LE(RelErr(hi, r.expected[1]), 1e-12) << a << " " << b << " " << c << " " << d;
    EXPECT_LE(RelErr(two, r.expected[2]), 1e-12) << a << " " << b << " " << c << " " << d;
  }
}

TEST(StatisDist, AdjustedRandIndexAndLambda) {
  // labels a = (0,0,1,1,2,2), b = (0,0,1,2,2,2): sklearn gives 0.4444444444444444.
  const TInt2DArray t{{2, 0, 0, 2}, {0, 1, 1, 2}, {0, 0, 2, 2}, {2, 1, 3, 6}};
  EXPECT_NEAR(AdjustedRandIx(t), 0.4444444444444444, 1e-15);
  const TInt2DArray same{{2, 0, 2}, {0, 3, 3}, {2, 3, 5}};
  EXPECT_EQ(AdjustedRandIx(same), 1);
  EXPECT_EQ(AdjustedRandIx({{4, 4}, {4, 4}}), 1);  // one class in both
  EXPECT_EQ(AdjustedRandIx({{1}}), 1);

  double lr = 9, lc = 9;
  // columns (10, 5 | 15), (2, 13 | 15); rows 12, 18; N 30.
  const TInt2DArray l{{10, 5, 15}, {2, 13, 15}, {12, 18, 30}};
  ASSERT_EQ(Lambda(l, lr, lc), 0);
  EXPECT_NEAR(lr, (10 + 13 - 18) / 12.0, 1e-15);
  EXPECT_NEAR(lc, (10 + 13 - 15) / 15.0, 1e-15);
  TInt2DArray bad = l;
  bad[0][2] = 14;
  EXPECT_EQ(Lambda(bad, lr, lc), -1);
  EXPECT_EQ(lr, 0);
  EXPECT_EQ(lc, 0);
  EXPECT_EQ(Lambda({{5, 0, 5}, {5, 0, 5}, {10, 0, 10}}, lr, lc), -2);
  EXPECT_EQ(Lambda({{1, 1}, {1}}, lr, lc), -1);
}

TEST(StatisDist, TTestsMatchScipy) {
  const std::vector<double> a{5.1, 4.9, 6.2, 5.7, 6.0, 5.5, 4.8, 5.9};
  const std::vector<double> b{4.1, 5.0, 4.6, 5.2, 4.4, 4.9, 5.1, 4.3};
  const std::vector<double> c{6.3, 7.1, 5.9, 6.8, 7.4};
  auto va = Vec(a), vb = Vec(b), vc = Vec(c);
  std::map<std::string, std::pair<double, double>> ref;
  for (const RefLine& r : ReadReference("statis_tests_reference.txt"))
    if (r.expected.size() >= 2) ref[r.name] = {r.expected[0], r.expected[1]};
  double t, p, df, m1, m2, s1, s2;
  int32_t st;
  struct Case {
    const char* key;
    TVector *x, *y;
    TtTestVersion v;
    bool two;
  };
  const Case cases[] = {
      {"ttest_pooled_two-sided_ab", va.get(), vb.get(), ttHomoScedastic, true},
      {"ttest_pooled_greater_ac", va.get(), vc.get(), ttHomoScedastic, false},
      {"ttest_welch_two-sided_ac", va.get(), vc.get(), ttHeteroScedastic, true},
      {"ttest_welch_greater_ab", va.get(), vb.get(), ttHeteroScedastic, false},
      {"ttest_paired_two-sided_ab", va.get(), vb.get(), ttPaired, true},
      {"ttest_paired_greater_ab", va.get(), vb.get(), ttPaired, false},
  };
  for (const Case& cs : cases) {
    const double res = Perform2SampleTTest(*cs.x, *cs.y, cs.v, cs.two, t, p, df, m1, m2, s1, s2, st);
    ASSERT_EQ(st, 0) << cs.key;
    EXPECT_EQ(res, p);
    EXPECT_LE(RelErr(t, ref[cs.key].first), 1e-13) << cs.key;
    EXPECT_LE(RelErr(p, ref[cs.key].second), 1e-12) << cs.key;
    EXPECT_EQ(Perform2SampleTTest(*cs.x, *cs.y, cs.v, cs.two), p);
  }
  Perform2SampleTTest(*va, *vc, ttHeteroScedastic, true, t, p, df, m1, m2, s1, s2, st);
  EXPECT_LE(RelErr(df, ref["welch_df_ac"].first), 1e-13);
  EXPECT_NEAR(m2, 6.7, 1e-15);
  for (const char* key : {"ttest_1samp_two-sided_a", "ttest_1samp_greater_a"}) {
    const bool two = std::string(key).find("two") != std::string::npos;
    double mean, sd;
    const double res = Perform1SampleTTest(*va, 5.2, two, t, p, df, mean, sd, st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(res, p);
    EXPECT_LE(RelErr(t, ref[key].first), 1e-13) << key;
    EXPECT_LE(RelErr(p, ref[key].second), 1e-12) << key;
  }
  // Failures: too few values, unequal pairs, no variance, NaN.
  auto one = Vec({1.0}), cst = Vec({2.0, 2.0, 2.0}), nan = Vec({1.0, NaN, 3.0});
  EXPECT_EQ(Perform2SampleTTest(*one, *vb, ttHomoScedastic, true, t, p, df, m1, m2, s1, s2, st), -1);
  EXPECT_EQ(st, -1);
  EXPECT_EQ(Perform2SampleTTest(*va, *vc, ttPaired, true), -2);
  EXPECT_EQ(Perform2SampleTTest(*cst, *cst, ttHeteroScedastic, true), -3);
  EXPECT_EQ(Perform2SampleTTest(*nan, *vb, ttHomoScedastic, true), -4);
  EXPECT_EQ(Perform1SampleTTest(*cst, 1, true), -3);
}

TEST(StatisDist, MannWhitneyMatchesScipy) {
  std::map<std::string, std::pair<double, double>> ref;
  for (const RefLine& r : ReadReference("statis_tests_reference.txt"))
    if (r.expected.size() >= 2) ref[r.name] = {r.expected[0], r.expected[1]};
  auto x = Vec({1.83, 0.50, 1.62, 2.48, 1.68, 1.88, 1.55, 3.06, 1.30});
  auto y = Vec({0.878, 0.647, 0.598, 2.05, 1.06, 1.29, 1.06, 3.14, 1.29});  // ties: asymptotic
  auto x2 = Vec({1.1, 2.2, 3.3, 4.4, 5.5, 6.6, 7.7});
  auto y2 = Vec({0.5, 2.5, 2.7, 3.9, 8.0, 9.1});  // no ties: exact
  double U = 0;
  struct Case {
    const char* key;
    TVector *a, *b;
    bool two;
  };
  const Case cases[] = {{"mwu_asym_two-sided", x.get(), y.get(), true},
                        {"mwu_asym_greater", x.get(), y.get(), false},
                        {"mwu_exact_two-sided", x2.get(), y2.get(), true},
                        {"mwu_exact_greater", x2.get(), y2.get(), false}};
  for (const Case& c : cases) {
    const double p = PerformMannWhitneyUTest(*c.a, *c.b, c.two, U);
    EXPECT_EQ(U, ref[c.key].first) << c.key;
    EXPECT_LE(RelErr(p, ref[c.key].second), 1e-12) << c.key << " " << p;
  }
  auto nan = Vec({NaN, 1.0});
  EXPECT_EQ(PerformMannWhitneyUTest(*nan, *y, true, U), -4);
}

TEST(StatisDist, ShapiroWilkMatchesAlgorithmR94) {
  // The samples of the generating script: a 64-bit LCG mapped to uniform,
  // normal (by the normal quantile) or exponential values.
  auto sample = [](int n, uint64_t seed, char kind) {
    std::vector<double> out;
    uint64_t s = seed;
    for (int i = 0; i < n; ++i) {
      s = s * 6364136223846793005ULL + 1442695040888963407ULL;
      const double u = (static_cast<double>(s >> 11) + 0.5) / 9007199254740992.0;
      out.push_back(kind == 'u' ? u : kind == 'n' ? nDistriQuantile(u) : -std::log(u));
    }
    return out;
  };
  for (const RefLine& r : ReadReference("statis_tests_reference.txt")) {
    if (r.name != "swilk") continue;
    const int n = std::stoi(r.args[0]);
    auto v = Vec(sample(n, std::stoull(r.args[1]), r.args[2][0]));
    double W, p;
    const int32_t st = ShapiroWilkTest(*v, 0, W, p);
    EXPECT_EQ(st, 0) << n;
    EXPECT_NEAR(W, r.expected[0], 1e-9) << n;
    EXPECT_NEAR(p, r.expected[1], 1e-9 * std::max(1.0, r.expected[1])) << n;
    EXPECT_LE(RelErr(p, r.expected[1]), 1e-9) << n;
    // scipy works in single precision: a few 1e-6 in W, which near W = 1
    // (large samples) moves p by up to 1e-2.
    EXPECT_NEAR(W, r.expected[2], 1e-5) << n;
    EXPECT_NEAR(p, r.expected[3], 1e-2) << n;
    if (n > 3) {
      EXPECT_LE(RelErr(ShapiroWilkIntegral(W, n, n), p), 1e-12) << n;
    }
  }
  double W, p;
  auto two = Vec({1.0, 2.0}), same = Vec({3.0, 3.0, 3.0, 3.0}), nan = Vec({1.0, NaN, 2.0});
  EXPECT_EQ(ShapiroWilkTest(*two, 0, W, p), -1);
  EXPECT_EQ(ShapiroWilkTest(*same, 0, W, p), -3);
  EXPECT_EQ(W, 1);
  EXPECT_EQ(ShapiroWilkTest(*nan, 0, W, p), -6);
  auto five = Vec({1.0, 2.0, 4.0, 7.0, 11.0});
  EXPECT_EQ(ShapiroWilkTest(*five, 3, W, p), -4);  // censoring needs n >= 20
  EXPECT_EQ(ShapiroWilkIntegral(0.9, 2, 2), -1);
  EXPECT_EQ(ShapiroWilkIntegral(1.5, 20, 20), -1);
  EXPECT_EQ(ShapiroWilkIntegral(0.9, 20, 3), -1);  // 85 % censored
  // Beyond the 5000 values the approximation is fitted for, no p-value.
  EXPECT_GT(ShapiroWilkIntegral(0.9999, 5000, 5000), 0);
  EXPECT_EQ(ShapiroWilkIntegral(0.9999, 5001, 5001), -1);
  EXPECT_EQ(ShapiroWilkIntegral(0.99, INT32_MAX, INT32_MAX), -1);
  // Censoring: the same W is less surprising in a censored sample.
  EXPECT_GT(ShapiroWilkIntegral(0.93, 40, 30), 0);
  EXPECT_LT(ShapiroWilkIntegral(0.93, 40, 40), 1);
  // The input is not reordered.
  auto unsorted = Vec({3.0, 1.0, 2.0, 5.0});
  ShapiroWilkTest(*unsorted, 0, W, p);
  EXPECT_EQ(unsorted->GetVal(1), 3.0);
}

TEST(StatisDist, PLSModelComment) {
  TTempDir dir;
  std::string comment = "x";
  EXPECT_EQ(LoadPLSModelComment(dir.Path("missing.xml"), comment), -1);
  EXPECT_EQ(comment, "");
  const std::string ok = dir.Make("m.xml", "<?xml version=\"1.0\"?>\r\n<plsmodel>\r\n<comment>fat &amp; water &lt;NIR&gt;</comment>\r\n</plsmodel>\r\n");
  EXPECT_EQ(LoadPLSModelComment(ok, comment), 0);
  EXPECT_EQ(comment, "fat & water <NIR>");
  const std::string open = dir.Make("o.xml", "<plsmodel><comment>never closed");
  EXPECT_EQ(LoadPLSModelComment(open, comment), -2);
  EXPECT_EQ(comment, "");
}


// A guard against a call that never returns: a thread that ends the program
// with the call's arguments once the call has used more processor time than
// the limit (a test cannot fail while the call it waits for goes on, and a
// loaded machine, which stretches the wall clock, does not trip it).
class TWatchdog {
 public:
  explicit TWatchdog(std::chrono::seconds Limit) : FLimit(Limit), FThread([this] { Watch(); }) {
    pthread_getcpuclockid(pthread_self(), &FClock);
  }
  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
    }
    FWake.notify_one();
    FThread.join();
  }
  // Arms the guard for the call described by the printf-style text.
  template <class... A>
  void Enter(const char* Format, A... Args) {
    std::lock_guard<std::mutex> lock(FMutex);
    std::snprintf(FCall, sizeof FCall, Format, Args...);
    FStart = Used();
    FArmed = true;
  }
  void Leave() {
    std::lock_guard<std::mutex> lock(FMutex);
    FArmed = false;
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(FMutex);
    while (!FStop) {
      FWake.wait_for(lock, std::chrono::milliseconds(200));
      if (FArmed && Used() - FStart > static_cast<double>(FLimit.count())) {
        std::fprintf(stderr, "%s did not return within %lld s\n", FCall, static_cast<long long>(FLimit.count()));
        std::fflush(stderr);
        std::_Exit(1);
      }
    }
  }
  // The processor time the watched thread has used, in seconds.
  double Used() const {
    timespec t{};
    clock_gettime(FClock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  }
  const std::chrono::seconds FLimit;
  clockid_t FClock{};
  std::mutex FMutex;
  std::condition_variable FWake;
  char FCall[200] = {};
  double FStart = 0;
  bool FArmed = false, FStop = false;
  std::thread FThread;
};

// Every quantile returns over a log grid of its parameters from 1e-10 to
// 1e300 and p from 1e-300 to 1 - 1e-16 (the F quantile's root bracketing
// once stepped on for ever: d1 from 1e5 to 2e8 with d2 beyond 1e45 for
// p >= 0.6, d1 of 1e50 or 1e300 with d2 in that range for p < 1/2), and its
// results lie in the distribution's range and never fall as p rises.  The
// chi-square and F quantiles reach the inverse incomplete gamma and beta
// functions, the t quantile the inverse incomplete beta function.
TEST(StatisDist, QuantilesReturnAndRiseWithP) {
  TWatchdog watchdog(std::chrono::seconds(30));
  const std::vector<double> pars{1e-10, 0.5, 3, 1e3, 1e5, 1e7, 1.9e8, 1e12, 1e30, 1e45, 1e100, 4.79307032742767e268, 1e300};
  const std::vector<double> ps{1e-300, 1e-10, 0.01, 0.3, 0.5, 0.6, 0.8396749670715307, 0.99, 1 - 1e-10, 1 - 1e-16};
  auto sweep = [&](const char* name, double a, double b, bool signedResult, auto quantile) {
    double last = -Inf;
    for (const double p : ps) {
      watchdog.Enter("%s(%.17g, %.17g, %.17g)", name, p, a, b);
      const double x = quantile(p);
      watchdog.Leave();
      EXPECT_TRUE(!std::isnan(x) && (signedResult || x >= 0)) << name << "(" << p << ", " << a << ", " << b << ") = " << x;
      EXPECT_GE(x, last) << name << "(" << p << ", " << a << ", " << b << ") falls";
      last = x;
    }
  };
  for (const double a : pars) {
    sweep("chi2DistriQuantile", a, 0, false, [&](double p) { return chi2DistriQuantile(p, a); });
    sweep("tDistriQuantile", a, 0, true, [&](double p) { return tDistriQuantile(p, a); });
    for (const double b : pars) sweep("FDistriQuantile", a, b, false, [&](double p) { return FDistriQuantile(p, a, b); });
  }
  for (const int32_t n : {0, 1, 10, 1000, 1000000, 100000001, INT32_MAX})
    for (const double q : {0.0, 1e-300, 1e-10, 0.3, 0.5, 1 - 1e-10, 1.0})
      sweep("BinomDistriQuantile", n, q, false, [&](double p) {
        double k = -1;
        EXPECT_EQ(BinomDistriQuantile(n, q, p, k), 0);
        EXPECT_LE(k, n);
        return k;
      });
}

// No routine hangs on bad input: each call below returns quickly (processor
// time, which a loaded machine does not stretch).
TEST(StatisDist, BadInputNeverHangs) {
  TWorkMeter meter;
  for (double x : {NaN, Inf, -Inf, 1e308, -1e308, 5e-324}) {
    nDistriQuantile(x);
    nDistriIntegral(x);
    IncompleteGamma(x, 3);
    IncompleteGamma(3, x);
    IncompleteBeta(0.5, x, 2);
    IncompleteBeta(x, 2, 2);
    LnGamma(x);
    LnBeta(x, 2);
    chi2DistriQuantile(0.3, x);
    tDistriQuantile(0.3, x);
    FDistriQuantile(0.3, x, 4.0);
    tDistriIntegral(x, 3);
    FDistriIntegral(x, 2, 3);
    WeibullDensity(x, 2, 3);
    KSPValue(10, x);
    LillieforsPValue(10, x);
    ConfidenceInterval(x, 1, 4);
  }
  // Huge sizes take the bounded paths.
  double k;
  KSPValue(INT32_MAX, 1e-5);
  KSPValue(2000000, 0.001);
  KSQuantile(INT32_MAX, Dot05);
  BinomDistriQuantile(INT32_MAX, 0.5, 0.3, k);
  double W, p;
  EXPECT_EQ(ShapiroWilkTest(*Vec({1.0, 2.0, 3.0, 4.0, 5.0}), INT32_MAX, W, p), -5);
  EXPECT_EQ(ShapiroWilkTest(*Vec(std::vector<double>(300000, 1.0)), 900000, W, p), -2);
  EXPECT_EQ(W, -1);
  EXPECT_EQ(nDistriIntegral(Inf), 1);
  EXPECT_EQ(nDistriIntegral(-Inf), 0);
  EXPECT_TRUE(std::isnan(nDistriIntegral(NaN)));
  EXPECT_EQ(IncompleteGamma(NaN, 2), 0);
  EXPECT_EQ(IncompleteBeta(NaN, 2, 2), 0);
  EXPECT_LT(meter.CpuSeconds(), 2.0);
}
