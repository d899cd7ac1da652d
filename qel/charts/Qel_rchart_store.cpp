// The chart's data items: records, and runs of line items kept as points.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qel/charts/Qel_rchart_items.h"
#include "qel/platform/System.h"

namespace qel {

namespace detail {

namespace {
// Two mebibytes: the alignment of large blocks and the unit their size is rounded up to.
constexpr size_t kHugePage = size_t{2} << 20;
}

void* AllocItemBlock(size_t Bytes) {
  void* p = nullptr;
  if (Bytes >= kHugePage / 2) {
    // aligned_alloc wants a size that is a multiple of the alignment, so a 3 MiB request becomes 4
    // MiB.
    const size_t size = (Bytes + kHugePage - 1) / kHugePage * kHugePage;
    p = std::aligned_alloc(kHugePage, size);
    if (p) AdviseHugePages(p, size);
  } else {
    // malloc(0) may return null, which the check below would take for a failed allocation.
    p = std::malloc(Bytes > 0 ? Bytes : 1);
  }
  if (!p) throw std::bad_alloc();
  return p;
}

// Serves both branches of AllocItemBlock, as free releases malloc and aligned_alloc memory alike.
void FreeItemBlock(void* P) noexcept { std::free(P); }

}  // namespace detail

namespace {

// A run point must read back byte for byte as the record it stands for, so
// the record may hold no padding and is compared as bytes past its point.
static_assert(sizeof(TrcChartItem) == 4 * sizeof(double) + 4 * sizeof(TColor) + 6 * sizeof(int32_t) +
                                          sizeof(TPenStyle) + sizeof(uint8_t) + sizeof(TrcItem) + sizeof(bool) +
                                          sizeof(TFrameStyle) + sizeof(TCoordMode) + sizeof(TrcChartItem::Text));
static_assert(offsetof(TrcChartItem, x) == 0 && offsetof(TrcChartItem, y) == sizeof(double));

}  // namespace

// Index of the last run whose First is at or below i, or -1. Item i may still lie past that run's
// end, so callers check Len as well. With runs starting at 2 and 10, i = 7 gives 0.
int32_t TrcItemStore::RunBefore(int32_t i) const {
  if (FRuns.empty() || i < FRuns.front().First) return -1;
  if (i >= FRuns.back().First) return static_cast<int32_t>(FRuns.size()) - 1;
  const auto it = std::upper_bound(FRuns.begin(), FRuns.end(), i, [](int32_t v, const TRun& r) { return v < r.First; });
  return static_cast<int32_t>(it - FRuns.begin()) - 1;
}

// A run point is assembled in Scratch, so the result changes when Scratch is reused; any other
// item is returned as a direct reference into FRecs.
const TrcChartItem& TrcItemStore::RefInRuns(int32_t i, TrcChartItem& Scratch) const {
  const int32_t k = RunBefore(i);
  if (k >= 0) {
    const TRun& r = FRuns[static_cast<size_t>(k)];
    if (i < r.First + r.Len) {
      Scratch = FRecs[static_cast<size_t>(r.Rec)];
      Scratch.x = FX[r.Off + static_cast<size_t>(i - r.First)];
      Scratch.y = FY[r.Off + static_cast<size_t>(i - r.First)];
      return Scratch;
    }
  }
  return FRecs[static_cast<size_t>(i - PointsThrough(k))];
}

// Keeps the pool ending exactly where the last run ends, since PushSlow extends that run by
// appending to FX and FY.
void TrcItemStore::TrimPool() {
  const size_t end = FRuns.empty() ? 0 : FRuns.back().Off + static_cast<size_t>(FRuns.back().Len);
  FX.resize(end);
  FY.resize(end);
  if (FRuns.empty()) {
    FX.shrink_to_fit();
    FY.shrink_to_fit();
  }
}

// Turns run k back into plain records placed right after its opening record. Item indices stay the
// same, so later runs shift only Rec, not First. Unless k was the last run, its points stay in the
// pool as a gap, because TrimPool cuts only the tail.
void TrcItemStore::ExpandRun(size_t k) {
  const TRun r = FRuns[k];
  std::vector<TrcChartItem> recs(static_cast<size_t>(r.Len), FRecs[static_cast<size_t>(r.Rec)]);
  for (size_t j = 0; j < recs.size(); ++j) {
    recs[j].x = FX[r.Off + j];
    recs[j].y = FY[r.Off + j];
  }
  FRecs.insert(FRecs.begin() + r.Rec + 1, recs.begin(), recs.end());
  for (size_t n = k + 1; n < FRuns.size(); ++n) FRuns[n].Rec += r.Len;
  FRuns.erase(FRuns.begin() + static_cast<ptrdiff_t>(k));
  FPoints -= r.Len;
  TrimPool();
}

TrcChartItem& TrcItemStore::Mut(int32_t i) {
  const int32_t k = RunBefore(i);
  if (k >= 0 && i < FRuns[static_cast<size_t>(k)].First + FRuns[static_cast<size_t>(k)].Len) {
    ExpandRun(static_cast<size_t>(k));
    return Mut(i);
  }
  // The record opening a run lends the run its attributes.
  const auto next = static_cast<size_t>(k + 1);
  if (next < FRuns.size() && FRuns[next].First == i + 1) ExpandRun(next);
  return FRecs[static_cast<size_t>(i - PointsThrough(k))];
}

// The full list is built before any member changes, so an exception while copying leaves the store
// as it was.
TrcItemStore::TRecords& TrcItemStore::Flat() {
  if (FRuns.empty()) return FRecs;
  TRecords all;
  all.reserve(static_cast<size_t>(Size()));
  ForEach(0, Size(), [&](int32_t, const TrcChartItem& It) {
    all.push_back(It);
    return true;
  });
  FRecs.swap(all);
  FRuns.clear();
  FPoints = 0;
  TrimPool();
  return FRecs;
}

void TrcItemStore::Clear() {
  FRecs.clear();
  FRecs.shrink_to_fit();
  FRuns.clear();
  FPoints = 0;
  TrimPool();
}

void TrcItemStore::TruncateSlow(int32_t N) {
  if (N <= 0) return Clear();
  const int32_t k = RunBefore(N);
  if (k >= 0 && N < FRuns[static_cast<size_t>(k)].First + FRuns[static_cast<size_t>(k)].Len) {
    TRun& r = FRuns[static_cast<size_t>(k)];
    // With a run at First 2 and Len 5, N = 4 leaves Len 2; N = 2 leaves 0 and the run is dropped,
    // its opening record staying.
    r.Len = N - r.First;
    FRecs.resize(static_cast<size_t>(r.Rec) + 1);
    FRuns.resize(static_cast<size_t>(r.Len > 0 ? k + 1 : k));
  } else {
    FRecs.resize(static_cast<size_t>(N - PointsThrough(k)));
    FRuns.resize(static_cast<size_t>(k + 1));
  }
  FPoints = N - static_cast<int32_t>(FRecs.size());
  TrimPool();
}

void TrcItemStore::PushSlow(const TrcChartItem& It) {
  if (It.ItemKind == TrcItem::tkLineto && !FRecs.empty()) {
    const TrcChartItem& last = FRecs.back();
    if (last.ItemKind == TrcItem::tkLineto && SameButPoint(last, It)) {
      const auto rec = static_cast<int32_t>(FRecs.size()) - 1;
      // The first line item stays a record; the next one alike opens a run at item index Size(),
      // taken before FPoints grows.
      if (FRuns.empty() || FRuns.back().Rec != rec) FRuns.push_back({rec, Size(), 0, FX.size()});
      FX.push_back(It.x);
      FY.push_back(It.y);
      ++FRuns.back().Len;
      ++FPoints;
      return;
    }
  }
  FRecs.push_back(It);
}

TrcChartItem& TrcItemStore::PushRecord(const TrcChartItem& It) { return FRecs.emplace_back(It); }

}  // namespace qel
