// Sweep cases of Qel_statis (Sweep.h): every routine of the unit that opens
// the entry, on a few values.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel/analysis/Qel_statis.h"
#include "qel/core/Qel_dstruct.h"
#include "qel/numerics/tests/entry/Sweep.h"
#include "qel/platform/Classes.h"
#include "qel/platform/System.h"

using namespace qel;

namespace {

// The vector counts from 1 and x from 0, hence the i + 1: with kA, x[0] = 5.1 lands at position 1
// and x[7] = 5.9 at position 8. Resizing first gives each position a place before it is written,
// and an empty x leaves v with size 0.
void Fill(TVector& v, const std::vector<double>& x) {
  v.Resize(static_cast<int32_t>(x.size()));
  for (size_t i = 0; i < x.size(); ++i) v.SetVal(static_cast<int32_t>(i + 1), x[i]);
}

// Both samples hold eight values because the paired t test matches them by position (5.1 with 4.1,
// 4.9 with 5.0). The group cases also count on eight values in kA, so a change of length has to be
// carried through to them.
const std::vector<double> kA{5.1, 4.9, 6.2, 5.7, 6.0, 5.5, 4.8, 5.9};
const std::vector<double> kB{4.1, 5.0, 4.6, 5.2, 4.4, 4.9, 5.1, 4.3};
// A 2 x 2 table and a 3 x 3 one with its margins, [column][row].
const TInt2DArray k2x2{{8, 2}, {1, 5}};
// The third entry of a column is its sum and the third column sums the other two: 8 + 2 = 10, 8 +
// 1 = 9, and 10 + 6 = 9 + 7 = 16. Changing one inner cell means changing its two margins and the
// total as well.
const TInt2DArray kMargins{{8, 2, 10}, {1, 5, 6}, {9, 7, 16}};

// The scalar routines: one call, its result.
#define QEL_SCALAR_SWEEP(Routine, Expr) \
  QEL_SWEEP(Routine) {                  \
    double r = 0;                       \
    Run.Call([&] { r = Expr; });        \
    Run.Output(r);                      \
  }

}  // namespace

// ---- distributions ----

QEL_SCALAR_SWEEP("qel::IncompleteGamma", IncompleteGamma(3e10, 3e10))
QEL_SCALAR_SWEEP("qel::IncompleteBeta", IncompleteBeta(0.3, 2.5, 7.0))
QEL_SCALAR_SWEEP("qel::HyperGeoDistriDensity", HyperGeoDistriDensity(0.3, 10, 4, 2))
QEL_SCALAR_SWEEP("qel::Chi2DistriDensity", Chi2DistriDensity(2.5, 3.0))
QEL_SCALAR_SWEEP("qel::chi2DistriIntegral", chi2DistriIntegral(2.5, 3.0))
QEL_SCALAR_SWEEP("qel::chi2DistriUpperTail", chi2DistriUpperTail(2.5, 3.0))
QEL_SCALAR_SWEEP("qel::chi2DistriQuantile", chi2DistriQuantile(0.3, 1e12))
QEL_SCALAR_SWEEP("qel::tDistriDensity", tDistriDensity(0.7, 4.5))
QEL_SCALAR_SWEEP("qel::tDistriIntegral", tDistriIntegral(-1e-8, 1.0))
QEL_SCALAR_SWEEP("qel::tDistriUpperTail", tDistriUpperTail(2.5, 4.5))
QEL_SCALAR_SWEEP("qel::tDistriQuantile", tDistriQuantile(1e-20, 7.25))
QEL_SCALAR_SWEEP("qel::FDistriDensity", FDistriDensity(1.5, 3.0, 7.0))
QEL_SCALAR_SWEEP("qel::FDistriIntegral", FDistriIntegral(1.5, 3.0, 7.0))
QEL_SCALAR_SWEEP("qel::FDistriUpperTail", FDistriUpperTail(1.5, 3.0, 7.0))
QEL_SCALAR_SWEEP("qel::FDistriQuantile", FDistriQuantile(1e-50, 3.0, 7.0))
QEL_SCALAR_SWEEP("qel::BinomDistriDensity", BinomDistriDensity(20, 0.3, 5))
QEL_SCALAR_SWEEP("qel::BinomDistriIntegral", BinomDistriIntegral(20, 0.3, 5))
QEL_SWEEP("qel::BinomDistriQuantile") {
  // The quantile comes back through a reference and the return value is a status, so the scalar
  // macro does not fit. Zero starting values keep the output defined even if the routine leaves k
  // alone.
  double k = 0;
  int32_t st = 0;
  Run.Call([&] { st = BinomDistriQuantile(20, 0.3, 0.6, k); });
  Run.Output(st);
  Run.Output(k);
}
QEL_SCALAR_SWEEP("qel::UDistriDensity", UDistriDensity(4, 5, 7))
QEL_SCALAR_SWEEP("qel::UDistriIntegral", UDistriIntegral(4, 5, 7))
QEL_SCALAR_SWEEP("qel::UDistriQuantile", UDistriQuantile(4, 5, 0.3))
QEL_SCALAR_SWEEP("qel::KSPValue", KSPValue(10, 0.3))
QEL_SCALAR_SWEEP("qel::KSQuantile", KSQuantile(10, Dot05))
QEL_SCALAR_SWEEP("qel::FisherTransform", FisherTransform(0.5))
QEL_SCALAR_SWEEP("qel::GrubbsCriticalValues", GrubbsCriticalValues(10, 0.05, true))

// ---- contingency tables ----

QEL_SWEEP("qel::Prob2x2Contingency") {
  // The table goes in without margins. With its margins fixed, its hypergeometric probability is
  // C(10,8) * C(6,1) / C(16,9) = 270 / 11440, about 0.0236.
  double p = 0;
  int32_t st = 0;
  Run.Call([&] { st = Prob2x2Contingency(k2x2, p); });
  Run.Output(st), Run.Output(p);
}
QEL_SWEEP("qel::FisherExactTest") {
  // For this table the tail towards larger first cells is (270 + 10) / 11440, about 0.0245. Adding
  // the one table on the other side that is no more probable, 120 / 11440, gives the usual
  // two-sided value of about 0.035.
  double lo = 0, hi = 0, two = 0;
  int32_t st = 0;
  Run.Call([&] { st = FisherExactTest(k2x2, lo, hi, two); });
  Run.Output(st), Run.Output(lo), Run.Output(hi), Run.Output(two);
}
// From here to the Yates case the routines get the table with its margins, not the bare 2 x 2 one.
QEL_SCALAR_SWEEP("qel::AdjustedRandIx", AdjustedRandIx(kMargins))
QEL_SWEEP("qel::Lambda") {
  double r = 0, c = 0;
  int32_t st = 0;
  Run.Call([&] { st = Lambda(kMargins, r, c); });
  Run.Output(st), Run.Output(r), Run.Output(c);
}
QEL_SWEEP("qel::Chi2OfContTab") {
  // Worked by hand from the four inner cells: 16 * (8*5 - 2*1)^2 / (10*6*9*7) = 23104 / 3780,
  // about 6.11. Counting the margins as cells would give another value.
  double chi2 = 0, p = 0;
  int32_t st = 0;
  Run.Call([&] { st = Chi2OfContTab(kMargins, chi2, p); });
  Run.Output(st), Run.Output(chi2), Run.Output(p);
}
QEL_SWEEP("qel::Chi2OfContTabYates") {
  // The continuity correction takes half the total, 8, off the difference 38: 16 * 30^2 / 3780,
  // about 3.81 against 6.11 without it.
  double chi2 = 0, p = 0;
  int32_t st = 0;
  Run.Call([&] { st = Chi2OfContTabYates(kMargins, chi2, p); });
  Run.Output(st), Run.Output(chi2), Run.Output(p);
}
QEL_SWEEP("qel::PerformChi2DistComp") {
  // The histograms agree in their number of bins, five, but not in their totals, 36 and 38, so the
  // two samples are of unequal size.
  const TIntArray h1{3, 8, 12, 9, 4}, h2{2, 9, 10, 11, 6};
  double chi2 = 0, p = 0;
  int32_t df = 0, n1 = 0, n2 = 0, st = 0;
  Run.Call([&] { st = PerformChi2DistComp(h1, h2, chi2, p, df, n1, n2); });
  Run.Output(st), Run.Output(chi2), Run.Output(p), Run.Output(df), Run.Output(n1), Run.Output(n2);
}

// ---- tests of samples ----

QEL_SWEEP("qel::Perform2SampleTTest") {
  TVector x(nullptr), y(nullptr);
  Fill(x, kA), Fill(y, kB);
  double t = 0, p = 0, df = 0, m1 = 0, m2 = 0, s1 = 0, s2 = 0;
  int32_t st = 0;
  Run.Call([&] { Perform2SampleTTest(x, y, ttPaired, true, t, p, df, m1, m2, s1, s2, st); });
  // A braced list in a range-for must have one element type, so the doubles share the loop and the
  // int32_t status is written on its own.
  for (double v : {t, p, df, m1, m2, s1, s2}) Run.Output(v);
  Run.Output(st);
}
QEL_SWEEP("qel::Perform2SampleTTest") {  // the short form, Welch's test
  TVector x(nullptr), y(nullptr);
  Fill(x, kA), Fill(y, kB);
  double p = 0;
  // The argument list picks the overload: without the output references, the p value is the return
  // value.
  Run.Call([&] { p = Perform2SampleTTest(x, y, ttHeteroScedastic, false); });
  Run.Output(p);
}
QEL_SWEEP("qel::Perform1SampleTTest") {
  TVector x(nullptr);
  // The mean of kA is 44.1 / 8 = 5.5125, so it lies 0.3125 above the 5.2 passed below.
  Fill(x, kA);
  double t = 0, p = 0, df = 0, m = 0, s = 0;
  int32_t st = 0;
  Run.Call([&] { Perform1SampleTTest(x, 5.2, true, t, p, df, m, s, st); });
  for (double v : {t, p, df, m, s}) Run.Output(v);
  Run.Output(st);
}
QEL_SWEEP("qel::Perform1SampleTTest") {
  TVector x(nullptr);
  Fill(x, kA);
  double p = 0;
  Run.Call([&] { p = Perform1SampleTTest(x, 5.2, false); });
  Run.Output(p);
}
QEL_SWEEP("qel::PerformMannWhitneyUTest") {
  TVector x(nullptr), y(nullptr);
  // 5.1 and 4.9 occur in both samples, so the ranking meets ties between the groups.
  Fill(x, kA), Fill(y, kB);
  double u = 0, p = 0;
  Run.Call([&] { p = PerformMannWhitneyUTest(x, y, true, u); });
  Run.Output(p), Run.Output(u);
}
QEL_SWEEP("qel::ShapiroWilkTest") {
  TVector x(nullptr);
  Fill(x, kA);
  double w = 0, p = 0;
  int32_t st = 0;
  Run.Call([&] { st = ShapiroWilkTest(x, 0, w, p); });
  Run.Output(st), Run.Output(w), Run.Output(p);
}
QEL_SWEEP("qel::DeanDixonTest") {
  TVector x(nullptr);
  // 9.0 stands apart from the rest: Dixon's ratio of gap to range is (9.0 - 6.2) / (9.0 - 4.9),
  // about 0.68.
  Fill(x, {5.1, 4.9, 6.2, 5.7, 9.0});
  double ratio = 0;
  int32_t at = 0;
  Run.Call([&] { at = DeanDixonTest(&x, Dot050, ratio); });
  Run.Output(at), Run.Output(ratio);
}
QEL_SWEEP("qel::GrubbsTest") {
  TVector x(nullptr);
  // The mean is 6.18 and the sample standard deviation about 1.66, so 9.0 lies about 1.70
  // deviations out.
  Fill(x, {5.1, 4.9, 6.2, 5.7, 9.0});
  double g = 0;
  int32_t at = 0;
  Run.Call([&] { at = GrubbsTest(&x, 0.05, g); });
  Run.Output(at), Run.Output(g);
}
QEL_SCALAR_SWEEP("qel::DurbinWatson", DurbinWatson(kA))
QEL_SWEEP("qel::MedianTest") {
  // The median of the pooled 16 values is 5.05. Six values of kA and two of kB lie above it, which
  // gives a chi-square of 4, or 2.25 with the continuity correction.
  double chi2 = 0, p = 0, chi2y = 0, py = 0, pf = 0;
  int32_t st = 0;
  Run.Call([&] { st = MedianTest(kA, kB, chi2, p, chi2y, py, pf); });
  for (double v : {chi2, p, chi2y, py, pf}) Run.Output(v);
  Run.Output(st);
}
QEL_SWEEP("qel::PerformKSNormalityTest") {
  TVector x(nullptr);
  Fill(x, {0.3, -1.2, 0.8, 1.9, -0.4});
  double d = 0;
  Run.Call([&] { d = PerformKSNormalityTest(&x, false); });
  // The vector was passed by pointer, so it is written out too and a change made to it by the call
  // shows up.
  Run.Output(d), Run.Output(x);
}
QEL_SWEEP("qel::PerformLillieforsTest") {
  TVector x(nullptr);
  Fill(x, {0.3, -1.2, 0.8, 1.9, -0.4, 0.1});
  double d = 0;
  Run.Call([&] { d = PerformLillieforsTest(&x, false); });
  Run.Output(d), Run.Output(x);
}
QEL_SWEEP("qel::FriedmanTest") {
  TMatrix m(nullptr);
  m.Resize(3, 4);
  // The formula gives the rows 0 2 4, 3 0 2, 1 3 0 and 4 1 3. No row repeats a value, so ranking
  // within rows meets no ties.
  for (int32_t c = 1; c <= 3; ++c)
    for (int32_t r = 1; r <= 4; ++r) m.SetVal(c, r, (c * 7 + r * 3) % 5);
  double chi2 = 0, p = 0;
  Run.Call([&] { p = FriedmanTest(&m, chi2); });
  Run.Output(p), Run.Output(chi2);
}

// ---- variance, runs, percentile, density ----

namespace {

// Labels run 1, 2, 0, 1, 2, 0, 1, 2 for n = 8, so group 0 has two members and groups 1 and 2 have
// three each. n must equal the number of values the labels are paired with.
void Groups(TIntVector& g, int32_t n) {
  g.Resize(n);
  for (int32_t i = 1; i <= n; ++i) g.SetVal(i, i % 3);
}

}  // namespace

QEL_SWEEP("qel::LeveneTest") {
  TVector x(nullptr);
  Fill(x, kA);
  TIntVector g(nullptr);
  Groups(g, 8);
  double f = 0, p = 0;
  Run.Call([&] { p = LeveneTest(x, g, f); });
  Run.Output(p), Run.Output(f);
}
QEL_SWEEP("qel::Anova1F") {
  TVector x(nullptr);
  Fill(x, kA);
  TIntVector g(nullptr);
  Groups(g, 8);
  double sb = 0, sw = 0, st = 0, f = 0, p = 0;
  int32_t db = 0, dw = 0, dt = 0;
  Run.Call([&] { p = Anova1F(x, g, sb, sw, st, db, dw, dt, f); });
  for (double v : {p, sb, sw, st, f}) Run.Output(v);
  Run.Output(db), Run.Output(dw), Run.Output(dt);
}
QEL_SCALAR_SWEEP("qel::ExactRunsTest", ExactRunsTest(6, 7, 5))
QEL_SWEEP("qel::RunsTest") {
  TBitFld bits(nullptr);
  bits.SetSize(11);
  // 5 and 3 share no factor, so the condition holds just when i is a multiple of 3: bits 0, 3, 6
  // and 9 are set, with two clear bits between neighbours.
  for (int32_t i = 0; i <= 11; ++i) bits.SetBit(i, (i * 5) % 3 == 0);
  double p = 0;
  bool r = false;
  // The size check comes first so that an empty field never reaches RunsTest; r would then stay
  // false and p 0.
  Run.Call([&] { r = bits.Size() > 0 && RunsTest(bits, p); });
  Run.Output(r), Run.Output(p);
}
QEL_SWEEP("qel::RunsTestSerial") {
  TVector x(nullptr);
  Fill(x, kA);
  double p = 0;
  bool r = false;
  Run.Call([&] { r = RunsTestSerial(x, p); });
  Run.Output(r), Run.Output(p);
}
QEL_SWEEP("qel::PercentileOfArray") {
  // The call works on a copy because kA is const and shared with other cases. The copy is written
  // out afterwards, so any reordering is visible.
  std::vector<double> x(kA);
  double v = 0;
  int32_t st = 0;
  Run.Call([&] { st = PercentileOfArray(x, 40, 1, 6, v); });
  Run.Output(st), Run.Output(v), Run.Output(x);
}
QEL_SWEEP("qel::EstimateProbDensity") {
  TVector x(nullptr), d(nullptr);
  Fill(x, kA);
  int32_t lo = 0, hi = 0;
  std::vector<double> reports;
  Run.Call([&] {
    EstimateProbDensity(x, d, 4, 7, 1, 0.5, 10, lo, hi,
                        [&](TObject*, double count, double percent) {
                          // This handler is invoked from within the routine under Run.Call, so its
                          // own work, a push_back that may allocate, is passed through
                          // Run.Application. Each report is folded into one number, count plus
                          // percent.
                          Run.Application([&] { reports.push_back(count + percent); });
                        });
  });
  Run.Output(d), Run.Output(x), Run.Output(lo), Run.Output(hi), Run.Output(reports);
}

// ---- TRandGen ----

namespace {

// A generator of 12 points over [0, 3).
void Table(TRandGen& g) {
  g.SetLowBorder(0);
  g.SetHighBorder(3);
  g.SetResolution(12);
}
// The bound is read from the generator itself, so a case that changes the resolution prints the
// table at its new length.
void Output(qel::test::sweep::TRun& Run, const TRandGen& g) {
  for (int32_t i = 1; i <= g.Resolution(); ++i) Run.Output(g.Probability(i));
}

}  // namespace

QEL_SWEEP("qel::TRandGen::TRandGen") {
  TComponent owner(nullptr);  // its list takes the new component inside the entry
  // Declared after owner, so it is destroyed first, while its owner still exists. Keep this order.
  std::optional<TRandGen> g;  // the object's own storage is the caller's
  Run.Call([&] { g.emplace(&owner); });
  Run.Output(owner.ComponentCount());
  // If the constructor throws, emplace leaves the optional empty, and there is no table to read.
  if (g) Output(Run, *g);
}
QEL_SWEEP("qel::TRandGen::SetResolution") {
  TRandGen g(nullptr);
  Run.Call([&] { g.SetResolution(20); });
  Output(Run, g);
}
QEL_SWEEP("qel::TRandGen::Random") {
  TRandGen g(nullptr);
  Table(g);
  g.NormalDistri(1.5, 0.5);
  // The seed is global state; setting it right before the draw makes the result repeatable.
  RandSeed = 12345;
  double r = 0;
  Run.Call([&] { r = g.Random(); });
  Run.Output(r);
}
// The normal table is built outside the call, so Normalize and Standardize have real values to
// work on and the filling routines have old ones to replace. Expr may use g, which the macro body
// declares.
#define QEL_TABLE_SWEEP(Routine, Expr) \
  QEL_SWEEP(Routine) {                 \
    TRandGen g(nullptr);               \
    Table(g);                          \
    g.NormalDistri(1.5, 0.5);          \
    Run.Call([&] { Expr; });           \
    Output(Run, g);                    \
  }
QEL_TABLE_SWEEP("qel::TRandGen::Normalize", g.Normalize())
QEL_TABLE_SWEEP("qel::TRandGen::Standardize", g.Standardize())
QEL_TABLE_SWEEP("qel::TRandGen::UniformDistri", g.UniformDistri())
QEL_TABLE_SWEEP("qel::TRandGen::NormalDistri", g.NormalDistri(1, 0.7))
QEL_TABLE_SWEEP("qel::TRandGen::WeibullDistri", g.WeibullDistri(1.5, 2))
QEL_TABLE_SWEEP("qel::TRandGen::tDistri", g.tDistri(3))
QEL_TABLE_SWEEP("qel::TRandGen::Chi2Distri", g.Chi2Distri(3))
QEL_TABLE_SWEEP("qel::TRandGen::FDistri", g.FDistri(3, 7))

// ---- TCFEvaluator ----

namespace {

// Six pairs of a class and a score.
void Pairs(TCFEvaluator& e) {
  // The size is set before positions 1 to 6 are written. Taking scores above 0.5 as class 1, the
  // data give two true positives (0.9, 0.8), one false negative (0.35), one false positive (0.6)
  // and two true negatives (0.4, 0.1).
  e.SetNData(6);
  const double t[] = {1, 0, 1, 1, 0, 0}, s[] = {0.9, 0.4, 0.35, 0.8, 0.1, 0.6};
  for (int32_t i = 1; i <= 6; ++i) e.SetTrueData(i, t[i - 1]), e.SetEstimData(i, s[i - 1]);
}
void Output(qel::test::sweep::TRun& Run, const TCFEvaluator& e) {
  for (int32_t i = 1; i <= e.NData(); ++i) Run.Output(e.TrueData(i)), Run.Output(e.EstimData(i));
}

}  // namespace

QEL_SWEEP("qel::TCFEvaluator::TCFEvaluator") {
  TComponent owner(nullptr);  // its list takes the new component inside the entry
  std::optional<TCFEvaluator> e;
  Run.Call([&] { e.emplace(&owner); });
  Run.Output(owner.ComponentCount());
  if (e) Output(Run, *e);
}
QEL_SWEEP("qel::TCFEvaluator::SetNData") {
  TCFEvaluator e(nullptr);
  Pairs(e);
  // Growing from 6 to 9 shows both what becomes of the existing pairs and what the three new ones
  // hold.
  Run.Call([&] { e.SetNData(9); });
  Output(Run, e);
}
QEL_SWEEP("qel::TCFEvaluator::CopyTrueFromMatrix") {
  TCFEvaluator e(nullptr);
  TMatrix m(nullptr);
  m.Resize(2, 5);
  // Only column 2, the one copied, is filled, with 1, 0, 1, 0, 1. No size is set on the evaluator
  // beforehand, so Output prints as many pairs as it reports after the call.
  for (int32_t r = 1; r <= 5; ++r) m.SetVal(2, r, r % 2);
  int32_t st = 0;
  Run.Call([&] { st = e.CopyTrueFromMatrix(2, &m); });
  Run.Output(st), Output(Run, e);
}
QEL_SWEEP("qel::TCFEvaluator::CopyEstFromMatrix") {
  TCFEvaluator e(nullptr);
  TMatrix m(nullptr);
  m.Resize(2, 5);
  for (int32_t r = 1; r <= 5; ++r) m.SetVal(1, r, 0.1 * r);
  int32_t st = 0;
  Run.Call([&] { st = e.CopyEstFromMatrix(1, &m); });
  Run.Output(st), Output(Run, e);
}
QEL_SWEEP("qel::TCFEvaluator::SortEstimated") {
  TCFEvaluator e(nullptr);
  Pairs(e);
  int32_t st = 0;
  Run.Call([&] { st = e.SortEstimated(); });
  // Writing both columns shows whether each class moved along with its score; the scores from
  // Pairs are in neither rising nor falling order.
  Run.Output(st), Output(Run, e);
}
QEL_SWEEP("qel::TCFEvaluator::CalcConfusionMatrix") {
  TCFEvaluator e(nullptr);
  Pairs(e);
  int32_t st = 0;
  Run.Call([&] { st = e.CalcConfusionMatrix(0.5); });
  int32_t tp = 0, fp = 0, tn = 0, fn = 0;
  double th = 0;
  // The counts are fetched outside Run.Call, since this case covers the calculation; the next one
  // covers the getter, with the calculation done beforehand.
  e.GetConfMatValues(tp, fp, tn, fn, th);
  Run.Output(st), Run.Output(tp), Run.Output(fp), Run.Output(tn), Run.Output(fn), Run.Output(th);
}
QEL_SWEEP("qel::TCFEvaluator::GetConfMatValues") {
  TCFEvaluator e(nullptr);
  Pairs(e);
  e.CalcConfusionMatrix(0.5);
  int32_t tp = 0, fp = 0, tn = 0, fn = 0, st = 0;
  double th = 0;
  Run.Call([&] { st = e.GetConfMatValues(tp, fp, tn, fn, th); });
  Run.Output(st), Run.Output(tp), Run.Output(fp), Run.Output(tn), Run.Output(fn), Run.Output(th);
}
QEL_SWEEP("qel::TCFEvaluator::GetActualDichoValues") {
  TCFEvaluator e(nullptr);
  Pairs(e);
  double v1 = 0, v2 = 0;
  bool ok = false;
  Run.Call([&] { ok = e.GetActualDichoValues(v1, v2); });
  Run.Output(ok), Run.Output(v1), Run.Output(v2);
}
QEL_SWEEP("qel::TCFEvaluator::OptimizeThresholds") {
  TCFEvaluator e(nullptr);
  Pairs(e);
  // Of the nine pairings of a class 1 score with a class 0 score, seven have the class 1 score
  // higher, so the area under the curve by that count is 7/9, about 0.78.
  TDouble2DArray roc;
  int32_t best = 0, st = 0;
  double auc = 0, mcc = 0, acc = 0, inf = 0;
  Run.Call([&] { st = e.OptimizeThresholds(roc, best, auc, mcc, acc, inf); });
  Run.Output(st), Run.Output(best);
  for (double v : {auc, mcc, acc, inf}) Run.Output(v);
  for (const auto& c : roc) Run.Output(c);
}
// Rate serves both as the text of the sweep name and as the method called, so the two cannot drift
// apart. Entry 2 already holds class 0, so the SetTrueData after the calculation leaves the data
// as they were: with counts 2, 1, 2, 1 the true positive rate is 2/3, the threat score 2/4 and the
// Matthews correlation 3/9.
#define QEL_RATE_SWEEP(Rate)                    \
  QEL_SWEEP("qel::TCFEvaluator::" #Rate) {      \
    TCFEvaluator e(nullptr);                    \
    Pairs(e);                                   \
    e.CalcConfusionMatrix(0.5);                 \
    e.SetTrueData(2, 0); /* the test re-runs */ \
    double r = 0;                               \
    Run.Call([&] { r = e.Rate(); });            \
    Run.Output(r);                              \
  }
QEL_RATE_SWEEP(DichoV1)
QEL_RATE_SWEEP(DichoV2)
QEL_RATE_SWEEP(TpRate)
QEL_RATE_SWEEP(FnRate)
QEL_RATE_SWEEP(TnRate)
QEL_RATE_SWEEP(FpRate)
QEL_RATE_SWEEP(Precision)
QEL_RATE_SWEEP(NegPredVal)
QEL_RATE_SWEEP(ThreatScore)
QEL_RATE_SWEEP(F1Score)
QEL_RATE_SWEEP(Accuracy)
QEL_RATE_SWEEP(Informedness)
QEL_RATE_SWEEP(MatthewsCorr)
QEL_RATE_SWEEP(UncertCoeff)

// ---- TCrossValidator ----

QEL_SWEEP("qel::TCrossValidator::TCrossValidator") {
  TComponent owner(nullptr);  // its list takes the new component inside the entry
  std::optional<TCrossValidator> v;
  Run.Call([&] { v.emplace(&owner); });
  Run.Output(owner.ComponentCount());
  if (v) Run.Output(v->SizeTestSet()), Run.Output(v->RMSEP(1));
}
QEL_SWEEP("qel::TCrossValidator::SetTestSize") {
  TCrossValidator v(nullptr);
  Run.Call([&] { v.SetTestSize(3); });
  // These figures are read without any Execute, so they show the state that SetTestSize leaves
  // behind.
  Run.Output(v.SizeTestSet()), Run.Output(v.RMSEP(1)), Run.Output(v.Press());
}
QEL_SWEEP("qel::TCrossValidator::Execute") {
  // A model that predicts the mean response of its training rows.
  TCrossValidator v(nullptr);
  TMatrix x(nullptr), y(nullptr);
  x.Resize(1, 6);
  y.Resize(1, 6);
  for (int32_t r = 1; r <= 6; ++r) x.SetVal(1, r, r), y.SetVal(1, r, r % 2);
  v.SetXMat(&x);
  v.SetYMat(&y);
  v.SetTestSize(2);
  // The two handlers share this variable: the create handler stores the mean and the apply handler
  // returns it, so a model has to be created before it is applied.
  double mean = 0;
  v.OnModelCreateRequest = [&](TObject*, int32_t, const TIntArray& rows, bool& ok) {
    double s = 0;
    for (int32_t r : rows) s += y.GetVal(1, r);
    // Training rows 3, 4, 5, 6 have responses 1, 0, 1, 0 and give 2 / 4 = 0.5. The empty case
    // avoids dividing zero by zero.
    mean = rows.empty() ? 0 : s / static_cast<double>(rows.size());
    ok = true;
  };
  // The response has one element because y has one column.
  v.OnModelApplyRequest = [&](TObject*, int32_t, const TDoubleArray&, TDoubleArray& resp) { resp.assign(1, mean); };
  RandSeed = 4711;
  bool ok = false;
  Run.Call([&] { ok = v.Execute(); });
  Run.Output(ok), Run.Output(v.RMSEP(1)), Run.Output(v.TPRate(1)), Run.Output(v.FPRate(1));
}

// ---- files ----

QEL_SWEEP("qel::LoadPLSModelComment") {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. The name must end in the six X's that mkdtemp
  // requires.
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/qel_sweep_XXXXXX";
  // mkdtemp writes the final name into dir itself, so the paths built below must come after it. On
  // failure the sweep ends with no output.
  if (!mkdtemp(dir.data())) return;
  const std::string file = dir + "/model.xml";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is read. In XML the entity stands for a plain ampersand, so the comment's text
  // is "fit & check".
  std::ofstream(file) << "<plsmodel><comment>fit &amp; check</comment></plsmodel>";
  std::string comment;
  int32_t st = 0;
  Run.Call([&] { st = LoadPLSModelComment(file, comment); });
  Run.Output(st), Run.Output(comment);
  // The file goes first, because rmdir removes only an empty directory.
  unlink(file.c_str());
  rmdir(dir.c_str());
}
