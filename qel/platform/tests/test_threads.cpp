// Bitmaps and text drawing from several threads, the bounded font cache and
// the plain path of the blending kernel.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qel/platform/Cpu.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/Streams.h"
#include "qel/platform/detail/Text.h"

using namespace qel;

namespace {

// A bitmap with a few lines of text in the given font size and angle.
std::vector<uint32_t> Picture(int32_t size, int32_t orientation, bool mono = false) {
  TBitmap b(160, 90);
  TCanvas& c = b.Canvas();
  c.Font().SetName("DejaVu Sans");
  c.Font().SetSize(size);
  c.Font().SetOrientation(orientation);
  if (mono) c.Font().SetQuality(fqNonAntialiased);
  c.Brush().SetStyle(bsClear);
  c.TextOut(5, 40, "Größe 12,5 µm");
  c.TextOut(5, 60, "The quick brown fox");
  std::vector<uint32_t> px(static_cast<size_t>(b.Width()) * b.Height());
  std::memcpy(px.data(), b.ScanLine(0), px.size() * 4);
  return px;
}

}  // namespace

TEST(TextThreads, ThreadsDrawingOnTheirOwnBitmapsGetTheSinglePicture) {
  // first alone, then four threads at once: two share a font, two have their own
  const std::vector<std::pair<int32_t, int32_t>> fonts{{9, 0}, {9, 0}, {13, 300}, {21, 0}};
  std::vector<std::vector<uint32_t>> alone;
  for (auto [size, angle] : fonts) alone.push_back(Picture(size, angle));
  std::vector<std::vector<uint32_t>> together(fonts.size());
  std::vector<std::thread> threads;
  for (size_t k = 0; k < fonts.size(); ++k)
    threads.emplace_back([&, k] {
      for (int rep = 0; rep < 20; ++rep) together[k] = Picture(fonts[k].first, fonts[k].second);
    });
  for (auto& t : threads) t.join();
  for (size_t k = 0; k < fonts.size(); ++k) EXPECT_EQ(together[k], alone[k]) << k;
}

TEST(TextThreads, TheFontCacheStaysBounded) {
  // A canvas keeps drawing with its instance after the cache has dropped it.
  TBitmap b(60, 30), again(60, 30);
  b.Canvas().Font().SetSize(10);
  b.Canvas().TextOut(2, 2, "Ag");
  for (int32_t size = 11; size < 11 + 2 * FontInstanceCacheSize; ++size) {
    TCanvas measure;
    measure.Font().SetSize(size);
    EXPECT_GT(measure.TextWidth("W"), 0);
    ASSERT_LE(detail::FontInstanceCount(), FontInstanceCacheSize);
  }
  EXPECT_EQ(detail::FontInstanceCount(), FontInstanceCacheSize);
  b.Canvas().TextOut(2, 14, "Ag");
  again.Canvas().Font().SetSize(10);
  again.Canvas().TextOut(2, 2, "Ag");
  again.Canvas().TextOut(2, 14, "Ag");
  for (int y = 0; y < 30; ++y)
    ASSERT_EQ(std::memcmp(b.ScanLine(y), again.ScanLine(y), 60 * 4), 0) << y;
}

TEST(TextThreads, BlendingKernelMatchesThePlainPath) {
  for (auto [size, angle] : std::vector<std::pair<int32_t, int32_t>>{{8, 0}, {11, 0}, {17, 450}, {30, 900}}) {
    const auto vector = Picture(size, angle);
    TForcePortableKernels plain;
    EXPECT_EQ(Picture(size, angle), vector) << size << " " << angle;
  }
}

TEST(BitmapThreads, ThreadsSavingOnePaletteBitmapGetTheSameFile) {
  // saving a palette bitmap looks up the nearest palette colours, which must
  // not share a cache between readers
  TBitmap b(64, 48);
  b.SetPixelFormat(pf4bit);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) b.Bits()[y * 64 + x] = static_cast<uint32_t>(x * 0x030507 + y * 0x0B0D11) & 0xFFFFFF;
  TMemoryStream alone;
  b.SaveToStream(alone);
  std::vector<std::string> files(4);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < files.size(); ++k)
    threads.emplace_back([&, k] {
      for (int rep = 0; rep < 10; ++rep) {
        TMemoryStream s;
        b.SaveToStream(s);
        files[k].assign(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
      }
    });
  for (auto& t : threads) t.join();
  const std::string expected(reinterpret_cast<const char*>(alone.Memory()), static_cast<size_t>(alone.Size()));
  for (const std::string& f : files) EXPECT_EQ(f, expected);
}
