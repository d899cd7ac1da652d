// Colours: conversions between the 32-bit colour value and the HSL, HSV, HSI,
// CMY(K) and grey models, interpolation, wavelengths of light, colour names, the
// exported colour tables and palettes, and the colour array component that maps
// data to colours.
//
// Units: colour channels R, G, B are 0..255 (a TColor is 0x00BBGGRR); hues are
// degrees; saturation, lightness, value, intensity and the CMY(K) components are
// 0..1; wavelengths are nanometres.  Rounding to channels is to the nearest
// integer with halves to even.
// Failure values: none of the conversions raises.  Inputs out of their range are
// clamped as each routine says, and NaN never reaches an integer conversion; a
// conversion only reads the three low bytes of a colour and returns colours with
// a zero high byte.  TColorArray raises EQELColArrayError only when memory runs
// out ("not enough memory" from Resize and SetSize, "not enough memory on
// heap" from the others, the file routines included); its file routines
// report the failures of the file by their result.  Its routines hold the
// thread's cancellation off for their call (deferred and asynchronous);
// GetColorElem and SetColorElem do not.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: the free routines are safe to call from any thread (the two
// RandomColor forms draw from the process-wide, unlocked run-time generator);
// a TColorArray has one owner at a time.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_qelbase.h"

namespace qel {

class TTextFile;

// ---- tables -------------------------------------------------------------------
// 466 named colours, parallel arrays: rows 0..18 the desktop's named colours
// (Black .. White, MoneyGreen, Cream, MedGray), then the X11 colour names in
// alphabetical order with their numbered shades, plus Bronze, Carbon,
// RebeccaPurple and the four Web shades.  Several names share a value; lookups
// find the first row.
inline constexpr int32_t NumQELColors = 466;
extern const std::array<TColor, NumQELColors> AllQELColors;
extern const std::array<std::string_view, NumQELColors> AllQELColorNames;
// The 145 web colour names' values, in alphabetical order of the names.
extern const std::array<TColor, 145> X11Colors;
// The colours that colour selectors offer (0-based): the 16 basic colours, four
// extra ones, system colours with clDefault and clNone among them.
extern const std::array<TColor, 47> PredefinedColors;

// Palettes for TColorArray::FillByInterpolation.
inline constexpr std::array<TColor, 11> ColorArray_Geo1{0xDED2BD, 0x639F63, 0x89BA88, 0xA7CFAD, 0xC5E5D2, 0xCBF1F5,
                                                        0x96CEEA, 0x6CAED8, 0x3586BD, 0x426594, 0xF0FAFC};
inline constexpr std::array<TColor, 11> ColorArray_Geo2{0xDFAE7F, 0xDEB68C, 0xE3BE9B, 0xE2C9AD, 0xDCCCBB, 0x90BBAC,
                                                        0x99C9C6, 0xA4D7DA, 0xA1C8DA, 0x9AB6C5, 0x96ACC8};
inline constexpr std::array<TColor, 11> ColorArray_Geo3{0xFF8A2B, 0xFF9C43, 0xFFAF61, 0xFFCA89, 0xF9D1A8, 0x4AA885,
                                                        0x5DCAC2, 0x74EDF4, 0x6DC7F4, 0x5F9CC0, 0x5685C7};
inline constexpr std::array<TColor, 11> ColorArray_Rainbow{0x400020, 0x800060, 0xEF1200, 0xF56E00,
                                                           0xFFF400, 0x00FF18, 0x00F6FF, 0x00C1FF,
                                                           0x0013FF, 0x00008D, 0x000040};
inline constexpr std::array<TColor, 7> ColorArray_Circle{0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00,
                                                         0xFF0000, 0xFF00FF, 0x0000FF};
inline constexpr std::array<TColor, 7> ColorArray_MorgenStemning{0x000000, 0x4E2F0E, 0x742880, 0x711BC2,
                                                                 0x4C61EF, 0x2AFBFF, 0xFFFFFF};
inline constexpr std::array<TColor, 16> ColorArray_Contrast{0x000000, 0xFF0000, 0x008000, 0x0000FF,
                                                            0x0080FF, 0x808080, 0x404080, 0xFF00FF,
                                                            0x800000, 0x00FF00, 0xC5CD18, 0x808000,
                                                            0xFF0080, 0x41E1EE, 0x800080, 0x8000FF};

// ---- mixing and simple transforms -------------------------------------------------

// Each channel Trunc(c1 + (c2 - c1) * Frac), Frac clamped to 0..1 (NaN counts as 1).
TColor InterpolateColor(TColor Color1, TColor Color2, double Frac);
// Color1 -> Color2 over 0..0.5, Color2 -> Color3 over 0.5..1.
TColor Interpolate3Colors(TColor Color1, TColor Color2, TColor Color3, double Frac);
TColor MeanColor(TColor Color1, TColor Color2);  // InterpolateColor at 0.5
TColor ReverseRGBColor(TColor Color);             // red and blue exchanged
TColor InvertColor(TColor Color);                 // each channel 255 - c
// Eight upper-case hexadecimal digits, high byte included.
std::string ColorToHexStr(TColor Color);
// Blanks around are ignored, a leading '$' is skipped; the hexadecimal digits
// up to the first other character (empty text: 0).
TColor HexStrToColor(std::string_view S);

// ---- colour models ----------------------------------------------------------------
// A grey has no hue: the HSV and HSI forms give H = -1 for it (HSL gives 0),
// and H = 0 for black.

// Channels clamped to 0..255.
void RGBtoHSL(int32_t R, int32_t G, int32_t B, double& H, double& S, double& L);
// H is wrapped once by 360 (a hue still outside 0..360, or NaN, gives the grey
// L - C/2 of the textbook formula); S and L clamped to 0..1 (NaN counts as 1).
void HSLtoRGB(double H, double S, double L, int32_t& R, int32_t& G, int32_t& B);
void RGBtoHSV(int32_t R, int32_t G, int32_t B, double& H, double& S, double& V);
// An H outside [0, 360) counts as 0; S and V clamped to 0..1.
void HSVtoRGB(double H, double S, double V, int32_t& R, int32_t& G, int32_t& B);
// I is the mean of the channels, S = 1 - min / I; the hue is the hexagonal one.
void RGBtoHSI(int32_t R, int32_t G, int32_t B, double& H, double& S, double& I);
// H, S and I are prepared as for HSLtoRGB.
void HSItoRGB(double H, double S, double I, int32_t& R, int32_t& G, int32_t& B);

void ColorToHSL(TColor Color, double& H, double& S, double& L);
void ColorToHSV(TColor Color, double& H, double& S, double& V);
void ColorToHSI(TColor Color, double& H, double& S, double& I);
TColor HSLtoColor(double H, double S, double L);
TColor HSVtoColor(double H, double S, double V);
TColor HSItoColor(double H, double S, double I);

// C, M, Y clamped to 0..1; R = Round((1 - C) * 255) and so on.
void CMYtoRGB(double C, double M, double Y, uint8_t& R, uint8_t& G, uint8_t& B);
void RGBtoCMY(uint8_t R, uint8_t G, uint8_t B, double& C, double& M, double& Y);
// K added to each of C, M, Y, each then clamped to 0..1.
void CMYKtoCMY(double& C, double& M, double& Y, double K);
// C, M, Y clamped to 0..1; K = the smallest of them, subtracted from each.
void CMYtoCMYK(double& C, double& M, double& Y, double& K);

// Round(0.3 R + 0.59 G + 0.11 B).
int32_t RGBtoGray(int32_t R, int32_t G, int32_t B);
// The grey (low byte) in all three channels.
TColor RGBtoGrayColor(int32_t R, int32_t G, int32_t B);
int32_t ColorToGray(TColor Color);
TColor ColorToGrayColor(TColor Color);

// Euclidean distance of the channels scaled so that black to white is 1.
double RGBColorDistance(TColor Color1, TColor Color2);
// The colour of light of the wavelength (380 <= nm < 780, else black), each
// channel 255 * (factor * intensity)^Gamma.
TColor WavelengthToColor(int32_t Wavelength, double Gamma);
// The name of the first row of AllQELColors with exactly this value (all 32
// bits), else the eight hexadecimal digits of the value.
std::string ObtainColorName(TColor Color);
// Three draws of the run-time generator, 0..255 each, for blue, green and red.
TColor RandomColor();
// Each channel Low + Random(High - Low + 1) as a byte (High < Low gives Low);
// drawn in the order blue, green, red.
TColor RandomColor(uint8_t RLow, uint8_t RHigh, uint8_t GLow, uint8_t GHigh, uint8_t BLow, uint8_t BHigh);

// ---- colour array -----------------------------------------------------------------
// A palette of Size colours addressed 1..Size.  Every change fires OnChange,
// except Backup and Assign.
//
// Text file: line 1 holds the first and last index ("1 3"), then one line per
// colour with its eight upper-case hexadecimal digits (high byte first).
class TColorArray : public TComponent {
 public:
  // 1000 colours interpolated from ColorArray_Rainbow, backed up.
  explicit TColorArray(TComponent* AOwner);

  int32_t Size() const { return FNColors; }
  // Positive sizes other than the current one resize.
  void SetSize(int32_t Value);
  // Below 1: false and no change.  New colours are 0; the backup follows.
  bool Resize(int32_t NewSize);

  // An index below 1 reads colour 1, one above Size the last colour.  (An
  // array always holds at least one colour.  One unsigned test serves the usual
  // case, and the bound comes from the vector rather than FNColors, so that
  // loops writing colours keep it in a register.)
  TColor GetColorElem(int32_t ix) const {
    const size_t n = FColArray.size();
    size_t i = static_cast<uint32_t>(ix) - 1u;
    if (i >= n) i = ix < 1 ? 0 : n - 1;
    return FColArray[i];
  }
  TColor ColorElem(int32_t ix) const { return GetColorElem(ix); }
  // Ignored outside 1..Size.
  void SetColorElem(int32_t ix, TColor Value);

  void Fill(TColor Color);
  // Spreads the base colours evenly over the palette.  DiscreteLevels > 0 bands
  // it into DiscreteLevels + 1 plateaus (the first and last of half width).  No
  // base colour: nothing happens; one: every colour is that one.
  void FillByInterpolation(int32_t DiscreteLevels, std::span<const TColor> Colors);
  // Stretches the beginning of the palette logarithmically: Gamma 0 (no change)
  // .. 1 (fully logarithmic), clamped, NaN counting as 1.  A palette of one
  // colour stays as it is.
  void LogTransform(double Gamma);
  void MirrorColors();
  void InvertColors();
  void ReverseRGB();
  void Backup();  // no event
  void Restore();
  // Same size and colours (backups not compared).
  bool IsEqual(const TColorArray* OtherColorArray) const;
  // The first index of the colour nearest to cl (RGBColorDistance), and that
  // distance.
  int32_t ColorToIndex(TColor cl, double& distance) const;
  // Source colours SourceElemLo..SourceElemHi (clamped to the source, exchanged
  // when reversed) to DestElem onwards; positions outside this array are
  // skipped.  The source may be this array, also with overlapping ranges.
  void CopyFrom(const TColorArray* ColArraySource, int32_t SourceElemLo, int32_t SourceElemHi, int32_t DestElem);

  // Copies size, colours and backup from another colour array (not OnChange);
  // fires nothing.
  void Assign(const TPersistent* Source) override;
  void Changed();

  // Reads the text form.  AdjustSize resizes the array to the file's last
  // index; without it a last index beyond Size gives false (and OnChange).  A
  // line that holds no hexadecimal number leaves its colour as it was.  A file
  // that is damaged in its first line or ends before its last colour gives false
  // and changes nothing.  On success every colour read fires OnChange, and
  // OnChange fires once more at the end.  Raises only for lack of memory.
  bool ReadFromOpenTextFile(TTextFile& f, bool AdjustSize);
  bool LoadFromFile(const std::string& FileName, bool AdjustSize);
  // Writes colours FirstElem..LastElem (exchanged when reversed, clamped to
  // 1..Size); false when the output failed.  Raises only for lack of memory.
  bool WriteToOpenTextFile(TTextFile& f, int32_t FirstElem, int32_t LastElem) const;
  bool StoreOnFile(int32_t FirstElem, int32_t LastElem, const std::string& FileName) const;

  TNotifyEvent OnChange;

 protected:
  void AssignTo(TPersistent* Dest) const override;

 private:
  int32_t FNColors = 0;
  std::vector<TColor> FColArray;
  std::vector<TColor> FColArrayBak;  // always of the same length
};

}  // namespace qel
