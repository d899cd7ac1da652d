// Scalar mathematics of the numerical core: functions of single numbers and
// points, sorting and selection of plain arrays with the library's comb-sort
// convention, random sources, number formatting and conversion, axis tick
// spacing, and the number and date scanners (the foundation's decimal,
// hexadecimal and floating-point scanners are offered here under the same
// names).
//
// Failures: as stated per routine; storage that cannot be had (the sorts'
// and selections' work, prime factors, tables, formatting and scanning)
// raises EQELMath1Error "<routine>: not enough memory".
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: the scalar routines keep no state; the random sources (GRandom,
// LongRand, the run-time generator) and the sorts' progress reports
// (MathFeedBackProc) are process-wide and unlocked: one thread at a time.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/SysUtils.h"

namespace qel {

// ---- scalar functions ------------------------------------------------------------

// Angle of (dx, dy) from the positive x axis in [0, 2*pi]; dx = 0 gives pi/2 for
// dy > 0 and 3*pi/2 otherwise (also for dy = 0).
double AngleToXAxis(double dx, double dy);
// b * Frac(a / b): the remainder with the sign of a.
double modr(double a, double b);
// Lower edge of the bin of the given width (bins start at reference) that holds x;
// offset receives x minus that edge.
double HistoBinRef(double x, double reference, double width, double& offset);
// The value with its bytes in reverse order.
double ConvertEndian(double x);
float ConvertEndian(float x);
uint16_t ConvertEndian(uint16_t x);
int32_t ConvertEndian(int32_t x);
// range * tanh(slope / range * (x - centre)), saturating to +-range.
double Squash(double x, double centre, double slope, double range);
// Sum of coefficient[i] * x^i for i = 0..order; EQELMath1Error
// "Polynomial: invalid order of polynomial" when order is negative or beyond the
// last coefficient.
double Polynomial(std::span<const double> coefficients, int32_t order, double x);
// The same polynomial of x - c.
double CenteredPolynomial(std::span<const double> coefficients, int32_t order, double c, double x);
// Distance in pixels of P from the rectangle R (0 on or inside it).
int32_t DistFromRect(TPoint P, const TRect& R);
// Distance of P from the axis-parallel ellipse with centre (cx, cy) and semi-axes
// a (along x) and b (along y); Q receives the nearest point of the ellipse.
double DistFromEllipse(TPointDouble P, double cx, double cy, double a, double b, TPointDouble& Q);
// +1 when P1, P2, P3 turn counter-clockwise, -1 clockwise, 0 when collinear.
int32_t CcwTriangle(TPointDouble P1, TPointDouble P2, TPointDouble P3);
// True when segment A1-A2 meets segment B1-B2; collinear segments always count.
bool SegmentsIntersect(TPointDouble A1, TPointDouble A2, TPointDouble B1, TPointDouble B2);
double DistanceToSegment(TPointDouble P, TPointDouble A, TPointDouble B);
// Product of the integers from min(m, n) to max(m, n); 0 when the smaller is 0,
// -2 when it is negative, -1 when the product exceeds the Int64 range.
int64_t ProductConsecInts(int32_t m, int32_t n);
// True for 0 and the powers of two.
bool CheckPowerOfTwo(uint32_t n);
// b with its 8 bits in reverse order.
uint8_t BitReversal(uint8_t b);
// The i-th prime (1 -> 2, ..., 4792 -> 46337), 0 for i outside 1..4792.
int32_t ListOfPrimes(int32_t i);
// True unless a d from 2 to Trunc(sqrt|n|) divides n (so 0, 1 and -1 count as prime).
bool IsPrime(int32_t n);
// Prime factors of n in ascending order, each as often as it divides n; empty
// for n <= 1.
TIntArray FindPrimeFactors(int32_t n);
// Reduces numerator / denominator by their common factors; a zero in either
// leaves both alone.
void CancelFraction(int32_t& numerator, int32_t& denominator);
// Linear interpolation in a table of pivots: Table[0] the abscissae (ascending
// or descending), Table[1] the ordinates.  Outside the abscissae the result is 0,
// or with Extrapolate the line through the two pivots at that end.
// EQELMath1Error for fewer than 2 rows or a table without exactly 2 columns.
double InterpolXYTable(double x, const TDouble2DArray& Table, bool Extrapolate);
// Linear interpolation in values standing at equal steps from x1 (first value)
// to x2 (last value); outside, extrapolation along the two values at that end.
// EQELMath1Error for fewer than 2 values or x1 = x2.
double InterpolTable(double x, double x1, double x2, const TDoubleArray& Table);
double InterpolTable(double x, double x1, double x2, const TIntArray& Table);
// Bilinear interpolation in the cell with corner values z1 (0,0), z2 (0,1),
// z3 (1,0), z4 (1,1) at (u, v).
double InterpolZofXYRect(double z1, double z2, double z3, double z4, double u, double v);
// 1 shl n for n in 0..7 (DecodeBit) or 0..31 (DecodeLong), else 0.
uint8_t DecodeBit(int32_t n);
int32_t DecodeLong(int32_t n);
// Index of the lowest set bit of n; 31 for n = 0.
int32_t EncodeLong(int32_t n);
int32_t CountBits(uint8_t b);
// x reduced to [-pi, pi] and to [-180, 180].
double CanonicalAngleRadians(double x);
double CanonicalAngleDegrees(double x);
// Decimal and binary logarithms; exact at exact powers of ten and of two.
// EMathError "logarithm: invalid argument" for x <= 0.
double lg(double x);
double ld(double x);
namespace math1 {
// Hyperbolic sine and cosine from one exponential (named as the standard
// library's, hence the unit's namespace).
double sinh(double x);
double cosh(double x);
}  // namespace math1
double tgh(double x);
// sin/cos and cos/sin; EMathError "tangens overflow" / "cotangens overflow" when
// the divisor is zero.
double tg(double x);
double cot(double x);
// 1 for x >= 0, -1 otherwise.
int32_t Signum(double x);
// True when x lies in the closed interval of the two bounds (either order),
// widened at both ends by Tolerance in the second form.
bool WithinBounds(double x, double Bound1, double Bound2);
bool WithinBounds(double x, double Bound1, double Bound2, double Tolerance);
// x clamped into the closed interval of the two bounds (either order); for
// Double, Single and Integer values.
template <typename T>
  requires std::same_as<T, double> || std::same_as<T, float> || std::same_as<T, int32_t>
inline T ConfineValue(T x, std::type_identity_t<T> Bound1, std::type_identity_t<T> Bound2) {
  const T lo = Bound1 < Bound2 ? Bound1 : Bound2;
  const T hi = Bound1 < Bound2 ? Bound2 : Bound1;
  return x < lo ? lo : (x > hi ? hi : x);
}
bool WithinRect(TPointDouble P, const TRectDouble& R);
// Clamps P into R; true when P changed.
bool ConfinePointToRect(TPointDouble& P, const TRectDouble& R);
// Smallest integer not below x and largest integer not above x.
int32_t IntPos(double x);
int32_t IntNeg(double x);
double EuclideanDistance(TPointDouble P1, TPointDouble P2);
double EuclideanDistance(double x1, double y1, double x2, double y2);
// n! in extended precision; EQELMath1Error "Factorial: negative argument" for
// n < 0 and "Factorial: argument too big" for n > 1000.
Extended Factorial(int32_t n);

// Exchange two values.  The untyped form exchanges Size bytes of two blocks.
void ExChange(void* a, void* b, uint16_t Size);
void ExChange(int32_t& a, int32_t& b);
void ExChange(uint32_t& a, uint32_t& b);
void ExChange(int64_t& a, int64_t& b);
void ExChange(uint8_t& a, uint8_t& b);
void ExChange(int8_t& a, int8_t& b);
void ExChange(uint16_t& a, uint16_t& b);
void ExChange(float& a, float& b);
void ExChange(double& a, double& b);
void ExChange(Extended& a, Extended& b);
void ExChange(std::string& a, std::string& b);
void ExChange(bool& a, bool& b);
void ExChange(char& a, char& b);

// ---- summation, selection, sorting -------------------------------------------

// Compensated (Kahan) summation.  A sum its owner cannot take (no memory)
// raises EQELMath1Error "TKahanSum: not enough memory".
class TKahanSum : public TComponent {
 public:
  explicit TKahanSum(TComponent* AOwner);
  void Reset();
  void Add(double ANumber);

  double Sum = 0;

 private:
  double cps = 0;
};

// The value of rank k (0-based) of Data[lo..hi], reordering that range in place.
// 0 when hi < lo; k outside lo..hi is taken as the nearer end, and the range is
// cut to the array.
double QuickSelect(std::span<double> Data, int32_t k, int32_t lo, int32_t hi);

// Puts Value into the sorted fixed-length array (the last element drops out);
// returns the index used, or -1 when Value does not belong into the array (or
// is a duplicate that is not allowed).  The untyped form takes the element
// count and a TVarKind (rnum/dnum Double, snum Single, inum/lnum Integer; Bool
// and strg are left alone) and returns a 1-based position, or 0.
int32_t SortIntoArray(std::span<double> Data, double Value, bool Ascending, bool AllowDuplicates);
int32_t SortIntoArray(std::span<float> Data, float Value, bool Ascending, bool AllowDuplicates);
int32_t SortIntoArray(std::span<int32_t> Data, int32_t Value, bool Ascending, bool AllowDuplicates);
int32_t SortIntoArray(void* Data, int32_t Count, TVarKind Kind, const void* Value, bool Ascending,
                      bool AllowDuplicates);
// Inserts Value at Index, shifting the later elements towards the end (the last
// drops out); an index outside the array changes nothing.  The untyped form
// counts Index from 1.
void InsertIntoArray(std::span<double> Data, double Value, int32_t Index);
void InsertIntoArray(std::span<float> Data, float Value, int32_t Index);
void InsertIntoArray(std::span<int32_t> Data, int32_t Value, int32_t Index);
void InsertIntoArray(void* Data, int32_t Count, TVarKind Kind, const void* Value, int32_t Index);

// Ascending: exchanges a and b unless b > a; descending: unless b <= a.  True
// when exchanged (always with a NaN operand).
bool SortSwap(double& a, double& b, bool Ascending);

namespace math1 {

// The library's comb sort (qel/core/Qel_qelbase.h), offered under this unit's name.
using qel::CombSort;
using qel::CombSortNextGap;

// Sorts a plain array in place by the comb sort, the gap starting from the
// number of elements.  After every pass ProcStat grows by 1 and MathFeedBackProc
// (when assigned) receives it.  NaN elements are never exchanged.  Arrays of
// fewer than two elements are left alone.  The untyped form takes an element
// count and a TVarKind (rnum/dnum Double, snum Single, inum/lnum Integer; Bool
// and strg are left alone).
void SortArray(std::span<double> Data, bool Ascending);
void SortArray(std::span<float> Data, bool Ascending);
void SortArray(std::span<int32_t> Data, bool Ascending);
void SortArray(void* Data, int32_t Count, TVarKind Kind, bool Ascending);

}  // namespace math1

// ---- random sources -------------------------------------------------------------
// BRandom, CRandom and GRandom draw from the run-time generator (Random);
// LongRand has a generator of its own.  All share process-wide state.

// True with probability p (p >= 1: true without a draw).
bool BRandom(double p);
// Cauchy-distributed value.
double CRandom(double Location, double Scale);
// Standard normal value (polar method; one pair per two calls).
double GRandom();
// A sum of three multiplicative congruential generators in [0, 1).  Seed <> 0
// restarts the sequence from that seed; 0 continues it.
double LongRand(int32_t Seed);

// ---- formatting and conversion -------------------------------------------------

// x with a unit prefix (a f p n u m k M G T) and |Digits| significant digits;
// with Digits <= -2 the prefix takes the place of the decimal point ("4k7").
std::string EEngStr(double x, int32_t Digits);
// Sign (blank or '-'), "0.", Digits significant digits (2..15), 'E' and a
// signed exponent of two or more digits, right-aligned in Width (8..40).
std::string MakeEFormat(double x, int32_t Width, int32_t Digits);
// The fixed-field text of strff for a Double without zero padding (a negative
// Width counts as 0).
std::string strf(double x, int32_t Width, int32_t Decimals);
// Replaces an angle by a round step (1 2 3 5 10 15 20 30 60 90 180 360) in the
// largest unit in use, upward or downward.
void RoundDegrees(int32_t& Degrees, int32_t& Minutes, int32_t& Seconds, bool Upward);
// Rewrites an angle held in degrees, minutes and seconds from one format into
// another; EQELMath1Error for minutes or seconds outside 0..60.
void ConvertDegrees(double& Degrees, double& Minutes, double& Seconds, TDegreeFormat Source,
                    TDegreeFormat Target);
// Angle as text: "12.5°", "12° 30.0'", "12° 30' 15.0\"" or a plain number.
std::string DegreeToStr(double Angle, TDegreeFormat Format, int32_t Decimals);
// Reads an angle as DegreeToStr writes it, starting at the 1-based position Pos
// (leading blanks and a sign allowed).  With AllowCompass a following N, S, E
// or W is read too, S and W making the angle negative.  Format receives the
// TDegreeFormat found, or -1 when no angle could be read (then the result is 0
// and Pos is unchanged); Pos is left behind what was read.
double ScanDegrees(std::string_view S, int32_t& Pos, bool AllowCompass, int32_t& Format);
// Roman numeral of 1..29999 (M repeated above 3999); "" otherwise.
std::string Roman(int32_t Value);
// The platform's integer conversion of S, or Default when it fails or S is empty.
int32_t StrToIntDefault(std::string_view S, int32_t Default);
// The machine representation of x, most significant byte first, as 16, 8 or 20
// upper-case hexadecimal digits.
std::string FPNumToHex(double x);
std::string FPNumToHex(float x);
std::string FPNumToHex(Extended x);
// The inverse of FPNumToHex, bit for bit; EQELError
// "HexToDouble: invalid hex string \"S\"" (and likewise) for a wrong length or a
// character that is not a hexadecimal digit.
double HexToDouble(std::string_view S);
float HexToSingle(std::string_view S);
Extended HexToExtended(std::string_view S);
// The lowest Digits octal (up to 11) or binary (up to 32) digits of Value taken
// as an unsigned 32-bit number; 0 digits count as 1.
std::string Octal(int32_t Value, uint8_t Digits);
std::string Bin(int32_t Value, uint8_t Digits);
// Reflected binary Gray code: Value xor (Value shr 1).
uint16_t GrayCode(uint16_t Value);

// ---- axis tick spacing and 1-2-5 rounding --------------------------------------

// Ticks of a linear axis from a to b (either order) with at least n intervals:
// Dist is 1, 2 or 5 times a power of ten (negative when b < a), First the first
// multiple of Dist at or beyond a towards b, Minor the number of minor intervals.
// n <= 0 asks for unit steps.  a = b gives First a, Dist 0, Minor 1.
void CalcScalePars(int32_t n, Extended a, Extended b, Extended& First, Extended& Dist, uint16_t& Minor);
// Nearest member of 1, 2, 5, 10 times a power of ten (keeping the sign), and the
// members towards plus and minus infinity.
double Round125(double x);
double RoundPos125(double x);
double RoundNeg125(double x);
// Round(x) (ties to even), raised to Lower and then lowered to Upper.
int64_t RoundLimit(double x, int64_t Lower, int64_t Upper);

// ---- scanners ---------------------------------------------------------------------

// Binary and octal digits read from the 1-based position Pos after blanks (a
// blank in the last position is not skipped); Pos is left on the first
// character that is not a digit.  No sign or prefix; the value wraps in 32 bits.
int32_t ScanBin(std::string_view S, int32_t& Pos);
int32_t ScanOctal(std::string_view S, int32_t& Pos);
// True for a non-empty text of binary, octal or hexadecimal digits only.
bool IsValidBin(std::string_view S);
bool IsValidOct(std::string_view S);
bool IsValidHex(std::string_view S);
// True for a plain decimal number without exponent, or a beginning of one ("-",
// ".", "12."), with the separator that DecPSep selects.
bool IsValidFPNum(std::string_view S, TDecPSep DecPSep);
// Reads a date and time from the start of S as Format describes it (tokens
// yyyy yy MMMM MMM MM M dddd ddd dd d HH H hh h mm m ss s t tt, quoted and other
// literal text).  Pos receives the status: 0 success, -1 a literal that is not
// in the text, -2 an unknown token, -3 a number or name that cannot be read;
// the result is 0 unless the status is 0.  Out-of-range components raise
// EConvertError.
TDateTime ScanDateTime(std::string_view S, std::string_view Format, TLanguage Language, int32_t& Pos);

namespace math1 {
// The foundation's number scanners and hexadecimal text, offered under this
// unit's name with the same rules.
using qel::Hex;
using qel::IsValidDecInt;
using qel::IsValidDouble;
using qel::ScanDecimal;
using qel::ScanFPNum;
using qel::ScanHex;
}  // namespace math1

namespace numerics {
// Runs the numerics library's start-up once per process, after the
// foundation's (the LongRand seeds are drawn from the run-time generator right
// after its seeding).  Loading the library calls it; the libraries above call
// it again so the order holds in any build.
void Initialize();
}  // namespace numerics

}  // namespace qel
