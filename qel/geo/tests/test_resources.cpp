#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel/geo/detail/Resources.h"
#include "qel/platform/Forms.h"
#include "qel/platform/Graphics.h"

using namespace qel;

namespace {
HINST Lib() { return terra::HInstance(); }
}  // namespace

TEST(TerraResources, ButtonGlyphsAreTwoImagesOnTheKeyColour) {
  ASSERT_NE(Lib(), nullptr);
  EXPECT_EQ(FindResourceModule("qelterra"), Lib());
  EXPECT_EQ(ResourceNames(Lib(), TResourceType::Bitmap), (std::vector<std::string>{"POINTR", "ZOOMIN"}));
  for (const char* name : {"POINTR", "ZOOMIN"}) {
    TBitmap b;
    b.LoadFromResourceName(Lib(), name);
    // a normal and a disabled glyph of 16 x 16; the bottom-left pixel is the
    // transparent colour
    ASSERT_EQ(b.Width(), 32) << name;
    ASSERT_EQ(b.Height(), 16) << name;
    EXPECT_EQ(b.GetPixel(0, 15), TColor{0xEBBEEB}) << name;
    size_t normal = 0, greyed = 0;
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const TColor p = b.GetPixel(x, y), q = b.GetPixel(x + 16, y);
        EXPECT_EQ(p == 0xEBBEEB, q == 0xEBBEEB) << name << ": both glyphs have one outline";
        normal += p != 0xEBBEEB;
        greyed += q != 0xEBBEEB && GetRValue(q) == GetGValue(q) && GetGValue(q) == GetBValue(q);
      }
    EXPECT_GT(normal, 30u) << name;
    EXPECT_EQ(greyed, normal) << name << ": the second glyph is grey";
  }
  // the controls' pictures are not the mapping library's
  EXPECT_FALSE(ResourceExists(Lib(), "CHECKBOX", TResourceType::Bitmap));
}

TEST(TerraResources, CursorsGoIntoTheScreensTableWithPictureAndHotSpot) {
  EXPECT_EQ(ResourceNames(Lib(), TResourceType::Cursor), (std::vector<std::string>{"CURGEOZOOM", "CURGEOHAND"}));
  // as the atlas installs them
  Screen().SetCursors(1000, LoadCursor(Lib(), "CURGEOZOOM"));
  Screen().SetCursors(1001, LoadCursor(Lib(), "CURGEOHAND"));
  for (TCursor slot : {1000, 1001}) {
    const TCursorImage img = CursorImage(Screen().Cursors(slot));
    ASSERT_NE(img.Picture, nullptr) << slot;
    EXPECT_EQ(img.Picture->Width(), 32);
    EXPECT_EQ(img.Picture->Height(), 32);
    // the hot spot lies on the drawing, and the corner is transparent
    const uint32_t* px = img.Picture->Bits();
    EXPECT_EQ(px[img.HotSpot.Y * 32 + img.HotSpot.X] >> 24, 255u) << slot;
    EXPECT_EQ(px[0] >> 24, 0u) << slot;
  }
  EXPECT_EQ(CursorImage(Screen().Cursors(1000)).HotSpot, Point(11, 11));  // the lens's centre
  EXPECT_EQ(CursorImage(Screen().Cursors(1001)).HotSpot, Point(15, 17));  // the palm
  Screen().SetCursors(1000, 0);
  Screen().SetCursors(1001, 0);
}
