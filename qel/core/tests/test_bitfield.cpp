/*
 * Checks the bit field TBitFld and the byte matrix TByteMatrix through their public calls. The bit
 * field is compared with a std::vector<bool> that receives the same operations, with Op as the
 * single-bit rule for combinations and ExpectSame as the full comparison. Bit indexes run from 0
 * to Size inclusive, so a field holds Size + 1 bits, while matrix columns and rows count from 1.
 * Many cases grow a field after an operation, since that exposes bits wrongly set above the old
 * Size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "qel/core/Qel_dstruct.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/System.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;

namespace {

// Reference form of a combination, on single bits.
bool Op(bool a, bool b, TLogicOp op) {
  // The Not forms negate the second operand only, so loANDNot with a = 1, b = 0 gives 1.
  switch (op) {
    case loAND: return a && b;
    case loOR: return a || b;
    case loXOR: return a != b;
    case loANDNot: return a && !b;
    case loORNot: return a || !b;
    case loXORNot: return a == b;
  }
  return a;
}

std::vector<bool> Bits(const TBitFld& f) {
  std::vector<bool> v(static_cast<size_t>(f.Size()) + 1);
  for (int32_t i = 0; i <= f.Size(); ++i) v[static_cast<size_t>(i)] = f.Bit(i);
  return v;
}

// Compares every query of the field with the model.
void ExpectSame(const TBitFld& f, const std::vector<bool>& m) {
  // ASSERT leaves only this helper, so a caller that must stop as well has to ask HasFatalFailure.
  ASSERT_EQ(static_cast<size_t>(f.Size()) + 1, m.size());
  TIntArray ones, zeros, mOnes, mZeros;
  for (size_t i = 0; i < m.size(); ++i) (m[i] ? mOnes : mZeros).push_back(static_cast<int32_t>(i));
  ASSERT_EQ(Bits(f), m);
  EXPECT_FALSE(f.Bit(-1));
  EXPECT_FALSE(f.Bit(f.Size() + 1));
  EXPECT_EQ(f.CountTrueBits(), static_cast<int32_t>(mOnes.size()));
  EXPECT_EQ(f.FirstTrueBit(), mOnes.empty() ? -1 : mOnes[0]);
  f.MakeListOfBits(ones, true);
  f.MakeListOfBits(zeros, false);
  EXPECT_EQ(ones, mOnes);
  EXPECT_EQ(zeros, mZeros);
}

}  // namespace

TEST(BitFld, NewFieldAndSmallField) {
  TBitFld f(nullptr);
  EXPECT_EQ(f.Size(), 1000);
  f.SetBit(1000, true);
  // Indexes outside 0 to Size are ignored; writing one doesn't enlarge the field.
  f.SetBit(1001, true);
  f.SetBit(-1, true);
  EXPECT_TRUE(f.Bit(1000));
  EXPECT_FALSE(f.Bit(1001));
  EXPECT_EQ(f.CountTrueBits(), 1);
  f.Clear();
  EXPECT_EQ(f.CountTrueBits(), 0);
  EXPECT_EQ(f.FirstTrueBit(), -1);

  f.SetSize(10);
  f.SetBit(3, true);
  f.SetBit(10, true);
  EXPECT_EQ(f.CountTrueBits(), 2);
  EXPECT_EQ(f.FirstTrueBit(), 3);
  TIntArray list;
  f.MakeListOfBits(list, true);
  EXPECT_EQ(list, TIntArray({3, 10}));
  // The list still holds 3 and 10 here, and the call replaces them instead of appending.
  f.MakeListOfBits(list, false);
  EXPECT_EQ(list, TIntArray({0, 1, 2, 4, 5, 6, 7, 8, 9}));
  f.SetSize(0);
  // Sizes below 1 are refused and the old Size stays.
  f.SetSize(-4);
  EXPECT_EQ(f.Size(), 10);
}

TEST(BitFld, RandomFillSetsExactCounts) {
  TRestore keep(RandSeed, 12345u);
  struct Case {
    int32_t size;
    double percent;  // NaN: use nbits
    int32_t nbits;
    int32_t expected;
  };
  const double nbits = std::nan("");
  // Percentages are taken of Size, not of the Size + 1 bits, so 100 percent of 1000 sets 1000 of
  // 1001 bits. Halves go to the even number: 50 percent of 63 is 31.5 and gives 32, 25 percent of
  // 2 is 0.5 and gives 0. Negative requests end at 0 and too large ones at Size.
  const Case cases[] = {
      {1000, 0.0, 0, 0},       {1000, nbits, 5, 5},      {1000, nbits, -3, 0},   {1000, -3.0, 0, 0},
      {1000, 100.0, 0, 1000},  {1000, 250.0, 0, 1000},   {1000, 60.0, 0, 600},   {1000, nbits, 2000, 1000},
      {1000, nbits, 501, 501}, {1000, nbits, 500, 500},  {63, 50.0, 0, 32},      {1, nbits, 1, 1},
      {64, 100.0, 0, 64},      {2, 25.0, 0, 0},
  };
  for (const Case& c : cases) {
    TBitFld f(nullptr);
    f.SetSize(c.size);
    // The argument type picks the overload: an int32_t is a number of bits, a double a percentage.
    if (std::isnan(c.percent)) f.RandomFill(c.nbits);
    else f.RandomFill(c.percent);
    EXPECT_EQ(f.CountTrueBits(), c.expected) << c.size << " " << c.percent << " " << c.nbits;
    // Nothing set beyond Size shows up when the field grows.
    f.SetSize(c.size + 200);
    EXPECT_EQ(f.CountTrueBits(), c.expected);
  }
  TBitFld f(nullptr);
  f.RandomFill(std::nan(""));
  EXPECT_EQ(f.CountTrueBits(), 0);
}

TEST(BitFld, CombinationsKeepBitsAboveSizeClear) {
  TBitFld a(nullptr), b(nullptr), other(nullptr);
  a.SetSize(70);
  b.SetSize(70);
  a.SetBit(1, true);
  b.SetBit(1, true);
  // The fields are equal in all 71 bits, so loXORNot sets every one of them. Growing to 200 below
  // must not bring up more.
  a.CombineWith(&b, loXORNot);
  EXPECT_EQ(a.CountTrueBits(), 71);
  other.SetSize(71);
  // An AND with this empty field would clear everything, so a count of 71 proves the call was
  // skipped.
  a.CombineWith(&other, loAND);  // another Size: no change
  EXPECT_EQ(a.CountTrueBits(), 71);
  a.SetSize(200);
  EXPECT_EQ(a.CountTrueBits(), 71);
  EXPECT_FALSE(a.Bit(71));

  TBitFld c(nullptr);
  c.SetSize(9);
  c.Invert();
  EXPECT_EQ(c.CountTrueBits(), 10);
  c.SetSize(16);
  EXPECT_EQ(c.CountTrueBits(), 10);
  // Combining a field with itself has to work too: a || !a is true for all 17 bits.
  c.CombineWith(&c, loORNot);
  EXPECT_EQ(c.CountTrueBits(), 17);

  TBitFld d(nullptr);
  d.Assign(&c);
  EXPECT_EQ(d.Size(), 16);
  EXPECT_EQ(Bits(d), Bits(c));
  d.Clone(nullptr);
  EXPECT_EQ(d.Size(), 16);
}

// Random operation sequences against std::vector<bool>.
TEST(BitFld, MatchesModelUnderRandomOperations) {
  // The fixed seed makes a failing sequence repeatable.
  std::mt19937 rng(77);
  for (int32_t start : {1, 63, 64, 65, 200, 1000}) {
    TBitFld f(nullptr), g(nullptr);
    f.SetSize(start);
    g.SetSize(start);
    std::vector<bool> m(static_cast<size_t>(start) + 1), mg = m;
    for (int step = 0; step < 400; ++step) {
      const int32_t size = f.Size();
      // The index runs from -2 to size + 2, which puts two invalid positions on either side of the
      // field.
      const auto ix = static_cast<int32_t>(rng() % static_cast<uint32_t>(size + 5)) - 2;
      const bool in = ix >= 0 && ix <= size;
      switch (rng() % 9) {
        case 0: case 1: {
          const bool v = rng() % 2;
          f.SetBit(ix, v);
          if (in) m[static_cast<size_t>(ix)] = v;
          break;
        }
        case 2:
          f.ToggleBit(ix);
          if (in) m[static_cast<size_t>(ix)] = !m[static_cast<size_t>(ix)];
          break;
        case 3:
          f.Invert();
          m.flip();
          break;
        case 4: {  // g gets random bits, then combines into f
          for (int32_t i = 0; i <= g.Size(); ++i) {
            const bool v = rng() % 2;
            g.SetBit(i, v);
            mg[static_cast<size_t>(i)] = v;
          }
          // The cast relies on the six TLogicOp values being 0 to 5.
          const auto op = static_cast<TLogicOp>(rng() % 6);
          f.CombineWith(&g, op);
          // Fields of different Size don't combine, so the model must stay as it is then.
          if (g.Size() == f.Size())
            for (size_t i = 0; i < m.size(); ++i) m[i] = Op(m[i], mg[i], op);
          break;
        }
        case 5: {
          const int32_t ns = 1 + static_cast<int32_t>(rng() % 300);
          f.SetSize(ns);
          m.resize(static_cast<size_t>(ns) + 1, false);
          // Resizing g only half of the time leaves the sizes different for some later
          // combinations.
          if (rng() % 2) {
            g.SetSize(ns);
            mg.resize(static_cast<size_t>(ns) + 1, false);
          }
          break;
        }
        case 6:
          // Clearing is kept rare, or the field would be nearly empty for much of the run.
          if (rng() % 8 == 0) {
            f.Clear();
            m.assign(m.size(), false);
          }
          break;
        default:
          break;
      }
      ExpectSame(f, m);
      // Once field and model differ, later steps would only repeat the same failure.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(BitFld, CountKernelsAgree) {
  std::mt19937_64 rng(3);
  for (int32_t size : {0 + 1, 63, 64, 255, 256, 1023, 1024, 5000, 100003}) {
    TBitFld f(nullptr);
    f.SetSize(size);
    int32_t expected = 0;
    for (int32_t i = 0; i <= size; ++i)
      if (rng() % 3 == 0) {
        f.SetBit(i, true);
        ++expected;
      }
    EXPECT_EQ(f.CountTrueBits(), expected) << size;
    // Holds until the end of the loop body, so the same field is counted first with the default
    // kernel and then with the portable one.
    TForcePortableKernels portable;
    EXPECT_EQ(f.CountTrueBits(), expected) << size;
  }
}

TEST(ByteMatrix, BoundsDefaultsAndBits) {
  TByteMatrix m(nullptr);
  EXPECT_EQ(m.NrOfColumns(), 1);
  EXPECT_EQ(m.Byte(1, 1), 0);
  EXPECT_TRUE(m.Resize(3, 2));
  m.SetDefaultValue(7);
  EXPECT_EQ(m.Byte(0, 1), 7);
  EXPECT_EQ(m.Byte(4, 1), 7);
  EXPECT_EQ(m.Byte(1, 3), 7);
  // Outside the matrix the bits come from the default value: 7 has bits 0 to 2 set and bit 3
  // clear.
  EXPECT_TRUE(m.Bit(4, 1, 0));
  EXPECT_FALSE(m.Bit(4, 1, 3));
  EXPECT_FALSE(m.Bit(1, 1, 8));
  m.SetByte(3, 2, 0x81);
  EXPECT_EQ(m.Byte(3, 2), 0x81);
  EXPECT_TRUE(m.Bit(3, 2, 7));
  m.SetBit(3, 2, 7, false);
  m.SetBit(3, 2, 1, true);
  m.SetBit(3, 2, 9, true);
  m.SetBit(4, 2, 1, true);
  // From 0x81, clearing bit 7 leaves 0x01 and setting bit 1 gives 0x03. Bit 9 and column 4 are out
  // of range and change nothing.
  EXPECT_EQ(m.Byte(3, 2), 0x03);
  m.ToggleBit(3, 2, 0);
  m.ToggleBit(3, 2, -1);
  EXPECT_EQ(m.Byte(3, 2), 0x02);

  // The single setters raise a value below 1 to 1, whereas Resize refuses it and returns false.
  m.SetNrOfColumns(0);
  EXPECT_EQ(m.NrOfColumns(), 1);
  EXPECT_EQ(m.NrOfRows(), 2);
  m.SetNrOfRows(-5);
  EXPECT_EQ(m.NrOfRows(), 1);
}

TEST(ByteMatrix, ResizeMirrorsAndEvents) {
  TByteMatrix m(nullptr);
  int events = 0;
  TObject* sender = nullptr;
  m.OnChange = [&](TObject* s) {
    sender = s;
    ++events;
  };
  ASSERT_TRUE(m.Resize(3, 3));
  // Each byte names its own place, 23 being column 2, row 3, so the mirrored positions can be read
  // off directly.
  for (int32_t c = 1; c <= 3; ++c)
    for (int32_t r = 1; r <= 3; ++r) m.SetByte(c, r, static_cast<uint8_t>(10 * c + r));
  events = 0;
  EXPECT_FALSE(m.Resize(3, 3));
  EXPECT_FALSE(m.Resize(0, 4));
  EXPECT_EQ(events, 0);
  m.MirrorRows();
  EXPECT_EQ(m.Byte(1, 1), 13);
  EXPECT_EQ(m.Byte(1, 2), 12);
  EXPECT_EQ(m.Byte(2, 3), 21);
  m.MirrorColumns();
  EXPECT_EQ(m.Byte(1, 1), 33);
  EXPECT_EQ(m.Byte(2, 1), 23);
  // A mirror call raises one event for the whole matrix, not one per byte.
  EXPECT_EQ(events, 2);
  ASSERT_TRUE(m.Resize(2, 4));  // overlap kept, new bytes 0
  EXPECT_EQ(m.Byte(1, 1), 33);
  EXPECT_EQ(m.Byte(2, 3), 21);
  EXPECT_EQ(m.Byte(2, 4), 0);
  EXPECT_EQ(m.Byte(3, 1), 0);
  m.MirrorColumns();
  EXPECT_EQ(m.Byte(1, 1), 23);
  m.Fill(9);
  EXPECT_EQ(m.Byte(2, 4), 9);
  EXPECT_EQ(events, 5);
  EXPECT_EQ(sender, &m);

  TByteMatrix copy(nullptr);
  copy.Assign(&m);
  // Assign raises no event through the copied handler.
  EXPECT_EQ(events, 5);
  EXPECT_EQ(copy.NrOfColumns(), 2);
  EXPECT_EQ(copy.Byte(2, 4), 9);
  copy.SetByte(1, 1, 1);  // the handler came along
  EXPECT_EQ(events, 6);
  EXPECT_EQ(sender, &copy);
}

TEST(ByteMatrix, CombineWith) {
  const uint8_t a = 0xCA, b = 0x5C;
  const struct {
    TLogicOp op;
    uint8_t result;
  } cases[] = {{loAND, 0x48}, {loOR, 0xDE}, {loXOR, 0x96}, {loANDNot, 0x82}, {loORNot, 0xEB}, {loXORNot, 0x69}};
  for (const auto& c : cases) {
    TByteMatrix x(nullptr), y(nullptr), z(nullptr);
    x.Resize(2, 3);
    y.Resize(2, 3);
    // This matrix also has six bytes, so the mismatch must be found from columns and rows, not
    // from the total.
    z.Resize(3, 2);
    x.Fill(a);
    y.Fill(b);
    int events = 0;
    x.OnChange = [&](TObject*) { ++events; };
    x.CombineWith(&z, c.op);
    EXPECT_EQ(x.Byte(2, 3), a);
    x.CombineWith(&y, c.op);
    EXPECT_EQ(x.Byte(1, 1), c.result) << int(c.op);
    EXPECT_EQ(x.Byte(2, 3), c.result);
    // Unlike Fill, Resize and the mirror calls, CombineWith doesn't raise OnChange.
    EXPECT_EQ(events, 0);
  }
}
