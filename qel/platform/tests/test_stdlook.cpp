// The shared look: accelerators, text wrapping and the embedded scroll bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel/platform/StdLook.h"

using namespace qel;

TEST(StdLook, Accelerators) {
  struct Case {
    const char* caption;
    const char* stripped;
    char accel;
  };
  const Case cases[] = {
      {"&File", "File", 'F'},  {"Save &as", "Save as", 'A'}, {"A&&B", "A&B", 0},
      {"A&&&b", "A&b", 'B'},   {"trailing&", "trailing", 0}, {"", "", 0},
      {"&1 first", "1 first", '1'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(look::StripAccelerators(c.caption), c.stripped) << c.caption;
    EXPECT_EQ(look::AcceleratorOf(c.caption), c.accel) << c.caption;
  }
  EXPECT_TRUE(look::IsAccelerator('F', "&File"));
  EXPECT_FALSE(look::IsAccelerator('I', "&File"));
}

TEST(StdLook, WrapTextBreaksAtLineEndsWordsAndCharacters) {
  TBitmap bmp(10, 10);
  TCanvas& c = bmp.Canvas();
  const int32_t w = c.TextWidth("alpha beta");
  EXPECT_EQ(look::WrapText(c, "a\r\nb\nc\rd", 1000, true), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(look::WrapText(c, "alpha beta gamma", w, true), (std::vector<std::string>{"alpha beta", "gamma"}));
  EXPECT_EQ(look::WrapText(c, "alpha beta gamma", w, false), (std::vector<std::string>{"alpha beta gamma"}));
  // A word wider than the line breaks between characters, never inside a
  // UTF-8 sequence, and every byte is kept.
  const std::string word = "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC";
  const auto lines = look::WrapText(c, word, c.TextWidth("\xC3\xBC\xC3\xBC"), true);
  std::string joined;
  for (const auto& l : lines) {
    EXPECT_EQ(l.size() % 2, 0u);
    joined += l;
  }
  EXPECT_EQ(joined, word);
  EXPECT_GE(lines.size(), 3u);
  // Nothing fits: one character a line, no endless loop.
  EXPECT_EQ(look::WrapText(c, "abc", 0, true).size(), 3u);
}

namespace {
TScrollBarPart VerticalBar(int32_t height) {
  TScrollBarPart p;
  p.Kind = sbVertical;
  p.Bounds = Rect(0, 0, look::ScrollBarSize, height);
  return p;
}
}  // namespace

TEST(StdLook, ScrollBarGeometryAndClamping) {
  TScrollBarPart p = VerticalBar(217);  // track 183
  p.SetParams(0, 0, 99, 10);
  EXPECT_EQ(p.MaxPosition(), 90);
  EXPECT_EQ(p.TrackRect(), Rect(0, 17, 17, 200));
  EXPECT_EQ(p.ThumbRect().Height(), 18);  // 183 * 10 / 100
  EXPECT_EQ(p.ThumbRect().Top, 17);
  p.SetPosition(1000);
  EXPECT_EQ(p.Position(), 90);
  EXPECT_EQ(p.ThumbRect().Bottom, 200);
  p.SetPosition(-5);
  EXPECT_EQ(p.Position(), 0);
  // Nothing to scroll: no thumb, no steps.
  p.SetParams(0, 0, 9, 10);
  EXPECT_FALSE(p.Scrollable());
  EXPECT_TRUE(p.ThumbRect().IsEmpty());
  // Huge ranges stay exact.
  p.SetParams(INT32_MAX, INT32_MIN, INT32_MAX, 1000);
  EXPECT_EQ(p.Position(), INT32_MAX - 999);
  EXPECT_EQ(p.ThumbRect().Bottom, 200);
  // A bar too short for its thumb shows none, and a tiny one still has arrows.
  TScrollBarPart small = VerticalBar(40);
  small.SetParams(0, 0, 100, 10);
  EXPECT_TRUE(small.ThumbRect().IsEmpty());
  EXPECT_EQ(small.ArrowRect(false).Height(), 17);
}

TEST(StdLook, ScrollBarMouseSteps) {
  TScrollBarPart p = VerticalBar(217);
  p.SetParams(10, 0, 99, 10);
  std::vector<std::pair<TScrollCode, int32_t>> steps;
  p.OnScroll = [&](TScrollCode code, int32_t& pos) { steps.emplace_back(code, pos); };
  // Arrow: one line at the press, more while it is held.
  EXPECT_TRUE(p.MouseDown(Point(5, 5)));
  EXPECT_TRUE(p.Repeating());
  p.RepeatStep();
  p.MouseUp(Point(5, 5));
  EXPECT_EQ(p.Position(), 8);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0], std::make_pair(scLineUp, 9));
  EXPECT_EQ(steps[2].first, scEndScroll);
  // Track below the thumb: pages until the thumb reaches the pointer.
  steps.clear();
  p.MouseDown(Point(5, 199));
  for (int i = 0; i < 20; ++i) p.RepeatStep();
  p.MouseUp(Point(5, 199));
  EXPECT_EQ(p.Position(), 90);
  EXPECT_LT(steps.size(), 12u);
  // Thumb drag: tracking steps, then the position and the end.
  p.SetPosition(0);
  steps.clear();
  const TRect th = p.ThumbRect();
  EXPECT_TRUE(p.MouseDown(Point(5, th.Top + 3)));
  EXPECT_FALSE(p.Repeating());
  p.MouseMove(Point(5, th.Top + 3 + (183 - 18) / 2));
  EXPECT_NEAR(p.Position(), 45, 1);
  p.MouseMove(Point(5, 5000));
  EXPECT_EQ(p.Position(), 90);
  p.MouseUp(Point(5, 5000));
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps[0].first, scTrack);
  EXPECT_EQ(steps[steps.size() - 2].first, scPosition);
  EXPECT_EQ(steps.back().first, scEndScroll);
  // The handler may veto a step.
  p.OnScroll = [](TScrollCode, int32_t& pos) { pos = 3; };
  p.Scroll(scBottom);
  EXPECT_EQ(p.Position(), 3);
  // Outside the bar nothing is taken.
  EXPECT_FALSE(p.MouseDown(Point(30, 5)));
}
