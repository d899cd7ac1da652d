/*
 * Checks how bitmaps pass in and out of image files, and how text, fonts, printer pages and the
 * clipboard behave, by comparing pixels and sizes. The typical image test fills a bitmap from a
 * seeded random source, encodes it to a temporary file or to memory, decodes it into another
 * bitmap and compares the two with SamePixels. Tests of damaged data decode into a small bitmap
 * with one red pixel and check after the failure that its size and that pixel are unchanged. The
 * printer and the clipboard are reached through global functions, so their tests also take care of
 * the state they start from or leave.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "qel/platform/Clipbrd.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/Printers.h"
#include "qel/platform/Streams.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/Guards.h"
#include "qel/platform/tests/WorkMeter.h"

using namespace qel;

namespace {

// The process id keeps test programs that run at the same time out of each other's files. Within
// one process the same name gives the same path, so the tests remove their files when they are
// done.
std::string TempName(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("qel_img_" + std::to_string(::getpid()) + "_" + name)).string();
}

void Fill(TBitmap& b, uint32_t seed) {
  // A fixed seed makes the picture the same on each run, so a failure can be repeated.
  // Random(0x1000000) yields 0 to 0xFFFFFF, which covers the three colour channels and leaves the
  // top byte zero.
  TRestore keep(RandSeed, seed);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.SetPixel(x, y, static_cast<TColor>(Random(0x1000000)));
}

std::vector<uint8_t> Bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void WriteBytes(const std::string& file, const std::vector<uint8_t>& v) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // caller can read the file at once.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size()));
}

// The sizes are compared first, so the loops never read outside the second bitmap. Pixels are
// compared as colours, so bitmaps of different pixel formats can still be equal; a test that cares
// about the format checks it separately.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
  return true;
}

}  // namespace

TEST(ImageFiles, BmpRoundTripsEveryDepthExactly) {
  for (TPixelFormat f : {pf32bit, pf24bit, pf16bit, pf15bit, pf8bit, pf4bit, pf1bit}) {
    // BMP rows are padded to a multiple of 4 bytes. With 13 pixels a row takes 39 bytes at 24 bits
    // and is padded to 40, and at 1 bit it takes 2 bytes and is padded to 4.
    TBitmap b(13, 7);  // odd width: row padding
    b.SetPixelFormat(f);
    // Low depths cannot hold most of these random colours. That does no harm, because the
    // comparison below reads back what b really stored and not the colours that were asked for.
    Fill(b, 7 + f);
    const std::string name = TempName("rt.bmp");
    b.SaveToFile(name);
    TBitmap r;
    r.LoadFromFile(name);
    EXPECT_EQ(r.PixelFormat(), f);
    EXPECT_TRUE(SamePixels(b, r)) << int(f);
    std::remove(name.c_str());
  }
  // streams carry BMP
  TBitmap b(5, 3);
  Fill(b, 3);
  TMemoryStream ms;
  b.SaveToStream(ms);
  // Saving leaves the position behind the last byte, so without this the load would begin at the
  // end of the stream.
  ms.SetPosition(0);
  TBitmap r;
  r.LoadFromStream(ms);
  EXPECT_TRUE(SamePixels(b, r));
}

TEST(ImageFiles, BmpReaderKnowsTopDownAndRunLengthFiles) {
  // 4 x 2, 8-bit, RLE8: row 0 (bottom) = 2 x index 1, 2 x index 2; row 1 = absolute 0 1 2 1
  std::vector<uint8_t> pal = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0};  // black, red, green (BGR0)
  // The pairs read: 2 x index 1, 2 x index 2, then 0 0 for end of line. Next 0 4 starts an
  // absolute run of four literal indexes, which needs no padding byte since four is even, and 0 1
  // ends the bitmap.
  std::vector<uint8_t> rle = {2, 1, 2, 2, 0, 0, 0, 4, 0, 1, 2, 1, 0, 1};
  std::vector<uint8_t> f = {'B', 'M'};
  // BMP fields are little-endian, so the lowest byte goes first: 40 is stored as 28 00 00 00 in
  // hexadecimal.
  auto p32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i)));
  };
  auto p16 = [&](uint16_t v) { f.push_back(uint8_t(v)), f.push_back(uint8_t(v >> 8)); };
  // The pixel data follow the 14-byte file header, the 40-byte info header and the 12-byte
  // palette, so they begin at 66. With 14 bytes of run-length data the whole file has 80 bytes.
  const uint32_t off = 14 + 40 + uint32_t(pal.size());
  p32(off + uint32_t(rle.size()));
  p32(0);
  p32(off);
  // From here on comes the info header: its own size, width 4, height 2, one plane, 8 bits per
  // pixel, compression 1 for RLE8, the size of the data, two resolutions left at zero, 3 palette
  // entries in use and no count of important ones.
  p32(40);
  p32(4);
  p32(2);
  p16(1);
  p16(8);
  p32(1);
  p32(uint32_t(rle.size()));
  p32(0);
  p32(0);
  p32(3);
  p32(0);
  f.insert(f.end(), pal.begin(), pal.end());
  f.insert(f.end(), rle.begin(), rle.end());
  const std::string name = TempName("rle.bmp");
  WriteBytes(name, f);
  TBitmap b;
  b.LoadFromFile(name);
  ASSERT_EQ(b.Width(), 4);
  EXPECT_EQ(b.PixelFormat(), pf8bit);
  // A positive height stores the bottom row first, so the first run of the data lands in y = 1 and
  // the absolute run in y = 0.
  EXPECT_EQ(b.GetPixel(0, 1), clRed);
  EXPECT_EQ(b.GetPixel(3, 1), clLime);
  EXPECT_EQ(b.GetPixel(0, 0), clBlack);
  EXPECT_EQ(b.GetPixel(2, 0), clLime);
  // top-down 24-bit: negative height
  TBitmap t(2, 2);
  t.SetPixelFormat(pf24bit);
  Fill(t, 5);
  std::vector<uint8_t> v = EncodeBMP(t);
  // rewrite as top-down: flip the two rows and negate the height
  const size_t stride = 8;
  std::vector<uint8_t> flipped = v;
  std::copy(v.begin() + 54, v.begin() + 54 + stride, flipped.begin() + 54 + stride);
  std::copy(v.begin() + 54 + stride, v.begin() + 54 + 2 * stride, flipped.begin() + 54);
  // The height is the 4-byte field at offset 22, and -2 as a 32-bit value is 0xFFFFFFFE. The sign
  // only tells the order of the rows, so the picture must come out the same as t.
  const uint32_t negH = uint32_t(-2);
  for (int i = 0; i < 4; ++i) flipped[22 + i] = uint8_t(negH >> (8 * i));
  WriteBytes(name, flipped);
  TBitmap td;
  td.LoadFromFile(name);
  EXPECT_TRUE(SamePixels(t, td));
  std::remove(name.c_str());
}

// Colour masks with holes: each channel takes the run of bits from its lowest
// one, so that no channel spills into the others.
TEST(ImageFiles, BmpMasksWithHolesKeepChannelsApart) {
  TBitmap one(1, 1);
  one.SetPixelFormat(pf16bit);
  std::vector<uint8_t> v = EncodeBMP(one);  // masks at 54, pixels at 66
  auto put32 = [&](size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
  };
  put32(54, 0x001F);
  put32(58, 0x83E0);  // green: bits 5..9, and bit 15 apart from them
  put32(62, 0x7C00);
  v[66] = 0xE0;  // no red
  // The pixel is the little-endian word 0xFFE0. Red (bits 0 to 4) is 0, green (bits 5 to 9) and
  // blue (bits 10 to 14) are both 31, and 31 shifted up to 8 bits is 0xF8. Bit 15 is set as well
  // but must not count towards green, which gives 0x00F8F8.
  v[67] = 0xFF;
  TBitmap b;
  DecodeImage(v, TImageFileKind::Bmp, b);
  EXPECT_EQ(b.Bits()[0], 0x00F8F8u);
}

TEST(ImageFiles, PngExactJpegClose) {
  TBitmap b(31, 17);
  // A smooth gradient with channels up to 240 (30 * 8 and 16 * 15) suits JPEG, which would lose
  // far more on the random pixels of Fill. That is what makes the bound of 16 below possible.
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 31; ++x) b.SetPixel(x, y, RGBToColor(x * 8, y * 15, 128));
  const std::string png = TempName("rt.png"), jpg = TempName("rt.jpg");
  b.SaveToFile(png);
  TBitmap r;
  r.LoadFromFile(png);
  EXPECT_TRUE(SamePixels(b, r));
  // The second byte of a PNG signature is 'P', so this shows that SaveToFile really chose the
  // format by the extension.
  EXPECT_EQ(Bytes(png)[1], 'P');
  b.SaveToFile(jpg);
  TBitmap j;
  j.LoadFromFile(jpg);
  ASSERT_EQ(j.Width(), 31);
  int worst = 0;
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 31; ++x) {
      const TColor p = b.GetPixel(x, y), q = j.GetPixel(x, y);
      // Takes the three 8-bit channels apart one by one, so worst is the largest error of a single
      // channel and not a difference of whole colour values.
      for (int s = 0; s < 24; s += 8) worst = std::max(worst, std::abs(int((p >> s) & 255) - int((q >> s) & 255)));
    }
  EXPECT_LE(worst, 16);
  // TJPEGImage with quality and a grey variant; assigning back to a bitmap
  TJPEGImage ji;
  ji.Assign(&b);
  ji.SetCompressionQuality(50);
  ji.SetGrayscale(true);
  ji.SaveToFile(jpg);
  TJPEGImage back;
  int progress = 0;
  back.OnProgress = [&](TObject*, TProgressStage, uint8_t) { ++progress; };
  back.LoadFromFile(jpg);
  TBitmap fromJ;
  fromJ.Assign(&back);
  EXPECT_EQ(fromJ.Width(), 31);
  // The source pixel (5, 5) has red 40 and green 75, so equal channels can only come from the
  // greyscale setting.
  EXPECT_EQ(GetRValue(fromJ.GetPixel(5, 5)), GetGValue(fromJ.GetPixel(5, 5)));  // grey
  EXPECT_GE(progress, 2);
  // content wins over the extension
  std::filesystem::copy_file(png, TempName("png_as.bmp"), std::filesystem::copy_options::overwrite_existing);
  // The file holds PNG data under a .bmp name; it loads only if the decoder is chosen from the
  // first bytes.
  TBitmap sniffed;
  sniffed.LoadFromFile(TempName("png_as.bmp"));
  EXPECT_TRUE(SamePixels(b, sniffed));
  for (const std::string& n : {png, jpg, TempName("png_as.bmp")}) std::remove(n.c_str());
}

TEST(ImageFiles, DamagedFilesRaiseAndLeaveTheBitmap) {
  TBitmap src(20, 10);
  src.SetPixelFormat(pf24bit);
  Fill(src, 11);
  const std::string bmp = TempName("bad.bmp"), png = TempName("bad.png"), jpg = TempName("bad.jpg");
  src.SaveToFile(bmp);
  src.SaveToFile(png);
  src.SaveToFile(jpg);
  TBitmap keep(3, 3);
  keep.Canvas().SetPixels(1, 1, clRed);
  auto unchanged = [&] { return keep.Width() == 3 && keep.GetPixel(1, 1) == clRed; };
  for (const std::string& name : {bmp, png, jpg}) {
    const std::vector<uint8_t> full = Bytes(name);
    // The cuts fall in the middle, just before the end, and at 30 and 10 bytes. For the BMP the
    // last two lie inside its 54 bytes of headers, so both missing pixels and missing header
    // fields are covered.
    for (size_t cut : {full.size() / 2, full.size() - 3, size_t(30), size_t(10)}) {
      WriteBytes(name, std::vector<uint8_t>(full.begin(), full.begin() + long(cut)));
      try {
        keep.LoadFromFile(name);
        ADD_FAILURE() << name << " cut at " << cut << " loaded";
      } catch (const EInvalidGraphic& e) {
        // The message must name the file, so that a user who loads many pictures can tell which
        // one failed.
        EXPECT_NE(e.Message().find(name), std::string::npos) << e.Message();
      }
      EXPECT_TRUE(unchanged());
    }
  }
  // corrupt header fields: absurd sizes, depth, palette offset
  std::vector<uint8_t> hdr = EncodeBMP(src);
  // The offsets are those of BMP header fields: 18 width, 22 height, 28 bits per pixel, 10 start
  // of the pixel data, 14 size of the info header. Each round starts from a good copy, so just one
  // field is wrong at a time.
  for (auto [offset, value] : {std::pair{18, 0x7FFFFFFFu}, {22, 0u}, {28, 7u}, {10, 0xFFFFFFu}, {14, 99u}}) {
    std::vector<uint8_t> v = hdr;
    // The depth is a 2-byte field. Writing 4 bytes there would also change the compression field
    // behind it, and the test could pass for the wrong reason.
    if (offset == 28) {
      v[28] = uint8_t(value);
    } else {
      for (int i = 0; i < 4; ++i) v[size_t(offset + i)] = uint8_t(value >> (8 * i));
    }
    WriteBytes(bmp, v);
    EXPECT_THROW(keep.LoadFromFile(bmp), EInvalidGraphic) << offset;
    EXPECT_TRUE(unchanged());
  }
  WriteBytes(bmp, {'h', 'e', 'l', 'l', 'o'});
  EXPECT_THROW(keep.LoadFromFile(bmp), EInvalidGraphic);
  // A file that cannot be opened is told apart from one with bad content by its own exception
  // type.
  EXPECT_THROW(keep.LoadFromFile(TempName("missing.bmp")), EFOpenError);
  EXPECT_TRUE(unchanged());
  for (const std::string& n : {bmp, png, jpg}) std::remove(n.c_str());
}

TEST(Text, MetricsAndInkStayInTheCell) {
  TBitmap b(200, 60);
  TCanvas& c = b.Canvas();
  c.Font().SetName("Arial");
  c.Font().SetSize(12);
  // 12 points at 96 pixels per inch are 12 * 96 / 72 = 16 pixels. The minus sign marks a character
  // height; a positive height would mean the whole cell.
  EXPECT_EQ(c.Font().Height(), -16);
  EXPECT_EQ(c.Font().Size(), 12);
  const TSize ext = c.TextExtent("Hxg");
  EXPECT_EQ(ext.cx, c.TextWidth("H") + c.TextWidth("x") + c.TextWidth("g"));
  EXPECT_EQ(c.TextWidth("AV"), c.TextWidth("A") + c.TextWidth("V"));  // no kerning
  // The height of a text depends on the font alone, so the empty string has the full cell height
  // too.
  EXPECT_EQ(ext.cy, c.TextHeight(""));
  EXPECT_EQ(c.TextAscent() + c.TextDescent(), ext.cy);
  EXPECT_EQ(ext.cy, 19);  // DejaVu Sans at 16 pixels: ascent 15, descent 4
  c.Brush().SetStyle(bsClear);
  c.Font().SetColor(clBlack);
  c.TextOut(10, 20, "Hxg");
  // TextOut moves the pen to the right end of the cell at the same y, so a following text could go
  // on from there.
  EXPECT_EQ(c.PenPos(), Point(10 + ext.cx, 20));
  int inkCount = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x)
      if (b.GetPixel(x, y) != clWhite) {
        ++inkCount;
        EXPECT_TRUE(x >= 10 && x < 10 + ext.cx && y >= 20 && y < 20 + ext.cy) << x << "," << y;
      }
  EXPECT_GT(inkCount, 20);
  // a solid brush fills exactly the cell
  TBitmap s(100, 40);
  // Brush and font share one colour, so the glyphs vanish into the cell and the loop can demand
  // yellow exactly inside it and nowhere else.
  s.Canvas().Brush().SetColor(clYellow);
  s.Canvas().Font().SetColor(clYellow);
  s.Canvas().TextOut(5, 6, "Hi");
  const int w = s.Canvas().TextWidth("Hi"), h = s.Canvas().TextHeight("Hi");
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x)
      EXPECT_EQ(s.GetPixel(x, y) == clYellow, x >= 5 && x < 5 + w && y >= 6 && y < 6 + h) << x << "," << y;
  // the non-antialiased quality draws two colours only; antialiased draws greys
  for (TFontQuality q : {fqNonAntialiased, fqAntialiased}) {
    TBitmap m(60, 30);
    m.Canvas().Font().SetQuality(q);
    m.Canvas().Font().SetColor(clBlack);
    m.Canvas().Brush().SetStyle(bsClear);
    m.Canvas().TextOut(2, 2, "Ras");
    bool grey = false;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 60; ++x) grey |= m.GetPixel(x, y) != clWhite && m.GetPixel(x, y) != clBlack;
    EXPECT_EQ(grey, q == fqAntialiased);
  }
  // TextRect clips to its rectangle and fills it
  TBitmap r(60, 30);
  r.Canvas().Brush().SetColor(clAqua);
  // The text starts at (0, 0), above and to the left of the rectangle, so it would spill over
  // without the clipping. Right and bottom edges are exclusive: (19, 14) is the last pixel inside.
  r.Canvas().TextRect(Rect(10, 5, 20, 15), 0, 0, "WWWWWW");
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x)
      if (!(x >= 10 && x < 20 && y >= 5 && y < 15)) {
        EXPECT_EQ(r.GetPixel(x, y), clWhite);
      }
  EXPECT_EQ(r.GetPixel(19, 14), clAqua);
}

TEST(Text, RotationTurnsAboutTheReferencePoint) {
  TBitmap b(100, 100);
  TCanvas& c = b.Canvas();
  c.Font().SetSize(10);
  c.Brush().SetStyle(bsClear);
  const int w = c.TextWidth("Rotate"), h = c.TextHeight("Rotate");
  // Orientation counts tenths of a degree, anticlockwise, so 900 is a quarter turn. TextWidth goes
  // on measuring along the line of text, which is why it must not change.
  c.Font().SetOrientation(900);  // upwards
  EXPECT_EQ(c.TextWidth("Rotate"), w);
  c.TextOut(40, 80, "Rotate");
  // the cell now extends up from (40, 80) by w and right by h
  int ink = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      if (b.GetPixel(x, y) != clWhite) {
        ++ink;
        // Both ends of the ranges are included, which leaves one pixel of room for rounding in the
        // rotation.
        EXPECT_TRUE(x >= 40 && x <= 40 + h && y >= 80 - w && y <= 80) << x << "," << y;
      }
  EXPECT_GT(ink, 20);
  // 180 degrees: the cell extends left and up
  TBitmap u(100, 100);
  u.Canvas().Font().SetSize(10);
  u.Canvas().Font().SetOrientation(1800);
  u.Canvas().Brush().SetColor(clRed);
  u.Canvas().TextOut(70, 50, "Rotate");
  // With the turn of 180 degrees the reference point (70, 50) is the lower right corner of the
  // cell, so the far corner is at (70 - w, 50 - h). One pixel inside it must be red and one pixel
  // past the reference point white.
  EXPECT_EQ(u.GetPixel(70 - w + 1, 50 - h + 1), clRed);
  EXPECT_EQ(u.GetPixel(71, 51), clWhite);
}

// Bytes that start no valid UTF-8 sequence draw as U+FFFD, each on its own,
// and the valid sequences around them draw as themselves.
TEST(Text, InvalidUtf8DrawsReplacementCharacters) {
  const std::string repl = "\xEF\xBF\xBD";
  struct Case {
    const char* Name;
    std::string Text, Same;
  };
  // Text and Same must draw alike. A cut-off sequence gives one replacement for each byte, so E2
  // 82 becomes two and F4 90 80 80 becomes four. The literals are split after some escapes because
  // a hex escape takes in the hex digits that follow it: \x80 and then b would be read as one
  // number.
  const Case cases[] = {
      {"stray continuation", "a\x80" "b", "a" + repl + "b"},
      {"Latin-1 byte", "\xDC" "ber", repl + "ber"},
      {"truncated sequence", "x\xE2\x82", "x" + repl + repl},
      {"overlong slash", "\xC0\xAF", repl + repl},
      {"overlong three bytes", "\xE0\x80\x80", repl + repl + repl},
      {"surrogate", "\xED\xA0\x80", repl + repl + repl},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", repl + repl + repl + repl},
      {"valid around", "\xC3\xA9\xFF\xC3\xA9", "\xC3\xA9" + repl + "\xC3\xA9"},
  };
  for (const Case& k : cases) {
    TBitmap a(120, 24), b(120, 24);
    for (TBitmap* m : {&a, &b}) {
      m->Canvas().Font().SetSize(10);
      m->Canvas().Brush().SetStyle(bsClear);
    }
    // Equal widths show that the measuring code replaces the same bytes as the drawing code
    // compared below.
    EXPECT_EQ(a.Canvas().TextWidth(k.Text), b.Canvas().TextWidth(k.Same)) << k.Name;
    a.Canvas().TextOut(2, 2, k.Text);
    b.Canvas().TextOut(2, 2, k.Same);
    EXPECT_TRUE(SamePixels(a, b)) << k.Name;
  }
  // the replacement character has ink of its own
  TBitmap m(40, 24);
  m.Canvas().Brush().SetStyle(bsClear);
  m.Canvas().TextOut(2, 2, "\xFF");
  int ink = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) ink += m.GetPixel(x, y) != clWhite;
  EXPECT_GT(ink, 10);
}

TEST(Fonts, NamesSizesAndResolution) {
  EXPECT_EQ(ResolveFontFamily("Arial"), "DejaVu Sans");
  EXPECT_EQ(ResolveFontFamily("courier new"), "DejaVu Sans Mono");
  EXPECT_EQ(ResolveFontFamily("Times New Roman"), "DejaVu Serif");
  // An unknown name still resolves to a usable family, so only FontIsInstalled can tell that the
  // font is missing.
  EXPECT_EQ(ResolveFontFamily("No Such Font 123"), "DejaVu Sans");
  EXPECT_TRUE(FontIsInstalled("DejaVu Sans"));
  EXPECT_TRUE(FontIsInstalled("MS Sans Serif"));
  EXPECT_FALSE(FontIsInstalled("No Such Font 123"));
  EXPECT_TRUE(FontFaceIsTrueType("Courier New"));
  const auto& names = InstalledFontNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "Arial"), names.end());
  // monospaced faces have equal advances
  TCanvas c;
  c.Font().SetName("Courier New");
  // In a proportional font four i would be much narrower than four M, so equality shows that a
  // monospaced face was really chosen.
  EXPECT_EQ(c.TextWidth("iiii"), c.TextWidth("MMMM"));
  // positive heights are cell heights
  c.Font().SetName("Arial");
  c.Font().SetHeight(19);
  EXPECT_EQ(c.TextHeight("x"), 19);
  // a font of another resolution keeps its height in pixels; Assign keeps the point size
  TFont screen;
  screen.SetSize(10);
  TFont print;
  print.SetPixelsPerInch(300);
  // print has 300 pixels per inch, so 10 points become 10 * 300 / 72 = 41.7, rounded to 42 pixels.
  // Copying the height in pixels instead would make the print about a third of its size.
  print.Assign(&screen);
  EXPECT_EQ(print.Size(), 10);
  EXPECT_EQ(print.Height(), -42);
  int changes = 0;
  // The handler is set after Assign, so the count covers only the change of resolution. That
  // change fires once even though the height in pixels stays the same.
  print.OnChange = [&](TObject*) { ++changes; };
  print.SetPixelsPerInch(96);
  EXPECT_EQ(print.Height(), -42);
  EXPECT_EQ(changes, 1);
  // bold measures wider; italic, underline and strike-out draw
  TBitmap b(120, 30);
  b.Canvas().Font().SetSize(10);
  const int plain = b.Canvas().TextWidth("Bold");
  b.Canvas().Font().SetStyle({fsBold});
  EXPECT_GT(b.Canvas().TextWidth("Bold"), plain);
  b.Canvas().Font().SetStyle({fsItalic, fsUnderline, fsStrikeOut});
  b.Canvas().Brush().SetStyle(bsClear);
  b.Canvas().TextOut(2, 2, "  ");  // blanks: only the two lines show
  int ink = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 120; ++x) ink += b.GetPixel(x, y) != clWhite;
  // Underline and strike-out each span the full width of the text, so the ink is a whole multiple
  // of that width and at least twice it. A line that is too short or too long breaks the
  // remainder.
  EXPECT_EQ(ink % b.Canvas().TextWidth("  "), 0);
  EXPECT_GE(ink, 2 * b.Canvas().TextWidth("  "));
}

TEST(Printer, PagesJobsAndCanvasIdentity) {
  TPrinter& p = Printer();
  // No job is open yet, so neither a new page nor an end of the document is possible.
  EXPECT_THROW(p.NewPage(), EPrinter);
  EXPECT_THROW(p.EndDoc(), EPrinter);
  EXPECT_TRUE(p.Canvas().IsPrinterCanvas());
  EXPECT_EQ(p.Resolution(), 300);
  // The sizes are those of an A4 sheet, 210 x 297 mm: 210 / 25.4 * 300 gives 2480 and 297 / 25.4 *
  // 300 gives 3508. At 100 per inch the width becomes 827.
  EXPECT_EQ(p.PageWidth(), 2480);
  EXPECT_EQ(p.PageHeight(), 3508);
  EXPECT_EQ(p.Canvas().Font().PixelsPerInch(), 300);
  p.SetResolution(100);
  EXPECT_EQ(p.PageWidth(), 827);
  p.BeginDoc();
  EXPECT_TRUE(p.Printing());
  EXPECT_THROW(p.BeginDoc(), EPrinter);
  // The resolution fixes the size of the pages, so it cannot change while a job is open.
  EXPECT_THROW(p.SetResolution(300), EPrinter);
  p.Canvas().MoveTo(0, 0);
  p.Canvas().LineTo(10, 0);
  p.NewPage();
  p.Canvas().SetPixels(5, 5, clRed);
  p.EndDoc();
  EXPECT_FALSE(p.Printing());
  ASSERT_EQ(p.PageCount(), 2);
  // LineTo leaves out its end point, so x = 9 is the last pixel of the line. The pages stay
  // readable after EndDoc, and the second one starts blank.
  EXPECT_EQ(p.Page(0).GetPixel(9, 0), clBlack);
  EXPECT_EQ(p.Page(1).GetPixel(5, 5), clRed);
  EXPECT_EQ(p.Page(1).GetPixel(9, 0), clWhite);
  EXPECT_EQ(p.Page(0).Width(), 827);
  // Other users of the same printer expect the resolution this test found at its start.
  p.SetResolution(300);
  TBitmap screen(1, 1);
  EXPECT_FALSE(screen.Canvas().IsPrinterCanvas());
}

TEST(Clipboard, TextAndOneBitmap) {
  TClipboard& cb = Clipboard();
  // Another test may have left something on the clipboard, so it is emptied before the first
  // checks.
  cb.Clear();
  EXPECT_FALSE(cb.HasFormat(cfText));
  EXPECT_FALSE(cb.HasFormat(cfBitmap));
  cb.SetAsText("a\tb\r\n");
  EXPECT_EQ(cb.AsText(), "a\tb\r\n");
  TBitmap b(3, 2);
  b.SetPixel(2, 1, clRed);
  cb.Assign(b);
  b.SetPixel(2, 1, clBlue);  // the clipboard holds a copy
  TBitmap out;
  ASSERT_TRUE(cb.GetBitmap(out));
  EXPECT_EQ(out.GetPixel(2, 1), clRed);
  EXPECT_TRUE(cb.HasFormat(cfText));
  cb.Clear();
  EXPECT_FALSE(cb.GetBitmap(out));
  // A GetBitmap that finds no picture returns false and leaves the target as it was, here still 3
  // pixels wide.
  EXPECT_EQ(out.Width(), 3);
}

// A form of the program's own goes beside a text and with it; a text or
// picture type is not taken for one.
TEST(Clipboard, AFormOfTheProgramsOwnGoesWithItsText) {
  TClipboard& cb = Clipboard();
  const std::string own = "application/x-qel-test";
  std::string data = "none";
  cb.SetAsText("5.2", own, "5.17");
  EXPECT_EQ(cb.AsText(), "5.2");
  EXPECT_TRUE(cb.HasFormat(own));
  EXPECT_FALSE(cb.HasFormat("application/x-other"));
  ASSERT_TRUE(cb.GetFormat(own, data));
  EXPECT_EQ(data, "5.17");
  cb.Assign(TBitmap(2, 2));  // beside the text here
  EXPECT_TRUE(cb.HasFormat(own));
  // A new text replaces the own form together with the old text, so the two cannot come from
  // different copies.
  cb.SetAsText("7");
  EXPECT_FALSE(cb.HasFormat(own));
  EXPECT_FALSE(cb.GetFormat(own, data));
  // The failed GetFormat must not touch its output, so the earlier value is still there.
  EXPECT_EQ(data, "5.17");
  // Types for text and pictures, and the empty type, are refused as own forms. The call does not
  // fail for them: the plain text is still set and only the extra data are dropped.
  for (const char* type : {"text/plain;charset=utf-8", "image/png", ""}) {
    cb.SetAsText("8", type, "9");
    EXPECT_EQ(cb.AsText(), "8");
    EXPECT_FALSE(cb.HasFormat(std::string(type))) << type;
  }
  cb.SetAsText("5.2", own, "5.17");
  cb.Clear();
  EXPECT_FALSE(cb.HasFormat(own));
}

namespace {

std::vector<uint8_t> Fixture(const std::string& name) { return Bytes(std::string(QEL_TEST_DATA_DIR) + "/" + name); }

// Offsets of the markers of a JPEG up to and including the first start of scan.
size_t EndOfFirstScanHeader(const std::vector<uint8_t>& j) {
  // Starts behind the 2-byte start-of-image marker. A segment is FF, a marker byte and a
  // big-endian length that counts its own 2 bytes but not the marker, so the next segment lies at
  // i + 2 + len. The scan data begin right behind the segment with marker DA; 0 means that none
  // was found.
  for (size_t i = 2; i + 4 <= j.size();) {
    const size_t len = size_t(j[i + 2]) << 8 | j[i + 3];
    if (j[i + 1] == 0xDA) return i + 2 + len;
    i += 2 + len;
  }
  return 0;
}

std::vector<uint8_t> CutAndClose(const std::vector<uint8_t>& j, size_t at) {
  // FF D9 is the end-of-image marker. With it the shortened file looks properly finished, so a
  // decoder cannot rely on a missing end to notice the loss.
  std::vector<uint8_t> v(j.begin(), j.begin() + long(at));
  v.push_back(0xFF);
  v.push_back(0xD9);
  return v;
}

}  // namespace

TEST(ImageFiles, HugeDeclaredSizesRaiseBeforeAnythingIsAllocated) {
  EXPECT_EQ(MaxImagePixels(), uint64_t{1} << 26);
  // an uncompressed BMP of 20 x 3,000,000 pixels (within the limit) without its rows
  TBitmap small(20, 10);
  std::vector<uint8_t> rowless = EncodeBMP(small);
  // Height 3,000,000 times width 20 is 60,000,000 pixels, below the limit of 1 << 26 = 67,108,864.
  // So the size check lets it pass, and the missing rows must be noticed instead.
  for (int i = 0; i < 4; ++i) rowless[22 + size_t(i)] = uint8_t(3000000 >> (8 * i));
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    uint64_t limit;
    const char* reason;
  };
  // a 64-byte run-length BMP, a PNG with an empty IDAT and a JPEG cut after its
  // scan header, each declaring 16384 x 16384 pixels; the compressed files are
  // also refused when the pixel limit would let them pass
  const Case cases[] = {
      {"huge_rle8.bmp", Fixture("huge_rle8.bmp"), 0, "16384 x 16384 pixels is too large"},
      {"huge_empty_idat.png", Fixture("huge_empty_idat.png"), 0, "16384 x 16384 pixels is too large"},
      {"huge_cut_after_scan_header.jpg", Fixture("huge_cut_after_scan_header.jpg"), 0, "16384 x 16384 pixels is not supported"},
      {"huge_empty_idat.png", Fixture("huge_empty_idat.png"), 1ull << 30, "too little image data"},
      {"huge_cut_after_scan_header.jpg", Fixture("huge_cut_after_scan_header.jpg"), 1ull << 30, "too little image data"},
      {"rowless BMP", rowless, 0, "truncated BMP pixel data"},
  };
  TBitmap keep(3, 3);
  keep.Canvas().SetPixels(1, 1, clRed);
  for (const Case& c : cases) {
    ASSERT_FALSE(c.data.empty()) << c.name;
    // A limit of 0 in the table keeps the current one. The other value, 1 << 30, lies above 16384
    // * 16384 = 1 << 28, so those cases get past the size check and must fail for lack of data.
    TSetting pixels(MaxImagePixels, SetMaxImagePixels, c.limit ? c.limit : MaxImagePixels());
    const TWorkMeter meter;
    try {
      DecodeImage(c.data, SniffImageKind(c.data), keep);
      ADD_FAILURE() << c.name << " loaded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(e.Message().find(c.reason), std::string::npos) << c.name << ": " << e.Message();
    }
    EXPECT_LT(meter.CpuSeconds(), 0.5) << c.name;
    // Even at one byte a pixel, 16384 x 16384 would take 256 MiB, so a rise below 32 MiB shows
    // that the refusal came before the pixel buffer was allocated.
    EXPECT_LT(meter.PeakRiseMiB(), 32) << c.name;
    EXPECT_EQ(keep.Width(), 3);
    EXPECT_EQ(keep.GetPixel(1, 1), clRed);
  }
}

TEST(ImageFiles, PixelLimitIsSettable) {
  TBitmap src(20, 10);
  src.SetPixelFormat(pf24bit);
  Fill(src, 5);
  for (const std::vector<uint8_t>& data : {EncodeBMP(src), EncodePNG(src), EncodeJPEG(src, 90)}) {
    TBitmap b;
    {
      // The picture has 20 * 10 = 200 pixels. 199 refuses it and 200 lets it pass, so the limit
      // itself is still allowed, and alike for the three formats.
      TSetting pixels(MaxImagePixels, SetMaxImagePixels, uint64_t{199});
      EXPECT_THROW(DecodeImage(data, SniffImageKind(data), b), EInvalidGraphic);
      EXPECT_EQ(b.Width(), 0);
    }
    TSetting pixels(MaxImagePixels, SetMaxImagePixels, uint64_t{200});
    DecodeImage(data, SniffImageKind(data), b);
    EXPECT_EQ(b.Width(), 20);
  }
}

// A limit for one call, and the size a header declares, read without
// decoding (the huge files above declare 16384 x 16384 and hold next to
// nothing).
TEST(ImageFiles, CallLimitAndDeclaredSize) {
  TBitmap src(20, 10);
  src.SetPixelFormat(pf24bit);
  Fill(src, 5);
  for (const std::vector<uint8_t>& data : {EncodeBMP(src), EncodePNG(src), EncodeJPEG(src, 90)}) {
    uint32_t w = 0, h = 0;
    ReadImageSize(data, SniffImageKind(data), w, h);
    EXPECT_EQ(w, 20u);
    EXPECT_EQ(h, 10u);
    TBitmap b;
    // The last argument is the limit for this call alone; MaxImagePixels is not changed, and the
    // next call gives its own.
    EXPECT_THROW(DecodeImage(data, SniffImageKind(data), b, {}, nullptr, 199), EInvalidGraphic);
    EXPECT_EQ(b.Width(), 0);
    DecodeImage(data, SniffImageKind(data), b, {}, nullptr, 200);
    EXPECT_EQ(b.Width(), 20);
  }
  // DecodeImage refuses these files, yet their size can be read, because that needs no more than
  // the header. A caller can so decide on a limit before decoding.
  for (const char* name : {"huge_rle8.bmp", "huge_empty_idat.png", "huge_cut_after_scan_header.jpg"}) {
    const std::vector<uint8_t> data = Fixture(name);
    uint32_t w = 0, h = 0;
    ReadImageSize(data, SniffImageKind(data), w, h);
    EXPECT_EQ(w, 16384u) << name;
    EXPECT_EQ(h, 16384u) << name;
  }
  const std::vector<uint8_t> junk(40, 0x42);
  uint32_t w = 7, h = 7;
  for (TImageFileKind k : {TImageFileKind::Bmp, TImageFileKind::Png, TImageFileKind::Jpeg, TImageFileKind::Unknown})
    EXPECT_THROW(ReadImageSize(junk, k, w, h), EInvalidGraphic);
  // The failed calls must leave the outputs alone, so w still holds the value from before the
  // loop.
  EXPECT_EQ(w, 7u);
}

TEST(ImageFiles, TruncatedJpegIsDamaged) {
  TBitmap src(64, 48);
  Fill(src, 9);
  const std::vector<uint8_t> jpg = EncodeJPEG(src, 90);
  const std::vector<uint8_t> progressive = Fixture("progressive16.jpg");
  std::vector<size_t> scans;  // where the scans of the progressive file begin
  // Inside scan data a byte FF is followed by 00 or a restart marker, so the pair FF DA does not
  // turn up among the compressed bytes. The count checked below guards the search and the indexes
  // used later.
  for (size_t i = 0; i + 1 < progressive.size(); ++i)
    if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) scans.push_back(i);
  ASSERT_EQ(scans.size(), 10u);  // the standard progression of a colour image
  TBitmap whole;
  DecodeImage(progressive, TImageFileKind::Jpeg, whole);
  EXPECT_EQ(whole.Width(), 16);

  // each cut is closed with an end-of-image marker, so only the promise of the
  // header tells that data is missing
  const std::vector<uint8_t> cut[] = {
      CutAndClose(jpg, EndOfFirstScanHeader(jpg)),       // no scan data at all
      CutAndClose(jpg, jpg.size() / 2),                  // half the scan
      CutAndClose(jpg, jpg.size() - 40),                 // the last few blocks
      CutAndClose(progressive, scans[1]),                // the first scan only
      CutAndClose(progressive, scans[4]),                // no scan for the luma's high frequencies
  };
  TBitmap keep(3, 3);
  keep.Canvas().SetPixels(1, 1, clRed);
  for (size_t i = 0; i < std::size(cut); ++i) {
    EXPECT_THROW(DecodeImage(cut[i], TImageFileKind::Jpeg, keep), EInvalidGraphic) << i;
    EXPECT_EQ(keep.Width(), 3);
    EXPECT_EQ(keep.GetPixel(1, 1), clRed);
  }
  // once every coefficient has been sent, missing refinement scans only cost precision
  TBitmap coarse;
  // Cutting where scan 6 begins keeps scans 0 to 5. The cut at scan 4 above was refused, so the
  // line between damaged and merely coarse lies between these two.
  DecodeImage(CutAndClose(progressive, scans[6]), TImageFileKind::Jpeg, coarse);
  EXPECT_EQ(coarse.Width(), 16);
}
