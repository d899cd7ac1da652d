// The gap sequence of the library's comb sort.
#include "qel/core/Qel_qelbase.h"

namespace qel {

int32_t CombSortNextGap(int32_t Gap) {
  const auto g = static_cast<int32_t>(static_cast<Extended>(Gap) / 1.3L);
  return g < 1 ? 1 : g;
}

double CombSortEstimate(int32_t N) {
  double estimate = 0;
  int32_t g = N;
  do {
    g = CombSortNextGap(g);
    estimate += N - g;
  } while (g != 1);
  return estimate + N;
}

}  // namespace qel
