// Inversion of a plain square array with the matrix unit's factorisation, for
// callers that hold their numbers outside a TMatrix.
#include <cmath>
#include <vector>

#include "qel/numerics/detail/Matrix.h"

namespace qel::detail {

namespace {

bool AllFinite(const double* a, int64_t count) {
  for (int64_t i = 0; i < count; ++i)
    if (!std::isfinite(a[i])) return false;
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
