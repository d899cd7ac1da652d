// Whether a small matrix is singular, decided in exact arithmetic: each row
// times the power of two that makes its elements integers (which keeps
// whether the matrix is singular), and the determinant of those integers
// modulo primes.  A remainder other than 0 proves the matrix regular; the
// remainders 0 modulo primes whose product passes Hadamard's bound on the
// determinant prove it singular.  The first prime is 2^61 - 1, modulo which
// a power of two is a shift and a product two folds: a regular matrix costs
// one elimination of about n^3 / 3 such products.  The further primes lie
// below 2^31 (64-bit arithmetic), found as they are needed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "qel/numerics/detail/Matrix.h"

namespace qel::detail {

namespace {

using U64 = uint64_t;
using U128 = unsigned __int128;

// Element (r, c) is M 2^(Shift + Low[r]), M a signed integer of at most
// 53 bits and Shift >= 0.
struct TInteger {
  int64_t M = 0;
  int32_t Shift = 0;
};

constexpr U64 Mersenne = (U64{1} << 61) - 1;

U64 FoldMersenne(U128 x) {
  U64 r = static_cast<U64>(x & Mersenne) + static_cast<U64>(x >> 61);
  r = (r & Mersenne) + (r >> 61);
  return r >= Mersenne ? r - Mersenne : r;
}

// Modular arithmetic modulo the Mersenne prime or a prime below 2^31.
struct TMersenne {
  U64 P = Mersenne;
  U64 Mul(U64 a, U64 b) const { return FoldMersenne(static_cast<U128>(a) * b); }
  U64 Element(const TInteger& x) const {
    const U64 m = static_cast<U64>(x.M < 0 ? -x.M : x.M);  // below 2^53 < P
    const U64 v = FoldMersenne(static_cast<U128>(m) << (x.Shift % 61));  // 2^61 = 1 modulo P
    return x.M < 0 && v != 0 ? P - v : v;
  }
};
struct TSmallPrime {
  U64 P;
  U64 Mul(U64 a, U64 b) const { return a * b % P; }
  U64 Element(const TInteger& x) const {
    U64 v = static_cast<U64>(x.M < 0 ? -x.M : x.M) % P, two = 2;
    for (int32_t e = x.Shift; e > 0; e >>= 1, two = two * two % P)
      if (e & 1) v = v * two % P;
    return x.M < 0 && v != 0 ? P - v : v;
  }
};

template <class Field>
U64 Power(const Field& f, U64 a, U64 e) {
  U64 r = 1;
  for (; e > 0; e >>= 1, a = f.Mul(a, a))
    if (e & 1) r = f.Mul(r, a);
  return r;
}

// Whether the determinant of the integers x (n x n, column-major) is 0
// modulo f's prime.  Work holds n^2 values.
template <class Field>
bool ZeroModulo(const Field& f, const std::vector<TInteger>& x, int32_t n, std::vector<U64>& Work) {
  const U64 p = f.P;
  const auto at = [n](int32_t r, int32_t c) { return static_cast<size_t>(c) * n + r; };
  for (size_t k = 0; k < x.size(); ++k) Work[k] = x[k].M == 0 ? 0 : f.Element(x[k]);
  for (int32_t j = 0; j < n; ++j) {
    int32_t q = j;
    while (q < n && Work[at(q, j)] == 0) ++q;
    if (q == n) return true;
    if (q != j)
      for (int32_t c = j; c < n; ++c) std::swap(Work[at(q, c)], Work[at(j, c)]);
    const U64 inverse = Power(f, Work[at(j, j)], p - 2);
    for (int32_t r = j + 1; r < n; ++r) {
      if (Work[at(r, j)] == 0) continue;
      const U64 m = f.Mul(Work[at(r, j)], inverse);
      for (int32_t c = j + 1; c < n; ++c)
        if (const U64 t = Work[at(j, c)]; t != 0) {
          const U64 d = f.Mul(m, t);
          U64& y = Work[at(r, c)];
          y = y >= d ? y - d : y + p - d;
        }
    }
  }
  return false;
}

// Miller and Rabin with the bases 2, 7 and 61, which decide every number
// below 2^32.
bool IsPrime(U64 n) {
  for (const U64 q : {2, 3, 5, 7, 11, 13, 61})
    if (n % q == 0) return n == q;
  const TSmallPrime f{n};
  U64 d = n - 1;
  int s = 0;
  for (; d % 2 == 0; d /= 2) ++s;
  for (const U64 base : {2, 7, 61}) {
    U64 y = Power(f, base, d);
    if (y == 1 || y == n - 1) continue;
    bool composite = true;
    for (int i = 1; i < s && composite; ++i) composite = (y = f.Mul(y, y)) != n - 1;
    if (composite) return false;
  }
  return true;
}

// The largest prime below Above.
U64 PrimeBelow(U64 Above) {
  U64 c = Above - 1;
  if (c % 2 == 0) --c;
  while (!IsPrime(c)) c -= 2;
  return c;
}

}  // namespace

bool ExactlySingular(const double* a, int64_t lda, int32_t n) {
  if (n <= 0) return false;
  std::vector<TInteger> x(static_cast<size_t>(n) * n);
  std::vector<int32_t> exps(x.size());
  double bits = 1;  // a bound on log2 |det| of the integers (Hadamard's)
  for (int32_t r = 0; r < n; ++r) {
    int32_t low = INT32_MAX, high = INT32_MIN;
    for (int32_t c = 0; c < n; ++c) {
      const double v = a[c * lda + r];
      if (v == 0) continue;
      if (!std::isfinite(v)) return false;
      int e = 0;
      const double m = std::frexp(v, &e);  // v = m 2^e, 0.5 <= |m| < 1
      TInteger& t = x[static_cast<size_t>(c) * n + r];
      t.M = static_cast<int64_t>(std::ldexp(m, 53));
      exps[static_cast<size_t>(c) * n + r] = e - 53;
      low = std::min(low, e - 53);
      high = std::max(high, e - 53);
    }
    if (low == INT32_MAX) return true;  // a zero row
    for (int32_t c = 0; c < n; ++c) x[static_cast<size_t>(c) * n + r].Shift = exps[static_cast<size_t>(c) * n + r] - low;
    bits += (high - low) + 53 + 0.5 * std::log2(static_cast<double>(n));
  }
  std::vector<U64> work(x.size());
  if (!ZeroModulo(TMersenne{}, x, n, work)) return false;
  double covered = 61;  // the product of the primes so far, as a power of two
  for (U64 p = U64{1} << 31; covered < bits;) {
    p = PrimeBelow(p);
    if (!ZeroModulo(TSmallPrime{p}, x, n, work)) return false;
    covered += std::log2(static_cast<double>(p));
  }
  return true;
}

}  // namespace qel::detail
