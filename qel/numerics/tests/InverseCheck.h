// Invert, Determinant and LUdecomposition of one matrix against a reference
// made in quadruple precision (and, where it returns a result, LAPACK's
// dgetrf and dgetri beside them), for the tests and the fuzz target of the
// equilibrated routines.
//
// A problem is A = D1 B D2, B any n x n matrix of doubles and D1, D2
// diagonal of powers of two (the rows' and the columns' exponents), each
// element of A rounded once (it may fall below the normal range, or to
// zero).  The reference takes B' = D1^-1 A D2^-1, exact in quadruple
// precision (113 digits, the exponent range of long double), inverts it
// there (Gauss-Jordan with partial pivoting, then Newton's step, whose
// correction tells which elements settled to more than 90 digits), and
// scales back: inv(A) = D2^-1 inv(B') D1^-1 exactly.  A B' whose condition
// lies beyond 2^60 gives no reference (nothing is checked).  So the reference
// holds for any scales, whatever the pivots of A itself would do.
//
// What is checked:
//   - every element of Invert's result whose exact value is a normal double
//     lies within 4 n eps (|X| |A| |X|)(i, j) of it (X the exact inverse):
//     the rounding of a perturbation of each element of A by n eps of
//     itself, about what LAPACK gives for well-scaled matrices and what it
//     misses for others;
//   - Invert refuses only a matrix with a pivot below the floor (Crout's
//     rule on A as given, in quadruple precision; with a margin of 10
//     orders of magnitude), or one whose inverse has an element beyond the
//     double range, or one whose pivots rounding may choose otherwise (two
//     candidates within 2^-30 of each other after the first column);
//   - the determinant lies within 8 n eps sum |a(i, j) X(j, i)| |det A| of
//     the exact one where that is a normal double, is 0 where Invert
//     refuses on the floor, and not 0 where Invert succeeds (unless it lies
//     below the double range);
//   - LUdecomposition's factors are finite, unit lower and upper, and give
//     the rows of A back within 8 n eps (|L| |U|)(i, j) each (and DBL_MIN
//     times the other factor for each factor below the normal range: such
//     an element is no normal double);
//   - a matrix that is singular exactly (decided in exact arithmetic,
//     ExactlySingular) is refused by Invert and LUdecomposition, and its
//     determinant is 0.
#pragma once

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "qel/numerics/Qel_matrix.h"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
}

namespace qel::test::inverse {

using Q = __float128;

inline Q Abs(Q x) { return x < 0 ? -x : x; }

// x 2^k, exact within the quadruple range.
inline Q Scale2(Q x, int64_t k) {
  for (; k > 1000; k -= 1000) x *= static_cast<Q>(0x1p1000);
  for (; k < -1000; k += 1000) x *= static_cast<Q>(0x1p-1000);
  return x * static_cast<Q>(std::ldexp(1.0, static_cast<int>(k)));
}

struct TProblem {
  int32_t n = 0;
  std::vector<double> A;  // column-major
  std::vector<int32_t> RowExp, ColExp;
};

// A = D1 B D2 from B (column-major) and the exponents; false when an
// element overflows.
inline bool Make(int32_t n, const std::vector<double>& B, const std::vector<int32_t>& RowExp,
                 const std::vector<int32_t>& ColExp, TProblem& p) {
  p.n = n;
  p.RowExp = RowExp;
  p.ColExp = ColExp;
  p.A.assign(static_cast<size_t>(n) * n, 0.0);
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = 0; r < n; ++r) {
      const double x = std::ldexp(B[static_cast<size_t>(c) * n + r], RowExp[r] + ColExp[c]);
      if (!std::isfinite(x)) return false;
      p.A[static_cast<size_t>(c) * n + r] = x;
    }
  return true;
}

struct TReference {
  bool Valid = false;  // B' is well enough conditioned for quadruple precision
  std::vector<Q> X;    // the inverse, column-major
  std::vector<bool> Sure;  // elements that settled
  bool AllSure = true;
  Q Det = 0, Kappa = 0;
  std::vector<Q> Bound;  // (|X| |A| |X|)(i, j)
  Q SmallestPivot = 0;   // of Crout's rule on A as given
  // Whether every choice of a pivot after the first column is clear: the
  // largest candidate above the next by more than 2^-30 of itself (else the
  // rounding of the elements eliminated may choose another row, and the
  // pivots that follow with it).
  bool ClearPivots = true;
};

inline TReference Reference(const TProblem& p) {
  const int32_t n = p.n;
  TReference ref;
  const auto at = [n](int32_t r, int32_t c) { return static_cast<size_t>(c) * n + r; };
  std::vector<Q> b(static_cast<size_t>(n) * n), y(b.size(), 0);
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = 0; r < n; ++r) b[at(r, c)] = Scale2(p.A[at(r, c)], -(int64_t{p.RowExp[r]} + p.ColExp[c]));
  // Gauss-Jordan with partial pivoting on a copy of B'.
  std::vector<Q> w = b;
  for (int32_t i = 0; i < n; ++i) y[at(i, i)] = 1;
  Q det = 1;
  for (int32_t k = 0; k < n; ++k) {
    int32_t piv = k;
    for (int32_t r = k + 1; r < n; ++r)
      if (Abs(w[at(r, k)]) > Abs(w[at(piv, k)])) piv = r;
    if (w[at(piv, k)] == 0) return ref;
    if (piv != k) {
      det = -det;
      for (int32_t c = 0; c < n; ++c) std::swap(w[at(piv, c)], w[at(k, c)]), std::swap(y[at(piv, c)], y[at(k, c)]);
    }
    const Q d = w[at(k, k)];
    det *= d;
    for (int32_t c = 0; c < n; ++c) w[at(k, c)] /= d, y[at(k, c)] /= d;
    for (int32_t r = 0; r < n; ++r)
      if (r != k && w[at(r, k)] != 0) {
        const Q f = w[at(r, k)];
        for (int32_t c = 0; c < n; ++c) w[at(r, c)] -= f * w[at(k, c)], y[at(r, c)] -= f * y[at(k, c)];
      }
  }
  // B' too near a singular one for quadruple precision to judge (its
  // condition beyond 2^60 in the 1-norm): no reference.
  Q normB = 0, normY = 0;
  for (int32_t c = 0; c < n; ++c) {
    Q sb = 0, sy = 0;
    for (int32_t r = 0; r < n; ++r) sb += Abs(b[at(r, c)]), sy += Abs(y[at(r, c)]);
    normB = std::max(normB, sb), normY = std::max(normY, sy);
  }
  if (normB * normY > static_cast<Q>(0x1p60)) return ref;
  // Newton's steps Y + Y (I - B' Y) until they settle (each squares the
  // error of the last: one step leaves elements far below their column's
  // largest as Gauss-Jordan left them, where that error squared is still
  // far above them); what the last moves tells the settled digits.
  std::vector<Q> res(b.size(), 0), step(b.size(), 0);
  for (int pass = 0; pass < 8; ++pass) {
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r) {
        Q s = r == c ? 1 : 0;
        for (int32_t k = 0; k < n; ++k) s -= b[at(r, k)] * y[at(k, c)];
        res[at(r, c)] = s;
      }
    bool settled = true;
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r) {
        Q s = 0;
        for (int32_t k = 0; k < n; ++k) s += y[at(r, k)] * res[at(k, c)];
        step[at(r, c)] = s;
        settled = settled && Abs(s) <= Abs(y[at(r, c)] + s) * static_cast<Q>(0x1p-100);
      }
    if (settled || pass == 7) break;
    for (size_t k = 0; k < y.size(); ++k) y[k] += step[k];
  }
  ref.X.resize(b.size());
  ref.Sure.resize(b.size());
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = 0; r < n; ++r) {
      const Q x = y[at(r, c)] + step[at(r, c)];
      const bool sure = Abs(step[at(r, c)]) <= Abs(x) * static_cast<Q>(0x1p-90);
      ref.Sure[at(r, c)] = sure;
      ref.AllSure = ref.AllSure && sure;
      // inv(A)(r, c) = inv(B')(r, c) 2^-(ColExp[r] + RowExp[c])
      ref.X[at(r, c)] = Scale2(x, -(int64_t{p.ColExp[r]} + p.RowExp[c]));
    }
  int64_t e = 0;
  for (int32_t i = 0; i < n; ++i) e += int64_t{p.RowExp[i]} + p.ColExp[i];
  ref.Det = Scale2(det, e);
  ref.Bound.assign(b.size(), 0);
  std::vector<Q> xa(b.size(), 0);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = 0; k < n; ++k)
      for (int32_t j = 0; j < n; ++j) xa[at(i, j)] += Abs(ref.X[at(i, k)]) * Abs(static_cast<Q>(p.A[at(k, j)]));
  for (int32_t i = 0; i < n; ++i)
    for (int32_t k = 0; k < n; ++k)
      for (int32_t j = 0; j < n; ++j) ref.Bound[at(i, j)] += xa[at(i, k)] * Abs(ref.X[at(k, j)]);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) ref.Kappa += Abs(p.A[at(i, j)] * ref.X[at(j, i)]);
  // Crout's rule on A: the largest magnitude relative to its row's largest,
  // the later row on a tie.
  std::vector<Q> a(p.A.begin(), p.A.end()), big(n, 0);
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = 0; r < n; ++r) big[r] = std::max(big[r], Abs(a[at(r, c)]));
  ref.SmallestPivot = -1;
  for (int32_t k = 0; k < n; ++k) {
    int32_t piv = k;
    Q best = -1, next = -1;
    for (int32_t r = k; r < n; ++r) {
      const Q cand = big[r] > 0 ? Abs(a[at(r, k)]) / big[r] : 0;
      if (cand >= best) {
        next = best;
        best = cand, piv = r;
      } else {
        next = std::max(next, cand);
      }
    }
    if (k > 0 && next >= 0 && best - next <= best * static_cast<Q>(0x1p-30)) ref.ClearPivots = false;
    std::swap(big[piv], big[k]);
    for (int32_t c = 0; c < n; ++c) std::swap(a[at(piv, c)], a[at(k, c)]);
    const Q u = Abs(a[at(k, k)]);
    ref.SmallestPivot = ref.SmallestPivot < 0 ? u : std::min(ref.SmallestPivot, u);
    if (u == 0) break;
    for (int32_t r = k + 1; r < n; ++r) {
      const Q l = a[at(r, k)] / a[at(k, k)];
      for (int32_t c = k + 1; c < n; ++c) a[at(r, c)] -= l * a[at(k, c)];
    }
  }
  ref.Valid = true;
  return ref;
}

// Whether A is exactly singular, decided in exact arithmetic: its rows
// scaled to integers (each by its own power of two, which keeps whether A is
// singular), their determinant modulo primes of 61 bits until one leaves a
// remainder (not singular) or their product passes Hadamard's bound on it
// (singular).
namespace exact {

using U64 = uint64_t;
using U128 = unsigned __int128;

inline U64 MulMod(U64 a, U64 b, U64 p) { return static_cast<U64>(static_cast<U128>(a) * b % p); }
inline U64 PowMod(U64 a, uint64_t e, U64 p) {
  U64 r = 1;
  for (a %= p; e; e >>= 1, a = MulMod(a, a, p))
    if (e & 1) r = MulMod(r, a, p);
  return r;
}
// Miller and Rabin with the bases that decide every number below 2^64.
inline bool Prime(U64 n) {
  if (n < 2) return false;
  for (U64 q : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37})
    if (n % q == 0) return n == q;
  U64 d = n - 1;
  int s = 0;
  for (; d % 2 == 0; d /= 2) ++s;
  for (U64 a : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37}) {
    U64 x = PowMod(a, d, n);
    if (x == 1 || x == n - 1) continue;
    bool composite = true;
    for (int i = 1; i < s && composite; ++i) composite = (x = MulMod(x, x, n)) != n - 1;
    if (composite) return false;
  }
  return true;
}
// The k-th prime below 2^61 counting down (kept between calls).
inline U64 NthPrime(size_t k) {
  static thread_local std::vector<U64> primes;
  for (U64 c = primes.empty() ? (U64{1} << 61) - 1 : primes.back() - 2; primes.size() <= k; c -= 2)
    if (Prime(c)) primes.push_back(c);
  return primes[k];
}

}  // namespace exact

inline bool ExactlySingular(const TProblem& p) {
  using namespace exact;
  const int32_t n = p.n;
  // Element (r, c) = M 2^(E - Low[r]) times 2^Low[r], M a 53-bit integer.
  std::vector<int64_t> m(p.A.size());
  std::vector<int32_t> e(p.A.size()), low(n, INT32_MAX);
  double bits = 0;  // Hadamard's bound, as a power of two
  for (int32_t r = 0; r < n; ++r) {
    int32_t high = INT32_MIN;
    for (int32_t c = 0; c < n; ++c) {
      const size_t at = static_cast<size_t>(c) * n + r;
      if (p.A[at] == 0) continue;
      int k = 0;
      m[at] = static_cast<int64_t>(std::ldexp(std::frexp(p.A[at], &k), 53));
      e[at] = k - 53;
      low[r] = std::min(low[r], e[at]);
      high = std::max(high, e[at]);
    }
    if (high == INT32_MIN) return true;  // a zero row
    bits += high - low[r] + 53 + 0.5 * std::log2(static_cast<double>(n));
  }
  std::vector<U64> w(p.A.size());
  for (size_t k = 0; 60.0 * k <= bits + 1; ++k) {  // each prime above 2^60
    const U64 q = NthPrime(k);
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r) {
        const size_t at = static_cast<size_t>(c) * n + r;
        const U64 a = p.A[at] == 0 ? 0 : MulMod(static_cast<U64>(std::abs(m[at])) % q, PowMod(2, e[at] - low[r], q), q);
        w[at] = m[at] < 0 && a != 0 ? q - a : a;
      }
    bool zero = false;  // a zero column left: the determinant is 0 modulo q
    for (int32_t j = 0; j < n && !zero; ++j) {
      int32_t piv = j;
      while (piv < n && w[static_cast<size_t>(j) * n + piv] == 0) ++piv;
      if (piv == n) {
        zero = true;
        break;
      }
      for (int32_t c = 0; c < n; ++c) std::swap(w[static_cast<size_t>(c) * n + piv], w[static_cast<size_t>(c) * n + j]);
      const U64 inv = PowMod(w[static_cast<size_t>(j) * n + j], q - 2, q);
      for (int32_t r = j + 1; r < n; ++r) {
        const U64 f = MulMod(w[static_cast<size_t>(j) * n + r], inv, q);
        if (f == 0) continue;
        for (int32_t c = j; c < n; ++c) {
          U64& x = w[static_cast<size_t>(c) * n + r];
          x = (x + q - MulMod(f, w[static_cast<size_t>(c) * n + j], q)) % q;
        }
      }
    }
    if (!zero) return false;
  }
  return true;
}

// A number as its shortest decimal text.
inline std::string Text(double x) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, x).ptr;
  return std::string(text, end);
}
inline std::string Text(Q x) { return Text(static_cast<double>(x)); }

// LAPACK's inverse (dgetrf, dgetri) into X; false where it reports a zero
// pivot or an element that is not finite.
inline bool LapackInverse(const TProblem& p, std::vector<double>& X) {
  const int n = p.n, lwork = 64 * std::max(n, 1);
  X = p.A;
  std::vector<int> piv(n);
  std::vector<double> work(lwork);
  int info = 0;
  dgetrf_(&n, &n, X.data(), &n, piv.data(), &info);
  if (info != 0) return false;
  dgetri_(&n, X.data(), &n, piv.data(), work.data(), &lwork, &info);
  return info == 0 && std::all_of(X.begin(), X.end(), [](double x) { return std::isfinite(x); });
}

// What the routines did wrong with the problem (nothing: empty).
struct TTally {
  int64_t Inverted = 0, Refused = 0, Determinants = 0, Factored = 0, Singular = 0;
  int64_t LapackInverted = 0, LapackWrong = 0;  // LAPACK's inverses, and those an element of lies beyond the bound
};

inline std::vector<std::string> Check(const TProblem& p, const TReference& ref, TTally* Tally = nullptr) {
  std::vector<std::string> faults;
  const int32_t n = p.n;
  if (!ref.Valid) {
    // An exactly singular matrix: refused, its determinant 0, no factors.
    if (!ExactlySingular(p)) return faults;
    TMatrix a(nullptr), L(nullptr), U(nullptr);
    a.Resize(n, n);
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r) a.SetVal(c + 1, r + 1, p.A[static_cast<size_t>(c) * n + r]);
    TMatrix x(nullptr);
    x.Assign(&a);
    if (x.Invert()) faults.push_back("Invert succeeds on a singular matrix");
    if (const double det = a.Determinant(); det != 0)
      faults.push_back("Determinant " + Text(det) + " of a singular matrix");
    int32_t perm = 0;
    if (a.LUdecomposition(&L, &U, perm)) faults.push_back("LUdecomposition succeeds on a singular matrix");
    if (Tally) ++Tally->Singular;
    return faults;
  }
  const auto at = [n](int32_t r, int32_t c) { return static_cast<size_t>(c) * n + r; };
  const Q eps = static_cast<Q>(DBL_EPSILON);
  const Q dblMax = static_cast<Q>(DBL_MAX);
  TMatrix a(nullptr);
  a.Resize(n, n);
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = 0; r < n; ++r) a.SetVal(c + 1, r + 1, p.A[at(r, c)]);
  bool inRange = true;
  for (const Q x : ref.X) inRange = inRange && Abs(x) <= dblMax;
  const bool belowFloor = ref.SmallestPivot < static_cast<Q>(1e-110);
  const bool aboveFloor = ref.SmallestPivot >= static_cast<Q>(1e-90);
  // The inverse.
  TMatrix x(nullptr);
  x.Assign(&a);
  const bool inverted = x.Invert();
  const auto elementwise = [&](const auto& Get, const char* Who) {
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r) {
        const Q want = ref.X[at(r, c)];
        const double got = Get(r, c);
        if (!std::isfinite(got)) return std::string(Who) + ": an element that is not finite";
        if (!ref.Sure[at(r, c)] || !std::isnormal(static_cast<double>(want))) continue;
        if (Abs(static_cast<Q>(got) - want) > 4 * n * eps * ref.Bound[at(r, c)])
          return std::string(Who) + ": X(" + std::to_string(r + 1) + ", " + std::to_string(c + 1) + ") = " +
                 Text(got) + " [want " + Text(want) + "] (" + Text((static_cast<Q>(got) - want) / want) + " off; within " +
                 Text(4 * n * eps * ref.Bound[at(r, c)] / Abs(want)) + " of itself)";
      }
    return std::string();
  };
  if (inverted) {
    if (Tally) ++Tally->Inverted;
    if (const std::string f = elementwise([&](int32_t r, int32_t c) { return x.GetVal(c + 1, r + 1); }, "Invert");
        !f.empty())
      faults.push_back(f);
  } else {
    if (Tally) ++Tally->Refused;
    if (inRange && ref.AllSure && ref.ClearPivots && aboveFloor)
      faults.push_back("Invert refuses a matrix whose pivots stay above the floor (the smallest " +
                       Text(ref.SmallestPivot) + ") and whose inverse is in range");
  }
  if (Tally) {
    std::vector<double> lapack;
    if (LapackInverse(p, lapack)) {
      ++Tally->LapackInverted;
      if (!elementwise([&](int32_t r, int32_t c) { return lapack[at(r, c)]; }, "LAPACK").empty()) ++Tally->LapackWrong;
    }
  }
  // The determinant.
  const double det = a.Determinant(), want = static_cast<double>(ref.Det);
  if (det == 0) {
    if (inverted && Abs(ref.Det) >= static_cast<Q>(DBL_MIN))
      faults.push_back("Determinant is 0 where Invert succeeds and the determinant is in range");
  } else {
    if (belowFloor && ref.ClearPivots) faults.push_back("Determinant is not 0 where a pivot lies below the floor");
    if (std::isnormal(want) && ref.AllSure) {
      if (Tally) ++Tally->Determinants;
      if (Abs(static_cast<Q>(det) - ref.Det) > 8 * n * eps * ref.Kappa * Abs(ref.Det))
        faults.push_back("Determinant " + Text(det) + " (" + Text((static_cast<Q>(det) - ref.Det) / ref.Det) +
                         " off; within " + Text(8 * n * eps * ref.Kappa) + " of itself)");
    } else if (Abs(ref.Det) > dblMax * 2 && !std::isinf(det)) {
      faults.push_back("Determinant " + Text(det) + " of a determinant beyond the double range");
    }
  }
  // The factors.
  TMatrix L(nullptr), U(nullptr);
  int32_t perm = 0;
  if (a.LUdecomposition(&L, &U, perm)) {
    if (Tally) ++Tally->Factored;
    std::vector<bool> used(n, false);
    for (int32_t r = 0; r < n; ++r) {
      std::vector<Q> lu(n, 0), size(n, 0), lost(n, 0);
      bool shape = true;
      for (int32_t c = 0; c < n; ++c) {
        const double l = L.GetVal(c + 1, r + 1), u = U.GetVal(c + 1, r + 1);
        shape = shape && std::isfinite(l) && std::isfinite(u) && (c < r || l == (c == r ? 1.0 : 0.0)) &&
                (c >= r || u == 0);
        for (int32_t k = 0; k < n; ++k) {
          const Q lk = L.GetVal(k + 1, r + 1), uk = U.GetVal(c + 1, k + 1);
          lu[c] += lk * uk;
          size[c] += Abs(lk * uk);
          // A factor below the normal range (zero included) may miss up to
          // DBL_MIN of itself.
          if (Abs(lk) < static_cast<Q>(DBL_MIN)) lost[c] += static_cast<Q>(DBL_MIN) * Abs(uk);
          if (Abs(uk) < static_cast<Q>(DBL_MIN)) lost[c] += static_cast<Q>(DBL_MIN) * Abs(lk);
        }
      }
      if (!shape) {
        faults.push_back("LUdecomposition: factors that are not finite, unit lower and upper");
        break;
      }
      int32_t match = -1;
      for (int32_t k = 0; k < n && match < 0; ++k) {
        bool same = !used[k];
        for (int32_t c = 0; c < n && same; ++c)
          same = Abs(lu[c] - p.A[at(k, c)]) <= 8 * n * eps * size[c] + lost[c];
        if (same) match = k;
      }
      if (match < 0) {
        faults.push_back("LUdecomposition: row " + std::to_string(r + 1) + " of L U is no row of A");
        break;
      }
      used[match] = true;
    }
  }
  return faults;
}

}  // namespace qel::test::inverse
