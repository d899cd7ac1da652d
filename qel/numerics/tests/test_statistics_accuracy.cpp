// Every statistic of the numerical core over one table of data sets: plain,
// at offsets 1e8, 6e6 (sd 0.01) and 1.7e9 (sd 1e-3), near-constant (five
// neighbouring doubles), times 2^600 and 2^-600, and with a NaN; each right
// to its stated accuracy, or the routine's failure value.  The exact moments
// come from tests/data/make_statistics_accuracy_reference.py.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_openarrays.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/platform/Cpu.h"

using namespace qel;

namespace {

constexpr int N = 1000;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using LD = long double;

// The data sets: 0 plain, 1..3 the offsets, 4 near-constant, 5 and 6 the
// plain data times 2^600 and 2^-600, 7 the plain data with a NaN.
constexpr int Kinds = 8;
const char* const KindName[Kinds] = {"plain", "1e8", "6e6", "1.7e9", "near-constant", "2^600", "2^-600", "NaN"};

std::vector<double> Data(int kind) {
  std::vector<double> xs;
  for (int i = 0; i < N; ++i) {
    const double k = (i * 7919) % 1001 - 500;
    const double v = k + k * k / 1000.0;
    switch (kind) {
      case 1: xs.push_back(1e8 + v / 500.0); break;
      case 2: xs.push_back(6e6 + 0.01 * v / 300.0); break;
      case 3: xs.push_back(1.7e9 + 1e-3 * v / 300.0); break;
      case 4: xs.push_back(0.3 + static_cast<double>((i * 7) % 5) * 0x1p-54); break;
      case 5: xs.push_back(std::ldexp(v, 600)); break;
      case 6: xs.push_back(std::ldexp(v, -600)); break;
      default: xs.push_back(v);
    }
  }
  if (kind == 7) xs[17] = NaN;
  return xs;
}
std::vector<double> Partner(const std::vector<double>& xs) {
  std::vector<double> ys;
  for (size_t i = 0; i < xs.size(); ++i) ys.push_back(xs[(i * 31) % xs.size()] * 0.5 + xs[i] * 0.25);
  return ys;
}

struct TRef {
  int kind;
  double mx, m2, m3, m4, my, s2, sxy, d2, rx, ry, rxy;
} const Refs[] = {
    // clang-format off
    {0, 83.825579, 89060753.39637376, 16964008302.836584, 16991608048448.162, 62.869184249999996, 28108614.18317599, 22819445.842711817, 71969646.37504394, 96087481.091059, 32061148.511436436, 28089491.61372575},
    {1, 100000000.16765116, 356.24301339180414, 135.71206646722908, 271.8657284728925, 75000000.12573837, 112.4344567598458, 91.27778333554092, 6.250000020956398e+17, 1.0000000033530233e+19, 5.625000018860755e+18, 7.500000025147674e+18},
    {2, 6000000.002794186, 0.09895639266786706, 0.0006282966047726796, 2.097729387121816e-05, 4500000.00209564, 0.031231793470795657, 0.02535493971335109, 2250000002095639.5, 3.600000003353023e+16, 2.0250000018860756e+16, 2.700000002514767e+16},
    {3, 1700000000.0002794, 0.0009895605971942131, 6.282970790595485e-07, 2.0977151884064427e-09, 1275000000.0002096, 0.0003123156346964038, 0.00025354832233256275, 1.8062500000005938e+20, 2.89000000000095e+21, 1.6256250000005343e+21, 2.1675000000007126e+21},
    {4, 0.3000000000000001, 6.162975822039155e-30, 0.0, 6.456986067116663e-62, 0.22500000000000006, 3.57452597678271e-30, 4.622231866529366e-30, 5.625000000000004, 90.00000000000006, 50.625000000000036, 67.50000000000004},
    // clang-format on
};

// The true statistics of a kind, in long double (exact moments scaled by
// the kind's power of two).
struct TTruth {
  bool nan;
  LD mean, m2, m3, m4, my, s2, sxy, d2, rx, ry, rxy;
  LD Var() const { return m2 / (N - 1); }
  LD Sd() const { return std::sqrt(Var()); }
  LD Skew() const { return m3 / N / (Var() * Sd()); }
  LD Kurt() const { return m4 / N / (Var() * Var()) - 3; }
  LD SkewSample() const { return LD(N) * N * Skew() / ((N - 1.0L) * (N - 2)); }
  LD KurtSample() const {
    return LD(N) * N * (N + 1) * (Kurt() + 3) / ((N - 1.0L) * (N - 2) * (N - 3)) - 3.0L * (N - 1) * (N - 1) / ((N - 2.0L) * (N - 3));
  }
  LD R() const { return sxy / std::sqrt(m2 * s2); }
};
TTruth Truth(int kind) {
  const TRef& r = Refs[kind < 5 ? kind : 0];
  const int e = kind == 5 ? 600 : kind == 6 ? -600 : 0;
  auto sc = [](double v, int k) { return std::ldexp(static_cast<LD>(v), k); };
  return {kind == 7,           sc(r.mx, e),      sc(r.m2, 2 * e),  sc(r.m3, 3 * e), sc(r.m4, 4 * e), sc(r.my, e),
          sc(r.s2, 2 * e),     sc(r.sxy, 2 * e), sc(r.d2, 2 * e),  sc(r.rx, 2 * e), sc(r.ry, 2 * e), sc(r.rxy, 2 * e)};
}

// got against the true value: within Tol times the scale (|want| unless
// given), exact where the true value lies beyond the doubles (inf or 0);
// NaN (or Failure, the routine's failure value) for the data with a NaN.
struct TCheck {
  int kind;
  bool nan;
  void operator()(const std::string& what, double got, LD want, double tol, LD scale = -1,
                  double failure = NaN) const {
    const std::string where = what + " on " + KindName[kind];
    if (nan) {
      if (std::isnan(failure)) EXPECT_TRUE(std::isnan(got)) << where << ": " << got;
      else EXPECT_EQ(got, failure) << where;
      return;
    }
    const double w = static_cast<double>(want);
    if (std::isinf(w) || (w == 0 && want != 0)) {
      EXPECT_EQ(got, w) << where;
      return;
    }
    const LD s = scale >= 0 ? scale : std::fabs(want);
    EXPECT_LE(std::fabs(got - want), tol * s) << where << ": " << got << " vs " << w;
  }
};

// Mean to a few roundings of |mean| + sd; second moments to 1e-13, higher
// ones and the quantities made from them (skewness, kurtosis, r) to 1e-12
// absolute; distances, plain sums of n squares, to n eps / 2 (1e-13).
constexpr double MeanTol = 1e-15, SpreadTol = 1e-13, ShapeTol = 1e-12, DistTol = 1e-13;

void CheckMeanVar(const TCheck& check, const std::string& what, const TTruth& t, double mean, double var) {
  check(what + " mean", mean, t.mean, MeanTol, std::fabs(t.mean) + t.Sd());
  check(what + " variance", var, t.Var(), SpreadTol);
}
void CheckShape(const TCheck& check, const std::string& what, const TTruth& t, bool sample, double skew,
                double kurt) {
  check(what + " skewness", skew, sample ? t.SkewSample() : t.Skew(), ShapeTol, 1);
  check(what + " kurtosis", kurt, sample ? t.KurtSample() : t.Kurt(), ShapeTol, 1);
}

TEST(StatisticsAccuracy, EveryStatisticOnEveryDataSet) {
  for (int kind = 0; kind < Kinds; ++kind) {
    const std::vector<double> x = Data(kind), y = Partner(x);
    const TTruth t = Truth(kind);
    const TCheck check{kind, t.nan};
    double mean, var, skew, kurt;

    // x[1] standardised about the exact mean (the reference's is rounded to
    // a double, which at 1.7e9 is off by 1e-7 of the values' spread 1e-3):
    // deviations from x[0] and their sum are exact in long double here.
    LD dev = 0;
    for (double v : x) dev += static_cast<LD>(v) - x[0];
    const LD z = ((static_cast<LD>(x[1]) - x[0]) - dev / N) / t.Sd();

    // ---- TVector ----
    TVector vx(nullptr), vy(nullptr);
    vx.Resize(N);
    vy.Resize(N);
    vx.CopyFromArray(x, 1);
    vy.CopyFromArray(y, 1);
    vx.MeanVar(0, 0, mean, var);
    CheckMeanVar(check, "TVector.MeanVar", t, mean, var);
    vx.SkewKurt(0, 0, skew, kurt);
    CheckShape(check, "TVector.SkewKurt", t, false, skew, kurt);
    vx.SkewKurtSample(0, 0, skew, kurt);
    CheckShape(check, "TVector.SkewKurtSample", t, true, skew, kurt);
    check("TVector.PearsonCorrCoeff", vx.PearsonCorrCoeff(&vy), t.R(), ShapeTol, 1, 0.0);
    check("TVector.EuclideanDistance", vx.EuclideanDistance(&vy), std::sqrt(t.d2), DistTol);
    {
      TVector s(nullptr);
      s.Assign(&vx);
      double sd;
      s.Standardize(mean, sd);
      check("TVector.Standardize mean", mean, t.mean, MeanTol, std::fabs(t.mean) + t.Sd());
      check("TVector.Standardize sd", sd, t.Sd(), SpreadTol);
      check("TVector.Standardize value", s.GetVal(2), z, ShapeTol, 1, kind == 7 ? x[1] : NaN);
      s.Assign(&vx);
      check("TVector.MeanCenter", s.MeanCenter(), t.mean, MeanTol, std::fabs(t.mean) + t.Sd());
    }

    // ---- TMatrix: an area of 40 x 25, and x and y as columns and as rows ----
    TMatrix mx(nullptr), my(nullptr);
    mx.Resize(40, 25);
    my.Resize(40, 25);
    for (int i = 0; i < N; ++i) {
      mx.SetVal(i / 25 + 1, i % 25 + 1, x[i]);
      my.SetVal(i / 25 + 1, i % 25 + 1, y[i]);
    }
    mx.MeanVar(0, 0, 0, 0, mean, var);
    CheckMeanVar(check, "TMatrix.MeanVar", t, mean, var);
    mx.SkewKurt(0, 0, 0, 0, skew, kurt);
    CheckShape(check, "TMatrix.SkewKurt", t, false, skew, kurt);
    mx.SkewKurtSample(0, 0, 0, 0, skew, kurt);
    CheckShape(check, "TMatrix.SkewKurtSample", t, true, skew, kurt);
    check("TMatrix.Correlate", mx.Correlate(&my), t.R(), ShapeTol, 1, 0.0);

    TMatrix cols(nullptr), rows(nullptr);
    cols.Resize(2, N);
    rows.Resize(N, 2);
    for (int i = 0; i < N; ++i) {
      cols.SetVal(1, i + 1, x[i]);
      cols.SetVal(2, i + 1, y[i]);
      rows.SetVal(i + 1, 1, x[i]);
      rows.SetVal(i + 1, 2, y[i]);
    }
    TVector means(nullptr), sds(nullptr);
    means.Resize(2);
    sds.Resize(2);
    cols.MeanVec(dimX, &means);
    check("TMatrix.MeanVec", means.GetVal(1), t.mean, MeanTol, std::fabs(t.mean) + t.Sd());
    rows.EdgeVector(orVert, eopMean, &means);
    check("TMatrix.EdgeVector mean", means.GetVal(1), t.mean, MeanTol, std::fabs(t.mean) + t.Sd());
    check("TMatrix.DistanceOfObjects(dmEuclid)", rows.DistanceOfObjects(dmEuclid, 1, 2), std::sqrt(t.d2), DistTol);
    check("TMatrix.DistanceOfObjects(dmEuclidSqr)", rows.DistanceOfObjects(dmEuclidSqr, 1, 2), t.d2, DistTol);
    check("TMatrix.DistanceOfObjects(dmJaccard)", rows.DistanceOfObjects(dmJaccard, 1, 2),
          t.rxy / (t.rx + t.ry - t.rxy), DistTol);
    check("TMatrix.DistanceOfObjects(dmDice)", rows.DistanceOfObjects(dmDice, 1, 2), 2 * t.rxy / (t.rx + t.ry),
          DistTol);
    {
      TMatrix c(nullptr);
      c.Assign(&cols);
      c.StandardizeColumns(&means, &sds);
      check("TMatrix.StandardizeColumns mean", means.GetVal(1), t.mean, MeanTol, std::fabs(t.mean) + t.Sd());
      check("TMatrix.StandardizeColumns sd", sds.GetVal(1), t.Sd(), SpreadTol);
      check("TMatrix.StandardizeColumns value", c.GetVal(1, 2), z, ShapeTol,
            1, kind == 7 ? x[1] : NaN);
      c.Assign(&rows);
      c.StandardizeRows(&means, &sds);
      check("TMatrix.StandardizeRows sd", sds.GetVal(1), t.Sd(), SpreadTol);
      c.Assign(&rows);
      c.MeanCenterRows(&means);
      check("TMatrix.MeanCenterRows", means.GetVal(1), t.mean, MeanTol, std::fabs(t.mean) + t.Sd());
    }

    // ---- TMat3D and TMat4D ----
    TMat3D m3(nullptr);
    m3.Resize(10, 10, 10);
    TMat4D m4(nullptr), layers(nullptr);
    m4.Resize(5, 4, 10, 5);
    layers.Resize(5, 1, 100, 10);  // five cells, each with all the values
    for (int i = 0; i < N; ++i) {
      m3.SetVal(i % 10 + 1, i / 10 % 10 + 1, i / 100 + 1, x[i]);
      m4.SetVal(i % 5 + 1, i / 5 % 4 + 1, i / 20 % 10 + 1, i / 200 + 1, x[i]);
      for (int c = 1; c <= 5; ++c) layers.SetVal(c, 1, i % 100 + 1, i / 100 + 1, x[i]);
    }
    m3.MeanVar(0, 0, 0, 0, 0, 0, mean, var);
    CheckMeanVar(check, "TMat3D.MeanVar", t, mean, var);
    m4.MeanVar(0, 0, 0, 0, 0, 0, 0, 0, mean, var);
    CheckMeanVar(check, "TMat4D.MeanVar", t, mean, var);
    for (int32_t threads : {1, 2}) {
      TMatrix d(nullptr);
      layers.StdDevOfLayersToMatrix(&d, 0, 0, 0, 0, 0, 0, 0, 0, threads);
      for (int c = 1; c <= 5; ++c)
        check("TMat4D.StdDevOfLayersToMatrix", d.GetVal(c, 1), std::sqrt(t.m2 / N), SpreadTol, -1, 0.0);
      layers.MeanOfLayersToMatrix(&d, 0, 0, 0, 0, 0, 0, 0, 0, threads);
      check("TMat4D.MeanOfLayersToMatrix", d.GetVal(1, 1), t.mean, MeanTol, std::fabs(t.mean) + t.Sd());
    }

    // ---- open arrays ----
    TDouble2DArray area(40, TDoubleArray(25)), objects(N, TDoubleArray(2));
    for (int i = 0; i < N; ++i) {
      area[i / 25][i % 25] = x[i];
      objects[i] = {x[i], y[i]};
    }
    double value;
    EXPECT_EQ(MeanArray(x, 0, N - 1, value), 0);
    check("MeanArray", value, t.mean, MeanTol, std::fabs(t.mean) + t.Sd());
    EXPECT_EQ(StdDevArray(x, 0, N - 1, value), 0);
    check("StdDevArray", value, t.Sd(), SpreadTol);
    EXPECT_EQ(MeanVarArray(area, 0, 0, 39, 24, mean, var), 0);
    CheckMeanVar(check, "MeanVarArray (2-D)", t, mean, var);
    EXPECT_EQ(StdDevArray(area, 0, 0, 39, 24, value), 0);
    check("StdDevArray (2-D)", value, t.Sd(), SpreadTol);
    check("SumOfSquaredDiffs", SumOfSquaredDiffs(x, y), t.d2, DistTol);
    EXPECT_EQ(openarrays::DistanceOfObjects(objects, dmEuclid, 0, 1, 0, N - 1, value), 0);
    check("DistanceOfObjects (array, dmEuclid)", value, std::sqrt(t.d2), DistTol);
  }
}

// The integer classes over integers around 0, 1e8 and 1.7e9 (the mean of
// integers is their exact sum's; sparse matrices count absent cells as 0).
TEST(StatisticsAccuracy, IntegerClasses) {
  const struct {
    int kind;
    double mean, m2, m3, m4;
  } refs[] = {
      {0, 3.231, 750736625.639, -907007920.894218, 1015279598174928.6},
      {1, 100000003.231, 750736625.639, -907007920.894218, 1015279598174928.6},
      {2, 1700000003.231, 750736625.639, -907007920.894218, 1015279598174928.6},
  };
  for (const auto& r : refs) {
    const int32_t base = r.kind == 0 ? 0 : r.kind == 1 ? 100000000 : 1700000000;
    TIntVector v(nullptr);
    v.Resize(N);
    TIntMatrix dense(nullptr), sparse(nullptr);
    dense.Resize(40, 25);
    sparse.Resize(40, 25);
    for (int i = 0; i < N; ++i) {
      const int32_t k = (i * 7919) % 1001 - 500, value = base + 3 * k + ((k * k) % 7 + 7) % 7;
      v.SetVal(i + 1, value);
      dense.SetVal(i / 25 + 1, i % 25 + 1, value);
      sparse.SetVal(i / 25 + 1, i % 25 + 1, value);
    }
    sparse.ArrayToSparse(64);  // the zeros become absent cells
    const LD var = r.m2 / (N - 1.0L), sd = std::sqrt(var), skew = r.m3 / N / (var * sd),
             kurt = r.m4 / N / (var * var) - 3;
    const LD skewS = LD(N) * N * skew / ((N - 1.0L) * (N - 2)),
             kurtS = LD(N) * N * (N + 1) * (kurt + 3) / ((N - 1.0L) * (N - 2) * (N - 3)) -
                     3.0L * (N - 1) * (N - 1) / ((N - 2.0L) * (N - 3));
    double mean, variance, s, k;
    v.MeanVar(0, 0, mean, variance);
    EXPECT_EQ(mean, r.mean) << r.kind;
    EXPECT_NEAR(variance / var, 1, 1e-14) << r.kind;
    v.SkewKurtSample(0, 0, s, k);
    EXPECT_NEAR(s, skewS, 1e-12) << r.kind;
    EXPECT_NEAR(k, kurtS, 1e-12) << r.kind;
    for (const TIntMatrix* m : {&dense, &sparse}) {
      m->MeanVar(0, 0, 0, 0, mean, variance);
      EXPECT_EQ(mean, r.mean) << r.kind;
      EXPECT_NEAR(variance / var, 1, 1e-14) << r.kind;
      m->SkewKurt(0, 0, 0, 0, s, k);
      EXPECT_NEAR(s, skew, 1e-12) << r.kind;
      EXPECT_NEAR(k, kurt, 1e-12) << r.kind;
    }
  }
}

// The mean of integers is their exact sum divided once: a quotient taken
// in long double and rounded again to a double misses these by an ulp.
TEST(StatisticsAccuracy, IntegerMeansRoundedOnce) {
  const struct {
    struct {
      int32_t value, count;
    } runs[2];
    double mean, var;
  } refs[] = {
      // clang-format off
      {{{521980824, 1777}, {521980825, 630}}, 521980824.2617366, 0.19331086492327554},
      {{{-1234567891, 1937}, {-1234567890, 114}}, -1234567890.9444172, 0.05251881889857416},
      {{{2147483646, 114}, {2147483647, 1937}}, 2147483646.9444172, 0.05251881889857416},
      {{{-2147483648, 1937}, {-2147483647, 114}}, -2147483647.9444172, 0.05251881889857416},
      {{{1000003, 2013}, {1000004, 38}}, 1000003.0185275475, 0.01819314789929957},
      // clang-format on
  };
  for (const auto& r : refs) {
    TIntVector v(nullptr);
    v.Resize(r.runs[0].count + r.runs[1].count);
    int32_t k = 1;
    for (const auto& run : r.runs)
      for (int32_t i = 0; i < run.count; ++i) v.SetVal(k++, run.value);
    double mean = 0, var = 0;
    v.MeanVar(0, 0, mean, var);
    EXPECT_EQ(mean, r.mean) << r.runs[0].value << " x " << r.runs[0].count;
    EXPECT_NEAR(var / r.var, 1, 1e-14) << r.runs[0].value << " x " << r.runs[0].count;
  }
}

// z-scores and centred values at an offset whose mean a double cannot hold:
// taken from the mean as the centred sums keep it, they are right to a few
// roundings (from the rounded mean they were off by its rounding over the
// standard deviation: z = 1.732 for 1.1547 at 1e8 + 1).  Exact values:
// tests/data/make_standardize_reference.py.
TEST(StatisticsAccuracy, ZScoresAtAnOffset) {
  struct TCase {
    std::vector<double> X, Z, Centred;
  } const cases[] = {
#include "data/standardize_reference.inc"
  };
  const auto expect = [](const char* What, double Got, double Want) {
    EXPECT_LE(std::fabs(Got - Want), 1e-15 * std::fabs(Want)) << What << ": " << Got << " where " << Want
                                                               << " is exact";
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.X[0]);
    const auto n = static_cast<int32_t>(c.X.size());
    TVector v(nullptr);
    v.Resize(n);
    v.CopyFromArray(c.X, 1);
    double mean, sd;
    v.Standardize(mean, sd);
    for (int32_t k = 1; k <= n; ++k) expect("TVector.Standardize", v.GetVal(k), c.Z[k - 1]);
    v.CopyFromArray(c.X, 1);
    v.MeanCenter();
    for (int32_t k = 1; k <= n; ++k) expect("TVector.MeanCenter", v.GetVal(k), c.Centred[k - 1]);

    TMatrix cols(nullptr), rows(nullptr);
    cols.Resize(2, n);
    rows.Resize(n, 2);
    for (int32_t k = 1; k <= n; ++k) {
      cols.SetVal(2, k, c.X[k - 1]);
      rows.SetVal(k, 2, c.X[k - 1]);
    }
    TMatrix m(nullptr);
    m.Assign(&cols);
    m.StandardizeColumns(nullptr, nullptr);
    for (int32_t k = 1; k <= n; ++k) expect("TMatrix.StandardizeColumns", m.GetVal(2, k), c.Z[k - 1]);
    m.Assign(&rows);
    m.StandardizeRows(nullptr, nullptr);
    for (int32_t k = 1; k <= n; ++k) expect("TMatrix.StandardizeRows", m.GetVal(k, 2), c.Z[k - 1]);
    m.Assign(&cols);
    m.MeanCenterColumns(nullptr);
    for (int32_t k = 1; k <= n; ++k) expect("TMatrix.MeanCenterColumns", m.GetVal(2, k), c.Centred[k - 1]);
    m.Assign(&rows);
    m.MeanCenterRows(nullptr);
    for (int32_t k = 1; k <= n; ++k) expect("TMatrix.MeanCenterRows", m.GetVal(k, 2), c.Centred[k - 1]);
  }
}

// Standardize at the largest doubles: a standard deviation beyond them
// leaves the elements alone (as the header says), and deviations beyond
// them still give the right standardized values.
TEST(StatisticsAccuracy, StandardizeAtTheLargestDoubles) {
  constexpr double M = std::numeric_limits<double>::max();
  TVector v(nullptr);
  v.Resize(3);
  const double wide[] = {M, -M, M};
  for (int32_t k = 1; k <= 3; ++k) v.SetVal(k, wide[k - 1]);
  double mean = 0, sd = 0;
  v.Standardize(mean, sd);
  EXPECT_NEAR(mean / (M / 3), 1, 1e-15);
  EXPECT_EQ(sd, std::numeric_limits<double>::infinity());
  for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(v.GetVal(k), wide[k - 1]) << k;

  // Values from tests/data/make_statistics_accuracy_reference.py.
  v.Resize(5);
  v.Fill(-M);
  v.SetVal(1, M);
  v.Standardize(mean, sd);
  EXPECT_NEAR(mean / -1.0786158809173895e+308, 1, 1e-15);
  EXPECT_NEAR(sd / 1.607905620894734e+308, 1, 1e-15);
  EXPECT_NEAR(v.GetVal(1), 1.7888543819998317, 1e-15);
  for (int32_t k = 2; k <= 5; ++k) EXPECT_NEAR(v.GetVal(k), -0.4472135954999579, 1e-15) << k;
}

}  // namespace

namespace {

// The population standard deviation in long double, two passes (exact
// enough for the few values below).
double PopulationSd(const std::vector<double>& v) {
  LD mean = 0, m2 = 0;
  for (double x : v) mean += x;
  mean /= v.size();
  for (double x : v) m2 += (x - mean) * (x - mean);
  return static_cast<double>(std::sqrt(m2 / v.size()));
}

}  // namespace

// The cells the one pass of the layer statistics cannot take: a first value
// far from the mean, a first value 0 beside values whose squares underflow,
// zeros, values far larger than the first, an infinity; on every path.
TEST(StatisticsAccuracy, LayerCellsTheOnePassHandsOver) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::vector<double>> cells = {
      {1000, 1, 2, 3, 4, 5, 6, 7},
      {1.7e9 + 1, 1.7e9, 1.7e9 + 1e-3, 1.7e9 - 1e-3, 1.7e9, 1.7e9 + 2e-3, 1.7e9, 1.7e9 - 1e-3},
      {0, 0x1p-600, -0x1p-600, 0x3p-600, 0, 0x1p-600, 0, 0x1p-601},
      {0, 0, 0, 0, 0, 0, 0, 0},
      {1e-300, 1e300, -1e300, 1e300, 2, 3, 4, 5},
      {1, 2, inf, 4, 5, 6, 7, 8},
  };
  TMat4D m(nullptr);
  m.Resize(static_cast<int32_t>(cells.size()), 1, 2, 4);
  for (size_t c = 0; c < cells.size(); ++c)
    for (int k = 0; k < 8; ++k) m.SetVal(static_cast<int32_t>(c + 1), 1, k / 4 + 1, k % 4 + 1, cells[c][k]);
  for (bool portable : {false, true})
    for (int32_t threads : {1, 2}) {
      std::optional<TForcePortableKernels> force;
      if (portable) force.emplace();
      TMatrix d(nullptr);
      m.StdDevOfLayersToMatrix(&d, 0, 0, 0, 0, 0, 0, 0, 0, threads);
      for (size_t c = 0; c + 1 < cells.size(); ++c) {
        const double want = PopulationSd(cells[c]);
        EXPECT_NEAR(d.GetVal(static_cast<int32_t>(c + 1), 1), want, 1e-13 * want) << c << portable << threads;
      }
      EXPECT_EQ(d.GetVal(static_cast<int32_t>(cells.size()), 1), 0.0);  // no number: as without spread
    }
}
