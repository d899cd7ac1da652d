// Draws every picture, cursor and the dot font that the controls and the maps
// load as resources onto four sheets (PNG): resource_gallery [folder]
// It reaches the libraries' instance handles as their own code does, through
// their detail headers.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "qel/controls/detail/Resources.h"
#include "qel/geo/detail/Resources.h"
#include "qel/platform/Forms.h"
#include "qel/platform/Graphics.h"
#include "picture_output.h"

using namespace qel;

namespace {

// Each of four functions builds one sheet in memory, loads its resources by name, lays them out
// with running x and y positions and hands the result to the shared picture output. The sheets
// have no data in common, so their order is free; they share the constants here and the small
// helpers for sheets, labels, loading and enlarging. A canvas keeps its brush, font, pen and
// stretch mode between calls, so drawing code sets what it needs just before using it. Colours are
// written 0x00BBGGRR, and the first three constants read the same in either byte order.
constexpr TColor kKey = 0xEBBEEB, kFace = 0xF0F0F0, kInk = 0x303030, kMark = clRed;

std::unique_ptr<TBitmap> Sheet(int32_t w, int32_t h, TColor back) {
  auto b = std::make_unique<TBitmap>(w, h);
  b->Canvas().Brush().SetColor(back);
  b->Canvas().FillRect(Rect(0, 0, w, h));
  b->Canvas().Font().SetName("Tahoma");
  b->Canvas().Font().SetSize(9);
  b->Canvas().Font().SetColor(kInk);
  return b;
}

// The clear brush lets the ground show between the letters, and the solid style is put back for
// the fills that follow. The font style is set on each call and stays set, so a TextWidth right
// after a plain label measures plain text.
void Label(TCanvas& c, int32_t x, int32_t y, const std::string& text, bool bold = false) {
  c.Brush().SetStyle(bsClear);
  c.Font().SetStyle(bold ? TFontStyles{fsBold} : TFontStyles{});
  c.TextOut(x, y, text);
  c.Brush().SetStyle(bsSolid);
}

std::unique_ptr<TBitmap> Load(HINST lib, const std::string& name) {
  auto b = std::make_unique<TBitmap>();
  b->LoadFromResourceName(lib, name);
  // One 32-bit format for all pictures lets later steps write colours that a picture's own palette
  // may not hold, such as the replacement in Unkey.
  b->SetPixelFormat(pf32bit);
  return b;
}

// The picture with its key-colour pixels shown as Back, as the controls show it.
void Unkey(TBitmap& b, TColor back) {
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      if (b.GetPixel(x, y) == kKey) b.SetPixel(x, y, back);
}

// Enlarged pixel by pixel, with a thin frame around it.
void Enlarged(TCanvas& c, int32_t x, int32_t y, const TBitmap& b, int32_t zoom) {
  // This mode repeats or drops pixels without mixing them, so each source pixel becomes a sharp
  // zoom x zoom block. It stays set on the canvas, which is why halftone drawing elsewhere selects
  // its mode again.
  c.SetStretchBltMode(smColorOnColor);
  c.StretchDraw(Rect(x, y, x + b.Width() * zoom, y + b.Height() * zoom), b);
  c.Brush().SetColor(0xC8C8C8);
  // The rectangle is one pixel larger on each side, so the frame surrounds the picture and covers
  // none of it.
  c.FrameRect(Rect(x - 1, y - 1, x + b.Width() * zoom + 1, y + b.Height() * zoom + 1));
}

void Cross(TCanvas& c, int32_t x, int32_t y, int32_t r, TColor color) {
  c.Pen().SetColor(color);
  c.Pen().SetWidth(1);
  c.MoveTo(x - r, y);
  // LineTo leaves out its end point, hence the + 1: with r = 3 the arm runs from x - 3 to x + 3,
  // seven pixels.
  c.LineTo(x + r + 1, y);
  c.MoveTo(x, y - r);
  c.LineTo(x, y + r + 1);
}

// ---- switch sheets and menu check boxes -------------------------------------------

void SwitchSheets(const TPictureOutput& pictures) {
  const HINST lib = widget::HInstance();
  const char* const names[] = {"CHECKBOX",   "RADIOBUT",  "LEDREDGREEN", "BEVELEDLED", "SMILEYS",    "SMILEYRG",
                               "SLIDETOPBOT", "COLSLIDETB", "SLIDELFTRGT", "COLSLIDELR", "ARROWTR",    "ARROWUD",
                               "ARROWLR",    "TRAFFICLGT", "BULB",       "BUTLAMP",     "HDLEFT",     "HDRIGHT",
                               "USER1",      "USER2",     "USER3",       "USER4",      "USER5"};
  auto out = Sheet(1000, 1000, kFace);
  TCanvas& c = out->Canvas();
  Label(c, 16, 10, "Switch sheets: on, off (top); on, off disabled (bottom); key colour shown as the button face", true);
  int32_t x = 16, y = 40, rowH = 0;
  for (const char* name : names) {
    auto b = Load(lib, name);
    Unkey(*b, kFace);
    const int32_t zoom = b->Width() <= 36 && b->Height() <= 36 ? 3 : 2;
    // The height includes 20 pixels for the name above the picture, which itself starts 18 below
    // y.
    const int32_t w = b->Width() * zoom, h = b->Height() * zoom + 20;
    // 984 is the sheet's width less the 16 pixel margin. The row height must be used for the new y
    // before it is reset for the new row.
    if (x + w > 984) {
      x = 16;
      y += rowH + 14;
      rowH = 0;
    }
    Label(c, x, y, name);
    Enlarged(c, x, y + 18, *b, zoom);
    // A name may be wider than its picture, so the wider of the two sets the step.
    x += std::max(w, c.TextWidth(name)) + 22;
    rowH = std::max(rowH, h);
  }
  // the menu items' check boxes, as a menu shows them and enlarged
  y += rowH + 20;
  Label(c, 16, y, "Menu-item check boxes CHECKEDBOX and EMPTYBOX", true);
  int32_t bx = 16;
  for (const char* name : {"CHECKEDBOX", "EMPTYBOX"}) {
    auto b = Load(lib, name);
    c.Draw(bx, y + 26, *b);
    Enlarged(c, bx + 26, y + 26, *b, 4);
    // 26 for the natural size, 64 for a 16 pixel box enlarged four times, and 30 as the gap.
    bx += 26 + 64 + 30;
  }
  // The sheet starts taller than needed, since the rows are known only after the layout, and is
  // cut here below the last enlarged box.
  out->SetSize(1000, y + 26 + 64 + 16);
  pictures.Save(*out, "resource_gallery_switches.png");
}

// ---- seven segments ----------------------------------------------------------------

struct TSegPic {
  const char* Name;
  // Seeds are in the full-size picture's own coordinates, one for each separate area to fill; the
  // colon has two, one per dot.
  std::vector<TPoint> Seeds;
};
// The order matters: Segments keeps the recoloured pictures in the same order and picks them by
// index, 0 for horizontal, 1 for vertical, then dot, plus, colon and degree.
const TSegPic kSegs[] = {{"SEGHORZ", {{100, 19}}}, {"SEGVERT", {{34, 95}}},  {"SEGDOT", {{19, 19}}},
                         {"SEGPLUS", {{100, 95}}}, {"SEGCOLON", {{18, 172}, {50, 18}}}, {"SEGDEG", {{25, 69}}}};

void Segments(const TPictureOutput& pictures) {
  const HINST lib = widget::HInstance();
  auto out = Sheet(1000, 560, clWhite);
  TCanvas& c = out->Canvas();
  Label(c, 16, 10, "Seven-segment pictures (half size) with their flood-fill seeds", true);
  std::vector<std::unique_ptr<TBitmap>> seg;
  int32_t x = 16;
  for (const TSegPic& s : kSegs) {
    auto b = Load(lib, s.Name);
    Label(c, x, 34, s.Name);
    c.SetStretchBltMode(smHalftone);
    const TRect r = Rect(x, 54, x + b->Width() / 2, 54 + b->Height() / 2);
    c.StretchDraw(r, *b);
    c.Brush().SetColor(0xC8C8C8);
    c.FrameRect(Rect(r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1));
    // Seeds are halved like the picture: {100, 19} is marked 50 right of and 9 below its corner.
    for (TPoint p : s.Seeds) Cross(c, x + p.X / 2, 54 + p.Y / 2, 3, kMark);
    x += std::max(b->Width() / 2, c.TextWidth(s.Name)) + 28;
    // recoloured as the display does: the surface around each seed
    b->Canvas().Brush().SetColor(0x2020F0);
    // A surface fill spreads over joined pixels of the given colour, so a seed has to lie on
    // black. It runs after the picture went onto the sheet, which therefore shows the original
    // colours.
    for (TPoint p : s.Seeds) b->Canvas().FloodFill(p.X, p.Y, clBlack, fsSurface);
    seg.push_back(std::move(b));
  }

  // every character composed on the 312 x 432 master digit and scaled into a
  // 48 x 60 cell, as the display's glyph cache holds it
  Label(c, 16, 172, "The 21 characters composed on the master digit (312 x 432), lit red on $333333, scaled to 48 x 60;",
        true);
  Label(c, 16, 190, "below, the master of \"8.\" at half size and each digit with its decimal point");
  // One entry per character of chars, in the same order. Each digit in an entry is a segment
  // number, 1 to 7, so "36" lights the two right-hand verticals for a 1. Plus, colon, degree and
  // point are empty because compose draws them from pictures of their own.
  const char* const lit[] = {"123567", "36",    "13457", "13467", "2346", "12467", "124567",
                             "136",    "1234567", "123467", "4",   "",     "",     "",
                             "123456", "24567", "1257",  "34567", "12457", "1245", ""};
  // Top left corners of segments 1 to 7 on the master; the lower ones lie further left, which
  // gives the digit its slant.
  const TPoint pos[7] = {{94, 0}, {37, 23}, {244, 23}, {57, 197}, {0, 220}, {207, 220}, {20, 394}};
  // The literal is split after \xB0 because a hex escape takes in every hex digit that follows,
  // and A to F would be read as part of it.
  const char* chars = "0123456789-+:\xB0" "ABCDEF.";
  TBitmap master(312, 432), cell(48, 60);
  const auto compose = [&](int i, bool point) {
    TCanvas& m = master.Canvas();
    m.SetCopyMode(cmSrcCopy);
    m.Brush().SetColor(clWhite);
    m.FillRect(Rect(0, 0, 312, 432));
    // With AND, white leaves what is already there, so the white part of one picture does not wipe
    // out a neighbour it overlaps.
    m.SetCopyMode(cmSrcAnd);
    if (chars[i] == '+') m.Draw(57, 120, *seg[3]);
    if (chars[i] == ':') m.Draw(122, 121, *seg[4]);
    if (chars[i] == '\xB0') m.Draw(150, 0, *seg[5]);
    for (const char* k = lit[i]; *k; ++k) {
      const int s = *k - '1';
      // Index s counts from 0, so 0, 3 and 6 are the top, middle and bottom bars; the other four
      // are verticals.
      m.Draw(pos[s].X, pos[s].Y, *seg[s == 0 || s == 3 || s == 6 ? 0 : 1]);
    }
    if (point || chars[i] == '.') m.Draw(269, 394, *seg[2]);
    m.Brush().SetColor(0x333333);
    // The ground turns dark only after the last picture is drawn, as AND needs white beneath it:
    // red 0x2020F0 over 0x333333 would come out as 0x202030.
    m.FloodFill(1, 1, clWhite, fsSurface);
    cell.Canvas().SetStretchBltMode(smHalftone);
    cell.Canvas().StretchDraw(Rect(0, 0, 48, 60), master);
  };
  for (int i = 0; i < 21; ++i) {
    compose(i, false);
    // The single cell is overwritten by the next compose, so it is copied out at once. At a step
    // of 46 the last of the 21 cells ends at 16 + 920 + 48 = 984, just inside the margin.
    c.Draw(16 + i * 46, 212, cell);
  }
  // This leaves "8." on the master, which has to be drawn before the loop below composes over it.
  compose(8, true);
  c.SetStretchBltMode(smHalftone);
  c.StretchDraw(Rect(16, 290, 16 + 156, 290 + 216), master);
  for (int i = 0; i < 10; ++i) {
    compose(i, true);
    c.Draw(200 + i * 52, 290, cell);
  }
  out->SetSize(1000, 290 + 216 + 16);
  pictures.Save(*out, "resource_gallery_segments.png");
}

// ---- the dot font ------------------------------------------------------------------

void DotFont(const TPictureOutput& pictures) {
  const std::span<const uint8_t> font = LoadResourceData(widget::HInstance(), "DOTFONT7X12");
  constexpr int32_t dot = 3, pitch = 4, cw = 7 * pitch + 10, ch = 12 * pitch + 10, left = 44, top = 54;
  auto out = Sheet(left + 16 * cw + 12, top + 14 * ch + 12, 0x202020);
  TCanvas& c = out->Canvas();
  c.Font().SetColor(0xE0E0E0);
  Label(c, 12, 8, "The built-in 7 x 12 dot font, codes 32..255 (Latin-1)", true);
  const std::string note = "unlit dots dark, the bounds lighter";
  // The heading left the font bold; the note is measured in the plain style it will be drawn in,
  // or it would not end at the right margin.
  c.Font().SetStyle({});
  Label(c, out->Width() - 12 - c.TextWidth(note), 8, note);
  c.Font().SetName("Courier New");
  for (int col = 0; col < 16; ++col) Label(c, left + col * cw + 8, 32, "_" + std::string(1, "0123456789ABCDEF"[col]));
  for (int row = 0; row < 14; ++row)
    Label(c, 10, top + row * ch + 18, std::string(1, "0123456789ABCDEF"[row + 2]) + "_");
  for (int code = 32; code < 256; ++code) {
    // An entry is 14 bytes: first and last used column, then 12 rows. Code 65 starts at byte 33 *
    // 14 = 462, and the 224 codes need 3136 bytes in all.
    const auto e = font.subspan(static_cast<size_t>(code - 32) * 14, 14);
    const int32_t x0 = left + (code % 16) * cw + 4, y0 = top + (code / 16 - 2) * ch + 4;
    // the glyph's bounds (its width in proportional spacing)
    c.Brush().SetColor(0x383838);
    // The last column e[1] is included. For columns 1 to 5 the box runs from x0 + 3 up to x0 + 24,
    // one pixel beyond the dots on either side.
    c.FillRect(Rect(x0 + e[0] * pitch - 1, y0 - 1, x0 + (e[1] + 1) * pitch, y0 + 12 * pitch));
    for (int r = 0; r < 12; ++r)
      for (int k = 0; k < 7; ++k) {
        // Bit 0 of a row is its leftmost dot.
        c.Brush().SetColor((e[2 + r] >> k) & 1 ? TColor{0x40FF40} : TColor{0x404040});
        c.FillRect(Rect(x0 + k * pitch, y0 + r * pitch, x0 + k * pitch + dot, y0 + r * pitch + dot));
      }
  }
  pictures.Save(*out, "resource_gallery_dotfont.png");
}

// ---- the atlas's glyphs and cursors ---------------------------------------------------

void Atlas(const TPictureOutput& pictures) {
  const HINST lib = terra::HInstance();
  auto out = Sheet(760, 400, kFace);
  TCanvas& c = out->Canvas();
  Label(c, 16, 10, "Atlas button glyphs POINTR and ZOOMIN (normal, disabled) on 26 x 26 buttons and enlarged", true);
  int32_t x = 16;
  for (const char* name : {"POINTR", "ZOOMIN"}) {
    auto b = Load(lib, name);
    Label(c, x, 36, name);
    for (int i = 0; i < 2; ++i) {
      // a flat button, the glyph centred, the bottom-left pixel's colour transparent
      const int32_t bx = x + i * 34, by = 58;
      c.Brush().SetColor(i == 0 ? TColor{0xF8E8D8} : kFace);
      c.FillRect(Rect(bx, by, bx + 26, by + 26));
      c.Brush().SetColor(i == 0 ? TColor{0xD77800} : TColor{0xC8C8C8});
      c.FrameRect(Rect(bx, by, bx + 26, by + 26));
      for (int32_t gy = 0; gy < 16; ++gy)
        for (int32_t gx = 0; gx < 16; ++gx) {
          // The strip holds two 16 x 16 glyphs side by side, normal then disabled. Both take the
          // transparent colour from pixel (0, 15) of the first, and the offset of 5 is (26 - 16) /
          // 2.
          const TColor p = b->GetPixel(i * 16 + gx, gy);
          if (p != b->GetPixel(0, 15)) c.SetPixels(bx + 5 + gx, by + 5 + gy, p);
        }
    }
    auto shown = Load(lib, name);
    Unkey(*shown, kFace);
    Enlarged(c, x + 76, 58, *shown, 6);
    x += 76 + 32 * 6 + 40;
  }

  Label(c, 16, 170, "Cursors CURGEOZOOM and CURGEOHAND on light and dark ground, enlarged with the hot spot marked", true);
  x = 16;
  for (const char* name : {"CURGEOZOOM", "CURGEOHAND"}) {
    TBitmap pic;
    const TPoint hot = LoadCursorPicture(lib, name, pic);
    Label(c, x, 194, name);
    for (int g = 0; g < 2; ++g) {
      const TColor ground = g == 0 ? TColor{0xFFFFFF} : TColor{0x505A3C};
      const int32_t gx = x + g * 40, gy = 216;
      c.Brush().SetColor(ground);
      c.FillRect(Rect(gx, gy, gx + 36, gy + 36));
      for (int32_t py = 0; py < 32; ++py)
        for (int32_t px = 0; px < 32; ++px) {
          const uint32_t v = pic.Bits()[py * 32 + px];
          const uint32_t a = v >> 24;
          const auto blend = [&](int shift) {
            // The shift names a channel in the pixel, and 16 - shift finds the same one in the
            // ground, whose red and blue are swapped. Adding 127 rounds to nearest: red 255 at
            // alpha 128 over 0x3C gives 40387 / 255 = 158.
            return ((v >> shift & 0xFF) * a + (ground >> (16 - shift) & 0xFF) * (255 - a) + 127) / 255;
          };
          // 0xAARRGGBB pixel over a 0x00BBGGRR ground
          c.SetPixels(gx + 2 + px, gy + 2 + py, RGBToColor(static_cast<uint8_t>(blend(16)),
                                                           static_cast<uint8_t>(blend(8)),
                                                           static_cast<uint8_t>(blend(0))));
        }
    }
    // enlarged over a check pattern that shows the transparent parts
    const int32_t ex = x + 90, ey = 194, z = 4;
    for (int32_t py = 0; py < 32; ++py)
      for (int32_t px = 0; px < 32; ++px) {
        const uint32_t v = pic.Bits()[py * 32 + px];
        const uint32_t a = v >> 24;
        // Squares of two cursor pixels, eight on the sheet, alternate between two greys; a grey
        // has equal channels, so one value serves all three.
        const uint32_t g = ((px / 2 + py / 2) % 2) ? 0xFF : 0xD8;
        const auto ch = [&](int shift) { return static_cast<uint8_t>(((v >> shift & 0xFF) * a + g * (255 - a) + 127) / 255); };
        c.Brush().SetColor(RGBToColor(ch(16), ch(8), ch(0)));
        c.FillRect(Rect(ex + px * z, ey + py * z, ex + (px + 1) * z, ey + (py + 1) * z));
      }
    c.Brush().SetColor(kMark);
    // The frame lies just outside the hot spot's 4 x 4 block, so that pixel's colour stays visible
    // until the cross is drawn over it.
    c.FrameRect(Rect(ex + hot.X * z - 1, ey + hot.Y * z - 1, ex + (hot.X + 1) * z + 1, ey + (hot.Y + 1) * z + 1));
    Cross(c, ex + hot.X * z + z / 2, ey + hot.Y * z + z / 2, 10, kMark);
    Label(c, ex, ey + 32 * z + 4, "hot spot (" + std::to_string(hot.X) + ", " + std::to_string(hot.Y) + ")");
    x += 90 + 32 * z + 110;
  }
  out->SetSize(760, 194 + 128 + 26);
  pictures.Save(*out, "resource_gallery_atlas.png");
}

}  // namespace

// The try block is the whole function body, so a failure while the output is being set up is
// reported too. The first exception ends the run with code 1; sheets saved before it remain.
int main(int argc, char** argv) try {
  const TPictureOutput out(argc, argv);
  SwitchSheets(out);
  Segments(out);
  DotFont(out);
  Atlas(out);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "resource_gallery: %s\n", e.what());
  return 1;
}
