// The string table's sort over keys read once per row: the keys are ranked
// once, then the comb sort's passes run over the ranks, so that every
// exchange, and so the order and the progress steps, are those of comparing
// the keys themselves.  The work needs 20 bytes per row, in huge pages where
// it is large, and no copy of the table's texts: fresh memory is much of the
// cost.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/core/detail/DStruct.h"
#include "qel/core/detail/Entry.h"
#include "qel/core/detail/NoMemory.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/System.h"
#include "qel/platform/detail/HugePages.h"

namespace qel {

using detail::CompareFolded;
using detail::FoldedByte;

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull, kHighBits = 0x8080808080808080ull;

// The 8 key bytes from From on, big-endian, zeros past the end, A-Z folded
// to a-z: two keys whose words differ compare as the keys do.
inline uint64_t FoldedWord(std::string_view k, size_t From) {
  uint64_t w = 0;
  if (k.size() >= From + 8) {
    std::memcpy(&w, k.data() + From, 8);
  } else if (k.size() > From) {
    std::memcpy(&w, k.data() + From, k.size() - From);
  }
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  // A byte below 128 sets its high bit in the first sum from 'A' on and in
  // the second from 'Z' + 1 on; no sum carries into the next byte.
  const uint64_t low = w & ~kHighBits;
  const uint64_t upper = ((low + (0x80 - 'A') * kOnes) ^ (low + (0x80 - 'Z' - 1) * kOnes)) & ~w & kHighBits;
  return w | (upper >> 2);
}

// The texts of a column by logical row (from 0) as keys.
struct TColumnKeys {
  const TStringArray& Table;
  int32_t Col;
  std::string_view operator[](size_t i) const { return Table.ElemView(Col, static_cast<int32_t>(i) + 1); }
};

// Items in the order of their high halves, equal ones keeping their order:
// byte-wide passes from A to B and back, those where every item has the same
// byte left out.  Returns the buffer that holds them.
uint64_t* SortByHighHalf(uint64_t* A, uint64_t* B, size_t n) {
  std::array<std::array<uint32_t, 256>, 4> count{};
  for (size_t i = 0; i < n; ++i)
    for (size_t d = 0; d < 4; ++d) ++count[d][(A[i] >> (32 + 8 * d)) & 0xFF];
  for (size_t d = 0; d < 4; ++d) {
    std::array<uint32_t, 256>& c = count[d];
    const unsigned shift = 32 + 8 * static_cast<unsigned>(d);
    if (c[(A[0] >> shift) & 0xFF] == n) continue;
    uint32_t sum = 0;
    for (uint32_t& k : c) {
      const uint32_t x = k;
      k = sum;
      sum += x;
    }
    for (size_t i = 0; i < n; ++i) B[c[(A[i] >> shift) & 0xFF]++] = A[i];
    std::swap(A, B);
  }
  return A;
}

// The pairs from position First on, one at a time.
bool CombSortPassPortable(uint64_t* v, size_t First, size_t n, size_t g) {
  uint64_t exchanged = 0;
  for (size_t i = First; i + g < n; ++i) {
    const uint64_t a = v[i], b = v[i + g];
    const uint64_t swap = (a >> 32) > (b >> 32);
    // Branch-free: half the exchanges of an early pass cannot be predicted.
    const uint64_t mask = 0 - swap, d = (a ^ b) & mask;
    v[i] = a ^ d;
    v[i + g] = b ^ d;
    exchanged |= swap;
  }
  return exchanged != 0;
}

#if defined(__x86_64__)
// Four pairs at once: with a gap of 4 or more none of them reads what another
// writes, and the next four read what these wrote, as one at a time would.
__attribute__((target("avx2"))) bool CombSortPassAvx2(uint64_t* v, size_t n, size_t g) {
  __m256i any = _mm256_setzero_si256();
  const __m256i sign = _mm256_set1_epi64x(static_cast<int64_t>(0x8000000000000000ull));
  size_t i = 0;
  for (; i + g + 4 <= n; i += 4) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i + g));
    // The high halves compared without sign (their sign bits flipped), the
    // answer copied onto the low halves.
    const __m256i gt = _mm256_cmpgt_epi32(_mm256_xor_si256(a, sign), _mm256_xor_si256(b, sign));
    const __m256i swap = _mm256_shuffle_epi32(gt, 0xF5);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + i), _mm256_blendv_epi8(a, b, swap));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + i + g), _mm256_blendv_epi8(b, a, swap));
    any = _mm256_or_si256(any, swap);
  }
  const bool exchanged = CombSortPassPortable(v, i, n, g);
  return !_mm256_testz_si256(any, any) || exchanged;
}
#endif

// The comb sort's passes over the logical rows of S (at least one) by their
// keys: Primary, ties by Secondary (when given), the rows with Last set (when
// given) after all others.  AfterPass hears the gap of every pass.
template <class Keys, class AfterPassFn>
void RankedCombSort(TStringArray& S, const Keys& Primary, const Keys* Secondary, bool Ascending,
                    const std::vector<uint8_t>* Last, AfterPassFn&& AfterPass) {
  const auto n = static_cast<size_t>(S.NrOfRows());
  // Bytes every primary key begins with tell nothing: the words start after them.
  const std::string_view first = Primary[0];
  size_t common = first.size();
  for (size_t i = 1; i < n && common > 0; ++i) {
    const std::string_view k = Primary[i];
    size_t j = 0;
    const size_t m = std::min(common, k.size());
    while (j < m && FoldedByte(k[j]) == FoldedByte(first[j])) ++j;
    common = j;
  }
  // Per row the first four bytes after them in the high half, the row in the
  // low one, and the next four bytes beside; in the order of the first four,
  // runs of equal ones are ordered by the next four, and where these are
  // equal too by the rest of the texts.
  // One block for the three arrays.
  const size_t bytes = n * (2 * sizeof(uint64_t) + sizeof(uint32_t));
  const std::unique_ptr<std::byte[]> block(new std::byte[bytes]);
  detail::AdviseHugePages(block.get(), bytes);
  uint64_t* const a = reinterpret_cast<uint64_t*>(block.get());
  uint64_t* const b = a + n;
  uint32_t* const next = reinterpret_cast<uint32_t*>(b + n);
  for (size_t i = 0; i < n; ++i) {
    const std::string_view k = Primary[i];
    a[i] = (FoldedWord(k, common) & 0xFFFFFFFF00000000ull) | i;
    next[i] = static_cast<uint32_t>(FoldedWord(k, common + 4) >> 32);
  }
  uint64_t* const sorted = SortByHighHalf(a, b, n);
  uint64_t* const items = sorted == a ? b : a;
  auto rest = [&](uint64_t x, uint64_t y) {
    const auto ra = static_cast<uint32_t>(x), rb = static_cast<uint32_t>(y);
    if (next[ra] != next[rb]) return next[ra] < next[rb] ? -1 : 1;
    int c = CompareFolded(Primary[ra], Primary[rb], common + 8);
    if (c == 0 && Secondary) c = CompareFolded((*Secondary)[ra], (*Secondary)[rb], 0);
    return c;
  };
  // Dense ranks from 0 in the high halves: equal keys share one.
  uint64_t r = 0;
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && (sorted[j] >> 32) == (sorted[i] >> 32)) ++j;
    if (j - i > 1) std::sort(sorted + i, sorted + j, [&](uint64_t x, uint64_t y) { return rest(x, y) < 0; });
    if (i > 0) ++r;
    for (size_t k = i; k < j; ++k) {
      if (k > i && rest(sorted[k - 1], sorted[k]) != 0) ++r;
      sorted[k] = (r << 32) | static_cast<uint32_t>(sorted[k]);
    }
    i = j;
  }
  // Per row its key in the high half, its physical row in the low one; the
  // key turned round when descending, so that "the higher key first" is
  // always the exchange.
  const uint64_t top = r;
  for (size_t k = 0; k < n; ++k) {
    const auto row = static_cast<uint32_t>(sorted[k]);
    const uint64_t rank = sorted[k] >> 32;
    items[row] = ((Ascending ? rank : top - rank) + (Last && (*Last)[row] ? top + 1 : 0)) << 32;
  }
  for (size_t i = 0; i < n; ++i) items[i] |= static_cast<uint32_t>(S.SortOrder(static_cast<int32_t>(i) + 1));
  const std::span<uint64_t> all(items, n);
  int32_t gap = static_cast<int32_t>(n);
  bool exchanged;
  do {
    gap = CombSortNextGap(gap);
    exchanged = detail::CombSortPass(all, gap);
    AfterPass(gap);
  } while (gap > 1 || exchanged);
  for (size_t i = 0; i < n; ++i)
    S.SetSortOrder(static_cast<int32_t>(i) + 1, static_cast<int32_t>(static_cast<uint32_t>(items[i])));
}

// The keys of column Col for logical rows 1..n, each through Key.
TSortKeys ReadSortKeys(TStringArray& S, int32_t Col, int32_t n, const TBeforeSortExchgEvent& Key) {
  TSortKeys k;
  k.Reserve(static_cast<size_t>(n), 16 * static_cast<size_t>(n));
  std::string in, out;
  for (int32_t r = 1; r <= n; ++r) {
    in = S.ElemView(Col, r);
    out = in;
    detail::CallApplication(Key, &S, in, out);
    k.Add(out);
  }
  return k;
}

}  // namespace

namespace detail {

// Word by word: zeros past the end make equal words, the lengths then decide.
int CompareFolded(std::string_view a, std::string_view b, size_t From) {
  const size_t end = std::max(a.size(), b.size());
  for (size_t i = From; i < end; i += 8)
    if (const uint64_t x = FoldedWord(a, i), y = FoldedWord(b, i); x != y) return x < y ? -1 : 1;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool CombSortPass(std::span<uint64_t> Items, int32_t Gap) {
  const auto g = static_cast<size_t>(Gap);
#if defined(__x86_64__)
  if (g >= 4 && UseCpuFeature(TCpuFeature::AVX2)) return CombSortPassAvx2(Items.data(), Items.size(), g);
#endif
  return CombSortPassPortable(Items.data(), 0, Items.size(), g);
}

}  // namespace detail

void TStringArray::SortKeysOnce(int32_t Col, int32_t ColSec, bool Ascending, const TBeforeSortExchgEvent& Key) {
  detail::Entry(this, [&] {
    detail::CallApplication(OnPercentDone, this, 0);
    const int32_t n = FNRow;
    const double estimate = CombSortEstimate(n);
    if (n > 1) {
      // Every pass compares the pairs i, i + gap; the count of comparisons
      // made so far drives the progress.
      double compared = 0;
      auto afterPass = [&](int32_t Gap) {
        compared += n - Gap;
        detail::CallApplication(OnPercentDone, this, Round<int32_t>(compared / estimate * 100));
      };
      if (!Key) {
        const TColumnKeys primary{*this, Col}, secondary{*this, ColSec};
        RankedCombSort(*this, primary, ColSec > 0 ? &secondary : nullptr, Ascending, nullptr, afterPass);
        Changed();
      } else {
        const TSortKeys primary = ReadSortKeys(*this, Col, n, Key);
        const TSortKeys secondary = ColSec > 0 ? ReadSortKeys(*this, ColSec, n, Key) : TSortKeys();
        if (FNRow == n) {
          RankedCombSort(*this, primary, ColSec > 0 ? &secondary : nullptr, Ascending, nullptr, afterPass);
          Changed();
        }
      }
    }
    detail::CallApplication(OnPercentDone, this, 100);
  });
}

void TStringArray::SortByKeys(const TSortKeys& Primary, const TSortKeys* Secondary, bool Ascending,
                              const std::vector<uint8_t>* Last) {
  detail::Entry(this, [&] {
    const auto n = static_cast<size_t>(FNRow);
    if (n < 2 || Primary.Size() != n || (Secondary && Secondary->Size() != n) || (Last && Last->size() != n)) return;
    RankedCombSort(*this, Primary, Secondary, Ascending, Last, [](int32_t) {});
  });
}

}  // namespace qel
