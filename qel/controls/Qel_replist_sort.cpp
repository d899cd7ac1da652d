// TRLData's sort: the string table's comb sort, run on ranks of keys that
// are read, and rewritten by OnBeforeSortExchange, once per row.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "qel/controls/Qel_replist.h"
#include "qel/controls/detail/Replist.h"
#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/System.h"

namespace qel {

namespace detail {

namespace {

inline char FoldAZ(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Byte order with a proper prefix first, as the string table compares.
inline int CompareBytes(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  if (n != 0)
    if (const int c = std::memcmp(a.data(), b.data(), n); c != 0) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The 8 key bytes from From on, big-endian, zeros past the end: two keys
// whose words differ compare as the keys do.
inline uint64_t Word8(std::string_view k, size_t From) {
  if (k.size() >= From + 8) {
    uint64_t w;
    std::memcpy(&w, k.data() + From, 8);
    return __builtin_bswap64(w);
  }
  uint64_t w = 0;
  for (size_t i = From; i < From + 8; ++i) w = (w << 8) | (i < k.size() ? static_cast<unsigned char>(k[i]) : 0u);
  return w;
}

}  // namespace

void TSortKeys::Add(std::string_view Key) {
  const size_t at = Bytes.size();
  Bytes.append(Key);
  for (char* c = Bytes.data() + at; c != Bytes.data() + Bytes.size(); ++c) *c = FoldAZ(*c);
  End.push_back(Bytes.size());
}

namespace {

struct TEntry {
  uint64_t Word;
  uint32_t Row;
};

// Entries in the order of their words: a radix sort of eight byte-wide
// passes, those where every entry has the same byte left out.
void SortByWord(std::unique_ptr<TEntry[]>& E, size_t n) {
  std::vector<std::array<uint32_t, 256>> count(8);
  for (auto& c : count) c.fill(0);
  for (size_t i = 0; i < n; ++i)
    for (size_t d = 0; d < 8; ++d) ++count[d][(E[i].Word >> (8 * d)) & 0xFF];
  std::unique_ptr<TEntry[]> other;
  for (size_t d = 0; d < 8; ++d) {
    std::array<uint32_t, 256>& c = count[d];
    if (c[(E[0].Word >> (8 * d)) & 0xFF] == n) continue;
    uint32_t sum = 0;
    for (uint32_t& k : c) {
      const uint32_t x = k;
      k = sum;
      sum += x;
    }
    if (!other) other.reset(new TEntry[n]);
    for (size_t i = 0; i < n; ++i) other[c[(E[i].Word >> (8 * d)) & 0xFF]++] = E[i];
    E.swap(other);
  }
}

}  // namespace

std::vector<int32_t> RankSortKeys(const TSortKeys& Primary, const TSortKeys* Secondary) {
  const size_t n = Primary.Size();
  std::vector<int32_t> rank(n);
  if (n == 0) return rank;
  // Bytes every primary key begins with tell nothing: the words start after them.
  size_t common = Primary[0].size();
  for (size_t i = 1; i < n && common > 0; ++i) {
    const std::string_view k = Primary[i];
    common = std::min(common, k.size());
    size_t j = 0;
    while (j < common && k[j] == Primary[0][j]) ++j;
    common = j;
  }
  std::unique_ptr<TEntry[]> e(new TEntry[n]);
  for (size_t i = 0; i < n; ++i) e[i] = {Word8(Primary[i], common), static_cast<uint32_t>(i)};
  SortByWord(e, n);
  // Runs of equal words: the rest of the keys decides.
  auto rest = [&](uint32_t a, uint32_t b) {
    int c = CompareBytes(Primary[a].substr(common), Primary[b].substr(common));
    if (c == 0 && Secondary) c = CompareBytes((*Secondary)[a], (*Secondary)[b]);
    return c;
  };
  int32_t r = -1;
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && e[j].Word == e[i].Word) ++j;
    if (j - i > 1)
      std::sort(e.get() + i, e.get() + j,
                [&](const TEntry& a, const TEntry& b) { return rest(a.Row, b.Row) < 0; });
    rank[e[i].Row] = ++r;
    for (size_t k = i + 1; k < j; ++k) rank[e[k].Row] = rest(e[k - 1].Row, e[k].Row) != 0 ? ++r : r;
    i = j;
  }
  return rank;
}

namespace {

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

}  // namespace

bool CombSortPass(std::span<uint64_t> Items, int32_t Gap) {
  const auto g = static_cast<size_t>(Gap);
#if defined(__x86_64__)
  if (g >= 4 && UseCpuFeature(TCpuFeature::AVX2)) return CombSortPassAvx2(Items.data(), Items.size(), g);
#endif
  return CombSortPassPortable(Items.data(), 0, Items.size(), g);
}

void SortRowsKeyedOnce(TStringArray& S, int32_t Col, int32_t ColSec, bool Ascending) {
  if (S.OnPercentDone) S.OnPercentDone(&S, 0);
  const int32_t n = S.NrOfRows();
  const double estimate = CombSortEstimate(n);
  if (n > 1 && SortByRanks(S, Col, ColSec, Ascending, estimate)) S.Changed();
  if (S.OnPercentDone) S.OnPercentDone(&S, 100);
}

namespace {

// The keys of column Col for logical rows 1..n, through the handler when it
// rewrites anything.
TSortKeys ReadSortKeys(TStringArray& S, int32_t Col, int32_t n, bool Rewrite) {
  TSortKeys k;
  k.Reserve(static_cast<size_t>(n), 16 * static_cast<size_t>(n));
  std::string in, out;
  for (int32_t r = 1; r <= n; ++r) {
    if (!Rewrite) {
      k.Add(S.ElemView(Col, r));
      continue;
    }
    in = S.ElemView(Col, r);
    out = in;
    S.OnBeforeSortExchange(&S, in, out);
    k.Add(out);
  }
  return k;
}

// The ranks of the logical rows by Col, ties by ColSec; empty when a
// handler resized the table.
std::vector<int32_t> RowRanks(TStringArray& S, int32_t Col, int32_t ColSec) {
  const int32_t n = S.NrOfRows();
  // A relay without a handler rewrites nothing: the texts are the keys.
  const TBeforeSortExchgEvent& hook = S.OnBeforeSortExchange;
  const auto* relay = hook.target<TSortKeyRelay>();
  const bool rewrite = hook && !(relay && !*relay->Handler);
  const TSortKeys primary = ReadSortKeys(S, Col, n, rewrite);
  const TSortKeys secondary = ColSec > 0 ? ReadSortKeys(S, ColSec, n, rewrite) : TSortKeys();
  if (S.NrOfRows() != n) return {};
  return RankSortKeys(primary, ColSec > 0 ? &secondary : nullptr);
}

}  // namespace

bool SortByRanks(TStringArray& S, int32_t Col, int32_t ColSec, bool Ascending, double Estimate) {
  const int32_t n = S.NrOfRows();
  const std::vector<int32_t> rank = RowRanks(S, Col, ColSec);
  if (rank.empty()) return false;
  double compared = 0;
  CombSortRanked(S, rank, Ascending, nullptr, [&](int32_t Gap) {
    compared += n - Gap;
    if (S.OnPercentDone) S.OnPercentDone(&S, Round<int32_t>(compared / Estimate * 100));
  });
  return true;
}

void CombSortRanked(TStringArray& S, const std::vector<int32_t>& Rank, bool Ascending,
                    const std::vector<uint8_t>* Last, const std::function<void(int32_t Gap)>& AfterPass) {
  const auto n = static_cast<int32_t>(Rank.size());
  // Per row its key in the high half, its physical row in the low one; the
  // key turned round when descending, so that "the higher key first" is
  // always the exchange.
  const auto top = static_cast<uint32_t>(*std::max_element(Rank.begin(), Rank.end()));
  std::vector<uint64_t> items(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const auto r = static_cast<uint32_t>(Rank[static_cast<size_t>(i)]);
    const uint32_t k = (Ascending ? r : top - r) + (Last && (*Last)[static_cast<size_t>(i)] ? top + 1 : 0);
    items[static_cast<size_t>(i)] = (uint64_t{k} << 32) | static_cast<uint32_t>(S.SortOrder(i + 1));
  }
  int32_t gap = n;
  bool exchanged;
  do {
    gap = CombSortNextGap(gap);
    exchanged = CombSortPass(items, gap);
    if (AfterPass) AfterPass(gap);
  } while (gap > 1 || exchanged);
  for (int32_t i = 0; i < n; ++i)
    S.SetSortOrder(i + 1, static_cast<int32_t>(static_cast<uint32_t>(items[static_cast<size_t>(i)])));
}

}  // namespace detail

void TRLData::Sort(int32_t Col, int32_t ColSec, bool Ascending) {
  FSortColumn = Col;
  FSortColumnSec = ColSec;
  FSortOrder = Ascending;
  detail::SortRowsKeyedOnce(*FStrings, Col, ColSec, Ascending);
}

}  // namespace qel
