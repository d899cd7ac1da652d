// Random ranges of every kind: each tick drawn lies in the range, labels are
// told apart, and the work stays bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <memory>
#include <set>
#include <string>

#include "qel/charts/Qel_scale.h"
#include "qel/charts/tests/ScaleTestUtil.h"

using namespace qel;
using scaletest::MakeScale;
using scaletest::TRecorder;

namespace {

enum TKind { kLinear, kLog, kTime, kDate };

struct TRandomRange {
  std::mt19937_64 Gen{20240521};
  double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(Gen); }
  int Int(int a, int b) { return std::uniform_int_distribution<int>(a, b)(Gen); }
  bool Coin() { return Int(0, 1) == 1; }
};

// Checks one drawing of the scale.
void Check(TScale& s, TKind kind, int round) {
  const double lo = std::min(s.RangeLow(), s.RangeHigh()), hi = std::max(s.RangeLow(), s.RangeHigh());
  TRecorder r;
  r.Attach(s);
  // the events tell everything here: a transparent drawing on a pixel is enough
  TBitmap pixel(1, 1);
  s.SetTransparent(true);
  s.UseForeignCanvas(&pixel.Canvas(), 0, 0);
  s.ForcePaint();
  const std::string what = "round " + std::to_string(round) + " kind " + std::to_string(kind) + " range " +
                           std::to_string(s.RangeLow()) + ".." + std::to_string(s.RangeHigh()) + " min ticks " +
                           std::to_string(s.MinTicks());
  const double span = hi - lo, perInterval = span / s.MinTicks();
  // Linear steps (also those of logarithmic ranges below a decade and of time
  // ranges that take number labels) may end a thousandth of a step beyond an
  // end; decades, times and dates only by the rounding of the ends.
  const bool linear = kind == kLinear || (kind == kLog && std::log10(hi / lo) < 1) ||
                      (kind == kTime && (perInterval < 0.001 || perInterval >= 86400));
  const double slack = linear ? 0.001 * span : kind == kDate ? 1e-8 : 0;
  const double below = std::max(slack, 2e-9 * std::fabs(lo)), above = std::max(slack, 2e-9 * std::fabs(hi));
  ASSERT_LE(r.Ticks.size(), 10000u) << what;
  ASSERT_LE(s.NumTicks(), 250) << what;
  ASSERT_FALSE(r.Ticks.empty()) << what;
  for (const auto& t : r.Ticks) {
    ASSERT_GE(t.Value, lo - below) << what << " tick " << t.Value;
    ASSERT_LE(t.Value, hi + above) << what << " tick " << t.Value;
  }
  // the record holds ticks that were drawn
  std::set<double> drawn;
  for (const auto& t : r.Ticks) drawn.insert(t.Value);
  for (int i = 1; i <= s.NumTicks(); ++i) ASSERT_TRUE(drawn.count(s.TickPos(i))) << what << " record " << i;
  // Sub-day times repeat from day to day; every other kind of label names its tick.
  if (kind == kDate && span / std::max(1, s.MinTicks()) <= 1) return;
  std::set<std::string> seen;
  for (const auto& l : r.Labels) {
    if (l.Text.empty()) continue;
    ASSERT_TRUE(seen.insert(l.Text).second) << what << " label \"" << l.Text << "\" twice";
  }
  ASSERT_GE(seen.size(), kind == kDate ? 1u : 2u) << what;
}

}  // namespace

TEST(ScaleRandom, TicksLieInTheRangeAndLabelsDiffer) {
  TRandomRange g;
  std::unique_ptr<TScale> scales[] = {MakeScale(sctXB, 0, 1, 500, 60), MakeScale(sctXT, 0, 1, 500, 60),
                                      MakeScale(sctYL, 0, 1, 120, 500), MakeScale(sctYR, 0, 1, 120, 500)};
  for (int round = 0; round < 800; ++round) {
    const TKind kind = static_cast<TKind>(round % 4);
    double lo = 0, hi = 1;
    switch (kind) {
      case kLinear: {
        const double mag = std::pow(10.0, g.Uniform(-6, 6));
        lo = mag * g.Uniform(-1, 1);
        hi = lo + mag * std::pow(10.0, g.Uniform(-4, 1));
        break;
      }
      case kLog:
        lo = std::pow(10.0, g.Uniform(-90, 60));
        hi = std::min(lo * std::pow(10.0, g.Uniform(-2, 35)), 9e98);
        if (hi <= lo) hi = lo * 2;
        break;
      case kTime:
        lo = g.Uniform(-1e5, 1e5);
        hi = lo + std::pow(10.0, g.Uniform(-2.5, 5.7));
        break;
      case kDate:
        lo = g.Uniform(-693000, 2950000);
        hi = std::min(lo + std::pow(10.0, g.Uniform(-5, 4.5)), 2958465.0);
        break;
    }
    if (kind != kDate && g.Coin()) std::swap(lo, hi);
    TScale& s = *scales[g.Int(0, 3)];
    s.SetLogarithmic(false);
    s.SetDecPlaces(-2);
    s.SetLabelType(kind == kTime ? ftTime : kind == kDate ? ftDateTime : ftNum);
    s.SetRange(lo, hi);
    s.SetMinTicks(g.Int(2, 10));
    s.SetShortTicks(g.Coin());
    if (kind == kLog) s.SetLogarithmic(true);
    ASSERT_EQ(s.Logarithmic(), kind == kLog);
    Check(s, kind, round);
    if (HasFatalFailure()) return;
  }
}
