// Image files: whatever the bytes, decoding either raises EInvalidGraphic and
// leaves the bitmap alone, or gives a picture within the size limit that the
// stream reader reads alike and that survives the BMP and PNG writers.
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/Streams.h"
#include "qel/platform/detail/Bitmap.h"

using namespace qel;

namespace {

constexpr uint64_t kMaxPixels = uint64_t{1} << 20;  // keeps each run small

bool SamePixels(const TBitmap& a, const TBitmap& b, uint32_t Mask) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  const size_t n = static_cast<size_t>(a.Width()) * a.Height();
  for (size_t i = 0; i < n; ++i)
    if ((a.Bits()[i] & Mask) != (b.Bits()[i] & Mask)) return false;
  return true;
}

bool Decodes(std::span<const uint8_t> Data, TImageFileKind Kind, TBitmap& B) {
  try {
    DecodeImage(Data, Kind, B);
    return true;
  } catch (const EInvalidGraphic&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const bool limited = (SetMaxImagePixels(kMaxPixels), true);
  (void)limited;
  const std::span<const uint8_t> data(Data, Size);
  TImageFileKind kind = SniffImageKind(data);
  const bool sniffed = kind != TImageFileKind::Unknown;
  if (!sniffed) kind = static_cast<TImageFileKind>(1 + Size % 3);

  TBitmap b(3, 2);
  b.SetPixel(1, 1, 0x123456);
  if (!Decodes(data, kind, b)) {
    // a failed read changes nothing
    FUZZ_CHECK(b.Width() == 3 && b.Height() == 2 && b.GetPixel(1, 1) == 0x123456 && b.GetPixel(0, 0) == 0xFFFFFF);
    return 0;
  }
  FUZZ_CHECK(b.Width() > 0 && b.Height() > 0);
  FUZZ_CHECK(uint64_t(b.Width()) * uint64_t(b.Height()) <= kMaxPixels);
  const TPixelFormat f = b.PixelFormat();
  const size_t n = static_cast<size_t>(b.Width()) * b.Height();
  if (f != pf32bit)
    for (size_t i = 0; i < n; ++i) FUZZ_CHECK(b.Bits()[i] <= 0xFFFFFF);
  if (f == pf1bit || f == pf4bit || f == pf8bit) {
    const detail::TQuantizer quantize(b);
    for (size_t i = 0; i < n; ++i) FUZZ_CHECK(quantize(b.Bits()[i]) == b.Bits()[i]);
  }

  if (kind == TImageFileKind::Bmp || sniffed) {
    TMemoryStream s;
    s.WriteBuffer(Data, static_cast<int64_t>(Size));
    s.SetPosition(0);
    TBitmap viaStream;
    viaStream.LoadFromStream(s);
    FUZZ_CHECK(SamePixels(viaStream, b, 0xFFFFFFFF) && viaStream.PixelFormat() == f);
  }

  // the writers' output reads back to the same colours (BMP drops alpha)
  const std::vector<uint8_t> bmp = EncodeBMP(b);
  TBitmap again;
  FUZZ_CHECK(Decodes(bmp, TImageFileKind::Bmp, again));
  FUZZ_CHECK(again.PixelFormat() == f || (f == pfDevice && again.PixelFormat() == pf32bit));
  FUZZ_CHECK(SamePixels(again, b, 0xFFFFFF));
  if (n <= 65536) {
    const std::vector<uint8_t> png = EncodePNG(b);
    TBitmap fromPng;
    FUZZ_CHECK(Decodes(png, TImageFileKind::Png, fromPng));
    FUZZ_CHECK(SamePixels(fromPng, b, 0xFFFFFF));
    if (n <= 4096) {
      TBitmap fromJpeg;
      FUZZ_CHECK(Decodes(EncodeJPEG(b, 75), TImageFileKind::Jpeg, fromJpeg));
      FUZZ_CHECK(fromJpeg.Width() == b.Width() && fromJpeg.Height() == b.Height());
    }
  }
  return 0;
}
