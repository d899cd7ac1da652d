// Colour conversions, names and tables.
#include "qel/core/Qel_qelcolors.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qel/core/Qel_stringl.h"
#include "qel/platform/System.h"

namespace qel {

// ---- tables -------------------------------------------------------------------

namespace {

// Keeps the colour tables and converts 32-bit colours of the form 0x00BBGGRR between channels,
// colour models, grey, names and hexadecimal text. One name table feeds the exported value, name
// and web colour arrays, which are built at compile time and read by index, so their order is part
// of their contract. The conversions work in layers: a colour is split into channels, a model
// function works on integers or fractions, and the results are rounded and packed back with
// clamping. The HSL, HSV and HSI functions share the helpers for the hue and its sector but differ
// in how they treat a grey or a hue out of range. Apart from the two random colour functions,
// which draw from the shared generator, the functions keep no state between calls.
struct TNamedColor {
  std::string_view Name;
  TColor Value;
};

// Values of the X11 colour database (0x00BBGGRR).
constexpr TNamedColor NamedColors[NumQELColors] = {
    {"Black", 0x000000}, {"Maroon", 0x000080}, {"Green", 0x008000}, {"Olive", 0x008080}, {"Navy", 0x800000},
    {"Purple", 0x800080}, {"Teal", 0x808000}, {"Gray", 0x808080}, {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},
    {"Lime", 0x00FF00}, {"Yellow", 0x00FFFF}, {"Blue", 0xFF0000}, {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},
    {"White", 0xFFFFFF}, {"MoneyGreen", 0xC0DCC0}, {"Cream", 0xF0FBFF}, {"MedGray", 0xA4A0A0},
    {"AliceBlue", 0xFFF8F0}, {"AntiqueWhite", 0xD7EBFA}, {"AntiqueWhite1", 0xDBEFFF},
    {"AntiqueWhite2", 0xCCDFEE}, {"AntiqueWhite3", 0xB0C0CD}, {"AntiqueWhite4", 0x78838B},
    {"Aquamarine", 0xD4FF7F}, {"Aquamarine1", 0xD4FF7F}, {"Aquamarine2", 0xC6EE76}, {"Aquamarine3", 0xAACD66},
    {"Aquamarine4", 0x748B45}, {"Azure", 0xFFFFF0}, {"Azure1", 0xFFFFF0}, {"Azure2", 0xEEEEE0},
    {"Azure3", 0xCDCDC1}, {"Azure4", 0x8B8B83}, {"Beige", 0xDCF5F5}, {"Bisque", 0xC4E4FF},
    {"Bisque1", 0xC4E4FF}, {"Bisque2", 0xB7D5EE}, {"Bisque3", 0x9EB7CD}, {"Bisque4", 0x6B7D8B},
    {"BlanchedAlmond", 0xCDEBFF}, {"Blue1", 0xFF0000}, {"Blue2", 0xEE0000}, {"Blue3", 0xCD0000},
    {"Blue4", 0x8B0000}, {"BlueViolet", 0xE22B8A}, {"Bronze", 0x778899}, {"Brown", 0x2A2AA5},
    {"Brown1", 0x4040FF}, {"Brown2", 0x3B3BEE}, {"Brown3", 0x3333CD}, {"Brown4", 0x23238B},
    {"BurlyWood", 0x87B8DE}, {"BurlyWood1", 0x9BD3FF}, {"BurlyWood2", 0x91C5EE}, {"BurlyWood3", 0x7DAACD},
    {"BurlyWood4", 0x55738B}, {"CadetBlue", 0xA09E5F}, {"CadetBlue1", 0xFFF598}, {"CadetBlue2", 0xEEE58E},
    {"CadetBlue3", 0xCDC57A}, {"CadetBlue4", 0x8B8653}, {"Carbon", 0x222222}, {"Chartreuse", 0x00FF7F},
    {"Chartreuse1", 0x00FF7F}, {"Chartreuse2", 0x00EE76}, {"Chartreuse3", 0x00CD66}, {"Chartreuse4", 0x008B45},
    {"Chocolate", 0x1E69D2}, {"Chocolate1", 0x247FFF}, {"Chocolate2", 0x2176EE}, {"Chocolate3", 0x1D66CD},
    {"Chocolate4", 0x13458B}, {"Coral", 0x507FFF}, {"Coral1", 0x5672FF}, {"Coral2", 0x506AEE},
    {"Coral3", 0x455BCD}, {"Coral4", 0x2F3E8B}, {"CornflowerBlue", 0xED9564}, {"CornSilk", 0xDCF8FF},
    {"CornSilk1", 0xDCF8FF}, {"CornSilk2", 0xCDE8EE}, {"CornSilk3", 0xB1C8CD}, {"CornSilk4", 0x78888B},
    {"Crimson", 0x3C14DC}, {"Cyan", 0xFFFF00}, {"Cyan1", 0xFFFF00}, {"Cyan2", 0xEEEE00}, {"Cyan3", 0xCDCD00},
    {"Cyan4", 0x8B8B00}, {"DarkBlue", 0x8B0000}, {"DarkCyan", 0x8B8B00}, {"DarkGoldenRod", 0x0B86B8},
    {"DarkGoldenRod1", 0x0FB9FF}, {"DarkGoldenRod2", 0x0EADEE}, {"DarkGoldenRod3", 0x0C95CD},
    {"DarkGoldenRod4", 0x08658B}, {"DarkGray", 0xA9A9A9}, {"DarkGreen", 0x006400}, {"DarkKhaki", 0x6BB7BD},
    {"DarkMagenta", 0x8B008B}, {"DarkOliveGreen", 0x2F6B55}, {"DarkOliveGreen1", 0x70FFCA},
    {"DarkOliveGreen2", 0x68EEBC}, {"DarkOliveGreen3", 0x5ACDA2}, {"DarkOliveGreen4", 0x3D8B6E},
    {"DarkOrange", 0x008CFF}, {"DarkOrange1", 0x007FFF}, {"DarkOrange2", 0x0076EE}, {"DarkOrange3", 0x0066CD},
    {"DarkOrange4", 0x00458B}, {"DarkOrchid", 0xCC3299}, {"DarkOrchid1", 0xFF3EBF}, {"DarkOrchid2", 0xEE3AB2},
    {"DarkOrchid3", 0xCD329A}, {"DarkOrchid4", 0x8B2268}, {"DarkRed", 0x00008B}, {"DarkSalmon", 0x7A96E9},
    {"DarkSeaGreen", 0x8FBC8F}, {"DarkSeaGreen1", 0xC1FFC1}, {"DarkSeaGreen2", 0xB4EEB4},
    {"DarkSeaGreen3", 0x9BCD9B}, {"DarkSeaGreen4", 0x698B69}, {"DarkSlateBlue", 0x8B3D48},
    {"DarkSlateGray", 0x4F4F2F}, {"DarkSlateGray1", 0xFFFF97}, {"DarkSlateGray2", 0xEEEE8D},
    {"DarkSlateGray3", 0xCDCD79}, {"DarkSlateGray4", 0x8B8B52}, {"DarkTurquoise", 0xD1CE00},
    {"DarkViolet", 0xD30094}, {"DeepPink", 0x9314FF}, {"DeepPink1", 0x9314FF}, {"DeepPink2", 0x8912EE},
    {"DeepPink3", 0x7610CD}, {"DeepPink4", 0x500A8B}, {"DeepSkyBlue", 0xFFBF00}, {"DeepSkyBlue1", 0xFFBF00},
    {"DeepSkyBlue2", 0xEEB200}, {"DeepSkyBlue3", 0xCD9A00}, {"DeepSkyBlue4", 0x8B6800}, {"DimGray", 0x696969},
    {"DodgerBlue", 0xFF901E}, {"DodgerBlue1", 0xFF901E}, {"DodgerBlue2", 0xEE861C}, {"DodgerBlue3", 0xCD7418},
    {"DodgerBlue4", 0x8B4E10}, {"FireBrick", 0x2222B2}, {"FireBrick1", 0x3030FF}, {"FireBrick2", 0x2C2CEE},
    {"FireBrick3", 0x2626CD}, {"FireBrick4", 0x1A1A8B}, {"FloralWhite", 0xF0FAFF}, {"ForestGreen", 0x228B22},
    {"Gainsboro", 0xDCDCDC}, {"GhostWhite", 0xFFF8F8}, {"Gold", 0x00D7FF}, {"Gold1", 0x00D7FF},
    {"Gold2", 0x00C9EE}, {"Gold3", 0x00ADCD}, {"Gold4", 0x00758B}, {"GoldenRod", 0x20A5DA},
    {"GoldenRod1", 0x25C1FF}, {"GoldenRod2", 0x22B4EE}, {"GoldenRod3", 0x1D9BCD}, {"GoldenRod4", 0x14698B},
    {"Green1", 0x00FF00}, {"Green2", 0x00EE00}, {"Green3", 0x00CD00}, {"Green4", 0x008B00},
    {"GreenYellow", 0x2FFFAD}, {"HoneyDew", 0xF0FFF0}, {"HoneyDew1", 0xF0FFF0}, {"HoneyDew2", 0xE0EEE0},
    {"HoneyDew3", 0xC1CDC1}, {"HoneyDew4", 0x838B83}, {"HotPink", 0xB469FF}, {"HotPink1", 0xB46EFF},
    {"HotPink2", 0xA76AEE}, {"HotPink3", 0x9060CD}, {"HotPink4", 0x623A8B}, {"IndianRed", 0x5C5CCD},
    {"IndianRed1", 0x6A6AFF}, {"IndianRed2", 0x6363EE}, {"IndianRed3", 0x5555CD}, {"IndianRed4", 0x3A3A8B},
    {"Indigo", 0x82004B}, {"Ivory", 0xF0FFFF}, {"Ivory1", 0xF0FFFF}, {"Ivory2", 0xE0EEEE}, {"Ivory3", 0xC1CDCD},
    {"Ivory4", 0x838B8B}, {"Khaki", 0x8CE6F0}, {"Khaki1", 0x8FF6FF}, {"Khaki2", 0x85E6EE}, {"Khaki3", 0x73C6CD},
    {"Khaki4", 0x4E868B}, {"Lavender", 0xFAE6E6}, {"LavenderBlush", 0xF5F0FF}, {"LavenderBlush1", 0xF5F0FF},
    {"LavenderBlush2", 0xE5E0EE}, {"LavenderBlush3", 0xC5C1CD}, {"LavenderBlush4", 0x86838B},
    {"LawnGreen", 0x00FC7C}, {"LemonChiffon", 0xCDFAFF}, {"LemonChiffon1", 0xCDFAFF},
    {"LemonChiffon2", 0xBFE9EE}, {"LemonChiffon3", 0xA5C9CD}, {"LemonChiffon4", 0x70898B},
    {"LightBlue", 0xE6D8AD}, {"LightBlue1", 0xFFEFBF}, {"LightBlue2", 0xEEDFB2}, {"LightBlue3", 0xCDC09A},
    {"LightBlue4", 0x8B8368}, {"LightCoral", 0x8080F0}, {"LightCyan", 0xFFFFE0}, {"LightCyan1", 0xFFFFE0},
    {"LightCyan2", 0xEEEED1}, {"LightCyan3", 0xCDCDB4}, {"LightCyan4", 0x8B8B7A}, {"LightGoldenRod", 0x82DDEE},
    {"LightGoldenRod1", 0x8BECFF}, {"LightGoldenRod2", 0x82DCEE}, {"LightGoldenRod3", 0x70BECD},
    {"LightGoldenRod4", 0x4C818B}, {"LightGoldenRodYellow", 0xD2FAFA}, {"LightGray", 0xD3D3D3},
    {"LightGreen", 0x90EE90}, {"LightPink", 0xC1B6FF}, {"LightPink1", 0xB9AEFF}, {"LightPink2", 0xADA2EE},
    {"LightPink3", 0x958CCD}, {"LightPink4", 0x655F8B}, {"LightSalmon", 0x7AA0FF}, {"LightSalmon1", 0x7AA0FF},
    {"LightSalmon2", 0x7295EE}, {"LightSalmon3", 0x6281CD}, {"LightSalmon4", 0x42578B},
    {"LightSeaGreen", 0xAAB220}, {"LightSkyBlue", 0xFACE87}, {"LightSkyBlue1", 0xFFE2B0},
    {"LightSkyBlue2", 0xEED3A4}, {"LightSkyBlue3", 0xCDB68D}, {"LightSkyBlue4", 0x8B7B60},
    {"LightSlateBlue", 0xFF7084}, {"LightSlateGray", 0x998877}, {"LightSteelBlue", 0xDEC4B0},
    {"LightSteelBlue1", 0xFFE1CA}, {"LightSteelBlue2", 0xEED2BC}, {"LightSteelBlue3", 0xCDB5A2},
    {"LightSteelBlue4", 0x8B7B6E}, {"LightYellow", 0xE0FFFF}, {"LightYellow1", 0xE0FFFF},
    {"LightYellow2", 0xD1EEEE}, {"LightYellow3", 0xB4CDCD}, {"LightYellow4", 0x7A8B8B}, {"LimeGreen", 0x32CD32},
    {"Linen", 0xE6F0FA}, {"Magenta", 0xFF00FF}, {"Magenta1", 0xFF00FF}, {"Magenta2", 0xEE00EE},
    {"Magenta3", 0xCD00CD}, {"Magenta4", 0x8B008B}, {"Maroon1", 0xB334FF}, {"Maroon2", 0xA730EE},
    {"Maroon3", 0x9029CD}, {"Maroon4", 0x621C8B}, {"MediumAquamarine", 0xAACD66}, {"MediumBlue", 0xCD0000},
    {"MediumOrchid", 0xD355BA}, {"MediumOrchid1", 0xFF66E0}, {"MediumOrchid2", 0xEE5FD1},
    {"MediumOrchid3", 0xCD52B4}, {"MediumOrchid4", 0x8B377A}, {"MediumPurple", 0xDB7093},
    {"MediumPurple1", 0xFF82AB}, {"MediumPurple2", 0xEE799F}, {"MediumPurple3", 0xCD6889},
    {"MediumPurple4", 0x8B475D}, {"MediumSeaGreen", 0x71B33C}, {"MediumSlateBlue", 0xEE687B},
    {"MediumSpringGreen", 0x9AFA00}, {"MediumTurquoise", 0xCCD148}, {"MediumVioletRed", 0x8515C7},
    {"MidnightBlue", 0x701919}, {"MintCream", 0xFAFFF5}, {"MistyRose", 0xE1E4FF}, {"MistyRose1", 0xE1E4FF},
    {"MistyRose2", 0xD2D5EE}, {"MistyRose3", 0xB5B7CD}, {"MistyRose4", 0x7B7D8B}, {"Moccasin", 0xB5E4FF},
    {"NavajoWhite", 0xADDEFF}, {"NavajoWhite1", 0xADDEFF}, {"NavajoWhite2", 0xA1CFEE},
    {"NavajoWhite3", 0x8BB3CD}, {"NavajoWhite4", 0x5E798B}, {"NavyBlue", 0x800000}, {"OldLace", 0xE6F5FD},
    {"OliveDrab", 0x238E6B}, {"OliveDrab1", 0x3EFFC0}, {"OliveDrab2", 0x3AEEB3}, {"OliveDrab3", 0x32CD9A},
    {"OliveDrab4", 0x228B69}, {"Orange", 0x00A5FF}, {"Orange1", 0x00A5FF}, {"Orange2", 0x009AEE},
    {"Orange3", 0x0085CD}, {"Orange4", 0x005A8B}, {"OrangeRed", 0x0045FF}, {"OrangeRed1", 0x0045FF},
    {"OrangeRed2", 0x0040EE}, {"OrangeRed3", 0x0037CD}, {"OrangeRed4", 0x00258B}, {"Orchid", 0xD670DA},
    {"Orchid1", 0xFA83FF}, {"Orchid2", 0xE97AEE}, {"Orchid3", 0xC969CD}, {"Orchid4", 0x89478B},
    {"PaleGoldenRod", 0xAAE8EE}, {"PaleGreen", 0x98FB98}, {"PaleGreen1", 0x9AFF9A}, {"PaleGreen2", 0x90EE90},
    {"PaleGreen3", 0x7CCD7C}, {"PaleGreen4", 0x548B54}, {"PaleTurquoise", 0xEEEEAF},
    {"PaleTurquoise1", 0xFFFFBB}, {"PaleTurquoise2", 0xEEEEAE}, {"PaleTurquoise3", 0xCDCD96},
    {"PaleTurquoise4", 0x8B8B66}, {"PaleVioletRed", 0x9370DB}, {"PaleVioletRed1", 0xAB82FF},
    {"PaleVioletRed2", 0x9F79EE}, {"PaleVioletRed3", 0x8968CD}, {"PaleVioletRed4", 0x5D478B},
    {"PapayaWhip", 0xD5EFFF}, {"PeachPuff", 0xB9DAFF}, {"PeachPuff1", 0xB9DAFF}, {"PeachPuff2", 0xADCBEE},
    {"PeachPuff3", 0x95AFCD}, {"PeachPuff4", 0x65778B}, {"Peru", 0x3F85CD}, {"Pink", 0xCBC0FF},
    {"Pink1", 0xC5B5FF}, {"Pink2", 0xB8A9EE}, {"Pink3", 0x9E91CD}, {"Pink4", 0x6C638B}, {"Plum", 0xDDA0DD},
    {"Plum1", 0xFFBBFF}, {"Plum2", 0xEEAEEE}, {"Plum3", 0xCD96CD}, {"Plum4", 0x8B668B},
    {"PowderBlue", 0xE6E0B0}, {"Purple1", 0xFF309B}, {"Purple2", 0xEE2C91}, {"Purple3", 0xCD267D},
    {"Purple4", 0x8B1A55}, {"RebeccaPurple", 0x993366}, {"Red1", 0x0000FF}, {"Red2", 0x0000EE},
    {"Red3", 0x0000CD}, {"Red4", 0x00008B}, {"RosyBrown", 0x8F8FBC}, {"RosyBrown1", 0xC1C1FF},
    {"RosyBrown2", 0xB4B4EE}, {"RosyBrown3", 0x9B9BCD}, {"RosyBrown4", 0x69698B}, {"RoyalBlue", 0xE16941},
    {"RoyalBlue1", 0xFF7648}, {"RoyalBlue2", 0xEE6E43}, {"RoyalBlue3", 0xCD5F3A}, {"RoyalBlue4", 0x8B4027},
    {"SaddleBrown", 0x13458B}, {"Salmon", 0x7280FA}, {"Salmon1", 0x698CFF}, {"Salmon2", 0x6282EE},
    {"Salmon3", 0x5470CD}, {"Salmon4", 0x394C8B}, {"SandyBrown", 0x60A4F4}, {"SeaGreen", 0x578B2E},
    {"SeaGreen1", 0x9FFF54}, {"SeaGreen2", 0x94EE4E}, {"SeaGreen3", 0x80CD43}, {"SeaGreen4", 0x578B2E},
    {"SeaShell", 0xEEF5FF}, {"SeaShell1", 0xEEF5FF}, {"SeaShell2", 0xDEE5EE}, {"SeaShell3", 0xBFC5CD},
    {"SeaShell4", 0x82868B}, {"Sienna", 0x2D52A0}, {"Sienna1", 0x4782FF}, {"Sienna2", 0x4279EE},
    {"Sienna3", 0x3968CD}, {"Sienna4", 0x26478B}, {"SkyBlue", 0xEBCE87}, {"SkyBlue1", 0xFFCE87},
    {"SkyBlue2", 0xEEC07E}, {"SkyBlue3", 0xCDA66C}, {"SkyBlue4", 0x8B704A}, {"SlateBlue", 0xCD5A6A},
    {"SlateBlue1", 0xFF6F83}, {"SlateBlue2", 0xEE677A}, {"SlateBlue3", 0xCD5969}, {"SlateBlue4", 0x8B3C47},
    {"SlateGray", 0x908070}, {"SlateGray1", 0xFFE2C6}, {"SlateGray2", 0xEED3B9}, {"SlateGray3", 0xCDB69F},
    {"SlateGray4", 0x8B7B6C}, {"Snow", 0xFAFAFF}, {"Snow1", 0xFAFAFF}, {"Snow2", 0xE9E9EE}, {"Snow3", 0xC9C9CD},
    {"Snow4", 0x89898B}, {"SpringGreen", 0x7FFF00}, {"SpringGreen1", 0x7FFF00}, {"SpringGreen2", 0x76EE00},
    {"SpringGreen3", 0x66CD00}, {"SpringGreen4", 0x458B00}, {"SteelBlue", 0xB48246}, {"SteelBlue1", 0xFFB863},
    {"SteelBlue2", 0xEEAC5C}, {"SteelBlue3", 0xCD944F}, {"SteelBlue4", 0x8B6436}, {"Tan", 0x8CB4D2},
    {"Tan1", 0x4FA5FF}, {"Tan2", 0x499AEE}, {"Tan3", 0x3F85CD}, {"Tan4", 0x2B5A8B}, {"Thistle", 0xD8BFD8},
    {"Thistle1", 0xFFE1FF}, {"Thistle2", 0xEED2EE}, {"Thistle3", 0xCDB5CD}, {"Thistle4", 0x8B7B8B},
    {"Tomato", 0x4763FF}, {"Tomato1", 0x4763FF}, {"Tomato2", 0x425CEE}, {"Tomato3", 0x394FCD},
    {"Tomato4", 0x26368B}, {"Turquoise", 0xD0E040}, {"Turquoise1", 0xFFF500}, {"Turquoise2", 0xEEE500},
    {"Turquoise3", 0xCDC500}, {"Turquoise4", 0x8B8600}, {"Violet", 0xEE82EE}, {"VioletRed", 0x9020D0},
    {"VioletRed1", 0x963EFF}, {"VioletRed2", 0x8C3AEE}, {"VioletRed3", 0x7832CD}, {"VioletRed4", 0x52228B},
    {"WebGray", 0x808080}, {"WebGreen", 0x008000}, {"WebMaroon", 0x000080}, {"WebPurple", 0x800080},
    {"Wheat", 0xB3DEF5}, {"Wheat1", 0xBAE7FF}, {"Wheat2", 0xAED8EE}, {"Wheat3", 0x96BACD}, {"Wheat4", 0x667E8B},
    {"WhiteSmoke", 0xF5F5F5}, {"Yellow1", 0x00FFFF}, {"Yellow2", 0x00EEEE}, {"Yellow3", 0x00CDCD},
    {"Yellow4", 0x008B8B}, {"YellowGreen", 0x32CD9A},
};

// The position of a name here is its index in X11Colors. Each spelling must match a row of
// NamedColors exactly, capitals included ("CornSilk", not "Cornsilk"), because ValueOfName
// compares the text as it stands. A change in the number of names must also be made in the arrays
// of 145 values below.
constexpr std::string_view X11ColorNames[145] = {
    "AliceBlue", "AntiqueWhite", "Aqua", "Aquamarine", "Azure", "Beige", "Bisque", "Black", "BlanchedAlmond",
    "Blue", "BlueViolet", "Brown", "BurlyWood", "CadetBlue", "Chartreuse", "Chocolate", "Coral",
    "CornflowerBlue", "CornSilk", "Crimson", "Cyan", "DarkBlue", "DarkCyan", "DarkGoldenRod", "DarkGray",
    "DarkGreen", "DarkKhaki", "DarkMagenta", "DarkOliveGreen", "DarkOrange", "DarkOrchid", "DarkRed",
    "DarkSalmon", "DarkSeaGreen", "DarkSlateBlue", "DarkSlateGray", "DarkTurquoise", "DarkViolet", "DeepPink",
    "DeepSkyBlue", "DimGray", "DodgerBlue", "FireBrick", "FloralWhite", "ForestGreen", "Fuchsia", "Gainsboro",
    "GhostWhite", "Gold", "GoldenRod", "Gray", "Green", "GreenYellow", "HoneyDew", "HotPink", "IndianRed",
    "Indigo", "Ivory", "Khaki", "Lavender", "LavenderBlush", "LawnGreen", "LemonChiffon", "LightBlue",
    "LightCoral", "LightCyan", "LightGoldenRod", "LightGray", "LightGreen", "LightPink", "LightSalmon",
    "LightSeaGreen", "LightSkyBlue", "LightSlateBlue", "LightSlateGray", "LightSteelBlue", "LightYellow",
    "Lime", "LimeGreen", "Linen", "Magenta", "Maroon", "MediumAquamarine", "MediumBlue", "MediumOrchid",
    "MediumPurple", "MediumSeaGreen", "MediumSlateBlue", "MediumSpringGreen", "MediumTurquoise",
    "MediumVioletRed", "MidnightBlue", "MintCream", "MistyRose", "Moccasin", "NavajoWhite", "Navy", "OldLace",
    "Olive", "OliveDrab", "Orange", "OrangeRed", "Orchid", "PaleGoldenRod", "PaleGreen", "PaleTurquoise",
    "PaleVioletRed", "PapayaWhip", "PeachPuff", "Peru", "Pink", "Plum", "PowderBlue", "Purple", "RebeccaPurple",
    "Red", "RosyBrown", "RoyalBlue", "SaddleBrown", "Salmon", "SandyBrown", "SeaGreen", "SeaShell", "Sienna",
    "Silver", "SkyBlue", "SlateBlue", "SlateGray", "Snow", "SpringGreen", "SteelBlue", "Tan", "Thistle",
    "Tomato", "Turquoise", "Violet", "WebGray", "WebGreen", "WebMaroon", "WebPurple", "Wheat", "White",
    "WhiteSmoke", "Yellow", "YellowGreen",
};

// Searches the rows in order and returns the first exact match. It is constexpr so that
// X11ColorValues can be worked out by the compiler; the linear search therefore costs nothing at
// run time there.
constexpr TColor ValueOfName(std::string_view Name) {
  for (const TNamedColor& c : NamedColors)
    if (c.Name == Name) return c.Value;
  // Marks a name without a row. The rows of NamedColors have a zero top byte, so this value cannot
  // be mistaken for one of their colours.
  return 0xFFFFFFFF;
}

}  // namespace

// Element i belongs to element i of AllQELColorNames, since both copy row i of NamedColors.
// constinit makes the compiler fill the array, so initialisers in other source files can read it
// whatever order they run in.
constinit const std::array<TColor, NumQELColors> AllQELColors = [] {
  std::array<TColor, NumQELColors> a{};
  for (size_t i = 0; i < a.size(); ++i) a[i] = NamedColors[i].Value;
  return a;
}();

// The views point at string literals, which live as long as the program, so a caller may keep
// them. Sorting or filtering this array alone would break ObtainColorName, which uses an index
// found in AllQELColors here.
constinit const std::array<std::string_view, NumQELColors> AllQELColorNames = [] {
  std::array<std::string_view, NumQELColors> a{};
  for (size_t i = 0; i < a.size(); ++i) a[i] = NamedColors[i].Name;
  return a;
}();

// Looks the web colours up by name instead of repeating their numbers, so a corrected row in
// NamedColors reaches both tables. It is constexpr because the static_assert below has to read it
// during compilation.
constexpr std::array<TColor, 145> X11ColorValues = [] {
  std::array<TColor, 145> a{};
  for (size_t i = 0; i < a.size(); ++i) a[i] = ValueOfName(X11ColorNames[i]);
  return a;
}();
// A misspelt entry stops the build here: "Grey" has no row, so ValueOfName would give 0xFFFFFFFF
// and the search would find it.
static_assert(std::find(X11ColorValues.begin(), X11ColorValues.end(), 0xFFFFFFFF) == X11ColorValues.end(),
              "every web colour name is a row of the name table");
// Takes its values from the checked array. A constinit const array cannot itself be read in a
// static_assert, hence the two definitions.
constinit const std::array<TColor, 145> X11Colors = X11ColorValues;

namespace {
// Puts an index into the low byte under a top byte of 0xFF, so Sys(15) is 0xFF00000F. The channel
// helpers below do not look such an index up: they would read it as red 15, green 0, blue 0.
constexpr TColor Sys(uint8_t Index) { return 0xFF000000u | Index; }
}  // namespace

// A list by position, without names. The first sixteen values repeat the first sixteen rows of
// NamedColors, but the two orders part at index 17, so an index from one must not be used in the
// other. Entries with a nonzero top byte are not plain channel values.
constinit const std::array<TColor, 47> PredefinedColors{
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080,
    0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
    0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0,
    Sys(10), Sys(2), Sys(12), Sys(1), Sys(15), Sys(20), Sys(16), Sys(18), Sys(9),
    0x20000000,
    Sys(17), Sys(13), Sys(14), Sys(11), Sys(3), Sys(19), Sys(24), Sys(23), Sys(4), Sys(7),
    0x1FFFFFFF,
    Sys(0), Sys(21), Sys(22), Sys(5), Sys(6), Sys(8)};

// ---- helpers --------------------------------------------------------------------

namespace {

// Red sits in the lowest byte: 0x1E69D2 splits into red 210, green 105 and blue 30. These three
// helpers ignore the top byte, so whatever it holds is lost once a colour is split and packed
// again.
constexpr int32_t RedOf(TColor c) { return static_cast<int32_t>(c & 0xFF); }
constexpr int32_t GreenOf(TColor c) { return static_cast<int32_t>((c >> 8) & 0xFF); }
constexpr int32_t BlueOf(TColor c) { return static_cast<int32_t>((c >> 16) & 0xFF); }

// Channels are clamped to a byte, so odd inputs can never spill into another channel.
constexpr uint32_t ToByte(int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 255)); }
// The inverse of the three helpers above, with a top byte of zero: Pack(210, 105, 30) gives
// 0x1E69D2. The wide parameters let a result that is too large arrive whole and be clamped rather
// than wrap first.
constexpr TColor Pack(int64_t R, int64_t G, int64_t B) { return ToByte(R) | ToByte(G) << 8 | ToByte(B) << 16; }

// Clamped to 0..1; NaN counts as 1.
double Clamp01(double x) {
  // std::clamp would hand a NaN back, because its comparisons with NaN are false, and the NaN
  // would then reach a conversion to integer.
  if (std::isnan(x)) return 1;
  return std::clamp(x, 0.0, 1.0);
}

// Maps 0..1 to 0..255, for example 0.4 to 102. It does not clamp, so the caller has to keep x in
// range or pass the result through Pack.
int32_t RoundChannel(double x) { return Round<int32_t>(x * 255); }

// The sector 0..5 of a hue in degrees, or -1 for a hue outside [0, 360) and
// NaN.  (Truncation alone would put -59..0 into sector 0 and give channels
// below 0.)
int32_t HueSector(double H) {
  // Written as a negated range test so that NaN, for which both comparisons are false, also takes
  // this exit.
  if (!(H >= 0 && H < 360)) return -1;
  // A hue of 120 gives sector 2 and 359.9 gives 5. The cap holds the result to the last sector
  // however the division rounds.
  return std::min(static_cast<int32_t>(H / 60), 5);
}

// The hexagonal hue in degrees (0..360) of a colour whose largest channel is
// mx (the first of r, g, b winning ties) and whose channel span is d > 0.
double HexagonalHue(double r, double g, double b, double mx, double d) {
  // Only quotients of differences are used, so the channels may be on any common scale: RGBtoHSL
  // passes 0..1, while RGBtoHSV and RGBtoHSI pass 0..255. The exact comparisons with mx work
  // because mx is a copy of one of the three values.
  double h;
  if (r == mx) h = (g - b) / d;
  else if (g == mx) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  h *= 60;
  // Only the red branch can go negative, when blue exceeds green. For 255, 0, 128 it gives
  // -128/255 * 60, about -30.1, which becomes 329.9.
  return h < 0 ? h + 360 : h;
}

// One wrap of the hue, saturation and the third component clamped.
void PrepareHue(double& H, double& S, double& X) {
  // A hue of -30 becomes 330 and 400 becomes 40, but 800 only comes down to 440. HueSector answers
  // -1 for what is still outside, and PlaceBySector then sets all three components to 0, which
  // leaves a grey.
  if (H < 0) H += 360;
  else if (H >= 360) H -= 360;
  S = Clamp01(S);
  X = Clamp01(X);
}

// The three components of a hexagonal colour model: (hi, mid, lo) placed by sector.
void PlaceBySector(int32_t k, double hi, double mid, double& r, double& g, double& b) {
  // The lowest component is 0 here; the callers add their own offset m to all three afterwards.
  // The case default serves the -1 of HueSector.
  switch (k) {
    case 0: r = hi, g = mid, b = 0; break;
    case 1: r = mid, g = hi, b = 0; break;
    case 2: r = 0, g = hi, b = mid; break;
    case 3: r = 0, g = mid, b = hi; break;
    case 4: r = mid, g = 0, b = hi; break;
    case 5: r = hi, g = 0, b = mid; break;
    default: r = g = b = 0; break;
  }
}

}  // namespace

// ---- mixing and simple transforms -------------------------------------------------

TColor InterpolateColor(TColor Color1, TColor Color2, double Frac) {
  // A fraction below 0 gives Color1, one above 1 or NaN gives Color2. Channels are truncated, not
  // rounded: halfway between 0 and 255 is 127. At a fraction of 1 the sum is exactly the second
  // channel, so the end colour is met.
  const double f = Clamp01(Frac);
  auto mix = [f](int32_t a, int32_t b) { return Trunc<int32_t>(a + (b - a) * f); };
  return Pack(mix(RedOf(Color1), RedOf(Color2)), mix(GreenOf(Color1), GreenOf(Color2)),
              mix(BlueOf(Color1), BlueOf(Color2)));
}

// Color1 lies at 0, Color2 at 0.5 and Color3 at 1, with a straight blend in each half.
TColor Interpolate3Colors(TColor Color1, TColor Color2, TColor Color3, double Frac) {
  const double f = Clamp01(Frac);
  TColor from = Color1, to = Color2;
  double t = 2 * f;
  // Each half is stretched to 0..1: 0.75 becomes t = 0.5 between Color2 and Color3. Exactly 0.5
  // stays in the first half with t = 1, which is Color2 itself, so the halves join without a jump.
  if (f > 0.5) {
    from = Color2, to = Color3;
    t = 2 * (f - 0.5);
  }
  auto mix = [t](int32_t a, int32_t b) { return Trunc<int32_t>(a + t * (b - a)); };
  return Pack(mix(RedOf(from), RedOf(to)), mix(GreenOf(from), GreenOf(to)), mix(BlueOf(from), BlueOf(to)));
}

// Half a step is truncated, so the mean of channels 0 and 255 is 127, in whichever order the
// colours are given.
TColor MeanColor(TColor Color1, TColor Color2) { return InterpolateColor(Color1, Color2, 0.5); }

// Swaps red and blue, which turns 0x00BBGGRR into 0x00RRGGBB and back. The top byte is cleared.
TColor ReverseRGBColor(TColor Color) { return Pack(BlueOf(Color), GreenOf(Color), RedOf(Color)); }

// Applying it twice restores a colour whose top byte is zero. A middle grey hardly changes: 128
// becomes 127.
TColor InvertColor(TColor Color) { return Pack(255 - RedOf(Color), 255 - GreenOf(Color), 255 - BlueOf(Color)); }

// Writes all 32 bits in the order of the value, so blue comes before red: red 210, green 105, blue
// 30 gives "001E69D2". Pass the colour through ReverseRGBColor first for red-first digits.
std::string ColorToHexStr(TColor Color) { return Hex(static_cast<int32_t>(Color), 8); }

// Reads the digits in the same blue-first order that ColorToHexStr writes. ScanHex accepts a '$'
// only at position 1, so blanks in front of it must be gone before the scan.
TColor HexStrToColor(std::string_view S) {
  const std::string s = StripLTBlanks(S);
  if (s.empty()) return 0;
  int32_t pos = 1;
  // The scan stops at the first character that is not a hexadecimal digit and reports no error:
  // "12XY" gives 0x12, and a text starting with '#' gives 0. Of more than eight digits the last
  // eight count. The end position is not used.
  return static_cast<TColor>(ScanHex(s, pos));
}

// ---- colour models ----------------------------------------------------------------

void RGBtoHSL(int32_t R, int32_t G, int32_t B, double& H, double& S, double& L) {
  // Clamping first keeps L and S within their range for channels outside 0..255.
  const double r = Clamp01(R / 255.0), g = Clamp01(G / 255.0), b = Clamp01(B / 255.0);
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  L = (mx + mn) / 2;
  // Greys leave here with hue 0. This also keeps black and white from the division below, whose
  // divisor would be 0 at L = 0 or L = 1.
  if (d == 0) {
    H = 0, S = 0;
    return;
  }
  // Scales the span by the widest span possible at this lightness. For 210, 105, 30 the span is
  // 0.706 and L is 0.471, so S = 0.706 / 0.941 = 0.75, with a hue of 25.
  S = d / (1 - std::fabs(2 * L - 1));
  H = HexagonalHue(r, g, b, mx, d);
}

void HSLtoRGB(double H, double S, double L, int32_t& R, int32_t& G, int32_t& B) {
  PrepareHue(H, S, L);
  // C is the span between the largest and smallest channel, the inverse of the saturation step in
  // RGBtoHSL. Hue 25, S 0.75 and L 0.471 give C = 0.706.
  const double C = (1 - std::fabs(2 * L - 1)) * S;
  // The factor of C rises from 0 to 1 and falls back over every 120 degrees, with its peaks at 60,
  // 180 and 300. At hue 25 it is 0.417, so X = 0.294.
  const double X = C * (1 - std::fabs(2 * Frac(H / 120) - 1));
  // The offset that centres the span on L. Here m = 0.118, and the channels 0.824, 0.412 and 0.118
  // round to 210, 105 and 30 again.
  const double m = L - C / 2;
  double r, g, b;
  PlaceBySector(HueSector(H), C, X, r, g, b);
  R = RoundChannel(r + m), G = RoundChannel(g + m), B = RoundChannel(b + m);
}

// The channels are not clamped here, unlike in RGBtoHSL, so they have to be within 0..255 for S
// and V to stay within 0..1.
void RGBtoHSV(int32_t R, int32_t G, int32_t B, double& H, double& S, double& V) {
  const double r = R, g = G, b = B;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  V = mx / 255;
  // Black has no largest channel to divide by, so it gets hue 0 and saturation 0.
  if (mx == 0) {
    H = 0, S = 0;
    return;
  }
  S = d / mx;
  // A grey other than black gets hue -1, meaning no hue; its span of 0 could not be divided by in
  // HexagonalHue. Callers must expect the -1 before they use the hue as an angle.
  H = S == 0 ? -1 : HexagonalHue(r, g, b, mx, d);
}

void HSVtoRGB(double H, double S, double V, int32_t& R, int32_t& G, int32_t& B) {
  S = Clamp01(S), V = Clamp01(V);
  // A hue out of range is replaced by 0, not wrapped: 400 counts as 0 here but as 40 in HSLtoRGB
  // and HSItoRGB. NaN and the -1 of RGBtoHSV end up as 0 too, so HueSector below gets a valid hue.
  if (!(H >= 0 && H < 360)) H = 0;
  if (S == 0) {
    R = G = B = RoundChannel(V);
    return;
  }
  const int32_t k = HueSector(H);
  // How far the hue has moved through its sector, from 0 up to 1.
  const double f = H / 60 - k;
  // p is the lowest channel, q falls and t rises across the sector. With hue 25, S 0.857 and V
  // 0.824, f is 0.417, p 0.118 and t 0.412, which gives 210, 105, 30.
  const double p = V * (1 - S), q = V * (1 - S * f), t = V * (1 - S * (1 - f));
  double r, g, b;
  switch (k) {
    case 0: r = V, g = t, b = p; break;
    case 1: r = q, g = V, b = p; break;
    case 2: r = p, g = V, b = t; break;
    case 3: r = p, g = q, b = V; break;
    case 4: r = t, g = p, b = V; break;
    // Stands for sector 5 alone, since the hue was forced into range above. As the default it also
    // leaves r, g and b set on every path.
    default: r = V, g = p, b = q; break;
  }
  R = RoundChannel(r), G = RoundChannel(g), B = RoundChannel(b);
}

void RGBtoHSI(int32_t R, int32_t G, int32_t B, double& H, double& S, double& I) {
  const double r = R, g = G, b = B;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  // Intensity is the mean of the channels, scaled to 0..1. For a grey the sum divided by 3 is
  // exactly the channel, so the test for S == 0 below can rely on equality.
  I = (r + g + b) / 3 / 255;
  if (mx == 0) {
    H = 0, S = 0;
    return;
  }
  // The share of the mean that the smallest channel does not supply. For 210, 105, 30 the mean is
  // 115, so S = 1 - 30/115, about 0.739.
  S = 1 - (mn / 255) / I;
  // A grey takes the -1 before HexagonalHue could divide by its zero span.
  H = S == 0 ? -1 : HexagonalHue(r, g, b, mx, mx - mn);
}

void HSItoRGB(double H, double S, double I, int32_t& R, int32_t& G, int32_t& B) {
  PrepareHue(H, S, I);
  // The same wave over the hue as in HSLtoRGB, here the ratio of the middle to the highest
  // component. It lies within 0..1, so the divisor 1 + F below is at least 1.
  const double F = 1 - std::fabs(2 * Frac(H / 120) - 1);
  const double Z1 = 3 * I * S / (1 + F), Z2 = F * Z1, m = I * (1 - S);
  double r, g, b;
  PlaceBySector(HueSector(H), Z1, Z2, r, g, b);
  // Bright saturated colours have no place in the RGB cube: hue 0 with S = 1 and I = 1 asks for a
  // red of 3. The cap turns that into pure red, whose intensity is lower than requested.
  R = RoundChannel(std::min(1.0, r + m));
  G = RoundChannel(std::min(1.0, g + m));
  B = RoundChannel(std::min(1.0, b + m));
}

void ColorToHSL(TColor Color, double& H, double& S, double& L) {
  RGBtoHSL(RedOf(Color), GreenOf(Color), BlueOf(Color), H, S, L);
}
// Hands on the hue of -1 that RGBtoHSV gives a grey, so 0x808080 yields H = -1, S = 0 and V of
// about 0.5.
void ColorToHSV(TColor Color, double& H, double& S, double& V) {
  RGBtoHSV(RedOf(Color), GreenOf(Color), BlueOf(Color), H, S, V);
}
void ColorToHSI(TColor Color, double& H, double& S, double& I) {
  RGBtoHSI(RedOf(Color), GreenOf(Color), BlueOf(Color), H, S, I);
}

// Takes any hue that one turn brings into range; Pack catches a channel that rounding might push
// past its limits.
TColor HSLtoColor(double H, double S, double L) {
  int32_t r, g, b;
  HSLtoRGB(H, S, L, r, g, b);
  return Pack(r, g, b);
}
TColor HSVtoColor(double H, double S, double V) {
  int32_t r, g, b;
  HSVtoRGB(H, S, V, r, g, b);
  return Pack(r, g, b);
}
// The hue of -1 that ColorToHSI gives a grey is wrapped to 359, which does no harm: with S = 0
// both hue components vanish and the channels all equal I.
TColor HSItoColor(double H, double S, double I) {
  int32_t r, g, b;
  HSItoRGB(H, S, I, r, g, b);
  return Pack(r, g, b);
}

// Each ink is the complement of its light, so 0 gives 255 and 1 gives 0. Clamping comes before the
// cast to a byte, which would otherwise wrap.
void CMYtoRGB(double C, double M, double Y, uint8_t& R, uint8_t& G, uint8_t& B) {
  R = static_cast<uint8_t>(RoundChannel(1 - Clamp01(C)));
  G = static_cast<uint8_t>(RoundChannel(1 - Clamp01(M)));
  B = static_cast<uint8_t>(RoundChannel(1 - Clamp01(Y)));
}

void RGBtoCMY(uint8_t R, uint8_t G, uint8_t B, double& C, double& M, double& Y) {
  C = 1 - R / 255.0, M = 1 - G / 255.0, Y = 1 - B / 255.0;
}

// Adds black to the three inks in place and stops at 1: an ink of 0.7 with K = 0.5 becomes 1, and
// the excess cannot be recovered by CMYtoCMYK.
void CMYKtoCMY(double& C, double& M, double& Y, double K) {
  C = Clamp01(C + K), M = Clamp01(M + K), Y = Clamp01(Y + K);
}

void CMYtoCMYK(double& C, double& M, double& Y, double& K) {
  C = Clamp01(C), M = Clamp01(M), Y = Clamp01(Y);
  // Black takes the part common to all three inks, and must be found before they are reduced. Inks
  // of 0.2, 0.5 and 0.9 become K = 0.2 with 0, 0.3 and 0.7 left, so at least one ink ends at 0.
  K = std::min({C, M, Y});
  C -= K, M -= K, Y -= K;
}

// The weights add up to 1, so a grey keeps its level, and rounding hides small errors in the sum.
// For 210, 105, 30 it is 63 + 61.95 + 3.3 = 128.25, giving 128.
int32_t RGBtoGray(int32_t R, int32_t G, int32_t B) { return Round<int32_t>(0.3 * R + 0.59 * G + 0.11 * B); }

TColor RGBtoGrayColor(int32_t R, int32_t G, int32_t B) {
  // The cast keeps only the low eight bits, so the channels have to be within 0..255.
  const TColor g = static_cast<uint8_t>(RGBtoGray(R, G, B));
  return g | g << 8 | g << 16;
}

int32_t ColorToGray(TColor Color) { return RGBtoGray(RedOf(Color), GreenOf(Color), BlueOf(Color)); }
TColor ColorToGrayColor(TColor Color) { return RGBtoGrayColor(RedOf(Color), GreenOf(Color), BlueOf(Color)); }

double RGBColorDistance(TColor Color1, TColor Color2) {
  const double dr = RedOf(Color1) - RedOf(Color2), dg = GreenOf(Color1) - GreenOf(Color2),
               db = BlueOf(Color1) - BlueOf(Color2);
  // 195075 is 3 * 255 * 255, the largest possible sum of squares, so the distance runs from 0 to
  // 1. Black to white is 1, black to pure red about 0.577. The channels count equally.
  return std::sqrt((dr * dr + dg * dg + db * db) / 195075);
}

TColor WavelengthToColor(int32_t Wavelength, double Gamma) {
  const double w = Wavelength;
  double r = 0, g = 0, b = 0;
  // Straight ramps between pure colours that meet at the band limits: at 440 red has just reached
  // 0 while blue is still 1. Below 380 and from 780 on all three factors stay 0, so the result is
  // black.
  if (w >= 380 && w < 440) r = (440 - w) / 60, b = 1;
  else if (w >= 440 && w < 490) g = (w - 440) / 50, b = 1;
  else if (w >= 490 && w < 510) g = 1, b = (510 - w) / 20;
  else if (w >= 510 && w < 580) r = (w - 510) / 70, g = 1;
  else if (w >= 580 && w < 645) r = 1, g = (645 - w) / 65;
  else if (w >= 645 && w < 780) r = 1;
  // Full strength from 420 to 700, fading towards 0.3 at 380 and 780. Both 400 and 740 give 0.65.
  double intensity = w > 700 ? 0.3 + 0.7 * (780 - w) / 80 : w >= 420 ? 1 : 0.3 + 0.7 * (w - 380) / 40;
  if (intensity < 0) intensity = 0;
  auto channel = [&](double factor) -> int64_t {
    // A channel that is absent must stay 0 whatever Gamma is: std::pow(0, 0) is 1, and a negative
    // exponent would give infinity.
    if (factor == 0 || intensity == 0) return 0;
    return Round<int64_t>(255 * std::pow(factor * intensity, Gamma));
  };
  return Pack(channel(r), channel(g), channel(b));
}

std::string ObtainColorName(TColor Color) {
  // Equal values share one index, the first, so 0xFFFF00 is reported as "Aqua" although "Cyan" has
  // the same value. All 32 bits have to match, top byte included.
  const auto hit = std::find(AllQELColors.begin(), AllQELColors.end(), Color);
  // A colour without a name comes back as eight digits that HexStrToColor can read; it cannot read
  // the names returned below.
  if (hit == AllQELColors.end()) return Hex(static_cast<int32_t>(Color), 8);
  return std::string(AllQELColorNames[static_cast<size_t>(hit - AllQELColors.begin())]);
}

TColor RandomColor() {
  // Separate declarators are evaluated from left to right, whereas the order of function arguments
  // is not fixed. Drawing inside the call to Pack could therefore change the colours a given seed
  // produces.
  const int32_t b = Random(256), g = Random(256), r = Random(256);
  return Pack(r, g, b);
}

TColor RandomColor(uint8_t RLow, uint8_t RHigh, uint8_t GLow, uint8_t GHigh, uint8_t BLow, uint8_t BHigh) {
  // Both bounds are included: 10 and 12 draw from Random(3), giving 10, 11 or 12. The low bound
  // must not exceed the high one.
  auto draw = [](uint8_t lo, uint8_t hi) { return static_cast<uint8_t>(lo + Random(hi - lo + 1)); };
  // Draws blue, then green, then red, the same order as in the overload without bounds; changing
  // it would change the sequence for a given seed.
  const uint8_t b = draw(BLow, BHigh), g = draw(GLow, GHigh), r = draw(RLow, RHigh);
  return Pack(r, g, b);
}

}  // namespace qel
