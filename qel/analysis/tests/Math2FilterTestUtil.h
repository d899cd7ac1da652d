// Helpers of the filter and convolution tests: the scipy reference values of
// tests/data/math2_reference.txt (written once by make_math2_reference.py)
// and vectors and arrays built from lists.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/analysis/tests/ReferenceFile.h"

namespace qel::test {

inline const Values& Ref(const std::string& key) { return ReferenceValues("math2_reference.txt", key); }

// A reference matrix "rows columns elements..." as a [column][row] array:
// array element [i][j] is the matrix element (i, j) of numpy's a[i, j].
inline TDouble2DArray RefArray(const std::string& key) {
  const Values& v = Ref(key);
  if (v.size() < 2) return {};
  const auto rows = static_cast<size_t>(v[0]), cols = static_cast<size_t>(v[1]);
  TDouble2DArray a(rows, TDoubleArray(cols));
  for (size_t i = 0; i < rows; ++i)
    for (size_t j = 0; j < cols; ++j) a[i][j] = v[2 + i * cols + j];
  return a;
}

// The same as a TMatrix: numpy's a[i, j] is GetVal(j + 1, i + 1).
inline void RefMatrix(const std::string& key, TMatrix& m) {
  const Values& v = Ref(key);
  const auto rows = static_cast<int32_t>(v[0]), cols = static_cast<int32_t>(v[1]);
  m.Resize(cols, rows);
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j) m.SetVal(j + 1, i + 1, v[2 + static_cast<size_t>(i * cols + j)]);
}

inline void Fill(TVector& v, const Values& x) {
  v.Resize(static_cast<int32_t>(x.size()));
  for (size_t i = 0; i < x.size(); ++i) v.Data()[i] = x[i];
}

inline Values ValuesOf(const TVector& v) { return Values(v.Data(), v.Data() + v.NrOfElem()); }

// Largest difference relative to max(1, largest reference magnitude); NaN
// must meet NaN.
inline double MaxRelDiff(const Values& got, const Values& want) {
  double scale = 1, d = 0;
  for (double w : want) scale = std::max(scale, std::fabs(w));
  if (got.size() != want.size()) return 1e300;
  for (size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(got[i]) != std::isnan(want[i])) return 1e300;
    if (!std::isnan(want[i])) d = std::max(d, std::fabs(got[i] - want[i]));
  }
  return d / scale;
}

}  // namespace qel::test
