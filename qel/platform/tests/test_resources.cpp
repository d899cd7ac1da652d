/*
 * Checks named resources from the lookup of a module down to single pixels: bitmaps, cursors and
 * raw data are found by module, name and type, and pictures are then decoded. The tests read the
 * module built into this program and also small modules put together in memory, whose entries
 * point at byte vectors made with the two helpers. A failed load raises, except that LoadCursor
 * answers with handle 0. The expected names, sizes and pixels mirror the resource files, so a
 * change to one needs a change to the other.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qel/platform/Forms.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/Resources.h"
#include "qel/platform/tests/AppGuard.h"

using namespace qel;

// The module the build made of tests/data/resources/ for this program.
namespace qel::platform_test {
// Defined by the module the build generates, so namespace and name must agree with that definition
// or the program does not link.
HINST HInstance();
}

namespace {

HINST Own() { return platform_test::HInstance(); }

// A cursor file around a PNG, with the given hot spot.
std::vector<uint8_t> CursorFile(const std::vector<uint8_t>& png, uint16_t x, uint16_t y) {
  // A 6-byte header and one 16-byte directory entry make 22 bytes, and the PNG follows at once.
  // Fields not set below stay 0, the entry's width and height among them.
  std::vector<uint8_t> f(22 + png.size(), 0);
  // Type 2 marks a cursor, where 1 would be an icon; the count says one image.
  f[2] = 2, f[4] = 1;
  // Only the low byte of each coordinate is stored, so a hot spot must stay below 256.
  f[10] = static_cast<uint8_t>(x), f[12] = static_cast<uint8_t>(y);
  const auto n = static_cast<uint32_t>(png.size());
  // The image length is little-endian: 300 bytes, 0x12C, is stored as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) f[14 + i] = static_cast<uint8_t>(n >> (8 * i));
  // The image's offset from the start of the file, which has to match where the copy below puts
  // the PNG.
  f[18] = 22;
  std::copy(png.begin(), png.end(), f.begin() + 22);
  return f;
}

// One flat colour is enough here: size and colour tell which picture a load returned.
std::vector<uint8_t> PngOf(int32_t w, int32_t h, TColor c) {
  TBitmap b(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b.SetPixel(x, y, c);
  return EncodePNG(b);
}

}  // namespace

TEST(Resources, TheBuildCompilesEachKindOfFileAndNamesItAfterTheFile) {
  ASSERT_NE(Own(), nullptr);
  EXPECT_EQ(FindResourceModule("test_platform"), Own());
  EXPECT_EQ(FindResourceModule("TEST_PLATFORM"), Own());
  EXPECT_EQ(FindResourceModule("nosuchlibrary"), nullptr);
  // The list keeps the module's own order, not the alphabet's, and BROKEN is listed although its
  // picture cannot be decoded.
  EXPECT_EQ(ResourceNames(Own(), TResourceType::Bitmap), (std::vector<std::string>{"PIC", "TILE", "BROKEN"}));
  EXPECT_EQ(ResourceNames(Own(), TResourceType::Cursor), std::vector<std::string>{"POINTER"});
  EXPECT_EQ(ResourceNames(Own(), TResourceType::Data), std::vector<std::string>{"TABLE"});

  TBitmap png, bmp;
  png.LoadFromResourceName(Own(), "pic");  // names ignore case
  EXPECT_EQ(png.Width(), 5);
  EXPECT_EQ(png.Height(), 3);
  EXPECT_EQ(png.GetPixel(0, 0), clRed);
  EXPECT_EQ(png.GetPixel(4, 2), clBlue);
  EXPECT_EQ(png.GetPixel(2, 1), clWhite);
  bmp.LoadFromResourceName(Own(), "TILE");
  EXPECT_EQ(bmp.Width(), 4);
  EXPECT_EQ(bmp.Height(), 2);
  EXPECT_EQ(bmp.GetPixel(0, 0), clGreen);
  EXPECT_EQ(bmp.GetPixel(3, 1), RGBToColor(10, 20, 30));

  const std::span<const uint8_t> table = LoadResourceData(Own(), "Table");
  ASSERT_EQ(table.size(), 10u);
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i], i);
  // a picture's bytes are its file
  const std::span<const uint8_t> file = LoadResourceData(Own(), "PIC", TResourceType::Bitmap);
  // Stops the test before memcmp could read past a file that is too short.
  ASSERT_GE(file.size(), 8u);
  EXPECT_EQ(std::memcmp(file.data(), "\x89PNG", 4), 0);
}

TEST(Resources, AMissingNameRaisesAndLeavesTheBitmapAsItWas) {
  TBitmap b(7, 2);
  // Passes only for EResNotFound with exactly this message; another exception type leaves the
  // lambda and fails the test. Each call loads into the same b, so its size afterwards shows
  // whether any failure touched it.
  const auto raises = [&](HINST inst, const char* name, const char* message) {
    try {
      b.LoadFromResourceName(inst, name);
      ADD_FAILURE() << name << " loaded";
    } catch (const EResNotFound& e) {
      EXPECT_EQ(e.Message(), message);
    }
  };
  raises(Own(), "NOSUCHPICTURE", "Resource NOSUCHPICTURE not found");
  raises(Own(), "TABLE", "Resource TABLE not found");      // data, not a bitmap
  raises(Own(), "POINTER", "Resource POINTER not found");  // a cursor
  raises(Own(), "", "Resource  not found");
  // A null module counts as one without names: loading raises the usual error, and the listing
  // further down is empty.
  raises(nullptr, "PIC", "Resource PIC not found");
  EXPECT_EQ(b.Width(), 7);
  EXPECT_EQ(b.Height(), 2);
  // Without a type argument the lookup is for Data, so the bitmap PIC is not found.
  EXPECT_THROW(LoadResourceData(Own(), "PIC"), EResNotFound);
  EXPECT_FALSE(ResourceExists(Own(), "PIC", TResourceType::Data));
  EXPECT_TRUE(ResourceExists(Own(), "PIC", TResourceType::Bitmap));
  EXPECT_TRUE(ResourceNames(nullptr, TResourceType::Bitmap).empty());

  try {
    b.LoadFromResourceName(Own(), "BROKEN");
    ADD_FAILURE() << "a damaged picture loaded";
  } catch (const EInvalidGraphic& e) {
    // rfind at position 0 tests for a prefix; the text after "PNG: " is the decoder's own and is
    // left open.
    EXPECT_EQ(std::string(e.Message()).rfind("Invalid image resource \"BROKEN\": PNG: ", 0), 0u) << e.Message();
  }
  EXPECT_EQ(b.Width(), 7);
}

TEST(Resources, EachLibraryFindsOnlyItsOwnNames) {
  // The entry gets a raw pointer into this vector, so the vector is declared first and outlives
  // the module.
  const std::vector<uint8_t> pic = PngOf(2, 9, clYellow);
  const TResourceEntry entries[] = {{"PIC", TResourceType::Bitmap, pic.data(), pic.size()}};
  const TResourceModule other{"otherlib", entries};
  {
    // The module can be found by name only while this object lives; the closing brace of the block
    // ends that.
    TResourceRegistration registered(other);
    ASSERT_EQ(FindResourceModule("otherlib"), &other);
    TBitmap mine, theirs;
    mine.LoadFromResourceName(Own(), "PIC");
    theirs.LoadFromResourceName(&other, "PIC");
    // Both modules have a PIC, told apart by width: 5 for this program's, 2 for the other's.
    EXPECT_EQ(mine.Width(), 5);
    EXPECT_EQ(theirs.Width(), 2);
    EXPECT_EQ(theirs.GetPixel(1, 8), clYellow);
    EXPECT_THROW(theirs.LoadFromResourceName(&other, "TILE"), EResNotFound);
  }
  // an unloaded library's module is gone
  EXPECT_EQ(FindResourceModule("otherlib"), nullptr);
  EXPECT_EQ(FindResourceModule("test_platform"), Own());
}

TEST(Resources, CursorsCarryTheirPictureAndHotSpot) {
  TBitmap pic;
  const TPoint hot = LoadCursorPicture(Own(), "pointer", pic);
  EXPECT_EQ(hot, Point(2, 1));
  ASSERT_EQ(pic.Width(), 6);
  ASSERT_EQ(pic.Height(), 4);
  // Bits is indexed row * width + column, so this is the pixel at (2, 1), the hot spot itself.
  EXPECT_EQ(pic.Bits()[1 * 6 + 2], 0xFF000000u);  // opaque black
  EXPECT_EQ(pic.Bits()[1 * 6 + 3], 0x80FFFFFFu);  // half-transparent white
  EXPECT_EQ(pic.Bits()[0] >> 24, 0u);             // transparent
  EXPECT_THROW(LoadCursorPicture(Own(), "PIC", pic), EResNotFound);

  // damaged cursor files
  const std::vector<uint8_t> png = PngOf(3, 3, clBlack);
  // Each damaged file breaks one rule. CUT loses 20 bytes while its entry still states the full
  // length, and OUTSIDE has x = 3 on a picture whose columns are 0 to 2.
  std::vector<uint8_t> good = CursorFile(png, 1, 1), cut = good, outside = CursorFile(png, 3, 0), header = good;
  cut.resize(good.size() - 20);
  header[2] = 1;  // an icon, not a cursor
  std::vector<uint8_t> dib = CursorFile(EncodeBMP(TBitmap(3, 3)), 0, 0);
  const TResourceEntry entries[] = {{"GOOD", TResourceType::Cursor, good.data(), good.size()},
                                    {"CUT", TResourceType::Cursor, cut.data(), cut.size()},
                                    {"OUTSIDE", TResourceType::Cursor, outside.data(), outside.size()},
                                    {"HEADER", TResourceType::Cursor, header.data(), header.size()},
                                    {"DIB", TResourceType::Cursor, dib.data(), dib.size()}};
  const TResourceModule lib{"cursorlib", entries};
  TBitmap b;
  EXPECT_EQ(LoadCursorPicture(&lib, "GOOD", b), Point(1, 1));
  // Index 4 is the centre of the 3 x 3 picture.
  EXPECT_EQ(b.Bits()[4], 0xFF000000u);  // a picture without alpha is opaque
  const std::pair<const char*, const char*> bad[] = {{"CUT", "image outside the file"},
                                                     {"OUTSIDE", "hot spot outside the picture"},
                                                     {"HEADER", "not a cursor file"},
                                                     {"DIB", "the image is not a PNG"}};
  for (const auto& [name, why] : bad) {
    try {
      LoadCursorPicture(&lib, name, b);
      ADD_FAILURE() << name;
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(e.Message(), "Invalid cursor resource \"" + std::string(name) + "\": " + why);
    }
  }
  EXPECT_EQ(b.Width(), 3);
}

TEST(Resources, LoadedCursorsGoIntoTheScreensTableWithTheirPictures) {
  TAppGuard app;
  const HCURSOR h = LoadCursor(Own(), "POINTER");
  ASSERT_NE(h, 0u);
  // A second load finds the cursor already registered, whatever the case of the name, and returns
  // the same handle.
  EXPECT_EQ(LoadCursor(Own(), "pointer"), h);
  EXPECT_EQ(CursorResourceName(h), "POINTER");
  const TCursorImage img = CursorImage(h);
  ASSERT_NE(img.Picture, nullptr);
  EXPECT_EQ(img.Picture->Width(), 6);
  EXPECT_EQ(img.HotSpot, Point(2, 1));
  // Unlike LoadCursorPicture, a failed lookup here raises nothing: handle 0 is the answer.
  EXPECT_EQ(LoadCursor(Own(), "NOSUCHCURSOR"), 0u);
  EXPECT_EQ(LoadCursor(nullptr, "POINTER"), 0u);
  EXPECT_EQ(LoadCursor(Own(), "PIC"), 0u);  // a bitmap is no cursor

  // The screen's table maps an index to a handle, and the picture is then reached through that
  // handle.
  Screen().SetCursors(1000, h);
  EXPECT_EQ(CursorImage(Screen().Cursors(1000)).HotSpot, Point(2, 1));
  // built-in and name-only cursors have no picture: a host shows them by name
  EXPECT_EQ(CursorImage(Screen().Cursors(crCross)).Picture, nullptr);
  EXPECT_EQ(CursorImage(RegisterCursorResource("NAMEONLY")).Picture, nullptr);

  // another library's cursor of the same name is a cursor of its own
  const std::vector<uint8_t> png = PngOf(4, 4, clRed), cur = CursorFile(png, 3, 3);
  const TResourceEntry entries[] = {{"POINTER", TResourceType::Cursor, cur.data(), cur.size()}};
  const TResourceModule other{"otherlib", entries};
  // A handle belongs to module and name together; keyed by name alone, this load would return h
  // with its hot spot (2, 1).
  const HCURSOR theirs = LoadCursor(&other, "POINTER");
  EXPECT_NE(theirs, h);
  EXPECT_EQ(CursorImage(theirs).HotSpot, Point(3, 3));
  EXPECT_EQ(CursorImage(h).HotSpot, Point(2, 1));
  Screen().SetCursors(1000, 0);
}
