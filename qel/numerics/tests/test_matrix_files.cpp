// The files of the matrix classes: the binary matrix file, the XML element,
// the text files and stream records.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/tests/MatrixTestUtil.h"
#include "qel/platform/Streams.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/tests/TempDir.h"
#include "qel/platform/tests/WorkMeter.h"

using namespace qel;
using namespace qel::test;

namespace {

// ---- hand-made binary files (written here byte by byte, not by the library) ----

void PutInt(std::string& s, size_t at, int32_t v) {
  // Least significant byte first. The cast to unsigned comes before the shift, so a negative count
  // gives its two's complement bytes: -5 is stored as FB FF FF FF.
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
}

// Builds the 4096-byte first record: four 32-bit counts from byte 0, the identifier from byte 16
// and the format at byte 272. The counts go in unchecked, so a test can declare sizes that its
// data do not bear out.
std::string Header(int32_t nc, int32_t nr, int32_t nl, int32_t nt, const std::string& id, int32_t format) {
  std::string h(4096, '\0');
  PutInt(h, 0, nc);
  PutInt(h, 4, nr);
  PutInt(h, 8, nl);
  PutInt(h, 12, nt);
  // One length byte and then up to 255 bytes of text fill bytes 16 to 271, which is why the format
  // starts at 272. The id must not be longer than that, or it would run into the format.
  h[16] = static_cast<char>(id.size());
  // Replacing exactly id.size() bytes keeps the record at 4096 bytes; the rest of the field stays
  // zero.
  h.replace(17, id.size(), id);
  PutInt(h, 272, format);
  return h;
}

// Doubles padded to whole records.
std::string Records(const std::vector<double>& v) {
  std::string s(v.size() * 8, '\0');
  for (size_t i = 0; i < v.size(); ++i) {
    const uint64_t b = std::bit_cast<uint64_t>(v[i]);
    for (int k = 0; k < 8; ++k) s[i * 8 + k] = static_cast<char>(b >> (8 * k));
  }
  // Rounds up to a multiple of 4096: 36 doubles are 288 bytes and become 4096, while an empty
  // vector stays empty and adds no record.
  s.resize((s.size() + 4095) / 4096 * 4096, '\0');
  return s;
}

// A 4-D file whose element of linear number n holds n.
std::string Numbered4DFile(int32_t nc, int32_t nr, int32_t nl, int32_t nt) {
  // The cast makes the whole product 64-bit. The column runs fastest, then row, layer and time
  // slot, so in a 3 x 2 x 2 x 3 file element (1, 1, 2, 1) has number 3 * 2 = 6.
  std::vector<double> v(static_cast<size_t>(nc) * nr * nl * nt);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i);
  return Header(nc, nr, nl, nt, "4d", 1) + Records(v);
}

// A matrix of awkward values: NaN, infinities, -0, a subnormal, the extremes.
std::unique_ptr<TMatrix> Awkward() {
  // The NaN equals nothing, itself included, and -0 compares equal to 0, so tests that use this
  // matrix compare Bits() where every value must come back exactly.
  return FromRows({{std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY},
                   {-0.0, 4.9e-324, std::numeric_limits<double>::max()},
                   {0.1, -1.0 / 3, 1.7976931348623157e308 / 3}});
}

// The using declaration makes ProcessXmlTag public here, so a test can hand it single tags without
// a stream or a reader around them.
struct XmlMatrix : TMatrix {
  XmlMatrix() : TMatrix(nullptr) {}
  using TMatrix::ProcessXmlTag;
};

}  // namespace

// ---- binary file ----

TEST(MatrixBinary, HeaderAcceptance) {
  TTempDir dir;
  struct Case {
    int32_t layers, slots, format;
    bool mat, intMat, mat3, mat4;
  };
  // Layers and slots both 0 mean a 2-D file, layers alone a 3-D file, both a 4-D file. Format 1
  // goes with the double classes and 2 with the integer one. The last two rows fit no class:
  // integers in 4-D, and slots without layers.
  const Case cases[] = {
      {0, 0, 1, true, false, false, false}, {0, 0, 2, false, true, false, false},
      {3, 0, 1, false, false, true, false}, {3, 2, 1, false, false, false, true},
      {3, 2, 2, false, false, false, false}, {0, 2, 1, false, false, false, false},
  };
  for (const Case& c : cases) {
    const std::string f = dir.Make("h.bin", Header(7, -5, c.layers, c.slots, "name", c.format));
    int32_t nc = 0, nr = 0, nl = 0, nt = 0, fmt = 0;
    std::string id;
    TMatrix m(nullptr);
    EXPECT_EQ(m.ReadBinaryHeader(f, nc, nr, id, fmt), c.mat);
    // The counts and the format are handed out even when the header is refused, and -5 rows come
    // through as they stand. A true result therefore says that the kind of file fits, not that its
    // dimensions are usable.
    EXPECT_EQ(std::vector<int32_t>({nc, nr, fmt}), (std::vector<int32_t>{7, -5, c.format}));
    EXPECT_EQ(id, "name");
    TIntMatrix i(nullptr);
    EXPECT_EQ(i.ReadBinaryHeader(f, nc, nr, id, fmt), c.intMat);
    TMat3D m3(nullptr);
    EXPECT_EQ(m3.ReadBinaryHeader(f, nc, nr, nl, nt, id, fmt), c.mat3);
    EXPECT_EQ(std::vector<int32_t>({nl, nt}), (std::vector<int32_t>{c.layers, c.slots}));
    TMat4D m4(nullptr);
    EXPECT_EQ(m4.ReadBinaryHeader(f, nc, nr, nl, nt, id, fmt), c.mat4);
  }
}

TEST(MatrixBinary, MissingAndShortFiles) {
  TTempDir dir;
  // One byte less than the header record, so the short file fails in the header and never reaches
  // any data.
  const std::string missing = dir.Path("none.bin"), shortFile = dir.Make("short.bin", std::string(4095, '\0'));
  int32_t nc, nr, nl, nt, fmt;
  std::string id;
  TMatrix m(nullptr);
  TMat4D m4(nullptr);
  for (const std::string& f : {missing, shortFile}) {
    // The header readers and ReadBinary raise for a file they cannot read, while the loaders and
    // layer readers return a status. That status differs by function: -4, -3, -4 and -1 below for
    // the same two files.
    EXPECT_THROW(m.ReadBinaryHeader(f, nc, nr, id, fmt), EInOutError);
    EXPECT_THROW(m4.ReadBinaryHeader(f, nc, nr, nl, nt, id, fmt), EInOutError);
    EXPECT_THROW(m4.ReadBinary(f, 0, 0), EInOutError);
    EXPECT_EQ(m4.ReadLayer(f, 1, 1), -4);
    TDouble2DArray d{{1}};
    EXPECT_EQ(Read4DLayer(f, 1, 1, d), -3);
    EXPECT_EQ(Read4DLayerAndAccumulate(f, 1, 1, d), -4);
    EXPECT_EQ(d, (TDouble2DArray{{1}}));
    EXPECT_EQ(m.LoadBinary(f), -1);
    EXPECT_EQ(m4.LoadBinary(f, 0, 0), -1);
  }
  try {
    // Caught by hand because EXPECT_THROW checks the type alone, and the error code is wanted too.
    m.ReadBinaryHeader(missing, nc, nr, id, fmt);
    ADD_FAILURE() << "a missing file must raise";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), 2);
  }
}

TEST(MatrixBinary, ReadBinaryStreamsTimeSlots) {
  TTempDir dir;
  const std::string f = dir.Make("t.bin", Numbered4DFile(3, 2, 2, 3));
  TMat4D m(nullptr);
  std::vector<std::vector<double>> got;
  m.OnReadElement = [&](TObject* s, int32_t x, int32_t y, int32_t z, int32_t t, double v) {
    EXPECT_EQ(s, &m);
    got.push_back({double(x), double(y), double(z), double(t), v});
  };
  // Zero for both the first and the last slot asks for all of them: 3 * 2 * 2 * 3 = 36 elements.
  EXPECT_EQ(m.ReadBinary(f, 0, 0), 0);
  ASSERT_EQ(got.size(), 36u);
  EXPECT_EQ(got[6], (std::vector<double>{1, 1, 2, 1, 6}));  // (1, 1, 2, 1) is linear number 6
  got.clear();
  // The last slot is cut to the 3 the file has, which leaves slots 2 and 3 with 12 elements each.
  // The callback counts slots from the first one read, so number 12, the start of the file's slot
  // 2, arrives with t = 1, and number 35 with t = 2.
  EXPECT_EQ(m.ReadBinary(f, 2, 99), 0);
  ASSERT_EQ(got.size(), 24u);
  EXPECT_EQ(got.front(), (std::vector<double>{1, 1, 1, 1, 12}));
  EXPECT_EQ(got.back(), (std::vector<double>{3, 2, 2, 2, 35}));
  // A first slot beyond the file's last is refused, unlike a last slot that is too high.
  EXPECT_EQ(m.ReadBinary(f, 4, 5), -1);
  EXPECT_EQ(m.NrOfColumns(), 1);  // the matrix itself is not changed
  // Missing data records fail before the first element.
  got.clear();
  // The 288 bytes of data sit in the second record, so the first 4096 bytes are a valid header
  // with nothing behind it.
  const std::string cut = dir.Make("cut.bin", Numbered4DFile(3, 2, 2, 3).substr(0, 4096));
  EXPECT_THROW(m.ReadBinary(cut, 0, 0), EInOutError);
  EXPECT_TRUE(got.empty());
}

TEST(MatrixBinary, LayerReaders) {
  TTempDir dir;
  const std::string f = dir.Make("l.bin", Numbered4DFile(3, 2, 3, 2));
  TMat4D m(nullptr);
  // ReadLayer fills a matrix that already has the file's dimensions; it does not resize, as the -3
  // for the narrower matrix below shows.
  m.Resize(3, 2, 3, 2);
  int percents = 0;
  m.OnPercentDone = [&](TObject*, int32_t) { ++percents; };
  EXPECT_EQ(m.ReadLayer(f, 2, 1), 0);
  EXPECT_EQ(m.GetVal(1, 1, 2, 1), 6.0);  // elements nxy .. 2 nxy - 1
  EXPECT_EQ(m.GetVal(3, 2, 2, 1), 11.0);
  EXPECT_EQ(m.GetVal(1, 1, 1, 1), 0.0);
  EXPECT_EQ(percents, 6);
  // Only the slot is out of range here. In the next call the layer is too, and its -2 takes the
  // place of -1.
  EXPECT_EQ(m.ReadLayer(f, 1, 3), -1);
  EXPECT_EQ(m.ReadLayer(f, 4, 3), -2);
  TMat4D other(nullptr);
  other.Resize(2, 2, 3, 2);
  EXPECT_EQ(other.ReadLayer(f, 4, 1), -3);  // the size test overrides the layer test

  TDouble2DArray d;
  EXPECT_EQ(Read4DLayer(f, 3, 2, d), 0);
  // The function sizes the array itself, indexed by column and then row. A layer has 6 elements
  // and a slot 18, so layer 3 of slot 2 starts at 18 + 12 = 30, and column 1 holds 30 and, one row
  // of 3 later, 33.
  EXPECT_EQ(d, (TDouble2DArray{{30, 33}, {31, 34}, {32, 35}}));
  EXPECT_EQ(Read4DLayer(f, 4, 3, d), -2);
  EXPECT_EQ(Read4DLayer(f, 1, 3, d), -1);
  // The accumulating reader adds to what is there, so the caller must bring an array of the right
  // shape, here 3 columns of 2 rows set to zero.
  TDouble2DArray acc(3, TDoubleArray(2, 0.0));
  EXPECT_EQ(Read4DLayerAndAccumulate(f, 1, 2, acc), 0);
  EXPECT_EQ(Read4DLayerAndAccumulate(f, 1, 2, acc), 0);
  // Layer 1 of slot 2 starts at number 18, so column 1 holds 18 and 21; added twice, they give 36
  // and 42.
  EXPECT_EQ(acc, (TDouble2DArray{{36, 42}, {38, 44}, {40, 46}}));
  // One array has too few rows in all its columns, the other in the middle one alone, so a check
  // of the first column would not be enough to catch it.
  TDouble2DArray small(3, TDoubleArray(1, 0.0)), ragged{{0, 0}, {0}, {0, 0}};
  EXPECT_EQ(Read4DLayerAndAccumulate(f, 1, 1, small), -3);
  EXPECT_EQ(Read4DLayerAndAccumulate(f, 1, 1, ragged), -3);
  EXPECT_EQ(ragged, (TDouble2DArray{{0, 0}, {0}, {0, 0}}));
  // Shape, layer and slot are all wrong here, and the shape's status wins. With a fitting array
  // the next call gives the layer's -2.
  EXPECT_EQ(Read4DLayerAndAccumulate(f, 4, 3, small), -3);
  EXPECT_EQ(Read4DLayerAndAccumulate(f, 4, 3, acc), -2);

  // Time slot 2 of a 512 x 512 x 1 x 2 file begins in record 513.
  std::string big = Header(512, 512, 1, 2, "", 1) + std::string(512 * 512 * 2 * 8, '\0');
  const double marker = 42.5;
  // A slot takes 512 * 512 * 8 bytes, which is 512 records. Record 0 is the header and slot 1
  // fills records 1 to 512, so slot 2 starts at byte 513 * 4096.
  std::memcpy(big.data() + 513 * 4096, &marker, 8);
  const std::string bf = dir.Make("big.bin", big);
  EXPECT_EQ(Read4DLayer(bf, 1, 2, d), 0);
  EXPECT_EQ(d[0][0], 42.5);
  EXPECT_EQ(d[1][0], 0.0);
}

TEST(MatrixBinary, HostileFilesAreRefusedUnchanged) {
  TTempDir dir;
  TMatrix m(nullptr);
  m.Resize(2, 2);
  // A known content, so that a refused load which had already resized or cleared the matrix would
  // show.
  m.Fill(3);
  TMat4D m4(nullptr);
  m4.Resize(2, 1, 1, 1);
  TIntMatrix im(nullptr);
  TMat3D m3(nullptr);
  // 2e9 * 2e9 * 8 is 3.2e19 bytes, more than 64 bits hold; a wrapped product could look small
  // enough to pass a test against the file's length.
  const std::string huge2 = dir.Make("h2.bin", Header(2000000000, 2000000000, 0, 0, "", 1));
  const std::string neg2 = dir.Make("n2.bin", Header(-3, 2, 0, 0, "", 1));
  // 600 doubles need 4800 bytes and the file holds one data record of 4096.
  const std::string short2 = dir.Make("s2.bin", Header(600, 1, 0, 0, "", 1) + std::string(4096, '\0'));
  for (const std::string& f : {huge2, neg2, short2}) EXPECT_EQ(m.LoadBinary(f), -3) << f;
  EXPECT_EQ(ToRows(m), (Rows{{3, 3}, {3, 3}}));
  EXPECT_EQ(im.LoadBinary(dir.Make("hi.bin", Header(100000, 100000, 0, 0, "", 2))), -3);
  EXPECT_EQ(m3.LoadBinary(dir.Make("h3.bin", Header(100000, 100000, 100000, 0, "", 1))), -3);
  EXPECT_EQ(m3.LoadBinary(dir.Make("z3.bin", Header(0, 4, 4, 0, "", 1))), -3);
  // 2 * 2e9 * 2e9 is 8e18 elements, which still fits a signed 64-bit number; the step to bytes,
  // times 8, is what overflows.
  const std::string huge4 = dir.Make("h4.bin", Header(2, 1, 2000000000, 2000000000, "", 1));
  EXPECT_EQ(m4.LoadBinary(huge4, 0, 0), -3);
  EXPECT_EQ(m4.LoadBinary(huge4, 1999999999, 0), -3);
  // The header matches the 2 x 1 x 1 x 1 matrix, so the call gets as far as the data and fails
  // there with -4, not with the size's -3.
  EXPECT_EQ(m4.ReadLayer(dir.Make("nodata.bin", Header(2, 1, 1, 1, "", 1)), 1, 1), -4);
  EXPECT_THROW(m4.ReadBinary(huge4, 1999999999, 0), EInOutError);
  TDouble2DArray d{{7}};
  EXPECT_EQ(Read4DLayer(huge4, 2000000000, 2000000000, d), -3);
  EXPECT_EQ(Read4DLayer(dir.Make("n4.bin", Header(-2, 5, 1, 1, "", 1)), 1, 1, d), -3);
  EXPECT_EQ(d, (TDouble2DArray{{7}}));
  EXPECT_EQ(m4.NrOfColumns(), 2);
  EXPECT_EQ(m4.NrOfLayers(), 1);
  // A 2-D file is the wrong kind for this class, which has its own status, -2, apart from the -3
  // for dimensions that cannot be met.
  EXPECT_EQ(m4.LoadBinary(dir.Make("wrong.bin", Header(2, 2, 0, 0, "", 1)), 0, 0), -2);
}

// Headers that declare huge or empty dimensions over no data are refused at
// once: offsets in checked arithmetic, no storage the data cannot fill, no
// loop over empty dimensions.
TEST(MatrixBinary, HugeOrEmptyDimensionsAreRefusedAtOnce) {
  TTempDir dir;
  const int32_t big = 2147483647;
  // Made before the first call, so that the time and memory checks further down cover the refusals
  // in between.
  const TWorkMeter meter;
  TDouble2DArray d{{7}};
  // The offset is about 4.3e9 layers of 1e10 elements, 4.3e19 in all, so it leaves 64 bits even
  // before it is turned into bytes.
  EXPECT_EQ(Read4DLayer(dir.Make("o.bin", Header(100000, 100000, big, 2, "", 1)), big, 2, d), -3);
  // No columns means no bytes, so a test of the file's length alone would let this through, and a
  // loop over its 2147483647 rows would follow. With the dimensions swapped below, the cost would
  // be 400 million empty columns in d.
  EXPECT_EQ(Read4DLayer(dir.Make("c0.bin", Header(0, big, 1, 1, "", 1)), 1, 1, d), -3);
  EXPECT_EQ(Read4DLayer(dir.Make("r0.bin", Header(400000000, 0, 1, 1, "", 1)), 1, 1, d), -3);
  EXPECT_EQ(d, (TDouble2DArray{{7}}));
  // 4000 columns without rows, the very shape the next header declares. The shape test therefore
  // passes and the refusal is the data's -4, not -3.
  TDouble2DArray acc(400000000 / 100000);
  EXPECT_EQ(Read4DLayerAndAccumulate(dir.Make("r0a.bin", Header(4000, 0, 1, 1, "", 1)), 1, 1, acc), -4);
  TMat4D m4(nullptr);
  // Zero columns again need no data, yet walking the layers and slots would take about 4.6e18
  // empty steps.
  EXPECT_THROW(m4.ReadBinary(dir.Make("e4.bin", Header(0, 1, big, big, "", 1)), 0, 0), EInOutError);
  EXPECT_THROW(m4.ReadBinary(dir.Make("o4.bin", Header(100000, 100000, 1000, big, "", 1)), big, big),
               EInOutError);
  EXPECT_EQ(m4.LoadBinary(dir.Make("o4l.bin", Header(100000, 100000, 1000, big, "", 1)), big, big), -3);
  TMatrix m(nullptr);
  m.Resize(2, 1);
  m.Fill(3);
  EXPECT_EQ(m.LoadBinary(dir.Make("e2.bin", Header(big, 0, 0, 0, "", 1))), -3);
  EXPECT_EQ(m.LoadBinary(dir.Make("e2r.bin", Header(0, big, 0, 0, "", 1))), -3);
  EXPECT_EQ(ToRows(m), (Rows{{3, 3}}));
  TIntMatrix im(nullptr);
  EXPECT_EQ(im.LoadBinary(dir.Make("ei.bin", Header(big, 0, 0, 0, "", 2))), -3);
  EXPECT_LT(meter.CpuSeconds(), 1.0);
  EXPECT_LT(meter.PeakRiseMiB(), 64);
  // An empty matrix of a modest side still reads back.
  m.Resize(0, 700);
  m.SaveBinary(dir.Path("ok.bin"));
  TMatrix back(nullptr);
  EXPECT_EQ(back.LoadBinary(dir.Path("ok.bin")), 0);
  EXPECT_EQ(back.NrOfColumns(), 0);
  EXPECT_EQ(back.NrOfRows(), 700);
}

TEST(MatrixBinary, RoundTrips) {
  TTempDir dir;
  auto a = Awkward();
  // A long identifier is cut at 255 bytes, never inside a character.
  std::string id = "MM";
  while (id.size() < 300) id += "\xC3\xA9";  // é
  a->SetDataID(id);
  const std::string f = dir.Path("a.bin");
  a->SaveBinary(f);
  // One header record and 9 doubles, 72 bytes, padded to a second record.
  EXPECT_EQ(std::filesystem::file_size(f), 2 * 4096u);
  TMatrix b(nullptr);
  EventCount ev(b);
  EXPECT_EQ(b.LoadBinary(f), 0);
  EXPECT_EQ(ev.changes, 1);
  EXPECT_EQ(Bits(b), Bits(*a));
  // After the two letters each é takes bytes 2-3, 4-5 and so on up to 254-255. Byte 255 of the
  // text would be the first half of a character, so the cut falls back to 254.
  EXPECT_EQ(b.DataID(), id.substr(0, 254));
  // Row by row: element (2, 1) is the second double of the data.
  int32_t nc, nr, fmt;
  std::string rid;
  EXPECT_TRUE(b.ReadBinaryHeader(f, nc, nr, rid, fmt));
  TFileStream s(f, fmOpenRead);
  // Past the header record and one double. Finding the infinity of column 2, row 1 there shows
  // that the column index runs fastest in the file.
  s.Seek(4096 + 8, soBeginning);
  double second;
  s.ReadBuffer(&second, 8);
  EXPECT_EQ(second, INFINITY);
  TMatrix empty(nullptr);
  empty.Resize(0, 3);
  empty.SaveBinary(f);
  EXPECT_EQ(b.LoadBinary(f), 0);
  EXPECT_EQ(b.NrOfColumns(), 0);
  EXPECT_EQ(b.NrOfRows(), 3);

  TIntMatrix i(nullptr), j(nullptr);
  i.Resize(3, 700);  // more than one record of integers
  // One cell per row is set, which gives the sparse matrix below its 700 entries. The largest
  // value, 700 * 1000003 = 700002100, still fits 32 bits.
  for (int32_t r = 1; r <= 700; ++r) i.SetVal(1 + r % 3, r, r * 1000003);
  i.SaveBinary(f);
  EXPECT_EQ(j.LoadBinary(f), 0);
  EXPECT_EQ(j.CRCofData(), i.CRCofData());
  TIntMatrix sp(nullptr, TIntMatrix::TSparse{3});
  EXPECT_EQ(sp.LoadBinary(f), 0);  // the sparse form keeps its form
  EXPECT_TRUE(sp.IsSparse());
  // The file holds all 2100 cells; the zeros among them do not become entries.
  EXPECT_EQ(sp.NrOfEntries(), 700);
  sp.SparseToArray();
  EXPECT_EQ(sp.CRCofData(), i.CRCofData());
  // The file holds integers by now, and the double matrix refuses that format.
  EXPECT_EQ(b.LoadBinary(f), -2);

  TMat3D m3(nullptr), n3(nullptr);
  m3.Resize(3, 2, 4);
  m3.FillRandomGauss(0, 1);
  m3.SaveBinary(f);
  EXPECT_EQ(n3.LoadBinary(f), 0);
  EXPECT_EQ(n3.CRCofData(), m3.CRCofData());
  TMat4D as4(nullptr);
  // The same file is refused with -2 by LoadBinary below; this call leaves out that test of the
  // kind.
  EXPECT_EQ(as4.LoadBinaryNoFmtCheck(f, 0, 0), 0);  // layers of a 3-D file, one time slot
  EXPECT_EQ(as4.NrOfLayers(), 4);
  EXPECT_EQ(as4.GetVal(3, 2, 4, 1), m3.GetVal(3, 2, 4));
  EXPECT_EQ(as4.LoadBinary(f, 0, 0), -2);

  TMat4D m4(nullptr), n4(nullptr);
  m4.Resize(5, 3, 2, 4);
  m4.FillRandomUniform(-1, 1);
  m4.SetDataID("four");
  // Slots 2 and 3 alone are written, so the file's slot 1 is the matrix's slot 2.
  EXPECT_EQ(m4.SaveBinary(f, 2, 3), 0);
  EXPECT_EQ(n4.LoadBinary(f, 0, 0), 0);
  EXPECT_EQ(n4.NrOfTimeSlots(), 2);
  EXPECT_EQ(n4.GetVal(5, 3, 2, 1), m4.GetVal(5, 3, 2, 2));
  EXPECT_EQ(n4.DataID(), "four");
  // Appending continues the data inside the last record.
  EXPECT_EQ(m4.AppendToBinaryFile(f, 4, 4), 0);
  EXPECT_EQ(m4.AppendToBinaryFile(f, 1, 1), 0);
  // After the two appends the file holds the matrix's slots 2, 3, 4 and 1 in that order, so its
  // slots 3 and 4 are the matrix's 4 and 1. A slot is 30 doubles, 240 bytes, and all four lie in
  // one data record with no padding between them.
  EXPECT_EQ(n4.LoadBinary(f, 3, 4), 0);
  ASSERT_EQ(n4.NrOfTimeSlots(), 2);
  EXPECT_EQ(n4.GetVal(1, 1, 1, 1), m4.GetVal(1, 1, 1, 4));
  EXPECT_EQ(n4.GetVal(5, 3, 2, 2), m4.GetVal(5, 3, 2, 1));
  EXPECT_EQ(n4.LoadBinary(f, 5, 0), -4);
  // Appending to a file that does not exist creates it, header included, as the load that follows
  // shows.
  EXPECT_EQ(m4.AppendToBinaryFile(dir.Path("new.bin"), 0, 0), 0);
  EXPECT_EQ(n4.LoadBinary(dir.Path("new.bin"), 0, 0), 0);
  EXPECT_EQ(n4.CRCofData(), m4.CRCofData());
  TMat4D narrow(nullptr);
  // A matrix that was never resized does not match the file's 5 x 3 x 2, and appending it would
  // shift every later slot.
  EXPECT_EQ(narrow.AppendToBinaryFile(f, 0, 0), -3);
  EXPECT_EQ(m4.SaveBinary(dir.Path("no/such/dir/x.bin"), 0, 0), -1);
}

// ---- XML ----

TEST(MatrixXml, ProcessXmlTag) {
  XmlMatrix m;
  EventCount ev(m);
  // Returns 0 to go on, 1 at the end tag and -1 for a tag that is not valid. A count is merely
  // taken in: the matrix still has one column after both.
  EXPECT_EQ(m.ProcessXmlTag(xmlMatNumCols, "", "3"), 0);
  EXPECT_EQ(m.ProcessXmlTag(xmlMatNumRows, "", "2"), 0);
  EXPECT_EQ(m.NrOfColumns(), 1);
  EXPECT_EQ(m.ProcessXmlTag(xmlMatNumLayers, "", "9"), 0);  // not a 2-D count
  m.SetVal(1, 1, 1);  // (not armed: the counts wait for a reader)
  EXPECT_EQ(m.ProcessXmlTag(xmlMatCell, "ix=\"2\" iy=\"1\"", "1.5"), 0);
  EXPECT_EQ(m.NrOfColumns(), 1);
  EXPECT_EQ(m.ProcessXmlTag(xmlMatEnd, "", ""), 1);
  EXPECT_EQ(m.ProcessXmlTag(xmlInvalid, "", ""), -1);
  EXPECT_EQ(m.ProcessXmlTag(xmlMatBegin, "", ""), 0);

  // Armed by a reader: the first cell applies the counts.
  TStringStream s(
      "<matrix sig=\"Qelvantor\" vers=\"1.0\" id=\"\">\r\n<numcols>3</numcols><numrows>2</numrows>"
      "<cell ix=\"3\" iy=\"2\">2.5E1</cell><cell ix=\"5\" iy=\"1\">7</cell><cell iy=\"1\" ix=\"1\"> -4 </cell>"
      "</matrix>");
  TMatrix r(nullptr);
  ASSERT_TRUE(r.ReadFromXMLStream(&s, ""));
  // The cell at column 5 lies outside the 3 declared columns and is passed over without failing
  // the read. Attributes may come in either order, blanks around a number are dropped, and cells
  // not named are 0.
  EXPECT_EQ(ToRows(r), (Rows{{-4, 0, 0}, {0, 0, 25}}));
}

// An element cut anywhere before its end tag, even just before the last
// '>', is refused and changes nothing.
TEST(MatrixXml, TruncatedElementsAreRefused) {
  TTempDir dir;
  auto a = Awkward();
  TStringStream s;
  a->WriteToXMLStream(s, false, "m");
  const std::string good = s.DataString();
  // 9 is the length of the end tag. Whatever follows it is left out of the cuts, since a text cut
  // there still holds the whole element.
  const size_t end = good.rfind("</matrix>") + 9;
  TMatrix b(nullptr);
  b.Resize(1, 1);
  b.SetVal(1, 1, 7);
  for (size_t n = 0; n < end; ++n) {
    TStringStream in(good.substr(0, n));
    EXPECT_FALSE(b.ReadFromXMLStream(&in, "m")) << n;
    // Every cut is tried from a stream; the file reader, which needs a file written each time,
    // gets every ninth and the last one.
    if (n % 9 == 0 || n + 1 == end) {
      EXPECT_FALSE(b.LoadFromXMLFile(dir.Make("cut.xml", good.substr(0, n)), "m")) << n;
    }
  }
  EXPECT_EQ(ToRows(b), (Rows{{7}}));
  TMat4D m4(nullptr), n4(nullptr);
  m4.Resize(2, 1, 2, 1);
  m4.SaveAsXMLFile(dir.Path("m4.xml"), "x");
  const std::string whole = dir.Read("m4.xml");
  EXPECT_FALSE(n4.LoadFromXMLFile(dir.Make("cut4.xml", whole.substr(0, whole.rfind('>'))), "x"));
  // The uncut file loads, so the refusal before it comes from the missing '>' and nothing else.
  EXPECT_TRUE(n4.LoadFromXMLFile(dir.Path("m4.xml"), "x"));
}

TEST(MatrixXml, RoundTripsOfAllClasses) {
  TTempDir dir;
  auto a = Awkward();
  TStringStream s;
  a->WriteToXMLStream(s, true, "first");
  FromRows({{1, 2}})->WriteToXMLStream(s, false, "  second ");
  const std::string text = s.DataString();
  EXPECT_EQ(text.substr(0, 71), "<?xml version=\"1.0\"?>\r\n<matrix sig=\"Qelvantor\" vers=\"1.0\" id=\"first\">\r\n");
  // The sign of zero has to be in the text, or the comparison of bits further down would fail.
  EXPECT_NE(text.find("  <cell ix=\"1\" iy=\"2\">-0</cell>\r\n"), std::string::npos);
  TMatrix b(nullptr);
  EventCount ev(b);
  // Reading starts at the stream's current position, so each search for an id has to rewind first.
  // Here the reader must pass over the first element to find the second.
  s.SetPosition(0);
  ASSERT_TRUE(b.ReadFromXMLStream(&s, "SECOND"));
  EXPECT_EQ(ToRows(b), (Rows{{1, 2}}));
  s.SetPosition(0);
  ASSERT_TRUE(b.ReadFromXMLStream(&s, "first"));
  EXPECT_EQ(Bits(b), Bits(*a));
  EXPECT_EQ(ev.changes, 2);
  s.SetPosition(0);
  EXPECT_FALSE(b.ReadFromXMLStream(&s, "third"));
  EXPECT_EQ(Bits(b), Bits(*a));

  const std::string f = dir.Path("m.xml");
  // The id contains characters that are markup in XML, so it must be escaped when written and
  // restored before it is compared.
  a->SaveAsXMLFile(f, "a & <b>");
  TMatrix c(nullptr);
  EXPECT_TRUE(c.LoadFromXMLFile(f, "a & <b>"));
  EXPECT_EQ(Bits(c), Bits(*a));
  EXPECT_FALSE(c.LoadFromXMLFile(dir.Path("none.xml"), ""));

  TIntMatrix i(nullptr), j(nullptr);
  i.Resize(3, 2);
  // The digits without the sign, 2147483648, do not fit 32 bits, so a reader that parses first and
  // negates afterwards would fail here.
  i.SetVal(3, 2, INT32_MIN);
  i.SetVal(1, 1, 17);
  i.SaveAsXMLFile(f, "");
  EXPECT_TRUE(j.LoadFromXMLFile(f, ""));
  EXPECT_EQ(j.CRCofData(), i.CRCofData());
  TIntMatrix sp(nullptr, TIntMatrix::TSparse{2}), sq(nullptr, TIntMatrix::TSparse{5});
  sp.Resize(9, 9);
  sp.SetVal(4, 2, 0);  // a stored zero comes back as an entry
  sp.SetVal(2, 7, -6);
  TStringStream ss;
  sp.WriteToXMLStream(ss, false, "");
  ss.SetPosition(0);
  ASSERT_TRUE(sq.ReadFromXMLStream(&ss, ""));
  EXPECT_EQ(sq.NrOfColumns(), 9);
  EXPECT_EQ(sq.NrOfEntries(), 2);
  EXPECT_EQ(sq.GetVal(2, 7), -6);
  TIntMatrix empty(nullptr, TIntMatrix::TSparse{2});
  // The target still holds 9 x 9 with two entries from the read before, so both the new size and
  // the removal of old entries can be seen.
  empty.Resize(4, 3);
  TStringStream es;
  empty.WriteToXMLStream(es, false, "");
  es.SetPosition(0);
  ASSERT_TRUE(sq.ReadFromXMLStream(&es, ""));  // the counts arrive without a cell
  EXPECT_EQ(sq.NrOfColumns(), 4);
  EXPECT_EQ(sq.NrOfEntries(), 0);

  TMat3D m3(nullptr), n3(nullptr);
  m3.Resize(2, 3, 2);
  m3.FillRandomGauss(1, 1e10);
  m3.SetVal(2, 3, 2, std::numeric_limits<double>::quiet_NaN());
  m3.SaveAsXMLFile(f, "");
  EXPECT_TRUE(n3.LoadFromXMLFile(f, ""));
  EXPECT_EQ(n3.CRCofData(), m3.CRCofData());
  TMat4D m4(nullptr), n4(nullptr);
  m4.Resize(2, 2, 3, 2);
  // Values this small would all turn into 0 if they were written with a fixed number of decimals.
  m4.FillRandomUniform(-1e-300, 1e-300);
  m4.SaveAsXMLFile(f, "x");
  EXPECT_TRUE(n4.LoadFromXMLFile(f, "x"));
  EXPECT_EQ(n4.CRCofData(), m4.CRCofData());
}

// The id is compared without case and outer blanks on both sides, by all
// four classes.
TEST(MatrixXml, IdIgnoresCaseAndOuterBlanksOnBothSides) {
  TTempDir dir;
  const std::string f = dir.Path("id.xml");
  const char* asked[] = {"abc", " abc", "ABC  ", "\tAbC", "  abc  "};
  TMatrix m(nullptr);
  TIntMatrix im(nullptr);
  TMat3D m3(nullptr);
  TMat4D m4(nullptr);
  for (const char* saved : {"abc", " ABC "}) {
    for (const char* a : asked) {
      const std::string id = a;
      m.SaveAsXMLFile(f, saved);
      EXPECT_TRUE(m.LoadFromXMLFile(f, id)) << saved << "/" << id;
      im.SaveAsXMLFile(f, saved);
      EXPECT_TRUE(im.LoadFromXMLFile(f, id)) << saved << "/" << id;
      m3.SaveAsXMLFile(f, saved);
      EXPECT_TRUE(m3.LoadFromXMLFile(f, id)) << saved << "/" << id;
      m4.SaveAsXMLFile(f, saved);
      EXPECT_TRUE(m4.LoadFromXMLFile(f, id)) << saved << "/" << id;
    }
    // The file was last written by the 4-D matrix. Saving again from the 2-D one makes sure the
    // refusal below is due to the blank inside the id and not to the class.
    m.SaveAsXMLFile(f, saved);
    EXPECT_FALSE(m.LoadFromXMLFile(f, "a bc"));
  }
}

TEST(MatrixXml, DamagedAndHostileElements) {
  TMatrix m(nullptr);
  m.Resize(2, 1);
  m.Fill(8);
  const std::string start = "<matrix sig=\"Qelvantor\" vers=\"1.0\" id=\"\">\r\n";
  // The third text declares 1e10 cells, 80 GB of doubles, and supplies one, so the size has to be
  // refused before storage is taken for it.
  const std::string bad[] = {
      start + "<numcols>2</numcols><numrows>1</numrows><cell ix=\"1\" iy=\"1\">1</cell>",  // no end
      start + "<numcols>2</numcols><unknown>1</unknown></matrix>",
      start + "<numcols>100000</numcols><numrows>100000</numrows><cell ix=\"1\" iy=\"1\">1</cell></matrix>",
      "<matrix id=\"\"><numcols>1</numcols><numrows>1</numrows></matrix>",  // no signature
  };
  for (const std::string& text : bad) {
    TStringStream s(text);
    EXPECT_FALSE(m.ReadFromXMLStream(&s, "")) << text;
    EXPECT_EQ(ToRows(m), (Rows{{8, 8}}));
  }
  EXPECT_FALSE(m.ReadFromXMLStream(nullptr, ""));
  TMat4D m4(nullptr);
  TTempDir dir;
  const std::string f = dir.Make(
      "h.xml", start + "<numcols>50000</numcols><numrows>50000</numrows><numplanes>9</numplanes>"
                       "<numtimeslots>9</numtimeslots><cell ix=\"1\" iy=\"1\" il=\"1\" it=\"1\">1</cell></matrix>");
  // 50000 * 50000 * 9 * 9 is about 2e11 cells, some 1.6 TB, declared by a text of a few hundred
  // bytes.
  EXPECT_FALSE(m4.LoadFromXMLFile(f, ""));
  EXPECT_EQ(m4.NrOfColumns(), 1);
}

// ---- text files and stream records ----

TEST(MatrixText, StoreAndLoad) {
  TTempDir dir;
  const std::string f = dir.Path("m.txt");
  auto a = Awkward();
  // Four zeros stand for the whole matrix; otherwise they are the first column and row and the
  // last column and row of an area.
  ASSERT_TRUE(a->StoreOnFile(0, 0, 0, 0, f));
  TMatrix b(nullptr);
  EXPECT_FALSE(b.LoadFromFile(f, false));  // too small
  EventCount ev(b);
  ASSERT_TRUE(b.LoadFromFile(f, true));
  EXPECT_EQ(Bits(b), Bits(*a));
  EXPECT_EQ(ev.changes, 2);  // the resize and the end
  // An area goes back into the same cells.
  ASSERT_TRUE(FromRows({{1, 2, 3}, {4, 5, 6}})->StoreOnFile(2, 2, 3, 2, f));
  ASSERT_TRUE(b.LoadFromFile(f, false));
  EXPECT_EQ(b.GetVal(2, 2), 5.0);
  EXPECT_EQ(b.GetVal(3, 2), 6.0);
  // The comparison treats 0 and -0 as equal, so this shows that the 4 next to the stored area was
  // not brought along, not that the sign was kept.
  EXPECT_EQ(b.GetVal(1, 2), -0.0);
  // Damaged files leave the matrix alone.
  const std::string damaged[] = {"1 1 2 1\r\n1 x\r\n", "1 1 2 1\r\n1\r\n", "0 1 1 1\r\n5\r\n", "1 1 1 1\r\n5 6\r\n",
                                 "1 1 2000000000 2000000000\r\n1 2\r\n"};
  // Taken as bits because the matrix holds a NaN, which would make a comparison of values fail
  // even when nothing changed.
  const auto before = Bits(b);
  for (const std::string& text : damaged) {
    EXPECT_FALSE(b.LoadFromFile(dir.Make("d.txt", text), true)) << text;
    EXPECT_EQ(Bits(b), before);
  }
  EXPECT_FALSE(b.LoadFromFile(dir.Path("none.txt"), true));
  EXPECT_FALSE(a->StoreOnFile(0, 0, 0, 0, dir.Path("no/such/dir/m.txt")));

  // The last argument lets the text give the size: there is no area line, and the rows of numbers
  // are counted. The remark, the blank line and the closing word are passed over, but rows of
  // unequal length are refused below.
  ASSERT_TRUE(b.LoadFromFile(dir.Make("auto.txt", "# values\r\n1 2 3\r\n\r\n4 5 6e1\r\nend\r\n"), true, true));
  EXPECT_EQ(ToRows(b), (Rows{{1, 2, 3}, {4, 5, 60}}));
  EXPECT_FALSE(b.LoadFromFile(dir.Make("ragged.txt", "1 2\r\n3\r\n"), true, true));

  TIntMatrix i(nullptr), j(nullptr);
  i.Resize(2, 3);
  i.SetVal(2, 3, INT32_MIN);
  i.SetVal(1, 2, 77);
  ASSERT_TRUE(i.StoreOnFile(0, 0, 0, 0, f));
  ASSERT_TRUE(j.LoadFromFile(f, true));
  EXPECT_EQ(j.CRCofData(), i.CRCofData());
}

TEST(MatrixText, StreamRecords) {
  auto a = Awkward();
  TMemoryStream* ms = nullptr;
  // The pointer is null on entry; the call makes a stream and stores it there. The caller then
  // owns it, hence the unique_ptr.
  a->SaveToStream(ms, 0, 0, 0, 0);
  ASSERT_NE(ms, nullptr);
  std::unique_ptr<TMemoryStream> owned(ms);
  // A record is 16 bytes followed by the values of its area, 8 bytes for each double and 4 for
  // each integer further down.
  EXPECT_EQ(ms->Size(), 16 + 9 * 8);
  a->SaveToStream(ms, 2, 3, 3, 3);  // appended
  ms->SetPosition(0);
  TMatrix b(nullptr);
  ASSERT_TRUE(b.LoadFromStream(ms, true));
  EXPECT_EQ(Bits(b), Bits(*a));
  // Cleared so that the second record's two cells, columns 2 and 3 of row 3, stand out. The first
  // load left the position right at that record, so there is no rewind in between.
  b.Fill(0);
  ASSERT_TRUE(b.LoadFromStream(ms, false));
  EXPECT_EQ(ToRows(b), (Rows{{0, 0, 0}, {0, 0, 0}, {0, -1.0 / 3, 1.7976931348623157e308 / 3}}));
  EXPECT_FALSE(b.LoadFromStream(ms, true));  // at the end
  EXPECT_FALSE(b.LoadFromStream(nullptr, true));
  TMemoryStream shortStream;
  a->SaveToStream(&shortStream, 0, 0, 0, 0);
  // One byte short, so the last value cannot be read in full.
  shortStream.SetSize(shortStream.Size() - 1);
  shortStream.SetPosition(0);
  EXPECT_FALSE(b.LoadFromStream(&shortStream, true));

  TIntMatrix i(nullptr), j(nullptr, TIntMatrix::TSparse{1});
  i.Resize(3, 2);
  i.SetVal(3, 1, -9);
  TMemoryStream is;
  i.SaveToStream(&is, 0, 0, 0, 0);
  EXPECT_EQ(is.Size(), 16 + 6 * 4);
  is.SetPosition(0);
  ASSERT_TRUE(j.LoadFromStream(&is, true));
  EXPECT_EQ(j.NrOfEntries(), 1);
  EXPECT_EQ(j.GetVal(3, 1), -9);
}

TEST(MatrixText, SparseFiles) {
  TTempDir dir;
  const std::string f = dir.Path("s.txt");
  TIntMatrix s(nullptr, TIntMatrix::TSparse{3}), t(nullptr, TIntMatrix::TSparse{1});
  s.Resize(10, 8);
  // Set out of order and with a stored zero among them, which counts as an entry and must survive
  // the file: three come back.
  s.SetVal(7, 2, 5);
  s.SetVal(1, 8, 0);
  s.SetVal(7, 1, -1);
  ASSERT_TRUE(s.StoreSparseMat(f));
  ASSERT_TRUE(t.LoadSparseMat(f));
  EXPECT_EQ(t.NrOfColumns(), 10);
  EXPECT_EQ(t.NrOfRows(), 8);
  ASSERT_EQ(t.NrOfEntries(), 3);
  EXPECT_EQ(t.Entry(2).rowidx, 1);
  EXPECT_EQ(t.GetVal(7, 2), 5);
  TIntMatrix dense(nullptr);
  EXPECT_FALSE(dense.StoreSparseMat(f));
  EXPECT_FALSE(dense.LoadSparseMat(f));
  // In turn: a cell given twice, a column beyond the third, cells out of order, five entries
  // announced with one present, and a huge count with none. The entries must be strictly
  // ascending, which rules out duplicates as well.
  for (const std::string& text : {std::string("3 3 2\r\n1 1 1\r\n1 1 2\r\n"), std::string("3 3 1\r\n4 1 1\r\n"),
                                  std::string("3 3 2\r\n2 1 1\r\n1 1 1\r\n"), std::string("3 3 5\r\n1 1 1\r\n"),
                                  std::string("3 3 999999999\r\n")}) {
    EXPECT_FALSE(t.LoadSparseMat(dir.Make("bad.txt", text))) << text;
    EXPECT_EQ(t.NrOfEntries(), 3);
  }
}

TEST(MatrixAsc, ExportLayoutAndRoundTrip) {
  TTempDir dir;
  const std::string f = dir.Path("m.asc");
  auto a = FromRows({{1.5, -2}, {0, 1e6}, {3.25, 7}});
  ASSERT_EQ(a->ExportAsASC(f, 3, ""), 0);
  // Compared byte by byte because the layout itself is fixed: CRLF line ends, tabs between fields,
  // and numbers right-aligned to 12 characters with the 3 decimals asked for. An empty comment is
  // replaced by a line that names the file.
  EXPECT_EQ(dir.Read("m.asc"),
            "Exported by Qel TMatrix component: " + f + "\r\n2\t;nr. of columns\r\n3\t;nr. of rows\r\n"
            "FALSE FALSE FALSE FALSE\t;row attributes, column names, row names, nominal variables\r\n"
            "       1.500\t      -2.000\r\n       0.000\t 1000000.000\r\n       3.250\t       7.000\r\n");
  TMatrix b(nullptr);
  EventCount ev(b);
  std::string comment;
  ASSERT_EQ(b.ImportASC(f, comment), 0);
  EXPECT_EQ(comment, "Exported by Qel TMatrix component: " + f);
  // Three decimals hold each of these values exactly, so nothing is lost on the way.
  EXPECT_EQ(ToRows(b), ToRows(*a));
  EXPECT_GE(ev.changes, 1);
  // Custom columns: ragged ones get empty fields, tabs and line ends in them blanks.
  const TStr2DArray cust = {{"a", "b\tc", "d\r\ne"}, {"x"}};
  ASSERT_EQ(a->ExportAsASC(f, 1, "two\nlines", cust), 0);
  TStr2DArray back = {{"old"}};
  ASSERT_EQ(b.ImportASC(f, comment, back), 0);
  EXPECT_EQ(comment, "two lines");
  // The outer index is the custom column, the inner one the row. CR and LF each become a blank,
  // which gives two of them in the third field, and the old content of the array is replaced.
  EXPECT_EQ(back, (TStr2DArray{{"a", "b c", "d  e"}, {"x", "", ""}}));
  EXPECT_EQ(ToRows(b), (Rows{{1.5, -2}, {0, 1e6}, {3.3, 7}}));  // one decimal: 3.25 -> 3.3
  // The plain reader skips the custom fields.
  ASSERT_EQ(b.ImportASC(f, comment), 0);
  EXPECT_EQ(b.NrOfColumns(), 2);
  EXPECT_EQ(a->ExportAsASC(dir.Path("no/such/dir/m.asc"), 3, ""), -1);

  TIntMatrix i(nullptr), j(nullptr, TIntMatrix::TSparse{1});
  i.Resize(3, 2);
  i.SetVal(1, 1, INT32_MIN);
  i.SetVal(3, 2, 42);
  ASSERT_EQ(i.ExportAsASC(f, "ints", {{"r1", "r2"}}), 0);
  EXPECT_NE(dir.Read("m.asc").find("\r\n-2147483648\t0\t0\tr1\r\n0\t0\t42\tr2\r\n"), std::string::npos);
  TStr2DArray names;
  ASSERT_EQ(j.ImportASC(f, comment, names), 0);
  EXPECT_EQ(j.NrOfColumns(), 3);
  EXPECT_EQ(j.GetVal(1, 1), INT32_MIN);
  EXPECT_EQ(j.GetVal(3, 2), 42);
  EXPECT_EQ(j.NrOfEntries(), 2);
  EXPECT_EQ(names, (TStr2DArray{{"r1", "r2"}}));
}

TEST(MatrixAsc, ReaderLayoutsAndDamagedFiles) {
  TTempDir dir;
  const std::string head = "c\r\n2\t;nr. of columns\r\n2\t;nr. of rows\r\n";
  TMatrix m(nullptr);
  std::string comment;
  // Names, attributes, NAN and ###, blank lines and LF-only line ends.
  ASSERT_EQ(m.ImportASC(dir.Make("n.asc", head + "TRUE TRUE TRUE FALSE\r\n\"a b\" \"c\"\r\n"
                                               "1 \"row one\" 1.5 NAN\r\n\r\n2 \"r2\" ### -4e-1\n"),
                        comment),
            0);
  // NAN and ### both load as 0. The row attributes, the quoted row names and the line of column
  // names are read past and do not shift the values.
  EXPECT_EQ(ToRows(m), (Rows{{1.5, 0}, {0, -0.4}}));
  // The integer matrix rounds ties to even and refuses values beyond 32 bits.
  TIntMatrix i(nullptr);
  ASSERT_EQ(i.ImportASC(dir.Make("i.asc", head + "FALSE FALSE FALSE FALSE\r\n2.5 3.5\r\n-2.5 7\r\n"), comment), 0);
  EXPECT_EQ(i.GetVal(1, 1), 2);
  EXPECT_EQ(i.GetVal(2, 1), 4);
  EXPECT_EQ(i.GetVal(1, 2), -2);
  EXPECT_EQ(i.ImportASC(dir.Make("big.asc", head + "FALSE FALSE FALSE FALSE\r\n1 2\r\n3 3e9\r\n"), comment), -6);
  // The first row, 1 and 2, was fine, yet the matrix keeps its old 4: values reach it only once
  // the whole file has been accepted.
  EXPECT_EQ(i.GetVal(2, 1), 4);

  const auto before = ToRows(m);
  const struct {
    std::string text;
    int32_t status;
  } damaged[] = {
      {head + "FALSE FALSE FALSE FALSE\r\n1 2\r\n3\r\n", -6},          // a value missing
      {head + "FALSE FALSE FALSE FALSE\r\n1 2\r\n", -6},               // a row missing
      {head + "FALSE FALSE FALSE FALSE\r\n1 2\r\n3 x\r\n", -6},        // no number
      {head + "TRUE FALSE FALSE FALSE\r\n1 1 2\r\nz 3 4\r\n", -5},     // no row attribute
      {"c\r\n0\t;nr. of columns\r\n2\t;nr. of rows\r\n", 255},
      {"c\r\n2\r\n-1\r\nFALSE FALSE FALSE FALSE\r\n", 254},
      {head + "FALSE MAYBE FALSE FALSE\r\n1 2\r\n3 4\r\n", 253},
      // a size no file can hold is refused without taking the memory
      {"c\r\n2000000000\r\n2000000000\r\nFALSE FALSE FALSE FALSE\r\n1 2\r\n", -6},
      // one row of many custom fields among many rows
      {"c\r\n1\r\n300\r\nFALSE FALSE FALSE FALSE\r\n1" + std::string(3000, '\t') + "\r\n" +
           [] {
             // The first row has 3000 custom fields and these 299 have none. A full table would be
             // 900000 strings for a file of a few kilobytes, and the file is refused with -6.
             std::string rows;
             for (int k = 0; k < 299; ++k) rows += "2\r\n";
             return rows;
           }(),
       -6},
  };
  for (const auto& d : damaged) {
    TStr2DArray cust = {{"keep"}};
    // The status tells where reading stopped: 255 and 254 for the column and row counts, 253 for
    // the line of flags, -5 for a row attribute and -6 for the values.
    EXPECT_EQ(m.ImportASC(dir.Make("d.asc", d.text), comment, cust), d.status) << d.text;
    EXPECT_EQ(ToRows(m), before);
    // The caller's array is replaced on success alone, just like the matrix.
    EXPECT_EQ(cust, (TStr2DArray{{"keep"}}));
  }
  EXPECT_EQ(m.ImportASC(dir.Path("none.asc"), comment), -8);
}
