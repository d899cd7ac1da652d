// Compares a picture with its golden file in the test data, pixel by pixel;
// QEL_WRITE_GOLDEN=1 in the environment writes the file anew first.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qel/platform/Graphics.h"

namespace charttest {

inline void ExpectGolden(const qel::TBitmap& Picture, const std::string& Name) {
  const std::string path = std::string(QEL_TEST_DATA_DIR) + "/" + Name;
  if (std::getenv("QEL_WRITE_GOLDEN")) Picture.SaveToFile(path);
  qel::TBitmap golden;
  golden.LoadFromFile(path);
  ASSERT_EQ(golden.Width(), Picture.Width());
  ASSERT_EQ(golden.Height(), Picture.Height());
  for (int y = 0; y < Picture.Height(); ++y)
    for (int x = 0; x < Picture.Width(); ++x)
      ASSERT_EQ(Picture.GetPixel(x, y), golden.GetPixel(x, y)) << Name << " " << x << "," << y;
}

}  // namespace charttest
