// The steps of AgglomClustering (internal to qelnum; tests reach them here).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qel/analysis/Qel_math2_cluster.h"
#include "qel/numerics/detail/Matrix.h"

namespace qel::detail {

// The greedy agglomeration of n >= 2 objects over the triangle of their
// distances (see Qel_math2_cluster_agglom.cpp for its layout).  Rows are the
// objects 0..n-1 as numbered now: a compaction renumbers the active ones
// 0..m-1 in order.  Steps: one of the two distance fills, then Merge for
// s = 1..n-1.
class TAgglomeration {
 public:
  explicit TAgglomeration(int32_t n);
  TAgglomeration(const TAgglomeration&) = delete;
  TAgglomeration& operator=(const TAgglomeration&) = delete;

  // The distances of all pairs of DataMat's rows, Euclidean (squared unless
  // Root), each sum in column order as DistanceOfObjects has it.
  void EuclideanDistances(const TMatrix& DataMat, bool Root);
  // The distances by DataMat.DistanceOfObjects(Mode, ...), with CalcDist
  // standing in for the matrix's OnCalcDistance meanwhile.
  void CallerDistances(TMatrix& DataMat, TDistMode Mode, const TOnCalcDistanceEvent& CalcDist);

  // Merge step s (1..n-1): the closest active pair a < b (the first in row
  // order on ties; the first two active rows when no distance is below
  // infinity) becomes cluster n + s in row b, its distances to the others by
  // Method's rule; a leaves.
  void Merge(int32_t s, TClusterMethod Method, double Beta);

  // The pair that Merge would take now.
  void ClosestPair(int32_t& a, int32_t& b);
  // The distance of the rows i < j.
  double Distance(int32_t i, int32_t j) const;
  // The active rows, in order.
  const std::vector<int32_t>& Active() const { return FAct; }
  // Per step s: the identifiers of the merged pair and the new one
  // (Linkage()[3 (s - 1) + 0..2]), their distance (MergeDistances()[s - 1]).
  const std::vector<int32_t>& Linkage() const { return FLink; }
  const std::vector<double>& MergeDistances() const { return FMerge; }

 private:
  double& At(int32_t i, int32_t j);
  // Row i's nearest later partner found afresh.
  void Rescan(int32_t i);
  // Row k's new distance v to the merged cluster in row b (a left).
  void Note(int32_t k, double v, int32_t a, int32_t b);
  // The merged cluster's distances by Rule, the cached minima kept true.
  template <class Rule>
  void UpdateDistances(int32_t a, int32_t b, size_t ia, size_t ib, Rule rule);
  // When half the rows of the triangle have left, the active ones move
  // together into its leading panels.
  void Compact();

  int32_t FN;
  std::vector<int64_t> FColBase;
  TStorageOf<double> FD;
  std::vector<double> FRowMin;
  std::vector<int32_t> FRowArg;
  std::vector<char> FStale;
  std::vector<int32_t> FIdent, FSize, FAct;
  int32_t FDim;  // rows of the triangle in use
  std::vector<int32_t> FLink;
  std::vector<double> FMerge;
};

// The drawing positions of the n leaves and n - 1 nodes (index 1..2n - 1 of
// the result; 0 unused): leaves numbered 1..n in the order of a walk from the
// last merge (a node gives its second member, then its first), each node
// midway between its members.
std::vector<double> DendrogramPositions(const std::vector<int32_t>& Linkage, int32_t n);

}  // namespace qel::detail
