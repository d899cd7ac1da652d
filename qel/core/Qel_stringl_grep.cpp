// The pattern matcher: compiler of the token table and the search.
//
// The search follows the token rules literally (shortest extent first, the
// continuation lists of every token kind), but each repeated token - the only
// kind whose continuation branches - remembers the positions where it failed.
// A test that succeeds ends the whole search, so a position once failed fails
// for good and is never explored again.  Within a repetition's walk, the list
// of a later position is the tail of the list being walked, so meeting such a
// position already failed ends the walk, and every position passed fails with
// it.  Each (repeated token, position) is thus walked at most once; between two
// repeated tokens lies a chain of single steps, which bounds the whole search
// by tokens^2 x text length x literal length.
#include <string.h>  // memmem

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/GrepCompiler.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

namespace qel {

namespace {

constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

// ---- compiled form used by the search ------------------------------------------------

struct TGrep::TProgram {
  enum TItem : uint8_t { itAny, itSet, itStr };
  struct TTok {
    TGrepTokenAct Act;
    TItem Item;
    int32_t N;                     // string length (itStr)
    std::string Str;               // the characters, lower case with IgnoreCase
    std::array<bool, 256> Member;  // set members, as seen by a text byte
    // Own test needs a text byte from FirstByte at the position (else the
    // position only has to be in range, or nothing is needed).
    bool Gated;
    std::array<bool, 256> FirstByte;
  };
  std::vector<TTok> Toks;
  std::vector<bool> Memo;  // which tokens keep a memo of failed positions
  bool IgnoreCase = false;
  std::array<uint8_t, 256> Fold{};  // the text byte as compared
  class TSearch;
};

void TGrep::BuildProgram() {
  auto prog = std::make_unique<TProgram>();
  prog->IgnoreCase = FIgnoreCase;
  for (int c = 0; c < 256; ++c)
    prog->Fold[c] = static_cast<uint8_t>(FIgnoreCase ? Lower(static_cast<char>(c)) : static_cast<char>(c));
  for (int32_t k = 0; k < FLengRegExp; ++k) {
    const TGrepToken& t = FregExp[k];
    TProgram::TTok tok{};
    tok.Act = t.Action;
    if (t.Action == taSet || (t.NumChars < 0 && t.Action >= taMult0)) {
      tok.Item = TProgram::itSet;
      for (int c = 0; c < 256; ++c) tok.Member[c] = t.Params[prog->Fold[c]] == '*';
    } else if (t.Action == taAnyByte || (t.NumChars == 0 && t.Action >= taMult0)) {
      tok.Item = TProgram::itAny;
    } else {
      tok.Item = TProgram::itStr;
      tok.N = t.NumChars;
      tok.Str.assign(t.Params.data() + 1, static_cast<size_t>(t.NumChars));
    }
    if (t.Action == taSet || (t.Action == taMult1 && tok.Item == TProgram::itSet)) {
      tok.Gated = true;
      tok.FirstByte = tok.Member;
    } else if ((t.Action == taNormal || t.Action == taMult1) && tok.Item == TProgram::itStr && tok.N > 0) {
      tok.Gated = true;
      for (int c = 0; c < 256; ++c) tok.FirstByte[c] = prog->Fold[c] == static_cast<uint8_t>(tok.Str[0]);
    }
    prog->Memo.push_back(t.Action >= taMult0);
    prog->Toks.push_back(std::move(tok));
  }
  FProgram = std::move(prog);
}

// ---- component -------------------------------------------------------------------------

TGrep::TGrep(TComponent* AOwner) : TComponent(AOwner) { BuildProgram(); }
TGrep::~TGrep() = default;

void TGrep::SetRegExp(const std::string& Value) {
  FRegExpStr = Value;
  if (CompileRegExp(FRegExpStr) != 0 && FStopOnError)
    throw EQELStringlError(ComponentMessage(
        this, "error in regular expression - " +
                  std::string(FError < static_cast<int32_t>(GrepErrorTexts.size()) ? GrepErrorTexts[FError] : "")));
}

void TGrep::SetIgnoreCase(bool Value) {
  FIgnoreCase = Value;
  CompileRegExp(FRegExpStr);
}

TGrepToken TGrep::RegExpToken(int32_t regix) const {
  if (regix > FLengRegExp) regix = FLengRegExp;
  if (regix < 1) regix = 1;
  return FregExp[regix - 1];
}

// ---- compiler ------------------------------------------------------------------------------

namespace detail {

std::string ResolveHexEscapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '#') {
      if (!out.empty() && out.back() == '\\') {
        out.append("\\#");
        i += 2;
        continue;
      }
      const std::string_view hex = s.substr(i + 2, 2);
      int32_t pos = 1;
      out.push_back(static_cast<char>(ScanHex(hex, pos) & 0xFF));
      i += 2 + hex.size();
      continue;
    }
    out.push_back(s[i++]);
  }
  return out;
}

}  // namespace detail

int32_t TGrep::CompileRegExp(std::string_view Pattern) {
  std::string pat(Pattern);
  if (FIgnoreCase) pat = LowerCase(pat);
  pat = detail::ResolveHexEscapes(pat);
  for (TGrepToken& t : FregExp) t = TGrepToken{};
  detail::TGrepCompiler compiler(FregExp);
  compiler.Run(pat);
  FLengRegExp = compiler.Count();
  FError = compiler.Error();
  BuildProgram();
  return FError;
}

// ---- search -----------------------------------------------------------------------------

namespace {

// One bit per position for each repeated token: the (token, position) pairs
// known to fail.  The memory comes zeroed from calloc, so untouched parts of a
// long text cost no pages.
class TFailMemo {
 public:
  TFailMemo(const std::vector<bool>& used, int64_t positions) : FBits(used.size()) {
    const size_t words = static_cast<size_t>(positions) / 64 + 2;
    for (size_t k = 0; k < used.size(); ++k)
      if (used[k]) {
        FBits[k].reset(static_cast<uint64_t*>(std::calloc(words, sizeof(uint64_t))));
        if (!FBits[k]) throw EOutOfMemory("Out of memory");
      }
  }
  bool Test(size_t k, int64_t p) const {
    return (FBits[k][static_cast<size_t>(p) >> 6] >> (static_cast<size_t>(p) & 63)) & 1u;
  }
  void Set(size_t k, int64_t p) { FBits[k][static_cast<size_t>(p) >> 6] |= uint64_t{1} << (static_cast<size_t>(p) & 63); }
  // Marks from..to (empty when to < from).
  void SetRange(size_t k, int64_t from, int64_t to) {
    if (from > to) return;
    uint64_t* bits = FBits[k].get();
    const size_t w0 = static_cast<size_t>(from) >> 6, w1 = static_cast<size_t>(to) >> 6;
    const uint64_t head = ~uint64_t{0} << (from & 63), tail = ~uint64_t{0} >> (63 - (to & 63));
    if (w0 == w1) {
      bits[w0] |= head & tail;
      return;
    }
    bits[w0] |= head;
    for (size_t w = w0 + 1; w < w1; ++w) bits[w] = ~uint64_t{0};
    bits[w1] |= tail;
  }
  // The first marked (Marked true) or unmarked position in from..to, or to + 1.
  int64_t Find(size_t k, int64_t from, int64_t to, bool Marked) const {
    if (from > to) return to + 1;
    const uint64_t* bits = FBits[k].get();
    const uint64_t flip = Marked ? 0 : ~uint64_t{0};
    size_t w = static_cast<size_t>(from) >> 6;
    uint64_t word = (bits[w] ^ flip) & (~uint64_t{0} << (from & 63));
    const size_t lastW = static_cast<size_t>(to) >> 6;
    while (word == 0 && w < lastW) word = bits[++w] ^ flip;
    if (word == 0) return to + 1;
    const int64_t at = static_cast<int64_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(word)));
    return at <= to ? at : to + 1;
  }

 private:
  struct TFree {
    void operator()(uint64_t* p) const { std::free(p); }
  };
  std::vector<std::unique_ptr<uint64_t[], TFree>> FBits;
};

}  // namespace

// The search over one text.  Positions are 1-based and 64-bit so that no sum
// overflows.  Only the repeated tokens keep a memo: they are the ones whose
// continuation branches; a chain of single-continuation tokens between them
// costs at most the length of the chain per visit.  Positions beyond L + 1
// are reached only from such a start and never branch, so they skip the memo.
class TGrep::TProgram::TSearch {
 public:
  TSearch(const TProgram& prog, std::string_view text, TRegExp& tokens)
      : P(prog),
        T(reinterpret_cast<const uint8_t*>(text.data())),
        L(static_cast<int64_t>(text.size())),
        Last(prog.Toks.size() - 1),
        Tokens(tokens),
        Memo(prog.Memo, L + 2) {}

  // Match test of token k at p.
  bool Test(int64_t p, size_t k) {
    const TTok& t = P.Toks[k];
    const bool memo = t.Act >= taMult0 && p <= L + 1;
    if (memo && Memo.Test(k, p)) return false;
    if (!Own(t, p, k)) return false;
    Tokens[k].ValidFrom = static_cast<int32_t>(p);
    if (k == Last) {
      End = EndOf(t, p);
      return true;
    }
    if (Continue(t, p, k)) return true;
    if (memo) Memo.Set(k, p);
    return false;
  }

  // Whether token k's own test may hold at q (a cheap filter before Test).
  bool MayStart(size_t k, int64_t q) const {
    const TTok& t = P.Toks[k];
    return !t.Gated || (q <= L && t.FirstByte[T[q - 1]]);
  }
  bool TryNext(int64_t q, size_t k) { return MayStart(k + 1, q) && Test(q, k + 1); }

  bool Own(const TTok& t, int64_t p, size_t k) const {
    switch (t.Act) {
      case taNormal: return p + t.N - 1 <= L && StrAt(t, p);
      case taAnyByte: return p <= L;
      case taEol: return p > L && k == Last;
      case taBol: return p == 1;
      case taSet: return MemberAt(t, p);
      case taMult0: return p <= L;
      case taMult1:
        return t.Item == itAny ? p <= L : t.Item == itSet ? MemberAt(t, p) : StrAt(t, p);
      case taOpti: return true;
    }
    return false;
  }

  // The continuation: the positions handed to token k + 1, shortest first.
  // In a repetition's walk, the list of a later position s of the same token
  // is the rest of this list, so a marked s ends the walk, and every s passed
  // is marked: it fails unless the walk succeeds, which ends the search.
  bool Continue(const TTok& t, int64_t p, size_t k) {
    switch (t.Act) {
      case taNormal: return TryNext(p + t.N, k);
      case taAnyByte:
      case taSet: return TryNext(p + 1, k);
      case taBol: return TryNext(1, k);
      case taEol: return false;
      case taMult0:
        if (TryNext(p, k)) return true;
        if (t.Item == itStr) {
          for (int64_t q = p; StrAt(t, q);) {
            q += t.N;
            if (q <= L && !Step(k, q)) return false;
            if (TryNext(q, k)) return true;
          }
          return false;
        }
        // Candidates p + 1 .. e, each its own step.
        return Walk(k, p + 1, RunEnd(t, p), 0);
      case taMult1:
        if (t.Item == itStr) {
          int64_t q = p + t.N;
          if (TryNext(q, k)) return true;
          while (StrAt(t, q)) {
            q += t.N;
            if (!Step(k, q - t.N)) return false;
            if (TryNext(q, k)) return true;
          }
          return false;
        }
        if (TryNext(p + 1, k)) return true;
        // Candidates p + 2 .. e, the step of q being q - 1.
        return Walk(k, p + 2, RunEnd(t, p + 1), 1);
      case taOpti:
        if (TryNext(p, k)) return true;
        switch (t.Item) {
          case itAny: return p < L && TryNext(p + 1, k);
          case itSet: return p < L && MemberAt(t, p) && TryNext(p + 1, k);
          case itStr: return p < L - t.N && StrAt(t, p) && TryNext(p + t.N, k);
        }
    }
    return false;
  }

  // The last candidate of a walk over an item of any character or a set from
  // q on: the walk goes on from q while the item matches at q and q < L.
  int64_t RunEnd(const TTok& t, int64_t q) const {
    if (q >= L) return q;
    if (t.Item == itAny) return L;
    while (q < L && t.Member[T[q - 1]]) ++q;
    return q;
  }

  // Tests the candidates from..to of token k + 1, stopping before the first
  // candidate whose step (candidate - lag) is marked; marks the steps passed.
  bool Walk(size_t k, int64_t from, int64_t to, int64_t lag) {
    const int64_t stop = Memo.Find(k, from - lag, to - lag, true) + lag;  // first candidate not to test
    for (int64_t q = from; q < stop; ++q)
      if (TryNext(q, k)) return true;
    Memo.SetRange(k, from - lag, stop - 1 - lag);
    return false;
  }

  bool Step(size_t k, int64_t s) {
    if (Memo.Test(k, s)) return false;
    Memo.Set(k, s);
    return true;
  }

  // MatchEndPos when the last token matched at p.
  int64_t EndOf(const TTok& t, int64_t p) const {
    switch (t.Act) {
      case taNormal: return p + t.N - 1;
      case taAnyByte:
      case taSet: return p;
      case taEol: return L;
      case taBol: return 1;
      case taMult0:
      case taMult1:
        if (t.Item == itAny) return L;
        if (t.Item == itSet) {
          int64_t e = p;
          while (MemberAt(t, e)) ++e;
          return e - 1;
        } else {
          int64_t e = p;
          while (StrAt(t, e)) e += t.N;
          return e - 1;
        }
      case taOpti:
        switch (t.Item) {
          case itAny: return p > L ? L : p;
          case itSet: return p < L && MemberAt(t, p) ? p : p - 1;
          case itStr: return p < L - t.N && StrAt(t, p) ? p + t.N - 1 : p - 1;
        }
    }
    return p;
  }

  bool MemberAt(const TTok& t, int64_t p) const { return p >= 1 && p <= L && t.Member[T[p - 1]]; }
  // The whole string lies in the text at p.
  bool StrAt(const TTok& t, int64_t p) const {
    if (p < 1 || p + t.N - 1 > L) return false;
    const uint8_t* s = T + (p - 1);
    if (!P.IgnoreCase) {
      // Most strings differ at once; the call is for the rest.
      return t.N == 0 || (s[0] == static_cast<uint8_t>(t.Str[0]) &&
                          std::memcmp(s + 1, t.Str.data() + 1, static_cast<size_t>(t.N) - 1) == 0);
    }
    for (int32_t i = 0; i < t.N; ++i)
      if (P.Fold[s[i]] != static_cast<uint8_t>(t.Str[static_cast<size_t>(i)])) return false;
    return true;
  }

  // The next start at or after p where the first token's own test may hold.
  int64_t NextStart(int64_t p) const {
    const TTok& t = P.Toks[0];
    if (p > L || !t.Gated) return p;
    if (t.Item == itStr && !P.IgnoreCase) {
      const void* hit = memmem(T + (p - 1), static_cast<size_t>(L - p + 1), t.Str.data(), static_cast<size_t>(t.N));
      return hit ? static_cast<const uint8_t*>(hit) - T + 1 : L + 1;
    }
    while (p <= L && !t.FirstByte[T[p - 1]]) ++p;
    return p;
  }

  const TProgram& P;
  const uint8_t* T;
  int64_t L;
  size_t Last;
  TRegExp& Tokens;
  TFailMemo Memo;
  int64_t End = 0;
};

bool TGrep::MatchString(std::string_view Instring, int32_t& MatchPos) {
  const TProgram& prog = *FProgram;
  // Positions are 32-bit: a longer text cannot be searched.
  if (prog.Toks.empty() || Instring.size() >= static_cast<size_t>(INT32_MAX) - 2) {
    MatchPos = FMatchStartPos = 0;
    return false;
  }
  const int64_t L = static_cast<int64_t>(Instring.size());
  const int64_t start = FSrcStartPos < 1 ? 1 : FSrcStartPos;
  bool found = false;
  if (prog.Toks.size() == 1 && prog.Toks[0].Act == taMult0) {
    if (L == 0 || L >= start) {
      FMatchEndPos = static_cast<int32_t>(L);
      FregExp[0].ValidFrom = 1;
      found = true;
    }
  } else {
    TProgram::TSearch search(prog, Instring, FregExp);
    const int64_t lastStart = std::max(L, start);
    const bool bol = prog.Toks[0].Act == taBol;
    const bool memo = prog.Memo[0];
    for (int64_t p = start; p <= lastStart;) {
      if (!bol) p = search.NextStart(p);
      if (p > lastStart) break;
      if (memo && p <= L + 1 && search.Memo.Test(0, p)) {
        // Starts known to fail; the first token's own test held at each (only
        // such positions are marked), so the last of them is where it last matched.
        p = search.Memo.Find(0, p, L + 1, false);
        FregExp[0].ValidFrom = static_cast<int32_t>(std::min(p - 1, lastStart));
        continue;
      }
      if (search.Test(p, 0)) {
        FMatchEndPos = static_cast<int32_t>(search.End);
        found = true;
        break;
      }
      if (bol) break;
      ++p;
    }
  }
  MatchPos = FMatchStartPos = FregExp[0].ValidFrom;
  return found;
}

// ---- token listing ------------------------------------------------------------------------

void TGrep::PrintRegExp(const std::string& FName) const {
  auto members = [](const TGrepToken& t) {
    std::string m;
    for (int c = 0; c < 256; ++c)
      if (t.Params[c] == '*') m.push_back(static_cast<char>(c));
    return m;
  };
  auto chars = [](const TGrepToken& t) {
    return std::string(t.Params.data() + 1, static_cast<size_t>(std::max(t.NumChars, 0)));
  };
  TTextFile f(FName);
  f.Rewrite();
  for (int32_t k = 0; k < FLengRegExp; ++k) {
    const TGrepToken& t = FregExp[k];
    switch (t.Action) {
      case taNormal: f.WriteLn(" taNormal: " + chars(t)); break;
      case taAnyByte: f.WriteLn("taAnyByte: "); break;
      case taEol: f.WriteLn("    taEol: "); break;
      case taBol: f.WriteLn("    taBol: "); break;
      case taSet: f.WriteLn("    taSet: " + members(t)); break;
      case taMult0:
      case taMult1:
      case taOpti: {
        std::string line = t.Action == taMult0 ? "  taMult0: " : t.Action == taMult1 ? "  taMult1: " : "   taOpti: ";
        if (t.NumChars < 0) line += "(set) " + members(t);
        else if (t.NumChars == 0) line += "(anychar) ";
        else line += "(string) " + chars(t);
        f.WriteLn(line);
        break;
      }
    }
  }
  if (FError >= 0 && FError < static_cast<int32_t>(GrepErrorTexts.size())) f.WriteLn(GrepErrorTexts[FError]);
  f.Close();
}

}  // namespace qel
