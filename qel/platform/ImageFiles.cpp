// Image files: our own BMP reader and writer, PNG read through libpng's
// simplified interface and written by our own one-pass writer on zlib (it
// writes the bytes libpng's writer does, but converts, filters with SSE2 and
// deflates each row as it comes, where libpng chooses filters in plain code
// on a converted copy of the picture), and JPEG through libjpeg with an
// error manager that neither prints nor exits.  Every count and size of a
// file is checked before it is used; a decoder fills temporaries and the
// bitmap changes only on success.
#include <png.h>
#include <zlib.h>
#if defined(__x86_64__) || defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <csetjmp>
#include <cstring>
#include <map>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "qel/platform/Cpu.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/detail/Bitmap.h"

namespace qel {

namespace {

std::atomic<uint64_t> GMaxImagePixels{DefaultMaxImagePixels};

[[noreturn]] void Bad(const std::string& what) { throw EInvalidGraphic(what); }

std::string SizeText(uint64_t w, uint64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// What a reader hands over: the pixels move into the bitmap as they are.
struct TDecoded {
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
  TPixelFormat Format = pf24bit;
  std::vector<TColor> Palette;
};

uint16_t U16(std::span<const uint8_t> d, size_t o) { return static_cast<uint16_t>(d[o] | (d[o + 1] << 8)); }
uint32_t U32(std::span<const uint8_t> d, size_t o) {
  return static_cast<uint32_t>(d[o]) | (static_cast<uint32_t>(d[o + 1]) << 8) | (static_cast<uint32_t>(d[o + 2]) << 16) |
         (static_cast<uint32_t>(d[o + 3]) << 24);
}
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

constexpr uint32_t Pack(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// Limit: the most pixels this call accepts (never more than MaxImagePixels).
bool SizeAllowed(uint64_t w, uint64_t h, uint64_t limit) {
  return w > 0 && h > 0 && w <= INT32_MAX && h <= INT32_MAX && w * h <= std::min(limit, MaxImagePixels());
}

void CheckSize(int64_t w, int64_t h, uint64_t limit) {
  if (w <= 0 || h <= 0) Bad("invalid image size " + std::to_string(w) + " x " + std::to_string(h));
  if (!SizeAllowed(static_cast<uint64_t>(w), static_cast<uint64_t>(h), limit))
    Bad("image of " + SizeText(static_cast<uint64_t>(w), static_cast<uint64_t>(h)) + " pixels is too large");
}

// ---- BMP ----------------------------------------------------------------------

// Channel value of a bit-field pixel, scaled to 0..255.  The channel is the run
// of mask bits from the lowest one; bits of a mask with holes beyond that run
// are not read, so a channel never spills into the others.
struct Field {
  uint32_t mask = 0, run = 0;
  int shift = 0, bits = 0;
  explicit Field(uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (bits + shift < 32 && ((m >> (shift + bits)) & 1)) ++bits;
    run = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  }
  uint32_t Get(uint32_t px) const {
    if (!mask) return 0;
    const uint32_t v = (px >> shift) & run;
    if (bits >= 8) return v >> (bits - 8);
    return v << (8 - bits);  // the format's own stored form: low bits clear
  }
};

// The file and info headers (height made positive, topDown telling the order).
struct TBmpHeader {
  uint32_t offBits = 0, hsize = 0;
  int64_t w = 0, h = 0;
  uint32_t bpp = 0, comp = 0, clrUsed = 0;
  bool topDown = false;
};

TBmpHeader ReadBmpHeader(std::span<const uint8_t> d) {
  if (d.size() < 18 || d[0] != 'B' || d[1] != 'M') Bad("not a BMP file");
  TBmpHeader b;
  b.offBits = U32(d, 10);
  b.hsize = U32(d, 14);
  const uint32_t hsize = b.hsize;
  if (hsize != 12 && hsize != 40 && hsize != 52 && hsize != 56 && hsize != 64 && hsize != 108 && hsize != 124)
    Bad("unsupported BMP header size " + std::to_string(hsize));
  if (d.size() < 14 + static_cast<size_t>(hsize)) Bad("truncated BMP header");
  if (hsize == 12) {
    b.w = U16(d, 18);
    b.h = static_cast<int16_t>(U16(d, 20));
    b.bpp = U16(d, 24);
  } else {
    b.w = static_cast<int32_t>(U32(d, 18));
    b.h = static_cast<int32_t>(U32(d, 22));
    if (U16(d, 26) != 1) Bad("BMP planes must be 1");
    b.bpp = U16(d, 28);
    b.comp = U32(d, 30);
    b.clrUsed = U32(d, 46);
  }
  b.topDown = b.h < 0;
  if (b.topDown) b.h = -b.h;
  return b;
}

void DecodeBMP(std::span<const uint8_t> d, TDecoded& out, uint64_t limit) {
  const TBmpHeader hd = ReadBmpHeader(d);
  const uint32_t offBits = hd.offBits, hsize = hd.hsize, bpp = hd.bpp, comp = hd.comp, clrUsed = hd.clrUsed;
  const int64_t w = hd.w, h = hd.h;
  const bool topDown = hd.topDown;
  CheckSize(w, h, limit);
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) Bad("unsupported BMP depth " + std::to_string(bpp));
  const bool rle = comp == 1 || comp == 2;
  if (comp > 3 && comp != 6) Bad("unsupported BMP compression " + std::to_string(comp));
  if ((comp == 1 && bpp != 8) || (comp == 2 && bpp != 4) || ((comp == 3 || comp == 6) && bpp != 16 && bpp != 32))
    Bad("BMP compression does not fit its depth");
  if (topDown && rle) Bad("top-down BMP cannot be run-length coded");
  // colour masks
  size_t pos = 14 + hsize;
  Field fr(0x00FF0000), fg(0x0000FF00), fb(0x000000FF);
  bool is565 = false;
  if (bpp == 16) fr = Field(0x7C00), fg = Field(0x03E0), fb = Field(0x001F);
  if (comp == 3 || comp == 6) {
    size_t mo = pos;
    if (hsize >= 52) mo = 14 + 40;
    else pos += comp == 6 ? 16 : 12;
    if (d.size() < mo + 12) Bad("truncated BMP colour masks");
    fr = Field(U32(d, mo));
    fg = Field(U32(d, mo + 4));
    fb = Field(U32(d, mo + 8));
    is565 = bpp == 16 && fr.mask == 0xF800 && fg.mask == 0x07E0 && fb.mask == 0x001F;
  }
  // palette
  std::vector<TColor> pal;
  if (bpp <= 8) {
    const uint32_t maxColors = 1u << bpp;
    uint32_t n = clrUsed == 0 ? maxColors : std::min(clrUsed, maxColors);
    const size_t entry = hsize == 12 ? 3 : 4;
    if (pos + n * entry > d.size() || (offBits != 0 && pos + n * entry > offBits && offBits >= pos))
      n = static_cast<uint32_t>(std::min<size_t>(n, (std::min<size_t>(d.size(), offBits > pos ? offBits : d.size()) - pos) / entry));
    if (n == 0) Bad("BMP palette is missing");
    for (uint32_t i = 0; i < n; ++i)
      pal.push_back(RGBToColor(d[pos + i * entry + 2], d[pos + i * entry + 1], d[pos + i * entry]));
  }
  if (offBits < pos || offBits > d.size()) Bad("BMP pixel data offset out of range");
  const size_t W = static_cast<size_t>(w), H = static_cast<size_t>(h);
  const std::span<const uint8_t> data = d.subspan(offBits);
  const size_t stride = ((W * bpp + 31) / 32) * 4;
  if (!rle && data.size() / stride < H) Bad("truncated BMP pixel data");
  std::vector<uint32_t> px(W * H, 0);
  auto palValue = [&](uint32_t idx) -> uint32_t {
    const TColor c = idx < pal.size() ? pal[idx] : pal[0];
    return Pack(GetRValue(c), GetGValue(c), GetBValue(c));
  };
  if (rle) {
    // rows bottom-up; absent pixels stay palette index 0
    std::fill(px.begin(), px.end(), palValue(0));
    size_t i = 0, x = 0, y = 0;
    auto set = [&](uint32_t idx) {
      if (x < W && y < H) px[(H - 1 - y) * W + x] = palValue(idx);
      ++x;
    };
    bool done = false;
    while (!done) {
      if (i + 2 > data.size()) Bad("truncated BMP run-length data");
      const uint8_t a = data[i], b = data[i + 1];
      i += 2;
      if (a > 0) {
        for (uint32_t k = 0; k < a; ++k) set(comp == 1 ? b : ((k & 1) ? (b & 15) : (b >> 4)));
      } else if (b == 0) {
        x = 0;
        ++y;
      } else if (b == 1) {
        done = true;
      } else if (b == 2) {
        if (i + 2 > data.size()) Bad("truncated BMP run-length data");
        x += data[i];
        y += data[i + 1];
        i += 2;
      } else {
        const size_t bytes = comp == 1 ? b : (b + 1) / 2;
        if (i + bytes > data.size()) Bad("truncated BMP run-length data");
        for (uint32_t k = 0; k < b; ++k) set(comp == 1 ? data[i + k] : ((k & 1) ? (data[i + k / 2] & 15) : (data[i + k / 2] >> 4)));
        i += (bytes + 1) & ~size_t{1};
      }
      if (y > H) done = true;
    }
  } else {
    for (size_t r = 0; r < H; ++r) {
      const uint8_t* s = data.data() + r * stride;
      uint32_t* o = px.data() + (topDown ? r : H - 1 - r) * W;
      for (size_t x = 0; x < W; ++x) {
        switch (bpp) {
          case 1: o[x] = palValue((s[x >> 3] >> (7 - (x & 7))) & 1); break;
          case 4: o[x] = palValue((x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4)); break;
          case 8: o[x] = palValue(s[x]); break;
          case 16: {
            const uint32_t v = s[2 * x] | (s[2 * x + 1] << 8);
            o[x] = Pack(fr.Get(v), fg.Get(v), fb.Get(v));
            break;
          }
          case 24: o[x] = Pack(s[3 * x + 2], s[3 * x + 1], s[3 * x]); break;
          default: {
            const uint32_t v = U32(std::span<const uint8_t>(s + 4 * x, 4), 0);
            o[x] = comp == 0 ? (v & 0x00FFFFFFu) : Pack(fr.Get(v), fg.Get(v), fb.Get(v));
          }
        }
      }
    }
  }
  TPixelFormat f = bpp == 1 ? pf1bit : bpp == 4 ? pf4bit : bpp == 8 ? pf8bit : bpp == 16 ? (is565 ? pf16bit : pf15bit)
                 : bpp == 24 ? pf24bit : pf32bit;
  if (bpp == 16 && !is565 && !(fr.mask == 0x7C00 && fg.mask == 0x03E0 && fb.mask == 0x001F)) f = pf24bit;
  out = {static_cast<int32_t>(W), static_cast<int32_t>(H), std::move(px), f, std::move(pal)};
}

}  // namespace

std::vector<uint8_t> EncodeBMP(const TBitmap& b) {
  const TPixelFormat f = b.PixelFormat();
  const uint32_t bpp = f == pf1bit ? 1 : f == pf4bit ? 4 : f == pf8bit ? 8 : (f == pf15bit || f == pf16bit) ? 16
                     : f == pf24bit ? 24 : 32;
  const uint32_t W = static_cast<uint32_t>(b.Width()), H = static_cast<uint32_t>(b.Height());
  const std::vector<TColor>& pal = b.Palette();
  const uint32_t ncol = bpp <= 8 ? static_cast<uint32_t>(pal.size()) : 0;
  const uint32_t masks = f == pf16bit ? 12 : 0;
  const uint64_t stride = ((uint64_t{W} * bpp + 31) / 32) * 4;
  const uint32_t off = 14 + 40 + masks + ncol * 4;
  const uint64_t size = off + stride * H;
  if (size > 0xFFFFFFFFull) Bad("bitmap too large for a BMP file");
  std::vector<uint8_t> v;
  v.reserve(static_cast<size_t>(size));
  v.push_back('B');
  v.push_back('M');
  Put32(v, static_cast<uint32_t>(size));
  Put32(v, 0);
  Put32(v, off);
  Put32(v, 40);
  Put32(v, W);
  Put32(v, H);
  Put16(v, 1);
  Put16(v, bpp);
  Put32(v, f == pf16bit ? 3 : 0);
  Put32(v, static_cast<uint32_t>(stride * H));
  Put32(v, 3780);  // 96 dpi
  Put32(v, 3780);
  Put32(v, ncol);
  Put32(v, 0);
  if (f == pf16bit) {
    Put32(v, 0xF800);
    Put32(v, 0x07E0);
    Put32(v, 0x001F);
  }
  std::map<uint32_t, uint32_t> index;
  for (uint32_t i = 0; i < ncol; ++i) {
    const TColor c = pal[i];
    v.push_back(GetBValue(c));
    v.push_back(GetGValue(c));
    v.push_back(GetRValue(c));
    v.push_back(0);
    index.emplace(Pack(GetRValue(c), GetGValue(c), GetBValue(c)), i);
  }
  std::vector<uint8_t> row(static_cast<size_t>(stride));
  const detail::TQuantizer quantize(b);
  for (uint32_t r = 0; r < H; ++r) {
    const uint32_t* s = b.Bits() + static_cast<size_t>(H - 1 - r) * W;
    std::fill(row.begin(), row.end(), 0);
    for (uint32_t x = 0; x < W; ++x) {
      const uint32_t p = s[x];
      switch (bpp) {
        case 1:
        case 4:
        case 8: {
          auto it = index.find(quantize(p));
          const uint32_t i = it == index.end() ? 0 : it->second;
          if (bpp == 8) row[x] = static_cast<uint8_t>(i);
          else if (bpp == 4) row[x >> 1] |= static_cast<uint8_t>((x & 1) ? i : i << 4);
          else row[x >> 3] |= static_cast<uint8_t>(i << (7 - (x & 7)));
          break;
        }
        case 16: {
          const uint32_t rr = (p >> 16) & 0xFF, gg = (p >> 8) & 0xFF, bb = p & 0xFF;
          const uint32_t w16 = f == pf16bit ? ((rr >> 3) << 11) | ((gg >> 2) << 5) | (bb >> 3)
                                            : ((rr >> 3) << 10) | ((gg >> 3) << 5) | (bb >> 3);
          row[2 * x] = static_cast<uint8_t>(w16);
          row[2 * x + 1] = static_cast<uint8_t>(w16 >> 8);
          break;
        }
        case 24:
          row[3 * x] = static_cast<uint8_t>(p);
          row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
          row[3 * x + 2] = static_cast<uint8_t>(p >> 16);
          break;
        default:
          std::memcpy(&row[4 * x], &p, 4);
      }
    }
    v.insert(v.end(), row.begin(), row.end());
  }
  return v;
}

// ---- PNG -------------------------------------------------------------------------

namespace {

uint32_t BE32(std::span<const uint8_t> d, size_t o) {
  return (static_cast<uint32_t>(d[o]) << 24) | (static_cast<uint32_t>(d[o + 1]) << 16) |
         (static_cast<uint32_t>(d[o + 2]) << 8) | d[o + 3];
}

// What the chunks say about the image data: bits per pixel (from IHDR) and the
// compressed bytes of all IDAT chunks.  The walk stops at a broken chunk; libpng
// reports those.
struct TPngData {
  uint32_t Bits = 0;
  uint64_t Compressed = 0;
};
TPngData ScanPngChunks(std::span<const uint8_t> d) {
  TPngData r;
  for (size_t pos = 8; pos <= d.size() && d.size() - pos >= 12;) {
    const uint32_t len = BE32(d, pos);
    if (len > d.size() - pos - 12) break;
    const uint8_t* type = d.data() + pos + 4;
    if (std::memcmp(type, "IHDR", 4) == 0 && len >= 13) {
      const uint32_t ctype = d[pos + 17];
      r.Bits = d[pos + 16] * (ctype == 2 ? 3u : ctype == 4 ? 2u : ctype == 6 ? 4u : 1u);
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      r.Compressed += len;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    pos += 12 + size_t{len};
  }
  return r;
}

// Deflate codes at most 258 bytes in two bits.
constexpr uint64_t kDeflateMaxExpansion = 1032;

void DecodePNG(std::span<const uint8_t> d, TDecoded& out, uint64_t limit) {
  // the picture may be complete before the end; a file without its end chunk is still cut short
  static const uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  if (std::search(d.begin(), d.end(), std::begin(iend), std::end(iend)) == d.end()) Bad("PNG: truncated file");
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, d.data(), d.size()))
    Bad(std::string("PNG: ") + img.message);
  const bool alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  try {
    CheckSize(img.width, img.height, limit);
    // the filtered rows hold at least width x height x bits / 8 bytes
    const TPngData facts = ScanPngChunks(d);
    if (facts.Bits > 0 && uint64_t{img.width} * img.height > facts.Compressed * kDeflateMaxExpansion * 8 / facts.Bits)
      Bad("PNG: too little image data for " + SizeText(img.width, img.height) + " pixels");
  } catch (...) {
    png_image_free(&img);
    throw;
  }
  img.format = PNG_FORMAT_BGRA;
  std::vector<uint32_t> px(static_cast<size_t>(img.width) * img.height);
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) {
    const std::string msg = img.message;
    png_image_free(&img);
    Bad("PNG: " + msg);
  }
  if (!alpha)
    for (uint32_t& p : px) p &= 0x00FFFFFFu;
  out = {static_cast<int32_t>(img.width), static_cast<int32_t>(img.height), std::move(px), alpha ? pf32bit : pf24bit, {}};
}

}  // namespace

namespace {

// ---- PNG writing ----
// One pass: each row is converted, filtered and handed to deflate as it comes.
// The file is byte for byte what libpng's writer makes of the same pixels at
// its defaults (IHDR, sRGB, IDAT chunks of 8192 bytes, IEND; zlib level 6,
// memLevel 8, Z_FILTERED; each row's filter chosen among all five by the
// least sum of the filtered bytes taken as signed values, the first of equals
// winning), so files written before and after this writer are the same.

enum : unsigned { kFNone = 1, kFSub = 2, kFUp = 4, kFAvg = 8, kFPaeth = 16 };
constexpr size_t kRowPad = 16;  // zero bytes before a row: the left neighbours of its first pixel
constexpr size_t kZBuf = 8192;  // the compressed bytes of one IDAT chunk

inline size_t Cost(uint8_t v) { return v < 128 ? v : 256u - v; }

// Of the left (a), upper (b) and upper left (c) bytes, the one nearest to
// a + b - c, in that order on ties.
inline int PaethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The filters: d[i] from the row r, the row above p (zeros for the first row)
// and their left neighbours a[i], c[i], where a = r - 3 and c = p - 3 (zeros
// left of the first pixel; r[i - 3] would wrap the unsigned index below 3).
// Each returns the sum of the costs, or a part of it once that part exceeds
// Limit (the filter cannot win then).
struct TPortableFilters {
  static size_t None(const uint8_t* r, size_t n) {
    size_t s = 0;
    for (size_t i = 0; i < n; ++i) s += Cost(r[i]);
    return s;
  }
  template <typename Pred>
  static size_t Apply(const uint8_t* r, size_t n, uint8_t* d, size_t limit, Pred pred) {
    size_t s = 0;
    for (size_t i = 0; i < n; ++i) {
      d[i] = static_cast<uint8_t>(r[i] - pred(i));
      s += Cost(d[i]);
      if ((i & 63) == 63 && s > limit) break;
    }
    return s;
  }
  static size_t Sub(const uint8_t* r, const uint8_t*, size_t n, uint8_t* d, size_t limit) {
    return Apply(r, n, d, limit, [a = r - 3](size_t i) { return a[i]; });
  }
  static size_t Up(const uint8_t* r, const uint8_t* p, size_t n, uint8_t* d, size_t limit) {
    return Apply(r, n, d, limit, [p](size_t i) { return p[i]; });
  }
  static size_t Avg(const uint8_t* r, const uint8_t* p, size_t n, uint8_t* d, size_t limit) {
    return Apply(r, n, d, limit, [a = r - 3, p](size_t i) { return (a[i] + p[i]) >> 1; });
  }
  static size_t Paeth(const uint8_t* r, const uint8_t* p, size_t n, uint8_t* d, size_t limit) {
    return Apply(r, n, d, limit,
                 [a = r - 3, p, c = p - 3](size_t i) { return PaethPredictor(a[i], p[i], c[i]); });
  }
};

#if defined(__x86_64__) || defined(__SSE2__)
// The same filters sixteen bytes at a time (SSE2, which every x86-64 has).
struct TSse2Filters {
  // The costs of 16 filtered bytes, as two 64-bit sums.
  static __m128i Costs(__m128i d) {
    const __m128i z = _mm_setzero_si128();
    return _mm_sad_epu8(_mm_min_epu8(d, _mm_sub_epi8(z, d)), z);
  }
  static size_t Total(__m128i acc) {
    return static_cast<size_t>(_mm_cvtsi128_si64(acc)) +
           static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
  }
  static size_t None(const uint8_t* r, size_t n) {
    __m128i acc = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) acc = _mm_add_epi64(acc, Costs(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i))));
    size_t s = Total(acc);
    for (; i < n; ++i) s += Cost(r[i]);
    return s;
  }
  // Kernel(i) gives the 16 predictions from byte i on; Scalar(i) one of them.
  template <typename Kernel, typename Scalar>
  static size_t Apply(const uint8_t* r, size_t n, uint8_t* d, size_t limit, Kernel kernel, Scalar scalar) {
    __m128i acc = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i)), kernel(i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
      acc = _mm_add_epi64(acc, Costs(v));
      if ((i & 63) == 48 && Total(acc) > limit) return Total(acc);
    }
    size_t s = Total(acc);
    for (; i < n; ++i) {
      d[i] = static_cast<uint8_t>(r[i] - scalar(i));
      s += Cost(d[i]);
    }
    return s;
  }
  static __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static size_t Sub(const uint8_t* r, const uint8_t*, size_t n, uint8_t* d, size_t limit) {
    return Apply(r, n, d, limit, [r](size_t i) { return Load(r + i - 3); }, [a = r - 3](size_t i) { return a[i]; });
  }
  static size_t Up(const uint8_t* r, const uint8_t* p, size_t n, uint8_t* d, size_t limit) {
    return Apply(r, n, d, limit, [p](size_t i) { return Load(p + i); }, [p](size_t i) { return p[i]; });
  }
  static size_t Avg(const uint8_t* r, const uint8_t* p, size_t n, uint8_t* d, size_t limit) {
    return Apply(
        r, n, d, limit,
        [r, p](size_t i) {
          const __m128i a = Load(r + i - 3), b = Load(p + i);
          // the rounded-up mean less the bit it rounded up
          return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
        },
        [a = r - 3, p](size_t i) { return (a[i] + p[i]) >> 1; });
  }
  static __m128i Paeth16(__m128i a, __m128i b, __m128i c) {
    const __m128i z = _mm_setzero_si128();
    auto abs16 = [z](__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(z, x)); };
    const __m128i pv = _mm_sub_epi16(b, c), pcv = _mm_sub_epi16(a, c);
    const __m128i pa = abs16(pv), pb = abs16(pcv), pc = abs16(_mm_add_epi16(pv, pcv));
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i notB = _mm_cmpgt_epi16(pb, pc);
    const __m128i bc = _mm_or_si128(_mm_and_si128(notB, c), _mm_andnot_si128(notB, b));
    return _mm_or_si128(_mm_and_si128(notA, bc), _mm_andnot_si128(notA, a));
  }
  static size_t Paeth(const uint8_t* r, const uint8_t* p, size_t n, uint8_t* d, size_t limit) {
    return Apply(
        r, n, d, limit,
        [r, p](size_t i) {
          const __m128i z = _mm_setzero_si128();
          const __m128i a = Load(r + i - 3), b = Load(p + i), c = Load(p + i - 3);
          const __m128i lo = Paeth16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(c, z));
          const __m128i hi = Paeth16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(c, z));
          return _mm_packus_epi16(lo, hi);
        },
        [a = r - 3, p, c = p - 3](size_t i) { return PaethPredictor(a[i], p[i], c[i]); });
  }
};
#endif

// Chooses the filter of row r (its n bytes stand after kRowPad zero bytes, the
// last of them also the type byte of the unfiltered row) and returns the
// filtered row with its type byte in front: r - 1, or one of the two scratch
// rows (each 1 + n bytes), which it may swap.
template <typename F>
const uint8_t* FilterRow(const uint8_t* r, const uint8_t* p, size_t n, unsigned allowed, uint8_t*& tryRow,
                         uint8_t*& spare) {
  if (allowed == kFNone) return r - 1;
  const uint8_t* best = r - 1;
  size_t mins = F::None(r, n);
  auto consider = [&](uint8_t type, size_t sum) {
    if (sum >= mins) return;
    mins = sum;
    tryRow[0] = type;
    best = tryRow;
    std::swap(tryRow, spare);
  };
  if (allowed & kFSub) consider(1, F::Sub(r, p, n, tryRow + 1, mins));
  if (allowed & kFUp) consider(2, F::Up(r, p, n, tryRow + 1, mins));
  if (allowed & kFAvg) consider(3, F::Avg(r, p, n, tryRow + 1, mins));
  if (allowed & kFPaeth) consider(4, F::Paeth(r, p, n, tryRow + 1, mins));
  return best;
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  out.insert(out.end(), b, b + 4);
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t len) {
  PutBE32(out, static_cast<uint32_t>(len));
  const size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  if (len) out.insert(out.end(), data, data + len);
  PutBE32(out, static_cast<uint32_t>(crc32(0, out.data() + at, static_cast<uInt>(len + 4))));
}

// The zlib header of a small image names the smallest window that holds all
// its data (inflate then needs less memory); the data are the same.
void OptimizeCmf(uint8_t* z, uint64_t dataSize) {
  if (dataSize > 16384) return;
  unsigned cmf = z[0];
  if ((cmf & 0x0f) != 8 || (cmf & 0xf0) > 0x70) return;
  unsigned cinfo = cmf >> 4, half = 1u << (cinfo + 7);
  if (dataSize > half) return;
  do {
    half >>= 1;
    --cinfo;
  } while (cinfo > 0 && dataSize <= half);
  cmf = (cmf & 0x0f) | (cinfo << 4);
  z[0] = static_cast<uint8_t>(cmf);
  unsigned flg = z[1] & 0xe0;
  flg += 0x1f - ((cmf << 8) + flg) % 0x1f;
  z[1] = static_cast<uint8_t>(flg);
}

struct TDeflater {
  z_stream Z{};
  bool Open = false;
  ~TDeflater() {
    if (Open) deflateEnd(&Z);
  }
};

template <typename F>
std::vector<uint8_t> WritePNG(const TBitmap& b) {
  const size_t w = static_cast<size_t>(b.Width()), h = static_cast<size_t>(b.Height()), n = 3 * w;
  // the size libpng plans its window by: exact only for rows and heights below 32768
  const uint64_t dataSize = n < 32768 && h < 32768 ? uint64_t{n + 1} * h : 0xffffffffu;
  int windowBits = 15;
  if (dataSize <= 16384)
    for (uint64_t half = 1u << 14; dataSize + 262 <= half; half >>= 1) --windowBits;
  unsigned allowed = kFNone | kFSub | kFUp | kFAvg | kFPaeth;
  if (h == 1) allowed &= ~(kFUp | kFAvg | kFPaeth);
  if (w == 1) allowed &= ~(kFSub | kFAvg | kFPaeth);

  TDeflater d;
  if (deflateInit2(&d.Z, 6, Z_DEFLATED, windowBits, 8, Z_FILTERED) != Z_OK) Bad("PNG: the compressor cannot start");
  d.Open = true;

  std::vector<uint8_t> out;
  out.reserve(64 + n * h / 16);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.insert(out.end(), kSignature, kSignature + 8);
  const uint8_t ihdr[13] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w),
                            uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h),
                            8, 2, 0, 0, 0};  // 8-bit RGB, deflate, adaptive filters, not interlaced
  PutChunk(out, "IHDR", ihdr, 13);
  const uint8_t perceptual = 0;
  PutChunk(out, "sRGB", &perceptual, 1);

  // two rows with zeros to their left and room behind, two scratch rows
  std::vector<uint8_t> buf(2 * (kRowPad + n + 16) + 2 * (n + 1), 0);
  uint8_t* cur = buf.data() + kRowPad;
  uint8_t* prev = cur + n + 16 + kRowPad;
  uint8_t* tryRow = prev + n + 16;
  uint8_t* spare = tryRow + n + 1;
  uint8_t zbuf[kZBuf];
  bool first = true;
  auto emit = [&](size_t len) {
    if (first) OptimizeCmf(zbuf, dataSize);
    first = false;
    PutChunk(out, "IDAT", zbuf, len);
    d.Z.next_out = zbuf;
    d.Z.avail_out = kZBuf;
  };
  d.Z.next_out = zbuf;
  d.Z.avail_out = kZBuf;
  const uint32_t* px = b.Bits();
  for (size_t y = 0; y < h; ++y, px += w) {
    for (size_t x = 0; x < w; ++x) {
      cur[3 * x] = static_cast<uint8_t>(px[x] >> 16);  // the bits hold blue in the low byte
      cur[3 * x + 1] = static_cast<uint8_t>(px[x] >> 8);
      cur[3 * x + 2] = static_cast<uint8_t>(px[x]);
    }
    const uint8_t* row = FilterRow<F>(cur, prev, n, allowed, tryRow, spare);
    // zlib counts input in 32 bits: a row of billions of pixels goes in parts
    for (size_t at = 0; at < n + 1;) {
      const size_t part = std::min<size_t>(n + 1 - at, size_t{1} << 30);
      d.Z.next_in = const_cast<uint8_t*>(row + at);
      d.Z.avail_in = static_cast<uInt>(part);
      at += part;
      while (d.Z.avail_in > 0) {
        if (deflate(&d.Z, Z_NO_FLUSH) != Z_OK) Bad("PNG: compression failed");
        if (d.Z.avail_out == 0) emit(kZBuf);
      }
    }
    std::swap(cur, prev);
  }
  for (;;) {
    const int rc = deflate(&d.Z, Z_FINISH);
    if (rc != Z_OK && rc != Z_STREAM_END) Bad("PNG: compression failed");
    if (rc == Z_STREAM_END) break;
    if (d.Z.avail_out == 0) emit(kZBuf);
  }
  if (d.Z.avail_out < kZBuf) emit(kZBuf - d.Z.avail_out);
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace

std::vector<uint8_t> EncodePNG(const TBitmap& b) {
  if (b.Width() <= 0 || b.Height() <= 0) Bad("cannot write an empty image as PNG");
#if defined(__x86_64__) || defined(__SSE2__)
  if (UseCpuFeature(TCpuFeature::SSE2)) return WritePNG<TSse2Filters>(b);
#endif
  return WritePNG<TPortableFilters>(b);
}

// ---- JPEG ------------------------------------------------------------------------

namespace {

struct JpegErr {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" void JpegErrorExit(j_common_ptr c) {
  JpegErr* e = reinterpret_cast<JpegErr*>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}
extern "C" void JpegOutputMessage(j_common_ptr) {}
extern "C" void JpegEmitMessage(j_common_ptr c, int level) {
  // a file that ends early, or a scan cut short by a marker, is an error, not a grey picture
  if (level < 0 && (c->err->msg_code == JWRN_JPEG_EOF || c->err->msg_code == JWRN_HIT_MARKER)) JpegErrorExit(c);
}

void InitErr(JpegErr& e) {
  jpeg_std_error(&e.pub);
  e.pub.error_exit = JpegErrorExit;
  e.pub.output_message = JpegOutputMessage;
  e.pub.emit_message = JpegEmitMessage;
  e.message[0] = 0;
}

// Notes the components of the current scan (one bit per component); libjpeg
// calls it while it reads a multi-scan file.
struct JpegScans {
  jpeg_progress_mgr pub;
  uint32_t Coded;
};
extern "C" void JpegNoteScan(j_common_ptr c) {
  const auto* d = reinterpret_cast<j_decompress_ptr>(c);
  auto* s = reinterpret_cast<JpegScans*>(c->progress);
  for (int i = 0; i < d->comps_in_scan; ++i) s->Coded |= 1u << d->cur_comp_info[i]->component_index;
}

// Each block costs a Huffman code of at least one bit, or more than 2^-16 bit of
// the arithmetic coder's output.
constexpr uint64_t kHuffmanBlocksPerByte = 8;
constexpr uint64_t kArithBlocksPerByte = uint64_t{8} << 16;

enum TJpegResult { jrOk, jrError, jrTooLarge, jrTooLittleData, jrIncomplete };

// Runs the decoder; on jrError e.message holds libjpeg's reason.  No C++ object
// with a destructor lives in this frame across the jump.
// Without px only the header is read (w and h).
TJpegResult RunJpegDecode(std::span<const uint8_t> d, std::vector<uint32_t>* px, uint32_t* w, uint32_t* h,
                          JpegErr* e, const TProgressEvent* progress, TObject* sender, uint64_t limit) {
  jpeg_decompress_struct cinfo;
  cinfo.err = &e->pub;
  JpegScans scans{};
  scans.pub.progress_monitor = JpegNoteScan;
  if (setjmp(e->jump)) {
    jpeg_destroy_decompress(&cinfo);
    return jrError;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, d.data(), static_cast<unsigned long>(d.size()));
  jpeg_read_header(&cinfo, TRUE);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
  *w = cinfo.image_width;
  *h = cinfo.image_height;
  if (!px) {
    jpeg_destroy_decompress(&cinfo);
    return jrOk;
  }
  // the checks come before libjpeg or we allocate anything the size of the image
  TJpegResult bad = jrOk;
  if (!SizeAllowed(cinfo.image_width, cinfo.image_height, limit)) {
    bad = jrTooLarge;
  } else {
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
      blocks += uint64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks;
    const uint64_t left = cinfo.src->bytes_in_buffer;
    if (blocks > left * (cinfo.arith_code ? kArithBlocksPerByte : kHuffmanBlocksPerByte)) bad = jrTooLittleData;
  }
  if (bad != jrOk) {
    jpeg_destroy_decompress(&cinfo);
    return bad;
  }
  cinfo.progress = &scans.pub;
  JpegNoteScan(reinterpret_cast<j_common_ptr>(&cinfo));
  jpeg_start_decompress(&cinfo);  // reads all scans of a multi-scan file
  // every component, and in a progressive file every coefficient, needs a scan
  bool complete = scans.Coded == (1u << cinfo.num_components) - 1;
  if (cinfo.progressive_mode)
    for (int c = 0; c < cinfo.num_components; ++c)
      for (int k = 0; k < DCTSIZE2; ++k) complete = complete && cinfo.coef_bits[c][k] >= 0;
  if (!complete) {
    jpeg_destroy_decompress(&cinfo);
    return jrIncomplete;
  }
  *w = cinfo.output_width;
  *h = cinfo.output_height;
  px->resize(static_cast<size_t>(*w) * *h);
  uint32_t lastPercent = 0;
  while (cinfo.output_scanline < cinfo.output_height) {
    uint32_t* row = px->data() + static_cast<size_t>(cinfo.output_scanline) * *w;
    JSAMPROW rp = reinterpret_cast<JSAMPROW>(row);
    jpeg_read_scanlines(&cinfo, &rp, 1);
    if (cmyk) {
      // Adobe writes CMYK inverted: the samples are the amounts of light
      uint8_t* b = reinterpret_cast<uint8_t*>(row);
      for (uint32_t x = 0; x < *w; ++x) {
        const uint32_t c = b[4 * x], m = b[4 * x + 1], y = b[4 * x + 2], k = b[4 * x + 3];
        row[x] = Pack((c * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255);
      }
    } else {
      for (uint32_t x = 0; x < *w; ++x) row[x] &= 0x00FFFFFFu;
    }
    const uint32_t pct = static_cast<uint32_t>(uint64_t{cinfo.output_scanline} * 100 / cinfo.output_height);
    if (progress && *progress && pct >= lastPercent + 10) {
      lastPercent = pct;
      (*progress)(sender, psRunning, static_cast<uint8_t>(pct));
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return jrOk;
}

void DecodeJPEG(std::span<const uint8_t> d, TDecoded& out, const TProgressEvent& progress, TObject* sender,
                uint64_t limit) {
  JpegErr e;
  InitErr(e);
  std::vector<uint32_t> px;
  uint32_t w = 0, h = 0;
  switch (RunJpegDecode(d, &px, &w, &h, &e, &progress, sender, limit)) {
    case jrOk: break;
    case jrError: Bad(std::string("JPEG: ") + e.message);
    case jrTooLarge: Bad("JPEG: image of " + SizeText(w, h) + " pixels is not supported");
    case jrTooLittleData: Bad("JPEG: too little image data for " + SizeText(w, h) + " pixels");
    case jrIncomplete: Bad("JPEG: the data ends before the image is complete");
  }
  out = {static_cast<int32_t>(w), static_cast<int32_t>(h), std::move(px), pf24bit, {}};
}

bool RunJpegEncode(const TBitmap* b, int32_t quality, bool gray, unsigned char** mem, unsigned long* size, JpegErr* e) {
  jpeg_compress_struct cinfo;
  cinfo.err = &e->pub;
  if (setjmp(e->jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, mem, size);
  cinfo.image_width = static_cast<JDIMENSION>(b->Width());
  cinfo.image_height = static_cast<JDIMENSION>(b->Height());
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  if (gray) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rp = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(b->Bits() + static_cast<size_t>(cinfo.next_scanline) * b->Width()));
    jpeg_write_scanlines(&cinfo, &rp, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeJPEG(const TBitmap& b, int32_t Quality, bool Grayscale) {
  if (b.Width() == 0 || b.Height() == 0) Bad("cannot write an empty image as JPEG");
  if (b.Width() > 65500 || b.Height() > 65500) Bad("image too large for JPEG");
  JpegErr e;
  InitErr(e);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  const bool ok = RunJpegEncode(&b, std::clamp(Quality, 1, 100), Grayscale, &mem, &size, &e);
  std::vector<uint8_t> out;
  if (ok && mem) out.assign(mem, mem + size);
  std::free(mem);
  if (!ok) Bad(std::string("JPEG: ") + e.message);
  return out;
}

// ---- limits and dispatch ---------------------------------------------------------------

uint64_t MaxImagePixels() { return GMaxImagePixels.load(std::memory_order_relaxed); }
void SetMaxImagePixels(uint64_t Value) { GMaxImagePixels.store(Value, std::memory_order_relaxed); }

TImageFileKind ImageKindOfExtension(std::string_view FileName) {
  const std::string ext = LowerCase(ExtractFileExt(FileName));
  if (ext == ".bmp" || ext == ".dib") return TImageFileKind::Bmp;
  if (ext == ".png") return TImageFileKind::Png;
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe") return TImageFileKind::Jpeg;
  return TImageFileKind::Unknown;
}

TImageFileKind SniffImageKind(std::span<const uint8_t> d) {
  if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') return TImageFileKind::Bmp;
  if (d.size() >= 8 && std::memcmp(d.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return TImageFileKind::Png;
  if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return TImageFileKind::Jpeg;
  return TImageFileKind::Unknown;
}

void DecodeImage(std::span<const uint8_t> Data, TImageFileKind Kind, TBitmap& Bitmap, const TProgressEvent& Progress,
                 TObject* Sender, uint64_t MaxPixels) {
  if (Progress) Progress(Sender, psStarting, 0);
  const uint64_t limit = MaxPixels == 0 ? MaxImagePixels() : MaxPixels;
  TDecoded img;
  switch (Kind) {
    case TImageFileKind::Bmp: DecodeBMP(Data, img, limit); break;
    case TImageFileKind::Png: DecodePNG(Data, img, limit); break;
    case TImageFileKind::Jpeg: DecodeJPEG(Data, img, Progress, Sender, limit); break;
    default: Bad("unknown image format");
  }
  TBitmapAccess::TakePixels(Bitmap, img.Width, img.Height, std::move(img.Pixels), img.Format, std::move(img.Palette));
  if (Progress) Progress(Sender, psEnding, 100);
}

void ReadImageSize(std::span<const uint8_t> Data, TImageFileKind Kind, uint32_t& Width, uint32_t& Height) {
  switch (Kind) {
    case TImageFileKind::Bmp: {
      const TBmpHeader b = ReadBmpHeader(Data);
      Width = static_cast<uint32_t>(std::clamp<int64_t>(b.w, 0, UINT32_MAX));
      Height = static_cast<uint32_t>(std::clamp<int64_t>(b.h, 0, UINT32_MAX));
      return;
    }
    case TImageFileKind::Png: {
      png_image img;
      std::memset(&img, 0, sizeof img);
      img.version = PNG_IMAGE_VERSION;
      if (!png_image_begin_read_from_memory(&img, Data.data(), Data.size())) Bad(std::string("PNG: ") + img.message);
      Width = img.width;
      Height = img.height;
      png_image_free(&img);
      return;
    }
    case TImageFileKind::Jpeg: {
      JpegErr e;
      InitErr(e);
      uint32_t w = 0, h = 0;
      if (RunJpegDecode(Data, nullptr, &w, &h, &e, nullptr, nullptr, 0) != jrOk) Bad(std::string("JPEG: ") + e.message);
      Width = w;
      Height = h;
      return;
    }
    default: Bad("unknown image format");
  }
}

namespace {

std::vector<uint8_t> ReadAll(TStream& s) {
  const int64_t n = s.Size() - s.Position();
  std::vector<uint8_t> v(static_cast<size_t>(std::max<int64_t>(n, 0)));
  if (!v.empty()) s.ReadBuffer(v.data(), static_cast<int64_t>(v.size()));
  return v;
}

std::vector<uint8_t> ReadFile(const std::string& name) {
  TFileStream f(name, fmOpenRead | fmShareDenyWrite);
  return ReadAll(f);
}

void WriteFile(const std::string& name, const std::vector<uint8_t>& data) {
  TFileStream f(name, fmCreate);
  f.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
}

void LoadInto(const std::string& name, std::span<const uint8_t> data, TImageFileKind fallback, TBitmap& b,
              const TProgressEvent& progress, TObject* sender) {
  TImageFileKind k = SniffImageKind(data);
  if (k == TImageFileKind::Unknown) k = fallback;
  try {
    DecodeImage(data, k, b, progress, sender);
  } catch (const EInvalidGraphic& e) {
    throw EInvalidGraphic(name.empty() ? "Invalid image: " + e.Message()
                                       : "Invalid image file \"" + name + "\": " + e.Message());
  }
}

}  // namespace

void TBitmap::LoadFromFile(const std::string& FileName) {
  const std::vector<uint8_t> data = ReadFile(FileName);
  LoadInto(FileName, data, ImageKindOfExtension(FileName), *this, OnProgress, this);
}

void TBitmap::SaveToFile(const std::string& FileName) const {
  switch (ImageKindOfExtension(FileName)) {
    case TImageFileKind::Png: WriteFile(FileName, EncodePNG(*this)); break;
    case TImageFileKind::Jpeg: WriteFile(FileName, EncodeJPEG(*this, 90)); break;
    default: WriteFile(FileName, EncodeBMP(*this));
  }
}

void TBitmap::LoadFromStream(TStream& Stream) {
  const std::vector<uint8_t> data = ReadAll(Stream);
  LoadInto("", data, TImageFileKind::Bmp, *this, OnProgress, this);
}

void TBitmap::SaveToStream(TStream& Stream) const {
  const std::vector<uint8_t> v = EncodeBMP(*this);
  Stream.WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
}

// ---- JPEG and PNG images -------------------------------------------------------------

TJPEGImage::TJPEGImage() : FBitmap(std::make_unique<TBitmap>()) {}
TJPEGImage::~TJPEGImage() = default;
int32_t TJPEGImage::Width() const { return FBitmap->Width(); }
int32_t TJPEGImage::Height() const { return FBitmap->Height(); }
void TJPEGImage::SetCompressionQuality(int32_t Value) { FQuality = std::clamp(Value, 1, 100); }
void TJPEGImage::LoadFromFile(const std::string& FileName) {
  const std::vector<uint8_t> data = ReadFile(FileName);
  LoadInto(FileName, data, TImageFileKind::Jpeg, *FBitmap, OnProgress, this);
  if (OnChange) OnChange(this);
}
void TJPEGImage::SaveToFile(const std::string& FileName) const {
  WriteFile(FileName, EncodeJPEG(*FBitmap, FQuality, FGrayscale));
}
void TJPEGImage::LoadFromStream(TStream& Stream) {
  const std::vector<uint8_t> data = ReadAll(Stream);
  LoadInto("", data, TImageFileKind::Jpeg, *FBitmap, OnProgress, this);
  if (OnChange) OnChange(this);
}
void TJPEGImage::SaveToStream(TStream& Stream) const {
  const std::vector<uint8_t> v = EncodeJPEG(*FBitmap, FQuality, FGrayscale);
  Stream.WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
}
void TJPEGImage::Assign(const TPersistent* Source) {
  if (auto* b = dynamic_cast<const TBitmap*>(Source)) {
    FBitmap->CopyFrom(*b);
  } else if (auto* j = dynamic_cast<const TJPEGImage*>(Source)) {
    FBitmap->CopyFrom(*j->FBitmap);
    FQuality = j->FQuality;
    FGrayscale = j->FGrayscale;
  } else if (auto* p = dynamic_cast<const TPNGImage*>(Source)) {
    FBitmap->CopyFrom(p->Bitmap());
  } else {
    TPersistent::Assign(Source);
    return;
  }
  if (OnChange) OnChange(this);
}

TPNGImage::TPNGImage() : FBitmap(std::make_unique<TBitmap>()) {}
TPNGImage::~TPNGImage() = default;
int32_t TPNGImage::Width() const { return FBitmap->Width(); }
int32_t TPNGImage::Height() const { return FBitmap->Height(); }
void TPNGImage::LoadFromFile(const std::string& FileName) {
  const std::vector<uint8_t> data = ReadFile(FileName);
  LoadInto(FileName, data, TImageFileKind::Png, *FBitmap, OnProgress, this);
  if (OnChange) OnChange(this);
}
void TPNGImage::SaveToFile(const std::string& FileName) const { WriteFile(FileName, EncodePNG(*FBitmap)); }
void TPNGImage::LoadFromStream(TStream& Stream) {
  const std::vector<uint8_t> data = ReadAll(Stream);
  LoadInto("", data, TImageFileKind::Png, *FBitmap, OnProgress, this);
  if (OnChange) OnChange(this);
}
void TPNGImage::SaveToStream(TStream& Stream) const {
  const std::vector<uint8_t> v = EncodePNG(*FBitmap);
  Stream.WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
}
void TPNGImage::Assign(const TPersistent* Source) {
  if (auto* b = dynamic_cast<const TBitmap*>(Source)) {
    FBitmap->CopyFrom(*b);
  } else if (auto* p = dynamic_cast<const TPNGImage*>(Source)) {
    FBitmap->CopyFrom(*p->FBitmap);
  } else if (auto* j = dynamic_cast<const TJPEGImage*>(Source)) {
    FBitmap->CopyFrom(j->Bitmap());
  } else {
    TPersistent::Assign(Source);
    return;
  }
  if (OnChange) OnChange(this);
}

}  // namespace qel
