// Sweep cases of TMatrix (Sweep.h).
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/tests/entry/Sweep.h"

using namespace qel;

namespace {

// A small well-conditioned symmetric positive definite matrix.
void Spd(TMatrix& a, int32_t n) {
  a.Resize(n, n);
  // For n = 5 the diagonal is 6, while the other elements of a row add up to at most 0.95 (1/3 +
  // 1/4 + 1/5 + 1/6). The symmetric matrix is thus diagonally dominant, so its inverse and its
  // Cholesky factor both exist.
  for (int32_t c = 1; c <= n; ++c)
    for (int32_t r = 1; r <= n; ++r) a.SetVal(c, r, c == r ? n + 1.0 : 1.0 / (c + r));
}

}  // namespace

QEL_SWEEP("qel::TMatrix::Invert") {
  TMatrix a(nullptr);
  Spd(a, 5);
  bool ok = false;
  Run.Call([&] { ok = a.Invert(); });
  Run.Output(ok);
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::CholeskyDecomp") {
  TMatrix a(nullptr), l(nullptr);
  Spd(a, 5);
  bool ok = false;
  Run.Call([&] { ok = a.CholeskyDecomp(&l); });
  Run.Output(ok);
  Run.Output(l);
}

QEL_SWEEP("qel::TMatrix::Transpose") {
  TMatrix a(nullptr);
  // Not square, so a transposed matrix differs in its size as well, 4 by 3.
  a.Resize(3, 4);
  for (int32_t c = 1; c <= 3; ++c)
    for (int32_t r = 1; r <= 4; ++r) a.SetVal(c, r, c * 10 + r);
  bool ok = false;
  Run.Call([&] { ok = a.Transpose(); });
  Run.Output(ok);
  Run.Output(a);
}
