// Number scanners, validators and fixed-width integer texts.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_univconst.h"
#include "qel/core/detail/NumScan.h"
#include "qel/platform/SysUtils.h"

namespace qel {

namespace {

inline bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// Pos may only move over blanks up to the last character, never onto the end.
inline void SkipBlanks(std::string_view S, int32_t& Pos) {
  const auto L = static_cast<int32_t>(S.size());
  while (Pos < L && S[static_cast<size_t>(Pos) - 1] == ' ') ++Pos;
}

inline bool ReadsACharacter(std::string_view S, int32_t Pos) {
  return Pos >= 1 && static_cast<int64_t>(Pos) <= static_cast<int64_t>(S.size());
}

// ---- the floating-point machine --------------------------------------------------

enum FPState : uint8_t {
  stStart, stAfterSign, stIntDigits, stAfterSep, stFracDigits, stExpMark, stExpSign, stExpDigits, stDone, stFail
};
enum FPClass : uint8_t { clSep, clBlank, clSign, clDigit, clE, clOther };

// An E where an exponent may begin; without AllowExp it ends the number.
constexpr FPState stExpOrDone = stExpMark;

constexpr FPState kNext[8][6] = {
    // separator   blank     sign         digit         E            other
    {stAfterSep, stStart, stAfterSign, stIntDigits, stFail, stFail},          // Start
    {stAfterSep, stFail, stFail, stIntDigits, stFail, stFail},                // AfterSign
    {stAfterSep, stDone, stDone, stIntDigits, stExpOrDone, stDone},           // IntDigits
    {stFail, stDone, stDone, stFracDigits, stExpOrDone, stDone},              // AfterSep
    {stFail, stDone, stDone, stFracDigits, stExpOrDone, stDone},              // FracDigits
    {stFail, stFail, stExpSign, stExpDigits, stFail, stDone},                 // ExpMark
    {stFail, stFail, stFail, stExpDigits, stFail, stDone},                    // ExpSign
    {stDone, stDone, stDone, stExpDigits, stDone, stDone},                    // ExpDigits
};

constexpr int32_t kExpGuard = 4200;
constexpr int kMaxSig = 19;  // decimal digits that always fit an unsigned 64-bit integer

struct FPScan {
  FPState End = stFail;
  int32_t Pos = 1;      // position after the step back
  bool Neg = false;
  uint64_t W = 0;       // the first kMaxSig significant digits
  int32_t NSig = 0;
  int32_t DExp = 0;     // decimal exponent of W's last digit before the written exponent
  bool Inexact = false; // a dropped significant digit was not zero
  bool ExpNeg = false;
  int32_t ExpVal = 0;   // value of the exponent digits kept by the guard
};

// Character classes per separator mode (0: none, 1: '.', 2: ',', 3: either);
// entry 0 is the end mark, entry c + 1 the byte c.
struct ClassTables {
  FPClass T[4][257];
  constexpr ClassTables() : T() {
    for (int mode = 0; mode < 4; ++mode) {
      T[mode][0] = clOther;
      for (int c = 0; c < 256; ++c) {
        FPClass k = clOther;
        if ((c == '.' && (mode == 1 || mode == 3)) || (c == ',' && (mode == 2 || mode == 3)))
          k = clSep;
        else if (c == ' ')
          k = clBlank;
        else if (c == '+' || c == '-')
          k = clSign;
        else if (c >= '0' && c <= '9')
          k = clDigit;
        else if (c == 'E' || c == 'e')
          k = clE;
        T[mode][c + 1] = k;
      }
    }
  }
};
constexpr ClassTables kClasses;

// Runs the machine from Pos.  Strict ends in Fail on an exponent above the guard
// (the validator's rule).  Text, when given, receives the number text the way
// the machine appends it (a comma written as a point).
FPScan RunFPMachine(std::string_view S, int32_t Pos, bool AllowExp, int32_t DecPMode, bool Strict,
                    std::string* Text) {
  const char* const s = S.data();
  const FPClass* const classOf = kClasses.T[DecPMode >= 1 && DecPMode <= 3 ? DecPMode : 0] + 1;
  const auto L = static_cast<int64_t>(S.size());
  int64_t p = Pos;
  FPState state = stStart;
  // kept in locals so that the digit loop runs in registers
  bool neg = false, inexact = false, expNeg = false;
  uint64_t w = 0;
  int32_t nsig = 0, dexp = 0, expVal = 0;
  int32_t expRaw = 0;  // every exponent digit read, saturated above the guard
  for (;;) {
    int c = (p >= 1 && p <= L) ? static_cast<unsigned char>(s[p - 1]) : -1;
    ++p;
    FPState next = kNext[state][classOf[c]];
    if (next == stExpMark && !AllowExp) next = stDone;
    if (next == stDone || next == stFail) {
      state = next;
      break;
    }
    state = next;
    bool append = true;
    switch (next) {
      case stAfterSign:
        neg = c == '-';
        break;
      case stIntDigits:
      case stFracDigits: {
        // a run of digits stays in this state: take it in one go
        const bool frac = next == stFracDigits;
        for (;;) {
          const int d = c - '0';
          if (nsig == 0 && d == 0) {
            if (frac) --dexp;
          } else if (nsig < kMaxSig) {
            w = w * 10 + static_cast<uint64_t>(d);
            ++nsig;
            if (frac) --dexp;
          } else {
            if (!frac) ++dexp;
            if (d != 0) inexact = true;
          }
          if (p > L || !IsDigitChar(s[p - 1])) break;
          if (Text) Text->push_back(static_cast<char>(c));
          c = static_cast<unsigned char>(s[p - 1]);
          ++p;
        }
        break;
      }
      case stExpSign:
        expNeg = c == '-';
        break;
      case stExpDigits:
        expRaw = expRaw * 10 + (c - '0');
        if (expRaw > kExpGuard) {
          expRaw = kExpGuard + 1;  // stays above the guard: later digits are dropped too
          if (Strict) {
            state = stFail;
            goto finished;
          }
          append = false;
        } else {
          expVal = expRaw;
        }
        break;
      default:
        break;
    }
    if (Text && append) Text->push_back(c == ',' ? '.' : (c == 'e' ? 'E' : static_cast<char>(c)));
  }
finished:
  FPScan r;
  r.End = state;
  r.Pos = static_cast<int32_t>(p - 1);
  r.Neg = neg;
  r.W = w;
  r.NSig = nsig;
  r.DExp = dexp;
  r.Inexact = inexact;
  r.ExpNeg = expNeg;
  r.ExpVal = expVal;
  return r;
}

constexpr long double kPow10L[28] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                     1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
                                     1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// The value of a number the machine accepted, correctly rounded to extended.
long double FPValue(const FPScan& r, std::string_view S, int32_t Pos, bool AllowExp, int32_t DecPMode) {
  if (!r.Inexact) {
    if (r.W == 0) return r.Neg ? -0.0L : 0.0L;
    int64_t q = static_cast<int64_t>(r.DExp) + (r.ExpNeg ? -r.ExpVal : r.ExpVal);
    uint64_t w = r.W;
    while (q > 27 && w <= UINT64_MAX / 10) {
      w *= 10;
      --q;
    }
    // w and 10^|q| are exact in extended, so one operation rounds correctly.
    if (q >= -27 && q <= 27) {
      const long double x = static_cast<long double>(w);
      const long double v = q >= 0 ? x * kPow10L[q] : x / kPow10L[-q];
      return r.Neg ? -v : v;
    }
  }
  std::string text;
  text.reserve(static_cast<size_t>(r.Pos - Pos) + 2);
  RunFPMachine(S, Pos, AllowExp, DecPMode, false, &text);
  // the machine also hands over the blanks and the sign it passed
  const size_t from = text.find_first_not_of(" +-");
  const char* const first = text.data() + (from == std::string::npos ? text.size() : from);
  long double v = 0;
  if (std::from_chars(first, text.data() + text.size(), v).ec == std::errc::result_out_of_range) {
    // beyond extended: the exponent of the leading digit tells overflow from underflow
    const int64_t lead = int64_t{r.NSig} - 1 + r.DExp + (r.ExpNeg ? -r.ExpVal : r.ExpVal);
    v = lead >= 0 ? std::numeric_limits<long double>::infinity() : 0.0L;
  }
  return r.Neg ? -v : v;
}

}  // namespace

int32_t ScanDecimal(std::string_view S, int32_t& Pos) {
  if (!ReadsACharacter(S, Pos)) return 0;
  SkipBlanks(S, Pos);
  const auto L = static_cast<int32_t>(S.size());
  bool neg = false;
  if (S[static_cast<size_t>(Pos) - 1] == '-') {
    neg = true;
    ++Pos;
  } else if (S[static_cast<size_t>(Pos) - 1] == '+') {
    ++Pos;
  }
  uint32_t v = 0;
  while (Pos <= L && IsDigitChar(S[static_cast<size_t>(Pos) - 1])) {
    v = v * 10u + static_cast<uint32_t>(S[static_cast<size_t>(Pos) - 1] - '0');
    ++Pos;
  }
  return static_cast<int32_t>(neg ? 0u - v : v);
}

int32_t ScanHex(std::string_view S, int32_t& Pos) {
  if (!ReadsACharacter(S, Pos)) return 0;
  SkipBlanks(S, Pos);
  const auto L = static_cast<int32_t>(S.size());
  uint32_t v = 0;
  while (Pos <= L) {
    const char c = S[static_cast<size_t>(Pos) - 1];
    const int32_t at = Pos++;
    if (c == '$' && at == 1) continue;
    uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      --Pos;
      break;
    }
    v = (v << 4) | d;
  }
  return static_cast<int32_t>(v);
}

namespace {

inline bool IsSeparator(char c, int32_t DecPMode) {
  return (c == '.' && (DecPMode == 1 || DecPMode == 3)) || (c == ',' && (DecPMode == 2 || DecPMode == 3));
}

constexpr double kPow10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Q = W / 10^F rounded once to double, when that equals the rule's value, the
// quotient rounded to extended and then to double (it differs only where the
// extended quotient falls within 2^-12 ulp(Q) of the midpoint of two doubles).
// For F <= 4 it never does: W / 5^F lies at least 2^e / 5^F from a midpoint
// M 2^e (M odd, 54 bits) it is not equal to, more than 2^(e-11).  Otherwise
// the residual R = W - Q 10^F is exact (Dekker's product; R is a whole
// multiple of ulp(Q), below 2^53 of them) and the quotient lies R / 10^F from
// Q: a quotient near a midpoint (checked with room to spare), or a Q that is a
// power of two, is left to the extended division.
inline bool DoubleQuotientIsExtendedRounded(uint64_t W, int F, double& Q) {
  if (W >= (uint64_t{1} << 53) || F > 15) return false;
  const double w = static_cast<double>(W), p = kPow10[F];
  const double q = w / p;
  if (F <= 4) {
    Q = q;
    return true;
  }
  uint64_t bits;
  std::memcpy(&bits, &q, sizeof bits);
  const uint64_t expo = bits >> 52;  // q > 0
  if ((bits & ((uint64_t{1} << 52) - 1)) == 0 || expo <= 53) return false;
  // the product q p as hi + lo exactly (Veltkamp's split)
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  const double qc = kSplit * q, qh = qc - (qc - q), ql = q - qh;
  const double pc = kSplit * p, ph = pc - (pc - p), pl = p - ph;
  const double hi = q * p;
  const double lo = ((qh * ph - hi) + qh * pl + ql * ph) + ql * pl;
  const double r = (w - hi) - lo;  // both steps exact
  uint64_t ulpBits = (expo - 52) << 52;
  double ulp;
  std::memcpy(&ulp, &ulpBits, sizeof ulp);
  const double half = p * ulp * 0.5;  // |R| at a midpoint
  if (std::fabs(std::fabs(r) - half) <= half * 0x1p-9) return false;
  Q = q;
  return true;
}

// The shortcut for the common text: blanks, a sign, 1 to 19 digits with a
// separator among or after them, and an end the machine takes as Done (blank,
// sign, end of text or another character; an E only without AllowExp).  It
// takes the machine's path through the states and gives its value and
// position; false (nothing changed) for any other text.
inline bool ScanPlainFixed(std::string_view S, bool AllowExp, int32_t DecPMode, int32_t& Pos, double& Value) {
  const char* const s = S.data();
  const size_t L = S.size();
  size_t i = static_cast<size_t>(Pos) - 1;
  while (i < L && s[i] == ' ') ++i;
  bool neg = false;
  if (i < L && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  if (i >= L || !IsDigitChar(s[i])) return false;
  uint64_t w = 0;
  size_t digits = 0, frac = 0;
  for (; i < L && IsDigitChar(s[i]); ++i, ++digits) w = w * 10 + static_cast<uint64_t>(s[i] - '0');
  if (i < L && IsSeparator(s[i], DecPMode)) {
    for (++i; i < L && IsDigitChar(s[i]); ++i, ++frac) w = w * 10 + static_cast<uint64_t>(s[i] - '0');
    if (i < L && IsSeparator(s[i], DecPMode)) return false;  // the machine fails there
  }
  // up to 19 digits never wrap; beyond, the machine counts significant ones
  if (digits + frac > 19) return false;
  if (i < L && AllowExp && (s[i] == 'E' || s[i] == 'e')) return false;
  Pos = static_cast<int32_t>(i + 1);
  double v;
  if (frac == 0) {
    v = static_cast<double>(w);  // exact in extended: one rounding either way
  } else if (!DoubleQuotientIsExtendedRounded(w, static_cast<int>(frac), v)) {
    // w and 10^frac are exact in extended: one rounding there, one to double
    v = static_cast<double>(static_cast<long double>(w) / kPow10L[frac]);
  }
  Value = neg ? -v : v;
  return true;
}

}  // namespace

double detail::ScanFPNumByMachine(std::string_view S, bool AllowExp, int32_t DecPMode, int32_t& Pos) {
  if (!ReadsACharacter(S, Pos)) return 0.0;
  const FPScan r = RunFPMachine(S, Pos, AllowExp, DecPMode, false, nullptr);
  const int32_t start = Pos;
  Pos = r.Pos;
  if (r.End != stDone) return 0.0;
  long double v = FPValue(r, S, start, AllowExp, DecPMode);
  if (v > uc_MaxDouble) v = uc_MaxDouble;
  if (v < -uc_MaxDouble) v = -uc_MaxDouble;
  return static_cast<double>(v);
}

double ScanFPNum(std::string_view S, bool AllowExp, int32_t DecPMode, int32_t& Pos) {
  if (!ReadsACharacter(S, Pos)) return 0.0;
  double plain;
  if (ScanPlainFixed(S, AllowExp, DecPMode, Pos, plain)) return plain;
  const FPScan r = RunFPMachine(S, Pos, AllowExp, DecPMode, false, nullptr);
  const int32_t start = Pos;
  Pos = r.Pos;
  if (r.End != stDone) return 0.0;
  long double v = FPValue(r, S, start, AllowExp, DecPMode);
  if (v > uc_MaxDouble) v = uc_MaxDouble;
  if (v < -uc_MaxDouble) v = -uc_MaxDouble;
  return static_cast<double>(v);
}

bool IsValidDecInt(std::string_view S) {
  if (S.empty()) return false;
  if (!IsDigitChar(S[0]) && (S.size() == 1 || (S[0] != '+' && S[0] != '-'))) return false;
  for (size_t i = 1; i < S.size(); ++i)
    if (!IsDigitChar(S[i])) return false;
  return true;
}

bool IsValidDouble(std::string_view S, bool AllowExp, TDecPSep DecPSep) {
  if (S.empty()) return false;
  int32_t mode;
  switch (DecPSep) {
    case dsDot: mode = 1; break;
    case dsComma: mode = 2; break;
    case dsBoth: mode = 3; break;
    default: mode = FormatSettings.DecimalSeparator == '.' ? 1 : 2; break;
  }
  return RunFPMachine(S, 1, AllowExp, mode, true, nullptr).End == stDone;
}

std::string Hex(int32_t Value, int32_t NumDig) {
  static constexpr char digits[] = "0123456789ABCDEF";
  const int n = NumDig < 1 ? 1 : (NumDig > 8 ? 8 : NumDig);
  auto v = static_cast<uint32_t>(Value);
  std::string out(static_cast<size_t>(n), '0');
  for (int i = n - 1; i >= 0; --i, v >>= 4) out[static_cast<size_t>(i)] = digits[v & 15u];
  return out;
}

std::string Decimal(int32_t Value, int32_t NumDig) {
  const int n = NumDig < 1 ? 1 : (NumDig > 255 ? 255 : NumDig);
  const bool neg = Value < 0;
  uint64_t mag = neg ? static_cast<uint64_t>(-static_cast<int64_t>(Value)) : static_cast<uint64_t>(Value);
  std::string out(static_cast<size_t>(n) + (neg ? 1 : 0), '0');
  if (neg) out[0] = '-';
  for (size_t i = out.size(); i-- > (neg ? 1u : 0u) && mag != 0; mag /= 10) out[i] = static_cast<char>('0' + mag % 10);
  return out;
}

}  // namespace qel
