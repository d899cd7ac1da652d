// Inversion of a plain square array with the matrix unit's factorisation, for
// callers that hold their numbers outside a TMatrix.
#include <algorithm>
#include <cmath>
#include <vector>

#include "qel/numerics/detail/Matrix.h"

namespace qel::detail {

namespace {

// x * 0 is 0 for every finite x and NaN otherwise; four sums in blocks keep
// it one fast pass.
bool AllFinite(const double* a, int64_t count) {
  constexpr int64_t Block = 4096;
  for (int64_t b = 0; b < count; b += Block) {
    const int64_t e = std::min(count, b + Block);
    double s[4] = {0, 0, 0, 0};
    int64_t i = b;
    for (; i + 4 <= e; i += 4)
      for (int k = 0; k < 4; ++k) s[k] += a[i + k] * 0.0;
    for (; i < e; ++i) s[0] += a[i] * 0.0;
    const double sum = (s[0] + s[1]) + (s[2] + s[3]);
    if (sum != sum) return false;
  }
  return true;
}

}  // namespace

TInvertStatus InvertSquare(double* a, int32_t n) {
  const int64_t count = int64_t{n} * n;
  if (!AllFinite(a, count)) return TInvertStatus::NotFinite;
  std::vector<int32_t> piv(n);
  int32_t perm = 1;
  switch (CroutLU(a, n, n, piv.data(), perm, true)) {
    case TLUStatus::Ok: break;
    case TLUStatus::Aborted: return TInvertStatus::Aborted;
    default: return TInvertStatus::Singular;
  }
  if (!InverseFromLU(a, n, n, piv.data(), true)) return TInvertStatus::Aborted;
  return AllFinite(a, count) ? TInvertStatus::Ok : TInvertStatus::NotFinite;
}

}  // namespace qel::detail
