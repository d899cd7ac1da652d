// Kernel convolution of 2-D arrays, the compass and Kirsch kernels, the 2-D
// Gaussian, the pseudo-inverse, the Mahalanobis distance, the correlation of
// bitmap areas and the parenthesis check.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "qel/analysis/Qel_math2.h"
#include "qel/analysis/detail/Math2Entry.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/numerics/detail/Abort.h"
#include "qel/numerics/detail/Moments.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/detail/NoCancel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace qel {

// Indexed by Direction 0..7; each entry turns the outer ring by one place. The first index runs
// along x, so entry 0 is positive where the data rise with x. The weights of each kernel sum to 0
// (five 1, three -1, centre -2), so constant data give 0.
const std::array<TKernel3x3, 8> CompassKernels{{
    {{{-1, -1, -1}, {1, -2, 1}, {1, 1, 1}}},
    {{{1, -1, -1}, {1, -2, -1}, {1, 1, 1}}},
    {{{1, 1, -1}, {1, -2, -1}, {1, 1, -1}}},
    {{{1, 1, 1}, {1, -2, -1}, {1, -1, -1}}},
    {{{1, 1, 1}, {1, -2, 1}, {-1, -1, -1}}},
    {{{1, 1, 1}, {-1, -2, 1}, {-1, -1, 1}}},
    {{{-1, 1, 1}, {-1, -2, 1}, {-1, 1, 1}}},
    {{{-1, -1, 1}, {-1, -2, 1}, {1, 1, 1}}},
}};

// Same indexing and rotation as CompassKernels. Three weights of 5 balance five of -3 around a
// centre of 0, so constant data again give 0.
const std::array<TKernel3x3, 8> KirschKernels{{
    {{{-3, -3, -3}, {-3, 0, -3}, {5, 5, 5}}},
    {{{-3, -3, -3}, {5, 0, -3}, {5, 5, -3}}},
    {{{5, -3, -3}, {5, 0, -3}, {5, -3, -3}}},
    {{{5, 5, -3}, {5, 0, -3}, {-3, -3, -3}}},
    {{{5, 5, 5}, {-3, 0, -3}, {-3, -3, -3}}},
    {{{-3, 5, 5}, {-3, 0, 5}, {-3, -3, -3}}},
    {{{-3, -3, 5}, {-3, 0, 5}, {-3, -3, 5}}},
    {{{-3, -3, -3}, {-3, 0, 5}, {-3, 5, 5}}},
}};

namespace {

// out[y] = sum_p sum_q cols[p][y + q - h] k[p K + q] for y = y0..y1-1, every
// read inside its column; the sums run in the order of the definition, so
// both paths give the same bits.  True where an output is not finite (a
// sum of the outputs minus itself is a NaN then, and only then or where the
// sum overflows: the caller looks at each output).
bool RowsPortable(const double* const* cols, const double* k, int32_t K, int32_t y0, int32_t y1, double* out) {
  const int32_t h = K / 2;
  // Eight neighbouring outputs are summed side by side in a local array; each still adds its
  // products in the order p, then q, as the single-cell loop below does.
  constexpr int32_t B = 8;
  double check = 0;
  int32_t y = y0;
  for (; y + B <= y1; y += B) {
    double acc[B] = {};
    for (int32_t p = 0; p < K; ++p)
      for (int32_t q = 0; q < K; ++q) {
        const double kv = k[p * K + q];
        const double* c = cols[p] + (y + q - h);
        for (int32_t i = 0; i < B; ++i) acc[i] += c[i] * kv;
      }
    std::copy(acc, acc + B, out + y);
    for (int32_t i = 0; i < B; ++i) check += acc[i] - acc[i];
  }
  for (; y < y1; ++y) {
    double s = 0;
    for (int32_t p = 0; p < K; ++p)
      for (int32_t q = 0; q < K; ++q) s += cols[p][y + q - h] * k[p * K + q];
    out[y] = s;
    check += s - s;
  }
  // A NaN compares unequal to 0, so this catches it. The test relies on strict IEEE arithmetic;
  // options such as -ffast-math may fold s - s to 0.
  return check != 0;
}

#if defined(__x86_64__) || defined(__i386__)
// Vector form of RowsPortable, with the same contract. Multiply and add stay separate
// instructions, because a fused multiply-add rounds once instead of twice and would change the
// result bits.
__attribute__((target("avx2"))) bool RowsAvx2(const double* const* cols, const double* k, int32_t K, int32_t y0,
                                                int32_t y1, double* out) {
  const int32_t h = K / 2;
  __m256d check = _mm256_setzero_pd();
  int32_t y = y0;
  // Blocks of 16, then of 4, then single cells: for y0 = 1 and y1 = 24 the blocks cover 1..16 and
  // 17..20, and RowsPortable gets 21..23.
  for (; y + 16 <= y1; y += 16) {
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    for (int32_t p = 0; p < K; ++p) {
      const double* c = cols[p] + (y - h);
      const double* kp = k + p * K;
      for (int32_t q = 0; q < K; ++q) {
        const __m256d kv = _mm256_broadcast_sd(kp + q);
        a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_loadu_pd(c + q), kv));
        a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_loadu_pd(c + q + 4), kv));
        a2 = _mm256_add_pd(a2, _mm256_mul_pd(_mm256_loadu_pd(c + q + 8), kv));
        a3 = _mm256_add_pd(a3, _mm256_mul_pd(_mm256_loadu_pd(c + q + 12), kv));
      }
    }
    _mm256_storeu_pd(out + y, a0);
    _mm256_storeu_pd(out + y + 4, a1);
    _mm256_storeu_pd(out + y + 8, a2);
    _mm256_storeu_pd(out + y + 12, a3);
    const __m256d t = _mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3));
    check = _mm256_add_pd(check, _mm256_sub_pd(t, t));
  }
  for (; y + 4 <= y1; y += 4) {
    __m256d a0 = _mm256_setzero_pd();
    for (int32_t p = 0; p < K; ++p)
      for (int32_t q = 0; q < K; ++q)
        a0 = _mm256_add_pd(a0,
                           _mm256_mul_pd(_mm256_loadu_pd(cols[p] + (y + q - h)), _mm256_broadcast_sd(k + p * K + q)));
    _mm256_storeu_pd(out + y, a0);
    check = _mm256_add_pd(check, _mm256_sub_pd(a0, a0));
  }
  const bool rest = RowsPortable(cols, k, K, y, y1, out);
  // The unordered comparison is true for a NaN lane; an ordered one would report such a lane as
  // equal and lose the overflow.
  return rest || _mm256_movemask_pd(_mm256_cmp_pd(check, _mm256_setzero_pd(), _CMP_NEQ_UQ)) != 0;
}
#endif

using TRowsFn = bool (*)(const double* const*, const double*, int32_t, int32_t, int32_t, double*);

// RowsAvx2 is built for AVX2 whatever the target of the rest, so it may be called only after this
// run-time check; otherwise the processor could meet an instruction it does not know.
TRowsFn ChooseRows() {
#if defined(__x86_64__) || defined(__i386__)
  if (UseCpuFeature(TCpuFeature::AVX2)) return RowsAvx2;
#endif
  return RowsPortable;
}

// A cell whose reads need clamping: column index and row index each clamped,
// a row clamped to the length of its own column (an empty column reads 0);
// the data times Scale (a power of two).
double ClampedCell(const TDouble2DArray& Data, const double* k, int32_t K, int32_t x, int32_t y, double Scale = 1) {
  const int32_t h = K / 2, nx = static_cast<int32_t>(Data.size());
  double s = 0;
  for (int32_t p = 0; p < K; ++p) {
    // Indexes outside the data repeat the edge: with h = 1, cell x = 0 reads columns 0, 0, 1. This
    // needs at least one column, which holds because the caller loops over existing ones.
    const TDoubleArray& col = Data[static_cast<size_t>(std::clamp(x + p - h, 0, nx - 1))];
    const auto len = static_cast<int32_t>(col.size());
    for (int32_t q = 0; q < K; ++q) {
      const double v = len > 0 ? col[static_cast<size_t>(std::clamp(y + q - h, 0, len - 1))] : 0.0;
      // Scale is applied before the kernel weight, so that the product is already small when it is
      // formed and cannot overflow first.
      s += v * Scale * k[p * K + q];
    }
  }
  return s;
}

}  // namespace

// Sums Kernel[p][q] * Data[x + p - h][y + q - h] for each cell, without mirroring the kernel, and
// repeats edge values outside the data. Returns 0, or -1 for a kernel that is not square, -2 for
// an even size and -3 for a size below 3; on an error Result stays as it was.
int32_t KernelConvolve(const TDouble2DArray& Kernel, const TDouble2DArray& Data, TDouble2DArray& Result,
                       const TOnPercentDoneEvent& Feedback) {
  return detail::Entry(detail::Math2NoMemory("KernelConvolve"), [&]() -> int32_t {
    const auto K = static_cast<int32_t>(std::min<size_t>(Kernel.size(), INT32_MAX));
    // Later tests overwrite earlier ones, so the last match wins: an empty kernel is even and too
    // small, and returns -3.
    int32_t code = 0;
    for (const auto& row : Kernel)
      if (row.size() != Kernel.size()) code = -1;
    if (K % 2 == 0) code = -2;
    if (K < 3) code = -3;
    if (code != 0) return code;

    const int32_t h = K / 2;
    std::vector<double> k(static_cast<size_t>(K) * K);
    for (int32_t p = 0; p < K; ++p) std::copy(Kernel[p].begin(), Kernel[p].end(), k.begin() + p * K);

    const auto nx = static_cast<int32_t>(Data.size());
    const int32_t ny = nx > 0 ? static_cast<int32_t>(Data[0].size()) : 0;
    // The fast path uses the length of column 0 for all columns; on ragged data it would read past
    // the end of a shorter one.
    bool rectangular = true;
    for (const auto& col : Data) rectangular = rectangular && col.size() == Data[0].size();

    // A result of the right shape is written in place (no allocation); else a
    // new one replaces it at the end.
    bool reuse = &Result != &Data && Result.size() == Data.size();
    // Every column length must match too. Data itself is never written in place, since later cells
    // still read the old values of their neighbours.
    for (int32_t x = 0; reuse && x < nx; ++x) reuse = Result[x].size() == Data[x].size();
    TDouble2DArray fresh;
    if (!reuse) {
      fresh.resize(Data.size());
      for (int32_t x = 0; x < nx; ++x) fresh[x].resize(Data[x].size());
    }
    TDouble2DArray& res = reuse ? Result : fresh;

    // Progress over the interior cells.
    const int64_t step = std::max<int64_t>(1, (int64_t{nx} - K) * (int64_t{ny} - K) / 100);
    // Counts the rows whose whole window lies inside the column; 0 when the column is shorter than
    // the kernel.
    const int64_t interiorRows = std::max(0, ny - 2 * h);
    int64_t counter = 0;
    auto report = [&](int64_t done) {
      if (!Feedback) {
        counter += done;
        return;
      }
      // One call for each multiple of step that this column passes: with step = 100 and 101 cells
      // per column, the first column reports 1 and the second, reaching 202, reports 2.
      for (int64_t next = (counter / step + 1) * step; next <= counter + done; next += step)
        detail::CallApplication(Feedback, nullptr, static_cast<int32_t>(next / step));
      counter += done;
    };

    const TRowsFn rows = ChooseRows();
    std::vector<const double*> cols(static_cast<size_t>(K));
    for (int32_t x = 0; x < nx; ++x) {
      double* out = res[x].data();
      // Only gates the progress count; border columns are computed like the others.
      const bool interiorX = x >= h && x < nx - h;
      bool notFinite = false;
      const auto border = [&](int32_t y) {
        out[y] = ClampedCell(Data, k.data(), K, x, y);
        notFinite |= !std::isfinite(out[y]);
      };
      if (rectangular) {
        // Clamping the column index once here leaves the row routine with only y to keep in range.
        for (int32_t p = 0; p < K; ++p) cols[p] = Data[std::clamp(x + p - h, 0, nx - 1)].data();
        // Splits the column into top border, interior and bottom border without overlap: ny = 10,
        // h = 1 gives 0, 1..8 and 9. For ny = 3, h = 2 the interior is empty (y0 = y1 = 2) and the
        // borders take 0..1 and 2.
        const int32_t y0 = std::min(h, ny), y1 = std::max(y0, ny - h);
        for (int32_t y = 0; y < y0; ++y) border(y);
        notFinite |= rows(cols.data(), k.data(), K, y0, y1, out);
        for (int32_t y = y1; y < ny; ++y) border(y);
      } else {
        for (int32_t y = 0; y < static_cast<int32_t>(res[x].size()); ++y) border(y);
      }
      // A cell whose sum overflowed (data near +-DBL_MAX) is summed again
      // from its values times 2^-64 (exact, in the same order) and its
      // result scaled back: what the data times 2^-64 give, times 2^64.
      if (notFinite)
        for (size_t y = 0; y < res[x].size(); ++y)
          if (!std::isfinite(out[y]))
            out[y] = ClampedCell(Data, k.data(), K, x, static_cast<int32_t>(y), 0x1p-64) * 0x1p64;
      if (interiorX) report(interiorRows);
    }
    // Result is replaced only after the last read of Data, which makes it valid to pass the same
    // array for both.
    if (!reuse) Result = std::move(fresh);
    return 0;
  });
}

namespace {

// Copies the fixed 3 x 3 kernel into the nested form KernelConvolve takes. Its shape passes all
// the kernel checks, so a -1 from the two callers below can only mean a bad Direction.
int32_t ApplyKernel3(const TKernel3x3& K, const TDouble2DArray& Data, TDouble2DArray& Result,
                     const TOnPercentDoneEvent& Feedback) {
  TDouble2DArray k(3, TDoubleArray(3));
  for (size_t p = 0; p < 3; ++p) std::copy(K[p].begin(), K[p].end(), k[p].begin());
  return KernelConvolve(k, Data, Result, Feedback);
}

}  // namespace

int32_t ApplyCompassKernel(int32_t Direction, const TDouble2DArray& Data, TDouble2DArray& Result,
                           const TOnPercentDoneEvent& Feedback) {
  return detail::Entry(detail::Math2NoMemory("ApplyCompassKernel"), [&]() -> int32_t {
    if (Direction < 0 || Direction > 7) return -1;
    return ApplyKernel3(CompassKernels[static_cast<size_t>(Direction)], Data, Result, Feedback);
  });
}

int32_t ApplyKirschKernel(int32_t Direction, const TDouble2DArray& Data, TDouble2DArray& Result,
                          const TOnPercentDoneEvent& Feedback) {
  return detail::Entry(detail::Math2NoMemory("ApplyKirschKernel"), [&]() -> int32_t {
    if (Direction < 0 || Direction > 7) return -1;
    return ApplyKernel3(KirschKernels[static_cast<size_t>(Direction)], Data, Result, Feedback);
  });
}

// Fills Kernel at the size the caller gave it; the centre counts from 1, so CentreX = 2 peaks in
// Kernel[1]. The exponent divides by Sigma squared without a factor 2: at distance Sigma the value
// is Amplitude / e, about 0.368 of the peak.
int32_t Gauss2D(int32_t CentreX, int32_t CentreY, double Sigma, double Amplitude, TDouble2DArray& Kernel) {
  return detail::Entry(detail::Math2NoMemory("Gauss2D"), [&]() -> int32_t {
    int32_t code = 0;
    // Written as a negation so that a NaN is rejected as well. A kernel that is too small
    // overrides this code with -2.
    if (!(Sigma > 0)) code = -1;
    if (Kernel.size() < 2 || Kernel[0].size() < 2) code = -2;
    if (code != 0) return code;
    const double s2 = Sigma * Sigma;
    for (size_t i = 1; i <= Kernel.size(); ++i) {
      const double dx = static_cast<double>(i) - CentreX;
      for (size_t j = 1; j <= Kernel[i - 1].size(); ++j) {
        const double dy = static_cast<double>(j) - CentreY;
        Kernel[i - 1][j - 1] = Amplitude * std::exp(-(dx * dx + dy * dy) / s2);
      }
    }
    return 0;
  });
}

// Decomposes Mat = U W V^T and builds V W^+ U^T, where W^+ inverts the singular values above the
// tolerance and sets the others to 0.
bool PseudoInverse(const TMatrix* Mat, TMatrix* PInv, double Tolerance) {
  return detail::Entry<detail::TCallWatch>(detail::Math2NoMemory("PseudoInverse"), [&] {
    if (Mat == nullptr || PInv == nullptr) return false;
    const int32_t m = Mat->NrOfRows(), n = Mat->NrOfColumns();
    if (m < 1 || n < 1) return false;
    TMatrix U(nullptr), V(nullptr);
    U.Assign(Mat);
    // U is a working copy that the decomposition overwrites; with its handlers cleared, these
    // changes call no handler of the application.
    U.OnChange = nullptr;
    U.OnSortExchange = nullptr;
    U.OnCalcDistance = nullptr;
    V.Resize(n, n);
    std::vector<double> w(static_cast<size_t>(n));
    if (!SVDecompose(&U, &V, std::span<double>(w))) return false;

    double tol = Tolerance;
    // A zero, negative or NaN Tolerance selects a limit relative to the largest singular value: a
    // 3 x 5 matrix with wmax = 10 gets 5 * 10 * 1.2e-16 = 6e-15.
    if (!(tol > 0)) {
      const double wmax = *std::max_element(w.begin(), w.end());
      tol = std::max(m, n) * wmax * 1.2e-16;
    }
    for (int32_t j = 1; j <= n; ++j) {
      const double wj = w[static_cast<size_t>(j - 1)];
      // The comparison includes equality, so a zero matrix, where tol is also 0, yields factors of
      // 0 and no division by zero.
      const double f = std::fabs(wj) <= tol ? 0.0 : 1.0 / wj;
      for (int32_t i = 1; i <= n; ++i) V.SetVal(j, i, V.GetVal(j, i) * f);
    }
    // PInv (n x m) = V (n x n) U^T, made apart: an abort during the product
    // leaves PInv untouched.
    V.MultiplyTransposed(&U, &U);
    if (detail::StepAborted()) return false;
    // This is the first write to PInv and comes after the last read of Mat, so both may be the
    // same object.
    PInv->Clone(&U);
    return true;
  });
}

// Computes sqrt(d^T InvCov d) with d = x - y. For the identity matrix and d = (3, 4) the form is
// 25 and the distance 5.
double MahalanobisDistance(const TVector* x, const TVector* y, const TMatrix* InvCov) {
  return detail::Entry(detail::Math2NoMemory("MahalanobisDistance"), [&]() -> double {
    if (x == nullptr || y == nullptr || InvCov == nullptr)
      throw EQELVectorError("MahalanobisDistance: vector or matrix is undefined");
    if (x->NrOfElem() != y->NrOfElem())
      throw EQELVectorError("MahalanobisDistance: dimensions of vectors do not match");
    if (InvCov->NrOfRows() != InvCov->NrOfColumns())
      throw EQELVectorError("MahalanobisDistance: inverse covariance matrix is not quadratric");
    if (InvCov->NrOfRows() != x->NrOfElem())
      throw EQELVectorError("MahalanobisDistance: dimension of vectors and inverse covariance matrix do not match");
    const int32_t n = x->NrOfElem();
    std::vector<double> d(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) d[i] = x->Data()[i] - y->Data()[i];
    double d2 = 0;
    for (int32_t i = 1; i <= n; ++i) {
      double s = 0;
      for (int32_t j = 1; j <= n; ++j) s += InvCov->GetVal(j, i) * d[j - 1];
      d2 += d[i - 1] * s;
    }
    // A negative form would turn into a NaN under the root, so it is reported as a matrix error
    // first.
    if (d2 < 0)
      throw EQELVectorError(
          "MahalanobisDistance: the inverse covariance matrix must be symmetric and positive definite");
    return std::sqrt(d2);
  });
}

namespace {

double Channel(TColor c, TImgCompareMode Mode) {
  // Red sits in the lowest byte: 0x0A141E gives r = 30, g = 20, b = 10.
  const int32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  switch (Mode) {
    case icmRed: return r;
    case icmGreen: return g;
    case icmBlue: return b;
    case icmGrayValues: return RGBtoGray(r, g, b);
    default: break;
  }
  double H = 0, S = 0, I = 0;
  RGBtoHSI(r, g, b, H, S, I);
  return Mode == icmHue ? H : Mode == icmSaturation ? S : I;
}

// Right and Bottom belong to the area, hence the strict comparison: a bitmap 10 pixels wide allows
// Right up to 9.
bool Inside(const TBitmap* Img, const TRect& A) {
  return Img != nullptr && A.Left >= 0 && A.Top >= 0 && A.Right < Img->Width() && A.Bottom < Img->Height();
}

}  // namespace

double CalcImgCorrelation(const TBitmap* Img1, const TBitmap* Img2, const TRect& Area1, const TRect& Area2,
                          TImgCompareMode Mode) {
  return detail::Entry(detail::Math2NoMemory("CalcImgCorrelation"), [&]() -> double {
    // Widened to 64 bits before subtracting, since extreme coordinates could overflow 32 bits.
    const int64_t w = int64_t{Area1.Right} - Area1.Left, hgt = int64_t{Area1.Bottom} - Area1.Top;
    if (w != int64_t{Area2.Right} - Area2.Left || hgt != int64_t{Area2.Bottom} - Area2.Top)
      throw EQELMath2Error("image ranges to compare are not of equal size");
    if (w < 0 || hgt < 0) return 0;
    if (!Inside(Img1, Area1) || !Inside(Img2, Area2)) throw EQELMath2Error("image ranges exceed the bitmap");

    // Both edges count, so Left = 0 and Right = 2 make 3 columns. Fewer than 3 pixels return 0
    // without a correlation.
    const int64_t count = (w + 1) * (hgt + 1);
    if (count < 3) return 0;
    std::vector<double> u, v;
    u.reserve(static_cast<size_t>(count));
    v.reserve(static_cast<size_t>(count));
    // Equal sizes were checked above, so one fixed offset maps each pixel of Area1 to its partner,
    // and u[i] and v[i] always describe the same pair.
    const int32_t dx = Area2.Left - Area1.Left, dy = Area2.Top - Area1.Top;
    for (int32_t X = Area1.Left; X <= Area1.Right; ++X)
      for (int32_t Y = Area1.Top; Y <= Area1.Bottom; ++Y) {
        u.push_back(Channel(Img1->GetPixel(X, Y), Mode));
        v.push_back(Channel(Img2->GetPixel(X + dx, Y + dy), Mode));
      }
    const detail::TCoMoments m = detail::CoMomentsOf(
        count, [&u](int64_t i) { return u[i]; }, [&v](int64_t i) { return v[i]; });
    const long double r = m.Correlation();
    return r == r ? static_cast<double>(r) : 0.0;  // no spread
  });
}

// Returns 0 for balanced parentheses, the number still open at the end, or minus the 1-based
// position of the first ')' without a partner: "(a+b" gives 1 and "a)(" gives -2.
int32_t CheckParanthInExp(std::string_view Exp) {
  return detail::Entry(detail::Math2NoMemory("CheckParanthInExp"), [&]() -> int32_t {
    int32_t level = 0;
    for (size_t i = 0; i < Exp.size(); ++i) {
      if (Exp[i] == '(') ++level;
      if (Exp[i] == ')') {
        // Stops at once, so that a later '(' cannot make up for this ')'.
        if (level == 0) return -static_cast<int32_t>(std::min<size_t>(i + 1, INT32_MAX));
        --level;
      }
    }
    return level;
  });
}

}  // namespace qel
