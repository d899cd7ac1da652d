// Kolmogorov-Smirnov and Lilliefors p-values and critical values, Fisher's z,
// the confidence interval of a mean.
#include <algorithm>
#include <cmath>
#include <vector>

#include "qel/analysis/Qel_statis.h"
#include "qel/analysis/detail/StatisDist.h"
#include "qel/core/detail/Entry.h"

namespace qel {

using LD = long double;

const std::array<std::array<double, 5>, 21> KSCritValues{{
    {0.2, 0.15, 0.1, 0.05, 0.01},           {0.900, 0.925, 0.950, 0.975, 0.995},
    {0.684, 0.726, 0.776, 0.842, 0.929},    {0.565, 0.597, 0.642, 0.708, 0.828},
    {0.494, 0.525, 0.564, 0.624, 0.733},    {0.446, 0.474, 0.510, 0.565, 0.669},
    {0.410, 0.436, 0.470, 0.521, 0.618},    {0.381, 0.405, 0.438, 0.486, 0.577},
    {0.358, 0.381, 0.411, 0.457, 0.543},    {0.339, 0.360, 0.388, 0.432, 0.514},
    {0.322, 0.342, 0.368, 0.410, 0.490},    {0.307, 0.326, 0.352, 0.391, 0.468},
    {0.295, 0.313, 0.338, 0.375, 0.450},    {0.284, 0.302, 0.325, 0.361, 0.433},
    {0.274, 0.292, 0.314, 0.349, 0.418},    {0.266, 0.283, 0.304, 0.338, 0.404},
    {0.258, 0.274, 0.295, 0.328, 0.392},    {0.250, 0.266, 0.286, 0.318, 0.381},
    {0.244, 0.259, 0.278, 0.309, 0.371},    {0.237, 0.252, 0.272, 0.301, 0.363},
    {0.231, 0.246, 0.264, 0.294, 0.356},
}};

namespace {

// P(D+_n >= d) by the Birnbaum-Tingey sum; every term is positive.
LD SmirnovUpper(int32_t n, LD d) {
  if (d >= 1) return 0;
  const LD nd = n * d;
  const int64_t jmax = static_cast<int64_t>(std::floor(n - nd));
  LD sum = 0;
  LD lnC = 0;  // ln C(n, j)
  for (int64_t j = 0; j <= jmax; ++j) {
    if (j > 0) lnC += std::log(static_cast<LD>(n - j + 1) / static_cast<LD>(j));
    const LD base1 = (static_cast<LD>(n - j) - nd) / n;  // 1 - d - j/n
    const LD base2 = (nd + static_cast<LD>(j)) / n;       // d + j/n
    if (base1 <= 0) continue;
    sum += std::exp(lnC + static_cast<LD>(n - j) * std::log(base1) + static_cast<LD>(j - 1) * std::log(base2));
  }
  return d * sum;
}

// P(D_n < d) by the matrix method of Marsaglia, Tsang and Wang.  The matrix
// entries are non-negative, so its power loses no digits; scaling is by powers
// of two, which are exact.
LD KSCdfMatrix(int32_t n, LD d) {
  const int32_t k = static_cast<int32_t>(n * d) + 1;
  const int32_t m = 2 * k - 1;
  const LD h = k - n * d;
  std::vector<LD> H(static_cast<size_t>(m) * m, 0);
  auto at = [m](std::vector<LD>& A, int32_t i, int32_t j) -> LD& { return A[static_cast<size_t>(i) * m + j]; };
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < m; ++j)
      if (i - j + 1 >= 0) at(H, i, j) = 1;
  std::vector<LD> hpow(m + 1, 1), fact(m + 1, 1);
  for (int32_t i = 1; i <= m; ++i) {
    hpow[i] = hpow[i - 1] * h;
    fact[i] = fact[i - 1] * i;
  }
  for (int32_t i = 0; i < m; ++i) {
    at(H, i, 0) -= hpow[i + 1];
    at(H, m - 1, i) -= hpow[m - i];
  }
  if (2 * h - 1 > 0) at(H, m - 1, 0) += std::pow(2 * h - 1, static_cast<LD>(m));
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < m; ++j)
      if (i - j + 1 > 0) at(H, i, j) /= fact[i - j + 1];

  // (H^n)[k][k] = e_k' H^n e_k, by n products of H with a vector.  H is
  // lower Hessenberg (H[i][j] = 0 for j > i + 1), which halves each product.
  std::vector<LD> v(m, 0), w(m);
  v[k - 1] = 1;
  int64_t e = 0;  // the true vector is v 2^e
  constexpr int kScaleExp = 4000;
  const LD kBig = std::ldexp(1.0L, kScaleExp), kSmall = std::ldexp(1.0L, -kScaleExp);
  for (int32_t step = 0; step < n; ++step) {
    LD mx = 0;
    for (int32_t i = 0; i < m; ++i) {
      const LD* row = &H[static_cast<size_t>(i) * m];
      const int32_t jEnd = std::min(m, i + 2);
      LD s = 0;
      for (int32_t j = 0; j < jEnd; ++j) s += row[j] * v[j];
      w[i] = s;
      mx = std::max(mx, s);
    }
    v.swap(w);
    if (mx > kBig) {
      for (LD& x : v) x = std::ldexp(x, -kScaleExp);
      e += kScaleExp;
    } else if (mx > 0 && mx < kSmall) {
      for (LD& x : v) x = std::ldexp(x, kScaleExp);
      e -= kScaleExp;
    }
  }
  LD q = v[k - 1];
  for (int32_t i = 1; i <= n; ++i) {
    q = q * i / n;
    if (q < kSmall) {
      q = std::ldexp(q, kScaleExp);
      e -= kScaleExp;
    }
  }
  return std::ldexp(q, static_cast<int>(std::clamp<int64_t>(e, -100000, 100000)));
}

// The limiting distribution's upper tail P(K > x).
LD KolmogorovUpper(LD x) {
  if (x <= 0) return 1;
  if (x < 1) {
    const LD pi2 = 9.86960440108935861883449099987615114L;
    LD s = 0;
    for (int k = 1; k <= 50; ++k) {
      const LD t = std::exp(-(2 * k - 1) * (2 * k - 1) * pi2 / (8 * x * x));
      s += t;
      if (t < 1e-25L * s) break;
    }
    return 1 - 2.50662827463100050242L / x * s;
  }
  LD s = 0;
  for (int k = 1; k <= 50; ++k) {
    const LD t = std::exp(-2.0L * k * k * x * x);
    s += (k % 2 ? t : -t);
    if (t < 1e-25L * std::fabs(s)) break;
  }
  return 2 * s;
}

// Beyond these sizes the exact methods would take too long (n m^2 / 2
// multiplications for the matrix method, n terms for the one-sided sum).
constexpr LD kMaxMatrixWork = 1e8L;
constexpr int32_t kMaxSmirnovTerms = 1000000;

// P(D_n >= d) for n > 0 and d >= 0 (KSPValue).
double KSUpper(int32_t n, double d) {
  if (d == 0) return 1;
  if (d >= 1) return 0;
  const LD sn = std::sqrt(static_cast<LD>(n));
  const LD limit = KolmogorovUpper(d * (sn + 0.12L + 0.11L / sn));
  if (n > kMaxSmirnovTerms) return static_cast<double>(limit);
  const LD sm = 2 * SmirnovUpper(n, d);
  // For d >= 1/2 the one-sided excesses exclude each other; far out in the
  // tail their overlap is below 1e-16 of the p-value.
  if (d >= 0.5 || sm < 1e-5L) return static_cast<double>(std::min<LD>(sm, 1));
  const LD m = 2 * std::floor(n * static_cast<LD>(d)) + 1;
  if (n > 1000 && n * m * m > kMaxMatrixWork) return static_cast<double>(limit);
  const LD p = 1 - KSCdfMatrix(n, d);
  return static_cast<double>(std::clamp<LD>(p, 0, 1));
}

}  // namespace

double KSPValue(int32_t n, double d) {
  return detail::Entry(statis_detail::TNoMemory{"KSPValue"},
                       [&] { return n <= 0 || std::isnan(d) || d < 0 ? -1.0 : KSUpper(n, d); });
}

double KolmogSmir1SampleTestStat(int32_t n, TSignifLevel level) {
  if (level > Dot01 || n <= 0) return -1;
  if (n <= 20) return KSCritValues[n][level];
  static constexpr double c[5] = {1.073, 1.138, 1.224, 1.358, 1.628};
  return c[level] / std::sqrt(static_cast<double>(n));
}

double KSQuantile(int32_t n, TSignifLevel level) {
  return detail::Entry(statis_detail::TNoMemory{"KSQuantile"}, [&]() -> double {
    const double d0 = KolmogSmir1SampleTestStat(n, level);
    if (d0 < 0) return -1;
    const double alpha = KSCritValues[0][level];
    auto f = [&](double d) { return KSUpper(n, d) - alpha; };  // decreasing in d
    // A bracket around the table value, then the Illinois method; both bounded.
    double a = d0, fa = f(a), b = a, fb = fa, step = 0.02 * d0;
    for (int i = 0; i < 60 && (fa < 0 || fb > 0); ++i, step *= 2) {
      if (fa < 0) fa = f(a = std::max(0.0, a - step));
      if (fb > 0) fb = f(b = std::min(1.0, b + step));
    }
    if (fa == 0) return a;
    if (fb == 0) return b;
    double c = 0.5 * (a + b);
    for (int i = 0, side = 0; i < 100 && b - a > 1e-14 * b; ++i) {
      c = (fa - fb) > 0 ? (a * fb - b * fa) / (fb - fa) : 0.5 * (a + b);
      if (!(c > a && c < b)) c = 0.5 * (a + b);
      const double fc = f(c);
      if (fc == 0) break;
      if (fc > 0) {
        a = c;
        fa = fc;
        if (side == 1) fb /= 2;
        side = 1;
      } else {
        b = c;
        fb = fc;
        if (side == -1) fa /= 2;
        side = -1;
      }
    }
    return c;
  });
}

double LillieforsPValue(int32_t n, double d) {
  if (n < 6 || std::isnan(d) || d < 0) return -1;
  double nn = n;
  if (n > 100) {
    d = d * std::pow(nn / 100.0, 0.49);
    nn = 100;
  }
  d = std::min(d, 10.0);  // the p-value is 0 long before; keeps d^2 finite
  double e = -7.01256 * d * d * (nn + 2.78019) + 2.99587 * d * std::sqrt(nn + 2.78019) - 0.122119 +
             0.97498 / std::sqrt(nn) + 1.67997 / nn;
  if (e > 0) e = 0;
  return std::exp(e);
}

double LillieforsQuantile(int32_t n, double alpha) {
  if (n <= 0 || std::isnan(alpha)) return -1;
  static constexpr double A[7] = {6.32207539843126, -17.1398870006148, 38.42812675101057, -45.93241384693391,
                                  7.88697700041829, 29.79317711037858, -18.48090137098585};
  static constexpr double B[7] = {12.940399038404, -53.458334259532, 186.923866119699, -410.582178349305,
                                  517.377862566267, -343.581476222384, 92.123451358715};
  const double q = 1 - alpha;
  double a = 0, b = 0;
  for (int i = 6; i >= 0; --i) {
    a = a * q + A[i];
    b = b * q + B[i];
  }
  const double s = n * a + b;
  if (!(s > 0)) return -1;
  return 1 / std::sqrt(s);
}

double CalcFishQ(double m1, double m2, double s1, double s2) {
  const double den = s1 * s1 + s2 * s2;
  return (m1 - m2) * (m1 - m2) / std::max(den, 1e-6);
}

double FisherTransform(double r) {
  return detail::Entry(statis_detail::TNoMemory{"FisherTransform"}, [&]() -> double {
    if (!(r > -1 && r < 1)) throw EQELStatisError("FisherTransform: argument out of range");
    return std::atanh(r);
  });
}

double FisherTransformInv(double z) { return std::tanh(z); }

double ConfidenceInterval(double alpha, double sigma, int32_t n) {
  if (n <= 0 || std::isnan(alpha) || std::isnan(sigma)) return -1;
  return nDistriQuantile(1 - alpha / 2) * sigma / std::sqrt(static_cast<double>(n));
}

}  // namespace qel
