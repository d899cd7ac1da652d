// Sweep cases of TMatrix (Sweep.h).
#include <span>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/tests/entry/Sweep.h"

using namespace qel;

namespace {

// A small well-conditioned symmetric positive definite matrix.
void Spd(TMatrix& a, int32_t n) {
  a.Resize(n, n);
  for (int32_t c = 1; c <= n; ++c)
    for (int32_t r = 1; r <= n; ++r) a.SetVal(c, r, c == r ? n + 1.0 : 1.0 / (c + r));
}

// Cols x Rows elements from a fixed formula (no shared random state).
void Fill(TMatrix& a, int32_t Cols, int32_t Rows) {
  a.Resize(Cols, Rows);
  for (int32_t c = 1; c <= Cols; ++c)
    for (int32_t r = 1; r <= Rows; ++r) a.SetVal(c, r, (c * 7 + r * 3) % 11 - 5 + 0.25 * c);
}

// Rows and columns far apart in size: the equilibrated and the wide paths.
void Far(TMatrix& a) {
  a.Resize(3, 3);
  const double rows[3][3] = {{0x1p900, 3, -0x1p-300}, {2, 0x1p-800, 5}, {-0x1p600, 7, 0x1p-100}};
  for (int32_t c = 1; c <= 3; ++c)
    for (int32_t r = 1; r <= 3; ++r) a.SetVal(c, r, rows[r - 1][c - 1]);
}

}  // namespace

QEL_SWEEP("qel::TMatrix::SMult") {
  TMatrix a(nullptr);
  Fill(a, 3, 2);
  Run.Call([&] { a.SMult(-1.5); });
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::SAdd") {
  TMatrix a(nullptr);
  Fill(a, 3, 2);
  Run.Call([&] { a.SAdd(0.75); });
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::Add") {
  TMatrix a(nullptr), b(nullptr);
  Fill(a, 3, 2);
  Fill(b, 3, 2);
  bool ok = false;
  Run.Call([&] { ok = a.Add(&b); });
  Run.Output(ok);
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::Subtract") {
  TMatrix a(nullptr), b(nullptr);
  Fill(a, 3, 2);
  Spd(b, 3);
  b.Resize(3, 2);
  bool ok = false;
  Run.Call([&] { ok = a.Subtract(&b); });
  Run.Output(ok);
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::EMult") {
  TMatrix a(nullptr), b(nullptr), c(nullptr);
  Fill(a, 3, 2);
  Fill(b, 3, 2);
  bool ok = false;
  Run.Call([&] { ok = a.EMult(&b, &c); });
  Run.Output(ok);
  Run.Output(c);
}

QEL_SWEEP("qel::TMatrix::Multiply") {
  TMatrix a(nullptr), b(nullptr), c(nullptr);
  Fill(a, 4, 3);
  Fill(b, 2, 4);
  bool ok = false;
  Run.Call([&] { ok = a.Multiply(&b, &c); });
  Run.Output(ok);
  Run.Output(c);
}

QEL_SWEEP("qel::TMatrix::MultiplyTransposed") {
  TMatrix a(nullptr), b(nullptr);
  Fill(a, 4, 3);
  Fill(b, 4, 2);
  bool ok = false;
  // Into an operand: the product goes through a scratch copy.
  Run.Call([&] { ok = a.MultiplyTransposed(&b, &b); });
  Run.Output(ok);
  Run.Output(b);
}

QEL_SWEEP("qel::TMatrix::TransposeAndMultiply") {
  TMatrix a(nullptr), b(nullptr), c(nullptr);
  Fill(a, 3, 4);
  Fill(b, 2, 4);
  bool ok = false;
  Run.Call([&] { ok = a.TransposeAndMultiply(&b, &c); });
  Run.Output(ok);
  Run.Output(c);
}

QEL_SWEEP("qel::TMatrix::Invert") {
  TMatrix a(nullptr);
  Spd(a, 5);
  bool ok = false;
  Run.Call([&] { ok = a.Invert(); });
  Run.Output(ok);
  Run.Output(a);
}

// Beyond the order up to which every inverse is refined: the factors' own.
QEL_SWEEP("qel::TMatrix::Invert") {
  TMatrix a(nullptr);
  Spd(a, 20);
  bool ok = false;
  Run.Call([&] { ok = a.Invert(); });
  Run.Output(ok);
  Run.Output(a);
}

// The wide path.
QEL_SWEEP("qel::TMatrix::Invert") {
  TMatrix a(nullptr);
  Far(a);
  bool ok = false;
  Run.Call([&] { ok = a.Invert(); });
  Run.Output(ok);
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::LUdecomposition") {
  TMatrix a(nullptr), l(nullptr), u(nullptr);
  Fill(a, 4, 4);
  int32_t perm = 0;
  bool ok = false;
  Run.Call([&] { ok = a.LUdecomposition(&l, &u, perm); });
  Run.Output(ok);
  Run.Output(perm);
  Run.Output(l);
  Run.Output(u);
}

// An element the scaling loses: the wide path's factors.
QEL_SWEEP("qel::TMatrix::LUdecomposition") {
  TMatrix a(nullptr), l(nullptr), u(nullptr);
  a.Resize(2, 2);
  a.SetVal(1, 2, 0x1p1020);
  a.SetVal(2, 1, -0x1.3ep-316);
  a.SetVal(2, 2, -0x1.3ep-316);
  int32_t perm = 0;
  bool ok = false;
  Run.Call([&] { ok = a.LUdecomposition(&l, &u, perm); });
  Run.Output(ok);
  Run.Output(perm);
  Run.Output(l);
  Run.Output(u);
}

QEL_SWEEP("qel::TMatrix::Determinant") {
  TMatrix a(nullptr);
  Fill(a, 4, 4);
  double det = 0;
  Run.Call([&] { det = a.Determinant(); });
  Run.Output(det);
}

// The wide path.
QEL_SWEEP("qel::TMatrix::Determinant") {
  TMatrix a(nullptr);
  Far(a);
  double det = 0;
  Run.Call([&] { det = a.Determinant(); });
  Run.Output(det);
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
  a.Resize(3, 4);
  for (int32_t c = 1; c <= 3; ++c)
    for (int32_t r = 1; r <= 4; ++r) a.SetVal(c, r, c * 10 + r);
  bool ok = false;
  Run.Call([&] { ok = a.Transpose(); });
  Run.Output(ok);
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::CalcHatMatrix") {
  TMatrix x(nullptr), h(nullptr);
  Fill(x, 2, 4);
  bool ok = false;
  Run.Call([&] { ok = x.CalcHatMatrix(&h); });
  Run.Output(ok);
  Run.Output(h);
}

QEL_SWEEP("qel::TMatrix::Balance") {
  TMatrix a(nullptr);
  Fill(a, 3, 3);
  a.SetVal(3, 1, 1e6);
  bool ok = false;
  Run.Call([&] { ok = a.Balance(); });
  Run.Output(ok);
  Run.Output(a);
}

QEL_SWEEP("qel::TMatrix::Norm") {
  TMatrix a(nullptr);
  Fill(a, 3, 4);
  double norm = 0;
  Run.Call([&] { norm = a.Norm(ntSpectral); });
  Run.Output(norm);
}

QEL_SWEEP("qel::TMatrix::Norm") {
  TMatrix a(nullptr);
  Fill(a, 3, 4);
  double norm = 0;
  Run.Call([&] { norm = a.Norm(ntRowwise); });
  Run.Output(norm);
}

QEL_SWEEP("qel::SVDecompose") {
  TMatrix a(nullptr), v(nullptr);
  Fill(a, 3, 4);
  v.Resize(3, 3);
  std::vector<double> w(3);
  bool ok = false;
  Run.Call([&] { ok = SVDecompose(&a, &v, std::span<double>(w)); });
  Run.Output(ok);
  Run.Output(a);
  Run.Output(v);
  Run.Output(w);
}
