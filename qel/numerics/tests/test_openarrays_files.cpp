/*
 * Writes arrays to temporary files and reads them back, in a text form and in a binary form. The
 * text form has a comment line, a line of extents and then the values; the binary form has a
 * 4096-byte header record followed by the data. For each form one test checks round trips together
 * with the exact bytes, and another feeds in damaged files. The helpers build and pick apart raw
 * bytes on their own, so a mistake shared by writer and reader would still show. Refused loads
 * must leave the array and its comment or id as they were.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "qel/numerics/Qel_openarrays.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/Streams.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

namespace {

// Takes the file as raw bytes, so line ends and zero bytes take part in the comparisons. The
// string gets its full size first because ReadBuffer writes straight into it.
std::string Contents(const std::string& path) {
  TFileStream f(path, fmOpenRead);
  std::string s(static_cast<size_t>(f.Size()), '\0');
  f.ReadBuffer(s.data(), static_cast<int64_t>(s.size()));
  return s;
}

// Stores the lowest byte first on any host: 4096 becomes 00 10 00 00. It overwrites existing
// bytes, so s must already reach at + 4.
void PutLE32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

uint32_t GetLE32(const std::string& s, size_t at) {
  uint32_t v = 0;
  // The cast to uint8_t matters where char is signed: without it a byte FF would widen to FFFFFFFF
  // and spoil the higher bytes.
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(s[at + i])} << (8 * i);
  return v;
}

// A header record as the format describes it, followed by Data.
std::string BinaryFile(int32_t cols, int32_t rows, int32_t layers, int32_t slots, int32_t format,
                       const std::string& id, const std::string& data) {
  // The id starts at 17 behind its length byte, so the longest one, 255 bytes, ends right before
  // the format field at 272. Data is appended without padding.
  std::string s(4096, '\0');
  PutLE32(s, 0, static_cast<uint32_t>(cols));
  PutLE32(s, 4, static_cast<uint32_t>(rows));
  PutLE32(s, 8, static_cast<uint32_t>(layers));
  PutLE32(s, 12, static_cast<uint32_t>(slots));
  s[16] = static_cast<char>(id.size());
  // Replaces exactly as many bytes as it inserts, which keeps the later offsets and the 4096-byte
  // length.
  s.replace(17, id.size(), id);
  PutLE32(s, 272, static_cast<uint32_t>(format));
  return s + data;
}

}  // namespace

TEST(OpenArraysFiles, TextFormRoundTripsExactly) {
  TTempDir dir;
  const TDouble2DArray d{{0.1, -1e-300, 1.0 / 3}, {INFINITY, 2.5e10, -0.0}};
  ASSERT_EQ(StoreArray(dir.Path("d.txt"), d, "two\ncolumns"), 0);
  // The line break in the comment became a space, since the extents must be on the second line.
  // Each value line holds one row across the columns: d[0][0] and d[1][0] give "0.1 inf".
  EXPECT_EQ(Contents(dir.Path("d.txt")),
            "two columns\r\n2 3\r\n0.1 inf\r\n-1e-300 2.5e+10\r\n0.3333333333333333 -0\r\n");
  TDouble2DArray back{{7}};
  std::string comment = "old";
  EXPECT_EQ(LoadArray(dir.Path("d.txt"), back, comment), 0);
  EXPECT_EQ(back, d);
  // The comparison above treats -0.0 and 0.0 as equal, so the sign needs its own check.
  EXPECT_TRUE(std::signbit(back[1][2]));
  EXPECT_EQ(comment, "two columns");

  const TInt3DArray c{{{1, 2}, {3, 4}, {5, 6}}, {{-7, 8}, {9, 10}, {11, -2147483647 - 1}}};
  // The reader must accept a file with or without layer headings. The second pass leaves the
  // version with headings on disk for the byte comparison below.
  for (bool headings : {false, true}) {
    ASSERT_EQ(StoreArray(dir.Path("c.txt"), c, headings, ""), 0);
    TInt3DArray cb;
    EXPECT_EQ(LoadArray(dir.Path("c.txt"), cb, comment), 0);
    EXPECT_EQ(cb, c);
    EXPECT_EQ(comment, "");
  }
  // Layers are the third index: layer 0 starts with c[0][0][0] = 1 and c[1][0][0] = -7. An empty
  // line separates the layers.
  EXPECT_EQ(Contents(dir.Path("c.txt")),
            "\r\n2 3 2\r\nlayer 0\r\n1 -7\r\n3 9\r\n5 11\r\n\r\nlayer 1\r\n2 8\r\n4 10\r\n6 -2147483648\r\n");
  const TDoubleArray v{1.5, -2};
  ASSERT_EQ(StoreArray(dir.Path("v.txt"), v, "v"), 0);
  TDoubleArray vb;
  EXPECT_EQ(LoadArray(dir.Path("v.txt"), vb, comment), 0);
  EXPECT_EQ(vb, v);
  // The fourth index is the slot, so slot 0 holds the ones and slot 1 the twos, each in its own
  // block.
  const TDouble4DArray h(2, TDouble3DArray(1, TDouble2DArray(1, TDoubleArray{1, 2})));
  ASSERT_EQ(StoreArray(dir.Path("h.txt"), h, true, "h"), 0);
  EXPECT_EQ(Contents(dir.Path("h.txt")), "h\r\n2 1 1 2\r\nlayer 0 slot 0\r\n1 1\r\n\r\nlayer 0 slot 1\r\n2 2\r\n");

  EXPECT_EQ(StoreArray(dir.Path("e.txt"), TIntArray{}, ""), -1);
  EXPECT_EQ(StoreArray(dir.Path("e.txt"), TInt2DArray{{1}, {1, 2}}, ""), -2);
  // A path that cannot be created raises an exception, whereas a bad shape only returns a code.
  // Loading a missing file returns -1 instead.
  EXPECT_THROW(StoreArray(dir.Path("no/such.txt"), v, ""), EStreamError);
}

TEST(OpenArraysFiles, TextReaderRefusesDamagedFiles) {
  TTempDir dir;
  // In these cases -2 stands for unusable extents and -3 for a missing or unreadable value. The
  // extents are judged against the file's size, so a tiny file cannot ask for 100000 * 100000
  // cells.
  struct Case {
    const char* text;
    int32_t result;
  } cases[] = {
      {"c\r\n2 2\r\n1 2\r\n3 4\r\n", 0},
      {"c\n2 2\n1 2\n3 4", 0},                        // LF only, no final line end
      {"c\r\n2 2\r\n1 2\r\n3\r\n", -3},               // a value missing
      {"c\r\n2 2\r\n1 2\r\n3 x\r\n", -3},             // a value that is no number
      {"c\r\n2 2\r\n1 2\r\n3 4.5\r\n", -3},           // no Integer
      {"c\r\n2 2\r\n1 2\r\n3 99999999999\r\n", -3},   // beyond Integer
      {"c\r\n2\r\n1 2\r\n", -2},                      // too few extents
      {"c\r\n2 2 2\r\n1 2\r\n", -2},                  // too many extents
      {"c\r\n0 2\r\n", -2},
      {"c\r\n-1 2\r\n", -2},
      {"c\r\n100000 100000\r\n1 2\r\n", -2},          // more values than the file can hold
      {"c\r\n2147483647 2147483647\r\n", -2},
      {"", -2},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Make("t.txt", c.text);
    // The marker values show whether a refused load touched its outputs.
    TInt2DArray a{{42}};
    std::string comment = "keep";
    EXPECT_EQ(LoadArray(path, a, comment), c.result) << c.text;
    if (c.result == 0) {
      // Text lines are rows, while the first array index is the column, so "1 2" and "3 4" load as
      // {1, 3} and {2, 4}.
      EXPECT_EQ(a, (TInt2DArray{{1, 3}, {2, 4}}));
    } else {
      EXPECT_EQ(a, (TInt2DArray{{42}}));
      EXPECT_EQ(comment, "keep");
    }
  }
  TDoubleArray v;
  std::string comment;
  EXPECT_EQ(LoadArray(dir.Path("missing.txt"), v, comment), -1);
}

TEST(OpenArraysFiles, BinaryFormRoundTripsInTheRecordLayout) {
  TTempDir dir;
  const TDouble2DArray d{{1, 2, 3}, {4, 5, 6}};
  ASSERT_EQ(SaveBinaryArray(dir.Path("d.bin"), d, "spectra"), 0);
  const std::string f = Contents(dir.Path("d.bin"));
  // Six doubles need only 48 bytes, but the data are filled up to a whole record behind the
  // header.
  ASSERT_EQ(f.size(), 2u * 4096);
  EXPECT_EQ(GetLE32(f, 0), 2u);
  EXPECT_EQ(GetLE32(f, 4), 3u);
  EXPECT_EQ(GetLE32(f, 8), 0u);
  EXPECT_EQ(GetLE32(f, 12), 0u);
  // A length byte of 7 and seven characters make the eight bytes compared.
  EXPECT_EQ(f.substr(16, 8), std::string("\x07spectra"));
  EXPECT_EQ(GetLE32(f, 272), 1u);
  double second;
  // Skips the header and one double. The second value is d[1][0], not d[0][1], which would be 2.
  std::memcpy(&second, f.data() + 4096 + 8, 8);
  EXPECT_EQ(second, 4.0);  // the column index runs fastest

  int32_t cols = 0, rows = 0, layers = -1, slots = -1, format = 0;
  std::string id;
  EXPECT_EQ(ReadBinaryArrayHeader(dir.Path("d.bin"), cols, rows, layers, slots, id, format), 0);
  EXPECT_EQ(cols, 2);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(layers, 0);
  EXPECT_EQ(slots, 0);
  EXPECT_EQ(id, "spectra");
  EXPECT_EQ(format, 1);

  TDouble2DArray back;
  // With true the load sizes the array itself. With false the array must already have the file's
  // extents; otherwise the result is -3 and nothing is changed.
  EXPECT_EQ(LoadBinaryArray(dir.Path("d.bin"), back, id, true), 0);
  EXPECT_EQ(back, d);
  TDouble2DArray sized(2, TDoubleArray(3, 0));
  EXPECT_EQ(LoadBinaryArray(dir.Path("d.bin"), sized, id, false), 0);
  EXPECT_EQ(sized, d);
  TDouble2DArray wrong(3, TDoubleArray(2, 0));
  EXPECT_EQ(LoadBinaryArray(dir.Path("d.bin"), wrong, id, false), -3);
  EXPECT_EQ(wrong, TDouble2DArray(3, TDoubleArray(2, 0)));
  TInt2DArray asInt;
  // The element type and the number of dimensions must both match the file, even when the load may
  // resize the array.
  EXPECT_EQ(LoadBinaryArray(dir.Path("d.bin"), asInt, id, true), -2);
  TDouble3DArray as3D;
  EXPECT_EQ(LoadBinaryArray(dir.Path("d.bin"), as3D, id, true), -2);

  // 1024 integers per record; 4-D data spanning records, DataID cut at 255
  // bytes and never inside a UTF-8 sequence.
  TInt2DArray ints(3, TIntArray(700));
  // Each cell gets its own value because r stays below 1000, and the first five are negative, so
  // signs are tested too.
  for (size_t c = 0; c < 3; ++c)
    for (size_t r = 0; r < 700; ++r) ints[c][r] = static_cast<int32_t>(c * 1000 + r) - 5;
  // The id is 254 + 2 = 256 bytes long. A cut at 255 would split the two-byte character, so both
  // of its bytes go and 254 remain.
  ASSERT_EQ(SaveBinaryArray(dir.Path("i.bin"), ints, std::string(254, 'x') + "\xC3\xA9"), 0);
  // 3 * 700 = 2100 integers at 1024 per record need three records, plus the header.
  EXPECT_EQ(Contents(dir.Path("i.bin")).size(), 4u * 4096);
  TInt2DArray ib;
  EXPECT_EQ(LoadBinaryArray(dir.Path("i.bin"), ib, id, true), 0);
  EXPECT_EQ(ib, ints);
  EXPECT_EQ(id, std::string(254, 'x'));
  TDouble4DArray h(5, TDouble3DArray(7, TDouble2DArray(3, TDoubleArray(11))));
  double k = 0;
  // 5 * 7 * 3 * 11 = 1155 distinct values spread over three records of 512 doubles. Steps of 0.25
  // are exact in binary, so the sums carry no rounding.
  for (auto& a : h)
    for (auto& b : a)
      for (auto& c : b)
        for (double& x : c) x = (k += 0.25);
  ASSERT_EQ(SaveBinaryArray(dir.Path("h.bin"), h, ""), 0);
  TDouble4DArray hb;
  EXPECT_EQ(LoadBinaryArray(dir.Path("h.bin"), hb, id, true), 0);
  EXPECT_EQ(hb, h);
  EXPECT_EQ(ReadBinaryArrayHeader(dir.Path("h.bin"), cols, rows, layers, slots, id, format), 0);
  EXPECT_EQ(layers, 3);
  EXPECT_EQ(slots, 11);
  TDouble3DArray c3{{{1, 2}}};
  ASSERT_EQ(SaveBinaryArray(dir.Path("c.bin"), c3, ""), 0);
  TDouble3DArray cb;
  EXPECT_EQ(LoadBinaryArray(dir.Path("c.bin"), cb, id, true), 0);
  EXPECT_EQ(cb, c3);

  EXPECT_EQ(SaveBinaryArray(dir.Path("e.bin"), TDouble2DArray(3), ""), -1);
  EXPECT_EQ(SaveBinaryArray(dir.Path("e.bin"), TDouble2DArray{{1}, {1, 2}}, ""), -2);
}

TEST(OpenArraysFiles, BinaryReaderRefusesDamagedFiles) {
  TTempDir dir;
  // Exactly the 48 bytes of a 2 by 3 array of doubles. The first case shows that the reader does
  // not insist on a padded last record.
  const std::string data(6 * 8, '\0');
  // Here -1 stands for a file shorter than its header, -2 for a header that does not fit the
  // array, and -4 for too little data. Cutting the data to 40 bytes leaves five of the six
  // doubles.
  struct Case {
    std::string bytes;
    int32_t result;
  } cases[] = {
      {BinaryFile(2, 3, 0, 0, 1, "id", data), 0},
      {BinaryFile(2, 3, 0, 0, 1, "id", data.substr(0, 40)), -4},  // the data end early
      {BinaryFile(2, 3, 0, 0, 2, "id", data), -2},                 // integers
      {BinaryFile(2, 3, 1, 0, 1, "id", data), -2},                 // a third dimension
      {BinaryFile(0, 3, 0, 0, 1, "id", data), -2},
      {BinaryFile(-2, 3, 0, 0, 1, "id", data), -2},
      {BinaryFile(2, 3, 0, 0, 7, "id", data), -2},
      {BinaryFile(2147483647, 2147483647, 0, 0, 1, "id", data), -4},  // nothing huge is allocated
      {std::string(100, '\0'), -1},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Make("b.bin", c.bytes);
    TDouble2DArray a{{42}};
    std::string id = "keep";
    EXPECT_EQ(LoadBinaryArray(path, a, id, true), c.result) << c.bytes.size();
    if (c.result == 0) {
      EXPECT_EQ(a, TDouble2DArray(2, TDoubleArray(3, 0.0)));
      EXPECT_EQ(id, "id");
    } else {
      EXPECT_EQ(a, (TDouble2DArray{{42}}));
      EXPECT_EQ(id, "keep");
    }
  }
  TDouble4DArray huge;
  std::string id;
  // 65536 to the fourth power is 2^64, which wraps to 0 in a 64-bit count. The result must still
  // be -4, not a match with an empty array.
  EXPECT_EQ(LoadBinaryArray(dir.Make("h.bin", BinaryFile(65536, 65536, 65536, 65536, 1, "", data)), huge, id, true),
            -4);
  EXPECT_EQ(LoadBinaryArray(dir.Path("missing.bin"), huge, id, true), -1);
  int32_t cols = 7, rows = 7, layers = 7, slots = 7, format = 7;
  EXPECT_EQ(ReadBinaryArrayHeader(dir.Path("missing.bin"), cols, rows, layers, slots, id, format), -1);
  // A file too short for the header gives the same -1 as a missing one.
  EXPECT_EQ(ReadBinaryArrayHeader(dir.Make("s.bin", "short"), cols, rows, layers, slots, id, format), -1);
  EXPECT_EQ(ReadBinaryArrayHeader(dir.Make("n.bin", BinaryFile(2, -1, 0, 0, 1, "", "")), cols, rows, layers, slots,
                                  id, format),
            -2);
  // The negative row count was refused before the column count, valid in itself, reached the
  // caller.
  EXPECT_EQ(cols, 7);
}
