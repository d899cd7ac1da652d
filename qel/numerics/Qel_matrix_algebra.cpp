// TMatrix: scalar and element-wise arithmetic, products, transposition,
// inversion, LU and Cholesky decompositions, determinant, hat matrix,
// balancing and norms.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Blas.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/NoMemory.h"

namespace qel {

// ---- arithmetic ------------------------------------------------------------------------

void TMatrix::SMult(double Scalar) {
  detail::Entry(this, [&] {
    for (int32_t c = 1; c <= FNCol; ++c)
      for (double *x = Col(c), *e = x + FNRow; x != e; ++x) *x *= Scalar;
    Changed();
  });
}

void TMatrix::SAdd(double Scalar) {
  detail::Entry(this, [&] {
    for (int32_t c = 1; c <= FNCol; ++c)
      for (double *x = Col(c), *e = x + FNRow; x != e; ++x) *x += Scalar;
    Changed();
  });
}

bool TMatrix::Add(const TMatrix* MatB) {
  return detail::Entry(this, [&] {
    if (!MatB || MatB->FNCol != FNCol || MatB->FNRow != FNRow) return false;
    for (int32_t c = 1; c <= FNCol; ++c) {
      double* x = Col(c);
      const double* y = MatB->Col(c);
      for (int32_t r = 0; r < FNRow; ++r) x[r] += y[r];
    }
    Changed();
    return true;
  });
}

bool TMatrix::Subtract(const TMatrix* MatB) {
  return detail::Entry(this, [&] {
    if (!MatB || MatB->FNCol != FNCol || MatB->FNRow != FNRow) return false;
    for (int32_t c = 1; c <= FNCol; ++c) {
      double* x = Col(c);
      const double* y = MatB->Col(c);
      for (int32_t r = 0; r < FNRow; ++r) x[r] -= y[r];
    }
    Changed();
    return true;
  });
}

bool TMatrix::EMult(const TMatrix* MatB, TMatrix* MatRes) {
  return detail::Entry(this, [&] {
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
  });
}

// ---- products --------------------------------------------------------------------------

// Runs only inside the entries of the three products below.
bool TMatrix::MultiplyImpl(const TMatrix* MatB, TMatrix* MatRes, bool TransA, bool TransB) {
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
      detail::blas::Gemm(TransA, TransB, m, n, k, 1.0, FData.get(), FAllocRows, MatB->FData.get(), MatB->FAllocRows,
                         0.0, c, ldc);
    }
  }
  if (!direct) MatRes->StoreResult(c, ldc, n, m);
  Changed();
  return true;
}

bool TMatrix::Multiply(const TMatrix* MatB, TMatrix* MatRes) {
  return detail::Entry(this, [&] { return MultiplyImpl(MatB, MatRes, false, false); });
}
bool TMatrix::MultiplyTransposed(const TMatrix* MatB, TMatrix* MatRes) {
  return detail::Entry(this, [&] { return MultiplyImpl(MatB, MatRes, false, true); });
}
bool TMatrix::TransposeAndMultiply(const TMatrix* MatB, TMatrix* MatRes) {
  return detail::Entry(this, [&] { return MultiplyImpl(MatB, MatRes, true, false); });
}

// ---- transposition -----------------------------------------------------------------------

bool TMatrix::Transpose() {
  return detail::Entry(this, [&] {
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
  return detail::Entry<detail::TCallWatch>(this, [&] {
    const int32_t n = FNCol;
    if (n != FNRow || n == 0) return false;
    // The work happens on a copy, so the matrix keeps its values whenever
    // the inversion fails; the inverse goes straight into the matrix's
    // storage.
    detail::TScratch work(static_cast<size_t>(n) * n);
    // A copied element costs about what 16 flops of a product do.
    const double copy = 16.0 * n * n;
    const int32_t parts = detail::Pieces(n, copy, 32);
    detail::RunTiles(parts, copy, [&](int32_t t) {
      for (int64_t c = detail::PieceEdge(n, parts, t), e = detail::PieceEdge(n, parts, t + 1); c < e; ++c)
        std::memcpy(work.data() + c * n, Col(static_cast<int32_t>(c) + 1), sizeof(double) * n);
    });
    const bool ok =
        detail::InvertSquare(Col(1), FAllocRows, work.data(), n, Col(1), FAllocRows) == detail::TInvertStatus::Ok;
    Changed();
    return ok;
  });
}

bool TMatrix::LUdecomposition(TMatrix* MatL, TMatrix* MatU, int32_t& NumPerm) {
  return detail::Entry(this, [&] {
    NumPerm = 1;
    const int32_t n = FNCol;
    if (n != FNRow || !MatL || !MatU || MatL == MatU) return false;
    // Factorise a copy; the results are stored only at the end, so either
    // result may be this matrix.
    std::vector<double> u = Scratch(int64_t{n} * n);
    for (int32_t c = 1; c <= n; ++c)
      std::memcpy(u.data() + static_cast<size_t>(c - 1) * n, Col(c), sizeof(double) * n);
    std::vector<double> l = Scratch(int64_t{n} * n);
    std::vector<int32_t> piv(n), e(n), g(n);
    detail::TLUReport report;
    const detail::TLUStatus status = detail::CroutLU(u.data(), n, n, piv.data(), NumPerm, false,
                                                     detail::TScaling::WhenFar, e.data(), g.data(), &report);
    const bool lossless = report.Lossless;
    // A singular small matrix whose rounding left a pivot in place of 0:
    // the packed factors, refused.
    const bool singular = n <= detail::WideOrder && detail::ExactlySingular(Col(1), FAllocRows, n);
    // An element the scaling lost, or growth beyond the double range: the
    // factors for the same pivots from the wide path, already unscaled.  A
    // tiny pivot of a small matrix (or one within the rounding of its
    // products): the wide path's own (its double factors may have lost the
    // pivot to the rounding of far larger products), the floor judging
    // those.
    const bool recheck = !singular &&
                         (status == detail::TLUStatus::TinyPivot || status == detail::TLUStatus::Unresolved) &&
                         n <= detail::WideOrder;
    // Where the matrix was scaled, a product of the scaled factors may have
    // fallen below the double range where the unscaled one does not (an
    // element of U that A holds as 0): the factors must give A's rows back,
    // else the wide path's for the same pivots.
    const bool scaled = std::any_of(e.begin(), e.end(), [](int32_t x) { return x != 0; }) ||
                        std::any_of(g.begin(), g.end(), [](int32_t x) { return x != 0; });
    const std::vector<double> packed = scaled ? u : std::vector<double>();
    bool ok = false;
    const auto finish = [&](bool wide) {
      std::vector<double> wl, wu;
      if (wide) {
        wl = Scratch(int64_t{n} * n);
        wu = Scratch(int64_t{n} * n);
      }
      ok = (status == detail::TLUStatus::Ok && !singular) || wide;
      if (wide) {
        int32_t perm = NumPerm;
        ok = detail::WideFactors(Col(1), FAllocRows, n, piv.data(), recheck, wl.data(), wu.data(), perm);
        if (ok) NumPerm = perm;
      }
      // The factors of the scaled P R A C back to P A's (e and g are 0 where
      // nothing was scaled): U(i, j) times 2^-(e[i] + g[j]), L(i, k) times
      // 2^(e[k] - e[i]), each rounded once (the wide path's are rounded from
      // long double once); one beyond the double range is no result.  Nor is
      // a multiplier that falls below the normal range where the digits it
      // loses show in its row of L U: L(i, k) loses at most d, so row i of L U
      // at most d max |U(k, :)|, against LAPACK's ratio for the row (whose
      // largest magnitude is at least 2^-e[i]).
      struct TLost {
        int32_t r, k;
        long double d;
      };
      std::vector<TLost> lost;
      std::vector<long double> rowBig;  // the wide path's: the largest magnitude of the row of A that ends at each
      if (ok && wide) {
        std::vector<int32_t> order(n);
        for (int32_t r = 0; r < n; ++r) order[r] = r;
        for (int32_t k = 0; k < n; ++k) std::swap(order[k], order[piv[k]]);
        rowBig.assign(n, 0.0L);
        for (int32_t r = 0; r < n; ++r)
          for (int32_t c = 1; c <= n; ++c)
            rowBig[r] = std::max(rowBig[r], static_cast<long double>(std::fabs(Col(c)[order[r]])));
      }
      for (int32_t c = 0; c < n; ++c) {
        double* x = u.data() + static_cast<size_t>(c) * n;
        if (wide && ok) {
          std::copy_n(wu.data() + static_cast<size_t>(c) * n, n, x);
          for (int32_t r = c + 1; r < n; ++r) x[r] = wl[static_cast<size_t>(c) * n + r];
          continue;
        }
        for (int32_t r = 0; r <= c; ++r) x[r] = detail::TimesPowerOfTwo(x[r], -e[r] - g[c]);
        for (int32_t r = c + 1; r < n; ++r) {
          const double y = detail::TimesPowerOfTwo(x[r], e[c] - e[r]);
          if (ok && detail::TimesPowerOfTwo(y, e[r] - e[c]) != x[r])
            lost.push_back({r, c, std::fabs(std::ldexp(static_cast<long double>(x[r]), e[c] - e[r]) - y)});
          x[r] = y;
        }
      }
      if (ok) ok = detail::AllFinite(u.data(), n, n, n);
      if (ok && wide) {
        // Where a wide multiplier fell below the normal range: what it lost
        // is at most half its last place there.
        for (int32_t c = 0; c < n; ++c)
          for (int32_t r = c + 1; r < n; ++r)
            if (const double y = u[static_cast<size_t>(c) * n + r]; y != 0 && std::fabs(y) < DBL_MIN)
              lost.push_back({r, c, std::ldexp(1.0L, -1075)});
      }
      if (ok && !lost.empty()) {
        std::vector<long double> big(n, 0.0L), err(n, 0.0L);  // U's rows' largest magnitudes, the rows' losses
        for (int32_t c = 0; c < n; ++c)
          for (int32_t r = 0; r <= c; ++r)
            big[r] = std::max(big[r], static_cast<long double>(std::fabs(u[static_cast<size_t>(c) * n + r])));
        for (const TLost& t : lost) err[t.r] += t.d * big[t.k];
        for (int32_t r = 0; r < n && ok; ++r) {
          const long double row = wide ? rowBig[r] : std::ldexp(1.0L, -e[r]);
          ok = err[r] <= 30.0L * n * std::numeric_limits<double>::epsilon() * row;
        }
      }
    };
    const bool wide =
        !singular && ((status == detail::TLUStatus::Ok && !lossless) || status == detail::TLUStatus::Overflow || recheck);
    finish(wide);
    if (ok && !wide && scaled && !detail::FactorsGiveRows(Col(1), FAllocRows, n, piv.data(), u.data())) {
      u = packed;
      finish(true);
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
  });
}

double TMatrix::Determinant() {
  // U's diagonal alone, of Invert's factorisation (so that the floor is
  // Invert's): the factors are made in the thread's kept scratch (as
  // LUdecomposition makes them), not stored as two fresh matrices.  The
  // product keeps its exponent apart, so that only a determinant beyond the
  // range of doubles overflows or underflows; D A's factors are A's scaled.
  // Where the factors may miss digits (an element the scaling lost, pivots
  // far from partial pivoting's or from much cancellation, growth beyond
  // the double range), the wide path gives it instead.
  return detail::Entry(this, [&] {
    const int32_t n = FNCol;
    if (n != FNRow) return 0.0;
    if (n == 0) return 1.0;  // the empty product
    int32_t perm = 1;
    detail::TScratch u(static_cast<size_t>(n) * n);
    for (int32_t c = 1; c <= n; ++c)
      std::memcpy(u.data() + static_cast<size_t>(c - 1) * n, Col(c), sizeof(double) * n);
    std::vector<int32_t> piv(n), e(n), g(n);
    detail::TLUReport report;
    const detail::TLUStatus status = detail::CroutLU(u.data(), n, n, piv.data(), perm, false,
                                                     detail::TScaling::WhenFar, e.data(), g.data(), &report);
    if (n <= detail::WideOrder && detail::ExactlySingular(Col(1), FAllocRows, n)) return 0.0;
    const bool factored = status == detail::TLUStatus::Ok || status == detail::TLUStatus::Overflow ||
                          ((status == detail::TLUStatus::TinyPivot || status == detail::TLUStatus::Unresolved) &&
                           n <= detail::WideOrder &&
                           detail::WidePivotsAboveFloor(Col(1), FAllocRows, n));
    // The double factors' pivots hold the determinant's digits where their
    // multipliers are small and they did not come from much cancellation
    // (for small matrices both, for larger ones either): tests that scaling
    // by powers of two leaves as they are, so that the determinant of D A
    // is D's times A's to the last bit.
    bool trusted = status == detail::TLUStatus::Ok && report.Lossless;
    if (trusted) {
      const bool nearPartial = detail::MultipliersBelow(u.data(), n, n, e.data(), detail::MultiplierLog2, report);
      trusted = n <= detail::WideOrder ? nearPartial && detail::PivotCancellation(u.data(), n, n) <= 0x1p6
                                       : nearPartial || detail::PivotCancellation(u.data(), n, n) <= 0x1p8;
    }
    if (factored && !trusted) return detail::WideDeterminant(Col(1), FAllocRows, n, piv.data());
    if (status != detail::TLUStatus::Ok) return 0.0;
    int64_t exponent = 0;
    for (int32_t i = 0; i < n; ++i) exponent -= int64_t{e[i]} + g[i];
    double m = perm;
    for (int32_t i = 0; i < n; ++i) {
      const double x = m * u.data()[static_cast<size_t>(i) * n + i];
      const int k = detail::BinaryExponent(x);
      m = detail::TimesPowerOfTwo(x, -k);
      exponent += k;
    }
    // Rounded once, into the subnormal range too, and +-inf or +-0 beyond
    // the range.
    return detail::TimesPowerOfTwo(m, static_cast<int>(std::clamp<int64_t>(exponent, -1L << 20, 1L << 20)));
  });
}

// ---- Cholesky, hat matrix, balancing ---------------------------------------------------------

bool TMatrix::CholeskyDecomp(TMatrix* MatL) {
  return detail::Entry(this, [&] {
    const int32_t n = FNCol;
    if (n != FNRow || !MatL) return false;
    std::vector<double> l = Scratch(int64_t{n} * n);
    std::vector<double> d(n);
    bool ok = true;
    // A small singular matrix whose rounding leaves a positive diagonal
    // value in place of 0 is no positive definite one: the symmetric matrix
    // of the lower triangle, decided exactly (before the upper triangle
    // takes L).
    if (n <= detail::WideOrder) {
      for (int32_t c = 0; c < n; ++c)
        for (int32_t r = 0; r < n; ++r) l[static_cast<size_t>(c) * n + r] = r >= c ? Col(c + 1)[r] : Col(r + 1)[c];
      ok = !detail::ExactlySingular(l.data(), n, n);
      std::fill(l.begin(), l.end(), 0.0);
    }
    // L(j, i) is kept in this matrix's upper triangle at a(i, j), so every sum
    // is a dot product of two column pieces.
    for (int32_t i = 0; i < n && ok; ++i) {
      const double* ci = Col(i + 1);
      for (int32_t j = i; j < n; ++j) {
        double* cj = Col(j + 1);
        double s = ci[j];  // a(j, i), from the lower triangle
        for (int32_t k = 0; k < i; ++k) s -= ci[k] * cj[k];
        if (j == i) {
          double squares = 0;  // what s is the difference of
          for (int32_t k = 0; k < i; ++k) squares += ci[k] * ci[k];
          // Not positive definite, an element that is not a finite number,
          // or a value within the rounding of the squares it is the
          // difference of (as an exactly singular matrix leaves where its
          // value would be 0): stop before dividing by it.
          if (!(s > detail::PivotResolution(i, DBL_EPSILON / 2) * squares && s <= DBL_MAX)) {
            ok = false;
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
    if (ok && !detail::AllFinite(l.data(), n, n, n)) {
      ok = false;
      std::fill(l.begin(), l.end(), 0.0);
    }
    MatL->StoreResult(l.data(), n, n, n);
    return ok;
  });
}

bool TMatrix::CalcHatMatrix(TMatrix* HatMat) {
  return detail::Entry<detail::TCallWatch>(this, [&] {
    if (!HatMat) return false;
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
  });
}

bool TMatrix::Balance() {
  return detail::Entry(this, [&] {
    const int32_t n = FNCol;
    if (n != FNRow) return false;
    // The sweeps converge for every finite matrix; the cap only stops
    // matrices holding NaN or infinite values.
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
  });
}

// ---- norms --------------------------------------------------------------------------------

double TMatrix::Norm(TNormType nt) {
  return detail::Entry<detail::TCallWatch>(this, [&] {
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
        std::vector<double> sums = Scratch(m);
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
        // The singular values do not depend on U and V, so these are not
        // built.
        std::vector<double> a = Scratch(int64_t{m} * n), w = Scratch(n);
        for (int32_t c = 1; c <= n; ++c)
          std::memcpy(a.data() + static_cast<size_t>(c - 1) * m, Col(c), sizeof(double) * m);
        const detail::TSvdStatus status = detail::SvdOfArray(m, n, a.data(), m, w.data(), nullptr, 0, false);
        if (status != detail::TSvdStatus::Converged || detail::StepAborted())
          throw EQELMatrixError(ComponentMessage(this, "near singular covariance matrix"));
        return *std::max_element(w.begin(), w.end());
      }
    }
    return 0.0;
  });
}

}  // namespace qel
