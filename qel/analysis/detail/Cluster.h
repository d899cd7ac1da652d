// Kernels shared by the nearest-neighbour and clustering routines.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qel {
class TMatrix;
}

namespace qel::detail {

// Out[i] := sum over c = 0..Nc-1 of (Cols[c][Off + i] - P[c])^2 for
// i = 0..Cnt-1, summed in column order (so every path gives the same bits).
using TSqDistFn = void (*)(const double* const* Cols, int32_t Nc, const double* P, int64_t Off, int32_t Cnt,
                           double* Out);
// The AVX2 kernel when the processor has it (and no override forbids it),
// else the portable one.
TSqDistFn SqDistKernel();

// TSqDistFn for a search that only wants sums up to Limit: a group of 16
// rows whose partial sums all exceed Limit may get +inf in place of its sums
// (the others get their exact sums).  Bit g of Mask is set when a sum of the
// rows 16 g..16 g + 15 may lie at or below Limit; Cnt is at most 512.
using TSqDistBoundedFn = void (*)(const double* const* Cols, int32_t Nc, const double* P, int64_t Off, int32_t Cnt,
                                  double Limit, double* Out, uint32_t& Mask);
TSqDistBoundedFn SqDistBoundedKernel();
// Two points at once (each row's values are loaded once for both): OutP as
// TSqDistBoundedFn for P and LimitP, OutQ for Q and LimitQ; a group of 16
// rows may get +inf for both only when all its sums exceed their limits.
// MaskP and MaskQ as Mask there.
using TSqDistBounded2Fn = void (*)(const double* const* Cols, int32_t Nc, const double* P, const double* Q,
                                   int64_t Off, int32_t Cnt, double LimitP, double LimitQ, double* OutP,
                                   double* OutQ, uint32_t& MaskP, uint32_t& MaskQ);
TSqDistBounded2Fn SqDistBounded2Kernel();

// For the rows Off..Off+Cnt-1: Ix[i] := the centre j (0-based; the lower on
// ties) of smallest squared distance and Best[i] that distance, starting from
// the largest double with Ix 0; Centres holds K rows of Nc values, Wide the
// same values each repeated 4 times (what the vector path reads).  Each
// distance is summed in column order with fused multiply-adds (s :=
// fma(d, d, s)) on every path.
using TNearestCentreFn = void (*)(const double* const* Cols, int32_t Nc, const double* Centres, const double* Wide,
                                  int32_t K, int64_t Off, int32_t Cnt, int32_t* Ix, double* Best);
TNearestCentreFn NearestCentreKernel();

// Sums[(Ix[i] - 1) * Stride + c] += Cols[c][i] for the rows i = 0..Cnt-1 and
// c = 0..Nc-1, in row order, and ++Sizes[Ix[i] - 1]; Stride >= Nc rounded up
// to a multiple of 4 (the vector path adds whole groups of 4 columns).
using TCentreSumFn = void (*)(const double* const* Cols, int32_t Nc, const int32_t* Ix, int32_t Cnt, double* Sums,
                              int32_t Stride, int32_t* Sizes);
TCentreSumFn CentreSumKernel();

// One k-means pass: Ix[i] := the centre (1-based, the lower on ties) of
// smallest squared distance, BestDist[i] that distance; Centres holds K rows
// of NrOfColumns values.  True when an assignment changed.
bool KMeansAssign(const TMatrix& DataMat, const std::vector<double>& Centres, int32_t K, std::vector<int32_t>& Ix,
                  std::vector<double>& BestDist);
// Centres := the means of their objects (zeros without objects), Sizes the
// counts.
void KMeansCentres(const TMatrix& DataMat, const std::vector<int32_t>& Ix, int32_t K, std::vector<double>& Centres,
                   std::vector<int32_t>& Sizes);

// Squared distances of data far from 1 overflow (or pass the 1.7e38 the
// neighbour lists start from) or lose their digits to underflow: such data
// are searched times 2^-E, a power of two that brings the largest magnitude
// near 1 (exact), and the distances scaled back.  E is 0 for data that are
// safe as they are (largest magnitude in [2^-400, 2^100], all zero, or not
// finite).
int DistanceExponent(double Largest);
// The largest magnitude of the columns 1..Nc, rows R0..R1 (1-based, inside M).
double LargestMagnitude(const TMatrix& M, int32_t Nc, int64_t R0, int64_t R1);
// The columns 1..Nc of M times 2^-E.
std::unique_ptr<TMatrix> ScaledCopy(const TMatrix& M, int32_t Nc, int E);

}  // namespace qel::detail
