// Base64 and the ASCII85 variant between streams.  Input is read and output
// written in large blocks (whole 45-byte lines, whole 4-byte groups), so the text
// is the same as line by line and nothing is loaded whole.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/detail/DStruct.h"
#include "qel/platform/Streams.h"

namespace qel {

size_t detail::DecodeBlockChars = size_t{1} << 16;

namespace {

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two characters for every 12-bit value.
constexpr std::array<uint16_t, 4096> MakePairs() {
  std::array<uint16_t, 4096> t{};
  for (int v = 0; v < 4096; ++v)
    t[v] = static_cast<uint16_t>(static_cast<uint8_t>(kB64[v >> 6]) | (static_cast<uint8_t>(kB64[v & 63]) << 8));
  return t;
}
constexpr std::array<uint16_t, 4096> kPairs = MakePairs();

// Decoding classes: 0..63 alphabet values, then the characters that need care.
enum : uint8_t { kSkip = 0x40, kPad = 0x80, kBad = 0xFF };
constexpr std::array<uint8_t, 256> MakeDecode() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kBad;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kB64[i])] = static_cast<uint8_t>(i);
  t['\r'] = t['\n'] = kSkip;
  t['='] = kPad;
  return t;
}
constexpr std::array<uint8_t, 256> kDecode = MakeDecode();

inline void Put2(char* out, uint16_t pair) { std::memcpy(out, &pair, 2); }

// Encodes 3 * k bytes (k >= 0) into 4 * k characters.
char* EncodeTriples(const uint8_t* in, size_t k, char* out) {
  for (; k > 0; --k, in += 3, out += 4) {
    const uint32_t v = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
    Put2(out, kPairs[v >> 12]);
    Put2(out + 2, kPairs[v & 0xFFF]);
  }
  return out;
}

// Input buffer owning a little slack, read in whole units.
struct TBlock {
  explicit TBlock(size_t n) : Data(new uint8_t[n]), Size(n) {}
  std::unique_ptr<uint8_t[]> Data;
  size_t Size;
};

// Reads until the buffer is full or the stream ends, so every block but the last
// holds whole lines or groups.
size_t ReadFull(TStream& s, uint8_t* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    const int64_t got = s.Read(p + done, static_cast<int64_t>(n - done));
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

// Output room for a block of what was read (a short text needs little).
template <class T>
void Fit(std::vector<T>& Out, size_t Size) {
  if (Out.size() < Size) Out.resize(Size);
}

}  // namespace

// ---- Base64 -------------------------------------------------------------------------------

void EncodeBase64(TStream& Input, TStream& Output, bool LineBreaks) {
  constexpr size_t kLine = 45, kLines = 1024;
  TBlock in(kLine * kLines);
  std::vector<char> out;
  for (;;) {
    const size_t n = ReadFull(Input, in.Data.get(), in.Size);
    if (n == 0) break;
    Fit(out, (n + kLine - 1) / kLine * 62);
    char* o = out.data();
    for (size_t at = 0; at < n; at += kLine) {
      const size_t len = std::min(kLine, n - at);
      const uint8_t* p = in.Data.get() + at;
      o = EncodeTriples(p, len / 3, o);
      if (const size_t rest = len % 3; rest != 0) {
        const uint8_t* q = p + len - rest;
        const uint32_t v = (uint32_t{q[0]} << 16) | (rest == 2 ? uint32_t{q[1]} << 8 : 0);
        *o++ = kB64[v >> 18];
        *o++ = kB64[(v >> 12) & 63];
        *o++ = rest == 2 ? kB64[(v >> 6) & 63] : '=';
        *o++ = '=';
      }
      if (LineBreaks) {
        *o++ = '\r';
        *o++ = '\n';
      }
    }
    Output.WriteBuffer(out.data(), o - out.data());
    if (n < in.Size) break;
  }
}

int32_t DecodeBase64(TStream& Input, TStream& Output) {
  const size_t block = std::max<size_t>(detail::DecodeBlockChars, 1);
  TBlock in(block);
  std::vector<uint8_t> out;
  uint8_t group[4];
  size_t have = 0;  // characters of the current group
  int32_t result = 0;

  // Bytes of a complete group, or -1 for a misplaced '='.
  auto finish = [&](uint8_t*& o) {
    if (group[0] >= 64 || group[1] >= 64 || (group[2] == kPad && group[3] != kPad)) return false;
    const uint32_t v = (uint32_t{group[0]} << 18) | (uint32_t{group[1]} << 12) |
                       (uint32_t{group[2] & 63u} << 6) | (group[3] & 63u);
    *o++ = static_cast<uint8_t>(v >> 16);
    if (group[2] != kPad) *o++ = static_cast<uint8_t>(v >> 8);
    if (group[3] != kPad) *o++ = static_cast<uint8_t>(v);
    return true;
  };

  for (;;) {
    const size_t n = ReadFull(Input, in.Data.get(), block);
    Fit(out, n / 4 * 3 + 8);
    const uint8_t* p = in.Data.get();
    uint8_t* o = out.data();
    size_t i = 0;
    while (i < n) {
      if (have == 0) {
        // Whole groups of alphabet characters, without a branch per character.
        while (i + 4 <= n) {
          const uint32_t a = kDecode[p[i]], b = kDecode[p[i + 1]], c = kDecode[p[i + 2]], d = kDecode[p[i + 3]];
          if ((a | b | c | d) >= 64) break;
          const uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
          o[0] = static_cast<uint8_t>(v >> 16);
          o[1] = static_cast<uint8_t>(v >> 8);
          o[2] = static_cast<uint8_t>(v);
          o += 3;
          i += 4;
        }
        if (i >= n) break;
      }
      const uint8_t cls = kDecode[p[i++]];
      if (cls == kSkip) continue;
      if (cls == kBad) {
        result = -1;
        break;
      }
      group[have++] = cls;
      if (have == 4) {
        have = 0;
        if (!finish(o)) {
          result = -1;
          break;
        }
      }
    }
    if (result == 0 && n < block && have > 0) {
      // A final group of two or three characters stands for one or two bytes.
      for (size_t k = have; k < 4; ++k) group[k] = kPad;
      if (have == 1 || !finish(o)) result = -1;
      have = 0;
    }
    Output.WriteBuffer(out.data(), o - out.data());
    if (result != 0) {
      Input.Seek(static_cast<int64_t>(i) - static_cast<int64_t>(n), soCurrent);  // just after the bad character
      break;
    }
    if (n < block) break;
  }
  return result;
}

// ---- ASCII85 ------------------------------------------------------------------------------

void EncodeASCII85(TStream& Input, TStream& Output, bool LineBreaks) {
  constexpr size_t kIn = 1 << 16;
  TBlock in(kIn);
  std::vector<char> out;
  int groups = 0;  // digit groups on the current line
  for (;;) {
    const size_t n = ReadFull(Input, in.Data.get(), kIn);
    Fit(out, (n + 3) / 4 * 7 + 16);
    char* o = out.data();
    for (size_t at = 0; at < n; at += 4) {
      const size_t c = std::min<size_t>(4, n - at);
      const uint8_t* q = in.Data.get() + at;
      uint32_t v = 0;
      for (size_t k = 0; k < c; ++k) v = (v << 8) | q[k];
      if (c == 4 && v == 0) {
        *o++ = 'z';
        continue;
      }
      char digits[5];
      for (int k = 4; k >= 0; --k) {
        digits[k] = static_cast<char>(v % 85 + 33);
        v /= 85;
      }
      // c bytes need c + 1 digits: the last c + 1 of the five.
      std::memcpy(o, digits + 4 - c, c + 1);
      o += c + 1;
      if (++groups > 11) {
        groups = 0;
        if (LineBreaks) {
          *o++ = '\r';
          *o++ = '\n';
        }
      }
    }
    if (n < kIn) {
      *o++ = '~';
      *o++ = '>';
    }
    Output.WriteBuffer(out.data(), o - out.data());
    if (n < kIn) break;
  }
}

int32_t DecodeASCII85(TStream& Input, TStream& Output) {
  const size_t block = std::max<size_t>(detail::DecodeBlockChars, 1);
  TBlock in(block);
  std::vector<uint8_t> out;
  int32_t result = 0;
  int have = 0;  // characters of the current group
  uint64_t value = 0;
  bool badGroup = false;  // the current group already holds a reported character
  bool stop = false;

  // The k - 1 bytes of a group of k characters; a value too large for them is an
  // error (it cannot come from the encoder).
  auto flush = [&](uint8_t*& o) {
    if (have >= 2) {
      const int bytes = have - 1;
      if (!badGroup && (value >> (8 * bytes)) != 0) result = -1;
      for (int k = bytes - 1; k >= 0; --k) *o++ = static_cast<uint8_t>(value >> (8 * k));
    }
    have = 0;
    value = 0;
    badGroup = false;
  };

  while (!stop) {
    const size_t n = ReadFull(Input, in.Data.get(), block);
    Fit(out, n * 4 + 8);  // a 'z' gives four bytes for one character
    const uint8_t* p = in.Data.get();
    uint8_t* o = out.data();
    size_t i = 0;
    while (i < n) {
      const uint8_t c = p[i++];
      if (c == '\r' || c == '\n') continue;
      if (c == '~') {
        flush(o);
        stop = true;
        break;
      }
      if (have == 0 && c == 'z') {
        std::memset(o, 0, 4);
        o += 4;
        continue;
      }
      if (c == 'z' || c < '!' || c > 'u') {
        result = c == 'z' ? -2 : -1;
        badGroup = true;
      }
      value = value * 85 + static_cast<uint64_t>(static_cast<int64_t>(c) - 33);
      if (++have == 5) flush(o);
    }
    if (!stop && n < block) {
      flush(o);  // the text ended inside a group
      stop = true;
    }
    Output.WriteBuffer(out.data(), o - out.data());
    if (stop && i < n) Input.Seek(static_cast<int64_t>(i) - static_cast<int64_t>(n), soCurrent);
  }
  return result;
}

}  // namespace qel
