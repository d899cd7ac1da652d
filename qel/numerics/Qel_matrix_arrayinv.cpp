// Inversion of a plain square array with the matrix unit's factorisation, for
// callers that hold their numbers outside a TMatrix.
#include <algorithm>
#include <vector>

#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/Threads.h"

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

TInvertStatus InvertSquare(const double* Source, int64_t LdSource, double* Work, int32_t n, double* Out,
                           int64_t LdOut) {
  const TCallWatch watch;
  // The helpers stay awake from the factorisation into the inverse's solves.
  const TKeepHelpersAwake awake;
  std::vector<int32_t> work(3 * static_cast<size_t>(n));  // the exchanges, then the rows' and columns' exponents
  int32_t *piv = work.data(), *exponents = piv + n, *colExponents = exponents + n;
  int32_t perm = 1;
  TLUReport report;
  const TLUStatus factored =
      CroutLU(Work, n, n, piv, perm, true, TScaling::WhenFar, exponents, colExponents, &report);
  switch (factored) {
    case TLUStatus::Ok:
    case TLUStatus::Overflow: break;
    case TLUStatus::Aborted: return TInvertStatus::Aborted;
    case TLUStatus::NotFinite: return TInvertStatus::NotFinite;
    case TLUStatus::TinyPivot:
    case TLUStatus::Unresolved:
      // The double factors of a small matrix may have lost a pivot to the
      // rounding of far larger products, or be left with one that is that
      // rounding alone: the floor judges the long double ones then.
      if (n <= WideOrder && WidePivotsAboveFloor(Source, LdSource, n)) break;
      return TInvertStatus::Singular;
    default: return TInvertStatus::Singular;
  }
  // Rounding may leave a pivot of a singular matrix in place of 0 where no
  // test on the numbers can tell it from a small one.
  if (n <= WideOrder && ExactlySingular(Source, LdSource, n)) return TInvertStatus::Singular;
  // The factors' inverse where their pivots are nearly partial pivoting's;
  // where a pivot lies far below the largest candidate of its column, and
  // for the smallest matrices, that inverse refined against the matrix;
  // where the scaling lost an element, and for small matrices far from the
  // ordinary or whose inverse holds elements near the bottom of the range,
  // the wide path's (which then reports the inverse's units, unless they
  // were reported already).
  bool reported = false;
  if (factored == TLUStatus::Ok && report.Lossless && !(report.Far && n <= WideOrder)) {
    const double smallest = n <= WideOrder ? TinyInverseElement : 0;
    const TInvertStatus status =
        n > RefineOrder && MultipliersBelow(Work, n, n, exponents, MultiplierLog2, report)
            ? InverseFromLU(Work, n, n, piv, true, Out, LdOut, exponents, colExponents, smallest)
            : RefinedInverse(Source, LdSource, Work, n, piv, exponents, colExponents, Out, LdOut, smallest);
    if (status != TInvertStatus::Lossy) return status;
    reported = true;
  }
  return WideInverse(Source, LdSource, n, piv, !reported, Out, LdOut);
}

TInvertStatus InvertSquare(double* a, int32_t n, double* Out, int64_t LdOut) {
  TScratch source(static_cast<size_t>(std::max(n, 1)) * std::max(n, 1));
  std::copy_n(a, static_cast<size_t>(n) * n, source.data());
  if (!Out) {
    Out = a;
    LdOut = n;
  }
  return InvertSquare(source.data(), n, a, n, Out, LdOut);
}

}  // namespace qel::detail
