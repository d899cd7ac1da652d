// Picture helpers of the controls' tests: pixel counts, colour probes around
// a point, pictures compared, and golden pictures in the test data
// (QEL_WRITE_GOLDEN=1 in the environment writes them anew first).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "qel/platform/Graphics.h"

namespace widgettest {

inline size_t CountColor(const qel::TBitmap& b, qel::TColor c, qel::TRect r = qel::TRect(0, 0, 1 << 30, 1 << 30)) {
  size_t n = 0;
  for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, b.Height()); ++y)
    for (int x = std::max(r.Left, 0); x < std::min(r.Right, b.Width()); ++x) n += b.GetPixel(x, y) == c;
  return n;
}

// Whether the colour appears within Radius pixels (a square) of (X, Y).
inline bool ColorNear(const qel::TBitmap& b, int X, int Y, qel::TColor c, int Radius = 1) {
  return CountColor(b, c, qel::TRect(X - Radius, Y - Radius, X + Radius + 1, Y + Radius + 1)) > 0;
}

inline bool SamePixels(const qel::TBitmap& A, const qel::TBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
  for (int y = 0; y < A.Height(); ++y)
    for (int x = 0; x < A.Width(); ++x)
      if (A.GetPixel(x, y) != B.GetPixel(x, y)) return false;
  return true;
}

inline void ExpectGolden(const qel::TBitmap& Picture, const std::string& Name) {
  const std::string path = std::string(QEL_TEST_DATA_DIR) + "/" + Name;
  if (std::getenv("QEL_WRITE_GOLDEN")) Picture.SaveToFile(path);
  qel::TBitmap golden;
  golden.LoadFromFile(path);
  ASSERT_EQ(golden.Width(), Picture.Width()) << Name;
  ASSERT_EQ(golden.Height(), Picture.Height()) << Name;
  for (int y = 0; y < Picture.Height(); ++y)
    for (int x = 0; x < Picture.Width(); ++x)
      ASSERT_EQ(Picture.GetPixel(x, y), golden.GetPixel(x, y)) << Name << " " << x << "," << y;
}

}  // namespace widgettest
