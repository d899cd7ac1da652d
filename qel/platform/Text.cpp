// Fonts and text: family names through fontconfig, glyphs through FreeType with
// its properties fixed in code (never read from the environment), a glyph cache
// per face, size, rendering mode and angle, and the canvas's text routines.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_DRIVER_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <tuple>
#include <unordered_map>

#include "qel/platform/Cpu.h"
#include "qel/platform/detail/Canvas.h"
#include "qel/platform/detail/Text.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

// ---- family names ------------------------------------------------------------------

constexpr const char* kSans = "DejaVu Sans";
constexpr const char* kMono = "DejaVu Sans Mono";
constexpr const char* kSerif = "DejaVu Serif";

const std::map<std::string, const char*>& DesktopAliases() {
  static const std::map<std::string, const char*> m = [] {
    std::map<std::string, const char*> r;
    for (const char* n : {"ms sans serif", "microsoft sans serif", "ms shell dlg", "ms shell dlg 2", "arial",
                          "helvetica", "tahoma", "verdana", "segoe ui", "calibri", "trebuchet ms",
                          "lucida sans unicode", "system", "small fonts", "default", "sans", "sans serif",
                          "sans-serif"})
      r[n] = kSans;
    for (const char* n : {"courier new", "courier", "consolas", "lucida console", "fixedsys", "terminal",
                          "monospace", "mono"})
      r[n] = kMono;
    for (const char* n : {"times new roman", "times", "georgia", "cambria", "garamond", "book antiqua",
                          "palatino linotype", "serif", "ms serif"})
      r[n] = kSerif;
    return r;
  }();
  return m;
}

// Guards the caches of faces, font files and instances (and the fontconfig
// queries that fill them).
std::mutex& CacheMutex() {
  static std::mutex m;
  return m;
}

// FreeType allows one library for all threads when the creation and release of
// faces are serialised; everything else a face does is its instance's business.
std::mutex& LibraryMutex() {
  static std::mutex m;
  return m;
}

// Our own configuration, released at exit (fontconfig's memory is not all
// reachable from it while it lives).
FcConfig* FontConfig() {
  struct Holder {
    FcConfig* cfg = FcInitLoadConfigAndFonts();
    ~Holder() {
      if (cfg) FcConfigDestroy(cfg);
    }
  };
  static Holder holder;
  return holder.cfg;
}

// Installed families, lower-cased -> spelling.
const std::map<std::string, std::string>& InstalledFamilies() {
  static const std::map<std::string, std::string> m = [] {
    std::map<std::string, std::string> r;
    FcConfig* cfg = FontConfig();
    if (!cfg) return r;
    FcPattern* pat = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fs = FcFontList(cfg, pat, os);
    if (fs) {
      for (int i = 0; i < fs->nfont; ++i) {
        FcChar8* fam = nullptr;
        for (int k = 0; FcPatternGetString(fs->fonts[i], FC_FAMILY, k, &fam) == FcResultMatch; ++k)
          r.emplace(LowerCase(reinterpret_cast<const char*>(fam)), reinterpret_cast<const char*>(fam));
      }
      FcFontSetDestroy(fs);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return r;
  }();
  return m;
}

// The DejaVu faces by family and style (bold, italic), in the fixed folder of
// the Debian package; other families are looked up through fontconfig.
std::string DejaVuFile(const std::string& family, bool bold, bool italic) {
  static const char* dir = "/usr/share/fonts/truetype/dejavu/";
  std::string base;
  const char* it = "Oblique";
  if (family == kSans) base = "DejaVuSans";
  else if (family == kMono) base = "DejaVuSansMono";
  else if (family == kSerif) base = "DejaVuSerif", it = "Italic";
  else return {};
  std::string suffix = bold && italic ? std::string("-Bold") + it : bold ? "-Bold" : italic ? std::string("-") + it : "";
  return dir + base + suffix + ".ttf";
}

bool Readable(const std::string& path) { return !path.empty() && std::ifstream(path).good(); }

// File of a family and style; Exact tells whether the style was found (else it is synthesised).
std::string FindFontFile(const std::string& family, bool bold, bool italic, bool& exactBold, bool& exactItalic) {
  exactBold = exactItalic = true;
  std::string f = DejaVuFile(family, bold, italic);
  if (Readable(f)) return f;
  if (FcConfig* cfg = FontConfig()) {
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(cfg, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* m = FcFontMatch(cfg, pat, &res);
    std::string file;
    if (m) {
      FcChar8* fam = nullptr;
      FcChar8* path = nullptr;
      int w = 0, sl = 0;
      if (FcPatternGetString(m, FC_FAMILY, 0, &fam) == FcResultMatch &&
          SameText(reinterpret_cast<const char*>(fam), family) &&
          FcPatternGetString(m, FC_FILE, 0, &path) == FcResultMatch) {
        file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(m, FC_WEIGHT, 0, &w) == FcResultMatch) exactBold = (w >= FC_WEIGHT_DEMIBOLD) == bold;
        if (FcPatternGetInteger(m, FC_SLANT, 0, &sl) == FcResultMatch) exactItalic = (sl != FC_SLANT_ROMAN) == italic;
      }
      FcPatternDestroy(m);
    }
    FcPatternDestroy(pat);
    if (!file.empty()) return file;
  }
  // the plain DejaVu Sans face with the style synthesised
  f = DejaVuFile(kSans, bold, italic);
  if (Readable(f)) return f;
  exactBold = !bold;
  exactItalic = !italic;
  return DejaVuFile(kSans, false, false);
}

// ---- FreeType --------------------------------------------------------------------

void* FtAlloc(FT_Memory, long size) { return std::malloc(static_cast<size_t>(size)); }
void FtFree(FT_Memory, void* block) { std::free(block); }
void* FtRealloc(FT_Memory, long, long newSize, void* block) { return std::realloc(block, static_cast<size_t>(newSize)); }

FT_Library Library() {
  static FT_MemoryRec_ memory{nullptr, FtAlloc, FtFree, FtRealloc};
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    // Not FT_Init_FreeType: it would read FREETYPE_PROPERTIES from the environment.
    if (FT_New_Library(&memory, &l) != 0) return static_cast<FT_Library>(nullptr);
    FT_Add_Default_Modules(l);
    FT_UInt v40 = TT_INTERPRETER_VERSION_40;
    FT_Property_Set(l, "truetype", "interpreter-version", &v40);
    FT_Bool noDarkening = 1;
    FT_Property_Set(l, "cff", "no-stem-darkening", &noDarkening);
    FT_Property_Set(l, "autofitter", "no-stem-darkening", &noDarkening);
    return l;
  }();
  return lib;
}

// Font files are read once and shared by the faces made from them (under
// CacheMutex).
const std::vector<FT_Byte>* FileBytes(const std::string& path) {
  static std::map<std::string, std::unique_ptr<std::vector<FT_Byte>>> files;
  auto it = files.find(path);
  if (it != files.end()) return it->second.get();
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  auto data = std::make_unique<std::vector<FT_Byte>>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return (files[path] = std::move(data)).get();
}

}  // namespace

namespace detail {

struct Glyph {
  bool loaded = false;
  int32_t left = 0, top = 0, w = 0, h = 0;
  int32_t advance = 0;  // hinted, unrotated, whole pixels
  std::vector<uint8_t> cov;  // w * h coverage values 0..255
  std::vector<std::pair<int16_t, int16_t>> ink;  // per row: first and one past the last inked column
};

}  // namespace detail

// One face at one size, rendering mode and angle, with the glyphs rendered so
// far.  The fields other than the glyphs never change after creation; glyphs
// are loaded under GlyphLock and never change once loaded, so a glyph found
// under the lock can be read without it.
struct TFontInstance {
  using Glyph = detail::Glyph;
  std::mutex GlyphLock;
  FT_Face face = nullptr;
  bool mono = false;
  bool synthBold = false, synthItalic = false;
  int32_t orientation = 0;  // tenths of a degree
  double cosA = 1, sinA = 0;
  int32_t ascent = 0, descent = 0;
  int32_t ulPos = 0, ulThick = 1, soPos = 0, soThick = 1;  // from the cell top
  std::array<Glyph, 256> low;
  std::unordered_map<uint32_t, Glyph> high;

  ~TFontInstance() {
    std::lock_guard<std::mutex> lock(LibraryMutex());
    if (face) FT_Done_Face(face);
  }

  const Glyph& Get(uint32_t cp) {
    Glyph& g = cp < 256 ? low[cp] : high[cp];
    if (!g.loaded) Load(cp, g);
    return g;
  }

  void Load(uint32_t cp, Glyph& g) {
    g.loaded = true;
    if (!face) return;
    FT_UInt index = FT_Get_Char_Index(face, cp);
    const FT_Int32 flags = FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    // the advance, without rotation
    FT_Set_Transform(face, nullptr, nullptr);
    if (FT_Load_Glyph(face, index, flags) != 0) return;
    if (synthBold) FT_GlyphSlot_Embolden(face->glyph);
    g.advance = static_cast<int32_t>((face->glyph->advance.x + 32) >> 6);
    if (orientation % 3600 != 0) {
      FT_Matrix m;
      m.xx = static_cast<FT_Fixed>(std::lround(cosA * 65536.0));
      m.xy = static_cast<FT_Fixed>(std::lround(-sinA * 65536.0));
      m.yx = static_cast<FT_Fixed>(std::lround(sinA * 65536.0));
      m.yy = m.xx;
      FT_Set_Transform(face, &m, nullptr);
      const bool ok = FT_Load_Glyph(face, index, flags) == 0;
      FT_Set_Transform(face, nullptr, nullptr);
      if (!ok) return;
      if (synthBold) FT_GlyphSlot_Embolden(face->glyph);
    }
    if (synthItalic) FT_GlyphSlot_Oblique(face->glyph);
    if (FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_Bitmap& bm = face->glyph->bitmap;
    g.left = face->glyph->bitmap_left;
    g.top = face->glyph->bitmap_top;
    g.w = static_cast<int32_t>(bm.width);
    g.h = static_cast<int32_t>(bm.rows);
    g.cov.assign(static_cast<size_t>(g.w) * static_cast<size_t>(g.h), 0);
    for (int32_t y = 0; y < g.h; ++y) {
      const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      for (int32_t x = 0; x < g.w; ++x) {
        const uint8_t v = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0)
                                                              : row[x];
        g.cov[static_cast<size_t>(y) * g.w + x] = v;
      }
    }
    g.ink.assign(static_cast<size_t>(g.h), {0, 0});
    for (int32_t y = 0; y < g.h; ++y) {
      const uint8_t* row = g.cov.data() + static_cast<size_t>(y) * g.w;
      int32_t a = 0, b = g.w;
      while (a < b && row[a] == 0) ++a;
      while (b > a && row[b - 1] == 0) --b;
      g.ink[static_cast<size_t>(y)] = {static_cast<int16_t>(a), static_cast<int16_t>(b)};
    }
  }
};

namespace {

struct InstanceKey {
  std::string file;
  int32_t ppem;
  bool mono, bold, italic;
  int32_t orientation;
  auto operator<=>(const InstanceKey&) const = default;
};

struct FaceFile {
  std::string file;
  bool exactBold = true, exactItalic = true;
  int32_t upem = 2048, winAsc = 1901, winDesc = 483;
};

FT_Face NewFace(const std::vector<FT_Byte>* bytes) {
  FT_Face face = nullptr;
  std::lock_guard<std::mutex> lock(LibraryMutex());
  if (bytes && Library() &&
      FT_New_Memory_Face(Library(), bytes->data(), static_cast<FT_Long>(bytes->size()), 0, &face) != 0)
    face = nullptr;
  return face;
}

// The face file of a name and style, with the metrics that size it.  Called
// with CacheMutex held.
const FaceFile& ResolveFace(const std::string& name, bool bold, bool italic) {
  static std::map<std::tuple<std::string, bool, bool>, FaceFile> cache;
  auto key = std::make_tuple(LowerCase(Trim(name)), bold, italic);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  FaceFile ff;
  ff.file = FindFontFile(ResolveFontFamily(name), bold, italic, ff.exactBold, ff.exactItalic);
  if (FT_Face face = NewFace(FileBytes(ff.file))) {
    ff.upem = face->units_per_EM ? face->units_per_EM : 2048;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->usWinAscent) {
      ff.winAsc = os2->usWinAscent;
      ff.winDesc = os2->usWinDescent;
    } else {
      ff.winAsc = face->ascender;
      ff.winDesc = -face->descender;
    }
    std::lock_guard<std::mutex> lock(LibraryMutex());
    FT_Done_Face(face);
  }
  return cache[key] = ff;
}

std::shared_ptr<TFontInstance> MakeInstance(const InstanceKey& key, const FaceFile& ff) {
  const int32_t upem = ff.upem, winAsc = ff.winAsc, winDesc = ff.winDesc, ppem = key.ppem, orient = key.orientation;
  auto inst = std::make_shared<TFontInstance>();
  FT_Face face = NewFace(FileBytes(ff.file));
  inst->face = face;
  inst->mono = key.mono;
  inst->synthBold = key.bold;
  inst->synthItalic = key.italic;
  inst->orientation = orient;
  const double a = orient / 10.0 * std::numbers::pi / 180.0;
  inst->cosA = std::cos(a);
  inst->sinA = std::sin(a);
  if (orient == 900) inst->cosA = 0, inst->sinA = 1;
  if (orient == 1800) inst->cosA = -1, inst->sinA = 0;
  if (orient == 2700) inst->cosA = 0, inst->sinA = -1;
  inst->ascent = static_cast<int32_t>((int64_t{winAsc} * ppem + upem - 1) / upem);
  inst->descent = static_cast<int32_t>((int64_t{winDesc} * ppem + upem - 1) / upem);
  auto scale = [&](int64_t units) { return static_cast<int32_t>((units * ppem + upem / 2) / upem); };
  if (face) {
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
    inst->ulThick = std::max(1, scale(face->underline_thickness));
    inst->ulPos = inst->ascent + std::max(1, scale(-face->underline_position)) - inst->ulThick / 2;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->yStrikeoutSize > 0) {
      inst->soThick = std::max(1, scale(os2->yStrikeoutSize));
      inst->soPos = inst->ascent - scale(os2->yStrikeoutPosition);
    } else {
      inst->soThick = inst->ulThick;
      inst->soPos = inst->ascent - inst->ascent / 3;
    }
  }
  return inst;
}

// The instances in use order, the most recent first; at most
// FontInstanceCacheSize of them.  Canvases hold their current instance
// themselves, so dropping one here never pulls it from under a drawing.
struct InstanceCache {
  std::list<std::pair<InstanceKey, std::shared_ptr<TFontInstance>>> order;
  std::map<InstanceKey, decltype(order)::iterator> index;
};

InstanceCache& Instances() {
  static InstanceCache cache;
  return cache;
}

std::shared_ptr<TFontInstance> GetFontInstance(const TFont& f) {
  std::lock_guard<std::mutex> lock(CacheMutex());
  const bool bold = f.Style().Contains(fsBold), italic = f.Style().Contains(fsItalic);
  const FaceFile& ff = ResolveFace(f.Name(), bold, italic);
  // the em in pixels
  int32_t ppem;
  const int32_t h = f.Height();
  if (h < 0) ppem = -h;
  else if (h > 0) ppem = std::max(1, MulDiv(h, ff.upem, ff.winAsc + ff.winDesc));
  else ppem = MulDiv(8, f.PixelsPerInch(), 72);
  ppem = std::clamp(ppem, 1, 4000);
  const int32_t orient = ((f.Orientation() % 3600) + 3600) % 3600;
  InstanceKey key{ff.file, ppem, f.Quality() == fqNonAntialiased, bold && !ff.exactBold, italic && !ff.exactItalic,
                  orient};
  InstanceCache& cache = Instances();
  if (auto it = cache.index.find(key); it != cache.index.end()) {
    cache.order.splice(cache.order.begin(), cache.order, it->second);
    return it->second->second;
  }
  std::shared_ptr<TFontInstance> inst = MakeInstance(key, ff);
  cache.order.emplace_front(key, inst);
  cache.index[key] = cache.order.begin();
  if (cache.order.size() > static_cast<size_t>(FontInstanceCacheSize)) {
    cache.index.erase(cache.order.back().first);
    cache.order.pop_back();
  }
  return inst;
}

}  // namespace

int32_t detail::FontInstanceCount() {
  std::lock_guard<std::mutex> lock(CacheMutex());
  return static_cast<int32_t>(Instances().order.size());
}


// ---- family names and the font list -------------------------------------------------

std::string ResolveFontFamily(std::string_view Name) {
  const std::string low = LowerCase(Trim(Name));
  const auto& aliases = DesktopAliases();
  if (auto it = aliases.find(low); it != aliases.end()) return it->second;
  const auto& inst = InstalledFamilies();
  if (auto it = inst.find(low); it != inst.end()) return it->second;
  return kSans;
}

const std::vector<std::string>& InstalledFontNames() {
  static const std::vector<std::string> names = [] {
    std::map<std::string, std::string> all = InstalledFamilies();
    for (const auto& [low, fam] : DesktopAliases()) {
      (void)fam;
      // the spelling users expect: capitalised words
      std::string n = low;
      bool up = true;
      for (char& ch : n) {
        if (up && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
        up = ch == ' ' || ch == '-';
      }
      if (low.rfind("ms ", 0) == 0) n[1] = 'S';
      all.emplace(low, n);
    }
    std::vector<std::string> v;
    for (auto& [low, n] : all) v.push_back(n);
    std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    return v;
  }();
  return names;
}

bool FontIsInstalled(std::string_view Name) {
  const std::string low = LowerCase(Trim(Name));
  return DesktopAliases().count(low) > 0 || InstalledFamilies().count(low) > 0;
}

bool FontFaceIsTrueType(std::string_view Name) {
  TFont f;
  f.SetName(std::string(Name));
  const std::shared_ptr<TFontInstance> fi = GetFontInstance(f);
  return fi->face && FT_IS_SFNT(fi->face) && FT_IS_SCALABLE(fi->face);
}

// ---- canvas text ------------------------------------------------------------------

TFontInstance& TCanvas::CurrentFont() {
  if (!FFontInstance || FFontVersion != FFont.Version()) {
    FFontInstance = GetFontInstance(FFont);
    FFontVersion = FFont.Version();
  }
  return *FFontInstance;
}

namespace {

// The code point at byte i, advancing i (ASCII without a call).  A byte that
// starts no valid UTF-8 sequence is drawn as U+FFFD, the replacement
// character, and the walk moves on by that byte alone.
inline uint32_t NextCodePoint(std::string_view text, size_t& i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  const size_t start = i;
  const uint32_t cp = DecodeUtf8(text, i);
  return i - start == 1 ? 0xFFFDu : cp;
}

// The glyphs of a text, found (and rendered where new) under the instance's
// lock, so that drawing them needs no lock; short texts need no allocation.
class GlyphRun {
 public:
  GlyphRun(TFontInstance& fi, std::string_view text) {
    std::lock_guard<std::mutex> lock(fi.GlyphLock);
    for (size_t i = 0; i < text.size();) {
      const detail::Glyph* g = &fi.Get(NextCodePoint(text, i));
      FWidth += g->advance;
      if (FCount < FInline.size()) FInline[FCount] = g;
      else FMore.push_back(g);
      ++FCount;
    }
  }
  size_t Count() const { return FCount; }
  const detail::Glyph& operator[](size_t k) const { return k < FInline.size() ? *FInline[k] : *FMore[k - FInline.size()]; }
  int32_t Width() const { return ClampedWidth(FWidth); }
  static int32_t ClampedWidth(int64_t W) { return static_cast<int32_t>(std::min<int64_t>(W, INT32_MAX)); }

 private:
  std::array<const detail::Glyph*, 64> FInline{};
  std::vector<const detail::Glyph*> FMore;
  size_t FCount = 0;
  int64_t FWidth = 0;
};

// A run's width without the run: measuring keeps no glyphs, so a long text
// costs no list of them.
int32_t RunWidth(TFontInstance& fi, std::string_view text) {
  std::lock_guard<std::mutex> lock(fi.GlyphLock);
  int64_t width = 0;
  for (size_t i = 0; i < text.size();) width += fi.Get(NextCodePoint(text, i)).advance;
  return GlyphRun::ClampedWidth(width);
}

// fg * a + bg * (255 - a), divided by 255 with rounding, for red and blue side by
// side in one word and green in another (no lane can carry into the next).
inline uint32_t Blend(uint32_t fg, uint32_t bg, uint32_t a) {
  const uint32_t na = 255 - a;
  uint32_t rb = (fg & 0x00FF00FFu) * a + (bg & 0x00FF00FFu) * na + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  uint32_t g = ((fg >> 8) & 0xFFu) * a + ((bg >> 8) & 0xFFu) * na + 0x80u;
  g = ((g + (g >> 8)) >> 8) & 0xFFu;
  return rb | (g << 8);
}

// Blends one row of coverage values into n pixels (no quantisation).
inline void BlendRow(uint32_t* d, const uint8_t* cov, int64_t n, uint32_t fg, bool vector) {
  int64_t i = 0;
#if defined(__SSE2__)
  // two pixels per step, the same arithmetic as Blend in 16-bit lanes
  const int64_t vn = vector ? n : 0;
  const __m128i zero = _mm_setzero_si128();
  const __m128i f = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(fg)), zero);
  const __m128i c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
  for (; i + 2 <= vn; i += 2) {
    const uint32_t a0 = cov[i], a1 = cov[i + 1];
    if ((a0 | a1) == 0) continue;
    __m128i a = _mm_unpacklo_epi16(_mm_cvtsi32_si128(static_cast<int>(a0 | (a1 << 16))), zero);
    a = _mm_or_si128(a, _mm_slli_epi32(a, 16));  // a0 a0 a1 a1 as 16-bit lanes, pairs per 32 bits
    a = _mm_unpacklo_epi32(a, a);                // a0 x4, a1 x4
    const __m128i bg = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i)), zero);
    __m128i v = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(f, a), _mm_mullo_epi16(bg, _mm_sub_epi16(c255, a))), c128);
    v = _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
    const __m128i out = _mm_packus_epi16(v, v);
    uint64_t pair;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&pair), out);
    pair &= 0x00FFFFFF00FFFFFFull;
    std::memcpy(d + i, &pair, 8);
  }
#else
  (void)vector;
#endif
  for (; i < n; ++i)
    if (cov[i]) d[i] = Blend(fg, d[i], cov[i]) & 0x00FFFFFFu;
}

// A rectangle of the text cell (u along the baseline, v down the cell), turned
// about the reference point and filled in the colour.
void FillCellRect(const detail::Target& t, const TFontInstance& fi, int64_t X, int64_t Y, double u0, double v0,
                  double u1, double v1, uint32_t value) {
  const detail::Ink ink{value, pmCopy};
  if (fi.orientation == 0) {
    for (int64_t y = Y + static_cast<int64_t>(v0); y < Y + static_cast<int64_t>(v1); ++y)
      detail::FillSpan(t, y, X + static_cast<int64_t>(u0), X + static_cast<int64_t>(u1) - 1, ink);
    return;
  }
  auto pt = [&](double u, double v) {
    return detail::Point64{X + std::llround(u * fi.cosA + v * fi.sinA), Y + std::llround(-u * fi.sinA + v * fi.cosA)};
  };
  const detail::Point64 poly[] = {pt(u0, v0), pt(u1, v0), pt(u1, v1), pt(u0, v1)};
  detail::PolygonSpans(poly, t.cy0, t.cy1,
                       [&](int64_t y, int64_t a, int64_t b) { detail::FillSpan(t, y, a, b, ink); });
}

void DrawText(TCanvas& c, const TFontInstance& fi, const detail::Target& t, int64_t X, int64_t Y,
              const GlyphRun& run) {
  if (!t.Valid()) return;
  const int32_t width = run.Width();
  const int32_t height = fi.ascent + fi.descent;
  if (c.Brush().Style() == bsSolid)
    FillCellRect(t, fi, X, Y, 0, 0, width, height, t.Stored(c.Brush().Color()));
  const uint32_t fg = t.Stored(c.Font().Color());
  const bool vector = UseCpuFeature(TCpuFeature::SSE2);
  // baseline origin of the string
  const double bx = X + fi.ascent * fi.sinA, by = Y + fi.ascent * fi.cosA;
  int64_t pen = 0;
  for (size_t k = 0; k < run.Count(); ++k) {
    const detail::Glyph& g = run[k];
    int64_t ox, oy;
    if (fi.orientation == 0) {
      ox = X + pen;
      oy = Y + fi.ascent;
    } else {
      ox = std::lround(bx + pen * fi.cosA);
      oy = std::lround(by - pen * fi.sinA);
    }
    pen += g.advance;
    const int64_t gx = ox + g.left, gy = oy - g.top;
    if (g.w == 0 || gx >= t.cx1 || gy >= t.cy1 || gx + g.w <= t.cx0 || gy + g.h <= t.cy0) continue;
    const int64_t ya = std::max<int64_t>(gy, t.cy0), yb = std::min<int64_t>(gy + g.h, t.cy1);
    for (int64_t y = ya; y < yb; ++y) {
      const auto [ia, ib] = g.ink[static_cast<size_t>(y - gy)];
      const int64_t xa = std::max<int64_t>(gx + ia, t.cx0), xb = std::min<int64_t>(gx + ib, t.cx1);
      const uint8_t* cov = g.cov.data() + (y - gy) * g.w;
      uint32_t* row = t.Row(y);
      if (!t.quant) {
        if (xa < xb) BlendRow(row + xa, cov + (xa - gx), xb - xa, fg, vector);
        continue;
      }
      for (int64_t x = xa; x < xb; ++x) {
        const uint32_t a = cov[x - gx];
        if (a == 0) continue;
        uint32_t& d = row[x];
        d = a == 255 ? fg : t.Finish(Blend(fg, d, a));
      }
    }
  }
  if (c.Font().Style().Contains(fsUnderline))
    FillCellRect(t, fi, X, Y, 0, fi.ulPos, width, fi.ulPos + fi.ulThick, fg);
  if (c.Font().Style().Contains(fsStrikeOut))
    FillCellRect(t, fi, X, Y, 0, fi.soPos, width, fi.soPos + fi.soThick, fg);
}

}  // namespace

void TCanvas::TextOut(int32_t X, int32_t Y, std::string_view Text) {
  const TCanvasNote note(*this, TCanvasOp::TextOut, {TPoint{X, Y}}, Text);
  TFontInstance& fi = CurrentFont();
  const GlyphRun run(fi, Text);
  DrawText(*this, fi, detail::MakeTarget(*this), X, Y, run);
  FPenPos = {static_cast<int32_t>(std::clamp<int64_t>(int64_t{X} + run.Width(), INT32_MIN, INT32_MAX)), Y};
}

void TCanvas::TextRect(const TRect& R, int32_t X, int32_t Y, std::string_view Text) {
  const TCanvasNote note(*this, TCanvasOp::TextRect, {TPoint{R.Left, R.Top}, TPoint{R.Right, R.Bottom}, TPoint{X, Y}}, Text);
  TFontInstance& fi = CurrentFont();
  detail::Target t = detail::MakeTarget(*this);
  t.cx0 = std::max(t.cx0, R.Left);
  t.cy0 = std::max(t.cy0, R.Top);
  t.cx1 = std::min(t.cx1, R.Right);
  t.cy1 = std::min(t.cy1, R.Bottom);
  if (!t.Valid()) return;
  if (FBrush.Style() == bsSolid) {
    const detail::Ink ink{t.Stored(FBrush.Color()), pmCopy};
    for (int64_t y = t.cy0; y < t.cy1; ++y) detail::FillSpan(t, y, t.cx0, t.cx1 - 1, ink);
  }
  DrawText(*this, fi, t, X, Y, GlyphRun(fi, Text));
}

int32_t TCanvas::TextWidth(std::string_view Text) { return RunWidth(CurrentFont(), Text); }

int32_t TCanvas::TextHeight(std::string_view) {
  const TFontInstance& fi = CurrentFont();
  return fi.ascent + fi.descent;
}

TSize TCanvas::TextExtent(std::string_view Text) {
  TFontInstance& fi = CurrentFont();
  return TSize{RunWidth(fi, Text), fi.ascent + fi.descent};
}

int32_t TCanvas::TextAscent() { return CurrentFont().ascent; }

int32_t TCanvas::TextDescent() { return CurrentFont().descent; }

}  // namespace qel
