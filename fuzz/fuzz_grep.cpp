// The pattern matcher: any pattern compiles to a table or an error code, any
// search ends and finds what a plain backtracking matcher written from the
// token rules finds (qel/core/tests/GrepModel.h), MatchPos after a failure
// included.  A match starts at the leftmost position where one exists, so a
// search from any earlier start finds the same match and one from just after
// it finds none earlier; an escaped literal matches where std::find finds it.
#include <algorithm>
#include <string>

#include "qel/core/Qel_stringl.h"
#include "qel/core/tests/GrepModel.h"
#include "fuzz/FuzzSupport.h"

using namespace qel;

namespace {

struct TMatch {
  bool Found;
  int32_t Start, End;
};

TMatch Search(TGrep& G, std::string_view Text, int32_t From) {
  G.SetSearchStartPos(From);
  int32_t pos = -7;
  const bool found = G.MatchString(Text, pos);
  if (found) {
    FUZZ_CHECK(pos == G.MatchStartPos());
    const auto n = static_cast<int32_t>(Text.size());
    // a start beyond the text is tried as well, where only an empty match fits
    FUZZ_CHECK(G.MatchStartPos() >= 1 && G.MatchStartPos() <= std::max(n + 1, From));
    // (a lone '^' ends its match at 1, also in an empty text)
    const bool loneBol = G.NrOfRegExpTokens() == 1 && G.RegExpToken(1).Action == taBol;
    if (G.MatchStartPos() <= n + 1)
      FUZZ_CHECK(G.MatchEndPos() >= G.MatchStartPos() - 1 && (G.MatchEndPos() <= n || loneBol));
    else FUZZ_CHECK(G.MatchEndPos() < G.MatchStartPos());
  }
  return {found, G.MatchStartPos(), G.MatchEndPos()};
}

std::string Escape(std::string_view Literal) {
  std::string p;
  for (char c : Literal) {
    if (std::string_view(".^$[]()*+?\\-").find(c) != std::string_view::npos) p += '\\';
    p += c;
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const bool ignoreCase = in.Bool();
  const bool literal = in.Bool();
  const int32_t from = in.Small(-1, 30);
  const std::string pattern(in.Field());
  const std::string_view text = in.Rest();

  TGrep g(nullptr);
  g.SetStopOnError(false);
  g.SetIgnoreCase(ignoreCase);
  if (literal) {
    if (pattern.empty() || pattern.size() > 255) return 0;
    g.SetRegExp(Escape(pattern));
    FUZZ_CHECK(g.LastError() == 0 && g.NrOfRegExpTokens() == 1);
    const TMatch m = Search(g, text, from);
    const std::string hay = ignoreCase ? LowerCase(text) : std::string(text);
    const size_t at = hay.find(ignoreCase ? LowerCase(pattern) : pattern, std::max(from, 1) - 1);
    FUZZ_CHECK(m.Found == (at != std::string::npos));
    if (m.Found) FUZZ_CHECK(m.Start == static_cast<int32_t>(at) + 1 && m.End == m.Start - 1 + static_cast<int32_t>(pattern.size()));
    return 0;
  }
  g.SetRegExp(pattern);
  FUZZ_CHECK(g.LastError() >= 0 && g.LastError() < static_cast<int32_t>(GrepErrorTexts.size()));
  FUZZ_CHECK(g.NrOfRegExpTokens() >= 0 && g.NrOfRegExpTokens() <= GrepMaxTokens);
  if (g.LastError() != 0) return 0;
  if (g.NrOfRegExpTokens() > 0) {
    // The plain backtracking model agrees on the result, both ends and MatchPos
    // (also after a failure), from the fuzzed start position.
    grepmodel::TModel model(g, text, g.RegExpToken(1).ValidFrom, 200000);
    const grepmodel::TResult want = model.Search(from);
    g.SetSearchStartPos(from);
    int32_t pos = -7;
    const bool found = g.MatchString(text, pos);
    if (want.Decided) {
      FUZZ_CHECK(found == want.Found && pos == want.MatchPos && g.MatchStartPos() == want.MatchPos);
      if (found) FUZZ_CHECK(g.MatchEndPos() == want.End);
    }
  }
  const TMatch m = Search(g, text, 1);
  // '^' tries one start only; a lone "x*" matches the whole text from 1 wherever
  // the search starts
  const bool wholeText = g.NrOfRegExpTokens() == 1 && g.RegExpToken(1).Action == taMult0;
  if (!m.Found || pattern[0] == '^' || wholeText) return 0;
  const TMatch early = Search(g, text, std::min(from, m.Start));
  FUZZ_CHECK(early.Found && early.Start == m.Start && early.End == m.End);
  const TMatch later = Search(g, text, m.Start + 1);
  FUZZ_CHECK(!later.Found || later.Start > m.Start);
  return 0;
}
