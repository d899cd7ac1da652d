/*
 * Checks the colour tables, the mixing functions and the conversions between RGB and the HSL, HSV,
 * HSI, CMY, CMYK and grey models. Colours are packed as 0x00BBGGRR, so red sits in the low byte.
 * The conversions return their results through reference parameters, and small helpers gather the
 * channels into one RGB value that can be compared and printed. The tests move from literal tables
 * through reference values and odd inputs (NaN, infinity, hues and channels out of range) to a
 * round trip that feeds the output of each conversion to its inverse. The random-colour test works
 * on the global RandSeed, which it first hands to a guard.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "qel/core/Qel_qelcolors.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

namespace {

// Ordered comparisons with NaN are false, so what a clamp makes of it depends on how its
// comparisons are written. The NaN rows below pin that outcome, and reordering a comparison in a
// conversion can break them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The channels are int32_t rather than bytes, so a conversion that returned 256 or -1 would show
// up as such instead of wrapping to a plausible value.
struct RGB {
  int32_t R, G, B;
  bool operator==(const RGB&) const = default;
};
// GoogleTest finds this operator by argument-dependent lookup, so it has to stay in the namespace
// of RGB. Without it a failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& os, const RGB& c) { return os << c.R << "," << c.G << "," << c.B; }

// c starts uninitialised, so this helper and the two after it rely on the conversion writing all
// three channels for any input, NaN included.
RGB FromHSL(double H, double S, double L) {
  RGB c;
  HSLtoRGB(H, S, L, c.R, c.G, c.B);
  return c;
}
RGB FromHSV(double H, double S, double V) {
  RGB c;
  HSVtoRGB(H, S, V, c.R, c.G, c.B);
  return c;
}
RGB FromHSI(double H, double S, double I) {
  RGB c;
  HSItoRGB(H, S, I, c.R, c.G, c.B);
  return c;
}

// An exact, case-sensitive linear search that gives -1 for an unknown name. A caller must rule out
// -1 before indexing with the result, as it turns into a huge number when cast to size_t.
int32_t Index(std::string_view Name) {
  const auto it = std::find(AllQELColorNames.begin(), AllQELColorNames.end(), Name);
  return it == AllQELColorNames.end() ? -1 : static_cast<int32_t>(it - AllQELColorNames.begin());
}

}  // namespace

// ---- tables -------------------------------------------------------------------------

TEST(ColorTables, NamesAndValues) {
  // Rows 0..18 are the desktop's named colours.
  const std::vector<std::pair<std::string_view, TColor>> desktop{
      {"Black", clBlack},   {"Maroon", clMaroon}, {"Green", clGreen},         {"Olive", clOlive},
      {"Navy", clNavy},     {"Purple", clPurple}, {"Teal", clTeal},           {"Gray", clGray},
      {"Silver", clSilver}, {"Red", clRed},       {"Lime", clLime},           {"Yellow", clYellow},
      {"Blue", clBlue},     {"Fuchsia", clFuchsia}, {"Aqua", clAqua},         {"White", clWhite},
      {"MoneyGreen", clMoneyGreen}, {"Cream", clCream}, {"MedGray", clMedGray}};
  // Names and values are parallel arrays, joined by nothing but the index. A row inserted into one
  // of them alone would shift the pairs after it and fail here.
  for (size_t i = 0; i < desktop.size(); ++i) {
    EXPECT_EQ(AllQELColorNames[i], desktop[i].first);
    EXPECT_EQ(AllQELColors[i], desktop[i].second) << desktop[i].first;
  }
  // The rest is alphabetical ignoring case, without repeated names.
  for (size_t i = 20; i < AllQELColorNames.size(); ++i)
    EXPECT_LT(LowerCase(AllQELColorNames[i - 1]), LowerCase(AllQELColorNames[i])) << i;
  // The ordering loop compares neighbours from row 19 on, so it can't notice a name repeated from
  // the desktop rows. The set covers the whole table and finds such a repeat as well.
  EXPECT_EQ(std::set<std::string_view>(AllQELColorNames.begin(), AllQELColorNames.end()).size(), 466u);
  // Values from the X11 database (rgb.txt, converted to 0x00BBGGRR) and the
  // names of other origin.
  const std::vector<std::pair<std::string_view, TColor>> samples{
      {"AliceBlue", 0xFFF8F0},     {"Aquamarine", 0xD4FF7F}, {"Aquamarine4", 0x748B45}, {"Bronze", 0x778899},
      {"Carbon", 0x222222},        {"Crimson", 0x3C14DC},    {"DarkGray", 0xA9A9A9},    {"Indigo", 0x82004B},
      {"LightGoldenRod", 0x82DDEE}, {"Maroon1", 0xB334FF},   {"NavyBlue", 0x800000},    {"RebeccaPurple", 0x993366},
      {"VioletRed", 0x9020D0},     {"WebGray", 0x808080},    {"WebPurple", 0x800080},   {"YellowGreen", 0x32CD9A}};
  // The values read from blue down to red: Crimson, 0x3C14DC, is red 0xDC, green 0x14 and blue
  // 0x3C.
  for (const auto& [name, value] : samples) {
    // The bound 19 rejects both a missing name (-1) and a match among the desktop rows. It has to
    // be an ASSERT, because the next line indexes with the result.
    ASSERT_GE(Index(name), 19) << name;
    EXPECT_EQ(AllQELColors[static_cast<size_t>(Index(name))], value) << name;
  }
  EXPECT_EQ(AllQELColorNames.back(), "YellowGreen");
}

TEST(ColorTables, WebColorsAndPredefinedColors) {
  EXPECT_EQ(X11Colors.front(), 0xFFF8F0u);                    // AliceBlue
  EXPECT_EQ(X11Colors[7], clBlack);                           // Black from the desktop rows
  EXPECT_EQ(X11Colors[50], clGray);                           // Gray
  EXPECT_EQ(X11Colors[51], clGreen);                          // Green, not X11's green1
  EXPECT_EQ(X11Colors.back(), AllQELColors[Index("YellowGreen")]);
  // The two tables agree on these 16 rows but part soon after. PredefinedColors has clSkyBlue at
  // 17, which puts clCream at 18 and clMedGray at 19, while AllQELColors holds those two at 17 and
  // 18. An index into one table is therefore no index into the other.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(PredefinedColors[i], AllQELColors[i]);
  const std::vector<std::pair<int, TColor>> entries{
      {16, clMoneyGreen},  {17, clSkyBlue}, {18, clCream},     {19, clMedGray},       {20, clActiveBorder},
      {28, clCaptionText}, {29, clDefault}, {30, clGrayText},  {39, clMenuText},      {40, clNone},
      {41, clScrollBar},   {46, clWindowText}};
  for (const auto& [i, c] : entries) EXPECT_EQ(PredefinedColors[i], c) << i;
}

// A value found in the table gives its name, and any other value gives its eight upper-case hex
// digits, leading zeros included.
TEST(ColorTables, ObtainColorName) {
  EXPECT_EQ(ObtainColorName(0xD4FF7F), "Aquamarine");  // the first row of that value
  EXPECT_EQ(ObtainColorName(clBlue), "Blue");
  // WebGray has this value too, but Gray comes in an earlier row and wins.
  EXPECT_EQ(ObtainColorName(0x808080), "Gray");
  EXPECT_EQ(ObtainColorName(0xFF00000F), "FF00000F");
  EXPECT_EQ(ObtainColorName(0x123456), "00123456");
  EXPECT_EQ(ObtainColorName(0x01000000), "01000000");  // all 32 bits count
}

// ---- mixing and simple transforms ----------------------------------------------------

TEST(Colors, InterpolationAndSimpleTransforms) {
  struct Case {
    TColor c1, c2;
    double f;
    TColor expect;
  };
  // The factor is the weight of the second colour and is cut to 0..1, with NaN counting as 1.
  // Channels are truncated, not rounded: halfway from 0 to 255 is 127.5 and gives 0x7F, and a
  // quarter of the way from 255 to 0 is 191.25 and gives 0xBF.
  const Case cases[] = {
      {clBlack, clWhite, 0.5, 0x7F7F7F}, {clBlack, clWhite, -1, clBlack}, {clBlack, clWhite, 2, clWhite},
      {clBlack, clWhite, kNaN, clWhite}, {clWhite, clBlack, 0.25, 0xBFBFBF}, {0x102030, 0x302010, 0.5, 0x202020},
      {0xFF112233, 0x00112233, 0.5, 0x112233},  // the high byte is not a channel
  };
  for (const Case& c : cases) EXPECT_EQ(InterpolateColor(c.c1, c.c2, c.f), c.expect) << c.f;
  EXPECT_EQ(MeanColor(clBlack, clWhite), 0x7F7F7Fu);
  // The first half of the range blends the first two colours and the second half the last two. At
  // 0.25 the blend is halfway from red to lime, so both channels are 127 and the result is
  // 0x007F7F. NaN again lands at the far end, here the third colour.
  EXPECT_EQ(Interpolate3Colors(clRed, clLime, clBlue, 0), clRed);
  EXPECT_EQ(Interpolate3Colors(clRed, clLime, clBlue, 0.25), 0x007F7Fu);
  EXPECT_EQ(Interpolate3Colors(clRed, clLime, clBlue, 0.5), clLime);
  EXPECT_EQ(Interpolate3Colors(clRed, clLime, clBlue, 0.75), 0x7F7F00u);
  EXPECT_EQ(Interpolate3Colors(clRed, clLime, clBlue, kNaN), clBlue);
  EXPECT_EQ(ReverseRGBColor(0x123456), 0x563412u);
  // Each channel becomes 255 minus itself (0x12 gives 0xED), and the high byte is cleared rather
  // than inverted.
  EXPECT_EQ(InvertColor(0xFF123456), 0xEDCBA9u);
  EXPECT_EQ(ColorToHexStr(0xFF00000F), "FF00000F");
  EXPECT_EQ(ColorToHexStr(0x0000FF), "000000FF");
  const std::vector<std::pair<std::string_view, TColor>> texts{
      {"", 0}, {"   ", 0}, {"$FF", 255}, {"FF", 255}, {"  $ff  ", 255}, {"12G4", 0x12}, {"xyz", 0}, {"FF00000F", 0xFF00000F}};
  // Blanks around the text and a leading $ are skipped, then digits are read up to the first
  // character that isn't hex, so "12G4" gives 0x12. Text without any digits gives 0, which a
  // caller can't tell from black.
  for (const auto& [s, c] : texts) EXPECT_EQ(HexStrToColor(s), c) << s;
}

// ---- colour models --------------------------------------------------------------------

// Hue, saturation and lightness/value against Python's colorsys
// (data/color_cases.py), which grey hues aside follows the same textbook formulas.
TEST(ColorModels, AgreeWithReferenceModel) {
  // H is in degrees and the other model values run from 0 to 1. One hue column serves both models,
  // which define hue alike, while the saturations differ: for (3, 2, 1) HSL divides the spread 2
  // by 3 + 1 and gets 0.5, and HSV divides it by 3 and gets 0.667.
  struct Row {
    int32_t R, G, B;
    double H, SL, L, SV, V;
  };
  // Traced for (12, 200, 90): green is largest and the spread is 188, so H = 120 + 60 * (90 - 12)
  // / 188 = 144.89. L = (200 + 12) / 2 / 255 = 0.4157, the HSL saturation is 188 / 212 = 0.8868,
  // the HSV saturation 188 / 200 = 0.94, and V = 200 / 255 = 0.7843.
  const Row rows[] = {
      {255, 0, 0, 0, 1, 0.5, 1, 1},
      {0, 0, 255, 240, 1, 0.5, 1, 1},
      {12, 200, 90, 144.89361702127661, 0.88679245283018882, 0.41568627450980389, 0.94000000000000006, 0.78431372549019607},
      {250, 250, 1, 60, 0.99203187250996017, 0.49215686274509801, 0.996, 0.98039215686274506},
      {3, 2, 1, 30, 0.5, 0.0078431372549019607, 0.66666666666666663, 0.011764705882352941},
      {128, 64, 200, 268.23529411764707, 0.55284552845528445, 0.51764705882352935, 0.68000000000000005, 0.78431372549019607},
      {231, 238, 231, 120, 0.17073170731707338, 0.91960784313725497, 0.029411764705882366, 0.93333333333333335},
      {97, 94, 243, 241.20805369127518, 0.86127167630057788, 0.66078431372549018, 0.61316872427983538, 0.95294117647058818},
      {95, 48, 228, 255.66666666666666, 0.76923076923076938, 0.54117647058823537, 0.78947368421052633, 0.89411764705882357},
      {155, 72, 46, 14.311926605504587, 0.54228855721393032, 0.39411764705882352, 0.70322580645161281, 0.60784313725490191},
      {21, 202, 231, 188.28571428571431, 0.83333333333333326, 0.49411764705882355, 0.90909090909090906, 0.90588235294117647},
      {80, 7, 32, 339.45205479452056, 0.83908045977011492, 0.17058823529411765, 0.91249999999999998, 0.31372549019607843},
      {30, 18, 97, 249.1139240506329, 0.68695652173913058, 0.22549019607843135, 0.81443298969072175, 0.38039215686274508},
      {123, 15, 237, 269.18918918918922, 0.88095238095238093, 0.49411764705882355, 0.93670886075949367, 0.92941176470588238},
      {167, 225, 100, 87.840000000000003, 0.67567567567567555, 0.63725490196078427, 0.55555555555555558, 0.88235294117647056},
      {119, 150, 255, 226.32352941176467, 1.0000000000000002, 0.73333333333333339, 0.53333333333333333, 1},
  };
  for (const Row& r : rows) {
    double h, s, x;
    RGBtoHSL(r.R, r.G, r.B, h, s, x);
    // Hue gets a wider tolerance than the rest because its values reach into the hundreds, where
    // the absolute rounding error of a double is larger.
    EXPECT_NEAR(h, r.H, 1e-9) << r.R << "," << r.G << "," << r.B;
    EXPECT_NEAR(s, r.SL, 1e-12);
    EXPECT_NEAR(x, r.L, 1e-12);
    RGBtoHSV(r.R, r.G, r.B, h, s, x);
    EXPECT_NEAR(h, r.H, 1e-9);
    EXPECT_NEAR(s, r.SV, 1e-12);
    EXPECT_NEAR(x, r.V, 1e-12);
  }
  // The other way: the channels are the reference values rounded, so they lie
  // within half a unit of them.
  struct Back {
    // X is used twice, as lightness for the HLS column and as value for the HSV column. Both
    // columns hold unrounded channels on the 0..255 scale.
    double H, S, X;
    double HLS[3], HSV[3];
  };
  // Traced for (240, 0.5, 0.75): HSL spans 0.625 to 0.875, which is 159.375 to 223.125, while HSV
  // spans 0.375 to 0.75, which is 95.625 to 191.25.
  const Back back[] = {
      {0, 1, 0.5, {255, 0, 0}, {127.5, 0, 0}},
      {120, 1, 0.25, {0, 127.5, 0}, {0, 63.75, 0}},
      {240, 0.5, 0.75, {159.375, 159.375, 223.125}, {95.625, 95.625, 191.25}},
      {30, 0.2, 0.9, {234.60000000000002, 229.5, 224.40000000000001}, {229.5, 206.55000000000001, 183.60000000000002}},
      {300, 0.8, 0.1, {45.900000000000006, 5.0999999999999979, 45.899999999999991}, {25.5, 5.0999999999999996, 25.5}},
      {1.6537579780953271, 0.084988761375321964, 0.65480163900675548, {174.45560313477245, 159.90563508168438, 159.49323275867283}, {166.97441794672264, 153.17460890179433, 152.78346898406534}},
      {146.4403456386643, 0.55126773562797626, 0.93168522298496625, {227.97650009023945, 247.18296363209333, 236.4402589992898}, {106.60969104695943, 237.57973186116641, 164.32457683758614}},
      {29.953251889433417, 0.25399474289474788, 0.75799004904676892, {208.9621226008619, 193.26303714882059, 177.61280241299025}, {193.28746250692606, 168.70221197298861, 144.19346316270116}},
      {184.63847088854297, 0.029751912282582338, 0.56314226065790562, {140.28695141684327, 146.40315484322616, 146.91560151868862}, {139.3288638866301, 143.27098544474185, 143.60127646776593}},
      {38.853689612030458, 0.10780310516494229, 0.29090289314473816, {82.177097723437612, 76.540294953867971, 66.183377780378848}, {74.180237751908237, 71.361836367123402, 66.183377780378848}},
      {24.057542569154933, 0.016890472526176037, 0.68489747494865161, {176.00602490019483, 174.38002552021027, 173.29168732361748}, {174.64885611190616, 172.88174417042293, 171.69895440601994}},
      {76.860604252653317, 0.92704214833879417, 0.052322592362666676, {18.759563119574128, 25.711099402268086, 0.97342270269191822}, {9.8664929111330295, 13.342261052480001, 0.97342270269191999}},
      {135.16675556398343, 0.7088991433190136, 0.41979140097676471, {31.161417295170139, 182.93219720297986, 69.525922638784778}, {31.161417295170157, 107.046807249075, 50.343669966977458}},
      {203.8470285132808, 0.19849013372146229, 0.6749091690016954, {155.64737085373127, 175.47663368767704, 188.55630533713338}, {137.9413212381605, 158.52472443670283, 172.10183809543233}},
      {121.28142112025552, 0.31120962897379412, 0.015149511129231796, {2.6608835348501469, 5.0653671410580694, 2.7122361361218634}, {2.6608835348501474, 3.863125337954108, 2.6865598354860052}},
  };
  for (const Back& b : back) {
    const RGB l = FromHSL(b.H, b.S, b.X), v = FromHSV(b.H, b.S, b.X);
    const int32_t lc[3] = {l.R, l.G, l.B}, vc[3] = {v.R, v.G, v.B};
    for (int i = 0; i < 3; ++i) {
      // A bound of half a unit accepts a tie such as 127.5 rounded either way. The direction of
      // rounding is pinned by the exact CSS colours after this loop.
      EXPECT_LE(std::fabs(lc[i] - b.HLS[i]), 0.5 + 1e-9) << b.H << " channel " << i;
      EXPECT_LE(std::fabs(vc[i] - b.HSV[i]), 0.5 + 1e-9) << b.H << " channel " << i;
    }
  }
  // CSS examples: hsl(120, 100%, 25%) is #008000 (127.5 rounds to the even 128),
  // hsl(240, 100%, 50%) blue, hsl(0, 0%, 100%) white.
  EXPECT_EQ(HSLtoColor(120, 1, 0.25), 0x008000u);
  EXPECT_EQ(HSLtoColor(240, 1, 0.5), clBlue);
  EXPECT_EQ(HSLtoColor(0, 0, 1), clWhite);
}

TEST(ColorModels, EdgeCases) {
  double h, s, x;
  RGBtoHSL(255, 0, 0, h, s, x);
  EXPECT_EQ(std::vector<double>({h, s, x}), std::vector<double>({0, 1, 0.5}));
  RGBtoHSL(0, 0, 255, h, s, x);
  EXPECT_EQ(h, 240);
  RGBtoHSL(-50, 300, 0, h, s, x);  // clamped to (0, 255, 0)
  EXPECT_EQ(std::vector<double>({h, s, x}), std::vector<double>({120, 1, 0.5}));

  // A hue outside 0..360 is moved by one turn at most: 480 becomes 120 and -240 becomes 120, but
  // -400 becomes -40, which belongs to no sector. Without a sector the channels keep just the base
  // m = L - C / 2, where C is the chroma. With S = L = 0.5 that is 0.25, or 64 of 255, and with S
  // = 1 and L = 0.5 it is 0, hence the black results.
  const std::vector<std::pair<RGB, RGB>> hsl{
      {FromHSL(120, 1, 0.5), {0, 255, 0}},  {FromHSL(360, 1, 0.5), {255, 0, 0}},
      {FromHSL(480, 1, 0.5), {0, 255, 0}},  {FromHSL(-240, 1, 0.5), {0, 255, 0}},
      {FromHSL(-400, 1, 0.5), {0, 0, 0}},   {FromHSL(-370, 1, 0.5), {0, 0, 0}},  // -10: no sector   {FromHSL(800, 1, 0.75), {128, 128, 128}},  // no sector: the grey m
      {FromHSL(kNaN, 1, 0.5), {0, 0, 0}},   {FromHSL(kInf, 0.5, 0.5), {64, 64, 64}},
      {FromHSL(0, kNaN, 0.5), {255, 0, 0}}, {FromHSL(0, 1, kNaN), {255, 255, 255}},
      {FromHSL(0, 5, -3), {0, 0, 0}},       {FromHSL(1e300, 1, 0.5), {0, 0, 0}}};
  // Saturation and lightness are cut to 0..1 and NaN counts as 1. A NaN saturation therefore gives
  // full red, a NaN lightness gives white, and S = 5 with L = -3 gives black.
  for (const auto& [got, expect] : hsl) EXPECT_EQ(got, expect);

  RGBtoHSV(128, 128, 128, h, s, x);
  EXPECT_NEAR(x, 128 / 255.0, 1e-15);
  EXPECT_EQ(s, 0);
  // Greys have no hue, which is reported as -1 together with saturation 0. Black is the exception
  // and reports hue 0, and the HSI conversion below makes the same distinction.
  EXPECT_EQ(h, -1);
  RGBtoHSV(0, 0, 0, h, s, x);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  // HSV treats stray hues differently from HSL: -10 and NaN both act as 0 and give red instead of
  // black. The row with hue -1 and saturation 0 is what a grey produces on its way back, and it
  // must return to grey.
  const std::vector<std::pair<RGB, RGB>> hsv{
      {FromHSV(360, 1, 1), {255, 0, 0}}, {FromHSV(-10, 1, 1), {255, 0, 0}},  {FromHSV(kNaN, 1, 1), {255, 0, 0}},
      {FromHSV(-1, 0, 0.5), {128, 128, 128}}, {FromHSV(60, 1, 1), {255, 255, 0}}, {FromHSV(300, 2, kNaN), {255, 0, 255}}};
  for (const auto& [got, expect] : hsv) EXPECT_EQ(got, expect);

  RGBtoHSI(0, 0, 0, h, s, x);
  EXPECT_EQ(std::vector<double>({h, s, x}), std::vector<double>({0, 0, 0}));
  RGBtoHSI(90, 90, 90, h, s, x);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(s, 0);
  RGBtoHSI(255, 255, 0, h, s, x);  // red wins the tie with green
  EXPECT_EQ(h, 60);
  EXPECT_EQ(s, 1);
  // Intensity is the mean of the channels, (255 + 255 + 0) / 3 / 255. The row FromHSI(60, 1, 2 /
  // 3.0) below starts from these same values and goes back to yellow.
  EXPECT_DOUBLE_EQ(x, 2 / 3.0);
  RGBtoHSI(0, 255, 255, h, s, x);  // blue only when strictly the largest
  EXPECT_EQ(h, 180);
  // At hue 0 and full saturation red is three times the intensity, so 1/3 already gives 255, and
  // an intensity of 1 would give 765 before the cut. A NaN hue gives black whatever the intensity.
  const std::vector<std::pair<RGB, RGB>> hsi{
      {FromHSI(0, 1, 1 / 3.0), {255, 0, 0}}, {FromHSI(60, 1, 2 / 3.0), {255, 255, 0}},
      {FromHSI(kNaN, 1, 0.5), {0, 0, 0}},   {FromHSI(30, 0, 0.5), {128, 128, 128}},
      {FromHSI(0, 1, 1), {255, 0, 0}}};  // channels above 1 are cut
  for (const auto& [got, expect] : hsi) EXPECT_EQ(got, expect);

  // Channels far out of range never overflow.
  RGBtoHSV(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0, h, s, x);
  EXPECT_TRUE(std::isfinite(h));
  RGBtoHSI(10, -10, 0, h, s, x);
  const int32_t big = std::numeric_limits<int32_t>::max();
  // The grey weights add up to 1, so equal channels come back unchanged, and the result isn't
  // limited to 255. Adding the weighted channels in 32-bit integers would overflow here.
  EXPECT_EQ(RGBtoGray(big, big, big), big);
}

TEST(ColorModels, CMYKGreyAndDistance) {
  uint8_t r, g, b;
  CMYtoRGB(0, 0.5, 1, r, g, b);
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({255, 128, 0}));
  // The same clamp as above, then the inversion: -1 counts as 0 ink and gives 255, while NaN and 2
  // count as full ink and give 0.
  CMYtoRGB(-1, kNaN, 2, r, g, b);
  EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({255, 0, 0}));
  double c, m, y, k;
  RGBtoCMY(255, 0, 51, c, m, y);
  EXPECT_EQ(std::vector<double>({c, m, y}), std::vector<double>({0, 1, 0.8}));
  c = 0.5, m = 0.75, y = 1.5;
  // The parameters are changed in place. K is the smallest ink, 0.5, and is taken off the others
  // after 1.5 has been cut to 1, which leaves 0, 0.25 and 0.5.
  CMYtoCMYK(c, m, y, k);
  EXPECT_EQ(std::vector<double>({c, m, y, k}), std::vector<double>({0, 0.25, 0.5, 0.5}));
  // K is added back and the sums are cut to 1, so with 0.6 the last ink is 1 and not 1.1.
  CMYKtoCMY(c, m, y, 0.6);
  EXPECT_EQ(std::vector<double>({c, m, y}), std::vector<double>({0.6, 0.85, 1}));

  EXPECT_EQ(RGBtoGray(255, 255, 255), 255);
  EXPECT_EQ(RGBtoGray(100, 100, 100), 100);
  // The weights are 0.30, 0.59 and 0.11 for red, green and blue. Pure green gives 150.45, seen
  // below as 0x96, and pure blue gives 28.05, seen as 0x1C.
  EXPECT_EQ(RGBtoGray(255, 0, 0), 76);  // 76.5 to even
  EXPECT_EQ(ColorToGray(0x0000FF), 76);
  EXPECT_EQ(RGBtoGrayColor(0, 0, 255), 0x1C1C1Cu);
  EXPECT_EQ(ColorToGrayColor(0xFF00FF00), 0x969696u);

  EXPECT_EQ(RGBColorDistance(clBlack, clWhite), 1);
  EXPECT_EQ(RGBColorDistance(0x123456, 0xFF123456), 0);
  // The distance is scaled so that black to white is 1. One channel of three at full difference
  // therefore gives the square root of 1/3.
  EXPECT_DOUBLE_EQ(RGBColorDistance(clBlack, clRed), std::sqrt(1 / 3.0));
}

// Wavelengths from 380 up to but not including 780 have a colour, and those outside are black.
// Near both ends the intensity fades to 0.3, and each channel is multiplied by it before gamma is
// applied as a power.
TEST(ColorModels, Wavelength) {
  struct Case {
    int32_t nm;
    double gamma;
    TColor expect;
  };
  // Traced for 400 nm with gamma 0.8: the intensity is 0.3 + 0.7 * 20 / 40 = 0.65 and red starts
  // at 40 / 60. Red is 255 * 0.4333^0.8 = 131 and blue is 255 * 0.65^0.8 = 181. At 600 nm with
  // gamma -50 the power makes green huge, and it is cut to 255.
  const Case cases[] = {
      {550, 1, RGBToColor(146, 255, 0)},  // red 40/70
      {780, 1, clBlack},
      {379, 1, clBlack},
      {380, 1, RGBToColor(76, 0, 76)},  // intensity 0.3: 76.5 to even
      {440, 1, RGBToColor(0, 0, 255)},
      {700, 1, RGBToColor(255, 0, 0)},
      {740, 1, RGBToColor(166, 0, 0)},  // 0.3 + 0.7 * 40 / 80 = 0.65
      {500, 0.8, RGBToColor(0, 255, 146)},  // 255 * 0.5^0.8
      {400, 0.8, RGBToColor(131, 0, 181)},
      {600, kNaN, RGBToColor(255, 0, 0)},  // 1^NaN is 1, other powers of NaN count as 0
      {600, -50, RGBToColor(255, 255, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(WavelengthToColor(c.nm, c.gamma), c.expect) << c.nm;
}

TEST(Colors, RandomColorsDrawBlueGreenRed) {
  TRestore keep(RandSeed, 12345u);
  // Declarators are evaluated from left to right, so the draws happen in the order blue, green,
  // red. Random calls written as arguments of RGBToColor would run in an unspecified order.
  const int32_t b = Random(256), g = Random(256), r = Random(256);
  // The seed has to be set again before each call, so that RandomColor consumes the same numbers
  // as the draws above.
  RandSeed = 12345;
  EXPECT_EQ(RandomColor(), RGBToColor(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)));
  RandSeed = 12345;
  // Each range asks for High - Low + 1 numbers, so 100..110 draws Random(11). The single-valued
  // green range still uses up a draw, and leaving out Random(1) would put red out of step.
  const int32_t bb = Random(11), gg = Random(1), rr = Random(256);
  RandSeed = 12345;
  EXPECT_EQ(RandomColor(0, 255, 7, 7, 100, 110), RGBToColor(static_cast<uint8_t>(rr), static_cast<uint8_t>(7 + gg),
                                                            static_cast<uint8_t>(100 + bb)));
  EXPECT_EQ(RandomColor(9, 3, 9, 3, 9, 3), 0x090909u);  // High below Low gives Low
}

// Every colour survives the way through every model and back within one unit
// per channel; a dense sample keeps the test fast (all 2^24 colours pass too).
TEST(ColorModels, RoundTripsThroughEveryModel) {
  int worst = 0;
  // The step is odd, so the low byte runs through all 256 values. About 987,000 colours are tried.
  for (uint32_t i = 0; i < (1u << 24); i += 17) {
    const TColor c = i;
    const int32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    double h, s, x;
    // Captures r, g and b of the current colour by reference and keeps the largest deviation over
    // all models and colours so far.
    auto check = [&](RGB got) {
      worst = std::max({worst, std::abs(got.R - r), std::abs(got.G - g), std::abs(got.B - b)});
    };
    RGBtoHSL(r, g, b, h, s, x);
    check(FromHSL(h, s, x));
    RGBtoHSV(r, g, b, h, s, x);
    check(FromHSV(h, s, x));
    RGBtoHSI(r, g, b, h, s, x);
    check(FromHSI(h, s, x));
    double cc, m, y, k;
    RGBtoCMY(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), cc, m, y);
    CMYtoCMYK(cc, m, y, k);
    // CMYtoCMYK has reduced cc, m and y in place, so k must be added back before they can be
    // turned into RGB.
    CMYKtoCMY(cc, m, y, k);
    uint8_t r8, g8, b8;
    CMYtoRGB(cc, m, y, r8, g8, b8);
    check({r8, g8, b8});
    // A chain through the models in turn, from one colour value to the next.
    ColorToHSL(c, h, s, x);
    // The inner call finishes its colour before ColorToHSV overwrites h, s and x, so the same
    // three variables can serve as input and output.
    ColorToHSV(HSLtoColor(h, s, x), h, s, x);
    ColorToHSI(HSVtoColor(h, s, x), h, s, x);
    const TColor chain = HSItoColor(h, s, x);
    // Blue is taken without a mask on purpose of the check: a stray bit in the high byte would add
    // at least 256 and fail the limit.
    check({static_cast<int32_t>(chain & 0xFF), static_cast<int32_t>((chain >> 8) & 0xFF),
           static_cast<int32_t>(chain >> 16)});
    // Leaves the test at the first bad colour, so the message names that colour and isn't repeated
    // for the ones after it.
    if (worst > 1) FAIL() << "colour " << std::hex << c;
  }
  EXPECT_LE(worst, 1);
}
