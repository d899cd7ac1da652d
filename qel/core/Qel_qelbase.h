// The bottom of the library: shared enumerations, records, dynamic-array and
// event types, the base error class with the unit error classes of the
// foundation and the numerical core, the progress and abort globals, the
// name tables indexed by the enumerations, and the pieces that charts and
// maps share (canvas helpers, chart marks, crosshair and label settings, the
// modal mouse box).
//
// Threads: ProcStat and AbortMathProc are atomic; MathFeedBackProc and
// LastProcStat are process-wide and unlocked; the tables are constant; each
// object has one owner at a time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/platform/Classes.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/Types.h"
#include "qel/platform/Variant.h"

namespace qel {

// ---- enumerations --------------------------------------------------------------

enum TBkgFill : uint8_t { bfSimple, bfStretch, bfTile };
enum TBoundingBox : uint8_t { bbNone, bbFrame, bbFaces };
enum TColorScheme : uint8_t { csBWG, csSystem };
enum TDecPSep : uint8_t { dsSystem, dsDot, dsComma, dsBoth };
enum TFigType : uint8_t { ftNoFigs, ftNum, ftTime, ftDateTime, ftUserText };
enum TScaleType : uint8_t { sctXB, sctXT, sctYL, sctYR };
enum TVerticalAlignment : uint8_t { vaTop, vaCenter, vaBottom };
enum TYearLength : uint8_t { ylNone, ylYY, ylYYYY };
enum TDateOrder : uint8_t { doMMDDYY, doDDMMYY, doYYMMDD };
enum TDateForTime : uint8_t { dtNone, dtOnePerChart, dtOnePerDay, dtAllTicks };
enum TShadowStyle : uint8_t { ssFlying, ssBox };
enum TFrameStyle : uint8_t { fsNone, fsSimple, fsLowered, fsRaised, fsEmbossed, fsEngraved };
enum TDistMode : uint8_t { dmJaccard, dmManhattan, dmEuclid, dmEuclidSqr, dmDice, dmUserDef };
enum TTimeFormat : uint8_t { tfHHMMSS, tfHHhMM, tfAMPM };
enum TDirection : uint8_t { dirUpward, dirDownward, dirLeftward, dirRightward };
enum TOrientation : uint8_t { orVert, orHoriz };
enum TEdgeOp : uint8_t { eopMin, eopMax, eopSum, eopMean };
enum TAxis : uint8_t { atXAxis, atYAxis, atZAxis };
enum TDims : uint8_t { dimX, dimY, dimL, dimT };
enum TTriState : uint8_t { tsFalse, tsTrue, tsUndefined };
enum TCrossHMode : uint8_t { chOff, chHoriz, chVert, chBoth, chCrossBox, chBox };
enum TTxtLblAttachMode : uint8_t { tlamNone, tlamXOnly, tlamYOnly, tlamBoth };
enum TTxtLblMode : uint8_t { tlOff, tlsimple, tlBox, tlUnderline, tlShadow };
enum TDegreeFormat : uint8_t { dfDeg, dfDegMin, dfDegMinSec, dfNumeric };
enum TCSVDelimiters : uint8_t { csvUnknown, csvBlank, csvSemicolon, csvComma, csvColon, csvTab };
enum TZoomPanMode : uint8_t { zpmPan, zpmColZoomLeft, zpmColZoomRight };
enum TLanguage : uint8_t { lgUnknown, lgEnglish, lgGerman, lgFrench, lgSpanish };
enum TVarKind : uint8_t { rnum, dnum, snum, inum, lnum, Bool, strg };
enum TMouseBoxState : uint8_t { msNormal, msFirstCorner, msRectDraw, msFinished };
enum TMouseActMode : uint8_t {
  maNone, maPan, maPanHoriz, maPanVert, maPanGrid, maRubberBand, maZoom, maZoomWind, maZoomWindPos,
  maZoomDrag, maDragCrossH, maDragLabel, maRotate, maRotAndZoom, maRotXOnly, maRotZOnly,
  maSelectRect, maDrawMTrace, maZoomPanColors
};
enum TZoomState : uint8_t { zsNormal, zsDrawWin };

// ---- records ---------------------------------------------------------------------

// Points and rectangles in data coordinates (TPointDouble{} is (0, 0)).
using TPointDouble = TPointT<double>;
using TRectDouble = TRectT<double>;

struct TColoredPoint {
  double X = 0;
  double Y = 0;
  uint16_t Flag = 0;
  TColor Color = 0;
};

struct TCellPosition4D {
  int32_t X = 0;
  int32_t Y = 0;
  int32_t L = 0;
  int32_t T = 0;
};

// The corners of a quadrilateral in drawing order, indexed 0..3.
using TQuad = std::array<TPoint, 4>;

using TBuf4096 = std::array<uint8_t, 4096>;
using TBuf16K = std::array<uint8_t, 16384>;
// Any memory block addressed byte by byte; a view that never owns or allocates.
using TDataBuffer = std::span<uint8_t>;

// ---- dynamic arrays (zero-based; nested ones are [column][row] and may be ragged) ----

using TDoubleArray = std::vector<double>;
using TDouble2DArray = std::vector<TDoubleArray>;
using TDouble3DArray = std::vector<TDouble2DArray>;
using TDouble4DArray = std::vector<TDouble3DArray>;
using TSingleArray = std::vector<float>;
using TIntArray = std::vector<int32_t>;
using TInt2DArray = std::vector<TIntArray>;
using TInt3DArray = std::vector<TInt2DArray>;
using TInt4DArray = std::vector<TInt3DArray>;
using TBoolArray = std::vector<bool>;
using TBool2DArray = std::vector<TBoolArray>;
using TStrArray = std::vector<std::string>;
using TStr2DArray = std::vector<TStrArray>;
using TVariantArray = std::vector<Variant>;
using TBytes = std::vector<uint8_t>;
using TPDblArray = std::vector<TPointDouble>;
using TPIntArray = std::vector<TPoint>;

// ---- events and procedure types ---------------------------------------------------

using TOnPercentDoneEvent = std::function<void(TObject* Sender, int32_t PercentDone)>;
using TSortExchgEvent = std::function<void(TObject* Sender, uint8_t ExchgWhat, int32_t index1, int32_t index2,
                                           int32_t first, int32_t last)>;
using TZoomPanEvent = std::function<void(TObject* Sender)>;
using TSelectRectEvent =
    std::function<void(TObject* Sender, int32_t Layer, double LoX, double LoY, double HiX, double HiY)>;
using TOnCheckAbortEvent = std::function<void(TObject* Sender, bool& Abort)>;
using TOnRubberBandActionEvent = std::function<void(TObject* Sender, TPoint APoint)>;

using FeedBackProcType = std::function<void(double StateCnt)>;
using TFeedbackProc = std::function<void(TObject* Sender, double StateCnt, double PercentDone)>;

// ---- errors -------------------------------------------------------------------------
// Every error the library raises by itself is an EQELError (the straight-line
// unit's class excepted); errors of the framework layer are not.

QEL_DECLARE_EXCEPTION(EQELError, Exception);
QEL_DECLARE_EXCEPTION(EQELColArrayError, EQELError);
QEL_DECLARE_EXCEPTION(EQELStringlError, EQELError);
QEL_DECLARE_EXCEPTION(EQELDStructError, EQELError);
QEL_DECLARE_EXCEPTION(EQELFileSysError, EQELError);
QEL_DECLARE_EXCEPTION(EQELCpuIdError, EQELError);
QEL_DECLARE_EXCEPTION(EQELMath1Error, EQELError);
QEL_DECLARE_EXCEPTION(EQELComplexError, EQELError);
QEL_DECLARE_EXCEPTION(EQELVectorError, EQELError);
QEL_DECLARE_EXCEPTION(EQELMatrixError, EQELError);

// ---- progress and abort -----------------------------------------------------------
// Long routines add to ProcStat once per unit of work and then call
// MathFeedBackProc(ProcStat) when it is assigned; those that honour
// AbortMathProc stop at their next test when it is true.  Only the application
// sets AbortMathProc; the few routines that clear it at their entry (their
// headers say so) ignore only an abort set before they started, and it still
// stops every routine that ran when it was set.  ProcStat only grows after
// start-up.  MathFeedBackProc is never destroyed (not at exit either: other
// threads may still report while the process ends); assign it while no
// routine reports.

extern std::atomic<double> ProcStat;
extern double LastProcStat;  // for the application; the library never touches it
extern std::atomic<bool> AbortMathProc;
extern FeedBackProcType& MathFeedBackProc;

// One progress step, the library's one way to report progress: ProcStat +=
// Amount, then the callback with the new value on this thread, run as the
// application's own code (a call made inside it is the call made alone) with
// the application's own cancellation state and type, also where the routine
// around it holds them off: a thread cancelled during the routine ends at
// its next cancellation point, in the callback or after the call.
void ReportProgress(double Amount = 1.0);

// ---- comb sort ----------------------------------------------------------------------------
// Every sort of the library is this comb sort with the shrink factor 1.3, so that
// results, exchange events and progress steps are the same everywhere.

// The gap after Gap: Trunc(Gap / 1.3) with 1.3 in extended precision, at least 1.
int32_t CombSortNextGap(int32_t Gap);
// The comparisons the passes of a sort of N elements make before the last one
// (N - gap for each gap down to 1), plus N for that one: the whole of a
// progress report.
double CombSortEstimate(int32_t N);

// Sorts positions First..Last for callers that keep their own data; the gap starts
// from StartGap.  OutOfOrder(i, j) tells whether the element at i (the earlier)
// must be exchanged with the one at j; Exchange(i, j) exchanges them (and may fire
// an event); AfterPass() runs after every pass.  Passes go on until a pass with
// gap 1 exchanged nothing.  A range of fewer than two elements is left alone.
template <class OutOfOrderFn, class ExchangeFn, class AfterPassFn>
void CombSort(int32_t First, int32_t Last, int32_t StartGap, OutOfOrderFn&& OutOfOrder, ExchangeFn&& Exchange,
              AfterPassFn&& AfterPass) {
  if (Last <= First) return;
  int32_t gap = StartGap;
  bool exchanged;
  do {
    gap = CombSortNextGap(gap);
    exchanged = false;
    for (int64_t i = First; i + gap <= Last; ++i) {
      const auto a = static_cast<int32_t>(i);
      if (OutOfOrder(a, a + gap)) {
        Exchange(a, a + gap);
        exchanged = true;
      }
    }
    AfterPass();
  } while (gap > 1 || exchanged);
}

// ---- number scanners and integer texts ------------------------------------------------
// One set of rules for reading numbers out of text everywhere in the library.
// Pos is the 1-based byte position where scanning starts; on return it stands on
// the first character not used (Length(S) + 1 when the number runs to the end).
// Only the blank (32) is white space; bytes above 127 are ordinary characters.
// The scanners never raise and never read outside S: a Pos outside
// 1..Length(S) reads no character, gives 0 and is left unchanged.

// Optional blanks (a blank in the last position is not skipped), an optional
// sign and decimal digits; 32-bit two's-complement arithmetic that wraps.
int32_t ScanDecimal(std::string_view S, int32_t& Pos);
// Optional blanks and hexadecimal digits (any case); a '$' is skipped only at
// position 1 of S; digits beyond the eighth push the oldest ones out.
int32_t ScanHex(std::string_view S, int32_t& Pos);
// A decimal floating-point number: blanks, sign, digits, the decimal separator
// of DecPMode (1 '.', 2 ',', 3 either, anything else none) and, with AllowExp,
// an exponent (its digits are kept only while their value stays at most 4200).
// The digits are converted with correct rounding in extended precision, then
// clamped to +-uc_MaxDouble.  A text that does not start a number gives 0.
double ScanFPNum(std::string_view S, bool AllowExp, int32_t DecPMode, int32_t& Pos);

// True when S is an optional '+' or '-' followed by digits only (a single
// character must be a digit); the magnitude is not checked.
bool IsValidDecInt(std::string_view S);
// True when S begins (after blanks) with a complete number as ScanFPNum reads
// it; an exponent above 4200 makes it invalid.  dsSystem uses the decimal
// separator of FormatSettings.
bool IsValidDouble(std::string_view S, bool AllowExp, TDecPSep DecPSep);

// The lowest NumDig (clamped to 1..8) hexadecimal digits of the 32-bit pattern
// of Value, upper case, with leading zeros.
std::string Hex(int32_t Value, int32_t NumDig);
// The lowest NumDig (clamped to 1..255) decimal digits of |Value| with leading
// zeros, after a '-' for negative values.
std::string Decimal(int32_t Value, int32_t NumDig);

// ---- word tables (indexed [language][item]; items from 0) --------------------------

inline constexpr std::array<std::array<std::string_view, 12>, 5> MonthShort{{
    {"M01", "M02", "M03", "M04", "M05", "M06", "M07", "M08", "M09", "M10", "M11", "M12"},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"Jän", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
    {"jan", "fév", "mar", "avr", "mai", "juin", "jul", "aoû", "sep", "oct", "nov", "déc"},
    {"Ene", "Feb", "Mar", "Abr", "May", "Jun", "Jul", "Ago", "Sep", "Oct", "Nov", "Dic"},
}};

inline constexpr std::array<std::array<std::string_view, 12>, 5> MonthLong{{
    {"M01", "M02", "M03", "M04", "M05", "M06", "M07", "M08", "M09", "M10", "M11", "M12"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
     "November", "December"},
    {"Jänner", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November",
     "Dezember"},
    {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre", "novembre",
     "décembre"},
    {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre", "octubre",
     "noviembre", "diciembre"},
}};

// Monday to Sunday.
inline constexpr std::array<std::array<std::string_view, 7>, 5> WeekDayShort{{
    {"D01", "D02", "D03", "D04", "D05", "D06", "D07"},
    {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"},
    {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"},
    {"lun", "mar", "mer", "jeu", "ven", "sam", "dim"},
    {"lun", "mar", "mie", "jue", "vie", "sab", "dom"},
}};

inline constexpr std::array<std::array<std::string_view, 7>, 5> WeekDayLong{{
    {"D01", "D02", "D03", "D04", "D05", "D06", "D07"},
    {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"},
    {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"},
    {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"},
    {"lunes", "martes", "miércoles", "jueves", "viernes", "sábado", "domingo"},
}};

// The numbers 0 to 12.
inline constexpr std::array<std::array<std::string_view, 13>, 5> NumWords{{
    {"N00", "N01", "N02", "N03", "N04", "N05", "N06", "N07", "N08", "N09", "N10", "N11", "N12"},
    {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve"},
    {"null", "eins", "zwei", "drei", "vier", "fünf", "sechs", "sieben", "acht", "neun", "zehn", "elf", "zwölf"},
    {"zéro", "un", "deux", "trois", "quatre", "cinq", "six", "sept", "huit", "neuf", "dix", "onze", "douze"},
    {"cero", "uno", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho", "nueve", "diez", "once", "doce"},
}};

// [language written in][language named].
inline constexpr std::array<std::array<std::string_view, 5>, 5> LanguageID{{
    {"???", "???", "???", "???", "???"},
    {"???", "English", "German", "French", "Spanish"},
    {"???", "englisch", "deutsch", "französisch", "spanisch"},
    {"???", "anglais", "allemand", "français", "espagnol"},
    {"???", "inglés", "alemán", "francés", "español"},
}};

inline constexpr std::array<std::string_view, 5> ISO639_2Char{"??", "en", "de", "fr", "es"};
inline constexpr std::array<std::string_view, 5> ISO639_3Char{"???", "eng", "ger", "fre", "spa"};

// ---- value names written into XML files --------------------------------------------

inline constexpr std::array<std::string_view, 3> xmlVerticalAlignment{"vaTop", "vaCenter", "vaBottom"};
inline constexpr std::array<std::string_view, 3> xmlAlignment{"taLeftJustify", "taRightJustify", "taCenter"};
inline constexpr std::array<std::string_view, 3> xmlBkgFill{"bfSimple", "bfStretch", "bfTile"};
inline constexpr std::array<std::string_view, 3> xmlBoundingBox{"bbNone", "bbFrame", "bbFaces"};
inline constexpr std::array<std::string_view, 2> xmlColorScheme{"csBWG", "csSystem"};
inline constexpr std::array<std::string_view, 5> xmlFigType{"ftNoFigs", "ftNum", "ftTime", "ftDateTime",
                                                            "ftUserText"};
inline constexpr std::array<std::string_view, 4> xmlScaleType{"sctXB", "sctXT", "sctYL", "sctYR"};
inline constexpr std::array<std::string_view, 3> xmlYearLength{"ylNone", "ylYY", "ylYYYY"};
inline constexpr std::array<std::string_view, 3> xmlDateOrder{"doMMDDYY", "doDDMMYY", "doYYMMDD"};
inline constexpr std::array<std::string_view, 4> xmlDateForTime{"dtNone", "dtOnePerChart", "dtOnePerDay",
                                                                "dtAllTicks"};
inline constexpr std::array<std::string_view, 2> xmlShadowStyle{"ssFlying", "ssBox"};
inline constexpr std::array<std::string_view, 6> xmlFrameStyle{"fsNone",    "fsSimple",   "fsLowered",
                                                               "fsRaised",  "fsEmbossed", "fsEngraved"};
inline constexpr std::array<std::string_view, 3> xmlTimeFormat{"tfHHMMSS", "tfHHhMM", "tfAMPM"};
inline constexpr std::array<std::string_view, 4> xmlDirection{"dirUpward", "dirDownward", "dirLeftward",
                                                              "dirRightward"};
inline constexpr std::array<std::string_view, 5> xmlLanguage{"lgUnknown", "lgEnglish", "lgGerman", "lgFrench",
                                                             "lgSpanish"};
inline constexpr std::array<std::string_view, 7> xmlVarKind{"rnum", "dnum", "snum", "inum", "lnum", "bool", "strg"};
inline constexpr std::array<std::string_view, 4> xmlMouseBoxState{"msNormal", "msFirstCorner", "msRectDraw",
                                                                  "msFinished"};
inline constexpr std::array<std::string_view, 19> xmlMouseActMode{
    "maNone",       "maPan",      "maPanHoriz",    "maPanVert",   "maPanGrid",     "maRubberBand", "maZoom",
    "maZoomWind",   "maZoomWindPos", "maZoomDrag", "maDragCrossH", "maDragLabel",  "maRotate",     "maRotAndZoom",
    "maRotXOnly",   "maRotZOnly", "maSelectRect",  "maDrawMTrace", "maZoomPanColors"};
inline constexpr std::array<std::string_view, 2> xmlZoomState{"zsNormal", "zsDrawWin"};
inline constexpr std::array<std::string_view, 6> xmlCrossHMode{"chOff",  "chHoriz",    "chVert",
                                                               "chBoth", "chCrossBox", "chBox"};
inline constexpr std::array<std::string_view, 5> xmlTxtLblMode{"tlOff", "tlsimple", "tlBox", "tlUnderline",
                                                               "tlShadow"};
inline constexpr std::array<std::string_view, 4> xmlTxtLblAttachMode{"tlamNone", "tlamXOnly", "tlamYOnly",
                                                                     "tlamBoth"};
inline constexpr std::array<std::string_view, 4> xmlFontStyle{"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};

// Index of Name in one of the tables above (exact spelling), or -1.
template <size_t N>
constexpr int32_t XmlNameIndex(const std::array<std::string_view, N>& Table, std::string_view Name) {
  for (size_t i = 0; i < N; ++i)
    if (Table[i] == Name) return static_cast<int32_t>(i);
  return -1;
}

// ---- CSV delimiters, distance measures, HTML entities --------------------------------

inline constexpr std::array<char, 6> CSVDELIMITERS{'\0', ' ', ';', ',', ':', '\t'};
inline constexpr std::array<std::string_view, 6> CSVDELIMITERIDS{"undefined", "blank", "semicolon",
                                                                 "comma",     "colon", "tab"};
inline constexpr std::array<std::string_view, 6> DistModeId{"Jaccard coefficient", "Manhattan",
                                                            "Euclidean",           "squared Euclidean",
                                                            "Dice coefficient",    "user defined"};

// The entity names of the characters 160..255 (index = code - 160).
inline constexpr std::array<std::string_view, 96> HTMLLat1Entities{
    "&nbsp;", "&iexcl;", "&cent;", "&pound;", "&curren;", "&yen;", "&brvbar;", "&sect;",
    "&uml;", "&copy;", "&ordf;", "&laquo;", "&not;", "&shy;", "&reg;", "&macr;",
    "&deg;", "&plusmn;", "&sup2;", "&sup3;", "&acute;", "&micro;", "&para;", "&middot;",
    "&cedil;", "&sup1;", "&ordm;", "&raquo;", "&frac14;", "&frac12;", "&frac34;", "&iquest;",
    "&Agrave;", "&Aacute;", "&Acirc;", "&Atilde;", "&Auml;", "&Aring;", "&AElig;", "&Ccedil;",
    "&Egrave;", "&Eacute;", "&Ecirc;", "&Euml;", "&Igrave;", "&Iacute;", "&Icirc;", "&Iuml;",
    "&ETH;", "&Ntilde;", "&Ograve;", "&Oacute;", "&Ocirc;", "&Otilde;", "&Ouml;", "&times;",
    "&Oslash;", "&Ugrave;", "&Uacute;", "&Ucirc;", "&Uuml;", "&Yacute;", "&THORN;", "&szlig;",
    "&agrave;", "&aacute;", "&acirc;", "&atilde;", "&auml;", "&aring;", "&aelig;", "&ccedil;",
    "&egrave;", "&eacute;", "&ecirc;", "&euml;", "&igrave;", "&iacute;", "&icirc;", "&iuml;",
    "&eth;", "&ntilde;", "&ograve;", "&oacute;", "&ocirc;", "&otilde;", "&ouml;", "&divide;",
    "&oslash;", "&ugrave;", "&uacute;", "&ucirc;", "&uuml;", "&yacute;", "&thorn;", "&yuml;",
};

// ---- canvas helpers, frames and chart marks ------------------------------------------
class TCanvas;
class TBitmap;

// The 3-D frame (or simple outline) around Left..Right x Top..Bottom (inclusive).
// The pen colour is left at the last colour used; fsNone and values beyond
// fsEngraved draw nothing.
void DrawFrame(TCanvas& Canvas, TFrameStyle FrameStyle, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
               TColor HighlightColor, TColor LightColor, TColor ShadowColor, TColor DarkShadowColor,
               TColor SimpleColor);
// The outline through all four corners with the current pen; the brush is not used.
void DrawRectangle(TCanvas& Canvas, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
// Copies the bitmap unscaled to the printer's canvas at (X, Y) printer pixels; the
// caller runs the print job.
void PrintBitmap(const TBitmap* Bitmap, int32_t X, int32_t Y);
// Sets the font size of the canvas as if the canvas had the screen's resolution.
void SetCanvasFontSizeScaled(TCanvas& Canvas, int32_t Size);
// Whether the font is a TrueType font; EQELError for a font that is not installed.
bool FontIsTrueType(const std::string& FontName);
TCSVDelimiters ResolveCSVDelimiter(char Delimiter);

// Chart mark Mark (0..255) centred at (X, Y) in the pen colour; marks 52..255
// are characters of the canvas font.
void DrawMarkOnCanvas(TCanvas& Canvas, uint8_t Mark, int32_t X, int32_t Y);
// A new square bitmap of side 2 * Margin + 7 (Margin clamped to 0..255) filled
// with BkgColor, with the mark drawn in MarkColor at its centre.
std::unique_ptr<TBitmap> CreateMarkAsBitmap(uint8_t Mark, TColor MarkColor, TColor BkgColor, int32_t Margin);

// ---- crosshair, date/time label format and text label ------------------------------
// Settings objects that charts own.  They store values and report changes
// through OnChange; their owners draw them.  Assign copies every setting and
// the OnChange handler and fires nothing.  Threads: one owner at a time.

enum TPenStyle : uint8_t;  // qel/platform/Graphics.h
class TFont;
class TTextFile;

class TCrossHair : public TPersistent {
 public:
  // Every setter fires OnChange, also when the value stays the same.
  double PosX() const { return FPosX; }  // data coordinates of the layer
  void SetPosX(double Value);
  double PosY() const { return FPosY; }
  void SetPosY(double Value);
  // Stores both and fires once; nothing happens when both equal the current ones.
  void SetPos(double xpos, double ypos);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  // 0 until set; the setter keeps it in 1..2.
  int32_t Layer() const { return FLayer; }
  void SetLayer(int32_t Value);
  TCrossHMode Mode() const { return FMode; }
  void SetMode(TCrossHMode Value);
  TPenStyle LineType() const { return FLineType; }
  void SetLineType(TPenStyle Value);
  int32_t LineWid() const { return FLineWid; }  // pixels
  void SetLineWid(int32_t Value);

  void Changed();
  void Assign(const TPersistent* Source) override;

  TNotifyEvent OnChange;

 protected:
  void AssignTo(TPersistent* Dest) const override;

 private:
  double FPosX = 0;
  double FPosY = 0;
  TColor FColor = 0;
  int32_t FLayer = 0;
  TCrossHMode FMode = chOff;
  TPenStyle FLineType{};
  int32_t FLineWid = 0;
};

// The format of date and time tick labels.  DateOrder and TimeFormat fire
// OnChange on every call, the other setters only when the value changes.
class TDTLabel : public TPersistent {
 public:
  TTimeFormat TimeFormat() const { return FTimeFormat; }
  void SetTimeFormat(TTimeFormat Value);
  char DateSeparator() const { return FDateSeparator; }
  void SetDateSeparator(char Value);
  char TimeSeparator() const { return FTimeSeparator; }
  void SetTimeSeparator(char Value);
  TYearLength YearLength() const { return FYearLength; }
  void SetYearLength(TYearLength Value);
  // Month names (MonthShort, MonthLong) instead of numbers.
  bool MonthName() const { return FMonthName; }
  void SetMonthName(bool Value);
  TDateOrder DateOrder() const { return FDateOrder; }
  void SetDateOrder(TDateOrder Value);
  TDateForTime DateForTime() const { return FDateForTime; }
  void SetDateForTime(TDateForTime Value);

  void Changed();
  void Assign(const TPersistent* Source) override;

  TNotifyEvent OnChange;

 protected:
  void AssignTo(TPersistent* Dest) const override;

 private:
  TTimeFormat FTimeFormat = tfHHMMSS;
  char FDateSeparator = '.';
  char FTimeSeparator = ':';
  TYearLength FYearLength = ylYYYY;
  bool FMonthName = false;
  TDateOrder FDateOrder = doYYMMDD;
  TDateForTime FDateForTime = dtOnePerChart;
};

// The settings of a text label on a chart, and their XML element custtextlbl.
// Every setter fires OnChange (Layer only for accepted values).
class TCustomTextLabel : public TPersistent {
 public:
  TCustomTextLabel();
  ~TCustomTextLabel() override;
  TCustomTextLabel(const TCustomTextLabel&) = delete;
  TCustomTextLabel& operator=(const TCustomTextLabel&) = delete;

  // Data coordinates of the label's layer for the axes AttachToData names,
  // pixels for the others.
  double PosX() const { return FPosX; }
  void SetPosX(double Value);
  double PosY() const { return FPosY; }
  void SetPosY(double Value);
  // 1..16; other values are ignored.
  int32_t Layer() const { return FLayer; }
  void SetLayer(int32_t Value);
  int32_t ShadowDx() const { return FXShadow; }  // pixels
  void SetShadowDx(int32_t Value);
  int32_t ShadowDy() const { return FYShadow; }
  void SetShadowDy(int32_t Value);
  TColor ColorShadow() const { return FColorShadow; }
  void SetColorShadow(TColor Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TVerticalAlignment VerticalAlignment() const { return FVertAlign; }
  void SetVerticalAlignment(TVerticalAlignment Value);
  TTxtLblAttachMode AttachToData() const { return FAttachDat; }
  void SetAttachToData(TTxtLblAttachMode Value);
  TColor ColorBkg() const { return FColorBkg; }
  void SetColorBkg(TColor Value);
  TColor ColorBorder() const { return FColorBrd; }
  void SetColorBorder(TColor Value);
  bool Transparent() const { return FTransPar; }
  void SetTransparent(bool Value);
  // The label's own font; SetFont copies the attributes of Value (nullptr: no change).
  const TFont& Font() const { return *FFont; }
  void SetFont(const TFont* Value);
  // Control characters other than the line feed become blanks, so a caption
  // holds lines separated by line feeds.
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string_view Value);
  TTxtLblMode Mode() const { return FMode; }
  void SetMode(TTxtLblMode Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);

  void Changed();
  void Assign(const TPersistent* Source) override;

  // Writes the element into a text file open for output: an optional XML
  // declaration, an empty line, a comment, the start tag with sig="Qelvantor",
  // vers="1.0" and id=DataID, the settings as child elements and the closing
  // tag.  Every line but the empty one starts with Indent blanks (1..255).
  // Positions take four significant digits, or 17 where four would change
  // the value.  Attach mode, font and drawing style are written for other
  // readers only.  Texts are XML-escaped.  Output errors raise EInOutError.
  void WriteToOpenXMLFile(TTextFile& OutFile, bool CreateHeader, std::string_view DataID, int32_t Indent) const;
  // Reads the first custtextlbl element (with an id equal to DataID, ignoring
  // case and outer blanks of both, unless DataID is empty; a DataID of blanks
  // asks for an element whose id is empty or blank) from the file's position on,
  // and stops right behind its closing tag.  True when the whole element was
  // read: then position, caption, colours (low 24 bits), shadow offsets, layer
  // (1..16 only), transparency, visibility and alignments are set and OnChange
  // fires once.  Attach mode, font and drawing style keep their values.  False
  // when no such element is found, the file ends inside it or a tag of it is
  // damaged (not closed on its line); the label is then unchanged.  Raises
  // EInOutError only for input errors of the file itself.
  bool ReadFromOpenXMLFile(TTextFile& InFile, std::string_view DataID);

  TNotifyEvent OnChange;

 protected:
  void AssignTo(TPersistent* Dest) const override;

 private:
  double FPosX = 100;
  double FPosY = 10;
  int32_t FLayer = 1;
  int32_t FXShadow = 0;
  int32_t FYShadow = 0;
  TColor FColorShadow = 0x808080;
  TAlignment FAlignment = taCenter;
  TVerticalAlignment FVertAlign = vaBottom;
  TTxtLblAttachMode FAttachDat = tlamNone;
  TColor FColorBkg = 0xC0C0C0;
  TColor FColorBrd = 0;
  bool FTransPar = false;
  std::unique_ptr<TFont> FFont;
  std::string FCaption;
  TTxtLblMode FMode = tlsimple;
  bool FVisible = true;
};

// ---- rubber figures ------------------------------------------------------------------------
// What a chart or a map draws on its canvas while the mouse marks something:
// figures in XOR mode with a white pen of width 1 and a clear brush, erased
// by drawing them again.  The canvas's pen and brush are as before
// afterwards, whatever they were.
// XorRect: the canvas's Rectangle(X1, Y1, X2, Y2), the corners in any order,
// the larger right and bottom exclusive (no extent: nothing), dotted or solid.
// XorFrame: the rectangle with its edges through both corners.
// XorLine: the line from A to B, B's pixel left out as LineTo does.

class TCanvas;
class TCustomControl;

void XorRect(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool Dotted = false);
void XorFrame(TCanvas& Canvas, TPoint A, TPoint B);
void XorLine(TCanvas& Canvas, TPoint A, TPoint B);

// The figures of TRubberFigure: XorFrame, XorRect solid or dotted, XorLine.
enum TRubberShape : uint8_t { rsFrame, rsRect, rsDottedRect, rsLine };

// One rubber figure on a control's canvas that knows whether it is there
// now: while no paint of the control ran since it was drawn and every pixel
// it changed still holds what it set.  Anything else (a paint, a control's
// own refresh of its picture, a drawing over part of the figure) took it
// away: Show then draws the new figure without erasing the old, and Hide
// leaves the picture as it is.  Hide puts back exactly the pixels the
// figure changed.
// Threads: the user-interface thread.
class TRubberFigure {
 public:
  explicit TRubberFigure(TCustomControl& Control) : FControl(Control) {}
  TRubberFigure(const TRubberFigure&) = delete;
  TRubberFigure& operator=(const TRubberFigure&) = delete;

  // The figure is on the control as drawn.
  bool Shown() const;
  // Draws Shape from A to B (as XorFrame, XorRect or XorLine do) in place of
  // the figure shown.
  void Show(TRubberShape Shape, TPoint A, TPoint B);
  // Erases the figure when it is shown.
  void Hide();
  // Leaves the figure in the picture (until the next paint) and forgets it.
  void Release() { FPixels.clear(); }
  // Show drew a figure and no Hide or Release followed (a paint may have
  // taken it away since).
  bool Drawn() const { return !FPixels.empty(); }
  // For a paint of the control that drew nothing: the figure counts as shown
  // again where every pixel it changed still holds what it set.
  void Keep();

 private:
  struct TPixel {
    int32_t X, Y;
    uint32_t Before, After;
  };
  TCustomControl& FControl;
  std::vector<TPixel> FPixels;  // what the figure changed
  int64_t FPaints = 0;          // the control's paint count when it was drawn
};

// ---- the modal mouse box -------------------------------------------------------------------
// The rectangle that MouseBox of a chart or a map lets the user mark on the
// control.  Run waits, running the application's messages, while the
// control's mouse handlers hand every press, move and release on: a press of
// any button but the right one sets the first corner, moves draw the
// rectangle from it to the pointer (the owner clamps them) on the control's
// canvas as XorFrame does, and a release of any button but the right one sets
// the second corner.  A right press or release, Abort, the end of all input,
// the control's form closing (the control no longer showing), the control's
// deletion and the application's end cancel the box (see
// Application().WaitUntil).  The drawn rectangle is erased whenever the box
// ends, and a press and release without a move between them draw nothing.  A
// new picture of the control while the box is open takes the rectangle away
// (TRubberFigure): the next move (or Reshape) draws it anew.
// One box at a time: Run while a Run of the same box waits answers false at
// once and leaves the open box as it is.
// Threads: the user-interface thread.

enum TMouseButton : uint8_t;  // qel/platform/Controls.h

class TModalMouseBox {
 public:
  explicit TModalMouseBox(TCustomControl& Control) : FControl(Control), FFigure(Control) {}
  TModalMouseBox(const TModalMouseBox&) = delete;
  TModalMouseBox& operator=(const TModalMouseBox&) = delete;

  TMouseBoxState State() const { return FState; }
  // True with the corners as marked (control pixels, not ordered) when the
  // box was finished; false, the corners untouched, when it was cancelled or
  // another Run waits.
  bool Run(TPoint& First, TPoint& Second);
  // Cancels the box: state msNormal, the drawn rectangle erased; a waiting
  // Run returns false.
  void Abort();
  void MouseDown(TMouseButton Button, int32_t X, int32_t Y);
  void MouseMove(int32_t X, int32_t Y);
  void MouseUp(TMouseButton Button, int32_t X, int32_t Y);
  // While the rectangle is drawn: new corners for it (the owner's picture or
  // its mapping changed), drawn at once where a move had drawn it.
  void Reshape(TPoint First, TPoint Corner);
  // A paint of the control that drew nothing (TRubberFigure::Keep).
  void Keep() { FFigure.Keep(); }
  // The state and corners of another box (for a copy of its control); the
  // rectangle drawn on this control is erased first.
  void Assign(const TModalMouseBox& Source);

 private:
  TCustomControl& FControl;
  TRubberFigure FFigure;
  TMouseBoxState FState = msNormal;
  TPoint FFirst{}, FSecond{};
  bool FRunning = false;   // a Run waits
};

// ---- start-up --------------------------------------------------------------------------
namespace core {
// Runs the foundation's start-up work once per process (ProcStat := 0 and the
// seeding of the run-time generator).  Loading the library calls it; the
// numerics call it again before their own start-up so the order holds in any
// build.
void Initialize();
}  // namespace core

}  // namespace qel
