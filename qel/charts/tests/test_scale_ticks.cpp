// Ticks and labels of the axis scale: linear, logarithmic, time-of-day and
// calendar ticks, label texts and placement, and the painted picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qel/charts/Qel_scale.h"
#include "qel/charts/detail/Scale.h"
#include "qel/charts/tests/ScaleTestUtil.h"
#include "qel/platform/Printers.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/tests/PixelSet.h"

using namespace qel;
using scaletest::Draw;
using scaletest::MakeScale;
using scaletest::Recorded;
using scaletest::TRecorder;
using Texts = std::vector<std::string>;
using Values = std::vector<double>;

namespace {

// The labels (and the recorder) of one drawing of the scale.
Texts LabelsOf(TScale& s, TRecorder* keep = nullptr) {
  // The recorder is attached before drawing because it collects the tick and label events while
  // the scale paints. Assigning it over *keep replaces earlier contents, so a recorder reused
  // across several calls holds just the last drawing.
  TRecorder r;
  r.Attach(s);
  Draw(s);
  if (keep) *keep = r;
  return r.Texts();
}

double Day(int y, int m, int d) { return EncodeDate(y, m, d); }

}  // namespace

// ---- text helpers ---------------------------------------------------------------------------

TEST(ScaleTexts, UserTextsAndInscriptions) {
  struct U {
    const char* list;
    int ix;
    const char* text;
  };
  // Positions count from 1, and a position past the end takes the last entry: "a|b|c" at 7 gives
  // "c". A trailing bar makes that last entry empty, so "a|b|" at 9 gives nothing. Zero and
  // negative positions also give an empty text.
  const U user[] = {{"a|b|c", 1, "a"}, {"a|b|c", 3, "c"},  {"a|b|c", 7, "c"}, {"a||c", 2, ""},
                    {"a|b|", 3, ""},   {"a|b|", 9, ""},    {"a|b|c", 0, ""},  {"a|b|c", -1, ""},
                    {"", 1, ""},       {"only", 4, "only"}};
  for (const U& u : user) EXPECT_EQ(ExtractUserText(u.list, u.ix), u.text) << u.list << " " << u.ix;
  struct I {
    const char* value;
    const char* inscript;
    const char* text;
  };
  // The first & is replaced by the value and a later one stays as it is, so "3" in "a&b&c" becomes
  // "a3b&c". Without an & the inscription goes in front of the value. An empty value stays empty
  // whatever the inscription.
  const I ins[] = {{"20", "&%", "20%"}, {"12", "kg", "kg12"}, {"3", "(&)", "(3)"}, {"3", "a&b&c", "a3b&c"},
                   {"3", "", "3"},      {"", "&%", ""},       {"", "kg", ""}};
  for (const I& i : ins) EXPECT_EQ(AddScaleInscription(i.value, i.inscript), i.text) << i.value << i.inscript;
}

TEST(ScaleTexts, NumberTimeAndDateForms) {
  struct N {
    double v;
    int dec, digits;
    const char* text;
  };
  // A dec of -1 asks for the exponent form with digits significant figures, where a blank keeps
  // the place of a missing minus sign. Exponents of three digits give eight asterisks. Otherwise
  // dec is the number of decimals, and exact halves round away from zero: 1.25 becomes 1.3 and
  // -0.125 becomes -0.13.
  const N num[] = {{2e6, -1, 2, " 2.0E+06"},  {-1.5e-7, -1, 2, "-1.5E-07"}, {1.05e6, -1, 3, " 1.05E+06"},
                   {0, -1, 2, " 0.0E+00"},     {1e101, -1, 2, "********"}, {1e-120, -1, 2, "********"},
                   {1.25, 1, 2, "1.3"},        {-0.125, 2, 2, "-0.13"},     {0, 2, 2, "0.00"},
                   {1000, 0, 2, "1000"}};
  for (const N& n : num) EXPECT_EQ(detail::ScaleNumberText(n.v, n.dec, n.digits), n.text) << n.v;
  struct T {
    double s;
    bool ms;
    const char* text;
  };
  // Hours run on past a day, so 90000 s is 25:00:00. -0.0001 s rounds to zero milliseconds and
  // loses its minus sign. Without milliseconds, the value just below 3 must show 03, which rules
  // out cutting off, while 2.5 must show 02, which rules out rounding halves up.
  const T tim[] = {{3725.5, true, " 01:02:05.500"},        {2.9999999999999996, true, " 00:00:03.000"},
                   {2.9999999999999996, false, " 00:00:03"}, {2.5, false, " 00:00:02"},
                   {-90, false, "-00:01:30"},               {-0.0001, true, " 00:00:00.000"},
                   {90000, false, " 25:00:00"},             {36000000, false, " 10000:00:00"}};
  for (const T& t : tim) EXPECT_EQ(detail::ScaleTimeText(t.s, t.ms), t.text) << t.s;
  // far beyond the resolution of a millisecond the fields keep their shape
  const std::string huge = detail::ScaleTimeText(-1e300, true);
  ASSERT_GT(huge.size(), 300u);
  EXPECT_EQ(huge[0], '-');
  // The hour field has hundreds of digits here, so the separators are found from the end: in
  // "MM:SS.mmm" the point is 4 characters back and the colons 7 and 10. The size assertion above
  // keeps these subtractions from wrapping around.
  EXPECT_EQ(huge.substr(huge.size() - 10, 1) + huge.substr(huge.size() - 7, 1) + huge.substr(huge.size() - 4, 1), "::.");
  // A plain count of days in the platform's form: -1.25 is 18:00 on 28 December 1899.
  const std::pair<double, double> days[] = {{-1.25, -2.75}, {-0.5, -1.5}, {-2, -2}, {0.5, 0.5}, {-1e-9, 0}};
  // The whole part names the day and the fraction counts forward from its midnight, even for
  // negative days. A plain -1.25 is day -2 plus 0.75, written -2.75. -1e-9 of a day is under 0.1
  // ms and snaps to 0, where it would otherwise land at the end of day -1.
  for (auto [in, out] : days) EXPECT_DOUBLE_EQ(detail::ScaleDateValue(in), out) << in;
  EXPECT_EQ(FormatDateTime("dd-mm-yyyy hh:nn", detail::ScaleDateValue(-1.25)), "28-12-1899 18:00");
  EXPECT_EQ(FormatDateTime("dd-mm-yyyy hh:nn:ss.zzz", detail::ScaleDateValue(-1 - 1e-10)), "29-12-1899 00:00:00.000");
}

// ---- linear ticks ---------------------------------------------------------------------------

TEST(ScaleTicks, ZeroToTenWithShortTicks) {
  auto s = MakeScale(sctXB, 0, 10);
  TRecorder r;
  EXPECT_EQ(LabelsOf(*s, &r), (Texts{"0.0", "2.0", "4.0", "6.0", "8.0", "10.0"}));
  EXPECT_EQ(r.LabelValues(), (Values{0, 2, 4, 6, 8, 10}));
  ASSERT_EQ(s->NumTicks(), 21);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(s->TickPos(i + 1), 0.5 * i);
  // Long ticks raise events of their own at positions the short ticks also cover. That makes 27
  // events, while the record holds just the 21 short positions.
  EXPECT_EQ(r.Ticks.size(), 21u + 6u);
  // without short ticks the long ones are recorded
  s->SetShortTicks(false);
  LabelsOf(*s, &r);
  EXPECT_EQ(Recorded(*s), (Values{0, 2, 4, 6, 8, 10}));
  EXPECT_EQ(r.Ticks.size(), 6u);
  s->SetLabelType(ftNoFigs);
  EXPECT_TRUE(LabelsOf(*s).empty());
}

TEST(ScaleTicks, NumberLabelsFollowTheRange) {
  struct Case {
    double lo, hi;
    int minTicks, decPlaces;
    Texts labels;
  };
  // A decPlaces of -2 lets the range choose the form, so steps of 0.00005 near 1 get five
  // decimals. -1 forces the exponent form. 0 forces whole numbers, and a tick that falls between
  // them, such as 0.5 in 0..2, keeps an empty label instead of a rounded, repeated one.
  const Case cases[] = {
      {0, 1000, 3, -2, {"0", "200", "400", "600", "800", "1000"}},
      {0, 2e6, 3, -2, {"0.0", " 5.0E+05", " 1.0E+06", " 1.5E+06", " 2.0E+06"}},
      {0, 0.00005, 3, -2, {" 0.0E+00", " 1.0E-05", " 2.0E-05", " 3.0E-05", " 4.0E-05", " 5.0E-05"}},
      {-0.3, 0.3, 3, -2, {"-0.30", "-0.20", "-0.10", "0.00", "0.10", "0.20", "0.30"}},
      {1.0001, 1.0003, 3, -2, {"1.00010", "1.00015", "1.00020", "1.00025", "1.00030"}},
      {0, 2, 3, 0, {"0", "", "1", "", "2"}},
      {0, 10, 3, -1, {" 0.0E+00", " 2.0E+00", " 4.0E+00", " 6.0E+00", " 8.0E+00", " 1.0E+01"}},
      {0, 1, 2, 3, {"0.000", "0.200", "0.400", "0.600", "0.800", "1.000"}},
      {100, 0, 3, -2, {"100", "80", "60", "40", "20", "0"}},
      {1e101, 4e101, 3, -2, {"********", "********", "********", "********"}},
      {-1e6, 1e6, 2, -2, {"-1.0E+06", "0.0", " 1.0E+06"}},
  };
  for (const Case& c : cases) {
    auto s = MakeScale(sctXB, c.lo, c.hi);
    s->SetMinTicks(c.minTicks);
    s->SetDecPlaces(c.decPlaces);
    TRecorder r;
    EXPECT_EQ(LabelsOf(*s, &r), c.labels) << c.lo << ".." << c.hi;
    // a tick a rounding error away from zero is zero
    for (const auto& l : r.Labels) EXPECT_FALSE(l.Value != 0 && std::fabs(l.Value) < 1e-14 * std::fabs(c.hi - c.lo));
  }
}

TEST(ScaleTicks, UserTextsAndInscriptionsOnLabels) {
  auto s = MakeScale(sctXB, 0, 100);
  s->SetScaleInscript("&%");
  EXPECT_EQ(LabelsOf(*s), (Texts{"0%", "20%", "40%", "60%", "80%", "100%"}));
  s->SetScaleInscript("kg ");
  EXPECT_EQ(LabelsOf(*s)[1], "kg 20");
  s->SetLabelType(ftUserText);
  s->SetUserTickText("a|b|c");
  // The inscription "kg " is still set at this point, yet user texts must come out without it.
  EXPECT_EQ(LabelsOf(*s), (Texts{"a", "b", "c", "c", "c", "c"}));
  s->SetUserTickText("a|b|");
  EXPECT_EQ(LabelsOf(*s), (Texts{"a", "b", "", "", "", ""}));
}

TEST(ScaleTicks, BeforeTickLabelReplacesTheText) {
  auto s = MakeScale(sctXB, 0, 100);
  s->SetColorBackGnd(clWhite);
  s->SetFrameStyle(fsNone);
  s->SetScaleInscript("&%");
  std::vector<std::string> seen;
  s->OnBeforeTickLabel = [&](TObject*, TScaleType, double, std::string& text) {
    seen.push_back(text);
    text.clear();
  };
  auto blank = Draw(*s);
  EXPECT_EQ(seen.front(), "0%");  // the handler sees the final text
  // with every label emptied only ticks and base line are left: nothing above the ticks
  const PixelSet ink = Ink(*blank);
  // The base line lies on row 60 - 20 - 1 = 39 and a long tick covers seven rows, 33 to 39. Ink
  // above row 33 could therefore come just from a label.
  EXPECT_TRUE(std::all_of(ink.begin(), ink.end(), [](auto p) { return p.second >= 60 - 20 - 1 - 6; }));
  s->OnBeforeTickLabel = nullptr;
  const PixelSet full = Ink(*Draw(*s));
  EXPECT_GT(full.size(), ink.size() + 20);
}

TEST(ScaleTicks, LabelAndEventOrderDiffersBetweenTheMembers) {
  auto h = MakeScale(sctXB, 0, 10);
  h->SetShortTicks(false);
  TRecorder r;
  LabelsOf(*h, &r);
  // L marks a label event and T a tick event. A horizontal scale announces the label before its
  // tick, a vertical one the tick before its label, and handlers may depend on either order.
  EXPECT_EQ(r.Order.substr(0, 4), "LTLT");
  auto v = MakeScale(sctYL, 0, 10, 60, 400);
  v->SetShortTicks(false);
  LabelsOf(*v, &r);
  EXPECT_EQ(r.Order.substr(0, 4), "TLTL");
  // the event names the pixel where the tick meets the base line
  EXPECT_EQ(r.Ticks[0].X, 20);
  // Zero sits at the lower end of the run, on row 400 - 20 - 1 = 379.
  EXPECT_EQ(r.Ticks[0].Y, 379);
}

TEST(ScaleTicks, TheTickCountIsBounded) {
  // unit steps: 1001 ticks of each kind are drawn, the first 250 recorded
  auto s = MakeScale(sctXB, 0, 1000, 1000, 60);
  // Zero minimum ticks switches from chosen steps to steps of one unit, so the range alone decides
  // how many ticks there are.
  s->SetMinTicks(0);
  TRecorder r;
  const Texts labels = LabelsOf(*s, &r);
  EXPECT_EQ(labels.size(), 1001u);
  EXPECT_EQ(labels.back(), "1000");
  EXPECT_EQ(r.Ticks.size(), 2002u);
  EXPECT_EQ(s->NumTicks(), 250);
  // The record counts from 1 and starts at value 0, so entry 250 holds 249.
  EXPECT_EQ(s->TickPos(250), 249);
  // a range that would ask for a billion ticks stops at ten thousand
  s->SetRange(0, 1e9);
  LabelsOf(*s, &r);
  // The limit is on long and short ticks together, not on each kind.
  EXPECT_EQ(r.Ticks.size(), 10000u);
  s->SetRange(-1.7e308, 1.7e308);  // the span overflows: no ticks at all
  LabelsOf(*s, &r);
  EXPECT_TRUE(r.Ticks.empty());
}

TEST(ScaleTicks, UnitStepsRunTowardTheHighEnd) {
  auto s = MakeScale(sctXB, 10, 0);
  s->SetMinTicks(0);
  TRecorder r;
  EXPECT_EQ(LabelsOf(*s, &r),
            (Texts{"10.0", "9.0", "8.0", "7.0", "6.0", "5.0", "4.0", "3.0", "2.0", "1.0", "0.0"}));
  // Short ticks divide each unit into five, which gives 10 * 5 + 1 = 51 of them, plus the 11 long
  // ones.
  EXPECT_EQ(r.Ticks.size(), 51u + 11u);
  // a unit step longer than the range draws no long tick outside it
  s->SetRange(0.1, 0.2);
  LabelsOf(*s, &r);
  EXPECT_TRUE(r.Labels.empty());
  for (const auto& t : r.Ticks) EXPECT_TRUE(t.Value >= 0.1 && t.Value <= 0.2) << t.Value;
}

// The short ticks reach both ends alike: a tick a rounding away below the low
// end is drawn as one a rounding away above the high end is.
TEST(ScaleTicks, ShortTicksReachTheLowEndAsTheHighEnd) {
  const struct {
    double Lo, Hi;
    int MinTicks;
    int Count;
    double First, Last;
  } cases[] = {
      {0, 0.5, 3, 26, 0, 0.5},
      {0.1, 0.7, 3, 31, 0.1, 0.7},
      {-0.3, 0, 4, 31, -0.3, 0},
      {0, 1, 5, 51, 0, 1},
      {0.7, 0.1, 3, 31, 0.7, 0.1},
  };
  // Count includes both ends: 0..0.5 in minor steps of 0.02 has 25 gaps and so 26 ticks. Such
  // steps have no exact binary form, so a strict comparison with an end could drop its tick and
  // leave the count one short.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Lo) + ".." + std::to_string(c.Hi) + " min ticks " + std::to_string(c.MinTicks));
    auto s = MakeScale(sctXB, c.Lo, c.Hi);
    s->SetMinTicks(c.MinTicks);
    Draw(*s);
    EXPECT_EQ(s->NumTicks(), c.Count);
    EXPECT_NEAR(s->TickPos(1), c.First, 1e-12);
    EXPECT_NEAR(s->TickPos(c.Count), c.Last, 1e-12);
  }
  // Random ranges: the gap before the first short tick and after the last one
  // is less than a minor step, at both ends.
  std::mt19937_64 gen(99);
  std::uniform_real_distribution<double> u(-1, 1);
  auto s = MakeScale(sctXB, 0, 1);
  int checked = 0;
  for (int round = 0; round < 3000; ++round) {
    const double mag = std::pow(10.0, 3 * u(gen));
    // The low end is a multiple of a tenth of mag between -2 and 2 mag, and the span is 0.1 to 1
    // mag. Round ends like these can coincide with a tick, which is where rounding decides whether
    // it is drawn. The span is never zero, so lo and hi always differ.
    double lo = std::round(u(gen) * 20) / 10 * mag, hi = lo + std::round(1 + 9 * std::fabs(u(gen))) / 10 * mag;
    if (round % 2) std::swap(lo, hi);
    s->SetRange(lo, hi);
    s->SetMinTicks(2 + round % 9);
    Draw(*s);
    const int n = s->NumTicks();
    // Two gaps need at least three ticks to mean much, and a record of 250 may be full, in which
    // case its last entry need not be the last tick drawn.
    if (n < 3 || n >= 250) continue;
    const double minor = std::fabs(s->TickPos(2) - s->TickPos(1));
    // The sign turns falling ranges around, so that a tick inside the range gives a positive
    // distance from either end.
    const double sign = hi > lo ? 1 : -1;
    const std::string what = std::to_string(lo) + ".." + std::to_string(hi);
    // A gap of a whole minor step would mean that a tick is missing at that end. The lower bounds
    // below let a tick lie at most 0.002 of a minor step outside.
    EXPECT_LT(sign * (s->TickPos(1) - lo), 0.999 * minor) << what;
    EXPECT_LT(sign * (hi - s->TickPos(n)), 0.999 * minor) << what;
    EXPECT_GT(sign * (s->TickPos(1) - lo), -0.002 * minor) << what;
    EXPECT_GT(sign * (hi - s->TickPos(n)), -0.002 * minor) << what;
    ++checked;
  }
  // Rounds skipped above check nothing, so this makes sure that most of the 3000 were really
  // tested.
  EXPECT_GT(checked, 2000);
}

// ---- logarithmic ticks ------------------------------------------------------------------------

TEST(ScaleTicks, LogarithmicDecadesAndTheirMinorTicks) {
  struct Case {
    double lo, hi;
    int minTicks, decPlaces;
    Texts labels;
    size_t ticks;
  };
  // Three decades satisfy a minimum of 3 with decade ticks alone. A minimum of 4 adds labels at 2
  // and 5, and the 28 ticks are nine per decade plus the one at 1000. A decPlaces of -3 labels
  // decades with their exponent and leaves the 2 and 5 labels empty. Falling ranges still run from
  // the low value up, and 3..4000 starts at 10, the first decade inside it.
  const Case cases[] = {
      {1, 1000, 3, -2, {"1", "10", "100", "1000"}, 4},
      {1, 1000, 4, -2, {"1", "2", "5", "10", "20", "50", "100", "200", "500", "1000"}, 28},
      {1, 1000, 4, -3, {"0", "", "", "1", "", "", "2", "", "", "3"}, 28},
      {0.01, 10, 3, -2, {"0.01", "0.1", "1", "10"}, 4},
      {1000, 1, 3, -2, {"1", "10", "100", "1000"}, 4},
      {3, 4000, 3, -2, {"10", "100", "1000"}, 3},
      {1, 1e7, 3, -2, {" 1.0E+00", " 1.0E+01", " 1.0E+02", " 1.0E+03", " 1.0E+04", " 1.0E+05", " 1.0E+06", " 1.0E+07"}, 8},
      {1e-13, 1, 3, -2, {" 1.0E-13", " 1.0E-12", " 1.0E-11", " 1.0E-10", " 1.0E-09", " 1.0E-08", " 1.0E-07", " 1.0E-06",
                         " 1.0E-05", " 1.0E-04", " 1.0E-03", " 1.0E-02", " 1.0E-01", " 1.0E+00"}, 14},
  };
  for (const Case& c : cases) {
    auto s = MakeScale(sctXB, c.lo, c.hi);
    s->SetLogarithmic(true);
    s->SetMinTicks(c.minTicks);
    s->SetDecPlaces(c.decPlaces);
    TRecorder r;
    EXPECT_EQ(LabelsOf(*s, &r), c.labels) << c.lo << ".." << c.hi << " " << c.minTicks;
    EXPECT_EQ(r.Ticks.size(), c.ticks) << c.lo << ".." << c.hi;
  }
  // less than a decade: linear steps on the logarithmic transform
  auto s = MakeScale(sctXB, 2, 8, 401, 60);
  s->SetLogarithmic(true);
  TRecorder r;
  EXPECT_EQ(LabelsOf(*s, &r), (Texts{"2.0", "3.0", "4.0", "5.0", "6.0", "7.0", "8.0"}));
  EXPECT_EQ(r.Ticks.front().X, 20);
  EXPECT_EQ(r.Ticks.back().X, 380);
  // 4 is the geometric mean of 2 and 8, so it lies midway between pixels 20 and 380. On a linear
  // axis it would be a third of the way along, at 140.
  EXPECT_EQ(s->R2M(4), 200);
}

// ---- time of day ------------------------------------------------------------------------------

TEST(ScaleTicks, TimeLabelsInSeconds) {
  struct Case {
    double lo, hi;
    Texts labels;
  };
  // Steps follow the clock: 100 s is divided every 30 s and 8000 s every half hour. Ticks lie on
  // multiples of the step, so the range from 86000 starts at 86400, written as hour 24.
  const Case cases[] = {
      {0, 100, {" 00:00:00", " 00:00:30", " 00:01:00", " 00:01:30"}},
      {0, 1, {" 00:00:00.000", " 00:00:00.200", " 00:00:00.400", " 00:00:00.600", " 00:00:00.800", " 00:00:01.000"}},
      {-90, 0, {"-00:01:30", "-00:01:00", "-00:00:30", " 00:00:00"}},
      {90, 0, {" 00:01:30", " 00:01:00", " 00:00:30", " 00:00:00"}},
      {86000, 94000, {" 24:00:00", " 24:30:00", " 25:00:00", " 25:30:00", " 26:00:00"}},
      // below a millisecond or above a day per interval: number labels with four decimals
      {0, 0.002, {"0.0000", "0.0005", "0.0010", "0.0015", "0.0020"}},
      {0, 300000, {"0.0", "100000.0000", "200000.0000", "300000.0000"}},
  };
  for (const Case& c : cases) {
    auto s = MakeScale(sctXB, c.lo, c.hi);
    s->SetLabelType(ftTime);
    EXPECT_EQ(LabelsOf(*s), c.labels) << c.lo << ".." << c.hi;
  }
  auto s = MakeScale(sctXB, 0, 100);
  s->SetLabelType(ftTime);
  TRecorder r;
  LabelsOf(*s, &r);
  EXPECT_EQ(s->NumTicks(), 21);  // short ticks every 5 s
  // The 21 short ticks are joined by four long ones at 0, 30, 60 and 90. The end at 100 has a
  // short tick but no long one.
  EXPECT_EQ(r.Ticks.size(), 25u);
  EXPECT_EQ(s->TickPos(21), 100);
}

// ---- calendar ---------------------------------------------------------------------------------

TEST(ScaleTicks, CalendarLevels) {
  const double mar1 = Day(2024, 3, 1);
  struct Case {
    const char* name;
    double lo, hi;
    int minTicks;
    Texts labels;
  };
  // Labels sit on calendar boundaries, not on the low end: from 15 January the first month label
  // is February, and from June 2000 the first ten-year label is 2010. Day 0 is 30-Dec-1899, so the
  // second case steps through negative days. A whole day of hours ends with 00:00 again, which
  // belongs to the next day.
  const Case cases[] = {
      {"days, 3-day step", mar1, mar1 + 10, 3, {"01-Mar-2024", "04-Mar-2024", "07-Mar-2024", "10-Mar-2024"}},
      {"days across 1900", -5, 6, 3, {"27-Dec-1899", "30-Dec-1899", "02-Jan-1900", "05-Jan-1900"}},
      {"hours", mar1, mar1 + 1, 3, {"00:00", "08:00", "16:00", "00:00"}},
      {"minutes", mar1 + 0.5, mar1 + 0.5 + 1.0 / 24, 3, {"12:00", "12:20", "12:40", "13:00"}},
      {"seconds", mar1, mar1 + 60.0 / 86400, 3, {"00:00:00", "00:00:20", "00:00:40", "00:01:00"}},
      {"hundredths",
       mar1,
       mar1 + 1.0 / 86400,
       3,
       {"00:00:00.000", "00:00:00.200", "00:00:00.400", "00:00:00.600", "00:00:00.800", "00:00:01.000"}},
      {"months", Day(2024, 1, 15), Day(2024, 7, 15), 3,
       {"Feb-2024", "Mar-2024", "Apr-2024", "May-2024", "Jun-2024", "Jul-2024"}},
      {"months, 2-month step", Day(2024, 1, 15), Day(2024, 7, 15), 2, {"Mar-2024", "May-2024", "Jul-2024"}},
      {"years", Day(2000, 6, 1), Day(2050, 6, 1), 3, {"2010", "2020", "2030", "2040", "2050"}},
      {"years up to 9999", Day(9000, 1, 1), 3000000, 3, {"9000", "9200", "9400", "9600", "9800"}},
  };
  for (const Case& c : cases) {
    auto s = MakeScale(sctXB, c.lo, c.hi, 600, 60);
    s->SetLabelType(ftDateTime);
    s->SetMinTicks(c.minTicks);
    TRecorder r;
    EXPECT_EQ(LabelsOf(*s, &r), c.labels) << c.name;
    // The allowance of 1e-8 days is a little under a millisecond.
    for (const auto& t : r.Ticks) EXPECT_TRUE(t.Value >= c.lo - 1e-8 && t.Value <= c.hi + 1e-8) << c.name;
  }
  // short ticks: every day, and hourly ticks every two hours
  auto s = MakeScale(sctXB, mar1, mar1 + 10, 600, 60);
  s->SetLabelType(ftDateTime);
  LabelsOf(*s);
  EXPECT_EQ(s->NumTicks(), 11);
  s->SetRange(mar1, mar1 + 1);
  LabelsOf(*s);
  EXPECT_EQ(s->NumTicks(), 13);
  // the years level stops after 9999
  s->SetRange(Day(9000, 1, 1), 3000000);
  LabelsOf(*s);
  // Long ticks every 200 years get short ones every 100. The range goes on beyond the start of
  // year 10000, so without the stop a further tick would follow 9900.
  EXPECT_EQ(s->TickPos(s->NumTicks()), Day(9900, 1, 1));
}

TEST(ScaleTicks, DateFormatShapesTheLabels) {
  const double mar1 = Day(2024, 3, 1);
  struct Case {
    TDateOrder order;
    TYearLength year;
    bool monthName;
    char sep;
    TTimeFormat time;
    const char* day;
    const char* hour;
  };
  // With ylNone the year goes together with its separator, leaving "01'03". The last two rows use
  // quote characters as separators, and these must appear in the label as themselves.
  const Case cases[] = {
      {doDDMMYY, ylYYYY, true, '-', tfHHMMSS, "01-Mar-2024", "16:00"},
      {doMMDDYY, ylYY, false, '/', tfHHhMM, "03/01/24", "16h"},
      {doYYMMDD, ylYYYY, false, '.', tfAMPM, "2024.03.01", "4pm"},
      {doYYMMDD, ylNone, true, '"', tfHHMMSS, "Mar\"01", "16:00"},
      {doDDMMYY, ylNone, false, '\'', tfHHMMSS, "01'03", "16:00"},
  };
  for (const Case& c : cases) {
    auto s = MakeScale(sctXB, mar1, mar1 + 10, 600, 60);
    s->SetLabelType(ftDateTime);
    TDTLabel& f = s->DateFormat();
    f.SetDateOrder(c.order);
    f.SetYearLength(c.year);
    f.SetMonthName(c.monthName);
    f.SetDateSeparator(c.sep);
    f.SetTimeFormat(c.time);
    EXPECT_EQ(LabelsOf(*s).front(), c.day);
    s->SetRange(mar1, mar1 + 1);
    // One day is labelled every eight hours, so the third label is 16:00, an hour that tells the
    // 24-hour form from am/pm.
    EXPECT_EQ(LabelsOf(*s)[2], c.hour);
  }
}

TEST(ScaleTicks, UnusableDateRangesShowAMessage) {
  struct Case {
    double lo, hi;
    int minTicks;
  };
  // In turn: a falling range, a low end before year 1, a high end one day past the 3000000 that
  // CalendarLevels still draws, and a span of just one millisecond.
  const Case cases[] = {{10, 5, 3}, {-700000, 0, 3}, {0, 3000001, 3}, {5, 5 + 0.001 / 86400, 3}};
  for (const Case& c : cases) {
    for (TScaleType t : {sctXB, sctYL}) {
      const bool horiz = t == sctXB;
      auto s = MakeScale(t, c.lo, c.hi, horiz ? 400 : 120, horiz ? 60 : 400);
      s->SetLabelType(ftDateTime);
      s->SetMinTicks(c.minTicks);
      s->SetColorBackGnd(clWhite);
      s->SetFrameStyle(fsNone);
      // With frame, base line and ticks all absent, any ink found below must belong to the
      // message.
      s->SetShowBaseLine(false);
      TRecorder r;
      LabelsOf(*s, &r);
      EXPECT_TRUE(r.Ticks.empty()) << c.lo << ".." << c.hi;
      EXPECT_EQ(s->NumTicks(), 0);
      const PixelSet ink = Ink(*Draw(*s));
      ASSERT_FALSE(ink.empty()) << c.lo << ".." << c.hi;
      int top = 1 << 30, bottom = -1, left = 1 << 30;
      for (auto [x, y] : ink) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
      }
      if (horiz) {
        EXPECT_GE(top, 39 + 7);  // one line under the base line
        EXPECT_GT(left, 100);    // centred on the middle of the run
      } else {
        EXPECT_GT(bottom - top, 24);  // a word group per line
        EXPECT_GE(left, 20 + 2);
      }
    }
  }
}

TEST(ScaleTicks, DatesBesideSubDayTicksFollowDateForTime) {
  const double mar1 = Day(2024, 3, 1);
  size_t previous = 0;
  for (TDateForTime d : {dtNone, dtOnePerChart, dtOnePerDay, dtAllTicks}) {
    // The range starts at 04:48 and crosses two midnights, so one date per day draws more than one
    // per chart. The loop goes from the fewest dates to the most, and each setting must leave
    // strictly more ink than the one before.
    auto s = MakeScale(sctXB, mar1 + 0.2, mar1 + 2.2, 600, 80);
    s->SetLabelType(ftDateTime);
    s->SetColorBackGnd(clWhite);
    s->DateFormat().SetDateForTime(d);
    const size_t ink = Ink(*Draw(*s)).size();
    EXPECT_GT(ink, previous) << d;
    previous = ink;
  }
}

// ---- placement and pixels -----------------------------------------------------------------------

TEST(ScalePixels, TicksOfAHorizontalScale) {
  for (TScaleType t : {sctXB, sctXT}) {
    auto s = MakeScale(t, 0, 100, 400, 60);
    s->SetColorBackGnd(clWhite);
    s->SetFrameStyle(fsNone);
    s->SetColorScale(clRed);
    auto b = Draw(*s);
    // The base line is on row 60 - 20 - 1 = 39 for sctXB, with ticks going up, and on row 20 for
    // sctXT, with ticks going down.
    const int base = t == sctXB ? 39 : 20, dir = t == sctXB ? -1 : 1;
    // a long tick covers 7 pixels from the base line, a short one 4
    for (int i = 0; i < 7; ++i) EXPECT_EQ(b->GetPixel(20, base + dir * i), clRed) << t << " " << i;
    EXPECT_NE(b->GetPixel(20, base + dir * 7), clRed);
    // 5 carries a short tick but no long one, since the long ticks of 0..100 are 20 apart.
    const int x5 = s->R2M(5);
    EXPECT_EQ(x5, 38);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b->GetPixel(x5, base + dir * i), clRed);
    EXPECT_NE(b->GetPixel(x5, base + dir * 4), clRed);
    // the base line runs over the whole run
    EXPECT_EQ(b->GetPixel(200, base), clRed);
    EXPECT_EQ(b->GetPixel(379, base), clRed);
    EXPECT_NE(b->GetPixel(380, base), clRed);
    EXPECT_NE(b->GetPixel(19, base), clRed);
  }
}

TEST(ScalePixels, LabelCellsStayInsideTheControl) {
  // Opaque labels fill their cell with the brush: give the cells their own
  // colour by drawing on a red canvas and checking the background colour.
  auto s = MakeScale(sctXB, 0, 100, 300, 60);
  // Margins this narrow put the end ticks almost at the edges, so a centred label would stick out
  // and has to be moved inward.
  s->SetMarginLeft(2);
  s->SetMarginRight(2);
  s->SetFrameStyle(fsNone);
  s->SetShowBaseLine(false);
  std::vector<std::pair<int32_t, std::string>> at;
  s->OnBeforeTickLabel = [&](TObject*, TScaleType, double v, std::string& text) { at.push_back({s->R2M(v), text}); };
  auto b = Draw(*s);
  TBitmap probe(1, 1);
  // The probe needs the same font as the scale, or the widths measured here would not match the
  // labels drawn.
  scaletest::FixFont(probe.Canvas().Font());
  ASSERT_EQ(at.size(), 6u);
  const int h = probe.Canvas().TextHeight("0");
  const int top = 60 - 20 - 1 - h - 7;
  for (const auto& [x, text] : at) {
    const int w = probe.Canvas().TextWidth(text), hw = w / 2;
    // A label is centred on its tick unless an edge is too near. For a text 24 pixels wide, the
    // tick at 297 gives 300 - 24 - 2 = 274, so the cell ends 2 pixels before the edge. The tick at
    // 2 gives 2 - min(12, 0) = 2.
    const int left = x + hw >= 300 - 2 ? 300 - 2 * hw - 2 : x - std::min(hw, x - 2);
    EXPECT_GE(left, 2) << text;
    EXPECT_LE(left + w, 300) << text;
    // ink of the text lies within its cell
    for (int y = top; y < top + h; ++y) {
      EXPECT_NE(b->GetPixel(left - 1, y), clBlack) << text;
      EXPECT_NE(b->GetPixel(left + w, y), clBlack) << text;
    }
  }
  // the first label keeps 2 pixels from the left edge, the last one from the right edge
  EXPECT_EQ(at.front().first, 2);
  EXPECT_EQ(at.back().first, 297);
  const PixelSet ink = Ink(*b, ColorToRGB(clBtnFace));
  int minX = 1 << 30, maxX = -1;
  for (auto [x, y] : ink)
    if (y < 60 - 20 - 1 - 6) {
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
    }
  EXPECT_GE(minX, 2);
  EXPECT_LE(maxX, 299);
}

TEST(ScalePixels, VerticalLabelsBesideTheTicks) {
  for (TScaleType t : {sctYL, sctYR}) {
    auto s = MakeScale(t, 0, 10, 100, 300);
    s->SetColorBackGnd(clWhite);
    s->SetFrameStyle(fsNone);
    s->SetShowBaseLine(false);
    s->SetShortTicks(false);
    auto b = Draw(*s);
    const int base = t == sctYL ? 20 : 79;
    for (const double v : {0.0, 10.0}) {
      const int y = s->R2M(v);
      // the long tick, 6 pixels
      EXPECT_EQ(b->GetPixel(t == sctYL ? base + 5 : base - 5, y), clBlack);
      EXPECT_NE(b->GetPixel(t == sctYL ? base + 6 : base - 6, y), clBlack);
      // the label begins (or ends) 8 pixels from the base line, on the tick's height
      bool inked = false;
      for (int x = 0; x < 100; ++x)
        if (b->GetPixel(x, y) != clWhite && (t == sctYL ? x >= base + 8 : x < base - 8)) inked = true;
      EXPECT_TRUE(inked) << t << " " << v;
      // The two columns between the tick and the label must be blank over the full height: 26 and
      // 27 for sctYL, 72 and 73 for sctYR.
      for (int x = t == sctYL ? base + 6 : base - 7; x <= (t == sctYL ? base + 7 : base - 6); ++x)
        for (int yy = 0; yy < 300; ++yy) EXPECT_EQ(b->GetPixel(x, yy), clWhite) << x << "," << yy;
    }
  }
}

TEST(ScalePixels, CaptionAtItsAnchor) {
  auto s = MakeScale(sctXB, 0, 100, 400, 60);
  s->SetColorBackGnd(clWhite);
  s->SetFrameStyle(fsNone);
  s->SetLabelType(ftNoFigs);
  s->SetShowBaseLine(false);
  s->SetMinTicks(0);
  s->SetShortTicks(false);
  s->SetRange(0.5, 0.6);  // a unit step is longer than the range: no ticks either
  s->SetCaption("Hz");
  TBitmap probe(1, 1);
  scaletest::FixFont(probe.Canvas().Font());
  const int w = probe.Canvas().TextWidth("Hz");
  struct Case {
    TScaleUnitAnchor anchor;
    TAlignment align;
    int x;
  };
  // The run goes from 20 to 380 and the caption is shifted 4 pixels right of its anchor. For a
  // text 14 wide, the left edges are 24, 20 + 180 + 4 - 7 = 197 and 384 - 14 = 370.
  const Case cases[] = {{uaSclTopLft, taLeftJustify, 20 + 4},
                        {uaSclCenter, taCenter, 20 + 180 + 4 - w / 2},
                        {uaSclBotRgt, taRightJustify, 380 + 4 - w}};
  for (const Case& c : cases) {
    s->SetCaptionAnchor(c.anchor);
    s->SetCaptionAlignment(c.align);
    const PixelSet ink = Ink(*Draw(*s));
    ASSERT_FALSE(ink.empty());
    int minX = 1 << 30, maxX = -1, minY = 1 << 30;
    for (auto [x, y] : ink) {
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
    }
    // The ink is held to the text's cell and not matched exactly, because glyphs may leave blank
    // columns at either side.
    EXPECT_GE(minX, c.x) << c.anchor;
    EXPECT_LT(maxX, c.x + w) << c.anchor;
    EXPECT_GE(minY, 39 + 4);
  }
}

TEST(ScalePixels, ForeignCanvasesAndOffsets) {
  auto s = MakeScale(sctXB, 0, 100, 200, 40);
  s->SetColorScale(clRed);
  s->SetLabelType(ftNoFigs);
  TBitmap b(300, 200);
  // transparent: only the coordinate across the run moves
  s->SetTransparent(true);
  s->UseForeignCanvas(&b.Canvas(), 50, 100);
  s->ForcePaint();
  // Row 119 is the offset of 100 plus the base line's own row, 40 - 20 - 1 = 19. The run still
  // starts at x 20. Had the 50 been applied as well, it would start at 70 and this pixel would
  // stay white.
  EXPECT_EQ(b.GetPixel(20, 100 + 19), clRed);
  EXPECT_EQ(b.GetPixel(100, 100 + 19), clRed);
  EXPECT_EQ(b.GetPixel(70, 100 + 19), clRed);
  EXPECT_EQ(b.GetPixel(20 + 50, 19), clWhite);
  EXPECT_EQ(b.GetPixel(5, 119), clWhite);  // the canvas around stays
  // opaque: the whole picture at the position
  TBitmap c(300, 200);
  s->SetTransparent(false);
  s->UseForeignCanvas(&c.Canvas(), 50, 100);
  s->ForcePaint();
  EXPECT_EQ(c.GetPixel(50 + 20, 100 + 19), clRed);
  EXPECT_EQ(c.GetPixel(50 + 100, 100 + 5), ColorToRGB(clBtnFace));
  // The picture covers columns 50 to 249, so the columns just outside it on both sides must be
  // untouched.
  EXPECT_EQ(c.GetPixel(49, 110), clWhite);
  EXPECT_EQ(c.GetPixel(50 + 200, 110), clWhite);
  EXPECT_EQ(c.GetPixel(50, 100), 0x808080u);  // the frame
}

TEST(ScalePixels, OnThePrinterCanvas) {
  TPrinter& p = Printer();
  p.BeginDoc();
  auto s = MakeScale(sctXB, 0, 10, 400, 60);
  TRecorder r;
  r.Attach(*s);
  s->SetTransparent(true);
  s->UseForeignCanvas(&p.Canvas(), 0, 100);
  s->ForcePaint();
  // the labels keep their size against the ticks
  EXPECT_EQ(p.Canvas().Font().PixelsPerInch(), p.Resolution());
  // The canvas font takes the printer's resolution but keeps the height in pixels of the scale's
  // font. Rescaling that height would enlarge the labels, while the ticks keep their pixel
  // lengths.
  EXPECT_EQ(p.Canvas().Font().Height(), s->Font().Height());
  p.EndDoc();
  EXPECT_EQ(r.Labels.size(), 6u);
  EXPECT_FALSE(Ink(p.Page(0)).empty());
}

TEST(ScalePixels, GoldenPictureOfALinearAndATimeScale) {
  TBitmap b(320, 120);
  auto lin = MakeScale(sctXB, -2.5, 7.5, 320, 60);
  lin->SetCaption("U / V");
  lin->SetCaptionAnchor(uaSclBotRgt);
  lin->SetCaptionAlignment(taRightJustify);
  lin->SetCaptionPosY(-34);
  lin->UseForeignCanvas(&b.Canvas(), 0, 0);
  lin->ForcePaint();
  auto tim = MakeScale(sctXT, 0, 600, 320, 60);
  tim->SetLabelType(ftTime);
  tim->SetColorBackGnd(clWhite);
  tim->SetColorScale(clNavy);
  tim->SetFrameStyle(fsSimple);
  // The second scale goes directly below the first, on rows 60 to 119, so one picture covers both.
  tim->UseForeignCanvas(&b.Canvas(), 0, 60);
  tim->ForcePaint();
  TBitmap golden;
  golden.LoadFromFile(std::string(QEL_TEST_DATA_DIR) + "/scale_golden.png");
  // The sizes are asserted first so that the loops read no pixel outside the stored picture. The
  // pixel comparison stops at the first difference and names its position.
  ASSERT_EQ(golden.Width(), b.Width());
  ASSERT_EQ(golden.Height(), b.Height());
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) ASSERT_EQ(b.GetPixel(x, y), golden.GetPixel(x, y)) << x << "," << y;
}
