// Every statistic of the analysis package over the same data at seven
// offsets and scales and with a NaN, against exact values
// (tests/data/make_statistics_accuracy_reference.py): each right to its
// accuracy or a reported failure, never a wrong number reported as success.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qel/analysis/Qel_datatable.h"
#include "qel/analysis/Qel_fourier.h"
#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/Qel_sline.h"
#include "qel/analysis/Qel_statis.h"

using namespace qel;

namespace {

struct TRef {
  const char* Name;
  int Kind;
  double Value;
  bool Fail;  // the routine must report a failure
};
const TRef Refs[] = {
#include "data/statistics_accuracy_reference.inc"
};

// The last two kinds serve the tests of two samples and of ranges: values
// near +-DBL_MAX whose differences and ranges overflow, and a partner sample
// at offset 0 beside x at 6e6.
constexpr int Kinds = 10;
constexpr int N = 1000;
const char* const KindName[Kinds] = {"plain",        "offset 1e8",     "offset 6e6 sd 0.01", "offset 1.7e9 sd 1e-3",
                                     "near-constant", "times 2^600",    "times 2^-600",       "a NaN",
                                     "near +-DBL_MAX", "two samples at different offsets"};

// The data of the reference script, made with the same double operations.
double Base(int i) {
  const double k = (i * 7919) % 1001 - 500;
  return k + k * k / 1000.0;
}

double Value(int kind, double v, int i) {
  switch (kind) {
    case 1: return 1e8 + v / 500.0;
    case 2: return 6e6 + 0.01 * v / 300.0;
    case 3: return 1.7e9 + 1e-3 * v / 300.0;
    case 4: return 1.0 / 3.0 + ((i * 7919) % 5 - 2) * 0x1p-54;
    case 5: return std::ldexp(v, 600);
    case 6: return std::ldexp(v, -600);
    case 7: return i == 7 ? std::nan("") : v;
    case 8: return (v - 250.0) * 3.4e305;
    case 9: return 6e6 + 0.01 * v / 300.0;
    default: return v;
  }
}

using Values = std::vector<double>;

Values Xs(int kind, int n = N, double shift = 0) {
  Values x(n);
  for (int i = 0; i < n; ++i) x[i] = Value(kind, Base(i) + shift, i);
  return x;
}

Values Partner(const Values& x) {
  const size_t n = x.size();
  Values y(n);
  for (size_t i = 0; i < n; ++i) y[i] = x[(i * 31) % n] * 0.5 + x[i] * 0.25;
  return y;
}

// Kind 9: the partner of the same values without x's offset (x - 6e6 is
// exact there).
Values PartnerOf(int kind, const Values& x) {
  if (kind != 9) return Partner(x);
  Values u(x);
  for (double& v : u) v -= 6e6;
  return Partner(u);
}

Values Third(const Values& x) {
  const size_t n = x.size();
  Values z(n);
  for (size_t i = 0; i < n; ++i) z[i] = x[(i * 17) % n] * 0.75 - x[(i * 7) % n] * 0.125;
  return z;
}

Values GaussY() {
  Values y(N);
  for (int i = 0; i < N; ++i) {
    const double t = Base(i) / 200.0;
    y[i] = std::exp(-(t * t) / 2) * (1 + ((i * 7919) % 7 - 3) * 1e-3);
  }
  return y;
}

void CirclePoints(int kind, Values& x, Values& y) {
  x.resize(N);
  y.resize(N);
  for (int i = 0; i < N; ++i) {
    const double t = ((i * 7919) % 1001) / 500.0 - 1.0;
    const double a = (1 - t * t) / (1 + t * t), b = 2 * t / (1 + t * t);
    const double s = 200.0 + ((i * 13) % 11 - 5) * 0.5;
    x[i] = Value(kind, 300.0 + s * a, i);
    y[i] = Value(kind, -100.0 + s * b, kind != 7 ? i : i + 1);
  }
}

std::unique_ptr<TCurveFit> Fit(const Values& x, const Values& y) {
  auto cf = std::make_unique<TCurveFit>(nullptr);
  for (size_t i = 0; i < x.size(); ++i) cf->EnterStatValue(x[i], y[i]);
  return cf;
}

std::unique_ptr<TVector> Vec(const Values& v) {
  auto r = std::make_unique<TVector>(nullptr);
  r->Resize(static_cast<int32_t>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) r->Data()[i] = v[i];
  return r;
}

std::unique_ptr<TMatrix> Columns(const std::vector<Values>& cols, size_t rows) {
  auto m = std::make_unique<TMatrix>(nullptr);
  m->Resize(static_cast<int32_t>(cols.size()), static_cast<int32_t>(rows));
  for (size_t c = 0; c < cols.size(); ++c)
    for (size_t r = 0; r < rows; ++r) m->SetVal(static_cast<int32_t>(c + 1), static_cast<int32_t>(r + 1), cols[c][r]);
  return m;
}

using TResult = std::optional<double>;  // nullopt: a reported failure
constexpr std::nullopt_t Failed = std::nullopt;
TResult Number(double v) { return v == v ? TResult(v) : Failed; }

// Each statistic of one kind of data by name.
std::map<std::string, std::function<TResult()>> Statistics(int kind) {
  std::map<std::string, std::function<TResult()>> s;
  auto add = [&s](const std::string& name, std::function<TResult()> f) { s[name] = std::move(f); };

  // ---- the curve fit (it refuses pairs that are not numbers) ----
  const auto x = std::make_shared<Values>(Xs(kind)), y = std::make_shared<Values>(PartnerOf(kind, *x));
  const std::shared_ptr<TCurveFit> cf = Fit(*x, *y);
  add("MeanX", [cf] { return cf->MeanX(); });
  add("MeanY", [cf] { return cf->MeanY(); });
  add("MeanDiff", [cf] { return cf->MeanDiff(); });
  add("StdDevX", [cf] { return cf->StdDevX(); });
  add("StdDevY", [cf] { return cf->StdDevY(); });
  add("StdDevDiff", [cf] { return cf->StdDevDiff(); });
  add("CorrCoeff", [cf] { return cf->CorrCoeff(); });
  auto lin = [cf](int part) -> TResult {
    double k, d, q;
    try {
      cf->CalcLinFit(k, d, q);
    } catch (const EQELMath2Error&) {
      return Failed;
    }
    return part == 0 ? k : part == 1 ? d : q;
  };
  add("LinFit.k", [lin] { return lin(0); });
  add("LinFit.d", [lin] { return lin(1); });
  add("LinFit.FitQual", [lin] { return lin(2); });
  auto pairs = [x, y] {
    Values u, v;  // LinearFit takes the pairs the curve fit keeps
    for (size_t i = 0; i < x->size(); ++i)
      if (std::isfinite((*x)[i]) && std::isfinite((*y)[i])) u.push_back((*x)[i]), v.push_back((*y)[i]);
    return std::make_pair(u, v);
  };
  auto linear = [pairs](int part) -> TResult {
    const auto [u, v] = pairs();
    double k, d, q;
    if (!LinearFit(u, v, k, d, q)) return Failed;
    return part == 0 ? k : part == 1 ? d : q;
  };
  add("LinearFit.k", [linear] { return linear(0); });
  add("LinearFit.d", [linear] { return linear(1); });
  add("LinearFit.FitQual", [linear] { return linear(2); });
  auto parabola = [cf](int part) -> TResult {
    double k[3], q;
    try {
      cf->CalcParabolFit(k[0], k[1], k[2], q);
    } catch (const EQELMath2Error&) {
      return Failed;
    }
    return part < 3 ? k[part] : q;
  };
  for (int p = 0; p < 3; ++p) add("ParabolFit.k" + std::to_string(p), [parabola, p] { return parabola(p); });
  add("ParabolFit.FitQual", [parabola] { return parabola(3); });
  auto poly = [cf](int order, bool centred) -> TResult {
    TDoubleArray k;
    double q, shift = 0;
    bool nearSingular = false;
    const bool ok = centred ? cf->CalcCenteredPolyFit(order, k, shift, q, nearSingular)
                            : cf->CalcPolyFit(order, k, q, nearSingular);
    return ok && !nearSingular ? TResult(q) : Failed;
  };
  add("PolyFit2.FitQual", [poly] { return poly(2, false); });
  add("PolyFit3.FitQual", [poly] { return poly(3, false); });
  add("CenteredPolyFit2.FitQual", [poly] { return poly(2, true); });
  add("CenteredPolyFit3.FitQual", [poly] { return poly(3, true); });
  auto anova = [cf](int part) -> TResult {
    int32_t dfreg, dfres, dftotal;
    double v[6];
    cf->CalcAnovaReg(1, true, dfreg, dfres, dftotal, v[0], v[1], v[2], v[3], v[4], v[5]);
    return v[part];
  };
  add("AnovaReg.SSE", [anova] { return anova(0); });
  add("AnovaReg.SSR", [anova] { return anova(1); });
  add("AnovaReg.SST", [anova] { return anova(2); });
  add("AnovaReg.F", [anova] { return anova(5); });
  add("KendallTau", [cf] {
    double p;
    return TResult(cf->KendallsTau(p));
  });
  add("SpearmanRho", [cf] { return cf->SpearmanRankCorr(); });

  // ---- transformed fits on positive data, the Gauss fit, the circle ----
  const Values xp = Xs(kind, N, 600.0);
  const std::shared_ptr<TCurveFit> cfp = Fit(xp, Partner(xp));
  using TFit2 = void (TCurveFit::*)(double&, double&, double&) const;
  auto two = [cfp](TFit2 f, int part) -> TResult {
    double k0, k1, q;
    try {
      ((*cfp).*f)(k0, k1, q);
    } catch (const EQELMath2Error&) {
      return Failed;
    }
    return part == 0 ? k0 : part == 1 ? k1 : q;
  };
  const std::pair<const char*, TFit2> fits[] = {
      {"ReciLinFit", &TCurveFit::CalcReciLinFit},   {"HyperbolFit", &TCurveFit::CalcHyperbolFit},
      {"ReciHyperbolFit", &TCurveFit::CalcReciHyperbolFit}, {"LogFit", &TCurveFit::CalcLogFit},
      {"ReciLogFit", &TCurveFit::CalcReciLogFit},   {"PowerFit", &TCurveFit::CalcPowerFit},
      {"ExponentialFit", &TCurveFit::CalcExponentialFit}};
  for (const auto& [name, f] : fits) {
    add(std::string(name) + ".k0", [two, f = f] { return two(f, 0); });
    add(std::string(name) + ".k1", [two, f = f] { return two(f, 1); });
    add(std::string(name) + ".FitQual", [two, f = f] { return two(f, 2); });
  }
  using TFit3 = void (TCurveFit::*)(double&, double&, double&, double&) const;
  auto three = [](const std::shared_ptr<TCurveFit>& c, TFit3 f, int part) -> TResult {
    double k[3], q;
    try {
      ((*c).*f)(k[0], k[1], k[2], q);
    } catch (const EQELMath2Error&) {
      return Failed;
    }
    return part < 3 ? k[part] : q;
  };
  const std::shared_ptr<TCurveFit> cfg = Fit(*x, GaussY());
  for (int p = 0; p < 3; ++p) {
    add("HoerlFit.k" + std::to_string(p), [three, cfp, p] { return three(cfp, &TCurveFit::CalcHoerlFit, p); });
    add("GaussFit.k" + std::to_string(p), [three, cfg, p] { return three(cfg, &TCurveFit::CalcGaussFit, p); });
  }
  add("HoerlFit.FitQual", [three, cfp] { return three(cfp, &TCurveFit::CalcHoerlFit, 3); });
  add("GaussFit.FitQual", [three, cfg] { return three(cfg, &TCurveFit::CalcGaussFit, 3); });
  Values cx, cy;
  CirclePoints(kind, cx, cy);
  const std::shared_ptr<TCurveFit> cfc = Fit(cx, cy);
  auto circle = [cfc](int part) -> TResult {
    double r, dx, dy;
    try {
      cfc->CalcCircleFit(r, dx, dy);
    } catch (const EQELMath2Error&) {
      return Failed;
    }
    return part == 0 ? r : part == 1 ? dx : dy;
  };
  add("CircleFit.r", [circle] { return circle(0); });
  add("CircleFit.dx", [circle] { return circle(1); });
  add("CircleFit.dy", [circle] { return circle(2); });

  // ---- tests ----
  auto ttest = [x, y, kind](int version, int part) -> TResult {
    double t, p, df, m1, m2, s1, s2;
    int32_t status;
    if (version < 0) {
      const double mu0 = kind == 4 ? 1.0 / 3.0 : Value(kind, 80.0, 0);
      Perform1SampleTTest(*Vec(*x), mu0, true, t, p, df, m1, s1, status);
    } else {
      Perform2SampleTTest(*Vec(*x), *Vec(*y), static_cast<TtTestVersion>(version), true, t, p, df, m1, m2, s1, s2,
                          status);
    }
    if (status != 0) return Failed;
    return part == 0 ? t : part == 1 ? p : df;
  };
  add("TTest1.t", [ttest] { return ttest(-1, 0); });
  add("TTest1.p", [ttest] { return ttest(-1, 1); });
  add("TTestPaired.t", [ttest] { return ttest(ttPaired, 0); });
  add("TTestPooled.t", [ttest] { return ttest(ttHomoScedastic, 0); });
  add("TTestWelch.t", [ttest] { return ttest(ttHeteroScedastic, 0); });
  add("TTestWelch.df", [ttest] { return ttest(ttHeteroScedastic, 2); });
  add("TTestWelch.p", [ttest] { return ttest(ttHeteroScedastic, 1); });
  auto anova1 = [kind](int part) -> TResult {
    constexpr int n = 30000;
    Values v(n);
    TIntVector g(nullptr);
    g.Resize(n);
    for (int i = 0; i < n; ++i) {
      v[i] = Value(kind, Base(i) + 10.0 * (i % 3), i);
      g.Data()[i] = i % 3;
    }
    double ss[3], f;
    int32_t df[3];
    if (part < 5) {
      const double p = Anova1F(*Vec(v), g, ss[0], ss[1], ss[2], df[0], df[1], df[2], f);
      if (p < 0) return Failed;
      return part == 0 ? f : part == 4 ? p : ss[part - 1];
    }
    const double p = LeveneTest(*Vec(v), g, f);
    if (p < 0) return Failed;
    return part == 5 ? f : p;
  };
  add("Anova.F", [anova1] { return anova1(0); });
  add("Anova.ssBetween", [anova1] { return anova1(1); });
  add("Anova.ssWithin", [anova1] { return anova1(2); });
  add("Anova.ssTotal", [anova1] { return anova1(3); });
  add("Anova.p", [anova1] { return anova1(4); });
  add("Levene.f", [anova1] { return anova1(5); });
  add("Levene.p", [anova1] { return anova1(6); });
  add("Grubbs.g", [x] {
    double g;
    GrubbsTest(Vec(*x).get(), 0.05, g);
    return Number(g);
  });
  add("DurbinWatson", [x] { return Number(DurbinWatson(*x)); });
  auto sw = [x](int part) -> TResult {
    double w, p;
    if (ShapiroWilkTest(*Vec(*x), 0, w, p) != 0) return Failed;
    return part == 0 ? w : p;
  };
  add("ShapiroWilk.W", [sw] { return sw(0); });
  add("ShapiroWilk.p", [sw] { return sw(1); });
  add("Dixon.ratio", [x] {
    double ratio;
    DeanDixonTest(Vec(Values(x->begin(), x->begin() + 30)).get(), Dot050, ratio);
    return Number(ratio);
  });
  auto mw = [x, y](int part) -> TResult {
    double u;
    const double p = PerformMannWhitneyUTest(*Vec(*x), *Vec(*y), true, u);
    if (p < 0) return Failed;
    return part == 0 ? u : p;
  };
  add("MannWhitney.U", [mw] { return mw(0); });
  add("MannWhitney.p", [mw] { return mw(1); });
  auto friedman = [x, y](int part) -> TResult {
    const auto m = Columns({*x, *y, Third(*x)}, x->size());
    double chi2;
    const double p = FriedmanTest(m.get(), chi2);
    if (p < 0) return Failed;
    return part == 0 ? chi2 : p;
  };
  add("Friedman.chi2", [friedman] { return friedman(0); });
  add("Friedman.p", [friedman] { return friedman(1); });

  // ---- the data table, covariances, principal components ----
  const auto data = std::shared_ptr<TMatrix>(Columns({*x, *y}, N));
  auto table = [data](int part) -> TResult {
    TDataTable t(nullptr);
    t.Resize(2, N);
    for (int32_t r = 1; r <= N; ++r)
      for (int32_t c = 1; c <= 2; ++c) t.NumericData()->SetVal(c, r, data->GetVal(c, r));
    if (part < 2) {
      double m, v;
      t.MeanVarOfNumCells(1, 1, 1, N, m, v);
      if (m != m) return Failed;  // the variance of a NaN comes back as 0, the mean tells
      return part == 0 ? m : v;
    }
    TMatrix c(nullptr);
    c.Resize(2, 2);
    if (!t.CalcCovar(&c, 1, 2, 1, N, part - 1)) return Failed;
    return c.GetVal(1, 2);
  };
  add("Table.Mean", [table] { return table(0); });
  add("Table.Variance", [table] { return table(1); });
  add("Table.Covariance", [table] { return table(2); });
  add("Table.Correlation", [table] { return table(3); });
  auto covar = [data](int mode) -> TResult {
    TMatrix c(nullptr);
    c.Resize(2, 2);
    if (!CalcCovar(data.get(), &c, 1, 2, 1, N, mode)) return Failed;
    return c.GetVal(1, 2);
  };
  add("Covar.Covariance", [covar] { return covar(1); });
  add("Covar.Correlation", [covar] { return covar(2); });
  auto pc = [data](int i) -> TResult {
    if (!CalcPrincComp(data.get(), 1, 2, 1, N, 1, false)) return Failed;
    return GetEigenResult(i, 0);
  };
  add("PrincComp.Largest", [pc] { return pc(1); });
  add("PrincComp.Smallest", [pc] { return pc(2); });

  // ---- distances ----
  auto neighbours = [data, x, y](int i) -> TResult {
    TVector p(nullptr);
    p.Resize(2);
    p.Data()[0] = (*x)[5];
    p.Data()[1] = (*y)[17];
    TMatrix knn(nullptr);
    knn.Resize(2, 3);
    FindNearestNeighbors(3, data.get(), 1, N, &p, &knn, {});
    return knn.GetVal(2, i);
  };
  add("Neighbours.d1", [neighbours] { return neighbours(1); });
  add("Neighbours.d3", [neighbours] { return neighbours(3); });
  add("MeanDistanceKNN", [data] {
    TVector d(nullptr);
    d.Resize(200);
    MeanDistanceKNN(data.get(), 4, 1, 200, &d);
    return Number(d.Data()[0]);
  });
  add("Agglom.Last", [x, y] {
    const auto m = Columns({*x, *y}, 40);
    TIntMatrix link(nullptr);
    TVector merge(nullptr), pos(nullptr);
    AgglomClustering(nullptr, m.get(), dmEuclid, cmSingleLink, 0.5, &link, &merge, &pos, {}, {});
    return Number(merge.GetVal(39));
  });
  add("GaussKernel", [x, y] {
    TVector a(nullptr), b(nullptr);
    a.Resize(2);
    b.Resize(2);
    a.Data()[0] = (*x)[3], a.Data()[1] = (*y)[3];
    b.Data()[0] = (*x)[4], b.Data()[1] = (*y)[4];
    const double w = std::hypot((*x)[3] - (*x)[4], (*y)[3] - (*y)[4]) * 1.5;
    return Number(CalcGaussKernel(&a, &b, w));
  });
  add("FourierRMS", [x] {
    TFastFourier f(nullptr);
    f.SetNumData(512);
    for (int32_t i = 1; i <= 512; ++i) f.SetRealVal(i, (*x)[i - 1]);
    f.Transform();
    return Number(f.RMS(0, 256));
  });
  return s;
}

// Cases whose failure is the honest outcome, and reported: at an offset the
// raw powers of x and the pair x, ln x are collinear to rounding; times
// 2^600 and 2^-600 the raw powers leave the double range; times 2^-600 every
// x is "near zero" (|x| <= 1e-30), which the reciprocal fits refuse.
bool MayFail(const std::string& name, int kind) {
  const auto starts = [&name](const char* p) { return name.rfind(p, 0) == 0; };
  if (starts("PolyFit")) return kind >= 1 && kind <= 6;
  if (starts("HoerlFit")) return kind >= 1 && kind <= 4;
  if (starts("ReciLinFit") || starts("HyperbolFit") || starts("ReciHyperbolFit") || starts("ReciLogFit"))
    return kind == 6;
  return false;
}

// The relative accuracy each statistic keeps; where it depends on the kind
// of data, the parameter is ill-conditioned there (the intercept of a line
// far from 0, the coefficients of raw powers of x at an offset).
double Tolerance(const std::string& name, int kind) {
  const bool offset = kind >= 1 && kind <= 4;
  if (offset && (name == "ParabolFit.k0" || name == "ParabolFit.k1")) return -1;  // not compared
  // The references take ln x and 1/x rounded, which at an offset (and for
  // near-constant data) lose digits the fits keep: test_lsq_offset.cpp
  // holds those to the exact transformed values.
  for (const char* fit : {"ReciLinFit", "HyperbolFit", "ReciHyperbolFit", "LogFit", "ReciLogFit", "PowerFit",
                          "ExponentialFit", "HoerlFit"})
    if ((kind >= 1 && kind <= 4) && name.rfind(fit, 0) == 0 && name[std::string(fit).size()] == '.') return -1;
  // The bell's centre lies near 0, 1e-5 of the spread of x: its error is
  // that of the data's rounding.
  if (name == "GaussFit.k1") return 1e-9;
  // exp of a plane's constant, and near-constant x and ln x collinear to
  // their rounding.
  if (name.rfind("HoerlFit", 0) == 0) return 3e-11;
  // exp of an intercept far from 0 (ln x of data times 2^-600 is near
  // -400): its relative error is the intercept's absolute one.
  if (name == "PowerFit.k0" || name == "ExponentialFit.k0") return 1e-12;
  if (name == "ShapiroWilk.W" || name == "ShapiroWilk.p") return 1e-9;
  if (name.rfind("TTest", 0) == 0 && name.back() == 'p') return 1e-10;
  if (name == "Anova.p" || name == "Levene.p" || name.rfind("MannWhitney", 0) == 0 || name == "Friedman.p")
    return 1e-10;
  if (name == "Levene.f") return 1e-12;  // of the absolute deviations, each rounded to a double
  return 1e-13;
}

// Within tol relative; a reference of 0 (a statistic of an exact 0, as the
// groups of near-constant data with equal means) within tol absolute, a
// reference that underflowed to a subnormal within its rounding.
bool Near(double got, double want, double tol) {
  if (std::isinf(want)) return got == want;
  if (want == 0) return std::fabs(got) <= tol;
  if (std::fabs(want) < DBL_MIN) return std::fabs(got - want) <= 0x1p-1060;
  return std::fabs(got - want) <= tol * std::fabs(want);
}

}  // namespace

TEST(StatisticsAccuracy, EveryStatisticAtEveryOffsetAndScale) {
  std::map<std::string, std::function<TResult()>> stats[Kinds];
  for (int k = 0; k < Kinds; ++k) stats[k] = Statistics(k);
  std::set<std::string> seen;
  for (const TRef& r : Refs) {
    if (std::string(r.Name).rfind("PolyFitYears", 0) == 0) continue;
    const std::string name = r.Name;
    const auto it = stats[r.Kind].find(name);
    ASSERT_NE(it, stats[r.Kind].end()) << name;
    seen.insert(name);
    const double tol = Tolerance(name, r.Kind);
    if (tol < 0) continue;
    const TResult got = it->second();
    const std::string what = name + " of " + KindName[r.Kind] + " data";
    if (r.Fail) {
      EXPECT_FALSE(got.has_value()) << what << ": " << *got << " reported as a result";
    } else if (!got) {
      EXPECT_TRUE(MayFail(name, r.Kind)) << what << ": reported a failure, " << r.Value << " expected";
    } else {
      EXPECT_PRED3(Near, *got, r.Value, tol) << what << ", relative error " << (*got - r.Value) / r.Value;
    }
  }
  // The centred polynomial fits have the raw ones' references.
  for (int k = 0; k < Kinds; ++k)
    for (const char* name : {"CenteredPolyFit2.FitQual", "CenteredPolyFit3.FitQual"}) {
      const std::string raw = std::string(name).substr(8);
      for (const TRef& r : Refs)
        if (r.Kind == k && raw == r.Name) {
          const TResult got = stats[k][name]();
          ASSERT_TRUE(got.has_value()) << name << " of " << KindName[k] << " data";
          EXPECT_PRED3(Near, *got, r.Value, 1e-13) << name << " of " << KindName[k] << " data";
        }
    }
  EXPECT_EQ(seen.size() + 2, stats[0].size());  // every statistic has its references
}

// CalcPolyFit on raw powers of x = 2020..2030 (a cubic around 1e8 plus
// noise): FitQual is 1 - SSE / SST of the fit it returns.
TEST(StatisticsAccuracy, PolynomialOnYears) {
  TCurveFit cf(nullptr);
  for (int i = 0; i < 11; ++i) {
    const double a = 2020 + i;
    cf.EnterStatValue(a, 1e8 + 3.0 * (a - 2025) * (a - 2025) * (a - 2025) - 20.0 * (a - 2025) + ((i * 7) % 5 - 2) * 0.75);
  }
  for (const TRef& r : Refs) {
    const std::string name = r.Name;
    if (name.rfind("PolyFitYears", 0) != 0) continue;
    const int order = name[12] - '0';
    TDoubleArray k;
    double q, shift = 0;
    bool nearSingular;
    // The fit is made in centred powers, so FitQual is the optimum's; the
    // coefficients of raw powers near 2025 (k0 -2.5e10 for values 1e8 +-
    // 400 at order 3) can move a fitted value by 5e-8 of the spread once
    // rounded to doubles, which NearSingular reports from order 3 on.
    ASSERT_TRUE(cf.CalcPolyFit(order, k, q, nearSingular)) << order;
    EXPECT_EQ(nearSingular, order >= 3) << order;
    EXPECT_NEAR(q, r.Value, 1e-8) << "raw order " << order;
    EXPECT_LE(q, r.Value + 1e-12) << "raw order " << order << " " << q - r.Value;
    ASSERT_TRUE(cf.CalcCenteredPolyFit(order, k, shift, q, nearSingular)) << order;
    EXPECT_NEAR(q, r.Value, 1e-13) << "centred order " << order;
  }
}

// Densities and distances in units of the spread: the tabulated normal
// density of data times 2^600 or 2^-600 is that of the data (its squares
// had overflowed to NaN and underflowed to 0 / 0), and a line's distance
// does not overflow with its coefficients.
TEST(StatisticsAccuracy, ScaleFreeDensitiesAndDistances) {
  TRandGen plain(nullptr);
  plain.SetLowBorder(0);
  plain.SetHighBorder(10);
  plain.SetResolution(10);
  plain.NormalDistri(4.5, 2);
  for (int k : {600, -600}) {
    TRandGen g(nullptr);
    g.SetLowBorder(0);
    g.SetHighBorder(std::ldexp(10.0, k));
    g.SetResolution(10);
    g.NormalDistri(std::ldexp(4.5, k), std::ldexp(2.0, k));
    for (int32_t i = 1; i <= 10; ++i) EXPECT_EQ(g.Probability(i), plain.Probability(i)) << k << " " << i;
  }
  TSLine line(nullptr);  // x + y = 1 with A = B = -C = 2^600
  line.SetParA(0x1p600);
  line.SetParB(0x1p600);
  line.SetParC(-0x1p600);
  EXPECT_DOUBLE_EQ(line.Distance(0, 0), -1 / std::sqrt(2.0));
}

// Differences of two samples and ranges that overflow, or lose the smaller
// sample's digits beside the other's offset, or lie far below the samples'
// own spread: the paired t-test takes the moments of the differences
// themselves (exact where they are doubles, held as two doubles where they
// round); Shapiro-Wilk takes its range of values brought into [-1, 1]
// (exact t and p: tests/data/make_paired_ttest_reference.py).
TEST(StatisticsAccuracy, DifferencesAndRangesBeyondTheDoubles) {
  struct TPaired {
    Values X, Y;
    double T, P;
  } const paired[] = {
#include "data/paired_ttest_reference.inc"
  };
  for (const TPaired& c : paired) {
    SCOPED_TRACE(c.T);
    double t, p, df, m1, m2, s1, s2;
    int32_t status;
    Perform2SampleTTest(*Vec(c.X), *Vec(c.Y), ttPaired, true, t, p, df, m1, m2, s1, s2, status);
    EXPECT_EQ(status, 0);
    EXPECT_PRED3(Near, t, c.T, 1e-13);
    EXPECT_PRED3(Near, p, c.P, 1e-10);
  }
  const Values big{1e308, -1e308, 1.5e308, 0.5e308, -1.7e308, 1.2e308, 0};
  Values small(big);
  for (double& v : small) v = std::ldexp(v, -1000);
  double w, p, ws, ps;
  ASSERT_EQ(ShapiroWilkTest(*Vec(big), 0, w, p), 0);
  ASSERT_EQ(ShapiroWilkTest(*Vec(small), 0, ws, ps), 0);
  EXPECT_EQ(w, ws);
  EXPECT_EQ(p, ps);
  EXPECT_NEAR(w, 0.922552, 1e-6);
  EXPECT_NEAR(p, 0.48948, 1e-5);
}
