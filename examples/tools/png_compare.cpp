// png_compare A.png B.png: exit 0 when both pictures have the same size and
// pixels, else 1 with the size or the first differing pixel and the count.
#include <cstdio>
#include <exception>

#include "qel/platform/Graphics.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: png_compare A.png B.png\n");
    return 2;
  }
  qel::TBitmap a, b;
  try {
    a.LoadFromFile(argv[1]);
    b.LoadFromFile(argv[2]);
  } catch (const std::exception& e) {
    std::printf("cannot read: %s\n", e.what());
    return 1;
  }
  if (a.Width() != b.Width() || a.Height() != b.Height()) {
    std::printf("size %dx%d, want %dx%d\n", b.Width(), b.Height(), a.Width(), a.Height());
    return 1;
  }
  long differ = 0;
  int fx = -1, fy = -1;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if ((a.Canvas().Pixels(x, y) & 0xFFFFFF) != (b.Canvas().Pixels(x, y) & 0xFFFFFF)) {
        if (differ++ == 0) fx = x, fy = y;
      }
  if (differ == 0) return 0;
  std::printf("%ld pixels differ, the first at (%d, %d)\n", differ, fx, fy);
  return 1;
}
