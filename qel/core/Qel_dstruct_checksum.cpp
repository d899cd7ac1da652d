// CRC-16, CRC-32 and SHA-1.  The bulk kernels pick the processor's carry-less
// multiply (CRC-32: on 512-bit registers with VPCLMULQDQ, else on 128-bit ones)
// and SHA instructions at run time; the portable versions are slicing-by-16
// and an unrolled SHA-1.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/detail/FileSys.h"
#include "qel/platform/Cpu.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QEL_X86 1
#endif

namespace qel {

// ---- tables -----------------------------------------------------------------------------

namespace {

// Entry i is byte i pushed through eight shifts, top bit first. Bits above 15 pile up in the
// unsigned crc and do no harm, since just bit 15 is tested and the cast drops the rest. For i = 1
// seven shifts give 0x8000, and the eighth gives 0x10000 ^ 0x1021, stored as 0x1021.
constexpr std::array<uint16_t, 256> MakeCRC16Table() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int k = 0; k < 8; ++k) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    t[i] = static_cast<uint16_t>(crc);
  }
  return t;
}

// Slicing tables: row 0 is the byte table; row k advances a byte k more places.
using TSliceTables = std::array<std::array<uint32_t, 256>, 16>;
// This CRC runs bit-reflected, so bytes enter at the low end and shifts go right. For i = 128
// seven shifts leave 1 and the eighth yields 0xEDB88320, which is row 0's entry 128.
constexpr TSliceTables MakeCRC32Slices() {
  TSliceTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    t[0][i] = crc;
  }
  // Each row feeds one more zero byte through row 0, so t[k][i] is the state after byte i followed
  // by k zero bytes. Row k needs row k - 1 finished, hence the loop order.
  for (int k = 1; k < 16; ++k)
    for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr TSliceTables CRC32Slices = MakeCRC32Slices();

// memcpy makes the load legal at any alignment. The swap on big-endian hosts keeps p[0] in the low
// byte, which the table lookups in CRC32Slicing16 depend on.
inline uint32_t Load32LE(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

// SSE4.1 is asked for as well because FoldTail takes its result out with _mm_extract_epi32.
bool UseClmul() { return UseCpuFeature(TCpuFeature::PCLMUL) && UseCpuFeature(TCpuFeature::SSE41); }

// Besides the SHA instructions the kernel uses _mm_shuffle_epi8 (SSSE3) and _mm_extract_epi32
// (SSE4.1), so all three features must be there.
bool UseShaNi() {
  return UseCpuFeature(TCpuFeature::SHA) && UseCpuFeature(TCpuFeature::SSSE3) && UseCpuFeature(TCpuFeature::SSE41);
}

constexpr std::array<uint16_t, 256> CRC16Table = MakeCRC16Table();

}  // namespace

// The top byte of the register meets the new byte to choose the entry, and the other byte moves
// up. CRC << 8 is computed as int, so the cast is what trims it to 16 bits. From CRC 0, byte 1
// gives 0x1021.
uint16_t CalcNextCRC16(uint8_t B, uint16_t CRC) {
  return static_cast<uint16_t>(CRC16Table[((CRC >> 8) ^ B) & 0xFF] ^ (CRC << 8));
}

// One step on the raw register, with no inversion before or after; callers that want the usual
// CRC-32 start from 0xFFFFFFFF and invert at the end, as CRC32ofBuffer does.
uint32_t CalcNextCRC32(uint8_t B, uint32_t CRC) { return CRC32Slices[0][(CRC ^ B) & 0xFF] ^ (CRC >> 8); }

// ---- CRC-16 -------------------------------------------------------------------------------

uint16_t CRC16ofBuffer(std::span<const uint8_t> Buffer, int32_t NumBytes, TCRC16Mode Mode) {
  uint16_t crc = Mode == crcCCITT ? 0xFFFF : 0;
  // A negative NumBytes is raised to 0 before the cast, as it would otherwise turn into a huge
  // size_t. A count beyond the buffer is cut to the buffer's size.
  const size_t n = std::min<size_t>(Buffer.size(), static_cast<size_t>(std::max(NumBytes, 0)));
  for (size_t i = 0; i < n; ++i) crc = CalcNextCRC16(Buffer[i], crc);
  return crc;
}

// ---- CRC-32 -------------------------------------------------------------------------------

namespace {

uint32_t CRC32Bytes(uint32_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) crc = CalcNextCRC32(p[i], crc);
  return crc;
}

// The register is xored into the first four bytes, then all sixteen are looked up independently.
// Byte j has 15 - j bytes after it in the block and therefore uses row 15 - j. The fewer than 16
// bytes left over go through CRC32Bytes.
uint32_t CRC32Slicing16(uint32_t crc, const uint8_t* p, size_t n) {
  const auto& t = CRC32Slices;
  while (n >= 16) {
    const uint32_t a = Load32LE(p) ^ crc, b = Load32LE(p + 4), c = Load32LE(p + 8), d = Load32LE(p + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    p += 16;
    n -= 16;
  }
  return CRC32Bytes(crc, p, n);
}

#ifdef QEL_X86
// Folding with carry-less multiplication, then a Barrett reduction.  A 128-bit
// block D bits before another is folded onto it with the pair x^(D+32) and
// x^(D-32) mod P (bit-reflected, shifted left by one) for its low and high
// halves: k1, k2 for D = 4 * 128, k3, k4 for D = 128, k5 = x^64, and the
// reduction pair P' and mu.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  // Selector 0x00 multiplies the two low halves and 0x11 the two high halves, so each half of x
  // meets its own constant in k.
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}
inline __m128i Load128(const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); }

// Folds the whole 16-byte blocks left in p onto x1, then reduces the 128 bits
// to the register.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldTail(__m128i x1, const uint8_t*& p, size_t& n) {
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  // Keeps dwords 0 and 2, so that each 64-bit half goes into a multiplication with just its low 32
  // bits.
  const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
  while (n >= 16) {
    x1 = Fold(x1, k3k4, Load128(p));
    p += 16;
    n -= 16;
  }
  // 128 -> 64 bits.
  __m128i x2r = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  // x2r is the low half of x1 times the high constant of k3k4. The high half, moved down by eight
  // bytes, is the later data onto which that product is folded.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
  // 64 -> 32 bits.
  x2r = _mm_srli_si128(x1, 4);
  // The shifted copy in x2r has to be taken before this mask, because it carries the dwords that
  // the mask clears.
  x1 = _mm_and_si128(x1, mask32);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5, 0x00), x2r);
  // Barrett reduction.
  x2r = _mm_and_si128(x1, mask32);
  // Selector 0x10 picks the high half of poly, mu, to estimate the quotient; 0x00 below picks the
  // low half, P', to multiply it back. The masks before both steps cut the operand to 32 bits.
  x2r = _mm_clmulepi64_si128(x2r, poly, 0x10);
  x2r = _mm_and_si128(x2r, mask32);
  x2r = _mm_clmulepi64_si128(x2r, poly, 0x00);
  x1 = _mm_xor_si128(x1, x2r);
  // The xor cancels the low dword, and the remainder stands in dword 1.
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// Four 128-bit lanes, 64 bytes a step.  Needs n >= 64; consumes every whole
// 16-byte block and leaves the rest count in n.
__attribute__((target("pclmul,sse4.1"))) uint32_t CRC32Clmul(uint32_t crc, const uint8_t*& p, size_t& n) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  // Xoring the register into the first four bytes has the same effect as starting the CRC from
  // that state, so a running value can be continued here.
  __m128i x1 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load128(p + 16), x3 = Load128(p + 32), x4 = Load128(p + 48);
  p += 64;
  n -= 64;
  // Each lane is folded onto the block 64 bytes further on, which is why the constants for D = 512
  // apply. With n = 200 the first load leaves 136, two turns leave 8, and those 8 bytes are handed
  // back to the caller through n.
  while (n >= 64) {
    x1 = Fold(x1, k1k2, Load128(p));
    x2 = Fold(x2, k1k2, Load128(p + 16));
    x3 = Fold(x3, k1k2, Load128(p + 32));
    x4 = Fold(x4, k1k2, Load128(p + 48));
    p += 64;
    n -= 64;
  }
  // The lanes now hold adjacent blocks, 128 bits apart, so the constants change to k3, k4. The
  // order x2, x3, x4 matters, as x4 holds the data directly before p.
  x1 = Fold(x1, k3k4, x2);
  x1 = Fold(x1, k3k4, x3);
  x1 = Fold(x1, k3k4, x4);
  return FoldTail(x1, p, n);
}

// The attribute lets these functions use the wide instructions while the rest is built for the
// baseline processor. They may be entered only after UseVpclmul has said yes.
#define QEL_WIDE_TARGET __attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1")))
// g++ 12's own AVX-512 shuffles and casts start from an "undefined" register
// that its -Wuninitialized reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"

// The same folding on 512-bit registers: each holds four 128-bit lanes, and
// four registers take 256 bytes a step (D = 2048 bits).
QEL_WIDE_TARGET inline __m512i Fold512(__m512i x, __m512i k, __m512i next) {
  const __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
  const __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}
QEL_WIDE_TARGET inline __m512i Load512(const uint8_t* q) { return _mm512_loadu_si512(q); }

// Needs n >= 256; consumes every whole 16-byte block and leaves the rest count in n.
QEL_WIDE_TARGET uint32_t CRC32Vpclmul(uint32_t crc, const uint8_t*& p, size_t& n) {
  const __m512i k2048 = _mm512_set4_epi64(0x01322d1430, 0x011542778a, 0x01322d1430, 0x011542778a);
  // The same pair as k1k2 in CRC32Clmul, since the distance is again 512 bits, here from one
  // register to the next.
  const __m512i k512 = _mm512_set4_epi64(0x01c6e41596, 0x0154442bd4, 0x01c6e41596, 0x0154442bd4);
  // The register goes into the lowest dword of lane 0, over the first four bytes of the data; the
  // other lanes are xored with zero.
  __m512i x0 = _mm512_xor_si512(Load512(p),
                                _mm512_inserti32x4(_mm512_setzero_si512(), _mm_cvtsi32_si128(static_cast<int>(crc)), 0));
  __m512i x1 = Load512(p + 64), x2 = Load512(p + 128), x3 = Load512(p + 192);
  p += 256;
  n -= 256;
  while (n >= 256) {
    x0 = Fold512(x0, k2048, Load512(p));
    x1 = Fold512(x1, k2048, Load512(p + 64));
    x2 = Fold512(x2, k2048, Load512(p + 128));
    x3 = Fold512(x3, k2048, Load512(p + 192));
    p += 256;
    n -= 256;
  }
  // Merges from the earliest register to the latest, each lane landing on the same lane 64 bytes
  // later. x3 ends up holding everything read so far.
  x1 = Fold512(x0, k512, x1);
  x2 = Fold512(x1, k512, x2);
  x3 = Fold512(x2, k512, x3);
  // Fewer than 256 bytes remain, so this runs at most three times; whole 16-byte blocks after that
  // are left to FoldTail.
  while (n >= 64) {
    x3 = Fold512(x3, k512, Load512(p));
    p += 64;
    n -= 64;
  }
  // Lanes 0, 1, 2 lie 384, 256 and 128 bits before lane 3.
  const __m512i kLanes = _mm512_setr_epi64(0x003db1ecdc, 0x0174359406, 0x00f1da05aa, 0x015a546366, 0x01751997d0,
                                           0x00ccaa009e, 0, 0);
  // The constants for lane 3 are zero, so its products vanish; it is the last block and has
  // nothing to be moved onto. Its own value is put back from x3 in the next step.
  const __m512i t = _mm512_xor_si512(_mm512_clmulepi64_epi128(x3, kLanes, 0x00), _mm512_clmulepi64_epi128(x3, kLanes, 0x11));
  // Lanes 0-2 of t beside lane 3 of x3, all four xored into lane 0.
  __m512i u = _mm512_mask_blend_epi64(0xC0, t, x3);
  // Swaps the 256-bit halves and xors, then the next line does the same with neighbouring lanes.
  // Afterwards lane 0 is the xor of all four, and the cast keeps just that lane.
  u = _mm512_xor_si512(u, _mm512_shuffle_i64x2(u, u, _MM_SHUFFLE(1, 0, 3, 2)));
  u = _mm512_xor_si512(u, _mm512_shuffle_i64x2(u, u, _MM_SHUFFLE(2, 3, 0, 1)));
  const __m128i folded = _mm512_castsi512_si128(u);
  return FoldTail(folded, p, n);
}
#pragma GCC diagnostic pop
#undef QEL_WIDE_TARGET

// UseClmul is part of the test because the wide kernel finishes in FoldTail, which works on
// 128-bit registers.
bool UseVpclmul() {
  return UseCpuFeature(TCpuFeature::VPCLMULQDQ) && UseCpuFeature(TCpuFeature::AVX512F) && UseClmul();
}
#endif

}  // namespace

// Takes and returns the raw register without inverting it, so a long input can be fed in pieces of
// any size with the result of one call passed to the next. Empty data returns CRC unchanged.
uint32_t UpdateCRC32(uint32_t CRC, std::span<const uint8_t> Data) {
  const uint8_t* p = Data.data();
  size_t n = Data.size();
#ifdef QEL_X86
  // The limits 256 here and 64 below are the preconditions of the kernels, which subtract their
  // first load from the unsigned n without a test. Both kernels advance p and n by reference, and
  // CRC32Bytes takes the last 0 to 15 bytes.
  if (n >= 256 && UseVpclmul()) {
    CRC = CRC32Vpclmul(CRC, p, n);
    return CRC32Bytes(CRC, p, n);
  }
  if (n >= 64 && UseClmul()) {
    CRC = CRC32Clmul(CRC, p, n);
    return CRC32Bytes(CRC, p, n);
  }
#endif
  return CRC32Slicing16(CRC, p, n);
}

// An empty or negative count leaves the start value untouched, and its inversion gives 0.
uint32_t CRC32ofBuffer(std::span<const uint8_t> Buffer, int32_t NumBytes) {
  const size_t n = std::min<size_t>(Buffer.size(), static_cast<size_t>(std::max(NumBytes, 0)));
  return ~UpdateCRC32(0xFFFFFFFFu, Buffer.first(n));
}

// Returns 0 when the file can't be opened, read or closed. An empty file gives 0 as well, so the
// result alone does not tell these cases apart.
uint32_t CalcCRC32ofFile(const std::string& FileName) {
  detail::TFd f(::open(NativePath(FileName).c_str(), O_RDONLY | O_CLOEXEC));
  if (!f.Valid()) return 0;
  const int fd = f.Get();
  constexpr size_t kBlock = 1 << 17;
  const std::unique_ptr<uint8_t[]> buf(new uint8_t[kBlock]);
  uint32_t crc = 0xFFFFFFFFu;
  bool failed = false;
  for (;;) {
    const ssize_t got = ::read(fd, buf.get(), kBlock);
    // A read interrupted by a signal has delivered nothing, so it is simply repeated; crc is still
    // that of the data before it.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    crc = UpdateCRC32(crc, {buf.get(), static_cast<size_t>(got)});
  }
  // The descriptor is taken out of f and closed here so that an error reported by the close can
  // turn the result into a failure.
  if (detail::CloseFd(f.Release()) != 0) failed = true;
  return failed ? 0 : ~crc;
}

// ---- SHA-1 --------------------------------------------------------------------------------

namespace {

// k must lie in 1..31; with 0 the right shift would be by 32, which is undefined. The rounds use
// 1, 5 and 30.
inline uint32_t Rol(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
// SHA-1 reads its words big-endian. Assembling them from bytes works on any host and alignment,
// and the widening to uint32_t keeps the shift by 24 out of the sign bit of int.
inline uint32_t Load32BE(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void SHA1BlocksScalar(uint32_t* h, const uint8_t* p, size_t blocks) {
  for (; blocks > 0; --blocks, p += 64) {
    // Sixteen words are enough, as a new one depends on those 3, 8, 14 and 16 rounds back. For t =
    // 16 the macro reads slots 13, 8, 2 and 0 and overwrites slot 0, so the rounds must run in
    // order.
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = Load32BE(p + 4 * i);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    // The schedule word for round t lives in w[t & 15].
#define QEL_W(t) \
  (w[(t) & 15] = Rol(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
// Rather than shifting five variables along, each round writes the new a into e, and the next use
// passes the names rotated by one. wt appears once in the body because QEL_W assigns to the
// schedule.
#define QEL_R(a, b, c, d, e, f, k, wt)      \
  do {                                      \
    e += Rol(a, 5) + (f) + (k) + (wt);      \
    b = Rol(b, 30);                         \
  } while (0)
#define QEL_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define QEL_F2(b, c, d) ((b) ^ (c) ^ (d))
#define QEL_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
// Five rounds rotate the names full circle, so after each group a to e stand for their own roles
// again.
#define QEL_FIVE(F, k, t0, W)                           \
  QEL_R(a, b, c, d, e, F(b, c, d), k, W(t0));           \
  QEL_R(e, a, b, c, d, F(a, b, c), k, W(t0 + 1));       \
  QEL_R(d, e, a, b, c, F(e, a, b), k, W(t0 + 2));       \
  QEL_R(c, d, e, a, b, F(d, e, a), k, W(t0 + 3));       \
  QEL_R(b, c, d, e, a, F(c, d, e), k, W(t0 + 4))
#define QEL_W0(t) w[t]
    QEL_FIVE(QEL_F1, 0x5A827999u, 0, QEL_W0);
    QEL_FIVE(QEL_F1, 0x5A827999u, 5, QEL_W0);
    QEL_FIVE(QEL_F1, 0x5A827999u, 10, QEL_W0);
    // Round 15 is the last to read a word of the block directly. Rounds 16 to 19 keep the first
    // function and constant but already extend the schedule, so this group of five is written out.
    QEL_R(a, b, c, d, e, QEL_F1(b, c, d), 0x5A827999u, w[15]);
    QEL_R(e, a, b, c, d, QEL_F1(a, b, c), 0x5A827999u, QEL_W(16));
    QEL_R(d, e, a, b, c, QEL_F1(e, a, b), 0x5A827999u, QEL_W(17));
    QEL_R(c, d, e, a, b, QEL_F1(d, e, a), 0x5A827999u, QEL_W(18));
    QEL_R(b, c, d, e, a, QEL_F1(c, d, e), 0x5A827999u, QEL_W(19));
    for (int t = 20; t < 40; t += 5) { QEL_FIVE(QEL_F2, 0x6ED9EBA1u, t, QEL_W); }
    for (int t = 40; t < 60; t += 5) { QEL_FIVE(QEL_F3, 0x8F1BBCDCu, t, QEL_W); }
    for (int t = 60; t < 80; t += 5) { QEL_FIVE(QEL_F2, 0xCA62C1D6u, t, QEL_W); }
#undef QEL_W0
#undef QEL_FIVE
#undef QEL_F3
#undef QEL_F2
#undef QEL_F1
#undef QEL_R
#undef QEL_W
    // The state before the block is added to the result of its rounds; the sum is the input for
    // the next block.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
}

#ifdef QEL_X86
// One group of four rounds in the steady part of the schedule (groups 4..19),
// with the message registers rotating through m[g % 4].
#define QEL_SHA_GROUP(g, Ecur, Enext)                                                      \
  do {                                                                                     \
    Ecur = _mm_sha1nexte_epu32(Ecur, m[(g) % 4]);                                          \
    Enext = abcd;                                                                          \
    if ((g) < 19) m[((g) + 1) % 4] = _mm_sha1msg2_epu32(m[((g) + 1) % 4], m[(g) % 4]);    \
    abcd = _mm_sha1rnds4_epu32(abcd, Ecur, (g) / 5);                                       \
    if ((g) < 17) m[((g) + 3) % 4] = _mm_sha1msg1_epu32(m[((g) + 3) % 4], m[(g) % 4]);    \
    if ((g) < 18) m[((g) + 2) % 4] = _mm_xor_si128(m[((g) + 2) % 4], m[(g) % 4]);         \
  } while (0)

__attribute__((target("sha,ssse3,sse4.1"))) void SHA1BlocksShaNi(uint32_t* h, const uint8_t* p, size_t blocks) {
  // Reverses all sixteen bytes, which makes the words big-endian and also puts the first word into
  // the highest dword, the order the SHA instructions work in.
  const __m128i bswap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  // 0x1B reverses the four dwords so that h[0] is at the top; the same shuffle undoes it before
  // the store. The fifth word lives in the top dword of its own register.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0), e1;
  for (; blocks > 0; --blocks, p += 64) {
    const __m128i abcdSave = abcd, e0Save = e0;
    __m128i m[4];
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), bswap);
    // Rounds 0-15: the first message words come straight from the block.
    e0 = _mm_add_epi32(e0, m[0]);
    // The state before a group is kept because sha1nexte derives the following E from its a,
    // rotated by 30. The first group adds m[0] to E plainly, as E is still the real value there.
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
    e1 = _mm_sha1nexte_epu32(e1, m[1]);
    e0 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
    m[0] = _mm_sha1msg1_epu32(m[0], m[1]);
    e0 = _mm_sha1nexte_epu32(e0, m[2]);
    e1 = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
    m[1] = _mm_sha1msg1_epu32(m[1], m[2]);
    m[0] = _mm_xor_si128(m[0], m[2]);
    // Group 3 is rounds 12 to 15, and it already completes the words for rounds 16 to 19 in m[0].
    // From here e0 and e1 swap roles with every group.
    QEL_SHA_GROUP(3, e1, e0);
    QEL_SHA_GROUP(4, e0, e1);
    QEL_SHA_GROUP(5, e1, e0);
    QEL_SHA_GROUP(6, e0, e1);
    QEL_SHA_GROUP(7, e1, e0);
    QEL_SHA_GROUP(8, e0, e1);
    QEL_SHA_GROUP(9, e1, e0);
    QEL_SHA_GROUP(10, e0, e1);
    QEL_SHA_GROUP(11, e1, e0);
    QEL_SHA_GROUP(12, e0, e1);
    QEL_SHA_GROUP(13, e1, e0);
    QEL_SHA_GROUP(14, e0, e1);
    QEL_SHA_GROUP(15, e1, e0);
    QEL_SHA_GROUP(16, e0, e1);
    QEL_SHA_GROUP(17, e1, e0);
    QEL_SHA_GROUP(18, e0, e1);
    QEL_SHA_GROUP(19, e1, e0);
    // After group 19 e0 holds the state from before the last four rounds, so this one instruction
    // both forms the final E and adds the saved one.
    e0 = _mm_sha1nexte_epu32(e0, e0Save);
    abcd = _mm_add_epi32(abcd, abcdSave);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}
#undef QEL_SHA_GROUP
#endif

void SHA1Blocks(uint32_t* h, const uint8_t* p, size_t blocks) {
#ifdef QEL_X86
  if (UseShaNi()) return SHA1BlocksShaNi(h, p, blocks);
#endif
  SHA1BlocksScalar(h, p, blocks);
}

// Holds back the bytes that do not fill a 64-byte block. Between calls of Update FFill is below
// 64, and FTotal counts all bytes, buffered ones included.
class TSHA1 {
 public:
  ~TSHA1() { explicit_bzero(this, sizeof *this); }  // no digest state left behind

  void Update(const uint8_t* p, size_t n) {
    if (n == 0) return;  // p may be null then, which memcpy must not see
    FTotal += n;
    // A partial block must be completed before new data is hashed directly. With 60 bytes held and
    // 10 arriving, 4 fill the block, it is hashed, and 6 are kept for the next call.
    if (FFill > 0) {
      const size_t take = std::min(n, 64 - FFill);
      std::memcpy(FBlock + FFill, p, take);
      FFill += take;
      p += take;
      n -= take;
      if (FFill < 64) return;
      SHA1Blocks(FH, FBlock, 1);
      FFill = 0;
    }
    // Whole blocks are hashed in the caller's memory without a copy; a count of zero does nothing.
    SHA1Blocks(FH, p, n / 64);
    p += n / 64 * 64;
    n %= 64;
    std::memcpy(FBlock, p, n);
    FFill = n;
  }

  // Pads and hashes what is left, working on the live state, so it belongs at the end of an
  // object's use. FFill is at most 63 on entry, which leaves room for the 0x80 byte.
  TSHACode Final() {
    const uint64_t bits = FTotal * 8;
    FBlock[FFill++] = 0x80;
    // The last eight bytes of the block are for the length. A 55-byte message fills up to 56 and
    // fits in one block; with 56 bytes the fill is 57, and the length moves to a second block.
    if (FFill > 56) {
      std::memset(FBlock + FFill, 0, 64 - FFill);
      SHA1Blocks(FH, FBlock, 1);
      FFill = 0;
    }
    std::memset(FBlock + FFill, 0, 56 - FFill);
    for (int i = 0; i < 8; ++i) FBlock[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    SHA1Blocks(FH, FBlock, 1);
    TSHACode d;
    for (int i = 0; i < 20; ++i) d[i] = static_cast<uint8_t>(FH[i / 4] >> (24 - 8 * (i % 4)));
    return d;
  }

 private:
  uint32_t FH[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  uint8_t FBlock[64] = {};
  size_t FFill = 0;
  uint64_t FTotal = 0;
};

}  // namespace

TSHACode SHA1FromString(std::string_view S) {
  TSHA1 sha;
  sha.Update(reinterpret_cast<const uint8_t*>(S.data()), S.size());
  return sha.Final();
}

// Hashes from the stream's current position until Read returns zero or less. The size of the
// single reads has no effect on the digest, and the buffer is wiped before it is freed.
TSHACode SHA1FromStream(TStream& Stream) {
  constexpr size_t kPiece = 1 << 16;
  const std::unique_ptr<uint8_t[]> buf(new uint8_t[kPiece]);
  TSHA1 sha;
  for (;;) {
    const int64_t n = Stream.Read(buf.get(), kPiece);
    if (n <= 0) break;
    sha.Update(buf.get(), static_cast<size_t>(n));
  }
  explicit_bzero(buf.get(), kPiece);
  return sha.Final();
}

TSHACode SHA1FromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return SHA1FromStream(f);
}

// Two upper-case digits a byte, high nibble first, so 0x5A becomes "5A" and the text has 40
// characters.
std::string SHA1DigestToHex(const TSHACode& Digest) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string s(40, '0');
  for (int i = 0; i < 20; ++i) {
    s[2 * i] = hex[Digest[i] >> 4];
    s[2 * i + 1] = hex[Digest[i] & 15];
  }
  return s;
}

}  // namespace qel
