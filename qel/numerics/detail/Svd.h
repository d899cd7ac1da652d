// The steps of the Golub-Reinsch singular value decomposition behind
// SvdGolubReinsch (internal to qelnum; tests reach the steps here).
#pragma once

#include <cstdint>
#include <vector>

#include "qel/numerics/detail/Matrix.h"

namespace qel::detail {

class TRotatedStrips;

// The decomposition of the m x n column-major array a (leading dimension
// lda >= max(m, 1)) into U diag(w) V^T, in four steps that run in this order:
// Bidiagonalise, AccumulateRight, AccumulateLeft, Diagonalise.  Each step
// makes n progress units, each followed by the abort test; a step that sees
// the abort returns false (Diagonalise: Aborted) and leaves intermediate
// values.  v (n x n, leading dimension ldv) may be null when V is not
// wanted.
class TGolubReinsch {
 public:
  TGolubReinsch(int32_t m, int32_t n, double* a, int64_t lda, double* w, double* v, int64_t ldv);

  // Householder reflections from the left and the right reduce a to upper
  // bidiagonal form: w[0..n-1] its diagonal, Superdiagonal(2..n) the element
  // above each diagonal element (Superdiagonal(1) is 0).  a keeps the
  // reflections' vectors for the next two steps (a column's below the
  // diagonal, a row's right of the superdiagonal).  Beyond the own loops
  // the steps go in panels (ReducePanel), the last ones one by one.
  bool Bidiagonalise();
  // v := the product of the right-hand reflections (when WantV).
  bool AccumulateRight(bool WantV);
  // a := U, the product of the left-hand reflections (when WantU).  Beyond
  // the own loops both take the reflections in blocks (compact WY form).
  bool AccumulateLeft(bool WantU);
  // Implicit QR sweeps on the bidiagonal form, each singular value from the
  // last up, until every superdiagonal element is negligible against the
  // largest |w_i| + |e_i| of step 1; the rotations go to U and V (as wanted)
  // and negative values change sign with their column of V.  A value not
  // settled after MaxIterations sweeps makes the result NotConverged, and
  // the next value is taken up.
  TSvdStatus Diagonalise(bool WantU, bool WantV, int32_t MaxIterations);

  // Element i (1-based) of the superdiagonal left by the last step.
  double Superdiagonal(int32_t i) const { return FRv1[i]; }

 private:
  // Elements (r, c) of a and v, 1-based as the classic formulation counts.
  double& A(int32_t r, int32_t c) { return FA[(int64_t{c} - 1) * FLda + (r - 1)]; }
  double& V(int32_t r, int32_t c) { return FV[(int64_t{c} - 1) * FLdv + (r - 1)]; }
  // Column i's reflection from the left (on rows i..m) and row i's from the
  // right (on columns i+1..n); each returns its diagonal element.
  double ReflectColumn(int32_t i);
  double ReflectRow(int32_t i);
  // H B and B H for the reflection I - tau v v^T and the rows x cols B
  // (leading dimension lda); t: work of cols (rows) elements.
  void ReflectFromLeft(int32_t rows, int32_t cols, const double* v, double tau, double* B, double* t);
  void ReflectFromRight(int32_t rows, int32_t cols, const double* v, double tau, double* B, double* t);
  // Bidiagonalise's steps p..p+nb-1 as one panel (Work: (m + n + 1) 2 nb
  // elements).
  bool ReducePanel(int32_t p, int32_t nb, double* Work);
  // The first row l <= k of the block that ends at row k: rv1[l] (or
  // w[l - 1], when Cancel is set) is negligible.
  int32_t FindSplit(int32_t k, bool& Cancel) const;
  // w[l - 1] is negligible: rotations from the left clear rv1[l..k].
  void CancelSuperdiagonal(int32_t l, int32_t k, TRotatedStrips& LogU);
  // One implicit QR sweep over the rows l..k with the shift of the trailing
  // 2 x 2 block.
  void QrSweep(int32_t l, int32_t k, TRotatedStrips& LogU, TRotatedStrips& LogV);

  int32_t FM, FN;
  double* FA;
  int64_t FLda;
  double* FW;  // 1-based: FW[1..n]
  double* FV;
  int64_t FLdv;
  bool FOwn;                         // on the library's own loops (detail/Blas.h)
  std::vector<double> FRv1;          // 1-based superdiagonal
  std::vector<double> FTauQ, FTauP;  // 1-based: the factors of column i's and row i's reflections
  std::vector<double> FT, FRow;
  double FANorm = 0;
};

}  // namespace qel::detail
