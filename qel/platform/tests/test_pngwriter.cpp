// The PNG writer against libpng's writer at its defaults (what EncodePNG was
// before it wrote files itself), on both filter paths, and against one deflate
// stream of the rows it filtered.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "qel/platform/Cpu.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/tests/PngReference.h"

using namespace qel;

namespace {

struct TChunk {
  std::string Type;
  std::vector<uint8_t> Data;
};
std::vector<TChunk> Chunks(const std::vector<uint8_t>& png) {
  std::vector<TChunk> v;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t len = (uint32_t(png[at]) << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    v.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                 std::vector<uint8_t>(png.begin() + at + 8, png.begin() + at + 8 + len)});
    at += 12 + len;
  }
  return v;
}

uint32_t Rng(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

// Pictures where every filter wins somewhere: flat areas, noise, gradients in
// both directions, lines and smooth shading, of sizes around the edge cases
// (one row, one column, rows not a multiple of 16 bytes).
void Picture(TBitmap& b, int w, int h, uint32_t seed) {
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int band = (y / 7 + x / 11 + int(seed)) % 6;
      TColor c;
      switch (band) {
        case 0: c = clWhite; break;
        case 1: c = Rng(seed) & 0xFFFFFF; break;
        case 2: c = RGBToColor(uint8_t(x * 3), uint8_t(y * 5), 90); break;
        case 3: c = RGBToColor(uint8_t((x + y) * 7), uint8_t(x * y), uint8_t(255 - x)); break;
        case 4: c = (x + 2 * y) % 9 == 0 ? clBlack : 0xE0F0FF; break;
        default: c = RGBToColor(uint8_t(128 + 100 * std::sin(x * 0.07)), uint8_t(y), uint8_t(x ^ y)); break;
      }
      b.SetPixel(x, y, c);
    }
}

}  // namespace

TEST(PngWriter, BytesAsLibpngWritesThemOnBothPaths) {
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {5, 3}, {6, 40}, {33, 17}, {100, 60}, {301, 207}};
  for (const Size& s : sizes)
    for (uint32_t seed : {1u, 4u}) {
      TBitmap b;
      Picture(b, s.w, s.h, seed);
      const std::vector<uint8_t> ref = LibpngReference(b);
      ASSERT_FALSE(ref.empty());
      EXPECT_EQ(EncodePNG(b), ref) << s.w << " x " << s.h;
      TForcePortableKernels portable;
      EXPECT_EQ(EncodePNG(b), ref) << s.w << " x " << s.h << ", portable";
    }
}

TEST(PngWriter, RoundTripAndOneDeflateStream) {
  TBitmap b;
  Picture(b, 403, 250, 2);
  const std::vector<uint8_t> png = EncodePNG(b);
  TBitmap back;
  DecodeImage(png, TImageFileKind::Png, back);
  ASSERT_EQ(back.Width(), 403);
  ASSERT_EQ(back.Height(), 250);
  for (int y = 0; y < 250; ++y)
    for (int x = 0; x < 403; ++x) ASSERT_EQ(back.GetPixel(x, y), b.GetPixel(x, y)) << x << ", " << y;

  // IHDR, sRGB, IDAT chunks of 8192 bytes but the last, IEND
  const std::vector<TChunk> c = Chunks(png);
  ASSERT_GE(c.size(), 5u);
  EXPECT_EQ(c[0].Type, "IHDR");
  EXPECT_EQ(c[1].Type, "sRGB");
  EXPECT_EQ(c.back().Type, "IEND");
  std::vector<uint8_t> z;
  for (size_t k = 2; k + 1 < c.size(); ++k) {
    EXPECT_EQ(c[k].Type, "IDAT");
    if (k + 2 < c.size()) {
      EXPECT_EQ(c[k].Data.size(), 8192u);
    }
    z.insert(z.end(), c[k].Data.begin(), c[k].Data.end());
  }
  // the filtered rows, compressed again in one call at the same settings
  const size_t rows = 250 * (3 * 403 + 1);
  std::vector<uint8_t> filtered(rows);
  uLongf n = rows;
  ASSERT_EQ(uncompress(filtered.data(), &n, z.data(), z.size()), Z_OK);
  ASSERT_EQ(n, rows);
  for (size_t y = 0; y < 250; ++y) EXPECT_LE(filtered[y * (3 * 403 + 1)], 4);
  z_stream s{};
  ASSERT_EQ(deflateInit2(&s, 6, Z_DEFLATED, 15, 8, Z_FILTERED), Z_OK);
  std::vector<uint8_t> again(deflateBound(&s, rows));
  s.next_in = filtered.data();
  s.avail_in = uInt(rows);
  s.next_out = again.data();
  s.avail_out = uInt(again.size());
  ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  again.resize(s.total_out);
  deflateEnd(&s);
  EXPECT_EQ(again, z);
}

TEST(PngWriter, EmptyBitmapRaises) {
  TBitmap b;
  EXPECT_THROW(EncodePNG(b), EInvalidGraphic);
}
