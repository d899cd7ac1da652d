// Variance and runs tests, the percentile of an array range, the kernel
// density estimate, and random numbers of a tabulated density.

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "qel/analysis/Qel_statis.h"
#include "qel/analysis/detail/StatisDist.h"
#include "qel/core/detail/Entry.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/numerics/detail/Moments.h"
#include "qel/platform/System.h"
#include "qel/platform/detail/NoCancel.h"

namespace qel {

namespace {

// Stands in for an infinite F in FTest and is the starting bound of the searches for the smallest
// and largest entry in Normalize and Standardize.
constexpr double kMaxReal = 1.7e38;

// The groups of the observations (numbered in order of first occurrence)
// with the centred sums of each.
struct TGrouping {
  // Index[i - 1] is the 0-based group number of observation i and a valid position in Sums. Both
  // vectors stay empty when the lengths of data and labels differ.
  std::vector<int32_t> Index;
  std::vector<detail::TMoments<2>> Sums;
  // 0 when the groups can be analysed, -4 when data and labels differ in length, -1 for fewer than
  // two groups, -2 when no group has a second member.
  int32_t Status = 0;
};

// Group values by their labels; Value(i) is observation i (1-based).
template <class ValueFn>
TGrouping Group(int32_t n, const TIntVector& groups, ValueFn&& Value) {
  TGrouping g;
  if (n != groups.NrOfElem()) {
    g.Status = -4;
    return g;
  }
  std::unordered_map<int32_t, int32_t> number;
  g.Index.resize(static_cast<size_t>(n));
  for (int32_t i = 1; i <= n; ++i) {
    // The map's size is read before the insertion, so a new label gets the next free number, which
    // is also the position of the sums appended below. Labels 7, 3, 7 become 0, 1, 0.
    const auto [it, fresh] = number.try_emplace(groups.GetVal(i), static_cast<int32_t>(number.size()));
    if (fresh) g.Sums.emplace_back();
    g.Index[static_cast<size_t>(i - 1)] = it->second;
    g.Sums[static_cast<size_t>(it->second)].Add(Value(i));
  }
  const auto G = static_cast<int32_t>(g.Sums.size());
  // Testing G <= 1 first gives empty data -1 rather than -2. Past both tests G - 1 and n - G are
  // at least 1, so the callers can divide by them.
  if (G <= 1) g.Status = -1;
  else if (G >= n) g.Status = -2;
  return g;
}

// The one-way analysis of the grouped sums: the between, within and total
// sums of squares (long double holds them at any scale of the data).
struct TOneWay {
  long double Between = 0, Within = 0, Total = 0;
};

// Merging the group sums yields the grand mean and the total without another pass over the data.
// For the groups {1, 3} and {5, 7} Within is 2 + 2 = 4, Between is 2 * 4 + 2 * 4 = 16 and Total is
// 20.
TOneWay OneWay(const TGrouping& g) {
  detail::TMoments<2> all;
  TOneWay r;
  for (const detail::TMoments<2>& s : g.Sums) {
    all.Merge(s);
    r.Within += s.M2;
  }
  for (const detail::TMoments<2>& s : g.Sums) {
    // The group mean is Shift + Offset. The grand mean is taken from Shift before Offset is added,
    // so the group mean is not first rounded to a single number.
    const long double d = all.Deviation(s.Shift) + s.Offset;
    r.Between += static_cast<long double>(s.N) * d * d;
  }
  r.Total = all.M2;
  return r;
}

// The three cases of the F test of between and within mean squares.
double FTest(long double msb, long double msw, int32_t df1, int32_t df2, double& f) {
  if (msw != 0) {  // NaN too: f NaN, p -1
    f = static_cast<double>(msb / msw);
    return FDistriUpperTail(f, df1, df2);
  }
  if (msb != 0) {
    f = kMaxReal;
    return 0;
  }
  // No spread at all, as when the values are all equal: the quotient is undefined, and -3 takes
  // the place of a probability.
  f = 0;
  return -3;
}

}  // namespace

double LeveneTest(const TVector& data, const TIntVector& groups, double& f) {
  return detail::Entry(statis_detail::TNoMemory{"LeveneTest"}, [&]() -> double {
    const int32_t N = data.NrOfElem();
    const TGrouping g = Group(N, groups, [&](int32_t i) { return data.GetVal(i); });
    // A grouping failure is returned in place of the probability, and f keeps the caller's value.
    if (g.Status != 0) return g.Status;
    // The analysis of variance of the absolute deviations from the group
    // means, all brought by one power of two (f does not change) into the
    // range of the values' magnitudes, so that near +-DBL_MAX they cannot
    // overflow.
    const auto G = static_cast<int32_t>(g.Sums.size());
    // fmax passes over a NaN operand, so a NaN among the data does not spoil the scale for the
    // others.
    double big = 0;
    for (int32_t i = 1; i <= N; ++i) big = std::fmax(big, std::fabs(data.GetVal(i)));
    // A deviation from a group mean can come close to twice the largest magnitude; the division by
    // 2 makes room for that.
    const long double scale = detail::RangeScale(0, big) / 2;
    // The same labels in the same order give the same group numbers, so z has g's G groups and its
    // Status is known to be 0. The product with scale is formed in long double before it is
    // narrowed.
    const TGrouping z = Group(N, groups, [&](int32_t i) {
      return static_cast<double>(std::fabs(g.Sums[static_cast<size_t>(g.Index[i - 1])].Deviation(data.GetVal(i))) *
                                 scale);
    });
    const TOneWay a = OneWay(z);
    return FTest(a.Between / (G - 1), a.Within / (N - G), G - 1, N - G, f);
  });
}

double Anova1F(const TVector& data, const TIntVector& groups, double& ssBetween, double& ssWithin, double& ssTotal,
               int32_t& dfBetween, int32_t& dfWithin, int32_t& dfTotal, double& f) {
  return detail::Entry(statis_detail::TNoMemory{"Anova1F"}, [&]() -> double {
    const int32_t N = data.NrOfElem();
    const TGrouping g = Group(N, groups, [&](int32_t i) { return data.GetVal(i); });
    // On failure none of the seven output arguments has been written yet.
    if (g.Status != 0) return g.Status;
    const auto G = static_cast<int32_t>(g.Sums.size());
    const TOneWay a = OneWay(g);
    ssBetween = static_cast<double>(a.Between);
    ssWithin = static_cast<double>(a.Within);
    ssTotal = static_cast<double>(a.Total);
    dfBetween = G - 1;
    dfWithin = N - G;
    dfTotal = N - 1;
    // F is formed from the long double sums, so a sum of squares too large for double affects its
    // own output but not F.
    return FTest(a.Between / dfBetween, a.Within / dfWithin, dfBetween, dfWithin, f);
  });
}

// ---- runs -------------------------------------------------------------------------------

double ExactRunsTest(int32_t n1, int32_t n2, int32_t runs) {
  return detail::Entry(statis_detail::TNoMemory{"ExactRunsTest"}, [&]() -> double {
    // The distribution is symmetric in the two kinds. With the smaller count in n1, the test n1 <
    // 1 below also covers n2.
    if (n1 > n2) std::swap(n1, n2);
    if (n1 < 1 || runs < 2) return 0;
    // Arguments out of range count as 0 ways, which removes the terms that ask for more runs of a
    // kind than it has elements.
    auto C = [](int32_t n, int32_t k) -> long double {
      if (k < 0 || n < 0 || k > n) return 0;
      const int64_t c = BinomCoeff(n, k);
      // INT64_MAX is taken as the mark of a coefficient too large for int64_t; its logarithm then
      // gives an approximate value.
      return c == INT64_MAX ? std::exp(static_cast<long double>(LnBinomCoeff(n, k))) : static_cast<long double>(c);
    };
    const long double total = C(n1 + n2, n1);
    long double sum = 0;
    // Adds up the arrangements with 2 to runs runs. For n1 = n2 = 2 there are 6 arrangements, and
    // 2, 3 and 4 runs take 2 of them each, so runs = 2 gives 1/3. There cannot be more runs than
    // elements, hence the second bound.
    for (int32_t i = 2; i <= runs && i <= n1 + n2; ++i) {
      if (i % 2 == 0) {
        // An even count gives both kinds i / 2 runs. Cutting n elements into k runs is a choice of
        // k - 1 of the n - 1 gaps, and the factor 2 is for the kind that comes first.
        sum += 2 * C(n1 - 1, i / 2 - 1) * C(n2 - 1, i / 2 - 1);
      } else {
        // With an odd count the kind at both ends has m runs and the other m - 1; the two products
        // are the two choices of that kind. For i = 3, m is 2.
        const int32_t m = (i + 1) / 2;
        sum += C(n1 - 1, m - 1) * C(n2 - 1, m - 2) + C(n1 - 1, m - 2) * C(n2 - 1, m - 1);
      }
    }
    // Rounding, above all in coefficients taken from logarithms, could push the quotient past 1.
    return static_cast<double>(std::min<long double>(sum / total, 1));
  });
}

bool RunsTest(const TBitFld& bits, double& p) {
  return detail::Entry(statis_detail::TNoMemory{"RunsTest"}, [&]() -> bool {
    // The first bit opens a run, so the count starts at 1 and grows at each change: 0011 has 2
    // runs.
    int64_t n1 = 0, n0 = 0, runs = 1;
    // Size() serves as the index of the last bit, not as the number of bits; RunsTestSerial
    // accordingly sets n - 1 for n values.
    for (int32_t i = 0; i <= bits.Size(); ++i) {
      const bool b = bits.Bit(i);
      (b ? n1 : n0)++;
      if (i > 0 && b != bits.Bit(i - 1)) ++runs;
    }
    // Small counts take the exact sum, the probability of this many runs or fewer. Its value is 0
    // when one kind is absent.
    if (n1 <= 25 && n0 <= 25) {
      p = ExactRunsTest(static_cast<int32_t>(n1), static_cast<int32_t>(n0), static_cast<int32_t>(runs));
      return p < 0.05;
    }
    const double a = static_cast<double>(n1), b = static_cast<double>(n0), n = a + b;
    // Mean and standard deviation of the number of runs in random order. For a = b = 30, mu is 31
    // and sd about 3.84, so 20 runs give z of about -2.9.
    const double mu = 2 * a * b / n + 1;
    const double sd = std::sqrt(2 * a * b * (2 * a * b - a - b) / (n * n * (n - 1)));
    // sd is 0 when one kind is absent. The answer then agrees with the exact branch, p = 0, and
    // the division below is avoided.
    if (!(sd > 0)) {
      p = 0;
      return true;
    }
    const double z = (static_cast<double>(runs) - mu) / sd;
    p = z > 0 ? nDistriIntegral(-z) : nDistriIntegral(z);  // the upper tail without cancellation
    return p < 0.05;
  });
}

bool RunsTestSerial(const TVector& data, double& p) {
  return detail::Entry(statis_detail::TNoMemory{"RunsTestSerial"}, [&]() -> bool {
    // -1 remains in p if the data are empty or the quartiles cannot be had; otherwise RunsTest
    // overwrites it.
    p = -1;
    const int32_t n = data.NrOfElem();
    double q1, median, q3;
    if (n < 1 || !data.Quartiles(1, n, q1, median, q3)) return false;
    TBitFld bits(nullptr);
    bits.SetSize(n - 1);
    // Values equal to the median count as not above it and give a 0 bit.
    for (int32_t i = 1; i <= n; ++i) bits.SetBit(i - 1, data.GetVal(i) > median);
    return RunsTest(bits, p);
  });
}

// ---- percentile ------------------------------------------------------------------------

int32_t PercentileOfArray(std::span<double> data, double pct, int32_t lowIdx, int32_t highIdx, double& value) {
  return detail::Entry(statis_detail::TNoMemory{"PercentileOfArray"}, [&]() -> int32_t {
    // Set before the checks, so value is 0 after every error code.
    value = 0;
    // Written as a negation so that a NaN percentage is refused too.
    if (!(pct >= 0 && pct <= 100)) return -2;
    if (highIdx < lowIdx) return -3;
    const auto high = static_cast<int64_t>(data.size()) - 1;
    if (lowIdx < 0 || lowIdx > high || highIdx < 0 || highIdx > high) return -1;
    const int64_t span = int64_t{highIdx} - lowIdx;
    // Rank counted from lowIdx. Ten values at 50 % give k = 5, the sixth smallest; at 100 % the
    // product is 10 and the cap brings it back to 9, the last one.
    const int64_t k = std::min<int64_t>(Round<int64_t>(pct * static_cast<double>(span + 1) / 100), span);
    value = QuickSelect(data, static_cast<int32_t>(lowIdx + k), lowIdx, highIdx);
    return 0;
  });
}

// ---- density estimate ------------------------------------------------------------------------

void EstimateProbDensity(TVector& data, TVector& density, double rangeLow, double rangeHigh, double scale,
                         double window, int32_t numSteps, int32_t& minIx, int32_t& maxIx,
                         const TDensityFeedback& feedback) {
  detail::Entry(statis_detail::TNoMemory{"EstimateProbDensity"}, [&] {
    numSteps = std::clamp(numSteps, 10, 10000);
    if (!(scale > 0)) scale = 1;
    const int32_t n = data.NrOfElem();
    // This sorts the caller's own vector, which stays sorted afterwards.
    data.SortElems(true, 1, n);
    std::vector<double> x(static_cast<size_t>(n));
    for (int32_t i = 1; i <= n; ++i) x[static_cast<size_t>(i - 1)] = data.GetVal(i);
    // n widths and numSteps + 1 grid points: the last report says 100 %.
    const double total = static_cast<double>(n) + numSteps + 1;
    double done = 0;
    auto report = [&] {
      ++done;
      detail::CallApplication(feedback, nullptr, done, done * 100 / total);
    };

    // Local widths.  The gap scans, literally: downwards from k = min(i + 1, n)
    // to 2 while |x_k - x_i| < window, upwards from k = max(i, 2) to n while
    // |x_(k-1) - x_i| < window, each adding the gap x_k - x_(k-1).
    auto X = [&](int64_t k) { return x[static_cast<size_t>(k - 1)]; };  // 1-based
    // Binary search needs ordered values, and a NaN breaks the order. With one present, the
    // literal scans and the full kernel sums are used instead.
    const bool ordered = std::none_of(x.begin(), x.end(), [](double v) { return std::isnan(v); });
    std::vector<double> h(static_cast<size_t>(n));
    for (int64_t i = 1; i <= n; ++i) {
      const double xi = X(i);
      double sum = 0;
      int64_t count = 0;
      const int64_t k0 = std::min<int64_t>(i + 1, n), k1 = std::max<int64_t>(i, 2);
      if (!ordered) {
        for (int64_t k = k0; k >= 2 && std::fabs(X(k) - xi) < window; --k) sum += X(k) - X(k - 1), ++count;
        for (int64_t k = k1; k <= n && std::fabs(X(k - 1) - xi) < window; ++k) sum += X(k) - X(k - 1), ++count;
      } else {
        // Sorted values: a run of gaps adds up to the distance of its ends, and
        // where a scan stops is found by binary search, so the widths take
        // n log n in all.
        if (k0 >= 2 && std::fabs(X(k0) - xi) < window) {
          // below k0 the scan goes on while x_k > x_i - window
          const int64_t first = std::upper_bound(x.begin(), x.end(), xi - window) - x.begin() + 1;
          // The gap at k needs x_(k-1), so the scan cannot go below 2. With x = 1, 2, 4, 8, window
          // 3 and i = 2, k0 is 3 and kLow is 2, which gives sum 3 and count 2.
          const int64_t kLow = std::max<int64_t>(2, std::min(first, k0));
          sum += X(k0) - X(kLow - 1);
          count += k0 - kLow + 1;
        }
        if (k1 <= n && std::fabs(X(k1 - 1) - xi) < window) {
          // above k1 the scan goes on while x_(k-1) < x_i + window
          const int64_t reach = std::lower_bound(x.begin(), x.end(), xi + window) - x.begin() + 1;
          // In the same example k1 is 2 and kHigh is 4, adding 7 to sum and 3 to count. The width
          // is then 10 / 5 = 2; gaps close to x_i are counted by both scans.
          const int64_t kHigh = std::max(std::min<int64_t>(reach, n), k1);
          sum += X(kHigh) - X(k1 - 1);
          count += kHigh - k1 + 1;
        }
      }
      double w = window;
      // The mean gap. Tied values can make the sum 0, and then the window shared among the gaps
      // replaces it; without any gap the window itself stays.
      if (count > 0) w = sum != 0 ? sum / static_cast<double>(count) : window / static_cast<double>(count);
      // A width of 0 would divide by zero in the kernel, so scale takes its place.
      h[static_cast<size_t>(i - 1)] = w * scale != 0 ? w * scale : scale;
      report();
    }

    // Densities.  A kernel whose exponent passes 746 contributes exactly 0, so
    // only the values within 38.7 of the largest width need to be visited.
    density.Resize(numSteps + 1);
    // Magnitudes, because a negative window can pass through as a negative width.
    double hmax = 0;
    for (double v : h) hmax = std::max(hmax, std::fabs(v));
    const double reach = std::sqrt(2 * 746.0) * hmax;
    const double norm = 1 / std::sqrt(2 * std::numbers::pi) / n;
    for (int32_t j = 0; j <= numSteps; ++j) {
      const double g = rangeLow + j * (rangeHigh - rangeLow) / numSteps;
      double sum = 0;
      if (n > 0) {
        auto lo = x.begin(), hi = x.end();
        if (ordered && std::isfinite(reach) && std::isfinite(g)) {
          lo = std::lower_bound(x.begin(), x.end(), g - reach);
          hi = std::upper_bound(lo, x.end(), g + reach);
        }
        for (auto it = lo; it != hi; ++it) {
          // h runs parallel to x, so the offset from x.begin() finds the width even when lo starts
          // further on.
          const double hk = h[static_cast<size_t>(it - x.begin())];
          const double u = (g - *it) / hk;
          sum += std::exp(-u * u / 2) / hk;
        }
      }
      density.SetVal(j + 1, n > 0 ? norm * sum : 0);
      report();
    }
    double dmin = density.GetVal(1), dmax = dmin;
    minIx = maxIx = 1;
    for (int32_t j = 2; j <= numSteps + 1; ++j) {
      const double d = density.GetVal(j);
      // Strict comparisons keep the first grid point on ties. The indices are 1-based, like those
      // of density.
      if (d > dmax) dmax = d, maxIx = j;
      if (d < dmin) dmin = d, minIx = j;
    }
  });
}

// ---- TRandGen ---------------------------------------------------------------------------

TRandGen::TRandGen(TComponent* AOwner) {
  detail::Entry(statis_detail::TNoMemory{"TRandGen"}, [&] {
    JoinOwner(AOwner);
    // Entries of 1 make a uniform density. The other methods index the table by FResolution, so
    // its length has to equal that.
    FDistVec.assign(500, 1.0);
  });
}

TRandGen::~TRandGen() { const detail::TNoCancel hold; }

void TRandGen::SetResolution(int32_t count) {
  detail::Entry(statis_detail::TNoMemory{"TRandGen.SetResolution"}, [&] {
    // A new resolution discards the old table and starts from the uniform one.
    FResolution = std::clamp(count, 10, 4000);
    FDistVec.assign(static_cast<size_t>(FResolution), 1.0);
  });
}

double TRandGen::Probability(int32_t Idx) const {
  return Idx >= 1 && Idx <= FResolution ? FDistVec[static_cast<size_t>(Idx - 1)] : 0;
}

void TRandGen::SetProbability(int32_t Idx, double Value) {
  if (Idx < 1 || Idx > FResolution) return;
  // Limits the value to 0..1; a NaN fails both comparisons and is stored as 0.
  FDistVec[static_cast<size_t>(Idx - 1)] = Value >= 1 ? 1 : Value > 0 ? Value : 0;
}

double TRandGen::Lambda(int32_t ix) const {
  if (ix <= 0) return FLowBorder;
  if (ix > FResolution) return FHighBorder;
  // Entry ix lies at the left end of its interval. With borders 0 and 10 and 500 entries, entry
  // 251 is at 250 * 10 / 500 = 5.
  return FLowBorder + (ix - 1) * (FHighBorder - FLowBorder) / FResolution;
}

int32_t TRandGen::IndexOfLambda(double Lambda) const {
  if (Lambda < FLowBorder) return 0;
  // Equal borders are caught here because the next line divides by their difference.
  if (Lambda > FHighBorder || FHighBorder == FLowBorder) return FResolution + 1;
  // With borders 0 and 10 and 500 entries, 5.01 gives floor(250.5) = 250 and so index 251.
  const double k = std::floor((Lambda - FLowBorder) * FResolution / (FHighBorder - FLowBorder));
  return static_cast<int32_t>(std::min<double>(k, FResolution)) + 1;
}

double TRandGen::Random() const {
  return detail::Entry(statis_detail::TNoMemory{"TRandGen.Random"}, [&]() -> double {
    const int32_t n = FResolution;
    const double* t = FDistVec.data();
    int32_t a = 0;
    double r = 0;
    // Rejection sampling: a position a + r is drawn and kept with the probability that the table
    // has there. The limit ends the loop for a table of zeros as well; the last candidate is then
    // returned.
    for (int32_t tries = 0; tries <= 100000; ++tries) {
      a = qel::Random(n);
      r = qel::Random();
      // Linear between neighbouring entries: 0.2 and 0.6 with r = 0.5 give 0.4. The last entry has
      // no successor and falls towards 0 at the upper border.
      const double c = a == n - 1 ? t[a] * (1 - r) : t[a] + r * (t[a + 1] - t[a]);
      // A value of 1 or more is accepted outright, so differences above 1 are lost. Tables with
      // larger entries need Standardize or Normalize first to keep their shape.
      if (c >= 1 || c > qel::Random()) break;
    }
    return FLowBorder + (a + r) * (FHighBorder - FLowBorder) / n;
  });
}

void TRandGen::Normalize() {
  detail::Entry(statis_detail::TNoMemory{"TRandGen.Normalize"}, [&] {
    double lo = kMaxReal, hi = -kMaxReal;
    for (double v : FDistVec) lo = std::min(lo, v), hi = std::max(hi, v);
    // A flat table stays as it is; its range of 0 could not be a divisor.
    if (!(hi > lo)) return;
    for (double& v : FDistVec) v = (v - lo) / (hi - lo);
  });
}

bool TRandGen::Standardize() {
  return detail::Entry(statis_detail::TNoMemory{"TRandGen.Standardize"}, [&]() -> bool {
    double hi = -kMaxReal;
    for (double v : FDistVec) hi = std::max(hi, v);
    // Without a positive entry there is nothing to scale by, and the table stays unchanged. Unlike
    // Normalize, the division below keeps the ratios between entries.
    if (!(hi > 0)) return false;
    for (double& v : FDistVec) v /= hi;
    return true;
  });
}

void TRandGen::UniformDistri() {
  detail::Entry(statis_detail::TNoMemory{"TRandGen.UniformDistri"},
                [&] { std::fill(FDistVec.begin(), FDistVec.end(), 1.0); });
}

void TRandGen::NormalDistri(double m, double s) {
  detail::Entry(statis_detail::TNoMemory{"TRandGen.NormalDistri"}, [&] {
    // A width that is zero, negative or NaN leaves the previous table in place.
    if (!(s > 0)) return;
    for (int32_t i = 1; i <= FResolution; ++i) {
      const double u = (Lambda(i) - m) / s;  // in units of s: no square leaves the range
      // The constant factor of the density is left out, so the peak at m is 1, as Random expects.
      FDistVec[static_cast<size_t>(i - 1)] = std::exp(-u * u / 2);
    }
  });
}

void TRandGen::WeibullDistri(double beta, double eta) {
  detail::Entry(statis_detail::TNoMemory{"TRandGen.WeibullDistri"}, [&] {
    // The densities are stored as they come, without scaling to a largest entry of 1; this also
    // holds for the three methods below.
    for (int32_t i = 1; i <= FResolution; ++i)
      FDistVec[static_cast<size_t>(i - 1)] = WeibullDensity(Lambda(i), beta, eta);
  });
}

void TRandGen::tDistri(int32_t df) {
  detail::Entry(statis_detail::TNoMemory{"TRandGen.tDistri"}, [&] {
    for (int32_t i = 1; i <= FResolution; ++i)
      FDistVec[static_cast<size_t>(i - 1)] = statis_detail::TDensity(Lambda(i), df);
  });
}

void TRandGen::Chi2Distri(int32_t df) {
  detail::Entry(statis_detail::TNoMemory{"TRandGen.Chi2Distri"}, [&] {
    for (int32_t i = 1; i <= FResolution; ++i) {
      const double x = Lambda(i);
      // Zero itself is passed on to Chi2Density, whereas FDistri below sets its entry to 0.
      FDistVec[static_cast<size_t>(i - 1)] = x < 0 ? 0 : statis_detail::Chi2Density(x, df);
    }
  });
}

void TRandGen::FDistri(int32_t df1, int32_t df2) {
  detail::Entry(statis_detail::TNoMemory{"TRandGen.FDistri"}, [&] {
    for (int32_t i = 1; i <= FResolution; ++i) {
      const double x = Lambda(i);
      FDistVec[static_cast<size_t>(i - 1)] = x <= 0 ? 0 : statis_detail::FDensity(x, df1, df2);
    }
  });
}

}  // namespace qel
