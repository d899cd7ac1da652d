// Number and value formatting.
//
// strff works on the exact binary value: X = M * 2^E with a 64-bit M.  The
// digits of round-half-up(|X| * 10^k) come from 128-bit integer arithmetic
// whenever the operands fit (nearly every double in everyday ranges), and from a
// small arbitrary-precision path otherwise.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Qel_stringl.h"

namespace qel {

namespace {

static_assert(LDBL_MANT_DIG == 64, "strff decodes the x87 80-bit format");

using u128 = unsigned __int128;

constexpr int32_t kMaxField = 32767;

// ---- the exact value ------------------------------------------------------------

enum ValueKind : uint8_t { vkZero, vkFinite, vkInf, vkNaN };

struct Decoded {
  bool Neg = false;  // the sign bit
  ValueKind Kind = vkZero;
  uint64_t M = 0;    // odd for finite values
  int32_t E = 0;
};

Decoded Decode(Extended x) {
  uint64_t m;
  uint16_t se;
  std::memcpy(&m, &x, 8);
  std::memcpy(&se, reinterpret_cast<const unsigned char*>(&x) + 8, 2);
  Decoded d;
  d.Neg = (se >> 15) != 0;
  const int32_t ex = se & 0x7FFF;
  if (ex == 0x7FFF) {
    d.Kind = (m << 1) == 0 ? vkInf : vkNaN;
    return d;
  }
  if (m == 0) return d;
  d.Kind = vkFinite;
  const int tz = __builtin_ctzll(m);
  d.M = m >> tz;
  d.E = (ex == 0 ? 1 : ex) - 16383 - 63 + tz;
  return d;
}

inline int BitLen64(uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }
inline int BitLen128(u128 v) {
  const auto hi = static_cast<uint64_t>(v >> 64);
  return hi != 0 ? 64 + BitLen64(hi) : BitLen64(static_cast<uint64_t>(v));
}

struct Pow5Table {
  u128 V[56];
  constexpr Pow5Table() : V() {
    V[0] = 1;
    for (int i = 1; i < 56; ++i) V[i] = V[i - 1] * 5;
  }
};
constexpr Pow5Table kPow5;  // 5^55 is the largest power below 2^128

// ---- digits ---------------------------------------------------------------------

// The decimal digits of a non-negative integer, without leading zeros ("0" for 0).
class Digits {
 public:
  std::string_view View() const { return {FP, static_cast<size_t>(FN)}; }
  int32_t Size() const { return FN; }
  char operator[](int32_t i) const { return FP[i]; }

  void SetU128(u128 q) {
    char* end = FSmall + sizeof FSmall;
    char* p = end;
    while (q > UINT64_MAX) {
      // 19 digits at a time from the high part
      const u128 div = 10000000000000000000ull;
      uint64_t low = static_cast<uint64_t>(q % div);
      q /= div;
      for (int i = 0; i < 19; ++i, low /= 10) *--p = static_cast<char>('0' + low % 10);
    }
    uint64_t v = static_cast<uint64_t>(q);
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    FP = p;
    FN = static_cast<int32_t>(end - p);
  }
  void SetString(std::string s) {
    FBig = std::move(s);
    FP = FBig.data();
    FN = static_cast<int32_t>(FBig.size());
  }
  // "1" followed only by zeros
  bool IsPowerOfTen() const {
    if (FN == 0 || FP[0] != '1') return false;
    for (int32_t i = 1; i < FN; ++i)
      if (FP[i] != '0') return false;
    return true;
  }

 private:
  char FSmall[48];
  std::string FBig;
  const char* FP = FSmall;
  int32_t FN = 0;
};

// A natural number of any size, 32-bit limbs, least significant first.
class BigNat {
 public:
  explicit BigNat(uint64_t v) {
    while (v != 0) {
      FL.push_back(static_cast<uint32_t>(v));
      v >>= 32;
    }
  }
  void MulSmall(uint32_t f) {
    uint64_t carry = 0;
    for (uint32_t& limb : FL) {
      const uint64_t t = static_cast<uint64_t>(limb) * f + carry;
      limb = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) FL.push_back(static_cast<uint32_t>(carry));
  }
  void MulPow5(int32_t k) {
    FL.reserve(FL.size() + static_cast<size_t>(k) * 7 / 100 + 2);
    for (; k >= 13; k -= 13) MulSmall(1220703125u);  // 5^13
    if (k > 0) MulSmall(static_cast<uint32_t>(kPow5.V[k]));
  }
  void Shl(int32_t bits) {
    if (FL.empty() || bits <= 0) return;
    const int32_t words = bits / 32, rest = bits % 32;
    if (rest != 0) {
      uint32_t carry = 0;
      for (uint32_t& limb : FL) {
        const uint32_t next = limb >> (32 - rest);
        limb = (limb << rest) | carry;
        carry = next;
      }
      if (carry != 0) FL.push_back(carry);
    }
    FL.insert(FL.begin(), static_cast<size_t>(words), 0u);
  }
  // Drops the lowest `bits` bits and rounds half up on them.
  void ShrRoundHalfUp(int32_t bits) {
    if (bits <= 0) return;
    const int64_t total = static_cast<int64_t>(FL.size()) * 32;
    if (bits > total) {
      FL.clear();
      return;
    }
    const int32_t rb = bits - 1;  // the highest dropped bit decides
    const bool up = (FL[static_cast<size_t>(rb / 32)] >> (rb % 32)) & 1u;
    const int32_t words = bits / 32, rest = bits % 32;
    FL.erase(FL.begin(), FL.begin() + words);
    if (rest != 0) {
      for (size_t i = 0; i < FL.size(); ++i) {
        const uint32_t hi = i + 1 < FL.size() ? FL[i + 1] << (32 - rest) : 0u;
        FL[i] = (FL[i] >> rest) | hi;
      }
    }
    Trim();
    if (up) {
      for (uint32_t& limb : FL)
        if (++limb != 0) return;
      FL.push_back(1u);
    }
  }
  // Consumes the number.
  std::string ToDecimal() {
    Trim();
    if (FL.empty()) return "0";
    std::vector<uint32_t> chunks;  // base 10^9, least significant first
    chunks.reserve(FL.size() * 32 / 29 + 1);
    while (!FL.empty()) {
      uint64_t rem = 0;
      for (size_t i = FL.size(); i-- > 0;) {
        const uint64_t cur = (rem << 32) | FL[i];
        FL[i] = static_cast<uint32_t>(cur / 1000000000u);
        rem = cur % 1000000000u;
      }
      chunks.push_back(static_cast<uint32_t>(rem));
      Trim();
    }
    std::string out = std::to_string(chunks.back());
    out.reserve(out.size() + (chunks.size() - 1) * 9);
    for (size_t i = chunks.size() - 1; i-- > 0;) {
      char buf[9];
      uint32_t v = chunks[i];
      for (int j = 8; j >= 0; --j, v /= 10) buf[j] = static_cast<char>('0' + v % 10);
      out.append(buf, 9);
    }
    return out;
  }

 private:
  std::vector<uint32_t> FL;
  void Trim() {
    while (!FL.empty() && FL.back() == 0) FL.pop_back();
  }
};

// round-half-up(M * 2^E * 10^k) in 128-bit arithmetic; false when it does not fit.
bool RoundScaledFast(uint64_t m, int32_t e, int32_t k, u128& q) {
  const int32_t a = e + k;  // M * 2^a * 5^k
  if (k >= 0) {
    if (k > 55 || BitLen64(m) + BitLen128(kPow5.V[k]) > 128) return false;
    const u128 p = static_cast<u128>(m) * kPow5.V[k];
    if (a >= 0) {
      if (a > 0 && BitLen128(p) + a > 128) return false;
      q = p << a;
      return true;
    }
    const int32_t s = -a;
    if (s > 128) {
      q = 0;  // below 2^(s-1): less than one half
      return true;
    }
    if (s == 128) {
      q = (p >> 127) & 1;
      return true;
    }
    q = (p >> s) + ((p >> (s - 1)) & 1);
    return true;
  }
  const int32_t j = -k;
  if (j > 55) return false;
  u128 den = kPow5.V[j];
  u128 num;
  if (a >= 0) {
    if (BitLen64(m) + a > 128) return false;
    num = static_cast<u128>(m) << a;
  } else {
    if (BitLen128(den) - a > 127) {
      q = 0;  // den > 2^127 > 2 * num
      return true;
    }
    den <<= -a;
    num = m;
  }
  q = num / den;
  const u128 r = num - q * den;
  if (r >= den - r) ++q;
  return true;
}

// The exact decimal digits of M * 2^E, with `frac` of them after the point.
std::string ExactDigits(uint64_t m, int32_t e, int32_t& frac) {
  BigNat b(m);
  if (e >= 0) {
    b.Shl(e);
    frac = 0;
  } else {
    b.MulPow5(-e);
    frac = -e;
  }
  return b.ToDecimal();
}

// Digits of round-half-up(M * 2^E * 10^k) for M > 0.
void RoundScaled(uint64_t m, int32_t e, int32_t k, Digits& out) {
  u128 q;
  if (RoundScaledFast(m, e, k, q)) {
    out.SetU128(q);
    return;
  }
  const int32_t f = e < 0 ? -e : 0;
  if (k >= f) {  // an integer: the exact digits and zeros
    int32_t frac;
    std::string s = ExactDigits(m, e, frac);
    if (s != "0") s.append(static_cast<size_t>(k - f), '0');
    out.SetString(std::move(s));
    return;
  }
  if (k >= 0) {  // small values: scale up, then cut the binary fraction
    BigNat b(m);
    b.MulPow5(k);
    b.ShrRoundHalfUp(-(e + k));
    out.SetString(b.ToDecimal());
    return;
  }
  // large values: exact integer digits, rounded at the decimal position
  int32_t frac;
  std::string s = ExactDigits(m, e, frac);
  const int64_t drop = static_cast<int64_t>(frac) - k;
  const auto len = static_cast<int64_t>(s.size());
  if (drop > len) {
    s = "0";
  } else if (drop == len) {
    s = s[0] >= '5' ? "1" : "0";
  } else {
    const bool up = s[static_cast<size_t>(len - drop)] >= '5';
    s.resize(static_cast<size_t>(len - drop));
    if (up) {
      size_t i = s.size();
      while (i > 0 && s[i - 1] == '9') s[--i] = '0';
      if (i == 0)
        s.insert(s.begin(), '1');
      else
        ++s[i - 1];
    }
  }
  out.SetString(std::move(s));
}

// ---- the three forms ------------------------------------------------------------

const char* NonFiniteText(const Decoded& d) {
  if (d.Kind == vkNaN) return "NAN";
  return d.Neg ? "-INF" : "INF";
}

std::string RightAligned(std::string_view text, int64_t width) {
  const auto len = static_cast<int64_t>(text.size());
  if (width <= len) return std::string(text);
  std::string out(static_cast<size_t>(width - len), ' ');
  out.append(text);
  return out;
}

std::string FixedForm(const Decoded& d, int64_t width, int32_t decimals) {
  if (d.Kind == vkInf || d.Kind == vkNaN) return RightAligned(NonFiniteText(d), width);
  Digits digits;
  if (d.Kind == vkZero)
    digits.SetU128(0);
  else
    RoundScaled(d.M, d.E, decimals, digits);
  const bool minus = d.Neg && d.Kind == vkFinite;
  const int32_t nd = digits.Size();
  const int32_t intDigits = nd > decimals ? nd - decimals : 1;
  const int64_t body = (minus ? 1 : 0) + intDigits + (decimals > 0 ? 1 + decimals : 0);
  const int64_t total = std::max(width, body);
  std::string out(static_cast<size_t>(total), ' ');
  char* p = out.data() + (total - body);
  if (minus) *p++ = '-';
  // the digit string padded on the left with zeros to intDigits + decimals
  const int32_t lead = intDigits + decimals - nd;
  int32_t src = 0;
  for (int32_t i = 0; i < intDigits; ++i) *p++ = i < lead ? '0' : digits[src++];
  if (decimals > 0) {
    *p++ = '.';
    for (int32_t i = intDigits; i < intDigits + decimals; ++i) *p++ = i < lead ? '0' : digits[src++];
  }
  return out;
}

// The long scientific form for the field width `width`; with `shortExp` the
// two leading exponent digits are left out (or the field becomes asterisks when
// they are not both zero).
std::string ScientificForm(const Decoded& d, int64_t width, bool shortExp) {
  const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(width - 8, 2, 18));
  const int64_t total = std::max<int64_t>(width, n + 8) - (shortExp ? 2 : 0);
  if (d.Kind == vkInf || d.Kind == vkNaN) return RightAligned(NonFiniteText(d), total);

  Digits digits;
  int32_t exp10 = 0;
  if (d.Kind == vkZero) {
    digits.SetU128(0);
  } else {
    // floor(log10 |X|) is this estimate or one more
    const int32_t log2 = BitLen64(d.M) - 1 + d.E;
    exp10 = static_cast<int32_t>(std::floor(static_cast<long double>(log2) * 0.30102999566398119521L));
    for (int iter = 0; iter < 4; ++iter) {
      RoundScaled(d.M, d.E, n - 1 - exp10, digits);
      if (digits.Size() == n + 1 && digits.IsPowerOfTen()) {
        ++exp10;  // rounded up to the next power of ten
        break;
      }
      if (digits.Size() > n) {
        ++exp10;
      } else if (digits.Size() < n) {
        --exp10;
      } else {
        break;
      }
    }
  }
  const int32_t absExp = exp10 < 0 ? -exp10 : exp10;
  if (shortExp && absExp >= 100) return std::string(static_cast<size_t>(total), '*');

  const int64_t body = n + (shortExp ? 6 : 8);
  std::string out(static_cast<size_t>(total), ' ');
  char* p = out.data() + (total - body);
  *p++ = (d.Neg && d.Kind == vkFinite) ? '-' : ' ';
  // zero has no digits beyond its "0"; digits holds n (or n + 1 for a carry) digits
  for (int32_t i = 0; i < n; ++i) {
    *p++ = i < digits.Size() && d.Kind != vkZero ? digits[i] : '0';
    if (i == 0) *p++ = '.';
  }
  *p++ = 'E';
  *p++ = exp10 < 0 ? '-' : '+';
  int32_t v = absExp;
  const int expDigits = shortExp ? 2 : 4;
  for (int i = expDigits - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
  return out;
}

// Leading blanks become zeros and a '-' moves to the front.
void ZeroPad(std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') s[i++] = '0';
  if (i < s.size() && s[i] == '-') {
    s[i] = '0';
    s[0] = '-';
  }
}

}  // namespace

std::string strff(Extended X, int32_t Width, int32_t Decimals) {
  const int64_t w = std::min<int64_t>(std::abs(static_cast<int64_t>(Width)), kMaxField);
  const Decoded d = Decode(X);
  std::string s;
  if (Decimals >= 0)
    s = FixedForm(d, w, std::min(Decimals, kMaxField));
  else
    s = Decimals == -2 ? ScientificForm(d, w + 2, true) : ScientificForm(d, w, false);
  if (Width < 0 && (d.Kind == vkZero || d.Kind == vkFinite)) ZeroPad(s);
  return s;
}

std::string strffForcePlus(Extended X, int32_t Width, int32_t Decimals) {
  std::string s = strff(X, Width, Decimals);
  if (X < 0) return s;
  size_t i = 0;
  while (i + 1 < s.size() && s[i] == ' ') ++i;
  if (i > 0)
    s[i - 1] = '+';
  else if (s.size() > 1 && s[0] == '0' && s[1] != '.')
    s[0] = '+';
  else
    s.insert(s.begin(), '+');
  return s;
}

}  // namespace qel
