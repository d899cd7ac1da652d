// TMatrix: scalar and element-wise arithmetic, products, transposition,
// inversion, LU and Cholesky decompositions, determinant, hat matrix,
// balancing and norms.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Matrix.h"

namespace qel {

// ---- arithmetic ------------------------------------------------------------------------

void TMatrix::SMult(double Scalar) {
  for (int32_t c = 1; c <= FNCol; ++c)
    for (double *x = Col(c), *e = x + FNRow; x != e; ++x) *x *= Scalar;
  Changed();
}

void TMatrix::SAdd(double Scalar) {
  for (int32_t c = 1; c <= FNCol; ++c)
    for (double *x = Col(c), *e = x + FNRow; x != e; ++x) *x += Scalar;
  Changed();
}

bool TMatrix::Add(const TMatrix* MatB) {
  if (!MatB || MatB->FNCol != FNCol || MatB->FNRow != FNRow) return false;
  for (int32_t c = 1; c <= FNCol; ++c) {
    double* x = Col(c);
    const double* y = MatB->Col(c);
    for (int32_t r = 0; r < FNRow; ++r) x[r] += y[r];
  }
  Changed();
  return true;
}

bool TMatrix::Subtract(const TMatrix* MatB) {
  if (!MatB || MatB->FNCol != FNCol || MatB->FNRow != FNRow) return false;
  for (int32_t c = 1; c <= FNCol; ++c) {
    double* x = Col(c);
    const double* y = MatB->Col(c);
    for (int32_t r = 0; r < FNRow; ++r) x[r] -= y[r];
  }
  Changed();
  return true;
}

bool TMatrix::EMult(const TMatrix* MatB, TMatrix* MatRes) {
  if (!MatB || !MatRes || MatB->FNCol != FNCol || MatB->FNRow != FNRow) return false;
  std::vector<double> product = Scratch(int64_t{FNCol} * FNRow);
  for (int32_t c = 1; c <= FNCol; ++c) {
    const double *x = Col(c), *y = MatB->Col(c);
    double* z = product.data() + static_cast<size_t>(c - 1) * FNRow;
    for (int32_t r = 0; r < FNRow; ++r) z[r] = x[r] * y[r];
  }
  MatRes->StoreResult(product.data(), FNRow, FNCol, FNRow);
  Changed();
  return true;
}

// ---- products --------------------------------------------------------------------------

bool TMatrix::MultiplyImpl(const TMatrix* MatB, TMatrix* MatRes, bool TransA, bool TransB) {
  const detail::TLibraryCall call;
  if (!MatB || !MatRes) return false;
  const int32_t m = TransA ? FNCol : FNRow, k = TransA ? FNRow : FNCol;
  const int32_t kb = TransB ? MatB->FNCol : MatB->FNRow, n = TransB ? MatB->FNRow : MatB->FNCol;
  if (k != kb) return false;
  // Straight into the result's storage unless it is an operand or someone
  // watches its elements arrive.
  const bool direct = MatRes != this && MatRes != MatB && !MatRes->OnChange;
  std::vector<double> temp;
  double* c;
  int64_t ldc;
  if (direct) {
    MatRes->ResizeForResult(n, m);
    c = MatRes->FData.get();
    ldc = MatRes->FAllocRows;
  } else {
    temp = Scratch(int64_t{m} * n);
    c = temp.data();
    ldc = std::max(m, 1);
  }
  if (m > 0 && n > 0) {
    if (k == 0) {
      for (int32_t j = 0; j < n; ++j) std::fill(c + j * ldc, c + j * ldc + m, 0.0);
    } else {
      try {
        detail::blas::Gemm(TransA, TransB, m, n, k, 1.0, FData.get(), FAllocRows, MatB->FData.get(),
                           MatB->FAllocRows, 0.0, c, ldc);
      } catch (const std::bad_alloc&) {
        RaiseNoMemory();
      }
    }
  }
  if (!direct) MatRes->StoreResult(c, ldc, n, m);
  Changed();
  return true;
}

bool TMatrix::Multiply(const TMatrix* MatB, TMatrix* MatRes) { return MultiplyImpl(MatB, MatRes, false, false); }
bool TMatrix::MultiplyTransposed(const TMatrix* MatB, TMatrix* MatRes) {
  return MultiplyImpl(MatB, MatRes, false, true);
}
bool TMatrix::TransposeAndMultiply(const TMatrix* MatB, TMatrix* MatRes) {
  return MultiplyImpl(MatB, MatRes, true, false);
}

// ---- transposition -----------------------------------------------------------------------

bool TMatrix::Transpose() {
  return detail::Entry([this] { RaiseNoMemory(); }, [&] {
    TStorage data = Allocate(FNRow, FNCol, false);
    constexpr int32_t Tile = 32;
    for (int32_t c0 = 0; c0 < FNCol; c0 += Tile)
      for (int32_t r0 = 0; r0 < FNRow; r0 += Tile) {
        const int32_t c1 = std::min(c0 + Tile, FNCol), r1 = std::min(r0 + Tile, FNRow);
        for (int32_t c = c0; c < c1; ++c) {
          const double* x = Col(c + 1);
          for (int32_t r = r0; r < r1; ++r) data[static_cast<int64_t>(r) * FNCol + c] = x[r];
        }
      }
    Adopt(std::move(data), FNRow, FNCol, FNRow, FNCol);
    Changed();
    return true;
  });
}

// ---- inversion and LU ------------------------------------------------------------------

bool TMatrix::Invert() {
  const detail::TCallWatch watch;
  const int32_t n = FNCol;
  if (n != FNRow || n == 0) return false;
  // The work happens on a copy, so the matrix keeps its values whenever the
  // inversion fails; the inverse goes straight into the matrix's storage.
  bool ok = false;
  try {
    detail::TScratch work(static_cast<size_t>(n) * n);
    // A copied element costs about what 16 flops of a product do.
    const double copy = 16.0 * n * n;
    const int32_t parts = detail::Pieces(n, copy, 32);
    detail::RunTiles(parts, copy, [&](int32_t t) {
      for (int64_t c = detail::PieceEdge(n, parts, t), e = detail::PieceEdge(n, parts, t + 1); c < e; ++c)
        std::memcpy(work.data() + c * n, Col(static_cast<int32_t>(c) + 1), sizeof(double) * n);
    });
    ok = detail::InvertSquare(work.data(), n, Col(1), FAllocRows) == detail::TInvertStatus::Ok;
  } catch (const std::bad_alloc&) {
    RaiseNoMemory();
  }
  Changed();
  return ok;
}

bool TMatrix::LUdecomposition(TMatrix* MatL, TMatrix* MatU, int32_t& NumPerm) {
  const detail::TLibraryCall call;
  NumPerm = 1;
  const int32_t n = FNCol;
  if (n != FNRow || !MatL || !MatU || MatL == MatU) return false;
  // Factorise a copy; the results are stored only at the end, so either
  // result may be this matrix.
  std::vector<double> u = Scratch(int64_t{n} * n);
  for (int32_t c = 1; c <= n; ++c) std::memcpy(u.data() + static_cast<size_t>(c - 1) * n, Col(c), sizeof(double) * n);
  std::vector<double> l = Scratch(int64_t{n} * n);
  std::vector<int32_t> piv(n), e(n), g(n);
  detail::TLUStatus status = detail::TLUStatus::ZeroRow;
  try {
    status = detail::CroutLU(u.data(), n, n, piv.data(), NumPerm, false, detail::TPivotFloor::Unscaled, e.data(),
                             g.data());
  } catch (const std::bad_alloc&) {
    RaiseNoMemory();
  }
  bool ok = status == detail::TLUStatus::Ok;
  // The factors of the scaled P R A C back to P A's (e and g are 0 where
  // nothing was scaled): U(i, j) times 2^-(e[i] + g[j]), L(i, k) times
  // 2^(e[k] - e[i]), each rounded once; one beyond the double range is no
  // result.  Nor is a multiplier that falls below the normal range where
  // the digits it loses show in its row of L U: L(i, k) loses at most d,
  // so row i of L U at most d max |U(k, :)|, against LAPACK's ratio for
  // the row (whose largest magnitude is at least 2^-e[i]).
  struct TLost {
    int32_t r, k;
    long double d;
  };
  std::vector<TLost> lost;
  for (int32_t c = 0; c < n; ++c) {
    double* x = u.data() + static_cast<size_t>(c) * n;
    for (int32_t r = 0; r <= c; ++r) x[r] = detail::TimesPowerOfTwo(x[r], -e[r] - g[c]);
    for (int32_t r = c + 1; r < n; ++r) {
      const double y = detail::TimesPowerOfTwo(x[r], e[c] - e[r]);
      if (ok && detail::TimesPowerOfTwo(y, e[r] - e[c]) != x[r])
        lost.push_back({r, c, std::fabs(std::ldexp(static_cast<long double>(x[r]), e[c] - e[r]) - y)});
      x[r] = y;
    }
    ok = ok && detail::AllFinite(x, n, n, 1);
  }
  if (ok && !lost.empty()) {
    std::vector<long double> big(n, 0.0L), err(n, 0.0L);  // U's rows' largest magnitudes, the rows' losses
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r <= c; ++r)
        big[r] = std::max(big[r], static_cast<long double>(std::fabs(u[static_cast<size_t>(c) * n + r])));
    for (const TLost& t : lost) err[t.r] += t.d * big[t.k];
    for (int32_t r = 0; r < n && ok; ++r)
      ok = err[r] <= 30.0L * n * std::numeric_limits<double>::epsilon() * std::ldexp(1.0L, -e[r]);
  }
  if (ok) {
    for (int32_t c = 0; c < n; ++c) {
      l[static_cast<size_t>(c) * n + c] = 1.0;
      for (int32_t r = c + 1; r < n; ++r) {
        l[static_cast<size_t>(c) * n + r] = u[static_cast<size_t>(c) * n + r];
        u[static_cast<size_t>(c) * n + r] = 0.0;
      }
    }
  }
  MatL->StoreResult(l.data(), n, n, n);
  MatU->StoreResult(u.data(), n, n, n);
  return ok;
}

double TMatrix::Determinant() {
  // U's diagonal alone: the factors are made in the thread's kept scratch
  // (as LUdecomposition makes them), not stored as two fresh matrices.  The
  // rows and columns are scaled by powers of two first and the product
  // keeps its exponent apart, so that only a determinant beyond the range of
  // doubles overflows or underflows.
  const detail::TLibraryCall call;
  const int32_t n = FNCol;
  if (n != FNRow) return 0.0;
  int32_t perm = 1;
  int64_t exponent = 0;
  detail::TLUStatus status = detail::TLUStatus::ZeroRow;
  double det = 0.0;
  try {
    detail::TScratch u(static_cast<size_t>(n) * n);
    for (int32_t c = 1; c <= n; ++c) std::memcpy(u.data() + static_cast<size_t>(c - 1) * n, Col(c), sizeof(double) * n);
    std::vector<int32_t> piv(n), e(n), g(n);
    status = detail::CroutLU(u.data(), n, n, piv.data(), perm, false, detail::TPivotFloor::Scaled, e.data(), g.data());
    if (status == detail::TLUStatus::Ok) {
      for (int32_t i = 0; i < n; ++i) exponent -= int64_t{e[i]} + g[i];
      double m = perm;
      for (int32_t i = 0; i < n; ++i) {
        const double x = m * u.data()[static_cast<size_t>(i) * n + i];
        const int e = detail::BinaryExponent(x);
        m = detail::TimesPowerOfTwo(x, -e);
        exponent += e;
      }
      // Rounded once, into the subnormal range too, and +-inf or +-0 beyond
      // the range.
      det = detail::TimesPowerOfTwo(m, static_cast<int>(std::clamp<int64_t>(exponent, -1L << 20, 1L << 20)));
    }
  } catch (const std::bad_alloc&) {
    RaiseNoMemory();
  }
  return det;
}

// ---- Cholesky, hat matrix, balancing ---------------------------------------------------------

bool TMatrix::CholeskyDecomp(TMatrix* MatL) {
  return detail::Entry([this] { RaiseNoMemory(); }, [&] {
    const int32_t n = FNCol;
    if (n != FNRow || !MatL) return false;
    std::vector<double> l = Scratch(int64_t{n} * n);
    std::vector<double> d(n);
    bool ok = true;
    // L(j, i) is kept in this matrix's upper triangle at a(i, j), so every sum
    // is a dot product of two column pieces.
    for (int32_t i = 0; i < n && ok; ++i) {
      const double* ci = Col(i + 1);
      for (int32_t j = i; j < n; ++j) {
        double* cj = Col(j + 1);
        double s = ci[j];  // a(j, i), from the lower triangle
        for (int32_t k = 0; k < i; ++k) s -= ci[k] * cj[k];
        if (j == i) {
          if (!(s > 0)) {
            ok = false;  // not positive definite: stop before dividing by it
            break;
          }
          d[i] = std::sqrt(s);
        } else {
          cj[i] = s / d[i];
        }
      }
    }
    if (ok)
      for (int32_t i = 0; i < n; ++i) {
        l[static_cast<size_t>(i) * n + i] = d[i];
        for (int32_t j = i + 1; j < n; ++j) l[static_cast<size_t>(i) * n + j] = Col(j + 1)[i];
      }
    MatL->StoreResult(l.data(), n, n, n);
    return ok;
  });
}

bool TMatrix::CalcHatMatrix(TMatrix* HatMat) {
  if (!HatMat) return false;
  const detail::TCallWatch watch;
  TMatrix b(nullptr), c(nullptr), d(nullptr);
  b.Assign(this);
  b.OnChange = nullptr;
  b.Transpose();
  b.Multiply(this, &c);  // X^T X
  if (!c.Invert()) return false;
  Multiply(&c, &d);  // X (X^T X)^-1
  // H into c first: an abort during its product leaves HatMat untouched.
  d.Multiply(&b, &c);
  if (detail::StepAborted()) return false;
  HatMat->StoreResult(c);
  return true;
}

bool TMatrix::Balance() {
  const int32_t n = FNCol;
  if (n != FNRow) return false;
  // The sweeps converge for every finite matrix; the cap only stops matrices
  // holding NaN or infinite values.
  constexpr int32_t MaxSweeps = 1000;
  for (int32_t sweep = 0; sweep < MaxSweeps; ++sweep) {
    double largest = 0;
    for (int32_t i = 1; i <= n; ++i) {
      double r = 0, c = 0;
      const double* ci = Col(i);
      for (int32_t j = 1; j <= n; ++j)
        if (j != i) {
          r += std::fabs(Col(j)[i - 1]);
          c += std::fabs(ci[j - 1]);
        }
      // Without off-diagonal entries in the row or the column there is
      // nothing to even out.
      if (c == 0 || r == 0) continue;
      const double f = std::sqrt(r / c);
      largest = std::max(largest, f);
      double* col = Col(i);
      for (int32_t j = 1; j <= n; ++j)
        if (j != i) {
          Col(j)[i - 1] /= f;
          col[j - 1] *= f;
        }
    }
    if (!(largest >= 1.05)) break;
  }
  return true;
}

// ---- norms --------------------------------------------------------------------------------

double TMatrix::Norm(TNormType nt) try {
  const detail::TLibraryCall call;
  const int32_t m = FNRow, n = FNCol;
  if (m == 0 || n == 0) return 0.0;
  switch (nt) {
    case ntColwise: {
      double best = 0;
      for (int32_t c = 1; c <= n; ++c) {
        double s = 0;
        for (const double *x = Col(c), *e = x + m; x != e; ++x) s += std::fabs(*x);
        best = std::max(best, s);
      }
      return best;
    }
    case ntRowwise: {
      std::vector<double> sums(m, 0.0);
      for (int32_t c = 1; c <= n; ++c) {
        const double* x = Col(c);
        for (int32_t r = 0; r < m; ++r) sums[r] += std::fabs(x[r]);
      }
      return *std::max_element(sums.begin(), sums.end());
    }
    case ntFrobenius: {
      double s = 0, big = 0;
      for (int32_t c = 1; c <= n; ++c)
        for (const double *x = Col(c), *e = x + m; x != e; ++x) {
          s += *x * *x;
          big = std::max(big, std::fabs(*x));
        }
      if ((s == HUGE_VAL || s < std::numeric_limits<double>::min()) && big > 0 && big != HUGE_VAL) {
        // The squares overflowed or underflowed: sum them scaled.
        s = 0;
        for (int32_t c = 1; c <= n; ++c)
          for (const double *x = Col(c), *e = x + m; x != e; ++x) s += (*x / big) * (*x / big);
        return big * std::sqrt(s);
      }
      return std::sqrt(s);
    }
    case ntSpectral: {
      const detail::TCallWatch watch;
      // The singular values do not depend on U and V, so these are not built.
      std::vector<double> a = Scratch(int64_t{m} * n), w(n);
      for (int32_t c = 1; c <= n; ++c) std::memcpy(a.data() + static_cast<size_t>(c - 1) * m, Col(c), sizeof(double) * m);
      detail::TSvdStatus status;
      try {
        status = detail::SvdOfArray(m, n, a.data(), m, w.data(), nullptr, 0, false);
      } catch (const std::bad_alloc&) {
        RaiseNoMemory();
      }
      if (status != detail::TSvdStatus::Converged || detail::StepAborted())
        throw EQELMatrixError(ComponentMessage(this, "near singular covariance matrix"));
      return *std::max_element(w.begin(), w.end());
    }
  }
  return 0.0;
} catch (const std::bad_alloc&) {
  RaiseNoMemory();
}

}  // namespace qel
