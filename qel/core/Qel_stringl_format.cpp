// Number and value formatting.
//
// strff works on the exact binary value: X = M * 2^E with a 64-bit M.  The
// digits of round-half-up(|X| * 10^k) come from 128-bit integer arithmetic
// whenever the operands fit (nearly every double in everyday ranges), and from a
// small arbitrary-precision path otherwise.
#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "qel/core/Qel_stringl.h"
#include "qel/core/Qel_univconst.h"
#include "qel/platform/SysUtils.h"

namespace qel {

namespace {

static_assert(LDBL_MANT_DIG == 64, "strff decodes the x87 80-bit format");

using u128 = unsigned __int128;

// Caps both the field width and the number of decimals in strff, and the padding in
// SortableNumericString, so an extreme argument cannot ask for a gigantic string.
constexpr int32_t kMaxField = 32767;

// ---- the exact value ------------------------------------------------------------

enum ValueKind : uint8_t { vkZero, vkFinite, vkInf, vkNaN };

struct Decoded {
  bool Neg = false;  // the sign bit
  ValueKind Kind = vkZero;
  uint64_t M = 0;    // odd for finite values
  int32_t E = 0;
};

// Reads the 64-bit significand and the 16 bits of sign and exponent from their places in the
// 80-bit layout. For 6.0 the significand has 62 trailing zeros and the stored exponent is 16385,
// which gives M = 3 and E = 1.
Decoded Decode(Extended x) {
  uint64_t m;
  uint16_t se;
  std::memcpy(&m, &x, 8);
  std::memcpy(&se, reinterpret_cast<const unsigned char*>(&x) + 8, 2);
  Decoded d;
  d.Neg = (se >> 15) != 0;
  const int32_t ex = se & 0x7FFF;
  if (ex == 0x7FFF) {
    // The top significand bit is the explicit integer bit; shifting it out leaves the fraction,
    // which is zero for an infinity.
    d.Kind = (m << 1) == 0 ? vkInf : vkNaN;
    return d;
  }
  // Neg stays set for negative zero, so the formatting code tests Kind as well before it writes a
  // minus.
  if (m == 0) return d;
  d.Kind = vkFinite;
  const int tz = __builtin_ctzll(m);
  // Dropping the trailing zeros leaves the shortest possible M, which lets more values pass the
  // bit-length tests of RoundScaledFast.
  d.M = m >> tz;
  // A stored exponent of 0 marks a denormal, which scales like exponent 1 but has no integer bit.
  d.E = (ex == 0 ? 1 : ex) - 16383 - 63 + tz;
  return d;
}

// Zero is handled apart because __builtin_clzll is undefined for it.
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

  // Fills FSmall from its end backwards. A 128-bit value has at most 39 digits, so 48 bytes are
  // enough.
  void SetU128(u128 q) {
    char* end = FSmall + sizeof FSmall;
    char* p = end;
    while (q > UINT64_MAX) {
      // 19 digits at a time from the high part
      const u128 div = 10000000000000000000ull;
      // All 19 digits of the remainder are written, inner zeros included. As q was above
      // UINT64_MAX, the quotient is at least 1, so the number never starts with a padding zero.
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
    // The pointer is taken after the move, since a short string may keep its characters inside the
    // string object itself.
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
  // Points into FSmall or FBig of this same object, so fill a Digits in place and pass it by
  // reference; a plain copy would still point at the source.
  const char* FP = FSmall;
  int32_t FN = 0;
};

// A natural number of any size, 32-bit limbs, least significant first.
class BigNat {
 public:
  // Zero is stored as an empty limb list, the same form that Trim produces.
  explicit BigNat(uint64_t v) {
    while (v != 0) {
      FL.push_back(static_cast<uint32_t>(v));
      v >>= 32;
    }
  }
  void MulSmall(uint32_t f) {
    uint64_t carry = 0;
    for (uint32_t& limb : FL) {
      // Cannot overflow: (2^32 - 1)^2 plus a carry below 2^32 is still less than 2^64.
      const uint64_t t = static_cast<uint64_t>(limb) * f + carry;
      limb = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) FL.push_back(static_cast<uint32_t>(carry));
  }
  void MulPow5(int32_t k) {
    FL.reserve(FL.size() + static_cast<size_t>(k) * 7 / 100 + 2);
    // 5^13 is the largest power of five that fits in a 32-bit factor, so each pass over the limbs
    // does as much work as possible.
    for (; k >= 13; k -= 13) MulSmall(1220703125u);  // 5^13
    if (k > 0) MulSmall(static_cast<uint32_t>(kPow5.V[k]));
  }
  void Shl(int32_t bits) {
    if (FL.empty() || bits <= 0) return;
    const int32_t words = bits / 32, rest = bits % 32;
    // The test is needed because a shift of a 32-bit limb by 32 - 0 bits would be undefined.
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
    // Here the number is below 2^total, which is at most 2^(bits - 1), so it is less than one half
    // and rounds to zero. The test also keeps the limb index below in range.
    if (bits > total) {
      FL.clear();
      return;
    }
    const int32_t rb = bits - 1;  // the highest dropped bit decides
    // Must be read before the erase removes its limb. For 11 (binary 1011) and bits = 2, the
    // highest dropped bit is 1, so 2 becomes 3, as 2.75 should.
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
    // The carry runs on while limbs wrap to zero. If all of them wrap, or none are left after the
    // shift, a new top limb of 1 is added.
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
      // One long division by 10^9 from the top limb down; the remainder is the next nine decimal
      // digits. Since rem stays below 10^9, each quotient fits in 32 bits.
      for (size_t i = FL.size(); i-- > 0;) {
        const uint64_t cur = (rem << 32) | FL[i];
        FL[i] = static_cast<uint32_t>(cur / 1000000000u);
        rem = cur % 1000000000u;
      }
      chunks.push_back(static_cast<uint32_t>(rem));
      Trim();
    }
    // The top chunk is printed without padding, while the lower ones need all nine digits: chunks
    // 5 and 42 give "5000000042".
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
  // Because 10^k = 2^k * 5^k, the power of two merges with E and just the power of five needs a
  // multiplication or division. For 2.5 and k = 0, M = 5 and E = -1, so the result is (5 >> 1) + 1
  // = 3.
  const int32_t a = e + k;  // M * 2^a * 5^k
  if (k >= 0) {
    // The bit lengths of two factors add up to at least that of their product, so a sum of at most
    // 128 proves that the product fits.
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
    // Handled apart because shifting a 128-bit value by 128 is undefined; the quotient is zero and
    // the top bit alone decides the rounding.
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
  // Means 2 * r >= den, written so that doubling cannot overflow. For 250 and k = -2, num = 125
  // and den = 50, so q = 2, r = 25, and the tie rounds up to 3.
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
    // M * 2^-n equals M * 5^n / 10^n, so multiplying by 5^n yields all the fraction digits
    // exactly. 0.375 is 3 * 2^-3, giving 3 * 125 = 375 with frac = 3.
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
  // With f fraction bits the value has no more than f decimals, so for k >= f nothing is cut off
  // and no rounding is needed.
  if (k >= f) {  // an integer: the exact digits and zeros
    int32_t frac;
    std::string s = ExactDigits(m, e, frac);
    if (s != "0") s.append(static_cast<size_t>(k - f), '0');
    out.SetString(std::move(s));
    return;
  }
  // Since k < f here, E is negative and E + k is below zero, which makes the shift count positive.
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
  // Counts the digits to remove from the right end of s. As k is negative here, it is at least 1.
  const int64_t drop = static_cast<int64_t>(frac) - k;
  const auto len = static_cast<int64_t>(s.size());
  if (drop > len) {
    s = "0";
  } else if (drop == len) {
    // All digits are dropped, so the value is 0.s in the target unit and its first digit tells
    // whether it reaches one half.
    s = s[0] >= '5' ? "1" : "0";
  } else {
    // The digits are exact, so the first dropped one is enough to round half up. "996" with one
    // digit dropped goes from "99" through "00" to "100".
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
  // The sign of a NaN is not shown.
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

// Places the point into the digits of the value scaled by 10^decimals. A body longer than the
// width widens the field instead of being cut.
std::string FixedForm(const Decoded& d, int64_t width, int32_t decimals) {
  if (d.Kind == vkInf || d.Kind == vkNaN) return RightAligned(NonFiniteText(d), width);
  Digits digits;
  if (d.Kind == vkZero)
    digits.SetU128(0);
  else
    RoundScaled(d.M, d.E, decimals, digits);
  // A negative value that rounds to zero keeps its minus, so -0.001 with two decimals gives
  // "-0.00"; negative zero itself has none.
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
  // The 8 characters besides the digits are the sign place, the point, the E, the exponent sign
  // and four exponent digits. A width of 15 thus leaves n = 7, and n stays within 2 to 18.
  const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(width - 8, 2, 18));
  // The short form is asked for with a width 2 larger than wanted, as strff does, so that both
  // forms derive n in the same way.
  const int64_t total = std::max<int64_t>(width, n + 8) - (shortExp ? 2 : 0);
  if (d.Kind == vkInf || d.Kind == vkNaN) return RightAligned(NonFiniteText(d), total);

  Digits digits;
  int32_t exp10 = 0;
  if (d.Kind == vkZero) {
    digits.SetU128(0);
  } else {
    // floor(log10 |X|) is this estimate or one more
    const int32_t log2 = BitLen64(d.M) - 1 + d.E;
    // BitLen64 - 1 + E is floor(log2 |X|), so the estimate is never above the true exponent apart
    // from rounding; the loop corrects it in either direction.
    exp10 = static_cast<int32_t>(std::floor(static_cast<long double>(log2) * 0.30102999566398119521L));
    for (int iter = 0; iter < 4; ++iter) {
      // With the right exponent this scale yields exactly n digits. Each pass rounds anew from the
      // exact value, so no number is rounded twice.
      RoundScaled(d.M, d.E, n - 1 - exp10, digits);
      // For 9999 and n = 3, 999.9 rounds to "1000"; the exponent becomes 4 and the first three
      // digits print as 1.00. An exact power of ten whose estimate was one too low ends here too.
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
  // The exponent is written from its last digit back, which supplies the leading zeros.
  for (int i = expDigits - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
  return out;
}

// Leading blanks become zeros and a '-' moves to the front.
void ZeroPad(std::string& s) {
  // Turns "  -5" into "-005". The old sign place is overwritten before s[0] is set, so a minus
  // already in front survives.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') s[i++] = '0';
  if (i < s.size() && s[i] == '-') {
    s[i] = '0';
    s[0] = '-';
  }
}

}  // namespace

// Decimals >= 0 selects the fixed form, -2 the short scientific form and other negative values the
// long one. A negative Width asks for zero padding, which INF and NAN do not get.
std::string strff(Extended X, int32_t Width, int32_t Decimals) {
  // Widened to 64 bits first, since the absolute value of INT32_MIN does not fit in 32.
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
  // The plus takes the last blank or the first padding zero where there is one, so the width is
  // kept: "  5" gives " +5" and "005" gives "+05". The zero of "0.5" is a real digit, so there the
  // text grows by one.
  if (i > 0)
    s[i - 1] = '+';
  else if (s.size() > 1 && s[0] == '0' && s[1] != '.')
    s[0] = '+';
  else
    s.insert(s.begin(), '+');
  return s;
}

// ---- choosing between fixed and scientific forms ------------------------------------

namespace {

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The double nearest to 10^k, so that a value written as "1e-6" counts as that
// power of ten.
double Pow10D(int32_t k) {
  // Built once, on the first call. The entry for 1e-324 is too small for a double, so from_chars
  // leaves it at its initial 0.
  static const std::array<double, 633> table = [] {
    std::array<double, 633> t{};
    for (int32_t i = -324; i <= 308; ++i) {
      const std::string text = "1e" + std::to_string(i);
      std::from_chars(text.data(), text.data() + text.size(), t[static_cast<size_t>(i + 324)]);
    }
    return t;
  }();
  if (k < -324) return 0;
  // Infinity above the table and 0 below it keep the comparisons in the callers valid at both ends
  // of the double range.
  if (k > 308) return HUGE_VAL;
  return table[static_cast<size_t>(k + 324)];
}

// Digits before the decimal point of a finite, non-zero X (zero and negative
// below 1): floor(log10|X| + 1) in extended precision, then corrected so that
// powers of ten come out exact.
int32_t DigitsBeforePoint(double X) {
  const double ax = std::fabs(X);
  // For 1000 the quotient may come out just under 3, giving e = 3; the test against 10^3 then
  // raises it to 4. For 0.05 the result is -1.
  auto e = static_cast<int32_t>(std::floor(std::log(static_cast<Extended>(ax)) / uc_ln10 + 1));
  if (ax >= Pow10D(e))
    ++e;
  else if (ax < Pow10D(e - 1))
    --e;
  return e;
}

// log10|X| rounded to double, moved across an integer only where it lies on the
// wrong side of a power of ten.
double Log10Corrected(double X) {
  const double ax = std::fabs(X);
  const auto l = static_cast<double>(std::log(static_cast<Extended>(ax)) / uc_ln10);
  // Must come before the floor is converted to an integer, as infinities and NaN have no valid
  // conversion.
  if (!std::isfinite(l)) return l;
  const double k = std::floor(l);
  if (ax >= Pow10D(static_cast<int32_t>(k) + 1)) return k + 1;
  // The nearest double below k keeps the result under the power of ten, so comparisons with whole
  // numbers still come out right.
  if (ax < Pow10D(static_cast<int32_t>(k))) return std::nextafter(k, -HUGE_VAL);
  return l;
}

}  // namespace

// Uses the fixed form for zero and for magnitudes inside the bounds for this number of decimals.
// With Decimals = 2, 0.005 lies below 0.01 and goes to the short scientific form, as do NaN and
// any Decimals outside 0 to 8.
std::string FormatData(double X, int32_t Width, int32_t Decimals) {
  static constexpr double lower[9] = {1, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 0.0000001, 0.00000001};
  static constexpr double upper[9] = {999999999,  9999999.9,  999999.99,  99999.999, 9999.9999,
                                      999.99999, 99.999999, 9.9999999, 0.99999999};
  if (Decimals >= 0 && Decimals <= 8) {
    const double ax = std::fabs(X);
    if (X == 0 || (ax >= lower[Decimals] && ax <= upper[Decimals])) return strff(X, Width, Decimals);
  }
  return strff(X, ClampToInt32(static_cast<int64_t>(Width) + 6), -2);
}

std::string SigDigStr(double X, int32_t Width, int32_t SigDigits) {
  const int32_t sciWidth = ClampToInt32(std::max<int64_t>(Width, static_cast<int64_t>(SigDigits) + 6));
  // Zero has to leave early because DigitsBeforePoint takes a logarithm.
  if (X == 0) return strff(X, Width, std::max(SigDigits, 1) - 1);
  if (!std::isfinite(X)) return strff(X, sciWidth, -2);
  const int64_t e = DigitsBeforePoint(X);
  // More integer digits than requested: 12345 with 3 digits prints in full when the width is 8,
  // but at width 5 it becomes " 1.23E+04", 9 characters wide.
  if (SigDigits < e) return e > static_cast<int64_t>(Width) - 1 ? strff(X, sciWidth, -2) : strff(X, Width, 0);
  // True when the SigDigits - e decimals leave fewer than 3 places for sign, leading zero and
  // point. 0.00123 with 3 digits has e = -2 and 5 decimals, so width 8 is fixed and width 7
  // scientific.
  if (e < static_cast<int64_t>(SigDigits) - Width + 3) return strff(X, sciWidth, -2);
  return strff(X, Width, ClampToInt32(SigDigits - e));
}

std::string SigDigStr(double X, int32_t Width, int32_t SigDigits, bool StripBlanks) {
  std::string s = SigDigStr(X, Width, SigDigits);
  return StripBlanks ? StripLTBlanks(s) : s;
}

std::string AutoFormatData(double X, int32_t SigDigits) {
  // The lower limit of 2 matches the fewest digits ScientificForm can produce.
  const int32_t sd = std::clamp(SigDigits, 2, 16);
  if (X == 0) return StripLTBlanks(strff(X, 1, sd - 1));
  const double l = Log10Corrected(X);
  // A width of sd + 6 gives exactly sd digits in the short form. Infinite values land here through
  // the comparisons.
  if (std::isnan(l) || l >= sd - 1 || l <= -1) return StripLTBlanks(strff(X, sd + 6, -2));
  // Truncation counts the integer digits beyond the first: with sd = 4, 25 has l near 1.4 and gets
  // 2 decimals, "25.00", while 0.5 gets 3, "0.500".
  return StripLTBlanks(strff(X, 1, sd - static_cast<int32_t>(std::trunc(l)) - 1));
}

std::string AutoFormatData(double X, int32_t SigDigits, bool DecComma) {
  std::string s = AutoFormatData(X, SigDigits);
  if (DecComma) std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

// ---- truth values ------------------------------------------------------------------

std::string BoolToStr(bool B, int32_t Kind) {
  static constexpr const char* texts[8][2] = {{"FALSE", "TRUE"}, {"F", "T"},   {".F.", ".T."}, {"0", "1"},
                                              {"0", "-1"},       {"00", "FF"}, {"NO", "YES"},  {"BAD", "GOOD"}};
  // Any Kind outside 1 to 7 falls back to FALSE and TRUE.
  return texts[Kind >= 1 && Kind <= 7 ? Kind : 0][B ? 1 : 0];
}

TTriState StrToTriState(std::string_view S) {
  const std::string s = LowerCase(StripLTBlanks(S));
  // Numbers follow kind 1 of TriStateToStr, where -1 is false and "0" is undefined; kinds 3 and 4
  // of BoolToStr use these texts differently.
  if (s == "true" || s == "1" || s == "+1" || s == "yes") return tsTrue;
  if (s == "false" || s == "-1" || s == "no") return tsFalse;
  return tsUndefined;
}

std::string TriStateToStr(TTriState State, int32_t Kind) {
  static constexpr const char* texts[3][3] = {
      {"false", "true", ""}, {"-1", "1", "0"}, {"no", "yes", "unknown"}};  // tsFalse, tsTrue, tsUndefined
  const int k = Kind == 1 || Kind == 2 ? Kind : 0;
  return State <= tsUndefined ? texts[k][State] : texts[k][tsUndefined];
}

std::string BinString(bool B, std::string_view TrueText, std::string_view FalseText) {
  return std::string(B ? TrueText : FalseText);
}

// ---- variants -----------------------------------------------------------------------

namespace {

std::string VariantItemText(const Variant& v) {
  const uint16_t code = v.VType() & varTypeMask;
  // An array is sent to the default branch whatever its element type, so a nested array beyond the
  // printed depth shows as an unknown type.
  switch (v.IsArray() ? uint16_t(0xFFFF) : code) {
    case varNull:
      return "NULL";
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: case varUInt64:
      return std::to_string(v.AsInt64());
    case varSingle: case varDouble:
      return strff(v.AsDouble(), 10, -2);
    case varBoolean:
      return BoolToStr(v.AsBoolean(), 0);
    case varString: case varUString:
      return v.AsString();
    default:
      return "(unknown type: " + std::to_string(code) + ")";
  }
}

// Bounds of one array level: lo..hi, with Count = hi - lo + 1 (0 when empty).
struct Level {
  int32_t Lo = 0, Hi = -1;
  int64_t Count() const { return static_cast<int64_t>(Hi) - Lo + 1; }
};

Level BoundsOf(const Variant& v) { return {v.LowBound(), v.HighBound()}; }

// The element v[i] when v is an array holding index i.
const Variant* ElementOf(const Variant* v, int32_t i) {
  // Accepting null lets the calls be chained; an element missing at any level of a ragged array
  // ends as null.
  if (v == nullptr || !v->IsArray() || i < v->LowBound() || i > v->HighBound()) return nullptr;
  return &(*v)[i];
}

// One line of a two-level block: v[i][j] (or v[i][j][k]) for i over the first level.
void AppendRow(std::string& out, const Variant& v, const Level& l1, int32_t j, const int32_t* k) {
  const int64_t n = std::min<int64_t>(l1.Count(), 12);
  for (int64_t c = 0; c < n; ++c) {
    if (c > 0) out += ',';
    // A missing element leaves an empty cell but keeps its comma, so the columns stay aligned.
    const Variant* e = ElementOf(ElementOf(&v, static_cast<int32_t>(l1.Lo + c)), j);
    if (k != nullptr) e = ElementOf(e, *k);
    if (e != nullptr) out += VariantItemText(*e);
  }
  if (l1.Count() > 12) out += "...";
}

}  // namespace

std::string ConvertVariant(const Variant& V) {
  if (!V.IsArray()) return VariantItemText(V);
  const Level l1 = BoundsOf(V);
  if (l1.Hi < 0) return "undefined array";
  // the depth and the bounds of the inner levels follow the first elements
  int depth = 1;
  Level l2, l3;
  // The shape comes from the first element of each level, so elements of other sizes are shown
  // within those bounds.
  if (l1.Count() > 0 && V[l1.Lo].IsArray()) {
    const Variant& first = V[l1.Lo];
    depth = 2;
    l2 = BoundsOf(first);
    if (l2.Count() > 0 && first[l2.Lo].IsArray()) {
      depth = 3;
      l3 = BoundsOf(first[l2.Lo]);
    }
  }
  std::string out = "Array";
  const Level levels[3] = {l1, l2, l3};
  for (int i = 0; i < depth; ++i)
    out += "[" + std::to_string(levels[i].Lo) + "," + std::to_string(levels[i].Hi) + "]";
  out += ":\r\n";
  if (depth == 1) {
    const int64_t n = std::min<int64_t>(l1.Count(), 12);
    for (int64_t i = 0; i < n; ++i) {
      if (i > 0) out += ',';
      out += VariantItemText(V[static_cast<int32_t>(l1.Lo + i)]);
    }
    if (l1.Count() > 12) out += "...";
    return out;
  }
  // The second index selects the line and the first runs across it, so an array of 2 by 3 elements
  // prints as three lines of two.
  const int64_t rows = std::min<int64_t>(l2.Count(), 10);
  if (depth == 2) {
    for (int64_t r = 0; r < rows; ++r) {
      AppendRow(out, V, l1, static_cast<int32_t>(l2.Lo + r), nullptr);
      out += "\r\n";
    }
    if (l2.Count() > 10) out += " ......";
    return out;
  }
  const int64_t layers = std::min<int64_t>(l3.Count(), 3);
  for (int64_t layer = 0; layer < layers; ++layer) {
    const auto k = static_cast<int32_t>(l3.Lo + layer);
    out += "layer " + std::to_string(k) + ":\r\n";
    for (int64_t r = 0; r < rows; ++r) {
      AppendRow(out, V, l1, static_cast<int32_t>(l2.Lo + r), &k);
      out += "\r\n";
    }
    if (l2.Count() > 10) out += " ......\r\n";
  }
  if (l3.Count() > 3) out += " ... more layers";
  return out;
}

// ---- durations and fields ---------------------------------------------------------------

std::string TimeString(double Seconds, int32_t Format) {
  double t = Seconds > 0 ? Seconds : 0;  // also NaN
  // Keeps the conversion of the hours to a 64-bit integer in range, infinity included.
  if (t > 1e15) t = 1e15;
  const auto h = static_cast<int64_t>(std::floor(t / 3600));
  // The clamps absorb floating-point error in the subtractions, so no field can show 60 or a
  // negative number. 3725.5 gives 1 hour, 2 minutes and 5 seconds.
  const int64_t m = std::clamp<int64_t>(static_cast<int64_t>(std::floor((t - h * 3600.0) / 60)), 0, 59);
  const int64_t s = std::clamp<int64_t>(static_cast<int64_t>(std::floor(t - h * 3600.0 - m * 60.0)), 0, 59);
  // Hundredths are cut, not rounded, so 59.999 shows 59.99 and needs no carry into the seconds.
  const int64_t c = std::clamp<int64_t>(static_cast<int64_t>(std::floor((t - std::trunc(t)) * 100)), 0, 99);
  auto field = [](int64_t v, char fill) {
    std::string r = std::to_string(v);
    if (r.size() < 2) r.insert(r.begin(), fill);
    return r;
  };
  switch (Format) {
    case 0:
      return field(h, '0') + ":" + field(m, '0') + ":" + field(s, '0') + "." + field(c, '0');
    case 1:
      return field(h, '0') + ":" + field(m, '0') + ":" + field(s, '0');
    case 2:
      return field(h, ' ') + "h" + field(m, '0');
    case 3:
      return field(h, ' ') + "h" + field(m, '0') + "'" + field(s, '0') + "\"";
    case 4:
      return field(h, '0') + ":" + field(m, '0');
    case 5: {
      // Hour 0 shows as 12a and hour 12 as 12p.
      const int64_t h12 = h == 0 ? 12 : (h > 12 ? h - 12 : h);
      return field(h12, ' ') + ":" + field(m, '0') + (h < 12 ? "a" : "p");
    }
    default:
      return {};
  }
}

namespace {

size_t FieldWidth(int32_t Width) { return static_cast<size_t>(std::clamp(Width, 0, 255)); }

}  // namespace

std::string CenterString(std::string_view S, int32_t Width) {
  const size_t w = FieldWidth(Width);
  if (S.size() >= w) return LeftString(S, Width);
  // An odd blank goes to the right: "abc" in width 6 gets one blank before and two after.
  const size_t left = (w - S.size()) / 2;
  std::string out(left, ' ');
  out.append(S);
  out.append(w - S.size() - left, ' ');
  return out;
}

std::string LeftString(std::string_view S, int32_t Width) {
  const size_t w = FieldWidth(Width);
  std::string out(Utf8Head(S, w));
  // Relies on the head being at most w bytes long; a shorter one is filled up with blanks.
  out.append(w - out.size(), ' ');
  return out;
}

std::string RightString(std::string_view S, int32_t Width) {
  const size_t w = FieldWidth(Width);
  if (S.size() >= w) return LeftString(S, Width);
  std::string out(w - S.size(), ' ');
  out.append(S);
  return out;
}

std::string SortableNumericString(std::string_view S, char C, int32_t Col) {
  std::string s = StripLTBlanks(S);
  const size_t at = s.find(C);
  // Position counted from 1, or 0 when C does not occur. "12.5" with '.' and Col = 5 has p = 3, so
  // two blanks put the point in column 5.
  const int64_t p = at == std::string::npos ? 0 : static_cast<int64_t>(at) + 1;
  if (p < Col) s.insert(0, static_cast<size_t>(std::min<int64_t>(Col - p, kMaxField)), ' ');
  return s;
}

}  // namespace qel
