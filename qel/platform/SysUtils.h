// Process-wide format settings, text <-> number conversions, ASCII and Latin-1
// case handling, dates and times (TDateTime) and a few file-name helpers.
//
// Threads: FormatSettings is process-wide and unlocked (set it before other
// threads read it); the conversions only read it and are safe to call anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "qel/platform/Exceptions.h"
#include "qel/platform/Types.h"

namespace qel {

// ---- format settings -------------------------------------------------------
// One process-wide object; nothing here reads the C locale.  Tests set fields
// directly.  Day names are indexed 0 = Sunday .. 6 = Saturday.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '-';
  char TimeSeparator = ':';
  // Two-digit years are placed within this many years before the current year.
  int32_t TwoDigitYearCenturyWindow = 50;
  std::string ShortDateFormat = "yyyy/mm/dd";
  std::string LongDateFormat = "dddd, d mmmm yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                             "May",     "June",     "July",      "August",
                                             "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
};

extern TFormatSettings FormatSettings;

// ---- integers ----------------------------------------------------------------
std::string IntToStr(int64_t value);
// Upper-case hexadecimal, at least `digits` digits (two's complement for negatives).
std::string IntToHex(uint64_t value, int32_t digits);
// Decimal or '$'-hexadecimal text with optional blanks around it and a sign.
// StrToInt raises EConvertError "'<S>' is not a valid integer value".
bool TryStrToInt64(std::string_view s, int64_t& value);
bool TryStrToInt(std::string_view s, int32_t& value);
int32_t StrToInt(std::string_view s);
int64_t StrToInt64(std::string_view s);
int32_t StrToIntDef(std::string_view s, int32_t def);

// ---- floating point ------------------------------------------------------------
// General form with 15 significant digits: fixed notation without trailing zeros
// when the decimal exponent lies in -5..14, otherwise mantissa, 'E' and the
// exponent without plus sign or leading zeros ("1.5E20", "1E-7").
// NaN gives "NAN", infinities "INF" and "-INF".  Uses the given separator.
std::string FloatToStr(double value);
std::string FloatToStr(double value, char decimalSeparator);
// Text to float with the locale separator (or the given one); blanks around the
// number are allowed.  StrToFloat raises EConvertError
// "'<S>' is not a valid floating point value".
bool TryStrToFloat(std::string_view s, double& value);
bool TryStrToFloat(std::string_view s, double& value, char decimalSeparator);
bool TryStrToFloat(std::string_view s, Extended& value, char decimalSeparator);
double StrToFloat(std::string_view s);
double StrToFloatDef(std::string_view s, double def);

// ---- Format -------------------------------------------------------------------
// One argument of Format: an integer (of 32 or 64 bits: %x shows a negative
// one as its two's complement in that many bits), a floating-point number
// (taken as a double) or a text.  A text argument is a view: it lives as long
// as the text it was made from (a Format call's arguments live through the call).
class TFormatArg {
 public:
  enum TKind : uint8_t { fkInt, fkFloat, fkText };
  TFormatArg(int32_t V) : FKind(fkInt), FInt(V), FBits(32) {}
  TFormatArg(uint32_t V) : FKind(fkInt), FInt(V), FBits(64) {}
  TFormatArg(int64_t V) : FKind(fkInt), FInt(V), FBits(64) {}
  TFormatArg(double V) : FKind(fkFloat), FFloat(V) {}
  TFormatArg(long double V) : FKind(fkFloat), FFloat(static_cast<double>(V)) {}
  TFormatArg(const char* V) : FKind(fkText), FText(V ? V : "") {}
  TFormatArg(std::string_view V) : FKind(fkText), FText(V) {}
  TFormatArg(const std::string& V) : FKind(fkText), FText(V) {}
  TKind Kind() const { return FKind; }
  int64_t AsInt() const { return FInt; }
  int32_t Bits() const { return FBits; }
  double AsFloat() const { return FKind == fkInt ? static_cast<double>(FInt) : FFloat; }
  std::string_view AsText() const { return FText; }

 private:
  TKind FKind;
  int64_t FInt = 0;
  int32_t FBits = 64;
  double FFloat = 0;
  std::string_view FText;
};

// A text built from Fmt, whose specifiers "%" [index ":"] ["-"] [width]
// ["." precision] type take the arguments in turn (an index, 0-based, moves
// to that argument; width and precision may be "*", read from the next
// argument, an integer).  The field is at least width characters, the text
// right-aligned in blanks ("-": left-aligned).  "%%" is a percent sign.
//   d  integer; precision = the least number of digits (zeros in front of
//      them, after the sign)
//   x  integer in upper-case hexadecimal, precision as for d
//   f  fixed: "-ddd.ddd" with precision decimals (default 2, 0..18)
//   n  as f, with the thousands separator between groups of three digits
//   e  scientific: "-d.ddd" with precision significant digits (default 15,
//      1..18), then "E", the exponent's sign and at least three digits
//   g  general: precision significant digits (default 15, 1..18) in fixed
//      form when the value is 0, or at least 0.00001 with no more digits
//      before the point than the precision; otherwise as e; trailing zeros
//      and a bare point are dropped
//   s  text; precision = the most characters (bytes, never cutting a UTF-8
//      sequence)
// Floating-point specifiers take integers too.  Rounding goes half away from
// zero on the exact binary value; a value that rounds to zero shows no minus
// sign; NaN and the infinities are written "NAN", "INF" and "-INF".  The
// decimal and thousands separators are those of the settings (FormatSettings
// by default).  Failures: EConvertError "Format '<Fmt>' invalid or
// incompatible with argument" for an unknown type, a missing argument or an
// argument of another kind (a text for d, a float for d or x).
std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args);
std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args, const TFormatSettings& Settings);

// ---- case and trimming -------------------------------------------------------
std::string UpperCase(std::string_view s);  // a..z only
std::string LowerCase(std::string_view s);  // A..Z only
// Also fold the Latin-1 letters (decoding UTF-8); other text is kept as it is.
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
int32_t CompareStr(std::string_view a, std::string_view b);   // <0, 0, >0 by bytes
int32_t CompareText(std::string_view a, std::string_view b);  // ASCII case-insensitive
bool SameText(std::string_view a, std::string_view b);
int32_t AnsiCompareText(std::string_view a, std::string_view b);  // Latin-1 folding
bool AnsiSameText(std::string_view a, std::string_view b);
// Remove characters with codes up to the blank at either end.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
// 1-based position of sub in s at or after offset; 0 when not found.
int32_t Pos(std::string_view sub, std::string_view s, int32_t offset = 1);
// 1-based copy as the classic Copy does: out-of-range parts are cut, never raise.
std::string Copy(std::string_view s, int64_t index, int64_t count);
std::string StringOfChar(char c, int64_t count);

// UTF-8 helpers for the Latin-1 view of text.
// Decode one code point at byte offset i (0-based), advancing i; invalid bytes
// decode as themselves (Latin-1).
uint32_t DecodeUtf8(std::string_view s, size_t& i);
void AppendUtf8(std::string& out, uint32_t cp);
// The longest start of s of at most MaxBytes bytes that does not cut a UTF-8
// sequence.
std::string_view Utf8Head(std::string_view s, size_t MaxBytes);
// Characters as the canvas draws them: a valid UTF-8 sequence is one
// character, every other byte is one on its own (drawn as U+FFFD).
// Utf8NextChar: the offset after the character at byte i (s.size() from
// there on); Utf8PrevChar: the offset of the character that ends at or spans
// byte i - 1 (0 from 0 down).  Carets and selections step with them.
size_t Utf8NextChar(std::string_view s, size_t i);
size_t Utf8PrevChar(std::string_view s, size_t i);
// Whether i is such a character boundary (0 and s.size() are).
bool Utf8IsBoundary(std::string_view s, size_t i);

// ---- dates and times --------------------------------------------------------
// Days since 1899-12-30 plus the time of day as a fraction.  Before that day the
// integer part counts back and the fraction still adds time: -1.25 is
// 1899-12-29 06:00.
using TDateTime = double;

constexpr double HoursPerDay = 24;
constexpr double MinsPerDay = 24 * 60;
constexpr double SecsPerDay = 24 * 60 * 60;
constexpr double MSecsPerDay = SecsPerDay * 1000;
// Days from 0001-01-01 to 1899-12-30.
constexpr int32_t DateDelta = 693594;

bool IsLeapYear(int32_t year);
int32_t DaysInAMonth(int32_t year, int32_t month);  // 0 for a month outside 1..12
// Years 1..9999.  EncodeDate/EncodeTime raise EConvertError
// "Invalid argument to date encode" / "Invalid argument to time encode".
bool TryEncodeDate(int32_t year, int32_t month, int32_t day, TDateTime& date);
TDateTime EncodeDate(int32_t year, int32_t month, int32_t day);
bool TryEncodeTime(int32_t hour, int32_t min, int32_t sec, int32_t msec, TDateTime& time);
TDateTime EncodeTime(int32_t hour, int32_t min, int32_t sec, int32_t msec);
// Date plus time that keeps the convention for days before 1899-12-30.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
// Decoding rounds to the millisecond (23:59:59.9996 becomes the next day).
// Values outside years 1..9999 decode as 0 for every field.
void DecodeDate(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day);
void DecodeTime(TDateTime dt, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);
void DecodeDateTime(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour,
                    uint16_t& min, uint16_t& sec, uint16_t& msec);
// 1 = Sunday .. 7 = Saturday.
int32_t DayOfWeek(TDateTime dt);
TDateTime Now();   // local time from the clock source
TDateTime Date();  // Now without the time
TDateTime Time();  // Now without the date
int32_t CurrentYear();
TDateTime DateTimeFromUnix(int64_t secondsSinceEpoch);  // UTC seconds, no zone shift

// Format specifiers (case-insensitive): c = short date + long time, d, dd, ddd,
// dddd, ddddd (short date), dddddd (long date), m, mm, mmm, mmmm (minutes instead
// of month when they follow h/hh), yy, yyyy, h, hh, n, nn, s, ss, z, zzz, t (short
// time), tt (long time), am/pm, a/p, ampm, / (date separator), : (time
// separator), text in single or double quotes; anything else is copied.
std::string FormatDateTime(std::string_view format, TDateTime dt);
std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& fs);
std::string DateToStr(TDateTime dt);
std::string TimeToStr(TDateTime dt);
std::string DateTimeToStr(TDateTime dt);

// ---- file names and files ----------------------------------------------------
// Both '/' and '\' separate folders.
std::string ExtractFileName(std::string_view path);
std::string ExtractFilePath(std::string_view path);  // with its trailing separator
std::string ExtractFileExt(std::string_view path);   // with the dot, or ""
std::string ChangeFileExt(std::string_view path, std::string_view ext);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// Backslashes become slashes, so a path given in either form can be opened.
std::string NativePath(std::string_view path);
bool FileExists(std::string_view path);       // a regular file (links followed)
bool DirectoryExists(std::string_view path);
bool DeleteFile(std::string_view path);
bool RenameFile(std::string_view from, std::string_view to);

}  // namespace qel
