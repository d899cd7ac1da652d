// The PNG writer on small pictures, down to one pixel wide: the file is byte
// for byte what libpng's writer makes of the same pixels at its defaults, on
// the SSE2 path and on the portable one.  The input gives the pixels as the
// residuals of one row filter, so that any filter can be made to win, also
// on rows shorter than the 16 bytes of a vector.
//   byte 0   the filter the residuals are of (mod 5: none, sub, up, average, Paeth)
//   byte 1   width 1 + b % 64; byte 2: height 1 + b % 16
//   byte 3   the top byte of every pixel (the writer leaves it out)
//   then     the residuals of red, green and blue, row by row (zeros past the end)
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/tests/PngReference.h"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int filter = in.Byte() % 5;
  const int w = in.Small(1, 64), h = in.Small(1, 16);
  const uint32_t top = uint32_t{in.Byte()} << 24;

  // the rows as R, G, B bytes, each byte its residual plus the filter's prediction
  const size_t n = 3 * size_t(w);
  std::vector<uint8_t> rgb(n * h);
  for (size_t y = 0; y < size_t(h); ++y)
    for (size_t i = 0; i < n; ++i) {
      const int a = i >= 3 ? rgb[y * n + i - 3] : 0, b = y > 0 ? rgb[(y - 1) * n + i] : 0;
      const int c = i >= 3 && y > 0 ? rgb[(y - 1) * n + i - 3] : 0;
      const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
      const int predict[5] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
      rgb[y * n + i] = static_cast<uint8_t>(in.Byte() + predict[filter]);
    }
  TBitmap bmp(w, h);
  uint32_t* px = bmp.Bits();
  for (size_t k = 0; k < size_t(w) * h; ++k)
    px[k] = top | uint32_t{rgb[3 * k]} << 16 | uint32_t{rgb[3 * k + 1]} << 8 | rgb[3 * k + 2];

  const std::vector<uint8_t> reference = LibpngReference(bmp);
  FUZZ_CHECK(!reference.empty());
  FUZZ_CHECK(EncodePNG(bmp) == reference);
  TForcePortableKernels portable;
  FUZZ_CHECK(EncodePNG(bmp) == reference);
  return 0;
}
