#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "qel/core/Qel_qelcolors.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/StringList.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

namespace {

// A colour array of the given colours that counts its change events.
class ColorArray : public ::testing::Test {
 protected:
  std::unique_ptr<TColorArray> Make(std::vector<TColor> colors) {
    auto a = std::make_unique<TColorArray>(nullptr);
    a->Resize(static_cast<int32_t>(colors.size()));
    for (size_t i = 0; i < colors.size(); ++i) a->SetColorElem(static_cast<int32_t>(i) + 1, colors[i]);
    a->OnChange = [this](TObject*) { ++Events; };
    Events = 0;
    return a;
  }
  static std::vector<TColor> Colors(const TColorArray& a) {
    std::vector<TColor> v;
    for (int32_t i = 1; i <= a.Size(); ++i) v.push_back(a.ColorElem(i));
    return v;
  }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int Events = 0;
  TTempDir Tmp;
};

}  // namespace

TEST_F(ColorArray, NewArrayHoldsTheRainbow) {
  TComponent owner(nullptr);
  auto* a = new TColorArray(&owner);  // freed by its owner
  EXPECT_EQ(a->Size(), 1000);
  EXPECT_EQ(a->ColorElem(1), 0x400020u);
  EXPECT_EQ(a->ColorElem(1000), 0x000040u);
  a->Fill(clRed);
  a->Restore();  // the backup holds the rainbow too
  EXPECT_EQ(a->ColorElem(1), 0x400020u);
}

TEST_F(ColorArray, IndexingSizeAndEvents) {
  auto a = Make({clRed, clLime, clBlue});
  EXPECT_EQ(a->GetColorElem(0), clRed);
  EXPECT_EQ(a->GetColorElem(-7), clRed);
  EXPECT_EQ(a->GetColorElem(5000), clBlue);
  EXPECT_EQ(a->GetColorElem(std::numeric_limits<int32_t>::min()), clRed);
  EXPECT_EQ(a->GetColorElem(std::numeric_limits<int32_t>::max()), clBlue);
  a->SetColorElem(0, clWhite);
  a->SetColorElem(4, clWhite);
  a->SetSize(0);
  a->SetSize(3);
  EXPECT_FALSE(a->Resize(0));
  EXPECT_TRUE(a->Resize(3));
  EXPECT_EQ(Events, 0);
  EXPECT_EQ(Colors(*a), (std::vector<TColor>{clRed, clLime, clBlue}));
  a->SetColorElem(2, clWhite);
  EXPECT_EQ(Events, 1);
  a->SetSize(5);  // new colours are 0, existing ones kept
  EXPECT_EQ(Events, 2);
  EXPECT_EQ(Colors(*a), (std::vector<TColor>{clRed, clWhite, clBlue, 0, 0}));
  EXPECT_TRUE(a->Resize(2));
  a->Restore();  // the backup follows the size
  EXPECT_EQ(a->Size(), 2);
}

TEST_F(ColorArray, FillByInterpolation) {
  auto a = Make(std::vector<TColor>(4));
  const TColor bw[] = {clBlack, clWhite};
  a->FillByInterpolation(0, bw);
  EXPECT_EQ(Colors(*a), (std::vector<TColor>{0x3F3F3F, 0x7F7F7F, 0xBFBFBF, 0xFFFFFF}));
  EXPECT_EQ(Events, 1);

  // Three plateaus of which the first and last are half as wide; 0.5 and 1.5
  // round to the even neighbour.
  auto b = Make(std::vector<TColor>(1000));
  const TColor three[] = {clBlack, clGray, clWhite};
  b->FillByInterpolation(2, three);
  for (int32_t k = 1; k <= 1000; ++k) {
    const TColor expect = k <= 250 ? clBlack : k <= 749 ? clGray : clWhite;
    ASSERT_EQ(b->ColorElem(k), expect) << k;
  }
  // One base colour fills; none changes nothing.
  b->FillByInterpolation(0, std::span<const TColor>(three, 1));
  EXPECT_EQ(Colors(*b), std::vector<TColor>(1000, clBlack));
  Events = 0;
  b->FillByInterpolation(3, std::span<const TColor>());
  EXPECT_EQ(Events, 0);
  // More base colours than positions stay on valid pairs (position 1 falls on
  // b = 0 here, below the first pair).
  auto c = Make(std::vector<TColor>(2));
  c->FillByInterpolation(1, ColorArray_Contrast);
  EXPECT_EQ(Colors(*c), (std::vector<TColor>{ColorArray_Contrast[0], ColorArray_Contrast[8]}));
}

TEST_F(ColorArray, LogTransform) {
  std::vector<TColor> ten;
  for (TColor i = 1; i <= 10; ++i) ten.push_back(i);
  auto a = Make(ten);
  a->LogTransform(0);
  EXPECT_EQ(Colors(*a), ten);
  // Gamma 1: position k takes old position Round(10 log10(k + 1)), cut to 9.
  a->LogTransform(1);
  EXPECT_EQ(Colors(*a), (std::vector<TColor>{1, 4, 6, 7, 8, 9, 9, 10, 10, 10}));
  auto b = Make(ten);
  b->LogTransform(std::numeric_limits<double>::quiet_NaN());  // counts as 1
  EXPECT_EQ(Colors(*b), Colors(*a));
  auto c = Make(ten);
  c->LogTransform(0.5);  // half of each: k = 2 takes Round(2.386 + 1) = 3
  EXPECT_EQ(Colors(*c), (std::vector<TColor>{1, 3, 4, 6, 6, 7, 8, 9, 10, 10}));
  auto one = Make({clRed});
  one->LogTransform(1);
  EXPECT_EQ(Colors(*one), std::vector<TColor>{clRed});
  EXPECT_EQ(Events, 1);  // a change is still reported
}

TEST_F(ColorArray, MirrorInvertSwapBackupAndCompare) {
  auto a = Make({0x010203, 0x0A0B0C, 0xFFFFFF});
  a->Backup();
  EXPECT_EQ(Events, 0);
  a->MirrorColors();
  EXPECT_EQ(Colors(*a), (std::vector<TColor>{0xFFFFFF, 0x0A0B0C, 0x010203}));
  a->InvertColors();
  EXPECT_EQ(Colors(*a), (std::vector<TColor>{0x000000, 0xF5F4F3, 0xFEFDFC}));
  a->ReverseRGB();
  EXPECT_EQ(Colors(*a), (std::vector<TColor>{0x000000, 0xF3F4F5, 0xFCFDFE}));
  EXPECT_EQ(Events, 3);
  auto b = Make({0x010203, 0x0A0B0C, 0xFFFFFF});
  EXPECT_FALSE(a->IsEqual(b.get()));
  a->Restore();
  EXPECT_TRUE(a->IsEqual(b.get()));
  b->Resize(4);
  EXPECT_FALSE(a->IsEqual(b.get()));
  EXPECT_FALSE(a->IsEqual(nullptr));
}

TEST_F(ColorArray, ColorToIndex) {
  auto a = Make({clWhite, clRed, clGray, clRed});
  double d = -1;
  EXPECT_EQ(a->ColorToIndex(clRed, d), 2);  // the lower of two equal ones
  EXPECT_EQ(d, 0);
  EXPECT_EQ(a->ColorToIndex(0x7F8080, d), 3);
  EXPECT_DOUBLE_EQ(d, std::sqrt(1 / 195075.0));
  auto b = Make({clBlack, clWhite});
  EXPECT_EQ(b->ColorToIndex(0x808080, d), 2);  // nearer to white by one unit per channel
}

TEST_F(ColorArray, CopyFrom) {
  std::vector<TColor> src;
  for (TColor i = 1; i <= 6; ++i) src.push_back(i);
  auto s = Make(src);
  auto a = Make(std::vector<TColor>(5, 0));
  a->CopyFrom(s.get(), 5, 2, 1);  // reversed bounds are exchanged
  EXPECT_EQ(Colors(*a), (std::vector<TColor>{2, 3, 4, 5, 0}));
  a->CopyFrom(s.get(), -3, 99, 4);  // clamped to 1..6; what does not fit is skipped
  EXPECT_EQ(Colors(*a), (std::vector<TColor>{2, 3, 4, 1, 2}));
  a->CopyFrom(s.get(), 1, 3, -1);  // only colour 3 lands, on position 1
  EXPECT_EQ(Colors(*a), (std::vector<TColor>{3, 3, 4, 1, 2}));
  EXPECT_EQ(Events, 3);
  a->CopyFrom(nullptr, 1, 3, 1);
  EXPECT_EQ(Events, 3);
  // Within one array, overlapping ranges copy the colours as they were.
  s->CopyFrom(s.get(), 1, 4, 2);
  EXPECT_EQ(Colors(*s), (std::vector<TColor>{1, 1, 2, 3, 4, 6}));
  s->CopyFrom(s.get(), 3, 6, 1);
  EXPECT_EQ(Colors(*s), (std::vector<TColor>{2, 3, 4, 6, 4, 6}));
}

TEST_F(ColorArray, Assign) {
  auto a = Make({clRed, clLime});
  a->Backup();
  a->Fill(clBlue);
  auto b = Make({clWhite});
  int otherEvents = 0;
  b->OnChange = [&](TObject*) { ++otherEvents; };
  b->Assign(a.get());
  EXPECT_TRUE(b->IsEqual(a.get()));
  EXPECT_EQ(otherEvents, 0);
  b->Restore();  // the backup came along
  EXPECT_EQ(Colors(*b), (std::vector<TColor>{clRed, clLime}));
  EXPECT_EQ(otherEvents, 1);  // and the handler stayed b's own
  const auto l = std::make_unique<TStringList>();
  EXPECT_THROW(b->Assign(l.get()), EConvertError);
  EXPECT_THROW(l->Assign(b.get()), EConvertError);
}

// ---- text file ---------------------------------------------------------------------------

TEST_F(ColorArray, WritesTheTextForm) {
  auto a = Make({clRed, clGreen, clBlue, 0xFF00000F});
  EXPECT_TRUE(a->StoreOnFile(1, 3, Tmp.Path("rgb.txt")));
  EXPECT_EQ(ReadAll(Tmp.Path("rgb.txt")), "1 3\r\n000000FF\r\n00008000\r\n00FF0000\r\n");
  EXPECT_TRUE(a->StoreOnFile(9, 2, Tmp.Path("part.txt")));  // exchanged and clamped
  EXPECT_EQ(ReadAll(Tmp.Path("part.txt")), "2 4\r\n00008000\r\n00FF0000\r\nFF00000F\r\n");
  // Output failures are reported.
  EXPECT_FALSE(a->StoreOnFile(1, 4, Tmp.Path("no/such/folder.txt")));
  EXPECT_FALSE(a->StoreOnFile(1, 4, "/dev/full"));
  TTextFile f(Tmp.Path("x.txt"));
  EXPECT_FALSE(a->WriteToOpenTextFile(f, 1, 4));  // not open
}

TEST_F(ColorArray, ReadsTheTextForm) {
  auto a = Make(std::vector<TColor>(4, clWhite));
  const std::string path = Tmp.Make("c.txt", "1 \t 3\r\n000000FF\r\n$00008000\n00FF0000\r\n");
  EXPECT_TRUE(a->LoadFromFile(path, false));
  EXPECT_EQ(Colors(*a), (std::vector<TColor>{clRed, clGreen, clBlue, clWhite}));
  EXPECT_EQ(Events, 4);  // each colour, then once more
  // AdjustSize takes the file's last index as the size.
  EXPECT_TRUE(a->LoadFromFile(path, true));
  EXPECT_EQ(Colors(*a), (std::vector<TColor>{clRed, clGreen, clBlue}));
  // A line without a number keeps its colour; indices below 1 are passed over.
  const std::string odd = Tmp.Make("odd.txt", "-1 3\r\n00000001\r\n00000002\r\nnot a colour\r\n\r\n00000005\r\n");
  EXPECT_TRUE(a->LoadFromFile(odd, false));
  EXPECT_EQ(Colors(*a), (std::vector<TColor>{clRed, clGreen, 5}));
  // Write, read back.
  auto b = Make(std::vector<TColor>(1));
  auto r = Make({0x123456, 0xFFFFFFFF, 0});
  ASSERT_TRUE(r->StoreOnFile(1, 3, Tmp.Path("r.txt")));
  EXPECT_TRUE(b->LoadFromFile(Tmp.Path("r.txt"), true));
  EXPECT_TRUE(b->IsEqual(r.get()));
}

TEST_F(ColorArray, BadFilesChangeNothing) {
  auto a = Make({clRed, clGreen, clBlue});
  struct Case {
    const char* text;
    bool adjust;
    int events;  // an index beyond the size still reports a change
  };
  const Case cases[] = {
      {"1 4\r\n000000FF\r\n000000FF\r\n000000FF\r\n000000FF\r\n", false, 1},
      {"1 3\r\n000000FF\r\n000000FF\r\n", false, 0},           // ends early
      {"1 5\r\n000000FF\r\n", true, 0},                         // ends early, no resize either
      {"1 2000000000\r\n000000FF\r\n", true, 0},                // a huge size announced
      {"-2147483648 3\r\n000000FF\r\n", false, 0},              // a huge count announced
      {"1 x\r\n000000FF\r\n", false, 0},                        // damaged first line
      {"1\r\n", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    Events = 0;
    EXPECT_FALSE(a->LoadFromFile(Tmp.Make("bad.txt", c.text), c.adjust)) << c.text;
    EXPECT_EQ(Colors(*a), (std::vector<TColor>{clRed, clGreen, clBlue})) << c.text;
    EXPECT_EQ(Events, c.events) << c.text;
  }
  EXPECT_FALSE(a->LoadFromFile(Tmp.Path("missing.txt"), false));
}
