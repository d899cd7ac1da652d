// Combinations, permutations and the nearest-value search.
#include <bitset>
#include <cmath>
#include <cstring>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_univconst.h"
#include "qel/core/detail/Entry.h"

namespace qel {

bool NextCombination(TCombination& C, int32_t n) {
  const int32_t k = C[0];
  if (n < 1 || n > 255 || k < 1 || k > n) return false;
  for (int32_t p = 1; p <= k; ++p)
    if (C[p] < 1 || C[p] > n || (p > 1 && C[p] <= C[p - 1])) return false;
  int32_t p = k;
  while (p >= 1 && C[p] >= n - k + p) --p;
  if (p < 1) return false;
  ++C[p];
  for (int32_t q = p + 1; q <= k; ++q) C[q] = static_cast<uint8_t>(C[q - 1] + 1);
  return true;
}

bool NextPermutation(TCombination& P) {
  const int32_t n = P[0];
  std::bitset<256> seen;
  for (int32_t i = 1; i <= n; ++i) {
    if (P[i] < 1 || P[i] > n || seen[P[i]]) return false;
    seen[P[i]] = true;
  }
  // Level a moves the value n - a + 1; when that value already stands at
  // position a, the level below takes a step and the value returns to the front.
  // Every value of the levels above stands at its end position, so the value of
  // level a lies in 1..a.
  int32_t a = n;
  while (a > 1) {
    const int32_t v = n - a + 1;
    int32_t q = 1;
    while (P[q] != v) ++q;
    if (q != a) {
      P[q] = P[q + 1];
      P[q + 1] = static_cast<uint8_t>(v);
      // The levels above that ran to their end return their values to the front.
      for (int32_t b = a + 1; b <= n; ++b) {
        std::memmove(&P[2], &P[1], static_cast<size_t>(b - 1));
        P[1] = static_cast<uint8_t>(n - b + 1);
      }
      return true;
    }
    --a;
  }
  return false;
}

int32_t IndexOfNearestArrayValue(double x, std::span<const double> Data) {
  return detail::Entry(-1, [&]() -> int32_t {
    double best = static_cast<double>(uc_MaxDouble);
    int32_t result = -1;
    bool unordered = false;  // a NaN distance was met: every later element is taken
    for (size_t i = 0; i < Data.size(); ++i) {
      const double d = std::fabs(Data[i] - x);
      if (std::isnan(d)) unordered = true;
      if (unordered || d < best) {
        best = d;
        result = static_cast<int32_t>(i);
      }
    }
    return result;
  });
}

int32_t IndexOfNearestArrayValue(int32_t x, std::span<const int32_t> Data) {
  return detail::Entry(-1, [&]() -> int32_t {
    int64_t best = INT64_MAX;
    int32_t result = -1;
    for (size_t i = 0; i < Data.size(); ++i) {
      const int64_t d = std::abs(static_cast<int64_t>(Data[i]) - x);
      if (d < best) {
        best = d;
        result = static_cast<int32_t>(i);
      }
    }
    return result;
  });
}

}  // namespace qel
