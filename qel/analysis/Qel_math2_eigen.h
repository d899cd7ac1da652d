// Covariance, eigenvectors and principal components. Part of Qel_math2.h,
// whose opening block gives the accuracy, the failure values and the threads
// of the filters and convolutions; the section below describes its own
// routines.
// Threads: see the section below; Qel_math2.h for the unit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/platform/Types.h"
#include "qel/analysis/Qel_math2_error.h"

namespace qel {

class TBitmap;

// ---- covariance, eigenvectors and principal components ------------------------------
//
// Covariance-type matrices of a data matrix (observations in rows, variables
// in columns), the eigenpairs of a symmetric matrix and a principal component
// analysis combining both.  The sums of products go through the BLAS (dsyrk
// on blocks of rows copied and centred, so no copy of the whole data is
// made): the centres are the column means of the library's centred sums (two
// passes), held as a double and the rest the double cannot hold, and the
// rests' part m r_i r_j is taken out of the sums, so they are those about
// the exact means: an offset costs no digits (data around 1.7e9 with sd 1e-3
// or near-constant columns, whose means round to a neighbour of the data).  The eigenpairs: Householder reduction
// to tridiagonal form, the reflectors accumulated, and the implicit QL
// iteration with Wilkinson shifts whose rotations are applied to the
// accumulated reflectors a strip of rows at a time; for n <= 101 all of it
// on the library's own loops (the same bits on every processor), for larger
// n the reduction by LAPACK's dsytrd and, from n = 401 on, the tridiagonal
// eigenproblem by LAPACK's divide and conquer (dstedc) with the reflectors
// applied to its eigenvectors.  The order, signs and result store below are
// put on top.  Scale: the matrix is first scaled by the power of two that
// brings its largest element to [0.5, 1), and its eigenvalues back (rounded
// once), so 2^k A gives A's eigenvectors and 2^k times its eigenvalues
// (std::ldexp's rounding), bit for bit, wherever 2^k A is exact and A's
// eigenvalues are normal numbers (an eigenvalue beyond the double range
// fails); sums of products that would overflow or lose digits to
// underflow are made again from data scaled by powers of two, so the
// covariances and principal component eigenvalues of 2^k X are 4^k times X's
// (correlations, eigenvectors and normalised eigenvalues X's).  For
// correlations each column takes its own power of two: r of columns of very
// different sizes (one times 1e300, say) is that of the data; covariances
// take one for all.  Accuracy: the eigenpairs meet LAPACK's test ratios
// (||AV - V diag(w)|| / (n ||A|| eps) and ||V^T V - I|| / (n eps) below 30)
// and agree with numpy.linalg.eigh to 1e-12 of the largest eigenvalue; the
// covariances agree with numpy.cov/corrcoef to 1e-13, and with exact ones to
// 1e-13 at offsets 1e8, 6e6 (sd 0.01) and 1.7e9 (sd 1e-3), near-constant and
// times 2^600 and 2^-600 (tests/data).
//
// Failure values: CalcCovar false for fewer than 2 observations, a result
// matrix too small (it is never resized and then not touched), an abort, or a
// result that is not finite (a NaN or an infinity in the data for modes 0 to
// 4, or a covariance beyond the double range; CovMat is then written all the
// same); CalcEigVec false for more than 10000 columns (store unchanged), a NaN
// or an infinity in the triangle it reads, an eigenvalue beyond the double
// range, an abort or no convergence; CalcPrincComp false when either step
// fails or (not normalised) an eigenvalue is beyond the double range.  Memory
// shortage (the BLAS's work buffers included) raises EQELMath2Error
// "CalcEigVec: not enough memory" (or "CalcCovar: not enough memory",
// "CalcPrincComp: not enough memory"), never a false.
//
// Threads: the stored eigen result (GetEigenResult, GetEigenSize,
// RemoveEigenMatrix, filled by CalcEigVec and CalcPrincComp) is one unlocked
// process-wide store: two threads computing or reading it at once interfere,
// and a CalcPrincComp replaces the result another caller may still be reading.
// It is never destroyed: exit() while another thread computes in it ends the
// process cleanly.  CalcCovar, CalcEigVec and CalcPrincComp clear
// AbortMathProc at entry (CalcPrincComp's own steps clear nothing) and
// report through the process-wide ProcStat and MathFeedBackProc.  For n > 101
// the eigenpairs' reduction (bound by memory) and the QL iteration's scalar
// steps (or the divide and conquer) run on the calling thread, the
// accumulation of the reflectors and the rotations in tiles on the library's
// worker threads (the same bits on every thread count); the sums of CalcCovar
// for many columns run in tiles too, as the dense algebra does (see
// Qel_matrix.h).  CalcRanks and CalcFishQ have no shared state.

// Fills CovMat(j, i) = CovMat(i, j) for the columns LoC..HiC (0/0: all) over
// the rows LoR..HiR (0/0: all) of DataMat; cells outside DataMat read as 0.
// With m observations and x centred by the column means: Mode 0 sum x_i x_j
// / (m - 1) of the raw values; 1 the covariance; 2 the correlation (diagonal
// 1; a constant column correlates 0 with every other); 3 the squared
// correlation (a constant column has 0 on the diagonal too); 4 sum (x_i -
// x_j)^2 / (m - 1); any other mode fills 0 (whatever the data).  Progress:
// m units per cell of the lower triangle (one per row first for modes above
// 0), reported per block of rows (sums made again for the scale report
// nothing more); AbortMathProc is polled between the blocks (CovMat is then
// not written).
bool CalcCovar(const TMatrix* DataMat, TMatrix* CovMat, int32_t LoC, int32_t HiC, int32_t LoR, int32_t HiR,
               int32_t Mode);

// The eigenvalues and eigenvectors of the symmetric matrix Mat (n = its
// column count).  Only the diagonal and the elements above it (row < column)
// are read; those above the diagonal are set to 0.  The result replaces the
// store: eigenvalue i with its unit eigenvector i.  Order: a matrix that is
// already diagonal keeps its diagonal order (eigenvectors the unit vectors);
// otherwise ascending eigenvalues.  Sign: the first element of largest
// magnitude (equal to 1e-12 relative) of every eigenvector is positive.
// Progress: one unit; AbortMathProc is tested once the pairs are found.
bool CalcEigVec(TMatrix* Mat);
// Eigenvalue i for j = 0, element j of eigenvector i for j = 1..n; 0 when
// nothing is stored or i, j lie outside.
double GetEigenResult(int32_t i, int32_t j);
// The size of the stored result; 0 before the first CalcEigVec and after
// RemoveEigenMatrix.
int32_t GetEigenSize();
// Frees the stored result.
void RemoveEigenMatrix();

// CalcCovar of the columns LoC..HiC (given explicitly) into a temporary
// matrix, then CalcEigVec of it.  With Normalise every eigenvalue is divided
// by the sum of their magnitudes (when not 0).  Then a selection sort puts
// the positive eigenvalues first in descending order, each with its
// eigenvector (the first of equal values first; non-positive values keep
// their places behind them).  The sort compares them before the data's
// scale is taken out: eigenvalues of tiny data that underflow to 0 keep the
// order of the data's.
bool CalcPrincComp(const TMatrix* DataMat, int32_t LoC, int32_t HiC, int32_t LoR, int32_t HiR, int32_t Mode,
                   bool Normalise);
bool CalcPrincComp(const TMatrix* DataMat, int32_t LoC, int32_t HiC, int32_t LoR, int32_t HiR, int32_t Mode);

// Ranks (1-based, ties get the mean of their ranks) of the elements of Data
// in their order; Ranks is resized to Data's count.  Returns the tie sum
// sum(t^3 - t) over the runs of equal values (not divided by 12).  NaN ranks
// above every number.
double CalcRanks(const TVector* Data, TVector* Ranks);

// (m1 - m2)^2 / max(s1^2 + s2^2, 1e-6): the same function as in Qel_statis.
double CalcFishQ(double m1, double m2, double s1, double s2);

}  // namespace qel
