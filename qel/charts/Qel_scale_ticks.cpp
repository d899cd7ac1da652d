// Ticks, labels and caption of the axis scale: linear 1-2-5 steps, logarithmic
// decades, time-of-day steps for seconds and calendar steps for dates.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "qel/charts/Qel_scale.h"
#include "qel/charts/detail/Scale.h"
#include "qel/core/Qel_stringl.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/platform/Printers.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

// However wide the range and however small the step, one drawing stops here.
constexpr int32_t kMaxDrawnTicks = 10000;
// The last day of the calendar (9999-12-31) and the first (0001-01-01).
constexpr double kLastDay = 2958465;
constexpr double kFirstDay = -693593;
// Relative widening of range ends against rounding.
constexpr double kNear1 = 0.999999999;

// 10^e, correctly rounded (0 and infinity beyond the double range).
double Pow10(int e) {
  // Parsing the literal "1e<e>" gives the double nearest to the power of ten, which a computed
  // power may miss by a rounding step.
  char text[16] = "1e";
  const char* end = std::to_chars(text + 2, text + sizeof text, e).ptr;
  double v = 0;
  // On a range error from_chars leaves v as it was, so the sign of e decides between infinity and
  // 0. Logarithmic relies on the infinity to end its loop at the top decade.
  if (std::from_chars(text, end, v).ec == std::errc::result_out_of_range) v = e > 0 ? HUGE_VAL : 0;
  return v;
}

// R2M can return up to +-2147483647; stopping at 1e9 leaves headroom for the small offsets added
// to a coordinate when drawing.
int32_t Near32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -1000000000, 1000000000)); }

// The % operator takes the sign of the dividend, and days before 1899-12-30 are negative: -3 with
// b = 7 gives -3, then 4. Needs b > 0.
int64_t ModNonNeg(int64_t a, int64_t b) { return ((a % b) + b) % b; }

// A character as literal text of a date/time pattern.
std::string Lit(char c) {
  // Quoting keeps FormatDateTime from reading the character as a format code or replacing it with
  // the locale's separator. A double quote cannot stand inside double quotes, so it gets single
  // ones.
  const char q = c == '"' ? '\'' : '"';
  return std::string{q, c, q};
}

// v moved by a relative 1e-9 toward larger (Up) or smaller values.
double Widen(double v, bool Up) {
  // Moving a negative value up means shrinking its magnitude, hence the product there: -100
  // becomes about -99.9999999. Zero stays zero, because the widening is relative.
  if (Up) return v > 0 ? v / kNear1 : v * kNear1;
  return v >= 0 ? v * kNear1 : v / kNear1;
}

// Seconds, in ascending order, because Time scans from the top for the first step that fits. The
// index matters too: the first nine are below one second and get milliseconds in their labels, and
// reaching the last entry makes Time give up.
constexpr double kTimeSteps[28] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1,  0.2,   0.5,   1,
                                   2,     5,     10,    20,   30,   60,   120,  180,   300,   600,
                                   1200,  1800,  3600,  7200, 14400, 21600, 43200, 86400};
// The number of minor intervals per step of the same index: 3600 s with 6 gives a short tick every
// 600 s.
constexpr int kTimeMinors[28] = {5, 4, 5, 5, 4, 5, 5, 4, 5, 5, 4, 5, 5, 4, 6, 6, 6, 6, 5, 5, 6, 6, 6, 4, 4, 6, 6, 6};

// The values index kSubDayRows, so both must keep the same order.
enum TSubDay : uint8_t { sdHours, sdMinutes, sdSeconds, sdHundredths };
// Steps and Minors are both lengths in the row's unit, unlike kTimeMinors, which holds counts. In
// the hours row, step 6 goes with minor 2: short ticks 2 and 4 hours after a long one.
struct TSubDayRow {
  double PerDay;
  int Steps[6];
  int Minors[6];
};
// Every step divides a whole day and every minor divides its step. SubDay depends on both: it
// counts from midnight but recognises long ticks by dividing the full day number by the step.
constexpr TSubDayRow kSubDayRows[4] = {
    {24, {1, 2, 3, 6, 8, 12}, {1, 1, 1, 2, 2, 3}},
    {1440, {1, 2, 5, 10, 20, 30}, {1, 1, 1, 2, 5, 10}},
    {86400, {1, 2, 5, 10, 20, 30}, {1, 1, 1, 2, 5, 10}},
    {8640000, {1, 2, 5, 10, 20, 50}, {1, 1, 1, 5, 10, 10}},
};

}  // namespace

namespace detail {

std::string ScaleNumberText(double Value, int32_t Decimals, int32_t Digits) {
  if (Decimals >= 0) return strff(Value, 0, Decimals);
  const int32_t digits = std::clamp(Digits, 2, 18);
  // A negative Decimals selects scientific form. The width of digits + 8 leaves room for exactly
  // that many mantissa digits beside the blank, the point and the exponent.
  std::string s = strff(Value, digits + 8, -1);  // " d.dE+xxxx"
  const size_t e = s.find('E');
  if (e == std::string::npos || s.size() < e + 6) return s;
  // Two of the four exponent digits are dropped, so E+0003 becomes E+03. An exponent of 100 or
  // more does not fit and turns the whole text into asterisks rather than showing a wrong power.
  const bool fits = s[e + 2] == '0' && s[e + 3] == '0';
  s.erase(e + 2, 2);
  if (!fits) s.assign(s.size(), '*');
  return s;
}

std::string ScaleTimeText(double Seconds, bool WithMilliseconds) {
  // Whole milliseconds first, so that 2.9999999999999996 s reads 3 s.
  const long double total = std::nearbyint(std::fabs(static_cast<long double>(Seconds)) * 1000);
  // The sign is taken after rounding, so -0.0001 s reads as plain zero without a minus.
  std::string out(1, Seconds < 0 && total > 0 ? '-' : ' ');
  // fmod is exact, also where a millisecond is below the resolution of the value
  const long double msPart = std::fmod(total, 1000.0L), secs = (total - msPart) / 1000;
  // 3661.5 s splits into 500 ms and 3661 s, then into 1 hour and a rest of 61 s, printed as 1
  // minute and 1 second.
  const long double restPart = std::fmod(secs, 3600.0L), hours = (secs - restPart) / 3600;
  const auto ms = static_cast<int32_t>(msPart), rest = static_cast<int32_t>(restPart);
  // Hours stay in floating point because they have no upper bound, while ms and rest are below
  // 1000 and 3600 and fit an int32_t.
  std::string h = strff(hours, 0, 0);
  if (h.size() < 2) h.insert(0, 1, '0');
  out += h + ':' + Decimal(rest / 60, 2) + ':' + Decimal(rest % 60, 2);
  // Without milliseconds the fraction is cut, not rounded: 1.9 s shows 1 second. Time asks for
  // them whenever its step is below one second.
  if (WithMilliseconds) out += '.' + Decimal(ms, 3);
  return out;
}

double ScaleDateValue(double Days) {
  // Rounding to whole milliseconds keeps a tick computed a hair before midnight from being
  // labelled with the previous day.
  double v = std::nearbyint(Days * MSecsPerDay) / MSecsPerDay;
  // One millisecond is about 1.16e-8 days, so after the rounding just zero itself, negative zero
  // included, ends here.
  if (std::fabs(v) < 1e-8) return 0;
  if (v >= 0) return v;
  // The platform counts whole days back and adds the time of day forward.
  const double f = v - std::trunc(v);
  // -1.25 lies a quarter day before day -1, that is on day -2 at 18:00. Here f is -0.25 and
  // floor(v) is -2, which gives -2.75: day -2 with time of day 0.75.
  return f <= -1e-8 ? std::floor(v) - f - 1 : std::floor(v) - f;
}

}  // namespace detail

std::string ExtractUserText(std::string_view UserText, int32_t ix) {
  if (ix <= 0) return {};
  size_t start = 0;
  for (int32_t i = 1;; ++i) {
    const size_t bar = UserText.find('|', start);
    if (bar == std::string_view::npos || i == ix)
      return std::string(UserText.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    // After a closing bar, start equals the length of the text; find and substr accept that
    // position and the result is the empty text.
    start = bar + 1;
  }
}

std::string AddScaleInscription(std::string_view Value, std::string_view Inscript) {
  // A label that was blanked on purpose must stay blank, or its unit would be drawn alone beside
  // the tick.
  if (Value.empty() || Inscript.empty()) return std::string(Value);
  const size_t amp = Inscript.find('&');
  if (amp == std::string_view::npos) return std::string(Inscript) + std::string(Value);
  // "$&M" around "5" gives "$5M". Later '&' characters stay in the text as they are.
  return std::string(Inscript.substr(0, amp)) + std::string(Value) + std::string(Inscript.substr(amp + 1));
}

// ---- one drawing -------------------------------------------------------------------------

struct TScale::TTickRun {
  // A run borrows the scale and the canvas for one DrawScale call. It places ticks through S.R2M
  // and writes their positions back into S.
  TScale& S;
  TCanvas& C;
  bool Horiz;
  int32_t Base;  // the base line: y of horizontal scales, x of vertical ones
  int Dir;       // +1: ticks go down or right from the base line
  // The ends in the scale's own order, so L is above H on a reversed range; comparisons multiply
  // by s to serve both directions.
  double L, H;
  int s;  // +1 when the range rises
  // Counts short and long ticks together, so that Full caps the whole drawing and not a single
  // pass.
  int32_t Drawn = 0;
  // Height of "0", measured by the first vertical label that needs it; -1 until then.
  int32_t ZeroHeight = -1;

  TTickRun(TScale& AScale, TCanvas& ACanvas, bool AHoriz, int32_t ABase)
      : S(AScale), C(ACanvas), Horiz(AHoriz), Base(ABase), L(AScale.FRangeLow), H(AScale.FRangeHigh) {
    // Labels are placed on the side the ticks point to, so Put has to agree with this choice.
    Dir = (Horiz ? S.FScaleType == sctXT : S.FScaleType == sctYL) ? 1 : -1;
    s = L < H ? 1 : -1;
  }

  bool Full() const { return Drawn >= kMaxDrawnTicks; }
  // MinTicks may be 0, and the span is divided by this number.
  int32_t MinTicks() const { return std::max(1, S.FNumTicks); }

  // The span per interval, as an interval that holds it despite the rounding
  // of the range ends (a date carries a few picoseconds of it): step and level
  // choices then take a value that is exactly a step or a limit as such.
  struct TSpan {
    double Lo, Hi;
  };
  TSpan PerInterval() const {
    const double m = std::max(std::fabs(L), std::fabs(H));
    // Four units in the last place of the larger end, shared among the intervals. For days 45000
    // to 45003 and three intervals this is about 1e-11, enough for a step of exactly one day to
    // count as fitting.
    const double slack = 4 * (std::nextafter(m, HUGE_VAL) - m) / MinTicks();
    const double a = std::fabs(H - L) / MinTicks();
    return {a - slack, a + slack};
  }

  void Record(double v) {
    // Ticks beyond the array are still drawn, just not recorded. DrawScale resets the count before
    // each run.
    if (S.FTickCount < kRecordedTicks) S.FScaleTickPos[S.FTickCount++] = v;
  }

  int32_t Tick(double v, bool Long) {
    const int32_t p = S.R2M(v);
    const int32_t q = Near32(p);
    const int32_t len = Long ? (Horiz ? 7 : 6) : 4;
    if (Horiz) {
      C.MoveTo(q, Base);
      C.LineTo(q, Base + Dir * len);
    } else {
      C.MoveTo(Base, q);
      C.LineTo(Base + Dir * len, q);
    }
    ++Drawn;
    // The pixel is returned as R2M gave it; the limited one serves for drawing alone.
    return p;
  }

  void Event(double v, int32_t p) {
    if (S.OnScaleTickDrawn) S.OnScaleTickDrawn(&S, C, S.FScaleType, v, Horiz ? p : Base, Horiz ? Base : p);
  }

  std::string Announce(double v, std::string text) {
    // The handler edits this copy in place. If it empties the text, Put draws no label.
    if (S.OnBeforeTickLabel) S.OnBeforeTickLabel(&S, S.FScaleType, v, text);
    return text;
  }

  // A label of the tick at pixel p; Line 1 is the date line beside a time label.
  // Vertical labels centre on the tick by the height of "0" unless OwnHeight.
  void Put(int32_t p, const std::string& text, int Line = 0, bool OwnHeight = false) {
    if (text.empty()) return;
    const TSize e = C.TextExtent(text);
    const int64_t w = e.cx, h = e.cy;
    int64_t left, top;
    if (Horiz) {
      const int64_t x = p, hw = w / 2, width = S.Width();
      // Labels are centred but kept 2 pixels inside the control. With width 400 and a label 40
      // wide, pixel 390 would reach 410, so left becomes 358; at pixel 10 the shift is min(20, 8)
      // and left becomes 2. The sums are 64-bit because p may be near the int32_t limit.
      left = x + hw >= width - 2 ? width - 2 * hw - 2 : x - std::min(hw, x - 2);
      top = S.FScaleType == sctXT ? int64_t{Base} + 7 + Line * h : int64_t{Base} - h - 7 - Line * h;
    } else {
      if (!OwnHeight && ZeroHeight < 0) ZeroHeight = C.TextHeight("0");
      const int64_t hh = OwnHeight ? h : ZeroHeight;
      left = S.FScaleType == sctYL ? int64_t{Base} + 8 : int64_t{Base} - 8 - w;
      top = Line == 0 ? int64_t{p} - hh / 2 : int64_t{p} - 3 * (hh / 2);
    }
    C.TextOut(Near32(left), Near32(top), text);
  }

  // ---- linear ticks ----

  int LinearDecimals() const {
    // -3 has a meaning for decades alone, so on linear ticks it is treated as automatic.
    if (S.FDecPlaces != -2 && S.FDecPlaces != -3) return S.FDecPlaces;
    const double d = std::fabs(H - L);
    if (d >= 1000000 || d <= 0.0001) return -1;
    if (d >= 100) return 0;
    // One decimal more for about every factor of 12 the span shrinks: span 10 gives 1 decimal,
    // span 1 gives 2, span 0.01 gives 4. Below a span of 100 the result cannot go negative.
    return 2 - static_cast<int>(Round(std::log(d) / 2.5));
  }

  // Significant digits that tell ticks of this step apart in scientific form.
  int ScientificDigits(double step) const {
    const double m = std::max(std::fabs(L), std::fabs(H));
    if (!(m > 0) || !(step != 0)) return 2;
    // For 1000000 to 1000010 in steps of 2 the magnitudes are 6 and 0, so 7 digits are needed to
    // tell 1.000002E+06 from its neighbours.
    const double k = std::floor(std::log10(m)) - std::floor(std::log10(std::fabs(step)));
    return static_cast<int>(std::clamp(k + 1, 2.0, 18.0));
  }

  double Snap(long double t) const {
    const double v = static_cast<double>(t);
    // first + i * step may miss zero by a rounding residue, which would be labelled as a tiny
    // number. Anything below 1e-14 of the span counts as zero.
    return std::fabs(v / (H - L)) < 1e-14 ? 0.0 : v;
  }

  std::string NumberLabel(double v, int dec, int digits, int32_t j) const {
    // User texts go by tick number and bypass cutting, blanking and the unit text.
    if (S.FLabelType == ftUserText) return ExtractUserText(S.FUserTicktext, j);
    std::string text;
    if (v == 0 && std::fabs(H - L) > 100000)
      text = dec == 0 ? "0" : "0.0";
    else
      text = detail::ScaleNumberText(v, dec, digits);
    if (text.size() > 14) text.resize(14);
    // With DecPlaces set to 0 a tick at 2.5 gets no label instead of a misleading rounded one.
    // This tests the setting, not dec, so an automatic choice of 0 blanks nothing.
    if (S.FDecPlaces == 0 && std::fabs(v - std::nearbyint(v)) > 1e-6) text.clear();
    return AddScaleInscription(text, S.FScaleInscript);
  }

  void Linear() {
    Extended first = 0, step = 0;
    uint16_t nminor = 1;
    // first and step are extended precision, so that positions computed from them keep their
    // accuracy until Snap turns them into doubles.
    CalcScalePars(S.FNumTicks, L, H, first, step, nminor);
    if (step == 0 || !std::isfinite(first) || !std::isfinite(step)) return;
    if ((step > 0) != (s > 0)) {
      // Unit steps (MinTicks 0) rise whatever the range does: turn them toward H.
      step = -step;
      const Extended a = std::fabs(step);
      // For a range falling from 5.3 the first whole tick is floor(5.301) = 5. The 0.001 keeps an
      // end that rounding left just off a whole number.
      first = (s > 0 ? std::ceil(L / a - 0.001L) : std::floor(L / a + 0.001L)) * a;
    }
    const Extended minor = step / std::max<uint16_t>(nminor, 1);
    const Extended tolMinor = 0.001L * std::fabs(minor), tolStep = 0.001L * std::fabs(step);
    // Short ticks go first, starting one step before the first long tick to fill the gap at L.
    // This pass also covers the long positions, so it alone records ticks when it runs, and
    // OnScaleTickDrawn fires again for those positions in the second pass.
    if (S.FShortTicks) {
      for (int64_t i = 0; !Full(); ++i) {
        // Computed from the index rather than summed up, so rounding errors do not accumulate
        // along the run.
        const Extended t = first - step + i * minor;
        // The low end takes the tolerance of the high end: the rounding of
        // first - step may leave its tick a hair below L.
        if (s * (L - t) <= tolMinor) {
          const double v = Snap(t);
          Record(v);
          Event(v, Tick(v, false));
        }
        // The negated comparison also ends the loop if the value is not a number.
        if (!(s * (first - step + (i + 1) * minor - H) <= tolMinor)) break;
      }
    }
    const int dec = LinearDecimals();
    const int digits = ScientificDigits(static_cast<double>(step));
    const bool labels = S.FLabelType != ftNoFigs;
    for (int64_t i = 0; !Full(); ++i) {
      const Extended t = first + i * step;
      if (s * (t - H) > tolStep) break;  // a unit step longer than the range
      const double v = Snap(t);
      if (!S.FShortTicks) Record(v);
      const int32_t p = Tick(v, true);
      // The event comes before the label on vertical scales and after it on horizontal ones, which
      // decides whether a handler's drawing lies under or over the text.
      if (!Horiz) Event(v, p);
      if (labels) Put(p, Announce(v, NumberLabel(v, dec, digits, static_cast<int32_t>(i + 1))));
      if (Horiz) Event(v, p);
      if (!(s * (first + (i + 1) * step - H) <= tolStep)) break;
    }
  }

  // ---- logarithmic ticks ----

  int LogDecimals(double lo, double hi) const {
    if (S.FDecPlaces != -2) return S.FDecPlaces;
    const double d = hi - lo;
    if (d >= 1000000 || d <= 0.0001) return -1;
    if (lo >= 1) return 0;
    // A low end of 0.01 gives 1 + 2 = 3 decimals; LogLabel then trims 0.010 to 0.01.
    const int dec = 1 - static_cast<int>(Round(std::log10(std::fabs(lo))));
    // More decimals than a label holds would leave only zeros.
    return dec > 12 ? -1 : dec;
  }

  std::string LogLabel(double v, int m, int dec, int32_t j) const {
    if (S.FLabelType == ftUserText) return ExtractUserText(S.FUserTicktext, j);
    std::string text;
    if (dec == -3) {
      // Exponent labels exist for whole decades alone, 1000 reading "3". For m = 2 or 5 the text
      // stays empty and nothing is drawn.
      if (m == 1) text = std::to_string(Round(std::log10(v)));
    } else {
      text = detail::ScaleNumberText(v, dec, 2);
      if (text.size() > 14) text.resize(14);
      // Zeros are stripped after a decimal point only: 1.000 becomes 1, while 100 must not become
      // 1 and an exponent must keep its zeros.
      if (S.FDecPlaces == -2 && text.find('.') != std::string::npos && text.find_first_of("eE") == std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.') text.pop_back();
      }
    }
    return AddScaleInscription(text, S.FScaleInscript);
  }

  void Logarithmic() {
    // Decades are walked upward even on a reversed range; R2M alone puts them in reversed places.
    const double lo = std::min(L, H), hi = std::max(L, H);
    // Without positive ends (a range set while loading) there are no decades.
    if (!(lo > 0)) {
      Linear();
      return;
    }
    const double D = std::fabs(std::log10(H) - std::log10(L));
    // Within less than one decade there may be no power of ten to label, so linear steps are used,
    // still placed by the logarithmic R2M.
    if (D < 1) {
      Linear();
      return;
    }
    // From 1 to 1000, D is 3: MinTicks 4 exceeds 3.5 and adds labels at 2 and 5, MinTicks 3 leaves
    // decades only, even with ShortTicks on.
    const bool showMinor = S.FNumTicks > D + 0.5;
    const int dec = LogDecimals(lo, hi);
    const bool labels = S.FLabelType != ftNoFigs;
    int32_t counter = 0;
    // Lowering lo slightly guards against log10 rounding up past a decade at the start. At worst
    // the loop begins one decade early, and the range test below drops those values.
    for (int e = static_cast<int>(std::floor(std::log10(lo * kNear1)));; ++e) {
      const double unit = Pow10(e);
      for (int m = 1; m <= 9 && !Full(); ++m) {
        const bool labelled = m == 1 || (showMinor && (m == 2 || m == 5));
        if (!labelled && !(showMinor && S.FShortTicks)) continue;
        const double v = m * unit;
        if (!(lo * kNear1 < v && v < hi / kNear1)) continue;
        Record(v);
        const int32_t p = Tick(v, labelled);
        Event(v, p);
        if (labelled && labels) Put(p, Announce(v, LogLabel(v, m, dec, ++counter)));
      }
      // The next decade is still visited when it coincides with hi, so a range ending at 1000 gets
      // its tick there.
      if (Full() || hi < kNear1 * Pow10(e + 1)) break;
    }
  }

  // ---- time of day (seconds) ----

  // False when the range does not suit time labels.
  bool Time() {
    // The largest step that fits into one interval wins: 0 to 600 s with three intervals allows
    // 200 s, so the step is 180 s with short ticks every 30 s.
    const TSpan a = PerInterval();
    int i = 0;
    for (int k = 28; k >= 1; --k)
      if (kTimeSteps[k - 1] <= a.Hi) {
        i = k;
        break;
      }
    // Less than a millisecond or at least a day per interval; DrawScale then falls back to number
    // ticks.
    if (i == 0 || i == 28) return false;
    const double step = s * kTimeSteps[i - 1];
    const double minor = step / kTimeMinors[i - 1];
    const double first = std::floor(L / step / kNear1) * step;
    // Counted from the first tick, which may lie more than a step before L.
    const int64_t n = Trunc((H - first) / minor) + 2;
    // Both ends widened away from the range, so that ticks on them count.
    const double low = Widen(L, s < 0), high = Widen(H, s > 0);
    const auto within = [&](double t) { return s * low <= s * t && s * t <= s * high; };
    if (S.FShortTicks)
      for (int64_t k = 0; k <= n && !Full(); ++k) {
        const double t = first + k * minor;
        if (!within(t)) continue;
        Record(t);
        Event(t, Tick(t, false));
      }
    for (int64_t k = 0; k <= n && !Full(); ++k) {
      const double t = first + k * minor, q = t / step;
      // Picks the long ticks out of the minor grid. With at most 6 minors per step, a short tick
      // is at least 1/6 away from a whole quotient, far outside the 0.01.
      if (!(std::fabs(Round(q) - q) < 0.01) || !within(t)) continue;
      if (!S.FShortTicks) Record(t);
      const int32_t p = Tick(t, true);
      Put(p, Announce(t, detail::ScaleTimeText(t, i <= 9)));
      Event(t, p);
    }
    return true;
  }

  // ---- calendar ----

  void Message(bool Invalid) {
    const int32_t mid = Near32(S.R2M((L + H) / 2));
    if (Horiz) {
      const char* text = Invalid ? "invalid DateTime scale" : "DateTime range is below 1 second";
      C.TextOut(Near32(int64_t{mid} - C.TextWidth(text) / 2), Near32(int64_t{Base} + 7), text);
      return;
    }
    static const char* const invalid[] = {"invalid", "DateTime", "scale"};
    static const char* const below[] = {"DateTime", "range is", "below 1", "second"};
    const int32_t th = C.TextHeight("T");
    // The lines start one text height above the middle of the run and continue downward.
    int64_t top = int64_t{mid} - th;
    for (const char* line : Invalid ? std::span<const char* const>(invalid) : std::span<const char* const>(below)) {
      const int64_t left = S.FScaleType == sctYL ? int64_t{Base} + 2 : int64_t{Base} - 2 - C.TextWidth(line);
      C.TextOut(Near32(left), Near32(top), line);
      top += th;
    }
  }

  std::string MonthElement() const { return S.FDTFormat->MonthName() ? "mmm" : "mm"; }
  std::string YearElement() const {
    const TYearLength y = S.FDTFormat->YearLength();
    return y == ylYY ? "yy" : y == ylYYYY ? "yyyy" : "";
  }

  std::string DatePattern() const {
    const std::string sep = Lit(S.FDTFormat->DateSeparator()), m = MonthElement(), y = YearElement();
    const TDateOrder order = S.FDTFormat->DateOrder();
    // Without a year just the order of day and month is left, so the year-first order reads month,
    // day like the American one.
    if (y.empty()) return order == doDDMMYY ? "dd" + sep + m : m + sep + "dd";
    if (order == doMMDDYY) return m + sep + "dd" + sep + y;
    if (order == doDDMMYY) return "dd" + sep + m + sep + y;
    return y + sep + m + sep + "dd";
  }

  std::string TimePattern(TSubDay level) const {
    // A bare h is the hour code and the quoted one the letter, as in 9h30. Minutes are written n
    // because m means month in these patterns.
    const std::string sep = Lit(S.FDTFormat->TimeSeparator()), dot = Lit('.'), hh = Lit('h');
    // Milliseconds in three digits, so that .050 and .500 differ.
    switch (S.FDTFormat->TimeFormat()) {
      case tfHHhMM:
        switch (level) {
          case sdHours: return "h" + hh;
          case sdMinutes: return "h" + hh + "nn";
          case sdSeconds: return "h" + hh + "nn" + sep + "ss";
          default: return "h" + hh + "nn" + sep + "ss" + dot + "zzz";
        }
      case tfAMPM:
        switch (level) {
          case sdHours: return "ham/pm";
          case sdMinutes: return "h" + sep + "nnam/pm";
          case sdSeconds: return "h" + sep + "nn" + dot + "ssam/pm";
          default: return "h" + sep + "nn" + dot + "ss" + dot + "zzzam/pm";
        }
      default:
        switch (level) {
          case sdHours:
          case sdMinutes: return "hh" + sep + "nn";
          case sdSeconds: return "hh" + sep + "nn" + sep + "ss";
          default: return "hh" + sep + "nn" + sep + "ss" + dot + "zzz";
        }
    }
  }

  static double DecodeDay(double v, uint16_t& y, uint16_t& m, uint16_t& d) {
    // Takes the linear day number and returns the platform's form of it, so that a caller formats
    // the same moment it decoded.
    const double dv = detail::ScaleDateValue(v);
    DecodeDate(dv, y, m, d);
    return dv;
  }

  void SubDay(TSubDay level, double a) {
    const TSubDayRow& row = kSubDayRows[level];
    const double u = row.PerDay;
    int i = 0;
    // One day with three intervals gives a = 1/3, so u * a is 8 and the 8 hour step with 2 hour
    // minors is taken. If nothing fits, i stays 0, the finest step.
    for (int k = 5; k >= 0; --k)
      if (row.Steps[k] <= u * a) {
        i = k;
        break;
      }
    const double major = row.Steps[i] / u, minor = row.Minors[i] / u;
    const double day = std::floor(L);
    // Units are counted from midnight. For L at 05:30 and 8 hour steps, q is 6 and the first long
    // tick falls on 08:00; the 1e-6 keeps a tick lying exactly on L.
    const double q = std::ceil(u * (L - day) - 1e-6);
    const double first = day + std::ceil(q / row.Steps[i]) * row.Steps[i] / u;
    int64_t back = 0;
    // Steps back by minors until L is reached or passed: from 08:00 to 06:00 and 04:00 for L at
    // 05:30. The loop below skips what lies before L.
    if (S.FShortTicks)
      while (back < 100 && first - back * minor > L) ++back;
    const double inc = S.FShortTicks ? minor : major;
    const std::string pattern = TimePattern(level), datePattern = DatePattern();
    const TDateForTime dateFor = S.FDTFormat->DateForTime();
    int marker = -1;
    bool firstLong = true;
    for (int64_t k = -back; !Full(); ++k) {
      const double pos = first + k * inc;
      // 1e-8 days is just under a millisecond, so a tick on the end survives rounding.
      if (!(pos - H < 1e-8) || pos >= kLastDay + 1) break;
      if (pos < L - 1e-8) continue;
      uint16_t y, m, d;
      const double dv = DecodeDay(pos, y, m, d);
      Record(pos);
      const double qq = pos / major;
      // Short ticks are at least 0.2 of a step away from a long one, so 0.1 separates them with
      // room for rounding.
      const bool isLong = !(S.FShortTicks && std::fabs(Round(qq) - qq) > 0.1);
      const int32_t p = Tick(pos, isLong);
      if (isLong) {
        Put(p, Announce(pos, FormatDateTime(pattern, dv)), 0, true);
        // marker starts at -1, which is no day of the month, so the first long tick gets its date.
        // Steps are at most 12 hours, so comparing the day of the month is enough to notice a new
        // day.
        const bool dated = dateFor == dtAllTicks || (dateFor == dtOnePerChart && firstLong) ||
                           (dateFor == dtOnePerDay && d != marker);
        if (dated) {
          // The date line does not pass through Announce; OnBeforeTickLabel sees the time text
          // alone.
          Put(p, FormatDateTime(datePattern, dv), 1, true);
          marker = d;
        }
        firstLong = false;
      }
      Event(pos, p);
    }
  }

  void Days(double a) {
    uint16_t y, m, d;
    DecodeDay(L, y, m, d);
    double jan1;
    if (!TryEncodeDate(y, 1, 1, jan1)) return;
    static constexpr int steps[6] = {1, 2, 3, 7, 14, 28};
    int step = 1;
    for (int k = 5; k >= 0; --k)
      if (steps[k] <= a) {
        step = steps[k];
        break;
      }
    const int inc = S.FShortTicks ? (step <= 7 ? 1 : 7) : step;
    // Steps are counted from 1 January of L's year, which keeps ticks on the same dates while the
    // range moves within that year. For L on 10 January and step 7, 9 / 7 * 7 gives 7, so counting
    // starts on 8 January, and days before L are skipped.
    const double first = jan1 + static_cast<double>(Trunc(L - jan1) / step * step);
    // Long ticks are the days that leave the same remainder as the first one; the finer grid of
    // short ticks is tested against it.
    const int64_t phase = ModNonNeg(Round(first), step);
    const std::string pattern = DatePattern();
    for (int64_t k = 0; !Full(); ++k) {
      const double pos = first + static_cast<double>(k * inc);
      if (!(pos - H < 1e-8) || pos > kLastDay) break;
      if (pos < L - 1e-8) continue;
      Record(pos);
      const bool isLong = !S.FShortTicks || ModNonNeg(Round(pos), step) == phase;
      const int32_t p = Tick(pos, isLong);
      if (isLong) Put(p, Announce(pos, FormatDateTime(pattern, detail::ScaleDateValue(pos))), 0, true);
      Event(pos, p);
    }
  }

  void Months(double span) {
    uint16_t y16, m16, d16;
    DecodeDay(L, y16, m16, d16);
    int y = y16, m = m16;
    const double b = span / 30.4375 / MinTicks();
    // All of these divide 12, so ticks fall on the same months every year, January among them.
    static constexpr int steps[5] = {1, 2, 3, 4, 6};
    int step = 1;
    for (int k = 4; k >= 0; --k)
      if (steps[k] <= b) {
        step = steps[k];
        break;
      }
    const auto advance = [&](int by) {
      m += by;
      while (m > 12) {
        m -= 12;
        ++y;
      }
    };
    if (step > 1 && !S.FShortTicks) do
        advance(1);
      while (m % step != 1);
    const std::string me = MonthElement(), ye = YearElement(), sep = Lit(S.FDTFormat->DateSeparator());
    const std::string pattern =
        ye.empty() ? me : S.FDTFormat->DateOrder() == doYYMMDD ? ye + sep + me : me + sep + ye;
    while (!Full()) {
      double pos;
      // Encoding fails after year 9999, which ends the loop there.
      if (!TryEncodeDate(y, m, 1, pos) || !(pos - H < 1e-8)) break;
      if (pos >= L - 1e-8) {
        Record(pos);
        // m % 1 is 0 and never 1, so a step of one month has to be let through separately.
        const bool isLong = !(S.FShortTicks && step != 1 && m % step != 1);
        const int32_t p = Tick(pos, isLong);
        if (isLong) Put(p, Announce(pos, FormatDateTime(pattern, detail::ScaleDateValue(pos))), 0, true);
        Event(pos, p);
      }
      advance(S.FShortTicks ? 1 : step);
    }
  }

  void Years() {
    uint16_t Y, M, D;
    DecodeDay(L, Y, M, D);
    if (Y == 0) return;
    const double c = std::max(1.0, (H - L) / 365.25 / MinTicks());
    const double lc = std::log10(c), e = std::trunc(lc), f = std::pow(10.0, lc - e);
    // The year step rounds down to 1, 2 or 5 times a power of ten: 37 years per interval gives e =
    // 1, f = 3.7 and a step g of 20.
    const int mant = f < 2 ? 1 : f < 5 ? 2 : 5;
    const int64_t g = std::max<int64_t>(1, Round(Pow10(static_cast<int>(e)) * mant));
    int64_t p = g;
    // Short ticks split steps of 1 and 2 in half and steps of 5 into fifths: g = 20 gives p = 10,
    // g = 50 also gives p = 10.
    if (S.FShortTicks && g > 1) p = std::max<int64_t>(1, Round(static_cast<double>(g) / (mant == 5 ? 5 : 2)));
    // The first multiple of p not below Y: for 2003 and p = 5, 2002 / 5 + 1 = 401 gives 2005. If
    // that is Y itself but its 1 January lies before L, the next line moves on.
    int64_t year = ((int64_t{Y} - 1) / p + 1) * p;
    if (year == Y && (M > 1 || D > 1)) year += p;
    const TYearLength yl = S.FDTFormat->YearLength();
    for (; year <= 9999 && !Full(); year += p) {
      const double pos = EncodeDate(static_cast<int32_t>(year), 1, 1);
      if (!(pos - H < 1e-8)) break;
      if (pos < L - 1e-8) continue;
      Record(pos);
      const bool isLong = !(S.FShortTicks && year % g != 0);
      const int32_t px = Tick(pos, isLong);
      if (isLong) {
        const auto y = static_cast<int32_t>(year);
        // Without a year length the text starts out empty but is still announced, so a handler can
        // supply one.
        const std::string text = yl == ylNone ? "" : yl == ylYY ? Decimal(y % 100, 2) : std::to_string(y);
        Put(px, Announce(pos, text), 0, true);
      }
      Event(pos, px);
    }
  }

  void Calendar() {
    // Calendar ticks need a rising range; a reversed one gets the message as well.
    if (L > H || L < kFirstDay || H > 3000000) {
      Message(true);
      return;
    }
    const TSpan a = PerInterval();
    if (a.Lo <= 1.0 / 8640000) {
      Message(false);
      return;
    }
    // Beyond the calendar's last day nothing can be labelled.
    if (L > kLastDay + 1) return;
    // Levels are chosen by the lower bound and steps by the upper one. A span of exactly one day
    // per interval thus stays with hours, and its 12 hour step still fits despite rounding.
    if (a.Lo <= 1.0 / 86400)
      SubDay(sdHundredths, a.Hi);
    else if (a.Lo <= 1.0 / 1440)
      SubDay(sdSeconds, a.Hi);
    else if (a.Lo <= 0.041667)
      SubDay(sdMinutes, a.Hi);
    else if (a.Lo <= 1)
      SubDay(sdHours, a.Hi);
    else if (a.Lo <= 30)
      Days(a.Hi);
    else if (a.Lo <= 366)
      Months(a.Hi * MinTicks());
    else
      Years();
  }

  void Caption() {
    const std::string& text = S.FUnitLabel;
    if (text.empty()) return;
    int64_t x, y;
    // The anchor point along the run: size 400 with margins of 20 gives 20, 200 or 380.
    const auto along = [&](int64_t start, int64_t size, int64_t endMargin) {
      switch (S.FLblAnchor) {
        case uaSclCenter: return start + (size - start - endMargin) / 2;
        case uaSclBotRgt: return size - endMargin;
        default: return start;
      }
    };
    if (Horiz) {
      x = S.FLblPosX + along(S.FMarginLeft, S.Width(), S.FMarginRight);
      y = int64_t{S.FLblPosY} + Base;
    } else {
      x = int64_t{S.FLblPosX} + Base;
      y = S.FLblPosY + along(S.FMarginTop, S.Height(), S.FMarginBottom);
    }
    const int64_t w = C.TextWidth(text);
    // Alignment shifts the text horizontally around the anchor point, on vertical scales too.
    if (S.FLblAlign == taRightJustify)
      x -= w;
    else if (S.FLblAlign == taCenter)
      x -= w / 2;
    C.TextOut(Near32(x), Near32(y), text);
  }
};

void TScale::DrawXScale(TCanvas& Canvas, int32_t YPos) { DrawScale(Canvas, true, YPos); }
void TScale::DrawYScale(TCanvas& Canvas, int32_t XPos) { DrawScale(Canvas, false, XPos); }

void TScale::DrawScale(TCanvas& C, bool Horizontal, int32_t Base) {
  if (C.IsPrinterCanvas()) {
    // Sizes as on the screen, so that text keeps its size against the ticks.
    TFont& f = C.Font();
    // The order matters: the size is set while the screen resolution is in force, and the
    // printer's resolution is put back afterwards.
    f.SetPixelsPerInch(ScreenPixelsPerInch);
    f.SetSize(Font().Size());
    f.SetPixelsPerInch(Printer().Resolution());
  }
  C.Brush().SetStyle(FTransparent ? bsClear : bsSolid);
  // Reset before the range is checked, so a drawing without ticks leaves no old positions behind.
  FTickCount = 0;
  TTickRun run(*this, C, Horizontal, Base);
  // A span beyond the double range has no ticks to show.
  if (std::isfinite(FRangeHigh - FRangeLow)) {
    // Date labels never fall back to numbers, since Calendar shows a message instead; time labels
    // do when Time returns false.
    if (FLabelType == ftDateTime)
      run.Calendar();
    else if (FLabelType != ftTime || !run.Time()) {
      if (FAxLog)
        run.Logarithmic();
      else
        run.Linear();
    }
  }
  // The caption is drawn even when the range yields no ticks.
  run.Caption();
}

}  // namespace qel
