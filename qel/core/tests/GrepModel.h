// A plain backtracking matcher over TGrep's compiled tokens, written from the
// matching rules alone (own test, continuation lists, end of match), with no
// memo and no shortcut.  Tests and the fuzz target compare the real search
// with it.  Its run time can grow exponentially, so it gives up after a
// budget of steps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_stringl.h"

namespace grepmodel {

struct TResult {
  bool Decided = true;  // false: the step budget ran out
  bool Found = false;
  // Positions count from 1 and End is inclusive, so an empty match at p is reported with End = p -
  // 1.
  int32_t Start = 0, End = 0;
  int32_t MatchPos = 0;  // ValidFrom of the first token afterwards
};

class TModel {
 public:
  // PrevValidFrom: what the first token held before the search.
  TModel(const qel::TGrep& G, std::string_view Text, int32_t PrevValidFrom, int64_t Budget = 2000000)
      : FBudget(Budget) {
    for (int32_t k = 1; k <= G.NrOfRegExpTokens(); ++k) FTok.push_back(G.RegExpToken(k));
    FText.assign(Text);
    // Only the text is folded here, and only A to Z; the tokens come from a pattern that was
    // lower-cased before it was compiled.
    if (G.IgnoreCase())
      for (char& c : FText)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    FL = static_cast<int64_t>(FText.size());
    FValidFrom.assign(FTok.size(), 0);
    if (!FTok.empty()) FValidFrom[0] = PrevValidFrom;
  }

  TResult Search(int32_t SearchStartPos) {
    TResult r;
    if (FTok.empty()) return r;
    const int64_t start = SearchStartPos < 1 ? 1 : SearchStartPos;
    // A lone taMult0 token takes the whole text whatever the start: with five characters and start
    // 3 the match is 1 to 5, and an empty text gives 1 to 0. A start past the end of a text that
    // is not empty finds nothing and keeps the earlier MatchPos.
    if (FTok.size() == 1 && FTok[0].Action == qel::taMult0) {
      if (FL == 0 || FL >= start) {
        r.Found = true;
        r.Start = r.MatchPos = 1;
        r.End = static_cast<int32_t>(FL);
      } else {
        r.MatchPos = FValidFrom[0];
      }
      return r;
    }
    // At least one position is tried, even on an empty text or with a start past the end, because
    // some tokens can match without a character.
    const int64_t last = FL > start ? FL : start;
    for (int64_t p = start; p <= last; ++p) {
      if (T(p, 0)) {
        r.Found = true;
        break;
      }
      if (FOut) break;
      // taBol accepts position 1 alone, so later positions cannot succeed.
      if (FTok[0].Action == qel::taBol) break;
    }
    r.Decided = !FOut;
    // Read after a failure too: T stores a token's position before it tries the rest, so the last
    // attempt that passed the first token's own test shows here.
    r.MatchPos = FValidFrom[0];
    if (r.Found) {
      r.Start = FValidFrom[0];
      r.End = static_cast<int32_t>(FEnd);
    }
    return r;
  }

 private:
  char At(int64_t p) const { return FText[static_cast<size_t>(p - 1)]; }
  bool Member(const qel::TGrepToken& t, int64_t p) const {
    return p >= 1 && p <= FL && t.Params[static_cast<uint8_t>(At(p))] == '*';
  }
  // The characters of a literal stand in Params[1] to Params[NumChars]; index 0 is not used.
  bool Str(const qel::TGrepToken& t, int64_t p) const {
    if (p < 1 || p + t.NumChars - 1 > FL) return false;
    for (int32_t i = 0; i < t.NumChars; ++i)
      if (At(p + i) != t.Params[static_cast<size_t>(i + 1)]) return false;
    return true;
  }

  // The token's own test at p, made before anything after it is tried. For the repeating tokens
  // NumChars tells the kind: 0 is any character, negative a set, positive a literal.
  bool Own(const qel::TGrepToken& t, int64_t p, size_t k) const {
    using namespace qel;
    switch (t.Action) {
      case taNormal: return p + t.NumChars - 1 <= FL && Str(t, p);
      case taAnyByte: return p >= 1 && p <= FL;
      case taEol: return p > FL && k + 1 == FTok.size();
      case taBol: return p == 1;
      case taSet: return Member(t, p);
      case taMult0: return p <= FL;
      case taMult1: return t.NumChars == 0 ? p <= FL : t.NumChars < 0 ? Member(t, p) : Str(t, p);
      case taOpti: return true;
    }
    return false;
  }

  // Gives the last position the final token covers, p - 1 when it takes nothing. Only here does a
  // repetition run as far as it can: "ab" repeated from 1 in "ababx" moves e to 3, then 5, and
  // returns 4.
  int64_t EndOf(const qel::TGrepToken& t, int64_t p) const {
    using namespace qel;
    switch (t.Action) {
      case taNormal: return p + t.NumChars - 1;
      case taAnyByte:
      case taSet: return p;
      case taEol: return FL;
      case taBol: return 1;
      case taMult0:
      case taMult1: {
        if (t.NumChars == 0) return FL;
        int64_t e = p;
        if (t.NumChars < 0) {
          while (Member(t, e)) ++e;
        } else {
          while (Str(t, e)) e += t.NumChars;
        }
        return e - 1;
      }
      case taOpti:
        if (t.NumChars == 0) return p > FL ? FL : p;
        if (t.NumChars < 0) return p < FL && Member(t, p) ? p : p - 1;
        return p < FL - t.NumChars && Str(t, p) ? p + t.NumChars - 1 : p - 1;
    }
    return p;
  }

  // True when the tokens from k on match at p. Every call costs one step; once the budget is gone
  // FOut makes all pending calls fail, and Search reports the result as undecided.
  bool T(int64_t p, size_t k) {
    using namespace qel;
    if (FOut || --FBudget < 0) {
      FOut = true;
      return false;
    }
    const TGrepToken& t = FTok[k];
    if (!Own(t, p, k)) return false;
    FValidFrom[k] = static_cast<int32_t>(p);
    if (k + 1 == FTok.size()) {
      FEnd = EndOf(t, p);
      return true;
    }
    const size_t n = k + 1;
    const int32_t N = t.NumChars;
    switch (t.Action) {
      case taNormal: return T(p + N, n);
      case taAnyByte:
      case taSet: return T(p + 1, n);
      case taBol: return T(1, n);
      case taEol: return false;
      case taMult0:
      case taMult1: {
        const bool one = t.Action == taMult1;
        if (N > 0) {
          // Shortest repetition first, one more copy after each failure. For taMult1 the first
          // copy was already checked by Own, so q starts behind it.
          int64_t q = one ? p + N : p;
          for (;;) {
            if (T(q, n)) return true;
            if (FOut || !Str(t, q)) return false;
            q += N;
          }
        }
        int64_t q = one ? p + 1 : p;
        for (;;) {
          if (T(q, n)) return true;
          if (FOut || q >= FL || (N < 0 && !Member(t, q))) return false;
          ++q;
        }
      }
      case taOpti:
        // Leaving the optional item out is tried before taking it.
        if (T(p, n)) return true;
        if (N == 0) return p < FL && T(p + 1, n);
        if (N < 0) return p < FL && Member(t, p) && T(p + 1, n);
        return p < FL - N && Str(t, p) && T(p + N, n);
    }
    return false;
  }

  std::vector<qel::TGrepToken> FTok;
  std::string FText;
  int64_t FL = 0;
  std::vector<int32_t> FValidFrom;
  int64_t FEnd = 0;
  int64_t FBudget;
  bool FOut = false;
};

}  // namespace grepmodel
