#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "qel/core/Qel_dstruct.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/Streams.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

// Reference values below were computed independently with python's zlib, binascii,
// hashlib and base64 modules.

namespace {

// The test pattern: byte i = (31 i^2 + 7 i + 3) mod 256.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * i * 31 + 7 * i + 3);
  return v;
}

std::vector<uint8_t> Of(std::string_view s) { return {s.begin(), s.end()}; }

std::string AsText(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

std::string Encode(void (*enc)(TStream&, TStream&, bool), const std::vector<uint8_t>& data, bool lineBreaks) {
  TStringStream in(AsText(data)), out;
  enc(in, out, lineBreaks);
  return out.DataString();
}

std::pair<int32_t, std::string> Decode(int32_t (*dec)(TStream&, TStream&), std::string_view text) {
  TStringStream in(text), out;
  const int32_t r = dec(in, out);
  return {r, out.DataString()};
}

uint32_t CRC32ByteByByte(const std::vector<uint8_t>& v) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : v) crc = CalcNextCRC32(b, crc);
  return ~crc;
}

}  // namespace

TEST(CRC, CheckValuesAndTables) {
  const auto digits = Of("123456789");
  EXPECT_EQ(CRC16ofBuffer(digits, 9, crcZModem), 0x31C3);
  EXPECT_EQ(CRC16ofBuffer(digits, 9, crcCCITT), 0x29B1);
  EXPECT_EQ(CRC32ofBuffer(digits, 9), 0xCBF43926u);
  EXPECT_EQ(CRC32ByteByByte(digits), 0xCBF43926u);
  EXPECT_EQ(CRC16ofBuffer(digits, 0, crcZModem), 0);
  EXPECT_EQ(CRC16ofBuffer(digits, 0, crcCCITT), 0xFFFF);
  EXPECT_EQ(CRC32ofBuffer(digits, 0), 0u);
  // Counts beyond the buffer or below zero never read outside it.
  EXPECT_EQ(CRC32ofBuffer(digits, 1000), 0xCBF43926u);
  EXPECT_EQ(CRC16ofBuffer(digits, -5, crcCCITT), 0xFFFF);
  EXPECT_EQ(CRC32ofBuffer({}, 3), 0u);
  // single table steps from a zero register give the table entries
  EXPECT_EQ(CalcNextCRC16(1, 0), 0x1021);
  EXPECT_EQ(CalcNextCRC16(2, 0), 0x2042);
  EXPECT_EQ(CalcNextCRC32(1, 0), 0x77073096u);
  EXPECT_EQ(CalcNextCRC32(2, 0), 0xEE0E612Cu);
  const auto p = Pattern(1000);
  EXPECT_EQ(CRC16ofBuffer(p, 1000, crcZModem), 0x633F);  // binascii.crc_hqx
  EXPECT_EQ(CRC16ofBuffer(p, 1000, crcCCITT), 0x669C);
}

TEST(CRC, CRC32AgainstZlibAtEveryKernelBoundary) {
  const std::pair<size_t, uint32_t> known[] = {
      {1, 0x4B0BBE37u},  {15, 0x7C7D881Eu},  {16, 0x6975D506u},   {63, 0xBBA4F952u},    {64, 0xAB65F3D0u},
      {65, 0x5617CBA0u}, {127, 0x4E771AFDu}, {1000, 0x74F01C09u}, {4099, 0x76EEF0C2u}, {100000, 0xF172CC24u},
  };
  for (auto [n, crc] : known) EXPECT_EQ(CRC32ofBuffer(Pattern(n), static_cast<int32_t>(n)), crc) << n;

  // The fast kernels against the plain table step, for every length and start
  // offset around the folding widths, and chained piece by piece.
  const auto data = Pattern(700);
  for (size_t off = 0; off < 16; ++off)
    for (size_t n = 0; off + n <= 300; ++n) {
      const std::vector<uint8_t> part(data.begin() + off, data.begin() + off + n);
      ASSERT_EQ(CRC32ofBuffer(part, static_cast<int32_t>(n)), CRC32ByteByByte(part)) << off << " " << n;
    }
  uint32_t reg = 0xFFFFFFFFu;
  for (size_t at = 0; at < data.size(); at += 97)
    reg = UpdateCRC32(reg, std::span(data).subspan(at, std::min<size_t>(97, data.size() - at)));
  EXPECT_EQ(~reg, CRC32ByteByByte(data));
}

TEST(CRC, PortableAndFastKernelsAgree) {
  const auto data = Pattern(5000);
  std::vector<std::pair<uint32_t, TSHACode>> seen;
  for (bool portable : {true, false}) {
    std::optional<TForcePortableKernels> force;
    if (portable) force.emplace();
    for (size_t n : {0, 1, 16, 63, 64, 65, 200, 4097, 5000}) {
      const std::string text(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
      seen.emplace_back(CRC32ofBuffer(data, static_cast<int32_t>(n)), SHA1FromString(text));
    }
  }
  const size_t half = seen.size() / 2;
  for (size_t i = 0; i < half; ++i) EXPECT_EQ(seen[i], seen[i + half]) << i;
  EXPECT_EQ(seen[half - 1].first, CRC32ByteByByte(data));
}

// Each CRC-32 kernel the processor offers (the 512-bit folding with
// VPCLMULQDQ, the 128-bit folding with PCLMUL, the portable slicing) against
// the table step, for lengths and offsets around every folding width.
TEST(CRC, EveryKernelAgreesWithTheTableStep) {
  const auto data = Pattern(3000);
  enum { kWide, kNarrow, kPortable };
  for (int path : {kWide, kNarrow, kPortable}) {
    SCOPED_TRACE(path);
    std::optional<TForgoCpuFeature> noWide;
    std::optional<TForcePortableKernels> portable;
    // The wide kernel runs on 512-bit registers: it needs both flags (Zen 3
    // has VPCLMULQDQ without AVX-512).
    if (path == kWide && !(CpuHasFeature(TCpuFeature::VPCLMULQDQ) && CpuHasFeature(TCpuFeature::AVX512F))) continue;
    if (path == kNarrow) noWide.emplace(TCpuFeature::VPCLMULQDQ);
    if (path == kPortable) portable.emplace();
    for (size_t off : {0, 1, 7, 16, 33})
      for (size_t n = 0; off + n <= 1200; n += n < 600 ? 1 : 37) {
        const std::vector<uint8_t> part(data.begin() + off, data.begin() + off + n);
        ASSERT_EQ(CRC32ofBuffer(part, static_cast<int32_t>(n)), CRC32ByteByByte(part)) << off << " " << n;
      }
    EXPECT_EQ(CRC32ofBuffer(Pattern(100000), 100000), 0xF172CC24u);
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t at = 0; at < data.size(); at += 301)
      reg = UpdateCRC32(reg, std::span(data).subspan(at, std::min<size_t>(301, data.size() - at)));
    EXPECT_EQ(~reg, CRC32ByteByByte(data));
  }
}

TEST(CRC, FileChecksum) {
  TTempDir tmp;
  const std::string dir = tmp.Dir();
  tmp.Make("p.bin", AsText(Pattern(100000)));
  tmp.Make("empty", "");
  EXPECT_EQ(CalcCRC32ofFile(dir + "/p.bin"), 0xF172CC24u);
  EXPECT_EQ(CalcCRC32ofFile(dir + "\\p.bin"), 0xF172CC24u);
  EXPECT_EQ(CalcCRC32ofFile(dir + "/empty"), 0u);
  EXPECT_EQ(CalcCRC32ofFile(dir + "/missing"), 0u);
  EXPECT_EQ(CalcCRC32ofFile(dir), 0u);  // a folder cannot be read
}

TEST(SHA1, StandardDigests) {
  const std::pair<std::string, const char*> texts[] = {
      {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
      {"J\xC3\xA4nner", "5AC5AA4B58C365348035E4C70CE3DF6EE644FD9D"},  // all bytes of the UTF-8 text
  };
  for (const auto& [text, hex] : texts) EXPECT_EQ(SHA1DigestToHex(SHA1FromString(text)), hex);
  EXPECT_EQ(SHA1DigestToHex(SHA1FromString(std::string_view{})), texts[0].second);  // no data pointer at all

  TStringStream abc("xabc");
  abc.SetPosition(1);
  const TSHACode d = SHA1FromStream(abc);
  EXPECT_EQ(d[0], 0xA9);
  EXPECT_EQ(d[19], 0x9D);
  EXPECT_EQ(abc.Position(), 4);
}

TEST(SHA1, PaddingBoundariesAgainstHashlib) {
  const std::pair<size_t, const char*> known[] = {
      {55, "8525A571B1527D626C32AF17A522A85BA88514BD"},    {56, "B46D55BC62CA807E3D981A890A119DBB7E81ACA0"},
      {63, "83E5B70DDDDD73E57AE845CB2E10106E1EAF8501"},    {64, "3C33EC1C1E9128EE8A09D49E8F00B89E32DF2A64"},
      {65, "D379097BF1FF9AA8EE88E752CCF9CE5F45DCA45B"},    {119, "D822206C1F6C8414C0C850AA3337C1BA149649A3"},
      {1000, "3518A4BA3CBEE11C35B3B48B38808D19ED08E40D"},  {100000, "3657273BA7C75F11E5815138BB7CD6FE2C84EA13"},
  };
  for (auto [n, hex] : known) {
    const std::string text = AsText(Pattern(n));
    EXPECT_EQ(SHA1DigestToHex(SHA1FromString(text)), hex) << n;
    TStringStream s(text);
    EXPECT_EQ(SHA1DigestToHex(SHA1FromStream(s)), hex) << n;
  }
}

TEST(SHA1, Files) {
  TTempDir tmp;
  EXPECT_EQ(SHA1DigestToHex(SHA1FromFile(tmp.Make("abc", "abc"))), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_THROW(SHA1FromFile(tmp.Path("missing")), EFOpenError);
}

TEST(Base64, LineLayout) {
  const std::string a45 = Encode(EncodeBase64, std::vector<uint8_t>(45, 'a'), true);
  EXPECT_EQ(a45.size(), 62u);
  EXPECT_EQ(a45.substr(60), "\r\n");
  const std::string a46 = Encode(EncodeBase64, std::vector<uint8_t>(46, 'a'), true);
  EXPECT_EQ(a46, a45 + "YQ==\r\n");
  EXPECT_EQ(Encode(EncodeBase64, Of("ab"), false), "YWI=");
  EXPECT_EQ(Encode(EncodeBase64, Of("abc"), true), "YWJj\r\n");
  EXPECT_EQ(Encode(EncodeBase64, {}, true), "");
  EXPECT_EQ(Encode(EncodeBase64, Pattern(100), true),
            "AymNLw8tiSP7EWX3x9Uhq3N5vT///Tmza2GVB7el0Tvjye1P783pQ9uxxRen\r\n"
            "dYHLUxkdX9+dmdNLAfUnl0UxW8NpTW/PbUlju1ElN4cV4eszuX1/vz358yuh\r\n"
            "VUd35ZF7owmtjw==\r\n");
}

TEST(Base64, RoundTripsOfEveryLength) {
  std::mt19937 gen(5);
  for (size_t n = 0; n <= 1000; ++n) {
    std::vector<uint8_t> data(n);
    for (auto& b : data) b = static_cast<uint8_t>(gen());
    for (bool lb : {false, true}) {
      const auto [r, back] = Decode(DecodeBase64, Encode(EncodeBase64, data, lb));
      ASSERT_EQ(r, 0) << n;
      ASSERT_EQ(back, AsText(data)) << n;
    }
  }
  // Large enough to cross the block sizes.
  const auto big = Pattern(300001);
  EXPECT_EQ(Decode(DecodeBase64, Encode(EncodeBase64, big, true)).second, AsText(big));
}

TEST(Base64, BadInput) {
  struct Case {
    const char* text;
    int32_t result;
    const char* bytes;
  };
  const Case cases[] = {
      {"YW\r\nJj", 0, "abc"},          // CR and LF anywhere
      {"YQ==YWI=", 0, "aab"},          // decoding goes on after padding
      {"YWJj YWJj", -1, "abc"},        // a blank: the earlier groups stay written
      {"YWJjYW:j", -1, "abc"},         // in the old '+'..'z' range, but not in the alphabet
      {"YWJj@@@@", -1, "abc"},
      {"YWJj_w==", -1, "abc"},
      {"YW=j", -1, ""},                // '=' must close the group
      {"Y===", -1, ""},
      {"=WJj", -1, ""},
      {"YWJ", 0, "ab"},                // a short last group
      {"YW", 0, "a"},
      {"YW=", 0, "a"},
      {"YWJjY", -1, "abc"},            // one character cannot make a byte
      {"", 0, ""},
      {"\r\n", 0, ""},
  };
  for (const Case& c : cases) {
    const auto [r, bytes] = Decode(DecodeBase64, c.text);
    EXPECT_EQ(r, c.result) << c.text;
    EXPECT_EQ(bytes, c.bytes) << c.text;
  }
  TStringStream in("YWJj!rest"), out;
  EXPECT_EQ(DecodeBase64(in, out), -1);
  EXPECT_EQ(in.Position(), 5);  // just after the bad character
}

TEST(ASCII85, Encoding) {
  EXPECT_EQ(Encode(EncodeASCII85, Of("Man "), true), "9jqo^~>");
  EXPECT_EQ(Encode(EncodeASCII85, std::vector<uint8_t>(4, 0), true), "z~>");
  EXPECT_EQ(Encode(EncodeASCII85, Of("abc"), true), "+B>H~>");  // unpadded tail
  EXPECT_EQ(Encode(EncodeASCII85, {0, 0}, true), "!!!~>");
  EXPECT_EQ(Encode(EncodeASCII85, {}, true), "~>");
  // Thirteen groups, four zeros and two more groups: 12 groups to a line, 'z'
  // not counted.  The digit groups agree with python's a85encode.
  auto data = Pattern(52);
  data.insert(data.end(), 4, 0);
  const auto tail = Pattern(8);
  data.insert(data.end(), tail.begin(), tail.end());
  const std::string lines = Encode(EncodeASCII85, data, true);
  EXPECT_EQ(lines,
            "\"\"B3_%kWV_q[mE6a42\?6F*YG`s8=saCLNJ5\\#%J6j2p[an'1)agTe^6VfdR6\r\n;]-T_z\"\"B3_%kWV_~>");
  std::string joined = lines;
  joined.erase(60, 2);
  EXPECT_EQ(Encode(EncodeASCII85, data, false), joined);
}

TEST(ASCII85, RoundTripsOfEveryLength) {
  std::mt19937 gen(85);
  for (size_t n = 0; n <= 1000; ++n) {
    std::vector<uint8_t> data(n);
    for (auto& b : data) b = static_cast<uint8_t>(gen() % 4 == 0 ? 0 : gen());  // zero groups too
    for (bool lb : {false, true}) {
      const auto [r, back] = Decode(DecodeASCII85, Encode(EncodeASCII85, data, lb));
      ASSERT_EQ(r, 0) << n;
      ASSERT_EQ(back, AsText(data)) << n;
    }
  }
  const auto big = Pattern(300001);
  EXPECT_EQ(Decode(DecodeASCII85, Encode(EncodeASCII85, big, true)).second, AsText(big));
  std::string zeros(200000, 'z');
  EXPECT_EQ(Decode(DecodeASCII85, zeros).second, std::string(800000, '\0'));
}

TEST(ASCII85, BadInput) {
  struct Case {
    const char* text;
    int32_t result;
    std::string bytes;
  };
  const Case cases[] = {
      {"9jq\r\no^~>", 0, "Man "},
      {"9jzo^~>", -2, ""},             // 'z' inside a group
      {"9j o^~>", -1, ""},             // outside '!'..'u'
      {"9jzo^9j{o^+B>H~>", -1, ""},    // the last event decides
      {"9j{o^9jzo^+B>H~>", -2, ""},
      {"s8W-!~>", 0, "\xFF\xFF\xFF\xFF"},
      {"s8W-\"~>", -1, ""},            // above 2^32 - 1
      {"uuuuu~>", -1, ""},
      {"+B>I~>", 0, "abd"},
      {"uu~>", -1, ""},                // too large for its one byte
      {"9jqo^+B>H", 0, "Man abc"},     // no '~': the last group still counts
      {"9~>", 0, ""},                  // one character gives nothing
      {"z9jqo^~>zzz", 0, std::string(4, '\0') + "Man "},
  };
  for (const Case& c : cases) {
    const auto [r, bytes] = Decode(DecodeASCII85, c.text);
    EXPECT_EQ(r, c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
  TStringStream in("9jqo^~>after"), out;
  EXPECT_EQ(DecodeASCII85(in, out), 0);
  EXPECT_EQ(in.Position(), 6);  // just after the '~'
}
