// The byte matrix and the bit field.
#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

#include <immintrin.h>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/detail/Entry.h"
#include "qel/core/detail/NoMemory.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

// Stores a matrix of bytes and a field of bits, and combines, counts, mirrors and randomises them.
// The matrix is one flat vector held column after column, with coordinates counted from 1; its
// setters, resizing and mirroring end in Changed, which raises OnChange. The bit field packs bits
// 0..Size, so Size + 1 of them, into 64-bit words, and steps that can set bits past Size end by
// clearing that tail. Both classes share the logic-operation helpers, while counting goes through
// CountBits, which picks a kernel for the CPU at run time.
template <typename T>
inline T Combine(T a, T b, TLogicOp op) {
  switch (op) {
    case loAND: return a & b;
    case loOR: return a | b;
    case loXOR: return a ^ b;
    case loANDNot: return a & ~b;
    case loORNot: return a | ~b;
    case loXORNot: return a ^ ~b;
  }
  return a;
}

// Works in place on a. Both arrays must hold n elements, which the callers ensure by comparing
// sizes first. An op outside the six cases leaves a unchanged, as in Combine.
template <typename T>
void CombineArrays(T* a, const T* b, size_t n, TLogicOp op) {
  // One loop per operation, so each vectorises.
  switch (op) {
    case loAND: for (size_t i = 0; i < n; ++i) a[i] &= b[i]; break;
    case loOR: for (size_t i = 0; i < n; ++i) a[i] |= b[i]; break;
    case loXOR: for (size_t i = 0; i < n; ++i) a[i] ^= b[i]; break;
    // For bytes, ~b[i] is computed as an int and the assignment keeps its low 8 bits: 0x0F
    // combined with 0x05 gives 0x0A.
    case loANDNot: for (size_t i = 0; i < n; ++i) a[i] &= ~b[i]; break;
    case loORNot: for (size_t i = 0; i < n; ++i) a[i] |= ~b[i]; break;
    case loXORNot: for (size_t i = 0; i < n; ++i) a[i] ^= ~b[i]; break;
  }
}

// ---- bit counting kernels ----

int64_t CountPortable(const uint64_t* w, size_t n) {
  int64_t c = 0;
  for (size_t i = 0; i < n; ++i) c += std::popcount(w[i]);
  return c;
}

// Four separate sums keep the additions from forming one long dependency chain. The second loop
// takes the up to three words left over.
__attribute__((target("popcnt"))) int64_t CountPopcnt(const uint64_t* w, size_t n) {
  int64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    c0 += _mm_popcnt_u64(w[i]);
    c1 += _mm_popcnt_u64(w[i + 1]);
    c2 += _mm_popcnt_u64(w[i + 2]);
    c3 += _mm_popcnt_u64(w[i + 3]);
  }
  for (; i < n; ++i) c0 += _mm_popcnt_u64(w[i]);
  return c0 + c1 + c2 + c3;
}

// Bit counts of the 32 bytes of v, by nibble lookup with vpshufb.
__attribute__((target("avx2"))) inline __m256i ByteCounts(__m256i v) {
  // The 16 counts appear twice because vpshufb looks up within each 128-bit half on its own.
  const __m256i lookup = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3,
                                          1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  const __m256i lo = _mm256_shuffle_epi8(lookup, _mm256_and_si256(v, low4));
  // The shift works on 16-bit units, so bits of the neighbouring byte slide in and the mask must
  // remove them. For byte 0xB7, the nibbles 7 and B each count 3, giving 6.
  const __m256i hi = _mm256_shuffle_epi8(lookup, _mm256_and_si256(_mm256_srli_epi16(v, 4), low4));
  return _mm256_add_epi8(lo, hi);
}

// The byte counts of four vectors are summed (at most 32 per byte) before
// vpsadbw folds them into the four 64-bit lanes.
__attribute__((target("avx2"))) int64_t CountAvx2(const uint64_t* w, size_t n) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i total = zero;
  size_t i = 0;
  // With n = 23, this loop takes 16 words, the next one 4, and CountPortable the last 3.
  for (; i + 16 <= n; i += 16) {
    const auto* p = reinterpret_cast<const __m256i*>(w + i);
    __m256i acc = ByteCounts(_mm256_loadu_si256(p));
    acc = _mm256_add_epi8(acc, ByteCounts(_mm256_loadu_si256(p + 1)));
    acc = _mm256_add_epi8(acc, ByteCounts(_mm256_loadu_si256(p + 2)));
    acc = _mm256_add_epi8(acc, ByteCounts(_mm256_loadu_si256(p + 3)));
    total = _mm256_add_epi64(total, _mm256_sad_epu8(acc, zero));
  }
  for (; i + 4 <= n; i += 4)
    total = _mm256_add_epi64(
        total, _mm256_sad_epu8(ByteCounts(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i))), zero));
  // _mm256_store_si256 requires a 32-byte aligned target. The loads above use the unaligned form,
  // since the words carry no such guarantee.
  alignas(32) int64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), total);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + CountPortable(w + i, n - i);
}

// The CPU test must come before the call: the kernels are compiled with instructions that an older
// processor would reject.
int64_t CountBits(const uint64_t* w, size_t n) {
  if (UseCpuFeature(TCpuFeature::AVX2)) return CountAvx2(w, n);
  if (UseCpuFeature(TCpuFeature::POPCNT)) return CountPopcnt(w, n);
  return CountPortable(w, n);
}

// Rounds Size + 1 bits up to whole words: Size 63 needs one word, Size 64 needs two.
size_t WordsFor(int32_t Size) { return (static_cast<size_t>(Size) + 64) / 64; }

// The bits of the last word that lie in 0..Size.
uint64_t LastWordMask(int32_t Size) {
  const auto used = static_cast<unsigned>((static_cast<size_t>(Size) + 1) % 64);
  // A full last word gets its own case because shifting a 64-bit value by 64 is undefined. Size 63
  // gives all ones, Size 64 gives just bit 0.
  return used == 0 ? ~uint64_t{0} : (uint64_t{1} << used) - 1;
}

}  // namespace

// ---- byte matrix ---------------------------------------------------------------------------

TByteMatrix::TByteMatrix(TComponent* AOwner) {
  detail::Entry(this, [&] {
    FByteMat.assign(1, 0);
    JoinOwner(AOwner);
  });
}

void TByteMatrix::Assign(const TPersistent* Source) {
  detail::Entry(this, [&] {
    if (const auto* src = dynamic_cast<const TByteMatrix*>(Source)) {
      if (src == this) return;
      // The copies that can throw are made into locals first, then swapped in, so a failed
      // allocation leaves this matrix as it was. The handler is taken over along with the data.
      std::vector<uint8_t> bytes = src->FByteMat;
      TNotifyEvent change = src->OnChange;
      FByteMat.swap(bytes);
      FNrCols = src->FNrCols;
      FNrRows = src->FNrRows;
      FDefaultVal = src->FDefaultVal;
      OnChange.swap(change);
      return;
    }
    TComponent::Assign(Source);
  });
}

void TByteMatrix::AssignTo(TPersistent* Dest) const {
  detail::Entry(this, [&] {
    if (auto* d = dynamic_cast<TByteMatrix*>(Dest)) d->Assign(this);
    else TComponent::AssignTo(Dest);
  });
}

void TByteMatrix::SetNrOfColumns(int32_t Value) {
  detail::Entry(this, [&] { Resize(std::max(Value, 1), FNrRows); });
}
void TByteMatrix::SetNrOfRows(int32_t Value) {
  detail::Entry(this, [&] { Resize(FNrCols, std::max(Value, 1)); });
}

// Cell (ix, iy) lies at (ix - 1) * FNrRows + (iy - 1); with 3 rows, column 2, row 3 is index 5.
// Coordinates outside the matrix read as FDefaultVal.
uint8_t TByteMatrix::Byte(int32_t ix, int32_t iy) const {
  if (ix < 1 || ix > FNrCols || iy < 1 || iy > FNrRows) return FDefaultVal;
  return FByteMat[static_cast<size_t>(ix - 1) * FNrRows + (iy - 1)];
}

// Writes outside the matrix are ignored without a notification. A write inside notifies even if
// the value stays the same.
void TByteMatrix::SetByte(int32_t ix, int32_t iy, uint8_t Value) {
  if (ix < 1 || ix > FNrCols || iy < 1 || iy > FNrRows) return;
  FByteMat[static_cast<size_t>(ix - 1) * FNrRows + (iy - 1)] = Value;
  Changed();
}

// For a cell outside the matrix this tests the bit of FDefaultVal, since it reads through Byte.
bool TByteMatrix::Bit(int32_t ix, int32_t iy, int32_t ixBit) const {
  if (ixBit < 0 || ixBit > 7) return false;
  return (Byte(ix, iy) >> ixBit) & 1;
}

void TByteMatrix::SetBit(int32_t ix, int32_t iy, int32_t ixBit, bool Value) {
  if (ix < 1 || ix > FNrCols || iy < 1 || iy > FNrRows || ixBit < 0 || ixBit > 7) return;
  uint8_t& b = FByteMat[static_cast<size_t>(ix - 1) * FNrRows + (iy - 1)];
  const auto mask = static_cast<uint8_t>(1u << ixBit);
  // b refers into the vector, so it must not be used after Changed: a handler may resize the
  // matrix and free that storage.
  b = Value ? static_cast<uint8_t>(b | mask) : static_cast<uint8_t>(b & ~mask);
  Changed();
}

void TByteMatrix::ToggleBit(int32_t Col, int32_t Row, int32_t ixBit) {
  if (Col < 1 || Col > FNrCols || Row < 1 || Row > FNrRows || ixBit < 0 || ixBit > 7) return;
  FByteMat[static_cast<size_t>(Col - 1) * FNrRows + (Row - 1)] ^= static_cast<uint8_t>(1u << ixBit);
  Changed();
}

// Keeps the cells common to both sizes and sets new ones to 0, not to FDefaultVal. Returns false,
// with no notification, if the size is unchanged or not positive.
bool TByteMatrix::Resize(int32_t NrColumns, int32_t NrRows) {
  return detail::Entry(this, [&] {
    if ((NrColumns == FNrCols && NrRows == FNrRows) || NrColumns <= 0 || NrRows <= 0) return false;
    std::vector<uint8_t> m(static_cast<size_t>(NrColumns) * static_cast<size_t>(NrRows), 0);
    const int32_t nc = std::min(NrColumns, FNrCols), nr = std::min(NrRows, FNrRows);
    // The column stride changes with the row count, so each column is copied to its new start:
    // going from 3 to 4 rows, column 2 moves from index 3 to index 4.
    for (int32_t c = 0; c < nc; ++c)
      std::copy_n(FByteMat.begin() + static_cast<ptrdiff_t>(c) * FNrRows, nr,
                  m.begin() + static_cast<ptrdiff_t>(c) * NrRows);
    FByteMat.swap(m);
    FNrCols = NrColumns;
    FNrRows = NrRows;
    // Comes after the buffer and both dimensions are in place, so a handler sees a consistent
    // matrix.
    Changed();
    return true;
  });
}

void TByteMatrix::Changed() {
  if (OnChange) detail::Entry(this, [this] { detail::CallApplication(OnChange, this); });
}

void TByteMatrix::Fill(uint8_t Value) {
  detail::Entry(this, [&] {
    std::fill(FByteMat.begin(), FByteMat.end(), Value);
    Changed();
  });
}

void TByteMatrix::MirrorColumns() {
  detail::Entry(this, [&] {
    // Swaps whole columns from the outside in. With 5 columns, 1 trades with 5 and 2 with 4, while
    // 3 stays put.
    for (int32_t i = 1, j = FNrCols; i < j; ++i, --j)
      std::swap_ranges(FByteMat.begin() + static_cast<ptrdiff_t>(i - 1) * FNrRows,
                       FByteMat.begin() + static_cast<ptrdiff_t>(i) * FNrRows,
                       FByteMat.begin() + static_cast<ptrdiff_t>(j - 1) * FNrRows);
    Changed();
  });
}

void TByteMatrix::MirrorRows() {
  detail::Entry(this, [&] {
    // A column is contiguous, so mirroring the rows means reversing each column in place.
    for (int32_t c = 0; c < FNrCols; ++c) {
      auto col = FByteMat.begin() + static_cast<ptrdiff_t>(c) * FNrRows;
      std::reverse(col, col + FNrRows);
    }
    Changed();
  });
}

void TByteMatrix::CombineWith(const TByteMatrix* SecondByteMatrix, TLogicOp Operation) {
  detail::Entry(this, [&] {
    // Both dimensions must match, otherwise nothing happens; equal byte counts alone would not do,
    // as 2 by 3 and 3 by 2 lay out cells differently.
    if (!SecondByteMatrix || SecondByteMatrix->FNrCols != FNrCols || SecondByteMatrix->FNrRows != FNrRows) return;
    if (SecondByteMatrix == this) {
      for (uint8_t& b : FByteMat) b = Combine<uint8_t>(b, b, Operation);
      return;
    }
    CombineArrays(FByteMat.data(), SecondByteMatrix->FByteMat.data(), FByteMat.size(), Operation);
  });
}

// ---- bit field -------------------------------------------------------------------------------

TBitFld::TBitFld(TComponent* AOwner) {
  detail::Entry(this, [&] {
    // Gives 16 words, enough for bits 0..1000.
    FBits.assign(WordsFor(1000), 0);
    JoinOwner(AOwner);
  });
}

void TBitFld::Assign(const TPersistent* Source) {
  detail::Entry(this, [&] {
    if (const auto* src = dynamic_cast<const TBitFld*>(Source)) {
      if (src != this) {
        FBits = src->FBits;
        FSize = src->FSize;
      }
      return;
    }
    TComponent::Assign(Source);
  });
}

void TBitFld::AssignTo(TPersistent* Dest) const {
  detail::Entry(this, [&] {
    if (auto* d = dynamic_cast<TBitFld*>(Dest)) d->Assign(this);
    else TComponent::AssignTo(Dest);
  });
}

// Bits above Size are kept clear, so counts and growth never see them.
void TBitFld::ClearTail() { FBits.back() &= LastWordMask(FSize); }

void TBitFld::SetSize(int32_t Value) {
  detail::Entry(this, [&] {
    // Refusing sizes below 1 also keeps FBits from becoming empty, which ClearTail relies on when
    // it takes the last word.
    if (Value <= 0 || Value == FSize) return;
    FBits.resize(WordsFor(Value), 0);
    FSize = Value;
    // Must follow the FSize update, because the mask is derived from it. Shrinking from 100 to 70
    // keeps two words, and this drops bits 71..100; otherwise they would reappear on later growth.
    ClearTail();
  });
}

// ix equal to FSize is a valid index. Bit 70 is found in word 1 at position 6.
bool TBitFld::Bit(int32_t ix) const {
  if (ix < 0 || ix > FSize) return false;
  return (FBits[static_cast<size_t>(ix) >> 6] >> (ix & 63)) & 1;
}

void TBitFld::SetBit(int32_t ix, bool Value) {
  if (ix < 0 || ix > FSize) return;
  const uint64_t mask = uint64_t{1} << (ix & 63);
  uint64_t& w = FBits[static_cast<size_t>(ix) >> 6];
  w = Value ? (w | mask) : (w & ~mask);
}

void TBitFld::ToggleBit(int32_t ix) {
  if (ix < 0 || ix > FSize) return;
  FBits[static_cast<size_t>(ix) >> 6] ^= uint64_t{1} << (ix & 63);
}

void TBitFld::Clear() {
  detail::Entry(this, [&] { std::fill(FBits.begin(), FBits.end(), 0); });
}

void TBitFld::Clone(const TBitFld* Source) {
  detail::Entry(this, [&] {
    if (Source) Assign(Source);
  });
}

int32_t TBitFld::CountTrueBits() const {
  return detail::Entry(this, [&] {
    // Size + 1 bits can be one more than an int32_t holds.
    return static_cast<int32_t>(std::min<int64_t>(CountBits(FBits.data(), FBits.size()), INT32_MAX));
  });
}

// Returns the lowest set index, or -1 if no bit is set.
int32_t TBitFld::FirstTrueBit() const {
  return detail::Entry(this, [&] {
    for (size_t i = 0; i < FBits.size(); ++i)
      if (FBits[i]) return static_cast<int32_t>(i * 64 + static_cast<size_t>(std::countr_zero(FBits[i])));
    return -1;
  });
}

void TBitFld::MakeListOfBits(TIntArray& BitList, bool State) const {
  detail::Entry(this, [&] {
    const int32_t ones = CountTrueBits();
    BitList.clear();
    // Reserves for the exact number of matches, so the list normally fills without reallocating;
    // zeros are the Size + 1 bits less the ones.
    BitList.reserve(static_cast<size_t>(State ? ones : int64_t{FSize} + 1 - ones));
    const size_t n = FBits.size();
    for (size_t i = 0; i < n; ++i) {
      uint64_t w = State ? FBits[i] : ~FBits[i];
      // Inverting turns the clear tail into ones, which would be listed as indices beyond Size.
      if (!State && i == n - 1) w &= LastWordMask(FSize);
      while (w) {
        BitList.push_back(static_cast<int32_t>(i * 64 + static_cast<size_t>(std::countr_zero(w))));
        // Removes the lowest set bit, so indices come out in ascending order and the loop runs
        // once per match: 0b1100 yields 2, then 3.
        w &= w - 1;
      }
    }
  });
}

void TBitFld::Invert() {
  detail::Entry(this, [&] {
    for (uint64_t& w : FBits) w = ~w;
    // The flip also set the bits past Size.
    ClearTail();
  });
}

void TBitFld::CombineWith(const TBitFld* SecondBArray, TLogicOp Operation) {
  detail::Entry(this, [&] {
    if (!SecondBArray || SecondBArray->FSize != FSize) return;
    if (SecondBArray == this) {
      for (uint64_t& w : FBits) w = Combine<uint64_t>(w, w, Operation);
    } else {
      CombineArrays(FBits.data(), SecondBArray->FBits.data(), FBits.size(), Operation);
    }
    // loORNot and loXORNot turn two clear tails into ones, so the tail is cleared again.
    ClearTail();
  });
}

void TBitFld::RandomFill(double Percent) {
  detail::Entry(this, [&] {
    // NaN fails every comparison, so it needs its own test to end up as 0.
    if (std::isnan(Percent) || Percent < 0) Percent = 0;
    if (Percent > 100) Percent = 100;
    SetRandBitsIntern(Round<int32_t>(Percent * 0.01 * FSize));
  });
}

void TBitFld::RandomFill(int32_t NBits) {
  detail::Entry(this, [&] { SetRandBitsIntern(std::min(std::max(NBits, 0), FSize)); });
}

void TBitFld::SetRandBitsIntern(int32_t n) {
  detail::Entry(this, [&] {
    const int64_t bits = int64_t{FSize} + 1;
    // The loops below end only after finding n distinct bits to set, or bits - n to clear, so n
    // must not exceed the number of bits.
    n = static_cast<int32_t>(std::clamp<int64_t>(n, 0, std::min<int64_t>(bits, INT32_MAX)));
    auto draw = [this] { return static_cast<int32_t>(Round<int64_t>(Random() * FSize)); };
    // Starts from whichever state is nearer the goal, so that few draws hit a bit already handled.
    // With FSize 9 there are 10 bits: n = 4 sets four in an empty field, n = 7 clears three in a
    // full one.
    if (n <= FSize / 2) {
      std::fill(FBits.begin(), FBits.end(), 0);
      for (int32_t set = 0; set < n;) {
        const int32_t ix = draw();
        // A repeated index is not counted and is simply drawn again, which makes the final count
        // exact.
        if (!Bit(ix)) {
          SetBit(ix, true);
          ++set;
        }
      }
    } else {
      std::fill(FBits.begin(), FBits.end(), ~uint64_t{0});
      ClearTail();
      // Exactly n bits stay set, so both strategies agree on the count.
      for (int64_t clear = bits - n; clear > 0;) {
        const int32_t ix = draw();
        if (Bit(ix)) {
          SetBit(ix, false);
          --clear;
        }
      }
    }
  });
}

}  // namespace qel
