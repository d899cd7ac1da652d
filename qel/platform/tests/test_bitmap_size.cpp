// A bitmap's new size keeps its top-left pixels and whitens the rest, also
// when the buffer it had is used again (every way of growing and shrinking).
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "qel/platform/Graphics.h"

using namespace qel;

TEST(BitmapSize, KeepsTheTopLeftPixelsThroughEverySizeChange) {
  const std::pair<int32_t, int32_t> sizes[] = {{40, 30}, {50, 30}, {30, 30}, {30, 40}, {45, 20}, {20, 45},
                                               {40, 30}, {0, 10},  {12, 0},  {7, 9},   {60, 50}, {40, 30},
                                               {41, 29}, {39, 31}, {1, 1},   {40, 30}};
  TBitmap b;
  std::vector<uint32_t> model;  // what the pixels must be, 0x00BBGGRR
  int32_t w = 0, h = 0;
  uint32_t next = 1;
  for (const auto& [nw, nh] : sizes) {
    b.SetSize(nw, nh);
    std::vector<uint32_t> m(static_cast<size_t>(nw) * nh, clWhite);
    for (int32_t y = 0; y < std::min(h, nh); ++y)
      for (int32_t x = 0; x < std::min(w, nw); ++x) m[static_cast<size_t>(y) * nw + x] = model[static_cast<size_t>(y) * w + x];
    model = std::move(m);
    w = nw;
    h = nh;
    ASSERT_EQ(b.Width(), w);
    ASSERT_EQ(b.Height(), h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        ASSERT_EQ(b.GetPixel(x, y), model[static_cast<size_t>(y) * w + x]) << nw << "x" << nh << " at " << x << "," << y;
    // New pixels everywhere for the next change.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t v = (next++ * 2654435761u) & 0xFFFFFF;
        b.SetPixel(x, y, v);
        model[static_cast<size_t>(y) * w + x] = v;
      }
  }
}
