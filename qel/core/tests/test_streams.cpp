/*
 * Runs the stream helpers over in-memory streams and TMixedFStream over real files, comparing the
 * value returned and often the position left behind. The position matters because lines, raw
 * numbers and scanned numbers follow one another in a stream without markers, so a reader must
 * stop exactly where the next one begins. AllLines and Bytes turn a stream into something that can
 * be compared whole. The file tests use a fixture with a temporary directory: a file is written,
 * closed by the end of a scope and then opened again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "qel/platform/tests/TempDir.h"
#include "qel/core/Qel_streams.h"

using namespace qel;

namespace {

// Takes the length from Size, so zero bytes are kept and the current position plays no part.
std::string Bytes(const TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

struct Line {
  std::string text;
  bool eos;
  bool operator==(const Line&) const = default;
};

// Collects lines up to and including the call that reports eos. Data that ends in a line end
// therefore gives one more, empty line with eos set. The limit of 100 calls stops a reader that
// never reports the end.
std::vector<Line> AllLines(std::string_view data, int32_t mode) {
  TStringStream s(data);
  std::vector<Line> out;
  for (int guard = 0; guard < 100; ++guard) {
    bool eos;
    std::string l = ReadLnStream(s, eos, mode);
    out.push_back({l, eos});
    if (eos) break;
  }
  return out;
}

class MixedFile : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return Tmp.Path(name); }
  void Make(const char* name, std::string_view data) const { Tmp.Make(name, data); }
  TTempDir Tmp;
};

}  // namespace

TEST(StreamLines, WritersStoreBytesAsTheyAre) {
  TMemoryStream s;
  WriteLnStream(s, "");
  WriteLnStream(s, "J\xC3\xA4nner");
  // The length 3 is given because a plain literal would stop at the zero byte. The total of 14 is
  // 2 + 7 + 2 + 3, the umlaut counting as two bytes.
  WriteStringStream(s, std::string("a\0b", 3));
  EXPECT_EQ(Bytes(s), std::string("\r\nJ\xC3\xA4nner\r\na\0b", 14));
}

TEST(StreamLines, ReadLnStreamModes) {
  using V = std::vector<Line>;
  // Mode 4: a lone CR stays in the line.
  EXPECT_EQ(AllLines("a\rb\r\n", 4), (V{{"a\rb", false}, {"", true}}));
  EXPECT_EQ(AllLines("x\n", 0), (V{{"x", false}, {"", true}}));
  // Mode 2 on CR LF: the LF after each CR ends an empty line.
  EXPECT_EQ(AllLines("a\r\nb\r\n", 2), (V{{"a", false}, {"", false}, {"b", false}, {"", false}, {"", true}}));
  // Mode 1 leaves the LF after each CR at the start of the next line.
  EXPECT_EQ(AllLines("a\r\nb\r\n", 1), (V{{"a", false}, {"\nb", false}, {"\n", true}}));
  // In mode 3 the pair LF CR, in this order, ends a line.
  EXPECT_EQ(AllLines("a\n\rb\n\r", 3), (V{{"a", false}, {"b", false}, {"", true}}));
  // Mode 0 on CR LF drops both; a line cut off by the end keeps its bytes.
  EXPECT_EQ(AllLines("a\r\nb\r", 0), (V{{"a", false}, {"b\r", true}}));
  // Other modes read everything.
  EXPECT_EQ(AllLines("a\nb\r\n", 7), (V{{"a\nb\r\n", true}}));
  EXPECT_EQ(AllLines("", 0), (V{{"", true}}));
}

TEST(StreamLines, ReadLnStreamLeavesPositionAfterTheLineEnd) {
  std::string big(100000, 'x');
  TStringStream s("first\r\n" + big + "\r\nrest");
  bool eos;
  EXPECT_EQ(ReadLnStream(s, eos, 4), "first");
  // Five letters plus CR LF. Whatever the reader fetched ahead must not show in the position, or
  // the next read would start too late.
  EXPECT_EQ(s.Position(), 7);
  EXPECT_EQ(ReadLnStream(s, eos, 4), big);
  EXPECT_EQ(s.Position(), 7 + 100002);
  EXPECT_EQ(s.ReadString(10), "rest");
}

TEST(StreamNumbers, RawValuesAreLittleEndianAndExact) {
  TMemoryStream s;
  WriteLongintToStream(s, -2);
  WriteSingleToStream(s, 1.5f);
  WriteDoubleToStream(s, -0.1);
  const Extended third = 1.0L / 3.0L;
  WriteExtendedToStream(s, third);
  // 1/3 in 80 bits: significand AAAA...AAAB, exponent 0x3FFD.
  const std::string expect = std::string("\xFE\xFF\xFF\xFF", 4) + std::string("\x00\x00\xC0\x3F", 4) +
                             std::string("\x9A\x99\x99\x99\x99\x99\xB9\xBF", 8) +
                             std::string("\xAB\xAA\xAA\xAA\xAA\xAA\xAA\xAA\xFD\x3F", 10);
  EXPECT_EQ(Bytes(s), expect);

  s.SetPosition(0);
  bool err = true;
  EXPECT_EQ(ReadLongintFromStream(s, err), -2);
  EXPECT_FALSE(err);
  EXPECT_EQ(ReadSingleFromStream(s, err), 1.5f);
  EXPECT_EQ(ReadDoubleFromStream(s, err), -0.1);
  const Extended back = ReadExtendedFromStream(s, err);
  EXPECT_FALSE(err);
  // An 80-bit value has 10 bytes of content; the rest of the object is padding and may differ.
  EXPECT_EQ(std::memcmp(&back, &third, 10), 0);

  // Special values survive byte for byte.
  TMemoryStream t;
  // The bytes are compared because == would accept 0.0 for -0.0.
  const Extended specials[] = {std::numeric_limits<Extended>::infinity(), -0.0L,
                               std::numeric_limits<Extended>::denorm_min(), std::numeric_limits<Extended>::max()};
  for (Extended x : specials) WriteExtendedToStream(t, x);
  t.SetPosition(0);
  for (Extended x : specials) {
    const Extended y = ReadExtendedFromStream(t, err);
    EXPECT_EQ(std::memcmp(&x, &y, 10), 0);
  }
  EXPECT_TRUE(std::isnan(static_cast<double>([] {
    TMemoryStream n;
    WriteExtendedToStream(n, std::numeric_limits<Extended>::quiet_NaN());
    n.SetPosition(0);
    bool e;
    return ReadExtendedFromStream(n, e);
  }())));
}

TEST(StreamNumbers, ShortReadsReportErrorAndZero) {
  // Three bytes are too few for 8, 4 and 10. The position is set before each further read, so the
  // outcome does not depend on what the failed read consumed.
  TStringStream s(std::string("\x01\x02\x03", 3));
  bool err = false;
  EXPECT_EQ(ReadDoubleFromStream(s, err), 0.0);
  EXPECT_TRUE(err);
  s.SetPosition(0);
  EXPECT_EQ(ReadLongintFromStream(s, err), 0);
  EXPECT_TRUE(err);
  s.SetPosition(0);
  EXPECT_EQ(ReadExtendedFromStream(s, err), 0.0L);
  EXPECT_TRUE(err);
  s.SetPosition(1);
  EXPECT_EQ(ReadSingleFromStream(s, err), 0.0f);
  EXPECT_TRUE(err);
}

TEST(StreamSearch, FindAndReadUntil) {
  TStringStream s("abc;def;");
  EXPECT_TRUE(FindInStream(s, ';'));
  EXPECT_EQ(s.Position(), 4);
  EXPECT_TRUE(FindInStream(s, ';'));
  EXPECT_EQ(s.Position(), 8);
  EXPECT_FALSE(FindInStream(s, ';'));

  // The delimiter straddles the 4096-byte read blocks and differs in case.
  std::string text(4094, 'x');
  // The delimiter takes bytes 4094 to 4098, so "<E" ends the first block and "nd>" starts the
  // second. The result includes the delimiter as written in the stream.
  text += "<End>tail";
  TStringStream u(text);
  int32_t status = 7;
  EXPECT_EQ(ReadStreamUntil(u, "<eND>", status), text.substr(0, 4099));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(u.Position(), 4099);
  // Without a match the rest of the stream is returned, the status is -1 and the position is the
  // end.
  EXPECT_EQ(ReadStreamUntil(u, "<end>", status), "tail");
  EXPECT_EQ(status, -1);
  EXPECT_EQ(u.Position(), u.Size());
  u.SetPosition(0);
  // An empty delimiter never matches, so it reads everything.
  EXPECT_EQ(ReadStreamUntil(u, "", status), text);
  EXPECT_EQ(status, -1);
}

TEST(StreamSearch, WholeStreamsAndLineCount) {
  // The bytes are read as UTF-16 with the low byte first: 41 00 is 'A' and 3A 26 is U+263A. Eleven
  // bytes make five units and one byte over.
  TStringStream s(std::string("\x41\x00\x3A\x26\x3D\xD8\x00\xDE\x00\xD8!", 11));
  s.SetPosition(0);
  // 'A', U+263A, U+1F600 from a surrogate pair, a lone surrogate; the odd byte goes.
  EXPECT_EQ(StreamAsString(s), "A\xE2\x98\xBA\xF0\x9F\x98\x80\xEF\xBF\xBD");
  TStringStream five("abcde");
  EXPECT_EQ(StreamAsString(five), "\xE6\x89\xA1\xE6\x91\xA3");  // U+6261, U+6463: two characters
  std::string big(70000, 'q');
  TStringStream b(big);
  b.SetPosition(5);
  EXPECT_EQ(StreamAsByteString(b), big.substr(5));

  TStringStream lines("a\r\nb\r\nc\r\n");
  lines.SetPosition(1);
  EXPECT_EQ(CountLinesInStream(lines), 3);
  EXPECT_EQ(lines.Position(), lines.Size());
}

TEST(StreamScanners, Decimal) {
  TStringStream s("  -12;\r\n +7x\t5 2147483648");
  EXPECT_EQ(ScanStreamDecimal(s), -12);
  EXPECT_EQ(s.Position(), 6);  // after the ';'
  EXPECT_EQ(ScanStreamDecimal(s), 7);
  EXPECT_EQ(s.Position(), 12);  // after the 'x'
  EXPECT_EQ(ScanStreamDecimal(s), 0);  // a tab is not skipped
  EXPECT_EQ(ScanStreamDecimal(s), 5);
  // 2147483648 is 2^31, one more than an int32_t holds, and comes out as the lowest value.
  EXPECT_EQ(ScanStreamDecimal(s), INT32_MIN);  // wraps
  EXPECT_EQ(ScanStreamDecimal(s), 0);          // end of the stream
  TStringStream sign("-");
  EXPECT_EQ(ScanStreamDecimal(sign), 0);
}

TEST(StreamScanners, FloatingPoint) {
  struct Case {
    const char* text;
    bool allowExp;
    int32_t mode;
    double value;
    int64_t posAfter;
  };
  // The character that ends a number is consumed too, so posAfter is one past it unless the stream
  // ended first. "1,5" in mode 1 stops at the comma with value 1 and position 2; mode 3 takes the
  // comma as the decimal sign, and mode 0 takes not even the point. Values too large for the range
  // are held at 1.7e308 and tiny ones become 0.
  const Case cases[] = {
      {"2,5E2 x", true, 3, 250, 6},       // the blank is consumed
      {"1E;", true, 1, 0, 3},             // Fail, where the string scanner ends in Done
      {"\t\r\n 3.25\n", true, 1, 3.25, 9},
      {"-2,5e3x", true, 3, -2500, 7},
      {"1,5", true, 1, 1, 2},
      {"1.5.2", true, 1, 0, 4},
      {"1e5", false, 1, 1, 2},
      {"1e5", true, 1, 100000, 3},
      {"7.", true, 1, 7, 2},
      {".5", true, 1, 0.5, 2},
      {"+.5;", true, 1, 0.5, 4},
      {"-", true, 1, 0, 1},
      {"- 5", true, 1, 0, 2},
      {"abc", true, 1, 0, 1},
      {"1.5", true, 0, 1, 2},
      {"1e+x", true, 1, 0, 4},
      {"1e400", true, 1, 1.7e308, 5},
      {"-1e400", true, 1, -1.7e308, 6},
      {"1e-5000", true, 1, 0, 7},
      {"1e4201", true, 1, 1.7e308, 6},
      {"2e-4201 ", true, 1, 0, 8},
      {"12e+3+", true, 1, 12000, 6},
      {"0.1", true, 1, 0.1, 3},
      {"", true, 1, 0, 0},
  };
  for (const Case& c : cases) {
    TStringStream s(c.text);
    EXPECT_EQ(ScanStreamFPNum(s, c.allowExp, c.mode), c.value) << c.text;
    EXPECT_EQ(s.Position(), c.posAfter) << c.text;
  }
}

TEST_F(MixedFile, MixedStreamWritesAndReadsBack) {
  {
    TMixedFStream m(Path("mixed.bin"), fmCreate);
    m.WriteLn("header\tline");
    m.WriteInteger(-5);
    m.WriteDouble(2.5);
    m.WriteByte(200);
    m.Write("3.5e2 17;");
  }
  TMixedFStream m(Path("mixed.bin"), fmOpenRead);
  EXPECT_EQ(m.ReadLn(4), "header\tline");
  bool err = true;
  EXPECT_EQ(m.ReadInteger(err), -5);
  EXPECT_FALSE(err);
  EXPECT_EQ(m.ReadDouble(err), 2.5);
  EXPECT_EQ(m.ReadByte(err), 200);
  // Scanning consumes the blank after 3.5e2 and the next call the ';' after 17, which is why the
  // stream is then at its end.
  EXPECT_EQ(m.ReadFPNum(true, 1), 350.0);
  EXPECT_EQ(m.ReadDecimal(), 17);
  EXPECT_TRUE(m.Eos());
  EXPECT_EQ(m.ReadByte(err), 0);
  EXPECT_TRUE(err);
}

TEST_F(MixedFile, MixedStreamReadLn) {
  Make("a.txt", "a\tb\r\nc");
  {
    TMixedFStream m(Path("a.txt"), fmOpenRead);
    EXPECT_EQ(m.ReadLn(4), "a\tb");
    EXPECT_EQ(m.ReadLn(4), "c");
    EXPECT_TRUE(m.Eos());
  }
  Make("b.txt", "x\ry\n");
  {
    TMixedFStream m(Path("b.txt"), fmOpenRead);
    // Mode 0 drops the lone CR inside the line, and the last LF leaves no further empty line to
    // read.
    EXPECT_EQ(m.ReadLn(0), "xy");
    EXPECT_TRUE(m.Eos());
  }
  Make("c.txt", "p\r\nq\r\n");
  {
    // Mode 1: the LF after each CR is dropped at the start of the next line.
    TMixedFStream m(Path("c.txt"), fmOpenRead);
    EXPECT_EQ(m.ReadLn(1), "p");
    EXPECT_EQ(m.ReadLn(1), "q");
    // After "q" only an LF is left. It is dropped, which gives one empty line before Eos holds.
    EXPECT_EQ(m.ReadLn(1), "");
    EXPECT_TRUE(m.Eos());
  }
  Make("d.bin", "12345");
  {
    TMixedFStream m(Path("d.bin"), fmOpenRead);
    m.SetPosition(2);
    bool err = false;
    // From position 2 only three bytes are left for eight. The failed read uses them up, so Eos
    // holds afterwards.
    EXPECT_EQ(m.ReadDouble(err), 0.0);
    EXPECT_TRUE(err);
    EXPECT_TRUE(m.Eos());
  }
  Make("e.bin", "");
  TMixedFStream e(Path("e.bin"), fmOpenRead);
  EXPECT_TRUE(e.Eos());
  EXPECT_THROW(TMixedFStream(Path("missing"), fmOpenRead), EFOpenError);
}
