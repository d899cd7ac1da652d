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
// Wrapping by its definition: each line the longest start of the rest, cut
// after a space where one lies inside it, measured whole.
std::vector<std::string> WrapByDefinition(TCanvas& C, std::string_view Text, int32_t Width) {
  auto next = [](std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 1;
    if (i + n > s.size()) return i + 1;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return i + 1;
    return i + n;
  };
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = Text.find_first_of("\r\n", start);
    const std::string_view para = Text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (C.TextWidth(para) <= Width) lines.emplace_back(para);
    for (size_t i = 0; C.TextWidth(para) > Width && i < para.size();) {
      size_t fit = i, space = std::string_view::npos;
      for (size_t j = i; j < para.size() && C.TextWidth(para.substr(i, next(para, j) - i)) <= Width; j = next(para, j)) {
        if (para[j] == ' ') space = j;
        fit = next(para, j);
      }
      if (fit < para.size() && para[fit] == ' ') space = fit;
      if (fit >= para.size()) {
        lines.emplace_back(para.substr(i));
        break;
      }
      size_t cut = space != std::string_view::npos && space > i ? space : fit;
      if (cut == i) cut = next(para, i);
      std::string_view line = para.substr(i, cut - i);
      while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
      lines.emplace_back(line);
      for (i = cut; i < para.size() && para[i] == ' ';) ++i;
    }
    if (end == std::string_view::npos) break;
    start = end + (Text[end] == '\r' && end + 1 < Text.size() && Text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}
}  // namespace

// Lines found as they grow, character by character, are the lines measured
// whole: words, unbroken runs, line ends, multi-byte and broken UTF-8.
TEST(StdLook, WrapTextKeepsTheLinesOfMeasuringEachLineWhole) {
  TBitmap bmp(10, 10);
  TCanvas& c = bmp.Canvas();
  const char* const pieces[] = {"a", "W", "i", " ", "  ", "\n", "\r\n", "\r", "\xC3\xA4", "\xE2\x82\xAC",
                                "\xF0\x9F\x98\x80", "\xC3", "\x80", "\xE0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                "\xFF", "lorem", "\t"};
  uint32_t seed = 7;
  auto pick = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::vector<std::string> texts = {"", " ", "abc", std::string(300, 'x'), "abcdefgh abcdefgh abcdefgh abcdefgh"};
  for (int k = 0; k < 150; ++k) {
    std::string s;
    for (uint32_t n = pick(60); n > 0; --n) s += pieces[pick(std::size(pieces))];
    texts.push_back(s);
  }
  for (const std::string& t : texts)
    for (const int32_t w : {0, 1, 7, 30, 61, 150, 400}) {
      SCOPED_TRACE(testing::Message() << "width " << w << ", text \"" << t << '"');
      EXPECT_EQ(look::WrapText(c, t, w, true), WrapByDefinition(c, t, w));
    }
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
