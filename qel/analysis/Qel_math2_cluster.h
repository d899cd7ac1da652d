// Nearest neighbours and clustering. Part of Qel_math2.h, whose opening block
// gives the accuracy, the failure values and the threads of the filters and
// convolutions; the section below describes its own routines.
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

// ---- nearest neighbours and clustering ----------------------------------------------
// Rows of the data matrix are the objects, columns the variables; distances
// are Euclidean over all columns unless said otherwise.  Neighbour lists hold
// at most 100 (FindNearestNeighbors) or 50 (MeanDistanceKNN) entries; an
// equal distance ranks ahead of the equal ones found before it.  The
// distance loops of FindNearestNeighbors, MeanDistanceKNN, kMeansClustering
// and AgglomClustering run several rows at a time with AVX2 where the
// processor has it; every sum keeps the column order, so both paths give the
// same bits (the distances to the k-means centres are summed with fused
// multiply-adds on both paths).
// Accuracy (tests/data/cluster_reference.txt): nearest neighbours, the
// average estimate and the k-means centres equal scikit-learn 1.2 (brute
// force, Lloyd, initial centres = rows) to 1e-12, the k-means sum of squares
// to 1e-10; at an offset (columns near 1e8 or 1e12 with a spread of 1) the
// k-means centres are the exact means of their clusters within a unit in
// the last place (the plain means corrected by the mean deviation), and the
// quadratic estimate is the exact fit's within 1e-13 (offsets 1e3 to 1e8,
// spreads down to 0.01); the six agglomeration rules give
// scipy 1.10's merges and merge distances to 1e-12 (Ward on squared
// Euclidean distances equals scipy's Ward squared).  Scale: squared
// distances of data far from 1 would overflow (or pass the 1.7e38 the
// neighbour lists start from) or lose their digits to underflow; data whose
// largest magnitude lies above 2^100 or below 2^-400 are searched and
// clustered times a power of two that brings it near 1 (on a copy; the
// single-point search looks only when its list shows such a distance), and
// the distances, centres and sums of squares scaled back, so 2^k X gives 2^k
// times X's distances (4^k its sums of squares) wherever they are doubles.
// Kernels: exp(-|V1 - V2|^2 / Width^2) from the differences in units of
// Width.
// Failure values: kMeansClustering raises EQELMath2Error (too many or fewer
// than one cluster; the iteration limit after the results are complete)
// and returns -1 after an abort (the results as far as computed);
// AgglomClustering returns -1 after an abort; EstimateByKNN's quadratic fit
// gives 0 when it fails (an abort included).  Storage that cannot be had
// raises EQELMath2Error "<routine>: not enough memory" (the outputs then
// untouched); beyond that the routines raise nothing and do nothing when an
// argument is absent.
// Threads: caller's thread, except the search for a matrix of points: when
// it is large (about 4 million multiply-adds and more), it runs groups of
// points on worker threads of its own, one per logical processor, and waits
// for all of them; every point gets the same bits on any number of threads.
// It reads the data only, reports no progress and does not look at
// AbortMathProc.  kMeansClustering and AgglomClustering use the process-wide
// progress globals (AgglomClustering clears AbortMathProc at its entry),
// kMeansClustering with a seed the shared random generator.

// How EstimateByKNN combines the targets of the neighbours.
enum TKnnWMode : uint8_t { kwmGauss, kwmAverage, kwmMedian, kwmLinear, kwmBiQuad };
// The Lance-Williams update rules of AgglomClustering.
enum TClusterMethod : uint8_t { cmSingleLink, cmCompleteLink, cmWard, cmAvgLink, cmFlexLink, cmUpgma };
extern const std::array<std::string_view, 6> ClusterMethodID;
// A caller's distance of row ix to the query; empty: Euclidean.
using TCalcDistFunc = std::function<double(int32_t ix)>;

// The k (limited to 100 and to DataMat's row count) nearest of the rows
// FirstRow..LastRow (not clamped: a row outside reads as zeros) to Point,
// over columns 1..NrOfElem of Point, or by DistFunc when given: KNN(1, i)
// the row number of the i-th nearest, KNN(2, i) its distance (KNN is not
// resized; entries beyond it are dropped; 0 and 1.7e38 where fewer rows
// were visited).  Among equal distances the later row ranks first.
void FindNearestNeighbors(int32_t k, const TMatrix* DataMat, int32_t FirstRow, int32_t LastRow, const TVector* Point,
                          TMatrix* KNN, const TCalcDistFunc& DistFunc);
// The same search for many points at once: point q is row q of Points (its
// columns are the elements of the point).  Index(i, q) and Dist(i, q)
// (resized to k x the number of points, k limited as above) receive the row
// number and the distance of the i-th nearest; every point gets what a
// search of its own gives it.  Tiles of rows stay in the cache while a
// group of points passes over them, so many points cost much less than as
// many calls; groups run on every processor (see Threads above).
void FindNearestNeighbors(int32_t k, const TMatrix* DataMat, int32_t FirstRow, int32_t LastRow, const TMatrix* Points,
                          TIntMatrix* Index, TMatrix* Dist);
// Estimate of the target at Point from its k nearest rows (weights: Gauss
// exp(-(Width d / dm)^2), plain mean, median, linear 1 - d / dm / Width
// (0 when no weight is positive), or a local quadratic least-squares fit by
// SVDSolve in the neighbours' deviations from Point, so that an offset in
// the data costs no digits (the raw terms' minimum-norm fit where the terms
// are dependent or fewer neighbours than terms), 0 when it fails); MeanDist
// the mean neighbour distance dm (0.001 is used for the weights when dm is
// 0).  k < 1: Estimate and MeanDist 0.
void EstimateByKNN(const TMatrix* DataMat, const TVector* Targets, int32_t k, TKnnWMode Mode, double Width,
                   const TVector* Point, double& Estimate, double& MeanDist);
// Dist[i] := the mean distance of row i to its k (1..50, at most the range)
// nearest rows of the range, itself included.  The range is clamped and
// ordered; Dist is not resized.
void MeanDistanceKNN(const TMatrix* DataMat, int32_t k, int32_t FirstRow, int32_t LastRow, TVector* Dist);
// NumCenters centres of the rows FirstRow..LastRow, by merging the closest
// pair (weighted means) until NumCenters remain; Centers(c, i) for the
// columns of Centers (not resized); MeanDist the mean distance of a centre to
// its nearest other centre (1e5 at most).  Works on a copy: DataMat keeps
// every bit.  NumCenters < 1 or an absent argument: nothing happens.
void FindCenters(const TMatrix* DataMat, int32_t FirstRow, int32_t LastRow, int32_t NumCenters, TMatrix* Centers,
                 double& MeanDist);
// k-means (Lloyd) from rows 1..NumClusters, or with RandSeed > 0 from rows
// drawn by the seeded shared generator; clusters renumbered by decreasing
// size.  Centers (columns x clusters), ClusterIx (rows) and ClusterSize are
// resized.  The result is the sum of squared distances to the centres.
double kMeansClustering(const TMatrix* DataMat, int32_t Unused1, int32_t Unused2, int32_t NumClusters,
                        TMatrix* Centers, TIntVector* ClusterIx);
double kMeansClustering(const TMatrix* DataMat, int32_t Unused1, int32_t Unused2, int32_t NumClusters,
                        int32_t RandSeed, TMatrix* Centers, TIntVector* ClusterIx, TIntVector* ClusterSize);
// An empirical number of k-means passes, at least 20.
int32_t kMeansEstimatedSteps(int32_t p, int32_t q, int32_t r);
// Agglomerative clustering of the rows: Linkage (3 x (n - 1)) row s holds
// the identifiers of the merged pair and the new one n + s, MergeDist their
// distance, NodePos the drawing positions of the n leaves and n - 1 nodes.
// Each step merges the closest active pair (the first in row order on ties;
// a cached nearest partner per row keeps a step near O(n)); FlexParam is
// clamped to 0.5..1.  0, or -1 after an abort (results cleared).  The
// distances take about 4 n (n + 4) bytes.
int32_t AgglomClustering(TObject* Sender, TMatrix* DataMat, TDistMode DistMode, TClusterMethod Method,
                         double FlexParam, TIntMatrix* Linkage, TVector* MergeDist, TVector* NodePos,
                         const TFeedbackProc& FeedBack, const TOnCalcDistanceEvent& CalcDist);
// exp(-min(20, |V1 - V2|^2 / Width^2)) over the elements of V2 (of the
// columns of Mat for the row Row); NaN counts as 20.
double CalcGaussKernel(const TVector* V1, const TVector* V2, double Width);
double CalcGaussKernelMat(const TVector* V, const TMatrix* Mat, int32_t Row, double Width);

}  // namespace qel
