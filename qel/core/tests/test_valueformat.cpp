/*
 * Pins down the exact text that the formatting helpers produce for numbers, truth values,
 * variants, times and aligned fields. Each check calls a helper with literal arguments and
 * compares the whole string, so padding, sign blanks and line breaks count as part of the result.
 * The cases cluster around the points where a helper changes form, such as fixed to exponent
 * notation, full to shortened output, or accepted to clamped input. The tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qel/core/Qel_stringl.h"

using namespace qel;

TEST(ValueFormat, FormatDataWindows) {
  EXPECT_EQ(FormatData(123.456, 10, 2), "    123.46");
  // Below 0.01 two decimals would lose the value, so exponent form takes over. It carries width
  // minus one decimals and comes out six characters wider than requested: width 10 gives 16
  // characters here, and width 4 gives 10 further down.
  EXPECT_EQ(FormatData(0.0004567, 10, 2), " 4.567000000E-04");
  EXPECT_EQ(FormatData(0, 5, 3), "0.000");
  EXPECT_EQ(FormatData(999999999.5, 12, 0), " 9.99999999500E+08");
  EXPECT_EQ(FormatData(999999999, 12, 0), "   999999999");
  EXPECT_EQ(FormatData(0.01, 8, 2), "    0.01");            // the lower limit itself
  EXPECT_EQ(FormatData(99999.999, 12, 3), "   99999.999");  // the upper limit itself
  EXPECT_EQ(FormatData(99999.9991, 12, 3), " 9.99999991000E+04");
  EXPECT_EQ(FormatData(1.5, 4, 9), " 1.500E+00");  // decimals outside 0..8
  EXPECT_EQ(FormatData(-1.5, 4, -1), "-1.500E+00");
  // NAN is right-aligned to the length of the exponent form, 12 characters for width 6.
  EXPECT_EQ(FormatData(std::numeric_limits<double>::quiet_NaN(), 6, 2), "         NAN");
}

TEST(ValueFormat, SigDigStr) {
  EXPECT_EQ(SigDigStr(3.14159, 8, 3), "    3.14");
  // Digits before the decimal point are never dropped: three significant digits still print all
  // five of 24681. The next value would need nine digits in a field of eight and switches to
  // exponent form.
  EXPECT_EQ(SigDigStr(24680.7, 8, 3), "   24681");
  EXPECT_EQ(SigDigStr(9.8765e8, 8, 3), " 9.88E+08");
  EXPECT_EQ(SigDigStr(0.000123, 8, 3), " 1.23E-04");
  EXPECT_EQ(SigDigStr(0, 6, 3), "  0.00");
  // The last argument drops the leading padding.
  EXPECT_EQ(SigDigStr(-3.14159, 8, 3, true), "-3.14");
  EXPECT_EQ(SigDigStr(0.001, 8, 2), "  0.0010");
  // exact digit counts at powers of ten (one decimal too many otherwise)
  EXPECT_EQ(SigDigStr(1000, 8, 4), "    1000");
  EXPECT_EQ(SigDigStr(1e6, 10, 7), "   1000000");
  EXPECT_EQ(SigDigStr(1e15, 20, 16), "    1000000000000000");
  EXPECT_EQ(SigDigStr(0.1, 8, 3), "   0.100");
  // Taking the exponent straight from the stored double would give -7 and nine decimals; three
  // significant digits of 10^-6 need eight.
  EXPECT_EQ(SigDigStr(1e-6, 12, 3), "  0.00000100");  // the double lies just below 10^-6
  // The decimals are set from the value before rounding: the first digit is in the fourth place,
  // so three digits need six decimals. Rounding up then shows 0.001000, with one digit more than
  // asked.
  EXPECT_EQ(SigDigStr(0.00099999, 12, 3), "    0.001000");
  EXPECT_EQ(SigDigStr(0, 6, 0), "     0");
  EXPECT_EQ(SigDigStr(std::numeric_limits<double>::infinity(), 8, 3), "      INF");
}

TEST(ValueFormat, AutoFormatData) {
  // Fixed notation is used for magnitudes strictly between 0.1 and 1000, exponent form outside
  // that range. Zero is printed as fixed.
  EXPECT_EQ(AutoFormatData(2.5, 3), "2.50");
  EXPECT_EQ(AutoFormatData(0.5, 3), "0.50");
  EXPECT_EQ(AutoFormatData(45678, 3), "4.57E+04");
  EXPECT_EQ(AutoFormatData(0.05, 3), "5.00E-02");
  EXPECT_EQ(AutoFormatData(0, 3), "0.00");
  EXPECT_EQ(AutoFormatData(2.5, 3, true), "2,50");
  // Digit counts are clamped, so 1 acts like 2, and 99 like 16.
  EXPECT_EQ(AutoFormatData(123.456, 1), AutoFormatData(123.456, 2));
  EXPECT_EQ(AutoFormatData(12.5, 99), AutoFormatData(12.5, 16));
  EXPECT_EQ(AutoFormatData(-12.345, 4), "-12.35");
  EXPECT_EQ(AutoFormatData(1000, 4), "1.000E+03");  // log10 exactly 3
  EXPECT_EQ(AutoFormatData(999.9, 5), "999.90");
  EXPECT_EQ(AutoFormatData(0.1, 3), "1.00E-01");  // log10 = -1 is already scientific
  EXPECT_EQ(AutoFormatData(0.10001, 3), "0.10");
  EXPECT_EQ(AutoFormatData(std::nan(""), 3), "NAN");
}

TEST(ValueFormat, TruthValues) {
  // The row is the kind number and the columns are false, true. Kinds outside 0 to 7 fall back to
  // row 0, as the two checks after the loop show.
  const char* expected[][2] = {{"FALSE", "TRUE"}, {"F", "T"},   {".F.", ".T."}, {"0", "1"},
                               {"0", "-1"},       {"00", "FF"}, {"NO", "YES"},  {"BAD", "GOOD"}};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(BoolToStr(false, k), expected[k][0]);
    EXPECT_EQ(BoolToStr(true, k), expected[k][1]);
  }
  EXPECT_EQ(BoolToStr(true, 8), "TRUE");
  EXPECT_EQ(BoolToStr(false, -1), "FALSE");
  EXPECT_EQ(StrToTriState("  YES "), tsTrue);
  EXPECT_EQ(StrToTriState("+1"), tsTrue);
  EXPECT_EQ(StrToTriState("False"), tsFalse);
  EXPECT_EQ(StrToTriState("0"), tsUndefined);
  EXPECT_EQ(StrToTriState(""), tsUndefined);
  for (int kind = 0; kind <= 3; ++kind)
    for (TTriState t : {tsFalse, tsTrue, tsUndefined}) {
      const std::string s = TriStateToStr(t, kind);
      // "0" and the empty string both read back as undefined, so they are left out of the round
      // trip. "-1" stays in and must read back as false here, although BoolToStr writes it for
      // true in kind 4.
      if (s != "0" && !s.empty()) {
        EXPECT_EQ(StrToTriState(s), t) << s;
      }
    }
  EXPECT_EQ(TriStateToStr(tsUndefined, 2), "unknown");
  EXPECT_EQ(TriStateToStr(tsFalse, 1), "-1");
  EXPECT_EQ(TriStateToStr(tsUndefined, 0), "");
  EXPECT_EQ(BinString(true, "on", "off"), "on");
  EXPECT_EQ(BinString(false, "on", "off"), "off");
}

TEST(ValueFormat, ConvertVariantScalars) {
  EXPECT_EQ(ConvertVariant(Variant()), "(unknown type: 0)");
  EXPECT_EQ(ConvertVariant(Variant::Null()), "NULL");
  EXPECT_EQ(ConvertVariant(Variant(int16_t{-7})), "-7");
  // This value is above the signed 32-bit maximum of 2147483647 and would turn negative if read as
  // signed.
  EXPECT_EQ(ConvertVariant(Variant(uint32_t{4000000000u})), "4000000000");
  EXPECT_EQ(ConvertVariant(Variant(int64_t{-1234567890123})), "-1234567890123");
  EXPECT_EQ(ConvertVariant(Variant(1.5f)), " 1.500E+00");
  EXPECT_EQ(ConvertVariant(Variant(-2718.5)), "-2.719E+03");  // a tie, away from zero
  EXPECT_EQ(ConvertVariant(Variant(true)), "TRUE");
  EXPECT_EQ(ConvertVariant(Variant("abc")), "abc");
  EXPECT_EQ(ConvertVariant(Variant::AnsiStr("xy")), "xy");
  // Unsupported types report their numeric type code instead of failing. AnsiStr is converted but
  // OleStr is not, so the two string kinds are not interchangeable here.
  EXPECT_EQ(ConvertVariant(Variant::OleStr("xy")), "(unknown type: 8)");
  EXPECT_EQ(ConvertVariant(Variant::Currency(1.5)), "(unknown type: 6)");
  EXPECT_EQ(ConvertVariant(Variant::DateTime(2.0)), "(unknown type: 7)");
}

TEST(ValueFormat, ConvertVariantArrays) {
  // The blank before 2.500E+00 is the sign position of the number, not part of the separator.
  EXPECT_EQ(ConvertVariant(Variant::Array(0, {Variant(1), Variant(2.5), Variant("abc")})),
            "Array[0,2]:\r\n1, 2.500E+00,abc");
  // Both arrays are empty, but only bounds 0,-1 count as undefined; 5,4 still prints its header.
  EXPECT_EQ(ConvertVariant(Variant::Array(0, -1)), "undefined array");
  EXPECT_EQ(ConvertVariant(Variant::Array(5, 4)), "Array[5,4]:\r\n");
  std::vector<Variant> twenty;
  for (int i = 0; i < 20; ++i) twenty.emplace_back(i);
  // A flat array stops after twelve elements and marks the rest with dots.
  EXPECT_EQ(ConvertVariant(Variant::Array(1, twenty)), "Array[1,20]:\r\n0,1,2,3,4,5,6,7,8,9,10,11...");

  // two levels: one line per inner index, the outer index running along it
  const Variant m = Variant::Array(0, {Variant::Array(0, {Variant(1), Variant(2), Variant(3)}),
                                       Variant::Array(0, {Variant(4), Variant(5), Variant(6)})});
  EXPECT_EQ(ConvertVariant(m), "Array[0,1][0,2]:\r\n1,4\r\n2,5\r\n3,6\r\n");
  // a ragged array: missing elements stay empty instead of reading outside
  const Variant ragged = Variant::Array(0, {Variant::Array(0, {Variant(1), Variant(2), Variant(3)}),
                                            Variant::Array(0, {Variant(4)}), Variant(9)});
  // The second pair of bounds matches the first row. The scalar 9 has no inner elements, so its
  // column stays empty and the 9 itself is not printed.
  EXPECT_EQ(ConvertVariant(ragged), "Array[0,2][0,2]:\r\n1,4,\r\n2,,\r\n3,,\r\n");
  std::vector<Variant> rows;
  for (int i = 0; i < 11; ++i) rows.emplace_back(i);
  // Ten lines are printed at most; the eleventh is replaced by the dotted line.
  EXPECT_EQ(ConvertVariant(Variant::Array(0, {Variant::Array(0, rows)})),
            "Array[0,0][0,10]:\r\n0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n ......");

  // three levels: one block per layer
  auto cell = [](int a, int b) { return Variant::Array(0, {Variant(a), Variant(b)}); };
  const Variant cube = Variant::Array(0, {Variant::Array(0, {cell(1, 2), cell(3, 4)}),
                                          Variant::Array(0, {cell(5, 6), cell(7, 8)})});
  // The innermost index picks the layer, the middle one the line and the outer one the column.
  // Layer 0 thus takes the first number of each cell: 1 and 5, then 3 and 7.
  EXPECT_EQ(ConvertVariant(cube),
            "Array[0,1][0,1][0,1]:\r\nlayer 0:\r\n1,5\r\n3,7\r\nlayer 1:\r\n2,6\r\n4,8\r\n");
  std::vector<Variant> deep;
  for (int i = 0; i < 4; ++i) deep.emplace_back(i);
  const Variant tall = Variant::Array(0, {Variant::Array(0, {Variant::Array(0, deep)})});
  // Three layers are written out, and a fourth is only hinted at.
  EXPECT_EQ(ConvertVariant(tall),
            "Array[0,0][0,0][0,3]:\r\nlayer 0:\r\n0\r\nlayer 1:\r\n1\r\nlayer 2:\r\n2\r\n ... more layers");
}

TEST(ValueFormat, TimeString) {
  // 3723.25 seconds is 1 h 2 min 3.25 s. The index is the format number, and the unknown format 6
  // gives an empty string.
  const char* expected[] = {"01:02:03.25", "01:02:03", " 1h02", " 1h02'03\"", "01:02", " 1:02a", ""};
  for (int f = 0; f <= 6; ++f) EXPECT_EQ(TimeString(3723.25, f), expected[f]) << f;
  EXPECT_EQ(TimeString(13.5 * 3600, 5), " 1:30p");
  // Hour 0 is shown as 12 in the a/p format, and noon keeps its 12.
  EXPECT_EQ(TimeString(5 * 60, 5), "12:05a");
  EXPECT_EQ(TimeString(12 * 3600, 5), "12:00p");
  EXPECT_EQ(TimeString(25 * 3600, 5), "13:00p");  // 12 is subtracted only once
  EXPECT_EQ(TimeString(-5, 1), "00:00:00");
  EXPECT_EQ(TimeString(std::nan(""), 0), "00:00:00.00");
  EXPECT_EQ(TimeString(123 * 3600 + 59, 1), "123:00:59");
  // no wrap at 65536 hours, and absurd inputs are clamped
  EXPECT_EQ(TimeString(70000.0 * 3600 + 65, 1), "70000:01:05");
  // The clamp lies at 10^15 seconds, which is 277777777777 hours, 46 minutes and 40 seconds.
  EXPECT_EQ(TimeString(1e300, 1), "277777777777:46:40");
}

TEST(ValueFormat, FieldAlignment) {
  // An odd blank goes to the right: three spare columns split into one and two.
  EXPECT_EQ(CenterString("ab", 5), " ab  ");
  EXPECT_EQ(CenterString("abcdef", 3), "abc");
  EXPECT_EQ(LeftString("ab", 4), "ab  ");
  EXPECT_EQ(LeftString("abcdef", 3), "abc");
  EXPECT_EQ(RightString("ab", 4), "  ab");
  // Text that is too long loses its end even when right-aligned.
  EXPECT_EQ(RightString("abcdef", 3), "abc");
  EXPECT_EQ(RightString("ab", -3), "");
  // Width counts bytes. The letter would need bytes 2 and 3, so it is dropped whole and a blank
  // fills the field.
  EXPECT_EQ(LeftString("a\xC3\xA4", 2), "a ");  // a two-byte character is not cut
  EXPECT_EQ(CenterString("", 300).size(), 255u);
  // The padding is the last argument minus the 1-based separator position, or minus 0 if there is
  // none. For 12.5 that is 5 - 3 = 2 blanks, for abc 3, and for 1234.5 the difference is negative
  // and nothing is added.
  EXPECT_EQ(SortableNumericString("  12.5 ", '.', 5), "  12.5");
  EXPECT_EQ(SortableNumericString("1234.5", '.', 3), "1234.5");
  EXPECT_EQ(SortableNumericString("abc", '.', 3), "   abc");
}
