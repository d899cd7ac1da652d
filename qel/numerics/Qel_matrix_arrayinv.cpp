// Inversion of a plain square array with the matrix unit's factorisation, for
// callers that hold their numbers outside a TMatrix.
#include <vector>

#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Matrix.h"

namespace qel::detail {

// x * 0 is 0 for every finite x and NaN otherwise; four sums keep it fast.
bool AllFinite(const double* a, int64_t lda, int32_t rows, int32_t cols) {
  for (int32_t c = 0; c < cols; ++c) {
    const double* x = a + c * lda;
    double s[4] = {0, 0, 0, 0};
    int32_t r = 0;
    for (; r + 4 <= rows; r += 4)
      for (int k = 0; k < 4; ++k) s[k] += x[r + k] * 0.0;
    for (; r < rows; ++r) s[0] += x[r] * 0.0;
    const double sum = (s[0] + s[1]) + (s[2] + s[3]);
    if (sum != sum) return false;
  }
  return true;
}

TInvertStatus InvertSquare(double* a, int32_t n, double* Out, int64_t LdOut) {
  const TCallWatch watch;
  std::vector<int32_t> work(3 * static_cast<size_t>(n));  // the exchanges, then the rows' and columns' exponents
  int32_t *piv = work.data(), *exponents = piv + n, *colExponents = exponents + n;
  int32_t perm = 1;
  switch (CroutLU(a, n, n, piv, perm, true, TPivotFloor::Unscaled, exponents, colExponents)) {
    case TLUStatus::Ok: break;
    case TLUStatus::Aborted: return TInvertStatus::Aborted;
    case TLUStatus::NotFinite: return TInvertStatus::NotFinite;
    default: return TInvertStatus::Singular;
  }
  return InverseFromLU(a, n, n, piv, true, Out, LdOut, exponents, colExponents);
}

}  // namespace qel::detail
